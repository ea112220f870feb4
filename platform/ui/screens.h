// The screens of the desktop: their rectangles (the primary first), the one that holds a
// rectangle, and opening documents and addresses with the desktop's own programs.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/winmsg.h"

#include <functional>
#include <vector>

// The rectangles of the screens, the primary first (one 800 x 600 screen when there is none).
std::vector<RECT> GetScreenRects();
// The primary screen's width and height.
SIZE GetPrimaryScreenSize();
// The screen that holds most of the rectangle; null-sized (all 0) when it meets none.
RECT MonitorFromRect(const RECT& rect);
// Test support: the screens the functions above report (empty: the real ones).
void SetScreensForTesting(const std::vector<RECT>& screens);

// Opens a file or an address with the desktop's program for it (through xdg-open). Under the
// offscreen platform, or while a recorder is set, the request is only recorded.
bool ShellOpen(const char* target);
// Test support: receives every ShellOpen request instead of the desktop (empty: the desktop's).
using TShellOpenRecorder = std::function<void(const CString& target)>;
TShellOpenRecorder SetShellOpenRecorderForTesting(TShellOpenRecorder recorder);
