/*
 * Checks the bitmap packing against exact byte sequences, then against malformed input, then by
 * random round trips. StopsEvery builds regular bitmaps, and Compress runs CompressTabs with a
 * destination as large as the source and trims the output to its length. The exact sequences pin
 * the stored form, so a change in how blocks are chosen fails there even if the round trip still
 * works.
 */
#include "foundation/tabbitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes Compress(const Bytes& bitmap, int* result)
{
    Bytes out(bitmap.size(), 0xEE);
    *result = CompressTabs(out.data(), bitmap.data(), static_cast<int>(bitmap.size()));
    // A result of 0 means a plain copy, so the whole buffer counts as output.
    out.resize(*result ? static_cast<size_t>(*result) : bitmap.size());
    return out;
}

Bytes StopsEvery(int step, int lastColumn)
{
    Bytes bitmap(kTabBitmapBytes, 0);
    // lastColumn is included when the step lands on it. Column 9, for example, sets 0x80 >> 1 =
    // 0x40 in byte 1.
    for (int c = 0; c <= lastColumn; c += step)
        bitmap[c / 8] |= static_cast<unsigned char>(0x80 >> (c % 8));
    return bitmap;
}

TEST(TabBitmap, AllZeroBitmapIsOneEndByte)
{
    int result = -1;
    Bytes out = Compress(Bytes(kTabBitmapBytes, 0), &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, Bytes({0x00}));
}

TEST(TabBitmap, LongestRepeatingBlockIsTakenFirst)
{
    // Stops at 0, 8, ..., 72: ten bytes 0x80. Five-byte block found before the one-byte block.
    int result = 0;
    // Column 72 is the first bit of byte 9. Blocks of 8, 7 or 6 bytes cannot repeat within ten
    // bytes, so 5 is the first length that does.
    Bytes out = Compress(StopsEvery(8, 72), &result);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(out, Bytes({0xC1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}));
}

TEST(TabBitmap, LongRunUsesCountByteAndTailLiteral)
{
    int result = 0;
    // 1022 is 127 * 8 + 6: the first block, its 126 repeats and six bytes that are too few for
    // another search.
    Bytes out = Compress(Bytes(kTabBitmapBytes, 0x88), &result);
    // An 8-byte block with its 126 repeats in a count byte, a 6-byte literal tail, the end byte.
    const Bytes expected = {0xF0, 0x7E, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88,
                            0x06, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88,
                            0x00};
    EXPECT_EQ(result, 18);
    EXPECT_EQ(out, expected);
    // The same bitmap through the stop-per-column builder.
    EXPECT_EQ(Compress(StopsEvery(4, kTabBitmapColumns - 1), &result), expected);
}

TEST(TabBitmap, IncompressibleDataIsCopiedPlain)
{
    // A literal would need a count, ten bytes and the end byte, 12 in all, which is more than the
    // ten available.
    Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    int result = -1;
    Bytes out = Compress(plain, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, plain);
}

TEST(TabBitmap, LiteralItemsHoldAtMost127Bytes)
{
    Bytes bitmap(kTabBitmapBytes, 0);
    for (int i = 0; i < 255; ++i)
        bitmap[i] = static_cast<unsigned char>(i + 1);  // no block ever repeats
    int result = 0;
    Bytes out = Compress(bitmap, &result);
    // 255 bytes split into literals of 127, 127 and 1; with three count bytes and the end byte
    // that makes 259.
    ASSERT_EQ(result, 259);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[128], 127);
    EXPECT_EQ(out[256], 1);
    EXPECT_EQ(out[257], 255);
    EXPECT_EQ(out[258], 0);
    Bytes back(kTabBitmapBytes);
    EXPECT_EQ(UncompressTabs(back.data(), kTabBitmapBytes, out.data(), result), 1);
    EXPECT_EQ(back, bitmap);
}

TEST(TabBitmap, FindRepetitionsStopsAtEndAndMaximum)
{
    Bytes data(20, 0x11);
    EXPECT_EQ(FindRepetitions(data.data(), data.data() + 20, 4, 255), 4);
    // One byte less cuts the last block short, so it no longer counts.
    EXPECT_EQ(FindRepetitions(data.data(), data.data() + 19, 4, 255), 3);
    // Nineteen repeats would be possible here; the maximum stops the count at 5.
    EXPECT_EQ(FindRepetitions(data.data(), data.data() + 20, 1, 5), 5);
    // Byte 8 opens the third block of four, so only the second still matches the first.
    data[8] = 0x22;
    EXPECT_EQ(FindRepetitions(data.data(), data.data() + 20, 4, 255), 1);
}

struct UncompressCase {
    const char* name;
    Bytes source;
    int result;
    Bytes start; // expected first bytes of the destination; the rest must be zero
};

TEST(TabBitmap, UncompressCases)
{
    // A failing row can still expect bytes: "literal without end byte" returns 0 after its literal
    // was expanded. "run past destination" asks for 256 * 8 = 2048 bytes and is refused before any
    // are written.
    const UncompressCase cases[] = {
        {"literal", {0x02, 0xAA, 0xBB, 0x00}, 1, {0xAA, 0xBB}},
        {"literal without end byte", {0x02, 0xAA, 0xBB}, 0, {0xAA, 0xBB}},
        {"literal past source", {0x05, 0xAA, 0xBB}, 0, {}},
        {"empty source", {}, 0, {}},
        {"inline count run", {0x92, 0x01, 0x02, 0x00}, 1, {1, 2, 1, 2, 1, 2}},
        {"count byte run", {0x80, 0x03, 0x7, 0x00}, 1, {7, 7, 7, 7}},
        {"count byte missing", {0x80}, 0, {}},
        {"pattern cut short", {0xF1, 1, 2, 3}, 0, {}},
        {"run past destination", {0xF0, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x00}, 0, {}},
        {"data after end byte ignored", {0x01, 0x55, 0x00, 0x01, 0x66}, 1, {0x55}},
    };
    for (const UncompressCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler makes a byte that was not zeroed show up, since the whole destination is
        // compared.
        Bytes dest(kTabBitmapBytes, 0xEE);
        int result = UncompressTabs(dest.data(), kTabBitmapBytes, c.source.data(),
                                    static_cast<int>(c.source.size()));
        EXPECT_EQ(result, c.result);
        Bytes expected(kTabBitmapBytes, 0);
        std::copy(c.start.begin(), c.start.end(), expected.begin());
        EXPECT_EQ(dest, expected);
    }
}

TEST(TabBitmap, LiteralPastSmallDestinationFails)
{
    Bytes dest(2, 0xEE);
    Bytes source = {0x03, 1, 2, 3, 0x00};
    // The literal is refused as a whole rather than cut to two bytes; the zeros come from the
    // initial fill.
    EXPECT_EQ(UncompressTabs(dest.data(), 2, source.data(), 5), 0);
    EXPECT_EQ(dest, Bytes({0, 0}));
}

TEST(TabBitmap, RandomBitmapsRoundTrip)
{
    // The fixed seed gives the same bitmaps on every run, so a trial number from a failure can be
    // reproduced.
    std::mt19937 random(42);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes bitmap(kTabBitmapBytes, 0);
        // Sparse stops, regular stops and noise, each up to a random last column.
        int kind = trial % 3;
        // used stays below the bitmap size, so at least the last byte is zero and the trimming of
        // trailing zeros always has work.
        int used = static_cast<int>(random() % kTabBitmapBytes);
        int step = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < used; ++i) {
            if (kind == 0 && random() % 50 == 0)
                bitmap[i] = static_cast<unsigned char>(random());
            else if (kind == 1 && (i * 8) % step < 8)
                bitmap[i] = static_cast<unsigned char>(0x80 >> ((i * 8) % step));
            else if (kind == 2)
                bitmap[i] = static_cast<unsigned char>(random() % 4);
        }
        Bytes packed(kTabBitmapBytes);
        int length = CompressTabs(packed.data(), bitmap.data(), kTabBitmapBytes);
        Bytes back(kTabBitmapBytes, 0xEE);
        // A plain copy has no headers and must not go through UncompressTabs, so it is compared
        // directly.
        if (length == 0) {
            EXPECT_EQ(packed, bitmap) << "trial " << trial;
            continue;
        }
        ASSERT_LE(length, kTabBitmapBytes);
        EXPECT_EQ(UncompressTabs(back.data(), kTabBitmapBytes, packed.data(), length), 1)
            << "trial " << trial;
        EXPECT_EQ(back, bitmap) << "trial " << trial;
    }
}

} // namespace
