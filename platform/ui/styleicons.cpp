#include "platform/ui/styleicons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPaintDevice>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

namespace {

int gIconsMade = 0;

// An icon of the style, made from it when something first asks the icon for its pixels or sizes.
// Until then it holds what the style was asked with.
class TDeferredIconEngine final : public QIconEngine {
public:
    TDeferredIconEngine(QStyle* style, QStyle::StandardPixmap which, const QStyleOption* option, const QWidget* widget)
        : fStyle(style), fWhich(which), fWidget(const_cast<QWidget*>(widget)), fHasOption(option != nullptr)
    {
        if (option)
            fOption = *option;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // As a pixmap icon paints itself: its pixmap for the device's pixels, drawn into the rectangle.
        const QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The icon's own answer is in device-independent pixels when the screens' ratio is above 1;
        // the pixmap it makes for a size in device pixels has the size it would answer.
        if (qApp->devicePixelRatio() > 1.0)
            return pixmap(size, mode, state).size();
        return Icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // At a ratio of 1 the icon asks its engine for exactly this size.
        return Icon().pixmap(size, 1.0, mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().addFile(fileName, size, mode, state);
    }
    QString key() const override { return QStringLiteral("TDeferredIconEngine"); }
    QIconEngine* clone() const override { return new TDeferredIconEngine(*this); }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    QString iconName() override { return Icon().name(); }
    bool isNull() override { return Icon().isNull(); }

private:
    TDeferredIconEngine(const TDeferredIconEngine&) = default;

    QIcon& Icon()
    {
        if (!fMade) {
            fMade = true;
            ++gIconsMade;
            // The style asked first; should it be gone, the application's style now.
            QStyle* style = fStyle ? fStyle.data() : QApplication::style();
            fIcon = style->standardIcon(fWhich, fHasOption ? &fOption : nullptr, fWidget.data());
        }
        return fIcon;
    }

    QPointer<QStyle> fStyle;
    QStyle::StandardPixmap fWhich;
    QStyleOption fOption;
    QPointer<QWidget> fWidget;
    bool fHasOption;
    bool fMade = false;
    QIcon fIcon;
};

class TDeferredIconStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
            return QIcon(new TDeferredIconEngine(baseStyle(), which, option, widget));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

void InstallDeferredStyleIcons()
{
    // A style sheet (given with -stylesheet) puts a style of its own around the style; it is left
    // as it is.
    if (!qApp->styleSheet().isEmpty())
        return;
    QStyle* current = QApplication::style();
    if (!current || dynamic_cast<TDeferredIconStyle*>(current))
        return;
    QApplication::setStyle(new TDeferredIconStyle(current));
}

int DeferredStyleIconsMadeForTesting()
{
    return gIconsMade;
}
