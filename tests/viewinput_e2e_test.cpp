// The editor view driven with real key and mouse events against the stand-in host server: clicks,
// multiple clicks, drags and keys select; typing, deleting and undo change the served file;
// wheel, page keys and the scroll bar's thumb scroll (fetching only the rows shown); panes split
// and join by dragging; and tab stops are set and moved on the ruler.
#include "tests/scrolltesthelp.h"
#include "tests/viewtesthelp.h"

#include "app/tarnvaleapp.h"

#include "documents/clipmgr.h"
#include "documents/cmdqueue.h"
#include "documents/cmdtyping.h"
#include "foundation/tabbitmap.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/controls.h"
#include "platform/ui/sound.h"
#include "protocol/txcodes.h"
#include "view/ruler.h"
#include "view/statusbar.h"
#include "view/viewmgr.h"

#include <QMdiSubWindow>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>

using namespace conntest;

namespace {

bool Settled(const TShownDocument& shown);

// The document windows with the application's clipboard, as start-up makes it.
class ViewInputLive : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        if (!gClipboardManager) {
            gClipboardManager = new CClipboardManager;
            gClipboardManager->Initialize(nullptr);
            fOwnClipboard = true;
        }
    }
    void TearDown() override
    {
        TDocWindowTest::TearDown();
        if (fOwnClipboard) {
            delete gClipboardManager;
            gClipboardManager = nullptr;
        }
    }
    // Serves the lines as the file, opens it and gives the main window the document windows' menus
    // and keys (Ctrl+Y among them), as the idle pass does.
    TShownDocument OpenWithDocumentKeys(const char* prefix, const std::string& path, const std::vector<std::string>& lines,
                                        const std::vector<std::string>& options = {})
    {
        if (!StartServer(prefix, false, {{path, Joined(lines), ""}}, false, options))
            return TShownDocument{};
        TShownDocument shown = OpenShown(path);
        fFrame->OnIdleUpdateCmdUI();
        return fFrame->GetMenuBarId() == 3 ? shown : TShownDocument{};
    }
    // Lines [first, pastLast) selected with a click and a Shift+click.
    void SelectLines(const TShownDocument& shown, int32_t first, int32_t pastLast)
    {
        QWidget* w = shown.view->GetWidget();
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CellPoint(shown.view, first, 0));
        QTest::mouseClick(w, Qt::LeftButton, Qt::ShiftModifier, CellPoint(shown.view, pastLast, 0));
    }
    // Saves the document and compares the file the host wrote with the lines; no message came.
    void ExpectServed(const TShownDocument& shown, const std::string& path, const std::vector<std::string>& lines)
    {
        shown.document->FileSave();
        ASSERT_TRUE(Settled(shown));
        EXPECT_EQ(ReadFile(fServer->root + path), Joined(lines));
        EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
    }
    bool fOwnClipboard = false;
};

CSelectionDescriptor StreamOf(int32_t l0, int32_t c0, int32_t l1, int32_t c1)
{
    return CSelectionDescriptor(TRCAddress{l0, c0}, TRCAddress{l1, c1}, CSelectionDescriptor::kStreamSelection);
}

std::string Describe(const CSelectionDescriptor& s)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%d,%d)-(%d,%d) [%d,%d]", s.fStart.line, s.fStart.column, s.fEnd.line, s.fEnd.column,
                  s.fLeftBound, s.fRightBound);
    return text;
}

#define EXPECT_SELECTION(document, expected) \
    EXPECT_EQ(Describe((document)->GetSelection()), Describe(expected))

// Waits until the host has answered and every line is cached, asking for missing lines as a
// redrawn view does.
bool Settled(const TShownDocument& shown)
{
    return PumpMessagesUntil(
        [&] {
            if (shown.document->IsBusy())
                return false;
            for (long i = 0; i < shown.document->GetLineCount(); ++i)
                if (!shown.document->GetLineReference(i)) {
                    shown.document->GetLinesIntoCache(i, shown.document->GetLineCount() - i, 0);
                    return false;
                }
            return true;
        },
        5000);
}

// Waits until the posted commands have run and the host has answered, with the lines expected.
bool SettledAs(const TShownDocument& shown, const std::vector<std::string>& expected)
{
    return PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().DispatchCommand();
            return Settled(shown) && LinesOf(shown.document) == expected;
        },
        5000);
}

// Waits, running the posted commands and letting the window repaint what it invalidated, until
// the rows the view shows hold the expected lines: only the view asks for the lines it lacks, and
// only for rows it was told changed.
bool ShownAs(const TShownDocument& shown, const std::vector<std::string>& expected)
{
    return PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().DispatchCommand();
            if (shown.document->GetLineCount() != static_cast<long>(expected.size()))
                return false;
            const long end = std::min(shown.view->fCurrentStartingLine + shown.view->fScreenLineCount,
                                      shown.document->GetLineCount());
            for (long line = shown.view->fCurrentStartingLine; line < end; ++line) {
                const TCoreRorudLine* value = shown.document->GetLineReference(line);
                if (!value || std::string(value->GetBytes(), static_cast<size_t>(value->GetLength())) !=
                                  expected[static_cast<size_t>(line)])
                    return false;
            }
            return true;
        },
        5000);
}

TEST_F(ViewInputLive, MouseAndKeysSelectTypeDeleteAndUndoIntoTheServedFile)
{
    std::vector<std::string> model = Numbered(40, "row %02d alpha beta gamma");
    ASSERT_TRUE(StartServer("viewinput-e2e-", false, {{"/home/ann/notes.txt", Joined(model), ""}}));
    TShownDocument shown = OpenShown("/home/ann/notes.txt");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    CTarnvaleView* view = shown.view;
    QWidget* w = view->GetWidget();

    // A click puts the caret; Shift+click extends a stream; Shift+arrows move its end; Esc
    // collapses it to the moved end.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CellPoint(view, 2, 3));
    EXPECT_SELECTION(document, StreamOf(2, 3, 2, 3));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(w, Qt::LeftButton, Qt::ShiftModifier, CellPoint(view, 4, 5));
    EXPECT_SELECTION(document, StreamOf(2, 3, 4, 5));
    QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_SELECTION(document, StreamOf(2, 3, 4, 7));
    QTest::keyClick(w, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_SELECTION(document, StreamOf(2, 3, 5, 7));
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_SELECTION(document, StreamOf(5, 7, 5, 7));
    // Shift+Home selects to the line's start, Shift+End from the caret to the line's end.
    QTest::keyClick(w, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_SELECTION(document, StreamOf(5, 0, 5, 7));
    QTest::keyClick(w, Qt::Key_Right);
    EXPECT_SELECTION(document, StreamOf(5, 7, 5, 7));
    QTest::keyClick(w, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_SELECTION(document, StreamOf(5, 7, 5, static_cast<int32_t>(model[5].size())));

    // Quick presses on one place: the word ("alpha", columns 7 to 11), its line, then a caret.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPoint word = CellPoint(view, 6, 9);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, word);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, word);
    // The word, with the blank after it when the preference asks for it.
    EXPECT_EQ(document->GetSelection().fStart, (TRCAddress{6, 7}));
    EXPECT_EQ(document->GetSelection().fEnd.line, 6);
    EXPECT_GE(document->GetSelection().fEnd.column, 12);
    EXPECT_LE(document->GetSelection().fEnd.column, 13);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, word);
    EXPECT_SELECTION(document, StreamOf(6, 0, 7, 0));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, word);
    EXPECT_SELECTION(document, StreamOf(6, 9, 6, 9));
    QTest::qWait(QApplication::doubleClickInterval() + 50);

    // Typing at a clicked caret, a line break included.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CellPoint(view, 1, 0));
    QTest::keyClicks(w, "XY");
    QTest::keyClick(w, Qt::Key_Return);
    model[1] = "XY";
    model.insert(model.begin() + 2, "row 01 alpha beta gamma");
    TEditorTypingCommand* typing = document->GetCurrentTypingCommand();
    ASSERT_NE(typing, nullptr);
    document->EndTyping();
    ASSERT_TRUE(Settled(shown));
    EXPECT_EQ(LinesOf(document), model);
    // Undo takes the typing sequence back.
    typing->UndoIt();
    ASSERT_TRUE(Settled(shown));
    model = Numbered(40, "row %02d alpha beta gamma");
    EXPECT_EQ(LinesOf(document), model);

    // A drag selects a stream; Backspace deletes it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, CellPoint(view, 10, 2));
    QTest::mouseMove(w, CellPoint(view, 11, 3));
    QTest::mouseMove(w, CellPoint(view, 12, 4));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, CellPoint(view, 12, 4));
    EXPECT_SELECTION(document, StreamOf(10, 2, 12, 4));
    QTest::keyClick(w, Qt::Key_Backspace);
    model[10] = model[10].substr(0, 2) + model[12].substr(4);
    model.erase(model.begin() + 11, model.begin() + 13);
    EXPECT_TRUE(SettledAs(shown, model)) << Joined(LinesOf(document));

    // Ctrl+drag makes a rectangle of display columns; Delete removes it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mousePress(w, Qt::LeftButton, Qt::ControlModifier, CellPoint(view, 14, 1));
    QTest::mouseMove(w, CellPoint(view, 16, 4));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::ControlModifier, CellPoint(view, 16, 4));
    const CSelectionDescriptor rectangle = document->GetSelection();
    EXPECT_TRUE(rectangle.IsRectangular());
    EXPECT_EQ(rectangle.fStart.line, 14);
    EXPECT_EQ(rectangle.fEnd.line, 16);
    EXPECT_EQ(rectangle.fLeftBound, 1);
    EXPECT_EQ(rectangle.fRightBound, 4);
    const QImage selected = shown.window->GetWidget()->grab().toImage();
    ASSERT_TRUE(selected.save(QString::fromStdString(ArtifactPath("view_rectangle.png"))));
    QTest::keyClick(w, Qt::Key_Delete);
    for (int row = 14; row <= 16; ++row)
        model[static_cast<size_t>(row)].erase(1, 3);
    EXPECT_TRUE(SettledAs(shown, model)) << Joined(LinesOf(document));

    document->FileSave();
    ASSERT_TRUE(Settled(shown));
    EXPECT_EQ(ReadFile(fServer->root + "/home/ann/notes.txt"), Joined(model));
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

// The lines with [first, last] shifted right by blanks.
std::vector<std::string> ShiftedRight(std::vector<std::string> lines, size_t first, size_t last, size_t blanks)
{
    for (size_t i = first; i <= last; ++i)
        lines[i].insert(0, blanks, ' ');
    return lines;
}

// Ctrl+Z and Ctrl+Y typed in the view take back and bring again the deletion and the line shift
// the view posted; the served file ends as it began.
TEST_F(ViewInputLive, CtrlZAndCtrlYUndoAndRedoTheDeleteAndShiftTheViewPosted)
{
    const std::vector<std::string> original = Numbered(30, "row %02d alpha beta gamma");
    TShownDocument shown = OpenWithDocumentKeys("viewinput-undo-", "/home/ann/undo.txt", original);
    ASSERT_NE(shown.view, nullptr);
    QWidget* w = shown.view->GetWidget();
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers) { QTest::keyClick(w, k, modifiers); };
    auto selectLines = [&](int32_t first, int32_t pastLast) {
        SelectLines(shown, first, pastLast);
        EXPECT_SELECTION(shown.document, StreamOf(first, 0, pastLast, 0));
    };
    std::vector<std::string> deleted = original;
    deleted.erase(deleted.begin() + 4, deleted.begin() + 7);
    selectLines(4, 7);
    key(Qt::Key_Delete, Qt::NoModifier);
    ASSERT_TRUE(SettledAs(shown, deleted)) << Joined(LinesOf(shown.document));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(SettledAs(shown, original)) << Joined(LinesOf(shown.document));
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(SettledAs(shown, deleted)) << Joined(LinesOf(shown.document));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(SettledAs(shown, original)) << Joined(LinesOf(shown.document));

    // Tab on lines 2 to 4 shifts them right by one tab interval.
    const std::vector<std::string> shifted = ShiftedRight(original, 2, 4, 8);
    selectLines(2, 5);
    key(Qt::Key_Tab, Qt::NoModifier);
    EXPECT_TRUE(ShownAs(shown, shifted)) << "the view draws the shifted rows";
    ASSERT_TRUE(SettledAs(shown, shifted)) << Joined(LinesOf(shown.document))
                                           << (fBoxes.texts.empty() ? "" : fBoxes.texts.front());
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(ShownAs(shown, original));
    EXPECT_TRUE(SettledAs(shown, original)) << Joined(LinesOf(shown.document));
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(ShownAs(shown, shifted));
    EXPECT_TRUE(SettledAs(shown, shifted)) << Joined(LinesOf(shown.document));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(ShownAs(shown, original));
    EXPECT_TRUE(SettledAs(shown, original)) << Joined(LinesOf(shown.document));

    ExpectServed(shown, "/home/ann/undo.txt", original);
}

// The host answers late: Ctrl+Z pressed before the posted shift has run, and again while the host
// has not answered it, takes nothing back (not the deletion before it either); once the shift has
// landed, Ctrl+Z takes back the shift and then the deletion.
TEST_F(ViewInputLive, CtrlZWhileTheShiftIsOnItsWayUndoesNothingElse)
{
    const std::vector<std::string> original = Numbered(30, "row %02d alpha beta gamma");
    TShownDocument shown = OpenWithDocumentKeys("viewinput-undolate-", "/home/ann/late.txt", original, {"--delay-ms", "150"});
    ASSERT_NE(shown.view, nullptr);
    QWidget* w = shown.view->GetWidget();
    std::vector<std::string> deleted = original;
    deleted.erase(deleted.begin() + 4, deleted.begin() + 7);
    SelectLines(shown, 4, 7);
    QTest::keyClick(w, Qt::Key_Delete);
    ASSERT_TRUE(SettledAs(shown, deleted)) << Joined(LinesOf(shown.document));

    SelectLines(shown, 1, 3);
    QTest::keyClick(w, Qt::Key_Tab);
    // Posted, not run yet.
    ASSERT_FALSE(GetTarnvaleApp().CommandQueue().GetPending().IsEmpty());
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    // Sent, not answered yet.
    GetTarnvaleApp().DispatchCommand();
    ASSERT_TRUE(shown.document->IsBusy());
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    const std::vector<std::string> shifted = ShiftedRight(deleted, 1, 2, 8);
    EXPECT_TRUE(ShownAs(shown, shifted));
    EXPECT_TRUE(SettledAs(shown, shifted)) << Joined(LinesOf(shown.document));

    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(SettledAs(shown, deleted)) << Joined(LinesOf(shown.document));
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(SettledAs(shown, original)) << Joined(LinesOf(shown.document));
    ExpectServed(shown, "/home/ann/late.txt", original);
}

TEST_F(ViewInputLive, TypingWhileTheHostAnswersLateLandsInOrder)
{
    // Every reply is held: keys, a click and more keys arrive before the host has answered.
    std::vector<std::string> model = Numbered(20, "line %02d");
    ASSERT_TRUE(StartServer("viewinput-late-", false, {{"/home/ann/late.txt", Joined(model), ""}}, false,
                            {"--delay-ms", "40"}));
    TShownDocument shown = OpenShown("/home/ann/late.txt");
    ASSERT_NE(shown.view, nullptr);
    QWidget* w = shown.view->GetWidget();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CellPoint(shown.view, 3, 7));
    QTest::keyClicks(w, "ab");
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CellPoint(shown.view, 5, 0));
    QTest::keyClicks(w, "cd");
    shown.document->EndTyping();
    ASSERT_TRUE(Settled(shown));
    model[3] += "ab";
    model[5] = "cd" + model[5];
    EXPECT_EQ(LinesOf(shown.document), model);
    shown.document->FileSave();
    ASSERT_TRUE(Settled(shown));
    EXPECT_EQ(ReadFile(fServer->root + "/home/ann/late.txt"), Joined(model));
}

TEST_F(ViewInputLive, DeletionsKeepTheTextShownAtTheTop)
{
    ASSERT_TRUE(StartServer("viewinput-del-", false, {{"/home/ann/del.txt", Joined(Numbered(300, "line %d")), ""}}));
    TShownDocument shown = OpenShown("/home/ann/del.txt");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleView* view = shown.view;
    ASSERT_GT(view->fScreenLineCount, 12);
    struct Case {
        long top;                 // top line before
        int32_t first, pastLast;  // lines [first, pastLast) deleted
        long expectedTop;
        long formerTopLine;       // the line (counted before the deletion) then shown at the top
    };
    // Each case works on the lines the previous ones left.
    const int32_t rows = static_cast<int32_t>(view->fScreenLineCount);
    const Case cases[] = {
        {10, 0, 4, 6, 10},                     // above the view: the same text stays
        {10, 5, 13, 5, 13},                    // into the view: the first line after it
        {10, 2, 10 + rows + 5, 2, 10 + rows + 5},   // across the whole view: no jump far up
        {10, 12, 14, 10, 10},                  // inside the view: the top stays
    };
    for (const Case& c : cases) {
        view->DoVScroll(kScrollBy, c.top - view->fCurrentStartingLine, nullptr);
        ASSERT_EQ(view->fCurrentStartingLine, c.top);
        ASSERT_TRUE(Settled(shown));
        const std::string expected = LineOf(shown.document, c.formerTopLine);
        shown.document->BeginTransaction();
        shown.document->DeleteSelection(StreamOf(c.first, 0, c.pastLast, 0), kSendToServer, kUpdateDisplay, kCloseGap);
        shown.document->EndTransaction(0);
        ASSERT_TRUE(Settled(shown));
        EXPECT_EQ(view->fCurrentStartingLine, c.expectedTop) << "deleting " << c.first << " to " << c.pastLast;
        EXPECT_EQ(LineOf(shown.document, view->fCurrentStartingLine), expected);
    }
}

TEST_F(ViewInputLive, WheelPagesAndThumbScrollAHugeFileFetchingOnlyTheRowsShown)
{
    constexpr long kLines = 10000000;
    auto server = std::make_unique<THostd>("viewinput-huge-");
    {
        // Short lines keep the served file small: "n\n" for n = 0 ... 9,999,999.
        server->ServeAnn(false);
        std::FILE* out = std::fopen((server->root + "/home/ann/huge.txt").c_str(), "w");
        ASSERT_NE(out, nullptr);
        for (long i = 0; i < kLines; ++i)
            std::fprintf(out, "%ld\n", i);
        std::fclose(out);
    }
    ASSERT_TRUE(LaunchServer(std::move(server), false, true));
    // The server reads the whole file when it opens it.
    TShownDocument shown = OpenShown("/home/ann/huge.txt", 120000);
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleView* view = shown.view;
    ASSERT_EQ(shown.document->GetLineCount(), kLines);
    QWidget* w = view->GetWidget();
    const long rows = view->fScreenLineCount;
    ASSERT_GT(rows, 5);

    // One wheel notch scrolls three lines; half a notch nothing, the other half three more.
    Wheel(w, -120);
    EXPECT_EQ(view->fCurrentStartingLine, 3);
    EXPECT_FALSE(view->GetSurface().IsCaretVisible()) << "the caret's line scrolled out of view";
    Wheel(w, -60);
    EXPECT_EQ(view->fCurrentStartingLine, 3);
    Wheel(w, -60);
    EXPECT_EQ(view->fCurrentStartingLine, 6);
    Wheel(w, 120);
    EXPECT_EQ(view->fCurrentStartingLine, 3);
    // Page Down moves a screen less one line.
    QTest::keyClick(w, Qt::Key_PageDown);
    EXPECT_EQ(view->fCurrentStartingLine, 3 + rows - 1);
    QTest::keyClick(w, Qt::Key_PageUp);
    EXPECT_EQ(view->fCurrentStartingLine, 3);
    ASSERT_TRUE(WaitForScreen(shown));

    // Dragging the thumb of a host file shows the line beside it and scrolls on release only.
    auto* bar = qobject_cast<QScrollBar*>(shown.window->GetViewManager().GetViewVScroll(view)->GetWidget());
    ASSERT_NE(bar, nullptr);
    // The lines asked for so far (the rows shown and what is fetched ahead) have all been
    // answered, so that the server has logged each of them before the count is taken.
    ASSERT_TRUE(PumpMessagesUntil([&] { return shown.document->Quiescent() != 0; }, 20000));
    const long requestsBefore = ServerRequests(txGetLines);
    const QPoint from = ThumbCentre(bar);
    const int middle = bar->height() / 2;
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(bar, QPoint(from.x(), from.y() + (middle - from.y()) * step / 4));
    EXPECT_EQ(view->fCurrentStartingLine, 3) << "a host file waits for the drop";
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(from.x(), middle));
    const long top = view->fCurrentStartingLine;
    EXPECT_GT(top, kLines / 2 - kLines / 10);
    EXPECT_LT(top, kLines / 2 + kLines / 10);
    ASSERT_TRUE(WaitForScreen(shown));
    EXPECT_EQ(LineOf(shown.document, top), std::to_string(top));
    // The scroll bar keeps the caret's place on the screen.
    EXPECT_GE(shown.document->GetSelection().fStart.line, top);
    EXPECT_LT(shown.document->GetSelection().fStart.line, top + rows);
    // Only the rows shown came over the wire: one request (or two with its prefetch), never the
    // lines in between.
    ASSERT_TRUE(PumpMessagesUntil([&] { return shown.document->Quiescent() != 0; }, 20000));
    const long requests = ServerRequests(txGetLines) - requestsBefore;
    EXPECT_GE(requests, 1);
    EXPECT_LE(requests, 3);
    EXPECT_EQ(shown.document->GetLineReference(kLines / 4), nullptr);
    EXPECT_EQ(shown.document->GetLineReference(top - 5000), nullptr);
    // The thumb stands where the line is (no 32-bit overflow past 2,000,000 lines).
    int minimum = 0, maximum = 0;
    shown.window->GetViewManager().GetViewVScroll(view)->GetScrollRange(&minimum, &maximum);
    EXPECT_NEAR(bar->value(), static_cast<double>(top) * maximum / kLines, 1.0);
    const QImage shot = shown.window->GetWidget()->grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(ArtifactPath("view_thumb_middle.png"))));

    // Ctrl+End goes to the end; the thumb lands at the bottom.
    QTest::keyClick(w, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->fCurrentStartingLine, kLines - 2);
    EXPECT_NEAR(bar->value(), maximum, 1.0);
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(ViewInputLive, APaneSplitByDraggingItsBoxJoinsAgainWhenItsEdgeIsDraggedAway)
{
    ASSERT_TRUE(StartServer("viewinput-split-", false, {{"/home/ann/split.txt", Joined(Numbered(100, "line %d")), ""}}));
    TShownDocument shown = OpenShown("/home/ann/split.txt");
    ASSERT_NE(shown.view, nullptr);
    CKViewManager& manager = shown.window->GetViewManager();
    QWidget* m = manager.GetWidget();
    ASSERT_EQ(manager.GetPanes().size(), 1u);
    CViewController* pane = manager.GetPanes().front();
    ASSERT_TRUE(pane->fHSplitBoxShown);

    // Drag the horizontal split box half way down: a track line shows in the overlay meanwhile.
    const QPoint box((pane->fHSplitBox.left + pane->fHSplitBox.right) / 2, (pane->fHSplitBox.top + pane->fHSplitBox.bottom) / 2);
    const int at = static_cast<int>(pane->fHeight / 2);
    QTest::mousePress(m, Qt::LeftButton, Qt::NoModifier, QPoint(box.x(), box.y()));
    QTest::mouseMove(m, QPoint(box.x(), at));
    ASSERT_EQ(manager.GetSurface().GetOverlay().size(), 2u);
    EXPECT_EQ(manager.GetSurface().GetOverlay()[0].y0, at);
    EXPECT_EQ(manager.GetSurface().GetOverlay()[0].style, PS_SOLID);
    // A repaint beneath the line (lines arriving) leaves it on screen and out of the panes' pixels.
    shown.view->InvalidateRect(nullptr);
    const QImage during = shown.window->GetWidget()->grab().toImage();
    ASSERT_TRUE(during.save(QString::fromStdString(ArtifactPath("view_split_tracking.png"))));
    const QPoint onLine = m->mapTo(shown.window->GetWidget(), QPoint(m->width() / 3, at));
    EXPECT_EQ(PixelOf(during, onLine.x(), onLine.y()), RGB(0, 0, 0));
    QTest::mouseRelease(m, Qt::LeftButton, Qt::NoModifier, QPoint(box.x(), at));
    EXPECT_TRUE(manager.GetSurface().GetOverlay().empty());
    ASSERT_EQ(manager.GetPanes().size(), 2u);
    ASSERT_EQ(manager.GetEdges().size(), 1u);
    CViewEdge* edge = manager.GetEdges().front();
    EXPECT_EQ(edge->fY0, at);
    for (CViewController* p : manager.GetPanes())
        EXPECT_EQ(p->fView->fCurrentStartingLine, 0) << "the new pane starts where its source stood";
    const QImage split = shown.window->GetWidget()->grab().toImage();
    ASSERT_TRUE(split.save(QString::fromStdString(ArtifactPath("view_split.png"))));

    // Dragging the edge up onto the window's top removes the upper pane and the edge.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mousePress(m, Qt::LeftButton, Qt::NoModifier, QPoint(m->width() / 3, at));
    QTest::mouseMove(m, QPoint(m->width() / 3, 10));
    QTest::mouseRelease(m, Qt::LeftButton, Qt::NoModifier, QPoint(m->width() / 3, 2));
    ASSERT_EQ(manager.GetPanes().size(), 1u);
    EXPECT_TRUE(manager.GetEdges().empty());
    EXPECT_EQ(manager.GetPanes().front()->fTop, 0);
    EXPECT_EQ(manager.GetPanes().front()->fHeight, m->height());
    EXPECT_TRUE(manager.GetSurface().GetOverlay().empty());
    EXPECT_EQ(shown.window->GetActiveView(), manager.GetPanes().front()->fView);

    // A double click on the split box splits at half; one on the edge joins the panes again.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    pane = manager.GetPanes().front();
    const QPoint again((pane->fHSplitBox.left + pane->fHSplitBox.right) / 2, (pane->fHSplitBox.top + pane->fHSplitBox.bottom) / 2);
    QTest::mouseClick(m, Qt::LeftButton, Qt::NoModifier, again);
    EXPECT_EQ(manager.GetPanes().size(), 1u) << "one click on the box only";
    QTest::mouseClick(m, Qt::LeftButton, Qt::NoModifier, again);
    ASSERT_EQ(manager.GetPanes().size(), 2u);
    ASSERT_EQ(manager.GetEdges().size(), 1u);
    EXPECT_EQ(manager.GetEdges().front()->fY0, m->height() / 2);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPoint onEdge(m->width() / 3, static_cast<int>(manager.GetEdges().front()->fY0));
    QTest::mouseClick(m, Qt::LeftButton, Qt::NoModifier, onEdge);
    EXPECT_EQ(manager.GetPanes().size(), 2u) << "one click on the edge only";
    QTest::mouseClick(m, Qt::LeftButton, Qt::NoModifier, onEdge);
    ASSERT_EQ(manager.GetPanes().size(), 1u);
    EXPECT_TRUE(manager.GetEdges().empty());
    EXPECT_EQ(manager.GetPanes().front()->fTop, 0);
    EXPECT_EQ(manager.GetPanes().front()->fHeight, m->height());
}

// The document window can be made no smaller than its panes allow: each view keeps three rows and
// ten columns beside its scroll bars, the status bar its width; a split raises the height.
TEST_F(ViewInputLive, TheWindowShrinksNoFurtherThanItsPanesAllow)
{
    ASSERT_TRUE(StartServer("viewinput-minimum-", false, {{"/home/ann/small.txt", Joined(Numbered(100, "line %d")), ""}}));
    TShownDocument shown = OpenShown("/home/ann/small.txt");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDocWindow* window = shown.window;
    QWidget* w = window->GetWidget();
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(sub, nullptr);
    CKViewManager& manager = window->GetViewManager();
    const CPoint viewMinimum = shown.view->CalcMinSize();
    ASSERT_GT(viewMinimum.y, 3 * shown.view->fLineHeight);

    // The user drags the window as small as it goes.
    auto shrink = [&] {
        QApplication::processEvents();   // the sub-window takes the new minimum from its layout
        sub->resize(10, 10);
        QApplication::processEvents();
    };
    auto panesKeepTheirMinimum = [&] {
        for (CViewController* pane : manager.GetPanes()) {
            EXPECT_GE(pane->fView->GetWidget()->height(), pane->fView->CalcMinSize().y - 1);
            EXPECT_GE(pane->fView->GetWidget()->width(), pane->fView->CalcMinSize().x - 1);
            EXPECT_GE(pane->fView->fScreenLineCount, 3);
        }
    };
    shrink();
    MINMAXINFO info;
    window->OnGetMinMaxInfo(&info);
    // One pane: its view, its horizontal scroll bar and the status bar; the status bar is wider.
    EXPECT_EQ(info.ptMinTrackSize.x, CKStatusBar::kMinimumWidth);
    EXPECT_NEAR(info.ptMinTrackSize.y, viewMinimum.y + CKViewManager::ScrollBarHeight() + kStatusBarHeight, 1);
    EXPECT_EQ(w->width(), CKStatusBar::kMinimumWidth);
    EXPECT_NEAR(w->height(), info.ptMinTrackSize.y, 1);
    // The sub-window holds the whole window: its frame stays around it.
    EXPECT_EQ(sub->contentsRect().size(), w->size());
    panesKeepTheirMinimum();
    QApplication::processEvents();
    const QImage smallest = sub->grab().toImage();
    ASSERT_TRUE(smallest.save(QString::fromStdString(ArtifactPath("view_minimum_size.png"))));
    // The rows shown are the file's first three lines, drawn.
    ASSERT_TRUE(WaitForScreen(shown));
    EXPECT_EQ(shown.view->fCurrentStartingLine, 0);

    // Split into an upper and a lower pane: both keep their rows, so the window stays taller.
    sub->resize(640, 430);
    QApplication::processEvents();
    manager.SplitViewHorizontally(manager.GetPanes().front(), manager.GetWidget()->height() / 2);
    ASSERT_EQ(manager.GetPanes().size(), 2u);
    shrink();
    MINMAXINFO split;
    window->OnGetMinMaxInfo(&split);
    EXPECT_GT(split.ptMinTrackSize.y, info.ptMinTrackSize.y + viewMinimum.y);
    EXPECT_NEAR(w->height(), split.ptMinTrackSize.y, 1);
    EXPECT_EQ(sub->contentsRect().size(), w->size());
    panesKeepTheirMinimum();
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(ViewInputLive, RulerSetsAndMovesTabStops)
{
    ASSERT_TRUE(StartServer("viewinput-ruler-", false, {{"/home/ann/ruler.txt", Joined(Numbered(50, "line %d")), ""}}));
    TShownDocument shown = OpenShown("/home/ann/ruler.txt");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleView* view = shown.view;
    CTarnvaleDoc* document = shown.document;
    // The Ruler command shows it above the text.
    view->OnCmdMsg(32819, 0, nullptr, nullptr);
    ASSERT_TRUE(view->IsDisplayingRuler());
    EXPECT_EQ(view->fTextTop, kRulerHeight);
    CRulerBarWindow* ruler = view->GetRulerBar();
    QWidget* r = ruler->GetWidget();
    auto tick = [&](long column) { return QPoint(static_cast<int>(view->fTextLeft + column * view->fHMI), kRulerHeight - 4); };
    // Start from no stops.
    std::vector<unsigned char> none(kTabBitmapBytes, 0);
    document->SetTabBitmap(none.data());
    // Each ruler edit posts an undoable stop command; it runs from the queue and waits for the
    // host's answer.
    auto posted = [] { return GetTarnvaleApp().CommandQueue().GetPending().IsEmpty(); };
    auto run = [] {
        for (int i = 0; i < 10 && GetTarnvaleApp().DispatchCommand(); ++i) {
        }
    };
    auto settle = [&] {
        run();
        return PumpMessagesUntil(posted, 5000) && Settled(shown);
    };

    // The tab tool dropped on column 8 sets a tab there.
    QTest::mousePress(r, Qt::LeftButton, Qt::NoModifier, QPoint(12, 10));
    QTest::mouseRelease(r, Qt::LeftButton, Qt::NoModifier, tick(8));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(StopSet(document->GetTabBitmap(), 8));
    // Dragging it to column 12 moves it.
    QTest::mousePress(r, Qt::LeftButton, Qt::NoModifier, tick(8));
    QTest::mouseRelease(r, Qt::LeftButton, Qt::NoModifier, tick(12));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(StopSet(document->GetTabBitmap(), 8));
    EXPECT_TRUE(StopSet(document->GetTabBitmap(), 12));
    // A tab at column 0 moves too when dragged.
    QTest::mousePress(r, Qt::LeftButton, Qt::NoModifier, QPoint(12, 10));
    QTest::mouseRelease(r, Qt::LeftButton, Qt::NoModifier, tick(3));
    ASSERT_TRUE(settle());
    std::vector<unsigned char> withZero(document->GetTabBitmap(), document->GetTabBitmap() + kTabBitmapBytes);
    withZero[0] |= 0x80;
    document->SetTabBitmap(withZero.data());
    QTest::mousePress(r, Qt::LeftButton, Qt::NoModifier, tick(0));
    QTest::mouseRelease(r, Qt::LeftButton, Qt::NoModifier, tick(5));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(StopSet(document->GetTabBitmap(), 0));
    EXPECT_TRUE(StopSet(document->GetTabBitmap(), 5));
    // Dragged off the ruler it goes; the next tab finds the stops as they are now.
    QTest::mousePress(r, Qt::LeftButton, Qt::NoModifier, tick(3));
    QTest::mouseRelease(r, Qt::LeftButton, Qt::NoModifier, QPoint(tick(3).x(), 2));
    run();   // sent, not yet answered
    EXPECT_FALSE(StopSet(document->GetTabBitmap(), 3));
    EXPECT_EQ(document->NextTabColumn(0), 5);
    EXPECT_EQ(document->NextTabColumn(5), 12);
    // The host has not answered the new stops yet (no events ran since): the document waits
    // for it, and a Tab typed meanwhile only beeps and leaves the text alone.
    ASSERT_TRUE(document->IsBusy());
    std::vector<UINT> beeps;
    const TBeepRecorder previousBeeps = SetBeepRecorder([&](UINT type) { beeps.push_back(type); });
    QWidget* w = view->GetWidget();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CellPoint(view, 2, 0));
    QTest::keyClick(w, Qt::Key_Tab);
    SetBeepRecorder(previousBeeps);
    EXPECT_EQ(beeps, std::vector<UINT>{1});
    EXPECT_EQ(document->GetCurrentTypingCommand(), nullptr);
    ASSERT_TRUE(Settled(shown));
    EXPECT_EQ(LineOf(document, 2), "line 2");
    // The answer keeps the ruler's stops.
    EXPECT_EQ(document->NextTabColumn(0), 5);
    EXPECT_EQ(document->NextTabColumn(5), 12);
    // Pixels: the mark of the tab at column 12 sits under its tick; none at column 8.
    QApplication::processEvents();
    const QImage shot = r->grab().toImage();
    ASSERT_TRUE(shown.window->GetWidget()->grab().save(QString::fromStdString(ArtifactPath("view_ruler.png"))));
    auto dark = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 100; };
    EXPECT_TRUE(dark(tick(12).x(), kRulerHeight - 9));
    EXPECT_FALSE(dark(tick(8).x() - 2, kRulerHeight - 9));
    // Answered, the document takes the Tab.
    QTest::keyClick(w, Qt::Key_Tab);
    document->EndTyping();
    ASSERT_TRUE(Settled(shown));
    EXPECT_EQ(LineOf(document, 2), "\tline 2");
}

// The context menu, opened with a real right click: a caret on a word offers to find it (and the
// word becomes what Find searches for), a selection offers Cut, Copy and Delete; the item the
// user picks runs: Find next finds the word, what Copy took is pasted from the caret menu, and
// Delete removes the selection from the served file.
TEST_F(ViewInputLive, ContextMenuOffersTheWordAndTheSelectionCommands)
{
    std::vector<std::string> model = Numbered(30, "row %02d alpha beta gamma");
    ASSERT_TRUE(StartServer("viewinput-menu-", false, {{"/home/ann/menu.txt", Joined(model), ""}}));
    TShownDocument shown = OpenShown("/home/ann/menu.txt");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleDoc* document = shown.document;
    CTarnvaleView* view = shown.view;
    QWidget* w = view->GetWidget();
    struct TItem {
        UINT id;
        std::string text;
        bool enabled;
    };
    std::vector<TItem> items;
    std::string pick;   // the text of the item the user chooses ("" chooses none)
    int shot = 0;
    const TPopupMenuResponder previous = SetPopupMenuResponderForTesting([&](const CMenu& menu, int, int) {
        items.clear();
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
            CString text;
            menu.GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
            items.push_back({menu.GetMenuItemID(i), text.GetString(), !menu.IsItemGrayed(i)});
        }
        QMenu shown;
        menu.FillQMenu(&shown);
        shown.ensurePolished();
        shown.adjustSize();
        const std::string name = "view_context_menu_" + std::to_string(++shot) + ".png";
        EXPECT_TRUE(shown.grab().save(QString::fromStdString(ArtifactPath(name.c_str()))));
        for (const TItem& item : items)
            if (item.text == pick && item.enabled)
                return item.id;
        return 0u;
    });
    // A drag over one line from one column to another.
    auto drag = [&](int32_t line, int32_t from, int32_t to) {
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, CellPoint(view, line, from));
        QTest::mouseMove(w, CellPoint(view, line, to));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, CellPoint(view, line, to));
        EXPECT_SELECTION(document, StreamOf(line, from, line, to));
    };
    auto has = [&](UINT id) {
        return std::any_of(items.begin(), items.end(), [&](const TItem& item) { return item.id == id && item.enabled; });
    };
    auto textOf = [&](UINT id) {
        for (const TItem& item : items)
            if (item.id == id)
                return item.text;
        return std::string();
    };

    // A caret on "alpha" (line 3): find previous, find next and open name the word.
    QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, CellPoint(view, 3, 9));
    EXPECT_SELECTION(document, StreamOf(3, 9, 3, 9));
    EXPECT_EQ(textOf(32825), "Find pre&vious \"alpha\"");
    EXPECT_EQ(textOf(32782), "Find ne&xt \"alpha\"");
    EXPECT_EQ(textOf(32814), "&Open \"alpha\"");
    EXPECT_TRUE(has(32786));
    EXPECT_FALSE(has(57635)) << "no Cut without a selection";
    EXPECT_EQ(view->GetVirtualSelection(), CString("alpha"));
    // Find next chosen in the menu searches for that word, from the caret on.
    pick = "Find ne&xt \"alpha\"";
    QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, CellPoint(view, 3, 9));
    EXPECT_TRUE(PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().DispatchCommand();
            return document->GetSelection().fStart.line == 4;
        },
        5000));
    EXPECT_SELECTION(document, StreamOf(4, 7, 4, 12));
    EXPECT_TRUE(view->GetVirtualSelection().IsEmpty()) << "the word is used once";

    // A selection ("beta" on line 6): Cut, Copy and Delete, and the find items name it; Copy runs.
    drag(6, 13, 17);
    pick = "&Copy";
    QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, CellPoint(view, 6, 14));
    EXPECT_SELECTION(document, StreamOf(6, 13, 6, 17)) << "a right click inside keeps the selection";
    EXPECT_TRUE(has(57635));
    EXPECT_TRUE(has(57634));
    EXPECT_TRUE(has(32790));
    EXPECT_EQ(textOf(32782), "Find ne&xt \"beta\"");
    EXPECT_TRUE(has(32786));
    // The chosen item comes back as a command message; the copy is done when the host answers.
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            GetTarnvaleApp().DispatchCommand();
            return !document->IsBusy() && gClipboardManager->CanPaste();
        },
        5000));

    // Paste chosen at a caret puts what Copy took there.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    pick = "&Paste";
    QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, CellPoint(view, 8, 0));
    EXPECT_TRUE(has(57637));
    model[8] = "beta" + model[8];
    EXPECT_TRUE(SettledAs(shown, model)) << Joined(LinesOf(document));

    // Delete chosen on a selection ("gamma" on line 10) removes it.
    drag(10, 18, 23);
    pick = "&Delete";
    QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, CellPoint(view, 10, 20));
    model[10].erase(18, 5);
    EXPECT_TRUE(SettledAs(shown, model)) << Joined(LinesOf(document));

    document->FileSave();
    ASSERT_TRUE(Settled(shown));
    EXPECT_EQ(ReadFile(fServer->root + "/home/ann/menu.txt"), Joined(model));
    SetPopupMenuResponderForTesting(previous);
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

} // namespace
