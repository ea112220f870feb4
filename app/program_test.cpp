// The real tarnvale program: started with -n on the offscreen platform, it makes its user folder
// and INI file, and a request from the system to end it runs the Exit sequence and ends it
// cleanly.
#include "app/apptesting.h"

#include <chrono>
#include <csignal>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The program built beside this test program.
std::string ProgramPath()
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::filesystem::path beside = self.parent_path() / "tarnvale";
        if (std::filesystem::exists(beside))
            return beside.string();
    }
    if (const char* binary = std::getenv("TARNVALE_BINARY_DIR")) {
        for (const char* sub : {"core/tarnvale", "tarnvale"}) {
            std::filesystem::path candidate = std::filesystem::path(binary) / sub;
            if (std::filesystem::exists(candidate))
                return candidate.string();
        }
    }
    return "";
}

// Waits for the child to end; its wait status, or -1 when it did not end in time.
int WaitFor(pid_t pid, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

} // namespace

TEST(Program, StartsWithoutStartUpProcessingAndEndsCleanlyWhenAskedTo)
{
    std::string program = ProgramPath();
    ASSERT_FALSE(program.empty()) << "the tarnvale program was not built";
    TTempFolder home;
    std::string ini = home.Path() + "/yarlo/ZUBO.INI";

    // The child's environment, made before the fork.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            entry.rfind("zuboini=", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back("XDG_CONFIG_HOME=" + home.Path());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execle(program.c_str(), program.c_str(), "-n", static_cast<char*>(nullptr), envp.data());
        _exit(127);
    }

    bool made = false;
    for (int i = 0; i < 600 && !made; ++i) {
        made = std::filesystem::exists(ini);
        if (!made)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "/yarlo"));
    EXPECT_TRUE(made);
    // Ask the program to end at once: the INI file is made by start-up, after the handler of the
    // request was installed, so the request may come while start-up still runs; it is then
    // carried out once start-up has finished.
    ::kill(pid, SIGTERM);
    int status = WaitFor(pid, 60);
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
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            entry.rfind("zuboini=", 0) != 0 && entry.rfind("LD_DEBUG", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back("XDG_CONFIG_HOME=" + home);
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back("LD_DEBUG=files");
    environment.push_back("LD_DEBUG_OUTPUT=" + record);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    run.status = WaitFor(pid, 120);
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
