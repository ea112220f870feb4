// CTarnvaleApp: the one application object (theApp), holder of the process-wide managers, the
// preference values and the services every part of the program calls.
#pragma once

#include "documents/editorapp.h"
#include "platform/core/cstring.h"
#include "platform/core/collections.h"
#include "platform/core/logfont.h"
#include "platform/ui/msgbox.h"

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

class CTarnvaleApp : public CEditorApp {
public:
    // Sets the start values of the members (see the preference reads that default to them).
    CTarnvaleApp();
    ~CTarnvaleApp() override;

    // Error reporting (app/apperrors.cpp).
    // Records the error as the last error and delivers it: aborts the running script for the
    // abort option; with no script running shows it at once (mdoShowNow) or through the command
    // queue (mdoShowLater); with a script running reports completion for the complete option.
    void ReportEditError(const CEditError& error, etMessageDisplayOption displayOption) override;
    // The reaction to a refused keystroke: beeps, and shows the message from the fourth refusal
    // in a row with the same message on.
    void ExpressMinorRegretsToUser(long messageNumber) override;
    // True when no script is running.
    BOOL IsInteractive() override;
    // Stops the running script: tells the scripts' Application object (which stops the host
    // command it watches for the script), lets the script manager abort it and clears the
    // single-step and pause flags (app/appidle.cpp).
    void AbortScript() override;
    // The whole-file preferences of local files (LoadLocalFiles, and LocalFileMemoryLimit in
    // kilobytes), read from the INI file at start-up (app/prefs.cpp).

    // Live host connections and their keep-alive (host/liveconns.cpp). Deleting one tells the
    // private clipboard and ends a close sequence aimed at it.
    void AddConnection(class CKServerConnection* connection) override;
    void DeleteConnection(class CKServerConnection* connection) override;
    // The live connection with that name (case-blind), or null.
    class CKServerConnection* FindConnection(const char* name) override;
    // Closes the documents of a failed connection at once; those with unsaved changes stay,
    // read-only and marked disconnected.
    void CloseDocumentsForConnection(class CKServerConnection* connection) override;
    // Asks the next idle pass to call DoAttention on every live connection.
    // Called by each idle pass: while the attention flag was set, clears it and calls
    // DoAttention on every live connection.
    void AttendToConnections() override;
    // The one-second timer's work: counts ticks and, more than 60 ticks after the last
    // keep-alive pass (or after the count wrapped), sends a keep-alive on every live connection.
    void Tick() override;
    // True while the application shuts down (Exit under way, or ExitInstance).

    // --- Start-up (app/tarnvaleapp.cpp) ---------------------------------------------------------
    // Runs the start-up steps in order; a failing step shows its message (where it has one) and
    // returns false, after which ExitInstance frees whatever was made.
    BOOL InitInstance() override;
    // The steps of start-up, in order; false when one failed.
    BOOL RunStartUpSteps();
    // The program folder, ending in "/".
    // The document database (null before start-up made it and after ExitInstance).
    // The host-document template, null when there is none.
    CTarnvaleDocTemplate* GetFirstDocTemplate() const override;
    // The local-document template; the first one when only one exists.
    CTarnvaleDocTemplate* GetLocalDocTemplate() const override;
    // The document of the main frame's active child window, or null.
    CTarnvaleDoc* GetActiveDocument() override;
    // Ends the typing session of the active document, if any.
    void EndTyping() override;
    // The HP-UX server port; the default when none is set (a login on port 0 would listen).
    // Command routing: the application's own commands and their update handlers.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
    // File, Open, Local (32774): the system's open-file dialog, then the chosen file opened.
    void OnFileOpen();
    // File, New, Local: posts the open of a new local document (app/cmdopen.cpp).
    void OnFileNew();
    // Posts a login command for each template marked for start-up.
    void OpenAutologonConnections();
    // Reads the connection template file into the template list.
    BOOL LoadConnectionTemplates();
    // Frees the saved connection templates.
    void FreeConnectionTemplates();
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
    void GetContextHelp(const char* topic) override;
    void OpenHelpFile(const char* fileName) override;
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
    // Frees what start-up made (each manager only when it was made); returns 0, or after the
    // unattended end of a -q run the code that says how it ended (UnattendedRunExitCode).
    int ExitInstance() override;
    // The exit code of a -q run that ended by itself: 4 when a changed text could be written
    // nowhere, else 5 when the script stopped at an error it did not trap, else 3 when some text
    // was kept in the Recovered folder, else 0.
    int UnattendedRunExitCode() const;
    // Tells the script manager that the client operation a script waited for has completed.
    void ReportCommandCompletion(TEditorCommand* command) override;
    // --- Opening and creating host files (app/cmdopen.cpp) -----------------------------------
    // Splits "TEMPLATE:path" at the first colon: true when the part before it names a template.
    BOOL ParseFullyQualifiedName(const char* text, CString& connectionName, CString& path) override;
    // Posts the open of a fully qualified name (after a login when the connection is not live);
    // FALSE when the text names no template.
    BOOL TryToOpenFullyQualifiedFilename(const char* text) override;
    // File, Open, Host (32773) and File, New, Host (32775).
    void OnOpenRemote();
    void DoOpenRemote(BOOL recovery) override;
    void OnNewRemoteFile();
    void DoNewRemoteFile();
    // The open document of that file, activated; else null after posting its open.
    CTarnvaleDoc* OpenFile(const char* connectionName, const char* path, BOOL openCopy, BOOL readOnly,
                           BOOL forceUnnumbered, BOOL minimised, BOOL keepOutOfRecent) override;
    // Posts the creation of a new file; throws CEditError (no such connection, would prompt).
    void NewFile(const char* connectionName, long languageCode, long recordLength, BOOL minimised,
                 BOOL noSavePrompt) override;
    CTarnvaleDoc* DocAlreadyOpen(const char* connectionName, const char* path) override;
    // The end of every open: tells a waiting script, reports the error, and may reopen the Open
    // Host File dialog in recovery mode.
    void FinishDocOpen(const CEditError& error, class CScriptProxyObject* proxy, BOOL noScriptNotification, BOOL reopenDialog) override;
    // Edit Undo (57643) and Redo (32783) and their menu states.
    void OnEditUndo();
    void OnRedo();
    void OnUpdateEditUndo(CCmdUI* cmdUI);
    void OnUpdateRedo(CCmdUI* cmdUI);
    // The application lost activation: ends typing, posts the documents, saves the database.
    void LosingControl();
    // Exit: stores every document's state and closes the documents one at a time.
    void OnAppExit();
    // Closes the next document of the close list; called again by each document once closed.
    void NextShutdownStep() override;
    // Cancels an Exit or a connection close in progress.
    void AbortShutdown() override;
    // The end of a -q run once its script has ended, with nobody to answer: every changed text
    // is kept aside in the Recovered folder, every question is answered without asking (its text
    // goes to standard error and the Script Control log), the Exit is started again when a
    // document stopped it, and the run ends within twice the reply time-out whatever the host
    // does meanwhile.
    void BeginUnattendedEnd();
    void SayUnattended(const char* text) override;
    // From the start of a -q run on: a box or dialog that asks something waits for nobody. Its
    // text goes to standard error and the Script Control log; with no screen it is answered at
    // once with the answer that changes nothing, on a screen once it was left unanswered for
    // twice the reply time-out.
    void AnswerForNobody();
    // Save All and its steps.
    void OnFileSaveAll() override;
    void OnUpdateFileSaveAll(CCmdUI* cmdUI);
    void NextSaveAllStep() override;
    void AbortSaveAll() override;
    // Script commands of the dynamic Script menu.
    void HandleScriptMenu(UINT command);
    void RunTransientScript(CScript* script) override;
    void ResumeScript();
    // Lines of the running script for one idle pass, while nothing else asks for the loop.
    void ResumeScriptSlice();
    // Tests: how long one idle pass may run script lines (a negative length restores the usual).
    static void SetScriptSliceForTesting(long milliseconds);
    void ReportScriptError(const CScriptError& error) override;
    BOOL SetSingleStepFlag(BOOL value) override;
    BOOL SetPauseFlag(BOOL value) override;
    CString GetScriptParameters() const override;
    BOOL IsScriptPaused() const override { return fPaused; }
    void OnShowScriptControlPanel();
    void OnUpdateShowScriptControlPanel(CCmdUI* cmdUI);
    void OnManageScripts();
    void OnUpdateManageScripts(CCmdUI* cmdUI);

    // --- Preferences (app/prefs.cpp) ---------------------------------------------------------------
    long GetProfileLong(LPCTSTR section, LPCTSTR key, long defaultValue) override;
    BOOL WriteProfileLong(LPCTSTR section, LPCTSTR key, long value) override;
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
    // The description of the directory-listing font; null when there is none (a description
    // the platform could not make a font of counts as none) and listings use the default font.
    // Brings the status bar of every document window up to date (each idle pass).
    void UpdateDocumentWindows();
    void LoadColorSchemes();
    void SaveColorSchemes();
    void AddColorToList(const CDecorator& scheme);
    void DeleteColorFromList(const char* name);
    CString SelectRestoredColorScheme(const char* text) override;
    CString GetColorSchemeFromName(const char* name) override;
    void SetDefaultColorSchemeName(const char* name);
    BOOL ToggleOverwrite() override;
    void OnUpdateOverwriteIndicator(CCmdUI* cmdUI);
    void SetMDISizePref(long value) override;
    void LoadMiscellaneousPrefs();
    void StoreMiscellaneousPrefs();
    // The page setup's values from the preferences, and back into them (and the INI file).
    void SetPageDefaults(CKPageSetupDialog* dialog) override;
    void UpdatePageDefaults(const CKPageSetupDialog* dialog) override;
    CHostPreferences* GetHostPreferencesForSystemType(long type) const;
    void GetDefaultDocOptions(long type, long& wrap, long& convertTabs, long& autoindent, long& detabbedColumn,
                              long& width, long& trailingBlanks, CString& colorScheme, long& lineTermination) override;
    CString GetColorSchemePref(long type) override;
    void GetDefaultNewOptions(long type, long& width, long& languageCode, long& lineTermination) override;

    // --- Members ----------------------------------------------------------------------------------
    // Folders and files.
    // Preferences of [TarnvaleDefaults] read at start-up.
    // Preferences of LoadMiscellaneousPrefs.
    // Debug options of [DebugOptions].
    // Managers made by start-up and freed by ExitInstance.
    CHostPreferences* fHostPreferences[3] = {};   // HP-UX, MPE, local files
    CFilecode* fFilecode = nullptr;
    CAppProxyObject* fAppProxy = nullptr;
    CTimerHelper* fTimerHelper = nullptr;
    UINT_PTR fTimerNumber = 0;                  // the running one-second timer; 0 when none
    CCmdLine* fCmdLine = nullptr;
    CString fCommandLineFile;                  // the file of the command line being opened; its failure names it
    BOOL fSocketsStarted = FALSE;              // WSAStartup succeeded (WSACleanup is owed)
    BOOL fInstanceStarted = FALSE;             // InitInstance has begun and ExitInstance not run
    BOOL fStartingUp = FALSE;                  // InitInstance is running its steps
    BOOL fExitRequestedDuringStartUp = FALSE;  // an Exit asked for while starting up, run after it
    BOOL fOwnsTranslatorManager = FALSE;       // start-up made gTranslatorManager
    BOOL fOwnsScriptManager = FALSE;           // start-up made gScriptManager
    BOOL fOwnsClipboardManager = FALSE;        // start-up made gClipboardManager
    BOOL fOwnsMemoryAlert = FALSE;             // start-up allocated the memory reserves
    // Command queues.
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
    long fScrollBarWidth = 16;                  // vertical scroll bar width of the system
    long fScrollBarHeight = 16;                 // horizontal scroll bar height of the system

protected:
    // The reporter this object took over from when it was made (another application object of
    // a test); given back when this one goes.
    CErrorReporter* fOuterErrorReporter = nullptr;

    long fLastRegretMessage = 0;        // message of the last refused keystroke
    int fRegretCount = 0;               // refusals in a row with that message

private:
    struct TScriptSlice;
    // One step of the unattended end (every few hundred milliseconds until the program ends).
    void UnattendedEndStep();
    // Keeps aside the text of every open window with unsaved changes (the host asked for the
    // lines the window does not hold, or with heldOnly only the lines it holds).
    void KeepAsideChangedTexts(bool heldOnly);
    // The bound of the unattended end passed: what is still changed is kept aside from what the
    // windows hold, every window goes without the host, and the program ends.
    void ForceUnattendedEnd();
    // Ends each open window's wait for the host once the reply time-out passed; edits the host
    // leaves unanswered are kept as they are.
    void CheckHostWaits();
    class QTimer* fUnattendedEndTimer = nullptr;
    DWORD fUnattendedEndStart = 0;    // tick count when the unattended end began
    DWORD fUnattendedEndBound = 0;    // milliseconds it may take
    TModalResponder fAttendedResponder;   // the responder before the unattended end's own
    BOOL fOwnResponder = FALSE;           // the unattended end's responder is installed
    BOOL fAnsweringForNobody = FALSE;     // a run that ends by itself: boxes wait for nobody (AnswerForNobody)
    BOOL fScriptStoppedAtError = FALSE;   // a script stopped at an error it did not trap
    // Asked by the script machine before each further line of a pass (context: the slice).
    static bool ScriptMayRunOn(void* context);

public:
};

extern CTarnvaleApp theApp;
// The Windows Sockets start-up data (the about box shows it).
struct WSADATA;
extern WSADATA wsadata;
// The running application object: the one AfxGetApp names when it is a CTarnvaleApp (a test may
// run its own), else theApp.
CTarnvaleApp& GetTarnvaleApp();
