// The local file editor's search: walks the lines forward or backward and asks a prepared
// matcher for the next match.
#include "text/localfed.h"

#include "text/linematcher.h"
#include "text/litfind.h"
#include "foundation/charset.h"
#include "foundation/icc.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

const char kSearchFunction[] = "TLocalFileEditor::SearchReplace";

// The literal searches read the file in pieces that start small, so that a match near the start
// line is found without reading much, and grow to this size: a piece and the bytes the system
// copies it from then stay in the processor's second-level cache (1 MiB on many) until the piece
// has been scanned. The first size holds the longest line.
const int64_t kFirstSearchPieceBytes = 32 * 1024;
const int64_t kSearchPieceBytes = 256 * 1024;

// The bytes of a piece that starts at a file offset lie in the search buffer at the same place in a
// cache line as in the system's copy of the file (the offset's place in its page), which copies
// them faster: this many bytes of the buffer are kept for that.
const size_t kSearchPlacement = 64;

char* SearchBytes(std::vector<char>& buffer, int64_t offset)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer.data());
    return buffer.data() + (static_cast<uintptr_t>(offset) - start) % kSearchPlacement;
}

// The first match of a forward search in one line, from column on (up to the right column when
// one is given).
// candidate: the line is the one the matcher's FindCandidateLine gave last, in its data.
bool MatchForward(TLineMatcher* matcher, const char* text, int32_t length, int32_t column, int32_t rightColumn,
                  int& start, int& end, bool candidate = false)
{
    if (rightColumn >= 0 && column > rightColumn)
        return false;
    const int32_t until = rightColumn >= 0 ? std::min(rightColumn + 1, length) : length;
    if (candidate)
        return matcher->MatchCandidateLine(text, length, column, until, start, end) != 0;
    return matcher->Match(text, length, column, until, start, end) != 0;
}

// The match of a backward search in one line: the last one between the left bound and the limit
// (the start column on the start line, else the line's end or the right column).
bool MatchBackward(TLineMatcher* matcher, const char* text, int32_t length, bool startLine, int32_t startColumn,
                   int32_t left, int32_t rightColumn, int& start, int& end)
{
    int32_t limit;
    if (startLine) {
        limit = std::min(startColumn, length);
        if (rightColumn >= 0 && limit > rightColumn)
            limit = rightColumn + 1;
        if (limit <= 0)
            return false;
    } else {
        limit = length;
        if (rightColumn >= 0 && length > rightColumn + 1)
            limit = rightColumn + 1;
    }
    if (!matcher->Match(text, length, left, limit, start, end))
        return false;
    // The last match that ends before the limit.
    while (end < limit - 1) {
        int nextStart = 0, nextEnd = 0;
        if (!matcher->Match(text, length, start + 1, limit, nextStart, nextEnd) || nextStart == start)
            break;
        start = nextStart;
        end = nextEnd;
    }
    return true;
}

// A place in the index: a block, a line's index in it and the line's number.
struct TLinePlace {
    TLocalEditBlock* block;
    int32_t index;
    int32_t line;
};

// Moves a cursor over the file lines [cursor.line, endLine) of one piece (starting at spanStart)
// to the first line that ends at or after hitEnd; false when none of them does. Lines before it
// cannot hold this hit or any later one.
bool SkipLinesEndingBefore(TLinePlace& cursor, int32_t endLine, int64_t hitEnd)
{
    while (cursor.line < endLine) {
        if (cursor.index >= cursor.block->fCount) {
            cursor.block = cursor.block->fNext;
            cursor.index = 0;
        }
        const int32_t rest = cursor.block->fCount - cursor.index;
        const TLocalLineDescriptor last = cursor.block->Line(cursor.block->fCount - 1);
        if (cursor.line + rest <= endLine && last.Offset() + last.Length() < hitEnd) {
            cursor.line += rest;   // the whole rest of the block ends before the hit
            cursor.index = cursor.block->fCount;
            continue;
        }
        const TLocalLineDescriptor d = cursor.block->Line(cursor.index);
        if (d.Offset() + d.Length() >= hitEnd)
            return true;
        ++cursor.index;
        ++cursor.line;
    }
    return false;
}

// Whether the lines of the cursor's block from the cursor on are all file lines, none of them past
// endLine, that end at or before the file offset `before`: a forward walk passes over them all.
bool RestOfBlockEndsBefore(const TLinePlace& cursor, int32_t endLine, int64_t before)
{
    const TLocalEditBlock* block = cursor.block;
    const int32_t count = block->fCount;
    if (count - cursor.index < 2 || cursor.line + (count - 1 - cursor.index) > endLine)
        return false;
    const TLocalLineDescriptor last = block->Line(count - 1);
    if (last.Kind() != TLocalLineDescriptor::kKindFile || last.Offset() + last.Length() > before)
        return false;
    // File lines (kind 1) only: owned ones (kind 3) set the other bit of the kind.
    if (block->IsPacked())
        return true;   // file lines only
    uint64_t kinds = 0;
    for (int32_t i = cursor.index; i < count; ++i)
        kinds |= block->fLines[i].bits;
    return (kinds >> 62) == TLocalLineDescriptor::kKindFile;
}

// What the searches that read the file in pieces look for: the matcher's required literal, or the
// lines its automaton finds that can hold a match.
struct TPieceFinder {
    static constexpr size_t npos = static_cast<size_t>(-1);
    const TLiteralFinder* literal = nullptr;
    TLineMatcher* lines = nullptr;
    int64_t length = 0;   // bytes of a hit: the literal's, none for a line

    // The first hit at or after from (a line start or a line end) in data[0, n), or npos.
    size_t Find(const char* data, size_t n, size_t from) const
    {
        if (literal)
            return literal->Find(data, n, from);
        return lines->FindCandidateLine(data, n, from);
    }
};

// A literal shorter than this turns up in most lines: an automaton that finds whole lines does
// better where the matcher has one.
const size_t kShortestScannedLiteral = 3;

// What a search by pieces looks for by a matcher's plan; false when the plan does not apply (every
// line must be matched).
bool ChooseFinder(TLineMatcher* matcher, bool usable, const TLiteralFinder* literal, int64_t length,
                  TPieceFinder& finder)
{
    if (!usable)
        return false;
    finder.literal = literal;
    finder.lines = literal ? nullptr : matcher;
    finder.length = literal ? length : 0;
    return true;
}

} // namespace

const char* TLocalFileEditor::ReadSearchSpan(int64_t offset, int64_t count, int64_t want, int64_t& available,
                                             TLocalEditError& error)
{
    const int64_t heldEnd = fSearchHeldOffset + fSearchHeldCount;
    if (fSearchHeldCount > 0 && offset >= fSearchHeldOffset && offset + count <= heldEnd) {
        available = heldEnd - offset;
        return SearchBytes(fSearchBuffer, fSearchHeldOffset) + (offset - fSearchHeldOffset);
    }
    // A search that goes on where the held bytes end reads more at a time.
    if (fSearchHeldCount > 0 && offset >= fSearchHeldOffset && offset <= heldEnd)
        want = std::max(want, std::min(2 * fSearchHeldCount, kSearchPieceBytes));
    want = std::max(count, std::min(want, fFileLength - offset));
    ForgetSearchSpan();
    int32_t reason = 0;
    if (!FileUnchangedOnDisk(reason)) {
        error.Set(kleReadFailed, reason);
        return nullptr;
    }
    try {
        if (fSearchBuffer.size() < static_cast<size_t>(want) + kSearchPlacement)
            fSearchBuffer.resize(static_cast<size_t>(std::max(want, kSearchPieceBytes)) + kSearchPlacement);
    } catch (const std::bad_alloc&) {
        error.Set(kleNoMemory, 0);
        return nullptr;
    }
    char* bytes = SearchBytes(fSearchBuffer, offset);
    const int64_t got = ReadFileBytes(bytes, want, offset);
    if (got < 0) {
        error.Set(kleReadFailed, errno);
        return nullptr;
    }
    if (got < count) {
        error.Set(kleReadFailed, ESTALE);   // the file is shorter than when it was indexed
        return nullptr;
    }
    fSearchHeldOffset = offset;
    fSearchHeldCount = got;
    available = got;
    return bytes;
}

const TLiteralFinder& TLocalFileEditor::LiteralScanner(const std::string& literal, const CShift* fold)
{
    const int32_t foldSet = fold ? static_cast<int32_t>(fold->GetCharacterSet()) : -1;
    if (!fSearchScanner || literal != fSearchLiteral || foldSet != fSearchFold) {
        fSearchScanner = std::make_shared<const TLiteralFinder>(literal, fold);
        fSearchLiteral = literal;
        fSearchFold = foldSet;
    }
    return *fSearchScanner;
}

const TLocalFileEditor::TSearchPlan& TLocalFileEditor::PlanFor(TLineMatcher* matcher)
{
    TSearchPlan& plan = fSearchPlan;
    if (plan.matcher == matcher && plan.generation == matcher->Generation() &&
        (!plan.fold || static_cast<int32_t>(plan.fold->GetCharacterSet()) == plan.foldSet))
        return plan;
    plan = TSearchPlan();
    plan.matcher = matcher;
    plan.generation = matcher->Generation();
    std::string literal;
    const CShift* fold = nullptr;
    const bool hasLiteral = matcher->RequiredLiteral(literal, fold);
    const bool findsLines = matcher->FindsLinesInBuffer();
    if (hasLiteral && (literal.size() >= kShortestScannedLiteral || !findsLines)) {
        LiteralScanner(literal, fold);
        plan.scanner = fSearchScanner;
        plan.length = static_cast<int64_t>(literal.size());
        plan.fold = fold;
        plan.foldSet = fold ? static_cast<int32_t>(fold->GetCharacterSet()) : -1;
        plan.usable = true;
    } else {
        plan.usable = findsLines;
    }
    return plan;
}

bool TLocalFileEditor::SearchForwardByLiteral(TLocalEditSearchResult* result, TLineMatcher* matcher,
                                              int32_t startLine, int32_t startColumn, int32_t endLine,
                                              int32_t rightColumn, TLocalEditError& error)
{
    TPieceFinder scanner;
    if (fWholeFileMode || fFileHandle < 0)
        return false;
    const TSearchPlan& plan = PlanFor(matcher);
    if (!ChooseFinder(matcher, plan.usable, plan.scanner.get(), plan.length, scanner))
        return false;
    const int64_t m = scanner.length;
    int32_t first = 0;
    TLinePlace here = {FindBlockContaining(startLine, first), 0, startLine};
    if (!here.block)
        return false;   // reported by the line walk
    here.index = startLine - first;
    auto found = [&](int32_t line, int start, int end) {
        result->line = line;
        result->startColumn = start;
        result->endColumn = end + 1;
        return true;
    };
    // Moves a place at the end of its block to the start of the next one; false (reported) when
    // the index ends before the end line.
    auto settle = [&](TLinePlace& place) {
        while (place.index >= place.block->fCount) {
            place.block = place.block->fNext;
            place.index = 0;
            if (!place.block) {
                ICC_Check(kICCShowAndExit, "%s: missing blocks at end of file.", kSearchFunction);
                return false;
            }
        }
        return true;
    };
    int64_t pieceLimit = kFirstSearchPieceBytes;
    while (here.line <= endLine) {
        if (!settle(here))
            return true;
        const TLocalLineDescriptor d = here.block->Line(here.index);
        const int32_t column = here.line == startLine ? startColumn : 0;
        if (d.Kind() != TLocalLineDescriptor::kKindFile) {
            int start = 0, end = 0;
            if (MatchForward(matcher, d.Text(), d.Length(), column, rightColumn, start, end))
                return found(here.line, start, end);
            ++here.index;
            ++here.line;
            continue;
        }
        // A piece of the file from this line's start: up to pieceLimit bytes, or what is held
        // already. Its file lines are walked only as far as the hits lead, so that a search that
        // is repeated from each match on reads and walks each line once.
        const int64_t spanStart = d.Offset();
        int64_t n = 0;
        const char* data = nullptr;
        if (fSearchHeldCount > 0 && spanStart >= fSearchHeldOffset &&
            spanStart + d.Length() <= fSearchHeldOffset + fSearchHeldCount) {
            // Held already (as a rule by the search before this one): the same as ReadSearchSpan.
            n = fSearchHeldOffset + fSearchHeldCount - spanStart;
            data = SearchBytes(fSearchBuffer, fSearchHeldOffset) + (spanStart - fSearchHeldOffset);
        } else if (!(data = ReadSearchSpan(spanStart, d.Length(), pieceLimit, n, error))) {
            return true;
        }
        const int64_t spanEnd = spanStart + n;
        TLinePlace cursor = here;
        size_t position = 0;
        for (;;) {
            const size_t hit = scanner.Find(data, static_cast<size_t>(n), position);
            const int64_t hitEnd = hit == TPieceFinder::npos ? INT64_MAX : spanStart + static_cast<int64_t>(hit) + m;
            // Past the lines that end before the hit (they cannot hold it), up to the first line
            // that is not in the piece: an owned line, or one that ends beyond the piece.
            bool inPiece = true;
            TLocalLineDescriptor c{};
            for (;;) {
                if (cursor.line > endLine)
                    return true;
                if (!settle(cursor))
                    return true;
                c = cursor.block->Line(cursor.index);
                const int64_t lineEnd = c.Offset() + c.Length();
                const bool fileLine = c.Kind() == TLocalLineDescriptor::kKindFile;
                // As a rule the hit lies on this line (a search from each match on).
                if (fileLine && lineEnd <= spanEnd && lineEnd >= hitEnd)
                    break;
                if (RestOfBlockEndsBefore(cursor, endLine, std::min(hitEnd - 1, spanEnd))) {
                    cursor.line += cursor.block->fCount - cursor.index;
                    cursor.index = cursor.block->fCount;
                    continue;
                }
                if (!fileLine || lineEnd > spanEnd) {
                    inPiece = false;
                    break;
                }
                ++cursor.index;
                ++cursor.line;
            }
            if (!inPiece)
                break;
            const size_t lineStart = static_cast<size_t>(c.Offset() - spanStart);
            if (lineStart > hit) {
                position = lineStart;   // the hit crosses a line end: go on from this line
                continue;
            }
            int start = 0, end = 0;
            // The automaton gives the start of the line it found; the bytes are as it saw them.
            const bool candidate = scanner.lines && lineStart == hit;
            if (MatchForward(matcher, data + lineStart, c.Length(), cursor.line == startLine ? startColumn : 0,
                             rightColumn, start, end, candidate))
                return found(cursor.line, start, end);
            position = lineStart + static_cast<size_t>(c.Length());
            ++cursor.index;
            ++cursor.line;
        }
        here = cursor;
        pieceLimit = std::min(pieceLimit * 2, kSearchPieceBytes);
    }
    return true;
}

bool TLocalFileEditor::SearchBackwardByLiteral(TLocalEditSearchResult* result, TLineMatcher* matcher,
                                               int32_t startLine, int32_t startColumn, int32_t endLine,
                                               int32_t leftColumn, int32_t rightColumn, TLocalEditError& error)
{
    TPieceFinder scanner;
    if (fWholeFileMode || fFileHandle < 0)
        return false;
    const TSearchPlan& plan = PlanFor(matcher);
    if (!ChooseFinder(matcher, plan.usable, plan.scanner.get(), plan.length, scanner))
        return false;
    const int64_t m = scanner.length;
    const int32_t left = std::max(leftColumn, 0);
    int32_t first = 0;
    TLinePlace here = {FindBlockContaining(startLine, first), 0, startLine};
    if (!here.block)
        return false;
    here.index = startLine - first;
    auto matchLine = [&](int32_t line, const char* text, int32_t length) {
        int start = 0, end = 0;
        if (!MatchBackward(matcher, text, length, line == startLine, startColumn, left, rightColumn, start, end))
            return false;
        result->line = line;
        result->startColumn = start;
        result->endColumn = end + 1;
        return true;
    };
    std::vector<TLinePlace> candidates;
    int64_t pieceLimit = kFirstSearchPieceBytes;
    while (here.line >= endLine) {
        if (here.index < 0) {
            here.block = here.block->fPrevious;
            if (!here.block) {
                ICC_Check(kICCShowAndExit, "%s: missing blocks at end of file.", kSearchFunction);
                return true;
            }
            here.index = here.block->fCount - 1;
        }
        const TLocalLineDescriptor d = here.block->Line(here.index);
        if (d.Kind() != TLocalLineDescriptor::kKindFile) {
            if (matchLine(here.line, d.Text(), d.Length()))
                return true;
            --here.index;
            --here.line;
            continue;
        }
        // A piece: this file line and the ones before it whose bytes lie within pieceLimit of its end.
        const int64_t spanEnd = d.Offset() + d.Length();
        int64_t spanStart = d.Offset();
        TLinePlace lowest = here;       // the piece's first line
        TLinePlace below = here;        // the line before the piece
        while (below.line >= endLine) {
            if (below.index < 0) {
                below.block = below.block->fPrevious;
                if (!below.block) {
                    ICC_Check(kICCShowAndExit, "%s: missing blocks at end of file.", kSearchFunction);
                    return true;
                }
                below.index = below.block->fCount - 1;
            }
            // A packed block holds file lines only, in the file's order: when its first line lies
            // within the piece, so do all of them up to this one.
            if (below.block->IsPacked() && below.index > 0 && below.line - below.index >= endLine) {
                const int64_t first = below.block->Line(0).Offset();
                if (spanEnd - first <= pieceLimit) {
                    spanStart = first;
                    lowest = {below.block, 0, below.line - below.index};
                    below.line -= below.index + 1;
                    below.index = -1;
                    continue;
                }
            }
            const TLocalLineDescriptor e = below.block->Line(below.index);
            if (e.Kind() != TLocalLineDescriptor::kKindFile || spanEnd - e.Offset() > pieceLimit)
                break;
            spanStart = e.Offset();
            lowest = below;
            --below.index;
            --below.line;
        }
        int64_t held = 0;
        const char* data = ReadSearchSpan(spanStart, spanEnd - spanStart, spanEnd - spanStart, held, error);
        if (!data)
            return true;
        // The lines of the piece that hold the literal, in order; the last one that matches wins.
        candidates.clear();
        const size_t n = static_cast<size_t>(spanEnd - spanStart);
        TLinePlace cursor = lowest;
        size_t position = 0;
        for (;;) {
            const size_t hit = scanner.Find(data, n, position);
            if (hit == TPieceFinder::npos ||
                !SkipLinesEndingBefore(cursor, here.line + 1, spanStart + static_cast<int64_t>(hit) + m))
                break;
            const TLocalLineDescriptor c = cursor.block->Line(cursor.index);
            const size_t lineStart = static_cast<size_t>(c.Offset() - spanStart);
            if (lineStart <= hit)
                candidates.push_back(cursor);
            position = lineStart <= hit ? lineStart + static_cast<size_t>(c.Length()) : lineStart;
            if (lineStart <= hit) {
                ++cursor.index;
                ++cursor.line;
            }
        }
        for (size_t k = candidates.size(); k-- > 0;) {
            const TLocalLineDescriptor c = candidates[k].block->Line(candidates[k].index);
            if (matchLine(candidates[k].line, data + (c.Offset() - spanStart), c.Length()))
                return true;
        }
        here = below;
        pieceLimit = std::min(pieceLimit * 2, kSearchPieceBytes);
    }
    return true;
}

TLocalEditError TLocalFileEditor::SearchReplace(const char*, int32_t searchLength, const char*, int32_t,
                                                TLocalEditSearchResult* result, tLFSPatternType, int32_t,
                                                int32_t backward, int32_t, const CLanguage*, TLineMatcher* matcher,
                                                TLocalSearchLineCallback callback, void* callbackData,
                                                int32_t startLine, int32_t startColumn, int32_t endLine,
                                                int32_t endColumn, int32_t leftColumn, int32_t rightColumn)
{
    TLocalEditError error;
    result->line = -1;
    if (searchLength <= 0 || !matcher || fLineCount <= 0)
        return error;
    startLine = std::max(startLine, 0);
    startColumn = std::max(startColumn, 0);
    if (!matcher->MatchMidline())
        return DoPositionSearch(result, backward, matcher, startLine, startColumn, endLine, endColumn, leftColumn,
                                rightColumn);

    // The text of the line at (block, index); null after a failed read (error says why).
    auto lineText = [&](TLocalEditBlock* block, int32_t index, int32_t& length) -> const char* {
        const TLocalLineDescriptor d = block->Line(index);
        length = d.Length();
        if (d.Kind() == TLocalLineDescriptor::kKindOwned)
            return d.Text();
        return MakePresent(d.Offset(), d.Length(), error);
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
        if (endLine >= fLineCount || endLine < 0)
            endLine = fLineCount - 1;
        if (startLine >= fLineCount)
            return error;   // nothing after the last line
        if (!callback && SearchForwardByLiteral(result, matcher, startLine, startColumn, endLine, rightColumn, error))
            return error;
        int32_t index = 0;
        TLocalEditBlock* block = startBlock(index);
        if (!block)
            return error;
        int32_t column = startColumn;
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
            if (callback && !callback(callbackData, line, text, length))
                return error;
            int start = 0, end = 0;
            if (MatchForward(matcher, text, length, column, rightColumn, start, end)) {
                result->line = line;
                result->startColumn = start;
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
        startColumn = INT_MAX;
    }
    if (startLine < endLine)
        return error;
    if (!callback &&
        SearchBackwardByLiteral(result, matcher, startLine, startColumn, endLine, leftColumn, rightColumn, error))
        return error;
    int32_t index = 0;
    TLocalEditBlock* block = startBlock(index);
    if (!block)
        return error;
    const int32_t left = std::max(leftColumn, 0);
    for (int32_t line = startLine; line >= endLine; --line, --index) {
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
        if (callback && !callback(callbackData, line, text, length))
            return error;
        int start = 0, end = 0;
        if (!MatchBackward(matcher, text, length, line == startLine, startColumn, left, rightColumn, start, end))
            continue;
        result->line = line;
        result->startColumn = start;
        result->endColumn = end + 1;
        return error;
    }
    return error;
}

TLocalEditError TLocalFileEditor::DoPositionSearch(TLocalEditSearchResult* result, int32_t backward,
                                                   TLineMatcher* matcher, int32_t startLine, int32_t startColumn,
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
        return block ? block->Line(line - first).Length() : -1;
    };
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
            if (lines.Next())
                return error;
        }
    }

    if (atStart) {
        // Column 0 lies in every column range that starts at 0, so a right column changes nothing.
        if (leftColumn > 0)
            return error;
        if (!backward)
            return startLine < endLine ? found(startLine + 1, 0) : error;
        if (startColumn > 0)
            return found(startLine, 0);
        return startLine > endLine ? found(startLine - 1, 0) : error;
    }

    // End-of-line anchor (or neither anchor).
    if (rightColumn >= 0) {
        auto fits = [&](int32_t length) { return length >= leftColumn && length <= rightColumn; };
        if (!backward) {
            int32_t length = lengthOf(startLine);
            if (startColumn < length && fits(length))
                return found(startLine, length);
            for (int32_t line = startLine + 1; line <= endLine; ++line)
                if (fits(length = lengthOf(line)))
                    return found(line, length);
        } else {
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
