// Language analyzers: colour the lines of a document by the rules of a language definition.
// CGenericLanguageAnalyzer holds a definition read from an XML language file (langdef.cpp) and
// scans lines with it (analyzer.cpp), storing one style-run list per line through a helper.
#pragma once

#include "foundation/rorudline.h"
#include "platform/core/cstring.h"
#include "syntax/charmap.h"
#include "syntax/stylerun.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Receives each problem found while reading a definition file: the caller's context, the line
// of the file (0 when none), the text and its length.
typedef void (*LanguageErrorCallback)(void* context, int32_t line, const char* text, int32_t length);

struct stQuoteDescriptor {
    static const int kMaxEscapes = 10;
    static const int kMaxEscapeLength = 7;
    char delimiter = 0;
    bool doubledDelimiterEscape = false;
    int32_t escapeCount = 0;
    char escapes[kMaxEscapes][kMaxEscapeLength + 1] = {};
    bool continuable = false;
    bool reopenContinuation = false;
    char escapeStarters[kMaxEscapes + 1] = {};
};

enum {
    kCommentEndOfLine = 1,
    kCommentLineDesignatorText = 2,
    kCommentInline = 3,
    kCommentLineDesignatorAny = 4,
    kCommentInlineKeyword = 5
};

struct stCommentDescriptor {
    static const int kMaxText = 15;
    int32_t kind = 0;
    int32_t position = 0;
    char opening[kMaxText + 1] = {};
    int32_t openingLength = 0;
    char closing[kMaxText + 1] = {};
    int32_t closingLength = 0;
};

enum {
    kContinuationTermination = 1,
    kContinuationFirstNonblank = 2,
    kContinuationCharAtPosition = 3,
    kContinuationAnyAtPosition = 4
};

struct stContinuationDescriptor {
    int32_t kind = 0;
    int32_t position = 0;
    char character = 0;
};

enum etAnalyzerAnswer { kAnswerNoLine = 0, kAnswerNo = 1, kAnswerYes = 2 };
enum etStopEarlyFlag { kAnalyzeWholeRange = 0, kStopEarly = 1 };

// A line as an analyzer colours it: the line (null when the helper has none) and the runs it
// holds (when there is a line: what GetRunInformation answers for it).
struct TAnalyzerLine {
    const TCoreRorudLine* line = nullptr;
    CStyleRunList* runs = nullptr;
};

// What an analyzer needs of the lines it colours; a document implements it over its line cache.
class CLanguageAnalyzerHelper {
public:
    virtual ~CLanguageAnalyzerHelper() = default;
    virtual const TCoreRorudLine* GetLineReference(int32_t line) = 0;
    // Lines first .. first + count - 1, each as GetLineReference and GetRunInformation answer
    // for it, in one call (the analyzer asks for a line and its runs, and often for the line
    // before, as it begins a line).
    virtual void GetLinesToColour(int32_t first, int32_t count, TAnalyzerLine* lines);
    virtual int32_t GetLineCount() = 0;
    virtual void SetDivisionMarker(int32_t line, int32_t column, const char* text) = 0;
    // Takes ownership of the runs.
    virtual void SetRunInformation(int32_t line, CStyleRunList* runs) = 0;
    virtual void SetRunInformationChanged(int32_t line) = 0;
    virtual CStyleRunList* GetRunInformation(int32_t line) = 0;
    virtual void InvalidateRunInformation(int32_t first, int32_t count) = 0;
    virtual int32_t EarliestValidLineBefore(int32_t line, int32_t maxBack) = 0;
    virtual void Attached() = 0;
    virtual void Detached() = 0;
};

class CLanguageAnalyzer {
public:
    CLanguageAnalyzer() = default;
    virtual ~CLanguageAnalyzer() = default;

    virtual void SetHelper(CLanguageAnalyzerHelper* helper) { fHelper = helper; }
    virtual bool LineChanged(int32_t first, int32_t count, int32_t maxLines) = 0;
    virtual bool ScrollChange(int32_t first, int32_t count) = 0;
    virtual bool CanHandleThisFile(const char* fileName) const = 0;
    virtual bool CanHandleThisLanguageCode(int32_t code) const = 0;
    virtual CString GetName() const = 0;
    virtual CLanguageAnalyzer* Clone() const = 0;
    virtual int32_t GetLanguageCode() const = 0;
    virtual bool IsIDChar(char c) const = 0;

    CLanguageAnalyzerHelper* GetHelper() const { return fHelper; }

protected:
    CLanguageAnalyzerHelper* fHelper = nullptr;
};

class CGenericLanguageAnalyzer : public CLanguageAnalyzer {
public:
    explicit CGenericLanguageAnalyzer(CLanguageAnalyzerHelper* helper = nullptr);
    ~CGenericLanguageAnalyzer() override;
    CGenericLanguageAnalyzer(const CGenericLanguageAnalyzer&) = delete;
    CGenericLanguageAnalyzer& operator=(const CGenericLanguageAnalyzer&) = delete;

    // Reads a definition file; true when the whole file was read. Problems go to the callback.
    virtual bool SetLanguagePattern(const char* path, LanguageErrorCallback callback, void* context);
    // The same for a definition already in memory (sourceName names it in the parser's messages).
    bool SetLanguagePatternFromBuffer(const char* bytes, size_t length, const char* sourceName,
                                      LanguageErrorCallback callback, void* context);

    bool LineChanged(int32_t first, int32_t count, int32_t maxLines) override;
    bool ScrollChange(int32_t first, int32_t count) override;
    bool CanHandleThisFile(const char* fileName) const override;
    bool CanHandleThisLanguageCode(int32_t code) const override;
    CString GetName() const override { return fName; }
    CLanguageAnalyzer* Clone() const override;
    int32_t GetLanguageCode() const override { return fLanguageCodes.empty() ? -1 : fLanguageCodes[0]; }
    bool IsIDChar(char c) const override { return fTokenChars->CharIsInMap(static_cast<unsigned char>(c)); }

    virtual int tcmemcmp(const char* a, const char* b, size_t length) const;

    // The definition, read only.
    const std::vector<int32_t>& GetLanguageCodes() const { return fLanguageCodes; }
    int32_t GetHorizon() const { return fHorizon; }
    int32_t GetStartColumn() const { return fStartColumn; }
    bool IsCaseSignificant() const { return fCaseSignificant; }
    bool IsInitialized() const { return fInitialized; }
    const std::vector<stQuoteDescriptor>& GetQuotes() const { return fQuotes; }
    const std::vector<stCommentDescriptor>& GetComments() const { return fComments; }
    const std::vector<stContinuationDescriptor>& GetContinuations() const { return fContinuations; }
    const std::vector<CString>& GetKeywords() const { return fKeywords; }
    const std::vector<CString>& GetExtensions() const { return fExtensions; }
    bool TokenIsKeyword(const char* token, size_t length) const;

    // The built-in C definition.
    void SetForC();

    // Analyses lines first .. first + count - 1 (and on, while strings, comments and continued
    // tokens carry on, at most maxLines beyond); in stop-early mode ends as soon as a line after
    // the range comes out as it was.
    virtual bool AnalyzeRange(int32_t first, int32_t count, int32_t maxLines, etStopEarlyFlag stopEarly);

    etAnalyzerAnswer IsSOLContinuation(int32_t line);
    etAnalyzerAnswer HasEOLContinuation(int32_t line, int32_t& column);
    etAnalyzerAnswer IsPositionalComment(int32_t line);
    bool IsEOLContinuationCharacter(char c) const;
    // 0 when no start was found; otherwise start is the first line of the logical line.
    int FindFirstNoncontinuationLine(int32_t lowest, int32_t last, int32_t first, int32_t& start);

    static char GetLastNonblankCharacter(const TCoreRorudLine* line, int32_t& column);
    static char GetFirstNonblankCharacter(const TCoreRorudLine* line);
    // Makes the buffer larger than needed when it is not: needed plus the larger of extra and
    // needed bytes, contents kept (so it at least doubles).
    static bool AdjustBufferSize(char** buffer, int32_t* size, int32_t needed, int32_t extra);

protected:
    virtual void FinishInitialization();
    virtual bool FindEndOfLinearComment(int32_t entry);
    bool IsNonpositionalCommentStart(const stCommentDescriptor& comment) const;
    bool ScanQuotedString();
    bool ScanComment();
    bool ScanWithinString(const stQuoteDescriptor& quote);
    void SetUpForNewLine(const TCoreRorudLine* line, int32_t lineNumber);
    // The same for a line whose runs are at hand (the line not null).
    void SetUpForNewLine(const TAnalyzerLine& line, int32_t lineNumber);
    // The line and its runs, as the helper has them.
    TAnalyzerLine LineToColour(int32_t lineNumber)
    {
        TAnalyzerLine line;
        fHelper->GetLinesToColour(lineNumber, 1, &line);
        return line;
    }
    int32_t AdvanceLine();
    bool CanStopAnalyzing() const;
    bool NextCharacterInLogicalLine();
    bool MoveToNextLineForString();
    bool NextLineInComment();
    void CollectToken();
    // From the scan position: passes over blanks, code and the tokens that end on the line,
    // colouring keywords, up to the line end or a byte the caller must look at (one that may begin
    // a string or comment, a token that runs over a continuation, a zero byte).
    void ScanCode();
    void RunPass(int32_t first, int32_t count, int32_t maxLines, etStopEarlyFlag stopEarly);
    // The same questions about a line already at hand.
    bool LineIsPositionalComment(const TCoreRorudLine* line) const;
    bool LineHasEOLContinuation(const TCoreRorudLine* line, int32_t& column) const;
    bool LineIsSOLContinuation(const TCoreRorudLine* line) const;
    // FindFirstNoncontinuationLine, with line first - 1 at hand when before is not null; gives
    // the start line too (null when the helper has none) when startLine is not null.
    int FindLogicalLineStart(int32_t lowest, int32_t first, int32_t& start, const TCoreRorudLine* before,
                             const TCoreRorudLine** startLine);
    // A token wholly inside the current line, from the scan position: coloured when a keyword.
    void CollectTokenInLine(int32_t end);
    void ProcessSemanticErrorFromResource(LanguageErrorCallback callback, void* context, UINT stringId,
                                          const char* text1 = nullptr, const char* text2 = nullptr,
                                          const char* text3 = nullptr, const char* text4 = nullptr,
                                          const char* text5 = nullptr);

    friend class TLanguageDefinitionReader;

    // The definition.
    CString fName;
    std::vector<int32_t> fLanguageCodes;
    bool fInitialized = false;
    int32_t fHorizon = 100;
    std::vector<stQuoteDescriptor> fQuotes;
    std::vector<stCommentDescriptor> fComments;
    std::vector<stContinuationDescriptor> fContinuations;
    bool fHasSOLContinuation = false;
    bool fHasEOLContinuation = false;
    bool fCaseSignificant = false;
    std::unique_ptr<TCharMap> fTokenChars;
    int32_t fStartColumn = 0;
    std::vector<CString> fKeywords;
    std::vector<CString> fExtensions;
    std::unique_ptr<TCaseControlledHashMap> fKeywordSet;

    // Tables derived with the keyword set, read for every byte and token scanned. The byte tables
    // below (fByteClass, fScanClass, fKeywordFold, fKeywordLengthsByFirst, fKeywordEnds) are all
    // written whole by FinishInitialization and read only once fInitialized is set, so they are
    // left unset until then: a definition loaded but never used to colour (most of them, in most
    // sessions) then costs neither their 10 KB of writes nor the memory pages under them.
    enum : unsigned char {
        kByteBlank = 0x01,          // isspace
        kByteToken = 0x02,          // a token character
        kByteQuote = 0x04,          // some quote's delimiter
        kByteCommentStart = 0x08,   // the first byte of an end-of-line or inline comment's opening
        kByteEOLContinuation = 0x10,   // the character of an end-of-line continuation
        kByteSpecial = kByteQuote | kByteCommentStart
    };
    unsigned char fByteClass[256];
    // The same, as the scan of code between strings and comments reads it (ScanCode).
    enum : unsigned char {
        kScanStop = 0x01,         // ends a stretch of blanks and code: may begin a token, string or comment, or is zero
        kScanCode = 0x02,         // code: not blank (a zero byte included)
        kScanTokenStart = 0x04,   // begins a token that is all there is to begin there (not zero)
        kScanToken = 0x08,        // goes on with a token (not zero)
        kScanZero = 0x10          // zero
    };
    unsigned char fScanClass[256];
    bool fZeroIsToken = false;
    // Per quote: the bytes that stop a run of plain string characters (its delimiter and the first
    // bytes of its escapes), and whether it has escapes at all.
    std::vector<std::vector<unsigned char>> fStringStops;
    std::vector<bool> fQuoteHasEscapes;
    // Per quote: the length of each escape.
    std::vector<std::vector<int32_t>> fEscapeLengths;
    // Whether the text at the scan position begins with the opening (case as the definition has it).
    bool OpeningAt(const char* opening, int32_t length) const
    {
        const unsigned char* text = reinterpret_cast<const unsigned char*>(fText) + fScan;
        const unsigned char* with = reinterpret_cast<const unsigned char*>(opening);
        for (int32_t i = 0; i < length; ++i)
            if (fKeywordFold[text[i]] != fKeywordFold[with[i]])
                return false;
        return true;
    }
    bool fHasPositionalComments = false;
    // A question about one column of a line answered from a table of its byte (when the
    // definition's rules for it all look at the same column): column -1 when they do not, or
    // there is no such rule.
    struct TColumnTest {
        int32_t column = -1;
        unsigned char yes[256] = {};
        bool Answer(const char* text, int32_t length) const
        {
            return column < length && yes[static_cast<unsigned char>(text[column])] != 0;
        }
    };
    TColumnTest fPositionalCommentTest;   // LineIsPositionalComment
    TColumnTest fSOLContinuationTest;     // LineIsSOLContinuation
    void BuildColumnTests();
    // The keywords (letters folded when case is not significant) in an open-addressed table; a
    // keyword's first 16 folded bytes, packed into two words (byte i at bits 8 * (i % 8), zero
    // beyond its end), and its length are compared at once, any further bytes one by one.
    std::string fKeywordBytes;
    std::vector<uint32_t> fKeywordStarts;   // offsets into fKeywordBytes, one past the last too
    struct TKeywordKey {
        uint64_t word[2];
        uint32_t length;
    };
    struct TKeywordSlot {
        uint64_t word[2];   // the keyword's key
        uint32_t length;
        uint32_t entry;     // the keyword's index + 1; 0 for an empty slot
    };
    std::vector<TKeywordSlot> fKeywordSlots;
    size_t fKeywordSlotMask = 0;   // the table's size - 1 (a power of two)
    size_t fKeywordMinLength = 0;
    size_t fKeywordMaxLength = 0;
    void BuildKeywordTable();
    bool TokenIsKeywordFast(const char* token, size_t length) const;
    // The key of the token's bytes; bytes up to limit (past the token's end) may be read at once.
    TKeywordKey KeyOf(const unsigned char* token, size_t length, const unsigned char* limit) const;
    // The lookup with the token's key already taken.
    bool TokenIsKeywordKeyed(const unsigned char* token, const TKeywordKey& key) const;
    // Whether a token of the line's text is a keyword (its key taken from its bytes, those up to
    // limit readable): kept out of the scanning loops.
    [[gnu::noinline]] bool TokenInTextIsKeyword(const unsigned char* token, size_t length, const unsigned char* limit) const;
    bool TokenIsKeywordHere(const unsigned char* token, size_t length, const unsigned char* limit) const;
    static size_t KeywordSlotHash(const TKeywordKey& key, const unsigned char* foldedTail, size_t tailLength,
                                  const unsigned char* fold);
    unsigned char fKeywordFold[256];   // each byte as keywords are compared: letters folded or not
    // Per byte: the lengths (LengthBit) of the keywords that may begin with it.
    uint32_t fKeywordLengthsByFirst[256];
    // Lengths 32 apart share a bit (a token and a keyword of the same length always have the same).
    static uint32_t LengthBit(size_t length) { return uint32_t(1) << (length & 31); }
    // One bit per pair of (folded) first and last bytes: set when some keyword has that pair.
    uint64_t fKeywordEnds[65536 / 64];
    // Whether a token may be a keyword for its first byte, its last and its length: only then is
    // it looked up.
    bool MayBeKeyword(const unsigned char* token, size_t length) const
    {
        if (!(fKeywordLengthsByFirst[token[0]] & LengthBit(length)))
            return false;
        const unsigned pair = unsigned(fKeywordFold[token[0]]) << 8 | fKeywordFold[token[length - 1]];
        return (fKeywordEnds[pair / 64] >> (pair % 64)) & 1;
    }

    // Scanning state, valid during one AnalyzeRange call.
    const TCoreRorudLine* fLine = nullptr;
    int32_t fLineNumber = 0;
    int32_t fEndLine = 0;
    bool fStopEarlyMode = false;
    bool fStoppedEarly = false;
    bool fPassEnded = false;
    bool fLineOpen = false;   // the current line was set up and not yet left
    int32_t fFirstChangedLine = 0;
    bool fCodeSeen = false;
    const char* fText = nullptr;
    int32_t fScan = 0;
    int32_t fLineEnd = 0;
    bool fEOLContinuation = false;
    int32_t fEffectiveEnd = 0;
    int32_t fRunStart = 0;
    int32_t fTokenStartLine = 0;
    CGenericParserStyleRunList* fNewRuns = nullptr;   // the current line's runs: fWorkRuns
    // The runs the current line held when it was set up, when they were at hand (else asked for
    // when it is left).
    CStyleRunList* fOldRuns = nullptr;
    bool fOldRunsKnown = false;
    // The list every line's runs are built in.
    class TWorkRunList : public CGenericParserStyleRunList {
    public:
        // Reset(length, kStylePlain): a list that holds a run already takes the new one in its
        // place, written field by field.
        void ResetPlain(int32_t length)
        {
            if (fCount > 0 && length > 0) {
                CStyleRun& run = fRuns[0];
                run.fStart = 0;
                run.fLength = length;
                run.fStyle = kStylePlain;
                fCount = 1;
                SetLineEndingState(kEndsInNormalText, 0);
            } else {
                Reset(length, kStylePlain);
            }
        }
    };
    TWorkRunList fWorkRuns;
    static const int32_t kKeptTokenBufferSize = 4096;
    char* fTokenBuffer = nullptr;
    int32_t fTokenBufferSize = 0;
};
