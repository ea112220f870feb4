#include "view/viewmgr.h"

#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "platform/ui/msgbox.h"
#include "documents/decorator.h"
#include "platform/core/tickcount.h"
#include "platform/ui/input.h"
#include "view/tarnevw.h"
#include "view/tracker.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

constexpr UINT kStrWindowTooSmall = 468;

// The view manager writes its trace lines while the editor-view trace switch is on.
bool Tracing() { return GetEditorApp().fTraceEditorView != 0; }

unsigned long Address(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

} // namespace

// --- Sizes ---------------------------------------------------------------------------------------------

int CKViewManager::ScrollBarWidth() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }
int CKViewManager::ScrollBarHeight() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

int CKViewManager::MinimumPaneWidth()
{
    const int thumb = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarSliderMin);
    return ScrollBarWidth() + thumb + 2 * ScrollBarHeight() + 6;
}

int CKViewManager::MinimumPaneHeight()
{
    const int thumb = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarSliderMin);
    return ScrollBarHeight() + thumb + 2 * ScrollBarWidth() + 6;
}

// --- CViewEdge -------------------------------------------------------------------------------------------

CViewEdge::CViewEdge(long x0, long y0, long x1, long y1) : fX0(x0), fX1(x1), fY0(y0), fY1(y1)
{
    if (x0 != x1 && y0 != y1)
        ICC_Check(kICCLogOnly, "Attempt to create a diagonal edge object.");
}

CRect CViewEdge::CreateRect() const
{
    if (IsVertical())
        return CRect(fX0 - 2, fY0, fX0 + 2, fY1);
    return CRect(fX0, fY0 - 2, fX1, fY0 + 2);
}

// --- CViewController ---------------------------------------------------------------------------------------

CViewController::~CViewController() = default;

void CViewController::FitInRect(const CRect& rect, bool noInvalidate)
{
    const int cxv = CKViewManager::ScrollBarWidth(), cyh = CKViewManager::ScrollBarHeight();
    const long w = rect.Width(), h = rect.Height();
    if (Tracing())
        DebugMessage("%s: fit view 0x%.8lx into (%ld, %ld) (%ld, %ld).\n", "CViewController::FitInRect", Address(fView),
                     static_cast<long>(rect.left), static_cast<long>(rect.top), static_cast<long>(rect.right),
                     static_cast<long>(rect.bottom));
    const CPoint minimum = fView ? fView->CalcMinSize() : CPoint(0, 0);
    fVSplitBoxShown = w > 2 * (cxv + minimum.x) + 10;
    fHSplitBoxShown = h > 2 * (cyh + minimum.y) + 10;
    if (fView && fView->GetWidget())
        fView->GetWidget()->setGeometry(rect.left, rect.top, std::max(0L, w - cxv), std::max(0L, h - cyh));
    const int hShift = fVSplitBoxShown ? 6 : 0, vShift = fHSplitBoxShown ? 6 : 0;
    if (fHBar && fHBar->GetWidget())
        fHBar->GetWidget()->setGeometry(rect.left + hShift, rect.bottom - cyh, std::max(0L, w - hShift - cxv), cyh);
    if (fVBar && fVBar->GetWidget())
        fVBar->GetWidget()->setGeometry(rect.right - cxv, rect.top + vShift, cxv, std::max(0L, h - vShift - cyh));
    if (!noInvalidate && fView)
        fView->InvalidateRect(nullptr);
    fLeft = rect.left;
    fTop = rect.top;
    fWidth = w;
    fHeight = h;
    if (fHSplitBoxShown)
        fHSplitBox = CRect(rect.right - cxv, rect.top, rect.right, rect.top + 6);
    if (fVSplitBoxShown)
        fVSplitBox = CRect(rect.left, rect.bottom - cyh, rect.left + 6, rect.bottom);
}

// --- CKViewManager --------------------------------------------------------------------------------------------

CKViewManager::~CKViewManager()
{
    if (m_hWnd)
        DestroyWindow();
    for (CViewController* pane : fPanes)
        delete pane;
    for (CViewEdge* edge : fEdges)
        delete edge;
}

BOOL CKViewManager::Create(const CRect& rect, CWnd* parent, UINT id, CTarnvaleDoc* document, CTarnvaleView* view)
{
    fDocument = document;
    if (!CreateEx(0, "KViewManager", nullptr, WS_CHILD | WS_VISIBLE, rect, parent, id))
        return FALSE;
    GetWidget()->setAttribute(Qt::WA_OpaquePaintEvent);
    GetWidget()->setMouseTracking(true);
    fSurface.fOnPaint = [this](CDC& dc, const RECT&) { Paint(dc); };
    CViewController* pane = CreateOneView(0, 0, rect.Width(), rect.Height(), view);
    if (!pane)
        return FALSE;
    if (auto* frame = dynamic_cast<CFrameWnd*>(parent))
        frame->SetActiveView(pane->fView);
    return TRUE;
}

bool CKViewManager::TranslateWidgetEvent(QEvent* event)
{
    if (auto* mouse = dynamic_cast<QMouseEvent*>(event)) {
        const QPoint at = mouse->position().toPoint();
        const CPoint point(at.x(), at.y());
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (mouse->button() == Qt::LeftButton) {
                OnLButtonDown(MouseFlagsOf(mouse), point);
                return true;
            }
            break;
        case QEvent::MouseMove:
            OnMouseMove(MouseFlagsOf(mouse), point);
            return true;
        case QEvent::MouseButtonRelease:
            if (mouse->button() == Qt::LeftButton) {
                OnLButtonUp(MouseFlagsOf(mouse), point);
                return true;
            }
            break;
        default: break;
        }
    } else if (event->type() == QEvent::UngrabMouse) {
        OnCancelMode();
    }
    if (fSurface.HandleEvent(event))
        return true;
    return CWnd::TranslateWidgetEvent(event);
}

BOOL CKViewManager::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_VSCROLL || message == WM_HSCROLL) {
        auto* bar = dynamic_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)));
        for (CViewController* pane : fPanes) {
            if (!bar || (pane->fVBar.get() != bar && pane->fHBar.get() != bar) || !pane->fView)
                continue;
            const int code = LOWORD(wParam);
            if (message == WM_VSCROLL)
                pane->fView->OnVScroll(code, bar->GetTrackPos(), bar);
            else
                pane->fView->OnHScroll(code, bar->GetTrackPos(), bar);
            break;
        }
        *result = 0;
        return TRUE;
    }
    return CWnd::OnMessage(message, wParam, lParam, result);
}

CViewController* CKViewManager::CreateOneView(long left, long top, long right, long bottom, CTarnvaleView* view)
{
    const int cxv = ScrollBarWidth(), cyh = ScrollBarHeight();
    if (right - left + 1 < MinimumPaneWidth() || bottom - top + 1 < MinimumPaneHeight()) {
        CString text;
        text.LoadString(kStrWindowTooSmall);
        AfxMessageBox(text, MB_OK);
        return nullptr;
    }
    auto pane = std::make_unique<CViewController>();
    pane->fHBar = std::make_unique<CScrollBar>();
    pane->fVBar = std::make_unique<CScrollBar>();
    if (!pane->fHBar->Create(WS_VISIBLE | SBS_HORZ, RECT{static_cast<LONG>(left), static_cast<LONG>(bottom - cyh),
                                                          static_cast<LONG>(right - cxv), static_cast<LONG>(bottom)},
                             this, 0) ||
        !pane->fVBar->Create(WS_VISIBLE | SBS_VERT, RECT{static_cast<LONG>(right - cxv), static_cast<LONG>(top),
                                                          static_cast<LONG>(right), static_cast<LONG>(bottom - cyh)},
                             this, 0))
        return nullptr;
    const bool adopted = view != nullptr;
    if (!view) {
        view = new CTarnvaleView;
        if (CFrameWnd* frame = dynamic_cast<CFrameWnd*>(GetParent()))
            frame->AddView(view, fDocument);
    }
    pane->fView = view;
    pane->fLeft = left;
    pane->fTop = top;
    pane->fWidth = right - left + 1;
    pane->fHeight = bottom - top + 1;
    if (!view->CreateEx(0, "TarnvaleView", nullptr, WS_CHILD | WS_VISIBLE,
                        RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right - cxv),
                             static_cast<LONG>(bottom - cyh)},
                        this, 0)) {
        if (!adopted)
            delete view;
        return nullptr;
    }
    CViewController* raw = pane.release();
    fPanes.push_front(raw);
    raw->FitInRect(CRect(left, top, right, bottom), false);
    return raw;
}

CViewController* CKViewManager::FindView(CTarnvaleView* view)
{
    for (CViewController* pane : fPanes)
        if (pane->fView == view)
            return pane;
    return nullptr;
}

CScrollBar* CKViewManager::GetViewHScroll(CTarnvaleView* view)
{
    CViewController* pane = FindView(view);
    return pane ? pane->fHBar.get() : nullptr;
}

CScrollBar* CKViewManager::GetViewVScroll(CTarnvaleView* view)
{
    CViewController* pane = FindView(view);
    return pane ? pane->fVBar.get() : nullptr;
}

CViewEdge* CKViewManager::CreateEdge(CPoint a, CPoint b)
{
    auto* edge = new CViewEdge(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    fEdges.push_front(edge);
    return edge;
}

BOOL CKViewManager::SplitVerticalPossible(CTarnvaleView* view)
{
    CViewController* pane = FindView(view);
    return pane && ScrollBarWidth() + view->CalcMinSize().x + 4 < pane->fWidth / 2;
}

BOOL CKViewManager::SplitHorizontalPossible(CTarnvaleView* view)
{
    CViewController* pane = FindView(view);
    return pane && ScrollBarHeight() + view->CalcMinSize().y + 4 < pane->fHeight / 2;
}

void CKViewManager::SplitViewVertically(CTarnvaleView* view)
{
    if (CViewController* pane = FindView(view))
        SplitViewVertically(pane, pane->fWidth / 2);
}

void CKViewManager::SplitViewHorizontally(CTarnvaleView* view)
{
    if (CViewController* pane = FindView(view))
        SplitViewHorizontally(pane, pane->fHeight / 2);
}

void CKViewManager::SplitViewVertically(CViewController* pane, long offset)
{
    if (!pane || offset <= ScrollBarWidth() + pane->fView->CalcMinSize().x + 4)
        return;
    const long left = pane->fLeft, top = pane->fTop, right = left + pane->fWidth, bottom = top + pane->fHeight;
    CViewController* added = CreateOneView(left + offset + 2, top, right, bottom);
    if (!added)
        return;
    pane->fView->MakeThisOneLikeMe(added->fView);
    pane->FitInRect(CRect(left, top, left + offset - 2, bottom), false);
    added->FitInRect(CRect(left + offset + 2, top, right, bottom), false);
    CViewEdge* edge = CreateEdge(CPoint(left + offset, top), CPoint(left + offset, top + pane->fHeight));
    added->fRightEdge = pane->fRightEdge;
    added->fLeftEdge = edge;
    added->fTopEdge = pane->fTopEdge;
    added->fBottomEdge = pane->fBottomEdge;
    pane->fRightEdge = edge;
    fSurface.InvalidateRect(nullptr);
}

void CKViewManager::SplitViewHorizontally(CViewController* pane, long offset)
{
    if (!pane || offset <= ScrollBarHeight() + pane->fView->CalcMinSize().y + 4)
        return;
    const long left = pane->fLeft, top = pane->fTop, right = left + pane->fWidth, bottom = top + pane->fHeight;
    CViewController* added = CreateOneView(left, top + offset + 2, right, bottom);
    if (!added)
        return;
    pane->fView->MakeThisOneLikeMe(added->fView);
    pane->FitInRect(CRect(left, top, right, top + offset - 2), false);
    added->FitInRect(CRect(left, top + offset + 2, right, bottom), false);
    CViewEdge* edge = CreateEdge(CPoint(left, top + offset), CPoint(left + pane->fWidth, top + offset));
    added->fBottomEdge = pane->fBottomEdge;
    added->fTopEdge = edge;
    added->fLeftEdge = pane->fLeftEdge;
    added->fRightEdge = pane->fRightEdge;
    pane->fBottomEdge = edge;
    fSurface.InvalidateRect(nullptr);
}

void CKViewManager::RemoveView(CViewController* pane)
{
    if (!pane)
        return;
    if (Tracing())
        DebugMessage("Removing VIEW 0x%.8lx (edges 0x%.8lx,  0x%.8lx, 0x%.8lx, 0x%.8lx).\n", Address(pane),
                     Address(pane->fLeftEdge), Address(pane->fTopEdge), Address(pane->fRightEdge), Address(pane->fBottomEdge));
    fPanes.remove(pane);
    if (pane->fView && pane->fView->m_hWnd)
        pane->fView->DestroyWindow();
    delete pane;
}

void CKViewManager::ResizeTo(POINT size)
{
    RECT old;
    fSurface.GetClientRect(&old);
    if (Tracing())
        DebugMessage("%s: desiredSize = (%ld, %ld); current size = (%ld, %ld).\n", "CKViewManager::ResizeTo",
                     static_cast<long>(size.x), static_cast<long>(size.y), static_cast<long>(old.right),
                     static_cast<long>(old.bottom));
    if (QWidget* w = GetWidget())
        w->resize(size.x, size.y);
    if (old.right <= 0 || old.bottom <= 0 || size.x == 0 || size.y == 0) {
        fSurface.InvalidateRect(nullptr);
        return;
    }
    if (fPanes.size() == 1) {
        fPanes.front()->FitInRect(CRect(0, 0, size.x, size.y), false);
        fSurface.InvalidateRect(nullptr);
        return;
    }
    if (fPanes.empty())
        return;
    if (fEdges.empty()) {
        ICC_Check(kICCLogOnly, "Missing edges in KSplitter.");
        return;
    }
    auto scale = [](long v, long newSize, long oldSize) { return (v * newSize + oldSize / 2) / oldSize; };
    for (CViewEdge* edge : fEdges) {
        edge->fX0 = scale(edge->fX0, size.x, old.right);
        edge->fX1 = scale(edge->fX1, size.x, old.right);
        edge->fY0 = scale(edge->fY0, size.y, old.bottom);
        edge->fY1 = scale(edge->fY1, size.y, old.bottom);
    }
    for (CViewController* pane : fPanes)
        pane->FitInRect(CRect(pane->fLeftEdge ? pane->fLeftEdge->fX0 + 2 : 0, pane->fTopEdge ? pane->fTopEdge->fY0 + 2 : 0,
                              pane->fRightEdge ? pane->fRightEdge->fX0 - 2 : size.x,
                              pane->fBottomEdge ? pane->fBottomEdge->fY1 - 2 : size.y),
                        true);
    fSurface.InvalidateRect(nullptr);
}

void CKViewManager::CalcMinContractionRatio(double& horizontal, double& vertical) const
{
    horizontal = 0.0;
    vertical = 0.0;
    const bool tracing = Tracing();
    if (tracing)
        DebugMessage("%s: %ld to query.\n", "CKViewManager::CalcMinContractionRatio", static_cast<long>(fPanes.size()));
    for (const CViewController* pane : fPanes) {
        if (!pane->fView)
            continue;
        const CPoint minimum = pane->fView->CalcMinSize();
        const QWidget* view = pane->fView->GetWidget();
        if (!view)
            continue;
        if (tracing)
            DebugMessage("%s: view hWnd 0x%.8lx has current size (%ld, %ld), min size (%ld, %ld).\n",
                         "CKViewManager::CalcMinContractionRatio", Address(pane->fView), static_cast<long>(view->width()),
                         static_cast<long>(view->height()), static_cast<long>(minimum.x), static_cast<long>(minimum.y));
        const long across = ScrollBarWidth() + (pane->fLeftEdge ? 2 : 0) + (pane->fRightEdge ? 2 : 0);
        const long down = ScrollBarHeight() + (pane->fTopEdge ? 2 : 0) + (pane->fBottomEdge ? 2 : 0);
        if (view->width() + across > 0)
            horizontal = std::max(horizontal, static_cast<double>(minimum.x + across) / (view->width() + across));
        if (view->height() + down > 0)
            vertical = std::max(vertical, static_cast<double>(minimum.y + down) / (view->height() + down));
    }
    if (tracing)
        DebugMessage("%s: minH = %f; minV = %f.\n", "CKViewManager::CalcMinContractionRatio", horizontal, vertical);
}

void CKViewManager::OnGetMinMaxInfo(MINMAXINFO* info) const
{
    double horizontal = 0.0, vertical = 0.0;
    CalcMinContractionRatio(horizontal, vertical);
    const QWidget* w = GetWidget();
    const int width = w ? w->width() : 0, height = w ? w->height() : 0;
    // The manager has no frame: its window and client sizes are the same.
    info->ptMinTrackSize.x = static_cast<LONG>(width * horizontal + 0.5);
    info->ptMinTrackSize.y = static_cast<LONG>(height * vertical + 0.5);
    if (GetEditorApp().fTraceEditorView)
        DebugMessage("%s: minTrackSize now (%ld, %ld).\n", "CKViewManager::OnGetMinMaxInfo",
                     static_cast<long>(info->ptMinTrackSize.x), static_cast<long>(info->ptMinTrackSize.y));
}

void CKViewManager::Paint(CDC& dc)
{
    const CDecorator defaults;
    const CDecorator* scheme = fDocument && fDocument->GetDecorator() ? fDocument->GetDecorator() : &defaults;
    RECT client;
    fSurface.GetClientRect(&client);
    dc.FillSolidRect(client, RGB(128, 128, 128));
    CBrush border(scheme->GetPaletteColor(kColorPaneBorder));
    CBrush black(RGB(0, 0, 0));
    CBrush split(scheme->GetPaletteColor(kColorSplitBox));
    const int cxv = ScrollBarWidth(), cyh = ScrollBarHeight();
    auto widened = [](CRect r) {
        r.right += 1;
        r.bottom += 1;
        return r;
    };
    for (CViewController* pane : fPanes) {
        if (pane->fHSplitBoxShown) {
            dc.FillRect(widened(pane->fHSplitBox), &border);
            dc.FrameRect(widened(pane->fHSplitBox), &black);
        }
        if (pane->fVSplitBoxShown) {
            dc.FillRect(widened(pane->fVSplitBox), &border);
            dc.FrameRect(widened(pane->fVSplitBox), &black);
        }
        dc.FillSolidRect(RECT{static_cast<LONG>(pane->fLeft + pane->fWidth - cxv),
                              static_cast<LONG>(pane->fTop + pane->fHeight - cyh),
                              static_cast<LONG>(pane->fLeft + pane->fWidth), static_cast<LONG>(pane->fTop + pane->fHeight)},
                         RGB(128, 128, 128));
    }
    for (CViewEdge* edge : fEdges) {
        dc.FillRect(widened(edge->CreateRect()), &split);
        dc.FrameRect(widened(edge->CreateRect()), &black);
    }
}

// --- Presses, drags and joins ----------------------------------------------------------------------------------

bool CKViewManager::IsDoubleClick(int kind, const void* target)
{
    const DWORD now = GetTickCount();
    const int interval = QApplication::doubleClickInterval();
    const bool twice = fLastPressKind == kind && fLastTarget == target &&
                       static_cast<DWORD>(now - fLastPressTime) <= static_cast<DWORD>(interval > 0 ? interval : 500);
    fLastPressKind = kind;
    // A double click is done with: a third press starts afresh.
    fLastTarget = twice ? nullptr : target;
    fLastPressTime = now;
    return twice;
}

BOOL CKViewManager::BeginTrackingVerticalSplit(CViewController* pane)
{
    if (IsDoubleClick(1, pane)) {
        SplitViewVertically(pane, pane->fWidth / 2);
        return FALSE;
    }
    fTracker = std::make_unique<CSplitterTracker>(this, pane, kSplitVertical);
    return TRUE;
}

BOOL CKViewManager::BeginTrackingHorizontalSplit(CViewController* pane)
{
    if (IsDoubleClick(2, pane)) {
        SplitViewHorizontally(pane, pane->fHeight / 2);
        return FALSE;
    }
    fTracker = std::make_unique<CSplitterTracker>(this, pane, kSplitHorizontal);
    return TRUE;
}

BOOL CKViewManager::BeginTrackingVerticalEdge(CViewEdge* edge)
{
    if (IsDoubleClick(3, edge)) {
        JoinAt(edge);
        return FALSE;
    }
    fTracker = std::make_unique<CEdgeTracker>(this, edge, kSplitVertical);
    return TRUE;
}

BOOL CKViewManager::BeginTrackingHorizontalEdge(CViewEdge* edge)
{
    if (IsDoubleClick(4, edge)) {
        JoinAt(edge);
        return FALSE;
    }
    fTracker = std::make_unique<CEdgeTracker>(this, edge, kSplitHorizontal);
    return TRUE;
}

void CKViewManager::JoinAt(CViewEdge* edge)
{
    const bool vertical = edge->IsVertical();
    std::vector<CViewController*> sides;
    for (CViewController* pane : fPanes)
        if (vertical ? (pane->fLeftEdge == edge || pane->fRightEdge == edge)
                     : (pane->fTopEdge == edge || pane->fBottomEdge == edge))
            sides.push_back(pane);
    if (sides.size() > 2)
        return;
    if (sides.size() < 2) {
        ICC_Check(kICCLogOnly, "An edge has only one view!");
        return;
    }
    CViewController* a = sides[0];
    CViewController* b = sides[1];
    if ((vertical ? a->fRightEdge : a->fBottomEdge) != edge)
        std::swap(a, b);
    // a lies before the edge, b after it: a takes b's far side.
    CRect joined = vertical ? CRect(a->fLeft, a->fTop, b->fLeft + b->fWidth, a->fTop + a->fHeight)
                            : CRect(a->fLeft, a->fTop, a->fLeft + a->fWidth, b->fTop + b->fHeight);
    if (vertical)
        a->fRightEdge = b->fRightEdge;
    else
        a->fBottomEdge = b->fBottomEdge;
    RemoveView(b);
    a->FitInRect(joined, false);
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent()))
        frame->SetActiveView(a->fView);
    RemoveEdge(edge);
    // The joined pane's other edges may no longer border anything.
    CleanUpEdges();
    fSurface.InvalidateRect(nullptr);
}

void CKViewManager::ActivateFirstPane()
{
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent()))
        frame->SetActiveView(fPanes.empty() ? nullptr : fPanes.front()->fView);
}

void CKViewManager::RemoveEdge(CViewEdge* edge)
{
    for (CViewController* pane : fPanes) {
        const char* side = pane->fLeftEdge == edge     ? "left"
                           : pane->fRightEdge == edge  ? "right"
                           : pane->fTopEdge == edge    ? "top"
                           : pane->fBottomEdge == edge ? "bottom"
                                                       : nullptr;
        if (side) {
            // A broken layout is logged and the edge kept: the window stays usable.
            ICC_Check(kICCLogOnly, "Attempting to remove active %s edge.", side);
            return;
        }
    }
    if (Tracing())
        DebugMessage("Removing EDGE 0x%.8lx.\n", Address(edge));
    fEdges.remove(edge);
    delete edge;
}

void CKViewManager::CleanUpEdges()
{
    if (fEdges.empty())
        return;
    for (CViewEdge* edge : fEdges)
        edge->fInUse = false;
    for (CViewController* pane : fPanes)
        for (CViewEdge* edge : {pane->fLeftEdge, pane->fRightEdge, pane->fTopEdge, pane->fBottomEdge})
            if (edge)
                edge->fInUse = true;
    for (auto it = fEdges.begin(); it != fEdges.end();) {
        if (!(*it)->fInUse) {
            if (Tracing())
                DebugMessage("Removing EDGE 0x%.8lx.\n", Address(*it));
            delete *it;
            it = fEdges.erase(it);
        } else {
            ++it;
        }
    }
    for (CViewEdge* edge : fEdges) {
        long low = LONG_MAX, high = LONG_MIN;
        for (CViewController* pane : fPanes) {
            if (pane->fTopEdge == edge || pane->fBottomEdge == edge) {
                low = std::min(low, pane->fLeft - 2);
                high = std::max(high, pane->fLeft + pane->fWidth + 2);
            }
            if (pane->fLeftEdge == edge || pane->fRightEdge == edge) {
                low = std::min(low, pane->fTop - 2);
                high = std::max(high, pane->fTop + pane->fHeight + 2);
            }
        }
        if (low > high)
            continue;
        if (edge->IsVertical()) {
            edge->fY0 = low;
            edge->fY1 = high;
        } else {
            edge->fX0 = low;
            edge->fX1 = high;
        }
    }
}

void CKViewManager::OnLButtonDown(UINT flags, CPoint point)
{
    fPressPoint = point;
    auto inside = [&](const CRect& r) { return point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom; };
    BOOL tracking = FALSE;
    bool hit = false;
    for (CViewController* pane : fPanes) {
        if (pane->fHSplitBoxShown && inside(pane->fHSplitBox)) {
            tracking = BeginTrackingHorizontalSplit(pane);
            hit = true;
        } else if (pane->fVSplitBoxShown && inside(pane->fVSplitBox)) {
            tracking = BeginTrackingVerticalSplit(pane);
            hit = true;
        }
        if (hit)
            break;
    }
    if (!hit) {
        for (CViewEdge* edge : fEdges) {
            if (!inside(edge->CreateRect()))
                continue;
            tracking = edge->IsVertical() ? BeginTrackingVerticalEdge(edge) : BeginTrackingHorizontalEdge(edge);
            break;
        }
    }
    if (tracking && fTracker)
        fTracker->BeginTracking(flags, point);
}

void CKViewManager::OnMouseMove(UINT flags, CPoint point)
{
    if (fTracker) {
        fTracker->ContinueTracking(flags, point);
        return;
    }
    // The cursor tells what a press would drag: a split box or an edge.
    auto inside = [&](const CRect& r) { return point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom; };
    Qt::CursorShape shape = Qt::ArrowCursor;
    for (CViewController* pane : fPanes) {
        if (pane->fVSplitBoxShown && inside(pane->fVSplitBox))
            shape = Qt::SplitHCursor;
        else if (pane->fHSplitBoxShown && inside(pane->fHSplitBox))
            shape = Qt::SplitVCursor;
    }
    if (shape == Qt::ArrowCursor)
        for (CViewEdge* edge : fEdges)
            if (inside(edge->CreateRect()))
                shape = edge->IsVertical() ? Qt::SplitHCursor : Qt::SplitVCursor;
    if (QWidget* w = GetWidget())
        w->setCursor(shape);
}

void CKViewManager::OnLButtonUp(UINT flags, CPoint point)
{
    if (fTracker) {
        std::unique_ptr<CSplitTracker> tracker = std::move(fTracker);
        const long dx = point.x - fPressPoint.x, dy = point.y - fPressPoint.y;
        if (dx * dx + dy * dy >= 9)
            tracker->EndTracking(flags, point);
        else
            tracker->AbortTracking();
    }
}

void CKViewManager::OnCancelMode()
{
    if (fTracker) {
        std::unique_ptr<CSplitTracker> tracker = std::move(fTracker);
        tracker->AbortTracking();
    }
}

void CKViewManager::OnDestroy()
{
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent()))
        frame->SetActiveView(nullptr);
    for (CViewController* pane : fPanes)
        if (pane->fView && pane->fView->m_hWnd)
            pane->fView->DestroyWindow();
    CWnd::OnDestroy();
}
