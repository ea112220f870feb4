#include "platform/ui/clipboard.h"

#include "platform/ui/cdc.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QPointer>

#include <array>
#include <vector>

namespace sysclip {

namespace {

// Mime data whose text is made on the first request.
class TLateText : public QMimeData {
public:
    explicit TLateText(std::function<std::string()> render) : fRender(std::move(render)) {}
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& mimeType) const override { return mimeType == QLatin1String("text/plain"); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        (void)type;
        if (mimeType != QLatin1String("text/plain"))
            return {};
        if (!fRendered) {
            fRendered = true;
            std::function<std::string()> render = std::move(fRender);
            fRender = nullptr;
            const std::u16string text = render ? AnsiToUtf16(render()) : std::u16string();
            fText = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
        }
        return fText;
    }

private:
    mutable std::function<std::string()> fRender;
    mutable bool fRendered = false;
    mutable QString fText;
};

QPointer<QMimeData> gOffer;                  // the last offer while the clipboard holds it
std::function<void()> gChangeHandler;
QMetaObject::Connection gConnection;

QClipboard* Board()
{
    return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

std::u16string AnsiToUtf16(const std::string& bytes)
{
    std::vector<char16_t> chars;
    AnsiToUnicode(bytes.data(), static_cast<int>(bytes.size()), chars);
    return std::u16string(chars.begin(), chars.end());
}

std::string Utf16ToAnsi(const std::u16string& text)
{
    static const std::vector<std::pair<char16_t, char>> table = [] {
        std::vector<std::pair<char16_t, char>> entries;
        for (int b = 128; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            std::vector<char16_t> one;
            AnsiToUnicode(&byte, 1, one);
            if (!one.empty())
                entries.emplace_back(one[0], byte);
        }
        return entries;
    }();
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 128) {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = '?';
        for (const auto& [unicode, byte] : table)
            if (unicode == c) {
                mapped = byte;
                break;
            }
        out += mapped;
    }
    return out;
}

void OfferText(std::function<std::string()> render)
{
    if (QClipboard* board = Board()) {
        auto* data = new TLateText(std::move(render));
        gOffer = data;
        board->setMimeData(data);
    }
}

void SetText(const std::string& bytes)
{
    OfferText([bytes] { return bytes; });
}

void Empty()
{
    if (QClipboard* board = Board()) {
        gOffer = nullptr;
        board->clear();
    }
}

bool HasText()
{
    QClipboard* board = Board();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    return data && data->hasText();
}

bool GetText(std::string& bytes)
{
    QClipboard* board = Board();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    if (!data || !data->hasText())
        return false;
    const QString text = data->text();
    bytes = Utf16ToAnsi(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
    return true;
}

bool OwnsContent()
{
    QClipboard* board = Board();
    return board && gOffer && board->mimeData() == gOffer.data();
}

void SetChangeHandler(std::function<void()> handler)
{
    gChangeHandler = std::move(handler);
    QClipboard* board = Board();
    if (!board)
        return;
    if (gConnection)
        QObject::disconnect(gConnection);
    if (gChangeHandler)
        gConnection = QObject::connect(board, &QClipboard::dataChanged, [] {
            if (gChangeHandler)
                gChangeHandler();
        });
}

} // namespace sysclip
