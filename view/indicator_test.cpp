/*
 * Checks the label's width, placement and visibility through two updates and a hide, with the
 * expected text width measured apart from the label.
 */
#include "view/indicator.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// The width a text takes in the label's font.
int TextWidth(const char* text, int labelHeight)
{
    // Must use the same face and height as CIndicatorWindow::Update (label height less 2), or the
    // expected width no longer matches the label's.
    LOGFONT lf{};
    lf.lfHeight = labelHeight - 2;
    std::strcpy(lf.lfFaceName, "Arial");
    CFont font;
    font.CreateFontIndirect(&lf);
    CImageDC dc(1, 1);
    CFont* previous = dc.SelectObject(&font);
    const SIZE extent = dc.GetTextExtent(text, static_cast<int>(std::strlen(text)));
    dc.SelectObject(previous);
    return extent.cx;
}

TEST(IndicatorWindow, KeepsItsMinimumWidthAndGrowsWithItsText)
{
    CIndicatorWindow label(36, 16, TRUE);
    EXPECT_FALSE(label.IsReady());
    label.Update(200, 100, "7");
    ASSERT_TRUE(label.IsReady());
    // One digit needs less than the 30 pixels left inside the margins, so the minimum holds.
    EXPECT_EQ(label.GetCurrentWidth(), 36);
    QWidget* w = label.GetWidget();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // Right-aligned: the first update placed the label with its right edge at x.
    EXPECT_EQ(w->geometry().left(), 200 - 36);
    EXPECT_EQ(w->geometry().top(), 100);
    EXPECT_EQ(w->height(), 16);

    const char* wide = "10000000 and more";
    label.Update(200, 120, wide);
    // 30 is the minimum of 36 less the 6 pixels of margin, which are then added back.
    EXPECT_EQ(label.GetCurrentWidth(), std::max(TextWidth(wide, 16), 30) + 6);
    EXPECT_GT(label.GetCurrentWidth(), 36);
    EXPECT_EQ(std::string(label.GetText()), wide);
    label.Hide();
    EXPECT_FALSE(w->isVisible());
}

} // namespace
