#include "platform/core/replacefile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A temporary file's name is the file's own followed by this marker, six letters and the ending.
const char kMarker[] = ".KS";
const char kEnding[] = ".TMP";
const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kRandomLetters = 6;

// Whether entry is the name of a temporary file of a replacement of the file `name`.
bool IsReplacementName(const std::string& entry, const std::string& name)
{
    const size_t marker = sizeof kMarker - 1, ending = sizeof kEnding - 1;
    if (entry.size() != name.size() + marker + kRandomLetters + ending || entry.compare(0, name.size(), name) != 0 ||
        entry.compare(name.size(), marker, kMarker) != 0 || entry.compare(entry.size() - ending, ending, kEnding) != 0)
        return false;
    for (size_t i = name.size() + marker; i < entry.size() - ending; ++i) {
        const char c = entry[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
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

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// A temporary file cannot be made beside the file for a reason that leaves the file itself
// writable: the folder refuses new names to this user, or the longer name does not fit.
bool NoRoomForANewName(int error)
{
    return error == EACCES || error == EPERM || error == ENAMETOOLONG;
}

} // namespace

TLeftover RemoveUnheldTemporary(int dir, const char* name)
{
    int handle = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return errno == ENOENT ? TLeftover::kMissing : TLeftover::kKept;
    TLeftover result = TLeftover::kKept;
    struct stat st, now;
    if (fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(handle, LOCK_EX | LOCK_NB) == 0 && fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == st.st_dev && now.st_ino == st.st_ino && unlinkat(dir, name, 0) == 0)
        result = TLeftover::kRemoved;
    close(handle);
    return result;
}

void SyncFolder(const std::string& folder)
{
    int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return;
    fsync(handle);   // some file systems cannot sync a folder; the rename is done either way
    close(handle);
}

void RemoveStaleReplacements(const char* path)
{
    const std::string full(path ? path : "");
    const size_t slash = full.rfind('/');
    const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    const int dir = ::open(FolderOf(full).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return;
    }
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(listing))
        if (IsReplacementName(entry->d_name, name))
            found.push_back(entry->d_name);
    for (const std::string& candidate : found)
        RemoveUnheldTemporary(::dirfd(listing), candidate.c_str());
    ::closedir(listing);
}

int OpenTemporaryBeside(const std::string& path, std::string* temp)
{
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = path + kMarker;
        for (size_t i = 0; i < kRandomLetters; ++i)
            *temp += kLetters[device() % (sizeof kLetters - 1)];
        *temp += kEnding;
        const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            const int error = errno;
            temp->clear();
            errno = error;
            return -1;
        }
        // Locked for as long as it is written, and still the file of that name: another
        // program's clean-up may have taken it between the create and the lock.
        struct stat mine {}, now {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 && ::lstat(temp->c_str(), &now) == 0 &&
            mine.st_dev == now.st_dev && mine.st_ino == now.st_ino)
            return fd;
        ::close(fd);
    }
    temp->clear();
    errno = EEXIST;
    return -1;
}

int OpenReplacement(const char* named, std::string* temp)
{
    const std::string target = ReplacedFile(named);
    const char* path = target.c_str();
    RemoveStaleReplacements(path);
    struct stat old {};
    const bool replaces = ::stat(path, &old) == 0;
    if (replaces && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    const int fd = OpenTemporaryBeside(target, temp);
    if (fd >= 0) {
        if (replaces)
            ::fchmod(fd, old.st_mode & 07777);
        return fd;
    }
    const int error = errno;
    if (NoRoomForANewName(error) && replaces && S_ISREG(old.st_mode)) {
        const int inPlace = ::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (inPlace >= 0)
            return inPlace;
    }
    errno = error;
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
    if (temp.empty()) {
        // Written in place: the old bytes past the new ones go.
        if (error == 0) {
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            if (end < 0 || ::ftruncate(fd, end) != 0 || (sync && ::fsync(fd) != 0))
                error = errno;
        }
        if (::close(fd) != 0 && error == 0 && errno != EINTR)
            error = errno;
        errno = error;
        return error == 0;
    }
    const std::string target = ReplacedFile(path);
    if (error == 0 && sync && ::fsync(fd) != 0)
        error = errno;
    // The temporary file stays locked until it has the file's name: no clean-up takes it first.
    bool renamed = false;
    if (error == 0) {
        renamed = ::rename(temp.c_str(), target.c_str()) == 0;
        if (!renamed)
            error = errno;
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0) {
        if (!renamed)
            ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    SyncFolder(FolderOf(target));
    return true;
}
