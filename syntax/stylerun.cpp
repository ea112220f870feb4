#include "syntax/stylerun.h"

#include "text/bulkmem.h"
#include "foundation/rorudline.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define RUN_SLOT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define RUN_SLOT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define RUN_SLOT_POISON(p, n) ((void)(p), (void)(n))
#define RUN_SLOT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// normal text, special 1, comments, quotes, keywords
const int kStyleToColorType[kStyleCount] = {2, 13, 14, 3, 4};

namespace {

// Lines own their runs but free them through this file, which every program that makes runs
// links in.
const bool gLinesFreeRunsHere = [] {
    TCoreRorudLine::SetRunsDeleter([](CStyleRunList* runs) { delete runs; });
    return true;
}();

// ---- The run store: the copies lines keep, in slots of 64 to a chunk and one slot size to a
// chunk, the sizes in steps of 16 bytes (the C library's steps, without its block header). A copy
// takes the lowest free slot of the lowest chunk of its size that has one, so that the copies of
// lines coloured in order lie in order in memory (which reading them back in order, to compare
// the next colouring with them, depends on) however their earlier copies were freed. Chunks are
// kept once made, for the copies of lines coloured later (so a store holds at most what the most
// lines coloured at once took). "Lowest chunk" is the one made first.
// The store takes no lock: it is the thread's that starts the program, where lines are coloured
// and kept. A copy made on any other thread is a heap block of its own, and a stored copy freed on
// another thread is handed back: the store's thread frees its slot when it next takes one.

constexpr size_t kSlotStep = 16;
constexpr unsigned kSlotsPerChunk = 64;
constexpr size_t kListBytes = sizeof(CGenericParserStyleRunList);
constexpr unsigned kFirstSlotSteps = (kListBytes + kSlotStep - 1) / kSlotStep;
constexpr unsigned kSlotSizes =
    (kListBytes + CGenericParserStyleRunList::kMostStoredRuns * sizeof(CStyleRun) + kSlotStep - 1) / kSlotStep -
    kFirstSlotSteps + 1;
static_assert(kListBytes % alignof(CStyleRun) == 0);

constexpr size_t SlotBytes(unsigned size) { return (kFirstSlotSteps + size) * kSlotStep; }
// The slot size a list of that many runs takes.
constexpr unsigned SlotSizeOf(int32_t runs)
{
    return static_cast<unsigned>((kListBytes + static_cast<size_t>(runs) * sizeof(CStyleRun) + kSlotStep - 1) / kSlotStep) -
           kFirstSlotSteps;
}
// How many runs a slot of the size has room for.
constexpr int32_t SlotRoom(unsigned size) { return static_cast<int32_t>((SlotBytes(size) - kListBytes) / sizeof(CStyleRun)); }

struct TSlotSize {
    TRunSlotChunk* current;   // chunks[first], null before the first chunk is made
    uint32_t first;           // no chunk below this one has a free slot
    uint32_t count;           // chunks made
    uint32_t capacity;        // room in chunks (and bits in open)
    TRunSlotChunk** chunks;   // in the order they were made
    uint64_t* open;           // a bit per chunk, set when it may have a free slot
};

// No destructor: lines freed while the program exits still find the store.
constinit TSlotSize gSlotSizes[kSlotSizes] = {};

const std::thread::id gStoreThread = std::this_thread::get_id();
thread_local signed char tOnStoreThread = 0;   // 1 on the store's thread, -1 on others, 0 not known yet

bool OnStoreThread()
{
    if (tOnStoreThread == 0) [[unlikely]]
        tOnStoreThread = std::this_thread::get_id() == gStoreThread ? 1 : -1;
    return tOnStoreThread > 0;
}

// Slots freed on other threads, for the store's thread to free (made on first use and kept, like
// the store).
struct THandedBack {
    TRunSlotChunk* chunk;
    unsigned slot;
};
std::mutex gHandedBackLock;
std::vector<THandedBack>* gHandedBack = nullptr;
std::atomic<bool> gAnyHandedBack{false};

} // namespace

struct TRunSlotChunk {
    uint64_t used;       // bit i set: slot i holds a list
    uint32_t index;      // in its size's chunks
    uint32_t size;

    unsigned char* Slot(unsigned i)
    {
        return reinterpret_cast<unsigned char*>(this) + sizeof(TRunSlotChunk) + i * SlotBytes(size);
    }
};
static_assert(sizeof(TRunSlotChunk) % kSlotStep == 0 && __STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kSlotStep);

namespace {

constexpr uint64_t kChunkFull = ~uint64_t(0);

// Chunks are carved in order from regions mapped at once (they are never given back): a first
// region of kFirstRegionBytes in small pages, of which only those used are touched, so that a
// program that colours a few screens pays for a few pages; the later ones of kRegionBytes in
// huge pages where the
// system gives them without waiting, so that the first colouring of a large file takes a page
// fault per 2 MB of copies instead of one per 4 KB (most of what a first colouring costs beyond
// the later ones). The end of a region too short for the next chunk is left unused.
constexpr size_t kRegionBytes = bulkmem::kHugePage;
constexpr size_t kFirstRegionBytes = 256 * 1024;
char* gRegionNext = nullptr;
size_t gRegionLeft = 0;
int gRegionsMade = 0;

void* CarveChunk(size_t bytes)
{
    if (bytes > gRegionLeft) {
        const size_t size = gRegionsMade > 0 ? kRegionBytes : kFirstRegionBytes;
        void* region = bytes <= size ? bulkmem::Map(size, gRegionsMade > 0 ? bulkmem::kHugePage : 4096, gRegionsMade > 0) : nullptr;
        if (!region)
            return ::operator new(bytes);
        ++gRegionsMade;
#if defined(__SANITIZE_ADDRESS__)
        // Lists in the region may point to runs on the heap.
        __lsan_register_root_region(region, size);
#endif
        gRegionNext = static_cast<char*>(region);
        gRegionLeft = size;
    }
    void* chunk = gRegionNext;
    gRegionNext += bytes;
    gRegionLeft -= bytes;
    return chunk;
}

// The current chunk of the size is full, or there is none: the lowest one with a free slot
// becomes current, a new one when none has.
[[gnu::noinline]] TRunSlotChunk* OpenChunk(TSlotSize& s, unsigned size)
{
    const uint32_t words = (s.count + 63) / 64;
    for (uint32_t w = s.first / 64; w < words; ++w) {
        while (const uint64_t bits = s.open[w]) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(bits));
            const uint32_t index = w * 64 + bit;
            TRunSlotChunk* chunk = s.chunks[index];
            if (chunk->used != kChunkFull) {
                s.first = index;
                s.current = chunk;
                return chunk;
            }
            s.open[w] &= ~(uint64_t(1) << bit);
        }
    }
    if (s.count == s.capacity) {
        const uint32_t capacity = std::max<uint32_t>(64, s.capacity * 2);
        auto** chunks = new TRunSlotChunk*[capacity];
        auto* open = new uint64_t[capacity / 64]();
        if (s.count > 0) {
            std::memcpy(chunks, s.chunks, s.count * sizeof *chunks);
            std::memcpy(open, s.open, s.capacity / 64 * sizeof *open);
        }
        delete[] s.chunks;
        delete[] s.open;
        s.chunks = chunks;
        s.open = open;
        s.capacity = capacity;
    }
    const size_t bytes = sizeof(TRunSlotChunk) + kSlotsPerChunk * SlotBytes(size);
    auto* chunk = static_cast<TRunSlotChunk*>(CarveChunk(bytes));
    chunk->used = 0;
    chunk->index = s.count;
    chunk->size = size;
    RUN_SLOT_POISON(chunk->Slot(0), kSlotsPerChunk * SlotBytes(size));
    s.chunks[s.count] = chunk;
    s.open[s.count / 64] |= uint64_t(1) << (s.count % 64);
    s.first = s.count;
    s.current = chunk;
    ++s.count;
    return chunk;
}

void TakeHandedBack();

[[gnu::always_inline]] inline void* TakeSlot(unsigned size, TRunSlotChunk*& chunk, uint8_t& slot)
{
    if (gAnyHandedBack.load(std::memory_order_acquire)) [[unlikely]]
        TakeHandedBack();
    TSlotSize& s = gSlotSizes[size];
    TRunSlotChunk* at = s.current;
    if (!at || at->used == kChunkFull) [[unlikely]]
        at = OpenChunk(s, size);
    const unsigned i = static_cast<unsigned>(__builtin_ctzll(~at->used));
    at->used |= uint64_t(1) << i;
    chunk = at;
    slot = static_cast<uint8_t>(i);
    void* block = at->Slot(i);
    RUN_SLOT_UNPOISON(block, SlotBytes(size));
    return block;
}

void FreeSlot(TRunSlotChunk* chunk, unsigned slot)
{
    TSlotSize& s = gSlotSizes[chunk->size];
    RUN_SLOT_POISON(chunk->Slot(slot), SlotBytes(chunk->size));
    if (chunk->used == kChunkFull)
        s.open[chunk->index / 64] |= uint64_t(1) << (chunk->index % 64);
    chunk->used &= ~(uint64_t(1) << slot);
    if (chunk->index < s.first) {
        s.first = chunk->index;
        s.current = chunk;
    }
}

// On a thread other than the store's: the slot waits for the store's thread to free it.
[[gnu::noinline]] void HandBack(TRunSlotChunk* chunk, unsigned slot)
{
    std::lock_guard<std::mutex> lock(gHandedBackLock);
    if (!gHandedBack)
        gHandedBack = new std::vector<THandedBack>;
    gHandedBack->push_back(THandedBack{chunk, slot});
    gAnyHandedBack.store(true, std::memory_order_release);
}

// On the store's thread: frees the slots handed back.
[[gnu::noinline]] void TakeHandedBack()
{
    std::vector<THandedBack> handed;
    {
        std::lock_guard<std::mutex> lock(gHandedBackLock);
        handed.swap(*gHandedBack);
        gAnyHandedBack.store(false, std::memory_order_relaxed);
    }
    for (const THandedBack& back : handed)
        FreeSlot(back.chunk, back.slot);
}

} // namespace

void CStyleRunList::operator delete(CStyleRunList* list, std::destroying_delete_t)
{
    TRunSlotChunk* const chunk = list->fChunk;
    const unsigned slot = list->fSlot;
    list->~CStyleRunList();
    if (chunk && OnStoreThread())
        FreeSlot(chunk, slot);
    else if (chunk)
        HandBack(chunk, slot);
    else
        ::operator delete(list);
}

CStyleRunList::CStyleRunList(int32_t length, int32_t style)
{
    if (length > 0)
        Append(CStyleRun(0, length, style));
}

CStyleRunList::CStyleRunList(const CStyleRunList& other) { CopyRunsFrom(other); }

CStyleRunList::~CStyleRunList()
{
    Clear();
    if (fOwnStorage)
        ::operator delete(fRuns);
}

void CStyleRunList::CopyRunsFrom(const CStyleRunList& other)
{
    Reserve(other.fCount);
    if (other.fCount > 0)
        std::memcpy(static_cast<void*>(fRuns), other.fRuns, static_cast<size_t>(other.fCount) * sizeof(CStyleRun));
    fCount = other.fCount;
}

CStyleRunList& CStyleRunList::operator=(const CStyleRunList& other)
{
    if (this != &other) {
        Clear();
        CopyRunsFrom(other);
    }
    return *this;
}

// The run storage grows geometrically, so a line of many runs is built in linear time.
void CStyleRunList::Reserve(int32_t runs)
{
    if (runs <= fCapacity)
        return;
    const int32_t capacity = std::max({runs, fCapacity * 2, 4});
    auto* grown = static_cast<CStyleRun*>(::operator new(static_cast<size_t>(capacity) * sizeof(CStyleRun)));
    if (fCount > 0)
        std::memcpy(static_cast<void*>(grown), fRuns, static_cast<size_t>(fCount) * sizeof(CStyleRun));
    if (fOwnStorage)
        ::operator delete(fRuns);
    fRuns = grown;
    fCapacity = capacity;
    fOwnStorage = true;
}

void CStyleRunList::AppendGrowing(const CStyleRun& run)
{
    const CStyleRun copy(run);   // run may be one of the list's own
    Reserve(fCount + 1);
    new (&fRuns[fCount]) CStyleRun(copy);
    ++fCount;
}

void CStyleRunList::Insert(int32_t index, const CStyleRun& run)
{
    if (index >= fCount) {
        Append(run);
        return;
    }
    const CStyleRun copy(run);
    Append(fRuns[fCount - 1]);
    for (int32_t i = fCount - 2; i > index; --i)
        fRuns[i] = fRuns[i - 1];
    fRuns[index] = copy;
}

void CStyleRunList::Erase(int32_t from, int32_t to)
{
    if (to <= from)
        return;
    const int32_t removed = to - from;
    for (int32_t i = from; i + removed < fCount; ++i)
        fRuns[i] = fRuns[i + removed];
    fCount -= removed;
}

void CStyleRunList::RemoveEmptyRuns()
{
    int32_t kept = 0;
    for (int32_t i = 0; i < fCount; ++i) {
        if (fRuns[i].fLength <= 0)
            continue;
        if (kept != i)
            fRuns[kept] = fRuns[i];
        ++kept;
    }
    Erase(kept, fCount);
}

int32_t CStyleRunList::GetLength() const
{
    if (fCount == 0)
        return 0;
    return fRuns[fCount - 1].fStart + fRuns[fCount - 1].fLength;
}

int32_t CStyleRunList::FindIndexOfRunContaining(int32_t column) const
{
    if (fCount == 0 || column < 0 || column >= GetLength())
        return -1;
    // Runs are sorted and contiguous: the first run whose last column reaches the column holds it.
    const CStyleRun* it = std::lower_bound(fRuns, fRuns + fCount, column, [](const CStyleRun& r, int32_t c) {
        return r.fStart + r.fLength - 1 < c;
    });
    return static_cast<int32_t>(it - fRuns);
}

int32_t CStyleRunList::StyleAt(int32_t column) const
{
    int32_t index = FindIndexOfRunContaining(column);
    return index < 0 ? 0 : fRuns[index].fStyle;
}

int32_t CStyleRunList::StyleRunAt(int32_t column, int32_t& runStart, int32_t& runLength) const
{
    int32_t index = FindIndexOfRunContaining(column);
    if (index < 0) {
        runStart = -1;
        runLength = 0;
        return 0;
    }
    const CStyleRun& r = fRuns[index];
    runStart = r.fStart;
    runLength = r.fLength;
    return r.fStyle;
}

bool CStyleRunList::SameAs(const CStyleRunList& other) const { return SameRuns(other); }

void CStyleRunList::SetRun(int32_t start, int32_t length, int32_t style)
{
    if (SetRunFromLastRun(start, length, style))
        return;
    if (length <= 0)
        return;
    if (start < 0) {
        length += start;
        start = 0;
        if (length <= 0)
            return;
    }
    const int32_t end = start + length;

    // An empty list starts at column 0: columns before the run stay plain.
    if (fCount == 0) {
        if (start > 0)
            Append(CStyleRun(0, start, kStylePlain));
        Append(CStyleRun(start, length, style));
        return;
    }

    const int32_t listEnd = GetLength();

    // The run begins after the last column: the last run fills any gap.
    if (start >= listEnd) {
        CStyleRun& last = fRuns[fCount - 1];
        if (last.fStyle == style) {
            last.fLength = end - last.fStart;
        } else {
            last.fLength = start - last.fStart;
            Append(CStyleRun(start, length, style));
        }
        return;
    }

    // The run lies inside the last run without reaching its end: the common case of a line
    // coloured from left to right, settled without a search.
    if (end < listEnd && start >= fRuns[fCount - 1].fStart) {
        CStyleRun& last = fRuns[fCount - 1];
        if (last.fStyle == style)
            return;
        const int32_t oldStyle = last.fStyle;
        if (last.fStart == start) {
            last.fStart = end;
            last.fLength = listEnd - end;
            Insert(fCount - 1, CStyleRun(start, length, style));
        } else {
            last.fLength = start - last.fStart;
            Append(CStyleRun(start, length, style));
            Append(CStyleRun(end, listEnd - end, oldStyle));
        }
        return;
    }

    // The run reaches or passes the end of the list.
    if (end >= listEnd) {
        const int32_t r = FindIndexOfRunContaining(start);
        Erase(r + 1, fCount);
        CStyleRun& run = fRuns[r];
        if (run.fStyle == style) {
            run.fLength = end - run.fStart;
        } else if (run.fStart == start) {
            run.fLength = length;
            run.fStyle = style;
        } else {
            run.fLength = start - run.fStart;
            Append(CStyleRun(start, length, style));
        }
        return;
    }

    // The run ends inside the list.
    const int32_t a = FindIndexOfRunContaining(start);
    int32_t b = FindIndexOfRunContaining(end - 1);
    if (a == b) {
        CStyleRun& run = fRuns[a];
        const int32_t runEnd = run.fStart + run.fLength;
        if (run.fStyle == style)
            return;
        if (run.fStart == start && run.fLength == length) {
            run.fStyle = style;
        } else if (run.fStart == start) {
            run.fStart = end;
            run.fLength = runEnd - end;
            Insert(a, CStyleRun(start, length, style));
        } else if (runEnd == end) {
            run.fLength = start - run.fStart;
            Insert(a + 1, CStyleRun(start, length, style));
        } else {
            const int32_t oldStyle = run.fStyle;
            run.fLength = start - run.fStart;
            Insert(a + 1, CStyleRun(end, runEnd - end, oldStyle));
            Insert(a + 1, CStyleRun(start, length, style));
        }
        return;
    }

    // Runs strictly between a and b lie wholly inside the new run: b takes them over (it is
    // stretched back to begin where a ends), so that b directly follows a and keeps its own style
    // for its columns from the new run's end on.
    if (b > a + 1) {
        fRuns[b].fLength += fRuns[b].fStart - fRuns[a].fStart - fRuns[a].fLength;
        fRuns[b].fStart = fRuns[a].fStart + fRuns[a].fLength;
        Erase(a + 1, b);
        b = a + 1;
    }
    CStyleRun& ra = fRuns[a];
    CStyleRun& rb = fRuns[b];
    const int32_t bEnd = rb.fStart + rb.fLength;
    if (ra.fStyle == style) {
        ra.fLength = end - ra.fStart;
        rb.fStart = end;
        rb.fLength = bEnd - end;
    } else if (rb.fStyle == style) {
        ra.fLength = start - ra.fStart;
        rb.fStart = start;
        rb.fLength = bEnd - start;
    } else if (ra.fStart == start) {
        ra.fLength = length;
        ra.fStyle = style;
        rb.fStart = end;
        rb.fLength = bEnd - end;
    } else if (bEnd == end) {
        ra.fLength = start - ra.fStart;
        rb = CStyleRun(start, length, style);
    } else {
        ra.fLength = start - ra.fStart;
        rb.fStart = end;
        rb.fLength = bEnd - end;
        Insert(b, CStyleRun(start, length, style));
    }
    RemoveEmptyRuns();
}

CGenericParserStyleRunList* CGenericParserStyleRunList::NewCopy(const CGenericParserStyleRunList& other)
{
    const int32_t count = other.fCount;
    CGenericParserStyleRunList* copy;
    if (count <= kMostStoredRuns && OnStoreThread()) {
        const unsigned size = SlotSizeOf(count);
        TRunSlotChunk* chunk;
        uint8_t slot;
        void* block = TakeSlot(size, chunk, slot);
        copy = new (block)
            CGenericParserStyleRunList(TTrailingRoom{static_cast<char*>(block) + kListBytes, SlotRoom(size), chunk, slot});
    } else {
        // One heap block: the list, then room for exactly its runs.
        void* block = ::operator new(kListBytes + static_cast<size_t>(count) * sizeof(CStyleRun));
        copy = new (block) CGenericParserStyleRunList(TTrailingRoom{static_cast<char*>(block) + kListBytes, count, nullptr, 0});
    }
    // Runs are copied as bytes.
    if (count > 0)
        std::memcpy(static_cast<void*>(copy->fRuns), other.fRuns, static_cast<size_t>(count) * sizeof(CStyleRun));
    copy->fCount = count;
    copy->fState = other.fState;
    copy->fExpectedEntry = other.fExpectedEntry;
    return copy;
}

CStyleRunList& CGenericParserStyleRunList::operator=(const CStyleRunList& other)
{
    if (this == &other)
        return *this;
    CStyleRunList::operator=(other);
    if (const auto* generic = dynamic_cast<const CGenericParserStyleRunList*>(&other)) {
        fState = generic->fState;
        fExpectedEntry = generic->fExpectedEntry;
    } else {
        fState = kEndsInNormalText;
        fExpectedEntry = 0;
    }
    return *this;
}
