// TLineMatcher: what the local file editor's search asks of the matcher its caller prepared
// (TStringSearch is one): the matches in one line, the anchors of the pattern, and what lets a
// search pass over lines that cannot match without matching them one by one.
//
// Positions are 0-based byte indexes into the line; a match is reported as start and an inclusive
// end (an empty match has end = start - 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CShift;

class TLineMatcher {
public:
    virtual ~TLineMatcher() = default;

    // 1 when the pattern is found in text[from, until) (until one past the last byte searched);
    // start and end receive the position of the match. 0 otherwise.
    virtual int Match(const char* text, int length, int from, int until, int& start, int& end) = 0;
    // Whether the pattern is anchored at the line start, at the line end, and has a part that
    // matches bytes.
    virtual bool MatchSOL() = 0;
    virtual bool MatchEOL() = 0;
    virtual bool MatchMidline() = 0;
    // Changes each time the matcher is prepared again: what a search works out from a matcher may
    // be kept under it (with the matcher's address) while the two still agree.
    virtual uint64_t Generation() const = 0;
    // A byte string that every match holds, compared with the text's bytes after they pass
    // through fold (null: as they are); false when there is none.
    virtual bool RequiredLiteral(std::string& literal, const CShift*& fold) const = 0;
    // Whether FindCandidateLine passes over lines that hold no match.
    virtual bool FindsLinesInBuffer() = 0;
    // In data[0, n), lines ended by CR or LF: the offset of the start of the first line at or
    // after from that may hold a match, or npos when none can.
    virtual size_t FindCandidateLine(const char* data, size_t n, size_t from) = 0;
    // Match of the line FindCandidateLine gave last, at that place in its data.
    virtual int MatchCandidateLine(const char* text, int length, int from, int until, int& start, int& end) = 0;
};
