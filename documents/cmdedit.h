// The editing commands other than typing: delete, cut, copy, paste, insert and replace of lines
// (scripts), column insert and shift, entab and detab, the document width, tab stops and guide
// columns. Each does its change through the document's primitives; a host document is undone by
// its host, a local document by the copy of the lines the command kept (the width and the stops
// by the values the command kept).
#pragma once

#include "documents/commands.h"
#include "documents/editoptions.h"
#include "documents/tabcommand.h"

class TLineGroup;

class TEditorDeleteCommand : public TEditorCommand {
public:
    TEditorDeleteCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range, CDocView* view,
                         etDocFillWithSpacesOption fill);
    int Preflight() override;
    int DoIt() override;
    void UndoIt() override;
    void RedoIt() override;
    // The delete step, also used by cut.
    virtual void Delete();
    const CSelectionDescriptor& GetRange() const { return fInitialRange; }
    etDocFillWithSpacesOption GetFill() const { return fFill; }

protected:
    // DoIt's work between the undo copy and the state.
    void DeleteWithUndo();
    long fStartLineLength = 0;
    etDocFillWithSpacesOption fFill;
};

class TEditorCutCommand : public TEditorDeleteCommand {
public:
    TEditorCutCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range, CDocView* view,
                      etDocFillWithSpacesOption fill, etDocExpandTabsOption expand);
    int DoIt() override;

protected:
    etDocExpandTabsOption fExpand;
};

class TEditorCopyCommand : public TEditorCommand {
public:
    TEditorCopyCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range, CDocView* view,
                       etDocExpandTabsOption expand);
    int Preflight() override;
    int DoIt() override;

protected:
    etDocExpandTabsOption fExpand;
};

// A copy whose lines are all brought into the cache first, so that the application clipboard
// holds them itself.
class TEditorCopyLocalCommand : public TEditorCopyCommand {
public:
    TEditorCopyLocalCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range, CDocView* view,
                            etDocExpandTabsOption expand);
    int Preflight() override;
    int DoIt() override;

private:
    bool fRequested = false;
};

class TEditorPasteCommand : public TEditorCommand {
public:
    TEditorPasteCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range, CDocView* view);
    ~TEditorPasteCommand() override;
    int Preflight() override;
    int DoIt() override;
    void UndoIt() override;
    void RedoIt() override;

private:
    static bool IsRectangle(const CSelectionDescriptor& range) { return range.fLeftBound > 0 || range.fRightBound > 0; }
    TUndoLineGroup* fRedoLineGroup = nullptr;   // owned
    long fStartLineLength = 0;
};

// Lines from a script inserted at an address.
class TEditorInsertCommand : public TEditorCommand {
public:
    TEditorInsertCommand(CTarnvaleDoc* document, TRCAddress at, const CStringList& lines);
    TEditorInsertCommand(CTarnvaleDoc* document, TRCAddress at, const char* line);
    // Every line, also one appended behind the last, must stay within the longest line a host
    // takes (message 388 names the first that would not).
    bool IsValidCommand(CEditError& error) override;
    int Preflight() override;
    int DoIt() override;
    void UndoIt() override;
    void RedoIt() override;

    static const long kMaxInsertedLine = 8172;
};

// Lines from a script replacing the lines from a line on; the replaced lines are kept for undo.
class TEditorReplaceCommand : public TEditorCommand {
public:
    TEditorReplaceCommand(CTarnvaleDoc* document, long line, const CStringList& lines);
    TEditorReplaceCommand(CTarnvaleDoc* document, long line, const char* text);
    int Preflight() override;
    int DoIt() override;
    void UndoIt() override;
    void RedoIt() override;

private:
    long fLine;
    bool fCopied = false;
};

// Column insert and shift share the undo.
class TEditorColumnCommand : public TEditorCommand {
public:
    void UndoIt() override;
    long GetFirstLine() const { return fFirstLine; }
    long GetLastLine() const { return fLastLine; }

protected:
    TEditorColumnCommand(CTarnvaleDoc* document, long first, long last);
    // The undo copy of whole lines on the first run; false when the user gave up.
    bool FirstRunUndoCopy();
    long fFirstLine, fLastLine;
};

class TEditorInsertColumnCommand : public TEditorColumnCommand {
public:
    TEditorInsertColumnCommand(CTarnvaleDoc* document, long first, long last, long rightMargin, long column,
                               const char* text);
    int Preflight() override;
    int DoIt() override;
    void RedoIt() override;
    long GetRightMargin() const { return fRightMargin; }
    long GetColumn() const { return fColumn; }

private:
    long fRightMargin, fColumn;
};

class TEditorShiftColumnCommand : public TEditorColumnCommand {
public:
    TEditorShiftColumnCommand(CTarnvaleDoc* document, long first, long last, long amount,
                              etDocShiftLineOption direction);
    int Preflight() override;
    int DoIt() override;
    void RedoIt() override;
    long GetAmount() const { return fAmount; }
    etDocShiftLineOption GetDirection() const { return fDirection; }

private:
    long fAmount;
    etDocShiftLineOption fDirection;
};

enum etEntabOrDetab : int32_t { kEntab = 0, kDetab = 1 };

class TEditorEntabDetabCommand : public TEditorCommand {
public:
    int Preflight() override;
    int DoIt() override;
    void UndoIt() override;

protected:
    TEditorEntabDetabCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range, etEntabOrDetab which);
    // The lines the command converts.
    void Lines(long& first, long& last) const;
    bool WholeDocument() const;
    etEntabOrDetab fWhich;
};

class TEditorEntabCommand : public TEditorEntabDetabCommand {
public:
    TEditorEntabCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range)
        : TEditorEntabDetabCommand(document, range, kEntab) {}
};

class TEditorDetabCommand : public TEditorEntabDetabCommand {
public:
    TEditorDetabCommand(CTarnvaleDoc* document, const CSelectionDescriptor& range)
        : TEditorEntabDetabCommand(document, range, kDetab) {}
};

// The document's width; undone by putting the previous width back.
class TEditorSetDocWidthCommand : public TEditorCommand {
public:
    TEditorSetDocWidthCommand(long width, CTarnvaleDoc* document);
    int DoIt() override;
    void UndoIt() override;
    long GetNewWidth() const { return fNewWidth; }
    long GetPreviousWidth() const { return fPreviousWidth; }

private:
    long fNewWidth;
    long fPreviousWidth = 0;
};

// The kinds of stop edits the ruler does not make itself.
constexpr etTabCommand kTabClearAll = static_cast<etTabCommand>(3);
constexpr etTabCommand kTabEvery = static_cast<etTabCommand>(5);

// One edit of the tab stops (or, in the guides command, of the guide columns); undone by putting
// back the whole bitmap as it was before.
class TEditorManageTabCommand : public TEditorCommand {
public:
    TEditorManageTabCommand(CTarnvaleDoc* document, long column, long secondColumn, etTabCommand kind);
    ~TEditorManageTabCommand() override;
    int DoIt() override;
    void UndoIt() override;
    etTabCommand GetKind() const { return fKind; }
    long GetColumn() const { return fColumn; }
    long GetSecondColumn() const { return fSecondColumn; }

protected:
    // The edit on the bitmap the command manages; the undo text goes with it.
    virtual void Apply();
    virtual unsigned char* CopyOfStops();
    virtual void PutBack(const unsigned char* stops);

    long fColumn, fSecondColumn;
    etTabCommand fKind;
    unsigned char* fSaved = nullptr;   // owned: the stops before the last DoIt
};

class TEditorManageGuidesCommand : public TEditorManageTabCommand {
public:
    TEditorManageGuidesCommand(CTarnvaleDoc* document, long column, long secondColumn, etTabCommand kind)
        : TEditorManageTabCommand(document, column, secondColumn, kind)
    {
    }

protected:
    void Apply() override;
    unsigned char* CopyOfStops() override;
    void PutBack(const unsigned char* stops) override;
};
