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

// Puts a copy into folder under name, or under the first of name.1, name.2, ... that no file has,
// only once it is whole: write(temp) writes it to temp, a new file of the folder whose name starts
// with a dot (never a copy's name), makes it owner-readable and syncs it; then it takes the free
// name, never over another file, so that a name never shows part of a copy, whenever the program
// is killed, and two writers never take the same name. *path is the name it got (the first name
// when it got none). False when write failed or the copy could not be named; then no file of it
// is left.
bool WriteCopyUnderFreeName(const CString& folder, const CString& name,
                            const std::function<bool(const CString& temp)>& write, CString* path);
