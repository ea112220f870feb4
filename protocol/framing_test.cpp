/*
 * Pins the framing functions to literal bytes and drives the assembler with whole, split, skipped
 * and oversized input. Streams are put together with FrameMessage, or with Prefix where a length
 * is to be set directly, then fed to a TMessageAssembler. Drain empties its queue into plain
 * strings, so one comparison checks the number, order and contents of the bodies.
 */
#include "protocol/framing.h"

#include "platform/core/byteorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Hex(const CString& s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) {
        // A signed char holding FF would be negative, and b >> 4 would then index before digits;
        // as unsigned it gives 15 and 15.
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (i)
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

CString Prefix(uint32_t length)
{
    unsigned char p[4];
    WriteBE32(p, length);
    return CString(reinterpret_cast<const char*>(p), 4);
}

std::vector<std::string> Drain(TMessageAssembler& assembler)
{
    std::vector<std::string> out;
    CString body;
    while (assembler.NextMessage(&body))
        out.push_back(body.str());
    return out;
}

TEST(Framing, KeepAliveIsFramedByteForByte)
{
    CString framed = FrameMessage(MakeBareHeader(txKeepAlive).GetString(), kTXHeaderLength);
    EXPECT_EQ(Hex(framed), "00 00 00 0C 00 00 00 12 00 00 00 01 00 00 00 00");
    EXPECT_EQ(Hex(MakeBareHeader(txInterrupt)), "00 00 00 1A 00 00 00 01 00 00 00 00");
    // The tracking word alone is in machine order, so these last four bytes hold on a
    // little-endian machine.
    EXPECT_EQ(Hex(MakeBareHeader(txKeepAlive, 0xFFFF0001u)), "00 00 00 12 00 00 00 01 01 00 FF FF");
}

TEST(Framing, KeepAliveReplyIsAssembledFromItsBytes)
{
    TMessageAssembler assembler;
    CString framed = FrameMessage(MakeBareHeader(txKeepAlive).GetString(), kTXHeaderLength);
    EXPECT_TRUE(assembler.Feed(framed.GetString(), framed.GetLength()));
    ASSERT_EQ(assembler.GetMessageCount(), 1u);
    CString body;
    ASSERT_TRUE(assembler.NextMessage(&body));
    EXPECT_EQ(Hex(body), "00 00 00 12 00 00 00 01 00 00 00 00");
    EXPECT_TRUE(assembler.IsIdle());
}

TEST(Framing, MessagesArriveInAnyPieces)
{
    const std::string first = "first message body";
    const std::string second(300, 'x');
    CString stream = FrameMessage(first.data(), static_cast<int32_t>(first.size()));
    stream += FrameMessage(second.data(), static_cast<int32_t>(second.size()));

    // Cut the stream at every piece size, including a length prefix split 1 + 3.
    for (int piece : {1, 2, 3, 5, 7, 64, 1000}) {
        // The stream is 4 + 18 + 4 + 300 = 326 bytes. At piece 7 the fourth call holds the first
        // body's last byte, the whole second prefix and two bytes of the second body; at piece
        // 1000 one call holds everything.
        TMessageAssembler assembler;
        for (int pos = 0; pos < stream.GetLength(); pos += piece) {
            int n = std::min(piece, stream.GetLength() - pos);
            ASSERT_TRUE(assembler.Feed(stream.GetString() + pos, static_cast<size_t>(n)));
        }
        EXPECT_EQ(Drain(assembler), (std::vector<std::string>{first, second})) << "piece " << piece;
        EXPECT_TRUE(assembler.IsIdle());
    }
}

TEST(Framing, BytesWantedEndsEachPieceExactly)
{
    TMessageAssembler assembler;
    EXPECT_EQ(assembler.BytesWanted(), 4u);
    CString stream = FrameMessage("ABCDEFGHIJKL", 12);
    assembler.Feed(stream.GetString(), 1);
    EXPECT_EQ(assembler.BytesWanted(), 3u);
    assembler.Feed(stream.GetString() + 1, 3);
    EXPECT_EQ(assembler.BytesWanted(), 12u);
    EXPECT_FALSE(assembler.IsIdle());
    assembler.Feed(stream.GetString() + 4, 5);
    EXPECT_EQ(assembler.BytesWanted(), 7u);
    assembler.Feed(stream.GetString() + 9, 7);
    // The body is complete but not yet fetched; the count already refers to the next prefix.
    EXPECT_EQ(assembler.BytesWanted(), 4u);
    EXPECT_EQ(Drain(assembler), (std::vector<std::string>{"ABCDEFGHIJKL"}));
}

TEST(Framing, EmptyAndNegativeLengthsAreSkipped)
{
    TMessageAssembler assembler;
    // Read as unsigned, the second and third lengths are far above the default bound, so the test
    // fails if the bound is checked before the sign.
    CString stream = Prefix(0) + Prefix(0xFFFFFFFBu) + Prefix(0x80000000u) + FrameMessage("BODY", 4);
    // Byte by byte, so that each skipped prefix is met in pieces too.
    for (int i = 0; i < stream.GetLength(); ++i)
        ASSERT_TRUE(assembler.Feed(stream.GetString() + i, 1));
    EXPECT_EQ(Drain(assembler), (std::vector<std::string>{"BODY"}));
}

TEST(Framing, LengthOverTheBoundBreaksTheStream)
{
    TMessageAssembler assembler(100);
    CString stream = FrameMessage("ok", 2) + Prefix(101) + CString(std::string(101, 'z'));
    // FALSE although "ok" was completed in the same call: a caller has to look for messages after
    // a failed Feed too.
    EXPECT_FALSE(assembler.Feed(stream.GetString(), static_cast<size_t>(stream.GetLength())));
    EXPECT_TRUE(assembler.IsBroken());
    EXPECT_EQ(assembler.GetRejectedLength(), 101u);
    EXPECT_EQ(assembler.BytesWanted(), 0u);
    EXPECT_EQ(Drain(assembler), (std::vector<std::string>{"ok"}));   // what came before is kept
    CString more = FrameMessage("late", 4);
    EXPECT_FALSE(assembler.Feed(more.GetString(), static_cast<size_t>(more.GetLength())));
    EXPECT_FALSE(assembler.HasMessage());

    // Reset brings back nothing of the 101 z bytes, so the next bytes fed are read as a prefix.
    assembler.Reset();
    EXPECT_FALSE(assembler.IsBroken());
    EXPECT_TRUE(assembler.Feed(more.GetString(), static_cast<size_t>(more.GetLength())));
    EXPECT_EQ(Drain(assembler), (std::vector<std::string>{"late"}));
}

TEST(Framing, TheDefaultBoundTakesTheLargestMessageAndRefusesMore)
{
    TMessageAssembler assembler;
    // Only the prefix is fed, so no 16 MB body is needed to see that the bound itself is accepted.
    CString atBound = Prefix(kMaxMessageBodyLength);
    EXPECT_TRUE(assembler.Feed(atBound.GetString(), 4));
    EXPECT_EQ(assembler.BytesWanted(), kMaxMessageBodyLength);

    TMessageAssembler other;
    CString over = Prefix(kMaxMessageBodyLength + 1);
    EXPECT_FALSE(other.Feed(over.GetString(), 4));
    EXPECT_TRUE(other.IsBroken());
}

TEST(Framing, BodiesKeepZeroBytesAndArbitraryLengths)
{
    // No alignment rule: a 17-byte body is as good as any.
    const std::string body("\0\0\0\x02\0\0\0\x01\x01\0\xFF\xFF\0\0\0\x20\0", 17);
    // The length is given outright: one found by searching for a zero byte would be 0, as the body
    // begins with one.
    CString stream = FrameMessage(body.data(), 17);
    EXPECT_EQ(stream.GetLength(), 21);
    TMessageAssembler assembler;
    assembler.Feed(stream.GetString(), 21);
    EXPECT_EQ(Drain(assembler), (std::vector<std::string>{body}));
}

} // namespace
