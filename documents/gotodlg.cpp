/*
 * Turns what is typed into a target number and a flag telling whether it counts lines or records.
 * Setup checks a radio button from fRecordKind, a click writes the choice back there for the next
 * showing, and OK reads the button itself. fTarget is fresh only after IDOK: a cancelled or blank
 * entry leaves the earlier value.
 */
#include "documents/gotodlg.h"
#include "documents/editorapp.h"

#include "foundation/msgformat.h"
#include "resources/dialogs.h"
#include "resources/dialogs_edit.h"

namespace {

constexpr UINT IDS_INVALID_RECORD_NUMBER = 196;
constexpr UINT IDS_INVALID_LINE_NUMBER = 197;
constexpr int kTargetTypeShift = 16;   // pixels the number moves down when the radios are hidden

} // namespace

CGotoDialog::CGotoDialog(CWnd* parent) : CDialog(FindDialogResource(IDD_GOTO_LINE), parent) {}

void CGotoDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_GOTO_NUMBER, fText);
}

BOOL CGotoDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!IsDlgButtonChecked(IDC_GOTO_LINE_NUMBER) && !IsDlgButtonChecked(IDC_GOTO_RECORD_NUMBER)) {
        CheckDlgButton(IDC_GOTO_RECORD_NUMBER, BST_CHECKED);
        fIsLineNumber = 0;
    }
    if (fHideTargetType) {
        UpdateData(TRUE);
        ShowDlgItem(IDC_GOTO_LINE_NUMBER, FALSE);
        ShowDlgItem(IDC_GOTO_RECORD_NUMBER, FALSE);
        for (int id : {IDC_GOTO_LABEL, IDC_GOTO_NUMBER}) {
            const RECT r = GetDlgItemRect(id);
            MoveDlgItem(id, r.left, r.top + kTargetTypeShift);
        }
        // OnOK reads these buttons even while hidden, so record number must be the checked one;
        // fRecordKind keeps its value.
        CheckDlgButton(IDC_GOTO_LINE_NUMBER, BST_UNCHECKED);
        CheckDlgButton(IDC_GOTO_RECORD_NUMBER, BST_CHECKED);
    } else {
        CheckDlgButton(IDC_GOTO_LINE_NUMBER, fRecordKind == 0 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_GOTO_RECORD_NUMBER, fRecordKind == 1 ? BST_CHECKED : BST_UNCHECKED);
    }
    GotoDlgCtrl(IDC_GOTO_NUMBER);
    // FALSE keeps the focus just set; TRUE would let the dialog manager choose the control.
    return FALSE;
}

void CGotoDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    fIsLineNumber = IsDlgButtonChecked(IDC_GOTO_LINE_NUMBER) ? 1 : 0;
    fText.Trim();
    if (fText.IsEmpty()) {
        EndDialog(IDCANCEL);
        return;
    }
    if (fText == "[" || fText.CompareNoCase("first") == 0) {
        fTarget = 0;
        // First and last are record positions, so this overrides a checked line number button.
        fIsLineNumber = 0;
        EndDialog(IDOK);
        return;
    }
    if (fText == "]" || fText.CompareNoCase("last") == 0) {
        fTarget = kLastTarget;
        fIsLineNumber = 0;
        EndDialog(IDOK);
        return;
    }
    long value = 0;
    // Line numbers are scaled by three decimal places: 12 gives 12000 as a line, 12 as a record.
    if (ScanScaledNumeric(fText, &value, fIsLineNumber ? 3 : 0)) {
        fTarget = value;
        EndDialog(IDOK);
        return;
    }
    CString message;
    message.LoadString(fIsLineNumber ? IDS_INVALID_LINE_NUMBER : IDS_INVALID_RECORD_NUMBER);
    // Without EndDialog the dialog stays open for another try.
    AfxMessageBox(message, MB_OK | MB_ICONWARNING);
}

BOOL CGotoDialog::OnControlNotify(UINT id, UINT code)
{
    if (code == BN_CLICKED && (id == IDC_GOTO_LINE_NUMBER || id == IDC_GOTO_RECORD_NUMBER)) {
        fRecordKind = id == IDC_GOTO_LINE_NUMBER ? 0 : 1;
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDC_EDIT_HELP) {
        GetEditorApp().GetContextHelp(HelpTopic());
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}
