// CScriptManager: the one program-wide manager of the loaded and running scripts.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"
#include "script/scripterror.h"

class CMenu;

// provisional: one command hook of a loaded script (menu text, group name, command number or
// submenu); the script manager's hook list is missing.
struct TScriptHookInfo {
    CString text;
    CString group;
    UINT command = 0;
    CMenu* submenu = nullptr;   // belongs to the script
};

// provisional: walks the command hooks of the loaded scripts; yields none until the script
// manager keeps hooks.
class CScriptHookInfoIterator {
public:
    virtual ~CScriptHookInfoIterator() = default;
    // The next hook; false after the last.
    virtual BOOL GetNext(TScriptHookInfo& info) { (void)info; return FALSE; }
};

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

    // provisional: the services the virtual machine calls while a script runs; the list of loaded
    // scripts, the log window, INVOKE's script files and the message boxes are missing, so the
    // defaults find nothing, show nothing and fail to load.
    // The application object (YARLO), or null.
    virtual class CScriptProxyObject* GetApplicationObject() { return nullptr; }
    // The loaded script of that name (letter case ignored), or null.
    virtual class CScript* FindLoadedScript(const char* name) { (void)name; return nullptr; }
    // The first loaded script, most recently added first, with a subroutine of that name.
    virtual class CSymbolTableEntry* FindSubroutine(const char* name, class CScript** script)
    {
        (void)name, (void)script;
        return nullptr;
    }
    // Makes a runnable script from a script file for INVOKE; the caller owns it.
    virtual CScriptError MakeScriptFromFile(const char* path, class CScript** script)
    {
        (void)path, (void)script;
        return CScriptError(137, 0);
    }
    // WRITELOG's text.
    virtual void WriteLog(const char* text, int length) { (void)text, (void)length; }
    // STOP's message box with an OK button.
    virtual void ShowStopMessage(const char* text) { (void)text; }
    // BEEP: the message beep, or the sound file of that name when one is given.
    virtual void Beep(const char* soundFile) { (void)soundFile; }
    // DIALOG: the prompt dialog; answers 1 for OK and 2 for Cancel, and the edit box's text.
    virtual int ShowPromptDialog(const char* message, bool cancel, bool edit, class TDynString& text)
    {
        (void)message, (void)cancel, (void)edit, (void)text;
        return 1;
    }
    // provisional: the iterator over the loaded scripts' command hooks (the caller frees it); the
    // hook list is missing, so it yields none.
    virtual CScriptHookInfoIterator* GetScriptHookInfoIterator() { return new CScriptHookInfoIterator; }
    // provisional: told that the script items of a menu were removed; nothing is kept yet.
    virtual void CommandMenusWereTrashedByWindows() {}
    // provisional: prepares the scripts' command menus again; nothing is kept yet.
    virtual void PrepareCommandMenus() {}
    // provisional: compiles a source file or reads a compiled one and adds the script; the
    // compiler and the script list are missing, so nothing is loaded and no error is given.
    virtual CScriptError LoadScriptFile(const char* path) { (void)path; return CScriptError(); }
};

// The program's script manager; null until the application creates it.
extern CScriptManager* gScriptManager;
