#include "text/localfed.h"
#include "documents/strsearch.h"
#include "foundation/charset.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Found {
    int line, start, end;
    bool operator==(const Found& o) const { return line == o.line && start == o.start && end == o.end; }
};

std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << "(" << f.line << ", " << f.start << ", " << f.end << ")";
}

const Found kNone = {-1, 0, 0};

class LocalSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/localsrch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        if (fEditor && fEditor->IsOpen())
            fEditor->CloseFile();
        fEditor.reset();
        std::string command = "rm -rf '" + fFolder + "'";
        (void)!system(command.c_str());
    }
    void Load(const std::vector<std::string>& lines)
    {
        fPath = fFolder + "/text";
        std::ofstream out(fPath, std::ios::binary);
        for (const std::string& l : lines)
            out << l << "\n";
        out.close();
        fEditor = std::make_unique<TLocalFileEditor>(8172);
        ASSERT_FALSE(fEditor->OpenFile(fPath.c_str(), kLocalReadWrite).IsError());
    }
    std::unique_ptr<TStringSearch> Matcher(const char* pattern, tLFSPatternType kind = kLFSPlainString)
    {
        std::unique_ptr<TStringSearch> m(kind == kLFSRegularExpression ? new TRegularExpressionSearch : new TStringSearch);
        EXPECT_TRUE(m->PrepareMatch(pattern, static_cast<int>(strlen(pattern)), kind, 0, nullptr, 0, nullptr, nullptr, -1, -1));
        return m;
    }
    Found Search(TStringSearch& matcher, bool backward, int startLine, int startColumn, int endLine, int left = -1,
                 int right = -1, TLocalEditError* errorOut = nullptr)
    {
        TLocalEditSearchResult r;
        r.line = 12345;
        TLocalEditError e = fEditor->SearchReplace("x", 1, nullptr, 0, &r, kLFSPlainString, 0, backward ? 1 : 0, 0,
                                                   nullptr, &matcher, nullptr, nullptr, startLine, startColumn,
                                                   endLine, -1, left, right);
        if (errorOut)
            *errorOut = e;
        else
            EXPECT_FALSE(e.IsError()) << e.code;
        if (r.line < 0)
            return kNone;
        return {r.line, r.startColumn, r.endColumn};
    }

    std::string fFolder, fPath;
    std::unique_ptr<TLocalFileEditor> fEditor;
};

} // namespace

TEST_F(LocalSearchTest, ForwardFindsTheFirstMatchFromTheStart)
{
    Load({"cat dog cat", "no", "dog", "last dog"});
    auto dog = Matcher("dog");
    struct Case {
        int line, column, endLine, right;
        Found expected;
    } cases[] = {
        {0, 0, -1, -1, {0, 4, 7}},
        {0, 5, -1, -1, {2, 0, 3}},       // later lines from column 0
        {3, 0, -1, -1, {3, 5, 8}},       // the last line
        {3, 6, -1, -1, kNone},
        {0, 5, 1, -1, kNone},            // the end line bounds the search
        {0, 5, 99, -1, {2, 0, 3}},       // an end line past the end is the last line
        {0, 0, -1, 5, {2, 0, 3}},        // a match must end by the right column
        {0, 0, -1, 6, {0, 4, 7}},
        {0, 9, -1, 5, {2, 0, 3}},        // start column beyond the right column: next line
        {-4, -2, -1, -1, {0, 4, 7}},     // negative start counts as 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(Search(*dog, false, c.line, c.column, c.endLine, -1, c.right), c.expected)
            << "from " << c.line << ":" << c.column;
}

TEST_F(LocalSearchTest, BackwardFindsTheLastMatchBeforeTheStart)
{
    Load({"dog first", "dogdogdog", "none", "a dog and a dog"});
    auto dog = Matcher("dog");
    struct Case {
        int line, column, endLine, left, right;
        Found expected;
    } cases[] = {
        {3, 15, 0, -1, -1, {3, 12, 15}},
        {3, 12, 0, -1, -1, {3, 2, 5}},     // the match must end before the start column
        {3, 2, 0, -1, -1, {1, 6, 9}},      // the last match on an earlier line
        {3, 0, 0, -1, -1, {1, 6, 9}},      // column 0: the start line has nothing before it
        {1, 8, 0, -1, -1, {1, 3, 6}},
        {1, 3, 0, -1, -1, {1, 0, 3}},
        {1, 0, 0, -1, -1, {0, 0, 3}},      // down to the first line
        {0, 2, 0, -1, -1, kNone},
        {3, 2, 2, -1, -1, kNone},          // the end line is the lowest line searched
        {3, 0, 0, -1, 5, {1, 3, 6}},       // right column 5: the limit is column 6
        {3, 0, 0, 4, -1, {1, 6, 9}},       // left column
        {3, 99, 0, -1, -1, {3, 12, 15}},   // the start column is cut to the line
        {99, 0, 0, -1, -1, {3, 12, 15}},   // past the last line: from the end of the file
    };
    for (const Case& c : cases)
        EXPECT_EQ(Search(*dog, true, c.line, c.column, c.endLine, c.left, c.right), c.expected)
            << "from " << c.line << ":" << c.column;
}

TEST_F(LocalSearchTest, BackwardCrossesBlocks)
{
    std::vector<std::string> lines(200, "plain");
    lines[89] = "target";   // the last line of the first block
    Load(lines);
    auto target = Matcher("target");
    // The end line is exactly the line before the start block's first line.
    EXPECT_EQ(Search(*target, true, 150, 0, 89), (Found{89, 0, 6}));
    EXPECT_EQ(Search(*target, true, 150, 0, 90), kNone);
    EXPECT_EQ(Search(*target, false, 0, 0, -1), (Found{89, 0, 6}));
}

TEST_F(LocalSearchTest, EmptySearchTextFindsNothing)
{
    Load({"abc"});
    auto m = Matcher("a");
    TLocalEditSearchResult r;
    TLocalEditError e = fEditor->SearchReplace("", 0, nullptr, 0, &r, kLFSPlainString, 0, 0, 0, nullptr, m.get(),
                                               nullptr, nullptr, 0, 0, -1, -1, -1, -1);
    EXPECT_FALSE(e.IsError());
    EXPECT_EQ(r.line, -1);
}

TEST_F(LocalSearchTest, EveryExaminedLineReachesTheCallback)
{
    Load({"a", "b", "c", "hit", "e"});
    auto hit = Matcher("hit");
    std::vector<int> seen;
    auto record = [](void* data, int32_t line, const char*, int32_t) {
        static_cast<std::vector<int>*>(data)->push_back(line);
        return 1;
    };
    TLocalEditSearchResult r;
    ASSERT_FALSE(fEditor->SearchReplace("hit", 3, nullptr, 0, &r, kLFSPlainString, 0, 0, 0, nullptr, hit.get(), record,
                                        &seen, 1, 0, -1, -1, -1, -1)
                     .IsError());
    EXPECT_EQ(r.line, 3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // A callback that answers 0 ends the search before that line is matched, in both directions.
    for (int backward : {0, 1}) {
        seen.clear();
        auto stopAtHit = [](void* data, int32_t line, const char* text, int32_t) {
            static_cast<std::vector<int>*>(data)->push_back(line);
            return text[0] == 'h' ? 0 : 1;
        };
        TLocalEditSearchResult stopped;
        ASSERT_FALSE(fEditor->SearchReplace("hit", 3, nullptr, 0, &stopped, kLFSPlainString, 0, backward, 0, nullptr,
                                            hit.get(), stopAtHit, &seen, backward ? 4 : 0, 0, backward ? 0 : -1, -1, -1,
                                            -1)
                         .IsError());
        EXPECT_EQ(stopped.line, -1) << backward;
        EXPECT_EQ(seen, backward ? (std::vector<int>{4, 3}) : (std::vector<int>{0, 1, 2, 3})) << backward;
    }
}

TEST_F(LocalSearchTest, HostPatternsAndRegularExpressions)
{
    Load({"abc", "xabc", "AB-12", "abcdef"});
    auto host = Matcher("@abc", kLFSYarloPattern);
    EXPECT_EQ(Search(*host, false, 0, 1, -1), (Found{1, 1, 4}));
    auto whole = Matcher("abc", kLFSYarloPattern);
    EXPECT_EQ(Search(*whole, false, 1, 0, -1), kNone);   // the pattern covers whole lines
    auto digits = Matcher("?B-##", kLFSYarloPattern);
    EXPECT_EQ(Search(*digits, false, 0, 0, -1), (Found{2, 0, 5}));
    auto regex = Matcher("c.e", kLFSRegularExpression);
    EXPECT_EQ(Search(*regex, false, 0, 0, -1), (Found{3, 2, 5}));
    EXPECT_EQ(Search(*regex, true, 3, 6, 0), (Found{3, 2, 5}));
    auto start = Matcher("^x", kLFSRegularExpression);
    EXPECT_EQ(Search(*start, true, 3, 0, 0), (Found{1, 0, 1}));
}

TEST_F(LocalSearchTest, AnchorsOnlyPatternsFindPositions)
{
    Load({"one", "", "three", "four", "", "si"});
    auto empty = Matcher("^$", kLFSRegularExpression);
    auto start = Matcher("^", kLFSRegularExpression);
    auto end = Matcher("$", kLFSRegularExpression);
    ASSERT_FALSE(empty->MatchMidline());
    struct Case {
        TStringSearch* matcher;
        bool backward;
        int line, column, endLine, left, right;
        Found expected;
    } cases[] = {
        {empty.get(), false, 0, 0, -1, -1, -1, {1, 0, 0}},
        {empty.get(), false, 1, 0, -1, -1, -1, {4, 0, 0}},     // from the line after the start
        {empty.get(), false, 4, 0, -1, -1, -1, kNone},
        {empty.get(), true, 5, 0, 0, -1, -1, {4, 0, 0}},
        {empty.get(), true, 4, 0, 0, -1, -1, {1, 0, 0}},
        {empty.get(), false, 0, 0, -1, 1, -1, kNone},          // columns exclude an empty line
        {start.get(), false, 0, 2, 5, -1, -1, {1, 0, 0}},
        {start.get(), false, 5, 0, 5, -1, -1, kNone},          // the last line has no next start
        {start.get(), true, 2, 3, 0, -1, -1, {2, 0, 0}},
        {start.get(), true, 2, 0, 0, -1, -1, {1, 0, 0}},
        {start.get(), true, 0, 0, 0, -1, -1, kNone},
        {start.get(), false, 0, 0, 5, 2, -1, kNone},           // a left column excludes column 0
        {start.get(), false, 0, 0, 5, 0, 3, {1, 0, 0}},        // a range from 0 holds column 0
        {end.get(), false, 0, 1, 5, -1, -1, {0, 3, 3}},
        {end.get(), false, 0, 3, 5, -1, -1, {1, 0, 0}},
        {end.get(), false, 5, 2, 5, -1, -1, kNone},
        {end.get(), true, 3, 2, 0, -1, -1, {2, 5, 5}},
        {end.get(), true, 0, 2, 0, -1, -1, kNone},
        {end.get(), false, 0, 0, 5, 4, 5, {2, 5, 5}},          // a line whose length lies in 4..5
        {end.get(), true, 5, 0, 0, 4, 4, {3, 4, 4}},
        {end.get(), false, 0, 0, 5, 2, -1, kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Search(*c.matcher, c.backward, c.line, c.column, c.endLine, c.left, c.right), c.expected)
            << (c.matcher == empty.get() ? "^$" : c.matcher == start.get() ? "^" : "$") << (c.backward ? " back" : " fwd")
            << " from " << c.line << ":" << c.column;
}

TEST_F(LocalSearchTest, AReadFailureEndsTheSearch)
{
    std::vector<std::string> lines(600, std::string(60, '-'));
    lines[599] = "needle";
    Load(lines);
    // Another program rewrites the file in place after it was indexed.
    {
        std::ofstream out(fPath, std::ios::binary | std::ios::trunc);
        out << "needle\n";
    }
    auto needle = Matcher("needle");
    TLocalEditError e;
    EXPECT_EQ(Search(*needle, false, 0, 0, -1, -1, -1, &e), kNone);
    EXPECT_EQ(e.code, kleReadFailed);
    EXPECT_EQ(e.detail, ESTALE);
}

// Searches that skip lines without the pattern's required bytes must find exactly what a walk that
// matches every line finds (a line callback makes the search walk every line). The file is large
// enough for the file to be read in several pieces and has edited, inserted and deleted lines, so
// that owned lines and gaps in the file break the pieces.
TEST_F(LocalSearchTest, SkippingLinesFindsWhatTheLineWalkFinds)
{
    std::mt19937 random(5);
    const char* const words[] = {"Dog", "dog", "DOG", "cat", "d0g", "x#1", "do", "g", "  ", "ZEBRA", "\xE9t\xE9", "\xC9T\xC9"};
    std::vector<std::string> lines(4000);
    for (std::string& line : lines) {
        int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            line += words[random() % (sizeof words / sizeof words[0])];
            if (random() % 3)
                line += ' ';
        }
        if (random() % 50 == 0)
            line.append(2000 + random() % 3000, 'q');   // long lines make uneven pieces
    }
    Load(lines);
    for (int k = 0; k < 200; ++k) {
        const int32_t at = static_cast<int32_t>(random() % static_cast<unsigned>(fEditor->GetCurrentLineCount()));
        switch (random() % 3) {
        case 0:
            ASSERT_FALSE(fEditor->ReplaceLine(at, "a dog edited", 12, nullptr, nullptr).IsError());
            break;
        case 1:
            ASSERT_FALSE(fEditor->InsertLine(at, "DOG inserted", 12).IsError());
            break;
        default:
            ASSERT_FALSE(fEditor->DeleteLines(at, 1 + static_cast<int32_t>(random() % 40)).IsError());
            break;
        }
    }
    static const CShift ansi(kShiftWindowsANSI);
    struct Pattern {
        const char* text;
        tLFSPatternType kind;
        int ignoreCase, smart;
    } patterns[] = {
        {"dog", kLFSPlainString, 0, 0},      {"dog", kLFSPlainString, 1, 0},     {"dog", kLFSPlainString, 0, 1},
        {"DOG ", kLFSPlainString, 1, 1},     {"g", kLFSPlainString, 0, 0},       {"\xE9t\xE9", kLFSPlainString, 1, 0},
        {"@dog@", kLFSYarloPattern, 0, 0},   {"@D&#~1@", kLFSYarloPattern, 1, 0}, {"@d?g@", kLFSYarloPattern, 0, 0},
        {"d[o0]g", kLFSRegularExpression, 0, 0}, {"do+g c", kLFSRegularExpression, 1, 0},
        {"(cat) (dog)$", kLFSRegularExpression, 0, 0}, {"ZEB?RA", kLFSRegularExpression, 1, 0},
        // Without a literal of three bytes: the automaton finds the lines.
        {"^[dD][oO0]", kLFSRegularExpression, 0, 0}, {"[a-z]+ [A-Z]+$", kLFSRegularExpression, 0, 0},
        {"g?  *d", kLFSRegularExpression, 1, 0}, {"q+$", kLFSRegularExpression, 0, 0},
        {"x#?1", kLFSRegularExpression, 0, 0}, {"[^ ]+ (c)", kLFSRegularExpression, 1, 0},
        {"\xE9t?", kLFSRegularExpression, 1, 0}, {"^.*g$", kLFSRegularExpression, 0, 0},
    };
    auto walkAll = [](void*, int32_t, const char*, int32_t) { return 1; };
    for (const Pattern& p : patterns) {
        std::unique_ptr<TStringSearch> m(p.kind == kLFSRegularExpression ? new TRegularExpressionSearch
                                                                         : new TStringSearch);
        ASSERT_TRUE(m->PrepareMatch(p.text, static_cast<int>(strlen(p.text)), p.kind, p.ignoreCase, &ansi, p.smart,
                                    nullptr, nullptr, -1, -1));
        const int32_t count = fEditor->GetCurrentLineCount();
        for (int k = 0; k < 60; ++k) {
            const int backward = static_cast<int>(random() % 2);
            const int32_t start = static_cast<int32_t>(random() % static_cast<unsigned>(count));
            const int32_t column = static_cast<int32_t>(random() % 40);
            const int32_t end = random() % 4 ? (backward ? 0 : -1) : static_cast<int32_t>(random() % static_cast<unsigned>(count));
            const int32_t left = random() % 3 ? -1 : static_cast<int32_t>(random() % 10);
            const int32_t right = random() % 3 ? -1 : static_cast<int32_t>(random() % 30);
            TLocalEditSearchResult skipping, walking;
            ASSERT_FALSE(fEditor->SearchReplace("x", 1, nullptr, 0, &skipping, p.kind, 0, backward, 0, nullptr, m.get(),
                                                nullptr, nullptr, start, column, end, -1, left, right)
                             .IsError());
            ASSERT_FALSE(fEditor->SearchReplace("x", 1, nullptr, 0, &walking, p.kind, 0, backward, 0, nullptr, m.get(),
                                                walkAll, nullptr, start, column, end, -1, left, right)
                             .IsError());
            EXPECT_EQ((Found{skipping.line, skipping.startColumn, skipping.endColumn}),
                      (Found{walking.line, walking.startColumn, walking.endColumn}))
                << p.text << (backward ? " backward" : " forward") << " from " << start << ":" << column << " to "
                << end << " columns " << left << ".." << right;
        }
    }
}

// Replace all searches on from each match it replaced, and the search keeps the piece of the file it
// read for the next search. Matches at and across the end of each piece read, lines that run across
// it and an occurrence split by a line end (not a match) must come out as plain string handling
// finds them, and a save after all or only some of the replacements must write exactly those bytes.
TEST_F(LocalSearchTest, SearchingOnFromEachReplacedMatchFindsEveryMatchOnce)
{
    // Lines of 99 bytes and LF: the first piece read holds 32 KiB, so line 327 runs across its end.
    std::vector<std::string> lines(3000, std::string(99, '.'));
    const struct {
        int line, column;
    } places[] = {{0, 0}, {0, 93}, {326, 93}, {327, 60}, {327, 67}, {328, 0}, {655, 30}, {655, 36}, {982, 50},
                  {1200, 10}, {1966, 60}, {2620, 90}, {2999, 93}};
    for (const auto& p : places)
        lines[static_cast<size_t>(p.line)].replace(static_cast<size_t>(p.column), 6, "needle");
    lines[400].replace(96, 3, "nee");   // "nee" LF "dle": no match
    lines[401].replace(0, 3, "dle");
    lines[1500] = std::string(4000, '.') + "needle" + std::string(3990, '.');   // a long line across pieces
    lines[2200].replace(0, 12, "needleneedle");
    auto needle = Matcher("needle");

    // The replacements of the first `stop` matches, as plain string handling makes them.
    auto expected = [&](size_t stop) {
        std::string bytes;
        size_t done = 0;
        for (std::string line : lines) {
            for (size_t at = 0; done < stop && (at = line.find("needle", at)) != std::string::npos; ++done)
                line.replace(at, 6, 1, 'X'), at += 1;
            bytes += line + "\n";
        }
        return bytes;
    };
    size_t all = 0;   // every occurrence within a line
    for (const std::string& line : lines)
        for (size_t at = 0; (at = line.find("needle", at)) != std::string::npos; at += 6)
            ++all;
    ASSERT_EQ(all, 16u);
    for (size_t stop : {all, size_t(3), size_t(9)}) {
        SCOPED_TRACE(stop);
        Load(lines);
        Found at = {0, 0, 0};
        size_t done = 0;
        while (done < stop) {
            const Found f = Search(*needle, false, at.line, at.start, -1);
            if (f == kNone)
                break;
            const char* text = nullptr;
            int32_t length = 0;
            ASSERT_FALSE(fEditor->GetLineReference(f.line, text, length).IsError());
            std::string line(text, static_cast<size_t>(length));
            ASSERT_EQ(line.substr(static_cast<size_t>(f.start), 6), "needle") << f;
            line.replace(static_cast<size_t>(f.start), 6, "X");
            ASSERT_FALSE(fEditor->ReplaceLine(f.line, line.data(), static_cast<int32_t>(line.size()), nullptr, nullptr)
                             .IsError());
            ++done;
            at = {f.line, f.start + 1, 0};
        }
        EXPECT_EQ(done, stop);
        if (stop == all) {
            EXPECT_EQ(Search(*needle, false, at.line, at.start, -1), kNone);
        }
        ASSERT_FALSE(fEditor->SaveFile(nullptr, 0, 0).IsError());
        std::ifstream in(fPath, std::ios::binary);
        const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(saved == expected(stop)) << "the saved file differs";
        fEditor->CloseFile();
    }
}

// Lines ended by LF, CR LF and CR alike, some longer than a piece: the automaton that finds the
// lines of a regular expression in the file's bytes finds what matching every line finds.
TEST_F(LocalSearchTest, AutomatonFindsWhatTheLineWalkFindsWithEveryTerminator)
{
    std::mt19937 random(11);
    const char* const words[] = {"MOVE", "A-B", "to", "x1", " ", "  ", "END-IF", "q", "-"};
    const char* const kTerminators[] = {"\n", "\r\n", "\r"};
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        const int count = static_cast<int>(random() % 9);
        for (int k = 0; k < count; ++k)
            bytes += words[random() % (sizeof words / sizeof words[0])];
        if (random() % 200 == 0)
            bytes.append(15000 + random() % 1000, 'q');
        bytes += kTerminators[random() % 3];
    }
    bytes += "A-B last";   // no terminator
    fPath = fFolder + "/mixed";
    {
        std::ofstream out(fPath, std::ios::binary);
        out << bytes;
    }
    fEditor = std::make_unique<TLocalFileEditor>(16382);
    ASSERT_FALSE(fEditor->OpenFile(fPath.c_str(), kLocalReadWrite).IsError());
    ASSERT_FALSE(fEditor->ReplaceLine(5, "an edited A-B line", 18, nullptr, nullptr).IsError());
    auto walkAll = [](void*, int32_t, const char*, int32_t) { return 1; };
    for (const char* pattern : {"[A-Z]+-[A-Z]+", "^[a-z][0-9]", "q+$", "^ *$x?", "[^ ]+-$", "E?N?D-I", "t$"}) {
        auto m = Matcher(pattern, kLFSRegularExpression);
        ASSERT_TRUE(m->FindsLinesInBuffer()) << pattern;
        const int32_t count = fEditor->GetCurrentLineCount();
        for (int k = 0; k < 40; ++k) {
            const int backward = static_cast<int>(random() % 2);
            const int32_t start = static_cast<int32_t>(random() % static_cast<unsigned>(count));
            const int32_t column = static_cast<int32_t>(random() % 10);
            TLocalEditSearchResult skipping, walking;
            ASSERT_FALSE(fEditor->SearchReplace("x", 1, nullptr, 0, &skipping, kLFSRegularExpression, 0, backward, 0,
                                                nullptr, m.get(), nullptr, nullptr, start, column, backward ? 0 : -1,
                                                -1, -1, -1)
                             .IsError());
            ASSERT_FALSE(fEditor->SearchReplace("x", 1, nullptr, 0, &walking, kLFSRegularExpression, 0, backward, 0,
                                                nullptr, m.get(), walkAll, nullptr, start, column,
                                                backward ? 0 : -1, -1, -1, -1)
                             .IsError());
            EXPECT_EQ((Found{skipping.line, skipping.startColumn, skipping.endColumn}),
                      (Found{walking.line, walking.startColumn, walking.endColumn}))
                << pattern << (backward ? " backward" : " forward") << " from " << start << ":" << column;
        }
    }
}

// One matcher prepared again between searches, another one searched with in between, and lines
// edited between searches: each search is made with the pattern and the lines of its time, as the
// line walk makes it, while the searches read the file through the piece they hold.
TEST_F(LocalSearchTest, SearchesFollowAMatcherPreparedAgainAndTheEditsBetweenThem)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i)
        lines.push_back(i % 7 == 3    ? "MOVE A-B needle"
                        : i % 11 == 5 ? "a Needle x-y"
                        : i % 13 == 6 ? "END-IF neeedle"
                                      : "plain line " + std::to_string(i));
    Load(lines);
    static const CShift ansi(kShiftWindowsANSI);
    TRegularExpressionSearch regex;
    auto other = Matcher("x-y");
    auto walkAll = [](void*, int32_t, const char*, int32_t) { return 1; };
    auto search = [&](TStringSearch& m, int line, int column) {
        const Found skipping = Search(m, false, line, column, -1);
        TLocalEditSearchResult walking;
        EXPECT_FALSE(fEditor->SearchReplace("x", 1, nullptr, 0, &walking, kLFSRegularExpression, 0, 0, 0, nullptr, &m,
                                            walkAll, nullptr, line, column, -1, -1, -1, -1)
                         .IsError());
        EXPECT_EQ(skipping, (walking.line < 0 ? kNone : Found{walking.line, walking.startColumn, walking.endColumn}))
            << "from " << line << ":" << column;
        return skipping;
    };
    // Each step edits the line three after the match it has reached after some searches.
    const struct {
        const char* pattern;
        int ignoreCase;
        const char* editText;
    } steps[] = {
        {"needle", 0, "no longer"},         // a literal
        {"[A-Z]+-[A-Z]+", 0, "Q-R"},        // lines found by the automaton
        {"needle", 1, "x NEEDLE"},          // the literal case-blind
        {"ne+dle", 0, "needle"},            // a shorter literal
        {"needle", 0, "neeedle"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pattern);
        ASSERT_TRUE(regex.PrepareMatch(step.pattern, static_cast<int>(strlen(step.pattern)), kLFSRegularExpression,
                                       step.ignoreCase, step.ignoreCase ? &ansi : nullptr, 0, nullptr, nullptr, -1, -1));
        Found at = search(regex, 0, 0);
        for (int k = 0; k < 60 && !(at == kNone); ++k) {
            if (k == 20) {
                ASSERT_FALSE(fEditor->ReplaceLine(at.line + 3, step.editText,
                                                  static_cast<int32_t>(strlen(step.editText)), nullptr, nullptr)
                                 .IsError());
            }
            if (k % 9 == 4)
                search(*other, at.line, at.end);   // another matcher in between
            at = search(regex, at.line + 1, 0);
        }
        search(regex, 2990, 0);
        search(regex, 1500, 3);
    }
}
