// CKViewManager: the child window that fills a document window above its status bar and tiles it
// into panes, each an editor view with a horizontal and a vertical scroll bar owned by the pane.
// Panes are split by the Split Window commands; 4-pixel edges lie between them.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/surface.h"
#include "view/tracker.h"

#include <list>
#include <memory>

class CTarnvaleDoc;
class CTarnvaleView;
class CViewEdge;

// One pane: its rectangle, its view, its edges and its scroll bars.
class CViewController {
public:
    CViewController() = default;
    ~CViewController();
    // Places the view and the bars in the rectangle (right and bottom exclusive).
    void FitInRect(const CRect& rect, bool noInvalidate);

    long fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
    CTarnvaleView* fView = nullptr;   // not owned: the manager destroys its window
    CViewEdge* fLeftEdge = nullptr;
    CViewEdge* fRightEdge = nullptr;
    CViewEdge* fTopEdge = nullptr;
    CViewEdge* fBottomEdge = nullptr;
    std::unique_ptr<CScrollBar> fHBar;
    std::unique_ptr<CScrollBar> fVBar;
    BOOL fHSplitBoxShown = FALSE;   // tall enough to split into upper and lower panes
    BOOL fVSplitBoxShown = FALSE;   // wide enough to split into left and right panes
    CRect fHSplitBox;
    CRect fVSplitBox;
};

// A straight edge between panes: vertical (x0 == x1) or horizontal (y0 == y1).
class CViewEdge {
public:
    CViewEdge(long x0, long y0, long x1, long y1);
    bool IsVertical() const { return fX0 == fX1; }
    // The 4-pixel hit band around the edge.
    CRect CreateRect() const;
    long fX0, fX1, fY0, fY1;
    bool fInUse = false;
};

class CKViewManager : public CWnd {
public:
    CKViewManager() = default;
    ~CKViewManager() override;

    // Makes the window and its first pane; the first pane shows `view` (made by the document's
    // template) when one is given, else a new view of the document.
    BOOL Create(const CRect& rect, CWnd* parent, UINT id, CTarnvaleDoc* document, CTarnvaleView* view);
    void ResizeTo(POINT size);
    void SplitViewVertically(CTarnvaleView* view);
    void SplitViewVertically(CViewController* pane, long offset);
    BOOL SplitVerticalPossible(CTarnvaleView* view);
    void SplitViewHorizontally(CTarnvaleView* view);
    void SplitViewHorizontally(CViewController* pane, long offset);
    BOOL SplitHorizontalPossible(CTarnvaleView* view);
    void RemoveView(CViewController* pane);
    CScrollBar* GetViewHScroll(CTarnvaleView* view);
    CScrollBar* GetViewVScroll(CTarnvaleView* view);
    CViewController* CreateOneView(long left, long top, long right, long bottom, CTarnvaleView* view = nullptr);
    CViewController* FindView(CTarnvaleView* view);
    const std::list<CViewController*>& GetPanes() const { return fPanes; }
    const std::list<CViewEdge*>& GetEdges() const { return fEdges; }
    // Takes an edge no pane refers to out of the list (one still in use is logged and kept).
    void RemoveEdge(CViewEdge* edge);
    // Drops edges no pane refers to and stretches the others over the panes they border.
    void CleanUpEdges();
    // The view of the first pane becomes the frame's active view.
    void ActivateFirstPane();
    CWindowSurface& GetSurface() { return fSurface; }
    CSplitTracker* GetTracker() const { return fTracker.get(); }

    // Presses on split boxes and edges: true when a drag begins (a double click splits or joins).
    BOOL BeginTrackingVerticalSplit(CViewController* pane);
    BOOL BeginTrackingHorizontalSplit(CViewController* pane);
    BOOL BeginTrackingVerticalEdge(CViewEdge* edge);
    BOOL BeginTrackingHorizontalEdge(CViewEdge* edge);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();
    bool TranslateWidgetEvent(QEvent* event) override;
    // Scroll-bar notifications go to the view of the bar's pane.
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // How far the manager can shrink from its present size: for each pane, its view's minimum size
    // with the scroll bar and the edges beside it, against its present size; the largest factor
    // over the panes, across and down.
    void CalcMinContractionRatio(double& horizontal, double& vertical) const;
    // The smallest size the manager's window may be given (ptMinTrackSize).
    void OnGetMinMaxInfo(MINMAXINFO* info) const;

    // Scroll-bar sizes and the smallest pane.
    static int ScrollBarWidth();
    static int ScrollBarHeight();
    static int MinimumPaneWidth();
    static int MinimumPaneHeight();

protected:
    void OnDestroy() override;

private:
    CViewEdge* CreateEdge(CPoint a, CPoint b);
    void Paint(CDC& dc);
    // Whether this press repeats the last one on the same box or edge within the double-click time.
    bool IsDoubleClick(int kind, const void* target);
    void JoinAt(CViewEdge* edge);

    std::list<CViewController*> fPanes;   // newest first; owned
    std::list<CViewEdge*> fEdges;         // owned
    CTarnvaleDoc* fDocument = nullptr;
    CWindowSurface fSurface{this};
    std::unique_ptr<CSplitTracker> fTracker;
    const void* fLastTarget = nullptr;   // pane or edge of the last press
    int fLastPressKind = 0;              // 1 vertical box, 2 horizontal box, 3 vertical edge, 4 horizontal edge
    DWORD fLastPressTime = 0;
    CPoint fPressPoint;
};
