// A host that stays connected but stops answering one request never traps the user: a save, a
// search or an open whose answer never comes (or comes spoiled, or for another tracker) ends
// after the reply time-out or the Stop button, the typed lines stay in the window and reach the
// host with the next save, the window closes and Exit goes through. The stand-in host server
// injects each fault; the test clock is moved past the time-out instead of waiting for it.
#include "tests/hostwaitlive.h"
#include "tests/transientscript.h"

#include "app/tarnvaleapp.h"

#include "documents/cmdsearch.h"
#include "documents/commands.h"
#include "host/connlist.h"
#include "host/logindia.h"
#include "platform/core/tickcount.h"
#include "platform/ui/winmsg.h"
#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "view/docwindow.h"
#include "view/statusbar.h"

#include <QTest>
#include <QTimer>

#include <functional>

using namespace conntest;

namespace {

const char* const kFile = "/home/ann/wait.txt";
const std::vector<std::string> kLines = {"alpha", "beta", "gamma", "delta", "omega", "zeta"};

class HostWaitLive : public THostWaitTest {
protected:
    void TearDown() override
    {
        EndScript();
        THostWaitTest::TearDown();
    }

    bool Start(const std::vector<std::string>& options, bool logRequests = false)
    {
        return StartServer("hostwait-e2e-", false, {{kFile, Joined(kLines), ""}}, logRequests, options);
    }
    std::string HostFile() const { return ReadFile(fServer->root + kFile); }
    bool Idle(CTarnvaleDoc* document)
    {
        return Until([&] {
            return !fHostDocs.Alive(document) || (document->GetDocState() == kdsOpenOnRemote && !document->IsBusy() &&
                                                  document->Quiescent() && !GetTarnvaleApp().CommandsPending());
        });
    }
    // Types the text at the start of the line with the view's keyboard, then leaves the line.
    static void TypeAt(TShownDocument& shown, long line, const char* text)
    {
        shown.document->SetSelectionTo(TRCAddress{static_cast<int32_t>(line), 0});
        QTest::keyClicks(shown.view->GetWidget(), text);
        shown.document->EndTyping();
    }
    // Clicks the Stop button of the document's status bar.
    static void PressStop(TShownDocument& shown)
    {
        shown.window->UpdateStatusBar();
        QWidget* stop = shown.window->GetStatusBar().fStopButton.GetWidget();
        ASSERT_NE(stop, nullptr);
        ASSERT_TRUE(stop->isEnabled());
        QTest::mouseClick(stop, Qt::LeftButton);
    }

    // The document's text as the window holds it.
    static std::string TextOf(CTarnvaleDoc* document)
    {
        std::vector<std::string> lines;
        for (long i = 0; i < document->GetLineCount(); ++i)
            lines.push_back(LineOf(document, i));
        return Joined(lines);
    }
    // Starts the script as the Script menu runs one, with the scripts' Application object and
    // manager as start-up makes them; EndScript ends the run and frees them.
    bool StartScript(const char* text) { return fRun.Start(text); }
    void EndScript() { fRun.End(); }
    // Ctrl+Z on the view, as the user presses it.
    void PressUndo(TShownDocument& shown)
    {
        fFrame->OnIdleUpdateCmdUI();
        QTest::keyClick(shown.view->GetWidget(), Qt::Key_Z, Qt::ControlModifier);
    }

    TTransientScript fRun;
};

// A save the host never answers (keep-alives still flow), or answers with garbage: the document
// leaves the busy state with a message, keeps its typed line, the host file is unchanged; typing
// goes on and the next save writes both lines; then the window closes.
TEST_F(HostWaitLive, ASaveWithoutAnAnswerEndsAndKeepsEveryTypedLine)
{
    // Saves 1, 3 and 5 get no readable answer; the others are answered.
    ASSERT_TRUE(Start({"--silence", "22:1", "--spoil", "22:3:garbage", "--spoil", "22:5:tracking"}));
    TShownDocument shown = OpenShown(kFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    struct TCase {
        const char* name;
        bool needsClock;
        const char* message;
        bool hostSaved;   // the host did save; only its answer was lost
    } cases[] = {
        {"silent", true, "did not answer the save of", false},
        {"garbage", false, "Could not read the host's answer to the save of", true},
        {"other tracker", true, "did not answer the save of", true},
    };
    std::vector<std::string> expected = kLines;
    long line = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        fShown.clear();
        TypeAt(shown, line, "before ");
        ASSERT_TRUE(Idle(document));
        document->FileSave();
        ASSERT_TRUE(document->IsBusy());
        // Keep-alives and time pass, but not the time-out: the document still waits.
        QTest::qWait(100);
        if (c.needsClock) {
            EXPECT_TRUE(document->IsBusy());
            PassTheTimeout();
        }
        ASSERT_TRUE(Until([&] { return !document->IsBusy() && AnyShown(c.message); })) << AllShown();
        EXPECT_TRUE(document->IsModified());
        EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
        EXPECT_TRUE(document->CommandsAllowed());
        EXPECT_EQ(LineOf(document, line), "before " + kLines[line]);
        expected[line] = "before " + expected[line];
        if (!c.hostSaved) {
            std::vector<std::string> unchanged = expected;
            unchanged[line] = kLines[line];
            EXPECT_EQ(HostFile(), Joined(unchanged));
        } else {
            EXPECT_EQ(HostFile(), Joined(expected));
        }
        // Typing goes on; the next save reaches the host with both lines.
        TypeAt(shown, line + 1, "after ");
        ASSERT_TRUE(Idle(document));
        document->FileSave();
        ASSERT_TRUE(Idle(document));
        EXPECT_FALSE(document->IsModified());
        expected[line + 1] = "after " + expected[line + 1];
        EXPECT_EQ(HostFile(), Joined(expected));
        line += 2;
    }
    document->DoFileClose();
    ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(document); }));
}

// A search the host never answers: Stop ends it with a message and the document goes on; without
// Stop the time-out ends it; a second search posted meanwhile runs once the first has ended.
TEST_F(HostWaitLive, ASearchWithoutAnAnswerEndsByStopOrTimeout)
{
    // Searches 1 and 3 are never answered.
    ASSERT_TRUE(Start({"--silence", "10:1", "--silence", "10:3"}));
    TShownDocument shown = OpenShown(kFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    CTarnvaleApp& app = GetTarnvaleApp();
    auto search = [&](const char* text) {
        auto* command = new TEditorSearchCommand(document, nullptr);
        command->fSearchText = text;
        command->fFirstLine = 0;
        command->fLastLine = 4;
        document->PostSearchCommand(command);
    };
    std::vector<std::string> expected = kLines;
    long line = 0;
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "time-out");
        fShown.clear();
        TypeAt(shown, line, "before ");
        ASSERT_TRUE(Idle(document));
        search("delta");
        ASSERT_TRUE(Until([&] { return document->fSearchInProgress != FALSE; }));
        QTest::qWait(100);
        EXPECT_TRUE(document->fSearchInProgress);
        if (stop) {
            // The host is asked to stop the search and given a few seconds to say so.
            PressStop(shown);
            fOffset += 6000;
            SetTickCountOffsetForTesting(fOffset);
        } else {
            PassTheTimeout();
        }
        const char* message = stop ? "Stopped waiting for the host to answer the search in"
                                   : "did not answer the search in";
        ASSERT_TRUE(Until([&] { return AnyShown(message); })) << AllShown();
        EXPECT_FALSE(document->fSearchInProgress);
        EXPECT_TRUE(document->CommandsAllowed());
        // The next search is answered and finds its line.
        search("omega");
        ASSERT_TRUE(Idle(document));
        EXPECT_EQ(document->GetLastFoundLine(), 4);
        TypeAt(shown, line + 1, "after ");
        ASSERT_TRUE(Idle(document));
        document->FileSave();
        ASSERT_TRUE(Idle(document));
        expected[line] = "before " + expected[line];
        expected[line + 1] = "after " + expected[line + 1];
        EXPECT_EQ(HostFile(), Joined(expected));
        line += 2;
    }
    app.FlushPendingCommands(nullptr);
    document->DoFileClose();
    ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(document); }));
}

// An open whose answer is garbage, for another tracker or never comes: the opening window ends
// (with a message) and Exit goes through after asking about the other, modified document, whose
// typed line reaches the host.
TEST_F(HostWaitLive, AnOpenWithoutAReadableAnswerEndsAndExitGoesThrough)
{
    // Opens 2 to 4 get garbage, an answer for another tracker, and none.
    ASSERT_TRUE(Start({"--spoil", "29:2:garbage", "--spoil", "29:3:tracking", "--silence", "29:4"}));
    TShownDocument first = OpenShown(kFile);
    ASSERT_NE(first.document, nullptr);
    CTarnvaleApp& app = GetTarnvaleApp();
    std::vector<std::string> expected = kLines;
    long line = 0;
    for (const char* name : {"garbage", "other tracker"}) {
        SCOPED_TRACE(name);
        fShown.clear();
        TypeAt(first, line, "before ");
        ASSERT_TRUE(Idle(first.document));
        CTarnvaleDoc* opening = fHostDocs.Open("/home/ann/other.txt");
        ASSERT_NE(opening, nullptr);
        QTest::qWait(100);
        PassTheTimeout();
        ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(opening) && !app.CommandsPending(); })) << AllShown();
        EXPECT_FALSE(fShown.empty());
        TypeAt(first, line + 1, "after ");
        ASSERT_TRUE(Idle(first.document));
        expected[line] = "before " + expected[line];
        expected[line + 1] = "after " + expected[line + 1];
        line += 2;
    }
    // Exit while an open waits for ever: it asks about the modified document and goes through.
    CTarnvaleDoc* opening = fHostDocs.Open("/home/ann/other.txt");
    ASSERT_NE(opening, nullptr);
    EXPECT_EQ(opening->GetDocState(), kdsOpening);
    fAnswer = [](const TModalRequest& r) { return (r.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK; };
    fShown.clear();
    // Without a main window the last step of Exit asks the message loop to end.
    CWnd* mainWindow = app.m_pMainWnd;
    app.m_pMainWnd = nullptr;
    ResetQuitRequestForTesting();
    app.OnAppExit();
    const bool ended = Until([&] { return AfxQuitRequested(nullptr); });
    app.m_pMainWnd = mainWindow;
    ResetQuitRequestForTesting();
    ASSERT_TRUE(ended) << AllShown();
    EXPECT_FALSE(fHostDocs.Alive(first.document));
    EXPECT_FALSE(fHostDocs.Alive(opening));
    EXPECT_TRUE(AnyShown("Save changes to")) << AllShown();
    EXPECT_EQ(HostFile(), Joined(expected));
    app.AbortShutdown();
}

// Line changes the host refuses ("Bad count"): the typed lines stay in the window and the user is
// told; the document resynchronises and sends them again as one change, typing goes on (before
// the refusal arrived and after it) and the save writes every line.
TEST_F(HostWaitLive, ARefusedLineChangeKeepsTheTypedText)
{
    // The first replace is refused; every reply comes a little late, so that more typing goes
    // out before the refusal arrives.
    ASSERT_TRUE(Start({"--fail", "7:17:1", "--delay-ms", "30"}));
    TShownDocument shown = OpenShown(kFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    fShown.clear();
    TypeAt(shown, 1, "before ");
    // A new line typed below it before the host has answered.
    document->SetSelectionTo(TRCAddress{3, 0});
    QTest::keyClicks(shown.view->GetWidget(), "new");
    QTest::keyClick(shown.view->GetWidget(), Qt::Key_Return);
    document->EndTyping();
    ASSERT_TRUE(Until([&] { return AnyShown("refused a change"); })) << AllShown();
    EXPECT_TRUE(AnyShown("Bad count")) << AllShown();
    ASSERT_TRUE(Idle(document));
    std::vector<std::string> expected = kLines;
    expected[1] = "before beta";
    expected.insert(expected.begin() + 3, "new");
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(LineOf(document, static_cast<long>(i)), expected[i]);
    EXPECT_TRUE(document->IsModified());
    EXPECT_FALSE(document->IsReadOnly());
    // Typing after the refusal.
    TypeAt(shown, 6, "after ");
    ASSERT_TRUE(Idle(document));
    expected[6] = "after " + expected[6];
    document->FileSave();
    ASSERT_TRUE(Idle(document));
    EXPECT_EQ(HostFile(), Joined(expected));
    EXPECT_FALSE(document->IsModified());
    document->DoFileClose();
    ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(document); }));
}

// A host that refuses the line change every time it is sent again: the window keeps every line
// read-only, the host's file is as it was, and closing offers the text as a local file.
TEST_F(HostWaitLive, ALineChangeTheHostAlwaysRefusesKeepsTheTextReadOnly)
{
    ASSERT_TRUE(Start({"--fail", "7:17"}));
    TShownDocument shown = OpenShown(kFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    fShown.clear();
    TypeAt(shown, 2, "kept ");
    ASSERT_TRUE(Until([&] { return document->IsReadOnly() != FALSE && !GetTarnvaleApp().CommandsPending(); }))
        << AllShown();
    EXPECT_TRUE(AnyShown("read-only")) << AllShown();
    EXPECT_EQ(LineOf(document, 2), "kept gamma");
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(HostFile(), Joined(kLines));
    // More keys are refused with a beep, and change nothing.
    QTest::keyClicks(shown.view->GetWidget(), "x");
    EXPECT_EQ(LineOf(document, 2), "kept gamma");
    fShown.clear();
    // Asked whether to keep the text as a local file: No, the window goes.
    fAnswer = [](const TModalRequest& r) { return (r.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDNO : IDOK; };
    document->DoFileClose();
    ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(document); })) << AllShown();
    EXPECT_TRUE(AnyShown("as a local file?")) << AllShown();
    EXPECT_EQ(HostFile(), Joined(kLines));
}

// A script saving a document the host never answers (keep-alives still flow): the idle passes
// stand still while a script runs, yet the wait ends after the reply time-out with the error of a
// failed host request, which ends the script; the typed line stays and the next save writes it.
TEST_F(HostWaitLive, AScriptWaitingForASilentHostEndsAfterTheTimeout)
{
    ASSERT_TRUE(Start({"--silence", "22:1"}));
    TShownDocument shown = OpenShown(kFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    CTarnvaleApp& app = GetTarnvaleApp();
    TypeAt(shown, 1, "before ");
    ASSERT_TRUE(Idle(document));
    // The scripts' Application object and their manager, as start-up makes them.
    auto* application = new CAppProxyObject(&app);
    ASSERT_TRUE(application->InitTables());
    CScriptManager* previous = gScriptManager;
    auto* manager = new CScriptManager(application);
    gScriptManager = manager;
    const char* text = "d = YARLO.activefile;\nx = d.Save();\nd.Select(StartLine: 1, StartColumn: 1, EndLine: 1, EndColumn: 2);\n";
    CMemoryScriptLineSource source(text);
    auto* script = new CScript;
    ASSERT_FALSE(script->CompileFromLineSource(nullptr, &source).Error());
    script->Initialize();
    fShown.clear();
    app.RunTransientScript(script);
    ASSERT_TRUE(gScriptManager->Running());
    ASSERT_TRUE(Until([&] { return document->IsBusy() != FALSE; }));
    QTest::qWait(100);
    EXPECT_TRUE(gScriptManager->Running());
    PassTheTimeout();
    const bool ended = Until([&] { return !gScriptManager->Running(); });
    EXPECT_TRUE(ended) << AllShown();
    if (!ended)
        gScriptManager->AbortScript();
    EXPECT_FALSE(document->IsBusy());
    EXPECT_TRUE(document->IsModified());
    EXPECT_TRUE(AnyShown("did not answer the save of")) << AllShown();
    EXPECT_EQ(LineOf(document, 1), "before beta");
    EXPECT_EQ(HostFile(), Joined(kLines));
    gScriptManager = previous;
    delete manager;
    delete script;
    application->Release();
    // The window goes on: the next save writes the line.
    document->FileSave();
    ASSERT_TRUE(Idle(document));
    EXPECT_FALSE(document->IsModified());
    std::vector<std::string> expected = kLines;
    expected[1] = "before beta";
    EXPECT_EQ(HostFile(), Joined(expected));
}

// The undo of a delete over several lines asks the host for every line again and shows none until
// it answers. When the host never answers, or the user stops waiting before it does, the
// window shows its lines again and goes on; an answer that still comes later changes nothing the
// user did meanwhile, and the next save writes what the window shows.
TEST_F(HostWaitLive, AnUnansweredUndoShowsTheLinesAgain)
{
    struct TCase {
        const char* name;
        std::vector<std::string> options;
        bool stop;
        std::vector<std::string> hostLines;   // the host's file once the wait has ended
    } cases[] = {
        // The first undo is never answered nor carried out: the lines stay deleted.
        {"silent", {"--silence", "14:1"}, false, {"alpha", "delta", "omega", "zeta"}},
        // Every answer comes late: the undo is carried out, its answer comes after Stop.
        {"late", {"--delay-ms", "400"}, true, kLines},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start(c.options));
        TShownDocument shown = OpenShown(kFile);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        fShown.clear();
        // Lines 2 and 3 selected with the keyboard and deleted.
        document->SetSelectionTo(TRCAddress{1, 0});
        QTest::keyClick(shown.view->GetWidget(), Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(shown.view->GetWidget(), Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(shown.view->GetWidget(), Qt::Key_Delete);
        ASSERT_TRUE(Idle(document));
        ASSERT_EQ(TextOf(document), Joined({"alpha", "delta", "omega", "zeta"}));
        PressUndo(shown);
        ASSERT_TRUE(document->IsBusy());
        ASSERT_FALSE(document->fUndoTrackers.IsEmpty());
        // Until the host answers, the window shows no lines.
        ASSERT_NE(document->fDisplayLock, 0);
        if (c.stop) {
            PressStop(shown);
        } else {
            QTest::qWait(100);
            PassTheTimeout();
        }
        ASSERT_TRUE(Until([&] { return !document->IsBusy() && !GetTarnvaleApp().CommandsPending(); })) << AllShown();
        EXPECT_TRUE(AnyShown(c.stop ? "Stopped waiting for the host" : "did not answer")) << AllShown();
        // The window shows its lines again and takes keys.
        EXPECT_TRUE(WaitForScreen(shown));
        EXPECT_TRUE(document->CommandsAllowed());
        // The late answer (if any) has come; the window holds the host's lines.
        if (c.stop) {
            ASSERT_TRUE(Until([&] { return document->fUndoTrackers.IsEmpty(); }));
        }
        ASSERT_TRUE(Idle(document));
        EXPECT_FALSE(document->IsBusy());
        EXPECT_TRUE(WaitForScreen(shown));
        EXPECT_EQ(TextOf(document), Joined(c.hostLines));
        // Typing goes on and the save writes what the window shows.
        TypeAt(shown, 0, "after ");
        ASSERT_TRUE(Idle(document));
        document->FileSave();
        ASSERT_TRUE(Idle(document));
        std::vector<std::string> expected = c.hostLines;
        expected[0] = "after " + expected[0];
        EXPECT_EQ(HostFile(), Joined(expected));
        EXPECT_EQ(TextOf(document), Joined(expected));
        // An undo the host never answered keeps counting as a change.
        EXPECT_EQ(document->IsModified() != FALSE, !c.stop);
        fAnswer = [](const TModalRequest& r) { return (r.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDNO : IDOK; };
        document->DoFileClose();
        ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(document); })) << AllShown();
        fAnswer = nullptr;
        EXPECT_EQ(HostFile(), Joined(expected));
        fServer.reset();
    }
}

// A server whose searches cannot be interrupted is sent no interrupt: Stop is not offered while
// its search runs (the reply time-out still ends a search it never answers), and is offered for
// the other waits.
TEST_F(HostWaitLive, StopFollowsTheServersWordOnInterruptingSearches)
{
    ASSERT_TRUE(Start({"--capability", "81=0", "--silence", "10:1", "--silence", "22:1"}, true));
    TShownDocument shown = OpenShown(kFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    auto* command = new TEditorSearchCommand(document, nullptr);
    command->fSearchText = "delta";
    command->fFirstLine = 0;
    command->fLastLine = 4;
    document->PostSearchCommand(command);
    ASSERT_TRUE(Until([&] { return document->fSearchInProgress != FALSE; }));
    QTest::qWait(100);
    shown.window->UpdateStatusBar();
    QWidget* stop = shown.window->GetStatusBar().fStopButton.GetWidget();
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_TRUE(document->fSearchInProgress);
    PassTheTimeout();
    ASSERT_TRUE(Until([&] { return AnyShown("did not answer the search in"); })) << AllShown();
    EXPECT_EQ(ServerRequests(26), 0);
    // A save the host does not answer can be stopped.
    TypeAt(shown, 0, "kept ");
    ASSERT_TRUE(Idle(document));
    fShown.clear();
    document->FileSave();
    ASSERT_TRUE(document->IsBusy());
    PressStop(shown);
    ASSERT_TRUE(Until([&] { return AnyShown("Stopped waiting for the host to answer the save of"); })) << AllShown();
    EXPECT_EQ(ServerRequests(26), 0);
    EXPECT_EQ(LineOf(document, 0), "kept alpha");
}

// A script's method waiting for a host that does not answer ends after the reply time-out, not the
// script's own: also while the script runs, which leaves the documents no idle work. The method
// returns the error of a failed host request.
TEST_F(HostWaitLive, AScriptsCloseWithoutAnAnswerFailsAfterTheReplyTimeout)
{
    ASSERT_TRUE(Start({"--silence", "22:1"}));
    TShownDocument shown = OpenShown(kFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    TypeAt(shown, 1, "kept ");
    ASSERT_TRUE(Idle(document));
    fShown.clear();
    ASSERT_TRUE(StartScript("WITH TIMEOUT 600\n d = YARLO.activefile;\n x = d.Close();\nENDWITH\n"));
    ASSERT_TRUE(Until([&] { return document->GetDocState() == kdsClosing; }));
    QTest::qWait(100);
    EXPECT_TRUE(gScriptManager->Running());
    // Past the reply time-out, far from the script's own.
    PassTheTimeout();
    EXPECT_TRUE(Until([&] { return !gScriptManager->Running(); })) << AllShown();
    EXPECT_TRUE(AnyShown("did not answer the")) << AllShown();
    EXPECT_FALSE(AnyShown("timed out")) << AllShown();
    EndScript();
    // The window stays with its line; the next save writes it.
    ASSERT_TRUE(fHostDocs.Alive(document));
    EXPECT_EQ(LineOf(document, 1), "kept beta");
    document->FileSave();
    ASSERT_TRUE(Idle(document));
    std::vector<std::string> expected = kLines;
    expected[1] = "kept beta";
    EXPECT_EQ(HostFile(), Joined(expected));
}

// A connection that drops while a script waits on it: the waiting method and every later one on
// the window fail at once, without waiting for any time-out.
TEST_F(HostWaitLive, AfterADroppedConnectionAScriptsMethodsFailAtOnce)
{
    ASSERT_TRUE(Start({"--silence", "22:1"}));
    TShownDocument shown = OpenShown(kFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    TypeAt(shown, 1, "kept ");
    ASSERT_TRUE(Idle(document));
    fShown.clear();
    ASSERT_TRUE(StartScript("WITH TIMEOUT 600\n d = YARLO.activefile;\n failed = 0;\n"
                            " TRY\n  x = d.Save();\n RECOVER\n  failed = failed + 1;\n ENDTRY\n"
                            " TRY\n  x = d.Save();\n RECOVER\n  failed = failed + 1;\n ENDTRY\n"
                            " TRY\n  x = d.Find(String: \"beta\", StartAtTop: 1);\n RECOVER\n  failed = failed + 1;\n ENDTRY\n"
                            " ERROR \"failed \" + STRING(failed);\nENDWITH\n"));
    ASSERT_TRUE(Until([&] { return document->IsBusy() != FALSE; }));
    QTest::qWait(100);
    EXPECT_TRUE(gScriptManager->Running());
    // The server goes; the clock stands still.
    fServer.reset();
    EXPECT_TRUE(Until([&] { return !gScriptManager->Running(); })) << AllShown();
    EXPECT_TRUE(AnyShown("failed 3")) << AllShown();
    EndScript();
    EXPECT_TRUE(fHostDocs.Alive(document));
    EXPECT_EQ(LineOf(document, 1), "kept beta");
}

// A script's open on a host whose server cannot be started remotely: the login fails and its
// window ends by itself, so that the script's wait ends instead of staying in the login.
TEST_F(HostWaitLive, AScriptsLoginWhoseRemoteStartFailsEndsTheScript)
{
    THostd server("hostwait-rps-");
    server.ServeAnn(true);
    ASSERT_TRUE(server.Launch({"--mpe", "--rps-port", "0", "--rps-result", "9"}));
    CTarnvaleApp& app = GetTarnvaleApp();
    const WORD savedPort = app.fServerPort;
    app.fServerPort = static_cast<WORD>(server.port);
    SetRemoteProcessPortForTesting(static_cast<WORD>(server.rpsPort));
    auto* remote = new CConnectionTemplate;
    remote->fName = "Remote";
    remote->fHostName = "127.0.0.1";
    remote->fType = kTemplateTypeMPERemote;
    remote->fLogon = "ANN.DEV,SRC";
    remote->fPasswords = "secret,,";
    GetConnTemplateList().Append(remote);
    // The login runs as the user sees it; one still open after 10 s is cancelled (and noted).
    bool leftOpen = false;
    fAnswer = [&](const TModalRequest& r) {
        if (r.kind != TModalRequest::Dialog || !r.run)
            return IDOK;
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            leftOpen = true;
            if (r.dialog)
                r.dialog->ClickDlgItem(IDCANCEL);
        });
        giveUp.start(10000);
        return r.run();
    };
    fShown.clear();
    ASSERT_TRUE(StartScript("WITH TIMEOUT 600\n h = YARLO.open(\"/DEV/SRC/WAIT\", \"Remote\");\nENDWITH\n"));
    EXPECT_TRUE(Until([&] { return !gScriptManager->Running(); }, 20000)) << AllShown();
    EXPECT_FALSE(leftOpen);
    // The user is told why afterwards.
    EXPECT_TRUE(Until([&] { return AnyShown("Unable to start MPE server"); })) << AllShown();
    EXPECT_EQ(app.FindConnection("Remote"), nullptr);
    EndScript();
    fAnswer = nullptr;
    GetConnTemplateList().Remove(remote);
    delete remote;
    SetRemoteProcessPortForTesting(0);
    app.fServerPort = savedPort;
}

} // namespace
