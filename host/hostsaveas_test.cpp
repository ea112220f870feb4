// Host Save As: which boxes the server's announcements show, and what the caller reads back.
#include "platform/ui/dlgtesthelp.h"
#include "host/conntesthelp.h"

#include "host/hostsaveas.h"
#include "host/srvglobals.h"

#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

using namespace conntest;

// Opens the dialog once per table row with different announcements, checks the two optional boxes
// while it is open, and then checks the fields after OK.
TEST(HostSaveAs, ServerAnnouncementsChooseTheBoxesAndTheValuesComeBack)
{
    struct Case {
        const char* what;
        BOOL noNewline, fixedAllowed, fixedForced;
        int languageAllowsFixed;
        bool newlineShown, fixedShown, fixedTicked, fixedEnabled;
    } cases[] = {
        {"nothing announced", FALSE, FALSE, FALSE, 1, false, false, false, false},
        {"both announced", TRUE, TRUE, FALSE, 1, true, true, false, true},
        {"fixed forced", FALSE, TRUE, TRUE, 1, false, true, true, false},
        {"language without fixed records", TRUE, TRUE, FALSE, 0, true, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TPairedConnection pair("demo");
        CServerGlobals* server = pair.connection->GetServerGlobals();
        server->fNoNewlineAllowed = k.noNewline;
        server->fFixedLengthAllowed = k.fixedAllowed;
        server->fFixedLengthForced = k.fixedForced;

        CHostSaveAsDialog dialog;
        dialog.fConnectionName = "demo";
        dialog.fDirectoryText = "/home/ann/";
        dialog.fFileName = "old.txt";
        // Starts at 1 in every row, so a hidden box has a tick to lose.
        dialog.fNoNewlineDelimiters = 1;
        dialog.fFixedLengthAllowed = k.languageAllowsFixed;
        bool seen = false;
        // The responder plays the user: it is called while the dialog is up, and its return value
        // serves as the dialog's result.
        TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
            CDialog* d = r.dialog;
            EXPECT_EQ(d->IsDlgItemVisible(IDC_HSA_NO_NEWLINES), k.newlineShown);
            // Shown and ticked go together here: a shown box keeps the 1 from the field, a hidden
            // one is cleared.
            EXPECT_EQ(d->IsDlgButtonChecked(IDC_HSA_NO_NEWLINES) == BST_CHECKED, k.newlineShown);
            EXPECT_EQ(d->IsDlgItemVisible(IDC_HSA_FIXED_LENGTH), k.fixedShown);
            EXPECT_EQ(d->IsDlgButtonChecked(IDC_HSA_FIXED_LENGTH) == BST_CHECKED, k.fixedTicked);
            // The enabled state is compared only for a shown box, since OnInitDialog does not set
            // it when it hides the box.
            if (k.fixedShown) {
                EXPECT_EQ(d->IsDlgItemEnabled(IDC_HSA_FIXED_LENGTH), k.fixedEnabled);
            }
            EXPECT_EQ(d->GetDlgItemText(IDC_HSA_DIRECTORY_TEXT), CString("/home/ann/"));
            if (std::string(k.what) == "both announced")
                GrabDialog(*d, "hostsaveas.png");
            d->TypeDlgItemText(IDC_HSA_FILENAME, "new.txt");
            d->ClickDlgItem(IDC_HSA_OVERWRITE);
            d->ClickDlgItem(IDOK);
            // Proves that the responder ran. Otherwise the checks inside it could be skipped
            // unnoticed.
            seen = true;
            return IDOK;
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        // Put back before the row ends, because the responder holds references to locals such as
        // seen.
        SetModalResponder(previous);
        EXPECT_TRUE(seen);
        EXPECT_EQ(dialog.fFileName, CString("new.txt"));
        EXPECT_EQ(dialog.fOverwrite, 1);
        EXPECT_EQ(dialog.fNoNewlineDelimiters, k.newlineShown ? 1 : 0);
    }
}

// Checks that the directory button alone closes the dialog, and that DoModal passes on a result
// distinct from OK and Cancel.
TEST(HostSaveAs, DirectoryEndsTheDialogWithItsOwnResult)
{
    TPairedConnection pair("demo");
    CHostSaveAsDialog dialog;
    dialog.fConnectionName = "demo";
    TModalResponder previous = SetModalResponder([](const TModalRequest& r) {
        r.dialog->ClickDlgItem(IDC_HSA_DIRECTORY);
        // Returns the result the dialog set for itself, so the check below tests OnDirectoryButton
        // and not a constant from the responder.
        return r.dialog->GetResult();
    });
    EXPECT_EQ(dialog.DoModal(), IDC_HSA_DIRECTORY);
    SetModalResponder(previous);
}
