#include "app/apptesting.h"
#include "app/timerhelper.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "foundation/icc.h"
#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "host/ksvrconn.h"
#include "platform/ui/cmdui.h"
#include "platform/ui/cwnd.h"
#include "resources/dialogs.h"
#include "script/appproxy.h"
#include "script/scriptdlgs.h"
#include "script/scriptmgr.h"
#include "script/scriptpanel.h"

#include <algorithm>
#include <fstream>
#include <new>

namespace {

using TLog = std::vector<std::string>;

// A script manager whose script runs until it is aborted; it logs what the idle pass asks.
class TScripts : public CScriptManager {
public:
    explicit TScripts(TLog* log) : fLog(log) {}
    BOOL Running() override { return fRunning; }
    void AbortScript() override
    {
        fLog->push_back("abort");
        fRunning = FALSE;
    }
    void UpdateUI() override { fLog->push_back("ui"); }
    CScriptError ResumeScript() override
    {
        fLog->push_back("resume");
        if (fThrow)
            fThrow();
        return CScriptError();
    }

    // Runs its "lines" as the machine does: on while the gate says so and each ended at a line.
    CScriptError ResumeScriptWhile(bool (*runOn)(void*), void* context) override
    {
        for (;;) {
            ResumeScript();
            if (!fRunning || !fAtNextLine || !runOn(context))
                return CScriptError();
        }
    }

    BOOL fRunning = FALSE;
    bool fAtNextLine = false;   // each resumption ends at the next line
    std::function<void()> fThrow;

private:
    TLog* fLog;
};

// A command that logs its end.
class TLoggedCommand : public TEditorCommand {
public:
    TLoggedCommand(TLog* log, std::string name) : fLog(log), fName(std::move(name)) {}
    ~TLoggedCommand() override { fLog->push_back(fName); }

private:
    TLog* fLog;
    std::string fName;
};

// A document that logs the application's calls and closes or saves as told.
class TDoc : public CTarnvaleDoc {
public:
    TDoc(CTarnvaleApp& app, CTarnvaleDocTemplate* docTemplate, TLog* log, std::string name)
        : fApp(app), fTemplate(docTemplate), fLog(log), fName(std::move(name))
    {
        fTemplate->AddDocument(this);
    }
    ~TDoc() override { fTemplate->RemoveDocument(this); }

    BOOL IsModified() override { return fModified; }
    BOOL IsLive() override { return fLive; }
    void OnIdle() override { fLog->push_back("idle " + fName); }
    void UpdateDocArchive() override { fLog->push_back("archive " + fName); }
    void AutoPost() override { fLog->push_back("post " + fName); }
    void DoFileClose() override
    {
        fLog->push_back("close " + fName);
        if (fRefuse) {
            fApp.AbortShutdown();
            return;
        }
        fTemplate->RemoveDocument(this);
        fClosed = true;
        fApp.NextShutdownStep();
    }
    void FileSave() override
    {
        fLog->push_back("save " + fName);
        if (fSaveFails) {
            fApp.AbortSaveAll();
            return;
        }
        fModified = FALSE;
        fApp.NextSaveAllStep();
    }

    BOOL fModified = FALSE;
    BOOL fLive = FALSE;
    bool fRefuse = false;
    bool fSaveFails = false;
    bool fClosed = false;

private:
    CTarnvaleApp& fApp;
    CTarnvaleDocTemplate* fTemplate;
    TLog* fLog;
    std::string fName;
};

// A live connection that counts its keep-alives and closes.
class TConnection : public CKServerConnection {
public:
    TConnection() : CKServerConnection(INVALID_SOCKET) {}
    void SendKeepAlive() override { ++fKeepAlives; }
    void Close(int release) override { fClosedWith = release; }
    int fKeepAlives = 0;
    int fClosedWith = -1;
};

// The application with its queue in view.
class TApp : public CTarnvaleApp {
public:
    using CTarnvaleApp::fPendingCommands;
};

// A started application with a stand-in script manager.
class Idle : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        fPreviousScripts = gScriptManager;
        gScriptManager = &fScripts;   // start-up keeps a manager that is already there
        ResetQuitRequestForTesting();
        ASSERT_TRUE(fApp.InitInstance());
    }
    void TearDown() override
    {
        fApp.ExitInstance();
        gScriptManager = fPreviousScripts;
        ResetQuitRequestForTesting();
        AppFixture::TearDown();
    }

    CTarnvaleDocTemplate* Host() { return fApp.GetFirstDocTemplate(); }
    CTarnvaleDocTemplate* Local() { return fApp.GetLocalDocTemplate(); }

    TLog fLog;
    TScripts fScripts{&fLog};
    CScriptManager* fPreviousScripts = nullptr;
    TApp fApp;
};

} // namespace

TEST_F(Idle, APassDispatchesOneCommandThenServesTheScriptOrTheDocuments)
{
    TDoc doc(fApp, Host(), &fLog, "a");
    struct {
        BOOL scriptRunning;
        int commands;
        TLog expected;
        BOOL more;
    } cases[] = {
        // The newest command first; with none left the running script is resumed (and asks
        // for more idle time); the documents wait while a script runs.
        {TRUE, 1, {"cmd0", "ui", "resume"}, TRUE},
        // With a command still queued the script waits.
        {TRUE, 2, {"cmd1", "ui"}, TRUE},
        // No script: the documents get their idle work.
        {FALSE, 1, {"cmd0", "ui", "idle a"}, FALSE},
        {FALSE, 0, {"ui", "idle a"}, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        fLog.clear();
        fScripts.fRunning = c.scriptRunning;
        for (int i = 0; i < c.commands; ++i)
            fApp.PostCommand(new TLoggedCommand(&fLog, "cmd" + std::to_string(i)));
        EXPECT_EQ(fApp.OnIdle(0), c.more);
        EXPECT_EQ(fLog, c.expected);
        fApp.FlushPendingCommands(nullptr);
    }
}

TEST_F(Idle, ADeferredErrorIsShownAtTheNextIdlePass)
{
    fApp.ReportEditError(CEditError(yeSearchFailed, 205, scoNothing), mdoShowLater);
    EXPECT_TRUE(fShown.empty());
    fApp.OnIdle(0);
    EXPECT_EQ(fShown, std::vector<std::string>{"String not found."});
}

TEST_F(Idle, PostedWorkRunsAtIdleButNeverInsideAModalDialog)
{
    bool done = false;
    class TFlag : public TEditorCommand {
    public:
        explicit TFlag(bool* done) : fDone(done) {}
        ~TFlag() override { *fDone = true; }
        bool* fDone;
    };
    fApp.PostCommand(new TFlag(&done));
    bool ranInsideDialog = true;
    fOnMessage = [&] {
        // The dialog's own loop handles events for a while: no idle pass may take the command.
        PumpMessagesUntil([&] { return done; }, 200);
        ranInsideDialog = done;
    };
    AfxMessageBox("question", MB_OK);
    fOnMessage = nullptr;
    EXPECT_FALSE(ranInsideDialog);
    EXPECT_TRUE(PumpMessagesUntil([&] { return done; }, 2000));
}

TEST_F(Idle, SingleStepPausesAfterEachResumption)
{
    fScripts.fRunning = TRUE;
    EXPECT_FALSE(fApp.SetSingleStepFlag(TRUE));
    fApp.OnIdle(0);
    EXPECT_TRUE(fApp.IsScriptPaused());
    fLog.clear();
    fApp.OnIdle(1);
    EXPECT_EQ(fLog, TLog{"ui"});   // paused: not resumed
    EXPECT_TRUE(fApp.SetPauseFlag(FALSE));
    fApp.OnIdle(2);
    EXPECT_EQ(fLog, (TLog{"ui", "ui", "resume"}));
}

// One pass runs line after line while nothing else asks for the loop: a command posted by a
// line, a method left waiting, the end of the script, single-step or a pause ends it.
TEST_F(Idle, APassRunsLinesUntilALineLeavesACommandAWaitOrTheEnd)
{
    CTarnvaleApp::SetScriptSliceForTesting(60000);   // no pass ends for want of time here
    struct TCase {
        const char* why;
        int endAfter;      // the line that ends the pass
        std::function<void(CTarnvaleApp&, TScripts&)> end;
        int expectedResumes;
    } cases[] = {
        {"a line posts a command", 3,
         [this](CTarnvaleApp& app, TScripts&) { app.PostCommand(new TLoggedCommand(&fLog, "cmd")); }, 3},
        {"a method waits", 5, [](CTarnvaleApp&, TScripts& scripts) { scripts.fAtNextLine = false; }, 5},
        {"the script ends", 7, [](CTarnvaleApp&, TScripts& scripts) { scripts.fRunning = FALSE; }, 7},
        {"the user pauses", 2, [](CTarnvaleApp& app, TScripts&) { app.SetPauseFlag(TRUE); }, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        fLog.clear();
        fScripts.fRunning = TRUE;
        fScripts.fAtNextLine = true;
        int resumed = 0;
        fScripts.fThrow = [&] {
            if (++resumed == c.endAfter)
                c.end(fApp, fScripts);
        };
        fApp.OnIdle(0);
        EXPECT_EQ(resumed, c.expectedResumes);
        fScripts.fThrow = nullptr;
        fApp.SetPauseFlag(FALSE);
        fApp.FlushPendingCommands(nullptr);
    }
    // Single-step: one line a pass, however long a pass may be.
    fScripts.fRunning = TRUE;
    fScripts.fAtNextLine = true;
    fApp.SetSingleStepFlag(TRUE);
    fLog.clear();
    fApp.OnIdle(0);
    EXPECT_EQ(fLog, (TLog{"ui", "resume"}));
    fApp.SetSingleStepFlag(FALSE);
    fApp.SetPauseFlag(FALSE);
    fScripts.fRunning = FALSE;
    CTarnvaleApp::SetScriptSliceForTesting(-1);
}

// A script that never ends still gives the loop back after a few milliseconds.
TEST_F(Idle, APassOfANeverEndingScriptReturns)
{
    fScripts.fRunning = TRUE;
    fScripts.fAtNextLine = true;
    EXPECT_TRUE(fApp.OnIdle(0));
    EXPECT_GT(std::count(fLog.begin(), fLog.end(), "resume"), 0);
    fScripts.fRunning = FALSE;
}

TEST_F(Idle, FailuresOfAResumptionAbortTheScriptAndAreShownAtOnce)
{
    struct {
        const char* name;
        std::function<void()> thrower;
        bool aborted;
        std::string shown;
    } cases[] = {
        {"edit error that aborts", [] { throw CEditError(yeSearchFailed, 205, scoAbort); }, true, "String not found."},
        {"edit error that does not abort", [] { throw CEditError(yeSearchFailed, 205, scoNothing); }, false, ""},
        {"out of memory", [] { throw std::bad_alloc(); }, true,
         "Could not complete the last command because there was not enough memory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fLog.clear();
        fShown.clear();
        fScripts.fRunning = TRUE;
        fScripts.fThrow = c.thrower;
        fApp.SetSingleStepFlag(TRUE);
        fApp.OnIdle(0);
        bool aborted = std::find(fLog.begin(), fLog.end(), "abort") != fLog.end();
        EXPECT_EQ(aborted, c.aborted);
        if (c.aborted) {
            ASSERT_EQ(fShown.size(), 1u);
            EXPECT_EQ(fShown[0], c.shown);
            EXPECT_FALSE(fApp.IsScriptPaused());   // aborting clears single-step and pause
            EXPECT_FALSE(fApp.SetSingleStepFlag(FALSE));
        } else {
            // While the script still runs the error is only kept.
            EXPECT_TRUE(fShown.empty());
            EXPECT_EQ(fApp.GetLastError(FALSE).fType, yeSearchFailed);
        }
        fScripts.fThrow = nullptr;
        fApp.SetSingleStepFlag(FALSE);
        fApp.SetPauseFlag(FALSE);
    }
}

TEST_F(Idle, TheOneSecondTimerSendsKeepAlivesEvery61Ticks)
{
    auto* first = new TConnection;
    auto* second = new TConnection;
    fApp.AddConnection(first);
    fApp.AddConnection(second);
    ASSERT_NE(fApp.fTimerHelper, nullptr);
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i)
            fApp.fTimerHelper->SendMessage(WM_TIMER, fApp.fTimerNumber, 0);
    };
    tick(60);
    EXPECT_EQ(first->fKeepAlives, 0);
    tick(1);
    EXPECT_EQ(first->fKeepAlives, 1);
    EXPECT_EQ(second->fKeepAlives, 1);
    tick(60);
    EXPECT_EQ(first->fKeepAlives, 1);
    tick(1);
    EXPECT_EQ(first->fKeepAlives, 2);
    EXPECT_EQ(fApp.fTickCount, 122u);
    // The end of the program closes each live connection with release and frees it.
    fApp.ExitInstance();
    EXPECT_TRUE(fApp.fLiveConnections.IsEmpty());
}

TEST_F(Idle, ExitWithoutDocumentsClosesTheMainWindowAndEndsTheLoop)
{
    fApp.OnAppExit();
    EXPECT_EQ(fApp.m_pMainWnd, nullptr);
    EXPECT_TRUE(PumpMessagesUntil([] { return AfxQuitRequested(); }, 2000));
}

TEST_F(Idle, ExitStoresEveryDocumentThenClosesThemOneAtATime)
{
    auto* local = new TDoc(fApp, Local(), &fLog, "local");
    auto* host = new TDoc(fApp, Host(), &fLog, "host");
    fApp.OnAppExit();
    // The script is aborted first; host documents come first, and each stores its state before
    // any is closed.
    EXPECT_EQ(fLog, (TLog{"abort", "archive host", "archive local", "close host", "close local"}));
    EXPECT_TRUE(host->fClosed);
    EXPECT_TRUE(local->fClosed);
    EXPECT_EQ(fApp.m_pMainWnd, nullptr);
    delete local;
    delete host;
}

TEST_F(Idle, ADocumentThatRefusesToCloseStopsTheExit)
{
    TDoc first(fApp, Host(), &fLog, "first");
    TDoc refuses(fApp, Host(), &fLog, "refuses");
    TDoc last(fApp, Local(), &fLog, "last");
    refuses.fRefuse = true;
    fApp.OnAppExit();
    EXPECT_TRUE(first.fClosed);
    EXPECT_FALSE(last.fClosed);
    EXPECT_FALSE(fApp.IsExiting());
    EXPECT_EQ(fApp.fCloseList, nullptr);
    EXPECT_NE(fApp.m_pMainWnd, nullptr);
    // The program goes on: a second Exit starts over with the documents still open.
    refuses.fRefuse = false;
    fLog.clear();
    fApp.OnAppExit();
    EXPECT_EQ(fLog, (TLog{"abort", "archive refuses", "archive last", "close refuses", "close last"}));
}

TEST_F(Idle, ADocumentClosedDuringTheExitIsSkipped)
{
    // The first document's close takes the second one with it (as a connection teardown would);
    // the walk must not touch the second one again.
    class TClosesOther : public TDoc {
    public:
        using TDoc::TDoc;
        void DoFileClose() override
        {
            delete fOther;
            TDoc::DoFileClose();
        }
        TDoc* fOther = nullptr;
    };
    TClosesOther first(fApp, Host(), &fLog, "first");
    first.fOther = new TDoc(fApp, Host(), &fLog, "second");
    TDoc third(fApp, Local(), &fLog, "third");
    fApp.OnAppExit();
    EXPECT_EQ(fLog, (TLog{"abort", "archive first", "archive second", "archive third", "close first", "close third"}));
    EXPECT_EQ(fApp.m_pMainWnd, nullptr);
}

TEST_F(Idle, ClosingTheMainWindowRunsTheExitSequence)
{
    TDoc doc(fApp, Host(), &fLog, "doc");
    doc.fRefuse = true;
    fApp.m_pMainWnd->SendMessage(WM_CLOSE);
    EXPECT_EQ(fLog, (TLog{"abort", "archive doc", "close doc"}));
    EXPECT_NE(fApp.m_pMainWnd, nullptr);   // the document refused, so the window stays
}

TEST_F(Idle, SaveAllSavesTheModifiedDocumentsThatAreNotLive)
{
    TDoc plain(fApp, Host(), &fLog, "plain");
    TDoc modified(fApp, Host(), &fLog, "modified");
    TDoc live(fApp, Host(), &fLog, "live");
    TDoc local(fApp, Local(), &fLog, "local");
    modified.fModified = TRUE;
    live.fModified = TRUE;
    live.fLive = TRUE;
    local.fModified = TRUE;

    CCmdUI ui;
    fApp.OnUpdateFileSaveAll(&ui);
    EXPECT_TRUE(ui.fEnabled);   // menus are built afresh: the state is given every time
    fApp.OnFileSaveAll();
    EXPECT_EQ(fLog, (TLog{"save modified", "save local"}));
    EXPECT_EQ(fApp.fSaveAllList, nullptr);
    fApp.OnUpdateFileSaveAll(&ui);
    EXPECT_TRUE(ui.fEnableChanged);
    EXPECT_FALSE(ui.fEnabled);   // only the live document is left modified
}

TEST_F(Idle, AFailedSaveStopsSaveAll)
{
    TDoc fails(fApp, Host(), &fLog, "fails");
    TDoc after(fApp, Local(), &fLog, "after");
    fails.fModified = after.fModified = TRUE;
    fails.fSaveFails = true;
    fApp.OnFileSaveAll();
    EXPECT_EQ(fLog, TLog{"save fails"});
    EXPECT_EQ(fApp.fSaveAllList, nullptr);
}

TEST_F(Idle, SaveAllIsDisabledWhileItsWalkRuns)
{
    // A save that waits for its host: the walk stays open until the document reports.
    class TWaits : public TDoc {
    public:
        using TDoc::TDoc;
        void FileSave() override {}
    };
    TWaits waits(fApp, Host(), &fLog, "waits");
    TDoc other(fApp, Host(), &fLog, "other");
    waits.fModified = other.fModified = TRUE;
    fApp.OnFileSaveAll();
    ASSERT_NE(fApp.fSaveAllList, nullptr);
    CCmdUI ui;
    fApp.OnUpdateFileSaveAll(&ui);
    EXPECT_FALSE(ui.fEnabled);
    fApp.OnFileSaveAll();   // ignored: the walk under way keeps its place
    EXPECT_EQ(fLog, TLog{});
    waits.fModified = FALSE;
    fApp.NextSaveAllStep();
    EXPECT_EQ(fLog, TLog{"save other"});
}

TEST_F(Idle, LosingActivationPostsEveryDocument)
{
    TDoc a(fApp, Host(), &fLog, "a");
    TDoc b(fApp, Local(), &fLog, "b");
    fApp.LosingControl();
    // Then the document database is saved, which first takes each document's place.
    EXPECT_EQ(fLog, (TLog{"post a", "post b", "archive a", "archive b"}));
    fLog.clear();
    fApp.fExiting = TRUE;
    fApp.LosingControl();
    EXPECT_TRUE(fLog.empty());
    fApp.fExiting = FALSE;
}

TEST_F(Idle, ScriptErrorsAreShownWithTheirPosition)
{
    struct {
        CScriptError error;
        std::string shown;   // empty: nothing shown
    } cases[4];
    cases[0].error.fNumber = 0;
    cases[1].error.fNumber = 5;
    cases[1].error.fMessageText = "own text";
    cases[1].shown = "own text";
    cases[2].error.fNumber = 999;   // no string of its own
    cases[2].error.fLine = 6;
    cases[2].shown = "Line 7: An unspecified script-generated error occurred.";
    cases[3].error.fNumber = 999;
    cases[3].error.fLine = 0;
    cases[3].error.fScriptName = "Tidy";
    cases[3].shown = "Line 1 of script Tidy: An unspecified script-generated error occurred.";
    for (const auto& c : cases) {
        fShown.clear();
        fApp.ReportScriptError(c.error);
        if (c.shown.empty()) {
            EXPECT_TRUE(fShown.empty());
        } else {
            ASSERT_EQ(fShown.size(), 1u);
            EXPECT_EQ(fShown[0], c.shown);
        }
    }
}

TEST_F(Idle, AScriptMenuCommandIsRefusedWhileAScriptRuns)
{
    struct TCounting : TScripts {
        using TScripts::TScripts;
        CScriptError DoScriptedCommand(UINT) override
        {
            ++fCommands;
            CScriptError error;
            error.fNumber = 5;
            error.fMessageText = "failed";
            return error;
        }
        int fCommands = 0;
    } scripts(&fLog);
    gScriptManager = &scripts;
    scripts.fRunning = TRUE;
    fApp.HandleScriptMenu(0xA501);
    EXPECT_EQ(scripts.fCommands, 0);
    scripts.fRunning = FALSE;
    fApp.HandleScriptMenu(0xA501);
    EXPECT_EQ(scripts.fCommands, 1);
    // The error the command ends with is shown.
    EXPECT_EQ(fShown, std::vector<std::string>{"failed"});
    gScriptManager = &fScripts;
}

TEST_F(Idle, MenuCommandsReachTheApplicationThroughTheMainFrame)
{
    // The update pass: the overwrite indicator follows the preference, the script commands and
    // the Favorites items are always enabled, an unknown command is not handled.
    struct {
        UINT id;
        BOOL handled;
        BOOL enabled;
    } updates[] = {
        {59140, TRUE, FALSE}, {0xA500, TRUE, TRUE}, {0xA7FF, TRUE, TRUE}, {57665, TRUE, TRUE}, {40000, FALSE, TRUE},
    };
    for (const auto& u : updates) {
        SCOPED_TRACE(u.id);
        CCmdUI ui;
        ui.m_nID = u.id;
        EXPECT_EQ(fApp.m_pMainWnd->OnCmdMsg(u.id, CN_UPDATE_COMMAND_UI, &ui, nullptr), u.handled);
        EXPECT_EQ(ui.fEnabled, u.enabled);
    }
    // The Exit command from the menu runs the Exit sequence.
    TDoc doc(fApp, Host(), &fLog, "doc");
    doc.fRefuse = true;
    fApp.m_pMainWnd->SendMessage(WM_COMMAND, 57665, 0);
    EXPECT_EQ(fLog, (TLog{"abort", "archive doc", "close doc"}));
}

TEST_F(Idle, TheConnectionsCommandShowsTheConnectionList)
{
    CCmdUI ui;
    ui.m_nID = 32785;
    EXPECT_TRUE(fApp.m_pMainWnd->OnCmdMsg(32785, CN_UPDATE_COMMAND_UI, &ui, nullptr));
    EXPECT_TRUE(ui.fEnabled);
    std::vector<UINT> dialogs;
    TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::Dialog)
            dialogs.push_back(r.id);
        return IDCANCEL;
    });
    fApp.m_pMainWnd->SendMessage(WM_COMMAND, 32785, 0);
    SetModalResponder(previous);
    EXPECT_EQ(dialogs, std::vector<UINT>{IDD_CONNECTION_LIST});
}

TEST_F(Idle, ExitIsRefusedWhileAConnectionsDocumentsAreBeingClosed)
{
    TDoc doc(fApp, Host(), &fLog, "doc");
    fApp.fClosingOneConnection = TRUE;
    fApp.OnAppExit();
    EXPECT_TRUE(fLog.empty());
    EXPECT_FALSE(fApp.IsExiting());
    fApp.AbortShutdown();
    EXPECT_FALSE(fApp.fClosingOneConnection);
}

TEST_F(Idle, ASocketsImplementationNamedReflectionIsRemembered)
{
    struct {
        const char* description;
        BOOL expected;
    } cases[] = {{"Reflection sockets", TRUE}, {"Reflec", FALSE}, {nullptr, FALSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description ? c.description : "(default)");
        SetWSAStartupBehaviourForTesting(0, c.description);
        CTarnvaleApp app;
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(gUsingWRQStack, c.expected);
        app.ExitInstance();
        gUsingWRQStack = FALSE;
    }
}

namespace {

// A document database that counts its saves.
class TCountingArchive : public CDocArchiveList {
public:
    explicit TCountingArchive(int* saves) : fSaves(saves) {}
    void Save() override { ++*fSaves; }
    int* fSaves;
};

} // namespace

TEST_F(Idle, TheDocumentDatabaseIsSavedOnLossOfActivationAndAtTheEnd)
{
    int saves = 0;
    delete fApp.fDocArchiveList;
    fApp.fDocArchiveList = new TCountingArchive(&saves);
    fApp.LosingControl();
    EXPECT_EQ(saves, 1);
    fApp.ExitInstance();
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(fApp.GetDocArchiveList(), nullptr);
}

// A file opened in a pass asks for the database's save (SaveWhenIdle): the pass says there is
// more to do, and the save runs on the next pass, after the window has been drawn, once.
TEST_F(Idle, TheDocumentDatabaseIsSavedOnThePassAfterAnOpenAskedForIt)
{
    class TSavingArchive : public CDocArchiveList {
    public:
        explicit TSavingArchive(int* saves) : fSaves(saves) {}
        void Save() override
        {
            ++*fSaves;
            CDocArchiveList::Save();
        }
        int* fSaves;
    };
    class TOpen : public TEditorCommand {
    public:
        explicit TOpen(CDocArchiveList* list) : fList(list) {}
        int DoIt() override
        {
            fList->SaveWhenIdle();
            return 1;
        }
        CDocArchiveList* fList;
    };
    int saves = 0;
    delete fApp.fDocArchiveList;
    fApp.fDocArchiveList = new TSavingArchive(&saves);
    fApp.PostCommand(new TOpen(fApp.fDocArchiveList));
    EXPECT_TRUE(fApp.OnIdle(0));
    EXPECT_EQ(saves, 0);
    EXPECT_FALSE(fApp.OnIdle(1));
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(fApp.OnIdle(2));
    EXPECT_EQ(saves, 1);
}

// A local file opened through the program's own open command: its record is in the document
// database on disk by the idle pass after the open's, once the window shows the file, and the
// pass after that writes nothing more.
TEST_F(Idle, ALocalFileOpenedIsInTheDocumentDatabaseOnDiskByThePassAfterTheOpen)
{
    const std::string file = fTemp.Path() + "/opened.txt";
    std::ofstream(file) << "first line\nsecond line\n";
    const std::string database = fApp.fDocArchivePath.GetString();
    ASSERT_FALSE(database.empty());
    // The records the database file on disk holds for the file, and the file's bytes.
    auto onDisk = [&](std::string* bytes) {
        std::ifstream in(database, std::ios::binary);
        *bytes = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::unique_ptr<CDocArchive>> records;
        int32_t version = 0;
        CString error;
        if (bytes->empty() || !CDocArchiveList::Parse(*bytes, records, &version, &error))
            return 0;
        return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const auto& record) {
            return record->GetConnectionName().IsEmpty() && std::string(record->GetFileName().GetString()) == file;
        }));
    };
    std::string bytes;
    ASSERT_EQ(onDisk(&bytes), 0);

    fApp.PostCommand(new TEditorOpenLocalCommand(file.c_str(), 0, 0, 0, 0, 0));
    EXPECT_TRUE(fApp.OnIdle(0));
    ASSERT_EQ(Local()->GetDocumentCount(), 1) << "the file did not open";
    EXPECT_EQ(onDisk(&bytes), 0) << "written during the open, before the window showed the file";
    EXPECT_FALSE(fApp.OnIdle(1));
    EXPECT_EQ(onDisk(&bytes), 1);
    const std::string written = bytes;
    EXPECT_FALSE(fApp.OnIdle(2));
    EXPECT_EQ(onDisk(&bytes), 1);
    EXPECT_EQ(bytes, written);
}

TEST_F(Idle, TheEndIsTracedStepByStepWhenWindowControlIsTraced)
{
    std::string path = fTemp.Path() + "/trace.txt";
    OpenTraceFile(path.c_str());
    fApp.fTraceWindowControl = 1;
    fApp.ExitInstance();
    CloseTraceFile();
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    for (const char* step : {"Beginning shutdown.", "Saving document archive.", "Shutting down command line.",
                             "Closing connections.", "Releasing connection list.", "Releasing command queues.",
                             "Shutting down winsock.", "Releasing clipboard.", "Releasing translator manager.",
                             "Releasing script manager.", "Releasing script proxy.",
                             "Releasing preferences and preference resources.", "Releasing rainy day fund.",
                             "shutdown complete."}) {
        size_t found = text.find(std::string("CTarnvaleApp::ExitInstance: ") + step, at);
        EXPECT_NE(found, std::string::npos) << step;
        if (found != std::string::npos)
            at = found;
    }
}

namespace {

// A started application with the program's own script manager (start-up makes it), its
// machine and its Script Control log.
class IdleWithTheProgramsScripts : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        fPrevious = gScriptManager;
        gScriptManager = nullptr;   // start-up makes the real one
        ResetQuitRequestForTesting();
        ASSERT_TRUE(fApp.InitInstance());
        ASSERT_NE(gScriptManager, nullptr);
        // The person answers the script's DIALOG with OK; what happens while it is up is the
        // case's. Message boxes are recorded and answered with OK.
        fBeforeResponder = SetModalResponder([this](const TModalRequest& r) {
            if (r.kind == TModalRequest::Dialog) {
                if (r.id == IDD_SCRIPT_PROMPT && fWhilePromptIsUp)
                    fWhilePromptIsUp();
                return IDOK;
            }
            fShown.push_back(r.text.GetString());
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetModalResponder(fBeforeResponder);
        fApp.ExitInstance();
        gScriptManager = fPrevious;
        ResetQuitRequestForTesting();
        AppFixture::TearDown();
    }
    std::vector<std::string> LogLines()
    {
        std::vector<std::string> lines;
        CLogger& log = gScriptManager->GetControlPanel()->GetLogger();
        for (long i = 0; i < log.GetLineCount(); ++i)
            lines.push_back(log.GetLine(i).str());
        return lines;
    }

    CScriptManager* fPrevious = nullptr;
    TModalResponder fBeforeResponder;
    std::function<void()> fWhilePromptIsUp;
    CTarnvaleApp fApp;
};

} // namespace

// A line that shows a DIALOG runs the event loop while it is up; when something handled there
// ends the script (an error that aborts scripts, as a host's error reply brings), the idle pass
// runs no further line of it, though nothing else asks for the loop; otherwise the pass goes on.
TEST_F(IdleWithTheProgramsScripts, AScriptEndedWhileItsLineRanRunsNoFurtherLine)
{
    const std::string path = fTemp.Path() + "/gate.ksl";
    std::ofstream(path) << "NAME \"Gate\"\nWRITELOG \"before\";\nr = DIALOG(\"Go on?\");\n"
                           "WRITELOG \"after\";\nn = 0;\nREPEAT FOR i FROM 1 TO 200\n  n = n + i;\nENDREPEAT\n"
                           "WRITELOG \"end \", n;\n";
    ASSERT_FALSE(gScriptManager->LoadScriptFile(path.c_str()).Error());
    const CString failure = "The server reported an error.";
    const struct {
        const char* why;
        std::function<void()> meanwhile;
        std::vector<std::string> logged;
        std::vector<std::string> shown;
    } cases[] = {
        {"nothing happens meanwhile", nullptr, {"before", "after", "end 20100"}, {}},
        {"an error that aborts scripts", [&] {
             fApp.ReportEditError(CEditError(yeServerError, 0, scoAbort, &failure), mdoShowNow);
         },
         {"before"}, {"The server reported an error."}},
    };
    CTarnvaleApp::SetScriptSliceForTesting(600000);   // no pass ends for want of time here
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fShown.clear();
        fWhilePromptIsUp = c.meanwhile;
        fApp.HandleScriptMenu(0xA500);
        for (int pass = 0; pass < 20 && gScriptManager->Running(); ++pass)
            fApp.OnIdle(pass);
        fWhilePromptIsUp = nullptr;
        EXPECT_FALSE(gScriptManager->Running());
        EXPECT_FALSE(gScriptManager->IsEndingScript());
        EXPECT_EQ(LogLines(), c.logged);
        EXPECT_EQ(fShown, c.shown);
    }
    CTarnvaleApp::SetScriptSliceForTesting(-1);
}
