// Loads arbitrary bytes as a compiled-script file and, when the file loads and passes the
// script's own checks, runs it for a bounded number of instructions with an application object
// that knows no names. A loaded file is outside input: whatever its code does, the machine must
// stop with a result of its own (never crash, leak or read outside its code, constants or stack).
#include "fuzzfile.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "script/scriptproxy.h"
#include "script/scriptvm.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class CLoadedScriptManager : public CScriptManager {
public:
    ~CLoadedScriptManager() override { fApplication->Release(); }
    CScriptProxyObject* GetApplicationObject() override { return fApplication; }
    void WriteLog(const char*, int) override {}
    void ShowStopMessage(const char*) override {}
    void Beep(const char*) override {}
    int ShowPromptDialog(const char*, bool, bool, TDynString&) override { return 1; }
    CScriptProxyObject* fApplication = new CScriptProxyObject;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzInput("kscrun_fuzz", data, size);
    if (path.empty())
        return 0;
    CScript script;
    if (script.Load(path.c_str()).Error() || !script.Validate())
        return 0;
    script.Initialize();
    CLoadedScriptManager manager;
    CScriptVM vm(&manager);
    vm.BeginExecution(&script, 0);
    for (int step = 0; step < 20000; ++step) {
        const CScriptError error = vm.Run(kStepInstruction);
        if (error.fNumber != kVMStopped && error.fNumber != kVMPending)
            break;
    }
    if (vm.StackDepth() < 0 || vm.StackDepth() > CScriptVM::kStackSize)
        abort();
    return 0;
}
