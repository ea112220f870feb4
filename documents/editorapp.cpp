/*
 * Finds the running application object and supplies its default error, command and document
 * services. Command calls are handed to the queue object that CommandQueue() returns. A host fault
 * becomes a queued message when no script runs; otherwise it is logged and kept as an error for
 * the script's waiting method.
 */
#include "documents/editorapp.h"

#include "documents/plainapp.h"

#include "documents/cmdqueue.h"
#include "documents/commands.h"
#include "documents/dociter.h"
#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "foundation/errtexts.h"
#include "host/hostservices.h"

#include <cstdio>

namespace {

// The first application object made (the program's own); later ones are a test's.
CEditorApp* gFirstEditorApp = nullptr;

} // namespace

CEditorApp::CEditorApp(const char* appName) : CWinApp(appName)
{
    if (!gFirstEditorApp)
        gFirstEditorApp = this;
}

CEditorApp::~CEditorApp()
{
    // Only the registered object clears the pointer, so destroying a later one leaves the first
    // reachable and GetEditorApp never returns a destroyed one.
    if (gFirstEditorApp == this)
        gFirstEditorApp = nullptr;
}

CEditorApp& GetEditorApp()
{
    if (auto* app = dynamic_cast<CEditorApp*>(AfxGetApp()))
        return *app;
    if (gFirstEditorApp)
        return *gFirstEditorApp;
    // A program built without the application floor has the plain one.
    static CPlainEditorApp plain;
    return plain;
}

CEditError CEditorApp::GetLastError(BOOL clear)
{
    CEditError copy = fLastError;
    if (clear)
        ClearLastError();
    return copy;
}

void CEditorApp::ClearLastError()
{
    // Only the type is reset; the other fields keep their old values, so the type must be tested
    // first.
    fLastError.fType = yeNoError;
}

void CEditorApp::PostServerErrorDialog(long code, const char* text)
{
    // The code's text is used only for a null pointer; an empty string is reported as it is.
    ReportHostFault(text ? CString(text) : ServerErrorText(code));
}

void CEditorApp::ReportHostFault(const CString& text, bool endWait, CTarnvaleDoc* document)
{
    if (IsInteractive()) {
        PostCommand(new TEditorInteractCommand(text));
        return;
    }
    // Logged, and written to standard error, as the connection's own messages are.
    GetHostServices().PostInteraction(text);
    const CEditError fault(yeServerError, 0, endWait ? scoComplete : scoNothing, &text);
    // A window the script has no object of cannot keep it for one: the waiting method has it.
    if (!document || !document->fProxy) {
        ReportEditError(fault, mdoShowLater);
        return;
    }
    // The first fault is kept until its type is reset, so a later one does not hide it. It is
    // stored before the proxy is notified, so that it is already in place then.
    if (document->fHostFault.fType == yeNoError)
        document->fHostFault = fault;
    if (endWait)
        document->NotifyScriptProxy();
}

void CEditorApp::PostCommand(TEditorCommand* command)
{
    CommandQueue().Post(command);
}

void CEditorApp::FlushPendingCommands(CCmdTarget* target)
{
    // A target that is neither null nor a host document type flushes nothing.
    if (!target) {
        CommandQueue().FlushPending(nullptr);
    } else if (auto* document = dynamic_cast<CTarnvaleDoc*>(target)) {
        CommandQueue().FlushPending(document);
    }
}

BOOL CEditorApp::DispatchCommand()
{
    return CommandQueue().Dispatch();
}

void CEditorApp::AbortCurrentCommand(CTarnvaleDoc* target)
{
    CommandQueue().AbortCurrent(target);
}

BOOL CEditorApp::IsOpenDocument(CTarnvaleDoc* document) const
{
    if (!document)
        return FALSE;
    // Compares pointers only and never reads through the one passed in, so a document already
    // closed can be asked about.
    for (CTarnvaleDocTemplate* docTemplate : fDocTemplates) {
        if (!docTemplate)
            continue;
        for (POSITION pos = docTemplate->GetFirstDocPosition(); pos;)
            if (docTemplate->GetNextDoc(pos) == document)
                return TRUE;
    }
    return FALSE;
}

void CEditorApp::PostAllDocuments()
{
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument())
        if (IsOpenDocument(document))
            document->AutoPost();
}

void CEditorApp::SayUnattended(const char* text)
{
    CString lines(text);
    // Gives each line the prefix: "a\nb" prints as "tarnvale: a" and "tarnvale: b".
    lines.Replace("\n", "\ntarnvale: ");
    std::fprintf(stderr, "tarnvale: %s\n", lines.GetString());
    std::fflush(stderr);
}
