// Two things the desktop tells a top-level window: that the application as a whole was activated
// or deactivated (another program took over), and that files were dropped on it; and where the
// keyboard goes when a document window of a work area is activated.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

#include <functional>
#include <vector>

class CFrameWnd;
class CWnd;
class QMdiArea;

// From now on every top-level window gets WM_ACTIVATEAPP (wParam TRUE or FALSE, lParam 0) each
// time the application becomes active or stops being active. Later calls do nothing.
void InstallActivationRelay();

// Files dropped on the window: with accept on, a drag of local files over the window (or over a
// child that takes no drops itself) may be dropped, and onDrop gets their paths in the order
// given; a drag carrying anything else is refused. With accept off nothing is taken.
void AcceptFileDrops(CWnd* window, BOOL accept, std::function<void(const std::vector<CString>&)> onDrop);

// Whether the frame is the current document window of its work area, or a window of its own. The
// current one of a work area stays current while another top-level window (a dialog) is active.
BOOL IsCurrentFrame(const CFrameWnd* frame);

// Gives the frame's active view the keyboard focus: at once when the frame's top-level window is
// active, otherwise as that window's focus, which it takes when it becomes active again. False
// when there is no active view with a window or the frame is minimised.
BOOL FocusActiveView(CFrameWnd* frame);

// From now on a frame window that becomes the active window of the work area gives its active
// view the keyboard focus, unless a widget of its own already holds it (the one the user left it
// with). A window shown before its views were made is activated without one: it gives the focus
// to its first view when that is made (FocusActiveView).
void FocusViewsOfActivatedFrames(QMdiArea* area);
