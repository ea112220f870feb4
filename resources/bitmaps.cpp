/*
 * Maps resource numbers and icon sizes to XPM pictures built into the program as static data. A
 * lookup hands back a pointer to that data, so nothing is copied and the caller must not free it.
 * A number or size without a picture gives null, which callers have to test for.
 */
#include "resources/bitmaps.h"

namespace {

struct TBitmapEntry {
    UINT id;
    // Holds no count of lines; a reader must rely on the picture's first line. "7 9 2 1" promises
    // 2 colour lines and 9 rows of 7 pixels, one character each.
    const char* const* xpm;
};

#include "resources/statusicons.inc"
#include "resources/rulericons.inc"
#include "resources/scripticons.inc"
#include "resources/dirbitmaps.inc"
#include "resources/hosticons.inc"
#include "resources/programicon.inc"

// A tab: an arrow pointing right.
const char* const kTabGlyph[] = {
    "7 7 2 1",
    "  c #FFFFFF",
    "# c #000000",
    "       ",
    "    #  ",
    "     # ",
    "#######",
    "     # ",
    "    #  ",
    "       ",
};

// A line end: an arrow turning down and back to the left.
const char* const kReturnGlyph[] = {
    "7 9 2 1",
    "  c #FFFFFF",
    "# c #000000",
    "      #",
    "      #",
    "      #",
    "  #   #",
    " ##   #",
    "#######",
    " ##    ",
    "  #    ",
    "       ",
};

} // namespace

const char* const* FindBitmapResource(UINT id)
{
    switch (id) {
    case IDB_TAB_GLYPH: return kTabGlyph;
    case IDB_RETURN_GLYPH: return kReturnGlyph;
    case IDB_RULER_TAB_TOOL: return kRulerTabTool;
    case IDB_RULER_GUIDE_TOOL: return kRulerGuideTool;
    case IDB_RULER_TAB_MARK: return kRulerTabMark;
    case IDB_RULER_GUIDE_MARK: return kRulerGuideMark;
    default: break;
    }
    // First match wins, so a number handled in the switch hides the same number in these tables.
    for (const TBitmapEntry& entry : kStatusIcons)
        if (entry.id == id)
            return entry.xpm;
    for (const TBitmapEntry& entry : kScriptIcons)
        if (entry.id == id)
            return entry.xpm;
    for (const TBitmapEntry& entry : kDirectoryBitmaps)
        if (entry.id == id)
            return entry.xpm;
    for (const TBitmapEntry& entry : kHostIcons)
        if (entry.id == id)
            return entry.xpm;
    return nullptr;
}

const char* const* FindProgramIcon(int size)
{
    // Sizes must match exactly: 24 gives null, not a neighbouring size.
    switch (size) {
    case 16: return kProgramIcon16;
    case 32: return kProgramIcon32;
    case 48: return kProgramIcon48;
    default: return nullptr;
    }
}
