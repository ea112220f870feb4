/*
 * Turns a fatal signal or a caught fault into a text log with a stack listing. Both ways go
 * through WriteLog, which creates the file and writes the reason and then the frames; the signal
 * handler also leaves the log's path in a note. InstallFatalErrorHandler must run before a signal
 * can be logged, since it fills the path buffers and sets up the handler's stack. The latest log's
 * path stays in the shared gLogPath, read right after WriteLog succeeds.
 */
#include "platform/ui/crashkit.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kMaxFrames = 64;
constexpr size_t kPathSize = 4096;
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Prepared at installation: nothing in the handler allocates.
char gTempFolder[kPathSize];
char gNotePath[kPathSize];
char gLogPath[kPathSize];
char gLine[8192];
void* gFrames[kMaxFrames];
char gAltStack[64 * 1024];
bool gInstalled = false;
// Set by the first fatal signal and not cleared again: a second fault, even one while the log is
// being written, goes straight to the default action.
volatile sig_atomic_t gInHandler = 0;

// Async-signal-safe text helpers.
size_t Length(const char* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// Adds text behind what the buffer holds, which must be a terminated string on entry. Text that
// does not fit is cut: a size of 8 holds at most 7 characters.
void Append(char* buffer, size_t size, const char* text)
{
    size_t at = Length(buffer);
    for (size_t i = 0; text[i] && at + 1 < size; ++i)
        buffer[at++] = text[i];
    buffer[at] = '\0';
}

// The digits come out lowest first and are then turned round: 26 in base 16 gives 'A', '1' and is
// appended as "1A". The loop runs once for 0 too.
void AppendNumber(char* buffer, size_t size, unsigned long value, unsigned base)
{
    char digits[32];
    int n = 0;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        value /= base;
    } while (value && n < 31);
    char text[33];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    Append(buffer, size, text);
}

bool WriteAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (access violation)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "signal";
    }
}

// Creates a new "KWL<hex>.TMP" file in the folder, not shared; -1 when it cannot.
int CreateLog(const char* folder)
{
    static unsigned long counter = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        gLogPath[0] = '\0';
        Append(gLogPath, sizeof gLogPath, folder);
        if (gLogPath[0] && gLogPath[Length(gLogPath) - 1] != '/')
            Append(gLogPath, sizeof gLogPath, "/");
        Append(gLogPath, sizeof gLogPath, "KWL");
        // The process id moves up 8 bits to make room for the counter: id 0x1234 gives
        // KWL123400.TMP, then KWL123401.TMP. The counter also rises after a taken name, so the
        // next attempt differs.
        AppendNumber(gLogPath, sizeof gLogPath, (static_cast<unsigned long>(::getpid()) << 8) + counter++, 16);
        Append(gLogPath, sizeof gLogPath, ".TMP");
        // O_EXCL refuses a name that exists, so an older log is not overwritten. Only that failure
        // leads to another attempt.
        const int fd = ::open(gLogPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// One text line per frame: the kit's description through a pipe, its line end made CR LF.
bool WriteFrames(int fd, void* const* frames, int count)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return true;   // no frame can be described
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        // Each frame is read back before the next one is described, which keeps the lines apart
        // and lets their ends be replaced.
        backtrace_symbols_fd(&frames[i], 1, pipeFds[1]);
        const ssize_t n = ::read(pipeFds[0], gLine, sizeof gLine - 1);
        if (n <= 0)
            break;
        size_t length = static_cast<size_t>(n);
        while (length > 0 && (gLine[length - 1] == '\n' || gLine[length - 1] == '\r'))
            --length;
        ok = WriteAll(fd, gLine, length) && WriteAll(fd, "\r\n", 2);
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return ok;
}

// Writes the log; its path stays in gLogPath. False when no log could be written.
bool WriteLog(const char* reason, void* const* frames, int count)
{
    int fd = CreateLog(gTempFolder);
    if (fd < 0)
        fd = CreateLog(".");
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, reason, Length(reason)) && WriteAll(fd, "\r\n\r\n", 4) && WriteFrames(fd, frames, count);
    // close runs even after a failed write, and its own failure makes the log count as failed.
    ok = (::close(fd) == 0) && ok;
    return ok;
}

void WriteNote()
{
    if (!gNotePath[0])
        return;
    const int fd = ::open(gNotePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    WriteAll(fd, gLogPath, Length(gLogPath));
    ::close(fd);
}

void OnFatalSignal(int signal, siginfo_t* info, void*)
{
    if (!gInHandler) {
        gInHandler = 1;
        char reason[256] = "";
        Append(reason, sizeof reason, "Fatal error: ");
        Append(reason, sizeof reason, SignalName(signal));
        Append(reason, sizeof reason, " at address 0x");
        AppendNumber(reason, sizeof reason, reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr), 16);
        Append(reason, sizeof reason, " in process ");
        AppendNumber(reason, sizeof reason, static_cast<unsigned long>(::getpid()), 10);
        const int count = backtrace(gFrames, kMaxFrames);
        // The note is left only when the whole log was written, so it does not point to a partial
        // one.
        if (WriteLog(reason, gFrames, count))
            WriteNote();
    }
    // The signal goes on to the system's own handling, which ends the process.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // The signal is blocked while its handler runs, so the one raised below stays pending and
    // takes the default action when the handler returns.
    sigaction(signal, &action, nullptr);
    ::raise(signal);
}

} // namespace

bool InstallFatalErrorHandler(const char* tempFolder, const char* notePath)
{
    gTempFolder[0] = '\0';
    gNotePath[0] = '\0';
    Append(gTempFolder, sizeof gTempFolder, tempFolder ? tempFolder : "");
    Append(gNotePath, sizeof gNotePath, notePath ? notePath : "");
    // The first walk of the stack loads the unwinder (the C library opens it then, which a
    // signal handler must not do). Asked for no frames, it loads it and walks nothing.
    void* warmUp[1];
    backtrace(warmUp, 0);
    stack_t stack {};
    // After a stack overflow the normal stack has no room for the handler, so it runs here
    // (SA_ONSTACK below). The setting holds for the calling thread.
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof gAltStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    bool ok = true;
    for (int signal : kSignals)
        ok = sigaction(signal, &action, nullptr) == 0 && ok;
    gInstalled = ok;
    return ok;
}

CString WriteFatalErrorLog(const char* reason)
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // With no handler installed the folder comes from TMPDIR, or is /tmp when that is unset or
    // empty, and is kept for later calls.
    if (!gInstalled && !gTempFolder[0]) {
        const char* tmp = std::getenv("TMPDIR");
        Append(gTempFolder, sizeof gTempFolder, tmp && *tmp ? tmp : "/tmp");
    }
    if (!WriteLog(reason ? reason : "Fatal error", frames, count))
        return CString();
    return CString(gLogPath);
}

CString TakeFatalErrorNote(const char* notePath)
{
    CString path;
    if (!notePath || !*notePath)
        return path;
    std::FILE* file = std::fopen(notePath, "rb");
    if (!file)
        return path;
    char buffer[kPathSize] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    // The note goes once it is read, so the same crash is not reported at every start.
    std::remove(notePath);
    buffer[n] = '\0';
    path = buffer;
    return path;
}
