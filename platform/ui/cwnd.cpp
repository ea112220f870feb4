/*
 * Gives Qt widgets a handle-and-message interface: a registry maps handle numbers to CWnd objects,
 * and messages go through it to a window's WindowProc, then OnMessage, then a handler or
 * DefWindowProc. Posted messages travel as events to one queue object on the application's thread,
 * while sent messages are dispatched directly, or by a blocking call from another thread. Widget
 * events and Qt timers enter through a per-window hook object that turns them into the same
 * messages. Handlers may destroy or delete their window, so code that goes on after a dispatch
 * first checks a shared alive flag or looks the handle up again.
 */
#include "platform/ui/cwnd.h"

#include "platform/core/tickcount.h"
#include "platform/ui/cwinapp.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>
#include <QVariant>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace {

// Handle numbers: counted up from a base, never reused.
std::mutex gRegistryMutex;
// Holds a window from Register until DestroyWindow erases it, just before WM_NCDESTROY. The mutex
// is not recursive and Lookup takes it, so it must not be held while a message is dispatched.
std::unordered_map<uintptr_t, CWnd*> gRegistry;
uintptr_t gNextHandle = 0x10000;

const char* const kHandleProperty = "tarnvaleHwnd";

std::atomic<bool> gRefuseTimers{false};
std::atomic<bool> gQuitRequested{false};
std::atomic<int> gQuitCode{0};

MSG gCurrentMessage;   // the message being handled (user-interface thread only)

uintptr_t HandleValue(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

CWnd* Lookup(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    // The lock covers the search alone. It does not keep the returned window alive, which is why
    // code keeps handles across handler calls and looks them up again.
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = gRegistry.find(HandleValue(hwnd));
    return it == gRegistry.end() ? nullptr : it->second;
}

// Calls the window's WindowProc with the message as the current one. Touches nothing of the
// window afterwards: the handler may have deleted it.
LRESULT Dispatch(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Saves the outer message before the next statement overwrites it and puts it back on return,
    // so nested dispatches unwind properly. When a WM_CLOSE handler destroys its window,
    // WM_DESTROY becomes current for a while, then WM_CLOSE is current again.
    struct CurrentMessage {
        MSG saved = gCurrentMessage;
        ~CurrentMessage() { gCurrentMessage = saved; }
    } current;
    // The time is taken afresh here, so handlers see when the message was dispatched;
    // AfxPreTranslateMessage sees the time of posting.
    gCurrentMessage = MSG{hwnd, message, wParam, lParam, GetTickCount()};
    return wnd->WindowProc(message, wParam, lParam);
}

int RegisteredEventType()
{
    // The number is registered on first use and kept, so events being created and the comparison
    // in CMessageQueue::event agree on one type.
    static const int type = QEvent::registerEventType();
    return type;
}

// One posted message on its way through Qt's queue.
class CPostedMessageEvent : public QEvent {
public:
    explicit CPostedMessageEvent(const MSG& msg)
        : QEvent(static_cast<QEvent::Type>(RegisteredEventType())), fMsg(msg) {}
    MSG fMsg;
};

// The receiver of every posted message: it lives on the user-interface thread, so messages are
// handled there in posting order whichever thread posted them.
class CMessageQueue : public QObject {
public:
    bool event(QEvent* e) override
    {
        // Other events must reach QObject::event: the calls that SendMessage queues from other
        // threads arrive here as Qt's own event type and would not run otherwise.
        if (e->type() != RegisteredEventType())
            return QObject::event(e);
        MSG msg = static_cast<CPostedMessageEvent*>(e)->fMsg;
        // A null handle marks a message for the thread, not a window. WM_QUIT is taken here;
        // others are offered to AfxPreTranslateMessage and then dropped.
        if (!msg.hwnd) {
            if (msg.message == WM_QUIT) {
                gQuitCode = static_cast<int>(msg.wParam);
                gQuitRequested = true;
                // Exit acts only on a running event loop. With none running, the stored flag and
                // code are what remains for AfxQuitRequested to report.
                if (QThread::currentThread()->loopLevel() > 0)
                    QCoreApplication::exit(static_cast<int>(msg.wParam));
                return true;
            }
            AfxPreTranslateMessage(&msg);
            return true;
        }
        if (!Lookup(msg.hwnd))
            return true;   // the window went away after the message was posted
        if (AfxPreTranslateMessage(&msg))
            return true;
        // Looked up a second time because pre-translation runs other code, which may have
        // destroyed the window.
        if (CWnd* wnd = Lookup(msg.hwnd))
            Dispatch(wnd, msg.hwnd, msg.message, msg.wParam, msg.lParam);
        return true;
    }
};

CMessageQueue* Queue()
{
    static CMessageQueue* queue = [] {
        auto* q = new CMessageQueue;
        // The first caller may be a worker thread, and a QObject belongs to the thread that made
        // it. The move puts event handling on the application's thread; it happens here because
        // only the owning thread may push an object elsewhere.
        if (QCoreApplication::instance() && q->thread() != QCoreApplication::instance()->thread())
            q->moveToThread(QCoreApplication::instance()->thread());
        return q;
    }();
    return queue;
}

bool OnUserInterfaceThread()
{
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString FromBytes(LPCTSTR text)
{
    return text ? QString::fromLatin1(text) : QString();
}

} // namespace

// The window's event filter on its widget and the owner of its timers.
class CWndHook : public QObject {
public:
    explicit CWndHook(CWnd* owner) : fOwner(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!fOwner || watched != fOwner->fWidget)
            return false;
        // Marks a callback as running, so that a handler deleting the window makes Retire postpone
        // the hook's deletion. The decrement below then still touches a live object.
        ++fBusy;
        bool swallowed = fOwner->TranslateWidgetEvent(event);
        --fBusy;
        return swallowed;
    }

    void timerEvent(QTimerEvent* event) override
    {
        if (!fOwner)
            return;
        ++fBusy;
        fOwner->TimerFired(event->timerId());
        --fBusy;
    }

    // The window is gone: delete now, or once the running callback has returned.
    void Retire()
    {
        fOwner = nullptr;
        if (fBusy)
            deleteLater();
        else
            delete this;
    }

    CWnd* fOwner;
    int fBusy = 0;   // callbacks running
};

int PostedMessageEventType()
{
    return RegisteredEventType();
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A stale handle is refused at once, but a null one passes, since that is how PostQuitMessage
    // addresses the thread. A window destroyed after this check is caught when the event is
    // handled.
    if (hwnd && !Lookup(hwnd))
        return FALSE;
    if (!QCoreApplication::instance())
        return FALSE;
    QCoreApplication::postEvent(Queue(), new CPostedMessageEvent(MSG{hwnd, message, wParam, lParam, GetTickCount()}));
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The inner call runs on the user-interface thread and so takes the direct path below.
    // Capturing by reference works because this thread blocks until the call has finished; it must
    // not hold a lock that a handler needs.
    if (!OnUserInterfaceThread()) {
        LRESULT result = 0;
        QMetaObject::invokeMethod(
            Queue(), [&] { result = SendMessage(hwnd, message, wParam, lParam); }, Qt::BlockingQueuedConnection);
        return result;
    }
    CWnd* wnd = Lookup(hwnd);
    return wnd ? Dispatch(wnd, hwnd, message, wParam, lParam) : 0;
}

BOOL IsWindow(HWND hwnd)
{
    return Lookup(hwnd) != nullptr;
}

BOOL DestroyWindow(HWND hwnd)
{
    CWnd* wnd = Lookup(hwnd);
    return wnd ? wnd->DestroyWindow() : FALSE;
}

void PostQuitMessage(int exitCode)
{
    // Being posted, the quit request waits behind messages already in the queue instead of cutting
    // them off.
    PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

bool AfxQuitRequested(int* code)
{
    if (code)
        *code = gQuitCode;
    return gQuitRequested;
}

void ResetQuitRequestForTesting()
{
    gQuitRequested = false;
    gQuitCode = 0;
}

void SetTimerRefusalForTesting(bool refuse)
{
    gRefuseTimers = refuse;
}

// ---- CWnd ----

CWnd::CWnd() : fAlive(std::make_shared<bool>(true)) {}

CWnd::~CWnd()
{
    // Runs while the alive flag is still true, because DestroyWindow stops early once it reads
    // false. The hook goes last: the teardown needs it to kill timers and remove the filter.
    if (m_hWnd)
        DestroyWindow();
    *fAlive = false;
    if (fHook)
        fHook->Retire();
}

QWidget* CWnd::CreateWidget(QWidget* parentWidget, DWORD style)
{
    // WS_CHILD without a parent falls through to a top-level widget, as when Create is called with
    // a null parent.
    if (parentWidget && (style & WS_CHILD))
        return new QWidget(parentWidget);
    return new QWidget(parentWidget, Qt::Window);   // a top-level window, owned by the parent
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  LPVOID createParam)
{
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, createParam);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID createParam)
{
    // One object holds one window at a time. Widgets need a full QApplication, not just a
    // QCoreApplication, and must be made on its thread.
    if (m_hWnd || !qobject_cast<QApplication*>(QCoreApplication::instance()) || !OnUserInterfaceThread())
        return FALSE;
    if (parent && !parent->fWidget)
        return FALSE;
    QWidget* parentWidget = parent ? parent->fWidget : nullptr;
    // Only the Qt parent changes here. Register still gets the null CWnd parent, so GetParent
    // returns null for such a popup.
    if (!parentWidget && (style & WS_POPUP) && !(style & WS_CHILD))
        parentWidget = OwnerOfTopLevel(this);
    QWidget* widget = CreateWidget(parentWidget, style);
    if (!widget)
        return FALSE;
    int cx = rect.right - rect.left;
    int cy = rect.bottom - rect.top;
    // A rect of left 10, top 20, right 110, bottom 70 gives a 100 by 50 widget at (10, 20). With
    // left and right swapped cx is -100: the widget gets width 0, while CREATESTRUCT carries the
    // -100.
    widget->setGeometry(rect.left, rect.top, cx > 0 ? cx : 0, cy > 0 ? cy : 0);
    if (windowName)
        widget->setWindowTitle(FromBytes(windowName));
    widget->setEnabled(!(style & WS_DISABLED));
    fStyle = style;
    // Comes before WM_CREATE so that OnCreate already has a handle, a widget and a hook, and can
    // set timers or create children.
    Register(widget, parent, id, true);

    CREATESTRUCT cs;
    cs.lpCreateParams = createParam;
    cs.hwndParent = parent ? parent->m_hWnd : nullptr;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = cx;
    cs.cy = cy;
    cs.style = style;
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    HWND hwnd = m_hWnd;
    // This copy of the pointer outlives the object, so the flag can be read after a handler has
    // deleted the window. The handle comparison covers the other case, where the object lives but
    // its window was destroyed or replaced.
    std::shared_ptr<bool> alive = fAlive;
    if (Dispatch(this, hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        if (*alive && m_hWnd == hwnd)
            DestroyWindow();
        return FALSE;
    }
    if (!*alive || m_hWnd != hwnd)
        return FALSE;
    // The geometry was set before the event filter was installed, so no WM_SIZE came from it. The
    // size is read from the widget because OnCreate may have changed it.
    Dispatch(this, hwnd, WM_SIZE, SIZE_RESTORED,
             MAKELPARAM(static_cast<WORD>(widget->width()), static_cast<WORD>(widget->height())));
    if (!*alive || m_hWnd != hwnd)
        return FALSE;
    if (style & WS_VISIBLE)
        widget->show();
    else
        widget->hide();   // stays hidden when the parent is shown
    return TRUE;
}

QWidget* CWnd::OwnerOfTopLevel(const CWnd* window)
{
    CWnd* main = AfxGetMainWnd();
    if (!main || main == window || !main->fWidget)
        return nullptr;
    return main->fWidget->window();
}

BOOL CWnd::Attach(QWidget* widget, CWnd* parent, UINT id, bool owns)
{
    // A widget can belong to one window only; FromWidget finds any current holder through the
    // handle property.
    if (m_hWnd || !widget || FromWidget(widget))
        return FALSE;
    Register(widget, parent, id, owns);
    return TRUE;
}

void CWnd::Register(QWidget* widget, CWnd* parent, UINT id, bool owns)
{
    HWND hwnd;
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        hwnd = reinterpret_cast<HWND>(gNextHandle++);
        gRegistry[HandleValue(hwnd)] = this;
    }
    m_hWnd = hwnd;
    fWidget = widget;
    fOwnsWidget = owns;
    fParent = parent ? parent->m_hWnd : nullptr;
    fId = id;
    widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(HandleValue(hwnd)));
    // The hook is made once and serves later windows of the same object too; only the destructor
    // retires it.
    if (!fHook)
        fHook = new CWndHook(this);
    widget->installEventFilter(fHook);
    fWidgetGoneConnection = QObject::connect(widget, &QObject::destroyed, fHook, [this] { WidgetGone(); });
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    return Lookup(hwnd);
}

CWnd* CWnd::FromWidget(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    QVariant v = widget->property(kHandleProperty);
    if (!v.isValid())
        return nullptr;
    CWnd* wnd = Lookup(reinterpret_cast<HWND>(static_cast<uintptr_t>(v.toULongLong())));
    // The property alone is not proof: the handle must still be registered, and its window must
    // still hold this very widget.
    return wnd && wnd->fWidget == widget ? wnd : nullptr;
}

CWnd* CWnd::GetParent() const
{
    // The parent is kept as a handle, so a destroyed parent yields null instead of a dangling
    // pointer.
    return Lookup(fParent);
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd || fDestroying)
        return FALSE;
    fDestroying = true;
    HWND hwnd = m_hWnd;
    std::shared_ptr<bool> alive = fAlive;

    Dispatch(this, hwnd, WM_DESTROY, 0, 0);
    if (!*alive)
        return TRUE;

    // Child windows go next, before this window's widget (their widgets are its children).
    std::vector<HWND> children;
    {
        // Handles are collected under the lock and destroyed after it is released, since
        // destroying a child takes the same mutex and erases from the map being walked. Only
        // direct children are listed; each destroys its own.
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        for (const auto& [value, wnd] : gRegistry)
            if (wnd->fParent == hwnd)
                children.push_back(reinterpret_cast<HWND>(value));
    }
    // Destroying one child may take a sibling with it. The global function looks each handle up
    // again and returns FALSE for one already gone.
    for (HWND child : children)
        ::DestroyWindow(child);
    if (!*alive)
        return TRUE;

    // Timers outlast WM_DESTROY, so OnDestroy can still stop them by id, and one it starts is
    // cleared here as well.
    for (const auto& [id, entry] : fTimers)
        fHook->killTimer(entry.qtId);
    fTimers.clear();
    ReleaseWidget();
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        gRegistry.erase(HandleValue(hwnd));
    }
    // State is reset before the last message, so that a handler deleting the object does not start
    // a second destruction from the destructor. Handlers of WM_NCDESTROY therefore see a null
    // m_hWnd; the old handle is found only in the current message.
    m_hWnd = nullptr;
    fDestroying = false;
    Dispatch(this, hwnd, WM_NCDESTROY, 0, 0);   // may delete this
    return TRUE;
}

// Lets go of the widget: the filter comes off and an owned widget is hidden and deleted once
// control is back in the event loop (it may be handling one of its own events right now).
void CWnd::ReleaseWidget()
{
    QWidget* widget = fWidget;
    fWidget = nullptr;
    if (!widget)
        return;
    // Disconnected first, so that the later deletion of the widget does not call WidgetGone. With
    // the filter off too, hiding it sends no WM_SHOWWINDOW. A widget that is not owned stays as it
    // is and can be attached again.
    QObject::disconnect(fWidgetGoneConnection);
    widget->removeEventFilter(fHook);
    widget->setProperty(kHandleProperty, QVariant());
    if (fOwnsWidget) {
        widget->hide();
        widget->deleteLater();
    }
}

// The widget was deleted from outside (with its Qt parent, for instance): the window is
// destroyed with it.
void CWnd::WidgetGone()
{
    // Cleared first because the widget is already being destroyed: ReleaseWidget then returns
    // early instead of touching it.
    fWidget = nullptr;
    DestroyWindow();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_hWnd ? ::PostMessage(m_hWnd, message, wParam, lParam) : FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnMessage(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    *result = 0;
    switch (message) {
    case WM_CREATE:
        *result = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return TRUE;
    case WM_NCDESTROY:
        OnNcDestroy();
        return TRUE;
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_TIMER:
        OnTimer(wParam);
        return TRUE;
    case WM_SIZE:
        // Width is in the low word and height in the high word: 640 by 480 travels as 0x01E00280.
        // Each is limited to 16 bits.
        OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        return TRUE;
    case WM_SHOWWINDOW:
        OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        return TRUE;
    case WM_COMMAND:
        // A command that OnCmdMsg does not take returns false and goes on to DefWindowProc. The
        // message result is 0 either way.
        return OnCommand(wParam, lParam);
    default:
        return FALSE;
    }
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
        DestroyWindow();
    return 0;
}

LRESULT CWnd::Default()
{
    // Relies on Dispatch having set the current message. OnClose destroys the window this way only
    // while WM_CLOSE is being handled; called directly during another message, it would not.
    return DefWindowProc(gCurrentMessage.message, gCurrentMessage.wParam, gCurrentMessage.lParam);
}

const MSG* CWnd::GetCurrentMessage()
{
    return &gCurrentMessage;
}

int CWnd::OnCreate(LPCREATESTRUCT)
{
    return 0;
}

void CWnd::OnDestroy() {}

void CWnd::OnNcDestroy()
{
    CWinApp* app = AfxGetApp();
    // Destroying the main window ends the application. An override that does not call this base
    // version loses both the quit request and PostNcDestroy, which stays last because it may
    // delete the object.
    if (app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        PostQuitMessage(0);
    }
    PostNcDestroy();
}

void CWnd::PostNcDestroy() {}

void CWnd::OnClose()
{
    Default();
}

void CWnd::OnTimer(UINT_PTR) {}

void CWnd::OnSize(UINT, int, int) {}

void CWnd::OnShowWindow(BOOL, UINT) {}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    // A wParam of 0x00010064 is command 100 with code 1.
    return OnCmdMsg(LOWORD(wParam), static_cast<int>(HIWORD(wParam)), nullptr, nullptr);
}

bool CWnd::TranslateWidgetEvent(QEvent* event)
{
    if (!m_hWnd || fDestroying)
        return false;
    switch (event->type()) {
    case QEvent::Resize: {
        // Minimized is tested first, so a maximized window that is minimized reports
        // SIZE_MINIMIZED.
        WPARAM kind = fWidget->isMinimized() ? SIZE_MINIMIZED : fWidget->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessage(WM_SIZE, kind,
                    MAKELPARAM(static_cast<WORD>(fWidget->width()), static_cast<WORD>(fWidget->height())));
        return false;
    }
    case QEvent::Close:
        // Only the event is used after the send, as the handler may have deleted the window.
        // Ignoring and swallowing the event keeps Qt from closing the widget itself, so an OnClose
        // that does nothing leaves the window open.
        SendMessage(WM_CLOSE);
        event->ignore();   // the window decides (the default destroys it)
        return true;
    case QEvent::Show:
        SendMessage(WM_SHOWWINDOW, TRUE, 0);
        return false;
    case QEvent::Hide:
        SendMessage(WM_SHOWWINDOW, FALSE, 0);
        return false;
    default:
        return false;
    }
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC callback)
{
    if (!m_hWnd || gRefuseTimers || !OnUserInterfaceThread())
        return 0;
    // An id has one timer at most, so setting it again replaces interval and callback. An elapse
    // of 3 runs at 10 ms, while 250 stays 250.
    KillTimer(id);
    int qtId = fHook->startTimer(static_cast<int>(elapse < 10 ? 10 : elapse));
    if (qtId == 0)
        return 0;
    fTimers[id] = TimerEntry{qtId, callback};
    return id ? id : 1;
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    auto it = fTimers.find(id);
    if (it == fTimers.end())
        return FALSE;
    fHook->killTimer(it->second.qtId);
    fTimers.erase(it);
    return TRUE;
}

void CWnd::TimerFired(int qtTimerId)
{
    for (const auto& [id, entry] : fTimers) {
        // Qt reports its own timer number, while the map is keyed by the window's id, hence the
        // search. A number no longer in the map is ignored.
        if (entry.qtId != qtTimerId)
            continue;
        if (entry.callback)
            entry.callback(m_hWnd, WM_TIMER, id, GetTickCount());
        else
            Dispatch(this, m_hWnd, WM_TIMER, id, 0);
        return;   // the handler may have changed the timers or deleted the window
    }
}

BOOL CWnd::ShowWindow(int command)
{
    if (!fWidget)
        return FALSE;
    // Read before the change, and the widget is not used after it: showing or hiding sends
    // WM_SHOWWINDOW, whose handler may destroy the window.
    BOOL wasVisible = fWidget->isVisible();
    switch (command) {
    case SW_HIDE: fWidget->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: fWidget->showMinimized(); break;
    case SW_SHOWMAXIMIZED: fWidget->showMaximized(); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE: fWidget->showNormal(); break;
    default: fWidget->show(); break;
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    return fWidget && fWidget->isVisible();
}

void CWnd::UpdateWindow()
{
    if (fWidget)
        fWidget->repaint();
}

void CWnd::SetWindowText(LPCTSTR text)
{
    if (fWidget)
        fWidget->setWindowTitle(FromBytes(text));
}

void CWnd::GetWindowText(CString& text) const
{
    // Reverses FromBytes: byte 0xE9 becomes U+00E9 in the title and 0xE9 again here. Title
    // characters outside Latin-1 do not survive the conversion.
    text = fWidget ? CString(fWidget->windowTitle().toLatin1().toStdString()) : CString();
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    if (!fWidget)
        return FALSE;
    // Qt also reports a widget as disabled while its parent is, so TRUE does not prove that this
    // window was disabled itself.
    BOOL wasDisabled = !fWidget->isEnabled();
    fWidget->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    return fWidget && fWidget->isEnabled();
}
