/*
 * Moves text between single-byte program strings and the Unicode system clipboard. Without a
 * clipboard object, setting does nothing and getting returns an empty string.
 */
#include "platform/ui/clipboard.h"

#include "platform/ui/cdc.h"

#include <QClipboard>
#include <QGuiApplication>

#include <vector>

void SetClipboardText(const CString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    std::vector<char16_t> chars;
    AnsiToUnicode(text.GetString(), text.GetLength(), chars);
    // The length is passed explicitly, so the text does not depend on a terminating zero.
    clipboard->setText(QString(reinterpret_cast<const QChar*>(chars.data()), static_cast<qsizetype>(chars.size())));
}

CString GetClipboardText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return CString();
    const QString text = clipboard->text();
    CString bytes;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x100) {
            bytes += static_cast<char>(u);
            continue;
        }
        // Back to code page 1252 where it has the character; "?" where it has none.
        char b = '?';
        for (int i = 0x80; i < 0xA0; ++i) {
            std::vector<char16_t> one;
            const char byte = static_cast<char>(i);
            AnsiToUnicode(&byte, 1, one);
            if (!one.empty() && one[0] == u) {
                b = byte;
                break;
            }
        }
        bytes += b;
    }
    return bytes;
}
