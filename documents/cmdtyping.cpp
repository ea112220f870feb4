/*
 * Turns a run of keystrokes into one undoable command. Preflight waits for the lines of the
 * replaced range, BeginTyping takes the undo copy, DoIt deletes that range, and the key methods
 * then edit the document directly while keeping the records in step. Two ranges describe the
 * change: fInitialRange is the text taken away, in positions from before the typing, and
 * fResultRange is the text that replaced it. fUndoLineGroup holds the removed text and fLines the
 * typed text, so undo and redo swap one for the other. Keys that arrive before DoIt has run are
 * queued and replayed there.
 */
#include "documents/cmdtyping.h"

#include "documents/editorapp.h"
#include "text/linegroup.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "documents/language.h"
#include "documents/docview.h"

#include <algorithm>

namespace {

const long kStrTagAreaProtected = 309;      // "The COBOL tag area for this file may not be changed."
const long kLocalCopyRowLimit = 25;         // rows of a replaced range a host document still copies
const short kCarriageReturn = 13;
const short kTab = 9;

} // namespace

// The typed range starts out empty at the caret, and its end serves as the caret of the sequence
// from then on. The redo insertion point starts there too and moves only when text before the
// typing start is taken in.
TEditorTypingCommand::TEditorTypingCommand(CTarnvaleDoc* document, const CSelectionDescriptor& selection,
                                           TRCAddress caret, CDocView* view)
{
    fTarget = document;
    fView = view;
    fInitialRange = selection;
    fResultRange = CSelectionDescriptor(caret, caret, CSelectionDescriptor::kStreamSelection);
    fRedoInsertionPoint = caret;
    fUndoText.LoadString(IDS_UNDO_TYPING);
    fUndoable = 1;
    fChangesDocument = 1;
    fCommandState = kcsNew;
}

// Only the command that still owns the document's typing sequence has anything to close. One that
// was replaced as the current command must leave the document alone, as the sequence there belongs
// to another.
TEditorTypingCommand::~TEditorTypingCommand()
{
    if (fTarget && fTarget->fCurrentTypingCommand == this) {
        fKeptKeys.clear();
        if (fTarget->GetDocState() != kdsOpenOnRemote) {
            // The document is going: only forget the sequence.
            fTarget->fCurrentTypingCommand = nullptr;
            fTarget->fTypingNewStart = fTarget->fTypingOldStart = fTarget->fTypingOldEnd = fTarget->fTypingNewEnd = 0;
            fTarget->EndCacheSetup();
        } else if (fCommandState == kcsDone) {
            // The typed lines exist only in the cache: they go to the host now.
            fTarget->EndTyping();
        } else {
            // Flushed before it started: the document leaves cache set-up (or its views would get
            // no lines) and the host undo unit the sequence opened is closed.
            fTarget->AbortTyping();
        }
    }
}

bool TEditorTypingCommand::CanUndoLocally(const CSelectionDescriptor& replaced)
{
    // A sequence closed without its lines left an empty unit on the host: only the host's file
    // tells what is there. The lines to change must all be here.
    if (!fSent || !fTarget->GetLineReference(fResultRange.fStart.line))
        return false;
    CSelectionDescriptor rows = replaced;
    rows.Normalize();
    // The end is cut to the last existing line, since a range can reach past it and such a line
    // could not be found in the cache. If that leaves the end above the start, there are no lines
    // to check and the answer is yes.
    rows.fEnd.line = static_cast<int32_t>(std::min<long>(rows.fEnd.line, fTarget->GetLineCount() - 1));
    return rows.fEnd.line < rows.fStart.line || fTarget->SelectionInCache(rows) != 0;
}

void TEditorTypingCommand::Cancel()
{
    // Queued keys are dropped and later ones are swallowed by KeptForLater. The command itself
    // lives on, and DoIt ends the sequence if this command still owns it.
    fKeptKeys.clear();
    fUndoable = 0;
    fCommandState = kcsRefused;
}

// True means the key has been dealt with and the caller must stop. Before DoIt the key is queued,
// after a refusal it is swallowed, and once the command is done the caller performs it.
bool TEditorTypingCommand::KeptForLater(etKey key, short character, int updateAllViews)
{
    if (fCommandState == kcsDone)
        return false;
    if (fCommandState != kcsRefused)
        fKeptKeys.push_back({key, character, updateAllViews});
    return true;
}

CView* TEditorTypingCommand::ViewFor(int updateAllViews) const
{
    return updateAllViews ? nullptr : dynamic_cast<CView*>(fView);
}

void TEditorTypingCommand::PlaceCaret()
{
    if (fTarget)
        fTarget->SetSelectionTo(fResultRange.fEnd);
}

bool TEditorTypingCommand::SomethingTyped() const
{
    // A second entry means that a line break was typed, which counts even when both lines are
    // empty. A single empty entry is no typing.
    const int count = fLines.GetCount();
    if (count > 1)
        return true;
    return count == 1 && static_cast<TCoreRorudLine*>(fLines.GetTail())->GetLength() > 0;
}

TCoreRorudLine* TEditorTypingCommand::LastOwnedLine() const
{
    return fLines.IsEmpty() ? nullptr : static_cast<TCoreRorudLine*>(fLines.GetTail());
}

void TEditorTypingCommand::DropLastOwnedLine()
{
    if (!fLines.IsEmpty())
        delete static_cast<TCoreRorudLine*>(fLines.RemoveTail());
}

CString TEditorTypingCommand::GetTypedLine(int index)
{
    // An index outside the list finds no position and yields an empty string.
    POSITION pos = fLines.FindIndex(index);
    return pos ? static_cast<TCoreRorudLine*>(fLines.GetAt(pos))->GetText() : CString();
}

// --- Preflight, start and perform ----------------------------------------------------------------

int TEditorTypingCommand::Preflight()
{
    // These states are settled, so a repeated call must not check the range or begin the typing
    // again.
    if (fCommandState == kcsReady || fCommandState == kcsDone || fCommandState == kcsRefused)
        return TRUE;
    if (!PreflightRange(fInitialRange.fStart, fInitialRange.fEnd)) {
        fCommandState = kcsWaiting;
        return FALSE;
    }
    // A refusal still returns TRUE: there is nothing left to wait for, and DoIt handles the
    // refused state by aborting the sequence.
    if (fInitialRange.fStart != fInitialRange.fEnd && !DeletionOK(fInitialRange)) {
        fUndoable = 0;
        fCommandState = kcsRefused;
        return TRUE;
    }
    // Only a command that had to wait begins its typing here; one that finds its lines at the
    // first call just turns ready. After a successful start the state stays at waiting, which DoIt
    // accepts, as it turns away only refused and done.
    if (fCommandState == kcsWaiting) {
        if (!BeginTyping()) {
            fUndoable = 0;
            fCommandState = kcsRefused;
        }
        return TRUE;
    }
    fCommandState = kcsReady;
    return TRUE;
}

int TEditorTypingCommand::BeginTyping()
{
    if (!fTarget)
        return FALSE;
    // The range is pinned before its start is read, because the undo copy and the deletion in DoIt
    // both rely on these positions.
    PinSelectionToValidRange(fInitialRange);
    const TRCAddress start = fInitialRange.fStart;
    if (const TCoreRorudLine* line = fTarget->GetMutableLineReference(start.line)) {
        // A caret beyond the text pulls the typed range back to the end of the line. With the
        // caret at column 12 on a line of 5 characters, the range starts at 5, so the blanks that
        // fill the gap belong to the typing.
        if (start.column > line->GetLength())
            fResultRange.fStart.column = line->GetLength();
    } else {
        fResultRange.fStart.column = 0;
    }
    const bool empty = fInitialRange.fStart == fInitialRange.fEnd;
    if (fTarget->IsServerDocument()) {
        if (fInitialRange.fEnd.line - fInitialRange.fStart.line < kLocalCopyRowLimit) {
            fUndoLineGroup = new TUndoLineGroup;
            if (!empty && !fTarget->CopyRangeToLineGroup(fUndoLineGroup, fInitialRange.fStart, fInitialRange.fEnd)) {
                // The host can still undo the typing.
                delete fUndoLineGroup;
                fUndoLineGroup = nullptr;
            }
        }
    } else {
        if (!empty && !SafeUndoSetup(IDS_UNDO_WARNING_NO_MEMORY, IDS_UNDO_BUTTON_CONTINUE, fInitialRange, nullptr))
            return FALSE;
        // With nothing replaced, an empty group is still needed: Backspace and FwdDelete add to it
        // the characters they remove later.
        if (!fUndoLineGroup && fUndoable)
            fUndoLineGroup = new TUndoLineGroup;
    }
    // The start line's tag is saved before any edit, so that undo can put it back after
    // reinserting the text.
    if (const TCoreRorudLine* line = fTarget->GetLineReference(start.line))
        line->GetTag(fTagBefore);
    return TRUE;
}

int TEditorTypingCommand::DoIt()
{
    if (!fTarget)
        return 0;
    if (fCommandState == kcsRefused) {
        // A command cancelled earlier no longer owns the document's sequence.
        if (fTarget->GetCurrentTypingCommand() == this)
            fTarget->AbortTyping();
    } else if (fCommandState != kcsDone) {
        fTarget->SetSelectionTo(fInitialRange.fStart);
        // Cache set-up ends before the deletion, so the edit and the replayed keys work on the
        // document in its normal state.
        fTarget->EndCacheSetup();
        if (fInitialRange.fStart != fInitialRange.fEnd)
            fTarget->DeleteSelection(fInitialRange, kDontSendToServer, kUpdateDisplay, kCloseGap);
        // The state must be done before the replay below. Otherwise KeptForLater would queue each
        // key again instead of letting it through.
        fCommandState = kcsDone;
        // What was typed while the lines were on their way.
        std::vector<TKeystroke> kept;
        // The keys are moved to a local list first, so the loop does not depend on a member that
        // Cancel or the destructor may clear.
        kept.swap(fKeptKeys);
        for (const TKeystroke& k : kept) {
            // A replayed key may end the sequence; the remaining keys then no longer belong to
            // this command.
            if (fTarget->GetCurrentTypingCommand() != this)
                break;
            switch (k.key) {
            case kKeyCharacter: AddCharacter(k.character, k.updateAllViews); break;
            case kKeyFwdDelete: FwdDelete(k.updateAllViews); break;
            case kKeyBackspace: Backspace(k.updateAllViews); break;
            }
        }
    }
    fTarget->EndCacheSetup();
    return 0;
}

// --- Keystrokes ----------------------------------------------------------------------------------

void TEditorTypingCommand::AddCharacter(short character, int updateAllViews)
{
    if (!fTarget || KeptForLater(kKeyCharacter, character, updateAllViews))
        return;
    CView* view = ViewFor(updateAllViews);
    // This is a reference: moving it moves the end of the typed range, which is also the caret.
    TRCAddress& at = fResultRange.fEnd;
    const long r = at.line;
    const long c = at.column;

    if (character == kCarriageReturn) {
        // The list holds one entry more than the line breaks typed, so a first Return needs an
        // entry for the line it leaves. Typing "ab" and Return gives two entries, "ab" and the new
        // line with whatever indent the language supplies.
        if (fLines.IsEmpty())
            fLines.AddTail(new TCoreRorudLine());
        CLanguage* language = fTarget->GetLanguage();
        fLines.AddTail(language ? language->CreateNewLine(r + 1, fTarget->ComputeAutoindentLimit(r, c))
                                : new TCoreRorudLine());
        // The document reports the column at which the new line's caret belongs, so an automatic
        // indent is taken into account. The line number advances only if the document now has such
        // a line.
        const long column = fTarget->InsertNewlineAt(at, view);
        at.column = static_cast<int32_t>(column);
        if (r + 1 < fTarget->GetLineCount())
            at.line = static_cast<int32_t>(r + 1);
        PlaceCaret();
        return;
    }

    const TCoreRorudLine* line = fTarget->GetMutableLineReference(r);
    long width = 1;
    const bool convertedTab = character == kTab && fTarget->KConvertTabsToSpaces(at);
    if (convertedTab)
        width = fTarget->CharsToNextTabStop(c);
    CLanguage* language = fTarget->GetLanguage();
    // The language is asked about the full width, which for a converted tab is the distance to the
    // next tab stop. If it objects, wrap option 0 rejects the key, while 1 and 2 go on to the
    // insertion.
    if (line && language && !language->ProposedInsertionOK(line, static_cast<int>(c), static_cast<int>(width))) {
        switch (static_cast<long>(fTarget->GetWrapOption())) {
        case 0: GetEditorApp().ExpressMinorRegretsToUser(0); return;
        case 1:
        case 2: break;
        default:
            ICC_Check(kICCLogOnly, "Typing detected illegal wrap option.");
            return;
        }
    }

    int blanks = 0;
    const int advance = fTarget->InsertCharAt(character, at, &blanks, view);
    if (advance > 0 || blanks > 0) {
        // Record what went into the line: a converted tab as the blanks inserted for it.
        CString recorded = convertedTab ? CString(' ', advance) : (advance > 0 ? CString(static_cast<char>(character), 1) : CString());
        // Padding goes before the character, as it does in the line. With the caret at column 12,
        // 7 blanks and an advance of 1, the record gains 7 blanks and the character, the range
        // starts at 12 - 7 = 5 and the caret moves to 13.
        if (blanks > 0)
            recorded = CString(' ', blanks) + recorded;
        if (fLines.IsEmpty())
            fLines.AddTail(new TCoreRorudLine());
        LastOwnedLine()->GetText() += recorded;
        if (blanks > 0 && fResultRange.fStart.line == r) {
            // The padding is part of the typed text: a redo puts it back too.
            fResultRange.fStart.column = static_cast<int32_t>(c - blanks);
            fRedoInsertionPoint = fResultRange.fStart;
        }
    }
    at.column = static_cast<int32_t>(c + advance);
    PlaceCaret();
}

void TEditorTypingCommand::FwdDelete(int updateAllViews)
{
    if (!fTarget || KeptForLater(kKeyFwdDelete, 0, updateAllViews))
        return;
    CView* view = ViewFor(updateAllViews);
    TRCAddress& at = fResultRange.fEnd;
    const long r = at.line;
    const long c = at.column;
    const TCoreRorudLine* line = fTarget->GetLineReference(r);
    if (!line)
        return;
    const long length = line->GetLength();
    CLanguage* language = fTarget->GetLanguage();
    // At or past the end of the text the key removes the line break, unless the language treats
    // this spot as an overwrite location. The last line has no break to remove.
    if (c >= length && !(language && language->OverwriteLocation(at))) {
        if (r >= fTarget->GetLineCount() - 1 || !fTarget->DeleteNewlineFrom(r, view))
            return;
        // The join happens at the end of the text, so a caret in the empty space beyond it moves
        // back there, and the typed range with it.
        if (c > length) {
            at = TRCAddress{static_cast<int32_t>(r), static_cast<int32_t>(length)};
            fResultRange.fStart = at;
            PlaceCaret();
        }
        // The replaced range now takes in the line break.
        fInitialRange.fEnd = TRCAddress{fInitialRange.fEnd.line + 1, 0};
        if (fUndoLineGroup) {
            // One line break is held as two entries, the text before it and the text after it. An
            // empty group therefore gets both, while a filled one needs just one more.
            if (fUndoLineGroup->GetLineCount() == 0)
                fUndoLineGroup->AddLine(0, 0, nullptr);
            fUndoLineGroup->AddLine(0, 0, nullptr);
        }
        return;
    }
    if (language && language->KWriteProtected(at)) {
        GetEditorApp().ExpressMinorRegretsToUser(kStrTagAreaProtected);
        return;
    }
    // The replaced range is in positions from before the typing, so its end grows by one while the
    // caret stays. The limit is the document width or the line length, whichever is larger.
    if (fInitialRange.fEnd.column < std::max(fTarget->GetDocumentWidth(), length))
        ++fInitialRange.fEnd.column;
    // The character is copied before DeleteCharAt changes the line. Past the text there is none to
    // copy.
    if (fUndoLineGroup && c < length)
        fUndoLineGroup->AppendChar(static_cast<unsigned char>(line->GetBytes()[c]));
    fTarget->DeleteCharAt(at, view);
}

void TEditorTypingCommand::Backspace(int updateAllViews)
{
    if (!fTarget || KeptForLater(kKeyBackspace, 0, updateAllViews))
        return;
    CView* view = ViewFor(updateAllViews);
    TRCAddress& at = fResultRange.fEnd;
    const long r = at.line;
    const long c = at.column;
    const TCoreRorudLine* line = fTarget->GetLineReference(r);
    if (!line) {
        ICC_Check(kICCLogOnly, "%s: current line not in cache.", "TEditorTypingCommand::Backspace");
        return;
    }
    CLanguage* language = fTarget->GetLanguage();
    // A join is refused when either line is not in the cache, or when the language will not take
    // the lower line's text at the end of the upper one. An empty lower line needs no such
    // approval.
    auto joinRefused = [&](long above) {
        const TCoreRorudLine* previous = fTarget->GetLineReference(above);
        const TCoreRorudLine* below = fTarget->GetLineReference(above + 1);
        return !previous || !below ||
               (language && below->GetLength() > 0 &&
                !language->ProposedInsertionOK(previous, previous->GetLength(), below->GetLength()));
    };

    // Typed text is taken back first and just shrinks the records. Only when none is left does the
    // key reach into older text, which must then be saved for undo.
    if (SomethingTyped()) {
        TCoreRorudLine* last = LastOwnedLine();
        if (last->GetLength() > 0) {
            if (c < 1)
                return;
            at.column = static_cast<int32_t>(c - 1);
            fTarget->DeleteCharAt(at, view);
            last->Truncate(last->GetLength() - 1);
            // The emptied entry goes too, so the list again shows that nothing has been typed.
            if (fLines.GetCount() == 1 && last->GetLength() == 0)
                DropLastOwnedLine();
        } else {
            // A typed line break is taken back.
            if (r < 1 || joinRefused(r - 1)) {
                GetEditorApp().ExpressMinorRegretsToUser(0);
                return;
            }
            // Read before the join, since afterwards the line above also contains the text from
            // below. This length is where the caret must land.
            const long previousLength = fTarget->GetLineReference(r - 1)->GetLength();
            if (!fTarget->DeleteNewlineFrom(r - 1, view))
                return;
            DropLastOwnedLine();
            at = TRCAddress{static_cast<int32_t>(r - 1), static_cast<int32_t>(previousLength)};
        }
        PlaceCaret();
        return;
    }

    // Nothing typed yet: the backspace eats text before the typing start.
    if (!fLines.IsEmpty())
        DropLastOwnedLine();
    // Also a reference: from here on the replaced range grows backwards, and the typed range, redo
    // point and caret must follow its start.
    TRCAddress& start = fInitialRange.fStart;
    if (start > fResultRange.fStart)
        ICC_Check(kICCLogOnly, "%s: typing starts before the replaced range.", "TEditorTypingCommand::Backspace");
    if (start.column == 0) {
        if (start.line == 0)
            return;
        if (joinRefused(start.line - 1)) {
            GetEditorApp().ExpressMinorRegretsToUser(0);
            return;
        }
        const long previousLength = fTarget->GetLineReference(start.line - 1)->GetLength();
        if (fTarget->DeleteNewlineFrom(start.line - 1, view)) {
            if (fUndoLineGroup) {
                if (fUndoLineGroup->GetLineCount() == 0)
                    fUndoLineGroup->PrependLine();
                fUndoLineGroup->PrependLine();
            }
            start = TRCAddress{start.line - 1, static_cast<int32_t>(previousLength)};
            fResultRange.fStart = start;
            // A redo takes the joined range away first: what is typed from here on goes back in
            // where the range now begins, not at the first caret (a line further down by then).
            fRedoInsertionPoint = start;
            at = start;
            PlaceCaret();
        }
        return;
    }
    start.column -= 1;
    const TCoreRorudLine* startLine = fTarget->GetLineReference(start.line);
    // The character is saved before it is deleted, and at the front, because backspaces arrive
    // right to left. Taking back "b" and then "a" leaves "ab" in the group.
    if (fUndoLineGroup && startLine && start.column < startLine->GetLength())
        fUndoLineGroup->PrependChar(static_cast<unsigned char>(startLine->GetBytes()[start.column]));
    fTarget->DeleteCharAt(start, view);
    fResultRange.fStart = start;
    fRedoInsertionPoint = start;
    at = start;
    PlaceCaret();
}

// --- Undo and redo -------------------------------------------------------------------------------

void TEditorTypingCommand::UndoIt()
{
    if (!fTarget)
        return;
    // Both counts are at least 1, since even a change within one line has that line to redraw.
    const long replaced = fUndoLineGroup && fUndoLineGroup->GetLineCount() > 0 ? fUndoLineGroup->GetLineCount() : 1;
    const long typed = std::max(1, fLines.GetCount());
    // The sequence is closed before anything is reversed, so that the undo works on finished
    // typing.
    fTarget->EndTyping();
    fTarget->SetSelectionTo(fInitialRange.fStart);
    if (fTarget->IsServerDocument()) {
        // The local path needs both the undo copy and the typed lines in the cache.
        if (fUndoLineGroup && CanUndoLocally(fResultRange)) {
            // Undone here from the undo copy; the host undoes its unit and the cache stays.
            if (const TCoreRorudLine* line = fTarget->GetLineReference(fResultRange.fStart.line))
                line->GetTag(fTagAfter);
            fTarget->DeleteSelection(fResultRange, kDontSendToServer, kDontUpdateDisplay, kCloseGap);
            // An empty group means that nothing was replaced, so deleting the typed text is the
            // whole undo.
            if (fUndoLineGroup->GetLineCount() > 0)
                fTarget->InsertTextFromLineGroup(fUndoLineGroup, fInitialRange.fStart, nullptr, FALSE);
            if (TCoreRorudLine* line = fTarget->GetMutableLineReference(fInitialRange.fStart.line); line && !fTagBefore.IsEmpty())
                line->SetTag(fTagBefore);
            fTarget->ServerUndo(0, -2, 0);
        } else {
            // The host undoes the unit; the document flushes its lines and fetches them again.
            fTarget->ServerUndo(0, -1, 0);
        }
    } else {
        if (const TCoreRorudLine* line = fTarget->GetLineReference(fResultRange.fStart.line))
            line->GetTag(fTagAfter);
        fTarget->DeleteSelection(fResultRange, kSendToServer, kDontUpdateDisplay, kCloseGap);
        if (fUndoLineGroup && fUndoLineGroup->GetLineCount() > 0)
            fTarget->InsertTextFromLineGroup(fUndoLineGroup, fInitialRange.fStart, nullptr, TRUE);
        if (TCoreRorudLine* line = fTarget->GetMutableLineReference(fInitialRange.fStart.line); line && !fTagBefore.IsEmpty())
            line->SetTag(fTagBefore);
    }
    // The counts are those before and after the change: where one typed line replaced three, undo
    // passes 1 and 3, and RedoIt passes 3 and 1.
    PrepareDisplayUpdate(fInitialRange.fStart.line, typed, replaced);
    fTarget->SetSelectionTo(fInitialRange, fView);
    fTarget->Activate();
    fCommandState = kcsUndone;
}

void TEditorTypingCommand::RedoIt()
{
    if (!fTarget)
        return;
    const long replaced = fUndoLineGroup && fUndoLineGroup->GetLineCount() > 0 ? fUndoLineGroup->GetLineCount() : 1;
    const long typed = std::max(1, fLines.GetCount());
    fTarget->SetSelectionTo(fInitialRange.fStart);
    fTarget->Activate();
    if (fTarget->IsServerDocument()) {
        // Here the replaced range is checked, not the typed one, because it is the text about to
        // be deleted again.
        if (CanUndoLocally(fInitialRange)) {
            // Redone here from the typed lines; the host redoes its unit and the cache stays.
            fTarget->DeleteSelection(fInitialRange, kDontSendToServer, kDontUpdateDisplay, kCloseGap);
            // Typing that only deleted leaves an empty typed range, so there is nothing to insert.
            if (fResultRange.fStart != fResultRange.fEnd) {
                TRorudLineGroup group(&fLines);
                fTarget->InsertTextFromLineGroup(&group, fRedoInsertionPoint, nullptr, FALSE);
            }
            fTarget->ServerRedo(0, -2, 0);
        } else {
            fTarget->ServerRedo(0, -1, 0);
        }
    } else {
        fTarget->DeleteSelection(fInitialRange, kSendToServer, kDontUpdateDisplay, kCloseGap);
        if (fResultRange.fStart != fResultRange.fEnd) {
            TRorudLineGroup group(&fLines);
            fTarget->InsertTextFromLineGroup(&group, fRedoInsertionPoint, nullptr, TRUE);
        }
    }
    // The tag was read by an undo carried out here. If it is empty, the line keeps the tag it has.
    if (TCoreRorudLine* line = fTarget->GetMutableLineReference(fResultRange.fStart.line); line && !fTagAfter.IsEmpty())
        line->SetTag(fTagAfter);
    PrepareDisplayUpdate(fInitialRange.fStart.line, replaced, typed);
    if (CLanguage* language = fTarget->GetLanguage())
        language->LinesUpdated(fResultRange.fStart.line, fLines.GetCount());
    fTarget->SetSelectionTo(fResultRange, fView);
    fCommandState = kcsDone;
}
