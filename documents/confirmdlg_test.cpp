// The undo warning, the revert question and copy special, driven through the modal responder.
#include "documents/confirmdlg.h"

#include "platform/ui/dlgtesthelp.h"
#include "foundation/msgformat.h"
#include "resources/dialogs_edit.h"

#include <QKeyEvent>
#include <QWidget>

#include <string>

// Runs each message and button pair twice, once per answer, and checks that the warning, the label
// and the modal result come through unchanged.
TEST(UndoConfirmDialog, ShowsTheWarningWithTheButtonTheCommandChose)
{
    struct Case {
        UINT message;
        UINT button;
        const char* label;
    };
    const Case cases[] = {{173, 175, "Paste"}, {173, 176, "Delete"}, {174, 179, "Undo Paste"}};
    TDialogDriver driver;
    for (const Case& c : cases) {
        for (int answer : {IDOK, IDCANCEL}) {
            CUndoConfirmDialog dialog;
            dialog.Initialize(c.message, c.button);
            const int result = driver.Run<CUndoConfirmDialog>(dialog, [&](CUndoConfirmDialog& d) {
                CString text;
                // The expected warning comes from the string table, so rewording it there does not
                // break the test; the button labels are literals and would.
                text.LoadString(c.message);
                EXPECT_EQ(std::string(d.GetDlgItemText(IDC_UNDO_WARNING_TEXT)), std::string(text));
                EXPECT_EQ(std::string(d.GetDlgItemText(IDOK)), c.label);
                ExpectTextsFit(d);
                if (c.button == 179)
                    GrabDialog(d, "undo_warning_dialog.png");
                return answer;
            });
            EXPECT_EQ(result, answer) << c.label;
        }
    }
}

// Covers both ways out: Enter must reach Cancel, the default button, while the other pass ends
// with IDOK directly.
TEST(RevertConfirmDialog, NamesTheFileAndEnterChoosesCancel)
{
    TDialogDriver driver;
    for (bool enter : {true, false}) {
        CRevertConfirmDialog dialog;
        // Must be set before Run, because the question is copied into its control as the dialog
        // opens. The path becomes part of message 190, as the text expected below shows.
        WKFormatMessage(dialog.fQuestion, 190, "demo:/users/me/a.txt");
        const int result = driver.Run<CRevertConfirmDialog>(dialog, [&](CRevertConfirmDialog& d) {
            EXPECT_EQ(std::string(d.GetDlgItemText(IDC_REVERT_QUESTION)),
                      "Discard all changes to file demo:/users/me/a.txt? This action cannot be undone.");
            EXPECT_EQ(std::string(d.GetDlgItemText(IDOK)), "&Revert");
            EXPECT_EQ(d.GetDefID(), IDCANCEL);
            ExpectTextsFit(d);
            GrabDialog(d, "revert_confirm_dialog.png");
            if (!enter)
                return IDOK;
            // Enter presses the default button.
            QWidget* w = d.GetWidget();
            w->show();
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            // sendEvent delivers the key before it returns, so the dialog must already have ended
            // at the next line.
            QCoreApplication::sendEvent(w, &key);
            EXPECT_TRUE(d.IsEnded());
            return d.GetResult();
        });
        EXPECT_EQ(result, enter ? IDCANCEL : IDOK);
    }
}

// Each row gives what the caller allows, which boxes are clicked, how the dialog ends and what the
// two result fields must hold. A click on a disabled box must change nothing: the first row clicks
// the local box with localAvailable false and still expects 0.
TEST(CopySpecialDialog, OffersOnlyWhatTheDocumentCanDo)
{
    struct Case {
        bool localAvailable;
        bool tabsExpandable;
        int clickExpand;
        int clickLocal;
        int answer;
        int expandTabs;
        int copyToLocal;
    };
    const Case cases[] = {
        {false, true, 1, 1, IDOK, 1, 0},    // a local document: no local clipboard
        {true, true, 1, 1, IDOK, 1, 1},     // a host document that can do both
        {true, false, 1, 0, IDOK, 0, 0},    // a host that cannot expand tabs
        {true, true, 1, 1, IDCANCEL, 0, 0},
    };
    TDialogDriver driver;
    for (const Case& c : cases) {
        CCopySpecialDialog dialog;
        dialog.fLocalClipboardAvailable = c.localAvailable;
        dialog.fTabsCanBeExpanded = c.tabsExpandable;
        // Set to 1 on purpose: with 0 here the unchecked tests below would pass even if
        // OnInitDialog cleared nothing.
        dialog.fExpandTabs = 1;   // choices start cleared at every showing
        dialog.fCopyToLocalClipboard = 1;
        const int result = driver.Run<CCopySpecialDialog>(dialog, [&](CCopySpecialDialog& d) {
            EXPECT_FALSE(d.IsDlgButtonChecked(IDC_COPY_EXPAND_TABS));
            EXPECT_FALSE(d.IsDlgButtonChecked(IDC_COPY_LOCAL));
            EXPECT_EQ(d.IsDlgItemEnabled(IDC_COPY_LOCAL) != 0, c.localAvailable);
            EXPECT_EQ(d.IsDlgItemEnabled(IDC_COPY_EXPAND_TABS) != 0, c.tabsExpandable);
            EXPECT_EQ(d.GetDefID(), IDOK);
            if (c.clickExpand)
                d.ClickDlgItem(IDC_COPY_EXPAND_TABS);
            if (c.clickLocal)
                d.ClickDlgItem(IDC_COPY_LOCAL);
            if (!c.localAvailable) {
                ExpectTextsFit(d);
                GrabDialog(d, "copy_special_dialog.png");
            }
            return c.answer;
        });
        EXPECT_EQ(result, c.answer);
        // After IDCANCEL both are 0 although both boxes were clicked: the fields were cleared at
        // opening, and cancelling does not copy the boxes back.
        EXPECT_EQ(dialog.fExpandTabs, c.expandTabs);
        EXPECT_EQ(dialog.fCopyToLocalClipboard, c.copyToLocal);
    }
}
