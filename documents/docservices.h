// Application services the host document calls while opening a file, kept here until the
// application object has them.
#pragma once

#include "foundation/editerror.h"

class CObject;
class CTarnvaleDoc;

// provisional: CTarnvaleApp::FinishDocOpen is missing (telling a waiting script and reopening the
// Open Host File dialog): an error is reported at once through ReportEditError; success does nothing.
void FinishDocOpen(const CEditError& error, CObject* proxy, bool throughSecondTracker, int reopenDialog);

// provisional: CTarnvaleApp::DocAlreadyOpen is missing: the host document (other than `except`)
// of the named connection whose host file name is exactly `path`, or null.
CTarnvaleDoc* DocAlreadyOpen(const char* connectionName, const char* path, const CTarnvaleDoc* except);

// provisional: bringing a document's window to the front is missing from the view layer; the
// document is recorded as the one last activated (see LastActivatedDocument).
void ActivateDocument(CTarnvaleDoc* document);
CTarnvaleDoc* LastActivatedDocument();
