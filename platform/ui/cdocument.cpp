/*
 * Links documents, views and frames, and undoes the links whichever object goes first. A frame
 * deletes its views, while a document merely lists them; CFrameWnd::AddView sets up both relations
 * in one call. Changes flow from the document to its views through UpdateAllViews, and commands
 * flow from the frame to a view, then to a document, then to the frame itself. Closing a document
 * deletes the frames around its views, and the view destructors shrink the document's list on the
 * way.
 */
#include "platform/ui/cdocument.h"

#include "platform/ui/cdoctemplate.h"

#include <QWidget>

#include <algorithm>
#include <vector>

IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)
IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

// --- CView ---------------------------------------------------------------------------------------

CView::~CView()
{
    if (fDocument)
        fDocument->RemoveView(this);
    // Skipped when the frame is deleting the view, since ~CFrameWnd clears fFrame beforehand; it
    // matters for a view deleted on its own.
    if (fFrame) {
        if (POSITION pos = fFrame->fViews.Find(this))
            fFrame->fViews.RemoveAt(pos);
        if (fFrame->fActiveView == this)
            fFrame->fActiveView = nullptr;
    }
}

void CView::OnUpdate(CView* /*sender*/, LPARAM /*hint*/, CObject* /*hintObject*/) {}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

BOOL CView::HasFocus() const
{
    QWidget* widget = GetWidget();
    return widget && widget->hasFocus() ? TRUE : FALSE;
}

// --- CFrameWnd -----------------------------------------------------------------------------------

CFrameWnd::~CFrameWnd()
{
    // Each view is unlisted and its fFrame cleared before the delete, so ~CView does not search
    // this list while it is being emptied.
    while (!fViews.IsEmpty()) {
        CView* view = fViews.RemoveHead();
        view->fFrame = nullptr;
        delete view;
    }
}

void CFrameWnd::AddView(CView* view, CDocument* document)
{
    if (!view)
        return;
    view->fFrame = this;
    fViews.AddTail(view);
    if (!fActiveView)
        fActiveView = view;
    if (document)
        document->AddView(view);
}

void CFrameWnd::InitialUpdateFrame(CDocument* /*document*/, BOOL visible)
{
    // A view may leave during its update; walk a copy.
    std::vector<CView*> views;
    for (POSITION pos = fViews.GetHeadPosition(); pos;)
        views.push_back(fViews.GetNext(pos));
    for (CView* view : views)
        if (fViews.Find(view))
            view->OnInitialUpdate();
    if (visible) {
        fShown = TRUE;
        if (m_hWnd)
            ShowWindow(fMinimized ? SW_SHOWMINIMIZED : SW_SHOW);
    }
}

CDocument* CFrameWnd::GetActiveDocument() const
{
    // An active view without a document does not end the search: the first view that has one
    // decides.
    if (fActiveView && fActiveView->GetDocument())
        return fActiveView->GetDocument();
    for (POSITION pos = fViews.GetHeadPosition(); pos;)
        if (CDocument* document = fViews.GetNext(pos)->GetDocument())
            return document;
    return nullptr;
}

BOOL CView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    // The low word is the command id and the high word the notification code: wParam 0x00010065
    // gives id 0x65 and code 1.
    return fDocument && fDocument->OnCmdMsg(LOWORD(wParam), static_cast<int>(HIWORD(wParam)), nullptr, nullptr);
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    CView* view = fActiveView;
    // The first view stands in for this command only; fActiveView stays null.
    if (!view && !fViews.IsEmpty())
        view = fViews.GetHead();
    if (view && view->OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    if (CDocument* document = GetActiveDocument())
        if (document->OnCmdMsg(id, code, extra, handlerInfo))
            return TRUE;
    return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

// --- CDocument -----------------------------------------------------------------------------------

CDocument::~CDocument()
{
    // Views can outlive the document, and a stale fDocument would make ~CView call RemoveView on a
    // destroyed object.
    while (!fViews.IsEmpty())
        fViews.RemoveHead()->fDocument = nullptr;
    if (fDocTemplate)
        fDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(const char* title)
{
    fTitle = title ? title : "";
    for (POSITION pos = GetFirstViewPosition(); pos;) {
        CFrameWnd* frame = GetNextView(pos)->GetParentFrame();
        if (frame && frame->GetSafeHwnd())
            frame->SetWindowText(fTitle);
    }
}

void CDocument::SetPathName(const char* path, BOOL /*addToMRU*/)
{
    fPathName = path ? path : "";
    // Only an empty title is filled: after paths "a.txt" and then "b.txt" the title is still
    // "a.txt". The assignment bypasses SetTitle, so window captions do not change here.
    if (fTitle.IsEmpty())
        fTitle = fPathName;
}

void CDocument::AddView(CView* view)
{
    if (!view || fViews.Find(view))
        return;
    // RemoveView clears view->fDocument, so it has to run before the new document is stored.
    if (view->fDocument && view->fDocument != this)
        view->fDocument->RemoveView(view);
    fViews.AddTail(view);
    view->fDocument = this;
}

void CDocument::RemoveView(CView* view)
{
    if (POSITION pos = fViews.Find(view)) {
        fViews.RemoveAt(pos);
        view->fDocument = nullptr;
    }
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject)
{
    // A view's update may add or remove views; walk a copy and skip views gone meanwhile.
    std::vector<CView*> views;
    for (POSITION pos = fViews.GetHeadPosition(); pos;)
        views.push_back(fViews.GetNext(pos));
    for (CView* view : views)
        if (view != sender && fViews.Find(view))
            view->OnUpdate(sender, hint, hintObject);
}

BOOL CDocument::OnNewDocument() { return TRUE; }

BOOL CDocument::OnOpenDocument(const char* /*pathName*/) { return TRUE; }

void CDocument::OnCloseDocument()
{
    // The frames that show this document go, with their views.
    std::vector<CFrameWnd*> frames;
    // Frames are collected before any is deleted, because each deletion removes entries from
    // fViews. A frame with two views of this document is stored once; otherwise it would be
    // deleted twice.
    for (POSITION pos = fViews.GetHeadPosition(); pos;) {
        CFrameWnd* frame = fViews.GetNext(pos)->GetParentFrame();
        if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end())
            frames.push_back(frame);
    }
    const BOOL autoDelete = m_bAutoDelete;
    m_bAutoDelete = FALSE;   // the frames' destruction must not delete the document meanwhile
    // A frame takes all its views with it, including those that show other documents.
    for (CFrameWnd* frame : frames)
        delete frame;
    // Runs after the frames are gone, so their views no longer look at the data being cleared.
    DeleteContents();
    m_bAutoDelete = autoDelete;
    if (fDocTemplate)
        fDocTemplate->RemoveDocument(this);
    // Must stay the last step, as no member may be touched afterwards.
    if (autoDelete)
        delete this;
}

BOOL CDocument::CanCloseFrame(CFrameWnd* /*frame*/) { return TRUE; }
