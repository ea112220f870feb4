// A copy of the lines a document holds written to a new file of its own, for text that must not be
// lost while the rest of the file is out of reach (a host that went away, an end request).
#pragma once

#include "platform/core/cstring.h"

#include <cstddef>
#include <functional>

// Writes lines 0..count-1 to path, each followed by lineEnd, in a file made for it (never one that
// exists; readable by its owner alone) and synced to the disk. lineAt(line, text, length) gives a
// held line and false for one not held, which is left out; *missing (when given) names the lines
// left out by their numbers from 1 ("3, 7-9", "" for none). False when the file could not be made
// or written whole (a write, the sync or the close failed), and then no file is left.
bool WriteHeldLines(const CString& path, long count, const char* lineEnd,
                    const std::function<bool(long line, const char*& text, size_t& length)>& lineAt,
                    CString* missing);
