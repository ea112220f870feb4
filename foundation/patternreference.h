// Plain backtracking over the cells with nothing remembered: what the pattern matchers must find.
// For the tests of the matchers.
#pragma once

#include "foundation/pattern.h"

// Tries every start in the range from left to right and, at each, walks the cells recursively, so
// the first success is the leftmost match with the matcher's own preferences. Single elements are
// left to MatchOne; repetition, retries and group recording happen here. The limits and group
// slots are shared by all recursion levels, while position and group number are each level's own.
struct TReferenceLine {
    const char* lineStart;
    const char* lineEnd;
    const char* limit;
    const char** starts;
    const char** ends;
};

// Ends are inclusive: a match of bytes 2 to 4 returns 4. An empty match at the line start is
// clamped to the line start rather than pointing before it.
inline const char* ReferenceEndBefore(const char* position, const char* lineStart)
{
    return position > lineStart ? position - 1 : lineStart;
}

inline int ReferenceOperandCells(const DWORD* cell) { return *cell == kPatternSet ? 1 + kPatternSetCells : 1; }

inline const char* ReferenceMatch(const char* position, const DWORD* cell, const TReferenceLine& line, int group)
{
    while (*cell != kPatternEnd) {
        DWORD c = *cell;
        if (c == kPatternGroupStart) {
            // Groups number from 1, so slot 0 is left alone.
            if (++group < kPatternGroupSlots)
                line.starts[group] = position;
            ++cell;
        } else if (c == kPatternGroupEnd) {
            if (group < kPatternGroupSlots)
                line.ends[group] = position - 1;
            ++cell;
        } else if (c == kPatternOptional) {
            // The result is ignored and nothing is retried, so "a?a" fails on "a".
            MatchOne(&position, line.limit, line.lineEnd, cell + 1, line.lineStart);
            cell += 1 + ReferenceOperandCells(cell + 1);
        } else if (c == kPatternStar || c == kPatternPlus) {
            const DWORD* operand = cell + 1;
            if (c == kPatternPlus && MatchOne(&position, line.limit, line.lineEnd, operand, line.lineStart) != 2)
                return nullptr;
            const char* mandatoryEnd = position;
            while (position < line.limit && MatchOne(&position, line.limit, line.lineEnd, operand, line.lineStart) == 2) {
            }
            const DWORD* rest = operand + ReferenceOperandCells(operand);
            if (*rest == kPatternEnd)
                return ReferenceEndBefore(position, line.lineStart);
            // Gives back one byte per try: "a*ab" on "aaab" takes three, fails at 3, then succeeds
            // from 2.
            for (const char* q = position; q >= mandatoryEnd; --q) {
                if (const char* end = ReferenceMatch(q, rest, line, group))
                    return end;
                // Leaves before q could step in front of the line.
                if (q == mandatoryEnd)
                    break;
            }
            return nullptr;
        } else {
            if (!MatchOne(&position, line.limit, line.lineEnd, cell, line.lineStart))
                return nullptr;
            cell += ReferenceOperandCells(cell);
        }
    }
    return ReferenceEndBefore(position, line.lineStart);
}

// The first match in line[from, until) as GrepMatchString finds it, by plain backtracking: its
// start, or null; end and the groups (slots of kPatternGroupSlots) are filled in as it goes.
inline const char* ReferenceGrep(const char* line, int length, int from, int until, const DWORD* cells,
                                 const char** end, const char** starts, const char** ends)
{
    // Empty lines are not decided here, and their group slots stay untouched.
    if (length <= 0)
        return GrepMatchString(line, length, from, until, cells, end, nullptr, nullptr);
    if (from < 0)
        from = 0;
    if (until > length)
        until = length;
    TReferenceLine reference = {line, line + length, line + until, starts, ends};
    for (const char* s = line + from; s < line + until; ++s)
        if ((*end = ReferenceMatch(s, cells, reference, 0)))
            return s;
    return nullptr;
}
