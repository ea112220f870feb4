#include "foundation/patternauto.h"

#include "foundation/charset.h"
#include "foundation/pattern.h"
#include "foundation/patternreference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct TCompiled {
    DWORD* cells = nullptr;
    int groups = 0;
    TCompiled(const std::string& pattern, const CShift* shift)
    {
        int start, end, consumes;
        cells = MakePattern(pattern.data(), static_cast<int>(pattern.size()), nullptr, &groups, shift, &start, &end,
                            &consumes);
    }
    ~TCompiled() { free(cells); }
};

// Random patterns of the pieces below, case-blind now and then.
std::string RandomPattern(std::mt19937& random)
{
    static const char* const kPieces[] = {"a", "b", "c", ".", "[ab]", "[^a]", "*", "+", "?", "*", "(", ")",
                                          "^", "$", "a*", ".*", "b+", "A", "c?", "[b-c]+", "a?", "\\x61"};
    std::string pattern;
    const int pieces = 1 + static_cast<int>(random() % 9);
    for (int i = 0; i < pieces; ++i)
        pattern += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
    return pattern;
}

std::string RandomText(std::mt19937& random, int length, bool caseBlind)
{
    const std::string letters = caseBlind ? "abcAB" : "abc";
    std::string text;
    for (int i = 0; i < length; ++i)
        text += letters[random() % letters.size()];
    return text;
}

const CShift& Shift()
{
    static const CShift shift(kShiftWindowsANSI);
    return shift;
}

} // namespace

TEST(PatternAutomaton, MatchesAgreeWithPlainBacktracking)
{
    // Each pattern over a few lines, so that later lines run on the states the earlier ones made:
    // the same start, end and groups as plain backtracking, and no start when there is no match.
    std::mt19937 random(19610427);
    int compared = 0, matched = 0;
    for (int round = 0; round < 8000; ++round) {
        const std::string pattern = RandomPattern(random);
        const bool caseBlind = random() % 4 == 0;
        TCompiled p(pattern, caseBlind ? &Shift() : nullptr);
        if (!p.cells)
            continue;
        // Now and then tables so small that they are started afresh while a line is matched.
        TPatternAutomaton automaton(p.cells, random() % 8 == 0 ? 4 : 4096);
        ASSERT_TRUE(automaton.Usable()) << pattern;
        for (int k = 0; k < 3; ++k) {
            const int length = static_cast<int>(random() % (k == 2 ? 60 : 17));
            const std::string text = RandomText(random, length, caseBlind);
            int from = length ? static_cast<int>(random() % (length + 1)) : 0;
            int until = from + (length - from ? static_cast<int>(random() % (length - from + 1)) : 0);
            if (random() % 2)
                until = length;
            if (random() % 8 == 0)
                from = -1;
            SCOPED_TRACE("pattern '" + pattern + "' line '" + text + "' from " + std::to_string(from) + " until " +
                         std::to_string(until) + (caseBlind ? " case-blind" : ""));
            const char* line = text.data();
            const char* starts[kPatternGroupSlots] = {};
            const char* ends[kPatternGroupSlots] = {};
            starts[0] = line;
            const char* matchEnd = nullptr;
            const char* found = automaton.Match(line, length, from, until, &matchEnd, starts, ends);

            const char* expectedEnd = nullptr;
            const char* expectedStarts[kPatternGroupSlots] = {};
            const char* expectedEnds[kPatternGroupSlots] = {};
            const char* expected =
                ReferenceGrep(line, length, from, until, p.cells, &expectedEnd, expectedStarts, expectedEnds);
            ASSERT_EQ(found, expected);
            ++compared;
            if (!found) {
                EXPECT_EQ(starts[0], nullptr);
                continue;
            }
            ++matched;
            ASSERT_EQ(matchEnd, expectedEnd);
            EXPECT_EQ(starts[0], found);
            EXPECT_EQ(ends[0], matchEnd);
            for (int g = 1; g < p.groups; ++g) {
                EXPECT_EQ(starts[g], expectedStarts[g]) << "group " << g;
                EXPECT_EQ(ends[g], expectedEnds[g]) << "group " << g;
            }
        }
    }
    EXPECT_GT(compared, 8000);
    EXPECT_GT(matched, 2000);
}

TEST(PatternAutomaton, FindLineStopsAtTheFirstLineThatCanMatch)
{
    // Buffers of lines ended by LF, CR LF or CR (the last one sometimes by nothing): from a line
    // start or a line end, the first line whose whole text holds a match, or none.
    std::mt19937 random(7031);
    const char* const kTerminators[] = {"\n", "\r\n", "\r"};
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string pattern = RandomPattern(random);
        const bool caseBlind = random() % 4 == 0;
        TCompiled p(pattern, caseBlind ? &Shift() : nullptr);
        if (!p.cells)
            continue;
        TPatternAutomaton automaton(p.cells);
        if (!automaton.FindsLines())
            continue;   // patterns that match empty lines, decided by their own rule
        std::string buffer;
        std::vector<size_t> lineStarts, lineLengths, places;
        const int lines = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < lines; ++i) {
            places.push_back(buffer.size());
            lineStarts.push_back(buffer.size());
            // Now and then a line longer than the scan's first look ahead.
            const int length = random() % 6 == 0 ? 60 + static_cast<int>(random() % 50) : static_cast<int>(random() % 12);
            const std::string text = RandomText(random, length, caseBlind);
            lineLengths.push_back(text.size());
            buffer += text;
            if (i + 1 < lines || random() % 2) {
                places.push_back(buffer.size());
                buffer += kTerminators[random() % 3];
            }
        }
        const size_t from = places[random() % places.size()];
        SCOPED_TRACE("pattern '" + pattern + "' from " + std::to_string(from) + (caseBlind ? " case-blind" : ""));
        size_t expected = TPatternAutomaton::npos;
        for (size_t i = 0; i < lineStarts.size() && expected == TPatternAutomaton::npos; ++i) {
            if (lineStarts[i] < from || lineLengths[i] == 0)
                continue;
            const char* line = buffer.data() + lineStarts[i];
            const int length = static_cast<int>(lineLengths[i]);
            const char* end = nullptr;
            const char* starts[kPatternGroupSlots] = {};
            const char* ends[kPatternGroupSlots] = {};
            if (ReferenceGrep(line, length, 0, length, p.cells, &end, starts, ends))
                expected = lineStarts[i];
        }
        const size_t found = automaton.FindLine(buffer.data(), buffer.size(), from);
        EXPECT_EQ(found, expected) << buffer;
        ++compared;
        // The line found, matched whole right after (going on from where the scan stopped), or
        // another line (the scan's bytes are not its bytes).
        for (size_t i = 0; i < lineStarts.size() && found != TPatternAutomaton::npos; ++i) {
            if (lineStarts[i] != found && random() % 2)
                continue;
            automaton.FindLine(buffer.data(), buffer.size(), from);
            const char* line = buffer.data() + lineStarts[i];
            const int length = static_cast<int>(lineLengths[i]);
            // Now and then a part of the line only: the match kept for the whole line is not its.
            int low = 0, high = length;
            if (length > 0 && random() % 4 == 0) {
                low = static_cast<int>(random() % 2);
                high = length - static_cast<int>(random() % 2);
            }
            const char *end = nullptr, *expectedEnd = nullptr;
            const char* starts[kPatternGroupSlots] = {};
            const char* ends[kPatternGroupSlots] = {};
            const char* expectedStarts[kPatternGroupSlots] = {};
            const char* expectedEnds[kPatternGroupSlots] = {};
            const char* matched =
                automaton.Match(line, length, low, high, &end, starts, ends, lineStarts[i] == found);
            ASSERT_EQ(matched, ReferenceGrep(line, length, low, high, p.cells, &expectedEnd, expectedStarts, expectedEnds))
                << "line " << i << " of " << buffer << " from " << low << " until " << high;
            if (matched) {
                EXPECT_EQ(end, expectedEnd);
                for (int g = 1; g < p.groups; ++g)
                    EXPECT_TRUE(starts[g] == expectedStarts[g] && ends[g] == expectedEnds[g]) << "group " << g;
            }
        }
    }
    EXPECT_GT(compared, 1000);
}

TEST(PatternAutomaton, ManyStatesAndCostlyStartsStillMatchExactly)
{
    std::mt19937 random(99);
    // More states than a table keeps (64 here): the tables are started afresh as the text goes on.
    std::string ab;
    for (int i = 0; i < 600; ++i)
        ab += "ab"[random() % 2];
    // Starts that each run far before they fail: the backtracking matcher takes over.
    const std::string costly = std::string(1500, 'a') + "b" + "ac";
    struct Case {
        const char* pattern;
        const std::string* line;
    } cases[] = {
        {"[ab]*a[ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab]b$", &ab},
        {"a[ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab]bbbbbbbb", &ab},
        {"a*c", &costly},
        {"a*(b?)a+c$", &costly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TCompiled p(c.pattern, nullptr);
        ASSERT_TRUE(p.cells);
        TPatternAutomaton automaton(p.cells, 64);
        const int length = static_cast<int>(c.line->size());
        for (int from : {0, 1, length / 2}) {
            const char* line = c.line->data();
            const char* end = nullptr;
            const char* expectedEnd = nullptr;
            const char* starts[kPatternGroupSlots] = {};
            const char* ends[kPatternGroupSlots] = {};
            const char* found = automaton.Match(line, length, from, length, &end, starts, ends);
            const char* expected = ReferenceGrep(line, length, from, length, p.cells, &expectedEnd, starts, ends);
            EXPECT_EQ(found, expected) << from;
            if (found) {
                EXPECT_EQ(end, expectedEnd) << from;
            }
        }
        const size_t line = automaton.FindLine(c.line->data(), c.line->size(), 0);
        const char* end = nullptr;
        const char* starts[kPatternGroupSlots] = {};
        const char* ends[kPatternGroupSlots] = {};
        const bool matches = ReferenceGrep(c.line->data(), length, 0, length, p.cells, &end, starts, ends) != nullptr;
        EXPECT_EQ(line, matches ? 0 : TPatternAutomaton::npos);
    }
}

TEST(PatternAutomaton, FindLinePassesOverLongLinesWithoutTheRequiredByte)
{
    // Lines longer than the first look ahead that lack the byte every match holds ("-"), ended
    // by each kind of line end, before the line that matches; the match kept is the line's.
    TCompiled p("[A-Z]+-[A-Z]+", nullptr);
    ASSERT_TRUE(p.cells);
    for (const char* terminator : {"\n", "\r\n", "\r"}) {
        for (int lines : {0, 1, 3}) {
            SCOPED_TRACE(std::to_string(lines) + " lines before, ended by " + (terminator[0] == '\n' ? "LF" : terminator[1] ? "CR LF" : "CR"));
            std::string buffer;
            for (int i = 0; i < lines; ++i)
                buffer += std::string(70 + 13 * i, 'A') + " MOVE TO" + terminator;
            const size_t expected = buffer.size();
            const std::string line = std::string(90, ' ') + "WS-TOTAL = ACCOUNT-BALANCE";
            buffer += line + terminator + "END-IF";
            TPatternAutomaton automaton(p.cells);
            ASSERT_EQ(automaton.FindLine(buffer.data(), buffer.size(), 0), expected);
            const char* end = nullptr;
            const char* starts[kPatternGroupSlots] = {};
            const char* ends[kPatternGroupSlots] = {};
            const int length = static_cast<int>(line.size());
            const char* found = automaton.Match(buffer.data() + expected, length, 0, length, &end, starts, ends);
            ASSERT_EQ(found, buffer.data() + expected + 90);
            EXPECT_EQ(end - found, 7);   // "WS-TOTAL"
            // From the line end before the line, and from the line after it.
            if (lines > 0) {
                EXPECT_EQ(automaton.FindLine(buffer.data(), buffer.size(), expected - strlen(terminator)), expected);
            }
            EXPECT_EQ(automaton.FindLine(buffer.data(), buffer.size(), expected + line.size() + strlen(terminator)),
                      expected + line.size() + strlen(terminator));
        }
    }
}
