// Answers of the host that come after their wait was given up, while the user or a script went
// on: a close answered late never takes the window (or what was typed after it) away, a close
// given up never goes out later, each save takes its own answer and never an earlier save's, and
// a script waiting for lines the host never sends ends after the reply time-out with an error it
// can catch. The stand-in host server holds back, refuses or never sends each answer; the test
// clock is moved past the reply time-out instead of waiting for it.
#include "tests/menutesthelp.h"
#include "tests/hostwaitlive.h"
#include "tests/transientscript.h"

#include "app/tarnvaleapp.h"

#include "documents/cmdsearch.h"
#include "documents/commands.h"
#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"

#include <QTest>

#include <filesystem>
#include <functional>

using namespace conntest;

namespace latereplytest {

const std::vector<std::string> kLines = {"alpha", "beta", "gamma", "delta", "omega", "zeta"};

class LateReplyLive : public THostWaitTest {
protected:
    void SetUp() override
    {
        THostWaitTest::SetUp();
        UseOwnDataFolder();
    }
    void TearDown() override
    {
        EndScript();
        THostWaitTest::TearDown();
    }

    std::string HostFile(const char* path) const { return ReadFile(fServer->root + path); }
    bool Idle(CTarnvaleDoc* document)
    {
        return Until([&] {
            return !fHostDocs.Alive(document) ||
                   (document->GetDocState() == kdsOpenOnRemote && !document->IsBusy() && document->Quiescent() &&
                    document->fLineEditsOut.empty() && !GetTarnvaleApp().CommandsPending());
        });
    }
    // Types the text at the start of the line with the view's keyboard, then leaves the line.
    static void TypeAt(TShownDocument& shown, long line, const char* text)
    {
        shown.document->SetSelectionTo(TRCAddress{static_cast<int32_t>(line), 0});
        QTest::keyClicks(shown.view->GetWidget(), text);
        shown.document->EndTyping();
    }
    // A search on the host, as the Find command posts it: a request that changes nothing.
    static void Search(CTarnvaleDoc* document, const char* text)
    {
        auto* command = new TEditorSearchCommand(document, nullptr);
        command->fSearchText = text;
        command->fFirstLine = 0;
        command->fLastLine = static_cast<int32_t>(document->GetLineCount() - 1);
        document->PostSearchCommand(command);
    }
    void Choose(const char* item) { ChooseMenuItem(fFrame, "&File", item, true); }

    // Starts the script as the Script menu runs one, with the scripts' Application object and
    // manager as start-up makes them; EndScript ends the run and frees them.
    bool StartScript(const char* text) { return fRun.Start(text); }
    void EndScript() { fRun.End(); }
    // The one file in the data folder's Recovered folder, or "" when there is none.
    std::string RecoveredText() const
    {
        const std::string folder = fDataFolder + "/Recovered";
        std::string text;
        int files = 0;
        if (std::filesystem::is_directory(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                text = ReadFile(entry.path().string());
                ++files;
            }
        return files == 1 ? text : std::string();
    }

    TTransientScript fRun;
};

// Close, "Save changes?" Yes; the host saves and closes the file but its answer comes only after
// the wait was given up. The window stays whether the answer comes after more typing or before
// anything else: nothing typed is lost, the window takes no edit the host cannot take any more,
// and closing it offers what the host lacks as a local file.
TEST_F(LateReplyLive, ALateCloseAnswerNeverTakesTheWindowAway)
{
    struct TCase {
        const char* name;
        const char* path;
        bool typeAfter;   // typing brings the late answer; else a search does
    } cases[] = {
        {"typing, then the late answer", "/home/ann/close1.txt", true},
        {"the late answer, then nothing", "/home/ann/close2.txt", false},
    };
    // The first and second close of the session are answered only when the next request comes.
    ASSERT_TRUE(StartServer("latereply-", false, {{cases[0].path, Joined(kLines), ""}, {cases[1].path, Joined(kLines), ""}},
                            false, {"--hold", "22:1", "--hold", "22:2"}));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TShownDocument shown = OpenShown(c.path);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        TypeAt(shown, 1, "kept ");
        // The line is on the host before the close goes out.
        ASSERT_TRUE(Idle(document));
        fShown.clear();
        fAnswer = [](const TModalRequest& r) { return (r.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK; };
        Choose("&Close");
        ASSERT_EQ(document->GetDocState(), kdsClosing) << AllShown();
        PassTheTimeout();
        ASSERT_TRUE(Until([&] { return document->GetDocState() == kdsOpenOnRemote && AnyShown("did not answer"); }))
            << AllShown();
        std::vector<std::string> saved = kLines;
        saved[1] = "kept beta";
        std::vector<std::string> window = saved;
        if (c.typeAfter) {
            TypeAt(shown, 2, "after ");
            window[2] = "after gamma";
        } else {
            Search(document, "omega");
        }
        // The late answer has come: the host saved the file and closed it.
        ASSERT_TRUE(Until([&] { return AnyShown("closed") && !GetTarnvaleApp().CommandsPending(); })) << AllShown();
        QTest::qWait(100);
        ASSERT_TRUE(fHostDocs.Alive(document)) << AllShown();
        EXPECT_EQ(HostFile(c.path), Joined(saved));
        for (size_t i = 0; i < window.size(); ++i)
            EXPECT_EQ(LineOf(document, static_cast<long>(i)), window[i]);
        EXPECT_EQ(document->IsModified() != FALSE, c.typeAfter);
        EXPECT_TRUE(document->IsReadOnly());
        // Closing keeps what the host lacks in a local file; the host's copy stays as saved.
        fShown.clear();
        Choose("&Close");
        ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(document); })) << AllShown();
        EXPECT_EQ(AnyShown("as a local file?"), c.typeAfter) << AllShown();
        if (c.typeAfter) {
            EXPECT_EQ(RecoveredText(), Joined(window));
            std::filesystem::remove_all(fDataFolder + "/Recovered");
        }
        EXPECT_EQ(HostFile(c.path), Joined(saved));
    }
}

// Close while a typed line is still unanswered: the close waits for the host to answer a
// harmless question first, and that answer comes only after the wait was given up (the user was
// told), brought by a search. The close the user gave up never goes out: the window stays open
// with its line and closes when the user asks again.
TEST_F(LateReplyLive, AGivenUpCloseNeverGoesOutLater)
{
    const char* const kPath = "/home/ann/probe.txt";
    ASSERT_TRUE(StartServer("latereply-", false, {{kPath, Joined(kLines), ""}}, true,
                            {"--hold", "7:1", "--hold", "27:1"}));
    TShownDocument shown = OpenShown(kPath);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    // The answer to the typed line comes with the next request: the question before the close.
    TypeAt(shown, 1, "kept ");
    ASSERT_FALSE(document->fLineEditsOut.empty());
    fShown.clear();
    fAnswer = [](const TModalRequest& r) { return (r.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK; };
    Choose("&Close");
    ASSERT_EQ(document->GetDocState(), kdsClosing) << AllShown();
    PassTheTimeout();
    ASSERT_TRUE(Until([&] { return document->GetDocState() == kdsOpenOnRemote && AnyShown("did not answer"); }))
        << AllShown();
    Search(document, "omega");
    ASSERT_TRUE(Until([&] { return document->GetLastFoundLine() == 4 && !document->IsBusy(); })) << AllShown();
    QTest::qWait(100);
    ASSERT_TRUE(fHostDocs.Alive(document));
    EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
    EXPECT_EQ(ServerRequests(txCloseFile), 0);
    EXPECT_EQ(LineOf(document, 1), "kept beta");
    // Asked again, the close goes through and saves the line.
    fShown.clear();
    Choose("&Close");
    ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(document); })) << AllShown();
    std::vector<std::string> saved = kLines;
    saved[1] = "kept beta";
    EXPECT_EQ(HostFile(kPath), Joined(saved));
}

// A save the host answers only after its wait was given up, then a script's save that the host
// refuses: the late answer is the first save's, never the second's, so the script's save fails
// with the refusal, whether the late answer came before the second save (brought by an edit) or
// with it.
TEST_F(LateReplyLive, EachSaveTakesItsOwnAnswer)
{
    struct TCase {
        const char* name;
        const char* path;
        bool editBetween;
    } cases[] = {
        {"an edit brings the late answer", "/home/ann/save1.txt", true},
        {"the second save brings it", "/home/ann/save2.txt", false},
    };
    // Per case: the first save is answered late, the second refused with "Bad count".
    ASSERT_TRUE(StartServer("latereply-", false, {{cases[0].path, Joined(kLines), ""}, {cases[1].path, Joined(kLines), ""}},
                            false, {"--hold", "22:1", "--refuse", "22:2:17", "--hold", "22:3", "--refuse", "22:4:17"}));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TShownDocument shown = OpenShown(c.path);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        TypeAt(shown, 0, "one ");
        ASSERT_TRUE(Idle(document));
        fShown.clear();
        document->FileSave();
        ASSERT_TRUE(document->IsBusy());
        PassTheTimeout();
        ASSERT_TRUE(Until([&] { return !document->IsBusy() && AnyShown("did not answer the save of"); })) << AllShown();
        std::vector<std::string> saved = kLines;
        saved[0] = "one alpha";
        if (c.editBetween) {
            TypeAt(shown, 1, "two ");
            ASSERT_TRUE(Idle(document));
            EXPECT_EQ(HostFile(c.path), Joined(saved));
        }
        ASSERT_TRUE(document->IsModified());
        fShown.clear();
        ASSERT_TRUE(StartScript("WITH TIMEOUT 600\n d = YARLO.activefile;\n failed = 0;\n"
                                " TRY\n  x = d.Save();\n RECOVER\n  failed = 1;\n ENDTRY\n"
                                " ERROR \"failed \" + STRING(failed);\nENDWITH\n"));
        EXPECT_TRUE(Until([&] { return !gScriptManager->Running(); })) << AllShown();
        EXPECT_TRUE(AnyShown("failed 1")) << AllShown();
        EndScript();
        ASSERT_TRUE(Idle(document));
        EXPECT_EQ(document->IsModified() != FALSE, c.editBetween);
        EXPECT_EQ(HostFile(c.path), Joined(saved));
        EXPECT_EQ(LineOf(document, 1), c.editBetween ? "two beta" : "beta");
    }
}

// A script reading lines the window does not hold, from a host that never sends them: GetText
// ends after the reply time-out with an error the script catches, and asking again gets the lines.
TEST_F(LateReplyLive, AScriptWaitingForLinesEndsAfterTheReplyTimeout)
{
    const char* const kBig = "/home/ann/big.txt";
    std::vector<std::string> lines;
    for (int i = 0; i < 60000; ++i)
        lines.push_back("line " + std::to_string(i + 1) + " of a file far bigger than the window's cache");
    // The open's window asks for its lines twice; the next line request is never answered.
    ASSERT_TRUE(StartServer("latereply-", false, {{kBig, Joined(lines), ""}}, true, {"--silence", "19:3"}));
    TShownDocument shown = OpenShown(kBig);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    ASSERT_TRUE(Idle(document));
    const long before = ServerRequests(19);
    ASSERT_EQ(before, 2);
    ASSERT_EQ(document->GetLineReference(50000), nullptr);
    fShown.clear();
    ASSERT_TRUE(StartScript("WITH TIMEOUT 600\n d = YARLO.activefile;\n failed = 0;\n"
                            " TRY\n  t = d.GetText(StartLine: 50001, EndLine: 50002);\n RECOVER\n  failed = failed + 1;\n ENDTRY\n"
                            " t = d.GetText(StartLine: 50001, EndLine: 50002);\n"
                            " ERROR \"failed \" + STRING(failed);\nENDWITH\n"));
    ASSERT_TRUE(Until([&] { return ServerRequests(19) > before; }));
    QTest::qWait(100);
    EXPECT_TRUE(gScriptManager->Running());
    // Past the reply time-out, far from the script's own.
    PassTheTimeout();
    EXPECT_TRUE(Until([&] { return !gScriptManager->Running(); })) << AllShown();
    EXPECT_TRUE(AnyShown("failed 1")) << AllShown();
    EndScript();
    EXPECT_NE(document->GetLineReference(50000), nullptr);
}

} // namespace latereplytest
