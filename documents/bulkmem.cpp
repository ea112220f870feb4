// Large pieces of anonymous memory.
#include "documents/bulkmem.h"

#include <atomic>
#include <cstdint>
#include <sys/mman.h>

#if defined(TARNVALE_BULKMEM_CHECKED)
#include <sanitizer/asan_interface.h>
#endif

namespace bulkmem {

namespace {

// Total of the bytes callers asked for. Alignment slack is not counted, and Unmap must get the
// size given to Map for the total to balance.
std::atomic<size_t> gMapped{0};

} // namespace

void* Map(size_t bytes, size_t alignment, bool huge)
{
    // mmap returns page-aligned addresses, so slack is needed only for a larger alignment.
    const size_t extra = alignment > 4096 ? alignment : 0;
    void* mapped = mmap(nullptr, bytes + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    // Keep the aligned part of the mapping and give back the rest.
    char* start = static_cast<char*>(mapped);
    char* aligned = start;
    if (extra) {
        // Rounds up, for a power of two only: with alignment 0x200000, a start of 0x7f0000301000
        // becomes 0x7f0000400000, and the 0xff000 bytes in front are given back.
        aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + alignment - 1) &
                                          ~static_cast<uintptr_t>(alignment - 1));
        if (aligned > start)
            munmap(start, static_cast<size_t>(aligned - start));
        char* end = start + bytes + extra;
        if (end > aligned + bytes)
            munmap(aligned + bytes, static_cast<size_t>(end - (aligned + bytes)));
    }
#if defined(MADV_HUGEPAGE)
    if (huge && bytes % kHugePage == 0)
        madvise(aligned, bytes, MADV_HUGEPAGE);
#else
    (void)huge;
#endif
    gMapped += bytes;
    return aligned;
}

void Unmap(void* piece, size_t bytes)
{
    // Null is accepted, so the result of a failed Map may be passed here without lowering the
    // total.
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
