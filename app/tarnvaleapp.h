// CTarnvaleApp: the one application object (theApp), holder of the process-wide managers, the
// preference values and the services every part of the program calls.
#pragma once

#include "platform/core/cstring.h"
#include "foundation/editerror.h"
#include "foundation/foundservices.h"
#include "platform/core/collections.h"
#include "platform/core/logfont.h"
#include "platform/ui/cwinapp.h"

#include <map>

class CCmdTarget;
class TEditorCommand;

class CAppProxyObject;
class CCmdUI;
class CCmdLine;
class CDocArchiveList;
class CDocumentIterator;
class CFilecode;
class CHostPreferences;
class CKPageSetupDialog;
class CMainFrame;
class CScriptError;
class CScript;
class CSystemCommandResult;
class CTarnvaleDoc;
class CTarnvaleDocTemplate;
class CTimerHelper;
class CKServerConnection;
class CDecorator;

// The TCP port of the HP-UX host server when the preferences name none (or no usable one).
constexpr WORD kDefaultServerPort = 7395;

class CTarnvaleApp : public CWinApp, public CErrorReporter {
public:
    // Sets the start values of the members (see the preference reads that default to them).
    CTarnvaleApp();
    ~CTarnvaleApp() override;

    // Error reporting (app/apperrors.cpp).
    // Records the error as the last error and delivers it: aborts the running script for the
    // abort option; with no script running shows it at once (mdoShowNow) or through the command
    // queue (mdoShowLater); with a script running reports completion for the complete option.
    void ReportEditError(const CEditError& error, etMessageDisplayOption displayOption) override;
    // A copy of the last error; with clear set the last error is cleared after the copy is taken.
    CEditError GetLastError(BOOL clear);
    // Sets the last error's type to 0.
    void ClearLastError();
    // The reaction to a refused keystroke: beeps, and shows the message from the fourth refusal
    // in a row with the same message on.
    void ExpressMinorRegretsToUser(long messageNumber);
    // Queues a message command for a host server error: the given text, else the server error
    // text of the code.
    void PostServerErrorDialog(long code, const char* text);
    // True when no script is running.
    BOOL IsInteractive();
    // The command queue (documents/cmdqueue.cpp): takes over the command; an undoable one first
    // empties the redo histories (the application's and its document's); the command goes to the
    // head of the pending list, so the command posted last runs first.
    virtual void PostCommand(TEditorCommand* command);
    // Deletes the pending commands of that document; with null, every pending command.
    void FlushPendingCommands(CCmdTarget* target);
    // Stops the running script: tells the scripts' Application object (which stops the host
    // command it watches for the script), lets the script manager abort it and clears the
    // single-step and pause flags (app/appidle.cpp).
    void AbortScript();
    // The whole-file preferences of local files (LoadLocalFiles, and LocalFileMemoryLimit in
    // kilobytes), read from the INI file at start-up (app/prefs.cpp).
    long GetLoadLocalFiles() const { return fLoadLocalFiles; }
    long GetLocalFileMemoryLimit() const { return fLocalFileMemoryLimit; }
    long fLoadLocalFiles = 0;
    long fLocalFileMemoryLimit = 32;

    // Live host connections and their keep-alive (host/liveconns.cpp). Deleting one tells the
    // private clipboard and ends a close sequence aimed at it.
    void AddConnection(class CKServerConnection* connection);
    void DeleteConnection(class CKServerConnection* connection);
    // The live connection with that name (case-blind), or null.
    class CKServerConnection* FindConnection(const char* name);
    // Closes the documents of a failed connection at once; those with unsaved changes stay,
    // read-only and marked disconnected.
    void CloseDocumentsForConnection(class CKServerConnection* connection);
    // Asks the next idle pass to call DoAttention on every live connection.
    void ConnectionWantsAttention() { fConnectionAttention = TRUE; }
    // Called by each idle pass: while the attention flag was set, clears it and calls
    // DoAttention on every live connection.
    void AttendToConnections();
    // The one-second timer's work: counts ticks and, more than 60 ticks after the last
    // keep-alive pass (or after the count wrapped), sends a keep-alive on every live connection.
    void Tick();
    // True while the application shuts down (Exit under way, or ExitInstance).
    BOOL IsExiting() const { return fExiting; }
    CObList fLiveConnections;            // CKServerConnection, newest first; not owned
    BOOL fConnectionAttention = FALSE;
    DWORD fTickCount = 0;                // one-second ticks so far
    DWORD fLastKeepAliveTick = 0;        // tick count at the last keep-alive pass
    BOOL fExiting = FALSE;

    // --- Start-up (app/tarnvaleapp.cpp) ---------------------------------------------------------
    // Runs the start-up steps in order; a failing step shows its message (where it has one) and
    // returns false, after which ExitInstance frees whatever was made.
    BOOL InitInstance() override;
    // The steps of start-up, in order; false when one failed.
    BOOL RunStartUpSteps();
    // The program folder, ending in "/".
    CString GetRunPath() const { return fRunPath; }
    // The document database (null before start-up made it and after ExitInstance).
    CDocArchiveList* GetDocArchiveList() const { return fDocArchiveList; }
    // The host-document template, null when there is none.
    CTarnvaleDocTemplate* GetFirstDocTemplate() const;
    // The local-document template; the first one when only one exists.
    CTarnvaleDocTemplate* GetLocalDocTemplate() const;
    // The document of the main frame's active child window, or null.
    CTarnvaleDoc* GetActiveDocument();
    // Ends the typing session of the active document, if any.
    void EndTyping();
    // The HP-UX server port; the default when none is set (a login on port 0 would listen).
    WORD GetServerPort() const { return fServerPort ? fServerPort : kDefaultServerPort; }
    CString GetMPEServerName() const { return fMPEServer; }
    long GetMPEYarlomgrPub() const { return fMPEYarlomgrPub; }
    long GetMPEYarlomgrGroup() const { return fMPEYarlomgrGroup; }
    CSystemCommandResult* GetLastSystemCommandResult() const { return fSystemCommandResult; }
    void ReportExitCode(long code) { fLastExitCode = code; }
    long GetLastExitCode() const { return fLastExitCode; }
    // Command routing: the application's own commands and their update handlers.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
    // File, Open, Local (32774): the system's open-file dialog, then the chosen file opened.
    void OnFileOpen();
    // File, New, Local: posts the open of a new local document (documents/cmdopen.cpp).
    void OnFileNew();
    // Posts a login command for each template marked for start-up.
    void OpenAutologonConnections();
    // Reads the connection template file into the template list.
    BOOL LoadConnectionTemplates();
    // Frees the saved connection templates.
    void FreeConnectionTemplates();
    // The Favorites folders of [FavoritesList] (app/favorites.cpp).
    void LoadFavoritesList();
    void StoreFavoritesList();
    // Asks for a new folder under path; true when one was added (path then names it).
    BOOL GetNameAndAddNewFavorite(CString& path);
    // The start-up scripts of the AutoLoad folders and the language definitions, with the start-up
    // box showing progress (app/startscripts.cpp); false when the user stopped the loading or a
    // language folder had a file that failed.
    BOOL LoadStandardScripts(class CSplashBox* box = nullptr);
    BOOL LoadScriptsFromDirectory(const char* folder, class CSplashBox* box = nullptr);
    BOOL LoadStandardLanguages(class CSplashBox* box);
    BOOL LoadLanguagesFromDirectory(const char* folder, class CSplashBox* box);
    // Help (app/apphelp.cpp): the topic's page of the program's help, and a help file of the
    // program folder, each opened with the desktop's program; context requests of the classic
    // help engine are dropped.
    void GetContextHelp(const char* topic);
    void OpenHelpFile(const char* fileName);
    void WinHelp(DWORD_PTR data, UINT command = 0) override;
    // The tip of the day: at start-up only while its box is ticked, from the Help menu always;
    // the tips file "zubotips.txt" of the program folder (app/tipdlg.cpp).
    void ShowTipAtStartup();
    void ShowTipDialog();
    CString GetTipsFilename() const;
    // Help > About (57664): the about box (app/aboutdlg.cpp).
    void OnAppAbout();

    // --- Idle, timer, shut-down, scripts (app/appidle.cpp) ---------------------------------------
    // The guarded message loop: an exception escaping the loop reaches the fatal-error log.
    int Run() override;
    // Writes the fatal-error log for the reason and tells the user where it is (or that none could
    // be written); and, at start-up, shows the log a crash of the last run left.
    void ReportFatalError(const char* reason);
    void OfferFatalErrorLog();
    CString GetFatalErrorNotePath() const { return fDataFolder + "/KWLNOTE"; }
    // One idle pass; true asks for another. Does nothing before start-up has begun.
    BOOL OnIdle(LONG count) override;
    // Frees what start-up made (each manager only when it was made); returns 0.
    int ExitInstance() override;
    // One dispatch step of the command queue (documents/cmdqueue.cpp): the waiting command's
    // preflight again, or the newest pending command's; a ready command is performed. Nonzero
    // while a command waits or more are pending.
    BOOL DispatchCommand();
    // Aborts and deletes the current command when target is null or the command's document.
    void AbortCurrentCommand(CTarnvaleDoc* target);
    // The queue and undo history over this object's lists (documents/cmdqueue.cpp).
    class TCommandQueue CommandQueue();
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
    void ReportCommandCompletion(TEditorCommand* command);
    // --- Opening and creating host files (documents/cmdopen.cpp) -----------------------------------
    // Splits "TEMPLATE:path" at the first colon: true when the part before it names a template.
    BOOL ParseFullyQualifiedName(const char* text, CString& connectionName, CString& path);
    // Posts the open of a fully qualified name (after a login when the connection is not live);
    // FALSE when the text names no template.
    BOOL TryToOpenFullyQualifiedFilename(const char* text);
    // File, Open, Host (32773) and File, New, Host (32775).
    void OnOpenRemote();
    void DoOpenRemote(BOOL recovery);
    void OnNewRemoteFile();
    void DoNewRemoteFile();
    // The open document of that file, activated; else null after posting its open.
    CTarnvaleDoc* OpenFile(const char* connectionName, const char* path, BOOL openCopy, BOOL readOnly,
                           BOOL forceUnnumbered, BOOL minimised, BOOL keepOutOfRecent);
    // Posts the creation of a new file; throws CEditError (no such connection, would prompt).
    void NewFile(const char* connectionName, long languageCode, long recordLength, BOOL minimised,
                 BOOL noSavePrompt);
    CTarnvaleDoc* DocAlreadyOpen(const char* connectionName, const char* path);
    // The end of every open: tells a waiting script, reports the error, and may reopen the Open
    // Host File dialog in recovery mode.
    void FinishDocOpen(const CEditError& error, class CScriptProxyObject* proxy, BOOL noScriptNotification, BOOL reopenDialog);
    BOOL IsOpenable(const char* path) { (void)path; return TRUE; }
    // Edit Undo (57643) and Redo (32783) and their menu states.
    void OnEditUndo();
    void OnRedo();
    void OnUpdateEditUndo(CCmdUI* cmdUI);
    void OnUpdateRedo(CCmdUI* cmdUI);
    // Asks every open document to post its pending changes.
    void PostAllDocuments();
    // The application lost activation: ends typing, posts the documents, saves the database.
    void LosingControl();
    // Exit: stores every document's state and closes the documents one at a time.
    void OnAppExit();
    // Closes the next document of the close list; called again by each document once closed.
    void NextShutdownStep();
    // Cancels an Exit or a connection close in progress.
    void AbortShutdown();
    // Save All and its steps.
    void OnFileSaveAll();
    void OnUpdateFileSaveAll(CCmdUI* cmdUI);
    void NextSaveAllStep();
    void AbortSaveAll();
    // Script commands of the dynamic Script menu.
    void HandleScriptMenu(UINT command);
    void RunTransientScript(CScript* script);
    void ResumeScript();
    void ReportScriptError(const CScriptError& error);
    BOOL SetSingleStepFlag(BOOL value);
    BOOL SetPauseFlag(BOOL value);
    BOOL IsScriptPaused() const { return fPaused; }
    void OnShowScriptControlPanel();
    void OnUpdateShowScriptControlPanel(CCmdUI* cmdUI);
    void OnManageScripts();
    void OnUpdateManageScripts(CCmdUI* cmdUI);
    // True while the document is one of the open documents of the templates.
    BOOL IsOpenDocument(CTarnvaleDoc* document) const;

    // --- Preferences (app/prefs.cpp) ---------------------------------------------------------------
    long GetProfileLong(LPCTSTR section, LPCTSTR key, long defaultValue);
    BOOL WriteProfileLong(LPCTSTR section, LPCTSTR key, long value);
    // Reads the keys of [TarnvaleDefaults] read at start-up before the data folder is known.
    void LoadStartupPrefs();
    // Reads MPEServer, MPEYarlomgrPub, MPEYarlomgrGroup and MaximizeChildren.
    void LoadServerPrefs();
    // Reads the [DebugOptions] keys when DebugOptionsValid is set, hands the switches on and
    // starts the trace file they name.
    void LoadDebugOptions();
    // Hands ForceFlush to the trace file and TraceCacheManagement to the line cache.
    void ApplyDebugOptions();
    // Options, Preferences (32808) and Debug (32777) (app/prefsheet.cpp).
    void OnOptionsPrefs();
    void OnDebugOptions();
    // Set host information (32771): the default host name and the server port (app/prefsheet.cpp).
    void OnHostdialog();
    // Opens the trace file (an empty name closes it) and writes its three opening lines.
    void StartTracing(const char* fileName);
    // Every open document that still follows the default font takes the new one.
    void SetAllDocumentFonts(const LOGFONT& font);
    void LoadDefaultFont();
    const LOGFONT* GetDefaultFont() const { return fDefaultFontValid ? &fDefaultFont : nullptr; }
    // The description of the directory-listing font; null when there is none (a description
    // the platform could not make a font of counts as none) and listings use the default font.
    const LOGFONT* GetDirectoryFont() const { return fDirectoryFontValid ? &fDirectoryFont : nullptr; }
    // Brings the status bar of every document window up to date (each idle pass).
    void UpdateDocumentWindows();
    void LoadColorSchemes();
    void SaveColorSchemes();
    void AddColorToList(const CDecorator& scheme);
    void DeleteColorFromList(const char* name);
    CString SelectRestoredColorScheme(const char* text);
    CString GetColorSchemeFromName(const char* name);
    CString GetDefaultColorSchemeName() const { return fDefaultColorSchemeName; }
    void SetDefaultColorSchemeName(const char* name);
    BOOL ToggleOverwrite();
    void OnUpdateOverwriteIndicator(CCmdUI* cmdUI);
    void SetMDISizePref(long value);
    void LoadMiscellaneousPrefs();
    void StoreMiscellaneousPrefs();
    // The page setup's values from the preferences, and back into them (and the INI file).
    void SetPageDefaults(CKPageSetupDialog* dialog);
    void UpdatePageDefaults(const CKPageSetupDialog* dialog);
    CHostPreferences* GetHostPreferencesForSystemType(long type) const;
    void GetDefaultDocOptions(long type, long& wrap, long& convertTabs, long& autoindent, long& detabbedColumn,
                              long& width, long& trailingBlanks, CString& colorScheme, long& lineTermination);
    CString GetColorSchemePref(long type);
    void GetDefaultNewOptions(long type, long& width, long& languageCode, long& lineTermination);

    // --- Members ----------------------------------------------------------------------------------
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
    CHostPreferences* fHostPreferences[3] = {};   // HP-UX, MPE, local files
    CTarnvaleDocTemplate* fDocTemplates[2] = {};  // host documents, local documents
    CDocArchiveList* fDocArchiveList = nullptr;
    CFilecode* fFilecode = nullptr;
    CAppProxyObject* fAppProxy = nullptr;
    CTimerHelper* fTimerHelper = nullptr;
    UINT_PTR fTimerNumber = 0;                  // the running one-second timer; 0 when none
    CSystemCommandResult* fSystemCommandResult = nullptr;
    CCmdLine* fCmdLine = nullptr;
    BOOL fSocketsStarted = FALSE;              // WSAStartup succeeded (WSACleanup is owed)
    BOOL fInstanceStarted = FALSE;             // InitInstance has begun and ExitInstance not run
    BOOL fStartingUp = FALSE;                  // InitInstance is running its steps
    BOOL fExitRequestedDuringStartUp = FALSE;  // an Exit asked for while starting up, run after it
    BOOL fOwnsTranslatorManager = FALSE;       // start-up made gTranslatorManager
    BOOL fOwnsScriptManager = FALSE;           // start-up made gScriptManager
    BOOL fOwnsClipboardManager = FALSE;        // start-up made gClipboardManager
    BOOL fOwnsMemoryAlert = FALSE;             // start-up allocated the memory reserves
    // Command queues.
    TEditorCommand* fCurrentCommand = nullptr;
    CObList fUndoQueue;                         // undone-able commands without a document, newest first
    CObList fRedoQueue;                         // redo-able commands without a document, newest first
    // Shut-down and Save All.
    BOOL fClosingOneConnection = FALSE;
    CDocumentIterator* fCloseList = nullptr;    // documents still to be closed (owned)
    CKServerConnection* fConnectionToClose = nullptr;
    CDocumentIterator* fSaveAllList = nullptr;  // documents still to be saved (owned)
    BOOL fSaveAllLastEnabled = TRUE;
    // Scripts.
    BOOL fSingleStep = FALSE;
    BOOL fPaused = FALSE;
    BYTE fQuitAfterScript = 0;
    long fLastExitCode = 0;
    long fScrollBarWidth = 16;                  // vertical scroll bar width of the system
    long fScrollBarHeight = 16;                 // horizontal scroll bar height of the system

protected:
    // The reporter this object took over from when it was made (another application object of
    // a test); given back when this one goes.
    CErrorReporter* fOuterErrorReporter = nullptr;

    CEditError fLastError;              // the last reported error (type 0 at start)
    long fLastRegretMessage = 0;        // message of the last refused keystroke
    int fRegretCount = 0;               // refusals in a row with that message
    CObList fPendingCommands;           // commands waiting for dispatch, newest first

public:
};

extern CTarnvaleApp theApp;
// The Windows Sockets start-up data (the about box shows it).
struct WSADATA;
extern WSADATA wsadata;
// The running application object: the one AfxGetApp names when it is a CTarnvaleApp (a test may
// run its own), else theApp.
CTarnvaleApp& GetTarnvaleApp();
