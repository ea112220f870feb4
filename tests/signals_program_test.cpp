// The real tarnvale program and the system's signals, on the offscreen platform: a save past the
// process's file-size limit fails as a full disk does instead of killing the program, and a
// request to end the program (SIGTERM, SIGHUP) ends it while a script waits for a host that does
// not answer, with every unsaved text of the host and local documents in the Recovered folder.
#include "app/apptesting.h"
#include "host/hostdfixture.h"
#include "tests/programrun.h"

#include <algorithm>
#include <csignal>
#include <fstream>

namespace {

using programrun::ProgramPath;
using programrun::ReadText;
using programrun::WaitUntil;

const std::string kNoTip = "[Tip]\nStartUp=1\n";

// The names in a folder, sorted ("" for none).
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One run of the program in a user folder of its own, standard error in a file; fileSizeLimit
// (bytes, when not 0) is the limit a shell's "ulimit -f" would set.
class TRun : public programrun::TProgramRun {
public:
    TRun(const std::vector<std::string>& arguments, const std::string& settings, rlim_t fileSizeLimit = 0)
        : TProgramRun(arguments, settings, Options(fileSizeLimit))
    {
    }

private:
    static programrun::TRunOptions Options(rlim_t fileSizeLimit)
    {
        programrun::TRunOptions options;
        options.errorsToFile = true;
        options.fileSizeLimit = fileSizeLimit;
        return options;
    }
};

} // namespace

// A script's save of a local file that grows past the process's file-size limit: the save fails
// with the error a full disk gives, which the script traps; the file keeps its old bytes, no
// temporary file is left beside it, and the program ends normally after the script.
TEST(ProgramSignals, ASavePastTheFileSizeLimitFailsLikeAFullDiskAndTheProgramLivesOn)
{
    ASSERT_FALSE(ProgramPath().empty());
    TTempFolder files;
    const std::string notes = files.Path() + "/notes.txt";
    const std::string result = files.Path() + "/result.txt";
    const std::string oldText = "alpha one\nbeta two\n";
    std::ofstream(notes) << oldText;
    std::ofstream(result) << "-\n";
    const std::string script = files.Path() + "/save.ksl";
    std::ofstream(script)
        << "f = YARLO.open(\"" << notes << "\");\n"
        << "REPEAT FOR i FROM 1 TO 60\n"
        << "  x = f.Insert({\"" << std::string(100, 'x') << "\", \"\"}, {Line: 1, Column: 1});\n"
        << "ENDREPEAT\n"
        << "r = YARLO.open(\"" << result << "\");\n"
        << "TRY\n  x = f.Save();\n  x = r.Insert(Text: \"saved\", At: {Line: 1, Column: 1});\n"
        << "RECOVER (e)\n"
        << "  x = r.Insert(Text: e.MessageText, At: {Line: 1, Column: 1});\n"
        << "  x = r.Insert(Text: \" \", At: {Line: 1, Column: 1});\n"
        << "  x = r.Insert(Text: STRING(e.ErrorNumber), At: {Line: 1, Column: 1});\n"
        << "ENDTRY\n"
        << "x = f.Close(DiscardChanges: 1);\n"
        << "x = r.Save();\nx = r.Close();\n";
    const std::vector<std::string> before = Names(files.Path());
    // The limit "ulimit -f 2" sets: 2 blocks of 1024 bytes.
    TRun run({"-n", "-r", script, "-q"}, kNoTip, 2048);
    ASSERT_TRUE(run.WaitForEnd(120)) << run.Errors();
    EXPECT_EQ(run.Outcome(), "exit 0") << run.Errors();
    EXPECT_EQ(ReadText(result), "213 Error writing the local file. File too large.-\n") << run.Errors();
    EXPECT_EQ(ReadText(notes), oldText);
    EXPECT_EQ(Names(files.Path()), before);
}

// A request from the system to end the program while a script waits for a save the host never
// answers, with host documents and a local document holding unsaved lines: the program ends (no
// question, the host still silent), each text is in the Recovered folder (of a long host file,
// the lines the program holds, those it lacks named), the files themselves are as they were, and
// the exit code says the work was cut short.
TEST(ProgramSignals, AnEndRequestWhileAScriptWaitsForASilentHostPutsEveryUnsavedTextInRecovered)
{
    ASSERT_FALSE(ProgramPath().empty());
    for (int number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        conntest::THostd server("endrequest-");
        server.ServeAnn(false);
        server.AddFile("/home/ann/wait.txt", "alpha\nbeta\n");
        std::string big = "typed in a long file\n";
        for (int i = 1; i <= 3000; ++i)
            big += "line " + std::to_string(i) + "\n";
        server.AddFile("/home/ann/big.txt", big.substr(big.find('\n') + 1));
        TTempFolder files;
        server.errorLog = files.Path() + "/hostd.log";
        // The first close request (the script's save) is never answered.
        ASSERT_TRUE(server.Launch({"--hpux", "--verbose", "--silence", "22:1"}));
        const std::string notes = files.Path() + "/notes.txt";
        std::ofstream(notes) << "one\ntwo\n";
        const std::string script = files.Path() + "/wait.ksl";
        std::ofstream(script)
            << "t = YARLO.newconnectiontemplate(Name: \"demo\", Host: \"127.0.0.1\", LogonInformation: "
               "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"secret\", InitialDirectory: \"\"});\n"
            << "h = YARLO.open(\"/home/ann/wait.txt\", \"demo\");\n"
            << "x = h.Insert({\"typed on the host\", \"\"}, {Line: 1, Column: 1});\n"
            << "b = YARLO.open(\"/home/ann/big.txt\", \"demo\");\n"
            << "x = b.Insert({\"typed in a long file\", \"\"}, {Line: 1, Column: 1});\n"
            << "l = YARLO.open(\"" << notes << "\");\n"
            << "x = l.Insert({\"typed locally\", \"\"}, {Line: 2, Column: 1});\n"
            << "WITH NO TIMEOUT\n  x = h.Save();\nENDWITH\n";
        TRun run({"-n", "-r", script},
                 kNoTip + "[TarnvaleDefaults]\nServerPort=" + std::to_string(server.port) + "\nHostReplyTimeout=600\n");
        ASSERT_TRUE(WaitUntil(
            [&] { return ReadText(server.errorLog).find("request code 22 left unanswered") != std::string::npos; }, 120))
            << run.Errors();
        ASSERT_FALSE(run.Ended()) << run.Outcome() << run.Errors();
        run.Signal(number);
        // The bound is a failure limit only: the program ends within a few seconds.
        ASSERT_TRUE(run.WaitForEnd(60)) << run.Errors();
        EXPECT_EQ(run.Outcome(), "exit " + std::to_string(128 + number)) << run.Errors();
        EXPECT_EQ(Names(run.Recovered()), (std::vector<std::string>{"big.txt", "notes.txt", "wait.txt"}))
            << run.Errors();
        EXPECT_EQ(ReadText(run.Recovered() + "/wait.txt"), "typed on the host\nalpha\nbeta\n");
        const std::string held = ReadText(run.Recovered() + "/big.txt");
        const long heldLines = static_cast<long>(std::count(held.begin(), held.end(), '\n'));
        EXPECT_GT(heldLines, 1);
        EXPECT_LT(heldLines, 3001);
        EXPECT_EQ(held, big.substr(0, held.size()));
        EXPECT_NE(run.Errors().find("missing from the local file: " + std::to_string(heldLines + 1) + "-3001."),
                  std::string::npos)
            << run.Errors();
        EXPECT_EQ(ReadText(run.Recovered() + "/notes.txt"), "one\ntyped locally\ntwo\n");
        EXPECT_NE(run.Errors().find(run.Recovered() + "/wait.txt"), std::string::npos) << run.Errors();
        EXPECT_EQ(ReadText(server.root + "/home/ann/wait.txt"), "alpha\nbeta\n");
        EXPECT_EQ(ReadText(notes), "one\ntwo\n");
    }
}

// With nothing unsaved and nothing running, a request to end the program runs the normal Exit
// and the program ends cleanly, with nothing put in the Recovered folder.
TEST(ProgramSignals, AnEndRequestWithNothingUnsavedEndsCleanly)
{
    ASSERT_FALSE(ProgramPath().empty());
    TTempFolder files;
    const std::string notes = files.Path() + "/notes.txt";
    std::ofstream(notes) << "one\ntwo\n";
    TRun run({"-n", notes}, kNoTip);
    ASSERT_TRUE(WaitUntil([&] { return run.State().find("notes.txt") != std::string::npos || run.Ended(); }, 120))
        << run.Errors();
    ASSERT_FALSE(run.Ended()) << run.Outcome() << run.Errors();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitForEnd(60)) << run.Errors();
    EXPECT_EQ(run.Outcome(), "exit 0") << run.Errors();
    EXPECT_FALSE(std::filesystem::exists(run.Recovered()));
    EXPECT_EQ(ReadText(notes), "one\ntwo\n");
}

// A request to end the program while the end of a -q run waits for the host to close a window
// whose text that end kept aside: the exit code says the run was ended by the signal (never 0),
// and standard error names the text kept aside.
TEST(ProgramSignals, AnEndRequestDuringTheEndOfAQuitAfterScriptRunNeverExitsWithZero)
{
    ASSERT_FALSE(ProgramPath().empty());
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(number);
        conntest::THostd server("endrequest-");
        server.ServeAnn(false);
        server.AddFile("/home/ann/wait.txt", "alpha\nbeta\n");
        TTempFolder files;
        server.errorLog = files.Path() + "/hostd.log";
        // The first close request (the end's) is never answered.
        ASSERT_TRUE(server.Launch({"--hpux", "--verbose", "--silence", "22:1"}));
        const std::string script = files.Path() + "/edit.ksl";
        std::ofstream(script)
            << "t = YARLO.newconnectiontemplate(Name: \"demo\", Host: \"127.0.0.1\", LogonInformation: "
               "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"secret\", InitialDirectory: \"\"});\n"
            << "h = YARLO.open(\"/home/ann/wait.txt\", \"demo\");\n"
            << "x = h.Insert({\"typed on the host\", \"\"}, {Line: 1, Column: 1});\n";
        TRun run({"-n", "-r", script, "-q"},
                 kNoTip + "[TarnvaleDefaults]\nServerPort=" + std::to_string(server.port) + "\nHostReplyTimeout=600\n");
        ASSERT_TRUE(WaitUntil(
            [&] { return ReadText(server.errorLog).find("request code 22 left unanswered") != std::string::npos; }, 120))
            << run.Errors();
        ASSERT_FALSE(run.Ended()) << run.Outcome() << run.Errors();
        const std::string kept = run.Recovered() + "/wait.txt";
        EXPECT_NE(run.Errors().find("was saved in the local file " + kept), std::string::npos) << run.Errors();
        run.Signal(number);
        ASSERT_TRUE(run.WaitForEnd(60)) << run.Errors();
        EXPECT_EQ(run.Outcome(), "exit " + std::to_string(128 + number)) << run.Errors();
        EXPECT_EQ(ReadText(kept), "typed on the host\nalpha\nbeta\n");
        EXPECT_EQ(ReadText(server.root + "/home/ann/wait.txt"), "alpha\nbeta\n");
    }
}
