// The grep-style pattern engine of regular-expression searches: a compiler that turns a pattern
// into an array of 32-bit cells, a backtracking matcher that finds the first match in a line
// between two offsets and records the groups, and the substitution of group references into a
// replacement text. Patterns work on bytes; a CShift makes them case-blind.
#pragma once

#include "platform/core/types.h"

class CShift;

// A compiled pattern holds at most this many cells, ended by a cell 0.
const int kPatternCells = 2048;

// Cells with the high bit set are operators; any other non-zero cell is a literal byte.
const DWORD kPatternEnd = 0;
const DWORD kPatternAnyByte = 0x8000002E;
const DWORD kPatternSet = 0x8000005B;      // followed by 8 cells: a 256-bit byte set
const DWORD kPatternStartAnchor = 0x8000005E;
const DWORD kPatternEndAnchor = 0x80000024;
const DWORD kPatternGroupStart = 0x80000028;
const DWORD kPatternGroupEnd = 0x80000029;
const DWORD kPatternStar = 0x8000002A;     // closures stand before their one operand
const DWORD kPatternPlus = 0x8000002B;
const DWORD kPatternOptional = 0x8000003F;
const int kPatternSetCells = 8;

// At most this many groups may be opened in one pattern.
const int kPatternMaxGroups = 10;
// The matcher records the whole match in slot 0 and groups 1..9 in their slots.
const int kPatternGroupSlots = 10;

// Compiles length bytes of pattern (up to a newline) into cells (2048 of them, cleared first) or,
// when cells is null, into a new zeroed array that the caller releases with free(). Returns the
// cells, or null when the pattern is invalid or memory runs out. groupCount receives the number
// of groups + 1; the flags tell whether the pattern starts with "^", ends with "$", and holds an
// element that matches a byte. With a CShift the pattern is case-blind.
DWORD* MakePattern(const char* pattern, int length, DWORD* cells, int* groupCount,
                   const CShift* shift, int* anchoredStart, int* anchoredEnd, int* consumes);

// Finds the first match of cells in line[from, until). Returns its first byte, or null. matchEnd
// receives the inclusive end. groupStarts/groupEnds (may be null) receive the whole match in
// slot 0 and the groups from slot 1; they need a slot for each group of the pattern plus one.
const char* GrepMatchString(const char* line, int lineLength, int from, int until,
                            const DWORD* cells, const char** matchEnd, const char** groupStarts,
                            const char** groupEnds);

// One attempt of GrepMatchString at start (in line[0, until)): the inclusive end of the match
// from there, or null; records the groups as GrepMatchString does (slot 0 is left alone).
const char* PatternMatchAt(const char* line, int lineLength, int until, const char* start,
                           const DWORD* cells, const char** groupStarts, const char** groupEnds);

// The inclusive end of a match of cells at position, or null. Bytes are consumed only below
// limit; groups are recorded from slot 1 while their number is below groupLimit.
const char* PatternCmp(const char* position, const char* lineEnd, const DWORD* cells,
                       const char* lineStart, const char* limit, const char** groupStarts,
                       const char** groupEnds, int groupLimit);

// Matches one element at *position: 2 when it matched and consumed a byte (the position
// advanced), 1 when an anchor matched, 0 when it did not match.
int MatchOne(const char** position, const char* limit, const char* lineEnd, const DWORD* element,
             const char* lineStart);

// Reads the set at position (on "[") into the 8 set cells. Returns the position after the set,
// or null when a member is an escape whose value is not a byte.
const char* DoCCL(DWORD* setCells, const char* position, const char* end, const CShift* shift,
                  const unsigned char* reverseTable);

// The value of one possibly escaped character at *position, which moves past it; -1 when the
// escape gives a value outside 0..255.
int DoEscapeSeq(const char** position, const char* end);
int HexToBinary(int digit);
int OctToBinary(int digit);

// Builds the replacement into output: escape + digit n inserts group n, escape + escape one
// escape character, other escapes are decoded. Returns the number of bytes written.
int SubstituteSubpatterns(char* output, int outputSize, const char* replacement,
                          int replacementLength, const char** groupStarts, const char** groupEnds,
                          int groupCount, char escape);
