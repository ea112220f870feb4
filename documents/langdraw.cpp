// The language rules' drawing: the view's background, one line on screen, and a line prepared
// and printed row by row on paper.
#include "documents/language.h"

#include "documents/tarnedoc.h"
#include "foundation/charset.h"
#include "foundation/tabbitmap.h"
#include "platform/core/cfile.h"
#include "platform/ui/cdc.h"
#include "resources/bitmaps.h"
#include "documents/decorator.h"
#include "syntax/stylerun.h"

#include <algorithm>
#include <new>
#include <vector>

// Paints a language's lines on screen and on paper. On screen, EraseBackground fills paper,
// margin, tag area and guides first, and DrawLine then puts the text over them on the same grid of
// columns. On paper, PrepareLineForPrinting expands a line into a context of plain characters
// without tabs, and RenderLineForPrinting takes one row from it per call and returns the columns
// used, so the caller knows where the next row starts. The caller owns the context and ends it
// with DeleteLineContext. Colours come from the document's decorator, or from a default one when
// there is none.
struct TPrintLineContext {
    // Equals text.size(); with tags shown it can be larger than the width that
    // PrepareLineForPrinting returns.
    long length = 0;
    std::vector<char> text;
};

namespace {

// Used when printing: a style colour of white would vanish on paper, so kBlack takes its place.
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;

// Guide bit of a column: bit 0x80 >> (column & 7) of byte column / 8.
bool GuideAt(const unsigned char* guides, long column)
{
    // Column 12, for example, is byte 1 and bit 0x80 >> 4 = 0x08. Null guides or a column outside
    // the bitmap simply have no guide, so callers need no range check.
    return guides && column >= 0 && column < kTabBitmapBytes * 8L && (guides[column / 8] & (0x80 >> (column & 7))) != 0;
}

// Restores what DrawLine changes in the device context.
class TDCStateKeeper {
public:
    // Reads the values on construction, so it has to be made before the first change to the device
    // context.
    explicit TDCStateKeeper(CDC* dc)
        : fDC(dc), fMode(dc->GetBkMode()), fBk(dc->GetBkColor()), fText(dc->GetTextColor())
    {
    }
    ~TDCStateKeeper()
    {
        fDC->SetBkMode(fMode);
        fDC->SetBkColor(fBk);
        fDC->SetTextColor(fText);
    }

private:
    CDC* fDC;
    int fMode;
    COLORREF fBk;
    COLORREF fText;
};

// The glyphs of invisible characters, loaded once.
const CBitmap& Glyph(UINT id)
{
    static CBitmap* tab = nullptr;
    static CBitmap* end = nullptr;
    CBitmap*& slot = id == IDB_TAB_GLYPH ? tab : end;
    // Filled on first use and kept for the life of the process. The result of the load is not
    // checked here; DrawLine asks IsValid before it uses a glyph.
    if (!slot) {
        slot = new CBitmap;
        slot->LoadXpm(FindBitmapResource(id));
    }
    return *slot;
}
const CBitmap& GetTabGlyph() { return Glyph(IDB_TAB_GLYPH); }
const CBitmap& GetReturnGlyph() { return Glyph(IDB_RETURN_GLYPH); }

// Draws count characters on the grid of charWidth.
void GridText(CDC* dc, int x, int y, const char* text, int count, int charWidth)
{
    // Clipping can leave nothing to draw, and a negative count would become a huge vector size
    // below.
    if (count <= 0)
        return;
    // One advance per character keeps character n at x + n * charWidth whatever the font's own
    // widths are, so text stays in line with guides, bands and glyphs placed by column.
    std::vector<int> dx(static_cast<size_t>(count), charWidth);
    dc->ExtTextOut(x, y, text, count, dx.data());
}

} // namespace

// Column firstColumn stands at textLeft, and other columns are placed from there in steps of
// charWidth. Later fills cover earlier ones: paper and margin, then the tag area, then the guides
// on top.
BOOL CLanguage::EraseBackground(CDC* dc, const RECT& rect, int textLeft, int top, long firstColumn, int charWidth,
                                long documentWidth, const unsigned char* /*tabStops*/, const unsigned char* guides)
{
    if (!dc)
        return FALSE;
    const CDecorator defaults;
    const CDecorator* scheme = fDocument && fDocument->GetDecorator() ? fDocument->GetDecorator() : &defaults;
    if (charWidth <= 0) {
        // No metrics yet: nothing to place by column.
        dc->FillSolidRect(rect, scheme->GetPaletteColor(kColorBackground));
        return TRUE;
    }
    // The last column that can show a guide: the columns that fit right of textLeft, but not past
    // the document's width. With 90 columns fitting, firstColumn 10 and a width of 80 this is
    // min(80, 100) = 80.
    const long lastColumn = std::min(documentWidth, firstColumn + (rect.right - textLeft) / charWidth);
    if (firstColumn < documentWidth) {
        // The x where the document's width ends and the margin begins. Width 80 scrolled by 10
        // puts it 70 cells right of textLeft, or at rect.right if that comes first.
        const long boundary = std::min<long>(textLeft + (documentWidth - firstColumn) * charWidth, rect.right);
        dc->FillSolidRect(RECT{rect.left, rect.top, static_cast<LONG>(boundary), rect.bottom},
                          scheme->GetPaletteColor(kColorBackground));
        if (boundary < rect.right)
            dc->FillSolidRect(RECT{static_cast<LONG>(boundary), rect.top, rect.right, rect.bottom},
                              scheme->GetPaletteColor(kColorMarginBackground));
    } else {
        dc->FillSolidRect(rect, scheme->GetPaletteColor(kColorMarginBackground));
    }
    if (DisplayingTags()) {
        // The tag area follows the 66 text columns, where DrawLine writes the tags, whatever width
        // the host gives (the text's 66 or the whole record's 74), and also when scrolled past it.
        CRect tag(static_cast<LONG>(textLeft + (kCOBXTextColumns - firstColumn) * charWidth), rect.top, 0, rect.bottom);
        // Taken from the left edge before that is clamped, so that scrolling cuts the tag area
        // instead of shifting it: with firstColumn 70 it starts 4 cells left of textLeft and keeps
        // its last 4 of 8 columns.
        tag.right = tag.left + kCOBXTagLength * charWidth;
        tag.left = std::max<LONG>(tag.left, textLeft);
        CRect visible;
        if (tag.right > tag.left && visible.IntersectRect(tag, rect))
            dc->FillSolidRect(visible, scheme->GetPaletteColor(kColorTagBackground));
    }
    CPen pen(PS_SOLID, 1, scheme->GetPaletteColor(kColorGuides));
    CPen* previous = dc->SelectObject(&pen);
    for (long k = std::max(0L, firstColumn); k <= lastColumn; ++k) {
        if (!GuideAt(guides, k))
            continue;
        // The guide stands on the left edge of its column and starts at top, not at rect.top, so
        // that a strip above the text stays free of it.
        const int x = static_cast<int>(textLeft + (k - firstColumn) * charWidth);
        dc->MoveTo(x, top);
        dc->LineTo(x, rect.bottom);
    }
    // The pen is a local object and must be out of the device context before it is destroyed.
    dc->SelectObject(previous);
    return TRUE;
}

// Draws text transparently and clears nothing itself, so the background must be painted first.
// Characters of one style are collected into a stretch, which is put out when the style changes,
// at a tab, at a visible space and at the end. attentionFrom and attentionTo are positions in the
// line's text, not display columns; a negative attentionFrom means no band.
void CLanguage::DrawLine(CDC* dc, int y, const TCoreRorudLine* line, int charWidth, int lineHeight, long firstColumn,
                         int left, int right, int cellHeight, long attentionFrom, long attentionTo)
{
    if (!dc || !line || charWidth <= 0)
        return;
    const CDecorator defaults;
    const CDecorator* scheme = fDocument && fDocument->GetDecorator() ? fDocument->GetDecorator() : &defaults;
    TCharsetTranslator* translator = fDocument ? fDocument->GetTranslator() : nullptr;
    // Tabs, columns and style runs below are looked up by index in this translated text, which
    // fits the runs only while translation gives one character per byte.
    const CString text = translator ? translator->ToWindows(line->GetBytes(), line->GetLength()) : line->GetText();
    const char* bytes = text.GetString();
    const int length = text.GetLength();
    auto nextTab = [this](long column) { return fDocument ? fDocument->NextTabColumn(column) : (column / 8 + 1) * 8; };
    auto columnX = [&](long column) { return static_cast<long>(left) + (column - firstColumn) * charWidth; };

    TDCStateKeeper keep(dc);

    // The first character that shows.
    int index = 0;
    long column = 0;
    // A tab that straddles the left edge is skipped whole, leaving column beyond firstColumn: a
    // tab at column 0 with firstColumn 3 ends at column 8, so the text starts 5 cells in from
    // left.
    while (index < length && column < firstColumn) {
        column = bytes[index] == '\t' ? nextTab(column) : column + 1;
        ++index;
    }
    long x = columnX(column);
    const long firstX = x;

    dc->SetBkMode(TRANSPARENT);
    // The band goes down before the text because the text is drawn without a background of its
    // own. It covers the positions up to, not including, attentionTo, cut to the part of the line
    // that shows.
    if (attentionFrom >= 0) {
        const long from = fDocument ? fDocument->DetabbedColumn(bytes, length, attentionFrom, 0) : attentionFrom;
        const long to = fDocument ? fDocument->DetabbedColumn(bytes, length, attentionTo, 0) : attentionTo;
        const long bandLeft = std::max(columnX(from), firstX);
        const long bandRight = std::min<long>(columnX(to), right);
        if (bandRight > bandLeft)
            dc->FillSolidRect(RECT{static_cast<LONG>(bandLeft), y, static_cast<LONG>(bandRight), y + lineHeight},
                              scheme->GetPaletteColor(kColorAttention));
    }

    const CStyleRunList* runs = line->GetRunInformation();
    auto styleColor = [&](int at) {
        return scheme->GetPaletteColor(PaletteEntryForStyle(runs ? runs->StyleAt(at) : 0));
    };
    const bool invisibles = fDocument && fDocument->KShowInvisibles();
    // A line scrolled out entirely has index == length, where there is no character to ask a style
    // for.
    int currentStyle = runs && index < length ? runs->StyleAt(index) : 0;
    dc->SetTextColor(scheme->GetPaletteColor(PaletteEntryForStyle(currentStyle)));

    // Start of the stretch not yet drawn, or -1 when none is open. flush takes index as the
    // stretch's end, so it must run while index still stands just behind the last collected
    // character.
    int pendingStart = -1;
    long pendingX = 0;
    auto flush = [&]() {
        if (pendingStart < 0)
            return;
        // Whole cells only: 45 pixels left at a charWidth of 8 give 5 characters, so no glyph
        // crosses the right edge.
        const long fits = (right - pendingX) / charWidth;
        const int count = static_cast<int>(std::min<long>(index - pendingStart, std::max(0L, fits)));
        GridText(dc, static_cast<int>(pendingX), y, bytes + pendingStart, count, charWidth);
        pendingStart = -1;
    };
    const CBitmap& tabGlyph = GetTabGlyph();
    for (; index < length && x < right; ++index) {
        const char c = bytes[index];
        if (runs) {
            const int style = runs->StyleAt(index);
            if (style != currentStyle) {
                // The collected characters still belong to the old style and must go out before
                // the text colour changes.
                flush();
                currentStyle = style;
                dc->SetTextColor(styleColor(index));
            }
        }
        if (c == '\t') {
            flush();
            if (invisibles && tabGlyph.IsValid()) {
                const SIZE g = tabGlyph.GetSize();
                dc->DrawTransparentGlyph(tabGlyph, static_cast<int>(x + (charWidth - g.cx) / 2), y + (cellHeight - g.cy) / 2,
                                         scheme->GetPaletteColor(kColorInvisible));
            }
            // The position is worked out anew from the column, because a tab covers a varying
            // number of cells; its glyph, if shown, sits in the first of them.
            column = nextTab(column);
            x = columnX(column);
            continue;
        }
        if (c == ' ' && invisibles) {
            flush();
            // A ninth of the cell rounded up, so at least one pixel: 1 for a width of 7, 2 for a
            // width of 10.
            const int side = (charWidth + 8) / 9;
            dc->FillSolidRect(static_cast<int>(x + (charWidth - side) / 2), y + (cellHeight - side) / 2, side, side,
                              scheme->GetPaletteColor(kColorInvisible));
            ++column;
            x += charWidth;
            continue;
        }
        if (pendingStart < 0) {
            pendingStart = index;
            pendingX = x;
        }
        ++column;
        x += charWidth;
    }
    flush();

    CString tag;
    if (DisplayingTags() && line->GetTag(tag) > 0) {
        const long tagColumn = std::max<long>(kCOBXTextColumns, firstColumn);   // never into the left margin
        const long tagX = columnX(tagColumn);
        if (tagX < right) {
            const CString shown = translator ? translator->ToWindows(tag, tag.GetLength()) : tag;
            const long skip = tagColumn - kCOBXTextColumns;
            // With firstColumn 70, skip is 4 and at most 4 tag characters remain. Scrolled past
            // the tag, or with a tag shorter than skip, the count is zero or negative and nothing
            // is drawn.
            const long count = std::min<long>({kCOBXTagLength - skip, (right - tagX) / charWidth,
                                               static_cast<long>(shown.GetLength()) - skip});
            dc->SetTextColor(scheme->GetPaletteColor(kColorNormalText));
            if (count > 0)
                GridText(dc, static_cast<int>(tagX), y, shown.GetString() + skip, static_cast<int>(count), charWidth);
        }
    }

    if (invisibles) {
        const CBitmap& endGlyph = GetReturnGlyph();
        // The column just behind the last character, with tabs expanded. The check on endX below
        // drops the glyph when that column is scrolled out on either side.
        const long endColumn = fDocument ? fDocument->DetabbedColumn(bytes, length, length, 1) : length;
        const long endX = columnX(endColumn);
        if (endGlyph.IsValid() && endX >= left && endX < right) {
            const SIZE g = endGlyph.GetSize();
            dc->DrawTransparentGlyph(endGlyph, static_cast<int>(endX), y + (cellHeight - g.cy) / 2,
                                     scheme->GetPaletteColor(kColorInvisible));
        }
    }
}

// Returns the width of the text with tabs expanded, without the tag columns. An empty line also
// returns 0 but still makes a context, so callers tell failure by a null context, not by the
// result. The line may be null, which leaves out tag and style runs.
long CLanguage::PrepareLineForPrinting(const TCoreRorudLine* line, const char* text, long length,
                                       TPrintLineContext** context, CStyleRunList* runs)
{
    // Cleared before the checks, so a refused call leaves no stale pointer for the caller to
    // delete.
    if (context)
        *context = nullptr;
    if (!context || length < 0 || (!text && length > 0))
        return 0;
    auto stop = [this](long width) { return fDocument ? fDocument->CharsToNextTabStop(width) : 8 - width % 8; };
    // Expanded column of every source column, and the width.
    std::vector<long> expanded(static_cast<size_t>(length) + 1);
    long width = 0;
    for (long i = 0; i < length; ++i) {
        expanded[static_cast<size_t>(i)] = width;
        width += text[i] == '\t' ? stop(width) : 1;
    }
    // The extra entry holds the end of the text, which the run mapping below reads when a run
    // reaches the last character.
    expanded[static_cast<size_t>(length)] = width;
    const long textWidth = width;
    const bool tags = DisplayingTags();
    // Pads a short line so that the tag's columns exist in the buffer; a longer line keeps its
    // width.
    if (tags)
        width = std::max<long>(width, kCOBXRecordLength);

    TPrintLineContext* made = nullptr;
    try {
        made = new TPrintLineContext;
        made->length = width;
        made->text.assign(static_cast<size_t>(width), ' ');
    } catch (const std::bad_alloc&) {
        // Frees the context when its text could not be allocated; if the context itself failed,
        // the pointer is still null.
        delete made;
        AfxThrowMemoryException();
    }
    // Tabs are left out because the buffer already holds blanks in their columns.
    for (long i = 0; i < length; ++i)
        if (text[i] != '\t')
            made->text[static_cast<size_t>(expanded[static_cast<size_t>(i)])] = text[i];
    CString tag;
    if (tags && line && line->GetTag(tag) > 0)
        for (int i = 0; i < kCOBXTagLength && i < tag.GetLength(); ++i)
            made->text[static_cast<size_t>(kCOBXTextColumns + i)] = tag[i];

    const CStyleRunList* own = line ? line->GetRunInformation() : nullptr;
    // Translates runs from text positions to printed columns. In "A\tBC" with stops every 8
    // columns, a run over positions 2 and 3 becomes one over columns 8 and 9, from expanded[2] = 8
    // to expanded[4] = 10.
    if (runs && own) {
        long column = 0;
        while (column < length) {
            int32_t start = -1, runLength = 0;
            const int32_t style = own->StyleRunAt(static_cast<int32_t>(column), start, runLength);
            if (start < 0 || runLength <= 0)
                break;   // the rest of the line has no run
            const long end = std::min<long>(start + runLength, length);
            const long from = expanded[static_cast<size_t>(std::max<long>(start, 0))];
            const long to = expanded[static_cast<size_t>(end)];
            if (to > from)
                runs->SetRun(static_cast<int32_t>(from), static_cast<int32_t>(to - from), style);
            column = end;
        }
    }
    *context = made;
    return textWidth;
}

// Returns how many columns the row took, and 0 once nothing is left; the caller adds it to
// fromColumn for the next row. runs must be in expanded columns, as PrepareLineForPrinting fills
// them.
long CLanguage::RenderLineForPrinting(CDC* dc, int x, int y, int /*right*/, const TPrintLineContext* context,
                                      long fromColumn, long maxColumns, const CStyleRunList* runs, int charWidth)
{
    if (!context || fromColumn < 0 || maxColumns <= 0)
        return 0;
    const char* text = context->text.data();
    const long length = context->length;
    const long remaining = length - fromColumn;
    if (remaining <= 0)
        return 0;
    long count = std::min(remaining, maxColumns);

    // Breaks before a word only if it starts in the row's last quarter; a longer one is cut at the
    // row's end. With 80 columns and a word over columns 72 to 82, first is 72, which is above 60,
    // so the row takes 71 columns and the blank opens the next. The last condition keeps the count
    // above zero, so rows move on.
    if (fLanguageCode != kLanguageData && remaining > maxColumns && text[fromColumn + count - 1] != ' ') {
        int first = 0, last = 0;
        DelimitWord(text, static_cast<int>(length), static_cast<int>(fromColumn + count - 1), &first, &last, 0);
        if (last >= fromColumn + count && first > fromColumn + count - maxColumns / 4 && first - fromColumn - 1 > 0)
            count = first - fromColumn - 1;
    }
    // Without a device context the call only measures, by the same rule that drawing uses.
    if (!dc)
        return count;

    const CDecorator defaults;
    const CDecorator* scheme = fDocument && fDocument->GetDecorator() ? fDocument->GetDecorator() : &defaults;
    const COLORREF previous = dc->GetTextColor();
    if (!runs) {
        dc->SetTextColor(kBlack);
        GridText(dc, x, y, text + fromColumn, static_cast<int>(count), charWidth);
        dc->SetTextColor(previous);
        return count;
    }
    // Stretches of one colour: a run's style colour (white prints black), black outside runs.
    long column = fromColumn;
    const long end = fromColumn + count;
    while (column < end) {
        int32_t start = -1, runLength = 0;
        const int32_t style = runs->StyleRunAt(static_cast<int32_t>(column), start, runLength);
        long stretchEnd = end;
        COLORREF color = kBlack;
        // The run reported may not cover the column asked for, so its range is checked before its
        // style is used.
        if (start >= 0 && runLength > 0 && column >= start && column < start + runLength) {
            stretchEnd = std::min<long>(end, start + runLength);
            color = scheme->GetPaletteColor(PaletteEntryForStyle(style));
            if (color == kWhite)
                color = kBlack;
        } else {
            // Not covered: up to the next column a run covers.
            long next = column + 1;
            while (next < end) {
                int32_t s = -1, l = 0;
                runs->StyleRunAt(static_cast<int32_t>(next), s, l);
                if (s >= 0 && l > 0 && next >= s && next < s + l)
                    break;
                ++next;
            }
            // At least one column past the current one and at most end, so the loop moves forward
            // and stays within the row.
            stretchEnd = next;
        }
        dc->SetTextColor(color);
        GridText(dc, static_cast<int>(x + (column - fromColumn) * charWidth), y, text + column,
                 static_cast<int>(stretchEnd - column), charWidth);
        column = stretchEnd;
    }
    dc->SetTextColor(previous);
    return count;
}

// The type is complete only in this source file, so the delete has to be done here. Null is
// allowed.
void CLanguage::DeleteLineContext(TPrintLineContext* context) { delete context; }

// The characters have no terminating zero; read them together with PrintLineLength.
const char* CLanguage::PrintLineText(const TPrintLineContext* context) { return context ? context->text.data() : ""; }

long CLanguage::PrintLineLength(const TPrintLineContext* context) { return context ? context->length : 0; }
