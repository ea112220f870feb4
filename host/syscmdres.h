// CSystemCommandResult: the application's record of the last host system command: the server's
// error code, the host's error number and message, and the command's output.
#pragma once

#include "platform/core/cstring.h"

class CSystemCommandResult {
public:
    virtual ~CSystemCommandResult() = default;

    virtual void SetResult(long errorCode, long hostError, const CString& errorText, const CString& output)
    {
        fErrorCode = errorCode;
        fHostError = hostError;
        fHostMessage = errorText;
        fOutput = output;
    }
    virtual void GetResult(long& errorCode, long& hostError, CString& errorText, CString& output) const
    {
        errorCode = fErrorCode;
        hostError = fHostError;
        errorText = fHostMessage;
        output = fOutput;
    }

    long fErrorCode = 0;       // the server's error code, 0 = success
    long fHostError = 0;       // the host's error number
    CString fHostMessage;      // the host's error message
    CString fOutput;           // the command's output text
};
