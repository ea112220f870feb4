// The progress bar: range, value, the animation of the indeterminate bar, and its drawing.
#include "host/progbar.h"

#include "foundation/msgformat.h"
#include "platform/ui/syscolor.h"

#include <QImage>
#include <QWidget>

CKWProgressBar::CKWProgressBar()
{
    fSurface.fOnPaint = [this](CDC& dc, const RECT&) {
        RECT client{};
        fSurface.GetClientRect(&client);
        dc.FillSolidRect(client, GetSysColor(COLOR_WINDOW));
        Paint(&dc, client.right, client.bottom);
    };
}

CKWProgressBar::~CKWProgressBar()
{
    // The window has to go while this object is whole; in the base destructor fSurface and the
    // overrides of this class would already be gone.
    if (m_hWnd)
        DestroyWindow();
}

bool CKWProgressBar::TranslateWidgetEvent(QEvent* event)
{
    // The surface sees each event first; CWnd gets only those it does not handle.
    if (fSurface.HandleEvent(event))
        return true;
    return CWnd::TranslateWidgetEvent(event);
}

void CKWProgressBar::Repaint()
{
    ++fRepaints;
    if (m_hWnd) {
        fSurface.InvalidateRect(nullptr);
        // Paints at once instead of waiting for the message loop, so the bar moves even while the
        // caller is busy.
        fSurface.UpdateWindow();
    }
}

void CKWProgressBar::SetRange(long low, long high)
{
    fLow = low;
    fHigh = high;
    if (low == high)
        fIndeterminate = true;
    Repaint();
}

long CKWProgressBar::FilledWidth(int width) const
{
    // Also keeps an empty range from dividing by zero.
    if (fValue <= fLow || fHigh <= fLow)
        return 0;
    // Two pixels are left for the frame. The product is taken in 64 bits and before the division:
    // width 102, range 0 to 200 and value 50 give 100 * 50 / 200 = 25.
    return static_cast<long>(static_cast<long long>(width - 2) * (fValue - fLow) / (fHigh - fLow));
}

long CKWProgressBar::SetCurrentValue(long value)
{
    if (value == fValue)
        return value;
    const long previous = fValue;
    RECT client{};
    if (m_hWnd)
        fSurface.GetClientRect(&client);
    // Measured with the old value, then compared with the new one. At width 102 and range 0 to
    // 10000, going from 100 to 199 stays at 1 pixel and paints nothing; 200 gives 2 pixels and
    // repaints.
    const long before = FilledWidth(client.right);
    fValue = value;
    // A long fetch moves the value thousands of times; a move that leaves the fill on the same
    // pixel leaves the picture as it was, and painting it again would only cost time.
    if (!m_hWnd || fIndeterminate || FilledWidth(client.right) != before)
        Repaint();
    return previous;
}

void CKWProgressBar::Goose()
{
    if (++fStep >= kProgressAnimationSteps)
        fStep = 0;
    if (fIndeterminate)
        Repaint();
}

// Draws one tile of the moving pattern: a slanted stripe in the caption colour, lighter towards
// its middle. On failure fPattern stays null and Paint draws the frame alone.
void CKWProgressBar::MakePattern(int height)
{
    fPattern = std::make_unique<CBitmap>();
    if (!fPattern->CreateBitmap(kProgressPatternWidth, height)) {
        fPattern.reset();
        return;
    }
    CImageDC dc(fPattern->GetImage());
    dc.FillSolidRect(0, 0, kProgressPatternWidth, height, GetSysColor(COLOR_WINDOW));
    const COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
    const POINT stripe[4] = {{0, 0}, {24, 0}, {36, height - 1}, {13, height - 1}};
    CRgn region;
    region.CreatePolygonRgn(stripe, 4, ALTERNATE);
    // Confines the fills below to the stripe, leaving the rest of the tile in the window colour.
    dc.SelectClipRgn(&region);
    dc.FillSolidRect(0, 0, kProgressPatternWidth, height, caption);
    const int n = height / 6;
    const int middle = height / 2;
    // Each band is narrower and lighter than the one it covers. At height 18, n is 3 and the bands
    // span rows 6 to 12, 7 to 11 and 8 to 10. Below height 6 there are none.
    for (int i = 0; i < n; ++i) {
        const int top = middle - n + i;
        const int bottom = middle + n - i;
        dc.FillSolidRect(0, top, kProgressPatternWidth, bottom - top, LightenColor(caption, i + 1, n + 1));
    }
    dc.SelectClipRgn(nullptr);
}

void CKWProgressBar::Paint(CDC* dc, int width, int height)
{
    CBrush black(RGB(0, 0, 0));
    const RECT frame{0, 0, width - 1, height - 1};
    if (fIndeterminate) {
        if (!fPattern)
            MakePattern(height);
        if (fPattern) {
            // The last tile may reach past the right edge; the clip cuts it off there and is
            // lifted before the frame is drawn over the pattern.
            dc->IntersectClipRect(0, 0, width - 1, height);
            CImageDC pattern(fPattern->GetImage());
            for (int x = PatternOrigin(); x < width - 1; x += kProgressPatternWidth)
                dc->BitBlt(x, 0, kProgressPatternWidth, height, &pattern, 0, 0);
            dc->SelectClipRgn(nullptr);
        }
        dc->FrameRect(frame, &black);
        return;
    }
    dc->FrameRect(frame, &black);
    const long filled = FilledWidth(width);
    // The fill covers the frame's top and left edges but stops short of its bottom line at height
    // - 2. A full bar is width - 2 wide, so the right line stays visible too.
    if (filled > 0)
        dc->FillSolidRect(RECT{0, 0, static_cast<LONG>(filled), height - 2}, GetSysColor(COLOR_ACTIVECAPTION));
}
