/*
 * Exercises the column mapping helpers and ColumnMunger on short lines whose TABs reach each
 * eighth column. Table cases go through Munge, which supplies the output buffer, passes its
 * capacity in through the length argument and turns the bytes produced into a string. Tests that
 * look at the raw length or at an untouched buffer call ColumnMunger directly. The last two tests
 * use repeatable made-up lines: one puts guard bytes behind the capacity, the other compares the
 * engine with plain string operations. The tab-stop bitmap is shared and only read.
 */
#include "text/colmunge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stops at 8, 16, 24, ...
std::vector<unsigned char> EveryEight()
{
    std::vector<unsigned char> bits(1022, 0);
    // A multiple of 8 has c & 7 == 0, so each stop is the top bit of its byte: column 8 is 0x80 in
    // byte 1. Column 0 gets no stop, and the last one is 8168.
    for (long c = 8; c < 8172; c += 8)
        bits[c >> 3] |= static_cast<unsigned char>(0x80 >> (c & 7));
    return bits;
}

const std::vector<unsigned char> gStops = EveryEight();
const long kCount = kColumnMungerColumns;

// The same numbers on every run, for the tests over many made-up lines: next(n) is below n.
struct TRepeatableRandom {
    unsigned seed;
    // The multiplication relies on unsigned wraparound, and the upper bits are used because the
    // low bits of such a generator repeat quickly. n must not be 0. Each call advances the seed,
    // so an extra call changes all the data drawn after it.
    unsigned operator()(unsigned n)
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    }
};

struct MungeRun {
    int result;
    std::string out;
};

// Runs one operation with null result pointers. The spare byte keeps the buffer non-empty at
// capacity 0, and the '#' fill makes bytes the engine did not write recognisable.
MungeRun Munge(int op, const std::string& line, long first, long last, const std::string& text = "",
          long capacity = 200, int convertTabs = 0)
{
    std::vector<char> out(static_cast<size_t>(capacity) + 1, '#');
    long length = capacity;
    int result = ColumnMunger(op, gStops.data(), kCount, convertTabs, out.data(), &length, nullptr,
                              nullptr, line.data(), static_cast<long>(line.size()), first, last,
                              text.data(), static_cast<long>(text.size()), 0, 0);
    // kcmExtract may report more than the capacity, so the length is clamped before the buffer is
    // read.
    return {result, std::string(out.data(), static_cast<size_t>(std::min(length, capacity)))};
}

// In "a\tb" the a is column 0, the TAB covers 1 to 7 and b is column 8. Column 3 therefore splits
// the TAB into 2 columns before and 5 from there on. The line ends at column 9, so column 12 maps
// to 3 + (12 - 9) = 6 for the lower bound, while the upper bound stops at the length, 3.
TEST(ColumnMapping, VisualToPhysical)
{
    struct Case {
        const char* line;
        long visual;
        etBoundType bound;
        long physical, before, after;
    } cases[] = {
        {"a\tb", 3, kLowerBound, 2, 2, 5},   // the b: the TAB covering column 3 is skipped
        {"a\tb", 3, kUpperBound, 1, 2, 5},   // the TAB covering column 3
        {"a\tb", 8, kLowerBound, 2, 0, 0},
        {"a\tb", 12, kLowerBound, 6, 0, 0},  // three characters plus three columns past the end
        {"a\tb", 12, kUpperBound, 3, 0, 0},
        {"a\tb", 1, kLowerBound, 1, 0, 0},   // the TAB starts at column 1
        {"a\tb", 1, kUpperBound, 1, 0, 0},
        {"\tx", 0, kUpperBound, 0, 0, 8},    // column 0 of a leading TAB
        {"\tx", 0, kLowerBound, 0, 0, 0},
        {"", 5, kLowerBound, 5, 0, 0},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a value the mapping fails to write shows up as a mismatch.
        long before = -1, after = -1;
        long p = MapVisualToPhysical(c.visual, 0, c.bound, c.line, static_cast<long>(std::strlen(c.line)),
                                     &before, &after, gStops.data(), kCount);
        EXPECT_EQ(p, c.physical) << c.line << " @" << c.visual << " bound " << c.bound;
        EXPECT_EQ(before, c.before) << c.line << " @" << c.visual << " bound " << c.bound;
        EXPECT_EQ(after, c.after) << c.line << " @" << c.visual << " bound " << c.bound;
    }
}

TEST(ColumnMapping, PhysicalToVisualAndStops)
{
    EXPECT_EQ(MapPhysicalToVisual(2, 0, "a\tb", 3, gStops.data(), kCount), 8);
    // The three characters fill 9 columns, and positions 3 and 4 lie past the end: 9 + 2 = 11.
    EXPECT_EQ(MapPhysicalToVisual(5, 0, "a\tb", 3, gStops.data(), kCount), 11);  // past the end
    EXPECT_EQ(MapPhysicalToVisual(4, 7, "", 0, gStops.data(), kCount), 7);       // empty line
    EXPECT_EQ(MungerCharsToNextTabStop(1, gStops.data(), kCount), 7);
    EXPECT_EQ(MungerCharsToNextTabStop(8, gStops.data(), kCount), 8);
    EXPECT_EQ(MungerCharsToNextTabStop(8170, gStops.data(), kCount), 2);  // no stop left: up to the count
    EXPECT_EQ(MungerCharsToPreviousTabStop(10, gStops.data(), kCount), 2);
    EXPECT_EQ(MungerCharsToPreviousTabStop(16, gStops.data(), kCount), 0);
    // Column 0 is not a stop, so below column 8 the distance is the column itself.
    EXPECT_EQ(MungerCharsToPreviousTabStop(6, gStops.data(), kCount), 6);
    EXPECT_EQ(MungerCharsToPreviousTabStop(kCount, gStops.data(), kCount), 1);
    // A TAB behind the last stop is one column wide.
    std::string tail(8170, 'x');
    tail += "\ty";
    // The 8170 x's, the TAB and the y add up to 8170 + 1 + 1. With the 2 columns
    // MungerCharsToNextTabStop gives at 8170, the sum would be 8173.
    EXPECT_EQ(MapPhysicalToVisual(8172, 0, tail.data(), static_cast<long>(tail.size()), gStops.data(), kCount), 8172);
}

TEST(ColumnMunger, MapOperations)
{
    long r1 = -1, r2 = -1;
    // Column 3 lies inside the TAB and maps as a lower bound, to the b at position 2; an upper
    // bound would give 1. Column 9 is the c at position 3.
    EXPECT_EQ(ColumnMunger(kcmVisualToPhysical, gStops.data(), kCount, 0, nullptr, nullptr, &r1, &r2,
                           "a\tbc", 4, 3, 9, nullptr, 0, 0, 0), kcmDone);
    EXPECT_EQ(r1, 2);
    EXPECT_EQ(r2, 3);
    EXPECT_EQ(ColumnMunger(kcmPhysicalToVisual, gStops.data(), kCount, 0, nullptr, nullptr, &r1, &r2,
                           "a\tbc", 4, 2, 3, nullptr, 0, 0, 0), kcmDone);
    EXPECT_EQ(r1, 8);
    EXPECT_EQ(r2, 9);
    // Null result pointers are skipped.
    EXPECT_EQ(ColumnMunger(kcmVisualToPhysical, gStops.data(), kCount, 0, nullptr, nullptr, nullptr, nullptr,
                           "abc", 3, 1, 2, nullptr, 0, 0, 0), kcmDone);
}

// Rows that cut a TAB show how it is split. Deleting columns 3 to 5 of "a\tb" leaves 4 of the
// TAB's 7 columns, written as spaces, and b moves from 8 to 5. Overwriting 3 to 4 puts three
// spaces behind XY so that b stays at 8. Inserting at 3 puts a TAB behind XY, which again reaches
// column 8.
TEST(ColumnMunger, Operations)
{
    struct Case {
        const char* name;
        int op;
        std::string line;
        // For the shifts, first is the amount, and -1 means one tab interval: an indentation of 10
        // becomes 2, and one of 3 becomes 0. For an insertion last is the margin: XY put into
        // "abcde" at 1 with margin 6 pushes the e out, hence kcmBoundaryAffected, whereas dropped
        // blanks still give kcmDone.
        long first, last;
        std::string text;
        long capacity;
        // Decides how a right shift writes the new indentation: 6 + 8 = 14 columns are a TAB and
        // six spaces with 0, or fourteen spaces with 1.
        int convertTabs;
        int result;
        std::string out;
    } cases[] = {
        {"cut", kcmExtract, "a\tbc", 3, 9, "", 200, 0, kcmDone, "bc"},
        {"cut past end", kcmExtract, "abc", 5, 9, "", 200, 0, kcmDone, ""},
        {"cut whole line", kcmExtract, "abc", 0, 99, "", 200, 0, kcmDone, "abc"},
        {"cut detabbed", kcmExtractDetabbed, "a\tbc", 3, 9, "", 200, 0, kcmDone, "     bc"},
        {"cut detabbed, TAB inside", kcmExtractDetabbed, "a\tbc", 0, 9, "", 200, 0, kcmDone, "a       bc"},
        {"cut detabbed, range ends in TAB", kcmExtractDetabbed, "a\tbc", 0, 4, "", 200, 0, kcmDone, "a    "},
        {"cut detabbed, short line not padded", kcmExtractDetabbed, "ab", 1, 9, "", 200, 0, kcmDone, "b"},
        {"cut detabbed, output full", kcmExtractDetabbed, "abcdef", 0, 5, "", 3, 0, kcmLineTooSmall, "abc"},
        {"delete inside TAB", kcmDelete, "a\tb", 3, 5, "", 200, 0, kcmDone, "a    b"},
        {"delete plain", kcmDelete, "abcdef", 1, 2, "", 200, 0, kcmDone, "adef"},
        {"delete to end", kcmDelete, "abcdef", 2, 20, "", 200, 0, kcmDone, "ab"},
        {"delete reversed range", kcmDelete, "abc", 2, 1, "", 200, 0, kcmDone, "abc"},
        {"delete, no room", kcmDelete, "a\tbcdef", 3, 5, "", 4, 0, kcmLineTooSmall, ""},
        {"overwrite", kcmOverwrite, "abcdef", 2, 4, "XY", 200, 0, kcmDone, "abXY f"},
        {"overwrite past end", kcmOverwrite, "ab", 4, 5, "XY", 200, 0, kcmDone, "ab  XY"},
        {"overwrite drops text beyond last", kcmOverwrite, "abcdef", 1, 2, "XYZ", 200, 0, kcmBoundaryAffected, "aXYdef"},
        {"overwrite inside TAB keeps b", kcmOverwrite, "a\tb", 3, 4, "XY", 200, 0, kcmDone, "a  XY   b"},
        {"overwrite, no room", kcmOverwrite, "abcdef", 2, 4, "XY", 3, 0, kcmLineTooSmall, ""},
        {"insert past end", kcmInsert, "abc", 10, -1, "XY", 200, 0, kcmDone, "abc       XY"},
        {"insert inside", kcmInsert, "abcdef", 2, -1, "XY", 200, 0, kcmDone, "abXYcdef"},
        {"insert in empty line", kcmInsert, "", 3, -1, "XY", 200, 0, kcmDone, "   XY"},
        {"insert after trailing TAB", kcmInsert, "a\t", 10, -1, "XY", 200, 0, kcmDone, "a\t  XY"},
        {"insert inside TAB keeps b", kcmInsert, "a\tb", 3, -1, "XY", 200, 0, kcmDone, "a  XY\tb"},
        {"insert empty text", kcmInsert, "abc", 1, -1, "", 200, 0, kcmDone, "abc"},
        {"insert, no room", kcmInsert, "abc", 1, -1, "XY", 4, 0, kcmLineTooSmall, ""},
        {"insert reaching margin", kcmInsert, "abc", 5, 5, "XY", 200, 0, kcmLineTooSmall, ""},
        {"insert, blanks pushed over margin", kcmInsert, "ab   ", 1, 6, "XY", 200, 0, kcmDone, "aXYb  "},
        {"insert, text pushed over margin", kcmInsert, "abcde", 1, 6, "XY", 200, 0, kcmBoundaryAffected, "aXYbcd"},
        {"insert, text beyond margin keeps place", kcmInsert, "ab   zz", 1, 5, "XY", 200, 0, kcmDone, "aXYb zz"},
        {"entab", kcmEntab, "        x", 0, 0, "", 200, 0, kcmDone, "\tx"},
        {"entab single space", kcmEntab, "a b", 0, 0, "", 200, 0, kcmDone, "a b"},
        {"entab partial run", kcmEntab, "ab         x", 0, 0, "", 200, 0, kcmDone, "ab\t   x"},
        {"entab, no room", kcmEntab, "abcdef", 0, 0, "", 3, 0, kcmLineTooSmall, "abc"},
        {"detab", kcmDetab, "\tx", 0, 0, "", 200, 0, kcmDone, "        x"},
        {"detab mid line", kcmDetab, "ab\tc", 0, 0, "", 200, 0, kcmDone, "ab      c"},
        {"detab, no room", kcmDetab, "\tx", 0, 0, "", 4, 0, kcmLineTooSmall, ""},
        {"shift left by 3", kcmShiftLeft, "      x", 3, 0, "", 200, 0, kcmDone, "   x"},
        {"shift left by interval", kcmShiftLeft, "          x", -1, 0, "", 200, 0, kcmDone, "  x"},
        {"shift left below first stop", kcmShiftLeft, "   x", -1, 0, "", 200, 0, kcmDone, "x"},
        {"shift left more than indent", kcmShiftLeft, "  x", 5, 0, "", 200, 0, kcmDone, "x"},
        {"shift left inside TAB", kcmShiftLeft, "\tx", 3, 0, "", 200, 0, kcmDone, "     x"},
        {"shift left, no indent", kcmShiftLeft, "x  ", 3, 0, "", 200, 0, kcmDone, "x  "},
        {"shift left, blank line", kcmShiftLeft, "    ", 3, 0, "", 200, 0, kcmDone, "    "},
        {"shift right interval", kcmShiftRight, "      x", -1, 0, "", 200, 0, kcmDone, "\t      x"},
        {"shift right interval, convert", kcmShiftRight, "      x", -1, 0, "", 200, 1, kcmDone, std::string(14, ' ') + "x"},
        {"shift right by 10", kcmShiftRight, "  x", 10, 0, "", 200, 0, kcmDone, "  \t    x"},
        {"shift right by 5", kcmShiftRight, "  x", 5, 0, "", 200, 0, kcmDone, "  " "     x"},
        {"shift right by 5, convert", kcmShiftRight, "  x", 5, 0, "", 200, 1, kcmDone, "       x"},
        {"shift right, no room", kcmShiftRight, "  xyz", 10, 0, "", 6, 0, kcmDone, "  xyz"},
        {"shift right, convert, would cut text", kcmShiftRight, "  xyz", 5, 0, "", 8, 1, kcmLineTooSmall, "  xyz"},
        {"shift right, blank line", kcmShiftRight, "   ", 4, 0, "", 200, 0, kcmDone, "   "},
    };
    for (const Case& c : cases) {
        MungeRun r = Munge(c.op, c.line, c.first, c.last, c.text, c.capacity, c.convertTabs);
        EXPECT_EQ(r.result, c.result) << c.name;
        // A kcmLineTooSmall row with empty out checks the result code alone, since the buffer may
        // then still hold the '#' fill. Rows with a non-empty out, such as "entab, no room", also
        // pin down what was written before the room ran out.
        if (c.result != kcmLineTooSmall || !c.out.empty()) {
            EXPECT_EQ(r.out, c.out) << c.name;
        }
    }
}

// The text behind an edited column range keeps its visual column.
TEST(ColumnMunger, TextBehindKeepsItsColumn)
{
    const std::string line = "ab\tcd\tef";   // c at 8, e at 16
    // Columns 4 and 5 belong to the first TAB, which covers 2 to 7, so c moves from 8 to 6. The
    // overwrite further down replaces columns without removing them and leaves c at 8.
    MungeRun del = Munge(kcmDelete, line, 4, 5);
    ASSERT_EQ(del.result, kcmDone);
    EXPECT_EQ(MapPhysicalToVisual(static_cast<long>(del.out.find('c')), 0, del.out.data(),
                                  static_cast<long>(del.out.size()), gStops.data(), kCount), 6);
    MungeRun over = Munge(kcmOverwrite, line, 3, 5, "QQQ");
    ASSERT_EQ(over.result, kcmDone);
    EXPECT_EQ(MapPhysicalToVisual(static_cast<long>(over.out.find('c')), 0, over.out.data(),
                                  static_cast<long>(over.out.size()), gStops.data(), kCount), 8);
    // Both runs of six spaces end exactly at a stop, 8 and 16, so each becomes a single TAB.
    MungeRun ent = Munge(kcmEntab, "ab      cd      ef", 0, 0);
    ASSERT_EQ(ent.result, kcmDone);
    EXPECT_EQ(ent.out, line);
    MungeRun det = Munge(kcmDetab, ent.out, 0, 0);
    EXPECT_EQ(det.out, "ab      cd      ef");
}

TEST(ColumnMunger, UnknownOperationAndRefusalLeaveOutputAlone)
{
    char out[8] = "zzzzzzz";
    long length = 7;
    // 12 and 0 are the values just outside the valid operations 1 to 11.
    EXPECT_EQ(ColumnMunger(12, gStops.data(), kCount, 0, out, &length, nullptr, nullptr, "abc", 3, 0, 1,
                           nullptr, 0, 0, 0), kcmUnknownOperation);
    EXPECT_EQ(ColumnMunger(0, gStops.data(), kCount, 0, out, &length, nullptr, nullptr, "abc", 3, 0, 1,
                           nullptr, 0, 0, 0), kcmUnknownOperation);
    EXPECT_EQ(length, 7);
    EXPECT_STREQ(out, "zzzzzzz");
    length = 2;
    // The result needs 3 + 2 = 5 bytes and 2 are offered. A refusal leaves length at the capacity,
    // so the result code has to be checked before length is taken as output.
    EXPECT_EQ(ColumnMunger(kcmInsert, gStops.data(), kCount, 0, out, &length, nullptr, nullptr, "abc", 3, 1,
                           -1, "XY", 2, 0, 0), kcmLineTooSmall);
    EXPECT_EQ(length, 2);
    EXPECT_STREQ(out, "zzzzzzz");
}

// Operation 3 reports the full width of the range when the buffer is too small.
TEST(ColumnMunger, ExtractReportsNeededLength)
{
    char out[3];
    long length = 3;
    // The result is kcmDone although only three of the six columns fit; a caller detects the cut
    // by comparing length with its capacity.
    EXPECT_EQ(ColumnMunger(kcmExtract, gStops.data(), kCount, 0, out, &length, nullptr, nullptr, "abcdefgh", 8,
                           1, 6, nullptr, 0, 0, 0), kcmDone);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::string(out, 3), "bcd");
}

TEST(ColumnHelpers, VerifyAndCopyToMargin)
{
    // Without a margin the answer is the free room, 20 - 3 = 17, not the 5 columns asked for; 18
    // columns exceed that room and give 0.
    EXPECT_EQ(VerifyInsertionWithRightMargin(5, 20, "abc", 3, 0), 17);
    EXPECT_EQ(VerifyInsertionWithRightMargin(18, 20, "abc", 3, 0), 0);
    EXPECT_EQ(VerifyInsertionWithRightMargin(2, 20, "abc", 3, 10), 2);
    EXPECT_EQ(VerifyInsertionWithRightMargin(8, 20, "ab  ", 4, 10), 2 + 7);
    // The text already reaches beyond margin 10, so nothing can be inserted.
    EXPECT_EQ(VerifyInsertionWithRightMargin(8, 20, "abcdefghijkl", 12, 10), 0);
    char out[8];
    long length = 0;
    EXPECT_EQ(CopyToRightMargin(out, &length, 8, "abcdef", 2, 6, 0), kcmDone);
    EXPECT_EQ(std::string(out, static_cast<size_t>(length)), "cdef");
    // length still holds 4 from the previous call and the copy appends there, so two more bytes
    // reach the capacity of 6 and the rest is refused.
    EXPECT_EQ(CopyToRightMargin(out, &length, 6, "abcdef", 0, 6, 0), kcmLineTooSmall);
    EXPECT_EQ(length, 6);
}

}  // namespace

namespace {

// Any line, range and capacity: nothing is written past the capacity, and the length reported
// stays within it (operation 3 alone reports the length it needed).
TEST(ColumnMunger, StaysInsideTheCallersBuffer)
{
    TRepeatableRandom next{12345u};
    const char alphabet[] = {'a', 'b', ' ', ' ', '\t', 'x'};
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        for (unsigned k = next(24); k > 0; --k)
            line += alphabet[next(sizeof alphabet)];
        std::string text;
        for (unsigned k = next(6); k > 0; --k)
            text += alphabet[next(sizeof alphabet)];
        // Draws operations 3 to 11; 1 and 2 only map columns and write no output.
        int op = 3 + static_cast<int>(next(9));
        // Both ends run from -3 to 36 independently, which includes negative columns, reversed
        // ranges and columns past the end of a line of at most 23 characters.
        long first = static_cast<long>(next(40)) - 3;
        long last = static_cast<long>(next(40)) - 3;
        long capacity = static_cast<long>(next(48));
        // The 16 bytes behind the capacity are guards. Their value is not in the alphabet, so a
        // stray character or blank changes them.
        std::vector<char> out(static_cast<size_t>(capacity) + 16, '\x7f');
        long length = capacity;
        // The result code is ignored because a refusal is a valid outcome here; what counts is the
        // buffer and the length.
        ColumnMunger(op, gStops.data(), kCount, static_cast<int>(next(2)), out.data(), &length, nullptr, nullptr,
                     line.data(), static_cast<long>(line.size()), first, last, text.data(),
                     static_cast<long>(text.size()), 0, 0);
        for (size_t k = static_cast<size_t>(capacity); k < out.size(); ++k) {
            ASSERT_EQ(out[k], '\x7f') << "op " << op << " wrote past the capacity";
        }
        if (op != kcmExtract) {
            ASSERT_LE(length, capacity) << "op " << op;
        }
        ASSERT_GE(length, 0) << "op " << op;
    }
}

}  // namespace

namespace {

// Entab then detab gives back any line without TABs; deleting columns of such a line is erasing
// its characters.
TEST(ColumnMunger, RoundTripsOnLinesWithoutTabs)
{
    TRepeatableRandom next{777u};
    for (int i = 0; i < 5000; ++i) {
        std::string line;
        // Two draws in three are blanks, giving runs long enough to cross a stop and be turned
        // into TABs.
        for (unsigned k = next(60); k > 0; --k)
            line += next(3) ? ' ' : static_cast<char>('a' + next(26));
        MungeRun ent = Munge(kcmEntab, line, 0, 0);
        ASSERT_EQ(ent.result, kcmDone);
        MungeRun det = Munge(kcmDetab, ent.out, 0, 0);
        ASSERT_EQ(det.out, line) << "entabbed: " << ent.out;
        long first = static_cast<long>(next(70));
        long last = first + static_cast<long>(next(10));
        MungeRun del = Munge(kcmDelete, line, first, last);
        std::string expected = line;
        // Without TABs a column is a byte index. A start past the end must leave the line alone,
        // and std::string::erase would throw there; a count running past the end is clipped. The +
        // 1 is there because last is inclusive.
        if (first < static_cast<long>(expected.size()))
            expected.erase(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
        ASSERT_EQ(del.out, expected) << line << " " << first << ".." << last;
    }
}

}  // namespace
