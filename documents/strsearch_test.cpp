/*
 * Checks the line matchers with short texts whose hit positions can be counted by hand: plain and
 * whole-word search, the host editor's pattern syntax, column ranges and regular expressions. The
 * helpers in the unnamed namespace run one Match and hand back a Hit, so that many tests are a
 * table of cases and a loop. Tests that need a part of the text, a column range or the matcher
 * itself afterwards prepare their own matcher and pass it to Find. The last two tests look at what
 * a search may keep about a matcher: the literal that matches must hold, and the generation
 * number.
 */
#include "documents/strsearch.h"

#include "foundation/charset.h"
#include "documents/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Positions are 0-based and end is inclusive, so "abc" found at the front of a text is {true, 0,
// 2}. They have a meaning only when found is true.
struct Hit {
    bool found;
    int start;
    int end;
};

// An until of -1 stands for the end of the text, because a default argument cannot refer to
// another parameter. An until of 0 is kept and gives an empty range.
Hit Find(TStringSearch& matcher, const std::string& text, int from = 0, int until = -1)
{
    if (until < 0)
        until = static_cast<int>(text.size());
    // No match can lie at -99, so a Match that returns 1 without setting its positions fails the
    // comparisons, where a start value of 0 might pass by luck.
    int start = -99, end = -99;
    int r = matcher.Match(text.data(), static_cast<int>(text.size()), from, until, start, end);
    return {r == 1, start, end};
}

Hit FindPlain(const std::string& pattern, const std::string& text, int ignoreCase = 0, int smart = 0)
{
    // The matcher keeps pointers to the table and the language without owning them; as statics
    // they outlive it, and they are built only once for the many calls.
    static CShift shift(kShiftWindowsANSI);
    static CLanguage language(nullptr, -1);
    TStringSearch matcher;
    // EXPECT rather than ASSERT, here and in FindHost: a failing ASSERT returns without a value,
    // which does not compile in a function that returns a Hit.
    EXPECT_TRUE(matcher.PrepareMatch(pattern.data(), static_cast<int>(pattern.size()), kLFSPlainString,
                                     ignoreCase, &shift, smart, &language, nullptr, -1, -1));
    return Find(matcher, text);
}

Hit FindHost(const std::string& pattern, const std::string& text)
{
    TStringSearch matcher;
    EXPECT_TRUE(matcher.PrepareMatch(pattern.data(), static_cast<int>(pattern.size()), kLFSYarloPattern, 0,
                                     nullptr, 0, nullptr, nullptr, -1, -1));
    return Find(matcher, text);
}

} // namespace

TEST(StringSearchPlain, BoyerMooreCases)
{
    // The expected positions can be counted off: in "haystack with a needle in it" the blanks lie
    // at 8, 13 and 15 before the word, so "needle" covers 16 to 21. In "aaaaaab" the one 'b' is
    // byte 6, which puts "aab" at 4 to 6.
    struct Case {
        const char* pattern;
        std::string text;
        Hit expected;
    } cases[] = {
        {"abc", "abc", {true, 0, 2}},                       // fits exactly
        {"abcd", "abc", {false, 0, 0}},                     // longer than the text
        {"needle", "haystack with a needle in it", {true, 16, 21}},
        {"aab", "aaaaaab", {true, 4, 6}},                   // repeated prefix: the shift rule
        {"abab", "abacabab", {true, 4, 7}},
        {"\xff" "a", std::string("x\xff\xff" "a"), {true, 2, 3}},   // 0xFF shifts like any byte
        {"a\xff", std::string("\xff" "a\xff"), {true, 1, 2}},
        {"zz", "abcdef", {false, 0, 0}},
        {"f", "abcdef", {true, 5, 5}},                      // at the very end
    };
    for (const Case& c : cases) {
        Hit h = FindPlain(c.pattern, c.text);
        EXPECT_EQ(h.found, c.expected.found) << c.pattern;
        // The positions are compared only when a hit was both expected and found, so a wrong found
        // gives one failure instead of three.
        if (c.expected.found && h.found) {
            EXPECT_EQ(h.start, c.expected.start) << c.pattern;
            EXPECT_EQ(h.end, c.expected.end) << c.pattern;
        }
    }
}

TEST(StringSearchPlain, SearchesOnlyBetweenFromAndUntil)
{
    TStringSearch matcher;
    ASSERT_TRUE(matcher.PrepareMatch("ab", 2, kLFSPlainString, 0, nullptr, 0, nullptr, nullptr, -1, -1));
    std::string text = "ab ab ab";
    // The text holds "ab" at 0, 3 and 6. A search from 1 has passed the first one and must report
    // 3, counted from the start of the line and not from 1.
    Hit h = Find(matcher, text, 1);
    EXPECT_TRUE(h.found);
    EXPECT_EQ(h.start, 3);
    // until is one past the last byte searched: a hit that would end at until is outside.
    EXPECT_FALSE(Find(matcher, text, 1, 4).found);
    // With until 5 the bytes 1 to 4 are searched, which takes in both bytes of the hit at 3; with
    // until 4 its 'b' is cut off.
    EXPECT_TRUE(Find(matcher, text, 1, 5).found);
    // The range holds the last 'b' only; its 'a' at 6 lies before from.
    EXPECT_FALSE(Find(matcher, text, 7, 8).found);
    EXPECT_FALSE(Find(matcher, text, 5, 5).found);   // an empty part holds no plain string
}

TEST(StringSearchPlain, IgnoresCaseThroughTheCaseTable)
{
    Hit h = FindPlain("Hello", "say hELLo there", 1);
    EXPECT_TRUE(h.found);
    EXPECT_EQ(h.start, 4);
    EXPECT_FALSE(FindPlain("Hello", "say hELLo there", 0).found);
}

TEST(StringSearchPlain, SmartSearchTakesWholeWordsOnly)
{
    // The hit at 1 follows the letter 'x' and is passed over. The one at 5 to 7 stands between a
    // blank and the end of the text, which both count as word limits.
    Hit h = FindPlain("foo", "xfoo foo", 0, 1);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.start, 5);
    EXPECT_EQ(h.end, 7);
    // The first "foo" fails for the letter before it, the second for the 'd' behind it.
    EXPECT_FALSE(FindPlain("foo", "xfoo food", 0, 1).found);
    EXPECT_TRUE(FindPlain("foo", "foo", 0, 1).found);
}

TEST(StringSearchPlain, SmartSearchSeesTheWordBeforeTheSearchedPart)
{
    // The search starts inside "xfoo": the hit at 1 is inside a word although the searched part
    // begins there.
    TStringSearch matcher;
    CLanguage language(nullptr, -1);
    ASSERT_TRUE(matcher.PrepareMatch("foo", 3, kLFSPlainString, 0, nullptr, 1, &language, nullptr, -1, -1));
    // text[1, 8) begins with "foo", so a check that saw only the searched bytes would report 1
    // instead of 5.
    std::string text = "xfoo foo";
    Hit h = Find(matcher, text, 1);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.start, 5);
}

TEST(StringSearchHost, PatternCases)
{
    // The pattern must cover the whole text: "abc" refuses "abcd", while the '@' of "abc@" takes
    // the bytes left over. '~' takes a run of blanks that may be empty, so "a~b" matches "ab"; '&'
    // makes the next character stand for itself; '!' and '^' take no bytes.
    struct Case {
        const char* pattern;
        const char* text;
        bool found;
    } cases[] = {
        {"abc", "abc", true},    {"abc", "abcd", false},  {"abc", "xabc", false},
        {"@abc", "xabc", true},  {"@abc", "abc", true},   {"abc@", "abc", true},
        {"abc@", "abcdef", true}, {"a~b", "ab", true},    {"a~b", "a b", true},
        {"a~b", "a    b", true}, {"a~~b", "a  b", true},  {"a~b", "axb", false},
        {"&#1", "#1", true},     {"&#1", "71", false},    {"#?", "7a", true},
        {"#?", "a7", false},     {"#", "", false},        {"@", "", true},
        {"~", "", true},         {"a", "", false},        {"a!b^c", "abc", true},
        {"a@c", "abbbc", true},  {"a@c", "ac", true},     {"a@c", "abcd", false},
        {"@&@x", "ab@x", true},  {"@b@d", "abcd", true},  {"@b@d@", "abcdxx", true},
        {"?@#", "x12", true},    {"?@#", "x1a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindHost(c.pattern, c.text).found, c.found) << c.pattern << " on \"" << c.text << "\"";
}

TEST(StringSearchHost, ReportsWhereTheMatchLies)
{
    // The leading '@' has to take "xx" to make the pattern fit, yet those bytes are not reported:
    // the match starts at 2, where "abc" does.
    Hit h = FindHost("@abc", "xxabc");
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.start, 2);
    EXPECT_EQ(h.end, 4);
    h = FindHost("abc@", "abcdef");
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.start, 0);
    EXPECT_EQ(h.end, 2);
    h = FindHost("a~", "a   ");
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.end, 0);          // trailing blanks are not part of the match
    h = FindHost("@", "");
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.end, h.start - 1);   // an empty match
}

TEST(StringSearchHost, ManyAtSignsOnALongLineStayFast)
{
    // Every '@' tries every position; without memory of failed remainders this takes
    // exponential time.
    std::string text(4000, 'a');
    // The text has no 'b', so every way of spreading the '@' signs over the a's fails, and only at
    // the very last pattern character. That makes it the worst case for a matcher that tries
    // again.
    Hit h = FindHost("@a@a@a@a@a@a@a@a@a@a@b", text);
    EXPECT_FALSE(h.found);
    // The same pattern now matches, which shows that remembering failed remainders does not hide a
    // real match.
    text.back() = 'b';
    EXPECT_TRUE(FindHost("@a@a@a@a@a@a@a@a@a@a@b", text).found);
}

TEST(StringSearchColumns, RangeFollowsTheTabStops)
{
    // Stops every 8 columns: "\tab\tXYZ" puts X at visual column 16.
    unsigned char stops[1024] = {};
    // Column c has its bit in byte c / 8, with the highest bit for the first of the eight columns:
    // c = 8 sets byte 1 to 0x80.
    for (int c = 8; c < 8172; c += 8)
        stops[c >> 3] |= static_cast<unsigned char>(0x80 >> (c & 7));
    // The first tab fills columns 0 to 7, "ab" stands at 8 and 9, and the second tab runs up to
    // 16. The two XYZ therefore begin at columns 16 and 20, which are bytes 4 and 8.
    std::string text = "\tab\tXYZ XYZ";
    TStringSearch inRange;
    ASSERT_TRUE(inRange.PrepareMatch("XYZ", 3, kLFSPlainString, 0, nullptr, 0, nullptr, stops, 10, 20));
    Hit h = Find(inRange, text);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.start, 4);
    // Visual columns 20 to 30 hold only the second XYZ (byte 8).
    TStringSearch later;
    ASSERT_TRUE(later.PrepareMatch("XYZ", 3, kLFSPlainString, 0, nullptr, 0, nullptr, stops, 20, -1));
    h = Find(later, text);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.start, 8);
    // Columns 0 to 5 cover the first tab and "ab" only.
    TStringSearch before;
    ASSERT_TRUE(before.PrepareMatch("XYZ", 3, kLFSPlainString, 0, nullptr, 0, nullptr, stops, 0, 5));
    EXPECT_FALSE(Find(before, text).found);
}

TEST(RegularExpressionSearch, MatchesAndReportsAnchors)
{
    // midline is false for "^$" and "^" because anchors take no bytes; once a byte has to match,
    // as in "^abc", it is true whatever the anchors are.
    struct Case {
        const char* pattern;
        bool sol, eol, midline;
    } cases[] = {
        {"^abc", true, false, true},
        {"abc$", false, true, true},
        {"^$", true, true, false},
        {"^", true, false, false},
        {"a.c", false, false, true},
    };
    for (const Case& c : cases) {
        TRegularExpressionSearch matcher;
        ASSERT_TRUE(matcher.PrepareMatch(c.pattern, static_cast<int>(strlen(c.pattern)), kLFSRegularExpression,
                                         0, nullptr, 0, nullptr, nullptr, -1, -1))
            << c.pattern;
        EXPECT_EQ(matcher.MatchSOL(), c.sol) << c.pattern;
        EXPECT_EQ(matcher.MatchEOL(), c.eol) << c.pattern;
        EXPECT_EQ(matcher.MatchMidline(), c.midline) << c.pattern;
    }
    TRegularExpressionSearch matcher;
    ASSERT_TRUE(matcher.PrepareMatch("b.d", 3, kLFSRegularExpression, 0, nullptr, 0, nullptr, nullptr, -1, -1));
    // The '.' takes the 'x', so the match runs from the 'b' at 1 to the 'd' at 3.
    Hit h = Find(matcher, "abxde");
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.start, 1);
    EXPECT_EQ(h.end, 3);
    TRegularExpressionSearch anchored;
    ASSERT_TRUE(anchored.PrepareMatch("^ab", 3, kLFSRegularExpression, 0, nullptr, 0, nullptr, nullptr, -1, -1));
    EXPECT_TRUE(Find(anchored, "abab").found);
    // There is an "ab" at 2, but '^' means the start of the line and not the place where the
    // search starts.
    EXPECT_FALSE(Find(anchored, "abab", 1).found);
    TRegularExpressionSearch atEnd;
    ASSERT_TRUE(atEnd.PrepareMatch("ab$", 3, kLFSRegularExpression, 0, nullptr, 0, nullptr, nullptr, -1, -1));
    EXPECT_TRUE(Find(atEnd, "abab").found);
    // Without byte 3 the last "ab" is cut in two, and the one at 0 is followed by more searched
    // bytes, so '$' fits nowhere.
    EXPECT_FALSE(Find(atEnd, "abab", 0, 3).found);
}

TEST(RegularExpressionSearch, InvalidPatternIsRefused)
{
    // Refused patterns are reported to the user as an invalid search string by the caller.
    for (const char* pattern : {"a(b", "a[", "a[bc", "ab\\"}) {
        // These are an open group, two open character sets and an escape with nothing behind it.
        // The trace names the pattern in the failure text.
        SCOPED_TRACE(pattern);
        TRegularExpressionSearch matcher;
        EXPECT_FALSE(matcher.PrepareMatch(pattern, static_cast<int>(strlen(pattern)), kLFSRegularExpression, 0, nullptr,
                                          0, nullptr, nullptr, -1, -1));
        EXPECT_FALSE(matcher.IsPrepared());
    }
}

TEST(RegularExpressionSearch, CaseBlindThroughTheCaseTable)
{
    CShift shift(kShiftWindowsANSI);
    TRegularExpressionSearch matcher;
    ASSERT_TRUE(matcher.PrepareMatch("he+llo", 6, kLFSRegularExpression, 1, &shift, 0, nullptr, nullptr, -1, -1));
    // Both sides have to go through the table: "he+llo" is lower case, the text is upper case, and
    // 'e+' must take the two E's.
    EXPECT_TRUE(Find(matcher, "say HEELLO").found);
}

TEST(RegularExpressionSearch, SubstitutesGroups)
{
    TRegularExpressionSearch matcher;
    ASSERT_TRUE(matcher.PrepareMatch("(a+)-(b+)", 9, kLFSRegularExpression, 0, nullptr, 0, nullptr, nullptr, -1, -1));
    std::string text = "xaa-bbby";   // the groups point into the text: keep it alive
    ASSERT_TRUE(Find(matcher, text).found);
    // Group 1 holds "aa" and group 2 "bbb", so the references in the order 2, 1, 2 give "bbb",
    // "aa", "bbb" between the angle brackets.
    CString replacement("<\\2\\1\\2>");
    const CString* filled = matcher.PrepareSubstitutionString(&replacement, '\\');
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(*filled, CString("<bbbaabbb>"));

    // Without groups the replacement comes back as it is.
    TRegularExpressionSearch plain;
    ASSERT_TRUE(plain.PrepareMatch("ab", 2, kLFSRegularExpression, 0, nullptr, 0, nullptr, nullptr, -1, -1));
    ASSERT_TRUE(Find(plain, "ab").found);
    // The pointers are compared, not the texts: a pattern without groups gives back the very
    // object it was passed.
    EXPECT_EQ(plain.PrepareSubstitutionString(&replacement, '\\'), &replacement);
}

TEST(RegularExpressionSearch, EmptyLineMatchStaysInsideTheLine)
{
    TRegularExpressionSearch matcher;
    ASSERT_TRUE(matcher.PrepareMatch("$", 1, kLFSRegularExpression, 0, nullptr, 0, nullptr, nullptr, -1, -1));
    Hit h = Find(matcher, "");
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.start, 0);
    // The length of a match is end - start + 1, which is 0 here; an end of 0 would claim a byte
    // the line does not have.
    EXPECT_EQ(h.end, -1);   // empty
}

// Every match must hold the required literal; a pattern without one has none.
TEST(StringSearchRequiredLiteral, LongestRunEveryMatchHolds)
{
    static const CShift ansi(kShiftWindowsANSI);
    struct Case {
        const char* pattern;
        tLFSPatternType kind;
        int ignoreCase;
        bool has;
        const char* literal;
    } cases[] = {
        {"dog", kLFSPlainString, 0, true, "dog"},
        {"dog", kLFSPlainString, 1, true, "DOG"},
        {"ab#cde?f", kLFSYarloPattern, 0, true, "cde"},
        {"@x!y^z@", kLFSYarloPattern, 0, true, "xyz"},      // '!' and '^' are skipped, not separators
        {"a&#&@b~cd", kLFSYarloPattern, 0, true, "a#@b"},   // '&' quotes the next character
        {"#?@~", kLFSYarloPattern, 0, false, ""},
        {"ab*cde", kLFSRegularExpression, 0, true, "cde"},  // a closure makes its operand optional
        {"x(yz)w", kLFSRegularExpression, 0, true, "xyzw"}, // groups consume nothing
        {"^ab.cd$", kLFSRegularExpression, 0, true, "ab"},
        {"[ab]c?", kLFSRegularExpression, 0, false, ""},
        {"dOg", kLFSRegularExpression, 1, true, "DOG"},
    };
    for (const Case& c : cases) {
        // The regular expression kind has a class of its own; the other two kinds are both handled
        // by the base class.
        std::unique_ptr<TStringSearch> m(c.kind == kLFSRegularExpression ? new TRegularExpressionSearch
                                                                         : new TStringSearch);
        ASSERT_TRUE(m->PrepareMatch(c.pattern, static_cast<int>(strlen(c.pattern)), c.kind, c.ignoreCase, &ansi, 0,
                                    nullptr, nullptr, -1, -1));
        std::string literal;
        const CShift* fold = nullptr;
        EXPECT_EQ(m->RequiredLiteral(literal, fold), c.has) << c.pattern;
        EXPECT_EQ(literal, c.literal) << c.pattern;
        // The case table is given to the matcher in each row, but it may come back only when case
        // is ignored. A caller folding the text for a case-sensitive pattern would compare the
        // wrong bytes.
        EXPECT_EQ(fold, c.ignoreCase ? &ansi : nullptr) << c.pattern;
    }
}

TEST(StringSearchGeneration, EveryPreparationAndCleanUpGivesANewOne)
{
    static const CShift ansi(kShiftWindowsANSI);
    TRegularExpressionSearch regex;
    TStringSearch plain;
    // The list begins with the numbers of two matchers not yet prepared, so these must differ from
    // one another too.
    std::vector<uint64_t> seen = {regex.Generation(), plain.Generation()};
    auto prepare = [&](TStringSearch& m, const char* pattern, tLFSPatternType kind, int ignoreCase) {
        m.PrepareMatch(pattern, static_cast<int>(strlen(pattern)), kind, ignoreCase, ignoreCase ? &ansi : nullptr, 0,
                       nullptr, nullptr, -1, -1);
        seen.push_back(m.Generation());
    };
    prepare(regex, "a+b", kLFSRegularExpression, 0);
    int start = 0, end = 0;
    EXPECT_EQ(regex.Match("xaab", 4, 0, 4, start, end), 1);
    EXPECT_EQ(regex.Generation(), seen.back()) << "matching changes nothing a search keeps";
    prepare(regex, "a+b", kLFSRegularExpression, 0);   // the same pattern again
    prepare(regex, "a+b", kLFSRegularExpression, 1);
    // A refused pattern also needs a new number: the matcher has lost its earlier pattern, and
    // results kept under the old number must not be used again.
    prepare(regex, "a(b", kLFSRegularExpression, 0);   // refused
    EXPECT_FALSE(regex.IsPrepared());
    prepare(plain, "abc", kLFSPlainString, 0);
    prepare(plain, "a#c", kLFSYarloPattern, 0);
    plain.CleanUp();
    seen.push_back(plain.Generation());
    // Sorting brings equal numbers side by side, where adjacent_find sees them.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a generation came twice";
}
