// The connection over a socket pair whose far end plays the server: framing, routing by code and
// tracking word, deferral while a reply is being handled, keep-alives, failures and the send
// queue.
#include "host/conntesthelp.h"

#include "foundation/icc.h"
#include "platform/core/cfile.h"
#include "platform/core/tickcount.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

using namespace conntest;

namespace {

class ConnectionTest : public ::testing::Test {
protected:
    void TearDown() override { SetTickCountOffsetForTesting(0); }

    TConnTestHost host;
    TBoxRecorder boxes;
    TPairedConnection pair;
    CKServerConnection* c = pair.connection;
};

TEST_F(ConnectionTest, RepliesGoToTheTrackerNamedByTheirTrackingWord)
{
    TRecordingTracker a, b, d;
    c->RegisterTracker(&a);
    c->RegisterTracker(&b);
    c->RegisterTracker(&d);
    EXPECT_EQ(a.GetTrackingID(), 0xFFFF0000u);
    EXPECT_EQ(b.GetTrackingID(), 0xFFFF0001u);
    EXPECT_EQ(d.GetTrackingID(), 0xFFFF0002u);

    pair.Write(Framed(Tagged(txGetLines, b.GetTrackingID(), {IntTag(tagFirstLine, 7)})) +
               Framed(Tagged(txOpenFile, a.GetTrackingID(), {})));
    ASSERT_TRUE(PumpMessagesUntil([&] { return a.replies.size() == 1 && b.replies.size() == 1; }, 2000));
    EXPECT_EQ(CodeOf(b.replies[0]), txGetLines);
    EXPECT_EQ(CodeOf(a.replies[0]), txOpenFile);
    EXPECT_TRUE(d.replies.empty());
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ConnectionTest, SendRequestFramesTheMessageAndWritesTheTrackersID)
{
    TRecordingTracker t;
    c->RegisterTracker(&t);
    std::string body = Tagged(txGetLines, 0, {IntTag(tagLineCount, 3)});
    std::vector<DWORD> words((body.size() + 3) / 4);
    std::memcpy(words.data(), body.data(), body.size());
    ASSERT_TRUE(c->SendRequest(words.data(), static_cast<long>(body.size()), &t));

    std::string sent = pair.Read(4 + body.size());
    ASSERT_EQ(sent.size(), 4 + body.size());
    EXPECT_EQ(ReadBE32(sent.data()), body.size());
    EXPECT_EQ(TrackingOf(sent.substr(4)), t.GetTrackingID());
    EXPECT_EQ(sent.substr(16), body.substr(12));   // the rest as built
}

TEST(ConnectionWrites, EachRequestLeavesInOneWrite)
{
    // A packet socket keeps the boundaries of the writes: each record read is one write.
    TPairedConnection pair("packets", SOCK_SEQPACKET);
    CKServerConnection* connection = pair.connection;
    for (size_t size : {0u, 3u, 5000u}) {
        std::string body = Tagged(txGetLines, 0, {TextTag(tagSearchString, std::string(size, 'x'))});
        std::vector<DWORD> words((body.size() + 3) / 4);
        std::memcpy(words.data(), body.data(), body.size());
        ASSERT_TRUE(connection->SendRequest(words.data(), static_cast<long>(body.size()), nullptr));
        char record[65536];
        ssize_t n = ::recv(pair.Peer(), record, sizeof record, MSG_DONTWAIT);
        ASSERT_EQ(n, static_cast<ssize_t>(4 + body.size())) << size;
        EXPECT_EQ(ReadBE32(record), body.size());
    }
}

// Reads what the connection wrote off the server's end of a packet pair, where each record is one
// write: adds each write's count of messages to writes and answers how many writes there were.
size_t DrainWrites(TPairedConnection& pair, std::vector<size_t>& writes)
{
    char record[65536];
    for (ssize_t n; (n = ::recv(pair.Peer(), record, sizeof record, MSG_DONTWAIT)) > 0;) {
        size_t count = 0;
        for (ssize_t at = 0; at + 4 <= n; at += 4 + static_cast<ssize_t>(ReadBE32(record + at)))
            ++count;
        writes.push_back(count);
    }
    return writes.size();
}

// A tracker that answers each reply with a request of its own has it written at once, in a write
// of its own, also while other whole replies wait behind the one it handles in the same read (the
// server then prepares its answer while they are handled), and a keep-alive sent meanwhile leaves
// after it.
TEST(ConnectionWrites, EachRequestLeavesAtOnceWhateverTheRepliesReadWithIt)
{
    enum TReply { kAnswered, kSilent, kAnsweredWithKeepAlive, kKeepAliveReply };
    struct TCase {
        const char* why;
        std::vector<std::vector<TReply>> reads;
        bool cutLast = false;                  // the first read's last reply ends in the second read
        std::vector<size_t> writes;            // messages in each write the server reads
    } cases[] = {
        {"one reply a read", {{kAnswered}, {kAnswered}}, false, {1, 1}},
        {"three replies in one read", {{kAnswered, kAnswered, kAnswered}}, false, {1, 1, 1}},
        {"the next one cut across reads", {{kAnswered, kAnswered}, {}}, true, {1, 1}},
        {"replies for a tracker that sends nothing and for none between",
         {{kAnswered, kSilent, kKeepAliveReply, kAnswered}}, false, {1, 1}},
        {"a keep-alive meanwhile", {{kAnsweredWithKeepAlive, kAnswered}}, false, {1, 1, 1}},
    };
    for (const TCase& c : cases) {
        TPairedConnection pair("packets", SOCK_SEQPACKET);
        CKServerConnection* connection = pair.connection;
        TRecordingTracker sender, silent;
        connection->RegisterTracker(&sender);
        connection->RegisterTracker(&silent);
        PumpFor(10);   // the first write notice, which would write whatever waits, goes by
        // The server's side: each record read is one write of the connection.
        std::vector<size_t> writes;
        auto drain = [&] { return DrainWrites(pair, writes); };
        std::vector<bool> outAtOnce;
        size_t requests = 0;
        sender.onReply = [&](const std::string& body) {
            std::string request = Tagged(txGetLines, 0, {IntTag(tagFirstLine, static_cast<int32_t>(requests++))});
            std::vector<DWORD> words((request.size() + 3) / 4);
            std::memcpy(words.data(), request.data(), request.size());
            const size_t before = drain();
            ASSERT_TRUE(connection->SendRequest(words.data(), static_cast<long>(request.size()), &sender));
            outAtOnce.push_back(drain() > before);
            if (CodeOf(body) == txUndo)
                connection->SendKeepAlive();
        };
        size_t expected = 0;
        std::vector<std::string> reads;
        for (const std::vector<TReply>& read : c.reads) {
            reads.emplace_back();
            for (TReply r : read) {
                reads.back() += r == kKeepAliveReply
                                    ? Framed(Bare(txKeepAlive, 0))
                                    : Framed(Tagged(r == kAnsweredWithKeepAlive ? txUndo : txGetLines,
                                                    (r == kSilent ? silent : sender).GetTrackingID(), {}));
                expected += r == kSilent || r == kKeepAliveReply ? 0 : 1;
            }
        }
        if (c.cutLast) {
            std::string& first = reads[0];
            const size_t keep = first.size() - 5;
            reads[1] = first.substr(keep) + reads[1];
            first.resize(keep);
        }
        for (const std::string& bytes : reads) {
            ASSERT_EQ(::send(pair.Peer(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
            PumpFor(30);
        }
        ASSERT_TRUE(PumpMessagesUntil([&] { return requests == expected; }, 2000)) << c.why;
        PumpFor(10);
        drain();
        EXPECT_EQ(outAtOnce, std::vector<bool>(expected, true)) << c.why;
        EXPECT_EQ(writes, c.writes) << c.why;
    }
}

// Requests sent while writes are held are queued, and leave together in one write when the last
// hold ends; without a hold each leaves in a write of its own.
TEST(ConnectionWrites, RequestsSentWhileHeldLeaveInOneWriteWhenTheLastHoldEnds)
{
    struct TCase {
        const char* why;
        int holds;                        // nested holds around the requests
        size_t requests;
        std::vector<size_t> writes;       // messages in each write, once every hold has ended
    } cases[] = {
        {"no hold", 0, 3, {1, 1, 1}},
        {"one hold", 1, 3, {3}},
        {"nested holds", 2, 2, {2}},
    };
    for (const TCase& c : cases) {
        TPairedConnection pair("packets", SOCK_SEQPACKET);
        CKServerConnection* connection = pair.connection;
        PumpFor(10);   // the first write notice, which would write whatever waits, goes by
        std::vector<size_t> writes;
        auto drain = [&] { return DrainWrites(pair, writes); };
        for (int i = 0; i < c.holds; ++i)
            connection->HoldWrites();
        for (size_t i = 0; i < c.requests; ++i) {
            std::string body = Tagged(txGetLines, 0, {IntTag(tagFirstLine, static_cast<int32_t>(i))});
            std::vector<DWORD> words((body.size() + 3) / 4);
            std::memcpy(words.data(), body.data(), body.size());
            ASSERT_TRUE(connection->SendRequest(words.data(), static_cast<long>(body.size()), nullptr)) << c.why;
        }
        for (int i = 0; i < c.holds; ++i) {
            drain();
            EXPECT_TRUE(writes.empty()) << c.why << ": written while held";
            connection->ReleaseWrites();
        }
        drain();
        EXPECT_EQ(writes, c.writes) << c.why;
        EXPECT_FALSE(connection->IsErrorTerminated()) << c.why;
    }
}

// While a reply is handled, the connection tells whether the message right behind it in the same
// read has come in whole and is for the same tracker.
TEST(ConnectionWrites, AHandlerIsToldWhetherItsTrackersNextReplyWaitsWholeBehindIt)
{
    enum TNext { kMine, kOthers, kKeepAliveReply };
    struct TCase {
        const char* why;
        std::vector<TNext> replies;       // in one write of the server, the first one mine
        bool cutLast;                     // the last one's final bytes come in a later write
        std::vector<bool> told;           // what each of my replies was told
    } cases[] = {
        {"two of mine together", {kMine, kMine}, false, {true, false}},
        {"three of mine together", {kMine, kMine, kMine}, false, {true, true, false}},
        {"mine cut across writes", {kMine, kMine}, true, {false, false}},
        {"another tracker's next", {kMine, kOthers, kMine}, false, {false, false}},
        {"a keep-alive reply next", {kMine, kKeepAliveReply, kMine}, false, {false, false}},
    };
    for (const TCase& c : cases) {
        TPairedConnection pair("packets", SOCK_SEQPACKET);
        CKServerConnection* connection = pair.connection;
        TRecordingTracker mine, others;
        connection->RegisterTracker(&mine);
        connection->RegisterTracker(&others);
        std::vector<bool> told;
        mine.onReply = [&](const std::string&) { told.push_back(connection->WholeReplyWaitingFor(&mine)); };
        std::string bytes;
        for (TNext n : c.replies)
            bytes += n == kKeepAliveReply ? Framed(Bare(txKeepAlive, 0))
                                          : Framed(Tagged(txGetLines, (n == kMine ? mine : others).GetTrackingID(),
                                                          {TextTag(tagLineValue, "text")}));
        const size_t keep = c.cutLast ? bytes.size() - 3 : bytes.size();
        pair.Write(bytes.substr(0, keep));
        PumpFor(30);
        if (keep < bytes.size())
            pair.Write(bytes.substr(keep));
        ASSERT_TRUE(PumpMessagesUntil([&] { return told.size() == c.told.size(); }, 2000)) << c.why;
        EXPECT_EQ(told, c.told) << c.why;
        EXPECT_FALSE(connection->WholeReplyWaitingFor(&mine)) << c.why << ": outside any handler";
    }
}

// The trace switches come from the application's settings, which cost a search each time: one
// read notification reads them once, however many replies it brings and requests their handlers send.
TEST_F(ConnectionTest, OneReadReadsTheTraceSwitchesOnceForAllItsRepliesAndTheirRequests)
{
    TRecordingTracker t;
    c->RegisterTracker(&t);
    t.onReply = [&](const std::string&) {
        std::string body = Tagged(txGetLines, 0, {IntTag(tagFirstLine, 1)});
        std::vector<DWORD> words((body.size() + 3) / 4);
        std::memcpy(words.data(), body.data(), body.size());
        EXPECT_TRUE(c->SendRequest(words.data(), static_cast<long>(body.size()), &t));
    };
    PumpFor(10);   // the first write notice goes by
    std::string replies;
    for (int i = 0; i < 3; ++i)
        replies += Framed(Tagged(txGetLines, t.GetTrackingID(), {TextTag(tagLineValue, "line")}));
    pair.Write(replies);
    const int before = host.fTraceOptionReads;
    c->ReadSocketData();
    EXPECT_EQ(t.replies.size(), 3u);
    EXPECT_EQ(host.fTraceOptionReads - before, 1);
    // The requests went out all the same.
    char bytes[4096];
    ssize_t got = 0;
    for (ssize_t n; (n = ::recv(pair.Peer(), bytes + got, sizeof bytes - got, MSG_DONTWAIT)) > 0;)
        got += n;
    size_t requests = 0;
    for (ssize_t at = 0; at + 4 <= got; at += 4 + static_cast<ssize_t>(ReadBE32(bytes + at)))
        ++requests;
    EXPECT_EQ(requests, 3u);
    c->DeregisterTracker(&t);
}

TEST_F(ConnectionTest, MessagesArriveWholeWhateverTheirPieces)
{
    TRecordingTracker t;
    c->RegisterTracker(&t);
    std::string first = Tagged(txGetLines, t.GetTrackingID(), {TextTag(tagLineValue, std::string(5000, 'x'))});
    std::string second = Tagged(txGetLines, t.GetTrackingID(), {TextTag(tagLineValue, "second")});
    std::string stream = Framed(first) + Framed(second);
    // One byte at a time: the length prefix arrives as 1 + 3 bytes and the body in many pieces.
    for (size_t i = 0; i < 40; ++i) {
        pair.Write(stream.substr(i, 1));
        PumpFor(1);
    }
    pair.Write(stream.substr(40));
    ASSERT_TRUE(PumpMessagesUntil([&] { return t.replies.size() == 2; }, 3000));
    EXPECT_EQ(t.replies[0], first);
    EXPECT_EQ(t.replies[1], second);

    // Many replies in one write.
    std::string burst;
    for (int i = 0; i < 50; ++i)
        burst += Framed(Tagged(txGetLines, t.GetTrackingID(), {IntTag(tagFirstLine, i)}));
    pair.Write(burst);
    ASSERT_TRUE(PumpMessagesUntil([&] { return t.replies.size() == 52; }, 3000));
    for (int i = 0; i < 50; ++i) {
        int32_t line = -1;
        TTaggedYarloPacket(t.replies[2 + i].data(), static_cast<int32_t>(t.replies[2 + i].size()))
            .RetrieveValue(tagFirstLine, &line);
        EXPECT_EQ(line, i);
    }
    long sentCount, received, bytesSent, bytesReceived, queued, high, size;
    c->GetActivityStats(&sentCount, &received, &bytesSent, &bytesReceived, &queued, &high, &size);
    EXPECT_EQ(received, 52);
    EXPECT_EQ(bytesReceived, static_cast<long>(stream.size() + burst.size()));
}

TEST_F(ConnectionTest, EmptyAndNegativeLengthsAreSkipped)
{
    TRecordingTracker t;
    c->RegisterTracker(&t);
    std::string zero(4, '\0');
    std::string negative = "\xFF\xFF\xFF\xFE";
    std::string body = Tagged(txGetLines, t.GetTrackingID(), {});
    pair.Write(zero + negative + Framed(body));
    ASSERT_TRUE(PumpMessagesUntil([&] { return t.replies.size() == 1; }, 2000));
    EXPECT_EQ(t.replies[0], body);
    EXPECT_FALSE(c->IsErrorTerminated());
}

TEST_F(ConnectionTest, ShortBodiesAndTrackingWordsWithoutATrackerAreRefusedAndTheSessionGoesOn)
{
    TRecordingTracker t;
    c->RegisterTracker(&t);
    pair.Write(Framed(std::string(8, '\x01')));                        // shorter than a header
    pair.Write(Framed(Tagged(txGetLines, kTrackNone, {})));            // tracking word 0
    pair.Write(Framed(Tagged(txGetLines, kTrackDiscard, {})));         // to be dropped silently
    pair.Write(Framed(Tagged(txGetLines, 0x12345678u, {})));           // nobody's ID
    pair.Write(Framed(Tagged(txGetLines, t.GetTrackingID(), {})));
    ASSERT_TRUE(PumpMessagesUntil([&] { return t.replies.size() == 1; }, 2000));
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Received invalid message from host.",
                                                     "Received invalid message ID."}));
    EXPECT_FALSE(c->IsErrorTerminated());
    EXPECT_TRUE(host.posted.empty());
}

TEST_F(ConnectionTest, AReplyForATrackerThatHasGoneIsDropped)
{
    TRecordingTracker kept;
    c->RegisterTracker(&kept);
    DWORD goneID;
    {
        TRecordingTracker gone;
        c->RegisterTracker(&gone);
        goneID = gone.GetTrackingID();
    }
    EXPECT_EQ(c->TrackerFromTrackID(goneID), nullptr);
    pair.Write(Framed(Tagged(txGetLines, goneID, {})) + Framed(Tagged(txGetLines, kept.GetTrackingID(), {})));
    ASSERT_TRUE(PumpMessagesUntil([&] { return kept.replies.size() == 1; }, 2000));
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ConnectionTest, RepliesArrivingDuringAModalBoxWaitAndComeInOrderAfterIt)
{
    TRecordingTracker opener, other;
    c->RegisterTracker(&opener);
    c->RegisterTracker(&other);
    std::vector<std::string> order;
    opener.onReply = [&](const std::string& body) {
        order.push_back("opener " + std::to_string(CodeOf(body)));
        if (order.size() == 1) {
            // The box's loop lets two more replies in; they must wait for this one.
            pair.Write(Framed(Tagged(txGetLines, other.GetTrackingID(), {})) +
                       Framed(Tagged(txUndo, opener.GetTrackingID(), {})));
            PumpFor(100);
            order.push_back("box closed");
        }
    };
    other.onReply = [&](const std::string& body) { order.push_back("other " + std::to_string(CodeOf(body))); };
    pair.Write(Framed(Tagged(txOpenFile, opener.GetTrackingID(), {})));
    ASSERT_TRUE(PumpMessagesUntil([&] { return order.size() == 4; }, 3000));
    EXPECT_EQ(order, (std::vector<std::string>{"opener 29", "box closed", "other 19", "opener 14"}));
}

TEST_F(ConnectionTest, TooManyWaitingRepliesEndTheSessionNotTheProgram)
{
    TRecordingTracker t;
    c->RegisterTracker(&t);
    int delivered = 0;
    t.onReply = [&](const std::string&) {
        if (++delivered == 1) {
            std::string burst;
            for (int i = 0; i < kMaxDeferredDispatches + 1; ++i)
                burst += Framed(Tagged(txGetLines, t.GetTrackingID(), {}));
            pair.Write(burst);
            PumpMessagesUntil([&] { return c->IsErrorTerminated(); }, 3000);
        }
    };
    pair.Write(Framed(Tagged(txGetLines, t.GetTrackingID(), {})));
    ASSERT_TRUE(PumpMessagesUntil([&] { return c->IsErrorTerminated(); }, 3000));
    EXPECT_EQ(delivered, 1);   // the waiting replies were dropped with the session
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_NE(host.posted[0].find("Cannot continue editing on connection pair because too many replies "
                                       "waited to be processed."),
              std::string::npos);
    host.AttendToConnections();
    EXPECT_TRUE(TPairedConnection::Gone(c));
    EXPECT_EQ(t.GetConnection(), nullptr);   // the tracker forgot the deleted connection
}

TEST_F(ConnectionTest, AnExceptionInATrackerIsReportedAndWaitingRepliesStillArrive)
{
    TRecordingTracker thrower, other;
    c->RegisterTracker(&thrower);
    c->RegisterTracker(&other);
    thrower.onReply = [&](const std::string&) {
        pair.Write(Framed(Tagged(txGetLines, other.GetTrackingID(), {})));
        PumpFor(50);
        throw CFileException();
    };
    pair.Write(Framed(Tagged(txGetLines, thrower.GetTrackingID(), {})));
    ASSERT_TRUE(PumpMessagesUntil([&] { return other.replies.size() == 1; }, 2000));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Exception occurred while processing a network message."});
    EXPECT_FALSE(c->IsErrorTerminated());
}

// Replies that arrive together are read in one go; the ones read ahead of a reply whose handler
// runs a modal loop wait behind it, and are taken inside the loop as soon as more data comes.
TEST_F(ConnectionTest, RepliesReadAheadOfAModalBoxKeepTheirOrderAndKeepAlivesAreTimedInsideIt)
{
    TRecordingTracker opener, other;
    c->RegisterTracker(&opener);
    c->RegisterTracker(&other);
    c->SendKeepAlive();
    ASSERT_EQ(c->GetUnansweredKeepAlives(), 1);
    std::vector<std::string> order;
    long unansweredInTheBox = -1;
    opener.onReply = [&](const std::string& body) {
        order.push_back("opener " + std::to_string(CodeOf(body)));
        if (order.size() > 1)
            return;
        pair.Write(Framed(Tagged(txGetLines, other.GetTrackingID(), {IntTag(tagFirstLine, 3)})));
        PumpMessagesUntil([&] { return c->GetUnansweredKeepAlives() == 0; }, 2000);
        unansweredInTheBox = c->GetUnansweredKeepAlives();
        order.push_back("box closed");
    };
    other.onReply = [&](const std::string& body) {
        int32_t line = -1;
        TTaggedYarloPacket(body.data(), static_cast<int32_t>(body.size())).RetrieveValue(tagFirstLine, &line);
        order.push_back("other " + std::to_string(line));
    };
    pair.Write(Framed(Tagged(txOpenFile, opener.GetTrackingID(), {})) +
               Framed(Tagged(txGetLines, other.GetTrackingID(), {IntTag(tagFirstLine, 1)})) + Framed(Bare(txKeepAlive, 0)) +
               Framed(Tagged(txGetLines, other.GetTrackingID(), {IntTag(tagFirstLine, 2)})));
    ASSERT_TRUE(PumpMessagesUntil([&] { return order.size() == 5; }, 3000));
    EXPECT_EQ(order, (std::vector<std::string>{"opener 29", "box closed", "other 1", "other 2", "other 3"}));
    EXPECT_EQ(unansweredInTheBox, 0);
    EXPECT_FALSE(c->IsErrorTerminated());
}

// A reply is handled where the reader received it. Its handler runs a modal loop in which more
// replies than the reader's buffer holds arrive (in words and out of them): the reply it holds
// stays as it came, and the others follow it whole and in order.
TEST_F(ConnectionTest, AReplyKeepsItsBytesWhileItsHandlerReadsMoreReplies)
{
    struct TKeepingTracker : TTXTracker {
        void OnReceivedMessage(DWORD* message, long length) override { onReply(message, length); }
        std::function<void(DWORD*, long)> onReply;
    } holder;
    TRecordingTracker other;
    c->RegisterTracker(&holder);
    c->RegisterTracker(&other);
    const std::string held = Tagged(txGetLines, holder.GetTrackingID(), {TextTag(tagLineValue, std::string(4000, 'h'))});
    std::vector<std::string> sent;
    std::string before, after;
    holder.onReply = [&](DWORD* message, long length) {
        before.assign(reinterpret_cast<const char*>(message), static_cast<size_t>(length));
        for (int round = 0; round < 5; ++round) {
            std::string burst;
            for (int i = 0; i < 4; ++i) {
                // Bytes past the last entry make lengths that shift the bodies behind them off
                // word boundaries.
                const size_t extra = static_cast<size_t>(round * 4 + i) % 3;
                sent.push_back(Tagged(txGetLines, other.GetTrackingID(),
                                      {TextTag(tagLineValue, std::string(9000, static_cast<char>('a' + round)))}) +
                               std::string(extra, 'z'));
                burst += Framed(sent.back());
            }
            pair.Write(burst);
            PumpFor(30);
        }
        after.assign(reinterpret_cast<const char*>(message), static_cast<size_t>(length));
    };
    pair.Write(Framed(held));
    ASSERT_TRUE(PumpMessagesUntil([&] { return other.replies.size() == sent.size() && !sent.empty(); }, 5000));
    EXPECT_EQ(before, held);
    EXPECT_EQ(after, held);
    EXPECT_EQ(other.replies, sent);
    EXPECT_FALSE(c->IsErrorTerminated());
}

// The server goes away in the middle of a stream of replies: the whole replies before the end
// arrive in order, the cut one never does, and the end is told once.
TEST(ConnectionStreams, AConnectionLostInTheMiddleOfARunOfRepliesDeliversTheWholeOnesFirst)
{
    for (bool boxInFirst : {false, true}) {
        SCOPED_TRACE(boxInFirst ? "the first reply's handler runs a box" : "plain handlers");
        TConnTestHost host;
        TBoxRecorder boxes;
        TPairedConnection local("cut");
        CKServerConnection* conn = local.connection;
        TRecordingTracker t;
        conn->RegisterTracker(&t);
        std::vector<int32_t> lines;
        t.onReply = [&](const std::string& body) {
            int32_t line = -1;
            TTaggedYarloPacket(body.data(), static_cast<int32_t>(body.size())).RetrieveValue(tagFirstLine, &line);
            lines.push_back(line);
            if (boxInFirst && lines.size() == 1)
                PumpMessagesUntil([&] { return conn->IsErrorTerminated(); }, 2000);
        };
        std::string stream;
        for (int i = 0; i < 3; ++i)
            stream += Framed(Tagged(txGetLines, t.GetTrackingID(), {IntTag(tagFirstLine, i), TextTag(tagLineValue, "x")}));
        const std::string cut = Framed(Tagged(txGetLines, t.GetTrackingID(), {IntTag(tagFirstLine, 9)}));
        local.Write(stream + cut.substr(0, cut.size() / 2));
        local.ClosePeer();
        ASSERT_TRUE(PumpMessagesUntil([&] { return conn->IsErrorTerminated(); }, 3000));
        PumpFor(20);
        // With a box open in the first handler the session ended inside it: the replies waiting
        // for that handler went with the session.
        const std::vector<int32_t> expected = boxInFirst ? std::vector<int32_t>{0} : std::vector<int32_t>{0, 1, 2};
        EXPECT_EQ(lines, expected);
        ASSERT_EQ(host.posted.size(), 1u);
        EXPECT_NE(host.posted[0].find("because the host closed the connection."), std::string::npos);
        host.AttendToConnections();
        EXPECT_TRUE(TPairedConnection::Gone(conn));
        EXPECT_EQ(t.GetConnection(), nullptr);
        EXPECT_TRUE(boxes.texts.empty());
    }
}

// A spoiled reply between good ones, all in one write.
TEST(ConnectionStreams, ASpoiledReplyBetweenGoodOnesIsDealtWithAndTheGoodOnesArrive)
{
    struct TCase {
        const char* what;
        std::function<std::string(DWORD)> spoiled;
        std::vector<std::string> delivered;   // line values the tracker got ("" for none)
        std::vector<std::string> boxes;
        bool sessionEnds;
    };
    const std::vector<TCase> cases = {
        {"short body", [](DWORD) { return Framed(std::string(8, '\x01')); }, {"before", "after"},
         {"Received invalid message from host."}, false},
        {"entry running past the end",
         [](DWORD id) {
             std::string body = Tagged(txGetLines, id, {TextTag(tagLineValue, "abcd")});
             WriteBE32(&body[20], 0x7FFFFFF0u);
             return Framed(body);
         },
         {"before", "", "after"}, {}, false},
        {"length above the limit", [](DWORD) { return std::string("\x7F\xFF\xFF\xF0", 4); }, {"before"}, {}, true},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.what);
        TConnTestHost host;
        TBoxRecorder boxes;
        TPairedConnection local("spoiled");
        CKServerConnection* conn = local.connection;
        TRecordingTracker t;
        conn->RegisterTracker(&t);
        std::vector<std::string> values;
        t.onReply = [&](const std::string& body) {
            CString value;
            TTaggedYarloPacket(body.data(), static_cast<int32_t>(body.size())).RetrieveValue(tagLineValue, &value);
            values.push_back(value.GetString());
        };
        local.Write(Framed(Tagged(txGetLines, t.GetTrackingID(), {TextTag(tagLineValue, "before")})) +
                    k.spoiled(t.GetTrackingID()) +
                    Framed(Tagged(txGetLines, t.GetTrackingID(), {TextTag(tagLineValue, "after")})));
        PumpMessagesUntil([&] { return conn->IsErrorTerminated() || (!values.empty() && values.back() == "after"); },
                          2000);
        PumpFor(20);
        EXPECT_EQ(values, k.delivered);
        EXPECT_EQ(boxes.texts, k.boxes);
        EXPECT_EQ(conn->IsErrorTerminated(), k.sessionEnds);
        conn->DeregisterTracker(&t);
    }
}

// A server that answers at once has the next reply on its way while the last one is handled: it
// is read in the same turn, whole or in pieces, alone or with others in one read. The replies
// arrive whole and in order, and a run that never pauses still lets the event loop in.
TEST(ConnectionStreams, RepliesThatComeWhileOthersAreHandledArriveWholeAndInOrder)
{
    struct TCase {
        const char* why;
        size_t perWrite;   // whole replies each write brings
        size_t head;       // bytes of the reply after them that come along
    } cases[] = {
        {"one reply while the last is handled", 1, 0},
        {"two replies in one write", 2, 0},
        {"the rest of one reply and the head of the next", 1, 7},
        {"two replies and a length prefix cut short", 2, 3},
    };
    constexpr size_t kReplies = 200;
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.why);
        TConnTestHost host;
        TBoxRecorder boxes;
        TPairedConnection local("answered");
        TRecordingTracker t;
        local.connection->RegisterTracker(&t);
        std::vector<std::string> bodies;
        std::string stream;
        std::vector<size_t> ends;   // where each reply ends in the stream
        for (size_t i = 0; i < kReplies; ++i) {
            // Bytes past the last entry shift the replies behind off word boundaries.
            bodies.push_back(Tagged(txGetLines, t.GetTrackingID(),
                                    {IntTag(tagFirstLine, static_cast<int32_t>(i)),
                                     TextTag(tagLineValue, std::string(90 + i % 7, static_cast<char>('a' + i % 26)))}) +
                             std::string(i % 3, 'z'));
            stream += Framed(bodies.back());
            ends.push_back(stream.size());
        }
        size_t written = 0, whole = 0;
        auto answer = [&] {
            whole = std::min(whole + k.perWrite, kReplies);
            const size_t upTo = std::min(ends[whole - 1] + k.head, stream.size());
            local.Write(stream.substr(written, upTo - written));
            written = upTo;
        };
        struct TLoopWatch : QObject {
            size_t repliesWhenSeen = 0;
            const std::vector<std::string>* replies = nullptr;
            bool event(QEvent* e) override
            {
                if (e->type() != QEvent::User)
                    return QObject::event(e);
                repliesWhenSeen = replies->size();
                return true;
            }
        } watch;
        watch.replies = &t.replies;
        t.onReply = [&](const std::string&) {
            if (t.replies.size() == 1)
                QCoreApplication::postEvent(&watch, new QEvent(QEvent::User));
            if (t.replies.size() == whole && whole < kReplies)
                answer();
        };
        answer();
        ASSERT_TRUE(PumpMessagesUntil([&] { return t.replies.size() == kReplies; }, 10000));
        EXPECT_EQ(t.replies, bodies);
        EXPECT_GT(watch.repliesWhenSeen, 0u);
        EXPECT_LT(watch.repliesWhenSeen, kReplies);
        EXPECT_FALSE(local.connection->IsErrorTerminated());
        EXPECT_TRUE(boxes.texts.empty());
        local.connection->DeregisterTracker(&t);
    }
}

// Keys typed while a long run of replies streams in are handled between reads, not after the run.
TEST(ConnectionStreams, TypingIsHandledWhileALongRunOfRepliesStreamsIn)
{
    TConnTestHost host;
    TBoxRecorder boxes;
    TPairedConnection local("stream");
    TRecordingTracker t;
    local.connection->RegisterTracker(&t);
    constexpr int kReplies = 300;
    const std::string reply = Framed(Tagged(txGetLines, t.GetTrackingID(), {TextTag(tagLineValue, std::string(12000, 'x'))}));

    struct TTypist : QObject {
        std::string typed;
        size_t repliesWhenTyped = 0;
        const std::vector<std::string>* replies = nullptr;
        bool event(QEvent* e) override
        {
            if (e->type() != QEvent::KeyPress)
                return QObject::event(e);
            if (typed.empty())
                repliesWhenTyped = replies->size();
            typed += static_cast<QKeyEvent*>(e)->text().toStdString();
            return true;
        }
    } typist;
    typist.replies = &t.replies;
    t.onReply = [&](const std::string&) {
        if (t.replies.size() == 1)
            for (char key : std::string("abc"))
                QCoreApplication::postEvent(&typist, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(QChar(key))));
    };
    const int peer = local.Peer();
    std::thread server([&] {
        for (int i = 0; i < kReplies; ++i)
            for (size_t done = 0; done < reply.size();) {
                ssize_t n = ::send(peer, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                done += static_cast<size_t>(n);
            }
    });
    PumpMessagesUntil([&] { return t.replies.size() == kReplies; }, 20000);
    ::shutdown(peer, SHUT_RDWR);
    server.join();
    EXPECT_EQ(t.replies.size(), static_cast<size_t>(kReplies));
    EXPECT_EQ(typist.typed, "abc");
    EXPECT_LT(typist.repliesWhenTyped, static_cast<size_t>(kReplies));
    EXPECT_FALSE(local.connection->IsErrorTerminated());
    local.connection->DeregisterTracker(&t);
}

TEST_F(ConnectionTest, ASecondLoginReplyIsDropped)
{
    pair.Write(Framed(Tagged(txLogon, kTrackLogin, {TextTag(tagCurrentDirectory, "/first/")})) +
               Framed(Tagged(txLogon, kTrackLogin, {TextTag(tagCurrentDirectory, "/second/")})));
    PumpFor(200);
    DWORD* login = c->ObtainMessage();
    ASSERT_NE(login, nullptr);
    CString directory;
    TTaggedYarloPacket(login, c->GetPacketLength()).RetrieveValue(tagCurrentDirectory, &directory);
    EXPECT_EQ(directory, "/first/");
    FreeMessageBuffer(login);
    EXPECT_EQ(c->ObtainMessage(), nullptr);
    EXPECT_FALSE(c->IsErrorTerminated());
}

TEST_F(ConnectionTest, RefusalsEndTheSessionWithTheServersText)
{
    struct Case {
        std::string body;
        std::string message;
    } cases[] = {
        {Tagged(txServerInfo, 0, {IntTag(tagErrorCode, 31), TextTag(tagErrorText, "Go away.")}), "Go away."},
        {Tagged(txServerInfo, 0, {IntTag(tagErrorCode, 31)}),
         "The server refused the connection. Contact your system administrator."},
        {Tagged(txRejected, 0, {}), "An unknown server error occurred (-1)."},
    };
    for (const Case& k : cases) {
        host.Reset();
        TPairedConnection p("refused");
        p.Write(Framed(k.body));
        ASSERT_TRUE(PumpMessagesUntil([&] { return p.connection->IsErrorTerminated(); }, 2000)) << k.message;
        EXPECT_EQ(host.posted, std::vector<std::string>{k.message});
        EXPECT_TRUE(host.attention);
        host.AttendToConnections();
        EXPECT_EQ(GetHostServices().FindConnection("refused"), nullptr);
    }
}

TEST_F(ConnectionTest, AServerThatClosesTheConnectionEndsTheSession)
{
    pair.ClosePeer();
    ASSERT_TRUE(PumpMessagesUntil([&] { return c->IsErrorTerminated(); }, 2000));
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0], "Cannot continue editing on connection pair because the host closed the "
                                   "connection.  The host process identifier for this connection was unavailable.");
    EXPECT_EQ(c->GetSocket(), INVALID_SOCKET);
    EXPECT_FALSE(c->SendRequest(reinterpret_cast<DWORD*>(Bare(txKeepAlive, 0).data()), 12, nullptr));
    host.AttendToConnections();
    EXPECT_EQ(GetHostServices().FindConnection("pair"), nullptr);
}

TEST_F(ConnectionTest, ALengthAboveTheLimitEndsTheSession)
{
    pair.Write("\x7F\xFF\xFF\xF0");
    ASSERT_TRUE(PumpMessagesUntil([&] { return c->IsErrorTerminated(); }, 2000));
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_NE(host.posted[0].find("because the host sent a message too long to accept."), std::string::npos);
}

// (The one-second timer's cadence of a keep-alive pass every 61 ticks is the application's:
// app/idle_test.cpp.)
TEST_F(ConnectionTest, AKeepAliveGoesOutOnTheWireAndItsReplyIsTimed)
{
    EXPECT_EQ(c->GetUnansweredKeepAlives(), 0);
    host.KeepAlivePass();
    EXPECT_EQ(c->GetUnansweredKeepAlives(), 1);
    EXPECT_EQ(pair.Read(16), Framed(Bare(txKeepAlive, 0)));

    SetTickCountOffsetForTesting(2500);
    pair.Write(Framed(Bare(txKeepAlive, 0x55u)));   // any tracking word
    ASSERT_TRUE(PumpMessagesUntil([&] { return c->GetUnansweredKeepAlives() == 0; }, 2000));
    DWORD last, longest, again;
    c->GetResponseStats(&last, &longest, &again);
    EXPECT_GE(last, 2500u);
    EXPECT_LT(last, 4500u);
    EXPECT_EQ(longest, last);
    EXPECT_EQ(again, last);
}

TEST_F(ConnectionTest, SixUnansweredKeepAlivesEndTheSessionAndOneReplyResetsTheCount)
{
    for (int pass = 1; pass <= 5; ++pass)
        host.KeepAlivePass();
    EXPECT_EQ(c->GetUnansweredKeepAlives(), 5);
    pair.Write(Framed(Bare(txKeepAlive, 0)));
    ASSERT_TRUE(PumpMessagesUntil([&] { return c->GetUnansweredKeepAlives() == 0; }, 2000));

    for (int pass = 1; pass <= 6; ++pass) {
        EXPECT_FALSE(c->IsErrorTerminated()) << pass;
        host.KeepAlivePass();
    }
    EXPECT_TRUE(c->IsErrorTerminated());
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_NE(host.posted[0].find("because the connection timed out."), std::string::npos);
    host.AttendToConnections();
    EXPECT_EQ(GetHostServices().FindConnection("pair"), nullptr);
}

TEST_F(ConnectionTest, CloseClosesTheSocketOnlyOnTheLastUseWithRelease)
{
    c->Attach(nullptr);
    c->Attach(nullptr);
    c->Close(1);
    EXPECT_NE(c->GetSocket(), INVALID_SOCKET);
    c->Close(0);
    EXPECT_NE(c->GetSocket(), INVALID_SOCKET);   // the last use gone, but not released
    c->Attach(nullptr);
    c->Close(1);
    EXPECT_EQ(c->GetSocket(), INVALID_SOCKET);
    EXPECT_TRUE(c->IsErrorTerminated());
    EXPECT_TRUE(host.posted.empty());   // a chosen close is not an error
    host.AttendToConnections();
    EXPECT_EQ(GetHostServices().FindConnection("pair"), nullptr);
}

TEST_F(ConnectionTest, CloseWhileExitingDoesNotAskForRemoval)
{
    host.exiting = true;
    c->Attach(nullptr);
    c->Close(1);
    EXPECT_EQ(c->GetSocket(), INVALID_SOCKET);
    EXPECT_FALSE(c->IsErrorTerminated());
    EXPECT_FALSE(host.attention);
}

TEST_F(ConnectionTest, TheSendQueueFillsWhenTheServerDoesNotReadAndDrainsWhenItDoes)
{
    int small = 4096;
    ::setsockopt(static_cast<int>(c->GetSocket()), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(pair.Peer(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string body = Tagged(txGetLines, 0, {TextTag(tagSearchString, std::string(4000, 'q'))});
    std::vector<DWORD> words((body.size() + 3) / 4);
    std::memcpy(words.data(), body.data(), body.size());

    // Fill part of the queue, then let the server read it all.
    int queuedRequests = 0;
    while (c->KBufferFillPercent() < 50) {
        ASSERT_TRUE(c->SendRequest(words.data(), static_cast<long>(body.size()), nullptr));
        ++queuedRequests;
    }
    EXPECT_TRUE(c->KBufferCrisis());
    std::string all = pair.Read(static_cast<size_t>(queuedRequests) * (body.size() + 4), 5000);
    EXPECT_EQ(all.size(), static_cast<size_t>(queuedRequests) * (body.size() + 4));
    EXPECT_EQ(c->KBufferSpaceAvailable(), kSendQueueSize);
    for (int i = 0; i < queuedRequests; ++i)
        EXPECT_EQ(all.substr(i * (body.size() + 4), body.size() + 4), Framed(body)) << i;

    // Now nobody reads: the queue fills and the request that does not fit ends the session.
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i)
        refused = !c->SendRequest(words.data(), static_cast<long>(body.size()), nullptr);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(c->IsErrorTerminated());
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_NE(host.posted[0].find("Unknown socket error 12001."), std::string::npos);
    long requests, received, bytesSent, bytesReceived, queued, high, size;
    c->GetActivityStats(&requests, &received, &bytesSent, &bytesReceived, &queued, &high, &size);
    EXPECT_EQ(size, kSendQueueSize);
    EXPECT_GT(high, kSendQueueSize - static_cast<long>(body.size()) - 8);
    EXPECT_EQ(queued % static_cast<long>(body.size() + 4), 0);   // only whole messages were queued
    // Nothing more is queued or counted once the session is marked.
    EXPECT_FALSE(c->SendRequest(words.data(), static_cast<long>(body.size()), nullptr));
    long requestsAfter;
    c->GetActivityStats(&requestsAfter, &received, &bytesSent, &bytesReceived, &queued, &high, &size);
    EXPECT_EQ(requestsAfter, requests);
}

TEST_F(ConnectionTest, QueueFillPercentages)
{
    struct Case {
        long queued;
        long percent;
        bool crisis;
    } cases[] = {{0, 0, false}, {13107, 9, false}, {13108, 10, false}, {14418, 11, true}};
    for (const Case& k : cases) {
        CKServerConnection idle(INVALID_SOCKET);
        std::string bytes(static_cast<size_t>(k.queued), 'z');
        // A closed socket sends nothing, so the bytes stay queued.
        idle.SendData(bytes.data(), k.queued);
        EXPECT_EQ(idle.KBufferFillPercent(), k.percent) << k.queued;
        EXPECT_EQ(idle.KBufferCrisis(), k.crisis) << k.queued;
        EXPECT_EQ(idle.KBufferSpaceAvailable(), kSendQueueSize - k.queued);
    }
}

TEST_F(ConnectionTest, TrackingIDsSkipTheReservedWordsWhenTheyWrap)
{
    struct TWrapPeek : CKServerConnection {
        static DWORD& Next(CKServerConnection* c) { return c->*(&TWrapPeek::fNextTrackingID); }
    };
    TWrapPeek::Next(c) = 0xFFFFFFFFu;
    TRecordingTracker a, b;
    c->RegisterTracker(&a);
    c->RegisterTracker(&b);
    EXPECT_EQ(a.GetTrackingID(), 0xFFFFFFFFu);
    EXPECT_EQ(b.GetTrackingID(), 3u);
    c->DeregisterTracker(&b);
    EXPECT_EQ(b.GetConnection(), nullptr);
    EXPECT_EQ(c->TrackerFromTrackID(3), nullptr);
}

TEST(ConnectionBeforeLogin, ALoginReplyWaitsForTheLoginAndAFailureIsLeftToIt)
{
    TConnTestHost host;
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    {
        CKServerConnection c(static_cast<SOCKET>(fds[0]));
        std::string loginBody = Tagged(txLogon, kTrackLogin, {TextTag(tagCurrentDirectory, "/home/ann/")});
        std::string login = Framed(loginBody) +
                            Framed(Tagged(txServerInfo, 0, {TextTag(tagHostType, "HP-UX")}));
        ASSERT_EQ(::send(fds[1], login.data(), login.size(), 0), static_cast<ssize_t>(login.size()));
        ::close(fds[1]);
        // As the login does: one read per notification until the reply is there.
        int reads = 0;
        while (c.ReadSocketData() == 0 && ++reads < 10) {
        }
        DWORD* reply = c.ObtainMessage();
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(c.GetPacketLength(), static_cast<long>(loginBody.size()));
        FreeMessageBuffer(reply);
        // The server information that follows is taken by the connection itself; then the end.
        while (!c.IsErrorTerminated() && ++reads < 40)
            c.ReadSocketData();
        EXPECT_TRUE(c.ServerGlobalsValid());
        EXPECT_TRUE(c.IsErrorTerminated());
        EXPECT_TRUE(host.posted.empty());
    }
    WSACleanup();
}

TEST_F(ConnectionTest, TracingFollowsTheMessagesBothWays)
{
    char path[] = "/tmp/conn-trace-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    OpenTraceFile(path);
    THostTraceOptions trace;
    trace.fIncomingBuffers = true;
    trace.fOutgoingBuffers = true;
    trace.fIncomingMessages = true;
    host.fTraceOptions = trace;
    TRecordingTracker t;
    c->RegisterTracker(&t);
    c->SendKeepAlive();
    pair.Write(Framed(Tagged(txGetLines, t.GetTrackingID(), {})));
    PumpMessagesUntil([&] { return t.replies.size() == 1; }, 2000);
    c->DeregisterTracker(&t);
    CloseTraceFile();
    host.fTraceOptions.reset();

    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path);
    for (const char* line : {"Registered tracker #", "Transmitting txKeepAlive to pair", "Physical write on socket",
                             "Total write this round on socket", "now expecting 16-character record from pair",
                             "Received txGetLines from pair", "dispatch txGetLines for pair", "Deregestering tracker #"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

} // namespace
