// Choosing a menu item of the main frame as a person does: a click on the menu's title in the
// menu bar, then a click on the item.
#pragma once

#include "app/mainfrm.h"
#include "documents/hostdocfixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

namespace conntest {

// Opens the menu titled title and clicks its item whose text is item (or starts with it, with
// prefix set). Fails the test when either is missing or the item is disabled.
inline void ChooseMenuItem(CMainFrame* frame, const char* title, const char* item, bool prefix = false)
{
    frame->OnIdleUpdateCmdUI();
    QMenuBar* bar = frame->GetQMenuBar();
    QApplication::setActiveWindow(frame->GetWidget());
    QAction* titleAction = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == QLatin1String(title))
            titleAction = a;
    ASSERT_NE(titleAction, nullptr) << title;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(titleAction).center());
    QMenu* menu = titleAction->menu();
    ASSERT_TRUE(menu && PumpMessagesUntil([&] { return menu->isVisible(); }, 2000)) << title;
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions())
        if (prefix ? a->text().startsWith(QLatin1String(item)) : a->text() == QLatin1String(item))
            chosen = a;
    if (!chosen || !chosen->isEnabled()) {
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_NE(chosen, nullptr) << item;
        FAIL() << item << " is disabled";
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    PumpMessagesUntil([&] { return !menu->isVisible(); }, 2000);
    QApplication::processEvents();
}

} // namespace conntest
