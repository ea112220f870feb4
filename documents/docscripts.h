// What the documents ask of the scripting side: a document's script object and word that a method
// a script waits on has finished, the record a script gets from a find-all, compiling a document's
// text as a script, saving and running compiled scripts, and whether a script runs. The scripting
// side registers its observer when the application is made; without one there are no script
// objects, no scripts and no find-all records.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

#include <memory>

class CDocProxyObject;
class CFindAllEventHandler;
class CScript;
class CScriptLineSource;
class CScriptProxyObject;
class CScriptRecord;
class CTarnvaleDoc;

class CDocumentScriptObserver {
public:
    virtual ~CDocumentScriptObserver() = default;

    // --- The document's script object -----------------------------------------------------------
    // The document's script object, made into its fProxy on first demand (the document holds the
    // first reference).
    virtual CScriptProxyObject* GetDocumentProxy(CTarnvaleDoc* document) = 0;
    // The document is gone: scripts still holding its object keep it as an orphan.
    virtual void VacateDocumentProxy(CDocProxyObject* proxy) = 0;
    // A method of the document's object that a script waits on has finished.
    virtual void DocumentMethodFinished(CDocProxyObject* proxy) = 0;

    // --- Find-all results -----------------------------------------------------------------------
    // A receiver of a find-all's files and lines that builds the record a script gets; a file
    // reported as "." is filed under the default file name.
    virtual std::unique_ptr<CFindAllEventHandler> MakeFindAllHandler(const CString& defaultFileName) = 0;
    // Frees a find-all result nobody took.
    virtual void DeleteFindAllResult(CScriptRecord* record) = 0;

    // --- The document as a script ---------------------------------------------------------------
    // A new line source over the document's text, owned by the caller.
    virtual CScriptLineSource* MakeScriptLineSource(CTarnvaleDoc* document) = 0;
    // The document's CompileAsScript, RunScript and SaveScript.
    virtual int CompileDocument(CTarnvaleDoc* document, int showSuccess) = 0;
    virtual void RunDocumentScript(CTarnvaleDoc* document) = 0;
    virtual void SaveDocumentScript(CTarnvaleDoc* document, const char* fileName) = 0;
    // Frees a compiled script, through the script manager (which keeps one a run still uses).
    virtual void DisposeOfScript(CScript* script) = 0;
    // The script's name ("" when it has none).
    virtual CString GetScriptName(const CScript* script) = 0;

    // --- Script files and runs ------------------------------------------------------------------
    // Asks for the file to save a compiled script in; FALSE when none was chosen.
    virtual BOOL AskCompiledScriptPath(CString& path) = 0;
    // Loads a script file and runs it as a transient script; errors are reported. FALSE when it
    // could not be loaded (or there is no script manager).
    virtual BOOL RunScriptFile(const CString& fileName) = 0;
    // True while a script runs.
    virtual BOOL IsScriptRunning() = 0;
};

// The observer; null takes the registration back.
void SetDocumentScriptObserver(CDocumentScriptObserver* observer);
// The registered observer, null while none is.
CDocumentScriptObserver* GetDocumentScriptObserver();
