/*
 * Keeps a colour scheme, made of a fixed-size palette, a name, a changed flag and a select
 * strategy, and converts it to and from one line of text. MakeString writes the text,
 * SetFromString reads it back through TSchemeReader, and SameColorsAs parses into a copy to
 * compare. The setters raise the changed flag, which travels in the text with the colours;
 * fPermanent does not.
 */
#include "documents/decorator.h"

#include <cctype>

namespace {

// Red goes in the lowest byte, as COLORREF has it: Rgb(0, 160, 0) gives 0x0000A000.
constexpr COLORREF Rgb(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}

const COLORREF kDefaultColors[kPaletteSize] = {
    Rgb(255, 255, 0),   Rgb(255, 255, 255), Rgb(0, 0, 0),       Rgb(0, 160, 0),
    Rgb(128, 0, 128),   Rgb(128, 128, 128), Rgb(0, 224, 224),   Rgb(255, 0, 0),
    Rgb(255, 255, 0),   Rgb(192, 192, 192), Rgb(224, 224, 255), Rgb(255, 255, 255),
    Rgb(0, 0, 0),       Rgb(127, 127, 127), Rgb(0, 0, 255),     Rgb(0, 0, 0),
};

// A cursor over the scheme text; every step skips blanks first.
class TSchemeReader {
public:
    explicit TSchemeReader(const char* text) : fP(text) {}

    void SkipBlanks()
    {
        // The cast matters: isspace is undefined for negative values other than EOF, which a plain
        // char may hold for non-ASCII bytes.
        while (*fP && std::isspace(static_cast<unsigned char>(*fP)))
            ++fP;
    }
    bool Expect(char c)
    {
        SkipBlanks();
        if (*fP != c)
            return false;
        ++fP;
        return true;
    }
    bool AtDigit()
    {
        SkipBlanks();
        return std::isdigit(static_cast<unsigned char>(*fP)) != 0;
    }
    // Decimal digits (at least one); value saturates at a large bound, modulo is kept apart.
    bool Number(long& value, int& modulo256)
    {
        if (!AtDigit())
            return false;
        value = 0;
        modulo256 = 0;
        while (std::isdigit(static_cast<unsigned char>(*fP))) {
            const int d = *fP - '0';
            // Stops growing after nine significant digits, so value stays at most 999999999 and
            // fits a 32-bit long. The remainder follows all digits: 300 goes 3, 30, 44.
            if (value < 100000000)
                value = value * 10 + d;
            modulo256 = (modulo256 * 10 + d) % 256;
            ++fP;
        }
        return true;
    }
    bool Number(long& value)
    {
        int ignored = 0;
        return Number(value, ignored);
    }
    const char*& Position() { return fP; }

private:
    const char* fP;
};

} // namespace

etColorType PaletteEntryForStyle(int style)
{
    switch (style) {
    case 1: return kColorSpecial1;
    case 2: return kColorComments;
    case 3: return kColorQuotes;
    case 4: return kColorKeywords;
    default: return kColorNormalText;
    }
}

CDecorator::CDecorator()
{
    for (int i = 0; i < kPaletteSize; ++i)
        fColors[i] = kDefaultColors[i];
}

CDecorator& CDecorator::operator=(const CDecorator& other)
{
    if (this != &other) {
        for (int i = 0; i < kPaletteSize; ++i)
            fColors[i] = other.fColors[i];
        fName = other.fName;
        fChanged = other.fChanged;
        fPermanent = other.fPermanent;
        fSelectStrategy = other.fSelectStrategy;
    }
    return *this;
}

// An index outside the palette reads entry 0, whereas SetPaletteColor ignores it.
COLORREF CDecorator::GetPaletteColor(int index) const
{
    return index >= 0 && index < kPaletteSize ? fColors[index] : fColors[0];
}

void CDecorator::SetPaletteColor(int index, COLORREF color)
{
    if (index < 0 || index >= kPaletteSize)
        return;
    // Drops the top byte, so the stored colour survives a trip through MakeString, which writes
    // only the lower three.
    fColors[index] = color & 0x00FFFFFF;
    fChanged = TRUE;
}

void CDecorator::SetSelectStrategy(int strategy)
{
    if (strategy < 0 || strategy > 2)
        return;
    fSelectStrategy = strategy;
    fChanged = TRUE;
}

// A scheme named Plain with the default colours begins "Plain",16,(255,255,0),(255,255,255) and
// ends with the changed flag and the strategy, such as ,0,1.
CString CDecorator::MakeString() const
{
    CString text;
    text.Format("\"%s\",%d", fName.GetString(), static_cast<int>(kPaletteSize));
    for (COLORREF c : fColors) {
        CString part;
        part.Format(",(%d,%d,%d)", static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                    static_cast<int>((c >> 16) & 0xFF));
        text += part;
    }
    CString tail;
    tail.Format(",%d,%d", fChanged ? 1 : 0, fSelectStrategy);
    text += tail;
    return text;
}

BOOL CDecorator::SetFromString(const char* text)
{
    if (!text || *text != '"')
        return FALSE;
    const char* nameStart = text + 1;
    const char* nameEnd = nameStart;
    while (*nameEnd && *nameEnd != '"')
        ++nameEnd;
    if (*nameEnd != '"')
        return FALSE;
    CString name(nameStart, static_cast<int>(nameEnd - nameStart));

    // Reading resumes after the closing quote; from here on blanks between the parts are accepted.
    TSchemeReader in(nameEnd + 1);
    long count = 0;
    if (!in.Expect(',') || !in.Number(count) || count < 1 || !in.Expect(','))
        return FALSE;
    // The palette has 16 entries; a text claiming more is not a scheme this program wrote.
    if (count > kPaletteSize)
        return FALSE;
    for (long i = 0; i < count; ++i) {
        long ignored = 0;
        int r = 0, g = 0, b = 0;
        // The comma after the bracket is required even for the last colour, since the changed flag
        // follows.
        if (!in.Expect('(') || !in.Number(ignored, r) || !in.Expect(',') || !in.Number(ignored, g) ||
            !in.Expect(',') || !in.Number(ignored, b) || !in.Expect(')') || !in.Expect(','))
            return FALSE;
        fColors[i] = Rgb(r, g, b);
    }
    long changed = 0;
    if (!in.Number(changed) || !in.Expect(','))
        return FALSE;
    long strategy = 0;
    // A text ending after the comma is accepted and means strategy 0, as does a number above 2.
    if (in.AtDigit())
        in.Number(strategy);
    fName = name;
    fChanged = changed != 0;
    fSelectStrategy = strategy >= 0 && strategy <= 2 ? static_cast<int>(strategy) : 0;
    return TRUE;
}

BOOL CDecorator::SameColorsAs(const char* text) const
{
    // Parsing into a copy leaves this scheme untouched. Colours missing from a shorter text keep
    // this scheme's values and so count as equal.
    CDecorator other(*this);
    if (!other.SetFromString(text))
        return FALSE;
    for (int i = 0; i < kPaletteSize; ++i)
        if (other.fColors[i] != fColors[i])
            return FALSE;
    return other.fSelectStrategy == fSelectStrategy;
}
