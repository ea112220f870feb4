// A script's print of a host document (on a local printer or on the host's) waits for its command
// to run and for the print to end. When the command never runs (the document drops its waiting
// commands as it starts again from the host's file after the host refused to close an undo unit,
// or the queue is flushed after an error of the command ahead of it), the wait ends with the
// print's error instead of passing for a print or lasting for ever.
#include "tests/hostwaitlive.h"
#include "tests/transientscript.h"

#include "app/tarnvaleapp.h"
#include "documents/cmdqueue.h"
#include "documents/commands.h"
#include "platform/testing/tempfolder.h"
#include "platform/ui/cprint.h"
#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "script/scriptpanel.h"
#include "view/docwindow.h"

#include <QTest>

#include <filesystem>

#include <sys/stat.h>

using namespace conntest;

namespace {

const char* const kPrintedHostFile = "/home/ann/wait.txt";
const std::vector<std::string> kPrintedHostLines = {"alpha", "beta", "gamma", "delta", "omega", "zeta"};

// A command of the document that waits in its preflight until it is dropped, as a command waits
// there for the host's answer: what is queued behind it waits too. Once *fails is set, its next
// preflight fails with an error.
class TWaitingCommand : public TEditorCommand {
public:
    TWaitingCommand(CTarnvaleDoc* document, const bool* fails) : fFails(fails)
    {
        fTarget = document;
        fCommandState = kcsConstructed;
    }
    int Preflight() override
    {
        if (fFails && *fFails) {
            CString text = "The command ahead failed.";
            throw CEditError(yeCommandFailed, 0, scoNothing, &text);
        }
        fCommandState = kcsWaiting;
        return FALSE;
    }

private:
    const bool* fFails;
};

class PrintWaitLive : public THostWaitTest {
protected:
    void SetUp() override
    {
        THostWaitTest::SetUp();
        SetDefaultPrinterForTesting([this]() -> CString {
            fPrints.push_back(fFolder.Path() + "/print-" + std::to_string(fPrints.size() + 1) + ".pdf");
            return fPrints.back().c_str();
        });
    }
    void TearDown() override
    {
        EndScript();
        SetDefaultPrinterForTesting(nullptr);
        THostWaitTest::TearDown();
    }
    bool StartScript(const char* text) { return fRun.Start(text); }
    void EndScript() { fRun.End(); }
    std::vector<std::string> Log()
    {
        std::vector<std::string> lines;
        CLogger& log = fRun.Manager()->GetControlPanel()->GetLogger();
        for (long i = 0; i < log.GetLineCount(); ++i)
            lines.push_back(log.GetLine(i).str());
        return lines;
    }

    // Starts a script that prints the document on the local printer and logs how the print
    // ended. As the print takes the default printer, a command of the document starts waiting in
    // the queue (failing its next preflight once *fails is set), so that the print is queued
    // behind it; the print goes to the file named. Returns once the print is queued.
    void StartPrintBehindAWaitingCommand(CTarnvaleDoc* document, const bool* fails, const char* file)
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        SetDefaultPrinterForTesting([this, &app, document, fails, file]() -> CString {
            app.PostCommand(new TWaitingCommand(document, fails));
            app.DispatchCommand();
            fPrints.push_back(fFolder.Path() + "/" + file);
            return fPrints.back().c_str();
        });
        fShown.clear();
        ASSERT_TRUE(StartScript("TRY\n x = YARLO.activefile.PrintOnLocal();\n WRITELOG \"printed \", x;\n"
                                "RECOVER (e)\n WRITELOG \"failed \", e.ErrorNumber, \" \", e.MessageText;\nENDTRY\n"));
        ASSERT_TRUE(Until([&] { return !fPrints.empty(); }));
        ASSERT_TRUE(app.CommandsPending());
    }

    TTempFolder fFolder;
    std::vector<std::string> fPrints;
    TTransientScript fRun;
};

TEST_F(PrintWaitLive, AScriptsPrintDroppedFromTheQueueEndsWithItsError)
{
    // The host refuses to close the first undo unit, and holds the refusal back until the next
    // request.
    std::vector<std::string> lines;
    for (int i = 1; i <= 300; ++i)
        lines.push_back("line " + std::to_string(i));
    ASSERT_TRUE(StartServer("printwait-e2e-", false, {{kPrintedHostFile, Joined(lines), ""}}, false,
                            {"--fail", "17:17:1", "--hold", "17:1"}));
    TShownDocument shown = OpenShown(kPrintedHostFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    CTarnvaleApp& app = GetTarnvaleApp();
    ASSERT_EQ(document->GetLineReference(250), nullptr);
    // The user's typed line goes to the host, in an undo unit of its own.
    document->SetSelectionTo(TRCAddress{1, 0});
    QTest::keyClicks(shown.view->GetWidget(), "before ");
    document->EndTyping();
    ASSERT_TRUE(Until([&] { return !app.CommandsPending(); }));
    // As the script's print takes the default printer, a command of the document starts waiting
    // in the queue: the print is queued behind it.
    ASSERT_NO_FATAL_FAILURE(StartPrintBehindAWaitingCommand(document, nullptr, "dropped.pdf"));
    ASSERT_FALSE(document->IsPrinting());
    // Lines asked for: the held refusal comes ahead of them. The document starts again from the
    // host's file and drops its waiting commands, the print among them; the script goes on with
    // the print's error (not with the end of the refused request, which also ends a wait).
    document->GetLinesIntoCache(250, 15, 0);
    const bool ended = Until([&] { return !gScriptManager->Running(); });
    EXPECT_TRUE(ended) << AllShown();
    if (!ended)
        gScriptManager->AbortScript();
    // The host's refusal goes to the Script Control log, not into a box that would hold the script.
    EXPECT_FALSE(AnyShown("(Server error 17)")) << AllShown();
    EXPECT_EQ(Log(), (std::vector<std::string>{"Bad count (Server error 17)",
                                               "failed 213 The print of " + std::string(document->GetUIName().GetString()) +
                                                   " did not start: it was dropped with the document's other waiting commands."}));
    EXPECT_FALSE(document->IsPrinting());
    struct stat printed {};
    EXPECT_NE(::stat(fPrints[0].c_str(), &printed), 0) << "nothing was printed";
    // The window goes on with the host's lines, the typed one among them.
    ASSERT_TRUE(WaitForScreen(shown));
    EXPECT_EQ(LineOf(document, 1), "before line 2");
}

// The command ahead of the print fails in its preflight: the queue is flushed, the print among its
// commands, and no reply of the host comes after it to end the script's wait.
TEST_F(PrintWaitLive, AScriptsPrintFlushedAfterAnErrorEndsWithItsError)
{
    ASSERT_TRUE(StartServer("printwait-e2e-", false, {{kPrintedHostFile, Joined(kPrintedHostLines), ""}}));
    TShownDocument shown = OpenShown(kPrintedHostFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    CTarnvaleApp& app = GetTarnvaleApp();
    bool fails = false;
    ASSERT_NO_FATAL_FAILURE(StartPrintBehindAWaitingCommand(document, &fails, "flushed.pdf"));
    fails = true;
    const bool ended = Until([&] { return !gScriptManager->Running(); });
    EXPECT_TRUE(ended) << AllShown();
    if (!ended)
        gScriptManager->AbortScript();
    EXPECT_EQ(Log(), std::vector<std::string>{"failed 213 The print of " + std::string(document->GetUIName().GetString()) +
                                              " did not start: it was dropped with the document's other waiting commands."});
    EXPECT_FALSE(document->IsPrinting());
    EXPECT_FALSE(app.CommandsPending());
    struct stat printed {};
    EXPECT_NE(::stat(fPrints[0].c_str(), &printed), 0) << "nothing was printed";
}

// A script's print on the host queued behind a command that waits: the queue is flushed after an
// error of that command, or the document drops its waiting commands as it starts again from the
// host's file after the host's held refusal to close an undo unit. Either way the print never
// reaches the host and the script goes on with the print's error.
class HostPrintWaitLive : public PrintWaitLive {
protected:
    void DropTheScriptsPrint(bool refused)
    {
        std::vector<std::string> lines;
        for (int i = 1; i <= 300; ++i)
            lines.push_back("line " + std::to_string(i));
        std::vector<std::string> options;
        if (refused)
            options = {"--fail", "17:17:1", "--hold", "17:1"};
        ASSERT_TRUE(StartServer("printwait-e2e-", false, {{kPrintedHostFile, Joined(lines), ""}}, false, options));
        TShownDocument shown = OpenShown(kPrintedHostFile);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        CTarnvaleApp& app = GetTarnvaleApp();
        if (refused) {
            // The user's typed line goes to the host, in an undo unit of its own.
            ASSERT_EQ(document->GetLineReference(250), nullptr);
            document->SetSelectionTo(TRCAddress{1, 0});
            QTest::keyClicks(shown.view->GetWidget(), "before ");
            document->EndTyping();
            ASSERT_TRUE(Until([&] { return !app.CommandsPending(); }));
        }
        fShown.clear();
        ASSERT_TRUE(StartScript("TRY\n x = YARLO.activefile.PrintOnHost();\n WRITELOG \"printed \", x;\n"
                                "RECOVER (e)\n WRITELOG \"failed \", e.ErrorNumber, \" \", e.MessageText;\nENDTRY\n"));
        // Idle passes run the script up to its print, queued. A command of the document posted now
        // runs ahead of it and waits in its preflight: the print waits behind it.
        const CObList& pending = app.CommandQueue().GetPending();
        for (int pass = 0; pass < 1000 && pending.IsEmpty() && gScriptManager->Running(); ++pass)
            app.OnIdle(0);
        ASSERT_EQ(pending.GetCount(), 1) << AllShown();
        ASSERT_NE(dynamic_cast<TEditorPrintOnHostCommand*>(pending.GetHead()), nullptr);
        bool fails = false;
        app.PostCommand(new TWaitingCommand(document, &fails));
        app.DispatchCommand();
        ASSERT_EQ(pending.GetCount(), 1);
        ASSERT_TRUE(app.CommandsPending());
        ASSERT_TRUE(Log().empty());
        if (refused)
            document->GetLinesIntoCache(250, 15, 0);   // the held refusal comes ahead of the lines
        else
            fails = true;
        const bool ended = Until([&] { return !gScriptManager->Running(); });
        EXPECT_TRUE(ended) << AllShown();
        if (!ended)
            gScriptManager->AbortScript();
        // The host's refusal goes to the Script Control log, not into a box.
        std::vector<std::string> log;
        if (refused)
            log.push_back("Bad count (Server error 17)");
        log.push_back("failed 213 The print of " + std::string(document->GetUIName().GetString()) +
                      " did not start: it was dropped with the document's other waiting commands.");
        EXPECT_EQ(Log(), log);
        EXPECT_FALSE(app.CommandsPending());
        EXPECT_FALSE(std::filesystem::exists(fServer->root + "/.yarlo-hostd/print")) << "nothing was printed";
        if (refused) {
            EXPECT_FALSE(AnyShown("(Server error 17)")) << AllShown();
            ASSERT_TRUE(WaitForScreen(shown));
            EXPECT_EQ(LineOf(document, 1), "before line 2");
        }
    }
};

TEST_F(HostPrintWaitLive, AScriptsPrintFlushedAfterAnErrorEndsWithItsError)
{
    DropTheScriptsPrint(false);
}

TEST_F(HostPrintWaitLive, AScriptsPrintDroppedAfterARefusalEndsWithItsError)
{
    DropTheScriptsPrint(true);
}

} // namespace
