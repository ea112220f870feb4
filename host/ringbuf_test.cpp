#include "host/ringbuf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes everything queued, run by run.
std::string Drain(CRingBuffer& ring)
{
    std::string out;
    const BYTE* run = nullptr;
    while (long n = ring.ReadFromBuffer(&run)) {
        out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(n));
        ring.Consume(n);
    }
    return out;
}

TEST(RingBuffer, QueuesUpToItsEndWithTheReaderAtTheStartAndNoMore)
{
    CRingBuffer ring(16);
    EXPECT_EQ(ring.Add("0123456789abcdef", 16), 16);
    EXPECT_EQ(ring.GetCount(), 16);
    EXPECT_EQ(ring.GetFreeSpace(), 0);
    EXPECT_EQ(ring.Add("x", 1), 0);
    EXPECT_EQ(Drain(ring), "0123456789abcdef");
    EXPECT_EQ(ring.GetCount(), 0);
    EXPECT_EQ(ring.GetHighWaterMark(), 16);
}

TEST(RingBuffer, WrapsToTheStartButNeverReachesTheReader)
{
    CRingBuffer ring(16);
    ASSERT_EQ(ring.Add("0123456789", 10), 10);
    ring.Consume(6);                                 // reader at 6, writer at 10
    EXPECT_EQ(ring.GetFreeSpace(), 6 + 5);
    EXPECT_EQ(ring.Add("ABCDEFGHIJKLMNOP", 16), 11);   // 6 up to the end, 5 before the reader
    EXPECT_EQ(ring.GetCount(), 15);
    EXPECT_EQ(ring.Add("Z", 1), 0);

    // The count of a wrapped queue is what reading and consuming deliver.
    long counted = ring.GetCount();
    std::string out = Drain(ring);
    EXPECT_EQ(static_cast<long>(out.size()), counted);
    EXPECT_EQ(out, "6789ABCDEFGHIJK");
}

TEST(RingBuffer, CountsInEveryStateOfTheWriter)
{
    struct Case {
        long add1, consume, add2, count;
    } cases[] = {
        {0, 0, 0, 0},     // empty
        {10, 4, 0, 6},    // writer after the reader
        {16, 4, 0, 12},   // writer at the end (-1)
        {16, 4, 3, 15},   // writer wrapped behind the reader
        {12, 12, 16, 15}, // empty at 12, then filled around the end
    };
    const char bytes[] = "abcdefghijklmnopqrstuvwxyz";
    for (const Case& k : cases) {
        CRingBuffer ring(16);
        ring.Add(bytes, k.add1);
        ring.Consume(k.consume);
        ring.Add(bytes, k.add2);
        EXPECT_EQ(ring.GetCount(), k.count) << k.add1 << "/" << k.consume << "/" << k.add2;
        EXPECT_EQ(static_cast<long>(Drain(ring).size()), k.count);
    }
}

TEST(RingBuffer, ConsumeIsCappedAtTheCount)
{
    CRingBuffer ring(8);
    ring.Add("abc", 3);
    ring.Consume(100);
    EXPECT_EQ(ring.GetCount(), 0);
    EXPECT_EQ(ring.Add("defgh", 5), 5);
    EXPECT_EQ(Drain(ring), "defgh");
}

} // namespace
