// Services the host document needs from the views while opening a file, kept here until the
// document window has them.
#pragma once

class CTarnvaleDoc;

// provisional: bringing a document's window to the front is missing from the view layer; the
// document is recorded as the one last activated (see LastActivatedDocument).
void ActivateDocument(CTarnvaleDoc* document);
CTarnvaleDoc* LastActivatedDocument();
