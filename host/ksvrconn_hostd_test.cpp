// A live session with the stand-in host server, run as a child process on a free port: the
// login is done by hand (as the login dialog does) and the socket handed to the connection.
#include "host/hostdfixture.h"

#include "foundation/errtexts.h"
#include "platform/core/tickcount.h"

#include <gtest/gtest.h>

using namespace conntest;

namespace {

// A request body in whole words.
std::vector<DWORD> Words(const std::string& body)
{
    // Rounds up to whole words: a body of 13 bytes gives (13 + 3) / 4 = 4 words. The vector starts
    // zeroed, so the three bytes past the body are zero.
    std::vector<DWORD> words((body.size() + 3) / 4);
    std::memcpy(words.data(), body.data(), body.size());
    return words;
}

BOOL Send(CKServerConnection* c, const std::string& body, TTXTracker* tracker)
{
    // SendRequest takes writable words and the tracker's ID goes out in the message, so it works
    // on a copy and the caller's body stays as built. The length passed is the body's own byte
    // count, not the rounded one.
    std::vector<DWORD> words = Words(body);
    return c->SendRequest(words.data(), static_cast<long>(body.size()), tracker);
}

std::string OpenRequest(const char* path)
{
    // The tracking word is left 0 here, because SendRequest puts the tracker's ID in its place.
    return Tagged(txOpenFile, 0, {IntTag(tagOpenFlags, 0), TextTag(tagPathName, path)});
}

int32_t IntOf(const std::string& body, int32_t tag)
{
    // No test expects this value, so a total that was never filled in fails the comparison.
    int32_t value = -999;
    TTaggedYarloPacket(body.data(), static_cast<int32_t>(body.size())).RetrieveValue(tag, &value);
    return value;
}

class LiveSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
    }
    void TearDown() override
    {
        // The host lets go of its state while Winsock is still started. The tick offset outlives
        // the fixture object, so it must go back to 0 or the next test would run with a shifted
        // clock.
        host.Reset();
        WSACleanup();
        SetTickCountOffsetForTesting(0);
    }
    // Starts the server with the faults, logs in and waits for the server information.
    // The served folder holds ann's home with three small files.
    CKServerConnection* Start(const std::vector<std::string>& faults = {})
    {
        // On a second Start in the same test the new server is built before the old one is
        // destroyed.
        server = std::make_unique<THostd>("conn-hostd-");
        server->ServeAnn(false);
        // Each file has a different number of lines, so the total in a reply tells which file it
        // answers for.
        server->AddFile("/home/ann/one.txt", "a\n");
        server->AddFile("/home/ann/two.txt", "a\nb\n");
        server->AddFile("/home/ann/three.txt", "a\nb\nc\n");
        if (!server->Launch(faults))
            return nullptr;
        return LogInAndWait(server->port);
    }

    TConnTestHost host;
    TBoxRecorder boxes;
    // Declared last and so destroyed first, after TearDown has already reset the host.
    std::unique_ptr<THostd> server;
};

TEST_F(LiveSession, RequestsAndRepliesTravelBetweenTrackersAndTheServer)
{
    CKServerConnection* c = Start();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->ServerGlobalsValid());
    EXPECT_EQ(c->GetHostType(), "HP-UX (yarlo-hostd)");
    EXPECT_EQ(c->GetHostProcessID(), std::to_string(server->pid).c_str());
    EXPECT_FALSE(c->GetServerVersion().IsEmpty());
    EXPECT_FALSE(c->IsMPEHost());
    EXPECT_TRUE(c->GetServerGlobals()->fCOBXTagsSupported);
    // The connection is found under capitals too, while other tests look it up as "hostd".
    EXPECT_EQ(GetHostServices().FindConnection("HOSTD"), c);

    TRecordingTracker one, two, three;
    c->RegisterTracker(&one);
    c->RegisterTracker(&two);
    c->RegisterTracker(&three);
    {
        // A requester that goes away before its reply arrives.
        TRecordingTracker gone;
        c->RegisterTracker(&gone);
        // The tracker is destroyed at the closing brace with its request still open. The reply
        // then names an ID nobody holds and must be dropped without a message box.
        ASSERT_TRUE(Send(c, OpenRequest("two.txt"), &gone));
    }
    // The order differs from that of the trackers' registration, so replies handed out by position
    // instead of by tracking word would show the wrong line totals.
    ASSERT_TRUE(Send(c, OpenRequest("three.txt"), &three));
    ASSERT_TRUE(Send(c, OpenRequest("one.txt"), &one));
    ASSERT_TRUE(Send(c, OpenRequest("two.txt"), &two));
    ASSERT_TRUE(PumpMessagesUntil([&] { return one.replies.size() + two.replies.size() + three.replies.size() == 3; },
                                  5000));
    // Leaves time for a duplicate or stray reply to turn up before the counts are checked.
    PumpFor(100);
    ASSERT_EQ(one.replies.size(), 1u);
    ASSERT_EQ(two.replies.size(), 1u);
    ASSERT_EQ(three.replies.size(), 1u);
    EXPECT_EQ(IntOf(one.replies[0], tagTotalLines), 1);
    EXPECT_EQ(IntOf(two.replies[0], tagTotalLines), 2);
    EXPECT_EQ(IntOf(three.replies[0], tagTotalLines), 3);
    EXPECT_EQ(TrackingOf(two.replies[0]), two.GetTrackingID());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(host.posted.empty());

    long requests, received, bytesSent, bytesReceived, queued, high, size;
    c->GetActivityStats(&requests, &received, &bytesSent, &bytesReceived, &queued, &high, &size);
    // The request of the vanished tracker counts as well, while the login made by hand does not.
    EXPECT_EQ(requests, 4);
    EXPECT_EQ(received, 5);   // the server information and four replies
    EXPECT_EQ(queued, 0);
}

TEST_F(LiveSession, KeepAlivesAreAnsweredAndTimed)
{
    CKServerConnection* c = Start();
    ASSERT_NE(c, nullptr);
    // Eight passes are more than the six unanswered keep-alives that end a session, so this also
    // shows that each answer resets the count.
    for (int pass = 0; pass < 8; ++pass) {
        host.KeepAlivePass();
        EXPECT_EQ(c->GetUnansweredKeepAlives(), 1);
        // The clock jumps between sending and handling the answer. On pass 0 it goes from 0 to
        // 1000 and on pass 1 from 1000 to 2000, so each measured time is at least 1000 ms.
        SetTickCountOffsetForTesting(static_cast<DWORD>(1000 * (pass + 1)));
        ASSERT_TRUE(PumpMessagesUntil([c] { return c->GetUnansweredKeepAlives() == 0; }, 5000)) << pass;
    }
    DWORD last, longest, again;
    c->GetResponseStats(&last, &longest, &again);
    EXPECT_GE(last, 1000u);
    EXPECT_GE(longest, last);
    EXPECT_FALSE(c->IsErrorTerminated());
}

TEST_F(LiveSession, AServerThatStopsAnsweringKeepAlivesIsDroppedAfterTheSixth)
{
    CKServerConnection* c = Start({"--ignore-keepalive"});
    ASSERT_NE(c, nullptr);
    for (int pass = 1; pass <= 5; ++pass) {
        host.KeepAlivePass();
        // Gives an answer the chance to arrive, so the count grows because the server is silent
        // and not because nothing was read.
        PumpFor(50);
        EXPECT_FALSE(c->IsErrorTerminated()) << pass;
    }
    // The sixth pass ends the session by itself, with no messages pumped in between.
    host.KeepAlivePass();
    EXPECT_TRUE(c->IsErrorTerminated());
    std::string expected = "Cannot continue editing on connection hostd because the connection timed out.  The host "
                           "process identifier for this connection was " +
                           std::to_string(server->pid) + ".";
    EXPECT_EQ(host.posted, std::vector<std::string>{expected});
    // Termination just marks the connection. It is removed here, so the pointer must not be used
    // afterwards.
    host.AttendToConnections();
    EXPECT_EQ(GetHostServices().FindConnection("hostd"), nullptr);
}

TEST_F(LiveSession, AServerThatClosesTheConnectionEndsTheSessionAfterItsLastReply)
{
    CKServerConnection* c = Start({"--drop-after", "2"});
    ASSERT_NE(c, nullptr);
    TRecordingTracker t;
    c->RegisterTracker(&t);
    ASSERT_TRUE(Send(c, OpenRequest("one.txt"), &t));
    // Waits for the end of the session and not for the reply, so the next check shows that the
    // reply sent before the close was still delivered.
    ASSERT_TRUE(PumpMessagesUntil([c] { return c->IsErrorTerminated(); }, 5000));
    EXPECT_EQ(t.replies.size(), 1u);
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_NE(host.posted[0].find("because the host closed the connection."), std::string::npos);
    // The connection object still exists at this point, but once marked it refuses new requests.
    EXPECT_FALSE(Send(c, OpenRequest("two.txt"), &t));
    host.AttendToConnections();
    EXPECT_EQ(GetHostServices().FindConnection("hostd"), nullptr);
    // The tracker outlives the connection, so its pointer must be cleared when the connection is
    // removed.
    EXPECT_EQ(t.GetConnection(), nullptr);
}

TEST_F(LiveSession, AShortReplyIsRefusedAndTheSessionGoesOn)
{
    CKServerConnection* c = Start({"--malformed", "2:short"});
    ASSERT_NE(c, nullptr);
    TRecordingTracker t;
    c->RegisterTracker(&t);
    ASSERT_TRUE(Send(c, OpenRequest("one.txt"), &t));
    // The refused reply never reaches the tracker, so the message box is the sign to wait for.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !boxes.texts.empty(); }, 5000));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Received invalid message from host."});
    EXPECT_TRUE(t.replies.empty());
    // The same tracker can ask again: the bad body was taken off the stream whole, and the next
    // reply is read from its proper start.
    ASSERT_TRUE(Send(c, OpenRequest("three.txt"), &t));
    ASSERT_TRUE(PumpMessagesUntil([&] { return t.replies.size() == 1; }, 5000));
    EXPECT_EQ(IntOf(t.replies[0], tagTotalLines), 3);
    EXPECT_FALSE(c->IsErrorTerminated());
}

TEST_F(LiveSession, AReplyWithBrokenEntriesReachesItsTrackerAndReadsAsEmpty)
{
    CKServerConnection* c = Start({"--malformed", "2:tags"});
    ASSERT_NE(c, nullptr);
    TRecordingTracker t;
    c->RegisterTracker(&t);
    ASSERT_TRUE(Send(c, OpenRequest("two.txt"), &t));
    // Routing needs the header alone, so damaged entries do not stop delivery. The receiver has to
    // cope with them, and here a lookup finds no file handle.
    ASSERT_TRUE(PumpMessagesUntil([&] { return t.replies.size() == 1; }, 5000));
    TTaggedYarloPacket packet(t.replies[0].data(), static_cast<int32_t>(t.replies[0].size()));
    EXPECT_FALSE(packet.IsWellFormed());
    EXPECT_FALSE(packet.HasTag(tagFileHandle));
    EXPECT_FALSE(c->IsErrorTerminated());
}

TEST_F(LiveSession, TheServerCanRefuseALiveSession)
{
    struct Case {
        const char* kind;
        std::string message;
    } cases[] = {
        {"info", "The server refused the session (fault option)."},
        {"rejected", ServerErrorText(31).GetString()},
    };
    for (const Case& k : cases) {
        // Clears what the previous case left behind, since each case expects exactly one posted
        // message.
        host.Reset();
        CKServerConnection* c = Start({"--refuse-session", k.kind});
        // The login itself succeeds and the refusal ends the session later, so Start still returns
        // a connection.
        ASSERT_NE(c, nullptr) << k.kind;
        ASSERT_TRUE(PumpMessagesUntil([c] { return c->IsErrorTerminated(); }, 5000)) << k.kind;
        PumpFor(100);   // the server's close that follows adds nothing
        ASSERT_EQ(host.posted.size(), 1u) << k.kind;
        EXPECT_EQ(host.posted[0], k.message) << k.kind;
        host.AttendToConnections();
        EXPECT_EQ(GetHostServices().FindConnection("hostd"), nullptr) << k.kind;
    }
}

} // namespace
