/*
 * Runs the three column dialogs from opening to accepted numbers. The shared base sets up the
 * choice of selection or entire file; on OK it fills the member texts through the dialog's
 * DoDataExchange, has its ColumnsOK convert and compare them, then reads the buttons and ends the
 * dialog. Conversion marks an empty box with -1, and each dialog decides whether that is refused,
 * means no limit or is left to the caller. A refused entry leaves the dialog open. The column
 * bounds, the selection flag and the shift direction must be set before the dialog runs.
 */
#include "documents/coldlg.h"
#include "documents/editorapp.h"

#include "foundation/msgformat.h"
#include "resources/dialogs.h"
#include "resources/dialogs_edit.h"

namespace {

constexpr UINT IDS_COLUMN_TOO_SMALL = 341;
constexpr UINT IDS_LEFT_GREATER_THAN_RIGHT = 342;
constexpr UINT IDS_OVERFLOWS_DOCUMENT_WIDTH = 395;
constexpr UINT IDS_OVERFLOWS_RIGHT_MARGIN = 396;

void Warn(UINT id)
{
    CString message;
    message.LoadString(id);
    AfxMessageBox(message, MB_OK | MB_ICONWARNING);
}

} // namespace

// --- Shared -------------------------------------------------------------------------------------

CColumnDialogBase::CColumnDialogBase(UINT resourceId, CWnd* parent) : CDialog(FindDialogResource(resourceId), parent) {}

BOOL CColumnDialogBase::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The two buttons are set as a pair so that exactly one is checked when the dialog opens.
    if (fSelectionAvailable) {
        EnableDlgItem(IDC_SELECTION_ONLY, TRUE);
        CheckDlgButton(IDC_SELECTION_ONLY, BST_CHECKED);
        CheckDlgButton(IDC_ENTIRE_FILE, BST_UNCHECKED);
    } else {
        EnableDlgItem(IDC_SELECTION_ONLY, FALSE);
        CheckDlgButton(IDC_SELECTION_ONLY, BST_UNCHECKED);
        CheckDlgButton(IDC_ENTIRE_FILE, BST_CHECKED);
    }
    return TRUE;
}

void CColumnDialogBase::OnOK()
{
    // UpdateData has to come first, because ColumnsOK reads the texts it stores. The button
    // results are read only after both succeed, so a refused OK leaves fSelectionOnly as it was.
    if (!UpdateData(TRUE) || !ColumnsOK())
        return;
    fSelectionOnly = IsDlgButtonChecked(IDC_SELECTION_ONLY) ? 1 : 0;
    TakeResults();
    EndDialog(IDOK);
}

BOOL CColumnDialogBase::OnControlNotify(UINT id, UINT code)
{
    if (code == BN_CLICKED && id == IDC_EDIT_HELP) {
        GetEditorApp().GetContextHelp(HelpTopic());
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

BOOL CColumnDialogBase::ConvertRequiredColumn(const CString& text, int* column) const
{
    if (!ConvertColumn(text, column, fMinimumColumn, fMaximumColumn))
        return FALSE;
    // ConvertColumn accepts an empty box and reports -1, so its success alone does not prove that
    // a column was given.
    if (*column != -1)
        return TRUE;
    // Nothing typed: there is no column to work from.
    CString message;
    WKFormatMessage(message, IDS_COLUMN_TOO_SMALL, FormatLong(fMinimumColumn));
    AfxMessageBox(message, MB_OK | MB_ICONWARNING);
    return FALSE;
}

// --- Insert -------------------------------------------------------------------------------------

CInsertColumnDialog::CInsertColumnDialog(CWnd* parent) : CColumnDialogBase(IDD_INSERT_COLUMN, parent) {}

void CInsertColumnDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_COLUMN_TEXT, fText);
    DDX_Text(dx, IDC_COLUMN_TO, fAtColumnText);
    DDX_Text(dx, IDC_COLUMN_RIGHT_MARGIN, fRightMarginText);
}

BOOL CInsertColumnDialog::ColumnsOK()
{
    if (!ConvertRequiredColumn(fAtColumnText, &fAtColumn))
        return FALSE;
    if (!ConvertColumn(fRightMarginText, &fRightMargin, fMinimumColumn, fMaximumColumn))
        return FALSE;
    // A margin of -1 means that none was typed; without the first test it would count as lying
    // left of the insert column.
    if (fRightMargin != -1 && fRightMargin < fAtColumn) {
        Warn(IDS_LEFT_GREATER_THAN_RIGHT);
        return FALSE;
    }
    // This is the column just after the text, hence the + 1 in both limits below. With a maximum
    // of 80, three characters at column 78 give 81 and fit; at column 79 they give 82 and are
    // refused.
    const long end = static_cast<long>(fAtColumn) + fText.GetLength();
    if (end > static_cast<long>(fMaximumColumn) + 1) {
        Warn(IDS_OVERFLOWS_DOCUMENT_WIDTH);
        return FALSE;
    }
    if (fRightMargin != -1 && end > static_cast<long>(fRightMargin) + 1) {
        Warn(IDS_OVERFLOWS_RIGHT_MARGIN);
        return FALSE;
    }
    return TRUE;
}

// --- Delete -------------------------------------------------------------------------------------

CDeleteColumnDialog::CDeleteColumnDialog(CWnd* parent) : CColumnDialogBase(IDD_DELETE_COLUMNS, parent) {}

void CDeleteColumnDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_COLUMN_FROM, fFromText);
    DDX_Text(dx, IDC_COLUMN_TO, fToText);
    DDX_Check(dx, IDC_COLUMN_FILL, fFillWithSpaces);
}

BOOL CDeleteColumnDialog::ColumnsOK()
{
    if (!ConvertRequiredColumn(fFromText, &fFromColumn))
        return FALSE;
    if (!ConvertColumn(fToText, &fToColumn, fMinimumColumn, fMaximumColumn))
        return FALSE;
    // Equal columns pass and delete a single column; an empty "To:" box (-1) skips the comparison.
    if (fToColumn != -1 && fToColumn < fFromColumn) {
        Warn(IDS_LEFT_GREATER_THAN_RIGHT);
        return FALSE;
    }
    return TRUE;
}

BOOL CDeleteColumnDialog::OnControlNotify(UINT id, UINT code)
{
    if (id == IDC_COLUMN_TO && code == EN_SETFOCUS) {
        // An empty "To:" box offers the last column, selected so that typing replaces it.
        CString text = GetDlgItemText(IDC_COLUMN_TO);
        text.Trim();
        if (text.IsEmpty()) {
            SetDlgItemText(IDC_COLUMN_TO, FormatLong(fMaximumColumn));
            EditSetSel(IDC_COLUMN_TO, 0, -1);
        }
        return TRUE;
    }
    return CColumnDialogBase::OnControlNotify(id, code);
}

// --- Shift --------------------------------------------------------------------------------------

CShiftColumnDialog::CShiftColumnDialog(CWnd* parent) : CColumnDialogBase(IDD_SHIFT_COLUMNS, parent) {}

void CShiftColumnDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_COLUMN_COUNT, fCountText);
}

BOOL CShiftColumnDialog::OnInitDialog()
{
    CColumnDialogBase::OnInitDialog();
    // Only 1 opens the dialog on the right button; any other value opens it on the left one.
    const int chosen = fDirection == 1 ? IDC_COLUMN_RIGHT : IDC_COLUMN_LEFT;
    EnableDlgItem(chosen, TRUE);
    CheckDlgButton(chosen, BST_CHECKED);
    CheckDlgButton(chosen == IDC_COLUMN_RIGHT ? IDC_COLUMN_LEFT : IDC_COLUMN_RIGHT, BST_UNCHECKED);
    return TRUE;
}

BOOL CShiftColumnDialog::ColumnsOK()
{
    // The box holds a count, not a position, so its lower limit is 1 even where fMinimumColumn is
    // higher.
    return ConvertColumn(fCountText, &fCount, 1, fMaximumColumn) ? TRUE : FALSE;
}

void CShiftColumnDialog::TakeResults()
{
    fDirection = IsDlgButtonChecked(IDC_COLUMN_LEFT) ? 0 : 1;
}

void CShiftColumnDialog::OnHelpButton()
{
    GetEditorApp().GetContextHelp(HelpTopic());
}

BOOL CShiftColumnDialog::OnControlNotify(UINT id, UINT code)
{
    // Help is caught before the base class handles it, so that it goes through OnHelpButton, which
    // a derived class can override.
    if (code == BN_CLICKED && id == IDC_EDIT_HELP) {
        OnHelpButton();
        return TRUE;
    }
    return CColumnDialogBase::OnControlNotify(id, code);
}
