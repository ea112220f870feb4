// TEditorCommand: the shared behaviour of every editor command.
#include "documents/commands.h"

#include "documents/confirmdlg.h"
#include "documents/editorapp.h"
#include "text/linegroup.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "platform/ui/msgbox.h"
#include "documents/language.h"
#include "documents/updatehint.h"

#include <algorithm>

TEditorCommand::TEditorCommand() = default;

// The command owns the lines in fLines and its undo group. The list holds plain pointers, so each
// line is deleted by hand before the list is emptied. The document is told last to drop its
// references to this command.
TEditorCommand::~TEditorCommand()
{
    for (POSITION pos = fLines.GetHeadPosition(); pos;)
        delete static_cast<TCoreRorudLine*>(fLines.GetNext(pos));
    fLines.RemoveAll();
    delete fUndoLineGroup;
    fUndoLineGroup = nullptr;
    if (fTarget)
        fTarget->RemoveCommandReferences(this);
}

int TEditorCommand::Preflight()
{
    fCommandState = kcsReady;
    return TRUE;
}

int TEditorCommand::PreflightDone()
{
    return Preflight();
}

void TEditorCommand::AbortPreflight()
{
    // Only a command that is still waiting can be refused; one that is ready or done keeps its
    // state.
    if (fCommandState == kcsWaiting)
        fCommandState = kcsRefused;
}

int TEditorCommand::DoIt()
{
    fCommandState = kcsDone;
    return 0;
}

void TEditorCommand::UndoIt() {}

void TEditorCommand::RedoIt()
{
    // The call is virtual, so a command that overrides only DoIt is redone by running it again.
    DoIt();
}

int TEditorCommand::UndoReady()
{
    // Only an undoable command on a server document has to wait until the document is quiescent
    // and accepts commands. TRUE therefore does not promise that there is anything to undo.
    if (fUndoable && fTarget && fTarget->IsServerDocument() && (!fTarget->Quiescent() || !fTarget->CommandsAllowed()))
        return FALSE;
    return TRUE;
}

int TEditorCommand::RedoReady()
{
    return UndoReady();
}

void TEditorCommand::Commit() {}

void TEditorCommand::NoteRequestSent(long before)
{
    // The caller passes the request number it read before its work; a different number now means
    // that a request went out in between. Otherwise fSentRequest keeps its value.
    if (fTarget && fTarget->LastColumnRequest() != before)
        fSentRequest = fTarget->LastColumnRequest();
}

CString& TEditorCommand::GetBuzzword()
{
    return fUndoText;
}

int TEditorCommand::IsUndoable()
{
    return fUndoable;
}

int TEditorCommand::ChangesDocument()
{
    return fChangesDocument;
}

etCommandState TEditorCommand::GetState()
{
    return fCommandState;
}

CTarnvaleDoc* TEditorCommand::GetTarget()
{
    return fTarget;
}

bool TEditorCommand::IsValidCommand(CEditError& error)
{
    error.fType = yeNoError;
    return true;
}

int TEditorCommand::SafeUndoSetup(UINT messageID, UINT buttonID, const CSelectionDescriptor& range,
                                  TUndoLineGroup** out)
{
    if (!out)
        out = &fUndoLineGroup;
    // An empty range needs no copy, and for a server document none is made here; *out is then left
    // untouched.
    if (range.fStart == range.fEnd || !fTarget || fTarget->IsServerDocument())
        return TRUE;

    TRCAddress start = range.fStart;
    TRCAddress end = range.fEnd;
    // A rectangle is kept as whole lines, from column 0 to the end of the last line.
    if (range.IsRectangular()) {
        start.column = 0;
        end.column = static_cast<int32_t>(kEndOfLineColumn);
    }
    auto* group = new TUndoLineGroup;
    *out = group;
    if (fTarget->CopyRangeToLineGroup(group, start, end))
        return TRUE;

    delete group;
    *out = nullptr;
    // Undo is off from here on, even when the user agrees to continue; FALSE tells the caller to
    // give up.
    fUndoable = 0;
    // The undo warning: OK (captioned with the button text) goes on without undo.
    CUndoConfirmDialog warning;
    warning.Initialize(messageID, buttonID);
    if (warning.DoModal() == IDOK) {
        GetEditorApp().GlobalDisableUndo();
        return TRUE;
    }
    return FALSE;
}

void TEditorCommand::PrepareDisplayUpdate(long firstLine, long oldCount, long newCount)
{
    if (!fTarget) {
        ICC_Check(kICCLogOnly, "%s: the command has no document.", "TEditorCommand::PrepareDisplayUpdate");
        return;
    }
    // The hint lives on the stack only during the call, so a view must not keep its address.
    auto hint = [this](long code, long first, long count) {
        CUpdateHint update(static_cast<int32_t>(first), static_cast<int32_t>(count));
        fTarget->UpdateAllViews(nullptr, code, &update);
    };
    if (oldCount == newCount) {
        hint(kHintLinesChanged, firstLine, oldCount);
    } else if (newCount < oldCount) {
        hint(kHintLinesChanged, firstLine, newCount);
        hint(kHintLinesDeleted, firstLine + newCount, oldCount - newCount);
    } else {
        hint(kHintLinesChanged, firstLine, oldCount);
        hint(kHintLinesInserted, firstLine + oldCount, newCount - oldCount);
    }
}

int TEditorCommand::DeletionOK(CSelectionDescriptor range)
{
    if (range.fStart.column == 0 || range.fStart.line == range.fEnd.line)
        return TRUE;
    if (!fTarget || range.fEnd.line >= fTarget->GetLineCount() - 1)
        return TRUE;
    if (range.IsRectangular())
        return TRUE;
    const TCoreRorudLine* endLine = fTarget->GetLineReference(range.fEnd.line);
    if (!endLine)
        return FALSE;
    long length = endLine->GetLength();
    // The joined line is the start line up to the start column plus what remains of the end line.
    // Starting at column 50 and ending at column 10 of a 40-character line gives 50 + 40 - 10 =
    // 80, which fits a width of 80. The minimum keeps an end column past the text from making the
    // remainder negative.
    long joined = range.fStart.column + length - std::min<long>(range.fEnd.column, length);
    return joined <= fTarget->GetTextWidth() ? TRUE : FALSE;
}

int TEditorCommand::PreflightRange(TRCAddress first, TRCAddress last)
{
    if (!fTarget)
        return TRUE;
    long count = fTarget->GetLineCount();
    fTarget->BeginCacheSetup();
    if (last.line > count - 1)
        last.line = static_cast<int32_t>(count - 1);
    if (count <= 0)
        return TRUE;
    // Both requests are always made, so that both lines are on their way.
    int firstCached = fTarget->GetLinesIntoCache(first.line, 1, 1);
    int lastCached = fTarget->GetLinesIntoCache(last.line, 1, 1);
    // FALSE means that at least one of the two lines is not cached yet.
    return firstCached && lastCached ? TRUE : FALSE;
}

void TEditorCommand::PinSelectionToValidRange(CSelectionDescriptor& range)
{
    if (!fTarget)
        return;
    long count = fTarget->GetLineCount();
    if (count <= 0)
        return;
    if (range.IsRectangular()) {
        if (range.fEnd.line >= count)
            range.fEnd.line = static_cast<int32_t>(count - 1);
        // If the shortened end now lies before the start, the range collapses to an empty one at
        // the end.
        if (range.fEnd < range.fStart)
            range.fStart = range.fEnd;
        return;
    }
    if (range.fEnd.line >= count) {
        range.fEnd.line = static_cast<int32_t>(count);
        range.fEnd.column = 0;
    } else if (const TCoreRorudLine* line = fTarget->GetLineReference(range.fEnd.line)) {
        // An end column past the text is pulled back, by the language if there is one, else to the
        // line length. Without a line reference the column stays unchecked.
        if (range.fEnd.column > line->GetLength()) {
            if (CLanguage* language = fTarget->GetLanguage())
                language->PinToValidColumn(range.fEnd);
            else
                range.fEnd.column = line->GetLength();
        }
    }
    // Pulling the end back can put it before a start on the same line; the range then becomes
    // empty instead of reversed.
    if (range.fStart.line == range.fEnd.line && range.fStart.column > range.fEnd.column)
        range.fStart = range.fEnd;
}
