// The application object: construction, start-up and the small accessors.
#include "app/tarnvaleapp.h"
#include "platform/ui/commdlg.h"

#include "host/optserver.h"

#include "app/appstrings.h"
#include "app/cmdline.h"
#include "app/hostprefs.h"
#include "app/docservicesimpl.h"
#include "app/endrequest.h"
#include "app/hostservicesimpl.h"
#include "app/mainfrm.h"
#include "app/splash.h"
#include "app/timerhelper.h"
#include "documents/clipmgr.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/doctmpl.h"
#include "text/localfed.h"
#include "documents/tarnedoc.h"
#include "foundation/charset.h"
#include "foundation/filecode.h"
#include "foundation/icc.h"
#include "foundation/memreserve.h"
#include "foundation/msgformat.h"
#include "host/connlist.h"
#include "host/ksvrconn.h"
#include "host/syscmdres.h"
#include "platform/core/folders.h"
#include "platform/core/process.h"
#include "platform/core/profile.h"
#include "platform/ui/cmdui.h"
#include "platform/ui/crashkit.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/winsock.h"
#include "script/appproxy.h"
#include "script/docglue.h"
#include "script/scriptmgr.h"

#include <QApplication>
#include <QStyle>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CTarnvaleApp theApp;
WSADATA wsadata;

CTarnvaleApp& GetTarnvaleApp()
{
    if (auto* app = dynamic_cast<CTarnvaleApp*>(AfxGetApp()))
        return *app;
    return theApp;
}

namespace {

// Command numbers of the application's own commands.
constexpr UINT ID_FILE_NEW = 57600;
constexpr UINT ID_APP_EXIT = 57665;
constexpr UINT ID_APP_ABOUT = 57664;
constexpr UINT ID_FILE_OPEN_LOCAL = 32774;
constexpr UINT ID_FILE_SAVE_ALL = 32845;
constexpr UINT ID_SHOW_SCRIPT_CONTROL_PANEL = 32853;
constexpr UINT ID_MANAGE_SCRIPTS = 32859;
constexpr UINT ID_EDIT_UNDO = 57643;
constexpr UINT ID_EDIT_REDO = 32783;
constexpr UINT ID_FILE_OPEN_REMOTE = 32773;
constexpr UINT ID_FILE_NEW_REMOTE = 32775;
constexpr UINT ID_OPTIONS_CONNECTIONS = 32785;
constexpr UINT ID_OPTIONS_PREFS = 32808;
constexpr UINT ID_OPTIONS_DEBUG = 32777;
constexpr UINT ID_OPTIONS_SERVER = 32791;
constexpr UINT ID_HOST_DIALOG = 32771;
constexpr UINT kFirstScriptCommand = 0xA500;
constexpr UINT kLastScriptCommand = 0xA5FF;
constexpr UINT kFirstFavoritesCommand = 0xA700;
constexpr UINT kLastFavoritesCommand = 0xA7FF;
constexpr UINT kStrOpenDialogFailed = 363;   // "The open dialog failed with error number %ld."
constexpr UINT kStrLocalCopySaved = 1405;    // "The text of %1 was saved in the local file %2."

// Shows a start-up failure: the text of the string, followed by an optional detail.
BOOL FailStartup(UINT message, const char* detail = nullptr)
{
    CString text;
    text.LoadString(message);
    if (detail)
        text += detail;
    AfxMessageBox(text, MB_OK);
    return FALSE;
}

enum TFolderResult { kFolderReady, kFolderFailed };

// Makes the folder (owner-only) unless a folder of that name already exists.
TFolderResult MakeFolder(const char* path)
{
    if (::mkdir(path, 0700) == 0)
        return kFolderReady;
    struct stat st;
    if (errno == EEXIST && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return kFolderReady;
    return kFolderFailed;
}

// Makes the INI file (owner-only, empty) when it does not exist yet; false when it cannot be.
bool MakeIniFile(const char* path)
{
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A name of the INI file taken from the environment stays inside the user folder: no separator
// and no "..".
bool IsPlainName(const CString& name)
{
    return name.Find('/') < 0 && name.Find('\\') < 0 && name.Find("..") < 0;
}

} // namespace

CTarnvaleApp::CTarnvaleApp() : CEditorApp("Tarnvale")
{
    RegisterHostServices();
    RegisterDocumentScriptObserver();
    RegisterDocumentServices();
    fMPEServer = "YARLO.PUB.FALBRIN";
    fPrinterHeader = "&f  &d  &t";
    for (DWORD& color : fCustomColors)
        color = 16777215;
    fOuterErrorReporter = GetErrorReporter();
    SetErrorReporter(this);
}

CTarnvaleApp::~CTarnvaleApp()
{
    if (GetErrorReporter() == this)
        SetErrorReporter(fOuterErrorReporter);
    while (!fPendingCommands.IsEmpty())
        delete fPendingCommands.RemoveHead();
}

BOOL CTarnvaleApp::InitInstance()
{
    // A box shown by a start-up step runs a message loop: a request to end the program that
    // arrives there (the system asking, the main window closed) waits until start-up is over,
    // since the Exit sequence frees what the remaining steps still use.
    fStartingUp = TRUE;
    BOOL started = RunStartUpSteps();
    fStartingUp = FALSE;
    BOOL exitRequested = fExitRequestedDuringStartUp;
    fExitRequestedDuringStartUp = FALSE;
    if (started && exitRequested) {
        if (m_pMainWnd)
            m_pMainWnd->PostMessage(WM_CLOSE);
        else
            PostQuitMessage(0);
    }
    return started;
}

BOOL CTarnvaleApp::RunStartUpSteps()
{
    fInstanceStarted = TRUE;

    // 1-2. Nothing stands for OLE and the common controls here.

    // 3. The user folder.
    fUserFolder = GetUserFolder();
    if (fUserFolder.IsEmpty())
        return FailStartup(kStrNoWindowsDirectory);
    if (MakeFolder(fUserFolder) != kFolderReady)
        return FailStartup(kStrCreateAppDataDirFailed, fUserFolder);

    // 4. The INI file and the data folder's name.
    CString name = GetEnvironmentText("zuboini");
    if (name.IsEmpty())
        name = "ZUBO";
    name.MakeUpper();
    if (!IsPlainName(name))
        return FailStartup(kStrBadIniName, name);
    fIniFileName = fUserFolder + "/" + name + ".INI";
    if (!MakeIniFile(fIniFileName))
        return FailStartup(kStrCreateIniFailed, fIniFileName);
    m_strProfileName = fIniFileName;
    // Start-up reads many keys: from one reading of the file (writes still go to the file).
    const TProfileSnapshot profileSnapshot(fIniFileName.GetString());
    if (name != "ZUBO") {
        CString dataFolder = fUserFolder + "/" + name;
        if (MakeFolder(dataFolder) != kFolderReady)
            return FailStartup(kStrCreateDirFailed, dataFolder);
        WriteProfileString("TarnvaleDefaults", "RootDir", name);
    }

    // 5. The program folder: where its language definitions, help pages and tips are (the
    // program's own folder in a build, PREFIX/share/tarnvale/ when installed).
    fRunPath = GetProgramDataFolder();
    if (fRunPath.IsEmpty())
        return FALSE;

    // 6. The record of the last host system command.
    fSystemCommandResult = new CSystemCommandResult;

    // 7. The document templates, host documents first.
    fDocTemplates[0] = new CRemoteDocTemplate;
    fDocTemplates[1] = new CLocalDocTemplate;

    // 8-9. The translators; the language manager lives for the whole process.
    if (!gTranslatorManager) {
        gTranslatorManager = new TTranslatorManager;
        fOwnsTranslatorManager = TRUE;
    }

    // 10. The main frame.
    auto* frame = new CMainFrame;
    if (!frame->LoadFrame(2, WS_OVERLAPPEDWINDOW)) {
        delete frame;
        return FALSE;
    }
    m_pMainWnd = frame;
    if (!frame->RestoreWindowState())
        frame->ShowWindow(m_nCmdShow);
    frame->UpdateWindow();

    // 11. Debug options and the scroll-bar sizes.
    LoadDebugOptions();
    if (QApplication::style()) {
        fScrollBarWidth = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        fScrollBarHeight = fScrollBarWidth;
    }

    // 12. The three host-type preference sets.
    for (int type = kPrefSystemUnix; type <= kPrefSystemLocal; ++type) {
        fHostPreferences[type - 1] = new CHostPreferences(this);
        fHostPreferences[type - 1]->InitSystem(type);
    }

    // 13. The scripts' Application object.
    fAppProxy = new CAppProxyObject(this);
    if (!fAppProxy->InitTables())
        return FailStartup(kStrScriptProxyFailed);

    // 14. The script manager.
    fDumpScriptPCode = static_cast<int>(GetProfileInt("DebugOptions", "DumpScriptPCode", 0));
    if (!gScriptManager) {
        gScriptManager = new CScriptManager(fAppProxy, fDumpScriptPCode);
        fOwnsScriptManager = TRUE;
    }

    // 15. The preferences read at start-up.
    LoadStartupPrefs();

    // 16. The data folder and the files in it.
    fDataFolder = fRootDir.IsEmpty() ? fUserFolder : fUserFolder + "/" + fRootDir;
    if (fConnTemplateFilename.IsEmpty())
        fConnTemplateFilename = fDataFolder + "/YRLCONN.DAT";
    ICC_InitLogFilename(fDataFolder + "/YRLERR.LOG");
    // A crash from now on leaves a fatal-error log, offered at the next start.
    const CString tempFolder = GetEnvironmentText("TMPDIR");
    InstallFatalErrorHandler(tempFolder.IsEmpty() ? "/tmp" : tempFolder.GetString(), GetFatalErrorNotePath());
    fDocArchivePath = fDataFolder + "/DADEDUV.DAT";
    fDocArchiveBackupPath = fDataFolder + "/DADEDUV.BKP";
    // Local saves note their temporary files here: those of saves a killed run left are removed,
    // and a whole text such a save left beside a file it had begun to write over is named.
    TLocalFileEditor::SetSaveNotesFolder((fDataFolder + "/SAVING").GetString());
    for (const TLocalFileEditor::TKeptText& kept : TLocalFileEditor::RemoveTemporariesOfKilledSaves()) {
        CString text;
        WKFormatMessage(text, kStrLocalCopySaved, kept.file.c_str(), kept.copy.c_str());
        SayUnattended(text);
    }

    // 17-18. Server preferences, fonts and colour schemes.
    LoadServerPrefs();
    LoadDefaultFont();
    LoadColorSchemes();
    fDefaultColorSchemeName = GetProfileString("TarnvaleDefaults", "DefaultColorSchemeName", "");

    // 19. The application bitmap is drawn by the editor view from its own resources.

    // 20. Windows Sockets.
    if (WSAStartup(MAKEWORD(1, 1), &wsadata) != 0)
        return FailStartup(kStrSocketsFailed);
    fSocketsStarted = TRUE;
    gUsingWRQStack = std::strncmp(wsadata.szDescription, "Reflect", 7) == 0;

    // 21. The one-second timer.
    fTickCount = 0;
    fLastKeepAliveTick = 0;
    fTimerHelper = new CTimerHelper(this);
    RECT rect;
    rect.right = 10;
    rect.bottom = 10;
    if (!fTimerHelper->Create(nullptr, "", WS_CHILD, rect, m_pMainWnd, 0))
        return FailStartup(kStrTimerHelperFailed);
    fTimerNumber = fTimerHelper->StartTimer(1000);

    // 22-23. The cursor and the display bitmaps are the editor view's own.

    // 24. The private clipboard.
    if (!gClipboardManager) {
        gClipboardManager = new CClipboardManager;
        fOwnsClipboardManager = TRUE;
    }
    if (!gClipboardManager->Initialize(m_pMainWnd))
        return FailStartup(kStrClipboardManagerFailed);

    // 25. The connection templates.
    if (!LoadConnectionTemplates())
        return FALSE;

    // 26. The out-of-memory reserves (a failure shows its own message).
    if (!InitializeMemoryAlert())
        return FALSE;
    fOwnsMemoryAlert = TRUE;

    // 27. The remaining preferences; dropped files.
    LoadMiscellaneousPrefs();
    frame->DragAcceptFiles();

    // 28. The document database and the file-code table.
    fDocArchiveList = new CDocArchiveList;
    fFilecode = new CFilecode;
    fDocArchiveList->Load();

    // A fatal-error log the last run left is offered.
    OfferFatalErrorLog();

    // 29. The Favorites folders.
    LoadFavoritesList();

    // 30. The command line.
    fCmdLine = new CCmdLine;
    fCmdLine->SetCommandLine(m_lpCmdLine);
    fCmdLine->DoIt();
    // A run that ends by itself (after its script, or after its host command, as another program
    // starts one): nobody may be there to answer a box.
    if ((fCmdLine->KAutoQuit() && !fCmdLine->GetScriptName().IsEmpty()) || fCmdLine->IsExecute() ||
        fCmdLine->IsSystem())
        AnswerForNobody();

    // 31-33. Start-up processing, with the start-up box showing what is being loaded.
    {
        CSplashBox box;
        box.Create();
        if (!fCmdLine->KInhibitStartupProcessing()) {
            OpenAutologonConnections();
            LoadStandardScripts(&box);
            LoadStandardLanguages(&box);
        }
        box.DestroyWindow();
    }

    // 34. The script of -r, unless the system asked the program to end meanwhile.
    if (!fCmdLine->GetScriptName().IsEmpty() && CommandLineScriptMayStart()) {
        if (fCmdLine->KAutoQuit())
            fQuitAfterScript = 1;
        PostCommand(new TEditorRunFileBasedScriptCommand(fCmdLine->GetScriptName()));
    }

    // 35. The tip of the day, unless a script was named: the tip's box would hold the script back
    // (nothing runs behind a modal box) until somebody closes it.
    if (!fQuitAfterScript && fCmdLine->GetScriptName().IsEmpty())
        ShowTipAtStartup();
    return TRUE;
}

CTarnvaleDocTemplate* CTarnvaleApp::GetFirstDocTemplate() const
{
    return fDocTemplates[0];
}

CTarnvaleDocTemplate* CTarnvaleApp::GetLocalDocTemplate() const
{
    return fDocTemplates[1] ? fDocTemplates[1] : fDocTemplates[0];
}

CTarnvaleDoc* CTarnvaleApp::GetActiveDocument()
{
    auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd);
    return frame ? frame->GetActiveDocument() : nullptr;
}

void CTarnvaleApp::EndTyping()
{
    if (CTarnvaleDoc* document = GetActiveDocument())
        document->EndTyping();
}

void CTarnvaleApp::OnFileOpen()
{
    EndTyping();
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT,
                       "All files (*.*)|*|Text files (*.txt)|*.txt|Log files (*.log)|*.log|"
                       "Cobol (*.cbl,*.cob,*.cpy)|*.cob;*.cbl;*.cpy|C (*.c,*.h)|*.c;*.h||",
                       m_pMainWnd);
    if (dialog.DoModal() != IDOK) {
        // A plain Cancel reports nothing; a dialog that failed says so.
        const DWORD error = CommDlgExtendedError();
        if (error != 0) {
            CString format, text;
            format.LoadString(kStrOpenDialogFailed);
            text.Format(format, static_cast<long>(error));
            ReportEditError(CEditError(yeOpenFailed, kStrOpenDialogFailed, scoAbort, &text, nullptr, nullptr,
                                       static_cast<long>(error)),
                            mdoShowLater);
        }
        return;
    }
    // Each chosen file in the dialog's order, read-only when the user ticked the dialog's box.
    for (const CString& path : dialog.GetPathNames())
        OpenFile("", path, FALSE, dialog.GetReadOnlyPref(), FALSE, FALSE, FALSE);
}

BOOL CTarnvaleApp::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    if (code == CN_UPDATE_COMMAND_UI) {
        auto* cmdUI = static_cast<CCmdUI*>(extra);
        if (!cmdUI)
            return FALSE;
        switch (id) {
        case ID_FILE_NEW:
        case ID_FILE_OPEN_LOCAL:
        case ID_APP_EXIT:
        case ID_APP_ABOUT:
            cmdUI->Enable(TRUE);
            return TRUE;
        case ID_FILE_SAVE_ALL:
            OnUpdateFileSaveAll(cmdUI);
            return TRUE;
        case ID_SHOW_SCRIPT_CONTROL_PANEL:
            OnUpdateShowScriptControlPanel(cmdUI);
            return TRUE;
        case ID_MANAGE_SCRIPTS:
            OnUpdateManageScripts(cmdUI);
            return TRUE;
        case ID_INDICATOR_OVR:
            OnUpdateOverwriteIndicator(cmdUI);
            return TRUE;
        case ID_EDIT_UNDO:
            OnUpdateEditUndo(cmdUI);
            return TRUE;
        case ID_EDIT_REDO:
            OnUpdateRedo(cmdUI);
            return TRUE;
        case ID_FILE_OPEN_REMOTE:
        case ID_FILE_NEW_REMOTE:
        case ID_OPTIONS_CONNECTIONS:
        case ID_OPTIONS_PREFS:
        case ID_OPTIONS_DEBUG:
        case ID_OPTIONS_SERVER:
        case ID_HOST_DIALOG:
            cmdUI->Enable(TRUE);
            return TRUE;
        default:
            if ((id >= kFirstScriptCommand && id <= kLastScriptCommand) ||
                (id >= kFirstFavoritesCommand && id <= kLastFavoritesCommand)) {
                cmdUI->Enable(TRUE);
                return TRUE;
            }
            return CWinApp::OnCmdMsg(id, code, extra, handlerInfo);
        }
    }
    if (code != CN_COMMAND)
        return CWinApp::OnCmdMsg(id, code, extra, handlerInfo);
    switch (id) {
    case ID_FILE_NEW:
        OnFileNew();
        return TRUE;
    case ID_FILE_OPEN_LOCAL:
        OnFileOpen();
        return TRUE;
    case ID_APP_EXIT:
        OnAppExit();
        return TRUE;
    case ID_APP_ABOUT:
        OnAppAbout();
        return TRUE;
    case ID_FILE_SAVE_ALL:
        OnFileSaveAll();
        return TRUE;
    case ID_SHOW_SCRIPT_CONTROL_PANEL:
        OnShowScriptControlPanel();
        return TRUE;
    case ID_MANAGE_SCRIPTS:
        OnManageScripts();
        return TRUE;
    case ID_EDIT_UNDO:
        OnEditUndo();
        return TRUE;
    case ID_EDIT_REDO:
        OnRedo();
        return TRUE;
    case ID_FILE_OPEN_REMOTE:
        OnOpenRemote();
        return TRUE;
    case ID_FILE_NEW_REMOTE:
        OnNewRemoteFile();
        return TRUE;
    case ID_OPTIONS_CONNECTIONS:
        ::OnConnections();
        return TRUE;
    case ID_OPTIONS_PREFS:
        OnOptionsPrefs();
        return TRUE;
    case ID_OPTIONS_DEBUG:
        OnDebugOptions();
        return TRUE;
    case ID_OPTIONS_SERVER:
        ::OnOptionsServer(*this);
        return TRUE;
    case ID_HOST_DIALOG:
        OnHostdialog();
        return TRUE;
    default:
        if (id >= kFirstScriptCommand && id <= kLastScriptCommand) {
            HandleScriptMenu(id);
            return TRUE;
        }
        return CWinApp::OnCmdMsg(id, code, extra, handlerInfo);
    }
}
