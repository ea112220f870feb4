// Drawing: device contexts and the objects selected into them (fonts, pens, brushes, bitmaps)
// and regions, with the class library's names and Win32 semantics, over QPainter.
//
// A CDC draws on whatever its painter paints: a window's backing image (client and paint DCs),
// an off-screen image (CImageDC, the memory DC of off-screen frames and of tests) or a printer
// page. Text is bytes in Windows ANSI (code page 1252), converted only when it is drawn.
// Coordinates are pixels of the device.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/logfont.h"
#include "platform/core/types.h"
#include "platform/ui/winmsg.h"

#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;
class QImage;
class QFont;
class QRegion;

// Colours: 0x00BBGGRR.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
// Text alignment (horizontal part and vertical part are or-ed).
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DOT = 2;
// Raster operations of lines and fills.
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_COPYPEN = 13;
// Region combination and polygon fill modes.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
// Region kinds (results of CombineRgn and GetRgnBox).
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
// Device capabilities.
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;

struct TEXTMETRIC {
    LONG tmHeight = 0;            // ascent + descent
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 400;
    BYTE tmPitchAndFamily = 0;    // bit 0 set: variable pitch (the Win32 sense)
};

// A rectangle value with the class library's helpers.
struct CRect : RECT {
    CRect() = default;
    CRect(LONG l, LONG t, LONG r, LONG b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) : RECT(r) {}   // NOLINT: converts like the library's
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void OffsetRect(LONG dx, LONG dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void InflateRect(LONG dx, LONG dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
    void DeflateRect(LONG dx, LONG dy) { InflateRect(-dx, -dy); }
    // The overlap of a and b; false (and an empty rectangle) when they do not overlap.
    bool IntersectRect(const RECT& a, const RECT& b);
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

struct CPoint : POINT {
    CPoint() = default;
    CPoint(LONG px, LONG py) { x = px, y = py; }
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};

// A GDI object that can be selected into a device context.
class CGdiObject {
public:
    virtual ~CGdiObject() = default;
};

// A font made from a LOGFONT. Windows faces map to the fonts at hand: the fixed-pitch faces
// ("Lucida Console", "Courier New", "Courier", "Fixedsys", or any font asking for fixed pitch) to
// the system's fixed font, others to the family of that name (fontconfig substitutes).
class CFont : public CGdiObject {
public:
    CFont();
    ~CFont() override;
    // Makes the font; false when the description is unusable (no height and no face).
    BOOL CreateFontIndirect(const LOGFONT* font);
    // The stock fixed-pitch font (ANSI_FIXED_FONT): the system's fixed font at 13 pixels.
    static CFont* GetStockFixedFont();
    BOOL IsValid() const { return fFont != nullptr; }
    const QFont* GetQFont() const { return fFont.get(); }
    const LOGFONT& GetLogFont() const { return fLogFont; }

private:
    std::unique_ptr<QFont> fFont;
    LOGFONT fLogFont{};
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color);
    int fStyle = PS_SOLID;
    int fWidth = 1;
    COLORREF fColor = 0;
    bool fValid = false;
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color);
    COLORREF fColor = 0;
    bool fValid = false;
};

// The picture that XPM lines draw, as ARGB32; a null image when they draw none. The program's own
// pictures (one or two characters a pixel, colours as #rrggbb or None) are read here directly,
// which takes a small part of what the toolkit's general reader takes; any other XPM is read by
// that reader.
QImage ImageFromXpm(const char* const* xpm);

// A bitmap: loaded from the program's bitmap resources or made at a size.
class CBitmap : public CGdiObject {
public:
    CBitmap();
    ~CBitmap() override;
    // The bitmap resource of that number; false when there is none.
    BOOL LoadBitmap(UINT id);
    // A bitmap from its XPM lines; false when they are no image.
    BOOL LoadXpm(const char* const* xpm);
    BOOL CreateBitmap(int width, int height);
    BOOL IsValid() const { return fImage != nullptr; }
    SIZE GetSize() const;
    const QImage* GetImage() const { return fImage.get(); }
    QImage* GetImage() { return fImage.get(); }

private:
    std::unique_ptr<QImage> fImage;
};

// A region of pixels.
class CRgn : public CGdiObject {
public:
    CRgn();
    ~CRgn() override;
    CRgn(const CRgn&) = delete;
    CRgn& operator=(const CRgn&) = delete;
    BOOL CreateRectRgn(int left, int top, int right, int bottom);
    BOOL CreateRectRgnIndirect(const RECT& rect) { return CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom); }
    // A polygon region filled with ALTERNATE or WINDING; false for fewer than 3 points.
    BOOL CreatePolygonRgn(const POINT* points, int count, int fillMode);
    // This region becomes a combined with b (b is ignored for RGN_COPY); the result kind.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode);
    BOOL EqualRgn(const CRgn* other) const;
    BOOL PtInRegion(int x, int y) const;
    BOOL IsEmpty() const;
    // The bounding box; its kind.
    int GetRgnBox(RECT* rect) const;
    BOOL IsValid() const { return fRegion != nullptr; }
    void DeleteObject();
    const QRegion* GetQRegion() const { return fRegion.get(); }

private:
    std::unique_ptr<QRegion> fRegion;
};

// A device context. The base draws through a painter it is given; CImageDC owns an image.
class CDC {
public:
    CDC();
    // Draws through painter (not owned); the painter's device decides resolution and size.
    explicit CDC(QPainter* painter);
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    QPainter* GetPainter() const { return fPainter; }
    BOOL IsPrinting() const { return fPrinting; }
    void SetPrinting(BOOL printing) { fPrinting = printing; }

    // Selection of objects: the previously selected object of that kind (null for the defaults).
    CFont* SelectObject(CFont* font);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* GetCurrentFont() const { return fFont; }

    // Text state.
    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const { return fTextColor; }
    COLORREF SetBkColor(COLORREF color);
    COLORREF GetBkColor() const { return fBkColor; }
    int SetBkMode(int mode);
    int GetBkMode() const { return fBkMode; }
    UINT SetTextAlign(UINT align);
    UINT GetTextAlign() const { return fTextAlign; }
    int SetROP2(int mode);

    // Text: count bytes (Windows ANSI) at (x, y) as the alignment says, in the selected font.
    BOOL TextOut(int x, int y, const char* text, int count);
    BOOL TextOut(int x, int y, const CString& text) { return TextOut(x, y, text, text.GetLength()); }
    // Text with the advance of each character given (dx[i] pixels after character i; null:
    // the font's own): keeps a fixed-pitch line on its character grid.
    BOOL ExtTextOut(int x, int y, const char* text, int count, const int* dx);
    SIZE GetTextExtent(const char* text, int count) const;
    BOOL GetTextMetrics(TEXTMETRIC* metrics) const;
    int GetDeviceCaps(int index) const;

    // Fills and lines.
    void FillSolidRect(const RECT& rect, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    void FillRect(const RECT& rect, const CBrush* brush);
    // A one-pixel frame inside the rectangle.
    void FrameRect(const RECT& rect, const CBrush* brush);
    void InvertRect(const RECT& rect);
    BOOL InvertRgn(const CRgn* region);
    BOOL FillRgn(const CRgn* region, const CBrush* brush);
    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y);
    BOOL Polygon(const POINT* points, int count);

    // Bitmaps: copies a rectangle of a source DC's image (SRCCOPY).
    BOOL BitBlt(int x, int y, int width, int height, const CDC* source, int sx, int sy);
    // Draws a monochrome glyph transparently in a colour: the bitmap's dark pixels take the
    // colour, the light ones leave what is beneath (the masked blit with a selected brush).
    void DrawTransparentGlyph(const CBitmap& glyph, int x, int y, COLORREF color);
    void DrawBitmap(const CBitmap& bitmap, int x, int y);

    // Clipping.
    int GetClipBox(RECT* rect) const;
    int IntersectClipRect(int left, int top, int right, int bottom);
    int SelectClipRgn(const CRgn* region);

    // The image this DC draws on, when it draws on one (memory and window DCs); else null.
    virtual QImage* GetImage() const { return nullptr; }

protected:
    void SetPainter(QPainter* painter);
    void ApplyFont() const;

private:
    QPainter* fPainter = nullptr;
    CFont* fFont = nullptr;
    CPen* fPen = nullptr;
    CBrush* fBrush = nullptr;
    COLORREF fTextColor = 0;
    COLORREF fBkColor = RGB(255, 255, 255);
    int fBkMode = OPAQUE;
    UINT fTextAlign = TA_LEFT | TA_TOP;
    int fROP2 = R2_COPYPEN;
    CPoint fPosition;
    BOOL fPrinting = FALSE;
};

// A DC that draws on an image of its own (or on one it is lent): the memory DC with its bitmap.
class CImageDC : public CDC {
public:
    // A white width x height image (at least 1 x 1).
    CImageDC(int width, int height);
    // Draws on image (not owned; it must outlive the DC).
    explicit CImageDC(QImage* image);
    ~CImageDC() override;
    QImage* GetImage() const override { return fImage; }
    int Width() const;
    int Height() const;
    // The pixel at (x, y) as a COLORREF.
    COLORREF GetPixel(int x, int y) const;
    // Writes the image as a PNG file (folders made as needed); false on failure.
    BOOL SavePng(const char* path) const;

private:
    std::unique_ptr<QImage> fOwnedImage;
    QImage* fImage = nullptr;
    std::unique_ptr<QPainter> fOwnedPainter;
};

// Converts Windows ANSI (code page 1252) bytes to Unicode text for drawing; bytes with no
// character (0x81, 0x8D, 0x8F, 0x90, 0x9D) show as themselves.
void AnsiToUnicode(const char* text, int count, std::vector<char16_t>& out);
