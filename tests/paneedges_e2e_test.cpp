// Pane edges of a document window, used with the mouse: a double click on an edge between two
// panes joins them, but one on an edge that three panes share leaves the panes as they are; the
// line that follows a split box being dragged is dotted where a release would split nothing.
#include "tests/viewtesthelp.h"

#include "view/viewmgr.h"

#include <QApplication>
#include <QTest>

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

} // namespace
