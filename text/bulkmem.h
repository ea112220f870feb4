// Large pieces of anonymous memory for stores that hold very many small items: the local file
// editor's index and its owned line copies, and the undo copies of a replace across a large file.
// A piece may be aligned to its size, so that the piece an item lies in is found from the item's
// address. Pieces of a whole number of huge pages may be backed by them: the system then clears
// and maps 2 MB at a time instead of taking one page fault per 4 KB, which for a store of a
// hundred megabytes is most of the cost of filling it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define TARNVALE_BULKMEM_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNVALE_BULKMEM_CHECKED 1
#endif
#endif

namespace bulkmem {

const size_t kHugePage = size_t(2) << 20;

// In a build with AddressSanitizer, the stores poison the room of a piece they have not handed out
// and what is given back, and keep a poisoned gap after each item, so that a read or write past
// an item or after it was freed is caught as it is for the heap. Elsewhere these do nothing.
#if defined(TARNVALE_BULKMEM_CHECKED)
const size_t kGap = 16;
void Poison(const void* bytes, size_t count);
void Unpoison(const void* bytes, size_t count);
#else
const size_t kGap = 0;
inline void Poison(const void*, size_t) {}
inline void Unpoison(const void*, size_t) {}
#endif
// The room an item of count bytes takes in a store (its gap included).
constexpr size_t Room(size_t count)
{
    return kGap ? (count + 7) / 8 * 8 + kGap : count;
}

// Free huge pages a piece leaves to the rest of the system when it asks for huge pages.
const size_t kSpareHugePages = 16;

// Whether a piece of bytes may ask for huge pages without its page faults waiting for the system
// to compact memory, which can take far longer than the small pages would: either the system's
// huge page "defrag" policy (the text of /sys/kernel/mm/transparent_hugepage/defrag) never
// compacts at a fault, or the system has enough free huge pages now (the text of
// /proc/buddyinfo) to leave kSpareHugePages after the piece's. Null texts could not be read.
bool HugePagesWithoutWaiting(size_t bytes, const char* defrag, const char* buddy);

// bytes of zeroed memory aligned to alignment (a power of two, at least the page size), backed by
// huge pages when huge is set and the system can give them without waiting
// (HugePagesWithoutWaiting); null when there is no memory.
void* Map(size_t bytes, size_t alignment, bool huge);
// Gives back a piece Map returned, with the same size.
void Unmap(void* piece, size_t bytes);
// The bytes of all pieces mapped and not yet given back, in the whole process.
size_t MappedBytes();

// Files read through the memory map instead of copied out piece by piece, which for a file in the
// system's cache saves most of what reading it costs.
//
// The count bytes of the file behind handle from offset (a multiple of the page size) on, mapped
// for reading; null where the file cannot be mapped (read it then). Read them only inside
// ReadMapped, and give them back with UnmapFile.
const char* MapFile(int handle, long long offset, size_t count);
void UnmapFile(const char* bytes, size_t count);
// Calls read(context), which reads the bytes MapFile gave at [bytes, bytes + count), on this
// thread. Where another program makes the file shorter meanwhile, the pages the file no longer has
// read as zeros instead of stopping the program with a bus error: false then, and what was read
// does not count.
bool ReadMapped(const char* bytes, size_t count, void (*read)(void*), void* context);
template <class F>
bool ReadMapped(const char* bytes, size_t count, F&& read)
{
    return ReadMapped(bytes, count, [](void* f) { (*static_cast<F*>(f))(); }, &read);
}

// An allocator for large arrays: a request of at least a huge page is mapped in whole huge pages,
// a smaller one comes from the heap.
template <class T>
struct TAllocator {
    using value_type = T;
    TAllocator() = default;
    template <class U>
    TAllocator(const TAllocator<U>&) {}

    static size_t Mapped(size_t n) { return (n * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage; }
    T* allocate(size_t n)
    {
        void* p = n * sizeof(T) >= kHugePage ? Map(Mapped(n), kHugePage, true) : malloc(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n)
    {
        if (n * sizeof(T) >= kHugePage)
            Unmap(p, Mapped(n));
        else
            free(p);
    }
    template <class U>
    bool operator==(const TAllocator<U>&) const { return true; }
};

} // namespace bulkmem
