#include "platform/ui/syscolor.h"

#include <QGuiApplication>
#include <QPalette>

COLORREF GetSysColor(int index)
{
    const QPalette palette = QGuiApplication::palette();
    QColor color;
    switch (index) {
    // The title bar of the active window stands out in the palette's highlight.
    case COLOR_ACTIVECAPTION: color = palette.color(QPalette::Active, QPalette::Highlight); break;
    case COLOR_WINDOW: color = palette.color(QPalette::Active, QPalette::Base); break;
    default: return 0;
    }
    return static_cast<COLORREF>(color.red()) | (static_cast<COLORREF>(color.green()) << 8) |
           (static_cast<COLORREF>(color.blue()) << 16);
}
