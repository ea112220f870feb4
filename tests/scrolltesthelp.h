// Scrolling a view as a person does (the wheel, the thumb of its bar) and reading what it shows,
// for the live tests over files whose line n holds "n".
#pragma once

#include "tests/viewtesthelp.h"

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <algorithm>
#include <string>

namespace conntest {

// One turn of the wheel (delta in eighths of a degree) over the middle of widget.
inline void Wheel(QWidget* widget, int delta)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// The middle of a scroll bar's thumb, in the bar's coordinates.
inline QPoint ThumbCentre(QScrollBar* bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar).center();
}

// The rows the view shows are cached and hold their own numbers ("n" on line n).
inline bool ScreenHoldsItsLines(const TShownDocument& shown)
{
    const long end = std::min(shown.view->fCurrentStartingLine + shown.view->fScreenLineCount,
                              shown.document->GetLineCount());
    for (long line = shown.view->fCurrentStartingLine; line < end; ++line) {
        const TCoreRorudLine* value = shown.document->GetLineReference(line);
        if (!value || std::string(value->GetBytes(), static_cast<size_t>(value->GetLength())) != std::to_string(line))
            return false;
    }
    return true;
}

} // namespace conntest
