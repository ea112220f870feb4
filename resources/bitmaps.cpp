#include "resources/bitmaps.h"

namespace {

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
    default: return nullptr;
    }
}
