/*
 * Makes a document, has it load a file or start a new one, then gives it a frame and view. The
 * remote template itself reports only failures to create; the local one hands its outcome to
 * FinishDocOpen. In both, a document whose load fails or that gets no frame leaves the template's
 * list before it is deleted, so the list keeps no pointer to it.
 */
#include "documents/doctmpl.h"

#include "documents/docservices.h"
#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "documents/tarnldoc.h"
#include "foundation/icc.h"

CTarnvaleDoc* CTarnvaleDocTemplate::GetNextDoc(POSITION& pos) const
{
    // The cast is unchecked and holds because both templates' creators make a CTarnvaleDoc or a
    // class derived from it.
    return static_cast<CTarnvaleDoc*>(GetNextDocument(pos));
}

CRemoteDocTemplate::CRemoteDocTemplate() : CTarnvaleDocTemplate("Untitled")
{
    // The lambdas ask for the services when a document is opened, so services registered after the
    // template was built are used too.
    SetCreators([]() -> CDocument* { return new CTarnvaleDoc; },
                []() -> CFrameWnd* { return GetDocumentServices().MakeDocWindow(); },
                []() -> CView* { return GetDocumentServices().MakeDocView(); });
}

namespace {
const char* const kOpenTrace = "CRemoteDocTemplate::OpenDocumentFile";

void ReportCreateFailure()
{
    GetEditorApp().ReportEditError(CEditError(yeNewDocumentFailed, 61700), mdoShowNow);
}
} // namespace

CTarnvaleDoc* CRemoteDocTemplate::OpenDocumentFile(CString& name, int readOnly, int openCopy, int forceUnnumbered,
                                                   int extraFlag, long languageCode, long recordLength,
                                                   bool minimize, bool inhibitMRU, bool newFileFlag)
{
    DebugMessage("%s: creating the document for \"%s\".\n", kOpenTrace, name.GetString());
    auto* document = static_cast<CTarnvaleDoc*>(CreateNewDocument());
    if (!document) {
        ReportCreateFailure();
        return nullptr;
    }
    // Text after the first colon means an existing file. In "ab:x" the colon is at 2 and 3 < 4, so
    // it is opened; "ab:" has length 3 and starts a new document, as does a name without a colon.
    const int colon = name.Find(':');
    BOOL ok;
    if (colon >= 0 && colon + 1 < name.GetLength()) {
        DebugMessage("%s: opening.\n", kOpenTrace);
        ok = document->OnOpenDocument(name, readOnly, openCopy, forceUnnumbered, extraFlag, recordLength);
    } else {
        CString title;
        // With the name "Untitled" and two documents counted so far, the title is "Untitled3". The
        // count goes up only after OnNewDocument succeeds, so a failed attempt leaves its number
        // for the next.
        if (GetDocumentName().IsEmpty())
            title.LoadString(61443);
        else
            title.Format("%s%ld", GetDocumentName().GetString(), m_nUntitledCount + 1);
        document->SetTitle(title);
        DebugMessage("%s: new file \"%s\".\n", kOpenTrace, title.GetString());
        ok = document->OnNewDocument(name, languageCode, recordLength, newFileFlag);
        if (ok)
            ++m_nUntitledCount;
    }
    if (!ok) {
        DebugMessage("%s: the open failed; the document goes.\n", kOpenTrace);
        RemoveDocument(document);
        delete document;
        return nullptr;
    }
    // A frame that fails can be destroyed along with its view, and an auto-deleting document could
    // go with it; the branch below would then delete it twice. The flag is put back as soon as the
    // frame call returns.
    const BOOL autoDelete = document->m_bAutoDelete;
    document->m_bAutoDelete = FALSE;
    CFrameWnd* frame = CreateNewFrame(document, nullptr);
    document->m_bAutoDelete = autoDelete;
    if (!frame) {
        DebugMessage("%s: no frame.\n", kOpenTrace);
        ReportCreateFailure();
        RemoveDocument(document);
        delete document;
        return nullptr;
    }
    if (minimize)
        frame->Minimize();
    document->SetMRUInhibitFlag(inhibitMRU);
    DebugMessage("%s: initial update.\n", kOpenTrace);
    InitialUpdateFrame(frame, document, TRUE);
    return document;
}

CLocalDocTemplate::CLocalDocTemplate() : CTarnvaleDocTemplate("Untitled")
{
    SetCreators([]() -> CDocument* { return new CWKLocalDoc; },
                []() -> CFrameWnd* { return GetDocumentServices().MakeDocWindow(); },
                []() -> CView* { return GetDocumentServices().MakeDocView(); });
}

namespace {

// The document leaves the template's list and goes, without asking anything.
void Discard(CDocTemplate* owner, CTarnvaleDoc* document)
{
    owner->RemoveDocument(document);
    delete document;
}

CEditError CreateFailure()
{
    // Only builds the error for FinishDocOpen to show, unlike ReportCreateFailure, which reports
    // at once.
    return CEditError(yeNewDocumentFailed, 61700, scoAbort);
}

} // namespace

CTarnvaleDoc* CLocalDocTemplate::OpenDocumentFile(const char* path, int readOnly, int openOption, BOOL minimised,
                                                  BOOL keepOutOfRecent, BOOL discardOnClose)
{
    CEditorApp& app = GetEditorApp();
    auto* document = dynamic_cast<CWKLocalDoc*>(CreateNewDocument());
    // FinishDocOpen shows the error of a failed open (once) and tells a waiting script.
    if (!document) {
        app.FinishDocOpen(CreateFailure(), nullptr, FALSE, FALSE);
        return nullptr;
    }
    if (!path || !*path) {
        CString title;
        if (GetDocumentName().IsEmpty())
            title.LoadString(61443);
        else
            title.Format("%s%ld", GetDocumentName().GetString(), m_nUntitledCount + 1);
        document->SetTitle(title);
        if (document->OnNewDocument(path, discardOnClose))
            ++m_nUntitledCount;
    } else {
        app.BeginWaitCursor();
        document->SetMRUInhibitFlag(keepOutOfRecent != 0);
        CEditError error;
        const BOOL opened = document->OnOpenDocument(path, readOnly, openOption, &error);
        // Ended before the result is tested, so the failed path also gives the cursor back.
        app.EndWaitCursor();
        if (!opened) {
            // An empty error: the file is shown by another document, which came forward.
            Discard(this, document);
            app.FinishDocOpen(error, nullptr, FALSE, FALSE);
            return nullptr;
        }
    }
    // Off while the frame is made, as in the remote template: the failure branch still has to
    // discard the document itself.
    const BOOL autoDelete = document->m_bAutoDelete;
    document->m_bAutoDelete = FALSE;
    CFrameWnd* frame = CreateNewFrame(document, nullptr);
    document->m_bAutoDelete = autoDelete;
    if (!frame) {
        Discard(this, document);
        app.FinishDocOpen(CreateFailure(), nullptr, FALSE, FALSE);
        return nullptr;
    }
    if (minimised)
        frame->Minimize();
    InitialUpdateFrame(frame, document, TRUE);
    // The empty error stands for success, and the proxy gives a waiting script its document. Each
    // return from this method comes after exactly one FinishDocOpen call; a new exit has to keep
    // that.
    app.FinishDocOpen(CEditError(), document->GetProxy(), FALSE, FALSE);
    return document;
}
