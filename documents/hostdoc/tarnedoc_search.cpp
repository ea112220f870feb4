// Search and replace in a host document: the host searches its copy of the file. The document
// sends one search request, may interrupt it while it runs, and on the reply selects what was
// found or, after a replace, drops the changed lines from the cache so that they are fetched
// again. A replace is one undo unit on the host; its undo and redo ask the host.
#include "documents/editorapp.h"
#include "documents/cacheman.h"
#include "documents/cmdsearch.h"
#include "documents/strsearch.h"
#include "documents/tarnedoc.h"
#include "foundation/charset.h"
#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"
#include "documents/updatehint.h"

#include <algorithm>

namespace {

constexpr int32_t kSearchCapacity = 104;     // words of a search request besides its texts
constexpr int32_t kInterruptCapacity = 100;
constexpr UINT kStrSearching = 230;          // "Searching..."
constexpr UINT kStrReplacing = 239;          // "Replacing..."
constexpr UINT kStrStringNotFound = 205;     // "String not found."
constexpr UINT kStrLongLineOne = 251;        // "Line %1 would be too long. 1 occurrence replaced."
constexpr UINT kStrLongLineMany = 252;       // "... %2 occurrences replaced."
constexpr UINT kStrLongLineNone = 253;       // "... No occurrences replaced."
constexpr UINT kStrReplacedOne = 254;        // "1 occurrence replaced."
constexpr UINT kStrReplacedMany = 255;       // "%1 occurrences replaced."
constexpr UINT kStrInvalidSearch = 394;      // "Invalid search string"
constexpr int32_t kHostErrorLineTooLong = 4;
constexpr int32_t kHostErrorNotFound = 26;
const char* const kFindReturnMissing = "Find return is missing a required field.";
const char* const kReplaceReturnMissing = "Replace return is missing replacement location info.";

int32_t TagOr(const TTaggedYarloPacket& packet, int32_t tag, int32_t absent)
{
    int32_t value = absent;
    return packet.RetrieveValue(tag, &value) ? value : absent;
}

CString Number(long value)
{
    CString text;
    text.Format("%ld", value);
    return text;
}

// The host's text for a server error: the text the reply carries, else the program's own.
CString HostErrorText(const TTaggedYarloPacket& reply, int32_t code)
{
    CString text;
    if (reply.RetrieveValue(tagErrorText, &text) && !text.IsEmpty())
        return text;
    return ServerErrorText(code);
}

} // namespace

CString CTarnvaleDoc::SearchTextForHost(const CString& text)
{
    return fTranslator ? fTranslator->FromWindows(text.GetString(), text.GetLength()) : text;
}

bool CTarnvaleDoc::SearchPatternCompiles(const CString& pattern, int regularExpression)
{
    if (!regularExpression)
        return true;
    TRegularExpressionSearch matcher;
    const bool ok = matcher.PrepareMatch(pattern.GetString(), pattern.GetLength(), kLFSRegularExpression, 0, nullptr,
                                         0, nullptr, nullptr, -1, -1);
    matcher.CleanUp();
    if (!ok)
        GetEditorApp().ReportEditError(CEditError(yeSearchFailed, kStrInvalidSearch, scoComplete), mdoShowNow);
    return ok;
}

int CTarnvaleDoc::StartSearch(TEditorSearchCommand* command)
{
    if (!command)
        return 0;
    if (!SearchPatternCompiles(command->fSearchText, command->fRegularExpression && !command->fMatchPattern)) {
        fBusy = FALSE;
        return 0;
    }
    const CString search = SearchTextForHost(command->fSearchText);
    const CString replacement = command->fReplaceMode ? SearchTextForHost(command->fReplaceText) : CString();
    const int32_t textWords = (search.GetLength() + replacement.GetLength() + 3) / 4 + 2;
    TTaggedYarloPacket packet(txSearchReplace, kTXHeaderWord1, 0, kSearchCapacity + textWords);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tagFirstLine, command->fFirstLine);
    packet.AddTaggedValue(tagSearchString, search);
    if (command->fStartColumn >= 0)
        packet.AddTaggedValue(tagStartColumn, command->fStartColumn);
    if (command->fEndColumn >= 0)
        packet.AddTaggedValue(tagEndColumn, command->fEndColumn);
    if (command->fIgnoreCase)
        packet.AddTaggedValue(tagIgnoreCase, 1);
    if (command->fSmart)
        packet.AddTaggedValue(tagSmartSearch, 1);
    if (command->fMatchPattern)
        packet.AddTaggedValue(tagMatchPattern, 1);
    if (command->fRegularExpression)
        packet.AddTaggedValue(tagRegularExpression, 1);
    if (command->fColumnsLimited) {
        packet.AddTaggedValue(tagFirstSearchColumn, command->fFirstColumn);
        if (command->fLastColumn != -1)
            packet.AddTaggedValue(tagLastSearchColumn, command->fLastColumn);
    }
    if (command->fReplaceMode)
        packet.AddTaggedValue(tagReplaceString, replacement);
    packet.AddTaggedValue(tagSearchReverse, command->fReverse);
    const long lines = command->fReverse ? command->fFirstLine - command->fLastLine + 1
                                         : command->fLastLine - command->fFirstLine + 1;
    packet.AddTaggedValue(tagLineCount, static_cast<int32_t>(lines));
    if (packet.IsOverflowed() || !SendPacket(packet, fTracker)) {
        fDocState = kdsSendFailed;
        fBusy = FALSE;
        return 0;
    }
    fActivityString.LoadString(command->fReplaceMode ? kStrReplacing : kStrSearching);
    fBusy = TRUE;
    fSearchInProgress = TRUE;
    fSearchIsReplace = command->fReplaceMode != 0;
    fSearchSent = command->fSearchText;
    if (command->fReplaceMode)
        fReplaceCommand = command;
    return 1;
}

void CTarnvaleDoc::AbortSearch()
{
    TTaggedYarloPacket packet(txInterrupt, kTXHeaderWord1, 0, kInterruptCapacity);
    if (!SendPacket(packet, fTracker))
        fDocState = kdsSendFailed;
}

void CTarnvaleDoc::UndoReplace(TEditorSearchCommand* command)
{
    if (command)
        UndoOrRedoReplace(command, false);
}

void CTarnvaleDoc::RedoReplace(TEditorSearchCommand* command)
{
    if (command)
        UndoOrRedoReplace(command, true);
}

void CTarnvaleDoc::UndoOrRedoReplace(TEditorSearchCommand* command, bool redo)
{
    // One changed line is fetched again on its own; several (or lines the host did not name)
    // are fetched again as a whole.
    const bool oneLine = command->fUpdateFirst >= 0 && command->fUpdateCount == 1;
    const long line = oneLine ? command->fUpdateFirst : 0;
    const long mode = oneLine ? command->fUpdateCount : -1;
    if (redo)
        ServerRedo(line, mode, oneLine ? command->fUpdateCount : 0);
    else
        ServerUndo(line, mode, oneLine ? command->fUpdateCount : 0);
    // Lines asked for before the undo would bring back the text it takes away: their replies are
    // dropped and every changed line is fetched again.
    if (!oneLine)
        InvalidateOutstandingRequests();
}

void CTarnvaleDoc::DropReplaceCommand()
{
    auto* command = static_cast<TEditorSearchCommand*>(fReplaceCommand);
    fReplaceCommand = nullptr;
    if (!command)
        return;
    const BOOL onStack = RemoveFromUndoStack(command);
    const BOOL inQueues = GetEditorApp().RemoveFromUndoQueues(command);
    if (onStack || inQueues)
        delete command;
}

int CTarnvaleDoc::ProcessFindResponse(long* body, long bytes, TTXTracker* tracker)
{
    if (!fSearchInProgress) {
        // Nothing of ours is outstanding: a reply to a request the document no longer waits for.
        ICC_Check(kICCLogOnly, "%s: search reply without a search in %s.\n", "CTarnvaleDoc::ProcessFindResponse",
                  GetTitle().GetString());
        // A replace the document stopped waiting for may still have changed lines on the host:
        // those are fetched again.
        TTaggedYarloPacket late(body, static_cast<int32_t>(std::clamp<long>(bytes, 0, INT32_MAX)));
        if (TagOr(late, tagReplaceCount, 0) > 0) {
            InvalidateReplacedRange(late);
            SetModifiedFlag(1);
            ForgetCleanPoint();
        }
        return 0;
    }
    fBusy = FALSE;
    fSearchInProgress = FALSE;
    const bool wasReplace = fSearchIsReplace;
    fSearchIsReplace = false;
    TTaggedYarloPacket reply(body, static_cast<int32_t>(std::clamp<long>(bytes, 0, INT32_MAX)));
    CEditorApp& app = GetEditorApp();
    const int32_t stopLine = TagOr(reply, tagStopLine, -1);
    const bool hasCount = reply.HasTag(tagReplaceCount);
    const int32_t count = TagOr(reply, tagReplaceCount, 0);
    const int32_t error = TagOr(reply, tagErrorCode, 0);
    const bool replaceReply = hasCount || reply.HasTag(tagStopLine) || wasReplace;

    if (error != 0 && replaceReply) {
        if (error == kHostErrorLineTooLong && stopLine >= 0) {
            CString text;
            const UINT id = count == 1 ? kStrLongLineOne : count > 1 ? kStrLongLineMany : kStrLongLineNone;
            // The host counts lines from 0; the message names the line as the window numbers it.
            WKFormatMessage(text, id, Number(stopLine + 1), Number(count));
            // A script is told its replace stopped short.
            app.ReportHostFault(text);
            InvalidateReplacedRange(reply);
            if (stopLine < fDocumentLineCount)
                SetSelectionTo(TRCAddress{stopLine, 0});
        } else {
            app.ReportHostFault(HostErrorText(reply, error));
            if (count > 0)
                InvalidateReplacedRange(reply);
        }
        // The host keeps a unit for the lines it did replace; a replace that replaced nothing
        // leaves nothing to undo there, so it leaves the undo history here too.
        if (count > 0) {
            SetModifiedFlag(1);
            fReplaceCommand = nullptr;
        } else {
            DropReplaceCommand();
        }
        FinishScriptMethod(tracker);
        return 0;
    }
    if (error != 0) {
        const bool notFound = error == kHostErrorNotFound;
        const CString text = HostErrorText(reply, error);
        if (!notFound && !app.IsInteractive()) {
            // The script's search ends with the host's error, which it can trap.
            app.ReportHostFault(text, true);
            return 0;
        }
        app.ReportEditError(CEditError(notFound ? yeSearchFailed : yeServerError, 0, notFound ? scoComplete : scoAbort,
                                       &text),
                            mdoShowNow);
        return 0;
    }
    if (replaceReply) {
        if (count > 0) {
            fReplaceCount = count;
            if (app.IsInteractive()) {
                CString text;
                if (count == 1)
                    text.LoadString(kStrReplacedOne);
                else
                    WKFormatMessage(text, kStrReplacedMany, Number(count));
                app.PostCommand(new TEditorInteractCommand(text));
            }
            InvalidateReplacedRange(reply);
            if (!reply.HasTag(tagFoundLine) || !reply.HasTag(tagFoundColumn) || !reply.HasTag(tagFoundLength))
                app.PostCommand(new TEditorInteractCommand(kReplaceReturnMissing));
            SetModifiedFlag(1);
            fReplaceCommand = nullptr;
        } else {
            // Nothing replaced, but the host answered without an error: it keeps a unit (an
            // empty one) for the replace, so the command stays on the undo stack to match it.
            fReplaceCount = 0;
            fReplaceCommand = nullptr;
            app.ReportEditError(CEditError(yeSearchFailed, kStrStringNotFound, scoComplete), mdoShowNow);
        }
        FinishScriptMethod(tracker);
        return 1;
    }
    int32_t line = 0, column = 0, length = 0;
    if (!reply.RetrieveValue(tagFoundLine, &line) || !reply.RetrieveValue(tagFoundColumn, &column) ||
        !reply.RetrieveValue(tagFoundLength, &length)) {
        app.PostCommand(new TEditorInteractCommand(kFindReturnMissing));
        return 0;
    }
    if (line < 0 || line >= fDocumentLineCount || column < 0 || length < 0 || column > kMaxDocumentWidth ||
        length > kMaxDocumentWidth) {
        ReplyProtocolError("CTarnvaleDoc::ProcessFindResponse", "match outside the file");
        return 0;
    }
    // A find with a new text leaves a way back to where the selection was.
    if (GetEditorApp().fAutoPushOnFind && fSearchSent != fLastSearchString)
        PushCursor();
    SetSelectionTo(CSelectionDescriptor(TRCAddress{line, column}, TRCAddress{line, column + length}, 0), nullptr);
    fLastSearchString = fSearchSent;
    fLastFoundLine = line;
    fLastFoundColumn = column;
    fLastFoundLength = length;
    FinishScriptMethod(tracker);
    return 1;
}

void CTarnvaleDoc::InvalidateReplacedRange(const TTaggedYarloPacket& reply)
{
    int32_t first = 0, last = 0;
    if (!reply.RetrieveValue(tagChangedFirstLine, &first) || !reply.RetrieveValue(tagChangedLastLine, &last))
        return;
    if (first < 0 || last < first) {
        ICC_Check(kICCLogOnly, "%s: changed lines %ld to %ld in %s.\n", "CTarnvaleDoc::InvalidateReplacedRange",
                  static_cast<long>(first), static_cast<long>(last), GetTitle().GetString());
        ResetLineCache();
        UpdateAllViews(nullptr, kHintLayout, nullptr);
        return;
    }
    const long count = static_cast<long>(last) - first + 1;
    PrepareToReplaceRange(first, count);
    if (auto* command = static_cast<TEditorSearchCommand*>(fReplaceCommand))
        command->SetUpdateRange(first, count);
}

void CTarnvaleDoc::PrepareToReplaceRange(long first, long count)
{
    if (fLineCache)
        fLineCache->PrepareToReplaceRange(first, count);
    CUpdateHint hint(static_cast<int32_t>(first), static_cast<int32_t>(count));
    UpdateAllViews(nullptr, kHintLinesChanged, &hint);
}
