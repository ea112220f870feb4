// A compiled pattern run as an automaton over bytes, built lazily as the text asks for its states,
// one table look-up per byte. A state is the list of the places in the pattern that the
// backtracking matcher would still try, in the order it would try them; a match cuts the places
// after it (the matcher never gets to them) and a search starts a new try before every byte until a
// match is found. Run forward from the start of a line, the last match the automaton sees is the
// end of the first match the backtracking matcher finds. Its start is known when its try began
// while no other was alive (the places of that oldest try are marked); otherwise a backward table
// read from the end gives it (the leftmost place from which the pattern reaches that end). Only the
// groups of a pattern that has some are left to the backtracking matcher, one attempt at the start
// found. It also scans a buffer of many lines at once for the first line that holds a match, and
// keeps the match it saw there for the Match of that line that follows. A pattern with an element that
// takes one byte alone is looked for from that byte on: lines without it are passed over. Results
// are exactly those of GrepMatchString.
//
// Patterns have no alternatives and no back references, so every one of them is an automaton:
// the positions between elements are its places, a "*" may be repeated or passed (repeating is
// tried first), a "+" is one operand and a "*", and a "?" takes its operand whenever the next byte
// is one (it never gives it back), so it may be passed over only when the next byte is not one of
// its operand's.
//
// One automaton serves one thread at a time (its tables grow while it runs).
#pragma once

#include "platform/core/types.h"

#include <cstddef>
#include <cstdint>
#include <map>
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

    // The same as GrepMatchString(line, lineLength, from, until, cells, ...). foundLine tells that
    // line is the line FindLine found last, in its data, the bytes unchanged since and no other
    // Match in between: the match FindLine saw there is then taken when it lies in the part searched.
    const char* Match(const char* line, int lineLength, int from, int until, const char** matchEnd,
                      const char** groupStarts, const char** groupEnds, bool foundLine = false);

    // Whether FindLine may be used: false when the automaton is not usable or the pattern is one
    // that matches an empty line (those are decided by a rule of their own).
    bool FindsLines() const { return fUsable && !fMatchesEmptyLine; }
    // In data[0, n), lines ended by CR or LF: the offset of the start of the first line at or
    // after from (which must be a line start or a terminator) that may hold a match of the whole
    // line; npos when there is none. Every line passed over holds no match; a line cut off by the
    // end of the data may be given without one.
    size_t FindLine(const char* data, size_t n, size_t from);

private:
    // FindLine's line from lineStart, whose first match ends before byte i (code is the transition
    // there from row; oldest is where the search's oldest live start lies): keeps the match for
    // Match and returns lineStart.
    size_t FoundLine(const char* data, size_t n, size_t lineStart, size_t i, int32_t code, int32_t row,
                     size_t oldest);
    // FindLine for a search with a required byte; it looks this far ahead for the byte or a line
    // end at once before it asks the C library.
    size_t FindLineByByte(const char* data, size_t n, size_t from);
    static constexpr size_t kNearBytes = 64;

    enum tKind : uint8_t { kOnce, kStar, kOptional, kLineEnd };
    struct TElement {
        tKind kind;
        uint32_t set;   // index of its byte set in fSetBytes
    };

    // Codes of a transition in the forward table: the next state's row (a multiple of 4), with
    // kMatchBit when a match ends before this byte and kOldestBit when that match is one of the
    // oldest start's; or one of these (below 0).
    static constexpr int32_t kUnknown = -1;     // not made yet
    static constexpr int32_t kSeparator = -3;   // a line ends (buffer scans only)
    static constexpr int32_t kDead = -4;        // no match can come from here (no match before it)
    static constexpr int32_t kMatchBit = 1;
    static constexpr int32_t kOldestBit = 2;
    static constexpr int32_t kCodeBits = 3;
    // The codes at which a search for the first match stops.
    static constexpr uint32_t kStopBits = 0x80000000u | kMatchBit;
    // In the backward table, at or below this: a step to row kMatchedTo - code, a state that holds
    // a start.
    static constexpr int32_t kMatchedTo = -8;
    // Marks in a state's places: the search's next start (always the last), and the end of the
    // places that come from the oldest start still alive, when the search knows where that start
    // lies (it began when no other was alive).
    static constexpr uint16_t kNextStart = 0xFFFF;
    static constexpr uint16_t kOldestEnd = 0xFFFE;

    // State flags: a match ends at the end of the text examined, when that end is the line's end
    // (an end anchor may match) and when it is not; the same for a match of the oldest start.
    static constexpr uint8_t kAcceptAtLineEnd = 1;
    static constexpr uint8_t kAcceptAtLimit = 2;
    static constexpr uint8_t kOldestAtLineEnd = 8;
    static constexpr uint8_t kOldestAtLimit = 16;
    // In the backward table: a match can start at this place.
    static constexpr uint8_t kHoldsStart = 4;

    // The states of the forward table (ordered places) or of the backward table (sets of places).
    struct TTable {
        std::vector<int32_t> transitions;            // rows of fStride entries
        std::vector<uint8_t> flags;                  // per state
        std::vector<std::vector<uint16_t>> sets;     // per state: its places
        std::map<std::vector<uint16_t>, int32_t> rows;
    };

    bool Build(const DWORD* cells);
    void MakeClasses();
    void Reset(TTable& table);
    int32_t Intern(TTable& table, const std::vector<uint16_t>& places);
    bool Member(uint32_t set, int cls) const { return fMembers[set * fClasses + static_cast<size_t>(cls)] != 0; }

    // The forward table: the fixed rows of the search's state before its first byte, of the dead
    // state and of the state at an anchored start.
    int32_t SearchRow() const { return 0; }
    int32_t DeadRow() const { return fStride; }
    int32_t AnchoredRow() const { return 2 * fStride; }
    // One step of the forward table from places before a byte of class cls (-1: at the end of the
    // text examined; lineEnd: that end is the line's end): the places that take the byte, in the
    // order they are tried, into next. True when a match ends before the byte; oldest tells
    // whether it is one of the oldest start's.
    bool Step(const std::vector<uint16_t>& places, int cls, bool lineEnd, std::vector<uint16_t>& next,
              bool& oldest);
    // Makes the transition from row on byte class cls and returns its code.
    int32_t Compute(int32_t row, int cls);
    // The first match in line[low, high) when run from row: its end (one past), -1 when none;
    // start receives its start when the run can tell it, else -1.
    int MatchEnd(const unsigned char* line, int low, int high, bool lineEnd, int32_t row, int& start);

    // The backward table: a state is the positions from which the pattern can be matched on to
    // the end of a given match, read backward from there. Its row for a match that ends before a
    // byte of class cls (-1: at the end of the text examined; lineEnd: the line's end), and its
    // transitions.
    int32_t BackwardStart(int cls, bool lineEnd);
    int32_t BackwardCompute(int32_t row, int cls);
    // The leftmost start in line[low, end] of a match that ends before byte end; -1 when none.
    int LeftmostStart(const unsigned char* line, int low, int end, int high, bool lineEnd);

    const DWORD* fCells;
    bool fUsable = false;
    bool fAnchoredStart = false;
    bool fMatchesEmptyLine = false;
    bool fHasGroups = false;
    std::vector<TElement> fElements;                 // the accepting position is fElements.size()
    std::vector<std::vector<bool>> fSetBytes;        // per set: its 256 bytes
    std::vector<uint8_t> fMembers;                   // per set and class
    int fClasses = 0;                                // byte classes; the separator class is fClasses
    int fStride = 0;
    uint16_t fLineClass[256] = {};                   // byte -> class within a line
    uint16_t fBufferClass[256] = {};                 // the same with CR and LF the separator class
    bool fStaysAtStart[256] = {};                    // bytes that leave a search at a line start
                                                     // where it was (nothing begun)
    // A byte every match holds (the operand of an element that takes it alone, once), -1 when
    // there is none; and the bytes that no element up to that one takes: before the first such
    // byte of a line, each of them ends every try and begins none.
    int fRequiredByte = -1;
    bool fEndsTries[256] = {};
    TTable fForward;
    TTable fBackward;
    std::vector<int32_t> fBackwardStarts;            // BackwardStart's rows: at the end of the text
                                                     // examined, at the line's end, per class
    size_t fMaxStates;
    std::vector<uint8_t> fMark;                      // scratch for Step and BackwardCompute
    std::vector<uint8_t> fTaken;                     // scratch for Step
    std::vector<uint16_t> fNext, fFlagScratch;       // scratch for Compute and Intern
    // The line FindLine found last and how many of its bytes decided its first match (none when
    // 0; to the line's end when fHintToLineEnd), and where that match ends (one past). Match of
    // that line, told it is the line found, takes it.
    const char* fHintLine = nullptr;
    size_t fHintLength = 0;
    bool fHintToLineEnd = false;
    int fHintEnd = 0;
    int fHintStart = -1;   // -1 when the run could not tell it
};
