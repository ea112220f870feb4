// Sounds: the system beeps and sound files. Interactive runs ring the desktop's bell and hand
// sound files to the desktop's player; tests install recorders that receive them instead.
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

// PlaySound flags: return at once, and the sound names a file.
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_FILENAME = 0x00020000;

// Plays the sound file named by sound (flags SND_FILENAME, with SND_ASYNC without waiting; the
// module is not used). A missing or unplayable file, or a desktop without a player, answers
// FALSE and is no error to the caller.
BOOL PlaySound(const char* sound, void* module, DWORD flags);

// Receives every sound file instead of the desktop's player; an empty recorder restores the
// player. Returns the previous recorder.
using TSoundRecorder = std::function<void(const char* sound, DWORD flags)>;
TSoundRecorder SetSoundRecorder(TSoundRecorder recorder);
