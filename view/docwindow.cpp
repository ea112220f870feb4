#include "view/docwindow.h"

#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/winactivation.h"
#include "view/tarnevw.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace {

QMdiArea* MainDocumentArea()
{
    CWinApp* app = AfxGetApp();
    CWnd* main = app ? app->m_pMainWnd : nullptr;
    auto* window = main ? qobject_cast<QMainWindow*>(main->GetWidget()) : nullptr;
    return window ? qobject_cast<QMdiArea*>(window->centralWidget()) : nullptr;
}

// A new document window lies inside the work area: one title bar lower and further right than the
// window that was active (at the top left corner when there was none or when that would leave
// the area), and no larger than the area.
void PlaceInWorkArea(QMdiArea* area, QMdiSubWindow* sub, QMdiSubWindow* previous, QSize size)
{
    const QSize room = area->viewport()->size();
    if (room.width() > 0 && room.height() > 0)
        size = size.boundedTo(room).expandedTo(sub->minimumSize());
    sub->resize(size);
    const int step = std::max(sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub), 16);
    QPoint at(0, 0);
    if (previous && previous != sub && !previous->isMaximized() && !previous->isMinimized())
        at = previous->pos() + QPoint(step, step);
    if (at.x() + size.width() > room.width() || at.y() + size.height() > room.height())
        at = QPoint(0, 0);
    sub->move(at);
}

} // namespace

CTarnvaleDocWindow::~CTarnvaleDocWindow()
{
    if (m_hWnd)
        DestroyWindow();
}

void CTarnvaleDocWindow::InitialUpdateFrame(CDocument* document, BOOL visible)
{
    if (!m_hWnd && MainDocumentArea())
        CreateDocumentWindow(document);
    CFrameWnd::InitialUpdateFrame(document, visible);
    if (m_hWnd && visible)
        ShowWindow(SW_SHOW);
}

BOOL CTarnvaleDocWindow::CreateDocumentWindow(CDocument* document)
{
    const RECT rect{0, 0, 640, 400};
    if (!CreateEx(0, "TarnvaleDocWindow", document ? document->GetTitle().GetString() : "", WS_OVERLAPPEDWINDOW, rect,
                  nullptr, 0))
        return FALSE;
    if (QMdiArea* area = MainDocumentArea()) {
        QMdiSubWindow* previous = area->activeSubWindow();
        QMdiSubWindow* sub = area->addSubWindow(GetWidget());
        PlaceInWorkArea(area, sub, previous, QSize(rect.right, rect.bottom + 30));
        if (GetEditorApp().fMaximizeChildren == 2)
            sub->showMaximized();
        else
            sub->show();
    }
    if (!OnCreateClient(document))
        return FALSE;
    // The work area activated the window as it was shown, before it had a view to give the keys
    // to: the new view takes them now (or when the main window is active again).
    if (IsCurrentFrame(this))
        FocusActiveView(this);
    return TRUE;
}

BOOL CTarnvaleDocWindow::OnCreateClient(CDocument* document)
{
    QWidget* w = GetWidget();
    const int width = w->width(), height = w->height();
    auto* doc = dynamic_cast<CTarnvaleDoc*>(document);
    CTarnvaleView* first = nullptr;
    for (POSITION pos = fViews.GetHeadPosition(); pos && !first;)
        first = dynamic_cast<CTarnvaleView*>(fViews.GetNext(pos));
    const BOOL managerMade = fViewManager.Create(CRect(0, 0, width, height - kStatusBarHeight), this, 0, doc, first);
    const BOOL barMade = fStatusBar.Create(RECT{0, height - kStatusBarHeight, width, height}, this, 0);
    return managerMade && barMade;
}

void CTarnvaleDocWindow::OnSize(UINT type, int cx, int cy)
{
    CFrameWnd::OnSize(type, cx, cy);
    // The size given while the window is made is not the user's choice.
    if (fFirstSize)
        GetEditorApp().SetMDISizePref(static_cast<long>(type));
    fFirstSize = true;
    if (fViewManager.m_hWnd)
        fViewManager.ResizeTo(POINT{cx, std::max(0, cy - kStatusBarHeight)});
    if (fStatusBar.m_hWnd && fStatusBar.GetWidget())
        fStatusBar.GetWidget()->setGeometry(0, cy - kStatusBarHeight, cx, kStatusBarHeight);
    UpdateMinimumSize();
}

void CTarnvaleDocWindow::OnGetMinMaxInfo(MINMAXINFO* info)
{
    if (!fViewManager.m_hWnd)
        return;
    MINMAXINFO managerInfo;
    fViewManager.OnGetMinMaxInfo(&managerInfo);
    // The window is its client area (the sub-window around it adds the frame).
    info->ptMinTrackSize.x = managerInfo.ptMinTrackSize.x;
    info->ptMinTrackSize.y = managerInfo.ptMinTrackSize.y + kStatusBarHeight;
    if (fStatusBar.m_hWnd) {
        MINMAXINFO barInfo;
        CKStatusBar::OnGetMinMaxInfo(&barInfo);
        info->ptMinTrackSize.x = std::max(info->ptMinTrackSize.x, barInfo.ptMinTrackSize.x);
    }
}

void CTarnvaleDocWindow::UpdateMinimumSize()
{
    QWidget* w = GetWidget();
    if (!w || !fViewManager.m_hWnd)
        return;
    MINMAXINFO info;
    OnGetMinMaxInfo(&info);
    const QSize minimum(static_cast<int>(info.ptMinTrackSize.x), static_cast<int>(info.ptMinTrackSize.y));
    if (w->minimumSize() != minimum)
        w->setMinimumSize(minimum);
    // The sub-window the user drags adds its frame and caption around the window.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
        const QSize frame = sub->size() - sub->contentsRect().size();
        if (sub->minimumSize() != minimum + frame)
            sub->setMinimumSize(minimum + frame);
    }
}

void CTarnvaleDocWindow::UpdateStatusBar()
{
    fStatusBar.OnUpdateCmdUI(this);
    UpdateMinimumSize();
}

void CTarnvaleDocWindow::OnClose()
{
    if (auto* document = dynamic_cast<CTarnvaleDoc*>(GetActiveDocument()))
        document->DoFileClose();
    else
        CFrameWnd::OnClose();
}

void CTarnvaleDocWindow::OnDestroy()
{
    // The sub-window of the work area that holds this window goes with it; the next document's
    // window comes forward.
    if (QWidget* w = GetWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
            const bool maximised = sub->isMaximized();
            if (QMdiArea* area = sub->mdiArea()) {
                // The window active before this one comes forward (the work area on its own
                // would pick the first one opened), read before the removal changes the history.
                const bool wasActive = area->activeSubWindow() == sub;
                QList<QMdiSubWindow*> left = area->subWindowList(QMdiArea::ActivationHistoryOrder);
                left.removeAll(sub);
                area->removeSubWindow(sub);
                if ((wasActive || !area->activeSubWindow()) && !left.isEmpty())
                    area->setActiveSubWindow(left.last());
                // A maximised window's successor fills the work area as it did.
                if (QMdiSubWindow* next = area->activeSubWindow(); next && maximised)
                    next->showMaximized();
            }
            sub->hide();
            sub->deleteLater();
        }
    SetActiveView(nullptr);
    if (fViewManager.m_hWnd)
        fViewManager.DestroyWindow();
    if (fStatusBar.m_hWnd)
        fStatusBar.DestroyWindow();
    CFrameWnd::OnDestroy();
}

BOOL CTarnvaleDocWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_GOOSE_PRINTER) {
        if (auto* document = dynamic_cast<CTarnvaleDoc*>(GetActiveDocument()))
            document->GoosePrinter();
        *result = 0;
        return TRUE;
    }
    return CFrameWnd::OnMessage(message, wParam, lParam, result);
}
