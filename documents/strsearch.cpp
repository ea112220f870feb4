// The line matchers of local searches: plain strings (Boyer-Moore), whole words, host-editor
// patterns and regular expressions.
#include "documents/strsearch.h"

#include "text/colmunge.h"
#include "foundation/charset.h"
#include "foundation/icc.h"
#include "foundation/pattern.h"
#include "foundation/patternauto.h"
#include "documents/language.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The widest line the column engine is asked to map.
const long kSearchMaxLineLength = 8172;

// Both characters are stepped over without using up any text. To match one of them for real, the
// pattern has to quote it with '&'.
bool IsIgnoredYarloChar(unsigned char c) { return c == '!' || c == '^'; }

} // namespace

// ---------------------------------------------------------------------------------------------
// TStringSearch

TStringSearch::TStringSearch() { NewGeneration(); }

// The counter is shared by every matcher in the process, so no two preparations get the same
// number, even in different objects. The first number is 1. Relaxed order is enough because only
// the uniqueness of the number counts; no other data is published through it.
void TStringSearch::NewGeneration()
{
    static std::atomic<uint64_t> last{0};
    fGeneration = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

TStringSearch::~TStringSearch() { TStringSearch::CleanUp(); }

// May be called repeatedly, since freed pointers are set to null. The case table, language and tab
// stops were never owned and are left alone. The new generation number makes the emptied state
// differ from the prepared one.
void TStringSearch::CleanUp()
{
    free(fPattern);
    fPattern = nullptr;
    fPatternLength = 0;
    delete[] fSkipTable;
    fSkipTable = nullptr;
    fPrepared = false;
    NewGeneration();
}

// Copies the pattern but keeps only the pointers to the case table, language and tab stops, so
// those must outlive the matching. On failure fPrepared stays false and Match then finds nothing.
bool TStringSearch::PrepareMatch(const char* pattern, int length, tLFSPatternType kind, int ignoreCase,
                                 const CShift* caseTable, int smart, const CLanguage* language,
                                 const unsigned char* tabStops, int firstColumn, int lastColumn)
{
    CleanUp();
    if (length < 0)
        length = 0;
    // The extra byte holds the terminator and keeps the request above zero bytes for an empty
    // pattern.
    fPattern = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!fPattern)
        return false;
    // An empty pattern may come with a null pointer, which must not reach memcpy.
    if (length > 0)
        memcpy(fPattern, pattern, static_cast<size_t>(length));
    fPattern[length] = 0;
    fPatternLength = length;
    fKind = kind;
    fIgnoreCase = ignoreCase;
    fSmart = smart;
    fLanguage = language;
    fCaseTable = nullptr;
    if (ignoreCase) {
        if (!caseTable) {
            ICC_Check(kICCShowAndExit, "NULL upshift table passed to TStringSearch::PrepareMatch.");
            return false;
        }
        fCaseTable = caseTable;
        // The private copy is folded once here; Match folds each text with the same table, so the
        // matchers can compare bytes directly.
        fCaseTable->Upshift(fPattern, fPatternLength);
    }
    if (kind == kLFSPlainString)
        PrepareRegular();
    else
        PrepareYarlo();
    fTabStops = tabStops;
    fFirstColumn = firstColumn;
    fLastColumn = lastColumn;
    fPrepared = true;
    NewGeneration();
    return true;
}

// Builds the skip table for MatchRegular: how far the window may slide when a given byte stands
// under its end. For "abcab" that is b 0, a 1, c 2 and 5 for every other byte.
void TStringSearch::PrepareRegular()
{
    if (!fSkipTable)
        fSkipTable = new int32_t[256];
    const int m = fPatternLength;
    for (int i = 0; i < 256; ++i)
        fSkipTable[i] = m;
    // Each byte keeps the distance of its last occurrence from the end of the pattern.
    for (int p = m - 1; p >= 0; --p) {
        // Going from the end backwards, the first entry for a byte is its last occurrence. The
        // value m marks a byte not seen yet; real distances reach at most m - 1, so the two cannot
        // be confused.
        unsigned char c = static_cast<unsigned char>(fPattern[p]);
        if (fSkipTable[c] == m)
            fSkipTable[c] = m - 1 - p;
    }
}

// Nothing to build: host patterns are interpreted straight from fPattern, and their '@' tables
// depend on the text, so MatchYarlo sets them up for each call.
void TStringSearch::PrepareYarlo() {}

// Turns the visual column limits into byte offsets, with rangeEnd one past the last byte. Without
// tab stops or a first column, or when the mapping fails, the range stays the whole line.
void TStringSearch::ColumnRange(const char* text, int length, int& rangeStart, int& rangeEnd) const
{
    rangeStart = 0;
    rangeEnd = length;
    if (!fTabStops || fFirstColumn < 0)
        return;
    long first = 0, last = 0;
    // The column engine wants a pair of columns. With no last column the first is passed twice,
    // and the second result is ignored below so that the range runs to the end of the line.
    long lastColumn = fLastColumn >= 0 ? fLastColumn : fFirstColumn;
    if (ColumnMunger(kcmVisualToPhysical, fTabStops, kSearchMaxLineLength, 0, nullptr, nullptr, &first,
                     &last, text, length, fFirstColumn, lastColumn, nullptr, 0, 0, 0) != kcmDone) {
        ICC_Check(kICCShowAndExit, "TStringSearch::Match: ColumnMunger failed.");
        return;
    }
    // Columns may lie beyond a short line. With a mapped last byte of 9 the range ends at 10, but
    // on a line of 6 bytes it is cut to 6.
    rangeStart = static_cast<int>(std::clamp<long>(first, 0, length));
    if (fLastColumn >= 0)
        rangeEnd = static_cast<int>(std::clamp<long>(last + 1, 0, length));
}

// Narrows from and until (exclusive) to the column range, or to the line itself when no columns
// are set. With a range of 4 to 10, a request for 0 to 6 becomes 4 to 6.
bool TStringSearch::ClipToColumns(const char* text, int length, int& from, int& until) const
{
    int rangeStart = 0, rangeEnd = length;
    if (fTabStops && fFirstColumn >= 0)
        ColumnRange(text, length, rangeStart, rangeEnd);
    // Ranges that merely touch pass and give an empty part; it is up to the caller to decide
    // whether an empty part can match.
    if (from > rangeEnd || until < rangeStart)
        return false;
    from = std::max(from, rangeStart);
    until = std::min(until, rangeEnd);
    return true;
}

// Returns 1 with start and end as offsets in the whole line, end being the last matched byte, so
// an empty match has end = start - 1. On 0 both are left untouched. The call changes working
// buffers of the object, so one matcher must not serve two threads at once.
int TStringSearch::Match(const char* text, int length, int from, int until, int& start, int& end)
{
    if (!fPrepared)
        return 0;
    if (length < 0)
        length = 0;
    if (!ClipToColumns(text, length, from, until))
        return 0;
    const int size = until - from;
    // Only a host pattern can match an empty part, for example a lone '@'; plain strings need at
    // least one byte.
    if (size < 0 || (size == 0 && fKind != kLFSYarloPattern))
        return 0;

    const char* searched = text + from;
    if (fIgnoreCase && fCaseTable && size > 0) {
        // The buffer only grows and is reused from line to line, which avoids an allocation for
        // each one. Bytes past size are left over from earlier lines and must not be read.
        if (fUpperCopy.size() < static_cast<size_t>(size))
            fUpperCopy.resize(static_cast<size_t>(size));
        memcpy(fUpperCopy.data(), searched, static_cast<size_t>(size));
        fCaseTable->Upshift(fUpperCopy.data(), size);
        searched = fUpperCopy.data();
    }

    int s = 0, e = 0;
    bool found = false;
    if (fKind == kLFSPlainString) {
        // The word search gets both versions: it looks for the string in the folded copy but finds
        // word limits in the original line.
        if (fSmart) {
            found = MatchSmart(text, length, from, searched, size, s, e);
        } else {
            int q = MatchRegular(searched, size);
            if (q >= 0) {
                found = true;
                s = q;
                e = q + fPatternLength - 1;
            }
        }
    } else {
        found = MatchYarlo(searched, size, s, e);
    }
    if (!found)
        return 0;
    // The matchers count from the start of the searched part; adding from turns their results into
    // line offsets.
    start = from + s;
    end = from + e;
    return 1;
}

// Returns the offset of the first occurrence or -1. An empty pattern is never found. The text must
// already be folded if the pattern was.
int TStringSearch::MatchRegular(const char* text, int n) const
{
    const int m = fPatternLength;
    if (n <= 0 || m <= 0 || m > n)
        return -1;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(fPattern);
    if (m == 1) {
        // Every skip is one byte: the C library's byte search is many times faster.
        const void* hit = memchr(t, p[0], static_cast<size_t>(n));
        return hit ? static_cast<int>(static_cast<const unsigned char*>(hit) - t) : -1;
    }
    const int32_t* skip = fSkipTable;
    const unsigned char last = p[m - 1];
    int i = m - 1;
    while (i < n) {
        // Fast path: slide on the last byte alone while it does not match.
        unsigned char c = t[i];
        if (c != last) {
            // Slides the window until the last occurrence of c in the pattern lies under this
            // byte. With "abcab", a 'c' under the end moves it by 2 and an 'x' by 5.
            int shift = skip[c];
            i += shift > 1 ? shift : 1;
            continue;
        }
        // Compares from right to left, moving i back together with j, so on a full match i is
        // already the start of the hit.
        int j = m - 1;
        while (t[i] == p[j]) {
            if (j == 0)
                return i;
            --i;
            --j;
        }
        // Here i stands m - 1 - j bytes left of the window's end, so a shift below m - j would not
        // move the window forward. With "abcab" and a 'b' in the text at j = 3 the table says 0,
        // but the shift must be 2 to put the end one byte further.
        int shift = skip[t[i]];
        if (shift < m - j)
            shift = m - j;
        i += shift;
    }
    return -1;
}

// Takes hits of the plain search one by one until one covers a complete word. Looking for "cat" in
// "concat cat", the hit at 3 is refused because its word starts at 0, and the one at 7 is
// accepted. When nothing is found, start and end may hold a refused hit.
bool TStringSearch::MatchSmart(const char* line, int lineLength, int from, const char* searched, int n,
                               int& start, int& end)
{
    // Stands in when no language was given; built once, on first use.
    static const CLanguage plainLanguage(nullptr, -1);
    const CLanguage* language = fLanguage ? fLanguage : &plainLanguage;
    const int m = fPatternLength;
    int offset = 0;
    bool found = false;
    while (!found && offset < n) {
        int q = MatchRegular(searched + offset, n - offset);
        if (q < 0)
            break;
        start = offset + q;
        end = start + m - 1;
        // The word is delimited in the whole line, so a hit inside a word that begins before the
        // searched part is not taken for a whole word.
        int wordStart = 0, wordEnd = 0;
        language->DelimitWord(line, lineLength, from + start, &wordStart, &wordEnd, 0);
        found = wordStart == from + start && wordEnd == from + end;
        // Continues one byte after the refused hit, not after its end, so that overlapping
        // occurrences are seen too.
        if (!found)
            offset = start + 1;
    }
    return found;
}

// Compares one pattern character: '#' takes a digit, '?' a letter or digit, anything else only
// itself. The test against 128 keeps high bytes out whatever the C locale says about them.
bool TStringSearch::YarloMatchChar(unsigned char patternChar, unsigned char textChar) const
{
    if (patternChar == '#')
        return textChar < 128 && isdigit(textChar);
    if (patternChar == '?')
        return textChar < 128 && isalnum(textChar);
    return patternChar == textChar;
}

// The pattern has to account for the whole searched part unless it opens or ends with '@': "AB"
// does not match "XAB", but "@AB" does and reports 1 to 2. What a closing '@' covers is not
// reported, so "AB@" on "ABCD" gives 0 to 1.
bool TStringSearch::MatchYarlo(const char* text, int n, int& start, int& end)
{
    start = 0;
    end = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(fPattern);
    const int m = fPatternLength;
    if (m == 0) {
        // An empty pattern matches anywhere and reports the first character, or an empty match
        // (end -1) when there is no text.
        end = std::min(0, n - 1);
        return true;
    }
    // Number the '@' runs: each run's remainder gets a slot that remembers from where on all of
    // its candidate positions are known to fail, so a pattern with several '@' stays polynomial.
    fYSlotOfIndex.assign(static_cast<size_t>(m) + 1, -1);
    int slots = 0;
    for (int i = 0; i < m;) {
        // Stepping over the quoted character keeps a quoted '@' from being numbered as a run. The
        // scan must split the pattern exactly as YarloFrom does, or that would look up an index
        // without a slot.
        if (p[i] == '&') {
            i += 2;
        } else if (p[i] == '@') {
            // A '~' next to '@' belongs to the run, as '@' takes blanks as well.
            while (i < m && (p[i] == '@' || p[i] == '~'))
                ++i;
            fYSlotOfIndex[static_cast<size_t>(i)] = slots++;
        } else {
            ++i;
        }
    }
    // INT_MAX means that no position has failed yet. The slots describe one text only and must be
    // reset for each call.
    fYFailedFrom.assign(static_cast<size_t>(slots), INT_MAX);
    fYText = reinterpret_cast<const unsigned char*>(text);
    fYLength = n;
    fYFirstCandidate = -1;

    int e = -1;
    if (!YarloFrom(0, 0, e))
        return false;
    int first = 0;
    while (first < m && IsIgnoredYarloChar(p[first]))
        ++first;
    // A pattern that opens with '@' matches from where its remainder was found.
    if (first < m && p[first] == '@' && fYFirstCandidate >= 0)
        start = fYFirstCandidate;
    end = std::min(e, n - 1);
    return true;
}

// Matches the pattern from i on against the text from j on and gives the last matched position in
// end. It recurses only at an '@', once for each position tried, so the depth is bounded by the
// number of '@' runs.
bool TStringSearch::YarloFrom(int i, int j, int& end)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(fPattern);
    const unsigned char* t = fYText;
    const int m = fPatternLength;
    const int n = fYLength;
    int lastEnd = j - 1;
    while (i < m) {
        const unsigned char c = p[i];
        if (c == '&') {
            if (i + 1 >= m) {   // a final '&' quotes nothing
                ++i;
                continue;
            }
            if (j >= n || t[j] != p[i + 1])
                return false;
            i += 2;
            ++j;
            lastEnd = j - 1;
            continue;
        }
        if (IsIgnoredYarloChar(c)) {
            ++i;
            continue;
        }
        if (c == '@') {
            while (i < m && (p[i] == '@' || p[i] == '~'))
                ++i;
            // A closing '@' accepts whatever is left, and the match ends before it.
            if (i >= m) {
                end = j - 1;
                return true;
            }
            const int slot = fYSlotOfIndex[static_cast<size_t>(i)];
            // The remainder's first significant character chooses the candidate positions; the
            // run matched by '@' may be empty.
            int r = i;
            while (r < m && IsIgnoredYarloChar(p[r]))
                ++r;
            // With only skipped characters left, the remainder needs no text of its own, so every
            // position has to be tried, including the one past the last byte.
            int anyCandidate = r >= m || (p[r] == '&' && r + 1 >= m);
            bool quoted = !anyCandidate && p[r] == '&';
            unsigned char wanted = anyCandidate ? 0 : (quoted ? p[r + 1] : p[r]);
            // Tries positions up to n inclusive, but none already known to fail. If this remainder
            // failed from 3 on, a later arrival at 5 tries nothing.
            const int limit = std::min(n + 1, fYFailedFrom[static_cast<size_t>(slot)]);
            for (int k = j; k < limit; ++k) {
                if (!anyCandidate) {
                    if (k >= n)
                        break;
                    if (quoted ? t[k] != wanted : !YarloMatchChar(wanted, t[k]))
                        continue;
                }
                int e = -1;
                if (YarloFrom(i, k, e)) {
                    // Slot 0 is the first '@' run of the pattern; the position where its remainder
                    // matched is what MatchYarlo may report as the start.
                    if (slot == 0)
                        fYFirstCandidate = k;
                    end = e;
                    return true;
                }
            }
            // Positions from limit on had failed earlier and those before it failed just now. The
            // outcome depends only on i and k while the text stays the same, so the knowledge
            // holds however this point is reached again.
            fYFailedFrom[static_cast<size_t>(slot)] = j;
            return false;
        }
        // Takes all blanks at this point, possibly none, and never gives one back.
        if (c == '~') {
            const int before = j;
            while (j < n && t[j] == ' ')
                ++j;
            while (i < m && p[i] == '~')
                ++i;
            // Blanks at the end are matched but not reported: "AB~" on "AB" followed by three
            // blanks ends at 1. If an ordinary character follows, it sets lastEnd anew and the
            // blanks lie inside the match.
            lastEnd = before - 1;
            continue;
        }
        if (j >= n || !YarloMatchChar(c, t[j]))
            return false;
        ++i;
        ++j;
        lastEnd = j - 1;
    }
    if (j != n)
        return false;
    end = lastEnd;
    return true;
}

// These patterns have no groups to insert, so the caller gets its own string back.
const CString* TStringSearch::PrepareSubstitutionString(const CString* replacement, int)
{
    return replacement;
}

bool TStringSearch::MatchSOL() { return false; }
bool TStringSearch::MatchEOL() { return false; }
bool TStringSearch::MatchMidline() { return true; }

// Gives a string that every matching line must contain, so that lines without it can be passed
// over. A line has to be folded with fold, when that is not null, before looking for the literal.
// False means that no such string is known and each line must be tried.
bool TStringSearch::RequiredLiteral(std::string& literal, const CShift*& fold) const
{
    literal.clear();
    fold = fIgnoreCase ? fCaseTable : nullptr;
    if (!fPrepared || fPatternLength <= 0)
        return false;
    if (fKind == kLFSPlainString) {
        literal.assign(fPattern, static_cast<size_t>(fPatternLength));
        return true;
    }
    if (fKind != kLFSYarloPattern)
        return false;
    // Host patterns: the longest run of characters that match only themselves, one after the
    // other ('!' and '^' are skipped by the matcher and do not break a run).
    const unsigned char* p = reinterpret_cast<const unsigned char*>(fPattern);
    const int m = fPatternLength;
    std::string run;
    // Only a longer run replaces the kept one, so the first of equal length wins. "AB#CDE@F" has
    // the runs AB, CDE and F and gives CDE.
    auto endRun = [&] {
        if (run.size() > literal.size())
            literal = run;
        run.clear();
    };
    for (int i = 0; i < m; ++i) {
        const unsigned char c = p[i];
        if (c == '&') {
            if (i + 1 >= m)
                break;
            // The quoted character matches only itself, so it extends the run even if it is '@' or
            // '#'.
            run.push_back(static_cast<char>(p[++i]));
        } else if (IsIgnoredYarloChar(c)) {
            continue;
        } else if (c == '#' || c == '?' || c == '@' || c == '~') {
            endRun();
        } else {
            run.push_back(static_cast<char>(c));
        }
    }
    endRun();
    return !literal.empty();
}

// Offers every position as a candidate, so no line is passed over; the largest size_t value
// signals the end of the data.
size_t TStringSearch::FindCandidateLine(const char*, size_t n, size_t from)
{
    return from < n ? from : static_cast<size_t>(-1);
}

// ---------------------------------------------------------------------------------------------
// TRegularExpressionSearch

TRegularExpressionSearch::TRegularExpressionSearch() = default;

// The base destructor cleans up its own part again afterwards, which does no harm because the
// pointers are null by then.
TRegularExpressionSearch::~TRegularExpressionSearch() { TRegularExpressionSearch::CleanUp(); }

// The automaton goes before the cells it was built from. The cells are released with free and the
// group arrays with delete[], and neither may be swapped.
void TRegularExpressionSearch::CleanUp()
{
    fAutomaton.reset();
    fRequiredLiteral.clear();
    free(fCells);
    fCells = nullptr;
    delete[] fGroupStarts;
    fGroupStarts = nullptr;
    delete[] fGroupEnds;
    fGroupEnds = nullptr;
    fGroupCount = 0;
    fAnchoredStart = fAnchoredEnd = fMatchesMidline = 0;
    fRegexPrepared = false;
    TStringSearch::CleanUp();
}

// Readiness is kept in fRegexPrepared; the base class's fPattern and fPrepared stay unset. Unlike
// there, a missing case table is no error here: the pattern is then compiled without folding.
bool TRegularExpressionSearch::PrepareMatch(const char* pattern, int length, tLFSPatternType kind,
                                            int ignoreCase, const CShift* caseTable, int smart,
                                            const CLanguage* language, const unsigned char* tabStops,
                                            int firstColumn, int lastColumn)
{
    CleanUp();
    fKind = kind;
    fIgnoreCase = ignoreCase;
    fSmart = smart;
    fLanguage = language;
    fCaseTable = ignoreCase ? caseTable : nullptr;
    fTabStops = tabStops;
    fFirstColumn = firstColumn;
    fLastColumn = lastColumn;
    if (length < 0)
        length = 0;
    int groups = 0;
    // The case table goes into the compiled cells, so Match can hand over the text unfolded.
    fCells = MakePattern(pattern, length, nullptr, &groups, fCaseTable, &fAnchoredStart, &fAnchoredEnd,
                         &fMatchesMidline);
    if (!fCells) {
        NewGeneration();
        return false;
    }
    fGroupCount = groups;
    // The engine may record every slot it has, whatever the pattern holds.
    const int slots = std::max(groups, kPatternGroupSlots);
    // The parentheses set all pointers to null, which PrepareSubstitutionString reads as a group
    // that took no part.
    fGroupStarts = new const char*[static_cast<size_t>(slots)]();
    fGroupEnds = new const char*[static_cast<size_t>(slots)]();
    // Has to be set before FindRequiredLiteral, which gives up at once on an unprepared object.
    fRegexPrepared = true;
    fAutomaton = std::make_unique<TPatternAutomaton>(fCells);
    FindRequiredLiteral();
    NewGeneration();
    return true;
}

int TRegularExpressionSearch::Match(const char* text, int length, int from, int until, int& start, int& end)
{
    return MatchLine(text, length, from, until, start, end, false);
}

int TRegularExpressionSearch::MatchCandidateLine(const char* text, int length, int from, int until, int& start,
                                                 int& end)
{
    return MatchLine(text, length, from, until, start, end, true);
}

// Does the work for both entry points; foundLine matters only to the automaton. The group pointers
// it records point into text, so a substitution must be prepared while that text is still there
// and before the next match overwrites them.
int TRegularExpressionSearch::MatchLine(const char* text, int length, int from, int until, int& start, int& end,
                                        bool foundLine)
{
    if (!fRegexPrepared) {
        ICC_Check(kICCShowAndExit, "%s: uninitialized object.\n", "TRegularExpressionSearch::Match");
        return 0;
    }
    if (length < 0)
        length = 0;
    if (fTabStops && fFirstColumn >= 0) {
        if (!ClipToColumns(text, length, from, until))
            return 0;
    } else {
        // The whole line is the range.
        if (from > length || until < 0)
            return 0;
        from = std::max(from, 0);
        until = std::min(until, length);
    }
    if (until - from < 0)
        return 0;
    // An anchored pattern cannot match in a part that does not touch its anchor.
    if ((from > 0 && fAnchoredStart) || (until < length && fAnchoredEnd))
        return 0;
    const char* matchEnd = nullptr;
    // The engine gets the whole line along with the limits, and its results are pointers into that
    // line, so from is not added afterwards.
    const char* s = fAutomaton ? fAutomaton->Match(text, length, from, until, &matchEnd, fGroupStarts, fGroupEnds, foundLine)
                               : GrepMatchString(text, length, from, until, fCells, &matchEnd, fGroupStarts, fGroupEnds);
    if (!s)
        return 0;
    start = static_cast<int>(s - text);
    // The end is the last matched byte; without one the match is empty.
    end = matchEnd ? static_cast<int>(matchEnd - text) : start - 1;
    // The engine gives an empty match on an empty line an end at the line start; a match never
    // reaches past the line.
    if (end >= length)
        end = length - 1;
    // Keeps the form of an empty match: on an empty line start is 0 and end becomes -1.
    if (end < start - 1)
        end = start - 1;
    return 1;
}

// The literal is already folded with the table returned in fold. It is an empty string when the
// pattern yields none.
bool TRegularExpressionSearch::RequiredLiteral(std::string& literal, const CShift*& fold) const
{
    literal = fRequiredLiteral;
    fold = fCaseTable;
    return fRegexPrepared && !literal.empty();
}

bool TRegularExpressionSearch::FindsLinesInBuffer() { return fRegexPrepared && fAutomaton && fAutomaton->FindsLines(); }

size_t TRegularExpressionSearch::FindCandidateLine(const char* data, size_t n, size_t from)
{
    // An automaton that does not find lines stops at every line, as the plain matcher does.
    if (!fAutomaton)
        return TStringSearch::FindCandidateLine(data, n, from);
    return fAutomaton->FindLine(data, n, from);
}

void TRegularExpressionSearch::FindRequiredLiteral()
{
    std::string& literal = fRequiredLiteral;
    literal.clear();
    if (!fRegexPrepared || !fCells)
        return;
    // The compiled pattern is a sequence of elements without alternatives; a closure stands before
    // its one operand. A run of plain bytes (case-blind: sets of the bytes that fold to one byte)
    // must be matched one after the other; group marks consume nothing and do not break a run.
    auto operandCells = [](const DWORD* cell) { return *cell == kPatternSet ? 1 + kPatternSetCells : 1; };
    // The byte every member of a case-blind set folds to, or -1 when they fold to different ones.
    auto foldedByte = [&](const DWORD* set) -> int {
        // Stays -1 for an empty set too. With an upper-case table the set of 'a' and 'A' gives
        // 'A', while one of 'a' and 'b' gives -1.
        int target = -1;
        for (int b = 0; b < 256; ++b) {
            // The bits follow the marker cell, 32 to a cell: byte 65 is bit 1 of set[3].
            if (!((set[1 + b / 32] >> (b % 32)) & 1u))
                continue;
            int u = fCaseTable->UpshiftOne(static_cast<unsigned char>(b));
            if (target >= 0 && u != target)
                return -1;
            target = u;
        }
        return target;
    };
    std::string run;
    auto endRun = [&] {
        if (run.size() > literal.size())
            literal = run;
        run.clear();
    };
    for (const DWORD* cell = fCells; *cell != kPatternEnd;) {
        const DWORD c = *cell;
        if (c == kPatternGroupStart || c == kPatternGroupEnd) {
            ++cell;
        } else if (c == kPatternStar || c == kPatternPlus || c == kPatternOptional) {
            endRun();
            // Steps over the closure and its operand together, so an operand that may be absent
            // never enters a run. "abc*de" gives the runs "ab" and "de", of which the first is
            // kept.
            cell += 1 + operandCells(cell + 1);
        } else if (c == kPatternSet) {
            // Without a case table a set ends the run, even if it holds a single byte.
            int b = fCaseTable ? foldedByte(cell) : -1;
            if (b >= 0)
                run.push_back(static_cast<char>(b));
            else
                endRun();
            cell += 1 + kPatternSetCells;
        } else if (c & 0x80000000u) {
            endRun();   // any byte, anchors
            ++cell;
        } else {
            // An exact byte, folded like the text when the search is case-blind.
            const unsigned char b = static_cast<unsigned char>(c & 0xFF);
            run.push_back(static_cast<char>(fCaseTable ? fCaseTable->UpshiftOne(b) : b));
            ++cell;
        }
    }
    endRun();
}

// Inserts the groups of the last match where the replacement refers to them with the option byte.
// The result is either the caller's string or the shared buffer, which the next call on any
// matcher overwrites, so it must be used or copied before that.
const CString* TRegularExpressionSearch::PrepareSubstitutionString(const CString* replacement, int option)
{
    if (!fRegexPrepared) {
        ICC_Check(kICCShowAndExit, "%s: uninitialized object.\n",
                  "TRegularExpressionSearch::PrepareSubstitutionString");
        return replacement;
    }
    if (fGroupCount <= 1 || !replacement)
        return replacement;
    // One buffer for every matcher, kept until the program ends.
    static CString substitution;
    long size = replacement->GetLength();
    for (int g = 0; g < fGroupCount; ++g)
        if (fGroupStarts[g] && fGroupEnds[g] && fGroupEnds[g] >= fGroupStarts[g])
            size += fGroupEnds[g] - fGroupStarts[g] + 1;
    // A group may be referred to more than once: make room for every reference.
    long references = 0;
    // The second increment skips the byte after the option byte, so a doubled option byte counts
    // once. One at the very end has nothing after it and is not counted.
    for (int i = 0; i + 1 < replacement->GetLength(); ++i)
        if (static_cast<unsigned char>((*replacement)[i]) == static_cast<unsigned char>(option))
            ++references, ++i;
    long longestGroup = 0;
    for (int g = 0; g < fGroupCount; ++g)
        if (fGroupStarts[g] && fGroupEnds[g] && fGroupEnds[g] >= fGroupStarts[g])
            longestGroup = std::max<long>(longestGroup, fGroupEnds[g] - fGroupStarts[g] + 1);
    // Takes the larger of both estimates plus one spare byte. A replacement of 6 bytes with two
    // references and a single group of 10 gives max(16, 26) + 1 = 27.
    size = std::max(size, replacement->GetLength() + references * longestGroup) + 1;
    char* buffer = substitution.GetBufferSetLength(static_cast<int>(size));
    int produced = SubstituteSubpatterns(buffer, static_cast<int>(size), *replacement, replacement->GetLength(),
                                         fGroupStarts, fGroupEnds, fGroupCount, static_cast<char>(option));
    // A negative result leaves an empty string, and the length never exceeds the buffer.
    substitution.ReleaseBuffer(std::clamp(produced, 0, static_cast<int>(size)));
    return &substitution;
}
