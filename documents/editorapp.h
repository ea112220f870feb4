// CEditorApp: the application object as the documents, their views and the scripts see it. It
// holds the preference values they read and declares the services they call (report an error,
// post a command, the live connections, opening files, the shut-down and Save All steps); the
// program's application object derives from it and carries the services out.
#pragma once

#include "foundation/editerror.h"
#include "foundation/foundservices.h"
#include "platform/core/collections.h"
#include "platform/core/cstring.h"
#include "platform/core/logfont.h"
#include "platform/ui/cwinapp.h"

#include <map>

class CCmdTarget;
class CDocArchiveList;
class CKPageSetupDialog;
class CKServerConnection;
class CScript;
class CScriptError;
class CScriptProxyObject;
class CSystemCommandResult;
class CTarnvaleDoc;
class CTarnvaleDocTemplate;
class TCommandQueue;
class TEditorCommand;

// The TCP port of the HP-UX host server when the preferences name none (or no usable one).
constexpr WORD kDefaultServerPort = 7395;

class CEditorApp : public CWinApp, public CErrorReporter {
public:
    explicit CEditorApp(const char* appName);
    ~CEditorApp() override;

    // --- Errors ---------------------------------------------------------------------------------
    // A copy of the last error; with clear set the last error is cleared after the copy is taken.
    virtual CEditError GetLastError(BOOL clear);
    // Sets the last error's type to 0.
    virtual void ClearLastError();
    // The reaction to a refused keystroke: beeps, and shows the message from the fourth refusal
    // in a row with the same message on.
    virtual void ExpressMinorRegretsToUser(long messageNumber) = 0;
    // Queues a message command for a host server error: the given text, else the server error
    // text of the code.
    virtual void PostServerErrorDialog(long code, const char* text);
    // A host fault: a person at the desk is told in a box. While a script runs nobody is there to
    // answer one: the text goes to the Script Control log and standard error and becomes the
    // error the script's waiting method ends with, which it can trap; with endWait that
    // method's wait ends with it now, else when the request's own end is seen. The fault of a
    // host window is that window's (its fHostFault), never the error of another window's method.
    void ReportHostFault(const CString& text, bool endWait = false, CTarnvaleDoc* document = nullptr);
    // True when no script is running.
    virtual BOOL IsInteractive() = 0;

    // --- The command queue and the undo history -------------------------------------------------
    // Takes over the command; an undoable one first empties the redo histories (the application's
    // and its document's); the command goes to the head of the pending list, so the command
    // posted last runs first.
    virtual void PostCommand(TEditorCommand* command);
    // Deletes the pending commands of that document; with null, every pending command.
    virtual void FlushPendingCommands(CCmdTarget* target);
    // One dispatch step of the command queue (documents/cmdqueue.cpp): the waiting command's
    // preflight again, or the newest pending command's; a ready command is performed. Nonzero
    // while a command waits or more are pending.
    virtual BOOL DispatchCommand();
    // Aborts and deletes the current command when target is null or the command's document.
    virtual void AbortCurrentCommand(CTarnvaleDoc* target);
    // The queue and undo history over this object's lists.
    TCommandQueue CommandQueue();
    void PerformCommand(TEditorCommand* command);
    void PlaceOnUndoQueue(TEditorCommand* command);
    void PlaceOnRedoQueue(TEditorCommand* command);
    void FlushUndoQueue();
    void FlushRedoQueue();
    BOOL RemoveFromUndoQueues(TEditorCommand* command);
    // Empties the undo and redo stacks of every open document and the application's queues.
    void GlobalDisableUndo();
    // Whether a command is waiting in the queue or running.
    BOOL CommandsPending() const { return !fPendingCommands.IsEmpty() || fCurrentCommand != nullptr; }
    // Tells the script manager that the client operation a script waited for has completed.
    virtual void ReportCommandCompletion(TEditorCommand* command) = 0;

    // --- Live host connections and their keep-alive ---------------------------------------------
    virtual void AddConnection(CKServerConnection* connection) = 0;
    virtual void DeleteConnection(CKServerConnection* connection) = 0;
    // The live connection with that name (case-blind), or null.
    virtual CKServerConnection* FindConnection(const char* name) = 0;
    // Closes the documents of a failed connection at once; those with unsaved changes stay,
    // read-only and marked disconnected.
    virtual void CloseDocumentsForConnection(CKServerConnection* connection) = 0;
    // Asks the next idle pass to call DoAttention on every live connection.
    void ConnectionWantsAttention() { fConnectionAttention = TRUE; }
    // While the attention flag was set, clears it and calls DoAttention on every live connection.
    virtual void AttendToConnections() = 0;
    // The one-second timer's work: counts ticks and sends the keep-alives when they are due.
    virtual void Tick() = 0;
    // True while the application shuts down (Exit under way, or ExitInstance).
    BOOL IsExiting() const { return fExiting; }
    // True from the end of a -q run's script on: nobody is there to answer a question, so every
    // question of the end takes the answer that keeps the text without asking (a changed text
    // goes to the Recovered folder, named on standard error) and the end goes on by itself.
    BOOL IsUnattendedExit() const { return fUnattendedExit; }
    // The end of a -q run kept a changed text aside in the Recovered folder (written), or could
    // write it neither there nor where it belongs (not written). What the run's exit code says.
    void NoteTextKeptAside(bool written)
    {
        if (written)
            ++fTextsKeptAside;
        else
            fTextNotKept = TRUE;
    }
    // Whether nobody can answer a box now: a script runs (a box would hold it), or the end of a
    // -q run is under way.
    BOOL NobodyToAnswer() { return !IsInteractive() || IsUnattendedExit(); }
    // Says a message where nobody is there to read a box: on standard error (and, in the
    // program, in the Script Control log).
    virtual void SayUnattended(const char* text);
    // The exit code of a -q run that ended by itself: 0 when nothing was kept aside, 3 when some
    // text was kept in the Recovered folder, 4 when a changed text could not be written at all.
    int UnattendedExitCode() const { return fTextNotKept ? 4 : fTextsKeptAside > 0 ? 3 : 0; }

    // --- Documents ------------------------------------------------------------------------------
    // The document database (null before start-up made it and after ExitInstance).
    CDocArchiveList* GetDocArchiveList() const { return fDocArchiveList; }
    // The host-document template, null when there is none; the local-document template.
    virtual CTarnvaleDocTemplate* GetFirstDocTemplate() const = 0;
    virtual CTarnvaleDocTemplate* GetLocalDocTemplate() const = 0;
    // The document of the main frame's active child window, or null.
    virtual CTarnvaleDoc* GetActiveDocument() = 0;
    // Ends the typing session of the active document, if any.
    virtual void EndTyping() = 0;
    // True while the document is one of the open documents of the templates.
    virtual BOOL IsOpenDocument(CTarnvaleDoc* document) const;
    // Splits "TEMPLATE:path" at the first colon: true when the part before it names a template.
    virtual BOOL ParseFullyQualifiedName(const char* text, CString& connectionName, CString& path) = 0;
    // Posts the open of a fully qualified name (after a login when the connection is not live);
    // FALSE when the text names no template.
    virtual BOOL TryToOpenFullyQualifiedFilename(const char* text) = 0;
    // The Open Host File dialog (in recovery mode after a failed open).
    virtual void DoOpenRemote(BOOL recovery) = 0;
    // The open document of that file, activated; else null after posting its open.
    virtual CTarnvaleDoc* OpenFile(const char* connectionName, const char* path, BOOL openCopy, BOOL readOnly,
                                   BOOL forceUnnumbered, BOOL minimised, BOOL keepOutOfRecent) = 0;
    // Posts the creation of a new file; throws CEditError (no such connection, would prompt).
    virtual void NewFile(const char* connectionName, long languageCode, long recordLength, BOOL minimised,
                         BOOL noSavePrompt) = 0;
    virtual CTarnvaleDoc* DocAlreadyOpen(const char* connectionName, const char* path) = 0;
    // The end of every open: tells a waiting script, reports the error, and may reopen the Open
    // Host File dialog in recovery mode.
    virtual void FinishDocOpen(const CEditError& error, CScriptProxyObject* proxy, BOOL noScriptNotification,
                               BOOL reopenDialog) = 0;
    BOOL IsOpenable(const char* path) { (void)path; return TRUE; }
    // Asks every open document to post its pending changes.
    virtual void PostAllDocuments();
    // The shut-down and Save All steps: each document calls the next step once it is done.
    virtual void NextShutdownStep() = 0;
    virtual void AbortShutdown() = 0;
    virtual void OnFileSaveAll() = 0;
    virtual void NextSaveAllStep() = 0;
    virtual void AbortSaveAll() = 0;
    // The Favorites folders of [FavoritesList] (documents/favorites.cpp).
    void LoadFavoritesList();
    void StoreFavoritesList();
    // Asks for a new Favorites folder under path; true when one was added (path then names it).
    BOOL GetNameAndAddNewFavorite(CString& path);

    // --- Scripts --------------------------------------------------------------------------------
    // Stops the running script.
    virtual void AbortScript() = 0;
    virtual void RunTransientScript(CScript* script) = 0;
    virtual void ReportScriptError(const CScriptError& error) = 0;
    virtual BOOL SetSingleStepFlag(BOOL value) = 0;
    virtual BOOL SetPauseFlag(BOOL value) = 0;
    virtual BOOL IsScriptPaused() const = 0;
    // The parameters the command line gave its script (empty without one).
    virtual CString GetScriptParameters() const = 0;
    CSystemCommandResult* GetLastSystemCommandResult() const { return fSystemCommandResult; }
    void ReportExitCode(long code) { fLastExitCode = code; }
    long GetLastExitCode() const { return fLastExitCode; }

    // --- Help -----------------------------------------------------------------------------------
    // The topic's page of the program's help, and a help file of the program folder.
    virtual void GetContextHelp(const char* topic) = 0;
    virtual void OpenHelpFile(const char* fileName) = 0;

    // --- Preferences ----------------------------------------------------------------------------
    virtual long GetProfileLong(LPCTSTR section, LPCTSTR key, long defaultValue) = 0;
    virtual BOOL WriteProfileLong(LPCTSTR section, LPCTSTR key, long value) = 0;
    // The whole-file preferences of local files (LoadLocalFiles, and LocalFileMemoryLimit in
    // kilobytes).
    long GetLoadLocalFiles() const { return fLoadLocalFiles; }
    long GetLocalFileMemoryLimit() const { return fLocalFileMemoryLimit; }
    // The program folder, ending in "/".
    CString GetRunPath() const { return fRunPath; }
    // The HP-UX server port; the default when none is set (a login on port 0 would listen).
    WORD GetServerPort() const { return fServerPort ? fServerPort : kDefaultServerPort; }
    CString GetMPEServerName() const { return fMPEServer; }
    long GetMPEYarlomgrPub() const { return fMPEYarlomgrPub; }
    long GetMPEYarlomgrGroup() const { return fMPEYarlomgrGroup; }
    const LOGFONT* GetDefaultFont() const { return fDefaultFontValid ? &fDefaultFont : nullptr; }
    // The description of the directory-listing font; null when there is none.
    const LOGFONT* GetDirectoryFont() const { return fDirectoryFontValid ? &fDirectoryFont : nullptr; }
    CString GetDefaultColorSchemeName() const { return fDefaultColorSchemeName; }
    virtual CString SelectRestoredColorScheme(const char* text) = 0;
    virtual CString GetColorSchemeFromName(const char* name) = 0;
    virtual CString GetColorSchemePref(long type) = 0;
    virtual void GetDefaultDocOptions(long type, long& wrap, long& convertTabs, long& autoindent,
                                      long& detabbedColumn, long& width, long& trailingBlanks, CString& colorScheme,
                                      long& lineTermination) = 0;
    virtual void GetDefaultNewOptions(long type, long& width, long& languageCode, long& lineTermination) = 0;
    virtual BOOL ToggleOverwrite() = 0;
    virtual void SetMDISizePref(long value) = 0;
    // The page setup's values from the preferences, and back into them (and the INI file).
    virtual void SetPageDefaults(CKPageSetupDialog* dialog) = 0;
    virtual void UpdatePageDefaults(const CKPageSetupDialog* dialog) = 0;

    // --- Members --------------------------------------------------------------------------------
    long fLoadLocalFiles = 0;
    long fLocalFileMemoryLimit = 32;
    // Live connections.
    CObList fLiveConnections;            // CKServerConnection, newest first; not owned
    BOOL fConnectionAttention = FALSE;
    DWORD fTickCount = 0;                // one-second ticks so far
    DWORD fLastKeepAliveTick = 0;        // tick count at the last keep-alive pass
    BOOL fExiting = FALSE;
    BOOL fUnattendedExit = FALSE;
    long fTextsKeptAside = 0;     // texts the end of a -q run wrote to the Recovered folder
    BOOL fTextNotKept = FALSE;    // a changed text the end of a -q run could not write anywhere
    // Folders and files.
    CString fUserFolder;             // the user folder ($XDG_CONFIG_HOME/yarlo)
    CString fIniFileName;            // the INI file in the user folder
    CString fDataFolder;             // the user folder, "/" and RootDir
    CString fRunPath;                // the program folder, ending in "/"
    CString fDocArchivePath;         // the document database
    CString fDocArchiveBackupPath;   // its backup
    // Preferences of [TarnvaleDefaults] read at start-up.
    long fCaretPos = 1;
    long fMatchParensWhileTyping = 1;
    long fUseAudibleWarningsForParens = 1;
    long fUndefinedCaretOK = 0;
    long fWordSelectionIncludeSpaces = 0;
    long fAlwaysUseRulerBar = 0;
    long fAlwaysShowInvisibles = 0;
    long fAutoindent = 1;
    long fAutoPushOnFind = 0;
    long fIgnoreCasePref = 2;
    long fSearchEntireFilePref = 2;
    long fSmartSearchPref = 2;
    long fReleaseOnClose = 0;
    long fAutoPostYarloWorkfiles = 1;
    long fCheckServerTimestamps = 1;
    CString fUserScriptDirectory;
    CString fUserLanguageDirectory;
    CString fHostName;
    WORD fServerPort = kDefaultServerPort;
    long fHotZone = 3;
    long fOverwrite = 0;
    CString fConnTemplateFilename;
    CString fRootDir;
    CString fMPEServer;
    long fMPEYarlomgrPub = 0;
    long fMPEYarlomgrGroup = 0;
    long fMaximizeChildren = 0;
    LOGFONT fDefaultFont{};
    BOOL fDefaultFontValid = FALSE;
    LOGFONT fDirectoryFont{};
    BOOL fDirectoryFontValid = FALSE;
    CString fDefaultColorSchemeName;
    std::map<CString, CString> fColorSchemes;   // upper-cased scheme name -> scheme text
    BOOL fSchemesFromIni = FALSE;               // the map came from (or was written to) the file
    // Preferences of LoadMiscellaneousPrefs.
    long fPrintHeader = 1;
    long fPrintLineNumbers = 0;
    long fPrintAbsoluteLines = 0;
    long fWrapLongLines = 1;
    CString fPrinterHeader;
    long fPrinterTopMargin = 3600;
    long fPrinterLeftMargin = 3600;
    long fPrinterRightMargin = 3600;
    long fPrinterBottomMargin = 3600;
    long fUM = 0;
    long fPrinterLinesPerPage = 60;
    long fPrinterColorPrinting = 0;
    long fTabRepeatCount = 0;
    long fLiveScrollingOnRemote = 0;
    long fAutoSave = 0;
    long fAutoSaveInterval = 10;
    long fAutoSaveUnits = 1;
    long fBreakpointColor = 192;
    long fCurrentLineMarkerColor = 65535;
    long fWheelScrollQuantum = 3;
    long fMaxItemsInLists = 20;
    DWORD fCustomColors[16] = {};   // the colour picker's shared custom colours
    // Debug options of [DebugOptions].
    long fDebugOptionsValid = 0;
    long fTraceCacheManagement = 0;
    long fTraceEditorView = 0;
    long fTraceOutgoingBuffers = 0;
    long fTraceIncomingBuffers = 0;
    long fTraceRorudManagement = 0;
    long fTraceIncomingMessages = 0;
    long fTraceOutgoingMessages = 0;
    long fTraceWindowControl = 0;
    long fTraceToIDE = 0;
    long fTraceServer = 0;
    long fTraceServerLogConsole = 0;
    long fCommQualityPercent = 100;
    long fForceFlush = 0;
    CString fLogFileName;
    long fDumpScriptPCode = 0;
    // Managers made by start-up and freed by ExitInstance.
    CTarnvaleDocTemplate* fDocTemplates[2] = {};  // host documents, local documents
    CDocArchiveList* fDocArchiveList = nullptr;
    CSystemCommandResult* fSystemCommandResult = nullptr;
    // Command queues.
    TEditorCommand* fCurrentCommand = nullptr;
    CObList fUndoQueue;                         // undone-able commands without a document, newest first
    CObList fRedoQueue;                         // redo-able commands without a document, newest first
    long fLastExitCode = 0;

protected:
    CObList fPendingCommands;           // commands waiting for dispatch, newest first
    CEditError fLastError;              // the last reported error (type 0 at start)
};

// The running application object: the one AfxGetApp names when it is a CEditorApp (a test may
// run its own), else the first one made (the program's); a program without one gets the plain
// application (documents/plainapp.h), made on first use.
CEditorApp& GetEditorApp();
