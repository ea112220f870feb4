// The preference sheet and the debug dialog, driven as the user would through the modal
// responder: every kind of setting is changed, the sheet confirmed or cancelled, and the INI file
// and the application's values compared.
#include "app/apptesting.h"
#include "platform/ui/dlgtesthelp.h"
#include "app/docoptpage.h"
#include "app/hostprefs.h"
#include "app/prefpages.h"
#include "foundation/icc.h"
#include "foundation/traceide.h"
#include "host/hostdialogs.h"
#include "host/optserver.h"
#include "platform/core/profile.h"
#include "platform/ui/cmdui.h"
#include "resources/dialogs_prefs.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Page indexes in the order OnOptionsPrefs adds the pages. The host pages start at 3 and host
// system types at 1, so a page's type is its index less 2: kLocalPage, 5, is type 3.
enum { kGeneralPage, kSearchPage, kDefaultsPage, kUnixPage, kMPEPage, kLocalPage };

// Runs a CTarnvaleApp against an INI file and answers its modal dialogs from code. A test usually
// calls Start, sets fDriveSheet or fDriveDebug and then calls the command; the request reaches
// Answer, which runs the driver on the live dialog, and the driver has to end it.
class PreferenceSheet : public AppFixture {
protected:
    void Start(const std::string& ini = "")
    {
        // The INI text has to be in place before InitInstance reads it. An empty text leaves the
        // file alone.
        if (!ini.empty())
            WriteIni(ini);
        ASSERT_TRUE(fApp.InitInstance());
        fOld = SetModalResponder([this](const TModalRequest& r) { return Answer(r); });
    }
    void TearDown() override
    {
        // The previous responder goes back first, so that no request during the exit reaches this
        // fixture. The trace file is closed explicitly so that a trace does not run on into the
        // next test. The base class comes last.
        SetModalResponder(fOld);
        CloseTraceFile();
        fApp.ExitInstance();
        AppFixture::TearDown();
    }

    // Chooses by the kind of request. A dialog for which no driver is set is cancelled; font and
    // folder choosers get the fixture's values written through the request's pointers; whatever
    // remains counts as a message, whose text is kept for the test to compare.
    int Answer(const TModalRequest& r)
    {
        if (r.kind == TModalRequest::Dialog) {
            if (auto* sheet = dynamic_cast<CPropertySheet*>(r.dialog); sheet && fDriveSheet)
                return fDriveSheet(*sheet);
            if (auto* debug = dynamic_cast<CDebugDialog*>(r.dialog); debug && fDriveDebug)
                return fDriveDebug(*debug);
            return IDCANCEL;
        }
        if (r.kind == TModalRequest::FontDialog) {
            *r.font = fChosenFont;
            return IDOK;
        }
        if (r.kind == TModalRequest::FolderDialog) {
            *r.path = fChosenFolder.c_str();
            return IDOK;
        }
        fMessages.push_back(r.text.GetString());
        return IDOK;
    }

    // Reads one value afresh from the INI file. The default is empty, so a key that is absent and
    // one with an empty value both give ""; the tests use that to show that a key was not written.
    std::string Stored(const char* section, const char* key)
    {
        char buffer[1024];
        GetPrivateProfileString(section, key, "", buffer, sizeof buffer, IniPath().c_str());
        return buffer;
    }

    template <class Page>
    static Page& PageAt(CPropertySheet& sheet, int index)
    {
        // Activating can fail, since a page holding a refused number does not let go. The cast
        // below is unchecked, so Page has to be the class OnOptionsPrefs added at that index.
        EXPECT_TRUE(sheet.SetActivePage(index));
        return *static_cast<Page*>(sheet.GetPage(index));
    }

    // Changes one setting of every kind on the six pages.
    void ChangeEverything(CPropertySheet& sheet)
    {
        // Leaves the sheet open on the MPE page, so the caller decides between OK and Cancel. The
        // table in OkKeepsEveryKindOfSettingInTheIniFile lists results of these steps and has to
        // follow a change made here.
        auto& general = PageAt<CGeneralPrefsPage>(sheet, kGeneralPage);
        general.ClickDlgItem(IDC_GEN_UNDEFINED_CARET);            // check
        general.ClickDlgItem(IDC_GEN_AUTOSAVE);                   // check that enables a number
        EXPECT_TRUE(general.IsDlgItemEnabled(IDC_GEN_AUTOSAVE_INTERVAL));
        EXPECT_EQ(general.GetFocusID(), IDC_GEN_AUTOSAVE_INTERVAL);
        general.TypeDlgItemText(IDC_GEN_AUTOSAVE_INTERVAL, "15");  // number
        general.TypeDlgItemText(IDC_GEN_LIST_LENGTH, "30");
        general.SlideDlgItem(IDC_GEN_WHEEL, 5);                   // slider
        general.ClickDlgItem(IDC_GEN_SCRIPT_DIR_CHANGE);          // folder
        general.ClickDlgItem(IDC_GEN_DIRECTORY_FONT);             // font
        EXPECT_EQ(general.GetDlgItemText(IDC_GEN_SCRIPT_DIR), CString(fChosenFolder.c_str()));
        GrabDialog(sheet, "prefsheet_general.png");
        ExpectTextsFit(general);

        auto& search = PageAt<CSearchPrefsPage>(sheet, kSearchPage);
        search.ClickDlgItem(IDC_SRCH_IGNORE_CASE);                // three-state: as last time -> off
        search.ClickDlgItem(IDC_SRCH_SMART);
        search.ClickDlgItem(IDC_SRCH_SMART);                      // as last time -> off -> on
        GrabDialog(sheet, "prefsheet_searching.png");
        ExpectTextsFit(search);

        auto& defaults = PageAt<CDefaultPrefsPage>(sheet, kDefaultsPage);
        defaults.ClickDlgItem(IDC_DEF_RULER);
        defaults.ClickDlgItem(IDC_DEF_FONT);
        ExpectTextsFit(defaults);

        auto& unix = PageAt<CDocOptionsPropertyPage>(sheet, kUnixPage);
        const int c = unix.ComboFindStringExact(IDC_OPT_LANGUAGE, "C");
        // A missing entry would give a negative index. ASSERT returns from this function alone, so
        // the caller still goes on to end the sheet.
        ASSERT_GE(c, 0);
        unix.ChooseDlgItem(IDC_OPT_LANGUAGE, c);                  // list
        unix.TypeDlgItemText(IDC_OPT_RECORD_LENGTH, "200");
        unix.ClickDlgItem(IDC_OPT_SPACES_FOR_TABS);
        GrabDialog(sheet, "prefsheet_unix.png");
        ExpectTextsFit(unix);

        auto& local = PageAt<CDocOptionsPropertyPage>(sheet, kLocalPage);
        // Entries are chosen by their text, so the order of the list does not matter. The INI file
        // gets codes instead: "Unix (lf)" is stored as 0 and "Slate" as SLATE.
        local.ChooseDlgItem(IDC_OPT_LINE_TERM, local.ComboFindStringExact(IDC_OPT_LINE_TERM, "Unix (lf)"));
        local.ChooseDlgItem(IDC_OPT_COLORS, local.ComboFindStringExact(IDC_OPT_COLORS, "Slate"));
        GrabDialog(sheet, "prefsheet_local.png");
        ExpectTextsFit(local);
        // No scheme was named for the local files: none is shown chosen until one is.
        EXPECT_EQ(PageAt<CDocOptionsPropertyPage>(sheet, kMPEPage).ComboGetCurSel(IDC_OPT_COLORS), CB_ERR);
    }

    CTarnvaleApp fApp;
    TModalResponder fOld;
    // The scripts for the two dialogs. While one is empty, Answer cancels its dialog.
    std::function<int(CPropertySheet&)> fDriveSheet;
    std::function<int(CDebugDialog&)> fDriveDebug;
    // The fixed answer to the font chooser: height -14, weight 400. A negative height means
    // character height, and the tests look for both it and the face name.
    LOGFONT fChosenFont{-14, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 1, "DejaVu Sans Mono"};
    std::string fChosenFolder = "/tmp/tarnvale-scripts";
    std::vector<std::string> fMessages;
};

TEST_F(PreferenceSheet, OkKeepsEveryKindOfSettingInTheIniFile)
{
    Start();
    fDriveSheet = [this](CPropertySheet& sheet) {
        EXPECT_FALSE(sheet.HasDlgItem(ID_APPLY_NOW));   // the preference sheet has no Apply
        ChangeEverything(sheet);
        sheet.ClickDlgItem(IDOK);
        EXPECT_TRUE(sheet.IsEnded());
        return IDOK;
    };
    fApp.OnOptionsPrefs();
    EXPECT_TRUE(fMessages.empty());

    struct Key {
        const char* section;
        const char* key;
        const char* value;
    } keys[] = {
        {"TarnvaleDefaults", "UndefinedCaretOK", "1"},
        {"TarnvaleDefaults", "AutoSave", "1"},
        {"TarnvaleDefaults", "AutoSaveInterval", "15"},
        {"TarnvaleDefaults", "MaxItemsInLists", "30"},
        {"TarnvaleDefaults", "WheelScrollQuantum", "5"},
        {"TarnvaleDefaults", "UserScriptDirectory", "/tmp/tarnvale-scripts"},
        {"TarnvaleDefaults", "IgnoreCasePref", "0"},
        {"TarnvaleDefaults", "SmartSearchPref", "1"},
        {"TarnvaleDefaults", "AlwaysUseRulerBar", "1"},
        {"UnixHostDefaults", "YarloLanguageCode", "10"},
        {"UnixHostDefaults", "DocumentWidth", "200"},
        {"UnixHostDefaults", "ConvertTabsToSpaces", "1"},
        {"LocalHostDefaults", "LineTerminationType", "0"},
        {"LocalHostDefaults", "ColorScheme", "SLATE"},
    };
    for (const Key& k : keys)
        EXPECT_EQ(Stored(k.section, k.key), k.value) << k.key;
    // Fonts are stored as one line of text. Only the face name is looked for, so the rest of the
    // format is left open here.
    EXPECT_NE(Stored("TarnvaleDefaults", "DirectoryFont").find("DejaVu Sans Mono"), std::string::npos);
    EXPECT_NE(Stored("TarnvaleDefaults", "Font").find("DejaVu Sans Mono"), std::string::npos);
    // Untouched values are not written.
    EXPECT_EQ(Stored("TarnvaleDefaults", "CaretPos"), "");
    EXPECT_EQ(Stored("TarnvaleDefaults", "SearchEntireFilePref"), "");

    EXPECT_EQ(fApp.fUndefinedCaretOK, 1);
    EXPECT_EQ(fApp.fAutoSaveInterval, 15);
    EXPECT_EQ(fApp.fWheelScrollQuantum, 5);
    EXPECT_EQ(fApp.fIgnoreCasePref, 0);
    EXPECT_EQ(fApp.fSmartSearchPref, 1);
    ASSERT_NE(fApp.GetDirectoryFont(), nullptr);
    EXPECT_STREQ(fApp.GetDirectoryFont()->lfFaceName, "DejaVu Sans Mono");
    ASSERT_NE(fApp.GetDefaultFont(), nullptr);
    EXPECT_EQ(fApp.GetDefaultFont()->lfHeight, -14);
    EXPECT_EQ(fApp.GetHostPreferencesForSystemType(1)->fYarloLanguageCode, 10);
    EXPECT_EQ(fApp.GetHostPreferencesForSystemType(3)->fLineTerminationType, 0);
}

// Local files end their lines as this system's files do unless the user chose otherwise.
TEST_F(PreferenceSheet, TheLocalPageShowsUnixLineEndsUntilAnotherIsChosen)
{
    struct Case {
        const char* ini;
        int page;
        const char* shown;
    } cases[] = {
        {"", kLocalPage, "Unix (lf)"},
        {"[LocalHostDefaults]\nLineTerminationType=7\n", kLocalPage, "Unix (lf)"},   // out of range: the default
        {"[LocalHostDefaults]\nLineTerminationType=1\n", kLocalPage, "DOS (cr/lf)"},
    };
    // Start is not used, because each case needs an application that reads its own INI text. The
    // responder is therefore set here, and fOld still gets the previous one for TearDown. fApp is
    // never initialised in this test, yet TearDown calls its ExitInstance.
    fOld = SetModalResponder([this](const TModalRequest& r) { return Answer(r); });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ini) + " page " + std::to_string(c.page));
        WriteIni(c.ini);
        CTarnvaleApp app;
        ASSERT_TRUE(app.InitInstance());
        std::string shown;
        // The driver refers to this round's variables, so it is cleared below before they go.
        fDriveSheet = [&](CPropertySheet& sheet) {
            auto& page = PageAt<CDocOptionsPropertyPage>(sheet, c.page);
            const int selected = page.ComboGetCurSel(IDC_OPT_LINE_TERM);
            shown = selected == CB_ERR ? "(none)" : page.ComboGetLBText(IDC_OPT_LINE_TERM, selected).GetString();
            sheet.ClickDlgItem(IDCANCEL);
            return IDCANCEL;
        };
        app.OnOptionsPrefs();
        EXPECT_EQ(shown, c.shown);
        fDriveSheet = nullptr;
        app.ExitInstance();
    }
}

// Makes the same changes as the OK test and then cancels. Comparing the whole INI text also
// catches a stray key that no list of expected values would name.
TEST_F(PreferenceSheet, CancelChangesNothing)
{
    Start("[TarnvaleDefaults]\nAutoSaveInterval=10\n");
    const std::string before = ReadIni();
    const long interval = fApp.fAutoSaveInterval, ruler = fApp.fAlwaysUseRulerBar, ignoreCase = fApp.fIgnoreCasePref;
    const long width = fApp.GetHostPreferencesForSystemType(1)->fDocumentWidth;
    fDriveSheet = [this](CPropertySheet& sheet) {
        ChangeEverything(sheet);
        sheet.ClickDlgItem(IDCANCEL);
        return IDCANCEL;
    };
    fApp.OnOptionsPrefs();
    EXPECT_EQ(ReadIni(), before);
    EXPECT_EQ(fApp.fAutoSaveInterval, interval);
    EXPECT_EQ(fApp.fAlwaysUseRulerBar, ruler);
    EXPECT_EQ(fApp.fIgnoreCasePref, ignoreCase);
    EXPECT_EQ(fApp.GetHostPreferencesForSystemType(1)->fDocumentWidth, width);
    // No font was set at the start, so null shows that the one chosen on the page was dropped.
    EXPECT_EQ(fApp.GetDirectoryFont(), nullptr);
}

// Return and Esc typed on a page's control act on the sheet, as on any dialog: Return presses OK
// (the change just made is kept), Esc cancels (nothing is kept).
TEST_F(PreferenceSheet, ReturnAndEscOnAPagesControlEndTheSheet)
{
    // The stored text is what CaretPos holds afterwards: 0 once the cleared box was confirmed,
    // empty if nothing was written.
    const struct {
        Qt::Key key;
        int result;
        const char* stored;
    } cases[] = {{Qt::Key_Return, IDOK, "0"}, {Qt::Key_Enter, IDOK, "0"}, {Qt::Key_Escape, IDCANCEL, ""}};
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Each round needs the box checked at first. After Return the member is 0; without setting
        // it back to 1, Space would check the box in the next round and the result would be 1
        // instead of 0.
        WriteIni("");
        fApp.fCaretPos = 1;
        int ended = -1;
        fDriveSheet = [&](CPropertySheet& sheet) {
            QWidget* window = sheet.GetWidget();
            window->show();
            window->activateWindow();
            auto& general = PageAt<CGeneralPrefsPage>(sheet, kGeneralPage);
            QWidget* box = general.GetDlgItem(IDC_GEN_CARET_POS)->GetWidget();
            box->setFocus();
            // A Qt button acts on the release of Space, so both events are sent. sendEvent
            // delivers at once, and the effect can be read on the next line.
            auto type = [](QWidget* to, Qt::Key key) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
                QApplication::sendEvent(to, &press);
                QApplication::sendEvent(to, &release);
            };
            type(box, Qt::Key_Space);   // "Move caret when navigating" cleared
            type(box, c.key);
            ended = sheet.IsEnded() ? sheet.GetResult() : -1;
            if (!sheet.IsEnded())
                sheet.ClickDlgItem(IDCANCEL);
            // The driver returns IDCANCEL in every round, yet 0 is expected in the INI file after
            // Return: the test relies on DoModal reporting the result the sheet ended with, not
            // this value.
            return IDCANCEL;
        };
        fApp.OnOptionsPrefs();
        EXPECT_EQ(ended, c.result) << "the key did not end the sheet";
        EXPECT_EQ(Stored("TarnvaleDefaults", "CaretPos"), c.stored);
    }
}

// Pins down which parts of OnOptionsPrefs write without comparing: the three host sections and the
// two folders. Settings passed to store, and the fonts, must leave no key.
TEST_F(PreferenceSheet, OkWithoutChangesWritesOnlyTheHostSectionsAndFolders)
{
    Start();
    fDriveSheet = [](CPropertySheet& sheet) {
        sheet.ClickDlgItem(IDOK);
        return IDOK;
    };
    fApp.OnOptionsPrefs();
    const std::string ini = ReadIni();
    for (const char* section : {"[UnixHostDefaults]", "[MPEHostDefaults]", "[LocalHostDefaults]"})
        EXPECT_NE(ini.find(section), std::string::npos) << section;
    EXPECT_NE(ini.find("UserScriptDirectory="), std::string::npos);
    EXPECT_NE(ini.find("UserLanguageDirectory="), std::string::npos);
    // The line break in front ties the match to the start of a line. Without it, Font= would also
    // be found inside DirectoryFont=.
    for (const char* key : {"AutoSave=", "CaretPos=", "UseAudibleWarningsForParens=", "Font=", "DirectoryFont="})
        EXPECT_EQ(ini.find(std::string("\n") + key), std::string::npos) << key;
}

// Tries values at and just beyond the limits: for the list length, 4 and 51 are refused, 5 and 50
// accepted.
TEST_F(PreferenceSheet, NumbersOutsideTheirRangeKeepTheSheetOpen)
{
    struct Case {
        int id;
        const char* text;
        const char* message;   // empty: accepted
    } cases[] = {
        {IDC_GEN_LIST_LENGTH, "4", "Please enter an integer between 5 and 50."},
        {IDC_GEN_LIST_LENGTH, "51", "Please enter an integer between 5 and 50."},
        {IDC_GEN_LIST_LENGTH, "5", ""},
        {IDC_GEN_LIST_LENGTH, "50", ""},
        {IDC_GEN_AUTOSAVE_INTERVAL, "1441", "Please enter an integer between 0 and 1440."},
        {IDC_GEN_AUTOSAVE_INTERVAL, "", "Please enter an integer."},
        {IDC_GEN_AUTOSAVE_INTERVAL, "0", ""},
        {IDC_GEN_MEMORY_LIMIT, "31", "Please enter an integer between 32 and 4096."},
        {IDC_GEN_MEMORY_LIMIT, "4096", ""},
    };
    // The automatic save is on from the start because its check box decides whether the interval
    // can be typed.
    Start("[TarnvaleDefaults]\nAutoSave=1\nLoadLocalFiles=1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.id));
        fMessages.clear();
        bool endedFirst = false;
        fDriveSheet = [&](CPropertySheet& sheet) {
            auto& general = PageAt<CGeneralPrefsPage>(sheet, kGeneralPage);
            general.TypeDlgItemText(c.id, c.text);
            sheet.ClickDlgItem(IDOK);
            // Noted before the Cancel below, after which IsEnded would no longer tell a refused
            // number from an accepted one.
            endedFirst = sheet.IsEnded();
            if (!endedFirst) {
                // Leaving the page is refused too.
                EXPECT_FALSE(sheet.SetActivePage(kSearchPage));
                sheet.ClickDlgItem(IDCANCEL);
            }
            return IDOK;
        };
        fApp.OnOptionsPrefs();
        if (*c.message) {
            EXPECT_FALSE(endedFirst);
            ASSERT_FALSE(fMessages.empty());
            // Only the first message is compared, because the refused change of page may bring
            // another.
            EXPECT_EQ(fMessages.front(), c.message);
        } else {
            EXPECT_TRUE(endedFirst);
            EXPECT_TRUE(fMessages.empty());
        }
    }
    // An interval of 0 is kept: the automatic save is then off.
    EXPECT_EQ(fApp.fAutoSaveInterval, 0);
}

// Covers a code the list has no entry for, -1, next to a known one, 3, which is shown as Old RPG.
// Confirming applies the host options unconditionally, so the pages must return what they were
// given or the stored codes would change.
TEST_F(PreferenceSheet, ALanguageTheListDoesNotKnowIsShownAndKept)
{
    Start("[UnixHostDefaults]\nYarloLanguageCode=-1\nDocumentWidth=100\n"
          "[MPEHostDefaults]\nYarloLanguageCode=3\nDocumentWidth=90\n");
    fDriveSheet = [](CPropertySheet& sheet) {
        auto& unix = PageAt<CDocOptionsPropertyPage>(sheet, kUnixPage);
        const int shown = unix.ComboGetCurSel(IDC_OPT_LANGUAGE);
        EXPECT_EQ(unix.ComboGetLBText(IDC_OPT_LANGUAGE, shown), "-1");
        EXPECT_EQ(unix.GetDlgItemText(IDC_OPT_RECORD_LENGTH), "100");
        auto& mpe = PageAt<CDocOptionsPropertyPage>(sheet, kMPEPage);
        EXPECT_EQ(mpe.ComboGetLBText(IDC_OPT_LANGUAGE, mpe.ComboGetCurSel(IDC_OPT_LANGUAGE)), "Old RPG");
        sheet.ClickDlgItem(IDOK);
        return IDOK;
    };
    fApp.OnOptionsPrefs();
    EXPECT_EQ(Stored("UnixHostDefaults", "YarloLanguageCode"), "-1");
    EXPECT_EQ(Stored("UnixHostDefaults", "DocumentWidth"), "100");
    EXPECT_EQ(Stored("MPEHostDefaults", "YarloLanguageCode"), "3");
    EXPECT_EQ(Stored("MPEHostDefaults", "DocumentWidth"), "90");
}

// Follows the alert choice through a switch of the balance box. It starts at 0, the click makes it
// 1, balance off clears only the box, and balance on brings the 1 back.
TEST_F(PreferenceSheet, TheBalanceBoxRemembersTheAlertChoice)
{
    Start("[TarnvaleDefaults]\nMatchParensWhileTyping=1\nUseAudibleWarningsForParens=0\n");
    fDriveSheet = [](CPropertySheet& sheet) {
        auto& general = PageAt<CGeneralPrefsPage>(sheet, kGeneralPage);
        general.ClickDlgItem(IDC_GEN_ALERT);      // alert on, remembered
        general.ClickDlgItem(IDC_GEN_BALANCE);    // balance off: alert cleared and disabled
        EXPECT_FALSE(general.IsDlgButtonChecked(IDC_GEN_ALERT));
        EXPECT_FALSE(general.IsDlgItemEnabled(IDC_GEN_ALERT));
        general.ClickDlgItem(IDC_GEN_BALANCE);    // balance on again: alert restored
        EXPECT_TRUE(general.IsDlgButtonChecked(IDC_GEN_ALERT));
        sheet.ClickDlgItem(IDOK);
        return IDOK;
    };
    fApp.OnOptionsPrefs();
    // The remembered 1 differs from the start-up 0, so OnOptionsPrefs writes, and what it writes
    // is the box, which is checked again.
    EXPECT_EQ(Stored("TarnvaleDefaults", "UseAudibleWarningsForParens"), "1");
    EXPECT_EQ(fApp.fUseAudibleWarningsForParens, 1);
}

// Runs the dialog once per closing button. The order of the cases matters: Save comes last,
// because the keys it writes stay in the INI file and the earlier rounds expect them to be absent.
TEST_F(PreferenceSheet, DebugDialogAppliesSavesOrCancels)
{
    Start();
    const std::string trace = fTemp.Path() + "/trace.txt";
    struct Case {
        int button;
        bool applied;
        bool saved;
    } cases[] = {{IDCANCEL, false, false}, {IDOK, true, false}, {IDC_DBG_SAVE, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        fApp.fTraceEditorView = 0;
        fApp.fCommQualityPercent = 100;
        fApp.fLogFileName = "";
        fDriveDebug = [&](CDebugDialog& dialog) {
            EXPECT_FALSE(dialog.IsDlgItemEnabled(IDC_DBG_TO_IDE));
            dialog.ClickDlgItem(IDC_DBG_TO_IDE);   // cannot be checked
            EXPECT_FALSE(dialog.IsDlgButtonChecked(IDC_DBG_TO_IDE));
            EXPECT_FALSE(dialog.IsDlgItemEnabled(IDC_DBG_SERVER_CONSOLE));
            dialog.ClickDlgItem(IDC_DBG_SERVER);
            EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_DBG_SERVER_CONSOLE));
            dialog.ClickDlgItem(IDC_DBG_SERVER_CONSOLE);
            dialog.ClickDlgItem(IDC_DBG_EDITOR_VIEW);
            dialog.TypeDlgItemText(IDC_DBG_FILE, trace.c_str());
            // 101 is refused, whichever button closes.
            dialog.TypeDlgItemText(IDC_DBG_QUALITY, "101");
            // The refusal is tried with a button that accepts the values, so OK is pressed here
            // even in the Cancel round. The dialog stays open, and 80 then replaces the number.
            dialog.ClickDlgItem(c.button == IDCANCEL ? IDOK : c.button);
            EXPECT_FALSE(dialog.IsEnded());
            dialog.TypeDlgItemText(IDC_DBG_QUALITY, "80");
            GrabDialog(dialog, "debug_dialog.png");
            ExpectTextsFit(dialog);
            dialog.ClickDlgItem(c.button);
            EXPECT_TRUE(dialog.IsEnded());
            return c.button;
        };
        fMessages.clear();
        fApp.OnDebugOptions();
        EXPECT_EQ(fMessages, std::vector<std::string>{"Please enter an integer between 0 and 100."});
        EXPECT_EQ(fApp.fTraceEditorView, c.applied ? 1 : 0);
        EXPECT_EQ(fApp.fTraceServerLogConsole, c.applied ? 1 : 0);
        EXPECT_EQ(fApp.fCommQualityPercent, c.applied ? 80 : 100);
        EXPECT_EQ(fApp.fTraceToIDE, 0);
        EXPECT_EQ(IsTraceFileOpen(), c.applied);
        EXPECT_EQ(Stored("DebugOptions", "TraceEditorView"), c.saved ? "1" : "");
        EXPECT_EQ(Stored("DebugOptions", "DebugOptionsValid"), c.saved ? "1" : "");
        EXPECT_EQ(Stored("DebugOptions", "LogFileName"), c.saved ? trace : "");
        if (c.applied) {
            // Closed before reading, so that the lines are all in the file.
            CloseTraceFile();
            std::ifstream in(trace);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_NE(text.str().find("Tracing started at "), std::string::npos);
            EXPECT_NE(text.str().find("Overwrite mode is disabled"), std::string::npos);
        }
        // The next round expects the console box to be disabled at first, which needs the server
        // switch off again.
        fApp.fTraceServer = fApp.fTraceServerLogConsole = 0;
        CloseTraceFile();
    }
    // An empty trace file name stops tracing without a message.
    fApp.fLogFileName = trace.c_str();
    fApp.StartTracing(trace.c_str());
    ASSERT_TRUE(IsTraceFileOpen());
    // The old name is set and the new one empty, so OnDebugOptions sees a difference and calls
    // StartTracing with the empty name, which closes the file.
    fDriveDebug = [](CDebugDialog& dialog) {
        dialog.TypeDlgItemText(IDC_DBG_FILE, "");
        dialog.ClickDlgItem(IDOK);
        return IDOK;
    };
    fMessages.clear();
    fApp.OnDebugOptions();
    EXPECT_FALSE(IsTraceFileOpen());
    EXPECT_TRUE(fMessages.empty());
}

// Uses the keys the Save button writes, and expects InitInstance to set the members, open the
// named trace file and pass the IDE option on.
TEST_F(PreferenceSheet, SavedDebugOptionsAreLoadedAtTheNextStart)
{
    const std::string trace = fTemp.Path() + "/start-trace.txt";
    // The IDE option lives outside the application object. It is cleared first, so that a TRUE
    // below can only come from this start, and again at the end for the tests that follow.
    SetTraceToIDE(FALSE);
    Start("[DebugOptions]\nDebugOptionsValid=1\nTraceEditorView=1\nTraceToIDE=1\nCommQualityPercent=70\nLogFileName=" +
          trace + "\n");
    EXPECT_EQ(fApp.fTraceEditorView, 1);
    EXPECT_EQ(fApp.fCommQualityPercent, 70);
    EXPECT_TRUE(IsTraceFileOpen());
    // Tracing to the debugger is handed to the trace lines.
    EXPECT_TRUE(GetTraceToIDE());
    SetTraceToIDE(FALSE);
}

// Goes through four ports on one application. The accepted one has to be last, because the refused
// rounds expect ServerPort to be missing from the INI file.
TEST_F(PreferenceSheet, ServerSettingsRefuseAnEmptyPortAndStoreTheRest)
{
    Start();
    const WORD port = fApp.fServerPort;
    struct Case {
        const char* port;
        const char* message;   // empty: accepted
    } cases[] = {{"", "Please enter an integer."},
                 {"0", "Please enter an integer between 1 and 65535."},
                 {"65536", "Please enter an integer between 1 and 65535."},
                 {"7400", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        fMessages.clear();
        bool ended = false;
        // Answer knows only the sheet and the debug dialog and would cancel this one, so each
        // round sets a responder of its own. It refers to local variables and is replaced by the
        // previous one before they go.
        TModalResponder previous = SetModalResponder([&](const TModalRequest& r) -> int {
            auto* dialog = r.kind == TModalRequest::Dialog ? dynamic_cast<COptionServerDialog*>(r.dialog) : nullptr;
            if (!dialog) {
                fMessages.push_back(r.text.GetString());
                return IDOK;
            }
            dialog->TypeDlgItemText(IDC_SRV_MPE_NAME, "HPMPE");
            dialog->ClickDlgItem(IDC_SRV_PUB);
            dialog->TypeDlgItemText(IDC_SRV_TEMPLATE, "OTHER.DAT");
            dialog->TypeDlgItemText(IDC_SRV_PORT, c.port);
            GrabDialog(*dialog, "server_settings.png");
            ExpectTextsFit(*dialog);
            dialog->ClickDlgItem(IDOK);
            ended = dialog->IsEnded();
            if (!ended)
                dialog->ClickDlgItem(IDCANCEL);
            return IDOK;
        });
        OnOptionsServer(fApp);
        SetModalResponder(previous);
        if (*c.message) {
            EXPECT_FALSE(ended);
            EXPECT_EQ(fMessages, std::vector<std::string>{c.message});
            EXPECT_EQ(fApp.fServerPort, port);
            EXPECT_EQ(Stored("TarnvaleDefaults", "ServerPort"), "");
        } else {
            EXPECT_TRUE(ended);
            EXPECT_EQ(fApp.fServerPort, 7400);
            EXPECT_EQ(Stored("TarnvaleDefaults", "ServerPort"), "7400");
            EXPECT_EQ(Stored("TarnvaleDefaults", "ConnTemplateFilename"), "OTHER.DAT");
            EXPECT_EQ(Stored("TarnvaleDefaults", "MPEServer"), "HPMPE");
            EXPECT_EQ(Stored("TarnvaleDefaults", "MPEYarlomgrPub"), "1");
            // The group box was not touched; its 0 is in the file because OnOptionsServer writes
            // all its values on OK.
            EXPECT_EQ(Stored("TarnvaleDefaults", "MPEYarlomgrGroup"), "0");
        }
    }
}

// Set host information, reached through the application's command routing: the dialog shows the
// stored values, refuses a port that is no TCP port and stores what OK confirms.
TEST_F(PreferenceSheet, HostInformationShowsRefusesAndStoresTheHostAndPort)
{
    Start("[TarnvaleDefaults]\nHostName=hp3k\nServerPort=7400\n");
    // Two of the refused texts would otherwise turn into a port: atoi reads 74x as 74, and 70000
    // cast to WORD gives 4464.
    struct Case {
        const char* host;
        const char* port;
        const char* message;   // empty: accepted
    } cases[] = {{"sys9", "", "Please enter an integer between 1 and 65535."},
                 {"sys9", "0", "Please enter an integer between 1 and 65535."},
                 {"sys9", "70000", "Please enter an integer between 1 and 65535."},
                 {"sys9", "74x", "Please enter an integer between 1 and 65535."},
                 {"hpux.example.com", "8000", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        fMessages.clear();
        bool ended = false;
        TModalResponder previous = SetModalResponder([&](const TModalRequest& r) -> int {
            auto* dialog = r.kind == TModalRequest::Dialog ? dynamic_cast<HostInfoDialog*>(r.dialog) : nullptr;
            if (!dialog) {
                fMessages.push_back(r.text.GetString());
                return IDOK;
            }
            // Checked in every round, so this also shows that a refused and cancelled dialog
            // changed neither value.
            EXPECT_EQ(dialog->GetDlgItemText(IDC_HID_HOST), "hp3k");
            EXPECT_EQ(dialog->GetDlgItemText(IDC_HID_PORT), "7400");
            dialog->TypeDlgItemText(IDC_HID_HOST, c.host);
            dialog->TypeDlgItemText(IDC_HID_PORT, c.port);
            dialog->ClickDlgItem(IDOK);
            ended = dialog->IsEnded();
            if (!ended)
                dialog->ClickDlgItem(IDCANCEL);
            return IDOK;
        });
        // Goes through the command routing rather than calling OnHostdialog, so the entry that
        // ties the command to it is tested too; the result is TRUE when a handler was found.
        EXPECT_TRUE(fApp.OnCmdMsg(32771, CN_COMMAND, nullptr, nullptr));
        SetModalResponder(previous);
        if (*c.message) {
            EXPECT_FALSE(ended);
            EXPECT_EQ(fMessages, std::vector<std::string>{c.message});
            EXPECT_EQ(fApp.fHostName, "hp3k");
            EXPECT_EQ(fApp.fServerPort, 7400);
        } else {
            EXPECT_TRUE(ended);
            EXPECT_TRUE(fMessages.empty());
            EXPECT_EQ(fApp.fHostName, c.host);
            EXPECT_EQ(fApp.fServerPort, 8000);
            EXPECT_EQ(Stored("TarnvaleDefaults", "HostName"), c.host);
            EXPECT_EQ(Stored("TarnvaleDefaults", "ServerPort"), "8000");
        }
    }
}

} // namespace
