/*
 * Checks how CGenericLanguageAnalyzer takes in XML language definitions, what it reports when one
 * is refused, and how the parser module is found and opened. Many of the tests build a document
 * with Def, pass it to Load and then compare the analyzer's getters and the collected reports with
 * the expected values. Each test makes its own analyzers, so no state passes from one test to the
 * next. The tests that need a file on disk make it under /tmp with mkstemp and remove it
 * themselves. ASSERT is used where a later line would index a table or use a value that a failed
 * check leaves unusable.
 */
#include "syntax/analyzer.h"
#include "syntax/collectreports.h"
#include "syntax/langdef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What one load left behind: its return value and the reports that Collect gathered, so that a
// test can check both together.
struct Loaded {
    bool ok;
    std::vector<Report> reports;
};

// Collect receives the address of result.reports as its context. The source name "test.xml"
// matters too, because the test of characters beyond Latin-1 expects it in the message.
Loaded Load(CGenericLanguageAnalyzer& a, const std::string& xml)
{
    Loaded result;
    result.ok = a.SetLanguagePatternFromBuffer(xml.data(), xml.size(), "test.xml", Collect, &result.reports);
    return result;
}

// Wraps a body in a root element with the given attributes. The declared encoding is ISO-8859-1,
// so a byte such as 0xE9 in a body is one whole character; under UTF-8 the same lone byte would be
// malformed.
std::string Def(const std::string& attributes, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<language " + attributes + ">\n" + body + "\n</language>\n";
}

// A definition must hold one <continuation> and one <comments>, even if empty. Bodies that test
// something else start with this, so that a missing part cannot be the reason for a failure.
const std::string kEmptyParts = "<continuation/><comments/>";

} // namespace

// Pins the values an analyzer has when the definition leaves out the optional attributes and
// elements. Code that reads -1 as "no language code" or relies on a horizon of 100 depends on
// them.
TEST(LanguageDefinition, MinimalFileLoadsWithDefaults)
{
    CGenericLanguageAnalyzer a;
    Loaded r = Load(a, Def("name=\"Plain\"", "<continuation></continuation><comments></comments>"));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.reports.empty());
    EXPECT_EQ(a.GetName(), "Plain");
    EXPECT_EQ(a.GetLanguageCode(), -1);
    EXPECT_EQ(a.GetStartColumn(), 0);
    EXPECT_EQ(a.GetHorizon(), 100);
    EXPECT_FALSE(a.IsCaseSignificant());
    EXPECT_TRUE(a.GetExtensions().empty());
    EXPECT_TRUE(a.GetQuotes().empty());
    EXPECT_TRUE(a.GetContinuations().empty());
    EXPECT_TRUE(a.GetComments().empty());
    EXPECT_TRUE(a.GetKeywords().empty());
    // Runs over all 256 byte values, so the ones that are negative as a signed char are looked up
    // too.
    for (int c = 0; c < 256; ++c)
        EXPECT_FALSE(a.IsIDChar(static_cast<char>(c)));
}

TEST(LanguageDefinition, StructuralFaultsFailTheLoadAndAreNamed)
{
    struct Case {
        const char* what;
        std::string body;
        const char* element;
    };
    // The lengths mark refused sizes: two characters for a delimiter or termination, eight for an
    // escape, sixteen for an endline text. Position 0 is refused because positions in the file
    // count from 1.
    const Case cases[] = {
        {"no continuation", "<comments/>", "continuation"},
        {"two comments", "<continuation/><comments/><comments/>", "comments"},
        {"empty extension", kEmptyParts + "<extension/>", "extension"},
        {"quote without delimiter", kEmptyParts + "<quote/>", "stringdelimiter"},
        {"delimiter of two characters", kEmptyParts + "<quote><stringdelimiter>ab</stringdelimiter></quote>", "stringdelimiter"},
        {"escape of eight characters",
         kEmptyParts + "<quote><stringdelimiter>\"</stringdelimiter><escape>12345678</escape></quote>", "escape"},
        {"termination of two characters", "<continuation><termination>ab</termination></continuation><comments/>", "termination"},
        {"positional without position", "<continuation><positional>-</positional></continuation><comments/>", "positional"},
        {"positional at 0", "<continuation><positional position=\"0\"/></continuation><comments/>", "positional"},
        {"endline of 16 characters", "<continuation/><comments><endline>1234567890123456</endline></comments>", "endline"},
        {"inline without end", "<continuation/><comments><inline><begincomment>/*</begincomment></inline></comments>", "inline"},
        {"linedesignator without position", "<continuation/><comments><linedesignator>*</linedesignator></comments>", "linedesignator"},
        {"keyword without text", kEmptyParts + "<keyword/>", "keyword"},
    };
    for (const Case& c : cases) {
        CGenericLanguageAnalyzer a;
        Loaded r = Load(a, Def("name=\"X\"", c.body));
        EXPECT_FALSE(r.ok) << c.what;
        // Must end the test on a mismatch, since the next lines read reports[0].
        ASSERT_EQ(r.reports.size(), 1u) << c.what;
        EXPECT_EQ(r.reports[0].line, 0);
        EXPECT_NE(r.reports[0].text.find(std::string("<") + c.element + ">"), std::string::npos)
            << c.what << ": " << r.reports[0].text;
    }
}

// The code list is read number by number and stops at the first thing that does not fit. "4,,5"
// gives 4, 0, 5 because an empty item between commas counts as 0, while the trailing comma of "4,"
// adds nothing. "3 x 4" keeps only the 3, and "abc" gives an empty list without failing the load.
TEST(LanguageDefinition, LanguageCodes)
{
    struct Case {
        const char* text;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {
        {"4, 12", {4, 12}}, {"4,,5", {4, 0, 5}}, {"4,", {4}}, {" 7 ", {7}}, {"", {}}, {"3 x 4", {3}}, {"abc", {}},
    };
    for (const Case& c : cases) {
        CGenericLanguageAnalyzer a;
        ASSERT_TRUE(Load(a, Def(std::string("yarlolanguagecode=\"") + c.text + "\"", kEmptyParts)).ok) << c.text;
        EXPECT_EQ(a.GetLanguageCodes(), c.codes) << c.text;
        // The single code is the first of the list, or -1 when the list is empty.
        EXPECT_EQ(a.GetLanguageCode(), c.codes.empty() ? -1 : c.codes[0]);
    }
}

// The file counts columns from 1 and the analyzer from 0, so startcolumn 7 is stored as 6 and 0
// has no meaning. The horizon is stored as written, negative values included.
TEST(LanguageDefinition, StartColumnHorizonAndCase)
{
    CGenericLanguageAnalyzer zero;
    Loaded r = Load(zero, Def("startcolumn=\"0\"", kEmptyParts));
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].line, 0);
    EXPECT_EQ(r.reports[0].text, "The start column must be a number greater than zero.");

    // Text that is not a number is refused just as zero is.
    CGenericLanguageAnalyzer words;
    EXPECT_FALSE(Load(words, Def("startcolumn=\"seven\"", kEmptyParts)).ok);

    CGenericLanguageAnalyzer seven;
    ASSERT_TRUE(Load(seven, Def("startcolumn=\"7\" horizon=\"-3\" case=\"significant\"", kEmptyParts)).ok);
    EXPECT_EQ(seven.GetStartColumn(), 6);
    EXPECT_EQ(seven.GetHorizon(), -3);
    EXPECT_TRUE(seven.IsCaseSignificant());

    // The value of the case attribute is itself compared with case: "Significant" is not an error,
    // but leaves the language case-insensitive.
    CGenericLanguageAnalyzer other;
    ASSERT_TRUE(Load(other, Def("case=\"Significant\"", kEmptyParts)).ok);
    EXPECT_FALSE(other.IsCaseSignificant());
}

// Writes eleven escapes, e0 to e10. The load still succeeds, the count stays at 10 and the last
// slot holds e9, so e10 is dropped without a report.
TEST(LanguageDefinition, QuotesKeepTheFirstTenEscapes)
{
    std::string escapes;
    for (int i = 0; i < 11; ++i)
        escapes += "<escape>e" + std::to_string(i) + "</escape>";
    CGenericLanguageAnalyzer a;
    ASSERT_TRUE(Load(a, Def("", kEmptyParts + "<quote type=\"continuable\" reopencontinuation=\"true\">"
                                   "<stringdelimiter double=\"escape\">'</stringdelimiter>" + escapes +
                                   "</quote><quote><stringdelimiter>\"</stringdelimiter></quote>")).ok);
    ASSERT_EQ(a.GetQuotes().size(), 2u);
    const stQuoteDescriptor& q = a.GetQuotes()[0];
    EXPECT_EQ(q.delimiter, '\'');
    EXPECT_TRUE(q.doubledDelimiterEscape);
    EXPECT_TRUE(q.continuable);
    EXPECT_TRUE(q.reopenContinuation);
    EXPECT_EQ(q.escapeCount, 10);
    EXPECT_STREQ(q.escapes[9], "e9");
    // The second quote has no attributes. Its flags must be false, which shows that nothing
    // carries over from the quote before it.
    EXPECT_FALSE(a.GetQuotes()[1].continuable);
    EXPECT_FALSE(a.GetQuotes()[1].doubledDelimiterEscape);
}

// The elements are written in mixed order on purpose. The analyzer's tables are ordered by kind,
// not by place in the document, and code that walks them may rely on that order.
TEST(LanguageDefinition, CommentsAndContinuationsInTableOrder)
{
    CGenericLanguageAnalyzer a;
    ASSERT_TRUE(Load(a, Def("", "<continuation><positional position=\"7\">-</positional>"
                                "<termination>&amp;</termination><positional position=\"6\"/></continuation>"
                                "<comments><linedesignator position=\"1\">C</linedesignator>"
                                "<inline type=\"keyword\"><begincomment>COMMENT</begincomment><endcomment>;</endcomment></inline>"
                                "<linedesignator position=\"7\"/><endline>!</endline>"
                                "<inline><begincomment>&lt;&lt;</begincomment><endcomment>&gt;&gt;</endcomment></inline>"
                                "</comments>")).ok);
    // Written as position 7, termination, position 6; stored as termination, character at
    // position, any character at position. Positions are stored one lower than written, so 7
    // becomes 6 and 6 becomes 5. The <positional> without text is the one that accepts any
    // character.
    const auto& k = a.GetContinuations();
    ASSERT_EQ(k.size(), 3u);
    EXPECT_EQ(k[0].kind, kContinuationTermination);
    EXPECT_EQ(k[0].character, '&');
    EXPECT_EQ(k[1].kind, kContinuationCharAtPosition);
    EXPECT_EQ(k[1].position, 6);
    EXPECT_EQ(k[2].kind, kContinuationAnyAtPosition);
    EXPECT_EQ(k[2].position, 5);
    // End-of-line comes first, then the inline comments, then the line designators, those with a
    // text before the one without.
    const auto& c = a.GetComments();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].kind, kCommentEndOfLine);
    EXPECT_EQ(c[1].kind, kCommentInlineKeyword);
    EXPECT_STREQ(c[1].opening, "COMMENT");
    EXPECT_EQ(c[2].kind, kCommentInline);
    EXPECT_STREQ(c[2].closing, ">>");
    // Lengths count the decoded characters: "&gt;&gt;" is eight bytes in the file but two
    // characters here.
    EXPECT_EQ(c[2].closingLength, 2);
    EXPECT_EQ(c[3].kind, kCommentLineDesignatorText);
    EXPECT_EQ(c[3].position, 0);
    EXPECT_EQ(c[4].kind, kCommentLineDesignatorAny);
    EXPECT_EQ(c[4].position, 6);
}

// Covers how a character set text is read. Brackets are dropped only as a pair around the whole
// text, so "[abc" keeps its "[" as a token character. A "-" at the end stands for itself. A range
// that runs past 0x7F is cut there: "p-\xFF" adds 0x7F but not 0x80.
TEST(LanguageDefinition, TokenCharacterSets)
{
    struct Case {
        const char* text;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"[a-zA-Z0-9_-]", "azAZ09_-", "[]!"},
        {"[abc", "[abc", "]d"},
        {"a-", "a-", "b"},
        {"[]", "", "[]"},
        {"x\xE9-\xFF", "x", "\xE9\xFF"},
        {"p-\xFF", "pz\x7F", "o\x80"},
    };
    for (const Case& c : cases) {
        // A second <tokencharset> goes with every case and must not fail the load. Its letters q,
        // r and s stand in neither expected list, so the checks below concern the first set alone.
        CGenericLanguageAnalyzer a;
        ASSERT_TRUE(Load(a, Def("", kEmptyParts + "<tokencharset>" + c.text + "</tokencharset>"
                                    "<tokencharset>qrs</tokencharset>")).ok)
            << c.text;
        for (const char* p = c.in; *p; ++p)
            EXPECT_TRUE(a.IsIDChar(*p)) << c.text << " " << *p;
        for (const char* p = c.out; *p; ++p)
            EXPECT_FALSE(a.IsIDChar(*p)) << c.text << " " << static_cast<int>(static_cast<unsigned char>(*p));
    }
}

// Spaces around a keyword are part of it, an XML comment inside the element is left out, and a
// CDATA section gives its characters unescaped.
TEST(LanguageDefinition, KeywordTextIsTakenAsWritten)
{
    CGenericLanguageAnalyzer a;
    ASSERT_TRUE(Load(a, Def("", kEmptyParts + "<keyword> MOVE </keyword><keyword><!-- note -->ADD</keyword>"
                                "<keyword><![CDATA[A<B]]></keyword>")).ok);
    ASSERT_EQ(a.GetKeywords().size(), 3u);
    EXPECT_EQ(a.GetKeywords()[0], " MOVE ");
    EXPECT_EQ(a.GetKeywords()[1], "ADD");
    EXPECT_EQ(a.GetKeywords()[2], "A<B");
}

TEST(LanguageDefinition, BrokenXmlIsReportedWithItsLine)
{
    CGenericLanguageAnalyzer a;
    Loaded r = Load(a, "<?xml version=\"1.0\"?>\n<language name=\"x\">\n<continuation/>\n<comments>\n</language>\n");
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.reports.empty());
    EXPECT_EQ(r.reports[0].line, 5);
    EXPECT_FALSE(r.reports[0].text.empty());

    // An empty buffer is no document, so it fails like any other broken text.
    CGenericLanguageAnalyzer b;
    EXPECT_FALSE(Load(b, "").ok);
    CGenericLanguageAnalyzer c;
    EXPECT_FALSE(c.SetLanguagePatternFromBuffer("x", 1, "x", nullptr, nullptr));   // no callback: no report
}

// This document is well formed but breaks its own DTD, which declares the root element EMPTY. A
// validity error fails the load as a syntax error does, with a fixed text and the line of the
// offending content.
TEST(LanguageDefinition, ValidationErrorsReportSyntaxError)
{
    CGenericLanguageAnalyzer a;
    Loaded r = Load(a, "<?xml version=\"1.0\"?>\n<!DOCTYPE language [ <!ELEMENT language EMPTY> ]>\n"
                       "<language>\n<continuation/><comments/></language>\n");
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.reports.empty());
    EXPECT_EQ(r.reports[0].text, "Syntax error in XML structure.");
    EXPECT_EQ(r.reports[0].line, 4);
}

TEST(LanguageDefinition, NeverReadsOtherFiles)
{
    char secretPath[] = "/tmp/langdef_secretXXXXXX";
    int fd = mkstemp(secretPath);
    ASSERT_GE(fd, 0);
    // The word is long and odd enough that finding any trace of it in a name, keyword or report
    // can only mean that the file was read.
    const char secret[] = "SECRETWORD";
    ASSERT_EQ(write(fd, secret, sizeof secret - 1), static_cast<ssize_t>(sizeof secret - 1));
    close(fd);

    // An external entity naming the file brings nothing into the definition.
    CGenericLanguageAnalyzer a;
    // The entity is used in an attribute and in an element's text, as the two are expanded at
    // different points. The analyzer's fields are searched although the load fails, because a part
    // could have been filled in before the failure.
    Loaded r = Load(a, std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE language [ <!ENTITY s SYSTEM \"file://") +
                           secretPath + "\"> ]>\n<language name=\"x&s;\"><continuation/><comments/>"
                           "<keyword>&s;</keyword></language>\n");
    EXPECT_FALSE(r.ok);
    for (const CString& k : a.GetKeywords())
        EXPECT_EQ(k.Find("SECRET"), -1);
    EXPECT_EQ(a.GetName().Find("SECRET"), -1);
    for (const Report& report : r.reports)
        EXPECT_EQ(report.text.find("SECRET"), std::string::npos);

    // Nor does an external DTD.
    CGenericLanguageAnalyzer b;
    Loaded rb = Load(b, std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE language SYSTEM \"") + secretPath +
                            "\">\n<language><continuation/><comments/></language>\n");
    EXPECT_FALSE(rb.ok);
    for (const Report& report : rb.reports)
        EXPECT_EQ(report.text.find("SECRET"), std::string::npos);
    // Removed only after the second load, whose DOCTYPE names the same file.
    std::remove(secretPath);
}

// A document of about half a kilobyte would grow to 100 million characters: e7 stands for ten
// million copies of e0, which has ten characters. The load has to fail with a report instead of
// building that text.
TEST(LanguageDefinition, EntityExpansionIsLimited)
{
    // Each entity repeats the one before ten times: ten million expansions for the last.
    std::string dtd = "<!DOCTYPE language [ <!ENTITY e0 \"aaaaaaaaaa\">";
    for (int i = 1; i < 8; ++i) {
        dtd += " <!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            dtd += "&e" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    dtd += " ]>";
    CGenericLanguageAnalyzer a;
    Loaded r = Load(a, "<?xml version=\"1.0\"?>\n" + dtd +
                           "\n<language><continuation/><comments/><keyword>&e7;</keyword></language>");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.reports.empty());
}

// One path serves both halves: the file is loaded, then removed, and the same name is then the
// missing file.
TEST(LanguageDefinition, ReadsAFileAndReportsAMissingOne)
{
    char path[] = "/tmp/langdef_fileXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string xml = Def("name=\"F\" yarlolanguagecode=\"10\"", kEmptyParts + "<extension>f</extension>");
    ASSERT_EQ(write(fd, xml.data(), xml.size()), static_cast<ssize_t>(xml.size()));
    close(fd);
    CGenericLanguageAnalyzer a;
    std::vector<Report> reports;
    EXPECT_TRUE(a.SetLanguagePattern(path, Collect, &reports));
    EXPECT_EQ(a.GetName(), "F");
    std::remove(path);

    CGenericLanguageAnalyzer b;
    EXPECT_FALSE(b.SetLanguagePattern(path, Collect, &reports));
    // The vector is shared with the successful load above, so a size of 1 also proves that the
    // first load reported nothing.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "Unable to read the language file.");
}

// Checks the built-in definition that needs no XML and no parser module result: the 32 keywords of
// C89, two quotes, two comment kinds and the backslash as continuation.
TEST(LanguageDefinition, BuiltInC)
{
    CGenericLanguageAnalyzer a;
    a.SetForC();
    EXPECT_TRUE(a.IsCaseSignificant());
    EXPECT_EQ(a.GetKeywords().size(), 32u);
    ASSERT_EQ(a.GetQuotes().size(), 2u);
    EXPECT_EQ(a.GetQuotes()[0].escapeCount, 2);
    EXPECT_STREQ(a.GetQuotes()[0].escapes[1], "??");
    ASSERT_EQ(a.GetComments().size(), 2u);
    EXPECT_EQ(a.GetComments()[1].kind, kCommentInline);
    ASSERT_EQ(a.GetContinuations().size(), 1u);
    EXPECT_EQ(a.GetContinuations()[0].character, '\\');
    EXPECT_TRUE(a.IsIDChar('_'));
    EXPECT_FALSE(a.IsIDChar('-'));
    EXPECT_EQ(a.GetLanguageCode(), -1);
    // With case significant, "If" and "if" must compare as different.
    EXPECT_EQ(a.tcmemcmp("If", "if", 2) != 0, true);
}

// The copy must hold the whole definition, but it starts out not initialized. Clone hands back an
// object that the caller owns, and the cast checks that it has kept its concrete type.
TEST(LanguageDefinition, CloneCopiesTheDefinition)
{
    CGenericLanguageAnalyzer a;
    ASSERT_TRUE(Load(a, Def("name=\"COBOL\" yarlolanguagecode=\"2,4\" startcolumn=\"8\"",
                            kEmptyParts + "<extension>cbl</extension><keyword>MOVE</keyword>"
                                          "<tokencharset>A-Z</tokencharset>")).ok);
    std::unique_ptr<CLanguageAnalyzer> copy(a.Clone());
    auto* generic = dynamic_cast<CGenericLanguageAnalyzer*>(copy.get());
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->GetName(), "COBOL");
    EXPECT_TRUE(generic->CanHandleThisLanguageCode(4));
    EXPECT_FALSE(generic->CanHandleThisLanguageCode(3));
    EXPECT_EQ(generic->GetStartColumn(), 7);
    // Extensions match without regard to case. Only the part after the last dot of the file name
    // counts, and there must be a name before that dot: ".cbl" and "CBL" fail, as does a dot that
    // belongs to a folder.
    EXPECT_TRUE(generic->CanHandleThisFile("A.CBL"));
    EXPECT_TRUE(generic->IsIDChar('Q'));
    EXPECT_FALSE(generic->IsInitialized());
    EXPECT_FALSE(generic->CanHandleThisFile("CBL"));
    EXPECT_FALSE(generic->CanHandleThisFile(".cbl"));
    EXPECT_FALSE(generic->CanHandleThisFile("dir.cbl/file"));
    EXPECT_TRUE(generic->CanHandleThisFile("dir/a.b.cbl"));
}

// Definitions are byte text: a character beyond Latin-1 cannot stand for any byte of a line, so
// a definition holding one in a text or an attribute is refused, naming the file and the
// character; comments may hold anything, and Latin-1 characters are their own bytes.
TEST(LanguageDefinition, CharactersBeyondLatin1AreRefused)
{
    // Declares UTF-8 so that several bytes form one character: E2 80 9C decodes to U+201C.
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case {
        const char* what;
        std::string xml;
        const char* character;   // null: loads
    } cases[] = {
        {"curly quote as a string delimiter",
         utf8 + "<language name=\"Q\"><quote><stringdelimiter>\xE2\x80\x9C</stringdelimiter></quote>" + kEmptyParts + "</language>",
         "U+201C"},
        {"in a keyword", utf8 + "<language>" + kEmptyParts + "<keyword>na\xC3\xAFve\xE2\x80\x94</keyword></language>", "U+2014"},
        {"in an attribute", utf8 + "<language name=\"\xE2\x82\xAC\">" + kEmptyParts + "</language>", "U+20AC"},
        {"beyond the 16-bit range", utf8 + "<language>" + kEmptyParts + "<keyword>\xF0\x9F\x98\x80</keyword></language>",
         "U+1F600"},
        {"only in a comment", utf8 + "<!-- \xE2\x80\x9C -->\n<language>" + kEmptyParts + "</language>", nullptr},
    };
    // The report must name the first character that does not fit. In the keyword case the ï
    // (U+00EF) lies within Latin-1 and passes, so the dash U+2014 is the one named.
    for (const Case& k : cases) {
        CGenericLanguageAnalyzer a;
        Loaded r = Load(a, k.xml);
        if (!k.character) {
            EXPECT_TRUE(r.ok) << k.what;
            EXPECT_TRUE(r.reports.empty()) << k.what;
            continue;
        }
        EXPECT_FALSE(r.ok) << k.what;
        ASSERT_EQ(r.reports.size(), 1u) << k.what;
        EXPECT_EQ(r.reports[0].text, std::string("The language file test.xml holds the character ") + k.character +
                                         ", which is beyond Latin-1: language definitions can hold Latin-1 "
                                         "characters only.")
            << k.what;
    }

    // The two UTF-8 bytes C3 A9 are one Latin-1 character and are stored as the single byte E9.
    CGenericLanguageAnalyzer latin;
    ASSERT_TRUE(Load(latin, utf8 + "<language>" + kEmptyParts + "<keyword>caf\xC3\xA9</keyword></language>").ok);
    ASSERT_EQ(latin.GetKeywords().size(), 1u);
    EXPECT_EQ(latin.GetKeywords()[0], "caf\xE9");
}

// Reading a definition is linear in its size: every element list is walked once.
TEST(LanguageDefinition, ManyKeywordsLoad)
{
    // Finding each of 50000 elements by walking from the start of the list would take over a
    // billion steps, which shows as a very slow test. The first and last keywords confirm that
    // order and count survive.
    const int count = 50000;
    std::string body = kEmptyParts + "<tokencharset>[A-Z0-9]</tokencharset>";
    for (int i = 0; i < count; ++i)
        body += "<keyword>K" + std::to_string(i) + "</keyword>";
    CGenericLanguageAnalyzer a;
    ASSERT_TRUE(Load(a, Def("name=\"Big\"", body)).ok);
    ASSERT_EQ(a.GetKeywords().size(), static_cast<size_t>(count));
    EXPECT_EQ(a.GetKeywords()[0], "K0");
    EXPECT_EQ(a.GetKeywords()[count - 1], "K49999");
}

// The parser module is looked for beside the program file only; one that cannot be used is
// refused with a text that names it.
TEST(LanguageDefinition, ParserModuleIsOpenedFromTheProgramsFolderOnly)
{
    // readlink does not terminate its result, so the string is built from the returned length.
    // Erasing after the last slash leaves the folder with its slash, ready for a file name to be
    // appended.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    std::string folder(self, static_cast<size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    EXPECT_EQ(std::string(LanguageParserModulePath()), folder + "tarnvale-langdef.so");

    // The same error string is used for all the calls: it must stay empty after the one success
    // and hold a new reason after each refusal.
    CString error;
    EXPECT_NE(OpenLanguageParserModule(LanguageParserModulePath(), error), nullptr) << error.GetString();
    EXPECT_TRUE(error.IsEmpty());

    // A bare name would be looked for along the loader's search path: refused.
    EXPECT_EQ(OpenLanguageParserModule("tarnvale-langdef.so", error), nullptr);
    EXPECT_NE(std::string(error).find("tarnvale-langdef.so"), std::string::npos) << error.GetString();

    const std::string missing = folder + "no-such-module.so";
    EXPECT_EQ(OpenLanguageParserModule(missing.c_str(), error), nullptr);
    EXPECT_NE(std::string(error).find(missing), std::string::npos) << error.GetString();

    // A shared library that is not the module.
    EXPECT_EQ(OpenLanguageParserModule("/lib/x86_64-linux-gnu/libz.so.1", error), nullptr);
    EXPECT_NE(std::string(error).find("is not a module of this program"), std::string::npos) << error.GetString();
}
