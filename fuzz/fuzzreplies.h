// Host replies made from fuzz input, for the targets of the trackers that read them, and a live
// connection over a socket pair for the trackers that send requests of their own.
//
// The input is a run of replies, each: one byte that picks the reply's transaction code from the
// target's list, two bytes (big-endian) of length, then that many bytes (or what is left), which
// follow the first three header words (code, word 1, tracking word): the tag count and the
// entries, however malformed.
#pragma once

#include "app/tarnvaleapp.h"
#include "host/conntmpl.h"
#include "host/hostservices.h"
#include "host/ksvrconn.h"
#include "platform/core/byteorder.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/winsock.h"
#include "protocol/txcodes.h"

#include <QApplication>
#include <QEvent>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace fuzzreplies {

// The application the trackers report to, offscreen; every message box is answered OK.
inline void Start()
{
    static bool started = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        WSADATA wsa;
        WSAStartup(MAKEWORD(1, 1), &wsa);
        SetModalResponder([](const TModalRequest&) { return IDOK; });
        GetTarnvaleApp();
        return true;
    }();
    (void)started;
}

// After each input: the commands the replies posted run, and the windows closed meanwhile go, so
// that nothing of one input stays for the next.
inline void Settle()
{
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One reply body, laid out in words as the connection hands it to a tracker.
class TReply {
public:
    TReply(int32_t code, const uint8_t* rest, size_t size)
    {
        std::vector<unsigned char> body(12 + size);
        WriteBE32(body.data(), static_cast<uint32_t>(code));
        WriteBE32(body.data() + 4, 1);
        if (size > 0)
            std::memcpy(body.data() + 12, rest, size);
        fLength = static_cast<long>(body.size());
        fWords.resize(body.size() / sizeof(DWORD) + 1);
        std::memcpy(fWords.data(), body.data(), body.size());
    }
    DWORD* Words() { return fWords.data(); }
    long Length() const { return fLength; }

private:
    std::vector<DWORD> fWords;
    long fLength = 0;
};

// The replies of the input, codes taken from `codes`.
inline std::vector<TReply> Split(const uint8_t* data, size_t size, std::initializer_list<int32_t> codes)
{
    std::vector<TReply> replies;
    const std::vector<int32_t> list(codes);
    while (size > 0 && replies.size() < 64) {
        const int32_t code = list[data[0] % list.size()];
        size_t length = size >= 3 ? (static_cast<size_t>(data[1]) << 8 | data[2]) : 0;
        const size_t head = size >= 3 ? 3 : size;
        data += head;
        size -= head;
        if (length > size)
            length = size;
        replies.emplace_back(code, data, length);
        data += length;
        size -= length;
    }
    return replies;
}

// A live connection over a socket pair; what it sends is read and dropped, so that its writes
// never wait. Deleted with the pair.
class TConnection {
public:
    TConnection()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
            abort();
        fPeer = fds[1];
        connection = new CKServerConnection(static_cast<SOCKET>(fds[0]));
        CConnectionTemplate tmpl;
        tmpl.fName = "fuzz";
        if (!connection->Commence("fuzz", &tmpl))
            abort();
    }
    ~TConnection()
    {
        Drain();
        ::close(fPeer);
        CHostServices& services = GetHostServices();
        while (!services.GetLiveConnections().IsEmpty()) {
            auto* live = static_cast<CKServerConnection*>(services.GetLiveConnections().GetHead());
            services.DeleteConnection(live);
            delete live;
        }
    }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // Drops what the connection sent so far.
    void Drain()
    {
        char buffer[65536];
        while (::recv(fPeer, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

    CKServerConnection* connection;

private:
    int fPeer = -1;
};

} // namespace fuzzreplies
