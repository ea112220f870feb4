// The text-fit check the dialog tests share, and the platform's dialog units following the font.
#include "platform/ui/dlgtesthelp.h"

#include "documents/gotodlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

TEST(DialogUnits, GrowWithAWiderFontSoThatNoTextIsClipped)
{
    // The same dialog under the normal font and under one half as wide again at the template's
    // size: it grows, and every text still fits.
    const QFont normal = QApplication::font();
    TDialogDriver driver;
    int normalWidth = 0;
    for (bool wide : {false, true}) {
        if (wide) {
            QFont wider = normal;
            wider.setStretch(150);
            QApplication::setFont(wider);
        }
        CGotoDialog dialog;
        driver.Run<CGotoDialog>(dialog, [&](CGotoDialog& d) {
            ExpectTextsFit(d);
            if (!wide)
                normalWidth = d.GetDialogSize().cx;
            else
                EXPECT_GT(d.GetDialogSize().cx, normalWidth);
            return IDCANCEL;
        });
    }
    QApplication::setFont(normal);
}
