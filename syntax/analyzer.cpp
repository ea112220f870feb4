// The scanning half of the generic analyzer: colours lines from the definition.
#include "syntax/analyzer.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace {

inline bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first occurrence of the needle in text[from, end), byte for byte; -1 when none.
int32_t FindText(const char* text, int32_t from, int32_t end, const char* needle, int32_t needleLength)
{
    if (needleLength <= 0)
        return -1;
    // Only where the first byte is found are the others compared.
    const int32_t last = end - needleLength;   // the last place the needle fits
    for (int32_t i = from; i <= last;) {
        const void* at = std::memchr(text + i, needle[0], static_cast<size_t>(last - i + 1));
        if (!at)
            return -1;
        i = static_cast<int32_t>(static_cast<const char*>(at) - text);
        if (std::memcmp(text + i, needle, static_cast<size_t>(needleLength)) == 0)
            return i;
        ++i;
    }
    return -1;
}

// The last byte of the line that is not blank (by the byte classes), at column (-1 when none):
// whether it continues the line.
inline bool EndsInContinuation(const unsigned char* byteClass, unsigned char blank, unsigned char continuation,
                               const TCoreRorudLine* line, int32_t& column)
{
    const unsigned char* text = reinterpret_cast<const unsigned char*>(line->GetBytes());
    int32_t i = line->GetLength() - 1;
    // The class of the byte the loop stops at is kept for the answer.
    unsigned char last = 0;
    while (i >= 0 && ((last = byteClass[text[i]]) & blank))
        --i;
    column = i;
    return i >= 0 && (last & continuation);
}

inline unsigned char FoldLetter(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// The run list as the generic analyzer's own kind, or null when it is another kind.
inline const CGenericParserStyleRunList* AsGenericRuns(const CStyleRunList* runs)
{
    if (!runs)
        return nullptr;
    if (typeid(*runs) == typeid(CGenericParserStyleRunList))
        return static_cast<const CGenericParserStyleRunList*>(runs);
    return dynamic_cast<const CGenericParserStyleRunList*>(runs);
}

// Asks for a run list's first bytes (where a list made by NewCopy also keeps its first runs) to
// be fetched into the cache.
inline void PrefetchRuns(const CStyleRunList* runs)
{
    if (runs) {
        __builtin_prefetch(runs);
        __builtin_prefetch(reinterpret_cast<const char*>(runs) + 64);
    }
}

// a + b held within the 32-bit range.
inline int32_t ClampedSum(int64_t a, int64_t b)
{
    const int64_t sum = a + b;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

} // namespace

void CLanguageAnalyzerHelper::GetLinesToColour(int32_t first, int32_t count, TAnalyzerLine* lines)
{
    for (int32_t i = 0; i < count; ++i) {
        lines[i].line = GetLineReference(first + i);
        lines[i].runs = lines[i].line ? GetRunInformation(first + i) : nullptr;
    }
}

CGenericLanguageAnalyzer::CGenericLanguageAnalyzer(CLanguageAnalyzerHelper* helper)
    : fTokenChars(new T8BitCharMap)
{
    fHelper = helper;
}

CGenericLanguageAnalyzer::~CGenericLanguageAnalyzer() { delete[] fTokenBuffer; }

bool CGenericLanguageAnalyzer::LineChanged(int32_t first, int32_t count, int32_t maxLines)
{
    AnalyzeRange(first, count, maxLines, kStopEarly);
    return true;
}

bool CGenericLanguageAnalyzer::ScrollChange(int32_t first, int32_t count)
{
    AnalyzeRange(first, count, count, kAnalyzeWholeRange);
    return true;
}

bool CGenericLanguageAnalyzer::CanHandleThisFile(const char* fileName) const
{
    if (!fileName)
        return false;
    // Only the last component of a path names the file.
    const char* name = fileName;
    for (const char* p = fileName; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot == name)
        return false;
    for (const CString& extension : fExtensions)
        if (CaseBlindStrCompare(dot + 1, extension) == 0)
            return true;
    return false;
}

bool CGenericLanguageAnalyzer::CanHandleThisLanguageCode(int32_t code) const
{
    return std::find(fLanguageCodes.begin(), fLanguageCodes.end(), code) != fLanguageCodes.end();
}

CLanguageAnalyzer* CGenericLanguageAnalyzer::Clone() const
{
    CGenericLanguageAnalyzer* copy = new CGenericLanguageAnalyzer(fHelper);
    copy->fName = fName;
    copy->fLanguageCodes = fLanguageCodes;
    copy->fHorizon = fHorizon;
    copy->fQuotes = fQuotes;
    copy->fComments = fComments;
    copy->fContinuations = fContinuations;
    copy->fCaseSignificant = fCaseSignificant;
    copy->fTokenChars.reset(fTokenChars->Clone());
    copy->fStartColumn = fStartColumn;
    copy->fKeywords = fKeywords;
    copy->fExtensions = fExtensions;
    return copy;
}

int CGenericLanguageAnalyzer::tcmemcmp(const char* a, const char* b, size_t length) const
{
    return fCaseSignificant ? std::memcmp(a, b, length) : CaseBlindMemCompare(a, b, length);
}

bool CGenericLanguageAnalyzer::TokenIsKeyword(const char* token, size_t length) const
{
    // The table holds what the keyword set holds and answers as it does (exact, or equal but for
    // the case of ASCII letters), in one hash of the token and a probe or two.
    return fKeywordSet && TokenIsKeywordFast(token, length);
}

namespace {

// The bytes of a word with ASCII lower-case letters made upper-case, all eight at once.
inline uint64_t FoldLettersOfWord(uint64_t w)
{
    const uint64_t ones = 0x0101010101010101ull;
    const uint64_t high = 0x8080808080808080ull;
    const uint64_t low7 = w & ~high;
    const uint64_t fromA = low7 + ones * (0x80 - 'a');       // high bit: at least 'a'
    const uint64_t pastZ = low7 + ones * (0x80 - 'z' - 1);   // high bit: beyond 'z'
    const uint64_t letters = fromA & ~pastZ & ~w & high;     // and below 0x80
    return w ^ (letters >> 2);                               // 0x20 off each letter
}

inline uint64_t LoadWord(const unsigned char* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The first n (1..8) bytes of a word read from memory (byte i at bits 8 * i).
inline uint64_t FirstBytes(uint64_t w, size_t n) { return n >= 8 ? w : w & ((uint64_t(1) << (8 * n)) - 1); }
// The same without a test: n is 1..8.
inline uint64_t FirstBytesOf1To8(uint64_t w, size_t n) { return w & (~uint64_t(0) >> (64 - 8 * n)); }

} // namespace

inline CGenericLanguageAnalyzer::TKeywordKey CGenericLanguageAnalyzer::KeyOf(const unsigned char* token, size_t length,
                                                                      const unsigned char* limit) const
{
    TKeywordKey key{{0, 0}, static_cast<uint32_t>(length)};
    if constexpr (std::endian::native == std::endian::little) {
        // Whole words read where the memory is there to read.
        if (length <= 16 && length > 0 && token + (length <= 8 ? 8 : 16) <= limit) {
            key.word[0] = FirstBytes(LoadWord(token), length);
            if (length > 8)
                key.word[1] = FirstBytes(LoadWord(token + 8), length - 8);
            if (!fCaseSignificant) {
                key.word[0] = FoldLettersOfWord(key.word[0]);
                if (length > 8)
                    key.word[1] = FoldLettersOfWord(key.word[1]);
            }
            return key;
        }
    }
    const size_t packed = length < 16 ? length : 16;
    for (size_t i = 0; i < packed; ++i)
        key.word[i / 8] |= uint64_t(fKeywordFold[token[i]]) << (8 * (i % 8));
    return key;
}

inline size_t CGenericLanguageAnalyzer::KeywordSlotHash(const TKeywordKey& key, const unsigned char* tail, size_t tailLength,
                                                 const unsigned char* fold)
{
    uint64_t x = key.word[0] ^ (uint64_t(key.length) << 56);
    if (key.length > 8) {
        x ^= key.word[1] * 0x9E3779B97F4A7C15ull;
        // Bytes beyond the first 16 (folded through fold) count too, so that long keywords alike
        // in their first 16 bytes spread over the table.
        for (size_t i = 0; i < tailLength; ++i)
            x = (x ^ fold[tail[i]]) * 0x100000001B3ull;
    }
    x *= 0xD6E8FEB86659FD93ull;
    return static_cast<size_t>(x ^ (x >> 32));
}

void CGenericLanguageAnalyzer::BuildKeywordTable()
{
    for (int c = 0; c < 256; ++c)
        fKeywordFold[c] = fCaseSignificant ? static_cast<unsigned char>(c) : FoldLetter(static_cast<unsigned char>(c));
    fKeywordBytes.clear();
    fKeywordStarts.clear();
    fKeywordSlots.clear();
    fKeywordSlotMask = 0;
    fKeywordMinLength = SIZE_MAX;
    fKeywordMaxLength = 0;
    for (const CString& keyword : fKeywords) {
        // As the keyword set stores it: up to its first zero byte.
        const char* text = keyword;
        const size_t length = std::strlen(text);
        fKeywordStarts.push_back(static_cast<uint32_t>(fKeywordBytes.size()));
        for (size_t i = 0; i < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            fKeywordBytes.push_back(static_cast<char>(fCaseSignificant ? c : FoldLetter(c)));
        }
        fKeywordMinLength = std::min(fKeywordMinLength, length);
        fKeywordMaxLength = std::max(fKeywordMaxLength, length);
    }
    fKeywordStarts.push_back(static_cast<uint32_t>(fKeywordBytes.size()));
    // Which lengths the keywords beginning with each byte have.
    std::memset(fKeywordLengthsByFirst, 0, sizeof fKeywordLengthsByFirst);
    uint32_t byFolded[256] = {};
    for (size_t k = 0; k + 1 < fKeywordStarts.size(); ++k) {
        const size_t length = fKeywordStarts[k + 1] - fKeywordStarts[k];
        if (length > 0)
            byFolded[static_cast<unsigned char>(fKeywordBytes[fKeywordStarts[k]])] |= LengthBit(length);
    }
    for (int c = 0; c < 256; ++c)
        fKeywordLengthsByFirst[c] = byFolded[fKeywordFold[c]];
    std::memset(fKeywordEnds, 0, sizeof fKeywordEnds);
    for (size_t k = 0; k + 1 < fKeywordStarts.size(); ++k) {
        const size_t length = fKeywordStarts[k + 1] - fKeywordStarts[k];
        if (length == 0)
            continue;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(fKeywordBytes.data()) + fKeywordStarts[k];
        const unsigned pair = unsigned(text[0]) << 8 | text[length - 1];
        fKeywordEnds[pair / 64] |= uint64_t(1) << (pair % 64);
    }
    const size_t count = fKeywords.size();
    if (count == 0)
        return;
    size_t size = 16;
    while (size < count * 2)
        size *= 2;
    fKeywordSlots.assign(size, TKeywordSlot{{0, 0}, 0, 0});
    const size_t mask = size - 1;
    fKeywordSlotMask = mask;
    // The stored bytes are folded already: the tail is hashed through the identity.
    unsigned char identity[256];
    for (int c = 0; c < 256; ++c)
        identity[c] = static_cast<unsigned char>(c);
    for (size_t k = 0; k < count; ++k) {
        const unsigned char* text = reinterpret_cast<const unsigned char*>(fKeywordBytes.data()) + fKeywordStarts[k];
        const size_t length = fKeywordStarts[k + 1] - fKeywordStarts[k];
        TKeywordKey key{{0, 0}, static_cast<uint32_t>(length)};
        for (size_t i = 0; i < length && i < 16; ++i)
            key.word[i / 8] |= uint64_t(text[i]) << (8 * (i % 8));
        const size_t tail = length > 16 ? length - 16 : 0;
        size_t slot = KeywordSlotHash(key, text + 16, tail, identity) & mask;
        bool duplicate = false;
        while (fKeywordSlots[slot].entry != 0) {
            const TKeywordSlot& at = fKeywordSlots[slot];
            if (at.word[0] == key.word[0] && at.word[1] == key.word[1] && at.length == key.length &&
                (tail == 0 || std::memcmp(fKeywordBytes.data() + fKeywordStarts[at.entry - 1] + 16, text + 16, tail) == 0)) {
                duplicate = true;
                break;
            }
            slot = (slot + 1) & mask;
        }
        if (!duplicate)
            fKeywordSlots[slot] = TKeywordSlot{{key.word[0], key.word[1]}, key.length, static_cast<uint32_t>(k + 1)};
    }
}

inline bool CGenericLanguageAnalyzer::TokenIsKeywordKeyed(const unsigned char* token, const TKeywordKey& key) const
{
    const size_t length = key.length;
    if (length < fKeywordMinLength || length > fKeywordMaxLength || fKeywordSlots.empty())
        return false;
    const size_t tail = length > 16 ? length - 16 : 0;
    const size_t mask = fKeywordSlotMask;
    for (size_t slot = KeywordSlotHash(key, token + 16, tail, fKeywordFold) & mask;; slot = (slot + 1) & mask) {
        const TKeywordSlot& at = fKeywordSlots[slot];
        if (at.entry == 0)
            return false;
        if (at.word[0] != key.word[0] || at.word[1] != key.word[1] || at.length != key.length)
            continue;
        if (tail == 0)
            return true;
        // Beyond the first 16 bytes, byte by byte.
        const unsigned char* stored = reinterpret_cast<const unsigned char*>(fKeywordBytes.data()) + fKeywordStarts[at.entry - 1];
        size_t i = 16;
        while (i < length && stored[i] == fKeywordFold[token[i]])
            ++i;
        if (i == length)
            return true;
    }
}

bool CGenericLanguageAnalyzer::TokenInTextIsKeyword(const unsigned char* token, size_t length,
                                                    const unsigned char* limit) const
{
    if constexpr (std::endian::native == std::endian::little) {
        // Most tokens have eight bytes or fewer: one word, compared with the slots' first.
        if (length <= 8 && length > 0 && token + 8 <= limit && !fKeywordSlots.empty()) {
            uint64_t word = FirstBytes(LoadWord(token), length);
            if (!fCaseSignificant)
                word = FoldLettersOfWord(word);
            const TKeywordKey key{{word, 0}, static_cast<uint32_t>(length)};
            const TKeywordSlot* const slots = fKeywordSlots.data();
            const size_t mask = fKeywordSlotMask;
            for (size_t slot = KeywordSlotHash(key, nullptr, 0, nullptr) & mask;; slot = (slot + 1) & mask) {
                const TKeywordSlot& at = slots[slot];
                if (at.entry == 0)
                    return false;
                // A keyword of the same length has no second word either.
                if (at.word[0] == word && at.length == length)
                    return true;
            }
        }
    }
    return TokenIsKeywordKeyed(token, KeyOf(token, length, limit));
}

// TokenInTextIsKeyword where a token is scanned, once MayBeKeyword said yes (so the token is not
// empty and there are keywords): a token of eight bytes or fewer (most are) is looked up in place,
// any other by the call.
[[gnu::always_inline]] inline bool CGenericLanguageAnalyzer::TokenIsKeywordHere(const unsigned char* token, size_t length,
                                                                               const unsigned char* limit) const
{
    if constexpr (std::endian::native == std::endian::little) {
        if (length <= 8 && token + 8 <= limit) {
            uint64_t word = FirstBytesOf1To8(LoadWord(token), length);
            if (!fCaseSignificant)
                word = FoldLettersOfWord(word);
            const TKeywordSlot* const slots = fKeywordSlots.data();
            const size_t mask = fKeywordSlotMask;
            for (size_t slot = KeywordSlotHash(TKeywordKey{{word, 0}, static_cast<uint32_t>(length)}, nullptr, 0, nullptr) & mask;;
                 slot = (slot + 1) & mask) {
                const TKeywordSlot& at = slots[slot];
                if (at.entry == 0)
                    return false;
                if (at.word[0] == word && at.length == length)
                    return true;
            }
        }
    }
    return TokenInTextIsKeyword(token, length, limit);
}

bool CGenericLanguageAnalyzer::TokenIsKeywordFast(const char* token, size_t length) const
{
    if (fKeywordSlots.empty() || length < fKeywordMinLength || length > fKeywordMaxLength)
        return false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(token);
    // Only the token's own bytes are read.
    return TokenIsKeywordKeyed(bytes, KeyOf(bytes, length, bytes + length));
}

bool CGenericLanguageAnalyzer::AdjustBufferSize(char** buffer, int32_t* size, int32_t needed, int32_t extra)
{
    if (*size > needed)
        return true;
    // The buffer grows by at least the size it needs, so a token collected a byte at a time over
    // many continued lines is copied a few times, not once per few bytes.
    const int64_t larger = static_cast<int64_t>(needed) + std::max<int64_t>(extra, needed);
    if (needed < 0 || larger > INT32_MAX)
        return false;
    char* grown = new (std::nothrow) char[static_cast<size_t>(larger)];
    if (!grown)
        return false;
    if (*buffer && *size > 0)
        std::memcpy(grown, *buffer, static_cast<size_t>(*size));
    delete[] *buffer;
    *buffer = grown;
    *size = static_cast<int32_t>(larger);
    return true;
}

void CGenericLanguageAnalyzer::FinishInitialization()
{
    fHasEOLContinuation = false;
    fHasSOLContinuation = false;
    for (const stContinuationDescriptor& c : fContinuations) {
        if (c.kind == kContinuationTermination)
            fHasEOLContinuation = true;
        else
            fHasSOLContinuation = true;
    }
    for (stQuoteDescriptor& q : fQuotes) {
        std::memset(q.escapeStarters, 0, sizeof q.escapeStarters);
        int n = 0;
        for (int i = 0; i < q.escapeCount && i < stQuoteDescriptor::kMaxEscapes; ++i)
            q.escapeStarters[n++] = q.escapes[i][0];
    }
    fKeywordSet = std::make_unique<TCaseControlledHashMap>(fCaseSignificant);
    for (const CString& keyword : fKeywords)
        fKeywordSet->AddEntry(keyword);
    BuildKeywordTable();

    // What each byte may begin, so that the scanner tries strings, comments and tokens only where
    // one can start.
    std::memset(fByteClass, 0, sizeof fByteClass);
    for (int c = 0; c < 256; ++c) {
        if (IsBlank(static_cast<char>(c)))
            fByteClass[c] |= kByteBlank;
        if (fTokenChars->CharIsInMap(static_cast<uint32_t>(c)))
            fByteClass[c] |= kByteToken;
    }
    for (const stContinuationDescriptor& c : fContinuations)
        if (c.kind == kContinuationTermination)
            fByteClass[static_cast<unsigned char>(c.character)] |= kByteEOLContinuation;
    fStringStops.clear();
    fQuoteHasEscapes.clear();
    fEscapeLengths.clear();
    for (const stQuoteDescriptor& q : fQuotes) {
        fByteClass[static_cast<unsigned char>(q.delimiter)] |= kByteQuote;
        std::vector<unsigned char> stops(256, 0);
        stops[static_cast<unsigned char>(q.delimiter)] = 1;
        for (const char* p = q.escapeStarters; *p; ++p)
            stops[static_cast<unsigned char>(*p)] = 1;
        fStringStops.push_back(std::move(stops));
        fQuoteHasEscapes.push_back(q.escapeStarters[0] != 0);
        std::vector<int32_t> lengths;
        for (int i = 0; i < q.escapeCount && i < stQuoteDescriptor::kMaxEscapes; ++i)
            lengths.push_back(static_cast<int32_t>(std::strlen(q.escapes[i])));
        fEscapeLengths.push_back(std::move(lengths));
    }
    fHasPositionalComments = false;
    for (const stCommentDescriptor& d : fComments) {
        if (d.kind == kCommentLineDesignatorText || d.kind == kCommentLineDesignatorAny)
            fHasPositionalComments = true;
        if ((d.kind != kCommentEndOfLine && d.kind != kCommentInline && d.kind != kCommentInlineKeyword) ||
            d.openingLength <= 0)
            continue;
        const unsigned char first = static_cast<unsigned char>(d.opening[0]);
        fByteClass[first] |= kByteCommentStart;
        if (!fCaseSignificant) {
            // Case-blind openings also begin with the letter's other case.
            for (int c = 0; c < 256; ++c)
                if (FoldLetter(static_cast<unsigned char>(c)) == FoldLetter(first))
                    fByteClass[c] |= kByteCommentStart;
        }
    }
    // The scan of code reads its own table. A zero byte stops it: the line's text ends in one.
    for (int c = 0; c < 256; ++c) {
        const unsigned char byteClass = fByteClass[c];
        unsigned char scanClass = 0;
        if (!(byteClass & kByteBlank)) {
            scanClass |= kScanCode;
            if (byteClass & (kByteToken | kByteSpecial))
                scanClass |= kScanStop;
            if ((byteClass & kByteToken) && !(byteClass & kByteSpecial) && c != 0)
                scanClass |= kScanTokenStart;
        }
        if ((byteClass & kByteToken) && c != 0)
            scanClass |= kScanToken;
        if (c == 0)
            scanClass |= kScanStop | kScanZero;
        fScanClass[c] = scanClass;
    }
    fZeroIsToken = (fByteClass[0] & kByteToken) != 0;
    BuildColumnTests();
    fInitialized = true;
}

void CGenericLanguageAnalyzer::BuildColumnTests()
{
    // Comments by their position: a one-byte text, or any byte but a space, at the column.
    TColumnTest comment;
    bool uniform = true;
    for (const stCommentDescriptor& d : fComments) {
        if (d.kind != kCommentLineDesignatorText && d.kind != kCommentLineDesignatorAny)
            continue;
        if ((d.kind == kCommentLineDesignatorText && d.openingLength != 1) || d.position < 0 ||
            (comment.column >= 0 && d.position != comment.column)) {
            uniform = false;
            break;
        }
        comment.column = d.position;
        for (int c = 0; c < 256; ++c)
            if (d.kind == kCommentLineDesignatorText ? c == static_cast<unsigned char>(d.opening[0]) : c != ' ')
                comment.yes[c] = 1;
    }
    if (!uniform)
        comment.column = -1;
    fPositionalCommentTest = comment;
    // Continuations at the start of a line: a given byte, or any byte not blank, at the column.
    TColumnTest continuation;
    uniform = true;
    for (const stContinuationDescriptor& d : fContinuations) {
        if (d.kind == kContinuationTermination)
            continue;
        if (d.kind != kContinuationCharAtPosition && d.kind != kContinuationAnyAtPosition) {
            uniform = false;
            break;
        }
        if (d.position < 0 || (continuation.column >= 0 && d.position != continuation.column)) {
            uniform = false;
            break;
        }
        continuation.column = d.position;
        for (int c = 0; c < 256; ++c)
            if (d.kind == kContinuationCharAtPosition ? c == static_cast<unsigned char>(d.character) : !IsBlank(static_cast<char>(c)))
                continuation.yes[c] = 1;
    }
    if (!uniform)
        continuation.column = -1;
    fSOLContinuationTest = continuation;
}

char CGenericLanguageAnalyzer::GetLastNonblankCharacter(const TCoreRorudLine* line, int32_t& column)
{
    const char* text = line->GetBytes();
    for (int32_t i = line->GetLength() - 1; i >= 0; --i) {
        if (!IsBlank(text[i])) {
            column = i;
            return text[i];
        }
    }
    column = -1;
    return 0;
}

char CGenericLanguageAnalyzer::GetFirstNonblankCharacter(const TCoreRorudLine* line)
{
    const char* text = line->GetBytes();
    for (int32_t i = 0; i < line->GetLength(); ++i)
        if (!IsBlank(text[i]))
            return text[i];
    return 0;
}

bool CGenericLanguageAnalyzer::IsEOLContinuationCharacter(char c) const
{
    for (const stContinuationDescriptor& d : fContinuations)
        if (d.kind == kContinuationTermination && d.character == c)
            return true;
    return false;
}

etAnalyzerAnswer CGenericLanguageAnalyzer::IsPositionalComment(int32_t lineNumber)
{
    const TCoreRorudLine* line = fHelper ? fHelper->GetLineReference(lineNumber) : nullptr;
    if (!line)
        return kAnswerNoLine;
    return LineIsPositionalComment(line) ? kAnswerYes : kAnswerNo;
}

bool CGenericLanguageAnalyzer::LineIsPositionalComment(const TCoreRorudLine* line) const
{
    const char* text = line->GetBytes();
    const int32_t length = line->GetLength();
    if (fInitialized && fPositionalCommentTest.column >= 0)
        return fPositionalCommentTest.Answer(text, length);
    for (const stCommentDescriptor& d : fComments) {
        if (d.kind == kCommentLineDesignatorText) {
            if (d.position <= length - d.openingLength &&
                (d.openingLength == 1 ? text[d.position] == d.opening[0]
                                      : std::memcmp(text + d.position, d.opening, static_cast<size_t>(d.openingLength)) == 0))
                return true;
        } else if (d.kind == kCommentLineDesignatorAny) {
            if (d.position < length && text[d.position] != ' ')
                return true;
        }
    }
    return false;
}

etAnalyzerAnswer CGenericLanguageAnalyzer::HasEOLContinuation(int32_t lineNumber, int32_t& column)
{
    const TCoreRorudLine* line = fHelper ? fHelper->GetLineReference(lineNumber) : nullptr;
    if (!line)
        return kAnswerNoLine;
    return LineHasEOLContinuation(line, column) ? kAnswerYes : kAnswerNo;
}

bool CGenericLanguageAnalyzer::LineHasEOLContinuation(const TCoreRorudLine* line, int32_t& column) const
{
    if (fContinuations.empty())
        return false;
    if (fInitialized)   // the same answer from the byte classes
        return EndsInContinuation(fByteClass, kByteBlank, kByteEOLContinuation, line, column);
    char last = GetLastNonblankCharacter(line, column);
    return column >= 0 && IsEOLContinuationCharacter(last);
}

etAnalyzerAnswer CGenericLanguageAnalyzer::IsSOLContinuation(int32_t lineNumber)
{
    const TCoreRorudLine* line = fHelper ? fHelper->GetLineReference(lineNumber) : nullptr;
    if (!line)
        return kAnswerNoLine;
    return LineIsSOLContinuation(line) ? kAnswerYes : kAnswerNo;
}

bool CGenericLanguageAnalyzer::LineIsSOLContinuation(const TCoreRorudLine* line) const
{
    const char* text = line->GetBytes();
    const int32_t length = line->GetLength();
    if (fInitialized && fSOLContinuationTest.column >= 0)
        return fSOLContinuationTest.Answer(text, length);
    for (const stContinuationDescriptor& d : fContinuations) {
        switch (d.kind) {
        case kContinuationFirstNonblank: {
            char first = GetFirstNonblankCharacter(line);
            if (first != 0 && first == d.character)
                return true;
            break;
        }
        case kContinuationCharAtPosition:
            if (d.position < length && text[d.position] == d.character)
                return true;
            break;
        case kContinuationAnyAtPosition:
            if (d.position < length && !IsBlank(text[d.position]))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

int CGenericLanguageAnalyzer::FindFirstNoncontinuationLine(int32_t lowest, int32_t /*last*/, int32_t first,
                                                          int32_t& start)
{
    return FindLogicalLineStart(lowest, first, start, nullptr, nullptr);
}

int CGenericLanguageAnalyzer::FindLogicalLineStart(int32_t lowest, int32_t first, int32_t& start,
                                                   const TCoreRorudLine* before, const TCoreRorudLine** startLine)
{
    const TCoreRorudLine* firstLine = fHelper ? fHelper->GetLineReference(first) : nullptr;
    if (!firstLine)
        return 0;
    // Most often line first begins its logical line, which its neighbour tells at once: the line
    // before it (not the first line, and not a comment by its position) does not end in a
    // continuation, or, without end-of-line continuations, line first does not begin with one.
    if (fInitialized && first >= lowest && first >= 2) {
        bool begins = fContinuations.empty();
        int32_t column = 0;
        if (!begins && fHasEOLContinuation)
            begins = before && first - 1 >= lowest && !fHasPositionalComments && !LineHasEOLContinuation(before, column);
        else if (!begins)
            begins = !LineIsSOLContinuation(firstLine);
        if (begins) {
            start = first;
            if (startLine)
                *startLine = firstLine;
            return 1;
        }
    }
    // Lines first and first - 1 are asked for once.
    auto lineAt = [&](int32_t n) -> const TCoreRorudLine* {
        if (n == first)
            return firstLine;
        if (before && n == first - 1)
            return before;
        return fHelper->GetLineReference(n);
    };
    auto found = [&](int32_t n) {
        start = n;
        if (startLine)
            *startLine = lineAt(n);
        return 1;
    };
    if (fContinuations.empty())
        return found(first);
    if (fHasEOLContinuation) {
        if (first <= 0)
            return found(0);
        for (int32_t n = first - 1;; --n) {
            if (n < 0)
                return found(0);
            if (n < lowest)
                return 0;
            const TCoreRorudLine* line = lineAt(n);
            if ((!fInitialized || fHasPositionalComments) && line && LineIsPositionalComment(line)) {
                if (!fHelper->GetRunInformation(n))
                    fHelper->SetRunInformation(n, new CGenericParserStyleRunList(line->GetLength(), kStyleComment));
                continue;
            }
            if (n <= 0)
                return found(0);
            if (!line)
                return 0;
            int32_t column = 0;
            if (!LineHasEOLContinuation(line, column))
                return found(n + 1);
        }
    }
    // Start-of-line continuations only: walk back over the continuation lines.
    for (int32_t n = first;; --n) {
        if (n < 0)
            return found(0);
        if (n < lowest)
            return 0;
        const TCoreRorudLine* line = lineAt(n);
        if (!line)
            return 0;
        if (!LineIsSOLContinuation(line))
            return found(n);
    }
}

// The line's runs are built in the analyzer's own list, whose storage every line reuses; the line
// gets them when it is left (AdvanceLine), and only when they differ from what it holds.
[[gnu::always_inline]] inline void CGenericLanguageAnalyzer::SetUpForNewLine(const TCoreRorudLine* line, int32_t lineNumber)
{
    fLine = line;
    fLineNumber = lineNumber;
    fText = line->GetBytes();
    fLineEnd = line->GetLength();
    fScan = std::min(fStartColumn, fLineEnd);
    fWorkRuns.ResetPlain(fLineEnd);
    fNewRuns = &fWorkRuns;
    int32_t column = 0;
    // Only a termination character continues a line at its end.
    if (fHasEOLContinuation && EndsInContinuation(fByteClass, kByteBlank, kByteEOLContinuation, line, column)) {
        fEOLContinuation = true;
        fEffectiveEnd = column;
    } else {
        fEOLContinuation = false;
        fEffectiveEnd = fLineEnd;
    }
    fCodeSeen = false;
    fLineOpen = true;
    fOldRunsKnown = false;
}

[[gnu::always_inline]] inline void CGenericLanguageAnalyzer::SetUpForNewLine(const TAnalyzerLine& line, int32_t lineNumber)
{
    // The runs are compared when the line is left: fetched while it is scanned.
    PrefetchRuns(line.runs);
    SetUpForNewLine(line.line, lineNumber);
    fOldRuns = line.runs;
    fOldRunsKnown = true;
}

namespace {

// Whether a line's runs and its ending state are those of the new list.
// SameRuns, the runs' bytes compared a word at a time in place.
[[gnu::always_inline]] inline bool SameRunBytes(const CStyleRunList& a, const CStyleRunList& b)
{
    const int32_t count = a.GetRunCount();
    if (count != b.GetRunCount())
        return false;
    if (count <= 0)
        return true;
    static_assert(sizeof(CStyleRun) >= 8);
    const unsigned char* x = reinterpret_cast<const unsigned char*>(&a.GetRun(0));
    const unsigned char* y = reinterpret_cast<const unsigned char*>(&b.GetRun(0));
    const size_t bytes = static_cast<size_t>(count) * sizeof(CStyleRun);
    uint64_t differ = 0;
    size_t i = 0;
    for (; i + 8 < bytes; i += 8)
        differ |= LoadWord(x + i) ^ LoadWord(y + i);
    // The last word (the list holds at least one run of twelve bytes).
    differ |= LoadWord(x + bytes - 8) ^ LoadWord(y + bytes - 8);
    return differ == 0;
}

[[gnu::always_inline]] inline bool SameColouring(const CStyleRunList& old, const CGenericParserStyleRunList& runs)
{
    if (!SameRunBytes(old, runs))
        return false;
    const auto* generic = AsGenericRuns(&old);
    const int32_t state = generic ? generic->GetLineEndingState() : kEndsInNormalText;
    if (state != runs.GetLineEndingState())
        return false;
    return state != kEndsInInlineComment || generic->GetExpectedClosingEntry() == runs.GetExpectedClosingEntry();
}

} // namespace

[[gnu::always_inline]] inline int32_t CGenericLanguageAnalyzer::AdvanceLine()
{
    if (fLineOpen) {
        const CStyleRunList* old = fOldRunsKnown ? fOldRuns : fHelper->GetRunInformation(fLineNumber);
        const bool same = old && SameColouring(*old, fWorkRuns);
        // A line whose colouring and ending state came out as before, and which holds code,
        // ends an edit's pass.
        if (fStopEarlyMode && fLineNumber >= fFirstChangedLine && same &&
            (old->GetLength() > 0 || fWorkRuns.GetLength() > 0) && fCodeSeen)
            fStoppedEarly = true;
        // The helper has the line drawn again when its colouring differs.
        if (!same)
            fHelper->SetRunInformation(fLineNumber, CGenericParserStyleRunList::NewCopy(fWorkRuns));
    }
    fLineOpen = false;
    return ++fLineNumber;
}

bool CGenericLanguageAnalyzer::CanStopAnalyzing() const
{
    return fLineNumber > fEndLine || (fStopEarlyMode && fStoppedEarly);
}

// Leaves the current line for the next one, inside a string that runs on. False ends the pass.
bool CGenericLanguageAnalyzer::MoveToNextLineForString()
{
    AdvanceLine();
    const TAnalyzerLine next = CanStopAnalyzing() ? TAnalyzerLine() : LineToColour(fLineNumber);
    if (!next.line) {
        fPassEnded = true;
        return false;
    }
    SetUpForNewLine(next, fLineNumber);
    return true;
}

bool CGenericLanguageAnalyzer::ScanQuotedString()
{
    const char c = fText[fScan];
    for (const stQuoteDescriptor& quote : fQuotes) {
        if (quote.delimiter == c) {
            ++fScan;
            return ScanWithinString(quote);
        }
    }
    return false;
}

bool CGenericLanguageAnalyzer::ScanWithinString(const stQuoteDescriptor& quote)
{
    const size_t index = static_cast<size_t>(&quote - fQuotes.data());
    const unsigned char* stops = index < fStringStops.size() ? fStringStops[index].data() : nullptr;
    const bool escapes = stops && fQuoteHasEscapes[index];
    const int32_t* escapeLengths = stops ? fEscapeLengths[index].data() : nullptr;
    const int escapeCount = stops ? static_cast<int>(fEscapeLengths[index].size()) : quote.escapeCount;
    for (;;) {
        // Plain characters of the string, up to its delimiter, an escape or the effective end.
        if (stops && fScan < fEffectiveEnd) {
            if (!escapes) {
                const void* at = std::memchr(fText + fScan, quote.delimiter, static_cast<size_t>(fEffectiveEnd - fScan));
                fScan = at ? static_cast<int32_t>(static_cast<const char*>(at) - fText) : fEffectiveEnd;
            } else {
                // In locals: the text's bytes could be the analyzer's own for all the compiler knows.
                const unsigned char* const text = reinterpret_cast<const unsigned char*>(fText);
                const int32_t end = fEffectiveEnd;
                int32_t at = fScan;
                // Four bytes to a test of the end.
                for (; at + 4 <= end; at += 4) {
                    if (stops[text[at]])
                        break;
                    if (stops[text[at + 1]]) {
                        at += 1;
                        break;
                    }
                    if (stops[text[at + 2]]) {
                        at += 2;
                        break;
                    }
                    if (stops[text[at + 3]]) {
                        at += 3;
                        break;
                    }
                }
                while (at < end && !stops[text[at]])
                    ++at;
                fScan = at;
            }
        }
        if (fScan >= fEffectiveEnd) {
            if (fEOLContinuation) {
                fWorkRuns.SetRunInOrder(fRunStart, fEffectiveEnd - fRunStart, kStyleQuote);
                if (fLineNumber >= fEndLine)
                    return false;
                if (!MoveToNextLineForString())
                    return false;
                fRunStart = fScan;
                continue;
            }
            fWorkRuns.SetRunInOrder(fRunStart, fLineEnd - fRunStart, kStyleQuote);
            fScan = fLineEnd;
            if (!quote.continuable && IsSOLContinuation(fLineNumber + 1) != kAnswerYes)
                return false;
            if (fLineNumber >= fEndLine)
                return false;
            if (!MoveToNextLineForString())
                return false;
            fRunStart = fScan;
            if (quote.reopenContinuation) {
                int32_t at = fScan;
                const int32_t end = fLineEnd;
                const char* const text = fText;
                while (at < end && text[at] == ' ')
                    ++at;
                fScan = at;
                if (fScan >= fLineEnd || fText[fScan] != quote.delimiter)
                    return false;
                // The reopening delimiter belongs to the string.
                fRunStart = fScan;
                ++fScan;
            }
            continue;
        }
        const char c = fText[fScan];
        if (c == quote.delimiter) {
            if (quote.doubledDelimiterEscape && fScan + 1 < fLineEnd && fText[fScan + 1] == quote.delimiter) {
                fScan += 2;
            } else {
                ++fScan;
                fWorkRuns.SetRunInOrder(fRunStart, fScan - fRunStart, kStyleQuote);
                return true;
            }
        } else if (c != 0 && (stops ? stops[static_cast<unsigned char>(c)] != 0 : std::strchr(quote.escapeStarters, c) != nullptr)) {
            // (Past the delimiter, the stops are the escapes' first bytes.)
            bool matched = false;
            for (int i = 0; i < escapeCount; ++i) {
                const int32_t length =
                    escapeLengths ? escapeLengths[i] : static_cast<int32_t>(std::strlen(quote.escapes[i]));
                // Only up to the line's last character: an escape that would take it does not match.
                if (length == 0 || fScan + length >= fLineEnd)
                    continue;
                const char* const at = fText + fScan;
                int32_t same = 0;
                while (same < length && at[same] == quote.escapes[i][same])
                    ++same;
                if (same < length)
                    continue;
                matched = true;
                fScan += length;
                if (fScan == fLineEnd - 1 && fEOLContinuation) {
                    // The last character is escaped, so it continues nothing.
                    fEOLContinuation = false;
                    fEffectiveEnd = fLineEnd;
                }
                if (fScan < fLineEnd)
                    ++fScan;
                break;
            }
            if (!matched)
                ++fScan;
        } else {
            ++fScan;
        }
    }
}

[[gnu::always_inline]] inline bool CGenericLanguageAnalyzer::IsNonpositionalCommentStart(const stCommentDescriptor& comment) const
{
    if (fLineEnd - fScan < comment.openingLength || comment.openingLength <= 0)
        return false;
    // The opening is compared as tcmemcmp compares (fKeywordFold folds letters when case is not
    // significant), in place.
    switch (comment.kind) {
    case kCommentEndOfLine:
    case kCommentInline:
        return OpeningAt(comment.opening, comment.openingLength);
    case kCommentInlineKeyword:
        return OpeningAt(comment.opening, comment.openingLength) && fScan + comment.openingLength < fLineEnd &&
               !IsIDChar(fText[fScan + comment.openingLength]);
    default:
        return false;
    }
}

bool CGenericLanguageAnalyzer::ScanComment()
{
    bool result = false;
    for (size_t entry = 0; entry < fComments.size() && !fPassEnded; ++entry) {
        const stCommentDescriptor& comment = fComments[entry];
        if (comment.kind != kCommentEndOfLine && comment.kind != kCommentInline &&
            comment.kind != kCommentInlineKeyword)
            continue;
        if (!IsNonpositionalCommentStart(comment))
            continue;
        result = true;
        if (comment.kind == kCommentEndOfLine) {
            fWorkRuns.SetRunInOrder(fScan, fLineEnd - fScan, kStyleComment);
            fScan = fLineEnd;
            continue;
        }
        fRunStart = fScan;
        fScan += comment.openingLength;
        int32_t found = FindText(fText, fScan, fLineEnd, comment.closing, comment.closingLength);
        if (found >= 0) {
            fScan = found + comment.closingLength;
            fWorkRuns.SetRunInOrder(fRunStart, fScan - fRunStart, kStyleComment);
            continue;
        }
        fWorkRuns.SetRunInOrder(fRunStart, fLineEnd - fRunStart, kStyleComment);
        fWorkRuns.SetLineEndingState(kEndsInInlineComment, static_cast<int32_t>(entry));
        fScan = fLineEnd;
        // The comment runs on over the following lines, which are coloured exactly as a pass
        // starting on one of them from this line's ending state colours them.
        if (!NextLineInComment() || !FindEndOfLinearComment(static_cast<int32_t>(entry)))
            fPassEnded = true;
    }
    return result;
}

// Leaves the current line, inside a comment, for the next one. False when the pass cannot go on.
bool CGenericLanguageAnalyzer::NextLineInComment()
{
    if (fLineNumber + 1 > fEndLine)
        return false;
    AdvanceLine();
    const TAnalyzerLine next = LineToColour(fLineNumber);
    if (!next.line)
        return false;
    SetUpForNewLine(next, fLineNumber);
    return true;
}

// The current line starts inside the comment of the entry: colours up to its closing text, line
// by line. A line that is a comment by its position is wholly comment and stays inside.
bool CGenericLanguageAnalyzer::FindEndOfLinearComment(int32_t entry)
{
    if (entry < 0 || entry >= static_cast<int32_t>(fComments.size()))
        return false;
    const stCommentDescriptor& comment = fComments[static_cast<size_t>(entry)];
    for (;;) {
        // fLine is line fLineNumber, at hand.
        if (!((!fInitialized || fHasPositionalComments) && LineIsPositionalComment(fLine))) {
            int32_t found = FindText(fText, fScan, fLineEnd, comment.closing, comment.closingLength);
            if (found >= 0) {
                fScan = found + comment.closingLength;
                fWorkRuns.SetRunInOrder(0, fScan, kStyleComment);
                return true;
            }
        }
        fWorkRuns.SetRunInOrder(0, fLineEnd, kStyleComment);
        fWorkRuns.SetLineEndingState(kEndsInInlineComment, entry);
        fScan = fLineEnd;
        if (!NextLineInComment())
            return false;
    }
}

bool CGenericLanguageAnalyzer::NextCharacterInLogicalLine()
{
    ++fScan;
    if (!fEOLContinuation || fScan != fEffectiveEnd)
        return true;
    // The token runs on over the continuation to the next line that is not a positional comment.
    int32_t n = fLineNumber + 1;
    const TCoreRorudLine* next = nullptr;
    for (;; ++n) {
        next = fHelper->GetLineReference(n);
        if (!next || IsPositionalComment(n) != kAnswerYes)
            break;
    }
    if (!next)
        return false;
    AdvanceLine();
    SetUpForNewLine(next, n);
    return true;
}

void CGenericLanguageAnalyzer::CollectTokenInLine(int32_t end)
{
    const int32_t start = fScan;
    fScan = end;
    const size_t length = static_cast<size_t>(end - start);
    // A token whose first and last bytes and length no keyword has is not looked up.
    const unsigned char* text = reinterpret_cast<const unsigned char*>(fText);
    if (!fKeywordSet || !MayBeKeyword(text + start, length))
        return;
    // The line's text ends in a zero byte, which may be read too.
    if (TokenInTextIsKeyword(text + start, length, text + fLineEnd + 1))
        fWorkRuns.SetRunInOrder(start, end - start, kStyleKeyword);
}

void CGenericLanguageAnalyzer::CollectToken()
{
    // Most tokens end on their line: they are looked up where they stand. Only one that reaches
    // the continuation character of a continued line is collected across lines.
    if (fScan == fRunStart && fTokenStartLine == fLineNumber) {
        const unsigned char* text = reinterpret_cast<const unsigned char*>(fText);
        const int32_t lineEnd = fLineEnd;
        int32_t end = fScan;
        while (end < lineEnd && (fByteClass[text[end]] & kByteToken))
            ++end;
        if (end > fScan && (!fEOLContinuation || fScan >= fEffectiveEnd || end < fEffectiveEnd)) {
            CollectTokenInLine(end);
            return;
        }
    }
    const int32_t tokenStartColumn = fRunStart;
    int32_t length = 0;
    while (fScan < fLineEnd && (fByteClass[static_cast<unsigned char>(fText[fScan])] & kByteToken)) {
        if (!AdjustBufferSize(&fTokenBuffer, &fTokenBufferSize, length + 1, 128)) {
            fPassEnded = true;
            return;
        }
        fTokenBuffer[length++] = fText[fScan];
        if (!NextCharacterInLogicalLine())
            break;
    }
    if (length == 0) {
        ++fScan;
        return;
    }
    if (!TokenIsKeyword(fTokenBuffer, static_cast<size_t>(length)))
        return;
    if (fTokenStartLine != fLineNumber) {
        for (int32_t n = fTokenStartLine; n < fLineNumber; ++n) {
            CStyleRunList* runs = fHelper->GetRunInformation(n);
            if (!runs || (n != fTokenStartLine && IsPositionalComment(n) == kAnswerYes))
                continue;
            const int32_t from = n == fTokenStartLine ? tokenStartColumn : 0;
            runs->SetRun(from, runs->GetLength() - from, kStyleKeyword);
            // Those lines were already left: have them drawn again.
            fHelper->SetRunInformationChanged(n);
        }
        fWorkRuns.SetRunInOrder(fStartColumn, fScan - fStartColumn, kStyleKeyword);
    } else {
        fWorkRuns.SetRunInOrder(tokenStartColumn, fScan - tokenStartColumn, kStyleKeyword);
    }
}

[[gnu::always_inline]] inline void CGenericLanguageAnalyzer::ScanCode()
{
    const unsigned char* const text = reinterpret_cast<const unsigned char*>(fText);
    const unsigned char* const scanClass = fScanClass;
    const unsigned char* p = text + fScan;
    const unsigned char* lastToken = nullptr;
    // Whether a token may have to be left to CollectToken (see below).
    const bool hazards = fZeroIsToken || fEOLContinuation;
    if constexpr (std::endian::native == std::endian::little) {
        // A line's indentation, eight spaces at a time (as far as its text and the zero byte
        // after it go), when there are two spaces to begin with.
        const unsigned char* const limit = text + fLineEnd + 1;
        while (p[0] == ' ' && p[1] == ' ' && p + 8 <= limit) {
            const uint64_t others = LoadWord(p) ^ 0x2020202020202020ull;
            if (others) {
                p += std::countr_zero(others) / 8;
                break;
            }
            p += 8;
        }
    }
    // Where the bytes passed over begin: whether any was code is asked only when no token was met.
    const unsigned char* const passedFrom = p;
    for (;;) {
        // The zero byte after the line's last stops the scan at the latest.
        unsigned char byteClass = scanClass[*p];
        while (!(byteClass & kScanStop))
            byteClass = scanClass[*++p];
        if (!(byteClass & kScanTokenStart))
            break;
        const unsigned char* const start = p;
        // The token's bytes, four at a time (a zero byte ends it at the latest).
        ++p;
        for (;;) {
            if (!(scanClass[p[0]] & kScanToken))
                break;
            if (!(scanClass[p[1]] & kScanToken)) {
                p += 1;
                break;
            }
            if (!(scanClass[p[2]] & kScanToken)) {
                p += 2;
                break;
            }
            if (!(scanClass[p[3]] & kScanToken)) {
                p += 3;
                break;
            }
            p += 4;
        }
        // A token that goes on over a zero byte, or reaches the continuation character of a
        // continued line, is left to CollectToken.
        if (hazards) {
            const int32_t tokenStart = static_cast<int32_t>(start - text);
            const int32_t tokenEnd = static_cast<int32_t>(p - text);
            // (The byte's class tells a zero byte: the loop above has it at hand.)
            if ((fZeroIsToken && (scanClass[*p] & kScanZero) && tokenEnd < fLineEnd) ||
                (fEOLContinuation && tokenStart < fEffectiveEnd && tokenEnd >= fEffectiveEnd)) {
                p = start;
                break;
            }
        }
        lastToken = start;
        const size_t length = static_cast<size_t>(p - start);
        // A token whose first and last bytes and length no keyword has is not looked up.
        if (MayBeKeyword(start, length) && TokenIsKeywordHere(start, length, text + fLineEnd + 1))
            fWorkRuns.SetRunInOrder(static_cast<int32_t>(start - text), static_cast<int32_t>(length), kStyleKeyword);
    }
    fScan = static_cast<int32_t>(p - text);
    if (lastToken) {
        fCodeSeen = true;
        fRunStart = static_cast<int32_t>(lastToken - text);
        fTokenStartLine = fLineNumber;
    } else if (!fCodeSeen) {
        // Without a token, only bytes that stop nothing were passed over.
        for (const unsigned char* q = passedFrom; q < p; ++q) {
            if (scanClass[*q] & kScanCode) {
                fCodeSeen = true;
                break;
            }
        }
    }
}

void CGenericLanguageAnalyzer::RunPass(int32_t first, int32_t count, int32_t maxLines, etStopEarlyFlag stopEarly)
{
    if (!fInitialized)
        FinishInitialization();
    fNewRuns = nullptr;
    fPassEnded = false;
    fLineOpen = false;
    fStopEarlyMode = stopEarly == kStopEarly;
    fStoppedEarly = false;
    fFirstChangedLine = fStopEarlyMode ? std::max(first, 0) : 0;

    bool scanFromHere = false;   // the current line is part-scanned already
    if (first <= 0) {
        const TAnalyzerLine line = LineToColour(0);
        if (!line.line)
            return;
        SetUpForNewLine(line, 0);
    } else {
        // The line before and the first line, with their runs.
        TAnalyzerLine at[2];
        fHelper->GetLinesToColour(first - 1, 2, at);
        // Line first's text and runs are read soon (the runs last, when the line is left): they
        // are fetched while the line before is looked at.
        if (at[1].line) {
            __builtin_prefetch(at[1].line->GetBytes());
            PrefetchRuns(at[1].runs);
        }
        const TCoreRorudLine* before = at[0].line;
        if (!before)
            return;
        const auto* previous = AsGenericRuns(at[0].runs);
        if (previous && previous->GetLineEndingState() == kEndsInInlineComment) {
            if (!at[1].line)
                return;
            fEndLine = ClampedSum(first, maxLines);
            SetUpForNewLine(at[1], first);
            fRunStart = 0;
            if (!FindEndOfLinearComment(previous->GetExpectedClosingEntry()))
                return;
            scanFromHere = true;
        } else {
            int32_t start = 0;
            const int32_t lowest = ClampedSum(first, -static_cast<int64_t>(fHorizon));
            const TCoreRorudLine* startLine = nullptr;
            // Most often line first begins its logical line, which the line before it tells at once
            // (as FindLogicalLineStart asks first).
            int32_t column = 0;
            if (first >= 2 && first - 1 >= lowest && fHasEOLContinuation && !fHasPositionalComments &&
                !EndsInContinuation(fByteClass, kByteBlank, kByteEOLContinuation, before, column)) {
                startLine = at[1].line;
                if (!startLine)
                    return;
                start = first;
            } else if (first >= 2 && first >= lowest && !fHasEOLContinuation && !fContinuations.empty() &&
                       fSOLContinuationTest.column >= 0 && (startLine = at[1].line) != nullptr &&
                       !fSOLContinuationTest.Answer(startLine->GetBytes(), startLine->GetLength())) {
                // Or the line itself, which does not continue the one before.
                start = first;
            } else if (!FindLogicalLineStart(lowest, first, start, before, &startLine)) {
                // The logical line's start is out of reach: only lines that are wholly comments by
                // their position can be coloured now.
                for (int32_t n = first; n < ClampedSum(first, std::max(count, 1)); ++n) {
                    const TCoreRorudLine* line = fHelper->GetLineReference(n);
                    if (!line || fHelper->GetRunInformation(n))
                        break;
                    if (IsPositionalComment(n) == kAnswerYes)
                        fHelper->SetRunInformation(n, new CGenericParserStyleRunList(line->GetLength(), kStyleComment));
                }
                return;
            }
            if (!startLine)
                return;
            // Runs set on the way back to the logical line's start are asked for when it is left.
            if (start == first && startLine == at[1].line)
                SetUpForNewLine(at[1], first);
            else
                SetUpForNewLine(startLine, start);
        }
    }
    fEndLine = ClampedSum(std::max(fLineNumber, first), maxLines);

    for (;;) {
        if (!scanFromHere && fHasPositionalComments &&
            (fPositionalCommentTest.column >= 0 ? fPositionalCommentTest.Answer(fText, fLineEnd) : LineIsPositionalComment(fLine))) {
            fWorkRuns.SetRunInOrder(0, fLineEnd, kStyleComment);
        } else {
            while (fScan < fLineEnd && !fPassEnded) {
                ScanCode();
                if (fScan >= fLineEnd)
                    break;
                const unsigned char byteClass = fByteClass[static_cast<unsigned char>(fText[fScan])];
                if (!(byteClass & (kByteToken | kByteSpecial))) {
                    // A zero byte: code.
                    fCodeSeen = true;
                    ++fScan;
                    continue;
                }
                if (!(byteClass & kByteSpecial)) {
                    // A token that runs over the continuation to the next line.
                    fRunStart = fScan;
                    fTokenStartLine = fLineNumber;
                    fCodeSeen = true;
                    CollectToken();
                    continue;
                }
                fRunStart = fScan;
                fTokenStartLine = fLineNumber;
                if ((byteClass & kByteQuote) && (ScanQuotedString() || fPassEnded))
                    continue;
                // A string that stopped early leaves the scan elsewhere (perhaps on a later line).
                if (fScan < fLineEnd && (fByteClass[static_cast<unsigned char>(fText[fScan])] & kByteCommentStart) &&
                    (ScanComment() || fPassEnded))
                    continue;
                if (fScan >= fLineEnd)
                    break;
                fRunStart = fScan;
                fTokenStartLine = fLineNumber;
                fCodeSeen = true;
                if (fByteClass[static_cast<unsigned char>(fText[fScan])] & kByteToken)
                    CollectToken();
                else
                    ++fScan;
            }
        }
        scanFromHere = false;
        if (fPassEnded)
            break;
        const int32_t next = AdvanceLine();
        if (next >= fEndLine || (fStopEarlyMode && fStoppedEarly && next > ClampedSum(first, static_cast<int64_t>(count) - 1)))
            break;
        const TAnalyzerLine line = LineToColour(next);
        if (!line.line)
            break;
        SetUpForNewLine(line, next);
    }
}

bool CGenericLanguageAnalyzer::AnalyzeRange(int32_t first, int32_t count, int32_t maxLines,
                                            etStopEarlyFlag stopEarly)
{
    if (!fHelper)
        return true;
    RunPass(first, count, maxLines, stopEarly);
    // A line left in the middle when the pass ended is drawn again all the same.
    if (fLineOpen)
        AdvanceLine();
    fNewRuns = nullptr;
    // A small token buffer serves the next pass; one grown for a huge token is given back.
    if (fTokenBufferSize > kKeptTokenBufferSize) {
        delete[] fTokenBuffer;
        fTokenBuffer = nullptr;
        fTokenBufferSize = 0;
    }
    return true;
}
