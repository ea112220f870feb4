/*
 * Carries out Win32-style drawing calls through a QPainter. Selecting an object or setting a
 * colour, mode or alignment only records it in the CDC; the drawing methods translate that state
 * into Qt terms when they run, so state must be set before the call it should affect. Text goes
 * from ANSI bytes through AnsiToUnicode to a QString, and is placed with the metrics of the font
 * that ApplyFont puts on the painter. Bitmaps come from XPM lines through ImageFromXpm and end up
 * as a QImage held by CBitmap. CImageDC supplies an image and a painter on it, while a plain CDC
 * borrows its painter and does nothing useful without one.
 */
#include "platform/ui/cdc.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QRegion>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The program's bitmap resources as XPM text (resources/bitmaps.cpp), when the program has them.
const char* const* FindBitmapResource(UINT id) __attribute__((weak));

namespace {

// A COLORREF keeps red in its low byte, so 0x000000FF becomes pure red. The top byte is ignored
// and the result is opaque.
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Code page 1252 characters of bytes 0x80-0x9F; 0 where the code page has none.
const char16_t kAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// For non-null text and a positive count the string has exactly count characters, one for each
// byte. ExtTextOut relies on this to pair s[i] with dx[i].
QString AnsiString(const char* text, int count)
{
    std::vector<char16_t> chars;
    AnsiToUnicode(text, count, chars);
    return QString(reinterpret_cast<const QChar*>(chars.data()), static_cast<qsizetype>(chars.size()));
}

// The comparison ignores case, and the whole name must match: "courier new" counts as fixed,
// "Courier New Bold" does not.
bool IsFixedFace(const char* face)
{
    static const char* const kFixed[] = {"Lucida Console", "Courier New", "Courier", "Fixedsys", "Terminal"};
    for (const char* f : kFixed)
        if (strcasecmp(face, f) == 0)
            return true;
    return false;
}

constexpr BYTE FIXED_PITCH = 1;

} // namespace

void AnsiToUnicode(const char* text, int count, std::vector<char16_t>& out)
{
    out.clear();
    if (!text || count <= 0)
        return;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Plain char may be signed, so without this cast a byte such as 0xE9 could become a
        // negative number and miss the range test below.
        const unsigned char b = static_cast<unsigned char>(text[i]);
        char16_t c = b;
        // Only 0x80-0x9F differs from the first 256 Unicode characters; other bytes keep their
        // value. Byte 0x80 takes entry 0 and becomes 0x20AC, while 0x81 finds 0 in the table and
        // stays 0x81.
        if (b >= 0x80 && b < 0xA0 && kAnsiHigh[b - 0x80] != 0)
            c = kAnsiHigh[b - 0x80];
        out.push_back(c);
    }
}

// --- CRect ----------------------------------------------------------------------------------------

bool CRect::IntersectRect(const RECT& a, const RECT& b)
{
    // Each edge is computed from the same edge of a and b alone, so this rectangle may itself be
    // one of the two arguments.
    left = std::max(a.left, b.left);
    top = std::max(a.top, b.top);
    right = std::min(a.right, b.right);
    bottom = std::min(a.bottom, b.bottom);
    // Rectangles that merely touch have no overlap: spans 0-10 and 10-20 give left 10 and right
    // 10, which is empty. The reset then clears the leftover edges.
    if (IsRectEmpty()) {
        *this = CRect();
        return false;
    }
    return true;
}

// --- Fonts, pens, brushes, bitmaps ------------------------------------------------------------------

CFont::CFont() = default;
CFont::~CFont() = default;

// Builds the font aside and stores it only at the end, so a refused description leaves the earlier
// font and its LOGFONT in place.
BOOL CFont::CreateFontIndirect(const LOGFONT* font)
{
    if (!font)
        return FALSE;
    // The extra zero byte ends the string even when lfFaceName fills its whole array without a
    // terminator.
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, font->lfFaceName, LF_FACESIZE);
    if (font->lfHeight == 0 && face[0] == '\0')
        return FALSE;
    auto made = std::make_unique<QFont>();
    // An empty face name also lands here, so a description with only a height gets the fixed font.
    // The mask 0x3 keeps just the pitch bits and drops the family bits above them.
    const bool fixed = IsFixedFace(face) || (font->lfPitchAndFamily & 0x3) == FIXED_PITCH || face[0] == '\0';
    if (fixed) {
        *made = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        made->setStyleHint(QFont::TypeWriter);
        made->setFixedPitch(true);
    } else {
        made->setFamily(QString::fromLatin1(face));
    }
    // A negative height is the character height, a positive one the cell height; either way
    // pixels here (the cell height is close enough for the faces at hand).
    const int height = font->lfHeight == 0 ? 13 : std::abs(static_cast<int>(font->lfHeight));
    made->setPixelSize(std::max(1, height));
    made->setWeight(font->lfWeight >= 600 ? QFont::Bold : QFont::Normal);
    made->setItalic(font->lfItalic != 0);
    made->setUnderline(font->lfUnderline != 0);
    made->setStrikeOut(font->lfStrikeOut != 0);
    // With kerning off, a character's advance does not depend on its neighbour, which helps text
    // stay on a character grid.
    made->setKerning(false);
    made->setHintingPreference(QFont::PreferFullHinting);
    fFont = std::move(made);
    fLogFont = *font;
    return TRUE;
}

// Made on the first call and shared from then on, so callers must neither delete nor change it. It
// is not destroyed at exit. The first call asks QFontDatabase for the system font, so the
// QGuiApplication must already exist.
CFont* CFont::GetStockFixedFont()
{
    static CFont* stock = [] {
        auto* f = new CFont;
        LOGFONT lf{};
        lf.lfHeight = -13;
        lf.lfPitchAndFamily = FIXED_PITCH;
        f->CreateFontIndirect(&lf);
        return f;
    }();
    return stock;
}

// A width of 0 or less becomes 1. Setting fValid is what makes the drawing methods use this pen in
// place of their default.
BOOL CPen::CreatePen(int style, int width, COLORREF color)
{
    fStyle = style;
    fWidth = std::max(1, width);
    fColor = color;
    fValid = true;
    return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF color)
{
    fColor = color;
    fValid = true;
    return TRUE;
}

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;

// The weak declaration makes the function's address null when the program links no definition, so
// it must be tested before the call. LoadXpm turns the null pointer into FALSE.
BOOL CBitmap::LoadBitmap(UINT id) { return LoadXpm(FindBitmapResource ? FindBitmapResource(id) : nullptr); }

namespace {

// The pixel of an XPM colour: #rrggbb, or None (transparent); false for any other.
bool XpmColour(const char* text, QRgb& pixel)
{
    if (strcmp(text, "None") == 0 || strcmp(text, "none") == 0) {
        pixel = 0;
        return true;
    }
    if (text[0] != '#' || strlen(text) != 7)
        return false;
    QRgb rgb = 0;
    for (int i = 1; i < 7; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            return false;
        // Each digit shifts the earlier ones up by four bits, so "#1A2b3C" ends as 0x1A2B3C and,
        // with the opaque alpha added below, 0xFF1A2B3C.
        rgb = rgb << 4 | static_cast<QRgb>(digit);
    }
    pixel = 0xFF000000u | rgb;
    return true;
}

// ImageFromXpm for the program's own form of XPM; a null image for any other.
QImage ReadSimpleXpm(const char* const* xpm)
{
    int width = 0, height = 0, colours = 0, perPixel = 0;
    char more = 0;
    // The fifth conversion is there to fail: exactly four results mean that nothing follows the
    // four numbers. A header with further fields, such as a hotspot, yields five and is left to
    // the general reader.
    if (sscanf(xpm[0], "%d %d %d %d %c", &width, &height, &colours, &perPixel, &more) != 4 || width <= 0 ||
        height <= 0 || width > 1024 || height > 1024 || colours <= 0 || colours > 1024 || perPixel < 1 || perPixel > 2)
        return QImage();
    // The colours by their keys: one character, or two as one 16-bit key.
    std::vector<std::pair<unsigned, QRgb>> table;
    table.reserve(static_cast<size_t>(colours));
    for (int i = 1; i <= colours; ++i) {
        const char* line = xpm[i];
        // The shortest line accepted is the key, the three characters " c " and one character of
        // colour, so the reads below stay inside the string.
        if (!line || strlen(line) < static_cast<size_t>(perPixel) + 4)
            return QImage();
        unsigned key = static_cast<unsigned char>(line[0]);
        if (perPixel == 2)
            key |= static_cast<unsigned>(static_cast<unsigned char>(line[1])) << 8;
        // The rest is " c <colour>", nothing else.
        const char* rest = line + perPixel;
        if (strncmp(rest, " c ", 3) != 0)
            return QImage();
        QRgb pixel = 0;
        if (!XpmColour(rest + 3, pixel))
            return QImage();
        table.emplace_back(key, pixel);
    }
    // Sorting allows the binary search for each pixel and puts equal keys side by side, where the
    // loop below finds duplicates and gives up on the image.
    std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < table.size(); ++i)
        if (table[i].first == table[i - 1].first)
            return QImage();
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return QImage();
    // Keys have at most 16 bits, so this start value matches none of them and the first pixel is
    // always looked up. After that, a run of equal pixels costs a single search.
    unsigned lastKey = ~0u;
    QRgb lastPixel = 0;
    for (int y = 0; y < height; ++y) {
        const char* row = xpm[1 + colours + y];
        // The row must have exactly the expected length, for instance 32 characters for 16 pixels
        // of two characters each; this bounds the indexing below.
        if (!row || strlen(row) != static_cast<size_t>(width * perPixel))
            return QImage();
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            unsigned key = static_cast<unsigned char>(row[x * perPixel]);
            if (perPixel == 2)
                key |= static_cast<unsigned>(static_cast<unsigned char>(row[x * perPixel + 1])) << 8;
            if (key != lastKey) {
                const auto found = std::lower_bound(table.begin(), table.end(), key,
                                                    [](const auto& entry, unsigned k) { return entry.first < k; });
                // lower_bound returns the first key not less than the one sought, which may be a
                // different key, so equality is checked too. A pixel with an undeclared key
                // rejects the picture.
                if (found == table.end() || found->first != key)
                    return QImage();
                lastKey = key;
                lastPixel = found->second;
            }
            out[x] = lastPixel;
        }
    }
    return image;
}

} // namespace

// Tries the strict reader first and falls back to Qt's. The conversion after the fallback means
// that callers get ARGB32 whichever reader succeeded, or a null image if both failed.
QImage ImageFromXpm(const char* const* xpm)
{
    if (!xpm || !xpm[0])
        return QImage();
    QImage image = ReadSimpleXpm(xpm);
    if (image.isNull())
        image = QImage(xpm).convertToFormat(QImage::Format_ARGB32);
    return image;
}

BOOL CBitmap::LoadXpm(const char* const* xpm)
{
    QImage image = ImageFromXpm(xpm);
    if (image.isNull())
        return FALSE;
    // Reached only with a usable image, so a failed load keeps the bitmap held before. A
    // successful one frees it, and pointers from an earlier GetImage become invalid.
    fImage = std::make_unique<QImage>(std::move(image));
    return TRUE;
}

BOOL CBitmap::CreateBitmap(int width, int height)
{
    if (width <= 0 || height <= 0)
        return FALSE;
    fImage = std::make_unique<QImage>(width, height, QImage::Format_ARGB32);
    fImage->fill(Qt::white);
    return TRUE;
}

SIZE CBitmap::GetSize() const
{
    SIZE s;
    if (fImage) {
        s.cx = fImage->width();
        s.cy = fImage->height();
    }
    return s;
}

// --- Regions ---------------------------------------------------------------------------------------

CRgn::CRgn() = default;
CRgn::~CRgn() = default;

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom)
{
    // The corners may come in any order. This QRect constructor takes its second corner as inside
    // the rectangle, hence the -1: edges 10 and 20 cover pixels 10 to 19.
    QRect r(QPoint(std::min(left, right), std::min(top, bottom)), QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
    // With no width or height the result is an empty region, still a valid one: IsValid and
    // IsEmpty are then both true.
    fRegion = std::make_unique<QRegion>(left == right || top == bottom ? QRegion() : QRegion(r));
    return TRUE;
}

BOOL CRgn::CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    if (!points || count < 3)
        return FALSE;
    QPolygon polygon;
    for (int i = 0; i < count; ++i)
        polygon << QPoint(points[i].x, points[i].y);
    fRegion = std::make_unique<QRegion>(polygon, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    return TRUE;
}

int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode)
{
    // RGN_COPY needs only a; the other modes need both regions. On an error this region keeps its
    // former contents.
    if (!a || !a->fRegion || (mode != RGN_COPY && (!b || !b->fRegion)))
        return RGN_ERROR;
    // The result is built in a separate object, so this region may also be a or b.
    QRegion result;
    switch (mode) {
    case RGN_AND: result = a->fRegion->intersected(*b->fRegion); break;
    case RGN_OR: result = a->fRegion->united(*b->fRegion); break;
    case RGN_XOR: result = a->fRegion->xored(*b->fRegion); break;
    case RGN_DIFF: result = a->fRegion->subtracted(*b->fRegion); break;
    case RGN_COPY: result = *a->fRegion; break;
    default: return RGN_ERROR;
    }
    fRegion = std::make_unique<QRegion>(result);
    return result.isEmpty() ? NULLREGION : result.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// A missing region counts as an empty one, so a CRgn never created equals an empty region, and
// also a null pointer.
BOOL CRgn::EqualRgn(const CRgn* other) const
{
    const QRegion empty;
    const QRegion& mine = fRegion ? *fRegion : empty;
    const QRegion& theirs = other && other->fRegion ? *other->fRegion : empty;
    return mine == theirs;
}

BOOL CRgn::PtInRegion(int x, int y) const { return fRegion && fRegion->contains(QPoint(x, y)); }

BOOL CRgn::IsEmpty() const { return !fRegion || fRegion->isEmpty(); }

int CRgn::GetRgnBox(RECT* rect) const
{
    if (!fRegion)
        return RGN_ERROR;
    const QRect box = fRegion->boundingRect();
    // QRect's right and bottom are the last pixels inside, while a RECT's lie one past them:
    // pixels 10 to 19 are reported as 10 and 20. An empty region gives a zero RECT.
    if (rect)
        *rect = fRegion->isEmpty() ? RECT{} : RECT{box.left(), box.top(), box.right() + 1, box.bottom() + 1};
    return fRegion->isEmpty() ? NULLREGION : fRegion->rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void CRgn::DeleteObject() { fRegion.reset(); }

// --- CDC -----------------------------------------------------------------------------------------------

CDC::CDC() = default;
CDC::CDC(QPainter* painter) : fPainter(painter) {}
CDC::~CDC() = default;

void CDC::SetPainter(QPainter* painter) { fPainter = painter; }

// Only the pointer is kept, so the font must outlive its selection. Callers put back the returned
// pointer when done; null is a valid value to pass and selects the default. Pens and brushes work
// the same way.
CFont* CDC::SelectObject(CFont* font)
{
    CFont* previous = fFont;
    fFont = font;
    return previous;
}

CPen* CDC::SelectObject(CPen* pen)
{
    CPen* previous = fPen;
    fPen = pen;
    return previous;
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    CBrush* previous = fBrush;
    fBrush = brush;
    return previous;
}

COLORREF CDC::SetTextColor(COLORREF color)
{
    COLORREF previous = fTextColor;
    fTextColor = color;
    return previous;
}

COLORREF CDC::SetBkColor(COLORREF color)
{
    COLORREF previous = fBkColor;
    fBkColor = color;
    return previous;
}

int CDC::SetBkMode(int mode)
{
    int previous = fBkMode;
    // An unknown mode is ignored, yet the current mode is still returned.
    if (mode == TRANSPARENT || mode == OPAQUE)
        fBkMode = mode;
    return previous;
}

UINT CDC::SetTextAlign(UINT align)
{
    UINT previous = fTextAlign;
    fTextAlign = align;
    return previous;
}

int CDC::SetROP2(int mode)
{
    int previous = fROP2;
    fROP2 = mode;
    return previous;
}

// The text methods call this before they measure, because the metrics are taken from the painter's
// font. A missing or invalid selection falls back to the stock font. The font stays set on the
// painter afterwards.
void CDC::ApplyFont() const
{
    const CFont* font = fFont && fFont->IsValid() ? fFont : CFont::GetStockFixedFont();
    if (fPainter && font->GetQFont())
        fPainter->setFont(*font->GetQFont());
}

BOOL CDC::TextOut(int x, int y, const char* text, int count)
{
    // A count of 0 succeeds with nothing drawn, even without a painter; a negative count fails.
    if (!fPainter || !text || count <= 0)
        return count == 0;
    ApplyFont();
    const QString s = AnsiString(text, count);
    const QFontMetrics metrics(fPainter->font(), fPainter->device());
    const int width = metrics.horizontalAdvance(s);
    int left = x;
    // TA_CENTER (6) contains the bit of TA_RIGHT (2), so it must be compared in full and tested
    // first. With a width of 40 and x = 100, centred text starts at 80 and right-aligned text at
    // 60.
    if ((fTextAlign & TA_CENTER) == TA_CENTER)
        left = x - width / 2;
    else if (fTextAlign & TA_RIGHT)
        left = x - width;
    // Qt places text by its baseline. With ascent 11, descent 3 and y = 100, the baseline is 111
    // for top, 97 for bottom and 100 for TA_BASELINE. That last value (24) contains the TA_BOTTOM
    // bit (8), so it is tested first.
    int baseline = y + metrics.ascent();
    if ((fTextAlign & TA_BASELINE) == TA_BASELINE)
        baseline = y;
    else if (fTextAlign & TA_BOTTOM)
        baseline = y - metrics.descent();
    if (fBkMode == OPAQUE)
        fPainter->fillRect(QRect(left, baseline - metrics.ascent(), width, metrics.height()), ToQColor(fBkColor));
    fPainter->setPen(ToQColor(fTextColor));
    fPainter->drawText(QPoint(left, baseline), s);
    return TRUE;
}

BOOL CDC::ExtTextOut(int x, int y, const char* text, int count, const int* dx)
{
    if (!dx)
        return TextOut(x, y, text, count);
    if (!fPainter || !text || count <= 0)
        return count == 0;
    ApplyFont();
    const QString s = AnsiString(text, count);
    const QFontMetrics metrics(fPainter->font(), fPainter->device());
    int width = 0;
    // The width is the sum of the given advances, not the font's own, so alignment and background
    // fit the grid. The array dx must hold count entries.
    for (int i = 0; i < count; ++i)
        width += dx[i];
    int left = x;
    if ((fTextAlign & TA_CENTER) == TA_CENTER)
        left = x - width / 2;
    else if (fTextAlign & TA_RIGHT)
        left = x - width;
    int baseline = y + metrics.ascent();
    if ((fTextAlign & TA_BASELINE) == TA_BASELINE)
        baseline = y;
    else if (fTextAlign & TA_BOTTOM)
        baseline = y - metrics.descent();
    if (fBkMode == OPAQUE)
        fPainter->fillRect(QRect(left, baseline - metrics.ascent(), width, metrics.height()), ToQColor(fBkColor));
    fPainter->setPen(ToQColor(fTextColor));
    int at = left;
    // Characters are drawn one by one at the running position: advances of 7 put them at left,
    // left + 7 and left + 14. Spaces draw nothing, but their advance still counts.
    for (int i = 0; i < count; ++i) {
        if (s[i] != QLatin1Char(' '))
            fPainter->drawText(QPoint(at, baseline), QString(s[i]));
        at += dx[i];
    }
    return TRUE;
}

SIZE CDC::GetTextExtent(const char* text, int count) const
{
    SIZE size;
    if (!fPainter)
        return size;
    ApplyFont();
    const QFontMetrics metrics(fPainter->font(), fPainter->device());
    size.cx = metrics.horizontalAdvance(AnsiString(text, count));
    size.cy = metrics.height();
    return size;
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const
{
    if (!fPainter || !tm)
        return FALSE;
    ApplyFont();
    const QFontMetrics metrics(fPainter->font(), fPainter->device());
    tm->tmAscent = metrics.ascent();
    tm->tmDescent = metrics.descent();
    tm->tmHeight = metrics.ascent() + metrics.descent();
    // A font may report negative leading; callers get 0 instead.
    tm->tmExternalLeading = std::max(0, metrics.leading());
    tm->tmInternalLeading = 0;
    // The cell width of a fixed-pitch font: the advance of a typical character.
    tm->tmAveCharWidth = metrics.horizontalAdvance(QLatin1Char('x'));
    tm->tmMaxCharWidth = metrics.maxWidth();
    tm->tmWeight = fPainter->font().bold() ? 700 : 400;
    tm->tmPitchAndFamily = QFontInfo(fPainter->font()).fixedPitch() ? 0 : 1;
    return TRUE;
}

int CDC::GetDeviceCaps(int index) const
{
    QPaintDevice* device = fPainter ? fPainter->device() : nullptr;
    if (!device)
        return 0;
    switch (index) {
    case LOGPIXELSX: return device->logicalDpiX();
    case LOGPIXELSY: return device->logicalDpiY();
    case HORZRES: return device->width();
    case VERTRES: return device->height();
    case BITSPIXEL: return device->depth();
    default: return 0;
    }
}

void CDC::FillSolidRect(const RECT& rect, COLORREF color)
{
    // The right and bottom edges are exclusive, so a rectangle from 10 to 20 fills ten pixels. An
    // empty or inverted one draws nothing.
    if (!fPainter || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    fPainter->fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), ToQColor(color));
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) { FillSolidRect(RECT{x, y, x + cx, y + cy}, color); }

void CDC::FillRect(const RECT& rect, const CBrush* brush)
{
    if (brush && brush->fValid)
        FillSolidRect(rect, brush->fColor);
}

void CDC::FrameRect(const RECT& rect, const CBrush* brush)
{
    if (!brush || !brush->fValid || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    // The four strips lie inside the rectangle and overlap at the corners, which does no harm as
    // they share one colour. In a rectangle one pixel wide the left and right strips coincide.
    FillSolidRect(RECT{rect.left, rect.top, rect.right, rect.top + 1}, brush->fColor);
    FillSolidRect(RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, brush->fColor);
    FillSolidRect(RECT{rect.left, rect.top, rect.left + 1, rect.bottom}, brush->fColor);
    FillSolidRect(RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, brush->fColor);
}

// Going through a region puts the corners in order, so swapped edges still invert the area,
// whereas FillSolidRect would skip it.
void CDC::InvertRect(const RECT& rect)
{
    CRgn region;
    region.CreateRectRgnIndirect(rect);
    InvertRgn(&region);
}

BOOL CDC::InvertRgn(const CRgn* region)
{
    if (!fPainter || !region || !region->GetQRegion())
        return FALSE;
    fPainter->save();
    // This mode flips the pixels already there and takes nothing from the fill colour, so a second
    // call on the same region restores the picture. The rectangles of a QRegion do not overlap, so
    // no pixel is flipped twice in one call.
    fPainter->setCompositionMode(QPainter::RasterOp_NotDestination);
    for (const QRect& r : *region->GetQRegion())
        fPainter->fillRect(r, Qt::black);
    fPainter->restore();
    return TRUE;
}

BOOL CDC::FillRgn(const CRgn* region, const CBrush* brush)
{
    if (!fPainter || !region || !region->GetQRegion() || !brush || !brush->fValid)
        return FALSE;
    for (const QRect& r : *region->GetQRegion())
        fPainter->fillRect(r, ToQColor(brush->fColor));
    return TRUE;
}

// The position belongs to the DC, not to the painter, and LineTo starts from it.
CPoint CDC::MoveTo(int x, int y)
{
    CPoint previous = fPosition;
    fPosition = CPoint(x, y);
    return previous;
}

BOOL CDC::LineTo(int x, int y)
{
    if (!fPainter)
        return FALSE;
    // Like the system's lines: the end point is not drawn.
    const CPen defaultPen(PS_SOLID, 1, 0);
    const CPen& pen = fPen && fPen->fValid ? *fPen : defaultPen;
    fPainter->save();
    QPen qpen(ToQColor(pen.fColor));
    qpen.setWidth(pen.fWidth);
    qpen.setCapStyle(Qt::FlatCap);
    if (pen.fStyle == PS_DOT)
        qpen.setStyle(Qt::DotLine);
    // Other raster modes draw normally. The save and restore around the drawing keep the mode and
    // the pen from reaching later calls.
    if (fROP2 == R2_NOT) {
        fPainter->setCompositionMode(QPainter::RasterOp_NotDestination);
    } else if (fROP2 == R2_XORPEN) {
        fPainter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    }
    fPainter->setPen(qpen);
    const int dx = x - fPosition.x, dy = y - fPosition.y;
    if (dx == 0 && dy != 0) {
        // Vertical lines cover the pixels from the start to one before the end.
        const int step = dy > 0 ? 1 : -1;
        // Qt draws both end points, so the last pixel is taken off here: from (5, 0) to (5, 10)
        // the line covers rows 0 to 9. Going upwards step is -1, and the line stops one row below
        // the end.
        fPainter->drawLine(QPoint(x, fPosition.y), QPoint(x, y - step));
    } else if (dy == 0 && dx != 0) {
        const int step = dx > 0 ? 1 : -1;
        fPainter->drawLine(QPoint(fPosition.x, y), QPoint(x - step, y));
    } else if (dx != 0 || dy != 0) {
        fPainter->drawLine(QPoint(fPosition.x, fPosition.y), QPoint(x, y));
    }
    fPainter->restore();
    // The position moves to the full end point, so a following line starts with the pixel this one
    // left out.
    fPosition = CPoint(x, y);
    return TRUE;
}

BOOL CDC::Polygon(const POINT* points, int count)
{
    if (!fPainter || !points || count < 2)
        return FALSE;
    QPolygon polygon;
    for (int i = 0; i < count; ++i)
        polygon << QPoint(points[i].x, points[i].y);
    fPainter->save();
    if (fBrush && fBrush->fValid)
        fPainter->setBrush(ToQColor(fBrush->fColor));
    else
        fPainter->setBrush(Qt::white);
    // Only the pen's colour is used here, not its width or style. Without a valid pen the outline
    // is black, and without a valid brush the inside is white.
    fPainter->setPen(fPen && fPen->fValid ? QPen(ToQColor(fPen->fColor)) : QPen(Qt::black));
    fPainter->drawPolygon(polygon, Qt::WindingFill);
    fPainter->restore();
    return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, const CDC* source, int sx, int sy)
{
    // Only a source whose GetImage returns an image can be copied; a plain CDC returns null, so
    // the call fails.
    const QImage* image = source ? source->GetImage() : nullptr;
    if (!fPainter || !image || width <= 0 || height <= 0)
        return FALSE;
    fPainter->drawImage(QPoint(x, y), *image, QRect(sx, sy, width, height));
    return TRUE;
}

void CDC::DrawTransparentGlyph(const CBitmap& glyph, int x, int y, COLORREF color)
{
    const QImage* image = glyph.GetImage();
    if (!fPainter || !image)
        return;
    // The ink of the glyph (dark, opaque pixels) becomes the colour; the rest stays clear.
    QImage tinted(image->size(), QImage::Format_ARGB32);
    tinted.fill(Qt::transparent);
    const QRgb ink = ToQColor(color).rgb();
    for (int row = 0; row < image->height(); ++row)
        for (int col = 0; col < image->width(); ++col) {
            const QRgb p = image->pixel(col, row);
            // A pixel counts as ink when it is more than half opaque and darker than mid-grey:
            // opaque black is taken, while white and transparent pixels are not.
            if (qAlpha(p) > 127 && qGray(p) < 128)
                tinted.setPixel(col, row, ink);
        }
    fPainter->drawImage(QPoint(x, y), tinted);
}

void CDC::DrawBitmap(const CBitmap& bitmap, int x, int y)
{
    if (fPainter && bitmap.GetImage())
        fPainter->drawImage(QPoint(x, y), *bitmap.GetImage());
}

int CDC::GetClipBox(RECT* rect) const
{
    if (!fPainter || !rect)
        return RGN_ERROR;
    QRect box;
    if (fPainter->hasClipping())
        box = fPainter->clipBoundingRect().toAlignedRect();
    else if (fPainter->device())
        box = QRect(0, 0, fPainter->device()->width(), fPainter->device()->height());
    *rect = RECT{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
    return box.isEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom)
{
    if (!fPainter)
        return RGN_ERROR;
    // Intersecting can only narrow the current clip; SelectClipRgn replaces or removes it.
    fPainter->setClipRect(QRect(left, top, right - left, bottom - top), Qt::IntersectClip);
    return SIMPLEREGION;
}

int CDC::SelectClipRgn(const CRgn* region)
{
    if (!fPainter)
        return RGN_ERROR;
    // No region means no clipping at all, whereas a valid but empty region clips everything away.
    if (!region || !region->GetQRegion()) {
        fPainter->setClipping(false);
        return SIMPLEREGION;
    }
    fPainter->setClipRegion(*region->GetQRegion());
    return region->IsEmpty() ? NULLREGION : SIMPLEREGION;
}

// --- CImageDC -----------------------------------------------------------------------------------------

CImageDC::CImageDC(int width, int height)
    : fOwnedImage(std::make_unique<QImage>(std::max(1, width), std::max(1, height), QImage::Format_RGB32))
{
    // The order matters: the image must exist before a painter can open on it. The members are
    // destroyed in reverse order of declaration, so the painter goes before the owned image.
    fImage = fOwnedImage.get();
    fImage->fill(Qt::white);
    fOwnedPainter = std::make_unique<QPainter>(fImage);
    SetPainter(fOwnedPainter.get());
}

CImageDC::CImageDC(QImage* image) : fImage(image)
{
    // A null image gets no painter, so the drawing methods find none and return early.
    if (fImage && !fImage->isNull()) {
        fOwnedPainter = std::make_unique<QPainter>(fImage);
        SetPainter(fOwnedPainter.get());
    }
}

CImageDC::~CImageDC()
{
    // Painting is ended while the image still exists, which is why a lent image must outlive this
    // object.
    if (fOwnedPainter)
        fOwnedPainter->end();
}

int CImageDC::Width() const { return fImage ? fImage->width() : 0; }
int CImageDC::Height() const { return fImage ? fImage->height() : 0; }

COLORREF CImageDC::GetPixel(int x, int y) const
{
    // The value returned outside the image cannot be mistaken for a pixel, since RGB leaves the
    // top byte zero.
    if (!fImage || x < 0 || y < 0 || x >= fImage->width() || y >= fImage->height())
        return 0xFFFFFFFF;
    const QRgb p = fImage->pixel(x, y);
    return RGB(static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qBlue(p)));
}

BOOL CImageDC::SavePng(const char* path) const
{
    if (!fImage || !path)
        return FALSE;
    QFileInfo info(QString::fromLocal8Bit(path));
    // A failure to make the folders is not tested here; it shows up as a failed save.
    QDir().mkpath(info.absolutePath());
    return fImage->save(info.absoluteFilePath(), "PNG");
}
