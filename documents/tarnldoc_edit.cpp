// Local document editing: every change goes to the line cache and the file editor at once.
#include "documents/tarnldoc.h"

#include "documents/editorapp.h"
#include "documents/cacheman.h"
#include "documents/clipmgr.h"
#include "documents/cmdtyping.h"
#include "documents/commands.h"
#include "text/linegroup.h"
#include "documents/pastemgr.h"
#include "host/ksvrconn.h"
#include "text/colmunge.h"
#include "text/linegroup.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "documents/language.h"
#include "documents/updatehint.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

const long kStrColumnOperationSkipped = 375;   // "Line too small for the column operation"
// The arguments are the calling method's name, then the file's count, then the document's, in that
// order.
const char* const kCountsOutOfSync = "%s: File (%ld) and document (%ld) line counts out of sync.";

} // namespace

// An open session is closed first, because the new one would overwrite the range fields from which
// EndTyping works out what to write. The counts are compared only after that: while typed lines
// wait in the cache, the two may rightly differ.
TEditorTypingCommand* CWKLocalDoc::BeginTyping(CSelectionDescriptor selection, TRCAddress caret, CDocView* view)
{
    // The file and the document agree before a session starts; while it runs the typed lines are
    // in the cache only, and EndTyping writes them.
    if (fCurrentTypingCommand)
        EndTyping();
    CheckLineCounts("CWKLocalDoc::BeginTyping", kCountsOutOfSync, kICCLogOnly);
    return CTarnvaleDoc::BeginTyping(selection, caret, view);
}

// Closes the session by turning two row ranges into one file update: the old range as the file
// still has it and the new range as the cache has it. If rows 10 to 11 became rows 10 to 12,
// oldCount is 2 and newCount is 3, so IssueReplaceLines replaces rows 10 and 11 and inserts row
// 12. Without an open session only the empty-document flag is refreshed.
void CWKLocalDoc::EndTyping()
{
    if (fCurrentTypingCommand) {
        // fTypingNewEnd is inclusive and may lie past the last row. With 12 lines in the document
        // an end of 12 becomes 11; if the start is 12 as well, newCount is 0 and the old lines are
        // simply deleted.
        const long lastNew = std::min(fTypingNewEnd, fDocumentLineCount - 1);
        const long newCount = std::max<long>(0, lastNew - fTypingNewStart + 1);
        // In a document that was empty the file has no row to replace, yet the plain formula gives
        // 1 for a range of 0 to 0. With 0, every typed line goes through the insert phase.
        const long oldCount = fTypingIntoEmptyDocument ? 0 : fTypingOldEnd - fTypingOldStart + 1;
        TEditorTypingCommand* typing = fCurrentTypingCommand;
        const long start = fTypingNewStart;
        // A key that joined a line of the file with the next (a backspace at the start of the range,
        // a delete at its end) put the two into the undo copy without their line ends: they take
        // the ends they have in the file, which still holds the replaced lines, one per group line.
        TUndoLineGroup* group = typing->GetUndoLineGroup();
        // Only when the undo copy has exactly one line per replaced row does index i belong to
        // file row fTypingOldStart + i. This must run before IssueReplaceLines, which overwrites
        // and deletes those rows.
        if (group && group->GetLineCount() == oldCount) {
            for (long i = 0; i < oldCount; ++i) {
                if (group->GetLineEnd(i) != 0)
                    continue;
                TLocalEditError error;
                const char end = fEditor->GetLineEnd(static_cast<int32_t>(fTypingOldStart + i), error);
                // A failed read gives up on the remaining line ends only; the typed lines are
                // still written below.
                if (error.IsError()) {
                    ReportEditFailure(error, false);
                    break;
                }
                group->SetLineEnd(i, end);
            }
        }
        // The counts and the start are already in locals, so the session can be cleared before the
        // command is told to end. Should that call lead back here, it finds no session and writes
        // nothing twice.
        fCurrentTypingCommand = nullptr;
        fTypingNewStart = fTypingOldStart = fTypingOldEnd = fTypingNewEnd = 0;
        typing->EndTyping();
        IssueReplaceLines(start, oldCount, newCount);
        CheckLineCounts("CWKLocalDoc::EndTyping", kCountsOutOfSync, kICCLogOnly);
    }
    // Remembered for the next session, since by the time that one ends, its typed lines may
    // already be part of fDocumentLineCount.
    fTypingIntoEmptyDocument = fDocumentLineCount == 0;
    CheckAssertions();
}

// Makes file rows from first onward match the cached rows, in up to three phases: delete the
// surplus, replace what both sides have, insert the rest. With first 10, oldCount 4 and newCount
// 2, rows 12 and 13 are deleted, then 10 and 11 replaced, and nothing is left to insert. The first
// editor error ends all phases.
void CWKLocalDoc::IssueReplaceLines(long first, long oldCount, long newCount)
{
    if (IsTraceFileOpen())
        DebugMessage("%s: replacing %ld lines with %ld lines starting at %ld.\n", "CWKLocalDoc::IssueReplaceLines",
                     oldCount, newCount, first);
    TLocalEditError error;
    if (newCount < oldCount) {
        // The lines left over go from the end: the lines kept are replaced in order and keep their
        // own line ends, so lines joined into one keep the first one's end, as a deletion does.
        error = fEditor->DeleteLines(static_cast<int32_t>(first + newCount), static_cast<int32_t>(oldCount - newCount));
        oldCount = newCount;
    }
    long line = first;
    while (!error.IsError() && oldCount > 0 && newCount > 0) {
        const TCoreRorudLine* cached = fLineCache->GetLine(line, 0);
        if (!cached) {
            ICC_Check(kICCLogOnly, "(%s - replace phase: Expected line (%ld) not in cache.", "CWKLocalDoc::IssueReplaceLines",
                      line);
            return;
        }
        error = fEditor->ReplaceLine(static_cast<int32_t>(line), cached->GetBytes(), cached->GetLength(), nullptr, nullptr);
        --oldCount, --newCount, ++line;
    }
    while (!error.IsError() && newCount > 0) {
        const TCoreRorudLine* cached = fLineCache->GetLine(line, 0);
        if (!cached) {
            ICC_Check(kICCLogOnly, "(%s - insert phase: Expected line (%ld) not in cache.", "CWKLocalDoc::IssueReplaceLines",
                      line);
            return;
        }
        // InsertLine takes the row after which the text goes, hence line - 1. For row 0 that is
        // -1, which puts the line at the top of the file.
        error = fEditor->InsertLine(static_cast<int32_t>(line - 1), cached->GetBytes(), cached->GetLength());
        --newCount, ++line;
    }
    if (error.IsError()) {
        ReportEditFailure(error, false);
        return;
    }
    // The unlock waits until the editor has taken every line, because up to then the cache holds
    // the only copy of the typed text.
    fLineCache->Unlock();
}

// Deletes from the start position up to, but not including, the end position. There are three
// cases: inside one row, across rows with a partial row at either end, and whole rows. The cache
// is changed first, then the file if send asks for it, then the views. The result is 1 on every
// path, also when nothing was deleted.
int CWKLocalDoc::DeleteRange(long startRow, long startColumn, long endRow, long endColumn, etDocSendToServerOption send,
                             etDocUpdateDisplayOption display)
{
    // Empty and backward ranges and a start outside the document are turned away here. An end row
    // past the last line is allowed and capped in the cases below.
    if ((startRow == endRow && startColumn == endColumn) || endRow < startRow || startRow < 0 ||
        startRow >= fDocumentLineCount)
        return 1;
    if (IsTraceFileOpen())
        DebugMessage("%s: delete (%ld, %ld)->(%ld, %ld); updateFile = %ld; updateDisplay = %ld.\n",
                     "CWKLocalDoc::DeleteRange", startRow, startColumn, endRow, endColumn, static_cast<long>(send),
                     static_cast<long>(display));
    // Only the two end rows are loaded, since no text between them is needed. endRow may equal the
    // line count when the range runs to the end of the document, and then there is no such row to
    // load.
    GetLinesIntoCache(startRow, 1, 1);
    if (endRow < fDocumentLineCount)
        GetLinesIntoCache(endRow, 1, 1);
    const bool toFile = send == kSendToServer;
    TLocalEditError error;
    if (startRow == endRow) {
        TCoreRorudLine* line = fLineCache->GetLineForModification(startRow, 0);
        if (!line)
            return 1;
        const long length = line->GetLength();
        // Columns beyond the text have nothing to delete. For "abc", columns 2 to 10 become 2 to 3
        // and remove "c"; columns 5 to 9 both become 3 and the line stays as it is.
        const long from = std::clamp(startColumn, 0L, length), to = std::clamp(endColumn, 0L, length);
        if (to > from) {
            std::string text(line->GetBytes(), static_cast<size_t>(length));
            text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
            line->GetText() = CString(text.data(), static_cast<int>(text.size()));
            if (toFile)
                error = fEditor->ReplaceLine(static_cast<int32_t>(startRow), text.data(), static_cast<int32_t>(text.size()),
                                             nullptr, nullptr);
        }
        if (display == kUpdateDisplay) {
            CUpdateHint hint(static_cast<int32_t>(startRow), 1, static_cast<int32_t>(from));
            UpdateAllViews(nullptr, 2, &hint);
        }
    } else if (startColumn != 0 || endColumn != 0) {
        // The start row's head and the end row's tail become one line, and the rows after the
        // start row go. Deleting (0, 2) to (2, 4) from "abcdef", "x" and "123456" leaves "ab56" in
        // row 0 and removes two rows.
        TCoreRorudLine* line = fLineCache->GetLineForModification(startRow, 0);
        if (!line)
            return 1;
        std::string text(line->GetBytes(), static_cast<size_t>(line->GetLength()));
        // A start column past the end of the text is filled up with blanks, so that the tail lands
        // exactly at startColumn: "ab" with startColumn 5 gets three blanks.
        if (static_cast<long>(text.size()) > startColumn)
            text.resize(static_cast<size_t>(startColumn));
        else
            text.append(static_cast<size_t>(startColumn - static_cast<long>(text.size())), ' ');
        // When the range ends past the last row there is no tail to join, and the line ends at
        // startColumn.
        if (endRow < fDocumentLineCount) {
            if (const TCoreRorudLine* last = fLineCache->GetLine(endRow, 0); last && last->GetLength() > endColumn)
                text.append(last->GetBytes() + endColumn, static_cast<size_t>(last->GetLength() - endColumn));
        }
        // The width is tested before any text, row or count is changed, so a refused join leaves
        // the document as it was.
        if (static_cast<long>(text.size()) > fMaximumDocumentWidth) {
            CEditError tooLong(yeLineTooLong, 19, scoComplete);
            GetEditorApp().ReportEditError(tooLong, mdoShowNow);
            return 1;
        }
        // The row is fetched again rather than relying on the pointer from above, because the
        // cache has been asked for another row since.
        line = fLineCache->GetLineForModification(startRow, 0);
        line->GetText() = CString(text.data(), static_cast<int>(text.size()));
        if (toFile)
            error = fEditor->ReplaceLine(static_cast<int32_t>(startRow), text.data(), static_cast<int32_t>(text.size()),
                                         nullptr, nullptr);
        // With 5 lines, startRow 3 and endRow 5, lastRow is 4 and one row is removed. The end row
        // is counted here, as its tail has already moved up.
        const long lastRow = std::min(endRow, fDocumentLineCount - 1);
        const long removed = lastRow - startRow;
        if (removed > 0) {
            fLineCache->DeleteLines(startRow + 1, removed);
            if (toFile && !error.IsError())
                error = fEditor->DeleteLines(static_cast<int32_t>(startRow + 1), static_cast<int32_t>(removed));
            // The count follows the cache, so it also falls when the caller keeps the change away
            // from the file.
            fDocumentLineCount -= removed;
        }
        if (display == kUpdateDisplay) {
            CUpdateHint first(static_cast<int32_t>(startRow), 1, static_cast<int32_t>(startColumn));
            UpdateAllViews(nullptr, 2, &first);
            CUpdateHint gone(static_cast<int32_t>(startRow + 1), static_cast<int32_t>(removed));
            UpdateAllViews(nullptr, 3, &gone);
        }
    } else {
        // With both columns 0 the end row is untouched and nothing is joined: (3, 0) to (5, 0)
        // removes rows 3 and 4. An end past the document is capped at the line count.
        const long removed = std::min(endRow, fDocumentLineCount) - startRow;
        if (removed > 0) {
            fLineCache->DeleteLines(startRow, removed);
            if (toFile)
                error = fEditor->DeleteLines(static_cast<int32_t>(startRow), static_cast<int32_t>(removed));
            fDocumentLineCount -= removed;
            if (display == kUpdateDisplay) {
                CUpdateHint gone(static_cast<int32_t>(startRow), static_cast<int32_t>(removed));
                UpdateAllViews(nullptr, 3, &gone);
            }
        }
    }
    if (error.IsError())
        ReportEditFailure(error, false);
    SetModifiedFlag(TRUE);
    // The row now at startRow and the one after it are passed on, as both may have a new
    // neighbour. Near the end of the document fewer rows are left: if the last rows were deleted
    // whole, the count is 0.
    if (fLanguage && fDocumentLineCount > 0)
        fLanguage->LinesUpdated(startRow, std::min(2L, fDocumentLineCount - startRow));
    return 1;
}

// The new line becomes row after + 1, so -1 inserts at the top and is the only valid value in an
// empty document.
void CWKLocalDoc::InsertLineAfter(long after, const char* text, long length)
{
    if (after < -1 || after > fDocumentLineCount - 1) {
        ICC_Check(kICCLogOnly, "%s: Attempt to insert line at %ld; fDocumentLineCount = %ld.", "CWKLocalDoc::InsertLineAfter",
                  after, fDocumentLineCount);
        return;
    }
    TLocalEditError error = fEditor->InsertLine(static_cast<int32_t>(after), text, static_cast<int32_t>(length));
    if (error.IsError()) {
        ReportEditFailure(error, false);
        return;
    }
    // The count goes up only once the editor has accepted the line; after an error both counts
    // stay as they were.
    ++fDocumentLineCount;
    CUpdateHint hint(static_cast<int32_t>(after + 1), 1);
    UpdateAllViews(nullptr, 2, &hint);
    SetModifiedFlag(TRUE);
}

// Rewrites each row directly in the file, past the cache, so callers must end typing first and
// refresh the cache afterwards. A row the munger refuses is skipped and does not affect the
// result; only an editor error stops the loop and returns false. Rows written before the error
// stay converted.
bool CWKLocalDoc::ConvertLines(long first, long last, int operation, long firstColumn, long messageWhenSkipped)
{
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(fMaximumDocumentWidth) + 1]);
    long skipped = 0, firstSkipped = -1;
    bool ok = true;
    for (long line = first; line <= last; ++line) {
        const char* text = nullptr;
        int32_t length = 0;
        TLocalEditError error = fEditor->GetLineReference(static_cast<int32_t>(line), text, length);
        if (error.IsError()) {
            ReportEditFailure(error, false);
            ok = false;
            break;
        }
        // The text is copied: the editor's window may move while the line is written back.
        std::string copy(text, static_cast<size_t>(length));
        // outLength carries the width limit into the munger and the length of the result out of
        // it, so it has to be set again for each row.
        long outLength = fDocumentWidth;
        long r1 = 0, r2 = 0;
        const int result = ColumnMunger(operation, GetTabBitmap(), kColumnMungerColumns, fConvertTabsToSpaces, out.get(),
                                        &outLength, &r1, &r2, copy.data(), static_cast<long>(copy.size()), firstColumn,
                                        0, nullptr, 0, 0, 0);
        // kcmBoundaryAffected still delivers a usable line in out and counts as success; with
        // every other result the row is left alone.
        if (result != kcmDone && result != kcmBoundaryAffected) {
            if (firstSkipped < 0)
                firstSkipped = line;
            ++skipped;
            continue;
        }
        // A row that comes out identical is not written, which spares the file a needless change.
        if (outLength == static_cast<long>(copy.size()) && memcmp(out.get(), copy.data(), copy.size()) == 0)
            continue;
        error = fEditor->ReplaceLine(static_cast<int32_t>(line), out.get(), static_cast<int32_t>(outLength), nullptr,
                                     nullptr);
        if (error.IsError()) {
            ReportEditFailure(error, false);
            ok = false;
            break;
        }
    }
    if (skipped > 0) {
        // Lines that did not fit stay as they were; the user is told which.
        CString what;
        WKFormatMessage(what, static_cast<UINT>(messageWhenSkipped), nullptr);
        CString text = what + " (" + CString(std::to_string(skipped).c_str()) + (skipped == 1 ? " line, line " : " lines, first line ") +
                       CString(std::to_string(firstSkipped + 1).c_str()) + ")";
        CEditError notice(yeColumnOperation, 0, scoComplete, &text);
        GetEditorApp().ReportEditError(notice, mdoShowLater);
    }
    return ok;
}

// A non-zero direction shifts right, zero shifts left. The amount reaches the munger through the
// firstColumn parameter of ConvertLines.
int CWKLocalDoc::ShiftColumn(long first, long last, long amount, int direction)
{
    // ConvertLines reads from the file, so lines still being typed must be written there first.
    // Ending the session also comes before the clamping, which depends on the line count.
    EndTyping();
    first = std::max(first, 0L);
    // In an empty document last becomes -1, below first, and nothing is done, not even setting the
    // modified flag.
    last = std::min(last, fDocumentLineCount - 1);
    if (first <= last) {
        ConvertLines(first, last, direction ? kcmShiftRight : kcmShiftLeft, amount, kStrColumnOperationSkipped);
        SetModifiedFlag(TRUE);
        // The cached copies of these rows are out of date once the file has been rewritten. They
        // are dealt with before the language and the views are told, as both may ask for the lines
        // again.
        fLineCache->PrepareToReplaceRange(first, last - first + 1);
        if (fLanguage)
            fLanguage->LinesUpdated(first, last - first + 1);
        CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(last - first + 1));
        UpdateAllViews(nullptr, 2, &hint);
    }
    return 1;
}

void CWKLocalDoc::EntabRange(long first, long last) { ConvertRange(first, last, kcmEntab); }

void CWKLocalDoc::DetabRange(long first, long last) { ConvertRange(first, last, kcmDetab); }

// Shared body of EntabRange and DetabRange, which differ only in the munger operation. Unlike
// ShiftColumn it resets the whole cache instead of a range.
void CWKLocalDoc::ConvertRange(long first, long last, int mode)
{
    EndTyping();
    first = std::max(first, 0L);
    last = std::min(last, fDocumentLineCount - 1);
    if (first > last)
        return;
    ConvertLines(first, last, mode, 0, kStrColumnOperationSkipped);
    ResetLineCache();
    SetModifiedFlag(TRUE);
    CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(last - first + 1));
    UpdateAllViews(nullptr, 2, &hint);
    if (fLanguage)
        fLanguage->LinesUpdated(first, last - first + 1);
}

// --- Lines of the editor ---------------------------------------------------------------------------

namespace {

const char* const kLocalRectangleRefused =
    "The clipboard holds no lines here to paste as a rectangle: copy the rectangle first.";

// Editor errors stop a multi-line change; they are reported once.
struct TEditorWriter {
    CWKLocalDoc* document;
    TLocalFileEditor* editor;
    // Once set it is never cleared, so a caller may run a series of operations and test for
    // failure once at the end.
    bool failed = false;
    // Reports the first error only and returns false from then on, even for a later call that
    // succeeded.
    bool Check(TLocalEditError error)
    {
        if (error.IsError() && !failed) {
            failed = true;
            document->ReportEditFailure(error, false);
        }
        return !failed;
    }
    // The text is copied because the editor's reference may not outlast the next write. A null
    // reference gives an empty string.
    bool Read(long line, std::string& text)
    {
        const char* bytes = nullptr;
        int32_t length = 0;
        if (!Check(editor->GetLineReference(static_cast<int32_t>(line), bytes, length)))
            return false;
        text.assign(bytes ? bytes : "", static_cast<size_t>(std::max<int32_t>(length, 0)));
        return true;
    }
    // The flag is tested before the editor is called, so after a failure no further write reaches
    // the file.
    bool Replace(long line, const std::string& text)
    {
        return !failed && Check(editor->ReplaceLine(static_cast<int32_t>(line), text.data(),
                                                    static_cast<int32_t>(text.size()), nullptr, nullptr));
    }
    bool InsertAfter(long after, const std::string& text)
    {
        return !failed &&
               Check(editor->InsertLine(static_cast<int32_t>(after), text.data(), static_cast<int32_t>(text.size())));
    }
    // The line end a line keeps (the editor's code), for putting the line back with it later.
    char End(long line)
    {
        TLocalEditError error;
        const char end = editor->GetLineEnd(static_cast<int32_t>(line), error);
        // The end is returned even when the read failed; callers must look at failed before they
        // use it.
        Check(error);
        return end;
    }
    // Gives a line the end a group kept with it; a group line without one (0: new text) leaves
    // the line's end as it is.
    bool SetEnd(long line, TLineGroup* group, long index)
    {
        const char end = group->GetLineEnd(index);
        return !failed && (end == 0 || Check(editor->SetLineEnd(static_cast<int32_t>(line), end)));
    }
};

// A null reference from the group is treated as an empty line, so one missing text still takes up
// its row.
std::string GroupLine(TLineGroup* group, long index)
{
    long length = 0;
    const unsigned char* bytes = group->GetLineReference(index, &length, nullptr);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)) : std::string();
}

} // namespace

// Adds the range to the group one line per row, each with its line end, for a later restore.
// Without a typing session the text comes straight from the file; during one it has to come from
// the cache through the base class. FALSE can leave the group partly filled.
BOOL CWKLocalDoc::CopyRangeToLineGroup(TUndoLineGroup* group, TRCAddress start, TRCAddress end)
{
    // The lines of an open typing sequence exist only in the cache.
    if (fCurrentTypingCommand) {
        // The group may already hold lines from an earlier copy; only those added from this index
        // on get their line ends here.
        const long before = group ? group->GetLineCount() : 0;
        if (!CTarnvaleDoc::CopyRangeToLineGroup(group, start, end))
            return FALSE;
        // Until its first key is applied a sequence has changed nothing: the document's lines are
        // still the editor's, row for row, and keep the line ends they have there.
        if (fCurrentTypingCommand->GetState() != kcsDone) {
            // Once the first key has been applied, rows may have shifted against the file, and a
            // lookup by row could fetch another line's end. That is why this is limited to a
            // sequence that has not yet changed anything.
            TEditorWriter io{this, fEditor};
            for (long i = before; i < group->GetLineCount(); ++i) {
                long row = 0;
                group->GetLineReference(i, nullptr, &row);
                const char lineEnd = io.End(row);
                if (io.failed)
                    return FALSE;
                group->SetLineEnd(i, lineEnd);
            }
        }
        return TRUE;
    }
    if (!group || start.line < 0 || start.line >= fDocumentLineCount)
        return FALSE;
    // An end past the document means the end of the last row; the large column is cut to the text
    // length below.
    if (end.line >= fDocumentLineCount)
        end = TRCAddress{static_cast<int32_t>(fDocumentLineCount - 1), static_cast<int32_t>(fDocumentWidth)};
    TEditorWriter io{this, fEditor};
    for (long row = start.line; row <= end.line; ++row) {
        std::string text;
        if (!io.Read(row, text))
            return FALSE;
        const long length = static_cast<long>(text.size());
        // Only the first and last rows are cut. From (2, 3) to (4, 5), row 2 gives column 3 to its
        // end, row 3 everything and row 4 columns 0 to 4. In a single row both limits apply.
        const long from = row == start.line ? std::clamp<long>(start.column, 0, length) : 0;
        const long to = row == end.line ? std::clamp<long>(end.column, 0, length) : length;
        const long index = group->AddLine(row, std::max<long>(0, to - from),
                                          reinterpret_cast<const unsigned char*>(text.data()) + from);
        if (index < 0)
            return FALSE;
        // The line goes back with the line end it has now, not the type's.
        const char lineEnd = io.End(row);
        if (io.failed)
            return FALSE;
        group->SetLineEnd(index, lineEnd);
    }
    return TRUE;
}

// Splits the row at the given position, joins the group's first line to the head and its last line
// to the tail, and inserts the lines between as new rows. Returns 1 if every write succeeded and
// sets end to the position just after the inserted text.
int CWKLocalDoc::InsertTextFromLineGroup(TLineGroup* group, TRCAddress at, TRCAddress* end, int /*send*/)
{
    const long n = group ? group->GetLineCount() : 0;
    // Set first, so that the early returns leave a recognisable "no position" rather than whatever
    // the caller had there.
    if (end)
        *end = TRCAddress{-1, -1};
    if (n <= 0) {
        ICC_Check(kICCLogOnly, "%s: called with no lines.", "CWKLocalDoc::RestoreRangeFromLineGroup");
        return 0;
    }
    EndTyping();
    const long width = GetDocumentWidth();
    // Cuts a line to the document width and counts the cut, so that the user can be told
    // afterwards. The cut is made on the joined line: at width 10, a head of 8, a text of 4 and a
    // tail of 2 lose the last 4 characters.
    auto fit = [&](std::string text) {
        if (static_cast<long>(text.size()) > width) {
            text.resize(static_cast<size_t>(width));
            AddPasteLinesTruncated();
        }
        return text;
    };
    TEditorWriter io{this, fEditor};
    const long row = at.line;
    const long column = std::max<long>(0, at.column);
    TRCAddress caret{-1, -1};
    long inserted = 0;
    // At or past the end there is no row to split, so all lines are appended and the column is
    // ignored. With 5 lines the first goes in after row 4; in an empty document it goes in after
    // -1.
    if (fDocumentLineCount == 0 || row >= fDocumentLineCount) {
        const long old = fDocumentLineCount;
        std::string last;
        for (long i = 0; i < n && io.InsertAfter(old - 1 + i, last = fit(GroupLine(group, i))); ++i) {
            ++inserted;
            // The row must exist before it can be given a line end, so this follows each
            // insertion.
            io.SetEnd(old + i, group, i);
        }
        fDocumentLineCount += inserted;
        caret = TRCAddress{static_cast<int32_t>(old + inserted - 1), static_cast<int32_t>(last.size())};
    } else {
        std::string target;
        if (!io.Read(row, target))
            return 0;
        // Blanks reach up to the column, so "abc" with column 6 gets three. This also keeps the
        // column within the string for the two substr calls, which would throw beyond its end.
        if (static_cast<long>(target.size()) < column)
            target.append(static_cast<size_t>(column - static_cast<long>(target.size())), ' ');
        const std::string before = target.substr(0, static_cast<size_t>(column));
        const std::string after = target.substr(static_cast<size_t>(column));
        if (n == 1) {
            const std::string text = GroupLine(group, 0);
            // A single line changes neither the number of rows nor the row's line end, so the
            // group's own end is not used.
            io.Replace(row, fit(before + text + after));
            caret = TRCAddress{static_cast<int32_t>(row),
                               static_cast<int32_t>(std::min<long>(column + static_cast<long>(text.size()), width))};
        } else {
            // Lines a deletion took away come back with the line ends the group kept with them.
            if (io.Replace(row, fit(before + GroupLine(group, 0))))
                io.SetEnd(row, group, 0);
            for (long i = 1; i < n - 1 && io.InsertAfter(row + i - 1, fit(GroupLine(group, i))); ++i) {
                ++inserted;
                io.SetEnd(row + i, group, i);
            }
            const std::string last = GroupLine(group, n - 1);
            if (io.InsertAfter(row + inserted, fit(last + after))) {
                ++inserted;
                io.SetEnd(row + inserted, group, n - 1);
            }
            // Only lines that really went in are counted, which keeps the document in step with
            // the file even when an insertion failed half way.
            fDocumentLineCount += inserted;
            caret = TRCAddress{static_cast<int32_t>(row + inserted), static_cast<int32_t>(last.size())};
        }
    }
    // The rows were written to the file behind the cache's back, so it is reset before the
    // analysis and the views read lines again.
    ResetLineCache();
    ForceAnalysis();
    UpdateAllViews(nullptr, kHintEverything, nullptr);
    SetModifiedFlag(TRUE);
    CheckLineCounts("CWKLocalDoc::InsertTextFromLineGroup", kCountsOutOfSync, kICCLogOnly);
    if (end)
        *end = caret;
    return io.failed ? 0 : 1;
}

// Overwrites existing rows one for one; the number of rows never changes and line ends are left
// alone. The whole range must exist: first 8 with 3 lines in a document of 10 is refused, since 11
// is greater than 10.
int CWKLocalDoc::ReplaceTextFromLineGroup(TLineGroup* group, long first)
{
    const long n = group ? group->GetLineCount() : 0;
    if (n <= 0 || first < 0 || first + n > fDocumentLineCount) {
        ICC_Check(kICCLogOnly, "%s: Attempting replace past EOF (start = %ld; count = %ld; doc = %ld).\n",
                  "CWKLocalDoc::ReplaceTextFromLineGroup", first, n, fDocumentLineCount);
        return 0;
    }
    EndTyping();
    TEditorWriter io{this, fEditor};
    // The condition does the work, so the body is empty; the first failed replacement ends the
    // loop.
    for (long i = 0; i < n && io.Replace(first + i, GroupLine(group, i)); ++i) {
    }
    ResetLineCache();
    if (fLanguage)
        fLanguage->LinesUpdated(first, n);
    UpdateAllViews(nullptr, kHintEverything, nullptr);
    SetModifiedFlag(TRUE);
    CheckLineCounts("CWKLocalDoc::ReplaceTextFromLineGroup", kCountsOutOfSync, kICCLogOnly);
    return io.failed ? 0 : 1;
}

// With kCloseGap the columns are removed and the text to their right moves left; otherwise they
// are overwritten with blanks and nothing moves. fRightBound is exclusive while the munger takes
// an inclusive last column, hence right - 1.
int CWKLocalDoc::DeleteRectangle(CSelectionDescriptor selection, etDocSendToServerOption /*send*/,
                                 etDocUpdateDisplayOption /*display*/, etDocFillWithSpacesOption fill)
{
    EndTyping();
    selection.Normalize();
    const long first = std::max<long>(0, selection.fStart.line);
    const long last = std::min<long>(selection.fEnd.line, fDocumentLineCount - 1);
    const long left = selection.fLeftBound, right = selection.fRightBound;
    if (first > last || right <= left)
        return 1;
    // One blank for each column: bounds 4 and 9 give five blanks for columns 4 to 8.
    const std::string spaces(static_cast<size_t>(right - left), ' ');
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(fMaximumDocumentWidth) + 1]);
    TEditorWriter io{this, fEditor};
    int result = 1;
    for (long row = first; row <= last; ++row) {
        std::string text;
        if (!io.Read(row, text)) {
            result = 0;
            break;
        }
        long outLength = fMaximumDocumentWidth;
        long r1 = 0, r2 = 0;
        const bool closeGap = fill == kCloseGap;
        const int munged = ColumnMunger(closeGap ? kcmDelete : kcmOverwrite, GetTabBitmap(), kColumnMungerColumns,
                                        fConvertTabsToSpaces, out.get(), &outLength, &r1, &r2, text.data(),
                                        static_cast<long>(text.size()), left, right - 1,
                                        closeGap ? nullptr : spaces.data(),
                                        closeGap ? 0 : static_cast<long>(spaces.size()), 0, 0);
        if (munged != kcmDone && munged != kcmBoundaryAffected) {
            // Each refusal code selects its own message, counted from 374 for code 1, so code 2
            // gives 375. The loop stops here, unlike in ConvertLines, but rows already changed
            // stay changed.
            CEditError error(yeColumnOperation, static_cast<UINT>(374 + munged - 1), scoComplete);
            GetEditorApp().ReportEditError(error, mdoShowNow);
            result = 0;
            break;
        }
        std::string changed(out.get(), static_cast<size_t>(outLength));
        // A filled rectangle past the end of a line leaves no trailing blanks behind.
        if (!closeGap && static_cast<long>(text.size()) <= left)
            changed = text;
        if (changed != text && !io.Replace(row, changed)) {
            result = 0;
            break;
        }
    }
    // This also runs after a failure, because earlier rows may already be different in the file.
    ResetLineCache();
    if (fLanguage)
        fLanguage->LinesUpdated(first, last - first + 1);
    CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(last - first + 1));
    UpdateAllViews(nullptr, 2, &hint);
    SetModifiedFlag(TRUE);
    return result;
}

// Inserts the same text at one column in each row of the range. The first row that is refused ends
// the loop, rows above it keep the insertion, and the result is 1 either way. A null text inserts
// nothing.
int CWKLocalDoc::InsertColumn(long first, long last, long rightMargin, long column, const TCoreRorudLine* text)
{
    EndTyping();
    first = std::max(first, 0L);
    last = std::min(last, fDocumentLineCount - 1);
    const std::string insert = text ? std::string(text->GetBytes(), static_cast<size_t>(text->GetLength())) : "";
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(fMaximumDocumentWidth) + 1]);
    TEditorWriter io{this, fEditor};
    for (long row = first; row <= last; ++row) {
        std::string line;
        if (!io.Read(row, line))
            break;
        // With no right margin the whole rest of the line moves, so the new length is known
        // beforehand: 75 characters plus 6 do not fit a width of 80. With a margin the munger
        // decides whether the text fits.
        if (rightMargin < 0 && static_cast<long>(line.size() + insert.size()) > GetDocumentWidth()) {
            CEditError tooLong(yeLineTooLong, 19, scoComplete);
            GetEditorApp().ReportEditError(tooLong, mdoShowNow);
            break;
        }
        long outLength = GetDocumentWidth();
        long r1 = 0, r2 = 0;
        const int munged = ColumnMunger(kcmInsert, GetTabBitmap(), kColumnMungerColumns, fConvertTabsToSpaces,
                                        out.get(), &outLength, &r1, &r2, line.data(), static_cast<long>(line.size()),
                                        column, rightMargin, insert.data(), static_cast<long>(insert.size()), 0, 0);
        if (munged != kcmDone && munged != kcmBoundaryAffected) {
            CEditError error(yeColumnOperation, static_cast<UINT>(374 + munged - 1), scoComplete);
            GetEditorApp().ReportEditError(error, mdoShowNow);
            break;
        }
        if (!io.Replace(row, std::string(out.get(), static_cast<size_t>(outLength))))
            break;
    }
    SetModifiedFlag(TRUE);
    if (first <= last) {
        fLineCache->PrepareToReplaceRange(first, last - first + 1);
        if (fLanguage)
            fLanguage->LinesUpdated(first, last - first + 1);
        CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(last - first + 1));
        UpdateAllViews(nullptr, 2, &hint);
    }
    return 1;
}

// --- Clipboard and paste ---------------------------------------------------------------------------

void CWKLocalDoc::CopyRangeToClipboard(CSelectionDescriptor selection, etDocExpandTabsOption expandTabs)
{
    EndTyping();
    if (selection.fEnd.line >= fDocumentLineCount) {
        // This must come before the rows are loaded, since a row past the end does not exist. The
        // column is the full document width so that all of the last row is taken.
        selection.fEnd = TRCAddress{static_cast<int32_t>(fDocumentLineCount - 1), static_cast<int32_t>(fDocumentWidth)};
    }
    // The end lines must be in the cache for the copy.
    GetLinesIntoCache(selection.fStart.line, 1, 1);
    GetLinesIntoCache(selection.fEnd.line, 1, 1);
    GetLinesIntoCache(selection.fStart.line, selection.fEnd.line - selection.fStart.line + 1, 1);
    if (!gClipboardManager ||
        !gClipboardManager->CopyTextToClipboard(this, selection, kCopyOption, expandTabs, kCloseGap)) {
        CEditError error(yeClipboardTooLarge, 280, scoAbort);
        GetEditorApp().ReportEditError(error, mdoShowNow);
    }
}

void CWKLocalDoc::InsertClipboard(TRCAddress at, TRCAddress* caret)
{
    // The count starts again with each paste; otherwise lines cut in an earlier one would be
    // reported again.
    fPasteLinesTruncated = 0;
    const long lines = gClipboardManager ? gClipboardManager->GetPasteDataLines() : 0;
    if (lines > 0 && !gClipboardManager->IsTextAvailableLocally()) {
        // Only a host holds the lines: they come from there.
        FixUpPasteEndpoints(at, lines, 1);
        PasteFromAlienClipboard(at, lines);
        // The caret stays at the insertion point, as the lines are brought in by a paste manager
        // and PasteFinished does the closing work.
        if (caret)
            *caret = at;
        return;
    }
    InsertTextFromClipboard(at, caret, 1);
}

long CWKLocalDoc::InsertTextFromClipboard(TRCAddress at, TRCAddress* caret, int /*send*/)
{
    const long n = gClipboardManager ? gClipboardManager->GetPasteDataLines() : 0;
    if (n <= 0) {
        if (caret)
            *caret = TRCAddress{0, 0};
        return 0;
    }
    // The lines are gathered in a group first, so that a paste takes the same split and join path
    // as text being put back.
    TUndoLineGroup group;
    for (long i = 0; i < n; ++i) {
        const TCoreRorudLine* line = gClipboardManager->GetPasteData(i, GetTranslator());
        if (!line) {
            ICC_Check(kICCShowAndContinue, "Can't get line for local paste.");
            // A missing line ends the gathering, but the lines collected so far are still
            // inserted.
            break;
        }
        group.AddLine(0, line->GetLength(), reinterpret_cast<const unsigned char*>(line->GetBytes()));
    }
    TRCAddress end{0, 0};
    InsertTextFromLineGroup(&group, at, &end, 1);
    // This has to follow the insertion, which is where the lines that were cut are counted.
    DisplayPasteLinesTruncated();
    if (caret)
        *caret = end;
    return n;
}

int CWKLocalDoc::PasteRectangular(const CSelectionDescriptor& rectangle, etDocUpdateDisplayOption /*display*/)
{
    // Both bounds below 1 mark an ordinary selection. A rectangle starting at column 0 still
    // passes, because its right bound is at least 1.
    if (rectangle.fLeftBound < 1 && rectangle.fRightBound < 1) {
        ICC_Check(kICCLogOnly, "%s: Non-rectangular selection.", "CTarnvaleDoc::PasteRectangular");
        return 0;
    }
    // The lines must be here (a host-held clipboard is read nowhere else).
    const long n = gClipboardManager ? gClipboardManager->GetPasteDataLines() : 0;
    if (n <= 0 || !gClipboardManager->IsTextAvailableLocally()) {
        GetEditorApp().PostCommand(new TEditorInteractCommand(kLocalRectangleRefused));
        return 0;
    }
    // The typing session is ended only after the refusals above, so a paste that is turned away
    // does not interrupt it.
    EndTyping();
    const long first = std::max<long>(0, rectangle.fStart.line);
    const long last = std::min<long>(rectangle.fEnd.line, fDocumentLineCount - 1);
    const long left = rectangle.fLeftBound, right = rectangle.fRightBound;
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(fMaximumDocumentWidth) + 1]);
    TEditorWriter io{this, fEditor};
    for (long row = first; row <= last; ++row) {
        // Clipboard lines repeat when the rectangle is taller: three lines over seven rows are
        // used in the order 0, 1, 2, 0, 1, 2, 0. Surplus clipboard lines are not used.
        const TCoreRorudLine* paste = gClipboardManager->GetPasteData((row - first) % n, GetTranslator());
        if (!paste) {
            ICC_Check(kICCLogOnly, "%s: Couldn't get paste line (%ld).\n", "CWKLocalDoc::PasteRectangular", row);
            break;
        }
        std::string text;
        if (!io.Read(row, text))
            break;
        long outLength = GetDocumentWidth();
        long r1 = 0, r2 = 0;
        const int munged = ColumnMunger(kcmOverwrite, GetTabBitmap(), kColumnMungerColumns, fConvertTabsToSpaces,
                                        out.get(), &outLength, &r1, &r2, text.data(), static_cast<long>(text.size()),
                                        left, right - 1, paste->GetBytes(), paste->GetLength(), 0, 0);
        // A row the munger refuses keeps its text and the loop goes on to the next, whereas
        // DeleteRectangle stops there.
        if (munged == kcmDone || munged == kcmBoundaryAffected)
            io.Replace(row, std::string(out.get(), static_cast<size_t>(outLength)));
    }
    SetModifiedFlag(TRUE);
    ResetLineCache();
    ForceAnalysis();
    UpdateAllViews(nullptr, kHintEverything, nullptr);
    return 1;
}

void CWKLocalDoc::PasteFromAlienClipboard(TRCAddress at, long lines)
{
    CKServerConnection* source = gClipboardManager ? gClipboardManager->GetSourceConnection() : nullptr;
    CString count;
    count.Format("%ld", lines);
    CString text;
    WKFormatMessage(text, 211, count, GetTitle(), source ? source->GetConnectionName() : CString());
    const bool ends = fDocumentLineCount > 0 && at.line < fDocumentLineCount;
    // One or two lines have nothing between their ends, so no manager is started.
    if (ends && lines - 2 <= 0)
        return;
    auto* manager = new CServerToLocalPasteManager(source, ends ? 1 : 0, this, ends ? at.line : fDocumentLineCount - 1,
                                                   ends ? lines - 2 : lines,
                                                   gClipboardManager ? gClipboardManager->GetTranslator() : nullptr);
    // The manager must stay alive after this method returns; PasteFinished deletes it once it is
    // done.
    StartPasteManager(manager, text);
}

void CWKLocalDoc::PasteFinished(CPasteManager* manager, long /*linesAdded*/)
{
    // A manager that is not the active one is ignored and not deleted, so a late call cannot end
    // the paste now running.
    if (manager != fActivePasteManager)
        return;
    // The pointer is cleared before the delete, so nothing that runs during destruction can reach
    // the dying manager through the document.
    fActivePasteManager = nullptr;
    delete manager;
    fBusy = FALSE;
    ResetLineCache();
    ForceAnalysis();
    UpdateAllViews(nullptr, kHintEverything, nullptr);
    SetModifiedFlag(TRUE);
    DisplayPasteLinesTruncated();
    // Here a mismatch is shown to the user, while the checks after local edits only log it.
    CheckLineCounts("CWKLocalDoc::PasteFinished", kCountsOutOfSync, kICCShowAndContinue);
}
