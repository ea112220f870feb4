// Helpers of the connection tests: boxes and posted messages recorded, a connection over one end
// of a socket pair whose other end plays the server, and bodies built for it.
#pragma once

#include "app/tarnvaleapp.h"
#include "documents/commands.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"
#include "host/tracker.h"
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

// The application's pending commands, read through a member pointer of a derived class.
struct TAppPeek : CTarnvaleApp {
    static CObList& Pending() { return GetTarnvaleApp().*(&TAppPeek::fPendingCommands); }
};

// Texts of the message commands waiting in the application's queue, oldest first.
inline std::vector<std::string> PostedMessages()
{
    std::vector<std::string> texts;
    CObList& pending = TAppPeek::Pending();
    for (POSITION pos = pending.GetTailPosition(); pos;) {
        auto* command = dynamic_cast<TEditorInteractCommand*>(pending.GetPrev(pos));
        texts.push_back(command ? command->GetMessageText().GetString() : "(other)");
    }
    return texts;
}

// Deletes every live connection and pending command, so that tests start clean.
inline void ResetApplication()
{
    while (!GetTarnvaleApp().fLiveConnections.IsEmpty()) {
        auto* connection = static_cast<CKServerConnection*>(GetTarnvaleApp().fLiveConnections.RemoveHead());
        delete connection;
    }
    GetTarnvaleApp().FlushPendingCommands(nullptr);
    GetTarnvaleApp().fConnectionAttention = FALSE;
    GetTarnvaleApp().fTickCount = 0;
    GetTarnvaleApp().fLastKeepAliveTick = 0;
    GetTarnvaleApp().fExiting = FALSE;
}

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
    explicit TPairedConnection(const char* name = "pair")
    {
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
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
        ResetApplication();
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
    static bool Gone(CKServerConnection* c) { return !GetTarnvaleApp().fLiveConnections.Find(c); }

    CKServerConnection* connection;

private:
    int fPeer = -1;
};

} // namespace conntest
