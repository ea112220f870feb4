// The document as a script, for the documents (documents/docscripts.h): its script object, the
// find-all record, its line source, compiling its text, running and saving the result, and the
// compiled-script files.
#include "script/docglue.h"

#include "documents/docscripts.h"
#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "foundation/msgformat.h"
#include "platform/ui/msgbox.h"
#include "script/docproxy.h"
#include "script/docsource.h"
#include "script/findallrecord.h"
#include "script/script.h"
#include "script/scriptdlgs.h"
#include "script/scriptmgr.h"
#include "script/scriptrecord.h"

#include <memory>

namespace {

// The window a document's script messages stand over: the document's own window.
CWnd* DocumentScriptWindow(CTarnvaleDoc* document)
{
    // A document without a view gives a null window, and the message boxes then get null as their
    // owner.
    POSITION pos = document->GetFirstViewPosition();
    CView* view = pos ? document->GetNextView(pos) : nullptr;
    return view ? view->GetParentFrame() : nullptr;
}

// Keeps no state of its own: what it makes is stored in the document (fProxy, fCompiledScript) or
// handed to the caller, so the one static instance below can serve any number of documents.
class CDocumentScripts : public CDocumentScriptObserver {
public:
    CScriptProxyObject* GetDocumentProxy(CTarnvaleDoc* document) override
    {
        // Made at the first request and kept in the document, so later requests get the same
        // object. A request for an existing object adds no reference to it.
        if (!document->fProxy)
            document->fProxy = new CDocProxyObject(document);
        return document->fProxy;
    }
    void VacateDocumentProxy(CDocProxyObject* proxy) override { proxy->Vacate(); }
    void DocumentMethodFinished(CDocProxyObject* proxy) override { proxy->MethodFinished(); }

    std::unique_ptr<CFindAllEventHandler> MakeFindAllHandler(const CString& defaultFileName) override
    {
        return std::make_unique<CScriptedFindAllHandler>(defaultFileName);
    }
    void DeleteFindAllResult(CScriptRecord* record) override { delete record; }

    CScriptLineSource* MakeScriptLineSource(CTarnvaleDoc* document) override
    {
        // Nothing here keeps the new source, so whoever asked for it has to delete it.
        if (!document->IsServerDocument())
            return new CWKLocalDocScriptLineSource(document);
        return new CRemoteDocScriptLineSource(document);
    }
    int CompileDocument(CTarnvaleDoc* document, int showSuccess) override;
    void RunDocumentScript(CTarnvaleDoc* document) override
    {
        // The document keeps ownership (get, not release), in contrast to RunScriptFile, which
        // gives its script to the manager. Without a compiled script the call does nothing.
        if (CScript* script = document->fCompiledScript.get())
            GetEditorApp().RunTransientScript(script);
    }
    void SaveDocumentScript(CTarnvaleDoc* document, const char* fileName) override;
    void DisposeOfScript(CScript* script) override
    {
        // A run may still be using the script, so the manager, where there is one, decides when it
        // is freed; without a manager it is deleted at once.
        if (gScriptManager)
            gScriptManager->DisposeOfScript(script);
        else
            delete script;
    }
    CString GetScriptName(const CScript* script) override { return script->GetName(); }

    BOOL AskCompiledScriptPath(CString& path) override
    {
        CScriptFileDialog dialog(false, "ksc", "", "Compiled scripts (*.ksc)|*.ksc|All files (*.*)|*.*||", false);
        // The path is written only after a choice was made, so a cancelled dialog leaves the
        // caller's string as it was.
        if (dialog.DoModal() != IDOK || dialog.GetPaths().empty())
            return FALSE;
        path = dialog.GetPaths().front();
        return TRUE;
    }
    BOOL RunScriptFile(const CString& fileName) override;
    BOOL IsScriptRunning() override { return gScriptManager && gScriptManager->Running(); }
};

// Puts a new script in fCompiledScript before compiling, so the earlier compiled script is gone
// even when the new text fails. After a failure the document holds no script, and
// RunDocumentScript and SaveDocumentScript then do nothing.
int CDocumentScripts::CompileDocument(CTarnvaleDoc* document, int showSuccess)
{
    std::unique_ptr<CScriptLineSource> source(document->GetScriptLineSource());
    document->fCompiledScript.reset(new CScript);
    CScript* script = document->fCompiledScript.get();
    script->SetName(document->GetUIName());
    CScriptError error = script->CompileFromLineSource(gScriptManager, source.get());
    if (!error.Error()) {
        if (showSuccess)
            AfxMessageBoxOver(DocumentScriptWindow(document), "No errors.", MB_OK);
        return TRUE;
    }
    // Error -3 is the one failure that is neither logged nor shown; the result is still FALSE.
    if (error.fNumber != -3) {
        // Named as a run-time error is, and kept in the Script Control log.
        if (error.fScriptName.IsEmpty())
            error.fScriptName = document->GetUIName();
        LogScriptCompileError(error);
        AfxMessageBoxOver(DocumentScriptWindow(document), GetNamedScriptCompileErrorMessage(error), MB_OK);
    }
    document->fCompiledScript.reset();
    return FALSE;
}

void CDocumentScripts::SaveDocumentScript(CTarnvaleDoc* document, const char* fileName)
{
    CScript* script = document->fCompiledScript.get();
    if (!script)
        return;
    // The caller gets no result: a failed save shows itself only through ReportScriptError.
    CScriptError error = script->Save(fileName);
    if (!error.Error())
        return;
    if (error.fScriptName.IsEmpty())
        error.fScriptName = document->GetUIName();
    GetEditorApp().ReportScriptError(error);
}

BOOL CDocumentScripts::RunScriptFile(const CString& fileName)
{
    // A script posted before the program began to end does not start.
    if (!gScriptManager || GetEditorApp().IsExiting())
        return FALSE;
    CScriptError error;
    CScript* script = gScriptManager->MakeScriptFromFile(fileName, error);
    if (!script) {
        // The file name stands in as the script's name when the error brings none.
        if (error.fScriptName.IsEmpty())
            error.fScriptName = fileName;
        GetEditorApp().ReportScriptError(error);
        return FALSE;
    }
    GetEditorApp().RunTransientScript(script);
    // The manager frees the script once its run no longer needs it.
    gScriptManager->DisposeOfScript(script);
    // TRUE says that the script was loaded and its run requested, not that the run succeeded. The
    // script already belongs to the manager here and must not be touched again.
    return TRUE;
}

} // namespace

void RegisterDocumentScriptObserver()
{
    // Made at the first call and alive until the program ends, so the pointer handed over stays
    // valid; a second call just sets the same observer again.
    static CDocumentScripts observer;
    SetDocumentScriptObserver(&observer);
}
