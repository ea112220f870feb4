#include "documents/heldcopy.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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
