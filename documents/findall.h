// Find-all results: the receiver of the files and lines a find-all reports (the scripting side
// gives the one that builds from them the record a script gets: documents/docscripts.h), and the
// monitor of a local document's find-all.
#pragma once

#include "foundation/editerror.h"
#include "host/procmon.h"
#include "platform/core/cstring.h"

#include <memory>

class CScriptRecord;
class CWKLocalDoc;
class TEditorFindAllCommand;
class TListIncludeThread;

class CFindAllEventHandler {
public:
    // A new file record; false when it could not be kept.
    virtual bool FileEncountered(CString name, long errorCode, CString errorText) = 0;
    // A matching line of the current file (line counted from 0, the host's line number).
    virtual bool LineEncountered(const char* text, long length, long line, long lineNumber) = 0;
    virtual ~CFindAllEventHandler() = default;
    // The result, which the caller takes over.
    virtual CScriptRecord* GetFinalRecord() = 0;
};

// Find-all on a local document: the list include runs on its worker thread while this monitor's
// dialog waits (hidden for its first two seconds). The worker ends the wait when it is done; Cancel
// ends it at once and stops the worker. The worker has ended before RunProcess returns.
class CLocalFindAllProcessMonitor : public CServerProcessMonitor {
public:
    CLocalFindAllProcessMonitor(CWKLocalDoc* document, TEditorFindAllCommand* command, CFindAllEventHandler* handler);
    ~CLocalFindAllProcessMonitor() override;

    virtual bool Cancelled() const { return fCancelled; }
    // False when no worker could be started (the document reported why; no dialog was shown).
    virtual bool RunProcess();
    virtual CWKLocalDoc* GetDocument() { return fDocument; }
    virtual bool Error() const { return fError.fType != yeNoError; }
    virtual CEditError GetEditError() const { return fError; }

    void DoCancel() override;
    // Ends the wait without a cancel (the document is closing); the worker is stopped.
    void Abandon();

protected:
    BOOL OnInitDialog() override;
    void OnDestroy() override;

    std::unique_ptr<TListIncludeThread> fThread;   // null until started
    TEditorFindAllCommand* fCommand;
    CWKLocalDoc* fDocument;
    CFindAllEventHandler* fHandler;   // not owned
    bool fCancelled = false;
    CEditError fError;                // never set by the monitor itself
};
