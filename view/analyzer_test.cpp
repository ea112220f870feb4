/*
 * Checks the syntax colouring of the generic language analyzer on a few lines of text held in
 * memory. A test builds an analyzer from the C definition or from inline XML, attaches a
 * TLineVectorHelper, which holds the text, the finished style runs and the list of changed lines,
 * and then starts a pass with ScrollChange or LineChanged. The helper has to be attached before
 * the first pass. StyleDigits gives one digit per character: 0 plain text, 2 comment, 3 string, 4
 * keyword, and "-" for a line no pass has reached. Comparing run list pointers shows which lines
 * were analysed again.
 */
#include "view/analyzer.h"
#include "view/linehelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both arguments are pasted into the XML as they are, so a caller has to escape markup characters
// itself.
std::unique_ptr<CGenericLanguageAnalyzer> Define(const std::string& attributes, const std::string& body)
{
    auto a = std::make_unique<CGenericLanguageAnalyzer>();
    const std::string xml = "<?xml version=\"1.0\"?><language " + attributes + ">" + body + "</language>";
    // ASSERT_TRUE cannot be used in a function that returns a value. A definition that fails to
    // load is therefore reported with its XML, and the test still goes on with the analyzer.
    EXPECT_TRUE(a->SetLanguagePatternFromBuffer(xml.data(), xml.size(), "test", nullptr, nullptr)) << xml;
    return a;
}

std::unique_ptr<CGenericLanguageAnalyzer> C()
{
    auto a = std::make_unique<CGenericLanguageAnalyzer>();
    // Tests built on this definition rely on int, return and while being keywords and on a
    // backslash at the line end joining two lines.
    a->SetForC();
    return a;
}

// Fixed-form definition: columns 1 to 6 skipped, '*' in column 7 a comment line, '-' in column 7
// continues the previous line, strings reopened after a continuation.
std::unique_ptr<CGenericLanguageAnalyzer> FixedForm(int startColumn)
{
    // Columns count from 1 in the XML: 7 skips six characters, while 8 also keeps the indicator in
    // column 7 out of the scanned text.
    return Define("name=\"Fixed\" startcolumn=\"" + std::to_string(startColumn) + "\"",
                  "<quote reopencontinuation=\"true\"><stringdelimiter double=\"escape\">\"</stringdelimiter></quote>"
                  "<continuation><positional position=\"7\">-</positional></continuation>"
                  "<comments><linedesignator position=\"7\">*</linedesignator></comments>"
                  "<tokencharset>[A-Za-z0-9-]</tokencharset>"
                  "<keyword>MOVE</keyword><keyword>TO</keyword><keyword>DISPLAY</keyword>");
}

} // namespace

// The escaped quote does not end the string, so "a\"b" is one run of six 3s. if_ stays plain
// because the underscore belongs to the word, which is then not the keyword if.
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
    // Drops what the first pass reported, so the checks below see only the effect of the edit.
    lines.fChanged.clear();

    lines.ReplaceText(2, "int f;");
    a->LineChanged(2, 1, 100);
    EXPECT_TRUE(lines.fChanged.empty());
    EXPECT_EQ(lines.Runs(3), line3);   // not analysed again

    lines.ReplaceText(2, "x = 1;");
    a->LineChanged(2, 1, 100);
    EXPECT_EQ(lines.fChanged, (std::vector<int32_t>{2}));
    EXPECT_EQ(StyleDigits(lines.Runs(2)), "000000");
    EXPECT_NE(lines.Runs(3), line3);   // the next line is compared and ends the pass
}

TEST(Analyzer, ACommentOnlyLineNeverStopsThePass)
{
    auto a = C();
    TLineVectorHelper lines({"// one", "int b;", "int c;"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 3);
    const CStyleRunList* line1 = lines.Runs(1);
    const CStyleRunList* line2 = lines.Runs(2);
    lines.ReplaceText(0, "// two");
    a->LineChanged(0, 1, 100);
    EXPECT_NE(lines.Runs(1), line1);
    EXPECT_EQ(lines.Runs(2), line2);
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

// MOVE in columns 1 to 4 stays plain because scanning starts at column 7. The '*' line is coloured
// as a comment over its full 14 characters, skipped columns included.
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

// No continuation mark is defined or present; the quote type alone carries the string over the
// line end.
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

// A length of 300 does not fit in one byte, so a shortened length would show in the digits. The
// word of 301 letters must not match on its first 300.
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

// The first line asks to be joined to a line that does not exist, so it is scanned by itself. The
// second pass also names an end line beyond the text.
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
    // Such bytes are negative where char is signed. A hex escape takes in every hex digit after
    // it, so the character following one here must not be such a digit.
    TLineVectorHelper lines({"\xA0\xE9 int \xFF\x85 \"\xE9\" /*\xE9*/"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 1);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "0004440000333022222");
}

TEST(Analyzer, CloneAnalysesLikeTheOriginal)
{
    auto a = C();
    // Clone hands over a raw pointer that the caller owns. The source analyzer never gets a
    // helper, so the colours come from the definition the copy holds.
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
    // The column is kept counting from 0, one less than in the XML.
    EXPECT_EQ(a->GetStartColumn(), 2147483646);
    TLineVectorHelper lines({"abc\\", "def", "ghi"});
    a->SetHelper(&lines);
    a->ScrollChange(0, 3);
    a->LineChanged(2, 1, 2147483647);
    a->ScrollChange(2147483600, 2147483647);
    EXPECT_EQ(StyleDigits(lines.Runs(0)), "0000");
}
