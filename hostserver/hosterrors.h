// Server error codes yarlo-hostd sends (tagErrorCode and the error words of untagged replies),
// named where the server uses them. The client shows each through its own text for the code.
#pragma once

#include <cstdint>

const int32_t kHostErrorOpen = 1;                // the file cannot be opened or read
const int32_t kHostErrorLineLow = 2;             // a first line below 0
const int32_t kHostErrorLineHigh = 3;            // a first line past the end
const int32_t kHostErrorLineTooLong = 4;         // a line would become too long
const int32_t kHostErrorBadHandle = 9;
const int32_t kHostErrorNotImplemented = 10;
const int32_t kHostErrorNoSearchString = 12;
const int32_t kHostErrorBadCount = 17;
const int32_t kHostErrorClipboardOpen = 19;      // nothing was copied to the host clipboard
const int32_t kHostErrorBadColumn = 22;
const int32_t kHostErrorMissingField = 23;
const int32_t kHostErrorWrite = 24;              // also: a change through a read-only handle
const int32_t kHostErrorSearchTooLong = 25;
const int32_t kHostErrorNotFound = 26;
const int32_t kHostErrorInternal = 27;           // also: a search pattern that cannot be used
const int32_t kHostErrorSearchMissing = 34;
const int32_t kHostErrorCommandFailed = 37;      // host commands refused or stopped
const int32_t kHostErrorPrintOpen = 40;
const int32_t kHostErrorPrintWrite = 41;
const int32_t kHostErrorPrintClose = 42;
const int32_t kHostErrorReverseReplace = 47;
const int32_t kHostErrorCommandParameter = 80;   // a host command request without a command
const int32_t kHostErrorCommandCreate = 81;      // the command process cannot be started
