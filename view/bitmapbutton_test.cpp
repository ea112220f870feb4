// The status bar's stop button, made anew with every document window: what painting it keeps must
// not grow with the windows a long session opens and closes.
#include "platform/ui/controls.h"

#include <QIcon>
#include <QPixmap>
#include <QToolButton>
#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UINT kStopUp = 167, kStopPressed = 168, kStopDisabled = 169;

TEST(BitmapButton, ButtonsOfTheSamePicturesShowOneIconSoClosedWindowsLeaveNoScaledCopies)
{
    // Three windows, one after another, each with its stop button painted, pressed and closed.
    std::vector<qint64> icons;
    std::vector<qint64> shown;
    for (int i = 0; i < 3; ++i) {
        CWnd window;
        ASSERT_TRUE(window.CreateEx(0, nullptr, "Window", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 120, 40}, nullptr, 0));
        CBitmapButton stop;
        ASSERT_TRUE(stop.Create(WS_VISIBLE | WS_DISABLED, RECT{4, 4, 24, 24}, &window, 1));
        ASSERT_TRUE(stop.LoadBitmaps(kStopUp, kStopPressed, kStopDisabled));
        auto* button = qobject_cast<QToolButton*>(stop.GetWidget());
        ASSERT_NE(button, nullptr);
        const QIcon icon = button->icon();
        ASSERT_FALSE(icon.isNull());
        // Painted as the window paints it: the style scales the picture to the button and keeps
        // the scaled copy for the icon's pixmap.
        EXPECT_FALSE(button->grab().isNull());
        icons.push_back(icon.cacheKey());
        shown.push_back(icon.pixmap(button->iconSize(), QIcon::Disabled).cacheKey());
        window.DestroyWindow();
    }
    // Every window's button shows the one icon, and its scaled picture is the one made for the
    // first window: a window that opens and closes adds no copy of its own.
    EXPECT_EQ(icons[1], icons[0]);
    EXPECT_EQ(icons[2], icons[0]);
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[2], shown[0]);
}

TEST(BitmapButton, ButtonsOfOtherPicturesShowTheirOwnIcon)
{
    CWnd window;
    ASSERT_TRUE(window.CreateEx(0, nullptr, "Window", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 120, 40}, nullptr, 0));
    CBitmapButton stop, other;
    ASSERT_TRUE(stop.Create(WS_VISIBLE, RECT{4, 4, 24, 24}, &window, 1));
    ASSERT_TRUE(other.Create(WS_VISIBLE, RECT{30, 4, 50, 24}, &window, 2));
    ASSERT_TRUE(stop.LoadBitmaps(kStopUp, kStopPressed, kStopDisabled));
    // The same pictures in another order are another set: pressed shows as up.
    ASSERT_TRUE(other.LoadBitmaps(kStopPressed, kStopUp, kStopDisabled));
    const QIcon stopIcon = qobject_cast<QToolButton*>(stop.GetWidget())->icon();
    const QIcon otherIcon = qobject_cast<QToolButton*>(other.GetWidget())->icon();
    EXPECT_NE(stopIcon.cacheKey(), otherIcon.cacheKey());
    EXPECT_EQ(stopIcon.pixmap(QSize(16, 16), QIcon::Normal).toImage(), otherIcon.pixmap(QSize(16, 16), QIcon::Active).toImage());
    EXPECT_EQ(stopIcon.pixmap(QSize(16, 16), QIcon::Active).toImage(), otherIcon.pixmap(QSize(16, 16), QIcon::Normal).toImage());
    window.DestroyWindow();
}

} // namespace
