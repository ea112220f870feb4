// Start-up and shut-down services of the application object that hand over to the managers of
// the connection templates and the languages.
#include "app/tarnvaleapp.h"

#include "documents/cmdqueue.h"
#include "documents/docservices.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "platform/ui/msgbox.h"

BOOL CTarnvaleApp::LoadConnectionTemplates() { return ::LoadConnectionTemplates(); }

void CTarnvaleApp::OpenAutologonConnections() { ::OpenAutologonConnections(); }

void CTarnvaleApp::FreeConnectionTemplates() { GetConnTemplateList().DeleteAll(); }


void PostDocumentCommand(TEditorCommand* command) { GetTarnvaleApp().PostCommand(command); }

bool DocumentHasQueuedCommands(const CTarnvaleDoc* document)
{
    return GetTarnvaleApp().CommandQueue().CommandsWaitFor(document) != FALSE;
}
