// What the editor view shows, chosen through the menus with the mouse: the ruler's ticks stand
// over the text's columns with and without the record-number margin, and a COBOL file with
// change tags (the demo's PAYTAGS, served by the stand-in host server) shows its tag area.
#include "tests/viewtesthelp.h"
#include "tests/menutesthelp.h"

#include "app/apptesting.h"
#include "documents/decorator.h"
#include "documents/language.h"
#include "foundation/icc.h"
#include "view/ruler.h"

#include <QMdiSubWindow>
#include <QTest>

#include <fstream>
#include <iterator>

using namespace conntest;

namespace {

class ViewDisplayLive : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        // Window sizes the test makes are kept in an INI file of its own.
        fSavedProfile = GetTarnvaleApp().m_strProfileName;
        fSavedMaximize = GetTarnvaleApp().fMaximizeChildren;
        GetTarnvaleApp().m_strProfileName = (fFolder.Path() + "/ZUBO.INI").c_str();
    }
    void TearDown() override
    {
        TDocWindowTest::TearDown();
        // A maximised window left its preference behind: the tests after this one start from
        // the preference they had.
        GetTarnvaleApp().fMaximizeChildren = fSavedMaximize;
        GetTarnvaleApp().m_strProfileName = fSavedProfile;
    }
    void ChooseMenuItem(const char* title, const char* item) { conntest::ChooseMenuItem(fFrame, title, item, true); }
    // The document window fills the work area, so that a whole COBOL record fits.
    static void Maximise(const TShownDocument& shown)
    {
        for (QWidget* w = shown.window->GetWidget(); w; w = w->parentWidget())
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
                sub->showMaximized();
                break;
            }
        QApplication::processEvents();
    }

    TTempFolder fFolder;
    CString fSavedProfile;
    long fSavedMaximize = 0;
};

bool Dark(const QImage& image, int x, int y)
{
    return x >= 0 && x < image.width() && y >= 0 && y < image.height() && qGray(image.pixel(x, y)) < 180;
}

// Whether the ruler has a tick at x (its foot, 3 pixels above the base line).
bool TickAt(const QImage& ruler, int x)
{
    return Dark(ruler, x - 1, kRulerHeight - 3) || Dark(ruler, x, kRulerHeight - 3) || Dark(ruler, x + 1, kRulerHeight - 3);
}

// Whether a number is written over the tick at x (in the rows above the stop marks).
bool NumberAt(const QImage& ruler, int x, int columnWidth)
{
    for (int y = kRulerHeight - 23; y <= kRulerHeight - 16; ++y)
        for (int dx = -2; dx < columnWidth; ++dx)
            if (Dark(ruler, x + dx, y))
                return true;
    return false;
}

TEST_F(ViewDisplayLive, TheRulerMovesWithTheRecordNumberMargin)
{
    ASSERT_TRUE(StartServer("viewdisplay-ruler-", false, {{"/home/ann/ruler.txt", Joined(Numbered(40, "line %d")), ""}}));
    TShownDocument shown = OpenShown("/home/ann/ruler.txt");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleView* view = shown.view;
    fFrame->OnIdleUpdateCmdUI();
    ASSERT_EQ(fFrame->GetMenuBarId(), 3u);

    // The ruler's "10" stands over text column 10 (index 9), and nothing is drawn over the margin.
    auto expectTicksOverTheText = [&](const char* when) {
        ASSERT_NE(view->GetRulerBar(), nullptr) << when;
        const QImage ruler = view->GetRulerBar()->GetWidget()->grab().toImage();
        const int first = static_cast<int>(view->fTextLeft);
        const int hmi = static_cast<int>(view->fHMI);
        EXPECT_TRUE(TickAt(ruler, first) && NumberAt(ruler, first, hmi)) << when << ": the first column's tick and 1";
        EXPECT_TRUE(TickAt(ruler, first + 9 * hmi) && NumberAt(ruler, first + 9 * hmi, hmi)) << when << ": the tick of 10";
        EXPECT_TRUE(TickAt(ruler, first + 4 * hmi)) << when << ": the tick of 5";
        EXPECT_FALSE(NumberAt(ruler, first + 4 * hmi, hmi)) << when << ": no number at 5";
        // Nothing stands over the number margin.
        for (int x = 0; x < first - 3; ++x)
            if (Dark(ruler, x, kRulerHeight - 3)) {
                ADD_FAILURE() << when << ": a tick over the margin at x " << x << " (the text starts at " << first << ")";
                break;
            }
    };

    ChooseMenuItem("&View", "&Ruler bar");
    ASSERT_TRUE(view->IsDisplayingRuler());
    expectTicksOverTheText("ruler alone");

    ChooseMenuItem("&View", "Re&cord numbers");
    ASSERT_TRUE(view->IsDisplayingLineNumbers());
    expectTicksOverTheText("with the number margin");
    const QImage withNumbers = shown.window->GetWidget()->grab().toImage();
    EXPECT_TRUE(withNumbers.save(QString::fromStdString(ArtifactPath("ruler_with_record_numbers.png"))));

    ChooseMenuItem("&View", "Re&cord numbers");
    ASSERT_FALSE(view->IsDisplayingLineNumbers());
    expectTicksOverTheText("margin gone again");

    // Numbers first, then the ruler.
    ChooseMenuItem("&View", "&Ruler bar");
    ASSERT_FALSE(view->IsDisplayingRuler());
    ChooseMenuItem("&View", "Re&cord numbers");
    ChooseMenuItem("&View", "&Ruler bar");
    expectTicksOverTheText("ruler after the numbers");
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(ViewDisplayLive, ACobolFileWithChangeTagsShowsItsTagArea)
{
    const char* source = std::getenv("TARNVALE_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/demo/mpe/DEMO/SRC/PAYTAGS", std::ios::binary);
    const std::string paytags((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(paytags.find("AN141201"), std::string::npos);
    // As the demo serves it.
    ASSERT_TRUE(StartServer("viewdisplay-tags-", true,
                            {{"/DEV/SRC/PAYTAGS", paytags, "language=4;numbered=1;code=1052;showtags=1;prefix=DM"}}));
    TShownDocument shown = OpenShown("PAYTAGS");
    ASSERT_NE(shown.view, nullptr);
    Maximise(shown);
    ASSERT_TRUE(WaitForScreen(shown));
    CTarnvaleView* view = shown.view;
    CTarnvaleDoc* document = shown.document;
    ASSERT_EQ(document->GetLanguageCode(), kLanguageCOBX);
    EXPECT_TRUE(document->GetDisplayCobXTags());   // "Display tags" on the COBX page
    ASSERT_NE(document->GetLanguage(), nullptr);
    EXPECT_TRUE(document->GetLanguage()->DisplayingTags());
    ASSERT_GE(view->fCurrentStartingChar + view->fScreenCharCount, 75) << "the window is too narrow for a record";

    // Line 3 holds the tag AN141201: its cells 66 to 73 are on the tag paper, with the tag's ink.
    const QImage shot = view->GetWidget()->grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString(ArtifactPath("cobx_tags_shown.png"))));
    const CDecorator* scheme = document->GetDecorator();
    ASSERT_NE(scheme, nullptr);
    const COLORREF tagPaper = scheme->GetPaletteColor(kColorTagBackground);
    auto cell = [&](long line, long column) {
        const QPoint p = CellPoint(view, line, column);
        return QRect(p.x() - view->fHMI / 4, p.y() - view->fLineHeight / 3, view->fHMI, view->fLineHeight);
    };
    auto papered = [&](long line, long column) {
        const QRect r = cell(line, column);
        return PixelOf(shot, r.left() + 1, r.top() + 1) == tagPaper;
    };
    auto inked = [&](long line, long column) {
        const QRect r = cell(line, column);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 100)
                    return true;
        return false;
    };
    long tagged = -1;
    for (long line = 0; line < document->GetLineCount() && tagged < 0; ++line) {
        const TCoreRorudLine* l = document->GetLineReference(line);
        char tag[8];
        if (l && l->GetTag(tag) > 0 && std::string(tag, 8) == "AN141201")
            tagged = line;
    }
    ASSERT_GE(tagged, 0) << "no line kept the tag AN141201";
    for (long column = 66; column < 74; ++column) {
        EXPECT_TRUE(papered(tagged, column)) << "tag paper at column " << column + 1;
        EXPECT_TRUE(papered(0, column)) << "tag paper of the first line at column " << column + 1;
    }
    for (long column : {66L, 67L, 68L, 73L})
        EXPECT_TRUE(inked(tagged, column)) << "the tag's character at column " << column + 1;
    EXPECT_FALSE(papered(tagged, 60));
    EXPECT_FALSE(papered(tagged, 75));
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

} // namespace

namespace {

std::string TraceText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// With the editor-view trace switch on, painting the view and dragging a selection over it write
// the view's trace lines, with the selection's ends and the painted rows; with it off, none.
TEST_F(ViewDisplayLive, TheViewTracesItsPaintsAndSelectionsWhileTheEditorViewTraceIsOn)
{
    ASSERT_TRUE(StartServer("viewdisplay-trace-", false, {{"/home/ann/t.txt", "alpha one\nbeta two\ngamma three\n", ""}}));
    TShownDocument shown = OpenShown("/home/ann/t.txt");
    ASSERT_NE(shown.view, nullptr);
    CTarnvaleView* view = shown.view;
    const std::string path = fFolder.Path() + "/view-trace.log";
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        OpenTraceFile(path.c_str());
        GetTarnvaleApp().fTraceEditorView = on ? 1 : 0;
        view->InvalidateRect(nullptr);   // the whole view is drawn again at the next paint
        shown.window->GetWidget()->grab();
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // A drag from line 1, column 2 to line 2, column 4, then a click that leaves a caret.
        QWidget* surface = view->GetWidget();
        QTest::mousePress(surface, Qt::LeftButton, {}, CellPoint(view, 0, 2));
        QTest::mouseMove(surface, CellPoint(view, 1, 4));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, CellPoint(view, 1, 4));
        QApplication::processEvents();
        QTest::qWait(QApplication::doubleClickInterval() + 50);   // a click of its own, not a double click
        QTest::mouseClick(surface, Qt::LeftButton, {}, CellPoint(view, 2, 1));
        QApplication::processEvents();
        GetTarnvaleApp().fTraceEditorView = 0;
        CloseTraceFile();
        const std::string trace = TraceText(path);
        const std::string count = "count = " + std::to_string(view->fScreenLineCount) + "; clip bbox = ((";
        for (const std::string& line :
             {std::string("CTarnvaleView::OnDraw.\n"), "CTarnvaleView::OnDraw: start = 0; " + count,
              std::string("CTarnvaleView::SetSelectionTo((0, 2), (1, 4))\n"),
              std::string("CTarnvaleView::CalculateSelectionRegion((0, 2), (1, 4))\n"
                          "    displayStartLine = -1; actualStartLine = 0; fCurrentStartingLine = 0.\n"),
              std::string("CTarnvaleView::SetSelectionTo: final selection region type = 3.\n"),
              std::string("CTarnvaleView::SetSelectionTo((2, 1), (2, 1))\n"),
              std::string("CTarnvaleView::SetSelectionTo: final selection region type = 1.\n")})
            EXPECT_EQ(trace.find(line) != std::string::npos, on) << line << "\n" << trace;
    }
}
