// TEditorTypingCommand: one run of typing in a document, from the first keystroke to the point
// where typing ends (Undo, another command, a click elsewhere). It replaces the selection that was
// current when typing began, records the typed text (the owned lines) so that the typing can be
// redone, and keeps what the typing removed (the undo line group) so that it can be undone.
//
// The document runs it: CTarnvaleDoc::BeginTyping makes it, runs its preflight, BeginTyping and
// DoIt at once and then posts it; every keystroke goes through AddCharacter, FwdDelete or
// Backspace; CTarnvaleDoc::EndTyping sends the typed lines to the host.
//
// Ranges: the initial range is the replaced selection; the result range runs from the typing
// start (where the typed text begins) to the insertion point (where the next character goes).
#pragma once

#include "documents/commands.h"

#include <vector>

class CView;

class TEditorTypingCommand : public TEditorCommand {
public:
    TEditorTypingCommand(CTarnvaleDoc* document, const CSelectionDescriptor& selection, TRCAddress caret,
                         CDocView* view);
    // A command still current in its document makes the document forget the open sequence.
    ~TEditorTypingCommand() override;

    int Preflight() override;
    int DoIt() override;
    void UndoIt() override;
    void RedoIt() override;

    // Pins the replaced range, finds the typing start and keeps the undo copy; false when the user
    // chose not to type without undo.
    virtual int BeginTyping();
    // The document closes the sequence and sends the typed lines.
    virtual void EndTyping() { fSent = true; }
    // The sequence ends before it started (its lines never came): the command is refused, leaves
    // no undo entry and drops the keystrokes it kept.
    void Cancel();
    // A non-zero flag updates every view; zero leaves the command's own view to update itself.
    virtual void AddCharacter(short character, int updateAllViews);
    virtual void FwdDelete(int updateAllViews);
    virtual void Backspace(int updateAllViews);

    TRCAddress GetInsertionPoint() const { return fResultRange.fEnd; }
    TRCAddress GetTypingStart() const { return fResultRange.fStart; }
    TRCAddress GetRedoInsertionPoint() const { return fRedoInsertionPoint; }
    const CSelectionDescriptor& GetInitialRange() const { return fInitialRange; }
    TUndoLineGroup* GetUndoLineGroup() const { return fUndoLineGroup; }
    // The typed text, one owned line per typed line.
    int GetTypedLineCount() { return GetOwnedLines().GetCount(); }
    CString GetTypedLine(int index);

protected:
    CView* ViewFor(int updateAllViews) const;
    void PlaceCaret();
    // Whether anything was typed: more than one owned line, or one that is not empty.
    bool SomethingTyped() const;
    TCoreRorudLine* LastOwnedLine() const;
    void DropLastOwnedLine();

    // A keystroke that came while the command waited for its lines; replayed by DoIt.
    enum etKey { kKeyCharacter, kKeyFwdDelete, kKeyBackspace };
    struct TKeystroke {
        etKey key;
        short character;
        int updateAllViews;
    };
    // Keeps the keystroke when the command has not started yet (true), or drops it when the
    // command was refused; false when it may be applied now.
    bool KeptForLater(etKey key, short character, int updateAllViews);
    // Whether undo and redo may change the cached lines here and let the host follow: the typed
    // lines reached the host as one unit, and the typing start line and the rows of the range to
    // be replaced are cached.
    bool CanUndoLocally(const CSelectionDescriptor& replaced);

    TRCAddress fRedoInsertionPoint;   // where a redo re-inserts the typed text
    std::vector<TKeystroke> fKeptKeys;
    bool fSent = false;               // the sequence ended normally: its lines went to the host
    CString fTagBefore;               // change tag of the start line before typing
    CString fTagAfter;                // change tag of the typing start line at undo time
};
