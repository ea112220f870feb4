// Pane edges of a document window, used with the mouse: a double click on an edge between two
// panes joins them, but one on an edge that three panes share leaves the panes as they are; the
// line that follows a split box being dragged is dotted where a release would split nothing; an
// edge dragged over a narrow pane removes it, and the pane beyond takes its room up to the edge.
#include "tests/viewtesthelp.h"

#include "view/viewmgr.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace conntest;

namespace {

class PaneEdges : public TDocWindowTest {
protected:
    static QPoint Centre(const CRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    // Two clicks at the point within the double-click time, after a pause that ends any earlier one.
    static void DoubleClick(QWidget* w, QPoint at)
    {
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    }
    void DragAnEdgeOverANarrowPane(const char* path, bool rightward);
};

TEST_F(PaneEdges, ADoubleClickOnAnEdgeThreePanesShareJoinsNothing)
{
    ASSERT_TRUE(StartServer("pane-edges-", false, {{"/home/ann/panes.txt", Joined(Numbered(100, "line %d")), ""}}));
    TShownDocument shown = OpenShown("/home/ann/panes.txt");
    ASSERT_NE(shown.view, nullptr);
    CKViewManager& manager = shown.window->GetViewManager();
    QWidget* m = manager.GetWidget();
    ASSERT_EQ(manager.GetPanes().size(), 1u);

    // Upper and lower panes (a double click on the split box), then the lower one split into left
    // and right: the horizontal edge now has the upper pane above it and two panes below.
    CViewController* whole = manager.GetPanes().front();
    ASSERT_TRUE(whole->fHSplitBoxShown);
    DoubleClick(m, Centre(whole->fHSplitBox));
    ASSERT_EQ(manager.GetPanes().size(), 2u);
    ASSERT_EQ(manager.GetEdges().size(), 1u);
    CViewEdge* shared = manager.GetEdges().front();
    const int edgeY = static_cast<int>(shared->fY0);
    CViewController* lower = nullptr;
    for (CViewController* p : manager.GetPanes())
        if (p->fTop > edgeY - 5)
            lower = p;
    ASSERT_NE(lower, nullptr);
    ASSERT_TRUE(lower->fVSplitBoxShown);
    DoubleClick(m, Centre(lower->fVSplitBox));
    ASSERT_EQ(manager.GetPanes().size(), 3u);
    ASSERT_EQ(manager.GetEdges().size(), 2u);

    // A double click on the shared edge, left of the new vertical edge: nothing joins.
    DoubleClick(m, QPoint(m->width() / 5, edgeY));
    EXPECT_EQ(manager.GetPanes().size(), 3u);
    EXPECT_EQ(manager.GetEdges().size(), 2u);
    for (CViewController* p : manager.GetPanes())
        EXPECT_GT(p->fHeight, 0);

    // The vertical edge lies between two panes only: a double click on it joins them.
    CViewEdge* vertical = nullptr;
    for (CViewEdge* e : manager.GetEdges())
        if (e->IsVertical())
            vertical = e;
    ASSERT_NE(vertical, nullptr);
    DoubleClick(m, QPoint(static_cast<int>(vertical->fX0), (edgeY + m->height()) / 2));
    EXPECT_EQ(manager.GetPanes().size(), 2u);
    EXPECT_EQ(manager.GetEdges().size(), 1u);
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(PaneEdges, TheSplitLineIsDottedWhereAReleaseSplitsNothing)
{
    ASSERT_TRUE(StartServer("pane-line-", false, {{"/home/ann/line.txt", Joined(Numbered(100, "line %d")), ""}}));
    TShownDocument shown = OpenShown("/home/ann/line.txt");
    ASSERT_NE(shown.view, nullptr);
    CKViewManager& manager = shown.window->GetViewManager();
    QWidget* m = manager.GetWidget();
    CViewController* pane = manager.GetPanes().front();
    ASSERT_TRUE(pane->fHSplitBoxShown);
    const QPoint box = Centre(pane->fHSplitBox);
    QTest::mousePress(m, Qt::LeftButton, Qt::NoModifier, box);
    const struct {
        int y;
        int style;
    } positions[] = {
        {3, PS_DOT},                                    // too near the top for a pane above
        {static_cast<int>(pane->fHeight / 2), PS_SOLID},
        {static_cast<int>(pane->fHeight) - 3, PS_DOT},  // too near the bottom for a pane below
    };
    for (const auto& at : positions) {
        SCOPED_TRACE(at.y);
        QTest::mouseMove(m, QPoint(box.x(), at.y));
        ASSERT_FALSE(manager.GetSurface().GetOverlay().empty());
        EXPECT_EQ(manager.GetSurface().GetOverlay()[0].style, at.style);
    }
    // Released where the line is dotted: still one pane, and the line is gone.
    QTest::mouseRelease(m, Qt::LeftButton, Qt::NoModifier, QPoint(box.x(), positions[2].y));
    EXPECT_EQ(manager.GetPanes().size(), 1u);
    EXPECT_TRUE(manager.GetSurface().GetOverlay().empty());
}

// The window split into a whole-height pane on one side and, on the other, an upper pane split
// again with a narrow pane next to the whole-height one and a lower pane. The edge between the
// two sides is dragged from beside the lower pane into the middle of the narrow pane: the narrow
// pane goes, and the pane beyond it takes its room up to the edge at its new place.
void PaneEdges::DragAnEdgeOverANarrowPane(const char* path, bool rightward)
{
    ASSERT_TRUE(StartServer("pane-narrow-", false, {{path, Joined(Numbered(100, "line %d")), ""}}));
    TShownDocument shown = OpenShown(path);
    ASSERT_NE(shown.view, nullptr);
    CKViewManager& manager = shown.window->GetViewManager();
    QWidget* m = manager.GetWidget();
    auto newest = [&](std::initializer_list<CViewController*> known) {
        for (CViewController* p : manager.GetPanes())
            if (std::find(known.begin(), known.end(), p) == known.end())
                return p;
        return static_cast<CViewController*>(nullptr);
    };

    // Left and right (a double click on the split box), then one side split into upper and lower.
    CViewController* first = manager.GetPanes().front();
    ASSERT_TRUE(first->fVSplitBoxShown);
    DoubleClick(m, Centre(first->fVSplitBox));
    CViewController* second = newest({first});
    ASSERT_NE(second, nullptr);
    CViewController* whole = rightward ? first : second;
    CViewController* upper = rightward ? second : first;
    ASSERT_TRUE(upper->fHSplitBoxShown);
    DoubleClick(m, Centre(upper->fHSplitBox));
    CViewController* lower = newest({first, second});
    ASSERT_NE(lower, nullptr);
    ASSERT_LT(upper->fTop, lower->fTop);

    // The upper pane split by dragging its split box to where the line just turns solid, on the
    // side next to the whole-height pane.
    ASSERT_TRUE(upper->fVSplitBoxShown);
    const QPoint box = Centre(upper->fVSplitBox);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mousePress(m, Qt::LeftButton, Qt::NoModifier, box);
    const int step = rightward ? 1 : -1;
    int splitAt = rightward ? box.x() : upper->fLeft + upper->fWidth - 1;
    for (; splitAt > upper->fLeft && splitAt < upper->fLeft + upper->fWidth; splitAt += step) {
        QTest::mouseMove(m, QPoint(splitAt, box.y()));
        const auto& overlay = manager.GetSurface().GetOverlay();
        if (!overlay.empty() && overlay[0].style == PS_SOLID)
            break;
    }
    splitAt += 4 * step;
    QTest::mouseMove(m, QPoint(splitAt, box.y()));
    QTest::mouseRelease(m, Qt::LeftButton, Qt::NoModifier, QPoint(splitAt, box.y()));
    CViewController* split = newest({first, second, lower});
    ASSERT_NE(split, nullptr);
    CViewController* narrow = rightward ? upper : split;
    CViewController* beyond = rightward ? split : upper;
    ASSERT_EQ(manager.GetPanes().size(), 4u);
    ASSERT_EQ(manager.GetEdges().size(), 3u);
    ASSERT_LT(narrow->fWidth, beyond->fWidth);

    CViewEdge* edge = rightward ? whole->fRightEdge : whole->fLeftEdge;
    ASSERT_NE(edge, nullptr);
    const int from = static_cast<int>(edge->fX0);
    const int to = narrow->fLeft + narrow->fWidth / 2;
    const int y = lower->fTop + lower->fHeight / 2;
    const long beyondFar = rightward ? beyond->fLeft + beyond->fWidth : beyond->fLeft;
    const long lowerFar = rightward ? lower->fLeft + lower->fWidth : lower->fLeft;
    const long wholeFar = rightward ? whole->fLeft : whole->fLeft + whole->fWidth;
    const long beyondTop = beyond->fTop, beyondHeight = beyond->fHeight;
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mousePress(m, Qt::LeftButton, Qt::NoModifier, QPoint(from, y));
    QTest::mouseMove(m, QPoint((from + to) / 2, y));
    QTest::mouseMove(m, QPoint(to, y));
    QTest::mouseRelease(m, Qt::LeftButton, Qt::NoModifier, QPoint(to, y));

    const std::vector<CViewController*> left(manager.GetPanes().begin(), manager.GetPanes().end());
    ASSERT_EQ(left.size(), 3u);
    for (CViewController* kept : {whole, lower, beyond})
        ASSERT_NE(std::find(left.begin(), left.end(), kept), left.end());
    EXPECT_EQ(edge->fX0, to);
    EXPECT_EQ(edge->fX1, to);
    // The whole-height pane on one side of the edge, 2 pixels from it; on the other side the
    // lower pane and the stretched one, 2 pixels from it; the far sides stay where they were.
    const auto nearSide = [&](CViewController* p) { return rightward ? p->fLeft : p->fLeft + p->fWidth; };
    const auto farSide = [&](CViewController* p) { return rightward ? p->fLeft + p->fWidth : p->fLeft; };
    const auto edgeOn = [&](CViewController* p, bool towardsRight) { return towardsRight ? p->fLeftEdge : p->fRightEdge; };
    EXPECT_EQ(rightward ? whole->fRightEdge : whole->fLeftEdge, edge);
    EXPECT_EQ(rightward ? whole->fLeft + whole->fWidth : whole->fLeft, to - 2 * step);
    EXPECT_EQ(rightward ? whole->fLeft : whole->fLeft + whole->fWidth, wholeFar);
    for (CViewController* p : {lower, beyond}) {
        EXPECT_EQ(edgeOn(p, rightward), edge);
        EXPECT_EQ(nearSide(p), to + 2 * step);
    }
    EXPECT_EQ(farSide(beyond), beyondFar);
    EXPECT_EQ(farSide(lower), lowerFar);
    EXPECT_EQ(beyond->fTop, beyondTop);
    EXPECT_EQ(beyond->fHeight, beyondHeight);
    // The stretched pane's view fills it, less the scroll bar.
    const QRect view = beyond->fView->GetWidget()->geometry();
    EXPECT_EQ(view.left(), beyond->fLeft);
    EXPECT_EQ(view.width(), beyond->fWidth - CKViewManager::ScrollBarWidth());
    // The dragged edge and the one between the stretched and the lower pane are all that is left.
    EXPECT_EQ(manager.GetEdges().size(), 2u);
    EXPECT_TRUE(manager.GetSurface().GetOverlay().empty());
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(PaneEdges, AnEdgeDraggedRightOverANarrowPaneRemovesItAndThePaneBeyondTakesItsRoom)
{
    DragAnEdgeOverANarrowPane("/home/ann/narrow-right.txt", true);
}

TEST_F(PaneEdges, AnEdgeDraggedLeftOverANarrowPaneRemovesItAndThePaneBeyondTakesItsRoom)
{
    DragAnEdgeOverANarrowPane("/home/ann/narrow-left.txt", false);
}

} // namespace
