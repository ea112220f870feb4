// The real tarnvale program: started with -n on the offscreen platform, it makes its user folder
// and INI file, and a request from the system to end it runs the Exit sequence and ends it
// cleanly.
#include "app/apptesting.h"
#include "tests/programrun.h"

#include <csignal>
#include <fstream>
#include <iterator>

namespace {

using programrun::ProgramEnvironment;
using programrun::ProgramPath;
using programrun::StartProgram;
using programrun::WaitForExit;

} // namespace

TEST(Program, StartsWithoutStartUpProcessingAndEndsCleanlyWhenAskedTo)
{
    std::string program = ProgramPath();
    ASSERT_FALSE(program.empty()) << "the tarnvale program was not built";
    TTempFolder home;
    std::string ini = home.Path() + "/yarlo/ZUBO.INI";

    pid_t pid = StartProgram(program, {"-n"}, ProgramEnvironment(home.Path()));
    ASSERT_GE(pid, 0);

    const bool made = programrun::WaitUntil([&] { return std::filesystem::exists(ini); }, 30);
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "/yarlo"));
    EXPECT_TRUE(made);
    // Ask the program to end at once: the INI file is made by start-up, after the handler of the
    // request was installed, so the request may come while start-up still runs; it is then
    // carried out once start-up has finished.
    ::kill(pid, SIGTERM);
    int status = WaitForExit(pid, 60);
    if (status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the program did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// One run of the program to its end, with the dynamic loader's record of every file it loaded.
struct TRecordedRun {
    int status = -1;       // the wait status; -1 when it did not end in time
    std::string loaded;    // the loader's record
};

TRecordedRun RunRecordingLoads(const std::string& program, const std::string& home,
                               const std::vector<std::string>& arguments)
{
    TRecordedRun run;
    const std::string record = home + "/loads";
    const pid_t pid = StartProgram(program, arguments,
                                   ProgramEnvironment(home, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + record}));
    if (pid < 0)
        return run;
    run.status = WaitForExit(pid, 120);
    if (run.status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return run;
    }
    // The loader writes its record to the given name followed by the process number.
    std::ifstream in(record + "." + std::to_string(pid));
    run.loaded.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

} // namespace

// The XML library (and the libraries it pulls in) is not loaded for a start to an idle window:
// the language definition parser is a module beside the program, opened when the first
// definition is read that neither the user's cache nor the compiled copy shipped with the
// program's definitions holds.
TEST(Program, StartsWithoutTheXmlLibraryAndOpensItBesideItselfForTheLanguageDefinitions)
{
    std::string program = ProgramPath();
    ASSERT_FALSE(program.empty()) << "the tarnvale program was not built";
    TTempFolder home;
    const std::string script = home.Path() + "/quit.ksl";
    std::ofstream(script) << "x = 1;\n";
    const std::string module = std::filesystem::path(program).parent_path().string() + "/tarnvale-langdef.so";

    // -n: no start-up processing, so no language definition is read.
    TRecordedRun idle = RunRecordingLoads(program, home.Path(), {"-n", "-q", "-r", script});
    ASSERT_NE(idle.status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(idle.status)) << "status " << idle.status;
    EXPECT_EQ(WEXITSTATUS(idle.status), 0);
    ASSERT_NE(idle.loaded.find("libQt6Widgets"), std::string::npos) << "no loader record:\n" << idle.loaded;
    EXPECT_EQ(idle.loaded.find("libxerces"), std::string::npos);
    EXPECT_EQ(idle.loaded.find("libcurl"), std::string::npos);
    EXPECT_EQ(idle.loaded.find("tarnvale-langdef"), std::string::npos);

    // The first start reads the program's own definitions from the compiled copy shipped with
    // them: the module is not opened either.
    TRecordedRun first = RunRecordingLoads(program, home.Path(), {"-q", "-r", script});
    ASSERT_NE(first.status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(first.status)) << "status " << first.status;
    EXPECT_EQ(WEXITSTATUS(first.status), 0);
    ASSERT_NE(first.loaded.find("libQt6Widgets"), std::string::npos) << "no loader record:\n" << first.loaded;
    EXPECT_EQ(first.loaded.find("libxerces"), std::string::npos);
    EXPECT_EQ(first.loaded.find("tarnvale-langdef"), std::string::npos);

    // A definition of the user's own is read through the module beside the program.
    TTempFolder other;
    std::filesystem::create_directories(other.Path() + "/yarlo");
    std::filesystem::create_directories(other.Path() + "/languages");
    std::ofstream(other.Path() + "/languages/extra.xml")
        << "<?xml version=\"1.0\"?>\n<language name=\"Extra\" yarlolanguagecode=\"2\">\n<extension>zzz</extension>\n"
           "<continuation/>\n<comments/>\n</language>\n";
    std::ofstream(other.Path() + "/yarlo/ZUBO.INI") << "[TarnvaleDefaults]\nUserLanguageDirectory=" << other.Path() << "/languages\n";
    TRecordedRun full = RunRecordingLoads(program, other.Path(), {"-q", "-r", script});
    ASSERT_NE(full.status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(full.status)) << "status " << full.status;
    EXPECT_EQ(WEXITSTATUS(full.status), 0);
    EXPECT_NE(full.loaded.find("file=" + module), std::string::npos) << full.loaded.substr(0, 4000);
    EXPECT_NE(full.loaded.find("libxerces"), std::string::npos);
}
