// Typing and deleting in a host document. Keystrokes change the cached lines at once and are
// collected in a typing sequence; the host hears about the sequence when it ends, as one replace
// of the host lines the typed lines stand for, inside one undo unit. Stream deletes also change
// the cached lines at once; rectangle deletes are left to the host.
#include "app/tarnvaleapp.h"
#include "documents/cacheman.h"
#include "documents/docservices.h"
#include "documents/linegroup.h"
#include "documents/cmdtyping.h"
#include "documents/tarnedoc.h"
#include "foundation/editerror.h"
#include "foundation/icc.h"
#include "platform/core/byteorder.h"
#include "platform/core/tickcount.h"
#include "platform/ui/sound.h"
#include "protocol/taggedpacket.h"
#include "script/scriptmgr.h"
#include "view/language.h"
#include "view/tarnevw.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const UINT kStrDeleting = 235;           // "Deleting..."
const long kStrLineTooLong = 19;         // "The resulting line would be too long."
const int32_t kStandardCapacity = 100;   // words of a column request
const long kMaxTypedLineBreaks = 24;     // a sequence carries at most this many + 1 new lines
const int kTagAreaStart = 66;            // first column of the COBOL change tag
const int kTagAreaEnd = 74;              // first column behind it

// For insertions and deletions the cursor stack gets the hint before the views do. Callers change
// the cached lines before they call, and adjust fDocumentLineCount before announcing inserted or
// deleted lines, because a view may read the document while it handles the hint. A view passed as
// sender is skipped by UpdateAllViews; null reaches all of them.
void Tell(CTarnvaleDoc* document, CView* sender, long code, long first, long count, long column = 0,
          short character = 0)
{
    CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(count), static_cast<int32_t>(column),
                     static_cast<int16_t>(character));
    if (code == kHintLinesDeleted || code == kHintLinesInserted)
        document->UpdateCursorStack(static_cast<int>(code), hint);
    document->UpdateAllViews(sender, code, &hint);
}

// Inserts count copies of the characters at column through the language rules (plain text
// within the document width without a language); the number that went in.
int InsertChars(CTarnvaleDoc* document, TCoreRorudLine* line, const char* chars, int column, int count)
{
    if (CLanguage* language = document->GetLanguage())
        return language->InsertCharsIntoLine(line, chars, column, count);
    // Successive characters are read from chars, so it must hold at least count of them. The width
    // is tested before each character, so a nearly full line takes part of the text: with a width
    // of 80, a length of 78 and a count of 5, two characters go in and 2 is returned.
    int inserted = 0;
    while (inserted < count && line->GetLength() < document->GetDocumentWidth()) {
        line->InsertChar(chars[inserted], column + inserted);
        ++inserted;
    }
    return inserted;
}

// Asks whether count more characters fit, without changing the line. Without a language a null
// line is refused, and the result may fill the width exactly: at width 80 and length 78, two
// characters pass and three don't.
bool InsertionOK(CTarnvaleDoc* document, const TCoreRorudLine* line, int column, int count)
{
    if (CLanguage* language = document->GetLanguage())
        return language->ProposedInsertionOK(line, column, count);
    return line && column < document->GetDocumentWidth() && line->GetLength() + count <= document->GetDocumentWidth();
}

// The edits below call this on the lines whose text they change, so that the language can tag
// them. Without a language it does nothing.
void Stamp(CTarnvaleDoc* document, TCoreRorudLine* line)
{
    if (CLanguage* language = document->GetLanguage())
        language->AddTag(line);
}

void LinesUpdated(CTarnvaleDoc* document, long first, long count)
{
    if (CLanguage* language = document->GetLanguage())
        language->LinesUpdated(first, count);
}

// The caller owns the new line until it hands it to Insert. Without a language the indentation is
// ignored and the line starts empty.
TCoreRorudLine* NewLine(CTarnvaleDoc* document, long line, long indentation)
{
    if (CLanguage* language = document->GetLanguage())
        return language->CreateNewLine(line, indentation);
    return new TCoreRorudLine();
}

// The cache takes the line over.
void Insert(CTarnvaleDoc* document, long after, TCoreRorudLine* line)
{
    // The new line goes behind row after, so -1 puts it in front of the first line. Without a
    // cache the line is deleted here, so a caller must read what it needs from the line before
    // calling.
    if (TCacheManager* cache = document->GetLineCache())
        cache->InsertLine(after, line, 0);
    else
        delete line;
}

// A true result implies that the document has a language, which lets InsertCharAt use fLanguage
// without another test.
bool IsOverwriteLocation(CTarnvaleDoc* document, TRCAddress at)
{
    CLanguage* language = document->GetLanguage();
    return language && language->OverwriteLocation(at);
}

long PhysicalLength(CTarnvaleDoc* document, const TCoreRorudLine* line)
{
    if (CLanguage* language = document->GetLanguage())
        return language->GetPhysicalLineLength(line);
    return line->GetLength();
}

// An estimate used to size the request buffer. A null line counts as 0, so DeleteRange can pass a
// last line that doesn't exist.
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
    // The buffer starts zeroed, and the length field of an empty line and the padding behind the
    // text rely on that. At least 40 bytes are reserved, enough for the fixed fields when no line
    // is sent.
    std::vector<char> buffer(static_cast<size_t>(std::max<long>(bufferSize, 40)), 0);
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    document->FillTXHeader(reinterpret_cast<DWORD*>(bytes), txReplaceLines, kTXHeaderWord1, document);
    std::memcpy(bytes + 12, document->GetFileHandle(), 4);
    WriteBE32(bytes + 16, static_cast<uint32_t>(first));
    WriteBE32(bytes + 20, static_cast<uint32_t>(replaced));
    WriteBE32(bytes + 24, static_cast<uint32_t>(line ? 1 : 0));
    // The fixed fields and the record's two length bytes end at offset 30. That is the whole
    // request when there is no line or an empty one.
    long used = 30;
    if (line) {
        const long length = PhysicalLength(document, line);
        // The size passed in was estimated before the edit, so the buffer grows if the physical
        // line needs more. Resizing may move the storage, which is why bytes is fetched again; the
        // fields already written are kept.
        if (32 + length + 1 > static_cast<long>(buffer.size())) {
            buffer.resize(static_cast<size_t>(32 + length + 2), 0);
            bytes = reinterpret_cast<unsigned char*>(buffer.data());
        }
        // The length goes out high byte first: 300 becomes 1 and 44.
        bytes[28] = static_cast<unsigned char>((length >> 8) & 0xFF);
        bytes[29] = static_cast<unsigned char>(length & 0xFF);
        if (CLanguage* language = document->GetLanguage())
            language->ComposePhysicalLine(line, reinterpret_cast<char*>(bytes + 30));
        else if (length > 0)
            std::memcpy(bytes + 30, line->GetBytes(), static_cast<size_t>(length));
        // The size sent is rounded up to an even number: a text of 5 characters gives 32 + 5 + 1 =
        // 38 bytes, and one of 6 gives 32 + 6 = 38 as well.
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
    // Deletes from the start position up to, but not including, the end position. The cached
    // lines, the line count and the views are brought up to date here, and the host gets one
    // replace request if the caller asks for it. An empty range is a success that changes nothing.
    const char* op = "CTarnvaleDoc::DeleteRange";
    if (startRow == endRow && startColumn == endColumn)
        return 1;
    // Both end rows are requested before either pointer is taken. An end row behind the last line
    // is legal and means that the deletion runs through the end of the document; last then stays
    // null.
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
    // Measured before the edit, because both lines are changed or removed further down. Without a
    // language, lines of 10 and 20 characters give 2 * (12 + 22) + 40 = 108 bytes.
    const long bufferSize = 2 * (AllocationSize(this, first) + AllocationSize(this, last)) + 40;
    const bool toHost = send == kSendToServer;
    const bool tell = update == kUpdateDisplay;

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
    // The general case: the head of the first row and the tail of the end row become one line.
    // Blanks fill the head if the start column lies behind its text, so the tail lands at that
    // column. Deleting from column 2 of "abcd" to column 1 of "wxyz" leaves "abxyz".
    if (startColumn != 0 || endColumn != 0) {
        CString joined = first->GetText().Left(static_cast<int>(std::min<long>(startColumn, first->GetLength())));
        while (joined.GetLength() < startColumn)
            joined += ' ';
        if (last && endColumn < last->GetLength())
            joined += last->GetText().Mid(static_cast<int>(endColumn));
        first->GetText() = joined;
        // The number of rows that disappear below the start row, limited to rows that exist. In a
        // document of 10 lines, deleting from row 3 to row 10 gives 9 - 3 = 6, so rows 4 to 9 go.
        // The tail has already been copied into joined, so the end row can be dropped from the
        // cache.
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
        // The host replaces the start row and the d rows behind it with the joined line, hence d +
        // 1.
        if (toHost)
            SendStreamReplace(this, startRow, d + 1, first, bufferSize);
    } else {
        // With both columns 0 the range is made of whole lines, and the end row itself stays. Rows
        // 3 to 5 mean that rows 3 and 4 go, and the host gets a replace without a new line.
        const long count = endRow - startRow;
        if (fLineCache)
            fLineCache->DeleteLines(startRow, count);
        fDocumentLineCount -= count;
        if (tell)
            Tell(this, nullptr, kHintLinesDeleted, startRow, count);
        changed = count;
        LinesUpdated(this, startRow, changed);
        if (toHost)
            SendStreamReplace(this, startRow, count, nullptr, bufferSize);
    }
    SetModifiedFlag(TRUE);
    return 1;
}

// The send and update options have no effect here: the request goes to the host and the views are
// told in either case. The cached text isn't edited. Nothing in the document has changed yet if
// the packet can't be sent, and 0 is returned.
int CTarnvaleDoc::DeleteRectangle(CSelectionDescriptor selection, etDocSendToServerOption /*send*/,
                                  etDocUpdateDisplayOption /*update*/, etDocFillWithSpacesOption fill)
{
    const long first = selection.fStart.line;
    // Both end rows belong to the rectangle, while the right bound is exclusive: rows 4 to 6 and
    // columns 10 to 14 give 3 lines and a width of 4.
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
    fActivityString.LoadString(kStrDeleting);
    // While this flag is set, CommandsAllowed refuses commands.
    fBusy = TRUE;
    if (fLineCache)
        fLineCache->PrepareToReplaceRange(first, count);
    Tell(this, nullptr, kHintLinesChanged, first, count);
    LinesUpdated(this, first, count);
    return 1;
}

// Puts the selection in order first, since the code behind it computes row counts and widths by
// subtracting start from end. The selection is passed by value, so the caller's copy keeps its
// direction.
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

TEditorTypingCommand* CTarnvaleDoc::BeginTyping(CSelectionDescriptor selection, TRCAddress caret, CTarnvaleView* view)
{
    // One sequence can be open at a time. The earlier one is sent to the host before the new one
    // sets up the shared range fields.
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
    // An empty document gets one line to type into. The host doesn't have that line, so
    // fTypingIntoEmptyDocument makes EndTyping report 0 replaced lines.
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
    // Opens the undo unit that EndTyping or AbortTyping closes.
    BeginTransaction();

    if (command->Preflight()) {
        if (command->GetState() == kcsRefused || !command->BeginTyping()) {
            delete command;
            // The field still holds a non-null pointer at this point, which is how AbortTyping
            // knows that a transaction is open and has to be closed.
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
        GetTarnvaleApp().PostCommand(command);
    } else {
        // A command whose preflight fails is queued without being run. It stays the current
        // command, so keystrokes can still reach it, and EndTyping cancels it if it hasn't reached
        // kcsDone by then.
        GetTarnvaleApp().PostCommand(command);
    }
    return fCurrentTypingCommand;
}

// Closes the current sequence. A sequence that ran is sent as one replace, and one that never ran
// is dropped. Calling it with no sequence open sends nothing. The display lock is put back to its
// previous value on both ways out.
void CTarnvaleDoc::EndTyping()
{
    const int previousLock = SetDisplayLock(1);
    if (fCurrentTypingCommand && fCurrentTypingCommand->GetState() != kcsDone) {
        // The sequence never started (its lines were still on their way): nothing changed here and
        // nothing goes to the host; the keystrokes it kept go with it.
        fCurrentTypingCommand->Cancel();
        // This clears fCurrentTypingCommand, so the block that sends the lines is skipped.
        AbortTyping();
    }
    if (fCurrentTypingCommand) {
        // A sequence that deleted through the end of the document may have no line left at its start.
        const long lastNew = std::min(fTypingNewEnd, fDocumentLineCount - 1);
        const long newCount = std::max<long>(0, lastNew - fTypingNewStart + 1);
        const long oldCount = fTypingIntoEmptyDocument ? 0 : fTypingOldEnd - fTypingOldStart + 1;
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
        if (newCount > 0)
            IssueReplaceLines(fTypingNewStart, oldCount, newCount);
        else if (oldCount > 0)
            SendStreamReplace(this, fTypingNewStart, oldCount, nullptr, 40);
        // A sequence that ran from the command queue changed the lines too.
        if (newCount > 0 || oldCount > 0)
            SetModifiedFlag(TRUE);
        // Closed after the request has gone out, so the replace lies inside the undo unit. The
        // range fields are cleared last because the requests above read them.
        EndTransaction(0);
        fCurrentTypingCommand = nullptr;
        fTypingNewStart = fTypingOldStart = fTypingOldEnd = fTypingNewEnd = 0;
    }
    SetDisplayLock(previousLock);
    fTypingIntoEmptyDocument = fDocumentLineCount == 0;
    CheckAssertions();
}

// Forgets the sequence without sending its lines and without undoing edits already made to the
// cache. BeginTyping therefore removes the line it made for an empty document itself.
void CTarnvaleDoc::AbortTyping()
{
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
    // Returns how many characters went in at the column, or 0 if the line is missing or takes no
    // more. Padding added to reach the column is reported separately through blanksAdded.
    const char* op = "CTarnvaleDoc::InsertCharAt";
    if (blanksAdded)
        *blanksAdded = 0;
    // Typing at the start of the row just behind the last line adds that row first.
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
    if (IsOverwriteLocation(this, at)) {
        // Overwrite columns are left to the language: the line is neither stamped nor padded here,
        // and a tab isn't expanded.
        result = fLanguage->InsertCharsIntoLine(line, &ch, at.column, 1);
    } else {
        Stamp(this, line);
        int blanks = 0;
        // Fills the gap when the caret stands behind the text: a length of 3 and column 6 add
        // three blanks. Leaving the loop when a blank is refused is essential, because the length
        // would otherwise stop growing and the loop would not end.
        while (line->GetLength() < at.column) {
            if (InsertChars(this, line, " ", line->GetLength(), 1) == 0)
                break;
            ++blanks;
        }
        if (blanksAdded)
            *blanksAdded = blanks;
        if (character == '\t' && KConvertTabsToSpaces(at)) {
            // A converted tab becomes as many blanks as the next stop is columns away. With a stop
            // 3 columns ahead the result is 3, or less if the line fills up first.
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
    // Done after the insertion, so the search sees the line with the closing bracket in it.
    if (character == ')')
        HighlightMatchFor(')', '(', at, 100, kHighlightNoScroll);
    else if (character == ']')
        HighlightMatchFor(']', '[', at, 100, kHighlightNoScroll);
    else if (character == '}')
        HighlightMatchFor('}', '{', at, 100, kHighlightNoScroll);
    if (fLineCache)
        fLineCache->LockLine(at.line);
    Tell(this, view, kHintLinesChangedFromColumn, at.line, 1, at.column, character);
    LinesUpdated(this, at.line, 1);
    return result;
}

// Removes the character at the given column, not the one before it. A column at or behind the end
// of the text removes nothing, but the line is still stamped and announced.
void CTarnvaleDoc::DeleteCharAt(TRCAddress at, CView* view)
{
    TCoreRorudLine* line = GetMutableLineReference(at.line);
    if (!line) {
        ICC_Check(kICCLogOnly, "%s: expected line %ld not in cache.", "CTarnvaleDoc::DeleteCharAt",
                  static_cast<long>(at.line));
        return;
    }
    if (IsOverwriteLocation(this, at)) {
        // Within the change tag, the characters behind the column move one place left and a blank
        // fills the end, so the tag keeps its length. Column 68 gives index 2. The line isn't
        // stamped on this path, and at columns from 74 on, or without a tag, the text stays as it
        // is.
        if (at.column < kTagAreaEnd && line->HasTag()) {
            char tag[TCoreRorudLine::kTagLength + 1] = {};
            line->GetTag(tag);
            const int index = std::clamp(at.column - kTagAreaStart, 0, TCoreRorudLine::kTagLength - 1);
            std::memmove(tag + index, tag + index + 1, static_cast<size_t>(TCoreRorudLine::kTagLength - index - 1));
            tag[TCoreRorudLine::kTagLength - 1] = ' ';
            line->SetTag(tag);
        }
    } else {
        Stamp(this, line);
        // DeleteCharBefore takes the column behind the character, hence the added 1.
        if (at.column < line->GetLength())
            line->DeleteCharBefore(at.column + 1);
    }
    if (fLineCache)
        fLineCache->LockLine(at.line);
    Tell(this, view, kHintLinesChangedFromColumn, at.line, 1, std::max(at.column - 1, 0));
    LinesUpdated(this, at.line, 1);
}

// Breaks a line and returns the length the new line had before text was moved into it, which is
// its indentation. A break in front of a line returns 0, and so does a target line that isn't
// cached.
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
    // A break at or behind the end of the text moves no text, so a new line simply goes in behind.
    // In an empty document n is -1 and the line becomes the first one. An empty line at column 0
    // is handled here too, not by the next case.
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
        result = made->GetLength();
        // The tail is copied before the current line is cut. Breaking "abcdef" at column 2 leaves
        // "ab" and puts "cdef" behind the indentation of the new line.
        made->GetText() += current->GetText().Mid(static_cast<int>(column));
        current->Truncate(static_cast<int>(column));
        Insert(this, line, made);
        if (fLineCache) {
            fLineCache->LockLine(line);
            fLineCache->LockLine(line + 1);
        }
        fDocumentLineCount = countBefore + 1;
        CUpdateHint changed(static_cast<int32_t>(line), 1);
        UpdateCursorStack(kHintLinesInserted, changed);
        UpdateAllViews(nullptr, kHintLinesChanged, &changed);
        Tell(this, nullptr, kHintLinesInserted, line + 1, 1);
        LinesUpdated(this, line, 2);
    }
    if (fCurrentTypingCommand) {
        // The count from before the insertion is the index of the last line now, so the range
        // can't grow past the end of the document.
        if (fTypingNewEnd < countBefore)
            ++fTypingNewEnd;
        // After 24 added lines the range holds 25, and the sequence is sent at once. The sequence
        // may therefore be over when this method returns.
        if (fTypingNewEnd - fTypingNewStart >= kMaxTypedLineBreaks)
            EndTyping();
    }
    return result;
}

// Joins a line with the one below it. At the last line there is nothing to join, which counts as
// success; a missing line or a result that would be too long returns 0 with both lines unchanged.
int CTarnvaleDoc::DeleteNewlineFrom(long line, CView* view)
{
    const char* op = "CTarnvaleDoc::DeleteNewlineFrom";
    if (line >= fDocumentLineCount - 1)
        return 1;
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
    // Checked before either line is touched. An empty successor adds no text, so it is joined
    // without the check.
    if (successor->GetLength() > 0 && !InsertionOK(this, first, first->GetLength(), successor->GetLength())) {
        CEditError error(yeLineTooLong, kStrLineTooLong, scoComplete);
        GetTarnvaleApp().ReportEditError(error, mdoShowNow);
        return 0;
    }
    Stamp(this, first);
    // The text has to be copied before DeleteLines removes the successor from the cache.
    first->GetText() += successor->GetText();
    if (fLineCache) {
        fLineCache->LockLine(line);
        fLineCache->DeleteLines(line + 1, 1);
    }
    Tell(this, view, kHintLinesChanged, line, 1);
    --fDocumentLineCount;
    Tell(this, nullptr, kHintLinesDeleted, line + 1, 1);
    LinesUpdated(this, line, 2);
    if (fCurrentTypingCommand) {
        // Joining at the end of the typed lines pulls one more host line into the sequence: from 5
        // to 5 in both ranges, the old one becomes 5 to 6, so two host lines are replaced by one.
        if (line >= fTypingNewEnd) {
            ++fTypingOldEnd;
        } else {
            if (line < fTypingNewStart) {
                --fTypingOldStart;
                --fTypingNewStart;
            }
            --fTypingNewEnd;
        }
    }
    return 1;
}

// Returns true if the opening bracket was found within the limit. False can also mean that the
// option is off or there is no language, and in those cases there is no beep.
bool CTarnvaleDoc::HighlightMatchFor(short close, short open, TRCAddress at, long limit,
                                     etHighlightScrollOption /*scroll*/)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    if (!app.fMatchParensWhileTyping || !fLanguage)
        return false;
    TRCAddress found{-1, -1};
    // The language expects the opening character first, the reverse of this method's own order.
    if (fLanguage->FindMatchFor(static_cast<char>(open), static_cast<char>(close), at, found, limit)) {
        // The views cannot flash a selection yet; finding the bracket is all that happens.
        return true;
    }
    if (app.fUseAudibleWarningsForParens)
        MessageBeep(1);
    return false;
}

long CTarnvaleDoc::ComputeAutoindentLimit(long line, long column)
{
    const TCoreRorudLine* value = GetLineReference(line);
    if (!value || column == 0)
        return 0;
    const long length = value->GetLength();
    if (column >= length)
        return fDocumentWidth;
    long k = length - 1;
    // When trailing blanks don't count, k moves back to the last character that isn't a blank, but
    // no further than just in front of the column. A tail made up of blanks leaves k at column -
    // 1, which stands for no text.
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

void CTarnvaleDoc::SetSelectionTo(const CSelectionDescriptor& selection, CTarnvaleView* /*view*/)
{
    // An empty document accepts just the default selection; any other would name lines that don't
    // exist.
    if (GetLineCount() == 0 && selection != CSelectionDescriptor())
        return;
    fSelection = selection;
    // Every view shows it: the frontmost first.
    CView* front = GetFrontmostView();
    // The cast yields null for a view of another kind, and for no view at all, so those are passed
    // over. The loop below leaves out the frontmost view because it has already been served.
    if (auto* view = dynamic_cast<CTarnvaleView*>(front))
        view->SetSelectionTo(selection);
    for (POSITION pos = GetFirstViewPosition(); pos;) {
        auto* view = dynamic_cast<CTarnvaleView*>(GetNextView(pos));
        if (view && view != front)
            view->SetSelectionTo(selection);
    }
    UpdateDocArchive();
}

CString CTarnvaleDoc::GetLineDisplayString()
{
    CString text;
    if (auto* view = dynamic_cast<CTarnvaleView*>(GetFrontmostView()))
        view->GetLineNumberString(text);
    return text;
}

// Sets an empty stream selection at the address. The qualified name calls this class's version
// directly, past any override.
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

BOOL CTarnvaleDoc::CommandsAllowed()
{
    if (fDocState == kdsResyncing || fBusy || fDisconnected)
        return FALSE;
    if (gScriptManager && gScriptManager->Running())
        return FALSE;
    return TRUE;
}

// --- Line groups ---------------------------------------------------------------------------------

BOOL CTarnvaleDoc::CopyRangeToLineGroup(TUndoLineGroup* group, TRCAddress start, TRCAddress end)
{
    // Copies text from the cache alone, so each row in the range must be there. If a later row is
    // missing or the group refuses a line, FALSE is returned and the group keeps the rows already
    // added.
    if (!group || !GetLineReference(start.line))
        return FALSE;
    // An end behind the last line becomes the end of the last line; the width used as column is
    // cut back to the line's real length below.
    if (end.line >= fDocumentLineCount)
        end = TRCAddress{static_cast<int32_t>(fDocumentLineCount - 1), static_cast<int32_t>(fDocumentWidth)};
    for (long row = start.line; row <= end.line; ++row) {
        const TCoreRorudLine* line = GetLineReference(row);
        if (!line)
            return FALSE;
        const long length = line->GetLength();
        // Columns are limited to the text, so a start behind it adds an empty entry instead of
        // reading past the line. A range that ends at column 0 also adds an empty entry for its
        // end row, which keeps the line break before it.
        const long from = row == start.line ? std::clamp<long>(start.column, 0, length) : 0;
        const long to = row == end.line ? std::clamp<long>(end.column, 0, length) : length;
        const long n = std::max<long>(0, to - from);
        if (group->AddLine(row, n, reinterpret_cast<const unsigned char*>(line->GetBytes()) + from) < 0)
            return FALSE;
    }
    return TRUE;
}

namespace {

// A missing or empty entry gives an empty string, so the callers needn't test for null.
CString GroupText(TLineGroup* group, long index)
{
    long length = 0;
    const unsigned char* bytes = group->GetLineReference(index, &length, nullptr);
    return bytes && length > 0 ? CString(reinterpret_cast<const char*>(bytes), static_cast<int>(length)) : CString();
}

TCoreRorudLine* LineOf(const CString& text)
{
    auto* line = new TCoreRorudLine();
    line->GetText() = text;
    return line;
}

} // namespace

// Puts the group's lines into the cached document and leaves the host out of it: a nonzero send is
// refused with 0. On failure end holds -1, -1; on success it is the position just behind the
// inserted text.
int CTarnvaleDoc::InsertTextFromLineGroup(TLineGroup* group, TRCAddress at, TRCAddress* end, int send)
{
    const char* op = "CTarnvaleDoc::InsertTextFromLineGroup";
    if (end)
        *end = TRCAddress{-1, -1};
    const long n = group ? group->GetLineCount() : 0;
    if (send || n <= 0 || !fLineCache)
        return 0;
    const CString first = GroupText(group, 0);
    const CString last = GroupText(group, n - 1);
    const long row = at.line;
    const long column = std::max<long>(0, at.column);
    TRCAddress caret;
    if (fDocumentLineCount == 0 || row >= fDocumentLineCount) {
        // Behind the last line.
        const long old = fDocumentLineCount;
        // Each line goes in behind the one before it, starting behind the old last line, so the
        // order is kept. The column isn't used here.
        for (long i = 0; i < n; ++i)
            Insert(this, old - 1 + i, LineOf(GroupText(group, i)));
        fDocumentLineCount += n;
        Tell(this, nullptr, kHintLinesInserted, old, n);
        LinesUpdated(this, old, n);
        caret = TRCAddress{static_cast<int32_t>(old + n - 1), static_cast<int32_t>(last.GetLength())};
    } else {
        TCoreRorudLine* target = GetMutableLineReference(row);
        if (!target) {
            ICC_Check(kICCLogOnly, "%s: target %ld line not in cache.", op, row);
            return 0;
        }
        CString& text = target->GetText();
        // A single entry goes into the line without a break. Inserting "xy" at column 5 of "abc"
        // adds two blanks first, giving "abc  xy", and the end column is 7.
        if (n == 1) {
            Stamp(this, target);
            while (text.GetLength() < column)
                text += ' ';
            text = text.Left(static_cast<int>(column)) + first + text.Mid(static_cast<int>(column));
            Tell(this, nullptr, kHintLinesChanged, row, 1);
            LinesUpdated(this, row, 2);
            caret = TRCAddress{static_cast<int32_t>(row), static_cast<int32_t>(column + first.GetLength())};
        } else {
            // The two end lines join the text around the column; the lines between go in whole.
            if (column == 0) {
                // At column 0 the existing line becomes the last of the inserted rows, and the
                // group's first entry goes in above it. If the last entry is empty the existing
                // text is unchanged, so the line isn't stamped.
                text = last + text;
                if (!last.IsEmpty())
                    Stamp(this, target);
                TCoreRorudLine* head = LineOf(first);
                Stamp(this, head);
                Insert(this, row - 1, head);
            } else {
                while (text.GetLength() < column)
                    text += ' ';
                // The tail is built before text is cut, because it needs the characters behind the
                // column.
                TCoreRorudLine* tail = LineOf(last + text.Mid(static_cast<int>(column)));
                Stamp(this, tail);
                text = text.Left(static_cast<int>(column)) + first;
                Stamp(this, target);
                if (text.GetLength() > fDocumentWidth || tail->GetLength() > fDocumentWidth)
                    ICC_Check(kICCLogOnly, "%s: line longer than fDocumentWidth", op);
                Insert(this, row, tail);
            }
            ++fDocumentLineCount;
            // The lines between go in one by one, pushing the closing line down. With 4 entries at
            // row 10, entries 1 and 2 land in rows 11 and 12, and the closing line ends up in row
            // 13. Together with the increment above, the count grows by n - 1.
            for (long i = 1; i < n - 1; ++i)
                Insert(this, row + i - 1, LineOf(GroupText(group, i)));
            fDocumentLineCount += n - 2;
            Tell(this, nullptr, kHintLinesChanged, row, 1);
            Tell(this, nullptr, kHintLinesInserted, row + 1, n - 1);
            LinesUpdated(this, row, n);
            caret = TRCAddress{static_cast<int32_t>(row + n - 1), static_cast<int32_t>(last.GetLength())};
        }
    }
    SetModifiedFlag(TRUE);
    if (end)
        *end = caret;
    return 1;
}
