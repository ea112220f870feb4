// TDocUndoTXTracker: the tracker of one undo, redo or revert request of a host document. A new
// one is made and registered for every request and deleted (which deregisters it) once its reply
// has been handled.
#pragma once

#include "documents/tarnedoc.h"

class TDocUndoTXTracker : public TDocTXTracker {
public:
    // 1: the command has already applied the change to the cached lines.
    enum etLocallyProcessedFlag : int32_t { kNotProcessedLocally = 0, kProcessedLocally = 1 };

    TDocUndoTXTracker(CTarnvaleDoc* document, etLocallyProcessedFlag flag, bool fromHistory = false)
        : TDocTXTracker(document), fFlag(flag), fFromHistory(fromHistory)
    {
    }
    BOOL UpdateWasDoneLocally() const { return fFlag == kProcessedLocally; }
    // The request moves through the document's undo history (an undo or redo of a command).
    bool MovesThroughHistory() const { return fFromHistory; }
    // The document stopped waiting for the reply (time-out or Stop): a reply that still comes
    // finds the document doing other work.
    void GiveUp() { fGivenUp = true; }
    bool GivenUp() const { return fGivenUp; }

private:
    etLocallyProcessedFlag fFlag;
    bool fFromHistory;
    bool fGivenUp = false;
};
