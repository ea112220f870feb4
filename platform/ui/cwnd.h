// CWnd: a window. Each window owns (or adopts) a QWidget and a handle (winmsg.h); posted and sent
// messages reach its WindowProc, which hands the standard messages to the virtual handlers
// (OnCreate, OnDestroy, OnClose, OnTimer, OnSize, OnCommand...). Subclasses take their own
// messages (WM_USER and up) by overriding OnMessage.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/winmsg.h"

#include <QMetaObject>

#include <map>
#include <memory>

class QWidget;
class QEvent;
class CWndHook;

// Window styles (the ones the layer acts on: child, visible, disabled; the rest are kept).
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// What WM_CREATE carries (lParam points to it).
struct CREATESTRUCT {
    LPVOID lpCreateParams = nullptr;   // the creator's extra parameter
    HWND hwndParent = nullptr;         // parent window
    int cy = 0, cx = 0, y = 0, x = 0;  // size and position asked for
    DWORD style = 0;                   // window style
    LPCSTR lpszName = nullptr;         // window text
    LPCSTR lpszClass = nullptr;        // class name (kept, not used)
    DWORD dwExStyle = 0;               // extended style (kept, not used)
};
typedef CREATESTRUCT* LPCREATESTRUCT;

// A timer callback instead of WM_TIMER.
typedef void (*TIMERPROC)(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    HWND m_hWnd = nullptr;   // the window's handle; null before Create and after destruction

    CWnd();                                  // no window yet: Create or Attach makes it
    // Destroys the window if it still exists (only CWnd's own handlers run then).
    ~CWnd() override;
    CWnd(const CWnd&) = delete;              // a window is not copied
    CWnd& operator=(const CWnd&) = delete;

    // Creation and destruction
    // Makes a child window (WS_CHILD is added): a widget inside the parent's widget (a top-level
    // widget without a parent), the handle, WM_CREATE (a result of -1 fails the creation) and
    // WM_SIZE; shown only with WS_VISIBLE. The class name is accepted and ignored.
    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, LPVOID createParam = nullptr);
    // Makes a window of the given style: a child widget with WS_CHILD and a parent, otherwise
    // a top-level window owned by the parent. Extended styles are accepted and ignored.
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, LPVOID createParam = nullptr);
    // Makes an existing widget this window (no WM_CREATE); with owns set the widget is deleted
    // when the window is destroyed.
    BOOL Attach(QWidget* widget, CWnd* parent = nullptr, UINT id = 0, bool owns = true);
    // Sends WM_DESTROY, destroys the child windows, stops the timers, releases the widget,
    // retires the handle, then sends WM_NCDESTROY (OnNcDestroy, then PostNcDestroy, where a
    // self-deleting window deletes itself: touch nothing of it after DestroyWindow returns).
    virtual BOOL DestroyWindow();

    // Handles and relations
    static CWnd* FromHandle(HWND hwnd);                   // the window of a handle, or null
    static CWnd* FromHandlePermanent(HWND hwnd) { return FromHandle(hwnd); }   // the same

    static CWnd* FromWidget(const QWidget* widget);      // the window a widget belongs to, or null
    // The widget a top-level window made without a parent stands over (its owner): the main
    // window's, so that the window manager keeps the secondary window above the main window and
    // never behind it. Null for the main window itself and while there is none.
    static QWidget* OwnerOfTopLevel(const CWnd* window);
    HWND GetSafeHwnd() const { return m_hWnd; }          // the handle (null when none)
    operator HWND() const { return m_hWnd; }             // the handle, where one is wanted
    QWidget* GetWidget() const { return fWidget; }       // the window's widget (null when none)
    CWnd* GetParent() const;                             // the parent window, or null
    int GetDlgCtrlID() const { return static_cast<int>(fId); }   // the id given at creation
    DWORD GetStyle() const { return fStyle; }            // the style given at creation

    // Messages
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);   // handled now
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);      // queued
    // Receives every message: OnMessage first, DefWindowProc for what it does not handle.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Hands the standard messages to their handlers; true when handled, with the result in
    // *result. Override to take further messages and call the base for the rest.
    virtual BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The default treatment: WM_CLOSE destroys the window; everything else gives 0.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // DefWindowProc for the message being handled now.
    LRESULT Default();
    // The message being handled now (the last one dispatched on this thread).
    static const MSG* GetCurrentMessage();

    // Timers
    // Starts (or restarts) timer id: WM_TIMER with wParam id every elapse ms (at least 10), or
    // the callback when one is given. Returns id (1 for id 0), or 0 when no timer was given.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC callback = nullptr);
    // Stops timer id; false when it does not run.
    BOOL KillTimer(UINT_PTR id);

    // Visibility and text
    BOOL ShowWindow(int command);                        // returns the previous visibility
    BOOL IsWindowVisible() const;                        // shown, with every parent shown
    void UpdateWindow();                                 // paints pending updates now
    void SetWindowText(LPCTSTR text);                    // caption or text (bytes as Latin-1)
    void GetWindowText(CString& text) const;             // the caption or text
    BOOL EnableWindow(BOOL enable = TRUE);               // returns whether it was disabled
    BOOL IsWindowEnabled() const;                        // takes input

    // Translates one event of the widget into messages; true swallows the event. The base turns
    // Resize into WM_SIZE, Close into WM_CLOSE, Show and Hide into WM_SHOWWINDOW.
    virtual bool TranslateWidgetEvent(QEvent* event);

protected:
    // Makes the widget for CreateEx (a plain widget; see CreateEx for child or top-level).
    virtual QWidget* CreateWidget(QWidget* parentWidget, DWORD style);

    virtual int OnCreate(LPCREATESTRUCT createStruct);   // 0 to go on, -1 to fail the creation
    virtual void OnDestroy();                            // the window is being destroyed
    virtual void OnNcDestroy();                          // last message; ends with PostNcDestroy
    virtual void PostNcDestroy();                        // after the last message; nothing here
    virtual void OnClose();                              // WM_CLOSE; the default destroys
    virtual void OnTimer(UINT_PTR id);                   // WM_TIMER
    virtual void OnSize(UINT type, int cx, int cy);      // WM_SIZE with the client size
    virtual void OnShowWindow(BOOL show, UINT status);   // WM_SHOWWINDOW
    // WM_COMMAND: offers the command (low word of wParam, code in the high word) to OnCmdMsg.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

private:
    friend class CWndHook;
    void Register(QWidget* widget, CWnd* parent, UINT id, bool owns);
    void ReleaseWidget();
    void WidgetGone();
    void TimerFired(int qtTimerId);

    QWidget* fWidget = nullptr;          // the widget
    bool fOwnsWidget = false;            // the widget is deleted with the window
    HWND fParent = nullptr;              // parent window's handle
    UINT fId = 0;                        // control id
    DWORD fStyle = 0;                    // style given at creation
    bool fDestroying = false;            // DestroyWindow is running
    CWndHook* fHook = nullptr;           // event filter and timer owner
    struct TimerEntry { int qtId; TIMERPROC callback; };
    std::map<UINT_PTR, TimerEntry> fTimers;   // running timers by id
    std::shared_ptr<bool> fAlive;        // false once the object is gone
    QMetaObject::Connection fWidgetGoneConnection;   // the widget's destroyed signal
};

// Sends every SetTimer call to failure (the "no timer given" path) while set.
void SetTimerRefusalForTesting(bool refuse);
