// The host's replies to a document's edits: the untagged open, delete, replace and insert
// replies, error recovery, copy, cut, paste, print and line translation; the go-to-host-line and
// print-on-host requests; and the texts of server warnings.
#include "documents/editorapp.h"
#include "documents/cacheman.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/pastemgr.h"
#include "documents/tarnedoc.h"
#include "foundation/charset.h"
#include "foundation/editerror.h"
#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"
#include "platform/core/byteorder.h"
#include "platform/core/tickcount.h"
#include "protocol/taggedpacket.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

const UINT kStrErrorOpening = 4;          // "Error opening %1 on %3: %2."
const UINT kStrUnableToOpenFile = 5;      // "Unable to open file %1 on %2."
const UINT kStrPrinting = 229;            // "Printing..."
const UINT kStrWorking = 241;             // "Working..."
const UINT kStrSaving = 240;              // "Saving..."
const UINT kStrNoDetails = 386;           // "No details provided."
const UINT kStrUnknownWarning = 800;      // "Unknown server warning (%1) on %2:%3. (%4)"
const char* const kUnknownResponse = "Received an unknown response message.";
const char* const kLineTranslateMissingField = "LineTranslate response is missing a required field.";
const int32_t kStandardCapacity = 100;
const long kUntaggedErrorOffset = 24;     // word 6 of the untagged replies 6, 7 and 8
const long kOpenReplyTextOffset = 56;
const long kMaxOpenReplyText = 255;
const int32_t kLineAfterLastLine = 3;     // line translation: the host line lies after the last line

TTaggedYarloPacket Reader(long* body, long bytes)
{
    return TTaggedYarloPacket(body, static_cast<int32_t>(std::clamp<long>(bytes, 0, INT32_MAX)));
}

int32_t IntTag(const TTaggedYarloPacket& packet, int32_t tag, int32_t absent)
{
    int32_t value = absent;
    if (!packet.RetrieveValue(tag, &value))
        return absent;
    return value;
}

long Word(long* body, long index) { return static_cast<int32_t>(ReadBE32(reinterpret_cast<unsigned char*>(body) + 4 * index)); }

} // namespace

// --- Dispatch --------------------------------------------------------------------------------------

bool CTarnvaleDoc::DispatchEditReply(int32_t code, long* body, long bytes, TTXTracker* tracker)
{
    switch (code) {
    case txOpen: ProcessOpenResponse(body, bytes, tracker); return true;
    case txDeleteLines: ProcessDeleteResponse(body, bytes, tracker); return true;
    case txReplaceLines: ProcessReplaceResponse(body, bytes, tracker); return true;
    case txInsertLines: ProcessInsertResponse(body, bytes, tracker); return true;
    case txClearError: ProcessErrorRecoveryResponse(body, bytes, tracker); return true;
    case txCopy: ProcessCopyResponse(body, bytes, tracker); return true;
    case txCut: ProcessCutResponse(body, bytes, tracker); return true;
    case txPaste: ProcessPasteResponse(body, bytes, tracker); return true;
    case txPrint: ProcessPrintResponse(body, bytes, tracker); return true;
    case txLineTranslate: ProcessLineXlateResponse(body, bytes, tracker); return true;
    // Replies handled elsewhere (or not yet): the caller decides.
    case txClose:
    case txSearchReplace:
    case txOpenFile:
    case txGetLines:
    case txUpdateAttribute:
    case txDeleteColumn:
    case txInsertColumn:
    case txShiftColumn:
    case txTabLine:
    case txResync:
    case txCloseFile:
    case txUndo:
    case txBeginUndo:
    case txEndUndo: return false;
    default:
        // Shown once the dispatch is over, never as a box inside it.
        ICC_Check(kICCLogOnly, "%s: unknown reply code %ld in %s.", "CTarnvaleDoc::OnReceivedMessage",
                  static_cast<long>(code), GetTitle().GetString());
        // While a script runs no box stops it: a wait this ends gives its method the error.
        if (GetEditorApp().IsInteractive())
            GetEditorApp().PostCommand(new TEditorInteractCommand(kUnknownResponse));
        // It may have been the answer to an open, a close or a save: the window would wait for
        // it for ever. Other waits end with their time-out.
        CString saving;
        saving.LoadString(kStrSaving);
        if (fDocState == kdsOpening || fDocState == kdsClosing ||
            (fBusy && fDocState == kdsOpenOnRemote && fActivityString == saving))
            EndHostWait(kWaitUnreadable);
        return true;
    }
}

void CTarnvaleDoc::UnlockSentLines()
{
    if (!fLineCache)
        return;
    fLineCache->Unlock();
    // The reply is to lines sent earlier: the lines of a sequence still open exist nowhere else
    // and stay locked until they are sent and answered.
    if (fCurrentTypingCommand)
        for (long line = fTypingNewStart; line <= fTypingNewEnd && line < fDocumentLineCount; ++line)
            fLineCache->LockLine(line);
    // So do lines the host refused, until they are sent again.
    if (fKeepingRefusedLines)
        for (long line = fKeptFirst; line < fDocumentLineCount - fKeptTail; ++line)
            fLineCache->LockLine(line);
}

void CTarnvaleDoc::HandleServerError(long code)
{
    GetEditorApp().ReportHostFault(ServerErrorText(code), false, this);
    ResyncWithServer();
}

// --- Untagged replies ------------------------------------------------------------------------------

int CTarnvaleDoc::ProcessOpenResponse(long* body, long bytes, TTXTracker* tracker)
{
    const char* op = "CTarnvaleDoc::ProcessOpenResponse";
    // Only a document that waits for its open takes an open reply.
    if (fDocState != kdsOpening) {
        ICC_Check(kICCLogOnly, "%s: open reply while not opening in %s.", op, GetTitle().GetString());
        return 0;
    }
    const BOOL second = tracker == fSecondTracker;
    CString text;
    if (bytes > kOpenReplyTextOffset) {
        const long length = std::min(bytes - kOpenReplyTextOffset, kMaxOpenReplyText);
        text = CString(reinterpret_cast<const char*>(body) + kOpenReplyTextOffset, static_cast<int>(length));
        const int end = text.Find('\0');
        if (end >= 0)
            text = text.Left(end);
    }
    const bool complete = bytes >= 44;
    unsigned char handle[4] = {0, 0, 0, 0};
    if (bytes >= 16)
        std::memcpy(handle, reinterpret_cast<unsigned char*>(body) + 12, 4);
    const bool opened = handle[0] || handle[1] || handle[2] || handle[3];
    const long lineCount = complete ? Word(body, 6) : -1;
    const long width = complete ? Word(body, 10) : 0;
    if (!opened || !complete || lineCount < 0 || width <= 0 || width > fMaximumDocumentWidth) {
        const CString connectionName = ConnectionName();
        CString message;
        if (opened)
            message = "Open response has an invalid value in a required field.";
        else if (!text.IsEmpty())
            WKFormatMessage(message, kStrErrorOpening, fRequestedPath, text, connectionName);
        else
            WKFormatMessage(message, kStrUnableToOpenFile, fRequestedPath, connectionName);
        GetEditorApp().FinishDocOpen(CEditError(yeOpenFailed, 0, scoAbort, &message), nullptr, second, TRUE);
        CDocument::OnCloseDocument();
        return 0;
    }

    std::memcpy(fFileHandle, handle, 4);
    fFileOpened = TRUE;
    if (fConnection)
        ++fConnection->fOpenFileCount;
    InvalidateOutstandingRequests();
    fDocumentLineCount = lineCount;
    fTypingIntoEmptyDocument = fDocumentLineCount == 0;
    fDocumentWidth = width;
    // The untagged form carries the host's code as it stands (old RPG stays old RPG); only the
    // tagged open reply takes code 3 as RPG.
    fLanguageCode = Word(body, 8);
    fHostCurrentLine = Word(body, 9);
    fActualFilename = text;
    fLastSaveTick = fModifiedTick = GetTickCount();
    fDocState = kdsOpenOnRemote;
    const long flags = Word(body, 5);
    fLive = (flags & kOpenLive) != 0;
    fNumberedFile = (flags & kOpenNumbered) != 0;
    fNoNewlines = (flags & kOpenNoNewlines) != 0;
    if (flags & kOpenNewFile)
        fNewFile = 1;

    const CString connectionName = ConnectionName();
    TitleFromHost(connectionName, fConnection);
    SetModifiedFlag(FALSE);
    MakeLanguage();
    // The characters of the host: the translator of the connection's template, as for the tagged
    // open reply.
    if (gTranslatorManager && fConnection && fConnection->GetOriginalTemplate()) {
        delete fTranslator;
        fTranslator = gTranslatorManager->CreateTranslatorFromUserName(fConnection->GetOriginalTemplate()->GetTranslator());
    }
    if (fNewFile || fDocumentLineCount == 0)
        fBusy = FALSE;
    else
        fBusyUntilLines = true;
    if (fHostCurrentLine >= 0 && fHostCurrentLine < fDocumentLineCount && fDocumentLineCount > 0)
        SetSelectionTo(TRCAddress{static_cast<int32_t>(fHostCurrentLine), 0});
    // The file's record in the document database (recent files and its settings).
    if (!fActualFilename.IsEmpty() && !fTemporary)
        if (CDocArchiveList* list = GetEditorApp().GetDocArchiveList())
            fDocArchive = list->Add(connectionName, fActualFilename, fDocArchive, kShuffleToHead);
    UpdateAllViews(nullptr, kHintLayout, nullptr);
    GetEditorApp().FinishDocOpen(CEditError(), GetProxy(), second, TRUE);
    return 0;
}

int CTarnvaleDoc::ProcessDeleteResponse(long* body, long bytes, TTXTracker* /*tracker*/)
{
    if (bytes < kUntaggedErrorOffset + 4) {
        ReplyProtocolError("CTarnvaleDoc::ProcessDeleteResponse", "delete reply too short");
        return 0;
    }
    if (const long error = Word(body, 6))
        HandleServerError(error);
    return 0;
}

int CTarnvaleDoc::ProcessReplaceResponse(long* body, long bytes, TTXTracker* /*tracker*/)
{
    // The typed lines may leave the cache again, whatever the outcome.
    UnlockSentLines();
    if (bytes < kUntaggedErrorOffset + 4) {
        LineEditAnswered(0);   // its turn is over
        ReplyProtocolError("CTarnvaleDoc::ProcessReplaceResponse", "replace reply too short");
        return 0;
    }
    const long error = Word(body, 6);
    // A refused change keeps its lines in the window.
    if (LineEditAnswered(error))
        return 0;
    if (error)
        HandleServerError(error);
    return 0;
}

int CTarnvaleDoc::ProcessInsertResponse(long* body, long bytes, TTXTracker* /*tracker*/)
{
    if (bytes < kUntaggedErrorOffset + 4) {
        LineEditAnswered(0);   // its turn is over
        ReplyProtocolError("CTarnvaleDoc::ProcessInsertResponse", "insert reply too short");
        return 0;
    }
    if (LineEditAnswered(Word(body, 6))) {
        UnlockSentLines();
        return 0;
    }
    if (const long error = Word(body, 6)) {
        // A refused block ends the transfer (its undo unit closed) before the document
        // resynchronises.
        if (CPasteManager* manager = fActivePasteManager)
            manager->AbortPaste();
        HandleServerError(error);
        return 0;
    }
    UnlockSentLines();
    // The next block of a transfer; a manager that ended is gone and is not touched again.
    if (CPasteManager* manager = fActivePasteManager)
        if (!manager->ContinuePaste(this) && fActivePasteManager == manager)
            manager->AbortPaste();
    return 0;
}

int CTarnvaleDoc::ProcessErrorRecoveryResponse(long* /*body*/, long /*bytes*/, TTXTracker* /*tracker*/)
{
    // The host has recovered from an error: only a document that is open or waiting for its
    // resynchronisation takes that as leave to go on.
    if (fDocState != kdsResyncing && fDocState != kdsOpenOnRemote) {
        ICC_Check(kICCLogOnly, "%s: error recovery reply in state %d ignored in %s.",
                  "CTarnvaleDoc::ProcessErrorRecoveryResponse", static_cast<int>(fDocState), GetTitle().GetString());
        return 0;
    }
    fDocState = kdsOpenOnRemote;
    UpdateAllViews(nullptr, kHintEverything, nullptr);
    return 0;
}

// --- Tagged replies ----------------------------------------------------------------------------------

int CTarnvaleDoc::ProcessCopyResponse(long* body, long bytes, TTXTracker* tracker)
{
    if (const int32_t error = IntTag(Reader(body, bytes), tagErrorCode, 0))
        HandleServerError(error);
    FinishScriptMethod(tracker);
    return 0;
}

int CTarnvaleDoc::ProcessCutResponse(long* body, long bytes, TTXTracker* tracker)
{
    return ProcessCopyResponse(body, bytes, tracker);
}

int CTarnvaleDoc::ProcessPasteResponse(long* body, long bytes, TTXTracker* tracker)
{
    TTaggedYarloPacket reply = Reader(body, bytes);
    const int32_t error = IntTag(reply, tagErrorCode, 0);
    const int32_t pasted = IntTag(reply, tagLineCount, 0);
    const long total = IntTag(reply, tagTotalLines, static_cast<int32_t>(fDocumentLineCount));
    bool resynchronised = false;
    if (error != 0) {
        HandleServerError(error);
        resynchronised = true;
    } else if (pasted > 0) {
        SetModifiedFlag(TRUE);
        if (fPasteAppliedLocally) {
            if (total != fDocumentLineCount) {
                // Host and document disagree: the host's file is the truth.
                CString what;
                what.Format("Line count discrepancy after Paste: client=%ld; server=%ld.", fDocumentLineCount, total);
                ReplyProtocolError("CTarnvaleDoc::ProcessPasteResponse", what);
                resynchronised = true;
            }
        } else {
            fDocumentLineCount += pasted;
            UpdateAllViews(nullptr, kHintLayout, nullptr);
        }
    }
    (void)resynchronised;
    fBusy = FALSE;
    fPasteAppliedLocally = FALSE;
    FinishScriptMethod(tracker);
    return 0;
}

int CTarnvaleDoc::ProcessPrintResponse(long* body, long bytes, TTXTracker* tracker)
{
    if (const int32_t error = IntTag(Reader(body, bytes), tagErrorCode, 0))
        HandleServerError(error);
    fBusy = FALSE;
    FinishScriptMethod(tracker);
    return 0;
}

int CTarnvaleDoc::ProcessLineXlateResponse(long* body, long bytes, TTXTracker* /*tracker*/)
{
    fBusy = FALSE;
    TTaggedYarloPacket reply = Reader(body, bytes);
    const int32_t error = IntTag(reply, tagErrorCode, 0);
    if (error == kLineAfterLastLine) {
        Goto(fDocumentLineCount, kGotoDocumentLine);
    } else if (error != 0) {
        GetEditorApp().PostServerErrorDialog(error, nullptr);
    } else {
        int32_t line = 0;
        if (reply.RetrieveValue(tagFirstLine, &line))
            Goto(static_cast<long>(line) + 1, kGotoDocumentLine);
        else
            GetEditorApp().PostCommand(new TEditorInteractCommand(kLineTranslateMissingField));
    }
    return 0;
}

// --- Go to a line, print on the host -----------------------------------------------------------------

void CTarnvaleDoc::Goto(long line, long targetClass)
{
    if (targetClass == kGotoDocumentLine) {
        line = std::max(1L, std::min(line, fDocumentLineCount));
        SetSelectionTo(TRCAddress{static_cast<int32_t>(std::max(0L, line - 1)), 0});
    } else if (targetClass == kGotoHostLineNumber) {
        TTaggedYarloPacket packet(txLineTranslate, kTXHeaderWord1, 0, kStandardCapacity);
        packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
        packet.AddTaggedValue(tagHostLineNumber, static_cast<int32_t>(line));
        if (SendPacket(packet, fTracker)) {
            fBusy = TRUE;
            fActivityString.LoadString(kStrWorking);
        }
    }
}

void CTarnvaleDoc::SendListCommand(const char* listCommand, long firstLine, long lastLine, int lineNumbers, int shift,
                                   int /*a*/, int /*b*/)
{
    lastLine = std::min(lastLine, fDocumentLineCount - 1);
    const long count = lastLine - firstLine + 1;
    if (fDocState != kdsOpenOnRemote || count <= 0)
        return;
    TTaggedYarloPacket packet(txPrint, kTXHeaderWord1, 0, kStandardCapacity);
    if (firstLine >= 0 && lastLine >= 0) {
        packet.AddTaggedValue(tagFirstLine, static_cast<int32_t>(firstLine));
        packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(count));
    }
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    if (listCommand && *listCommand)
        packet.AddTaggedValue(tagHostDevice, CString(listCommand));
    if (lineNumbers)
        packet.AddTaggedValue(tagPrintLineNumbers, static_cast<int32_t>(lineNumbers));
    if (shift)
        packet.AddTaggedValue(tagShiftListing, static_cast<int32_t>(shift));
    // A request that cannot be sent changes nothing.
    DWORD* words = packet.GetPacket();
    if (words && fConnection && fConnection->SendRequest(words, packet.GetByteLength(), fTracker)) {
        fBusy = TRUE;
        fActivityString.LoadString(kStrPrinting);
    }
}

// --- Server warnings -----------------------------------------------------------------------------------

void CTarnvaleDoc::ReportServerWarning(long* message, long bytes)
{
    TTaggedYarloPacket reply = Reader(message, bytes);
    int32_t code = 0;
    if (!reply.RetrieveValue(tagWarningCode, &code))
        return;
    CString detail;
    if (!reply.RetrieveValue(tagWarningText, &detail))
        detail.LoadString(kStrNoDetails);
    CString text;
    if (code >= 1 && code <= 3) {
        WKFormatMessage(text, kStrUnknownWarning + static_cast<UINT>(code), detail);
    } else {
        CString number;
        number.Format("%ld", static_cast<long>(code));
        WKFormatMessage(text, kStrUnknownWarning, number, fRequestedPath, ConnectionName(), detail);
    }
    GetEditorApp().ReportHostFault(text, false, this);
}
