// A compiled pattern run as an automaton over bytes, built lazily as the text asks for its
// states, one table look-up per byte: a searching table (a start before every byte) tells whether
// a line holds a match and where the first match to end ends; a backward table read from there
// gives the leftmost start of the matches that end there, and the runs of the earlier starts, as
// the searching table left them, tell whether any of those has a match still (then anchored runs
// from each start decide). Only the match itself (its end and groups) is left to the backtracking
// matcher, one attempt at the start found. It also scans a buffer of many lines at once for the
// first line that can hold a match. Results are exactly those of GrepMatchString.
//
// Patterns have no alternatives and no back references, so every one of them is an automaton:
// the positions between elements are its states, a "*" may be passed or repeated, a "+" is one
// operand and a "*", and a "?" takes its operand whenever the next byte is one (it never gives it
// back), so it may be passed over only when the next byte is not one of its operand's.
//
// One automaton serves one thread at a time (its tables grow while it runs).
#pragma once

#include "platform/core/types.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TPatternAutomaton {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    // The cells are not copied: they must outlive the automaton. A table that would hold more
    // than maxStates states is started afresh.
    explicit TPatternAutomaton(const DWORD* cells, size_t maxStates = 4096);
    TPatternAutomaton(const TPatternAutomaton&) = delete;
    TPatternAutomaton& operator=(const TPatternAutomaton&) = delete;

    // False when the cells hold something the automaton does not model; Match then backtracks.
    bool Usable() const { return fUsable; }

    // The same as GrepMatchString(line, lineLength, from, until, cells, ...).
    const char* Match(const char* line, int lineLength, int from, int until, const char** matchEnd,
                      const char** groupStarts, const char** groupEnds);

    // Whether FindLine may be used: false when the automaton is not usable or the pattern is one
    // that matches an empty line (those are decided by a rule of their own).
    bool FindsLines() const { return fUsable && !fMatchesEmptyLine; }
    // In data[0, n), lines ended by CR or LF: the offset of the start of the first line at or
    // after from (which must be a line start or a terminator) that may hold a match of the whole
    // line; npos when there is none. Every line passed over holds no match; a line cut off by the
    // end of the data may be given without one.
    size_t FindLine(const char* data, size_t n, size_t from);

private:
    enum tKind : uint8_t { kOnce, kStar, kOptional, kLineEnd };
    struct TElement {
        tKind kind;
        uint32_t set;   // index of its byte set in fSetBytes
    };

    // Codes of a transition; a transition to a state is the state's row (>= 0).
    static constexpr int32_t kUnknown = -1;     // not made yet
    static constexpr int32_t kMatched = -2;     // a match ends before this byte
    static constexpr int32_t kSeparator = -3;   // a line ends (buffer scans only)
    static constexpr int32_t kDead = -4;        // no match can come from here (anchored runs)

    // State flags: a match ends at the end of the text examined, when that end is the line's end
    // (an end anchor may match) and when it is not.
    static constexpr uint8_t kAcceptAtLineEnd = 1;
    static constexpr uint8_t kAcceptAtLimit = 2;
    // In the backward table: a match can start at this place.
    static constexpr uint8_t kHoldsStart = 4;

    // The states of one way of running: anchored (one start) or searching (a start before every
    // byte).
    struct TTable {
        bool search = false;
        std::vector<int32_t> transitions;            // rows of fStride entries
        std::vector<uint8_t> flags;                  // per state
        std::vector<std::vector<uint16_t>> sets;     // per state: the positions, ascending
        std::map<std::vector<uint16_t>, int32_t> rows;
    };

    bool Build(const DWORD* cells);
    void MakeClasses();
    void Reset(TTable& table);
    int32_t Intern(TTable& table, const std::vector<uint16_t>& positions);
    // Makes the transition from row on byte class cls and returns its code.
    int32_t Compute(TTable& table, int32_t row, int cls);
    // The positions reached from positions without consuming, before byte class cls (-1: at the
    // end of the text; lineEnd: that end is the line's end), into fMark; true when the pattern's
    // end is among them.
    bool Close(const std::vector<uint16_t>& positions, bool inject, int cls, bool lineEnd);
    bool Member(uint32_t set, int cls) const { return fMembers[set * fClasses + static_cast<size_t>(cls)] != 0; }

    // The backward table: a state is the positions from which the pattern can be matched on to
    // the end of a given match, read backward from there. Its row for a match that ends before a
    // byte of class cls (-1: at the end of the text examined; lineEnd: the line's end), and its
    // transitions.
    int32_t BackwardStart(int cls, bool lineEnd);
    int32_t BackwardCompute(int32_t row, int cls);
    // The first start of a match in line[low, ..) when the first match to end ends before byte
    // firstEnd: the leftmost start of a match that ends there, when no earlier start has a match
    // that ends later; -1 when that cannot be told this way.
    // rows, when given, holds the searching table's row before each byte of the line.
    int LeftmostStart(const unsigned char* line, int low, int firstEnd, int high, bool lineEnd, const int32_t* rows);
    // The first start in line[low, last] from which a match lies within line[.., high), -1 when
    // there is none, kTooCostly when the runs took too long to tell.
    static constexpr int kTooCostly = -2;
    int FirstStart(const unsigned char* line, int low, int last, int high, bool lineEnd);

    const DWORD* fCells;
    bool fUsable = false;
    bool fAnchoredStart = false;
    bool fMatchesEmptyLine = false;
    std::vector<TElement> fElements;                 // the accepting position is fElements.size()
    std::vector<std::vector<bool>> fSetBytes;        // per set: its 256 bytes
    std::vector<uint8_t> fMembers;                   // per set and class
    int fClasses = 0;                                // byte classes; the separator class is fClasses
    int fStride = 0;
    uint16_t fLineClass[256] = {};                   // byte -> class within a line
    uint16_t fBufferClass[256] = {};                 // the same with CR and LF the separator class
    bool fStaysAtStart[256] = {};                    // bytes that leave a search at a line start
                                                     // where it was (nothing begun)
    TTable fAnchored;
    TTable fSearch;
    TTable fBackward;
    std::vector<int32_t> fBackwardStarts;            // BackwardStart's rows: at the end of the text
                                                     // examined, at the line's end, per class
    size_t fMaxStates;
    int fResets = 0;
    std::vector<uint8_t> fMark;                      // scratch for Close
    std::vector<int32_t> fVisited;                   // scratch for FirstStart
    // The bytes of the line FindLine found last, up to and with the byte before which a match
    // ends; empty when none. The next Match of a line that starts with them goes on from there.
    std::string fHint;
    // The searching table's rows before the hint's bytes, when FindLine kept them all (valid
    // while fResets stays as it was then).
    static constexpr size_t kHintRows = 512;
    std::vector<int32_t> fHintRows;
    bool fHintHasRows = false;
    int fHintResets = 0;
};
