// The crash kit: a handler for the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) that
// writes the fatal-error log (a "KWL" temporary file: the fault reason, CR LF CR LF, then one
// line per stack frame, each ending in CR LF) and records the log's path in a note file, then
// lets the signal end the process. The handler runs on its own stack and uses only
// async-signal-safe calls; everything it needs is prepared when it is installed. The message to
// the user is shown at the next start (TakeFatalErrorNote).
#pragma once

#include "platform/core/cstring.h"

// Installs the handler: logs go to tempFolder (else the current folder), the note to notePath.
// Returns false when the handler could not be installed.
bool InstallFatalErrorHandler(const char* tempFolder, const char* notePath);
// Writes a log for a fault that was caught without a signal (an exception out of the message
// loop): the reason and the current stack. The log's path, empty when none could be written.
CString WriteFatalErrorLog(const char* reason);
// The log path a crash left in the note file (the note is removed); empty when none.
CString TakeFatalErrorNote(const char* notePath);
