// A script that loops for ever does not take the program from its host: while it runs, lines a
// document asks for arrive from the host.
#include "tests/viewtesthelp.h"

#include "app/tarnvaleapp.h"

#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"

using namespace conntest;

namespace {

const char* const kFile = "/home/ann/long.txt";

class ScriptLoopLive : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        CTarnvaleApp& app = GetTarnvaleApp();
        fSavedStarted = app.fInstanceStarted;
        app.fInstanceStarted = TRUE;   // the idle passes do their work
        fApplication = new CAppProxyObject(&app);
        ASSERT_TRUE(fApplication->InitTables());
        fPrevious = gScriptManager;
        fManager = new CScriptManager(fApplication);
        gScriptManager = fManager;
    }
    void TearDown() override
    {
        if (fManager->Running())
            GetTarnvaleApp().AbortScript();
        gScriptManager = fPrevious;
        delete fManager;
        delete fScript;
        fApplication->Release();
        GetTarnvaleApp().fInstanceStarted = fSavedStarted;
        TDocWindowTest::TearDown();
    }
    void Run(const char* text)
    {
        CMemoryScriptLineSource source(text);
        fScript = new CScript;
        ASSERT_FALSE(fScript->CompileFromLineSource(nullptr, &source).Error());
        fScript->Initialize();
        GetTarnvaleApp().RunTransientScript(fScript);
    }

    BOOL fSavedStarted = FALSE;
    CAppProxyObject* fApplication = nullptr;
    CScriptManager* fPrevious = nullptr;
    CScriptManager* fManager = nullptr;
    CScript* fScript = nullptr;
};

TEST_F(ScriptLoopLive, HostRepliesAreServedWhileAScriptLoops)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(StartServer("scriptloop-e2e-", false, {{kFile, text, ""}}));
    TShownDocument shown = OpenShown(kFile);
    ASSERT_NE(shown.document, nullptr);
    ASSERT_EQ(shown.document->GetLineCount(), 3000);
    ASSERT_EQ(shown.document->GetLineReference(2990), nullptr);   // not fetched yet

    Run("n = 0;\nREPEAT FOREVER\n  n = n + 1;\nENDREPEAT\n");
    ASSERT_TRUE(fManager->Running());
    // Lines far down are asked for; the host's reply comes in while the script loops.
    shown.document->GetLinesIntoCache(2990, 10, 0);
    EXPECT_TRUE(PumpMessagesUntil([&] { return shown.document->GetLineReference(2990) != nullptr; }, 20000));
    const TCoreRorudLine* line = shown.document->GetLineReference(2999);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line->GetText().GetString(), static_cast<size_t>(line->GetLength())), "line 2999");
    EXPECT_TRUE(fManager->Running());
}

} // namespace
