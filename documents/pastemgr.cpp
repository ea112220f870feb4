/*
 * Feeds lines into a target document block by block, behind a progress window with a Stop button.
 * Initialize prepares the window and the block buffer, BeginPaste starts the transfer, and
 * ContinuePaste takes it on after a block has been answered. The lines come from the clipboard
 * manager, from a line group, or from a host clipboard that a tracker reads in groups; host lines
 * can also go straight into a local document. fAfterLine and fNextSourceIndex hold the place in
 * target and source between blocks. Finish gives the manager back to the target, which deletes it,
 * so nothing of it may be used afterwards.
 */
#include "documents/pastemgr.h"

#include "platform/ui/dlgtemplates.h"

#include "documents/editorapp.h"
#include "documents/clipmgr.h"
#include "documents/commands.h"
#include "text/linegroup.h"
#include "documents/tarnedoc.h"
#include "documents/tarnldoc.h"
#include "foundation/charset.h"
#include "foundation/icc.h"
#include "foundation/memreserve.h"
#include "host/ksvrconn.h"
#include "platform/core/byteorder.h"
#include "platform/ui/cdc.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

#include <QWidget>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

using dialogstyle::kChild;

const UINT IDD_PASTE_PROGRESS = 113;
const UINT kStrUnexpectedMessage = 192;   // "System error: the paste manager received an unexpected message."
const UINT kServerErrorBase = 2048;       // server error texts by code
const char* const kMissingLineCount = "Paste read return is missing its line count.";
const char* const kMissingLineValue = "Paste read return is missing some of its lines.";
// Six 4-byte words come before the records: request code, header word, target word, file handle,
// the line to insert after, and the record count.
const long kBlockHeaderBytes = 24;
// Four words and one zero byte, taken from the 20-byte buffer that BeginPaste fills.
const int32_t kOpenClipboardBytes = 17;
const int32_t kOpenClipboardWord3 = 32;
const int32_t kGroupCapacity = 100;

const TDialogResource kPasteProgress = {
    IDD_PASTE_PROGRESS, "Paste", 200, 62, "Arial", 10,
    {
        {"Static", CPasteProgressDialog::kTextControl, "", 7, 6, 186, 18, kChild},
        {"Button", CPasteProgressDialog::kBarControl, "", 7, 26, 186, 10, kChild | BS_OWNERDRAW},
        {"Button", IDCANCEL, "&Stop", 46, 42, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {"Button", CPasteProgressDialog::kHelpControl, "&Help", 104, 42, 50, 14, kChild | WS_TABSTOP},
    },
};
const TDialogTemplateEntry kPasteProgressEntry(kPasteProgress);

bool Tracing()
{
    return IsTraceFileOpen() && GetEditorApp().fTraceRorudManagement;
}

// The manager works on copies that its destructor deletes, so the caller keeps its own translator;
// no translator stays null.
TCharsetTranslator* CloneOf(const TCharsetTranslator* translator)
{
    return translator ? translator->Clone() : nullptr;
}

// The text goes through the application's command queue, so the transfer code does not put up a
// box in the middle of its own work.
void PostMessageText(const CString& text)
{
    GetEditorApp().PostCommand(new TEditorInteractCommand(text));
}

} // namespace

// --- Progress window ------------------------------------------------------------------------------

CPasteProgressDialog::CPasteProgressDialog(CWnd* parent) : CDialog(&kPasteProgress, parent) {}

// The text may have been set before there was a window; SetText kept it, and it reaches the
// control here.
BOOL CPasteProgressDialog::Initialize()
{
    if (!CreateDialogWindow())
        return FALSE;
    SetDlgItemText(kTextControl, fText);
    return TRUE;
}

void CPasteProgressDialog::SetText(const CString& text)
{
    fText = text;
    if (HasDlgItem(kTextControl))
        SetDlgItemText(kTextControl, text);
}

void CPasteProgressDialog::SetPercentage(long percentage)
{
    // Kept as given; DoPaint limits it to 0 to 100 when it draws.
    fPercentage = percentage;
    if (HasDlgItem(kBarControl))
        InvalidateDlgItem(kBarControl);
}

void CPasteProgressDialog::DoPaint(CDC* dc, const RECT& rect)
{
    if (!dc)
        return;
    const long percentage = std::clamp<long>(fPercentage, 0, 100);
    CBrush frame(RGB(0, 0, 0));
    dc->FillSolidRect(rect, RGB(255, 255, 255));
    dc->FrameRect(rect, &frame);
    const long width = rect.right - rect.left;
    // The frame takes one pixel on each side: a bar 188 pixels wide at 50 percent fills (188 - 2)
    // * 50 / 100 = 93.
    const long filled = (width - 2) * percentage / 100;
    if (filled > 0)
        dc->FillSolidRect(static_cast<int>(rect.left + 1), static_cast<int>(rect.top + 1), static_cast<int>(filled),
                          static_cast<int>(rect.bottom - rect.top - 2), RGB(255, 0, 0));
}

void CPasteProgressDialog::OnDrawItem(int id, CDC* dc, const RECT& rect)
{
    if (id == kBarControl)
        DoPaint(dc, rect);
}

// Stop does not close the window itself: the manager does that when the transfer ends. Once
// DestroyProgress has cleared the manager, a late Stop does nothing.
void CPasteProgressDialog::OnCancel()
{
    // The manager may end the transfer (and this window with it) at once: touch nothing after.
    if (CPasteManager* manager = fManager)
        manager->UserAbort();
}

BOOL CPasteProgressDialog::OnControlNotify(UINT id, UINT code)
{
    if (id == static_cast<UINT>(kHelpControl) && code == BN_CLICKED) {
        // No page of its own: the help's contents.
        GetEditorApp().OpenHelpFile("zubo.chm");
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

// --- Base manager --------------------------------------------------------------------------------

CPasteManager::CPasteManager(CTarnvaleDoc* target, long afterLine, long lineCount, long firstSourceIndex,
                             const TCharsetTranslator* targetTranslator)
    : fTarget(target), fTotalLines(lineCount), fLinesRemaining(lineCount), fNextSourceIndex(firstSourceIndex),
      fAfterLine(afterLine), fTargetTranslator(CloneOf(targetTranslator))
{
}

CPasteManager::~CPasteManager()
{
    DestroyProgress();
    delete fSourceTranslator;
    delete fTargetTranslator;
}

void CPasteManager::DestroyProgress()
{
    if (fProgress) {
        // The window lets go of the manager before it is destroyed, so a cancel raised while it
        // closes cannot reach back into the transfer. Clearing the pointer afterwards lets both
        // Finish and the destructor call this.
        fProgress->SetManager(nullptr);
        fProgress->DestroyWindow();
        delete fProgress;
        fProgress = nullptr;
    }
}

// Returns 1 with the window and the buffer ready, or 0 with the window gone again. The four words
// written here stay the same for the whole transfer; the words at 16 and 20 are filled in for each
// block. fileHandle must point to at least four bytes, which are copied in the order they stand.
int CPasteManager::Initialize(const unsigned char* fileHandle, const CString& progressText)
{
    try {
        fProgress = new CPasteProgressDialog(nullptr);
        fProgress->SetText(progressText);
        fProgress->SetManager(this);
        if (!fProgress->Initialize()) {
            ICC_Check(kICCLogOnly, "Unable to initialize the paste progress dialog.");
            DestroyProgress();
            return 0;
        }
        fBuffer.assign(static_cast<size_t>(kBlockBytes), 0);
    } catch (const std::bad_alloc&) {
        DestroyProgress();
        fBuffer.clear();
        TellUserAboutMemoryException(FALSE, FALSE);
        return 0;
    }
    WriteBE32(fBuffer.data(), static_cast<uint32_t>(txInsertLines));
    WriteBE32(fBuffer.data() + 4, static_cast<uint32_t>(kTXHeaderWord1));
    // Just the low 32 bits of the target's address, in the machine's own byte order, so where
    // pointers are wider it cannot be turned back into one.
    const auto placeholder = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fTarget));
    std::memcpy(fBuffer.data() + 8, &placeholder, 4);
    std::memcpy(fBuffer.data() + 12, fileHandle, 4);
    fRecordRoom = kRecordRoom;
    return 1;
}

// Appends one record: a two-byte length, high byte first, then the bytes, then a zero if needed to
// keep the size even. Five bytes of text take 2 + 5 + 1 = 8, four take 6. A record that does not
// fit returns false and leaves buffer, used and room as they were. The length field has 16 bits,
// so a longer line has to be cut before it comes here.
bool CPasteManager::AddRecord(const char* bytes, long length, long& used, long& room)
{
    const long size = 2 + length + (length & 1);
    if (room <= 2 || size > room)
        return false;
    unsigned char* at = fBuffer.data() + used;
    at[0] = static_cast<unsigned char>((length >> 8) & 0xFF);
    at[1] = static_cast<unsigned char>(length & 0xFF);
    if (length > 0)
        std::memcpy(at + 2, bytes, static_cast<size_t>(length));
    if (length & 1)
        at[2 + length] = 0;
    used += size;
    room -= size;
    return true;
}

bool CPasteManager::SendBlock(long records, long used)
{
    // The count is known only once the block is filled, so it goes in last. fLinesSent and
    // fAwaitingReply change after the send has succeeded, which is why an aborted transfer can
    // report fLinesSent.
    WriteBE32(fBuffer.data() + 20, static_cast<uint32_t>(records));
    if (!fTarget->SendRequest(reinterpret_cast<char*>(fBuffer.data()), static_cast<int>(used)))
        return false;
    fLinesSent += records;
    fAwaitingReply = TRUE;
    return true;
}

int CPasteManager::FillAndSendBuffer()
{
    if (fBuffer.empty())
        return 0;
    // Written before the loop moves fAfterLine on, because the block names the line its first
    // record follows. With fAfterLine at 10 and three records the word holds 10, and the next
    // block starts from 13.
    WriteBE32(fBuffer.data() + 16, static_cast<uint32_t>(fAfterLine));
    long used = kBlockHeaderBytes, room = fRecordRoom, records = 0;
    const long width = fTarget->GetDocumentWidth();
    while (room > 2 && fLinesRemaining > 0) {
        const TCoreRorudLine* line = GetNextPassenger();
        if (!line)
            break;   // the source was emptied meanwhile
        long length = line->GetLength();
        const bool cut = length > width;
        if (cut)
            length = width;
        if (!AddRecord(line->GetBytes(), length, used, room))
            break;   // the line waits for the next block
        // Counted only after the record went in: a line refused for lack of room is fetched again
        // for the next block and would otherwise count twice.
        if (cut)
            fTarget->AddPasteLinesTruncated();
        ++fNextSourceIndex, ++fAfterLine, --fLinesRemaining, ++records;
    }
    // Nothing to send is a failure to the caller, whether the source ran dry or the first line did
    // not fit.
    if (records == 0)
        return 0;
    return SendBlock(records, used) ? 1 : 0;
}

// Does not move fNextSourceIndex; FillAndSendBuffer does so once the line is in the block, so a
// line that had to wait is fetched again.
const TCoreRorudLine* CPasteManager::GetNextPassenger()
{
    return gClipboardManager ? gClipboardManager->GetPasteData(fNextSourceIndex, fTargetTranslator) : nullptr;
}

void CPasteManager::GooseProgress()
{
    if (!fProgress || fTotalLines <= 0)
        return;
    // While a block is unanswered its lines already count as done; otherwise the count comes from
    // what is left. The product is taken in long long because a 32-bit long would overflow from
    // about 21.5 million lines. 50 of 200 lines give 25.
    const long done = fAwaitingReply ? fLinesSent : fTotalLines - fLinesRemaining;
    fProgress->SetPercentage(static_cast<long>(static_cast<long long>(done) * 100 / fTotalLines));
}

int CPasteManager::BeginPaste()
{
    if (fProgress) {
        fProgress->ShowWindow(SW_SHOWNORMAL);
        if (QWidget* widget = fProgress->GetWidget())
            widget->raise();
    }
    if (!FillAndSendBuffer())
        return 0;
    GooseProgress();
    return 1;
}

void CPasteManager::Finish(long lines)
{
    if (fFinished)
        return;
    // Set before the teardown, so a call that comes back in meanwhile returns at once and the
    // target is told once.
    fFinished = true;
    DestroyProgress();
    // The target deletes the manager.
    fTarget->PasteFinished(this, lines);
}

// Takes the answer to the outstanding block. A 0 means that the transfer cannot go on (stopped, no
// block outstanding, or nothing sent) and leaves ending it to the caller; a 1 means that the next
// block is out or that Finish has run, after which the manager may no longer exist.
int CPasteManager::ContinuePaste(CTarnvaleDoc* /*document*/)
{
    if (fStopped || !fAwaitingReply)
        return 0;
    fAwaitingReply = FALSE;
    if (fLinesRemaining > 0) {
        GooseProgress();
        if (!FillAndSendBuffer())
            return 0;
        GooseProgress();
        return 1;
    }
    Finish(fTotalLines);
    return 1;
}

int CPasteManager::AbortPaste()
{
    // The blocks the host has taken stay in its file: the document counts them (one block is in
    // flight at a time, and a stop waits for its reply).
    Finish(fLinesSent);
    return 1;
}

// The first Stop only leaves a mark, which ContinuePaste sees when the outstanding block is
// answered, so that block is still counted. A second Stop ends the transfer without waiting for an
// answer.
void CPasteManager::UserAbort()
{
    if (!fStopped) {
        fStopped = TRUE;
        return;
    }
    AbortPaste();
}

// --- Line groups ---------------------------------------------------------------------------------

CLineGroupPasteManager::CLineGroupPasteManager(CTarnvaleDoc* target, TLineGroup* group, long afterLine,
                                               long lineCount, long firstSourceIndex,
                                               const TCharsetTranslator* targetTranslator)
    : CPasteManager(target, afterLine, lineCount, firstSourceIndex, targetTranslator), fGroup(group)
{
}

// Copies the line into fPassenger and returns that same object on each call, so a result holds
// only until the next one. A line without bytes becomes an empty line, while an index past the
// group's end gives null and ends the block.
const TCoreRorudLine* CLineGroupPasteManager::GetNextPassenger()
{
    if (!fGroup || fNextSourceIndex >= fGroup->GetLineCount())
        return nullptr;
    long length = 0;
    const unsigned char* bytes = fGroup->GetLineReference(fNextSourceIndex, &length, nullptr);
    fPassenger = CString(reinterpret_cast<const char*>(bytes ? bytes : reinterpret_cast<const unsigned char*>("")),
                         static_cast<int>(bytes ? length : 0));
    fLastLength = bytes ? length : 0;
    return &fPassenger;
}

int CLineGroupPasteManager::ContinuePaste(CTarnvaleDoc* document)
{
    // What is needed afterwards is copied out first, because the base call may finish the transfer
    // and have this manager deleted.
    CTarnvaleDoc* target = fTarget;
    const bool last = fLinesRemaining == 0;
    const long row = fAfterLine - 1;
    const long column = fLastLength;
    const int result = CPasteManager::ContinuePaste(document);
    // The selection follows the transfer while lines remain: with fAfterLine at 13 before the
    // call, row is 12 and the address gets 13, the last line of the block just answered. After the
    // last block it is left alone here.
    if (result == 1 && !last)
        target->SetSelectionTo(TRCAddress{static_cast<int32_t>(row + 1), static_cast<int32_t>(column)});
    return result;
}

// --- From a host clipboard -------------------------------------------------------------------------

void TPasteTXTracker::OnReceivedMessage(DWORD* message, long length)
{
    // Has to be the last thing done: handling the message may end the transfer, and the manager
    // deletes this tracker along with itself.
    fManager->OnReceivedMessage(message, length);
}

CServerToServerPasteManager::CServerToServerPasteManager(CKServerConnection* source, long firstSourceIndex,
                                                         CTarnvaleDoc* target, long afterLine, long lineCount,
                                                         const TCharsetTranslator* sourceTranslator,
                                                         const TCharsetTranslator* targetTranslator)
    : CPasteManager(target, afterLine, lineCount, firstSourceIndex, targetTranslator), fSource(source)
{
    // Set in the body because the member belongs to the base class, which also deletes it.
    fSourceTranslator = CloneOf(sourceTranslator);
}

CServerToServerPasteManager::~CServerToServerPasteManager()
{
    delete fTracker;   // leaves the connection
}

int CServerToServerPasteManager::BeginPaste()
{
    if (!fSource)
        return 0;
    fTracker = new TPasteTXTracker(this);
    fSource->RegisterTracker(fTracker);
    if (fProgress) {
        fProgress->ShowWindow(SW_SHOWNORMAL);
        if (QWidget* widget = fProgress->GetWidget())
            widget->raise();
    }
    // A handle left on the connection by an earlier open is used again, which saves the open
    // request.
    if (fSource->GetClipboardHandle()) {
        RequestNextLineGroup();
        return fGroupRequested ? 1 : 0;
    }
    // The host clipboard is opened first; its handle serves the line requests.
    unsigned char open[20] = {};
    WriteBE32(open, static_cast<uint32_t>(txOpen));
    WriteBE32(open + 4, static_cast<uint32_t>(kTXHeaderWord1));
    WriteBE32(open + 12, static_cast<uint32_t>(kOpenClipboardWord3));
    // The request was put together as bytes; copying it into words gives SendRequest the type and
    // alignment it takes.
    DWORD words[5];
    std::memcpy(words, open, sizeof words);
    return fSource->SendRequest(words, kOpenClipboardBytes, fTracker) ? 1 : 0;
}

void CServerToServerPasteManager::RequestNextLineGroup()
{
    // One group at a time: a second request before the reply would ask for the same lines, since
    // fNextSourceIndex moves only when they arrive.
    if (fGroupRequested)
        return;
    const DWORD handle = fSource ? fSource->GetClipboardHandle() : 0;
    if (Tracing())
        DebugMessage("%s: Start request at line %ld from clipboard handle 0x%.8lx.\n",
                     "CServerToServerPasteManager::RequestNextLineGroup", fNextSourceIndex,
                     static_cast<unsigned long>(handle));
    TTaggedYarloPacket packet(txGetLines, kTXHeaderWord1, 0, kGroupCapacity);
    unsigned char handleBytes[4];
    WriteBE32(handleBytes, handle);
    packet.AddTaggedValue(tagFileHandle, handleBytes, 4);
    packet.AddTaggedValue(tagFirstLine, static_cast<int32_t>(fNextSourceIndex));
    packet.AddTaggedValue(tagReplyWordLimit, kPasteReplyWordLimit);
    // Asks for everything still missing. The reply word limit may make the host send less, and the
    // next request then starts after what came.
    packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(fLinesRemaining));
    DWORD* body = packet.GetPacket();
    if (body && fSource->SendRequest(body, packet.GetByteLength(), fTracker))
        fGroupRequested = true;
    else
        AbortPaste();
}

void CServerToServerPasteManager::Fail(const CString& text)
{
    // Posted first, since AbortPaste may take the manager with it. Lines already placed still
    // count.
    PostMessageText(text);
    AbortPaste();
}

void CServerToServerPasteManager::OnReceivedMessage(DWORD* message, long length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(message);
    // A message too short to hold a code gets -1 and ends up as an unexpected message below.
    const int32_t code = length >= 4 ? static_cast<int32_t>(ReadBE32(bytes)) : -1;
    if (Tracing())
        DebugMessage("%s: Processing %ld.\n", "CServerToServerPasteManager::OnReceivedMessage", static_cast<long>(code));
    if (fFinished)
        return;
    // The reply has the handle at byte 12 and an error code at byte 16, so it needs 20 bytes; a
    // shorter one is treated as unexpected. An error of 5 loads string 2048 + 5 = 2053.
    if (code == txOpen && length >= 20) {
        if (const int32_t error = static_cast<int32_t>(ReadBE32(bytes + 16))) {
            CString text;
            text.LoadString(kServerErrorBase + static_cast<UINT>(error));
            Fail(text);
            return;
        }
        const DWORD handle = ReadBE32(bytes + 12);
        if (Tracing())
            DebugMessage("%s: Setting clipboard handle to 0x%.8lx.\n", "CServerToServerPasteManager::OnReceivedMessage",
                         static_cast<unsigned long>(handle));
        // Kept on the connection, where RequestNextLineGroup reads it for each group.
        fSource->SetClipboardHandle(handle);
        RequestNextLineGroup();
        return;
    }
    if (code == txGetLines) {
        TTaggedYarloPacket reply(message, static_cast<int32_t>(length));
        int32_t error = 0;
        if (reply.RetrieveValue(tagErrorCode, &error) && error != 0) {
            CString text;
            text.LoadString(kServerErrorBase + static_cast<UINT>(error));
            Fail(text);
            return;
        }
        LinesReceived(reply);
        return;
    }
    CString text;
    text.LoadString(kStrUnexpectedMessage);
    Fail(text);
}

void CServerToServerPasteManager::LinesReceived(const TTaggedYarloPacket& reply)
{
    int32_t count = 0;
    if (!reply.RetrieveValue(tagLineCount, &count) || count < 0) {
        Fail(kMissingLineCount);
        return;
    }
    // The lines are copied out: the reply goes when this returns.
    // The count is the host's word: room is taken for no more lines than the reply can hold (an
    // entry takes at least its tag and length words).
    std::vector<std::string> lines;
    // A reply of 800 bytes holds at most 100 entries of 8 bytes, so a count of a million still
    // reserves only 100.
    lines.reserve(std::min(static_cast<size_t>(count), static_cast<size_t>(std::max(reply.GetByteLength(), 0)) / 8));
    TTaggedPacketTagIterator values(&reply, tagLineValue);
    for (int32_t i = 0; i < count; ++i) {
        const char* value = nullptr;
        int32_t length = 0;
        if (!values.NextValue(&value, &length)) {
            // A reply that does not hold what it counts ends the transfer.
            Fail(kMissingLineValue);
            return;
        }
        lines.emplace_back(value ? value : "", static_cast<size_t>(std::max<int32_t>(length, 0)));
    }
    // Moved only after the whole group was read. In this class fLinesRemaining is what the source
    // still owes, not what the target still lacks; lines on hand but not yet sent are in fPending.
    fNextSourceIndex += count;
    fLinesRemaining -= count;
    // Cleared before the lines are passed on: a local target asks for the next group from inside
    // SendLinesFromPacket, and that request would be dropped if this were still set.
    fGroupRequested = false;
    GooseProgress();
    fPending = std::move(lines);
    fPendingNext = 0;
    if (count == 0) {
        // The host has no more lines: what was placed is what there is.
        fLinesRemaining = 0;
        Finish(fLinesSent);
        return;
    }
    // (A local target may have ended the transfer inside: nothing of the manager is touched after.)
    if (SendLinesFromPacket(count) == 0)
        AbortPaste();
}

// Sends as many waiting lines as fit in one block and returns their number, or 0 when nothing went
// out. If 60 of 100 fit, fPendingNext stops at 60 and ContinuePaste sends the other 40 after the
// reply. fLinesRemaining stays as it is, because LinesReceived has already taken the group off.
long CServerToServerPasteManager::SendLinesFromPacket(long count)
{
    WriteBE32(fBuffer.data() + 16, static_cast<uint32_t>(fAfterLine));
    long used = kBlockHeaderBytes, room = fRecordRoom, records = 0;
    const long width = fTarget->GetDocumentWidth();
    while (records < count && fPendingNext < fPending.size()) {
        const std::string& source = fPending[fPendingNext];
        CString text;
        TCharsetTranslator::TranslateBetween(fSourceTranslator, fTargetTranslator,
                                             CString(source.data(), static_cast<int>(source.size())), text);
        // The width applies to the translated text, whose length may differ from the source's.
        long length = text.GetLength();
        const bool cut = length > width;
        if (cut)
            length = width;
        if (!AddRecord(text.GetString(), length, used, room))
            break;
        if (cut)
            fTarget->AddPasteLinesTruncated();
        ++fPendingNext, ++fAfterLine, ++records;
    }
    if (records == 0)
        return 0;
    if (!SendBlock(records, used))
        return 0;
    return records;
}

// Lines on hand go first, then the next group is requested, and only when both are used up does
// the transfer finish.
int CServerToServerPasteManager::ContinuePaste(CTarnvaleDoc* /*document*/)
{
    if (Tracing())
        DebugMessage("%s: fPartialPacket = %ld; fLinesRemaining = %ld; clipboard handle = 0x%.8lx.\n",
                     "CServerToServerPasteManager::ContinuePaste",
                     static_cast<long>(fPending.size() - fPendingNext), fLinesRemaining,
                     static_cast<unsigned long>(fSource ? fSource->GetClipboardHandle() : 0));
    if (fStopped)
        return 0;
    fAwaitingReply = FALSE;
    GooseProgress();
    if (fPendingNext < fPending.size()) {
        if (SendLinesFromPacket(static_cast<long>(fPending.size() - fPendingNext)) == 0)
            return 0;
        if (fPendingNext >= fPending.size())
            fPending.clear(), fPendingNext = 0;
        return 1;
    }
    if (fLinesRemaining > 0) {
        if (!fSource || !fSource->GetClipboardHandle()) {
            // The host clipboard changed under the transfer; its old lines cannot be read on.
            return 0;
        }
        // The result is 1 even if the request fails, because RequestNextLineGroup has then ended
        // the transfer itself.
        RequestNextLineGroup();
        return 1;
    }
    // Reports the lines really sent, since the host may have supplied fewer than were asked for.
    Finish(fLinesSent);
    return 1;
}

// --- Into a local document -----------------------------------------------------------------------

CServerToLocalPasteManager::CServerToLocalPasteManager(CKServerConnection* source, long firstSourceIndex,
                                                       CWKLocalDoc* target, long afterLine, long lineCount,
                                                       const TCharsetTranslator* sourceTranslator)
    : CServerToServerPasteManager(source, firstSourceIndex, target, afterLine, lineCount, sourceTranslator, nullptr),
      fLocalTarget(target)
{
}

// Inserts the whole group directly, with no block and no reply to wait for, and then calls
// ContinuePaste itself in place of the answer.
long CServerToLocalPasteManager::SendLinesFromPacket(long count)
{
    const long width = fLocalTarget->GetDocumentWidth();
    long placed = 0;
    while (placed < count && fPendingNext < fPending.size()) {
        const std::string& source = fPending[fPendingNext++];
        CString text;
        TCharsetTranslator::TranslateBetween(fSourceTranslator, nullptr,
                                             CString(source.data(), static_cast<int>(source.size())), text);
        long length = text.GetLength();
        if (length > width) {
            length = width;
            fLocalTarget->AddPasteLinesTruncated();
        }
        fLocalTarget->InsertLineAfter(fAfterLine, text.GetString(), length);
        ++fAfterLine, ++placed;
    }
    // Emptied before ContinuePaste runs, so that it goes on to the next group and does not offer
    // these lines again.
    fPending.clear();
    fPendingNext = 0;
    fLinesSent += placed;
    fAwaitingReply = TRUE;
    // The lines are in: go on at once (the manager may be gone after this).
    if (!ContinuePaste(nullptr))
        Finish(fLinesSent);
    // Uses only a local, as the manager may be gone. The result is at least 1, because a 0 would
    // make LinesReceived call AbortPaste on it.
    return placed > 0 ? placed : 1;
}
