// The script virtual machine on the programs of bench/ksl/: a recursive fib(27), a
// 3,000,000-iteration arithmetic loop, a 3,000,000-iteration WHILE loop with MOD and a string
// built by 20,000 appends, compiled once and run to their end (not line by line).
// bench/compare_ksl.sh times the same programs in two other interpreters.
//
//   ksl_bench [benchmark options]    the benchmarks
//   ksl_bench --run FILE             compiles FILE (a path) and runs it once, nothing else: for
//                                    counting instructions or timing a whole process beside
//                                    another interpreter running the same program
//   ksl_bench --time FILE            the same, printing the processor time it took (compiling
//                                    included) in milliseconds
//   ksl_bench --list FILE            prints FILE's compiled code
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "script/scriptvm.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::unique_ptr<CScript> CompileScriptFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    auto script = std::make_unique<CScript>();
    CMemoryScriptLineSource lines(source.data(), static_cast<int>(source.size()));
    if (source.empty() || script->CompileFromLineSource(nullptr, &lines).Error())
        return nullptr;
    script->Initialize();
    return script;
}

std::unique_ptr<CScript> CompileBenchScript(const char* name)
{
    return CompileScriptFile(std::string(TARNVALE_SOURCE_DIR) + "/bench/ksl/" + name);
}

void RunScript(benchmark::State& state, const char* name)
{
    std::unique_ptr<CScript> script = CompileBenchScript(name);
    if (!script) {
        state.SkipWithError("the benchmark script does not compile");
        return;
    }
    CScriptManager manager;
    CScriptVM vm(&manager);
    for (auto _ : state) {
        vm.BeginExecution(script.get(), 0);
        const CScriptError error = vm.Run(kStepRun);
        if (error.fNumber != 0) {
            state.SkipWithError("the benchmark script failed");
            break;
        }
    }
}

void BM_KslFib27(benchmark::State& state) { RunScript(state, "fib.ksl"); }
void BM_KslLoop3M(benchmark::State& state) { RunScript(state, "loop.ksl"); }
void BM_KslMod3M(benchmark::State& state) { RunScript(state, "mod.ksl"); }
void BM_KslStrings20K(benchmark::State& state) { RunScript(state, "strings.ksl"); }

} // namespace

BENCHMARK(BM_KslFib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KslLoop3M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KslMod3M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KslStrings20K)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--list") {
        std::unique_ptr<CScript> script = CompileScriptFile(argv[2]);
        if (!script)
            return 2;
        script->DumpCode([](const char* line) { fputs(line, stdout); });
        return 0;
    }
    if (argc == 3 && (std::string(argv[1]) == "--run" || std::string(argv[1]) == "--time")) {
        const auto processorMs = [] {
            timespec now{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
            return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
        };
        const double start = processorMs();
        std::unique_ptr<CScript> script = CompileScriptFile(argv[2]);
        if (!script) {
            fprintf(stderr, "%s does not compile\n", argv[2]);
            return 2;
        }
        CScriptManager manager;
        CScriptVM vm(&manager);
        vm.BeginExecution(script.get(), 0);
        const CScriptError error = vm.Run(kStepRun);
        if (error.fNumber != 0) {
            fprintf(stderr, "%s failed: error %ld at line %ld\n", argv[2], error.fNumber, error.fLine + 1);
            return 1;
        }
        if (std::string(argv[1]) == "--time")
            printf("%.3f\n", processorMs() - start);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
