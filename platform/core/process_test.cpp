/*
 * Exercises the path, environment and file-size-limit functions against the running test program.
 * Path checks begin with the real executable, then switch to overrides and back. The limit check
 * runs in a forked child, because resource limits and signal handling belong to the whole process;
 * the child replaces itself with a shell, and the parent judges the exit code and a status file.
 */
#include "platform/core/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(Program, FileAndFolder)
{
    char buffer[4096];
    DWORD n = GetModuleFileName(nullptr, buffer, sizeof buffer);
    ASSERT_GT(n, 0u);
    std::string path(buffer, n);
    EXPECT_EQ(path.front(), '/');
    CString folder = GetProgramFolder();
    ASSERT_FALSE(folder.IsEmpty());
    EXPECT_EQ(folder[folder.GetLength() - 1], '/');
    EXPECT_EQ(path.rfind(folder.GetString(), 0), 0u);   // the folder leads the path
    // No slash may follow the folder, so it is the innermost one and only the file name remains.
    EXPECT_EQ(path.find('/', folder.GetLength()), std::string::npos);

    // A buffer too small gets the path cut and terminated; the result says so.
    char small[5];
    EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), DWORD(sizeof small));
    EXPECT_EQ(std::string(small), path.substr(0, 4));
    EXPECT_EQ(GetModuleFileName(reinterpret_cast<HMODULE>(1), buffer, sizeof buffer), 0u);

    SetModuleFileNameForTesting("/opt/tarnvale/bin/tarnvale");
    EXPECT_EQ(GetProgramFolder(), "/opt/tarnvale/bin/");
    SetModuleFileNameForTesting("");
    EXPECT_EQ(GetModuleFileName(nullptr, buffer, sizeof buffer), 0u);
    EXPECT_TRUE(GetProgramFolder().IsEmpty());
    // The override is process-wide, so it must be lifted before other tests ask for the path.
    SetModuleFileNameForTesting(nullptr);
    EXPECT_EQ(GetProgramFolder(), folder);
}

TEST(Program, EnvironmentVariables)
{
    setenv("TARNVALE_PROCESS_TEST", "test", 1);
    char buffer[16];
    EXPECT_EQ(GetEnvironmentVariable("TARNVALE_PROCESS_TEST", buffer, sizeof buffer), 4u);
    EXPECT_STREQ(buffer, "test");
    EXPECT_EQ(GetEnvironmentVariable("TARNVALE_PROCESS_TEST", buffer, 4), 5u);   // size needed
    EXPECT_EQ(GetEnvironmentText("TARNVALE_PROCESS_TEST"), "test");
    unsetenv("TARNVALE_PROCESS_TEST");
    EXPECT_EQ(GetEnvironmentVariable("TARNVALE_PROCESS_TEST", buffer, sizeof buffer), 0u);
    EXPECT_TRUE(GetEnvironmentText("TARNVALE_PROCESS_TEST").IsEmpty());
}

// Past the file-size limit a write fails with EFBIG and the process goes on; a program it starts
// then has the signal at its default (not ignored), as the programs a user starts expect.
TEST(Program, AWritePastTheFileSizeLimitFailsAndStartedProgramsGetTheSignalsDefault)
{
    char folder[] = "/tmp/process-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string data = std::string(folder) + "/data";
    const std::string status = std::string(folder) + "/status";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Each failing step leaves with its own code through _exit, which skips the exit handlers
    // inherited from the test runner.
    if (child == 0) {
        // As a program started with the signal ignored would be.
        signal(SIGXFSZ, SIG_IGN);
        FailWritesPastFileSizeLimit();
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        const struct rlimit old = limit;
        // Only the soft limit drops; the hard limit stays, so the old value can be set again
        // later. The first four bytes fill the file exactly, and the fifth must fail.
        limit.rlim_cur = 4;
        setrlimit(RLIMIT_FSIZE, &limit);
        const int file = open(data.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (write(file, "abcd", 4) != 4)
            _exit(3);
        if (write(file, "e", 1) != -1 || errno != EFBIG)
            _exit(4);
        close(file);
        // Limits survive exec, so without this the shell's grep could not write more than four
        // bytes to the status file.
        setrlimit(RLIMIT_FSIZE, &old);
        const std::string command = "grep '^SigIgn:' /proc/self/status > " + status;
        // exec resets caught signals to their default but keeps ignored ones ignored, which is the
        // difference the mask reveals.
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(5);
    }
    int result = 0;
    ASSERT_EQ(waitpid(child, &result, 0), child);
    ASSERT_TRUE(WIFEXITED(result)) << result;
    ASSERT_EQ(WEXITSTATUS(result), 0);
    std::ifstream in(status);
    std::string label, mask;
    in >> label >> mask;
    ASSERT_EQ(label, "SigIgn:");
    const unsigned long long ignored = std::stoull(mask, nullptr, 16);
    // The mask is hexadecimal with signal n at bit n - 1: where SIGXFSZ is 25, the bit tested is
    // 0x1000000.
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << mask;
    const std::string remove = std::string("rm -rf '") + folder + "'";
    (void)!system(remove.c_str());
}
