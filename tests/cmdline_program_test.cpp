// The real tarnvale program on the offscreen platform with command-line switches, their effect
// read from the state file the program writes for tests and from its INI file: the window asked
// maximised, a script named (and the program quitting after it through the normal exit), the
// parameters.
#include "app/apptesting.h"
#include "host/hostdfixture.h"
#include "tests/programrun.h"

#include <filesystem>
#include <fstream>

namespace {

using programrun::ProgramPath;
using programrun::ReadText;
using programrun::TProgramRun;

// Settings that ask for no tip of the day at start-up.
const std::string kNoTip = "[Tip]\nStartUp=1\n";

} // namespace

TEST(CommandLineProgram, MaximisedAndParametersAreTaken)
{
    ASSERT_FALSE(ProgramPath().empty());
    TProgramRun run({"-n", "-m", "-p", "alpha", "beta"}, kNoTip);
    ASSERT_TRUE(run.WaitForState("parameters  alpha beta")) << run.State();
    // First start: the placement cannot be restored, but -m is remembered for the next one.
    EXPECT_NE(run.Ini().find("show=3"), std::string::npos) << run.Ini();
    ASSERT_TRUE(run.Stop());
    EXPECT_TRUE(run.EndedCleanly());
}

TEST(CommandLineProgram, AScriptWithQuitEndsTheProgramThroughTheNormalExit)
{
    ASSERT_FALSE(ProgramPath().empty());
    TTempFolder files;
    const std::string script = files.Path() + "/setup.ksl";
    std::ofstream(script) << "x = 2;\nBEEP;\n";
    TProgramRun run({"-n", "-r", script, "-q"}, kNoTip);
    // The script is named, runs, and the program ends by itself, cleanly.
    ASSERT_TRUE(run.WaitForEnd()) << run.State();
    EXPECT_TRUE(run.EndedCleanly());
    EXPECT_NE(run.State().find("script " + script), std::string::npos) << run.State();
}

// A script's open that the host never answers, under -q: the reply time-out ends it also while
// the script runs, the script takes the error (and recovers), no Open Host File dialog comes
// back, and the program ends by itself.
TEST(CommandLineProgram, AScriptsOpenWithoutAnAnswerEndsAndTheProgramQuits)
{
    ASSERT_FALSE(ProgramPath().empty());
    conntest::THostd server("scriptopen-");
    server.ServeAnn(false);
    server.AddFile("/home/ann/wait.txt", "alpha\n");
    ASSERT_TRUE(server.Launch({"--hpux", "--silence", "29:1"}));
    TTempFolder files;
    const std::string script = files.Path() + "/open.ksl";
    const std::string result = files.Path() + "/result.txt";
    std::ofstream(script)
        << "t = YARLO.newconnectiontemplate(Name: \"demo\", Host: \"127.0.0.1\", LogonInformation: "
           "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"secret\", InitialDirectory: \"\"});\n"
           "WITH TIMEOUT 20\n"
           " TRY\n  h = YARLO.open(\"/home/ann/wait.txt\", \"demo\");\n RECOVER (e)\n"
           "  f = YARLO.open(\"" << result << "\");\n  x = f.Insert(Text: STRING(e.ErrorNumber), At: {Line: 1, Column: 1});\n"
           "  x = f.Save();\n"
           "  x = f.Close();\n ENDTRY\nENDWITH\n";
    std::ofstream(result) << "error\n";
    TProgramRun run({"-n", "-r", script, "-q"},
                    kNoTip + "[TarnvaleDefaults]\nServerPort=" + std::to_string(server.port) + "\nHostReplyTimeout=4\n");
    ASSERT_TRUE(run.WaitForEnd(60)) << run.State();
    EXPECT_TRUE(run.EndedCleanly());
    EXPECT_NE(ReadText(result).find("217"), std::string::npos) << ReadText(result) << run.State();
}

TEST(CommandLineProgram, AScriptWithoutQuitRunsAtStartAndItsExitEndsTheProgram)
{
    ASSERT_FALSE(ProgramPath().empty());
    TTempFolder files;
    const std::string script = files.Path() + "/leave.ksl";
    std::ofstream(script) << "YARLO.exit();\n";
    // Fresh settings: the tip of the day is wanted at start-up. The script runs all the same,
    // and its exit ends the program cleanly.
    TProgramRun run({"-n", "-r", script}, "");
    ASSERT_TRUE(run.WaitForEnd()) << run.State();
    EXPECT_TRUE(run.EndedCleanly());
}

// `tarnvale -x TEMPLATE COMMAND` as another program starts it, with nobody at the screen: the
// host's replies, which a person would read in a box, are said on standard error instead, the run
// ends by itself, and the result files hold the command's output.
TEST(CommandLineProgram, AnExecuteRunWithNobodyThereEndsByItselfAndWritesItsResults)
{
    ASSERT_FALSE(ProgramPath().empty());
    conntest::THostd server("xeqprogram-");
    server.ServeAnn(false);
    ASSERT_TRUE(server.Launch({"--hpux", "--allow-commands"}));
    TTempFolder files;
    const std::string settings = kNoTip + "[TarnvaleDefaults]\nServerPort=" + std::to_string(server.port) +
                                 "\nHostReplyTimeout=4\nConnTemplateFilename=" + files.Path() + "/YRLCONN.DAT\n";
    // The template the run names, stored by a script first.
    const std::string script = files.Path() + "/template.ksl";
    std::ofstream(script)
        << "t = YARLO.newconnectiontemplate(Name: \"ann\", Host: \"127.0.0.1\", LogonInformation: "
           "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"secret\", InitialDirectory: \"\"});\n";
    std::string stored;   // the settings after it: they name the template file's ID
    {
        TProgramRun made({"-n", "-r", script, "-q"}, settings);
        ASSERT_TRUE(made.WaitForEnd(60)) << made.State();
        ASSERT_TRUE(made.EndedCleanly()) << made.Outcome();
        stored = made.Ini();
    }
    const std::string work = files.Path() + "/work";
    std::filesystem::create_directories(work);
    programrun::TRunOptions options;
    options.reportState = false;
    options.errorsToFile = true;
    options.folder = work;
    TProgramRun run({"-n", "-x", "ann", "printf", "hello"}, stored, options);
    // A failure limit only: a run held by a box never ends by itself.
    ASSERT_TRUE(run.WaitForEnd(90)) << run.Errors();
    EXPECT_TRUE(run.EndedCleanly()) << run.Outcome() << "\n" << run.Errors();
    EXPECT_EQ(ReadText(work + "/kxeqcmd.out"), "hello") << run.Errors();
    EXPECT_EQ(ReadText(work + "/kxeqcmd.err"), "");
    EXPECT_NE(run.Errors().find("tarnvale: "), std::string::npos) << run.Errors();
}
