// CSystemCommandResult: the result of the last host system command.
#pragma once

#include "platform/core/cstring.h"

// provisional: the four values only; filling them from the host's reply is missing.
class CSystemCommandResult {
public:
    long fErrorCode = 0;       // the command's error code
    long fHostError = 0;       // the host's error number
    CString fHostMessage;      // the host's error message
    CString fOutput;           // the command's output text
};
