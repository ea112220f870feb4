// The pattern engine on the search path of every document: compiling patterns and matching them
// line by line over a large generated program text, by backtracking alone and through the
// automaton (the Automaton benchmarks), and the automaton finding the matching lines of the whole
// text at once (the Buffer benchmarks).
#include "foundation/charset.h"
#include "foundation/pattern.h"
#include "foundation/patternauto.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// 20,000 lines that look like source: indentation, keywords, names, numbers and comments, with a
// rare line holding "CUSTOMER-RECORD" and "3.14".
const std::vector<std::string>& Lines()
{
    // Built on the first call and kept to the end of the program, so the benchmarks share one text
    // and the reference stays valid. The benchmarks call this before their timing loops, which
    // keeps the generation out of the measured time.
    static const std::vector<std::string> lines = [] {
        static const char* const words[] = {"MOVE", "PERFORM", "IF", "ELSE", "END-IF", "COMPUTE", "TO",
                                            "FROM", "UNTIL", "VARYING", "WS-COUNT", "WS-TOTAL",
                                            "ACCOUNT-BALANCE", "DISPLAY", "ADD", "GIVING", "=", "+"};
        // The fixed seed and the plain remainders give the same text on every run. Each draw moves
        // the sequence on, so adding, removing or reordering one changes all the text after it.
        std::mt19937 random(1234);
        std::vector<std::string> result;
        for (int i = 0; i < 20000; ++i) {
            // Indents by 4 to 15 blanks, then takes 3 to 11 words, each followed by a blank.
            std::string line(static_cast<size_t>(4 + random() % 12), ' ');
            int count = 3 + static_cast<int>(random() % 9);
            for (int w = 0; w < count; ++w) {
                line += words[random() % (sizeof words / sizeof words[0])];
                line += ' ';
                if (random() % 7 == 0)
                    line += std::to_string(random() % 100000) + ' ';
            }
            // About 40 of the 20,000 lines. No word or comment above holds "CUSTOMER" or a full
            // stop, so the literal and the decimal number patterns match just these lines.
            if (random() % 500 == 0)
                line += "CUSTOMER-RECORD 3.14 ";
            if (random() % 5 == 0)
                line += "*> note on this step";
            result.push_back(line);
        }
        return result;
    }();
    return lines;
}

// Compiles the pattern once, then matches every line on its own in each iteration. The flag
// automaton changes only the matcher: both get the same cells, lines and bounds, so a pair of
// benchmarks with one pattern can be compared directly.
void MatchAllLines(benchmark::State& state, const char* pattern, bool caseBlind, bool automaton = false)
{
    CShift shift(kShiftWindowsANSI);
    int groups, start, end, consumes;
    // With no buffer passed in, the cells come back in a block that is released with free at the
    // end. The shift table is handed over only for a case-blind pattern.
    DWORD* cells = MakePattern(pattern, static_cast<int>(strlen(pattern)), nullptr, &groups,
                               caseBlind ? &shift : nullptr, &start, &end, &consumes);
    if (!cells) {
        state.SkipWithError("pattern does not compile");
        return;
    }
    // One entry for each group that MakePattern counted, allocated here so that the timed matching
    // reuses them.
    std::vector<const char*> starts(static_cast<size_t>(groups)), ends(static_cast<size_t>(groups));
    const std::vector<std::string>& lines = Lines();
    int64_t bytes = 0;
    for (const std::string& line : lines)
        bytes += static_cast<int64_t>(line.size());
    // Made before the loop, so its construction is not part of an iteration; it is made for the
    // backtracking runs too, which do not use it.
    TPatternAutomaton machine(cells);
    auto matchAll = [&] {
        int64_t matches = 0;
        for (const std::string& line : lines) {
            const char* matchEnd = nullptr;
            int length = static_cast<int>(line.size());
            if (automaton ? machine.Match(line.data(), length, 0, length, &matchEnd, starts.data(), ends.data())
                          : GrepMatchString(line.data(), length, 0, length, cells, &matchEnd, starts.data(), ends.data()))
                ++matches;
        }
        return matches;
    };
    // An untimed pass that gives the count to report and has already been through all the lines
    // when timing begins.
    int64_t matchingLines = matchAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(matchAll());
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["matching"] = static_cast<double>(matchingLines);
    free(cells);
}

void BM_Literal(benchmark::State& state) { MatchAllLines(state, "CUSTOMER-RECORD", false); }
// The text holds this name only in capitals, so the lower-case pattern finds it only through the
// shift table.
void BM_LiteralCaseBlind(benchmark::State& state) { MatchAllLines(state, "customer-record", true); }
// Matches the lines whose first word is IF, about one in 18; END-IF does not count, because only
// blanks may come before the word.
void BM_Anchored(benchmark::State& state) { MatchAllLines(state, "^ *IF ", false); }
void BM_SetsAndClosures(benchmark::State& state) { MatchAllLines(state, "[0-9]+\\.[0-9]+", false); }
void BM_GroupsAndAnyRun(benchmark::State& state) { MatchAllLines(state, "(MOVE) .*(TO) ([A-Z-]+)", false); }
// No generated line holds a Q, so this can never match, while the many E's give the three open
// runs many ways to be tried before a line is given up.
void BM_NoMatchBacktracking(benchmark::State& state) { MatchAllLines(state, "E.*E.*E.*QQQ", false); }
void BM_AutomatonLiteral(benchmark::State& state) { MatchAllLines(state, "CUSTOMER-RECORD", false, true); }
void BM_AutomatonAnchored(benchmark::State& state) { MatchAllLines(state, "^ *IF ", false, true); }
void BM_AutomatonSetsAndClosures(benchmark::State& state) { MatchAllLines(state, "[0-9]+\\.[0-9]+", false, true); }
void BM_AutomatonGroupsAndAnyRun(benchmark::State& state)
{
    MatchAllLines(state, "(MOVE) .*(TO) ([A-Z-]+)", false, true);
}
void BM_AutomatonNoMatchBacktracking(benchmark::State& state) { MatchAllLines(state, "E.*E.*E.*QQQ", false, true); }
void BM_AutomatonMostLines(benchmark::State& state) { MatchAllLines(state, "[A-Z]+-[A-Z]+", false, true); }
// Four of the 18 words have a hyphen between letters, and with 3 to 11 words a line about four
// lines in five match.
void BM_MostLines(benchmark::State& state) { MatchAllLines(state, "[A-Z]+-[A-Z]+", false); }

// The whole text as one buffer of lines: the automaton goes from each matching line to the next.
void FindAllLines(benchmark::State& state, const char* pattern)
{
    int groups, start, end, consumes;
    DWORD* cells = MakePattern(pattern, static_cast<int>(strlen(pattern)), nullptr, &groups, nullptr, &start, &end,
                               &consumes);
    if (!cells) {
        state.SkipWithError("pattern does not compile");
        return;
    }
    // Every line, the last included, gets its newline; the memchr below relies on that to find an
    // end for each match.
    std::string text;
    for (const std::string& line : Lines())
        text += line + '\n';
    TPatternAutomaton machine(cells);
    int64_t matching = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counter reports the lines of one pass and not a sum over
        // all of them.
        matching = 0;
        for (size_t at = 0; (at = machine.FindLine(text.data(), text.size(), at)) != TPatternAutomaton::npos;) {
            ++matching;
            const void* lineEnd = memchr(text.data() + at, '\n', text.size() - at);
            // Goes on from the newline that ends the matching line, so a line counts once however
            // many matches it holds. In "    END-IF WS-TOTAL " the newline is at offset 20: the
            // search resumes there, and WS-TOTAL is not counted again.
            at = static_cast<size_t>(static_cast<const char*>(lineEnd) - text.data());
        }
    }
    // This size includes the newlines, 20,000 bytes more than the line-by-line benchmarks count
    // for the same text.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["matching"] = static_cast<double>(matching);
    free(cells);
}

void BM_BufferMostLines(benchmark::State& state) { FindAllLines(state, "[A-Z]+-[A-Z]+"); }
void BM_BufferSetsAndClosures(benchmark::State& state) { FindAllLines(state, "[0-9]+\\.[0-9]+"); }
void BM_BufferAnchored(benchmark::State& state) { FindAllLines(state, "^ *IF "); }

// One long line (up to the widest host line, 8172 bytes) that the pattern does not match, so every
// start is tried: the time per line should grow with its length, not with its square.
void MatchLongLine(benchmark::State& state, const char* pattern, char fill)
{
    int groups, start, end, consumes;
    DWORD* cells = MakePattern(pattern, static_cast<int>(strlen(pattern)), nullptr, &groups, nullptr,
                               &start, &end, &consumes);
    if (!cells) {
        state.SkipWithError("pattern does not compile");
        return;
    }
    // The length is the Arg given at registration. The line is nothing but the fill character,
    // which must differ from the last character of the pattern or the line would match.
    std::string line(static_cast<size_t>(state.range(0)), fill);
    int length = static_cast<int>(line.size());
    for (auto _ : state) {
        const char* matchEnd = nullptr;
        benchmark::DoNotOptimize(GrepMatchString(line.data(), length, 0, length, cells, &matchEnd, nullptr, nullptr));
    }
    state.SetBytesProcessed(state.iterations() * length);
    // Gives Complexity() the length to fit the measured times against.
    state.SetComplexityN(length);
    free(cells);
}

void BM_LongLineAnyRun(benchmark::State& state) { MatchLongLine(state, ".*x", 'q'); }
// Eight open runs in a row can share out the same characters in very many ways, and every one
// fails for want of an x.
void BM_LongLineEightAnyRuns(benchmark::State& state) { MatchLongLine(state, ".*.*.*.*.*.*.*.*x", 'q'); }
void BM_LongLineSixteenClosures(benchmark::State& state)
{
    MatchLongLine(state, "a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c", 'a');
}

void BM_Compile(benchmark::State& state)
{
    CShift shift(kShiftWindowsANSI);
    // An array rather than a pointer, so that sizeof less one is the length without the closing
    // null. The doubled backslash passes a backslash and a t to MakePattern, not a tab character.
    const char pattern[] = "^ *(PERFORM) [a-z0-9-]+ [UV][A-Z]* .*\\t$";
    // The caller's own buffer, compiled into again on each call, so there is nothing to free here.
    std::vector<DWORD> cells(kPatternCells);
    int groups, start, end, consumes;
    // Checks once, outside the timing, that the pattern compiles; the loop does not look at the
    // results.
    if (!MakePattern(pattern, sizeof pattern - 1, cells.data(), &groups, &shift, &start, &end, &consumes)) {
        state.SkipWithError("pattern does not compile");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(MakePattern(pattern, sizeof pattern - 1, cells.data(), &groups, &shift,
                                             &start, &end, &consumes));
}

} // namespace

BENCHMARK(BM_Literal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralCaseBlind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anchored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetsAndClosures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupsAndAnyRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoMatchBacktracking)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MostLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomatonLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomatonAnchored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomatonSetsAndClosures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomatonGroupsAndAnyRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomatonNoMatchBacktracking)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomatonMostLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferMostLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferSetsAndClosures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferAnchored)->Unit(benchmark::kMillisecond);
// Complexity() fits a growth curve over the four lengths, which shows whether the time follows the
// length or its square.
BENCHMARK(BM_LongLineAnyRun)->Arg(1024)->Arg(2048)->Arg(4096)->Arg(8172)->Complexity();
BENCHMARK(BM_LongLineEightAnyRuns)->Arg(1024)->Arg(2048)->Arg(4096)->Arg(8172)->Complexity();
BENCHMARK(BM_LongLineSixteenClosures)->Arg(1024)->Arg(2048)->Arg(4096)->Arg(8172)->Complexity();
BENCHMARK(BM_Compile);
