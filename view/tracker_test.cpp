// Edges between panes dragged with the real mouse: a release near the neighbour edge or the window
// side joins the panes between (every one of them, however much room is left), a release short
// of that moves the edge, a release under 3 pixels from the press changes nothing, and the panes
// follow the window's size afterwards.
#include "view/docwindow.h"

#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "view/tarnevw.h"
#include "view/viewmgr.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The mouse as the window system hands it to the manager's window.
void Mouse(QWidget* widget, QEvent::Type type, QPoint at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
void Press(QWidget* widget, QPoint at) { Mouse(widget, QEvent::MouseButtonPress, at); }
void Move(QWidget* widget, QPoint at) { Mouse(widget, QEvent::MouseMove, at); }
void Release(QWidget* widget, QPoint at) { Mouse(widget, QEvent::MouseButtonRelease, at); }

class LinesDoc : public CTarnvaleDoc {
public:
    LinesDoc()
    {
        for (int i = 0; i < 50; ++i) {
            const std::string text = "line " + std::to_string(i);
            fLines.push_back(std::make_unique<TCoreRorudLine>(static_cast<int>(text.size()), text.data()));
        }
    }
    long GetLineCount() override { return static_cast<long>(fLines.size()); }
    const TCoreRorudLine* GetLineReference(long line) override
    {
        return line >= 0 && line < GetLineCount() ? fLines[static_cast<size_t>(line)].get() : nullptr;
    }
    int GetLinesForDisplay(long, long) override { return 1; }
    long NextTabColumn(long column) override { return (column / 8 + 1) * 8; }
    std::vector<std::unique_ptr<TCoreRorudLine>> fLines;
};

// A document window of the given size; each case makes its own, so no press is taken for the
// second click of an earlier case's.
class TPanedWindow {
public:
    TPanedWindow(int width, int height)
    {
        fDoc.m_bAutoDelete = FALSE;
        fDoc.fBusy = FALSE;
        fWindow = std::make_unique<CTarnvaleDocWindow>();
        fWindow->AddView(new CTarnvaleView, &fDoc);
        fOk = fWindow->CreateDocumentWindow(&fDoc);
        fWindow->ShowWindow(SW_SHOW);
        fWindow->GetWidget()->resize(width, height + kStatusBarHeight);
        QApplication::processEvents();
    }
    ~TPanedWindow() { fWindow.reset(); }
    CKViewManager& Manager() { return fWindow->GetViewManager(); }
    QWidget* Widget() { return Manager().GetWidget(); }
    // The room a pane must keep across (vertical) or down.
    long MinimumExtent(bool vertical)
    {
        const CPoint minimum = Manager().GetPanes().front()->fView->CalcMinSize();
        return vertical ? minimum.x + CKViewManager::ScrollBarWidth() + 4 : minimum.y + CKViewManager::ScrollBarHeight() + 4;
    }
    // Presses on the edge half way along it, moves half way and releases at the position.
    void Drag(const CViewEdge* edge, long to)
    {
        const bool vertical = edge->IsVertical();
        const QPoint press = vertical ? QPoint(static_cast<int>(edge->fX0), static_cast<int>((edge->fY0 + edge->fY1) / 2))
                                      : QPoint(static_cast<int>((edge->fX0 + edge->fX1) / 2), static_cast<int>(edge->fY0));
        const QPoint release = vertical ? QPoint(static_cast<int>(to), press.y()) : QPoint(press.x(), static_cast<int>(to));
        Press(Widget(), press);
        Move(Widget(), (press + release) / 2);
        Move(Widget(), release);
        Release(Widget(), release);
    }
    // The window is made the size given (the panes' area).
    void ResizeTo(int width, int height)
    {
        fWindow->GetWidget()->resize(width, height + kStatusBarHeight);
        QApplication::processEvents();
    }

    LinesDoc fDoc;
    std::unique_ptr<CTarnvaleDocWindow> fWindow;
    BOOL fOk = FALSE;
};

// Every pane lies inside the manager, no two overlap, and each side lies on the manager's side or
// 2 pixels from an edge that is listed.
std::string LayoutFault(CKViewManager& manager)
{
    const QWidget* w = manager.GetWidget();
    const auto& panes = manager.GetPanes();
    const auto& edges = manager.GetEdges();
    auto listed = [&](const CViewEdge* e) { return std::find(edges.begin(), edges.end(), e) != edges.end(); };
    for (const CViewController* p : panes) {
        if (p->fWidth <= 0 || p->fHeight <= 0 || p->fLeft < 0 || p->fTop < 0 || p->fLeft + p->fWidth > w->width() ||
            p->fTop + p->fHeight > w->height())
            return "a pane lies outside the window or is empty";
        if (p->fLeftEdge ? !listed(p->fLeftEdge) || p->fLeft != p->fLeftEdge->fX0 + 2 : p->fLeft != 0)
            return "a pane's left side is off";
        if (p->fRightEdge ? !listed(p->fRightEdge) || p->fLeft + p->fWidth != p->fRightEdge->fX0 - 2
                          : p->fLeft + p->fWidth != w->width())
            return "a pane's right side is off";
        if (p->fTopEdge ? !listed(p->fTopEdge) || p->fTop != p->fTopEdge->fY0 + 2 : p->fTop != 0)
            return "a pane's top is off";
        if (p->fBottomEdge ? !listed(p->fBottomEdge) || p->fTop + p->fHeight != p->fBottomEdge->fY0 - 2
                           : p->fTop + p->fHeight != w->height())
            return "a pane's bottom is off";
        for (const CViewController* q : panes)
            if (q != p && p->fLeft < q->fLeft + q->fWidth && q->fLeft < p->fLeft + p->fWidth && p->fTop < q->fTop + q->fHeight &&
                q->fTop < p->fTop + p->fHeight)
                return "two panes overlap";
    }
    if (panes.size() > 1 && edges.empty())
        return "panes without an edge";
    return "";
}

// The layout checks hold, and still hold once the window has been made larger and smaller again:
// the panes tile it exactly.
void ExpectSoundThroughResizes(TPanedWindow& window, int width, int height)
{
    EXPECT_EQ(LayoutFault(window.Manager()), "");
    for (const QSize size : {QSize(width + 300, height + 150), QSize(width, height)}) {
        window.ResizeTo(size.width(), size.height());
        EXPECT_EQ(LayoutFault(window.Manager()), "") << "at " << size.width() << "x" << size.height();
        if (window.Manager().GetPanes().size() == 1) {
            const CViewController* only = window.Manager().GetPanes().front();
            EXPECT_EQ(only->fWidth, size.width());
            EXPECT_EQ(only->fHeight, size.height());
        }
    }
}

constexpr int kWidth = 900, kHeight = 600;

// Two panes split across or down at the middle; the edge dragged right or down to the window's
// far side less the room a pane keeps (upper), and a few pixels either side of it.
TEST(EdgeDrag, RightOrDownNearTheWindowSideJoinsExactlyWhenTheEdgeMerges)
{
    const struct {
        bool vertical;
        long pastUpper;   // release at upper + this
        bool joins;
    } cases[] = {
        {true, 0, false}, {true, 1, true}, {true, 2, true}, {true, 3, true}, {true, 4, true},
        {false, 0, false}, {false, 1, true}, {false, 2, true}, {false, 3, true}, {false, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vertical ? "right" : "down") + " to upper + " + std::to_string(c.pastUpper));
        TPanedWindow window(kWidth, kHeight);
        ASSERT_TRUE(window.fOk);
        CKViewManager& manager = window.Manager();
        CViewController* first = manager.GetPanes().front();
        if (c.vertical)
            manager.SplitViewVertically(first, kWidth / 2);
        else
            manager.SplitViewHorizontally(first, kHeight / 2);
        ASSERT_EQ(manager.GetPanes().size(), 2u);
        const CViewEdge* edge = manager.GetEdges().front();
        const long side = c.vertical ? kWidth : kHeight;
        const long upper = side - 4 - window.MinimumExtent(c.vertical);
        window.Drag(edge, upper + c.pastUpper);
        EXPECT_TRUE(manager.GetSurface().GetOverlay().empty());
        if (c.joins) {
            ASSERT_EQ(manager.GetPanes().size(), 1u);
            EXPECT_TRUE(manager.GetEdges().empty());
            EXPECT_EQ(manager.GetPanes().front(), first);
            EXPECT_EQ(window.fWindow->GetActiveView(), first->fView);
        } else {
            ASSERT_EQ(manager.GetPanes().size(), 2u);
            ASSERT_EQ(manager.GetEdges().size(), 1u);
            EXPECT_EQ(c.vertical ? edge->fX0 : edge->fY0, upper);
        }
        ExpectSoundThroughResizes(window, kWidth, kHeight);
    }
}

// Three panes side by side (or stacked): the first edge dragged onto the second, to a few pixels
// inside the limit, removes the middle pane; the first pane then reaches the second edge.
TEST(EdgeDrag, RightOrDownOntoTheNextEdgeRemovesThePaneBetween)
{
    for (const bool vertical : {true, false}) {
        for (const long pastUpper : {1L, 2L, 4L}) {
            SCOPED_TRACE(std::string(vertical ? "right" : "down") + " to upper + " + std::to_string(pastUpper));
            TPanedWindow window(kWidth, kHeight);
            ASSERT_TRUE(window.fOk);
            CKViewManager& manager = window.Manager();
            CViewController* first = manager.GetPanes().front();
            const long side = vertical ? kWidth : kHeight;
            if (vertical)
                manager.SplitViewVertically(first, side / 3);
            else
                manager.SplitViewHorizontally(first, side / 3);
            CViewController* middle = manager.GetPanes().front();
            if (vertical)
                manager.SplitViewVertically(middle, side / 3);
            else
                manager.SplitViewHorizontally(middle, side / 3);
            ASSERT_EQ(manager.GetPanes().size(), 3u);
            CViewController* last = manager.GetPanes().front();
            CViewEdge* firstEdge = vertical ? first->fRightEdge : first->fBottomEdge;
            CViewEdge* secondEdge = vertical ? last->fLeftEdge : last->fTopEdge;
            ASSERT_NE(firstEdge, nullptr);
            ASSERT_NE(secondEdge, nullptr);
            const long next = vertical ? secondEdge->fX0 : secondEdge->fY0;
            const long upper = next - 4 - window.MinimumExtent(vertical);
            const long lastNear = vertical ? last->fLeft : last->fTop;
            window.Drag(firstEdge, upper + pastUpper);
            ASSERT_EQ(manager.GetPanes().size(), 2u);
            EXPECT_EQ(std::count(manager.GetPanes().begin(), manager.GetPanes().end(), middle), 0);
            ASSERT_EQ(manager.GetEdges().size(), 1u);
            EXPECT_EQ(manager.GetEdges().front(), secondEdge);
            EXPECT_EQ(vertical ? first->fRightEdge : first->fBottomEdge, secondEdge);
            EXPECT_EQ(vertical ? first->fLeft + first->fWidth : first->fTop + first->fHeight, next - 2);
            EXPECT_EQ(vertical ? last->fLeft : last->fTop, lastNear) << "the pane beyond stays where it was";
            ExpectSoundThroughResizes(window, kWidth, kHeight);
        }
    }
}

// A pane on the left, two stacked on the right: the vertical edge dragged right next to the window
// side removes both right panes and the edge between them.
TEST(EdgeDrag, ThreePanesJoinWhenTheEdgeIsDraggedPastTheTwoStackedBesideIt)
{
    for (const long pastUpper : {1L, 2L, 30L}) {
        SCOPED_TRACE("to upper + " + std::to_string(pastUpper));
        TPanedWindow window(kWidth, kHeight);
        ASSERT_TRUE(window.fOk);
        CKViewManager& manager = window.Manager();
        CViewController* left = manager.GetPanes().front();
        manager.SplitViewVertically(left, kWidth / 2);
        manager.SplitViewHorizontally(manager.GetPanes().front(), kHeight / 2);
        ASSERT_EQ(manager.GetPanes().size(), 3u);
        ASSERT_EQ(manager.GetEdges().size(), 2u);
        const long upper = kWidth - 4 - window.MinimumExtent(true);
        window.Drag(left->fRightEdge, upper + pastUpper);
        ASSERT_EQ(manager.GetPanes().size(), 1u);
        EXPECT_EQ(manager.GetPanes().front(), left);
        EXPECT_TRUE(manager.GetEdges().empty());
        ExpectSoundThroughResizes(window, kWidth, kHeight);
    }
}

// The left and upward drags onto the window side, for comparison: the pane before goes.
TEST(EdgeDrag, LeftOrUpOntoTheWindowSideRemovesThePaneBefore)
{
    for (const bool vertical : {true, false}) {
        for (const long beforeLower : {1L, 3L}) {
            SCOPED_TRACE(std::string(vertical ? "left" : "up") + " to lower - " + std::to_string(beforeLower));
            TPanedWindow window(kWidth, kHeight);
            ASSERT_TRUE(window.fOk);
            CKViewManager& manager = window.Manager();
            CViewController* first = manager.GetPanes().front();
            if (vertical)
                manager.SplitViewVertically(first, (vertical ? kWidth : kHeight) / 2);
            else
                manager.SplitViewHorizontally(first, kHeight / 2);
            CViewController* second = manager.GetPanes().front();
            window.Drag(manager.GetEdges().front(), window.MinimumExtent(vertical) - beforeLower);
            ASSERT_EQ(manager.GetPanes().size(), 1u);
            EXPECT_EQ(manager.GetPanes().front(), second);
            EXPECT_TRUE(manager.GetEdges().empty());
            ExpectSoundThroughResizes(window, kWidth, kHeight);
        }
    }
}

// A release less than 3 pixels from the press is no drag: nothing moves and no line stays.
TEST(EdgeDrag, AReleaseUnderThreePixelsFromThePressChangesNothing)
{
    for (const int by : {1, 2, -2}) {
        TPanedWindow window(kWidth, kHeight);
        ASSERT_TRUE(window.fOk);
        CKViewManager& manager = window.Manager();
        manager.SplitViewVertically(manager.GetPanes().front(), kWidth / 2);
        const CViewEdge* edge = manager.GetEdges().front();
        const QPoint press(kWidth / 2, kHeight / 2);
        Press(window.Widget(), press);
        Move(window.Widget(), press + QPoint(by, 0));
        EXPECT_EQ(manager.GetSurface().GetOverlay().size(), 2u) << "the line shows while the button is held";
        Release(window.Widget(), press + QPoint(by, 0));
        EXPECT_TRUE(manager.GetSurface().GetOverlay().empty());
        ASSERT_EQ(manager.GetPanes().size(), 2u);
        EXPECT_EQ(manager.GetEdges().front(), edge);
        EXPECT_EQ(edge->fX0, kWidth / 2);
        EXPECT_EQ(LayoutFault(manager), "");
    }
}

} // namespace

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// With the editor-view trace switch on, the manager's fitting, resizing, minimum-size query and
// removals are written to the trace file; with it off, none of them.
TEST(EdgeDrag, TheManagerTracesItsLayoutWorkWhileTheEditorViewTraceIsOn)
{
    const std::string path = (std::filesystem::temp_directory_path() / "tracker_trace_test.log").string();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        TPanedWindow window(kWidth, kHeight);
        ASSERT_TRUE(window.fOk);
        CKViewManager& manager = window.Manager();
        OpenTraceFile(path.c_str());
        GetEditorApp().fTraceEditorView = on ? 1 : 0;
        manager.SplitViewVertically(manager.GetPanes().front(), kWidth / 2);
        window.ResizeTo(kWidth + 100, kHeight);
        MINMAXINFO info{};
        manager.OnGetMinMaxInfo(&info);
        window.Drag(manager.GetEdges().front(), 1);   // onto the left side: the left pane goes
        GetEditorApp().fTraceEditorView = 0;
        CloseTraceFile();
        const std::string trace = ReadAll(path);
        ASSERT_EQ(manager.GetPanes().size(), 1u);
        for (const char* line : {"CViewController::FitInRect: fit view 0x", "CKViewManager::ResizeTo: desiredSize = (1000, 600); current size = (",
                                 "CKViewManager::CalcMinContractionRatio: 2 to query.",
                                 "CKViewManager::CalcMinContractionRatio: view hWnd 0x", "CKViewManager::CalcMinContractionRatio: minH = ",
                                 "CKViewManager::OnGetMinMaxInfo: minTrackSize now (", "Removing VIEW 0x", "Removing EDGE 0x"})
            EXPECT_EQ(trace.find(line) != std::string::npos, on) << line << "\n" << trace;
    }
    std::filesystem::remove(path);
}

} // namespace
