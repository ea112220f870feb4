// The fatal-error log: a child process that crashes on purpose leaves a "KWL" log (fault reason,
// CR LF CR LF, one line per stack frame) and a note; the next start offers the log. A temporary
// folder that cannot be written puts the log in the current folder.
#include "app/apptesting.h"

#include "platform/ui/crashkit.h"

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Forks a child that installs the handler and then writes to an unmapped address; the child's
// wait status.
int CrashChild(const std::string& tempFolder, const std::string& note, const std::string& workFolder)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(workFolder.c_str()) != 0)
            _exit(3);
        InstallFatalErrorHandler(tempFolder.c_str(), note.c_str());
        // An address no mapping holds (not null, which the sanitizer would catch first), read
        // at run time so that the compiler does not judge the write itself.
        volatile uintptr_t address = 16;
        volatile int* nowhere = reinterpret_cast<volatile int*>(address);
        *nowhere = 42;
        _exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

class FatalErrorLog : public AppFixture {};

TEST_F(FatalErrorLog, ACrashLeavesAReadableLogThatTheNextStartOffers)
{
    TTempFolder logs, work;
    const std::string note = fTemp.Path() + "/KWLNOTE";
    const int status = CrashChild(logs.Path(), note, work.Path());
    // The signal went on to end the process.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const std::string logPath = ReadText(note);
    ASSERT_EQ(logPath.rfind(logs.Path() + "/KWL", 0), 0u) << logPath;
    EXPECT_EQ(logPath.substr(logPath.size() - 4), ".TMP");
    const std::string log = ReadText(logPath);
    const size_t separator = log.find("\r\n\r\n");
    ASSERT_NE(separator, std::string::npos) << log;
    const std::string reason = log.substr(0, separator);
    EXPECT_NE(reason.find("SIGSEGV"), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    const std::string frames = log.substr(separator + 4);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.substr(frames.size() - 2), "\r\n");   // every frame line ends in CR LF
    EXPECT_EQ(frames.find("\n\r"), std::string::npos);

    // The next start offers it, once.
    EXPECT_EQ(std::string(TakeFatalErrorNote(note.c_str())), logPath);
    EXPECT_EQ(std::string(TakeFatalErrorNote(note.c_str())), "");
}

TEST_F(FatalErrorLog, AnUnwritableTemporaryFolderPutsTheLogInTheCurrentFolder)
{
    TTempFolder work;
    const std::string note = fTemp.Path() + "/KWLNOTE";
    const int status = CrashChild(fTemp.Path() + "/no/such/folder", note, work.Path());
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string logPath = ReadText(note);
    EXPECT_EQ(logPath.rfind("./KWL", 0), 0u) << logPath;
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(work.Path()))
        found = found || entry.path().filename().string().rfind("KWL", 0) == 0;
    EXPECT_TRUE(found);
}

TEST_F(FatalErrorLog, StartUpShowsTheLogTheLastRunLeft)
{
    CTarnvaleApp app;
    app.fDataFolder = fTemp.Path().c_str();
    std::ofstream(std::string(app.GetFatalErrorNotePath())) << "/tmp/KWL1234.TMP";
    app.OfferFatalErrorLog();
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_NE(fShown[0].find("Please send the error log, /tmp/KWL1234.TMP, and the local trace file"),
              std::string::npos);
    app.OfferFatalErrorLog();   // shown once only
    EXPECT_EQ(fShown.size(), 1u);
}

} // namespace
