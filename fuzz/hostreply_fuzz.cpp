// Feeds an arbitrary byte stream, as a server would send it, through a connection's reader and
// reply routing: framing, keep-alive replies, server information, refusals, the login reply and
// replies for registered trackers, which walk every entry of what they get. The stream ends with
// the server closing the connection. Nothing may crash, leak or read outside a body.
#include "app/tarnvaleapp.h"
#include "host/ksvrconn.h"
#include "host/tracker.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/winsock.h"
#include "protocol/taggedpacket.h"

#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class TWalkingTracker : public TTXTracker {
public:
    void OnReceivedMessage(DWORD* message, long length) override
    {
        TTaggedYarloPacket packet(message, static_cast<int32_t>(length));
        TTaggedPacketTagIterator entries(&packet, 0);
        CString value;
        while (entries.NextValue(&value))
            fBytes += value.GetLength();
    }
    long fBytes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        WSADATA wsa;
        WSAStartup(MAKEWORD(1, 1), &wsa);
        SetModalResponder([](const TModalRequest&) { return IDOK; });
        return true;
    }();
    (void)started;
    if (size > 65536)
        return 0;

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    int big = 262144;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    size_t written = 0;
    while (written < size) {
        ssize_t n = ::send(fds[1], data + written, size - written, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    ::close(fds[1]);

    auto* connection = new CKServerConnection(static_cast<SOCKET>(fds[0]));
    TWalkingTracker trackers[3];
    for (TWalkingTracker& t : trackers)
        connection->RegisterTracker(&t);
    for (int reads = 0; reads < 200000 && !connection->IsErrorTerminated(); ++reads) {
        connection->ReadSocketData();
        if (DWORD* login = connection->ObtainMessage())
            FreeMessageBuffer(login);
    }
    delete connection;
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    GetTarnvaleApp().fConnectionAttention = FALSE;
    return 0;
}
