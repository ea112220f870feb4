// The document's find and replace commands and the editing dialogs it shows: Find and Replace,
// find again in both directions, find the selection or a given word, Go To, the column dialogs,
// copy special and the revert question; entab, detab and shifting lines by a tab. Each handler
// reads the selection, shows its dialog and posts the command the dialog describes; the commands
// do the work. Local documents use the same handlers; where they differ the handler asks
// IsServerDocument.
#include "documents/coldlg.h"
#include "documents/confirmdlg.h"
#include "documents/finddlg.h"
#include "documents/gotodlg.h"
#include "documents/editorapp.h"
#include "documents/cmdedit.h"
#include "documents/cmdsearch.h"
#include "documents/commands.h"
#include "documents/tarnedoc.h"
#include "documents/searchtext.h"
#include "resources/strings.h"
#include "documents/docprint.h"
#include "foundation/charset.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/ksvrconn.h"
#include "host/srvglobals.h"
#include "platform/ui/cmdui.h"
#include "documents/docview.h"

#include <algorithm>
#include <climits>

// Turns menu actions on a document into command objects that are posted to the application. A
// search handler ends pending typing, puts its text and options into the one static search dialog,
// builds a TEditorSearchCommand from it and then sets the line and column range before
// PostSearchCommand checks and posts it. Because that dialog is shared by all documents, the text
// and options left by one search serve the next "find again", whichever document it runs in. The
// column, tab, copy and revert handlers likewise end typing before they read the selection, since
// line numbers and columns must match the finished text. The OnUpdate handlers decide from the
// same state whether a menu item is offered.
CSearchDialog* CTarnvaleDoc::fgSearchDialog = nullptr;
// Static, so the direction last confirmed in the shift dialog is proposed again in any document. 0
// means left; any other value means right.
int CTarnvaleDoc::fgLastShiftDirection = 0;

namespace {

constexpr UINT kStrFindSelection = 11;        // "Find selection"
constexpr UINT kStrFindQuoted = 12;           // "Find "%1"\tCtrl+H"
constexpr UINT kStrRevertQuestion = 190;      // "Discard all changes to file %1? ..."
constexpr UINT kStrLove = 299;                // "love"
constexpr UINT kStrHappiness = 300;           // "happiness"
constexpr UINT kStrEntabSelected = 378;       // "Entab selected lines"
constexpr UINT kStrDetabSelected = 379;       // "Detab selected lines"
constexpr UINT kStrEntabFile = 380;           // "Entab file"
constexpr UINT kStrDetabFile = 381;           // "Detab file"
constexpr UINT kStrEntab = 382;               // "Entab"
constexpr UINT kStrDetab = 383;               // "Detab"
// The limit counts the selected text alone: 40 characters become the first 32 plus " ...".
constexpr int kMenuTextLimit = 32;

// Language codes whose documents count a six-column sequence area before the text.
bool HasSequenceArea(long languageCode) { return languageCode == 2 || languageCode == 4; }

// A block that begins at column 0 is still recognised, by its right bound. Bounds of 0 or less on
// both sides mean an ordinary selection.
bool IsRectangular(const CSelectionDescriptor& selection) { return selection.fLeftBound > 0 || selection.fRightBound > 0; }

} // namespace

// --- Shared steps --------------------------------------------------------------------------------

void CTarnvaleDoc::PostSearchCommand(TEditorSearchCommand* command)
{
    CEditError error;
    // Takes ownership of the command: it is deleted here if invalid and handed to PostCommand
    // otherwise, so a caller must not touch it afterwards. All ranges and options must therefore
    // be set before this call.
    if (!command->IsValidCommand(error)) {
        // A command can be invalid without an error to report; it is then dropped silently.
        if (error.fType != yeNoError)
            GetEditorApp().ReportEditError(error, mdoShowNow);
        delete command;
        return;
    }
    command->MarkPosted();
    GetEditorApp().PostCommand(command);
}

// The limits are 1-based, as the user types them. With a width of 80 they are 1 to 80, or 7 to 86
// where a sequence area is counted. Anything that turns a typed column into a document column must
// take off the same 6, as the column handlers do.
void CTarnvaleDoc::DialogColumnLimits(int& minimum, int& maximum, bool forColumns)
{
    const long width = GetDocumentWidth();
    minimum = 1;
    maximum = static_cast<int>(width);
    if (HasSequenceArea(fLanguageCode)) {
        minimum = 7;
        maximum = static_cast<int>(width + 6);
        // Change tags take the columns after 72 in that language.
        if (forColumns && fLanguageCode == 4 && !fCOBXTagText.IsEmpty())
            maximum = 72;
    }
}

// Returns 1 with text, 0 if the line has nothing between the columns, and -1 if the line could not
// be had; DoFind treats the last two differently. The end column is exclusive and cut to the
// line's length, so a caller may pass LONG_MAX for the rest of the line. On a line of 10 bytes,
// columns 4 to 20 give the 6 bytes from offset 4. The bytes are not converted for display.
int CTarnvaleDoc::SelectedLineText(long row, long startColumn, long endColumn, CString& text)
{
    text.Empty();
    // The line has to be loaded first, because GetLineReference gives null for a line that is not
    // in the cache.
    if (GetLinesIntoCache(row, 1, 0) == 0)
        return -1;
    const TCoreRorudLine* line = GetLineReference(row);
    if (!line)
        return -1;
    const long length = line->GetLength();
    // A selection may begin beyond the end of a short line; that counts as no text, not as a
    // failure.
    if (startColumn >= length)
        return 0;
    const long end = std::min(endColumn, length);
    if (end > startColumn)
        text = CString(line->GetBytes() + startColumn, static_cast<int>(end - startColumn));
    return text.IsEmpty() ? 0 : 1;
}

// The caller must make sure that fgSearchDialog is set, as NewSelectionSearch does. A selection
// over several rows, or a line without text at those columns, leaves the previous search text in
// place.
void TakeSearchTextFromSelection(CTarnvaleDoc* document)
{
    CSearchDialog* dialog = CTarnvaleDoc::fgSearchDialog;
    auto* view = dynamic_cast<CDocView*>(document->GetFrontmostView());
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    const bool hasSelection = document->GetSelection(startRow, startColumn, endRow, endColumn) != 0;
    if (hasSelection && startRow == endRow) {
        CString text;
        if (document->SelectedLineText(startRow, startColumn, endColumn, text) > 0)
            dialog->fSearchText = ForDisplay(document->GetTranslator(), text);
    } else if (!hasSelection && view && !view->GetVirtualSelection().IsEmpty()) {
        // With nothing selected, the view's virtual selection supplies the text.
        dialog->fSearchText = ForDisplay(document->GetTranslator(), view->GetVirtualSelection());
    }
    // The virtual selection is good for one use: it is cleared even when a real selection took
    // precedence, so a later search cannot pick up an old one.
    if (view)
        view->ResetVirtualSelection();
}

// --- Find and replace ------------------------------------------------------------------------------

void CTarnvaleDoc::OnFind()
{
    // The mode must be set before DoFind, which uses it to decide whether a selection is the
    // search text or the range to search. A missing dialog is reported there.
    if (fgSearchDialog)
        fgSearchDialog->SetMode(srFind);
    DoFind();
}

void CTarnvaleDoc::OnEditReplace()
{
    if (fgSearchDialog)
        fgSearchDialog->SetMode(srReplace);
    DoFind();
}

void CTarnvaleDoc::DoFind()
{
    if (!fgSearchDialog) {
        ICC_Check(kICCShowAndExit, "%s called with null fgSearchDialog.", "CTarnvaleDoc::DoFind");
        return;
    }
    if (!GetFrontmostView() || fBusy)
        return;
    // Typing is ended before the selection, the line text and the line count are read, because
    // typed lines are only in the cache until then.
    EndTyping();
    CSearchDialog& dialog = *fgSearchDialog;
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    const bool hasSelection = GetSelection(startRow, startColumn, endRow, endColumn) != 0;

    // The search text: the selected text of one line, unless a pattern is being typed.
    if (dialog.fMatchPattern || dialog.fRegularExpression) {
        // Both options may still be on from the previous search, as the dialog keeps its state
        // between calls.
        dialog.fSearchText.Empty();
    } else if (hasSelection && startRow == endRow) {
        CString text;
        const int got = SelectedLineText(startRow, startColumn, endColumn, text);
        // A line that could not be fetched (-1) leaves the former search text alone, while a
        // selection without text (0) clears it.
        if (got > 0)
            dialog.fSearchText = ForDisplay(fTranslator, text);
        else if (got == 0)
            dialog.fSearchText.Empty();
    }
    CEditorApp& app = GetEditorApp();
    // Only 0 and 1 are fixed preferences. Any other value leaves the option as the dialog last had
    // it; the smart search preference below works the same way.
    if (app.fIgnoreCasePref == 0 || app.fIgnoreCasePref == 1)
        dialog.fIgnoreCase = static_cast<int>(app.fIgnoreCasePref);
    if (app.fSmartSearchPref == 0 || app.fSmartSearchPref == 1)
        dialog.fSmart = static_cast<int>(app.fSmartSearchPref);

    // In Replace any selection limits the range. In Find it must span rows, because a selection
    // within one line has already become the search text: rows 3 to 5 are a range, columns 4 to 9
    // of row 3 are text.
    const bool useSelection =
        hasSelection && (dialog.fMode == srReplace || (dialog.fMode == srFind && endRow > startRow));
    if (useSelection) {
        dialog.SetSelectionOption(srHasSelection);
        dialog.fSelectionOnly = 1;
        dialog.fEntireFile = 0;
    } else {
        // Without a usable selection, fSelectionOnly stands for searching from the caret:
        // useSelection is false, so the last branch after the dialog sets the range. The
        // preference picks between that and the entire file; if it picks neither, the dialog's
        // former choice stays, with the caret search as the default.
        dialog.SetSelectionOption(srNoSelection);
        if (app.fSearchEntireFilePref == 0) {
            dialog.fSelectionOnly = 1;
            dialog.fEntireFile = 0;
        } else if (app.fSearchEntireFilePref == 1) {
            dialog.fSelectionOnly = 0;
            dialog.fEntireFile = 1;
        } else if (!dialog.fSelectionOnly && !dialog.fEntireFile) {
            dialog.fSelectionOnly = 1;
        }
    }
    // The limit of 72 for change tags is not applied to searches, hence the false.
    DialogColumnLimits(dialog.fMinimumColumn, dialog.fMaximumColumn, false);
    // Both features are offered unless the host's globals say otherwise, so a local document, or a
    // host whose globals are not at hand, gets them.
    dialog.fColumnsAllowed = 1;
    dialog.fRegularExpressionsAllowed = 1;
    if (IsServerDocument()) {
        CKServerConnection* connection = LiveConnection();
        if (CServerGlobals* globals = connection ? connection->GetSafeServerGlobals() : nullptr) {
            dialog.fColumnsAllowed = globals->fColumnSearch ? 1 : 0;
            dialog.fRegularExpressionsAllowed = globals->fRegularExpressions ? 1 : 0;
        }
    }

    if (dialog.DoModal() != IDOK)
        return;
    auto* command = new TEditorSearchCommand(this, &dialog);
    // Keeps the last line at 0 for a document without lines, where the count minus one would be
    // negative.
    const long lastLine = std::max<long>(0, GetLineCount() - 1);
    if (dialog.fEntireFile) {
        if (command->fReverse) {
            command->fFirstLine = static_cast<int32_t>(lastLine);
            command->fLastLine = 0;
            command->fStartColumn = static_cast<int32_t>(std::max<long>(0, GetDocumentWidth() - 1));
            command->fEndColumn = 0;
        } else {
            command->fFirstLine = 0;
            command->fLastLine = static_cast<int32_t>(lastLine);
            command->fStartColumn = 0;
        }
    } else if (useSelection && dialog.fSelectionOnly) {
        // First and last follow the search direction, not the document order. For a selection from
        // row 3, column 5 to row 7, column 2, a reverse search starts at 7/2 and ends at 3/5.
        const CSelectionDescriptor selection = GetSelection();
        const bool reverse = command->fReverse != 0;
        command->fFirstLine = static_cast<int32_t>(reverse ? endRow : startRow);
        command->fLastLine = static_cast<int32_t>(reverse ? startRow : endRow);
        command->fStartColumn = static_cast<int32_t>(reverse ? endColumn : startColumn);
        command->fEndColumn = static_cast<int32_t>(reverse ? startColumn : endColumn);
        // A block also limits the columns on each row, and the start column moves to the edge of
        // the block where the search enters it: the right one in reverse, the left one otherwise.
        if (IsRectangular(selection)) {
            command->fColumnsLimited = 1;
            command->fFirstColumn = static_cast<int32_t>(selection.fLeftBound);
            command->fLastColumn = static_cast<int32_t>(selection.fRightBound);
            command->fStartColumn = static_cast<int32_t>(reverse ? selection.fRightBound : selection.fLeftBound);
        }
    } else {
        command->fFirstLine = static_cast<int32_t>(GetCurrentLine());
        command->fStartColumn = static_cast<int32_t>(command->fReverse ? startColumn : endColumn);
        command->fLastLine = command->fReverse ? 0 : static_cast<int32_t>(lastLine);
    }
    PostSearchCommand(command);
}

// Builds the command without posting it, so that FindSpecificString can still change an option.
// Callers must have checked fgSearchDialog and the view. It ends typing itself before reading the
// selection.
TEditorSearchCommand* CTarnvaleDoc::NewCaretSearch(int reverse)
{
    EndTyping();
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    GetSelection(startRow, startColumn, endRow, endColumn);
    // The dialog may have been left in Replace mode; a repeated search has to be a plain find.
    fgSearchDialog->SetMode(srFind);
    auto* command = new TEditorSearchCommand(this, fgSearchDialog);
    // The direction is set on the command and not in the dialog. OnFindagain and
    // OnFindagainReverse both depend on the dialog still holding the direction the user chose.
    command->fReverse = reverse ? 1 : 0;
    // Both directions start from the caret line (a reverse search from line 0 would find nothing).
    command->fFirstLine = static_cast<int32_t>(GetCurrentLine());
    if (reverse) {
        command->fLastLine = 0;
        command->fStartColumn = static_cast<int32_t>(startColumn);
    } else {
        command->fStartColumn = static_cast<int32_t>(endColumn);
    }
    return command;
}

void CTarnvaleDoc::SearchFromCaret(int reverse)
{
    if (!fgSearchDialog || !GetFrontmostView() || fBusy)
        return;
    PostSearchCommand(NewCaretSearch(reverse));
}

void CTarnvaleDoc::OnFindagain()
{
    // The dialog is tested here as well because its fReverse is read before SearchFromCaret makes
    // its own test.
    if (fgSearchDialog)
        SearchFromCaret(fgSearchDialog->fReverse);
}

void CTarnvaleDoc::OnFindagainReverse()
{
    // Goes against the dialog's direction without changing it, so repeating this command keeps
    // going the same way rather than alternating.
    if (fgSearchDialog)
        SearchFromCaret(!fgSearchDialog->fReverse);
}

// This handler and OnFindDown have a fixed direction and ignore the one in the dialog.
void CTarnvaleDoc::OnEditFindup() { SearchFromCaret(1); }

void CTarnvaleDoc::OnFindDown() { SearchFromCaret(0); }

// Returns null if there is no dialog or view or the document is busy; otherwise the caller owns
// the command and must post it. The selection's start column is handed back because
// OnFindSelection needs it to step past the selected occurrence.
TEditorSearchCommand* CTarnvaleDoc::NewSelectionSearch(const char* caller, long* startColumn)
{
    if (!fgSearchDialog) {
        ICC_Check(kICCShowAndExit, "%s called with null fgSearchDialog.", caller);
        return nullptr;
    }
    if (!GetFrontmostView() || fBusy)
        return nullptr;
    EndTyping();
    long startRow = 0, endRow = 0, endColumn = 0;
    *startColumn = 0;
    GetSelection(startRow, *startColumn, endRow, endColumn);
    // The text has to be in the dialog before the command is built from it.
    TakeSearchTextFromSelection(this);
    fgSearchDialog->SetMode(srFind);
    return new TEditorSearchCommand(this, fgSearchDialog);
}

void CTarnvaleDoc::OnFindSelection()
{
    long startColumn = 0;
    TEditorSearchCommand* command = NewSelectionSearch("CTarnvaleDoc::OnFindSelection", &startColumn);
    if (!command)
        return;
    command->fReverse = 0;
    const long caret = GetCurrentLine();
    command->fFirstLine = caret >= GetLineCount() - 1 ? 0 : static_cast<int32_t>(caret);
    // The occurrence under the caret is skipped.
    command->fStartColumn = static_cast<int32_t>(startColumn + 1);
    PostSearchCommand(command);
}

// The given text replaces the one in the shared dialog, so a later "find again" looks for it too.
// The case option is set on the command alone and leaves the dialog's setting as it was.
void CTarnvaleDoc::FindSpecificString(CString text, int reverse, int ignoreCase)
{
    if (!fgSearchDialog) {
        ICC_Check(kICCShowAndExit, "%s called with null fgSearchDialog.", "CTarnvaleDoc::FindSpecificString");
        return;
    }
    if (!GetFrontmostView() || fBusy)
        return;
    fgSearchDialog->fSearchText = text;
    TEditorSearchCommand* command = NewCaretSearch(reverse);
    command->fIgnoreCase = ignoreCase ? 1 : 0;
    PostSearchCommand(command);
}

void CTarnvaleDoc::OnFindLove() { FindSpecificString(LoadResourceText(kStrLove), 0, 1); }
void CTarnvaleDoc::OnFindupLove() { FindSpecificString(LoadResourceText(kStrLove), 1, 1); }
void CTarnvaleDoc::OnFindHappiness() { FindSpecificString(LoadResourceText(kStrHappiness), 0, 1); }
void CTarnvaleDoc::OnFindupHappiness() { FindSpecificString(LoadResourceText(kStrHappiness), 1, 1); }

void CTarnvaleDoc::OnUpdateFind(CCmdUI* ui) { ui->Enable(GetFrontmostView() && GetLineCount() > 0 && !fBusy); }

void CTarnvaleDoc::OnUpdateFindAgain(CCmdUI* ui)
{
    // A repeated search shows no dialog in which text could be typed, so there must be text from
    // before.
    ui->Enable(GetFrontmostView() && !fBusy && fgSearchDialog && !fgSearchDialog->fSearchText.IsEmpty());
}

void CTarnvaleDoc::OnUpdateFindagainReverse(CCmdUI* ui) { OnUpdateFindAgain(ui); }

void CTarnvaleDoc::OnUpdateEditFindup(CCmdUI* ui)
{
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    GetSelection(startRow, startColumn, endRow, endColumn);
    ui->Enable(GetFrontmostView() && !fBusy && fgSearchDialog && !fgSearchDialog->fSearchText.IsEmpty() &&
               (GetCurrentLine() > 0 || startColumn > 0));
}

void CTarnvaleDoc::OnUpdateFindDown(CCmdUI* ui)
{
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    GetSelection(startRow, startColumn, endRow, endColumn);
    // Any row below the selection is enough. On the last row the column decides: with 12 bytes in
    // the line, an end column of 11 leaves text to search and 12 does not.
    bool textFollows = endRow < GetLineCount() - 1;
    if (!textFollows) {
        // A line not in the cache may hold more text: the command stays offered.
        const TCoreRorudLine* line = GetLineReference(endRow);
        textFollows = !line || endColumn < line->GetLength();
    }
    ui->Enable(GetFrontmostView() && !fBusy && fgSearchDialog && !fgSearchDialog->fSearchText.IsEmpty() &&
               textFollows);
}

void CTarnvaleDoc::OnUpdateFindSelection(CCmdUI* ui)
{
    if (!GetFrontmostView() || fBusy)
        return;
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    const bool hasSelection = GetSelection(startRow, startColumn, endRow, endColumn) != 0;
    CString text;
    // The menu item quotes the selected text when it lies within one line, so the user sees what
    // will be searched for.
    if (hasSelection && startRow == endRow && SelectedLineText(startRow, startColumn, endColumn, text) > 0) {
        if (text.GetLength() > kMenuTextLimit)
            text = text.Left(kMenuTextLimit) + " ...";
        CString menu;
        WKFormatMessage(menu, kStrFindQuoted, MenuLiteral(ForDisplay(fTranslator, text)));
        ui->SetText(menu);
        ui->Enable(TRUE);
        return;
    }
    ui->SetText(LoadResourceText(kStrFindSelection));
    // Otherwise the item depends on the virtual selection, which TakeSearchTextFromSelection falls
    // back on when nothing is selected.
    auto* view = dynamic_cast<CDocView*>(GetFrontmostView());
    ui->Enable(view && !view->GetVirtualSelection().IsEmpty());
}

void CTarnvaleDoc::OnUpdateFindHappiness(CCmdUI* ui) { ui->Enable(GetFrontmostView() && !fBusy); }

void CTarnvaleDoc::OnUpdateEditReplace(CCmdUI* ui) { ui->Enable(!fReadOnly && GetFrontmostView() && !fBusy); }

// --- Stopping ----------------------------------------------------------------------------------------

void CTarnvaleDoc::AbortAsyncOperation()
{
    // A running print job is aborted before its cleanup. The wait is stopped in either case,
    // whether or not anything was printing.
    if (fPrintManager) {
        fPrintManager->AbortPrinting();
        CleanUpAfterPrinting();
    }
    StopWaitingRequested();
}

// --- Go to -----------------------------------------------------------------------------------------

void CTarnvaleDoc::PrepareGotoLineDialog()
{
    // Called when fGotoDialog is null; a call with a dialog in place would replace the pointer to
    // it. The dialog is kept for later use, so the choice between numbered and unnumbered is made
    // when it is created, not each time it is shown.
    fGotoDialog = new CGotoDialog;
    if (!IsServerDocument())
        fGotoDialog->HideTargetTypeSelection();
    else if (fNumberedFile)
        fGotoDialog->FileIsNumbered();
    else
        fGotoDialog->FileIsUnnumbered();
}

void CTarnvaleDoc::OnGotoLine()
{
    EndTyping();
    if (!fGotoDialog)
        PrepareGotoLineDialog();
    if (fGotoDialog->DoModal() != IDOK)
        return;
    // The same typed number can mean a line number held by the host or a position in the document;
    // the flag tells the command which.
    GetEditorApp().PostCommand(new TEditorGotoLineCommand(
        fGotoDialog->fTarget, fGotoDialog->fIsLineNumber ? kGotoHostLineNumber : kGotoDocumentLine, this));
}

void CTarnvaleDoc::OnUpdateGotoLine(CCmdUI* ui)
{
    // A local document needs nothing but lines, while a server document must also be open on the
    // remote side.
    ui->Enable(GetLineCount() > 0 && (fDocState == kdsOpenOnRemote || !IsServerDocument()));
}

// --- Column dialogs --------------------------------------------------------------------------------

namespace {

// The rows a column command covers: every line, or the selection's rows without a last row the
// selection only touches at column 0.
void CommandRows(CTarnvaleDoc* document, bool selectionOnly, long& first, long& last)
{
    // Without lines the last row would be -1. ColumnCommandPossible keeps the column commands
    // disabled in that case.
    if (!selectionOnly) {
        first = 0;
        last = document->GetLineCount() - 1;
        return;
    }
    long startColumn = 0, endColumn = 0;
    document->GetSelection(first, startColumn, last, endColumn);
    // A selection from row 2 to row 5, column 0 covers rows 2 to 4. The second test keeps the row
    // of a selection that lies within a single line.
    if (endColumn == 0 && last > first)
        --last;
}

} // namespace

void CTarnvaleDoc::OnColumnDelete()
{
    EndTyping();
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    const bool hasSelection = GetSelection(startRow, startColumn, endRow, endColumn) != 0;
    CDeleteColumnDialog dialog;
    DialogColumnLimits(dialog.fMinimumColumn, dialog.fMaximumColumn, true);
    dialog.SetSelectionAvailable(hasSelection);
    if (dialog.DoModal() != IDOK)
        return;
    const long from = dialog.fFromColumn;
    // A negative end column means that none was given, so just the one column is deleted.
    const long to = dialog.fToColumn >= 0 ? dialog.fToColumn : from;
    long first = 0, last = 0;
    CommandRows(this, dialog.fSelectionOnly != 0, first, last);
    // Typed columns are 1-based and inclusive; the range is 0-based with an exclusive right edge.
    // Columns 10 to 12 become 9 to 12, or 3 to 6 with the sequence area taken off, which is three
    // columns either way.
    const long offset = HasSequenceArea(fLanguageCode) ? 6 : 0;
    const long left = from - 1 - offset;
    const long right = to - offset;
    // The columns are passed a second time as the block's bounds, so that the command deletes a
    // rectangle and not the running text between the two corners.
    CSelectionDescriptor range(first, left, last, right, left, right);
    GetEditorApp().PostCommand(new TEditorDeleteCommand(this, range, nullptr, dialog.fFillWithSpaces ? kFillWithSpaces : kCloseGap));
}

void CTarnvaleDoc::OnColumnInsert()
{
    EndTyping();
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    const bool hasSelection = GetSelection(startRow, startColumn, endRow, endColumn) != 0;
    CInsertColumnDialog dialog;
    DialogColumnLimits(dialog.fMinimumColumn, dialog.fMaximumColumn, true);
    dialog.SetSelectionAvailable(hasSelection);
    // Inserting empty text would change nothing, so no command is posted.
    if (dialog.DoModal() != IDOK || dialog.fText.IsEmpty())
        return;
    // A typed column 10 becomes 9, or 3 after the sequence area is taken off. Without a column it
    // starts at 0, which the subtraction can turn into -6; the clamp in the call below brings that
    // back to 0.
    long column = dialog.fAtColumn >= 0 ? dialog.fAtColumn - 1 : 0;
    if (HasSequenceArea(fLanguageCode))
        column -= 6;
    long first = 0, last = 0;
    CommandRows(this, dialog.fSelectionOnly != 0, first, last);
    GetEditorApp().PostCommand(
        new TEditorInsertColumnCommand(this, first, last, dialog.fRightMargin, std::max<long>(0, column), dialog.fText.GetString()));
}

void CTarnvaleDoc::OnColumnShift()
{
    EndTyping();
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    const bool hasSelection = GetSelection(startRow, startColumn, endRow, endColumn) != 0;
    CShiftColumnDialog dialog;
    // This dialog takes just an upper limit, so the lower one goes into a local variable and is
    // not used.
    int minimum = 1;
    DialogColumnLimits(minimum, dialog.fMaximumColumn, true);
    dialog.fDirection = fgLastShiftDirection;
    dialog.SetSelectionAvailable(hasSelection);
    if (dialog.DoModal() != IDOK)
        return;
    // Stored after the OK test, so a cancelled dialog does not change the direction proposed next
    // time.
    fgLastShiftDirection = dialog.fDirection;
    // A missing or zero count shifts by one column. The amount must not be negative here, because
    // ShiftLinesByTab passes -1 for a shift by a tab.
    const long amount = dialog.fCount > 0 ? dialog.fCount : 1;
    long first = 0, last = 0;
    CommandRows(this, dialog.fSelectionOnly != 0, first, last);
    GetEditorApp().PostCommand(new TEditorShiftColumnCommand(this, first, last, amount, dialog.fDirection ? kShiftRight : kShiftLeft));
}

namespace {

// Whether the document's host offers the capability (a local document has them all).
bool HostAllows(CTarnvaleDoc* document, BOOL CServerGlobals::*capability)
{
    if (!document->IsServerDocument())
        return true;
    // Without a connection or its globals the answer is no: a host capability must be known before
    // the command is offered. DoFind takes the opposite default for its search options.
    CKServerConnection* connection = document->GetConnection();
    CServerGlobals* globals = connection ? connection->GetSafeServerGlobals() : nullptr;
    return globals && globals->*capability;
}

// Lines to work on, not read-only, and the host's capability.
bool ColumnCommandPossible(CTarnvaleDoc* document, BOOL CServerGlobals::*capability)
{
    return document->GetLineCount() > 0 && !document->IsReadOnly() && HostAllows(document, capability);
}

// Column commands: allowed, not read-only, lines to work on, and (on a host) the capability. A
// document that refuses commands (busy, printing, waiting for the host) disables them.
void UpdateColumnCommand(CTarnvaleDoc* document, CCmdUI* ui, BOOL CServerGlobals::*capability)
{
    ui->Enable(document->CommandsAllowed() && ColumnCommandPossible(document, capability));
}

// A caret and nothing selected.
bool EmptySelection(const CSelectionDescriptor& selection)
{
    // The right bound is negative when there is no block. Bounds of 0 and 0 count neither as empty
    // here nor as rectangular below.
    return selection.fStart == selection.fEnd && selection.fLeftBound == 0 && selection.fRightBound < 0;
}

// The same test as IsRectangular near the top; the two have to stay in step.
bool RectangularSelection(const CSelectionDescriptor& selection)
{
    return selection.fLeftBound > 0 || selection.fRightBound > 0;
}

} // namespace

void CTarnvaleDoc::OnUpdateColumnDelete(CCmdUI* ui) { UpdateColumnCommand(this, ui, &CServerGlobals::fDeleteColumn); }
void CTarnvaleDoc::OnUpdateColumnInsert(CCmdUI* ui) { UpdateColumnCommand(this, ui, &CServerGlobals::fInsertColumn); }
void CTarnvaleDoc::OnUpdateColumnShift(CCmdUI* ui) { UpdateColumnCommand(this, ui, &CServerGlobals::fShiftColumn); }

// --- Entab, detab and shifting lines by a tab ------------------------------------------------------

void CTarnvaleDoc::OnEntab()
{
    EndTyping();
    // No rows are worked out here: the command gets the selection as it is. The menu text set by
    // OnUpdateEntab promises the whole file for an empty selection, and Detab works alike.
    GetEditorApp().PostCommand(new TEditorEntabCommand(this, GetSelection()));
}

void CTarnvaleDoc::OnDetab()
{
    EndTyping();
    GetEditorApp().PostCommand(new TEditorDetabCommand(this, GetSelection()));
}

void CTarnvaleDoc::ShiftLinesByTab(etDocShiftLineOption direction)
{
    EndTyping();
    const CSelectionDescriptor selection = GetSelection();
    long first = 0, last = GetLineCount() - 1;
    // With just a caret every line is shifted. Otherwise whole rows are taken whatever the
    // columns, again without a last row touched only at column 0.
    if (!EmptySelection(selection)) {
        first = selection.fStart.line;
        last = selection.fEnd.line;
        if (selection.fEnd.column == 0 && last > first)
            --last;
    }
    GetEditorApp().PostCommand(new TEditorShiftColumnCommand(this, first, last, -1, direction));
}

void CTarnvaleDoc::OnShiftTabLeft() { ShiftLinesByTab(kShiftLeft); }
void CTarnvaleDoc::OnShiftTabRight() { ShiftLinesByTab(kShiftRight); }

void CTarnvaleDoc::OnUpdateEntab(CCmdUI* ui)
{
    const bool enable = CommandsAllowed() && !fConvertTabsToSpaces && ColumnCommandPossible(this, &CServerGlobals::fEntab);
    ui->Enable(enable);
    // A disabled item shows the neutral text; an enabled one says whether the file or the selected
    // lines will be changed.
    ui->SetText(LoadResourceText(!enable ? kStrEntab : EmptySelection(GetSelection()) ? kStrEntabFile : kStrEntabSelected));
}

void CTarnvaleDoc::OnUpdateDetab(CCmdUI* ui)
{
    const bool enable = CommandsAllowed() && ColumnCommandPossible(this, &CServerGlobals::fDetab);
    ui->Enable(enable);
    ui->SetText(LoadResourceText(!enable ? kStrDetab : EmptySelection(GetSelection()) ? kStrDetabFile : kStrDetabSelected));
}

void CTarnvaleDoc::OnUpdateShiftTabLeft(CCmdUI* ui)
{
    // Blocks are refused because ShiftLinesByTab passes on rows alone and would shift the whole
    // lines, not the block.
    ui->Enable(CommandsAllowed() && !RectangularSelection(GetSelection()) &&
               ColumnCommandPossible(this, &CServerGlobals::fShiftColumn));
}

void CTarnvaleDoc::OnUpdateShiftTabRight(CCmdUI* ui) { OnUpdateShiftTabLeft(ui); }

// --- Copy special and revert -------------------------------------------------------------------------

void CTarnvaleDoc::OnCopySpecial()
{
    // Typed lines exist only in the cache until the typing sequence ends: end it before the copy
    // sets up the cache.
    EndTyping();
    CCopySpecialDialog dialog;
    if (IsServerDocument()) {
        CKServerConnection* connection = LiveConnection();
        CServerGlobals* globals = connection ? connection->GetSafeServerGlobals() : nullptr;
        // The choice of clipboard exists for server documents alone. Expanding tabs there depends
        // on the host's capability and is not offered while the globals are unknown; a local
        // document can always do it.
        dialog.fLocalClipboardAvailable = true;
        dialog.fTabsCanBeExpanded = globals && globals->fCopySpecial;
    } else {
        dialog.fLocalClipboardAvailable = false;
        dialog.fTabsCanBeExpanded = true;
    }
    if (dialog.DoModal() != IDOK)
        return;
    // The two commands take the same selection and tab option and differ in the clipboard they
    // fill.
    if (dialog.fCopyToLocalClipboard)
        GetEditorApp().PostCommand(new TEditorCopyLocalCommand(this, fSelection, nullptr, dialog.fExpandTabs ? kExpandTabs : kKeepTabs));
    else
        GetEditorApp().PostCommand(new TEditorCopyCommand(this, fSelection, nullptr, dialog.fExpandTabs ? kExpandTabs : kKeepTabs));
}

void CTarnvaleDoc::OnUpdateCopySpecial(CCmdUI* ui)
{
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    ui->Enable(GetSelection(startRow, startColumn, endRow, endColumn) != 0);
}

void CTarnvaleDoc::OnFileRevert()
{
    // Pending typing is completed first, so that the revert is posted after it and not in the
    // middle of a typing sequence.
    EndTyping();
    CRevertConfirmDialog dialog;
    WKFormatMessage(dialog.fQuestion, kStrRevertQuestion, fActualFilename);
    if (dialog.DoModal() == IDOK)
        GetEditorApp().PostCommand(new TEditorRevertCommand(this));
}

void CTarnvaleDoc::OnUpdateFileRevert(CCmdUI* ui) { ui->Enable(IsModified() && !fBusy); }

// --- Selected text -----------------------------------------------------------------------------------

int CTarnvaleDoc::GetSelectedTextIgnoringCR(CString& text)
{
    text.Empty();
    auto* view = dynamic_cast<CDocView*>(GetFrontmostView());
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    if (!view || !view->GetSelection(startRow, startColumn, endRow, endColumn))
        return 0;
    // One line, or up to the start of the next one (the whole rest of the line).
    const bool toLineEnd = endRow == startRow + 1 && endColumn == 0;
    // Any other selection over several rows is refused with an empty text and 0.
    if (endRow != startRow && !toLineEnd)
        return 0;
    // A selection from row 4, column 3 to row 5, column 0 gives row 4 from column 3 to its end,
    // without the line break. The result of the call is not needed: a line that could not be
    // fetched leaves the text empty and so returns 0. Unlike the search text, the bytes are not
    // passed through ForDisplay.
    SelectedLineText(startRow, startColumn, toLineEnd || endColumn == 0 ? LONG_MAX : endColumn, text);
    return text.IsEmpty() ? 0 : 1;
}
