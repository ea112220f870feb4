// The command queue and the undo history, and the application members that serve them (the
// Edit menu's Undo and Redo are app/appundo.cpp).
#include "documents/cmdqueue.h"

#include "documents/dociter.h"
#include "documents/commands.h"
#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "foundation/memreserve.h"
#include "foundation/msgformat.h"
#include "platform/core/cfile.h"

#include <new>

namespace {

// Runs an undo or redo of the document's command: the host requests it sends are answered as
// moves through the document's history.
template <class F>
void MoveThroughHistory(CTarnvaleDoc* document, F run)
{
    if (!document) {
        run();
        return;
    }
    // The flag must drop on both ways out, or later requests unrelated to undo would be taken for
    // history moves. The exception itself travels on to the caller.
    document->fInHistoryMove = true;
    try {
        run();
    } catch (...) {
        document->fInHistoryMove = false;
        throw;
    }
    document->fInHistoryMove = false;
}

// After an undo or redo of the document: done here, the document may match its file again; a
// host document that waits for the host's answer is modified until it comes (the answer settles
// it).
void SettleAfterHistoryMove(CTarnvaleDoc* document)
{
    if (!document)
        return;
    // The move changed the text, whichever way it leaves the modified flag.
    ++document->fChangeCount;
    if (document->fUndoTrackers.IsEmpty())
        document->SettleModifiedFromHistory();
    else
        document->SetModifiedFlag(TRUE);
}

void DeleteAll(CObList& list)
{
    while (!list.IsEmpty())
        delete static_cast<TEditorCommand*>(list.RemoveHead());
}

} // namespace

void TCommandQueue::Post(TEditorCommand* command)
{
    if (!command)
        return;
    if (command->IsUndoable()) {
        FlushRedoQueue();
        if (CTarnvaleDoc* target = command->GetTarget())
            target->FlushRedoStack();
    }
    fPending.AddHead(command);
}

void TCommandQueue::Discard(TEditorCommand* command)
{
    // The target is asked for while the command still exists, and its set-up ended before the
    // deletion.
    if (!command)
        return;
    // A preflight may have put the document into cache set-up; leaving it there would keep the
    // views from getting lines.
    if (CTarnvaleDoc* target = command->GetTarget())
        target->EndCacheSetup();
    delete command;
}

// A command gets Preflight on its first pass and PreflightDone on each later one until it is
// ready. fCurrent refers to the application's own slot, so a waiting command survives between
// passes although the queue object does not.
BOOL TCommandQueue::Dispatch()
{
    int ready = FALSE;
    try {
        if (fCurrent) {
            ready = fCurrent->PreflightDone();
        } else {
            if (fPending.IsEmpty())
                return FALSE;
            fCurrent = static_cast<TEditorCommand*>(fPending.RemoveHead());
            ready = fCurrent->Preflight();
        }
    } catch (CEditError& error) {
        // The three handlers clean up in the same order: pending commands first, then the current
        // one, and the message last, when the queue is already empty. The slot is cleared before
        // the deletion so that it does not point to a deleted command.
        FlushPending(nullptr);
        TEditorCommand* command = fCurrent;
        fCurrent = nullptr;
        Discard(command);
        fApp.ReportEditError(error, mdoShowNow);
        return FALSE;
    } catch (const std::bad_alloc&) {
        FlushPending(nullptr);
        TEditorCommand* command = fCurrent;
        fCurrent = nullptr;
        Discard(command);
        TellUserAboutMemoryException(TRUE, FALSE);
        return FALSE;
    } catch (const CMemoryException&) {
        FlushPending(nullptr);
        TEditorCommand* command = fCurrent;
        fCurrent = nullptr;
        Discard(command);
        TellUserAboutMemoryException(TRUE, FALSE);
        return FALSE;
    }
    // Nonzero keeps idle time coming, so that the waiting command is asked again.
    if (!ready)
        return TRUE;
    TEditorCommand* command = fCurrent;
    // The slot is emptied before DoIt runs. Otherwise an AbortCurrent reached from inside DoIt
    // would delete the command while it is executing, and CommandsWaitFor would count it as still
    // waiting.
    fCurrent = nullptr;
    Perform(command);
    // Read after Perform, since a failing command has emptied the pending list by then.
    return fPending.IsEmpty() ? FALSE : TRUE;
}

void TCommandQueue::Perform(TEditorCommand* command)
{
    if (!command)
        return;
    fApp.ClearLastError();
    try {
        command->DoIt();
    } catch (CEditError& error) {
        fApp.ReportEditError(error, mdoShowNow);
        // A command that threw never reaches the undo history, even if it is undoable. Those still
        // pending go too, as they were posted on the assumption that it would work.
        Discard(command);
        FlushPending(nullptr);
        return;
    } catch (const std::bad_alloc&) {
        Discard(command);
        FlushPending(nullptr);
        TellUserAboutMemoryException(TRUE, FALSE);
        return;
    } catch (const CMemoryException&) {
        Discard(command);
        FlushPending(nullptr);
        TellUserAboutMemoryException(TRUE, FALSE);
        return;
    }
    // DoIt may have cleared the flag.
    CTarnvaleDoc* target = command->GetTarget();
    if (command->IsUndoable()) {
        if (target)
            target->NoteNewChangeRecorded();
        // Ownership passes to the history here; in the other branch the command ends with its
        // deletion.
        PlaceOnUndoQueue(command);
    } else {
        // A change no undo takes back: the document no longer finds its way back to its file.
        if (target && command->ChangesDocument())
            target->ForgetCleanPoint();
        delete command;
    }
}

void TCommandQueue::FlushPending(const CTarnvaleDoc* target)
{
    for (POSITION pos = fPending.GetHeadPosition(); pos;) {
        // GetNext moves pos on before the element at the saved position is removed, so the walk
        // survives the removal.
        POSITION at = pos;
        auto* command = static_cast<TEditorCommand*>(fPending.GetNext(pos));
        if (!target || command->GetTarget() == target) {
            fPending.RemoveAt(at);
            delete command;
        }
    }
}

// Null matches every command, those bound to a document included. Undo and Redo pass their
// command's target, so one without a document waits for any command at all, while one with a
// document waits only for that document's.
BOOL TCommandQueue::CommandsWaitFor(const CTarnvaleDoc* target) const
{
    if (fCurrent && (!target || fCurrent->GetTarget() == target))
        return TRUE;
    for (POSITION pos = fPending.GetHeadPosition(); pos;) {
        auto* command = static_cast<TEditorCommand*>(fPending.GetNext(pos));
        if (!target || command->GetTarget() == target)
            return TRUE;
    }
    return FALSE;
}

void TCommandQueue::AbortCurrent(const CTarnvaleDoc* target)
{
    if (!fCurrent)
        return;
    if (target && fCurrent->GetTarget() != target)
        return;
    TEditorCommand* command = fCurrent;
    // The slot is cleared first, so that nothing reached from AbortPreflight finds the command
    // there. AbortPreflight must still come before Discard, which deletes it.
    fCurrent = nullptr;
    command->AbortPreflight();
    Discard(command);
}

void TCommandQueue::PlaceOnUndoQueue(TEditorCommand* command)
{
    if (CTarnvaleDoc* target = command->GetTarget())
        target->PushOnUndoStack(command);
    else
        fUndoQueue.AddHead(command);
}

void TCommandQueue::PlaceOnRedoQueue(TEditorCommand* command)
{
    if (CTarnvaleDoc* target = command->GetTarget())
        target->PushOnRedoStack(command);
    else
        fRedoQueue.AddHead(command);
}

void TCommandQueue::FlushUndoQueue()
{
    DeleteAll(fUndoQueue);
}

void TCommandQueue::FlushRedoQueue()
{
    DeleteAll(fRedoQueue);
}

// The command is unlinked but not deleted: the caller owns it afterwards. The inner loop removes
// repeated entries as well. The documents' own stacks are not searched.
BOOL TCommandQueue::RemoveFromUndoQueues(TEditorCommand* command)
{
    BOOL found = FALSE;
    for (CObList* list : {&fUndoQueue, &fRedoQueue}) {
        while (POSITION pos = list->Find(command)) {
            list->RemoveAt(pos);
            found = TRUE;
        }
    }
    return found;
}

namespace {

// The newest command of the active document's stack, else of the application's queue.
TEditorCommand* NextCommand(TEditorCommand* fromActive, const CObList& queue, BOOL* fromDocument)
{
    if (fromDocument)
        *fromDocument = fromActive != nullptr;
    if (fromActive)
        return fromActive;
    return queue.IsEmpty() ? nullptr : static_cast<TEditorCommand*>(queue.GetHead());
}

} // namespace

TEditorCommand* TCommandQueue::NextUndoCommand(CTarnvaleDoc* active, BOOL* fromDocument)
{
    return NextCommand(active ? active->NextUndoCommand() : nullptr, fUndoQueue, fromDocument);
}

TEditorCommand* TCommandQueue::NextRedoCommand(CTarnvaleDoc* active, BOOL* fromDocument)
{
    return NextCommand(active ? active->NextRedoCommand() : nullptr, fRedoQueue, fromDocument);
}

void TCommandQueue::Undo(CTarnvaleDoc* active)
{
    BOOL fromDocument = FALSE;
    TEditorCommand* command = NextUndoCommand(active, &fromDocument);
    // All refusals come before the command leaves its history, so an undo that cannot run yet
    // changes nothing and can be asked for again.
    if (!command || !command->UndoReady() || CommandsWaitFor(command->GetTarget()))
        return;
    // While UndoIt runs the command is on no list, so a flush of the histories during the move
    // cannot delete it.
    if (fromDocument)
        active->PopUndo();
    else
        fUndoQueue.RemoveHead();
    // Only a command taken from the document's stack counts as a move in that document; one from
    // the application's queue leaves the active document's change count and modified flag alone.
    CTarnvaleDoc* target = fromDocument ? active : nullptr;
    MoveThroughHistory(target, [&] { command->UndoIt(); });
    // The flag is read after UndoIt, which may have cleared it; such a command cannot be redone
    // and ends here.
    if (command->IsUndoable())
        PlaceOnRedoQueue(command);
    else
        delete command;
    SettleAfterHistoryMove(target);
}

void TCommandQueue::Redo(CTarnvaleDoc* active)
{
    BOOL fromDocument = FALSE;
    TEditorCommand* command = NextRedoCommand(active, &fromDocument);
    if (!command || CommandsWaitFor(command->GetTarget()))
        return;
    if (fromDocument)
        active->PopRedo();
    else
        fRedoQueue.RemoveHead();
    CTarnvaleDoc* target = fromDocument ? active : nullptr;
    MoveThroughHistory(target, [&] { command->RedoIt(); });
    if (command->IsUndoable())
        PlaceOnUndoQueue(command);
    else
        delete command;
    // Settling follows the placing, so the document is judged with the command already on its new
    // stack.
    SettleAfterHistoryMove(target);
}

// --- The application's members ----------------------------------------------------------------

TCommandQueue CEditorApp::CommandQueue()
{
    // The queue object holds only references to the application's lists and current slot, so
    // making a new one for each call loses nothing.
    return TCommandQueue(*this, fPendingCommands, fCurrentCommand, fUndoQueue, fRedoQueue);
}

void CEditorApp::PerformCommand(TEditorCommand* command)
{
    CommandQueue().Perform(command);
}

void CEditorApp::PlaceOnUndoQueue(TEditorCommand* command)
{
    CommandQueue().PlaceOnUndoQueue(command);
}

void CEditorApp::PlaceOnRedoQueue(TEditorCommand* command)
{
    CommandQueue().PlaceOnRedoQueue(command);
}

void CEditorApp::FlushUndoQueue()
{
    CommandQueue().FlushUndoQueue();
}

void CEditorApp::FlushRedoQueue()
{
    CommandQueue().FlushRedoQueue();
}

BOOL CEditorApp::RemoveFromUndoQueues(TEditorCommand* command)
{
    return CommandQueue().RemoveFromUndoQueues(command);
}

// Empties the histories of every document as well as the application's. Pending commands and the
// current one stay, and may record new undo steps when they run.
void CEditorApp::GlobalDisableUndo()
{
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument()) {
        document->FlushUndoStack();
        document->FlushRedoStack();
    }
    FlushUndoQueue();
    FlushRedoQueue();
}
