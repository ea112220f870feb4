// Start-up and shut-down services of the application object that hand over to the managers of
// the connection templates and the languages.
#include "app/tarnvaleapp.h"

#include "host/connlist.h"
#include "host/conntmpl.h"
#include "platform/ui/msgbox.h"

BOOL CTarnvaleApp::LoadConnectionTemplates() { return ::LoadConnectionTemplates(); }

void CTarnvaleApp::OpenAutologonConnections() { ::OpenAutologonConnections(); }

void CTarnvaleApp::FreeConnectionTemplates() { GetConnTemplateList().DeleteAll(); }
