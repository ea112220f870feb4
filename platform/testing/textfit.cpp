// The text-fit check the dialog tests share.
#include "platform/ui/dlgtesthelp.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>

// Each text is measured in its widget's own font against the width left for it; a misfit is a
// non-fatal failure, so the loop goes on to the next widget.
void ExpectTextsFit(CDialog& dialog)
{
    QWidget* top = dialog.GetWidget();
    ASSERT_NE(top, nullptr);
    for (QWidget* w : top->findChildren<QWidget*>()) {
        // Children of a dialog not yet shown do not count as hidden, so the dialog need not be on
        // screen.
        if (w->isHidden())
            continue;
        QString text;
        int room = w->width();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty())
                continue;
            if (l->wordWrap()) {
                // A text broken into lines must fit in height.
                EXPECT_LE(l->heightForWidth(l->width()), l->height())
                    << "\"" << l->text().toStdString() << "\" is cut off in dialog " << dialog.GetTemplateID();
                // A wrapped label skips the one-line width check and the bounds checks below.
                continue;
            }
            text = l->text();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
            // The shortcut marker is not drawn: "&Open" is measured as "Open".
            text.remove(QLatin1Char('&'));
            if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
                // The indicator and its gap come first.
                room -= w->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                        w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
            } else {
                // A button 75 pixels wide leaves 69 for its text.
                room -= 6;   // the frame
            }
        } else {
            // Other widgets, such as edit fields, get no check, not even of their bounds.
            continue;
        }
        const int needed = QFontMetrics(w->font()).horizontalAdvance(text);
        EXPECT_LE(needed, room) << "\"" << text.toStdString() << "\" is clipped in dialog " << dialog.GetTemplateID();
        EXPECT_LE(w->geometry().right(), top->width()) << "\"" << text.toStdString() << "\" leaves the dialog";
        EXPECT_LE(w->geometry().bottom(), top->height()) << "\"" << text.toStdString() << "\" leaves the dialog";
    }
}
