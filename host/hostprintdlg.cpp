/*
 * Collects the options for a host listing through CDialog's data exchange. Initialize must run
 * before the dialog, since OnInitDialog takes the starting range and the enabled controls from
 * what it stored.
 */
#include "host/hostprintdlg.h"

#include "app/tarnvaleapp.h"
#include "host/ksvrconn.h"
#include "host/srvglobals.h"
#include "resources/dialogs.h"

CHostPrintDialog::CHostPrintDialog(CWnd* parent) : CDialog(FindDialogResource(IDD_HOST_PRINT), parent) {}

void CHostPrintDialog::Initialize(BOOL selectionExists, CKServerConnection* connection)
{
    fSelectionExists = selectionExists;
    fConnection = connection;
}

BOOL CHostPrintDialog::OnInitDialog()
{
    // Set before the base call, which loads the radio buttons from fRange. Any earlier value of
    // fRange is replaced.
    fRange = fSelectionExists ? kPrintSelection : kPrintAll;
    CDialog::OnInitDialog();
    EnableDlgItem(IDC_HP_SELECTION, fSelectionExists);
    // Without a connection or its globals, the three controls below are disabled.
    CServerGlobals* globals = fConnection ? fConnection->GetSafeServerGlobals() : nullptr;
    EnableDlgItem(IDC_HP_DEVICE, globals && globals->fPrintDevice);
    EnableDlgItem(IDC_HP_LINE_NUMBERS, globals && globals->fPrintLineNumbers);
    EnableDlgItem(IDC_HP_SHIFT, globals && globals->fPrintShift);
    return TRUE;
}

void CHostPrintDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_HP_DEVICE, fDevice);
    // Stores the position within the group that starts at IDC_HP_ALL, so the button order must
    // match kPrintAll and kPrintSelection.
    DDX_Radio(dx, IDC_HP_ALL, fRange);
    DDX_Check(dx, IDC_HP_LINE_NUMBERS, fLineNumbers);
    DDX_Check(dx, IDC_HP_SHIFT, fShiftListing);
}

BOOL CHostPrintDialog::OnControlNotify(UINT id, UINT code)
{
    if (code == BN_CLICKED && id == IDC_HP_HELP) {
        GetTarnvaleApp().GetContextHelp("printingonahostprinter1");
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}
