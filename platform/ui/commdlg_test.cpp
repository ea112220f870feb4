/*
 * Checks which style the real font dialog selects when it opens. A modal responder queues a
 * zero-delay timer and then runs the dialog; the timer fires inside the dialog's own event loop,
 * reads its widgets and sends Escape, which lets the blocked call return. The test needs a font
 * family whose upright style is not called "Normal", and is skipped where that family is not
 * installed.
 */
#include "platform/ui/commdlg.h"

#include "platform/ui/msgbox.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QKeyEvent>
#include <QListView>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct TShownFont
{
    QString style;   // the style list's selection
    bool italic = false;
    bool bold = false;
};

// Opens the font dialog on the described font, reads what it shows and closes it with Esc.
TShownFont ShowFontDialog(const char* face, int weight, bool italic)
{
    LOGFONT font{};
    std::strncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    font.lfHeight = -13;
    font.lfWeight = weight;
    font.lfItalic = italic ? 1 : 0;
    TShownFont shown;
    // The responder in place before is kept and restored below, so later tests are not affected.
    TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        if (r.kind != TModalRequest::FontDialog)
            return IDCANCEL;
        // Must be queued before run(), which blocks until the dialog closes. The captured locals
        // are still alive then, as this function is waiting in DoModal.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shown.italic = dialog->currentFont().italic();
            shown.bold = dialog->currentFont().bold();
            // The second list of the dialog is its style list.
            const QList<QListView*> lists = dialog->findChildren<QListView*>();
            if (lists.size() >= 2 && lists[1]->currentIndex().isValid())
                shown.style = lists[1]->currentIndex().data().toString();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(dialog, &press);
        });
        return r.run();
    });
    // CF_INITTOLOGFONTSTRUCT is needed here; without it DoModal would discard the font under test.
    CFontDialog dialog(&font, CF_INITTOLOGFONTSTRUCT | CF_FIXEDPITCHONLY, nullptr);
    // Escape rejects the dialog, so IDCANCEL shows that it really opened and was closed by the
    // timer.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    SetModalResponder(previous);
    return shown;
}

} // namespace

TEST(FontDialog, OpensOnTheStyleOfTheFont)
{
    const QString family = "DejaVu Sans Mono";   // upright style "Book", slanted "Oblique"
    if (!QFontDatabase::families().contains(family))
        GTEST_SKIP() << "no DejaVu Sans Mono on this machine";
    struct TCase
    {
        int weight;
        bool italic;
        const char* style;
    } cases[] = {
        {400, false, "Book"},
        {700, false, "Bold"},
        {400, true, "Oblique"},
        {700, true, "Bold Oblique"},
    };
    // The four cases pair both weights with both slants, so a style chosen by weight alone or
    // slant alone fails at least one.
    for (const TCase& c : cases) {
        const TShownFont shown = ShowFontDialog("DejaVu Sans Mono", c.weight, c.italic);
        EXPECT_EQ(shown.style.toStdString(), c.style) << c.weight << (c.italic ? " italic" : "");
        EXPECT_EQ(shown.italic, c.italic) << c.style;
        EXPECT_EQ(shown.bold, c.weight == 700) << c.style;
    }
}
