// The program's bitmap resources, as XPM text addressed by resource number.
#pragma once

#include "platform/core/types.h"

// Glyphs of invisible characters: a tab and a line end.
constexpr UINT IDB_TAB_GLYPH = 204;
constexpr UINT IDB_RETURN_GLYPH = 235;

// The XPM lines of bitmap resource id, or null when there is none.
const char* const* FindBitmapResource(UINT id);
