// CScriptError: the error value of the scripting language, passed by value.
#pragma once

#include "platform/core/cstring.h"

// provisional: only the fields the error texts read; the scripting subsystem supplies the whole
// value (secondary code, message text, script name, byte-string parameter) and its operations.
class CScriptError {
public:
    long fNumber = 0;            // 0 = no error; its message is string 3000 + number
    long fLine = 0;              // 0-based source line
    long fNumericParameter = 0;  // 32-bit number inserted into the message
    CString fStringParameter;    // item text inserted into the message; may be empty
    // provisional: the error's own message text (empty: the string table's) and the name of the
    // script it belongs to (empty: none); the script manager fills them once it exists.
    CString fMessageText;
    CString fScriptName;
};
