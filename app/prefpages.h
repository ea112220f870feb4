// The preference sheet's own pages (General, Searching, Defaults) and the debug dialog. The pages
// carry their values in public members that the application fills before the sheet is shown
// and reads after OK (app/prefsheet.cpp); they only edit them, except "Color schemes...", which
// changes the default colour scheme at once.
#pragma once

#include "platform/core/logfont.h"
#include "platform/ui/propsheet.h"

class CGeneralPrefsPage : public CPropertyPage {
public:
    CGeneralPrefsPage();

    int fAutoPostWorkfiles = 0;
    int fUndefinedCaretOK = 0;
    int fCheckServerTimestamps = 0;
    int fLiveScrolling = 0;
    int fLoadLocalFiles = 0;
    int fReleaseOnClose = 0;
    int fAutoSave = 0;
    long fAutoSaveInterval = 0;       // minutes, 0..1440 (0: no automatic save)
    long fLocalFileMemoryLimit = 0;   // kilobytes, 32..4096
    int fCaretPos = 0;
    CString fUserScriptDirectory;
    int fMatchParens = 0;
    int fAudibleWarning = 0;          // the alert box as shown
    int fStoredAudibleWarning = 0;    // the remembered alert choice
    CString fUserLanguageDirectory;
    int fWordSelectionSpaces = 0;
    long fMaxItemsInLists = 0;        // 5..50
    LOGFONT fDirectoryFont{};
    BOOL fHasDirectoryFont = FALSE;
    BOOL fDirectoryFontChanged = FALSE;
    long fWheelScrollQuantum = 1;     // slider 1..6

    void OnHelp() override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    void ChangeFolder(UINT titleId, CString& folder, int label);
    void ChooseColorScheme();
};

class CSearchPrefsPage : public CPropertyPage {
public:
    CSearchPrefsPage();

    // 0 off, 1 on, 2 as the last search had it.
    int fIgnoreCase = 0;
    int fSearchEntireFile = 0;
    int fSmartSearch = 0;
    int fAutoPushOnFind = 0;

    void OnHelp() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
};

class CDefaultPrefsPage : public CPropertyPage {
public:
    CDefaultPrefsPage();

    int fRulerBar = 0;
    int fShowInvisibles = 0;
    int fAutoindent = 0;
    BOOL fFontSet = FALSE;
    LOGFONT fFont{};
    BOOL fFontChanged = FALSE;
    CString fDatabaseDirectory;   // shown only; nobody uses it

    void OnHelp() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;
};

// The trace switches; DoModal answers IDOK for Apply, IDC_DBG_SAVE (3) for Save, IDCANCEL.
class CDebugDialog : public CDialog {
public:
    CDebugDialog();

    int fTraceCacheManagement = 0;
    int fTraceEditorView = 0;
    int fTraceOutgoingBuffers = 0;
    int fTraceIncomingBuffers = 0;
    int fTraceRorudManagement = 0;
    int fTraceIncomingMessages = 0;
    int fTraceOutgoingMessages = 0;
    int fTraceWindowControl = 0;
    int fForceFlush = 0;
    CString fTraceFile;
    int fTraceToIDE = 0;
    int fTraceServer = 0;
    int fTraceServerLogConsole = 0;
    long fCommQualityPercent = 0;   // 0..100

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;
};
