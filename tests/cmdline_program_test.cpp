// The real tarnvale program on the offscreen platform with command-line switches, their effect
// read from the state file the program writes for tests and from its INI file: the window asked
// maximised, a script named (and the program quitting after it through the normal exit), the
// parameters.
#include "app/apptesting.h"
#include "host/hostdfixture.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Settings that ask for no tip of the day at start-up.
const std::string kNoTip = "[Tip]\nStartUp=1\n";

std::string ProgramPath()
{
    if (const char* binary = std::getenv("TARNVALE_BINARY_DIR"))
        for (const char* sub : {"core/tarnvale", "tarnvale"}) {
            std::filesystem::path candidate = std::filesystem::path(binary) / sub;
            if (std::filesystem::exists(candidate))
                return candidate.string();
        }
    return "";
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One run of the program in its own user folder.
class TProgramRun {
public:
    // settings: the INI file; by default it asks for no tip of the day, whose box would wait for
    // the user.
    explicit TProgramRun(const std::vector<std::string>& arguments, const std::string& settings = kNoTip)
    {
        fState = fHome.Path() + "/state.txt";
        std::filesystem::create_directories(fHome.Path() + "/yarlo");
        std::ofstream(fHome.Path() + "/yarlo/ZUBO.INI") << settings;
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                entry.rfind("zuboini=", 0) != 0 && entry.rfind("TARNVALE_STATE_FILE=", 0) != 0)
                environment.push_back(entry);
        }
        environment.push_back("XDG_CONFIG_HOME=" + fHome.Path());
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        environment.push_back("TARNVALE_STATE_FILE=" + fState);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string program = ProgramPath();
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        fPid = ::fork();
        if (fPid == 0) {
            ::execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
    }
    ~TProgramRun()
    {
        if (fPid > 0 && !fEnded) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, nullptr, 0);
        }
    }
    // Waits until the state file holds the text; false after the time-out.
    bool WaitForState(const std::string& text, int seconds = 60)
    {
        for (int i = 0; i < seconds * 20; ++i) {
            if (ReadText(fState).find(text) != std::string::npos)
                return true;
            if (Ended())
                return ReadText(fState).find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Whether the program ended by itself within the time; its status in Status().
    bool WaitForEnd(int seconds = 60)
    {
        for (int i = 0; i < seconds * 20; ++i) {
            if (Ended())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool Stop()
    {
        ::kill(fPid, SIGTERM);
        return WaitForEnd();
    }
    bool Ended()
    {
        if (!fEnded && ::waitpid(fPid, &fStatus, WNOHANG) == fPid)
            fEnded = true;
        return fEnded;
    }
    int Status() const { return fStatus; }
    std::string State() const { return ReadText(fState); }
    std::string Ini() const { return ReadText(fHome.Path() + "/yarlo/ZUBO.INI"); }
    const std::string& Home() const { return fHome.Path(); }

private:
    TTempFolder fHome;
    std::string fState;
    pid_t fPid = -1;
    bool fEnded = false;
    int fStatus = 0;
};

bool EndedCleanly(const TProgramRun& run)
{
    return WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 0;
}

} // namespace

TEST(CommandLineProgram, MaximisedAndParametersAreTaken)
{
    ASSERT_FALSE(ProgramPath().empty());
    TProgramRun run({"-n", "-m", "-p", "alpha", "beta"});
    ASSERT_TRUE(run.WaitForState("parameters  alpha beta")) << run.State();
    // First start: the placement cannot be restored, but -m is remembered for the next one.
    EXPECT_NE(run.Ini().find("show=3"), std::string::npos) << run.Ini();
    ASSERT_TRUE(run.Stop());
    EXPECT_TRUE(EndedCleanly(run));
}

TEST(CommandLineProgram, AScriptWithQuitEndsTheProgramThroughTheNormalExit)
{
    ASSERT_FALSE(ProgramPath().empty());
    TTempFolder files;
    const std::string script = files.Path() + "/setup.ksl";
    std::ofstream(script) << "x = 2;\nBEEP;\n";
    TProgramRun run({"-n", "-r", script, "-q"});
    // The script is named, runs, and the program ends by itself, cleanly.
    ASSERT_TRUE(run.WaitForEnd()) << run.State();
    EXPECT_TRUE(EndedCleanly(run));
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
                    kNoTip + "[TarnvaleDefaults]\nServerPort=" + std::to_string(server.port) + "\nHostReplyTimeout=1\n");
    ASSERT_TRUE(run.WaitForEnd(15)) << run.State();
    EXPECT_TRUE(EndedCleanly(run));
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
    EXPECT_TRUE(EndedCleanly(run));
}
