/*
 * Drives CWnd and its message queue with real windows and compares what arrived with what should
 * have. TRecorder sits between the queue and CWnd: its WindowProc notes a message first and
 * handles it second, so order and counts can be read back even after the window is gone. Sent
 * messages are checked at once; posted ones and timers need the loop, so those tests pump until a
 * condition holds. A pump whose condition stays false serves as a fixed wait, to show that nothing
 * more arrives.
 */
#include "platform/ui/cwnd.h"

#include "platform/ui/cwinapp.h"

#include <QWidget>

#include <gtest/gtest.h>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The raw arguments of one WindowProc call. A pointer carried in lParam may be stale by the time a
// test looks at it, so only its value can be compared.
struct TSeen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Records every message it gets; a hook may act on one (its result is the message's result).
class TRecorder : public CWnd {
public:
    std::vector<TSeen> seen;
    // While set, it takes the place of CWnd::WindowProc for these messages; left empty, they go on
    // to the base class like the others.
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onUser;   // WM_USER and up
    // Not owned. It shows the order between windows, which the separate seen lists cannot.
    std::vector<UINT>* log = nullptr;                      // shared log of several windows
    // Only for an object made with new; a recorder on the stack must leave it false.
    bool selfDeleting = false;
    // Lets a test learn of the deletion without touching the object, so the flag must outlive it.
    bool* deleted = nullptr;

    ~TRecorder() override
    {
        if (deleted)
            *deleted = true;
    }

    // Recording has to come first: the hook or the base class may destroy or even delete this
    // object, so no member is used after either call.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        seen.push_back({message, wParam, lParam});
        if (log)
            log->push_back(message);
        if (message >= WM_USER && onUser)
            return onUser(message, wParam, lParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }

    size_t Count(UINT message) const
    {
        size_t n = 0;
        for (const TSeen& s : seen)
            n += s.message == message;
        return n;
    }

protected:
    void PostNcDestroy() override
    {
        if (selfDeleting)
            delete this;
    }
};

// Takes edges, not a size; with 0, 0 as the first corner, r and b are also the width and height.
RECT Rect(int l, int t, int r, int b)
{
    RECT rc;
    rc.left = l;
    rc.top = t;
    rc.right = r;
    rc.bottom = b;
    return rc;
}

// False when the time runs out first. The limit keeps a lost message from hanging the test run.
bool Pump(const std::function<bool()>& done, int ms = 2000)
{
    return PumpMessagesUntil(done, ms);
}

} // namespace

TEST(Window, CreateSendsCreateAndSizeAndHiddenWindowStaysHidden)
{
    TRecorder parent;
    ASSERT_TRUE(parent.Create(nullptr, "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect(0, 0, 300, 200), nullptr, 0));
    TRecorder hidden;
    // The style has neither WS_VISIBLE nor WS_CHILD; the parent argument alone nests the widget in
    // the parent's, as the checks below show.
    ASSERT_TRUE(hidden.Create(nullptr, "", 0, Rect(0, 0, 10, 10), &parent, 7));
    ASSERT_GE(hidden.seen.size(), 2u);
    EXPECT_EQ(hidden.seen[0].message, WM_CREATE);
    EXPECT_EQ(hidden.seen[1].message, WM_SIZE);
    // The low word of WM_SIZE's lParam is the client width, here 10.
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(hidden.seen[1].lParam)), 10);
    EXPECT_EQ(hidden.GetParent(), &parent);
    EXPECT_EQ(hidden.GetDlgCtrlID(), 7);
    EXPECT_TRUE(parent.IsWindowVisible());
    EXPECT_FALSE(hidden.IsWindowVisible());
    parent.ShowWindow(SW_HIDE);
    parent.ShowWindow(SW_SHOW);
    EXPECT_FALSE(hidden.IsWindowVisible());   // a hidden child is not shown with its parent
    EXPECT_EQ(CWnd::FromHandle(hidden.m_hWnd), &hidden);
    EXPECT_EQ(CWnd::FromWidget(hidden.GetWidget()), &hidden);
    EXPECT_FALSE(hidden.GetWidget()->isWindow());
    EXPECT_EQ(hidden.GetWidget()->parentWidget(), parent.GetWidget());

    // A popup is a window of its own, owned by its parent and destroyed with it.
    TRecorder popup;
    ASSERT_TRUE(popup.CreateEx(0, nullptr, "Popup", WS_POPUP, Rect(0, 0, 20, 20), &parent, 0));
    EXPECT_TRUE(popup.GetWidget()->isWindow());
    // Copied now because destroying a window clears its m_hWnd, and the checks need the old
    // numbers.
    HWND popupHwnd = popup.m_hWnd, hiddenHwnd = hidden.m_hWnd;
    parent.DestroyWindow();
    EXPECT_FALSE(IsWindow(popupHwnd));
    EXPECT_FALSE(IsWindow(hiddenHwnd));
}

TEST(Window, CreateFailsWhenOnCreateRefuses)
{
    class TRefuser : public CWnd {
    protected:
        // A result of -1 makes Create fail. The create parameter picks the case: the address of
        // marker refuses, null accepts.
        int OnCreate(LPCREATESTRUCT cs) override { return cs->lpCreateParams ? -1 : 0; }
    };
    TRefuser w;
    int marker = 0;
    EXPECT_FALSE(w.Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0, &marker));
    EXPECT_EQ(w.m_hWnd, nullptr);
    // The same object can be created after a refusal, so the failed attempt left it unattached.
    EXPECT_TRUE(w.Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0));
}

TEST(Window, PostedMessagesArriveInOrderAndSentOnesAtOnce)
{
    TRecorder a, b;
    ASSERT_TRUE(a.Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0));
    ASSERT_TRUE(b.Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0));
    std::vector<UINT> log;
    // Attached after both Create calls, so that WM_CREATE and WM_SIZE stay out of the log.
    a.log = b.log = &log;
    // The sum shows that both values arrived: WM_USER + 9 sent with 1 must answer WM_USER + 10.
    a.onUser = [](UINT m, WPARAM w, LPARAM) { return LRESULT(m + w); };
    b.onUser = a.onUser;

    EXPECT_TRUE(a.PostMessage(WM_USER + 1, 5, 6));
    EXPECT_TRUE(::PostMessage(b.m_hWnd, WM_USER + 2, 0, 0));
    EXPECT_TRUE(a.PostMessage(WM_USER + 3));
    EXPECT_TRUE(log.empty());   // nothing is handled before the loop runs
    // Sending overtakes the three queued messages, since the handler runs before SendMessage
    // returns.
    EXPECT_EQ(b.SendMessage(WM_USER + 9, 1), LRESULT(WM_USER + 10));
    EXPECT_EQ(log, (std::vector<UINT>{WM_USER + 9}));

    ASSERT_TRUE(Pump([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<UINT>{WM_USER + 9, WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    EXPECT_EQ(a.seen.back().message, UINT(WM_USER + 3));
    // The last two messages of a are WM_USER + 1 and WM_USER + 3, so the one before the last
    // carries 5 and 6.
    EXPECT_EQ(a.seen[a.seen.size() - 2].wParam, WPARAM(5));
    EXPECT_EQ(a.seen[a.seen.size() - 2].lParam, LPARAM(6));
}

TEST(Window, WorkerThreadPostsAndSends)
{
    TRecorder w;
    ASSERT_TRUE(w.Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0));
    std::thread::id handledOn;
    // Writes handledOn without a lock, as WindowProc does with seen; this holds only while
    // handlers run on the test's own thread, which the comparison of ids checks.
    w.onUser = [&](UINT, WPARAM, LPARAM) {
        handledOn = std::this_thread::get_id();
        return LRESULT(42);
    };
    HWND hwnd = w.m_hWnd;
    LRESULT sent = 0;
    std::thread worker([&] {
        // Numbering the posts makes a lost, doubled or reordered one show up in the loop at the
        // end.
        for (int i = 0; i < 100; ++i)
            ::PostMessage(hwnd, WM_USER + 1, static_cast<WPARAM>(i), 0);
        sent = ::SendMessage(hwnd, WM_USER + 2, 0, 0);   // waits for the user-interface thread
    });
    // Pumping must come before the join: the worker is blocked in SendMessage until this thread
    // handles the message, so joining first would wait forever.
    ASSERT_TRUE(Pump([&] { return w.Count(WM_USER + 2) == 1; }));
    worker.join();
    EXPECT_EQ(sent, 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    // The pump waited only for the sent message, so this also shows that the hundred earlier posts
    // had been handled by then.
    ASSERT_EQ(w.Count(WM_USER + 1), 100u);
    WPARAM expected = 0;
    for (const TSeen& s : w.seen) {
        if (s.message == WM_USER + 1) {
            EXPECT_EQ(s.wParam, expected++);
        }
    }
}

TEST(Window, HandleOfADestroyedWindowIsNoWindowAndItsMessagesAreDropped)
{
    TRecorder w;
    ASSERT_TRUE(w.Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0));
    HWND old = w.m_hWnd;
    // True means queued, not handled; the window goes before the loop gets to run.
    EXPECT_TRUE(w.PostMessage(WM_USER));
    EXPECT_TRUE(w.DestroyWindow());
    EXPECT_FALSE(IsWindow(old));
    EXPECT_EQ(w.m_hWnd, nullptr);
    EXPECT_FALSE(::PostMessage(old, WM_USER, 0, 0));
    EXPECT_EQ(::SendMessage(old, WM_USER, 0, 0), 0);
    EXPECT_FALSE(w.DestroyWindow());

    // A new window never gets the old number, so the queued message finds no one.
    TRecorder other;
    ASSERT_TRUE(other.Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0));
    EXPECT_NE(other.m_hWnd, old);
    // Waits the whole 50 ms, to give the stale message its chance to turn up at either window.
    PumpMessagesUntil([] { return false; }, 50);
    EXPECT_EQ(w.Count(WM_USER), 0u);
    EXPECT_EQ(other.Count(WM_USER), 0u);
}

TEST(Window, DestroyOrderAndSelfDeletion)
{
    std::vector<UINT> log;
    bool parentDeleted = false, childDeleted = false;
    auto* parent = new TRecorder;
    auto* child = new TRecorder;
    parent->selfDeleting = child->selfDeleting = true;
    parent->deleted = &parentDeleted;
    child->deleted = &childDeleted;
    ASSERT_TRUE(parent->Create(nullptr, "", 0, Rect(0, 0, 50, 50), nullptr, 0));
    ASSERT_TRUE(child->Create(nullptr, "", WS_CHILD, Rect(0, 0, 10, 10), parent, 1));
    HWND childHwnd = child->m_hWnd;
    parent->log = child->log = &log;
    // Both objects delete themselves in here, so from now on only the flags, the log and the
    // copied handle may be used.
    EXPECT_TRUE(parent->DestroyWindow());
    EXPECT_TRUE(parentDeleted);
    EXPECT_TRUE(childDeleted);
    EXPECT_FALSE(IsWindow(childHwnd));
    // The log holds no window, so it proves that both got WM_DESTROY before either got
    // WM_NCDESTROY, not which of them came first.
    EXPECT_EQ(log, (std::vector<UINT>{WM_DESTROY, WM_DESTROY, WM_NCDESTROY, WM_NCDESTROY}));
    PumpMessagesUntil([] { return false; }, 20);   // lets the widgets go
}

TEST(Window, WindowMayDeleteItselfInsideItsOwnHandler)
{
    bool deleted = false;
    auto* w = new TRecorder;
    w->selfDeleting = true;
    w->deleted = &deleted;
    ASSERT_TRUE(w->Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0));
    // The lambda is stored in w and goes with it, so after DestroyWindow it must not use its
    // capture again.
    w->onUser = [w](UINT, WPARAM, LPARAM) {
        w->DestroyWindow();   // deletes w
        return LRESULT(0);
    };
    HWND hwnd = w->m_hWnd;
    ::PostMessage(hwnd, WM_USER, 0, 0);
    ::PostMessage(hwnd, WM_USER, 0, 0);   // arrives after the window has gone
    ASSERT_TRUE(Pump([&] { return deleted; }));
    PumpMessagesUntil([] { return false; }, 20);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Window, CloseDestroysByDefaultAndWidgetCloseSendsIt)
{
    TRecorder w;
    ASSERT_TRUE(w.Create(nullptr, "", WS_VISIBLE, Rect(0, 0, 10, 10), nullptr, 0));
    // Qt's close() arrives as one WM_CLOSE, whose default handling destroys the window but leaves
    // the C++ object.
    w.GetWidget()->close();
    EXPECT_EQ(w.Count(WM_CLOSE), 1u);
    EXPECT_EQ(w.m_hWnd, nullptr);

    class TKeepOpen : public TRecorder {
    protected:
        void OnClose() override {}   // refuses to close
    };
    TKeepOpen k;
    ASSERT_TRUE(k.Create(nullptr, "", WS_VISIBLE, Rect(0, 0, 10, 10), nullptr, 0));
    k.SendMessage(WM_CLOSE);
    EXPECT_TRUE(IsWindow(k.m_hWnd));
    // An accepted close would make Qt hide the widget, so the refusal has to reach Qt too; hence
    // the visibility check.
    k.GetWidget()->close();
    EXPECT_TRUE(IsWindow(k.m_hWnd));
    EXPECT_TRUE(k.IsWindowVisible());
}

TEST(Window, DeletingTheWidgetDestroysTheWindow)
{
    TRecorder w;
    ASSERT_TRUE(w.Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0));
    HWND hwnd = w.m_hWnd;
    // The reverse of DestroyWindow: the widget goes first, and the window must still get each
    // destroy message exactly once.
    delete w.GetWidget();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(w.GetWidget(), nullptr);
    EXPECT_EQ(w.Count(WM_DESTROY), 1u);
    EXPECT_EQ(w.Count(WM_NCDESTROY), 1u);
}

TEST(Window, TimersDeliverTimerMessagesUntilKilled)
{
    TRecorder w;
    ASSERT_TRUE(w.Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0));
    EXPECT_EQ(w.SetTimer(5, 10), UINT_PTR(5));
    EXPECT_EQ(w.SetTimer(6, 10), UINT_PTR(6));
    // The total does not tell which timer fired, so the flags below check that both took part.
    ASSERT_TRUE(Pump([&] { return w.Count(WM_TIMER) >= 6; }));
    bool five = false, six = false;
    for (const TSeen& s : w.seen) {
        five |= s.message == WM_TIMER && s.wParam == 5;
        six |= s.message == WM_TIMER && s.wParam == 6;
    }
    EXPECT_TRUE(five && six);
    EXPECT_TRUE(w.KillTimer(5));
    EXPECT_FALSE(w.KillTimer(5));
    EXPECT_TRUE(w.KillTimer(6));
    size_t before = w.Count(WM_TIMER);
    // Six periods of 10 ms, long enough for a timer still running to be noticed.
    PumpMessagesUntil([] { return false; }, 60);
    EXPECT_EQ(w.Count(WM_TIMER), before);

    // Destroying the window stops its timers; a window that does not exist gets none.
    EXPECT_EQ(w.SetTimer(1, 10), UINT_PTR(1));
    w.DestroyWindow();
    before = w.Count(WM_TIMER);
    PumpMessagesUntil([] { return false; }, 60);
    EXPECT_EQ(w.Count(WM_TIMER), before);
    EXPECT_EQ(w.SetTimer(1, 10), UINT_PTR(0));
}

TEST(Window, RefusedTimerReportsZero)
{
    TRecorder w;
    ASSERT_TRUE(w.Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0));
    SetTimerRefusalForTesting(true);
    EXPECT_EQ(w.SetTimer(1, 1000), UINT_PTR(0));
    // The switch is not a member of w, so it has to be turned off here for the next SetTimer to
    // succeed.
    SetTimerRefusalForTesting(false);
    EXPECT_EQ(w.SetTimer(1, 1000), UINT_PTR(1));
}

TEST(Window, TimerHandlerMayDestroyTheWindow)
{
    class TOneShot : public TRecorder {
    protected:
        void OnTimer(UINT_PTR) override { DestroyWindow(); }
    };
    TOneShot w;
    ASSERT_TRUE(w.Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0));
    w.SetTimer(1, 10);
    ASSERT_TRUE(Pump([&] { return w.m_hWnd == nullptr; }));
    PumpMessagesUntil([] { return false; }, 30);
    // The 30 ms before this are three periods; a timer that outlived its window would have raised
    // the count.
    EXPECT_EQ(w.Count(WM_TIMER), 1u);
}

TEST(Window, CommandGoesToOnCmdMsg)
{
    class TCommands : public CWnd {
    public:
        std::vector<UINT> ids;
        // Claims 100 and declines 101. Each must be listed once, so a declined command is not
        // offered again.
        BOOL OnCmdMsg(UINT id, int, void*, void*) override
        {
            ids.push_back(id);
            return id == 100;
        }
    };
    TCommands w;
    ASSERT_TRUE(w.Create(nullptr, "", 0, Rect(0, 0, 10, 10), nullptr, 0));
    w.SendMessage(WM_COMMAND, MAKEWPARAM(100, 0), 0);
    w.SendMessage(WM_COMMAND, MAKEWPARAM(101, 0), 0);
    EXPECT_EQ(w.ids, (std::vector<UINT>{100, 101}));
}

TEST(Window, TextAndPacking)
{
    TRecorder w;
    ASSERT_TRUE(w.Create(nullptr, "First", 0, Rect(0, 0, 10, 10), nullptr, 0));
    CString text;
    w.GetWindowText(text);
    EXPECT_EQ(text, "First");
    // The byte E9 alone is not valid UTF-8, so getting it back unchanged shows that the title is
    // not read as UTF-8.
    w.SetWindowText("Caf\xe9");
    w.GetWindowText(text);
    EXPECT_EQ(text, "Caf\xe9");
    // The first argument is the low word. With the top bit of 0xABCD set, a 64-bit LPARAM must
    // still come out positive, not sign-extended.
    EXPECT_EQ(MAKELPARAM(0x1234, 0xABCD), LPARAM(0xABCD1234));
    EXPECT_EQ(LOWORD(0xABCD1234u), 0x1234);
    EXPECT_EQ(HIWORD(0xABCD1234u), 0xABCD);
}
