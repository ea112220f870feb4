// A script whose host stops answering in the middle of its work ends with an error it can trap,
// within the reply time-out (twice at most, when one wait follows another), also under WITH NO
// TIMEOUT: an open whose session ends before the answer, a method that needs lines the host never
// sends, and a method after an edit the host never answers. The stand-in host server injects each
// fault; the test clock is moved past the time-out instead of waiting for it, and only when the
// program shows that it waits.
#include "tests/hostwaitlive.h"

#include "app/tarnvaleapp.h"

#include "documents/commands.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"
#include "platform/core/tickcount.h"
#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"

#include <QTest>

#include <functional>

using namespace conntest;

namespace {

const char* const kWaitFile = "/home/ann/wait.txt";

// A script run as start-up runs the one of the command line: its Application object is the
// application's, which the opens it asks for report to.
class TStartupScript {
public:
    ~TStartupScript() { End(); }
    bool Start(const std::string& text)
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        fApplication = new CAppProxyObject(&app);
        if (!fApplication->InitTables())
            return false;
        fSavedApplication = app.fAppProxy;
        app.fAppProxy = fApplication;
        fPreviousManager = gScriptManager;
        fManager = new CScriptManager(fApplication);
        gScriptManager = fManager;
        CMemoryScriptLineSource source(text.c_str());
        fScript = new CScript;
        if (fScript->CompileFromLineSource(nullptr, &source).Error())
            return false;
        fScript->Initialize();
        app.RunTransientScript(fScript);
        return gScriptManager->Running();
    }
    void End()
    {
        if (!fManager)
            return;
        if (gScriptManager->Running())
            gScriptManager->AbortScript();
        gScriptManager = fPreviousManager;
        GetTarnvaleApp().fAppProxy = fSavedApplication;
        delete fManager;
        delete fScript;
        fApplication->Release();
        fManager = nullptr;
        fScript = nullptr;
        fApplication = nullptr;
    }

private:
    CAppProxyObject* fApplication = nullptr;
    CAppProxyObject* fSavedApplication = nullptr;
    CScriptManager* fManager = nullptr;
    CScriptManager* fPreviousManager = nullptr;
    CScript* fScript = nullptr;
};

class ScriptHangs : public THostWaitTest {
protected:
    void TearDown() override
    {
        fRun.End();
        DropTemplate();
        THostWaitTest::TearDown();
    }

    // The server for ann with the file, logged in; a script's open names the template "Demo",
    // which logs in to it once more.
    bool Start(const std::vector<std::string>& lines, const std::vector<std::string>& options)
    {
        fLines = lines;
        if (!StartServer("scripthangs-e2e-", false, {{kWaitFile, Joined(lines), ""}}, true, options))
            return false;
        CTarnvaleApp& app = GetTarnvaleApp();
        DropTemplate();
        fSavedPort = app.fServerPort;
        app.fServerPort = static_cast<WORD>(fServer->port);
        fDemo = new CConnectionTemplate;
        fDemo->fName = "Demo";
        fDemo->fHostName = "127.0.0.1";
        fDemo->fType = kTemplateTypeHPUX;
        fDemo->fLogon = "ann";
        fDemo->fPasswords = "secret";
        GetConnTemplateList().Append(fDemo);
        // The login window of the script's open runs as the user would see it.
        fAnswer = [](const TModalRequest& r) {
            if (r.kind == TModalRequest::Dialog && r.run)
                return r.run();
            return r.kind == TModalRequest::Dialog ? IDCANCEL : IDOK;
        };
        return true;
    }
    void DropTemplate()
    {
        if (!fDemo)
            return;
        GetConnTemplateList().Remove(fDemo);
        delete fDemo;
        fDemo = nullptr;
        GetTarnvaleApp().fServerPort = fSavedPort;
    }
    bool Running() const { return gScriptManager && gScriptManager->Running(); }
    // The document the script opened or works on, once it is there.
    CTarnvaleDoc* OpenDocument()
    {
        CTarnvaleDoc* found = nullptr;
        Until([&] {
            found = fHostDocs.OnlyDocument();
            return found != nullptr || !Running();
        });
        return found;
    }

    // The script's last line reports what it saw with ERROR, which the user is shown.
    static std::string Script(const std::string& body)
    {
        return "WITH NO TIMEOUT\n r = \"start\";\n TRY\n" + body +
               " RECOVER (e)\n  r = r + \" failed \" + STRING(e.ErrorNumber);\n ENDTRY\nENDWITH\nERROR r;\n";
    }

    // Types the text at the start of the line with the view's keyboard, then leaves the line.
    static void TypeAt(TShownDocument& shown, long line, const char* text)
    {
        shown.document->SetSelectionTo(TRCAddress{static_cast<int32_t>(line), 0});
        QTest::keyClicks(shown.view->GetWidget(), text);
        shown.document->EndTyping();
    }
    // The Exit a -q run makes when its script has ended, every question answered Yes; true when
    // it reached its end (without a main window, the message loop is asked to end).
    bool ExitGoesThrough()
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        fAnswer = [](const TModalRequest& r) { return (r.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK; };
        CWnd* mainWindow = app.m_pMainWnd;
        app.m_pMainWnd = nullptr;
        ResetQuitRequestForTesting();
        app.OnAppExit();
        const bool ended = Until([&] { return AfxQuitRequested(nullptr); });
        app.m_pMainWnd = mainWindow;
        ResetQuitRequestForTesting();
        app.AbortShutdown();
        return ended;
    }

    TStartupScript fRun;
    std::vector<std::string> fLines;
    CConnectionTemplate* fDemo = nullptr;
    WORD fSavedPort = 0;
};

// The session ends while the script's open waits for the host's answer: the open fails at once
// with the error of a failed open, and the script goes on in its RECOVER block. The test clock
// stands still: no time-out is involved.
TEST_F(ScriptHangs, AnOpenInFlightWhenTheSessionEndsFailsAtOnce)
{
    ASSERT_TRUE(Start({"alpha", "beta"}, {"--silence", "29:1"}));
    CTarnvaleApp& app = GetTarnvaleApp();
    ASSERT_TRUE(fRun.Start(Script("  h = YARLO.open(\"" + std::string(kWaitFile) + "\", \"demo\");\n"
                                  "  r = r + \" opened\";\n")));
    CTarnvaleDoc* opening = OpenDocument();
    ASSERT_NE(opening, nullptr) << AllShown();
    ASSERT_TRUE(Until([&] { return opening->GetDocState() == kdsOpening; }));
    fShown.clear();
    fServer.reset();
    EXPECT_TRUE(Until([&] { return !Running(); })) << AllShown();
    EXPECT_TRUE(AnyShown("start failed 217")) << AllShown();
    EXPECT_FALSE(fHostDocs.Alive(opening));
    EXPECT_FALSE(app.CommandsPending());
}

// A method that needs a line the host never sends (its line requests are left unanswered while
// everything else is answered) ends after the reply time-out with a host error: the script's
// Replace does not wait for ever, nothing is changed, and the next request for the line is
// answered.
TEST_F(ScriptHangs, AMethodWaitingForLinesTheHostNeverSendsEndsAfterTheReplyTimeout)
{
    const std::vector<std::string> lines = Numbered(3000);
    ASSERT_TRUE(Start(lines, {"--silence", "19:2", "--silence", "19:3"}));
    CTarnvaleApp& app = GetTarnvaleApp();
    ASSERT_TRUE(fRun.Start(Script("  h = YARLO.open(\"" + std::string(kWaitFile) + "\", \"demo\");\n"
                                  "  x = h.Replace(Line: 2000, Text: \"CHANGED\");\n"
                                  "  r = r + \" replaced\";\n")));
    CTarnvaleDoc* document = OpenDocument();
    ASSERT_NE(document, nullptr) << AllShown();
    // The Replace waits for its line: the program has seen the wait begin.
    ASSERT_TRUE(Until([&] {
        return !Running() || (app.fCurrentCommand && app.fCurrentCommand->GetTarget() == document &&
                              document->fCommandWaitSeen);
    })) << AllShown();
    ASSERT_TRUE(Running()) << AllShown();
    fShown.clear();
    PassTheTimeout();
    EXPECT_TRUE(Until([&] { return !Running(); })) << AllShown();
    EXPECT_TRUE(AnyShown("start failed 213")) << AllShown();
    EXPECT_FALSE(app.CommandsPending());
    EXPECT_FALSE(document->IsModified());
    // The window goes on: the line is asked for again, and comes.
    ASSERT_TRUE(fHostDocs.Alive(document));
    ASSERT_TRUE(Until([&] {
        document->GetLinesIntoCache(1999, 1, 0);
        return document->GetLineReference(1999) != nullptr;
    }));
    EXPECT_EQ(LineOf(document, 1999), lines[1999]);
}

// The host stops answering from an edit on (it still carries requests out): the script's next
// method ends with a host error within twice the reply time-out (the edit given up, then the
// reload that follows it), the changed line stays in the window, and nothing is shown to stop
// the script meanwhile.
TEST_F(ScriptHangs, AMethodAfterAnEditTheHostNeverAnswersEndsWithinTwiceTheReplyTimeout)
{
    struct TCase {
        const char* fault;   // the request from which on nothing is answered
    } cases[] = {{"16:1"}, {"7:1"}, {"17:1"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(Start({"alpha", "beta", "gamma", "delta"}, {"--mute", c.fault}));
        TShownDocument shown = OpenShown(kWaitFile);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        fShown.clear();
        ASSERT_TRUE(fRun.Start(Script("  d = YARLO.activefile;\n"
                                      "  x = d.Replace(Line: 2, Text: \"CHANGED\");\n"
                                      "  r = r + \" replaced\";\n"
                                      "  x = d.Insert(Text: \"NEW\", At: {Line: 3, Column: 1});\n"
                                      "  r = r + \" inserted\";\n")));
        // The request is with the host, and the script waits.
        const int code = std::stoi(c.fault);
        ASSERT_TRUE(Until([&] { return ServerRequests(code) >= 1; })) << AllShown();
        ASSERT_TRUE(Running()) << AllShown();
        int timeouts = 0;
        for (; timeouts < 3 && Running(); ++timeouts) {
            PassTheTimeout();
            const DWORD passed = CTarnvaleDoc::GetTickCountForWait();
            // Until the script ends, or the program shows a wait for the host begun since.
            Until([&] {
                return !Running() || (fHostDocs.Alive(document) && document->WaitsForHost() && document->fWaitSeen &&
                                      static_cast<int32_t>(document->fWaitStart - passed) >= 0);
            });
        }
        EXPECT_FALSE(Running()) << AllShown();
        EXPECT_LE(timeouts, 2);
        EXPECT_TRUE(AnyShown("start replaced failed 213")) << AllShown();
        // Only the script's own error was shown.
        EXPECT_EQ(fShown.size(), 1u) << AllShown();
        ASSERT_TRUE(fHostDocs.Alive(document));
        EXPECT_EQ(LineOf(document, 1), "CHANGED");
        EXPECT_TRUE(document->IsModified());
        fRun.End();
        document->OnCloseDocument(-1);
        fServer.reset();
        SetTickCountOffsetForTesting(0);
        fOffset = 0;
    }
}

// A save answered by something no reader knows (another transaction code): the script's Save
// fails at once with a host error and nothing else is shown to stop it (a box would hold an
// unattended run); its Close after it is answered and closes the window with the change saved.
TEST_F(ScriptHangs, ASaveAnsweredUnderAnotherCodeFailsAndTheCloseAfterItCloses)
{
    ASSERT_TRUE(Start({"alpha", "beta"}, {"--spoil", "22:1:garbage"}));
    TShownDocument shown = OpenShown(kWaitFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    fShown.clear();
    ASSERT_TRUE(fRun.Start("WITH NO TIMEOUT\n d = YARLO.activefile;\n r = \"start\";\n"
                           " x = d.Replace(Line: 2, Text: \"CHANGED\");\n"
                           " TRY\n  x = d.Save();\n  r = r + \" saved\";\n RECOVER (e)\n"
                           "  r = r + \" failed \" + STRING(e.ErrorNumber);\n ENDTRY\n"
                           " x = d.Close();\n r = r + \" closed\";\nENDWITH\nERROR r;\n"));
    // The test clock stands still: no time-out is involved.
    EXPECT_TRUE(Until([&] { return !Running(); })) << AllShown();
    EXPECT_TRUE(AnyShown("start failed 213 closed")) << AllShown();
    EXPECT_EQ(fShown.size(), 1u) << AllShown();
    EXPECT_FALSE(fHostDocs.Alive(document));
    EXPECT_EQ(ReadFile(fServer->root + kWaitFile), Joined({"alpha", "CHANGED"}));
}

// A close whose answer comes after its wait was given up (the script's Close failed after the
// reply time-out): the Exit that follows the script, as a -q run makes it, closes the window once
// the host's late answer says it closed the file, and ends, instead of stopping with the window
// read-only.
TEST_F(ScriptHangs, ExitEndsAfterALateCloseAnswer)
{
    ASSERT_TRUE(Start({"alpha", "beta"}, {"--hold", "22:1"}));
    TShownDocument shown = OpenShown(kWaitFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    ASSERT_TRUE(fRun.Start(Script("  d = YARLO.activefile;\n  x = d.Close();\n  r = r + \" closed\";\n")));
    ASSERT_TRUE(Until([&] { return document->GetDocState() == kdsClosing && document->fWaitSeen; })) << AllShown();
    PassTheTimeout();
    ASSERT_TRUE(Until([&] { return !Running(); })) << AllShown();
    EXPECT_TRUE(AnyShown("start failed 213")) << AllShown();
    fRun.End();
    ASSERT_TRUE(fHostDocs.Alive(document));
    fShown.clear();
    EXPECT_TRUE(ExitGoesThrough()) << AllShown();
    EXPECT_FALSE(fHostDocs.Alive(document));
    EXPECT_FALSE(AnyShown("closed")) << AllShown();
    EXPECT_EQ(ReadFile(fServer->root + kWaitFile), Joined({"alpha", "beta"}));
}

// The connection drops while the Exit waits for the close of a changed window: the window's text
// is offered as a local file, written there, and the Exit ends.
TEST_F(ScriptHangs, ExitEndsWhenTheConnectionDropsAtItsClose)
{
    ASSERT_TRUE(Start({"alpha", "beta"}, {"--silence", "22:1"}));
    UseOwnDataFolder();
    TShownDocument shown = OpenShown(kWaitFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    TypeAt(shown, 0, "kept ");
    CTarnvaleApp& app = GetTarnvaleApp();
    fAnswer = [](const TModalRequest& r) { return (r.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK; };
    CWnd* mainWindow = app.m_pMainWnd;
    app.m_pMainWnd = nullptr;
    ResetQuitRequestForTesting();
    app.OnAppExit();
    const bool closing = Until([&] { return document->GetDocState() == kdsClosing; });
    fServer.reset();
    const bool ended = Until([&] { return AfxQuitRequested(nullptr); });
    app.m_pMainWnd = mainWindow;
    ResetQuitRequestForTesting();
    app.AbortShutdown();
    EXPECT_TRUE(closing) << AllShown();
    EXPECT_TRUE(ended) << AllShown();
    EXPECT_FALSE(fHostDocs.Alive(document));
    EXPECT_EQ(ReadFile(fDataFolder + "/Recovered/wait.txt"), Joined({"kept alpha", "beta"})) << AllShown();
}

} // namespace
