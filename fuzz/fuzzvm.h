// Running a script in the fuzz targets: a script manager whose application object knows no names,
// with no windows and no sound, and a bounded run of the machine.
#pragma once

#include "script/script.h"
#include "script/scriptmgr.h"
#include "script/scriptproxy.h"
#include "script/scriptvm.h"

#include <cstdlib>

namespace fuzzvm {

class CNamelessManager : public CScriptManager {
public:
    ~CNamelessManager() override { fApplication->Release(); }
    CScriptProxyObject* GetApplicationObject() override { return fApplication; }
    void WriteLog(const char*, int) override {}
    void ShowStopMessage(const char*) override {}
    void Beep(const char*) override {}
    int ShowPromptDialog(const char*, bool, bool, TDynString&) override { return 1; }
    CScriptProxyObject* fApplication = new CScriptProxyObject;
};

// Runs the (initialised) script from its start for at most 20,000 steps; whatever it does, the
// machine must stop with a result of its own and a stack within its bounds.
inline void RunBounded(CScriptVM& vm, CScript& script)
{
    vm.BeginExecution(&script, 0);
    for (int step = 0; step < 20000; ++step) {
        const CScriptError error = vm.Run(kStepInstruction);
        if (error.fNumber != kVMStopped && error.fNumber != kVMPending)
            break;
    }
    if (vm.StackDepth() < 0 || vm.StackDepth() > CScriptVM::kStackSize)
        abort();
}

} // namespace fuzzvm
