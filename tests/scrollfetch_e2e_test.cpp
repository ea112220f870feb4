// Scrolling a host file while a script runs: the lines the view comes to show are fetched from the
// host and painted while the script goes on, whether it only loops or edits another document.
#include "tests/transientscript.h"
#include "tests/scrolltesthelp.h"
#include "tests/viewtesthelp.h"

#include "app/tarnvaleapp.h"

#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "view/viewmgr.h"

#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <string>

using namespace conntest;

namespace scrollfetchtest {

const char* const kOther = "/home/ann/other.txt";
constexpr long kLines = 20000;

std::string NumberedLines(long count)
{
    std::string text;
    for (long i = 0; i < count; ++i)
        text += std::to_string(i) + "\n";
    return text;
}

// One way a person scrolls the view far past the lines fetched so far.
struct TScrollWay {
    const char* name;
    bool keys;   // with keys of the keyboard
    std::function<void(const TShownDocument&)> scroll;
};

const std::vector<TScrollWay>& ScrollWays()
{
    static const std::vector<TScrollWay> ways = {
        {"wheel", false,
         [](const TShownDocument& shown) {
             for (int notch = 0; notch < 60; ++notch)
                 Wheel(shown.view->GetWidget(), -120);
         }},
        {"scroll bar thumb", false,
         [](const TShownDocument& shown) {
             auto* bar = qobject_cast<QScrollBar*>(
                 shown.window->GetViewManager().GetViewVScroll(shown.view)->GetWidget());
             ASSERT_NE(bar, nullptr);
             const QPoint from = ThumbCentre(bar);
             const int middle = bar->height() / 2;
             QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, from);
             for (int step = 1; step <= 4; ++step)
                 QTest::mouseMove(bar, QPoint(from.x(), from.y() + (middle - from.y()) * step / 4));
             QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(from.x(), middle));
         }},
        {"page down", true,
         [](const TShownDocument& shown) {
             for (int page = 0; page < 8; ++page)
                 QTest::keyClick(shown.view->GetWidget(), Qt::Key_PageDown);
         }},
        {"ctrl end", true,
         [](const TShownDocument& shown) {
             QTest::keyClick(shown.view->GetWidget(), Qt::Key_End, Qt::ControlModifier);
         }},
    };
    return ways;
}

// A file of its own for each way of scrolling, so that no way finds the lines another fetched.
std::string BigFile(size_t way) { return "/home/ann/big" + std::to_string(way) + ".txt"; }

class ScrollWhileScriptRuns : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        CTarnvaleApp& app = GetTarnvaleApp();
        fSavedStarted = app.fInstanceStarted;
        app.fInstanceStarted = TRUE;   // the idle passes do their work, the script's slices among them
    }
    void TearDown() override
    {
        EndScript();
        GetTarnvaleApp().fInstanceStarted = fSavedStarted;
        TDocWindowTest::TearDown();
    }
    // Serves the files given and a big file for each way of scrolling, every reply 150 ms late,
    // and opens the big files; shown gets their windows.
    void ServeAndOpenBigFiles(const char* prefix, std::vector<TServedFile> files, std::vector<TShownDocument>& shown)
    {
        for (size_t i = 0; i < ScrollWays().size(); ++i)
            files.push_back({BigFile(i), NumberedLines(kLines), ""});
        ASSERT_TRUE(StartServer(prefix, false, files, false, {"--delay-ms", "150"}));
        for (size_t i = 0; i < ScrollWays().size(); ++i) {
            shown.push_back(OpenShown(BigFile(i)));
            ASSERT_NE(shown.back().view, nullptr);
            ASSERT_EQ(shown.back().document->GetLineCount(), kLines);
        }
    }
    // Runs the script as Script > Run does, with the scripts' Application object and manager.
    bool StartScript(const char* text) { return fRun.Start(text); }
    void EndScript() { fRun.End(); }
    // The document's window to the front, chosen from the Window menu.
    void BringToFront(const TShownDocument& shown, const std::string& path)
    {
        const QString name = QString::fromStdString(path.substr(path.rfind('/') + 1));
        QAction* entry = nullptr;
        for (QAction* top : fFrame->GetQMenuBar()->actions())
            if (top->text() == QLatin1String("&Window") && top->menu()) {
                Q_EMIT top->menu()->aboutToShow();
                for (QAction* item : top->menu()->actions())
                    if (item->text().contains(name))
                        entry = item;
            }
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), shown.view->GetWidget());
    }
    // Scrolls the big file's view the way given while the script runs, and waits for the rows
    // shown to arrive and be painted.
    void ExpectScrolledLinesArrive(const TShownDocument& shown, const TScrollWay& way)
    {
        const long fetched = shown.view->fCurrentStartingLine + 3 * shown.view->fScreenLineCount;
        ASSERT_EQ(shown.document->GetLineReference(fetched + 100), nullptr);
        way.scroll(shown);
        ASSERT_GT(shown.view->fCurrentStartingLine, fetched) << "the view did not scroll";
        ASSERT_EQ(shown.document->GetLineReference(shown.view->fCurrentStartingLine + 1), nullptr);
        QWidget* frameWidget = fFrame->GetWidget();
        EXPECT_TRUE(PumpMessagesUntil(
            [&] {
                frameWidget->grab();
                return ScreenHoldsItsLines(shown);
            },
            30000))
            << "the lines shown from " << shown.view->fCurrentStartingLine << " never came";
        EXPECT_TRUE(shown.view->fLastLinesResult) << "the rows were not painted";
        EXPECT_TRUE(gScriptManager->Running());
    }

    BOOL fSavedStarted = FALSE;
    TTransientScript fRun;
};

TEST_F(ScrollWhileScriptRuns, LinesScrolledIntoViewArriveWhileAScriptLoops)
{
    std::vector<TShownDocument> shown;
    ASSERT_NO_FATAL_FAILURE(ServeAndOpenBigFiles("scrollfetch-loop-", {}, shown));
    ASSERT_TRUE(StartScript("n = 0;\nREPEAT FOREVER\n  n = n + 1;\nENDREPEAT\n"));
    for (size_t i = 0; i < ScrollWays().size(); ++i) {
        SCOPED_TRACE(ScrollWays()[i].name);
        BringToFront(shown[i], BigFile(i));
        const CSelectionDescriptor before = shown[i].document->GetSelection();
        ExpectScrolledLinesArrive(shown[i], ScrollWays()[i]);
        if (ScrollWays()[i].keys) {
            // The keys only moved the view: the caret stays, no command was posted.
            EXPECT_EQ(shown[i].document->GetSelection().fStart, before.fStart);
            EXPECT_EQ(shown[i].document->GetSelection().fEnd, before.fEnd);
            EXPECT_FALSE(GetTarnvaleApp().CommandsPending());
        }
    }
    // What would change the document or its selection is still refused while the script runs:
    // Shift+Page Down, typing; Ctrl+Home goes back to the top without moving the caret.
    const TShownDocument& last = shown.back();
    QWidget* w = last.view->GetWidget();
    const long top = last.view->fCurrentStartingLine;
    const CSelectionDescriptor before = last.document->GetSelection();
    QTest::keyClick(w, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(last.view->fCurrentStartingLine, top);
    QTest::keyClicks(w, "xy");
    QTest::keyClick(w, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(last.view->fCurrentStartingLine, 0);
    EXPECT_EQ(last.document->GetSelection().fStart, before.fStart);
    EXPECT_EQ(last.document->GetSelection().fEnd, before.fEnd);
    EXPECT_FALSE(GetTarnvaleApp().CommandsPending());
    EXPECT_EQ(LineOf(last.document, 0), "0");
    EXPECT_FALSE(last.document->IsModified());
    EXPECT_TRUE(gScriptManager->Running());
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

// The script edits another host file and waits for the host after each edit; the big files'
// windows are scrolled meanwhile, and the script's edits go on in order.
TEST_F(ScrollWhileScriptRuns, LinesScrolledIntoViewArriveWhileAScriptEditsAnotherFile)
{
    std::vector<TShownDocument> shown;
    ASSERT_NO_FATAL_FAILURE(ServeAndOpenBigFiles("scrollfetch-edit-", {{kOther, "first\nsecond\nthird\n", ""}}, shown));
    TShownDocument other = OpenShown(kOther);
    ASSERT_NE(other.view, nullptr);
    ASSERT_TRUE(StartScript("d = YARLO.activefile;\nn = 0;\nREPEAT FOREVER\n  n = n + 1;\n"
                            "  x = d.Replace(2, \"second \" + STRING(n));\nENDREPEAT\n"));
    auto secondLine = [&] {
        const TCoreRorudLine* line = other.document->GetLineReference(1);
        return line ? std::string(line->GetBytes(), static_cast<size_t>(line->GetLength())) : std::string();
    };
    // How many edits the document shows; each one the script made after the one before.
    long last = 0;
    bool ordered = true;
    auto edits = [&] {
        const std::string text = secondLine();
        const long n = text.rfind("second ", 0) == 0 ? std::stol(text.substr(7)) : 0L;
        ordered = ordered && n >= last;
        last = n;
        return n;
    };
    ASSERT_TRUE(PumpMessagesUntil([&] { return edits() >= 3; }, 20000));
    for (size_t i = 0; i < ScrollWays().size(); ++i) {
        SCOPED_TRACE(ScrollWays()[i].name);
        BringToFront(shown[i], BigFile(i));
        const long before = edits();
        ExpectScrolledLinesArrive(shown[i], ScrollWays()[i]);
        EXPECT_TRUE(PumpMessagesUntil([&] { return edits() > before; }, 20000)) << "the script's edits stopped";
    }
    // Stopped, the last edit stands in the document, after every earlier one.
    EndScript();
    ASSERT_TRUE(PumpMessagesUntil([&] { return other.document->Quiescent() != 0 && !other.document->IsBusy(); },
                                  20000));
    EXPECT_GT(edits(), 3);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(LineOf(other.document, 0), "first");
    EXPECT_EQ(LineOf(other.document, 2), "third");
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

} // namespace scrollfetchtest
