// Internal checks and the trace file: the two program-wide diagnostic channels.
//
// ICC_Check reports a broken invariant: the message always goes to the check log (which holds the
// last message only) and to the trace file; kind 0 then shows it and goes on, kind 1 shows it and
// ends the program, kind 2 does nothing more. Trace lines (DebugMessage) carry the time since the
// first trace line and are written only while a trace file is open.
#pragma once

#include "platform/core/types.h"

// Kinds of internal check.
enum {
    kICCShowAndContinue = 0,
    kICCShowAndExit = 1,
    kICCLogOnly = 2,
};

// Sets the path of the check log; an over-long path is ignored and the previous one kept. The
// application passes its user folder followed by "/YRLERR.LOG" at start-up.
void ICC_InitLogFilename(const char* path);
// The current check-log path (empty: no log).
const char* ICC_GetLogFilename();

// Internal check with a printf-style message (cut to 255 characters). Returns only for kinds 0
// and 2; kind 1 ends the process after the log is written and the message shown.
void ICC_Check(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Closes any open trace file and creates the file at path (truncating it); a relative path is
// taken in the user folder. On failure shows string 200 with the path and leaves tracing off.
void OpenTraceFile(const char* path);
// Writes one trace line: the time since the first trace line, then the message (printf-style,
// cut to 1023 characters; callers end their formats with "\n").
void DebugMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CloseTraceFile();
// True while a trace file is open.
bool IsTraceFileOpen();
// Flush the trace file after every line.
void SetTraceFlush(BOOL flush);
// Tests set the time base of the trace lines (0: the next trace line sets it).
void SetTraceTimeBaseForTesting(DWORD base);
// Writes a hex dump of the bytes to the trace file: a title line, then 16 bytes a line.
void DumpBuffer(const char* title, const void* bytes, long length);
// Formats one dump line into line, which the caller has filled with blanks and which holds at
// least (width / 2) * 5 + 10 + width bytes: the offset, the bytes in hex (groups of two bytes)
// and, between two "|", the bytes as text (0x20..0x7F as themselves, others as ".").
void FormatBytesIntoLine(char* line, int width, long offset, const void* bytes, int count);
