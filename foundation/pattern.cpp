/*
 * Compiles a text pattern into a fixed array of DWORD cells and runs it against a line.
 * MakePattern clears the array and lets TPatternCompiler write one element after the other; a
 * closure cell stands in front of its operand, and the first zero cell ends the pattern. The
 * matching entry points bundle the line, its limits and the group arrays in a TMatchLine and call
 * MatchFrom, which calls itself for what follows a "*" or "+" and notes dead ends in a TRunMemo.
 * Match and group ends point at the last matched byte, a convention SubstituteSubpatterns relies
 * on when it copies groups.
 */
#include "foundation/pattern.h"

#include "foundation/charset.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Cells an operand occupies.
int OperandCells(const DWORD* cell) { return *cell == kPatternSet ? 1 + kPatternSetCells : 1; }

// The set is a bitmap of 32 bits a cell: byte 65 is bit 1 of cell 2. c must lie in 0 to 255, and
// the bit is only added, so the cells must start out zero.
void AddToSet(DWORD* set, int c) { set[c / 32] |= DWORD(1) << (c % 32); }

// The unsigned parameter keeps bytes from 0x80 up as 128 to 255; a signed char would give a
// negative index.
bool SetHas(const DWORD* set, unsigned char c) { return (set[c / 32] >> (c % 32)) & 1; }

// A set member: in case-blind mode its upper-case form and the byte that upshifts to it.
void AddMember(DWORD* set, int c, const CShift* shift, const unsigned char* reverseTable)
{
    // Both directions are needed: if the table shifts "a" to "A", then "a" adds "A" through
    // UpshiftOne and itself through the reverse table, while "A" adds itself and then "a".
    if (shift) {
        AddToSet(set, shift->UpshiftOne(static_cast<unsigned char>(c)));
        AddToSet(set, reverseTable[c]);
    } else {
        AddToSet(set, c);
    }
}

// Whether the set opened at position (on "[") has its closing "]" before end. Members are
// stepped over as DoCCL reads them, so an escaped "]" is a member and closes nothing.
bool SetIsClosed(const char* position, const char* end)
{
    const char* p = position + 1;
    if (p < end && *p == '^')
        ++p;
    // A "]" directly after "[" or "[^" already closes the set. In "[a\]" the only "]" is escaped,
    // so the set counts as open and Compile refuses the pattern.
    while (p < end) {
        if (*p == ']')
            return true;
        const char* before = p;
        DoEscapeSeq(&p, end);
        if (p <= before)
            ++p;
    }
    return false;
}

// What the element before a closure or a group end was.
enum tPreviousElement { kNone, kOperand, kAnchor, kGroupOpened, kGroupClosed, kClosure };

// Writes the cells from left to right. An operand is one cell, or kPatternSet followed by its
// bitmap. The array must be zeroed beforehand, because bitmaps are filled by setting bits and no
// end cell is written explicitly.
class TPatternCompiler {
public:
    TPatternCompiler(DWORD* cells, const CShift* shift) : fCells(cells), fShift(shift)
    {
        if (shift) {
            // Starts as the identity, so a byte that no other byte shifts to maps to itself.
            for (int b = 0; b < 256; ++b)
                fReverse[b] = static_cast<unsigned char>(b);
            // When several bytes shift to the same one, the highest of them stays in the table, as
            // later rounds overwrite earlier ones.
            for (int b = 0; b < 256; ++b) {
                unsigned char u = shift->UpshiftOne(static_cast<unsigned char>(b));
                if (u != b)
                    fReverse[u] = static_cast<unsigned char>(b);
            }
        }
    }

    // Returns false at the first element it cannot accept or has no room for. The flags and the
    // group count may already be changed by then, so MakePattern passes its own variables and
    // copies them out only on success.
    bool Compile(const char* p, const char* end, int* groups, int* anchoredStart, int* anchoredEnd,
                 int* consumes)
    {
        bool groupOpen = false;
        while (p < end) {
            char c = *p;
            switch (c) {
            case '.':
                if (!Room(1))
                    return false;
                Operand(1)[0] = kPatternAnyByte;
                *consumes = 1;
                ++p;
                break;
            case '^':
                // "^" is an anchor only as the very first cell; in "a^" and also in "(^a)" it is a
                // literal, since the group start already takes a cell.
                if (fUsed == 0) {
                    Put(kPatternStartAnchor, kAnchor);
                    *anchoredStart = 1;
                } else if (!Literal('^')) {
                    return false;
                }
                ++p;
                break;
            case '$':
                // "$" is an anchor only as the last character of the pattern, so in "(a$)" it is a
                // literal.
                if (p + 1 == end) {
                    if (!Room(1))
                        return false;
                    Put(kPatternEndAnchor, kAnchor);
                    *anchoredEnd = 1;
                } else if (!Literal('$')) {
                    return false;
                }
                ++p;
                break;
            case '[': {
                // Both tests come before anything is written: DoCCL neither checks the room nor
                // reports a missing "]".
                if (!Room(1 + kPatternSetCells) || !SetIsClosed(p, end))
                    return false;
                DWORD* set = Operand(1 + kPatternSetCells);
                set[0] = kPatternSet;
                p = DoCCL(set + 1, p, end, fShift, fReverse);
                if (!p)
                    return false;
                *consumes = 1;
                break;
            }
            case '(':
                // Groups do not nest: a second "(" before the ")" refuses the whole pattern.
                if (groupOpen || *groups == kPatternMaxGroups || !Room(1))
                    return false;
                Put(kPatternGroupStart, kGroupOpened);
                groupOpen = true;
                ++*groups;
                ++p;
                break;
            case ')':
                // An empty group: the element just before is the group's start. (The last cell
                // alone cannot tell: a set's last cell may hold the same value as a group start.)
                if (!groupOpen || fPrevious == kGroupOpened || !Room(1))
                    return false;
                Put(kPatternGroupEnd, kGroupClosed);
                groupOpen = false;
                ++p;
                break;
            case '*':
            case '+':
            case '?': {
                *consumes = 1;
                // A closure applies to the single operand just before it: "abc*" repeats only the
                // "c", while "a**", "^*" and "(ab)*" are refused.
                if (fPrevious != kOperand || !Room(1))
                    return false;
                int operandCells = fUsed - fPreviousStart;
                // The operand moves up one cell to make place for the closure in front of it. For
                // "ab*" the cells "a", "b" become "a", star, "b": fPreviousStart is 1, one cell is
                // moved and fUsed goes from 2 to 3. The regions overlap when the operand is a set,
                // hence memmove.
                memmove(fCells + fPreviousStart + 1, fCells + fPreviousStart,
                        static_cast<size_t>(operandCells) * sizeof(DWORD));
                fCells[fPreviousStart] =
                    c == '*' ? kPatternStar : (c == '+' ? kPatternPlus : kPatternOptional);
                ++fUsed;
                // No longer an operand, which makes a second closure directly after this one fail.
                fPrevious = kClosure;
                ++p;
                break;
            }
            case '\\': {
                // A backslash that escapes nothing is a mistake in the pattern, not a character.
                if (p + 1 == end)
                    return false;
                // The value is negative when the sequence does not fit a byte, as with "\x100"; p
                // has already been moved past it.
                int value = DoEscapeSeq(&p, end);
                if (value < 0 || !Literal(value))
                    return false;
                *consumes = 1;
                break;
            }
            default: {
                unsigned char b = static_cast<unsigned char>(c);
                bool ok;
                // In case-blind mode each plain character, even a digit, becomes a full set, so
                // such a pattern fills the fixed array much sooner than the same text matched
                // exactly.
                if (fShift) {
                    ok = Room(1 + kPatternSetCells);
                    if (ok) {
                        DWORD* set = Operand(1 + kPatternSetCells);
                        set[0] = kPatternSet;
                        AddMember(set + 1, b, fShift, fReverse);
                    }
                } else {
                    ok = Literal(b);
                }
                if (!ok)
                    return false;
                *consumes = 1;
                ++p;
                break;
            }
            }
        }
        // A group still open at the end makes the pattern invalid.
        return !groupOpen;
    }

private:
    // Room for n more cells, keeping the last cell for the end of the pattern.
    bool Room(int n) const { return fUsed + n <= kPatternCells - 1; }

    // Reserves n cells and remembers where they start, so that a closure that follows can shift
    // them. The caller must have asked Room for the same n first.
    DWORD* Operand(int n)
    {
        DWORD* start = fCells + fUsed;
        fPreviousStart = fUsed;
        fPrevious = kOperand;
        fUsed += n;
        return start;
    }

    // For anchors and group marks, which cannot be repeated; fPreviousStart keeps its old value,
    // as it has a meaning only while fPrevious is kOperand.
    void Put(DWORD cell, tPreviousElement kind)
    {
        fCells[fUsed++] = cell;
        fPrevious = kind;
    }

    // A literal byte. The zero byte cannot be a literal cell (0 ends the pattern), so it becomes
    // a set holding only itself.
    bool Literal(int value)
    {
        if (value == 0) {
            if (!Room(1 + kPatternSetCells))
                return false;
            DWORD* set = Operand(1 + kPatternSetCells);
            set[0] = kPatternSet;
            AddToSet(set + 1, 0);
            return true;
        }
        if (!Room(1))
            return false;
        // The byte value is the cell itself, which works only as long as the kPattern marks lie
        // outside 1 to 255.
        Operand(1)[0] = static_cast<DWORD>(value);
        return true;
    }

    DWORD* fCells;
    // Null for exact case; fReverse is then left unfilled, and AddMember does not read it.
    const CShift* fShift;
    unsigned char fReverse[256];
    int fUsed = 0;
    int fPreviousStart = 0;
    tPreviousElement fPrevious = kNone;
};

const char* EndBefore(const char* position, const char* lineStart)
{
    // Turns the position after a match into its last byte. An empty match at offset 3 thus gives
    // offset 2, one before its start, while at the line start the result is held at the line
    // start.
    return position > lineStart ? position - 1 : lineStart;
}

// Remembers, for each "*" or "+" of a pattern, the positions where a run of its operand may not
// start: from such a position no length of the run lets the rest of the pattern match. Whether
// the rest matches at a position depends only on the cells and the position (there are no
// alternatives and no back references), and a run that starts at q and matches its operand there
// reaches the same end as the run from q + 1, so one failure found stays a failure for every
// start of the line. Each closure then looks at each position of the line a bounded number of
// times, and a match attempt costs time linear in the line for a given pattern. Only failures
// are kept: a success ends the whole match. The matches found are those of plain backtracking.
class TRunMemo {
public:
    // The position limit itself counts too, since a run may end there: a limit 10 bytes into the
    // line makes 11 positions. A limit before the line start gives none, and nothing is ever
    // remembered.
    TRunMemo(const DWORD* cells, const char* lineStart, const char* limit)
        : fCells(cells),
          fLineStart(lineStart),
          fPositions(limit >= lineStart ? static_cast<size_t>(limit - lineStart) + 1 : 0)
    {
    }

    // True means that a failure was recorded; false only means that nothing is known yet.
    bool Failed(const DWORD* closure, const char* position) const
    {
        size_t index;
        if (!Index(position, index))
            return false;
        size_t cell = static_cast<size_t>(closure - fCells);
        if (cell >= fSlotOf.size() || fSlotOf[cell] < 0)
            return false;
        const std::vector<uint64_t>& bits = fSlots[static_cast<size_t>(fSlotOf[cell])];
        return (bits[index / 64] >> (index % 64)) & 1;
    }

    // The bitmap of a closure is created at its first failure. Position 70 is bit 6 of word 1.
    void RecordFailure(const DWORD* closure, const char* position)
    {
        size_t index;
        if (!Index(position, index))
            return;
        size_t cell = static_cast<size_t>(closure - fCells);
        if (cell >= fSlotOf.size())
            fSlotOf.resize(cell + 1, -1);
        if (fSlotOf[cell] < 0) {
            fSlotOf[cell] = static_cast<int>(fSlots.size());
            fSlots.emplace_back(fPositions / 64 + 1, 0);
        }
        std::vector<uint64_t>& bits = fSlots[static_cast<size_t>(fSlotOf[cell])];
        bits[index / 64] |= uint64_t(1) << (index % 64);
    }

private:
    // Positions outside the line are neither stored nor found, which costs only repeated work and
    // does not change a result.
    bool Index(const char* position, size_t& index) const
    {
        if (position < fLineStart || static_cast<size_t>(position - fLineStart) >= fPositions)
            return false;
        index = static_cast<size_t>(position - fLineStart);
        return true;
    }

    // Closures are identified by their distance from here, so one memo serves a single compiled
    // pattern on a single line and limit.
    const DWORD* fCells;
    const char* fLineStart;
    size_t fPositions;
    std::vector<int> fSlotOf;                    // closure cell -> slot, -1 for none yet
    std::vector<std::vector<uint64_t>> fSlots;   // one bit per position
};

// What stays the same during a match attempt. Bytes are consumed only before limit, while lineEnd
// is where "$" holds, so a search that stops early does not take its limit for the end of the
// line. The group arrays may be null; runs may not, as closures use it without a test.
struct TMatchLine {
    const char* lineStart;
    const char* lineEnd;
    const char* limit;
    const char** groupStarts;
    const char** groupEnds;
    int groupLimit;
    TRunMemo* runs;
};

// MatchOne, made part of the matcher's loops.
inline int MatchElement(const char** position, const char* limit, const char* lineEnd, const DWORD* element,
                        const char* lineStart)
{
    // The result is 2 when a byte was consumed and position moved, 1 when an anchor held without
    // moving, and 0 for no match.
    const char* p = *position;
    DWORD cell = *element;
    // At the limit only "$" can still hold, and only if the limit reaches the line end. "^" fails
    // here too, which is why GrepMatchString treats an empty line separately.
    if (p >= limit)
        return cell == kPatternEndAnchor && p >= lineEnd ? 1 : 0;
    if (cell == kPatternEndAnchor)
        return p >= lineEnd ? 1 : 0;
    if (cell == kPatternStartAnchor)
        return p == lineStart ? 1 : 0;
    if (p >= lineEnd)
        return 0;
    unsigned char b = static_cast<unsigned char>(*p);
    bool matched;
    if (cell == kPatternSet)
        matched = SetHas(element + 1, b);
    else if (cell == kPatternAnyByte)
        matched = true;
    else
        matched = cell == b;
    if (!matched)
        return 0;
    *position = p + 1;
    return 2;
}

// Matches cells at position; groupBase is the number of groups already numbered before cells.
const char* MatchFrom(const char* position, const DWORD* cells, const TMatchLine& line, int groupBase)
{
    // Groups are numbered by the order of their "(". The count is handed on in the recursive call,
    // so a group behind a closure gets the right number.
    int group = groupBase;
    const DWORD* cell = cells;
    while (*cell != kPatternEnd) {
        DWORD c = *cell;
        if (c == kPatternGroupStart) {
            ++group;
            // Groups beyond the slots are still counted but not stored. A failed attempt may leave
            // starts and ends behind, so the slots mean something only after a match.
            if (group < line.groupLimit && line.groupStarts)
                line.groupStarts[group] = position;
            ++cell;
        } else if (c == kPatternGroupEnd) {
            // A group that matched nothing ends one byte before its start, which
            // SubstituteSubpatterns turns into a length of 0.
            if (group < line.groupLimit && line.groupEnds)
                line.groupEnds[group] = position - 1;
            ++cell;
        } else if (c == kPatternOptional) {
            const DWORD* operand = cell + 1;
            // The result is not needed: position has moved if the operand matched and is unchanged
            // if not, and the pattern goes on behind the operand either way.
            MatchElement(&position, line.limit, line.lineEnd, operand, line.lineStart);
            cell = operand + OperandCells(operand);
        } else if (c == kPatternStar || c == kPatternPlus) {
            const DWORD* operand = cell + 1;
            if (c == kPatternPlus &&
                MatchElement(&position, line.limit, line.lineEnd, operand, line.lineStart) != 2)
                return nullptr;
            const DWORD* rest = operand + OperandCells(operand);
            // With nothing left to match, the longest run is always right, so no position has to
            // be tried again or remembered.
            if (*rest == kPatternEnd) {
                while (position < line.limit &&
                       MatchElement(&position, line.limit, line.lineEnd, operand, line.lineStart) == 2) {
                }
                return EndBefore(position, line.lineStart);
            }
            // The run starts here, after the mandatory operand of "+".
            const char* runStart = position;
            if (line.runs->Failed(cell, runStart))
                return nullptr;
            // Extend the run greedily, but stop below a position already known to fail: every
            // longer run was tried from there.
            const char* top = runStart;
            while (top < line.limit) {
                // Tried on a copy, so that top stays on the last position that may be used.
                const char* next = top;
                if (MatchElement(&next, line.limit, line.lineEnd, operand, line.lineStart) != 2 ||
                    line.runs->Failed(cell, next))
                    break;
                top = next;
            }
            // Give the run back one byte at a time, longest first.
            for (const char* q = top;; --q) {
                // For "a*ab" on "aaab" the run first takes three "a"; the rest fails at offset 3,
                // is tried again at offset 2 and matches there, giving offset 3 as the last byte.
                const char* end = MatchFrom(q, rest, line, group);
                if (end)
                    return end;
                line.runs->RecordFailure(cell, q);
                // Tested before the step back, so q does not go below the start of the run and the
                // mandatory byte of "+" is not given up.
                if (q == runStart)
                    break;
            }
            return nullptr;
        } else {
            // Both 1 and 2 let the pattern go on; an anchor leaves position where it is.
            if (!MatchElement(&position, line.limit, line.lineEnd, cell, line.lineStart))
                return nullptr;
            cell += OperandCells(cell);
        }
    }
    return EndBefore(position, line.lineStart);
}

} // namespace

// Any other character gives 0 and cannot be told from a real "0", so DoEscapeSeq tests with
// isxdigit first.
int HexToBinary(int digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return 0;
}

// Has no check of its own; the caller must pass "0" to "7".
int OctToBinary(int digit) { return digit - '0'; }

// Reads one character or escape sequence, moves position past it and returns the byte, or -1 when
// the value does not fit one. There must be at least one character before end, because the first
// is read without a test.
int DoEscapeSeq(const char** position, const char* end)
{
    const char* p = *position;
    if (*p != '\\') {
        *position = p + 1;
        return static_cast<unsigned char>(*p);
    }
    ++p;
    if (p >= end) {
        *position = p;
        return '\\';
    }
    unsigned char c = static_cast<unsigned char>(*p++);
    int value;
    // The letter may be typed in either case: "\N" is the same as "\n".
    switch (tolower(c)) {
    case 'b': value = 8; break;
    case 'e': value = 27; break;
    case 'f': value = 12; break;
    case 'n': value = 10; break;
    case 'r': value = 13; break;
    case 's': value = 32; break;
    case 't': value = 9; break;
    case 'x':
        value = 0;
        // Takes up to three hexadecimal digits: "\x41" is 65, but "\x41B" reads all three as 1051
        // and is refused. Without any digit the value is 0.
        for (int i = 0; i < 3 && p < end && isxdigit(static_cast<unsigned char>(*p)); ++i)
            value = value * 16 + HexToBinary(*p++);
        break;
    case '^':
        if (p >= end) {
            value = '^';
            break;
        }
        // Control characters by letter: "\^A" and "\^a" both give 65 - 64 = 1. "\^?" gives 63 - 64
        // = -1 and is refused.
        value = toupper(static_cast<unsigned char>(*p++)) - 64;
        break;
    default:
        // One to three octal digits: "\101" is 65, while "\777" is 511 and ends as -1.
        if (c >= '0' && c <= '7') {
            value = OctToBinary(c);
            for (int i = 1; i < 3 && p < end && *p >= '0' && *p <= '7'; ++i)
                value = value * 8 + OctToBinary(*p++);
        } else {
            // Any other character stands for itself, which is how "\." or "\]" loses its special
            // meaning.
            value = c;
        }
        break;
    }
    *position = p;
    return value >= 0 && value <= 255 ? value : -1;
}

// Fills the bitmap from the set that starts at position and returns the place after its "]", or
// null when an escape does not fit a byte. setCells must be zero on entry.
const char* DoCCL(DWORD* setCells, const char* position, const char* end, const CShift* shift,
                  const unsigned char* reverseTable)
{
    const char* p = position + 1;
    bool negated = false;
    if (p < end && *p == '^') {
        negated = true;
        ++p;
    }
    bool first = true;
    bool afterRange = false;
    int previous = 0;
    while (p < end && *p != ']') {
        // "-" makes a range only between two members. In "[-a]" and "[a-]" it is a plain member,
        // and in "[a-c-e]" the second one is too, so that set holds a, b, c, "-" and e.
        if (*p == '-' && !first && !afterRange && p + 1 < end && p[1] != ']') {
            ++p;
            int last = DoEscapeSeq(&p, end);
            if (last < 0)
                return nullptr;
            // The ends may come in either order: "[z-a]" is the same set as "[a-z]".
            int low = previous < last ? previous : last;
            int high = previous < last ? last : previous;
            for (int c = low; c <= high; ++c)
                AddMember(setCells, c, shift, reverseTable);
            afterRange = true;
            continue;
        }
        int member = DoEscapeSeq(&p, end);
        if (member < 0)
            return nullptr;
        AddMember(setCells, member, shift, reverseTable);
        previous = member;
        first = false;
        afterRange = false;
    }
    if (p < end)
        ++p;
    // Inverted only after all members are in, so in case-blind mode "[^a]" shuts out both cases of
    // the letter.
    if (negated)
        for (int i = 0; i < kPatternSetCells; ++i)
            setCells[i] = ~setCells[i];
    return p;
}

// Compiles into the caller's array of kPatternCells cells or, when cells is null, into a new one
// that the caller must release with free. Returns null for an invalid pattern; the output
// parameters are then untouched, but a given array has lost its old contents.
DWORD* MakePattern(const char* pattern, int length, DWORD* cells, int* groupCount,
                   const CShift* shift, int* anchoredStart, int* anchoredEnd, int* consumes)
{
    if (!pattern || length <= 0)
        return nullptr;
    char first = pattern[0];
    // A closure at the start has nothing to repeat, and a newline there means an empty pattern.
    if (first == '\n' || first == '*' || first == '+' || first == '?')
        return nullptr;

    bool allocated = false;
    if (cells) {
        // The zeros serve twice: as the end mark after the last cell written and as empty bitmaps
        // for the sets.
        memset(cells, 0, kPatternCells * sizeof(DWORD));
    } else {
        cells = static_cast<DWORD*>(calloc(kPatternCells, sizeof(DWORD)));
        if (!cells)
            return nullptr;
        allocated = true;
    }
    int startFlag = 0, endFlag = 0, consumesFlag = 0, groups = 0;
    // The pattern ends at the first newline, even when length goes further.
    const char* end = static_cast<const char*>(memchr(pattern, '\n', static_cast<size_t>(length)));
    if (!end)
        end = pattern + length;

    TPatternCompiler compiler(cells, shift);
    if (!compiler.Compile(pattern, end, &groups, &startFlag, &endFlag, &consumesFlag)) {
        if (allocated)
            free(cells);
        return nullptr;
    }
    // Counts the whole match as group 0, so the result can be passed straight to
    // SubstituteSubpatterns.
    if (groupCount)
        *groupCount = groups + 1;
    if (anchoredStart)
        *anchoredStart = startFlag;
    if (anchoredEnd)
        *anchoredEnd = endFlag;
    if (consumes)
        *consumes = consumesFlag;
    return cells;
}

int MatchOne(const char** position, const char* limit, const char* lineEnd, const DWORD* element,
             const char* lineStart)
{
    return MatchElement(position, limit, lineEnd, element, lineStart);
}

// Tries the pattern at position only, without searching on, and leaves slot 0 of the group arrays
// alone. The memo lives for this one call.
const char* PatternCmp(const char* position, const char* lineEnd, const DWORD* cells,
                       const char* lineStart, const char* limit, const char** groupStarts,
                       const char** groupEnds, int groupLimit)
{
    TRunMemo runs(cells, lineStart, limit);
    TMatchLine line = {lineStart, lineEnd, limit, groupStarts, groupEnds, groupLimit, &runs};
    return MatchFrom(position, cells, line, 0);
}

// Like PatternCmp, with the bounds given as lengths from the line start. The group arrays, when
// given, must have kPatternGroupSlots entries.
const char* PatternMatchAt(const char* line, int lineLength, int until, const char* start,
                           const DWORD* cells, const char** groupStarts, const char** groupEnds)
{
    const char* limit = line + until;
    TRunMemo runs(cells, line, limit);
    TMatchLine context = {line, line + lineLength, limit, groupStarts, groupEnds, kPatternGroupSlots, &runs};
    return MatchFrom(start, cells, context, 0);
}

// Finds the leftmost match that starts from offset from up to, but not including, until. Returns
// its first byte, or null when there is none.
const char* GrepMatchString(const char* line, int lineLength, int from, int until,
                            const DWORD* cells, const char** matchEnd, const char** groupStarts,
                            const char** groupEnds)
{
    if (!cells)
        return nullptr;
    if (lineLength <= 0) {
        // The search loop has no start to try on an empty line, so the patterns that begin with
        // "$" or consist of "^" or "^$" are recognised here by their cells.
        bool matches = cells[0] == kPatternEndAnchor ||
                       (cells[0] == kPatternStartAnchor &&
                        (cells[1] == kPatternEnd || cells[1] == kPatternEndAnchor));
        if (groupStarts)
            groupStarts[0] = matches ? line : nullptr;
        if (!matches)
            return nullptr;
        if (groupEnds)
            groupEnds[0] = line;
        if (matchEnd)
            *matchEnd = line;
        return line;
    }
    if (from < 0)
        from = 0;
    if (until > lineLength)
        until = lineLength;
    const char* lineEnd = line + lineLength;
    const char* limit = line + until;
    // One memory of failed runs serves every start: a failure depends on the position only.
    TRunMemo runs(cells, line, limit);
    TMatchLine context = {line, lineEnd, limit, groupStarts, groupEnds, kPatternGroupSlots, &runs};
    // The first start that matches wins, even if a later one would match more. Slot 0 is set only
    // then, while the other slots may have been written by starts that failed.
    for (const char* s = line + from; s < limit; ++s) {
        const char* end = MatchFrom(s, cells, context, 0);
        if (end) {
            if (groupStarts)
                groupStarts[0] = s;
            if (groupEnds)
                groupEnds[0] = end;
            if (matchEnd)
                *matchEnd = end;
            return s;
        }
    }
    // Lets a caller that looks only at the group arrays see that there was no match.
    if (groupStarts)
        groupStarts[0] = nullptr;
    return nullptr;
}

// Writes the replacement with its group references filled in and returns the number of bytes
// written. The output is cut at outputSize and gets no terminating zero.
int SubstituteSubpatterns(char* output, int outputSize, const char* replacement,
                          int replacementLength, const char** groupStarts, const char** groupEnds,
                          int groupCount, char escape)
{
    int out = 0;
    int i = 0;
    const char* end = replacement + replacementLength;
    while (i < replacementLength && out < outputSize) {
        char c = replacement[i];
        // An escape as the last character has nothing to escape and is copied as it is.
        if (c != escape || i + 1 >= replacementLength) {
            output[out++] = c;
            ++i;
            continue;
        }
        char next = replacement[i + 1];
        if (next == escape) {
            output[out++] = escape;
            i += 2;
        } else if (next >= '0' && next <= '9') {
            int n = next - '0';
            if (n < groupCount && groupStarts && groupStarts[n]) {
                const char* groupEnd = groupEnds ? groupEnds[n] : nullptr;
                // The end is inclusive: a group from offset 4 to 6 has 3 bytes, and one whose end
                // lies just before its start has none.
                int count = groupEnd ? static_cast<int>(groupEnd - groupStarts[n]) + 1 : 0;
                if (count > outputSize - out)
                    count = outputSize - out;
                if (count > 0) {
                    memcpy(output + out, groupStarts[n], static_cast<size_t>(count));
                    out += count;
                }
            } else {
                // A reference to a group that does not exist stays in the text as typed, escape
                // and digit.
                output[out++] = escape;
                if (out < outputSize)
                    output[out++] = next;
            }
            i += 2;
        } else {
            // Decoded as an escape sequence from the escape character on; with an escape other
            // than "\" that is the escape character itself.
            const char* p = replacement + i;
            int value = DoEscapeSeq(&p, end);
            // A value that does not fit a byte is not decoded: only the escape is copied here, and
            // the next rounds copy the characters after it. "\x100" thus comes out unchanged.
            if (value < 0) {
                output[out++] = c;
                ++i;
            } else {
                output[out++] = static_cast<char>(value);
                i = static_cast<int>(p - replacement);
            }
        }
    }
    return out;
}
