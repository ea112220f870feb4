// The two document templates: host documents (CRemoteDocTemplate, the first template) and local
// documents (CLocalDocTemplate, the second). Each keeps its open documents in opening order.
#pragma once

#include "platform/core/collections.h"
#include "platform/ui/cmdtarget.h"

class CTarnvaleDoc;

// provisional: the open-document list of a template; opening documents, their windows and
// views (CTarnvaleDocWindow, CTarnvaleView) and the resource strings are missing.
class CTarnvaleDocTemplate : public CCmdTarget {
public:
    CTarnvaleDocTemplate() = default;
    ~CTarnvaleDocTemplate() override = default;

    // Adds a document at the end of the list (once).
    void AddDocument(CTarnvaleDoc* document)
    {
        if (!fDocuments.Find(document))
            fDocuments.AddTail(document);
    }
    // Removes a document from the list.
    void RemoveDocument(CTarnvaleDoc* document)
    {
        if (POSITION pos = fDocuments.Find(document))
            fDocuments.RemoveAt(pos);
    }
    POSITION GetFirstDocPosition() const { return fDocuments.GetHeadPosition(); }
    CTarnvaleDoc* GetNextDoc(POSITION& pos) const
    {
        return fDocuments.GetNext(pos);
    }

private:
    CTypedLinkedList<CTarnvaleDoc*> fDocuments;   // open documents, not owned
};

// provisional: host documents (CTarnvaleDoc).
class CRemoteDocTemplate : public CTarnvaleDocTemplate {};

// provisional: local documents (CWKLocalDoc).
class CLocalDocTemplate : public CTarnvaleDocTemplate {};
