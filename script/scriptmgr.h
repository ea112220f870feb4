// CScriptManager: the one program-wide manager of the loaded and running scripts.
#pragma once

#include "platform/core/types.h"
#include "script/scripterror.h"

// provisional: only the three services the application's error reporting calls; loading,
// running, resuming, menus and panels of scripts are still missing. The members are virtual so
// that the application can be exercised with a stand-in manager until the real one exists.
class CScriptManager {
public:
    virtual ~CScriptManager() = default;
    // True while a script runs.
    virtual BOOL Running() { return FALSE; }
    // Tells the script object that waits for a client operation that the operation completed.
    virtual void ReportClientCompletion() {}
    // Aborts the running script; nothing when none runs.
    virtual void AbortScript() {}
    // provisional: the services the application's idle pass and script commands call; the
    // virtual machine, the script menus and the control panel are missing, so nothing runs and
    // each call reports no error.
    virtual void UpdateUI() {}
    virtual CScriptError ResumeScript() { return CScriptError(); }
    virtual CScriptError RunTransientScript(class CScript* script) { (void)script; return CScriptError(); }
    virtual CScriptError DoScriptedCommand(UINT command) { (void)command; return CScriptError(); }
    virtual BOOL IsControlPanelVisible() { return FALSE; }
    virtual void ShowControlPanel() {}
    virtual void HideControlPanel() {}
    // provisional: the option to write the code listing to the trace after each compile
    // (DumpScriptPCode of the debug options); the manager does not keep it yet.
    virtual int KDumpPCodeAfterCompile() { return 0; }
};

// The program's script manager; null until the application creates it.
extern CScriptManager* gScriptManager;
