// Whether a document is modified after undo and redo: it is not once its undo history is back
// where it was when the document last matched its file (opened, saved or reverted).
#pragma once

class CTarnvaleDoc;

// After an undo or redo of the document is done: sets its modified flag accordingly.
void UpdateModifiedAfterUndo(CTarnvaleDoc* document);
// What the document's file holds is no longer known from its history (the host refused an undo
// or answered it with a count that does not fit): the document stays modified until it is saved.
void ForgetCleanState(CTarnvaleDoc* document);
