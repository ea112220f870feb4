/*
 * Shows recorded print pages one at a time in a window of their own, and can also draw one into an
 * image. The window and its page widget share one TPreviewPages, so pages added to it later are
 * seen by both once Refresh is called. Page and zoom changes end in ShowPage, which brings the
 * paper, buttons and status text into line with fPage and fZoom. Close, Print and the frame's own
 * close box hand control to the document instead of closing the frame directly.
 */
#include "view/printpreview.h"

#include "documents/tarnedoc.h"
#include "platform/ui/cprint.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPicture>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

const char* const kButtonTexts[CPrintPreviewWnd::kButtonCount] = {"&Print...", "&Next Page", "Pre&v Page",
                                                                  "Zoom &In",  "Zoom &Out",  "&Close"};
constexpr int kMaxZoom = 2;
constexpr int kPaperGap = 10;

// Draws a recorded page scaled into the paper rectangle.
void DrawPicture(QPainter& painter, const QPicture& picture, const QSize& paper, const QRectF& target)
{
    // The scale below divides by the paper's width and height, so an empty size must stop here.
    if (paper.isEmpty())
        return;
    painter.save();
    // The clip is set while the painter still uses the target's coordinates; after the translate
    // and scale the same rectangle would cover another area. A paper 800 units wide in a target
    // 400 wide gives a factor of 0.5.
    painter.setClipRect(target);
    painter.translate(target.topLeft());
    painter.scale(target.width() / paper.width(), target.height() / paper.height());
    painter.drawPicture(0, 0, picture);
    painter.restore();
}

} // namespace

// The window itself: closing it is the Close button.
class TPreviewFrame : public QWidget {
public:
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (onClose) {
            // The event is refused so that Qt leaves the frame open, and the callback decides what
            // happens to it. It runs from a copy because the destructor of CPrintPreviewWnd clears
            // onClose, which would destroy the function while it is being called.
            event->ignore();
            const std::function<void()> close = onClose;
            close();
            return;
        }
        QWidget::closeEvent(event);
    }
};

// One page on grey, as large as the view lets it be.
class TPreviewPage : public QWidget {
public:
    explicit TPreviewPage(std::shared_ptr<TPreviewPages> pages) : fPages(std::move(pages)) {}
    int page = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(128, 128, 128));
        if (!fPages || page < 0 || page >= static_cast<int>(fPages->pages.size()) || fPages->paper.isEmpty())
            return;
        const QSize paper = fPages->paper;
        const QRect room = rect().adjusted(kPaperGap, kPaperGap, -kPaperGap, -kPaperGap);
        if (room.width() <= 0 || room.height() <= 0)
            return;
        // The smaller ratio wins so that the whole sheet fits. A room of 600 by 700 and paper of
        // 800 by 1000 give 0.75 and 0.7, so the sheet is 560 by 700, centred in the room.
        const double scale =
            std::min(static_cast<double>(room.width()) / paper.width(), static_cast<double>(room.height()) / paper.height());
        QRectF sheet(0, 0, paper.width() * scale, paper.height() * scale);
        sheet.moveCenter(QRectF(room).center());
        // The shadow, 4 pixels right and down, goes first so that the white sheet covers all but
        // its edge.
        painter.fillRect(sheet.translated(4, 4), QColor(64, 64, 64));
        painter.fillRect(sheet, Qt::white);
        DrawPicture(painter, *fPages->pages[static_cast<size_t>(page)], paper, sheet);
        painter.setPen(Qt::black);
        painter.drawRect(sheet);
    }

private:
    std::shared_ptr<TPreviewPages> fPages;
};

CPrintPreviewWnd::CPrintPreviewWnd(CTarnvaleDoc* document, std::shared_ptr<TPreviewPages> pages)
    : fDocument(document), fPages(std::move(pages))
{
    fFrame = new TPreviewFrame;
    // The frame is freed by the destructor's deleteLater, so a close must not delete it as well.
    fFrame->setAttribute(Qt::WA_DeleteOnClose, false);
    fFrame->setWindowTitle(QString::fromLatin1(document ? document->GetUIName().GetString() : "") + " - Print Preview");
    auto* column = new QVBoxLayout(fFrame);
    column->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    for (int i = 0; i < kButtonCount; ++i) {
        fButtons[i] = new QPushButton(QString::fromLatin1(kButtonTexts[i]), fFrame);
        bar->addWidget(fButtons[i]);
    }
    fStatus = new QLabel(fFrame);
    bar->addSpacing(12);
    bar->addWidget(fStatus);
    bar->addStretch(1);
    column->addLayout(bar);
    fPageView = new TPreviewPage(fPages);
    fScroller = new QScrollArea(fFrame);
    // The scroll area takes ownership of the page widget and is itself a child of the frame, so
    // deleting the frame frees both.
    fScroller->setWidget(fPageView);
    fScroller->setWidgetResizable(true);
    fScroller->setAlignment(Qt::AlignCenter);
    column->addWidget(fScroller, 1);

    CTarnvaleDoc* owner = fDocument;
    QObject::connect(fButtons[kNextPage], &QPushButton::clicked, [this] { NextPage(); });
    QObject::connect(fButtons[kPrevPage], &QPushButton::clicked, [this] { PrevPage(); });
    QObject::connect(fButtons[kZoomIn], &QPushButton::clicked, [this] { ZoomIn(); });
    QObject::connect(fButtons[kZoomOut], &QPushButton::clicked, [this] { ZoomOut(); });
    // Close and Print end this window: nothing of it is used after the document takes over.
    QObject::connect(fButtons[kClose], &QPushButton::clicked, [owner] { owner->ClosePrintPreview(); });
    // The document pointer is captured by value instead of being read through this, so it still
    // serves for OnFilePrint after the preview has ended.
    QObject::connect(fButtons[kPrint], &QPushButton::clicked, [owner] {
        owner->ClosePrintPreview();
        owner->OnFilePrint();
    });
    fFrame->onClose = [owner] { owner->ClosePrintPreview(); };
    fFrame->resize(640, 760);
    Refresh();
}

CPrintPreviewWnd::~CPrintPreviewWnd()
{
    // The frame outlives this object until the event loop deletes it. The callback and the button
    // connections, some of which capture this, are therefore cut first, so that no late click or
    // close event reaches a destroyed object.
    fFrame->onClose = nullptr;
    for (QPushButton* button : fButtons)
        button->disconnect();
    fFrame->hide();
    // A button of this window may be the one whose click closes it.
    fFrame->deleteLater();
}

void CPrintPreviewWnd::Show()
{
    fFrame->show();
    fFrame->raise();
}

int CPrintPreviewWnd::GetPageCount() const { return fPages ? static_cast<int>(fPages->pages.size()) : 0; }

bool CPrintPreviewWnd::IsComplete() const { return fPages && fPages->ended; }

QString CPrintPreviewWnd::GetStatusText() const
{
    if (GetPageCount() == 0)
        return IsComplete() ? QStringLiteral("No pages") : QStringLiteral("Preparing pages...");
    // The page is stored from 0 and shown from 1: fPage 1 of 3 pages reads "Page 2 of 3", with
    // dots added while more pages may come.
    QString text = QStringLiteral("Page %1 of %2").arg(fPage + 1).arg(GetPageCount());
    if (!IsComplete())
        text += QStringLiteral("...");
    return text;
}

void CPrintPreviewWnd::Refresh()
{
    // With no pages the upper bound is held at 0, since std::clamp needs a range that is not
    // reversed. The page being read stays put when pages are added behind it.
    fPage = std::clamp(fPage, 0, std::max(0, GetPageCount() - 1));
    ShowPage();
}

void CPrintPreviewWnd::ShowPage()
{
    fPageView->page = fPage;
    fButtons[kNextPage]->setEnabled(fPage + 1 < GetPageCount());
    fButtons[kPrevPage]->setEnabled(fPage > 0);
    fButtons[kZoomIn]->setEnabled(fZoom < kMaxZoom);
    fButtons[kZoomOut]->setEnabled(fZoom > 0);
    fStatus->setText(GetStatusText());
    if (fZoom == 0) {
        fScroller->setWidgetResizable(true);
    } else {
        // At zoom 1 the page widget is twice the viewport in both directions, at zoom 2 three
        // times. Automatic resizing must be off, or the scroll area would fit the widget back to
        // its viewport. The paper grows because paintEvent fits it to the widget.
        fScroller->setWidgetResizable(false);
        fPageView->resize(fScroller->viewport()->size() * (1 + fZoom));
    }
    fPageView->update();
}

void CPrintPreviewWnd::NextPage()
{
    if (fPage + 1 < GetPageCount())
        ++fPage;
    ShowPage();
}

void CPrintPreviewWnd::PrevPage()
{
    if (fPage > 0)
        --fPage;
    ShowPage();
}

void CPrintPreviewWnd::ZoomIn()
{
    fZoom = std::min(fZoom + 1, kMaxZoom);
    ShowPage();
}

void CPrintPreviewWnd::ZoomOut()
{
    fZoom = std::max(fZoom - 1, 0);
    ShowPage();
}

QWidget* CPrintPreviewWnd::GetWidget() const { return fFrame; }

QImage CPrintPreviewWnd::RenderPage(int page, int width) const
{
    if (!fPages || page < 0 || page >= GetPageCount() || fPages->paper.isEmpty() || width <= 0)
        return {};
    const QSize paper = fPages->paper;
    // The height follows the paper's proportions, with the fraction dropped: width 400 on paper of
    // 800 by 1000 gives 500.
    const int height = static_cast<int>(static_cast<double>(width) * paper.height() / paper.width());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    DrawPicture(painter, *fPages->pages[static_cast<size_t>(page)], paper, QRectF(0, 0, width, height));
    return image;
}
