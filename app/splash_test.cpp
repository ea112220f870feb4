#include "app/cmdline.h"
#include "app/splash.h"
#include "app/tarnvaleapp.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace {

void ExpectShownAndWhite(CSplashBox& box)
{
    QWidget* widget = box.GetWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->palette().color(QPalette::Window), QColor(Qt::white));
}

// The box is made, shown and white, as it is created; a start that loads nothing (-n) leaves it
// unmade until it has something to show, and a box that was never made goes as quietly.
TEST(StartUpBox, IsMadeAtOnceUnlessTheStartLoadsNothing)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    CCmdLine* const before = app.fCmdLine;
    for (const char* line : {"", "-n"}) {
        SCOPED_TRACE(line);
        CCmdLine commandLine;
        commandLine.SetCommandLine(line);
        commandLine.DoIt();
        app.fCmdLine = &commandLine;
        const bool skips = *line != 0;
        CSplashBox box;
        ASSERT_TRUE(box.Create());
        if (skips) {
            EXPECT_EQ(box.GetWidget(), nullptr);
            EXPECT_EQ(box.GetProgressMessage(), CString());
        } else {
            ExpectShownAndWhite(box);
        }
        box.SetProgressMessage("Loading script file a.ksl");
        ExpectShownAndWhite(box);
        QWidget* widget = box.GetWidget();
        box.AppendLineToProgressMessage("more");
        EXPECT_EQ(box.GetWidget(), widget);
        EXPECT_EQ(box.GetProgressMessage(), CString("Loading script file a.ksl\nmore"));
        box.DestroyWindow();
        EXPECT_EQ(box.GetWidget(), nullptr);

        CSplashBox unused;
        ASSERT_TRUE(unused.Create());
        EXPECT_EQ(unused.DestroyWindow(), skips ? FALSE : TRUE);
        EXPECT_EQ(unused.GetWidget(), nullptr);
    }
    app.fCmdLine = before;

    // Without Create there is no box to make.
    CSplashBox never;
    never.SetProgressMessage("nothing");
    EXPECT_EQ(never.GetWidget(), nullptr);
}

} // namespace
