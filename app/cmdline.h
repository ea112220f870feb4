// CCmdLine: the interpreter of the program's command line.
#pragma once

#include "platform/core/cstring.h"

class CTarnvaleApp;

// provisional: recognises only the switches start-up asks about (-n, -r with its script name,
// -q); files, host commands, -m, -p and the result files of -x are missing.
class CCmdLine {
public:
    // Keeps the text behind the program name.
    void SetCommandLine(const char* text);
    // Acts on the command line (nothing is posted yet).
    void DoIt();
    // -n: skip start-up logins, scripts and language definitions.
    BOOL KInhibitStartupProcessing() const { return fInhibitStartup; }
    // -q (with -r): quit when the script ends.
    BOOL KAutoQuit() const { return fAutoQuit; }
    // The script file of -r, empty when none.
    const CString& GetScriptName() const { return fScriptName; }
    // Lets the command line write its result files at the end of the program.
    void ExitInstance() {}

private:
    CString fText;
    BOOL fInhibitStartup = FALSE;
    BOOL fAutoQuit = FALSE;
    CString fScriptName;
};
