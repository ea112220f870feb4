// A script whose host connection is lost gets the error of a failed host request, which it can
// trap, whenever the loss is seen: before its method (the window kept read-only with its changes,
// or gone with the connection), while the method waits for the host, or together with the
// method's reply. The stand-in host server holds back a reply or drops the session; the test
// ends the server.
#include "tests/hostwaitlive.h"
#include "tests/transientscript.h"

#include "app/tarnvaleapp.h"

#include "documents/doctmpl.h"
#include "platform/testing/tempfolder.h"
#include "script/scriptmgr.h"

#include <QTest>

#include <cctype>

using namespace conntest;

namespace scriptlosstest {

const char* const kFile = "/home/ann/loss.txt";
const std::vector<std::string> kLines = {"alpha", "beta", "gamma", "delta", "omega", "zeta"};

// Until the window is read-only (kept without its connection) or gone.
const char* const kUntilLost = " REPEAT WHILE EXISTS(d)\n  IF d.IsReadOnly THEN\n   BREAK\n  ENDIF\n ENDREPEAT\n";

class ScriptLossLive : public THostWaitTest {
protected:
    void TearDown() override
    {
        fRun.End();
        THostWaitTest::TearDown();
    }
    bool Idle(CTarnvaleDoc* document)
    {
        return Until([&] {
            return !fHostDocs.Alive(document) || (document->GetDocState() == kdsOpenOnRemote && !document->IsBusy() &&
                                                  document->Quiescent() && !GetTarnvaleApp().CommandsPending());
        });
    }
    // How many messages the server has received so far.
    long ServerMessages() const
    {
        const std::string log = ReadFile(fServerLog);
        long count = 0;
        for (size_t at = log.find("request code "); at != std::string::npos; at = log.find("request code ", at + 1)) {
            size_t end = at + 13;
            while (end < log.size() && std::isdigit(static_cast<unsigned char>(log[end])))
                ++end;
            if (end < log.size() && log[end] == ',')
                ++count;
        }
        return count;
    }

    TTransientScript fRun;
};

TEST_F(ScriptLossLive, TheSameLossGivesTheSameTrappableErrorWhenItIsSeen)
{
    enum TLoss {
        kBeforeMethod,   // the test ends the server while the script waits for the window to change
        kWhileWaiting,   // the test ends the server while the method waits for the host
        kWithTheReply,   // the server drops the session right after answering the method
    };
    struct TCase {
        const char* name;
        bool changed;                       // the window holds a change the host has not saved
        TLoss loss;
        std::vector<std::string> options;   // of the server
        const char* body;                   // what the script does before its methods, and the methods
    } cases[] = {
        {"before an insert, the window kept with its changes", true, kBeforeMethod, {},
         " x = d.Insert(Text: \"more \", At: {Line: 1, Column: 1});\n"},
        {"before an insert, the window gone with its connection", false, kBeforeMethod, {},
         " x = d.Insert(Text: \"more \", At: {Line: 1, Column: 1});\n"},
        {"before a save, the window kept with its changes", true, kBeforeMethod, {}, " x = d.Save();\n"},
        {"before a text read, the window gone with its connection", false, kBeforeMethod, {},
         " x = d.GetText(StartLine: 1, EndLine: 2);\n"},
        {"before a close, the window kept with its changes", true, kBeforeMethod, {}, " x = d.Close();\n"},
        {"while a save waits, the window kept with its changes", true, kWhileWaiting, {"--silence", "22:1"},
         " x = d.Save();\n"},
        {"while a search waits, the window gone with its connection", false, kWhileWaiting, {"--silence", "10:1"},
         " x = d.Find(String: \"omega\", StartAtTop: 1);\n"},
        {"while a close waits, the window gone with its connection", false, kWhileWaiting, {"--silence", "22:1"},
         " x = d.Close();\n"},
        {"with the reply to a save, then a search", false, kWithTheReply, {},
         " x = d.Insert(Text: \"more \", At: {Line: 1, Column: 1});\n x = d.Save();\n"
         " x = d.Find(String: \"omega\", StartAtTop: 1);\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        if (c.loss == kWithTheReply) {
            // Login, open, the window's settings, the lines (checked below), the script's insert:
            // the save is the sixth message, after whose answer the session ends.
            options.insert(options.end(), {"--drop-after", "6"});
        }
        ASSERT_TRUE(StartServer("scriptloss-", false, {{kFile, Joined(kLines), ""}}, true, options));
        TShownDocument shown = OpenShown(kFile);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        if (c.changed) {
            document->SetSelectionTo(TRCAddress{1, 0});
            QTest::keyClicks(shown.view->GetWidget(), "kept ");
            document->EndTyping();
        }
        ASSERT_TRUE(Idle(document)) << ReadFile(fServerLog);
        if (c.loss == kWithTheReply) {
            ASSERT_EQ(ServerMessages(), 4) << ReadFile(fServerLog);
        }
        fShown.clear();
        std::string script = "WITH TIMEOUT 600\n d = YARLO.activefile;\n";
        if (c.loss == kBeforeMethod)
            script += kUntilLost;
        script += " result = \"none\";\n TRY\n";
        script += c.body;
        script += "  result = \"done\";\n RECOVER (e)\n  result = STRING(e.ErrorNumber);\n ENDTRY\n"
                  " ERROR \"result \" + result;\nENDWITH\n";
        ASSERT_TRUE(fRun.Start(script.c_str())) << script;
        if (c.loss == kWhileWaiting) {
            ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(document) || document->IsBusy(); }));
        }
        if (c.loss != kWithTheReply) {
            QTest::qWait(50);
            ASSERT_TRUE(gScriptManager->Running());
            fServer.reset();
        }
        EXPECT_TRUE(Until([&] { return !gScriptManager->Running(); }, 20000)) << AllShown();
        // Never an error the script could not trap.
        EXPECT_TRUE(AnyShown("result 213")) << AllShown();
        EXPECT_FALSE(AnyShown("Attempt to modify")) << AllShown();
        EXPECT_FALSE(AnyShown("no longer exists")) << AllShown();
        fRun.End();
        fServer.reset();
        // The window kept holds its change, read-only; it goes without asking the host.
        if (fHostDocs.Alive(document)) {
            EXPECT_TRUE(document->IsDisconnected());
            EXPECT_EQ(LineOf(document, 1), c.changed ? "kept beta" : "beta");
            fAnswer = [](const TModalRequest&) { return IDNO; };
            document->OnCloseDocument(-1);
            fAnswer = nullptr;
        }
        ASSERT_TRUE(Until([&] { return !fHostDocs.Alive(document); }));
    }
}

// Local files in windows of their own template, as the program makes them.
class ScriptLocalReadLive : public ScriptLossLive {
protected:
    void SetUp() override
    {
        ScriptLossLive::SetUp();
        fSavedLocal = GetTarnvaleApp().fDocTemplates[1];
        GetTarnvaleApp().fDocTemplates[1] = &fLocalTemplate;
    }
    void TearDown() override
    {
        fRun.End();
        while (fLocalTemplate.GetDocumentCount() > 0) {
            POSITION pos = fLocalTemplate.GetFirstDocPosition();
            fLocalTemplate.GetNextDoc(pos)->OnCloseDocument();
        }
        GetTarnvaleApp().fDocTemplates[1] = fSavedLocal;
        ScriptLossLive::TearDown();
    }

    CTarnvaleDocTemplate* fSavedLocal = nullptr;
    TTempFolder fFolder;
    CLocalDocTemplate fLocalTemplate;
};

// A local file changed on disk by another program while a script reads it: the read ends with an
// error the script traps, and no message stops the script.
TEST_F(ScriptLocalReadLive, ALocalFileChangedOnDiskGivesAReadErrorTheScriptTraps)
{
    const std::string path = fFolder.Path() + "/big.txt";
    std::string text;
    // Far more lines than the window shows or the editor holds.
    for (int i = 0; i < 200000; ++i)
        text += "line " + std::to_string(i) + " of a local file that another program rewrites\n";
    WriteFile(path, text);
    CTarnvaleDoc* document = fLocalTemplate.OpenDocumentFile(path.c_str(), 0, 0, FALSE, TRUE, FALSE);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->GetLineCount(), 200000);
    fShown.clear();
    // The script's dialog: meanwhile another program writes the file anew.
    fAnswer = [&](const TModalRequest& r) {
        if (r.kind == TModalRequest::Dialog)
            WriteFile(path, "another text\n");
        return IDOK;
    };
    ASSERT_TRUE(fRun.Start("WITH TIMEOUT 600\n d = YARLO.activefile;\n x = DIALOG(\"change it\", 0);\n"
                           " result = \"none\";\n TRY\n  x = d.GetText(StartLine: 150000, EndLine: 150010);\n"
                           "  result = \"done\";\n RECOVER (e)\n  result = STRING(e.ErrorNumber) + \" \" + e.MessageText;\n"
                           " ENDTRY\n ERROR \"result \" + result;\nENDWITH\n"));
    EXPECT_TRUE(Until([&] { return !gScriptManager->Running(); }, 20000)) << AllShown();
    fAnswer = nullptr;
    EXPECT_TRUE(AnyShown("result 213")) << AllShown();
    EXPECT_TRUE(AnyShown("changed by another program")) << AllShown();
}

} // namespace scriptlosstest
