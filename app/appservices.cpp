// Start-up and shut-down services of the application object that hand over to the managers of
// the connection templates and the languages.
#include "app/tarnvaleapp.h"

#include "host/connlist.h"
#include "host/conntmpl.h"
#include "platform/ui/msgbox.h"
#include "view/langmgr.h"

BOOL CTarnvaleApp::LoadConnectionTemplates() { return ::LoadConnectionTemplates(); }

void CTarnvaleApp::OpenAutologonConnections() { ::OpenAutologonConnections(); }

void CTarnvaleApp::FreeConnectionTemplates() { GetConnTemplateList().DeleteAll(); }

namespace {

// Shows one error of a language definition file; loading goes on with the next file.
void ReportLanguageError(void*, int32_t line, const char* text, int32_t length)
{
    CString message(text, length);
    if (line > 0) {
        CString where;
        where.Format(" (line %d)", static_cast<int>(line));
        message += where;
    }
    AfxMessageBox(message, MB_OK | MB_ICONWARNING);
}

} // namespace

void CTarnvaleApp::LoadStandardLanguages() { gLanguageManager.LoadStandardLanguages(ReportLanguageError, nullptr); }
