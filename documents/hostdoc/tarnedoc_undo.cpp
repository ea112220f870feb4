// The host document's undo units, undo, redo and revert. The host keeps the undo history of the
// open file: the document brackets the transactions of one user-visible change with txBeginUndo
// and txEndUndo, asks the host to undo, redo or revert with txUndo, and brings its line count and
// line cache in line with the host's file when the reply arrives.
#include "documents/editorapp.h"
#include "documents/cacheman.h"
#include "documents/docundo.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "host/ksvrconn.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"
#include "documents/updatehint.h"

namespace {

constexpr int32_t kUndoCapacity = 200;   // words of every undo-unit and undo request
constexpr UINT kStrUndoing = 233;        // "Undoing..."
constexpr UINT kStrRedoing = 234;        // "Redoing..."
constexpr UINT kStrReverting = 242;      // "Reverting to original..."

// Modes of ServerUndo and ServerRedo.
constexpr long kModeFlush = -1;          // the change may span several lines
constexpr long kModeLocal = -2;          // the command already applied the change
// fLineCountAfterUndo while a revert is outstanding.
constexpr long kRevertOutstanding = -2;

int32_t ErrorCodeOf(const TTaggedYarloPacket& reply)
{
    int32_t code = 0;
    if (!reply.RetrieveValue(tagErrorCode, &code))
        return 0;
    return code;
}

TTaggedYarloPacket ReplyReader(long* body, long bytes)
{
    if (bytes < 0)
        bytes = 0;
    if (bytes > INT32_MAX)
        bytes = INT32_MAX;
    return TTaggedYarloPacket(body, static_cast<int32_t>(bytes));
}

bool TraceOn()
{
    return GetEditorApp().fTraceCacheManagement != 0;
}

} // namespace

int CTarnvaleDoc::BeginTransaction()
{
    TTaggedYarloPacket packet(txBeginUndo, kTXHeaderWord1, 0, kUndoCapacity);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    return SendPacket(packet, fTracker) ? 1 : 0;
}

int CTarnvaleDoc::EndTransaction(int /*unused*/)
{
    TTaggedYarloPacket packet(txEndUndo, kTXHeaderWord1, 0, kUndoCapacity);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    return SendPacket(packet, fTracker) ? 1 : 0;
}

int CTarnvaleDoc::UndoTransaction()
{
    ServerUndo(0, 0, 0);
    return 1;
}

namespace {

// The common part of ServerUndo and ServerRedo; false when the request could not be sent.
bool SendUndoRequest(CTarnvaleDoc* document, CKServerConnection* connection, const unsigned char* handle,
                     long mode, bool redo, bool revert)
{
    TTaggedYarloPacket packet(txUndo, kTXHeaderWord1, 0, kUndoCapacity);
    auto* tracker = new TDocUndoTXTracker(document,
                                          mode == kModeLocal ? TDocUndoTXTracker::kProcessedLocally
                                                             : TDocUndoTXTracker::kNotProcessedLocally,
                                          document->fInHistoryMove && !revert);
    if (connection)
        connection->RegisterTracker(tracker);
    packet.AddTaggedValue(tagFileHandle, handle, 4);
    if (redo)
        packet.AddTaggedValue(tagRedo, 1);
    if (revert)
        packet.AddTaggedValue(tagRevert, 1);
    DWORD* words = packet.GetPacket();
    if (words && connection && connection->SendRequest(words, packet.GetByteLength(), tracker)) {
        document->fUndoTrackers.AddTail(tracker);
        return true;
    }
    // No reply will come for it.
    delete tracker;
    return false;
}

} // namespace

void CTarnvaleDoc::ServerUndo(long line, long mode, long /*ignored*/) { SendServerUndoOrRedo(line, mode, false); }

void CTarnvaleDoc::ServerRedo(long line, long mode, long /*ignored*/) { SendServerUndoOrRedo(line, mode, true); }

void CTarnvaleDoc::SendServerUndoOrRedo(long line, long mode, bool redo)
{
    if (!SendUndoRequest(this, fConnection, fFileHandle, mode, redo, false)) {
        fDocState = kdsSendFailed;
        return;
    }
    const char* what = redo ? "Redo" : "Undo";
    fBusy = TRUE;
    fActivityString.LoadString(redo ? kStrRedoing : kStrUndoing);
    if (mode >= 0) {
        if (fLineCache)
            fLineCache->PrepareToReplaceRange(line, 1);
        fLineCountAfterUndo = fDocumentLineCount;
        InvalidateOutstandingRequests();
    } else if (mode == kModeFlush) {
        if (TraceOn())
            DebugMessage("%s: Flush cache to %s\n", GetTitle().GetString(), what);
        if (fLineCache)
            fLineCache->FlushCache();
        fLineCountAfterUndo = -1;
        SetDisplayLock(1);
    } else if (mode == kModeLocal) {
        fLineCountAfterUndo = fDocumentLineCount;
        if (TraceOn())
            DebugMessage("%s: %s locally fDocumentLineCount=%ld, fLineCountAfterUndo=%ld\n", GetTitle().GetString(),
                         what, fDocumentLineCount, fLineCountAfterUndo);
    }
}

void CTarnvaleDoc::DoRevert()
{
    if (!SendUndoRequest(this, fConnection, fFileHandle, 0, false, true)) {
        fDocState = kdsSendFailed;
        return;
    }
    fBusy = TRUE;
    fActivityString.LoadString(kStrReverting);
    // Line replies already on their way are stale from now on.
    ResetLineCache();
    UpdateAllViews(nullptr, kHintEverything);
    fLineCountAfterUndo = kRevertOutstanding;
    DisableUndo();
    fRevertInProgress = TRUE;
}

int CTarnvaleDoc::Quiescent()
{
    if (fLineCache && !fLineCache->Quiescent())
        return 0;
    return fActivePasteManager ? 0 : 1;
}

int CTarnvaleDoc::ProcessUndoResponse(long* body, long bytes, TTXTracker* tracker)
{
    const char* operation = "CTarnvaleDoc::ProcessUndoResponse";
    auto* undoTracker = dynamic_cast<TDocUndoTXTracker*>(tracker);
    if (!undoTracker)
        ICC_Check(kICCLogOnly, "%s: Wrong type of tracker used in call.", operation);

    TTaggedYarloPacket reply = ReplyReader(body, bytes);
    const int32_t error = ErrorCodeOf(reply);
    if (undoTracker && undoTracker->GivenUp()) {
        int32_t total = -1;
        if (!reply.RetrieveValue(tagTotalLines, &total))
            total = -1;
        LateUndoReply(undoTracker, error, total);
        return 1;
    }
    if (error != 0) {
        UndoRefusedByHost(error);
    } else {
        int32_t total = 0;
        const bool hasTotal = reply.RetrieveValue(tagTotalLines, &total);
        if (hasTotal && total < 0) {
            // A count no file can have: keep the document's and start again from the host.
            ReplyProtocolError(operation, "negative line count");
            ForgetCleanPoint();
            DisableUndo();
        } else if (hasTotal) {
            bool discrepancy = fLineCountAfterUndo >= 0 && fLineCountAfterUndo != total;
            if (fLineCountAfterUndo == kRevertOutstanding)
                SetModifiedFlag(FALSE);
            fDocumentLineCount = total;
            if (!undoTracker || !undoTracker->UpdateWasDoneLocally()) {
                ResetLineCache();
                UpdateAllViews(nullptr, kHintLayout);
            } else {
                // The lines changed here for the undo may leave the cache again.
                UnlockSentLines();
            }
            if (discrepancy) {
                // The cache may show lines the host no longer has: start again from the host's
                // file instead of ending the program.
                CString what;
                what.Format("Line count discrepancy after UNDO: cl=%ld; sv=%ld.", fLineCountAfterUndo,
                            static_cast<long>(total));
                ReplyProtocolError(operation, what);
                ForgetCleanPoint();
                DisableUndo();
            }
        }
    }

    // The tracker was made for this one request.
    if (undoTracker)
        if (POSITION pos = fUndoTrackers.Find(undoTracker))
            fUndoTrackers.RemoveAt(pos);
    fBusy = FALSE;
    SetDisplayLock(0);
    if (!fRevertInProgress) {
        if (error == 0 && undoTracker && undoTracker->MovesThroughHistory()) {
            // Undo and redo may have led the document back to what its file holds.
            SettleModifiedFromHistory();
        } else {
            // A change the history does not account for.
            if (error == 0)
                ForgetCleanPoint();
            SetModifiedFlag(TRUE);
        }
    }
    fRevertInProgress = FALSE;
    delete undoTracker;
    return 1;
}

void CTarnvaleDoc::GiveUpUndoReplies()
{
    for (POSITION pos = fUndoTrackers.GetHeadPosition(); pos;)
        static_cast<TDocUndoTXTracker*>(fUndoTrackers.GetNext(pos))->GiveUp();
    // The lines flushed for the undo are asked for again; the window shows them meanwhile.
    SetDisplayLock(0);
    fRevertInProgress = FALSE;
}

void CTarnvaleDoc::LateUndoReply(TDocUndoTXTracker* tracker, int32_t error, int32_t total)
{
    // The wait for this reply ended before it came: the document may be busy with other work,
    // whose wait, display and modified state are not this reply's. The host's file may have
    // changed under the lines shown (or, refused, the histories no longer agree).
    ICC_Check(kICCLogOnly, "%s: late undo reply (error %ld) in %s.", "CTarnvaleDoc::ProcessUndoResponse",
              static_cast<long>(error), GetTitle().GetString());
    if (POSITION pos = fUndoTrackers.Find(tracker))
        fUndoTrackers.RemoveAt(pos);
    delete tracker;
    ForgetCleanPoint();
    SetModifiedFlag(TRUE);
    if (error != 0)
        DisableUndo();
    if (fDocState != kdsOpenOnRemote)
        return;   // a resynchronisation or close under way settles the lines
    if (!fBusy && !fSearchInProgress) {
        // The lines and their count come again from the host, after the typing still open
        // has gone to it.
        EndTyping();
        ResyncWithServer();
    } else if (error == 0 && total >= 0) {
        // Another request is on its way: the undo's count stands, the lines come again.
        fDocumentLineCount = total;
        ResetLineCache();
        UpdateAllViews(nullptr, kHintLayout);
    }
}

void CTarnvaleDoc::DeleteUndoTrackers()
{
    // Deleting a tracker deregisters it: a late reply is then dropped by the connection.
    while (!fUndoTrackers.IsEmpty())
        delete static_cast<TDocUndoTXTracker*>(fUndoTrackers.RemoveHead());
}

int CTarnvaleDoc::ProcessBeginUndoResponse(long* body, long bytes, TTXTracker* /*tracker*/)
{
    TTaggedYarloPacket reply = ReplyReader(body, bytes);
    const int32_t error = ErrorCodeOf(reply);
    if (error != 0) {
        UndoRefusedByHost(error);
    }
    return 1;
}

int CTarnvaleDoc::ProcessEndUndoResponse(long* body, long bytes, TTXTracker* tracker)
{
    TTaggedYarloPacket reply = ReplyReader(body, bytes);
    const int32_t error = ErrorCodeOf(reply);
    if (error != 0) {
        UndoRefusedByHost(error);
    }
    FinishScriptMethod(tracker);
    return 1;
}

void CTarnvaleDoc::UndoRefusedByHost(int32_t error)
{
    // The host's undo units and ours no longer agree: both histories go and the lines come again.
    ForgetCleanPoint();
    GetEditorApp().PostServerErrorDialog(error, nullptr);
    ResyncWithServer();
    DisableUndo();
}
