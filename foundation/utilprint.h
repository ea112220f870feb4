// Page layout of plain listings printed in a fixed-pitch font (directory listings and the like).
#pragma once

#include "platform/ui/cprint.h"

// Lays out a page of the printer for a listing with the margins (hundredths of a point) and about
// *linesPerPage lines: returns a new fixed-pitch font (the caller owns and selects it), or null,
// and the lines per page, characters per line, offsets from the printable area's origin,
// character width and line height in device pixels.
CFont* SetForUtilityPrint(CPrinterDC* dc, long top, long bottom, long left, long right, int* linesPerPage,
                          int* charsPerLine, int* leftOffset, int* topOffset, int* charWidth, int* lineHeight);
