// Colouring speed of the generic analyzer: varied COBOL and C sources (the demo's programs, then
// generated code whose every line differs: names, numbers, comments, literals), coloured line by line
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

#include <algorithm>
#include <cstdint>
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

// The lines of a file of the demo's (demo/ of the source tree, found as the definitions are);
// none when it cannot be read.
std::vector<std::string> DemoLines(const std::string& relative)
{
    const std::string folder = DefinitionFolder();
    const std::string root = folder.substr(0, folder.rfind("/resources/"));
    std::ifstream in(root + "/demo/" + relative);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Picks words and lengths from a fixed sequence, the same on every run.
class TPicker {
public:
    explicit TPicker(uint32_t seed) : fState(seed) {}
    uint32_t Below(uint32_t n)
    {
        fState = fState * 1664525u + 1013904223u;
        return (fState >> 8) % n;
    }
    template <size_t n>
    const char* From(const char* const (&words)[n])
    {
        return words[Below(static_cast<uint32_t>(n))];
    }

private:
    uint32_t fState;
};

// The parts one after the other (built by appending: adding to the front of a string makes the
// compiler warn about a copy it cannot see the length of).
template <class... T>
std::string Cat(const T&... parts)
{
    std::string text;
    ((text += parts), ...);
    return text;
}

std::string Number(uint32_t n)
{
    return std::to_string(n);
}

// Text of a literal or comment: words of varied length, about `length` characters.
std::string Prose(TPicker& pick, size_t length)
{
    static const char* const words[] = {"the", "monthly", "totals", "of", "every", "account", "ARE", "ADDED", "and",
                                        "checked", "AGAINST", "limit", "for", "each", "employee", "ON-HAND", "rate",
                                        "tax", "RECORD", "written", "to", "report", "file", "once", "a", "week"};
    std::string text;
    while (text.size() < length) {
        if (!text.empty())
            text += ' ';
        text += pick.From(words);
    }
    return text.substr(0, length);
}

// COBOL as a host document holds it (the record's sequence area is not part of the line text, so
// the indicator is the first column): the demo's programs, then generated paragraphs of varied
// statements, names, numbers, comments, literals in both quotes and literals continued on the
// next line, each line different.
std::vector<std::string> CobolSource(int count)
{
    static const char* const verbs[] = {"MOVE", "ADD", "SUBTRACT", "COMPUTE", "IF", "PERFORM", "DISPLAY", "READ",
                                        "WRITE", "EVALUATE", "MULTIPLY", "STRING", "INSPECT", "SET", "CALL"};
    static const char* const names[] = {"WS-TOTAL", "WS-COUNT", "ACCOUNT-BALANCE", "TC-HOURS", "TC-RATE", "PAY-LINE",
                                        "WS-GROSS", "WS-OVERTIME", "WS-MONTH", "WS-LIMIT", "CUSTOMER-NAME",
                                        "SR-KEY", "WS-TEXT", "WS-AVERAGE", "END-OF-CARDS", "TAX-TABLE"};
    std::vector<std::string> lines;
    for (const char* file : {"mpe/DEMO/SRC/PAYROLL", "mpe/DEMO/SRC/SORTREC", "mpe/DEMO/SRC/PAYTAGS"})
        for (std::string& line : DemoLines(file))
            if (static_cast<int>(lines.size()) < count)
                lines.push_back(std::move(line));
    TPicker pick(1989);
    for (int paragraph = 0; static_cast<int>(lines.size()) < count; ++paragraph) {
        lines.push_back(Cat(" P", std::to_string(1000 + paragraph), "-", pick.From(names), "."));
        if (pick.Below(3) == 0)
            lines.push_back(Cat("* ", Prose(pick, 10 + pick.Below(55))));
        const uint32_t statements = 3 + pick.Below(9);
        for (uint32_t k = 0; k < statements && static_cast<int>(lines.size()) < count; ++k) {
            std::string line = Cat(std::string(4 + pick.Below(9), ' '), pick.From(verbs), " ");
            switch (pick.Below(6)) {
            case 0:
                line += Cat(pick.From(names), " TO ", pick.From(names), ".");
                break;
            case 1:
                line += Cat(Number(pick.Below(100000)), ".", Number(pick.Below(100)), " TO ", pick.From(names));
                break;
            case 2:
                line += Cat("\"", Prose(pick, 3 + pick.Below(40)), "\" ", pick.From(names));
                break;
            case 3:
                line += Cat("'", Prose(pick, 2 + pick.Below(30)), "' TO ", pick.From(names), ". *> ", Prose(pick, 5 + pick.Below(20)));
                break;
            case 4:
                // A literal continued on the next line.
                line += Cat("'", Prose(pick, 60 - std::min<size_t>(line.size(), 50)));
                lines.push_back(line);
                line = Cat("-    '", Prose(pick, 4 + pick.Below(20)), "' TO ", pick.From(names), ".");
                break;
            default:
                line += Cat(pick.From(names), " (", Number(1 + pick.Below(12)), ") GIVING ", pick.From(names), " ROUNDED");
                break;
            }
            lines.push_back(line.substr(0, 72));
        }
    }
    lines.resize(static_cast<size_t>(count));
    return lines;
}

// C: the demo's source, then generated functions of varied declarations, statements, comments
// of both kinds (some over several lines), string and character literals with escapes and
// continued macros, each line different.
std::vector<std::string> CSource(int count)
{
    static const char* const types[] = {"int", "unsigned", "long", "double", "char*", "const char*", "size_t",
                                        "struct entry*", "static int", "bool"};
    static const char* const names[] = {"total", "count", "table", "name", "value", "limit", "index", "line",
                                        "buffer", "length", "report", "account", "offset", "result", "next"};
    std::vector<std::string> lines = DemoLines("hpux/home/ann/src/report.c");
    if (static_cast<int>(lines.size()) > count)
        lines.resize(static_cast<size_t>(count));
    TPicker pick(2024);
    for (int function = 0; static_cast<int>(lines.size()) < count; ++function) {
        if (pick.Below(2) == 0) {
            lines.push_back(Cat("/* ", Prose(pick, 10 + pick.Below(50)), ","));
            lines.push_back(Cat(" * ", Prose(pick, 10 + pick.Below(50)), ". */"));
        }
        lines.push_back(Cat(pick.From(types), " ", pick.From(names), "_", std::to_string(function), "(", pick.From(types), " ",
                            pick.From(names), ", ", pick.From(types), " ", pick.From(names), ")"));
        lines.push_back("{");
        const uint32_t statements = 3 + pick.Below(10);
        for (uint32_t k = 0; k < statements; ++k) {
            const std::string indent(4 * (1 + pick.Below(3)), ' ');
            switch (pick.Below(7)) {
            case 0:
                lines.push_back(Cat(indent, pick.From(types), " ", pick.From(names), " = ", Number(pick.Below(100000)), "; // ",
                                    Prose(pick, 5 + pick.Below(30))));
                break;
            case 1:
                lines.push_back(Cat(indent, "for (", pick.From(types), " i = 0; i < ", pick.From(names), "; ++i) {"));
                break;
            case 2:
                lines.push_back(Cat(indent, "printf(\"", Prose(pick, 3 + pick.Below(30)), " %s = %d\\n\", ", pick.From(names), ", ",
                                    pick.From(names), ");"));
                break;
            case 3:
                lines.push_back(Cat(indent, "if (", pick.From(names), "[", Number(pick.Below(64)), "] == '", pick.Below(2) ? "\\0" : "x", "')"));
                break;
            case 4:
                lines.push_back(Cat("#define ", pick.From(names), "_MAX(x) ((x) > ", Number(pick.Below(1000)), " ? 100 : \\"));
                lines.push_back("                  (x))");
                break;
            case 5:
                lines.push_back(Cat(indent, pick.From(names), " += ", pick.From(names), " * ", Number(pick.Below(97)), ".5; /* ",
                                    Prose(pick, 4 + pick.Below(20)), " */"));
                break;
            default:
                lines.push_back(Cat(indent, "}"));
                break;
            }
        }
        lines.push_back(Cat("    return ", pick.From(names), ";"));
        lines.push_back("}");
    }
    lines.resize(static_cast<size_t>(count));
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
    // The helper's list of the lines to draw again is this test's bookkeeping, not the program's
    // (a document tells its views): made room for and written once before the passes, so that a
    // first pass times the analysis and its run storage rather than that list's growth.
    lines.fChanged.assign(2 * static_cast<size_t>(count), 0);
    lines.fChanged.clear();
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
