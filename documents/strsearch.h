// TStringSearch: finds a pattern in one line of text, within an optional range of visual
// columns. Prepared once per search as a plain string (Boyer-Moore with the bad-character rule),
// a plain string that must be a whole word ("smart" search) or a pattern in the host editor's own
// syntax; TRegularExpressionSearch matches regular expressions through the pattern engine and
// fills replacement texts with the groups of the last match.
//
// Positions are 0-based byte indexes into the line. Match looks for the pattern in
// text[from, until) (until is one past the last byte searched) and reports the match as start and
// an inclusive end; an empty match has end = start - 1.
//
// One matcher serves one thread at a time: it keeps the case-blind copy of the searched bytes and
// the groups of the last match.
#pragma once

#include "text/linematcher.h"
#include "platform/core/cstring.h"
#include "platform/core/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CShift;
class CLanguage;
class TPatternAutomaton;

// How a search text is read.
enum tLFSPatternType : int32_t {
    kLFSPlainString = 0,        // the bytes themselves (whole words only when smart)
    kLFSYarloPattern = 1,       // the host editor's pattern syntax (# ? @ ~ & ! ^)
    kLFSRegularExpression = 2,  // a regular expression (TRegularExpressionSearch)
};

class TStringSearch : public TLineMatcher {
public:
    TStringSearch();
    TStringSearch(const TStringSearch&) = delete;
    TStringSearch& operator=(const TStringSearch&) = delete;
    virtual ~TStringSearch();

    // Copies the pattern (upper-cased through caseTable when ignoreCase is set; caseTable must
    // then be given) and prepares the skip table of a plain string. firstColumn -1 means no column
    // range; lastColumn -1 means up to the end of the line. The language and the tab stops are
    // kept, not owned.
    virtual bool PrepareMatch(const char* pattern, int length, tLFSPatternType kind, int ignoreCase,
                              const CShift* caseTable, int smart, const CLanguage* language,
                              const unsigned char* tabStops, int firstColumn, int lastColumn);
    // 1 when the pattern is found in text[from, until) (cut to the column range); start and end
    // receive the position of the match (end inclusive). 0 otherwise.
    virtual int Match(const char* text, int length, int from, int until, int& start, int& end);
    // The replacement with the group references of the last match filled in; here the
    // replacement itself.
    virtual const CString* PrepareSubstitutionString(const CString* replacement, int option);
    // Whether the pattern is anchored at the line start, at the line end, and has a part that
    // matches bytes: false, false, true for everything but regular expressions.
    virtual bool MatchSOL();
    virtual bool MatchEOL();
    virtual bool MatchMidline();
    // Frees the pattern and the tables; the matcher is no longer prepared.
    virtual void CleanUp();

    bool IsPrepared() const { return fPrepared; }
    // Changes each time the matcher is prepared or cleaned up, and is never the same for two
    // preparations of any matchers: what a search works out once from a matcher may be kept
    // under it (with the matcher's address) and reused while the two still agree.
    uint64_t Generation() const { return fGeneration; }

    // A byte string that every match holds, compared with the text's bytes after they pass
    // through fold (null: as they are). False when the pattern has none, so that every line must
    // be matched. Lines without it cannot match, which lets a search skip them unread by Match.
    virtual bool RequiredLiteral(std::string& literal, const CShift*& fold) const;

    // Whether FindCandidateLine passes over lines that hold no match (otherwise it stops at every
    // line, and a search had better match the lines one by one).
    virtual bool FindsLinesInBuffer() { return false; }
    // In data[0, n), lines ended by CR or LF: the offset of the start of the first line at or
    // after from (a line start or a line end) that may hold a match when matched whole, or npos
    // when none can. Lines passed over hold no match in any column range.
    virtual size_t FindCandidateLine(const char* data, size_t n, size_t from);
    // Match of the line FindCandidateLine gave last, at that place in its data, the bytes unchanged
    // since and no other Match in between: what the search for it saw of its match may be used.
    virtual int MatchCandidateLine(const char* text, int length, int from, int until, int& start, int& end)
    {
        return Match(text, length, from, until, start, end);
    }

protected:
    // Gives the matcher a generation no matcher had before.
    void NewGeneration();

    // Builds the bad-character skip table of the plain pattern.
    virtual void PrepareRegular();
    // Nothing to prepare for a host-editor pattern.
    virtual void PrepareYarlo();
    // Boyer-Moore: the first position of the pattern in text[0, n), or -1.
    virtual int MatchRegular(const char* text, int n) const;
    // The first hit of the plain pattern in searched[0, n) that is a whole word of the line;
    // searched holds the bytes of line from position from (possibly upper-cased). start and end
    // are relative to from and hold the last hit tried.
    virtual bool MatchSmart(const char* line, int lineLength, int from, const char* searched, int n,
                            int& start, int& end);
    // The host-editor pattern against the whole of text[0, n); start and end relative to text.
    virtual bool MatchYarlo(const char* text, int n, int& start, int& end);
    // '#' a decimal digit, '?' a letter or digit, anything else only itself.
    virtual bool YarloMatchChar(unsigned char patternChar, unsigned char textChar) const;

    // The column range of this line as byte positions [rangeStart, rangeEnd).
    void ColumnRange(const char* text, int length, int& rangeStart, int& rangeEnd) const;
    // Narrows [from, until) to the column range of this line; false when they do not meet.
    bool ClipToColumns(const char* text, int length, int& from, int& until) const;

    bool fPrepared = false;
    char* fPattern = nullptr;            // owned; length + 1 bytes, the last one 0
    int32_t fPatternLength = 0;
    tLFSPatternType fKind = kLFSPlainString;
    int32_t fIgnoreCase = 0;
    const CShift* fCaseTable = nullptr;  // not owned
    int32_t fSmart = 0;
    const CLanguage* fLanguage = nullptr;           // not owned
    const unsigned char* fTabStops = nullptr;       // not owned
    int32_t fFirstColumn = -1;
    int32_t fLastColumn = -1;
    int32_t* fSkipTable = nullptr;       // owned; 256 entries

private:
    // One step of the host-editor match: pattern from index i against text from j.
    bool YarloFrom(int i, int j, int& end);

    // State of one host-pattern match.
    const unsigned char* fYText = nullptr;
    int fYLength = 0;
    std::vector<int> fYFailedFrom;       // per '@' of the pattern: candidates from here on all fail
    std::vector<int> fYSlotOfIndex;      // pattern index -> '@' slot, -1 elsewhere
    int fYFirstCandidate = -1;           // where the remainder of a leading '@' matched

    std::vector<char> fUpperCopy;        // case-blind copy of the searched bytes
    uint64_t fGeneration = 0;
};

class TRegularExpressionSearch : public TStringSearch {
public:
    TRegularExpressionSearch();
    ~TRegularExpressionSearch() override;

    // Compiles the pattern with the pattern engine (case-blind through caseTable when ignoreCase
    // is set). False when the pattern is not valid.
    bool PrepareMatch(const char* pattern, int length, tLFSPatternType kind, int ignoreCase,
                      const CShift* caseTable, int smart, const CLanguage* language,
                      const unsigned char* tabStops, int firstColumn, int lastColumn) override;
    int Match(const char* text, int length, int from, int until, int& start, int& end) override;
    // The replacement with "\n" group references filled in from the last match (option: the
    // escape character). The text lives in one buffer shared by every matcher, valid until the
    // next call.
    const CString* PrepareSubstitutionString(const CString* replacement, int option) override;
    bool MatchSOL() override { return fAnchoredStart != 0; }
    bool MatchEOL() override { return fAnchoredEnd != 0; }
    bool MatchMidline() override { return fMatchesMidline != 0; }
    void CleanUp() override;
    // The longest run of bytes the compiled pattern must match one after the other.
    bool RequiredLiteral(std::string& literal, const CShift*& fold) const override;
    // The pattern run as an automaton over the buffer's bytes.
    bool FindsLinesInBuffer() override;
    size_t FindCandidateLine(const char* data, size_t n, size_t from) override;
    int MatchCandidateLine(const char* text, int length, int from, int until, int& start, int& end) override;

private:
    // Match; foundLine: the line FindCandidateLine gave last, as MatchCandidateLine's.
    int MatchLine(const char* text, int length, int from, int until, int& start, int& end, bool foundLine);
    // Works out the required literal once, when the pattern is compiled.
    void FindRequiredLiteral();

    DWORD* fCells = nullptr;             // owned compiled pattern
    int fGroupCount = 0;                 // groups + 1 (slot 0 is the whole match)
    const char** fGroupStarts = nullptr; // owned arrays of the last match's groups
    const char** fGroupEnds = nullptr;
    int fAnchoredStart = 0;
    int fAnchoredEnd = 0;
    int fMatchesMidline = 0;
    bool fRegexPrepared = false;
    std::unique_ptr<TPatternAutomaton> fAutomaton;   // over fCells
    std::string fRequiredLiteral;
};
