// Runs the login dialog against a stand-in peer on loopback that answers with the fuzz input:
// the peer accepts the dialog's connection, reads its request, sends the input and closes. The
// dialog's own modal loop runs until it ends or a short time has passed (then it is cancelled).
#pragma once

#include "app/tarnvaleapp.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"
#include "host/logindia.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/winsock.h"
#include "resources/dialogs.h"

#include <QApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace logindrive {

// A listening socket on 127.0.0.1 and a free port.
inline int Listen(int& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    socklen_t length = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
    return fd;
}

inline void Start()
{
    static bool started = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        WSADATA wsa;
        WSAStartup(MAKEWORD(1, 1), &wsa);
        GetTarnvaleApp().fMPEServer = "YARLO.PUB.SYS";
        return true;
    }();
    (void)started;
}

// Logs in with a template of the given type; the peer listening on service answers with reply.
inline void Run(long type, int service, const uint8_t* reply, size_t size)
{
    CConnectionTemplate t;
    t.fName = "fuzz";
    t.fHostName = "127.0.0.1";
    t.fType = type;
    t.fLogon = type == kTemplateTypeHPUX ? "ann" : "ann.dev";
    t.fPasswords = type == kTemplateTypeHPUX ? "secret" : "upw;;apw;";
    CKServerConnection* connection = nullptr;
    {
        CLoginDialog dialog;
        dialog.Initialize(&t, TRUE, TRUE);
        int peer = -1;
        bool answered = false;
        int ticks = 0;
        TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
            if (r.kind != TModalRequest::Dialog || r.id != IDD_LOGIN)
                return IDOK;   // message boxes about the reply
            QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                if (++ticks > 120) {
                    dialog.ClickDlgItem(IDCANCEL);
                    return;
                }
                if (peer < 0) {
                    pollfd p{service, POLLIN, 0};
                    if (::poll(&p, 1, 0) == 1)
                        peer = ::accept(service, nullptr, nullptr);
                } else if (!answered) {
                    pollfd p{peer, POLLIN, 0};
                    char request[4096];
                    if (::poll(&p, 1, 0) == 1 && ::recv(peer, request, sizeof request, 0) > 0) {
                        size_t sent = 0;
                        while (sent < size) {
                            ssize_t n = ::send(peer, reply + sent, size - sent, MSG_NOSIGNAL);
                            if (n <= 0)
                                break;
                            sent += static_cast<size_t>(n);
                        }
                        ::shutdown(peer, SHUT_WR);
                        answered = true;
                        ticks = std::max(ticks, 80);   // a little longer for the dialog to read it
                    }
                }
            });
            ticker.start(1);
            int result = r.run();
            ticker.stop();
            return result;
        });
        dialog.DoModal();
        connection = dialog.GetConnection();
        SetModalResponder(previous);
        if (peer >= 0)
            ::close(peer);
    }
    // A connection that went live is the caller's once the dialog is gone.
    if (connection) {
        GetTarnvaleApp().DeleteConnection(connection);
        delete connection;
    }
    GetTarnvaleApp().FlushPendingCommands(nullptr);
}

} // namespace logindrive
