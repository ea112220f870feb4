// CScriptLexer: turns the source lines of a KSL script into tokens, pulled one at a time by the
// compiler. Table-driven: keywords, multi-character operators, string delimiters, comment markers
// and size limits come from the caller. Every token is held as text; the caller asks whether the
// current token is dictionary word n, comparing without regard to letter case.
#pragma once

#include "foundation/dynstring.h"

#include <vector>

// Errors the tokenizer records.
enum etLexerErrorNumber {
    kLexNoError = 0,
    kLexStringTooLong = 1,   // a string literal reached the maximum string length
    kLexStringNotClosed = 2, // a string literal reached the end of its line
    kLexTokenTooLong = 7     // a word or number reached the maximum token length
};

// Dictionary words the tokenizer itself produces.
enum {
    kWordNull = 0,
    kWordEOF = 1,
    kWordEOL = 2,
    kWordString = 3,
    kWordNumber = 14
};

// Asks for source line n (0-based); nonzero when the line exists. The text need not be
// zero-terminated and must stay valid until the next call.
using tLexerLineProc = int (*)(void* context, long line, const char** text, int* length);

class CScriptLexer {
public:
    CScriptLexer() = default;
    CScriptLexer(const CScriptLexer&) = delete;
    CScriptLexer& operator=(const CScriptLexer&) = delete;
    virtual ~CScriptLexer() { LexerShutdown(); }

    // Configures the tokenizer; no line is read yet. The end-of-line token mode and the
    // continuation character are accepted and not used.
    void LexerInit(int maxTokenLength, tLexerLineProc lineProc, void* context, bool eolTokens,
                   const char* delimiters, const char* commentMarker, int maxStringLength,
                   int maxNumberLength, char continuation, const char* const* multiCharSpecials,
                   const char* const* dictionary, const char* extraWordChars, int commentOpener,
                   int commentCloser);
    void LexerShutdown();

    // Reads the next token into the current token text; returns the error number.
    int GetToken();
    // Consumes the current token and reads the next one.
    void NextToken();

    static bool TokensMatch(const char* a, const char* b);
    bool TokenMatches(const char* text) const { return TokensMatch(fToken.data(), text); }
    // A match consumes the token and records the word as the last matched.
    bool TokenIs(int word);
    bool TokenIsnt(int word) { return !TokenIs(word); }
    bool TokenWillBe(int word) const;
    bool TokenWontBe(int word) const { return !TokenWillBe(word); }
    bool TokenWas(int word) const { return fLastMatched == word; }
    // Copies the current token text; MyToken consumes it.
    void MyToken(TDynString& text);
    void PeekToken(TDynString& text) const;
    const char* CurrentToken() const { return fToken.data(); }
    // The given text becomes the current token; the current one is returned by the next GetToken.
    void PushBackToken(const char* text);

    // The last consumed string value, with its exact length.
    void GetString(TDynString& value) const;
    // The last consumed number's text and value; either may be null.
    void GetNumber(char* text, double* value) const;
    void GetNumber(TDynString* text, double* value) const;

    long LexerLine() const { return fTokenLine; }
    long LastLine() const { return fLastLine; }
    // The line of the last token read that was not the end of the source (-1 before any).
    long TextLine() const { return fTextLine; }
    int LexerError() const { return fError; }
    // The line on which the recorded error was met.
    long LexerErrorLine() const { return fErrorLine; }

private:
    bool GetLine();
    // Reads the next token from the source (GetToken without the pushed-back slot).
    int ReadToken();
    bool ScanOffCommentBeginning();
    bool ScanForCommentEnd();
    bool SkipInlineComments();
    void SetToken(const char* text);
    void SetError(int error);
    bool AtCommentMarker() const;
    bool IsWordChar(unsigned char c) const;
    void ScanWordOrNumber();
    void ScanString();

    int fMaxToken = 0;
    int fMaxString = 0;
    int fMaxNumber = 0;
    tLexerLineProc fLineProc = nullptr;
    void* fContext = nullptr;
    const char* const* fSpecials = nullptr;
    const char* const* fDictionary = nullptr;
    int fOpener = 0;
    int fCloser = 0;
    int fOpenerLength = 0;
    int fCloserLength = 0;
    bool fInitialised = false;

    std::vector<char> fToken;
    std::vector<char> fPushedBack;
    bool fHasPushedBack = false;
    std::vector<char> fString;
    int fStringLength = 0;
    std::vector<char> fLastString;
    int fLastStringLength = 0;
    std::vector<char> fNumberText;
    std::vector<char> fLastNumberText;
    double fNumber = 0;
    double fLastNumber = 0;
    std::vector<char> fDelimiters;
    std::vector<char> fComment;
    std::vector<char> fExtra;

    const char* fLineText = nullptr;
    const char* fLineEnd = nullptr;
    const char* fCursor = nullptr;
    long fLine = -1;
    long fLastLine = -1;
    long fTextLine = -1;
    // The line of the current token and of the pushed-back one: the source may already be read
    // past them.
    long fTokenLine = -1;
    long fPushedBackLine = -1;
    bool fLineRead = false;
    bool fInComment = false;
    bool fEOF = false;
    int fError = kLexNoError;
    long fErrorLine = -1;
    int fLastMatched = -1;
};
