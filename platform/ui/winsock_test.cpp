/*
 * Exercises the Windows Sockets layer over real loopback TCP connections, with both ends of a
 * connection driven from the same thread. A hidden window stores the socket notifications as they
 * are dispatched; a test pumps messages until a wanted count has arrived, then checks counts,
 * errors and return values. The fixture starts the layer before a test and closes the tracked
 * sockets after it, and its helpers build a listener and a connected pair in the order the events
 * need. Notifications arrive while messages are pumped, so a check that an event does not come
 * first pumps for a short fixed time.
 */
#include "platform/ui/winsock.h"

#include "platform/ui/cwinapp.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// WM_USER begins the range a program may use for its own messages, so this number does not clash
// with a system message.
constexpr UINT kSocketMessage = WM_USER;

// One notification unpacked from its message. The layer sends one message per event, so event
// holds a single FD_ bit and can be compared with ==.
struct TNote {
    SOCKET s;
    int event;
    int error;
};

// A hidden window that records the socket notifications it gets.
class TSocketWindow : public CWnd {
public:
    // Kept in order of arrival and not cleared, so counts add up over the life of the window.
    std::vector<TNote> notes;
    // Runs inside the dispatch of the message and may pump messages itself, in which case it can
    // be entered again before it returns.
    std::function<void(const TNote&)> onNote;

    // The window has to exist before a test passes m_hWnd to WSAAsyncSelect, so it is created
    // here.
    TSocketWindow()
    {
        RECT rc{0, 0, 10, 10};
        Create(nullptr, "", 0, rc, nullptr, 0);
    }

    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (message != kSocketMessage)
            return CWnd::OnMessage(message, wParam, lParam, result);
        // The note is stored before onNote runs, so a handler that calls Count finds its own
        // notification already included.
        notes.push_back({static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam)});
        *result = 0;
        // The handler gets a reference into notes. It must finish with that reference before it
        // pumps messages, because a nested notification can make the vector reallocate.
        if (onNote)
            onNote(notes.back());
        return TRUE;
    }

    // Gives the total since the window was made. After one FD_WRITE from the connect and one from
    // a second select, the answer is 2, not 1.
    int Count(SOCKET s, int event) const
    {
        int n = 0;
        for (const TNote& note : notes)
            n += note.s == s && note.event == event;
        return n;
    }

    // Searches from the newest note backwards. The pointer is null without a match and holds only
    // until the next note is stored, so callers wait for the event first and use the result at
    // once.
    const TNote* Last(SOCKET s, int event) const
    {
        for (auto it = notes.rbegin(); it != notes.rend(); ++it)
            if (it->s == s && it->event == event)
                return &*it;
        return nullptr;
    }

    // count is a total, not a number of new events: to wait for one more, pass the number already
    // seen plus one.
    bool WaitFor(SOCKET s, int event, int count = 1, int ms = 3000)
    {
        return PumpMessagesUntil([&] { return Count(s, event) >= count; }, ms);
    }
};

// The condition is never true, so messages are pumped for the whole time. This gives an unwanted
// notification the chance to show up before a test checks that there was none.
void Settle(int ms = 50)
{
    PumpMessagesUntil([] { return false; }, ms);
}

// Takes the port in host order. Port 0 makes bind choose a free one, which PortOf then finds out.
sockaddr_in Loopback(u_short port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = winsock::inet_addr("127.0.0.1");
    return a;
}

// Returns the port in host order, or 0 if the lookup fails, since the address starts zeroed.
// EXPECT is used because the ASSERT macros need a function that returns void.
u_short PortOf(SOCKET s)
{
    sockaddr_in a{};
    int length = sizeof a;
    EXPECT_EQ(winsock::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
    return ntohs(a.sin_port);
}

class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    }
    // The test's window is a local of the test body, so it is already gone when this runs. The
    // sockets are closed first, a short pump lets messages still queued drain, and the start-up
    // made in SetUp is ended last.
    void TearDown() override
    {
        for (SOCKET s : open)
            closesocket(s);
        Settle(5);
        WSACleanup();
    }

    // Hands the socket back so that it can wrap the call that creates it. A failed call's
    // INVALID_SOCKET is not stored, so teardown does not try to close it.
    SOCKET Track(SOCKET s)
    {
        if (s != INVALID_SOCKET)
            open.push_back(s);
        return s;
    }

    // Needed before a test closes a tracked socket itself. The system reuses descriptor numbers,
    // so a stale entry could make teardown close something else.
    void Untrack(SOCKET s) { std::erase(open, s); }

    // A listening socket on a free loopback port with FD_ACCEPT sent to the window.
    SOCKET Listener(TSocketWindow& w)
    {
        SOCKET s = Track(winsock::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in any = Loopback(0);
        EXPECT_EQ(winsock::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        // Selected before listen, so FD_ACCEPT is already asked for when the first connection can
        // arrive.
        EXPECT_EQ(WSAAsyncSelect(s, w.m_hWnd, kSocketMessage, FD_ACCEPT), 0);
        EXPECT_EQ(winsock::listen(s, 2), 0);
        return s;
    }

    // A client connected to the listener through a non-blocking connect, and the server's end
    // of it (notifications as the server side asks).
    void Connect(TSocketWindow& w, SOCKET listener, SOCKET* client, SOCKET* server, long serverEvents)
    {
        *client = Track(winsock::socket(AF_INET, SOCK_STREAM, 0));
        // Selecting before connect makes the socket non-blocking, which is why the connect below
        // must end in WSAEWOULDBLOCK, and it makes sure FD_CONNECT is not missed.
        ASSERT_EQ(WSAAsyncSelect(*client, w.m_hWnd, kSocketMessage, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
        sockaddr_in to = Loopback(PortOf(listener));
        int rc = winsock::connect(*client, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ASSERT_EQ(rc, SOCKET_ERROR);
        ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        // The system completes the handshake from the listen queue, so FD_CONNECT can arrive
        // before the server side has called accept.
        ASSERT_TRUE(w.WaitFor(*client, FD_CONNECT));
        EXPECT_EQ(w.Last(*client, FD_CONNECT)->error, 0);
        ASSERT_TRUE(w.WaitFor(listener, FD_ACCEPT));
        *server = Track(winsock::accept(listener, nullptr, nullptr));
        ASSERT_NE(*server, INVALID_SOCKET);
        // The accepted socket starts with the listener's selection, which is FD_ACCEPT alone. This
        // call replaces it with the events the test wants on the server's end.
        ASSERT_EQ(WSAAsyncSelect(*server, w.m_hWnd, kSocketMessage, serverEvents), 0);
    }

    // Sockets that TearDown has to close. One that a test closes itself must be taken out first.
    std::vector<SOCKET> open;
};

} // namespace

// Uses no fixture, because it must begin with no start-up open: the first socket call is expected
// to fail.
TEST(WinsockStartup, VersionDescriptionAndCounting)
{
    WSADATA data;
    // The major version is the low byte, so MAKEWORD(0, 9) is 0x0900 and means 0.9. The refused
    // start must not count either, as the socket call after it shows.
    EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(winsock::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    EXPECT_EQ(data.wHighVersion, MAKEWORD(1, 1));
    EXPECT_STREQ(data.szDescription, WSADefaultDescription());
    EXPECT_NE(std::strncmp(data.szDescription, "Reflect", 7), 0);
    EXPECT_GT(data.iMaxSockets, 0);
    // This second success raises the count to 2. One WSACleanup brings it to 1, so sockets still
    // work; the next brings it to 0, and the one after that fails.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));   // the highest this layer offers
    EXPECT_EQ(WSACleanup(), 0);
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);   // one start-up is still open
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    SetWSAStartupBehaviourForTesting(WSASYSNOTREADY, nullptr);
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), WSASYSNOTREADY);
    SetWSAStartupBehaviourForTesting(0, "Reflect stack");
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_STREQ(data.szDescription, "Reflect stack");
    // Puts the layer's own description back, since the setting would otherwise reach tests that
    // run later in the same process.
    SetWSAStartupBehaviourForTesting(0, nullptr);
    EXPECT_EQ(WSACleanup(), 0);
}

TEST_F(WinsockTest, ConnectAcceptAndFirstWrite)
{
    TSocketWindow w;
    SOCKET listener = Listener(w);
    SOCKET client, server;
    Connect(w, listener, &client, &server, FD_READ | FD_WRITE | FD_CLOSE);
    // The connect completes with FD_CONNECT then FD_WRITE; the accepted socket, selected
    // again, is writable at once.
    ASSERT_TRUE(w.WaitFor(client, FD_WRITE));
    ASSERT_TRUE(w.WaitFor(server, FD_WRITE));
    // WaitFor stops at the first match. Pumping a little longer lets a duplicate arrive before the
    // exact counts are checked.
    Settle();
    EXPECT_EQ(w.Count(client, FD_CONNECT), 1);
    EXPECT_EQ(w.Count(client, FD_WRITE), 1);
    EXPECT_EQ(w.Count(server, FD_WRITE), 1);
    EXPECT_EQ(w.Count(client, FD_READ), 0);

    // Selecting again on a connected, writable socket brings another FD_WRITE (used to keep a
    // send queue draining).
    ASSERT_EQ(WSAAsyncSelect(client, w.m_hWnd, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE), 0);
    // The FD_WRITE from the connect is still in the notes, so the new one is the second.
    ASSERT_TRUE(w.WaitFor(client, FD_WRITE, 2));

    sockaddr_in peer{};
    int length = sizeof peer;
    // The peer of the server's end is the client, whose port the system chose, so just the address
    // is compared.
    ASSERT_EQ(winsock::getpeername(server, reinterpret_cast<sockaddr*>(&peer), &length), 0);
    EXPECT_EQ(peer.sin_addr.s_addr, winsock::inet_addr("127.0.0.1"));
}

TEST_F(WinsockTest, ReadIsPostedOnceAndAgainWhileDataRemains)
{
    TSocketWindow w;
    SOCKET listener = Listener(w);
    SOCKET client, server;
    Connect(w, listener, &client, &server, FD_READ | FD_WRITE | FD_CLOSE);

    ASSERT_EQ(winsock::send(server, "0123456789", 10, 0), 10);
    ASSERT_TRUE(w.WaitFor(client, FD_READ));
    Settle();
    EXPECT_EQ(w.Count(client, FD_READ), 1);   // no flood while the program has not read

    char buffer[16] = {};
    // Reads 4 of the 10 bytes. This recv is what allows the next FD_READ, and the 6 bytes left are
    // what cause it.
    ASSERT_EQ(winsock::recv(client, buffer, 4, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    ASSERT_TRUE(w.WaitFor(client, FD_READ, 2));   // six bytes remain
    ASSERT_EQ(winsock::recv(client, buffer, sizeof buffer, 0), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    Settle();
    // The second recv emptied the socket, so it must not bring a third FD_READ. With the peer
    // still open, a further recv would block rather than return 0.
    EXPECT_EQ(w.Count(client, FD_READ), 2);
    EXPECT_EQ(winsock::recv(client, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(w.Count(client, FD_CLOSE), 0);
}

TEST_F(WinsockTest, NotificationsKeepComingInsideAModalLoopOfAHandler)
{
    TSocketWindow w;
    SOCKET listener = Listener(w);
    SOCKET client, server;
    Connect(w, listener, &client, &server, FD_READ | FD_WRITE | FD_CLOSE);
    ASSERT_EQ(winsock::send(server, "ab", 2, 0), 2);

    int depth = 0, nestedReads = 0;
    // With "ab" sent, the first FD_READ enters at depth 1 and reads "a". The box then pumps
    // messages, the second FD_READ enters at depth 2 and reads "b", and nestedReads becomes 1.
    w.onNote = [&](const TNote& note) {
        if (note.s != client || note.event != FD_READ)
            return;
        ++depth;
        char byte;
        // Reading before the box opens is essential: without a recv no further FD_READ comes, and
        // the wait inside the box would time out.
        winsock::recv(client, &byte, 1, 0);
        // Just the outer call opens the box; the nested one must return so that the box's wait can
        // end.
        if (depth == 1) {
            // The handler opens a message box; the next FD_READ arrives inside it.
            TModalResponder previous = SetModalResponder([&](const TModalRequest&) {
                PumpMessagesUntil([&] { return w.Count(client, FD_READ) >= 2; }, 3000);
                return IDOK;
            });
            AfxMessageBox("busy");
            // The responder refers to locals of this test, so the previous one is put back as soon
            // as the box has closed.
            SetModalResponder(previous);
        } else {
            nestedReads += depth > 1;
        }
        --depth;
    };
    ASSERT_TRUE(w.WaitFor(client, FD_READ, 2));
    EXPECT_EQ(nestedReads, 1);
}

TEST_F(WinsockTest, AHandlerThatHasNotReadGetsNoSecondReadEvenInsideItsOwnLoop)
{
    TSocketWindow w;
    SOCKET listener = Listener(w);
    SOCKET client, server;
    Connect(w, listener, &client, &server, FD_READ | FD_WRITE | FD_CLOSE);
    ASSERT_EQ(winsock::send(server, "ab", 2, 0), 2);

    // -1 means the handler has not finished its loop yet. Once it is set, later FD_READs return at
    // once, so the one that follows the recv at the end does not start another loop.
    int readsInsideTheLoop = -1;
    w.onNote = [&](const TNote& note) {
        if (note.s != client || note.event != FD_READ || readsInsideTheLoop >= 0)
            return;
        // A box before reading: the data waits, and so do further notifications.
        Settle(100);
        // Leaves out the notification being handled: a count of 1 gives 0 extra reads.
        readsInsideTheLoop = w.Count(client, FD_READ) - 1;
    };
    ASSERT_TRUE(w.WaitFor(client, FD_READ));
    Settle();
    EXPECT_EQ(readsInsideTheLoop, 0);
    EXPECT_EQ(w.Count(client, FD_READ), 1);
    char byte;
    ASSERT_EQ(winsock::recv(client, &byte, 1, 0), 1);
    ASSERT_TRUE(w.WaitFor(client, FD_READ, 2));   // "b" remains
}

TEST_F(WinsockTest, OrderlyCloseComesAfterTheDataAndOnce)
{
    TSocketWindow w;
    SOCKET listener = Listener(w);
    SOCKET client, server;
    Connect(w, listener, &client, &server, FD_READ | FD_WRITE | FD_CLOSE);

    ASSERT_EQ(winsock::send(server, "abc", 3, 0), 3);
    // Ends the stream behind the data but keeps the descriptor open, so the server socket stays
    // tracked for teardown.
    ASSERT_EQ(winsock::shutdown(server, SD_BOTH), 0);
    ASSERT_TRUE(w.WaitFor(client, FD_READ));
    EXPECT_EQ(w.Count(client, FD_CLOSE), 0);   // not before the data has been read
    char buffer[8];
    ASSERT_EQ(winsock::recv(client, buffer, sizeof buffer, 0), 3);
    ASSERT_TRUE(w.WaitFor(client, FD_CLOSE));
    EXPECT_EQ(w.Last(client, FD_CLOSE)->error, 0);
    // Reading at the end of the stream gives 0, and the pumping after it shows that this read does
    // not bring a second FD_CLOSE.
    EXPECT_EQ(winsock::recv(client, buffer, sizeof buffer, 0), 0);
    Settle();
    EXPECT_EQ(w.Count(client, FD_CLOSE), 1);
}

// A program that reads on every FD_READ until nothing is left, as the editor's connection does:
// the end of the stream (orderly or a reset), whether it comes with the data or after it, is one
// FD_CLOSE with its error, after the data, and no flood of reads follows it. An end that comes
// after the data has been read reaches the program as FD_CLOSE alone, never as a failed read.
TEST_F(WinsockTest, AReaderThatDrainsEachReadGetsTheEndOnceAfterTheData)
{
    struct TCase {
        const char* why;
        bool reset;         // abortive close (linger 0) rather than an orderly one
        bool dataFirst;     // the data is read before the end comes
        int closeError;
    };
    // A reset that arrives while data is still unread is not in this table;
    // AResetBehindUnreadDataIsReportedOnceTheDataIsRead covers it.
    for (const TCase& c : {TCase{"orderly, with the data", false, false, 0}, TCase{"orderly, after the data", false, true, 0},
                           TCase{"reset, after the data", true, true, WSAECONNRESET}}) {
        SCOPED_TRACE(c.why);
        TSocketWindow w;
        SOCKET listener = Listener(w);
        SOCKET client, server;
        Connect(w, listener, &client, &server, FD_READ | FD_WRITE | FD_CLOSE);
        ASSERT_TRUE(w.WaitFor(client, FD_WRITE));
        std::string received;
        int ends = 0, errors = 0;
        // Stays -1 unless an FD_CLOSE arrives before all 5 bytes of "hello" have been received.
        int closesBeforeTheData = -1;
        w.onNote = [&](const TNote& note) {
            if (note.s != client)
                return;
            if (note.event == FD_CLOSE && received.size() < 5)
                closesBeforeTheData = w.Count(client, FD_CLOSE);
            if (note.event != FD_READ)
                return;
            char buffer[64];
            // Reads until recv gives no data. Running dry with WSAEWOULDBLOCK is the normal way
            // out and counts as neither an end nor an error.
            for (;;) {
                int n = winsock::recv(client, buffer, sizeof buffer, 0);
                if (n > 0) {
                    received.append(buffer, static_cast<size_t>(n));
                    continue;
                }
                if (n == 0)
                    ++ends;
                else if (WSAGetLastError() != WSAEWOULDBLOCK)
                    ++errors;
                break;
            }
        };
        ASSERT_EQ(winsock::send(server, "hello", 5, 0), 5);
        if (c.dataFirst) {
            // Waits until the handler has taken all the data, so that the end then comes on its
            // own.
            ASSERT_TRUE(PumpMessagesUntil([&] { return received.size() == 5; }, 3000));
        }
        if (c.reset) {
            // Linger on with 0 seconds makes closesocket drop the connection with a reset instead
            // of an orderly end.
            LINGER linger{1, 0};
            ASSERT_EQ(winsock::setsockopt(server, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&linger),
                                          sizeof linger), 0);
            Untrack(server);
            ASSERT_EQ(closesocket(server), 0);
        } else {
            ASSERT_EQ(winsock::shutdown(server, SD_BOTH), 0);
        }
        ASSERT_TRUE(w.WaitFor(client, FD_CLOSE));
        Settle();
        EXPECT_EQ(received, "hello");
        EXPECT_EQ(closesBeforeTheData, -1);
        EXPECT_EQ(w.Count(client, FD_CLOSE), 1);
        EXPECT_EQ(w.Last(client, FD_CLOSE)->error, c.closeError);
        EXPECT_LE(ends, 1);     // a read that saw the end is not offered again
        EXPECT_EQ(errors, 0);   // a failure is FD_CLOSE's error, not a failed read
        if (c.dataFirst) {
            EXPECT_EQ(ends, 0);   // an end that comes alone is FD_CLOSE only
        }
        // How many FD_READs come depends on timing, so this is an upper limit: a few are allowed,
        // a flood is not.
        EXPECT_LE(w.Count(client, FD_READ), 3);
        // The handler refers to locals declared after w, which are destroyed before it, so it is
        // removed while they still exist.
        w.onNote = nullptr;
    }
}

TEST_F(WinsockTest, AbortiveCloseWithLingerZeroResetsThePeer)
{
    TSocketWindow w;
    SOCKET listener = Listener(w);
    SOCKET client, server;
    Connect(w, listener, &client, &server, FD_READ | FD_WRITE | FD_CLOSE);
    ASSERT_TRUE(w.WaitFor(client, FD_WRITE));

    LINGER linger;
    linger.l_onoff = 1;
    linger.l_linger = 0;
    ASSERT_EQ(winsock::setsockopt(server, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&linger), sizeof linger), 0);
    ::linger posix{};
    // The option is read back in the system's own linger struct, which has int fields, while
    // setsockopt took a LINGER with 16-bit fields. Finding 1 and 0 here shows that the layer
    // converted the value when setting it.
    int length = sizeof posix;
    ASSERT_EQ(winsock::getsockopt(server, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&posix), &length), 0);
    EXPECT_EQ(posix.l_onoff, 1);
    EXPECT_EQ(posix.l_linger, 0);
    Untrack(server);
    ASSERT_EQ(closesocket(server), 0);
    ASSERT_TRUE(w.WaitFor(client, FD_CLOSE));
    EXPECT_EQ(w.Last(client, FD_CLOSE)->error, WSAECONNRESET);
}

// The peer dies with a reply on its way and a request of ours unread, so a reset follows the
// reply. The program reads the reply only after the reset came: the end must still be reported.
TEST_F(WinsockTest, AResetBehindUnreadDataIsReportedOnceTheDataIsRead)
{
    TSocketWindow w;
    SOCKET listener = Listener(w);
    SOCKET client, server;
    // The server's end asks for FD_CLOSE alone, so the request raises no FD_READ there and stays
    // unread, which the reset below depends on.
    Connect(w, listener, &client, &server, FD_CLOSE);
    ASSERT_TRUE(w.WaitFor(client, FD_WRITE));

    ASSERT_EQ(winsock::send(server, "reply", 5, 0), 5);
    ASSERT_EQ(winsock::send(client, "request", 7, 0), 7);
    // Shows that the reply has arrived but leaves it unread. The test pumps no messages from here
    // until it waits for FD_CLOSE.
    ASSERT_TRUE(w.WaitFor(client, FD_READ));
    ::usleep(20000);   // the request has reached the server's end, unread
    Untrack(server);
    ASSERT_EQ(closesocket(server), 0);   // unread data: the system resets the connection
    ::usleep(20000);   // the reset has arrived before the program reads

    char buffer[8];
    // All 5 bytes of "reply" must still be readable although the reset came in behind them.
    ASSERT_EQ(winsock::recv(client, buffer, sizeof buffer, 0), 5);
    ASSERT_TRUE(w.WaitFor(client, FD_CLOSE));
    EXPECT_EQ(w.Last(client, FD_CLOSE)->error, WSAECONNRESET);
}

TEST_F(WinsockTest, RefusedConnectReportsItsErrorAndNoWrite)
{
    TSocketWindow w;
    // A port nobody listens on: bind one, note it, close it.
    SOCKET probe = winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any = Loopback(0);
    ASSERT_EQ(winsock::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    u_short port = PortOf(probe);
    // The probe was not tracked, so it can be closed without Untrack.
    closesocket(probe);

    SOCKET client = Track(winsock::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(WSAAsyncSelect(client, w.m_hWnd, kSocketMessage, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
    sockaddr_in to = Loopback(port);
    int rc = winsock::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (rc == SOCKET_ERROR && WSAGetLastError() == WSAECONNREFUSED)
        return;   // refused at once: reported by the call itself
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(w.WaitFor(client, FD_CONNECT));
    EXPECT_EQ(w.Last(client, FD_CONNECT)->error, WSAECONNREFUSED);
    // The system's poll reports a socket whose connect failed as readable and writable. Pumping on
    // checks that the layer does not pass this on as FD_READ or FD_WRITE.
    Settle();
    EXPECT_EQ(w.Count(client, FD_WRITE), 0);
    EXPECT_EQ(w.Count(client, FD_READ), 0);
}

TEST_F(WinsockTest, SendThatWouldBlockBringsWriteOnceThereIsRoom)
{
    TSocketWindow w;
    SOCKET listener = Listener(w);
    SOCKET client, server;
    // The server's end gets no FD_READ, so what the client sends piles up until the test reads it
    // by hand further down.
    Connect(w, listener, &client, &server, FD_CLOSE);
    ASSERT_TRUE(w.WaitFor(client, FD_WRITE));
    // A small send buffer makes the sends block sooner.
    int small = 4096;
    winsock::setsockopt(client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small);

    std::vector<char> chunk(65536, 'x');
    // A send that goes through brings no FD_WRITE.
    ASSERT_EQ(winsock::send(client, chunk.data(), 100, 0), 100);
    Settle();
    EXPECT_EQ(w.Count(client, FD_WRITE), 1);

    long total = 0;
    int writesBefore = 0;
    // The loop is meant to end at the send that would block. The limit of 10000 rounds, at most
    // 655,360,000 bytes, keeps it finite if that does not happen.
    for (int i = 0; i < 10000; ++i) {
        // Taken before each send, so an FD_WRITE brought by the send that fails cannot already be
        // in the number it is compared with.
        writesBefore = w.Count(client, FD_WRITE);
        int n = winsock::send(client, chunk.data(), static_cast<int>(chunk.size()), 0);
        if (n == SOCKET_ERROR)
            break;
        // A non-blocking send may take just part of the chunk, so the returned count is added, not
        // the chunk's size.
        total += n;
    }
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    long drained = 0;
    // The condition does the draining: each time it is checked, it empties the server's end, which
    // makes room for the client, and the pumping in between delivers the FD_WRITE. Waiting without
    // reading would time out.
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            char buffer[65536];
            int n;
            while ((n = winsock::recv(server, buffer, sizeof buffer, 0)) > 0)
                drained += n;
            return w.Count(client, FD_WRITE) > writesBefore;
        },
        5000));
    EXPECT_GT(drained, 0);
    EXPECT_GT(total, 0);
}

TEST_F(WinsockTest, StoppingNotificationsAndClosingSilenceTheSocket)
{
    TSocketWindow w;
    SOCKET listener = Listener(w);
    SOCKET client, server;
    Connect(w, listener, &client, &server, FD_READ | FD_WRITE | FD_CLOSE);
    ASSERT_TRUE(w.WaitFor(client, FD_WRITE));

    // Stops the notifications but does not make the socket blocking again.
    ASSERT_EQ(WSAAsyncSelect(client, nullptr, 0, 0), 0);
    ASSERT_EQ(winsock::send(server, "late", 4, 0), 4);
    Settle();
    EXPECT_EQ(w.Count(client, FD_READ), 0);
    char buffer[8];
    EXPECT_EQ(winsock::recv(client, buffer, sizeof buffer, 0), 4);   // still non-blocking, data intact

    ASSERT_EQ(winsock::send(client, "x", 1, 0), 1);
    // The byte is left unread, so the server's end is closed with data and a notification behind
    // it.
    ASSERT_TRUE(w.WaitFor(server, FD_READ));
    Untrack(server);
    ASSERT_EQ(closesocket(server), 0);   // a notification already queued is harmless
    Settle();
    // The system calls a closed descriptor EBADF; the layer is expected to report WSAENOTSOCK, not
    // WSAEBADF.
    EXPECT_EQ(winsock::recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinsockTest, SocketConnectedElsewhereGetsNotificationsWhenSelected)
{
    TSocketWindow w;
    SOCKET listener = Listener(w);
    // Connected with plain blocking calls, as a login done by hand would.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to = Loopback(PortOf(listener));
    // Returns although accept has not been called, because the system completes the connection
    // from the listen queue.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // A SOCKET is the descriptor itself, so a cast is enough, and tracking it hands the closing to
    // teardown.
    SOCKET client = Track(static_cast<SOCKET>(fd));
    ASSERT_TRUE(w.WaitFor(listener, FD_ACCEPT));
    SOCKET server = Track(winsock::accept(listener, nullptr, nullptr));
    ASSERT_NE(server, INVALID_SOCKET);

    // The layer had no part in this connect, so it has to find out for itself that the socket is
    // connected before it can bring the FD_WRITE.
    ASSERT_EQ(WSAAsyncSelect(client, w.m_hWnd, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE), 0);
    ASSERT_TRUE(w.WaitFor(client, FD_WRITE));
    ASSERT_EQ(winsock::send(server, "hi", 2, 0), 2);
    ASSERT_TRUE(w.WaitFor(client, FD_READ));
}

TEST_F(WinsockTest, ErrorsCarryWindowsNumbers)
{
    TSocketWindow w;
    SOCKET listener = Listener(w);
    sockaddr_in taken = Loopback(PortOf(listener));
    SOCKET second = Track(winsock::socket(AF_INET, SOCK_STREAM, 0));
    char buffer[4];

    // Each call is wrapped to return int, so that functions with different parameters fit in one
    // table and share the check for SOCKET_ERROR.
    struct TCase {
        const char* what;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"bind to a port in use",
         [&] { return winsock::bind(second, reinterpret_cast<sockaddr*>(&taken), sizeof taken); }, WSAEADDRINUSE},
        {"recv on an unconnected socket", [&] { return winsock::recv(second, buffer, sizeof buffer, 0); }, WSAENOTCONN},
        {"send on an unconnected socket", [&] { return winsock::send(second, "x", 1, 0); }, WSAENOTCONN},
        {"close of no socket", [] { return closesocket(SOCKET(999999)); }, WSAENOTSOCK},
        {"select on no socket", [&] { return WSAAsyncSelect(SOCKET(999999), w.m_hWnd, kSocketMessage, FD_READ); }, WSAENOTSOCK},
        {"select to no window",
         [&] { return WSAAsyncSelect(second, reinterpret_cast<HWND>(uintptr_t(1)), kSocketMessage, FD_READ); }, WSAEINVAL},
        {"cancel with no blocking call", [] { return WSACancelBlockingCall(); }, WSAEINVAL},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the error left by the case before. Two cases in a row expect WSAENOTCONN, and the
        // second could otherwise pass on the first one's error.
        WSASetLastError(0);
        EXPECT_EQ(c.call(), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), c.expected);
    }
    EXPECT_FALSE(WSAIsBlocking());
}

TEST_F(WinsockTest, NameLookUp)
{
    EXPECT_EQ(winsock::inet_addr("127.0.0.1"), htonl(0x7F000001));
    // 192, 168, 1 and 2 are C0, A8, 01 and 02 in hexadecimal. htonl turns that number into network
    // order, the form inet_addr returns.
    EXPECT_EQ(winsock::inet_addr("192.168.1.2"), htonl(0xC0A80102));
    EXPECT_EQ(winsock::inet_addr("not an address"), INADDR_NONE);

    hostent* h = winsock::gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addrtype, AF_INET);
    EXPECT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    bool loopback = false;
    // The address list ends with a null pointer. A host may have several addresses, so one match
    // anywhere in the list is enough.
    for (char** a = h->h_addr_list; *a; ++a)
        loopback |= reinterpret_cast<in_addr*>(*a)->s_addr == htonl(0x7F000001);
    EXPECT_TRUE(loopback);

    // Reuses h, since the next lookup on this thread ends the life of the earlier result.
    h = winsock::gethostbyname("10.1.2.3");   // a dotted name resolves to itself
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reinterpret_cast<in_addr*>(h->h_addr_list[0])->s_addr, htonl(0x0A010203));

    EXPECT_EQ(winsock::gethostbyname(""), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    // The .invalid domain is reserved so that its names do not resolve.
    EXPECT_EQ(winsock::gethostbyname("no-such-host.invalid"), nullptr);
    int error = WSAGetLastError();
    // Which error comes depends on the resolver of the machine; one that cannot reach a name
    // server may give WSATRY_AGAIN, for example.
    EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN || error == WSANO_DATA) << error;
}
