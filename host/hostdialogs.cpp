/*
 * Backs three small modal forms with CDialog's data exchange: the caller fills the public fields,
 * the exchange copies them into the controls when the dialog opens and copies the controls back on
 * OK. A shared base turns the Help click into a virtual call, which the host information dialog
 * overrides. The print dialog also needs Initialize before it runs, because OnInitDialog reads the
 * selection flag and the connection stored there.
 */
#include "host/hostdialogs.h"

#include "host/hostservices.h"
#include "host/ksvrconn.h"
#include "host/srvglobals.h"
#include "resources/dialogs.h"

#include <cstdlib>

// Keeps the topic pointer itself, not a copy, so the string must outlive the dialog. The topics
// passed here are literals or null.
CHostHelpDialog::CHostHelpDialog(UINT resource, const char* helpTopic, CWnd* parent)
    : CDialog(FindDialogResource(resource), parent), fHelpTopic(helpTopic)
{
}

BOOL CHostHelpDialog::OnControlNotify(UINT id, UINT code)
{
    if (id == IDC_HOST_DIALOG_HELP && code == BN_CLICKED) {
        OnHelpButton();
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

void CHostHelpDialog::OnHelpButton()
{
    GetHostServices().GetContextHelp(fHelpTopic);
}

// ---------------------------------------------------------------------------------------------

CHostPrintDialog::CHostPrintDialog(CWnd* parent) : CHostHelpDialog(IDD_HOST_PRINT, "printingonahostprinter1", parent)
{
}

void CHostPrintDialog::Initialize(int selectionExists, CKServerConnection* connection)
{
    fConnection = connection;
    fSelectionExists = selectionExists;
    if (selectionExists)
        fRange = 0;
}

void CHostPrintDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_HPD_DEVICE, fDeviceName);
    // The two range buttons do not have consecutive ids.
    if (dx->m_bSaveAndValidate) {
        // Each button is queried by its own id. With neither ticked the range comes back as -1.
        fRange = IsDlgButtonChecked(IDC_HPD_ALL) == BST_CHECKED         ? 0
                 : IsDlgButtonChecked(IDC_HPD_SELECTION) == BST_CHECKED ? 1
                                                                        : -1;
    } else {
        CheckDlgButton(IDC_HPD_ALL, fRange == 0 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_HPD_SELECTION, fRange == 1 ? BST_CHECKED : BST_UNCHECKED);
    }
    DDX_Check(dx, IDC_HPD_LINE_NUMBERS, fHostLineNumbers);
    DDX_Check(dx, IDC_HPD_SHIFT, fShiftFourColumns);
}

BOOL CHostPrintDialog::OnInitDialog()
{
    // Must come first: the base call loads the controls from the fields, so fRange would overwrite
    // ticks set before it.
    CDialog::OnInitDialog();
    if (fSelectionExists) {
        CheckDlgButton(IDC_HPD_SELECTION, BST_CHECKED);
        CheckDlgButton(IDC_HPD_ALL, BST_UNCHECKED);
    } else {
        CheckDlgButton(IDC_HPD_ALL, BST_CHECKED);
        CheckDlgButton(IDC_HPD_SELECTION, BST_UNCHECKED);
        EnableDlgItem(IDC_HPD_SELECTION, FALSE);
    }
    // What the host's print service takes, as the server announced it.
    const CServerGlobals* server = fConnection ? fConnection->GetServerGlobals() : nullptr;
    // With no connection, server is null and all three controls are disabled.
    EnableDlgItem(IDC_HPD_DEVICE, server && server->fPrintDevice);
    EnableDlgItem(IDC_HPD_LINE_NUMBERS, server && server->fPrintLineNumbers);
    EnableDlgItem(IDC_HPD_SHIFT, server && server->fPrintShift);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------

CForceCloseDialog::CForceCloseDialog(CWnd* parent)
    : CHostHelpDialog(IDD_FORCE_CLOSE, "forcingacloseonahostfile", parent)
{
}

void CForceCloseDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_FCD_MESSAGE, fMessage);
}

// ---------------------------------------------------------------------------------------------

HostInfoDialog::HostInfoDialog(CWnd* parent) : CHostHelpDialog(IDD_HOST_INFO, nullptr, parent) {}

void HostInfoDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_HID_HOST, fHostName);
    DDX_Text(dx, IDC_HID_PORT, fPort);
    if (dx->m_bSaveAndValidate) {
        // Both cuts come before the check, so 1234567 becomes 12345 and passes, and atol below
        // sees at most five digits.
        fHostName = fHostName.Left(kHostInfoNameLimit);
        fPort = fPort.Left(kHostInfoPortLimit);
        // The port is a TCP port: digits only, 1 to 65535 (an empty field is refused too).
        long port = 0;
        bool digits = !fPort.IsEmpty();
        for (int i = 0; digits && i < fPort.GetLength(); ++i)
            digits = fPort[i] >= '0' && fPort[i] <= '9';
        // For an empty field or one like 80a, port stays 0 and the range check refuses it. atol
        // alone would read 80a as 80.
        if (digits)
            port = std::atol(fPort.GetString());
        // A failed range check is reported on the control prepared last, so the port field is
        // named right before it.
        dx->PrepareCtrl(IDC_HID_PORT);
        DDV_MinMaxLong(dx, port, 1, 65535);
    }
}

// Replaces the base handler, which would hand this dialog's null topic to GetContextHelp.
void HostInfoDialog::OnHelpButton()
{
    GetHostServices().OpenHelpFile("zubo.chm");
}
