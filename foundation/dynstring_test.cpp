/*
 * Pins down what TDynString promises its callers: how its capacity follows its length, and what it
 * does with zero bytes, null texts, ranges outside the string and sources inside its own buffer.
 * Each test builds its own strings, changes them and reads the contents back by explicit length,
 * so bytes behind an embedded zero count too. Tests that care whether a buffer exists look at
 * StringRef directly, because a null buffer and an empty one read back alike.
 */
#include "foundation/dynstring.h"

#include "foundation/charset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives an empty std::string for a null buffer. The length comes from GetLength, because building
// from the pointer alone would stop at the first zero byte.
std::string Bytes(const TDynString& s)
{
    return s.StringRef() ? std::string(s.StringRef(), static_cast<size_t>(s.GetLength())) : std::string();
}

TEST(DynString, CapacityRules)
{
    // The expected capacity is the length plus one for the closing zero byte, rounded up to a
    // multiple of 128, but at least 256. Length 255 needs 256 bytes and fits exactly; length 256
    // needs 257 and goes to 384.
    struct Case {
        int length;
        int capacity;
    } cases[] = {{1, 256}, {254, 256}, {255, 256}, {256, 384}, {300, 384}, {3000, 3072}};
    for (const Case& c : cases) {
        std::string bytes(static_cast<size_t>(c.length), 'x');
        TDynString s(bytes.data(), c.length);
        EXPECT_EQ(s.GetCapacity(), c.capacity) << c.length;
        EXPECT_EQ(s.StringRef()[c.length], 0);
    }
    // A string that never held a byte has no buffer at all, and an empty or null text does not
    // create one.
    TDynString none;
    EXPECT_EQ(none.StringRef(), nullptr);
    EXPECT_EQ(none.GetCapacity(), 0);
    EXPECT_EQ(TDynString("").StringRef(), nullptr);
    EXPECT_EQ(TDynString(nullptr).GetLength(), 0);

    std::string bytes(255, 'y');
    TDynString grown(bytes.data(), 255);
    // The one appended byte raises the need from 256 to 257 bytes, so growing an existing string
    // lands on the same 384 as building it at that length.
    grown.Concatenate("z");
    EXPECT_EQ(grown.GetCapacity(), 384);
    EXPECT_EQ(grown.GetLength(), 256);
}

TEST(DynString, ShrinksByWholeSteps)
{
    std::string bytes(3000, 'q');
    TDynString s(bytes.data(), 3000);
    // 2901 bytes would fit in 2944, yet the capacity stays 3072: a small cut does not shrink the
    // buffer.
    s.Truncate(2900);
    EXPECT_EQ(s.GetCapacity(), 3072);
    // A large cut does shrink it, but to 512 rather than the 256 a new string of 10 bytes gets.
    s.Truncate(10);
    EXPECT_EQ(s.GetCapacity(), 512);
    EXPECT_EQ(Bytes(s), std::string(10, 'q'));
    EXPECT_EQ(s.StringRef()[10], 0);
    s.Truncate(20);  // beyond the length: nothing
    EXPECT_EQ(s.GetLength(), 10);
}

TEST(DynString, ZeroBytesAreKept)
{
    TDynString s("a\0b\0c", 5);
    EXPECT_EQ(s.GetLength(), 5);
    CString& mfc = s.MakeMFCString();
    EXPECT_EQ(mfc.GetLength(), 5);
    // The count is passed because a plain literal would end at its first zero byte and compare as
    // "a".
    EXPECT_EQ(mfc, CString("a\0b\0c", 5));
    TDynString copy(s);
    EXPECT_EQ(Bytes(copy), std::string("a\0b\0c", 5));
    copy.Concatenate(s);
    EXPECT_EQ(copy.GetLength(), 10);
    EXPECT_EQ(s.Pos("b\0c", 3), 2);
    EXPECT_EQ(s.Pos("c", 1), 4);  // found behind the first zero byte
    // The plain text overload sees only one byte, so the five-byte string differs from it; the
    // counted one below matches in full.
    EXPECT_NE(s.Ustrcmp("A"), 0);
    EXPECT_EQ(s.Ustrcmp(TDynString("A\0B\0C", 5)), 0);
}

TEST(DynString, Trimming)
{
    // Only 0x20 is a blank here, so the tabs survive. A string made wholly of blanks must become
    // empty from either side.
    struct Case {
        const char* text;
        const char* left;
        const char* right;
        const char* both;
    } cases[] = {
        {" ", "", "", ""},
        {"", "", "", ""},
        {"  ab ", "ab ", "  ab", "ab"},
        {"\tab\t", "\tab\t", "\tab\t", "\tab\t"},
        {"   ", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDynString l(c.text), r(c.text), b(c.text);
        l.Ltrim();
        r.Rtrim();
        b.Trim();
        EXPECT_EQ(Bytes(l), c.left);
        EXPECT_EQ(Bytes(r), c.right);
        EXPECT_EQ(Bytes(b), c.both);
        // The case built from "" has no buffer, and EXPECT_STREQ treats null and "" as different.
        if (b.StringRef()) {
            EXPECT_STREQ(b.StringRef(), c.both);  // moved to the start, zero byte after it
        }
    }
}

TEST(DynString, Comparisons)
{
    EXPECT_EQ(TDynString("abc").Strcmp(""), 1);
    // A null text compares like an empty one.
    EXPECT_EQ(TDynString("abc").Strcmp(nullptr), 1);
    EXPECT_EQ(TDynString().Strcmp("abc"), -1);
    EXPECT_EQ(TDynString().Strcmp(""), 0);
    EXPECT_EQ(TDynString("ab").Strcmp("abc"), -1);
    EXPECT_EQ(TDynString("abd").Strcmp("abc"), 1);
    // 0xE9 is 233 and 'z' is 122; compared as signed chars, 0xE9 would be negative and the result
    // would flip.
    EXPECT_EQ(TDynString("\xE9").Strcmp("z"), 1);  // unsigned bytes
    EXPECT_EQ(TDynString("abc").Strcmp(TDynString("abc")), 0);
    EXPECT_TRUE(TDynString("x") == "x");
    EXPECT_TRUE(TDynString("x") != TDynString("y"));

    EXPECT_EQ(TDynString("Hello").Ustrcmp("HELLO"), 0);
    EXPECT_EQ(TDynString().Ustrcmp(nullptr), 0);
    EXPECT_EQ(TDynString().Ustrcmp(""), 0);
    EXPECT_EQ(TDynString().Ustrcmp("a"), -1);
    // A common prefix is not enough for equality, whichever side is the shorter.
    EXPECT_NE(TDynString("Hell").Ustrcmp("hello"), 0);
    EXPECT_NE(TDynString("hello").Ustrcmp("hell"), 0);
    EXPECT_NE(TDynString("abc").Ustrcmp(TDynString("abd")), 0);
}

TEST(DynString, Substrings)
{
    TDynString s("abcde");
    // Both ends are inclusive, so 2 to 4 gives three bytes. An end before the start, or a start at
    // or past the length of 5, gives an empty string.
    struct Case {
        int start, end;
        const char* result;
    } mids[] = {{2, 100, "cde"}, {2, 4, "cde"}, {2, 5, "cde"}, {4, 3, ""}, {5, 9, ""}, {6, 9, ""}, {0, 0, "a"}};
    for (const Case& c : mids)
        EXPECT_EQ(Bytes(s.Mid(c.start, c.end)), c.result) << c.start << "," << c.end;
    EXPECT_EQ(Bytes(s.Left(2)), "ab");
    EXPECT_EQ(Bytes(s.Left(9)), "abcde");
    EXPECT_EQ(Bytes(s.Left(0)), "");
    EXPECT_EQ(Bytes(s.Right(2)), "de");
    EXPECT_EQ(Bytes(s.Right(-1)), "");
}

TEST(DynString, ExtendAndSetMid)
{
    TDynString s("ab");
    s.Extend(8);
    EXPECT_EQ(Bytes(s), "ab      ");
    s.Extend(1);
    EXPECT_EQ(Bytes(s), "a");

    // The width is end - start + 1. For 1 to 4, "xy" is padded to four bytes and replaces "bcde";
    // for 4 to 7, "xyz12" is cut to "xyz1" and the string grows to 8. A start equal to the length
    // appends, while a start beyond it or a reversed range changes nothing.
    struct Case {
        int start, end;
        const char* source;
        const char* result;
    } cases[] = {
        {1, 4, "xy", "axy  f"},
        {4, 7, "xyz12", "abcdxyz1"},
        {2, 1, "zz", "abcdef"},
        {7, 9, "zz", "abcdef"},
        {6, 6, "!", "abcdef!"},
    };
    for (const Case& c : cases) {
        TDynString t("abcdef");
        EXPECT_EQ(Bytes(t.SetMid(c.start, c.end, c.source)), c.result) << c.start << "," << c.end;
    }
}

TEST(DynString, BufferSetLengthEmptyAndSetString)
{
    TDynString s("abcdef");
    char* buffer = s.GetBufferSetLength(4);
    EXPECT_EQ(s.GetLength(), 4);
    // The fifth byte is the closing zero; the old contents are gone.
    EXPECT_EQ(std::string(buffer, 5), std::string(5, '\0'));
    memcpy(buffer, "wxyz", 4);
    EXPECT_EQ(Bytes(s), "wxyz");

    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_NE(s.StringRef(), nullptr);  // the buffer stays
    EXPECT_EQ(s.GetCapacity(), 256);

    s.SetString("hello", 5);
    EXPECT_EQ(Bytes(s), "hello");
    std::string big(400, 'b');
    s.SetString(big.data(), 400);
    EXPECT_EQ(s.GetLength(), 400);
    EXPECT_EQ(s.GetCapacity(), 512);
}

TEST(DynString, SourcesInsideTheOwnBuffer)
{
    // Assignments and appends whose source is the string's own buffer.
    TDynString s("abcdef");
    // The source overlaps the destination, so the bytes must survive being moved within one
    // buffer.
    s = s.StringRef() + 2;
    EXPECT_EQ(Bytes(s), "cdef");
    s.SetString(s.StringRef() + 1, 2);
    EXPECT_EQ(Bytes(s), "de");
    TDynString& same = s;
    s = same;
    EXPECT_EQ(Bytes(s), "de");
    std::string big(250, 'k');
    TDynString t(big.data(), 250);
    // Doubling to 500 bytes outgrows the capacity of 256, so the source lies in the very buffer
    // being replaced.
    t.Concatenate(t);
    EXPECT_EQ(Bytes(t), big + big);
    // The source runs from offset 490 to the closing zero at 500, which is 10 bytes. The append
    // overwrites that zero, so the source length has to be taken first.
    t.Concatenate(t.StringRef() + 490);
    EXPECT_EQ(t.GetLength(), 510);
    t.SetMid(0, 2, t.StringRef() + 500);
    EXPECT_EQ(Bytes(t.Left(3)), "kkk");
}

TEST(DynString, Pos)
{
    TDynString s("hello world");
    EXPECT_EQ(s.Pos("world", 5), 6);
    EXPECT_EQ(s.Pos("xyz", 3), -1);
    // An empty pattern is found at 0 in a string with contents, but not in an empty string.
    EXPECT_EQ(s.Pos("", 0), 0);
    EXPECT_EQ(TDynString().Pos("", 0), -1);
    EXPECT_EQ(TDynString("ab").Pos("abc", 3), -1);
    EXPECT_EQ(s.Pos(TDynString("o")), 4);
}

TEST(DynString, CaseShiftAndTranslation)
{
    TDynString s("caf\xE9 \xFF!");
    s.Upshift();
    // In the Windows ANSI set the capital of 0xFF is 0x9F, outside the Latin-1 range, so a fixed
    // offset of 0x20 between the cases would not do.
    EXPECT_EQ(Bytes(s), "CAF\xC9 \x9F!");
    s.Downshift();
    EXPECT_EQ(Bytes(s), "caf\xE9 \xFF!");

    TRoman8Translator r8;
    TDynString t("caf\xE9");
    t.TranslateInto(&r8);
    EXPECT_EQ(Bytes(t), "caf\xC5");
    t.TranslateFrom(&r8);
    EXPECT_EQ(Bytes(t), "caf\xE9");
    // Without a translator the bytes stay as they are.
    t.TranslateInto(nullptr);
    EXPECT_EQ(Bytes(t), "caf\xE9");
    TDynString empty;
    empty.TranslateInto(&r8);
    EXPECT_EQ(empty.StringRef(), nullptr);
}

} // namespace
