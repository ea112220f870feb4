#include "view/stylerun.h"

#include "foundation/rorudline.h"

#include <algorithm>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TARNVALE_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define TARNVALE_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define TARNVALE_POISON(address, size) ((void)(address), (void)(size))
#define TARNVALE_UNPOISON(address, size) ((void)(address), (void)(size))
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

} // namespace

CStyleRunList::CStyleRunList(int32_t length, int32_t style)
{
    if (length > 0)
        Append(CStyleRun(0, length, style));
}

CStyleRunList::CStyleRunList(TTrailingRoom room)
    : fRuns(static_cast<CStyleRun*>(room.room)), fCapacity(room.runs)
{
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
    for (int32_t i = 0; i < other.fCount; ++i)
        new (&fRuns[i]) CStyleRun(other.fRuns[i]);
    fCount = other.fCount;
}

void CStyleRunList::Reset(int32_t length, int32_t style)
{
    Clear();
    if (length > 0)
        Append(CStyleRun(0, length, style));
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
    for (int32_t i = 0; i < fCount; ++i) {
        new (&grown[i]) CStyleRun(fRuns[i]);
        fRuns[i].CStyleRun::~CStyleRun();
    }
    if (fOwnStorage)
        ::operator delete(fRuns);
    fRuns = grown;
    fCapacity = capacity;
    fOwnStorage = true;
}

void CStyleRunList::Clear()
{
    for (int32_t i = 0; i < fCount; ++i)
        fRuns[i].CStyleRun::~CStyleRun();
    fCount = 0;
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
    for (int32_t i = fCount - removed; i < fCount; ++i)
        fRuns[i].CStyleRun::~CStyleRun();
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

bool CStyleRunList::SameAs(const CStyleRunList& other) const
{
    if (GetLength() != other.GetLength() || fCount != other.fCount)
        return false;
    for (int32_t i = 0; i < fCount; ++i)
        if (!(fRuns[i] == other.fRuns[i]))
            return false;
    return true;
}

void CStyleRunList::SetRun(int32_t start, int32_t length, int32_t style)
{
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
    // One block: the list, then room for exactly its runs.
    const size_t bytes = sizeof(CGenericParserStyleRunList) + static_cast<size_t>(other.GetRunCount()) * sizeof(CStyleRun);
    static_assert(sizeof(CGenericParserStyleRunList) % alignof(CStyleRun) == 0);
    void* block = AllocateBlock(bytes);
    auto* copy = new (block) CGenericParserStyleRunList(
        TTrailingRoom{static_cast<char*>(block) + sizeof(CGenericParserStyleRunList), other.GetRunCount()});
    copy->CopyRunsFrom(other);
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

// The block cache. Each block starts with an 8-byte header giving its size class (0: a block too
// large to be kept, handed straight back to the heap); the list lives after the header. A block
// of class c is 16c - 8 bytes, so that with the heap's own 8-byte header it fills a 16c-byte
// heap chunk exactly. A freed block of a kept size goes on its class's list, linked through the
// word after its header, while the thread keeps less than kMaxCachedBytes; the next list of that
// size takes it back.
namespace {

const size_t kBlockHeader = 8;
const size_t kClassGranule = 16;
const size_t kBlockClasses = 64;   // blocks of up to 1,000 bytes are kept
const size_t kMaxCachedBytes = size_t(32) << 20;

inline size_t BlockBytes(size_t sizeClass) { return sizeClass * kClassGranule - 8; }

struct TFreeBlock {
    uint64_t sizeClass;   // the header
    TFreeBlock* next;
};
static_assert(sizeof(TFreeBlock) == kBlockHeader + sizeof(void*));

// Trivially destructible, so that a list freed while the thread (or the program) ends still finds
// it; TBlockCacheCloser empties and closes it then.
struct TBlockCache {
    TFreeBlock* lists[kBlockClasses];
    size_t bytes;
    bool closed;
    bool closerArmed;
};
thread_local TBlockCache tBlocks;

struct TBlockCacheCloser {
    bool armed = false;
    ~TBlockCacheCloser()
    {
        tBlocks.closed = true;
        for (TFreeBlock*& list : tBlocks.lists) {
            while (list) {
                TFreeBlock* block = list;
                list = block->next;
                TARNVALE_UNPOISON(block, BlockBytes(block->sizeClass));
                ::operator delete(block);
            }
        }
        tBlocks.bytes = 0;
    }
};
thread_local TBlockCacheCloser tBlockCloser;

} // namespace

void* CStyleRunList::AllocateBlock(size_t bytes)
{
    const size_t sizeClass = (bytes + kBlockHeader + 8 + kClassGranule - 1) / kClassGranule;
    if (sizeClass >= kBlockClasses) {
        auto* block = static_cast<TFreeBlock*>(::operator new(bytes + kBlockHeader));
        block->sizeClass = 0;
        return reinterpret_cast<char*>(block) + kBlockHeader;
    }
    TBlockCache& cache = tBlocks;
    TFreeBlock* block = cache.lists[sizeClass];
    if (block) {
        TFreeBlock* next = block->next;
        cache.lists[sizeClass] = next;
        cache.bytes -= BlockBytes(sizeClass);
        TARNVALE_UNPOISON(block, BlockBytes(sizeClass));
        // The next list of this size is likely made soon: have its block at hand by then.
        if (next)
            __builtin_prefetch(next, 1);
    } else {
        block = static_cast<TFreeBlock*>(::operator new(BlockBytes(sizeClass)));
        block->sizeClass = sizeClass;
    }
    return reinterpret_cast<char*>(block) + kBlockHeader;
}

void CStyleRunList::ReleaseBlock(void* p) noexcept
{
    if (!p)
        return;
    auto* block = reinterpret_cast<TFreeBlock*>(static_cast<char*>(p) - kBlockHeader);
    const size_t sizeClass = block->sizeClass;
    TBlockCache& cache = tBlocks;
    if (sizeClass == 0 || cache.closed || cache.bytes + BlockBytes(sizeClass) > kMaxCachedBytes) {
        ::operator delete(block);
        return;
    }
    if (!cache.closerArmed) {
        // The thread's first kept block: have the cache emptied when the thread ends.
        cache.closerArmed = true;
        tBlockCloser.armed = true;
    }
    block->next = cache.lists[sizeClass];
    cache.lists[sizeClass] = block;
    cache.bytes += BlockBytes(sizeClass);
    // A kept block is out of bounds until it is handed out again (its header and link excepted).
    TARNVALE_POISON(reinterpret_cast<char*>(block) + sizeof(TFreeBlock), BlockBytes(sizeClass) - sizeof(TFreeBlock));
}

size_t CStyleRunList::CachedBlockBytes() { return tBlocks.bytes; }
