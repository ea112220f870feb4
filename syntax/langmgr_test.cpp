/*
 * Checks the language registry in two ways. The LanguageManager tests write small definitions to a
 * scratch folder, load them into a manager of their own and check lookups, failure reports and
 * folder order. The ShippedLanguages tests load the real definitions, then colour sample lines
 * with a clone of each and compare the result column by column with strings of style digits.
 * Problems reach each test through Collect, which is handed a vector of Report as its context. No
 * test touches gLanguageManager, so none depends on what another has loaded.
 */
#include "syntax/langmgr.h"
#include "syntax/collectreports.h"
#include "syntax/linehelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A scratch folder removed at the end of the test.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp writes the unique name over the six X's, so this must be a writable array and
        // not a pointer to a literal. The result points into the array and is copied to fPath
        // before the array goes.
        char name[] = "/tmp/langmgr_testXXXXXX";
        fPath = mkdtemp(name);
    }
    // Removal is recursive, so what Write put in subfolders goes too.
    ~ScratchFolder() { fs::remove_all(fPath); }
    // Returns the full path, ready for LoadLanguageFile. Folders in the relative name are made on
    // the way, and ones that exist already are no error, so several files can share
    // "System/Language".
    std::string Write(const std::string& relative, const std::string& text) const
    {
        fs::path p = fs::path(fPath) / relative;
        fs::create_directories(p.parent_path());
        // The stream is a temporary: it is flushed and closed at the end of the statement, so the
        // file is complete before a test loads it.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// The codes go in as one attribute that may list several, as "2, 4". The arguments are pasted in
// without XML escaping, so they must not hold quotes, "<" or "&".
std::string Definition(const std::string& name, const std::string& codes, const std::string& extension)
{
    return "<?xml version=\"1.0\"?>\n<language name=\"" + name + "\" yarlolanguagecode=\"" + codes +
           "\">\n<extension>" + extension + "</extension>\n<continuation/>\n<comments/>\n</language>\n";
}

const char kBrokenAtLine4[] = "<?xml version=\"1.0\"?>\n<language name=\"Bad\">\n<continuation/>\n<comments>\n</language>\n";

std::string SourceFolder()
{
    const char* source = std::getenv("TARNVALE_SOURCE_DIR");
    // Without the variable, the shipped definitions are sought below the current directory.
    return source ? source : ".";
}

} // namespace

// Both definitions claim "cbl" and code 2, so those lookups must give the second; the first stays
// reachable by its own name.
TEST(LanguageManager, LaterDefinitionsWin)
{
    ScratchFolder folder;
    CLanguageManager manager;
    std::vector<Report> reports;
    ASSERT_EQ(manager.LoadLanguageFile(folder.Write("one.xml", Definition("COBOL", "2", "cbl")).c_str(), Collect, &reports).fType, yeNoError);
    ASSERT_EQ(manager.LoadLanguageFile(folder.Write("two.xml", Definition("Other", "2, 4", "cbl")).c_str(), Collect, &reports).fType, yeNoError);
    EXPECT_TRUE(reports.empty());
    // GetLanguage indexes without a range check, so the test must stop here if the count is short.
    ASSERT_EQ(manager.GetLanguageCount(), 2);
    EXPECT_EQ(manager.LanguageForFilename("A.CBL"), manager.GetLanguage(1));
    EXPECT_EQ(manager.LanguageForYarloLanguageCode(2), manager.GetLanguage(1));
    EXPECT_EQ(manager.LanguageForYarloLanguageCode(4), manager.GetLanguage(1));
    EXPECT_EQ(manager.LanguageForYarloLanguageCode(7), nullptr);
    EXPECT_EQ(manager.LanguageByName("cobol"), manager.GetLanguage(0));
    // A name must match as a whole: "COBOL" is no answer for a longer name that begins with it.
    EXPECT_EQ(manager.LanguageByName("COBOLX"), nullptr);
    EXPECT_EQ(manager.LanguageForFilename("CBL"), nullptr);
    // The extension needs a name before its dot, and the line above shows that it needs the dot.
    EXPECT_EQ(manager.LanguageForFilename(".cbl"), nullptr);
    EXPECT_EQ(manager.LanguageForFilename("a.cblx"), nullptr);
}

TEST(LanguageManager, FailedLoadLeavesTheRegistryAlone)
{
    ScratchFolder folder;
    CLanguageManager manager;
    std::vector<Report> reports;
    const std::string path = folder.Write("bad.xml", kBrokenAtLine4);
    CEditError error = manager.LoadLanguageFile(path.c_str(), Collect, &reports);
    EXPECT_EQ(manager.GetLanguageCount(), 0);
    EXPECT_EQ(error.fType, yeLanguageFile);
    EXPECT_EQ(error.fMessage, 454);
    EXPECT_EQ(error.fScriptOption, scoAbort);
    EXPECT_EQ(error.fArgument1, path.c_str());
    // The error carries the message number and the path as its argument; the full sentence appears
    // only in what GetErrorMessage returns.
    EXPECT_TRUE(error.fReadyText.IsEmpty());
    EXPECT_EQ(error.GetErrorMessage(), ("Failed to load language file " + path + ".").c_str());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].line, 5);
}

// In System/Language the damaged b.xml lies between two good files. A and C both load, giving a
// count of 2, but the folder as a whole fails, so User/Language with D is not read.
TEST(LanguageManager, ADamagedFileIsReportedAndTheFolderGoesOn)
{
    ScratchFolder folder;
    folder.Write("System/Language/a.xml", Definition("A", "1", "a"));
    folder.Write("System/Language/b.xml", kBrokenAtLine4);
    folder.Write("System/Language/C.XML", Definition("C", "3", "c"));
    folder.Write("System/Language/notes.txt", "not a definition");
    folder.Write("User/Language/d.xml", Definition("D", "4", "d"));
    CLanguageManager manager;
    std::vector<Report> reports;
    EXPECT_FALSE(manager.LoadStandardLanguages(folder.Path().c_str(), Collect, &reports));
    // Exactly one report also shows that notes.txt was passed over and not tried as a definition.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line, 5);
    EXPECT_EQ(manager.GetLanguageCount(), 2);
    EXPECT_NE(manager.LanguageByName("A"), nullptr);
    EXPECT_NE(manager.LanguageByName("C"), nullptr);
    EXPECT_EQ(manager.LanguageByName("D"), nullptr);   // later folders are skipped after a failure

    fs::remove(fs::path(folder.Path()) / "System/Language/b.xml");
    CLanguageManager second;
    // The folder is given with a trailing slash here and without one above; both forms must work.
    // With b.xml gone, A, C and D make 3.
    EXPECT_TRUE(second.LoadStandardLanguages((folder.Path() + "/").c_str(), Collect, &reports));
    EXPECT_EQ(second.GetLanguageCount(), 3);
    EXPECT_EQ(second.LanguageForYarloLanguageCode(4)->GetName(), "D");

    CLanguageManager none;
    EXPECT_TRUE(none.LoadLanguagesFromDirectory((folder.Path() + "/missing").c_str(), Collect, &reports));
    EXPECT_EQ(none.GetLanguageCount(), 0);
}

// Every host language has a shipped definition that loads cleanly and colours its own text.
TEST(ShippedLanguages, ColourSampleLines)
{
    CLanguageManager manager;
    std::vector<Report> reports;
    ASSERT_TRUE(manager.LoadStandardLanguages(SourceFolder() + "/resources", Collect, &reports));
    // A definition can load and still have reported problems, so a true result is not enough: each
    // report becomes a failure with its line and text.
    for (const Report& r : reports)
        ADD_FAILURE() << "line " << r.line << ": " << r.text;

    // Entry i of styles belongs to entry i of lines and has one digit per column: 0 normal text, 2
    // comment, 3 quoted text, 4 keyword.
    struct Sample {
        int code;
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> styles;
    };
    // The lines of one sample are coloured together, so order matters: the third COBOL line ends
    // in 333 with its literal open, and the fourth continues it with 3333 at column 5. In the last
    // C line the six 3s cover "a\"b" whole; had the escaped quote ended the literal, the b would
    // be 0.
    const Sample samples[] = {
        {0, "SPL", {"BEGIN << note >> INTEGER I;", "COMMENT it; MOVE X:=\"A\"\"B\";"},
         {"444440222222222204444444000", "222222222220444400003333330"}},
        {1, "Fortran", {"C     COMMENT LINE", "      X = 'IT''S' ! note", "     &  CALL F"},
         {"222222222222222222", "000000000033333330222222", "00000000444400"}},
        // COBOL and COBX lines as a host document holds them: the record's sequence area (its
        // first six columns) is not part of the text, so the indicator is column 0; a COBX
        // line's change tag is kept apart from its text too.
        {2, "COBOL", {" PROCEDURE DIVISION.", "*  NOTE: MOVE THE TOTALS AND ADD ONE", "     MOVE \"AB", "-    \"CD\" TO X.",
                      " MOVE A. *> note", "/ PAGE", "D    DISPLAY X."},
         {"04444444440444444440", "222222222222222222222222222222222222", "0000044440333", "000003333044000",
          "0444400002222222", "222222", "000004444444000"}},
        {3, "Old RPG", {"     C           A         ADD  B         C", "     C*  note"},
         {"0000000000000000000000000004440000000000000", "2222222222222"}},
        {4, "COBX", {"     DISPLAY 'A' UPON X.", "*    MOVE AND ADD", "     MOVE 'LONG LITERAL", "-    'TEXT' TO Y."},
         {"000004444444033304444000", "22222222222222222", "00000444403333333333333", "00000333333044000"}},
        {5, "Job", {"!JOB MGR.PAYROLL", "!COMMENT build it", "!FILE A=B;DEV=DISC &"},
         {"0444000000000000", "22222222222222222", "04444000000000000000"}},
        {6, "RPG", {"     C                   MOVE 'A'       X", "     C*  note"},
         {"00000000000000000000000004444033300000000", "2222222222222"}},
        {7, "Text", {"if \"quoted\" -- nothing"}, {"0000000000000000000000"}},
        {8, "Pascal", {"begin { c } x := 'it''s'; (* d *) end"},
         {"4444402222200000033333330022222220444"}},
        {9, "Data", {"0001 'X' /* Y */"}, {"0000000000000000"}},
        {10, "C", {"#include <stdio.h>", "static int n = 0; /* n */ // x", "char* s = \"a\\\"b\";"},
         {"444444440000000000", "444444044400000000222222202222", "44440000003333330"}},
        {11, "C++", {"template <class T> bool f() { return true; }"},
         {"44444444004444400004444000000044444404444000"}},
        {12, "Powerhouse", {"ACCESS EMPLOYEES ; note", "REPORT NAME \"Total\""},
         {"44444400000000000222222", "4444440000003333333"}},
        {13, "Pascal/iX", {"$standard_level 'hp_modcal'$", "module m; export procedure p; {x}"},
         {"0000000000000000333333333330", "444444000044444404444444440000222"}},
        {14, "Cobfree", {"MOVE \"A\" TO X. *> note"}, {"4444033304400002222222"}},
        {15, "HTML", {"<table class=\"x\"><!-- c --></table>"}, {"04444404444403330222222222200444440"}},
        {16, "XML", {"<?xml version=\"1.0\"?><!-- c --><a b='c'/>"}, {"00444044444440333330022222222220000033300"}},
        {17, "Java", {"public class A { String s = \"x\"; } // c"}, {"444444044444000000000000000033300002222"}},
        {18, "KSL", {"sub Greet() -- say hello", "  writelog \"a??\"b\" << n >>"},
         {"444000000000222222222222", "00444444440333333302222222"}},
    };
    for (const Sample& sample : samples) {
        const CLanguageAnalyzer* found = manager.LanguageForYarloLanguageCode(sample.code);
        ASSERT_NE(found, nullptr) << sample.name;
        EXPECT_EQ(found->GetName(), sample.name);
        // The registry gives out const definitions, and colouring needs a helper attached, so each
        // sample works on a clone that the test owns and deletes.
        std::unique_ptr<CLanguageAnalyzer> language(found->Clone());
        TLineVectorHelper lines(sample.lines);
        // The helper supplies the lines and receives their runs, so it must be set before
        // ScrollChange asks for colouring.
        language->SetHelper(&lines);
        language->ScrollChange(0, static_cast<int32_t>(sample.lines.size()));
        // A line that was left uncoloured yields "-", and runs shorter or longer than the text
        // give a string of another length; both fail the comparison.
        for (size_t i = 0; i < sample.lines.size(); ++i)
            EXPECT_EQ(StyleDigits(lines.Runs(static_cast<int32_t>(i))), sample.styles[i])
                << sample.name << ": " << sample.lines[i];
    }
    // With the whole set loaded, the latest claim on an extension wins, so this also fails if a
    // definition loaded after COBOL takes "cbl".
    EXPECT_EQ(manager.LanguageForFilename("prog.cbl")->GetName(), "COBOL");
    EXPECT_EQ(manager.LanguageForFilename("MAIN.CPP")->GetName(), "C++");
    EXPECT_EQ(manager.LanguageForFilename("x.ksl")->GetName(), "KSL");
}

// The build puts the shipped definitions below the folder of the program (and of this test).
TEST(ShippedLanguages, FoundBelowTheProgramFolder)
{
    CLanguageManager manager;
    std::vector<Report> reports;
    EXPECT_TRUE(manager.LoadStandardLanguages(Collect, &reports));
    EXPECT_TRUE(reports.empty());
    // Codes 0 to 18 are those of the sample table above; a new host language needs an entry there
    // and a higher bound here.
    for (int code = 0; code <= 18; ++code)
        EXPECT_NE(manager.LanguageForYarloLanguageCode(code), nullptr) << code;
}
