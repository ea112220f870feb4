/*
 * Turns Qt key and mouse events into the numbers window messages carry. A key event has two
 * independent translations, one to a key code and one to a typed character, with 0 and -1 as their
 * "none". No state is kept between calls.
 */
#include "platform/ui/input.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

UINT VirtualKeyOf(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own, which would otherwise give 0.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_F2: return VK_F2;
    case Qt::Key_F3: return VK_F3;
    case Qt::Key_F4: return VK_F4;
    case Qt::Key_F5: return VK_F5;
    case Qt::Key_F6: return VK_F6;
    default: break;
    }
    // key() ignores Shift for letters, so c and C both give 'A' + 2 = 67.
    if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        return static_cast<UINT>('A' + (event->key() - Qt::Key_A));
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9)
        return static_cast<UINT>('0' + (event->key() - Qt::Key_0));
    return 0;
}

int CharacterOf(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    default: break;
    }
    // Must precede the text test, which turns down control characters below 32. Ctrl+C gives 1 + 2
    // = 3.
    if ((event->modifiers() & Qt::ControlModifier) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        return 1 + (event->key() - Qt::Key_A);
    const QString text = event->text();
    if (text.size() != 1)
        return -1;
    const char16_t c = text.at(0).unicode();
    // Unicode's first 256 codes match Latin-1; the euro sign, 8364, gives -1.
    if (c < 32 || c > 255 || c == 127)
        return -1;
    return c;
}

UINT MouseFlagsOf(const QMouseEvent* event)
{
    UINT flags = 0;
    // On a release, Qt no longer counts the button just let go, so its flag is absent.
    const Qt::MouseButtons buttons = event->buttons();
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    if (event->modifiers() & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (event->modifiers() & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

// Asks for the state at the moment of the call, not as of the last event handled.
bool ShiftKeyDown() { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }
bool ControlKeyDown() { return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier; }
