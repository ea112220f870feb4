/*
 * Shows a short text in a small floating pop-up. Update stores the text, makes the window and font
 * while there is no window yet, measures the text, then places, shows and repaints the window. The
 * drawing itself happens in Paint, which the surface calls back and which reads the text and font
 * from the members, so both must be set before a repaint is requested.
 */
#include "view/indicator.h"

#include <QWidget>

#include <algorithm>
#include <cstring>

namespace {
constexpr COLORREF kLabelColor = RGB(255, 255, 224);   // light yellow
}

CIndicatorWindow::CIndicatorWindow(int minimumWidth, int height, BOOL rightAligned)
    : fMinimumWidth(minimumWidth), fCurrentWidth(minimumWidth), fHeight(height), fRightAligned(rightAligned)
{
}

CIndicatorWindow::~CIndicatorWindow()
{
    // The window goes while the font and surface still exist; members are destroyed before the
    // base class destructor runs.
    if (m_hWnd)
        DestroyWindow();
}

QWidget* CIndicatorWindow::CreateWidget(QWidget* /*parentWidget*/, DWORD /*style*/)
{
    // A topmost pop-up with a thin border that never takes the focus.
    auto* w = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    return w;
}

bool CIndicatorWindow::TranslateWidgetEvent(QEvent* event)
{
    if (fSurface.HandleEvent(event))
        return true;
    return CWnd::TranslateWidgetEvent(event);
}

void CIndicatorWindow::Update(int x, int y, const char* text)
{
    fText = text ? text : "";
    RECT rect = fRightAligned ? RECT{x - fCurrentWidth, y, x, y + fHeight} : RECT{x, y, x + fCurrentWidth, y + fHeight};
    if (!m_hWnd) {
        LOGFONT lf{};
        lf.lfHeight = fHeight - 2;
        std::strcpy(lf.lfFaceName, "Arial");
        const BOOL windowMade = CreateEx(0, "IndicatorWindow", nullptr, WS_POPUP | WS_BORDER, rect, nullptr, 0);
        const BOOL fontMade = fFont.CreateFontIndirect(&lf);
        // Both must succeed. Once a window exists this block is skipped, so a failed font leaves
        // the label unready and later calls return early.
        fReady = windowMade && fontMade;
        if (windowMade)
            fSurface.fOnPaint = [this](CDC& dc, const RECT&) { Paint(dc); };
    }
    if (!fReady)
        return;
    CImageDC measure(1, 1);
    CFont* previous = measure.SelectObject(&fFont);
    const SIZE extent = measure.GetTextExtent(fText, fText.GetLength());
    measure.SelectObject(previous);
    // Leaves three pixels on either side, as Paint expects: with a minimum of 36, a text 20 wide
    // gives 30 + 6 = 36 and one 50 wide gives 56.
    fCurrentWidth = std::max<int>(extent.cx, fMinimumWidth - 6) + 6;
    QWidget* w = GetWidget();
    w->setGeometry(rect.left, rect.top, fCurrentWidth, fHeight);
    w->show();
    w->raise();
    fSurface.InvalidateRect(nullptr);
    fSurface.UpdateWindow();
}

void CIndicatorWindow::Hide()
{
    if (m_hWnd)
        ShowWindow(SW_HIDE);
}

void CIndicatorWindow::Paint(CDC& dc)
{
    RECT client;
    fSurface.GetClientRect(&client);
    // The whole area is filled because WA_OpaquePaintEvent keeps Qt from clearing the background
    // first.
    dc.FillSolidRect(client, kLabelColor);
    const CBrush border(RGB(0, 0, 0));
    dc.FrameRect(client, &border);
    CFont* previous = dc.SelectObject(&fFont);
    const COLORREF previousBack = dc.SetBkColor(kLabelColor);
    const UINT previousAlign = dc.SetTextAlign(fRightAligned ? (TA_RIGHT | TA_TOP) : (TA_LEFT | TA_TOP));
    dc.TextOut(fRightAligned ? client.right - 3 : 3, 0, fText);
    dc.SetTextAlign(previousAlign);
    dc.SetBkColor(previousBack);
    dc.SelectObject(previous);
}
