/*
 * Keeps one placement function for the whole program; while it is null, or the window is, placing
 * does nothing.
 */
#include "host/hostplace.h"

namespace {

THostDialogPlacer gPlacer = nullptr;

} // namespace

THostDialogPlacer SetHostDialogPlacer(THostDialogPlacer placer)
{
    THostDialogPlacer previous = gPlacer;
    gPlacer = placer;
    return previous;
}

void PlaceHostDialog(CWnd* window)
{
    if (gPlacer && window)
        gPlacer(window);
}
