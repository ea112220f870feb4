// Typing and deleting in a host document. Keystrokes change the cached lines at once and are
// collected in a typing sequence; the host hears about the sequence when it ends, as one replace
// of the host lines the typed lines stand for, inside one undo unit. Stream deletes also change
// the cached lines at once; rectangle deletes are left to the host.
#include "documents/editorapp.h"
#include "documents/cacheman.h"
#include "documents/docservices.h"
#include "text/linegroup.h"
#include "documents/clipmgr.h"
#include "documents/docscripts.h"
#include "documents/commands.h"
#include "documents/pastemgr.h"
#include "foundation/memreserve.h"
#include "foundation/msgformat.h"
#include "host/ksvrconn.h"
#include "documents/cmdtyping.h"
#include "documents/tarnedoc.h"
#include "foundation/editerror.h"
#include "foundation/icc.h"
#include "platform/core/byteorder.h"
#include "platform/core/tickcount.h"
#include "platform/ui/sound.h"
#include "protocol/taggedpacket.h"
#include "documents/language.h"
#include "documents/docview.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const UINT kStrDeleting = 235;           // "Deleting..."
const long kStrLineTooLong = 19;         // "The resulting line would be too long."
const int32_t kStandardCapacity = 100;   // words of a column request
const long kMaxTypedLineBreaks = 24;     // a sequence carries at most this many + 1 new lines
// The change tag occupies columns 66 to 73. DeleteCharAt subtracts this start from the caret
// column to get an index into the tag.
const int kTagAreaStart = 66;            // first column of the COBOL change tag
const int kTagAreaEnd = 74;              // first column behind it

// Packs a change into one hint and hands it to the views. Inserted and deleted lines first move
// the saved cursor positions, so a caller that has already moved them itself passes followStack as
// false; otherwise they would shift twice. InsertNewlineAt does this when it breaks a line.
void Tell(CTarnvaleDoc* document, CView* sender, long code, long first, long count, long column = 0,
          short character = 0, bool followStack = true)
{
    CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(count), static_cast<int32_t>(column),
                     static_cast<int16_t>(character));
    if (followStack && (code == kHintLinesDeleted || code == kHintLinesInserted))
        document->UpdateCursorStack(static_cast<int>(code), hint);
    document->UpdateAllViews(sender, code, &hint);
}

// Inserts count copies of the characters at column through the language rules (plain text
// within the document width without a language); the number that went in.
int InsertChars(CTarnvaleDoc* document, TCoreRorudLine* line, const char* chars, int column, int count)
{
    if (CLanguage* language = document->GetLanguage())
        return language->InsertCharsIntoLine(line, chars, column, count);
    int inserted = 0;
    // Without a language the loop stops at the document width, so fewer characters than asked for
    // may go in: at width 80 and length 79, a count of 3 inserts one and returns 1. Callers must
    // use the returned number.
    while (inserted < count && line->GetLength() < document->GetDocumentWidth()) {
        line->InsertChar(chars[inserted], column + inserted);
        ++inserted;
    }
    return inserted;
}

// Tells whether a whole insertion would be accepted, without changing the line. Unlike
// InsertChars, which takes as many as fit, this is all or nothing: at width 80 a line of 70
// accepts 10 more characters and refuses 11.
bool InsertionOK(CTarnvaleDoc* document, const TCoreRorudLine* line, int column, int count)
{
    if (CLanguage* language = document->GetLanguage())
        return language->ProposedInsertionOK(line, column, count);
    return line && column < document->GetDocumentWidth() && line->GetLength() + count <= document->GetDocumentWidth();
}

// Marks a line as changed through the language's tag; without a language it does nothing. The edit
// methods call it on the line itself, before or after its text changes, and in any case before the
// line is sent.
void Stamp(CTarnvaleDoc* document, TCoreRorudLine* line)
{
    if (CLanguage* language = document->GetLanguage())
        language->AddTag(line);
}

// Reports changed lines to the language, if there is one. The edits below call it after the cache
// has changed, so that the language finds the new text there.
void LinesUpdated(CTarnvaleDoc* document, long first, long count)
{
    if (CLanguage* language = document->GetLanguage())
        language->LinesUpdated(first, count);
}

// The caller owns the new line until it passes it to Insert. Without a language the indentation is
// ignored and the line is empty, so callers read its length rather than assume the indentation
// they asked for.
TCoreRorudLine* NewLine(CTarnvaleDoc* document, long line, long indentation)
{
    if (CLanguage* language = document->GetLanguage())
        return language->CreateNewLine(line, indentation);
    return new TCoreRorudLine();
}

// The cache takes the line over.
void Insert(CTarnvaleDoc* document, long after, TCoreRorudLine* line)
{
    // Without a cache the line is deleted at once. Whatever a caller still needs from it, such as
    // its length, has to be read before this call.
    if (TCacheManager* cache = document->GetLineCache())
        cache->InsertLine(after, line, 0);
    else
        delete line;
}

// A true answer implies that there is a language, and InsertCharAt relies on this when it calls
// the language without another test.
bool IsOverwriteLocation(CTarnvaleDoc* document, TRCAddress at)
{
    CLanguage* language = document->GetLanguage();
    return language && language->OverwriteLocation(at);
}

// The length of the line in the form it has on the host, which the language may lay out
// differently from the cached text. It must agree with what ComposePhysicalLine writes, since
// SendStreamReplace uses it for both the length field and the buffer size.
long PhysicalLength(CTarnvaleDoc* document, const TCoreRorudLine* line)
{
    if (CLanguage* language = document->GetLanguage())
        return language->GetPhysicalLineLength(line);
    return line->GetLength();
}

// A null line counts as nothing, because a deletion that runs through the end of the document has
// no last line to measure.
long AllocationSize(CTarnvaleDoc* document, const TCoreRorudLine* line)
{
    if (!line)
        return 0;
    if (CLanguage* language = document->GetLanguage())
        return language->GetTxAllocationSize(line);
    return line->GetLength() + 2;
}

// A raw replace request of at most one record: replaces `replaced` host lines at `first` by the
// record (none when line is null). Sent through the default tracker.
void SendStreamReplace(CTarnvaleDoc* document, long first, long replaced, const TCoreRorudLine* line, long bufferSize)
{
    // The buffer is zeroed and has at least 40 bytes, enough for the fixed fields. The caller's
    // size is an estimate that may be exceeded further down.
    std::vector<char> buffer(static_cast<size_t>(std::max<long>(bufferSize, 40)), 0);
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    document->FillTXHeader(reinterpret_cast<DWORD*>(bytes), txReplaceLines, kTXHeaderWord1, document);
    // The handle is copied byte for byte as the host gave it, while the three numbers behind it
    // are written in big-endian order.
    std::memcpy(bytes + 12, document->GetFileHandle(), 4);
    WriteBE32(bytes + 16, static_cast<uint32_t>(first));
    WriteBE32(bytes + 20, static_cast<uint32_t>(replaced));
    WriteBE32(bytes + 24, static_cast<uint32_t>(line ? 1 : 0));
    // Without a record the request ends after the length field, which stays zero from the buffer's
    // initial fill. A record for an empty line has this size as well; the line count of 1 instead
    // of 0 tells the two apart.
    long used = 30;
    if (line) {
        const long length = PhysicalLength(document, line);
        // The estimate may be too small, for example when a deletion started far behind the end of
        // a short line and padded it. Resizing can move the storage, so bytes is taken again
        // before anything more is written through it.
        if (32 + length + 1 > static_cast<long>(buffer.size())) {
            buffer.resize(static_cast<size_t>(32 + length + 2), 0);
            bytes = reinterpret_cast<unsigned char*>(buffer.data());
        }
        // The record starts with its length as two bytes, high byte first, and the text follows at
        // offset 30: a length of 300 is written as 1 and 44.
        bytes[28] = static_cast<unsigned char>((length >> 8) & 0xFF);
        bytes[29] = static_cast<unsigned char>(length & 0xFF);
        if (CLanguage* language = document->GetLanguage())
            language->ComposePhysicalLine(line, reinterpret_cast<char*>(bytes + 30));
        else if (length > 0)
            std::memcpy(bytes + 30, line->GetBytes(), static_cast<size_t>(length));
        // An odd length gets one byte of padding so that the request stays even: lengths 5 and 6
        // both give 38 bytes. The size test above has left room for that byte.
        if (length > 0)
            used = 32 + length + (length & 1);
    }
    DebugMessage("%s: Replace %ld lines with %ld lines at %ld using handle 0x%.8lx.\n", "CTarnvaleDoc::DeleteRange",
                 replaced, line ? 1L : 0L, first, static_cast<unsigned long>(ReadBE32(document->GetFileHandle())));
    document->SendRequest(buffer.data(), static_cast<int>(used));
}

} // namespace

// --- Deleting ------------------------------------------------------------------------------------

int CTarnvaleDoc::DeleteRange(long startRow, long startColumn, long endRow, long endColumn,
                              etDocSendToServerOption send, etDocUpdateDisplayOption update)
{
    const char* op = "CTarnvaleDoc::DeleteRange";
    // An empty range is a success that touches nothing, not even the modified flag.
    if (startRow == endRow && startColumn == endColumn)
        return 1;
    // Both end lines are requested before any pointer is taken. endRow may equal the line count,
    // which means deletion through the end of the document; there is then no last line, and last
    // stays null.
    GetLinesIntoCache(startRow, 1, 0);
    if (endRow < fDocumentLineCount)
        GetLinesIntoCache(endRow, 1, 0);
    TCoreRorudLine* first = GetMutableLineReference(startRow);
    TCoreRorudLine* last = endRow < fDocumentLineCount ? GetMutableLineReference(endRow) : nullptr;
    if (!first) {
        ICC_Check(kICCLogOnly, "%s: expected first line %ld not in cache.", op, startRow);
        return 0;
    }
    // A last line that exists but is not cached would lose its tail: nothing is deleted.
    if (startRow != endRow && endRow < fDocumentLineCount && !last && (startColumn != 0 || endColumn != 0)) {
        ICC_Check(kICCLogOnly, "%s: expected last line %ld not in cache.", op, endRow);
        return 0;
    }
    // Measured while both lines still have their old text. Without a language, lines of 10 and 20
    // characters give 2 * (12 + 22) + 40 = 108 bytes. SendStreamReplace enlarges the buffer if the
    // result needs more.
    const long bufferSize = 2 * (AllocationSize(this, first) + AllocationSize(this, last)) + 40;
    const bool toHost = send == kSendToServer;
    const bool tell = update == kUpdateDisplay;

    // Within one line no line is removed, so the host gets a one-for-one replace. Without a
    // language the end is held to the line's length: deleting columns 6 to 20 of a 10-character
    // line removes 4 characters, and a start behind the end removes none.
    if (startRow == endRow) {
        if (fLanguage)
            fLanguage->DeleteRangeFromLine(first, static_cast<int>(startColumn), static_cast<int>(endColumn));
        else if (startColumn < first->GetLength())
            first->ReplaceSubstring("", static_cast<int>(startColumn),
                                    static_cast<int>(std::min<long>(endColumn, first->GetLength()) - startColumn), 0);
        Stamp(this, first);
        if (fLineCache)
            fLineCache->LockLine(startRow);
        LinesUpdated(this, startRow, 1);
        if (toHost)
            SendStreamReplace(this, startRow, 1, first, bufferSize);
        if (tell)
            Tell(this, nullptr, kHintLinesChanged, startRow, 1);
        SetModifiedFlag(TRUE);
        return 1;
    }

    Stamp(this, first);
    long changed = 0;
    if (startColumn != 0 || endColumn != 0) {
        CString joined = first->GetText().Left(static_cast<int>(std::min<long>(startColumn, first->GetLength())));
        // A start column behind the end of the first line is reached with blanks, so that the tail
        // of the last line lands exactly at startColumn.
        while (joined.GetLength() < startColumn)
            joined += ' ';
        if (last && endColumn < last->GetLength())
            joined += last->GetText().Mid(static_cast<int>(endColumn));
        // The tail has been copied into joined by now. That has to come before DeleteLines, which
        // removes the last line together with the ones between.
        first->GetText() = joined;
        const long d = std::min(fDocumentLineCount - 1, endRow) - startRow;
        if (fLineCache) {
            if (d > 0)
                fLineCache->DeleteLines(startRow + 1, d);
            fLineCache->LockLine(startRow);
        }
        fDocumentLineCount -= d;
        if (tell) {
            Tell(this, nullptr, kHintLinesChanged, startRow, 1);
            if (d > 0)
                Tell(this, nullptr, kHintLinesDeleted, startRow + 1, d);
        }
        changed = d;
        LinesUpdated(this, startRow, changed);
        // The host still has all the old lines, so the replaced count is the first line plus the d
        // removed ones, and a single record takes their place.
        if (toHost)
            SendStreamReplace(this, startRow, d + 1, first, bufferSize);
    } else {
        const long count = endRow - startRow;
        if (fLineCache)
            fLineCache->DeleteLines(startRow, count);
        fDocumentLineCount -= count;
        if (tell)
            Tell(this, nullptr, kHintLinesDeleted, startRow, count);
        changed = count;
        LinesUpdated(this, startRow, changed);
        // A null record makes the request a plain deletion: count lines are replaced by none.
        if (toHost)
            SendStreamReplace(this, startRow, count, nullptr, bufferSize);
    }
    SetModifiedFlag(TRUE);
    return 1;
}

// Asks the host to delete the rectangle and leaves the cached text alone; the send and update
// options have no effect. If the request cannot be sent, 0 is returned before any state has
// changed.
int CTarnvaleDoc::DeleteRectangle(CSelectionDescriptor selection, etDocSendToServerOption /*send*/,
                                  etDocUpdateDisplayOption /*update*/, etDocFillWithSpacesOption fill)
{
    const long first = selection.fStart.line;
    const long count = selection.fEnd.line - selection.fStart.line + 1;
    TTaggedYarloPacket packet(txDeleteColumn, kTXHeaderWord1, 0, kStandardCapacity);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tagFirstLine, static_cast<int32_t>(first));
    packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(count));
    packet.AddTaggedValue(tagStartColumn, selection.fLeftBound);
    packet.AddTaggedValue(tagColumnWidth, selection.fRightBound - selection.fLeftBound);
    packet.AddTaggedValue(tagFillWithSpaces, static_cast<int32_t>(fill));
    if (!SendPacket(packet, fTracker))
        return 0;
    ColumnRequestSent();
    fActivityString.LoadString(kStrDeleting);
    // From here on CommandsAllowed refuses further commands, since the cached lines no longer
    // match what the host is about to make of them.
    fBusy = TRUE;
    // The range is prepared for replacement before the views are told, so that a view repainting
    // on the hint does not start from the cache's old state.
    if (fLineCache)
        fLineCache->PrepareToReplaceRange(first, count);
    Tell(this, nullptr, kHintLinesChanged, first, count);
    LinesUpdated(this, first, count);
    return 1;
}

// Sends a selection to the stream or the rectangle deletion. It is normalized first because both
// compute their line counts as end minus start.
int CTarnvaleDoc::DeleteSelection(CSelectionDescriptor selection, etDocSendToServerOption send,
                                  etDocUpdateDisplayOption update, etDocFillWithSpacesOption fill)
{
    selection.Normalize();
    if (selection.IsRectangular()) {
        // A rectangle without columns covers nothing.
        if (selection.fRightBound <= selection.fLeftBound)
            return 1;
        return DeleteRectangle(selection, send, update, fill);
    }
    return DeleteRange(selection.fStart.line, selection.fStart.column, selection.fEnd.line, selection.fEnd.column,
                       send, update);
}

// --- Typing sequences ----------------------------------------------------------------------------

TEditorTypingCommand* CTarnvaleDoc::BeginTyping(CSelectionDescriptor selection, TRCAddress caret, CDocView* view)
{
    // One sequence is open at a time. Ending the earlier one sends its lines and closes its undo
    // unit before the range fields are used again.
    if (fCurrentTypingCommand)
        EndTyping();
    selection.Normalize();
    if (selection.fStart.line != caret.line) {
        // The caret belongs at the start of what the typing replaces.
        ICC_Check(kICCLogOnly, "%s: typing doesn't start on first line of selection.", "CTarnvaleDoc::BeginTyping");
        caret = selection.fStart;
    }
    auto* command = new TEditorTypingCommand(this, selection, caret, view);
    fCurrentTypingCommand = command;
    bool madeFirstLine = false;
    // An empty document gets a line to type into that the host does not have.
    // fTypingIntoEmptyDocument records this, so that EndTyping reports zero host lines as replaced
    // instead of one.
    if (fDocumentLineCount == 0) {
        Insert(this, -1, NewLine(this, 0, 0));
        ++fDocumentLineCount;
        fTypingIntoEmptyDocument = TRUE;
        madeFirstLine = true;
    } else {
        fTypingIntoEmptyDocument = FALSE;
    }
    fTypingNewStart = fTypingOldStart = fTypingNewEnd = selection.fStart.line;
    fTypingOldEnd = std::min<long>(selection.fEnd.line, fDocumentLineCount - 1);
    // This undo unit stays open for the whole sequence. EndTyping closes it after the replace, and
    // AbortTyping closes it when nothing is sent.
    BeginTransaction();

    // If Preflight succeeds the command starts at once, with its lines at hand. Otherwise it is
    // posted without having run, and the document stays unmodified for now; EndTyping sets the
    // flag once such a sequence has changed lines.
    if (command->Preflight()) {
        if (command->GetState() == kcsRefused || !command->BeginTyping()) {
            // AbortTyping only compares the member with null and then clears it, so it may follow
            // the delete. It must still run, or the member would go on pointing at the deleted
            // command and the undo unit would stay open.
            delete command;
            AbortTyping();
            if (madeFirstLine && fDocumentLineCount == 1) {
                // The host has no line: neither has the document again.
                if (fLineCache)
                    fLineCache->DeleteLines(0, 1);
                fDocumentLineCount = 0;
                fTypingIntoEmptyDocument = TRUE;
            }
            return nullptr;
        }
        command->DoIt();
        SetModifiedFlag(TRUE);
        GetEditorApp().PostCommand(command);
    } else {
        GetEditorApp().PostCommand(command);
    }
    // The member is returned rather than the local pointer: if the sequence has ended in the
    // meantime, the caller gets null and not a command that no longer collects keys.
    return fCurrentTypingCommand;
}

// Closes the open sequence and sends its lines as one replace inside the undo unit that
// BeginTyping opened. Without an open sequence it only refreshes the empty-document flag and
// checks the assertions.
void CTarnvaleDoc::EndTyping()
{
    // The previous lock value is put back on both ways out, so calls may be nested inside another
    // display lock.
    const int previousLock = SetDisplayLock(1);
    if (fCurrentTypingCommand && fCurrentTypingCommand->GetState() != kcsDone) {
        // The sequence never started (its lines were still on their way): nothing changed here and
        // nothing goes to the host; the keystrokes it kept go with it.
        fCurrentTypingCommand->Cancel();
        // This clears fCurrentTypingCommand, so the block below is skipped and no replace is
        // issued for a sequence that never ran.
        AbortTyping();
    }
    if (fCurrentTypingCommand) {
        // A sequence that deleted through the end of the document may have no line left at its start.
        const long lastNew = std::min(fTypingNewEnd, fDocumentLineCount - 1);
        const long newCount = std::max<long>(0, lastNew - fTypingNewStart + 1);
        const long oldCount = fTypingIntoEmptyDocument ? 0 : fTypingOldEnd - fTypingOldStart + 1;
        // A negative count is the sign that some line of the range is not in the cache.
        if (newCount > 0 && CountCharactersInRange(fTypingNewStart, newCount) < 0) {
            // The typed lines are no longer all in the cache: they cannot be sent whole. Start
            // again from the host's file rather than send part of them.
            ICC_Check(kICCLogOnly, "%s: typed lines %ld:%ld not in cache.", "CTarnvaleDoc::EndTyping", fTypingNewStart,
                      newCount);
            ResyncWithServer();
            SetDisplayLock(previousLock);
            fTypingIntoEmptyDocument = fDocumentLineCount == 0;
            return;
        }
        fCurrentTypingCommand->EndTyping();
        // With new lines left, they replace the old ones. With none left, the old ones are deleted
        // by a request without a record, for which the smallest buffer is enough. With neither,
        // the host hears nothing.
        if (newCount > 0)
            IssueReplaceLines(fTypingNewStart, oldCount, newCount);
        else if (oldCount > 0)
            SendStreamReplace(this, fTypingNewStart, oldCount, nullptr, 40);
        // A sequence that ran from the command queue changed the lines too.
        if (newCount > 0 || oldCount > 0)
            SetModifiedFlag(TRUE);
        // The unit ends after the replace has been issued, so the host can undo the whole sequence
        // in one step.
        EndTransaction(0);
        fCurrentTypingCommand = nullptr;
        fTypingNewStart = fTypingOldStart = fTypingOldEnd = fTypingNewEnd = 0;
    }
    SetDisplayLock(previousLock);
    // Set again from the real line count, as the sequence may have filled an empty document or
    // emptied a full one.
    fTypingIntoEmptyDocument = fDocumentLineCount == 0;
    CheckAssertions();
}

// Forgets the open sequence without sending anything. The command object itself is not deleted
// here; that remains with the caller or with whoever holds the posted command.
void CTarnvaleDoc::AbortTyping()
{
    // Noted before the member is cleared, because an undo unit may only be ended here if a
    // sequence had opened one.
    const bool wasOpen = fCurrentTypingCommand != nullptr;
    fCurrentTypingCommand = nullptr;
    fTypingNewStart = fTypingOldStart = fTypingOldEnd = fTypingNewEnd = 0;
    fCacheSetupState = kcsNone;
    // Close the undo unit the sequence opened, so that the next change is a unit of its own.
    if (wasOpen)
        EndTransaction(0);
}

// --- Character edits -----------------------------------------------------------------------------

int CTarnvaleDoc::InsertCharAt(short character, TRCAddress at, int* blanksAdded, CView* view)
{
    const char* op = "CTarnvaleDoc::InsertCharAt";
    if (blanksAdded)
        *blanksAdded = 0;
    // Column 0 directly behind the last line is a valid place to type: the document grows by an
    // empty line first. Any other place behind the end finds no line and is refused below.
    if (at.line == fDocumentLineCount && at.column == 0) {
        Insert(this, fDocumentLineCount - 1, NewLine(this, 0, 0));
        ++fDocumentLineCount;
    }
    TCoreRorudLine* line = GetMutableLineReference(at.line);
    if (!line) {
        ICC_Check(kICCLogOnly, "%s: Attempt to add character to null line (%ld).", op, static_cast<long>(at.line));
        return 0;
    }
    const char ch = static_cast<char>(character);
    int result = 0;
    // In an overwrite location the language places the character itself: the line is neither
    // stamped nor padded, and blanksAdded stays 0.
    if (IsOverwriteLocation(this, at)) {
        result = fLanguage->InsertCharsIntoLine(line, &ch, at.column, 1);
    } else {
        Stamp(this, line);
        int blanks = 0;
        // A caret behind the end of the line is reached with blanks: length 5 and column 8 need
        // three. They are reported through blanksAdded and are not part of the result. The loop
        // also ends when a blank is refused, or it would run forever on a full line.
        while (line->GetLength() < at.column) {
            if (InsertChars(this, line, " ", line->GetLength(), 1) == 0)
                break;
            ++blanks;
        }
        if (blanksAdded)
            *blanksAdded = blanks;
        if (character == '\t' && KConvertTabsToSpaces(at)) {
            // A tab becomes as many blanks as it takes to reach the next stop, and result counts
            // those that went in. All are inserted at the same column, which makes no difference
            // for equal characters.
            const long stops = CharsToNextTabStop(at.column);
            for (long i = 0; i < stops; ++i) {
                if (InsertChars(this, line, " ", at.column, 1) == 0)
                    break;
                ++result;
            }
        } else {
            result = InsertChars(this, line, &ch, at.column, 1);
        }
    }
    // The search starts from the bracket just typed, so it runs after the insertion, and it is
    // held to a limit of 100 to keep typing quick on long files.
    if (character == ')')
        HighlightMatchFor(')', '(', at, 100, kHighlightNoScroll);
    else if (character == ']')
        HighlightMatchFor(']', '[', at, 100, kHighlightNoScroll);
    else if (character == '}')
        HighlightMatchFor('}', '{', at, 100, kHighlightNoScroll);
    if (fLineCache)
        fLineCache->LockLine(at.line);
    // The view is named as the sender and is therefore left out of the notification; it has to
    // update its own display after the call.
    Tell(this, view, kHintLinesChangedFromColumn, at.line, 1, at.column, character);
    LinesUpdated(this, at.line, 1);
    return result;
}

// Deletes the character at the given column, not the one before it. Nothing is sent from here: the
// line belongs to the typing sequence, which sends it when it ends.
void CTarnvaleDoc::DeleteCharAt(TRCAddress at, CView* view)
{
    TCoreRorudLine* line = GetMutableLineReference(at.line);
    if (!line) {
        ICC_Check(kICCLogOnly, "%s: expected line %ld not in cache.", "CTarnvaleDoc::DeleteCharAt",
                  static_cast<long>(at.line));
        return;
    }
    if (IsOverwriteLocation(this, at)) {
        if (at.column < kTagAreaEnd && line->HasTag()) {
            char tag[TCoreRorudLine::kTagLength + 1] = {};
            line->GetTag(tag);
            // Column 68 gives index 2: the tag's characters behind it move one place to the left
            // and the last place becomes blank, so the tag keeps its fixed length. Columns before
            // the tag area are treated as its first.
            const int index = std::clamp(at.column - kTagAreaStart, 0, TCoreRorudLine::kTagLength - 1);
            std::memmove(tag + index, tag + index + 1, static_cast<size_t>(TCoreRorudLine::kTagLength - index - 1));
            tag[TCoreRorudLine::kTagLength - 1] = ' ';
            line->SetTag(tag);
        }
    } else {
        Stamp(this, line);
        // DeleteCharBefore takes the column behind the character, so removing column 4 needs a 5.
        // At or behind the end of the line there is nothing to remove.
        if (at.column < line->GetLength())
            line->DeleteCharBefore(at.column + 1);
    }
    if (fLineCache)
        fLineCache->LockLine(at.line);
    // The repaint starts one column before the deletion, held at column 0.
    Tell(this, view, kHintLinesChangedFromColumn, at.line, 1, std::max(at.column - 1, 0));
    LinesUpdated(this, at.line, 1);
}

// Breaks the line at the caret and returns the column where the caret goes in the new line, which
// is the length of its indentation. A target line that is not cached gives 0 and no change.
long CTarnvaleDoc::InsertNewlineAt(TRCAddress at, CView* /*view*/)
{
    const long line = at.line;
    const long column = at.column;
    TCoreRorudLine* current = nullptr;
    long length = 0;
    if (fDocumentLineCount > 0 && line < fDocumentLineCount) {
        current = GetMutableLineReference(line);
        if (!current) {
            ICC_Check(kICCLogOnly, "%s: null insertion target.", "CTarnvaleDoc::InsertNewlineAt");
            return 0;
        }
        length = current->GetLength();
    }
    const long countBefore = fDocumentLineCount;
    long result = 0;
    TCoreRorudLine* made = nullptr;
    if (column >= length || line >= fDocumentLineCount) {
        const long n = std::min(fDocumentLineCount - 1, line);
        made = NewLine(this, n + 1, DetabbedColumn(at, kDontPinDetabbed));
        // Read before Insert, which takes the line over and may delete it.
        result = made->GetLength();
        Insert(this, n, made);
        if (fLineCache)
            fLineCache->LockLine(n + 1);
        fDocumentLineCount = countBefore + 1;
        Tell(this, nullptr, kHintLinesInserted, n + 1, 1);
        LinesUpdated(this, n, 2);
    } else if (column == 0) {
        // At column 0 an empty line goes in above and the existing one moves down whole, so its
        // text and its stamp remain untouched.
        made = NewLine(this, line, 0);
        Insert(this, line - 1, made);
        if (fLineCache)
            fLineCache->LockLine(line);
        fDocumentLineCount = countBefore + 1;
        Tell(this, nullptr, kHintLinesInserted, line, 1);
        LinesUpdated(this, line, 2);
        result = 0;
    } else {
        Stamp(this, current);
        made = NewLine(this, line + 1, ComputeAutoindentLimit(line, column));
        // The indentation is measured before the text is appended. Breaking "abcdef" at column 2
        // leaves "ab" here and puts "cdef" behind the new line's indentation; the tail must be
        // copied before Truncate drops it.
        result = made->GetLength();
        made->GetText() += current->GetText().Mid(static_cast<int>(column));
        current->Truncate(static_cast<int>(column));
        Insert(this, line, made);
        if (fLineCache) {
            fLineCache->LockLine(line);
            fLineCache->LockLine(line + 1);
        }
        fDocumentLineCount = countBefore + 1;
        CUpdateHint changed(static_cast<int32_t>(line), 1);
        // The saved positions on the broken line go; those below move down one line.
        UpdateCursorStack(kHintLinesInserted, changed);
        UpdateAllViews(nullptr, kHintLinesChanged, &changed);
        // The saved positions were already moved by the explicit call above, so this hint does not
        // follow the stack.
        Tell(this, nullptr, kHintLinesInserted, line + 1, 1, 0, 0, false);
        LinesUpdated(this, line, 2);
    }
    if (fCurrentTypingCommand) {
        if (fTypingNewEnd < countBefore)
            ++fTypingNewEnd;
        if (fTypingNewEnd - fTypingNewStart >= kMaxTypedLineBreaks)
            EndTyping();
    }
    return result;
}

// Joins a line with the one below. The last line has nothing to join and counts as done; 0 means
// that a line could not be had or that the result would be too long, and in these cases the text
// is unchanged.
int CTarnvaleDoc::DeleteNewlineFrom(long line, CView* view)
{
    const char* op = "CTarnvaleDoc::DeleteNewlineFrom";
    if (line >= fDocumentLineCount - 1)
        return 1;
    // The successor is brought in before a pointer to the first line is taken.
    GetLinesIntoCache(line + 1, 1, 0);
    if (!GetLineReference(line + 1))
        return 0;
    TCoreRorudLine* first = GetMutableLineReference(line);
    if (!first) {
        ICC_Check(kICCLogOnly, "%s: expected line %ld not in cache.", op, line);
        return 0;
    }
    const TCoreRorudLine* successor = GetLineReference(line + 1);
    if (!successor) {
        ICC_Check(kICCLogOnly, "%s: expected successor line %ld not in cache.", op, line + 1);
        return 0;
    }
    // Tested before anything changes, so a refusal leaves both lines as they were. An empty
    // successor skips the test: removing it adds nothing, and so it works even when the first line
    // is full.
    if (successor->GetLength() > 0 && !InsertionOK(this, first, first->GetLength(), successor->GetLength())) {
        CEditError error(yeLineTooLong, kStrLineTooLong, scoComplete);
        GetEditorApp().ReportEditError(error, mdoShowNow);
        return 0;
    }
    Stamp(this, first);
    // The successor's text is copied before DeleteLines removes that line; successor must not be
    // used after that.
    first->GetText() += successor->GetText();
    if (fLineCache) {
        fLineCache->LockLine(line);
        fLineCache->DeleteLines(line + 1, 1);
    }
    Tell(this, view, kHintLinesChanged, line, 1);
    // The count drops between the two hints, so a view that handles the deletion already sees the
    // shorter document.
    --fDocumentLineCount;
    Tell(this, nullptr, kHintLinesDeleted, line + 1, 1);
    LinesUpdated(this, line, 2);
    if (fCurrentTypingCommand) {
        // Joining the last typed line with the one below draws one more host line into the
        // sequence: new 5 to 5 and old 5 to 5 become new 5 to 5 and old 5 to 6, and two host lines
        // are replaced by one.
        if (line >= fTypingNewEnd) {
            ++fTypingOldEnd;
        } else {
            // Joining from the line above the range draws that line in: new 5 to 5 and old 5 to 5
            // become new 4 to 4 and old 4 to 5. A join inside the range only shortens the new
            // lines, so 5 to 7 becomes 5 to 6 with the old range unchanged.
            if (line < fTypingNewStart) {
                --fTypingOldStart;
                --fTypingNewStart;
            }
            --fTypingNewEnd;
        }
    }
    return 1;
}

bool CTarnvaleDoc::HighlightMatchFor(short close, short open, TRCAddress at, long limit,
                                     etHighlightScrollOption /*scroll*/)
{
    CEditorApp& app = GetEditorApp();
    // Matching needs both the user's option and a language that can find the partner. Without
    // either there is no highlight and no beep.
    if (!app.fMatchParensWhileTyping || !fLanguage)
        return false;
    TRCAddress found{-1, -1};
    if (fLanguage->FindMatchFor(static_cast<char>(open), static_cast<char>(close), at, found, limit)) {
        // The front view flashes the matching bracket for a moment.
        if (auto* view = dynamic_cast<CDocView*>(GetFrontmostView()))
            view->AttentionHighlight(CSelectionDescriptor(found, TRCAddress{found.line, found.column + 1},
                                                          CSelectionDescriptor::kStreamSelection));
        return true;
    }
    // Reached when no partner was found within the limit; the beep is a separate option.
    if (app.fUseAudibleWarningsForParens)
        MessageBeep(1);
    return false;
}

// Gives CreateNewLine the limit for the indentation of a line that takes over the text from column
// on. At column 0 or without a cached line the limit is 0; at or behind the end of the line no
// text moves, so the whole width is available.
long CTarnvaleDoc::ComputeAutoindentLimit(long line, long column)
{
    const TCoreRorudLine* value = GetLineReference(line);
    if (!value || column == 0)
        return 0;
    const long length = value->GetLength();
    if (column >= length)
        return fDocumentWidth;
    long k = length - 1;
    // Trailing blanks are left out of the text that moves, unless they matter in this document. k
    // stops at the last other character; if only blanks follow the column, it becomes column - 1,
    // meaning that no text moves.
    if (!fTrailingBlanksSignificant) {
        const char* text = value->GetBytes();
        while (k >= column && text[k] == ' ')
            --k;
        if (k < column)
            k = column - 1;
    }
    return fDocumentWidth - k + column + 1;
}

void CTarnvaleDoc::ScrollChange(long first, long count)
{
    if (fLanguage)
        fLanguage->AnalyzeRange(first, count);
}

void CTarnvaleDoc::Activate()
{
    // The frame windows keep no placement of their own here: bringing the document forward is
    // the document services' activation.
    if (GetFrontmostView())
        ActivateDocument(this);
}

void CTarnvaleDoc::SetSelectionTo(const CSelectionDescriptor& selection, CDocView* from)
{
    // An empty document has no place to select, so only the default selection is accepted.
    if (GetLineCount() == 0 && selection != CSelectionDescriptor())
        return;
    fSelection = selection;
    // Every view shows it: the frontmost first, scrolled to it unless the selection was made
    // there (a find, a go to or a script moves the user's eye to the new place).
    CView* front = GetFrontmostView();
    if (auto* view = dynamic_cast<CDocView*>(front)) {
        view->SetSelectionTo(selection);
        if (view != from)
            view->ScrollSelectionIntoView();
    }
    for (POSITION pos = GetFirstViewPosition(); pos;) {
        CView* other = GetNextView(pos);
        // The front view was served above and is passed over here. The others take the selection
        // without scrolling, so each keeps its place in the text.
        if (auto* view = dynamic_cast<CDocView*>(other); view && other != front)
            view->SetSelectionTo(selection);
    }
    UpdateDocArchive();
}

CString CTarnvaleDoc::GetLineDisplayString()
{
    CString text;
    if (auto* view = dynamic_cast<CDocView*>(GetFrontmostView()))
        view->GetLineNumberString(text);
    return text;
}

// Sets an empty selection at the address. Passing null as the originating view makes the front
// view scroll there, and the qualified name calls this class's version even if a derived class
// overrides it.
void CTarnvaleDoc::SetSelectionTo(TRCAddress address)
{
    CTarnvaleDoc::SetSelectionTo(CSelectionDescriptor(address, address, CSelectionDescriptor::kStreamSelection),
                                 nullptr);
}

void CTarnvaleDoc::InvalidateLineDisplay(long line, long count)
{
    line = std::max(line, 0L);
    // The range ends with the last line.
    count = std::min(count, fDocumentLineCount - line);
    if (count <= 0)
        return;
    Tell(this, nullptr, kHintLinesChangedFromColumn, line, count, 0);
}

// The gate for commands that would change the lines. It is closed during a resync, without a
// connection, while a print or a script runs, and while fBusy is set, as the column requests and
// host pastes below do after sending.
BOOL CTarnvaleDoc::CommandsAllowed()
{
    // A print reads the lines as they are: nothing may change them until it ends.
    if (fDocState == kdsResyncing || fBusy || fDisconnected || fPrintManager)
        return FALSE;
    if (CDocumentScriptObserver* scripts = GetDocumentScriptObserver(); scripts && scripts->IsScriptRunning())
        return FALSE;
    return TRUE;
}

// --- Line groups ---------------------------------------------------------------------------------

BOOL CTarnvaleDoc::CopyRangeToLineGroup(TUndoLineGroup* group, TRCAddress start, TRCAddress end)
{
    // Copies a stretch of text, which must be cached throughout. When FALSE comes back after a
    // later line was unavailable, the group already holds the lines before it, so a caller should
    // discard it.
    if (!group || !GetLineReference(start.line))
        return FALSE;
    // An end behind the document becomes the end of the last line: the document width is used as
    // the column and is cut to the line's real length below.
    if (end.line >= fDocumentLineCount)
        end = TRCAddress{static_cast<int32_t>(fDocumentLineCount - 1), static_cast<int32_t>(fDocumentWidth)};
    for (long row = start.line; row <= end.line; ++row) {
        const TCoreRorudLine* line = GetLineReference(row);
        if (!line)
            return FALSE;
        const long length = line->GetLength();
        // The columns apply on the first and last row only; rows between are taken whole. A start
        // column of 12 on a 10-character line becomes 10, which adds an empty line to the group.
        const long from = row == start.line ? std::clamp<long>(start.column, 0, length) : 0;
        const long to = row == end.line ? std::clamp<long>(end.column, 0, length) : length;
        const long n = std::max<long>(0, to - from);
        if (group->AddLine(row, n, reinterpret_cast<const unsigned char*>(line->GetBytes()) + from) < 0)
            return FALSE;
    }
    return TRUE;
}

namespace {

// A missing line and an empty one both come back as an empty string, so callers check the index
// against the line count themselves.
CString GroupText(TLineGroup* group, long index)
{
    long length = 0;
    const unsigned char* bytes = group->GetLineReference(index, &length, nullptr);
    return bytes && length > 0 ? CString(reinterpret_cast<const char*>(bytes), static_cast<int>(length)) : CString();
}

// The caller owns the line; the callers below hold it in a unique_ptr because InsertLine and
// FixUpInsertionEndpoints work on copies.
TCoreRorudLine* LineOf(const CString& text)
{
    auto* line = new TCoreRorudLine();
    line->GetText() = text;
    return line;
}

} // namespace

// --- Clipboard and paste -------------------------------------------------------------------------

namespace {

const UINT kStrPasting = 236;              // "Pasting..."
const UINT kStrCopying = 237;              // "Copying..."
const UINT kStrPastingClipboard = 147;     // "Pasting %1-line clipboard into %2."
const UINT kStrPastingFromHost = 191;      // "Pasting %1 lines from %3 to %2."
const UINT kStrOneLineTruncated = 322;     // "One pasted line was truncated."
const UINT kStrLinesTruncated = 323;       // "%ld pasted lines were truncated."
const long kMaxLinesPastedLocally = 25;    // a paste of more lines not held here is a transfer
const char* const kRectangleRefused =
    "The clipboard cannot be pasted as a rectangle here: copy the rectangle from a file on the same host first.";

CString Decimal(long value)
{
    CString text;
    text.Format("%ld", value);
    return text;
}

// A copy of clipboard line `index` in the document's character set (an empty line when missing).
TCoreRorudLine* ClipboardLine(CTarnvaleDoc* document, long index)
{
    const TCoreRorudLine* line = gClipboardManager ? gClipboardManager->GetPasteData(index, document->GetTranslator())
                                                   : nullptr;
    return line ? new TCoreRorudLine(*line) : new TCoreRorudLine();
}

// The column where the last piece of a line wrapped at the width ends: 200 characters at width 80
// become pieces of 80, 80 and 40, so the result is 40. The test keeps a width of 0 out of the
// division.
long LastLength(long length, long width)
{
    return width > 0 ? length % width : length;
}

} // namespace

// Copies twice: the host is asked to copy the range to its own clipboard, and the clipboard
// manager copies the text on this side. The first copy lets a later paste on the same host go
// without sending the lines again.
void CTarnvaleDoc::CopyRangeToClipboard(CSelectionDescriptor selection, etDocExpandTabsOption expandTabs)
{
    // The kind of selection is read from its bounds: a stream has both at 0.
    const bool rectangle = selection.fLeftBound > 0 || selection.fRightBound > 0;
    // An end behind the document moves to the last line, and for a stream to the end of its text.
    // A rectangle keeps its columns. That last line has to be cached, or nothing is copied.
    if (selection.fEnd.line >= fDocumentLineCount) {
        selection.fEnd.line = static_cast<int32_t>(fDocumentLineCount - 1);
        const TCoreRorudLine* last = GetLineReference(selection.fEnd.line);
        if (!last) {
            ICC_Check(kICCLogOnly, "Assertion failure in file %s copying line %ld.", "tarnedoc",
                      static_cast<long>(selection.fEnd.line));
            return;
        }
        if (!rectangle)
            selection.fEnd.column = last->GetLength();
    }
    TTaggedYarloPacket packet(txCopy, kTXHeaderWord1, 0, 200);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tagFirstLine, selection.fStart.line);
    packet.AddTaggedValue(tagLineCount, selection.fEnd.line - selection.fStart.line + 1);
    if (rectangle) {
        packet.AddTaggedValue(tagStartColumn, selection.fLeftBound);
        packet.AddTaggedValue(tagEndColumn, selection.fRightBound);
        packet.AddTaggedValue(tagColumnWidth, selection.fRightBound - selection.fLeftBound);
    } else {
        packet.AddTaggedValue(tagStartColumn, selection.fStart.column);
        packet.AddTaggedValue(tagEndColumn, selection.fEnd.column);
    }
    SendPacket(packet, fTracker);
    if (CKServerConnection* connection = LiveConnection())
        connection->ForgetClipboardHandle();
    if (gClipboardManager)
        gClipboardManager->CopyTextToClipboard(this, selection, kCopyOption, expandTabs, kCloseGap);
    fActivityString.LoadString(kStrCopying);
}

// True when the host's clipboard and the text held on this side are the same, so the host can
// paste by itself while the cache is given identical lines.
bool CTarnvaleDoc::CanDoPasteLocally()
{
    return gClipboardManager && gClipboardManager->IsMyClipboard(this) && gClipboardManager->IsTextAvailableLocally();
}

// Lines copied over the same connection are wrapped at the document width; lines from elsewhere
// are cut there, and InsertLine counts each cut for the message to the user.
etWrapOption CTarnvaleDoc::GetPasteWrapOption()
{
    return IsServerDocument() && gClipboardManager && GetConnection() &&
                   gClipboardManager->GetSourceConnection() == GetConnection()
               ? kWrapAtWidth
               : kWrapNone;
}

// Inserts copies of the line after the given row and returns how many rows they took. The source
// line stays with the caller, who also has to add the result to fDocumentLineCount.
long CTarnvaleDoc::InsertLine(long after, const TCoreRorudLine* line, etWrapOption wrap)
{
    const long width = GetDocumentWidth();
    if (line->GetLength() <= width) {
        Insert(this, after, new TCoreRorudLine(*line));
        return 1;
    }
    if (wrap == kWrapNone) {
        auto* cut = new TCoreRorudLine(*line);
        cut->Truncate(static_cast<int>(width));
        Insert(this, after, cut);
        AddPasteLinesTruncated();
        return 1;
    }
    long pieces = 0;
    // Each piece goes in behind the one before: 200 characters at width 80 take three rows after
    // the given one. The width must be above 0, or the loop would not advance.
    for (long from = 0; from < line->GetLength(); from += width) {
        const long n = std::min(width, static_cast<long>(line->GetLength()) - from);
        Insert(this, after + pieces, new TCoreRorudLine(static_cast<int>(n), line->GetBytes() + from));
        ++pieces;
    }
    return pieces;
}

void CTarnvaleDoc::DisplayPasteLinesTruncated()
{
    if (fPasteLinesTruncated <= 0)
        return;
    CString text;
    if (fPasteLinesTruncated == 1) {
        text.LoadString(kStrOneLineTruncated);
    } else {
        CString format;
        format.LoadString(kStrLinesTruncated);
        text.Format(format.GetString(), fPasteLinesTruncated);
    }
    // Cleared before the report, so the same truncation is not announced a second time.
    fPasteLinesTruncated = 0;
    // A script's insert or paste that lost the ends of lines is no success.
    GetEditorApp().ReportHostFault(text);
}

// Chooses the way a paste travels: sent as text, pasted by the host from its own clipboard, or
// transferred from another host. The caller has opened the undo unit, and each way has to end it,
// either here, in the method called, or in PasteFinished when a transfer is over.
void CTarnvaleDoc::InsertClipboard(TRCAddress at, TRCAddress* caret)
{
    fPasteLinesTruncated = 0;
    if (!gClipboardManager) {
        EndTransaction(1);
        return;
    }
    const long lines = gClipboardManager->GetPasteDataLines();
    const bool mine = gClipboardManager->IsMyClipboard(this);
    if (gClipboardManager->IsPublicClipboard() || (mine && lines == 1)) {
        InsertTextFromClipboard(at, caret, 1);
    } else if (mine) {
        if (CanDoPasteLocally()) {
            // The host pastes from its own clipboard; the same lines go into the cached lines.
            PasteFromMyClipboard(at, false);
            // send is 0 because the host has already been told to paste. Sending the lines as well
            // would put them into the file twice.
            InsertTextFromClipboard(at, caret, 0);
        } else {
            // The text is not at hand, so the cached lines are dropped and the caret stays where
            // the paste began.
            PasteFromMyClipboard(at, true);
            if (caret)
                *caret = at;
        }
        // Neither of the two ways above ends the undo unit, since PasteFromMyClipboard does not
        // and the local insertion ran with send 0.
        EndTransaction(1);
    } else {
        if (lines < 1) {
            ICC_Check(kICCLogOnly, "%s: no lines to paste.", "CTarnvaleDoc::InsertClipboard");
            EndTransaction(1);
            return;
        }
        if (gClipboardManager->GetPasteDataSize() > 0 || gClipboardManager->IsTextAvailableLocally()) {
            InsertTextFromClipboard(at, caret, 1);
        } else {
            // The first and last clipboard lines are merged with the target line first; the
            // transfer then only has to bring the lines between them.
            FixUpPasteEndpoints(at, lines, 1);
            PasteFromAlienClipboard(at, lines);
            if (caret)
                *caret = at;
        }
    }
    SetModifiedFlag(TRUE);
}

// Inserts the clipboard's lines at the caret and returns their number, or 0 if nothing went in.
// With send set it also sends the changes and ends the undo unit; with 0 the cache alone changes
// and the unit stays with the caller.
long CTarnvaleDoc::InsertTextFromClipboard(TRCAddress at, TRCAddress* caret, int send)
{
    const long n = gClipboardManager ? gClipboardManager->GetPasteDataLines() : 0;
    const long width = GetDocumentWidth();
    const long row = at.line;
    const long column = std::max<long>(0, at.column);
    fActivityString.LoadString(kStrPasting);
    TRCAddress end = at;
    if (n <= 0) {
        if (send)
            EndTransaction(1);
        if (caret)
            *caret = TRCAddress{0, 0};
        return 0;
    }
    // Up to 25 lines are inserted directly. More are too, if the host pastes them itself and so
    // nothing large has to be sent.
    const bool local = n <= kMaxLinesPastedLocally || CanDoPasteLocally();
    const etWrapOption wrap = GetPasteWrapOption();
    if ((row >= fDocumentLineCount || fDocumentLineCount == 0) && local) {
        // Behind the last line.
        const long first = fDocumentLineCount;
        // One clipboard line may take several rows when wrapped, so the place for the next line
        // and the total advance by what InsertLine reports and not by one.
        long after = first - 1, inserted = 0;
        std::unique_ptr<TCoreRorudLine> line;
        for (long i = 0; i < n; ++i) {
            line.reset(ClipboardLine(this, i));
            Stamp(this, line.get());
            const long added = InsertLine(after, line.get(), wrap);
            after += added, inserted += added;
        }
        fDocumentLineCount += inserted;
        if (send) {
            // Zero replaced lines make this a pure insertion. The document's count is already
            // raised, the cached lines are unlocked after they have been sent, and the undo unit
            // ends last.
            IssueReplaceLines(first, 0, inserted);
            if (fLineCache)
                fLineCache->Unlock();
            EndTransaction(1);
        }
        DisplayPasteLinesTruncated();
        Tell(this, nullptr, kHintLinesInserted, first, inserted);
        LinesUpdated(this, first, inserted);
        // The line variable lives outside the loop so that the caret can be derived from the last
        // line. Three unwrapped lines behind a document of 10 occupy rows 10 to 12, and the caret
        // goes to row 12.
        end = TRCAddress{static_cast<int32_t>(first + inserted - 1),
                         static_cast<int32_t>(LastLength(line ? line->GetLength() : 0, width))};
    } else if (n == 1 && row < fDocumentLineCount) {
        TCoreRorudLine* target = fLineCache ? fLineCache->GetLineForModification(row, 0) : nullptr;
        std::unique_ptr<TCoreRorudLine> text(ClipboardLine(this, 0));
        if (!target) {
            ICC_Check(kICCLogOnly, "%s: target %ld line not in cache.", "CTarnvaleDoc::InsertTextFromClipboard", row);
            if (send)
                EndTransaction(1);
            if (caret)
                *caret = TRCAddress{0, 0};
            return 0;
        }
        if (target->GetLength() < column)
            target->Extend(static_cast<int>(column));
        long length = text->GetLength();
        // The pasted text gives way, not the line's own: at width 80, pasting 15 characters into a
        // line of 70 inserts the first 10, and whatever stood behind the caret is kept.
        if (target->GetLength() + length > width) {
            // The line would pass the width: what does not fit is cut (and counted).
            length = std::max<long>(0, width - target->GetLength());
            AddPasteLinesTruncated();
        }
        target->ReplaceSubstring(text->GetBytes(), static_cast<int>(column), 0, static_cast<int>(length));
        Stamp(this, target);
        if (send) {
            IssueReplaceLines(row, 1, 1);
            EndTransaction(1);
        }
        DisplayPasteLinesTruncated();
        Tell(this, nullptr, kHintLinesChanged, row, 1);
        LinesUpdated(this, row, 1);
        end = TRCAddress{static_cast<int32_t>(row), static_cast<int32_t>(column + length)};
    } else if (local) {
        // This splits the target around the first and last clipboard lines, adds one line to the
        // document and sends both. The loop then puts the remaining lines between them, starting
        // after row.
        FixUpPasteEndpoints(at, n, send);
        long after = row, interior = 0;
        for (long i = 1; i < n - 1; ++i) {
            std::unique_ptr<TCoreRorudLine> line(ClipboardLine(this, i));
            Stamp(this, line.get());
            const long added = InsertLine(after, line.get(), wrap);
            after += added, interior += added;
        }
        fDocumentLineCount += interior;
        if (send) {
            // A clipboard of two lines has no interior and was sent completely with the ends.
            if (interior > 0) {
                IssueReplaceLines(row + 1, 0, interior);
                if (fLineCache)
                    fLineCache->Unlock();
            }
            EndTransaction(1);
        }
        DisplayPasteLinesTruncated();
        // The interior plus the line that the split added. Five clipboard lines without wrapping
        // give 3 + 1 = 4 new rows, and the caret ends 4 rows below the target.
        const long total = interior + 1;
        Tell(this, nullptr, kHintLinesChanged, row, 1);
        Tell(this, nullptr, kHintLinesInserted, row + 1, total);
        LinesUpdated(this, row, total + 1);
        end = TRCAddress{static_cast<int32_t>(row + total),
                         static_cast<int32_t>(LastLength(gClipboardManager->GetLastLineLength(), width))};
    } else {
        // More lines than a paste sends at once: a transfer, inside the command's undo unit.
        if (fDocumentLineCount > 0 && row < fDocumentLineCount) {
            // The ends are sent in any case, because the transfer that follows carries only the n
            // - 2 lines between them and inserts them after the target row.
            FixUpPasteEndpoints(at, n, 1);
            CopyInteriorClipboardToServer(at, n - 2, 1);
        } else {
            CopyInteriorClipboardToServer(TRCAddress{static_cast<int32_t>(fDocumentLineCount - 1), 0}, n, 0);
        }
        // The transferred lines are not here yet, so the caret stays at the start of the paste.
        end = at;
    }
    if (caret)
        *caret = end;
    SetModifiedFlag(TRUE);
    return n;
}

long CTarnvaleDoc::FixUpPasteEndpoints(TRCAddress at, long lines, int send)
{
    if (lines < 2) {
        ICC_Check(kICCLogOnly, "CTarnvaleDoc::FixUpPasteEndpoints: called for only %ld lines.", lines);
        return 0;
    }
    // Without a line in the document there is nothing to split, and the callers insert all lines
    // whole.
    if (fDocumentLineCount == 0)
        return 0;
    std::unique_ptr<TCoreRorudLine> first(ClipboardLine(this, 0));
    std::unique_ptr<TCoreRorudLine> last(ClipboardLine(this, lines - 1));
    return FixUpInsertionEndpoints(at, send, first.get(), last.get());
}

// Turns the target into two lines: what stood before the caret plus first, and last plus what
// stood behind it. With "abcdef", column 3, "X" and "Y" the result is "abcX" and "Ydef". Both
// arguments are only read and stay with the caller.
long CTarnvaleDoc::FixUpInsertionEndpoints(TRCAddress at, int send, const TCoreRorudLine* first,
                                           const TCoreRorudLine* last)
{
    const char* op = "CTarnvaleDoc::FixUpInsertionEndpoints";
    const long row = at.line;
    const long column = std::max<long>(0, at.column);
    const long width = GetDocumentWidth();
    TCoreRorudLine* target = fLineCache ? fLineCache->GetLineForModification(row, 0) : nullptr;
    if (!target) {
        ICC_Check(kICCLogOnly, "%s: target %ld line not in cache.", op, row);
        return 0;
    }
    CString& text = target->GetText();
    // Lines of the ends that would pass the width are cut (and counted): nothing wider than the
    // document goes to the host.
    auto fit = [&](TCoreRorudLine* line) {
        if (line->GetLength() > width) {
            line->Truncate(static_cast<int>(width));
            AddPasteLinesTruncated();
        }
    };
    // At the start of the line the target itself becomes the second line and a copy of first goes
    // in above it, which gives the same order as the other case. With an empty last the target's
    // text is unchanged, so it gets no stamp.
    if (column == 0) {
        text = last->GetText() + text;
        if (last->GetLength() > 0)
            Stamp(this, target);
        fit(target);
        auto* head = new TCoreRorudLine(*first);
        Stamp(this, head);
        fit(head);
        Insert(this, row - 1, head);
    } else {
        if (text.GetLength() < column)
            target->Extend(static_cast<int>(column));
        auto* tail = new TCoreRorudLine(*last);
        // The tail is built before the next assignment to text, which refers to the target's own
        // string and would lose the part behind the column.
        tail->GetText() = last->GetText() + text.Mid(static_cast<int>(column));
        Stamp(this, tail);
        text = text.Left(static_cast<int>(column)) + first->GetText();
        Stamp(this, target);
        fit(target);
        fit(tail);
        Insert(this, row, tail);
    }
    ++fDocumentLineCount;
    if (send) {
        // One replace of the target by both lines, also when the first only goes in before it.
        IssueReplaceLines(row, 1, 2);
        if (fLineCache)
            fLineCache->Unlock();
    }
    Tell(this, nullptr, kHintLinesChanged, row, 1);
    Tell(this, nullptr, kHintLinesInserted, row + 1, 1);
    return 1;
}

// Asks the host to paste from its own clipboard. With flush the outcome is known only to the host
// and the cache is reset; without it the caller puts the same lines into the cache, and
// fPasteAppliedLocally records which of the two holds.
long CTarnvaleDoc::PasteFromMyClipboard(TRCAddress at, bool flush)
{
    const long n = gClipboardManager ? gClipboardManager->GetPasteDataLines() : 0;
    TTaggedYarloPacket packet(txPaste, kTXHeaderWord1, 0, kStandardCapacity);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    if (fDocumentLineCount > 0) {
        packet.AddTaggedValue(tagFirstLine, at.line);
        packet.AddTaggedValue(tagStartColumn, std::max<int32_t>(0, at.column));
    } else {
        // An empty document has no first line to name; -1 tells the host to paste without a
        // position.
        packet.AddTaggedValue(tagFirstLine, -1);
    }
    SendPacket(packet, fTracker);
    if (CKServerConnection* connection = LiveConnection())
        connection->ForgetClipboardHandle();
    if (flush) {
        if (fLineCache)
            ResetLineCache();
        fPasteAppliedLocally = FALSE;
    } else {
        fPasteAppliedLocally = TRUE;
    }
    fBusy = TRUE;
    SetModifiedFlag(TRUE);
    fActivityString.LoadString(kStrPasting);
    return n;
}

int CTarnvaleDoc::PasteRectangular(const CSelectionDescriptor& rectangle, etDocUpdateDisplayOption /*ignored*/)
{
    // A rectangle has at least one bound above 0; a stream selection is refused before anything is
    // sent.
    if (rectangle.fLeftBound < 1 && rectangle.fRightBound < 1) {
        ICC_Check(kICCLogOnly, "%s: Non-rectangular selection.", "CTarnvaleDoc::PasteRectangular");
        return 0;
    }
    if (!gClipboardManager || gClipboardManager->IsPublicClipboard() || !gClipboardManager->IsMyClipboard(this)) {
        // Only the host can paste a rectangle, and only from its own clipboard.
        GetEditorApp().PostCommand(new TEditorInteractCommand(kRectangleRefused));
        return 0;
    }
    TTaggedYarloPacket packet(txPaste, kTXHeaderWord1, 0, kStandardCapacity);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tagFirstLine, rectangle.fStart.line);
    packet.AddTaggedValue(tagStartColumn, rectangle.fLeftBound);
    packet.AddTaggedValue(tagLineCount, rectangle.fEnd.line - rectangle.fStart.line + 1);
    packet.AddTaggedValue(tagColumnWidth, rectangle.fRightBound - rectangle.fLeftBound);
    SendPacket(packet, fTracker);
    // The pasted columns are worked out by the host, so no cached line can be relied on until it
    // is read again.
    if (fLineCache)
        ResetLineCache();
    fPasteAppliedLocally = FALSE;
    fBusy = TRUE;
    SetModifiedFlag(TRUE);
    fActivityString.LoadString(kStrPasting);
    return 1;
}

// Takes ownership of the manager. If it starts, fActivePasteManager holds it until PasteFinished
// deletes it; if not, it is deleted here, and the caller must not touch it afterwards in either
// case.
int CTarnvaleDoc::StartPasteManager(CPasteManager* manager, const CString& progressText)
{
    int started = 0;
    try {
        // BeginPaste runs only when Initialize succeeded. Running out of memory in either is
        // reported to the user and then treated as a failed start.
        started = manager->Initialize(fFileHandle, progressText) && manager->BeginPaste();
    } catch (const std::bad_alloc&) {
        TellUserAboutMemoryException(FALSE, TRUE);
        started = 0;
    }
    if (!started) {
        delete manager;
        // The command's undo unit still ends.
        EndTransaction(1);
        return 0;
    }
    fActivePasteManager = manager;
    fBusy = TRUE;
    return 1;
}

void CTarnvaleDoc::CopyInteriorClipboardToServer(TRCAddress at, long lines, long endsFixed)
{
    CString text;
    WKFormatMessage(text, kStrPastingClipboard, Decimal(lines), GetTitle());
    StartPasteManager(new CPasteManager(this, at.line, lines, endsFixed, GetTranslator()), text);
}

void CTarnvaleDoc::PasteFromAlienClipboard(TRCAddress at, long lines)
{
    CKServerConnection* source = gClipboardManager ? gClipboardManager->GetSourceConnection() : nullptr;
    CString text;
    WKFormatMessage(text, kStrPastingFromHost, Decimal(lines), GetTitle(),
                    source ? source->GetConnectionName() : CString());
    // Tells whether the caller has merged the first and last lines with a target. Then 30
    // clipboard lines leave 28 to go after at.line; otherwise all 30 go behind the last line of
    // the document.
    const bool ends = fDocumentLineCount > 0 && at.line < fDocumentLineCount;
    const long after = ends ? at.line : fDocumentLineCount - 1;
    const long count = ends ? lines - 2 : lines;
    // Two lines were placed completely as ends. No transfer follows to end the undo unit later, so
    // it ends here.
    if (ends && count <= 0) {
        EndTransaction(1);
        return;
    }
    StartPasteManager(new CServerToServerPasteManager(source, ends ? 1 : 0, this, after, count,
                                                      gClipboardManager ? gClipboardManager->GetTranslator() : nullptr,
                                                      GetTranslator()),
                      text);
}

// Called by a paste manager when its transfer is over; it ends the undo unit, frees the manager
// and allows commands again. A manager that is not the active one is ignored.
void CTarnvaleDoc::PasteFinished(CPasteManager* manager, long linesAdded)
{
    if (manager != fActivePasteManager)
        return;
    if (fDocState == kdsOpenOnRemote)
        EndTransaction(1);
    fActivePasteManager = nullptr;
    delete manager;
    fBusy = FALSE;
    // The transferred lines went to the host without passing through the cache, so the cache is
    // emptied, the count is raised by what was added, and the views draw everything again.
    ResetLineCache();
    SetModifiedFlag(TRUE);
    fDocumentLineCount += linesAdded;
    UpdateAllViews(nullptr, kHintEverything, nullptr);
    DisplayPasteLinesTruncated();
    FinishScriptMethod(fTracker);
}

// Like InsertTextFromClipboard, but for a line group, and with send set it opens its own undo unit
// as well as ending it. Lines are cut at the width and not wrapped. Returns 1 when done; on
// failure end is left at -1, -1.
int CTarnvaleDoc::InsertTextFromLineGroup(TLineGroup* group, TRCAddress at, TRCAddress* end, int send)
{
    const char* op = "CTarnvaleDoc::InsertTextFromLineGroup";
    if (end)
        *end = TRCAddress{-1, -1};
    const long n = group ? group->GetLineCount() : 0;
    if (n <= 0 || !fLineCache)
        return 0;
    fPasteLinesTruncated = 0;
    if (send)
        BeginTransaction();
    const CString first = GroupText(group, 0);
    const CString last = GroupText(group, n - 1);
    const long row = at.line;
    const long column = std::max<long>(0, at.column);
    TRCAddress caret;
    // A transfer is used only when the lines have to be sent; with send 0 a group of any size goes
    // straight into the cache.
    if (send && n > kMaxLinesPastedLocally) {
        // A transfer of the lines between the ends, or of all of them behind the last line.
        long after = fDocumentLineCount - 1, count = n, firstIndex = 0;
        if (fDocumentLineCount > 0 && row < fDocumentLineCount) {
            std::unique_ptr<TCoreRorudLine> head(LineOf(first)), tail(LineOf(last));
            FixUpInsertionEndpoints(at, 1, head.get(), tail.get());
            // The ends are in place, so the transfer skips them: a group of 30 lines sends 28,
            // starting with index 1, after the target row.
            after = row, count = n - 2, firstIndex = 1;
        }
        CString text;
        WKFormatMessage(text, kStrPastingClipboard, Decimal(count), GetTitle());
        StartPasteManager(new CLineGroupPasteManager(this, group, after, count, firstIndex, GetTranslator()), text);
        caret = at;
    } else if (fDocumentLineCount == 0 || row >= fDocumentLineCount) {
        // Behind the last line.
        const long old = fDocumentLineCount;
        long inserted = 0;
        for (long i = 0; i < n; ++i) {
            std::unique_ptr<TCoreRorudLine> line(LineOf(GroupText(group, i)));
            // The row is counted from the old end of the document, because fDocumentLineCount is
            // raised only after the loop.
            inserted += InsertLine(old - 1 + inserted, line.get(), kWrapNone);
        }
        fDocumentLineCount += inserted;
        if (send) {
            IssueReplaceLines(old, 0, inserted);
            if (fLineCache)
                fLineCache->Unlock();
            EndTransaction(1);
        }
        Tell(this, nullptr, kHintLinesInserted, old, inserted);
        LinesUpdated(this, old, inserted);
        caret = TRCAddress{static_cast<int32_t>(old + inserted - 1),
                           static_cast<int32_t>(std::min<long>(last.GetLength(), GetDocumentWidth()))};
    } else {
        TCoreRorudLine* target = GetMutableLineReference(row);
        if (!target) {
            ICC_Check(kICCLogOnly, "%s: target %ld line not in cache.", op, row);
            if (send)
                EndTransaction(1);
            return 0;
        }
        if (n == 1) {
            CString& text = target->GetText();
            Stamp(this, target);
            while (text.GetLength() < column)
                text += ' ';
            text = text.Left(static_cast<int>(column)) + first + text.Mid(static_cast<int>(column));
            // Here the combined line is cut at the width, so its own end may be lost, unlike in a
            // one-line clipboard paste, where the pasted text gives way.
            if (text.GetLength() > GetDocumentWidth()) {
                target->Truncate(static_cast<int>(GetDocumentWidth()));
                AddPasteLinesTruncated();
            }
            if (send)
                IssueReplaceLines(row, 1, 1);
            Tell(this, nullptr, kHintLinesChanged, row, 1);
            LinesUpdated(this, row, 2);
            if (send)
                EndTransaction(1);
            caret = TRCAddress{static_cast<int32_t>(row), static_cast<int32_t>(column + first.GetLength())};
        } else {
            std::unique_ptr<TCoreRorudLine> head(LineOf(first)), tail(LineOf(last));
            FixUpInsertionEndpoints(at, send, head.get(), tail.get());
            long after = row, interior = 0;
            for (long i = 1; i < n - 1; ++i) {
                std::unique_ptr<TCoreRorudLine> line(LineOf(GroupText(group, i)));
                const long added = InsertLine(after, line.get(), kWrapNone);
                after += added, interior += added;
            }
            fDocumentLineCount += interior;
            if (send) {
                if (interior > 0) {
                    IssueReplaceLines(row + 1, 0, interior);
                    if (fLineCache)
                        fLineCache->Unlock();
                }
                EndTransaction(1);
            }
            // Only the lines between the ends are reported, since FixUpInsertionEndpoints has
            // already announced the line it added.
            Tell(this, nullptr, kHintLinesInserted, row + 1, interior);
            LinesUpdated(this, row, n);
            caret = TRCAddress{static_cast<int32_t>(row + interior + 1), static_cast<int32_t>(last.GetLength())};
        }
    }
    DisplayPasteLinesTruncated();
    SetModifiedFlag(TRUE);
    if (end)
        *end = caret;
    return 1;
}

int CTarnvaleDoc::ReplaceTextFromLineGroup(TLineGroup* group, long first)
{
    // The host has no replace of a line range by itself: the lines are replaced in the cache and
    // sent as one replace (a script's Replace reaches here on a host document).
    const long n = group ? group->GetLineCount() : 0;
    if (n <= 0 || first < 0 || first + n > fDocumentLineCount || !fLineCache)
        return 0;
    // All lines are checked before the first is changed, so a line that is not cached cannot leave
    // the range half replaced. The next loop uses its pointers without a test because of this.
    for (long i = 0; i < n; ++i)
        if (!GetLineReference(first + i))
            return 0;
    for (long i = 0; i < n; ++i) {
        TCoreRorudLine* line = fLineCache->GetLineForModification(first + i, 0);
        line->GetText() = GroupText(group, i);
        if (line->GetLength() > GetDocumentWidth())
            line->Truncate(static_cast<int>(GetDocumentWidth()));
        Stamp(this, line);
    }
    // The same number of lines goes out as comes in, so the document's line count and the
    // positions below stay as they are.
    IssueReplaceLines(first, n, n);
    if (fLineCache)
        fLineCache->Unlock();
    Tell(this, nullptr, kHintLinesChanged, first, n);
    LinesUpdated(this, first, n);
    SetModifiedFlag(TRUE);
    return 1;
}

// --- Column and tab operations ---------------------------------------------------------------------

namespace {

const UINT kStrInserting = 238;         // "Inserting..."
const UINT kStrShifting = 387;          // "Shifting columns..."
const UINT kStrConvertingToTabs = 384;  // "Converting to tabs..."
const UINT kStrConvertingToSpaces = 385;

} // namespace

// Has the host insert text as a column in the lines first to last, both included. The cached lines
// are not changed here. Returns 1 once the request is out.
int CTarnvaleDoc::InsertColumn(long first, long last, long rightMargin, long column, const TCoreRorudLine* text)
{
    const long length = text ? text->GetLength() : 0;
    // The packet grows with the text, and the fixed part covers the other fields. A null text is
    // sent as an empty string.
    TTaggedYarloPacket packet(txInsertColumn, kTXHeaderWord1, 0, static_cast<int32_t>(length + kStandardCapacity));
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tagFirstLine, static_cast<int32_t>(first));
    packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(last - first + 1));
    packet.AddTaggedValue(tagInsertColumnPosition, static_cast<int32_t>(column));
    packet.AddTaggedValue(tagRightMargin, static_cast<int32_t>(rightMargin));
    packet.AddTaggedValue(tagColumnText, text ? text->GetText() : CString());
    if (packet.IsOverflowed() || !SendPacket(packet, fTracker)) {
        // The failed state is kept in the document: for a server document HasUnrecordedChanges
        // then reports true, so it is not taken to match its file.
        fDocState = kdsSendFailed;
        return 0;
    }
    ColumnRequestSent();
    fActivityString.LoadString(kStrInserting);
    fBusy = TRUE;
    return 1;
}

// Built and checked like InsertColumn, with the amount and the direction passed to the host as
// given.
int CTarnvaleDoc::ShiftColumn(long first, long last, long amount, int direction)
{
    TTaggedYarloPacket packet(txShiftColumn, kTXHeaderWord1, 0, kStandardCapacity);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tagFirstLine, static_cast<int32_t>(first));
    packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(last - first + 1));
    packet.AddTaggedValue(tagShiftAmount, static_cast<int32_t>(amount));
    packet.AddTaggedValue(tagShiftDirection, static_cast<int32_t>(direction));
    if (packet.IsOverflowed() || !SendPacket(packet, fTracker)) {
        fDocState = kdsSendFailed;
        return 0;
    }
    ColumnRequestSent();
    fActivityString.LoadString(kStrShifting);
    fBusy = TRUE;
    return 1;
}

namespace {

// The common part of EntabRange and DetabRange, which differ in the tagEntab value and the
// activity text. It returns nothing, so a caller can learn of a failed send only from fDocState.
void SendTabLine(CTarnvaleDoc* document, long first, long last, int entab, UINT activity)
{
    TTaggedYarloPacket packet(txTabLine, kTXHeaderWord1, 0, kStandardCapacity);
    packet.AddTaggedValue(tagFileHandle, document->GetFileHandle(), 4);
    packet.AddTaggedValue(tagFirstLine, static_cast<int32_t>(first));
    packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(last - first + 1));
    packet.AddTaggedValue(tagEntab, entab);
    // An overflowed packet is incomplete; its body is not fetched and the request counts as
    // failed.
    DWORD* body = packet.IsOverflowed() ? nullptr : packet.GetPacket();
    if (!body || !document->SendRequest(reinterpret_cast<char*>(body), packet.GetByteLength())) {
        document->fDocState = kdsSendFailed;
        return;
    }
    // Reached only when the request went out. The busy flag then holds back further commands
    // through CommandsAllowed.
    document->ColumnRequestSent();
    document->fActivityString.LoadString(activity);
    document->fBusy = TRUE;
}

} // namespace

void CTarnvaleDoc::EntabRange(long first, long last) { SendTabLine(this, first, last, 1, kStrConvertingToTabs); }

void CTarnvaleDoc::DetabRange(long first, long last) { SendTabLine(this, first, last, 0, kStrConvertingToSpaces); }
