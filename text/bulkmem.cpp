// Large pieces of anonymous memory.
#include "text/bulkmem.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#if defined(TARNVALE_BULKMEM_CHECKED)
#include <sanitizer/asan_interface.h>
#endif

namespace bulkmem {

namespace {

std::atomic<size_t> gMapped{0};

// Reads a small file of the system into buffer (zero-terminated); false when it cannot.
bool ReadSystemFile(const char* path, char* buffer, size_t size)
{
    const int handle = open(path, O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return false;
    size_t used = 0;
    while (used + 1 < size) {
        const ssize_t got = read(handle, buffer + used, size - 1 - used);
        if (got <= 0)
            break;
        used += static_cast<size_t>(got);
    }
    close(handle);
    buffer[used] = '\0';
    return used > 0;
}

// The text of a small system file, or null when it cannot be read (text holds it).
const char* SystemText(const char* path, char* text, size_t size)
{
    return ReadSystemFile(path, text, size) ? text : nullptr;
}

} // namespace

bool HugePagesWithoutWaiting(size_t bytes, const char* defrag, const char* buddy)
{
    // The "defrag" policy compacts memory at the fault in a piece marked for huge pages unless
    // it is "defer" or "never".
    if (defrag && (strstr(defrag, "[defer]") || strstr(defrag, "[never]")))
        return true;
    if (!buddy)
        return false;
    // Per zone, the free blocks of each order; a huge page is order 9 (with pages of 4 KB), a
    // block of order 10 holds two. The small DMA zone is not counted.
    size_t free = 0;
    for (const char* line = buddy; *line;) {
        const char* end = strchr(line, '\n');
        const std::string text(line, end ? static_cast<size_t>(end - line) : strlen(line));
        char zone[32] = {};
        unsigned long count[11] = {};
        if (sscanf(text.c_str(), "Node %*d, zone %31s %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu", zone, &count[0],
                   &count[1], &count[2], &count[3], &count[4], &count[5], &count[6], &count[7], &count[8], &count[9],
                   &count[10]) == 12 &&
            strcmp(zone, "DMA") != 0)
            free += count[9] + 2 * count[10];
        if (!end)
            break;
        line = end + 1;
    }
    // Enough that the fault need not make one, with some left for the others.
    const size_t needed = (bytes + kHugePage - 1) / kHugePage;
    return free >= needed + kSpareHugePages;
}

void* Map(size_t bytes, size_t alignment, bool huge)
{
    const size_t extra = alignment > 4096 ? alignment : 0;
    void* mapped = mmap(nullptr, bytes + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    // Keep the aligned part of the mapping and give back the rest.
    char* start = static_cast<char*>(mapped);
    char* aligned = start;
    if (extra) {
        aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + alignment - 1) &
                                          ~static_cast<uintptr_t>(alignment - 1));
        if (aligned > start)
            munmap(start, static_cast<size_t>(aligned - start));
        char* end = start + bytes + extra;
        if (end > aligned + bytes)
            munmap(aligned + bytes, static_cast<size_t>(end - (aligned + bytes)));
    }
#if defined(MADV_HUGEPAGE)
    // Huge pages only when a fault can have them at once: a fault that has to compact memory
    // first can wait for a long time, much longer than the small pages it saves would take.
    if (huge && bytes % kHugePage == 0 && sysconf(_SC_PAGESIZE) == 4096) {
        static char defragText[256];
        static const char* const defrag =
            SystemText("/sys/kernel/mm/transparent_hugepage/defrag", defragText, sizeof defragText);
        char buddyText[4096];
        if (HugePagesWithoutWaiting(bytes, defrag, nullptr) ||
            HugePagesWithoutWaiting(bytes, defrag, SystemText("/proc/buddyinfo", buddyText, sizeof buddyText)))
            madvise(aligned, bytes, MADV_HUGEPAGE);
    }
#else
    (void)huge;
#endif
    gMapped += bytes;
    return aligned;
}

void Unmap(void* piece, size_t bytes)
{
    if (!piece)
        return;
    // The next mapping at this address starts clean.
    Unpoison(piece, bytes);
    munmap(piece, bytes);
    gMapped -= bytes;
}

#if defined(TARNVALE_BULKMEM_CHECKED)
void Poison(const void* bytes, size_t count)
{
    ASAN_POISON_MEMORY_REGION(bytes, count);
}

void Unpoison(const void* bytes, size_t count)
{
    ASAN_UNPOISON_MEMORY_REGION(bytes, count);
}
#endif

// ---- Mapped files ------------------------------------------------------------------------------

namespace {

// The mapped bytes this thread reads now (ReadMapped), and whether a page of them was gone.
struct TMappedRead {
    uintptr_t begin;
    uintptr_t end;   // at a page boundary
    volatile sig_atomic_t shrank;
};
thread_local TMappedRead* tMappedRead = nullptr;

long gPageSize = 0;
struct sigaction gPreviousBusAction;
std::mutex gBusActionLock;

// A read of a page beyond the end of a mapped file. When it is one of the bytes that ReadMapped
// reads on this thread, that page and the rest of the bytes become zeros and the read goes on;
// any other bus error goes where it would have gone without this handler.
void OnBusError(int signal, siginfo_t* info, void* context)
{
    TMappedRead* read = tMappedRead;
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (read && at >= read->begin && at < read->end) {
        const uintptr_t page = at & ~static_cast<uintptr_t>(gPageSize - 1);
        if (mmap(reinterpret_cast<void*>(page), read->end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                 0) != MAP_FAILED) {
            read->shrank = 1;
            return;
        }
    }
    if (gPreviousBusAction.sa_flags & SA_SIGINFO) {
        gPreviousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (gPreviousBusAction.sa_handler != SIG_DFL && gPreviousBusAction.sa_handler != SIG_IGN) {
        gPreviousBusAction.sa_handler(signal);
        return;
    }
    // The default: the signal, sent again, ends the program as it would have (once this handler
    // returns, before a faulting read runs again).
    struct sigaction restore {};
    restore.sa_handler = SIG_DFL;
    sigemptyset(&restore.sa_mask);
    sigaction(SIGBUS, &restore, nullptr);
    raise(signal);
}

// Whether OnBusError takes bus errors now. It is set up once, before the first mapping; a handler
// set after it (which may pass its bus errors on to this one) is left in place, and files are no
// longer mapped.
bool TakesBusErrors()
{
    std::lock_guard<std::mutex> hold(gBusActionLock);
    static bool setUp = false;
    if (!setUp) {
        gPageSize = sysconf(_SC_PAGESIZE);
        if (gPageSize <= 0 || (gPageSize & (gPageSize - 1)) != 0)
            return false;
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGBUS, &action, &gPreviousBusAction) != 0)
            return false;
        setUp = true;
    }
    // Some runtimes (the address sanitizer's, set not to allow it) keep their own handler.
    struct sigaction current {};
    return sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError;
}

size_t PageRounded(size_t count)
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (count + page - 1) / page * page;
}

} // namespace

const char* MapFile(int handle, long long offset, size_t count)
{
    if (handle < 0 || offset < 0 || count == 0 || !TakesBusErrors() || offset % gPageSize != 0)
        return nullptr;
    void* mapped = mmap(nullptr, PageRounded(count), PROT_READ, MAP_SHARED, handle, static_cast<off_t>(offset));
    return mapped == MAP_FAILED ? nullptr : static_cast<const char*>(mapped);
}

void UnmapFile(const char* bytes, size_t count)
{
    if (bytes)
        munmap(const_cast<char*>(bytes), PageRounded(count));
}

bool ReadMapped(const char* bytes, size_t count, void (*read)(void*), void* context)
{
    TMappedRead guard{reinterpret_cast<uintptr_t>(bytes), reinterpret_cast<uintptr_t>(bytes) + PageRounded(count), 0};
    TMappedRead* const outer = tMappedRead;
    tMappedRead = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    read(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tMappedRead = outer;
    return guard.shrank == 0;
}

size_t MappedBytes()
{
    return gMapped;
}

} // namespace bulkmem
