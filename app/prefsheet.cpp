// The Options menu's Preferences and Debug commands, the debug options read at start-up and the
// trace file they start.
#include "app/tarnvaleapp.h"

#include "app/docoptpage.h"
#include "documents/dociter.h"
#include "app/hostprefs.h"
#include "app/prefpages.h"
#include "resources/version.h"
#include "documents/cacheman.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "foundation/traceide.h"
#include "foundation/msgformat.h"
#include "host/hostdialogs.h"
#include "host/optserver.h"
#include "platform/ui/cdc.h"
#include "resources/dialogs_prefs.h"
#include "resources/strings.h"

#include <cstdlib>
#include <ctime>

namespace {

// INI section for the user's settings. OnOptionsPrefs, OnOptionsServer and OnHostdialog write to
// it, and the last two share the key ServerPort.
const char* const kDefaults = "TarnvaleDefaults";
const char* const kDebug = "DebugOptions";
const UINT kStrPreferences = 337;           // "Yarlo Preferences"
// Each number serves as a host page's caption and as its help selector. The position counts: entry
// i belongs to host system type i + 1.
const UINT kStrHostPages[3] = {360, 361, 362};

} // namespace

// Copies the settings into the pages, runs the sheet, and on OK compares the pages with the
// members to find what changed. A new setting needs a line on each side of DoModal; with only the
// second, the page's initial value would replace the user's.
void CTarnvaleApp::OnOptionsPrefs()
{
    CGeneralPrefsPage general;
    CSearchPrefsPage search;
    CDefaultPrefsPage defaults;
    CDocOptionsPropertyPage hostPages[3];

    general.fUndefinedCaretOK = fUndefinedCaretOK;
    general.fWordSelectionSpaces = fWordSelectionIncludeSpaces;
    general.fLoadLocalFiles = fLoadLocalFiles;
    general.fReleaseOnClose = fReleaseOnClose;
    if (fDirectoryFontValid)
        general.fDirectoryFont = fDirectoryFont;
    general.fHasDirectoryFont = fDirectoryFontValid;
    general.fAutoPostWorkfiles = fAutoPostYarloWorkfiles;
    general.fCheckServerTimestamps = fCheckServerTimestamps;
    general.fLiveScrolling = fLiveScrollingOnRemote;
    general.fAutoSave = fAutoSave;
    general.fAutoSaveInterval = fAutoSaveInterval;
    general.fWheelScrollQuantum = fWheelScrollQuantum;
    general.fLocalFileMemoryLimit = fLocalFileMemoryLimit;
    general.fMaxItemsInLists = fMaxItemsInLists;
    general.fCaretPos = fCaretPos;
    general.fUserScriptDirectory = fUserScriptDirectory;
    general.fUserLanguageDirectory = fUserLanguageDirectory;
    general.fMatchParens = fMatchParensWhileTyping;
    // The box shows the alert only while matching is on, and the real setting travels beside it.
    // With matching off and the alert at 1, the box gets 0 and fStoredAudibleWarning 1.
    general.fAudibleWarning = fMatchParensWhileTyping ? fUseAudibleWarningsForParens : 0;
    general.fStoredAudibleWarning = fUseAudibleWarningsForParens;
    search.fAutoPushOnFind = fAutoPushOnFind;
    search.fSearchEntireFile = fSearchEntireFilePref;
    search.fIgnoreCase = fIgnoreCasePref;
    search.fSmartSearch = fSmartSearchPref;
    defaults.fRulerBar = fAlwaysUseRulerBar;
    defaults.fShowInvisibles = fAlwaysShowInvisibles;
    defaults.fAutoindent = fAutoindent;
    if (fDefaultFontValid)
        defaults.fFont = fDefaultFont;
    defaults.fFontSet = fDefaultFontValid;

    CPropertySheet sheet(LoadResourceText(kStrPreferences));
    // Without an Apply button the settings are taken over in one go after DoModal; nothing here
    // could act on Apply while the sheet is open.
    sheet.fFlags |= PSH_NOAPPLYNOW;
    sheet.AddPage(&general);
    sheet.AddPage(&search);
    sheet.AddPage(&defaults);
    for (int i = 0; i < 3; ++i) {
        CDocOptionsPropertyPage& page = hostPages[i];
        page.SetCaption(LoadResourceText(kStrHostPages[i]));
        page.fHelpSelector = kStrHostPages[i];
        // System types count from 1, so i = 0 asks for type 1 and i = 2 for type 3. A type without
        // preferences still gets its page, which keeps the page indexes fixed.
        if (CHostPreferences* prefs = GetHostPreferencesForSystemType(i + 1))
            prefs->CopyOptionsToPage(&page);
        sheet.AddPage(&page);
    }
    if (sheet.DoModal() != IDOK)
        return;

    // No comparison is made here: the host preferences get their page's options on every OK,
    // changed or not.
    for (int i = 0; i < 3; ++i)
        if (CHostPreferences* prefs = GetHostPreferencesForSystemType(i + 1))
            prefs->ApplyOptions(&hostPages[i]);

    // Updates the member through the reference and the INI file together, and only on a
    // difference. CaretPos going from 1 to 0 is written as 0, while 1 confirmed as 1 writes
    // nothing.
    auto store = [this](long& member, long value, const char* key) {
        if (member == value)
            return;
        member = value;
        WriteProfileInt(kDefaults, key, static_cast<int>(value));
    };
    store(fAlwaysUseRulerBar, defaults.fRulerBar, "AlwaysUseRulerBar");
    store(fAlwaysShowInvisibles, defaults.fShowInvisibles, "AlwaysShowInvisibles");
    store(fAutoindent, defaults.fAutoindent, "Autoindent");
    store(fUndefinedCaretOK, general.fUndefinedCaretOK, "UndefinedCaretOK");
    store(fWordSelectionIncludeSpaces, general.fWordSelectionSpaces, "WordSelectionIncludeSpaces");
    store(fReleaseOnClose, general.fReleaseOnClose, "ReleaseOnClose");
    store(fLoadLocalFiles, general.fLoadLocalFiles, "LoadLocalFiles");
    store(fLocalFileMemoryLimit, general.fLocalFileMemoryLimit, "LocalFileMemoryLimit");
    store(fMaxItemsInLists, general.fMaxItemsInLists, "MaxItemsInLists");
    store(fAutoPostYarloWorkfiles, general.fAutoPostWorkfiles, "AutoPostYarloWorkfiles");
    store(fLiveScrollingOnRemote, general.fLiveScrolling, "LiveScrollingOnRemote");
    store(fCheckServerTimestamps, general.fCheckServerTimestamps, "CheckServerTimestamps");
    store(fWheelScrollQuantum, general.fWheelScrollQuantum, "WheelScrollQuantum");
    store(fCaretPos, general.fCaretPos, "CaretPos");
    store(fAutoPushOnFind, search.fAutoPushOnFind, "AutoPushOnFind");
    store(fSearchEntireFilePref, search.fSearchEntireFile, "SearchEntireFilePref");
    store(fIgnoreCasePref, search.fIgnoreCase, "IgnoreCasePref");
    store(fSmartSearchPref, search.fSmartSearch, "SmartSearchPref");
    store(fMatchParensWhileTyping, general.fMatchParens, "MatchParensWhileTyping");
    // The remembered alert choice decides whether it changed; the box as shown is what is kept.
    if (fUseAudibleWarningsForParens != general.fStoredAudibleWarning) {
        // Had the box been compared instead, confirming with matching off would turn a setting of
        // 1 into 0. The remembered 1 equals the setting, so this block is then skipped.
        fUseAudibleWarningsForParens = general.fAudibleWarning;
        WriteProfileInt(kDefaults, "UseAudibleWarningsForParens", general.fAudibleWarning);
    }
    store(fAutoSave, general.fAutoSave, "AutoSave");
    store(fAutoSaveInterval, general.fAutoSaveInterval, "AutoSaveInterval");

    if (general.fDirectoryFontChanged) {
        CString text;
        LogfontToString(text, general.fDirectoryFont);
        WriteProfileString(kDefaults, "DirectoryFont", text);
        // This font is created only to test the LOGFONT: the result becomes the valid flag, which
        // decides whether the next sheet is given the font.
        CFont font;
        fDirectoryFont = general.fDirectoryFont;
        fDirectoryFontValid = font.CreateFontIndirect(&fDirectoryFont);
    }
    if (defaults.fFontChanged) {
        fDefaultFont = defaults.fFont;
        CString text;
        LogfontToString(text, fDefaultFont);
        WriteProfileString(kDefaults, "Font", text);
        fDefaultFontValid = TRUE;
        SetAllDocumentFonts(fDefaultFont);
    }
    // Both folders are written on every OK, without the comparison store makes, so their keys
    // appear even when nothing was changed.
    fUserScriptDirectory = general.fUserScriptDirectory;
    WriteProfileString(kDefaults, "UserScriptDirectory", fUserScriptDirectory);
    fUserLanguageDirectory = general.fUserLanguageDirectory;
    WriteProfileString(kDefaults, "UserLanguageDirectory", fUserLanguageDirectory);
}

void CTarnvaleApp::SetAllDocumentFonts(const LOGFONT& font)
{
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument())
        document->ChangeNonDefaultFont(font);
}

// Passes on the three options that the trace functions and the cache manager are told through
// setters. Call it after these members change.
void CTarnvaleApp::ApplyDebugOptions()
{
    SetTraceFlush(fForceFlush);
    SetTraceToIDE(static_cast<BOOL>(fTraceToIDE));
    SetCacheManagerDebug(static_cast<int>(fTraceCacheManagement));
}

// OK and Save both take the dialog's values over for the running program; only Save goes on to
// write them to the INI file.
void CTarnvaleApp::OnDebugOptions()
{
    CDebugDialog dialog;
    dialog.fTraceCacheManagement = fTraceCacheManagement;
    dialog.fTraceEditorView = fTraceEditorView;
    dialog.fTraceOutgoingBuffers = fTraceOutgoingBuffers;
    dialog.fTraceIncomingBuffers = fTraceIncomingBuffers;
    dialog.fTraceRorudManagement = fTraceRorudManagement;
    dialog.fTraceIncomingMessages = fTraceIncomingMessages;
    dialog.fTraceOutgoingMessages = fTraceOutgoingMessages;
    dialog.fTraceWindowControl = fTraceWindowControl;
    dialog.fForceFlush = fForceFlush;
    dialog.fTraceFile = fLogFileName;
    dialog.fTraceToIDE = fTraceToIDE;
    dialog.fTraceServer = fTraceServer;
    dialog.fTraceServerLogConsole = fTraceServerLogConsole;
    dialog.fCommQualityPercent = fCommQualityPercent;
    const int result = dialog.DoModal();
    if (result != IDOK && result != IDC_DBG_SAVE)
        return;
    fTraceCacheManagement = dialog.fTraceCacheManagement;
    fTraceEditorView = dialog.fTraceEditorView;
    fTraceOutgoingBuffers = dialog.fTraceOutgoingBuffers;
    fTraceIncomingBuffers = dialog.fTraceIncomingBuffers;
    fTraceRorudManagement = dialog.fTraceRorudManagement;
    fTraceIncomingMessages = dialog.fTraceIncomingMessages;
    fTraceOutgoingMessages = dialog.fTraceOutgoingMessages;
    fTraceWindowControl = dialog.fTraceWindowControl;
    fForceFlush = dialog.fForceFlush;
    fTraceToIDE = dialog.fTraceToIDE;
    fTraceServer = dialog.fTraceServer;
    fTraceServerLogConsole = dialog.fTraceServerLogConsole;
    fCommQualityPercent = dialog.fCommQualityPercent;
    // The flush and IDE options go in before StartTracing, so they already hold for the first
    // lines it writes.
    ApplyDebugOptions();
    // Skipped only if the old and the new name are both empty. Clearing a name passes the empty
    // one on, which stops tracing; an unchanged name that is not empty is passed again.
    // fLogFileName is set afterwards because this test needs the old name.
    if (dialog.fTraceFile != fLogFileName || !dialog.fTraceFile.IsEmpty())
        StartTracing(dialog.fTraceFile);
    fLogFileName = dialog.fTraceFile;
    if (result != IDC_DBG_SAVE)
        return;
    const std::pair<const char*, long> switches[] = {
        {"TraceCacheManagement", fTraceCacheManagement},
        {"TraceEditorView", fTraceEditorView},
        {"TraceOutgoingBuffers", fTraceOutgoingBuffers},
        {"TraceIncomingBuffers", fTraceIncomingBuffers},
        {"TraceRorudManagement", fTraceRorudManagement},
        {"TraceIncomingMessages", fTraceIncomingMessages},
        {"TraceOutgoingMessages", fTraceOutgoingMessages},
        {"TraceToIDE", fTraceToIDE},
        {"TraceServer", fTraceServer},
        {"TraceWindowControl", fTraceWindowControl},
        {"TraceServerLogConsole", fTraceServerLogConsole},
        {"CommQualityPercent", fCommQualityPercent},
        {"ForceFlush", fForceFlush},
    };
    for (const auto& [key, value] : switches)
        WriteProfileInt(kDebug, key, static_cast<int>(value));
    WriteProfileString(kDebug, "LogFileName", fLogFileName);
    // The valid mark comes after the values, so the section is marked only once they have been
    // written.
    fDebugOptionsValid = 1;
    WriteProfileInt(kDebug, "DebugOptionsValid", 1);
}

// Opens the trace file and writes a heading of program version, start time and overwrite mode.
void CTarnvaleApp::StartTracing(const char* fileName)
{
    // An empty name stops tracing; it is not a file that failed to open.
    if (!fileName || !*fileName) {
        CloseTraceFile();
        return;
    }
    OpenTraceFile(fileName);
    // A failed open ends here without a message from this method, and no heading is written.
    if (!IsTraceFileOpen())
        return;
    CString name;
    CVersion().FmtNameVersion(name);
    DebugMessage("%s.\n", name.GetString());
    char when[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // With English month names the longest text has 27 characters, so it fits the buffer with its
    // terminator.
    std::strftime(when, sizeof when, "%B %d, %Y %H:%M:%S", &local);
    DebugMessage("Tracing started at %s.\n", when);
    DebugMessage("Overwrite mode is %s\n", fOverwrite ? "enabled" : "disabled");
}

// Unlike most of the preferences, all five values are written on every OK, whether or not they
// changed.
void OnOptionsServer(CTarnvaleApp& app)
{
    COptionServerDialog dialog;
    dialog.fMPEServerName = app.fMPEServer;
    dialog.fPubYarlomgr = static_cast<int>(app.fMPEYarlomgrPub);
    dialog.fGroupYarlomgr = static_cast<int>(app.fMPEYarlomgrGroup);
    dialog.fPort = app.fServerPort;
    dialog.fTemplateFilename = app.fConnTemplateFilename;
    if (dialog.DoModal() != IDOK)
        return;
    // WORD holds 0 to 65535, so the cast relies on the dialog's range check: 65536 would turn into
    // 0.
    app.fServerPort = static_cast<WORD>(dialog.fPort);
    app.WriteProfileInt(kDefaults, "ServerPort", app.fServerPort);
    app.fConnTemplateFilename = dialog.fTemplateFilename;
    app.WriteProfileString(kDefaults, "ConnTemplateFilename", app.fConnTemplateFilename);
    app.fMPEServer = dialog.fMPEServerName;
    app.WriteProfileString(kDefaults, "MPEServer", app.fMPEServer);
    app.fMPEYarlomgrPub = dialog.fPubYarlomgr;
    app.WriteProfileInt(kDefaults, "MPEYarlomgrPub", dialog.fPubYarlomgr);
    app.fMPEYarlomgrGroup = dialog.fGroupYarlomgr;
    app.WriteProfileInt(kDefaults, "MPEYarlomgrGroup", dialog.fGroupYarlomgr);
}

void CTarnvaleApp::OnHostdialog()
{
    HostInfoDialog dialog;
    dialog.fHostName = fHostName;
    // Port 0 stands for no port set, so the field is left alone instead of showing a number the
    // dialog would refuse.
    if (fServerPort != 0)
        dialog.fPort.Format("%d", static_cast<int>(fServerPort));
    if (dialog.DoModal() != IDOK)
        return;
    // The dialog lets only a port of 1 to 65535 through.
    fHostName = dialog.fHostName;
    fServerPort = static_cast<WORD>(std::atoi(dialog.fPort.GetString()));
    WriteProfileString(kDefaults, "HostName", fHostName);
    // OnOptionsServer sets the same member and key, so the later OK of either dialog decides the
    // port.
    WriteProfileInt(kDefaults, "ServerPort", fServerPort);
}
