// The system's colours by their Win32 indexes, taken from the desktop's palette.
#pragma once

#include "platform/core/types.h"

constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_WINDOW = 5;

// The colour (0x00BBGGRR) of the index in the application's palette as it is now; black for an
// index the platform does not know.
COLORREF GetSysColor(int index);
