#include "documents/heldcopy.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the file temp the name target unless a file has that name (false with errno EEXIST then).
bool NameWithoutReplacing(const std::string& temp, const std::string& target)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
#endif
    // A file system without that rename: the file gets its second name, then loses the first.
    if (::link(temp.c_str(), target.c_str()) != 0)
        return false;
    ::unlink(temp.c_str());
    return true;
}

// Makes the names in folder last; some file systems cannot sync a folder, and the name is given
// either way.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool WriteHeldLines(const CString& path, long count, const char* lineEnd,
                    const std::function<bool(long line, const char*& text, size_t& length)>& lineAt,
                    CString* missing)
{
    const int fd = ::open(path.GetString(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    CString gaps;
    long gapStart = -1;
    auto closeGap = [&](long stop) {
        if (gapStart < 0)
            return;
        CString range;
        if (stop - 1 == gapStart)
            range.Format("%ld", gapStart + 1);
        else
            range.Format("%ld-%ld", gapStart + 1, stop);
        if (!gaps.IsEmpty())
            gaps += ", ";
        gaps += range;
        gapStart = -1;
    };
    std::string out;
    bool ok = true;
    auto flush = [&] {
        for (size_t done = 0; ok && done < out.size();) {
            const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                done += static_cast<size_t>(n);
        }
        out.clear();
    };
    for (long line = 0; ok && line < count; ++line) {
        const char* text = nullptr;
        size_t length = 0;
        if (!lineAt(line, text, length)) {
            if (gapStart < 0)
                gapStart = line;
            continue;
        }
        closeGap(line);
        out.append(text, length);
        out.append(lineEnd);
        if (out.size() >= 1 << 20)
            flush();
    }
    closeGap(count);
    flush();
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // A copy that could not be written whole is no copy: it goes, and the caller says so.
    if (!ok)
        ::unlink(path.GetString());
    if (missing)
        *missing = gaps;
    return ok;
}

bool WriteCopyUnderFreeName(const CString& folder, const CString& name,
                            const std::function<bool(const CString& temp)>& write, CString* path)
{
    static std::atomic<unsigned> serial{0};
    const std::string where = folder.GetString();
    const std::string first = where + "/" + name.GetString();
    if (path)
        *path = first.c_str();
    // Written under a dot name of this process: a person takes no such file for a whole copy.
    std::string temp;
    struct stat st {};
    do {
        temp = where + "/." + name.GetString() + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) +
               ".part";
    } while (::lstat(temp.c_str(), &st) == 0);
    // A write that fails leaves no file of its own.
    if (!write(temp.c_str()))
        return false;
    // Whole and synced: it takes the first name no other file has, however many copies there
    // are, and a name another writer takes meanwhile is passed over.
    for (unsigned long n = 0;; ++n) {
        const std::string target = n == 0 ? first : first + "." + std::to_string(n);
        if (NameWithoutReplacing(temp, target)) {
            SyncFolder(where);
            if (path)
                *path = target.c_str();
            return true;
        }
        if (errno != EEXIST) {
            const int error = errno;
            ::unlink(temp.c_str());
            errno = error;
            return false;
        }
    }
}
