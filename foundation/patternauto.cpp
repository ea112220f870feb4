#include "foundation/patternauto.h"

#include "foundation/pattern.h"

#include <algorithm>
#include <cstring>

TPatternAutomaton::TPatternAutomaton(const DWORD* cells, size_t maxStates)
    : fCells(cells), fMaxStates(std::max<size_t>(maxStates, 4))
{
    if (!cells || !Build(cells))
        return;
    fMatchesEmptyLine = cells[0] == kPatternEndAnchor ||
                        (cells[0] == kPatternStartAnchor && (cells[1] == kPatternEnd || cells[1] == kPatternEndAnchor));
    MakeClasses();
    fMark.assign(fElements.size() + 1, 0);
    fHintRows.assign(kHintRows, 0);
    fAnchored.search = false;
    fSearch.search = true;
    Reset(fAnchored);
    Reset(fSearch);
    Reset(fBackward);
    if (!fAnchoredStart)
        for (int b = 0; b < 256; ++b)
            fStaysAtStart[b] = b != '\r' && b != '\n' && Compute(fSearch, 0, fLineClass[b]) == 0;
    fUsable = true;
}

bool TPatternAutomaton::Build(const DWORD* cells)
{
    // The byte set of the operand at cells[at]; false when it is not an operand.
    auto operand = [&](size_t at, size_t& used) -> bool {
        if (at >= static_cast<size_t>(kPatternCells))
            return false;
        const DWORD c = cells[at];
        std::vector<bool> bytes(256, false);
        if (c == kPatternAnyByte) {
            bytes.assign(256, true);
            used = 1;
        } else if (c == kPatternSet) {
            if (at + kPatternSetCells >= static_cast<size_t>(kPatternCells))
                return false;
            for (int b = 0; b < 256; ++b)
                bytes[static_cast<size_t>(b)] = (cells[at + 1 + static_cast<size_t>(b / 32)] >> (b % 32)) & 1;
            used = 1 + kPatternSetCells;
        } else if (c == kPatternEnd || (c & 0x80000000u)) {
            return false;
        } else {
            if (c <= 0xFF)
                bytes[c] = true;   // a larger literal matches no byte
            used = 1;
        }
        fSetBytes.push_back(std::move(bytes));
        return true;
    };
    size_t i = 0;
    if (cells[0] == kPatternStartAnchor) {
        fAnchoredStart = true;
        i = 1;
    }
    while (i < static_cast<size_t>(kPatternCells) && cells[i] != kPatternEnd) {
        const DWORD c = cells[i];
        size_t used = 0;
        if (c == kPatternGroupStart || c == kPatternGroupEnd) {
            ++i;
        } else if (c == kPatternStartAnchor) {
            return false;   // only the first cell is a start anchor
        } else if (c == kPatternEndAnchor) {
            if (i + 1 >= static_cast<size_t>(kPatternCells) || cells[i + 1] != kPatternEnd)
                return false;   // only the last one is an end anchor
            fElements.push_back({kLineEnd, 0});
            ++i;
        } else if (c == kPatternStar || c == kPatternPlus || c == kPatternOptional) {
            if (!operand(i + 1, used))
                return false;
            const uint32_t set = static_cast<uint32_t>(fSetBytes.size() - 1);
            if (c == kPatternPlus)
                fElements.push_back({kOnce, set});
            fElements.push_back({c == kPatternOptional ? kOptional : kStar, set});
            i += 1 + used;
        } else {
            if (!operand(i, used))
                return false;
            fElements.push_back({kOnce, static_cast<uint32_t>(fSetBytes.size() - 1)});
            i += used;
        }
    }
    return i < static_cast<size_t>(kPatternCells) && fElements.size() < 60000;
}

void TPatternAutomaton::MakeClasses()
{
    // Bytes that every set treats alike share a class; CR and LF have classes of their own, so
    // that a buffer scan can take them as line ends. Each set splits the classes it cuts.
    int classes = 1;
    uint16_t classOf[256] = {};
    auto split = [&](auto&& inSet) {
        int16_t renamed[2][256];
        std::fill(&renamed[0][0], &renamed[0][0] + 2 * 256, int16_t(-1));
        int made = 0;
        for (int b = 0; b < 256; ++b) {
            int16_t& to = renamed[inSet(b) ? 1 : 0][classOf[b]];
            if (to < 0)
                to = static_cast<int16_t>(made++);
            classOf[b] = static_cast<uint16_t>(to);
        }
        classes = made;
    };
    for (const std::vector<bool>& set : fSetBytes)
        split([&](int b) { return set[static_cast<size_t>(b)]; });
    split([](int b) { return b == '\r'; });
    split([](int b) { return b == '\n'; });
    for (int b = 0; b < 256; ++b)
        fLineClass[b] = classOf[b];
    fClasses = classes;
    fStride = fClasses + 1;
    fMembers.assign(fSetBytes.size() * static_cast<size_t>(fClasses), 0);
    for (int b = 0; b < 256; ++b)
        for (size_t s = 0; s < fSetBytes.size(); ++s)
            if (fSetBytes[s][static_cast<size_t>(b)])
                fMembers[s * static_cast<size_t>(fClasses) + fLineClass[b]] = 1;
    for (int b = 0; b < 256; ++b)
        fBufferClass[b] = b == '\r' || b == '\n' ? static_cast<uint16_t>(fClasses) : fLineClass[b];
}

void TPatternAutomaton::Reset(TTable& table)
{
    if (&table == &fBackward)
        fBackwardStarts.assign(static_cast<size_t>(fClasses) + 2, kUnknown);
    table.transitions.clear();
    table.flags.clear();
    table.sets.clear();
    table.rows.clear();
    // Row 0 is the state at a start: the first position when anchored, nothing yet when searching
    // (each byte brings a start of its own).
    if (table.search) {
        Intern(table, {});
    } else {
        Intern(table, {0});
        Intern(table, {});   // the dead state
    }
}

bool TPatternAutomaton::Close(const std::vector<uint16_t>& positions, bool inject, int cls, bool lineEnd)
{
    const size_t accept = fElements.size();
    size_t lowest = accept + 1;
    for (uint16_t p : positions) {
        fMark[p] = 1;
        lowest = std::min<size_t>(lowest, p);
    }
    if (inject) {
        fMark[0] = 1;
        lowest = 0;
    }
    for (size_t i = lowest; i < accept; ++i) {
        if (!fMark[i])
            continue;
        const TElement& e = fElements[i];
        const bool passes = e.kind == kStar || (e.kind == kOptional && (cls < 0 || !Member(e.set, cls))) ||
                            (e.kind == kLineEnd && cls < 0 && lineEnd);
        if (passes)
            fMark[i + 1] = 1;
    }
    return lowest <= accept && fMark[accept];
}

int32_t TPatternAutomaton::Intern(TTable& table, const std::vector<uint16_t>& positions)
{
    auto found = table.rows.find(positions);
    if (found != table.rows.end())
        return found->second;
    if (table.sets.size() >= fMaxStates)
        return kUnknown;
    uint8_t flags = 0;
    if (Close(positions, false, -1, true))
        flags |= kAcceptAtLineEnd;
    std::fill(fMark.begin(), fMark.end(), 0);
    if (Close(positions, false, -1, false))
        flags |= kAcceptAtLimit;
    std::fill(fMark.begin(), fMark.end(), 0);
    if (!positions.empty() && positions[0] == 0)
        flags |= kHoldsStart;
    const int32_t row = static_cast<int32_t>(table.sets.size()) * fStride;
    table.sets.push_back(positions);
    table.flags.push_back(flags);
    table.transitions.resize(table.transitions.size() + static_cast<size_t>(fStride), kUnknown);
    // The backward table never sees a line end: its last column holds the state's flags.
    table.transitions[static_cast<size_t>(row + fClasses)] = &table == &fBackward ? flags : kSeparator;
    table.rows.emplace(positions, row);
    return row;
}

int32_t TPatternAutomaton::Compute(TTable& table, int32_t row, int cls)
{
    const std::vector<uint16_t> positions = table.sets[static_cast<size_t>(row / fStride)];
    int32_t& slot = table.transitions[static_cast<size_t>(row + cls)];
    if (Close(positions, table.search, cls, false)) {
        std::fill(fMark.begin(), fMark.end(), 0);
        slot = kMatched;
        return kMatched;
    }
    std::vector<uint16_t> next;
    const size_t accept = fElements.size();
    for (size_t i = 0; i < accept; ++i) {
        if (!fMark[i])
            continue;
        const TElement& e = fElements[i];
        if (e.kind == kLineEnd || !Member(e.set, cls))
            continue;
        const uint16_t to = static_cast<uint16_t>(e.kind == kStar ? i : i + 1);
        if (next.empty() || next.back() != to)
            next.push_back(to);
    }
    std::fill(fMark.begin(), fMark.end(), 0);
    if (!table.search && next.empty()) {
        slot = kDead;
        return kDead;
    }
    int32_t target = Intern(table, next);
    if (target == kUnknown) {
        // Full: start the table afresh; the caller goes on from the new row.
        ++fResets;
        Reset(table);
        return Intern(table, next);
    }
    table.transitions[static_cast<size_t>(row + cls)] = target;
    return target;
}

int32_t TPatternAutomaton::BackwardStart(int cls, bool lineEnd)
{
    int32_t& known = fBackwardStarts[cls < 0 ? (lineEnd ? 1 : 0) : static_cast<size_t>(cls) + 2];
    if (known != kUnknown)
        return known;
    // The positions from which the elements that follow can all be passed over here.
    const size_t accept = fElements.size();
    std::vector<uint16_t> positions;
    bool reaches = true;
    for (size_t i = accept + 1; i-- > 0;) {
        if (i < accept) {
            const TElement& e = fElements[i];
            reaches = reaches && (e.kind == kStar || (e.kind == kOptional && (cls < 0 || !Member(e.set, cls))) ||
                                  (e.kind == kLineEnd && cls < 0 && lineEnd));
        }
        if (!reaches)
            break;
        positions.push_back(static_cast<uint16_t>(i));
    }
    std::reverse(positions.begin(), positions.end());
    int32_t row = Intern(fBackward, positions);
    if (row == kUnknown) {
        Reset(fBackward);
        row = Intern(fBackward, positions);
    }
    fBackwardStarts[cls < 0 ? (lineEnd ? 1 : 0) : static_cast<size_t>(cls) + 2] = row;
    return row;
}

int32_t TPatternAutomaton::BackwardCompute(int32_t row, int cls)
{
    // Position i reaches the state when, before a byte of class cls, it can pass over elements to
    // one that takes the byte and lands in the state.
    const std::vector<uint16_t> later = fBackward.sets[static_cast<size_t>(row / fStride)];
    const size_t accept = fElements.size();
    for (uint16_t p : later)
        fMark[p] = 1;
    std::vector<uint16_t> positions;
    bool reaches = false;
    for (size_t i = accept; i-- > 0;) {
        const TElement& e = fElements[i];
        const bool member = e.kind != kLineEnd && Member(e.set, cls);
        const bool takes = member && fMark[e.kind == kStar ? i : i + 1];
        const bool passes = e.kind == kStar || (e.kind == kOptional && !member);
        reaches = takes || (passes && reaches);
        if (reaches)
            positions.push_back(static_cast<uint16_t>(i));
    }
    for (uint16_t p : later)
        fMark[p] = 0;
    if (positions.empty()) {
        fBackward.transitions[static_cast<size_t>(row + cls)] = kDead;
        return kDead;
    }
    std::reverse(positions.begin(), positions.end());
    int32_t target = Intern(fBackward, positions);
    if (target == kUnknown) {
        ++fResets;
        Reset(fBackward);
        return Intern(fBackward, positions);
    }
    fBackward.transitions[static_cast<size_t>(row + cls)] = target;
    return target;
}

int TPatternAutomaton::LeftmostStart(const unsigned char* line, int low, int firstEnd, int high, bool lineEnd,
                                     const int32_t* rows)
{
    // Backward from the end of the first match to end: the leftmost start of a match that ends
    // there.
    int32_t row = BackwardStart(firstEnd < high ? fLineClass[line[firstEnd]] : -1, lineEnd);
    const int32_t* backward = fBackward.transitions.data();
    int best = firstEnd < high && (backward[row + fClasses] & kHoldsStart) ? firstEnd : -1;
    for (int q = firstEnd - 1; q >= low; --q) {
        const int cls = fLineClass[line[q]];
        int32_t v = backward[row + cls];
        if (v == kUnknown) {
            v = BackwardCompute(row, cls);
            backward = fBackward.transitions.data();
        }
        if (v == kDead)
            break;
        row = v;
        if (backward[row + fClasses] & kHoldsStart)
            best = q;
    }
    if (best <= low)
        return best;
    // The runs from the starts before it, as they stand there: when they all end without a match,
    // it is the first start.
    int32_t search = 0;
    int p = low;
    if (rows && low == 0) {
        search = rows[best];
        p = best;
    }
    for (; p < best; ++p) {
        const int cls = fLineClass[line[p]];
        int32_t v = fSearch.transitions[static_cast<size_t>(search + cls)];
        if (v == kUnknown)
            v = Compute(fSearch, search, cls);
        if (v < 0)
            return -1;   // a match ends before: not the first to end
        search = v;
    }
    if (search == 0)
        return best;   // the state of no runs (row 0 holds the empty set)
    int32_t anchored = Intern(fAnchored, fSearch.sets[static_cast<size_t>(search / fStride)]);
    if (anchored < 0)
        return -1;
    for (int p = best; p < high; ++p) {
        const int cls = fLineClass[line[p]];
        int32_t v = fAnchored.transitions[static_cast<size_t>(anchored + cls)];
        if (v == kUnknown)
            v = Compute(fAnchored, anchored, cls);
        if (v == kDead)
            return best;
        if (v < 0)
            return -1;   // an earlier start has a match
        anchored = v;
    }
    const uint8_t accept = lineEnd ? kAcceptAtLineEnd : kAcceptAtLimit;
    return fAnchored.flags[static_cast<size_t>(anchored / fStride)] & accept ? -1 : best;
}

int TPatternAutomaton::FirstStart(const unsigned char* line, int low, int last, int high, bool lineEnd)
{
    // The anchored runs from each start in turn. A run is decided by its state and position alone,
    // so a run that reaches a state at a position where an earlier run was in that same state fails
    // as that one did: each position remembers the state the last run had there.
    if (fVisited.size() < static_cast<size_t>(high - low + 1))
        fVisited.resize(static_cast<size_t>(high - low + 1));
    std::fill(fVisited.begin(), fVisited.begin() + (high - low + 1), -1);
    int32_t* visited = fVisited.data() - low;
    const uint8_t accept = lineEnd ? kAcceptAtLineEnd : kAcceptAtLimit;
    // Runs that still cost more than this leave the line to the backtracking matcher, which is
    // linear in the line.
    long budget = 16L * (high - low) + 256;
    for (int s = low; s <= last; ++s) {
        int32_t row = 0;
        const int32_t* transitions = fAnchored.transitions.data();
        int p = s;
        // The first byte decides most starts: one that no match begins with, one after which the
        // run is where an earlier run was.
        const int32_t first = transitions[fLineClass[line[s]]];
        if (first == kDead)
            continue;
        if (first == kMatched)
            return s;
        if (first >= 0) {
            if (visited[s + 1] == first)
                continue;
            row = first;
            p = s + 1;
        }
        bool failed = false;
        for (; p < high; ++p) {
            if (visited[p] == row) {
                failed = true;
                break;
            }
            if (--budget < 0)
                return kTooCostly;
            visited[p] = row;
            const int cls = fLineClass[line[p]];
            int32_t v = transitions[row + cls];
            if (v == kUnknown) {
                const int resets = fResets;
                v = Compute(fAnchored, row, cls);
                transitions = fAnchored.transitions.data();
                if (resets != fResets)   // the rows remembered name other states now
                    std::fill(fVisited.begin(), fVisited.begin() + (high - low + 1), -1);
            }
            if (v >= 0) {
                row = v;
                continue;
            }
            if (v == kMatched)
                return s;
            failed = true;
            break;
        }
        if (!failed && (fAnchored.flags[static_cast<size_t>(row / fStride)] & accept))
            return s;
    }
    return -1;
}

const char* TPatternAutomaton::Match(const char* line, int lineLength, int from, int until, const char** matchEnd,
                                     const char** groupStarts, const char** groupEnds)
{
    if (!fUsable || lineLength <= 0) {
        fHint.clear();
        return GrepMatchString(line, lineLength, from, until, fCells, matchEnd, groupStarts, groupEnds);
    }
    auto backtrack = [&] {
        return GrepMatchString(line, lineLength, from, until, fCells, matchEnd, groupStarts, groupEnds);
    };
    int low = std::max(from, 0);
    int high = std::min(until, lineLength);
    if (low >= high) {
        fHint.clear();
        if (groupStarts)
            groupStarts[0] = nullptr;
        return nullptr;
    }
    const unsigned char* text = reinterpret_cast<const unsigned char*>(line);
    const bool lineEnd = high == lineLength;
    int start = -1;
    if (fAnchoredStart) {
        if (low == 0)
            start = FirstStart(text, 0, 0, high, lineEnd);
        if (start == kTooCostly)
            return backtrack();
    } else {
        // Where the first match ends tells that there is one and bounds where the first one starts.
        // A line that FindLine has just found has had its bytes up to there scanned already.
        int32_t row = 0;
        const int32_t* transitions = fSearch.transitions.data();
        int p = low;
        const size_t hinted = fHint.size();
        const bool known =
            low == 0 && hinted > 0 && hinted <= static_cast<size_t>(high) && memcmp(text, fHint.data(), hinted) == 0;
        if (known)
            p = static_cast<int>(hinted) - 1;   // a match ends before this byte
        const int32_t* rows = known && fHintHasRows && fHintResets == fResets ? fHintRows.data() : nullptr;
        fHint.clear();
        for (; !known && p < high; ++p) {
            const int cls = fLineClass[text[p]];
            int32_t v = transitions[row + cls];
            if (v == kUnknown) {
                v = Compute(fSearch, row, cls);
                transitions = fSearch.transitions.data();
            }
            if (v < 0)
                break;   // matched
            row = v;
        }
        const bool any = p < high ||
                         (fSearch.flags[static_cast<size_t>(row / fStride)] & (lineEnd ? kAcceptAtLineEnd : kAcceptAtLimit));
        if (any) {
            start = LeftmostStart(text, low, p, high, lineEnd, rows);
            if (start < 0)
                start = FirstStart(text, low, std::min(p, high - 1), high, lineEnd);
            if (start < 0)
                return backtrack();   // too costly (or not expected: none found)
        }
    }
    if (start < 0) {
        if (groupStarts)
            groupStarts[0] = nullptr;
        return nullptr;
    }
    const char* end = PatternMatchAt(line, lineLength, high, line + start, fCells, groupStarts, groupEnds);
    if (!end)
        return backtrack();
    if (groupStarts)
        groupStarts[0] = line + start;
    if (groupEnds)
        groupEnds[0] = end;
    if (matchEnd)
        *matchEnd = end;
    return line + start;
}

size_t TPatternAutomaton::FindLine(const char* data, size_t n, size_t from)
{
    fHint.clear();
    if (!FindsLines())
        return from < n ? from : npos;
    TTable& table = fAnchoredStart ? fAnchored : fSearch;
    const unsigned char* d = reinterpret_cast<const unsigned char*>(data);
    const int32_t* transitions = table.transitions.data();
    size_t i = from, lineStart = from;
    int32_t row = 0;
    int32_t* rows = fHintRows.data();
    int lineResets = fResets;
    // Bytes at a line start that begin nothing (indentation, as a rule) are passed over at once.
    auto passOver = [&] {
        while (i < n && fStaysAtStart[d[i]]) {
            if (i - lineStart < kHintRows)
                rows[i - lineStart] = 0;
            ++i;
        }
    };
    passOver();
    while (i < n) {
        // The rows before each byte of the line, for the Match that follows.
        if (i - lineStart < kHintRows)
            rows[i - lineStart] = row;
        const int cls = fBufferClass[d[i]];
        const int32_t v = transitions[row + cls];
        if (v >= 0) {
            row = v;
            ++i;
            continue;
        }
        if (v == kSeparator) {
            if (i > lineStart && (table.flags[static_cast<size_t>(row / fStride)] & kAcceptAtLineEnd))
                return lineStart;
            row = 0;
            lineStart = ++i;
            lineResets = fResets;
            passOver();
            continue;
        }
        if (v == kMatched) {
            // The next Match of this line can start where this scan ended.
            fHint.assign(data + lineStart, data + i + 1);
            fHintHasRows = !fAnchoredStart && i - lineStart < kHintRows && lineResets == fResets;
            fHintResets = fResets;
            return lineStart;
        }
        if (v == kDead) {
            // Nothing on the rest of this line can match: on to its end.
            const void* lf = memchr(d + i, '\n', n - i);
            size_t end = lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - d) : n;
            if (const void* cr = memchr(d + i, '\r', end - i))
                end = static_cast<size_t>(static_cast<const unsigned char*>(cr) - d);
            if (end >= n)
                return npos;
            row = 0;
            lineStart = i = end + 1;
            lineResets = fResets;
            passOver();
            continue;
        }
        const int32_t made = Compute(table, row, cls);
        transitions = table.transitions.data();
        if (made >= 0) {
            row = made;
            ++i;
        }
        // A match or a dead end is now in the table and is taken on the next turn.
    }
    if (n > lineStart && (table.flags[static_cast<size_t>(row / fStride)] & kAcceptAtLineEnd))
        return lineStart;
    return npos;
}
