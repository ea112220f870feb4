// The tokenizer: what each piece of source text yields, comments, literals and their limits.
#include "script/linesource.h"
#include "script/scriptcompiler.h"
#include "script/scriptlexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Adapts the source object's GetLine to the plain function pointer the lexer takes; the context
// carries the object.
int LineProc(void* context, long line, const char** text, int* length)
{
    return static_cast<CMemoryScriptLineSource*>(context)->GetLine(line, text, length);
}

// A lexer over a text, with its first token already current. LexerInit keeps the address of
// source, so source is declared first, which makes it outlive lexer.
struct Lexer {
    explicit Lexer(const std::string& text) : source(text.data(), static_cast<int>(text.size()))
    {
        // Entries 77 and 78 of gDictionary serve as comment opener and closer, which the cases
        // with << and >> rely on.
        lexer.LexerInit(255, LineProc, &source, false, "\"'", "--", 2048, 2048, 0, gMultiCharSpecials,
                        gDictionary, "_", 77, 78);
        // The matching calls look at the current token, so one has to be read first.
        lexer.GetToken();
    }
    CMemoryScriptLineSource source;
    CScriptLexer lexer;
};

// The tokens of a text up to the end: words and operators as written, numbers as N:value and
// strings as S:value.
std::vector<std::string> Tokens(const std::string& text)
{
    Lexer l(text);
    std::vector<std::string> out;
    // The guard ends the loop after 100 tokens if the end word doesn't turn up.
    for (int guard = 0; guard < 100 && !l.lexer.TokenWillBe(kWordEOF); ++guard) {
        if (l.lexer.TokenWillBe(kWordNumber)) {
            // Consuming comes before GetNumber, which returns the last consumed value and not that
            // of the current token.
            l.lexer.NextToken();
            double value;
            TDynString number;
            l.lexer.GetNumber(&number, &value);
            char buffer[64];
            snprintf(buffer, sizeof buffer, "N:%g", value);
            out.push_back(buffer);
        } else if (l.lexer.TokenWillBe(kWordString)) {
            l.lexer.NextToken();
            TDynString value;
            l.lexer.GetString(value);
            // Built with the length, so a zero byte in the value isn't taken for its end.
            out.push_back("S:" + std::string(value.StringRef() ? value.StringRef() : "", static_cast<size_t>(value.GetLength())));
        } else {
            TDynString token;
            l.lexer.MyToken(token);
            out.push_back(token.StringRef() ? std::string(token.StringRef(), static_cast<size_t>(token.GetLength())) : "");
        }
    }
    return out;
}

using V = std::vector<std::string>;

} // namespace

TEST(ScriptLexer, TokensOfSourceText)
{
    struct {
        const char* text;
        V tokens;
    } cases[] = {
        {"", {}},
        {"\n   \n\t\n-- only a note\n", {}},
        {"x = 1 -- note\n\n  y", {"x", "=", "N:1", "y"}},
        {"a--b\nc", {"a", "c"}},
        {"5--3", {"N:5"}},
        {"<< a >> y", {"y"}},
        {"<<>>y", {"y"}},
        {"<< a\nb -- c\n>> y", {"y"}},
        {"x << note >> + << another >> 1", {"x", "+", "N:1"}},
        {"-- note\n<< a >> z", {"z"}},
        {".5 5. .a", {"N:0.5", "N:5", ".", "a"}},
        {"12ab", {"N:12", "ab"}},
        {"1.2.3", {"1.2.3"}},
        {"a.b", {"a", ".", "b"}},
        {"x_1 _x", {"x_1", "_", "x"}},
        {"a <= b < = c <> d >= e ** f", {"a", "<=", "b", "<", "=", "c", "<>", "d", ">=", "e", "**", "f"}},
        {"(x[1]:{2});&|", {"(", "x", "[", "N:1", "]", ":", "{", "N:2", "}", ")", ";", "&", "|"}},
        {"'a\"b' \"a\"\"b\" ''", {"S:a\"b", "S:a\"b", "S:"}},
        {"\"??65??%101??$41??$4a\"", {"S:AAAJ"}},
        {"\"??e??n??r??t\"", {"S:\x1b\n\r\t"}},
        {"\"??^A??^a\"", {"S:\x01\x01"}},
        {"\"a???b??\"\"", {"S:a?b\""}},
        {"\"??256\"", {"S:\x19" "6"}},
        {"\"??%9??$g??x\"", {"S:%9$gx"}},
        {"\"??0\"", {std::string("S:") + '\0'}},
        {"\xe9t\xe9", {"\xe9", "t", "\xe9"}},
    };
    for (const auto& c : cases) {
        // Puts the source text into a failure message, since the cases share one check.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tokens(c.text), c.tokens);
    }
}

TEST(ScriptLexer, WordsMatchWithoutRegardToCase)
{
    // Entry 8 has to match each spelling. TokenIs uses up the one-word text, so the end word is
    // current while TokenWas still reports 8.
    for (const char* text : {"if", "If", "IF", "iF"}) {
        Lexer l(text);
        EXPECT_TRUE(l.lexer.TokenWillBe(8));
        EXPECT_TRUE(l.lexer.TokenIs(8));
        EXPECT_TRUE(l.lexer.TokenWas(8));
        EXPECT_TRUE(l.lexer.TokenWillBe(kWordEOF));
    }
    // The whole token is compared, so a word that merely begins with if is refused.
    Lexer l("ifx");
    EXPECT_FALSE(l.lexer.TokenIs(8));
    EXPECT_TRUE(l.lexer.TokenMatches("IFX"));
}

TEST(ScriptLexer, EndOfTextRepeats)
{
    Lexer l("x");
    l.lexer.NextToken();
    // TokenIs consumes the end word, yet the next read yields it again because fEOF stays set.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(l.lexer.TokenIs(kWordEOF));
    }
}

TEST(ScriptLexer, PushBackAndLines)
{
    Lexer l("a\n\n  b c\nd");
    EXPECT_EQ(l.lexer.LexerLine(), 0);
    TDynString token;
    l.lexer.MyToken(token);
    EXPECT_TRUE(token == "a");
    EXPECT_EQ(l.lexer.LexerLine(), 2);
    EXPECT_EQ(l.lexer.LastLine(), 0);
    l.lexer.MyToken(token);
    EXPECT_TRUE(token == "b");
    // Looking two tokens ahead: the consumed word goes back in front of the current one.
    l.lexer.PushBackToken("b");
    // The first read takes the pushed-back b and brings c out of the slot; the second takes c and
    // reads d from the source.
    l.lexer.MyToken(token);
    EXPECT_TRUE(token == "b");
    l.lexer.MyToken(token);
    EXPECT_TRUE(token == "c");
    l.lexer.PeekToken(token);
    EXPECT_TRUE(token == "d");
    EXPECT_EQ(l.lexer.LexerLine(), 3);
}

// A token at the end of its line keeps its line while the next one is read from a later line,
// and a token pushed back gets its line back.
TEST(ScriptLexer, ATokensLineIsItsOwnWhenTheNextIsReadAhead)
{
    Lexer l("x = ;\n\n  y");
    TDynString token;
    l.lexer.MyToken(token);
    l.lexer.MyToken(token);
    EXPECT_TRUE(token == "=");
    EXPECT_EQ(l.lexer.LexerLine(), 0);
    l.lexer.MyToken(token);
    EXPECT_TRUE(token == ";");
    EXPECT_EQ(l.lexer.LexerLine(), 2);
    EXPECT_EQ(l.lexer.LastLine(), 0);
    l.lexer.PushBackToken(";");
    EXPECT_EQ(l.lexer.LexerLine(), 0);
    l.lexer.MyToken(token);
    EXPECT_TRUE(token == ";");
    EXPECT_EQ(l.lexer.LastLine(), 0);
    EXPECT_EQ(l.lexer.LexerLine(), 2);
}

TEST(ScriptLexer, LimitsAndUnclosedStringsAreRecorded)
{
    // The lengths sit on both sides of each limit: 254 word characters pass and 255 fail, 2047
    // string characters pass and 2048 fail. In the last case the escape takes the closing quote,
    // so the literal reaches the end of its line.
    struct {
        std::string text;
        int error;
        long line;
    } cases[] = {
        {std::string(254, 'w'), kLexNoError, -1},
        {"x\n" + std::string(255, 'w'), kLexTokenTooLong, 1},
        {std::string(255, '9'), kLexTokenTooLong, 0},
        {"\"" + std::string(2047, 's') + "\"", kLexNoError, -1},
        {"\"" + std::string(2048, 's') + "\"", kLexStringTooLong, 0},
        {"'abc", kLexStringNotClosed, 0},
        {"\"abc'\nx", kLexStringNotClosed, 0},
        {"\"ab??\"", kLexStringNotClosed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        Lexer l(c.text);
        // Five steps go beyond the last token of each text. That does no harm, as the end word
        // repeats, and it shows that the recorded error and its line persist.
        for (int i = 0; i < 5; ++i)
            l.lexer.NextToken();
        EXPECT_EQ(l.lexer.LexerError(), c.error);
        EXPECT_EQ(l.lexer.LexerErrorLine(), c.line);
    }
}
