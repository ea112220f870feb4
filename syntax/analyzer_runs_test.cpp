// The colouring of varied sources, held against runs recorded from an earlier build of the
// scanner: C and COBOL by the shipped definitions, and a definition of continued tokens, long
// keywords and several comment kinds. Each source is coloured as a whole, line by line in order
// (as lines come into view) and line by line again over its own runs; all three must give the
// recorded runs and ending states.
//
// To record the table again, run with TARNVALE_RECORD_RUNS=1: the test prints it.
#include "syntax/analyzer.h"
#include "syntax/linehelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// A namespace of its own: a unity build puts this file beside other tests.
namespace {
namespace recorded_runs {

// Gives the path of the first root under which the definition file opens. The roots are tried in
// order: the TARNVALE_SOURCE_DIR directory when that variable is set, the working directory, then
// the source tree this file was compiled from. The test can therefore run from any directory, as
// long as one of the three leads to resources/System/Language.
std::string DefinitionPath(const std::string& file)
{
    std::vector<std::string> roots;
    if (const char* source = std::getenv("TARNVALE_SOURCE_DIR"))
        roots.push_back(source);
    roots.push_back(".");
    const std::string self = __FILE__;
    // Cuts the compiled-in file name at its last "/syntax/": "/src/syntax/analyzer_runs_test.cpp"
    // gives the root "/src". A relative name that starts with "syntax/" holds no such part, so
    // rfind gives npos and the whole name stays as a root under which nothing opens; the root "."
    // serves that case.
    roots.push_back(self.substr(0, self.rfind("/syntax/")));
    for (const std::string& root : roots) {
        const std::string path = root + "/resources/System/Language/" + file;
        if (std::ifstream(path).good())
            return path;
    }
    // No root held the file. The bare name goes back so that the caller still has something to
    // show in its failure message.
    return file;
}

// Loads a definition from the resources into a new analyzer owned by the caller. A definition that
// fails to load is reported with its path, yet the analyzer is still returned: EXPECT_TRUE is used
// because the ASSERT macros return without a value and do not compile in a function that returns
// one.
std::unique_ptr<CGenericLanguageAnalyzer> Shipped(const std::string& file)
{
    auto a = std::make_unique<CGenericLanguageAnalyzer>();
    const std::string path = DefinitionPath(file);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line declares a
    // function named xml. A file that did not open gives an empty string here.
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(a->SetLanguagePatternFromBuffer(xml.data(), xml.size(), file.c_str(), nullptr, nullptr)) << path;
    return a;
}

// Builds the "Mixed" analyzer from the text below, so its colours do not depend on a resource
// file. kMixed and kMixedLong were recorded against exactly this definition, and changing it means
// recording them again.
std::unique_ptr<CGenericLanguageAnalyzer> Custom()
{
    // The order of the comment elements shows in the recorded states: an open "(*" ends its line
    // in state 12 and an open "{" in 13, entries 2 and 3, after the two endline openings. The
    // keywords are from 1 to 34 bytes long, and the two longest differ only in their last byte, so
    // a match that stops short of the end would be noticed. No case attribute is given, and "if
    // then end" is recorded as keywords too.
    const std::string xml =
        "<?xml version=\"1.0\"?><language name=\"Mixed\" startcolumn=\"1\">"
        "<quote><stringdelimiter>\"</stringdelimiter><escape>\\</escape><escape>@@</escape></quote>"
        "<quote continuable=\"true\"><stringdelimiter>`</stringdelimiter></quote>"
        "<continuation><termination>+</termination></continuation>"
        "<comments><endline>--</endline><endline>REM</endline>"
        "<inline><begincomment>(*</begincomment><endcomment>*)</endcomment></inline>"
        "<inline><begincomment>{</begincomment><endcomment>}</endcomment></inline>"
        "<linedesignator position=\"1\">!</linedesignator></comments>"
        "<tokencharset>[A-Za-z0-9_$]</tokencharset>"
        "<keyword>IF</keyword><keyword>THEN</keyword><keyword>END</keyword><keyword>A</keyword>"
        "<keyword>CONTINUED</keyword><keyword>EIGHTCHR</keyword><keyword>NINECHARS</keyword>"
        "<keyword>SIXTEEN_CHARS_AB</keyword><keyword>SEVENTEEN_CHARS_AB</keyword>"
        "<keyword>A_VERY_LONG_KEYWORD_OF_THIRTY_TWO_</keyword><keyword>A_VERY_LONG_KEYWORD_OF_THIRTY_TWO$</keyword>"
        "<keyword>$SIGN</keyword><keyword>X1</keyword>"
        "</language>";
    auto a = std::make_unique<CGenericLanguageAnalyzer>();
    EXPECT_TRUE(a->SetLanguagePatternFromBuffer(xml.data(), xml.size(), "mixed", nullptr, nullptr));
    return a;
}

// Line n here belongs to row n of the "C" entry in kExpected, so a line added, removed or moved
// needs a new recording. Neighbouring lines also depend on each other: "retu\" is recorded as
// 44444 only because "rn" on the next line completes the keyword. The backslash in "?\?/" keeps a
// compiler that honours trigraphs from replacing the sequence.
const std::vector<std::string> kC = {
    "/* Sum the values of a table,",
    " * skipping the empty entries. */",
    "static int sum_table(const struct entry* table, unsigned count)",
    "{",
    "    int total = 0; // running sum",
    "    for (unsigned i = 0; i < count; ++i) {",
    "        if (table[i].name[0] == '\\0')",
    "            continue;",
    "        printf(\"%s = %d\\n\", table[i].name, \"/* no */\");",
    "#define LIMIT(x) ((x) > 100 ? 100 : \\",
    "                  (x))",
    "    return total;}",
    "char*s=\"a string \\",
    "that goes on\"; int",
    "retu\\",
    "rn; unsigned_long Return RETURN return",
    "x = 1; /* one */ y /* two",
    "   three */ while(0)do{}while",
    "",
    "   \t  ",
    "\t\tdouble\tfloat\t",
    "a_very_long_identifier_that_is_not_a_keyword = sizeof(int);",
    "typedef volatile",
    "'\\'' \"?\?\" \"?\?/\" x '",
    "/**/int/***/",
    "switch default: goto case",
};

// Here a '*' or '/' in the first column makes the whole line a comment, and a '-' there continues
// the line before. The literal left open before "-    'ource'" is taken up again at the new quote,
// giving 00000 and then seven 3s. The unclosed string further down has no such line after it, and
// the COMPUTE line is recorded as ordinary code.
const std::vector<std::string> kCobol = {
    " IDENTIFICATION DIVISION.",
    " PROGRAM-ID. SUMS.",
    "* Add up the monthly totals of every account.",
    "/ A new page.",
    " PROCEDURE DIVISION.",
    "     MOVE ZERO TO WS-TOTAL WS-COUNT.",
    "     move zero to ws-total. Perform Varying",
    "     PERFORM VARYING WS-I FROM 1 BY 1 UNTIL WS-I > 12",
    "         IF WS-MONTH (WS-I) > WS-LIMIT",
    "             DISPLAY \"LIMIT EXCEEDED \"\"FOR\"\" MONTH \" WS-I",
    "         END-IF",
    "     END-PERFORM.",
    "     MOVE 'A long literal that runs on to the next line of the s",
    "-    'ource' TO WS-TEXT. *> trailing note",
    "     MOVE \"unclosed",
    "     COMPUTE WS-AVERAGE ROUNDED = WS-TOTAL / 12.",
    "     ENVIRONMENT-DIVISION ENVIRONMENT CORRESPONDING",
    "     STOP RUN",
    "",
    " X",
    "-    MOVE",
    "     EXIT PROGRAM.TO",
};

// Block comments do not nest: in " (* one (* two *) END *) { IF" the first "*)" closes the
// comment, so END is recorded as a keyword, and the line ends in state 13 because of the open "{".
// A string broken by '+' does run on: the blank that starts " string\" IF" is coloured 3 like the
// rest of the string.
const std::vector<std::string> kMixed = {
    " IF x THEN CONTINUED END",
    " CONTI+",
    " NUED + ",
    "!  a positional comment line",
    " EIGHTCHR NINECHARS EIGHTCH EIGHTCHRS",
    " SIXTEEN_CHARS_AB SEVENTEEN_CHARS_AB SIXTEEN_CHARS_AC",
    " A_VERY_LONG_KEYWORD_OF_THIRTY_TWO_ A_VERY_LONG_KEYWORD_OF_THIRTY_TWO$",
    " A_VERY_LONG_KEYWORD_OF_THIRTY_TWOX",
    " if then end a $SIGN $sign X1 x1",
    " \"a \\\" string @@\" -- comment IF",
    " REM the rest THEN",
    " (* one (* two *) END *) { IF",
    " still in braces } THEN",
    " (* open",
    "! positional inside",
    "   closed *) A",
    " `continuable",
    " string` END",
    " \"continued +",
    " string\" IF",
    " SEVENTEEN_CHA+",
    "!",
    " RS_AB A",
    " A",
    "A",
    " EIGHTCHR",
};

// Runs of blanks and tokens that begin or end around the 8th, 16th, 32nd and 64th byte of a
// line, lines of 15 to 17 bytes, and bytes from 0x80 on in code, strings and comments.
const std::vector<std::string> kCLong = {
    "               int x;",
    "                return 0;",
    "       unsigned_long_variable_name = sizeof(long);",
    "                               while (1) {}",
    "                                while(0)",
    "static int abcd",
    "static int abcde",
    "static int abcdef",
    "int x; float y; double z; char c; long l; short s; void v; static int k; register",
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tif (x) return;",
    "caf\xc3\xa9 = 1; int \xe9t\xe9 = 2; return \xff;",
    "\"\xc3\xa9t\xc3\xa9\" /* \xe9 */ return '\x80'; // \xfe\xff",
    "x\x80int\x80while\x80 return\x80",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa int",
    "                                                                        int",
    "    if(a)return(b);else{for(;;)continue;}switch(c){case 1:default:break;}goto end;",
};

// Digits count bytes, not characters, so a two-byte letter takes two of them. Bytes from 0x80 on
// are outside the token character set and therefore bound a token: in the line that starts with
// \xc3\xa9IF the record begins 00044, with IF a keyword although no blank stands before it.
const std::vector<std::string> kMixedLong = {
    "               IF x",
    "                A_VERY_LONG_KEYWORD_OF_THIRTY_TWO_ then",
    "              CONTI+",
    " NUED SIXTEEN_CHARS_AB",
    "                              SEVENTEEN_CHARS_AB end",
    " \xc3\xa9IF \xe9THEN\xe9 END\x80 -- \xff",
    " \"\xc3\xa9 @@ \\\x80\" `\xe9` (* \xe9 *) REM \xc3\xa9",
    "                                                              EIGHTCHR NINECHARS",
};

// What one colouring left behind, in plain values that can be compared and printed after the lines
// are gone. The two vectors run in parallel, with one element for each source line.
struct Coloured {
    std::vector<std::string> digits;
    std::vector<int> states;   // ending state, and the awaited comment's entry when in a comment
};

// Copies the runs held by the helper into a Coloured. The helper must still be alive, and every
// colouring call must be done, since a later line can change the runs of an earlier one.
Coloured Read(TLineVectorHelper& lines, int32_t count)
{
    Coloured out;
    for (int32_t n = 0; n < count; ++n) {
        // This is null for a line the analyzer gave no runs. StyleDigits accepts that and answers
        // "-".
        const CStyleRunList* runs = lines.Runs(n);
        out.digits.push_back(StyleDigits(runs));
        const auto* generic = dynamic_cast<const CGenericParserStyleRunList*>(runs);
        int state = -1;
        if (generic)
            state = generic->GetLineEndingState() == kEndsInInlineComment ? 10 + generic->GetExpectedClosingEntry() : 0;
        out.states.push_back(state);
    }
    return out;
}

// The ways to drive the analyzer. The first covers the source with one call; the others make one
// call per line, so that each call has to start from what the earlier ones left on the lines.
enum class Order { kWhole, kLineByLine, kAgain };

// Colours the source in the given order and returns a copy of the result. The analyzer is expected
// to be a new one, so that nothing from another order can influence the runs.
Coloured Colour(CGenericLanguageAnalyzer& a, const std::vector<std::string>& source, Order order)
{
    TLineVectorHelper lines(source);
    a.SetHelper(&lines);
    const int32_t count = static_cast<int32_t>(source.size());
    if (order == Order::kWhole) {
        a.ScrollChange(0, count);
    } else {
        // Gives every line its runs first, so the loop below meets lines that are already coloured
        // and must arrive at the same result.
        if (order == Order::kAgain)
            a.ScrollChange(0, count);
        for (int32_t n = 0; n < count; ++n)
            a.ScrollChange(n, 1);
    }
    // Read only after the last call: a token completed on a later line also recolours the line
    // where it began.
    Coloured out = Read(lines, count);
    // The helper is a local object and the analyzer outlives it, so the pointer is taken back
    // before the helper is destroyed.
    a.SetHelper(nullptr);
    return out;
}

// Prints one entry in the layout of kExpected, ready to be pasted there. The strings need no
// escaping, since they hold only digits or a single "-".
void Record(const char* name, const Coloured& c)
{
    std::printf("    {\"%s\",\n     {\n", name);
    for (size_t n = 0; n < c.digits.size(); ++n)
        std::printf("         {\"%s\", %d},\n", c.digits[n].c_str(), c.states[n]);
    std::printf("     }},\n");
}

// One entry of the recorded table: the name it is looked up by, and for each source line the pair
// of its digits and its ending state.
struct Expected {
    const char* name;
    std::vector<std::pair<std::string, int>> lines;
};

// Recorded (TARNVALE_RECORD_RUNS=1) from the scanner before its tables and fast paths changed;
// digits as StyleDigits gives them, then the ending state (-1 no runs, 0 normal text, 10 + the
// awaited comment's entry inside a comment). An order not listed colours as the whole source.
// The long-line sources (C/long, Mixed/long) were recorded later, from the scanner that reads
// bytes one table lookup at a time and a line's indentation eight bytes at a time.
const std::vector<Expected> kExpected = {
    {"C",
     {
         {"22222222222222222222222222222", 11},
         {"222222222222222222222222222222222", 0},
         {"444444044400000000000444440444444000000000000000444444440000000", 0},
         {"0", 0},
         {"000044400000000000022222222222222", 0},
         {"000044400444444440000000000000000000000000", 0},
         {"0000000044000000000000000000000033330", 0},
         {"000000000000444444440", 0},
         {"0000000000000003333333333300000000000000000333333333300", 0},
         {"4444444000000000000000000000000000000", 0},
         {"0000000000000000000000", 0},
         {"000044444400000000", 0},
         {"444400033333333330", 0},
         {"333333333333300444", 0},
         {"44444", 0},
         {"44000000000000000000000000000000444444", 0},
         {"0000000222222222000222222", 11},
         {"22222222222044444000440044444", 0},
         {"", 0},
         {"000000", 0},
         {"004444440444440", 0},
         {"00000000000000000000000000000000000000000000000444444044400", 0},
         {"4444444044444444", 0},
         {"3333033333300033333", 0},
         {"222244422222", 0},
         {"4444440444444400444404444", 0},
     }},
    {"COBOL",
     {
         {"0444444444444440444444440", 0},
         {"044444444440000000", 0},
         {"222222222222222222222222222222222222222222222", 0},
         {"2222222222222", 0},
         {"04444444440444444440", 0},
         {"000004444044440440000000000000000000", 0},
         {"0000044440444404400000000000444444404444444", 0},
         {"00000444444404444444000000444400044000444440000000000", 0},
         {"00000000044000000000000000000000000000", 0},
         {"000000000000044444440333333333333333333333333333333300000", 0},
         {"000000000444444", 0},
         {"00000444444444440", 0},
         {"0000044440333333333333333333333333333333333333333333333333333333", 0},
         {"00000333333304400000000002222222222222222", 0},
         {"0000044440333333333", 0},
         {"000004444444000000000000444444400000000000000000", 0},
         {"000000000000000000000000004444444444404444444444444", 0},
         {"0000044440444", 0},
         {"", 0},
         {"00", 0},
         {"000004444", 0},
         {"00000444404444444044", 0},
     }},
    {"Mixed",
     {
         {"044000444404444444440444", 0},
         {"0000000", 0},
         {"00000000", 0},
         {"2222222222222222222222222222", 0},
         {"0444444440444444444000000000000000000", 0},
         {"04444444444444444044444444444444444400000000000000000", 0},
         {"0444444444444444444444444444444444404444444444444444444444444444444444", 0},
         {"00000000000000000000000000000000000", 0},
         {"04404444044404044444044444044044", 0},
         {"0333333333333333333333333333333", 0},
         {"022222222222222222", 0},
         {"02222222222222222044400002222", 13},
         {"22222222222222222204444", 0},
         {"02222222", 12},
         {"2222222222222222222", 12},
         {"22222222222204", 0},
         {"0333333333333", 0},
         {"000000033333", 0},
         {"0333333333330", 0},
         {"33333333044", 0},
         {"000000000000000", 0},
         {"-", -1},
         {"00000004", 0},
         {"04", 0},
         {"4", 0},
         {"044444444", 0},
     }},
    {"Mixed/lines",
     {
         {"044000444404444444440444", 0},
         {"0000000", 0},
         {"00000000", 0},
         {"2222222222222222222222222222", 0},
         {"0444444440444444444000000000000000000", 0},
         {"04444444444444444044444444444444444400000000000000000", 0},
         {"0444444444444444444444444444444444404444444444444444444444444444444444", 0},
         {"00000000000000000000000000000000000", 0},
         {"04404444044404044444044444044044", 0},
         {"0333333333333333333333333333333", 0},
         {"022222222222222222", 0},
         {"02222222222222222044400002222", 13},
         {"22222222222222222204444", 0},
         {"02222222", 12},
         {"2222222222222222222", 12},
         {"22222222222204", 0},
         {"0333333333333", 0},
         {"000000033333", 0},
         {"0333333333330", 0},
         {"33333333044", 0},
         {"000000000000000", 0},
         {"2", 0},
         {"00000004", 0},
         {"04", 0},
         {"4", 0},
         {"044444444", 0},
     }},
    {"Mixed/again",
     {
         {"044000444404444444440444", 0},
         {"0000000", 0},
         {"00000000", 0},
         {"2222222222222222222222222222", 0},
         {"0444444440444444444000000000000000000", 0},
         {"04444444444444444044444444444444444400000000000000000", 0},
         {"0444444444444444444444444444444444404444444444444444444444444444444444", 0},
         {"00000000000000000000000000000000000", 0},
         {"04404444044404044444044444044044", 0},
         {"0333333333333333333333333333333", 0},
         {"022222222222222222", 0},
         {"02222222222222222044400002222", 13},
         {"22222222222222222204444", 0},
         {"02222222", 12},
         {"2222222222222222222", 12},
         {"22222222222204", 0},
         {"0333333333333", 0},
         {"000000033333", 0},
         {"0333333333330", 0},
         {"33333333044", 0},
         {"000000000000000", 0},
         {"2", 0},
         {"00000004", 0},
         {"04", 0},
         {"4", 0},
         {"044444444", 0},
     }},
    {"C/long",
     {
         {"000000000000000444000", 0},
         {"0000000000000000444444000", 0},
         {"00000000000000000000000000000000000004444440444400", 0},
         {"0000000000000000000000000000000444440000000", 0},
         {"0000000000000000000000000000000044444000", 0},
         {"444444044400000", 0},
         {"4444440444000000", 0},
         {"44444404440000000", 0},
         {"444000044444000044444400004444000044440000444440000444400004444440444000044444444", 0},
         {"000000000000000044000004444440", 0},
         {"000000000004440000000000444444000", 0},
         {"333333302222222044444403330022222", 0},
         {"00444044444004444440", 0},
         {"0000000000000000000000000000000000000000000000000000000000000000000000000444", 0},
         {"000000000000000000000000000000000000000000000000000000000000000000000000444", 0},
         {"0000440004444440000444404440000444444440044444400004444000444444404444400444400000", 0},
     }},
    {"Mixed/long",
     {
         {"0000000000000004400", 0},
         {"0000000000000000444444444444444444444444444444444404444", 0},
         {"00000000000000000000", 0},
         {"0000004444444444444444", 0},
         {"0000000000000000000000000000004444444444444444440444", 0},
         {"0004400444400444002222", 0},
         {"033333333330333022222220222222", 0},
         {"00000000000000000000000000000000000000000000000000000000000000444444440444444444", 0},
     }},

};

} // namespace recorded_runs
} // namespace

// Runs every case in all three orders. Each result is either printed for a new recording or
// compared with the entry kExpected holds for it.
TEST(AnalyzerRuns, VariedSourcesColourAsRecorded)
{
    using namespace recorded_runs;
    // The factory is a plain function pointer, which is enough for Custom and for lambdas without
    // captures. The source is only pointed to, and the vectors live as long as the program.
    struct Case {
        const char* name;
        std::unique_ptr<CGenericLanguageAnalyzer> (*make)();
        const std::vector<std::string>* source;
    };
    // Each name must be that of an entry in kExpected. The slash in "C/long" is part of the name;
    // an order's suffix is added after it, as in "C/long/lines".
    const Case cases[] = {
        {"C", [] { return Shipped("c.xml"); }, &kC},
        {"COBOL", [] { return Shipped("cobol.xml"); }, &kCobol},
        {"Mixed", Custom, &kMixed},
        {"C/long", [] { return Shipped("c.xml"); }, &kCLong},
        {"Mixed/long", Custom, &kMixedLong},
    };
    // Only the presence of the variable counts, so setting it to 0 also records. No run is
    // compared while recording, so a pass then says nothing about the colouring.
    const bool record = std::getenv("TARNVALE_RECORD_RUNS") != nullptr;
    for (const Case& c : cases) {
        Coloured whole;
        // The whole pass has to come first, because the other two orders are measured against its
        // result when recording.
        for (Order order : {Order::kWhole, Order::kLineByLine, Order::kAgain}) {
            const char* orderName = order == Order::kWhole ? "whole" : order == Order::kLineByLine ? "line by line" : "again";
            SCOPED_TRACE(std::string(c.name) + ", " + orderName);
            // A new analyzer for each order, so that no order starts with anything kept from the
            // one before.
            auto a = c.make();
            const Coloured got = Colour(*a, *c.source, order);
            const std::string key = std::string(c.name) + (order == Order::kWhole ? "" : order == Order::kLineByLine ? "/lines" : "/again");
            if (order == Order::kWhole)
                whole = got;
            if (record) {
                // The other orders are printed only when they differ from the whole pass, which
                // keeps the table short. "Mixed" is such a case: the lone "!" after a continued
                // line is recorded as "-" with state -1 in the whole pass, but as "2" with state 0
                // line by line.
                if (order == Order::kWhole || got.digits != whole.digits || got.states != whole.states)
                    Record(key.c_str(), got);
                continue;
            }
            const Expected* expected = nullptr;
            // The order's own key is tried first, then the plain case name, and the first match is
            // kept. "Mixed/lines" finds its own entry, while "C/lines" has none and falls back to
            // "C". For the whole pass both names are the same.
            for (const std::string& name : {key, std::string(c.name)}) {
                for (const Expected& e : kExpected)
                    if (!expected && name == e.name)
                        expected = &e;
            }
            // This must stop the test, as the pointer is used right below. It fails for a case
            // that was added without being recorded.
            ASSERT_NE(expected, nullptr) << key;
            // Guards the indexing below: a source that has gained or lost lines since the
            // recording stops here and is not read past the recorded rows.
            ASSERT_EQ(got.digits.size(), expected->lines.size());
            for (size_t n = 0; n < got.digits.size(); ++n) {
                // EXPECT lets the loop go on, so one run reports every line that differs. The line
                // number in the message counts from 0, like the rows of the table.
                EXPECT_EQ(got.digits[n], expected->lines[n].first) << "line " << n << ": " << (*c.source)[n];
                EXPECT_EQ(got.states[n], expected->lines[n].second) << "line " << n << ": " << (*c.source)[n];
            }
        }
    }
}
