// What a document window does with the user's settings and while typing: the matching bracket
// flashes when a closing one is typed, new views show the ruler when the preference asks for it,
// the ruler is kept in the view layout the document database remembers, a local find with a new
// text remembers where the selection was when AutoPushOnFind is on, and a host document lets its
// language analyse the start of the file on demand.
#include "tests/viewtesthelp.h"

#include "app/tarnvaleapp.h"

#include "platform/ui/dlgtesthelp.h"
#include "documents/cmdsearch.h"
#include "documents/tarnldoc.h"
#include "foundation/rorudline.h"
#include "syntax/langmgr.h"
#include "documents/language.h"

#include <QTest>

#include <fstream>

using namespace conntest;

namespace {

class ViewSettingsLive : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        CTarnvaleApp& app = GetTarnvaleApp();
        fSaved = {app.fMatchParensWhileTyping, app.fUseAudibleWarningsForParens, app.fAlwaysUseRulerBar,
                  app.fAutoPushOnFind};
    }
    void TearDown() override
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        app.fMatchParensWhileTyping = fSaved[0];
        app.fUseAudibleWarningsForParens = fSaved[1];
        app.fAlwaysUseRulerBar = fSaved[2];
        app.fAutoPushOnFind = fSaved[3];
        TDocWindowTest::TearDown();
    }
    // Until the document is idle and every line is cached.
    static bool Settled(CTarnvaleDoc* document)
    {
        return PumpMessagesUntil(
            [&] {
                GetTarnvaleApp().DispatchCommand();
                if (GetTarnvaleApp().CommandsPending() || document->IsBusy())
                    return false;
                for (long i = 0; i < document->GetLineCount(); ++i)
                    if (!document->GetLineReference(i)) {
                        document->GetLinesIntoCache(i, document->GetLineCount() - i, 0);
                        return false;
                    }
                return true;
            },
            5000);
    }
    std::vector<long> fSaved;
};

TEST_F(ViewSettingsLive, TypingAClosingBracketFlashesTheOneItCloses)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    app.fMatchParensWhileTyping = 1;
    app.fUseAudibleWarningsForParens = 0;
    const std::string path = "/home/ann/calc.txt";
    ASSERT_TRUE(StartServer("viewsettings-", false, {{path, "total = 0\nsum = a + b\n", ""}}));
    TShownDocument shown = OpenShown(path);
    ASSERT_NE(shown.view, nullptr);
    QWidget* w = shown.view->GetWidget();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CellPoint(shown.view, 1, 6));
    ASSERT_EQ(shown.document->GetSelection().fStart, (TRCAddress{1, 6}));
    QTest::keyClicks(w, "(a");
    EXPECT_FALSE(shown.view->fAttentionOn);
    // The closing bracket of "sum = (a)": the one at column 6 flashes.
    QTest::keyClicks(w, ")");
    EXPECT_TRUE(shown.view->fAttentionOn);
    EXPECT_EQ(shown.view->fAttention.fStart, (TRCAddress{1, 6}));
    EXPECT_EQ(shown.view->fAttention.fEnd, (TRCAddress{1, 7}));
    ASSERT_TRUE(shown.window->GetWidget()->grab().save(QString::fromStdString(DialogArtifactPath("bracket_flash.png"))));
    // The flash goes by itself.
    EXPECT_TRUE(PumpMessagesUntil([&] { return !shown.view->fAttentionOn; }, 3000));
    // With the setting off nothing flashes.
    app.fMatchParensWhileTyping = 0;
    QTest::keyClicks(w, "(b)");
    EXPECT_FALSE(shown.view->fAttentionOn);
    shown.document->EndTyping();
    ASSERT_TRUE(Settled(shown.document));
    EXPECT_EQ(LineOf(shown.document, 1), "sum = (a)(b)a + b");
}

TEST_F(ViewSettingsLive, TheRulerFollowsThePreferenceAndTheSavedViewLayout)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    const std::string path = "/home/ann/notes.txt";
    ASSERT_TRUE(StartServer("viewsettings-", false, {{path, "one\ntwo\nthree\n", ""}, {"/home/ann/plain.txt", "x\n", ""}}));
    // A new view shows the ruler when the preference asks for it.
    app.fAlwaysUseRulerBar = 1;
    TShownDocument shown = OpenShown(path);
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    EXPECT_TRUE(shown.view->IsDisplayingRuler());
    ASSERT_TRUE(shown.window->GetWidget()->grab().save(QString::fromStdString(DialogArtifactPath("ruler_preference.png"))));
    // The layout kept for the file names the ruler, and a layout without it takes it away.
    EXPECT_EQ(std::string(document->GetViewConfiguration()), "QuickConfig=100");
    document->SetViewConfiguration("QuickConfig=000");
    EXPECT_FALSE(shown.view->IsDisplayingRuler());
    EXPECT_EQ(std::string(document->GetViewConfiguration()), "QuickConfig=000");
    document->SetViewConfiguration("QuickConfig=100");
    EXPECT_TRUE(shown.view->IsDisplayingRuler());

    // Without the preference a new view has none.
    app.fAlwaysUseRulerBar = 0;
    TShownDocument plain = OpenShown("/home/ann/plain.txt");
    ASSERT_NE(plain.view, nullptr);
    EXPECT_FALSE(plain.view->IsDisplayingRuler());
    EXPECT_EQ(std::string(plain.document->GetViewConfiguration()), "QuickConfig=000");
}

TEST_F(ViewSettingsLive, ALocalFindWithANewTextRemembersWhereTheSelectionWas)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    char folder[] = "/tmp/viewsettings-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/words.txt";
    std::ofstream(path, std::ios::binary) << "alpha beta\ngamma beta\nalpha delta\n";
    auto* document = new CWKLocalDoc;
    CEditError error;
    ASSERT_TRUE(document->OnOpenDocument(path.c_str(), 0, 0, &error));
    auto find = [&](const char* text) {
        auto* command = new TEditorSearchCommand(document, nullptr);
        command->fSearchText = text;
        command->fFirstLine = document->GetSelection().fEnd.line;
        command->fStartColumn = document->GetSelection().fEnd.column;
        command->fLastLine = document->GetLineCount() - 1;
        RunCommand(command);
    };
    struct TCase {
        const char* name;
        long autoPush;
        const char* text;
        TRCAddress found;
        bool pushed;
    };
    const std::vector<TCase> cases = {
        {"a new text", 1, "beta", {0, 6}, true},
        {"the same text again", 1, "beta", {1, 6}, false},
        {"another text", 1, "alpha", {2, 0}, true},
        {"a new text with the preference off", 0, "delta", {2, 6}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        app.fAutoPushOnFind = c.autoPush;
        const CSelectionDescriptor before = document->GetSelection();
        const long depth = document->fCursorStackTop;
        find(c.text);
        EXPECT_EQ(document->GetSelection().fStart, c.found);
        EXPECT_EQ(document->fCursorStackTop, c.pushed ? depth + 1 : depth);
        CSelectionDescriptor top;
        if (c.pushed && document->GetTopOfSelectionStack(&top)) {
            EXPECT_EQ(top.fStart, before.fStart);
        }
    }
    document->OnCloseDocument();
    (void)!std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

TEST_F(ViewSettingsLive, AHostDocumentAnalysesTheStartOfItsFileOnDemand)
{
    const char* source = std::getenv("TARNVALE_SOURCE_DIR");
    const std::string definition = std::string(source ? source : ".") + "/resources/System/Language/c.xml";
    ASSERT_EQ(gLanguageManager.LoadLanguageFile(definition.c_str(), nullptr, nullptr).fType, yeNoError);
    const std::string path = "/home/ann/prog.c";
    ASSERT_TRUE(StartServer("viewsettings-", false, {{path, "int main() { return 0; }\n/* done */\n", ""}}));
    TShownDocument shown = OpenShown(path);
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    ASSERT_TRUE(Settled(document));
    ASSERT_NE(document->GetLanguage(), nullptr);
    ASSERT_TRUE(document->GetLanguage()->HasAnalyzer());
    for (long i = 0; i < document->GetLineCount(); ++i)
        document->GetMutableLineReference(i)->SetRunInformation(nullptr);
    document->ForceAnalysis();
    for (long i = 0; i < document->GetLineCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(document->GetLineReference(i)->GetRunInformation(), nullptr);
    }
}

} // namespace
