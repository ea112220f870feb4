/*
 * Exchanges the save options between the caller's fields and the controls, then fits two of the
 * boxes to what the named connection's server announced. The caller must set fConnectionName and
 * fFixedLengthAllowed before the dialog runs, because OnInitDialog reads both. The directory
 * button closes the dialog with its own id as the result.
 */
#include "host/hostsaveas.h"

#include "host/hostservices.h"
#include "host/ksvrconn.h"
#include "host/srvglobals.h"
#include "resources/dialogs.h"

CHostSaveAsDialog::CHostSaveAsDialog(CWnd* parent) : CDialog(FindDialogResource(IDD_HOST_SAVE_AS), parent) {}

void CHostSaveAsDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_HSA_CONNECTION, fConnectionName);
    DDX_Text(dx, IDC_HSA_DIRECTORY_TEXT, fDirectoryText);
    DDX_Text(dx, IDC_HSA_FILENAME, fFileName);
    DDX_Check(dx, IDC_HSA_OVERWRITE, fOverwrite);
    DDX_Check(dx, IDC_HSA_WORKFILE, fSaveAsWorkfile);
    DDX_Check(dx, IDC_HSA_NO_NEWLINES, fNoNewlineDelimiters);
    DDX_Check(dx, IDC_HSA_FIXED_LENGTH, fFixedLengthRecords);
}

BOOL CHostSaveAsDialog::OnInitDialog()
{
    // Loads the controls from the fields first, so the adjustments below have the last word.
    CDialog::OnInitDialog();
    CKServerConnection* connection = GetHostServices().FindConnection(fConnectionName);
    // With no such connection the boxes stay as the exchange left them.
    if (!connection)
        return TRUE;
    const CServerGlobals* server = connection->GetServerGlobals();
    // Both the server and the document must permit fixed-length records. The tick then follows the
    // server: when forced, the box is ticked and greyed so the user cannot clear it.
    if (server->fFixedLengthAllowed && fFixedLengthAllowed) {
        ShowDlgItem(IDC_HSA_FIXED_LENGTH, TRUE);
        CheckDlgButton(IDC_HSA_FIXED_LENGTH, server->fFixedLengthForced ? BST_CHECKED : BST_UNCHECKED);
        EnableDlgItem(IDC_HSA_FIXED_LENGTH, !server->fFixedLengthForced);
    } else {
        CheckDlgButton(IDC_HSA_FIXED_LENGTH, BST_UNCHECKED);
        ShowDlgItem(IDC_HSA_FIXED_LENGTH, FALSE);
    }
    if (server->fNoNewlineAllowed) {
        ShowDlgItem(IDC_HSA_NO_NEWLINES, TRUE);
        CheckDlgButton(IDC_HSA_NO_NEWLINES, fNoNewlineDelimiters ? BST_CHECKED : BST_UNCHECKED);
    } else {
        // Unticked as well as hidden, because OK still reads a hidden box: a field that came in as
        // 1 goes back as 0.
        CheckDlgButton(IDC_HSA_NO_NEWLINES, BST_UNCHECKED);
        ShowDlgItem(IDC_HSA_NO_NEWLINES, FALSE);
    }
    return TRUE;
}

BOOL CHostSaveAsDialog::OnControlNotify(UINT id, UINT code)
{
    if (id == IDC_HSA_DIRECTORY && code == BN_CLICKED) {
        OnDirectoryButton();
        return TRUE;
    }
    if (id == IDC_HSA_HELP && code == BN_CLICKED) {
        OnHelpButton();
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

void CHostSaveAsDialog::OnDirectoryButton()
{
    EndDialog(IDC_HSA_DIRECTORY);
}

void CHostSaveAsDialog::OnHelpButton()
{
    GetHostServices().GetContextHelp("savingafile");
}
