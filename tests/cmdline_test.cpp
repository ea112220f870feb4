// The command line's grammar: files, quoted names, switches in either case, the script name of -r,
// the parameters of -p and the host commands of -x and -s; and the result files of -x, which never
// report success for a command that did not run.
#include "app/apptesting.h"
#include "app/cmdline.h"
#include "host/syscmdres.h"
#include "platform/testing/filesizelimit.h"
#include "platform/testing/unwritablefolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Records what the command line asks for instead of doing it.
class TRecordingCmdLine : public CCmdLine {
public:
    void OpenFile(const char* name) override { fOpened.push_back(name); }
    BOOL SystemCommand(const char* templateName, const char* command) override
    {
        fHost.push_back(std::string("s|") + templateName + "|" + command);
        return TRUE;
    }
    BOOL XeqCommand(const char* templateName, const char* command) override
    {
        fHost.push_back(std::string("x|") + templateName + "|" + command);
        return TRUE;
    }
    std::vector<std::string> fOpened;
    std::vector<std::string> fHost;
};

struct TCase {
    const char* text;
    std::vector<std::string> opened;
    std::vector<std::string> host;
    const char* script;
    bool quit;
    bool skip;
    const char* parameters;
};

TEST(CommandLine, GrammarOfFilesSwitchesAndHostCommands)
{
    const TCase cases[] = {
        {"", {}, {}, "", false, false, ""},
        {"   ", {}, {}, "", false, false, ""},
        {"-r setup.ksl -q", {}, {}, "setup.ksl", true, false, ""},
        {"-R script.ksl", {}, {}, "script.ksl", false, false, ""},
        {"-rx script.ksl", {}, {}, "script.ksl", false, false, ""},
        {"-r \"my script.ksl\" -q", {}, {}, "my script.ksl", true, false, ""},
        {"-r 'quoted name.ksl'", {}, {}, "quoted name.ksl", false, false, ""},
        {"-r", {}, {}, "", false, false, ""},
        {"-q -r", {}, {}, "", true, false, ""},
        {"\"a b.txt\" c.txt", {"a b.txt", "c.txt"}, {}, "", false, false, ""},
        {"\"\" \"x\" c.txt", {"c.txt"}, {}, "", false, false, ""},
        {"\"unclosed.txt c.txt", {}, {}, "", false, false, ""},
        {"-z My Documents/a.txt", {"My Documents/a.txt"}, {}, "", false, false, ""},
        {"-N -Q", {}, {}, "", true, true, ""},
        {"-p one -q two", {}, {}, "", false, false, " one -q two"},
        {"-n -Pxyz", {}, {}, "", false, true, "xyz"},
        {"-x prod abc def", {}, {"x|prod|abc def"}, "", false, false, ""},
        {"-x prod", {}, {"x|prod|"}, "", false, false, ""},
        {"-S  test   LISTF ,2", {}, {"s|test|LISTF ,2"}, "", false, false, ""},
        {"main:/usr/src/x.c", {"main:/usr/src/x.c"}, {}, "", false, false, ""},
        {"-n main:/usr/src/x.c -q", {"main:/usr/src/x.c -q"}, {}, "", false, true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        TRecordingCmdLine line;
        line.SetCommandLine(c.text);
        line.DoIt();
        EXPECT_EQ(line.fOpened, c.opened);
        EXPECT_EQ(line.fHost, c.host);
        EXPECT_STREQ(line.GetScriptName(), c.script);
        EXPECT_EQ(line.KAutoQuit() != FALSE, c.quit);
        EXPECT_EQ(line.KInhibitStartupProcessing() != FALSE, c.skip);
        EXPECT_STREQ(line.GetParameters(), c.parameters);
    }
}

// Runs the body in a fresh current folder and gives the two result files' contents.
class XeqResults : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        char buffer[4096];
        fOldDir = getcwd(buffer, sizeof buffer) ? buffer : ".";
        ASSERT_EQ(chdir(fTemp.Path().c_str()), 0);
        fSavedResult = theApp.fSystemCommandResult;
        theApp.fSystemCommandResult = &fResult;
    }
    void TearDown() override
    {
        theApp.fSystemCommandResult = fSavedResult;
        ASSERT_EQ(chdir(fOldDir.c_str()), 0);
        AppFixture::TearDown();
    }
    std::string Read(const char* name) const
    {
        std::ifstream in(fTemp.Path() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string fOldDir;
    CSystemCommandResult fResult;
    CSystemCommandResult* fSavedResult = nullptr;
};

TEST_F(XeqResults, ErrorAndOutputFilesAreWrittenWithCrLfLineEnds)
{
    fResult.SetResult(26, 383, "NONEXISTENT FILE", "line one\rline two\nmore\rtail");
    CCmdLine line;
    line.SetCommandLine("-x");   // sets the execute flag only (no template follows)
    line.XeqWriteResults();
    EXPECT_EQ(Read("kxeqcmd.err"), "Error = 26.\r\nMPE Error# = 383.\r\nMPE Error Message = NONEXISTENT FILE");
    EXPECT_EQ(Read("kxeqcmd.out"), "line one\r\nline two\r\nmore\r\ntail");

    fResult.SetResult(0, 0, "", "ok\r");
    line.XeqWriteResults();
    EXPECT_EQ(Read("kxeqcmd.err"), "");
    EXPECT_EQ(Read("kxeqcmd.out"), "ok\r\n");
}

TEST_F(XeqResults, AnUnknownTemplateIsNeverReportedAsSuccess)
{
    CCmdLine line;
    line.SetCommandLine("-x nosuch LISTF");
    line.DoIt();
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fShown[0], "No such template nosuch");
    line.ExitInstance();
    const std::string errors = Read("kxeqcmd.err");
    EXPECT_NE(errors, "");
    EXPECT_EQ(errors.rfind("Error = ", 0), 0u);
}

// A result file that cannot be written (a folder in its place; a file-size limit, as a full disk)
// is reported, and neither file takes the place of the one an earlier run left: the files stay
// as they were (or missing), nothing is left beside them, and the run knows it failed.
TEST_F(XeqResults, ResultFilesThatCannotBeWrittenWholeAreReportedAndNeitherIsReplaced)
{
    auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(fTemp.Path()))
            found.insert(entry.path().filename().string());
        return found;
    };
    struct TCase {
        const char* what;
        bool folderInPlaceOfErrors;
        rlim_t limit;   // bytes, 0: none
        const char* reported;
    };
    const TCase cases[] = {
        {"a folder in place of the error file", true, 0, "Unable to open the file kxeqcmd.err. "},
        {"the output past the file-size limit", false, 4096, "Unable to write/close the file kxeqcmd.out. "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(fTemp.Path() + "/kxeqcmd.err");
        if (c.folderInPlaceOfErrors)
            std::filesystem::create_directory(fTemp.Path() + "/kxeqcmd.err");
        else
            std::ofstream(fTemp.Path() + "/kxeqcmd.err") << "Error = 26.\r\n";
        std::ofstream(fTemp.Path() + "/kxeqcmd.out") << "the earlier output\r\n";
        const std::set<std::string> before = names();
        fResult.SetResult(0, 0, "", std::string(8192, 'x').c_str());
        fShown.clear();
        const int result = RunUnderFileSizeLimit(c.limit ? c.limit : RLIM_INFINITY, [&] {
            CCmdLine line;
            line.XeqWriteResults();
            if (line.ResultsWritten())
                return 1;
            return fShown.size() == 1 && fShown[0].rfind(c.reported, 0) == 0 ? 0 : 2;
        });
        EXPECT_EQ(result, 0) << "the failure was not reported";
        if (!c.folderInPlaceOfErrors) {
            EXPECT_EQ(Read("kxeqcmd.err"), "Error = 26.\r\n");
        }
        EXPECT_EQ(Read("kxeqcmd.out"), "the earlier output\r\n");
        EXPECT_EQ(names(), before);
    }
}

// Result files the user may write in a folder where the user may make no file are written in
// place, both whole.
TEST_F(XeqResults, ResultFilesInAFolderThisUserMayNotWriteAreWrittenInPlace)
{
    std::ofstream(fTemp.Path() + "/kxeqcmd.err") << "Error = 26.\r\nMPE Error# = 383.\r\nMPE Error Message = LONG";
    std::ofstream(fTemp.Path() + "/kxeqcmd.out") << "the earlier output\r\n";
    fResult.SetResult(0, 0, "", "new\r");
    const int result = RunWithFolderUnwritable(fTemp.Path(), [&] {
        CCmdLine line;
        line.XeqWriteResults();
        return line.ResultsWritten() && fShown.empty() ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Read("kxeqcmd.err"), "");
    EXPECT_EQ(Read("kxeqcmd.out"), "new\r\n");
}

} // namespace
