// The go-to dialog and the three column dialogs, driven through the modal responder with good
// and bad entries.
#include "documents/coldlg.h"
#include "documents/gotodlg.h"

#include "platform/ui/dlgtesthelp.h"
#include "resources/dialogs_edit.h"

#include <string>
#include <vector>

namespace {

using Messages = std::vector<std::string>;

// These texts are compared whole with what the dialogs show. kTooSmall contains the minimum
// itself, so it fits only dialogs whose first column is 1.
const char* const kRecordRefused = "You have not entered a valid record number.";
const char* const kLineRefused = "You have not entered a valid line number.";
const char* const kTooSmall = "Column numbers must be 1 or greater.";
const char* const kTooLarge = "Column greater than document width.";
const char* const kLeftGreater = "The left column number cannot be greater than the right column number.";

} // namespace

// Each case gets a fresh dialog, types one entry and clicks OK. Accepted entries are checked
// through the members, refused ones through the messages they caused.
TEST(GotoDialog, ReadsLineAndRecordNumbersAndTheFirstAndLastKeywords)
{
    struct Case {
        bool lineMode;
        const char* text;
        int result;
        long target;
        int isLineNumber;
        Messages refused;   // shown before the dialog is cancelled
    };
    // Line numbers come back in thousandths: "12.5" gives 12500 and "7" gives 7000, so a fourth
    // decimal is refused. Record numbers come back as typed and take no decimals. The keywords
    // ignore case and surrounding spaces and give 0 or the largest signed 32-bit number, and they
    // never count as line numbers, even in line mode. A blank entry shows no message but does not
    // close the dialog either.
    const Case cases[] = {
        {true, "12.5", IDOK, 12500, 1, {}},
        {true, "7", IDOK, 7000, 1, {}},
        {false, "42", IDOK, 42, 0, {}},
        {false, "12.5", IDCANCEL, 0, 0, {kRecordRefused}},
        {true, "12.3456", IDCANCEL, 0, 0, {kLineRefused}},
        {true, "twelve", IDCANCEL, 0, 0, {kLineRefused}},
        {true, "  LAST  ", IDOK, 2147483647, 0, {}},
        {false, "]", IDOK, 2147483647, 0, {}},
        {true, "[", IDOK, 0, 0, {}},
        {false, "First", IDOK, 0, 0, {}},
        {true, "   ", IDCANCEL, 0, 0, {}},
    };
    TDialogDriver driver;
    for (const Case& c : cases) {
        CGotoDialog dialog;
        if (c.lineMode)
            dialog.FileIsNumbered();
        else
            dialog.FileIsUnnumbered();
        dialog.fTarget = 0;
        // The callback plays the user while the dialog is open. If the OK click ended the dialog,
        // its own result is passed on; otherwise the entry was refused and the callback cancels,
        // so that the run can finish.
        const int result = driver.Run<CGotoDialog>(dialog, [&](CGotoDialog& d) {
            EXPECT_EQ(d.IsDlgButtonChecked(IDC_GOTO_LINE_NUMBER) != 0, c.lineMode);
            d.TypeDlgItemText(IDC_GOTO_NUMBER, c.text);
            d.ClickDlgItem(IDOK);
            if (d.IsEnded())
                return d.GetResult();
            EXPECT_TRUE(d.IsDlgItemVisible(IDC_GOTO_NUMBER)) << "refused input leaves the dialog open";
            return IDCANCEL;
        });
        EXPECT_EQ(result, c.result) << c.text;
        // The whole list has to match, so an extra message fails the case just as a missing one
        // does.
        EXPECT_EQ(driver.TakeMessages(), c.refused) << c.text;
        // A cancelled dialog promises nothing about its members, so they are compared only after
        // IDOK.
        if (result == IDOK) {
            EXPECT_EQ(dialog.fTarget, c.target) << c.text;
            EXPECT_EQ(dialog.fIsLineNumber, c.isLineNumber) << c.text;
        }
    }
}

TEST(GotoDialog, RemembersTextAndTargetTypeAndHidesTheChoiceForLocalFiles)
{
    TDialogDriver driver;
    CGotoDialog dialog;
    dialog.FileIsUnnumbered();
    // The dialog opens for records, but the click on the line button makes "100.25" a line number,
    // stored as 100250. The callback returns IDOK without clicking the button, and the checks
    // after the run still expect the entry to be converted.
    driver.Run<CGotoDialog>(dialog, [](CGotoDialog& d) {
        d.TypeDlgItemText(IDC_GOTO_NUMBER, "100.25");
        d.ClickDlgItem(IDC_GOTO_LINE_NUMBER);
        EXPECT_FALSE(d.IsDlgButtonChecked(IDC_GOTO_RECORD_NUMBER));
        ExpectTextsFit(d);
        GrabDialog(d, "goto_dialog.png");
        return IDOK;
    });
    EXPECT_EQ(dialog.fTarget, 100250);
    EXPECT_EQ(dialog.fIsLineNumber, 1);
    // The same object is run a second time, so the text and the button must come from what the
    // first run left in it.
    driver.Run<CGotoDialog>(dialog, [](CGotoDialog& d) {
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_GOTO_NUMBER)), "100.25");
        EXPECT_TRUE(d.IsDlgButtonChecked(IDC_GOTO_LINE_NUMBER));
        return IDCANCEL;
    });

    CGotoDialog local;
    local.HideTargetTypeSelection();
    // Even a file marked as numbered is read by record number once the choice is hidden, which is
    // why "12.5" is refused below.
    local.FileIsNumbered();
    int shownTop = 0;
    driver.Run<CGotoDialog>(local, [&](CGotoDialog& d) {
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_GOTO_LINE_NUMBER));
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_GOTO_RECORD_NUMBER));
        shownTop = d.GetDlgItemRect(IDC_GOTO_NUMBER).top;
        d.TypeDlgItemText(IDC_GOTO_NUMBER, "12.5");
        d.ClickDlgItem(IDOK);
        // Taking the messages here, while the dialog is still open, shows that the refusal came
        // from the first entry and lets the corrected "12" be accepted in the same run.
        EXPECT_EQ(driver.TakeMessages(), Messages{kRecordRefused}) << "local files have only record numbers";
        d.TypeDlgItemText(IDC_GOTO_NUMBER, "12");
        GrabDialog(d, "goto_local_dialog.png");
        return IDOK;
    });
    EXPECT_EQ(local.fTarget, 12);
    EXPECT_EQ(local.fIsLineNumber, 0);
    // The first dialog still shows the choice, so its number box gives the normal position to
    // compare with the one measured in the local dialog.
    driver.Run<CGotoDialog>(dialog, [&](CGotoDialog& d) {
        EXPECT_EQ(d.GetDlgItemRect(IDC_GOTO_NUMBER).top + 16, shownTop) << "the number moves 16 pixels down";
        return IDCANCEL;
    });
}

TEST(InsertColumnDialog, ChecksTheColumnTheMarginAndTheWidth)
{
    struct Case {
        const char* text;
        const char* at;
        const char* margin;
        Messages refused;   // empty: accepted
        int atColumn;
        int rightMargin;
    };
    // With columns 1 to 80, "abc" at 78 fills 78 to 80 and fits, while at 79 it would need column
    // 81. A margin of 12 just holds the text placed at 10, and a margin of 11 does not. A margin
    // left of the insert column gets the message about the column order, not the one about
    // overflow. The margin itself must also lie within the document width, so 90 is refused.
    const Case cases[] = {
        {"abc", "78", "", {}, 78, -1},   // ends at the maximum column
        {"abc", " 7 ", "20", {}, 7, 20},
        {"abc", "10", "12", {}, 10, 12},
        {"abc", "79", "", {"The text would overflow the document width."}, 0, 0},
        {"abc", "10", "11", {"The text would overflow the right margin."}, 0, 0},
        {"abc", "10", "5", {kLeftGreater}, 0, 0},
        {"abc", "", "", {kTooSmall}, 0, 0},   // no column is not column -1
        {"abc", "   ", "40", {kTooSmall}, 0, 0},
        {"abc", "0", "", {kTooSmall}, 0, 0},
        {"abc", "x", "", {kTooSmall}, 0, 0},
        {"abc", "81", "", {kTooLarge}, 0, 0},
        {"abc", "5", "90", {kTooLarge}, 0, 0},
    };
    TDialogDriver driver;
    for (const Case& c : cases) {
        CInsertColumnDialog dialog;
        dialog.fMinimumColumn = 1;
        dialog.fMaximumColumn = 80;
        dialog.SetSelectionAvailable(TRUE);
        const int result = driver.Run<CInsertColumnDialog>(dialog, [&](CInsertColumnDialog& d) {
            d.TypeDlgItemText(IDC_COLUMN_TEXT, c.text);
            d.TypeDlgItemText(IDC_COLUMN_TO, c.at);
            d.TypeDlgItemText(IDC_COLUMN_RIGHT_MARGIN, c.margin);
            d.ClickDlgItem(IDOK);
            // Only a refused entry leaves the dialog open at this point, so the picture shows the
            // dialog after a refusal.
            if (!d.IsEnded())
                GrabDialog(d, "insert_column_dialog.png");
            return d.IsEnded() ? d.GetResult() : IDCANCEL;
        });
        EXPECT_EQ(driver.TakeMessages(), c.refused) << c.at << "/" << c.margin;
        // The expected result follows from the message list: a case without messages must end with
        // IDOK, any other must stay open and be cancelled.
        EXPECT_EQ(result, c.refused.empty() ? IDOK : IDCANCEL) << c.at << "/" << c.margin;
        if (result == IDOK) {
            EXPECT_EQ(dialog.fAtColumn, c.atColumn);
            EXPECT_EQ(dialog.fRightMargin, c.rightMargin);
            EXPECT_EQ(std::string(dialog.fText), c.text);
            // The selection was offered and the buttons were not touched, so the preset choice
            // comes back.
            EXPECT_EQ(dialog.fSelectionOnly, 1);
        }
    }

    // A COBOL document counts from column 7.
    CInsertColumnDialog cobol;
    cobol.fMinimumColumn = 7;
    cobol.fMaximumColumn = 72;
    // Column 6 would be valid under the default minimum; the refusal, and the 7 in its text, must
    // come from fMinimumColumn.
    driver.Run<CInsertColumnDialog>(cobol, [](CInsertColumnDialog& d) {
        d.TypeDlgItemText(IDC_COLUMN_TO, "6");
        d.ClickDlgItem(IDOK);
        ExpectTextsFit(d);
        return IDCANCEL;
    });
    EXPECT_EQ(driver.TakeMessages(), Messages{"Column numbers must be 7 or greater."});
}

TEST(DeleteColumnDialog, NeedsAFromColumnAndOffersTheLastColumnAsTo)
{
    struct Case {
        const char* from;
        const char* to;
        Messages refused;
        int fromColumn;
        int toColumn;
    };
    // "9" to "9" is accepted as a single column. An empty "From:" is refused even with a valid
    // "To:", whereas an empty "To:" passes as -1.
    const Case cases[] = {
        {"5", "", {}, 5, -1},   // the document takes "To:" as "From:"
        {"5", "9", {}, 5, 9},
        {"9", "9", {}, 9, 9},
        {"9", "3", {kLeftGreater}, 0, 0},
        {"", "9", {kTooSmall}, 0, 0},   // never posted as column -1
        {"5", "81", {kTooLarge}, 0, 0},
    };
    TDialogDriver driver;
    for (const Case& c : cases) {
        CDeleteColumnDialog dialog;
        // Only the maximum is set, so these cases rely on the default minimum of 1.
        dialog.fMaximumColumn = 80;
        dialog.SetSelectionAvailable(FALSE);
        const int result = driver.Run<CDeleteColumnDialog>(dialog, [&](CDeleteColumnDialog& d) {
            d.TypeDlgItemText(IDC_COLUMN_FROM, c.from);
            d.TypeDlgItemText(IDC_COLUMN_TO, c.to);
            d.ClickDlgItem(IDOK);
            return d.IsEnded() ? d.GetResult() : IDCANCEL;
        });
        EXPECT_EQ(driver.TakeMessages(), c.refused) << c.from << "-" << c.to;
        EXPECT_EQ(result, c.refused.empty() ? IDOK : IDCANCEL) << c.from << "-" << c.to;
        if (result == IDOK) {
            EXPECT_EQ(dialog.fFromColumn, c.fromColumn);
            EXPECT_EQ(dialog.fToColumn, c.toColumn);
            EXPECT_EQ(dialog.fSelectionOnly, 0);
        }
    }

    CDeleteColumnDialog dialog;
    dialog.fMaximumColumn = 72;
    dialog.SetSelectionAvailable(FALSE);
    const int result = driver.Run<CDeleteColumnDialog>(dialog, [](CDeleteColumnDialog& d) {
        // Without a selection only the entire file can be chosen.
        EXPECT_FALSE(d.IsDlgItemEnabled(IDC_SELECTION_ONLY));
        EXPECT_TRUE(d.IsDlgButtonChecked(IDC_ENTIRE_FILE));
        // The click on the disabled button must have no effect, so the entire file stays the
        // choice that fSelectionOnly reports at the end.
        d.ClickDlgItem(IDC_SELECTION_ONLY);
        EXPECT_FALSE(d.IsDlgButtonChecked(IDC_SELECTION_ONLY));
        // Entering the empty "To:" box offers the last column, all of it selected.
        d.TypeDlgItemText(IDC_COLUMN_FROM, "3");
        d.FocusDlgItem(IDC_COLUMN_TO);
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_COLUMN_TO)), "72");
        int start = 0, end = 0;
        d.EditGetSel(IDC_COLUMN_TO, start, end);
        EXPECT_EQ(start, 0);
        // The selection runs from 0 to 2 because "72" has two characters.
        EXPECT_EQ(end, 2);
        // A box with a column keeps it.
        d.TypeDlgItemText(IDC_COLUMN_TO, "40");
        d.FocusDlgItem(IDC_COLUMN_TO);
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_COLUMN_TO)), "40");
        // The box starts unchecked, so one click has to turn fFillWithSpaces from 0 into 1.
        d.ClickDlgItem(IDC_COLUMN_FILL);
        ExpectTextsFit(d);
        GrabDialog(d, "delete_columns_dialog.png");
        return IDOK;
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.fFromColumn, 3);
    EXPECT_EQ(dialog.fToColumn, 40);
    EXPECT_EQ(dialog.fFillWithSpaces, 1);
    EXPECT_EQ(dialog.fSelectionOnly, 0);
}

TEST(ShiftColumnDialog, TakesACountUpToTheWidthAndTheDirection)
{
    struct Case {
        const char* count;
        Messages refused;
        int shift;
    };
    // The count may be as large as the width, so 80 passes and 81 does not. "2.5" is refused with
    // the same message as 0, since a count must be a whole number.
    const Case cases[] = {
        {"1", {}, 1},
        {"80", {}, 80},
        {"", {}, -1},   // left to the document
        {"0", {kTooSmall}, 0},
        {"81", {kTooLarge}, 0},
        {"2.5", {kTooSmall}, 0},
    };
    TDialogDriver driver;
    for (const Case& c : cases) {
        CShiftColumnDialog dialog;
        dialog.fMaximumColumn = 80;
        const int result = driver.Run<CShiftColumnDialog>(dialog, [&](CShiftColumnDialog& d) {
            // The box of a new dialog shows the default of fCountText, which each case then
            // replaces.
            EXPECT_EQ(std::string(d.GetDlgItemText(IDC_COLUMN_COUNT)), "1");
            d.TypeDlgItemText(IDC_COLUMN_COUNT, c.count);
            d.ClickDlgItem(IDOK);
            return d.IsEnded() ? d.GetResult() : IDCANCEL;
        });
        EXPECT_EQ(driver.TakeMessages(), c.refused) << c.count;
        EXPECT_EQ(result, c.refused.empty() ? IDOK : IDCANCEL) << c.count;
        if (result == IDOK) {
            EXPECT_EQ(dialog.fCount, c.shift) << c.count;
        }
    }

    // The direction starts as the caller sets it and comes back as chosen.
    CShiftColumnDialog dialog;
    dialog.fMaximumColumn = 80;
    dialog.fDirection = 0;
    dialog.SetSelectionAvailable(TRUE);
    // Starting on the left and clicking the right button proves both ways: the caller's 0 reaches
    // the buttons, and the changed choice comes back as 1.
    driver.Run<CShiftColumnDialog>(dialog, [](CShiftColumnDialog& d) {
        EXPECT_TRUE(d.IsDlgButtonChecked(IDC_COLUMN_LEFT));
        EXPECT_FALSE(d.IsDlgButtonChecked(IDC_COLUMN_RIGHT));
        EXPECT_TRUE(d.IsDlgButtonChecked(IDC_SELECTION_ONLY));
        ExpectTextsFit(d);
        GrabDialog(d, "shift_columns_dialog.png");
        d.ClickDlgItem(IDC_COLUMN_RIGHT);
        EXPECT_FALSE(d.IsDlgButtonChecked(IDC_COLUMN_LEFT));
        // The selection was preset, so this click is what makes fSelectionOnly come back as 0.
        d.ClickDlgItem(IDC_ENTIRE_FILE);
        return IDOK;
    });
    EXPECT_EQ(dialog.fDirection, 1);
    EXPECT_EQ(dialog.fSelectionOnly, 0);
}
