/*
 * Fills and reads the controls of three modal dialogs: an undo warning, a revert question and the
 * copy special choices. The caller sets the public fields first, the base OnInitDialog moves them
 * into the controls through DoDataExchange, and the overrides then adjust labels, focus or enabled
 * state. Closing with OK moves the check boxes back into the fields, where the caller finds the
 * results.
 */
#include "documents/confirmdlg.h"
#include "documents/editorapp.h"

#include "resources/dialogs.h"
#include "resources/dialogs_edit.h"

// --- Undo warning -------------------------------------------------------------------------------

CUndoConfirmDialog::CUndoConfirmDialog(CWnd* parent) : CDialog(FindDialogResource(IDD_UNDO_WARNING), parent) {}

// Must run before the dialog is shown, since OnInitDialog puts both strings into the controls.
void CUndoConfirmDialog::Initialize(UINT messageId, UINT buttonId)
{
    fMessage.LoadString(messageId);
    fButtonLabel.LoadString(buttonId);
}

void CUndoConfirmDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_UNDO_WARNING_TEXT, fMessage);
}

BOOL CUndoConfirmDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDOK, fButtonLabel);
    return TRUE;
}

// --- Revert -------------------------------------------------------------------------------------

CRevertConfirmDialog::CRevertConfirmDialog(CWnd* parent) : CDialog(FindDialogResource(IDD_REVERT_CONFIRM), parent) {}

void CRevertConfirmDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_REVERT_QUESTION, fQuestion);
}

BOOL CRevertConfirmDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Enter must not discard the changes by accident, so Cancel becomes the default button.
    SetDefID(IDCANCEL);
    GotoDlgCtrl(IDCANCEL);
    // FALSE keeps the focus set above; TRUE would move it to the first control.
    return FALSE;
}

BOOL CRevertConfirmDialog::OnControlNotify(UINT id, UINT code)
{
    if (code == BN_CLICKED && id == IDC_EDIT_HELP) {
        GetEditorApp().GetContextHelp(HelpTopic());
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

// --- Copy special -------------------------------------------------------------------------------

CCopySpecialDialog::CCopySpecialDialog(CWnd* parent) : CDialog(FindDialogResource(IDD_COPY_SPECIAL), parent) {}

void CCopySpecialDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Check(dx, IDC_COPY_EXPAND_TABS, fExpandTabs);
    DDX_Check(dx, IDC_COPY_LOCAL, fCopyToLocalClipboard);
}

BOOL CCopySpecialDialog::OnInitDialog()
{
    // Cleared before the base call, which copies them to the check boxes; a cancelled dialog
    // therefore leaves both at 0.
    fExpandTabs = 0;
    fCopyToLocalClipboard = 0;
    CDialog::OnInitDialog();
    EnableDlgItem(IDC_COPY_LOCAL, fLocalClipboardAvailable);
    EnableDlgItem(IDC_COPY_EXPAND_TABS, fTabsCanBeExpanded);
    return TRUE;
}

BOOL CCopySpecialDialog::OnControlNotify(UINT id, UINT code)
{
    if (code == BN_CLICKED && id == IDC_COPY_HELP) {
        GetEditorApp().GetContextHelp(HelpTopic());
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}
