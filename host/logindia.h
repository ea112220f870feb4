// CLoginDialog turns a connection template into a live server connection: HP-UX and direct MPE
// logins connect to the server port and send txLogon; an MPE remote start asks the host's remote
// process service to log on and start the server, which then calls back on a port the client
// listens on. The whole conversation runs from the dialog's socket notifications inside its
// modal loop. CPasswordPromptDialog asks for the passwords a template marks as prompted.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/winsock.h"

#include <vector>

class CConnectionTemplate;
class CKServerConnection;

// The TCP port of the MPE remote process service.
constexpr WORD kRemoteProcessPort = 1542;
// Where the remote process service is asked (tests point it at a stand-in).
void SetRemoteProcessPortForTesting(WORD port);

// Longest remote-start request and reply.
constexpr int kMaxRPMRequest = 512;
constexpr int kMaxRPMReply = 99;

// Folds the session password into an MPE logon: "SESSION,rest" becomes "SESSION/pw,rest" and the
// session part leaves the password string. Returns 0, or 139 when a session password is stored
// but the logon does not start with a session name (1 to 8 letters or digits) and a comma.
long SecurityPassword(CString& logon, CString& passwords);

// The server option string: flag 0 the remote-start form (server program, "-dxP" with the local
// address and listening port, options, quotes), flag 1 the direct-login form (options only).
// An MPE server name that is not a plain MPE file name (letters, digits, dots) gives false.
BOOL BuildInfoString(const CConnectionTemplate& connectionTemplate, int flag, DWORD localAddress, WORD listenPort,
                     CString& info);

// The option block of a remote-start request.
void initopt(std::vector<unsigned char>& block, int count);
// Fills entry index; 300 when the index is not below the count, else 0.
long addopt(std::vector<unsigned char>& block, int index, int code, int length, const void* data);

// The passwords field of a remote-start request: user[,account[,group]].
CString RPMPasswordField(const char* user, const char* account, const char* group);
// Builds the whole remote-start request; 0, or 2 (no program name), 6 (logon of 2 characters or
// fewer), 17 (longer than 512 bytes).
long RPMRequest(const std::vector<unsigned char>& options, const char* program, const char* logon,
                const char* passwords, std::vector<unsigned char>& request);
// The result of a remote-start reply: its code at offset 12, or -4 when it is unreadable.
long RPMReplyResult(const unsigned char* reply, int length);

class CLoginDialog : public CDialog {
public:
    explicit CLoginDialog(CWnd* parent = nullptr);
    ~CLoginDialog() override;

    // The template to log in with (not owned).
    void Initialize(CConnectionTemplate* connectionTemplate, BOOL interactive, BOOL endOnFailure);
    // 0 at once when already aborted; else IDOK, IDCANCEL, or 0 when a failure ended it.
    int DoModal() override;
    // The new connection after IDOK (already in the application's live list); the caller takes
    // it over. Null otherwise.
    CKServerConnection* GetConnection();
    CString GetErrorString() const { return fErrorString; }
    BOOL IsAborted() const { return fAborted; }
    // The port of the listening socket of a remote start (0 when none).
    WORD GetListeningPort() const { return fListenPort; }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnDestroy() override;

private:
    SOCKET ObtainSocket(WORD port);
    void StartRemote();
    void OnServerNotification(WORD event, WORD error);
    void OnRemoteNotification(WORD event, WORD error);
    void OnListenNotification(WORD event, WORD error);
    void SendLogon();
    void ReadLoginReply();
    void SendRemoteRequest();
    void ReadRemoteReply();
    void AcceptServer();
    void StopNotifications();
    void CloseSockets();
    void ProgressMessage(UINT id, const char* text);
    void AbortMessage(UINT id, const char* text);
    void FitText();
    CString SocketErrorText(int error) const;

    CString fErrorString;
    CConnectionTemplate* fTemplate = nullptr;
    BOOL fInteractive = TRUE;
    BOOL fAborted = FALSE;
    BOOL fEndOnFailure = FALSE;
    SOCKET fMainSocket = INVALID_SOCKET;     // server socket (types 0, 3) or listening socket (type 1)
    SOCKET fRemoteSocket = INVALID_SOCKET;   // remote process service (type 1)
    DWORD fHostAddress = 0;                  // address of the last socket set up (network order)
    WORD fListenPort = 0;
    unsigned char fReplyBuffer[kMaxRPMReply] = {};
    int fReplyExpected = 100;                // 100: not yet known
    int fReplyReceived = 0;
    BOOL fLogonSent = FALSE;
    BOOL fRequestSent = FALSE;
    BOOL fListening = FALSE;                 // the listening socket still waits for the call-back
    CKServerConnection* fConnection = nullptr;
    BOOL fHandedOver = FALSE;
    int fTextLinesHeight = 0;                // the text line's height in the template (pixels)
};

class CPasswordPromptDialog : public CDialog {
public:
    CPasswordPromptDialog(CConnectionTemplate* connectionTemplate, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    CConnectionTemplate* fTemplate;
    std::vector<int> fRows;   // the rows in use: 0 session, 1 user, 2 account, 3 group
};
