#include "foundation/icc.h"
#include "foundation/traceide.h"

#include "foundation/msgformat.h"
#include "platform/core/cstring.h"
#include "platform/core/folders.h"
#include "platform/core/tickcount.h"
#include "platform/ui/msgbox.h"
#include "protocol/scrambler.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kCheckMessageSize = 256;   // a check message holds at most 255 characters
constexpr size_t kTraceMessageSize = 1024;  // a trace message holds at most 1023 characters
constexpr UINT kCannotOpenTraceFile = 200;

// Program-wide state. Trace lines may come from a worker thread as well as from the user
// interface, so the trace file is written under a lock.
std::recursive_mutex gTraceLock;
char gCheckLogName[PATH_MAX] = "";
FILE* gTraceFile = nullptr;
std::atomic<bool> gTraceFlush = false;
std::atomic<bool> gTraceToIDE = false;
DWORD gTimeBase = 0;

void WriteTraceLine(const char* message)
{
    std::lock_guard<std::recursive_mutex> lock(gTraceLock);
    if (gTimeBase == 0) gTimeBase = GetTickCount();
    DWORD elapsed = GetTickCount() - gTimeBase;
    if (gTraceToIDE) {
        // The debugger shows what the program writes to standard error.
        fputs(message, stderr);
        fflush(stderr);
    }
    if (!gTraceFile) return;
    fprintf(gTraceFile, "%ld:%2.2ld:%2.2ld.%3.3ld: ", static_cast<long>(elapsed / 3600000),
            static_cast<long>(elapsed % 3600000 / 60000), static_cast<long>(elapsed % 60000 / 1000),
            static_cast<long>(elapsed % 1000));
    fputs(message, gTraceFile);
    if (gTraceFlush) fflush(gTraceFile);
}

// The password scrambler sits below this library and cannot call ICC_Check itself; its fatal
// check (an unknown version) comes here, so that it reaches the check log and the trace file and
// is shown like every other check of kind 1 before the program ends.
void ReportScramblerCheck(const char* message)
{
    ICC_Check(kICCShowAndExit, "%s", message);
}

[[maybe_unused]] const bool gScramblerChecksRouted = (SetCryptFailureHandler(ReportScramblerCheck), true);

}  // namespace

void ICC_InitLogFilename(const char* path)
{
    if (!path || strlen(path) >= sizeof gCheckLogName) return;
    std::lock_guard<std::recursive_mutex> lock(gTraceLock);
    strcpy(gCheckLogName, path);
}

const char* ICC_GetLogFilename()
{
    return gCheckLogName;
}

void ICC_Check(int kind, const char* format, ...)
{
    char message[kCheckMessageSize];
    va_list args;
    va_start(args, format);
    message[0] = '\0';
    if (format) vsnprintf(message, sizeof message, format, args);
    va_end(args);

    {
        std::lock_guard<std::recursive_mutex> lock(gTraceLock);
        if (gCheckLogName[0]) {
            if (FILE* log = fopen(gCheckLogName, "w+")) {
                fputs(message, log);
                fputs("\n", log);
                fclose(log);
            }
        }
    }
    // The message is written as plain text: a "%" in it is not a directive.
    size_t length = strlen(message);
    if (length > 0 && message[length - 1] == '\n')
        DebugMessage("%s", message);
    else
        DebugMessage("%s\n", message);

    if (kind == kICCLogOnly) return;
    CloseTraceFile();
    AfxMessageBox(message, MB_OK | MB_ICONERROR);
    if (kind == kICCShowAndExit) abort();
}

void OpenTraceFile(const char* path)
{
    CloseTraceFile();
    CString full = UserFolderPath(path);
    FILE* file = (path && *path) ? fopen(full, "w") : nullptr;
    if (!file) {
        CString text;
        WKFormatMessage(text, kCannotOpenTraceFile, path ? path : "", nullptr, nullptr, nullptr, nullptr);
        AfxMessageBox(text, MB_OK);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(gTraceLock);
    gTraceFile = file;
}

void DebugMessage(const char* format, ...)
{
    char message[kTraceMessageSize];
    va_list args;
    va_start(args, format);
    message[0] = '\0';
    if (format) vsnprintf(message, sizeof message, format, args);
    va_end(args);
    WriteTraceLine(message);
}

void CloseTraceFile()
{
    std::lock_guard<std::recursive_mutex> lock(gTraceLock);
    if (gTraceFile) {
        fclose(gTraceFile);
        gTraceFile = nullptr;
    }
}

bool IsTraceFileOpen()
{
    std::lock_guard<std::recursive_mutex> lock(gTraceLock);
    return gTraceFile != nullptr;
}

void SetTraceFlush(BOOL flush)
{
    gTraceFlush = flush != 0;
}

void SetTraceToIDE(BOOL toIDE)
{
    gTraceToIDE = toIDE != 0;
}

BOOL GetTraceToIDE()
{
    return gTraceToIDE ? TRUE : FALSE;
}

void SetTraceTimeBaseForTesting(DWORD base)
{
    std::lock_guard<std::recursive_mutex> lock(gTraceLock);
    gTimeBase = base;
}

void FormatBytesIntoLine(char* line, int width, long offset, const void* bytes, int count)
{
    if (!line || width <= 0) return;
    if (count > width) count = width;
    char number[24];
    int n = snprintf(number, sizeof number, "%.4lx:", static_cast<unsigned long>(offset));
    memcpy(line, number, static_cast<size_t>(n));  // no terminator
    const int textColumn = (width / 2) * 5 + 9;
    line[textColumn - 1] = '|';
    line[textColumn + width] = '|';
    static const char kHex[] = "0123456789abcdef";
    const auto* p = static_cast<const BYTE*>(bytes);
    int at = 6;
    for (int i = 0; i < count; ++i) {
        line[at++] = kHex[p[i] >> 4];
        line[at++] = kHex[p[i] & 0xF];
        if (i % 2 == 1) ++at;
        line[textColumn + i] = (p[i] >= 0x20 && p[i] <= 0x7F) ? static_cast<char>(p[i]) : '.';
    }
}

void DumpBuffer(const char* title, const void* bytes, long length)
{
    if (length <= 0 || !bytes) return;
    DebugMessage("Dump of %s:\n", title ? title : "");
    const auto* p = static_cast<const BYTE*>(bytes);
    for (long offset = 0; offset < length; offset += 16) {
        char line[80];
        memset(line, ' ', sizeof line);
        int count = static_cast<int>(length - offset < 16 ? length - offset : 16);
        FormatBytesIntoLine(line, 16, offset, p + offset, count);
        line[79] = '\0';
        DebugMessage("%s\n", line);
    }
}
