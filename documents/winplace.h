// Window placement shared by the dialogs: where a dialog first shows (centred on the main
// window's area, or where it was when last closed, fitted to the screen that holds it), kept in
// [SavedWindowPositions]; and the page-margin unit conversions.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/winmsg.h"

class CWnd;

// Units of measure of margins.
enum etUM { kUMInches = 0, kUMCentimetres = 1, kUMPoints = 2 };

// "(left,top,right,bottom)".
CString StringFromRect(const RECT& rect);
// True when the text holds exactly four numbers in that form; they go to *rect when given.
BOOL RectFromString(const char* text, RECT* rect);
BOOL GetSavedWindowPosition(const char* key, RECT* rect);
// Keeps the window's screen rectangle under the key.
void SaveWindowPosition(const char* key, CWnd* window);
// The bounds of the screen that holds the rectangle (of the main window's, else the primary).
RECT FindMonitorBoundsForRect(const RECT& rect);
// Moves the rectangle, without resizing it, inside the bounds.
void FitRectToRect(RECT& rect, const RECT& bounds);
// Places a dialog one third down and centred across the main window's area.
void PositionDialog(CWnd* window);
// Places a dialog where it was last (fitted to its screen), else as PositionDialog.
void PositionDialogWithSavedCoordinates(const char* key, CWnd* window);
// Hundredths of a point from a value in the unit, and back (rounded to three decimals);
// -1 for an unknown unit.
long UMtoCP(double value, int unit);
double CPtoUM(long value, int unit);
