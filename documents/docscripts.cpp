// The scripting side's observer, and the document as a script: its line source, compiling its
// text, running and saving the result, all carried out by the observer.
#include "documents/docscripts.h"

#include "documents/tarnedoc.h"

namespace {

CDocumentScriptObserver* gDocumentScriptObserver = nullptr;

} // namespace

void SetDocumentScriptObserver(CDocumentScriptObserver* observer) { gDocumentScriptObserver = observer; }

CDocumentScriptObserver* GetDocumentScriptObserver() { return gDocumentScriptObserver; }

// Only the scripting side makes compiled scripts, so there is one to free only with an observer.
void CTarnvaleDoc::TScriptDisposer::operator()(CScript* script) const
{
    if (CDocumentScriptObserver* scripts = GetDocumentScriptObserver())
        scripts->DisposeOfScript(script);
}

CScriptLineSource* CTarnvaleDoc::GetScriptLineSource()
{
    CDocumentScriptObserver* scripts = GetDocumentScriptObserver();
    return scripts ? scripts->MakeScriptLineSource(this) : nullptr;
}

int CTarnvaleDoc::CompileAsScript(int showSuccess)
{
    CDocumentScriptObserver* scripts = GetDocumentScriptObserver();
    if (!scripts) {
        fCompiledScript.reset();
        return FALSE;
    }
    return scripts->CompileDocument(this, showSuccess);
}

void CTarnvaleDoc::RunScript()
{
    if (CDocumentScriptObserver* scripts = GetDocumentScriptObserver())
        scripts->RunDocumentScript(this);
}

void CTarnvaleDoc::SaveScript(const char* fileName)
{
    if (CDocumentScriptObserver* scripts = GetDocumentScriptObserver())
        scripts->SaveDocumentScript(this, fileName);
}
