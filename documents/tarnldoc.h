// CWKLocalDoc: the document of a file on the local disk. It offers the document interface of
// CTarnvaleDoc, but its lines live in a TLocalFileEditor and every change is applied to the line
// cache and the editor at once: there is no host, no transaction and no reply. Saving writes the
// file through the editor's safe save; a close that saves first closes only after the save worked.
#pragma once

#include "text/localfed.h"
#include "documents/tarnedoc.h"
#include "foundation/editerror.h"

#include "platform/ui/winmsg.h"

#include <atomic>
#include <mutex>
#include <thread>

class CFindAllEventHandler;
class CLocalFindAllProcessMonitor;
class CPasteManager;
class TLineGroup;
class TUndoLineGroup;
class CShift;
class TEditorFindAllCommand;
class TEditorSearchCommand;
class TStringSearch;

// A running list include: the worker thread and its stop flag. The worker stops at the next line
// it looks at once asked to; deleting the object stops the worker and waits for it.
class TListIncludeThread {
public:
    TListIncludeThread() = default;
    TListIncludeThread(const TListIncludeThread&) = delete;
    TListIncludeThread& operator=(const TListIncludeThread&) = delete;
    ~TListIncludeThread();

    void RequestStop() { fStop.store(true); }
    bool StopRequested() const { return fStop.load(); }
    // Waits for the worker's end.
    void Join();
    void Stop() { RequestStop(); Join(); }
    // The window the worker posts WM_USER + 1 to when it has ended; posted at once when it has
    // ended already. Null: nobody is told.
    void AttachWindow(HWND window);
    bool HasFinished();

private:
    friend class CWKLocalDoc;
    void Finished();

    std::thread fThread;
    std::atomic<bool> fStop{false};
    std::mutex fLock;
    bool fFinished = false;   // under fLock
    HWND fWindow = nullptr;   // under fLock
};

class CWKLocalDoc : public CTarnvaleDoc {
public:
    CWKLocalDoc();
    ~CWKLocalDoc() override;

    // --- Open, new, save, revert, close ------------------------------------------------------------
    BOOL OnOpenDocument(const char* path) override { return OnOpenDocument(path, 0, 0, nullptr); }
    // A new, empty document without a file.
    virtual BOOL OnNewDocument(const char* path, BOOL discardOnClose);
    // Opens the file; on failure the error (empty when the file is open in another document,
    // which is then activated) goes to *error when given.
    virtual BOOL OnOpenDocument(const char* path, int readOnly, int openOption, CEditError* error);
    // Saves in place (null) or under a new name; TRUE when the file was written. A file another
    // program changed or added to since it was read is overwritten only when the person says so
    // (a run with nobody to ask gets the save's error).
    virtual BOOL OnSaveDocument(const char* path) { return SaveLocalFile(path, 0); }
    // The same, overwriting such a file without asking when allowOverwrite is set (a script that
    // allowed overwriting).
    BOOL SaveLocalFile(const char* path, tLocalAllowOverwrite allowOverwrite);
    void FileSave() override;
    // Saves in place, or through Save As for a document that has no file yet.
    void OnFileSave() override;
    // Asks for a file name with the system's save dialog and saves there; TRUE when saved.
    virtual BOOL SaveAsWithDialog();
    void OnFileSaveAs() override { SaveAsWithDialog(); }
    void OnCloseDocument() override;
    BOOL CanCloseFrame(CFrameWnd* frame) override;
    void DoFileClose() override;
    // Saves a modified document first unless discard is set; closes only when nothing is left
    // unsaved. 1 when the document was closed (it is gone then), 0 when it stays open.
    virtual int DoFileClose(int discard, int second);
    void DoRevert() override;
    // Opens the file the selection (or, without one, the word at the caret) names: a connection
    // name, a colon and a host path open a host file, anything else a local file; a relative local
    // name is taken from the document's own folder.
    virtual void OnOpenSelection();
    // File Close, Save (enabled while modified) and Save As (always enabled).
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

    // Writes every line of the document, as the editor holds it now, to a new file at path (the
    // lines that cannot be read from the file go to *missing as in the host document's version).
    BOOL SaveHeldLinesAs(const CString& path, CString* missing) override;

    // --- Lines ------------------------------------------------------------------------------------
    int GetLinesIntoCache(long first, long count, int force) override;
    long RequestLines(long first, long count, long byteLimit, TTXTracker* tracker) override;
    int SelectionInCache(const CSelectionDescriptor&) override { return 1; }

    // --- Small overrides ----------------------------------------------------------------------------
    long GetLineTermType() override;
    void SetLineTermType(long type) override;
    void SetDocumentWidth(long width) override;
    CString GetUIName() override { return GetPathName(); }
    int IsServerDocument() override { return 0; }
    BOOL IsLive() override { return FALSE; }
    BOOL GetNumberedFile() override { return FALSE; }
    int BeginTransaction() override { return 1; }
    int EndTransaction(int) override { return 1; }
    int UndoTransaction() override { return 1; }
    void ServerUndo(long line, long mode, long ignored) override;
    void ServerRedo(long line, long mode, long ignored) override;
    // Names of local files compare exactly, as the file system does.
    BOOL CompareCanonicalFilename(const char* name) override { return fActualFilename == (name ? name : ""); }
    BOOL CanonicalFilenameContains(const char* part) override;
    void ForceAnalysis() override;

    // --- Editing ------------------------------------------------------------------------------------
    TEditorTypingCommand* BeginTyping(CSelectionDescriptor selection, TRCAddress caret, CDocView* view) override;
    void EndTyping() override;
    void IssueReplaceLines(long first, long oldCount, long newCount) override;
    int DeleteRange(long startRow, long startColumn, long endRow, long endColumn, etDocSendToServerOption send,
                    etDocUpdateDisplayOption display) override;
    // Appends a line after `after` (-1: before the first line) to the file only; the cache is the
    // caller's business.
    virtual void InsertLineAfter(long after, const char* text, long length);
    // Shifts the lines' text left (direction 0) or right by `amount` columns. Lines that cannot be
    // shifted stay as they were and are reported.
    int ShiftColumn(long first, long last, long amount, int direction) override;
    // Spaces to TABs and TABs to spaces; lines that do not fit stay and are reported.
    void EntabRange(long first, long last) override;
    void DetabRange(long first, long last) override;
    // Inserts the text at a column of every line (tarnldoc_edit.cpp).
    int InsertColumn(long first, long last, long rightMargin, long column, const TCoreRorudLine* text) override;

    // --- Clipboard, paste and rectangles (tarnldoc_edit.cpp) ----------------------------------------
    int DeleteRectangle(CSelectionDescriptor selection, etDocSendToServerOption send, etDocUpdateDisplayOption display,
                        etDocFillWithSpacesOption fill) override;
    void CopyRangeToClipboard(CSelectionDescriptor selection, etDocExpandTabsOption expandTabs) override;
    void InsertClipboard(TRCAddress at, TRCAddress* caret) override;
    long InsertTextFromClipboard(TRCAddress at, TRCAddress* caret, int send) override;
    int PasteRectangular(const CSelectionDescriptor& rectangle, etDocUpdateDisplayOption display) override;
    void PasteFromAlienClipboard(TRCAddress at, long lines) override;
    void PasteFinished(CPasteManager* manager, long linesAdded) override;
    int InsertTextFromLineGroup(TLineGroup* group, TRCAddress at, TRCAddress* end, int send) override;
    int ReplaceTextFromLineGroup(TLineGroup* group, long first) override;
    BOOL CopyRangeToLineGroup(TUndoLineGroup* group, TRCAddress start, TRCAddress end) override;

    // --- Search and replace -------------------------------------------------------------------------
    virtual int StartSearch(TEditorSearchCommand* command);
    virtual int StartReplace(TEditorSearchCommand* command, int redo);
    virtual void UndoReplace(TEditorSearchCommand* command);
    virtual void RedoReplace(TEditorSearchCommand* command);
    virtual bool IsResultWithinSearchBoundaries(const TLocalEditSearchResult& result,
                                                const TEditorSearchCommand* command);
    // The matcher for the command (owned by the caller), or null after reporting an invalid pattern.
    TStringSearch* CreateStringSearch(const TEditorSearchCommand* command);

    // --- List include (tarnldoc_include.cpp) --------------------------------------------------------
    // The find-all of a script: the list include with the result record kept as the document's
    // find-all result.
    void DoScriptedListInclude(TEditorFindAllCommand* command) override;
    // Reports every matching line of the document to the handler and, as the command asks, the
    // matching lines of the files its lines include, each file once. The search runs on a worker
    // thread under the progress monitor; the call returns when the worker has ended (or was
    // cancelled and has stopped). A cancel or an error is reported. TRUE when the search ran to
    // its end; FALSE when nothing could be started (an invalid pattern, reported), it was
    // cancelled, or the document was closed meanwhile (it is gone then).
    virtual BOOL DoScriptedListInclude(TEditorFindAllCommand* command, CFindAllEventHandler* handler);
    // Starts the worker of a list include (owned by the caller, whose deletion stops it); null
    // after reporting why nothing was started.
    TListIncludeThread* CreateListIncludeThread(const TEditorFindAllCommand* command, CFindAllEventHandler* handler);
    // The editor of the local document open on the file at path, or null.
    virtual TLocalFileEditor* FindEditorForLocalFile(const char* path);
    // Stops every running list include and waits for its worker (their workers read the editors
    // of open local documents).
    static void StopListIncludes();
    static bool ListIncludeRunning();

    // --- Errors ------------------------------------------------------------------------------------
    // The edit error for an editor error, reported unless silent.
    virtual CEditError ReportEditFailure(TLocalEditError& error, bool silent);

    TLocalFileEditor* GetEditor() const { return fEditor; }
    BOOL GetDiscardOnClose() const { return fDiscardOnClose; }
    // The last find result: line, column, length.
    long fLastFindLine = -1, fLastFindColumn = 0, fLastFindLength = 0;
    long GetLastFoundLine() override { return fLastFindLine; }
    long GetLastFoundColumn() override { return fLastFindColumn; }
    long GetLastFoundLength() override { return fLastFindLength; }
    CString GetLastSearchString() override { return fLastSearchString; }
    CString fLastSearchString;

protected:
    // Asks whether to save a modified document (and saves it); TRUE when it may close now.
    virtual BOOL SaveModified();
    // A column-engine operation over the lines first .. last, read from and written to the
    // editor; reports lines that could not be converted. False when an editor error ended it.
    bool ConvertLines(long first, long last, int operation, long firstColumn, long messageWhenSkipped);
    // Entab or detab (kcmEntab, kcmDetab) of a line range, with the views told.
    void ConvertRange(long first, long last, int mode);
    void ChooseLanguage();
    void ApplyLocalPreferences(bool keepTerminator);
    void CheckLineCounts(const char* function, const char* format, int kind);

    CLocalFindAllProcessMonitor* fListIncludeMonitor = nullptr;   // while this document's list include runs
    bool fDeleteAfterListInclude = false;   // closed meanwhile: deleted when its list include returns
    std::shared_ptr<bool> fDeletedDuringListInclude;   // set true by the deletion of a closed document
    CShift* fUpshift = nullptr;             // owned
    TLocalFileEditor* fEditor = nullptr;    // owned
};
