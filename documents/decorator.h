// CDecorator: a colour scheme: a name and 16 palette colours that the editor view, line drawing
// and printing use, with its one-line text form
//     "Name",16,(r,g,b),...,(r,g,b),changed,strategy
// kept in the INI file's [ColorSchemes] section.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

// Palette indexes.
enum etColorType {
    kColorAttention = 0,
    kColorBackground = 1,
    kColorNormalText = 2,
    kColorQuotes = 3,
    kColorKeywords = 4,
    kColorInvisible = 5,
    kColorGuides = 6,
    kColorPaneBorder = 7,
    kColorSplitBox = 8,
    kColorMarginBackground = 9,
    kColorTagBackground = 10,
    kColorSelectedText = 11,
    kColorSelectedBackground = 12,
    kColorSpecial1 = 13,
    kColorComments = 14,
    kColorCaret = 15,
    kPaletteSize = 16
};

// How a selection is shown; stored with the scheme and compared, nothing else reads it.
enum etSelectStrategy { kSelectInvert = 0, kSelectStrategy1 = 1, kSelectStrategy2 = 2 };

// The palette entry of a style-run style (0 normal, 1 special, 2 comment, 3 quote, 4 keyword);
// normal text for any other style.
etColorType PaletteEntryForStyle(int style);

class CDecorator {
public:
    // The default colours, an empty name, not changed, strategy 0.
    CDecorator();
    CDecorator(const CDecorator& other) = default;
    virtual ~CDecorator() = default;

    // The colour of a palette entry; entry 0 for an index outside 0 to 15.
    virtual COLORREF GetPaletteColor(int index) const;
    // Stores a colour (and marks the scheme changed); other indexes are ignored.
    virtual void SetPaletteColor(int index, COLORREF color);
    virtual int GetSelectStrategy() const { return fSelectStrategy; }
    // Strategies 0 to 2 are stored (and mark the scheme changed); others are ignored.
    virtual void SetSelectStrategy(int strategy);
    virtual CString GetName() const { return fName; }
    virtual void SetName(const char* name) { fName = name ? name : ""; }
    virtual BOOL IsPermanent() const { return FALSE; }
    // The text form.
    virtual CString MakeString() const;
    // Reads a text form; false when it does not parse. Colours are taken one by one as they are
    // read, so a failure part-way leaves the earlier ones changed; the name, the changed flag and
    // the strategy change only on success. A count above 16 is refused before any colour.
    virtual BOOL SetFromString(const char* text);
    // True when text parses and its colours and strategy equal this scheme's (the name and the
    // changed flag are not compared).
    virtual BOOL SameColorsAs(const char* text) const;
    virtual CDecorator& operator=(const CDecorator& other);

    BOOL IsChanged() const { return fChanged; }

private:
    COLORREF fColors[kPaletteSize];
    CString fName;
    BOOL fChanged = FALSE;
    BOOL fPermanent = FALSE;
    int fSelectStrategy = kSelectInvert;
};
