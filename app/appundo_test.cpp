// The application's Edit menu Undo and Redo over the command queue's history: the menu texts name
// the command or say nothing can be undone.
#include "app/tarnvaleapp.h"
#include "documents/cmdqueuetesthelp.h"
#include "platform/ui/cmdui.h"

#include <gtest/gtest.h>

namespace {

using namespace cmdqueuetest;

using CommandQueue = TCommandQueueTest<CTarnvaleApp>;

TEST_F(CommandQueue, MenuItemsNameTheCommandOrSayNothingCanBeUndone)
{
    CCmdUI undo;
    fApp.OnUpdateEditUndo(&undo);
    EXPECT_EQ(undo.fText, "Can't undo");
    EXPECT_FALSE(undo.fEnabled);

    fApp.PlaceOnUndoQueue(Probe("paste", nullptr, 1));
    CCmdUI undo2;
    fApp.OnUpdateEditUndo(&undo2);
    EXPECT_EQ(undo2.fText, "Undo paste\tCtrl+Z");
    EXPECT_TRUE(undo2.fEnabled);

    fApp.OnEditUndo();   // no active document: the application's queue
    CCmdUI redo;
    fApp.OnUpdateRedo(&redo);
    EXPECT_EQ(redo.fText, "Redo paste\tCtrl+Y");
    EXPECT_TRUE(redo.fEnabled);
    CCmdUI undo3;
    fApp.OnUpdateEditUndo(&undo3);
    EXPECT_EQ(undo3.fText, "Can't undo");
}

} // namespace
