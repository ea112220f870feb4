// Line edits the host refuses or never answers. Typed and deleted lines reach the host as replace
// and insert requests; the host answers them in order. When it refuses one ("Bad count" and the
// like), or answers a later request while one is still unanswered (the host never got it), the
// lines it did not take exist only in the window: they stay there, the user is told, the
// document resynchronises with the host as after any refused request, and then sends the host
// every line that may differ from its copy as one new change. A save or close waits until every
// edit is known to have arrived. Lines that cannot be kept so (not all in the window, or refused
// again and again) keep the window read-only on its session; closing it offers every line of the
// file as a local file, the lines the window does not hold fetched from the host.
#include "documents/cacheman.h"
#include "documents/cmdtyping.h"
#include "documents/commands.h"
#include "documents/docservices.h"
#include "documents/editorapp.h"
#include "documents/linefetch.h"
#include "documents/tarnedoc.h"
#include "documents/hostdoc/tarnedocparts.h"
#include "foundation/editerror.h"
#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "host/ksvrconn.h"
#include "platform/core/byteorder.h"
#include "platform/core/tickcount.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"
#include "resources/strings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kKeptText =
    "The host refused a change to %s: %s\nThe text stays in the window and is sent to the host again.";
const char* const kReadOnlyText =
    "The host refused a change to %s: %s\nThe window keeps every line, read-only; close it to save the text as a "
    "local file.";

const char* const kLostText =
    "The host did not answer a change to %s.\nThe text stays in the window and is sent to the host again.";
const char* const kLostReadOnlyText =
    "The host did not answer a change to %s.\nThe window keeps every line, read-only; close it to save the text as "
    "a local file.";
const char* const kMisfitReadOnlyText =
    "The host's copy of %s no longer fits around the lines the host did not take.\nThe window keeps every line, "
    "read-only; close it to save the text as a local file.";
const char* const kSavedWithoutSuffix = "\nThe file was saved without it: save again once the text is on the host.";
const char* const kNotSavedAsSuffix = "\nThe file was not saved: save it again once the text is on the host.";
const char* const kNotClosedSuffix = "\nThe file was not closed: close it again once the text is on the host.";
const char* const kNotClosedRefusedText =
    "%s was not closed: the host has not taken every change to it yet. The text stays in the window.";
const char* const kCannotSaveKeptText =
    "%s cannot be saved on the host: the host did not take every change to it. Close the window to save the text as "
    "a local file.";
// Times in a row the kept lines may be refused before the window stops sending them.
const int kMaxKeptRefusals = 2;

long Word(const DWORD* words, int index)
{
    return static_cast<int32_t>(ReadBE32(reinterpret_cast<const unsigned char*>(words) + 4 * index));
}

CString Message(const char* pattern, const CString& name, long error)
{
    CString text;
    text.Format(pattern, name.GetString(), ServerErrorText(error).GetString());
    return text;
}

} // namespace

void CTarnvaleDoc::NoteLineEditSent(const DWORD* words, long bytes)
{
    if (!words || bytes < 24)
        return;
    const long code = Word(words, 0);
    TLineEditOut edit;
    long records = 0;
    if (code == txReplaceLines && bytes >= 28) {
        edit.first = Word(words, 4);
        records = Word(words, 6);
    } else if (code == txInsertLines) {
        edit.first = Word(words, 4) + 1;
        records = Word(words, 5);
    } else {
        return;
    }
    edit.first = std::max(0L, edit.first);
    edit.tail = std::max(0L, fDocumentLineCount - edit.first - std::max(0L, records));
    edit.resend = fSendingKeptLines;
    if (fLineEditsOut.empty())
        fLineEditsWaitStart = GetTickCountForWait();
    fLineEditsOut.push_back(edit);
}

bool CTarnvaleDoc::LineEditAnswered(long error)
{
    if (fLineEditsOut.empty())
        return false;
    const TLineEditOut edit = fLineEditsOut.front();
    fLineEditsOut.pop_front();
    fLineEditsWaitStart = GetTickCountForWait();
    if (error == 0 || fActivePasteManager) {
        if (error == 0 && edit.resend)
            fKeptRefusals = 0;
        // Every edit sent has had its answer: none of them was lost.
        if (fLineEditsOut.empty())
            fLineEditsUnsure.clear();
        else
            fLineEditsUnsure.push_back(edit);
        // A paste transfer ends itself on a refused block.
        return false;
    }
    const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;
    // The kept lines refused again and again: the host will not take them.
    const bool giveUp = edit.resend && ++fKeptRefusals >= kMaxKeptRefusals;
    KeepLinesNotTaken(&edit, false, giveUp, Message(kKeptText, name, error), Message(kReadOnlyText, name, error));
    return true;
}

void CTarnvaleDoc::KeepLinesNotTaken(const TLineEditOut* edit, bool dropOutstanding, bool giveUp,
                                     const CString& keptText, const CString& givenUpText)
{
    // The lines that may differ from the host's copy: from the first line any edit still on its
    // way, or possibly lost, (or the open typing sequence) starts, to the last line before those
    // no edit touched.
    const long count = fDocumentLineCount;
    long first = count, tail = count;
    auto take = [&](const TLineEditOut& e) {
        first = std::min(first, e.first);
        tail = std::min(tail, e.tail);
    };
    if (edit)
        take(*edit);
    for (const TLineEditOut& later : fLineEditsOut)
        take(later);
    for (const TLineEditOut& earlier : fLineEditsUnsure)
        take(earlier);
    if (fKeepingRefusedLines) {
        first = std::min(first, fKeptFirst);
        tail = std::min(tail, fKeptTail);
    }
    if (fCurrentTypingCommand && fCurrentTypingCommand->GetState() == kcsDone) {
        first = std::min(first, fTypingNewStart);
        tail = std::min(tail, std::max(0L, count - 1 - fTypingNewEnd));
    }
    first = std::clamp(first, 0L, count);
    tail = std::clamp(tail, 0L, count - first);
    const long held = count - tail - first;
    const bool allHere = held == 0 || CountCharactersInRange(first, held) >= 0;

    // The history no longer matches the host's undo units.
    DisableUndo();
    ForgetCleanPoint();
    SetModifiedFlag(TRUE);
    fLineEditsUnsure.clear();
    if (dropOutstanding || giveUp || !allHere)
        fLineEditsOut.clear();
    fKeepingRefusedLines = true;
    fKeptFirst = first;
    fKeptTail = tail;
    // The lines exist nowhere else: they stay in the cache.
    if (fLineCache)
        for (long line = first; line < first + held; ++line)
            fLineCache->LockLine(line);
    if (!allHere || giveUp) {
        // Kept read-only: the host's copy stays as it was; the window stays on its session and
        // offers every line as a local file when it closes.
        fKeptGivenUp = true;
        fKeptHostLines = -1;
        fReadOnly = TRUE;
        if (!givenUpText.IsEmpty())
            PostDocumentCommand(new TEditorInteractCommand(givenUpText), this);
    } else if (!keptText.IsEmpty()) {
        PostDocumentCommand(new TEditorInteractCommand(keptText), this);
    }
    // The open sequence's lines are among the kept ones: it ends without sending them. The
    // host's line count comes with its answer.
    ResyncWithServer();
}

void CTarnvaleDoc::LineEditsLost(const CString& text)
{
    if (fLineEditsOut.empty())
        return;
    const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;
    CString givenUp;
    givenUp.Format(kLostReadOnlyText, name.GetString());
    // A script waiting for a save or close gets the text as its error instead.
    if (text.IsEmpty())
        givenUp.Empty();
    KeepLinesNotTaken(nullptr, true, false, text, givenUp);
}

void CTarnvaleDoc::CheckLineEditsAnswered()
{
    if (fLineEditsOut.empty() || !IsServerDocument() || fDisconnected || fDocState != kdsOpenOnRemote)
        return;
    if (TicksSince(fLineEditsWaitStart, GetTickCountForWait()) < HostReplyTimeout())
        return;
    const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;
    CString text;
    text.Format(kLostText, name.GetString());
    // While a script runs no box stops it: the method that waits on the document takes the
    // outcome.
    LineEditsLost(GetEditorApp().IsInteractive() ? text : CString());
}

bool CTarnvaleDoc::HoldCloseForLineEdits(long flags, const CString* saveAsName)
{
    if (fSendingAfterProbe)
        return false;
    // A close or save whose wait was given up may still be answered: the harmless question
    // below is answered after it, if ever, so that its answer is never taken for this one's.
    const bool givenUpOut = GivenUpCloseOut();
    if ((flags & kCloseDiscard) && !givenUpOut)
        return false;
    const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;
    if (fKeptGivenUp && !(flags & kCloseDiscard)) {
        // Saving would keep the host's copy without the lines it refused.
        CString text;
        text.Format(kCannotSaveKeptText, name.GetString());
        EndUnsavedSaveOrClose(text, true);
        return true;
    }
    // A save is answered after every edit sent before it: its answer tells (ProbeAnswered). A
    // close cannot wait for that, as the host's copy goes with it, nor a save under a new name,
    // which the window takes on with the answer.
    if (!givenUpOut && (fLineEditsOut.empty() || ((flags & kCloseStayOpen) && !saveAsName)))
        return false;
    // Something the host answers without changing anything; its answer comes after those to
    // every edit sent before it.
    TTaggedYarloPacket packet(txResync, kTXHeaderWord1, 0, kStandardCapacity);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    if (!SendPacket(packet, fSecondTracker))
        return false;
    ++fProbesOut;
    fCloseAfterProbe = flags;
    fProbeSaveAs = saveAsName != nullptr;
    fProbeSaveAsName = saveAsName ? *saveAsName : CString();
    fCloseFlags = saveAsName ? (flags | kCloseSaveAs) : flags;
    if (!(flags & kCloseStayOpen))
        fDocState = kdsClosing;
    fActivityString = LoadResourceText((flags & kCloseStayOpen) ? kStrSaving : kStrClosing);
    fBusy = TRUE;
    return true;
}

bool CTarnvaleDoc::ProbeAnswered(int32_t code, long* body, long bytes, TTXTracker* tracker)
{
    // (A late answer to a save whose wait was given up goes its own way.)
    if (code == txCloseFile && tracker && tracker == fTracker && !fLineEditsOut.empty() &&
        !(!fClosesOut.empty() && fClosesOut.front().givenUp))
        return SaveAnsweredBeforeLineEdits(body, bytes);
    if (code != txResync || !tracker || tracker != fSecondTracker || fProbesOut <= 0)
        return false;
    // Only the answer to the last question releases its close, and only while the document
    // still waits for it (a wait that ended by time-out or Stop gave it up).
    if (--fProbesOut > 0)
        return true;
    // Closes and saves given up and still unanswered now never will be: their answers would have
    // come first.
    while (!fClosesOut.empty() && fClosesOut.front().givenUp)
        fClosesOut.pop_front();
    const long flags = fCloseAfterProbe;
    fCloseAfterProbe = -1;
    if (flags < 0)
        return true;
    const bool waiting = fBusy && (fDocState == kdsClosing || fDocState == kdsOpenOnRemote);
    if (waiting) {
        fBusy = FALSE;
        fActivityString.Empty();
        if (fDocState == kdsClosing)
            fDocState = kdsOpenOnRemote;
    }
    const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;
    if (!fLineEditsOut.empty()) {
        // The host answered a later request: the edits still unanswered never reached it.
        CString text;
        text.Format(kLostText, name.GetString());
        text += fProbeSaveAs ? kNotSavedAsSuffix : kNotClosedSuffix;
        LineEditsLost(GetEditorApp().IsInteractive() ? text : CString());
        EndUnsavedSaveOrClose(text, false);
        return true;
    }
    if (fKeepingRefusedLines || fDocState == kdsResyncing) {
        // A refusal came meanwhile (the user was told): its lines are not on the host yet.
        CString text;
        text.Format(kNotClosedRefusedText, name.GetString());
        EndUnsavedSaveOrClose(text, true);
        return true;
    }
    if (!waiting)
        return true;
    fLineEditsUnsure.clear();
    fSendingAfterProbe = true;
    if (fProbeSaveAs)
        DoFileSaveAs(flags, fProbeSaveAsName.GetString());
    else
        OnCloseDocument(flags);
    fSendingAfterProbe = false;
    return true;
}

bool CTarnvaleDoc::SaveAnsweredBeforeLineEdits(long* body, long bytes)
{
    // The changes are dropped anyway.
    if (fCloseFlags & kCloseDiscard) {
        fLineEditsOut.clear();
        fLineEditsUnsure.clear();
        return false;
    }
    const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;
    CString text;
    text.Format(kLostText, name.GetString());
    const bool plainSave = fBusy && fDocState == kdsOpenOnRemote && (fCloseFlags & kCloseStayOpen) &&
                           !(fCloseFlags & kCloseSaveAs);
    TTaggedYarloPacket reply(body, static_cast<int32_t>(std::clamp<long>(bytes, 0, INT32_MAX)));
    if (!plainSave || IntTag(reply, tagErrorCode, 0) != 0) {
        // The reply goes its usual way (a failed save says so itself).
        LineEditsLost(text);
        return false;
    }
    // The host saved its copy without the edits it never got: the save did not keep them.
    if (!fClosesOut.empty())
        fClosesOut.pop_front();
    fCloseReplyDue = false;
    fBusy = FALSE;
    fActivityString.Empty();
    text += kSavedWithoutSuffix;
    LineEditsLost(GetEditorApp().IsInteractive() ? text : CString());
    EndUnsavedSaveOrClose(text, false);
    return true;
}

void CTarnvaleDoc::EndUnsavedSaveOrClose(const CString& text, bool tell)
{
    CEditorApp& app = GetEditorApp();
    app.AbortSaveAll();
    app.AbortShutdown();
    CString message = text;
    if (!app.IsInteractive()) {
        // A script waits for the save or close: it ends with the error of a failed host request.
        app.ReportEditError(CEditError(yeServerError, 0, scoComplete, &message), mdoShowLater);
        return;
    }
    if (tell)
        PostDocumentCommand(new TEditorInteractCommand(message), this);
}

void CTarnvaleDoc::SendKeptLines(long hostLineCount)
{
    if (!fKeepingRefusedLines)
        return;
    if (fKeptGivenUp) {
        // Nothing more goes to the host: its line count places the lines behind the kept ones.
        fKeptHostLines = hostLineCount;
        return;
    }
    fKeepingRefusedLines = false;
    const long first = fKeptFirst;
    const long held = fDocumentLineCount - fKeptTail - first;
    const long replaced = hostLineCount - fKeptTail - first;
    if (hostLineCount < 0 || held < 0 || replaced < 0) {
        // The host's file does not fit what the window holds around the refused lines.
        ICC_Check(kICCLogOnly, "%s: host has %ld lines, window %ld (kept %ld from %ld) in %s.",
                  "CTarnvaleDoc::SendKeptLines", hostLineCount, fDocumentLineCount, held, first,
                  GetTitle().GetString());
        // The window keeps its lines read-only; where the host has the lines around them is
        // not known.
        fKeptGivenUp = true;
        fKeptHostLines = -1;
        fReadOnly = TRUE;
        const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;
        CString text;
        text.Format(kMisfitReadOnlyText, name.GetString());
        PostDocumentCommand(new TEditorInteractCommand(text), this);
        return;
    }
    if (held == 0 && replaced == 0)
        return;
    // One change of its own; a second refusal of it keeps the window read-only.
    fSendingKeptLines = true;
    BeginTransaction();
    if (held > 0) {
        fTypingIntoEmptyDocument = FALSE;
        IssueReplaceLines(first, replaced, held);
    } else {
        // Only lines to remove: a replace without records.
        std::vector<char> request(32, 0);
        auto* bytes = reinterpret_cast<unsigned char*>(request.data());
        FillTXHeader(reinterpret_cast<DWORD*>(bytes), txReplaceLines, kTXHeaderWord1, this);
        std::memcpy(bytes + 12, fFileHandle, 4);
        WriteBE32(bytes + 16, static_cast<uint32_t>(first));
        WriteBE32(bytes + 20, static_cast<uint32_t>(replaced));
        WriteBE32(bytes + 24, 0);
        SendRequest(request.data(), 28);
    }
    EndTransaction(0);
    fSendingKeptLines = false;
    SetModifiedFlag(TRUE);
}

// --- A local copy of a window that holds lines the host refused ----------------------------------

namespace {

// Where the lines of a local copy go: written out as they come, in order, each as the host's
// record. With windowLines a line the window holds is taken from it (its tag kept): the fetch
// hands those over as their displayed text.
struct TLocalCopyOut {
    CTarnvaleDoc* document = nullptr;
    bool windowLines = false;
    const char* lineEnd = "\n";
    int fd = -1;
    std::string buffer;
    bool ok = true;
    long lines = 0;
    bool Flush()
    {
        for (size_t done = 0; ok && done < buffer.size();) {
            const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                done += static_cast<size_t>(n);
        }
        buffer.clear();
        return ok;
    }
    bool Ended()
    {
        buffer.append(lineEnd);
        ++lines;
        return buffer.size() < (1u << 20) || Flush();
    }
    bool AddHeld(const TCoreRorudLine& line)
    {
        document->AppendHostRecord(line, buffer);
        return Ended();
    }
    bool Add(long line, const char* text, long length)
    {
        if (const TCoreRorudLine* held = windowLines ? document->GetLineReference(line) : nullptr)
            return AddHeld(*held);
        document->AppendRepliedRecord(text, length, buffer);
        return Ended();
    }
    static bool Line(long line, const char* text, long length, void* data)
    {
        return static_cast<TLocalCopyOut*>(data)->Add(line, text, length);
    }
};

// The host's lines first..last in the host's numbering, which past the kept lines is not the
// window's: the window's cache is not looked at.
class CHostLinesFetch : public CGetFileLinesProcessMonitor {
public:
    CHostLinesFetch(CTarnvaleDoc* document, long first, long last, TLocalCopyOut* out)
        : CGetFileLinesProcessMonitor(document, first, last, &TLocalCopyOut::Line, out)
    {
    }

protected:
    BOOL RequestMoreLines() override
    {
        GooseProgress(fNextLine);
        if (fNextLine > fLastLine)
            return FALSE;
        return SendLineRequests(fNextLine);
    }
};

// Ends a local copy written through out: synced to the disk and closed. When the host did not
// give every line (complete false) the copy is made again of the lines the window holds, and
// *missing names those it lacks; otherwise *missing is empty.
BOOL FinishLocalCopy(CTarnvaleDoc& document, TLocalCopyOut& out, bool complete, const CString& path,
                     CString* missing)
{
    bool ok = out.Flush();
    ok = ::fsync(out.fd) == 0 && ok;
    ok = ::close(out.fd) == 0 && ok;
    if (!complete) {
        ::unlink(path.GetString());
        return document.SaveHeldLinesAs(path, missing);
    }
    if (missing)
        missing->Empty();
    if (!ok)
        ::unlink(path.GetString());
    return ok ? TRUE : FALSE;
}

} // namespace

BOOL CTarnvaleDoc::SaveKeptLinesAs(const CString& path, CString* missing)
{
    const long count = fDocumentLineCount;
    const long first = std::clamp(fKeptFirst, 0L, count);
    const long tail = std::clamp(fKeptTail, 0L, count - first);
    // Without the host's line count the lines behind the kept ones cannot be placed: the copy
    // holds what the window has.
    if (fKeptHostLines < tail || !LiveConnection())
        return SaveHeldLinesAs(path, missing);
    TLocalCopyOut out;
    out.document = this;
    out.lineEnd = HostRecordEnd();
    out.fd = ::open(path.GetString(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out.fd < 0)
        return FALSE;
    // The lines before the kept ones are numbered alike on the host.
    bool complete = true;
    if (first > 0) {
        CHostLinesFetch fetch(this, 0, first - 1, &out);
        complete = fetch.RunProcess() && out.lines == first;
    }
    // The kept lines, from the window.
    for (long line = first; complete && out.ok && line < count - tail; ++line) {
        const TCoreRorudLine* held = GetLineReference(line);
        if (!held) {
            complete = false;
            break;
        }
        out.AddHeld(*held);
    }
    // The lines behind them: the host's last `tail` lines.
    if (complete && out.ok && tail > 0) {
        const long before = out.lines;
        CHostLinesFetch fetch(this, fKeptHostLines - tail, fKeptHostLines - 1, &out);
        complete = fetch.RunProcess() && out.lines == before + tail;
    }
    return FinishLocalCopy(*this, out, complete, path, missing);
}

BOOL CTarnvaleDoc::SaveFetchedLinesAs(const CString& path, CString* missing)
{
    const long count = fDocumentLineCount;
    // Lines typed and not sent yet, edits unanswered or refused lines kept would number the
    // host's copy otherwise than the window.
    const bool numberedAlike = !fCurrentTypingCommand && fLineEditsOut.empty() && !fKeepingRefusedLines &&
                               !fKeptGivenUp && !fDisconnected && fDocState == kdsOpenOnRemote;
    if (!numberedAlike || !LiveConnection() || !HasFileHandle() || count <= 0 || CountCharactersInRange(0, count) >= 0)
        return SaveHeldLinesAs(path, missing);
    TLocalCopyOut out;
    out.document = this;
    out.windowLines = true;
    out.lineEnd = HostRecordEnd();
    out.fd = ::open(path.GetString(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out.fd < 0)
        return FALSE;
    // The lines the window holds come from it, the others from the host.
    CGetFileLinesProcessMonitor fetch(this, 0, count - 1, &TLocalCopyOut::Line, &out);
    const bool complete = fetch.RunProcess() && out.lines == count;
    return FinishLocalCopy(*this, out, complete, path, missing);
}
