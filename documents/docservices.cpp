#include "documents/docservices.h"

namespace {
CTarnvaleDoc* gLastActivated = nullptr;
}

void ActivateDocument(CTarnvaleDoc* document) { gLastActivated = document; }

CTarnvaleDoc* LastActivatedDocument() { return gLastActivated; }
