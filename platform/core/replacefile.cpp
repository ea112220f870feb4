#include "platform/core/replacefile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool AllDigits(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The file a replacement of path replaces: the one a link in its place names, so that the link
// stays (a link that names nothing is replaced itself, as a file would be).
std::string ReplacedFile(const char* path)
{
    struct stat link {};
    if (::lstat(path, &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char* resolved = ::realpath(path, nullptr);
    if (!resolved)
        return path;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

} // namespace

void RemoveStaleReplacements(const char* path)
{
    const std::string full(path ? path : "");
    const size_t slash = full.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : full.substr(0, slash == 0 ? 1 : slash);
    const std::string prefix = (slash == std::string::npos ? full : full.substr(slash + 1)) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        const size_t dot = middle.find('.');
        const std::string pidText = middle.substr(0, dot);
        if (!AllDigits(pidText) || (dot != std::string::npos && !AllDigits(middle.substr(dot + 1))))
            continue;
        const long pid = std::strtol(pidText.c_str(), nullptr, 10);
        if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            stale.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& name : stale)
        ::unlink(name.c_str());
}

int OpenReplacement(const char* named, std::string* temp)
{
    static std::atomic<unsigned> serial{0};
    const std::string target = ReplacedFile(named);
    const char* path = target.c_str();
    RemoveStaleReplacements(path);
    struct stat old {};
    const bool replaces = ::stat(path, &old) == 0;
    if (replaces && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = std::string(path) + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".tmp";
        const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd >= 0 && replaces)
            ::fchmod(fd, old.st_mode & 07777);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

bool WriteAllBytes(int fd, const char* bytes, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FinishReplacement(int fd, const std::string& temp, const char* path, bool written, bool sync)
{
    int error = written ? 0 : (errno ? errno : EIO);
    if (error == 0 && sync && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), ReplacedFile(path).c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    return true;
}
