// The line-fetch monitor over a packet socket pair whose far end the test plays as the host: how
// its requests leave, write by write, as the replies come in one at a time or together.
#include "documents/hostdocfixture.h"

#include "documents/linefetch.h"
#include "documents/tarnedoc.h"
#include "platform/ui/msgbox.h"
#include "protocol/taggedpacket.h"

#include <gtest/gtest.h>

#include <QSocketNotifier>

#include <cstring>
#include <sched.h>
#include <string>
#include <vector>

using namespace conntest;

namespace {

constexpr long kFileLines = 400;
// Lines the host puts in one reply, whatever it is asked for.
constexpr int32_t kLinesPerReply = 10;

std::string LineText(long line)
{
    return "line " + std::to_string(line);
}

// A host document attached to the paired connection, open with a handle and kFileLines lines,
// none of them cached.
class TFetchDoc : public CTarnvaleDoc {
public:
    explicit TFetchDoc(CKServerConnection* connection)
    {
        AttachToConnection(connection);
        const unsigned char handle[4] = {0x0F, 0x1E, 0x2D, 0x3C};
        std::memcpy(fFileHandle, handle, 4);
        fDocumentLineCount = kFileLines;
        fDocumentWidth = 80;
        fDocState = kdsOpenOnRemote;
        fBusy = FALSE;
    }
};

struct TSeen {
    long next = 0;
    bool inOrder = true;
};

bool Take(long line, const char* text, long length, void* data)
{
    auto* seen = static_cast<TSeen*>(data);
    if (line != seen->next || std::string(text, static_cast<size_t>(length)) != LineText(line))
        seen->inOrder = false;
    seen->next = line + 1;
    return true;
}

// The host's side: each record read is one write of the connection. Requests are answered with
// kLinesPerReply lines each, one reply a write as each request comes, or, held until all the
// requests in flight are there, all their replies in one write (as a host on the same processor
// answers them).
class TPacketHost {
public:
    TPacketHost(TPairedConnection& pair, bool together) : fPair(pair), fTogether(together)
    {
        fNotifier = new QSocketNotifier(pair.Peer(), QSocketNotifier::Read);
        QObject::connect(fNotifier, &QSocketNotifier::activated, fNotifier, [this] { Serve(); });
    }
    ~TPacketHost() { delete fNotifier; }

    std::vector<size_t> writes;   // requests in each write of the connection

private:
    struct TAsked {
        DWORD tracking;
        int32_t first, count;
    };
    void Serve()
    {
        char record[65536];
        for (ssize_t n; (n = ::recv(fPair.Peer(), record, sizeof record, MSG_DONTWAIT)) > 0;) {
            size_t requests = 0;
            for (ssize_t at = 0; at + 4 <= n; ++requests) {
                const std::string body(record + at + 4, ReadBE32(record + at));
                at += 4 + static_cast<ssize_t>(body.size());
                TTaggedYarloPacket packet(body.data(), static_cast<int32_t>(body.size()));
                TAsked asked{TrackingOf(body), 0, 0};
                packet.RetrieveValue(tagFirstLine, &asked.first);
                packet.RetrieveValue(tagLineCount, &asked.count);
                fPending.push_back(asked);
            }
            writes.push_back(requests);
        }
        // The first request (the whole range) and one that reaches the end are answered alone.
        const bool last = !fPending.empty() && fPending.back().first + fPending.back().count >= kFileLines;
        if (fTogether && writes.size() > 1 && fPending.size() < static_cast<size_t>(kLineFetchRequestsInFlight) && !last)
            return;
        std::string replies;
        for (const TAsked& a : fPending) {
            std::vector<TTag> tags = {IntTag(tagFirstLine, a.first)};
            for (int32_t line = a.first; line < a.first + std::min(a.count, kLinesPerReply); ++line)
                tags.push_back(TextTag(tagLineValue, LineText(line)));
            replies += Framed(Tagged(txGetLines, a.tracking, tags));
            if (!fTogether) {
                fPair.Write(replies);
                replies.clear();
            }
        }
        if (!replies.empty())
            fPair.Write(replies);
        fPending.clear();
    }

    TPairedConnection& fPair;
    bool fTogether;
    QSocketNotifier* fNotifier = nullptr;
    std::vector<TAsked> fPending;
};

class LineFetchWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The monitor's window runs its own loop until the fetch ends it.
        fPrevious = SetModalResponder([](const TModalRequest& r) { return r.run ? r.run() : IDOK; });
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        ResetApplication();
    }
    TModalResponder fPrevious;
    TBoxRecorder fBoxes;
};

// The processors this thread may run on, narrowed to one of them while this lives (when asked).
class TProcessorPin {
public:
    explicit TProcessorPin(bool one)
    {
        CPU_ZERO(&fSaved);
        fHave = ::sched_getaffinity(0, sizeof fSaved, &fSaved) == 0;
        if (!fHave || !one)
            return;
        cpu_set_t single;
        CPU_ZERO(&single);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &fSaved)) {
                CPU_SET(cpu, &single);
                break;
            }
        fPinned = ::sched_setaffinity(0, sizeof single, &single) == 0;
    }
    ~TProcessorPin()
    {
        if (fPinned)
            ::sched_setaffinity(0, sizeof fSaved, &fSaved);
    }
    TProcessorPin(const TProcessorPin&) = delete;
    TProcessorPin& operator=(const TProcessorPin&) = delete;
    int Count() const
    {
        cpu_set_t now;
        CPU_ZERO(&now);
        return ::sched_getaffinity(0, sizeof now, &now) == 0 ? CPU_COUNT(&now) : 0;
    }

private:
    cpu_set_t fSaved;
    bool fHave = false;
    bool fPinned = false;
};

// On one processor, when the replies to the requests in flight come in together, the requests
// that follow them leave together, in one write (one system call, and one read for the host);
// when each reply comes on its own, the request it makes room for leaves at once. With more
// processors every request leaves at once, so that the host prepares the next reply while the
// editor hands over the lines of the last. Every line reaches the callback once and in order.
TEST_F(LineFetchWrites, OnOneProcessorRequestsForRepliesThatCameTogetherLeaveInOneWrite)
{
    struct TCase {
        const char* why;
        bool oneProcessor;
        bool together;           // the host answers all the requests in flight in one write
        size_t eachWrite;        // requests in each write after the first two, but the last
    } cases[] = {
        {"one processor, replies together", true, true, static_cast<size_t>(kLineFetchRequestsInFlight)},
        {"one processor, replies one at a time", true, false, 1},
        {"more processors, replies together", false, true, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        TProcessorPin pin(c.oneProcessor);
        if (!c.oneProcessor && pin.Count() < 2)
            continue;   // only one processor to run on
        ASSERT_EQ(pin.Count() == 1, c.oneProcessor);
        TPairedConnection pair("packets", SOCK_SEQPACKET);
        PumpFor(10);   // the first write notice goes by
        TFetchDoc document(pair.connection);
        TPacketHost host(pair, c.together);
        TSeen seen;
        CGetFileLinesProcessMonitor monitor(&document, 0, kFileLines - 1, Take, &seen);
        ASSERT_TRUE(monitor.RunProcess());
        EXPECT_EQ(seen.next, kFileLines);
        EXPECT_TRUE(seen.inOrder);
        // The first request asks for the whole file; its reply sizes the ones that follow, which
        // fill the requests in flight and leave together. 390 lines more, ten a reply.
        ASSERT_GE(host.writes.size(), 3u);
        EXPECT_EQ(host.writes[0], 1u);
        EXPECT_EQ(host.writes[1], static_cast<size_t>(kLineFetchRequestsInFlight));
        size_t requests = 0;
        for (size_t w : host.writes)
            requests += w;
        EXPECT_EQ(requests, 1u + (kFileLines - kLinesPerReply) / kLinesPerReply);
        EXPECT_EQ(monitor.GetRequestsSent(), static_cast<long>(requests));
        // The rest leave in writes of eachWrite requests, the last one holding what is left.
        const std::vector<size_t> rest(host.writes.begin() + 2, host.writes.end());
        std::vector<size_t> expected;
        for (size_t left = requests - 1 - kLineFetchRequestsInFlight; left > 0; left -= expected.back())
            expected.push_back(std::min(left, c.eachWrite));
        EXPECT_EQ(rest, expected);
        EXPECT_TRUE(fBoxes.texts.empty());
    }
}

} // namespace
