// Runs test code in a child process under a file-size limit, as a shell's "ulimit -f" sets it,
// with SIGXFSZ ignored as the program ignores it: a write past the limit then fails (EFBIG) as
// it would on a full disk, and the test process itself keeps no limit.
#pragma once

#include <csignal>
#include <cerrno>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// body's result (0 to 255) as the child's exit status; -1 when the child did not end by itself.
inline int RunUnderFileSizeLimit(rlim_t bytes, const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(254);
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The number of a process that has ended: what a killed writer leaves in its file names.
inline pid_t EndedProcessId()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid;
}
