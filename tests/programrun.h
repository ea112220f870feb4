// Runs the real tarnvale program from a test: started offscreen in a user folder (through
// XDG_CONFIG_HOME) with its settings, arguments and environment, waited for with a bound that is
// a failure limit only, and its output (state report, standard error, files) read back.
#pragma once

#include "platform/testing/tempfolder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace programrun {

// The tarnvale program of this build: beside the test program, else under TARNVALE_BINARY_DIR;
// "" when it was not built.
inline std::string ProgramPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path() / "tarnvale";
        if (std::filesystem::exists(beside))
            return beside.string();
    }
    if (const char* binary = std::getenv("TARNVALE_BINARY_DIR"))
        for (const char* sub : {"core/tarnvale", "tarnvale"}) {
            const std::filesystem::path candidate = std::filesystem::path(binary) / sub;
            if (std::filesystem::exists(candidate))
                return candidate.string();
        }
    return "";
}

// A file's bytes ("" when it cannot be read).
inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits until the condition holds, checking every 50 ms; false when it did not within the
// bound (a failure limit only).
template <typename Condition>
bool WaitUntil(Condition condition, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// This process's environment for a run in the user folder home, offscreen, with the entries of
// extra ("NAME=value") added: the user's INI file chosen by name (zuboini) is left out, and so is
// any entry of a name set here.
inline std::vector<std::string> ProgramEnvironment(const std::string& home, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> set{"XDG_CONFIG_HOME=" + home, "QT_QPA_PLATFORM=offscreen"};
    set.insert(set.end(), extra.begin(), extra.end());
    std::vector<std::string> names{"zuboini="};
    for (const std::string& entry : set)
        names.push_back(entry.substr(0, entry.find('=') + 1));
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool dropped = false;
        for (const std::string& name : names)
            dropped = dropped || entry.rfind(name, 0) == 0;
        if (!dropped)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), set.begin(), set.end());
    return environment;
}

// Starts the program with the arguments and environment; inChild (when given) runs in the child
// just before the program replaces it. The child's process number, or -1 when none was made.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                          std::vector<std::string> environment, const std::function<void()>& inChild = {})
{
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (inChild)
            inChild();
        ::execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Waits for the child to end; its wait status, or -1 when it did not end within the bound.
inline int WaitForExit(pid_t pid, int seconds)
{
    int status = -1;
    const bool ended = WaitUntil(
        [&] {
            int got = 0;
            if (::waitpid(pid, &got, WNOHANG) != pid)
                return false;
            status = got;
            return true;
        },
        seconds);
    return ended ? status : -1;
}

struct TRunOptions {
    bool reportState = true;   // the program reports its windows to State() (app/statereport.cpp)
    bool errorsToFile = false; // standard error goes to Errors() instead of the test's own
    rlim_t fileSizeLimit = 0;  // bytes, when not 0: the limit a shell's "ulimit -f" would set
    std::string folder;        // the current folder of the run, when not empty
};

// One run of the program in a user folder of its own, ended (SIGKILL) when the object goes if it
// has not ended by itself.
class TProgramRun {
public:
    // settings: the INI file's text, none written when std::nullopt.
    TProgramRun(const std::vector<std::string>& arguments, const std::optional<std::string>& settings,
                const TRunOptions& options = {})
    {
        std::filesystem::create_directories(fHome.Path() + "/yarlo");
        if (settings)
            std::ofstream(IniPath()) << *settings;
        fState = fHome.Path() + "/state.txt";
        fErrors = fHome.Path() + "/stderr.txt";
        std::vector<std::string> extra;
        if (options.reportState)
            extra.push_back("TARNVALE_STATE_FILE=" + fState);
        const std::string errors = options.errorsToFile ? fErrors : "";
        const rlim_t fileSizeLimit = options.fileSizeLimit;
        const std::string folder = options.folder;
        fPid = StartProgram(ProgramPath(), arguments, ProgramEnvironment(fHome.Path(), extra), [errors, fileSizeLimit, folder] {
            if (!folder.empty() && ::chdir(folder.c_str()) != 0)
                ::_exit(127);
            if (!errors.empty()) {
                const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (file >= 0)
                    ::dup2(file, 2);
            }
            if (fileSizeLimit != 0) {
                struct rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = fileSizeLimit;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
        });
    }
    ~TProgramRun()
    {
        if (fPid > 0 && !fEnded) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, nullptr, 0);
        }
    }
    TProgramRun(const TProgramRun&) = delete;
    TProgramRun& operator=(const TProgramRun&) = delete;

    bool Ended()
    {
        if (!fEnded && fPid > 0 && ::waitpid(fPid, &fStatus, WNOHANG) == fPid)
            fEnded = true;
        return fEnded;
    }
    // Whether the program ended by itself within the bound; its status in Status().
    bool WaitForEnd(int seconds = 60) { return WaitUntil([this] { return Ended(); }, seconds); }
    // Waits until the state report holds the text; false after the bound or when the program
    // ended without it.
    bool WaitForState(const std::string& text, int seconds = 60)
    {
        WaitUntil([&] { return State().find(text) != std::string::npos || Ended(); }, seconds);
        return State().find(text) != std::string::npos;
    }
    void Signal(int number) const { ::kill(fPid, number); }
    pid_t Pid() const { return fPid; }
    // Asks the program to end (SIGTERM); whether it did within the bound.
    bool Stop()
    {
        Signal(SIGTERM);
        return WaitForEnd();
    }
    int Status() const { return fStatus; }
    bool EndedCleanly() const { return fEnded && WIFEXITED(fStatus) && WEXITSTATUS(fStatus) == 0; }
    // "running", "exit N" or "signal N".
    std::string Outcome() const
    {
        if (!fEnded)
            return "running";
        if (WIFSIGNALED(fStatus))
            return "signal " + std::to_string(WTERMSIG(fStatus));
        return "exit " + std::to_string(WEXITSTATUS(fStatus));
    }
    std::string State() const { return ReadText(fState); }
    std::string Errors() const { return ReadText(fErrors); }
    std::string IniPath() const { return fHome.Path() + "/yarlo/ZUBO.INI"; }
    std::string Ini() const { return ReadText(IniPath()); }
    const std::string& Home() const { return fHome.Path(); }
    std::string Recovered() const { return fHome.Path() + "/yarlo/Recovered"; }

private:
    TTempFolder fHome;
    std::string fState;
    std::string fErrors;
    pid_t fPid = -1;
    bool fEnded = false;
    int fStatus = 0;
};

} // namespace programrun
