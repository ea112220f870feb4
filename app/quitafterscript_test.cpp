// The end of a run started with -r script -q, with the real script manager: a script that cannot
// be compiled or stops at an error is reported on standard error and in the Script Control log
// with nobody to answer its box, the program still ends and its exit code says the script
// stopped at an error; a document left unsaved when the script ends is kept aside without a
// question, while a person's Exit still asks.
#include "app/apptesting.h"
#include "app/cmdline.h"
#include "documents/dociter.h"
#include "documents/tarnedoc.h"
#include "script/scriptmgr.h"
#include "script/scriptpanel.h"

#include <filesystem>
#include <fstream>

namespace {

class QuitAfterScript : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ResetQuitRequestForTesting();
    }
    void TearDown() override
    {
        ResetQuitRequestForTesting();
        fApp.ExitInstance();
        AppFixture::TearDown();
    }
    BOOL Start(std::vector<const char*> args)
    {
        args.insert(args.begin(), "tarnvale");
        fApp.SetCommandLine(static_cast<int>(args.size()), const_cast<char**>(args.data()));
        return fApp.InitInstance();
    }
    std::string Write(const char* name, const char* text)
    {
        const std::string path = fTemp.Path() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    static CTarnvaleDoc* FirstDocument()
    {
        CDocumentIterator documents;
        return documents.GetNextDocument();
    }
    // Runs the script with -q as the program does, with nobody to answer a box (no responder
    // of the fixture's); what the run said on standard error. The Script Control log's lines
    // are in fLogged.
    std::string RunAsNobodyAnswers(const std::string& script)
    {
        SetModalResponder({});
        ::testing::internal::CaptureStderr();
        const BOOL started = Start({"-n", "-r", script.c_str(), "-q"});
        const bool ended = started && PumpMessagesUntil([&] { return AfxQuitRequested(); }, 10000);
        if (gScriptManager) {
            CLogger& log = gScriptManager->GetControlPanel()->GetLogger();
            for (long i = 0; i < log.GetLineCount(); ++i)
                fLogged += log.GetLine(i).str() + "\n";
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(started);
        EXPECT_TRUE(ended) << said;
        return said;
    }

    CTarnvaleApp fApp;
    std::string fLogged;
};

} // namespace

TEST_F(QuitAfterScript, AScriptThatFailsIsReportedAndTheProgramStillEnds)
{
    const std::string script = Write("broken.ksl", "BEEP\n");   // the statement lacks its ";"
    const std::string said = RunAsNobodyAnswers(script);
    EXPECT_NE(said.find("tarnvale: Line 2 of script " + script + ": expression is missing an operator."),
              std::string::npos)
        << said;
    EXPECT_NE(fLogged.find("of script " + script), std::string::npos) << fLogged;
    EXPECT_TRUE(fShown.empty());
    EXPECT_EQ(fApp.m_pMainWnd, nullptr);
    EXPECT_EQ(fApp.ExitInstance(), 5);
}

// What the user is shown names the script and the line the error belongs to: a compile error met
// at the end of the file is on its last line, and a run-time error with a text of its own (a
// local file that cannot be opened) names the line of the call.
TEST_F(QuitAfterScript, ACompileErrorAtTheEndNamesTheScriptsLastLine)
{
    const std::string script = Write("short.ksl", "x = 1;\ny = 2;\nz = 3;\nw = 4;\nv = 5\n");
    ASSERT_TRUE(Start({"-n", "-r", script.c_str(), "-q"}));
    EXPECT_TRUE(PumpMessagesUntil([&] { return AfxQuitRequested(); }, 10000));
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fShown[0], "Line 5 of script " + script + ": expression is missing an operator.");
    EXPECT_EQ(fApp.ExitInstance(), 5);
}

TEST_F(QuitAfterScript, ARunTimeErrorWithItsOwnTextNamesTheScriptAndTheLine)
{
    const std::string missing = fTemp.Path() + "/no/such.txt";
    const std::string script =
        Write("missing.ksl", ("x = 1;\nd = YARLO.open(Filename: \"" + missing + "\");\nWRITELOG \"after\";\n").c_str());
    const std::string said = RunAsNobodyAnswers(script);
    const std::string message = "Line 2 of script " + script + ": Unable to open the local file.";
    EXPECT_NE(said.find("tarnvale: " + message), std::string::npos) << said;
    EXPECT_NE(fLogged.find(message), std::string::npos) << fLogged;
    EXPECT_EQ(fLogged.find("after"), std::string::npos) << fLogged;
    EXPECT_TRUE(fShown.empty());
    EXPECT_EQ(fApp.ExitInstance(), 5);
}

// The script's own question, with nobody to answer it and no screen to show it on: its message
// is told, it is answered with Cancel at once, and the script goes on to its end.
TEST_F(QuitAfterScript, AScriptsOwnDialogIsToldAndCancelledWhenNobodyIsThere)
{
    const std::string script = Write("ask.ksl",
                                     "a = DIALOG(\"Replace every line?\", 1, \"all\");\n"
                                     "WRITELOG \"button \" + STRING(a.button) + \" \" + a.enteredText;\n");
    const std::string said = RunAsNobodyAnswers(script);
    EXPECT_NE(said.find("tarnvale: Replace every line?"), std::string::npos) << said;
    EXPECT_NE(fLogged.find("Replace every line?"), std::string::npos) << fLogged;
    EXPECT_NE(fLogged.find("button 2 all"), std::string::npos) << fLogged;
    EXPECT_TRUE(fDialogs.empty());
    EXPECT_EQ(fApp.ExitInstance(), 0);
}

TEST_F(QuitAfterScript, AScriptThatRunsToItsEndEndsTheProgram)
{
    const std::string script = Write("good.ksl", "x = 1;\nBEEP;\n");
    ASSERT_TRUE(Start({"-n", "-r", script.c_str(), "-q"}));
    EXPECT_TRUE(PumpMessagesUntil([&] { return AfxQuitRequested(); }, 10000));
    EXPECT_TRUE(fShown.empty()) << fShown.front();
    EXPECT_FALSE(gScriptManager && gScriptManager->Running());
}

// The script waits for the user; meanwhile the file named on the command line is changed. When
// the script ends nobody is there to answer: the Exit asks nothing, the file keeps what was saved,
// the changed text is kept aside in the Recovered folder, and the run's exit code says so.
TEST_F(QuitAfterScript, ADocumentLeftUnsavedIsKeptAsideWithoutAQuestion)
{
    const std::string script = Write("ask.ksl", "answer = DIALOG(\"Go on?\", 0);\n");
    const std::string file = Write("notes.txt", "one\ntwo\n");
    std::vector<std::string> questions;
    SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::Dialog) {
            // The script's prompt: the user edits the document before answering it.
            if (CTarnvaleDoc* document = FirstDocument())
                document->SetModifiedFlag(TRUE);
            return IDOK;
        }
        questions.push_back(r.text.GetString());
        return IDCANCEL;
    });
    ASSERT_TRUE(Start({"-n", "-r", script.c_str(), "-q", file.c_str()}));
    EXPECT_TRUE(PumpMessagesUntil([&] { return AfxQuitRequested(); }, 10000));
    EXPECT_TRUE(questions.empty()) << questions.front();
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\ntwo\n");
    std::ifstream kept(UserFolder() + "/Recovered/notes.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "one\ntwo\n");
    EXPECT_EQ(fApp.ExitInstance(), 3);
}

// A person at the desk (no -q) who exits with the same unsaved document is still asked, and
// Cancel keeps the program, the window and the change.
TEST_F(QuitAfterScript, APersonAtTheDeskIsStillAskedAboutAnUnsavedDocument)
{
    const std::string file = Write("notes.txt", "one\ntwo\n");
    std::vector<std::string> questions;
    SetModalResponder([&](const TModalRequest& r) {
        questions.push_back(r.text.GetString());
        return IDCANCEL;
    });
    ASSERT_TRUE(Start({"-n", file.c_str()}));
    ASSERT_TRUE(PumpMessagesUntil([&] { return FirstDocument() != nullptr; }, 10000));
    FirstDocument()->SetModifiedFlag(TRUE);
    fApp.OnAppExit();
    ASSERT_FALSE(questions.empty());
    EXPECT_NE(questions.back().find("Save changes to"), std::string::npos) << ::testing::PrintToString(questions);
    EXPECT_FALSE(PumpMessagesUntil([&] { return AfxQuitRequested(); }, 300));
    ASSERT_NE(FirstDocument(), nullptr);
    EXPECT_TRUE(FirstDocument()->IsModified());
    EXPECT_FALSE(fApp.IsExiting());
    EXPECT_FALSE(std::filesystem::exists(UserFolder() + "/Recovered/notes.txt"));
}
