// The running program: its file and folder, and its environment.
#pragma once

#include "platform/core/cstring.h"

typedef void* HMODULE;   // a loaded module; null is the program itself

// Copies the program file's full path (for module null) into buffer, cut to size - 1 bytes
// and always terminated. Returns the bytes copied (size when it was cut), 0 on failure or for
// any other module.
DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size);

// The folder of the program file, ending in "/"; empty when the program's path is unknown.
CString GetProgramFolder();

// The folder of the program's own files (language definitions, help pages, tips), ending in "/":
// PREFIX/share/tarnvale/ for a program installed in PREFIX/bin/, else the program's folder (a
// build folder holds them beside the programs). Empty when the program's path is unknown.
CString GetProgramDataFolder();

// Copies environment variable name into buffer. Returns its length when it fits (without the
// terminating zero), the size needed (with it) when it does not, 0 when it is not set.
DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size);

// The value of environment variable name; empty when it is not set.
CString GetEnvironmentText(LPCSTR name);

// Tests: the program path GetModuleFileName reports (null restores the real one; "" makes it
// fail).
void SetModuleFileNameForTesting(const char* path);

// Makes a write past the process's file-size limit fail (EFBIG), so that the writer reports it as
// it reports a full disk, instead of the signal ending the program. The signal is caught by a
// handler that does nothing rather than ignored: a caught signal goes back to its default in
// every program this one starts (an ignored one would stay ignored there), whichever way the
// program is started.
void FailWritesPastFileSizeLimit();
