// CSrvpushApp: the installer's application object, and the window-less form of the installer
// that takes the dialog's answers from its command line and a passwords file.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cwinapp.h"

#include <cstdio>

class CSrvpushApp : public CWinApp {
public:
    CSrvpushApp();
    // Runs the dialog modally; false: the program ends when it closes.
    BOOL InitInstance() override;
};

// The answers of the window-less form:
//   srvpush [--hpux HOST] [--mpe HOST [--session NAME]] [--passwords FILE] [SOURCE [WORK]]
// FILE ("-" for the standard input) holds the passwords, one "key=value" a line, keys hpux,
// session, user, account and group; passwords are never taken from the command line.
struct TSrvpushAnswers {
    bool fUnattended = false;   // a host was given: install without a window
    CString fHpuxHost;
    CString fMpeHost;
    CString fSessionName;
    CString fPasswordsFile;
    CString fFolders;           // the folders, as the dialog's command line
};

extern const char* const kSrvpushUsage;

// Reads the arguments behind the program name; false with a reason when they make no sense.
bool ParseSrvpushArguments(int argc, char** argv, TSrvpushAnswers& answers, CString& error);
// Installs without a window: each list line goes to out, each message to err. Returns the
// installation's error state (0 when every step succeeded), 64 when the passwords file is unusable.
int RunSrvpushUnattended(const TSrvpushAnswers& answers, std::FILE* out, std::FILE* err);
