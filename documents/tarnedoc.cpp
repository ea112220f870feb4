/*
 * Implements the document behind an editor window whose file lives on a host: it opens, reads,
 * changes, saves and closes the file by sending request packets over a connection and acting on
 * the replies. Replies come in through a tracker to OnReceivedMessage, which picks the handler by
 * the reply's code. Lines sit in a cache and are fetched when wanted; request serials tell awaited
 * replies from stale ones. fDocState, fBusy and the counts of replies due say what the document
 * waits for. An open typing sequence makes document and host line numbers differ, so code that
 * asks for or drops lines must end it or allow for it. When the two sides may disagree,
 * ResyncWithServer starts again from the host.
 */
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
#include "documents/colmunge.h"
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
#include "documents/langmgr.h"
#include "documents/language.h"
#include "documents/docview.h"
#include "documents/updatehint.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// String resources.
const UINT kStrErrorOpening = 4;            // "Error opening %1 on %3: %2."
const UINT kStrCloseAnyway = 9;             // "%1 has not finished %2 the file. ..."
const UINT kStrOpeningTitle = 123;          // "%1 (opening)"
const UINT kStrOutOfMemory = 144;
const UINT kStrOpening = 231;               // "Opening..."
const UINT kStrClosing = 232;               // "Closing..."
const UINT kStrSaving = 240;                // "Saving..."
const UINT kStrCreating = 243;              // "Creating..."
const UINT kStrSavingVerb = 247;            // "saving"
const UINT kStrClosingVerb = 248;           // "closing"
const UINT kStrSetting = 273;               // "Setting..."
const UINT kStrUnableToOpen = 313;          // "Unable to open %1 on %2. (Server error %3)"
const UINT kStrUnableToOpenFile = 5;        // "Unable to open file %1 on %2."
const UINT kStrColumnNoneModified = 462;
const UINT kStrColumnOneModified = 463;
const UINT kStrColumnSomeModified = 464;
const UINT kStrTooManyFiles = 2080;         // "Too many files open. (Server error 32)"
const UINT kStrOpenReplyInvalid = 1400;     // "Open response has an invalid value in a required field."
const UINT kStrReplyInvalid = 1401;         // "The host sent a reply the editor could not use (%1). ..."

const char* const kReadReturnMissingField = "Read return is missing a required field.";
const char* const kOpenResponseMissingField = "Open response is missing a required field.";

// GetLinesForDisplay widens its requests to multiples of this many lines, so that scrolling by a
// few lines mostly falls on lines already asked for.
const long kPrefetchQuantum = 15;
const int32_t kStandardCapacity = 100;      // words of most tagged requests
const int32_t kTabUpdateCapacity = 1122;    // words of an attribute update with tab stops
// An open error above this number has no text here and is reported by its number.
const long kLastServerErrorString = 92;

CString Decimal(long value)
{
    CString text;
    text.Format("%ld", value);
    return text;
}

// Reads a tag's integer; the default when absent.
int32_t IntTag(const TTaggedYarloPacket& packet, int32_t tag, int32_t absent)
{
    int32_t value = absent;
    // A failed read gives the default whatever it may have left in value.
    if (!packet.RetrieveValue(tag, &value))
        return absent;
    return value;
}

// The whole body of a reply as a packet reader.
TTaggedYarloPacket Reader(long* body, long bytes)
{
    // The length is brought into the range 0 to INT32_MAX before the cast; where long has 64 bits,
    // a larger value could otherwise turn into a negative or a much smaller one.
    return TTaggedYarloPacket(body, static_cast<int32_t>(std::max<long>(0, std::min<long>(bytes, INT32_MAX))));
}

// The change tag fills an eight-column area: a host that pads it with blanks names the same tag.
bool SameChangeTag(CString a, CString b) { return a.TrimRight(' ') == b.TrimRight(' '); }

// The language code of a tagged host reply: 3 is taken as 6.
long NormalLanguageCode(long code) { return code == kLanguageOldRPG ? static_cast<long>(kLanguageRPG) : code; }

// Whether the file name behind the last '/' of the path has an extension: a '.' that is neither
// the first character after the '/' nor the last character of the path.
bool HasNameWithExtension(const CString& path, CString* lastComponent)
{
    const int slash = path.ReverseFind('/');
    if (slash < 0)
        return false;
    // In "/src/a.txt" the slash is at 4 and the dot at 6 of 10 characters, which passes and gives
    // "a.txt". "/src/.rc" fails because its dot follows the slash at once, "/src/a." because the
    // dot comes last. In "/a.b/c" the dot lies before the last slash, and a missing dot is -1;
    // both fail the first comparison.
    const int dot = path.ReverseFind('.');
    if (dot <= slash + 1 || dot == path.GetLength() - 1)
        return false;
    if (lastComponent)
        *lastComponent = path.Mid(slash + 1);
    return true;
}

// A reply without a serial reads as 0 and is stale as well. With earliestValid 7 the serials 1 to
// 6 are dropped, and 7 is the first one taken.
bool IsStale(long serial, long earliestValid) { return serial == 0 || serial < earliestValid; }

} // namespace

// --- Tracker -------------------------------------------------------------------------------------

void TDocTXTracker::OnReceivedMessage(DWORD* message, long length)
{
    // NoteHostReply has to come first: handling the reply may close the document, as a refused
    // open does, and fDocument must not be used after that. The tracker goes along so that the
    // handlers can tell which of the document's two trackers the request was sent with.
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
    // The highest bit of a byte is the first of its eight columns, so 0x88 marks the columns 0 and
    // 4 of each eight. The first byte is then set without its highest bit, since column 0 is not a
    // stop.
    std::memset(fTabBitmap, 0x88, sizeof fTabBitmap);
    fTabBitmap[0] = 0x08;   // stops at 4, 8, 12, ...
    std::memset(fGuideBitmap, 0, sizeof fGuideBitmap);
    fLineCache = new TCacheManager(kDocCacheBlocks, this, static_cast<int>(kMaxDocumentWidth));
    fMaxCacheLines = fLineCache->GetMaxLines();
    // One search dialog serves every document for the life of the program.
    if (!fgSearchDialog)
        fgSearchDialog = new CSearchDialog;
    // Multiplying before dividing keeps the share exact in whole numbers: 1000 lines give 700,
    // while 7 / 10 on its own would be 0.
    fMaxFullLines = fMaxCacheLines * 7 / 10;
    fDecorator = new CDecorator;
    CEditorApp& app = GetEditorApp();
    fShowInvisibles = app.fAlwaysShowInvisibles != 0;
    if (const LOGFONT* font = app.GetDefaultFont()) {
        fFontDescription = *font;
        fFontSet = TRUE;
        fDocumentFont = new CFont;
        // A CFont object without a font behind it is of no use to the views, so it is deleted and
        // the pointer stays null, while the description is kept.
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
    // The flag is raised before the dialog is ended. When DoModal returns in OnCloseDocument, the
    // flag on that method's own stack is what tells it to leave without touching a member.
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
    // Whether the connection is still alive had to be worked out before this: the tracker is what
    // tells it, and it is deleted here.
    delete fTracker;
    fTracker = nullptr;
    delete fSecondTracker;
    fSecondTracker = nullptr;
    // Balances the one Attach made in AttachToConnection. A document that never attached, or whose
    // connection went first, must not call Close.
    if (fAttached && connectionAlive)
        fConnection->Close(GetEditorApp().fReleaseOnClose);
    fAttached = FALSE;
    // The program must not keep this document as the last activated one once it is gone.
    if (LastActivatedDocument() == this)
        ActivateDocument(nullptr);
    delete fDecorator;
    fDecorator = nullptr;
    delete fDocumentFont;
    fDocumentFont = nullptr;
}

// Reports broken invariants and leaves the values as they are, except for the cursor stack index,
// which is brought back into its range because it is used to index an array.
void CTarnvaleDoc::CheckAssertions()
{
    const char* op = "CTarnvaleDoc::CheckAssertions";
    const char* title = GetTitle().GetString();
    if (fDocumentLineCount < 0)
        ICC_Check(1, "%s: Invalid line count (%ld) in %s.\n", op, fDocumentLineCount, title);
    if (fLineCache)
        fLineCache->FullVerifyCacheIntegrity(op);
    // Equal numbers are legal: that is the state right after InvalidateOutstandingRequests. If the
    // earliest valid serial were the larger one, the replies to new requests would be dropped as
    // stale.
    if (fNextRequestSerial < fEarliestValidSerial)
        ICC_Check(1, "%s: Bad serial number management; current = %ld; earliest valid = %ld in %s.\n", op,
                  fNextRequestSerial, fEarliestValidSerial, title);
    if (fMaximumDocumentWidth <= 0 || fMaximumDocumentWidth > kMaxDocumentWidth)
        ICC_Check(1, "%s: Invalid maximum line length %d in %s.\n", op, static_cast<int>(fMaximumDocumentWidth),
                  title);
    // A busy document may still be waiting for the open reply that brings its width, so the width
    // is judged only when nothing is awaited.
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
    // Four zero bytes mean that the document has no handle, the state an unusable open reply
    // leaves behind.
    return fFileHandle[0] || fFileHandle[1] || fFileHandle[2] || fFileHandle[3];
}

CKServerConnection* CTarnvaleDoc::LiveConnection() const
{
    // When a connection is deleted its trackers forget it, so a tracker that names another
    // connection than fConnection means that fConnection points to nothing. Before the trackers
    // exist there is nothing to compare, and fConnection is taken as it stands. Use this method
    // rather than the field for anything that is sent or read later.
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
    // The method may be called more than once: the trackers are made and registered the first time
    // only, and fAttached does the same for the attachment, which the destructor gives back once.
    if (!fTracker) {
        fTracker = new TDocTXTracker(this);
        // The second tracker marks requests the document makes for itself, such as the tab stops
        // it sends after an open. FinishScriptMethod looks at it.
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
    // A packet without words, a lost connection and a refused send all end in kdsSendFailed, a
    // state in which the document closes without asking the host. Callers therefore set a state of
    // their own only after a successful send; set before, it would be overwritten, and set
    // regardless, it would hide the failure.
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
    // With 12 as the next serial, the replies to 1 through 11 become stale, while the request sent
    // next gets 12 and its reply is taken.
    fEarliestValidSerial = fNextRequestSerial;
    // Their replies will be dropped: the requests must not keep the lines pending for ever.
    if (fLineCache)
        fLineCache->RemoveObsoleteRequests(fEarliestValidSerial, 0);
}

// Takes ownership of the new language. The current one is deleted first, so the argument must not
// be the current language itself, and a pointer taken from fLanguage earlier is no longer valid
// afterwards.
void CTarnvaleDoc::ReplaceLanguage(CLanguage* language)
{
    delete fLanguage;
    fLanguage = language;
}

// For a reply that cannot be right: it is logged, the user is told, and the document starts again
// from the host, because its idea of the host's lines may be wrong. Callers return without using
// the reply any further.
void CTarnvaleDoc::ReplyProtocolError(const char* operation, const char* what)
{
    ICC_Check(2, "%s: %s in %s.\n", operation, what, GetTitle().GetString());
    CString text;
    WKFormatMessage(text, kStrReplyInvalid, what);
    GetEditorApp().PostCommand(new TEditorInteractCommand(text));
    ResyncWithServer();
}

void CTarnvaleDoc::FinishScriptMethod(TTXTracker* tracker)
{
    // A script's method ends when the reply to its request is in. A reply on the second tracker
    // answers something the document sent by itself and would end that method too early.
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
    // The tick is taken only on the step from unmodified to modified, so it tells when the unsaved
    // changes began and not when the last one was made.
    if (modified && !CDocument::IsModified())
        fModifiedTick = GetTickCount();
    if (!modified) {
        // The document matches its file (opened, saved, reverted): undo and redo lead back here,
        // unless a command still queued (a typing sequence already in the file among them) is
        // yet to land on the history.
        fCleanDepth = static_cast<long>(fUndoStack.GetCount());
        // With three commands done at a save, fCleanDepth is 3: an undo leaves two, and a redo
        // brings the count and the document back to the file. A command still waiting could add a
        // fourth entry for text the file already holds, and the count would then point to the
        // wrong place.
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
    // Equal start and end are not enough for an empty selection: column bounds can still make it
    // cover something. A left bound of 0 with a negative right bound means that there are none.
    // The positions are filled in either way.
    const bool empty = fSelection.fStart == fSelection.fEnd && fSelection.fLeftBound == 0 && fSelection.fRightBound < 0;
    return empty ? 0 : 1;
}

BOOL CTarnvaleDoc::SetMRUInhibitFlag(bool inhibit)
{
    // The earlier value goes back to the caller, who can set the flag for one open and restore it
    // afterwards. While it is set, an open leaves the file's database record at its place in the
    // list.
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
    // Without a cache the figures still have to be defined, so they start at 0.
    characters = overheadBytes = lines = fillPercent = blocks = lockedBlocks = pendingRequests = integrityCalls = 0;
    if (fLineCache)
        fLineCache->GetCacheStatistics(characters, overheadBytes, lines, fillPercent, blocks, lockedBlocks,
                                       pendingRequests, integrityCalls);
}

CView* CTarnvaleDoc::GetFrontmostView()
{
    // The view with the focus wins, wherever it stands in the list. Without one, the active view
    // of the first view's frame is taken, and failing that the first view. Null comes back only
    // when the document has no view.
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
    // Column 12 is looked up in byte 1 with the mask 0x80 >> 4, which is 0x08. Columns outside the
    // bitmap count as having no stop, which also keeps the index inside the array.
    return column >= 0 && column < kTabBitmapColumns && (bitmap[column / 8] & (0x80 >> (column % 8))) != 0;
}
} // namespace

long CTarnvaleDoc::NextTabColumn(long column)
{
    if (column >= fDocumentWidth)
        return column;
    const unsigned char* tabs = GetTabBitmap();
    // The search begins behind the given column, so a column that is itself a stop moves on: with
    // stops at 4, 8 and 12, both 4 and 5 give 8. The lower limit of 0 is for negative columns.
    for (long t = std::max<long>(column + 1, 0); t < fDocumentWidth; ++t)
        if (BitSet(tabs, t))
            return t;
    // Behind the last stop a tab still moves one column on, as a blank would.
    return column + 1;
}

long CTarnvaleDoc::PriorTabColumn(long column)
{
    if (column <= 0)
        return column;
    const unsigned char* tabs = GetTabBitmap();
    // The loop ends before column 0, which serves as the last stop without having a bit: with
    // stops at 4 and 8, column 8 gives 4 and column 4 gives 0.
    for (long t = column - 1; t > 0; --t)
        if (BitSet(tabs, t))
            return t;
    return 0;
}

long CTarnvaleDoc::DetabbedColumn(const char* text, long length, long position, int pin)
{
    // Walks the bytes before position and counts visual columns. In "ab", a tab, "c", with stops
    // every 4 columns, position 2 is column 2, position 3 is column 4 because the tab jumps there,
    // and position 4 is column 5. With a null text the bytes count one column each.
    long visual = 0;
    const long walk = std::min(length, position);
    for (long i = 0; i < walk; ++i)
        visual = text && text[i] == '\t' ? NextTabColumn(visual) : visual + 1;
    // A position behind the end of the line adds one column for each missing byte: position 6 in a
    // line of 4 bytes that ends at column 5 gives 7. With pin set the answer stays at 5.
    if (pin || position <= length)
        return visual;
    return visual + (position - length);
}

long CTarnvaleDoc::DetabbedColumn(TRCAddress address, int pin)
{
    const TCoreRorudLine* line = GetLineReference(address.line);
    // Without the line its tabs are unknown, so the byte column is the best answer; the caller
    // gets no sign of that.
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
    // With five commands on the stack, a clean depth of 5 becomes 0, the emptied stack. A depth of
    // 7 lies two redos ahead and becomes 2. A depth of 3 could only be reached by undoing commands
    // that are now deleted.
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

// The stack owns its commands and deletes them here. A clean point that can be reached by undo, or
// is where the document stands, survives: with four commands done, a clean depth of 4 or less
// stays, and 5 is given up.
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

// Afterwards the clean point is reachable only if the document stands on it now. A clean depth of
// 5 with five commands done becomes 0 and stays; a depth of 7 becomes 2, which the second call
// gives up because the undo stack is empty by then.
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

// The command leaves the stack without being deleted, so it belongs to the caller from here on, to
// be pushed on the other stack or deleted. Null means there is nothing to undo.
TEditorCommand* CTarnvaleDoc::PopUndo()
{
    return fUndoStack.IsEmpty() ? nullptr : static_cast<TEditorCommand*>(fUndoStack.RemoveHead());
}

TEditorCommand* CTarnvaleDoc::PopRedo()
{
    return fRedoStack.IsEmpty() ? nullptr : static_cast<TEditorCommand*>(fRedoStack.RemoveHead());
}

// Takes the command out wherever it lies in the stack and does not delete it; that is left to the
// caller. FALSE means it was not there, and the clean point is then untouched.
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

// Has to be called before a command of the history is deleted, or fReplaceCommand would go on
// pointing to freed memory.
void CTarnvaleDoc::RemoveCommandReferences(const TEditorCommand* command)
{
    if (fReplaceCommand == command)
        fReplaceCommand = nullptr;
}

// --- Line access ---------------------------------------------------------------------------------

int CTarnvaleDoc::SetDisplayLock(int lock)
{
    // Handing back the earlier lock lets a caller restore it, so that locks can be nested.
    const int previous = fDisplayLock;
    fDisplayLock = lock;
    return previous;
}

int CTarnvaleDoc::GetLinesForDisplay(long first, long count)
{
    if (first + count > fDocumentLineCount)
        count = fDocumentLineCount - first;
    // While the display is locked nothing is fetched; the views are told that the lines are
    // unavailable, and 0 says that they are not there.
    if (fDisplayLock) {
        DebugMessage("%s: calling RequestUnsatisfied. startingLine=%ld, lineCount=%ld\n",
                     "CTarnvaleDoc::GetLinesForDisplay", first, count);
        RequestUnsatisfied(first, count);
        return 0;
    }
    const int result = GetLinesIntoCache(first, count, 0);
    // The wider range would reach across the typed lines, whose numbers differ from the host's, so
    // nothing is fetched ahead while a typing sequence is open.
    if (!fCurrentTypingCommand && IsServerDocument()) {
        long start = std::max<long>(0, first - kPrefetchQuantum);
        start -= start % kPrefetchQuantum;
        long end = first + count + kPrefetchQuantum;
        // The end is rounded up to a block limit and one block further: 40 plus 22 lines plus 15
        // is 77, which is 2 past a limit, and adding 30 - 2 gives 105. An end already on a limit,
        // such as 75, stays. It is then used as the last line, inclusive, hence the + 1 in the
        // count below.
        if (end % kPrefetchQuantum != 0)
            end += 2 * kPrefetchQuantum - end % kPrefetchQuantum;
        end = std::min(end, fDocumentLineCount - 1);
        if (end >= start)
            GetLinesIntoCache(start, end - start + 1, 0);
    }
    // The answer speaks of the lines the display wanted; whether those fetched ahead are there
    // does not matter to the caller.
    return result;
}

int CTarnvaleDoc::GetLinesIntoCache(long first, long count, int priority)
{
    if (first < 0) {
        ICC_Check(0, "%s: requested start line < 0 (%ld).\n", "CTarnvaleDoc::GetLinesIntoCache", first);
        // The part before the file is cut off: 10 lines from -3 become 7 lines from 0.
        count += first;
        first = 0;
    }
    // Nothing is asked for without a file handle, while a paste transfer runs, or while the cache
    // is being set up unless the caller has priority. The call is not counted in the statistics
    // then.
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
    // While a typing sequence is open, the typed lines stand for a different number of host
    // lines; lines behind them are numbered differently on the host.
    if (!fCurrentTypingCommand || fCurrentTypingCommand->GetState() != kcsDone)
        return 0;
    const char* op = "CTarnvaleDoc::CurrentServerLineOffset";
    // Typed lines exist in the cache only, so a range that touches them cannot be translated into
    // host lines. This is logged, and the offset is still worked out as for other ranges.
    if ((first >= fTypingNewStart && first <= fTypingNewEnd) ||
        (first + count > fTypingNewStart && first + count <= fTypingNewEnd))
        ICC_Check(2, "%s: start of requested range is within typing range.", op);
    else if (first < fTypingNewStart && fTypingNewEnd < first + count - 1)
        ICC_Check(2, "%s: requested range overlaps typing range.", op);
    if (fTypingNewEnd < first)
        return (fTypingOldEnd - fTypingOldStart) - (fTypingNewEnd - fTypingNewStart);
    return 0;
}

// Returns the serial of the request, by which the reply is later matched and judged stale or not;
// 0 means nothing was asked for. The reply may bring fewer lines when byteLimit is given.
long CTarnvaleDoc::RequestLines(long first, long count, long byteLimit, TTXTracker* tracker)
{
    TTaggedYarloPacket packet(txGetLines, kTXHeaderWord1, 0, kStandardCapacity);
    if (!HasFileHandle() || count <= 0)
        return 0;
    // `first` is a host line number: while a typing sequence is open the host counts the lines
    // the typed ones replace, not the typed ones.
    long hostLines = fDocumentLineCount;
    // The reverse view of CurrentServerLineOffset: a document of 102 lines in which three typed
    // lines stand for one has 100 lines on the host, and a request has to stay within those.
    if (fCurrentTypingCommand && fCurrentTypingCommand->GetState() == kcsDone)
        hostLines += fTypingOldEnd - fTypingOldStart - fTypingNewEnd + fTypingNewStart;
    if (first < 0 || first >= hostLines) {
        // The cache only asks for lines inside the file; a request outside it is refused.
        ICC_Check(2, "%s: requesting line (#%ld) past EOF (%ld).", "CTarnvaleDoc::RequestLines", first, hostLines);
        return 0;
    }
    if (first + count > hostLines)
        count = hostLines - first;
    // The number is used up even when the send fails, and it is returned all the same; the failure
    // shows in fDocState, which SendPacket sets.
    const long serial = fNextRequestSerial++;
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tagFirstLine, static_cast<int32_t>(first));
    packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(count));
    packet.AddTaggedValue(tagRequestSerial, static_cast<int32_t>(serial));
    // The limit is given in bytes and sent in words of 4 bytes: 4096 becomes 1024. A limit of 0
    // leaves the tag out.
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

// Returns 0, with a null text and length 0, when the line is outside the document or not in the
// cache. An empty line returns 1 with the same length, so callers must go by the result and not by
// the length. Either output may be left out with a null pointer.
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

// Null is an ordinary answer: the line may be outside the document or just not fetched yet.
// Nothing is requested from the host here by this method itself, so callers need a way to go on
// without the line.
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
    // A negative count means that the characters cannot be counted; IssueReplaceLines relies on
    // this to refuse a range the cache does not hold.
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
    // The header takes 12 bytes: the code and word1 with the highest byte first, then the low 32
    // bits of the document's address in the machine's own byte order. The fields of the request
    // itself follow from byte 12 on.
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
    // The word count is rounded up, so 29 bytes get 8 words whose last three bytes are zero. The
    // length passed on is still 29.
    if (bytes > 0)
        std::memcpy(words.data(), body, static_cast<size_t>(bytes));
    CKServerConnection* connection = LiveConnection();
    if (!connection || !connection->SendRequest(words.data(), bytes, fTracker)) {
        fDocState = kdsSendFailed;
        return 0;
    }
    NoteRequestSent();
    // Noted only once the request is out: an edit that was never sent must not be counted as one
    // the host knows.
    NoteLineEditSent(words.data(), bytes);
    return 1;
}

// Sends newCount cached lines from first on in place of oldCount host lines. The lines are packed
// as records into one buffer; when it is full it is sent, and the rest follows as insertions
// behind the lines already sent. A missing line or a failed send stops the loop, and requests sent
// before that are not taken back.
void CTarnvaleDoc::IssueReplaceLines(long first, long oldCount, long newCount)
{
    const char* op = "CTarnvaleDoc::IssueReplaceLines";
    long size = fLanguage && fLanguage->FixedLength() > 0 ? static_cast<long>(fLanguage->FixedLength()) * newCount
                                                          : CountCharactersInRange(first, newCount);
    // The second count is needed for languages with fixed-length lines: there size comes from a
    // multiplication and would not show that lines are missing.
    if (size < 0 || CountCharactersInRange(first, newCount) < 0) {
        // Nothing is sent rather than lines the cache does not have.
        ICC_Check(kICCLogOnly, "%s: replacement range isn't in cache.", op);
        return;
    }
    // Three bytes per line cover the two length bytes and a possible filler, and 40 is more than
    // the longest header. Lines of 5 and 8 characters give 13 + 6 + 40 = 59 bytes, of which 28 + 8
    // + 10 = 46 are used. A larger need is cut to the fixed limit and spread over several
    // requests.
    const long bufferSize = std::min(kReplaceLinesBufferSize, size + 3 * newCount + 40);
    std::vector<char> buffer(static_cast<size_t>(bufferSize), 0);   // throws std::bad_alloc when short

    // An empty document has no host line that could be replaced, so its first lines are inserted
    // whatever oldCount says. An afterLine of -1 puts them before everything, just as first - 1
    // does for first = 0.
    bool insertForm = fTypingIntoEmptyDocument || oldCount == 0;
    long afterLine = fTypingIntoEmptyDocument ? -1 : first - 1;
    long records = 0;
    // The room for the header is left free at the front. Both forms have the 12 common bytes, the
    // handle and two numbers, which makes 24; the replace form has one number more.
    long used = insertForm ? 24 : 28;
    bool failed = false;

    // Writes the header last, because the number of records is known only once the buffer is full
    // or the lines have run out. Only the used bytes are sent, not the whole buffer.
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
        // Equality counts as full as well, which leaves one byte for the filler of a line with odd
        // length.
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
            // The filler bytes are skipped and not written, so the buffer must be zero again or
            // they would carry text of the request before.
            std::fill(buffer.begin(), buffer.end(), 0);
        }
        if (used + 2 + length + (length & 1) > bufferSize)
            ICC_Check(1, "%s: cache returned more characters than expected.", op);
        unsigned char* at = reinterpret_cast<unsigned char*>(buffer.data()) + used;
        // The length takes two bytes, highest first: 300 is stored as 1 and 44.
        at[0] = static_cast<unsigned char>((length >> 8) & 0xFF);
        at[1] = static_cast<unsigned char>(length & 0xFF);
        if (fLanguage)
            fLanguage->ComposePhysicalLine(line, reinterpret_cast<char*>(at + 2));
        else if (length > 0)
            std::memcpy(at + 2, line->GetText().GetString(), static_cast<size_t>(length));
        // A line of odd length takes one byte more, so that the next record starts at an even
        // offset: 5 characters use 8 bytes, 8 characters use 10.
        used += 2 + length + (length & 1);
        ++records;
    }
    if (!failed && records > 0)
        finish();
    // From the first line on there is something on the host to replace, so later edits use the
    // ordinary form.
    if (fDocumentLineCount > 0)
        fTypingIntoEmptyDocument = FALSE;
}

void CTarnvaleDoc::ForceServerError(int /*unused*/)
{
    // This request goes straight to the connection and not through SendPacket, so a failed send
    // leaves fDocState alone.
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
        GetEditorApp().FinishDocOpen(CEditError(yeOpenFailed, 0, scoAbort, &text), nullptr, FALSE, TRUE);
        // Closes the frames and may delete the document with them, so FinishDocOpen has to be
        // called before it and the method must return right after it.
        CDocument::OnCloseDocument();
        return;
    }
    // A line reply may have been the one: the lines still awaited are asked for again when they
    // are wanted (a reply that does come after all is dropped as stale).
    InvalidateOutstandingRequests();
}

// Brings the document back to a state the host confirms. The serial limit moves before the request
// is sent, so line replies still on their way are dropped. ProcessResyncResponse then takes over
// the host's line count and ends the waiting. Callers must not go on using lines or counts they
// read before the call.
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
    // The state changes only when the request is out; after a failed send kdsSendFailed has to
    // stay, since no reply will come to end the resync.
    if (SendPacket(packet, fTracker))
        fDocState = kdsResyncing;
    CEditorApp& app = GetEditorApp();
    // Commands not yet run were made for lines and positions that may no longer hold, so they go
    // as well.
    app.AbortCurrentCommand(this);
    app.FlushPendingCommands(this);
}

// --- Reply dispatch --------------------------------------------------------------------------------

void CTarnvaleDoc::OnReceivedMessage(long* body, long bytes, TTXTracker* tracker)
{
    // A message shorter than the header has no code that could be read, and is dropped.
    if (!body || bytes < kTXHeaderLength)
        return;
    const auto code = static_cast<int32_t>(ReadBE32(body));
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
        // Codes without a case above are offered to the handler of edit replies; one that it does
        // not know either is logged and otherwise ignored.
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
    // The flag is cleared in any case, since the wait for lines is over; fBusy may have to outlast
    // it.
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
        app.PostCommand(new TEditorInteractCommand(CString(kReadReturnMissingField)));
        ResyncWithServer();
        LinesArrived();
        return 0;
    }
    const long serial = IntTag(reply, tagRequestSerial, 0);
    if (error != 0) {
        // An error for a request that was given up is not shown, because nobody waits for its
        // lines any more.
        if (serial >= fEarliestValidSerial)
            app.PostServerErrorDialog(error, nullptr);
        // Error 9 is the one code after which the document goes on without a resync; the script
        // and the views are treated as after the others.
        if (error != 9)
            ResyncWithServer();
        app.AbortScript();
        UpdateAllViews(nullptr, kHintLayout, nullptr);
        LinesArrived();
        return 0;
    }
    // A stale reply returns without LinesArrived: the reply the document waits for is still to
    // come, and fBusy has to hold until then.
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
                // Below 8 bytes the two numbers are not complete, and a text of more than 65535
                // bytes would not fit into the two length bytes of a record.
                if (length < 8 || length - 8 > 0xFFFF) {
                    shortValue = true;
                    break;
                }
                const int32_t n = length - 8;
                records.push_back(static_cast<unsigned char>(n >> 8));
                records.push_back(static_cast<unsigned char>(n & 0xFF));
                records.insert(records.end(), value + 8, value + length);
                // Records begin at even offsets: 5 characters give two length bytes, the text and
                // one zero, 8 bytes in all.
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
            // A byte vector gives no promise of alignment for short, so the bytes are copied into
            // one that does. Their order stays as it is, and the two spare bytes are left out of
            // the length passed on.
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
        // The lines arrive in the form the host stores. They have to be unpacked before the views
        // are told to draw them and before they are analysed.
        if (fLanguage)
            for (long i = 0; i < count; ++i)
                if (TCoreRorudLine* line = GetMutableLineReference(adjust + first + i))
                    fLanguage->UnpackPhysicalLine(line);
        // While the cache is being set up, neither drawing nor analysis is started for the lines
        // that come in.
        if (fCacheSetupState == kcsNone) {
            CUpdateHint hint(static_cast<int32_t>(adjust + first), count);
            UpdateAllViews(nullptr, kHintEverything, &hint);
            if (fLanguage) {
                // The analysis needs a cached line before its first one. If the line in front of
                // the arrived range is missing, it starts one line later, where the line before is
                // one that has just come in. It runs 25 lines further than the count, as lines
                // behind may depend on the new ones.
                long start = adjust + first;
                if (start > 0 && !GetLineReference(start - 1))
                    ++start;
                fLanguage->AnalyzeRange(start, std::min<long>(count + 25, fDocumentLineCount));
            }
        }
        ResumePrinting();
    } catch (const std::bad_alloc&) {
        // A half-filled cache is of no use, so it is emptied with the requests that are out; lines
        // wanted again are asked for anew.
        ResetLineCache();
        TellUserAboutMemoryException(TRUE, TRUE);
        app.ReportEditError(CEditError(yeOutOfMemory, kStrOutOfMemory), mdoShowNow);
    }
    LinesArrived();
    return 0;
}

// --- Open -----------------------------------------------------------------------------------------

BOOL CTarnvaleDoc::OnOpenDocument(const char* name, int readOnly, int openCopy, int forceUnnumbered, int extraFlag,
                                  long recordLength)
{
    const CString full = name ? name : "";
    // A name has the form "connection:path" and is split at the first colon, so the path may hold
    // further colons. Without a colon there is no host to ask.
    const int colon = full.Find(':');
    if (colon < 0)
        return FALSE;
    const CString connectionName = full.Left(colon);
    const CString path = full.Mid(colon + 1);
    CEditorApp& app = GetEditorApp();
    CKServerConnection* connection = app.FindConnection(connectionName);
    if (!connection)
        return FALSE;
    // The count goes up only when an open reply has been accepted, so opens still under way are
    // not in it.
    if (connection->fOpenFileCount >= connection->GetMaxOpenFiles()) {
        app.PostCommand(new TEditorInteractCommand(LoadResourceText(kStrTooManyFiles)));
        return FALSE;
    }
    AttachToConnection(connection);
    InitializeDocOptions();

    int32_t flags = 0;
    if (readOnly)
        flags |= kOpenReadOnly;
    if (openCopy)
        flags |= kOpenCopy;
    if (forceUnnumbered)
        flags |= kOpenForceUnnumbered;
    if (extraFlag)
        flags |= 0x11;
    if (fConvertTabsToSpaces)
        flags |= kOpenConvertTabs;
    // The capacity is in words of 4 bytes, and the path needs its length rounded up: 10 characters
    // take 3 words.
    TTaggedYarloPacket packet(txOpenFile, kTXHeaderWord1, 0, kStandardCapacity + (path.GetLength() + 3) / 4);
    packet.AddTaggedValue(tagOpenFlags, flags);
    packet.AddTaggedValue(tagPathName, path);
    if (recordLength != 0)
        packet.AddTaggedValue(tagRecordLength, static_cast<int32_t>(recordLength));
    // Kept for the messages about a failed open, when the host has not yet given a name.
    fRequestedPath = path;
    fReadOnly = readOnly ? TRUE : FALSE;
    fForceUnnumbered = forceUnnumbered ? TRUE : FALSE;
    if (!SendPacket(packet, fTracker))
        return FALSE;
    fDocState = kdsOpening;
    CString title;
    WKFormatMessage(title, kStrOpeningTitle, full);
    SetTitle(title);
    fActivityString = LoadResourceText(kStrOpening);
    fBusy = TRUE;
    // TRUE means that the request is on its way and not that the file is open; that is decided in
    // ProcessTaggedOpenResponse.
    return TRUE;
}

BOOL CTarnvaleDoc::OnNewDocument(const char* name, long languageCode, long recordLength, bool newFileOption)
{
    const CString full = name ? name : "";
    // Only the part before the colon counts here: it picks the connection, and what follows is not
    // sent to the host.
    const int colon = full.Find(':');
    CKServerConnection* connection = colon >= 0 ? GetEditorApp().FindConnection(full.Left(colon)) : nullptr;
    if (!connection)
        return FALSE;
    AttachToConnection(connection);
    InitializeDocOptions();
    // A new file gets its record in the document database when it is saved under a name.
    TTaggedYarloPacket packet(txOpenFile, kTXHeaderWord1, 0, kStandardCapacity);
    packet.AddTaggedValue(tagOpenFlags, fConvertTabsToSpaces ? (kOpenCreate | kOpenConvertTabs) : kOpenCreate);
    packet.AddTaggedValue(tagLanguageType, static_cast<int32_t>(languageCode));
    if (recordLength > 0 && languageCode != kLanguageCOBX)
        packet.AddTaggedValue(tagDocumentWidth, static_cast<int32_t>(recordLength));
    fNewFileOption = newFileOption ? 1 : 0;
    fNewFile = 1;
    fReadOnly = FALSE;
    if (!SendPacket(packet, fTracker))
        return FALSE;
    fDocState = kdsOpening;
    fActivityString = LoadResourceText(kStrCreating);
    return TRUE;
}

BOOL CTarnvaleDoc::OpenAsTemporary(CKServerConnection* connection, TTXTracker* tracker, const char* path, int readOnly)
{
    if (!connection)
        return FALSE;
    fConnection = connection;
    if (connection->fOpenFileCount >= connection->GetMaxOpenFiles())
        return FALSE;
    AttachToConnection(connection);
    InitializeDocOptions();
    // Has to be set before the reply comes. It makes ProcessTaggedOpenResponse leave out the
    // search for a document with the same file, the database record, the language and the tab
    // stops.
    fTemporary = 1;
    const CString text = path ? path : "";
    TTaggedYarloPacket packet(txOpenFile, kTXHeaderWord1, 0, kStandardCapacity + (text.GetLength() + 3) / 4);
    packet.AddTaggedValue(tagOpenFlags, readOnly ? kOpenReadOnly : 0);
    packet.AddTaggedValue(tagPathName, text);
    fRequestedPath = text;
    fReadOnly = readOnly ? TRUE : FALSE;
    fForceUnnumbered = FALSE;
    // A caller with a tracker of its own gets the reply there; otherwise it takes the usual way.
    if (!SendPacket(packet, tracker ? tracker : fTracker))
        return FALSE;
    fDocState = kdsOpening;
    return TRUE;
}

int CTarnvaleDoc::ProcessTaggedOpenResponse(long* body, long bytes, TTXTracker* tracker)
{
    TTaggedYarloPacket reply = Reader(body, bytes);
    const bool second = tracker == fSecondTracker;
    const int32_t error = IntTag(reply, tagErrorCode, 0);
    const int32_t flags = IntTag(reply, tagOpenFlags, 0);
    CString hostText;
    const bool hasText = reply.RetrieveValue(tagErrorText, &hostText);
    // Read this early because the document width is checked against it below. It comes unchecked
    // from the host, so both failure paths put the standard maximum back before they close the
    // document.
    fMaximumDocumentWidth = IntTag(reply, tagMaxDocumentWidth, kMaxDocumentWidth);
    const CString connectionName = ConnectionName();

    if (error != 0) {
        CString text;
        // The host's own text is preferred. Without one, the codes 2 to 92 have a text here, and
        // the others, 1 and negative ones among them, are named by number.
        if (hasText)
            WKFormatMessage(text, kStrErrorOpening, fRequestedPath, hostText, connectionName);
        else if (error > 1 && error <= kLastServerErrorString)   // the text of 1 needs the host's reason
            text = ServerErrorText(error);
        else
            WKFormatMessage(text, kStrUnableToOpen, fRequestedPath, connectionName, Decimal(error));
        fMaximumDocumentWidth = kMaxDocumentWidth;
        // Whoever started the open is told first, because the next call may delete the document.
        // The same order holds for the other failure below.
        GetEditorApp().FinishDocOpen(CEditError(yeOpenFailed, 0, scoAbort, &text, &hostText), nullptr, second, TRUE);
        CDocument::OnCloseDocument();
        return 0;
    }

    // Handle and width are required; the handle is exactly 4 bytes, and widths and the line
    // count must be ones the document can hold.
    unsigned char handle[4] = {0, 0, 0, 0};
    int32_t handleLength = 0;
    const bool hasHandle = reply.RetrieveValue(tagFileHandle, handle, 4, &handleLength) && handleLength == 4;
    int32_t width = 0;
    const bool hasWidth = reply.RetrieveValue(tagDocumentWidth, &width);
    const int32_t lineCount = IntTag(reply, tagTotalLines, 0);
    if (!hasHandle || !hasWidth || fMaximumDocumentWidth <= 0 || fMaximumDocumentWidth > kMaxDocumentWidth ||
        width <= 0 || width > fMaximumDocumentWidth || lineCount < 0) {
        // A handle of the wrong length counts as invalid and not as missing, so the two cases get
        // different messages.
        const bool missing = !reply.HasTag(tagFileHandle) || !hasWidth;
        CString text = missing ? CString(kOpenResponseMissingField) : LoadResourceText(kStrOpenReplyInvalid);
        fMaximumDocumentWidth = kMaxDocumentWidth;
        if (hasHandle && !fTemporary) {
            // The host did open the file: give its handle back.
            std::memcpy(fFileHandle, handle, 4);
            TTaggedYarloPacket close(txCloseFile, kTXHeaderWord1, 0, kStandardCapacity);
            close.AddTaggedValue(tagCloseFlags, kCloseDiscard);
            close.AddTaggedValue(tagFileHandle, fFileHandle, 4);
            SendPacket(close, fTracker);
            // The handle has been given back, and the zeros make HasFileHandle say so: no request
            // for lines is made with it any more.
            std::memset(fFileHandle, 0, 4);
        }
        GetEditorApp().FinishDocOpen(CEditError(yeOpenReplyIncomplete, 0, scoAbort, &text), nullptr, second, TRUE);
        CDocument::OnCloseDocument();
        return 0;
    }

    std::memcpy(fFileHandle, handle, 4);
    fDocumentWidth = width;
    // Goes together with the count just below: CleanupOnClose lowers the connection's count only
    // when this is set, so a failed open does not take away another document's place.
    fFileOpened = TRUE;
    CKServerConnection* connection = LiveConnection();
    if (connection)
        ++connection->fOpenFileCount;
    fDocState = kdsOpenOnRemote;
    // The line replies of an earlier handle are meaningless now.
    InvalidateOutstandingRequests();

    CString path;
    reply.RetrieveValue(tagPathName, &path);
    if (!path.IsEmpty() && !fTemporary) {
        if (CTarnvaleDoc* existing = GetEditorApp().DocAlreadyOpen(connectionName, path);
            existing && existing != this) {
            ActivateDocument(existing);
            // The caller gets the document that has the file already, while this one gives back
            // its handle and closes. The state is set to open before this, although the close
            // below does not wait for a reply.
            GetEditorApp().FinishDocOpen(CEditError(), existing->GetProxy(), second, TRUE);
            // The host opened the file a second time: give that handle back.
            TTaggedYarloPacket close(txCloseFile, kTXHeaderWord1, 0, kStandardCapacity);
            close.AddTaggedValue(tagCloseFlags, kCloseDiscard);
            close.AddTaggedValue(tagFileHandle, fFileHandle, 4);
            SendPacket(close, fTracker);
            OnCloseDocument();
            return 0;
        }
    }

    // The host's name for the file replaces the requested one for the title and the database
    // record; it may be empty for a new file.
    fActualFilename = path;
    fDocumentLineCount = lineCount;
    // Tells IssueReplaceLines to insert its first lines, as the host has none to replace.
    fTypingIntoEmptyDocument = fDocumentLineCount == 0;
    fLanguageCode = NormalLanguageCode(IntTag(reply, tagLanguageType, 0));
    fHostCurrentLine = IntTag(reply, tagCurrentLine, 0);
    fMaximumDocumentWidth = IntTag(reply, tagMaxDocumentWidth, kMaxDocumentWidth);
    fWorkfileName.Empty();
    reply.RetrieveValue(tagWorkfileName, &fWorkfileName);
    fLive = (flags & kOpenLive) != 0;
    fNumberedFile = (flags & kOpenNumbered) != 0;
    fNoNewlines = (flags & kOpenNoNewlines) != 0;
    if (flags & kOpenNewFile) {
        fNewFile = 1;
        fDiscardOnClose = TRUE;
    }

    TitleFromHost(connectionName, connection);
    // Sets the clean point of the undo history for the first time. It has to come before the check
    // for changes made earlier, which may mark the document as modified again.
    SetModifiedFlag(FALSE);
    fModifiedTick = GetTickCount();
    // A new file has never been saved, which a 0 stands for; for others the open counts as the
    // last save.
    fLastSaveTick = fNewFile ? 0 : fModifiedTick;

    if (!fTemporary) {
        // The file's record in the document database: its remembered settings come back below.
        if (!fActualFilename.IsEmpty())
            if (CDocArchiveList* list = GetEditorApp().GetDocArchiveList()) {
                fDocArchive = list->Add(connectionName, fActualFilename, fDocArchive,
                                        fMRUInhibit ? kShuffleKeep : kShuffleToHead);
                fDocArchive->SetReadOnly(fReadOnly);
                fDocArchive->SetForceUnnumbered(fForceUnnumbered);
            }
        // The tag settings must be known before the language is made below: when they change
        // later, ProcessUpdateAttributeResponse builds a new language for them.
        if (fLanguageCode == kLanguageCOBX)
            TakeCOBXTagSettings(reply, connection);
        // A language the user chose for this file wins over the one its code or name suggests.
        const CLanguageAnalyzer* chosen = fDocArchive && !fDocArchive->GetLanguageName().IsEmpty()
                                              ? gLanguageManager.LanguageByName(fDocArchive->GetLanguageName())
                                              : nullptr;
        if (chosen)
            ReplaceLanguage(new CLanguage(this, chosen));
        else
            MakeLanguage();
        if (gTranslatorManager && connection && connection->GetOriginalTemplate()) {
            delete fTranslator;
            fTranslator =
                gTranslatorManager->CreateTranslatorFromUserName(connection->GetOriginalTemplate()->GetTranslator());
        }
        // No lines will be fetched: only an attribute update sent above keeps the document busy.
        if (fNewFile || fDocumentLineCount == 0)
            fBusy = fAttributeRepliesDue > 0;
        else
            fBusyUntilLines = true;
        // The connection's stops come first and the settings remembered for this file second, so
        // the file's own can replace them. What the bitmap holds after both is sent to the host
        // below.
        SetTabsFromConnection();
        GetDocArchiveSettings();
        // The line remembered by the host may lie behind the end of a file that has become
        // shorter; the cursor then stays where it is.
        if (fHostCurrentLine >= 0 && fHostCurrentLine < fDocumentLineCount)
            SetSelectionTo(TRCAddress{static_cast<int32_t>(fHostCurrentLine), 0});

        unsigned char compressed[kTabBitmapBytes];
        const int compressedLength = CompressTabs(compressed, fTabBitmap, kTabBitmapBytes);
        if (compressedLength > 0) {
            TTaggedYarloPacket update(txUpdateAttribute, kTXHeaderWord1, 0, kTabUpdateCapacity);
            update.AddTaggedValue(tagFileHandle, fFileHandle, 4);
            update.AddTaggedValue(tagCompressedTabs, compressed, compressedLength);
            // The wait is counted only for a request that went out, as its reply is what ends it.
            // The second tracker keeps that reply from ending a script's method.
            if (SendPacket(update, fSecondTracker)) {
                fActivityString = LoadResourceText(kStrSetting);
                fBusy = TRUE;
                ++fAttributeRepliesDue;
            }
        }

        ReportServerWarning(body, bytes);
        if (IntTag(reply, tagOpenModified, 0) != 0) {
            // Changed before this open: no undo here takes the document back to the file.
            SetModifiedFlag(TRUE);
            ForgetCleanPoint();
        }
        if (CDocArchiveList* archive = GetEditorApp().GetDocArchiveList())
            archive->Save();
        UpdateAllViews(nullptr, kHintLayout, nullptr);
    } else {
        // A temporary document sends no settings and fetches no lines for a view here, so there is
        // nothing to wait for.
        fBusy = FALSE;
    }
    GetEditorApp().FinishDocOpen(CEditError(), GetProxy(), second, TRUE);
    return 0;
}

void CTarnvaleDoc::TakeCOBXTagSettings(const TTaggedYarloPacket& reply, CKServerConnection* connection)
{
    // Settings the user changed for this file (kept in its database record) win over the
    // host's, when the host has change tags at all; the host is told them.
    CServerGlobals* globals = connection ? connection->GetSafeServerGlobals() : nullptr;
    const bool supported = globals && globals->fCOBXTagsSupported;
    TTaggedYarloPacket update(txUpdateAttribute, kTXHeaderWord1, 0, kStandardCapacity);
    // Becomes true when a setting of the user has gone into the packet; values taken from the
    // reply or the connection need not be sent back.
    bool added = false;
    int32_t display = 0;
    if (fDocArchive && supported && fDocArchive->GetCOBXDisplayTagsChanged()) {
        fDisplayCOBXTags = fDocArchive->GetCOBXDisplayTags() != 0;
        update.AddTaggedValue(tagCOBXDisplayTags, static_cast<int32_t>(fDisplayCOBXTags ? 1 : 0));
        added = true;
    } else if (reply.RetrieveValue(tagCOBXDisplayTags, &display)) {
        fDisplayCOBXTags = display != 0;
    } else if (globals) {
        fDisplayCOBXTags = globals->fShowCOBXTags;
    }
    // Decided apart from the display setting above: the user may have changed only one of the two,
    // and the other then comes from the reply or, failing that, from the connection's defaults.
    if (fDocArchive && supported && fDocArchive->GetCOBXTagsChanged()) {
        fCOBXDateFormat = fDocArchive->GetCOBXTagDateFormat();
        fCOBXTagPrefix = fDocArchive->GetCOBXTagPrefix();
        fCOBXTagSuffix = fDocArchive->GetCOBXTagSuffix();
        // The text is put together here because the one in the reply was made from the host's
        // settings, which these replace.
        fCOBXTagText = FormatCOBXTag(static_cast<int>(fCOBXDateFormat), fCOBXTagPrefix, fCOBXTagSuffix);
        update.AddTaggedValue(tagCOBXDateFormat, static_cast<int32_t>(fCOBXDateFormat));
        update.AddTaggedValue(tagCOBXTagPrefix, fCOBXTagPrefix);
        update.AddTaggedValue(tagCOBXTagSuffix, fCOBXTagSuffix);
        added = true;
    } else if (reply.HasTag(tagCOBXTag)) {
        reply.RetrieveValue(tagCOBXTag, &fCOBXTagText);
        fCOBXDateFormat = IntTag(reply, tagCOBXDateFormat, 0);
        reply.RetrieveValue(tagCOBXTagPrefix, &fCOBXTagPrefix);
        reply.RetrieveValue(tagCOBXTagSuffix, &fCOBXTagSuffix);
    } else if (globals) {
        fCOBXTagText = globals->fCOBXTag;
        fCOBXDateFormat = globals->fCOBXDateFormat;
        fCOBXTagPrefix = globals->fCOBXTagPrefix;
        fCOBXTagSuffix = globals->fCOBXTagSuffix;
    }
    if (!added)
        return;
    update.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    if (SendPacket(update, fSecondTracker)) {
        fActivityString = LoadResourceText(kStrSetting);
        fBusy = TRUE;
        ++fAttributeRepliesDue;
    } else {
        fDocState = kdsSendFailed;
    }
}

void CTarnvaleDoc::MakeLanguage()
{
    CString name;
    // Only the two general codes give way to the file name: a "/src/a.txt" reported as plain text
    // gets the language defined for "a.txt", if there is one. A code that names a language is
    // believed, whatever the extension is.
    if ((fLanguageCode == kLanguageText || fLanguageCode == kLanguageData) &&
        HasNameWithExtension(fActualFilename, &name)) {
        if (const CLanguageAnalyzer* definition = gLanguageManager.LanguageForFilename(name)) {
            ReplaceLanguage(new CLanguage(this, definition));
            return;
        }
    }
    ReplaceLanguage(new CLanguage(this, static_cast<int>(fLanguageCode)));
}

// --- Attribute updates ---------------------------------------------------------------------------

void CTarnvaleDoc::SendUpdateAttribute(etYarloTag tag, long value)
{
    // The reply may flush the cache, where typed lines exist only: they go to the host first.
    if (fCurrentTypingCommand)
        EndTyping();
    TTaggedYarloPacket packet(txUpdateAttribute, kTXHeaderWord1, 0, kStandardCapacity);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tag, static_cast<int32_t>(value));
    // Only a request that is out will get a reply, so only that one is counted.
    if (SendPacket(packet, fTracker))
        ++fAttributeRepliesDue;
    fActivityString = LoadResourceText(kStrSetting);
    fBusy = TRUE;
}

int CTarnvaleDoc::ProcessUpdateAttributeResponse(long* body, long bytes, TTXTracker* tracker)
{
    TTaggedYarloPacket reply = Reader(body, bytes);
    const int32_t error = IntTag(reply, tagErrorCode, 0);
    bool changed = false;
    int32_t width = 0;
    // A width the document cannot hold is not taken.
    const bool widthUsable = reply.RetrieveValue(tagDocumentWidth, &width) && width > 0 &&
                             width <= fMaximumDocumentWidth;
    if (reply.HasTag(tagDocumentWidth) && !widthUsable)
        ICC_Check(2, "%s: width %ld refused in %s.\n", "CTarnvaleDoc::ProcessUpdateAttributeResponse",
                  static_cast<long>(width), GetTitle().GetString());
    if (error != 0) {
        // The host may name a width even when it refuses the update. It is taken over, so that the
        // document does not go on with one that no longer holds.
        if (widthUsable && width != fDocumentWidth) {
            fDocumentWidth = width;
            changed = true;
        }
        GetEditorApp().PostServerErrorDialog(error, nullptr);
        ResyncWithServer();
    } else {
        if (widthUsable && width != fDocumentWidth) {
            fDocumentWidth = width;
            changed = true;
        }
        int32_t language = 0;
        // Both codes are compared after the same replacement. Otherwise a host that answers 3 for
        // a document kept as 6 would look like a change, and language and cache would be thrown
        // away for nothing.
        if (reply.RetrieveValue(tagLanguageType, &language) && NormalLanguageCode(language) != fLanguageCode) {
            fLanguageCode = NormalLanguageCode(language);
            ReplaceLanguage(new CLanguage(this, static_cast<int>(fLanguageCode)));
            if (fLineCache)
                fLineCache->FlushCache();
            changed = true;
        }
        int32_t display = 0;
        // The host may send any number other than 0 for "on", so the truth values are compared and
        // not the numbers.
        if (reply.RetrieveValue(tagCOBXDisplayTags, &display) && (display != 0) != (fDisplayCOBXTags != 0)) {
            fDisplayCOBXTags = display != 0;
            ReplaceLanguage(new CLanguage(this, static_cast<int>(fLanguageCode)));
            ResetLineCache();
            changed = true;
        }
        CString tagText;
        // The blanks a host adds at the end do not count as a change, which would mark the
        // document as modified. Date format, prefix and suffix are read only together with a new
        // tag text.
        if (reply.RetrieveValue(tagCOBXTag, &tagText) && !SameChangeTag(tagText, fCOBXTagText)) {
            fCOBXTagText = tagText;
            fCOBXDateFormat = IntTag(reply, tagCOBXDateFormat, fCOBXDateFormat);
            reply.RetrieveValue(tagCOBXTagPrefix, &fCOBXTagPrefix);
            reply.RetrieveValue(tagCOBXTagSuffix, &fCOBXTagSuffix);
            ReplaceLanguage(new CLanguage(this, static_cast<int>(fLanguageCode)));
            changed = true;
        }
    }
    // An earlier update answered while later ones are still out leaves the document waiting.
    if (fAttributeRepliesDue > 0)
        --fAttributeRepliesDue;
    // With two updates out, the first reply brings the count to 1 and the document stays busy; the
    // second ends the wait.
    if (fAttributeRepliesDue == 0) {
        fBusy = FALSE;
        fBusyUntilLines = false;
    }
    // An attribute is changed without a command in the undo history, so no undo leads back to the
    // file, and the clean point has to go.
    if (changed) {
        SetModifiedFlag(TRUE);
        ForgetCleanPoint();
        UpdateAllViews(nullptr, kHintEverything, nullptr);
    }
    FinishScriptMethod(tracker);
    return 0;
}

// Serves the four column and tab operations. deleteForm says how the reply names the changed
// lines: a first line and a count, or else a first and a last line. operationString is the
// resource of the verb for messages, with 0 for entab and detab. Changed lines are dropped from
// the cache and fetched again when they are drawn.
int CTarnvaleDoc::ProcessColumnReply(long* body, long bytes, TTXTracker* tracker, long operationString,
                                     bool deleteForm)
{
    TTaggedYarloPacket reply = Reader(body, bytes);
    const int32_t error = IntTag(reply, tagErrorCode, 0);
    CEditorApp& app = GetEditorApp();
    // The operation is over whatever follows: changed lines off screen are never asked for again.
    fBusy = FALSE;
    // The host answers in order: this reply is the oldest request's.
    long request = 0;
    if (!fColumnRequestsOut.empty()) {
        // The number leads to the command that sent the request. It has to be taken off for failed
        // operations too, or later replies would be matched with the wrong command.
        request = fColumnRequestsOut.front();
        fColumnRequestsOut.pop_front();
    }
    if (error == 0) {
        int32_t a = 0, b = 0;
        const bool hasA = reply.RetrieveValue(deleteForm ? tagFirstLine : tagChangedFirstLine, &a);
        const bool hasB = reply.RetrieveValue(deleteForm ? tagLineCount : tagChangedLastLine, &b);
        if (hasA && hasB && fLineCache) {
            const long first = a;
            const long count = deleteForm ? b : static_cast<long>(b) - a + 1;
            // A range outside the document is passed over, and the count is cut at its end, so
            // that the cache is never asked to drop lines the document does not have.
            if (first >= 0 && count > 0 && first < fDocumentLineCount) {
                const long dropped = std::min(count, fDocumentLineCount - first);
                fLineCache->PrepareToReplaceRange(first, dropped);
                // The views draw the changed rows again, which asks the host for their lines.
                CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(dropped));
                UpdateAllViews(nullptr, kHintLinesChanged, &hint);
            }
        }
        SetModifiedFlag(TRUE);
        // Done: the changed lines are fetched again when they are wanted.
        fBusy = FALSE;
    } else {
        int32_t stopLine = 0, modified = 0;
        // An error that says where the operation stopped gets a message with that line and the
        // number of lines already changed; others show the host's error. Both lead to a resync,
        // since part of the lines may have changed.
        if (reply.RetrieveValue(tagStopLine, &stopLine) && reply.RetrieveValue(tagLineCount, &modified)) {
            const CString verb = operationString ? LoadResourceText(static_cast<UINT>(operationString)) : CString("entab/detab");
            CString text;
            if (modified == 0)
                WKFormatMessage(text, kStrColumnNoneModified, verb, Decimal(stopLine));
            else if (modified == 1)
                WKFormatMessage(text, kStrColumnOneModified, verb, Decimal(stopLine));
            else
                WKFormatMessage(text, kStrColumnSomeModified, verb, Decimal(stopLine), Decimal(modified));
            app.PostCommand(new TEditorInteractCommand(text));
            if (modified == 0 && request > 0) {
                // Nothing changed on the host, which dropped the undo unit: the command that sent
                // this request leaves the history too (later commands stay).
                for (CObList* stack : {&fUndoStack, &fRedoStack}) {
                    for (POSITION pos = stack->GetHeadPosition(); pos;) {
                        // GetNext moves pos on, so the element can be removed at the place kept
                        // here without losing the way through the list.
                        const POSITION at = pos;
                        auto* command = static_cast<TEditorCommand*>(stack->GetNext(pos));
                        if (command->GetSentRequest() != request)
                            continue;
                        stack->RemoveAt(at);
                        ForgetCleanPoint();
                        RemoveCommandReferences(command);
                        delete command;
                        // Leaves only the inner loop; the other stack is looked through as well.
                        break;
                    }
                }
            }
            ResyncWithServer();
        } else {
            app.PostServerErrorDialog(error, nullptr);
            ResyncWithServer();
        }
    }
    FinishScriptMethod(tracker);
    return 0;
}

int CTarnvaleDoc::ProcessDeleteColumnResponse(long* body, long bytes, TTXTracker* tracker)
{
    // The only one of the four replies that gives its range as first line and count. The number is
    // the string resource of the verb in the messages.
    return ProcessColumnReply(body, bytes, tracker, 465, true);
}

int CTarnvaleDoc::ProcessInsertColumnResponse(long* body, long bytes, TTXTracker* tracker)
{
    return ProcessColumnReply(body, bytes, tracker, 466, false);
}

int CTarnvaleDoc::ProcessShiftColumnResponse(long* body, long bytes, TTXTracker* tracker)
{
    return ProcessColumnReply(body, bytes, tracker, 467, false);
}

int CTarnvaleDoc::ProcessTabLineResponse(long* body, long bytes, TTXTracker* tracker)
{
    return ProcessColumnReply(body, bytes, tracker, 0, false);
}

int CTarnvaleDoc::ProcessResyncResponse(long* body, long bytes, TTXTracker* tracker)
{
    TTaggedYarloPacket reply = Reader(body, bytes);
    int32_t lines = 0;
    // A negative count is treated like a missing one: the document then keeps the line count it
    // has.
    const bool hasCount = reply.RetrieveValue(tagLineCount, &lines) && lines >= 0;
    if (fKeepingRefusedLines) {
        // The document keeps its lines; the host gets the ones it refused again.
        if (fDocState == kdsResyncing)
            fDocState = kdsOpenOnRemote;
        // The state is set back to open before the kept lines are sent. A count of -1 tells
        // SendKeptLines that the host did not name one.
        SendKeptLines(hasCount ? lines : -1);
    } else if (hasCount) {
        fDocumentLineCount = lines;
    }
    fPasteAppliedLocally = FALSE;
    if (fDocState == kdsResyncing)
        fDocState = kdsOpenOnRemote;
    fBusy = FALSE;
    fBusyUntilLines = false;
    // Updates sent before the resync are no longer waited for; a reply that still comes finds the
    // count at 0 and does not lower it further.
    fAttributeRepliesDue = 0;
    // The host answers in order: every request sent before the resync has been answered.
    fColumnRequestsOut.clear();
    // The line count may have changed: the views lay themselves out again.
    UpdateAllViews(nullptr, kHintLayout, nullptr);
    FinishScriptMethod(tracker);
    return 0;
}

// --- Close -----------------------------------------------------------------------------------------

long CTarnvaleDoc::VariableCloseFlags() { return GetEditorApp().fCheckServerTimestamps ? kCloseCheckTimestamps : 0; }

void CTarnvaleDoc::OnCloseDocument()
{
    // The close without flags, as the framework calls it, does not ask the host: the document goes
    // at once, with its history and its place in the connection's count.
    fDocState = kdsSendFailed;
    OnCloseDocument(-1);
}

// What happens depends on the state. Flags of -1 close at once. While a close is under way the
// user is asked whether to wait. An open document sends the request and goes when the reply comes.
// In any other state there is nothing to wait for, and it is cleaned up directly.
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
        // The flag is a local variable and can be read even when the document has been deleted
        // inside DoModal; fForceCloseDialog and the other members cannot.
        if (gone)
            return;   // nothing of the document is left to touch
        fForceCloseDialog = nullptr;
        fForceCloseGone = nullptr;
        // The state is looked at again because the host may have refused the close while the
        // prompt was up, and the document is then open as before.
        if (answer == IDOK && fDocState == kdsClosing)
            CleanupOnClose();
        return;
    }
    if (fDocState == kdsOpenOnRemote) {
        // Typed lines that exist only in the cache must reach the host before the request that
        // saves or discards the file.
        EndTyping();
        TTaggedYarloPacket packet(txCloseFile, kTXHeaderWord1, 0, kStandardCapacity);
        packet.AddTaggedValue(tagCloseFlags, static_cast<int32_t>(flags));
        packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
        // The open reply has the same tag, from which ProcessTaggedOpenResponse sets the cursor.
        // Without a view there is no current line to tell.
        if (GetFrontmostView())
            packet.AddTaggedValue(tagCurrentLine, static_cast<int32_t>(GetCurrentLine()));
        UpdateDocArchive();
        if (!GetEditorApp().IsExiting())
            if (CDocArchiveList* archive = GetEditorApp().GetDocArchiveList())
                archive->Save();
        if (SendPacket(packet, fTracker)) {
            NoteSaveSent();
            // A save is sent as a close that stays open, so the state stays as it is and only
            // fBusy shows the wait.
            if (!(flags & kCloseStayOpen))
                fDocState = kdsClosing;
            fActivityString = LoadResourceText((flags & kCloseStayOpen) ? kStrSaving : kStrClosing);
            fBusy = TRUE;
        }
        // Kept for later, when the prompts choose between "saving" and "closing" by them.
        fCloseFlags = flags;
        return;
    }
    CleanupOnClose();
}

// Only ends the dialog; OnCloseDocument owns it and clears the pointers once DoModal is back. A
// dialog that has ended already is left alone, so its first answer counts.
void CTarnvaleDoc::EndForceClosePrompt(int result)
{
    if (fForceCloseDialog && !fForceCloseDialog->IsEnded())
        fForceCloseDialog->EndDialog(result);
}

// The host is told to discard the file whatever the flags say; they only decide whether the
// document counts as closing afterwards. Nothing is sent unless the file is open.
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
    // The history goes first, while the document and its trackers are still complete.
    DisableUndo();
    // A transfer still running ends with the document (its progress window and tracker go).
    delete fActivePasteManager;
    fActivePasteManager = nullptr;
    // Only a document the host opened was counted.
    CKServerConnection* connection = LiveConnection();
    if (fFileOpened && connection && connection->fOpenFileCount > 0)
        --connection->fOpenFileCount;
    // Cleared so that a second pass through here cannot lower the connection's count again.
    fFileOpened = FALSE;
    // Taken before the base class closes the document: after that no member may be read, and the
    // last call needs only this reference.
    CEditorApp& app = GetEditorApp();
    CDocument::OnCloseDocument();   // the frames and (auto-delete) the document go
    app.NextShutdownStep();
}

BOOL CTarnvaleDoc::CanCloseFrame(CFrameWnd* /*frame*/)
{
    // The typed text has to count as a change before any question about unsaved changes is asked.
    EndTyping();
    if (fDisconnected)
        return OfferLocalCopy();
    // After a failed send the host cannot be asked or waited for, so the frame may close.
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
    // FALSE even when the close goes ahead: the frame must stay until the reply comes, since a
    // refusal leaves the document open.
    return FALSE;
}

void CTarnvaleDoc::AutoPost()
{
    // Saves a live file without closing it, by the same request a save uses. It does nothing while
    // commands are not allowed, without changes, or when the file is not in the open state, so it
    // may be called at any time.
    if (fLive && CommandsAllowed() && IsModified() && fDocState == kdsOpenOnRemote)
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
    // A print (or the pages of a preview) and every wait for the host can be stopped.
    if (fPrintManager || WaitsForHost())
        return 1;
    // A search on the host can be stopped only if the host says it supports that; without a
    // connection the answer is no.
    if (!fSearchInProgress)
        return 0;
    CKServerConnection* connection = LiveConnection();
    CServerGlobals* globals = connection ? connection->GetSafeServerGlobals() : nullptr;
    return globals && globals->fAbortableSearch ? 1 : 0;
}

long CTarnvaleDoc::VisualToPhysicalColumn(TRCAddress address)
{
    const TCoreRorudLine* line = GetLineReference(address.line);
    if (!line)
        return -1;
    // Stays -1 when the conversion fails, the same answer as for a line that is not in the cache.
    // The column is passed as both ends of the range, as only one position is wanted.
    long physical = -1;
    if (ColumnMunger(kcmVisualToPhysical, GetTabBitmap(), kMaxDocumentWidth, 0, nullptr, nullptr, &physical, nullptr,
                     line->GetText().GetString(), line->GetLength(), address.column, address.column, nullptr, 0, 0,
                     0) != kcmDone)
        ICC_Check(1, "%s: ColumnMunger call failed.", "CTarnvaleDoc::VisualToPhysicalColumn");
    return physical;
}

BOOL CTarnvaleDoc::GetTopOfSelectionStack(CSelectionDescriptor* selection)
{
    // An index of -1 is the empty stack. A caller that only wants to know whether there is an
    // entry may pass null.
    if (fCursorStackTop < 0 || fCursorStackTop >= kCursorStackSize)
        return FALSE;
    if (selection)
        *selection = fCursorStack[fCursorStackTop];
    return TRUE;
}

void CTarnvaleDoc::TitleFromHost(const CString& connectionName, CKServerConnection* connection)
{
    CString title;
    // A named file gives "connection: path"; one without a name gets the connection's next number,
    // or 1 when the connection is gone. The title is also set as the path name, and goes to the
    // list of recent files unless fMRUInhibit is set.
    if (!fActualFilename.IsEmpty())
        title.Format("%s: %s", connectionName.GetString(), fActualFilename.GetString());
    else
        title.Format("%s: (Untitled %ld)", connectionName.GetString(),
                     connection ? connection->NextUntitledDocumentNumber() : 1L);
    SetPathName(title, !fMRUInhibit);
    SetTitle(title);
    fUIName = title;
}
