// Trackers carry one mouse drag inside the view manager: dragging a pane's split box splits the
// pane where the button is released (CSplitterTracker); dragging an edge moves it, removing panes
// that would become too small and merging it into its neighbour when too little room is left
// (CEdgeTracker). While the button is held the would-be position shows as a pair of lines in the
// manager's overlay, so repaints beneath them neither spoil them nor leave them behind.
#pragma once

#include "platform/ui/cdc.h"

class CKViewManager;
class CViewController;
class CViewEdge;

// 1: the line is vertical and follows x; 0: horizontal, following y.
enum etSplitDirection : int { kSplitHorizontal = 0, kSplitVertical = 1 };

class CSplitTracker {
public:
    CSplitTracker(CKViewManager* manager, etSplitDirection direction) : fManager(manager), fDirection(direction) {}
    virtual ~CSplitTracker() = default;
    virtual BOOL BeginTracking(UINT flags, CPoint point);
    virtual void ContinueTracking(UINT flags, CPoint point);
    virtual void EndTracking(UINT flags, CPoint point);
    virtual void AbortTracking();
    virtual BOOL EqualWithinDragTolerance(long a, long b) { return (a > b ? a - b : b - a) <= 3; }

    BOOL IsActive() const { return fActive; }
    long GetLastPosition() const { return fLastPosition; }
    int GetLastStyle() const { return fLastStyle; }

protected:
    // Shows the pair of lines at position and position + 4 (style PS_SOLID or PS_DOT).
    virtual void DrawTrackLine(int style, long position);
    // Takes the lines away.
    void EraseTrackLine();

    CKViewManager* fManager;
    BOOL fActive = FALSE;
    etSplitDirection fDirection;
    long fStart = 0, fEnd = 0;
    int fLastStyle = 0;
    long fLastPosition = 0;
    long fLow = 0, fHigh = 0;
    long fUpper = 0, fLower = 0;
};

class CSplitterTracker : public CSplitTracker {
public:
    CSplitterTracker(CKViewManager* manager, CViewController* pane, etSplitDirection direction)
        : CSplitTracker(manager, direction), fPane(pane)
    {
    }
    BOOL BeginTracking(UINT flags, CPoint point) override;
    void EndTracking(UINT flags, CPoint point) override;

private:
    CViewController* fPane;
};

class CEdgeTracker : public CSplitTracker {
public:
    CEdgeTracker(CKViewManager* manager, CViewEdge* edge, etSplitDirection direction)
        : CSplitTracker(manager, direction), fEdge(edge)
    {
    }
    BOOL BeginTracking(UINT flags, CPoint point) override;
    void EndTracking(UINT flags, CPoint point) override;

protected:
    // The edge moves to the new position (toward the left, right, top or bottom).
    virtual void ShortenOnLeft(long x) { Shorten(x, false); }
    virtual void ShortenOnRight(long x) { Shorten(x, true); }
    virtual void ShortenOnTop(long y) { Shorten(y, false); }
    virtual void ShortenOnBottom(long y) { Shorten(y, true); }

private:
    // The four directions in one: forward is right or down.
    void Shorten(long position, bool forward);

    CViewEdge* fEdge;
    CViewEdge* fNextEdge = nullptr;
    CViewEdge* fPreviousEdge = nullptr;
    long fMinimumExtent = 0;
};
