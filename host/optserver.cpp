// The server settings dialog.
#include "host/optserver.h"

#include "host/hostservices.h"
#include "resources/dialogs_prefs.h"

COptionServerDialog::COptionServerDialog(CWnd* parent) : CDialog(FindPrefsDialogResource(IDD_OPTION_SERVER), parent) {}

void COptionServerDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_SRV_MPE_NAME, fMPEServerName);
    DDX_Check(dx, IDC_SRV_PUB, fPubYarlomgr);
    DDX_Check(dx, IDC_SRV_GROUP, fGroupYarlomgr);
    DDX_Text(dx, IDC_SRV_PORT, fPort);
    // Must directly follow the DDX_Text of the port, as a DDV check applies to the control
    // exchanged just before it. 1 and 65535 pass; 0, the field's initial value, is refused.
    DDV_MinMaxLong(dx, fPort, 1, 65535);
    DDX_Text(dx, IDC_SRV_TEMPLATE, fTemplateFilename);
}

BOOL COptionServerDialog::OnControlNotify(UINT id, UINT code)
{
    // Only a click on Help is handled here; OK, Cancel and the rest go to the base.
    if (code == BN_CLICKED && id == IDC_SRV_HELP) {
        GetHostServices().GetContextHelp("customizingtheserver");
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}
