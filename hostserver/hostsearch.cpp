/*
 * Searches a single line of text for a plain string, a host-editor pattern or a regular
 * expression, and builds replacement text. Prepare must succeed first: it turns the search text
 * into a needle or a list of elements, and Find then narrows the byte range by columns and hands
 * it to the matcher for that kind of search. The two backtracking matchers share a step counter,
 * which Find resets on each call and which ends a search that grows too costly. A successful
 * regular expression search leaves its line and group positions in the object, where Substitute
 * picks them up. The byte search at the end keeps no state of its own and serves the plain search
 * that respects case.
 */
#include "hostserver/hostsearch.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Every byte's upper case (std::toupper's), looked up instead of asked for one byte at a time.
struct TUpperTable {
    unsigned char upper[256];
    TUpperTable()
    {
        for (int c = 0; c < 256; ++c)
            upper[c] = static_cast<unsigned char>(std::toupper(c));
    }
};

// The table is built on the first call, with the locale in force at that moment; a later change of
// locale does not reach it.
unsigned char Upper(unsigned char c)
{
    static const TUpperTable table;
    return table.upper[c];
}

// One byte becomes one byte, so a position found in the copy is also the position in the original.
std::string UpperCopy(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
    return out;
}

// The value of a hex digit in either case, or -1 for another byte, which callers use as the sign
// to stop.
int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<unsigned char>(std::tolower(c));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

const int kMaxCells = 2047;   // room of a compiled expression, as the client's engine has it

} // namespace

// Reads one character, escaped or not, at i and leaves i behind it. The caller must make sure that
// i is inside the text. The regular expression compiler and Substitute both use it, so an escape
// means the same byte in either.
unsigned char HostDecodeEscape(const std::string& text, size_t& i)
{
    unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c != '\\')
        return c;
    // A backslash at the very end stands for itself.
    if (i >= text.size())
        return '\\';
    unsigned char d = static_cast<unsigned char>(text[i]);
    switch (std::tolower(d)) {
    case 'b': ++i; return 8;
    case 'e': ++i; return 27;
    case 'f': ++i; return 12;
    case 'n': ++i; return 10;
    case 'r': ++i; return 13;
    case 's': ++i; return 32;
    case 't': ++i; return 9;
    case 'x': {
        ++i;
        int value = 0;
        // Takes up to three digits and keeps the low eight bits: "\x41" gives 65, and so does
        // "\x141" (321 - 256). With no digit after the x the result is 0.
        for (int k = 0; k < 3 && i < text.size() && HexDigit(static_cast<unsigned char>(text[i])) >= 0; ++k)
            value = value * 16 + HexDigit(static_cast<unsigned char>(text[i++]));
        return static_cast<unsigned char>(value);
    }
    case '^':
        // Control characters: "\^A" and "\^a" both give 65 - 64 = 1. With nothing after the caret,
        // the caret itself is meant.
        if (i + 1 < text.size()) {
            unsigned char ctl = Upper(static_cast<unsigned char>(text[i + 1]));
            i += 2;
            return static_cast<unsigned char>(ctl - 64);
        }
        ++i;
        return '^';
    default:
        break;
    }
    // Up to three octal digits: "\101" is 64 + 0 + 1 = 65. The test for 0 to 7 leaves "\8" and
    // "\9" to the last case, where they are plain digits.
    if (d >= '0' && d <= '7') {
        int value = 0;
        for (int k = 0; k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k)
            value = value * 8 + (text[i++] - '0');
        return static_cast<unsigned char>(value);
    }
    // Another escaped character stands for itself; this is how "\." or "\*" gets a literal into a
    // regular expression.
    ++i;
    return d;
}

// A set holds one bit per byte value in 32-bit words: "A" (65) is bit 1 of word 2. Elements that
// take no byte, such as anchors and group marks, answer false.
bool THostMatcher::TElem::Matches(unsigned char c) const
{
    switch (kind) {
    case kLiteral: return c == ch;
    case kAny: return true;
    case kSet: return (set[c / 32] >> (c % 32)) & 1u;
    default: return false;
    }
}

bool THostMatcher::Prepare(const THostSearchSpec& spec, std::string& error)
{
    fSpec = spec;
    // Stays false until everything below has worked, so after a failed Prepare a Find reports
    // kNone instead of using half-built state.
    fPrepared = false;
    fElems.clear();
    fGroups = 0;
    if (spec.text.empty()) {
        error = "No search string was given.";
        return false;
    }
    if (spec.regex) {
        if (!CompileRegex(error))
            return false;
    } else {
        fNeedle = spec.ignoreCase ? UpperCopy(spec.text) : spec.text;
        if (spec.ignoreCase) {
            // The bytes whose upper case is the needle's first (at most two: a letter's cases).
            const unsigned char first = static_cast<unsigned char>(fNeedle[0]);
            // Both start out equal, so a first byte with no second case, such as "9", leaves them
            // equal and FindLiteral can skip its second scan.
            fFirst[0] = fFirst[1] = first;
            for (int c = 0; c < 256; ++c)
                if (Upper(static_cast<unsigned char>(c)) == first && c != first)
                    fFirst[1] = static_cast<unsigned char>(c);
        }
    }
    fPrepared = true;
    return true;
}

// Turns the expression into a flat list of elements. A repeat is a mark on the element before it,
// not an element: "ab*" becomes a literal "a" and a literal "b" with closure "*".
bool THostMatcher::CompileRegex(std::string& error)
{
    const std::string& t = fSpec.text;
    // The expression ends at the first newline; what follows it is ignored.
    size_t n = t.find('\n');
    if (n == std::string::npos)
        n = t.size();
    auto invalid = [&](const std::string& why) {
        error = "The regular expression is not valid: " + why + ".";
        fElems.clear();
        return false;
    };
    if (n == 0)
        return invalid("it is empty");
    // Refusing this here means that the repeat branch below can rely on fElems.back(): by then at
    // least one element has been added.
    if (t[0] == '*' || t[0] == '+' || t[0] == '?')
        return invalid("it starts with a repeat");
    // Ignoring case is settled while compiling, by putting both cases of a letter into the set;
    // the matcher itself knows nothing of case.
    auto addChar = [&](TElem& e, unsigned char c) {
        auto add = [&](unsigned char b) { e.set[b / 32] |= 1u << (b % 32); };
        if (fSpec.ignoreCase) {
            add(static_cast<unsigned char>(std::toupper(c)));
            add(static_cast<unsigned char>(std::tolower(c)));
        } else {
            add(c);
        }
    };
    // Counts room against kMaxCells: a literal takes one cell, a set nine and a repeat one more,
    // so "[a-z]+" takes ten.
    int cells = 0;
    bool groupOpen = false;
    int opened = 0;
    size_t i = 0;
    while (i < n) {
        if (cells >= kMaxCells)
            return invalid("it is too long");
        unsigned char c = static_cast<unsigned char>(t[i]);
        TElem e;
        if (c == '.') {
            e.kind = TElem::kAny;
            ++i;
        } else if (c == '^' && fElems.empty()) {
            // A "^" is an anchor just as the first element, and a "$" just as the last character.
            // Elsewhere both fall through to the literal branch.
            e.kind = TElem::kStart;
            ++i;
        } else if (c == '$' && i + 1 == n) {
            e.kind = TElem::kEnd;
            ++i;
        } else if (c == '[') {
            if (cells + 9 > kMaxCells)
                return invalid("it is too long");
            e.kind = TElem::kSet;
            ++i;
            bool negate = i < n && t[i] == '^';
            if (negate)
                ++i;
            bool first = true, afterRange = false;
            // The last single member, which a following "-" can use as the start of a range; -1
            // when there is none. A "-" that is first, last or right after a range is an ordinary
            // member: "[a-c-e]" holds a, b, c, "-" and e.
            int prev = -1;
            while (i < n && t[i] != ']') {
                if (t[i] == '-' && !first && !afterRange && prev >= 0 && i + 1 < n && t[i + 1] != ']') {
                    ++i;
                    int hi = HostDecodeEscape(t, i);
                    int lo = prev;
                    // A range written backwards is turned round, so "[z-a]" equals "[a-z]".
                    if (lo > hi)
                        std::swap(lo, hi);
                    for (int b = lo; b <= hi; ++b)
                        addChar(e, static_cast<unsigned char>(b));
                    afterRange = true;
                    prev = -1;
                } else {
                    unsigned char m = HostDecodeEscape(t, i);
                    addChar(e, m);
                    prev = m;
                    afterRange = false;
                }
                first = false;
            }
            if (i < n)
                ++i;   // the "]"
            // Inverting comes after all members are in. When case is ignored, "[^a]" therefore
            // leaves out both "a" and "A".
            if (negate)
                for (uint32_t& w : e.set)
                    w = ~w;
            // The ninth cell of the set is counted at the end of the loop, with the other
            // elements.
            cells += 8;
        } else if (c == '(') {
            if (groupOpen)
                return invalid("groups do not nest");
            if (opened == 10)
                return invalid("it has more than ten groups");
            e.kind = TElem::kOpen;
            // Groups are numbered from 1 in the order they open; ch carries the number to
            // MatchRegex, which uses it as an index. Number 0 is kept for the whole match.
            e.ch = static_cast<unsigned char>(++opened);
            groupOpen = true;
            ++i;
        } else if (c == ')') {
            if (!groupOpen)
                return invalid("a \")\" has no \"(\"");
            // An open group means its kOpen element is already in the list, so back() is valid
            // here.
            if (fElems.back().kind == TElem::kOpen)
                return invalid("a group is empty");
            e.kind = TElem::kClose;
            e.ch = static_cast<unsigned char>(opened);
            groupOpen = false;
            ++i;
        } else if (c == '*' || c == '+' || c == '?') {
            TElem& prev = fElems.back();
            // Refuses a second repeat, as in "a**", and a repeat after an anchor or a group mark.
            // MatchRegex looks at closure just for elements that take a byte.
            if (prev.closure != 0 || (prev.kind != TElem::kLiteral && prev.kind != TElem::kAny && prev.kind != TElem::kSet))
                return invalid("a repeat follows something that cannot repeat");
            prev.closure = static_cast<char>(c);
            ++cells;
            ++i;
            continue;
        } else {
            unsigned char lit = HostDecodeEscape(t, i);
            // A letter becomes a set of its two cases: "a" sets bits 97 and 65.
            if (fSpec.ignoreCase && std::isalpha(lit)) {
                e.kind = TElem::kSet;
                addChar(e, lit);
                cells += 8;
            } else {
                e.kind = TElem::kLiteral;
                e.ch = lit;
            }
        }
        ++cells;
        fElems.push_back(e);
    }
    if (groupOpen)
        return invalid("a group is not closed");
    fGroups = opened;
    return true;
}

// Used for the bytes on either side of a plain match when whole words are wanted. Where the hyphen
// counts, "TOTAL" is not a whole word in "SUB-TOTAL".
bool THostMatcher::IsWordChar(unsigned char c) const
{
    if (std::isalnum(c) || c == '_')
        return true;
    // COBOL names carry hyphens.
    return c == '-' && (fSpec.language == 2 || fSpec.language == 4 || fSpec.language == 14);
}

// Turns the column limits into byte offsets by walking the line and expanding tabs. With stops 4
// and 8, the "b" of "a<tab>bc" is byte 2 but column 4. First column 4 and last column 5 give the
// bytes [2, 3), as the last column is itself left out.
void THostMatcher::ColumnRange(const std::string& line, int& from, int& until) const
{
    if (fSpec.firstColumn < 0 && fSpec.lastColumn < 0)
        return;
    int n = static_cast<int>(line.size());
    int cs = fSpec.firstColumn < 0 ? 0 : -1, ce = -1;
    int col = 0;
    for (int i = 0; i < n; ++i) {
        if (cs < 0 && col >= fSpec.firstColumn)
            cs = i;
        if (ce < 0 && fSpec.lastColumn >= 0 && col >= fSpec.lastColumn)
            ce = i;
        if (line[static_cast<size_t>(i)] == '\t') {
            // Finds the first stop beyond the current column, which needs the stops in ascending
            // order. After the last stop a tab is one column wide.
            auto it = std::upper_bound(fSpec.tabStops.begin(), fSpec.tabStops.end(), col);
            col = it == fSpec.tabStops.end() ? col + 1 : *it;
        } else {
            ++col;
        }
    }
    // The line ends before the wanted column, so the range starts at its end.
    if (cs < 0)
        cs = n;
    if (ce < 0)
        ce = n;
    // The limits can narrow the caller's range but not widen it.
    from = std::max(from, cs);
    until = std::min(until, ce);
}

// Offsets are bytes of the line, with end just past the match. A negative until, or one beyond the
// line, means the end of the line. start and end are written when a match is found.
THostMatcher::TResult THostMatcher::Find(const std::string& line, int from, int until, int& start, int& end)
{
    if (!fPrepared)
        return kNone;
    int n = static_cast<int>(line.size());
    if (until < 0 || until > n)
        until = n;
    from = std::max(from, 0);
    ColumnRange(line, from, until);
    if (from > until)
        return kNone;
    // The budget is per call: for a regular expression it covers all start places in the line
    // together.
    fSteps = 0;
    fOverBudget = false;
    TResult r;
    if (fSpec.regex)
        r = FindRegex(line, from, until, start, end);
    else if (fSpec.pattern)
        r = FindPattern(line, from, until, start, end);
    else
        r = FindPlain(line, from, until, start, end);
    // Adds up a rough cost over many calls. The matchers with steps count those; a plain search
    // counts one plus one per 64 bytes, so 640 bytes cost 11.
    fWork += fSpec.regex || fSpec.pattern ? fSteps : 1 + (until - from) / 64;
    return fOverBudget ? kTooComplex : r;
}

// Walks forward from match to match and keeps the last one. The next search starts one byte after
// the previous start, not after its end, so overlapping matches count: "aa" in "aaa" is found at
// 1.
THostMatcher::TResult THostMatcher::FindLast(const std::string& line, int from, int until, int& start, int& end)
{
    TResult r = Find(line, from, until, start, end);
    if (r != kFound)
        return r;
    for (;;) {
        int s = 0, e = 0;
        TResult next = Find(line, start + 1, until, s, e);
        if (next == kTooComplex)
            return next;
        // Each round has to move to the right, or the loop would not end.
        if (next != kFound || s <= start)
            break;
        start = s;
        end = e;
    }
    return kFound;
}

THostMatcher::TResult THostMatcher::FindPlain(const std::string& line, int from, int until, int& start, int& end)
{
    return FindLiteral(line, from, until, start, end);
}

// The plain text inside [from, until) of the line, on its bytes where they lie: ignoring case, a
// match starts at one of the bytes of fFirst, and the rest of it is compared by upper case.
THostMatcher::TResult THostMatcher::FindLiteral(std::string_view line, int from, int until, int& start, int& end)
{
    const int m = static_cast<int>(fNeedle.size());
    if (until - from < m || m == 0)
        return kNone;
    const char* const text = line.data();
    const unsigned char* const needle = reinterpret_cast<const unsigned char*>(fNeedle.data());
    int p = from;
    for (;;) {
        const int last = until - m;   // the last place a match may start
        int s = -1;
        if (!fSpec.ignoreCase) {
            // The length stops at until, so a hit lies wholly inside the range.
            const char* hit = HostFindBytes(text + p, static_cast<size_t>(until - p), fNeedle);
            s = hit ? static_cast<int>(hit - text) : -1;
        } else {
            // Jumps to the nearer of the two possible first bytes and compares the rest there. For
            // "for" in "of For", the "f" at 1 fails on the blank after it, and the "F" at 3
            // matches. The scan length ends at last, so the comparison can't read past until.
            for (int i = p; i <= last && s < 0; ++i) {
                const char* a = static_cast<const char*>(std::memchr(text + i, fFirst[0], static_cast<size_t>(last - i + 1)));
                const char* b = fFirst[1] == fFirst[0] ? nullptr
                                                       : static_cast<const char*>(std::memchr(text + i, fFirst[1], static_cast<size_t>(last - i + 1)));
                const char* next = !a ? b : !b ? a : std::min(a, b);
                if (!next)
                    break;
                i = static_cast<int>(next - text);
                int k = 1;
                while (k < m && Upper(static_cast<unsigned char>(text[i + k])) == needle[k])
                    ++k;
                if (k == m)
                    s = i;
            }
        }
        if (s < 0)
            return kNone;
        const int e = s + m;
        const int n = static_cast<int>(line.size());
        // The neighbours are taken from the full line, not from the range: a word cut in two by a
        // column limit does not count as whole.
        const bool whole = !fSpec.smart || ((s == 0 || !IsWordChar(static_cast<unsigned char>(text[s - 1]))) &&
                                            (e >= n || !IsWordChar(static_cast<unsigned char>(text[e]))));
        if (whole) {
            start = s;
            end = e;
            return kFound;
        }
        // The hit was part of a longer word, so the search goes on one byte later: "cat" in
        // "concat cat" is refused at 3 and found at 7.
        p = s + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Host-editor patterns

int THostMatcher::MatchPattern(size_t pi, int tj, const std::string& text, int n, int& first)
{
    // Matches the pattern from pi against the text from tj and returns where the match ends, or
    // -1. Plain characters advance in the loop; "@" and "~" call the method again for each length
    // they might take.
    const std::string& pat = fNeedle;
    size_t m = pat.size();
    for (;;) {
        if (++fSteps > kStepBudget) {
            fOverBudget = true;
            return -1;
        }
        // The pattern has to use up the text: "AB" does not match "ABC", while "AB@" does.
        if (pi >= m)
            return tj == n ? tj : -1;
        char c = pat[pi];
        // These two take no text.
        if (c == '!' || c == '^') {
            ++pi;
            continue;
        }
        if (c == '&') {
            if (pi + 1 >= m) {   // a trailing "&" quotes nothing
                ++pi;
                continue;
            }
            if (tj < n && text[static_cast<size_t>(tj)] == pat[pi + 1]) {
                pi += 2;
                ++tj;
                continue;
            }
            return -1;
        }
        if (c == '@') {
            // A run of "@" and "~" is the same as one "@", since that already covers blanks.
            // Merging them avoids nested retries over the same text.
            while (pi < m && (pat[pi] == '@' || pat[pi] == '~'))
                ++pi;
            if (pi >= m)
                return n;
            // Tries the shortest stretch first, including an empty one.
            for (int k = tj; k <= n; ++k) {
                int r = MatchPattern(pi, k, text, n, first);
                if (r >= 0) {
                    first = k;   // the outermost "@" has the last word
                    return r;
                }
                // With the budget spent, -1 no longer means "does not fit here", so trying further
                // places would just add work.
                if (fOverBudget)
                    return -1;
            }
            return -1;
        }
        if (c == '~') {
            while (pi < m && pat[pi] == '~')
                ++pi;
            // Takes all blanks at this place, then gives them back one by one down to none until
            // the remainder fits.
            int run = tj;
            while (run < n && text[static_cast<size_t>(run)] == ' ')
                ++run;
            for (int k = run; k >= tj; --k) {
                int r = MatchPattern(pi, k, text, n, first);
                if (r >= 0 || fOverBudget)
                    return r;
            }
            return -1;
        }
        if (tj >= n)
            return -1;
        unsigned char t = static_cast<unsigned char>(text[static_cast<size_t>(tj)]);
        // "#" takes a digit and "?" a letter or digit. When case is ignored, pattern and text are
        // both in upper case by now.
        bool ok = c == '#' ? std::isdigit(t) != 0 : c == '?' ? std::isalnum(t) != 0 : t == static_cast<unsigned char>(c);
        if (!ok)
            return -1;
        ++pi;
        ++tj;
    }
}

THostMatcher::TResult THostMatcher::FindPattern(const std::string& line, int from, int until, int& start, int& end)
{
    // The pattern is laid over exactly this range, so its offsets count from from, which is added
    // back below.
    std::string text = line.substr(static_cast<size_t>(from), static_cast<size_t>(until - from));
    if (fSpec.ignoreCase)
        text = UpperCopy(text);
    int n = static_cast<int>(text.size());
    // A pattern that opens with "@" finds its remainder anywhere; the match starts there.
    size_t lead = 0;
    // Skips marks that take no text, so "^@END" counts as opening with "@" too.
    while (lead < fNeedle.size() && (fNeedle[lead] == '!' || fNeedle[lead] == '^'))
        ++lead;
    bool floating = lead < fNeedle.size() && fNeedle[lead] == '@';
    int first = -1;
    int r = MatchPattern(0, 0, text, n, first);
    if (r < 0)
        return kNone;
    size_t rest = lead;
    while (rest < fNeedle.size() && (fNeedle[rest] == '@' || fNeedle[rest] == '~'))
        ++rest;
    // "@END" on "  END" gives first = 2 and r = 5, so the match is [2, 5) without the blanks. A
    // pattern of nothing but "@" has no remainder to point at and starts at from.
    start = from + (floating && rest < fNeedle.size() && first >= 0 ? first : 0);
    end = from + r;
    return kFound;
}

// ---------------------------------------------------------------------------------------------
// Regular expressions

int THostMatcher::MatchRegex(size_t e, int pos, int group, const std::string& line, int limit)
{
    // Returns the end of a match of the elements from e on at pos, or -1. Bytes are taken below
    // limit, but "$" is tested against the real end of the line, so a column limit does not pass
    // for a line end.
    int n = static_cast<int>(line.size());
    while (e < fElems.size()) {
        if (++fSteps > kStepBudget) {
            fOverBudget = true;
            return -1;
        }
        const TElem& el = fElems[e];
        switch (el.kind) {
        case TElem::kOpen:
            // Failed tries may leave positions behind. Groups can't be repeated or skipped, so the
            // try that succeeds passes each of them and overwrites these.
            fGroupStart[el.ch] = pos;
            ++e;
            continue;
        case TElem::kClose:
            fGroupEnd[el.ch] = pos;
            fGroupSet[el.ch] = true;
            ++e;
            continue;
        case TElem::kStart:
            if (pos != 0)
                return -1;
            ++e;
            continue;
        case TElem::kEnd:
            if (pos < n)
                return -1;
            ++e;
            continue;
        default:
            break;
        }
        auto matchAt = [&](int p) { return p < limit && el.Matches(static_cast<unsigned char>(line[static_cast<size_t>(p)])); };
        if (el.closure == 0) {
            if (!matchAt(pos))
                return -1;
            ++pos;
            ++e;
            continue;
        }
        if (el.closure == '?') {
            if (matchAt(pos))
                ++pos;
            ++e;
            continue;
        }
        // The first byte is required and is taken here; from then on "+" works like "*". The
        // position after it is the least that giving back may return to.
        if (el.closure == '+') {
            if (!matchAt(pos))
                return -1;
            ++pos;
        }
        int mandatory = pos;
        while (matchAt(pos))
            ++pos;
        // Nothing follows that could need a byte back, so the longest run is the answer.
        if (e + 1 == fElems.size())
            return pos;
        // Gives bytes back one at a time: for "a*ab" on "aaab" the run reaches 3, where "a" fails
        // on "b"; from 2 the rest fits and the match ends at 4.
        for (int p = pos; p >= mandatory; --p) {
            int r = MatchRegex(e + 1, p, group, line, limit);
            if (r >= 0 || fOverBudget)
                return r;
        }
        return -1;
    }
    return pos;
}

THostMatcher::TResult THostMatcher::FindRegex(const std::string& line, int from, int until, int& start, int& end)
{
    int n = static_cast<int>(line.size());
    bool anchored = !fElems.empty() && fElems.front().kind == TElem::kStart;
    // An empty match at the end of the line (a pattern such as "$") is tried too, except where the
    // search starts at the end of a non-empty line.
    int lastStart = until < n ? until - 1 : (from < n || n == 0 ? until : until - 1);
    for (int s = from; s <= lastStart; ++s) {
        // An expression that opens with "^" can match at byte 0 alone, so later starts are not
        // tried.
        if (anchored && s > 0)
            break;
        std::fill(std::begin(fGroupSet), std::end(fGroupSet), false);
        int r = MatchRegex(0, s, 0, line, until);
        if (fOverBudget)
            return kTooComplex;
        if (r >= 0) {
            start = s;
            end = r;
            // Keeps a copy, because the group positions refer to this text and Substitute may run
            // after the caller has changed the line.
            fMatchLine = line;
            fGroupStart[0] = s;
            fGroupEnd[0] = r;
            fGroupSet[0] = true;
            return kFound;
        }
    }
    return kNone;
}

// Fills in "\0" to "\9" from the kept match: after "(a+)b" has matched in "xaab", "<\1>" becomes
// "<aa>". For the other kinds of search the replacement is used as it is, backslashes included.
std::string THostMatcher::Substitute(const std::string& replacement) const
{
    if (!fSpec.regex)
        return replacement;
    std::string out;
    size_t i = 0;
    while (i < replacement.size()) {
        char c = replacement[i];
        if (c != '\\' || i + 1 == replacement.size()) {
            out += c;
            ++i;
            continue;
        }
        char d = replacement[i + 1];
        if (d == '\\') {
            out += '\\';
            i += 2;
        } else if (d >= '0' && d <= '9') {
            int g = d - '0';
            if (g <= fGroups && fGroupSet[g] && fGroupEnd[g] >= fGroupStart[g] &&
                fGroupEnd[g] <= static_cast<int>(fMatchLine.size()))
                out += fMatchLine.substr(static_cast<size_t>(fGroupStart[g]), static_cast<size_t>(fGroupEnd[g] - fGroupStart[g]));
            else
                out += replacement.substr(i, 2);
            i += 2;
        } else {
            // Other escapes give the same byte as in the search text, and the call moves i past
            // them.
            out += static_cast<char>(HostDecodeEscape(replacement, i));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Finding bytes

namespace {

// The places at or after from that are left to compare one by one.
const char* FindBytesFrom(const char* text, size_t from, size_t length, std::string_view needle)
{
    // Needs a needle of at least one byte. memchr is given just the starts that leave room for the
    // whole needle, so the comparison stays inside the text.
    const size_t m = needle.size();
    for (size_t i = from; i + m <= length; ++i) {
        const char* hit = static_cast<const char*>(std::memchr(text + i, needle[0], length - m + 1 - i));
        if (!hit)
            return nullptr;
        i = static_cast<size_t>(hit - text);
        if (std::memcmp(hit + 1, needle.data() + 1, m - 1) == 0)
            return hit;
    }
    return nullptr;
}

#if defined(__x86_64__)
// Of the starts from base that the mask marks (their first and last bytes match), the first where
// the whole text lies; nullptr when none does. The text is at least two bytes long.
inline const char* FirstWholeMatch(const char* base, unsigned mask, std::string_view needle)
{
    // Clearing the lowest set bit each round visits the starts from left to right, so the first
    // hit is the leftmost. First and last bytes are known to match, hence the length less two; for
    // a two-byte text nothing is left to compare.
    for (; mask; mask &= mask - 1) {
        const char* at = base + static_cast<unsigned>(__builtin_ctz(mask));
        if (std::memcmp(at + 1, needle.data() + 1, needle.size() - 2) == 0)
            return at;
    }
    return nullptr;
}

const char* FindBytesSse2(const char* text, size_t length, std::string_view needle)
{
    // Tests 16 starts at once on first and last byte, which leaves few places for the full
    // comparison. The loop bound keeps the second load inside the text: with 4 bytes sought in 40,
    // it runs for i = 0 and 16, and the starts from 32 are checked one by one.
    const size_t m = needle.size();
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    size_t i = 0;
    // Starts i to i + 15: their first bytes and their last bytes.
    for (; i + m - 1 + 16 <= length; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + m - 1));
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        if (const char* at = FirstWholeMatch(text + i, mask, needle))
            return at;
    }
    return FindBytesFrom(text, i, length, needle);
}

// The attribute allows AVX2 instructions in this function alone, so the program still runs on
// processors without them. It may be called just after a check that the processor has AVX2.
__attribute__((target("avx2"))) const char* FindBytesAvx2(const char* text, size_t length, std::string_view needle)
{
    const size_t m = needle.size();
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[m - 1]);
    size_t i = 0;
    for (; i + m - 1 + 32 <= length; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + m - 1));
        const unsigned mask =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        if (const char* at = FirstWholeMatch(text + i, mask, needle))
            return at;
    }
    return FindBytesFrom(text, i, length, needle);
}
#endif

} // namespace

const char* HostFindBytes(const char* text, size_t length, std::string_view needle)
{
    const size_t m = needle.size();
    // An empty needle is found at the start of the text; one longer than the text is not found.
    if (m == 0 || m > length)
        return m == 0 ? text : nullptr;
    // Handled apart because the vector versions need two bytes: FirstWholeMatch subtracts two from
    // the length.
    if (m == 1)
        return static_cast<const char*>(std::memchr(text, needle[0], length));
#if defined(__x86_64__)
    // The processor is asked once, on the first call that gets here. SSE2 needs no check, as it
    // belongs to x86-64 itself.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? FindBytesAvx2(text, length, needle) : FindBytesSse2(text, length, needle);
#else
    return FindBytesFrom(text, 0, length, needle);
#endif
}
