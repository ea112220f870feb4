#include "syntax/analyzer.h"
#include "syntax/linehelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<CGenericLanguageAnalyzer> Define(const std::string& attributes, const std::string& body)
{
    auto a = std::make_unique<CGenericLanguageAnalyzer>();
    const std::string xml = "<?xml version=\"1.0\"?><language " + attributes + ">" + body + "</language>";
    EXPECT_TRUE(a->SetLanguagePatternFromBuffer(xml.data(), xml.size(), "test", nullptr, nullptr)) << xml;
    return a;
}

std::unique_ptr<CGenericLanguageAnalyzer> C()
{
    auto a = std::make_unique<CGenericLanguageAnalyzer>();
    a->SetForC();
    return a;
}

// Fixed-form definition: columns 1 to 6 skipped, '*' in column 7 a comment line, '-' in column 7
// continues the previous line, strings reopened after a continuation.
std::unique_ptr<CGenericLanguageAnalyzer> FixedForm(int startColumn)
{
    return Define("name=\"Fixed\" startcolumn=\"" + std::to_string(startColumn) + "\"",
                  "<quote reopencontinuation=\"true\"><stringdelimiter double=\"escape\">\"</stringdelimiter></quote>"
                  "<continuation><positional position=\"7\">-</positional></continuation>"
                  "<comments><linedesignator position=\"7\">*</linedesignator></comments>"
                  "<tokencharset>[A-Za-z0-9-]</tokencharset>"
                  "<keyword>MOVE</keyword><keyword>TO</keyword><keyword>DISPLAY</keyword>");
}

} // namespace

TEST(Analyzer, ColoursOneLine)
{
    auto a = C();
    TLineVectorHelper lines({"int x = \"a\\\"b\"; // c", "x = 'q' /* k */ + if_;"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 2);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "44400000333333002222");
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "0000333022222220000000");
    EXPECT_EQ(lines.fChanged, (std::vector<int32_t>{0, 1}));
}

TEST(Analyzer, EditThatChangesNoColourStopsAtTheLine)
{
    auto a = C();
    TLineVectorHelper lines({"int a;", "int b;", "int c;", "int d;", "int e;"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 5);
    const CStyleRunList* line3 = lines.Runs(3);
    lines.fChanged.clear();

    lines.ReplaceText(2, "int f;");
    lines.fLastFetched = -1;
    a->LineChanged(2, 1, 100);
    EXPECT_TRUE(lines.fChanged.empty());
    EXPECT_EQ(lines.fLastFetched, 2);   // line 3 not analysed again

    lines.ReplaceText(2, "x = 1;");
    lines.fLastFetched = -1;
    a->LineChanged(2, 1, 100);
    EXPECT_EQ(lines.fChanged, (std::vector<int32_t>{2}));
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "000000");
    EXPECT_EQ(lines.fLastFetched, 3);   // the next line is compared and ends the pass
    EXPECT_EQ(lines.Runs(3), line3);    // and keeps the runs it had
}

TEST(Analyzer, ACommentOnlyLineNeverStopsThePass)
{
    auto a = C();
    TLineVectorHelper lines({"// one", "int b;", "int c;"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 3);
    lines.ReplaceText(0, "// two");
    lines.fLastFetched = -1;
    lines.fChanged.clear();
    a->LineChanged(0, 1, 100);
    EXPECT_EQ(lines.fLastFetched, 1);   // line 1 holds code and ends the pass
    EXPECT_TRUE(lines.fChanged.empty());
}

TEST(Analyzer, OpeningAndClosingABlockComment)
{
    auto a = C();
    TLineVectorHelper lines({"int a;", "int b;", "int c;", "int d; */ int e;", "int f;", "int g;"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 6);
    const std::string before3 = StyleDigits(lines.Runs(3));
    EXPECT_EQ(before3, "4440000000444000");
    const CStyleRunList* line5 = lines.Runs(5);

    lines.ReplaceText(1, "int /* b;");
    a->LineChanged(1, 1, 100);
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "444022222");
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "222222");
    EXPECT_EQ(StyleDigits(lines.Runs(3)), "2222222220444000");
    EXPECT_EQ(StyleDigits(lines.Runs(4)), "444000");
    EXPECT_EQ(lines.Runs(5), line5);
    auto* ending = dynamic_cast<const CGenericParserStyleRunList*>(lines.Runs(2));
    ASSERT_NE(ending, nullptr);
    EXPECT_EQ(ending->GetLineEndingState(), kEndsInInlineComment);
    EXPECT_EQ(ending->GetExpectedClosingEntry(), 1);

    // A pass starting inside the comment finishes it from the state of the line before.
    lines.ReplaceText(2, "int q;");
    a->LineChanged(2, 1, 100);
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "222222");
    EXPECT_EQ(StyleDigits(lines.Runs(3)), "2222222220444000");

    lines.ReplaceText(1, "int b;");
    a->LineChanged(1, 1, 100);
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "444000");
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "444000");
    EXPECT_EQ(StyleDigits(lines.Runs(3)), before3);
    EXPECT_EQ(lines.Runs(5), line5);
}

TEST(Analyzer, AnOpenCommentStopsAtTheEndLine)
{
    auto a = C();
    TLineVectorHelper lines({"/* open", "a", "b", "c", "d", "e"});
    a->SetHelper(&lines);
    a->LineChanged(0, 1, 2);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "2222222");
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "2");
    EXPECT_EQ(StyleDigits(lines.Runs(4)), "-");
}

TEST(Analyzer, StartColumnAndLineDesignator)
{
    auto a = FixedForm(7);
    TLineVectorHelper lines({"MOVE00 MOVE A TO B.", "000200*MOVE TO", "MOVE  MOVE X", "MOVE"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 4);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "0000000444400044000");
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "22222222222222");
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "000000444400");
    EXPECT_EQ(StyleDigits(lines.Runs(3)), "0000");   // shorter than the start column: not scanned
}

TEST(Analyzer, StringBrokenByALineContinuation)
{
    auto a = C();
    TLineVectorHelper lines({"s = \"abc\\", "def\"; int x;", "int y;"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 3);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "000033330");
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "333300444000");
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "444000");
}

TEST(Analyzer, EscapedLastCharacterIsNoContinuation)
{
    auto a = C();
    TLineVectorHelper lines({"s = \"a\\\\", "int y;"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 2);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "00003333");
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "444000");
}

// The plain bytes of a string with escapes are passed over several at a time: an escape, the
// closing delimiter and the continuation mark are each found at every offset from where the run
// of plain bytes begins, in strings shorter and longer than the step.
TEST(Analyzer, EscapesAndEndsOfAStringAtEveryOffset)
{
    for (int before = 0; before <= 9; ++before) {
        for (int after = 0; after <= 9; ++after) {
            const std::string head = "s = \"" + std::string(static_cast<size_t>(before), 'a');
            const std::string tail = std::string(static_cast<size_t>(after), 'b');
            auto a = C();
            // Closed after an escaped delimiter; then a string continued by the mark at the line's end.
            TLineVectorHelper lines({head + "\\\"" + tail + "\" int", head + "?\?/" + tail + "\\", tail + "\";int"});
            a->SetHelper(&lines);
            a->ScrollChange(0, 3);
            const std::string where = " with " + std::to_string(before) + " bytes before and " + std::to_string(after) + " after";
            EXPECT_EQ(StyleDigits(lines.Runs(0)), "0000" + std::string(static_cast<size_t>(before + after + 4), '3') + "0444") << where;
            EXPECT_EQ(StyleDigits(lines.Runs(1)), "0000" + std::string(static_cast<size_t>(before + after + 4), '3') + "0") << where;
            EXPECT_EQ(StyleDigits(lines.Runs(2)), std::string(static_cast<size_t>(after + 1), '3') + "0444") << where;
        }
    }
}

TEST(Analyzer, ReopenedString)
{
    auto a = FixedForm(8);
    TLineVectorHelper lines({"       MOVE \"ABC", "      -    \"DEF\" TO X.", "       MOVE \"GHI",
                             "       DISPLAY X.", "       MOVE \"JKL", "      -    MOVE X."});
    a->SetHelper(&lines);
    a->ScrollChange(0, 6);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "0000000444403333");
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "0000000000033333044000");
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "0000000444403333");
    EXPECT_EQ(StyleDigits(lines.Runs(3)), "00000004444444000");
    EXPECT_EQ(StyleDigits(lines.Runs(4)), "0000000444403333");
    EXPECT_EQ(StyleDigits(lines.Runs(5)), "000000000004444000");   // no delimiter: scanned normally
}

TEST(Analyzer, ContinuableQuoteRunsOn)
{
    auto a = Define("", "<quote type=\"continuable\"><stringdelimiter>'</stringdelimiter></quote>"
                        "<continuation/><comments/><tokencharset>a-z</tokencharset><keyword>if</keyword>");
    TLineVectorHelper lines({"x 'abc", "def' if"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 2);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "003333");
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "3333044");
}

TEST(Analyzer, KeywordSplitByAContinuation)
{
    auto a = C();
    TLineVectorHelper lines({"ret\\", "urn 0;", "x;"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 3);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "4444");
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "444000");
    // The earlier line was changed after it was left: it is drawn again.
    EXPECT_EQ(std::count(lines.fChanged.begin(), lines.fChanged.end(), 0), 2);
}

TEST(Analyzer, KeywordTypeInlineComment)
{
    auto a = Define("", "<continuation/><comments><inline type=\"keyword\"><begincomment>COMMENT</begincomment>"
                        "<endcomment>;</endcomment></inline></comments><tokencharset>A-Z</tokencharset>"
                        "<keyword>COMMENT</keyword><keyword>BEGIN</keyword>");
    TLineVectorHelper lines({"BEGIN COMMENT", "COMMENT it; BEGIN", "COMMENTS"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 3);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "4444404444444");   // at the very end: not a comment
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "22222222222044444");
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "00000000");
}

TEST(Analyzer, LongTokens)
{
    const std::string word(300, 'a');
    auto a = Define("", "<continuation/><comments/><tokencharset>a-z</tokencharset><keyword>" + word + "</keyword>");
    TLineVectorHelper lines({word, word + "a", "b " + word});
    a->SetHelper(&lines);
    a->ScrollChange(0, 3);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), std::string(300, '4'));
    EXPECT_EQ(StyleDigits(lines.Runs(1)), std::string(301, '0'));
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "00" + std::string(300, '4'));
}

TEST(Analyzer, NothingWhenTheLineBeforeIsMissing)
{
    auto a = C();
    TLineVectorHelper lines({"int a;", "int b;", "int c;"});
    lines.SetAvailable(0, false);
    a->SetHelper(&lines);
    a->LineChanged(1, 1, 10);
    EXPECT_EQ(lines.Runs(1), nullptr);
    EXPECT_TRUE(lines.fChanged.empty());
}

TEST(Analyzer, WalksBackToTheStartOfAContinuedLine)
{
    auto a = C();
    TLineVectorHelper lines({"int a;", "int b;", "x = \"ab\\", "cd\\", "ef\"; int z;"});
    a->SetHelper(&lines);
    a->ScrollChange(4, 1);   // starts at line 2, where the logical line begins
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "-");
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "00003330");
    EXPECT_EQ(StyleDigits(lines.Runs(3)), "330");
    EXPECT_EQ(StyleDigits(lines.Runs(4)), "33300444000");
}

TEST(Analyzer, StartOfLineContinuationAtTheFirstLine)
{
    auto a = FixedForm(8);
    TLineVectorHelper lines({"      -    MOVE X", "       MOVE Y"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 2);
    a->LineChanged(0, 1, 10);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "00000000000444400");
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "0000000444400");
}

TEST(Analyzer, BytesAboveAsciiAreOrdinaryText)
{
    auto a = C();
    TLineVectorHelper lines({"\xA0\xE9 int \xFF\x85 \"\xE9\" /*\xE9*/"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 1);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "0004440000333022222");
}

TEST(Analyzer, CloneAnalysesLikeTheOriginal)
{
    auto a = C();
    std::unique_ptr<CLanguageAnalyzer> copy(a->Clone());
    TLineVectorHelper lines({"while (x) return; // done"});
    copy->SetHelper(&lines);
    copy->ScrollChange(0, 1);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "4444400000444444002222222");
}

TEST(Analyzer, ExtremeNumbersInADefinition)
{
    auto a = Define("startcolumn=\"2147483647\" horizon=\"-2147483648\"",
                    "<continuation><termination>\\</termination><positional position=\"2147483647\"/></continuation>"
                    "<comments><linedesignator position=\"2147483647\">abc</linedesignator></comments>"
                    "<tokencharset>a-z</tokencharset>");
    EXPECT_EQ(a->GetStartColumn(), 2147483646);
    TLineVectorHelper lines({"abc\\", "def", "ghi"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 3);
    a->LineChanged(2, 1, 2147483647);
    a->ScrollChange(2147483600, 2147483647);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "0000");
}

// The token buffer at least doubles when it grows: a token collected a byte at a time over many
// continued lines is copied a few times only, and keeps its bytes.
TEST(Analyzer, TokenBufferGrowsWithTheToken)
{
    char* buffer = nullptr;
    int32_t size = 0;
    int grown = 0;
    const int32_t length = 200 * 2000;   // 200 continued lines of 2,000 letters
    for (int32_t needed = 1; needed <= length; ++needed) {
        const char* before = buffer;
        ASSERT_TRUE(CGenericLanguageAnalyzer::AdjustBufferSize(&buffer, &size, needed, 128));
        ASSERT_GT(size, needed);
        if (buffer != before)
            ++grown;
        buffer[needed - 1] = static_cast<char>('a' + needed % 26);
    }
    EXPECT_LE(grown, 20);
    for (int32_t i = 0; i < length; ++i)
        if (buffer[i] != static_cast<char>('a' + (i + 1) % 26)) {
            ADD_FAILURE() << "byte " << i << " lost";
            break;
        }
    delete[] buffer;
}

// A keyword continued over many lines is collected whole and coloured on every line.
TEST(Analyzer, KeywordContinuedOverManyLines)
{
    const int lineCount = 200;
    const std::string piece(40, 'k');
    std::string word;
    std::vector<std::string> text;
    for (int i = 0; i < lineCount; ++i) {
        word += piece;
        text.push_back(piece + (i + 1 < lineCount ? "\\" : ";"));
    }
    auto a = Define("", "<continuation><termination>\\</termination></continuation><comments/>"
                        "<tokencharset>a-z</tokencharset><keyword>" + word + "</keyword>");
    TLineVectorHelper lines(text);
    a->SetHelper(&lines);
    a->ScrollChange(0, 1);
    for (int i = 0; i < lineCount; ++i)
        EXPECT_EQ(StyleDigits(lines.Runs(i)), std::string(40, '4') + (i + 1 < lineCount ? "4" : "0")) << i;
}

// Colouring a line depends only on the line and the state carried into it: a pass over the whole
// comment and passes starting on any of its lines give every line the same runs, also where the
// scan starts after column 0 and a line inside the comment is a comment by its position.
TEST(Analyzer, ALineInsideACommentColoursTheSameFromAnyStart)
{
    auto definition = [] {
        return Define("startcolumn=\"7\"",
                      "<continuation/><comments><inline><begincomment>/*</begincomment><endcomment>*/</endcomment></inline>"
                      "<linedesignator position=\"7\">*</linedesignator></comments>"
                      "<tokencharset>[A-Z]</tokencharset><keyword>MOVE</keyword>");
    };
    const std::vector<std::string> text = {"000100 MOVE /* open", "000200*DESIGNATED", "000300 still",
                                           "000400 end */ MOVE X.", "000500 MOVE"};
    const std::vector<std::string> expected = {"0000000444402222222", "22222222222222222", "222222222222",
                                               "222222222222204444000", "00000004444"};
    auto a = definition();
    TLineVectorHelper whole(text);
    a->SetHelper(&whole);
    a->ScrollChange(0, 5);
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(StyleDigits(whole.Runs(static_cast<int32_t>(i))), expected[i]) << "whole pass, line " << i;

    for (int32_t start = 1; start <= 4; ++start) {
        // An edit pass starting on the line, after the lines before it were coloured one by one.
        auto b = definition();
        TLineVectorHelper lines(text);
        b->SetHelper(&lines);
        for (int32_t line = 0; line < start; ++line)
            b->ScrollChange(line, 1);
        b->LineChanged(start, 1, 10);
        // Lines after one that came out unchanged are not analysed again.
        for (size_t i = 0; i < text.size(); ++i) {
            if (static_cast<int32_t>(i) > start && !lines.Runs(static_cast<int32_t>(i)))
                continue;
            EXPECT_EQ(StyleDigits(lines.Runs(static_cast<int32_t>(i))), expected[i])
                << "pass from line " << start << ", line " << i;
        }
    }
}

// Lines whose colouring does not change are not drawn again: an edit below an unclosed comment
// re-colours every following line but redraws only the edited one.
TEST(Analyzer, OnlyChangedLinesAreRedrawn)
{
    auto a = C();
    std::vector<std::string> text(500, "int x;");
    text[5] = "/* open";
    TLineVectorHelper lines(text);
    a->SetHelper(&lines);
    a->ScrollChange(0, 500);
    const CStyleRunList* line300 = lines.Runs(300);
    lines.fChanged.clear();

    lines.ReplaceText(5, "/* open!");
    a->LineChanged(5, 1, 499);
    EXPECT_EQ(lines.fChanged, (std::vector<int32_t>{5}));
    EXPECT_EQ(lines.Runs(300), line300);
    EXPECT_EQ(StyleDigits(lines.Runs(499)), "222222");

    // Closing the comment changes the colour of every line after it: each is redrawn once.
    lines.fChanged.clear();
    lines.ReplaceText(5, "/* shut */");
    a->LineChanged(5, 1, 499);
    ASSERT_EQ(lines.fChanged.size(), 495u);
    EXPECT_EQ(lines.fChanged.front(), 5);
    EXPECT_EQ(lines.fChanged.back(), 499);
    EXPECT_EQ(StyleDigits(lines.Runs(499)), "444000");
}

// Tokens are looked up where they stand unless they reach a continuation: each case is a token
// ending at the line's end, just before the continuation character, or carried across it.
TEST(Analyzer, TokensAtLineEndsAndContinuations)
{
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> digits;
    } cases[] = {
        {{"x = 1; int"}, {"0000000444"}},                 // a keyword that ends the line
        {{"int"}, {"444"}},                               // the whole line
        {{"int \\", "x;"}, {"44400", "00"}},              // ends before the blank that precedes the mark
        {{"int\\", "x;"}, {"0000", "00"}},                // runs on into "intx": no keyword
        {{"in\\", "t x;"}, {"444", "4000"}},              // completed on the next line
        {{"x\\", "int"}, {"00", "000"}},                  // "x" runs on into "xint": no keyword
        {{"'\\\\'int"}, {"3333444"}},                     // right after a string
    };
    for (const Case& c : cases) {
        auto a = C();
        TLineVectorHelper lines(c.lines);
        a->SetHelper(&lines);
        a->ScrollChange(0, static_cast<int32_t>(c.lines.size()));
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(StyleDigits(lines.Runs(static_cast<int32_t>(i))), c.digits[i]) << c.lines[0] << " line " << i;
    }
}

// A zero byte inside a line is code: it ends a token and holds the pass as other code does.
TEST(Analyzer, ZeroBytesInsideALineAreCode)
{
    using namespace std::string_literals;
    struct Case {
        std::string line;
        std::string digits;
    } cases[] = {
        {"int\0int"s, "4440444"},
        {"\0if"s, "044"},
        {"if\0"s, "440"},
        {"\0\0 \0"s, "0000"},
        {"\"a\0b\" int"s, "33333 444"},   // inside a string, part of it
    };
    for (const Case& c : cases) {
        auto a = C();
        TLineVectorHelper lines({c.line});
        a->SetHelper(&lines);
        a->ScrollChange(0, 1);
        std::string expected = c.digits;
        std::replace(expected.begin(), expected.end(), ' ', '0');
        EXPECT_EQ(StyleDigits(lines.Runs(0)), expected) << c.digits;
    }

    // A line of only a zero byte, coloured as before after an edit, ends the edit's pass.
    auto a = C();
    TLineVectorHelper lines({"x;", "\0"s, "int c;"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 3);
    lines.ReplaceText(0, "int;");
    lines.fLastFetched = -1;
    a->LineChanged(0, 1, 100);
    EXPECT_EQ(lines.fChanged.back(), 0);
    EXPECT_EQ(lines.fLastFetched, 1);
}

// Without case, only letters are folded: bytes that differ in the same bit but are not letters
// stay different, in keywords as in comment openings.
TEST(Analyzer, CaseBlindMatchingFoldsOnlyLetters)
{
    auto a = Define("", "<continuation/><comments><endline>Rem</endline></comments><tokencharset>[A-Za-z@`]</tokencharset>"
                        "<keyword>A@B</keyword><keyword>Perform</keyword><keyword>perform</keyword>");
    TLineVectorHelper lines({"a@b a`b PERFORM pERForm performs", "x rEM y", "x r@m"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 3);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "44400000444444404444444000000000");
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "0022222");
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "00000");
    for (const auto& [token, keyword] : std::vector<std::pair<std::string, bool>>{
             {"A@B", true}, {"a@b", true}, {"A`B", false}, {"PERFOR", false}, {"PERFORMS", false}, {"", false}})
        EXPECT_EQ(a->TokenIsKeyword(token.data(), token.size()), keyword) << token;
}

// With case significant, the keyword table and the comment openings match byte for byte.
TEST(Analyzer, CaseSignificantMatchingIsExact)
{
    auto a = Define("case=\"significant\"", "<continuation/><comments><endline>Rem</endline></comments>"
                                            "<tokencharset>[A-Za-z]</tokencharset><keyword>Do</keyword>");
    TLineVectorHelper lines({"Do do DO Rem x", "REM Do"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 2);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "44000000022222");
    EXPECT_EQ(StyleDigits(lines.Runs(1)), "000044");
}

// Many keywords, some sharing a hash bucket of the keyword set, duplicates among them: each is
// found, and tokens near them are not.
TEST(Analyzer, EveryKeywordOfALargeDefinitionIsFound)
{
    std::string body = "<continuation/><comments/><tokencharset>[A-Z0-9]</tokencharset>";
    std::vector<std::string> words;
    for (int i = 0; i < 2000; ++i)
        words.push_back("K" + std::to_string(i));
    words.push_back("AB");
    words.push_back("BA");   // same sum of bytes as AB
    words.push_back("AB");   // twice
    for (const std::string& w : words)
        body += "<keyword>" + w + "</keyword>";
    auto a = Define("", body);
    TLineVectorHelper lines({"K0 K1999 K2000 AB BA ABA"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 1);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "440444440000000440440000");
    for (const std::string& w : words)
        EXPECT_TRUE(a->TokenIsKeyword(w.data(), w.size())) << w;
}

// A line's runs are compared with those it held before: a list that differs from the new one in
// a single run's style, whichever run it is, is replaced (and the line drawn again), and an equal
// one is kept.
TEST(Analyzer, RunsDifferingInOneStyleAreReplaced)
{
    // Lines of 1 to 11 runs: keywords and the blanks between them.
    for (const std::string text : {"int", "int x", "int x int", "int x int x int x", "int x int x int x int x int x int"}) {
        auto a = C();
        TLineVectorHelper lines({text});
        a->SetHelper(&lines);
        a->ScrollChange(0, 1);
        const std::string coloured = StyleDigits(lines.Runs(0));
        const int32_t count = lines.Runs(0)->GetRunCount();
        for (int32_t k = 0; k < count; ++k) {
            // The same runs but for run k, given a style the analyzer never sets.
            auto old = std::make_unique<CGenericParserStyleRunList>(*lines.Runs(0));
            const CStyleRun run = old->GetRun(k);
            old->SetRun(run.GetRunStart(), run.GetRunLength(), kStyleSpecial);
            ASSERT_EQ(old->GetRunCount(), count);
            lines.Line(0)->SetRunInformation(old.release());
            lines.fChanged.clear();
            a->LineChanged(0, 1, 1);
            EXPECT_EQ(StyleDigits(lines.Runs(0)), coloured) << text << " run " << k;
            EXPECT_EQ(lines.fChanged, (std::vector<int32_t>{0})) << text << " run " << k;
        }
        const CStyleRunList* kept = lines.Runs(0);
        lines.fChanged.clear();
        a->LineChanged(0, 1, 1);
        EXPECT_EQ(lines.Runs(0), kept) << text;
        EXPECT_TRUE(lines.fChanged.empty()) << text;
    }
}

// Keywords of 31 bytes or more, and tokens as long whose lengths differ from theirs by multiples
// of 32: each token is a keyword exactly when its length is a keyword's.
TEST(Analyzer, KeywordsAndTokensOfAliasedLengths)
{
    const std::vector<size_t> keywordLengths = {2, 31, 32, 40, 64};
    std::string keywords;
    for (size_t length : keywordLengths)
        keywords += "<keyword>" + std::string(length, 'k') + "</keyword>";
    auto a = Define("", "<continuation/><comments/><tokencharset>a-z</tokencharset>" + keywords);
    const std::vector<size_t> tokenLengths = {1, 2, 8, 31, 32, 33, 34, 40, 63, 64, 65, 66, 72, 96};
    std::vector<std::string> text;
    for (size_t length : tokenLengths)
        text.push_back(std::string(length, 'k'));
    TLineVectorHelper lines(text);
    a->SetHelper(&lines);
    a->ScrollChange(0, static_cast<int32_t>(text.size()));
    for (size_t i = 0; i < tokenLengths.size(); ++i) {
        const size_t length = tokenLengths[i];
        const bool keyword = std::find(keywordLengths.begin(), keywordLengths.end(), length) != keywordLengths.end();
        EXPECT_EQ(StyleDigits(lines.Runs(static_cast<int32_t>(i))), std::string(length, keyword ? '4' : '0')) << length;
    }
}
