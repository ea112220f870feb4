/*
 * Draws a triangle control and turns a left click into a change of state. The Qt widget from
 * CreateWidget forwards paint and release events to the control, which holds the open flag, asks
 * for a repaint and posts WM_COMMAND to its parent. Painting only reads the flag, so a change made
 * without an update shows at the next paint.
 */
#include "platform/ui/disclosure.h"

#include "platform/ui/cdc.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace {

CString gClassName;

COLORREF ButtonFace(const QWidget* widget)
{
    const QColor c = widget->palette().color(QPalette::Button);
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}

} // namespace

// The control's widget: paints through the control and hands it the left button's release.
class TDisclosureWidget : public QWidget {
public:
    TDisclosureWidget(CDisclosureTriangle* owner, QWidget* parent) : QWidget(parent), fOwner(owner) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        CDC dc(&painter);
        fOwner->OnPaint(&dc, width(), height());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            fOwner->OnLButtonUp(event->position().toPoint().x(), event->position().toPoint().y());
        QWidget::mouseReleaseEvent(event);
    }

private:
    // Not owned; events are passed on without a check, so the control must outlive its widget's
    // events.
    CDisclosureTriangle* fOwner;
};

const CString& CDisclosureTriangle::GetClassName()
{
    return gClassName;
}

BOOL CDisclosureTriangle::Create(const RECT& rect, DWORD style, CWnd* parent, UINT id)
{
    if (gClassName.IsEmpty())
        gClassName = "TarnvaleDisclosureTriangle";   // parent DC, redraw on resize; no cursor, brush or icon
    fControlID = id;
    return CWnd::Create(gClassName, "", style | WS_CHILD, rect, parent, id);
}

QWidget* CDisclosureTriangle::CreateWidget(QWidget* parentWidget, DWORD)
{
    return new TDisclosureWidget(this, parentWidget);
}

BOOL CDisclosureTriangle::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == BM_GETCHECK) {
        *result = fOpen ? 1 : 0;
        return TRUE;
    }
    return CWnd::OnMessage(message, wParam, lParam, result);
}

void CDisclosureTriangle::OnPaint(CDC* dc, int w, int h)
{
    // The client area and one pixel more to the right and below in the button face, then the
    // triangle in olive with the default pen.
    dc->FillSolidRect(RECT{0, 0, w + 1, h + 1}, ButtonFace(GetWidget()));
    // The outline ends where it began. At 32 by 32 the open shape is (0,0), (32,0), (16,32) and
    // the closed one (0,0), (0,32), (32,16).
    POINT points[4];
    points[0] = POINT{0, 0};
    if (fOpen) {
        points[1] = POINT{w, 0};
        points[2] = POINT{(w + 1) / 2, h};
    } else {
        points[1] = POINT{0, h};
        points[2] = POINT{w, (h + 1) / 2};
    }
    points[3] = POINT{0, 0};
    CBrush olive(RGB(192, 192, 0));
    CBrush* old = dc->SelectObject(&olive);
    dc->Polygon(points, 4);
    // The old brush goes back before olive is destroyed, so that dc is not left with a dead brush.
    dc->SelectObject(old);
}

void CDisclosureTriangle::OnLButtonUp(int x, int y)
{
    QWidget* widget = GetWidget();
    // Qt sends the release to the widget that got the press, even after the pointer has left it;
    // dragging away thus cancels the click. At a width of 32, x = 31 counts and 32 does not.
    if (!widget || x < 0 || y < 0 || x >= widget->width() || y >= widget->height())
        return;
    fOpen = !fOpen;
    widget->update();
    // Posted after the flip, so a parent that asks for the state on this command gets the new one.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(fControlID), 0), reinterpret_cast<LPARAM>(m_hWnd));
}
