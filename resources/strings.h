// The program's string table: user-visible texts addressed by resource number.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

struct TStringResource {
    UINT id;
    const char* text;
};

// The text of string resource id, or null when the table has no such number.
const char* FindStringResource(UINT id);

// The text of string resource id as a string, empty when the table has no such number.
CString LoadResourceText(UINT id);
