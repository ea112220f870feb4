// Keyboard and mouse input as window messages carry it: virtual-key codes, the key and button
// flags of mouse messages, scroll-bar notification codes, and the translation of Qt's input
// events into those values.
#pragma once

#include "platform/ui/cwnd.h"

class QKeyEvent;
class QMouseEvent;

// Virtual-key codes.
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_SEPARATOR = 0x6C;
constexpr UINT VK_F2 = 0x71;
constexpr UINT VK_F3 = 0x72;
constexpr UINT VK_F4 = 0x73;
constexpr UINT VK_F5 = 0x74;
constexpr UINT VK_F6 = 0x75;

// Key and button flags of mouse messages (wParam).
constexpr UINT MK_LBUTTON = 0x0001;
constexpr UINT MK_RBUTTON = 0x0002;
constexpr UINT MK_SHIFT = 0x0004;
constexpr UINT MK_CONTROL = 0x0008;
constexpr UINT MK_MBUTTON = 0x0010;

// One wheel notch.
constexpr int WHEEL_DELTA = 120;

// Scroll-bar notification codes (low word of WM_VSCROLL / WM_HSCROLL).
constexpr int SB_LINEUP = 0;
constexpr int SB_LINELEFT = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_LINERIGHT = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGELEFT = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_PAGERIGHT = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_TOP = 6;
constexpr int SB_LEFT = 6;
constexpr int SB_BOTTOM = 7;
constexpr int SB_RIGHT = 7;
constexpr int SB_ENDSCROLL = 8;

// The virtual-key code of a key event; 0 for keys without one here.
UINT VirtualKeyOf(const QKeyEvent* event);
// The character a key event types as WM_CHAR would carry it (Latin-1, Enter 13, Tab 9, Backspace
// 8, Esc 27, Ctrl+letter 1..26); -1 when it types none.
int CharacterOf(const QKeyEvent* event);
// MK_ flags of a mouse event: buttons held and Shift/Ctrl.
UINT MouseFlagsOf(const QMouseEvent* event);
// Whether Shift / Ctrl are down now, as GetKeyState would tell.
bool ShiftKeyDown();
bool ControlKeyDown();
