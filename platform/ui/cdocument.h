// CDocument, CView and CFrameWnd: the document/view model. A document holds data and a list of
// the views that show it; it tells them about changes with UpdateAllViews (a hint code and an
// optional hint object). Each view sits in a frame window; a frame owns its views. Documents are
// made and kept by their template (cdoctemplate.h).
#pragma once

#include "platform/core/collections.h"
#include "platform/core/cstring.h"
#include "platform/ui/cwnd.h"

class CDocTemplate;
class CDocument;
class CFrameWnd;

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    CView() = default;
    // Leaves its document's view list.
    ~CView() override;

    CDocument* GetDocument() const { return fDocument; }
    CFrameWnd* GetParentFrame() const { return fFrame; }
    // The document changed: sender is the view that caused it (or null), hint the hint code,
    // hintObject the hint's details (or null). The base does nothing.
    virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
    // First update after the frame was made: the base calls OnUpdate (null, 0, null).
    virtual void OnInitialUpdate();
    // Whether the view's window has the keyboard focus (a view without a window never has it).
    virtual BOOL HasFocus() const;

protected:
    // A command the view's own menus send (its context menu): the view, then its document.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    friend class CDocument;
    friend class CFrameWnd;
    CDocument* fDocument = nullptr;   // set by CDocument::AddView
    CFrameWnd* fFrame = nullptr;      // set by CFrameWnd::AddView
};

class CFrameWnd : public CWnd {
    DECLARE_DYNAMIC(CFrameWnd)
public:
    CFrameWnd() = default;
    // Deletes its views.
    ~CFrameWnd() override;

    // Takes the view over (the frame deletes it) and attaches it to the document.
    void AddView(CView* view, CDocument* document);
    CView* GetActiveView() const { return fActiveView; }
    void SetActiveView(CView* view) { fActiveView = view; }
    // Every view of the frame, in creation order.
    const CTypedLinkedList<CView*>& GetViews() const { return fViews; }
    // Runs the initial update of each view; shows the frame when visible is set (a frame without
    // a window only records it).
    virtual void InitialUpdateFrame(CDocument* document, BOOL visible);
    // Minimises the frame (recorded for a frame without a window).
    virtual void Minimize() { fMinimized = TRUE; }
    BOOL IsMinimized() const { return fMinimized; }
    BOOL IsShown() const { return fShown; }
    // The document of the active view, else of the first view, else null.
    CDocument* GetActiveDocument() const;
    // Routes a command or its update: the active view (else the first), its document, then the
    // frame itself.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

protected:
    friend class CView;
    CTypedLinkedList<CView*> fViews;   // owned
    CView* fActiveView = nullptr;
    BOOL fMinimized = FALSE;
    BOOL fShown = FALSE;
};

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    CDocument() = default;
    // Leaves its template's list; detaches any views still attached.
    ~CDocument() override;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    // Title shown in the frames (a new title goes to the captions of the frames showing the
    // document); path name of the file.
    virtual const CString& GetTitle() const { return fTitle; }
    virtual void SetTitle(const char* title);
    virtual const CString& GetPathName() const { return fPathName; }
    // Records the path name (and sets the title from it when no title is set); addToMRU is kept
    // for the caller's recent-files list.
    virtual void SetPathName(const char* path, BOOL addToMRU = TRUE);

    virtual BOOL IsModified() { return fModified; }
    virtual void SetModifiedFlag(BOOL modified = TRUE) { fModified = modified; }

    // Views.
    virtual void AddView(CView* view);
    virtual void RemoveView(CView* view);
    POSITION GetFirstViewPosition() const { return fViews.GetHeadPosition(); }
    CView* GetNextView(POSITION& pos) const { return fViews.GetNext(pos); }
    int GetViewCount() const { return static_cast<int>(fViews.GetCount()); }
    // Calls OnUpdate of every view except the sender.
    virtual void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);

    CDocTemplate* GetDocTemplate() const { return fDocTemplate; }

    // Framework operations: a new empty document, or a document read from a file; true on success.
    // The base does nothing and succeeds.
    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(const char* pathName);
    // Closes the document: deletes every frame that shows it (with their views), leaves the
    // template and, when auto-delete is on, deletes the document. Touch nothing of the document
    // after this returns when auto-delete was on.
    virtual void OnCloseDocument();
    // Asked before the last frame of the document closes; the base answers yes.
    virtual BOOL CanCloseFrame(CFrameWnd* frame);
    // Clears the document's data; the base does nothing.
    virtual void DeleteContents() {}

    BOOL m_bAutoDelete = TRUE;   // OnCloseDocument deletes the document

protected:
    friend class CDocTemplate;
    CString fTitle;
    CString fPathName;
    BOOL fModified = FALSE;
    CTypedLinkedList<CView*> fViews;   // not owned (their frames own them)
    CDocTemplate* fDocTemplate = nullptr;
};
