// The document window's status bar with its indicator panels: icons for the modified or live,
// read-only and host states, the Stop button, the busy animation, the activity text and the
// caret's line and column.
#pragma once

#include "host/bitmappanel.h"
#include "platform/ui/controls.h"
#include "platform/ui/surface.h"

#include <memory>
#include <vector>

class CFrameWnd;
class CTarnvaleDoc;

// Height of the status bar, pixels.
constexpr int kStatusBarHeight = 22;
// The Stop command.
constexpr UINT ID_STOP_BUTTON = 32851;

class CKStatusBar : public CWnd {
public:
    CKStatusBar();
    ~CKStatusBar() override;
    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    // Brings the panels up to date with the frame's active document (each idle pass).
    void OnUpdateCmdUI(CFrameWnd* target);
    bool TranslateWidgetEvent(QEvent* event) override;
    // The bar's smallest size: its panels and texts side by side.
    static void OnGetMinMaxInfo(MINMAXINFO* info);
    static constexpr int kMinimumWidth = 363;

    CBitmapPanel fReadOnlyIcon;
    CBitmapPanel fModifiedIcon;
    CBitmapPanel fHostStateIcon;
    CAnimatedBitmapPanel fBusyAnimation;
    CBitmapButton fStopButton;
    CStatic fActivityText;
    CStatic fLineText;

protected:
    void OnSize(UINT type, int cx, int cy) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void OnStopButton();

    bool fFirstUpdate = true;
    BOOL fReadOnly = FALSE;
    BOOL fLive = FALSE;
    BOOL fCommandsAllowed = TRUE;   // starts "allowed": a refusal after that starts the animation
    BOOL fModified = FALSE;
    CString fLineString;
    CString fActivityString;
    CFont fFont;
    int fHostState = 0;
    CWindowSurface fSurface{this};
};
