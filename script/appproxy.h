// CAppProxyObject: the scripts' Application object, named YARLO in scripts: application
// preferences, files, connections, scripts, connection templates and commands (the command
// methods are in script/appcmds.cpp). There is one, made by start-up and kept by the script
// manager.
#pragma once

#include "script/scriptproxy.h"

class CEditorApp;
class CSystemCommandMonitor;
class CScriptingHostOutputStream;

class CAppProxyObject : public TZuboScriptProxy<CAppProxyObject> {
public:
    static constexpr long kDescriptorResource = 186;
    static const Row kMethodTable[];

    explicit CAppProxyObject(CEditorApp* app);
    ~CAppProxyObject() override;

    // Loads the class's descriptor; true when it is ready (start-up ends otherwise).
    virtual BOOL InitTables() { return InitializeTables() ? TRUE : FALSE; }
    CString GetIDString() override { return "Yarlo"; }
    bool GetProperty(etSymbolType& type, utSymbolValue& value, long id) override;
    bool SetProperty(etSymbolType type, utSymbolValue value, long id) override;

    // A script is about to run: the open state is cleared, a host command still attached is
    // left to finish on its own and its output dropped.
    virtual void ScriptStarting();
    // The running script is being aborted: a host command still attached is stopped.
    virtual void ScriptAborting();
    // Ends at once every host command this object started that is still running, attached or
    // left to finish on its own (when the object goes, at the program's end).
    void EndHostMonitors();
    // Host command monitors of scripts still alive, of every Application object.
    static size_t LiveHostMonitorCount();
    // False (with the question to ask) while a host command is attached.
    virtual bool OkayToAbort(CString& message);
    // The end of an open or a new file a script asked for; proxy is the File object, null on
    // failure.
    virtual void FinishPendingOpen(const class CEditError& error, CScriptProxyObject* proxy);
    // A pending call given up (time-out or abort) also forgets the open it waited for.
    void MethodAborted() override;

    bool OpenDoc(tProxyMethodCall& call);
    bool OpenConnection(tProxyMethodCall& call);
    bool NewDoc(tProxyMethodCall& call);
    bool Undo(tProxyMethodCall& call);
    bool Redo(tProxyMethodCall& call);
    bool Quit(tProxyMethodCall& call);
    bool FindOpenFile(tProxyMethodCall& call);
    bool DateTime(tProxyMethodCall& call);
    bool LoadScript(tProxyMethodCall& call);
    bool UnloadScript(tProxyMethodCall& call);
    bool ShellCommand(tProxyMethodCall& call);
    bool HostCommand(tProxyMethodCall& call);
    bool DOSCommand(tProxyMethodCall& call);
    bool GetDirectoryIterator(tProxyMethodCall& call);
    bool HostCommandStatus(tProxyMethodCall& call);
    bool HostCommandAbort(tProxyMethodCall& call);
    bool NewConnectionTemplate(tProxyMethodCall& call);
    bool DeleteConnectionTemplate(tProxyMethodCall& call);
    bool FindConnectionTemplate(tProxyMethodCall& call);
    bool GetConnectionTemplateIterator(tProxyMethodCall& call);

    bool IsOpenPending() const { return fOpenPending; }
    CSystemCommandMonitor* GetHostMonitor() const { return fHostMonitor; }

private:
    // The repeated call of a pending open or newfile: collects the result once it arrived.
    bool CollectPendingOpen(tProxyMethodCall& call);
    void ClearOpenState();
    // The outcome of a local command posted for the script, once it reported completion.
    bool CollectLocalCommand(tProxyMethodCall& call, bool exitCodeRecord);
    // Collects an ended host command into the finished record (Running/Finished first when
    // status is set; abort leaves out the host-editor result and JCW).
    bool CollectHostCommand(tProxyMethodCall& call, bool status, bool abort);
    // Lets an attached host command run on by itself; its output is no longer collected.
    void DetachHostMonitor(bool abort);

    CEditorApp* fApp;
    bool fOpenPending = false;
    bool fOpenFinished = false;
    CScriptError fOpenError;
    CScriptProxyObject* fOpenedObject = nullptr;   // one reference held while kept
    CSystemCommandMonitor* fHostMonitor = nullptr;
    CScriptingHostOutputStream* fOutputCollector = nullptr;
};
