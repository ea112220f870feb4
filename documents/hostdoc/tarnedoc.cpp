#include "documents/tarnedoc.h"
#include "resources/strings.h"

#include "documents/docsheet.h"
#include "documents/docprint.h"
#include "documents/pagesetup.h"
#include "documents/pastemgr.h"
#include "documents/finddlg.h"
#include "documents/gotodlg.h"

#include "documents/editorapp.h"
#include "documents/cacheman.h"
#include "documents/cmdqueue.h"
#include "documents/cmdtyping.h"
#include "text/colmunge.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/docscripts.h"
#include "documents/docservices.h"
#include "foundation/charset.h"
#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "foundation/memreserve.h"
#include "foundation/msgformat.h"
#include "host/conntmpl.h"
#include "host/hostdialogs.h"
#include "host/ksvrconn.h"
#include "platform/core/byteorder.h"
#include "platform/core/tickcount.h"
#include "platform/ui/cdc.h"
#include "platform/ui/msgbox.h"
#include "protocol/taggedpacket.h"
#include "documents/decorator.h"
#include "syntax/langmgr.h"
#include "documents/language.h"
#include "documents/docview.h"
#include "documents/updatehint.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "documents/hostdoc/tarnedocparts.h"

// --- Tracker -------------------------------------------------------------------------------------

void TDocTXTracker::OnReceivedMessage(DWORD* message, long length)
{
    if (fDocument) {
        fDocument->NoteHostReply();
        fDocument->OnReceivedMessage(reinterpret_cast<long*>(message), length, this);
    }
}

void TDocTXTracker::OnUnreadableReply()
{
    // Once per document, through its default tracker.
    if (fDocument && fDocument->GetDefaultTracker() == this)
        fDocument->OnUnreadableReply();
}

// --- Construction and destruction ----------------------------------------------------------------

CTarnvaleDoc::CTarnvaleDoc()
{
    std::memset(fTabBitmap, 0x88, sizeof fTabBitmap);
    fTabBitmap[0] = 0x08;   // stops at 4, 8, 12, ...
    std::memset(fGuideBitmap, 0, sizeof fGuideBitmap);
    fLineCache = new TCacheManager(kDocCacheBlocks, this, static_cast<int>(kMaxDocumentWidth));
    fMaxCacheLines = fLineCache->GetMaxLines();
    // One search dialog serves every document for the life of the program.
    if (!fgSearchDialog)
        fgSearchDialog = new CSearchDialog;
    fMaxFullLines = fMaxCacheLines * 7 / 10;
    fDecorator = new CDecorator;
    CEditorApp& app = GetEditorApp();
    fShowInvisibles = app.fAlwaysShowInvisibles != 0;
    if (const LOGFONT* font = app.GetDefaultFont()) {
        fFontDescription = *font;
        fFontSet = TRUE;
        fDocumentFont = new CFont;
        if (!fDocumentFont->CreateFontIndirect(&fFontDescription)) {
            delete fDocumentFont;
            fDocumentFont = nullptr;
        }
    }
    CheckAssertions();
}

CTarnvaleDoc::~CTarnvaleDoc()
{
    // A force-close prompt still up learns that the document is gone.
    if (fForceCloseGone)
        *fForceCloseGone = true;
    EndForceClosePrompt(-1);
    DocumentGoneFromSheet(this);
    // Scripts that still hold the File object find it gone from now on.
    CDocumentScriptObserver* scripts = GetDocumentScriptObserver();
    if (fProxy && scripts)
        scripts->VacateDocumentProxy(fProxy);
    fProxy = nullptr;
    // A print going on stops here: its job is abandoned, its fetch leaves the connection.
    fPrintPreview.reset();
    fPrintManager.reset();
    fPageSetup.reset();
    // Queued commands of this document must not outlive it.
    GetEditorApp().AbortCurrentCommand(this);
    GetEditorApp().FlushPendingCommands(this);
    DeleteUndoTrackers();
    if (fFindAllResult && scripts)
        scripts->DeleteFindAllResult(fFindAllResult);
    delete fGotoDialog;
    fGotoDialog = nullptr;
    fFindAllResult = nullptr;
    DisableUndo();
    delete fLanguage;
    fLanguage = nullptr;
    delete fLineCache;
    fLineCache = nullptr;
    delete fTranslator;
    fTranslator = nullptr;
    // A connection that was deleted first has already made the trackers forget it.
    const bool connectionAlive = fTracker && fTracker->GetConnection() == fConnection && fConnection;
    delete fTracker;
    fTracker = nullptr;
    delete fSecondTracker;
    fSecondTracker = nullptr;
    if (fAttached && connectionAlive)
        fConnection->Close(GetEditorApp().fReleaseOnClose);
    fAttached = FALSE;
    if (LastActivatedDocument() == this)
        ActivateDocument(nullptr);
    delete fDecorator;
    fDecorator = nullptr;
    delete fDocumentFont;
    fDocumentFont = nullptr;
}

void CTarnvaleDoc::CheckAssertions()
{
    const char* op = "CTarnvaleDoc::CheckAssertions";
    const char* title = GetTitle().GetString();
    if (fDocumentLineCount < 0)
        ICC_Check(1, "%s: Invalid line count (%ld) in %s.\n", op, fDocumentLineCount, title);
    if (fLineCache)
        fLineCache->FullVerifyCacheIntegrity(op);
    if (fNextRequestSerial < fEarliestValidSerial)
        ICC_Check(1, "%s: Bad serial number management; current = %ld; earliest valid = %ld in %s.\n", op,
                  fNextRequestSerial, fEarliestValidSerial, title);
    if (fMaximumDocumentWidth <= 0 || fMaximumDocumentWidth > kMaxDocumentWidth)
        ICC_Check(1, "%s: Invalid maximum line length %d in %s.\n", op, static_cast<int>(fMaximumDocumentWidth),
                  title);
    if (!fBusy && (fDocumentWidth <= 0 || fDocumentWidth > fMaximumDocumentWidth))
        ICC_Check(1, "%s: Invalid document width %d in %s.\n", op, static_cast<int>(fDocumentWidth), title);
    if (fCursorStackTop < -1 || fCursorStackTop >= kCursorStackSize) {
        ICC_Check(0, "%s: Bad cursor stack pointer (%ld) in %s.\n", op, fCursorStackTop, title);
        fCursorStackTop = std::clamp<long>(fCursorStackTop, -1, kCursorStackSize - 1);
    }
}

// --- Helpers -------------------------------------------------------------------------------------

bool CTarnvaleDoc::HasFileHandle() const
{
    return fFileHandle[0] || fFileHandle[1] || fFileHandle[2] || fFileHandle[3];
}

CKServerConnection* CTarnvaleDoc::LiveConnection() const
{
    if (fTracker && fTracker->GetConnection() != fConnection)
        return nullptr;
    return fConnection;
}

CString CTarnvaleDoc::ConnectionName()
{
    CKServerConnection* connection = LiveConnection();
    return connection ? connection->GetConnectionName() : CString();
}

void CTarnvaleDoc::AttachToConnection(CKServerConnection* connection)
{
    fConnection = connection;
    if (!fTracker) {
        fTracker = new TDocTXTracker(this);
        fSecondTracker = new TDocTXTracker(this);
        connection->RegisterTracker(fTracker);
        connection->RegisterTracker(fSecondTracker);
    }
    if (!fAttached) {
        connection->Attach(this);
        fAttached = TRUE;
    }
}

BOOL CTarnvaleDoc::SendPacket(TTaggedYarloPacket& packet, TTXTracker* tracker)
{
    DWORD* words = packet.GetPacket();
    BOOL sent = FALSE;
    if (CKServerConnection* connection = LiveConnection(); words && connection)
        sent = connection->SendRequest(words, packet.GetByteLength(), tracker ? tracker : fTracker);
    if (!sent)
        fDocState = kdsSendFailed;
    else
        NoteRequestSent();
    return sent;
}

void CTarnvaleDoc::ResetLineCache()
{
    // Replies to the requests dropped here may still be on their way: they are stale from now on.
    InvalidateOutstandingRequests();
    if (fLineCache)
        fLineCache->ResetCache();
}

void CTarnvaleDoc::InvalidateOutstandingRequests()
{
    fEarliestValidSerial = fNextRequestSerial;
    // Their replies will be dropped: the requests must not keep the lines pending for ever.
    if (fLineCache)
        fLineCache->RemoveObsoleteRequests(fEarliestValidSerial, 0);
}

void CTarnvaleDoc::ReplaceLanguage(CLanguage* language)
{
    delete fLanguage;
    fLanguage = language;
}

void CTarnvaleDoc::ReplyProtocolError(const char* operation, const char* what)
{
    ICC_Check(2, "%s: %s in %s.\n", operation, what, GetTitle().GetString());
    CString text;
    WKFormatMessage(text, kStrReplyInvalid, what);
    // A box at the desk; while a script runs, the error of this window's waiting (or next) method.
    GetEditorApp().ReportHostFault(text, false, this);
    ResyncWithServer();
}

void CTarnvaleDoc::FinishScriptMethod(TTXTracker* tracker)
{
    if (tracker == fSecondTracker)
        return;
    NotifyScriptProxy();
}

CScriptProxyObject* CTarnvaleDoc::GetProxy()
{
    CDocumentScriptObserver* scripts = GetDocumentScriptObserver();
    return scripts ? scripts->GetDocumentProxy(this) : nullptr;
}

void CTarnvaleDoc::NotifyScriptProxy()
{
    CDocumentScriptObserver* scripts = GetDocumentScriptObserver();
    if (fProxy && scripts)
        scripts->DocumentMethodFinished(fProxy);
}

void CTarnvaleDoc::SetModifiedFlag(BOOL modified)
{
    if (modified && !CDocument::IsModified())
        fModifiedTick = GetTickCount();
    if (modified)
        ++fChangeCount;
    if (!modified) {
        // The document matches its file (opened, saved, reverted): undo and redo lead back here,
        // unless a command still queued (a typing sequence already in the file among them) is
        // yet to land on the history.
        fCleanDepth = static_cast<long>(fUndoStack.GetCount());
        fCleanReachable = !fCurrentTypingCommand && !GetEditorApp().CommandQueue().CommandsWaitFor(this);
    }
    CDocument::SetModifiedFlag(modified);
}

// --- Simple operations ---------------------------------------------------------------------------

std::binary_semaphore* CTarnvaleDoc::GetCacheSemaphore() { return fLineCache ? fLineCache->GetCacheSemaphore() : nullptr; }

BOOL CTarnvaleDoc::KConvertTabsToSpaces(TRCAddress address)
{
    if (fLanguage)
        return fLanguage->KConvertTabsToSpaces(address, fConvertTabsToSpaces) ? TRUE : FALSE;
    return fConvertTabsToSpaces;
}

int CTarnvaleDoc::GetSelection(long& startRow, long& startColumn, long& endRow, long& endColumn)
{
    startRow = fSelection.fStart.line;
    startColumn = fSelection.fStart.column;
    endRow = fSelection.fEnd.line;
    endColumn = fSelection.fEnd.column;
    const bool empty = fSelection.fStart == fSelection.fEnd && fSelection.fLeftBound == 0 && fSelection.fRightBound < 0;
    return empty ? 0 : 1;
}

BOOL CTarnvaleDoc::SetMRUInhibitFlag(bool inhibit)
{
    const BOOL previous = fMRUInhibit;
    fMRUInhibit = inhibit ? 1 : 0;
    return previous;
}

CString CTarnvaleDoc::SetFilterString(const CString& filter)
{
    CString previous = fFilterString;
    fFilterString = filter;
    return previous;
}

void CTarnvaleDoc::GetCacheStatistics(long& calls, long& requests, long& characters, long& overheadBytes, long& lines,
                                      long& fillPercent, long& blocks, long& lockedBlocks, long& pendingRequests,
                                      long& integrityCalls)
{
    calls = fLineCacheCalls;
    requests = fLineRequestsSent;
    characters = overheadBytes = lines = fillPercent = blocks = lockedBlocks = pendingRequests = integrityCalls = 0;
    if (fLineCache)
        fLineCache->GetCacheStatistics(characters, overheadBytes, lines, fillPercent, blocks, lockedBlocks,
                                       pendingRequests, integrityCalls);
}

CView* CTarnvaleDoc::GetFrontmostView()
{
    CView* first = nullptr;
    for (POSITION pos = GetFirstViewPosition(); pos;) {
        CView* view = GetNextView(pos);
        if (!first)
            first = view;
        if (view->HasFocus())
            return view;
    }
    if (!first)
        return nullptr;
    if (CFrameWnd* frame = first->GetParentFrame())
        if (CView* active = frame->GetActiveView())
            return active;
    return first;
}

long CTarnvaleDoc::GetCurrentLine()
{
    auto* view = dynamic_cast<CDocView*>(GetFrontmostView());
    return view ? view->GetCurrentLine() : 0;
}

// --- Tab and column arithmetic -------------------------------------------------------------------

namespace {
bool BitSet(const unsigned char* bitmap, long column)
{
    return column >= 0 && column < kTabBitmapColumns && (bitmap[column / 8] & (0x80 >> (column % 8))) != 0;
}
} // namespace

long CTarnvaleDoc::NextTabColumn(long column)
{
    if (column >= fDocumentWidth)
        return column;
    const unsigned char* tabs = GetTabBitmap();
    for (long t = std::max<long>(column + 1, 0); t < fDocumentWidth; ++t)
        if (BitSet(tabs, t))
            return t;
    return column + 1;
}

long CTarnvaleDoc::PriorTabColumn(long column)
{
    if (column <= 0)
        return column;
    const unsigned char* tabs = GetTabBitmap();
    for (long t = column - 1; t > 0; --t)
        if (BitSet(tabs, t))
            return t;
    return 0;
}

long CTarnvaleDoc::DetabbedColumn(const char* text, long length, long position, int pin)
{
    long visual = 0;
    const long walk = std::min(length, position);
    for (long i = 0; i < walk; ++i)
        visual = text && text[i] == '\t' ? NextTabColumn(visual) : visual + 1;
    if (pin || position <= length)
        return visual;
    return visual + (position - length);
}

long CTarnvaleDoc::DetabbedColumn(TRCAddress address, int pin)
{
    const TCoreRorudLine* line = GetLineReference(address.line);
    if (!line)
        return address.column;
    return DetabbedColumn(line->GetText().GetString(), line->GetLength(), address.column, pin);
}

// --- Undo and redo stacks ------------------------------------------------------------------------

void CTarnvaleDoc::FlushUndoStack()
{
    // The point where the document matched its file stays reachable only when it lies at or
    // above the commands that go.
    const long depth = static_cast<long>(fUndoStack.GetCount());
    if (fCleanReachable && fCleanDepth >= depth)
        fCleanDepth -= depth;
    else
        fCleanReachable = false;
    while (!fUndoStack.IsEmpty()) {
        auto* command = static_cast<TEditorCommand*>(fUndoStack.RemoveHead());
        RemoveCommandReferences(command);
        delete command;
    }
}

void CTarnvaleDoc::FlushRedoStack()
{
    // The point where the document matched its file was undone and goes with the redo history.
    if (static_cast<long>(fUndoStack.GetCount()) < fCleanDepth)
        fCleanReachable = false;
    while (!fRedoStack.IsEmpty()) {
        auto* command = static_cast<TEditorCommand*>(fRedoStack.RemoveHead());
        RemoveCommandReferences(command);
        delete command;
    }
}

void CTarnvaleDoc::DisableUndo()
{
    FlushUndoStack();
    FlushRedoStack();
}

void CTarnvaleDoc::PushOnUndoStack(TEditorCommand* command) { fUndoStack.AddHead(command); }
void CTarnvaleDoc::PushOnRedoStack(TEditorCommand* command) { fRedoStack.AddHead(command); }

TEditorCommand* CTarnvaleDoc::NextUndoCommand()
{
    return fUndoStack.IsEmpty() ? nullptr : static_cast<TEditorCommand*>(fUndoStack.GetHead());
}

TEditorCommand* CTarnvaleDoc::NextRedoCommand()
{
    return fRedoStack.IsEmpty() ? nullptr : static_cast<TEditorCommand*>(fRedoStack.GetHead());
}

TEditorCommand* CTarnvaleDoc::PopUndo()
{
    return fUndoStack.IsEmpty() ? nullptr : static_cast<TEditorCommand*>(fUndoStack.RemoveHead());
}

TEditorCommand* CTarnvaleDoc::PopRedo()
{
    return fRedoStack.IsEmpty() ? nullptr : static_cast<TEditorCommand*>(fRedoStack.RemoveHead());
}

BOOL CTarnvaleDoc::RemoveFromUndoStack(TEditorCommand* command)
{
    if (POSITION pos = fUndoStack.Find(command)) {
        // The history no longer counts the changes the file holds.
        ForgetCleanPoint();
        fUndoStack.RemoveAt(pos);
        return TRUE;
    }
    return FALSE;
}

void CTarnvaleDoc::RemoveCommandReferences(const TEditorCommand* command)
{
    if (fReplaceCommand == command)
        fReplaceCommand = nullptr;
}

// --- Line access ---------------------------------------------------------------------------------

int CTarnvaleDoc::SetDisplayLock(int lock)
{
    const int previous = fDisplayLock;
    fDisplayLock = lock;
    return previous;
}

int CTarnvaleDoc::GetLinesForDisplay(long first, long count)
{
    if (first + count > fDocumentLineCount)
        count = fDocumentLineCount - first;
    if (fDisplayLock) {
        DebugMessage("%s: calling RequestUnsatisfied. startingLine=%ld, lineCount=%ld\n",
                     "CTarnvaleDoc::GetLinesForDisplay", first, count);
        RequestUnsatisfied(first, count);
        return 0;
    }
    const int result = GetLinesIntoCache(first, count, 0);
    if (!fCurrentTypingCommand && IsServerDocument()) {
        long start = std::max<long>(0, first - kPrefetchQuantum);
        start -= start % kPrefetchQuantum;
        long end = first + count + kPrefetchQuantum;
        if (end % kPrefetchQuantum != 0)
            end += 2 * kPrefetchQuantum - end % kPrefetchQuantum;
        end = std::min(end, fDocumentLineCount - 1);
        if (end >= start)
            GetLinesIntoCache(start, end - start + 1, 0);
    }
    return result;
}

int CTarnvaleDoc::GetLinesIntoCache(long first, long count, int priority)
{
    if (first < 0) {
        ICC_Check(0, "%s: requested start line < 0 (%ld).\n", "CTarnvaleDoc::GetLinesIntoCache", first);
        count += first;
        first = 0;
    }
    if (!HasFileHandle() || fActivePasteManager || (fCacheSetupState && !priority) || !fLineCache)
        return 0;
    int result = 0;
    if (first + count > fDocumentLineCount)
        count = fDocumentLineCount - first;
    if (count > 0)
        result = fLineCache->GetLinesIntoCache(first, count) ? 1 : 0;
    ++fLineCacheCalls;
    return result;
}

long CTarnvaleDoc::CurrentServerLineOffset(long first, long count)
{
    // A window holding lines the host refused: the host numbers the lines behind them by its
    // own count.
    if (fKeptGivenUp && fKeptHostLines >= 0 && first >= fDocumentLineCount - fKeptTail)
        return fKeptHostLines - fDocumentLineCount;
    // While a typing sequence is open, the typed lines stand for a different number of host
    // lines; lines behind them are numbered differently on the host.
    if (!fCurrentTypingCommand || fCurrentTypingCommand->GetState() != kcsDone)
        return 0;
    const char* op = "CTarnvaleDoc::CurrentServerLineOffset";
    if ((first >= fTypingNewStart && first <= fTypingNewEnd) ||
        (first + count > fTypingNewStart && first + count <= fTypingNewEnd))
        ICC_Check(2, "%s: start of requested range is within typing range.", op);
    else if (first < fTypingNewStart && fTypingNewEnd < first + count - 1)
        ICC_Check(2, "%s: requested range overlaps typing range.", op);
    if (fTypingNewEnd < first)
        return (fTypingOldEnd - fTypingOldStart) - (fTypingNewEnd - fTypingNewStart);
    return 0;
}

long CTarnvaleDoc::RequestLines(long first, long count, long byteLimit, TTXTracker* tracker)
{
    TTaggedYarloPacket packet(txGetLines, kTXHeaderWord1, 0, kStandardCapacity);
    if (!HasFileHandle() || count <= 0)
        return 0;
    // `first` is a host line number: while a typing sequence is open the host counts the lines
    // the typed ones replace, not the typed ones.
    long hostLines = fDocumentLineCount;
    if (fCurrentTypingCommand && fCurrentTypingCommand->GetState() == kcsDone)
        hostLines += fTypingOldEnd - fTypingOldStart - fTypingNewEnd + fTypingNewStart;
    if (fKeptGivenUp && fKeptHostLines >= 0)
        hostLines = fKeptHostLines;
    if (first < 0 || first >= hostLines) {
        // The cache only asks for lines inside the file; a request outside it is refused.
        ICC_Check(2, "%s: requesting line (#%ld) past EOF (%ld).", "CTarnvaleDoc::RequestLines", first, hostLines);
        return 0;
    }
    if (first + count > hostLines)
        count = hostLines - first;
    const long serial = fNextRequestSerial++;
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tagFirstLine, static_cast<int32_t>(first));
    packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(count));
    packet.AddTaggedValue(tagRequestSerial, static_cast<int32_t>(serial));
    if (byteLimit != 0)
        packet.AddTaggedValue(tagReplyWordLimit, static_cast<int32_t>(byteLimit / 4));
    if (!fFilterString.IsEmpty())
        packet.AddTaggedValue(tagSearchString, fFilterString);
    if (SendPacket(packet, tracker))
        ++fLineRequestsSent;
    return serial;
}

void CTarnvaleDoc::RequestUnsatisfied(long first, long count)
{
    CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(count));
    UpdateAllViews(nullptr, kHintLinesUnavailable, &hint);
}

int CTarnvaleDoc::GetLineText(long line, char const** text, int* length)
{
    const TCoreRorudLine* value = GetLineReference(line);
    if (!value) {
        if (text)
            *text = nullptr;
        if (length)
            *length = 0;
        return 0;
    }
    if (text)
        *text = value->GetText().GetString();
    if (length)
        *length = static_cast<int>(value->GetLength());
    return 1;
}

const TCoreRorudLine* CTarnvaleDoc::GetLineReference(long line)
{
    if (!fLineCache || fDocumentLineCount <= 0 || line < 0 || line >= fDocumentLineCount)
        return nullptr;
    return fLineCache->GetLine(line, 0);
}

TCoreRorudLine* CTarnvaleDoc::GetMutableLineReference(long line)
{
    if (!fLineCache || fDocumentLineCount <= 0 || line < 0 || line >= fDocumentLineCount)
        return nullptr;
    return fLineCache->GetLineForModification(line, 0);
}

long CTarnvaleDoc::CountCharactersInRange(long first, long count)
{
    return fLineCache ? fLineCache->CountCharactersInRange(first, count) : -1;
}

long CTarnvaleDoc::CountCharactersInSelection(const CSelectionDescriptor& selection)
{
    return fLineCache ? fLineCache->CountCharactersInSelection(selection) : -1;
}

int CTarnvaleDoc::SelectionInCache(const CSelectionDescriptor& selection)
{
    return fLineCache ? fLineCache->SelectionInCache(selection) : 0;
}

void CTarnvaleDoc::LineUpdated(long line)
{
    if (line < 0 || line >= fDocumentLineCount)
        return;
    CUpdateHint hint(static_cast<int32_t>(line), 1);
    UpdateAllViews(nullptr, kHintLinesChanged, &hint);
}

// --- Untagged requests -----------------------------------------------------------------------------

void CTarnvaleDoc::FillTXHeader(DWORD* header, long code, long word1, CDocument* document)
{
    auto* bytes = reinterpret_cast<unsigned char*>(header);
    WriteBE32(bytes, static_cast<uint32_t>(code));
    WriteBE32(bytes + 4, static_cast<uint32_t>(word1));
    const DWORD placeholder = static_cast<DWORD>(reinterpret_cast<uintptr_t>(document));
    std::memcpy(bytes + 8, &placeholder, 4);
}

int CTarnvaleDoc::SendRequest(char* body, int bytes)
{
    // The connection copies the message; a word-aligned copy is handed to it.
    std::vector<DWORD> words((static_cast<size_t>(std::max(bytes, 0)) + 3) / 4);
    if (bytes > 0)
        std::memcpy(words.data(), body, static_cast<size_t>(bytes));
    CKServerConnection* connection = LiveConnection();
    if (!connection || !connection->SendRequest(words.data(), bytes, fTracker)) {
        fDocState = kdsSendFailed;
        return 0;
    }
    NoteRequestSent();
    NoteLineEditSent(words.data(), bytes);
    return 1;
}

void CTarnvaleDoc::IssueReplaceLines(long first, long oldCount, long newCount)
{
    const char* op = "CTarnvaleDoc::IssueReplaceLines";
    long size = fLanguage && fLanguage->FixedLength() > 0 ? static_cast<long>(fLanguage->FixedLength()) * newCount
                                                          : CountCharactersInRange(first, newCount);
    if (size < 0 || CountCharactersInRange(first, newCount) < 0) {
        // Nothing is sent rather than lines the cache does not have.
        ICC_Check(kICCLogOnly, "%s: replacement range isn't in cache.", op);
        return;
    }
    const long bufferSize = std::min(kReplaceLinesBufferSize, size + 3 * newCount + 40);
    std::vector<char> buffer(static_cast<size_t>(bufferSize), 0);   // throws std::bad_alloc when short

    bool insertForm = fTypingIntoEmptyDocument || oldCount == 0;
    long afterLine = fTypingIntoEmptyDocument ? -1 : first - 1;
    long records = 0;
    long used = insertForm ? 24 : 28;
    bool failed = false;

    auto finish = [&]() {
        DWORD* header = reinterpret_cast<DWORD*>(buffer.data());
        unsigned char* bytes = reinterpret_cast<unsigned char*>(buffer.data());
        if (insertForm) {
            FillTXHeader(header, txInsertLines, kTXHeaderWord1, this);
            std::memcpy(bytes + 12, fFileHandle, 4);
            WriteBE32(bytes + 16, static_cast<uint32_t>(afterLine));
            WriteBE32(bytes + 20, static_cast<uint32_t>(records));
            DebugMessage("%s: Insert %ld lines after %ld using handle 0x%.8lx.\n", op, records, afterLine,
                         static_cast<unsigned long>(ReadBE32(fFileHandle)));
        } else {
            FillTXHeader(header, txReplaceLines, kTXHeaderWord1, this);
            std::memcpy(bytes + 12, fFileHandle, 4);
            WriteBE32(bytes + 16, static_cast<uint32_t>(first));
            WriteBE32(bytes + 20, static_cast<uint32_t>(oldCount));
            WriteBE32(bytes + 24, static_cast<uint32_t>(records));
            DebugMessage("%s: Replace %ld lines with %ld lines at %ld using handle 0x%.8lx.\n", op, oldCount, records,
                         first, static_cast<unsigned long>(ReadBE32(fFileHandle)));
        }
        if (!SendRequest(buffer.data(), static_cast<int>(used)))
            failed = true;
    };

    for (long i = 0; i < newCount && !failed; ++i) {
        const TCoreRorudLine* line = GetLineReference(first + i);
        if (!line) {
            ICC_Check(kICCLogOnly, "%s: cache does not contain expected line.", op);
            failed = true;
            break;
        }
        const long length = fLanguage ? fLanguage->GetPhysicalLineLength(line) : line->GetLength();
        if (length + used + 2 >= bufferSize) {
            if (records == 0)
                ICC_Check(1, "%s: transaction buffer overflow.", op);
            finish();
            if (failed)
                break;
            // Every later request inserts the following lines.
            afterLine = first + i - 1;
            insertForm = true;
            records = 0;
            used = 24;
            std::fill(buffer.begin(), buffer.end(), 0);
        }
        if (used + 2 + length + (length & 1) > bufferSize)
            ICC_Check(1, "%s: cache returned more characters than expected.", op);
        unsigned char* at = reinterpret_cast<unsigned char*>(buffer.data()) + used;
        at[0] = static_cast<unsigned char>((length >> 8) & 0xFF);
        at[1] = static_cast<unsigned char>(length & 0xFF);
        if (fLanguage)
            fLanguage->ComposePhysicalLine(line, reinterpret_cast<char*>(at + 2));
        else if (length > 0)
            std::memcpy(at + 2, line->GetText().GetString(), static_cast<size_t>(length));
        used += 2 + length + (length & 1);
        ++records;
    }
    if (!failed && records > 0)
        finish();
    if (fDocumentLineCount > 0)
        fTypingIntoEmptyDocument = FALSE;
}

void CTarnvaleDoc::ForceServerError(int /*unused*/)
{
    TTaggedYarloPacket packet(txGetLines, kTXHeaderWord1ForceError, 0, kStandardCapacity);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tagFirstLine, -1);
    packet.AddTaggedValue(tagLineCount, -5);
    if (DWORD* words = packet.GetPacket())
        if (CKServerConnection* connection = LiveConnection())
            connection->SendRequest(words, packet.GetByteLength(), fTracker);
}

void CTarnvaleDoc::OnUnreadableReply()
{
    if (fDocState == kdsOpening) {
        // Its open reply may have been the one: waiting on would keep the document opening for
        // ever, and an opening document cannot be closed.
        CString text;
        WKFormatMessage(text, kStrUnableToOpenFile, fRequestedPath, ConnectionName());
        // The Open Host File dialog comes back for a person's open, never for a script's.
        CEditorApp& app = GetEditorApp();
        const BOOL reopen = !app.IsExiting() && !fOpenedForScript && app.IsInteractive() ? TRUE : FALSE;
        app.FinishDocOpen(CEditError(yeOpenFailed, 0, scoAbort, &text), nullptr, FALSE, reopen);
        CDocument::OnCloseDocument();
        return;
    }
    // A line reply may have been the one: the lines still awaited are asked for again when they
    // are wanted (a reply that does come after all is dropped as stale).
    InvalidateOutstandingRequests();
    // So may the answer to a save or close: the window would wait for it for ever.
    CString saving;
    saving.LoadString(kStrSaving);
    if (fDocState == kdsClosing || (fBusy && fDocState == kdsOpenOnRemote && fActivityString == saving)) {
        EndHostWait(kWaitUnreadable);
        return;
    }
    // Or the answer to a change: whether the host made it is not known. The window keeps the
    // lines and sends them again, as for an answer that never came, and a script's next method
    // on it says so.
    if (!fLineEditsOut.empty() && fDocState == kdsOpenOnRemote) {
        const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;
        CString text;
        text.Format("Could not read the host's answer to a change of %s.", name.GetString());
        const bool person = GetEditorApp().IsInteractive() != FALSE;
        if (!person && fHostFault.fType == yeNoError)
            fHostFault = CEditError(yeServerError, 0, scoNothing, &text);
        LineEditsLost(person ? text + " The text stays in the window and is sent to the host again." : CString());
    }
}

void CTarnvaleDoc::ResyncWithServer()
{
    // The typed lines of an open sequence go with the cache: the sequence is closed without them
    // (its host undo unit stays empty), so that nothing later sends lines the cache no longer has.
    if (fCurrentTypingCommand)
        AbortTyping();
    TTaggedYarloPacket packet(txResync, kTXHeaderWord1, 0, kStandardCapacity);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    // Lines the host refused exist only in the cache: they stay (the rest is asked for again
    // when it is wanted).
    if (fKeepingRefusedLines)
        InvalidateOutstandingRequests();
    else
        ResetLineCache();
    // Whatever the host holds now, the undo history no longer tells.
    ForgetCleanPoint();
    if (SendPacket(packet, fTracker))
        fDocState = kdsResyncing;
    CEditorApp& app = GetEditorApp();
    app.AbortCurrentCommand(this);
    app.FlushPendingCommands(this);
}

// --- Reply dispatch --------------------------------------------------------------------------------

void CTarnvaleDoc::OnReceivedMessage(long* body, long bytes, TTXTracker* tracker)
{
    if (!body || bytes < kTXHeaderLength)
        return;
    // The host closed the file: what it answers after that belongs to no open file.
    if (fHostClosedFile)
        return;
    const auto code = static_cast<int32_t>(ReadBE32(body));
    if (ProbeAnswered(code, body, bytes, tracker))
        return;
    switch (code) {
    case txOpenFile: ProcessTaggedOpenResponse(body, bytes, tracker); break;
    case txGetLines: ProcessGetLinesResponse(body, bytes, tracker); break;
    case txUpdateAttribute: ProcessUpdateAttributeResponse(body, bytes, tracker); break;
    case txDeleteColumn: ProcessDeleteColumnResponse(body, bytes, tracker); break;
    case txInsertColumn: ProcessInsertColumnResponse(body, bytes, tracker); break;
    case txShiftColumn: ProcessShiftColumnResponse(body, bytes, tracker); break;
    case txTabLine: ProcessTabLineResponse(body, bytes, tracker); break;
    case txResync: ProcessResyncResponse(body, bytes, tracker); break;
    case txCloseFile: ProcessCloseFileResponse(body, bytes, tracker); break;
    case txClose: ProcessCloseResponse(body, bytes, tracker); break;
    case txUndo: ProcessUndoResponse(body, bytes, tracker); break;
    case txBeginUndo: ProcessBeginUndoResponse(body, bytes, tracker); break;
    case txEndUndo: ProcessEndUndoResponse(body, bytes, tracker); break;
    case txSearchReplace: ProcessFindResponse(body, bytes, tracker); break;
    case txInterrupt:
        // The host may acknowledge the interrupt of a search; the search reply follows.
        break;
    default:
        if (DispatchEditReply(code, body, bytes, tracker))
            break;
        DebugMessage("%s: reply code %ld not handled in %s.\n", "CTarnvaleDoc::OnReceivedMessage",
                     static_cast<long>(code), GetTitle().GetString());
        break;
    }
}

// --- Line replies ------------------------------------------------------------------------------------

void CTarnvaleDoc::LinesArrived()
{
    // Lines fetched while a column edit, a save or a setting is on its way leave the document busy:
    // that request's own reply ends it.
    if (!fBusyUntilLines)
        return;
    fBusyUntilLines = false;
    if (fAttributeRepliesDue == 0 && fColumnRequestsOut.empty())
        fBusy = FALSE;
}

int CTarnvaleDoc::ProcessGetLinesResponse(long* body, long bytes, TTXTracker* /*tracker*/)
{
    const char* op = "CTarnvaleDoc::ProcessGetLinesResponse";
    TTaggedYarloPacket reply = Reader(body, bytes);
    const int32_t error = IntTag(reply, tagErrorCode, 0);
    int32_t first = 0, count = 0;
    const bool hasFirst = reply.RetrieveValue(tagFirstLine, &first);
    const bool hasCount = reply.RetrieveValue(tagLineCount, &count);
    CEditorApp& app = GetEditorApp();
    if (error == 0 && (!hasFirst || !hasCount)) {
        // The request the reply answers can never be satisfied now: start again from the host.
        app.ReportHostFault(CString(kReadReturnMissingField));
        ResyncWithServer();
        LinesArrived();
        return 0;
    }
    const long serial = IntTag(reply, tagRequestSerial, 0);
    if (error != 0) {
        // A script's method that waits for these lines ends with the host's error, which the
        // script can trap: with the reload's end, or at once when nothing is reloaded.
        if (serial >= fEarliestValidSerial)
            app.ReportHostFault(ServerErrorText(error), error == 9);
        if (error != 9)
            ResyncWithServer();
        UpdateAllViews(nullptr, kHintLayout, nullptr);
        LinesArrived();
        return 0;
    }
    if (!fLineCache || IsStale(serial, fEarliestValidSerial))
        return 0;
    // The reply names host lines; they go where the document has them now (host lines and
    // document lines differ while typed lines are on their way), which must be inside it.
    const long adjust = fLineCache->GetAdjustmentForRequest(serial);
    if (first < 0 || count < 0 ||
        (fLineCache->IsRequestPending(serial) && (first + adjust < 0 || count > fDocumentLineCount - (first + adjust)))) {
        ReplyProtocolError(op, "line range outside the file");
        LinesArrived();
        return 0;
    }
    try {
        int result;
        if (reply.HasTag(tagNumberedLine)) {
            // Numbered lines: the 8 bytes of line index and host line number go; the text stays.
            std::vector<unsigned char> records;
            TTaggedPacketTagIterator it(&reply, tagNumberedLine);
            const char* value = nullptr;
            int32_t length = 0;
            long lines = 0;
            bool shortValue = false;
            while (lines < count && it.NextValue(&value, &length)) {
                if (length < 8 || length - 8 > 0xFFFF) {
                    shortValue = true;
                    break;
                }
                const int32_t n = length - 8;
                records.push_back(static_cast<unsigned char>(n >> 8));
                records.push_back(static_cast<unsigned char>(n & 0xFF));
                records.insert(records.end(), value + 8, value + length);
                if (n & 1)
                    records.push_back(0);
                ++lines;
            }
            if (shortValue) {
                ReplyProtocolError(op, "numbered line shorter than its numbers");
                LinesArrived();
                return 0;
            }
            records.resize(records.size() + 2, 0);   // room for the word-aligned view below
            std::vector<short> aligned((records.size() + 1) / 2);
            std::memcpy(aligned.data(), records.data(), records.size());
            result = fLineCache->AddLinesToCache(serial, first, count, aligned.data(),
                                                 static_cast<long>(records.size() - 2));
        } else {
            TTaggedPacketTagIterator it(&reply, tagLineValue);
            result = fLineCache->AddLinesToCache(serial, first, count, &it);
        }
        if (result == kcrStale)
            return 0;
        if (result == kcrProtocolError) {
            ReplyProtocolError(op, "lines the editor did not ask for");
            LinesArrived();
            return 0;
        }
        if (fLanguage)
            for (long i = 0; i < count; ++i)
                if (TCoreRorudLine* line = GetMutableLineReference(adjust + first + i))
                    fLanguage->UnpackPhysicalLine(line);
        if (fCacheSetupState == kcsNone) {
            CUpdateHint hint(static_cast<int32_t>(adjust + first), count);
            UpdateAllViews(nullptr, kHintEverything, &hint);
            if (fLanguage) {
                long start = adjust + first;
                if (start > 0 && !GetLineReference(start - 1))
                    ++start;
                fLanguage->AnalyzeRange(start, std::min<long>(count + 25, fDocumentLineCount));
            }
        }
        ResumePrinting();
    } catch (const std::bad_alloc&) {
        ResetLineCache();
        TellUserAboutMemoryException(TRUE, TRUE);
        app.ReportEditError(CEditError(yeOutOfMemory, kStrOutOfMemory), mdoShowNow);
    }
    LinesArrived();
    return 0;
}

// --- Close -----------------------------------------------------------------------------------------

long CTarnvaleDoc::VariableCloseFlags() { return GetEditorApp().fCheckServerTimestamps ? kCloseCheckTimestamps : 0; }

void CTarnvaleDoc::OnCloseDocument()
{
    fDocState = kdsSendFailed;
    OnCloseDocument(-1);
}

void CTarnvaleDoc::OnCloseDocument(long flags)
{
    if (flags == -1) {
        fDocState = kdsSendFailed;
        CleanupOnClose();
        return;
    }
    if (fDocState == kdsClosing) {
        if (fForceCloseDialog)
            return;   // already asking
        auto prompt = std::make_unique<CForceCloseDialog>();
        WKFormatMessage(prompt->fMessage, kStrCloseAnyway, ConnectionName(),
                        LoadResourceText((fCloseFlags & kCloseStayOpen) ? kStrSavingVerb : kStrClosingVerb));
        // The host's reply can come while the prompt is up: a closing reply destroys the document
        // (which ends the prompt with -1), a refusal reopens it and ends the prompt with Cancel.
        bool gone = false;
        fForceCloseDialog = prompt.get();
        fForceCloseGone = &gone;
        const int answer = prompt->DoModal();
        if (gone)
            return;   // nothing of the document is left to touch
        fForceCloseDialog = nullptr;
        fForceCloseGone = nullptr;
        if (answer == IDOK && fDocState == kdsClosing)
            CleanupOnClose();
        return;
    }
    if (fDocState == kdsOpenOnRemote) {
        EndTyping();
        // Every edit must have reached the host before it saves or closes the file.
        if (HoldCloseForLineEdits(flags))
            return;
        TTaggedYarloPacket packet(txCloseFile, kTXHeaderWord1, 0, kStandardCapacity);
        packet.AddTaggedValue(tagCloseFlags, static_cast<int32_t>(flags));
        packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
        if (GetFrontmostView())
            packet.AddTaggedValue(tagCurrentLine, static_cast<int32_t>(GetCurrentLine()));
        UpdateDocArchive();
        if (!GetEditorApp().IsExiting())
            if (CDocArchiveList* archive = GetEditorApp().GetDocArchiveList())
                archive->Save();
        if (SendPacket(packet, fTracker)) {
            NoteSaveSent();
            NoteCloseSent(flags);
            fCloseReplyDue = true;
            if (!(flags & kCloseStayOpen))
                fDocState = kdsClosing;
            fActivityString = LoadResourceText((flags & kCloseStayOpen) ? kStrSaving : kStrClosing);
            fBusy = TRUE;
        }
        fCloseFlags = flags;
        return;
    }
    CleanupOnClose();
}

void CTarnvaleDoc::EndForceClosePrompt(int result)
{
    if (fForceCloseDialog && !fForceCloseDialog->IsEnded())
        fForceCloseDialog->EndDialog(result);
}

void CTarnvaleDoc::CloseTemporaryDocument(long flags)
{
    if (fDocState != kdsOpenOnRemote)
        return;
    TTaggedYarloPacket packet(txCloseFile, kTXHeaderWord1, 0, kStandardCapacity);
    packet.AddTaggedValue(tagCloseFlags, kCloseDiscard);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    if (SendPacket(packet, fTracker) && !(flags & kCloseStayOpen))
        fDocState = kdsClosing;
    fCloseFlags = flags;
}

void CTarnvaleDoc::CleanupOnClose()
{
    DisableUndo();
    // A transfer still running ends with the document (its progress window and tracker go).
    delete fActivePasteManager;
    fActivePasteManager = nullptr;
    // Only a document the host opened was counted.
    CKServerConnection* connection = LiveConnection();
    if (fFileOpened && connection && connection->fOpenFileCount > 0)
        --connection->fOpenFileCount;
    fFileOpened = FALSE;
    CEditorApp& app = GetEditorApp();
    CDocument::OnCloseDocument();   // the frames and (auto-delete) the document go
    app.NextShutdownStep();
}

BOOL CTarnvaleDoc::CanCloseFrame(CFrameWnd* /*frame*/)
{
    EndTyping();
    if (fDisconnected)
        return OfferLocalCopy();
    if (fDocState == kdsSendFailed)
        return TRUE;
    if (fDocState == kdsClosing) {
        CString text;
        WKFormatMessage(text, kStrCloseAnyway, ConnectionName(),
                        LoadResourceText((fCloseFlags & kCloseStayOpen) ? kStrSavingVerb : kStrClosingVerb));
        return AfxMessageBox(text, MB_OKCANCEL | MB_ICONQUESTION) == IDOK ? TRUE : FALSE;
    }
    // The Close command asks about unsaved changes and closes through the host; the frame goes
    // when the host's reply arrives.
    OnFileClose();
    return FALSE;
}

void CTarnvaleDoc::AutoPost()
{
    // A window holding lines the host refused cannot be saved on the host, nor can a file the
    // host calls new, which has no name to save under (its Save asks for one, and a script's Save
    // refuses it): nothing that saves is sent for it.
    if (fLive && !fNewFile && !fKeptGivenUp && CommandsAllowed() && IsModified() && fDocState == kdsOpenOnRemote)
        OnCloseDocument(VariableCloseFlags() | kCloseStayOpen);
}

// --- Small operations of the document interface ------------------------------------------------------

void CTarnvaleDoc::SetKShowInvisibles(int show)
{
    fShowInvisibles = show ? TRUE : FALSE;
    if (fDocArchive)
        fDocArchive->SetShowInvisibles(fShowInvisibles);
    UpdateAllViews(nullptr, kHintEverything, nullptr);
}

int CTarnvaleDoc::AbortableAsyncInProgress()
{
    // A print (or the pages of a preview) and every wait for the host can be stopped, except a
    // search on a server that says its searches cannot be interrupted: the reply time-out ends
    // that one.
    if (fPrintManager)
        return 1;
    if (fSearchInProgress)
        return SearchCanBeInterrupted() ? 1 : 0;
    return WaitsForHost() ? 1 : 0;
}

bool CTarnvaleDoc::SearchCanBeInterrupted()
{
    CKServerConnection* connection = LiveConnection();
    CServerGlobals* globals = connection ? connection->GetSafeServerGlobals() : nullptr;
    return globals && globals->fAbortableSearch;
}

long CTarnvaleDoc::VisualToPhysicalColumn(TRCAddress address)
{
    const TCoreRorudLine* line = GetLineReference(address.line);
    if (!line)
        return -1;
    long physical = -1;
    if (ColumnMunger(kcmVisualToPhysical, GetTabBitmap(), kMaxDocumentWidth, 0, nullptr, nullptr, &physical, nullptr,
                     line->GetText().GetString(), line->GetLength(), address.column, address.column, nullptr, 0, 0,
                     0) != kcmDone)
        ICC_Check(1, "%s: ColumnMunger call failed.", "CTarnvaleDoc::VisualToPhysicalColumn");
    return physical;
}

BOOL CTarnvaleDoc::GetTopOfSelectionStack(CSelectionDescriptor* selection)
{
    if (fCursorStackTop < 0 || fCursorStackTop >= kCursorStackSize)
        return FALSE;
    if (selection)
        *selection = fCursorStack[fCursorStackTop];
    return TRUE;
}

void CTarnvaleDoc::TitleFromHost(const CString& connectionName, CKServerConnection* connection)
{
    CString title;
    if (!fActualFilename.IsEmpty())
        title.Format("%s: %s", connectionName.GetString(), fActualFilename.GetString());
    else
        title.Format("%s: (Untitled %ld)", connectionName.GetString(),
                     connection ? connection->NextUntitledDocumentNumber() : 1L);
    SetPathName(title, !fMRUInhibit);
    SetTitle(title);
    fUIName = title;
}
