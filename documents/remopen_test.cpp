// The Open Host File dialog driven through the modal responder.
#include "documents/remopen.h"

#include "documents/remopentesthelp.h"
#include "host/conntmpl.h"
#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace remopentest;

// The steps in fAct work on the running dialog, and the checks after DoModal look at what it left
// behind. Open needs a connection, a file name and an empty wildcard, while Directory needs only
// the connection.
TEST_F(OpenHostDialog, TheCurrentConnectionIsPreselectedAndOpenWaitsForAName)
{
    WriteCurrentConnectionName("alpha");   // names compare case-blind
    RemoteOpenDialog dialog;
    fAct = [&](RemoteOpenDialog& d) {
        EXPECT_EQ(Selected(d), "Alpha");
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_HOST), "(alpha.example)");
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_DIRECTORY_TEXT), "Directory: /home/ann/src/");
        EXPECT_TRUE(d.IsDlgItemVisible(IDC_RO_LENGTH));   // HP-UX template, not live
        EXPECT_FALSE(d.IsDlgItemEnabled(IDOK));
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_RO_DIRECTORY));

        d.TypeDlgItemText(IDC_RO_FILENAME, "a.txt");
        EXPECT_TRUE(d.IsDlgItemEnabled(IDOK));
        EXPECT_EQ(d.GetDefID(), IDOK);
        // A wildcard makes Enter open the directory browser instead.
        d.TypeDlgItemText(IDC_RO_WILDCARD, "*.c");
        // The name a.txt is still in its box here, so it is the wildcard alone that turns Open off
        // and moves the default button.
        EXPECT_FALSE(d.IsDlgItemEnabled(IDOK));
        EXPECT_EQ(d.GetDefID(), IDC_RO_DIRECTORY);
        d.TypeDlgItemText(IDC_RO_WILDCARD, "");
        // Clearing the wildcard is enough to bring Open back, because the file name was never
        // removed.
        EXPECT_TRUE(d.IsDlgItemEnabled(IDOK));

        // An MPE template that is not live has no record length.
        d.ChooseDlgItem(IDC_RO_CONNECTION, d.ComboFindStringExact(IDC_RO_CONNECTION, "Beta"));
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_HOST), "(beta.example)");
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_RO_LENGTH));
        // The directory text follows the selection: Alpha's directory must not stay on display
        // once Beta is chosen.
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_DIRECTORY_TEXT), "");
        d.ClickDlgItem(IDOK);
        return IDOK;
    };
    // ASSERT rather than EXPECT, since the checks below read through fTemplate, which is null
    // after Cancel.
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // The dialog hands back a copy of its own, never the list's template.
    ASSERT_NE(dialog.fTemplate, nullptr);
    // A different pointer with the same name shows that the result is a copy and not the list's
    // entry.
    EXPECT_NE(dialog.fTemplate, fBeta);
    EXPECT_EQ(dialog.fTemplate->fName, "Beta");
    EXPECT_EQ(dialog.fFileName, "a.txt");
    // The length field was hidden for Beta, so nothing was entered and the length stays 0.
    EXPECT_EQ(dialog.fRecordLength, 0);
    EXPECT_EQ(RemoteOpenDialog::fgLastFileName, "a.txt");
    EXPECT_EQ(RemoteOpenDialog::fgLastConnectionName, "Beta");
    EXPECT_EQ(GetEditorApp().GetProfileString("Remote Open", "File1", ""), "a.txt");
}

// No current connection name is written here, so the list opens without a selection. A file name
// typed on its own must not enable Open.
TEST_F(OpenHostDialog, WithoutACurrentConnectionNothingIsSelected)
{
    RemoteOpenDialog dialog;
    fAct = [&](RemoteOpenDialog& d) {
        EXPECT_EQ(Selected(d), "");
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_HOST), "");
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_DIRECTORY_TEXT), "");
        EXPECT_FALSE(d.IsDlgItemEnabled(IDOK));
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_RO_DIRECTORY));
        d.TypeDlgItemText(IDC_RO_FILENAME, "a.txt");
        EXPECT_FALSE(d.IsDlgItemEnabled(IDOK));
        return IDCANCEL;
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.fTemplate, nullptr);
}

// The limit is 34 characters, counted with the closing "/". The second case has 35, so the first
// 17 and the last 17 are kept around the dots and one "b" drops out.
TEST_F(OpenHostDialog, LongDirectoriesAreShortenedInTheMiddle)
{
    struct {
        std::string directory;   // without the trailing "/"
        std::string shown;
    } cases[] = {
        {"/" + std::string(32, 'a'), "/" + std::string(32, 'a') + "/"},   // 34 with the "/": whole
        {"/" + std::string(33, 'b'), "/" + std::string(16, 'b') + "..." + std::string(16, 'b') + "/"},
    };
    WriteCurrentConnectionName("Alpha");
    for (const auto& c : cases) {
        fAlpha->SetInitialDirectory(c.directory.c_str());
        // A new dialog for each case, so that it reads the directory just set on the template.
        RemoteOpenDialog dialog;
        fAct = [&](RemoteOpenDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(IDC_RO_DIRECTORY_TEXT), ("Directory: " + c.shown).c_str());
            return IDCANCEL;
        };
        dialog.DoModal();
    }
}

TEST_F(OpenHostDialog, ATemplateRemovedInTheConnectionListIsNotKept)
{
    RemoteOpenDialog dialog;
    bool listShown = false;
    fAct = [&](RemoteOpenDialog& d) {
        // With Beta selected, the dialog's fTemplate refers to the list entry that is about to be
        // freed, which is the state this test is after.
        d.ChooseDlgItem(IDC_RO_CONNECTION, d.ComboFindStringExact(IDC_RO_CONNECTION, "Beta"));
        EXPECT_TRUE(d.IsDlgItemEnabled(IDC_RO_DIRECTORY));
        // The connection list dialog: the user removes the selected template.
        TModalResponder outer = SetModalResponder([&](const TModalRequest& r) {
            listShown = true;
            // The template leaves the list before it is deleted, so the list holds no pointer to
            // freed memory when the dialog reloads it.
            GetConnTemplateList().Remove(fBeta);
            delete fBeta;
            fAdded.erase(std::find(fAdded.begin(), fAdded.end(), fBeta));
            fBeta = nullptr;
            r.dialog->EndDialog(0);   // nothing to store
            return 0;
        });
        // The click opens the inner dialog and returns once that has ended, so the checks below
        // see the list as reloaded.
        d.ClickDlgItem(IDC_RO_CREATE);
        // The outer responder comes back, as the inner one would otherwise answer later modal
        // requests too.
        SetModalResponder(outer);
        EXPECT_EQ(Selected(d), "");
        EXPECT_EQ(d.ComboFindStringExact(IDC_RO_CONNECTION, "Beta"), CB_ERR);
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_RO_DIRECTORY));
        // Directory can no longer copy the template that is gone.
        d.ClickDlgItem(IDC_RO_DIRECTORY);
        EXPECT_FALSE(d.IsEnded());
        return IDCANCEL;
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(listShown);
    EXPECT_EQ(dialog.fTemplate, nullptr);
}

TEST_F(OpenHostDialog, ABadRecordLengthIsRefusedAndTheDialogStays)
{
    WriteCurrentConnectionName("Alpha");
    RemoteOpenDialog dialog;
    fAct = [&](RemoteOpenDialog& d) {
        d.TypeDlgItemText(IDC_RO_FILENAME, "data.dat");
        // 9000 is above the limit, 0 and -3 are below 1, and abc is no number. Each is refused
        // with a message, and the field is emptied.
        for (const char* bad : {"9000", "0", "-3", "abc"}) {
            d.TypeDlgItemText(IDC_RO_LENGTH, bad);
            d.ClickDlgItem(IDOK);
            EXPECT_FALSE(d.IsEnded()) << bad;
            EXPECT_EQ(d.GetDlgItemText(IDC_RO_LENGTH), "") << bad;
        }
        // The largest length allowed, with blanks around it that must not matter.
        d.TypeDlgItemText(IDC_RO_LENGTH, " 8172 ");
        d.ClickDlgItem(IDOK);
        return IDOK;
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.fRecordLength, 8172);
    // One box for each of the four bad values and none for the good one. The ASSERT also guards
    // the access to the first box.
    ASSERT_EQ(fBoxes.size(), 4u);
    EXPECT_EQ(fBoxes[0], "Specified length is negative or is greater than 8172.");
}

TEST_F(OpenHostDialog, RecoveryModeComesBackWithTheLastConnectionAndName)
{
    RemoteOpenDialog::fgLastFileName = "/tmp/x.txt";
    // The case differs from the template's name on purpose. No current connection is set, so the
    // selection can only come from this static value.
    RemoteOpenDialog::fgLastConnectionName = "BETA";
    RemoteOpenDialog dialog;
    dialog.SetRecoveryMode(TRUE);
    fAct = [&](RemoteOpenDialog& d) {
        EXPECT_EQ(Selected(d), "Beta");
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_FILENAME), "/tmp/x.txt");
        // Name and connection are both restored, so Open is ready without any typing.
        EXPECT_TRUE(d.IsDlgItemEnabled(IDOK));
        return IDCANCEL;
    };
    dialog.DoModal();
}

TEST_F(OpenHostDialog, TheRecentNamesKeepFifteenNewestFirstWithoutDuplicates)
{
    RemoteOpenDialog dialog;
    // Sixteen names for fifteen places: f16 ends up first and f1, the oldest, falls off.
    for (int i = 1; i <= 16; ++i) {
        dialog.fFileName.Format("f%d", i);
        dialog.UpdateRecentFilesList();
    }
    // A name already in the list moves to the front instead of being added again. The order
    // becomes f10, f16, f15 and so on down to f2, still 15 names.
    dialog.fFileName = "f10";
    dialog.UpdateRecentFilesList();
    CEditorApp& app = GetEditorApp();
    EXPECT_EQ(app.GetProfileString("Remote Open", "File1", ""), "f10");
    EXPECT_EQ(app.GetProfileString("Remote Open", "File2", ""), "f16");
    EXPECT_EQ(app.GetProfileString("Remote Open", "File15", ""), "f2");   // f1 dropped
    EXPECT_EQ(dialog.fRecentFiles.GetCount(), 15);

    // Loading skips empty keys; the list box holds the names in order.
    app.WriteProfileString("Remote Open", "File3", "");
    fAct = [&](RemoteOpenDialog& d) {
        EXPECT_EQ(d.ComboGetCount(IDC_RO_FILENAME), 14);
        EXPECT_EQ(d.ComboGetLBText(IDC_RO_FILENAME, 0), "f10");
        d.ChooseDlgItem(IDC_RO_FILENAME, 1);
        EXPECT_EQ(d.GetDlgItemText(IDC_RO_FILENAME), "f16");
        return IDCANCEL;
    };
    // A second dialog object has to take its names from the INI file, so the blanked File3 shows
    // up as 14 entries.
    RemoteOpenDialog shown;
    shown.DoModal();
}

// --- The application's open requests -----------------------------------------------------------------

} // namespace
