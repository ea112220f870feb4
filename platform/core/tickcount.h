// Milliseconds since an arbitrary start, as a 32-bit count that wraps around after about 49.7
// days. Differences taken as unsigned 32-bit numbers stay right across the wrap.
#pragma once

#include "platform/core/types.h"

DWORD GetTickCount();

// Tests can move the clock: a non-zero offset is added to every reading.
void SetTickCountOffsetForTesting(DWORD offset);

// Milliseconds from start to now, right across a wrap of the 32-bit count.
inline DWORD TicksSince(DWORD start, DWORD now) { return now - start; }
