/*
 * Keeps a window's pixels in a backing image and copies them to the owner's widget when it paints.
 * InvalidateRect gathers a dirty region and schedules a paint; HandleEvent then lets fOnPaint
 * redraw that region in the image, shows the image and lays the caret over it. Drawing through
 * CClientDC goes into the image at once and only asks for it to be shown again. The caret methods
 * and a blink timer share the caret's state and schedule repaints of its rectangle. Overlay lines
 * live in a child widget of their own, apart from the image.
 */
#include "platform/ui/surface.h"

#include "platform/ui/cwnd.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

CWindowSurface::CWindowSurface(CWnd* owner) : fOwner(owner), fDirty(std::make_unique<QRegion>()) {}

// The timer's callback holds a bare pointer to this surface, so the timer must not outlive it.
CWindowSurface::~CWindowSurface() { delete fBlink; }

void CWindowSurface::GetClientRect(RECT* rect) const
{
    if (!rect)
        return;
    QWidget* w = fOwner ? fOwner->GetWidget() : nullptr;
    *rect = w ? RECT{0, 0, w->width(), w->height()} : RECT{};
}

// Replaces the image only when the widget's size has changed. Old pixels keep their place from the
// top left corner and the rest starts white: growing from 100 to 120 wide keeps 100 columns and
// adds 20 white ones. The size is at least 1 x 1, because a painter cannot open on an empty
// QImage.
void CWindowSurface::EnsureImage()
{
    QWidget* w = fOwner ? fOwner->GetWidget() : nullptr;
    const QSize size = w ? w->size().expandedTo(QSize(1, 1)) : QSize(1, 1);
    if (fImage && fImage->size() == size)
        return;
    auto image = std::make_unique<QImage>(size, QImage::Format_RGB32);
    image->fill(Qt::white);
    if (fImage) {
        QPainter copy(image.get());
        copy.drawImage(0, 0, *fImage);
    }
    fImage = std::move(image);
    // What the old image did not cover must be drawn.
    *fDirty += QRect(QPoint(0, 0), size);
}

QImage* CWindowSurface::GetImage()
{
    EnsureImage();
    return fImage.get();
}

void CWindowSurface::InvalidateRect(const RECT* rect)
{
    QWidget* w = fOwner ? fOwner->GetWidget() : nullptr;
    if (!w)
        return;
    const QRect r = rect ? QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top)
                         : QRect(0, 0, w->width(), w->height());
    // An empty or inverted rectangle neither dirties anything nor schedules a paint.
    if (r.isEmpty())
        return;
    *fDirty += r;
    w->update(r);
}

void CWindowSurface::ValidateRect(const RECT* rect)
{
    if (!rect)
        *fDirty = QRegion();
    else
        *fDirty -= QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
}

BOOL CWindowSurface::GetUpdateRect(RECT* rect) const
{
    // RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
    // itself, so the edges are computed from the width and height. Dirty columns 10 to 19 give
    // left 10 and right 20.
    const QRect box = fDirty->boundingRect();
    if (rect)
        *rect = fDirty->isEmpty() ? RECT{} : RECT{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
    return !fDirty->isEmpty();
}

void CWindowSurface::UpdateWindow()
{
    // Unlike update(), repaint() paints before it returns; a hidden widget is not painted and its
    // region stays dirty.
    if (QWidget* w = fOwner ? fOwner->GetWidget() : nullptr)
        w->repaint();
}

// Schedules a paint without adding to the dirty region, so pixels already drawn into the image are
// shown without fOnPaint being asked for them.
void CWindowSurface::ShowChange(const RECT& rect)
{
    if (QWidget* w = fOwner ? fOwner->GetWidget() : nullptr)
        w->update(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
}

bool CWindowSurface::HandleEvent(QEvent* event)
{
    // A paint event that arrives while fOnPaint is running is not taken, which keeps the callback
    // from being entered again.
    if (event->type() != QEvent::Paint || fPainting)
        return false;
    QWidget* w = fOwner ? fOwner->GetWidget() : nullptr;
    if (!w)
        return false;
    EnsureImage();
    if (!fDirty->isEmpty() && fOnPaint) {
        fPainting = true;
        // The region is moved out before the callback runs, so whatever fOnPaint invalidates is
        // kept for the next paint instead of being cleared with this one.
        const QRegion dirty = *fDirty;
        *fDirty = QRegion();
        {
            CImageDC dc(fImage.get());
            // The clip is the exact region, while fOnPaint is told only its bounding box; drawing
            // in the gaps between dirty rectangles leaves the image as it was.
            dc.GetPainter()->setClipRegion(dirty);
            const QRect box = dirty.boundingRect();
            fOnPaint(dc, RECT{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()});
        }
        fPainting = false;
    } else {
        *fDirty = QRegion();
    }
    QPainter painter(w);
    const QRect shown = static_cast<QPaintEvent*>(event)->rect();
    painter.drawImage(shown, *fImage, shown);
    // The exclusive-or works on the widget just after the image was copied there, so a repaint
    // never inverts an already inverted caret and the image itself stays free of it.
    if (IsCaretVisible()) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(QRect(fCaretPos.x, fCaretPos.y, fCaretWidth, fCaretHeight),
                         QColor(GetRValue(fCaretColor), GetGValue(fCaretColor), GetBValue(fCaretColor)));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    return true;
}

// --- Caret ------------------------------------------------------------------------------------------

BOOL CWindowSurface::IsCaretVisible() const { return fCaretMade && fCaretShown > 0 && fBlinkOn; }

void CWindowSurface::CaretChanged()
{
    if (QWidget* w = fOwner ? fOwner->GetWidget() : nullptr)
        w->update(QRect(fCaretPos.x, fCaretPos.y, fCaretWidth, fCaretHeight));
}

void CWindowSurface::CreateCaret(int width, int height, COLORREF color)
{
    // Goes first, while the old position and size still stand, so that the old caret's rectangle
    // is repainted.
    DestroyCaret();
    fCaretMade = true;
    fCaretWidth = std::max(1, width);
    fCaretHeight = std::max(1, height);
    fCaretColor = color & 0xFFFFFF;
    fCaretShown = 0;   // a new caret starts hidden
    fBlinkOn = true;
    if (!fBlink && QCoreApplication::instance()) {
        fBlink = new QTimer;
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        // The flash time covers one on and one off phase, so 1000 ms switches the caret every 500.
        // The timer is kept when the caret is destroyed and serves the next one.
        fBlink->setInterval(flash > 0 ? flash / 2 : 500);
        QObject::connect(fBlink, &QTimer::timeout, [this] {
            fBlinkOn = !fBlinkOn;
            CaretChanged();
        });
    }
}

void CWindowSurface::DestroyCaret()
{
    if (!fCaretMade)
        return;
    CaretChanged();
    fCaretMade = false;
    fCaretShown = 0;
    if (fBlink)
        fBlink->stop();
}

void CWindowSurface::ShowCaret()
{
    if (!fCaretMade)
        return;
    ++fCaretShown;
    if (fCaretShown > 1)
        fCaretShown = 1;   // like the system caret: showing a shown caret changes nothing
    // Starting the timer again restarts its interval, so the caret is seen for a full phase first.
    fBlinkOn = true;
    if (fBlink && fCaretShown > 0)
        fBlink->start();
    CaretChanged();
}

void CWindowSurface::HideCaret()
{
    if (!fCaretMade)
        return;
    // Hides have no lower limit, though shows stop at one. Two hides on a shown caret go from 1 to
    // -1, and a single show then reaches only 0, which is still hidden.
    --fCaretShown;
    if (fBlink && fCaretShown <= 0)
        fBlink->stop();
    CaretChanged();
}

void CWindowSurface::SetCaretPos(int x, int y)
{
    if (!fCaretMade)
        return;
    // Called before and after the move, because the old rectangle has to be cleared as well as the
    // new one drawn.
    CaretChanged();
    fCaretPos = POINT{x, y};
    fBlinkOn = true;
    if (fBlink && fBlink->isActive())
        fBlink->start();   // the caret shows at once where it went
    CaretChanged();
}

// --- CClientDC -------------------------------------------------------------------------------------

CClientDC::CClientDC(CWindowSurface& surface) : CImageDC(surface.GetImage()), fSurface(surface) {}

// Nothing records where the DC drew, so the whole client area is shown again.
CClientDC::~CClientDC()
{
    RECT all;
    fSurface.GetClientRect(&all);
    fSurface.ShowChange(all);
}

// --- Overlay ----------------------------------------------------------------------------------------

namespace {

// A transparent child over the whole window, above the window's own children, that draws the
// overlay's lines and lets every mouse event through.
class TOverlayWidget : public QWidget {
public:
    explicit TOverlayWidget(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(kName);
    }
    static constexpr const char* kName = "tarnvale-overlay";
    std::vector<CWindowSurface::TOverlayLine> fLines;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (const CWindowSurface::TOverlayLine& line : fLines) {
            painter.setPen(QPen(Qt::black, 1, line.style == PS_SOLID ? Qt::SolidLine : Qt::DotLine));
            painter.drawLine(line.x0, line.y0, line.x1, line.y1);
        }
    }
};

} // namespace

void CWindowSurface::SetOverlay(const std::vector<TOverlayLine>& lines)
{
    // Stored even when there is no widget, so GetOverlay still returns the last lines given.
    fOverlay = lines;
    QWidget* w = fOwner ? fOwner->GetWidget() : nullptr;
    if (!w)
        return;
    // The child is found by its name, and the cast relies on no other direct child using that
    // name. Looking at direct children only keeps the overlay of a nested window out of it.
    auto* overlay = static_cast<TOverlayWidget*>(w->findChild<QWidget*>(TOverlayWidget::kName, Qt::FindDirectChildrenOnly));
    if (lines.empty()) {
        delete overlay;
        return;
    }
    if (!overlay)
        overlay = new TOverlayWidget(w);
    overlay->fLines = lines;
    // The size is taken anew and the child raised on each call, so it covers the window as it is
    // now, including children added since the last call.
    overlay->setGeometry(0, 0, w->width(), w->height());
    overlay->raise();
    overlay->show();
    overlay->update();
}
