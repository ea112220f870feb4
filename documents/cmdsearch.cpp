// Search, replace and find-all commands.
#include "documents/cmdsearch.h"

#include "documents/finddlg.h"
#include "documents/editorapp.h"
#include "text/linegroup.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "documents/language.h"

#include <algorithm>

namespace {

constexpr long kStrColumnBeyondWidth = 343;   // "Column greater than document width."
constexpr long kStrSearchTooLong = 348;       // "Search string longer than %1 characters."
constexpr long kStrSearchTooLongOne = 349;    // "Search string longer than 1 character."

} // namespace

TEditorSearchCommand::TEditorSearchCommand(CTarnvaleDoc* document, CSearchDialog* dialog)
{
    fTarget = document;
    fCommandState = kcsConstructed;
    if (document) {
        fFirstLine = static_cast<int32_t>(document->GetCurrentLine());
        // An empty document gives 0 here instead of -1, because -1 in this field means a search to
        // the last line.
        fLastLine = static_cast<int32_t>(std::max<long>(0, document->GetLineCount() - 1));
    }
    if (!dialog)
        return;
    fMatchPattern = dialog->fMatchPattern;
    fRegularExpression = dialog->fRegularExpression;
    fIgnoreCase = dialog->fIgnoreCase;
    fSmart = dialog->fSmart;
    fColumnsLimited = dialog->fSearchBetween;
    fSelectionOnly = dialog->fSelectionOnly ? 1 : 0;
    fSearchText = dialog->fSearchText;
    fReverse = dialog->fReverse;
    if (fColumnsLimited) {
        // The dialog counts columns from 1 and, in languages with a sequence-number area, counts
        // that area too; the host counts text columns from 0.
        const CLanguage* language = document ? document->GetLanguage() : nullptr;
        const int32_t offset = language ? language->GetColumnOffset() : 0;
        // Left becomes a 0-based first column, while right loses only the offset and so ends up
        // one past the last column searched. With an offset of 6, dialog columns 10 to 20 become 3
        // and 14, and 14 - 3 gives the 11 columns the user asked for. Negative input stays -1, no
        // limit.
        fFirstColumn = dialog->fLeftColumn >= 0 ? dialog->fLeftColumn - 1 - offset : -1;
        fLastColumn = dialog->fRightColumn >= 0 ? dialog->fRightColumn - offset : -1;
    }
    if (dialog->fMode == srReplace)
        SetReplaceMode(dialog->fReplaceText);
}

TEditorSearchCommand::~TEditorSearchCommand()
{
    // The poster made the document busy for this command; a command flushed or aborted before it
    // ran sends nothing, so no reply would ever clear it.
    if (fMadeBusy && !fRan && fTarget && !fTarget->fSearchInProgress)
        fTarget->fBusy = FALSE;
}

void TEditorSearchCommand::MarkPosted()
{
    fMadeBusy = true;
    if (fTarget)
        fTarget->fBusy = TRUE;
}

void TEditorSearchCommand::SetReplaceMode(const CString& replacement)
{
    fReplaceMode = 1;
    fReplaceText = replacement;
    // Calling this again on a command that is already a replace changes the text but keeps the
    // existing undo group, so nothing is leaked.
    if (!fUndoLineGroup)
        fUndoLineGroup = new TUndoLineGroup;
    fUndoable = 1;
    fChangesDocument = 1;
    fUndoText.LoadString(IDS_UNDO_REPLACE);
    fCommandState = kcsNew;
}

bool TEditorSearchCommand::IsValidCommand(CEditError& error)
{
    // The state becomes ready even when the checks below refuse the command, so callers must go by
    // the return value, not by the state.
    fCommandState = kcsReady;
    error = CEditError();
    if (!fTarget || fTarget->GetLineCount() <= 0)
        return false;
    const long width = fTarget->GetDocumentWidth();
    if (fLastColumn > width) {
        error = CEditError(yeInvalidSearch, kStrColumnBeyondWidth);
        return false;
    }
    // Only a plain text can be measured against the columns. With a first column of 3 and a last
    // of 14, 11 characters still fit and 12 are refused; a pattern or regular expression may match
    // fewer characters than it has, so its length says nothing.
    long usable = width;
    if (fFirstColumn >= 0 && fLastColumn >= 0)
        usable = fLastColumn - fFirstColumn;
    else if (fFirstColumn >= 0)
        usable = width - fFirstColumn;
    if (fSearchText.GetLength() > usable && !fRegularExpression && !fMatchPattern) {
        if (usable > 1) {
            CString number;
            number.Format("%ld", usable);
            error = CEditError(yeInvalidSearch, kStrSearchTooLong, scoAbort, nullptr, &number);
        } else {
            error = CEditError(yeInvalidSearch, kStrSearchTooLongOne);
        }
        return false;
    }
    return true;
}

int TEditorSearchCommand::Preflight()
{
    // The first line has to be in the cache only when DoIt must translate a visual start column;
    // other searches are ready at once.
    if (fStartColumn != 0 && fStartColumnIsVisual && fTarget) {
        const TRCAddress first{fFirstLine, 0};
        const TRCAddress second{fFirstLine, 1};
        if (!PreflightRange(first, second))
            return FALSE;
    }
    fCommandState = kcsReady;
    return TRUE;
}

int TEditorSearchCommand::DoIt()
{
    // Set before the early returns, which turns off the destructor's release of the document. The
    // uninitialized path below therefore has to clear the busy flag itself.
    fRan = true;
    if (fCommandState != kcsReady && fCommandState != kcsUndone) {
        ICC_Check(kICCLogOnly, "TEditorSearchCommand::DoIt: uninitialized command.");
        if (fTarget)
            fTarget->fBusy = FALSE;
        return 0;
    }
    if (!fTarget)
        return 0;
    fTarget->EndCacheSetup();
    // Translated just once: the flag is cleared so that a later run does not convert a physical
    // column again. A negative result leaves the column as it was, and a larger one is capped at
    // the document width.
    if (fCommandState == kcsReady && fStartColumnIsVisual && fStartColumn > 0) {
        const long physical = fTarget->VisualToPhysicalColumn(TRCAddress{fFirstLine, fStartColumn});
        fStartColumnIsVisual = 0;
        if (physical >= 0)
            fStartColumn = static_cast<int32_t>(std::min<long>(physical, fTarget->GetDocumentWidth()));
    }
    fTarget->StartSearch(this);
    return 1;
}

void TEditorSearchCommand::UndoIt()
{
    if (fTarget) {
        fTarget->UndoReplace(this);
        fTarget->Activate();
    }
    fCommandState = kcsUndone;
}

void TEditorSearchCommand::RedoIt()
{
    if (fTarget) {
        fTarget->RedoReplace(this);
        fTarget->Activate();
    }
    fCommandState = kcsDone;
}

TEditorFindAllCommand::TEditorFindAllCommand(CTarnvaleDoc* document) : TEditorSearchCommand(document, nullptr)
{
    // Replaces the range the base constructor took from the current line: the whole file is
    // wanted, wherever the caret stands.
    fFirstLine = 0;
    fLastLine = -1;
    fFirstColumn = 0;
    fLastColumn = -1;
}

int TEditorFindAllCommand::DoIt()
{
    fRan = true;
    if (fTarget)
        fTarget->DoScriptedListInclude(this);
    fCommandState = kcsDone;
    return 1;
}
