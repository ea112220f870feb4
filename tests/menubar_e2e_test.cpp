// The main window's menu bar with the real start-up: each open and close of a document puts the
// other menu bar in place, and the menus of the bar before go with it instead of staying behind
// as the bar's children.
#include "app/apptesting.h"
#include "app/mainfrm.h"
#include "documents/doctmpl.h"
#include "tests/menutesthelp.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>

namespace {

class MenuBar : public AppFixture {
protected:
    void TearDown() override
    {
        if (fStarted)
            fApp.ExitInstance();
        AppFixture::TearDown();
    }

    CTarnvaleApp fApp;
    bool fStarted = false;
};

int LocalDocuments(CTarnvaleApp& app)
{
    CTarnvaleDocTemplate* local = app.GetLocalDocTemplate();
    return local ? local->GetDocumentCount() : 0;
}

// The menus the bar holds as its children, and those of its items.
int MenuChildren(QMenuBar* bar)
{
    return static_cast<int>(bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size());
}

int MenuItems(QMenuBar* bar)
{
    int menus = 0;
    for (QAction* action : bar->actions())
        menus += action->menu() ? 1 : 0;
    return menus;
}

} // namespace

TEST_F(MenuBar, TheMenusOfTheBarBeforeGoWhenTheOtherBarIsPutInPlace)
{
    const char* args[] = {"tarnvale", "-n"};
    fApp.SetCommandLine(2, const_cast<char**>(args));
    fStarted = fApp.InitInstance();
    ASSERT_TRUE(fStarted);
    auto* frame = dynamic_cast<CMainFrame*>(fApp.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    frame->ShowWindow(SW_SHOW);
    frame->GetWidget()->activateWindow();
    QApplication::setActiveWindow(frame->GetWidget());
    QApplication::processEvents();
    QMenuBar* bar = frame->GetQMenuBar();
    ASSERT_EQ(frame->GetMenuBarId(), 2u);
    // The menus of its items, and the one of its overflow button.
    const int before = MenuChildren(bar);
    ASSERT_GE(before, MenuItems(bar));

    for (int turn = 0; turn < 4; ++turn) {
        SCOPED_TRACE(turn);
        // Ctrl+N: a new local file, with the documents' menu bar.
        frame->OnIdleUpdateCmdUI();
        QApplication::setActiveWindow(frame->GetWidget());
        QTest::keyClick(frame->GetWidget(), Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(PumpMessagesUntil([&] {
            fApp.DispatchCommand();
            return LocalDocuments(fApp) == 1 && frame->GetMenuBarId() == 3u;
        }, 5000));
        // File > Close, chosen in the bar: the bar without documents again.
        conntest::ChooseMenuItem(frame, "&File", "&Close");
        ASSERT_TRUE(PumpMessagesUntil([&] {
            fApp.DispatchCommand();
            return LocalDocuments(fApp) == 0 && frame->GetMenuBarId() == 2u;
        }, 5000));
        // Once the events of the change are handled, the bar holds the menus it held before.
        ASSERT_TRUE(PumpMessagesUntil([&] { return MenuChildren(bar) == before; }, 5000))
            << MenuChildren(bar) << " menus instead of " << before;
    }
    EXPECT_TRUE(fShown.empty()) << fShown.front();
}
