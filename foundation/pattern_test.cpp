/*
 * Checks the pattern engine from compiling through matching to substitution, mostly with tables of
 * a pattern, a line and the expected offsets. A pattern is compiled into cells, the cells are run
 * against a line, and the returned pointers are turned into offsets from the line's first byte.
 * Match and group ends are inclusive, so an empty match ends one before its start and a group's
 * text runs to its end plus one. Random patterns are also run through a reference matcher and an
 * automaton, which must agree with the engine on start, end and groups. The helpers that read one
 * element or one escape are checked directly as well.
 */
#include "foundation/pattern.h"

#include "foundation/charset.h"
#include "foundation/patternauto.h"
#include "foundation/patternreference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Owns the array that MakePattern allocates and releases it with free(). A copy would free the
// same array twice, so it is handed around by reference, and one object should be compiled into
// once, because a second call would drop the first array. The outputs start at -1, which is no
// value expected of a valid pattern.
struct Compiled {
    DWORD* cells = nullptr;
    int groups = -1, start = -1, end = -1, consumes = -1;
    ~Compiled() { free(cells); }
};

// Passes null for the cells so that MakePattern allocates them and c becomes their owner. Tests
// that bring their own buffer call MakePattern directly, since the destructor of Compiled must not
// free such memory.
void Compile(Compiled& c, const std::string& pattern, const CShift* shift = nullptr)
{
    c.cells = MakePattern(pattern.data(), static_cast<int>(pattern.size()), nullptr, &c.groups,
                          shift, &c.start, &c.end, &c.consumes);
}

// The four numbers count only when valid is true. In rows of refused patterns the zeros are
// fillers and are not compared.
struct CompileCase {
    std::string pattern;
    bool valid;
    int groupCount, anchoredStart, anchoredEnd, consumes;
};

TEST(Pattern, CompileTable)
{
    // The backslashes are doubled for C++, so "[a\\]" is the four bytes [a\], where the escape
    // takes the "]" and the set stays open. Ten groups give a count of 11, because the count is
    // groups + 1. In "ab$\nrest" the pattern stops at the newline, which makes "$" its last byte
    // and so an anchor, while in "a$b" it is a literal and anchoredEnd stays 0.
    const CompileCase cases[] = {
        {"", false, 0, 0, 0, 0},
        {"*a", false, 0, 0, 0, 0},
        {"+a", false, 0, 0, 0, 0},
        {"?a", false, 0, 0, 0, 0},
        {"\nabc", false, 0, 0, 0, 0},
        {"a**", false, 0, 0, 0, 0},
        {"a*?", false, 0, 0, 0, 0},
        {"^*", false, 0, 0, 0, 0},
        {"(a)*", false, 0, 0, 0, 0},
        {"(*a)", false, 0, 0, 0, 0},
        {"()", false, 0, 0, 0, 0},
        {"((a))", false, 0, 0, 0, 0},
        {"(a", false, 0, 0, 0, 0},
        {"a)", false, 0, 0, 0, 0},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", false, 0, 0, 0, 0},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", true, 11, 0, 0, 1},
        {"abc", true, 1, 0, 0, 1},
        {"^abc$", true, 1, 1, 1, 1},
        {"^", true, 1, 1, 0, 0},
        {"^$", true, 1, 1, 1, 0},
        {"a^b", true, 1, 0, 0, 1},
        {"a$b", true, 1, 0, 0, 1},
        {"ab$\nrest", true, 1, 0, 1, 1},
        {"(ab)c", true, 2, 0, 0, 1},
        // A set that is never closed and a backslash that escapes nothing are mistakes.
        {"[a-", false, 0, 0, 0, 0},
        {"a[", false, 0, 0, 0, 0},
        {"a[^", false, 0, 0, 0, 0},
        {"[a\\]", false, 0, 0, 0, 0},
        {"a\\", false, 0, 0, 0, 0},
        {"a\\\nrest", false, 0, 0, 0, 0},
        {"[]]", true, 1, 0, 0, 1},
        {"[a\\]]", true, 1, 0, 0, 1},
        {"a\\\\", true, 1, 0, 0, 1},
        // Escapes whose value is not a byte are refused instead of writing past the set.
        {"\\x1FF", false, 0, 0, 0, 0},
        {"[\\x100]", false, 0, 0, 0, 0},
        {"[a-\\777]", false, 0, 0, 0, 0},
        {"\\^?", false, 0, 0, 0, 0},
        {"\\xFF", true, 1, 0, 0, 1},
        {"\\377", true, 1, 0, 0, 1},
        {"\\0", true, 1, 0, 0, 1},
        // A set whose last cell happens to equal a group start's cell is still an element.
        {"([\xE3\xE5\xFF])", true, 2, 0, 0, 1},
        {"x([\xE3\xE5\xFF])y", true, 2, 0, 0, 1},
        {"([\xE3\xE5\xFF]*)", true, 2, 0, 0, 1},
        {"([\\xE3\\xE5\\xFF])", true, 2, 0, 0, 1},
    };
    for (const CompileCase& c : cases) {
        SCOPED_TRACE("pattern '" + c.pattern + "'");
        Compiled p;
        Compile(p, c.pattern);
        // An assertion rather than an expectation: it leaves the test at the first wrong verdict,
        // before the outputs of a pattern that was wrongly refused are compared.
        ASSERT_EQ(p.cells != nullptr, c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(p.groups, c.groupCount);
        EXPECT_EQ(p.start, c.anchoredStart);
        EXPECT_EQ(p.end, c.anchoredEnd);
        EXPECT_EQ(p.consumes, c.consumes);
    }
}

TEST(Pattern, CellLayout)
{
    Compiled p;
    Compile(p, "a^$b*.[x]+");
    ASSERT_TRUE(p.cells);
    // Closures come before their operand, so "b*" becomes star, 'b'. The "^" and "$" inside the
    // pattern are stored as plain bytes without the high bit, which is what tells them from the
    // anchors.
    const DWORD expected[] = {'a', '^', '$', kPatternStar, 'b', kPatternAnyByte, kPatternPlus, kPatternSet};
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i)
        EXPECT_EQ(p.cells[i], expected[i]) << i;
    // The set operator is cell 7 and its bits are cells 8 to 15. 'x' is 120, so 120 / 32 = 3
    // selects cell 11 and 120 % 32 = 24 selects the bit.
    EXPECT_EQ(p.cells[8 + 'x' / 32], DWORD(1) << ('x' % 32));
    EXPECT_EQ(p.cells[16], kPatternEnd);
}

TEST(Pattern, CallerBufferIsClearedAndTooLongPatternsRefused)
{
    // The non-zero filling makes a cell that was not cleared visible. Cell 2 must become the end
    // cell after the two literals, and the very last cell shows that clearing reaches the whole
    // buffer, not just the part in use.
    std::vector<DWORD> buffer(kPatternCells, 0xDEADBEEF);
    int groups = 0, start = 0, end = 0, consumes = 0;
    ASSERT_EQ(MakePattern("ab", 2, buffer.data(), &groups, nullptr, &start, &end, &consumes), buffer.data());
    EXPECT_EQ(buffer[2], kPatternEnd);
    EXPECT_EQ(buffer[kPatternCells - 1], kPatternEnd);

    // 2047 literals fill every cell but the end cell; one more is refused.
    std::string longest(kPatternCells - 1, 'x');
    // The literals take cells 0 to 2046, which leaves cell 2047 for the end.
    EXPECT_TRUE(MakePattern(longest.data(), static_cast<int>(longest.size()), buffer.data(), &groups,
                            nullptr, &start, &end, &consumes));
    EXPECT_EQ(buffer[kPatternCells - 1], kPatternEnd);
    std::string tooLong = longest + "x";
    EXPECT_FALSE(MakePattern(tooLong.data(), static_cast<int>(tooLong.size()), buffer.data(), &groups,
                             nullptr, &start, &end, &consumes));
    // A set needs its nine cells before the end cell.
    std::string setAtEnd(kPatternCells - 9, 'x');
    // 2039 literals fill cells 0 to 2038. The set would need cells 2039 to 2047, its operator plus
    // eight, and no cell would remain for the end.
    setAtEnd += "[ab]";
    EXPECT_FALSE(MakePattern(setAtEnd.data(), static_cast<int>(setAtEnd.size()), buffer.data(), &groups,
                             nullptr, &start, &end, &consumes));
    // Case-blind letters are sets: far fewer fit.
    CShift shift(kShiftWindowsANSI);
    // A case-blind letter takes nine cells, so 300 of them would need 2700, more than the 2047
    // available.
    std::string letters(300, 'q');
    EXPECT_FALSE(MakePattern(letters.data(), static_cast<int>(letters.size()), buffer.data(), &groups,
                             &shift, &start, &end, &consumes));
}

struct MatchCase {
    std::string pattern;
    std::string line;
    int expectedStart;  // -1: no match
    int expectedEnd;    // inclusive end offset (may be start - 1 for an empty match)
    bool caseBlind = false;
    int from = 0;
    int until = -1;     // -1: the whole line
    // An empty string means that the group is not compared, so a row cannot state that group 1
    // matched nothing.
    std::string group1 = "";
};

TEST(Pattern, MatchTable)
{
    // In "a*ab" on "aaab" the run first takes three 'a', the literal 'a' then meets 'b', and after
    // giving one back the match ends at 3. In "a(.*)z" on "xa12zz" the run gives back just the
    // last 'z', so the group is "12z". For "abc$" with until 6, the second "abc" ends at the
    // limit, but the line goes on to 7, so "$" fails.
    const MatchCase cases[] = {
        {"abc", "xxabcxx", 2, 4},
        {"abc", "ababd", -1, 0},
        {"a.c", "a\nc abc", 0, 2},
        {"^abc", "abcabc", 0, 2},
        {"^abc", "xabc", -1, 0},
        {"abc$", "abcabc", 3, 5},
        {"abc$", "abcabcx", -1, 0, false, 0, 6},  // the limit before the line end is no line end
        {"a^b", "xa^b", 1, 3},
        {"a$b", "a$b", 0, 2},
        {"x*", "abc", 0, 0},         // empty run at the line start: end reported as the line start
        {"x*", "abc", 1, 0, false, 1},  // elsewhere the end lies before the start
        {"a*ab", "aaab", 0, 3},      // the greedy run gives back one 'a'
        {"a+", "bbaaab", 2, 4},
        {"ba+c", "bc bac", 3, 5},
        {"colou?r", "color colour", 0, 4},
        {"a?a", "a", -1, 0},         // "?" takes its operand when it can and never gives it back
        {"[0-9]+", "abc 2024!", 4, 7},
        {"[^ ]+", "   word  ", 3, 6},
        {"[]x", "x", -1, 0},         // "]" right after "[" closes an empty set
        {"[-a]", "b-", 1, 1},
        {"[a-]", "b-", 1, 1},
        {"[z-a]", "m", 0, 0},        // a range is taken in ascending order
        {"[a-c-e]", "-", 0, 0},      // "-" right after a range is a member
        {"\\t\\x41\\101\\^A", "\tAA\x01", 0, 3},
        {"\\.", "a.b", 1, 1},
        {"\\0", std::string("ab\0c", 4), 2, 2},
        {"a\\0*b", std::string("a\0\0b", 4), 0, 3},
        {"(b+)c", "abbbcd", 1, 4, false, 0, -1, "bbb"},
        {"a(.*)z", "xa12zz", 1, 5, false, 0, -1, "12z"},
        {"abc", "abcabc", 3, 5, false, 1},
        {"abc", "abcabc", -1, 0, false, 1, 5},
        {"b.*", "abcdef", 1, 3, false, 0, 4},   // bytes are consumed only below the limit
        {"[a-c]", "xBx", 1, 1, true},
        {"[^a-c]", "B", -1, 0, true},
        {"hello", "say HeLLo", 4, 8, true},
        {"caf\xE9", "CAF\xC9", 0, 3, true},
        {"\\A", "a", -1, 0, true},   // an escaped letter stays one exact byte
        {"([\xE3\xE5\xFF])", "a\xC5", 1, 1, true, 0, -1, "\xC5"},
        {"^", "abc", 0, 0},
        {"$", "abc", -1, 0},
        {"^$", "", 0, 0},
        {"$", "", 0, 0},
        {"^", "", 0, 0},
        {"a*", "", -1, 0},
        {"^a", "", -1, 0},
    };
    // The shift is needed at compile time alone. GrepMatchString takes none, so case-blindness has
    // to be held entirely in the cells.
    CShift shift(kShiftWindowsANSI);
    for (const MatchCase& c : cases) {
        SCOPED_TRACE("pattern '" + c.pattern + "' line '" + c.line + "'");
        Compiled p;
        Compile(p, c.pattern, c.caseBlind ? &shift : nullptr);
        ASSERT_TRUE(p.cells);
        // The group count already includes slot 0, so it is the number of slots needed. The
        // assertion above has to come first: a count still at -1 would turn into a huge size in
        // the cast.
        std::vector<const char*> starts(static_cast<size_t>(p.groups), nullptr);
        std::vector<const char*> ends(static_cast<size_t>(p.groups), nullptr);
        const char* matchEnd = nullptr;
        const char* line = c.line.data();
        int length = static_cast<int>(c.line.size());
        const char* found = GrepMatchString(line, length, c.from, c.until < 0 ? length : c.until,
                                            p.cells, &matchEnd, starts.data(), ends.data());
        if (c.expectedStart < 0) {
            EXPECT_EQ(found, nullptr);
            // The slots were null before the search, so a failed search must not leave a start in
            // slot 0.
            EXPECT_EQ(starts[0], nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found - line, c.expectedStart);
        EXPECT_EQ(matchEnd - line, c.expectedEnd);
        EXPECT_EQ(starts[0], found);
        EXPECT_EQ(ends[0], matchEnd);
        if (!c.group1.empty()) {
            ASSERT_GE(p.groups, 2);
            // The end is inclusive while the string constructor takes a half-open range, hence the
            // + 1.
            EXPECT_EQ(std::string(starts[1], ends[1] + 1), c.group1);
        }
    }
}

// The attempt at offset 0 gets through "aa" and "b" before "(c)" meets the space. The match starts
// at 4, and the groups must be those of that attempt: 4 to 5, 6 to 8 and 9.
TEST(Pattern, GroupsAfterBacktrackingBelongToTheMatch)
{
    Compiled p;
    Compile(p, "(a*)(b+)(c)");
    ASSERT_TRUE(p.cells);
    ASSERT_EQ(p.groups, 4);
    std::string line = "aab aabbbc";
    const char* starts[4] = {};
    const char* ends[4] = {};
    const char* matchEnd = nullptr;
    const char* found = GrepMatchString(line.data(), static_cast<int>(line.size()), 0,
                                        static_cast<int>(line.size()), p.cells, &matchEnd, starts, ends);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found - line.data(), 4);
    EXPECT_EQ(std::string(starts[1], ends[1] + 1), "aa");
    EXPECT_EQ(std::string(starts[2], ends[2] + 1), "bbb");
    EXPECT_EQ(std::string(starts[3], ends[3] + 1), "c");
}

// Without the "b" the search has to fail, and a matcher that tried the ways of sharing 400 bytes
// among the closures would not finish in any useful time. No time is measured, so such a matcher
// shows itself by hanging.
TEST(Pattern, ManyClosuresDoNotBacktrackForever)
{
    Compiled p;
    Compile(p, "a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(p.cells);
    std::string line(400, 'a');
    const char* matchEnd = nullptr;
    EXPECT_EQ(GrepMatchString(line.data(), 400, 0, 400, p.cells, &matchEnd, nullptr, nullptr), nullptr);
    // Appending may move the string's bytes, so the second search takes its pointers from the
    // string afresh. The first closure can then take all 400 'a' and the others nothing, which
    // puts the "b" and the end at offset 400.
    line += "b";
    const char* found = GrepMatchString(line.data(), 401, 0, 401, p.cells, &matchEnd, nullptr, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, line.data());
    EXPECT_EQ(matchEnd - line.data(), 400);
}

TEST(Pattern, MatchesAgreeWithPlainBacktracking)
{
    // Random patterns over a few elements and random lines over three letters: the matcher must
    // find the same start, end and groups as plain backtracking.
    static const char* const kPieces[] = {"a", "b", "c", ".", "[ab]", "[^a]", "*", "+", "?", "*",
                                          "(", ")", "^", "$", "a*", ".*", "b+"};
    // The fixed seed gives the same rounds on every run, so a failure can be repeated. Taking
    // remainders of the raw numbers keeps this so across standard libraries, whose distributions
    // may differ.
    std::mt19937 random(20091108);
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string pattern;
        int pieces = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < pieces; ++i)
            pattern += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
        Compiled p;
        Compile(p, pattern);
        // Many random strings are not valid patterns, such as those with a leading "*" or an open
        // "(". They are passed over and do not add to compared.
        if (!p.cells)
            continue;
        std::string text;
        int length = static_cast<int>(random() % 17);
        for (int i = 0; i < length; ++i)
            text += "abc"[random() % 3];
        int from = length ? static_cast<int>(random() % (length + 1)) : 0;
        // The range satisfies from <= until <= length, and it may be empty. With length 10 and
        // from 7, the remainder is taken by 4, so until lies between 7 and 10.
        int until = from + (length - from ? static_cast<int>(random() % (length - from + 1)) : 0);
        // About half of the rounds are moved to the full line end, since "$" holds at the real
        // line end and not at an earlier limit, and the FindLine pass below needs whole lines.
        if (random() % 2)
            until = length;
        SCOPED_TRACE("pattern '" + pattern + "' line '" + text + "' from " + std::to_string(from) +
                     " until " + std::to_string(until));

        const char* line = text.data();
        const char* starts[kPatternGroupSlots] = {};
        const char* ends[kPatternGroupSlots] = {};
        const char* matchEnd = nullptr;
        const char* found = GrepMatchString(line, length, from, until, p.cells, &matchEnd, starts, ends);

        const char* expected = nullptr;
        const char* expectedEnd = nullptr;
        const char* expectedStarts[kPatternGroupSlots] = {};
        const char* expectedEnds[kPatternGroupSlots] = {};
        // Starts are tried from left to right and the loop ends at the first success, which gives
        // the leftmost match. On an empty line the loop would try no start, although "^$" matches
        // there. The expectation then comes from GrepMatchString itself, so such rounds really
        // check the automaton alone.
        if (length > 0) {
            TReferenceLine reference = {line, line + length, line + until, expectedStarts, expectedEnds};
            for (const char* s = line + from; s < line + until && !expected; ++s) {
                if ((expectedEnd = ReferenceMatch(s, p.cells, reference, 0)))
                    expected = s;
            }
        } else {
            expected = GrepMatchString(line, length, from, until, p.cells, &expectedEnd, nullptr, nullptr);
        }
        ASSERT_EQ(found, expected);
        ++compared;

        // The automaton: from a line's bytes alone, and (whole lines) from the match it kept when
        // it found the line in a buffer.
        TPatternAutomaton automaton(p.cells);
        // The order matters: the first pass calls Match before FindLine has run on this automaton,
        // the second directly after it.
        for (bool buffered : {false, true}) {
            if (buffered) {
                // FindLine is given neither from nor until, so its answer can be compared only
                // when the round covers the whole line.
                if (from > 0 || until < length || !automaton.FindsLines())
                    continue;
                // The buffer is a separate copy that ends with this block, before Match runs.
                // Match is given the original line, and its results must point into that one.
                const std::string buffer = text + "\n";
                // The buffer holds a single line starting at offset 0, so a hit can only be
                // reported as 0.
                ASSERT_EQ(automaton.FindLine(buffer.data(), buffer.size(), 0), expected ? 0 : TPatternAutomaton::npos);
            }
            const char* automatonStarts[kPatternGroupSlots] = {};
            const char* automatonEnds[kPatternGroupSlots] = {};
            const char* automatonEnd = nullptr;
            ASSERT_EQ(automaton.Match(line, length, from, until, &automatonEnd, automatonStarts, automatonEnds), expected)
                << (buffered ? "after FindLine" : "");
            if (!expected)
                continue;
            ASSERT_EQ(automatonEnd, expectedEnd) << (buffered ? "after FindLine" : "");
            for (int g = 1; g < p.groups; ++g)
                EXPECT_TRUE(automatonStarts[g] == expectedStarts[g] && automatonEnds[g] == expectedEnds[g]) << "group " << g;
        }
        // Start pointers were found equal above, so a null here means that both sides saw no match
        // and there are no ends or groups to compare.
        if (!found)
            continue;
        ASSERT_EQ(matchEnd, expectedEnd);
        for (int g = 1; g < p.groups; ++g) {
            EXPECT_EQ(starts[g], expectedStarts[g]) << "group " << g;
            EXPECT_EQ(ends[g], expectedEnds[g]) << "group " << g;
        }
    }
    // Keeps the test from passing emptily: if the compiler began to refuse nearly everything, the
    // loop would skip its rounds without a failure.
    EXPECT_GT(compared, 5000);
}

TEST(Pattern, LongLinesMatchLikeShortOnes)
{
    // Lines as long as a host line may be, with closures that could backtrack over all of it.
    std::string as(8172, 'a');
    std::string text(8172, 'q');
    // The rows share two long strings through pointers, and a start of -1 means no match. In
    // "(a*)(a+)a" the first group must give back two bytes, one for "a+" and one for the last 'a',
    // and the match still ends at 8171.
    struct Case {
        std::string pattern;
        const std::string* line;
        int start;
        int end;
    } cases[] = {
        {".*x", &text, -1, 0},
        {".*.*.*.*.*.*.*.*x", &text, -1, 0},
        {"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c", &as, -1, 0},
        {"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*", &as, 0, 8171},
        {".*q.*q$", &text, 0, 8171},
        {"(a*)(a+)a", &as, 0, 8171},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        Compiled p;
        Compile(p, c.pattern);
        ASSERT_TRUE(p.cells);
        const char* line = c.line->data();
        int length = static_cast<int>(c.line->size());
        const char* matchEnd = nullptr;
        const char* found = GrepMatchString(line, length, 0, length, p.cells, &matchEnd, nullptr, nullptr);
        if (c.start < 0) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found - line, c.start);
        EXPECT_EQ(matchEnd - line, c.end);
    }
}

// A null cell array, which is what MakePattern returns for a refused pattern, has to give no match
// and no end.
TEST(Pattern, NoCellsMatchNothing)
{
    const char* end = nullptr;
    EXPECT_EQ(GrepMatchString("abc", 3, 0, 3, nullptr, &end, nullptr, nullptr), nullptr);
    EXPECT_EQ(end, nullptr);
}

TEST(Pattern, MatchOneResults)
{
    const char line[] = "ab";
    DWORD literal[] = {'a', 0};
    DWORD endAnchor[] = {kPatternEndAnchor, 0};
    DWORD startAnchor[] = {kPatternStartAnchor, 0};
    // The pointer is carried from call to call. A consumed byte moves it by one, while a failure
    // or an anchor must leave it where it was, so it is checked after the calls as well as the
    // result.
    const char* p = line;
    EXPECT_EQ(MatchOne(&p, line + 2, line + 2, literal, line), 2);
    EXPECT_EQ(p, line + 1);
    EXPECT_EQ(MatchOne(&p, line + 2, line + 2, literal, line), 0);
    EXPECT_EQ(p, line + 1);
    EXPECT_EQ(MatchOne(&p, line + 2, line + 2, startAnchor, line), 0);
    p = line;
    EXPECT_EQ(MatchOne(&p, line + 2, line + 2, startAnchor, line), 1);
    EXPECT_EQ(p, line);
    p = line + 2;
    EXPECT_EQ(MatchOne(&p, line + 2, line + 2, endAnchor, line), 1);
    p = line + 1;
    EXPECT_EQ(MatchOne(&p, line + 1, line + 2, literal, line), 0);  // at the limit
}

TEST(Pattern, EscapeSequences)
{
    // The consumed count matters as much as the value, because the caller goes on reading from
    // there. "\1018" takes three octal digits, giving 65, and leaves the "8". "\400" would be 4 *
    // 64 = 256, so it yields -1 but still moves past all four bytes. A lone backslash stands for
    // itself here, although CompileTable refuses it at the end of a pattern.
    struct Case {
        std::string text;
        int value;
        int consumed;
    } cases[] = {
        {"a", 'a', 1},       {"\\b", 8, 2},     {"\\E", 27, 2},   {"\\f", 12, 2},
        {"\\N", 10, 2},      {"\\r", 13, 2},    {"\\s", 32, 2},   {"\\T", 9, 2},
        {"\\x", 0, 2},       {"\\x4g", 4, 3},   {"\\X7e", 0x7E, 4}, {"\\xfff", -1, 5},
        {"\\^a", 1, 3},      {"\\^[", 27, 3},   {"\\^", '^', 2},  {"\\^ ", -1, 3},
        {"\\7", 7, 2},       {"\\101", 65, 4},  {"\\1018", 65, 4}, {"\\400", -1, 4},
        {"\\", '\\', 1},     {"\\q", 'q', 2},   {"\\9", '9', 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* p = c.text.data();
        EXPECT_EQ(DoEscapeSeq(&p, c.text.data() + c.text.size()), c.value);
        EXPECT_EQ(p - c.text.data(), c.consumed);
    }
    EXPECT_EQ(HexToBinary('b'), 11);
    EXPECT_EQ(HexToBinary('F'), 15);
    EXPECT_EQ(OctToBinary('6'), 6);
}

// The output vector has exactly outputSize bytes, and the result is cut by the returned count
// rather than by a closing zero byte.
std::string Substitute(const std::string& replacement, const char** starts, const char** ends,
                       int groupCount, int outputSize = 64, char escape = '\\')
{
    std::vector<char> out(static_cast<size_t>(outputSize));
    int n = SubstituteSubpatterns(out.data(), outputSize, replacement.data(),
                                  static_cast<int>(replacement.size()), starts, ends, groupCount, escape);
    return std::string(out.data(), static_cast<size_t>(n));
}

TEST(Pattern, SubstitutionTable)
{
    // Slot 0 covers offsets 0 to 3 and slot 1 offsets 1 to 2, the "xy" inside the brackets. With
    // two slots, "\9" names no group and is kept as written. With room for 4 bytes, "<\1\1\1>"
    // yields "<", "xy" and just the "x" of the second copy. With '&' as the escape, "&t" stays two
    // bytes, while "\t" with the backslash becomes a tab.
    const char text[] = "[xy]";
    const char* starts[2] = {text, text + 1};
    const char* ends[2] = {text + 3, text + 2};
    struct Case {
        std::string replacement;
        std::string result;
        int outputSize = 64;
        char escape = '\\';
    } cases[] = {
        {"<\\1>", "<xy>"},
        {"\\0!", "[xy]!"},
        {"\\9", "\\9"},
        {"\\\\", "\\"},
        {"a\\tb", "a\tb"},
        {"end\\", "end\\"},
        {"<\\1\\1\\1>", "<xyx", 4},          // a group longer than the room left is cut
        {"ab\\9", "ab\\", 3},                // the digit only when room remains
        {"&1-&&-&t", "xy-&-&t", 64, '&'},
        {"\\x41\\x1ff", "A\\x1ff"},           // an escape that is not a byte stays as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replacement);
        EXPECT_EQ(Substitute(c.replacement, starts, ends, 2, c.outputSize, c.escape), c.result);
    }
}

TEST(Pattern, SetWithEveryByteStaysInsideItsCells)
{
    // The widest set, negated, case-blind: all 256 bits and nothing beyond the set's eight cells.
    CShift shift(kShiftHPRoman8);
    std::vector<DWORD> buffer(kPatternCells);
    int groups, start, end, consumes;
    // The escapes reach MakePattern as text, not as bytes, and the - 1 below leaves out the
    // closing zero of the C string.
    const char pattern[] = "[^\\x00-\\xff]z";
    ASSERT_TRUE(MakePattern(pattern, sizeof pattern - 1, buffer.data(), &groups, &shift, &start, &end, &consumes));
    EXPECT_EQ(buffer[0], kPatternSet);
    // The range sets all 256 bits and the negation clears them again, so the eight cells end as
    // zero. A zero cell inside a set is therefore not the end of the pattern.
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(buffer[i], 0u) << i;
    EXPECT_EQ(buffer[9], kPatternSet);
    EXPECT_EQ(buffer[18], kPatternEnd);
}

} // namespace
