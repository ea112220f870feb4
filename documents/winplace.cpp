/*
 * Turns window frames into text and back to remember where dialogs stood, and works out where a
 * dialog goes when it is shown. Saving runs from the window's frame through text to the
 * application profile. Restoring parses that text, picks a screen, shifts the rectangle into it
 * and moves the window, with the computed default place as fallback. That default placer is also
 * registered with the host windows at program start. The margin conversions stand apart from all
 * this.
 */
#include "documents/winplace.h"

#include "documents/editorapp.h"
#include "foundation/icc.h"
#include "host/hostplace.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/screens.h"

#include <QWidget>

#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kSection = "SavedWindowPositions";

RECT WindowRect(CWnd* window)
{
    const QWidget* widget = window ? window->GetWidget() : nullptr;
    if (!widget)
        return RECT{};
    const QRect g = widget->frameGeometry();
    // QRect's own right() and bottom() lie one pixel inside, so the edges are built from width and
    // height; right - left is then the true width.
    return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void MoveTo(CWnd* window, LONG x, LONG y)
{
    // frameGeometry() and move() both count the window frame, so a position read by WindowRect can
    // be handed back here without drift.
    if (QWidget* widget = window ? window->GetWidget() : nullptr)
        if (widget->frameGeometry().topLeft() != QPoint(x, y))
            widget->move(x, y);
}

} // namespace

CString StringFromRect(const RECT& rect)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%ld,%ld,%ld,%ld)", static_cast<long>(rect.left), static_cast<long>(rect.top),
                  static_cast<long>(rect.right), static_cast<long>(rect.bottom));
    return text;
}

BOOL RectFromString(const char* text, RECT* rect)
{
    long l = 0, t = 0, r = 0, b = 0;
    char tail = 0;
    // The extra %c catches text after the closing parenthesis: "(1,2,3,4)x" converts five items
    // and is refused. *rect is written only after this test, so a failure leaves it untouched.
    if (!text || std::sscanf(text, " (%ld,%ld,%ld,%ld)%c", &l, &t, &r, &b, &tail) != 4)
        return FALSE;
    if (rect)
        *rect = RECT{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
    return TRUE;
}

BOOL GetSavedWindowPosition(const char* key, RECT* rect)
{
    return RectFromString(GetEditorApp().GetProfileString(kSection, key, ""), rect);
}

void SaveWindowPosition(const char* key, CWnd* window)
{
    GetEditorApp().WriteProfileString(kSection, key, StringFromRect(WindowRect(window)));
}

RECT FindMonitorBoundsForRect(const RECT& rect)
{
    const std::vector<RECT> screens = GetScreenRects();
    RECT bounds = screens.front();
    if (screens.size() > 1) {
        RECT found = MonitorFromRect(rect);
        // An empty rectangle means no screen was found. The main window's screen is tried next,
        // then the first in the list.
        if (found.right <= found.left) {
            found = MonitorFromRect(WindowRect(AfxGetMainWnd()));
            if (found.right <= found.left)
                found = screens.front();
        }
        bounds = found;
    }
    return bounds;
}

void FitRectToRect(RECT& rect, const RECT& bounds)
{
    // Bounds 0..1000 and a span 900..1200 give 700..1000. A span larger than the bounds starts at
    // the low bound and sticks out at the high end.
    auto fit = [](LONG& low, LONG& high, LONG boundLow, LONG boundHigh) {
        const LONG size = high - low;
        if (low < boundLow || size > boundHigh - boundLow)
            low = boundLow;
        else if (high > boundHigh)
            low = boundHigh - size;
        high = low + size;
    };
    fit(rect.top, rect.bottom, bounds.top, bounds.bottom);
    fit(rect.left, rect.right, bounds.left, bounds.right);
}

void PositionDialog(CWnd* window)
{
    CWnd* main = AfxGetMainWnd();
    if (!main || !main->GetWidget() || !window)
        return;
    const RECT area = WindowRect(main);
    const long W = area.right, H = area.bottom;   // from the screen origin
    const RECT own = WindowRect(window);
    const long w = own.right - own.left, h = own.bottom - own.top;
    const SIZE full = GetPrimaryScreenSize();
    long x = W / 2 - w / 2;
    if (x < 0)
        x = w < W ? (W - w) / 2 : 0;
    else if (x + w > full.cx)
        x = full.cx - w;
    // With H = 900, a height of 700 gives -50 and so becomes 100, plain centring; a height of 450
    // gives 75, less than H / 10, and becomes 225.
    long y = H / 3 - h / 2;
    if (y < 0)
        y = h < H ? (H - h) / 2 : 0;
    else if (y + h > full.cy)
        y = full.cy - h;
    else if (y < H / 10)
        y = (H - h) / 2;
    MoveTo(window, static_cast<LONG>(x), static_cast<LONG>(y));
}

// The host windows (the directory browser) first show where the other dialogs do.
namespace {
// The comma expression makes the registration run during static initialisation; the constant
// itself carries no information.
const bool gHostPlacerSet = (SetHostDialogPlacer(PositionDialog), true);
} // namespace

void PositionDialogWithSavedCoordinates(const char* key, CWnd* window)
{
    RECT saved;
    // saved is uninitialised until this succeeds, so the fallback must return before it is used.
    if (!GetSavedWindowPosition(key, &saved)) {
        PositionDialog(window);
        return;
    }
    FitRectToRect(saved, FindMonitorBoundsForRect(saved));
    MoveTo(window, saved.left, saved.top);
}

long UMtoCP(double value, int unit)
{
    switch (unit) {
    // A point is 1/72 inch, so an inch is 7200 hundredths and a centimetre 7200 / 2.54, about
    // 2834.65.
    case kUMInches: return static_cast<long>(value * 7200);
    case kUMCentimetres: return static_cast<long>(value * 2834.65);
    case kUMPoints: return static_cast<long>(value * 100);
    default:
        ICC_Check(2, "Invalid unit of measure detected.");
        return -1;
    }
}

double CPtoUM(long value, int unit)
{
    double result;
    switch (unit) {
    case kUMInches: result = value / 7200.0; break;
    case kUMCentimetres: result = value / 2834.65; break;
    case kUMPoints: result = value / 100.0; break;
    default:
        ICC_Check(2, "Invalid unit of measure detected.");
        return -1;
    }
    // Rounding hides the fraction cut off by UMtoCP: 1 cm is stored as 2834, which divides back to
    // 0.99977 and is returned as 1.0.
    return std::round(result * 1000.0) / 1000.0;
}
