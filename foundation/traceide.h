// Tracing to the debugger: while on, every trace line (DebugMessage) also goes to standard error,
// where a debugger attached to the program shows it, whether or not a trace file is open. The
// debug options hand their TraceToIDE switch here.
#pragma once

#include "platform/core/types.h"

void SetTraceToIDE(BOOL toIDE);
BOOL GetTraceToIDE();
