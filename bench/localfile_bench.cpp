// Local files as users feel them: indexing a large file when it opens, reading a screen in its
// middle, searching it forward and backward (plain Boyer-Moore, whole words, host-editor patterns,
// regular expressions), finding every line a regular expression matches (as `grep -c` counts
// them) and saving it. The file has 1,000,000 lines of 80 bytes (79 and LF), or
// LOCALFILE_BENCH_LINES lines, generated once in the temporary folder, or the file named by
// LOCALFILE_BENCH_FILE (generated there when missing; bench/compare_local.sh uses that). A named
// file that exists with another size is never overwritten: the benchmarks stop instead.
#include "text/bulkmem.h"
#include "text/litfind.h"
#include "text/localfed.h"
#include "documents/strsearch.h"
#include "foundation/charset.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kDefaultLines = 1000000;
const int kLineBytes = 80;
// Found only on the last line, and (for backward searches) only on the first.
const char kLiteral[] = "ZEBRAFISH-LITERAL";
const char kWord[] = "zebrafish";
const char kHostPattern[] = "@ZEBRAFISH@";
const char kRegex[] = "ZEBRAF[A-Z]+-[L]ITERAL";
// Matches most lines and holds no literal of three bytes.
const char kMostLinesRegex[] = "[A-Z]+-[A-Z]+";

int LineCount()
{
    static const int lines = [] {
        const char* given = getenv("LOCALFILE_BENCH_LINES");
        long n = given && *given ? strtol(given, nullptr, 10) : 0;
        return n >= 2 && n <= 20000000 ? static_cast<int>(n) : kDefaultLines;
    }();
    return lines;
}

std::string GeneratedLine(std::mt19937& random)
{
    static const char* const words[] = {"MOVE", "PERFORM", "IF", "ELSE", "END-IF", "COMPUTE", "TO",
                                        "FROM", "UNTIL", "VARYING", "WS-COUNT", "WS-TOTAL",
                                        "ACCOUNT-BALANCE", "DISPLAY", "ADD", "GIVING", "=", "+"};
    std::string line(static_cast<size_t>(4 + random() % 8), ' ');
    while (line.size() < kLineBytes - 1) {
        line += words[random() % (sizeof words / sizeof words[0])];
        line += ' ';
    }
    line.resize(kLineBytes - 1);
    return line;
}

std::string Special(const char* marker)
{
    std::string line = std::string("      * ") + marker + " " + kWord + " marker";
    line.resize(kLineBytes - 1, '.');
    return line;
}

void Generate(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937 random(42);
    std::string buffer;
    buffer.reserve(1 << 20);
    for (int i = 0; i < LineCount(); ++i) {
        buffer += i == 0 || i == LineCount() - 1 ? Special(kLiteral) : GeneratedLine(random);
        buffer += '\n';
        if (buffer.size() > (1 << 20) - 200) {
            out << buffer;
            buffer.clear();
        }
    }
    out << buffer;
}

const std::string& FilePath()
{
    static const std::string path = [] {
        const char* given = getenv("LOCALFILE_BENCH_FILE");
        std::string p = given && *given ? given
                                        : "/tmp/tarnvale-localfile-bench-" + std::to_string(LineCount()) + ".txt";
        struct stat st;
        const off_t size = static_cast<off_t>(LineCount()) * kLineBytes;
        if (stat(p.c_str(), &st) != 0) {
            Generate(p);
        } else if (st.st_size != size) {
            if (given && *given) {
                fprintf(stderr, "%s exists with %lld bytes, not %lld: not overwritten\n", p.c_str(),
                        static_cast<long long>(st.st_size), static_cast<long long>(size));
                exit(2);
            }
            Generate(p);
        }
        return p;
    }();
    return path;
}

long MinorFaults()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Also counted per open: the bytes of index memory a line takes (the large pieces the index is
// carved from, all of it fresh memory the system clears before the index fills it) and the page
// faults taken (fresh memory, and the code and data a fresh process touches for the first time).
void BM_IndexFile(benchmark::State& state)
{
    const std::string& path = FilePath();
    double indexBytes = 0, faults = 0;
    for (auto _ : state) {
        const size_t mappedBefore = bulkmem::MappedBytes();
        const long faultsBefore = MinorFaults();
        auto* editor = new TLocalFileEditor(8172);
        TLocalEditError e = editor->OpenFile(path.c_str(), kLocalReadWrite);
        if (e.IsError()) {
            state.SkipWithError("open failed");
            return;
        }
        benchmark::DoNotOptimize(editor->GetCurrentLineCount());
        indexBytes += static_cast<double>(bulkmem::MappedBytes() - mappedBefore);
        faults += static_cast<double>(MinorFaults() - faultsBefore);
        // The close and the freeing of the index are timed with the open, as `wc -l` pays for
        // closing its file and giving back its memory.
        editor->CloseFile();
        delete editor;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(LineCount()) * kLineBytes);
    const double opens = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["index_bytes_per_line"] = indexBytes / opens / LineCount();
    state.counters["page_faults"] = faults / opens;
}

// An open editor over the generated file, kept for the reading and searching benchmarks.
TLocalFileEditor& OpenEditor()
{
    static TLocalFileEditor* editor = [] {
        auto* e = new TLocalFileEditor(8172);
        e->OpenFile(FilePath().c_str(), kLocalReadWrite);
        return e;
    }();
    return *editor;
}

void BM_ReadScreenAtMiddle(benchmark::State& state)
{
    TLocalFileEditor& editor = OpenEditor();
    for (auto _ : state) {
        const char* text;
        int32_t length;
        editor.GetLineReference(0, text, length);   // the view was at the top
        int64_t sum = 0;
        for (int32_t line = LineCount() / 2; line < LineCount() / 2 + 60; ++line) {
            editor.GetLineReference(line, text, length);
            sum += text[length - 1];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Search(benchmark::State& state, TStringSearch& matcher, bool backward, int expectedLine)
{
    TLocalFileEditor& editor = OpenEditor();
    for (auto _ : state) {
        TLocalEditSearchResult result;
        editor.SearchReplace("x", 1, nullptr, 0, &result, kLFSPlainString, 0, backward, 0, nullptr, &matcher, nullptr,
                             nullptr, backward ? LineCount() - 1 : 1, 0, backward ? 0 : -1, -1, -1, -1);
        if (result.line != expectedLine) {
            state.SkipWithError("the search did not find the marker line");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(LineCount()) * kLineBytes);
}

void SearchWith(benchmark::State& state, const char* pattern, tLFSPatternType kind, int smart, int ignoreCase,
                bool backward)
{
    static const CShift shift(kShiftWindowsANSI);
    TRegularExpressionSearch regex;
    TStringSearch plain;
    TStringSearch& matcher = kind == kLFSRegularExpression ? regex : plain;
    if (!matcher.PrepareMatch(pattern, static_cast<int>(strlen(pattern)), kind, ignoreCase, &shift, smart, nullptr,
                              nullptr, -1, -1)) {
        state.SkipWithError("pattern does not compile");
        return;
    }
    Search(state, matcher, backward, backward ? 0 : LineCount() - 1);
}

void BM_SearchLiteralForward(benchmark::State& s) { SearchWith(s, kLiteral, kLFSPlainString, 0, 0, false); }
void BM_SearchLiteralBackward(benchmark::State& s) { SearchWith(s, kLiteral, kLFSPlainString, 0, 0, true); }
void BM_SearchLiteralCaseBlindForward(benchmark::State& s) { SearchWith(s, "zebrafish-literal", kLFSPlainString, 0, 1, false); }
void BM_SearchWholeWordForward(benchmark::State& s) { SearchWith(s, kWord, kLFSPlainString, 1, 0, false); }
void BM_SearchWholeWordBackward(benchmark::State& s) { SearchWith(s, kWord, kLFSPlainString, 1, 0, true); }
void BM_SearchHostPatternForward(benchmark::State& s) { SearchWith(s, kHostPattern, kLFSYarloPattern, 0, 0, false); }
void BM_SearchHostPatternBackward(benchmark::State& s) { SearchWith(s, kHostPattern, kLFSYarloPattern, 0, 0, true); }
void BM_SearchRegexForward(benchmark::State& s) { SearchWith(s, kRegex, kLFSRegularExpression, 0, 0, false); }
void BM_SearchRegexBackward(benchmark::State& s) { SearchWith(s, kRegex, kLFSRegularExpression, 0, 0, true); }

// Every line that holds a match, counted as `grep -c` counts them: a search on from the line after
// each match, to the end of the file.
void BM_CountRegexLines(benchmark::State& state)
{
    TRegularExpressionSearch regex;
    if (!regex.PrepareMatch(kMostLinesRegex, static_cast<int>(strlen(kMostLinesRegex)), kLFSRegularExpression, 0,
                            nullptr, 0, nullptr, nullptr, -1, -1)) {
        state.SkipWithError("pattern does not compile");
        return;
    }
    TLocalFileEditor& editor = OpenEditor();
    int64_t matching = 0;
    for (auto _ : state) {
        matching = 0;
        for (int32_t next = 0; next < LineCount();) {
            TLocalEditSearchResult result;
            editor.SearchReplace("x", 1, nullptr, 0, &result, kLFSRegularExpression, 0, 0, 0, nullptr, &regex, nullptr,
                                 nullptr, next, 0, -1, -1, -1, -1);
            if (result.line < 0)
                break;
            ++matching;
            next = result.line + 1;
        }
    }
    state.counters["matching_lines"] = static_cast<double>(matching);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(LineCount()) * kLineBytes);
}

void BM_SaveFile(benchmark::State& state)
{
    // A copy of the file, saved in place (temporary file, fsync, rename) with one edited line.
    std::string copy = FilePath() + ".save-XXXXXX";
    const int handle = mkstemp(copy.data());
    if (handle < 0) {
        state.SkipWithError("no file for the copy");
        return;
    }
    close(handle);
    {
        std::ifstream in(FilePath(), std::ios::binary);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    TLocalFileEditor editor(8172);
    if (editor.OpenFile(copy.c_str(), kLocalReadWrite).IsError()) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        editor.ReplaceLine(LineCount() / 2, "edited", 6, nullptr, nullptr);
        if (editor.SaveFile(nullptr, 0, 0).IsError()) {
            state.SkipWithError("save failed");
            break;
        }
    }
    editor.CloseFile();
    unlink(copy.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(LineCount()) * kLineBytes);
}

// The matcher alone on one long line: Boyer-Moore against the C library's memmem.
std::string& LongText()
{
    static std::string text = [] {
        std::mt19937 random(7);
        std::string t;
        while (t.size() < 8000)
            t += GeneratedLine(random);
        t.resize(8000);
        return t;
    }();
    return text;
}

void BM_BoyerMooreLongLine(benchmark::State& state)
{
    TStringSearch matcher;
    matcher.PrepareMatch(kLiteral, sizeof kLiteral - 1, kLFSPlainString, 0, nullptr, 0, nullptr, nullptr, -1, -1);
    const std::string& text = LongText();
    for (auto _ : state) {
        int start, end;
        benchmark::DoNotOptimize(matcher.Match(text.data(), static_cast<int>(text.size()), 0,
                                               static_cast<int>(text.size()), start, end));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(LongText().size()));
}

void BM_MemmemLongLine(benchmark::State& state)
{
    const std::string& text = LongText();
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(text.data(), text.size(), kLiteral, sizeof kLiteral - 1));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The file searches' literal finder alone on the same line: each of its loops (argument 0, a
// TLiteralFinder::tVectorLevel), case-blind when argument 1 is 1.
void BM_LiteralFinderLongLine(benchmark::State& state)
{
    static const CShift shift(kShiftWindowsANSI);
    const auto level = static_cast<TLiteralFinder::tVectorLevel>(state.range(0));
    if (level > TLiteralFinder::ProcessorLevel()) {
        state.SkipWithError("the processor has no such loop");
        return;
    }
    const TLiteralFinder finder(kLiteral, state.range(1) ? &shift : nullptr);
    const TLiteralFinder::tVectorLevel saved = TLiteralFinder::sLevelLimit;
    TLiteralFinder::sLevelLimit = level;
    const std::string& text = LongText();
    for (auto _ : state)
        benchmark::DoNotOptimize(finder.Find(text.data(), text.size(), 0));
    TLiteralFinder::sLevelLimit = saved;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

} // namespace

BENCHMARK(BM_IndexFile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ReadScreenAtMiddle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchLiteralForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchLiteralBackward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchLiteralCaseBlindForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWholeWordForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWholeWordBackward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchHostPatternForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchHostPatternBackward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRegexForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRegexBackward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountRegexLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoyerMooreLongLine)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MemmemLongLine)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LiteralFinderLongLine)
    ->ArgsProduct({{TLiteralFinder::kSSE2, TLiteralFinder::kAVX2}, {0, 1}})
    ->Unit(benchmark::kNanosecond);
