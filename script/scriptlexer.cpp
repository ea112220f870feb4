/*
 * Splits source lines into tokens on demand, keeping one token read ahead of the consumer.
 * LexerInit sets the limits and tables, and a first GetToken then makes a token current. After
 * that, NextToken saves the current string value, number and line as the last consumed ones and
 * calls GetToken again. GetToken serves the pushed-back token if there is one; otherwise ReadToken
 * skips blanks and comments and picks the scan that fits the character at fCursor. Line text is
 * borrowed from the line callback, and fCursor and fLineEnd mark what remains of it.
 */
#include "script/scriptlexer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Plain ASCII ranges, independent of the locale: a byte such as 0xE9 is no letter and ends up as a
// one-character token.
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
// Returns -1 for a byte that is no hex digit, so ScanString can use the same call as test and
// conversion: 'a' gives 10, 'g' gives -1.
int HexValue(unsigned char c)
{
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A null text yields just the terminator, so strlen and strchr can run on the result without a
// null test.
std::vector<char> CopyText(const char* text)
{
    std::vector<char> copy;
    if (text) copy.assign(text, text + strlen(text));
    copy.push_back('\0');
    return copy;
}

} // namespace

// The delimiters, comment marker and extra word characters are copied, but the operator table,
// dictionary and context are kept as pointers and must stay valid while the lexer is in use.
void CScriptLexer::LexerInit(int maxTokenLength, tLexerLineProc lineProc, void* context, bool eolTokens,
                             const char* delimiters, const char* commentMarker, int maxStringLength,
                             int maxNumberLength, char continuation, const char* const* multiCharSpecials,
                             const char* const* dictionary, const char* extraWordChars, int commentOpener,
                             int commentCloser)
{
    (void)eolTokens, (void)continuation;
    LexerShutdown();
    // The scanners stop one short of a limit: 255 allows a word of 254 characters, and the minimum
    // of 2 still allows one.
    fMaxToken = maxTokenLength > 1 ? maxTokenLength : 2;
    fMaxString = maxStringLength > 1 ? maxStringLength : 2;
    fMaxNumber = maxNumberLength > 1 ? maxNumberLength : 2;
    fLineProc = lineProc;
    fContext = context;
    fSpecials = multiCharSpecials;
    fDictionary = dictionary;
    // The extra byte holds the terminator when SetToken copies a full fMaxToken characters. Both
    // token buffers need the same size because they are copied whole into each other.
    fToken.assign(static_cast<size_t>(fMaxToken) + 1, '\0');
    fPushedBack.assign(static_cast<size_t>(fMaxToken) + 1, '\0');
    fString.assign(static_cast<size_t>(fMaxString) + 1, '\0');
    fLastString.assign(static_cast<size_t>(fMaxString) + 1, '\0');
    fNumberText.assign(static_cast<size_t>(fMaxNumber) + 1, '\0');
    fLastNumberText.assign(static_cast<size_t>(fMaxNumber) + 1, '\0');
    fDelimiters = CopyText(delimiters);
    fComment = CopyText(commentMarker);
    fExtra = CopyText(extraWordChars);
    fOpener = commentOpener;
    fCloser = commentCloser;
    // An index of 0 or below switches bracketed comments off: the length stays 0 and
    // ScanOffCommentBeginning declines.
    fOpenerLength = (fOpener > 0 && fDictionary) ? static_cast<int>(strlen(fDictionary[fOpener])) : 0;
    fCloserLength = (fCloser > 0 && fDictionary) ? static_cast<int>(strlen(fDictionary[fCloser])) : 0;
    fLine = -1;
    fLastLine = -1;
    fTokenLine = fPushedBackLine = -1;
    fTextLine = -1;
    fError = kLexNoError;
    fErrorLine = -1;
    fLineRead = fInComment = fEOF = fHasPushedBack = false;
    fLineText = fLineEnd = fCursor = nullptr;
    fInitialised = true;
}

// Clearing fInitialised makes GetToken, NextToken and PushBackToken return early, which they must
// do once the buffers are empty.
void CScriptLexer::LexerShutdown()
{
    for (auto* buffer : {&fToken, &fPushedBack, &fString, &fLastString, &fNumberText, &fLastNumberText,
                         &fDelimiters, &fComment, &fExtra}) {
        buffer->clear();
        buffer->shrink_to_fit();
    }
    fInitialised = false;
}

// Both strings advance together and a shorter one differs at its terminator, so neither is read
// past its end. Folding covers the ASCII letters.
bool CScriptLexer::TokensMatch(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (Upper(static_cast<unsigned char>(*a)) != Upper(static_cast<unsigned char>(*b)))
            return false;
        if (*a == '\0')
            return true;
    }
}

// A failed match changes nothing, so a caller can try one word after another. On success the next
// token is already current on return, and TokenWas can still ask about the word taken.
bool CScriptLexer::TokenIs(int word)
{
    if (!TokenWillBe(word))
        return false;
    fLastMatched = word;
    NextToken();
    return true;
}

bool CScriptLexer::TokenWillBe(int word) const
{
    return fInitialised && fDictionary && TokensMatch(fToken.data(), fDictionary[word]);
}

void CScriptLexer::MyToken(TDynString& text)
{
    // The text is copied first because NextToken overwrites fToken.
    PeekToken(text);
    NextToken();
}

void CScriptLexer::PeekToken(TDynString& text) const
{
    text = fInitialised ? fToken.data() : "";
}

// The current token moves to a single slot, and the next GetToken restores it. A second push
// before that would overwrite the slot. fString and fNumber are left alone, so the value of a
// literal waiting in the slot is still there when it is consumed.
void CScriptLexer::PushBackToken(const char* text)
{
    if (!fInitialised)
        return;
    memcpy(fPushedBack.data(), fToken.data(), fToken.size());
    fHasPushedBack = true;
    fPushedBackLine = fTokenLine;
    // The text given back is the token consumed last, with its line.
    fTokenLine = fLastLine;
    SetToken(text);
}

void CScriptLexer::GetString(TDynString& value) const
{
    value.SetString(fLastString.data(), fLastStringLength);
}

void CScriptLexer::GetNumber(char* text, double* value) const
{
    // The caller's buffer needs room for up to fMaxNumber characters and the terminator.
    if (text) strcpy(text, fLastNumberText.data());
    if (value) *value = fLastNumber;
}

void CScriptLexer::GetNumber(TDynString* text, double* value) const
{
    if (text) *text = fLastNumberText.data();
    if (value) *value = fLastNumber;
}

// The current token was scanned ahead, so the next scan may overwrite its value; saving therefore
// comes before GetToken. With 'a' 'b', consuming the first leaves a in fLastString while fString
// receives b. Consuming a word or operator copies the same values again, which keeps the last
// literal available.
void CScriptLexer::NextToken()
{
    if (!fInitialised)
        return;
    memcpy(fLastString.data(), fString.data(), static_cast<size_t>(fStringLength));
    fLastStringLength = fStringLength;
    memcpy(fLastNumberText.data(), fNumberText.data(), fNumberText.size());
    fLastNumber = fNumber;
    fLastLine = fTokenLine;
    GetToken();
}

void CScriptLexer::SetToken(const char* text)
{
    size_t n = strnlen(text, static_cast<size_t>(fMaxToken));
    memcpy(fToken.data(), text, n);
    fToken[n] = '\0';
}

void CScriptLexer::SetError(int error)
{
    // The first error is kept: the compiler reports it as the reason the compile stopped.
    if (fError == kLexNoError) {
        fError = error;
        fErrorLine = fLine;
    }
}

// Moves to the next line with something to scan and leaves fCursor on its first character that
// isn't white space. Lines passed over still count in fLine, so line numbers match the source.
// Once fEOF is set, the callback isn't asked again.
bool CScriptLexer::GetLine()
{
    while (!fEOF) {
        ++fLine;
        const char* text = nullptr;
        int length = 0;
        if (!fLineProc || !fLineProc(fContext, fLine, &text, &length) || length < 0) {
            fEOF = true;
            fLineText = fLineEnd = fCursor = nullptr;
            return false;
        }
        // A null text counts as an empty line, whatever length came with it.
        fLineText = fCursor = text ? text : "";
        fLineEnd = fLineText + (text ? length : 0);
        if (fInComment && !ScanForCommentEnd())
            continue; // the whole line lies inside the comment
        while (fCursor < fLineEnd && IsSpace(static_cast<unsigned char>(*fCursor)))
            ++fCursor;
        if (fCursor == fLineEnd || AtCommentMarker())
            continue;
        return true;
    }
    return false;
}

// The remaining length is checked before memcmp because the line need not end in a zero. An empty
// marker matches nowhere, which turns end-of-line comments off.
bool CScriptLexer::AtCommentMarker() const
{
    size_t n = strlen(fComment.data());
    return n > 0 && static_cast<size_t>(fLineEnd - fCursor) >= n && memcmp(fCursor, fComment.data(), n) == 0;
}

bool CScriptLexer::ScanOffCommentBeginning()
{
    if (fOpener <= 0 || fOpenerLength <= 0 || fLineEnd - fCursor < fOpenerLength ||
        memcmp(fCursor, fDictionary[fOpener], static_cast<size_t>(fOpenerLength)) != 0)
        return false;
    // The search for the closer has to start behind the opener: in <<>> it is then found at once.
    fCursor += fOpenerLength;
    fInComment = true;
    return true;
}

// The first closer found ends the comment, so comments don't nest. If the line has none,
// fInComment stays set and GetLine carries the search on to the following lines.
bool CScriptLexer::ScanForCommentEnd()
{
    const char* closer = fCloser > 0 ? fDictionary[fCloser] : nullptr;
    if (!closer || fCloserLength <= 0) {
        fCursor = fLineEnd;
        return false;
    }
    for (const char* p = fCursor; fLineEnd - p >= fCloserLength; ++p) {
        if (memcmp(p, closer, static_cast<size_t>(fCloserLength)) == 0) {
            fCursor = p + fCloserLength;
            fInComment = false;
            while (fCursor < fLineEnd && IsSpace(static_cast<unsigned char>(*fCursor)))
                ++fCursor;
            return true;
        }
    }
    fCursor = fLineEnd;
    return false;
}

// Blanks, comments and line ends can follow one another in any mixture, so this loops until
// fCursor stands on the start of a token. For << a >> z one pass takes the opener, and the next
// finds the closer and stops at z. False means the source has ended.
bool CScriptLexer::SkipInlineComments()
{
    for (;;) {
        if (fEOF)
            return false;
        if (fInComment)
            ScanForCommentEnd();
        while (fCursor < fLineEnd && IsSpace(static_cast<unsigned char>(*fCursor)))
            ++fCursor;
        if (!fInComment && ScanOffCommentBeginning())
            continue;
        if (fCursor >= fLineEnd) {
            if (!GetLine())
                return false;
            continue;
        }
        // An end-of-line comment: the rest of the line is skipped.
        if (AtCommentMarker()) {
            fCursor = fLineEnd;
            continue;
        }
        return true;
    }
}

// Zero is tested apart because strchr would find the terminator of fExtra. Extra characters
// continue a word but don't start one: x_1 is one token, _x is two.
bool CScriptLexer::IsWordChar(unsigned char c) const
{
    return IsLetter(c) || IsDigit(c) || (c != 0 && strchr(fExtra.data(), c) != nullptr);
}

// Starts as a number on a digit or dot and turns into a word at the second dot, keeping what it
// has gathered. 12ab stops at the a and leaves ab for the next token.
void CScriptLexer::ScanWordOrNumber()
{
    const unsigned char first = static_cast<unsigned char>(*fCursor);
    bool number = IsDigit(first) || first == '.';
    int dots = 0;
    int n = 0;
    while (fCursor < fLineEnd) {
        unsigned char c = static_cast<unsigned char>(*fCursor);
        if (number) {
            if (c == '.') {
                if (++dots == 2)
                    number = false; // 1.2.3 is one word
            } else if (!IsDigit(c)) {
                break;
            }
        } else if (!IsWordChar(c)) {
            break;
        }
        if (n + 1 >= fMaxToken) {
            // A word or number this long is refused rather than cut.
            SetError(kLexTokenTooLong);
            fToken[n] = '\0';
            // The tail is skipped too, so it isn't read as a further token.
            while (fCursor < fLineEnd && (IsWordChar(static_cast<unsigned char>(*fCursor)) || *fCursor == '.'))
                ++fCursor;
            SetToken("***ERROR***");
            return;
        }
        fToken[n++] = static_cast<char>(c);
        ++fCursor;
    }
    fToken[n] = '\0';
    if (number) {
        int length = n < fMaxNumber ? n : fMaxNumber;
        memcpy(fNumberText.data(), fToken.data(), static_cast<size_t>(length));
        fNumberText[length] = '\0';
        fNumber = strtod(fNumberText.data(), nullptr);
        // The caller recognises a number by this dictionary word; the digits stay in fNumberText.
        SetToken(fDictionary[kWordNumber]);
    }
}

// Reads a literal within one line, closed by the delimiter that opened it; a doubled delimiter
// stands for one. Leaving the loop by break means that put found the limit reached.
void CScriptLexer::ScanString()
{
    const char delimiter = *fCursor++;
    int n = 0;
    auto put = [&](char c) -> bool {
        if (n + 1 >= fMaxString) {
            SetError(kLexStringTooLong);
            return false;
        }
        fString[n++] = c;
        return true;
    };
    for (;;) {
        if (fCursor >= fLineEnd) {
            SetError(kLexStringNotClosed);
            SetToken("***ERROR***");
            return;
        }
        char c = *fCursor++;
        if (c == delimiter) {
            if (fCursor < fLineEnd && *fCursor == delimiter) {
                ++fCursor;
                if (!put(c)) break;
                continue;
            }
            fString[n] = '\0';
            fStringLength = n;
            SetToken(fDictionary[kWordString]);
            return;
        }
        // One character must follow the second question mark, and it belongs to the escape even if
        // it is the delimiter.
        if (c == '?' && fCursor < fLineEnd && *fCursor == '?' && fLineEnd - fCursor >= 2) {
            ++fCursor; // the second question mark
            unsigned char e = static_cast<unsigned char>(*fCursor++);
            int value = e;
            if (IsDigit(e)) {
                value = e - '0';
                for (int digits = 1; digits < 3 && fCursor < fLineEnd && IsDigit(static_cast<unsigned char>(*fCursor)); ++digits) {
                    int next = value * 10 + (*fCursor - '0');
                    if (digits == 2 && next > 255)
                        break;
                    value = next;
                    ++fCursor;
                }
            } else if (e == '%' && fCursor < fLineEnd && *fCursor >= '0' && *fCursor <= '7') {
                value = 0;
                for (int digits = 0; digits < 3 && fCursor < fLineEnd && *fCursor >= '0' && *fCursor <= '7'; ++digits)
                    value = value * 8 + (*fCursor++ - '0');
            } else if (e == '$' && fCursor < fLineEnd && HexValue(static_cast<unsigned char>(*fCursor)) >= 0) {
                value = 0;
                for (int digits = 0; digits < 2 && fCursor < fLineEnd && HexValue(static_cast<unsigned char>(*fCursor)) >= 0; ++digits)
                    value = value * 16 + HexValue(static_cast<unsigned char>(*fCursor++));
            } else if (e == '^' && fCursor < fLineEnd) {
                // Keeping the low five bits makes both cases agree: A is 65, a is 97, and both
                // give 1.
                value = static_cast<unsigned char>(*fCursor++) & 31;
            } else if (e == 'e') {
                value = 27;
            } else if (e == 'n') {
                value = 10;
            } else if (e == 'r') {
                value = 13;
            } else if (e == 't') {
                value = 9;
            }
            if (!put(static_cast<char>(value & 0xFF))) break;
            continue;
        }
        if (!put(c)) break;
    }
    // Too long: the rest of the literal is passed over and the token marks the error.
    while (fCursor < fLineEnd && *fCursor != delimiter)
        ++fCursor;
    if (fCursor < fLineEnd)
        ++fCursor;
    SetToken("***ERROR***");
}

int CScriptLexer::GetToken()
{
    if (!fInitialised)
        return fError;
    if (fHasPushedBack) {
        memcpy(fToken.data(), fPushedBack.data(), fPushedBack.size());
        fHasPushedBack = false;
        // The token returns with its own line, since fLine may already be further on.
        fTokenLine = fPushedBackLine;
        return fError;
    }
    const int error = ReadToken();
    // Taken after ReadToken, which may have moved to a later line to find the token.
    fTokenLine = fLine;
    if (!TokenWillBe(kWordEOF))
        fTextLine = fLine;
    return error;
}

int CScriptLexer::ReadToken()
{
    // The first line is fetched here, so LexerInit makes no callback. The result can be ignored
    // because fEOF records a failure.
    if (!fLineRead) {
        fLineRead = true;
        GetLine();
    }
    if (fEOF || !SkipInlineComments()) {
        SetToken(fDictionary[kWordEOF]);
        return fError;
    }
    const unsigned char c = static_cast<unsigned char>(*fCursor);
    const bool digitFollows = fCursor + 1 < fLineEnd && IsDigit(static_cast<unsigned char>(fCursor[1]));
    if (c == '.' && !digitFollows) {
        ++fCursor;
        SetToken(".");
        return fError;
    }
    if (IsLetter(c) || IsDigit(c) || c == '.') {
        ScanWordOrNumber();
        return fError;
    }
    if (c != 0 && strchr(fDelimiters.data(), c)) {
        ScanString();
        return fError;
    }
    if (fSpecials) {
        // The first entry that fits wins, so an operator must stand before a shorter one that it
        // begins with. Blanks aren't skipped: < = gives two tokens.
        for (const char* const* special = fSpecials; *special; ++special) {
            size_t n = strlen(*special);
            if (n > 0 && static_cast<size_t>(fLineEnd - fCursor) >= n && memcmp(fCursor, *special, n) == 0) {
                fCursor += n;
                SetToken(*special);
                return fError;
            }
        }
    }
    // Whatever is left becomes a one-character token, so the cursor moves on past unknown bytes
    // too.
    char single[2] = {static_cast<char>(c), '\0'};
    ++fCursor;
    SetToken(single);
    return fError;
}
