// Window handles, window messages and the queue calls that carry them. A handle names a window
// by number; numbers are never reused, so a handle kept after its window was destroyed is simply
// no longer a window (IsWindow gives false and messages posted to it are dropped).
#pragma once

#include "platform/core/types.h"

struct HWND__;
typedef HWND__* HWND;   // a window handle; null is no window
typedef uintptr_t UINT_PTR;
typedef uintptr_t DWORD_PTR;

// Rectangle, point and size in pixels (client or screen coordinates, as the call says).
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};
struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

// One queued message as the queue hands it on.
struct MSG {
    HWND hwnd = nullptr;   // target window; null for a message to the thread (WM_QUIT)
    UINT message = 0;      // message number
    WPARAM wParam = 0;     // first parameter
    LPARAM lParam = 0;     // second parameter
    DWORD time = 0;        // GetTickCount when it was posted
};

// Message numbers.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
// The sizes a window answers WM_GETMINMAXINFO with; only the minimum tracking size is used (it
// becomes the widget's minimum size).
struct MINMAXINFO {
    POINT ptReserved{0, 0};
    POINT ptMaxSize{0, 0};
    POINT ptMaxPosition{0, 0};
    POINT ptMinTrackSize{0, 0};
    POINT ptMaxTrackSize{0, 0};
};
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_NCDESTROY = 0x0082;
// A button's check state (a check box, or a control that answers like one).
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WM_SIZE kinds (wParam).
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// Packing of two 16-bit halves into a 32-bit value or a message parameter.
constexpr WORD LOWORD(uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr DWORD MAKELONG(WORD low, WORD high) { return DWORD(low) | (DWORD(high) << 16); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return static_cast<LPARAM>(MAKELONG(low, high)); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(MAKELONG(low, high)); }

// Queues a message for the window and returns at once; false when hwnd is not a window. Safe to
// call from any thread; the message is handled on the user-interface thread, in posting order.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Hands a message to the window's WindowProc now and returns its result (0 when hwnd is not a
// window). From another thread the call waits until the user-interface thread has handled it.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// True while hwnd names a window that has not been destroyed.
BOOL IsWindow(HWND hwnd);
// Destroys the window hwnd names; false when it is not a window.
BOOL DestroyWindow(HWND hwnd);
// Queues WM_QUIT with the exit code: the message loop ends when it arrives.
void PostQuitMessage(int exitCode);

// True once a WM_QUIT has been handled by the queue since the last reset; code receives its exit
// code. Tests watch for it; ResetQuitRequestForTesting clears it.
bool AfxQuitRequested(int* code = nullptr);
void ResetQuitRequestForTesting();

// The Qt event type that carries posted messages (the idle pass counts them as activity).
int PostedMessageEventType();
