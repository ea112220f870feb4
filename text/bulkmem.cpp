// Large pieces of anonymous memory.
#include "text/bulkmem.h"

#include <atomic>
#include <cstdint>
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

size_t MappedBytes()
{
    return gMapped;
}

} // namespace bulkmem
