// Line edits the host refuses. Typed and deleted lines reach the host as replace and insert
// requests; the host answers them in order. When it refuses one ("Bad count" and the like), the
// lines it did not take exist only in the window: they stay there, the user is told, the
// document resynchronises with the host as after any refused request, and then sends the host
// every line that may differ from its copy as one new change. Lines that cannot be kept so (not
// all in the window, or refused a second time) keep the window read-only, to be saved as a local
// file when it closes.
#include "documents/cacheman.h"
#include "documents/cmdtyping.h"
#include "documents/commands.h"
#include "documents/docservices.h"
#include "documents/tarnedoc.h"
#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "host/ksvrconn.h"
#include "platform/core/byteorder.h"
#include "protocol/txcodes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char* const kKeptText =
    "The host refused a change to %s: %s\nThe text stays in the window and is sent to the host again.";
const char* const kReadOnlyText =
    "The host refused a change to %s: %s\nThe window keeps every line, read-only; close it to save the text as a "
    "local file.";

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
    fLineEditsOut.push_back(edit);
}

bool CTarnvaleDoc::LineEditAnswered(long error)
{
    if (fLineEditsOut.empty())
        return false;
    const TLineEditOut edit = fLineEditsOut.front();
    fLineEditsOut.pop_front();
    // A paste transfer ends itself on a refused block.
    if (error == 0 || fActivePasteManager)
        return false;

    // The lines that may differ from the host's copy: from the first line any edit still on its
    // way (or the open typing sequence) starts, to the last line before those no edit touched.
    const long count = fDocumentLineCount;
    long first = edit.first, tail = edit.tail;
    for (const TLineEditOut& later : fLineEditsOut) {
        first = std::min(first, later.first);
        tail = std::min(tail, later.tail);
    }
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
    const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;

    // The history no longer matches the host's undo units.
    DisableUndo();
    ForgetCleanPoint();
    SetModifiedFlag(TRUE);
    if (!allHere || edit.resend) {
        // Kept read-only: the host's copy stays as it was, the window's lines are offered as a
        // local file when it closes. The host's handle stays open until the session ends; it no
        // longer counts as this window's.
        fKeepingRefusedLines = false;
        fLineEditsOut.clear();
        CKServerConnection* connection = LiveConnection();
        if (fFileOpened && connection && connection->fOpenFileCount > 0)
            --connection->fOpenFileCount;
        KeepAfterConnectionLost();
        PostDocumentCommand(new TEditorInteractCommand(Message(kReadOnlyText, name, error)));
        return true;
    }
    fKeepingRefusedLines = true;
    fKeptFirst = first;
    fKeptTail = tail;
    // The lines exist nowhere else: they stay in the cache.
    if (fLineCache)
        for (long line = first; line < first + held; ++line)
            fLineCache->LockLine(line);
    PostDocumentCommand(new TEditorInteractCommand(Message(kKeptText, name, error)));
    // The open sequence's lines are among the kept ones: it ends without sending them.
    ResyncWithServer();
    return true;
}

void CTarnvaleDoc::SendKeptLines(long hostLineCount)
{
    if (!fKeepingRefusedLines)
        return;
    fKeepingRefusedLines = false;
    const long first = fKeptFirst;
    const long held = fDocumentLineCount - fKeptTail - first;
    const long replaced = hostLineCount - fKeptTail - first;
    if (hostLineCount < 0 || held < 0 || replaced < 0) {
        // The host's file does not fit what the window holds around the refused lines.
        ICC_Check(kICCLogOnly, "%s: host has %ld lines, window %ld (kept %ld from %ld) in %s.",
                  "CTarnvaleDoc::SendKeptLines", hostLineCount, fDocumentLineCount, held, first,
                  GetTitle().GetString());
        fKeepingRefusedLines = false;
        KeepAfterConnectionLost();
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
