// The progress bar: range and value, the animation steps and the drawing of both kinds of bar.
#include "host/progbar.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

std::string ArtifactPath(const char* name)
{
    const char* dir = std::getenv("TARNVALE_BINARY_DIR");
    const std::string build = dir ? dir : QCoreApplication::applicationDirPath().toStdString() + "/..";
    QDir().mkpath(QString::fromStdString(build + "/artifacts"));
    return build + "/artifacts/" + name;
}

TEST(ProgressBar, ValuesRangesAndAnimation)
{
    CKWProgressBar bar;
    EXPECT_EQ(bar.SetCurrentValue(5), 0);
    const int repaints = bar.GetRepaintCount();
    EXPECT_EQ(bar.SetCurrentValue(5), 5);   // the same value: nothing repainted
    EXPECT_EQ(bar.GetRepaintCount(), repaints);
    EXPECT_EQ(bar.GetCurrentValue(), 5);

    // Goose moves the step in both modes but repaints only an indeterminate bar.
    bar.SetRange(0, 10);
    const int determinate = bar.GetRepaintCount();
    bar.Goose();
    EXPECT_EQ(bar.GetAnimationStep(), 1);
    EXPECT_EQ(bar.GetRepaintCount(), determinate);
    bar.SetRange(7, 7);
    EXPECT_TRUE(bar.IsIndeterminate());
    bar.SetRange(0, 10);   // distinct bounds do not switch it back
    EXPECT_TRUE(bar.IsIndeterminate());
    for (int i = 1; i < 34; ++i)
        bar.Goose();
    EXPECT_EQ(bar.GetAnimationStep(), 34);
    EXPECT_EQ(bar.PatternOrigin(), -1);
    bar.Goose();
    EXPECT_EQ(bar.GetAnimationStep(), 0);
    EXPECT_EQ(bar.PatternOrigin(), -69);
}

TEST(ProgressBar, DeterminateFillFollowsTheValue)
{
    struct Case {
        long low, high, value;
        int filledRight;   // last filled column, -1 for none
    };
    const std::vector<Case> cases = {
        {0, 100, 0, -1}, {0, 100, 50, 48}, {0, 100, 100, 97}, {10, 20, 15, 48}, {0, 100, -5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CKWProgressBar bar;
        bar.SetRange(c.low, c.high);
        bar.SetCurrentValue(c.value);
        CImageDC dc(100, 12);
        bar.Paint(&dc, 100, 12);
        EXPECT_EQ(dc.GetPixel(0, 10), RGB(0, 0, 0));   // the frame's bottom
        for (int x = 1; x < 98; ++x) {
            const bool filled = dc.GetPixel(x, 5) != RGB(255, 255, 255);
            ASSERT_EQ(filled, x <= c.filledRight) << "column " << x;
        }
    }
}

// A long fetch moves the value thousands of times across a bar a few hundred pixels wide: only a
// move that changes the filled columns paints the bar again.
TEST(ProgressBar, OnlyAValueThatMovesTheFillPaintsAgain)
{
    CKWProgressBar bar;
    ASSERT_TRUE(bar.Create(nullptr, nullptr, WS_VISIBLE, RECT{0, 0, 102, 12}, nullptr, 1));
    bar.SetRange(0, 1000000);   // 100 columns: one for every 10,000
    struct Case {
        long value;
        bool paints;
    };
    const std::vector<Case> cases = {
        {5000, false}, {10000, true}, {19999, false}, {20000, true}, {999999, true}, {1000000, true}, {0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const int before = bar.GetRepaintCount();
        bar.SetCurrentValue(c.value);
        EXPECT_EQ(bar.GetCurrentValue(), c.value);
        EXPECT_EQ(bar.GetRepaintCount() > before, c.paints);
    }
    // Without a window there is no fill to compare: every new value counts as a repaint.
    CKWProgressBar unshown;
    unshown.SetRange(0, 1000000);
    const int before = unshown.GetRepaintCount();
    unshown.SetCurrentValue(1);
    EXPECT_EQ(unshown.GetRepaintCount(), before + 1);
}

TEST(ProgressBar, IndeterminateStripesMoveWithTheSteps)
{
    CKWProgressBar bar;
    bar.SetRange(0, 0);
    CImageDC first(200, 18);
    bar.Paint(&first, 200, 18);
    for (int i = 0; i < 10; ++i)
        bar.Goose();
    CImageDC later(200, 18);
    bar.Paint(&later, 200, 18);
    // The pattern repeats every 36 pixels and has moved 20 pixels to the right.
    for (int x = 40; x < 150; ++x) {
        ASSERT_EQ(first.GetPixel(x, 9), first.GetPixel(x + 36, 9)) << x;
        ASSERT_EQ(first.GetPixel(x, 9), later.GetPixel(x + 20, 9)) << x;
    }
    bool coloured = false;
    for (int x = 1; x < 198; ++x)
        coloured = coloured || first.GetPixel(x, 9) != RGB(255, 255, 255);
    EXPECT_TRUE(coloured);
    EXPECT_TRUE(later.SavePng(ArtifactPath("progress_bar_indeterminate.png").c_str()));
    CKWProgressBar half;
    half.SetRange(0, 10);
    half.SetCurrentValue(4);
    CImageDC determinate(200, 18);
    half.Paint(&determinate, 200, 18);
    EXPECT_TRUE(determinate.SavePng(ArtifactPath("progress_bar_determinate.png").c_str()));
}

// The bar draws in the desktop's colours: the fill and the stripes in the active caption's colour,
// the ground of the stripes in the window colour; a changed palette shows at the next paint.
TEST(ProgressBar, ColoursComeFromTheDesktopPalette)
{
    const QPalette saved = QGuiApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(10, 120, 30));
    palette.setColor(QPalette::Active, QPalette::Base, QColor(250, 240, 200));
    QGuiApplication::setPalette(palette);
    const COLORREF caption = RGB(10, 120, 30);
    const COLORREF window = RGB(250, 240, 200);

    CKWProgressBar half;
    half.SetRange(0, 10);
    half.SetCurrentValue(5);
    CImageDC determinate(100, 12);
    half.Paint(&determinate, 100, 12);
    EXPECT_EQ(determinate.GetPixel(10, 5), caption);

    CKWProgressBar moving;
    moving.SetRange(0, 0);
    CImageDC stripes(200, 18);
    moving.Paint(&stripes, 200, 18);
    bool sawCaption = false, sawWindow = false;
    for (int x = 1; x < 198; ++x) {
        sawCaption = sawCaption || stripes.GetPixel(x, 1) == caption;
        sawWindow = sawWindow || stripes.GetPixel(x, 1) == window;
    }
    EXPECT_TRUE(sawCaption);
    EXPECT_TRUE(sawWindow);
    QGuiApplication::setPalette(saved);
}

}   // namespace
