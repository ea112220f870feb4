// The document as a script: its line source, compiling its text, running and saving the result.
#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "foundation/msgformat.h"
#include "platform/ui/msgbox.h"
#include "script/docsource.h"
#include "script/script.h"
#include "script/scriptmgr.h"

#include <memory>

void CTarnvaleDoc::TScriptDisposer::operator()(CScript* script) const
{
    if (gScriptManager)
        gScriptManager->DisposeOfScript(script);
    else
        delete script;
}

CScriptLineSource* CTarnvaleDoc::GetScriptLineSource()
{
    if (!IsServerDocument())
        return new CWKLocalDocScriptLineSource(this);
    return new CRemoteDocScriptLineSource(this);
}

int CTarnvaleDoc::CompileAsScript(int showSuccess)
{
    std::unique_ptr<CScriptLineSource> source(GetScriptLineSource());
    fCompiledScript.reset(new CScript);
    fCompiledScript->SetName(GetUIName());
    CScriptError error = fCompiledScript->CompileFromLineSource(gScriptManager, source.get());
    if (!error.Error()) {
        if (showSuccess)
            AfxMessageBox("No errors.", MB_OK);
        return TRUE;
    }
    if (error.fNumber != -3) {
        CString line, message;
        line.Format("%d", static_cast<int>(error.fLine + 1));
        CString number;
        number.Format("%ld", error.fNumericParameter);
        const UINT id = static_cast<UINT>(3000 + error.fNumber);
        if (!error.fStringParameter.IsEmpty())
            WKFormatMessage(message, id, line, error.fStringParameter, number);
        else
            WKFormatMessage(message, id, line, number);
        if (message.IsEmpty())
            WKFormatMessage(message, 3219, line);
        AfxMessageBox(message, MB_OK);
    }
    fCompiledScript.reset();
    return FALSE;
}

void CTarnvaleDoc::RunScript()
{
    if (fCompiledScript)
        GetEditorApp().RunTransientScript(fCompiledScript.get());
}

void CTarnvaleDoc::SaveScript(const char* fileName)
{
    if (!fCompiledScript)
        return;
    CScriptError error = fCompiledScript->Save(fileName);
    if (!error.Error())
        return;
    if (error.fScriptName.IsEmpty())
        error.fScriptName = GetUIName();
    GetEditorApp().ReportScriptError(error);
}
