// Services the host document needs from the views while opening a file.
#pragma once

class CTarnvaleDoc;

// Brings the document's window to the front in the main frame and records the document as the
// one last activated (see LastActivatedDocument); null records that none was.
void ActivateDocument(CTarnvaleDoc* document);
CTarnvaleDoc* LastActivatedDocument();
