#include "app/splash.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace {

// The box is made when it first has something to show, shown and white then; a box that never
// had anything to show was never made, and goes as quietly.
TEST(StartUpBox, IsMadeWhenItFirstHasSomethingToShow)
{
    CSplashBox box;
    ASSERT_TRUE(box.Create());
    EXPECT_EQ(box.GetWidget(), nullptr);
    EXPECT_EQ(box.GetProgressMessage(), CString());
    box.SetProgressMessage("Loading script file a.ksl");
    QWidget* widget = box.GetWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(box.GetProgressMessage(), CString("Loading script file a.ksl"));
    box.AppendLineToProgressMessage("more");
    EXPECT_EQ(box.GetWidget(), widget);
    EXPECT_EQ(box.GetProgressMessage(), CString("Loading script file a.ksl\nmore"));
    box.DestroyWindow();
    EXPECT_EQ(box.GetWidget(), nullptr);

    CSplashBox unused;
    ASSERT_TRUE(unused.Create());
    EXPECT_FALSE(unused.DestroyWindow());
    EXPECT_EQ(unused.GetWidget(), nullptr);

    // Without Create there is no box to make.
    CSplashBox never;
    never.SetProgressMessage("nothing");
    EXPECT_EQ(never.GetWidget(), nullptr);
}

} // namespace
