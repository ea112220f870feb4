// Loads arbitrary bytes as a compiled-script file and, when the file loads and passes the
// script's own checks, runs it for a bounded number of instructions with an application object
// that knows no names. A loaded file is outside input: whatever its code does, the machine must
// stop with a result of its own (never crash, leak or read outside its code, constants or stack).
#include "fuzzfile.h"
#include "fuzzvm.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzInput("kscrun_fuzz", data, size);
    if (path.empty())
        return 0;
    CScript script;
    if (script.Load(path.c_str()).Error() || !script.Validate())
        return 0;
    script.Initialize();
    fuzzvm::CNamelessManager manager;
    CScriptVM vm(&manager);
    fuzzvm::RunBounded(vm, script);
    return 0;
}
