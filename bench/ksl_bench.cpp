// The script virtual machine on two programs from bench/ksl/: a recursive fib(27) and a
// 3,000,000-iteration arithmetic loop, compiled once and run to their end (not line by line).
// bench/compare_ksl.sh times the same programs in two other interpreters.
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "script/scriptvm.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::unique_ptr<CScript> CompileBenchScript(const char* name)
{
    const std::string path = std::string(TARNVALE_SOURCE_DIR) + "/bench/ksl/" + name;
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

} // namespace

BENCHMARK(BM_KslFib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KslLoop3M)->Unit(benchmark::kMillisecond);
