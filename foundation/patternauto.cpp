#include "foundation/patternauto.h"

#include "foundation/pattern.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

TPatternAutomaton::TPatternAutomaton(const DWORD* cells, size_t maxStates)
    : fCells(cells), fMaxStates(std::max<size_t>(maxStates, 4))
{
    if (!cells || !Build(cells))
        return;
    fMatchesEmptyLine = cells[0] == kPatternEndAnchor ||
                        (cells[0] == kPatternStartAnchor && (cells[1] == kPatternEnd || cells[1] == kPatternEndAnchor));
    MakeClasses();
    fMark.assign(fElements.size() + 1, 0);
    fTaken.assign(fElements.size() + 1, 0);
    Reset(fForward);
    Reset(fBackward);
    if (!fAnchoredStart) {
        for (int b = 0; b < 256; ++b)
            fStaysAtStart[b] = b != '\r' && b != '\n' && Compute(SearchRow(), fLineClass[b]) == SearchRow();
        // The first element that takes one byte alone, once.
        std::vector<bool> taken(256, false);
        for (const TElement& e : fElements) {
            if (e.kind == kLineEnd)
                break;
            const std::vector<bool>& bytes = fSetBytes[e.set];
            if (e.kind == kOnce && std::count(bytes.begin(), bytes.end(), true) == 1) {
                fRequiredByte = static_cast<int>(std::find(bytes.begin(), bytes.end(), true) - bytes.begin());
                for (int b = 0; b < 256; ++b)
                    fEndsTries[b] = !taken[static_cast<size_t>(b)] && !bytes[static_cast<size_t>(b)];
                break;
            }
            for (int b = 0; b < 256; ++b)
                if (bytes[static_cast<size_t>(b)])
                    taken[static_cast<size_t>(b)] = true;
        }
    }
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
            fHasGroups = true;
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
    fStride = (fClasses + 4) & ~3;   // a match's code keeps two bits beside the row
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
    table.transitions.clear();
    table.flags.clear();
    table.sets.clear();
    table.rows.clear();
    if (&table == &fBackward) {
        fBackwardStarts.assign(static_cast<size_t>(fClasses) + 2, kUnknown);
        return;
    }
    // The fixed rows: a search before its first byte (only its next start), the dead state (no
    // place left) and an anchored start (the pattern's first place).
    Intern(table, {kNextStart});
    Intern(table, {});
    Intern(table, {0});
}

int32_t TPatternAutomaton::Intern(TTable& table, const std::vector<uint16_t>& places)
{
    auto found = table.rows.find(places);
    if (found != table.rows.end())
        return found->second;
    if (table.sets.size() >= fMaxStates)
        return kUnknown;
    const bool backward = &table == &fBackward;
    uint8_t flags = 0;
    if (backward) {
        if (!places.empty() && places[0] == 0)
            flags |= kHoldsStart;
    } else {
        bool oldest = false;
        if (Step(places, -1, true, fFlagScratch, oldest))
            flags |= kAcceptAtLineEnd | (oldest ? kOldestAtLineEnd : 0);
        if (Step(places, -1, false, fFlagScratch, oldest))
            flags |= kAcceptAtLimit | (oldest ? kOldestAtLimit : 0);
    }
    const int32_t row = static_cast<int32_t>(table.sets.size()) * fStride;
    table.sets.push_back(places);
    table.flags.push_back(flags);
    table.transitions.resize(table.transitions.size() + static_cast<size_t>(fStride), kUnknown);
    // The backward table never sees a line end: its last column holds the state's flags.
    table.transitions[static_cast<size_t>(row + fClasses)] = backward ? flags : kSeparator;
    table.rows.emplace(places, row);
    return row;
}

bool TPatternAutomaton::Step(const std::vector<uint16_t>& places, int cls, bool lineEnd, std::vector<uint16_t>& next,
                             bool& oldest)
{
    // Each place in turn goes on through the elements that let it pass without a byte, in the
    // order the backtracking matcher tries them: a "*" first takes the byte, then is passed. A
    // place reached a second time was tried already (with the same text ahead) and adds nothing.
    next.clear();
    oldest = false;
    const size_t accept = fElements.size();
    size_t marked = 0;
    auto take = [&](size_t to) {
        if (!fTaken[to]) {
            fTaken[to] = 1;
            next.push_back(static_cast<uint16_t>(to));
        }
    };
    // Whether a match ends here on the way from place i.
    auto follow = [&](size_t i) {
        for (;; ++i) {
            if (i == accept)
                return true;
            if (fMark[i])
                return false;
            fMark[i] = 1;
            ++marked;
            const TElement& e = fElements[i];
            const bool member = cls >= 0 && e.kind != kLineEnd && Member(e.set, cls);
            switch (e.kind) {
            case kOnce:
                if (member)
                    take(i + 1);
                return false;
            case kStar:
                if (member)
                    take(i);
                break;
            case kOptional:
                if (member) {
                    take(i + 1);
                    return false;
                }
                break;
            case kLineEnd:
                if (cls >= 0 || !lineEnd)
                    return false;
                break;
            }
        }
    };
    // The oldest start's places come first; those that it leaves make the first places of next.
    bool inOldest = std::find(places.begin(), places.end(), kOldestEnd) != places.end();
    size_t oldestEnd = 0;
    bool alive = false, nextStart = false, matched = false;
    for (uint16_t p : places) {
        if (p == kOldestEnd) {
            inOldest = false;
            continue;
        }
        if (p == kNextStart) {
            // A new start before this byte, tried after every earlier one; none at the end. With
            // no other start alive it is the oldest.
            nextStart = true;
            if (cls < 0)
                break;
            inOldest = !alive;
            matched = follow(0);
        } else {
            alive = true;
            matched = follow(p);
        }
        if (inOldest)
            oldestEnd = next.size();
        if (matched || p == kNextStart)
            break;   // after a match the places that follow are never tried
    }
    if (matched) {
        oldest = inOldest;
        nextStart = false;
    }
    if (oldestEnd > 0)
        next.insert(next.begin() + static_cast<ptrdiff_t>(oldestEnd), kOldestEnd);
    if (nextStart)
        next.push_back(kNextStart);
    if (marked)
        std::fill(fMark.begin(), fMark.end(), 0);
    for (uint16_t p : next)
        if (p < kOldestEnd)
            fTaken[p] = 0;
    return matched;
}

int32_t TPatternAutomaton::Compute(int32_t row, int cls)
{
    const std::vector<uint16_t> places = fForward.sets[static_cast<size_t>(row / fStride)];
    bool oldest = false;
    const bool matched = Step(places, cls, false, fNext, oldest);
    int32_t target = Intern(fForward, fNext);
    bool stored = true;
    if (target == kUnknown) {
        // Full: start the table afresh; the caller goes on from the new row.
        Reset(fForward);
        target = Intern(fForward, fNext);
        stored = false;
    }
    const int32_t code = matched ? target | kMatchBit | (oldest ? kOldestBit : 0) : target == DeadRow() ? kDead : target;
    if (stored)
        fForward.transitions[static_cast<size_t>(row + cls)] = code;
    return code;
}

namespace {

// a when keep, else b, without a branch (which would be mispredicted as often as taken).
inline size_t KeepIf(bool keep, size_t a, size_t b)
{
    size_t mask = static_cast<size_t>(keep) - 1;   // all ones when b is kept
#if defined(__GNUC__)
    __asm__("" : "+r"(mask));   // not seen through, so that the compiler makes no branch of it
#endif
    return (a & ~mask) | (b & mask);
}

// The position after the last byte b in d[from, to), or otherwise when there is none.
inline size_t AfterLastLineEnd(const unsigned char* d, size_t from, size_t to, unsigned char b, size_t otherwise)
{
#if defined(__GLIBC__)
    if (const void* at = memrchr(d + from, b, to - from))
        return static_cast<size_t>(static_cast<const unsigned char*>(at) - d) + 1;
#else
    for (size_t q = to; q > from; --q)
        if (d[q - 1] == b)
            return q;
#endif
    return otherwise;
}

// The first byte of d[from, to) that is b, CR or LF; npos when there is none.
inline size_t FindByteOrLineEnd(const unsigned char* d, size_t from, size_t to, unsigned char b)
{
    size_t p = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(b));
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; p + 16 <= to; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(x, wanted), _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr))));
        if (mask)
            return p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; p < to; ++p)
        if (d[p] == b || d[p] == '\n' || d[p] == '\r')
            return p;
    return static_cast<size_t>(-1);
}

// Runs a table over data from i while its transitions go from state to state (codes without
// stopBits): returns the first other code (at byte i, with row the state before it), or 0 with
// i at n. oldest is moved past
// every byte after which the state is the search's with nothing begun (row 0).
inline int32_t RunTable(const int32_t* transitions, const uint16_t* classes, const unsigned char* d, size_t n,
                        size_t& i, int32_t& row, size_t& oldest, uint32_t stopBits)
{
    // Rows are not negative: read without a sign, they widen for nothing.
    const uint32_t* table = reinterpret_cast<const uint32_t*>(transitions);
    size_t r = static_cast<uint32_t>(row), p = i, z = oldest;
    uint32_t v = 0;
#define TARNVALE_RUN_STEP(k)                                                                       \
    v = table[r + classes[d[p + (k)]]];                                                            \
    z = KeepIf(v == 0, p + (k) + 1, z);                                                            \
    if (v & stopBits) {                                                                            \
        p += (k);                                                                                  \
        goto stop;                                                                                 \
    }                                                                                              \
    r = v;
    while (n - p >= 4) {
        TARNVALE_RUN_STEP(0)
        TARNVALE_RUN_STEP(1)
        TARNVALE_RUN_STEP(2)
        TARNVALE_RUN_STEP(3)
        p += 4;
    }
    while (p < n) {
        TARNVALE_RUN_STEP(0)
        ++p;
    }
#undef TARNVALE_RUN_STEP
    v = 0;
stop:
    row = static_cast<int32_t>(r);
    i = p;
    oldest = z;
    return static_cast<int32_t>(v);
}

} // namespace

int TPatternAutomaton::MatchEnd(const unsigned char* line, int low, int high, bool lineEnd, int32_t row, int& start)
{
    start = -1;
    size_t p = static_cast<size_t>(low);
    const size_t n = static_cast<size_t>(high);
    if (row == SearchRow() && fRequiredByte >= 0) {
        // No match without the required byte; the search may begin after the last byte before it
        // that ends every try.
        const void* hit = memchr(line + p, fRequiredByte, n - p);
        if (!hit)
            return -1;
        const size_t at = static_cast<size_t>(static_cast<const unsigned char*>(hit) - line);
        for (p = at; p > static_cast<size_t>(low) && !fEndsTries[line[p - 1]];)
            --p;
    }
    // Up to the first match, where the oldest live start lies when the search knows it.
    const int32_t* transitions = fForward.transitions.data();
    size_t oldest = p;
    int32_t v = 0;
    for (;;) {
        v = RunTable(transitions, fLineClass, line, n, p, row, oldest, kStopBits);
        if (p >= n || v != kUnknown)
            break;
        v = Compute(row, fLineClass[line[p]]);
        transitions = fForward.transitions.data();
        if (static_cast<uint32_t>(v) & kStopBits)
            break;
        if (v == SearchRow())
            oldest = p + 1;
        row = v;
        ++p;
    }
    int end = -1;
    bool endOldest = false;
    if (p < n) {
        if (v < 0)
            return -1;   // a dead end
        // A match ends before byte p; the run goes on while a later end is possible.
        end = static_cast<int>(p);
        endOldest = (v & kOldestBit) != 0;
        row = v & ~kCodeBits;
        while (row != DeadRow() && ++p < n) {
            const int cls = fLineClass[line[p]];
            v = transitions[row + cls];
            if (v == kUnknown) {
                v = Compute(row, cls);
                transitions = fForward.transitions.data();
            }
            if (v < 0)
                break;
            if (v & kMatchBit) {
                end = static_cast<int>(p);
                endOldest = (v & kOldestBit) != 0;
            }
            row = v & ~kCodeBits;
        }
        if (p < n) {   // the run ended within the text
            if (endOldest)
                start = static_cast<int>(oldest);
            return end;
        }
    }
    const uint8_t flags = fForward.flags[static_cast<size_t>(row / fStride)];
    if (flags & (lineEnd ? kAcceptAtLineEnd : kAcceptAtLimit)) {
        end = high;
        endOldest = (flags & (lineEnd ? kOldestAtLineEnd : kOldestAtLimit)) != 0;
    }
    if (end >= 0 && endOldest)
        start = static_cast<int>(oldest);
    return end;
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
    bool stored = true;
    if (target == kUnknown) {
        Reset(fBackward);
        target = Intern(fBackward, positions);
        stored = false;
    }
    const int32_t code = positions[0] == 0 ? kMatchedTo - target : target;
    if (stored)
        fBackward.transitions[static_cast<size_t>(row + cls)] = code;
    return code;
}

int TPatternAutomaton::LeftmostStart(const unsigned char* line, int low, int end, int high, bool lineEnd)
{
    // Backward from the end: the places from which the pattern reaches it, down to where none is
    // left. No start before the first match's has a match at all, so the leftmost one that
    // reaches its end is its start.
    const int at = end < high ? fLineClass[line[end]] + 2 : (lineEnd ? 1 : 0);
    int32_t row = fBackwardStarts[static_cast<size_t>(at)];
    if (row == kUnknown)
        row = BackwardStart(end < high ? fLineClass[line[end]] : -1, lineEnd);
    const int32_t* backward = fBackward.transitions.data();
    // A start lies before a byte: none at the end of the text examined.
    int best = end < high && (backward[row + fClasses] & kHoldsStart) ? end : -1;
    for (int q = end - 1; q >= low; --q) {
        const int cls = fLineClass[line[q]];
        int32_t v = backward[row + cls];
        if (v == kUnknown) {
            v = BackwardCompute(row, cls);
            backward = fBackward.transitions.data();
        }
        if (v >= 0) {
            row = v;
            continue;
        }
        if (v == kDead)
            break;
        row = kMatchedTo - v;   // a state that holds a start
        best = q;
    }
    return best;
}

const char* TPatternAutomaton::Match(const char* line, int lineLength, int from, int until, const char** matchEnd,
                                     const char** groupStarts, const char** groupEnds, bool foundLine)
{
    auto backtrack = [&] {
        return GrepMatchString(line, lineLength, from, until, fCells, matchEnd, groupStarts, groupEnds);
    };
    if (!fUsable || lineLength <= 0) {
        fHintLength = 0;
        return backtrack();
    }
    const int low = std::max(from, 0);
    const int high = std::min(until, lineLength);
    const unsigned char* text = reinterpret_cast<const unsigned char*>(line);
    const bool lineEnd = high == lineLength;
    // The first match: the one FindLine saw when this is the line it found, else by a run from the
    // first byte searched. Its start, when the run did not tell it, is read backward from its end.
    int end = -1, start = -1;
    const size_t hinted = fHintLength;
    if (foundLine && low == 0 && hinted > 0 && line == fHintLine &&
        (fHintToLineEnd ? hinted == static_cast<size_t>(lineLength) && lineEnd : hinted <= static_cast<size_t>(high))) {
        end = fHintEnd;
        start = fHintStart;
    } else if (low < high && (low == 0 || !fAnchoredStart)) {
        end = MatchEnd(text, low, high, lineEnd, fAnchoredStart ? AnchoredRow() : SearchRow(), start);
    }
    fHintLength = 0;
    if (end < 0) {
        if (groupStarts)
            groupStarts[0] = nullptr;
        return nullptr;
    }
    if (fAnchoredStart)
        start = 0;
    else if (start < 0)
        start = LeftmostStart(text, low, end, high, lineEnd);
    if (start < 0)
        return backtrack();   // not expected
    const char* last = end > 0 ? line + end - 1 : line;   // the matcher's inclusive end
    if (fHasGroups && (groupStarts || groupEnds)) {
        // The groups: the backtracking matcher's one attempt at the start.
        if (PatternMatchAt(line, lineLength, high, line + start, fCells, groupStarts, groupEnds) != last)
            return backtrack();   // not expected
    }
    if (groupStarts)
        groupStarts[0] = line + start;
    if (groupEnds)
        groupEnds[0] = last;
    if (matchEnd)
        *matchEnd = last;
    return line + start;
}


size_t TPatternAutomaton::FoundLine(const char* data, size_t n, size_t lineStart, size_t i, int32_t code,
                                    int32_t row, size_t oldest)
{
    // The line from lineStart holds a match that ends before byte i (code is the transition there,
    // from row): the run goes on as far as the match's end depends on the bytes, and what it read
    // is kept for Match.
    const unsigned char* d = reinterpret_cast<const unsigned char*>(data);
    size_t end = i, p = i;   // p: the last byte read
    bool toLineEnd = code == kSeparator;
    size_t endOldest = 0;
    if (toLineEnd) {
        endOldest = fForward.flags[static_cast<size_t>(row / fStride)] & kOldestAtLineEnd;
    } else {
        endOldest = static_cast<size_t>(code & kOldestBit);
        row = code & ~kCodeBits;
        const int32_t* transitions = fForward.transitions.data();
        while (row != DeadRow()) {
            if (++p >= n)
                return lineStart;   // the data ends within the line: Match reads it itself
            const int cls = fBufferClass[d[p]];
            int32_t v = transitions[row + cls];
            if (v < 0) {
                if (v == kUnknown) {
                    v = Compute(row, cls);
                    transitions = fForward.transitions.data();
                }
                if (v == kSeparator) {
                    const uint8_t flags = fForward.flags[static_cast<size_t>(row / fStride)];
                    if (flags & kAcceptAtLineEnd) {
                        end = p;
                        endOldest = flags & kOldestAtLineEnd;
                    }
                    toLineEnd = true;
                    break;
                }
                if (v < 0)
                    break;   // a dead end
            }
            if (v & kMatchBit) {
                end = p;
                endOldest = static_cast<size_t>(v & kOldestBit);
            }
            row = v & ~kCodeBits;
        }
    }
    // Up to the line's end, or up to the byte that ended the run.
    const size_t kept = (toLineEnd ? p : p + 1) - lineStart;
    fHintLine = data + lineStart;
    fHintLength = kept;
    fHintToLineEnd = toLineEnd;
    fHintEnd = static_cast<int>(end - lineStart);
    fHintStart = endOldest && !fAnchoredStart ? static_cast<int>(oldest - lineStart) : -1;
    return lineStart;
}

size_t TPatternAutomaton::FindLine(const char* data, size_t n, size_t from)
{
    fHintLength = 0;
    if (!FindsLines())
        return from < n ? from : npos;
    if (fRequiredByte >= 0)
        return FindLineByByte(data, n, from);
    const unsigned char* d = reinterpret_cast<const unsigned char*>(data);
    const int32_t* transitions = fForward.transitions.data();
    const int32_t startRow = fAnchoredStart ? AnchoredRow() : SearchRow();
    size_t i = from, lineStart = from, oldest = from;
    int32_t row = startRow;
    // Bytes at a line start that begin nothing (indentation, as a rule) are passed over at once.
    auto passOver = [&] {
        while (i < n && fStaysAtStart[d[i]])
            ++i;
        oldest = i;
    };
    passOver();
    while (i < n) {
        int32_t v = RunTable(transitions, fBufferClass, d, n, i, row, oldest, kStopBits);
        if (i >= n)
            break;
        if (v == kUnknown) {
            v = Compute(row, fBufferClass[d[i]]);
            transitions = fForward.transitions.data();
            if (!(static_cast<uint32_t>(v) & kStopBits)) {
                if (v == SearchRow())
                    oldest = i + 1;
                row = v;
                ++i;
                continue;
            }
        }
        if (v == kSeparator) {
            if (i > lineStart && (fForward.flags[static_cast<size_t>(row / fStride)] & kAcceptAtLineEnd))
                return FoundLine(data, n, lineStart, i, v, row, oldest);
            row = startRow;
            lineStart = ++i;
            passOver();
            continue;
        }
        if (v == kDead) {
            // Nothing on the rest of this line can match: on to its end.
            const void* lf = memchr(d + i, '\n', n - i);
            size_t end = lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - d) : n;
            if (const void* cr = memchr(d + i, '\r', end - i))
                end = static_cast<size_t>(static_cast<const unsigned char*>(cr) - d);
            if (end >= n)
                return npos;
            row = startRow;
            lineStart = i = end + 1;
            passOver();
            continue;
        }
        return FoundLine(data, n, lineStart, i, v, row, oldest);   // a match ends before this byte
    }
    if (n > lineStart && (fForward.flags[static_cast<size_t>(row / fStride)] & kAcceptAtLineEnd))
        return lineStart;
    return npos;
}

size_t TPatternAutomaton::FindLineByByte(const char* data, size_t n, size_t from)
{
    // Only lines that hold the required byte can match; on such a line nothing before it matches,
    // and the search may begin after the last byte before it that ends every try (the state is
    // the search's with nothing begun there, whatever came before).
    const unsigned char* d = reinterpret_cast<const unsigned char*>(data);
    const int32_t* transitions = fForward.transitions.data();
    const unsigned char required = static_cast<unsigned char>(fRequiredByte);
    size_t i = from, lineStart = from;
    while (i < n) {
        // The byte or a line end among the next bytes, as a rule on the line itself; past them,
        // the byte wherever it is, and the last line end before it.
        size_t at = FindByteOrLineEnd(d, i, std::min(n, i + kNearBytes), required);
        if (at == npos) {
            if (i + kNearBytes >= n)
                return npos;
            const void* hit = memchr(d + i + kNearBytes, required, n - i - kNearBytes);
            if (!hit)
                return npos;
            at = static_cast<size_t>(static_cast<const unsigned char*>(hit) - d);
            lineStart = AfterLastLineEnd(d, i + kNearBytes, at, '\n', lineStart);
            lineStart = AfterLastLineEnd(d, std::max(lineStart, i + kNearBytes), at, '\r', lineStart);
        } else if (d[at] != required) {
            lineStart = i = at + 1;   // a line without the byte
            continue;
        }
        size_t p = at;
        while (p > lineStart && !fEndsTries[d[p - 1]])
            --p;
        int32_t row = SearchRow();
        size_t oldest = p;
        for (;;) {
            int32_t v = RunTable(transitions, fBufferClass, d, n, p, row, oldest, kStopBits);
            if (p >= n) {
                // A line cut off by the end of the data.
                return fForward.flags[static_cast<size_t>(row / fStride)] & kAcceptAtLineEnd ? lineStart : npos;
            }
            if (v == kUnknown) {
                v = Compute(row, fBufferClass[d[p]]);
                transitions = fForward.transitions.data();
                if (!(static_cast<uint32_t>(v) & kStopBits)) {
                    if (v == SearchRow())
                        oldest = p + 1;
                    row = v;
                    ++p;
                    continue;
                }
            }
            if (v == kSeparator) {
                if (fForward.flags[static_cast<size_t>(row / fStride)] & kAcceptAtLineEnd)
                    return FoundLine(data, n, lineStart, p, v, row, oldest);
                lineStart = i = p + 1;   // no match on this line
                break;
            }
            if (v == kDead) {
                // Not expected of a search (its next start stays): on to the line's end.
                const void* lf = memchr(d + p, '\n', n - p);
                size_t end = lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - d) : n;
                if (const void* cr = memchr(d + p, '\r', end - p))
                    end = static_cast<size_t>(static_cast<const unsigned char*>(cr) - d);
                lineStart = i = end + 1;
                break;
            }
            return FoundLine(data, n, lineStart, p, v, row, oldest);   // a match ends before this byte
        }
    }
    return npos;
}
