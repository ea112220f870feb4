/*
 * Drags a split line or pane border across the view manager's surface and applies the result to
 * the pane layout on release. BeginTracking computes the limits and marks the tracker active;
 * ContinueTracking and EndTracking do nothing until it has succeeded. While the mouse moves, only
 * an overlay line is drawn, so panes and edges stay untouched until EndTracking. One derived
 * tracker then splits its pane, while the other moves its edge, removing panes that no longer fit.
 * Positions run along the drag axis, x for a vertical line and y for a horizontal one, so one set
 * of limits serves both directions.
 */
#include "view/tracker.h"

#include "foundation/icc.h"
#include "view/tarnevw.h"
#include "view/viewmgr.h"

#include <algorithm>
#include <vector>

// --- CSplitTracker -------------------------------------------------------------------------------------

BOOL CSplitTracker::BeginTracking(UINT, CPoint) { return FALSE; }

void CSplitTracker::EndTracking(UINT, CPoint) {}

void CSplitTracker::AbortTracking()
{
    if (fActive)
        EraseTrackLine();
}

// Shows the border as two parallel lines four pixels apart, running from fStart to fEnd across the
// drag axis. The upper limits set by the derived trackers stop 4 short of the far side to leave
// room for the second line.
void CSplitTracker::DrawTrackLine(int style, long position)
{
    std::vector<CWindowSurface::TOverlayLine> lines;
    for (long at : {position, position + 4}) {
        const int p = static_cast<int>(at);
        if (fDirection == kSplitVertical)
            lines.push_back({p, static_cast<int>(fStart), p, static_cast<int>(fEnd), style});
        else
            lines.push_back({static_cast<int>(fStart), p, static_cast<int>(fEnd), p, style});
    }
    fManager->GetSurface().SetOverlay(lines);
    fLastStyle = style;
    fLastPosition = position;
}

void CSplitTracker::EraseTrackLine() { fManager->GetSurface().ClearOverlay(); }

// Keeps the line between fLow and fHigh, and draws it solid only between the narrower limits
// fLower and fUpper. A dotted line warns that a release there won't give an ordinary split or
// move.
void CSplitTracker::ContinueTracking(UINT, CPoint point)
{
    if (!fActive)
        return;
    // std::clamp requires its low bound not to exceed its high one, hence the std::max for a pane
    // narrower than the line.
    const long position = std::clamp<long>(fDirection == kSplitVertical ? point.x : point.y, fLow, std::max(fLow, fHigh));
    DrawTrackLine(position >= fLower && position <= fUpper ? PS_SOLID : PS_DOT, position);
}

// --- CSplitterTracker -----------------------------------------------------------------------------------

BOOL CSplitterTracker::BeginTracking(UINT, CPoint point)
{
    const int cxv = CKViewManager::ScrollBarWidth(), cyh = CKViewManager::ScrollBarHeight();
    const CPoint minimum = fPane->fView ? fPane->fView->CalcMinSize() : CPoint(0, 0);
    long position = 0;
    if (fDirection == kSplitVertical) {
        // Both halves must keep room for the view's minimum size and the scroll bar allowance.
        // With a pane at 0, 400 wide, bars 16 wide and a minimum of 20, fLower is 60 and fUpper is
        // 340.
        fLower = fPane->fLeft + 2 * cxv + 8 + minimum.x;
        fUpper = fPane->fLeft + fPane->fWidth - 2 * cxv - 8 - minimum.x;
        fLow = fPane->fLeft;
        fHigh = fPane->fLeft + fPane->fWidth - 4;
        fStart = fPane->fTop;
        fEnd = fPane->fTop + fPane->fHeight;
        position = point.x;
    } else {
        fLower = fPane->fTop + cyh + minimum.y + 5;
        fUpper = fPane->fTop + fPane->fHeight - cyh - minimum.y - 5;
        fLow = fPane->fTop;
        fHigh = fPane->fTop + fPane->fHeight - 4;
        fStart = fPane->fLeft;
        fEnd = fPane->fLeft + fPane->fWidth;
        position = point.y;
    }
    if (fLower >= fUpper)
        return FALSE;   // too small to split by dragging
    DrawTrackLine(PS_DOT, position);
    fActive = TRUE;
    return TRUE;
}

// Uses the raw release point, not the clamped one drawn last, so a release outside fLower to
// fUpper cancels the split. The split position is passed relative to the pane's own origin.
void CSplitterTracker::EndTracking(UINT, CPoint point)
{
    if (!fActive)
        return;
    EraseTrackLine();
    const long position = fDirection == kSplitVertical ? point.x : point.y;
    if (position < fLower || position > fUpper)
        return;
    if (fDirection == kSplitVertical)
        fManager->SplitViewVertically(fPane, position - fPane->fLeft);
    else
        fManager->SplitViewHorizontally(fPane, position - fPane->fTop);
}

// --- CEdgeTracker ------------------------------------------------------------------------------------------

BOOL CEdgeTracker::BeginTracking(UINT, CPoint point)
{
    // An edge can be dragged only when it has panes to separate. The first pane's view supplies
    // the minimum size used for all panes.
    const auto& panes = fManager->GetPanes();
    const auto& edges = fManager->GetEdges();
    if (panes.size() < 2 || edges.empty())
        return FALSE;
    const CPoint minimum = panes.front()->fView ? panes.front()->fView->CalcMinSize() : CPoint(0, 0);
    const bool vertical = fDirection == kSplitVertical;
    const long at = vertical ? fEdge->fX0 : fEdge->fY0;
    const long span0 = vertical ? fEdge->fY0 : fEdge->fX0, span1 = vertical ? fEdge->fY1 : fEdge->fX1;
    // Finds the nearest parallel edge on each side. Only edges at least as long as the dragged one
    // count, since a shorter one can't bound the whole drag.
    fPreviousEdge = fNextEdge = nullptr;
    for (CViewEdge* other : edges) {
        if (other == fEdge || other->IsVertical() != vertical)
            continue;
        const long o0 = vertical ? other->fY0 : other->fX0, o1 = vertical ? other->fY1 : other->fX1;
        if (o0 > span0 || o1 < span1)
            continue;   // does not span the dragged edge
        const long p = vertical ? other->fX0 : other->fY0;
        if (p == at) {
            // Two parallel edges on one line: the layout is broken; log it and refuse the drag.
            ICC_Check(kICCLogOnly, vertical ? "Found overlapping vertical edge." : "Found overlapping horizontal edge.");
            return FALSE;
        }
        if (p < at && (!fPreviousEdge || p > (vertical ? fPreviousEdge->fX0 : fPreviousEdge->fY0)))
            fPreviousEdge = other;
        if (p > at && (!fNextEdge || p < (vertical ? fNextEdge->fX0 : fNextEdge->fY0)))
            fNextEdge = other;
    }
    RECT client;
    fManager->GetSurface().GetClientRect(&client);
    fLow = fPreviousEdge ? (vertical ? fPreviousEdge->fX0 : fPreviousEdge->fY0) : 0;
    fHigh = (fNextEdge ? (vertical ? fNextEdge->fX0 : fNextEdge->fY0) : (vertical ? client.right : client.bottom)) - 4;
    // With a client width of 400, no neighbours, bars 16 wide and a minimum of 20, the extent is
    // 40, fHigh 396, fUpper 356 and fLower 40.
    fMinimumExtent = vertical ? minimum.x + CKViewManager::ScrollBarWidth() + 4 : minimum.y + CKViewManager::ScrollBarHeight() + 4;
    fUpper = fHigh - fMinimumExtent;
    fLower = fLow + fMinimumExtent;
    fStart = span0;
    fEnd = span1;
    if (fLow >= fHigh)
        return FALSE;
    DrawTrackLine(PS_SOLID, vertical ? point.x : point.y);
    fActive = TRUE;
    return TRUE;
}

void CEdgeTracker::EndTracking(UINT, CPoint point)
{
    if (!fActive)
        return;
    EraseTrackLine();
    if (fDirection == kSplitVertical) {
        if (point.x < fEdge->fX0)
            ShortenOnLeft(point.x);
        else
            ShortenOnRight(point.x);
    } else {
        if (point.y < fEdge->fY0)
            ShortenOnTop(point.y);
        else
            ShortenOnBottom(point.y);
    }
}

// Moves fEdge to position, forward meaning right or down. Undersized panes go first, then the
// panes still touching the edge are refitted, and last the edge itself is moved or removed.
void CEdgeTracker::Shorten(long position, bool forward)
{
    const bool vertical = fDirection == kSplitVertical;
    RECT client;
    fManager->GetSurface().GetClientRect(&client);
    const long clientExtent = vertical ? client.right : client.bottom;
    const long e = vertical ? fEdge->fX0 : fEdge->fY0;
    const long span0 = vertical ? fEdge->fY0 : fEdge->fX0, span1 = vertical ? fEdge->fY1 : fEdge->fX1;
    const long minimum = fMinimumExtent;
    // A pane along the drag axis: near side, extent and the edges on its near and far sides.
    auto nearOf = [&](const CViewController* p) { return vertical ? p->fLeft : p->fTop; };
    auto extentOf = [&](const CViewController* p) { return vertical ? p->fWidth : p->fHeight; };
    // Returns a reference to the pane's pointer, so that assigning to the result relinks the pane.
    auto nearEdge = [&](CViewController* p) -> CViewEdge*& { return vertical ? p->fLeftEdge : p->fTopEdge; };
    auto farEdge = [&](CViewController* p) -> CViewEdge*& { return vertical ? p->fRightEdge : p->fBottomEdge; };
    // True for panes lying wholly alongside the dragged edge; others are never removed.
    auto within = [&](const CViewController* p) {
        const long c0 = vertical ? p->fTop : p->fLeft, c1 = c0 + (vertical ? p->fHeight : p->fWidth);
        return c0 >= span0 && c1 <= span1;
    };
    auto edgeAt = [&](const CViewEdge* edge) { return vertical ? edge->fX0 : edge->fY0; };
    // Fits a pane between two positions on the drag axis, keeping its other sides.
    auto fit = [&](CViewController* p, long from, long to) {
        const CRect r = vertical ? CRect(from, p->fTop, to, p->fTop + p->fHeight) : CRect(p->fLeft, from, p->fLeft + p->fWidth, to);
        p->FitInRect(r, false);
    };

    // Only the limit in the direction of travel matters. With fHigh 396 and fUpper 356, a release
    // at 450 becomes 396 and therefore merges.
    position = forward ? std::min(position, fHigh) : std::max(position, fLow);

    // An edge released too near its neighbour (or the window side) merges into it; then every pane
    // between the two goes, whatever room it would keep, or it would be left without an edge.
    const bool merges = forward ? position > fUpper : position < fLower;
    CViewEdge* neighbour = forward ? fNextEdge : fPreviousEdge;
    // With no neighbour before the edge the bound is -1, not 0, so that a pane starting at 0 still
    // counts as between.
    const long beyond = neighbour ? edgeAt(neighbour) : (forward ? clientExtent : -1);
    auto between = [&](const CViewController* p) {
        return forward ? nearOf(p) > e && nearOf(p) < beyond : nearOf(p) < e && nearOf(p) > beyond;
    };

    // Panes left on the shrinking side too small are removed; the pane beyond each, when wide
    // enough, is stretched up to the edge.
    for (bool removed = true; removed;) {
        removed = false;
        for (CViewController* p : fManager->GetPanes()) {
            if (!within(p))
                continue;
            // Without a merge, a pane goes if less than the minimum would remain. Moving back to
            // 130 with a minimum of 40, a pane starting at 100 goes because 100 is above 90.
            const bool shrinking = merges ? between(p)
                                   : forward ? (nearOf(p) > e && nearOf(p) + extentOf(p) - minimum < position)
                                             : (nearOf(p) < e && nearOf(p) > position - minimum);
            if (!shrinking)
                continue;
            // Merging, the panes beyond keep their places: the edge goes to the neighbour.
            for (CViewController* b : fManager->GetPanes()) {
                if (b == p || merges)
                    continue;
                if (!forward && nearEdge(p) && farEdge(b) == nearEdge(p) && nearOf(b) + minimum < position - 2) {
                    // Fitted only to the edge's old place here; linking it to fEdge lets the last
                    // loop bring it to the new position. This must precede RemoveView, as the
                    // match relies on the edges of p.
                    fit(b, nearOf(b), e - 2);
                    farEdge(b) = fEdge;
                } else if (forward && farEdge(p) && nearEdge(b) == farEdge(p) &&
                           nearOf(b) + extentOf(b) - minimum > position) {
                    fit(b, e + 2, nearOf(b) + extentOf(b));
                    nearEdge(b) = fEdge;
                }
            }
            fManager->RemoveView(p);
            fManager->ActivateFirstPane();
            removed = true;
            // The scan starts afresh after each removal, because the pane list has changed and
            // stretched panes have new sizes.
            break;
        }
    }

    for (CViewController* p : fManager->GetPanes()) {
        // Both sides are read before fitting, so the side away from the edge stays put. Panes end
        // 2 before an edge and start 2 after it; at the window side there is no such gap.
        const long from = nearOf(p), to = nearOf(p) + extentOf(p);
        if (nearEdge(p) == fEdge) {
            if (merges) {
                nearEdge(p) = neighbour;
                fit(p, neighbour ? edgeAt(neighbour) + 2 : 0, to);
            } else {
                fit(p, position + 2, to);
            }
        } else if (farEdge(p) == fEdge) {
            if (merges) {
                farEdge(p) = neighbour;
                fit(p, from, neighbour ? edgeAt(neighbour) - 2 : clientExtent);
            } else {
                fit(p, from, position - 2);
            }
        }
    }
    if (merges) {
        // Safe to remove only now that the panes linked to fEdge have been handed to the
        // neighbour, or to null at the window side.
        fManager->RemoveEdge(fEdge);
    } else if (vertical) {
        fEdge->fX0 = fEdge->fX1 = position;
    } else {
        fEdge->fY0 = fEdge->fY1 = position;
    }
    fManager->CleanUpEdges();
    fManager->GetSurface().InvalidateRect(nullptr);
}
