// Logins against the stand-in host server: HP-UX and direct MPE logons, refused logons, the MPE
// remote start with its call-back, and the helpers that build what goes on the wire.
#include "host/logindia.h"

#include "app/tarnvaleapp.h"
#include "documents/commands.h"
#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "protocol/framing.h"
#include "protocol/scrambler.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"
#include "script/scriptmgr.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "host/hostdfixture.h"
#include "host/ksvrconn.h"
#include "resources/dialogs.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// yarlo-hostd on free ports over a served folder with one HP-UX user (ann/secret) and one MPE
// user ANN.DEV (user password upw, account password apw, group SRC.DEV password gpw).
class TLoginHost : public conntest::THostd {
public:
    explicit TLoginHost(const std::vector<std::string>& extra) : conntest::THostd("logindia")
    {
        using conntest::PasswordHash;
        MakeFolders({"/home", "/home/ann", "/DEV", "/DEV/PUB", "/DEV/SRC"});
        SetUsers("hpux ann " + PasswordHash("secret") + " /home/ann\n" +
                 "mpe-user ANN.DEV " + PasswordHash("upw") + "\n" +
                 "mpe-account DEV " + PasswordHash("apw") + "\n" +
                 "mpe-group SRC.DEV " + PasswordHash("gpw") + "\n");
        Launch(extra);
    }
};

// Whether requests leave the connection's socket at once (no waiting for the acknowledgement of
// the one before).
bool NoDelay(CKServerConnection* connection)
{
    int on = 0;
    int length = sizeof on;
    return winsock::getsockopt(connection->GetSocket(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on),
                               &length) == 0 &&
           on != 0;
}

CConnectionTemplate Template(const char* name, long type, const char* logon, const char* passwords)
{
    CConnectionTemplate t;
    t.fName = name;
    t.fHostName = "127.0.0.1";
    t.fType = type;
    t.fLogon = logon;
    t.fPasswords = passwords;
    return t;
}

// A stand-in server on a free port: it takes the connection and the whole logon, then sends
// its answer (possibly nothing) and closes, or with keepOpen set stays silent.
class TScriptedServer {
public:
    explicit TScriptedServer(std::string answer, bool keepOpen = false)
        : fAnswer(std::move(answer)), fKeepOpen(keepOpen)
    {
        fListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(0x7F000001);
        if (::bind(fListener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fListener, 2) == 0) {
            socklen_t length = sizeof at;
            ::getsockname(fListener, reinterpret_cast<sockaddr*>(&at), &length);
            fPort = ntohs(at.sin_port);
        }
    }
    ~TScriptedServer()
    {
        if (fClient >= 0)
            ::close(fClient);
        ::close(fListener);
    }
    WORD Port() const { return fPort; }
    bool LogonRead() const { return fLogonRead; }
    int Accepted() const { return fAccepted; }

    // One step, from the login dialog's loop.
    void Step()
    {
        pollfd listener{fListener, POLLIN, 0};
        if (::poll(&listener, 1, 0) == 1) {
            int client = ::accept(fListener, nullptr, nullptr);
            ++fAccepted;
            if (fClient < 0)
                fClient = client;
            else
                ::close(client);
        }
        if (fClient < 0 || fLogonRead)
            return;
        pollfd p{fClient, POLLIN, 0};
        char buffer[4096];
        while (::poll(&p, 1, 0) == 1) {
            ssize_t n = ::recv(fClient, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            fReceived.append(buffer, static_cast<size_t>(n));
        }
        if (fReceived.size() < 4)
            return;
        size_t length = static_cast<unsigned char>(fReceived[0]) << 24 | static_cast<unsigned char>(fReceived[1]) << 16 |
                        static_cast<unsigned char>(fReceived[2]) << 8 | static_cast<unsigned char>(fReceived[3]);
        if (fReceived.size() < 4 + length)
            return;
        fLogonRead = true;
        if (!fAnswer.empty())
            ::send(fClient, fAnswer.data(), fAnswer.size(), MSG_NOSIGNAL);
        if (!fKeepOpen) {
            ::close(fClient);
            fClient = -1;
        }
    }

private:
    std::string fAnswer;
    bool fKeepOpen;
    int fListener = -1;
    int fClient = -1;
    WORD fPort = 0;
    int fAccepted = 0;
    std::string fReceived;
    bool fLogonRead = false;
};

// A message as the server frames it.
std::string Framed(int32_t code, DWORD tracking, const std::function<void(TTaggedYarloPacket&)>& fill)
{
    TTaggedYarloPacket packet(code, 1, tracking, 64);
    fill(packet);
    DWORD* body = packet.GetPacket();
    return FrameMessage(body, packet.GetByteLength()).str();
}

// A script manager that counts what the login reports to it.
class TWaitingScript : public CScriptManager {
public:
    BOOL Running() override { return TRUE; }
    void ReportClientCompletion() override { ++fCompletions; }
    void AbortScript() override { ++fAborts; }
    int fCompletions = 0;
    int fAborts = 0;
};

class Login : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        CTarnvaleApp& app = GetTarnvaleApp();
        fSavedPort = app.fServerPort;
        fSavedServer = app.fMPEServer;
        app.fMPEServer = "YARLO.PUB.SYS";
    }
    void TearDown() override
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        app.fServerPort = fSavedPort;
        app.fMPEServer = fSavedServer;
        SetRemoteProcessPortForTesting(0);
        SetModalResponder(fPrevious);
        for (CKServerConnection* c : fConnections) {
            app.DeleteConnection(c);
            delete c;
        }
        WSACleanup();
    }
    void Use(const TLoginHost& server)
    {
        ASSERT_GT(server.port, 0);
        GetTarnvaleApp().fServerPort = static_cast<WORD>(server.port);
        if (server.rpsPort > 0)
            SetRemoteProcessPortForTesting(static_cast<WORD>(server.rpsPort));
    }
    // Runs the login dialog's own loop; whileWaiting is called every 20 ms while it runs, and
    // Cancel is pressed after 15 s so that a test never hangs.
    int Run(CLoginDialog& dialog, std::function<void(CLoginDialog&)> whileWaiting = {})
    {
        fPrevious = SetModalResponder([&](const TModalRequest& r) {
            if (r.kind != TModalRequest::Dialog) {
                fBoxes.push_back(r.text);
                return IDOK;
            }
            EXPECT_EQ(r.id, IDD_LOGIN);
            QTimer ticker;
            int ticks = 0;
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                if (++ticks > 750)
                    dialog.ClickDlgItem(IDCANCEL);
                else if (whileWaiting)
                    whileWaiting(dialog);
            });
            ticker.start(20);
            int result = r.run();
            ticker.stop();
            return result;
        });
        int result = dialog.DoModal();
        if (CKServerConnection* c = dialog.GetConnection())
            fConnections.push_back(c);
        return result;
    }

    std::vector<CKServerConnection*> fConnections;
    std::vector<CString> fBoxes;
    TModalResponder fPrevious;
    WORD fSavedPort = 0;
    CString fSavedServer;
};

TEST_F(Login, HPUXAndDirectMPELogonsMakeLiveConnections)
{
    struct Case {
        const char* server;
        CConnectionTemplate t;
        const char* directory;
    } cases[] = {
        {"--hpux", Template("unix", kTemplateTypeHPUX, "ann", "secret"), "/home/ann/"},
        {"--mpe", Template("mpe", kTemplateTypeMPEDirect, "ann.dev", "upw;;apw;"), "/DEV/PUB/"},
        {"--mpe", Template("mpegroup", kTemplateTypeMPEDirect, "sess1,ann.dev,src", "upw;gpw;apw;spw"), "/DEV/SRC/"},
    };
    for (Case& c : cases) {
        TLoginHost server({c.server});
        Use(server);
        CLoginDialog dialog;
        dialog.Initialize(&c.t, TRUE, TRUE);
        ASSERT_EQ(Run(dialog), IDOK) << c.t.fName << ": " << dialog.GetErrorString();
        ASSERT_FALSE(fConnections.empty());
        CKServerConnection* connection = fConnections.back();
        EXPECT_EQ(connection->GetConnectionName(), c.t.fName);
        EXPECT_EQ(GetTarnvaleApp().FindConnection(c.t.fName), connection);
        EXPECT_EQ(connection->GetCWD(), c.directory);
        EXPECT_EQ(dialog.GetErrorString(), "Awaiting welcome...");
        EXPECT_TRUE(NoDelay(connection)) << c.t.fName;
    }
    EXPECT_TRUE(fBoxes.empty());
}

TEST_F(Login, RefusedLogonsShowTheirMessage)
{
    struct Case {
        std::vector<std::string> server;
        CConnectionTemplate t;
        CString message;
    } cases[] = {
        {{"--hpux", "--refuse-logins=Account locked"}, Template("r1", kTemplateTypeHPUX, "ann", "secret"),
         "Account locked"},
        {{"--hpux"}, Template("r2", kTemplateTypeHPUX, "ann", "wrong"), "Invalid user name or password."},
        {{"--mpe"}, Template("r3", kTemplateTypeMPEDirect, "ann.dev", "bad;;apw;"), "Invalid logon or password."},
        // An error code without a text shows the code's own message.
        {{"--hpux", "--fail", "1:31"}, Template("r4", kTemplateTypeHPUX, "ann", "secret"), ServerErrorText(31)},
    };
    for (Case& c : cases) {
        TLoginHost server(c.server);
        Use(server);
        CLoginDialog dialog;
        dialog.Initialize(&c.t, TRUE, TRUE);
        EXPECT_EQ(Run(dialog), 0) << c.t.fName;
        EXPECT_TRUE(dialog.IsAborted());
        EXPECT_EQ(dialog.GetConnection(), nullptr);
        EXPECT_EQ(GetTarnvaleApp().FindConnection(c.t.fName), nullptr);
        EXPECT_EQ(dialog.GetErrorString(), c.message);
        EXPECT_NE(dialog.GetErrorString(), "Awaiting welcome...");
    }
}

TEST_F(Login, AServerThatEndsTheLoginWithoutAWelcomeEndsTheDialogWithItsText)
{
    struct Case {
        const char* name;
        std::string answer;
        CString message;
    } cases[] = {
        {"closes without answering", "", "Unable to complete login: the host closed the connection."},
        {"refuses the session through its information",
         Framed(txServerInfo, 0, [](TTaggedYarloPacket& p) {
             p.AddTaggedValue(tagErrorCode, 5);
             p.AddTaggedValue(tagErrorText, CString("Too many sessions on this host"));
         }),
         "Too many sessions on this host"},
        {"rejects the session", Framed(txRejected, 0, [](TTaggedYarloPacket& p) { p.AddTaggedValue(tagErrorCode, 31); }),
         ServerErrorText(31)},
        {"refuses the logon and closes at once",
         Framed(txLogon, 2, [](TTaggedYarloPacket& p) { p.AddTaggedValue(tagErrorText, CString("Account locked")); }),
         "Account locked"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedServer server(c.answer);
        GetTarnvaleApp().fServerPort = server.Port();
        CConnectionTemplate t = Template("scripted", kTemplateTypeHPUX, "ann", "secret");
        CLoginDialog dialog;
        dialog.Initialize(&t, TRUE, TRUE);
        EXPECT_EQ(Run(dialog, [&](CLoginDialog&) { server.Step(); }), 0);
        EXPECT_TRUE(server.LogonRead());
        EXPECT_TRUE(dialog.IsAborted());
        EXPECT_EQ(dialog.GetErrorString(), c.message);
        EXPECT_EQ(GetTarnvaleApp().FindConnection("scripted"), nullptr);
    }
    EXPECT_TRUE(fBoxes.empty());
}

TEST_F(Login, ACancelledLoginCommandTellsTheWaitingScriptItHasEnded)
{
    TScriptedServer server("", true);   // takes the logon and never answers
    GetTarnvaleApp().fServerPort = server.Port();
    TWaitingScript script;
    CScriptManager* savedManager = gScriptManager;
    gScriptManager = &script;
    fPrevious = SetModalResponder([&](const TModalRequest& r) {
        auto* dialog = dynamic_cast<CLoginDialog*>(r.dialog);
        if (!dialog)
            return IDOK;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            server.Step();
            if (dialog->GetErrorString() == "Awaiting welcome...")
                dialog->ClickDlgItem(IDCANCEL);
        });
        ticker.start(20);
        return r.run();
    });
    TEditorLoginCommand command(new CConnectionTemplate(Template("silent", kTemplateTypeHPUX, "ann", "secret")), nullptr);
    EXPECT_EQ(command.DoIt(), IDCANCEL);
    gScriptManager = savedManager;
    EXPECT_EQ(script.fCompletions, 1);
    EXPECT_EQ(script.fAborts, 0);
    EXPECT_EQ(GetTarnvaleApp().FindConnection("silent"), nullptr);
}

TEST_F(Login, ASecondLoginQueuedForALiveTemplateGoesStraightToItsFollowUp)
{
    TLoginHost server({"--hpux"});
    Use(server);
    struct TCounted : TEditorCommand {
        explicit TCounted(int* d) : deleted(d) {}
        ~TCounted() override { ++*deleted; }
        int* deleted;
    };
    int dialogs = 0;
    fPrevious = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::Dialog)
            ++dialogs;
        return r.run ? r.run() : IDOK;
    });
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    // Both were queued while the template was not live yet.
    int deleted = 0;
    TEditorLoginCommand first(new CConnectionTemplate(Template("twice", kTemplateTypeHPUX, "ann", "secret")),
                              new TCounted(&deleted));
    TEditorLoginCommand second(new CConnectionTemplate(Template("TWICE", kTemplateTypeHPUX, "ann", "secret")),
                               new TCounted(&deleted));
    EXPECT_EQ(first.DoIt(), IDOK);
    CKServerConnection* live = GetTarnvaleApp().FindConnection("twice");
    ASSERT_NE(live, nullptr);
    fConnections.push_back(live);
    EXPECT_EQ(second.DoIt(), IDOK);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(GetTarnvaleApp().FindConnection("twice"), live);
    int named = 0;
    for (CConnectionIterator it; CKServerConnection* c = it.GetNextConnection();)
        named += c->GetConnectionName().CompareNoCase("twice") == 0 ? 1 : 0;
    EXPECT_EQ(named, 1);
    EXPECT_EQ(second.GetFollowUp(), nullptr);   // handed to the queue
    EXPECT_EQ(deleted, 0);
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    EXPECT_EQ(deleted, 2);
}

TEST_F(Login, AConnectionMarkedForTerminationIsNoLongerLive)
{
    TLoginHost server({"--hpux"});
    Use(server);
    CConnectionTemplate t = Template("ending", kTemplateTypeHPUX, "ann", "secret");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, TRUE);
    ASSERT_EQ(Run(dialog), IDOK);
    ASSERT_EQ(fConnections.size(), 1u);
    CKServerConnection* connection = fConnections.back();
    EXPECT_EQ(GetTarnvaleApp().FindConnection("ending"), connection);
    connection->ReportConnectionError(kConnErrorHostClosed, TRUE);
    // Still in the list until the next idle pass deletes it, but no longer found as live: a new
    // login for the template is made rather than the dying session used.
    EXPECT_NE(GetTarnvaleApp().fLiveConnections.Find(connection), nullptr);
    EXPECT_EQ(GetTarnvaleApp().FindConnection("ending"), nullptr);
    GetTarnvaleApp().FlushPendingCommands(nullptr);   // the message about the lost session
}

TEST_F(Login, FailureWithoutEndOnFailureWaitsForCancel)
{
    TLoginHost server({"--hpux"});
    Use(server);
    CConnectionTemplate t = Template("stay", kTemplateTypeHPUX, "ann", "wrong");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, FALSE);
    int sawAbort = 0;
    int result = Run(dialog, [&](CLoginDialog& d) {
        if (d.IsAborted() && ++sawAbort == 3)
            d.ClickDlgItem(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sawAbort, 3);   // the dialog stayed open after the failure
}

TEST_F(Login, SessionPasswordWithoutSessionNameIsRefusedBeforeSending)
{
    TLoginHost server({"--mpe"});
    Use(server);
    CConnectionTemplate t = Template("nosession", kTemplateTypeMPEDirect, "ann.dev", "upw;;apw;spw");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, TRUE);
    EXPECT_EQ(Run(dialog), 0);
    EXPECT_EQ(dialog.GetErrorString(), "There is no session name and a session password was specified");
}

TEST_F(Login, ConnectionRefusedIsReported)
{
    TLoginHost server({"--hpux"});
    Use(server);
    GetTarnvaleApp().fServerPort = static_cast<WORD>(server.port == 1 ? 2 : 1);   // nobody listens there
    CConnectionTemplate t = Template("nobody", kTemplateTypeHPUX, "ann", "secret");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, TRUE);
    EXPECT_EQ(Run(dialog), 0);
    EXPECT_EQ(dialog.GetErrorString().Left(27), "Unable to complete login: t") << dialog.GetErrorString();
}

TEST_F(Login, RemoteStartCallsBackAndGoesLive)
{
    TLoginHost server({"--mpe", "--rps-port", "0"});
    Use(server);
    ASSERT_GT(server.rpsPort, 0);
    CConnectionTemplate t = Template("remote", kTemplateTypeMPERemote, "ann.dev,src", "upw;gpw;apw;");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, TRUE);
    ASSERT_EQ(Run(dialog), IDOK) << dialog.GetErrorString();
    ASSERT_EQ(fConnections.size(), 1u);
    EXPECT_EQ(GetTarnvaleApp().FindConnection("remote"), fConnections[0]);
    EXPECT_TRUE(NoDelay(fConnections[0]));   // the socket the server called back on
}

TEST_F(Login, RemoteStartRefusalsShowTheServiceText)
{
    struct Case {
        std::vector<std::string> server;
        const char* passwords;
        CString message;
    } cases[] = {
        {{"--rps-result", "9"}, "upw;;apw;",
         "Unable to start MPE server because too many processes are running on the host."},
        {{}, "nope;;apw;", "Unable to start MPE server because the supplied login was not valid."},
        {{"--rps-short-reply"}, "upw;;apw;", "Unable to start MPE server because the server start reply was unreadable."},
    };
    for (Case& c : cases) {
        std::vector<std::string> args = {"--mpe", "--rps-port", "0"};
        args.insert(args.end(), c.server.begin(), c.server.end());
        TLoginHost server(args);
        Use(server);
        CConnectionTemplate t = Template("refused", kTemplateTypeMPERemote, "ann.dev", c.passwords);
        CLoginDialog dialog;
        dialog.Initialize(&t, TRUE, TRUE);
        EXPECT_EQ(Run(dialog), 0);
        EXPECT_EQ(dialog.GetErrorString(), c.message);
    }
}

TEST_F(Login, CallBackFromAnotherAddressIsTurnedAway)
{
    TLoginHost server({"--mpe", "--rps-port", "0", "--rps-no-callback"});
    Use(server);
    CConnectionTemplate t = Template("intruded", kTemplateTypeMPERemote, "ann.dev", "upw;;apw;");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, TRUE);
    int intruder = -1;
    int waitedAfter = 0;
    bool intruderClosed = false;
    int result = Run(dialog, [&](CLoginDialog& d) {
        if (intruder < 0 && d.GetErrorString() == "Logged in. Waiting for server response...") {
            intruder = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7F000002);   // 127.0.0.2, not the host
            ASSERT_EQ(::bind(intruder, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(d.GetListeningPort());
            to.sin_addr.s_addr = htonl(0x7F000001);
            ASSERT_EQ(::connect(intruder, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        } else if (intruder >= 0) {
            pollfd p{intruder, POLLIN, 0};
            char c;
            if (!intruderClosed && ::poll(&p, 1, 0) == 1 && ::recv(intruder, &c, 1, 0) <= 0)
                intruderClosed = true;
            if (intruderClosed && ++waitedAfter == 5)
                d.ClickDlgItem(IDCANCEL);
        }
    });
    if (intruder >= 0)
        ::close(intruder);
    EXPECT_TRUE(intruderClosed);
    EXPECT_EQ(result, IDCANCEL);   // still waiting for the real server when cancelled
    EXPECT_TRUE(fConnections.empty());
    EXPECT_EQ(GetTarnvaleApp().FindConnection("intruded"), nullptr);
}

TEST_F(Login, LongRemoteStartReplyIsReadOnlyUpToItsCap)
{
    // A stand-in remote process service that announces a 300-byte reply with result 0.
    TLoginHost server({"--mpe"});
    Use(server);
    int service = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(0x7F000001);
    ASSERT_EQ(::bind(service, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(service, 1), 0);
    socklen_t length = sizeof at;
    ::getsockname(service, reinterpret_cast<sockaddr*>(&at), &length);
    SetRemoteProcessPortForTesting(ntohs(at.sin_port));

    CConnectionTemplate t = Template("long", kTemplateTypeMPERemote, "ann.dev", "upw;;apw;");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, TRUE);
    int client = -1;
    bool replied = false;
    int waited = 0;
    std::string reply(300, 'x');
    reply[0] = 1;   // 300, big-endian
    reply[1] = 44;
    reply[2] = 0x0C;
    reply[3] = 0x02;
    reply[12] = 0;
    reply[13] = 0;
    int result = Run(dialog, [&](CLoginDialog& d) {
        pollfd p{client < 0 ? service : client, POLLIN, 0};
        if (client < 0) {
            if (::poll(&p, 1, 0) == 1)
                client = ::accept(service, nullptr, nullptr);
        } else if (!replied && ::poll(&p, 1, 0) == 1) {
            char request[512];
            if (::recv(client, request, sizeof request, 0) > 0) {
                ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
                replied = true;
            }
        } else if (replied && d.GetErrorString() == "Logged in. Waiting for server response..." && ++waited == 3) {
            d.ClickDlgItem(IDCANCEL);
        }
    });
    if (client >= 0)
        ::close(client);
    ::close(service);
    EXPECT_TRUE(replied);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.GetErrorString(), "Logged in. Waiting for server response...");
}

TEST_F(Login, LoginCommandPostsItsFollowUpOnlyAfterSuccess)
{
    TLoginHost server({"--hpux"});
    Use(server);
    struct TCounted : TEditorCommand {
        explicit TCounted(int* d) : deleted(d) {}
        ~TCounted() override { ++*deleted; }
        int* deleted;
    };
    // The command's dialog stays open after a failure: the user cancels it once it shows one.
    fPrevious = SetModalResponder([](const TModalRequest& r) {
        auto* dialog = dynamic_cast<CLoginDialog*>(r.dialog);
        if (!dialog)
            return IDOK;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [dialog] {
            if (dialog->IsAborted())
                dialog->ClickDlgItem(IDCANCEL);
        });
        ticker.start(20);
        return r.run();
    });
    GetTarnvaleApp().FlushPendingCommands(nullptr);

    int deleted = 0;
    {
        TEditorLoginCommand bad(new CConnectionTemplate(Template("cmdbad", kTemplateTypeHPUX, "ann", "wrong")),
                                new TCounted(&deleted));
        EXPECT_EQ(bad.DoIt(), IDCANCEL);
        EXPECT_EQ(bad.GetFollowUp(), nullptr);
        EXPECT_EQ(deleted, 1);   // dropped, not posted
    }
    {
        TEditorLoginCommand good(new CConnectionTemplate(Template("cmdgood", kTemplateTypeHPUX, "ann", "secret")),
                                 new TCounted(&deleted));
        EXPECT_EQ(good.DoIt(), IDOK);
        EXPECT_EQ(good.GetFollowUp(), nullptr);   // handed to the queue
    }
    EXPECT_EQ(deleted, 1);
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    EXPECT_EQ(deleted, 2);
    if (CKServerConnection* c = GetTarnvaleApp().FindConnection("cmdgood"))
        fConnections.push_back(c);
}

TEST_F(Login, PasswordsNeverReachTheTraceFile)
{
    char dir[] = "/tmp/logintraceXXXXXX";
    std::string folder = ::mkdtemp(dir);
    std::string trace = folder + "/trace.txt";
    CTarnvaleApp& app = GetTarnvaleApp();
    long savedOut = app.fTraceOutgoingBuffers, savedIn = app.fTraceIncomingMessages;
    app.fTraceOutgoingBuffers = 1;
    app.fTraceIncomingMessages = 1;
    OpenTraceFile(trace.c_str());
    {
        TLoginHost server({"--hpux"});
        Use(server);
        CConnectionTemplate t = Template("traced", kTemplateTypeHPUX, "ann", "secret");
        CLoginDialog dialog;
        dialog.Initialize(&t, TRUE, TRUE);
        EXPECT_EQ(Run(dialog), IDOK) << dialog.GetErrorString();
    }
    {
        TLoginHost server({"--mpe", "--rps-port", "0"});
        Use(server);
        CConnectionTemplate t = Template("tracedmpe", kTemplateTypeMPERemote, "s1,ann.dev", "upw;;apw;sesspw");
        CLoginDialog dialog;
        dialog.Initialize(&t, TRUE, TRUE);
        EXPECT_EQ(Run(dialog), IDOK) << dialog.GetErrorString();
    }
    CloseTraceFile();
    app.fTraceOutgoingBuffers = savedOut;
    app.fTraceIncomingMessages = savedIn;
    FILE* f = std::fopen(trace.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    EXPECT_NE(text.find("Logon using"), std::string::npos);   // the trace was on
    EXPECT_NE(text.find("Transmitting txLogon to traced (not shown"), std::string::npos);
    // Nothing but the logon is sent during these logins, and the logon is never dumped.
    EXPECT_EQ(text.find("Dump of Transmitting"), std::string::npos);
    for (const char* secret : {"secret", "upw", "apw", "sesspw"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        CString scrambled(secret);
        CCrypt(1).Encode(&scrambled);
        EXPECT_EQ(text.find(scrambled.str()), std::string::npos) << secret;
    }
    std::system(("rm -rf '" + folder + "'").c_str());
}

// --- Helpers ------------------------------------------------------------------------------------

TEST(LoginHelpers, SessionPasswordIsFoldedIntoTheLogon)
{
    struct Case {
        const char* logon;
        const char* passwords;
        long result;
        const char* folded;
        const char* rest;
    } cases[] = {
        {"s1,ann.dev", "u;g;a;spw", 0, "s1/spw,ann.dev", "u;g;a"},
        {"ann.dev", "u;g;a;", 0, "ann.dev", "u;g;a;"},
        {"ann.dev", "u;g;a;spw", 139, "ann.dev", "u;g;a;spw"},
        {"session9x,ann.dev", "u;g;a;spw", 139, "session9x,ann.dev", "u;g;a;spw"},
        {"ses-1,ann.dev", "u;g;a;spw", 139, "ses-1,ann.dev", "u;g;a;spw"},
        {"sess0008,ann.dev,pub", ";;;p", 0, "sess0008/p,ann.dev,pub", ";;"},
    };
    for (const Case& c : cases) {
        CString logon(c.logon), passwords(c.passwords);
        EXPECT_EQ(SecurityPassword(logon, passwords), c.result) << c.logon;
        EXPECT_EQ(logon, c.folded);
        EXPECT_EQ(passwords, c.rest);
    }
}

TEST(LoginHelpers, InfoStringForms)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    CString savedServer = app.fMPEServer;
    long savedPub = app.fMPEYarlomgrPub, savedGroup = app.fMPEYarlomgrGroup;
    app.fMPEServer = "YARLO.PUB.SYS";
    app.fMPEYarlomgrPub = 1;
    app.fMPEYarlomgrGroup = 1;
    CConnectionTemplate t;
    t.fType = kTemplateTypeMPERemote;
    t.fPasswords = "u;g;;";
    t.SetFlag("PG", TRUE);
    CString info;
    ASSERT_TRUE(BuildInfoString(t, 0, 0xC0A8010A, 3000, info));
    EXPECT_EQ(info, "YARLO.PUB.SYS \"-dxPc0a8010a0bb8     -p3 -eU -iG\"");
    ASSERT_TRUE(BuildInfoString(t, 1, 0, 0, info));
    EXPECT_EQ(info, " -p3 -eU -iG");
    app.fMPEServer = "X\" ; BYE";
    EXPECT_FALSE(BuildInfoString(t, 0, 0x7F000001, 1, info));
    app.fMPEServer = savedServer;
    app.fMPEYarlomgrPub = savedPub;
    app.fMPEYarlomgrGroup = savedGroup;
}

TEST(LoginHelpers, RemoteStartRequestLayout)
{
    EXPECT_EQ(RPMPasswordField("u", "", "g"), "u,,g");
    EXPECT_EQ(RPMPasswordField("u", "a", ""), "u,a");
    EXPECT_EQ(RPMPasswordField("u", "", ""), "u");

    std::vector<unsigned char> block;
    initopt(block, 2);
    const char info[] = "abc";
    unsigned char n[2] = {0, 3};
    EXPECT_EQ(addopt(block, 0, 22011, 3, info), 0);
    EXPECT_EQ(addopt(block, 1, 22012, 2, n), 0);
    EXPECT_EQ(addopt(block, 2, 1, 1, n), 300);
    ASSERT_EQ(block.size(), 25u);
    EXPECT_EQ(block[1], 25);
    EXPECT_EQ(block[7], 20);    // offset of entry 0's data
    EXPECT_EQ(block[15], 23);   // offset of entry 1's data

    std::vector<unsigned char> request;
    ASSERT_EQ(RPMRequest(block, "ci.pub.sys", "ann.dev", "u", request), 0);
    ASSERT_EQ(request.size(), 28u + 25 + 10 + 7 + 1);
    EXPECT_EQ(request[1], request.size());
    EXPECT_EQ(request[2], 0x0C);
    EXPECT_EQ(request[3], 0x01);
    EXPECT_EQ(request[17], 28);
    EXPECT_EQ(request[19], 53);
    EXPECT_EQ(std::string(request.begin() + 53, request.begin() + 63), "ci.pub.sys");
    EXPECT_EQ(RPMRequest(block, "", "ann.dev", "", request), 2);
    EXPECT_EQ(RPMRequest(block, "ci.pub.sys", "an", "", request), 6);
    EXPECT_EQ(RPMRequest(block, "ci.pub.sys", std::string(500, 'x').c_str(), "", request), 17);

    unsigned char reply[22] = {0, 22, 0x0C, 0x02};
    EXPECT_EQ(RPMReplyResult(reply, 22), 0);
    reply[13] = 7;
    EXPECT_EQ(RPMReplyResult(reply, 22), 7);
    EXPECT_EQ(RPMReplyResult(reply, 21), -4);
    reply[3] = 0x03;
    EXPECT_EQ(RPMReplyResult(reply, 22), -4);
}

} // namespace
