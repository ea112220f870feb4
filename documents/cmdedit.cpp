/*
 * Carries out edits on a CTarnvaleDoc (delete, cut, paste, insert, replace, column and tab
 * changes, width) as well as copies to the clipboard. Preflight returns FALSE while a command must
 * wait for lines or a quiescent document; DoIt then edits and stores what UndoIt needs. For text,
 * local documents are undone from saved line groups, host documents through ServerUndo and
 * ServerRedo. A command refused in Preflight still returns TRUE there, so that DoIt can run,
 * release the cache setup and leave the text alone.
 */
#include "documents/cmdedit.h"

#include "documents/editorapp.h"
#include "documents/clipmgr.h"
#include "text/linegroup.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "documents/language.h"

#include <algorithm>
#include <cstring>

namespace {

const long kStrLineTooLong = 19;         // "The resulting line would be too long."
const long kStrPasteTooLong = 182;       // "Unable to paste because it would create a line that's too long."
const long kStrLocalCopyTooLarge = 364;  // "The selection has %1 lines, but only %2 lines are allowed ..."
const long kStrInsertTooLong = 388;      // "Line %3 of the insertion exceeds Yarlo's maximum line length."
// Rows asked for in one request by a local copy from a host document. Rows 0 to 119 go out as
// three requests, starting at 0, 50 and 100.
const long kLocalCopyRequestLines = 50;

// Chooses between host undo and saved line groups throughout this code. A null document counts as
// local.
bool IsHost(CTarnvaleDoc* document) { return document && document->IsServerDocument(); }

long Rows(const CSelectionDescriptor& range) { return range.fEnd.line - range.fStart.line + 1; }

// A line without a reference counts as length 0, so the line has to be in the cache before its
// length is relied on.
long LineLength(CTarnvaleDoc* document, long line)
{
    const TCoreRorudLine* value = document->GetLineReference(line);
    return value ? value->GetLength() : 0;
}

// A delete or paste that started past the end of its line padded the line with blanks up to its
// start column; its undo puts back the text and then cuts the line back to its length before.
void CutBackStartLine(CTarnvaleDoc* document, long line, long length)
{
    // The undo may have left fewer lines than before, so the row is checked against the current
    // count first.
    if (line < 0 || line >= document->GetLineCount())
        return;
    // Without the line in the cache LineLength would answer 0 and the padding would stay.
    document->GetLinesIntoCache(line, 1, 1);
    const long now = LineLength(document, line);
    // With a stored length of 5 and a line now 12 long, columns 5 to 12 are deleted. A line
    // already at 5 or shorter is left alone.
    if (now > length)
        document->DeleteRange(line, length, line, now, kSendToServer, kUpdateDisplay);
}

// Turns a command into one that does nothing and cannot be undone, and queues the message with
// mdoShowLater. State and flag come in by reference because this is a free function without access
// to the command.
void Refuse(etCommandState& state, int32_t& undoable, long message)
{
    state = kcsRefused;
    undoable = 0;
    CEditError error(yeLineTooLong, message, scoAbort);
    GetEditorApp().ReportEditError(error, mdoShowLater);
}

// Delete, paste and the tab commands call this only when no host reply is going to end the edit.
void ResumeScript(CTarnvaleDoc* document)
{
    document->NotifyScriptProxy();
}

// An empty stream range: both ends are the same address.
CSelectionDescriptor Caret(TRCAddress at) { return CSelectionDescriptor(at, at, CSelectionDescriptor::kStreamSelection); }

// Uses kEndOfLineColumn for the end, so the length of the last line need not be known. Bounds 0
// and -1 mark a stream.
CSelectionDescriptor WholeLines(long first, long last)
{
    return CSelectionDescriptor(first, 0, last, kEndOfLineColumn, 0, -1);
}

} // namespace

// --- Delete ------------------------------------------------------------------------------------

TEditorDeleteCommand::TEditorDeleteCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range,
                                           CDocView* view, etDocFillWithSpacesOption fill)
    : fFill(fill)
{
    fTarget = document;
    // fInitialRange stays as the user selected it and is what undo selects again. fResultRange is
    // pinned to the document in Preflight and is what gets deleted.
    fInitialRange = fResultRange = range;
    fView = view;
    fUndoText.LoadString(IDS_UNDO_DELETE);
    fUndoable = 1;
    fChangesDocument = 1;
    fCommandState = kcsConstructed;
}

// Waits for the lines first and then for the document to be quiescent. Only after that can the
// range be pinned and judged against the real text.
int TEditorDeleteCommand::Preflight()
{
    if (!PreflightRange(fResultRange.fStart, fResultRange.fEnd))
        return FALSE;
    if (!fTarget->Quiescent())
        return FALSE;
    // Pinning comes before DeletionOK so that the check sees the same range that Delete will
    // remove.
    PinSelectionToValidRange(fResultRange);
    if (DeletionOK(fResultRange)) {
        fCommandState = kcsReady;
        return TRUE;
    }
    // TRUE is still returned after a refusal: the command has nothing to wait for, and DoIt must
    // run to end the cache setup.
    Refuse(fCommandState, fUndoable, kStrLineTooLong);
    return TRUE;
}

// The common step of the first run and the local redo. If the document does not delete, the range
// is selected again, since the callers have already moved the caret to its start.
void TEditorDeleteCommand::Delete()
{
    if (fTarget->DeleteSelection(fResultRange, kSendToServer, kUpdateDisplay, fFill))
        fTarget->SetSelectionTo(fInitialRange.fStart);
    else
        fTarget->SetSelectionTo(fResultRange, nullptr);
}

// Shared by delete and cut. An empty range just loses its undo, and a refused command or a failed
// undo setup leaves the text as it is. Each of these paths still reaches the lines at the end that
// release the cache setup and restore the display lock.
void TEditorDeleteCommand::DeleteWithUndo()
{
    const int lock = fTarget->SetDisplayLock(1);
    if (fResultRange.fStart == fResultRange.fEnd) {
        fUndoable = 0;
    } else if (fCommandState == kcsReady) {
        // The text has to be saved before it is deleted. If this returns false, nothing is
        // deleted.
        if (SafeUndoSetup(IDS_UNDO_WARNING_NO_MEMORY, IDS_UNDO_BUTTON_DELETE, fInitialRange, nullptr)) {
            // Measured before the edit, because a delete starting behind the end of the line pads
            // it with blanks. CutBackStartLine needs the unpadded length.
            fStartLineLength = LineLength(fTarget, fResultRange.fStart.line);
            fTarget->SetSelectionTo(fResultRange.fStart);
            fTarget->EndCacheSetup();
            fTarget->BeginTransaction();
            // Read before the edit and handed to NoteRequestSent after it. Read any later, the
            // value could already include the request this edit sends.
            const long sent = fTarget->LastColumnRequest();
            Delete();
            NoteRequestSent(sent);
            fTarget->EndTransaction(1);
        }
    }
    // A refusal must stay visible in the state, while all other outcomes count as done.
    fCommandState = fCommandState == kcsRefused ? kcsRefused : kcsDone;
    fTarget->EndCacheSetup();
    fTarget->SetDisplayLock(lock);
    if (!IsHost(fTarget))
        ResumeScript(fTarget);
}

int TEditorDeleteCommand::DoIt()
{
    DeleteWithUndo();
    return 1;
}

// Host documents ask the server to undo. Local ones put back the saved lines, by replacing rows
// for a rectangle and by inserting for a stream.
void TEditorDeleteCommand::UndoIt()
{
    fTarget->SetSelectionTo(fInitialRange.fStart);
    const bool rectangle = fInitialRange.fLeftBound > 0 || fInitialRange.fRightBound > 0;
    if (IsHost(fTarget)) {
        // A stream within one row needs only that row back from the host. A rectangle or several
        // rows use the general call.
        if (fInitialRange.fStart.line == fInitialRange.fEnd.line && !rectangle)
            fTarget->ServerUndo(fInitialRange.fStart.line, 1, 1);
        else
            fTarget->ServerUndo(0, -1, 0);
    } else if (fUndoLineGroup) {
        // Deleting a rectangle leaves its rows in place, so they are overwritten. A stream's text
        // is gone and is inserted again at the start.
        if (rectangle) {
            fTarget->ReplaceTextFromLineGroup(fUndoLineGroup, fInitialRange.fStart.line);
        } else {
            // Insert first, then cut: the blanks to remove stand behind the text that has just
            // come back.
            fTarget->InsertTextFromLineGroup(fUndoLineGroup, fResultRange.fStart, nullptr, 1);
            CutBackStartLine(fTarget, fResultRange.fStart.line, fStartLineLength);
        }
        fTarget->InvalidateLineDisplay(fInitialRange.fStart.line, Rows(fInitialRange));
    }
    fTarget->SetSelectionTo(fInitialRange, nullptr);
    fTarget->Activate();
    fCommandState = kcsUndone;
}

// The local redo runs Delete on the same pinned range and makes no new copy; the one from the
// first run serves the next undo as well.
void TEditorDeleteCommand::RedoIt()
{
    fTarget->SetSelectionTo(fInitialRange.fStart);
    if (IsHost(fTarget))
        fTarget->ServerRedo(0, -1, 0);
    else
        Delete();
    fCommandState = kcsDone;
    fTarget->Activate();
}

// --- Cut -----------------------------------------------------------------------------------------

TEditorCutCommand::TEditorCutCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range, CDocView* view,
                                     etDocFillWithSpacesOption fill, etDocExpandTabsOption expand)
    : TEditorDeleteCommand(document, range, view, fill), fExpand(expand)
{
    // Replaces the delete text that the base constructor has just loaded.
    fUndoText.LoadString(IDS_UNDO_CUT);
}

int TEditorCutCommand::DoIt()
{
    // Copies before the text disappears, and only when ready, so a refused cut leaves the
    // clipboard as it was.
    if (fCommandState == kcsReady)
        fTarget->CopyRangeToClipboard(fInitialRange, fExpand);
    DeleteWithUndo();
    return 1;
}

// --- Copy ------------------------------------------------------------------------------------------

TEditorCopyCommand::TEditorCopyCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range,
                                       CDocView* view, etDocExpandTabsOption expand)
    : fExpand(expand)
{
    // fUndoable and fChangesDocument are not set here, unlike in the edits: a copy leaves the text
    // alone.
    fTarget = document;
    fInitialRange = fResultRange = range;
    fView = view;
    fUndoText.LoadString(IDS_UNDO_COPY);
    fCommandState = kcsConstructed;
}

// Needs only the lines. Unlike delete, it does not wait for a quiescent document.
int TEditorCopyCommand::Preflight()
{
    if (!PreflightRange(fInitialRange.fStart, fInitialRange.fEnd))
        return FALSE;
    fCommandState = kcsReady;
    return TRUE;
}

int TEditorCopyCommand::DoIt()
{
    if (fCommandState != kcsRefused) {
        // Preflight left the range as it was asked for, so it is pinned here, just before the copy
        // reads it.
        PinSelectionToValidRange(fInitialRange);
        fTarget->CopyRangeToClipboard(fInitialRange, fExpand);
    }
    fTarget->EndCacheSetup();
    fCommandState = fCommandState == kcsRefused ? kcsRefused : kcsDone;
    return 1;
}

TEditorCopyLocalCommand::TEditorCopyLocalCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range,
                                                 CDocView* view, etDocExpandTabsOption expand)
    : TEditorCopyCommand(document, range, view, expand)
{
}

// Sends the requests once and then, on each further call, checks whether all rows have arrived.
// Too large a selection is refused before anything is requested.
int TEditorCopyLocalCommand::Preflight()
{
    const long rows = Rows(fInitialRange);
    // All rows must be in the cache at the same time, so a selection larger than the cache could
    // never become ready.
    const long allowed = fTarget->GetCacheMaxFullLines();
    if (rows > allowed) {
        fCommandState = kcsRefused;
        CString count, limit;
        count.Format("%ld", rows);
        limit.Format("%ld", allowed);
        // The two strings fill %1 and %2 of the message: the selected rows and the allowed rows.
        CEditError error(yeTooManyLocalLines, kStrLocalCopyTooLarge, scoAbort, nullptr, &count, &limit);
        GetEditorApp().ReportEditError(error, mdoShowLater);
        return TRUE;
    }
    // kcsWaiting means an earlier call has already opened the cache setup and sent the requests,
    // so a repeated call must not do so again.
    if (fCommandState != kcsWaiting) {
        fTarget->BeginCacheSetup();
        if (IsHost(fTarget))
            for (long row = fInitialRange.fStart.line; row <= fInitialRange.fEnd.line; row += kLocalCopyRequestLines)
                fTarget->GetLinesIntoCache(row, kLocalCopyRequestLines, 1);
    }
    if (IsHost(fTarget)) {
        // Rows behind the document never arrive. A selection up to row 200 in a document of 100
        // lines is checked up to row 99 only.
        const long last = std::min<long>(fInitialRange.fEnd.line, fTarget->GetLineCount() - 1);
        for (long row = fInitialRange.fStart.line; row <= last; ++row)
            if (!fTarget->GetLineReference(row)) {
                fCommandState = kcsWaiting;
                return FALSE;
            }
    }
    fTarget->EndCacheSetup();
    fCommandState = kcsReady;
    return TRUE;
}

int TEditorCopyLocalCommand::DoIt()
{
    return TEditorCopyCommand::DoIt();
}

// --- Paste ---------------------------------------------------------------------------------------

TEditorPasteCommand::TEditorPasteCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range,
                                         CDocView* view)
{
    fTarget = document;
    fInitialRange = fResultRange = range;
    fView = view;
    fUndoText.LoadString(IDS_UNDO_PASTE);
    fUndoable = 1;
    fChangesDocument = 1;
    fCommandState = kcsConstructed;
}

TEditorPasteCommand::~TEditorPasteCommand()
{
    // The redo copy is made by UndoIt and belongs to this command. It is null if no local undo has
    // run, which delete accepts.
    delete fRedoLineGroup;
}

// Waits for the lines touched, then works out whether the joined lines would fit the text width.
// An empty document has no lines to wait for, an empty clipboard or a rectangle skips the width
// check.
int TEditorPasteCommand::Preflight()
{
    const long count = fTarget->GetLineCount();
    if (count > 0) {
        // A paste behind the last line needs the last line only.
        CSelectionDescriptor lines = fInitialRange;
        // In a document of 10 lines, a paste at row 12 waits for row 9. The copy is clipped,
        // fInitialRange itself is not.
        lines.fStart.line = std::min<int32_t>(lines.fStart.line, static_cast<int32_t>(count - 1));
        lines.fEnd.line = std::min<int32_t>(lines.fEnd.line, static_cast<int32_t>(count - 1));
        if (!PreflightRange(lines.fStart, lines.fEnd))
            return FALSE;
        if (IsHost(fTarget) && !fTarget->Quiescent())
            return FALSE;
    }
    const long p = gClipboardManager ? gClipboardManager->GetPasteDataLines() : 0;
    fCommandState = kcsReady;
    // Returning on p == 0 also covers a missing clipboard manager, so the pointer can be used
    // below without another check.
    if (p == 0 || IsRectangle(fInitialRange))
        return TRUE;
    const long w = fTarget->GetTextWidth();
    const long f = gClipboardManager->GetFirstLineLength();
    // A single pasted line is already counted in f, so l is 0 then.
    const long l = p < 2 ? 0 : gClipboardManager->GetLastLineLength();
    const bool sameRow = fInitialRange.fStart.line == fInitialRange.fEnd.line;
    const long s = count > 0 ? LineLength(fTarget, fInitialRange.fStart.line) : 0;
    const long e = count > 0 ? LineLength(fTarget, std::min<long>(fInitialRange.fEnd.line, count - 1)) : 0;
    const long c1 = fInitialRange.fStart.column, c2 = fInitialRange.fEnd.column;
    bool allowed;
    // One pasted line joins what stands before c1 and after c2. With s = 70, columns 10 to 20, f =
    // 25 and w = 80 the result is 10 - 20 + 70 + 25 = 85, which is refused. With several lines,
    // the first one follows c1 and the last one precedes the rest after c2, so both sums must fit.
    if (p == 1)
        allowed = (sameRow ? c1 - c2 + s + f : c1 - c2 + e + f) <= w;
    else
        allowed = c1 + f <= w && (sameRow ? s - c2 + l : e - c2 + l) <= w;
    // Lines wider than the document (from another program) are cut with a warning instead.
    if (!allowed && f <= w && l <= w)
        Refuse(fCommandState, fUndoable, sameRow ? kStrLineTooLong : kStrPasteTooLong);
    return TRUE;
}

int TEditorPasteCommand::DoIt()
{
    // Comes before the test for a refusal, so that a refused paste does not keep the cache setup
    // open.
    fTarget->EndCacheSetup();
    if (fCommandState == kcsRefused)
        return 1;
    PinSelectionToValidRange(fInitialRange);
    if (SafeUndoSetup(IDS_UNDO_WARNING_NO_MEMORY, IDS_UNDO_BUTTON_PASTE, fInitialRange, nullptr)) {
        if (IsRectangle(fInitialRange)) {
            if (!fTarget->PasteRectangular(fInitialRange, kUpdateDisplay)) {
                // Nothing was pasted: nothing to undo.
                fUndoable = 0;
                fCommandState = kcsDone;
                return 1;
            }
            // A rectangular paste stays within its own rows, so the result covers the same range
            // as the selection.
            fResultRange = fInitialRange;
        } else {
            // Taken before the delete and insert, which may pad the line. UndoIt cuts it back to
            // this length.
            fStartLineLength = LineLength(fTarget, fInitialRange.fStart.line);
            fTarget->BeginTransaction();
            // Not displayed on its own: the insert follows at once, and the display update below
            // covers both steps.
            fTarget->DeleteSelection(fInitialRange, kSendToServer, kDontUpdateDisplay, kCloseGap);
            fResultRange.fStart = fResultRange.fEnd = fInitialRange.fStart;
            fResultRange.fLeftBound = 0, fResultRange.fRightBound = -1;
            // InsertClipboard reports through this where the pasted text ends. A result end of (0,
            // 0) makes the code below refresh all views instead of a row range.
            TRCAddress end{0, 0};
            fTarget->InsertClipboard(fResultRange.fStart, &end);
            fResultRange.fEnd = end;
            if (end.line == 0 && end.column == 0 && fResultRange.fStart == end) {
                fUndoable = 0;
                GetEditorApp().GlobalDisableUndo();
            }
        }
    }
    fCommandState = kcsDone;
    if (fResultRange.fEnd.line == 0 && fResultRange.fEnd.column == 0) {
        fTarget->UpdateAllViews(nullptr, kHintEverything, nullptr);
    } else if (IsRectangle(fInitialRange)) {
        PrepareDisplayUpdate(fInitialRange.fStart.line, Rows(fInitialRange), Rows(fInitialRange));
    } else {
        // Passes the row counts before and after. Pasting five rows over a selection of three
        // gives 3 and 5, so the lines below can move.
        PrepareDisplayUpdate(fResultRange.fStart.line, Rows(fInitialRange), Rows(fResultRange));
        fTarget->SetSelectionTo(fResultRange.fEnd);
    }
    if (!IsHost(fTarget))
        ResumeScript(fTarget);
    return 1;
}

// On a local document the pasted text is saved for redo before it is removed, and then the
// replaced text goes back in.
void TEditorPasteCommand::UndoIt()
{
    fTarget->SetSelectionTo(fInitialRange.fStart);
    fTarget->Activate();
    if (IsHost(fTarget)) {
        fTarget->ServerUndo(0, -1, 0);
        fCommandState = kcsUndone;
        return;
    }
    // Saved on the first undo only. Later rounds of undo and redo work on the same text, so the
    // copy is kept.
    if (!fRedoLineGroup) {
        CSelectionDescriptor pasted = IsRectangle(fInitialRange) ? fInitialRange : fResultRange;
        if (pasted.fStart == pasted.fEnd) {
            // An empty paste gets an empty group rather than null, because RedoIt takes null to
            // mean that there is no redo data.
            fRedoLineGroup = new TUndoLineGroup;
        } else {
            TUndoLineGroup* group = nullptr;
            SafeUndoSetup(IDS_REDO_WARNING_NO_MEMORY, IDS_UNDO_BUTTON_UNDO_PASTE, pasted, &group);
            fRedoLineGroup = group;
        }
        // Without a redo copy the undo stops here, before the pasted text is touched.
        if (!fRedoLineGroup)
            return;
    }
    if (IsRectangle(fInitialRange)) {
        if (fUndoLineGroup)
            fTarget->ReplaceTextFromLineGroup(fUndoLineGroup, fInitialRange.fStart.line);
    } else {
        // The order matters: remove the pasted text, insert the old text at the same start, and
        // only then cut the padding off the complete line.
        fTarget->DeleteSelection(fResultRange, kSendToServer, kUpdateDisplay, kCloseGap);
        if (fUndoLineGroup)
            fTarget->InsertTextFromLineGroup(fUndoLineGroup, fInitialRange.fStart, nullptr, 1);
        CutBackStartLine(fTarget, fInitialRange.fStart.line, fStartLineLength);
    }
    fCommandState = kcsUndone;
    // The row counts are swapped compared with DoIt: five pasted rows shrink back to the three
    // selected ones.
    PrepareDisplayUpdate(fInitialRange.fStart.line, Rows(fResultRange), Rows(fInitialRange));
    if (IsRectangle(fInitialRange))
        fTarget->SetSelectionTo(fInitialRange, nullptr);
    else
        fTarget->SetSelectionTo(fInitialRange.fStart);
}

// Uses the copy made by UndoIt and not the clipboard, whose content may have changed since the
// paste.
void TEditorPasteCommand::RedoIt()
{
    fTarget->Activate();
    fTarget->SetSelectionTo(fInitialRange.fStart);
    if (IsHost(fTarget)) {
        fTarget->ServerRedo(0, -1, 0);
    } else if (!fRedoLineGroup) {
        ICC_Check(kICCLogOnly, "Attempt to redo paste with no paste data.");
        return;
    } else if (IsRectangle(fInitialRange)) {
        fTarget->ReplaceTextFromLineGroup(fRedoLineGroup, fInitialRange.fStart.line);
    } else {
        // Undo brought the original selection back, so it is deleted once more before the kept
        // text is inserted.
        fTarget->DeleteSelection(fInitialRange, kSendToServer, kUpdateDisplay, kCloseGap);
        if (fRedoLineGroup->GetLineCount() > 0)
            fTarget->InsertTextFromLineGroup(fRedoLineGroup, fResultRange.fStart, nullptr, 1);
    }
    fCommandState = kcsDone;
    PrepareDisplayUpdate(fResultRange.fStart.line, Rows(fInitialRange), Rows(fResultRange));
    // Selects the whole pasted text, whereas the first run leaves just a caret at its end.
    fTarget->SetSelectionTo(fResultRange, nullptr);
}

// --- Insert and replace from scripts ----------------------------------------------------------------

TEditorInsertCommand::TEditorInsertCommand(CTarnvaleDoc* document, TRCAddress at, const CStringList& lines)
{
    fTarget = document;
    fInitialRange = fResultRange = Caret(at);
    // Each string becomes a line of the command's own, so the caller's list is not needed after
    // construction.
    for (POSITION pos = lines.GetHeadPosition(); pos;) {
        const CString& text = lines.GetNext(pos);
        fLines.AddTail(new TCoreRorudLine(text.GetLength(), text.GetString()));
    }
    fUndoable = 1;
    fChangesDocument = 1;
    fCommandState = kcsNew;
}

TEditorInsertCommand::TEditorInsertCommand(CTarnvaleDoc* document, TRCAddress at, const char* line)
{
    fTarget = document;
    fInitialRange = fResultRange = Caret(at);
    // A null pointer is taken as one empty line, so the list is not left empty.
    fLines.AddTail(new TCoreRorudLine(line ? line : ""));
    fUndoable = 1;
    fChangesDocument = 1;
    fCommandState = kcsNew;
}

// Checks the length of each new line first and then of the lines formed where the insertion meets
// existing text. On failure, error carries the position of the line found.
bool TEditorInsertCommand::IsValidCommand(CEditError& error)
{
    error = CEditError();
    const long count = fLines.GetCount();
    const TRCAddress at = fInitialRange.fStart;
    // 0 means that no line is too long, which is why index counts from 1.
    long number = 0;
    long index = 1;
    // Every owned line itself.
    for (POSITION pos = fLines.GetHeadPosition(); pos && !number; ++index)
        if (static_cast<TCoreRorudLine*>(fLines.GetNext(pos))->GetLength() > kMaxInsertedLine)
            number = index;
    // An insertion behind the last line joins no existing text, so checking its own lines is
    // enough.
    if (!number && at.line < fTarget->GetLineCount() && count > 0) {
        const TCoreRorudLine* targetLine = fTarget->GetLineReference(at.line);
        const long t = targetLine ? targetLine->GetLength() : 0;
        const long c = at.column;
        const auto* first = static_cast<TCoreRorudLine*>(fLines.GetHead());
        const auto* last = static_cast<TCoreRorudLine*>(fLines.GetTail());
        // A single inserted line lengthens the target line by its own length, wherever in the line
        // it goes in.
        if (count == 1) {
            if (t + first->GetLength() > kMaxInsertedLine)
                number = 1;
        } else if (c > 0) {
            const long x = std::max(c, t);
            if (x + first->GetLength() > kMaxInsertedLine || last->GetLength() - x + t > kMaxInsertedLine)
                number = 1;
        } else if (t + first->GetLength() > kMaxInsertedLine) {
            number = 1;
        }
    }
    if (!number)
        return true;
    error = CEditError(yeLineTooLong, kStrInsertTooLong, scoAbort, nullptr, nullptr, nullptr, number);
    return false;
}

int TEditorInsertCommand::Preflight()
{
    fUndoText.LoadString(IDS_UNDO_PASTE);
    // An insertion behind the last line has nothing to wait for. Otherwise the target line must be
    // reported as cached or already have a reference.
    if (fInitialRange.fStart.line < fTarget->GetLineCount() &&
        !fTarget->GetLinesIntoCache(fInitialRange.fStart.line, 1, 1) &&
        !fTarget->GetLineReference(fInitialRange.fStart.line))
        return FALSE;
    fCommandState = kcsReady;
    return TRUE;
}

int TEditorInsertCommand::DoIt()
{
    // Built from fLines, which the command keeps, so that RedoIt can call DoIt and insert the same
    // lines again.
    TRorudLineGroup group(&fLines);
    // A negative line means that no end was reported. The selection and fResultRange then stay as
    // they are.
    TRCAddress end{-1, -1};
    if (fTarget->InsertTextFromLineGroup(&group, fResultRange.fStart, &end, 1))
        fCommandState = kcsDone;
    if (end.line >= 0) {
        fTarget->SetSelectionTo(end);
        fResultRange.fEnd = end;
    }
    // The initial range is a caret and counts as 1 row. An insertion that ends two lines further
    // down gives 3 rows afterwards.
    PrepareDisplayUpdate(fResultRange.fStart.line, Rows(fInitialRange), Rows(fResultRange));
    // A document may have no language. If it has one, it is told which rows the insertion covers.
    if (CLanguage* language = fTarget->GetLanguage())
        language->LinesUpdated(fResultRange.fStart.line, Rows(fResultRange));
    return 1;
}

void TEditorInsertCommand::UndoIt()
{
    if (IsHost(fTarget))
        fTarget->ServerUndo(0, -1, 0);
    else
        fTarget->DeleteSelection(fResultRange, kSendToServer, kDontUpdateDisplay, kCloseGap);
    fTarget->SetSelectionTo(fInitialRange, nullptr);
    fCommandState = kcsUndone;
}

void TEditorInsertCommand::RedoIt()
{
    fTarget->SetSelectionTo(fInitialRange.fStart);
    if (IsHost(fTarget))
        fTarget->ServerRedo(0, -1, 0);
    else
        DoIt();
    // DoIt sets the state on the local path only, so it is set here for the host as well.
    fCommandState = kcsDone;
    fTarget->Activate();
    fTarget->SetSelectionTo(fResultRange, nullptr);
}

TEditorReplaceCommand::TEditorReplaceCommand(CTarnvaleDoc* document, long line, const CStringList& lines) : fLine(line)
{
    fTarget = document;
    for (POSITION pos = lines.GetHeadPosition(); pos;) {
        const CString& text = lines.GetNext(pos);
        fLines.AddTail(new TCoreRorudLine(text.GetLength(), text.GetString()));
    }
    const long count = fLines.GetCount();
    const long lastLength = count ? static_cast<TCoreRorudLine*>(fLines.GetTail())->GetLength() : 0;
    // An empty list still covers one row: three lines from row 7 give rows 7 to 9, none gives row
    // 7 alone.
    fResultRange = CSelectionDescriptor(line, 0, line + std::max(count, 1L) - 1, lastLength, 0, -1);
    fInitialRange = document->GetSelection();
    fUndoable = 1;
    fChangesDocument = 1;
    fCommandState = kcsNew;
}

// Delegates with an empty list and then adds its one line. The end column was worked out as 0
// before that line existed, so it is set again here.
TEditorReplaceCommand::TEditorReplaceCommand(CTarnvaleDoc* document, long line, const char* text)
    : TEditorReplaceCommand(document, line, CStringList())
{
    fLines.AddTail(new TCoreRorudLine(text ? text : ""));
    fResultRange.fEnd.column = static_cast<int32_t>(std::strlen(text ? text : ""));
}

int TEditorReplaceCommand::Preflight()
{
    fUndoText.LoadString(IDS_UNDO_REPLACE);
    const long count = fLines.GetCount();
    // Five lines from row 8 in a document of 10 wait for rows 8 and 9 only, as the rows behind
    // them do not exist yet.
    const long last = std::min<long>(fLine + count - 1, fTarget->GetLineCount() - 1);
    if (fLine < fTarget->GetLineCount()) {
        fTarget->GetLinesIntoCache(fLine, last - fLine + 1, 1);
        for (long row = fLine; row <= last; ++row)
            if (!fTarget->GetLineReference(row))
                return FALSE;
    }
    fCommandState = kcsReady;
    return TRUE;
}

// Saves the old rows on the first local run, then replaces them. RedoIt calls this again on local
// documents, and fCopied keeps the first copy from being made twice.
int TEditorReplaceCommand::DoIt()
{
    // The replaced lines are kept, so that the replace can be undone on local documents too.
    if (!fCopied && !IsHost(fTarget)) {
        fUndoLineGroup = new TUndoLineGroup;
        const long last = fLine + static_cast<long>(fLines.GetCount()) - 1;
        if (!fTarget->CopyRangeToLineGroup(fUndoLineGroup, TRCAddress{static_cast<int32_t>(fLine), 0},
                                           TRCAddress{static_cast<int32_t>(last), static_cast<int32_t>(kEndOfLineColumn)})) {
            // The replace goes ahead without a copy. The null group and the cleared flag mean that
            // it cannot be undone.
            delete fUndoLineGroup;
            fUndoLineGroup = nullptr;
            fUndoable = 0;
        }
        // Set after a failed copy too, so that it is not tried again.
        fCopied = true;
    }
    TRorudLineGroup group(&fLines);
    if (IsHost(fTarget)) {
        fTarget->BeginTransaction();
        const int done = fTarget->ReplaceTextFromLineGroup(&group, fLine);
        fTarget->EndTransaction(1);
        if (!done)
            fUndoable = 0;
    } else if (!fTarget->ReplaceTextFromLineGroup(&group, fLine)) {
        fUndoable = 0;
    }
    // Called for host documents as well, unlike in delete and paste.
    ResumeScript(fTarget);
    fCommandState = kcsDone;
    return 1;
}

void TEditorReplaceCommand::UndoIt()
{
    if (IsHost(fTarget))
        fTarget->ServerUndo(0, -1, 0);
    else if (fUndoLineGroup)
        fTarget->ReplaceTextFromLineGroup(fUndoLineGroup, fLine);
    fCommandState = kcsUndone;
}

void TEditorReplaceCommand::RedoIt()
{
    if (IsHost(fTarget)) {
        fTarget->ServerRedo(0, -1, 0);
        fCommandState = kcsDone;
    } else {
        DoIt();
    }
}

// --- Column insert and shift -----------------------------------------------------------------------

TEditorColumnCommand::TEditorColumnCommand(CTarnvaleDoc* document, long first, long last)
    : fFirstLine(first), fLastLine(std::min(last, document->GetLineCount() - 1))
{
    fTarget = document;
    // The user's selection at construction, not the rows being changed. Undo puts it back.
    fInitialRange = fResultRange = document->GetSelection();
    fUndoable = 1;
    fChangesDocument = 1;
    fCommandState = kcsNew;
}

// Makes the undo copy before the first change. After a finished or undone run the earlier copy
// still holds, so it answers true at once.
bool TEditorColumnCommand::FirstRunUndoCopy()
{
    if (fCommandState == kcsDone || fCommandState == kcsUndone)
        return true;
    // Takes whole lines, because UndoIt replaces row by row from fFirstLine.
    if (SafeUndoSetup(IDS_UNDO_WARNING_NO_MEMORY, IDS_UNDO_BUTTON_CONTINUE2, WholeLines(fFirstLine, fLastLine), nullptr))
        return true;
    // Without a copy the command ends here, done but not undoable, and DoIt returns before
    // changing the text.
    fUndoable = 0;
    fCommandState = kcsDone;
    return false;
}

// Puts the saved whole lines back for column inserts and shifts alike. The selection returns on a
// local document only if that worked; otherwise the command stops being undoable.
void TEditorColumnCommand::UndoIt()
{
    fTarget->SetSelectionTo(fInitialRange.fStart);
    fTarget->Activate();
    if (IsHost(fTarget)) {
        // Every changed line comes back from the host: one line alone, more through a reload.
        if (fFirstLine == fLastLine)
            fTarget->ServerUndo(fFirstLine, 1, 1);
        else
            fTarget->ServerUndo(0, -1, 0);
    } else if (fUndoLineGroup && fTarget->ReplaceTextFromLineGroup(fUndoLineGroup, fFirstLine)) {
        fTarget->SetSelectionTo(fInitialRange, nullptr);
    } else {
        fUndoable = 0;
    }
    fCommandState = kcsUndone;
}

TEditorInsertColumnCommand::TEditorInsertColumnCommand(CTarnvaleDoc* document, long first, long last,
                                                       long rightMargin, long column, const char* text)
    : TEditorColumnCommand(document, first, last), fRightMargin(rightMargin), fColumn(column)
{
    // The text is kept as the one entry of fLines, where DoIt and RedoIt fetch it with GetHead.
    // Null becomes an empty line.
    fLines.AddTail(new TCoreRorudLine(text ? text : ""));
}

int TEditorInsertColumnCommand::Preflight()
{
    fUndoText.LoadString(IDS_UNDO_COLUMN_INSERT);
    if (fFirstLine < fTarget->GetLineCount() && !fTarget->GetLinesIntoCache(fFirstLine, 1, 1) &&
        !fTarget->GetLineReference(fFirstLine))
        return FALSE;
    fCommandState = kcsReady;
    return TRUE;
}

int TEditorInsertColumnCommand::DoIt()
{
    // Has to come before the insert, as the copy must hold the old lines.
    if (!FirstRunUndoCopy())
        return 1;
    fTarget->BeginTransaction();
    const long sent = fTarget->LastColumnRequest();
    fTarget->InsertColumn(fFirstLine, fLastLine, fRightMargin, fColumn,
                          static_cast<const TCoreRorudLine*>(fLines.GetHead()));
    NoteRequestSent(sent);
    fTarget->EndTransaction(1);
    fCommandState = kcsDone;
    return 1;
}

// Repeats the insert directly, without the undo copy, since the lines saved by the first run are
// still the right ones.
void TEditorInsertColumnCommand::RedoIt()
{
    fTarget->SetSelectionTo(fInitialRange.fStart);
    if (IsHost(fTarget))
        fTarget->ServerRedo(0, -1, 0);
    else
        fTarget->InsertColumn(fFirstLine, fLastLine, fRightMargin, fColumn,
                              static_cast<const TCoreRorudLine*>(fLines.GetHead()));
    fCommandState = kcsDone;
    fTarget->Activate();
}

TEditorShiftColumnCommand::TEditorShiftColumnCommand(CTarnvaleDoc* document, long first, long last, long amount,
                                                     etDocShiftLineOption direction)
    : TEditorColumnCommand(document, first, last), fAmount(amount), fDirection(direction)
{
}

// Ready at once: it does not wait for lines itself.
int TEditorShiftColumnCommand::Preflight()
{
    fUndoText.LoadString(fDirection == kShiftRight ? IDS_UNDO_SHIFT_RIGHT : IDS_UNDO_SHIFT_LEFT);
    fCommandState = kcsReady;
    return TRUE;
}

int TEditorShiftColumnCommand::DoIt()
{
    if (!FirstRunUndoCopy())
        return 1;
    fTarget->BeginTransaction();
    // As in delete, the value from before the edit is needed by NoteRequestSent afterwards.
    const long sent = fTarget->LastColumnRequest();
    fTarget->ShiftColumn(fFirstLine, fLastLine, fAmount, fDirection);
    NoteRequestSent(sent);
    fTarget->EndTransaction(1);
    fCommandState = kcsDone;
    return 1;
}

// Shifts again by the same amount in the same direction. Undo does not shift back but restores the
// saved lines.
void TEditorShiftColumnCommand::RedoIt()
{
    fTarget->SetSelectionTo(fInitialRange.fStart);
    if (IsHost(fTarget))
        fTarget->ServerRedo(0, -1, 0);
    else
        fTarget->ShiftColumn(fFirstLine, fLastLine, fAmount, fDirection);
    fCommandState = kcsDone;
    fTarget->Activate();
}

// --- Entab and detab ---------------------------------------------------------------------------------

TEditorEntabDetabCommand::TEditorEntabDetabCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range,
                                                   etEntabOrDetab which)
    : fWhich(which)
{
    fTarget = document;
    fInitialRange = fResultRange = range;
    fUndoable = 1;
    fChangesDocument = 1;
    fCommandState = kcsNew;
}

// A bare caret with stream bounds means that nothing is selected, and the command then takes the
// whole document. A zero-width rectangle has a right bound of 0 or more and does not count.
bool TEditorEntabDetabCommand::WholeDocument() const
{
    return fResultRange.fStart == fResultRange.fEnd && fResultRange.fLeftBound == 0 && fResultRange.fRightBound < 0;
}

// Gives the rows to convert, both inclusive. An empty document gives 0 and -1, which DoIt
// recognises by first being greater than last.
void TEditorEntabDetabCommand::Lines(long& first, long& last) const
{
    if (WholeDocument()) {
        first = 0;
        last = fTarget->GetLineCount() - 1;
        return;
    }
    first = fResultRange.fStart.line;
    last = fResultRange.fEnd.line;
    // A selection ending in column 0 holds nothing of that row: from (2, 0) to (5, 0) the rows are
    // 2 to 4.
    if (fResultRange.fEnd.column == 0 && last > first)
        --last;
    last = std::min(last, fTarget->GetLineCount() - 1);
}

int TEditorEntabDetabCommand::Preflight()
{
    fUndoText.LoadString(fWhich == kEntab ? IDS_UNDO_ENTAB : IDS_UNDO_DETAB);
    fCommandState = kcsReady;
    return TRUE;
}

int TEditorEntabDetabCommand::DoIt()
{
    long first = 0, last = 0;
    Lines(first, last);
    if (first > last) {
        fUndoable = 0;
        fCommandState = kcsDone;
        return 1;
    }
    // The copy is made on the first run only. A false answer leaves before the text is changed.
    if (fCommandState != kcsDone && fCommandState != kcsUndone &&
        !SafeUndoSetup(IDS_UNDO_WARNING_NO_MEMORY, IDS_UNDO_BUTTON_CONTINUE2, WholeLines(first, last), nullptr)) {
        fUndoable = 0;
        return 1;
    }
    // One undo unit on the host either way.
    fTarget->BeginTransaction();
    const long sent = fTarget->LastColumnRequest();
    if (fWhich == kEntab)
        fTarget->EntabRange(first, last);
    else
        fTarget->DetabRange(first, last);
    NoteRequestSent(sent);
    fTarget->EndTransaction(1);
    fCommandState = kcsDone;
    return 1;
}

void TEditorEntabDetabCommand::UndoIt()
{
    fTarget->SetSelectionTo(fInitialRange.fStart);
    fTarget->Activate();
    long first = 0, last = 0;
    // Worked out again from fResultRange, which DoIt does not change, so the copy goes back to the
    // row it was taken from.
    Lines(first, last);
    if (IsHost(fTarget)) {
        fTarget->ServerUndo(0, -1, 0);
    } else if (!fUndoLineGroup || !fTarget->ReplaceTextFromLineGroup(fUndoLineGroup, first)) {
        fUndoable = 0;
    } else if (WholeDocument()) {
        // The caret stood for the whole document, so undo selects all of it: with 40 lines, from
        // (0, 0) to (40, 0), just behind the last line.
        fTarget->SetSelectionTo(
            CSelectionDescriptor(0, 0, fTarget->GetLineCount(), 0, 0, -1), nullptr);
    } else {
        fTarget->SetSelectionTo(fInitialRange, nullptr);
    }
    fCommandState = kcsUndone;
}

// --- Document width ------------------------------------------------------------------------------

TEditorSetDocWidthCommand::TEditorSetDocWidthCommand(long width, CTarnvaleDoc* document) : fNewWidth(width)
{
    fTarget = document;
    fUndoText.LoadString(IDS_UNDO_SET_WIDTH);
    fUndoable = 1;
    fChangesDocument = 1;
    fCommandState = kcsConstructed;
}

int TEditorSetDocWidthCommand::DoIt()
{
    // Read before the change, as it is the only thing undo needs.
    fPreviousWidth = fTarget->GetDocumentWidth();
    // The width the document has already, or one it cannot take, changes nothing.
    if (fNewWidth == fPreviousWidth || fNewWidth < 1 || fNewWidth > fTarget->GetMaximumDocumentWidth()) {
        fUndoable = 0;
    } else {
        fTarget->SetDocumentWidth(fNewWidth);
        fTarget->UpdateAllViews(nullptr, kHintEverything, nullptr);
    }
    fCommandState = kcsDone;
    return 1;
}

// Runs only for a width that was really changed; DoIt clears fUndoable otherwise.
void TEditorSetDocWidthCommand::UndoIt()
{
    fTarget->SetDocumentWidth(fPreviousWidth);
    fTarget->UpdateAllViews(nullptr, kHintEverything, nullptr);
    fCommandState = kcsUndone;
}

// --- Tab stops and guide columns ------------------------------------------------------------------

TEditorManageTabCommand::TEditorManageTabCommand(CTarnvaleDoc* document, long column, long secondColumn,
                                                 etTabCommand kind)
    : fColumn(column), fSecondColumn(secondColumn), fKind(kind)
{
    fTarget = document;
    // fChangesDocument is not set here, in contrast to the commands that edit text.
    fUndoable = 1;
    fCommandState = kcsNew;
}

// fSaved is an array owned by the command, hence delete[].
TEditorManageTabCommand::~TEditorManageTabCommand() { delete[] fSaved; }

// Saves all stops, then applies the change. CopyOfStops, Apply and PutBack are the steps that the
// guide command replaces with its own, so this sequence serves both.
int TEditorManageTabCommand::DoIt()
{
    // A repeated run takes a fresh copy, so the previous one is freed first.
    delete[] fSaved;
    fSaved = CopyOfStops();
    Apply();
    fCommandState = kcsDone;
    // Guides never reach the host, so no reply ends a guide edit there either.
    if (!IsHost(fTarget) || dynamic_cast<TEditorManageGuidesCommand*>(this))
        ResumeScript(fTarget);
    return 1;
}

void TEditorManageTabCommand::UndoIt()
{
    // The whole array goes back, so each kind is undone the same way, clear-all included.
    if (fSaved)
        PutBack(fSaved);
    fTarget->UpdateAllViews(nullptr, kHintEverything, nullptr);
    fCommandState = kcsUndone;
}

// Also chooses the undo text, which depends on the kind. An unknown kind changes nothing.
void TEditorManageTabCommand::Apply()
{
    switch (static_cast<int>(fKind)) {
    case kTabSet:
        fUndoText.LoadString(IDS_UNDO_SET_TAB);
        fTarget->SetTab(fColumn);
        break;
    case kTabClear:
        fUndoText.LoadString(IDS_UNDO_CLEAR_TAB);
        fTarget->ClearTab(fColumn);
        break;
    case kTabClearAll:
        fUndoText.LoadString(IDS_UNDO_CLEAR_ALL_TABS);
        fTarget->ClearAllTabs();
        break;
    // The only kind here that uses fSecondColumn.
    case kTabMove:
        fUndoText.LoadString(IDS_UNDO_MOVE_TAB);
        fTarget->MoveTab(fColumn, fSecondColumn);
        break;
    case kTabEvery:
        fUndoText.LoadString(IDS_UNDO_SET_TAB);
        fTarget->SetTabEvery(fColumn);
        break;
    default:
        break;
    }
}

// The array returned here ends up in fSaved and is freed by this class with delete[].
unsigned char* TEditorManageTabCommand::CopyOfStops() { return fTarget->GetCopyOfTabArray(); }

void TEditorManageTabCommand::PutBack(const unsigned char* stops) { fTarget->SetTabBitmap(stops); }

void TEditorManageGuidesCommand::Apply()
{
    // Guides have no clear-all: that kind changes nothing (and still enters the undo history).
    switch (static_cast<int>(fKind)) {
    case kTabSet:
        fUndoText.LoadString(IDS_UNDO_ADD_GUIDE);
        fTarget->SetGuide(fColumn);
        break;
    case kTabClear:
        fUndoText.LoadString(IDS_UNDO_REMOVE_GUIDE);
        fTarget->ClearGuide(fColumn);
        break;
    case kTabMove:
        fUndoText.LoadString(IDS_UNDO_MOVE_GUIDE);
        fTarget->MoveGuide(fColumn, fSecondColumn);
        break;
    case kTabEvery:
        fUndoText.LoadString(IDS_UNDO_ADD_GUIDE);
        fTarget->SetGuideEvery(fColumn);
        break;
    default:
        break;
    }
}

// Guides instead of tab stops, with the same ownership: the base class frees the array.
unsigned char* TEditorManageGuidesCommand::CopyOfStops() { return fTarget->GetCopyOfGuideArray(); }

void TEditorManageGuidesCommand::PutBack(const unsigned char* stops) { fTarget->SetGuidesBitmap(stops); }
