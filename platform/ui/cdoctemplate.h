// CDocTemplate: makes documents of one kind together with their frame and view, and keeps the
// list of its open documents in opening order. What it makes is given by three creators (the
// document, the frame, the view) set by the owner of the template. CMultiDocTemplate is the
// template of an application with many documents open at once.
#pragma once

#include "platform/core/collections.h"
#include "platform/core/cstring.h"
#include "platform/ui/cmdtarget.h"

#include <functional>

class CDocument;
class CFrameWnd;
class CView;

class CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
public:
    using tDocumentCreator = std::function<CDocument*()>;
    using tFrameCreator = std::function<CFrameWnd*()>;
    using tViewCreator = std::function<CView*()>;

    // documentName is the name new documents are titled after ("Untitled").
    explicit CDocTemplate(const char* documentName = "");
    // Closes nothing: the documents still open are only forgotten.
    ~CDocTemplate() override;
    CDocTemplate(const CDocTemplate&) = delete;
    CDocTemplate& operator=(const CDocTemplate&) = delete;

    void SetCreators(tDocumentCreator document, tFrameCreator frame, tViewCreator view);

    // The document list (each document once, in the order added).
    virtual void AddDocument(CDocument* document);
    virtual void RemoveDocument(CDocument* document);
    POSITION GetFirstDocPosition() const { return fDocuments.GetHeadPosition(); }
    CDocument* GetNextDocument(POSITION& pos) const { return fDocuments.GetNext(pos); }
    int GetDocumentCount() const { return static_cast<int>(fDocuments.GetCount()); }

    // A new document in the list, or null when the template has no document creator.
    virtual CDocument* CreateNewDocument();
    // A frame holding one new view of the document, or null when a creator is missing.
    virtual CFrameWnd* CreateNewFrame(CDocument* document, CFrameWnd* other);
    // Runs the frame's initial update.
    virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* document, BOOL visible = TRUE);
    // The framework's open: a new document (no name) or one opened from the file; with its frame.
    virtual CDocument* OpenDocumentFile(const char* pathName, BOOL visible = TRUE);

    // The name new documents are titled after; empty when the template has none.
    const CString& GetDocumentName() const { return fDocumentName; }

    long m_nUntitledCount = 0;   // documents made without a name so far

protected:
    CTypedLinkedList<CDocument*> fDocuments;   // not owned
    CString fDocumentName;
    tDocumentCreator fDocumentCreator;
    tFrameCreator fFrameCreator;
    tViewCreator fViewCreator;
};

class CMultiDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CMultiDocTemplate)
public:
    explicit CMultiDocTemplate(const char* documentName = "") : CDocTemplate(documentName) {}
};
