// COptionServerDialog: the server settings: the MPE server's name and manager-file options, the
// HP-UX server's port and the connection template file. It only gathers the values.
#pragma once

#include "platform/ui/cdialog.h"

class CTarnvaleApp;

class COptionServerDialog : public CDialog {
public:
    explicit COptionServerDialog(CWnd* parent = nullptr);

    CString fMPEServerName;
    int fPubYarlomgr = 0;
    int fGroupYarlomgr = 0;
    long fPort = 0;                 // 1..65535: an empty or other port is refused
    CString fTemplateFilename;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;
};

// Options, Server (32791): shows the dialog with the application's server settings and, on OK,
// stores and writes ServerPort, ConnTemplateFilename, MPEServer, MPEYarlomgrPub and
// MPEYarlomgrGroup in this order (app/prefsheet.cpp).
void OnOptionsServer(CTarnvaleApp& app);
