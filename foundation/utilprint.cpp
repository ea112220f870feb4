/*
 * Turns margins and a wanted number of lines into a pixel grid for a fixed-pitch listing.
 * SetForUtilityPrint reads resolution, page size and printing offset from the device, has Span
 * work out the printed range across and then down, derives the line height, and measures a blank
 * in the new font for the character width. *linesPerPage is read and may be lowered; the other
 * results are written only on success.
 */
#include "foundation/utilprint.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr long kThreeInches = 21600;
constexpr long kSmallestLine = 480;   // 4.8 points

// One direction of the page: the offset and the limit of the printed part, in pixels.
// Offsets count from the printable area's origin, so a widened line stops at that origin (0).
void Span(long margin1, long margin2, long pageSize, long origin, double perPixel, long* offset, long* limit)
{
    // Margins count from the paper's edge: at 600 dpi (12 a pixel), margin 7200 and origin 100
    // give (7200 - 1200) / 12 = 500.
    double low = margin1 < origin * perPixel ? 0 : (margin1 - origin * perPixel) / perPixel;
    double high = pageSize - margin2 / perPixel - origin;
    const double width = (high - low) * perPixel;
    // Widening is even on both sides; high is taken from the clamped low, so the full width
    // remains when low stops at 0.
    if (width < kThreeInches) {
        low = std::max(low - ((kThreeInches - width) / 2) / perPixel, 0.0);
        high = low + kThreeInches / perPixel;
    }
    *offset = static_cast<long>(low);
    *limit = static_cast<long>(high);
}

} // namespace

CFont* SetForUtilityPrint(CPrinterDC* dc, long top, long bottom, long left, long right, int* linesPerPage,
                          int* charsPerLine, int* leftOffset, int* topOffset, int* charWidth, int* lineHeight)
{
    if (!dc || !linesPerPage || *linesPerPage <= 0)
        return nullptr;
    const int dpiX = dc->GetDeviceCaps(LOGPIXELSX);
    const int dpiY = dc->GetDeviceCaps(LOGPIXELSY);
    if (dpiX <= 0 || dpiY <= 0)
        return nullptr;
    // Hundredths of a point a pixel, as fractions: a printer finer than 7200 dpi has less than one.
    const double ph = 7200.0 / dpiX;
    const double pv = 7200.0 / dpiY;
    POINT page{};
    POINT origin{};
    if (dc->Escape(GETPHYSPAGESIZE, &page) <= 0 || dc->Escape(GETPRINTINGOFFSET, &origin) <= 0)
        return nullptr;
    long x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    Span(left, right, page.x, origin.x, ph, &x0, &x1);
    Span(top, bottom, page.y, origin.y, pv, &y0, &y1);
    const long usable = y1 - y0;
    long height = 0;
    // With 6000 usable pixels at 12 each, 200 lines would get 360 apiece, below 480; the height
    // becomes 40 pixels and the count 150.
    if (usable * pv / *linesPerPage >= kSmallestLine) {
        height = usable / *linesPerPage;
    } else {
        height = std::max(1L, static_cast<long>(kSmallestLine / pv));
        *linesPerPage = static_cast<int>(usable / height);
    }
    if (height <= 0)
        return nullptr;
    LOGFONT description{};
    description.lfHeight = height;
    description.lfWeight = 400;
    description.lfPitchAndFamily = 5;
    std::strncpy(description.lfFaceName, "Courier New", LF_FACESIZE - 1);
    auto* font = new CFont;
    if (!font->CreateFontIndirect(&description)) {
        delete font;
        return nullptr;
    }
    // The blank must be measured while the new font is selected.
    CFont* previous = dc->SelectObject(font);
    const SIZE blank = dc->GetTextExtent(" ", 1);
    dc->SelectObject(previous);
    *charWidth = std::max(1, static_cast<int>(blank.cx));
    *charsPerLine = static_cast<int>((x1 - x0) / *charWidth);
    *leftOffset = static_cast<int>(x0);
    *topOffset = static_cast<int>(y0);
    *lineHeight = static_cast<int>(height);
    return font;
}
