// The fatal-error log: written by the crash kit's signal handler (the message is shown at the
// next start) or, for an exception out of the message loop, here with the message at once.
#include "app/tarnvaleapp.h"

#include "platform/ui/crashkit.h"
#include "platform/ui/msgbox.h"

#include <cstdio>

namespace {

CString LogMessage(const CString& path)
{
    char text[5000];
    std::snprintf(text, sizeof text,
                  "Yarlo for Windows has encountered a fatal error. Please send the error log, %s, and the local trace "
                  "file (if any) to Falbrin Technical Support.",
                  path.GetString());
    return text;
}

} // namespace

void CTarnvaleApp::ReportFatalError(const char* reason)
{
    const CString path = WriteFatalErrorLog(reason);
    if (!path.IsEmpty()) {
        AfxMessageBox(LogMessage(path), MB_OK);
        return;
    }
    char text[2000];
    std::snprintf(text, sizeof text, "A fatal error occurred:\n%s\n%s\nUnable to create an error log file.",
                  reason ? reason : "", "");
    AfxMessageBox(text, MB_OK);
}

void CTarnvaleApp::OfferFatalErrorLog()
{
    const CString path = TakeFatalErrorNote(GetFatalErrorNotePath());
    if (!path.IsEmpty())
        AfxMessageBox(LogMessage(path), MB_OK);
}
