/*
 * Exercises the application object through a real event loop: idle passes, modal loops, message
 * filtering, quitting, start-up, the command line and the profile. TIdleApp and TTarget record
 * what happens and take callbacks from the tests, while PumpMessagesUntil drives the queue until a
 * recorded result appears. Constructing an app makes it the process-wide one. A quit request
 * outlives its test too, so tests that cause one reset it, and Settle uses up leftover activity
 * before passes are counted.
 */
#include "platform/ui/cwinapp.h"

#include "platform/ui/cwnd.h"
#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// Records its idle passes; wants more passes while the count is below morePasses.
class TIdleApp : public CWinApp {
public:
    std::vector<LONG> passes;
    // Passes end at this count: with 2, OnIdle says yes to 0 and 1 and no to 2, giving passes 0,
    // 1, 2; with 0, a single pass follows activity.
    LONG morePasses = 2;
    std::function<void(LONG)> onIdle;
    std::function<BOOL(MSG*)> preTranslate;
    std::function<BOOL()> initInstance;
    int exitCalls = 0;

    BOOL OnIdle(LONG count) override
    {
        passes.push_back(count);
        if (onIdle)
            onIdle(count);
        return count < morePasses;
    }
    BOOL PreTranslateMessage(MSG* msg) override { return preTranslate ? preTranslate(msg) : FALSE; }
    BOOL InitInstance() override { return initInstance ? initInstance() : TRUE; }
    int ExitInstance() override
    {
        ++exitCalls;
        // The added 100 shows that a result came through this override: quit code 7 becomes 107.
        return CWinApp::ExitInstance() + 100;
    }
};

// Counts the messages it gets.
class TTarget : public CWnd {
public:
    int received = 0;
    std::function<void()> onUser;
    TTarget()
    {
        RECT rc{0, 0, 10, 10};
        Create(nullptr, "", 0, rc, nullptr, 0);
    }
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (message != WM_USER)
            return CWnd::OnMessage(message, wParam, lParam, result);
        ++received;
        if (onUser)
            onUser();
        return TRUE;
    }
};

void Settle(int ms = 50)
{
    // Windows destroyed by earlier tests are deleted late, from an event loop this test program
    // never runs; left alive, a hidden edit field's cursor timer would count as activity here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The condition stays false, so the loop runs for the whole time and idle passes still due can
    // finish.
    PumpMessagesUntil([] { return false; }, ms);
}

} // namespace

TEST(Application, IdlePassesRunWhenTheQueueEmptiesAndRestartAfterActivity)
{
    TIdleApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    TTarget target;
    // 99 differs from the expected 0, so a handler that never ran shows up as a failure.
    size_t passesWhenHandled = 99;
    target.onUser = [&] { passesWhenHandled = app.passes.size(); };
    Settle();
    app.passes.clear();

    target.PostMessage(WM_USER);
    ASSERT_TRUE(PumpMessagesUntil([&] { return app.passes.size() >= 3; }, 2000));
    Settle();
    EXPECT_EQ(passesWhenHandled, 0u);   // the message came first, the idle passes after it
    EXPECT_EQ(app.passes, (std::vector<LONG>{0, 1, 2}));   // stops once OnIdle says no

    // Any real event restarts the count.
    target.PostMessage(WM_USER);
    ASSERT_TRUE(PumpMessagesUntil([&] { return app.passes.size() >= 6; }, 2000));
    Settle();
    EXPECT_EQ(app.passes, (std::vector<LONG>{0, 1, 2, 0, 1, 2}));
}

TEST(Application, NoIdlePassInsideAModalLoop)
{
    TIdleApp app;
    app.morePasses = 0;
    TTarget target;
    Settle();
    app.passes.clear();

    size_t passesInside = 99;
    int receivedInside = 0;
    TModalResponder previous = SetModalResponder([&](const TModalRequest&) {
        target.PostMessage(WM_USER);
        size_t before = app.passes.size();
        // A modal loop keeps handling messages but runs no idle pass.
        PumpMessagesUntil([] { return false; }, 80);
        passesInside = app.passes.size() - before;
        receivedInside = target.received;
        return IDOK;
    });
    target.onUser = [] {};
    EXPECT_EQ(AfxMessageBox("Wait"), IDOK);
    SetModalResponder(previous);
    EXPECT_EQ(receivedInside, 1);
    EXPECT_EQ(passesInside, 0u);
    // The message handled inside the box still asked for an idle pass, which comes once the modal
    // depth is back at 0.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !app.passes.empty(); }, 2000));
}

TEST(Application, WorkPostedFromAnIdlePassRunsAtTheNextOne)
{
    TIdleApp app;
    app.morePasses = 0;
    TTarget target;
    std::vector<int> order;
    target.onUser = [&] { order.push_back(-1); };
    bool posted = false;
    app.onIdle = [&](LONG count) {
        order.push_back(static_cast<int>(count));
        // Only one message is posted from a pass; otherwise each message would bring a pass that
        // posts another, without end.
        if (!posted)
            posted = target.PostMessage(WM_USER);   // posted work: handled, then a fresh pass
    };
    target.PostMessage(WM_USER);
    ASSERT_TRUE(PumpMessagesUntil([&] { return order.size() >= 4; }, 2000));
    Settle();
    // -1 marks a message, other numbers the idle count: the message, pass 0 which posts, the
    // posted message, then pass 0 again because that message reset the count.
    EXPECT_EQ(order, (std::vector<int>{-1, 0, -1, 0}));
}

TEST(Application, PreTranslateMessageSeesPostedMessagesFirst)
{
    TIdleApp app;
    TTarget target;
    std::vector<UINT> seen;
    app.preTranslate = [&](MSG* msg) {
        seen.push_back(msg->message);
        return msg->wParam == 1;   // swallow the first one
    };
    target.PostMessage(WM_USER, 1);
    target.PostMessage(WM_USER, 2);
    ASSERT_TRUE(PumpMessagesUntil([&] { return seen.size() == 2; }, 2000));
    Settle(10);
    // Both messages reached the filter, but the one with wParam 1 was kept from the window.
    EXPECT_EQ(target.received, 1);
}

TEST(Application, DestroyingTheMainWindowEndsRun)
{
    // A quit request left from before would make Run return without entering the loop.
    ResetQuitRequestForTesting();
    TIdleApp app;
    app.morePasses = 0;
    auto* main = new TTarget;
    app.m_pMainWnd = main;
    main->onUser = [&] { main->DestroyWindow(); };
    app.onIdle = [&](LONG) {
        // The first idle pass posts the message whose handler destroys the window, so the quit
        // starts from inside the running loop.
        if (main->m_hWnd && main->received == 0)
            main->PostMessage(WM_USER);
    };
    int code = app.Run();
    EXPECT_EQ(code, 100);   // ExitInstance's result with the quit code 0
    EXPECT_EQ(app.exitCalls, 1);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    int quitCode = -1;
    EXPECT_TRUE(AfxQuitRequested(&quitCode));
    EXPECT_EQ(quitCode, 0);
    delete main;
    ResetQuitRequestForTesting();
}

TEST(Application, QuitCodeReachesExitInstance)
{
    ResetQuitRequestForTesting();
    TIdleApp app;
    app.morePasses = 0;
    app.onIdle = [](LONG) { PostQuitMessage(7); };
    EXPECT_EQ(app.Run(), 107);
    ResetQuitRequestForTesting();
}

TEST(Application, FailedStartUpDestroysTheMainWindowAndFails)
{
    TIdleApp app;
    auto* main = new TTarget;
    HWND hwnd = main->m_hWnd;
    app.initInstance = [&] {
        app.m_pMainWnd = main;
        return FALSE;
    };
    char program[] = "tarnvale";
    char* argv[] = {program};
    EXPECT_EQ(AfxWinMain(1, argv), 1);
    EXPECT_EQ(app.exitCalls, 1);
    EXPECT_FALSE(IsWindow(hwnd));
    delete main;
    Settle(10);
    // Destroying the main window asked for a quit, which must not reach later tests.
    ResetQuitRequestForTesting();
}

TEST(Application, CommandLineAndName)
{
    TIdleApp app;
    char a0[] = "tarnvale", a1[] = "-n", a2[] = "my file.txt", a3[] = "";
    char* argv[] = {a0, a1, a2, a3};
    app.SetCommandLine(4, argv);
    // The empty last argument is quoted as well, so it stays visible as "".
    EXPECT_STREQ(app.m_lpCmdLine, "-n \"my file.txt\" \"\"");
    app.SetCommandLine(1, argv);
    EXPECT_STREQ(app.m_lpCmdLine, "");

    CWinApp named("Yarlo");
    // The newest application object is the current one; its destructor hands the place back to
    // app.
    EXPECT_EQ(AfxGetApp(), &named);
    EXPECT_STREQ(AfxGetAppName(), "Yarlo");
}

TEST(Application, ProfileCallsUseTheApplicationsIniFile)
{
    TIdleApp app;
    EXPECT_EQ(app.GetProfileInt("TarnvaleDefaults", "CaretPos", 1), 1u);   // no file yet: defaults
    EXPECT_EQ(app.GetProfileString("TarnvaleDefaults", "RootDir", "none"), "none");
    EXPECT_FALSE(app.WriteProfileInt("TarnvaleDefaults", "CaretPos", 3));

    char folder[] = "/tmp/tarnvale-app-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    app.m_strProfileName = CString(folder) + "/ZUBO.INI";
    EXPECT_TRUE(app.WriteProfileInt("TarnvaleDefaults", "CaretPos", -3));
    // The value comes back unsigned, so -3 needs the cast; the key is found in another letter case
    // too.
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("TarnvaleDefaults", "caretpos", 1)), -3);
    CString longValue('v', 1000);   // longer than a first read buffer
    EXPECT_TRUE(app.WriteProfileString("TarnvaleDefaults", "RootDir", longValue));
    // The first buffer of 256 cuts the value at 255 characters, so the read repeats with 1024,
    // where all 1000 fit.
    EXPECT_EQ(app.GetProfileString("TarnvaleDefaults", "RootDir"), longValue);
    EXPECT_EQ(app.GetProfileString("TarnvaleDefaults", "Missing", "dflt"), "dflt");
    std::remove(app.m_strProfileName);
    rmdir(folder);
}
