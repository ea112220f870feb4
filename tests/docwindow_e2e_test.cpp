// A COBOL host file on screen: opened from the stand-in host server into a document window of the
// main frame (offscreen), its first screen of lines drawn in the scheme's colours, the caret, a
// selection and the status bar's line and column, looked at pixel by pixel in a grab of the window.
#include "tests/viewtesthelp.h"

#include "documents/decorator.h"
#include "documents/language.h"

#include <QFontMetrics>
#include <QLabel>

#include <set>

using namespace conntest;

namespace {

// How far a colour lies from paper towards ink (0 to 1) when it is a blend of the two, as the
// soft edges of text are; -1 when it is not such a blend.
double InkShare(COLORREF pixel, COLORREF ink, COLORREF paper)
{
    const int p[3] = {GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)};
    const int i[3] = {GetRValue(ink), GetGValue(ink), GetBValue(ink)};
    const int b[3] = {GetRValue(paper), GetGValue(paper), GetBValue(paper)};
    double amount = -1;
    for (int c = 0; c < 3; ++c) {
        const int span = i[c] - b[c];
        if (std::abs(span) < 24)
            continue;
        const double a = double(p[c] - b[c]) / span;
        if (amount < 0)
            amount = a;
        else if (std::abs(a - amount) > 0.12)
            return -1;
    }
    for (int c = 0; c < 3; ++c) {
        const int span = i[c] - b[c];
        if (std::abs(span) < 24 && std::abs(p[c] - (b[c] + amount * span)) > 14)
            return -1;
    }
    return amount > 1.05 ? -1 : amount;
}

using DocumentWindowLive = TDocWindowTest;

TEST_F(DocumentWindowLive, ACobolHostFileIsDrawnWithCaretSelectionAndStatus)
{
    std::vector<std::string> model;
    for (int i = 1; i <= 200; ++i) {
        char line[80];
        // A host document's COBOL line starts at the indicator column: no sequence area.
        if (i % 10 == 2)
            snprintf(line, sizeof line, "*      COMMENT LINE %d", i);
        else
            snprintf(line, sizeof line, "           MOVE %d TO COUNTER.", i);
        model.push_back(line);
    }
    ASSERT_TRUE(StartServer("docwindow-e2e-", true, {{"/DEV/SRC/PAYROLL", Joined(model, 80), "language=2;reclen=80;format=f"}}));
    CTarnvaleDoc* document = fHostDocs.Open("PAYROLL");
    ASSERT_TRUE(fHostDocs.WaitUntilOpen(document));

    // The document's frame is a window of the main frame, with one pane and a status bar.
    POSITION pos = document->GetFirstViewPosition();
    auto* view = dynamic_cast<CTarnvaleView*>(document->GetNextView(pos));
    ASSERT_NE(view, nullptr);
    auto* window = dynamic_cast<CTarnvaleDocWindow*>(view->GetParentFrame());
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->GetSafeHwnd(), nullptr);
    // The caption follows the document's title: the file's name from the host, no "(opening)".
    CString caption;
    window->GetWindowText(caption);
    EXPECT_EQ(std::string(caption), std::string(document->GetTitle()));
    EXPECT_EQ(std::string(caption).find("(opening)"), std::string::npos) << caption.GetString();
    ASSERT_EQ(window->GetViewManager().GetPanes().size(), 1u);
    QWidget* frameWidget = window->GetWidget();

    // Painting asks for the rows shown; the host's lines then arrive and are drawn.
    frameWidget->grab();
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            frameWidget->grab();
            for (long line = 0; line < view->fScreenLineCount; ++line)
                if (!document->GetLineReference(line))
                    return false;
            return true;
        },
        5000));
    ASSERT_GT(view->fScreenLineCount, 5);
    EXPECT_LT(view->fScreenLineCount, 200);
    // Only lines near the screen are cached, not the whole file.
    EXPECT_EQ(document->GetLineReference(199), nullptr);

    // The caret at line 4, column 12 ("MOVE" starts at 11), with the focus in the view.
    fFrame->GetWidget()->activateWindow();
    QApplication::setActiveWindow(fFrame->GetWidget());
    view->GetWidget()->setFocus();
    QApplication::processEvents();
    document->SetSelectionTo(TRCAddress{3, 12});
    view->UpdateCaretPos(TRCAddress{3, 12});
    window->UpdateStatusBar();
    // COBOL columns are shown after the sequence area's offset.
    const long o = document->GetLanguage() ? document->GetLanguage()->GetColumnOffset() : 0;
    EXPECT_EQ(std::string(window->GetStatusBar().fLineText.GetText()), "Line 4 Col " + std::to_string(13 + o));

    const QImage caretShot = frameWidget->grab().toImage();
    const CDecorator& scheme = *document->GetDecorator();
    const COLORREF paper = scheme.GetPaletteColor(kColorBackground);
    const QPoint viewAt = view->GetWidget()->mapTo(frameWidget, QPoint(0, 0));
    auto cellX = [&](long column) { return viewAt.x() + static_cast<int>(view->fTextLeft + column * view->fHMI); };
    auto rowY = [&](long line) { return viewAt.y() + static_cast<int>(view->fTextTop + line * view->fLineHeight); };
    // The caret: the cell start of (3, 12) shows the caret colour over the background.
    const COLORREF caretShown = paper ^ ((scheme.GetPaletteColor(kColorCaret) ^ paper) & 0xFFFFFF);
    EXPECT_EQ(PixelOf(caretShot, cellX(12), rowY(3) + 1), caretShown);
    EXPECT_EQ(view->GetSurface().GetCaretPos().x, view->fTextLeft + 12 * view->fHMI);

    // A keyword cell holds keyword ink; a comment line comment ink.
    auto inked = [&](const QImage& shot, long line, long column, COLORREF ink, COLORREF ground) {
        double most = 0;
        for (int y = rowY(line); y < rowY(line) + view->fLineHeight; ++y)
            for (int x = cellX(column); x < cellX(column) + view->fHMI; ++x)
                most = std::max(most, InkShare(PixelOf(shot, x, y), ink, ground));
        return most;
    };
    EXPECT_GT(inked(caretShot, 0, 11, scheme.GetPaletteColor(kColorKeywords), paper), 0.6) << "M of MOVE";
    EXPECT_GT(inked(caretShot, 1, 8, scheme.GetPaletteColor(kColorComments), paper), 0.6) << "comment";
    EXPECT_EQ(PixelOf(caretShot, cellX(40), rowY(0) + 1), paper);
    // The normal text of a line is not keyword-coloured, nor the keyword black.
    EXPECT_LT(inked(caretShot, 0, 21, scheme.GetPaletteColor(kColorKeywords), paper), 0.5) << "COUNTER is plain";
    EXPECT_GT(inked(caretShot, 0, 21, scheme.GetPaletteColor(kColorNormalText), paper), 0.6) << "COUNTER";
    EXPECT_GT(inked(caretShot, 0, 16, scheme.GetPaletteColor(kColorNormalText), paper), 0.6) << "the number";

    // A stream selection from (5, 11) to (6, 15): inverted colours inside, and the status text.
    document->SetSelectionTo(CSelectionDescriptor(TRCAddress{5, 11}, TRCAddress{6, 15}, CSelectionDescriptor::kStreamSelection),
                             nullptr);
    window->UpdateStatusBar();
    EXPECT_EQ(std::string(window->GetStatusBar().fLineText.GetText()),
              "(L6, C" + std::to_string(12 + o) + ") - (L7, C" + std::to_string(15 + o) + ")");
    // A selection's two addresses, long as they get in a file of some hundred lines, are shown
    // whole in the status bar.
    {
        document->SetSelectionTo(
            CSelectionDescriptor(TRCAddress{148, 40}, TRCAddress{149, 45}, CSelectionDescriptor::kStreamSelection), nullptr);
        window->UpdateStatusBar();
        auto* label = qobject_cast<QLabel*>(window->GetStatusBar().fLineText.GetWidget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(),
                  "(L149, C" + std::to_string(41 + o) + ") - (L150, C" + std::to_string(45 + o) + ")");
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->contentsRect().width())
            << "the status text is cut";
        EXPECT_TRUE(label->isVisible());
        document->SetSelectionTo(
            CSelectionDescriptor(TRCAddress{5, 11}, TRCAddress{6, 15}, CSelectionDescriptor::kStreamSelection), nullptr);
        window->UpdateStatusBar();
    }
    const QImage selectedShot = frameWidget->grab().toImage();
    ASSERT_TRUE(selectedShot.save(QString::fromStdString(ArtifactPath("document_window.png"))));
    const COLORREF inverse = ~paper & 0xFFFFFF;
    EXPECT_EQ(PixelOf(selectedShot, cellX(11), rowY(5) + 1), inverse);
    EXPECT_EQ(PixelOf(selectedShot, cellX(10), rowY(5) + 1), paper);
    EXPECT_EQ(PixelOf(selectedShot, cellX(14), rowY(6) + 1), inverse);
    EXPECT_EQ(PixelOf(selectedShot, cellX(15), rowY(6) + 1), paper);
    EXPECT_GT(inked(selectedShot, 5, 11, ~scheme.GetPaletteColor(kColorKeywords) & 0xFFFFFF, inverse), 0.6);

    // A selection made away from the view (a find, a go to) far below brings the view to it.
    EXPECT_EQ(view->GetFirstLine(), 0);
    document->SetSelectionTo(CSelectionDescriptor(TRCAddress{150, 11}, TRCAddress{150, 15}, CSelectionDescriptor::kStreamSelection),
                             nullptr);
    EXPECT_LE(view->GetFirstLine(), 150);
    EXPECT_GT(view->GetFirstLine() + view->GetLineCount(), 150);
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

} // namespace
