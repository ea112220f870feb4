// TCommandQueue: the application's command queue and undo history, working on the lists the
// application object keeps (pending commands, the current command, the undo and redo queues of
// commands bound to no document). The pending list is a stack: the command posted last runs
// first. One command is started per idle pass; a command whose preflight waits for lines stays
// current, and nothing else is dispatched until it is ready, refused or aborted.
#pragma once

#include "platform/core/collections.h"
#include "platform/core/types.h"

class CEditorApp;
class CTarnvaleDoc;
class TEditorCommand;

class TCommandQueue {
public:
    TCommandQueue(CEditorApp& app, CObList& pending, TEditorCommand*& current, CObList& undoQueue,
                  CObList& redoQueue)
        : fApp(app), fPending(pending), fCurrent(current), fUndoQueue(undoQueue), fRedoQueue(redoQueue)
    {
    }

    // The commands waiting for dispatch, newest first (for tests).
    const CObList& GetPending() const { return fPending; }
    // Takes over the command. An undoable command first empties the redo histories it could
    // conflict with (the application's and its document's); then it goes to the head of the
    // pending list.
    void Post(TEditorCommand* command);
    // One dispatch step: the current command's PreflightDone, or the newest pending command made
    // current and its Preflight; a ready command is performed. Nonzero while a command waits or
    // more commands are pending (the idle handler then asks for more idle time).
    BOOL Dispatch();
    // The perform phase of one command: clears the last error, DoIt, then the undo history or
    // deletion. Errors are reported, the command deleted and every pending command discarded.
    void Perform(TEditorCommand* command);
    // Deletes the pending commands of the document (every pending command for null); the current
    // command is not touched.
    void FlushPending(const CTarnvaleDoc* target);
    // Whether a command for the document (any command for null) waits to run: undo and redo wait
    // with it, so that they take back what the user did last, not what came before it.
    BOOL CommandsWaitFor(const CTarnvaleDoc* target) const;
    // Aborts and deletes the current command when the argument is null or its target.
    void AbortCurrent(const CTarnvaleDoc* target);
    // Undoable commands: onto the document's stack, or the application queue without a document.
    void PlaceOnUndoQueue(TEditorCommand* command);
    void PlaceOnRedoQueue(TEditorCommand* command);
    void FlushUndoQueue();
    void FlushRedoQueue();
    // Takes the command out of the application's undo and redo queues; true when it was in one.
    BOOL RemoveFromUndoQueues(TEditorCommand* command);
    // The command Undo (Redo) would take: the document's next one, else the application's.
    TEditorCommand* NextUndoCommand(CTarnvaleDoc* active, BOOL* fromDocument = nullptr);
    TEditorCommand* NextRedoCommand(CTarnvaleDoc* active, BOOL* fromDocument = nullptr);
    // Edit Undo and Redo on the active document (or the application's queues).
    void Undo(CTarnvaleDoc* active);
    void Redo(CTarnvaleDoc* active);

private:
    // Deletes a command the queue gives up on, ending a cache set-up its preflight began.
    void Discard(TEditorCommand* command);

    CEditorApp& fApp;
    CObList& fPending;
    TEditorCommand*& fCurrent;
    CObList& fUndoQueue;
    CObList& fRedoQueue;
};
