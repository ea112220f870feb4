// The local file editor's search: walks the lines forward or backward and asks a prepared
// matcher for the next match.
#include "documents/localfed.h"

#include "documents/strsearch.h"
#include "foundation/icc.h"

#include <algorithm>
#include <climits>

namespace {

const char kSearchFunction[] = "TLocalFileEditor::SearchReplace";

} // namespace

// The result is reported through `result->line`: -1 means nothing was found, whether the returned
// error is clear or holds a failed read. Patterns that can only match at line edges go to
// DoPositionSearch; all others walk the block list from the start line, fetch each line's text and
// let the matcher look in a column window. Forward takes the first match at or after the start
// column, backward the last match that ends before it.
TLocalEditError TLocalFileEditor::SearchReplace(const char*, int32_t searchLength, const char*, int32_t,
                                                TLocalEditSearchResult* result, tLFSPatternType, int32_t,
                                                int32_t backward, int32_t, const CLanguage*, TStringSearch* matcher,
                                                TLocalSearchLineCallback callback, void* callbackData,
                                                int32_t startLine, int32_t startColumn, int32_t endLine,
                                                int32_t endColumn, int32_t leftColumn, int32_t rightColumn)
{
    TLocalEditError error;
    // Only the line is reset, so the two columns mean something only when the line is not
    // negative.
    result->line = -1;
    if (searchLength <= 0 || !matcher || fLineCount <= 0)
        return error;
    startLine = std::max(startLine, 0);
    startColumn = std::max(startColumn, 0);
    // Anchor-only patterns such as ^, $ and ^$ match a position rather than text. The start is
    // already clamped to 0 here, and DoPositionSearch relies on that.
    if (!matcher->MatchMidline())
        return DoPositionSearch(result, backward, matcher, startLine, startColumn, endLine, endColumn, leftColumn,
                                rightColumn);

    // The text of the line at (block, index); null after a failed read (error says why).
    auto lineText = [&](TLocalEditBlock* block, int32_t index, int32_t& length) -> const char* {
        const TLocalLineDescriptor& d = block->fLines[index];
        length = d.Length();
        // An owned line carries its text in the descriptor; any other is read by its file offset.
        // The captured `error` takes a failed read, so callers that get null simply return it.
        if (d.Kind() == TLocalLineDescriptor::kKindOwned)
            return d.text;
        return MakePresent(d.offset, d.Length(), error);
    };

    // The block holding the start line, and the line's index in it; null (reported) when the index
    // has no such block.
    auto startBlock = [&](int32_t& index) -> TLocalEditBlock* {
        int32_t first = 0;
        TLocalEditBlock* block = FindBlockContaining(startLine, first);
        if (!block)
            ICC_Check(kICCShowAndExit, "%s: Unable to find block for line %ld.", kSearchFunction, static_cast<long>(startLine));
        index = startLine - first;
        return block;
    };

    if (!backward) {
        // A negative end line, or one past the end, means search to the last line.
        if (endLine >= fLineCount || endLine < 0)
            endLine = fLineCount - 1;
        if (startLine >= fLineCount)
            return error;   // nothing after the last line
        int32_t index = 0;
        TLocalEditBlock* block = startBlock(index);
        if (!block)
            return error;
        int32_t column = startColumn;
        // The start column applies to the start line alone; the loop step sets it to 0, also after
        // a `continue`.
        for (int32_t line = startLine; line <= endLine; ++line, ++index, column = 0) {
            if (index >= block->fCount) {
                block = block->fNext;
                index = 0;
                if (!block) {
                    ICC_Check(kICCShowAndExit, "%s: missing blocks at end of file.", kSearchFunction);
                    return error;
                }
            }
            int32_t length = 0;
            const char* text = lineText(block, index, length);
            if (!text)
                return error;
            // The callback comes before the column test and the match, so it also sees lines that
            // are then skipped.
            if (callback)
                callback(callbackData, line, text, length);
            // Only the start line can be skipped here, since later lines begin at column 0.
            if (rightColumn >= 0 && column > rightColumn)
                continue;
            // The right column is inclusive and the matcher's limit exclusive: right column 5
            // gives limit 6, so "dog" at columns 4 to 6 is not found, while right column 6 finds
            // it.
            int32_t until = rightColumn >= 0 ? std::min(rightColumn + 1, length) : length;
            int start = 0, end = 0;
            if (matcher->Match(text, length, column, until, start, end)) {
                result->line = line;
                result->startColumn = start;
                // The matcher's end is the last matched column, the result's is one past it: "dog"
                // at 4 to 6 is reported as 4 and 7.
                result->endColumn = end + 1;
                return error;
            }
        }
        return error;
    }

    // Backward: from the start line down to the end line.
    if (endLine < 0)
        endLine = 0;
    if (startLine >= fLineCount) {
        startLine = fLineCount - 1;
        // Cut to the line length below, this makes the whole last line count as lying before the
        // start.
        startColumn = INT_MAX;
    }
    if (startLine < endLine)
        return error;
    int32_t index = 0;
    TLocalEditBlock* block = startBlock(index);
    if (!block)
        return error;
    const int32_t left = std::max(leftColumn, 0);
    for (int32_t line = startLine; line >= endLine; --line, --index) {
        // The index has stepped below the block's first line, so go on with the last line of the
        // previous block.
        if (index < 0) {
            block = block->fPrevious;
            if (!block) {
                ICC_Check(kICCShowAndExit, "%s: missing blocks at end of file.", kSearchFunction);
                return error;
            }
            index = block->fCount - 1;
        }
        int32_t length = 0;
        const char* text = lineText(block, index, length);
        if (!text)
            return error;
        if (callback)
            callback(callbackData, line, text, length);
        int32_t limit;
        if (line == startLine) {
            // The start column is an exclusive limit, as a match must end before it. At column 0
            // the start line has nothing to offer, and the walk moves up a line.
            limit = std::min(startColumn, length);
            if (rightColumn >= 0 && limit > rightColumn)
                limit = rightColumn + 1;
            if (limit <= 0)
                continue;
        } else {
            limit = length;
            if (rightColumn >= 0 && length > rightColumn + 1)
                limit = rightColumn + 1;
        }
        int start = 0, end = 0;
        if (!matcher->Match(text, length, left, limit, start, end))
            continue;
        // The last match that ends before the limit.
        while (end < limit - 1) {
            int nextStart = 0, nextEnd = 0;
            if (!matcher->Match(text, length, start + 1, limit, nextStart, nextEnd) || nextStart == start)
                break;
            start = nextStart;
            end = nextEnd;
        }
        result->line = line;
        result->startColumn = start;
        result->endColumn = end + 1;
        return error;
    }
    return error;
}

// Finds the next zero-width position for patterns made only of anchors. The matcher just tells
// which anchors are present; the position follows from line numbers and lengths. Expects a start
// line and column that are not negative.
TLocalEditError TLocalFileEditor::DoPositionSearch(TLocalEditSearchResult* result, int32_t backward,
                                                   TStringSearch* matcher, int32_t startLine, int32_t startColumn,
                                                   int32_t endLine, int32_t, int32_t leftColumn, int32_t rightColumn)
{
    TLocalEditError error;
    result->line = -1;
    const bool atStart = matcher->MatchSOL();
    const bool atEnd = matcher->MatchEOL();
    const int32_t lastLine = fLineCount - 1;
    if (!backward && (endLine < 0 || endLine > lastLine))
        endLine = lastLine;
    if (backward && endLine < 0)
        endLine = 0;
    if (startLine > lastLine)
        return error;

    // Line lengths come from the index; no text has to be read.
    auto lengthOf = [&](int32_t line) -> int32_t {
        int32_t first = 0;
        TLocalEditBlock* block = FindBlockContaining(line, first);
        return block ? block->fLines[line - first].Length() : -1;
    };
    // Start and end column are equal because the match covers no text.
    auto found = [&](int32_t line, int32_t column) {
        result->line = line;
        result->startColumn = column;
        result->endColumn = column;
        return error;
    };

    if (atStart == atEnd && (leftColumn > 0 || rightColumn > 0))
        return error;

    if (atStart && atEnd) {
        // An empty line: the first one after (before) the start line.
        int32_t from = backward ? startLine - 1 : startLine + 1;
        // Checked first so that the iterator starts on a line inside both the file and the search
        // range.
        if (from < 0 || from > lastLine || (backward ? from < endLine : from > endLine))
            return error;
        TLocalLineIterator lines(this, backward ? TLocalLineIterator::kBackward : TLocalLineIterator::kForward, from,
                                 endLine);
        for (;;) {
            int32_t length = -1;
            const char* text = lines.CurrentLine(length, error);
            if (error.IsError())
                return error;
            if (text && length == 0)
                return found(lines.GetCurrentLine(), 0);
            // Next returns true when there is no further line, which ends the search with nothing
            // found.
            if (lines.Next())
                return error;
        }
    }

    if (atStart) {
        // Column 0 lies in every column range that starts at 0, so a right column changes nothing.
        if (leftColumn > 0)
            return error;
        // Column 0 of the start line is never after the start, so the next candidate is the
        // following line.
        if (!backward)
            return startLine < endLine ? found(startLine + 1, 0) : error;
        // Going backward from inside a line, its own start comes first: from 2:3 the result is
        // 2:0, from 2:0 it is 1:0.
        if (startColumn > 0)
            return found(startLine, 0);
        return startLine > endLine ? found(startLine - 1, 0) : error;
    }

    // End-of-line anchor (or neither anchor).
    if (rightColumn >= 0) {
        // The end of a line is the column equal to its length, so the column range becomes a test
        // on lengths: range 4 to 5 passes over lengths 3 and 0 and takes a line of length 5.
        auto fits = [&](int32_t length) { return length >= leftColumn && length <= rightColumn; };
        if (!backward) {
            int32_t length = lengthOf(startLine);
            // Strictly less, so a search that starts at the end of a line moves on instead of
            // finding the same position again.
            if (startColumn < length && fits(length))
                return found(startLine, length);
            for (int32_t line = startLine + 1; line <= endLine; ++line)
                if (fits(length = lengthOf(line)))
                    return found(line, length);
        } else {
            // The end of the start line does not count as before the start, so begin one line up.
            for (int32_t line = startLine - 1; line >= endLine; --line) {
                int32_t length = lengthOf(line);
                if (fits(length))
                    return found(line, length);
            }
        }
        return error;
    }
    if (leftColumn > 0)
        return error;
    if (!backward) {
        int32_t length = lengthOf(startLine);
        // With lines "one" and "", a start at 0:1 finds 0:3, and a start at 0:3 finds 1:0.
        if (startColumn < length)
            return found(startLine, length);
        if (startLine < endLine)
            return found(startLine + 1, lengthOf(startLine + 1));
        return error;
    }
    if (startLine > endLine)
        return found(startLine - 1, lengthOf(startLine - 1));
    return error;
}
