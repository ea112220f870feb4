// Helpers of the connection tests: boxes and posted messages recorded, a connection over one end
// of a socket pair whose other end plays the server, and bodies built for it. They use the host
// connection code alone: the tests of higher floors add the application (documents/
// hostdocfixture.h).
#pragma once

#include "foundation/errtexts.h"
#include "host/conntmpl.h"
#include "host/hostservicestest.h"
#include "host/ksvrconn.h"
#include "host/tracker.h"
#include "platform/core/collections.h"
#include "platform/core/byteorder.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/winsock.h"
#include "protocol/framing.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace conntest {

// Deletes every live connection (a connection leaves the live list when it is deleted).
inline void DeleteLiveConnections()
{
    CHostServices& services = GetHostServices();
    while (!services.GetLiveConnections().IsEmpty()) {
        auto* connection = static_cast<CKServerConnection*>(services.GetLiveConnections().GetHead());
        services.DeleteConnection(connection);
        delete connection;
    }
}

// The application as the connection tests need it, registered for its lifetime: it keeps the
// texts of the messages the connection code posts (a command that is no message shows as
// "(other)") and whether a connection asked for attention, and answers whether the program is
// exiting; the rest goes to the services registered before it.
class TConnTestHost : public THostServicesStandIn {
public:
    ~TConnTestHost() override { DeleteLiveConnections(); }

    // Texts of the messages posted, oldest first.
    std::vector<std::string> posted;
    bool attention = false;
    bool exiting = false;

    void PostInteraction(const CString& text) override { posted.push_back(text.GetString()); }
    void PostServerErrorDialog(long code, const char* text) override
    {
        posted.push_back(text ? std::string(text) : std::string(ServerErrorText(code).GetString()));
    }
    void PostLogin(CConnectionTemplate* templateCopy) override
    {
        posted.push_back("(other)");
        delete templateCopy;
    }
    void PostOpenHostFile(CConnectionTemplate* templateCopy, const char*, int, int, int) override
    {
        posted.push_back("(other)");
        delete templateCopy;
    }
    BOOL IsExiting() override { return exiting ? TRUE : FALSE; }
    void ConnectionWantsAttention() override { attention = true; }

    // The idle pass's part for connections: while one asked for attention, each live connection
    // gets DoAttention (which deletes a terminated one).
    void AttendToConnections()
    {
        while (attention) {
            attention = false;
            for (CKServerConnection* connection : Live())
                if (GetLiveConnections().Find(connection))
                    connection->DoAttention();
        }
    }
    // A keep-alive on every live connection, as the one-second timer sends one every 61 ticks.
    void KeepAlivePass()
    {
        for (CKServerConnection* connection : Live())
            if (GetLiveConnections().Find(connection))
                connection->SendKeepAlive();
    }
    // Deletes the live connections and forgets what was posted.
    void Reset()
    {
        DeleteLiveConnections();
        posted.clear();
        attention = false;
        exiting = false;
    }

private:
    std::vector<CKServerConnection*> Live()
    {
        std::vector<CKServerConnection*> live;
        for (POSITION pos = GetLiveConnections().GetHeadPosition(); pos;)
            live.push_back(static_cast<CKServerConnection*>(GetLiveConnections().GetNext(pos)));
        return live;
    }
};

// Records every message box and answers OK; restores the previous responder at the end.
class TBoxRecorder {
public:
    TBoxRecorder()
    {
        fPrevious = SetModalResponder([this](const TModalRequest& request) {
            texts.push_back(request.text.GetString());
            if (onBox)
                onBox(request);
            return IDOK;
        });
    }
    ~TBoxRecorder() { SetModalResponder(fPrevious); }
    std::vector<std::string> texts;
    std::function<void(const TModalRequest&)> onBox;

private:
    TModalResponder fPrevious;
};

// A tracker that keeps the replies it gets.
class TRecordingTracker : public TTXTracker {
public:
    void OnReceivedMessage(DWORD* message, long length) override
    {
        replies.emplace_back(reinterpret_cast<const char*>(message), static_cast<size_t>(length));
        if (onReply)
            onReply(replies.back());
    }
    std::vector<std::string> replies;
    std::function<void(const std::string&)> onReply;
};

// Body helpers: a tagged body, or a bare header.
struct TTag {
    int32_t tag;
    std::string value;
};
inline TTag IntTag(int32_t tag, int32_t value)
{
    unsigned char b[4];
    WriteBE32(b, static_cast<uint32_t>(value));
    return {tag, std::string(reinterpret_cast<char*>(b), 4)};
}
inline TTag TextTag(int32_t tag, const std::string& text) { return {tag, text}; }

inline std::string Tagged(int32_t code, DWORD tracking, const std::vector<TTag>& tags)
{
    int32_t capacity = 0;
    for (const TTag& t : tags)
        capacity += 2 + static_cast<int32_t>((t.value.size() + 3) / 4);
    TTaggedYarloPacket packet(code, kTXHeaderWord1, tracking, capacity);
    for (const TTag& t : tags)
        packet.AddTaggedValue(t.tag, t.value.data(), static_cast<int32_t>(t.value.size()));
    DWORD* words = packet.GetPacket();
    return std::string(reinterpret_cast<const char*>(words), static_cast<size_t>(packet.GetByteLength()));
}
inline std::string Bare(int32_t code, DWORD tracking) { return MakeBareHeader(code, tracking).str(); }
inline std::string Framed(const std::string& body)
{
    return FrameMessage(body.data(), static_cast<int32_t>(body.size())).str();
}
inline DWORD TrackingOf(const std::string& body)
{
    DWORD word = 0;
    if (body.size() >= 12)
        std::memcpy(&word, body.data() + 8, 4);
    return word;
}
inline int32_t CodeOf(const std::string& body)
{
    return body.size() >= 4 ? static_cast<int32_t>(ReadBE32(body.data())) : -1;
}

// Pumps the event loop for a while (for "nothing more happens" checks).
inline void PumpFor(int ms)
{
    PumpMessagesUntil([] { return false; }, ms);
}

// A live connection over a socket pair; the test writes the server's bytes to Peer().
class TPairedConnection {
public:
    // type SOCK_SEQPACKET keeps the boundaries of the connection's writes: each record the peer
    // reads is one write.
    explicit TPairedConnection(const char* name = "pair", int type = SOCK_STREAM)
    {
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds), 0);
        fPeer = fds[1];
        connection = new CKServerConnection(static_cast<SOCKET>(fds[0]));
        CConnectionTemplate tmpl;
        tmpl.fName = name;
        EXPECT_TRUE(connection->Commence(name, &tmpl));
    }
    ~TPairedConnection()
    {
        if (fPeer >= 0)
            ::close(fPeer);
        DeleteLiveConnections();
        WSACleanup();
    }
    int Peer() const { return fPeer; }
    void ClosePeer()
    {
        ::close(fPeer);
        fPeer = -1;
    }
    void Write(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fPeer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }
    // Reads what the connection sent, waiting up to timeoutMs for count bytes.
    std::string Read(size_t count, int timeoutMs = 2000)
    {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd p{fPeer, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) {
                if (!PumpMessagesUntil(
                        [this] {
                            pollfd q{fPeer, POLLIN, 0};
                            return ::poll(&q, 1, 0) > 0;
                        },
                        timeoutMs))
                    break;
            }
            char buffer[65536];
            ssize_t n = ::recv(fPeer, buffer, std::min(sizeof buffer, count - bytes.size()), MSG_DONTWAIT);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }
    // True when the connection has left the live list.
    static bool Gone(CKServerConnection* c) { return !GetHostServices().GetLiveConnections().Find(c); }

    CKServerConnection* connection;

private:
    int fPeer = -1;
};

} // namespace conntest
