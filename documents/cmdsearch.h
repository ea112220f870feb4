// Search commands: a find or replace posted by the find commands of a document window, and the
// find-all a script asks for. The command carries what to search for and where; the document
// does the searching (a host document on the host, a local one itself).
#pragma once

#include "documents/commands.h"

class CSearchDialog;

class TEditorSearchCommand : public TEditorCommand {
public:
    // The options and texts come from the search dialog when one is given; without one the
    // poster fills them in. Replace mode makes the command undoable ("replace").
    explicit TEditorSearchCommand(CTarnvaleDoc* document = nullptr, CSearchDialog* dialog = nullptr);
    // A command deleted before it ran releases the document it kept busy.
    ~TEditorSearchCommand() override;

    // Refuses a column beyond the document width and a plain text wider than the columns
    // searched; an empty document makes the command invalid without a message.
    bool IsValidCommand(CEditError& error) override;
    int Preflight() override;
    int DoIt() override;
    void UndoIt() override;
    void RedoIt() override;
    // The lines a replace changed (first line and line count), as the host reported them.
    virtual void SetUpdateRange(long first, long count)
    {
        fUpdateFirst = first;
        fUpdateCount = count;
    }
    // The poster is posting the command: the document is busy until the command has run (or is
    // deleted without running).
    void MarkPosted();
    // Makes the command a replace with the text.
    void SetReplaceMode(const CString& replacement);
    // The copy of the lines a local replace changed, for its undo.
    TUndoLineGroup*& UndoLineGroup() { return fUndoLineGroup; }
    void SetUndoable(int32_t undoable) { fUndoable = undoable; }

    int32_t fMatchPattern = 0;
    int32_t fRegularExpression = 0;
    int32_t fIgnoreCase = 0;
    int32_t fSmart = 0;              // whole words only
    int32_t fColumnsLimited = 0;
    uint8_t fSelectionOnly = 0;
    CString fSearchText;
    int32_t fReverse = 0;
    int32_t fFirstLine = 0;
    int32_t fLastLine = -1;          // -1: to the last line
    int32_t fFirstColumn = -1;       // column range of a column-limited search; -1 = none
    int32_t fLastColumn = -1;
    int32_t fStartColumn = -1;       // where the search starts on the first line; -1 = none
    uint8_t fStartColumnIsVisual = 0;
    int32_t fEndColumn = -1;
    int32_t fReplaceMode = 0;
    CString fReplaceText;
    int32_t fUpdateFirst = -1;       // lines a replace changed; -1 until the reply tells
    int32_t fUpdateCount = -1;
    uint8_t fFindAllOption1 = 0;     // a scripted find-all: the first, second or third option
    uint8_t fFindAllOption2 = 0;
    uint8_t fFindAllOption3 = 0;

protected:
    bool fRan = false;               // DoIt was called
    bool fMadeBusy = false;          // MarkPosted made the document busy
};

// Every matching line of a file, for a script.
class TEditorFindAllCommand : public TEditorSearchCommand {
public:
    explicit TEditorFindAllCommand(CTarnvaleDoc* document = nullptr);
    int DoIt() override;
    // The script's choice among the three options: 1, 2 or 3 sets that one, 0 none.
    void SetFindAllOption(int option)
    {
        fFindAllOption1 = option == 1;
        fFindAllOption2 = option == 2;
        fFindAllOption3 = option == 3;
    }
    // The first option set (1 follows compiler include directives, 2 USE lines, 3 nothing in
    // local files), or 0.
    int GetFindAllOption() const { return fFindAllOption1 ? 1 : fFindAllOption2 ? 2 : fFindAllOption3 ? 3 : 0; }
};
