// The Script menu with loaded scripts, opened and chosen with the mouse: a script without a group
// stands in the menu itself, scripts whose group names differ only in letter case share one group
// popup, a script's command handlers have a popup of their own, and choosing an item runs it. The
// menu is opened again and again: the script submenus it takes out are freed once made anew.
#include "tests/framelivetest.h"
#include "tests/menupathhelp.h"

#include "app/tarnvaleapp.h"
#include "platform/ui/msgbox.h"
#include "script/appproxy.h"
#include "script/script.h"
#include "script/linesource.h"
#include "script/scriptmgr.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using namespace conntest;

namespace {

class ScriptMenuLive : public TMainFrameLiveTest {
protected:
    void SetUp() override
    {
        TMainFrameLiveTest::SetUp();
        fApplication = new CAppProxyObject(&GetTarnvaleApp());
        ASSERT_TRUE(fApplication->InitTables());
        fSavedManager = gScriptManager;
        fManager = new CScriptManager(fApplication);
        gScriptManager = fManager;
    }
    void TearDown() override
    {
        if (fManager && fManager->Running())
            fManager->AbortScript();
        gScriptManager = fSavedManager;
        delete fManager;
        if (fApplication)
            fApplication->Release();
        TMainFrameLiveTest::TearDown();
    }
    bool Load(const char* text)
    {
        CMemoryScriptLineSource source(text);
        auto* script = new CScript;
        if (script->CompileFromLineSource(nullptr, &source).Error()) {
            delete script;
            return false;
        }
        return fManager->AddScript(script) != 0;
    }
    // The texts of a menu's items, a popup's marked with a trailing ">".
    static std::vector<std::string> Items(QMenu* menu)
    {
        std::vector<std::string> items;
        if (!menu)
            return items;
        Q_EMIT menu->aboutToShow();
        for (QAction* a : menu->actions())
            items.push_back(a->isSeparator() ? "-" : a->text().toStdString() + (a->menu() ? " >" : ""));
        return items;
    }
    QMenu* ScriptMenu()
    {
        fFrame->OnIdleUpdateCmdUI();
        for (QAction* a : fFrame->GetQMenuBar()->actions())
            if (a->text() == QLatin1String("&Script"))
                return a->menu();
        return nullptr;
    }
    static QMenu* Popup(QMenu* menu, const char* text)
    {
        for (QAction* a : menu ? menu->actions() : QList<QAction*>())
            if (a->text() == QLatin1String(text) && a->menu())
                return a->menu();
        return nullptr;
    }

    CAppProxyObject* fApplication = nullptr;
    CScriptManager* fManager = nullptr;
    CScriptManager* fSavedManager = nullptr;
    TBoxRecorder fBoxes;
};

TEST_F(ScriptMenuLive, ScriptsStandInTheMenuByGroupAndRunWhenChosen)
{
    ASSERT_TRUE(Load("NAME \"Tidy\" GROUP \"Tools\";\nSTOP \"tidy ran\";\n"));
    ASSERT_TRUE(Load("NAME \"Count\" GROUP \"tools\";\nSTOP \"count ran\";\nON COMMAND \"Again\"\nSTOP \"again ran\";\nENDON\n"));
    ASSERT_TRUE(Load("NAME \"Plain\";\nSTOP \"plain ran\";\n"));

    QMenu* script = ScriptMenu();
    ASSERT_NE(script, nullptr);
    const std::vector<std::string> items = Items(script);
    // One group popup for "Tools" and "tools"; the plain script in the menu itself.
    EXPECT_EQ(std::count(items.begin(), items.end(), "Plain"), 1) << ::testing::PrintToString(items);
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const std::string& t) { return t == "Tools >" || t == "tools >"; }),
              1)
        << ::testing::PrintToString(items);
    QMenu* group = Popup(script, "Tools");
    if (!group)
        group = Popup(script, "tools");
    ASSERT_NE(group, nullptr);
    const std::vector<std::string> grouped = Items(group);
    EXPECT_EQ(std::count(grouped.begin(), grouped.end(), "Tidy"), 1) << ::testing::PrintToString(grouped);
    EXPECT_EQ(std::count(grouped.begin(), grouped.end(), "Count"), 1) << ::testing::PrintToString(grouped);
    EXPECT_EQ(std::count(grouped.begin(), grouped.end(), "Count >"), 1) << ::testing::PrintToString(grouped);
    EXPECT_EQ(Items(Popup(group, "Count")), std::vector<std::string>{"Again"});

    // Chosen with the mouse, each runs.
    const std::string groupTitle = Popup(script, "Tools") ? "Tools" : "tools";
    const struct {
        std::vector<std::string> path;
        const char* shown;
    } runs[] = {
        {{"&Script", "Plain"}, "plain ran"},
        {{"&Script", groupTitle, "Tidy"}, "tidy ran"},
        {{"&Script", groupTitle, "Count", "Again"}, "again ran"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.shown);
        fBoxes.texts.clear();
        ChooseMenuPath(fFrame, run.path);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(PumpMessagesUntil([&] { return !fManager->Running() && !fBoxes.texts.empty(); }, 10000));
        EXPECT_EQ(fBoxes.texts, std::vector<std::string>{run.shown});
    }
}

} // namespace
