// The server's line matcher for searches, replaces and find-all: plain text (optionally whole
// words only), host-editor patterns and regular expressions, with ignore case and a column range.
//
// Host-editor patterns describe a whole range of a line:
//   #  one decimal digit          ?  one letter or digit        @  any run of characters (may be empty)
//   ~  any run of blanks          &  the next character is taken literally
//   !, ^  ignored                 anything else matches itself
// A pattern must account for every character of the range unless it ends in "@"; a leading "@"
// makes it find its remainder anywhere.
//
// Regular expressions: literals, "." any byte, "[...]" sets with ranges and "^" negation, "^" at
// the start and "$" at the end as anchors, "( )" groups (up to ten, not nested), "*", "+", "?"
// after a single element, and "\" escapes (\b \e \f \n \r \s \t, \xHHH, \^C, octal \NNN). In a
// replacement "\0" to "\9" insert the groups of the match and "\\" a backslash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct THostSearchSpec
{
    std::string text;
    bool ignoreCase = false;
    bool smart = false;          // plain text only: the match must be a whole word
    bool pattern = false;        // host-editor pattern
    bool regex = false;          // regular expression (wins over pattern)
    int firstColumn = -1;        // column range [firstColumn, lastColumn) in visual columns; -1 = none
    int lastColumn = -1;         // -1 = to the end of the line
    int language = 7;            // language code: word characters for whole-word searches
    std::vector<int> tabStops;   // 0-based tab stop columns, for the column range of lines with tabs
};

class THostMatcher
{
public:
    enum TResult { kNone = 0, kFound = 1, kTooComplex = -1 };

    // Prepares the matcher; false with a message when the text cannot be searched for.
    bool Prepare(const THostSearchSpec& spec, std::string& error);

    // First match inside character positions [from, until) of the line (until < 0 = the line's
    // end), also kept inside the column range. start and end (exclusive) give the match.
    TResult Find(const std::string& line, int from, int until, int& start, int& end);
    // Whether the search is for plain text in the whole line (no pattern, expression or column
    // range), which FindAnywhere takes.
    bool PlainAnywhere() const { return fPrepared && !fSpec.regex && !fSpec.pattern && fSpec.firstColumn < 0 && fSpec.lastColumn < 0; }
    // Find (line, 0, -1, start, end) of such a search, on the line's bytes where they lie.
    TResult FindAnywhere(std::string_view line, int& start, int& end)
    {
        fWork += 1 + static_cast<long>(line.size()) / 64;
        return FindLiteral(line, 0, static_cast<int>(line.size()), start, end);
    }
    // The text searched for (upper-cased when ignoring case).
    const std::string& Needle() const { return fNeedle; }
    // The last match lying inside [from, until), found the way Find finds them.
    TResult FindLast(const std::string& line, int from, int until, int& start, int& end);

    // The replacement for the last match: groups filled in for regular expressions.
    std::string Substitute(const std::string& replacement) const;

    // Work allowed for one line before a search gives up as too complex.
    static const long kStepBudget = 4000000;
    // Work done by the finds since the last reset, in matcher steps, so that callers can share
    // out a search in slices of similar cost.
    long Work() const { return fWork; }
    void ResetWork() { fWork = 0; }

private:
    struct TElem
    {
        enum TKind : uint8_t { kLiteral, kAny, kSet, kStart, kEnd, kOpen, kClose } kind = kLiteral;
        char closure = 0;            // '*', '+', '?' or 0
        unsigned char ch = 0;
        uint32_t set[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        bool Matches(unsigned char c) const;
    };

    bool CompileRegex(std::string& error);
    TResult FindRegex(const std::string& line, int from, int until, int& start, int& end);
    int MatchRegex(size_t e, int pos, int group, const std::string& line, int limit);
    TResult FindPattern(const std::string& line, int from, int until, int& start, int& end);
    int MatchPattern(size_t pi, int tj, const std::string& text, int n, int& first);
    TResult FindPlain(const std::string& line, int from, int until, int& start, int& end);
    TResult FindLiteral(std::string_view line, int from, int until, int& start, int& end);
    bool IsWordChar(unsigned char c) const;
    // The column range as character positions of this line.
    void ColumnRange(const std::string& line, int& from, int& until) const;

    THostSearchSpec fSpec;
    std::string fNeedle;                  // plain text and patterns: the text, upper-cased when ignoring case
    unsigned char fFirst[2] = {0, 0};     // plain text ignoring case: the bytes a match may start with
    std::vector<TElem> fElems;
    int fGroups = 0;                      // groups of the regular expression
    bool fPrepared = false;
    long fSteps = 0;
    long fWork = 0;
    bool fOverBudget = false;

    // The last match, for Substitute.
    std::string fMatchLine;
    int fGroupStart[11] = {}, fGroupEnd[11] = {};
    bool fGroupSet[11] = {};
};

// Decodes one possibly escaped character at text[i] (i moves past it), as patterns and
// replacements read them.
unsigned char HostDecodeEscape(const std::string& text, size_t& i);

// Where needle (bytes compared as they are) first lies in text[0, length), or null. Places that
// hold the needle's first and last bytes are picked out 16 or 32 at a time; only those are
// compared in full.
const char* HostFindBytes(const char* text, size_t length, std::string_view needle);
