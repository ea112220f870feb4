/*
 * Drives the document line cache against a scripted document and checks which lines it asks for,
 * where replies land, and how edits renumber cached and pending lines. FakeDoc records requests
 * instead of sending them, and InspectCache exposes the block list. A test typically asks with
 * GetLinesIntoCache, takes the serial from fRequests, hands raw records to AddLinesToCache under
 * that serial and compares layout and texts. The generated texts carry the number a line was
 * created with, so a misplaced line gives itself away. The last big test runs random edits against
 * a plain list that serves as the reference.
 */
#include "documents/cacheman.h"

#include "documents/tarnedoc.h"
#include "foundation/answerboxes.h"
#include "foundation/rorudline.h"
#include "protocol/taggedpacket.h"
#include "documents/seldesc.h"

#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <utility>
#include <vector>

namespace {

std::string Text(long n) { return "line" + std::to_string(n); }

// Raw line records for lines with the texts of numbers textFirst ...
std::vector<unsigned char> Records(long textFirst, long count, long longLineAt = -1, long longLength = 0)
{
    // Each record is a two-byte length, high byte first, then the text, then a zero byte if the
    // length is odd, so that the next record starts on an even offset. "line7" becomes 0, 5, five
    // characters and one pad byte: 8 bytes. "line10" has 6 characters and needs no pad: also 8
    // bytes.
    std::vector<unsigned char> bytes;
    for (long i = 0; i < count; ++i) {
        // longLineAt is an index within this batch, not a line number; the default -1 matches no
        // index, so all lines get their normal text.
        std::string t = i == longLineAt ? std::string(static_cast<size_t>(longLength), 'x') : Text(textFirst + i);
        bytes.push_back(static_cast<unsigned char>(t.size() >> 8));
        bytes.push_back(static_cast<unsigned char>(t.size() & 0xFF));
        bytes.insert(bytes.end(), t.begin(), t.end());
        if (t.size() & 1)
            bytes.push_back(0);
    }
    return bytes;
}

// Plays the document side of the cache's conversation. By default a request is only noted and its
// serial returned, and the test decides when, and with what, it is answered. With fLocalCache set
// the lines are delivered before RequestLines returns.
class FakeDoc : public CTarnvaleDoc {
public:
    struct Request {
        long first, count, id;
    };
    long RequestLines(long first, long count, long, TTXTracker*) override
    {
        // This calls back into the cache while the cache is still inside its own request call.
        // Serial -1 marks lines that answer no recorded request, and the return value 0 leaves
        // nothing pending.
        if (fLocalCache) {
            // A local document reads the lines at once.
            std::vector<unsigned char> r = Records(first, count);
            fLocalCache->AddLinesToCache(-1, first, count, reinterpret_cast<short*>(r.data()),
                                         static_cast<long>(r.size()));
            return 0;
        }
        // The request is noted even when fRefuse makes the call return 0, and the serial is only
        // used up when it is handed out. Serials start at 1 because 0 tells the cache that nothing
        // was sent.
        fRequests.push_back({first, count, fNextSerial});
        return fRefuse ? 0 : fNextSerial++;
    }
    long CurrentServerLineOffset(long, long) override { return fOffset; }
    void RequestUnsatisfied(long first, long count) override { fUnsatisfied.push_back({first, count}); }

    std::vector<Request> fRequests;
    std::vector<std::pair<long, long>> fUnsatisfied;
    long fNextSerial = 1;
    long fOffset = 0;
    bool fRefuse = false;
    TCacheManager* fLocalCache = nullptr;
};

// The cache with its block layout visible.
class InspectCache : public TCacheManager {
public:
    InspectCache(long blocks, CTarnvaleDoc* doc) : TCacheManager(blocks, doc, 100) {}
    // Returns first line and line count of each block in list order. Comparing this with a Layout
    // checks order, packing and numbering in one go, and two adjacent blocks that were not merged
    // stay visible as two entries.
    std::vector<std::pair<long, long>> Blocks() const
    {
        std::vector<std::pair<long, long>> out;
        for (TCacheBlock* b = fFirstBlock; b; b = b->fNext)
            out.push_back({b->fFirstLine, b->fLineCount});
        return out;
    }
    long Requests() const { return fRequestCount; }
    using TCacheManager::GetFreshCacheBlock;
};

using Layout = std::vector<std::pair<long, long>>;

// Holds one document and one cache of 100 blocks for the tests that need no special size. Tests
// that loop over a case table build their own pair for each row instead, so that no row inherits
// blocks or requests from the one before.
class LineCacheTest : public ::testing::Test {
protected:
    // Delivers the reply to the request with this serial: its lines as the host numbers them.
    int Answer(long serial, long countOverride = -1)
    {
        for (const FakeDoc::Request& r : fDoc.fRequests)
            if (r.id == serial) {
                long count = countOverride >= 0 ? countOverride : r.count;
                return Deliver(serial, r.first, count, r.first);
            }
        // ADD_FAILURE is used because this function returns a value, and the ASSERT macros can
        // only be used in functions returning void. The -1 then also fails the caller's
        // comparison.
        ADD_FAILURE() << "no request #" << serial;
        return -1;
    }
    // first is the number the reply states, while textFirst sets the numbers in the texts. Passing
    // different values lets a test tell lines that were really stored from lines that were there
    // before.
    int Deliver(long serial, long first, long count, long textFirst, long longLineAt = -1, long longLength = 0)
    {
        std::vector<unsigned char> r = Records(textFirst, count, longLineAt, longLength);
        return fCache.AddLinesToCache(serial, first, count, reinterpret_cast<short*>(r.data()),
                                      static_cast<long>(r.size()));
    }
    // Caches lines first .. first + count - 1 by asking and answering.
    void Load(long first, long count)
    {
        size_t before = fDoc.fRequests.size();
        fCache.GetLinesIntoCache(first, count);
        // Works on a copy of the new requests, because a reference into fRequests would dangle if
        // the vector grew while replies are delivered. One call may cause several requests, or
        // none if the lines are already cached or pending.
        std::vector<FakeDoc::Request> fresh(fDoc.fRequests.begin() + static_cast<long>(before), fDoc.fRequests.end());
        for (const FakeDoc::Request& r : fresh)
            ASSERT_EQ(Answer(r.id), kcrAdded);
    }
    std::string LineAt(long n)
    {
        // A null line means that the number is not cached. It is turned into a text no generated
        // line has, so a comparison fails readably instead of crashing.
        TCoreRorudLine* line = fCache.GetLine(n, 0);
        return line ? std::string(line->GetBytes(), static_cast<size_t>(line->GetLength())) : "<missing>";
    }
    std::vector<std::pair<long, long>> NewRequests(size_t from)
    {
        std::vector<std::pair<long, long>> out;
        for (size_t i = from; i < fDoc.fRequests.size(); ++i)
            out.push_back({fDoc.fRequests[i].first, fDoc.fRequests[i].count});
        return out;
    }

    // fDoc must be declared before fCache: the cache is constructed with its address, and members
    // are destroyed in reverse order, so the document outlives the cache.
    FakeDoc fDoc;
    InspectCache fCache{100, &fDoc};
};

// The expected requests are what is left of the range after taking away cached and pending lines.
// For "head and gap" the range is 5-35 and 10-19 and 30-39 are pending, which leaves 5-9 and
// 20-29. For "tail behind the last request" the range is 15-25 and 10-19 is pending, which leaves
// 20-25, six lines.
TEST_F(LineCacheTest, AsksOnlyForWhatIsNeitherCachedNorPending)
{
    struct Case {
        const char* name;
        std::vector<std::pair<long, long>> pending;   // asked for first, not answered
        std::pair<long, long> cached;                 // loaded first (count 0: none)
        std::pair<long, long> ask;
        bool result;
        std::vector<std::pair<long, long>> sent;
    } cases[] = {
        {"empty cache", {}, {0, 0}, {100, 20}, false, {{100, 20}}},
        {"already pending", {{100, 20}}, {0, 0}, {100, 20}, false, {}},
        {"gap behind a request starting before the range", {{10, 10}, {30, 10}}, {0, 0}, {15, 21}, false, {}},
        {"head and gap", {{10, 10}, {30, 10}}, {0, 0}, {5, 31}, false, {{5, 5}, {20, 10}}},
        {"tail behind the last request", {{10, 10}}, {0, 0}, {15, 11}, false, {{20, 6}}},
        {"partly cached", {}, {0, 50}, {40, 20}, true, {{50, 10}}},
        {"cached on both sides", {}, {0, 50}, {0, 50}, true, {}},
        {"hole between cached blocks", {}, {0, 120}, {0, 120}, true, {}},
    };
    for (const Case& c : cases) {
        FakeDoc doc;
        InspectCache cache(100, &doc);
        if (c.cached.second > 0) {
            cache.GetLinesIntoCache(c.cached.first, c.cached.second);
            for (const FakeDoc::Request& r : std::vector<FakeDoc::Request>(doc.fRequests)) {
                std::vector<unsigned char> rec = Records(r.first, r.count);
                cache.AddLinesToCache(r.id, r.first, r.count, reinterpret_cast<short*>(rec.data()),
                                      static_cast<long>(rec.size()));
            }
        }
        for (const auto& p : c.pending)
            cache.GetLinesIntoCache(p.first, p.second);
        // Taken after the preparations, so that only requests caused by the call under test are
        // compared.
        size_t before = doc.fRequests.size();
        EXPECT_EQ(cache.GetLinesIntoCache(c.ask.first, c.ask.second), c.result) << c.name;
        std::vector<std::pair<long, long>> sent;
        for (size_t i = before; i < doc.fRequests.size(); ++i)
            sent.push_back({doc.fRequests[i].first, doc.fRequests[i].count});
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

TEST_F(LineCacheTest, RepliesArePackedIntoBlocksOfFifty)
{
    Load(0, 40);
    EXPECT_EQ(fCache.Blocks(), (Layout{{0, 40}}));
    Load(40, 70);   // tops the block up to 50, then 50 and 10
    EXPECT_EQ(fCache.Blocks(), (Layout{{0, 50}, {50, 50}, {100, 10}}));
    EXPECT_EQ(LineAt(0), Text(0));
    EXPECT_EQ(LineAt(49), Text(49));
    EXPECT_EQ(LineAt(109), Text(109));
    // Quiescent is true when no request is pending, so this checks that the replies also retired
    // their requests.
    EXPECT_TRUE(fCache.Quiescent());
    // Lines in front of a block that has room go into it when they end right before it.
    Load(300, 10);
    Load(290, 10);
    EXPECT_EQ(fCache.Blocks(), (Layout{{0, 50}, {50, 50}, {100, 10}, {290, 20}}));
    // With no predecessor, lines in front go into a block of their own.
    fCache.ResetCache();
    Load(300, 10);
    Load(290, 10);
    EXPECT_EQ(fCache.Blocks(), (Layout{{290, 10}, {300, 10}}));
    EXPECT_EQ(LineAt(295), Text(295));
}

TEST_F(LineCacheTest, ServerNumbersDifferWhileTyping)
{
    fDoc.fOffset = 3;   // the host numbers these lines 3 higher
    fCache.GetLinesIntoCache(20, 5);
    ASSERT_EQ(fDoc.fRequests.size(), 1u);
    EXPECT_EQ(fDoc.fRequests[0].first, 23);
    EXPECT_EQ(fCache.GetAdjustmentForRequest(fDoc.fRequests[0].id), -3);
    EXPECT_EQ(fCache.GetAdjustmentForRequest(999), 0);
    EXPECT_EQ(Deliver(fDoc.fRequests[0].id, 23, 5, 23), kcrAdded);
    EXPECT_EQ(fCache.Blocks(), (Layout{{20, 5}}));   // placed where the document has them
    EXPECT_EQ(LineAt(20), Text(23));
}

// Separates three outcomes. A reply whose serial matches no pending request is stale and leaves
// the real request alone. One that matches but contradicts it, or holds an overlong line, is a
// protocol error and ends the request. A short one is accepted with the lines it has, here 40-45,
// and also ends the request.
TEST_F(LineCacheTest, RepliesThatCannotBePlacedAreHandledSoftly)
{
    struct Case {
        const char* name;
        long serial;          // 0 = the reply had none; -2 = the serial of the request made
        long first, count;    // as the reply states them
        long longLineAt;      // a line over the maximum at this index (-1: none)
        bool resetFirst;      // the cache was reset after the request went out
        int result;
        Layout layout;
        long pendingAfter;
    } cases[] = {
        {"answered", -2, 40, 10, -1, false, kcrAdded, {{40, 10}}, 0},
        {"no serial", 0, 40, 10, -1, false, kcrStale, {}, 1},
        {"unknown serial", 77, 40, 10, -1, false, kcrStale, {}, 1},
        {"after a reset", -2, 40, 10, -1, true, kcrStale, {}, 0},
        {"wrong first line", -2, 41, 10, -1, false, kcrProtocolError, {}, 0},
        {"line too long", -2, 40, 10, 4, false, kcrProtocolError, {{40, 4}}, 0},
        {"fewer lines than stated", -2, 40, 10, -1, false, kcrAdded, {{40, 6}}, 0},
    };
    for (const Case& c : cases) {
        FakeDoc doc;
        InspectCache cache(100, &doc);
        cache.GetLinesIntoCache(40, 10);
        long serial = c.serial == -2 ? doc.fRequests.back().id : c.serial;
        if (c.resetFirst)
            cache.ResetCache();
        // Only the records are cut to six; the reply still states ten lines, so the cache has to
        // notice the end of the data by itself.
        long delivered = std::string(c.name) == "fewer lines than stated" ? 6 : c.count;
        // The texts start at 40 whatever first line the reply states. The overlong line has 200
        // characters; with it at index 4, the four lines before it, 40-43, stay cached although
        // the reply as a whole is an error.
        std::vector<unsigned char> rec = Records(40, delivered, c.longLineAt, 200);
        int result = cache.AddLinesToCache(serial, c.first, c.count, reinterpret_cast<short*>(rec.data()),
                                           static_cast<long>(rec.size()));
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(cache.Blocks(), c.layout) << c.name;
        EXPECT_EQ(cache.Requests(), c.pendingAfter) << c.name;
        // Run after each row, including the failing replies, since those stop halfway through and
        // must still leave the block list consistent.
        cache.FullVerifyCacheIntegrity();
    }
}

TEST_F(LineCacheTest, ADroppedRequestIsAskedForAgain)
{
    fCache.GetLinesIntoCache(40, 10);
    ASSERT_EQ(Deliver(fDoc.fRequests.back().id, 41, 10, 41), kcrProtocolError);
    size_t before = fDoc.fRequests.size();
    fCache.GetLinesIntoCache(40, 10);
    EXPECT_EQ(NewRequests(before), (std::vector<std::pair<long, long>>{{40, 10}}));
}

TEST_F(LineCacheTest, RepliesNeverOverlapCachedLines)
{
    Load(60, 10);
    // More lines than asked for, running into the cached block: only the gap is filled.
    fCache.GetLinesIntoCache(50, 5);
    EXPECT_EQ(Deliver(fDoc.fRequests.back().id, 50, 20, 50), kcrAdded);
    EXPECT_EQ(fCache.Blocks(), (Layout{{50, 10}, {60, 10}}));
    EXPECT_EQ(LineAt(59), Text(59));
    EXPECT_EQ(LineAt(60), Text(60));
    // Lines for a range that is cached already are refused.
    fCache.GetLinesIntoCache(100, 5);
    EXPECT_EQ(Deliver(fDoc.fRequests.back().id, 100, 5, 100), kcrAdded);
    EXPECT_EQ(Deliver(-1, 52, 3, 900), kcrProtocolError);
    EXPECT_EQ(LineAt(52), Text(52));
}

TEST_F(LineCacheTest, ReplyForLinesDeletedMeanwhileOnlyRetiresTheRequest)
{
    Load(0, 10);
    fCache.GetLinesIntoCache(10, 5);
    long serial = fDoc.fRequests.back().id;
    fCache.DeleteLines(0, 20);   // the user deleted lines 0-19, the pending ones included
    EXPECT_TRUE(fCache.Quiescent());
    EXPECT_EQ(Deliver(serial, 10, 5, 10), kcrStale);
    EXPECT_EQ(fCache.Blocks(), Layout{});
    EXPECT_TRUE(fCache.Quiescent());
}

// Lines 1010-1069 are on their way while the user deletes lines: a request that lost lines is
// retired (its reply is stale and the lines left are asked for again); one behind the deleted
// lines moves down with them; one before them stays.
TEST_F(LineCacheTest, DeletingPendingLinesRetiresTheirRequest)
{
    struct TCase {
        long first, count;   // the lines deleted
        bool retired;
        long placedAt;       // where the reply's first line lands when the request survives, else a
                             // line of the request the document still has (-1: none)
    } cases[] = {
        {1000, 70, true, -1},    // the request and the cached lines around it
        {1005, 10, true, 1005},  // its start
        {1060, 20, true, 1010},  // its end
        {1020, 5, true, 1010},   // lines inside it
        {900, 50, false, 960},   // lines before it
        {1070, 5, false, 1010},  // lines behind it
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.first);
        FakeDoc doc;
        InspectCache cache(100, &doc);
        std::vector<unsigned char> cached = Records(1000, 10);
        cache.AddLinesToCache(-1, 1000, 10, reinterpret_cast<short*>(cached.data()), static_cast<long>(cached.size()));
        std::vector<unsigned char> single = Records(1070, 1);
        cache.AddLinesToCache(-1, 1070, 1, reinterpret_cast<short*>(single.data()), static_cast<long>(single.size()));
        cache.GetLinesIntoCache(1000, 71);
        ASSERT_EQ(doc.fRequests.size(), 1u);
        ASSERT_EQ(doc.fRequests[0].first, 1010);
        ASSERT_EQ(doc.fRequests[0].count, 60);

        cache.DeleteLines(c.first, c.count);
        EXPECT_EQ(cache.Quiescent(), c.retired ? 1 : 0);
        std::vector<unsigned char> reply = Records(1010, 60);
        // The reply still states 1010 and 60 lines, as the host knew them when it was asked. For
        // the deletion of 900-949 the cache has to move it down by 50 itself, so its first line
        // lands at 960.
        const int result = cache.AddLinesToCache(doc.fRequests[0].id, 1010, 60, reinterpret_cast<short*>(reply.data()),
                                                 static_cast<long>(reply.size()));
        EXPECT_EQ(result, c.retired ? kcrStale : kcrAdded);
        EXPECT_TRUE(cache.Quiescent());
        // Every cached line is where the document now has it.
        auto docLine = [&c](long n) { return n < c.first ? n : n + c.count; };
        // Apply takes a plain function pointer, so the lambda cannot capture anything and gets
        // docLine through the data pointer. Returning true goes on to the next line.
        cache.Apply([](long n, TCoreRorudLine* line, void* data) {
            auto* map = static_cast<decltype(docLine)*>(data);
            EXPECT_EQ(std::string(line->GetBytes(), static_cast<size_t>(line->GetLength())), Text((*map)(n))) << n;
            return true;
        }, &docLine);
        if (!c.retired) {
            TCoreRorudLine* line = cache.GetLine(c.placedAt, 0);
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(std::string(line->GetBytes(), static_cast<size_t>(line->GetLength())), Text(1010));
        } else if (c.placedAt >= 0) {
            // The lines left of the request are asked for again.
            EXPECT_EQ(cache.GetLine(c.placedAt, 0), nullptr);
            const size_t before = doc.fRequests.size();
            // One request more shows that the cache no longer regards the remaining lines as
            // pending after their request was retired.
            cache.GetLinesIntoCache(c.placedAt, 1);
            EXPECT_EQ(doc.fRequests.size(), before + 1);
        }
    }
}

TEST_F(LineCacheTest, InsertingIntoAFullBlockSplitsIt)
{
    Load(0, 50);
    for (long i = 0; i < 10; ++i)
        fCache.InsertLine(49 + i, new TCoreRorudLine(("new" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(fCache.Blocks(), (Layout{{0, 60}}));
    fCache.InsertLine(4, new TCoreRorudLine("five"), 0);
    EXPECT_EQ(fCache.Blocks(), (Layout{{0, 31}, {31, 30}}));
    EXPECT_EQ(LineAt(5), "five");
    EXPECT_EQ(LineAt(6), Text(5));
    EXPECT_EQ(LineAt(31), Text(30));
    fCache.InsertLine(40, new TCoreRorudLine("upper"), 1);
    EXPECT_EQ(fCache.Blocks(), (Layout{{0, 31}, {31, 31}}));
    EXPECT_EQ(LineAt(41), "upper");
}

// A block holding a few lines grows its slots as lines come; lines made from replies and lines put
// in by others sit side by side, move on splits and are freed alike.
TEST_F(LineCacheTest, BlocksGrowAndHoldLinesOfEitherOrigin)
{
    Load(0, 3);
    EXPECT_EQ(fCache.Blocks(), (Layout{{0, 3}}));
    for (long i = 0; i < 57; ++i)
        fCache.InsertLine(2 + i, new TCoreRorudLine(("new" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(fCache.Blocks(), (Layout{{0, 60}}));
    EXPECT_EQ(LineAt(2), Text(2));
    EXPECT_EQ(LineAt(3), "new0");
    EXPECT_EQ(LineAt(59), "new56");
    fCache.InsertLine(0, new TCoreRorudLine("front"), 0);
    EXPECT_EQ(fCache.Blocks(), (Layout{{0, 31}, {31, 30}}));
    EXPECT_EQ(LineAt(0), Text(0));
    EXPECT_EQ(LineAt(1), "front");
    EXPECT_EQ(LineAt(60), "new56");
    fCache.DeleteLines(1, 40);
    EXPECT_EQ(LineAt(0), Text(0));
    EXPECT_EQ(LineAt(1), "new37");
    fCache.FullVerifyCacheIntegrity();
    // Empties the cache of lines from both origins and then loads 120 new ones, so that blocks are
    // used again after their mixed contents were freed.
    fCache.FlushCache();
    Load(100, 120);
    EXPECT_EQ(LineAt(219), Text(219));
    fCache.FullVerifyCacheIntegrity();
}

TEST_F(LineCacheTest, InsertLinePlacesAndRenumbers)
{
    struct Case {
        const char* name;
        long after;
        Layout layout;
        long at;
    } cases[] = {
        {"into an empty cache", 7, {{8, 1}}, 8},
        {"before the first block", 2, {{3, 1}, {11, 10}}, 3},
        {"behind the last block", 30, {{10, 10}, {31, 1}}, 31},
        {"at the end of a block", 19, {{10, 11}}, 20},
        {"at the front of a block", 9, {{10, 11}}, 10},
    };
    for (const Case& c : cases) {
        FakeDoc doc;
        InspectCache cache(100, &doc);
        if (std::string(c.name) != "into an empty cache") {
            cache.GetLinesIntoCache(10, 10);
            std::vector<unsigned char> rec = Records(10, 10);
            cache.AddLinesToCache(doc.fRequests.back().id, 10, 10, reinterpret_cast<short*>(rec.data()),
                                  static_cast<long>(rec.size()));
        }
        cache.GetLinesIntoCache(40, 5);   // a pending request behind moves up too
        // The inserted lines are created with new and not deleted by the tests; the cache takes
        // them over.
        cache.InsertLine(c.after, new TCoreRorudLine("ins"), 0);
        EXPECT_EQ(cache.Blocks(), c.layout) << c.name;
        TCoreRorudLine* line = cache.GetLine(c.at, 0);
        ASSERT_NE(line, nullptr) << c.name;
        EXPECT_STREQ(line->GetBytes(), "ins") << c.name;
        EXPECT_EQ(cache.GetAdjustmentForRequest(doc.fRequests.back().id), 1) << c.name;
    }
}

TEST_F(LineCacheTest, DeleteLinesRenumbers)
{
    struct Case {
        const char* name;
        long first, count;
        Layout layout;
        long probe;
        // The number the probed line had before the deletion, which is still the one in its text.
        long probeText;
    } cases[] = {
        {"from before into a block", 5, 8, {{5, 7}, {22, 10}}, 5, 13},
        {"inside a block", 12, 2, {{10, 8}, {28, 10}}, 12, 14},
        {"a whole block", 10, 10, {{20, 10}}, 20, 30},
        {"across two blocks", 15, 20, {{10, 5}, {15, 5}}, 15, 35},
        {"behind everything", 100, 5, {{10, 10}, {30, 10}}, 30, 30},
    };
    for (const Case& c : cases) {
        FakeDoc doc;
        InspectCache cache(100, &doc);
        for (long first : {10L, 30L}) {
            cache.GetLinesIntoCache(first, 10);
            std::vector<unsigned char> rec = Records(first, 10);
            cache.AddLinesToCache(doc.fRequests.back().id, first, 10, reinterpret_cast<short*>(rec.data()),
                                  static_cast<long>(rec.size()));
        }
        cache.DeleteLines(c.first, c.count);
        EXPECT_EQ(cache.Blocks(), c.layout) << c.name;
        TCoreRorudLine* line = cache.GetLine(c.probe, 0);
        ASSERT_NE(line, nullptr) << c.name;
        EXPECT_EQ(std::string(line->GetBytes()), Text(c.probeText)) << c.name;
    }
}

TEST_F(LineCacheTest, PrepareToReplaceRangeDropsWithoutRenumbering)
{
    struct Case {
        const char* name;
        long first, count;
        Layout layout;
    } cases[] = {
        {"middle of a block", 15, 3, {{10, 5}, {18, 2}}},
        {"start of a block", 5, 8, {{13, 7}}},
        {"end of a block", 17, 10, {{10, 7}}},
        {"exactly the block", 10, 10, {}},
        {"outside", 30, 10, {{10, 10}}},
    };
    for (const Case& c : cases) {
        FakeDoc doc;
        InspectCache cache(100, &doc);
        cache.GetLinesIntoCache(10, 10);
        std::vector<unsigned char> rec = Records(10, 10);
        cache.AddLinesToCache(doc.fRequests.back().id, 10, 10, reinterpret_cast<short*>(rec.data()),
                              static_cast<long>(rec.size()));
        cache.PrepareToReplaceRange(c.first, c.count);
        EXPECT_EQ(cache.Blocks(), c.layout) << c.name;
        for (const auto& b : c.layout)
            EXPECT_EQ(std::string(cache.GetLine(b.first, 0)->GetBytes()), Text(b.first)) << c.name;
    }
}

TEST_F(LineCacheTest, ReplaceRangeSwapsLines)
{
    Load(0, 10);
    CPtrList lines;
    lines.AddTail(new TCoreRorudLine("A"));
    lines.AddTail(new TCoreRorudLine("B"));
    lines.AddTail(new TCoreRorudLine("C"));
    fCache.ReplaceRange(3, 2, &lines, 0);   // lines 3-4 become A, B, C
    EXPECT_EQ(LineAt(2), Text(2));
    EXPECT_EQ(LineAt(3), "A");
    EXPECT_EQ(LineAt(5), "C");
    EXPECT_EQ(LineAt(6), Text(5));
    EXPECT_EQ(LineAt(10), Text(9));
    // Eight of the original lines are left with five characters each, plus three of one character:
    // 43.
    EXPECT_EQ(fCache.CountCharactersInRange(0, 11), 8 * 5 + 3);
    EXPECT_TRUE(fCache.GetCacheSemaphore()->try_acquire());   // released again
    fCache.GetCacheSemaphore()->release();
}

// Six blocks are filled from ranges far enough apart that none can be joined to another, so each
// later load has to take over an existing block.
TEST_F(LineCacheTest, LeastRecentlyUsedUnlockedBlockIsReused)
{
    InspectCache cache(6, &fDoc);
    auto load = [&](long first) {
        cache.GetLinesIntoCache(first, 50);
        std::vector<unsigned char> rec = Records(first, 50);
        cache.AddLinesToCache(fDoc.fRequests.back().id, first, 50, reinterpret_cast<short*>(rec.data()),
                              static_cast<long>(rec.size()));
    };
    for (long b = 0; b < 6; ++b)
        load(b * 100);
    cache.LockLine(0);                    // the oldest block, locked
    ASSERT_NE(cache.GetLine(100, 0), nullptr);   // the second oldest, used again
    load(1000);
    Layout expected{{0, 50}, {100, 50}, {300, 50}, {400, 50}, {500, 50}, {1000, 50}};
    // Block 0 is spared by its lock and block 100 because GetLine counts as a use, which leaves
    // 200 as the oldest candidate.
    EXPECT_EQ(cache.Blocks(), expected);   // 200 was the least recently used unlocked block
    cache.Unlock();
    load(2000);   // now 300, used least recently of all
    // Block 0 survives here although it was loaded first and is no longer locked, so having been
    // locked counts as a recent use as well.
    expected = {{0, 50}, {100, 50}, {400, 50}, {500, 50}, {1000, 50}, {2000, 50}};
    EXPECT_EQ(cache.Blocks(), expected);
}

// Even with 60 lines in each, six blocks hold 360, so a reply of 990 must run out of room. The
// blocks at 0 and 1000 on either side of the gap may not be taken over for it. The reply still
// counts as added and its request is retired, so kcrAdded does not mean that all its lines are
// cached.
TEST_F(LineCacheTest, ABigReplyNeverEvictsItsOwnNeighbours)
{
    InspectCache cache(6, &fDoc);
    cache.GetLinesIntoCache(0, 10);
    std::vector<unsigned char> a = Records(0, 10);
    cache.AddLinesToCache(fDoc.fRequests.back().id, 0, 10, reinterpret_cast<short*>(a.data()),
                          static_cast<long>(a.size()));
    cache.GetLinesIntoCache(1000, 10);
    std::vector<unsigned char> b = Records(1000, 10);
    cache.AddLinesToCache(fDoc.fRequests.back().id, 1000, 10, reinterpret_cast<short*>(b.data()),
                          static_cast<long>(b.size()));
    // 990 lines between them: more than six blocks hold.
    cache.GetLinesIntoCache(10, 990);
    std::vector<unsigned char> c = Records(10, 990);
    EXPECT_EQ(cache.AddLinesToCache(fDoc.fRequests.back().id, 10, 990, reinterpret_cast<short*>(c.data()),
                                    static_cast<long>(c.size())), kcrAdded);
    cache.FullVerifyCacheIntegrity();
    ASSERT_NE(cache.GetLine(0, 0), nullptr);
    ASSERT_NE(cache.GetLine(1000, 0), nullptr);
    EXPECT_TRUE(cache.Quiescent());
}

// The pending requests are ten lines apart so that none touches another. One beyond the limit gets
// no record, and the document is told through RequestUnsatisfied which lines it will not receive.
TEST_F(LineCacheTest, TooManyPendingRequestsAreRefusedPolitely)
{
    for (long i = 0; i < kCacheMaxRequests; ++i)
        fCache.GetLinesIntoCache(i * 10, 1);
    EXPECT_EQ(fCache.Requests(), kCacheMaxRequests);
    fCache.GetLinesIntoCache(5000, 7);
    EXPECT_EQ(fCache.Requests(), kCacheMaxRequests);
    EXPECT_EQ(fDoc.fUnsatisfied, (std::vector<std::pair<long, long>>{{5000, 7}}));
}

// A return value of 0 from RequestLines means that no reply will come. A record kept for it would
// mark the lines as pending and stop them from being requested later.
TEST_F(LineCacheTest, NothingSentKeepsNoRecord)
{
    fDoc.fRefuse = true;
    fCache.GetLinesIntoCache(0, 10);
    EXPECT_TRUE(fCache.Quiescent());
}

TEST_F(LineCacheTest, StatisticsAndLimits)
{
    long chars, overhead, lines, fill, blocks, locked, requests, calls;
    fCache.GetCacheStatistics(chars, overhead, lines, fill, blocks, locked, requests, calls);
    // Even an empty cache reports 60; the same 60 is the last term in the sum for the loaded cache
    // further down.
    EXPECT_EQ(overhead, 60);
    EXPECT_EQ(fill, 0);
    EXPECT_EQ(lines, 0);
    Load(0, 30);
    fCache.LockLine(3);
    fCache.GetLinesIntoCache(100, 1);
    fCache.GetCacheStatistics(chars, overhead, lines, fill, blocks, locked, requests, calls);
    EXPECT_EQ(chars, 10 * 5 + 20 * 6);
    EXPECT_EQ(lines, 30);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(requests, 1);
    // The fill is a percentage of the 60 lines a block can hold, so 30 lines in one block give 50.
    EXPECT_EQ(fill, 50);
    EXPECT_EQ(overhead, 268 + 24 * 30 + 28 + 60);
    EXPECT_GT(calls, 0);

    // 100 blocks of 60 lines. SetMaxCacheLines returns the limit in force before the call, so the
    // change to 600 still returns 6000.
    EXPECT_EQ(fCache.GetMaxLines(), 6000);
    EXPECT_EQ(fCache.SetMaxCacheLines(59), 6000);   // one block: ignored
    EXPECT_EQ(fCache.GetMaxLines(), 6000);
    EXPECT_EQ(fCache.SetMaxCacheLines(600), 6000);
    EXPECT_EQ(fCache.GetMaxLines(), 600);
}

// Flushing drops the lines but keeps the request records, so a reply on its way is still placed.
// Resetting drops both and moves the earliest valid serial past the ones handed out, which makes
// later replies to them stale.
TEST_F(LineCacheTest, FlushKeepsRequestsResetDropsThem)
{
    Load(0, 10);
    fCache.GetLinesIntoCache(50, 10);
    long serial = fDoc.fRequests.back().id;
    fCache.FlushCache();
    EXPECT_EQ(fCache.Blocks(), Layout{});
    EXPECT_FALSE(fCache.Quiescent());
    EXPECT_EQ(Answer(serial), kcrAdded);   // still placed
    EXPECT_EQ(fCache.Blocks(), (Layout{{50, 10}}));
    fCache.GetLinesIntoCache(80, 10);
    serial = fDoc.fRequests.back().id;
    fCache.ResetCache();
    EXPECT_TRUE(fCache.Quiescent());
    EXPECT_GT(fCache.GetEarliestValidRequestID(), serial);
    EXPECT_EQ(Answer(serial), kcrStale);
    EXPECT_EQ(fCache.Blocks(), Layout{});
}

TEST_F(LineCacheTest, SelectionsAndApply)
{
    Load(0, 10);
    CSelectionDescriptor stream(2, 3, 4, 2, 0, -1);
    EXPECT_EQ(fCache.SelectionInCache(stream), 1);
    EXPECT_EQ(fCache.CountCharactersInSelection(stream), 2 + 5 + 2);
    CSelectionDescriptor beyond(8, 0, 12, 0, 0, -1);
    EXPECT_EQ(fCache.SelectionInCache(beyond), 0);
    EXPECT_EQ(fCache.CountCharactersInSelection(beyond), -1);
    EXPECT_EQ(fCache.CountCharactersInRange(5, 10), -1);
    std::vector<long> seen;
    fCache.Apply([](long line, TCoreRorudLine*, void* data) {
        static_cast<std::vector<long>*>(data)->push_back(line);
        return line < 3;
    }, &seen);
    EXPECT_EQ(seen, (std::vector<long>{0, 1, 2, 3}));
}

// Covers the overload of AddLinesToCache that reads its lines from the tagged values of a packet
// instead of from raw records. The iterator is created for tag 25, the same tag under which the
// three lines were added.
TEST_F(LineCacheTest, LinesFromATaggedReply)
{
    fCache.GetLinesIntoCache(7, 3);
    TTaggedYarloPacket out(19, 1, 0, 100);
    for (long i = 0; i < 3; ++i)
        out.AddTaggedValue(25, CString(Text(7 + i).c_str()));
    DWORD* body = out.GetPacket();
    TTaggedYarloPacket reply(body, out.GetByteLength());
    TTaggedPacketTagIterator it(&reply, 25);
    EXPECT_EQ(fCache.AddLinesToCache(fDoc.fRequests.back().id, 7, 3, &it), kcrAdded);
    EXPECT_EQ(LineAt(9), Text(9));
}

TEST_F(LineCacheTest, EveryBlockLockedIsAnInternalError)
{
    InspectCache cache(6, &fDoc);
    for (long b = 0; b < 6; ++b) {
        cache.GetLinesIntoCache(b * 100, 5);
        std::vector<unsigned char> rec = Records(b * 100, 5);
        cache.AddLinesToCache(fDoc.fRequests.back().id, b * 100, 5, reinterpret_cast<short*>(rec.data()),
                              static_cast<long>(rec.size()));
        cache.LockLine(b * 100);
    }
    // The death test runs its statement in a child process, so the cache in this process goes on
    // unharmed, with its six blocks still locked, for the checks that follow.
    EXPECT_DEATH((AnswerMessageBoxes(), cache.GetFreshCacheBlock()), "every cache block is locked");
    // A reply that finds no free block is dropped instead.
    cache.GetLinesIntoCache(1000, 5);
    std::vector<unsigned char> rec = Records(1000, 5);
    EXPECT_EQ(cache.AddLinesToCache(fDoc.fRequests.back().id, 1000, 5, reinterpret_cast<short*>(rec.data()),
                                    static_cast<long>(rec.size())), kcrAdded);
    // The reply was accepted and returned kcrAdded, yet none of its lines could be stored. A
    // caller has to look at GetLine and not at the result to know whether a line is there.
    EXPECT_EQ(cache.GetLine(1000, 0), nullptr);
}

TEST(LocalLineCache, ReadsMissingLinesAtOnce)
{
    FakeDoc doc;
    TLocalCacheManager cache(200, &doc, 8172);
    // Set after construction because the cache needs the document's address first. From here on
    // RequestLines delivers the lines while GetLinesIntoCache is still running.
    doc.fLocalCache = &cache;
    EXPECT_TRUE(cache.GetLinesIntoCache(10, 5));
    TCoreRorudLine* line = cache.GetLine(12, 0);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->GetBytes(), Text(12).c_str());
    line = cache.GetLineForModification(500, 1);   // not cached yet: read now
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->GetBytes(), Text(500).c_str());
    EXPECT_TRUE(cache.Quiescent());
    // The list stays empty because the local branch of RequestLines returns before it notes
    // anything.
    EXPECT_TRUE(doc.fRequests.empty());
}

TEST(LineSources, ArraySourceStopsAtItsBounds)
{
    std::vector<unsigned char> rec = Records(0, 3);
    // Three records are present but the source is told two, so the third must not be handed out.
    TLineArraySource counted(reinterpret_cast<short*>(rec.data()), 2);
    char* bytes = nullptr;
    long length = 0;
    EXPECT_EQ(counted.GetNextLine(&bytes, &length), 1);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), "line0");
    EXPECT_EQ(counted.GetNextLine(&bytes, &length), 1);
    EXPECT_EQ(counted.GetNextLine(&bytes, &length), 0);
    // A record that claims more bytes than there are ends the data.
    unsigned char bad[] = {0, 3, 'a', 'b', 'c', 0, 0x7F, 0xFF, 'x', 0};
    TLineArraySource bounded(reinterpret_cast<short*>(bad), 5, sizeof bad);
    EXPECT_EQ(bounded.GetNextLine(&bytes, &length), 1);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(bounded.GetNextLine(&bytes, &length), 0);
}

}  // namespace

namespace {

// Random requests, late replies, inserts, deletes and drops against a plain list of the document's
// lines: every cached line must always be the document's line of that number. The host answers
// the requests in the order they were made, each with the lines it had when the request was made,
// while the user goes on editing in between.
TEST(LineCacheModel, CachedLinesAlwaysMatchTheDocument)
{
    FakeDoc doc;
    InspectCache cache(8, &doc);
    std::vector<std::string> model;
    for (long i = 0; i < 2000; ++i)
        model.push_back(Text(i));
    // The fixed start value repeats the same sequence in each run of a build, so a failing step
    // can be reproduced.
    unsigned seed = 99;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        // Uses the upper 16 bits because the low bits of such a generator repeat after short
        // periods. The result is below n and fits here, as the document grows by at most one line
        // in a step and stays far below 65536 lines.
        return static_cast<long>((seed >> 16) % n);
    };
    // A request on its way: its reply as the host will send it.
    struct TInFlight {
        long id, first, count;
        std::vector<unsigned char> records;
    };
    std::vector<TInFlight> inFlight;
    auto answerOldest = [&](size_t how_many) {
        for (size_t k = 0; k < how_many && !inFlight.empty(); ++k) {
            TInFlight r = std::move(inFlight.front());
            inFlight.erase(inFlight.begin());
            const int result = cache.AddLinesToCache(r.id, r.first, r.count, reinterpret_cast<short*>(r.records.data()),
                                                     static_cast<long>(r.records.size()));
            // A stale reply is fine, since deletions may have retired the request; a protocol
            // error would mean that the cache lost track of its own numbering. The assertion only
            // leaves this lambda, which is why the main loop looks for fatal failures itself.
            ASSERT_NE(result, kcrProtocolError) << "reply #" << r.id;
        }
    };
    long made = 0;
    for (int step = 0; step < 4000; ++step) {
        long size = static_cast<long>(model.size());
        switch (next(6)) {
        case 0:
        case 1: {
            long first = next(static_cast<unsigned>(size));
            // Cut off at the end of the document, so that no request asks for lines the model
            // cannot supply.
            long count = std::min(1 + next(120), size - first);
            size_t before = doc.fRequests.size();
            cache.GetLinesIntoCache(first, count);
            for (size_t i = before; i < doc.fRequests.size(); ++i) {
                const FakeDoc::Request& r = doc.fRequests[i];
                TInFlight flight{r.id, r.first, r.count, {}};
                for (long n = r.first; n < r.first + r.count; ++n) {
                    const std::string& t = model[static_cast<size_t>(n)];
                    flight.records.push_back(static_cast<unsigned char>(t.size() >> 8));
                    flight.records.push_back(static_cast<unsigned char>(t.size() & 0xFF));
                    flight.records.insert(flight.records.end(), t.begin(), t.end());
                    if (t.size() & 1)
                        flight.records.push_back(0);
                }
                inFlight.push_back(std::move(flight));
            }
            // Mostly the replies come later, after more edits.
            if (next(4) == 0)
                answerOldest(inFlight.size());
            break;
        }
        case 2: {
            // Ranges from -1, in front of the first line, to size - 1, behind the last. The model
            // inserts at after + 1 to match the numbering of InsertLine.
            long after = next(static_cast<unsigned>(size + 1)) - 1;
            // The running number makes each inserted text unique, so a line in the wrong place
            // cannot pass for its neighbour.
            std::string t = "new" + std::to_string(made++);
            model.insert(model.begin() + after + 1, t);
            cache.InsertLine(after, new TCoreRorudLine(t.c_str()), static_cast<int>(next(4) == 0));
            break;
        }
        case 3: {
            long first = next(static_cast<unsigned>(size));
            // The last line is left out of reach, so the model is never empty and next is not
            // called with 0, which would divide by zero. With 10 lines and first at 9 the count is
            // 0 and the step does nothing.
            long count = std::min(1 + next(80), size - first - 1);
            if (count <= 0)
                break;
            model.erase(model.begin() + first, model.begin() + first + count);
            cache.DeleteLines(first, count);
            break;
        }
        case 4:
            if (next(3) == 0)
                cache.Unlock();
            // The model stays as it is because this only drops lines from the cache; they remain
            // in the document and may be requested again with the same numbers.
            cache.PrepareToReplaceRange(next(static_cast<unsigned>(size)), 1 + next(70));
            break;
        case 5:
            answerOldest(static_cast<size_t>(1 + next(3)));
            break;
        }
        if (::testing::Test::HasFatalFailure())
            return;
        cache.FullVerifyCacheIntegrity();
        // Carries the model into the callback, which cannot capture, and brings the first mismatch
        // out, so that the assertion can name step and line.
        struct Check {
            const std::vector<std::string>* model;
            bool ok;
            long bad;
        } check{&model, true, -1};
        cache.Apply([](long n, TCoreRorudLine* line, void* data) {
            auto* c = static_cast<Check*>(data);
            // The bounds are tested first because the model may not be indexed with a line beyond
            // its end; such a cached line is a failure too.
            if (n >= static_cast<long>(c->model->size()) ||
                std::string(line->GetBytes(), static_cast<size_t>(line->GetLength())) != (*c->model)[static_cast<size_t>(n)]) {
                c->ok = false;
                c->bad = n;
                return false;
            }
            return true;
        }, &check);
        ASSERT_TRUE(check.ok) << "step " << step << ": line " << check.bad;
        // Releases locks now and then, here and in the drop case, so that they cannot pile up over
        // 4000 steps until all eight blocks are held.
        if (next(10) == 0)
            cache.Unlock();
    }
    // Every reply answered: nothing stays pending for ever.
    answerOldest(inFlight.size());
    EXPECT_TRUE(cache.Quiescent());
}

}  // namespace
