// Helpers of the login tests: the stand-in host server with the login tests' users, a scripted
// server that answers a logon as told, connection templates, and a fixture that runs the login
// dialog's own loop with the server port and MPE server name set for the test.
#pragma once

#include "host/hostdfixture.h"
#include "host/hostservicestest.h"
#include "host/ksvrconn.h"
#include "host/logindia.h"
#include "platform/ui/msgbox.h"
#include "protocol/framing.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"
#include "resources/dialogs.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace logintest {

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
inline bool NoDelay(CKServerConnection* connection)
{
    int on = 0;
    int length = sizeof on;
    return winsock::getsockopt(connection->GetSocket(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on),
                               &length) == 0 &&
           on != 0;
}

inline CConnectionTemplate Template(const char* name, long type, const char* logon, const char* passwords)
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
inline std::string Framed(int32_t code, DWORD tracking, const std::function<void(TTaggedYarloPacket&)>& fill)
{
    TTaggedYarloPacket packet(code, 1, tracking, 64);
    fill(packet);
    DWORD* body = packet.GetPacket();
    return FrameMessage(body, packet.GetByteLength()).str();
}

class TLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        fServices = MakeServices();
        fServices->fMPEServerName = CString("YARLO.PUB.SYS");
    }
    void TearDown() override
    {
        SetRemoteProcessPortForTesting(0);
        SetModalResponder(fPrevious);
        for (CKServerConnection* c : fConnections) {
            GetHostServices().DeleteConnection(c);
            delete c;
        }
        fServices.reset();
        WSACleanup();
    }
    // The services the logins run with, registered from SetUp to TearDown: they answer the server
    // port and the MPE server name the test sets and hand the rest to those registered before.
    virtual std::unique_ptr<THostServicesStandIn> MakeServices() { return std::make_unique<THostServicesStandIn>(); }
    void SetServerPort(WORD port) { fServices->fServerPort = port; }
    void Use(const TLoginHost& server)
    {
        ASSERT_GT(server.port, 0);
        SetServerPort(static_cast<WORD>(server.port));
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
    std::unique_ptr<THostServicesStandIn> fServices;
};

} // namespace logintest
