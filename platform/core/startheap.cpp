#include "platform/core/startheap.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARNVALE_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TARNVALE_OWN_ALLOCATOR 1
#endif
#endif

namespace {

// Blocks below the size the C library's allocator maps on their own (128 KB), so they come from
// the heap, one after the other.
constexpr size_t kBlock = 96 * 1024;
constexpr size_t kMaxBlocks = 64;

// Kept above the readied room for the life of the process.
[[maybe_unused]] void* gFence = nullptr;

} // namespace

bool ReadyStartUpHeap(size_t bytes)
{
#if defined(TARNVALE_OWN_ALLOCATOR) || !defined(__GLIBC__)
    (void)bytes;
    return false;
#else
    // The blocks, and one more above them that becomes the fence: cut down where it lies, it
    // stays right after them (a block taken anew might come from a small hole lower down).
    const size_t count = bytes / kBlock + 1;
    if (count < 2 || count > kMaxBlocks || gFence)
        return false;
    void* blocks[kMaxBlocks];
    size_t made = 0;
    while (made < count && (blocks[made] = std::malloc(kBlock)) != nullptr)
        ++made;
    void* fence = nullptr;
    if (made == count) {
        fence = std::realloc(blocks[--made], 16);
        if (!fence)
            fence = blocks[made];
    }
    // One stretch: each block right after the one before, the fence right after the last (a
    // block's header lies between them, less than a page).
    bool contiguous = fence != nullptr;
    for (size_t i = 0; contiguous && i < made; ++i) {
        const uintptr_t next = reinterpret_cast<uintptr_t>(i + 1 < made ? blocks[i + 1] : fence);
        const uintptr_t end = reinterpret_cast<uintptr_t>(blocks[i]) + kBlock;
        contiguous = next > end && next - end < 4096;
    }
    bool ready = false;
    if (contiguous) {
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        const uintptr_t low = reinterpret_cast<uintptr_t>(blocks[0]) & ~(page - 1);
        const uintptr_t high = (reinterpret_cast<uintptr_t>(fence) + 16 + page - 1) & ~(page - 1);
        ready = ::madvise(reinterpret_cast<void*>(low), high - low, MADV_POPULATE_WRITE) == 0;
    }
    // Freed, the blocks join into one free stretch below the fence, which the allocator keeps.
    for (size_t i = made; i > 0; --i)
        std::free(blocks[i - 1]);
    if (ready)
        gFence = fence;
    else
        std::free(fence);
    return ready;
#endif
}
