// Local document editing: every change goes to the line cache and the file editor at once.
#include "documents/tarnldoc.h"

#include "app/tarnvaleapp.h"
#include "documents/cacheman.h"
#include "documents/cmdtyping.h"
#include "documents/colmunge.h"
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
