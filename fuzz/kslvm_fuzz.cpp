// Compiles arbitrary text as a KSL script and, when it compiles, runs it for a bounded number of
// instructions with an application object that knows no names. Whatever the script does, the
// machine must stop with a result of its own (never crash, leak or read outside its values), and
// must be reusable afterwards.
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "script/scriptproxy.h"
#include "script/scriptvm.h"

#include <cstdint>
#include <cstdlib>

namespace {

class CFuzzManager : public CScriptManager {
public:
    ~CFuzzManager() override { fApplication->Release(); }
    CScriptProxyObject* GetApplicationObject() override { return fApplication; }
    // No windows and no sound: the fuzzer runs without an application.
    void WriteLog(const char*, int) override {}
    void ShowStopMessage(const char*) override {}
    void Beep(const char*) override {}
    int ShowPromptDialog(const char*, bool, bool, TDynString&) override { return 1; }
    CScriptProxyObject* fApplication = new CScriptProxyObject;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMemoryScriptLineSource source(reinterpret_cast<const char*>(data), static_cast<int>(size));
    CScript script;
    if (script.CompileFromLineSource(nullptr, &source).Error())
        return 0;
    script.Initialize();
    CFuzzManager manager;
    CScriptVM vm(&manager);
    vm.BeginExecution(&script, 0);
    for (int step = 0; step < 20000; ++step) {
        const CScriptError error = vm.Run(kStepInstruction);
        if (error.fNumber != kVMStopped && error.fNumber != kVMPending)
            break;
    }
    if (vm.StackDepth() < 0 || vm.StackDepth() > CScriptVM::kStackSize)
        abort();
    vm.BeginExecution(&script, 0);
    vm.Run(kStepInstruction);
    return 0;
}
