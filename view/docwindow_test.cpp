// The document window with its view manager, editor views and status bar, over a document whose
// lines are in memory: pane geometry of splits and resizes, the view's metrics and coordinates,
// the attention highlight's timer, and the status bar's panels.
#include "view/docwindow.h"

#include "documents/tarnedoc.h"
#include "view/tarnevw.h"
#include "documents/updatehint.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A document without a host behind it: the overrides answer from fLines, and fAsked and
// fPrintSteps record what the window and its views asked for, so that tests can check the calls.
class MemoryDoc : public CTarnvaleDoc {
public:
    long GetLineCount() override { return static_cast<long>(fLines.size()); }
    const TCoreRorudLine* GetLineReference(long line) override
    {
        // A line in fMissing gives null although GetLineCount still counts it, which imitates a
        // line that has not arrived yet.
        return line >= 0 && line < GetLineCount() && !fMissing.count(line) ? fLines[static_cast<size_t>(line)].get()
                                                                             : nullptr;
    }
    int GetLinesForDisplay(long first, long count) override
    {
        fAsked.push_back({first, count});
        return 1;
    }
    // Tab stops lie every 8 columns, and a column already on a stop moves to the next one: 6 gives
    // 8, 8 gives 16.
    long NextTabColumn(long column) override { return (column / 8 + 1) * 8; }
    void GoosePrinter() override { ++fPrintSteps; }
    int fPrintSteps = 0;
    void SetLines(int count)
    {
        fLines.clear();
        for (int i = 0; i < count; ++i) {
            // The tab makes character index and screen column differ, which the coordinate test
            // relies on.
            const std::string text = "line " + std::to_string(i) + "\tend";
            fLines.push_back(std::make_unique<TCoreRorudLine>(static_cast<int>(text.size()), text.data()));
        }
    }
    std::vector<std::unique_ptr<TCoreRorudLine>> fLines;
    std::set<long> fMissing;
    std::vector<std::pair<long, long>> fAsked;
};

// Each test gets a shown window of 600 by 400 over 100 lines, with one editor view in one pane.
// The pixel numbers in the tests follow from that size.
class DocWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        fDoc = new MemoryDoc;
        // The fixture deletes the document itself, so it must not delete itself when its last view
        // goes.
        fDoc->m_bAutoDelete = FALSE;
        fDoc->SetLines(100);
        fDoc->fBusy = FALSE;
        fWindow = new CTarnvaleDocWindow;
        fView = new CTarnvaleView;
        // The view has to be added before the window is made: OnCreateClient looks through the
        // frame's views for the one to hand to the view manager.
        fWindow->AddView(fView, fDoc);
        ASSERT_TRUE(fWindow->CreateDocumentWindow(fDoc));
        fWindow->ShowWindow(SW_SHOW);
        fWindow->GetWidget()->resize(600, 400);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes first, so that its views and panes are taken down while their document
        // still exists.
        delete fWindow;
        delete fDoc;
    }
    // A split puts the new pane at the front of the list, so a test that needs the old one must
    // fetch it before splitting.
    CViewController* Pane() { return fWindow->GetViewManager().GetPanes().front(); }

    MemoryDoc* fDoc = nullptr;
    CTarnvaleDocWindow* fWindow = nullptr;
    CTarnvaleView* fView = nullptr;
};

TEST_F(DocWindow, OnePaneFillsTheManagerAboveTheStatusBar)
{
    CKViewManager& manager = fWindow->GetViewManager();
    ASSERT_EQ(manager.GetPanes().size(), 1u);
    EXPECT_TRUE(manager.GetEdges().empty());
    EXPECT_EQ(manager.GetWidget()->height(), 400 - kStatusBarHeight);
    EXPECT_EQ(fWindow->GetStatusBar().GetWidget()->geometry().top(), 400 - kStatusBarHeight);
    EXPECT_EQ(Pane()->fWidth, 600);
    EXPECT_EQ(Pane()->fHeight, 400 - kStatusBarHeight);
    // The pane's width includes the vertical scroll bar, so the view itself is narrower by that
    // much.
    EXPECT_EQ(fView->GetWidget()->width(), 600 - CKViewManager::ScrollBarWidth());
    EXPECT_EQ(manager.GetViewVScroll(fView), Pane()->fVBar.get());
    EXPECT_EQ(manager.GetViewHScroll(nullptr), nullptr);
    // Metrics come from the font; the rows fit the view.
    ASSERT_GT(fView->fLineHeight, 0);
    EXPECT_EQ(fView->fScreenLineCount, fView->GetWidget()->height() / fView->fLineHeight);
    // The status bar's icons sit 3 pixels down, its texts at 4.
    EXPECT_EQ(fWindow->GetStatusBar().fModifiedIcon.GetWidget()->geometry().top(), 3);
    EXPECT_EQ(fWindow->GetStatusBar().fActivityText.GetWidget()->geometry().top(), 4);
}

TEST_F(DocWindow, SplittingMakesTwoPanesAroundAnEdgeAndResizingScalesIt)
{
    CKViewManager& manager = fWindow->GetViewManager();
    // A starting line other than zero shows that the split copies the position instead of leaving
    // the new view at the top.
    fView->fCurrentStartingLine = 7;
    CViewController* old = Pane();
    manager.SplitViewVertically(old, 300);
    ASSERT_EQ(manager.GetPanes().size(), 2u);
    ASSERT_EQ(manager.GetEdges().size(), 1u);
    const CViewEdge* edge = manager.GetEdges().front();
    EXPECT_EQ(edge->fX0, 300);
    EXPECT_EQ(edge->fY1 - edge->fY0, 400 - kStatusBarHeight);
    CViewController* added = manager.GetPanes().front();
    // The edge takes 4 pixels centred on the split: with the edge at 300, the left pane ends at
    // 298 and the right one starts at 302.
    EXPECT_EQ(old->fLeft + old->fWidth, 298);
    EXPECT_EQ(added->fLeft, 302);
    EXPECT_EQ(added->fView->fCurrentStartingLine, 7) << "the new view starts where the old stood";
    // The manager doubles its width: the edge moves to the scaled place.
    manager.ResizeTo(POINT{1200, 400 - kStatusBarHeight});
    // The edge keeps its share of the width, 300 * 1200 / 600 = 600, while the gap around it stays
    // 4 pixels wide.
    EXPECT_EQ(edge->fX0, 600);
    EXPECT_EQ(old->fLeft + old->fWidth, 598);
    EXPECT_EQ(added->fLeft, 602);
    EXPECT_EQ(added->fLeft + added->fWidth, 1200);
    // A split at an offset that leaves no room changes nothing.
    manager.SplitViewHorizontally(added, 5);
    EXPECT_EQ(manager.GetPanes().size(), 2u);
}

TEST_F(DocWindow, CoordinatesFollowTheTextAndNeverDivideByZero)
{
    const long hmi = fView->fHMI, lh = fView->fLineHeight;
    // "line 3\tend": the tab goes to column 8.
    EXPECT_EQ(fView->RCToClient(3, 7, false).x, fView->fTextLeft + 8 * hmi);
    EXPECT_EQ(fView->RCToClient(3, 7, false).y, 3 * lh);
    // The way back from pixels to text: one pixel inside the cell at column 8 of row 3 must give
    // character 7, the one after the tab.
    EXPECT_EQ(fView->ClientToRC(static_cast<int>(fView->fTextLeft + 8 * hmi + 1), static_cast<int>(3 * lh + 1)).column, 7);
    EXPECT_EQ(fView->RCToClient(500, 0, false).y, -1) << "below the view";
    fView->ShowLineNumbers();
    // Line numbers move the text to the right by a margin of 5 pixels and eight character widths.
    EXPECT_EQ(fView->fTextLeft, 5 + 8 * hmi);
    fView->HideNumbers();
    // Without metrics nothing is divided by a zero line height.
    CTarnvaleView bare;
    EXPECT_EQ(bare.ClientToRC(50, 50).line, 0);
    EXPECT_EQ(bare.ClientToVisualRC(50, 50).column, 0);
    EXPECT_EQ(bare.CalcMinSize().x, 0);
}

TEST_F(DocWindow, PaintingAsksOnlyForTheRowsShown)
{
    // Showing the window may already have asked for lines; only the requests of the paint below
    // should count.
    fDoc->fAsked.clear();
    fView->InvalidateRect(nullptr);
    // Grabbing renders the widget at once, so the paint has happened before the checks run.
    fWindow->GetWidget()->grab();
    ASSERT_FALSE(fDoc->fAsked.empty());
    EXPECT_EQ(fDoc->fAsked.back().first, 0);
    EXPECT_EQ(fDoc->fAsked.back().second, fView->fScreenLineCount);
    // The document must be longer than the view, or asking for every line would pass the check
    // above too.
    EXPECT_LT(fView->fScreenLineCount, 100);
}

TEST_F(DocWindow, TheAttentionHighlightStopsItsTimerWhenItGoes)
{
    fView->AttentionHighlight(CSelectionDescriptor(TRCAddress{2, 0}, TRCAddress{2, 4}, CSelectionDescriptor::kStreamSelection));
    EXPECT_TRUE(fView->fAttentionOn);
    // KillTimer reports whether the timer was there, but also stops it, so the highlight is set
    // again below before RelaxAttention is tried.
    EXPECT_TRUE(fView->KillTimer(kAttentionTimer)) << "running while shown";
    fView->AttentionHighlight(CSelectionDescriptor(TRCAddress{2, 0}, TRCAddress{2, 4}, CSelectionDescriptor::kStreamSelection));
    fView->RelaxAttention();
    EXPECT_FALSE(fView->fAttentionOn);
    EXPECT_FALSE(fView->KillTimer(kAttentionTimer)) << "stopped with the highlight";
}

TEST_F(DocWindow, ASelectionWhoseStartLineIsMissingIsHighlightedFromTheNextLine)
{
    fDoc->fMissing.insert(2);
    CRgn region;
    const CSelectionDescriptor selection(TRCAddress{2, 3}, TRCAddress{5, 2}, CSelectionDescriptor::kStreamSelection);
    // The result is 1 even with the first line missing; fHighlightIncomplete is what tells that
    // part of the region is absent.
    EXPECT_EQ(fView->CalculateSelectionRegion(selection, -1, region), 1);
    EXPECT_TRUE(fView->fHighlightIncomplete);
    const long lh = fView->fLineHeight;
    // Both probes sit one pixel inside the text's left edge: row 2 is left out, while row 3 is
    // covered from its start.
    EXPECT_FALSE(region.PtInRegion(static_cast<int>(fView->fTextLeft + 1), static_cast<int>(2 * lh + 1)));
    EXPECT_TRUE(region.PtInRegion(static_cast<int>(fView->fTextLeft + 1), static_cast<int>(3 * lh + 1)));
    // Once the line is there the whole highlight is made.
    fDoc->fMissing.clear();
    EXPECT_EQ(fView->CalculateSelectionRegion(selection, -1, region), 1);
    EXPECT_FALSE(fView->fHighlightIncomplete);
    EXPECT_TRUE(region.PtInRegion(static_cast<int>(fView->fTextLeft + 4 * fView->fHMI), static_cast<int>(2 * lh + 1)));
    // A stream from column 5 of a line to column 0 of the next covers only the first line.
    const CSelectionDescriptor toNext(TRCAddress{4, 5}, TRCAddress{5, 0}, CSelectionDescriptor::kStreamSelection);
    fView->CalculateSelectionRegion(toNext, -1, region);
    RECT box;
    region.GetRgnBox(&box);
    // The box is exactly one row high, from 4 to 5 line heights; an end at column 0 adds nothing
    // of its own line.
    EXPECT_EQ(box.top, 4 * lh);
    EXPECT_EQ(box.bottom, 5 * lh);
}

TEST_F(DocWindow, TheStatusBarShowsStateAndLineText)
{
    CKStatusBar& bar = fWindow->GetStatusBar();
    fDoc->fLive = TRUE;
    fWindow->UpdateStatusBar();
    EXPECT_EQ(bar.fModifiedIcon.GetState(), 1) << "live";
    // The text counts lines and columns from one, unlike the addresses, which start at zero.
    EXPECT_EQ(std::string(bar.fLineText.GetText()), "Line 1 Col 1");
    fDoc->fLive = FALSE;
    fDoc->SetModifiedFlag(TRUE);
    fWindow->UpdateStatusBar();
    EXPECT_EQ(bar.fModifiedIcon.GetState(), 2) << "modified, not live";
    // Commands refused: the animation runs and the activity shows; allowed again: both go.
    fDoc->fBusy = TRUE;
    fDoc->fActivityString = "Opening";
    fWindow->UpdateStatusBar();
    EXPECT_TRUE(bar.fBusyAnimation.IsAnimating());
    EXPECT_EQ(std::string(bar.fActivityText.GetText()), "Opening");
    fDoc->fBusy = FALSE;
    fWindow->UpdateStatusBar();
    EXPECT_FALSE(bar.fBusyAnimation.IsAnimating());
    // State -1 means that no picture of the animation is selected, which is how it is left after
    // stopping.
    EXPECT_EQ(bar.fBusyAnimation.GetState(), -1);
    EXPECT_TRUE(bar.fActivityText.GetText().IsEmpty());
    // A state outside the loaded bitmaps is refused.
    bar.fReadOnlyIcon.SetState(0);
    // The accepted state 0 set just before gives a known value, so finding it again shows that 5
    // was ignored.
    bar.fReadOnlyIcon.SetState(5);
    EXPECT_EQ(bar.fReadOnlyIcon.GetState(), 0);
}

// The sent message is handled before SendMessage returns, the posted one only when events are
// processed. Both arrive in the window's OnMessage, which passes them to the active document, so
// two steps are counted.
TEST_F(DocWindow, ThePrintingMessageGivesTheDocumentItsNextStep)
{
    fWindow->SendMessage(WM_GOOSE_PRINTER, reinterpret_cast<WPARAM>(fWindow->GetSafeHwnd()), 0);
    fWindow->PostMessage(WM_GOOSE_PRINTER, reinterpret_cast<WPARAM>(fWindow->GetSafeHwnd()), 0);
    QApplication::processEvents();
    EXPECT_EQ(fDoc->fPrintSteps, 2);
}

} // namespace
