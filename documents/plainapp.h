// CPlainEditorApp: the application object of a program built without the application floor (a
// tool, a benchmark, a fuzz target, the tests of the floors below it). The command queue, the last
// error and the preference values are CEditorApp's own; every other service gives the plain answer
// of a program without windows, scripts or a main frame: no template beyond those set, no active
// document, no script running, the live connections kept by the host floor. GetEditorApp makes
// one on first use when no application object exists.
#pragma once

#include "documents/commands.h"
#include "documents/editorapp.h"
#include "host/hostservices.h"
#include "host/ksvrconn.h"
#include "platform/ui/msgbox.h"

class CPlainEditorApp : public CEditorApp {
public:
    CPlainEditorApp() : CEditorApp("Tarnvale") {}
    CPlainEditorApp(const CPlainEditorApp&) = delete;
    CPlainEditorApp& operator=(const CPlainEditorApp&) = delete;

    // What the application does with an error when no script runs: it becomes the last error and
    // is shown at once, or later through the queue (which is emptied first).
    void ReportEditError(const CEditError& error, etMessageDisplayOption displayOption) override
    {
        fLastError = error;
        if (fLastError.fType == yeNoError)
            return;
        if (displayOption == mdoShowNow) {
            AfxMessageBox(fLastError.GetErrorMessage(), MB_OK);
        } else if (displayOption == mdoShowLater) {
            FlushPendingCommands(nullptr);
            PostCommand(new TEditorInteractCommand(fLastError.GetErrorMessage()));
        }
    }
    void ExpressMinorRegretsToUser(long) override {}
    BOOL IsInteractive() override { return TRUE; }
    void ReportCommandCompletion(TEditorCommand*) override {}

    // The live connections are the host floor's own (a program without the application keeps
    // them there).
    void AddConnection(CKServerConnection* connection) override { GetHostServices().AddConnection(connection); }
    void DeleteConnection(CKServerConnection* connection) override { GetHostServices().DeleteConnection(connection); }
    CKServerConnection* FindConnection(const char* name) override { return GetHostServices().FindConnection(name); }
    void CloseDocumentsForConnection(CKServerConnection*) override {}
    void AttendToConnections() override { fConnectionAttention = FALSE; }
    void Tick() override { ++fTickCount; }

    CTarnvaleDocTemplate* GetFirstDocTemplate() const override { return fDocTemplates[0]; }
    CTarnvaleDocTemplate* GetLocalDocTemplate() const override
    {
        return fDocTemplates[1] ? fDocTemplates[1] : fDocTemplates[0];
    }
    CTarnvaleDoc* GetActiveDocument() override { return nullptr; }
    void EndTyping() override {}
    BOOL ParseFullyQualifiedName(const char*, CString&, CString&) override { return FALSE; }
    BOOL TryToOpenFullyQualifiedFilename(const char*) override { return FALSE; }
    void DoOpenRemote(BOOL) override {}
    CTarnvaleDoc* OpenFile(const char*, const char*, BOOL, BOOL, BOOL, BOOL, BOOL) override { return nullptr; }
    void NewFile(const char*, long, long, BOOL, BOOL) override {}
    CTarnvaleDoc* DocAlreadyOpen(const char*, const char*) override { return nullptr; }
    void FinishDocOpen(const CEditError&, CScriptProxyObject*, BOOL, BOOL) override {}
    void NextShutdownStep() override {}
    void AbortShutdown() override { fExiting = FALSE; }
    void OnFileSaveAll() override {}
    void NextSaveAllStep() override {}
    void AbortSaveAll() override {}

    void AbortScript() override {}
    void RunTransientScript(CScript*) override {}
    void ReportScriptError(const CScriptError&) override {}
    BOOL SetSingleStepFlag(BOOL) override { return FALSE; }
    BOOL SetPauseFlag(BOOL) override { return FALSE; }
    BOOL IsScriptPaused() const override { return FALSE; }
    CString GetScriptParameters() const override { return CString(); }

    void GetContextHelp(const char*) override {}
    void OpenHelpFile(const char*) override {}

    long GetProfileLong(LPCTSTR section, LPCTSTR key, long defaultValue) override
    {
        return static_cast<int>(GetProfileInt(section, key, static_cast<int>(defaultValue)));
    }
    BOOL WriteProfileLong(LPCTSTR section, LPCTSTR key, long value) override
    {
        return WriteProfileInt(section, key, static_cast<int>(value));
    }
    CString SelectRestoredColorScheme(const char*) override { return CString(); }
    CString GetColorSchemeFromName(const char*) override { return CString(); }
    CString GetColorSchemePref(long) override { return CString(); }
    void GetDefaultDocOptions(long, long&, long&, long&, long&, long&, long&, CString&, long&) override {}
    void GetDefaultNewOptions(long, long&, long&, long&) override {}
    BOOL ToggleOverwrite() override
    {
        fOverwrite = !fOverwrite;
        return fOverwrite ? TRUE : FALSE;
    }
    void SetMDISizePref(long) override {}
    void SetPageDefaults(CKPageSetupDialog*) override {}
    void UpdatePageDefaults(const CKPageSetupDialog*) override {}
};
