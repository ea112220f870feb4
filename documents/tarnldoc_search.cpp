// Local search and replace: the file editor is searched on the user-interface thread.
#include "documents/tarnldoc.h"

#include "documents/editorapp.h"
#include "documents/cacheman.h"
#include "documents/cmdsearch.h"
#include "text/linegroup.h"
#include "documents/strsearch.h"
#include "foundation/msgformat.h"
#include "platform/ui/msgbox.h"
#include "documents/language.h"
#include "documents/updatehint.h"

#include <memory>
#include <string>

namespace {

const long kStrStringNotFound = 205;
const long kStrInvalidSearch = 394;
const long kStrReplaceOverflow = 258;
const long kStrOneReplaced = 254;
const long kStrManyReplaced = 255;
const long kStrNoUndoMemory = 259;

// The regular expression flag wins when both flags are set, and a plain string is what remains
// when neither is. StartReplace also asks for the plain kind to decide when the rest of a line is
// too short to search.
tLFSPatternType PatternKind(const TEditorSearchCommand* command)
{
    if (command->fRegularExpression)
        return kLFSRegularExpression;
    return command->fMatchPattern ? kLFSYarloPattern : kLFSPlainString;
}

// StartSearch calls this for a hit outside the boundaries as well as for no hit; StartReplace
// calls it when the loop accepted no match at all.
void ReportNotFound()
{
    CEditError error(yeSearchFailed, kStrStringNotFound, scoComplete);
    GetEditorApp().ReportEditError(error, mdoShowNow);
}

// A regular expression's match at the line start ends, as the matcher gives it, at the start at
// the earliest, so an empty match there looks one byte long. The same pattern (without a leading
// "^") matched behind one byte put in front of the line tells the two apart.
class TLineStartProbe {
public:
    TLineStartProbe(const TEditorSearchCommand* command, const CShift* upshift, const CLanguage* language)
    {
        const char* text = command->fSearchText;
        int length = command->fSearchText.GetLength();
        // In the probe's copy the line begins at column 1, so a pattern still anchored to the line
        // start could not match there.
        if (length > 0 && text[0] == '^')
            ++text, --length;
        // If the preparation fails, fReady stays false and IsEmpty answers false, so the caller
        // keeps the match as one byte long.
        fReady = fMatcher.PrepareMatch(text, length, kLFSRegularExpression, command->fIgnoreCase, upshift,
                                       command->fSmart, language, nullptr, -1, -1);
    }
    // Whether the match at column 0 that ends at column 1 matched nothing.
    bool IsEmpty(const char* line, int length)
    {
        if (!fReady)
            return false;
        fCopy.assign(1, ' ');
        fCopy.append(line, static_cast<size_t>(length));
        int start = 0, end = 0;
        // The matcher gives the column of the last matched byte as the end. Behind the extra byte
        // an empty match is therefore start 1, end 0, while a match of one byte is start 1, end 1.
        // At column 0 both would come out as end 0.
        return fMatcher.Match(fCopy.data(), length + 1, 1, length + 1, start, end) && start == 1 && end == 0;
    }

private:
    TRegularExpressionSearch fMatcher;
    std::string fCopy;
    bool fReady = false;
};

} // namespace

// The caller owns the matcher it gets. Null means that the pattern was refused and the message
// already shown, so callers just clean up and leave without a report of their own.
TStringSearch* CWKLocalDoc::CreateStringSearch(const TEditorSearchCommand* command)
{
    std::unique_ptr<TStringSearch> matcher(command->fRegularExpression ? new TRegularExpressionSearch
                                                                        : new TStringSearch);
    // The column limits, tab bitmap, upshift table and language are handed over here, so a matcher
    // belongs to one command on one document and is built anew for each search.
    if (!matcher->PrepareMatch(command->fSearchText, command->fSearchText.GetLength(), PatternKind(command),
                               command->fIgnoreCase, fUpshift, command->fSmart, fLanguage, GetTabBitmap(),
                               static_cast<int>(command->fFirstColumn), static_cast<int>(command->fLastColumn))) {
        CEditError error(yeSearchFailed, kStrInvalidSearch, scoComplete);
        GetEditorApp().ReportEditError(error, mdoShowNow);
        return nullptr;
    }
    return matcher.release();
}

bool CWKLocalDoc::IsResultWithinSearchBoundaries(const TLocalEditSearchResult& result, const TEditorSearchCommand* command)
{
    if (result.line < 0)
        return false;
    const long lastLine = command->fLastLine < 0 ? fDocumentLineCount - 1 : command->fLastLine;
    if (command->fEndColumn == -1 || result.line != lastLine)
        return true;
    // Going backwards, the end column is the left edge of the range, so the start of the match is
    // what must not pass it.
    return command->fReverse ? result.startColumn >= command->fEndColumn : result.endColumn <= command->fEndColumn;
}

// The return value is 0 on each path and says nothing about success; the outcome shows in the
// selection, the fLastFind fields and the reported messages. fBusy is cleared before each return,
// here or in StartReplace.
int CWKLocalDoc::StartSearch(TEditorSearchCommand* command)
{
    if (command->fReplaceMode)
        return StartReplace(command, 0);
    EndTyping();
    std::unique_ptr<TStringSearch> matcher(CreateStringSearch(command));
    if (!matcher) {
        fBusy = FALSE;
        return 0;
    }
    TLocalEditSearchResult result;
    TLocalEditError error = fEditor->SearchReplace(
        command->fSearchText, command->fSearchText.GetLength(), nullptr, 0, &result, PatternKind(command),
        command->fIgnoreCase, command->fReverse, command->fSmart, fLanguage, matcher.get(), nullptr, nullptr,
        static_cast<int32_t>(command->fFirstLine), static_cast<int32_t>(command->fStartColumn),
        static_cast<int32_t>(command->fLastLine), static_cast<int32_t>(command->fEndColumn),
        static_cast<int32_t>(command->fFirstColumn), static_cast<int32_t>(command->fLastColumn));
    // After a failed search the selection and the last find stay as they were, and the not-found
    // message is held back so that one failure gives one message.
    if (error.IsError())
        ReportEditFailure(error, false);
    if (!error.IsError() && IsResultWithinSearchBoundaries(result, command)) {
        CSelectionDescriptor selection(TRCAddress{result.line, result.startColumn}, TRCAddress{result.line, result.endColumn},
                                       CSelectionDescriptor::kStreamSelection);
        // A find with a new text leaves a way back to where the selection was.
        if (GetEditorApp().fAutoPushOnFind && command->fSearchText != fLastSearchString)
            PushCursor();
        SetSelectionTo(selection, nullptr);
        // This has to follow the comparison above, which tells a new search text from a repeated
        // one; stored earlier, the two would always be equal and no cursor would be pushed.
        fLastSearchString = command->fSearchText;
        fLastFindLine = result.line;
        fLastFindColumn = result.startColumn;
        // The end column lies one behind the match, so columns 4 to 9 give a length of 5.
        fLastFindLength = result.endColumn - result.startColumn;
    } else if (!error.IsError()) {
        ReportNotFound();
    }
    fBusy = FALSE;
    return 0;
}

// Each round finds one match, builds the new line, saves the old one for undo and writes the
// result. A stop part way keeps the replacements made so far, and the update after the loop covers
// them. With redo set, nothing is saved, no count is posted, and the command's update range from
// the first run is used again.
int CWKLocalDoc::StartReplace(TEditorSearchCommand* command, int redo)
{
    EndTyping();
    std::unique_ptr<TStringSearch> matcher(CreateStringSearch(command));
    if (!matcher) {
        fBusy = FALSE;
        return 0;
    }
    const long lastLine = command->fLastLine < 0 ? fDocumentLineCount - 1 : command->fLastLine;
    long nextLine = command->fFirstLine, nextColumn = command->fStartColumn;
    long count = 0, firstChanged = -1, lastChanged = -1, lastSaved = -1;
    bool seen = false;
    std::unique_ptr<TLineStartProbe> probe;
    std::string buffer;
    buffer.reserve(static_cast<size_t>(fMaximumDocumentWidth));
    const long searchLength = command->fSearchText.GetLength();
    // The second test ends the loop when the command names a last line beyond the end of the
    // document.
    while (nextLine <= lastLine && nextLine < fDocumentLineCount) {
        TLocalEditSearchResult result;
        TLocalEditError error = fEditor->SearchReplace(
            command->fSearchText, static_cast<int32_t>(searchLength), command->fReplaceText,
            command->fReplaceText.GetLength(), &result, PatternKind(command), command->fIgnoreCase, 0, command->fSmart,
            fLanguage, matcher.get(), nullptr, nullptr, static_cast<int32_t>(nextLine),
            static_cast<int32_t>(nextColumn), static_cast<int32_t>(lastLine), static_cast<int32_t>(command->fEndColumn),
            static_cast<int32_t>(command->fFirstColumn), static_cast<int32_t>(command->fLastColumn));
        if (error.IsError()) {
            ReportEditFailure(error, false);
            break;
        }
        if (result.line < 0)
            break;
        if (command->fEndColumn != -1 && result.line == lastLine && result.endColumn > command->fEndColumn)
            break;
        // Set before the steps that can fail, so a first match that cannot be replaced is not
        // reported as not found on top of its own message.
        seen = true;
        fLastSearchString = command->fSearchText;
        fLastFindLine = result.line;
        fLastFindColumn = result.startColumn;
        fLastFindLength = result.endColumn - result.startColumn;
        const char* text = nullptr;
        int32_t length = 0;
        error = fEditor->GetLineReference(result.line, text, length);
        if (error.IsError()) {
            ReportEditFailure(error, false);
            break;
        }
        if (command->fRegularExpression && result.startColumn == 0 && result.endColumn == 1) {
            if (!probe)
                probe = std::make_unique<TLineStartProbe>(command, fUpshift, fLanguage);
            // The probe has a matcher of its own: the groups of this match stay as they are. The
            // line is copied, since the probe's reads may move the editor's window.
            std::string line(text, static_cast<size_t>(length));
            // With the end moved to 0 nothing is cut from the line. For example, "x*" on the line
            // "abc" arrives as columns 0 to 1; without this step the "a" would be lost.
            if (probe->IsEmpty(line.data(), length))
                result.endColumn = 0;
            error = fEditor->GetLineReference(result.line, text, length);
            if (error.IsError()) {
                ReportEditFailure(error, false);
                break;
            }
        }
        // The substitution draws on the groups of the match just made, so the matcher must not run
        // again before this call. A null result counts as empty text, which deletes the match.
        const CString* replacement = matcher->PrepareSubstitutionString(&command->fReplaceText, '\\');
        const long replacementLength = replacement ? replacement->GetLength() : 0;
        // A line of 80 bytes with a match over columns 10 to 14 and a replacement of 7 bytes gives
        // 80 - 4 + 7 = 83. A result exactly as long as fDocumentWidth still fits; a longer one
        // ends the whole replace, not just this line.
        const long newLength = length - (result.endColumn - result.startColumn) + replacementLength;
        if (newLength > fDocumentWidth) {
            CEditError overflow(yeLineTooLong, kStrReplaceOverflow, scoComplete);
            GetEditorApp().ReportEditError(overflow, mdoShowNow);
            break;
        }
        buffer.assign(text, static_cast<size_t>(result.startColumn));
        if (replacementLength > 0)
            buffer.append(replacement->GetString(), static_cast<size_t>(replacementLength));
        buffer.append(text + result.endColumn, static_cast<size_t>(length - result.endColumn));
        // A line is saved before its first change only. The search runs forward, so remembering
        // the last line is enough. A second copy would hold half-replaced text, and UndoReplace,
        // writing the copies in order, would leave that text in the document.
        if (!redo && result.line != lastSaved && command->UndoLineGroup()) {
            // A negative answer means the line could not be saved. Declining the question ends the
            // replace with this line still unchanged; agreeing goes on without undo.
            if (command->UndoLineGroup()->AddLine(result.line, length, reinterpret_cast<const unsigned char*>(text)) < 0) {
                CString question;
                WKFormatMessage(question, kStrNoUndoMemory, nullptr);
                if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
                    break;
                delete command->UndoLineGroup();
                // UndoLineGroup gives access to the command's own pointer. Clearing it keeps later
                // matches from using the deleted group and makes UndoReplace return at once.
                command->UndoLineGroup() = nullptr;
                command->SetUndoable(0);
                GetEditorApp().GlobalDisableUndo();
            }
        }
        error = fEditor->ReplaceLine(result.line, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr, nullptr);
        if (error.IsError()) {
            ReportEditFailure(error, false);
            break;
        }
        ++count;
        lastSaved = result.line;
        if (firstChanged < 0)
            firstChanged = result.line;
        lastChanged = result.line;
        // Go on behind the inserted text, so that it is never searched again; an empty match
        // moves on by one column at least, or the same place would match for ever. A plain
        // string needs its own length of text; patterns may match less, even nothing.
        long after = result.startColumn + replacementLength;
        if (result.endColumn == result.startColumn)
            ++after;
        // This is negative when an empty match at the line's end has stepped past it: on "abc", an
        // empty match at column 3 with an empty replacement gives 3 - 4 = -1, and the search moves
        // to the next line. A rest of 0 is still searched for patterns.
        const long rest = static_cast<long>(buffer.size()) - after;
        const bool plain = PatternKind(command) == kLFSPlainString;
        if (rest < 0 || (plain && rest < searchLength)) {
            nextLine = result.line + 1;
            nextColumn = 0;
        } else {
            nextLine = result.line;
            nextColumn = after;
        }
    }
    if (count > 0) {
        const long updateCount = lastChanged - firstChanged + 1;
        if (!redo) {
            if (GetEditorApp().IsInteractive()) {
                CString text;
                WKFormatMessage(text, count == 1 ? kStrOneReplaced : kStrManyReplaced, std::to_string(count).c_str());
                GetEditorApp().PostCommand(new TEditorInteractCommand(text));
            }
            fReplaceCount = count;
            // The code below reads the range back from the command, so it must be set by now; a
            // redo relies on the one stored by the first run.
            command->SetUpdateRange(firstChanged, updateCount);
        }
        // The new lines were written straight to the editor, so the cache has to give up its older
        // copies before the lines are read in again.
        fLineCache->PrepareToReplaceRange(firstChanged, command->fUpdateCount);
        // The cache keeps at most fMaxCacheLines lines, the ones that come in last: of a longer
        // range only those are read (reading the rest would only push them out again).
        long bring = command->fUpdateCount;
        long from = firstChanged;
        if (fMaxCacheLines > 0 && bring > fMaxCacheLines) {
            from = firstChanged + bring - fMaxCacheLines;
            bring = fMaxCacheLines;
        }
        GetLinesIntoCache(from, bring, 1);
        if (fLanguage) {
            // Up to 1000 lines are passed to the language as a range; a longer range calls for a
            // full analysis instead.
            if (command->fUpdateCount <= 1000)
                fLanguage->LinesUpdated(command->fUpdateFirst, command->fUpdateCount);
            else
                ForceAnalysis();
        }
        CUpdateHint hint(static_cast<int32_t>(command->fUpdateFirst), static_cast<int32_t>(command->fUpdateCount));
        UpdateAllViews(nullptr, 2, &hint);
        SetModifiedFlag(TRUE);
    } else {
        // If a match was seen but none replaced, the reason was already reported or the user
        // declined to go on, so no second message follows.
        if (!seen)
            ReportNotFound();
        fReplaceCount = 0;
    }
    fBusy = FALSE;
    return 0;
}

// Old lines go back by line number, which works because a replace rewrites lines in place and
// never adds or removes any. Without a group, as after undo was given up for lack of memory,
// nothing happens.
void CWKLocalDoc::UndoReplace(TEditorSearchCommand* command)
{
    TUndoLineGroup* group = command->UndoLineGroup();
    if (!group)
        return;
    for (long i = 0; i < group->GetLineCount(); ++i) {
        long length = 0, line = 0;
        const unsigned char* text = group->GetLineReference(i, &length, &line);
        // A null text of length 0 is an empty line and is restored as such; null with a length
        // means the saved text could not be had.
        if (!text && length > 0)
            break;
        TLocalEditError error = fEditor->ReplaceLine(static_cast<int32_t>(line), reinterpret_cast<const char*>(text),
                                                     static_cast<int32_t>(length), nullptr, nullptr);
        if (error.IsError()) {
            ReportEditFailure(error, false);
            // Lines restored so far stay restored, and the refresh below still runs over the whole
            // range, so the views show what the editor now holds.
            break;
        }
    }
    fLineCache->PrepareToReplaceRange(command->fUpdateFirst, command->fUpdateCount);
    CUpdateHint hint(static_cast<int32_t>(command->fUpdateFirst), static_cast<int32_t>(command->fUpdateCount));
    UpdateAllViews(nullptr, 2, &hint);
    if (fLanguage)
        fLanguage->LinesUpdated(command->fUpdateFirst, command->fUpdateCount);
    SetModifiedFlag(TRUE);
}

// The search runs again with the same command instead of using stored new text. The undo group of
// the first run is left alone, so its old lines serve the next undo too.
void CWKLocalDoc::RedoReplace(TEditorSearchCommand* command) { StartReplace(command, 1); }
