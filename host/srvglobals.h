// CServerGlobals: what the host server announces about its defaults and capabilities in its
// server information messages. Documents, dialogs and scripts read it to pick defaults and to
// offer or hide features. Every capability flag starts off; once the server announces one it
// stays on for the session.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

#include <cstdint>
#include <vector>

class CServerGlobals {
public:
    CServerGlobals() = default;
    virtual ~CServerGlobals() = default;

    // Applies the defaults and capability entries of one server information body (any bytes).
    void Apply(const void* message, long length);

    CString fCOBXTag;                  // default COBOL change tag
    long fTabInterval = 0;             // default tab stop every N columns (0: use the tab array)
    long fTabCount = 0;                // entries of the tab array
    std::vector<int32_t> fTabArray;    // default tab stops, 1-based columns
    BOOL fShowCOBXTags = FALSE;        // show change tags by default
    long fCOBXDateFormat = 0;          // change tag defaults
    CString fCOBXTagPrefix;
    CString fCOBXTagSuffix;
    DWORD fServerFlags = 0;            // raw server flags
    BOOL fCOBXTagsSupported = FALSE;   // the server keeps COBOL change tags
    BOOL fPrintDevice = FALSE;         // print on host: device name, host line numbers, shifted listing
    BOOL fPrintLineNumbers = FALSE;
    BOOL fPrintShift = FALSE;
    BOOL fAbortableSearch = FALSE;     // a running host search may be interrupted
    BOOL fCopySpecial = FALSE;         // copy special and the script selection method
    BOOL fDeleteColumn = FALSE;        // column commands
    BOOL fInsertColumn = FALSE;
    BOOL fShiftColumn = FALSE;
    BOOL fDetab = FALSE;
    BOOL fEntab = FALSE;
    BOOL fColumnSearch = FALSE;        // "Search in columns:" in the Find dialog
    BOOL fRegularExpressions = FALSE;  // "Regular Expression" in the Find dialog
    BOOL fHostCommands = FALSE;        // host command panel and host command scripts
    BYTE fListIncludeAllowed = 0;      // scripted find-all
    BOOL fRecordLengthAllowed = FALSE; // "Length:" in Open Host File
    BOOL fNoNewlineAllowed = FALSE;    // "Do not write Newline delimiters" in Host Save As
    BOOL fFixedLengthAllowed = FALSE;  // "Fixed-length records" in Host Save As
    BOOL fFixedLengthForced = FALSE;   // ... ticked and fixed
};
