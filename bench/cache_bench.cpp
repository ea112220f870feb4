// The line cache over a million-line document: a view moving through it sequentially and at
// random, with the host's lines arriving as raw line blocks. Reports the heap bytes per cached
// line above the text: at the peak of the run (the most heap the cache had taken since it was
// made, over the lines it held when that peak was reached, less their text) and as held at the end
// (the cache's heap now, less the text of its lines, over those lines). The document's own fixed
// allocations are not the cache's and are left out of both.
#include "documents/cacheman.h"
#include "documents/tarnedoc.h"
#include "foundation/rorudline.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

// ---- Heap accounting for the whole process.
namespace {
std::atomic<long> gHeapNow{0};
std::atomic<long> gHeapPeak{0};

// The bytes the allocator holds for block p: what the caller may use and the allocator's header.
// glibc keeps the block's size word (its low bits flags) just before it; a block it mapped on its
// own (flag 2) has a second word before that.
long HeldBytes(void* p)
{
    size_t header = sizeof(size_t);
#if defined(__GLIBC__)
    size_t sizeWord;
    std::memcpy(&sizeWord, reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) - sizeof(size_t)), sizeof sizeWord);
    if (sizeWord & 2)
        header = 2 * sizeof(size_t);
#endif
    return static_cast<long>(malloc_usable_size(p) + header);
}

// The allocator's own count of the bytes it holds in blocks in use (headers included).
long AllocatorInUse()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
#else
    return gHeapNow.load();
#endif
}

void* Counted(size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    long now = gHeapNow += HeldBytes(p);
    long peak = gHeapPeak.load();
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void Uncounted(void* p)
{
    if (!p)
        return;
    gHeapNow -= HeldBytes(p);
    std::free(p);
}
}  // namespace

void* operator new(size_t size) { return Counted(size); }
void* operator new[](size_t size) { return Counted(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Counted(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }

namespace {

const long kDocumentLines = 1000000;
const long kScreenLines = 60;

// Raw line records of typical source lines (about 60 bytes), enough for the largest reply.
const std::vector<unsigned char>& Records()
{
    static std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b;
        for (long i = 0; i < 5000; ++i) {
            std::string t = "       MOVE WS-COUNTER-" + std::to_string(i) + " TO WS-OUTPUT-FIELD-AREA.   ";
            b.push_back(static_cast<unsigned char>(t.size() >> 8));
            b.push_back(static_cast<unsigned char>(t.size() & 0xFF));
            b.insert(b.end(), t.begin(), t.end());
            if (t.size() & 1)
                b.push_back(0);
        }
        return b;
    }();
    return bytes;
}

// A document whose host answers every line request at once, in blocks of at most 50 lines.
class BenchDoc : public CTarnvaleDoc {
public:
    struct Request {
        long first, count, serial;
    };
    long RequestLines(long first, long count, long, TTXTracker*) override
    {
        if (first + count > kDocumentLines)
            count = kDocumentLines - first;
        fPending.push_back({first, count, fNextSerial});
        return fNextSerial++;
    }
    void Answer(TCacheManager& cache)
    {
        std::vector<Request> pending;
        pending.swap(fPending);
        for (const Request& r : pending) {
            long sent = 0;
            while (sent < r.count) {
                long n = std::min(50L, r.count - sent);
                // One reply per request; each block of records is a fresh reply to it.
                cache.AddLinesToCache(r.serial, r.first + sent, n,
                                      reinterpret_cast<short*>(const_cast<unsigned char*>(Records().data())),
                                      static_cast<long>(Records().size()));
                sent += n;
            }
        }
    }
    std::vector<Request> fPending;
    long fNextSerial = 1;
};

// Shows one screen: asks for it (with the same prefetch around it a view gets), lets the host
// answer, and reads every line.
long ShowScreen(TCacheManager& cache, BenchDoc& doc, long top)
{
    long start = std::max(0L, top - 15) / 15 * 15;
    long end = std::min(top + kScreenLines + 45, kDocumentLines - 1);
    cache.GetLinesIntoCache(top, kScreenLines);
    cache.GetLinesIntoCache(start, end - start + 1);
    doc.Answer(cache);
    long chars = 0;
    for (long i = top; i < top + kScreenLines && i < kDocumentLines; ++i)
        if (TCoreRorudLine* line = cache.GetLine(i, 0))
            chars += line->GetLength();
    return chars;
}

// The lines a cache holds and their text.
struct TCacheLines {
    long lines = 0;
    long chars = 0;
};

TCacheLines LinesOf(TCacheManager& cache)
{
    long chars, overhead, cached, fill, blocks, locked, requests, calls;
    cache.GetCacheStatistics(chars, overhead, cached, fill, blocks, locked, requests, calls);
    return {cached, chars};
}

// The lines the cache held when the heap last reached a new peak: asked after every screen that
// raised it (outside the timing), as a cache that has shed lines since would make the peak's
// share of each line look larger than it was.
class TLinesAtPeak {
public:
    void Note(benchmark::State& state, TCacheManager& cache)
    {
        const long peak = gHeapPeak.load(std::memory_order_relaxed);
        if (peak == fPeak)
            return;
        state.PauseTiming();
        fPeak = peak;
        fLines = LinesOf(cache);
        state.ResumeTiming();
    }
    const TCacheLines& Lines() const { return fLines; }

private:
    long fPeak = -1;
    TCacheLines fLines;
};

void Report(benchmark::State& state, TCacheManager& cache, long baseline, long allocatorBaseline, long lines,
            const TCacheLines* atPeak = nullptr)
{
    long chars, overhead, cached, fill, blocks, locked, requests, calls;
    cache.GetCacheStatistics(chars, overhead, cached, fill, blocks, locked, requests, calls);
    state.SetItemsProcessed(lines);
    state.counters["cached_lines"] = static_cast<double>(cached);
    state.counters["fill_percent"] = static_cast<double>(fill);
    if (cached == 0)
        return;
    const TCacheLines peakLines = atPeak && atPeak->lines > 0 ? *atPeak : TCacheLines{cached, chars};
    const double text = static_cast<double>(chars) / static_cast<double>(cached);
    const double peak = static_cast<double>(gHeapPeak.load() - baseline - peakLines.chars) / static_cast<double>(peakLines.lines);
    const double held = static_cast<double>(gHeapNow.load() - baseline) / static_cast<double>(cached);
    state.counters["text_bytes_per_line"] = text;
    state.counters["peak_bytes_per_line_above_text"] = peak;
    state.counters["held_bytes_per_line_above_text"] = held - text;
    const double allocatorHeld = static_cast<double>(AllocatorInUse() - allocatorBaseline) / static_cast<double>(cached);
    state.counters["allocator_held_bytes_per_line_above_text"] = allocatorHeld - text;
}

void BM_CacheSequentialScroll(benchmark::State& state)
{
    long shown = 0;
    Records();
    for (auto _ : state) {
        state.PauseTiming();
        BenchDoc doc;
        long baseline = gHeapNow.load();
        const long allocatorBaseline = AllocatorInUse();
        gHeapPeak = baseline;
        TCacheManager* cache = new TCacheManager(100, &doc, 8172);
        state.ResumeTiming();
        // Scroll through the whole document a screen at a time.
        for (long top = 0; top < kDocumentLines; top += kScreenLines)
            benchmark::DoNotOptimize(ShowScreen(*cache, doc, top));
        shown += kDocumentLines;
        state.PauseTiming();
        Report(state, *cache, baseline, allocatorBaseline, shown);
        delete cache;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CacheSequentialScroll)->Unit(benchmark::kMillisecond);

void BM_CacheRandomJumps(benchmark::State& state)
{
    Records();
    BenchDoc doc;
    long baseline = gHeapNow.load();
    const long allocatorBaseline = AllocatorInUse();
    gHeapPeak = baseline;
    TCacheManager cache(100, &doc, 8172);
    std::mt19937 random(42);
    std::uniform_int_distribution<long> pick(0, kDocumentLines - kScreenLines);
    long shown = 0;
    TLinesAtPeak atPeak;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ShowScreen(cache, doc, pick(random)));
        shown += kScreenLines;
        atPeak.Note(state, cache);
    }
    Report(state, cache, baseline, allocatorBaseline, shown, &atPeak.Lines());
}
BENCHMARK(BM_CacheRandomJumps);

// Reading lines that are all cached: the cost of a view redrawing.
void BM_CacheHitRead(benchmark::State& state)
{
    BenchDoc doc;
    TCacheManager cache(100, &doc, 8172);
    for (long top = 0; top < 4800; top += kScreenLines)
        ShowScreen(cache, doc, top);
    long line = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.GetLine(line, 0));
        line = (line + 1) % 4800;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHitRead);

}  // namespace
