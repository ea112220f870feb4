// Login, remote server start and the password prompt.
#include "host/logindia.h"

#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/conntmpl.h"
#include "host/hostservices.h"
#include "host/ksvrconn.h"
#include "host/tracker.h"
#include "platform/core/byteorder.h"
#include "protocol/framing.h"
#include "protocol/scrambler.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"
#include "resources/dialogs.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <netinet/tcp.h>

namespace {

// A variable rather than the constant itself, so that SetRemoteProcessPortForTesting can point
// StartRemote at another port.
WORD gRemoteProcessPort = kRemoteProcessPort;

// Both sockets of the dialog post this one message; OnMessage tells them apart by the socket in
// wParam.
constexpr UINT kNotificationMessage = WM_USER;
constexpr int kLoginTrackingWord = 2;

// A text that holds a password: wiped when it goes.
struct TSecret {
    CString s;
    TSecret() = default;
    explicit TSecret(const CString& text) : s(text) {}
    // Runs on each way out of a scope, so the early returns after AbortMessage need no wiping of
    // their own.
    ~TSecret() { WipeString(s); }
    // Copying is forbidden so that a secret can't be duplicated by accident, for instance by
    // passing a TSecret by value.
    TSecret(const TSecret&) = delete;
    TSecret& operator=(const TSecret&) = delete;
};

// Overwrites the bytes before emptying the vector, because clear() alone would leave them in the
// heap block. The volatile pointer keeps the compiler from dropping stores to memory that is not
// read again.
void WipeBytes(std::vector<unsigned char>& bytes)
{
    volatile unsigned char* p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

// Accepts letters, digits and dots only, so "SERVER.PUB.SYS" passes while an empty name, or one
// with a blank, quote or slash, fails. BuildInfoString relies on this before it puts the name into
// a command line.
BOOL IsMPEFileName(const CString& name)
{
    if (name.IsEmpty())
        return FALSE;
    for (int i = 0; i < name.GetLength(); ++i) {
        // The cast matters where char is signed: isalnum has undefined behaviour for negative
        // values other than EOF.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '.')
            return FALSE;
    }
    return TRUE;
}

// Stores the low 16 bits with the high byte first, whatever the byte order of this machine. The
// caller must have sized the vector to at least at + 2 bytes.
void PutBE16(std::vector<unsigned char>& bytes, size_t at, unsigned value)
{
    bytes[at] = static_cast<unsigned char>(value >> 8);
    bytes[at + 1] = static_cast<unsigned char>(value);
}

unsigned GetBE16(const unsigned char* bytes) { return static_cast<unsigned>(bytes[0] << 8 | bytes[1]); }

} // namespace

// Port 0 restores the default. The value is read when StartRemote connects, so a change affects
// only dialogs opened later.
void SetRemoteProcessPortForTesting(WORD port) { gRemoteProcessPort = port ? port : kRemoteProcessPort; }

// --- Helpers of the login -----------------------------------------------------------------------

long SecurityPassword(CString& logon, CString& passwords)
{
    TSecret user, group, account, session;
    SplitPasswords(passwords, user.s, group.s, account.s, session.s);
    if (session.s.IsEmpty())
        return 0;
    // A session password needs a session name to attach to: one to eight letters or digits before
    // the first comma. A logon without a comma gives -1 here and is refused too.
    int comma = logon.Find(',');
    if (comma < 1 || comma > 8)
        return 139;
    for (int i = 0; i < comma; ++i)
        if (!std::isalnum(static_cast<unsigned char>(logon[i])))
            return 139;
    CString folded = logon.Left(comma) + "/" + session.s + "," + logon.Mid(comma + 1);
    WipeString(logon);
    logon = folded;
    WipeString(folded);
    // The session password is the last entry, so cutting at the last semicolon leaves the others
    // where SplitPasswords expects them.
    int last = passwords.ReverseFind(';');
    CString rest = passwords.Left(last);
    WipeString(passwords);
    passwords = rest;
    WipeString(rest);
    return 0;
}

// Builds the server's option text. With flag 0 it is a whole command, server name first and the
// options in quotes, which tells the server where to call back. With any other flag it is the bare
// options, and address and port are ignored. It returns FALSE only for flag 0 with an unacceptable
// server name, leaving info empty.
BOOL BuildInfoString(const CConnectionTemplate& connectionTemplate, int flag, DWORD localAddress, WORD listenPort,
                     CString& info)
{
    CHostServices& app = GetHostServices();
    const THostTraceOptions trace = app.GetTraceOptions();
    info.Empty();
    if (flag == 0) {
        CString server = app.GetMPEServerName();
        if (!IsMPEFileName(server))
            return FALSE;   // a blank or quote would change the host command
        CString address;
        address.Format("-dxP%.8lx%.4lx    ", static_cast<unsigned long>(localAddress),
                       static_cast<unsigned long>(listenPort));
        info = server + " \"" + address;
    }
    if (trace.fServer || trace.fServerLogConsole) {
        // Gives " -t" for a plain server trace and " -t1" when the trace goes to the log console;
        // the console option alone is enough to turn tracing on.
        info += " -t";
        if (trace.fServerLogConsole)
            info += "1";
    }
    // Two independent settings are packed as bits: pub alone gives " -p1", group alone " -p2",
    // both " -p3", and neither adds nothing.
    int manager = (app.GetMPEYarlomgrPub() ? 1 : 0) + (app.GetMPEYarlomgrGroup() ? 2 : 0);
    if (manager) {
        CString p;
        p.Format(" -p%d", manager);
        info += p;
    }
    CString stored = connectionTemplate.StoredPasswords();
    if (!stored.IsEmpty())
        info += " -e" + stored;
    CString prompted = connectionTemplate.PromptedPasswords();
    if (!prompted.IsEmpty())
        info += " -i" + prompted;
    // Closes the quote opened with the server name, so every option has to be appended before this
    // point.
    if (flag == 0)
        info += "\"";
    if (ConnectionTrace().fVerbose)
        DebugMessage("info=%s.\n", info.GetString());
    return TRUE;
}

// Lays out an empty option block: two bytes of total size, two bytes of option count, then an
// 8-byte entry per option. The data follows the entries, so a count of 2 gives 20 bytes. The count
// is fixed here, and addopt fills the entries.
void initopt(std::vector<unsigned char>& block, int count)
{
    block.assign(static_cast<size_t>(4 + 8 * count), 0);
    PutBE16(block, 0, static_cast<unsigned>(block.size()));
    PutBE16(block, 2, static_cast<unsigned>(count));
}

// Fills entry number index with code, data offset and data length, and appends the data to the end
// of the block. In a fresh block for two options, 40 bytes for option 0 land at offset 20 and the
// block grows to 60; option 1 then starts at 60. Returns 300 without changing the block if it has
// no header, the index lies outside the count, or the length is negative.
long addopt(std::vector<unsigned char>& block, int index, int code, int length, const void* data)
{
    if (block.size() < 4)
        return 300;
    int count = static_cast<int>(GetBE16(block.data() + 2));
    if (index < 0 || index >= count || length < 0)
        return 300;
    size_t entry = 4 + 8 * static_cast<size_t>(index);
    // The offset has to be taken before the insert below, while the end of the block is still the
    // place where this data will start.
    size_t offset = block.size();
    PutBE16(block, entry, static_cast<unsigned>(code));
    PutBE16(block, entry + 2, static_cast<unsigned>(offset));
    PutBE16(block, entry + 4, static_cast<unsigned>(length));
    PutBE16(block, entry + 6, 0);
    const auto* bytes = static_cast<const unsigned char*>(data);
    block.insert(block.end(), bytes, bytes + length);
    // The size at the front must follow each append, as the data has just made the block longer.
    PutBE16(block, 0, static_cast<unsigned>(block.size()));
    return 0;
}

// Joins the passwords as user,account,group and leaves off empty ones at the end. User "U" alone
// gives "U", and with account "A" it gives "U,A". A group password without an account password
// gives "U,,G", because the empty place keeps the group in third position.
CString RPMPasswordField(const char* user, const char* account, const char* group)
{
    CString field(user ? user : "");
    bool hasAccount = account && *account, hasGroup = group && *group;
    if (hasAccount || hasGroup)
        field += CString(",") + (account ? account : "");
    if (hasGroup)
        field += CString(",") + group;
    return field;
}

// Builds the start request: a 28-byte header, then options, program, logon and passwords back to
// back without terminators. The header holds the offset of each part, so the receiver finds an end
// from the next offset or the total. Returns 0, or a nonzero code for RPMErrorText when the
// program is empty, the logon has two characters or fewer, or the total exceeds kMaxRPMRequest. In
// those cases request is left untouched.
long RPMRequest(const std::vector<unsigned char>& options, const char* program, const char* logon,
                const char* passwords, std::vector<unsigned char>& request)
{
    size_t programLength = program ? std::strlen(program) : 0;
    size_t logonLength = logon ? std::strlen(logon) : 0;
    size_t passwordLength = passwords ? std::strlen(passwords) : 0;
    if (programLength == 0)
        return 2;
    if (logonLength <= 2)
        return 6;
    size_t total = 28 + options.size() + programLength + logonLength + passwordLength;
    if (total > static_cast<size_t>(kMaxRPMRequest))
        return 17;
    request.assign(28, 0);
    // With 62 bytes of options, "ci.pub.sys" starts at 90, an 11-character logon at 100 and the
    // passwords at 111.
    size_t programAt = 28 + options.size(), logonAt = programAt + programLength, passwordAt = logonAt + logonLength;
    PutBE16(request, 0, static_cast<unsigned>(total));
    PutBE16(request, 2, 0x0C01);
    PutBE16(request, 4, 0xAB1C);
    PutBE16(request, 6, 0x5BC5);
    PutBE16(request, 12, 0x195F);
    PutBE16(request, 14, 0x0100);
    PutBE16(request, 16, 28);
    PutBE16(request, 18, static_cast<unsigned>(programAt));
    PutBE16(request, 20, static_cast<unsigned>(logonAt));
    PutBE16(request, 22, static_cast<unsigned>(passwordAt));
    // The total is also the offset just past the passwords, which gives the last part its end.
    PutBE16(request, 24, static_cast<unsigned>(total));
    PutBE16(request, 26, static_cast<unsigned>(total));
    request.insert(request.end(), options.begin(), options.end());
    request.insert(request.end(), program, program + programLength);
    request.insert(request.end(), logon, logon + logonLength);
    request.insert(request.end(), passwords, passwords + passwordLength);
    return 0;
}

// Returns the service's own result, where 0 is success, or -4 when the reply is too short or is
// not of the reply type. The cast to short restores the sign of the 16-bit field: 0xFFFE becomes
// -2, not 65534.
long RPMReplyResult(const unsigned char* reply, int length)
{
    if (length < 22 || GetBE16(reply + 2) != 0x0C02)
        return -4;
    return static_cast<short>(GetBE16(reply + 12));
}

// --- CLoginDialog -------------------------------------------------------------------------------

CLoginDialog::CLoginDialog(CWnd* parent) : CDialog(FindDialogResource(IDD_LOGIN), parent) {}

CLoginDialog::~CLoginDialog()
{
    CloseSockets();
}

// Has to be called before DoModal: OnInitDialog aborts when there is no template. The dialog keeps
// the pointer and uses it until it ends.
void CLoginDialog::Initialize(CConnectionTemplate* connectionTemplate, BOOL interactive, BOOL endOnFailure)
{
    fTemplate = connectionTemplate;
    fInteractive = interactive;
    fEndOnFailure = endOnFailure;
}

int CLoginDialog::DoModal()
{
    // A dialog already aborted is not shown again; 0 is also the result AbortMessage ends with.
    if (fAborted)
        return 0;
    return CDialog::DoModal();
}

// Gives the live connection only after the dialog ended with IDOK, and nullptr after a failure or
// cancel. CloseSockets leaves an active connection alone in the IDOK case, so it outlives the
// dialog.
CKServerConnection* CLoginDialog::GetConnection()
{
    if (GetResult() != IDOK || !fConnection)
        return nullptr;
    fHandedOver = TRUE;
    return fConnection;
}

CString CLoginDialog::SocketErrorText(int error) const { return CString(SocketErrorString(error)); }

// Picks the text from what it is given: a message number with text filled in, a message number
// alone, or the plain text when id is 0.
void CLoginDialog::ProgressMessage(UINT id, const char* text)
{
    CString message;
    if (id && text)
        WKFormatMessage(message, id, text);
    else if (id)
        message.LoadString(id);
    else if (text)
        message = text;
    else
        message = "Unknown message!";
    // Kept as the last message shown. After an abort this is the reason for the failure, since
    // OnMessage then ignores further socket events.
    fErrorString = message;
    SetDlgItemText(IDC_LOGIN_TEXT, message);
    FitText();
}

// The text line is as tall as its text wrapped to its width (and no shorter than the template
// has it); the buttons below it move and the dialog grows or shrinks with it, so that every
// message shows whole, whatever its length.
void CLoginDialog::FitText()
{
    CWnd* item = HasDlgItem(IDC_LOGIN_TEXT) ? GetDlgItem(IDC_LOGIN_TEXT) : nullptr;
    auto* label = item ? qobject_cast<QLabel*>(item->GetWidget()) : nullptr;
    if (!label)
        return;
    // The template's height is recorded on the first call, before any resize, and serves as the
    // lower limit from then on.
    if (fTextLinesHeight == 0)
        fTextLinesHeight = label->height();
    int wanted = label->heightForWidth(label->width());
    const SIZE size = GetDialogSize();
    QWidget* window = GetWidget() ? GetWidget()->window() : nullptr;
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // The limit is for the whole dialog, so its present height is taken off: on a screen 1000
    // high, a 200-high dialog with a 40-high label may grow the label to 640, which makes the
    // dialog 800.
    if (screen)   // at most four fifths of the screen
        wanted = std::min(wanted, label->height() + screen->availableGeometry().height() * 4 / 5 - size.cy);
    wanted = std::max(fTextLinesHeight, wanted);
    // Negative when a short message follows a long one; the same sums then move the buttons up and
    // shrink the dialog.
    const int grow = wanted - label->height();
    if (grow == 0)
        return;
    label->resize(label->width(), wanted);
    for (int id : {IDCANCEL, IDHELP}) {
        const RECT button = GetDlgItemRect(id);
        MoveDlgItem(id, button.left, button.top + grow);
    }
    SetDialogSize(size.cx, size.cy + grow);
}

// The common end of every failed step. It shows the text, marks the login as over and silences the
// sockets, but leaves them open for CloseSockets. Unless fEndOnFailure is set the dialog stays up
// so that the user can read the message. Callers must return right after it.
void CLoginDialog::AbortMessage(UINT id, const char* text)
{
    ProgressMessage(id, text);
    fAborted = TRUE;
    StopNotifications();
    GetHostServices().AbortScript();
    if (fEndOnFailure)
        EndDialog(0);
}

BOOL CLoginDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!fTemplate) {
        ICC_Check(kICCShowAndContinue, "Assertion failure in file %s on line %ld.", "logindia",
                  static_cast<long>(__LINE__));
        fAborted = TRUE;
        EndDialog(0);
        return TRUE;
    }
    CString caption;
    // An unnamed template is shown by its host name.
    WKFormatMessage(caption, 55, fTemplate->fName.IsEmpty() ? fTemplate->fHostName : fTemplate->fName);
    SetWindowText(caption);
    if (ConnectionTrace().fVerbose)
        DebugMessage(fTemplate->IsHPUXType() ? "UNIX logon for connection '%s' to host '%s'.\n"
                                             : "MPE logon for connection '%s' to host '%s'.\n",
                     fTemplate->fName.GetString(), fTemplate->fHostName.GetString());
    switch (fTemplate->fType) {
    // The two ways to log in part here. A remote start asks a service on the host to launch a
    // server that calls back; a direct login connects to a server that is already listening. Both
    // only begin here and go on in OnMessage as socket events come in.
    case kTemplateTypeMPERemote:
        StartRemote();
        break;
    case kTemplateTypeHPUX:
    case kTemplateTypeMPEDirect:
        fMainSocket = ObtainSocket(GetHostServices().GetServerPort());
        break;
    default:
        // No login exists for other kinds of template.
        AfxMessageBox("This is an ftp connection", MB_OK);
        AbortMessage(0, "This is an ftp connection");
        break;
    }
    return TRUE;
}

namespace {

// Requests are small and each waits for its reply: they go out at once instead of waiting for
// the acknowledgement of the one before.
void SetNoDelay(SOCKET s)
{
    int on = 1;
    winsock::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

} // namespace

// With a port it starts a connection to the template's host; with port 0 it binds a socket for
// incoming calls to a port the system picks. Neither is finished on return: the outcome arrives as
// a notification, and the second kind still needs listen. On failure it has already called
// AbortMessage and closed the socket, so callers just return on INVALID_SOCKET.
SOCKET CLoginDialog::ObtainSocket(WORD port)
{
    SOCKET s = INVALID_SOCKET;
    if (port != 0) {
        const CString& host = fTemplate->fHostName;
        in_addr_t address = winsock::inet_addr(host);
        // INADDR_NONE means the host is not a dotted address, so its name is looked up, and the
        // first address found is used.
        if (address == INADDR_NONE) {
            ProgressMessage(53, host);
            hostent* entry = winsock::gethostbyname(host);
            if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) {
                AbortMessage(54, host);
                return INVALID_SOCKET;
            }
            std::memcpy(&address, entry->h_addr_list[0], sizeof address);
        }
        // Kept in network byte order for AcceptServer, which compares it with the address of
        // whoever calls back.
        fHostAddress = address;
        s = winsock::socket(AF_INET, SOCK_STREAM, 0);
        if (s == INVALID_SOCKET) {
            AbortMessage(57, SocketErrorText(WSAGetLastError()));
            return INVALID_SOCKET;
        }
        SetNoDelay(s);
        ProgressMessage(56, host);
        // Must come before connect: it makes the socket non-blocking, so the dialog stays
        // responsive, and ensures that the connect event is reported.
        if (WSAAsyncSelect(s, m_hWnd, kNotificationMessage, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) ==
            SOCKET_ERROR) {
            // The error is read before closesocket, which may itself change the last error.
            int error = WSAGetLastError();
            closesocket(s);
            AbortMessage(60, SocketErrorText(error));
            return INVALID_SOCKET;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = address;
        if (winsock::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
            int error = WSAGetLastError();
            // The call was interrupted, as by a cancel. The login counts as aborted without a
            // message, and the socket is still returned so that CloseSockets closes it.
            // WSAEWOULDBLOCK is the normal result of a non-blocking connect and falls through as
            // success.
            if (error == WSAEINTR) {
                fAborted = TRUE;
            } else if (error != WSAEWOULDBLOCK) {
                closesocket(s);
                AbortMessage(59, SocketErrorText(error));
                return INVALID_SOCKET;
            }
        }
        return s;
    }
    s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        AbortMessage(57, SocketErrorText(WSAGetLastError()));
        return INVALID_SOCKET;
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = 0;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (winsock::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) == SOCKET_ERROR) {
        int error = WSAGetLastError();
        closesocket(s);
        AbortMessage(58, SocketErrorText(error));
        return INVALID_SOCKET;
    }
    if (WSAAsyncSelect(s, m_hWnd, kNotificationMessage, FD_ACCEPT) == SOCKET_ERROR) {
        int error = WSAGetLastError();
        closesocket(s);
        AbortMessage(60, SocketErrorText(error));
        return INVALID_SOCKET;
    }
    return s;
}

// The listening socket is bound first because its port has to go into the request. The request
// itself is sent from a later FD_WRITE, by which time listen below has been called and the server
// can reach us.
void CLoginDialog::StartRemote()
{
    fMainSocket = ObtainSocket(0);
    if (fMainSocket == INVALID_SOCKET)
        return;
    sockaddr_in local{};
    int length = sizeof local;
    if (winsock::getsockname(fMainSocket, reinterpret_cast<sockaddr*>(&local), &length) == SOCKET_ERROR) {
        AbortMessage(110, SocketErrorText(WSAGetLastError()));
        return;
    }
    // Only the port is of use here, as the socket is bound to INADDR_ANY; SendRemoteRequest takes
    // the address from the other socket.
    fListenPort = ntohs(local.sin_port);
    fRemoteSocket = ObtainSocket(gRemoteProcessPort);
    if (fRemoteSocket == INVALID_SOCKET)
        return;
    if (winsock::listen(fMainSocket, 2) == SOCKET_ERROR) {
        AbortMessage(110, SocketErrorText(WSAGetLastError()));
        return;
    }
    fListening = TRUE;
}

// Routes each socket event by template type and socket. Events for a socket the dialog no longer
// holds match nothing and are dropped.
BOOL CLoginDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message != kNotificationMessage)
        return CDialog::OnMessage(message, wParam, lParam, result);
    *result = 0;
    // Events posted before an abort or the end of the dialog can still arrive afterwards; they are
    // swallowed here.
    if (fAborted || IsEnded() || !fTemplate)
        return TRUE;
    SOCKET s = static_cast<SOCKET>(wParam);
    WORD event = WSAGETSELECTEVENT(lParam), error = WSAGETSELECTERROR(lParam);
    switch (fTemplate->fType) {
    case kTemplateTypeHPUX:
    case kTemplateTypeMPEDirect:
        if (s == fMainSocket)
            OnServerNotification(event, error);
        break;
    case kTemplateTypeMPERemote:
        if (s == fRemoteSocket)
            OnRemoteNotification(event, error);
        else if (s == fMainSocket)
            OnListenNotification(event, error);
        break;
    default:
        AfxMessageBox("This is an ftp connection", MB_OK);
        break;
    }
    return TRUE;
}

// Drives a direct login. The first FD_WRITE after connecting sends the logon, later ones push out
// data still waiting, and FD_READ or FD_CLOSE leads to the reply. A successful FD_CONNECT needs no
// action, since FD_WRITE follows it.
void CLoginDialog::OnServerNotification(WORD event, WORD error)
{
    if (fConnection && (error || event == FD_READ || event == FD_CLOSE)) {
        // The logon is out: what the server sent before a failure or its close is read first,
        // so that its answer shows rather than the end of the connection.
        ReadLoginReply();
        // The reply may already have ended the dialog or shown the server's reason; the socket
        // error is shown only if it did neither.
        if (!fAborted && !IsEnded() && error)
            AbortMessage(61, SocketErrorText(error));
        return;
    }
    if (error) {
        AbortMessage(61, SocketErrorText(error));
        return;
    }
    if (event == FD_WRITE) {
        if (!fLogonSent) {
            SendLogon();
        } else if (fConnection) {
            fConnection->WriteSocketData(FALSE);
            if (fConnection->IsErrorTerminated()) {
                if (fConnection->GetSocket() == INVALID_SOCKET)
                    fMainSocket = INVALID_SOCKET;   // the connection closed it on its failure
                AbortMessage(61, fConnection->GetTerminationReason());
            }
        }
    } else if (event == FD_CLOSE) {
        // Closed before the logon could go out.
        CString reason;
        reason.LoadString(static_cast<UINT>(kConnErrorHostClosed));
        AbortMessage(61, reason);
    }
}

// Builds the logon packet, hands the socket to a new CKServerConnection and sends the packet
// through it. ReadLoginReply takes over when the server answers.
void CLoginDialog::SendLogon()
{
    fLogonSent = TRUE;   // one logon per dialog, whatever further FD_WRITEs come
    ProgressMessage(108, nullptr);
    TTaggedYarloPacket packet(txLogon, 1, kLoginTrackingWord, 512);
    if (fTemplate->fType == kTemplateTypeMPEDirect) {
        // Works on copies, because SecurityPassword and Encode change their strings in place and
        // the template must keep its own.
        TSecret logon(fTemplate->fLogon), passwords(fTemplate->fPasswords);
        if (long code = SecurityPassword(logon.s, passwords.s)) {
            AbortMessage(static_cast<UINT>(code), nullptr);
            return;
        }
        CString info;
        // The result can be ignored: with flag 1 there is no server name to refuse.
        BuildInfoString(*fTemplate, 1, 0, 0, info);
        TSecret user, group, account, session;
        SplitPasswords(passwords.s, user.s, group.s, account.s, session.s);
        // The order sent is user, account, group, whereas SplitPasswords delivers group before
        // account.
        TSecret joined(user.s + "," + account.s + "," + group.s);
        CCrypt(1).Encode(&logon.s);
        CCrypt(1).Encode(&joined.s);
        packet.AddTaggedValue(tagMPELogon, logon.s);
        packet.AddTaggedValue(tagMPEPasswords, joined.s);
        packet.AddTaggedValue(tagServerOptions, info);
        packet.AddTaggedValue(tagMPEServerName, GetHostServices().GetMPEServerName());
    } else {
        TSecret password(fTemplate->fPasswords);
        CCrypt(1).Encode(&password.s);
        packet.AddTaggedValue(tagUserName, fTemplate->fLogon);
        packet.AddTaggedValue(tagPassword, password.s);
        CString directory = fTemplate->GetInitialDirectory();
        if (fTemplate->IsFlagSet("UD"))
            packet.AddTaggedValue(tagInitialDirectory, directory);
        const THostTraceOptions trace = GetHostServices().GetTraceOptions();
        if (trace.fServer || trace.fServerLogConsole)
            packet.AddTaggedValue(tagServerTrace, trace.fServerLogConsole ? 1 : 0);
    }
    CString stored = fTemplate->StoredPasswords(), prompted = fTemplate->PromptedPasswords();
    if (!stored.IsEmpty())
        packet.AddTaggedValue(tagStoredPasswords, stored);
    if (!prompted.IsEmpty())
        packet.AddTaggedValue(tagPromptedPasswords, prompted);

    DWORD* body = packet.GetPacket();
    if (!body) {
        AbortMessage(61, SocketErrorText(WSAENOBUFS));
        return;
    }
    fConnection = new CKServerConnection(fMainSocket);   // the connection owns the socket from now on
    // Sent as framed bytes rather than through SendRequest, whose write tracing would dump the
    // body: the logon carries the (scrambled) passwords and never goes to the trace file.
    if (ConnectionTrace().fWrite)
        DebugMessage("Transmitting txLogon to %s (not shown: it carries passwords).\n", fTemplate->fName.GetString());
    TSecret framed(FrameMessage(body, packet.GetByteLength()));
    // The packet held scrambled passwords: wipe it.
    std::memset(body, 0, static_cast<size_t>(packet.GetByteLength()));
    BOOL sent = fConnection->SendData(framed.s.GetString(), framed.s.GetLength());
    // The connection is not deleted here; CloseSockets does that when the dialog goes.
    if (!sent) {
        AbortMessage(61, SocketErrorText(WSAGetLastError()));
        return;
    }
    ProgressMessage(109, nullptr);
}

// Takes the server's answer to the logon. If no whole message is in yet and nothing has failed, it
// returns and waits for the next FD_READ. A refusal aborts the login; otherwise the connection
// goes live and the dialog ends with IDOK.
void CLoginDialog::ReadLoginReply()
{
    if (!fConnection)
        return;
    // Reads all that has arrived: the reply, or the end of the connection after what the server
    // sent before it.
    DWORD* message = nullptr;
    for (;;) {
        if ((message = fConnection->ObtainMessage()) != nullptr || fConnection->IsErrorTerminated() ||
            fConnection->GetSocket() == INVALID_SOCKET)
            break;
        if (fConnection->ReadSocketData() == 1) {   // the reply is in, or nothing more for now
            message = fConnection->ObtainMessage();
            break;
        }
    }
    if (!message) {
        if (fConnection->GetSocket() == INVALID_SOCKET)
            fMainSocket = INVALID_SOCKET;   // the connection closed it on its failure
        // A refusal text from the server says more than the fact that the connection ended, so it
        // comes first.
        if (!fConnection->GetRefusalText().IsEmpty())
            AbortMessage(0, fConnection->GetRefusalText().Left(255));
        else if (fConnection->IsErrorTerminated())
            AbortMessage(61, fConnection->GetTerminationReason());
        return;
    }
    long length = fConnection->GetPacketLength();
    TTaggedYarloPacket reply(message, static_cast<int32_t>(length));
    CString errorText;
    int32_t errorCode = 0;
    BOOL hasText = reply.RetrieveValue(tagErrorText, &errorText);
    reply.RetrieveValue(tagErrorCode, &errorCode);
    CString directory;
    BOOL hasDirectory = reply.RetrieveValue(tagCurrentDirectory, &directory);
    // The packet was built on this buffer, so it is freed only after the last value has been
    // retrieved.
    FreeMessageBuffer(message);
    // Either an error text or a nonzero code means the logon was refused. The server's text is
    // preferred, and a bare code is turned into words by ServerErrorText.
    if (hasText || errorCode != 0) {
        CString text = hasText ? errorText.Left(255) : ServerErrorText(errorCode);
        AbortMessage(0, text);
        return;
    }
    if (!fConnection->Commence(fTemplate->fName, fTemplate)) {
        // Read before the delete, which closes the socket and may change the last error.
        int error = WSAGetLastError();
        delete fConnection;   // closes the socket
        fConnection = nullptr;
        // The delete has closed this socket; clearing the member keeps CloseSockets from closing
        // it a second time.
        fMainSocket = INVALID_SOCKET;
        AbortMessage(62, SocketErrorText(error));
        return;
    }
    fMainSocket = INVALID_SOCKET;   // the live connection has it now
    if (hasDirectory)
        fConnection->RecordCWD(directory);
    // Comes last, because CloseSockets spares the connection only when the result is IDOK and the
    // connection is active.
    EndDialog(IDOK);
}

// Drives the talk with the remote process service: one request on the first FD_WRITE, then the
// reply in pieces. A close counts as a failure only while part of the reply is outstanding.
void CLoginDialog::OnRemoteNotification(WORD event, WORD error)
{
    if (error == WSAECONNREFUSED) {
        // No remote start service answers on the host: its server may be the kind that takes
        // direct logins, which the template's firewall protocol uses.
        CString message;
        WKFormatMessage(message, 61, SocketErrorText(error));
        message += " The host does not start servers for remote logons. If its server takes direct logons, "
                   "tick \"Use firewall protocol\" in the connection template; otherwise ask the host's "
                   "administrator to start the remote process service.";
        AbortMessage(0, message);
        return;
    }
    if (error) {
        AbortMessage(61, SocketErrorText(error));
        return;
    }
    if (event == FD_WRITE && !fRequestSent)
        SendRemoteRequest();
    else if (event == FD_READ)
        ReadRemoteReply();
    else if (event == FD_CLOSE && fReplyReceived < fReplyExpected)
        AbortMessage(111, RPMErrorText(-4));   // the service went before its whole reply
}

// Sends the request that makes the host start a server. The options carry our address and
// listening port, and the logon and passwords go along in it, so no separate logon packet is
// needed after the server calls back.
void CLoginDialog::SendRemoteRequest()
{
    // Set before anything can fail, so a further FD_WRITE does not send a second request.
    fRequestSent = TRUE;
    if (ConnectionTrace().fVerbose)
        DebugMessage("Logon using '%s' for user '%s'.\n", fTemplate->fLogon.GetString(), fTemplate->fName.GetString());
    TSecret logon(fTemplate->fLogon), passwords(fTemplate->fPasswords);
    if (long code = SecurityPassword(logon.s, passwords.s)) {
        AbortMessage(static_cast<UINT>(code), nullptr);
        return;
    }
    sockaddr_in local{};
    int length = sizeof local;
    // The connected socket knows which local address reaches the host, and this is the address the
    // server is told to call.
    winsock::getsockname(fRemoteSocket, reinterpret_cast<sockaddr*>(&local), &length);
    DWORD localAddress = ntohl(local.sin_addr.s_addr);
    if (ConnectionTrace().fVerbose) {
        in_addr a = local.sin_addr;
        DebugMessage("Local IP address = %s.\n", winsock::inet_ntoa(a));
    }
    CString info;
    std::vector<unsigned char> block;
    if (!BuildInfoString(*fTemplate, 0, localAddress, fListenPort, info)) {
        AbortMessage(112, nullptr);
        return;
    }
    initopt(block, 2);
    // The length of info goes along as a second option, high byte first: 300 becomes 0x01, 0x2C.
    BYTE infoLength[2] = {static_cast<BYTE>(info.GetLength() >> 8), static_cast<BYTE>(info.GetLength())};
    if (addopt(block, 0, 22011, info.GetLength(), info.GetString()) ||
        addopt(block, 1, 22012, 2, infoLength)) {
        AbortMessage(112, nullptr);
        return;
    }
    ProgressMessage(122, nullptr);
    TSecret user, group, account, session;
    // The session password has moved into the logon by now, so only the user, group and account
    // entries matter here.
    SplitPasswords(passwords.s, user.s, group.s, account.s, session.s);
    TSecret field(RPMPasswordField(user.s, account.s, group.s));
    std::vector<unsigned char> request;
    long code = RPMRequest(block, "ci.pub.sys", logon.s, field.s, request);
    if (code) {
        WipeBytes(request);
        AbortMessage(111, RPMErrorText(code));
        return;
    }
    int sent = winsock::send(fRemoteSocket, reinterpret_cast<const char*>(request.data()),
                             static_cast<int>(request.size()), 0);
    // Worked out before WipeBytes, which empties the vector and would make its size 0. A send that
    // takes only part of the request counts as a failure.
    bool complete = sent == static_cast<int>(request.size());
    WipeBytes(request);
    if (!complete)
        AbortMessage(111, RPMErrorText(-3));
}

// Collects the reply over as many FD_READ events as it takes. The first two bytes give its total
// length, those two included, so they are read alone and the rest is asked for once the length is
// known.
void CLoginDialog::ReadRemoteReply()
{
    int wanted = (fReplyReceived < 2 ? 2 : fReplyExpected) - fReplyReceived;
    if (wanted <= 0)
        return;
    // Appends after what has already arrived and asks for no more than is missing, so nothing
    // beyond the reply is taken.
    int got = winsock::recv(fRemoteSocket, reinterpret_cast<char*>(fReplyBuffer) + fReplyReceived, wanted, 0);
    if (got == SOCKET_ERROR) {
        int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK)
            return;
        AbortMessage(120, SocketErrorText(error));
        return;
    }
    // Zero bytes mean that the service closed the connection before its reply was whole.
    if (got == 0) {
        AbortMessage(111, RPMErrorText(-4));
        return;
    }
    fReplyReceived += got;
    // 100 marks a length not yet known. The announced length is capped at kMaxRPMReply and raised
    // to at least 2; an announced 1 becomes 2, which ends the reading, and RPMReplyResult then
    // rejects the reply as too short.
    if (fReplyReceived >= 2 && fReplyExpected == 100) {
        int announced = static_cast<int>(GetBE16(fReplyBuffer));
        fReplyExpected = announced > kMaxRPMReply ? kMaxRPMReply : announced;
        if (fReplyExpected < 2)
            fReplyExpected = 2;
    }
    if (fReplyReceived < fReplyExpected)
        return;
    long result = RPMReplyResult(fReplyBuffer, fReplyReceived);
    if (result != 0) {
        AbortMessage(111, RPMErrorText(result));
        return;
    }
    LINGER linger;
    // Lingering for zero seconds makes the close below drop the connection at once instead of
    // winding it down; the reply is complete and nothing more is expected.
    linger.l_onoff = 1;
    linger.l_linger = 0;
    winsock::setsockopt(fRemoteSocket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&linger), sizeof linger);
    WSAAsyncSelect(fRemoteSocket, nullptr, 0, 0);
    closesocket(fRemoteSocket);
    fRemoteSocket = INVALID_SOCKET;
    // The dialog now waits for the server's call. AcceptServer does not depend on this reply, so a
    // call that comes in earlier is taken as well.
    ProgressMessage(119, nullptr);
}

void CLoginDialog::OnListenNotification(WORD event, WORD error)
{
    if (error) {
        AbortMessage(61, SocketErrorText(error));
        return;
    }
    if (event == FD_ACCEPT && fListening)
        AcceptServer();
}

// Takes the call of the newly started server, gives its socket to a connection and ends the dialog
// with IDOK.
void CLoginDialog::AcceptServer()
{
    sockaddr_in peer{};
    int length = sizeof peer;
    SOCKET s = winsock::accept(fMainSocket, reinterpret_cast<sockaddr*>(&peer), &length);
    if (s == INVALID_SOCKET) {
        int error = WSAGetLastError();
        // The caller may have gone again before the accept; the dialog then just keeps listening.
        if (error != WSAEWOULDBLOCK)
            AbortMessage(121, SocketErrorText(error));
        return;
    }
    if (peer.sin_addr.s_addr != fHostAddress) {
        // Only the host the request went to may call back; anyone else is turned away and the
        // dialog keeps waiting.
        WSAAsyncSelect(s, nullptr, 0, 0);
        closesocket(s);
        return;
    }
    SetNoDelay(s);
    // One server is enough: the listening socket is closed, and the flag makes
    // OnListenNotification ignore an FD_ACCEPT that is still queued.
    fListening = FALSE;
    WSAAsyncSelect(fMainSocket, nullptr, 0, 0);
    closesocket(fMainSocket);
    fMainSocket = INVALID_SOCKET;
    // Ends the inherited selection, so that events of this socket no longer come to the dialog
    // once the connection has it.
    WSAAsyncSelect(s, nullptr, 0, 0);
    fConnection = new CKServerConnection(s);
    if (!fConnection->Commence(fTemplate->fName, fTemplate)) {
        int error = WSAGetLastError();
        delete fConnection;   // closes the socket
        fConnection = nullptr;
        AbortMessage(62, SocketErrorText(error));
        return;
    }
    EndDialog(IDOK);
}

// Cancels event messages but leaves the sockets open. Messages already in the queue can still
// arrive, which is why OnMessage checks fAborted too.
void CLoginDialog::StopNotifications()
{
    if (fMainSocket != INVALID_SOCKET)
        WSAAsyncSelect(fMainSocket, nullptr, 0, 0);
    if (fRemoteSocket != INVALID_SOCKET)
        WSAAsyncSelect(fRemoteSocket, nullptr, 0, 0);
}

// Called from OnDestroy and again from the destructor. Each handle is reset once it is closed, so
// the second call finds nothing left to do. The connection is dealt with before fMainSocket
// because the two may share a socket.
void CLoginDialog::CloseSockets()
{
    StopNotifications();
    if (fRemoteSocket != INVALID_SOCKET) {
        closesocket(fRemoteSocket);
        fRemoteSocket = INVALID_SOCKET;
    }
    if (fConnection && !(GetResult() == IDOK && fConnection->IsActive())) {
        // A connection that never went live goes with the dialog; it closes its own socket.
        if (fConnection->IsActive())
            GetHostServices().DeleteConnection(fConnection);
        delete fConnection;
        fConnection = nullptr;
        fMainSocket = INVALID_SOCKET;
    }
    if (fMainSocket != INVALID_SOCKET) {
        // A failed close is reported only when the dialog is not set to end by itself on failure.
        if (closesocket(fMainSocket) == SOCKET_ERROR && !fEndOnFailure)
            AfxMessageBox(SocketErrorText(WSAGetLastError()), MB_OK);
        fMainSocket = INVALID_SOCKET;
    }
}

void CLoginDialog::OnCancel()
{
    // Makes a blocking socket call that is still in progress, such as a name lookup, return early.
    if (WSAIsBlocking())
        WSACancelBlockingCall();
    fAborted = TRUE;
    EndDialog(IDCANCEL);
}

BOOL CLoginDialog::OnControlNotify(UINT id, UINT code)
{
    if (id == static_cast<UINT>(IDHELP) && code == BN_CLICKED) {
        GetHostServices().GetContextHelp("connectionprogressmessages");
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

void CLoginDialog::OnDestroy()
{
    CloseSockets();
    CDialog::OnDestroy();
}

// --- CPasswordPromptDialog ----------------------------------------------------------------------

namespace {
// These three tables share one row index: 0 session, 1 user, 2 account, 3 group. OnOK lists its
// values in the same order, so a change to one table must be made in all of them.
const int kLabelIDs[4] = {1148, 1149, 1150, 1151};
const int kEditIDs[4] = {1152, 1153, 1154, 1147};
const char* const kPromptKeys[4] = {"PS", "PU", "PA", "PG"};
constexpr UINT kCommaInPassword = 12010;   // "User, account and group passwords may not contain a comma."
constexpr UINT kSemicolonInPassword = 12011;   // "Passwords may not contain a semicolon."
} // namespace

CPasswordPromptDialog::CPasswordPromptDialog(CConnectionTemplate* connectionTemplate, CWnd* parent)
    : CDialog(FindDialogResource(IDD_PASSWORD_PROMPT), parent), fTemplate(connectionTemplate)
{
}

BOOL CPasswordPromptDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    CString line;
    WKFormatMessage(line, 294, fTemplate->fHostName, fTemplate->fLogon);
    SetDlgItemText(1056, line);
    fRows.clear();
    for (int row = 0; row < 4; ++row) {
        // A row shows only if its prompt flag is set; for an HP-UX template only row 0 can show,
        // as there is a single password.
        bool used = fTemplate->IsFlagSet(kPromptKeys[row]) && (row == 0 || !fTemplate->IsHPUXType());
        if (used)
            fRows.push_back(row);
    }
    // Labels and edits move up into the rows in use; the rest go, and the dialog shrinks.
    RECT firstLabel = GetDlgItemRect(kLabelIDs[0]), secondLabel = GetDlgItemRect(kLabelIDs[1]);
    RECT firstEdit = GetDlgItemRect(kEditIDs[0]);
    int pitch = secondLabel.top - firstLabel.top;
    // A row never moves down, because its slot is at most its own number. With rows 0 and 3 in
    // use, row 3 goes to the second place and the dialog becomes two row heights shorter.
    for (size_t slot = 0; slot < fRows.size(); ++slot) {
        int row = fRows[slot];
        MoveDlgItem(kLabelIDs[row], firstLabel.left, firstLabel.top + static_cast<int>(slot) * pitch);
        MoveDlgItem(kEditIDs[row], firstEdit.left, firstEdit.top + static_cast<int>(slot) * pitch);
    }
    // Row 0 holds the only password of an HP-UX template and the session password of an MPE one,
    // so its label depends on the type.
    UINT sessionLabel = fTemplate->IsHPUXType() ? 295 : 290;
    CString label;
    label.LoadString(sessionLabel);
    SetDlgItemText(kLabelIDs[0], label);
    for (int row = 0; row < 4; ++row)
        if (std::find(fRows.begin(), fRows.end(), row) == fRows.end()) {
            DestroyDlgItem(kLabelIDs[row]);
            DestroyDlgItem(kEditIDs[row]);
        }
    int removed = (4 - static_cast<int>(fRows.size())) * pitch;
    for (int id : {IDOK, IDCANCEL, IDHELP}) {
        RECT r = GetDlgItemRect(id);
        MoveDlgItem(id, r.left, r.top - removed);
    }
    SIZE size = GetDialogSize();
    SetDialogSize(size.cx, size.cy - removed);
    if (!fRows.empty())
        GotoDlgCtrl(kEditIDs[fRows[0]]);
    return TRUE;
}

// Checks all the fields first and stores them afterwards, so a refused password leaves the
// template as it was.
void CPasswordPromptDialog::OnOK()
{
    // The logon joins the user, account and group passwords with commas, and an MPE template
    // keeps its four passwords joined with semicolons: either inside a password would shift the
    // others. The dialog stays open.
    if (!fTemplate->IsHPUXType())
        for (int row : fRows) {
            TSecret typed(GetDlgItemText(kEditIDs[row]));
            UINT refusal = 0;
            if (row != 0 && typed.s.Find(',') >= 0)
                refusal = kCommaInPassword;
            else if (typed.s.Find(';') >= 0)
                refusal = kSemicolonInPassword;
            if (refusal) {
                CString text;
                text.LoadString(refusal);
                AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
                return;
            }
        }
    TSecret session, user, group, account;
    // Starts from the passwords the template already has, so those not prompted for keep their
    // values when all four are set again.
    fTemplate->GetPasswords(session.s, user.s, group.s, account.s);
    // In row order, with account before group; GetPasswords and SetPasswords take group before
    // account.
    CString* values[4] = {&session.s, &user.s, &account.s, &group.s};
    for (int row : fRows) {
        CString typed = GetDlgItemText(kEditIDs[row]);
        // The old password is overwritten before the assignment, which might otherwise leave it
        // behind in released memory.
        WipeString(*values[row]);
        *values[row] = typed;
        WipeString(typed);
    }
    fTemplate->SetPasswords(session.s, user.s, group.s, account.s);
    EndDialog(IDOK);
}

BOOL CPasswordPromptDialog::OnControlNotify(UINT id, UINT code)
{
    if (id == static_cast<UINT>(IDHELP) && code == BN_CLICKED) {
        GetHostServices().GetContextHelp("openingasavedconnection");
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

// --- Password prompt of a template, login command -----------------------------------------------

BOOL CConnectionTemplate::FillPromptedPasswords()
{
    if (!NeedPasswordPrompt())
        return TRUE;
    CPasswordPromptDialog dialog(this, nullptr);
    return dialog.DoModal() == IDOK;
}
