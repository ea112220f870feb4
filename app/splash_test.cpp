#include "app/cmdline.h"
#include "app/splash.h"
#include "app/tarnvaleapp.h"
#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <functional>

namespace {

void ExpectShownAndWhite(CSplashBox& box)
{
    QWidget* widget = box.GetWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->palette().color(QPalette::Window), QColor(Qt::white));
}

// The box is not built while nothing could show it: a start that loads quickly and smoothly (or
// loads nothing, -n) keeps its progress texts and never makes a window.
TEST(StartUpBox, IsNotMadeWhileNoOneCouldSeeIt)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    CCmdLine* const before = app.fCmdLine;
    for (const char* line : {"", "-n"}) {
        SCOPED_TRACE(line);
        CCmdLine commandLine;
        commandLine.SetCommandLine(line);
        commandLine.DoIt();
        app.fCmdLine = &commandLine;
        CSplashBox box;
        box.SetShowAfterForTesting(3600 * 1000);
        ASSERT_TRUE(box.Create());
        EXPECT_EQ(box.GetWidget(), nullptr);
        EXPECT_EQ(box.GetProgressMessage(), CString());
        box.SetProgressMessage("Loading script file a.ksl");
        box.SetProgressMessage("Processing language file b.xml");
        box.AppendLineToProgressMessage("more");
        EXPECT_EQ(box.GetWidget(), nullptr);
        EXPECT_EQ(box.GetProgressMessage(), CString("Processing language file b.xml\nmore"));
        EXPECT_FALSE(box.DestroyWindow());
        EXPECT_EQ(box.GetWidget(), nullptr);
    }
    app.fCmdLine = before;
}

// Once a person could see the box (the loading goes on, a question is asked over it, start-up
// waits on it) it is made, shown and white, with the progress text so far; it stays the same
// window for the texts after, and once destroyed no later text makes it again.
TEST(StartUpBox, IsMadeWithItsTextOnceAPersonCouldSeeIt)
{
    const struct {
        const char* how;
        int showAfterMs;
        std::function<void(CSplashBox&)> reveal;
    } cases[] = {
        {"the loading goes on", 0, [](CSplashBox& box) { box.AppendLineToProgressMessage("second"); }},
        {"a question over it", 3600 * 1000, [](CSplashBox& box) { box.ShowNow(); }},
        {"start-up waits on it", 3600 * 1000,
         [](CSplashBox& box) {
             bool continueShown = false;
             TModalResponder old = SetModalResponder([&](const TModalRequest& request) {
                 EXPECT_EQ(request.id, IDD_SPLASH);
                 ExpectShownAndWhite(box);
                 EXPECT_EQ(box.GetProgressMessage(), CString("first"));
                 continueShown = box.IsDlgItemVisible(IDC_SPLASH_CONTINUE) && box.IsDlgItemEnabled(IDC_SPLASH_CONTINUE);
                 return IDOK;
             });
             box.BeModal();
             SetModalResponder(old);
             EXPECT_TRUE(continueShown);
             EXPECT_FALSE(box.IsDlgItemVisible(IDC_SPLASH_CONTINUE));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        CSplashBox box;
        box.SetShowAfterForTesting(c.showAfterMs);
        ASSERT_TRUE(box.Create());
        EXPECT_EQ(box.GetWidget(), nullptr);
        box.SetProgressMessage("first");
        if (c.showAfterMs > 0) {
            EXPECT_EQ(box.GetWidget(), nullptr);
        }
        c.reveal(box);
        ExpectShownAndWhite(box);
        QWidget* widget = box.GetWidget();
        const CString soFar = box.GetProgressMessage();
        EXPECT_EQ(soFar.Find("first"), 0) << soFar.GetString();
        bool labelShowsIt = false;
        for (QLabel* label : widget->findChildren<QLabel*>())
            labelShowsIt = labelShowsIt || label->text() == QString::fromLatin1(soFar.GetString());
        EXPECT_TRUE(labelShowsIt);
        box.AppendLineToProgressMessage("more");
        EXPECT_EQ(box.GetWidget(), widget);
        EXPECT_EQ(box.GetProgressMessage(), soFar + "\nmore");
        EXPECT_TRUE(box.DestroyWindow());
        EXPECT_EQ(box.GetWidget(), nullptr);
        box.SetProgressMessage("late");
        box.ShowNow();
        EXPECT_EQ(box.GetWidget(), nullptr);
    }

    // Without Create there is no box to make.
    CSplashBox never;
    never.SetShowAfterForTesting(0);
    never.SetProgressMessage("nothing");
    never.ShowNow();
    never.BeModal();
    EXPECT_EQ(never.GetWidget(), nullptr);
}

} // namespace
