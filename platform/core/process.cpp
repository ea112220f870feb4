/*
 * Finds the program's own path and the folders derived from it, reads environment variables and
 * installs the file-size signal handler. Path queries go through ProgramPath, which takes a test
 * override under a mutex or else asks the kernel anew on each call. An empty path means failure
 * and reaches callers as 0 or an empty folder.
 */
#include "platform/core/process.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex gOverrideMutex;
// Kept apart from the path because an empty override is valid: it simulates a failed lookup.
bool gOverridden = false;
std::string gOverridePath;

// The program's path from the kernel; empty when it cannot be read.
std::string ProgramPath()
{
    {
        std::lock_guard<std::mutex> lock(gOverrideMutex);
        if (gOverridden)
            return gOverridePath;
    }
    std::string path(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts silently and adds no zero, so a completely filled buffer counts as cut; at
    // most 4095 bytes are accepted.
    if (n <= 0 || static_cast<size_t>(n) >= path.size())
        return std::string();
    path.resize(static_cast<size_t>(n));
    return path;
}

} // namespace

DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size)
{
    if (module || !buffer || size == 0)
        return 0;
    std::string path = ProgramPath();
    if (path.empty())
        return 0;
    // The terminator needs a byte too: a 10-byte path fits only from size 11 up.
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        return size;
    }
    std::memcpy(buffer, path.data(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

CString GetProgramFolder()
{
    std::string path = ProgramPath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return CString();
    return CString(path.substr(0, slash + 1));
}

CString GetProgramDataFolder()
{
    const CString folder = GetProgramFolder();
    if (folder.IsEmpty())
        return folder;
    // An installed program: PREFIX/bin/ holds the program and PREFIX/share/tarnvale/ its files.
    // The folder is named as a person finds it (PREFIX/share/tarnvale/, not PREFIX/bin/../share/...).
    const CString installed = folder + "../share/tarnvale/";
    struct stat info {};
    if (::stat(installed, &info) == 0 && S_ISDIR(info.st_mode)) {
        // realpath allocates the result, hence the free, and drops the trailing slash, which is
        // added again below.
        char* resolved = ::realpath(installed, nullptr);
        if (!resolved)
            return installed;
        CString canonical(resolved);
        std::free(resolved);
        return canonical + "/";
    }
    return folder;
}

DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size)
{
    const char* value = name ? std::getenv(name) : nullptr;
    if (!value)
        return 0;
    size_t length = std::strlen(value);
    // For "test", size 4 returns 5 and leaves the buffer untouched; size 5 copies it and returns
    // 4. A variable set to empty text returns 0, like an unset one.
    if (!buffer || length + 1 > size)
        return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, value, length + 1);
    return static_cast<DWORD>(length);
}

CString GetEnvironmentText(LPCSTR name)
{
    const char* value = name ? std::getenv(name) : nullptr;
    return CString(value);
}

void SetModuleFileNameForTesting(const char* path)
{
    std::lock_guard<std::mutex> lock(gOverrideMutex);
    gOverridden = path != nullptr;
    gOverridePath = path ? path : "";
}

namespace {

void IgnoreFileSizeSignal(int) {}

} // namespace

void FailWritesPastFileSizeLimit()
{
    struct sigaction action {};
    action.sa_handler = IgnoreFileSizeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &action, nullptr);
}
