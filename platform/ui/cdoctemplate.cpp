/*
 * Builds a document, then a frame with one view, from the three creators, and keeps the list of
 * documents made or added here. OpenDocumentFile drives the sequence: list the document, load it
 * or start it new, build the frame, run the initial update. Without a frame, or when loading
 * fails, the document is unlisted and deleted again. The list and each document's fDocTemplate
 * change together, so either side can be destroyed first.
 */
#include "platform/ui/cdoctemplate.h"

#include "platform/ui/cdocument.h"

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(const char* documentName) : fDocumentName(documentName ? documentName : "") {}

CDocTemplate::~CDocTemplate()
{
    while (!fDocuments.IsEmpty())
        fDocuments.RemoveHead()->fDocTemplate = nullptr;
}

void CDocTemplate::SetCreators(tDocumentCreator document, tFrameCreator frame, tViewCreator view)
{
    fDocumentCreator = std::move(document);
    fFrameCreator = std::move(frame);
    fViewCreator = std::move(view);
}

void CDocTemplate::AddDocument(CDocument* document)
{
    if (!document || fDocuments.Find(document))
        return;
    // The old template goes first because its RemoveDocument clears fDocTemplate; run later, it
    // would wipe the pointer set below.
    if (document->fDocTemplate && document->fDocTemplate != this)
        document->fDocTemplate->RemoveDocument(document);
    fDocuments.AddTail(document);
    document->fDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* document)
{
    if (POSITION pos = fDocuments.Find(document)) {
        fDocuments.RemoveAt(pos);
        document->fDocTemplate = nullptr;
    }
}

CDocument* CDocTemplate::CreateNewDocument()
{
    if (!fDocumentCreator)
        return nullptr;
    CDocument* document = fDocumentCreator();
    if (document)
        AddDocument(document);
    return document;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* document, CFrameWnd* /*other*/)
{
    if (!fFrameCreator || !fViewCreator)
        return nullptr;
    CFrameWnd* frame = fFrameCreator();
    if (!frame)
        return nullptr;
    CView* view = fViewCreator();
    if (!view) {
        // No view has been added and no caller has the frame yet, so it must be deleted here.
        delete frame;
        return nullptr;
    }
    frame->AddView(view, document);
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* document, BOOL visible)
{
    if (frame)
        frame->InitialUpdateFrame(document, visible);
}

CDocument* CDocTemplate::OpenDocumentFile(const char* pathName, BOOL visible)
{
    CDocument* document = CreateNewDocument();
    if (!document)
        return nullptr;
    const BOOL ok = pathName && *pathName ? document->OnOpenDocument(pathName) : document->OnNewDocument();
    if (!ok) {
        RemoveDocument(document);
        delete document;
        return nullptr;
    }
    const BOOL autoDelete = document->m_bAutoDelete;
    // An OnCloseDocument call while the frame is being built would delete the document if this
    // flag were on, yet the code below still uses it.
    document->m_bAutoDelete = FALSE;
    CFrameWnd* frame = CreateNewFrame(document, nullptr);
    document->m_bAutoDelete = autoDelete;
    if (!frame) {
        RemoveDocument(document);
        delete document;
        return nullptr;
    }
    InitialUpdateFrame(frame, document, visible);
    return document;
}
