// CTarnvaleDocWindow: the frame window of a document (its panes, status bar and indicators).
#pragma once

#include "platform/ui/cdocument.h"

// provisional: the window itself (panes, status bar, indicator panels, title) is missing; the
// frame only holds its views.
class CTarnvaleDocWindow : public CFrameWnd {
public:
    CTarnvaleDocWindow() = default;
};
