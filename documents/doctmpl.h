// The two document templates: host documents (CRemoteDocTemplate, the first template) and local
// documents (CLocalDocTemplate, the second). Each keeps its open documents in opening order.
#pragma once

#include "platform/core/collections.h"
#include "platform/core/cstring.h"
#include "platform/ui/cdoctemplate.h"

class CTarnvaleDoc;

// The open-document list of a template, typed for the program's documents.
class CTarnvaleDocTemplate : public CMultiDocTemplate {
public:
    explicit CTarnvaleDocTemplate(const char* documentName = "") : CMultiDocTemplate(documentName) {}
    ~CTarnvaleDocTemplate() override = default;

    POSITION GetFirstDocPosition() const { return CMultiDocTemplate::GetFirstDocPosition(); }
    CTarnvaleDoc* GetNextDoc(POSITION& pos) const;
};

// Host documents: CTarnvaleDoc in the document window with the editor view that the document
// services make; new documents are titled after "Untitled".
class CRemoteDocTemplate : public CTarnvaleDocTemplate {
public:
    CRemoteDocTemplate();

    // Opens "connection:path", or creates a new file for "connection:"; makes the document's
    // window at once. Null when the document could not be made or opened (it reported why).
    virtual CTarnvaleDoc* OpenDocumentFile(CString& name, int readOnly, int openCopy, int forceUnnumbered,
                                           int extraFlag, long languageCode, long recordLength, bool minimize,
                                           bool inhibitMRU, bool newFileFlag);
    using CTarnvaleDocTemplate::OpenDocumentFile;
};

// Local documents: CWKLocalDoc in the same window and view as host documents.
class CLocalDocTemplate : public CTarnvaleDocTemplate {
public:
    CLocalDocTemplate();

    // Opens the local file at path (null or empty: a new, untitled document) in a window of its
    // own. Null when the document could not be made or opened, or when another document already
    // shows the file (that one is brought forward); the outcome is handed to FinishDocOpen.
    virtual CTarnvaleDoc* OpenDocumentFile(const char* path, int readOnly, int openOption, BOOL minimised,
                                           BOOL keepOutOfRecent, BOOL discardOnClose);
    using CTarnvaleDocTemplate::OpenDocumentFile;
};
