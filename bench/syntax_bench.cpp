// Colouring speed of the generic analyzer: generated COBOL and C sources, coloured line by line
// as a document's lines come into view, at a moderate and a large size, both coloured afresh and
// coloured again; and cost cases that watch for growth worse than linear: a line of many short
// runs, a definition of many keywords, and a token carried over many continued lines.
//
// Unless told otherwise, every case runs 5 times, the cases interleaved in a random order (so
// that a change in the machine's load falls on all of them alike), and only the mean, median,
// deviation and variation of the runs are printed, with wall-clock and CPU time and MB/s.
// Pass --benchmark_repetitions=1 for single runs.
#include "syntax/analyzer.h"
#include "syntax/linehelper.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool HasDefinitions(const std::string& folder)
{
    return std::ifstream(folder + "c.xml").good();
}

// The source tree named in the build folder's cache, found from the program's own path.
std::string SourceDirOfBuild()
{
    std::error_code error;
    std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    for (at = at.parent_path(); !at.empty() && at != at.root_path(); at = at.parent_path()) {
        std::ifstream cache(at / "CMakeCache.txt");
        std::string line;
        while (cache && std::getline(cache, line)) {
            const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            if (line.compare(0, key.size(), key) == 0)
                return line.substr(key.size());
        }
    }
    return {};
}

std::string DefinitionFolder()
{
    // The definitions shipped in the source tree: from TARNVALE_SOURCE_DIR when set, else the
    // tree this program was built from (its own file's path may name another tree when the
    // object came from a shared compiler cache).
    const std::string tail = "/resources/System/Language/";
    std::vector<std::string> roots;
    if (const char* source = std::getenv("TARNVALE_SOURCE_DIR"))
        roots.push_back(source);
    roots.push_back(SourceDirOfBuild());
    const std::string file = __FILE__;
    roots.push_back(file.substr(0, file.rfind("/bench/")));
    for (const std::string& root : roots)
        if (!root.empty() && HasDefinitions(root + tail))
            return root + tail;
    return roots.front() + tail;
}

// COBOL as a host document holds it: the record's sequence area is not part of the line text, so
// the indicator is the first column.
std::vector<std::string> CobolSource(int count)
{
    const char* body[] = {
        " PROCEDURE DIVISION.",
        "* Add up the monthly totals of every account.",
        "     MOVE ZERO TO WS-TOTAL WS-COUNT.",
        "     PERFORM VARYING WS-I FROM 1 BY 1 UNTIL WS-I > 12",
        "         ADD WS-MONTH (WS-I) TO WS-TOTAL",
        "         IF WS-MONTH (WS-I) > WS-LIMIT",
        "             DISPLAY \"LIMIT EXCEEDED FOR MONTH \" WS-I",
        "         END-IF",
        "     END-PERFORM.",
        "     MOVE 'A long literal that runs on to the next line of the s",
        "-    'ource' TO WS-TEXT. *> trailing note",
        "     COMPUTE WS-AVERAGE ROUNDED = WS-TOTAL / 12.",
    };
    std::vector<std::string> lines;
    for (int i = 0; static_cast<int>(lines.size()) < count; ++i)
        lines.push_back(body[i % (sizeof body / sizeof *body)]);
    return lines;
}

std::vector<std::string> CSource(int count)
{
    const char* body[] = {
        "/* Sum the values of a table,",
        " * skipping the empty entries. */",
        "static int sum_table(const struct entry* table, unsigned count)",
        "{",
        "    int total = 0; // running sum",
        "    for (unsigned i = 0; i < count; ++i) {",
        "        if (table[i].name[0] == '\\0')",
        "            continue;",
        "        total += table[i].value;",
        "        printf(\"%s = %d\\n\", table[i].name, table[i].value);",
        "    }",
        "#define LIMIT(x) ((x) > 100 ? 100 : \\",
        "                  (x))",
        "    return total;",
        "}",
    };
    std::vector<std::string> lines;
    for (int i = 0; static_cast<int>(lines.size()) < count; ++i)
        lines.push_back(body[i % (sizeof body / sizeof *body)]);
    return lines;
}

bool Load(benchmark::State& state, CGenericLanguageAnalyzer& language, const char* file)
{
    const std::string path = DefinitionFolder() + file;
    if (language.SetLanguagePattern(path.c_str(), nullptr, nullptr))
        return true;
    state.SkipWithError(("cannot load " + path).c_str());
    return false;
}

// One ScrollChange per line, in order: the timed work (a function of its own, so that an
// instruction count can be limited to it, e.g. callgrind --toggle-collect='*ColourEachLine*').
[[gnu::noinline]] void ColourEachLine(CGenericLanguageAnalyzer& language, int32_t count)
{
    for (int32_t line = 0; line < count; ++line)
        language.ScrollChange(line, 1);
}

// Colours every line, one ScrollChange per line. Afresh: the lines hold no runs before each pass
// (dropping them is not timed); otherwise each pass colours lines coloured by the pass before.
void ColourLineByLine(benchmark::State& state, const char* file, const std::vector<std::string>& source, bool afresh)
{
    CGenericLanguageAnalyzer language;
    if (!Load(state, language, file))
        return;
    int64_t bytes = 0;
    for (const std::string& line : source)
        bytes += static_cast<int64_t>(line.size()) + 1;
    TLineVectorHelper lines(source);
    language.SetHelper(&lines);
    const int32_t count = static_cast<int32_t>(source.size());
    if (!afresh)
        language.ScrollChange(0, count);
    for (auto _ : state) {
        if (afresh) {
            state.PauseTiming();
            lines.InvalidateRunInformation(0, count);
            lines.fChanged.clear();
            state.ResumeTiming();
        }
        ColourEachLine(language, count);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_ColourCobol(benchmark::State& state)
{
    ColourLineByLine(state, "cobol.xml", CobolSource(static_cast<int>(state.range(0))), state.range(1) != 0);
}
void BM_ColourC(benchmark::State& state)
{
    ColourLineByLine(state, "c.xml", CSource(static_cast<int>(state.range(0))), state.range(1) != 0);
}

// Typing in the middle of the C source: each edit re-analyses until the colouring settles.
void BM_TypingInC(benchmark::State& state)
{
    CGenericLanguageAnalyzer language;
    const std::string path = DefinitionFolder() + "c.xml";
    if (!language.SetLanguagePattern(path.c_str(), nullptr, nullptr)) {
        state.SkipWithError(("cannot load " + path).c_str());
        return;
    }
    std::vector<std::string> source = CSource(20000);
    TLineVectorHelper lines(source);
    language.SetHelper(&lines);
    language.ScrollChange(0, static_cast<int32_t>(source.size()));
    int32_t line = 4;
    for (auto _ : state) {
        language.LineChanged(line, 1, 100);
        line = (line + 15) % static_cast<int32_t>(source.size());
        lines.fChanged.clear();
    }
}

// Cost: one line of n one-character runs of alternating styles, built run by run.
void BM_LineOfShortRuns(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    {
        // A warm heap, as in the editor: once a block this large was freed, the C library no
        // longer maps the list's storage afresh for every pass, which would time page faults.
        std::vector<char> warm(size_t(1) << 20, 1);
        benchmark::DoNotOptimize(warm.data());
    }
    for (auto _ : state) {
        CStyleRunList runs;
        for (int32_t column = 0; column < n; ++column)
            runs.SetRun(column, 1, column % 2 ? kStylePlain : kStyleKeyword);
        benchmark::DoNotOptimize(runs.GetRunCount());
    }
    state.SetComplexityN(n);
}

// Cost: reading a definition of n keywords (from memory, as files are).
void BM_DefinitionOfManyKeywords(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<language name=\"Big\"><continuation/>"
                      "<comments/><tokencharset>[A-Z0-9]</tokencharset>";
    for (int i = 0; i < n; ++i)
        xml += "<keyword>K" + std::to_string(i) + "</keyword>\n";
    xml += "</language>\n";
    for (auto _ : state) {
        CGenericLanguageAnalyzer language;
        if (!language.SetLanguagePatternFromBuffer(xml.data(), xml.size(), "big.xml", nullptr, nullptr)) {
            state.SkipWithError("cannot load the definition");
            return;
        }
        benchmark::DoNotOptimize(language.GetKeywords().size());
    }
    state.SetComplexityN(n);
}

// Cost: one ScrollChange(0, 1) over a token of letters carried over n continued lines of 8,000
// letters each.
void BM_TokenOverContinuedLines(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CGenericLanguageAnalyzer language;
    if (!Load(state, language, "c.xml"))
        return;
    std::vector<std::string> source(static_cast<size_t>(n), std::string(8000, 'x') + "\\");
    source.back().back() = ';';
    TLineVectorHelper lines(source);
    language.SetHelper(&lines);
    for (auto _ : state)
        language.ScrollChange(0, 1);
    state.SetComplexityN(n);
}

} // namespace

BENCHMARK(BM_ColourCobol)->Args({20000, 0})->Args({100000, 0})->Args({20000, 1})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourC)->Args({20000, 0})->Args({100000, 0})->Args({20000, 1})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypingInC);
BENCHMARK(BM_LineOfShortRuns)->Arg(1022)->Arg(4086)->Arg(8172)->Complexity(benchmark::oN);
BENCHMARK(BM_DefinitionOfManyKeywords)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_TokenOverContinuedLines)->Arg(25)->Arg(200)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0)
            repetitionsGiven = true;
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleaved = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    if (!repetitionsGiven) {
        args.insert(args.begin() + 1, {repetitions.data(), interleaved.data(), aggregates.data()});
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    std::fprintf(stderr, "Definitions: %s\n", DefinitionFolder().c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
