// Local document editing: every change goes to the line cache and the file editor at once.
#include "documents/tarnldoc.h"

#include "app/tarnvaleapp.h"
#include "documents/cacheman.h"
#include "documents/cmdtyping.h"
#include "documents/colmunge.h"
#include "documents/linegroup.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "view/language.h"
#include "view/updatehint.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

const long kStrColumnOperationSkipped = 375;   // "Line too small for the column operation"
const char* const kCountsOutOfSync = "%s: File (%ld) and document (%ld) line counts out of sync.";

} // namespace

void CWKLocalDoc::EndTyping()
{
    if (fCurrentTypingCommand) {
        CheckLineCounts("CWKLocalDoc::EndTyping", kCountsOutOfSync, kICCLogOnly);
        const long lastNew = std::min(fTypingNewEnd, fDocumentLineCount - 1);
        const long newCount = std::max<long>(0, lastNew - fTypingNewStart + 1);
        const long oldCount = fTypingIntoEmptyDocument ? 0 : fTypingOldEnd - fTypingOldStart + 1;
        TEditorTypingCommand* typing = fCurrentTypingCommand;
        const long start = fTypingNewStart;
        fCurrentTypingCommand = nullptr;
        fTypingNewStart = fTypingOldStart = fTypingOldEnd = fTypingNewEnd = 0;
        typing->EndTyping();
        IssueReplaceLines(start, oldCount, newCount);
        CheckLineCounts("CWKLocalDoc::EndTyping", kCountsOutOfSync, kICCLogOnly);
    }
    fTypingIntoEmptyDocument = fDocumentLineCount == 0;
    CheckAssertions();
}

void CWKLocalDoc::IssueReplaceLines(long first, long oldCount, long newCount)
{
    if (IsTraceFileOpen())
        DebugMessage("%s: replacing %ld lines with %ld lines starting at %ld.\n", "CWKLocalDoc::IssueReplaceLines",
                     oldCount, newCount, first);
    TLocalEditError error;
    if (newCount < oldCount) {
        error = fEditor->DeleteLines(static_cast<int32_t>(first), static_cast<int32_t>(oldCount - newCount));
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
        error = fEditor->InsertLine(static_cast<int32_t>(line - 1), cached->GetBytes(), cached->GetLength());
        --newCount, ++line;
    }
    if (error.IsError()) {
        ReportEditFailure(error, false);
        return;
    }
    fLineCache->Unlock();
}

int CWKLocalDoc::DeleteRange(long startRow, long startColumn, long endRow, long endColumn, etDocSendToServerOption send,
                             etDocUpdateDisplayOption display)
{
    if ((startRow == endRow && startColumn == endColumn) || endRow < startRow || startRow < 0 ||
        startRow >= fDocumentLineCount)
        return 1;
    if (IsTraceFileOpen())
        DebugMessage("%s: delete (%ld, %ld)->(%ld, %ld); updateFile = %ld; updateDisplay = %ld.\n",
                     "CWKLocalDoc::DeleteRange", startRow, startColumn, endRow, endColumn, static_cast<long>(send),
                     static_cast<long>(display));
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
        TCoreRorudLine* line = fLineCache->GetLineForModification(startRow, 0);
        if (!line)
            return 1;
        std::string text(line->GetBytes(), static_cast<size_t>(line->GetLength()));
        if (static_cast<long>(text.size()) > startColumn)
            text.resize(static_cast<size_t>(startColumn));
        else
            text.append(static_cast<size_t>(startColumn - static_cast<long>(text.size())), ' ');
        if (endRow < fDocumentLineCount) {
            if (const TCoreRorudLine* last = fLineCache->GetLine(endRow, 0); last && last->GetLength() > endColumn)
                text.append(last->GetBytes() + endColumn, static_cast<size_t>(last->GetLength() - endColumn));
        }
        if (static_cast<long>(text.size()) > fMaximumDocumentWidth) {
            CEditError tooLong(yeLineTooLong, 19, scoComplete);
            GetTarnvaleApp().ReportEditError(tooLong, mdoShowNow);
            return 1;
        }
        line = fLineCache->GetLineForModification(startRow, 0);
        line->GetText() = CString(text.data(), static_cast<int>(text.size()));
        if (toFile)
            error = fEditor->ReplaceLine(static_cast<int32_t>(startRow), text.data(), static_cast<int32_t>(text.size()),
                                         nullptr, nullptr);
        const long lastRow = std::min(endRow, fDocumentLineCount - 1);
        const long removed = lastRow - startRow;
        if (removed > 0) {
            fLineCache->DeleteLines(startRow + 1, removed);
            if (toFile && !error.IsError())
                error = fEditor->DeleteLines(static_cast<int32_t>(startRow + 1), static_cast<int32_t>(removed));
            fDocumentLineCount -= removed;
        }
        if (display == kUpdateDisplay) {
            CUpdateHint first(static_cast<int32_t>(startRow), 1, static_cast<int32_t>(startColumn));
            UpdateAllViews(nullptr, 2, &first);
            CUpdateHint gone(static_cast<int32_t>(startRow + 1), static_cast<int32_t>(removed));
            UpdateAllViews(nullptr, 3, &gone);
        }
    } else {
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
    if (fLanguage && fDocumentLineCount > 0)
        fLanguage->LinesUpdated(startRow, std::min(2L, fDocumentLineCount - startRow));
    return 1;
}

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
    ++fDocumentLineCount;
    CUpdateHint hint(static_cast<int32_t>(after + 1), 1);
    UpdateAllViews(nullptr, 2, &hint);
    SetModifiedFlag(TRUE);
}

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
        long outLength = fDocumentWidth;
        long r1 = 0, r2 = 0;
        const int result = ColumnMunger(operation, GetTabBitmap(), kColumnMungerColumns, fConvertTabsToSpaces, out.get(),
                                        &outLength, &r1, &r2, copy.data(), static_cast<long>(copy.size()), firstColumn,
                                        0, nullptr, 0, 0, 0);
        if (result != kcmDone && result != kcmBoundaryAffected) {
            if (firstSkipped < 0)
                firstSkipped = line;
            ++skipped;
            continue;
        }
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
        GetTarnvaleApp().ReportEditError(notice, mdoShowLater);
    }
    return ok;
}

int CWKLocalDoc::ShiftColumn(long first, long last, long amount, int direction)
{
    EndTyping();
    first = std::max(first, 0L);
    last = std::min(last, fDocumentLineCount - 1);
    if (first <= last) {
        ConvertLines(first, last, direction ? kcmShiftRight : kcmShiftLeft, amount, kStrColumnOperationSkipped);
        SetModifiedFlag(TRUE);
        fLineCache->PrepareToReplaceRange(first, last - first + 1);
        if (fLanguage)
            fLanguage->LinesUpdated(first, last - first + 1);
        CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(last - first + 1));
        UpdateAllViews(nullptr, 2, &hint);
    }
    return 1;
}

void CWKLocalDoc::EntabRange(long first, long last)
{
    EndTyping();
    first = std::max(first, 0L);
    last = std::min(last, fDocumentLineCount - 1);
    if (first > last)
        return;
    ConvertLines(first, last, kcmEntab, 0, kStrColumnOperationSkipped);
    ResetLineCache();
    SetModifiedFlag(TRUE);
    CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(last - first + 1));
    UpdateAllViews(nullptr, 2, &hint);
    if (fLanguage)
        fLanguage->LinesUpdated(first, last - first + 1);
}

void CWKLocalDoc::DetabRange(long first, long last)
{
    EndTyping();
    first = std::max(first, 0L);
    last = std::min(last, fDocumentLineCount - 1);
    if (first > last)
        return;
    ConvertLines(first, last, kcmDetab, 0, kStrColumnOperationSkipped);
    ResetLineCache();
    SetModifiedFlag(TRUE);
    CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(last - first + 1));
    UpdateAllViews(nullptr, 2, &hint);
    if (fLanguage)
        fLanguage->LinesUpdated(first, last - first + 1);
}

// --- Line groups: the undo copies of typing and other commands --------------------------------

BOOL CWKLocalDoc::CopyRangeToLineGroup(TUndoLineGroup* group, TRCAddress start, TRCAddress end)
{
    // The lines of an open typing sequence exist only in the cache.
    if (fCurrentTypingCommand)
        return CTarnvaleDoc::CopyRangeToLineGroup(group, start, end);
    if (!group || start.line < 0 || start.line >= fDocumentLineCount)
        return FALSE;
    if (end.line >= fDocumentLineCount)
        end = TRCAddress{static_cast<int32_t>(fDocumentLineCount - 1), static_cast<int32_t>(fDocumentWidth)};
    for (long row = start.line; row <= end.line; ++row) {
        const char* text = nullptr;
        int32_t length = 0;
        TLocalEditError error = fEditor->GetLineReference(static_cast<int32_t>(row), text, length);
        if (error.IsError()) {
            ReportEditFailure(error, false);
            return FALSE;
        }
        const long from = row == start.line ? std::clamp<long>(start.column, 0, length) : 0;
        const long to = row == end.line ? std::clamp<long>(end.column, 0, length) : length;
        const long n = std::max<long>(0, to - from);
        if (group->AddLine(row, n, reinterpret_cast<const unsigned char*>(text) + from) < 0)
            return FALSE;
    }
    return TRUE;
}

namespace {

std::string GroupLine(TLineGroup* group, long index)
{
    long length = 0;
    const unsigned char* bytes = group->GetLineReference(index, &length, nullptr);
    return bytes && length > 0 ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length))
                               : std::string();
}

} // namespace

int CWKLocalDoc::InsertTextFromLineGroup(TLineGroup* group, TRCAddress at, TRCAddress* end, int)
{
    const long n = group ? group->GetLineCount() : 0;
    if (n <= 0) {
        ICC_Check(kICCLogOnly, "%s: called with no lines.", "CWKLocalDoc::RestoreRangeFromLineGroup");
        return 1;
    }
    EndTyping();
    TRCAddress caret{-1, -1};
    TLocalEditError error;
    const long row = at.line;
    const long column = std::max<long>(0, at.column);
    if (fDocumentLineCount == 0 || row >= fDocumentLineCount) {
        // Behind the last line.
        ResetLineCache();
        long inserted = 0;
        std::string text;
        for (long i = 0; i < n && !error.IsError(); ++i) {
            text = GroupLine(group, i);
            error = fEditor->InsertLine(static_cast<int32_t>(fDocumentLineCount + inserted - 1), text.data(),
                                        static_cast<int32_t>(text.size()));
            if (!error.IsError())
                ++inserted;
        }
        fDocumentLineCount += inserted;
        if (inserted > 0)
            caret = TRCAddress{static_cast<int32_t>(fDocumentLineCount - 1), static_cast<int32_t>(text.size())};
    } else if (n == 1) {
        GetLinesIntoCache(row, 1, 1);
        TCoreRorudLine* line = fLineCache->GetLineForModification(row, 0);
        if (!line) {
            ICC_Check(kICCLogOnly, "%s: called on uncached line.", "CWKLocalDoc::RestoreRangeFromLineGroup");
            return 1;
        }
        std::string text(line->GetBytes(), static_cast<size_t>(line->GetLength()));
        if (static_cast<long>(text.size()) < column)
            text.append(static_cast<size_t>(column - static_cast<long>(text.size())), ' ');
        const std::string piece = GroupLine(group, 0);
        text.insert(static_cast<size_t>(column), piece);
        line->GetText() = CString(text.data(), static_cast<int>(text.size()));
        IssueReplaceLines(row, 1, 1);
        caret = TRCAddress{static_cast<int32_t>(row), static_cast<int32_t>(column + static_cast<long>(piece.size()))};
    } else {
        // The first group line ends the text before the column, the last one begins the text after
        // it, and the lines between go in whole.
        const char* bytes = nullptr;
        int32_t length = 0;
        error = fEditor->GetLineReference(static_cast<int32_t>(row), bytes, length);
        if (!error.IsError()) {
            std::string head(bytes, static_cast<size_t>(length));
            std::string rest;
            if (static_cast<long>(head.size()) > column) {
                rest = head.substr(static_cast<size_t>(column));
                head.resize(static_cast<size_t>(column));
            } else {
                head.append(static_cast<size_t>(column - static_cast<long>(head.size())), ' ');
            }
            head += GroupLine(group, 0);
            const std::string last = GroupLine(group, n - 1);
            const std::string tail = last + rest;
            error = fEditor->ReplaceLine(static_cast<int32_t>(row), head.data(), static_cast<int32_t>(head.size()), nullptr,
                                         nullptr);
            long inserted = 0;
            for (long i = 1; i < n && !error.IsError(); ++i) {
                const std::string text = i == n - 1 ? tail : GroupLine(group, i);
                error = fEditor->InsertLine(static_cast<int32_t>(row + i - 1), text.data(), static_cast<int32_t>(text.size()));
                if (!error.IsError())
                    ++inserted;
            }
            fDocumentLineCount += inserted;
            if (inserted == n - 1)
                caret = TRCAddress{static_cast<int32_t>(row + n - 1), static_cast<int32_t>(last.size())};
        }
        ResetLineCache();
    }
    if (error.IsError())
        ReportEditFailure(error, false);
    CUpdateHint hint(static_cast<int32_t>(std::max(0L, std::min(row, fDocumentLineCount - 1))),
                     static_cast<int32_t>(std::max(1L, fDocumentLineCount - row)));
    UpdateAllViews(nullptr, 2, &hint);
    ForceAnalysis();
    SetModifiedFlag(TRUE);
    // provisional: the document's script object is missing; no script waits for the method.
    CheckLineCounts("CWKLocalDoc::InsertTextFromLineGroup", kCountsOutOfSync, kICCLogOnly);
    if (end)
        *end = caret;
    return 1;
}

int CWKLocalDoc::ReplaceTextFromLineGroup(TLineGroup* group, long first)
{
    const long n = group ? group->GetLineCount() : 0;
    if (n <= 0 || first < 0 || first + n > fDocumentLineCount) {
        ICC_Check(kICCLogOnly, "%s: Attempting replace past EOF (start = %ld; count = %ld; doc = %ld).\n",
                  "CWKLocalDoc::ReplaceTextFromLineGroup", first, n, fDocumentLineCount);
        return 0;
    }
    EndTyping();
    for (long i = 0; i < n; ++i) {
        const std::string text = GroupLine(group, i);
        TLocalEditError error =
            fEditor->ReplaceLine(static_cast<int32_t>(first + i), text.data(), static_cast<int32_t>(text.size()), nullptr, nullptr);
        if (error.IsError()) {
            ReportEditFailure(error, false);
            break;
        }
    }
    ResetLineCache();
    SetModifiedFlag(TRUE);
    CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(n));
    UpdateAllViews(nullptr, 2, &hint);
    if (fLanguage)
        fLanguage->LinesUpdated(first, n);
    CheckLineCounts("CWKLocalDoc::ReplaceTextFromLineGroup", kCountsOutOfSync, kICCLogOnly);
    return 1;
}

long CWKLocalDoc::CountCharactersInRange(long first, long count)
{
    first = std::max(first, 0L);
    count = std::min(count, fDocumentLineCount - first);
    long total = 0;
    for (long line = first; line < first + count; ++line) {
        const char* text = nullptr;
        int32_t length = 0;
        if (fEditor->GetLineReference(static_cast<int32_t>(line), text, length).IsError())
            return -1;
        total += length;
    }
    return total;
}
