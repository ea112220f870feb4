// Where a host window first shows. The placement rules of the program's dialogs (centred on the
// main window's area, a third of the way down) belong to the application, which hands them to
// the host windows here when it starts.
#pragma once

class CWnd;

using THostDialogPlacer = void (*)(CWnd* window);

// The application's placement; the previous one is returned.
THostDialogPlacer SetHostDialogPlacer(THostDialogPlacer placer);
// Places the window by the application's rules; without them it stays where it is.
void PlaceHostDialog(CWnd* window);
