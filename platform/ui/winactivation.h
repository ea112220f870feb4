// Two things the desktop tells a top-level window: that the application as a whole was activated
// or deactivated (another program took over), and that files were dropped on it.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

#include <functional>
#include <vector>

class CWnd;

// From now on every top-level window gets WM_ACTIVATEAPP (wParam TRUE or FALSE, lParam 0) each
// time the application becomes active or stops being active. Later calls do nothing.
void InstallActivationRelay();

// Files dropped on the window: with accept on, a drag of local files over the window (or over a
// child that takes no drops itself) may be dropped, and onDrop gets their paths in the order
// given; a drag carrying anything else is refused. With accept off nothing is taken.
void AcceptFileDrops(CWnd* window, BOOL accept, std::function<void(const std::vector<CString>&)> onDrop);
