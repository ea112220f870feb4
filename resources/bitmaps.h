// The program's bitmap resources, as XPM text addressed by resource number.
#pragma once

#include "platform/core/types.h"

// Glyphs of invisible characters: a tab and a line end.
constexpr UINT IDB_TAB_GLYPH = 204;
constexpr UINT IDB_RETURN_GLYPH = 235;
// The ruler's tools and stop marks.
constexpr UINT IDB_RULER_TAB_TOOL = 170;
constexpr UINT IDB_RULER_GUIDE_TOOL = 173;
constexpr UINT IDB_RULER_TAB_MARK = 175;
constexpr UINT IDB_RULER_GUIDE_MARK = 177;

// The XPM lines of bitmap resource id, or null when there is none.
const char* const* FindBitmapResource(UINT id);
// The XPM lines of the program's icon at size pixels square (16, 32 or 48), or null at another size.
const char* const* FindProgramIcon(int size);
