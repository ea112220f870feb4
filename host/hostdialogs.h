// The small host dialogs that only gather values for their callers: Print on Host, Force Close,
// and Host Information. Each has a Help button. (The server settings dialog is host/optserver.h.)
#pragma once

#include "platform/ui/cdialog.h"

class CKServerConnection;

constexpr UINT IDD_HOST_INFO = 103;
constexpr UINT IDD_FORCE_CLOSE = 176;
constexpr UINT IDD_HOST_PRINT = 182;

constexpr int IDC_HOST_DIALOG_HELP = 1173;

constexpr int IDC_HPD_DEVICE = 1171;
constexpr int IDC_HPD_ALL = 1036;
constexpr int IDC_HPD_SELECTION = 1167;
constexpr int IDC_HPD_LINE_NUMBERS = 1104;
constexpr int IDC_HPD_SHIFT = 1170;

constexpr int IDC_FCD_MESSAGE = 1056;

constexpr int IDC_HID_HOST = 1002;
constexpr int IDC_HID_PORT = 1003;

// Characters the host name and the port of Host Information keep.
constexpr int kHostInfoNameLimit = 80;
constexpr int kHostInfoPortLimit = 5;

// The base of the four: Help shows the dialog's topic.
class CHostHelpDialog : public CDialog {
public:
    CHostHelpDialog(UINT resource, const char* helpTopic, CWnd* parent);

protected:
    BOOL OnControlNotify(UINT id, UINT code) override;
    virtual void OnHelpButton();

    const char* fHelpTopic;   // null: the help file's start page
};

// Print on Host: the host device, the range (0 all, 1 selection) and two format options. The
// server's announcements say which of the device and format boxes can be used.
class CHostPrintDialog : public CHostHelpDialog {
public:
    explicit CHostPrintDialog(CWnd* parent = nullptr);
    // Called before the dialog runs.
    void Initialize(int selectionExists, CKServerConnection* connection);

    CString fDeviceName;
    int fRange = -1;
    int fHostLineNumbers = 0;
    int fShiftFourColumns = 0;
    int fSelectionExists = 0;
    CKServerConnection* fConnection = nullptr;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
};

// Force Close: asks whether a host document whose work has not finished closes anyway.
class CForceCloseDialog : public CHostHelpDialog {
public:
    explicit CForceCloseDialog(CWnd* parent = nullptr);

    CString fMessage;

protected:
    void DoDataExchange(CDataExchange* dx) override;
};

// Host Information: the host name and port (as text) the caller stores.
class HostInfoDialog : public CHostHelpDialog {
public:
    explicit HostInfoDialog(CWnd* parent = nullptr);

    CString fHostName;
    CString fPort;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnHelpButton() override;
};
