// Compiles arbitrary text as a KSL script and, when it compiles, runs it for a bounded number of
// instructions with an application object that knows no names. Whatever the script does, the
// machine must stop with a result of its own (never crash, leak or read outside its values), and
// must be reusable afterwards.
#include "fuzzvm.h"
#include "script/linesource.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMemoryScriptLineSource source(reinterpret_cast<const char*>(data), static_cast<int>(size));
    CScript script;
    if (script.CompileFromLineSource(nullptr, &source).Error())
        return 0;
    script.Initialize();
    fuzzvm::CNamelessManager manager;
    CScriptVM vm(&manager);
    fuzzvm::RunBounded(vm, script);
    vm.BeginExecution(&script, 0);
    vm.Run(kStepInstruction);
    return 0;
}
