// Error numbers turned into user texts: Windows Sockets errors, remote process start errors,
// host server errors and system errors, and the names of transaction codes for trace lines.
//
// The functions that return a C text keep it in a program-wide buffer that the next call of the
// same function overwrites: callers copy the text before they call again.
#pragma once

#include "platform/core/cstring.h"

// First string of the host server error texts: string 2048 + code holds the text of server
// error code 1 to 92, and string 2048 itself is the text for an unknown code ("%1" = the code).
constexpr UINT IDS_SERVER_ERROR_BASE = 2048;
constexpr long kLastServerErrorCode = 92;

// The text of a Windows Sockets error code, or "Unknown socket error %ld." with the code.
const char* SocketErrorString(long code);

// The text of an error code of the remote process start; -3 gives the text of the last socket
// error; an unknown code gives "Unknown RPM error %ld." with the code.
const char* RPMErrorText(long code);

// The user text of a host server error code. Codes 1 to 92 have their own string; a code
// without a usable text of its own (outside 1..92, the labels of codes 7 and 13, the empty text
// of 92) gives the unknown-error text with the code. A text with inserts ("%1", "%2") takes
// text1 and text2; when they are not given, the unknown-error text with the code is used
// instead, so that no placeholder ever reaches the user.
CString ServerErrorText(long code, const char* text1 = nullptr, const char* text2 = nullptr);

// The system's text for a system error code (an errno value here), or "No error message for
// system error %ld." with the code.
const char* FormatSystemError(long code);

// The name of a transaction code for trace lines ("txLogon" ... "txTabLine"), or "tx code %ld"
// with the code for a code without a name.
const char* TXNameFromCode(long code);
