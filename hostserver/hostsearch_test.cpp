// The server's line matcher: plain text, whole words, ignore case, host-editor patterns, regular
// expressions with groups, column ranges, and the search-from and search-before limits.
#include "hostserver/hostsearch.h"

#include <gtest/gtest.h>

namespace {

// One row of the table below: a search, the line it runs on and the outcome expected. Positions
// are character positions with an exclusive end, so "ab" in "xxabab" is start 2, end 4.
struct TFindCase
{
    // Goes into the trace, so that a failure in the shared loop names its row.
    const char* what;
    THostSearchSpec spec;
    std::string line;
    // Handed to Find unchanged; an until of -1 lets the search run to the line's end. A match has
    // to end by until, not merely start before it.
    int from, until;
    int start, end;   // -1: no match
};

// Everything but the text keeps its default: case counts, no column range, language 7, and neither
// pattern nor regex is set.
THostSearchSpec Plain(const std::string& text)
{
    THostSearchSpec s;
    s.text = text;
    return s;
}
// The spec comes in by value and goes back changed, so calls nest to switch on several flags, as
// in With(With(s, &S::smart), &S::ignoreCase).
THostSearchSpec With(THostSearchSpec s, bool THostSearchSpec::*flag)
{
    s.*flag = true;
    return s;
}
// The columns are visual ones with last exclusive: 3 to 6 admits the "ab" at 3 in "ab ab ab",
// while 3 to 4 cuts it off and nothing matches.
THostSearchSpec Columns(THostSearchSpec s, int first, int last)
{
    s.firstColumn = first;
    s.lastColumn = last;
    return s;
}

TEST(HostMatcherTest, FindsTheFirstMatchTheOptionsAllow)
{
    using S = THostSearchSpec;
    // Some rows pin down rules that are easy to break. A leading "@" is left out of the match but
    // a trailing one belongs to it: "@ABC@" in "xxabcx" gives 2 to 6. With tab stops 8 and 16, the
    // second x of "x\tx" is at character 2 but visual column 8, so a range starting at 8 finds it.
    // "^" and "$" mean the ends of the line itself, not of the searched part: "^ab" from 1 in
    // "abab" finds nothing, nor does "b$" with until 3.
    std::vector<TFindCase> cases = {
        {"plain", Plain("ab"), "xxabab", 0, -1, 2, 4},
        {"plain from a column", Plain("ab"), "xxabab", 3, -1, 4, 6},
        {"plain ending after until", Plain("ab"), "xxabab", 0, 3, -1, -1},
        {"case differs", Plain("AB"), "xxab", 0, -1, -1, -1},
        {"ignore case", With(Plain("AB"), &S::ignoreCase), "xxab", 0, -1, 2, 4},
        {"ignore case, a first byte that is no letter", With(Plain("#ab"), &S::ignoreCase), "x#aB #AB", 0, -1, 1, 4},
        {"ignore case past a near miss", With(Plain("abc"), &S::ignoreCase), "aBx ABC", 0, -1, 4, 7},
        {"ignore case at the line's end", With(Plain("z"), &S::ignoreCase), "aaZ", 0, -1, 2, 3},
        {"ignore case from a column", With(Plain("ab"), &S::ignoreCase), "AbaB", 1, -1, 2, 4},
        {"ignore case ending after until", With(Plain("ab"), &S::ignoreCase), "xxAB", 0, 3, -1, -1},
        {"smart skips a part of a word", With(Plain("foo"), &S::smart), "xfoo foo", 0, -1, 5, 8},
        {"smart ignoring case skips a part of a word", With(With(Plain("foo"), &S::smart), &S::ignoreCase), "xFOO Foo", 0, -1, 5, 8},
        {"smart with underscore", With(Plain("foo"), &S::smart), "foo_bar", 0, -1, -1, -1},
        {"cobol names carry hyphens", [] { S s = With(Plain("A"), &S::smart); s.language = 2; return s; }(), "A-B A", 0, -1, 4, 5},
        {"column range", Columns(Plain("ab"), 3, 6), "ab ab ab", 0, -1, 3, 5},
        {"column range end is exclusive", Columns(Plain("ab"), 3, 4), "ab ab ab", 0, -1, -1, -1},
        {"tab counts to its stop", [] { S s = Columns(Plain("x"), 8, -1); s.tabStops = {8, 16}; return s; }(), "x\tx", 0, -1, 2, 3},
        {"pattern is the whole range", With(Plain("abc"), &S::pattern), "abcd", 0, -1, -1, -1},
        {"pattern exact", With(Plain("abc"), &S::pattern), "abc", 0, -1, 0, 3},
        {"pattern leading @ finds", With(Plain("@abc"), &S::pattern), "xabc", 0, -1, 1, 4},
        {"pattern @ may be empty", With(Plain("@abc"), &S::pattern), "abc", 0, -1, 0, 3},
        {"pattern trailing @", With(Plain("abc@"), &S::pattern), "abcdef", 0, -1, 0, 6},
        {"pattern blanks", With(Plain("a~b"), &S::pattern), "a   b", 0, -1, 0, 5},
        {"pattern no blanks", With(Plain("a~b"), &S::pattern), "ab", 0, -1, 0, 2},
        {"pattern digit and alnum", With(Plain("#?"), &S::pattern), "7a", 0, -1, 0, 2},
        {"pattern digit refuses a letter", With(Plain("#?"), &S::pattern), "a7", 0, -1, -1, -1},
        {"pattern quoted", With(Plain("&#1"), &S::pattern), "#1", 0, -1, 0, 2},
        {"pattern on an empty line", With(Plain("@"), &S::pattern), "", 0, -1, 0, 0},
        {"pattern letter on an empty line", With(Plain("a"), &S::pattern), "", 0, -1, -1, -1},
        {"pattern ignore case", With(With(Plain("@ABC@"), &S::pattern), &S::ignoreCase), "xxabcx", 0, -1, 2, 6},
        {"regex any and closure", With(Plain("a.*c"), &S::regex), "xabcbc", 0, -1, 1, 6},
        {"regex greedy gives back", With(Plain("a*ab"), &S::regex), "aaab", 0, -1, 0, 4},
        {"regex plus needs one", With(Plain("xa+"), &S::regex), "xb xaa", 0, -1, 3, 6},
        {"regex question takes one", With(Plain("ab?c"), &S::regex), "ac abc", 0, -1, 0, 2},
        {"regex set range", With(Plain("[0-9]+"), &S::regex), "ab123c", 0, -1, 2, 5},
        {"regex negated set", With(Plain("[^a-c]"), &S::regex), "abcd", 0, -1, 3, 4},
        {"regex case-blind set", With(With(Plain("[a-c]"), &S::regex), &S::ignoreCase), "xB", 0, -1, 1, 2},
        {"regex start anchor", With(Plain("^ab"), &S::regex), "xab", 0, -1, -1, -1},
        {"regex start anchor from a column", With(Plain("^ab"), &S::regex), "abab", 1, -1, -1, -1},
        {"regex end anchor", With(Plain("b$"), &S::regex), "abab", 0, -1, 3, 4},
        {"regex end anchor inside until", With(Plain("b$"), &S::regex), "abab", 0, 3, -1, -1},
        {"regex literal anchor chars", With(Plain("a^b$c"), &S::regex), "a^b$c", 0, -1, 0, 5},
        {"regex empty line", With(Plain("^$"), &S::regex), "", 0, -1, 0, 0},
        {"regex end of a line", With(Plain("$"), &S::regex), "ab", 0, -1, 2, 2},
        {"regex escapes", With(Plain("\\t\\x41\\."), &S::regex), "a\tA.", 0, -1, 1, 4},
    };
    for (const TFindCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new matcher for each row, so no prepared expression or last match carries over from
        // the row before.
        THostMatcher m;
        std::string error;
        ASSERT_TRUE(m.Prepare(c.spec, error)) << error;
        int start = -1, end = -1;
        THostMatcher::TResult r = m.Find(c.line, c.from, c.until, start, end);
        if (c.start < 0) {
            EXPECT_EQ(r, THostMatcher::kNone);
        } else {
            // Start and end mean something only after a match, so this has to stop the test before
            // they are compared. It also ends the whole loop, leaving later rows unrun.
            ASSERT_EQ(r, THostMatcher::kFound);
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
        }
        // A search of the whole line for plain text finds the same on the line's bytes where they lie.
        if (m.PlainAnywhere() && c.from == 0 && c.until < 0) {
            // Whole-word and ignore-case searches come through here too, because PlainAnywhere
            // rules out only expressions, patterns and column ranges. The result is compared even
            // when nothing was found.
            int anyStart = -1, anyEnd = -1;
            EXPECT_EQ(m.FindAnywhere(std::string_view(c.line), anyStart, anyEnd), r);
            if (r == THostMatcher::kFound) {
                EXPECT_EQ(anyStart, start);
                EXPECT_EQ(anyEnd, end);
            }
        }
    }
}

TEST(HostMatcherTest, InvalidExpressionsAreRefusedWithAReason)
{
    // In order: a closure with nothing before it, a doubled closure, a closure on a group, an
    // empty group, nested groups, a group left open, a close without an open, and eleven groups.
    for (const char* bad : {"*a", "a**", "(a)*", "()", "((a))", "(a", "a)", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)"}) {
        SCOPED_TRACE(bad);
        THostSearchSpec s = Plain(bad);
        s.regex = true;
        THostMatcher m;
        std::string error;
        EXPECT_FALSE(m.Prepare(s, error));
        EXPECT_FALSE(error.empty());
    }
    // Ten groups are the most allowed, one fewer than the last refused expression above.
    THostSearchSpec ten = Plain("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)");
    ten.regex = true;
    THostMatcher m;
    std::string error;
    EXPECT_TRUE(m.Prepare(ten, error)) << error;
    // An empty text is refused even by a matcher that has just been prepared successfully.
    EXPECT_FALSE(m.Prepare(Plain(""), error));
}

TEST(HostMatcherTest, SubstituteFillsGroupsAndKeepsUnknownReferences)
{
    THostSearchSpec s = Plain("(x)(y)z");
    s.regex = true;
    THostMatcher m;
    std::string error;
    ASSERT_TRUE(m.Prepare(s, error));
    int start = 0, end = 0;
    // Substitute works from the match the last Find kept, so this call must come first.
    ASSERT_EQ(m.Find("--xyz--", 0, -1, start, end), THostMatcher::kFound);
    // Groups count from 1 in the order they open: x is 1 and y is 2, hence "yx".
    EXPECT_EQ(m.Substitute("<\\2\\1>"), "<yx>");
    // "\0" is the whole match, z included although it is in no group. The expression has no ninth
    // group, so "\9" stays as written, while the doubled backslash becomes one and "\t" a tab.
    EXPECT_EQ(m.Substitute("\\0|\\9|\\\\|\\t"), "xyz|\\9|\\|\t");

    THostMatcher plain;
    ASSERT_TRUE(plain.Prepare(Plain("xyz"), error));
    EXPECT_EQ(plain.Substitute("\\1"), "\\1");   // only regular expressions have groups
}

TEST(HostMatcherTest, FindLastTakesTheLastMatchBeforeTheLimit)
{
    THostMatcher m;
    std::string error;
    ASSERT_TRUE(m.Prepare(Plain("ab"), error));
    int start = 0, end = 0;
    ASSERT_EQ(m.FindLast("ab ab ab", 0, -1, start, end), THostMatcher::kFound);
    EXPECT_EQ(start, 6);
    ASSERT_EQ(m.FindLast("ab ab ab", 0, 6, start, end), THostMatcher::kFound);   // the one at 6 ends past 6
    EXPECT_EQ(start, 3);
    // Even the match at 0 ends at 2, past the limit of 1.
    EXPECT_EQ(m.FindLast("ab ab ab", 0, 1, start, end), THostMatcher::kNone);
}

TEST(HostMatcherTest, RunawayExpressionsGiveUpInsteadOfHanging)
{
    THostSearchSpec s = Plain("a*a*a*a*a*a*a*a*b");
    s.regex = true;
    THostMatcher m;
    std::string error;
    ASSERT_TRUE(m.Prepare(s, error));
    int start = 0, end = 0;
    // With no b in the line every attempt must fail, but only after trying the many ways to share
    // out the run of a's among the closures. That exceeds kStepBudget, and the answer is
    // kTooComplex rather than kNone, so a caller can tell an abandoned search from a finished one.
    EXPECT_EQ(m.Find(std::string(3000, 'a'), 0, -1, start, end), THostMatcher::kTooComplex);
}

TEST(HostMatcherTest, FindBytesAgreesWithAPlainSearchWhereverTheTextLies)
{
    // Needles of one byte up to longer than the vector steps, at every place of texts whose
    // length ends inside, at and past a step, among near misses: places with the needle's first
    // and last bytes but not its middle, and runs that repeat its start.
    const std::vector<std::string> needles = {"Z", "ZH", "ZEH", "ZEBRAFISH", "aab", std::string(40, 'q') + "Z"};
    for (const std::string& needle : needles) {
        for (size_t length : {size_t(0), needle.size(), size_t(15), size_t(16), size_t(33), size_t(70), size_t(131)}) {
            std::string filler;
            // The filler itself contains "Z", so the one-byte needle is often found before the
            // place it is put.
            for (size_t i = 0; i < length; ++i)
                filler += "aZqXH"[i % 5];
            // A needle needs three bytes to have a middle one, and the text must have room for the
            // miss, or replacing would lengthen it past the length under test.
            if (needle.size() >= 3 && length >= needle.size()) {
                // A near miss at the start: first and last bytes right, a middle byte wrong.
                std::string miss = needle;
                // The second choice ensures a changed byte even where the needle has "#" there;
                // "ZEH" becomes "Z#H".
                miss[1] = miss[1] == '#' ? '%' : '#';
                filler.replace(0, miss.size(), miss);
            }
            auto check = [&](const std::string& text, const char* why) {
                // The standard search sets the expected place, not the position the needle was put
                // at, since an earlier match may exist. Null from HostFindBytes is turned into
                // npos to compare with it.
                const size_t expected = text.find(needle);
                const char* hit = HostFindBytes(text.data(), text.size(), needle);
                const size_t got = hit ? static_cast<size_t>(hit - text.data()) : std::string::npos;
                EXPECT_EQ(got, expected) << why << ": \"" << needle << "\" in \"" << text << "\"";
            };
            check(filler, "filler alone");
            // Written as a sum because length minus the needle's size would wrap round for texts
            // shorter than the needle; those skip the loop.
            for (size_t at = 0; at + needle.size() <= length; ++at) {
                // Starts from the untouched filler each time, so only one placed needle is in the
                // text.
                std::string text = filler;
                text.replace(at, needle.size(), needle);
                check(text, "placed");
            }
        }
    }
    const std::string text = "abc";
    // An empty needle matches at the very start and does not give null.
    EXPECT_EQ(HostFindBytes(text.data(), text.size(), ""), text.data());
    EXPECT_EQ(HostFindBytes(text.data(), 2, "bc"), nullptr) << "a match must end inside the length given";
}

} // namespace
