// CScriptManager: the one program-wide owner of everything that runs scripts: the virtual machine,
// the list of loaded scripts and their Script-menu commands, the running script, the control
// panel with its message log, and the making of scripts from files.
#pragma once

#include "foundation/llist.h"
#include "platform/core/types.h"
#include "script/scripterror.h"

#include <vector>

class CMenu;
class CScript;
class CScriptControlPanel;
class CScriptLineSource;
class CScriptProxyObject;
class CScriptVM;
class CSymbolTableEntry;
class TDynString;

// The command numbers of the Script menu.
constexpr UINT kFirstScriptMenuCommand = 0xA500;
constexpr UINT kLastScriptMenuCommand = 0xA5FF;

// One loaded script: its element in the manager's list, the script, the popup of its ON COMMAND
// handlers (or null) and the command of its outer block (0 when none). Only the manager makes
// them; the script is not deleted with the hook.
class CScriptHookInfo {
public:
    explicit CScriptHookInfo(CScript* script);
    CScriptHookInfo(const CScriptHookInfo&) = delete;
    CScriptHookInfo& operator=(const CScriptHookInfo&) = delete;
    // Destroys the command menu and unlinks the element.
    virtual ~CScriptHookInfo();
    virtual CMenu* GetCommandMenu() const { return fCommandMenu; }
    virtual CScript* GetScript() const { return fScript; }
    virtual UINT GetOuterBlockCommand() const { return fOuterBlockCommand; }

private:
    friend class CScriptManager;
    CLLChild fElement;
    CScript* fScript;
    CMenu* fCommandMenu = nullptr;
    UINT fOuterBlockCommand = 0;
};

// Walks the loaded scripts (newest first), yielding each hook's script.
class CScriptIterator : public CLLIterator {
public:
    explicit CScriptIterator(const CLLMom* list) : CLLIterator(list) {}
    void* Next() override;
};

class CScriptManager {
public:
    // The application object is not owned; with dump set every compile writes its code listing
    // to the trace.
    explicit CScriptManager(CScriptProxyObject* application = nullptr, int dumpPCode = 0);
    CScriptManager(const CScriptManager&) = delete;
    CScriptManager& operator=(const CScriptManager&) = delete;
    // Deletes the machine, the control panel and every loaded script with its hook.
    virtual ~CScriptManager();

    // --- Loaded scripts -----------------------------------------------------------------------
    // Adds the script (or replaces the loaded one of its name in its place); 0 when the script of
    // that name is active in the running script and stays. Initialises it and rebuilds the menus.
    virtual int AddScript(CScript* script);
    // Unloads the script; false (nothing removed) while it is active in the running script. The
    // caller owns the script afterwards. A script that is not loaded gives true.
    virtual BOOL RemoveScript(const char* name);
    virtual BOOL RemoveScript(CScript* script);
    // The first loaded script of that name (letter case ignored), or null.
    virtual CScript* FindScript(const char* name);
    // With *script given, its subroutine of that name; with null, the first loaded script that
    // has one (written back). Null when none.
    virtual CSymbolTableEntry* FindSubroutine(const char* name, CScript** script);
    virtual CSymbolTableEntry* FindScriptProperty(const char* scriptName, const char* propertyName);
    virtual CScriptProxyObject* GetApplicationObject() { return fApplication; }
    // A new iterator over the loaded scripts (the caller deletes it).
    virtual CScriptIterator* GetScriptIterator() { return new CScriptIterator(&fScripts); }
    // A new iterator over the hooks, for the main frame's Script menu (the caller deletes it).
    virtual CLLIterator* GetScriptHookInfoIterator() { return new CLLIterator(&fScripts); }

    // --- Running --------------------------------------------------------------------------------
    virtual CScriptError StartScriptExecution(CScript* script, int32_t index);
    // Runs a script the manager does not own (a document's, the command line's).
    virtual CScriptError RunTransientScript(CScript* script);
    // One more line of the running script.
    virtual CScriptError ResumeScript();
    virtual BOOL Running() { return fRunning ? TRUE : FALSE; }
    // Lines of the running script while runOn (asked at the start of each line after the first)
    // says so: until it says no, a method waits, or the script ends.
    virtual CScriptError ResumeScriptWhile(bool (*runOn)(void* context), void* context);
    // Stops the running script (tells its waiting object first).
    virtual void AbortScript();
    virtual void UpdateUI();
    // The host operation the suspended object waits for has ended.
    virtual void ReportClientCompletion();
    virtual long CurrentLine();
    virtual const char* CurrentScriptName();
    virtual int KDumpPCodeAfterCompile() { return fDumpPCode; }
    // Records the object whose method waits (null when it resumes); the previous one.
    virtual CScriptProxyObject* ProxySuspending(CScriptProxyObject* object);
    // The object stops waiting for good (its wait timed out, or it is being deleted): the
    // manager no longer reports completions to it.
    void ForgetSuspended(const CScriptProxyObject* object)
    {
        if (fSuspendedObject == object)
            fSuspendedObject = nullptr;
    }
    // Deletes a script its owner gives up; one that the running script still uses is kept until
    // the run ends.
    virtual void DisposeOfScript(CScript* script);

    // --- Script menu ------------------------------------------------------------------------------
    virtual void PrepareCommandMenus();
    virtual void CommandMenusWereTrashedByWindows();
    // Starts the script code a Script-menu command stands for. While a script runs nothing is
    // started: one machine runs one script.
    virtual CScriptError DoScriptedCommand(UINT command);

    // --- Making scripts ---------------------------------------------------------------------------
    // Makes a script from a file and adds it; error 137 when a script of that name is active.
    virtual CScriptError LoadScriptFile(const char* path, CScript** script = nullptr);
    // A local source (.ksl) or compiled (.ksc) file, an open document, or "TEMPLATE:path" on a
    // host. Null with the error set when no script could be made; the caller owns the script.
    virtual CScript* MakeScriptFromFile(const char* path, CScriptError& error);

    // --- Windows and services of the machine --------------------------------------------------------
    virtual void ShowControlPanel();
    virtual void HideControlPanel();
    virtual BOOL IsControlPanelVisible() { return fPanelVisible ? TRUE : FALSE; }
    // The panel, made on first need (its window on its first showing).
    virtual CScriptControlPanel* GetControlPanel();
    // WRITELOG: to the control panel's log.
    virtual void WriteLog(const char* text, int length);
    // STOP's message box with an OK button.
    virtual void ShowStopMessage(const char* text);
    // BEEP: the message beep, or the named sound file.
    virtual void Beep(const char* soundFile);
    // DIALOG: the prompt dialog; 1 for OK, 2 for Cancel, and the edit box's text.
    virtual int ShowPromptDialog(const char* message, bool cancel, bool edit, TDynString& text);

    CScriptVM* GetVM() const { return fVM; }
    // The script was ended while the machine ran a step: it stops as soon as it can.
    bool IsEndingScript() const { return fResetAfterRun; }

protected:
    // Keeps the running flag by the result of a run; frees the scripts given up meanwhile when
    // the run has ended.
    CScriptError ApplyRunningRule(const CScriptError& error);
    // One run of the machine in line mode, then the running rule. A script ended (AbortScript)
    // while the machine was in the middle of its step is cleared away once the step is over.
    CScriptError RunMachine();
    // Makes the line source of a host file that is not open (a login first when needed).
    virtual CScriptLineSource* MakeHostLineSource(const char* host, const char* file, CScriptError& error);

private:
    CScriptHookInfo* FindHook(const CScript* script) const;
    void FreeRetiredScripts();

    CScriptVM* fVM;
    CScriptProxyObject* fApplication;
    CLLMom fScripts;
    int fDumpPCode;
    CScriptProxyObject* fSuspendedObject = nullptr;
    CScriptControlPanel* fControlPanel = nullptr;
    bool fRunning = false;
    bool fInRun = false;            // the machine is running a step
    bool fResetAfterRun = false;    // the script was ended during that step
    bool fPanelVisible = false;
    std::vector<CScript*> fRetired;
};

// The program's script manager; null until the application creates it.
extern CScriptManager* gScriptManager;
