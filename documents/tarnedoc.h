// CTarnvaleDoc: the host-backed document and the common interface of every document.
//
// A host document keeps the lines of a file that lives on the host in a line cache, asks the
// host-side editor server for the lines its views need, and hears the server's replies through
// two transaction trackers: the default tracker carries the document's own requests, the second
// one the follow-up requests it sends by itself (a reply through it never completes a script's
// method). The document never waits: it sends a request, marks itself busy and returns; the reply
// handler finishes the work. Views hear about changes only through update hints.
//
// The members are defined in documents/hostdoc/: tarnedoc.cpp and a tarnedoc_*.cpp file for each
// concern the sections below name.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "documents/editoptions.h"
#include "foundation/editerror.h"
#include "foundation/rorudline.h"
#include "foundation/tabbitmap.h"
#include "host/tracker.h"
#include "platform/core/collections.h"
#include "platform/core/cstring.h"
#include "platform/core/logfont.h"
#include "platform/core/types.h"
#include "platform/ui/cdocument.h"
#include "platform/ui/cprint.h"
#include "protocol/txcodes.h"
#include "documents/seldesc.h"

#include <cstdint>
#include <semaphore>

class CDocArchive;
class CEditError;
class CKServerConnection;
class CLanguage;
class CDecorator;
class CFont;
class TCacheManager;
class TCharsetTranslator;
class TEditorCommand;
class TEditorTypingCommand;
class TEditorSearchCommand;
class TDocUndoTXTracker;
class TEditorFindAllCommand;
class TTaggedYarloPacket;
class CScriptRecord;
class CSearchDialog;
class CGotoDialog;
class CForceCloseDialog;
class CCmdUI;
class CDocumentPreview;
class CDocumentPrint;
class CPrintManager;
class CPrintPreviewWnd;
class CKPageSetupDialog;
class CTarnvaleDoc;
class CDocView;

// Document states.
enum etDocState : int32_t {
    kdsNone = 0,          // constructed
    kdsOpening = 1,       // open or new-file request sent
    kdsOpenOnRemote = 2,  // open on the host
    kdsClosing = 3,       // close request sent
    kdsResyncing = 4,     // resynchronisation requested
    kdsSendFailed = 5     // a request could not be sent, or the framework closed the document
};

enum etWrapOption : int32_t { kWrapNone = 0, kWrapAtWidth = 1 };

// Whether DetabbedColumn counts the columns behind a line's end (0) or stops at the text (1).
enum etDocPinDetabbedOption : int32_t { kDontPinDetabbed = 0, kPinDetabbed = 1 };

// Cache set-up states (0: lines are supplied to every caller).
enum etCacheState : int32_t { kcsNone = 0, kcsSetup = 1 };

// Sizes.
const long kMaxDocumentWidth = 8172;      // the largest width a host allows
const long kDefaultDocumentWidth = 255;   // width of a document before the open reply
const long kDocCacheBlocks = 100;
const int kCursorStackSize = 10;
const long kReplaceLinesBufferSize = 12288;   // most bytes of one replace or insert request

// The document's tracker: hands every reply to the document.
class TDocTXTracker : public TTXTracker {
public:
    explicit TDocTXTracker(CTarnvaleDoc* document) : fDocument(document) {}
    void OnReceivedMessage(DWORD* message, long length) override;
    void OnUnreadableReply() override;
    CTarnvaleDoc* GetDocument() const { return fDocument; }

private:
    CTarnvaleDoc* fDocument;
};

class CTarnvaleDoc : public CDocument {
public:
    CTarnvaleDoc();
    ~CTarnvaleDoc() override;

    // --- Framework operations --------------------------------------------------------------------
    // Opens the host file "connection:path" with zeros for the options.
    BOOL OnOpenDocument(const char* name) override { return OnOpenDocument(name, 0, 0, 0, 0, 0); }
    // The framework drops the document: state 5, then the close with flags -1.
    void OnCloseDocument() override;
    BOOL CanCloseFrame(CFrameWnd* frame) override;
    // Modified while the flag is set, and while a typing sequence is open: its keystrokes are in
    // the window but nowhere else yet.
    BOOL IsModified() override { return CDocument::IsModified() || fCurrentTypingCommand != nullptr; }
    void SetModifiedFlag(BOOL modified = TRUE) override;

    // --- Open, new file, temporary documents, close ------------------------------------------------
    virtual BOOL OnOpenDocument(const char* name, int readOnly, int openCopy, int forceUnnumbered, int extraFlag,
                                long recordLength);
    virtual BOOL OnNewDocument(const char* name, long languageCode, long recordLength, bool newFileOption);
    // Opens a host file without a window; the reply goes to the caller's tracker.
    virtual BOOL OpenAsTemporary(CKServerConnection* connection, TTXTracker* tracker, const char* path, int readOnly);
    virtual void CloseTemporaryDocument(long flags);
    // Closes the file on the host with the close flags (-1: drop the document without the host).
    virtual void OnCloseDocument(long flags);
    // Forgets the document: stacks emptied, open-file count down, frames and document destroyed.
    // Touch nothing of the document after it returns.
    virtual void CleanupOnClose();
    // Saves a modified live document and keeps it open.
    virtual void AutoPost();
    // 16 when the server time stamps are to be checked, else 0.
    virtual long VariableCloseFlags();
    // The force-close prompt while it is shown (null otherwise), and where the prompt learns that
    // the document went while it was up.
    CForceCloseDialog* fForceCloseDialog = nullptr;
    bool* fForceCloseGone = nullptr;
    // Ends the force-close prompt, when it is up, with the result: the close it asks about
    // finished or can no longer finish.
    void EndForceClosePrompt(int result);

    // --- Reply dispatch ----------------------------------------------------------------------------
    // A reply through one of the document's trackers (the whole body, header included).
    virtual void OnReceivedMessage(long* body, long bytes, TTXTracker* tracker);
    // The connection received a reply it could not read, which may have been the document's: a
    // document still opening fails its open; an open one asks again for the lines it waits for.
    virtual void OnUnreadableReply();
    virtual int ProcessTaggedOpenResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessGetLinesResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessUpdateAttributeResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessDeleteColumnResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessInsertColumnResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessShiftColumnResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessTabLineResponse(long* body, long bytes, TTXTracker* tracker);
    // The host's answer to ResyncWithServer: its line count, and the document takes commands again.
    virtual int ProcessResyncResponse(long* body, long bytes, TTXTracker* tracker);
    // The replies to a close or save: the untagged close reply (code 4) and the tagged close-file
    // reply (code 22); both end in ProcessCloseReturn (documents/hostdoc/tarnedoc_save.cpp).
    virtual int ProcessCloseResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessCloseFileResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessCloseReturn(long error, const CString& text, TTXTracker* tracker);
    // Whether the document still waits for the answer to a close or save it sent (false once
    // that wait was given up: an answer then comes late).
    bool AwaitsCloseReply();
    bool fCloseReplyDue = false;   // a close or save went out and its answer has not come
    // Close and save requests on their way, oldest first. The host answers the requests of a
    // session in order, so each answer is that of the oldest one still unanswered: one whose wait
    // was given up keeps its place, and its answer, when it comes, is its own and never taken for
    // a later request's. What each will have written is recorded when it goes out.
    struct TCloseOut {
        long flags = 0;
        long changeCount = 0;     // fChangeCount when it went out
        long saveDepth = 0;       // the undo depth and whether undo can come back to it
        bool saveReachable = false;
        bool givenUp = false;     // the wait for its answer ended (time-out, Stop)
    };
    std::deque<TCloseOut> fClosesOut;
    // A close or save went out with these flags (after NoteSaveSent).
    void NoteCloseSent(long flags);
    // Whether a close or save whose wait was given up is still unanswered.
    bool GivenUpCloseOut() const;
    // A close answered after its wait was given up: the host closed its file, the window stays
    // (read-only, every line kept) and closing it offers the text as a local file.
    // known: the request is the one answered (else its flags are not known).
    void KeepAfterHostClosedFile(const TCloseOut& request, bool known);
    bool fHostClosedFile = false;

    // --- Lines -------------------------------------------------------------------------------------
    virtual int GetLinesForDisplay(long first, long count);
    virtual int GetLinesIntoCache(long first, long count, int priority);
    virtual long RequestLines(long first, long count, long byteLimit, TTXTracker* tracker);
    virtual long CurrentServerLineOffset(long first, long count);
    virtual void RequestUnsatisfied(long first, long count);
    virtual int SetDisplayLock(int lock);
    virtual int GetLineText(long line, char const** text, int* length);
    virtual const TCoreRorudLine* GetLineReference(long line);
    virtual TCoreRorudLine* GetMutableLineReference(long line);
    virtual long CountCharactersInRange(long first, long count);
    virtual long CountCharactersInSelection(const CSelectionDescriptor& selection);
    virtual int SelectionInCache(const CSelectionDescriptor& selection);
    virtual void LineUpdated(long line);
    virtual void IssueReplaceLines(long first, long oldCount, long newCount);
    // Writes header words 0-2 of an untagged request (code and word 1 big-endian, the document as
    // the tracking placeholder).
    virtual void FillTXHeader(DWORD* header, long code, long word1, CDocument* document);
    // Sends a finished request through the default tracker; 0 (and state 5) when it failed.
    virtual int SendRequest(char* body, int bytes);
    virtual void ForceServerError(int unused);
    virtual void ResyncWithServer();
    // Asks the views to redraw a line range (tarnedoc_edit.cpp).
    virtual void InvalidateLineDisplay(long line, long count);

    // --- Attributes --------------------------------------------------------------------------------
    virtual void SendUpdateAttribute(etYarloTag tag, long value);
    virtual void SetDocumentWidth(long width) { SendUpdateAttribute(tagDocumentWidth, width); }

    // --- Simple accessors ----------------------------------------------------------------------------
    virtual etWrapOption GetWrapOption() { return fWrapOption; }
    virtual int IsServerDocument() { return 1; }
    virtual BOOL IsLive() { return fLive; }
    virtual long GetLineCount() { return fDocumentLineCount; }
    virtual long GetDocumentWidth() { return fDocumentWidth; }
    virtual long GetMaximumDocumentWidth() { return fMaximumDocumentWidth; }
    // Columns taken by the change-tag area: 8 in tagged COBOL lines, else none.
    virtual long GetTagAreaWidth() { return fLanguageCode == 4 ? 8 : 0; }
    virtual CString GetActualFilename() { return fActualFilename; }
    // Whether the file's name on its host is the name (or contains the part), as the host
    // compares names (tarnedoc_canonical.cpp).
    virtual BOOL CompareCanonicalFilename(const char* name);
    virtual BOOL CanonicalFilenameContains(const char* part);
    virtual BOOL GetNumberedFile() { return fNumberedFile; }
    virtual const unsigned char* GetTabBitmap() { return fTabBitmapSubstitute ? fTabBitmapSubstitute : fTabBitmap; }
    virtual const unsigned char* GetGuideBitmap()
    {
        return fGuideBitmapSubstitute ? fGuideBitmapSubstitute : fGuideBitmap;
    }
    // Copies the bitmap and records it (UpdateDocArchiveTabs).
    virtual void SetTabBitmap(const unsigned char* bitmap);
    virtual BOOL KConvertTabsToSpaces(TRCAddress address);
    virtual BOOL KAutoindent() { return fAutoindent; }
    virtual BOOL KTrailingBlanksSignificant() { return fTrailingBlanksSignificant; }
    virtual BOOL KDisplayDetabbedColumn() { return fDisplayDetabbedColumn; }
    virtual BOOL KShowInvisibles() { return fShowInvisibles; }
    virtual BOOL IsNewFile() { return fNewFile; }
    virtual CString GetCobXString() { return fCOBXTagText; }
    virtual BOOL GetDisplayCobXTags() { return fDisplayCOBXTags; }
    virtual CSelectionDescriptor GetSelection() { return fSelection; }
    virtual int GetSelection(long& startRow, long& startColumn, long& endRow, long& endColumn);
    virtual TDocTXTracker* GetDefaultTracker() { return fTracker; }
    virtual TDocTXTracker* GetSecondTracker() { return fSecondTracker; }
    virtual CString GetUIName() { return fUIName; }
    virtual CString GetActivityString() { return fActivityString; }
    virtual BOOL SetMRUInhibitFlag(bool inhibit);
    virtual CString SetFilterString(const CString& filter);
    virtual CString GetFilterString() { return fFilterString; }
    // The connection while it lives; null once it was torn down (or before the document has one).
    virtual CKServerConnection* GetConnection() { return LiveConnection(); }
    virtual CString GetWorkfileName() { return fWorkfileName; }
    virtual TCharsetTranslator* GetTranslator() { return fTranslator; }
    virtual CLanguage* GetLanguage() { return fLanguage; }
    virtual void SetTemporary() { fTemporary = 1; }
    virtual BOOL IsTemporary() { return fTemporary; }
    virtual BOOL IsOpening() { return fDocState == kdsOpening; }
    virtual long GetLineTermType() { return 0; }
    virtual void SetLineTermType(long) {}
    virtual long GetCacheMaxFullLines() { return fMaxFullLines; }
    virtual void GetCacheStatistics(long& calls, long& requests, long& characters, long& overheadBytes, long& lines,
                                    long& fillPercent, long& blocks, long& lockedBlocks, long& pendingRequests,
                                    long& integrityCalls);
    virtual CView* GetFrontmostView();
    virtual long GetCurrentLine();
    // Stores the option and redraws every view.
    virtual void SetKShowInvisibles(int show);
    // The caret's line and column (or the selection's extent) as the frontmost view shows it.
    virtual CString GetLineDisplayString();
    // 1 while a search the host can interrupt is outstanding (printing is not yet counted).
    virtual int AbortableAsyncInProgress();
    // The text position of a visual column on the cached line; -1 when the line is not cached.
    virtual long VisualToPhysicalColumn(TRCAddress address);
    // False when the cursor stack is empty, else its top.
    virtual BOOL GetTopOfSelectionStack(CSelectionDescriptor* selection);
    // The favourites category of the file in its record; empty without one.
    virtual CString GetFavoriteLocation();

    // --- Selection stack and document menu commands (documents/hostdoc/tarnedoc_menu.cpp) ------
    // Routes the commands of the document's menus and their updates to the handlers below.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
    // Saves the selection on the cursor stack (a full stack loses its oldest entry).
    virtual void PushCursor();
    virtual void InvalidateCursorStack() { fCursorStackTop = -1; }
    // One saved range adjusted in place for a change of lines; 0 when it must be dropped.
    virtual int AdjustOneHighlightRange(TRCAddress& start, TRCAddress& end, long hintCode, const CUpdateHint* hint);
    virtual bool IsCursorOnStack() const { return fCursorStackTop >= 0; }
    // The text of a one-line selection in the frontmost view, without its line end; non-zero
    // when the text is not empty (documents/hostdoc/tarnedoc_searchui.cpp).
    virtual int GetSelectedTextIgnoringCR(CString& text);
    virtual void OnPushCursor() { PushCursor(); }
    virtual void OnPopCursor();
    virtual void OnUpdatePopCursor(CCmdUI* ui);
    virtual void OnMarkExchangeCaret();
    virtual void OnUpdateMarkExchangeCaret(CCmdUI* ui);
    virtual void OnMarkSelectToSaved();
    virtual void OnUpdateMarkSelectToSaved(CCmdUI* ui);
    // Print on host.
    virtual void OnFileList();
    virtual void OnUpdateFileList(CCmdUI* ui);
    virtual void OnOpenSelection();
    virtual void OnUpdateOpenSelection(CCmdUI* ui);
    virtual void OnSelectAll();
    virtual void OnUpdateSelectAll(CCmdUI* ui);
    virtual void OnFindPrevSelection();
    virtual void OnUpdateFindPrevSelection(CCmdUI* ui);
    virtual void OnShowInvisibles() { SetKShowInvisibles(!fShowInvisibles); }
    virtual void OnUpdateShowInvisibles(CCmdUI* ui);
    virtual void OnCopyPathname();
    virtual void OnUpdateCopyPathname(CCmdUI* ui);
    virtual void OnRunOnHost();
    virtual void OnUpdateRunOnHost(CCmdUI* ui);
    // A choice of the Add to favorites menu (command number 0xA800 upward).
    virtual void OnAddToFavorites(UINT command);
    virtual void OnRemoveFromFavorites();
    // The extension of the file's name / of a host path ("src/main.c" gives "c"; a path without
    // "/" or a name that starts or ends with the dot gives none).
    virtual CString GetFileExtension() { return FileExtensionFromRemotePath(fActualFilename); }
    static CString FileExtensionFromRemotePath(const CString& path);

    // --- Tab and column arithmetic -------------------------------------------------------------------
    virtual long NextTabColumn(long column);
    virtual long PriorTabColumn(long column);
    virtual long CharsToNextTabStop(long column) { return NextTabColumn(column) - column; }
    virtual long DetabbedColumn(const char* text, long length, long position, int pin);
    virtual long DetabbedColumn(TRCAddress address, int pin);

    // --- Undo and redo stacks ------------------------------------------------------------------------
    virtual void FlushUndoStack();
    virtual void FlushRedoStack();
    virtual void DisableUndo();
    virtual void PushOnUndoStack(TEditorCommand* command);
    virtual void PushOnRedoStack(TEditorCommand* command);
    virtual TEditorCommand* NextUndoCommand();
    virtual TEditorCommand* NextRedoCommand();
    virtual TEditorCommand* PopUndo();
    virtual TEditorCommand* PopRedo();
    // Takes the command off the undo stack wherever it is; true when it was there.
    virtual BOOL RemoveFromUndoStack(TEditorCommand* command);
    virtual void RemoveCommandReferences(const TEditorCommand* command);

    // --- Whether the document matches its file (documents/hostdoc/tarnedoc_clean.cpp) -----------
    // The document matches its file when its undo history stands where it stood when the file was
    // opened, saved or reverted, and no change lies outside that history: an open typing
    // sequence, a command still in the queue, an undo or redo the host has not answered, lines
    // the host refused, or any change the history cannot take back.
    // The undo history's depth when the document last matched its file, and whether undo and
    // redo can still lead back there.
    long fCleanDepth = 0;
    bool fCleanReachable = true;
    // What a save on its way records once the host says the file was written.
    long fSaveDepth = 0;
    bool fSaveReachable = false;
    // Counts every change to the document (edits, undo and redo); a save's answer compares it
    // with the count when the save went out, so that a change made after the save was sent
    // (even one made after the wait for that answer was given up) is never taken as saved.
    long fChangeCount = 0;
    long fSaveChangeCount = 0;
    // Set while the command queue runs an undo or redo of this document: the host requests they
    // send are answered as moves through the history.
    bool fInHistoryMove = false;
    // Whether the document holds changes that its undo history does not record (yet).
    virtual bool HasUnrecordedChanges();
    // Whether undo and redo have led the document back to what its file holds.
    virtual bool MatchesFileByHistory();
    // An undo or redo is complete: the document is modified unless it matches its file again.
    virtual void SettleModifiedFromHistory();
    // A change the undo history cannot take back: the document stays modified until it is saved.
    virtual void ForgetCleanPoint();
    // A new command is about to land on the undo stack.
    virtual void NoteNewChangeRecorded();
    // A save request went out / the host wrote the file (the document is then unmodified unless
    // it moved on meanwhile).
    virtual void NoteSaveSent();
    virtual void SaveWritten();

    // --- Host undo units, undo, redo and revert (documents/hostdoc/tarnedoc_undo.cpp) -------------
    // txBeginUndo / txEndUndo through the default tracker; 1 when sent, else 0 (state 5).
    virtual int BeginTransaction();
    virtual int EndTransaction(int unused);
    // ServerUndo (0, 0, 0); returns 1.
    virtual int UndoTransaction();
    // Ask the host to undo its last undo unit / redo the last undone one. mode >= 0: only line
    // `line` changes; -1: the change may span lines (cache flushed, display locked); -2: the
    // command already applied the change to the cached lines.
    virtual void ServerUndo(long line, long mode, long ignored);
    virtual void ServerRedo(long line, long mode, long ignored);
    // The common road of both: the request, then the cache made ready for the reply.
    void SendServerUndoOrRedo(long line, long mode, bool redo);
    // An undo, begin-undo or end-undo request refused with that error code.
    void UndoRefusedByHost(int32_t error);
    // The window title and path name of a host file: "connection: file", or "connection: (Untitled n)".
    void TitleFromHost(const CString& connectionName, CKServerConnection* connection);
    // Ask the host to undo every change since the file was opened or last saved.
    virtual void DoRevert();
    // 1 when no line request is outstanding and no paste transfer is attached.
    virtual int Quiescent();
    virtual int ProcessUndoResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessBeginUndoResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessEndUndoResponse(long* body, long bytes, TTXTracker* tracker);
    // Drops the trackers of undo, redo and revert requests still outstanding (the document goes).
    void DeleteUndoTrackers();
    // Ending a wait for an undo, redo or revert: their replies no longer end a wait or unlock
    // the display when they come after all.
    void GiveUpUndoReplies();
    void LateUndoReply(TDocUndoTXTracker* tracker, int32_t error, int32_t total);
    // Cache set-up: with kcsSetup the line cache is flushed first (after any typing sequence
    // has been ended, so that no typed line that exists only in the cache is lost).
    virtual void BeginCacheSetup(etCacheState state);
    virtual void BeginCacheSetup() { BeginCacheSetup(kcsNone); }
    virtual void EndCacheSetup() { fCacheSetupState = kcsNone; }
    // 66 for COBOL with change tags, else the document width.
    virtual long GetTextWidth() { return fLanguageCode == 4 ? 66 : GetDocumentWidth(); }
    // Caret to a document line (target 0, counted from 1) or to the line of a host line number
    // (target 1, asked of the host) (tarnedoc_replies.cpp).
    virtual void Goto(long line, long targetClass);
    // The document's selection; a document without lines takes only the caret at (0, 0)
    // (tarnedoc_edit.cpp).
    virtual void SetSelectionTo(const CSelectionDescriptor& selection, CDocView* view);
    // Lets the language analyse the start of the document now.
    virtual void ForceAnalysis();
    // Applies a layout text of GetViewConfiguration to the front view.
    virtual void SetViewConfiguration(const char* configuration);
    // Lists a line range on a host printer (tarnedoc_replies.cpp).
    virtual void SendListCommand(const char* listCommand, long firstLine, long lastLine, int lineNumbers, int shift,
                                 int a, int b);
    // --- The document as a script (documents/docscripts.cpp) -----------------------------------
    // A new line source over the document's text, owned by the caller.
    virtual class CScriptLineSource* GetScriptLineSource();
    // Compiles the text into the document's script; shows the error (or "No errors." when
    // showSuccess is set). False after an error, when the document holds no script.
    virtual int CompileAsScript(int showSuccess);
    // Runs the compiled script as a transient script.
    virtual void RunScript();
    // The compiled script, still the document's; null when none.
    virtual class CScript* GetCompiledScript() { return fCompiledScript.get(); }
    // Saves the compiled script as a compiled-script file; errors are shown.
    virtual void SaveScript(const char* fileName);
    // The Script menu of a document: Compile and Run post a run of the document's text (compile
    // only, or compile and run), Save compiled script posts its save under a name asked for; Load
    // script is never available. Each needs a document that allows commands (tarnedoc_menu.cpp).
    virtual void OnScriptCompile();
    virtual void OnScriptRun();
    virtual void OnUpdateScriptCompile(CCmdUI* ui);
    virtual void OnLoadScript() {}
    virtual void OnUpdateLoadScript(CCmdUI* ui);
    virtual void OnSaveCompiledScript();
    virtual void OnUpdateSaveCompiledScript(CCmdUI* ui);
    // Copies the text from start to end (end excluded) into the group, one group line per row;
    // FALSE when a line is not cached or the group refused a line (tarnedoc_edit.cpp).
    virtual BOOL CopyRangeToLineGroup(class TUndoLineGroup* group, TRCAddress start, TRCAddress end);

    // Internal consistency of the document; see the .cpp.
    virtual void CheckAssertions();

    // --- Typing, deleting and the replies to edits (tarnedoc_edit.cpp, tarnedoc_replies.cpp) -------
    // Stream delete, applied to the cached lines at once; always 1.
    virtual int DeleteRange(long startRow, long startColumn, long endRow, long endColumn, etDocSendToServerOption send,
                            etDocUpdateDisplayOption update);
    // Rectangle delete, left to the host; 1 when the request was sent.
    virtual int DeleteRectangle(CSelectionDescriptor selection, etDocSendToServerOption send,
                                etDocUpdateDisplayOption update, etDocFillWithSpacesOption fill);
    virtual int DeleteSelection(CSelectionDescriptor selection, etDocSendToServerOption send,
                                etDocUpdateDisplayOption update, etDocFillWithSpacesOption fill);
    virtual TEditorTypingCommand* GetCurrentTypingCommand() { return fCurrentTypingCommand; }
    virtual TEditorTypingCommand* BeginTyping(CSelectionDescriptor selection, TRCAddress caret, CDocView* view);
    virtual void AbortTyping();
    virtual int InsertCharAt(short character, TRCAddress at, int* blanksAdded, CView* view);
    virtual void DeleteCharAt(TRCAddress at, CView* view);
    virtual long InsertNewlineAt(TRCAddress at, CView* view);
    virtual int DeleteNewlineFrom(long line, CView* view);
    virtual bool HighlightMatchFor(short close, short open, TRCAddress at, long limit, etHighlightScrollOption scroll);
    // The indentation limit the language gets when a line is broken at column.
    virtual long ComputeAutoindentLimit(long line, long column);
    // Lines first .. first + count - 1 came into view: the language rules colour them.
    virtual void ScrollChange(long first, long count);
    virtual void Activate();
    virtual void KeyClick() { ++fKeyCount; }
    virtual long GetCharCountSinceLastSave() { return fKeyCount; }
    virtual DWORD GetLastSaveTickCount() { return fLastSaveTick; }
    // Keeps the saved selections in step with lines deleted (code 3) or inserted (code 4): those
    // below the change move with their text, those that touch the changed lines are dropped.
    virtual void UpdateCursorStack(int code, const CUpdateHint& hint);
    // Puts the group's lines into the document at `at` (a line break between group lines); the
    // address behind the inserted text goes to *end. With send set the lines also go to the host,
    // inside one undo unit (more than 25 through a paste transfer). 1 when inserted
    // (tarnedoc_edit.cpp).
    virtual int InsertTextFromLineGroup(class TLineGroup* group, TRCAddress at, TRCAddress* end, int send);

    // --- Clipboard and paste (tarnedoc_edit.cpp) -----------------------------------------------------
    // Copies the selection to the host's clipboard and to the application clipboard.
    virtual void CopyRangeToClipboard(CSelectionDescriptor selection, etDocExpandTabsOption expandTabs);
    // The paste command's entry: the clipboard's lines go in at `at` (the command opened the undo
    // unit; the paste closes it); the end of the pasted text goes to *caret.
    virtual void InsertClipboard(TRCAddress at, TRCAddress* caret);
    virtual long InsertTextFromClipboard(TRCAddress at, TRCAddress* caret, int send);
    virtual long FixUpPasteEndpoints(TRCAddress at, long lines, int send);
    virtual long FixUpInsertionEndpoints(TRCAddress at, int send, const TCoreRorudLine* first,
                                         const TCoreRorudLine* last);
    virtual long PasteFromMyClipboard(TRCAddress at, bool flush);
    // Pastes the clipboard into the rectangle; 1 when done, 0 when this clipboard cannot be pasted
    // as a rectangle here (the user is told, nothing changes).
    virtual int PasteRectangular(const CSelectionDescriptor& rectangle, etDocUpdateDisplayOption ignored);
    virtual void CopyInteriorClipboardToServer(TRCAddress at, long lines, long endsFixed);
    virtual void PasteFromAlienClipboard(TRCAddress at, long lines);
    // A paste transfer ended (lines added, 0 when stopped); the document deletes the manager.
    virtual void PasteFinished(class CPasteManager* manager, long linesAdded);
    virtual bool CanDoPasteLocally();
    virtual etWrapOption GetPasteWrapOption();
    // Inserts a line into the cache after `after`: cut to the width (counted) or wrapped into
    // pieces; the number of lines inserted.
    virtual long InsertLine(long after, const TCoreRorudLine* line, etWrapOption wrap);
    // Replaces the lines from `first` on by the group's lines (as many as it has) and sends them
    // to the host; 1 when done.
    virtual int ReplaceTextFromLineGroup(class TLineGroup* group, long first);
    virtual void AddPasteLinesTruncated() { ++fPasteLinesTruncated; }
    virtual void DisplayPasteLinesTruncated();
    // Starts a transfer made by the caller (ownership passes): attached when it started, else
    // deleted and the undo unit closed. 1 when attached.
    int StartPasteManager(class CPasteManager* manager, const CString& progressText);
    long fPasteLinesTruncated = 0;

    // --- Column and tab operations (tarnedoc_edit.cpp) -------------------------------------------------
    // Requests to the host; the reply brings the changed lines back. 1 when sent.
    virtual int InsertColumn(long first, long last, long rightMargin, long column, const TCoreRorudLine* text);
    virtual int ShiftColumn(long first, long last, long amount, int direction);
    virtual void EntabRange(long first, long last);
    virtual void DetabRange(long first, long last);
    virtual int ProcessOpenResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessDeleteResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessReplaceResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessInsertResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessErrorRecoveryResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessCopyResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessCutResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessPasteResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessPrintResponse(long* body, long bytes, TTXTracker* tracker);
    virtual int ProcessLineXlateResponse(long* body, long bytes, TTXTracker* tracker);
    // The replies to edits by code; false when the code is not one of them.
    bool DispatchEditReply(int32_t code, long* body, long bytes, TTXTracker* tracker);
    // Posts the text of a server warning carried in a tagged reply.
    virtual void ReportServerWarning(long* message, long bytes);
    // A server error in a reply: the error dialog, then the resynchronisation.
    void HandleServerError(long code);
    // The reply to a replace or insert: the cache's locks go, except those of an open typing
    // sequence's lines.
    void UnlockSentLines();
    // 1 while a paste sent to the host has also been applied to the cached lines.
    BOOL fPasteAppliedLocally = FALSE;

    // --- Search and replace on the host (documents/hostdoc/tarnedoc_search.cpp) --------------------
    // Sends the command's search; 1 when sent. A regular expression that does not compile is
    // reported here and nothing is sent.
    virtual int StartSearch(TEditorSearchCommand* command);
    // Interrupts the running search; the host still answers it.
    virtual void AbortSearch();
    // Ask the host to undo or redo a replace; the lines it changed are fetched again.
    virtual void UndoReplace(TEditorSearchCommand* command);
    virtual void RedoReplace(TEditorSearchCommand* command);
    void UndoOrRedoReplace(TEditorSearchCommand* command, bool redo);
    virtual int ProcessFindResponse(long* body, long bytes, TTXTracker* tracker);
    // The changed lines of a replace reply (tags 55, 56) leave the cache and are drawn again.
    virtual void InvalidateReplacedRange(const TTaggedYarloPacket& reply);
    virtual void PrepareToReplaceRange(long first, long count);
    virtual CString GetLastSearchString() { return fLastSearchString; }
    // The text of a search or replacement as the host holds it (its character set).
    CString SearchTextForHost(const CString& text);
    // False, after telling the user, when a regular expression cannot be compiled.
    bool SearchPatternCompiles(const CString& pattern, int regularExpression);
    // Takes the outstanding replace off the undo history and deletes it.
    void DropReplaceCommand();
    // Sends the find-all request through the tracker; false (state 5) when it could not be sent.
    virtual bool InitiateFindAll(long first, long last, TTXTracker* tracker, long ignored, CString pattern,
                                 int matchPattern, int regularExpression, int ignoreCase, int smart, int columnLimited,
                                 long firstColumn, long lastColumn, bool option1, bool option2, bool option3);
    // Every matching line of the file, for a script, under a progress monitor.
    virtual void DoScriptedListInclude(TEditorFindAllCommand* command);
    // The result of the last find-all; the caller takes it over (null when there is none).
    CScriptRecord* TakeFindAllResult();
    bool fSearchIsReplace = false;                 // the outstanding search is a replace
    CString fSearchSent;                           // text of the outstanding search
    CString fLastSearchString;                     // text of the last search that found something
    CScriptRecord* fFindAllResult = nullptr;       // owned until taken

    // --- Find and replace commands and the editing dialogs (documents/hostdoc/tarnedoc_searchui.cpp)
    // The one search dialog of the process, made with the first document; its settings and recent
    // searches carry over from one search and one document to the next.
    static CSearchDialog* fgSearchDialog;
    // The direction last confirmed in the Shift Columns dialog (1 right, 0 left).
    static int fgLastShiftDirection;
    CGotoDialog* fGotoDialog = nullptr;            // owned; made at the first Go To
    virtual void OnFind();
    virtual void OnEditReplace();
    // The Find dialog in its current mode; on OK posts the search it describes.
    virtual void DoFind();
    virtual void OnFindagain();
    virtual void OnFindagainReverse();
    virtual void OnEditFindup();
    virtual void OnFindDown();
    virtual void OnFindSelection();
    virtual void FindSpecificString(CString text, int reverse, int ignoreCase);
    virtual void OnFindLove();
    virtual void OnFindupLove();
    virtual void OnFindHappiness();
    virtual void OnFindupHappiness();
    virtual void OnUpdateFind(CCmdUI* ui);
    virtual void OnUpdateFindAgain(CCmdUI* ui);
    virtual void OnUpdateFindagainReverse(CCmdUI* ui);
    virtual void OnUpdateEditFindup(CCmdUI* ui);
    virtual void OnUpdateFindDown(CCmdUI* ui);
    virtual void OnUpdateFindSelection(CCmdUI* ui);
    virtual void OnUpdateFindHappiness(CCmdUI* ui);
    virtual void OnUpdateEditReplace(CCmdUI* ui);
    virtual void OnGotoLine();
    virtual void PrepareGotoLineDialog();
    virtual void OnUpdateGotoLine(CCmdUI* ui);
    virtual void OnColumnDelete();
    virtual void OnColumnInsert();
    virtual void OnColumnShift();
    virtual void OnUpdateColumnDelete(CCmdUI* ui);
    virtual void OnUpdateColumnInsert(CCmdUI* ui);
    virtual void OnUpdateColumnShift(CCmdUI* ui);
    virtual void OnEntab();
    virtual void OnDetab();
    virtual void OnShiftTabLeft();
    virtual void OnShiftTabRight();
    virtual void OnUpdateEntab(CCmdUI* ui);
    virtual void OnUpdateDetab(CCmdUI* ui);
    virtual void OnUpdateShiftTabLeft(CCmdUI* ui);
    virtual void OnUpdateShiftTabRight(CCmdUI* ui);
    // Shifts the selected lines (every line when nothing is selected) by one tab interval.
    void ShiftLinesByTab(etDocShiftLineOption direction);
    virtual void OnCopySpecial();
    virtual void OnUpdateCopySpecial(CCmdUI* ui);
    virtual void OnFileRevert();
    virtual void OnUpdateFileRevert(CCmdUI* ui);
    // A search from the caret in the direction given, with the dialog's text and options.
    void SearchFromCaret(int reverse);
    // Posts a valid search command and marks the document busy; reports why an invalid one is not.
    void PostSearchCommand(TEditorSearchCommand* command);
    // The opening of Find selection and Find previous selection: the search text from the
    // selection and a find command from the search dialog, or null when no search may start now
    // (the caller's name goes into the check of a missing dialog). Gives the selection's start
    // column.
    TEditorSearchCommand* NewSelectionSearch(const char* caller, long* startColumn);
    // A find of the dialog's text from the caret: back from the selection's start when reverse,
    // else on from its end.
    TEditorSearchCommand* NewCaretSearch(int reverse);
    // The lowest and highest column the Find and column dialogs accept (1-based, as shown).
    void DialogColumnLimits(int& minimum, int& maximum, bool forColumns);
    // The selected text of a one-line selection that starts inside its line: 1 with the text, 0
    // when the selection starts at or beyond the line's end, -1 when the line is not cached.
    int SelectedLineText(long row, long startColumn, long endColumn, CString& text);

    // --- Members that later work fills in --------------------------------------------------------------
    // Closes the open typing sequence and sends its lines to the host (tarnedoc_edit.cpp).
    virtual void EndTyping();
    // --- Save, close and the per-document settings (documents/hostdoc/tarnedoc_save.cpp) --------
    // Copies the current line, the selection and the view layout into the document's record.
    virtual void UpdateDocArchive();
    // The automatic save of a modified document that has been saved before.
    virtual void OnIdle();
    // The Close command (the frame's close box and the Exit sequence call it too): asks about
    // unsaved changes; Cancel, or a document that cannot close now, stops an exit in progress.
    virtual void DoFileClose() { OnFileClose(); }
    virtual void OnFileClose();
    // Closes without asking (close command, scripts): discard set drops the changes, save set
    // saves them; discard wins when both are set. 1 when the close is complete already (the
    // document was not open on the host), 0 when the host's reply is awaited.
    virtual int DoFileClose(int discard, int save);
    // The save of Save All, scripts and the automatic save; the Save command.
    virtual void FileSave();
    virtual void OnFileSave();
    // Save As: the Host Save As dialog (menu: flags 4, stay open) and the request it leads to.
    virtual void OnFileSaveAs();
    virtual int QueryFileSaveAs();
    virtual int DoFileSaveAsDialog(unsigned long flags);
    virtual void DoFileSaveAs(long flags, const char* name);
    virtual void OnUpdateFileSave(class CCmdUI* cmdUI);
    virtual void OnUpdateFileSaveAs(class CCmdUI* cmdUI);
    // The defaults of the document's host type (preferences).
    virtual void InitializeDocOptions();
    // The connection's default tab stops (server information).
    virtual void SetTabsFromConnection();
    // The COBOL change-tag settings of an open reply, or those of the file's database record when
    // the user changed them (then sent to the host through the second tracker).
    void TakeCOBXTagSettings(const TTaggedYarloPacket& reply, CKServerConnection* connection);
    // 1 HP-UX, 2 MPE, 3 local.
    virtual long GetPrefSystemType();
    // The settings remembered in the record, after the file was opened.
    virtual void GetDocArchiveSettings();
    virtual void UpdateDocArchiveTabs();
    virtual void UpdateDocArchiveGuides();
    // "QuickConfig=" and, with a front view, ruler / record numbers / line numbers as "1" or "0".
    virtual CString GetViewConfiguration();

    // --- The options sheet (documents/hostdoc/tarnedoc_options.cpp) ---------------------------
    // Properties (32795) and its menu state (enabled while the document is not busy). The pages
    // come from the document services; the document fills and reads their values
    // (documents/docpages.h).
    virtual void OnEditOptions();
    virtual void OnUpdateEditOptions(class CCmdUI* cmdUI);
    virtual void CopyDocOptionsToOptionsPage(class CDocOptionsPageBase* page);
    // Takes the options page's settings: the document's own values, its record, and for a host
    // document one attribute update with what the host keeps.
    virtual void ApplyNewOptions(class CDocOptionsPageBase* page);
    virtual void CopyCOBXOptionsToCOBXPage(class CCOBXPageBase* page);
    virtual void ApplyCOBXOptions(class CCOBXPageBase* page);
    // The application's default font changed: a document still on the font it was made with
    // takes the new one.
    virtual void ChangeNonDefaultFont(const LOGFONT& font);

    // --- Waiting for the host (documents/hostdoc/tarnedoc_wait.cpp) ---------------------------
    // Whether the document waits for a reply of the host: opening, closing, resynchronising,
    // searching or busy with a request.
    virtual BOOL WaitsForHost();
    // A reply reached the document: the host is still at work on its requests.
    void NoteHostReply()
    {
        fWaitStart = GetTickCountForWait();
        fLinesWaitStart = fWaitStart;
        fCommandWaitStart = fWaitStart;
    }
    // A request went out: a wait that may begin with it counts from now.
    void NoteRequestSent()
    {
        if (!fWaitSeen) {
            fWaitSeen = true;
            fWaitStart = GetTickCountForWait();
        }
    }
    // From the idle passes: a wait with no reply for longer than the reply time-out ends.
    virtual void CheckHostWait();
    // The Stop button: a running search that the host can interrupt is interrupted and given a
    // few seconds to answer (one it cannot interrupt is left to the reply time-out); any other
    // wait ends at once.
    virtual void StopWaitingRequested();
    // The server's information says a running search may be interrupted.
    bool SearchCanBeInterrupted();
    // Ends the wait (time-out, Stop, an unreadable reply): an open is abandoned and the window
    // goes; otherwise the document takes commands again with every line it holds, still
    // modified, and the user is told.
    virtual void EndHostWait(int why);
    enum { kWaitTimedOut = 0, kWaitStopped = 1, kWaitUnreadable = 2 };
    // Milliseconds without a reply after which a wait ends (the "HostReplyTimeout" setting, in
    // seconds).
    static DWORD HostReplyTimeout();
    static DWORD GetTickCountForWait();
    // A script's method waits for lines the cache does not hold (first) yet: true when that wait
    // is over because the host answered nothing for the reply time-out; *error is then the
    // method's error, and the lines are asked for again when next wanted. Done: the method no
    // longer waits.
    bool LinesWaitTimedOut(long first, CEditError* error);
    void LinesWaitDone() { fLinesWaitSeen = false; }
    // From the idle passes; waiting: the application's current command is this document's and
    // still waits for its lines. A wait with no reply for the reply time-out ends: the command is
    // given up and the user, or the script that waits for the command, gets the error.
    void CheckCommandLinesWait(bool waiting);
    bool fCommandWaitSeen = false;
    DWORD fCommandWaitStart = 0;
    bool fLinesWaitSeen = false;
    DWORD fLinesWaitStart = 0;
    bool fWaitSeen = false;          // the idle passes saw the document waiting
    DWORD fWaitStart = 0;            // when the wait began or the last reply came
    bool fOpenedForScript = false;   // the open was asked for while a script ran
    bool fStopAsked = false;         // Stop was pressed during this wait
    DWORD fStopAskedAt = 0;

    // --- Line edits the host refused (documents/hostdoc/tarnedoc_refused.cpp) -------------------
    // Replace and insert requests on their way, oldest first: the document line where each
    // starts and how many document lines followed its new lines when it went out. The host
    // answers them in order.
    struct TLineEditOut {
        long first = 0;
        long tail = 0;
        bool resend = false;   // the kept lines sent again after a refusal
    };
    std::deque<TLineEditOut> fLineEditsOut;
    // A replace or insert request went out (other requests are ignored).
    void NoteLineEditSent(const DWORD* words, long bytes);
    // The host answered the oldest line edit with the error code (0: taken). True when a refusal
    // was dealt with here: the lines stay in the window and go to the host again once it has
    // resynchronised.
    bool LineEditAnswered(long error);
    // After the host's resynchronisation: the lines it refused go to it again as one change.
    void SendKeptLines(long hostLineCount);
    // The lines fKeptFirst .. (line count - fKeptTail - 1) hold text the host does not have.
    bool fKeepingRefusedLines = false;
    bool fSendingKeptLines = false;
    long fKeptFirst = 0;
    long fKeptTail = 0;
    // Line edits answered while an earlier one was still unanswered. The host's replies do not
    // say which request they answer: while one edit is unanswered, any of these may have been the
    // one the host never got. Forgotten once every edit sent has had its answer.
    std::vector<TLineEditOut> fLineEditsUnsure;
    DWORD fLineEditsWaitStart = 0;   // when the oldest unanswered edit began to wait
    // The kept lines were sent again and refused this many times in a row.
    int fKeptRefusals = 0;
    // The host does not take the kept lines: the window holds them read-only, still on its
    // session; closing offers them as a local file. fKeptHostLines: the host's line count then
    // (-1 until its resynchronisation says).
    bool fKeptGivenUp = false;
    long fKeptHostLines = -1;
    BOOL IsHoldingLinesTheHostRefused() const { return fKeptGivenUp ? TRUE : FALSE; }
    // The host did not answer an edit (a later reply came first, or none within the reply
    // time-out): its lines are kept as for a refusal; `text` is the message for the user (none
    // when empty).
    void LineEditsLost(const CString& text);
    // Before a close or a save under a new name (saveAsName) goes out while line edits are
    // unanswered: the host is asked something harmless first (through the second tracker); its
    // answer tells whether every edit arrived. A window holding lines the host refused is not
    // saved. True when the close or save was held (or refused) here.
    bool HoldCloseForLineEdits(long flags, const CString* saveAsName = nullptr);
    // The answer to that question; true when the reply was it.
    bool ProbeAnswered(int32_t code, long* body, long bytes, TTXTracker* tracker);
    // A save answered while edits sent before it are unanswered: they never reached the host.
    // True when the reply was dealt with here.
    bool SaveAnsweredBeforeLineEdits(long* body, long bytes);
    // The idle passes: edits unanswered for the reply time-out are taken as lost.
    void CheckLineEditsAnswered();
    // Writes every line of a window that holds lines the host refused to a local file: the
    // lines outside the kept ones come from the host. *missing as for SaveHeldLinesAs.
    BOOL SaveKeptLinesAs(const CString& path, CString* missing);
    // Writes every line of a window still open on its session to a local file: the lines the
    // window does not hold come from the host, whose copy is numbered as the window's while every
    // change made in it has reached the host. A window that cannot ask, or a fetch that ends
    // short (the session ends meanwhile), writes what it holds. *missing as for SaveHeldLinesAs.
    BOOL SaveFetchedLinesAs(const CString& path, CString* missing);
    // Keeps the lines of the edit (when given), of every edit unanswered or possibly lost and of
    // the open sequence in the window and resynchronises; the user gets keptText, or givenUpText
    // when the window can only hold them read-only (giveUp, or not every line in the window).
    void KeepLinesNotTaken(const TLineEditOut* edit, bool dropOutstanding, bool giveUp, const CString& keptText,
                           const CString& givenUpText);
    // A save or close that did not go out: Save All and Exit stop, a waiting script gets the
    // error, the user the text (when tell).
    void EndUnsavedSaveOrClose(const CString& text, bool tell);
    long fCloseAfterProbe = -1;      // the flags of the save or close that waits for the answer
    bool fProbeSaveAs = false;       // it is a save under the new name fProbeSaveAsName
    CString fProbeSaveAsName;
    long fProbesOut = 0;
    bool fSendingAfterProbe = false;

    // --- A lost connection ---------------------------------------------------------------------
    // The connection ended while the document held changes the host did not save: the window
    // stays, read-only and marked disconnected, until the user closes it (then offered to save
    // the text as a local file).
    virtual void KeepAfterConnectionLost();
    BOOL IsDisconnected() const { return fDisconnected; }
    // Writes the lines the document holds to a local file; the line ranges it did not hold go to
    // *missing ("first-last" counted from 1, comma separated). TRUE when the file was written.
    virtual BOOL SaveHeldLinesAs(const CString& path, CString* missing);
    // The record the host holds for a line, as a local copy writes it: a COBX line's text filled
    // to its text columns and followed by its change tag (blanks when it has none); in a file of
    // fixed-length records the text filled with blanks to the record length; otherwise the text.
    void AppendHostRecord(const TCoreRorudLine& line, std::string& out) const;
    // The same for a record as a line reply brings it (a COBX record still holds its tag).
    void AppendRepliedRecord(const char* record, long length, std::string& out) const;
    // What follows each record in a local copy: nothing in a file of fixed-length records written
    // back to back, else a newline.
    const char* HostRecordEnd() const;
    // Offers to save a disconnected document's text locally; TRUE when the window may go.
    virtual BOOL OfferLocalCopy();
    // Writes the text the document holds to a new file of the data folder's Recovered folder and
    // tells the user where (on standard error when unattended: nobody would answer a box); TRUE
    // when it was written (the document is then unmodified).
    virtual BOOL SaveLocalCopy(bool unattended = false);
    // The writing of SaveLocalCopy without a word to the user: *path is the file written (or the
    // one that could not be), *missing the line ranges the text lacks. TRUE when it was written;
    // the document's modified flag is left as it is. heldOnly: the lines the document holds,
    // nothing asked of the host (which may not answer).
    virtual BOOL WriteRecoveredCopy(CString* path, CString* missing, bool heldOnly);
    BOOL fDisconnected = FALSE;
    CString fLastLocalCopyPath;   // where OfferLocalCopy wrote the text last
    // The end of a -q run could not write this window's text anywhere (said on standard error):
    // it is not tried again, and the host's copy is closed without it.
    bool fKeepAsideFailed = false;
    // The end of a -q run wrote this window's text to the Recovered folder: a late host answer
    // that marks the window changed again (a refusal of lines it already holds) writes no second
    // copy.
    bool fKeptAside = false;
    // Whether editing commands may run now: not while resynchronising, busy or running a script
    // (tarnedoc_edit.cpp).
    virtual BOOL CommandsAllowed();
    // The caret form of SetSelectionTo (tarnedoc_edit.cpp).
    virtual void SetSelectionTo(TRCAddress address);
    // The document's script object (made on first demand, the document holding one reference).
    virtual class CScriptProxyObject* GetProxy();
    // Tells the document's script object, when it has one, that the work its method waits for
    // is done.
    void NotifyScriptProxy();
    class CDocProxyObject* fProxy = nullptr;
    // A host fault of this window met while a script runs: the error of the method that waits on
    // the window's host answer, else of the window's next method; reported once (the first fault
    // is kept until then), never to a method of another window.
    CEditError fHostFault;
    // The fault kept, cleared (type 0 when there is none).
    CEditError TakeHostFault()
    {
        const CEditError fault = fHostFault;
        fHostFault = CEditError();
        return fault;
    }
    // What the last search found (line and column counted from 0; line -1 before any).
    virtual long GetLastFoundLine() { return fLastFoundLine; }
    virtual long GetLastFoundColumn() { return fLastFoundColumn; }
    virtual long GetLastFoundLength() { return fLastFoundLength; }
    long fLastFoundLine = -1, fLastFoundColumn = 0, fLastFoundLength = 0;
    // The host reported the file as one of its own editor's; the document cannot be saved.
    BOOL fYarloFile = FALSE;
    BOOL fCannotSave = FALSE;
    // --- Printing on a local printer (documents/hostdoc/tarnedoc_print.cpp) ----------------------
    // The print and the preview window come from the document services (documents/docprint.h);
    // the print manager and the preview window of the view floor carry them out.
    // File > Print: the print dialog, then a print command for the whole document or the
    // selected lines.
    virtual void OnFilePrint();
    virtual void OnUpdateFilePrint(CCmdUI* ui);
    // File > Page Setup: the document's page setup, kept as the application's defaults.
    virtual void OnFilePrintSetup();
    // Starts printing lines first..last on the printer (the document takes the device context
    // over); false when the job could not start.
    virtual BOOL StartPrinting(long first, long last, std::unique_ptr<CPrinterDC> dc, void* deviceMode);
    // One printing step (the print step message).
    virtual void GoosePrinter();
    // Asks for a printing step unless one is asked for already (lines arrived).
    virtual void ResumePrinting();
    virtual void CleanUpAfterPrinting();
    // A script waiting for the print of the document goes on (the print ended or never started).
    void TellScriptPrintEnded();
    // A print command of the document was dropped from the command queue before it ran: a script
    // waiting for it goes on with the print's failure.
    void PrintCommandDropped();
    // Why the document's last print failed (taken once, by the script that waits for it); empty
    // when it printed everything asked for.
    CString TakePrintFailure();
    BOOL IsPrinting() const { return fPrintManager != nullptr; }
    // The print manager while printing (view/printmgr.h): a caller that sees its class gets it.
    template <class TManager = CPrintManager>
    TManager* GetPrintManager() const
    {
        return dynamic_cast<TManager*>(fPrintManager.get());
    }
    // Print preview: a window showing the pages as they would print, drawn in the same steps.
    virtual void OnFilePrintPreview();
    // Closes the preview window; a preview still being drawn stops.
    virtual void ClosePrintPreview();
    // The preview window while it is open (view/printpreview.h), as GetPrintManager.
    template <class TWindow = CPrintPreviewWnd>
    TWindow* GetPrintPreview() const
    {
        return dynamic_cast<TWindow*>(fPrintPreview.get());
    }
    // The document's page setup, made on first use from the application's defaults.
    virtual CKPageSetupDialog* GetPageSetup();

    // --- State ---------------------------------------------------------------------------------
    etDocState GetDocState() const { return fDocState; }
    BOOL IsBusy() const { return fBusy; }
    BOOL IsFileOpened() const { return fFileOpened; }
    const unsigned char* GetFileHandle() const { return fFileHandle; }
    long GetNextRequestSerial() const { return fNextRequestSerial; }
    long GetEarliestValidSerial() const { return fEarliestValidSerial; }
    // Replies to requests below the next serial are stale from now on; the line cache forgets
    // those requests, so that their lines are asked for again.
    void InvalidateOutstandingRequests();
    TCacheManager* GetLineCache() const { return fLineCache; }
    long GetLanguageCode() const { return fLanguageCode; }
    long GetHostCurrentLine() const { return fHostCurrentLine; }
    BOOL IsReadOnly() const { return fReadOnly; }
    CString GetRequestedPath() const { return fRequestedPath; }
    long GetCloseFlags() const { return fCloseFlags; }

protected:
    // Whether the document has a host handle.
    bool HasFileHandle() const;
    // fConnection unless the connection was deleted meanwhile (it then made the trackers forget it).
    CKServerConnection* LiveConnection() const;
    // Makes both trackers and registers them; takes a use of the connection.
    void AttachToConnection(CKServerConnection* connection);
    // Sends a tagged packet; through the tracker given, else the default tracker. False (state 5)
    // on failure.
    BOOL SendPacket(class TTaggedYarloPacket& packet, TTXTracker* tracker);
    // Drops the cache and makes every reply outstanding stale.
    void ResetLineCache();
    void MakeLanguage();
    void ReplaceLanguage(CLanguage* language);
    // A reply that contradicts the protocol: logged, then the document resynchronises.
    void ReplyProtocolError(const char* operation, const char* what);
    // The column reply handlers' common steps.
    int ProcessColumnReply(long* body, long bytes, TTXTracker* tracker, long operationString, bool deleteForm);
    // A line reply has come: it ends the busy state only when the first lines of the file were
    // all the document waited for.
    void LinesArrived();
    // Tells the script waiting for the document's method, unless the reply came through the
    // second tracker.
    void FinishScriptMethod(TTXTracker* tracker);
    // The title of a document in a given state: the connection name.
    CString ConnectionName();

public:
    // Members in the order of the document model.
    int fDisplayLock = 0;
    BOOL fBusy = TRUE;
    // Attribute updates sent and not answered yet: the document stays busy until the last one
    // is answered, not only the first.
    int fAttributeRepliesDue = 0;
    // Column and tab requests (column delete, insert and shift, entab and detab) on their way,
    // oldest first, by the number the sending command keeps: the host answers in order, so each
    // reply finds the command that asked.
    std::deque<long> fColumnRequestsOut;
    long fLastColumnRequest = 0;
    void ColumnRequestSent() { fColumnRequestsOut.push_back(++fLastColumnRequest); }
    long LastColumnRequest() const { return fLastColumnRequest; }
    // Set while the busy flag waits for nothing but the first lines of the file just opened.
    bool fBusyUntilLines = false;
    BOOL fSearchInProgress = FALSE;
    BOOL fFileOpened = FALSE;
    unsigned char fFileHandle[4] = {0, 0, 0, 0};
    BOOL fLive = FALSE;
    BOOL fNumberedFile = FALSE;
    BOOL fNoNewlines = FALSE;
    BYTE fNewFile = 0;
    BYTE fTemporary = 0;
    CString fRequestedPath;
    CString fActualFilename;
    CString fSaveAsName;
    CString fUIName;
    CString fWorkfileName;
    long fCloseFlags = 0;
    BOOL fReadOnly = FALSE;
    BOOL fForceUnnumbered = FALSE;
    BYTE fNewFileOption = 0;
    BOOL fDiscardOnClose = FALSE;
    long fDocumentLineCount = 0;
    long fLineCountAfterUndo = 0;
    long fDocumentWidth = kDefaultDocumentWidth;
    long fLanguageCode = 0;
    long fHostCurrentLine = 0;
    etWrapOption fWrapOption = kWrapNone;
    etDocState fDocState = kdsNone;
    CString fActivityString;
    CLanguage* fLanguage = nullptr;                // owned
    TCharsetTranslator* fTranslator = nullptr;     // owned
    // The compiled script; given to the script manager to free, which keeps one that the
    // running script still uses until the run ends.
    struct TScriptDisposer {
        void operator()(class CScript* script) const;
    };
    std::unique_ptr<class CScript, TScriptDisposer> fCompiledScript;
    BYTE fMRUInhibit = 0;
    TEditorTypingCommand* fCurrentTypingCommand = nullptr;
    long fMaximumDocumentWidth = kMaxDocumentWidth;
    CKServerConnection* fConnection = nullptr;     // not owned; the document holds one use
    BOOL fAttached = FALSE;                        // the use was taken
    TDocTXTracker* fTracker = nullptr;             // owned
    TDocTXTracker* fSecondTracker = nullptr;       // owned
    TEditorCommand* fReplaceCommand = nullptr;
    BOOL fTrailingBlanksSignificant = TRUE;
    CDocArchive* fDocArchive = nullptr;            // the file's record (owned by the document database)
    DWORD fLastSaveTick = 0;
    DWORD fModifiedTick = 0;
    long fKeyCount = 0;
    long fReplaceCount = 0;
    CString fFilterString;
    unsigned char fTabBitmap[kTabBitmapBytes];
    unsigned char fGuideBitmap[kTabBitmapBytes];
    const unsigned char* fTabBitmapSubstitute = nullptr;
    const unsigned char* fGuideBitmapSubstitute = nullptr;
    BOOL fConvertTabsToSpaces = FALSE;
    BOOL fAutoindent = FALSE;
    BOOL fDisplayDetabbedColumn = FALSE;
    BOOL fShowInvisibles = FALSE;
    CString fCOBXTagText;
    BOOL fDisplayCOBXTags = FALSE;
    long fCOBXDateFormat = 0;
    CString fCOBXTagPrefix;
    CString fCOBXTagSuffix;
    long fCacheSetupState = kcsNone;
    long fTypingNewStart = 0, fTypingOldStart = 0, fTypingOldEnd = 0, fTypingNewEnd = 0;
    BOOL fTypingIntoEmptyDocument = FALSE;
    class CPasteManager* fActivePasteManager = nullptr;   // owned: the running paste transfer
    CSelectionDescriptor fCursorStack[kCursorStackSize];
    long fCursorStackTop = -1;
    CSelectionDescriptor fSelection;
    long fLineCacheCalls = 0;
    long fLineRequestsSent = 0;
    TCacheManager* fLineCache = nullptr;           // owned
    long fNextRequestSerial = 1;
    long fEarliestValidSerial = 1;
    long fMaxCacheLines = 0;
    long fMaxFullLines = 0;
    CObList fUndoStack;                            // TEditorCommand, most recent at the head; owned
    std::unique_ptr<CDocumentPrint> fPrintManager;       // while printing
    std::unique_ptr<CKPageSetupDialog> fPageSetup;      // from the first print or page setup
    BOOL fPrintStepPosted = FALSE;                       // a print step message is on its way
    std::unique_ptr<CDocumentPreview> fPrintPreview;   // while the preview window is open
    BOOL fPreviewing = FALSE;                            // the print manager draws the preview
    CString fPrintFailure;                               // why the last print failed
    CObList fRedoStack;
    BOOL fRevertInProgress = FALSE;               // from a revert request until its reply
    CPtrList fUndoTrackers;                       // TDocUndoTXTracker of requests outstanding; owned
    LOGFONT fFontDescription{};
    BOOL fFontSet = FALSE;
    CDecorator* fDecorator = nullptr;              // owned: the document's colour scheme
    CFont* fDocumentFont = nullptr;                // owned: made from the font description; null: none

    // The document's colour scheme (never null while the document lives).
    virtual CDecorator* GetDecorator() { return fDecorator; }
    // The document's own font; null when it has none (views then use the stock fixed font).
    virtual CFont* GetDocumentFont() { return fDocumentFont; }
    // Copies the bitmap and records it (UpdateDocArchiveGuides).
    virtual void SetGuidesBitmap(const unsigned char* bitmap);
    // The line cache's semaphore.
    virtual std::binary_semaphore* GetCacheSemaphore();
    // Stops the host operation in progress: a print going on ends, a running search is
    // interrupted.
    virtual void AbortAsyncOperation();

    // --- Tab stops and guide columns, one at a time (documents/hostdoc/tarnedoc_tabs.cpp) --------
    // Columns 0 to 8171; others are ignored. Each change updates the views and the document's
    // record (the host hears of tab stops, never of guides).
    virtual void SetTab(long column);
    // Stops at n, 2n, 3n ... below 8172; the others stay. Nothing for n below 1.
    virtual void SetTabEvery(long n);
    virtual void ClearTab(long column);
    virtual void MoveTab(long from, long to);
    virtual void ClearAllTabs();
    virtual void SetAllTabs(const unsigned char* bitmap);
    virtual BOOL TabSet(long column);
    // A copy of the 1022 bytes, the caller's to free (delete[]).
    virtual unsigned char* GetCopyOfTabArray();
    virtual void SetGuide(long column);
    virtual void SetGuideEvery(long n);
    virtual void ClearGuide(long column);
    virtual void MoveGuide(long from, long to);
    virtual void SetAllGuides(const unsigned char* bitmap);
    virtual BOOL GuideSet(long column);
    virtual unsigned char* GetCopyOfGuideArray();

};
