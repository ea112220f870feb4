// Whether a document matches its file. The modified flag is set by every change; it is cleared
// when the file is opened, saved or reverted, and when undo and redo lead the document back to
// where its history stood then. That last step is taken only when nothing else can differ from
// the file: typed text still collected in an open sequence, commands still waiting in the queue,
// undo requests the host has not answered, lines the host refused and changes the history does
// not record all keep the document modified, so that closing it never drops them unasked.
#include "documents/docservices.h"
#include "documents/tarnedoc.h"

bool CTarnvaleDoc::HasUnrecordedChanges()
{
    // An open sequence's keys are in the window only; the other commands in the queue change
    // nothing before they run (a closed sequence's lines went to the host when it closed).
    if (fCurrentTypingCommand)
        return true;
    if (!fUndoTrackers.IsEmpty() || fKeepingRefusedLines)
        return true;
    if (IsServerDocument() && (fDocState != kdsOpenOnRemote || fDisconnected))
        return true;
    return false;
}

bool CTarnvaleDoc::MatchesFileByHistory()
{
    // A command still in the queue is yet to land on the history (or to change the lines).
    return fCleanReachable && fUndoStack.GetCount() == fCleanDepth && !HasUnrecordedChanges() &&
           !DocumentHasQueuedCommands(this);
}

void CTarnvaleDoc::SettleModifiedFromHistory()
{
    if (MatchesFileByHistory())
        CDocument::SetModifiedFlag(FALSE);
    else
        SetModifiedFlag(TRUE);
}

void CTarnvaleDoc::ForgetCleanPoint()
{
    fCleanReachable = false;
    fSaveReachable = false;
}

void CTarnvaleDoc::NoteNewChangeRecorded()
{
    // A new change after undoing past the point where the document matched its file: that
    // point is gone with the redo history.
    if (fUndoStack.GetCount() < fCleanDepth)
        fCleanReachable = false;
}

void CTarnvaleDoc::NoteSaveSent()
{
    // The file will hold what the document holds now; a command still queued (a closed typing
    // sequence among them) lands on the history later and leaves no point to come back to.
    fSaveDepth = fUndoStack.GetCount();
    fSaveReachable = !HasUnrecordedChanges() && !DocumentHasQueuedCommands(this);
    fSaveChangeCount = fChangeCount;
}

void CTarnvaleDoc::SaveWritten()
{
    fCleanDepth = fSaveDepth;
    fCleanReachable = fSaveReachable;
    fSaveReachable = false;
    if (fChangeCount != fSaveChangeCount) {
        // The document changed after the save went out (the answer may come long after its
        // wait was given up): the file lacks those changes, or holds what they took back.
        SetModifiedFlag(TRUE);
        return;
    }
    if (fCleanReachable) {
        SettleModifiedFromHistory();
    } else {
        // What the file holds cannot be told from the history: the document matches it now, as
        // far as anyone knows, but no undo leads back here.
        CDocument::SetModifiedFlag(HasUnrecordedChanges() ? TRUE : FALSE);
    }
}
