// Choosing an item of a submenu of the main frame as a person does: a click on the menu's title in
// the menu bar, a click on each submenu's item to open it, then a click on the item. What the
// item opens (a modal dialog, a message box) runs inside the last click.
#pragma once

#include "app/mainfrm.h"
#include "documents/hostdocfixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace conntest {

// path: the menu bar's title, then the texts of the submenu items, then the item. Fails the test
// when one is missing or disabled.
inline void ChooseMenuPath(CMainFrame* frame, const std::vector<std::string>& path)
{
    ASSERT_GE(path.size(), 2u);
    frame->OnIdleUpdateCmdUI();
    QMenuBar* bar = frame->GetQMenuBar();
    QApplication::setActiveWindow(frame->GetWidget());
    QAction* title = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == QString::fromStdString(path[0]))
            title = a;
    ASSERT_NE(title, nullptr) << path[0];
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    QMenu* top = title->menu();
    QMenu* menu = top;
    ASSERT_TRUE(menu && PumpMessagesUntil([&] { return menu->isVisible(); }, 2000)) << path[0];
    for (size_t i = 1; i < path.size(); ++i) {
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromStdString(path[i]))
                chosen = a;
        if (!chosen || !chosen->isEnabled() || (i + 1 < path.size() && !chosen->menu())) {
            std::string items;
            for (QAction* a : menu->actions())
                items += " [" + a->text().toStdString() + (a->isEnabled() ? "]" : " (disabled)]");
            QTest::keyClick(menu, Qt::Key_Escape);
            QTest::keyClick(top, Qt::Key_Escape);
            FAIL() << path[i] << (chosen ? " is disabled or no submenu;" : " is missing;") << items;
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        if (i + 1 < path.size()) {
            menu = chosen->menu();
            ASSERT_TRUE(PumpMessagesUntil([&] { return menu->isVisible(); }, 2000)) << path[i];
        }
    }
    PumpMessagesUntil([&] { return !top->isVisible(); }, 2000);
    QApplication::processEvents();
}

} // namespace conntest
