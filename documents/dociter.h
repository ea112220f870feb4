// CDocumentIterator: a snapshot of the open documents, the host-document template's documents
// first and the local template's second, each in its template's order. Documents opened or
// closed after the snapshot was taken do not change it.
#pragma once

#include "platform/core/collections.h"

class CTarnvaleDoc;

class CDocumentIterator {
public:
    // Takes the snapshot from the application's templates.
    CDocumentIterator();
    // The next document of the snapshot, or null at the end.
    CTarnvaleDoc* GetNextDocument();
    // Drops a document from the snapshot (for example one that needs no saving).
    void Remove(CTarnvaleDoc* document);
    // True when no document is left.
    bool IsEmpty() const { return fDocuments.IsEmpty(); }

private:
    CTypedLinkedList<CTarnvaleDoc*> fDocuments;
};
