// Runs test code in a child process that may not make or remove names in a folder while it may
// still write the files in it, as a user who was given files in somebody else's folder. An
// ordinary user's folder loses its write bits for the time of the run. The superuser, whom
// permission bits do not stop, runs the body as the user nobody instead: the folder stays the
// superuser's (searchable by all), its files are given to nobody.
#pragma once

#include <cerrno>
#include <dirent.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The folder must be one of its own in a folder everyone may search (a TTempFolder). body's
// result (0 to 255) as the child's exit status; -1 when the child did not end by itself.
inline int RunWithFolderUnwritable(const std::string& folder, const std::function<int()>& body)
{
    constexpr uid_t kNobody = 65534;
    struct stat before {};
    if (::stat(folder.c_str(), &before) != 0)
        return -1;
    const bool super = ::geteuid() == 0;
    if (super) {
        if (::chmod(folder.c_str(), 0755) != 0)
            return -1;
        if (DIR* listing = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(listing)) {
                const std::string name = folder + "/" + entry->d_name;
                struct stat st {};
                if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::chown(name.c_str(), kNobody, kNobody) != 0)
                    return -1;
            }
            ::closedir(listing);
        }
    } else if (::chmod(folder.c_str(), before.st_mode & 0555) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (super && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(253);
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::chmod(folder.c_str(), before.st_mode & 07777);
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
