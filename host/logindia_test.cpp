// Logins against the stand-in host server: HP-UX and direct MPE logons, refused logons, the MPE
// remote start with its call-back, and the helpers that build what goes on the wire.
#include "host/logindia.h"

#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "host/connlist.h"
#include "host/conntesthelp.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"
#include "host/logintesthelp.h"
#include "protocol/framing.h"
#include "protocol/scrambler.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"
#include "resources/dialogs.h"

#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

using namespace logintest;

// Runs whole logins through the dialog's own modal loop, against a launched host server, a
// scripted server or sockets the test opens itself, and then checks the result code, the dialog's
// last text and the live connections. A test sets the ports with Use or SetServerPort before Run,
// because the dialog connects as soon as its loop starts. Dialog and test callbacks share one
// thread: the callback runs on a 20 ms timer inside the loop, so it must not block. Connections
// that Run collects in fConnections are deleted in TearDown. The LoginHelpers tests need no dialog
// and check the strings and bytes the helpers build.
class Login : public TLoginTest {
protected:
    std::unique_ptr<THostServicesStandIn> MakeServices() override { return std::make_unique<conntest::TConnTestHost>(); }
    // The cast is unchecked and holds only because MakeServices above creates a TConnTestHost;
    // change both together.
    conntest::TConnTestHost& Host() { return static_cast<conntest::TConnTestHost&>(*fServices); }
};

TEST_F(Login, HPUXAndDirectMPELogonsMakeLiveConnections)
{
    // Passwords are listed as user;group;account;session. In the third case the session password
    // is folded into the logon, giving "sess1/spw,ann.dev,src" and leaving "upw;gpw;apw". The
    // directory follows the logon's group: SRC when it is named, PUB when it is left out.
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
        // Run has already put the dialog's connection into fConnections; back() on an empty vector
        // would be undefined, so this check must stop the test.
        ASSERT_FALSE(fConnections.empty());
        CKServerConnection* connection = fConnections.back();
        EXPECT_EQ(connection->GetConnectionName(), c.t.fName);
        EXPECT_EQ(GetHostServices().FindConnection(c.t.fName), connection);
        EXPECT_EQ(connection->GetCWD(), c.directory);
        // GetErrorString holds the last progress text as well as failures, so after a successful
        // login it still shows the final waiting step.
        EXPECT_EQ(dialog.GetErrorString(), "Awaiting welcome...");
        EXPECT_TRUE(NoDelay(connection)) << c.t.fName;
    }
    EXPECT_TRUE(fBoxes.empty());
}

TEST_F(Login, RefusedLogonsShowTheirMessage)
{
    // Each case gets its own server because the refusal is chosen by command-line options. In r3
    // the account password is right and only the user password is wrong, so one bad field is
    // enough for a refusal.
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
        // The last TRUE ends the dialog by itself on failure with result 0. With FALSE it would
        // stay open until Run presses Cancel after 15 s, and the result would be IDCANCEL.
        dialog.Initialize(&c.t, TRUE, TRUE);
        EXPECT_EQ(Run(dialog), 0) << c.t.fName;
        EXPECT_TRUE(dialog.IsAborted());
        EXPECT_EQ(dialog.GetConnection(), nullptr);
        EXPECT_EQ(GetHostServices().FindConnection(c.t.fName), nullptr);
        EXPECT_EQ(dialog.GetErrorString(), c.message);
        EXPECT_NE(dialog.GetErrorString(), "Awaiting welcome...");
    }
}

TEST_F(Login, AServerThatEndsTheLoginWithoutAWelcomeEndsTheDialogWithItsText)
{
    // The answer is sent only after the whole logon has been read, and the server then closes. An
    // empty answer therefore means a bare close, while in the other cases the answer's own text
    // has to win over the message about the closed connection, even though both arrive nearly
    // together.
    struct Case {
        const char* name;
        std::string answer;
        CString message;
    } cases[] = {
        {"closes without answering", "", "Unable to complete login: the host closed the connection."},
        {"refuses the session through its information",
         Framed(txServerInfo, 0, [](TTaggedYarloPacket& p) {
             // Code and text are both present here and the text is what must be shown; the next
             // case sends only a code, so the message is looked up with ServerErrorText.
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
        SetServerPort(server.Port());
        CConnectionTemplate t = Template("scripted", kTemplateTypeHPUX, "ann", "secret");
        CLoginDialog dialog;
        dialog.Initialize(&t, TRUE, TRUE);
        // The server has no thread of its own: it accepts, reads and answers only when Step is
        // called from the dialog's timer.
        EXPECT_EQ(Run(dialog, [&](CLoginDialog&) { server.Step(); }), 0);
        // Shows that the login failed after the logon was delivered, not because the connection
        // was never made.
        EXPECT_TRUE(server.LogonRead());
        EXPECT_TRUE(dialog.IsAborted());
        EXPECT_EQ(dialog.GetErrorString(), c.message);
        EXPECT_EQ(GetHostServices().FindConnection("scripted"), nullptr);
    }
    EXPECT_TRUE(fBoxes.empty());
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
    EXPECT_EQ(GetHostServices().FindConnection("ending"), connection);
    // The connection object stays allocated after this call and fConnections still points to it.
    // No idle pass may run before TearDown, or the connection would be deleted twice.
    connection->ReportConnectionError(kConnErrorHostClosed, TRUE);
    // Still in the list until the next idle pass deletes it, but no longer found as live: a new
    // login for the template is made rather than the dying session used.
    EXPECT_NE(GetHostServices().GetLiveConnections().Find(connection), nullptr);
    EXPECT_EQ(GetHostServices().FindConnection("ending"), nullptr);
    EXPECT_EQ(Host().posted.size(), 1u);   // the message about the lost session
}

TEST_F(Login, FailureWithoutEndOnFailureWaitsForCancel)
{
    TLoginHost server({"--hpux"});
    Use(server);
    CConnectionTemplate t = Template("stay", kTemplateTypeHPUX, "ann", "wrong");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, FALSE);
    // Counts timer ticks seen after the failure. Cancel comes on the third, so the dialog has to
    // survive at least two more ticks, about 40 ms, for the count to reach 3.
    int sawAbort = 0;
    int result = Run(dialog, [&](CLoginDialog& d) {
        // The order of the operands matters: the counter must not advance before the dialog has
        // aborted.
        if (d.IsAborted() && ++sawAbort == 3)
            d.ClickDlgItem(IDCANCEL);
    });
    // A failure alone would give 0; IDCANCEL shows that the click ended the loop.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sawAbort, 3);   // the dialog stayed open after the failure
}

TEST_F(Login, SessionPasswordWithoutSessionNameIsRefusedBeforeSending)
{
    TLoginHost server({"--mpe"});
    Use(server);
    // The fourth password field is set but "ann.dev" has no session name and comma in front, so
    // SecurityPassword returns 139.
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
    // Port 1 is expected to have no listener; port 2 is taken in the unlikely case that the server
    // itself was given port 1.
    SetServerPort(static_cast<WORD>(server.port == 1 ? 2 : 1));   // nobody listens there
    CConnectionTemplate t = Template("nobody", kTemplateTypeHPUX, "ann", "secret");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, TRUE);
    EXPECT_EQ(Run(dialog), 0);
    // Compares just the 27 characters up to the first letter of the reason, so the wording of the
    // reason is left open.
    EXPECT_EQ(dialog.GetErrorString().Left(27), "Unable to complete login: t") << dialog.GetErrorString();
}

TEST_F(Login, RemoteStartRefusedSuggestsTheFirewallProtocol)
{
    TLoginHost server({"--mpe"});
    Use(server);
    // Must follow Use. The server was launched without a remote start port, so Use leaves the
    // remote process port untouched and this setting stands until TearDown resets it.
    SetRemoteProcessPortForTesting(static_cast<WORD>(server.port == 1 ? 2 : 1));   // no remote start service
    CConnectionTemplate t = Template("remote", kTemplateTypeMPERemote, "ann.dev", "upw;;apw;");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, TRUE);
    EXPECT_EQ(Run(dialog), 0);
    const std::string text = dialog.GetErrorString().GetString();
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // advice about the firewall protocol may stand anywhere after it.
    EXPECT_EQ(text.rfind("Unable to complete login: the host refused the connection.", 0), 0u) << text;
    EXPECT_NE(text.find("\"Use firewall protocol\""), std::string::npos) << text;
}

// Every message the login shows can be read whole in its text line, which wraps it: the wrapped
// text is no taller than the line, the line stands inside the dialog above its buttons, and
// short messages keep the dialog at its own size.
TEST_F(Login, EveryMessageFitsTheTextLineAboveTheButtons)
{
    // Gives 243 characters with uneven break points: 40 dots, then runs of 20, 69, 59 and 29
    // letters. The replaced characters become spaces without changing the length, so the positions
    // 20, 90 and 150 do not shift.
    const std::string longText = "The account is locked " + std::string(40, '.') + " " +
                                 std::string(180, 'x').replace(20, 1, " ").replace(90, 1, " ").replace(150, 1, " ");
    struct Case {
        const char* name;
        std::vector<std::string> server;
        long type;
        const char* logon;
        const char* passwords;
        bool noRemoteService;
        bool grows;
    } cases[] = {
        {"remote start without the service", {"--mpe"}, kTemplateTypeMPERemote, "ann.dev", "upw;;apw;", true, true},
        {"a long refusal of the host", {"--hpux", "--refuse-logins=" + longText}, kTemplateTypeHPUX, "ann", "secret",
         false, true},
        {"a short refusal", {"--hpux"}, kTemplateTypeHPUX, "ann", "wrong", false, false},
    };
    // The dialog as its template makes it.
    CDialog plain(FindDialogResource(IDD_LOGIN));
    // Creates the bare template without the login code, so that its size is the one before any
    // growth for long text.
    ASSERT_TRUE(plain.CreateDialogWindow());
    const QSize templateSize = plain.GetWidget()->size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLoginHost server(c.server);
        Use(server);
        if (c.noRemoteService)
            SetRemoteProcessPortForTesting(static_cast<WORD>(server.port == 1 ? 2 : 1));
        CConnectionTemplate t = Template("fit", c.type, c.logon, c.passwords);
        CLoginDialog dialog;
        // The dialog must stay open after the failure, because its label and buttons can be
        // measured only while its window exists.
        dialog.Initialize(&t, TRUE, FALSE);
        // The -1 stays if the callback never reaches the measurements, and the check for a height
        // above 0 then fails instead of passing on unset values.
        int textHeight = 0, wrappedHeight = -1, textBottom = 0, cancelTop = 0, helpTop = 0;
        QRect inside;
        std::string shown;
        Run(dialog, [&](CLoginDialog& d) {
            auto* label = qobject_cast<QLabel*>(d.GetDlgItem(IDC_LOGIN_TEXT)->GetWidget());
            // Before the failure the label shows progress texts, whose layout is not what this
            // test is about.
            if (!d.IsAborted() || !label)
                return;
            shown = label->text().toStdString();
            textHeight = label->height();
            wrappedHeight = label->heightForWidth(label->width());
            // QRect::bottom() is the last row inside the rectangle (top + height - 1), so a value
            // below the button's top means that the two do not overlap.
            textBottom = label->geometry().bottom();
            inside = d.GetWidget()->rect();
            cancelTop = d.GetDlgItem(IDCANCEL)->GetWidget()->geometry().top();
            helpTop = d.GetDlgItem(IDHELP)->GetWidget()->geometry().top();
            EXPECT_TRUE(inside.contains(label->geometry())) << shown;
            EXPECT_TRUE(inside.contains(d.GetDlgItem(IDCANCEL)->GetWidget()->geometry())) << shown;
            if (c.grows)
                EXPECT_GT(d.GetWidget()->height(), templateSize.height()) << shown;
            else
                EXPECT_EQ(d.GetWidget()->size(), templateSize) << shown;
            // Nothing else ends the dialog here apart from the 15 s limit in Run, so the click
            // comes after everything has been measured.
            d.ClickDlgItem(IDCANCEL);
        });
        EXPECT_EQ(shown, dialog.GetErrorString().GetString());
        EXPECT_GT(wrappedHeight, 0) << shown;
        EXPECT_LE(wrappedHeight, textHeight) << shown;
        EXPECT_LT(textBottom, cancelTop) << shown;
        // Both buttons have to move down by the same amount when the dialog grows.
        EXPECT_EQ(cancelTop, helpTop);
        // Use sets this port only for a server that has a remote start service, so without the
        // reset the dead port would carry over into the next case.
        SetRemoteProcessPortForTesting(0);
    }
}

TEST_F(Login, RemoteStartCallsBackAndGoesLive)
{
    TLoginHost server({"--mpe", "--rps-port", "0"});
    Use(server);
    // Port 0 on the command line asks for a free port, and rpsPort holds the one chosen. If it
    // were 0, Use would not redirect the remote start and the login would ask some other port.
    ASSERT_GT(server.rpsPort, 0);
    CConnectionTemplate t = Template("remote", kTemplateTypeMPERemote, "ann.dev,src", "upw;gpw;apw;");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, TRUE);
    ASSERT_EQ(Run(dialog), IDOK) << dialog.GetErrorString();
    ASSERT_EQ(fConnections.size(), 1u);
    EXPECT_EQ(GetHostServices().FindConnection("remote"), fConnections[0]);
    EXPECT_TRUE(NoDelay(fConnections[0]));   // the socket the server called back on
}

TEST_F(Login, RemoteStartRefusalsShowTheServiceText)
{
    // The options of a case are added to the common ones. The first forces result code 9, the
    // second lets the service reject a wrong user password itself, and the third cuts the reply
    // short.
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
    // The service accepts the request but no server calls back, so the dialog's listening socket
    // stays open for the connection made below.
    TLoginHost server({"--mpe", "--rps-port", "0", "--rps-no-callback"});
    Use(server);
    CConnectionTemplate t = Template("intruded", kTemplateTypeMPERemote, "ann.dev", "upw;;apw;");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, TRUE);
    int intruder = -1;
    int waitedAfter = 0;
    bool intruderClosed = false;
    int result = Run(dialog, [&](CLoginDialog& d) {
        // This text appears once the remote start was accepted, and from then on the call-back is
        // the only thing the dialog waits for.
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
            // A blocking connect is possible on the dialog's own thread because the kernel
            // completes the handshake from the listen queue, before the dialog accepts.
            ASSERT_EQ(::connect(intruder, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        } else if (intruder >= 0) {
            pollfd p{intruder, POLLIN, 0};
            char c;
            // The zero timeout keeps the dialog's loop running. A recv result of 0 is an orderly
            // close and a negative one a reset; either counts as being turned away.
            if (!intruderClosed && ::poll(&p, 1, 0) == 1 && ::recv(intruder, &c, 1, 0) <= 0)
                intruderClosed = true;
            // Keeps the dialog running for a few more ticks after the close, to show that turning
            // the caller away did not end the login.
            if (intruderClosed && ++waitedAfter == 5)
                d.ClickDlgItem(IDCANCEL);
        }
    });
    if (intruder >= 0)
        ::close(intruder);
    EXPECT_TRUE(intruderClosed);
    EXPECT_EQ(result, IDCANCEL);   // still waiting for the real server when cancelled
    EXPECT_TRUE(fConnections.empty());
    EXPECT_EQ(GetHostServices().FindConnection("intruded"), nullptr);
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
    // The socket was bound to port 0, so the real port has to be read back before the dialog can
    // be pointed at it.
    socklen_t length = sizeof at;
    ::getsockname(service, reinterpret_cast<sockaddr*>(&at), &length);
    SetRemoteProcessPortForTesting(ntohs(at.sin_port));

    CConnectionTemplate t = Template("long", kTemplateTypeMPERemote, "ann.dev", "upw;;apw;");
    CLoginDialog dialog;
    dialog.Initialize(&t, TRUE, TRUE);
    int client = -1;
    bool replied = false;
    int waited = 0;
    // The length announced in the first two bytes is 1 * 256 + 44 = 300, well above kMaxRPMReply
    // (99). The filler is not zero, so the result at offsets 12 and 13 has to be cleared
    // explicitly to mean success.
    std::string reply(300, 'x');
    reply[0] = 1;   // 300, big-endian
    reply[1] = 44;
    reply[2] = 0x0C;
    reply[3] = 0x02;
    reply[12] = 0;
    reply[13] = 0;
    int result = Run(dialog, [&](CLoginDialog& d) {
        // Watches the listening socket until the dialog has connected, and the accepted one after
        // that.
        pollfd p{client < 0 ? service : client, POLLIN, 0};
        if (client < 0) {
            if (::poll(&p, 1, 0) == 1)
                client = ::accept(service, nullptr, nullptr);
        } else if (!replied && ::poll(&p, 1, 0) == 1) {
            char request[512];
            // The first bytes received are taken as the whole request, which is enough because its
            // content is not checked here.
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

TEST_F(Login, PasswordsNeverReachTheTraceFile)
{
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/logintraceXXXXXX";
    std::string folder = ::mkdtemp(dir);
    std::string trace = folder + "/trace.txt";
    THostTraceOptions traced;
    traced.fOutgoingBuffers = true;
    traced.fIncomingMessages = true;
    // Set before the trace file is opened and the logins run, with both outgoing buffers and
    // incoming messages on, so that any dump of a password would reach the file.
    fServices->fTraceOptions = traced;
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
        // Folding turns this logon into "s1/sesspw,ann.dev", so the logon text can reveal a
        // password too, not just the password field.
        CConnectionTemplate t = Template("tracedmpe", kTemplateTypeMPERemote, "s1,ann.dev", "upw;;apw;sesspw");
        CLoginDialog dialog;
        dialog.Initialize(&t, TRUE, TRUE);
        EXPECT_EQ(Run(dialog), IDOK) << dialog.GetErrorString();
    }
    // The file has to be closed before it is read, so that buffered text is on disk.
    CloseTraceFile();
    fServices->fTraceOptions.reset();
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
        // Encode changes the string in place. The encoded form is searched for as well, because a
        // dump of encoded passwords would slip past a search for the clear text.
        CCrypt(1).Encode(&scrambled);
        EXPECT_EQ(text.find(scrambled.str()), std::string::npos) << secret;
    }
    std::system(("rm -rf '" + folder + "'").c_str());
}

// --- Helpers ------------------------------------------------------------------------------------

TEST(LoginHelpers, SessionPasswordIsFoldedIntoTheLogon)
{
    // A session name may have up to 8 letters or digits: "sess0008" just fits, "session9x" has 9
    // and "ses-1" contains a hyphen. On 139 both strings stay as they were. An empty session
    // password is no error and keeps its trailing semicolon, while a folded one is removed
    // together with its semicolon.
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
        // SecurityPassword edits both strings in place, so each case works on fresh copies.
        CString logon(c.logon), passwords(c.passwords);
        EXPECT_EQ(SecurityPassword(logon, passwords), c.result) << c.logon;
        EXPECT_EQ(logon, c.folded);
        EXPECT_EQ(passwords, c.rest);
    }
}

TEST(LoginHelpers, InfoStringForms)
{
    // Never passed on: creating it registers it as the host services, from which BuildInfoString
    // takes the server name and settings.
    THostServicesStandIn services;
    services.fMPEServerName = CString("YARLO.PUB.SYS");
    services.fMPEYarlomgrPub = 1;
    services.fMPEYarlomgrGroup = 1;
    CConnectionTemplate t;
    t.fType = kTemplateTypeMPERemote;
    t.fPasswords = "u;g;;";
    t.SetFlag("PG", TRUE);
    CString info;
    ASSERT_TRUE(BuildInfoString(t, 0, 0xC0A8010A, 3000, info));
    // The address and port follow -dxP as eight and four hex digits: 0xC0A8010A gives c0a8010a and
    // port 3000 gives 0bb8.
    EXPECT_EQ(info, "YARLO.PUB.SYS \"-dxPc0a8010a0bb8     -p3 -eU -iG\"");
    // The direct form uses neither address nor port, hence the zeros, and it replaces the earlier
    // content of info instead of adding to it.
    ASSERT_TRUE(BuildInfoString(t, 1, 0, 0, info));
    EXPECT_EQ(info, " -p3 -eU -iG");
    // Quote, space and semicolon are not allowed in a plain MPE file name. Inside the quoted
    // command they would change its meaning, so the result is FALSE and no string is checked.
    services.fMPEServerName = CString("X\" ; BYE");
    EXPECT_FALSE(BuildInfoString(t, 0, 0x7F000001, 1, info));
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
    // The sum is 4 header bytes, two entries of 8 and 3 + 2 bytes of data. Data therefore starts
    // at 4 + 16 = 20, and the second entry's data at 20 + 3 = 23.
    ASSERT_EQ(block.size(), 25u);
    EXPECT_EQ(block[1], 25);
    EXPECT_EQ(block[7], 20);    // offset of entry 0's data
    EXPECT_EQ(block[15], 23);   // offset of entry 1's data

    std::vector<unsigned char> request;
    ASSERT_EQ(RPMRequest(block, "ci.pub.sys", "ann.dev", "u", request), 0);
    // A 28-byte header is followed by the option block (25), program (10), logon (7) and passwords
    // (1), 71 bytes in all. The program thus starts at 28 + 25 = 53.
    ASSERT_EQ(request.size(), 28u + 25 + 10 + 7 + 1);
    // Compares just the low byte of the big-endian length, which works while the request is
    // shorter than 256 bytes.
    EXPECT_EQ(request[1], request.size());
    EXPECT_EQ(request[2], 0x0C);
    EXPECT_EQ(request[3], 0x01);
    EXPECT_EQ(request[17], 28);
    EXPECT_EQ(request[19], 53);
    EXPECT_EQ(std::string(request.begin() + 53, request.begin() + 63), "ci.pub.sys");
    EXPECT_EQ(RPMRequest(block, "", "ann.dev", "", request), 2);
    EXPECT_EQ(RPMRequest(block, "ci.pub.sys", "an", "", request), 6);
    // 28 + 25 + 10 + 500 = 563 bytes, over the limit of 512.
    EXPECT_EQ(RPMRequest(block, "ci.pub.sys", std::string(500, 'x').c_str(), "", request), 17);

    // The first two bytes announce 22 bytes and the rest are zero, so the result at offsets 12 and
    // 13 reads 0. Setting byte 13 to 7 gives 7, as the code is big-endian. A length of 21, below
    // the announced one, or another value in byte 3 makes the reply unreadable.
    unsigned char reply[22] = {0, 22, 0x0C, 0x02};
    EXPECT_EQ(RPMReplyResult(reply, 22), 0);
    reply[13] = 7;
    EXPECT_EQ(RPMReplyResult(reply, 22), 7);
    EXPECT_EQ(RPMReplyResult(reply, 21), -4);
    reply[3] = 0x03;
    EXPECT_EQ(RPMReplyResult(reply, 22), -4);
}

} // namespace
