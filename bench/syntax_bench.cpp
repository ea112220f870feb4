// Colouring speed of the generic analyzer: a large generated COBOL source and a large generated
// C source, coloured line by line as a document's lines come into view.
#include "view/analyzer.h"
#include "view/linehelper.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int kLines = 20000;

std::string DefinitionFolder()
{
    // The definitions shipped in the source tree, found from this file's own path.
    const char* source = std::getenv("TARNVALE_SOURCE_DIR");
    std::string folder = source ? source : __FILE__;
    if (!source)
        folder = folder.substr(0, folder.rfind("/bench/"));
    return folder + "/resources/System/Language/";
}

std::vector<std::string> CobolSource()
{
    const char* body[] = {
        "       PROCEDURE DIVISION.",
        "      * Add up the monthly totals of every account.",
        "           MOVE ZERO TO WS-TOTAL WS-COUNT.",
        "           PERFORM VARYING WS-I FROM 1 BY 1 UNTIL WS-I > 12",
        "               ADD WS-MONTH (WS-I) TO WS-TOTAL",
        "               IF WS-MONTH (WS-I) > WS-LIMIT",
        "                   DISPLAY \"LIMIT EXCEEDED FOR MONTH \" WS-I",
        "               END-IF",
        "           END-PERFORM.",
        "           MOVE 'A long literal that runs on to the next line of the s",
        "      -    'ource' TO WS-TEXT. *> trailing note",
        "           COMPUTE WS-AVERAGE ROUNDED = WS-TOTAL / 12.",
    };
    std::vector<std::string> lines;
    for (int i = 0; static_cast<int>(lines.size()) < kLines; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%06d", (i * 100) % 1000000);
        std::string line = body[i % (sizeof body / sizeof *body)];
        line.replace(0, 6, number);
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> CSource()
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
    for (int i = 0; static_cast<int>(lines.size()) < kLines; ++i)
        lines.push_back(body[i % (sizeof body / sizeof *body)]);
    return lines;
}

void ColourLineByLine(benchmark::State& state, const char* file, const std::vector<std::string>& source)
{
    CGenericLanguageAnalyzer language;
    const std::string path = DefinitionFolder() + file;
    if (!language.SetLanguagePattern(path.c_str(), nullptr, nullptr)) {
        state.SkipWithError(("cannot load " + path).c_str());
        return;
    }
    int64_t bytes = 0;
    for (const std::string& line : source)
        bytes += static_cast<int64_t>(line.size()) + 1;
    TLineVectorHelper lines(source);
    language.SetHelper(&lines);
    const int32_t count = static_cast<int32_t>(source.size());
    for (auto _ : state) {
        for (int32_t line = 0; line < count; ++line)
            language.ScrollChange(line, 1);
        lines.fChanged.clear();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_ColourCobol(benchmark::State& state) { ColourLineByLine(state, "cobol.xml", CobolSource()); }
void BM_ColourC(benchmark::State& state) { ColourLineByLine(state, "c.xml", CSource()); }

// Typing in the middle of the C source: each edit re-analyses until the colouring settles.
void BM_TypingInC(benchmark::State& state)
{
    CGenericLanguageAnalyzer language;
    const std::string path = DefinitionFolder() + "c.xml";
    if (!language.SetLanguagePattern(path.c_str(), nullptr, nullptr)) {
        state.SkipWithError(("cannot load " + path).c_str());
        return;
    }
    std::vector<std::string> source = CSource();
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

} // namespace

BENCHMARK(BM_ColourCobol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypingInC);
