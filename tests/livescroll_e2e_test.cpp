// Live scrolling with the scroll bar's thumb, driven by real mouse events on the bar, of a host file
// from the stand-in host server whose line replies come late and of a local file: the thumb stays
// under the mouse as a plain scroll bar's thumb does, the view follows it while it is held, and
// lines arriving later are only painted.
#include "tests/scrolltesthelp.h"
#include "tests/viewtesthelp.h"

#include "app/tarnvaleapp.h"
#include "documents/doctmpl.h"
#include "platform/testing/tempfolder.h"
#include "platform/ui/controls.h"
#include "view/viewmgr.h"

#include <QScrollBar>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace conntest;

namespace {

class LiveScrollThumb : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        fSavedLive = GetEditorApp().fLiveScrollingOnRemote;
        GetEditorApp().fLiveScrollingOnRemote = 1;
        fSavedLocal = GetTarnvaleApp().fDocTemplates[1];
        GetTarnvaleApp().fDocTemplates[1] = &fLocalTemplate;
    }
    void TearDown() override
    {
        while (fLocalTemplate.GetDocumentCount() > 0) {
            POSITION pos = fLocalTemplate.GetFirstDocPosition();
            fLocalTemplate.GetNextDoc(pos)->OnCloseDocument();
        }
        GetTarnvaleApp().fDocTemplates[1] = fSavedLocal;
        GetEditorApp().fLiveScrollingOnRemote = fSavedLive;
        TDocWindowTest::TearDown();
    }
    // The local file in a window, its rows drawn, the view with the keyboard.
    TShownDocument OpenLocalShown(const std::string& path)
    {
        TShownDocument shown;
        shown.document = fLocalTemplate.OpenDocumentFile(path.c_str(), 0, 0, FALSE, TRUE, FALSE);
        if (!shown.document)
            return shown;
        POSITION pos = shown.document->GetFirstViewPosition();
        shown.view = dynamic_cast<CTarnvaleView*>(shown.document->GetNextView(pos));
        shown.window = shown.view ? dynamic_cast<CTarnvaleDocWindow*>(shown.view->GetParentFrame()) : nullptr;
        if (!shown.window)
            return TShownDocument{};
        shown.view->GetWidget()->setFocus();
        return WaitForScreen(shown) ? shown : TShownDocument{};
    }
    void ExpectThumbFollowsTheMouse(const TShownDocument& shown, long lines, const char* picture);

    long fSavedLive = 0;
    CTarnvaleDocTemplate* fSavedLocal = nullptr;
    TTempFolder fFolder;
    CLocalDocTemplate fLocalTemplate;
};

// Drags the view's thumb with the mouse (and a plain bar of the same size beside it with the same
// mouse): down in small steps, held still until the rows shown have come, dropped; then again past
// the end of the bar.
void LiveScrollThumb::ExpectThumbFollowsTheMouse(const TShownDocument& shown, long lines, const char* picture)
{
    CTarnvaleView* view = shown.view;
    ASSERT_EQ(shown.document->GetLineCount(), lines);
    const long rows = view->fScreenLineCount;
    ASSERT_GT(rows, 5);
    CScrollBar* control = shown.window->GetViewManager().GetViewVScroll(view);
    auto* bar = qobject_cast<QScrollBar*>(control->GetWidget());
    ASSERT_NE(bar, nullptr);
    ASSERT_GT(bar->maximum(), 50);

    // A plain bar of the same size and range, given the same mouse: where a thumb under the mouse
    // stands.
    QScrollBar plain(Qt::Vertical);
    plain.setRange(bar->minimum(), bar->maximum());
    plain.setPageStep(bar->pageStep());
    plain.setSingleStep(bar->singleStep());
    plain.setValue(bar->value());
    plain.resize(bar->size());
    plain.show();
    ASSERT_EQ(ThumbCentre(&plain), ThumbCentre(bar));

    const QPoint from = ThumbCentre(bar);
    auto both = [&](auto event, QPoint at) {
        event(bar, at);
        event(&plain, at);
    };
    both([](QWidget* w, QPoint at) { QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at); }, from);
    ASSERT_TRUE(control->IsThumbHeld());
    const int reach = bar->height() * 2 / 3;
    QPoint at = from;
    for (int dy = 3; from.y() + dy < reach; dy += 7) {
        at = QPoint(from.x(), from.y() + dy);
        both([](QWidget* w, QPoint p) { QTest::mouseMove(w, p); }, at);
        ASSERT_EQ(bar->sliderPosition(), plain.sliderPosition()) << "the thumb left the mouse " << dy << " pixels down";
        const double expected = static_cast<double>(bar->sliderPosition()) * lines / bar->maximum();
        ASSERT_NEAR(static_cast<double>(view->fCurrentStartingLine), expected, rows)
            << "the view does not show the thumb's place " << dy << " pixels down";
    }
    // Held still until the rows shown are there (a host's lines come late): they are painted,
    // nothing moves.
    const long top = view->fCurrentStartingLine;
    const int held = bar->sliderPosition();
    QWidget* frameWidget = shown.window->GetWidget();
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            frameWidget->grab();
            return ScreenHoldsItsLines(shown);
        },
        20000));
    EXPECT_EQ(bar->sliderPosition(), held);
    EXPECT_EQ(bar->sliderPosition(), plain.sliderPosition());
    EXPECT_EQ(view->fCurrentStartingLine, top);
    EXPECT_TRUE(control->IsThumbHeld());
    const QImage shot = frameWidget->grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(ArtifactPath(picture))));

    // Dropped there: the view stays at the thumb's place, the thumb where it was let go.
    both([](QWidget* w, QPoint p) { QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p); }, at);
    EXPECT_FALSE(control->IsThumbHeld());
    EXPECT_EQ(bar->value(), plain.value());
    EXPECT_EQ(view->fCurrentStartingLine, top);

    // Dragged past the end of the bar: the thumb at the bottom, the view at the file's end.
    const QPoint again = ThumbCentre(bar);
    both([](QWidget* w, QPoint p) { QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p); }, again);
    for (int y = again.y() + 20; y < bar->height() + 60; y += 20)
        both([](QWidget* w, QPoint p) { QTest::mouseMove(w, p); }, QPoint(again.x(), y));
    EXPECT_EQ(bar->sliderPosition(), bar->maximum());
    EXPECT_GE(view->fCurrentStartingLine, lines - rows);
    both([](QWidget* w, QPoint p) { QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p); },
         QPoint(again.x(), bar->height() + 60));
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(WaitForScreen(shown));
    EXPECT_TRUE(ScreenHoldsItsLines(shown));
}

TEST_F(LiveScrollThumb, TheThumbStaysUnderTheHeldMouseAndTheViewFollowsItWhileLinesComeLate)
{
    // A count the bar's range does not divide: a line's position and a position's line do not
    // map back onto each other.
    constexpr long kLines = 200003;
    auto server = std::make_unique<THostd>("livescroll-");
    {
        server->ServeAnn(false);
        std::FILE* out = std::fopen((server->root + "/home/ann/big.txt").c_str(), "w");
        ASSERT_NE(out, nullptr);
        for (long i = 0; i < kLines; ++i)
            std::fprintf(out, "%ld\n", i);
        std::fclose(out);
    }
    ASSERT_TRUE(LaunchServer(std::move(server), false, false, {"--delay-ms", "150"}));
    TShownDocument shown = OpenShown("/home/ann/big.txt", 30000);
    ASSERT_NE(shown.view, nullptr);
    ExpectThumbFollowsTheMouse(shown, kLines, "livescroll_host_thumb_held.png");
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

TEST_F(LiveScrollThumb, TheThumbOfALocalFileStaysUnderTheHeldMouse)
{
    constexpr long kLines = 200003;
    const std::string path = fFolder.Path() + "/big.txt";
    {
        std::ofstream out(path, std::ios::binary);
        for (long i = 0; i < kLines; ++i)
            out << i << "\n";
    }
    TShownDocument shown = OpenLocalShown(path);
    ASSERT_NE(shown.view, nullptr);
    ExpectThumbFollowsTheMouse(shown, kLines, "livescroll_local_thumb_held.png");
    EXPECT_TRUE(fBoxes.texts.empty()) << fBoxes.texts.front();
}

} // namespace
