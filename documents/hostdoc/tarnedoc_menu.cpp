// The document's menus: the cursor stack (Save position, Go to last position, Exchange position,
// Select to saved position) that follows the lines as they are inserted and deleted, and the
// small commands that gather a little state and post a command object: Go to line, Revert,
// Print on host, Open selection, Select all, Replace, Find previous selection, Show invisibles,
// Copy special, Copy pathname, Run as host command and the Favorites entries. OnCmdMsg routes
// every command of the document's menus to its handler and its update handler.
#include "documents/favorites.h"
#include "documents/finddlg.h"
#include "documents/editorapp.h"
#include "documents/clipmgr.h"
#include "documents/cmdedit.h"
#include "documents/cmdsearch.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/tarnedoc.h"
#include "documents/searchtext.h"
#include "foundation/charset.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/conntmpl.h"
#include "host/hostdialogs.h"
#include "host/ksvrconn.h"
#include "platform/ui/cmdui.h"
#include "resources/strings.h"
#include "documents/docview.h"
#include "documents/updatehint.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr UINT kStrPrintOnHost = 202;          // "Print on &host"
constexpr UINT kStrOpenQuoted = 209;           // "&Open "%1"\tCtrl+D"
constexpr UINT kStrOpenSelection = 210;        // "&Open selection\tCtrl+D"
constexpr UINT kStrFindPreviousQuoted = 274;   // "Find previous "%1"\tCtrl+Shift+H"
constexpr UINT kStrFindPreviousSelection = 275;
constexpr UINT kStrRunSelectionOnHost = 429;   // "Run selection on &host"
constexpr UINT kStrRunAsHostCommand = 430;     // "Run as &host command"
constexpr int kMenuTextCharacters = 32;        // longer texts are cut in the menu
// The range includes both ends. OnCmdMsg tests it before it looks in kDocCommands, so an id from
// this range would never be found in that table.
constexpr UINT kFirstInsertFavorite = 0xA800;  // the Add to favorites menu
constexpr UINT kLastInsertFavorite = 0xA8FF;


// The document commands of the menus, their handlers and update handlers.
struct TDocCommand {
    UINT id;
    // The handler gets no argument. A command that must know its own id, as the favorites entries
    // do, cannot go through the table.
    void (CTarnvaleDoc::*handler)();
    // May be null: OnCmdMsg then enables the entry without asking the document.
    void (CTarnvaleDoc::*update)(CCmdUI*);
};

// Serves the table entries with a null update pointer. The unused document parameter gives it the
// same signature as UpdateClose, so that OnCmdMsg can choose between the two in one expression.
void Enabled(CTarnvaleDoc*, CCmdUI* ui) { ui->Enable(TRUE); }

} // namespace

// --- Cursor stack ------------------------------------------------------------------------------------

void CTarnvaleDoc::PushCursor()
{
    // Typing is ended first, so the selection saved below is the one that holds afterwards.
    EndTyping();
    // The top is an index, and -1 means an empty stack, so the first push fills entry 0. When the
    // stack is full the entries move down one place: with ten places, entries 1 to 9 become 0 to
    // 8, the oldest is lost and the top stays at 9.
    if (fCursorStackTop < kCursorStackSize - 1)
        ++fCursorStackTop;
    else
        std::move(std::begin(fCursorStack) + 1, std::end(fCursorStack), std::begin(fCursorStack));
    fCursorStack[fCursorStackTop] = fSelection;
}

// Carries the saved positions through one change of lines. An entry with an end on a changed line
// is removed, because its old place can no longer be told; the others are renumbered where they
// stand and keep their order.
void CTarnvaleDoc::UpdateCursorStack(int code, const CUpdateHint& hint)
{
    long i = 0;
    while (i <= fCursorStackTop) {
        CSelectionDescriptor& entry = fCursorStack[i];
        // The call changes the entry's two addresses in place and returns 0 when the entry has to
        // go.
        if (AdjustOneHighlightRange(entry.fStart, entry.fEnd, code, &hint)) {
            ++i;
            continue;
        }
        // Closes the gap left by the dropped entry. The index stays where it is, because the next
        // entry has just moved into this place; advancing it would leave that entry unadjusted.
        std::move(std::begin(fCursorStack) + i + 1, std::begin(fCursorStack) + fCursorStackTop + 1,
                  std::begin(fCursorStack) + i);
        --fCursorStackTop;
    }
}

// Moves one range to where its lines are after the change described by the hint. A result of 1
// keeps the range, changed or not; 0 tells the caller to drop it, and then neither address has
// been altered.
int CTarnvaleDoc::AdjustOneHighlightRange(TRCAddress& start, TRCAddress& end, long hintCode, const CUpdateHint* hint)
{
    // Without a hint, or with a count of zero or less, no line has moved and the range stands as
    // it is.
    if (!hint || hint->fCount <= 0)
        return 1;
    const long first = hint->fFirstLine;
    const long count = hint->fCount;
    const long last = first + count - 1;
    auto touches = [&](long row) { return row >= first && row <= last; };
    if (touches(start.line) || touches(end.line))
        return 0;
    // The shift stays 0 for codes other than insertion and deletion. Such a hint can drop a range
    // but not move it.
    long shift = 0;
    if (hintCode == kHintLinesDeleted)
        shift = -count;
    else if (hintCode == kHintLinesInserted)
        shift = count;
    // Each end moves on its own, and only when it lies behind the hinted lines. With two lines
    // inserted at 5, row 8 becomes 10 and row 4 stays; rows 5 and 6 were already refused above.
    if (start.line > last)
        start.line = static_cast<int32_t>(start.line + shift);
    if (end.line > last)
        end.line = static_cast<int32_t>(end.line + shift);
    return 1;
}

void CTarnvaleDoc::OnPopCursor()
{
    // An empty stack has the index -1, which must not reach the array below.
    if (fCursorStackTop < 0)
        return;
    EndTyping();
    // Works on a copy, so that setting the selection does not depend on the slot in the stack.
    const CSelectionDescriptor saved = fCursorStack[fCursorStackTop];
    SetSelectionTo(saved, nullptr);
    // Only the top is lowered. The old entry stays in the array, out of reach, until a later push
    // overwrites it.
    --fCursorStackTop;
}

void CTarnvaleDoc::OnUpdatePopCursor(CCmdUI* ui) { ui->Enable(fCursorStackTop >= 0); }

void CTarnvaleDoc::OnMarkExchangeCaret()
{
    if (fCursorStackTop < 0)
        return;
    // The saved position is taken out before the current selection overwrites its slot. The depth
    // of the stack does not change, so a second exchange leads back to the first place.
    const CSelectionDescriptor saved = fCursorStack[fCursorStackTop];
    fCursorStack[fCursorStackTop] = fSelection;
    SetSelectionTo(saved, nullptr);
}

void CTarnvaleDoc::OnUpdateMarkExchangeCaret(CCmdUI* ui)
{
    // The depth is tested first because the comparison uses it as an index. When both positions
    // are equal an exchange would change nothing, so the entry is greyed.
    ui->Enable(fCursorStackTop >= 0 && fCursorStack[fCursorStackTop] != fSelection);
}

namespace {

// The union of the saved position and the selection when Select to saved position can run.
bool SelectToSavedRange(CTarnvaleDoc* document, CSelectionDescriptor& range)
{
    CSelectionDescriptor saved;
    const CSelectionDescriptor current = document->GetSelection();
    // A rectangular selection on either side is refused, and so is a saved position equal to the
    // current one, which would add nothing. The caller's range is written only on success.
    if (!document->GetTopOfSelectionStack(&saved) || saved.IsRectangular() || current.IsRectangular() ||
        saved == current)
        return false;
    range = current.Union(saved);
    return true;
}

} // namespace

void CTarnvaleDoc::OnMarkSelectToSaved()
{
    CSelectionDescriptor range;
    // The handler and its update handler ask the same function, so the entry is enabled under the
    // very conditions in which it acts. The saved position is not popped and can be used again.
    if (SelectToSavedRange(this, range))
        GetEditorApp().PostCommand(new TEditorSetSelectionCommand(this, range));
}

void CTarnvaleDoc::OnUpdateMarkSelectToSaved(CCmdUI* ui)
{
    CSelectionDescriptor range;
    ui->Enable(SelectToSavedRange(this, range));
}

// --- Print on host ---------------------------------------------------------------------------------

namespace {

bool CanPrintOnHost(CTarnvaleDoc* document)
{
    // The host can print only what it has open, so a local document, or one still opening or
    // resyncing, does not qualify.
    return document->IsServerDocument() && document->CommandsAllowed() &&
           document->GetDocState() == kdsOpenOnRemote;
}

} // namespace

void CTarnvaleDoc::OnFileList()
{
    if (!CanPrintOnHost(this))
        return;
    // Ends typing before the selection is read and before the dialog opens, so the rows passed on
    // belong to the settled text.
    EndTyping();
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    // The dialog is offered the selection only when it reaches over more than one row; a selection
    // within a single line counts as none.
    const bool selection =
        GetFrontmostView() && GetSelection(startRow, startColumn, endRow, endColumn) && startRow != endRow;
    CHostPrintDialog dialog;
    dialog.Initialize(selection, LiveConnection());
    if (dialog.DoModal() != IDOK)
        return;
    // The pair -1, -1 goes to the command when the whole file is to be printed.
    long first = -1, last = -1;
    if (dialog.fRange == 1 && selection) {   // 0: the whole file, 1: the selection
        first = startRow;
        // A selection that ends at column 0 holds no character of its last row, so that row is
        // left out. From row 4 to column 0 of row 9, rows 4 to 8 are printed. The rows are known
        // to differ here, so the range keeps at least one line.
        last = endColumn == 0 ? endRow - 1 : endRow;
    }
    GetEditorApp().PostCommand(new TEditorPrintOnHostCommand(this, dialog.fDeviceName, first, last,
                                                               dialog.fHostLineNumbers, dialog.fShiftFourColumns));
}

void CTarnvaleDoc::OnUpdateFileList(CCmdUI* ui)
{
    if (!CanPrintOnHost(this)) {
        ui->Enable(FALSE);
        return;
    }
    ui->SetText(LoadResourceText(kStrPrintOnHost));
    ui->Enable(TRUE);
}

// --- Open selection --------------------------------------------------------------------------------

namespace {

// The word the user pointed at in the frontmost view (its virtual selection), or empty.
CString WordAtCaret(CTarnvaleDoc* document)
{
    // The cast gives null both when there is no view and when the view is of another kind; either
    // way the caller gets an empty word.
    auto* view = dynamic_cast<CDocView*>(document->GetFrontmostView());
    return view ? view->GetVirtualSelection() : CString();
}

} // namespace

void CTarnvaleDoc::OnOpenSelection()
{
    if (!GetFrontmostView() || fBusy)
        return;
    CString text;
    if (!GetSelectedTextIgnoringCR(text))
        text = WordAtCaret(this);   // without a selection, the word the user pointed at
    if (text.IsEmpty())
        return;
    CEditorApp& app = GetEditorApp();
    // A name that is complete in itself is opened by the application and needs nothing from this
    // document. Only when that fails is the name tried on this document's own host.
    if (app.TryToOpenFullyQualifiedFilename(text))
        return;
    CKServerConnection* connection = IsServerDocument() ? LiveConnection() : nullptr;
    // The template says how to reach the host. A local document has no connection here, so the
    // command ends quietly for a name that was not fully qualified.
    const CConnectionTemplate* original = connection ? connection->GetOriginalTemplate() : nullptr;
    if (!original)
        return;
    // The command gets a new template copied from the connection's, because it is only posted here
    // and should not depend on the connection's own object.
    app.PostCommand(new TEditorOpenCommand(new CConnectionTemplate(*original), text, 0, 0, 0, 0, 0, 0, 0, 0));
}

void CTarnvaleDoc::OnUpdateOpenSelection(CCmdUI* ui)
{
    if (!GetFrontmostView() || fBusy)
        return;
    CString text;
    if (GetSelectedTextIgnoringCR(text)) {
        // The whole text is tested before it is shortened for the menu; a name cut to 32
        // characters would be a different name.
        if (GetEditorApp().IsOpenable(text)) {
            // A name of 40 characters shows its first 32 and three dots. The handler reads the
            // selection again, so the cut affects only what is displayed.
            if (text.GetLength() > kMenuTextCharacters)
                text = text.Left(kMenuTextCharacters) + "...";
            CString menu;
            WKFormatMessage(menu, kStrOpenQuoted, MenuLiteral(text));
            ui->SetText(menu);
            ui->Enable(TRUE);
        } else {
            ui->SetText(LoadResourceText(kStrOpenSelection));
            ui->Enable(FALSE);
        }
        return;
    }
    ui->SetText(LoadResourceText(kStrOpenSelection));
    // For a word without a selection it is enough that there is one; whether it can be opened is
    // found out when the command runs.
    ui->Enable(!WordAtCaret(this).IsEmpty());
}

// --- Select all ------------------------------------------------------------------------------------

void CTarnvaleDoc::OnSelectAll()
{
    // Typing is ended before CommandsAllowed is asked, so the answer describes the document as the
    // posted command will find it.
    EndTyping();
    if (CommandsAllowed())
        GetEditorApp().PostCommand(new TEditorSelectAllCommand(this));
}

void CTarnvaleDoc::OnUpdateSelectAll(CCmdUI* ui)
{
    if (CommandsAllowed() && (fDocState == kdsOpenOnRemote || !IsServerDocument()))
        ui->Enable(TRUE);
}

// --- Find previous selection -----------------------------------------------------------------------

void CTarnvaleDoc::OnFindPrevSelection()
{
    long startColumn = 0;
    // Builds the search from the selection and returns the column it starts in. A null result
    // means there is nothing to search for.
    TEditorSearchCommand* command = NewSelectionSearch("CTarnvaleDoc::OnFindPrevSelection", &startColumn);
    if (!command)
        return;
    command->fFirstLine = static_cast<int32_t>(std::min(GetCurrentLine(), std::max(0L, GetLineCount() - 1)));
    command->fLastLine = 0;
    command->fReverse = 1;
    command->fStartColumn = static_cast<int32_t>(startColumn);
    PostSearchCommand(command);
}

void CTarnvaleDoc::OnUpdateFindPrevSelection(CCmdUI* ui)
{
    if (!GetFrontmostView() || fBusy)
        return;
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    // The selection must lie in one row and must not start at row 0, column 0, since nothing comes
    // before that place. The line is brought into the cache last, so a selection refused by the
    // earlier tests costs no fetch, and before GetLineReference asks for it.
    if (GetSelection(startRow, startColumn, endRow, endColumn) && startRow == endRow &&
        (startRow > 0 || startColumn > 0) && GetLinesIntoCache(startRow, 1, 0)) {
        const TCoreRorudLine* line = GetLineReference(startRow);
        // A selection can begin beyond the end of a short line; there is then no text to quote and
        // the general wording is used.
        if (line && startColumn < line->GetLength()) {
            // Limits the quoted part to the line's characters. In a line of 20 characters, a
            // selection from column 15 to 40 quotes columns 15 to 19.
            const long end = std::min<long>(endColumn, line->GetLength());
            CString text;
            if (end - startColumn > kMenuTextCharacters)
                text = line->GetText().Mid(static_cast<int>(startColumn), kMenuTextCharacters) + " ...";
            else
                text = line->GetText().Mid(static_cast<int>(startColumn), static_cast<int>(end - startColumn));
            CString menu;
            // The text is cut in the line's own characters and only then converted for display.
            WKFormatMessage(menu, kStrFindPreviousQuoted, MenuLiteral(ForDisplay(fTranslator, text)));
            ui->SetText(menu);
            ui->Enable(TRUE);
            return;
        }
    }
    // Reached without a usable selection in one row. The entry then depends on the word pointed
    // at, as Open selection does.
    ui->SetText(LoadResourceText(kStrFindPreviousSelection));
    ui->Enable(!WordAtCaret(this).IsEmpty());
}

// --- Show invisibles, copy pathname, run on host ---------------------------------------------------

void CTarnvaleDoc::OnUpdateShowInvisibles(CCmdUI* ui)
{
    ui->Enable(TRUE);
    ui->SetCheck(fShowInvisibles ? 1 : 0);
}

void CTarnvaleDoc::OnCopyPathname()
{
    if (gClipboardManager)
        gClipboardManager->CopyStringToClipboard(fActualFilename);
}

// A new file has no path on the host yet that could be copied.
void CTarnvaleDoc::OnUpdateCopyPathname(CCmdUI* ui) { ui->Enable(!fNewFile); }

namespace {

CKServerConnection* HostCommandConnection(CTarnvaleDoc* document)
{
    // Returns a connection only when it can take a command now, so that the menu entry and the
    // handler test the same thing.
    CKServerConnection* connection = document->IsServerDocument() ? document->GetConnection() : nullptr;
    return connection && connection->ReadyForHostCommand() ? connection : nullptr;
}

DWORD HandleWord(const unsigned char* handle)
{
    DWORD word = 0;
    // The handle is an array of bytes and need not be aligned for a DWORD, so it is copied and not
    // read through a cast pointer. The bytes keep their order.
    std::memcpy(&word, handle, sizeof word);
    return word;
}

} // namespace

void CTarnvaleDoc::OnRunOnHost()
{
    EndTyping();
    CKServerConnection* connection = HostCommandConnection(this);
    if (!connection)
        return;
    connection->ShowHostCommandPanel();
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    // The host gets a first row and a number of rows: rows 4 to 6 are sent as 4 and 3. Without a
    // selection the count is 0, which a real selection cannot produce.
    if (GetSelection(startRow, startColumn, endRow, endColumn))
        connection->RunFileRangeOnHost(HandleWord(fFileHandle), startRow, endRow - startRow + 1, startColumn,
                                       endColumn);
    else
        connection->RunFileRangeOnHost(HandleWord(fFileHandle), 0, 0, 0, 0);
}

void CTarnvaleDoc::OnUpdateRunOnHost(CCmdUI* ui)
{
    long startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    const bool selection = GetSelection(startRow, startColumn, endRow, endColumn) != 0;
    // Chooses the wording that matches what OnRunOnHost will send, the selected rows or the
    // document as a whole.
    ui->SetText(LoadResourceText(selection ? kStrRunSelectionOnHost : kStrRunAsHostCommand));
    ui->Enable(HostCommandConnection(this) && !fSelection.IsRectangular());
}

// --- Favorites --------------------------------------------------------------------------------------

void CTarnvaleDoc::OnAddToFavorites(UINT command)
{
    if (!gFavoritesListManager || !fDocArchive)
        return;
    CString location;
    // Translates the menu id into an action and fills in the folder it stands for. An id that
    // matches neither action leaves the record as it was.
    switch (gFavoritesListManager->LookupInsertCommandNumber(command, location)) {
    case kInsertFileHere: break;
    case kInsertNewFolder:
        // The new folder must have been named and added before the document is filed in it; if
        // that does not succeed, the document keeps its present location.
        if (!GetEditorApp().GetNameAndAddNewFavorite(location))
            return;
        break;
    default: return;
    }
    fDocArchive->SetFavoriteLocation(location);
}

void CTarnvaleDoc::OnRemoveFromFavorites()
{
    // An empty location takes the document out of the favorites, while its record stays in the
    // document database.
    if (fDocArchive)
        fDocArchive->SetFavoriteLocation(CString());
}

CString CTarnvaleDoc::FileExtensionFromRemotePath(const CString& path)
{
    const int dot = path.ReverseFind('.');
    const int slash = path.ReverseFind('/');
    // The path needs a slash, and the dot must have characters on both sides within the last part.
    // In "src/main.c" the slash is at 3 and the dot at 8, which gives "c". In "src/.profile" the
    // dot directly follows the slash, so the name has no extension.
    if (slash < 0 || dot <= slash + 1 || dot == path.GetLength() - 1)
        return CString();
    return path.Mid(dot + 1);
}

// --- Routing ---------------------------------------------------------------------------------------

namespace {

// Close has no update handler of its own, so OnCmdMsg picks this one by the command id.
void UpdateClose(CTarnvaleDoc*, CCmdUI* ui) { ui->Enable(TRUE); }

// Menu commands whose handlers take no argument.
const TDocCommand kDocCommands[] = {
    {32786, &CTarnvaleDoc::OnPushCursor, nullptr},
    {32787, &CTarnvaleDoc::OnPopCursor, &CTarnvaleDoc::OnUpdatePopCursor},
    {32827, &CTarnvaleDoc::OnMarkExchangeCaret, &CTarnvaleDoc::OnUpdateMarkExchangeCaret},
    {32883, &CTarnvaleDoc::OnMarkSelectToSaved, &CTarnvaleDoc::OnUpdateMarkSelectToSaved},
    {32788, &CTarnvaleDoc::OnGotoLine, &CTarnvaleDoc::OnUpdateGotoLine},
    {32794, &CTarnvaleDoc::OnFileRevert, &CTarnvaleDoc::OnUpdateFileRevert},
    {32809, &CTarnvaleDoc::OnFileList, &CTarnvaleDoc::OnUpdateFileList},
    {32814, &CTarnvaleDoc::OnOpenSelection, &CTarnvaleDoc::OnUpdateOpenSelection},
    {32793, &CTarnvaleDoc::OnSelectAll, &CTarnvaleDoc::OnUpdateSelectAll},
    {57641, &CTarnvaleDoc::OnEditReplace, &CTarnvaleDoc::OnUpdateEditReplace},
    {32825, &CTarnvaleDoc::OnFindPrevSelection, &CTarnvaleDoc::OnUpdateFindPrevSelection},
    {32851, &CTarnvaleDoc::OnShowInvisibles, &CTarnvaleDoc::OnUpdateShowInvisibles},
    {32870, &CTarnvaleDoc::OnCopySpecial, &CTarnvaleDoc::OnUpdateCopySpecial},
    {32871, &CTarnvaleDoc::OnCopyPathname, &CTarnvaleDoc::OnUpdateCopyPathname},
    {32879, &CTarnvaleDoc::OnRunOnHost, &CTarnvaleDoc::OnUpdateRunOnHost},
    {32882, &CTarnvaleDoc::OnRemoveFromFavorites, nullptr},
    {32779, &CTarnvaleDoc::OnFind, &CTarnvaleDoc::OnUpdateFind},
    {32780, &CTarnvaleDoc::OnFindagain, &CTarnvaleDoc::OnUpdateFindAgain},
    {32832, &CTarnvaleDoc::OnFindagainReverse, &CTarnvaleDoc::OnUpdateFindagainReverse},
    {32782, &CTarnvaleDoc::OnFindSelection, &CTarnvaleDoc::OnUpdateFindSelection},
    {32817, &CTarnvaleDoc::OnFindDown, &CTarnvaleDoc::OnUpdateFindDown},
    {32810, &CTarnvaleDoc::OnEditFindup, &CTarnvaleDoc::OnUpdateEditFindup},
    {32828, &CTarnvaleDoc::OnFindLove, &CTarnvaleDoc::OnUpdateFindHappiness},
    {32829, &CTarnvaleDoc::OnFindupLove, &CTarnvaleDoc::OnUpdateFindHappiness},
    {32830, &CTarnvaleDoc::OnFindHappiness, &CTarnvaleDoc::OnUpdateFindHappiness},
    {32831, &CTarnvaleDoc::OnFindupHappiness, &CTarnvaleDoc::OnUpdateFindHappiness},
    {32861, &CTarnvaleDoc::OnColumnDelete, &CTarnvaleDoc::OnUpdateColumnDelete},
    {32862, &CTarnvaleDoc::OnColumnInsert, &CTarnvaleDoc::OnUpdateColumnInsert},
    {32863, &CTarnvaleDoc::OnColumnShift, &CTarnvaleDoc::OnUpdateColumnShift},
    {32864, &CTarnvaleDoc::OnEntab, &CTarnvaleDoc::OnUpdateEntab},
    {32865, &CTarnvaleDoc::OnDetab, &CTarnvaleDoc::OnUpdateDetab},
    {32868, &CTarnvaleDoc::OnShiftTabLeft, &CTarnvaleDoc::OnUpdateShiftTabLeft},
    {32869, &CTarnvaleDoc::OnShiftTabRight, &CTarnvaleDoc::OnUpdateShiftTabRight},
    {57603, &CTarnvaleDoc::OnFileSave, &CTarnvaleDoc::OnUpdateFileSave},
    {57604, &CTarnvaleDoc::OnFileSaveAs, &CTarnvaleDoc::OnUpdateFileSaveAs},
    {57602, &CTarnvaleDoc::OnFileClose, nullptr},
    {57609, &CTarnvaleDoc::OnFilePrintPreview, &CTarnvaleDoc::OnUpdateFilePrint},
    {32795, &CTarnvaleDoc::OnEditOptions, &CTarnvaleDoc::OnUpdateEditOptions},
    {32843, &CTarnvaleDoc::OnScriptCompile, &CTarnvaleDoc::OnUpdateScriptCompile},
    {32844, &CTarnvaleDoc::OnScriptRun, &CTarnvaleDoc::OnUpdateScriptCompile},
    {32875, &CTarnvaleDoc::OnLoadScript, &CTarnvaleDoc::OnUpdateLoadScript},
    {32876, &CTarnvaleDoc::OnSaveCompiledScript, &CTarnvaleDoc::OnUpdateSaveCompiledScript},
};

} // namespace

// --- Script menu -------------------------------------------------------------------------------------

void CTarnvaleDoc::OnScriptCompile()
{
    // Typing is ended before the command is posted, so the script is taken from the finished text.
    // The number passed with the command is what separates compiling from running.
    EndTyping();
    GetEditorApp().PostCommand(new TEditorRunDocBasedScriptCommand(this, 0));
}

void CTarnvaleDoc::OnScriptRun()
{
    EndTyping();
    GetEditorApp().PostCommand(new TEditorRunDocBasedScriptCommand(this, 1));
}

void CTarnvaleDoc::OnUpdateScriptCompile(CCmdUI* ui) { ui->Enable(CommandsAllowed()); }

// The entry is greyed whatever the state of the document.
void CTarnvaleDoc::OnUpdateLoadScript(CCmdUI* ui) { ui->Enable(FALSE); }

void CTarnvaleDoc::OnSaveCompiledScript()
{
    EndTyping();
    GetEditorApp().PostCommand(new TEditorSaveDocBasedScriptCommand(this, ""));
}

// An empty document holds no script to compile, so at least one line is required.
void CTarnvaleDoc::OnUpdateSaveCompiledScript(CCmdUI* ui) { ui->Enable(CommandsAllowed() && GetLineCount() > 0); }

BOOL CTarnvaleDoc::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    // The table is for running a command and for updating its menu entry; other notifications
    // belong to the base class.
    if (code != CN_COMMAND && code != CN_UPDATE_COMMAND_UI)
        return CDocument::OnCmdMsg(id, code, extra, handlerInfo);
    auto* ui = static_cast<CCmdUI*>(extra);
    // An update has nowhere to put its answer without the CCmdUI, so it is reported as not
    // handled.
    if (code == CN_UPDATE_COMMAND_UI && !ui)
        return FALSE;
    if (id >= kFirstInsertFavorite && id <= kLastInsertFavorite) {
        // The id is passed along because one handler serves the whole range and finds the chosen
        // folder from it.
        if (code == CN_COMMAND)
            OnAddToFavorites(id);
        else
            ui->Enable(fDocArchive != nullptr);
        return TRUE;
    }
    for (const TDocCommand& entry : kDocCommands) {
        // The first entry with the id wins, so an id must appear only once in the table.
        if (entry.id != id)
            continue;
        if (code == CN_COMMAND)
            (this->*entry.handler)();
        else if (entry.update)
            (this->*entry.update)(ui);
        else
            (entry.id == 57602 ? UpdateClose : Enabled)(this, ui);
        // TRUE means the command was dealt with here and stops further routing, even when the
        // handler itself found nothing to do.
        return TRUE;
    }
    // Ids that are not in the table must reach the base class, or the commands it handles would
    // stop working.
    return CDocument::OnCmdMsg(id, code, extra, handlerInfo);
}
