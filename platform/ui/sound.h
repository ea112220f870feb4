// Sounds: the system beeps. Interactive runs ring the desktop's bell; tests install a recorder
// that receives each beep instead.
#pragma once

#include "platform/core/types.h"

#include <functional>

// Sounds the beep of the given type (the message-box icon values, or 0xFFFFFFFF for the simple
// beep); always succeeds here.
BOOL MessageBeep(UINT type);

// Receives every beep instead of the desktop; an empty recorder restores the real beep. Returns
// the previous recorder.
using TBeepRecorder = std::function<void(UINT type)>;
TBeepRecorder SetBeepRecorder(TBeepRecorder recorder);
