// Dialog resources of the editing dialogs.
#include "resources/dialogs_edit.h"

#include "platform/ui/dlgtemplates.h"

#include "resources/dialogs.h"

namespace {

using dialogstyle::kChild;
using dialogstyle::kTab;

// Layout tables for the editing dialogs, from search to copy special, with a lookup by dialog
// number. Each table is followed by a template entry built from it, and FindEditDialogResource
// returns a pointer to the table itself. The search dialog holds the controls of more than one
// mode in the same places, so some start out hidden. This style serves those that take the
// keyboard: it lacks WS_VISIBLE, and its WS_TABSTOP has no effect until the control is shown,
// since Tab skips hidden controls.
constexpr DWORD kHidden = WS_CHILD | WS_TABSTOP;

// The search row sits low enough that replace mode can lift it to two thirds of its height and
// put the replace row at one and a half times it.
const TDialogResource kSearch = {
    IDD_SEARCH, "Search", 318, 124, "MS Sans Serif", 8,
    {
        {"Static", IDC_SEARCH_LABEL, "Search for:", 7, 23, 60, 8, kChild},
        {"ComboBox", IDC_SEARCH_TEXT, "", 70, 21, 168, 100, kTab | CBS_DROPDOWN | WS_GROUP},
        {"Static", IDC_SEARCH_REPLACE_LABEL, "Replace with:", 7, 23, 60, 8, WS_CHILD},
        {"Edit", IDC_SEARCH_REPLACE_TEXT, "", 70, 21, 168, 12, kHidden | ES_AUTOHSCROLL},
        {"Button", IDC_SEARCH_IGNORE_CASE, "Ignore case", 7, 50, 118, 10, kTab | BS_AUTOCHECKBOX | WS_GROUP},
        {"Button", IDC_SEARCH_MATCH_PATTERN, "Match pattern", 7, 62, 118, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", IDC_SEARCH_REGEX, "Regular Expression", 7, 74, 118, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", IDC_SEARCH_SMART, "Smart search (whole words)", 7, 86, 118, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", IDC_STATIC, "Range", 132, 44, 106, 42, kChild | BS_GROUPBOX},
        {"Button", IDC_SELECTION_ONLY, "Selection only", 138, 56, 96, 10, kTab | BS_AUTORADIOBUTTON | WS_GROUP},
        {"Button", IDC_ENTIRE_FILE, "Entire file", 138, 70, 96, 10, kTab | BS_AUTORADIOBUTTON},
        {"Button", IDC_SEARCH_RESULTS_GROUP, "Search Results", 132, 44, 106, 42, WS_CHILD | BS_GROUPBOX},
        {"Button", IDC_SEARCH_RESULTS_HERE, "Search in current window", 138, 56, 96, 10,
         kHidden | BS_AUTORADIOBUTTON | WS_GROUP},
        {"Button", IDC_SEARCH_RESULTS_NEW, "Results in new window", 138, 70, 96, 10, kHidden | BS_AUTORADIOBUTTON},
        {"Button", IDC_SEARCH_IN_COLUMNS, "Search in columns:", 7, 104, 84, 10, kTab | BS_AUTOCHECKBOX | WS_GROUP},
        {"Edit", IDC_SEARCH_LEFT_COLUMN, "", 94, 102, 34, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "through", 133, 104, 32, 8, kChild},
        {"Edit", IDC_SEARCH_RIGHT_COLUMN, "", 168, 102, 34, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDC_SEARCH_FORWARD, "&Search Forward", 246, 7, 65, 14, kTab | BS_DEFPUSHBUTTON | WS_GROUP},
        {"Button", IDC_SEARCH_REVERSE, "Search &Reverse", 246, 25, 65, 14, kTab},
        {"Button", IDC_SEARCH_DONT_SEARCH, "&Don't Search", 246, 43, 65, 14, kTab},
        {"Button", IDCANCEL, "Cancel", 246, 61, 65, 14, kTab},
        {"Button", IDC_EDIT_HELP, "&Help", 246, 79, 65, 14, kTab},
    },
};
// In the table above, the search and replace rows both start at 21, so showing the replace row
// without moving them would stack the two. In dialog units, two thirds of 21 is 14 and one and a
// half times it is 31.5; with edits 12 high the rows then cover 14 to 26 and 31.5 to 43.5, just
// clear of the boxes at 44. Range and Search Results also share one rectangle, so only one of
// those groups can be visible at a time.
const TDialogTemplateEntry kSearchEntry(kSearch);

// IDC_GOTO_LINE_NUMBER has the same value, 1036, as IDC_SELECTION_ONLY in the column dialogs, so
// shared code must know which dialog it serves before acting on that number. The label has its own
// number, unlike the IDC_STATIC ones, so code can reach it.
const TDialogResource kGotoLine = {
    IDD_GOTO_LINE, "Go To Line", 196, 62, "MS Sans Serif", 8,
    {
        {"Static", IDC_GOTO_LABEL, "Go to line: ", 7, 9, 48, 8, kChild},
        {"Edit", IDC_GOTO_NUMBER, "", 57, 7, 70, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDC_GOTO_LINE_NUMBER, "&Line number", 7, 28, 120, 10, kTab | BS_AUTORADIOBUTTON | WS_GROUP},
        {"Button", IDC_GOTO_RECORD_NUMBER, "&Record number", 7, 41, 120, 10, kTab | BS_AUTORADIOBUTTON},
        {"Button", IDOK, "OK", 139, 7, 50, 14, kTab | BS_DEFPUSHBUTTON | WS_GROUP},
        {"Button", IDCANCEL, "Cancel", 139, 24, 50, 14, kTab},
        {"Button", IDC_EDIT_HELP, "&Help", 139, 41, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kGotoLineEntry(kGotoLine);

// The column to insert at uses IDC_COLUMN_TO, the number that means the end of the range in the
// delete dialog. The edits accept any characters, so the column and margin must be parsed from
// text.
const TDialogResource kInsertColumn = {
    IDD_INSERT_COLUMN, "Insert Column", 222, 96, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "Text:", 7, 7, 150, 8, kChild},
        {"Edit", IDC_COLUMN_TEXT, "", 7, 17, 150, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "At column:", 7, 35, 70, 8, kChild},
        {"Edit", IDC_COLUMN_TO, "", 7, 45, 50, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "Right margin:", 84, 35, 73, 8, kChild},
        {"Edit", IDC_COLUMN_RIGHT_MARGIN, "", 84, 45, 50, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDC_SELECTION_ONLY, "Selection only", 7, 66, 100, 10, kTab | BS_AUTORADIOBUTTON | WS_GROUP},
        {"Button", IDC_ENTIRE_FILE, "Entire file", 7, 79, 100, 10, kTab | BS_AUTORADIOBUTTON},
        {"Button", IDOK, "OK", 165, 7, 50, 14, kTab | BS_DEFPUSHBUTTON | WS_GROUP},
        {"Button", IDCANCEL, "Cancel", 165, 24, 50, 14, kTab},
        {"Button", IDC_EDIT_HELP, "&Help", 165, 41, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kInsertColumnEntry(kInsertColumn);

// WS_GROUP on the fill check box closes the radio group before it, which keeps the arrow keys
// within Selection only and Entire file.
const TDialogResource kDeleteColumns = {
    IDD_DELETE_COLUMNS, "Delete Columns", 196, 96, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "From:", 7, 7, 55, 8, kChild},
        {"Edit", IDC_COLUMN_FROM, "", 7, 17, 50, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "To:", 70, 7, 55, 8, kChild},
        {"Edit", IDC_COLUMN_TO, "", 70, 17, 50, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDC_SELECTION_ONLY, "Selection only", 7, 38, 120, 10, kTab | BS_AUTORADIOBUTTON | WS_GROUP},
        {"Button", IDC_ENTIRE_FILE, "Entire file", 7, 51, 120, 10, kTab | BS_AUTORADIOBUTTON},
        {"Button", IDC_COLUMN_FILL, "Fill with spaces", 7, 72, 120, 10, kTab | BS_AUTOCHECKBOX | WS_GROUP},
        {"Button", IDOK, "OK", 139, 7, 50, 14, kTab | BS_DEFPUSHBUTTON | WS_GROUP},
        {"Button", IDCANCEL, "Cancel", 139, 24, 50, 14, kTab},
        {"Button", IDC_EDIT_HELP, "&Help", 139, 41, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kDeleteColumnsEntry(kDeleteColumns);

// There are two independent radio pairs here, direction and scope. WS_GROUP on Selection only
// separates them; without it all four would form one group, and choosing Left would clear Entire
// file.
const TDialogResource kShiftColumns = {
    IDD_SHIFT_COLUMNS, "Shift Columns", 196, 96, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "Number of columns:", 7, 7, 120, 8, kChild},
        {"Edit", IDC_COLUMN_COUNT, "", 7, 17, 50, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDC_COLUMN_LEFT, "Left", 7, 38, 50, 10, kTab | BS_AUTORADIOBUTTON | WS_GROUP},
        {"Button", IDC_COLUMN_RIGHT, "Right", 64, 38, 50, 10, kTab | BS_AUTORADIOBUTTON},
        {"Button", IDC_SELECTION_ONLY, "Selection only", 7, 59, 120, 10, kTab | BS_AUTORADIOBUTTON | WS_GROUP},
        {"Button", IDC_ENTIRE_FILE, "Entire file", 7, 72, 120, 10, kTab | BS_AUTORADIOBUTTON},
        {"Button", IDOK, "OK", 139, 7, 50, 14, kTab | BS_DEFPUSHBUTTON | WS_GROUP},
        {"Button", IDCANCEL, "Cancel", 139, 24, 50, 14, kTab},
        {"Button", IDC_EDIT_HELP, "&Help", 139, 41, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kShiftColumnsEntry(kShiftColumns);

// The message static starts blank and is addressed by its own number so that the text can be set
// at run time. OK is the default button.
const TDialogResource kUndoWarning = {
    IDD_UNDO_WARNING, "Undo Warning", 232, 64, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "IDI_WARNING", 7, 7, 21, 20, kChild | SS_ICON},
        {"Static", IDC_UNDO_WARNING_TEXT, "", 36, 7, 189, 30, kChild | SS_LEFT},
        {"Button", IDOK, "OK", 64, 43, 60, 14, kTab | BS_DEFPUSHBUTTON | WS_GROUP},
        {"Button", IDCANCEL, "Cancel", 130, 43, 60, 14, kTab},
    },
};
const TDialogTemplateEntry kUndoWarningEntry(kUndoWarning);

// The default button is Cancel here, not IDOK as in the undo warning. Revert is IDOK, so a result
// of IDOK means the user agreed to revert.
const TDialogResource kRevertConfirm = {
    IDD_REVERT_CONFIRM, "Confirm Revert", 232, 64, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "IDI_WARNING", 7, 7, 21, 20, kChild | SS_ICON},
        {"Static", IDC_REVERT_QUESTION, "", 36, 7, 189, 30, kChild | SS_LEFT},
        {"Button", IDOK, "&Revert", 46, 43, 56, 14, kTab | WS_GROUP},
        {"Button", IDC_EDIT_HELP, "&Help", 108, 43, 56, 14, kTab},
        {"Button", IDCANCEL, "Cancel", 170, 43, 56, 14, kTab | BS_DEFPUSHBUTTON},
    },
};
const TDialogTemplateEntry kRevertConfirmEntry(kRevertConfirm);

// Help is IDC_COPY_HELP (1192), not the IDC_EDIT_HELP (1173) of the other editing dialogs that
// have a Help button, so a handler for 1173 does not cover it.
const TDialogResource kCopySpecial = {
    IDD_COPY_SPECIAL, "Copy Special", 210, 62, "MS Sans Serif", 8,
    {
        {"Button", IDC_COPY_EXPAND_TABS, "&Expand tabs while copying", 7, 9, 136, 10, kTab | BS_AUTOCHECKBOX | WS_GROUP},
        {"Button", IDC_COPY_LOCAL, "Copy to &local clipboard", 7, 24, 136, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", IDOK, "&Copy", 153, 7, 50, 14, kTab | BS_DEFPUSHBUTTON | WS_GROUP},
        {"Button", IDCANCEL, "Cancel", 153, 24, 50, 14, kTab},
        {"Button", IDC_COPY_HELP, "&Help", 153, 41, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kCopySpecialEntry(kCopySpecial);

} // namespace

// Compares the number with each table in turn and returns the first match. For 229 it passes 108,
// 118, 228 and 227 and returns kShiftColumns. The result points to a constant that outlives every
// caller and must not be freed.
const TDialogResource* FindEditDialogResource(UINT id)
{
    // A new editing dialog has to be added here as well as defined above. Numbers must stay
    // distinct, because a second table with the same number would never be reached.
    static const TDialogResource* const kAll[] = {&kSearch, &kGotoLine, &kInsertColumn, &kDeleteColumns,
                                                  &kShiftColumns, &kUndoWarning, &kRevertConfirm, &kCopySpecial};
    for (const TDialogResource* r : kAll)
        if (r->id == id)
            return r;
    // An unknown number is an ordinary outcome, so callers must test for null before using the
    // result.
    return nullptr;
}
