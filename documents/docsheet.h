// The properties sheet open for a document: when the document goes while its sheet is up (its
// connection was lost), the pages let go of it and the sheet ends.
#pragma once

class CTarnvaleDoc;

void DocumentGoneFromSheet(CTarnvaleDoc* document);
