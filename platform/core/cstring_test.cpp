/*
 * Checks the byte string together with the big-endian helpers and the tick counter. The string
 * tests cover zero bytes inside the text, clamped arguments, edits in place, and the sequence of
 * GetBuffer, a raw write and ReleaseBuffer. The tick test changes a process-wide offset and sets
 * it back to 0 before it ends.
 */
#include "platform/core/cstring.h"
#include "platform/core/byteorder.h"
#include "platform/core/tickcount.h"

#include <gtest/gtest.h>

TEST(CString, KeepsZeroBytesThroughCopyAndConcatenation)
{
    const char bytes[] = {'a', '\0', 'b', '\0', 'c'};
    CString s(bytes, 5);
    CString copy = s;
    // The explicit length is needed: without it the text would end at the leading zero byte and
    // nothing would be added.
    copy += CString("\0x", 2);
    ASSERT_EQ(copy.GetLength(), 7);
    EXPECT_EQ(copy[1], '\0');
    EXPECT_EQ(copy[6], 'x');
    EXPECT_EQ(copy.Left(5), s);
    EXPECT_EQ(memcmp(static_cast<const char*>(copy), bytes, 5), 0);
}

TEST(CString, ExtractionClampsOutOfRangeArguments)
{
    CString s("abcdef");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Left(99), "abcdef");
    EXPECT_EQ(s.Right(2), "ef");
    EXPECT_EQ(s.Mid(4), "ef");
    EXPECT_EQ(s.Mid(10), "");
    EXPECT_EQ(s.Mid(-3, 2), "ab");
    EXPECT_EQ(s.Find('c'), 2);
    EXPECT_EQ(s.Find('c', 3), -1);
    EXPECT_EQ(s.Find("de"), 3);
    EXPECT_EQ(s.ReverseFind('a'), 0);
    EXPECT_EQ(s.FindOneOf("xyzf"), 5);
}

TEST(CString, EditingMembers)
{
    CString s("  Hello, World  ");
    s.Trim();
    EXPECT_EQ(s, "Hello, World");
    s.MakeUpper();
    EXPECT_EQ(s, "HELLO, WORLD");
    EXPECT_EQ(s.Replace("L", "l"), 3);
    EXPECT_EQ(s, "HEllO, WORlD");
    EXPECT_EQ(s.Remove('O'), 2);
    // "HEll, WRlD" becomes "[HEll, WRlD", and deleting three bytes from index 1 takes out "HEl".
    s.Insert(0, '[');
    s.Delete(1, 3);
    EXPECT_EQ(s, "[l, WRlD");
    EXPECT_EQ(CString("abc").CompareNoCase("ABD"), -1);
    EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
    EXPECT_EQ(CString("abcd").CompareNoCase("ABC"), 1);
}

TEST(CString, BufferAccessAndFormat)
{
    CString s;
    char* p = s.GetBuffer(10);
    strcpy(p, "xyz");
    s.ReleaseBuffer();
    EXPECT_EQ(s, "xyz");
    s.Format("%s-%05d", "n", 42);
    EXPECT_EQ(s, "n-00042");
    CString big;
    big.Format("%0300d", 7);
    EXPECT_EQ(big.GetLength(), 300);
}

TEST(ByteOrder, BigEndianReadWrite)
{
    unsigned char buf[6] = {};
    WriteBE32(buf + 1, 0x01020304u);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[4], 4);
    EXPECT_EQ(ReadBE32(buf + 1), 0x01020304u);
    WriteBE16(buf, 0xA1B2);
    EXPECT_EQ(ReadBE16(buf), 0xA1B2);
    EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
}

TEST(TickCount, DifferencesSurviveTheWrap)
{
    // The offset has to bring the counter within 20 of its maximum, so that adding 20 wraps:
    // 0xFFFFFFFA + 20 is 14, yet the unsigned difference is still 20.
    SetTickCountOffsetForTesting(0xFFFFFFFFu - GetTickCount() - 5);
    DWORD before = GetTickCount();
    SetTickCountOffsetForTesting(0);
    DWORD after = before + 20;   // wrapped past zero
    EXPECT_LT(after, before);
    EXPECT_EQ(TicksSince(before, after), 20u);
}
