// The style's overflow-button icons made when first drawn: bars that fit make none, and what is
// drawn is the style's own icon.
#include "platform/ui/styleicons.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Each test starts with the deferring style installed over the plain one. The name, palette and
// font are read before the install, so they describe the application as it was without the
// wrapper.
class StyleIcons : public ::testing::Test {
protected:
    void SetUp() override
    {
        fName = QApplication::style()->name();
        fPalette = QApplication::palette();
        fFont = QApplication::font();
        InstallDeferredStyleIcons();
    }
    // Setting a style makes QApplication delete the one it had, so the wrapper goes here and the
    // next SetUp has a plain style to wrap again. If the factory does not know the name, the
    // wrapper simply stays.
    void TearDown() override
    {
        // The other tests of this program run with the plain style.
        if (QStyle* plain = QStyleFactory::create(fName))
            QApplication::setStyle(plain);
    }

    // The unchecked cast holds only while the installed style is a QProxyStyle, which SetUp sees
    // to. Asking this style directly bypasses the deferral and gives the icon to compare with.
    static QStyle* BaseStyle() { return static_cast<QProxyStyle*>(QApplication::style())->baseStyle(); }

    QPalette fPalette;
    QFont fFont;

private:
    QString fName;
};

// Paints the icon on a transparent canvas of 48 x 48 logical pixels, which is 96 x 96 real ones at
// a ratio of 2. The ratio is set before the painter opens, so rect stays in logical pixels. The
// fill matters because a new QImage has undefined contents and the callers compare whole images.
QImage Painted(const QIcon& icon, const QRect& rect, qreal ratio, QIcon::Mode mode)
{
    QImage image(QSize(48, 48) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, rect, Qt::AlignCenter, mode, QIcon::Off);
    return image;
}

TEST_F(StyleIcons, BarsThatFitMakeNoIconAndASecondInstallKeepsTheStyle)
{
    QStyle* installed = QApplication::style();
    ASSERT_NE(dynamic_cast<QProxyStyle*>(installed), nullptr);
    // The application looks as it did.
    EXPECT_EQ(QApplication::palette(), fPalette);
    EXPECT_EQ(QApplication::font(), fFont);
    InstallDeferredStyleIcons();
    EXPECT_EQ(QApplication::style(), installed);

    // The counter runs for the whole program and other tests add to it, so only the difference
    // from here counts. Showing and grabbing the window forces real painting; an icon made while a
    // bar is laid out or drawn would show up in the count.
    const int made = DeferredStyleIconsMadeForTesting();
    QMainWindow window;
    QToolBar* bar = window.addToolBar(QStringLiteral("Tools"));
    bar->addAction(QStringLiteral("One"));
    bar->addAction(QStringLiteral("Two"));
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&New"));
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();
    (void)window.grab();
    EXPECT_EQ(DeferredStyleIconsMadeForTesting(), made);
}

// Does without the fixture, whose SetUp would install the wrapper before the style sheet is set.
TEST(StyleIconsSheet, AnApplicationWithAStyleSheetKeepsItsStyle)
{
    qApp->setStyleSheet(QStringLiteral("QToolBar { spacing: 2px; }"));
    QStyle* before = QApplication::style();
    InstallDeferredStyleIcons();
    EXPECT_EQ(QApplication::style(), before);
    EXPECT_EQ(dynamic_cast<QProxyStyle*>(before), nullptr);
    // A sheet left behind would turn the install in later tests into a no-op.
    qApp->setStyleSheet(QString());
}

TEST_F(StyleIcons, DeferredIconsAnswerAsTheStylesOwn)
{
    const QIcon::Mode modes[] = {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected};
    const QSize sizes[] = {{4, 4}, {8, 8}, {12, 12}, {16, 16}, {32, 32}, {7, 20}};
    for (QStyle::StandardPixmap which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton})
        for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            SCOPED_TRACE(testing::Message() << "pixmap " << which << ", direction " << direction);
            // The option lives on this stack frame while the deferred icon is made later, so the
            // engine works from its own copy. Trying both directions checks that the copy reaches
            // the style.
            QStyleOption option;
            option.direction = direction;
            const QIcon deferred = QApplication::style()->standardIcon(which, &option);
            const QIcon own = BaseStyle()->standardIcon(which, &option);
            ASSERT_FALSE(own.isNull());
            // Asking the deferred icon whether it is null is the first question that needs the
            // real one, so the engine makes it here and the later comparisons use that same icon.
            EXPECT_EQ(deferred.isNull(), own.isNull());
            for (QIcon::Mode mode : modes) {
                EXPECT_EQ(deferred.availableSizes(mode, QIcon::Off), own.availableSizes(mode, QIcon::Off));
                for (const QSize& size : sizes) {
                    EXPECT_EQ(deferred.actualSize(size, mode, QIcon::Off), own.actualSize(size, mode, QIcon::Off));
                    EXPECT_EQ(deferred.pixmap(size, mode, QIcon::Off).toImage(), own.pixmap(size, mode, QIcon::Off).toImage());
                    EXPECT_EQ(deferred.pixmap(size, 2.0, mode, QIcon::Off).toImage(),
                              own.pixmap(size, 2.0, mode, QIcon::Off).toImage());
                }
                for (qreal ratio : {1.0, 2.0}) {
                    // The rectangle is off-centre and wider than high, so a wrong offset or
                    // alignment changes the compared pixels.
                    const QRect rect(3, 5, 20, 14);
                    EXPECT_EQ(Painted(deferred, rect, ratio, mode), Painted(own, rect, ratio, mode));
                }
            }
        }
}

// Twenty items cannot fit in a window 160 wide, so each bar has to show its overflow button.
TEST_F(StyleIcons, OverflowButtonOfANarrowBarDrawsTheStylesIcon)
{
    struct TCase {
        const char* button;
        bool toolBar;
    };
    for (const TCase& c : {TCase{"qt_toolbar_ext_button", true}, TCase{"qt_menubar_ext_button", false}}) {
        SCOPED_TRACE(c.button);
        QMainWindow window;
        QWidget* bar = nullptr;
        if (c.toolBar) {
            QToolBar* tools = window.addToolBar(QStringLiteral("Tools"));
            for (int i = 0; i < 20; ++i)
                tools->addAction(QStringLiteral("Action %1").arg(i));
            bar = tools;
        } else {
            for (int i = 0; i < 20; ++i)
                window.menuBar()->addMenu(QStringLiteral("Menu %1").arg(i));
            bar = window.menuBar();
        }
        window.resize(160, 200);
        // Read after the bar and its items exist but before anything is shown, so the difference
        // of one below belongs to showing and drawing the button.
        const int made = DeferredStyleIconsMadeForTesting();
        window.show();
        QApplication::processEvents();
        auto* overflow = bar->findChild<QToolButton*>(QLatin1String(c.button));
        ASSERT_NE(overflow, nullptr);
        ASSERT_TRUE(overflow->isVisible());

        // The icon is made once the button shows.
        const QImage drawn = overflow->grab().toImage();
        EXPECT_EQ(DeferredStyleIconsMadeForTesting(), made + 1);
        QStyleOption option;
        option.initFrom(overflow);
        // Both grabs come from the same button in the same place, so only the icon can make them
        // differ. Both bars lie horizontally, hence the horizontal icon in either case.
        overflow->setIcon(BaseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option));
        EXPECT_EQ(drawn, overflow->grab().toImage());
        // And the icon is there to see.
        overflow->setIcon(QIcon());
        // Without this check, two grabs that both lacked an icon would pass the comparison above.
        EXPECT_NE(drawn, overflow->grab().toImage());
    }
}

} // namespace
