// The line cache.
#include "documents/cacheman.h"

#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "foundation/rorudline.h"
#include "platform/core/tickcount.h"
#include "protocol/taggedpacket.h"
#include "documents/seldesc.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

// Keeps fetched document lines in blocks of consecutive lines, each linked once in line order and
// once in order of use. Asking for absent lines creates requests that remember both the client and
// the host line; a reply is matched by its ID, placed where its lines belong now, and the request
// is retired. Edits renumber the blocks and requests behind them. At the block limit the least
// recently used unlocked block is emptied and reused, so a line pointer stays good only while its
// block does. The local variant hands requests to its document and keeps no record.
int gDebugBufferManager = 0;

namespace {

// The full integrity check walks every block and request. Debug builds (the tests) run it around
// every structural change; release builds only where it is called for by name (the document's
// assertions, the statistics), since a change-by-change walk makes large updates quadratic.
#ifdef NDEBUG
const bool kVerifyEveryChange = false;
#else
const bool kVerifyEveryChange = true;
#endif

} // namespace

void SetCacheManagerDebug(int on)
{
    gDebugBufferManager = on;
}

// Checks without a text of their own.
#define CACHE_ASSERT(cond)                                                                      \
    do {                                                                                        \
        if (!(cond))                                                                            \
            ICC_Check(1, "Assertion failure in file %s on line %ld.", "cacheman", (long)__LINE__); \
    } while (0)

// The arguments are not evaluated while tracing is off, so they must have no side effects that the
// cache relies on.
#define CACHE_TRACE(...)                 \
    do {                                 \
        if (gDebugBufferManager)         \
            DebugMessage(__VA_ARGS__);   \
    } while (0)

// ---- TLinePool

namespace {
constexpr size_t kChunkBytes = TLinePool::kCellsPerChunk * sizeof(TCoreRorudLine);
}

TLinePool::~TLinePool()
{
    // Only raw chunk memory is returned here and no line destructor runs, so the lines must have
    // gone through Release before.
    for (const TChunk& chunk : fChunks)
        ::operator delete(chunk.cells);
}

// Finds the chunk whose memory holds p, or -1. The chunks are sorted by address, so upper_bound
// gives the first one starting above p and the one before it is the only candidate. Its end is
// tested as well, because chunks need not touch: an address may lie behind one chunk and still
// below the next.
long TLinePool::ChunkOf(const void* p) const
{
    const char* at = static_cast<const char*>(p);
    auto it = std::upper_bound(fChunks.begin(), fChunks.end(), at, [](const char* a, const TChunk& c) {
        // std::less gives a total order over pointers into separate allocations, which the plain
        // operator does not promise.
        return std::less<const char*>()(a, c.cells);
    });
    if (it == fChunks.begin())
        return -1;
    --it;
    if (!std::less<const char*>()(at, it->cells + kChunkBytes))
        return -1;
    return static_cast<long>(it - fChunks.begin());
}

// Takes a cell from the first chunk with room, preferring its free list to cells not used so far,
// and constructs the line in place. No chunk before fFirstWithRoom has room; the search moves the
// index forward here, and Release moves it back when it frees a cell further down.
TCoreRorudLine* TLinePool::NewLine(int length, const char* bytes)
{
    while (fFirstWithRoom < fChunks.size() && !fChunks[fFirstWithRoom].free &&
           fChunks[fFirstWithRoom].used == kCellsPerChunk)
        ++fFirstWithRoom;
    if (fFirstWithRoom == fChunks.size()) {
        char* cells = static_cast<char*>(::operator new(kChunkBytes));
        auto it = std::upper_bound(fChunks.begin(), fChunks.end(), cells, [](const char* a, const TChunk& c) {
            return std::less<const char*>()(a, c.cells);
        });
        // The position is kept as an index because insert may move the vector's storage. This
        // branch runs only when the existing chunks are full, so the new one is the first with
        // room wherever its address sorts.
        const auto at = it - fChunks.begin();
        fChunks.insert(it, TChunk{cells, nullptr, 0, 0});
        fFirstWithRoom = static_cast<size_t>(at);
    }
    TChunk& chunk = fChunks[fFirstWithRoom];
    void* cell;
    if (chunk.free) {
        cell = chunk.free;
        // A free cell holds the address of the next free one in its own first bytes, so the list
        // needs no memory besides the cells.
        chunk.free = *static_cast<void**>(cell);
    } else {
        cell = chunk.cells + static_cast<size_t>(chunk.used) * sizeof(TCoreRorudLine);
        ++chunk.used;
    }
    TCoreRorudLine* line;
    try {
        line = new (cell) TCoreRorudLine(length, bytes);
    } catch (...) {
        *static_cast<void**>(cell) = chunk.free;
        // The constructor failed, so the cell joins the free list and live is not raised. A cell
        // already counted in used would otherwise be lost to the chunk.
        chunk.free = cell;
        throw;
    }
    ++chunk.live;
    ++fLive;
    return line;
}

// Gives a line back to where it came from. Lines handed to InsertLine may lie in no chunk and are
// then deleted normally; a pool line is destroyed in place and its cell kept for reuse. When the
// last live line of a chunk goes, the chunk's memory goes with it.
void TLinePool::Release(TCoreRorudLine* line)
{
    if (!line)
        return;
    const long index = ChunkOf(line);
    if (index < 0) {
        delete line;
        return;
    }
    line->~TCoreRorudLine();
    --fLive;
    TChunk& chunk = fChunks[static_cast<size_t>(index)];
    if (--chunk.live == 0) {
        ::operator delete(chunk.cells);
        fChunks.erase(fChunks.begin() + index);
        // Erasing shifts the later chunks down one place, so an index beyond the erased chunk must
        // follow. With fFirstWithRoom at 3 and chunk 1 erased, the same chunk is now at 2.
        if (fFirstWithRoom > static_cast<size_t>(index))
            --fFirstWithRoom;
        return;
    }
    *reinterpret_cast<void**>(line) = chunk.free;
    chunk.free = line;
    fFirstWithRoom = std::min(fFirstWithRoom, static_cast<size_t>(index));
}

// ---- TCacheBlock

TCacheBlock::TCacheBlock()
    : fPrev(nullptr), fNext(nullptr), fLRUPrev(nullptr), fLRUNext(nullptr), fFirstLine(-1),
      fLineCount(0), fLocked(0), fLines(nullptr), fCapacity(0), fPool(nullptr)
{
}

TCacheBlock::~TCacheBlock()
{
    ExpungeLines();
    delete[] fLines;
}

// Grows the pointer array in steps, so that short blocks stay small: room for 9 lines allocates 16
// slots. The new array is zeroed because the integrity check expects null in the slots from
// fLineCount on. A smaller demand leaves the array as it is.
void TCacheBlock::EnsureCapacity(long lines)
{
    if (lines <= fCapacity)
        return;
    long capacity = kCacheLinesPerBlock;
    for (long step : {8L, 16L, 32L, kCacheFillLevel})
        if (lines <= step) {
            capacity = step;
            break;
        }
    capacity = std::max(capacity, lines);
    TCoreRorudLine** grown = new TCoreRorudLine*[static_cast<size_t>(capacity)]();
    if (fLines && fLineCount > 0)
        std::memcpy(grown, fLines, static_cast<size_t>(fLineCount) * sizeof(TCoreRorudLine*));
    delete[] fLines;
    fLines = grown;
    fCapacity = capacity;
}

void TCacheBlock::MakeRoom(long after, long count)
{
    if (fLineCount + count > kCacheLinesPerBlock || count < 0 ||
        (fLineCount > 0 && (after < fFirstLine - 1 || after > LastLine())))
        ICC_Check(1, "Assertion failure in file %s on line %ld.", "cacheman", (long)__LINE__);
    if (count <= 0)
        return;
    EnsureCapacity(fLineCount + count);
    long index = fLineCount == 0 ? 0 : after - fFirstLine + 1;
    std::memmove(&fLines[index + count], &fLines[index],
                 static_cast<size_t>(fLineCount - index) * sizeof(TCoreRorudLine*));
    for (long i = index; i < index + count; ++i)
        fLines[i] = nullptr;
}

// Removes the part of the range that lies in this block and returns how many lines went. Cutting
// from the front raises fFirstLine, so the remaining lines keep their numbers; cutting a hole
// further in pulls the lines behind it to lower numbers. For a block of 100 to 149, the range
// 90:20 removes ten lines and leaves 40 starting at 110.
long TCacheBlock::ExpungeLines(long first, long count)
{
    long from = std::max(first, fFirstLine);
    long to = std::min(first + count, fFirstLine + fLineCount);   // exclusive
    if (to <= from)
        return 0;
    long index = from - fFirstLine;
    long removed = to - from;
    for (long i = index; i < index + removed; ++i) {
        if (fPool)
            fPool->Release(fLines[i]);
        else
            delete fLines[i];
        fLines[i] = nullptr;
    }
    std::memmove(&fLines[index], &fLines[index + removed],
                 static_cast<size_t>(fLineCount - index - removed) * sizeof(TCoreRorudLine*));
    for (long i = fLineCount - removed; i < fLineCount; ++i)
        fLines[i] = nullptr;
    fLineCount -= removed;
    if (first <= fFirstLine)
        fFirstLine += removed;
    return removed;
}

// Empties the block but keeps its pointer array and fFirstLine; GetFreshCacheBlock resets the
// latter when it reuses a block.
long TCacheBlock::ExpungeLines()
{
    long old = fLineCount;
    for (long i = 0; i < fLineCount; ++i) {
        if (fPool)
            fPool->Release(fLines[i]);
        else
            delete fLines[i];
        fLines[i] = nullptr;
    }
    fLineCount = 0;
    return old;
}

// ---- Line sources

TLineArraySource::TLineArraySource(short* array, long lines, long bytes)
    : TLineSource(lines), fNext(reinterpret_cast<const unsigned char*>(array)),
      fEnd(bytes >= 0 ? reinterpret_cast<const unsigned char*>(array) + bytes : nullptr)
{
}

// Each record is a two-byte big-endian length, the bytes, and a pad byte when the length is odd: a
// length of 5 takes 2 + 5 + 1 = 8 bytes. The returned pointer leads into the caller's array and
// lives no longer than that. A record that would run past a known end stops the source; without an
// end only the line count limits it.
int TLineArraySource::GetNextLine(char** bytes, long* length)
{
    if (fLinesDelivered >= fLinesAvailable || !fNext)
        return 0;
    if (fEnd && fEnd - fNext < 2)
        return 0;
    long n = (static_cast<long>(fNext[0]) << 8) | fNext[1];
    long size = 2 + n + (n & 1);
    if (fEnd && fEnd - fNext < 2 + n)
        return 0;
    *bytes = const_cast<char*>(reinterpret_cast<const char*>(fNext + 2));
    *length = n;
    // The last record may lack its pad byte. The step is then cut short, which keeps fNext from
    // passing fEnd.
    fNext += (fEnd && fEnd - fNext < size) ? 2 + n : size;
    ++fLinesDelivered;
    return 1;
}

TPacketIteratorLineSource::TPacketIteratorLineSource(TTaggedPacketTagIterator* it, long lines)
    : TLineSource(lines), fIterator(it)
{
}

int TPacketIteratorLineSource::GetNextLine(char** bytes, long* length)
{
    // The delivered count ends the run at the number of lines announced, even if the iterator has
    // more values.
    if (fLinesDelivered >= fLinesAvailable || !fIterator)
        return 0;
    const char* value = nullptr;
    int32_t n = 0;
    if (!fIterator->NextValue(&value, &n))
        return 0;
    *bytes = const_cast<char*>(value);
    *length = n;
    ++fLinesDelivered;
    return 1;
}

// ---- TCacheManager: construction

TCacheManager::TCacheManager(long blockLimit, CTarnvaleDoc* document, int maximumLineLength)
    : fBlockLimit(blockLimit), fMaximumLineLength(maximumLineLength), fDocument(document)
{
}

TCacheManager::~TCacheManager()
{
    // Blocks release their lines into fLinePool, so they have to go here, while that member still
    // exists.
    ResetCache();
}

// ---- Lists

void TCacheManager::LinkAtLRUHead(TCacheBlock* block)
{
    block->fLRUPrev = nullptr;
    block->fLRUNext = fLRUHead;
    if (fLRUHead)
        fLRUHead->fLRUPrev = block;
    else
        fLRUTail = block;
    fLRUHead = block;
}

// Works only on a block that is already in the list; a new one goes through LinkAtLRUHead alone.
// The tail has to step back when the moved block was the last.
void TCacheManager::MoveBlockToLRUHead(TCacheBlock* block)
{
    if (!block || block == fLRUHead || !fLRUHead)
        return;
    if (block->fLRUPrev)
        block->fLRUPrev->fLRUNext = block->fLRUNext;
    if (block->fLRUNext)
        block->fLRUNext->fLRUPrev = block->fLRUPrev;
    else
        fLRUTail = block->fLRUPrev;
    LinkAtLRUHead(block);
}

// Links a block into line order before `before` (at the end when before is null).
void TCacheManager::LinkBlockBefore(TCacheBlock* block, TCacheBlock* before)
{
    block->fNext = before;
    block->fPrev = before ? before->fPrev : fLastBlock;
    if (block->fPrev)
        block->fPrev->fNext = block;
    else
        fFirstBlock = block;
    if (before)
        before->fPrev = block;
    else
        fLastBlock = block;
}

// Takes a block out of both lists.
void TCacheManager::UnlinkBlock(TCacheBlock* block)
{
    // The ends of the lists change only if they name this block, so a block linked in neither list
    // may be passed too.
    if (block->fPrev)
        block->fPrev->fNext = block->fNext;
    else if (fFirstBlock == block)
        fFirstBlock = block->fNext;
    if (block->fNext)
        block->fNext->fPrev = block->fPrev;
    else if (fLastBlock == block)
        fLastBlock = block->fPrev;
    if (block->fLRUPrev)
        block->fLRUPrev->fLRUNext = block->fLRUNext;
    else if (fLRUHead == block)
        fLRUHead = block->fLRUNext;
    if (block->fLRUNext)
        block->fLRUNext->fLRUPrev = block->fLRUPrev;
    else if (fLRUTail == block)
        fLRUTail = block->fLRUPrev;
    block->fPrev = block->fNext = block->fLRUPrev = block->fLRUNext = nullptr;
}

// The lines go with the block, through its destructor. A caller walking the list has to read fNext
// before this call.
void TCacheManager::RemoveBlock(TCacheBlock* block)
{
    UnlinkBlock(block);
    --fBlockCount;
    delete block;
}

void TCacheManager::AdjustStartBy(TCacheBlock* from, long delta)
{
    for (TCacheBlock* b = from; b; b = b->fNext)
        b->fFirstLine += delta;
}

// Keeps the pending requests in step with an edit at line from; delta is the number of lines
// inserted, or minus the number deleted. Deleting 10 lines at 120 retires a request for 100:50 and
// moves one for 200:50 to 190. Inserting at 100 moves a request that starts there, since nothing
// inside it is split. fServerFirstLine stays as it was sent, because the reply is compared with
// it.
void TCacheManager::AdjustRequestList(long from, long delta)
{
    TCacheRequest* r = fFirstRequest;
    while (r) {
        TCacheRequest* next = r->fNext;
        const bool lostLines =
            delta < 0 && r->fClientFirstLine < from - delta && r->fClientFirstLine + r->fLineCount > from;
        const bool splitByNewLines =
            delta > 0 && r->fClientFirstLine < from && r->fClientFirstLine + r->fLineCount > from;
        if (lostLines || splitByNewLines) {
            // The request's lines are no longer one run of the document's lines: its reply cannot
            // be placed line for line. The request goes, its reply will be stale, and the lines
            // are asked for again when they are wanted.
            CACHE_TRACE("%s: retiring request #%ld for %ld:%ld; lines changed at %ld by %ld.\n",
                        "TCacheManager::AdjustRequestList", r->fRequestID, r->fClientFirstLine, r->fLineCount, from,
                        delta);
            UnlinkRequest(r);
        } else if (r->fClientFirstLine >= from) {
            r->fClientFirstLine += delta;
        }
        r = next;
    }
}

// The list is in line order, so the first block starting beyond the line settles that the line is
// not cached.
TCacheBlock* TCacheManager::FindBlockContaining(long line)
{
    for (TCacheBlock* b = fFirstBlock; b; b = b->fNext) {
        if (b->fFirstLine > line)
            return nullptr;
        if (line <= b->LastLine())
            return b;
    }
    return nullptr;
}

// Unlike FindBlockContaining, this may return a block that lies wholly behind the line. Callers
// compare fFirstLine to tell a hit from the next block after a gap.
TCacheBlock* TCacheManager::FirstBlockEndingAtOrAfter(long line)
{
    for (TCacheBlock* b = fFirstBlock; b; b = b->fNext)
        if (b->LastLine() >= line)
            return b;
    return nullptr;
}

TCacheRequest* TCacheManager::FindRequest(long requestID)
{
    for (TCacheRequest* r = fFirstRequest; r; r = r->fNext)
        if (r->fRequestID == requestID)
            return r;
    return nullptr;
}

// Deletes the record as well as unlinking it, so a loop over the requests must read fNext first
// and a caller must not touch the request afterwards.
void TCacheManager::UnlinkRequest(TCacheRequest* request)
{
    if (request->fPrev)
        request->fPrev->fNext = request->fNext;
    else
        fFirstRequest = request->fNext;
    if (request->fNext)
        request->fNext->fPrev = request->fPrev;
    else
        fLastRequest = request->fPrev;
    delete request;
    --fRequestCount;
    if (fRequestCount < 0)
        ICC_Check(1, "%s: cache request count negative.", "TCacheManager::RemoveLinesFromRequestList");
}

void TCacheManager::DropRequest(long requestID)
{
    if (TCacheRequest* r = FindRequest(requestID))
        UnlinkRequest(r);
}

// ---- Blocks

bool TCacheManager::CanGetFreshBlock()
{
    // Answers in advance whether GetFreshCacheBlock would find a block, without evicting anything.
    // FillFreshBlocks asks first, so that a cache full of locked blocks ends in a partial fill.
    if (fBlockCount < fBlockLimit)
        return true;
    for (TCacheBlock* b = fLRUTail; b; b = b->fLRUPrev)
        if (!b->fLocked)
            return true;
    return false;
}

// Hands out an empty block that is counted in fBlockCount but linked in neither list. The caller
// must link it into both, or take it off the count and delete it, before the next integrity check.
// Below the limit the block is new. At the limit the search runs from the LRU tail past locked
// blocks, and the lines of the first unlocked one are given up.
TCacheBlock* TCacheManager::GetFreshCacheBlock()
{
    if (kVerifyEveryChange)
        FullVerifyCacheIntegrity("TCacheManager::GetFreshCacheBlock");
    CACHE_ASSERT(fBlockLimit > 5);
    if (fBlockCount < fBlockLimit) {
        TCacheBlock* block = new TCacheBlock;
        block->fPool = &fLinePool;
        ++fBlockCount;
        return block;
    }
    TCacheBlock* victim = fLRUTail;
    while (victim && victim->fLocked)
        victim = victim->fLRUPrev;
    if (!victim) {
        ICC_Check(1, "%s: every cache block is locked.", "TCacheManager::GetFreshCacheBlock");
        return nullptr;
    }
    CACHE_TRACE("%s: reusing block at line %ld (%ld lines).\n", "TCacheManager::GetFreshCacheBlock",
                victim->fFirstLine, victim->fLineCount);
    UnlinkBlock(victim);
    victim->ExpungeLines();
    victim->fFirstLine = -1;
    victim->fLocked = 0;
    return victim;
}

// Moves the lines from index on into a fresh block right behind this one. Splitting 100 to 139 at
// index 20 leaves 100 to 119 here and puts 120 to 139 into the second block. The pointers change
// owner and the lines stay where they are in memory; both halves carry the same lock state.
// Getting the fresh block may evict another one, so a caller must not rely on pointers to other
// unlocked blocks across this call.
void TCacheManager::SplitBlock(TCacheBlock* block, TCacheBlock** first, TCacheBlock** second, int index)
{
    if (index < 1 || index >= block->fLineCount)
        ICC_Check(1, "Attempting a split that would create an empty block.");
    MoveBlockToLRUHead(block);
    int wasLocked = block->fLocked;
    block->fLocked = 1;   // the fresh block must not be this one
    TCacheBlock* fresh;
    try {
        fresh = GetFreshCacheBlock();
    } catch (...) {
        block->fLocked = wasLocked;
        throw;
    }
    block->fLocked = wasLocked;
    long moved = block->fLineCount - index;
    fresh->EnsureCapacity(moved);
    std::memcpy(fresh->fLines, &block->fLines[index], static_cast<size_t>(moved) * sizeof(TCoreRorudLine*));
    // The slots beyond the lowered count must be null, or FullVerifyCacheIntegrity reports them.
    for (long i = index; i < block->fLineCount; ++i)
        block->fLines[i] = nullptr;
    fresh->fLineCount = moved;
    fresh->fFirstLine = block->fFirstLine + index;
    fresh->fLocked = block->fLocked;
    block->fLineCount = index;
    // fNext is read only now, because getting the fresh block may have evicted the former
    // neighbour.
    LinkBlockBefore(fresh, block->fNext);
    // Right behind the block in the order of use.
    fresh->fLRUPrev = block;
    fresh->fLRUNext = block->fLRUNext;
    if (block->fLRUNext)
        block->fLRUNext->fLRUPrev = fresh;
    else
        fLRUTail = fresh;
    block->fLRUNext = fresh;
    if (first)
        *first = block;
    if (second)
        *second = fresh;
}

// Starts an empty block or extends one at either end; after + 1 must be the first line of an
// occupied block or the line just behind its last one. The slots are opened in one go and then
// filled, with fLineCount raised line by line. The result is the number of lines taken, which is
// less than count when the source runs dry or a line is refused.
long TCacheManager::AddLinesToBlock(TCacheBlock* block, long after, TLineSource* source, long count)
{
    bool empty = block->fLineCount == 0;
    bool atEnd = !empty && after + 1 == block->fFirstLine + block->fLineCount;
    bool inFront = !empty && after + 1 == block->fFirstLine;
    if (count < 0 || block->fLineCount + count > kCacheLinesPerBlock || !(empty || atEnd || inFront))
        ICC_Check(1, "Assertion failure in file %s on line %ld.", "cacheman", (long)__LINE__);
    if (empty)
        block->fFirstLine = after + 1;
    long index = (empty || inFront) ? 0 : block->fLineCount;
    block->MakeRoom(empty ? block->fFirstLine - 1 : after, count);
    long added = 0;
    while (added < count) {
        char* bytes = nullptr;
        long length = 0;
        if (!source->GetNextLine(&bytes, &length))
            break;
        if (length > fMaximumLineLength || length < 0) {
            // A reply that breaks the host's own limit: keep what came before it.
            ICC_Check(2, "%s: line length (%ld) greater than the maximum of (%ld).",
                      "TCacheManager::AddLinesToBlock", length, (long)fMaximumLineLength);
            // Tells FillFreshBlocks to open no further block and AddLinesToCache to answer with
            // kcrProtocolError.
            fLineTooLong = true;
            break;
        }
        block->fLines[index + added] = fLinePool.NewLine(static_cast<int>(length), bytes);
        ++added;
        ++block->fLineCount;
    }
    if (added < count) {
        // Close the slots that stayed empty.
        long gapFrom = index + added;
        long gap = count - added;
        std::memmove(&block->fLines[gapFrom], &block->fLines[gapFrom + gap],
                     static_cast<size_t>(block->fLineCount - gapFrom) * sizeof(TCoreRorudLine*));
        for (long i = block->fLineCount; i < block->fLineCount + gap; ++i)
            block->fLines[i] = nullptr;
    }
    if (inFront)
        block->fFirstLine -= added;
    return added;
}

// Fresh blocks of at most 50 lines numbered from `first`, each linked before `before` (at the end
// when null) and made the LRU head. Returns the lines added; stops when the source runs dry, a line
// is refused or no block can be had.
long TCacheManager::FillFreshBlocks(TCacheBlock* before, long first, TLineSource* source, long count)
{
    // Blocks are filled to kCacheFillLevel and not to kCacheLinesPerBlock, which leaves InsertLine
    // some room before it has to split. A run of 120 lines goes into blocks of 50, 50 and 20.
    long done = 0;
    while (done < count && !fLineTooLong) {
        if (!CanGetFreshBlock()) {
            ICC_Check(2, "%s: no unlocked block for %ld arriving lines.", "TCacheManager::AddLinesToCache",
                      count - done);
            break;
        }
        TCacheBlock* block = GetFreshCacheBlock();
        long n = 0;
        try {
            n = AddLinesToBlock(block, first + done - 1, source, std::min(kCacheFillLevel, count - done));
        } catch (...) {
            // The block is in no list yet, so taking it off the count is what keeps the count and
            // the lists in agreement.
            --fBlockCount;
            delete block;
            throw;
        }
        if (n == 0) {
            --fBlockCount;
            delete block;
            break;
        }
        LinkBlockBefore(block, before);
        LinkAtLRUHead(block);
        done += n;
    }
    return done;
}

// ---- Asking for lines

bool TCacheManager::GetLinesIntoCache(long first, long count)
{
    // Walks the range block by block and passes each stretch that no block covers to RequestLines.
    // The result is true when at least one wanted line was cached already, not when all are. With
    // 100 to 149 cached, a call for 90:100 passes on 90:10, then 150:40, and returns true.
    ShortVerifyCacheIntegrity("TCacheManager::GetLinesIntoCache");
    bool anyCached = false;
    while (count > 0) {
        TCacheBlock* block = FirstBlockEndingAtOrAfter(first);
        if (!block || block->fFirstLine > first + count - 1) {
            RequestLines(first, count);
            return anyCached;
        }
        // Both bounds are copied before RequestLines runs, so nothing after that call depends on
        // the block still being there.
        long blockFirst = block->fFirstLine;
        long blockEnd = block->fFirstLine + block->fLineCount;   // exclusive
        if (first < blockFirst)
            RequestLines(first, std::min(blockFirst - first, count));
        anyCached = true;
        if (blockEnd - 1 >= first + count - 1)
            break;
        count = first + count - blockEnd;
        first = blockEnd;
    }
    return anyCached;
}

void TCacheManager::RequestLines(long first, long count)
{
    // The gaps are found in the document's numbering. A pending request keeps the host line it
    // was made for, which no longer says where the host has a line once the user has inserted or
    // deleted lines since: every new request takes its host line from the offset of now.
    const long offset = fDocument ? fDocument->CurrentServerLineOffset(first, count) : 0;
    const long last = first + count - 1;
    CACHE_TRACE("%s: lines %ld:%ld (server %ld).\n", "TCacheManager::RequestLines", first, count, first + offset);
    auto request = [this, offset](long clientStart, long n) {
        if (n > 0)
            CreateLineRequest(clientStart, clientStart + offset, n);
    };
    if (!fFirstRequest) {
        request(first, count);
        return;
    }
    // The stretch ahead of the first pending request. If only 100:50 is pending and 80:200 is
    // wanted, this asks for 80:20, and the test on the last request below asks for 150:130.
    if (first < fFirstRequest->fClientFirstLine)
        request(first, std::min(fFirstRequest->fClientFirstLine - first, count));
    TCacheRequest* tail = fLastRequest;
    if (tail && tail->fClientFirstLine + tail->fLineCount - 1 < last) {
        const long clientStart = std::max(tail->fClientFirstLine + tail->fLineCount, first);
        request(clientStart, last - clientStart + 1);
    }
    // A gap between requests needs two of them. The count includes those made just above.
    if (fRequestCount < 2)
        return;
    long pairs = 0;
    TCacheRequest* prev = fFirstRequest;
    TCacheRequest* cur = prev ? prev->fNext : nullptr;
    while (cur) {
        if (prev->fClientFirstLine >= first) {
            const long f = prev->fClientFirstLine + prev->fLineCount;
            const long m = std::max(f, first);
            if (m > last)
                break;
            if (f < cur->fClientFirstLine)
                request(m, std::min(last + 1, cur->fClientFirstLine) - m);
        }
        if (++pairs >= kCacheMaxRequests) {
            ICC_Check(kICCLogOnly, "%s: attempt to post more than %ld requests.", "TCacheManager::RequestLines",
                      kCacheMaxRequests);
            break;
        }
        if (last < prev->fClientFirstLine + prev->fLineCount)
            break;
        prev = cur;
        cur = cur->fNext;
    }
}

// Enters a record in the request list and has the document ask the host. With kCacheMaxRequests
// already pending nothing is recorded, and the document is told which lines stay unsatisfied. A
// stretch that overlaps a pending request is logged and dropped.
void TCacheManager::CreateLineRequest(long clientFirst, long serverFirst, long count)
{
    if (count <= 0)
        ICC_Check(1, "%s: requesting 0 lines.", "TCacheManager::CreateLineRequest");
    if (kVerifyEveryChange)
        FullVerifyCacheIntegrity("TCacheManager::CreateLineRequest");
    if (fRequestCount >= kCacheMaxRequests) {
        if (fDocument)
            fDocument->RequestUnsatisfied(clientFirst, count);
        return;
    }
    TCacheRequest* request = nullptr;
    try {
        // Requests are kept in the document's line order (their host lines may be of an older
        // numbering) and never overlap.
        TCacheRequest* before = fFirstRequest;
        while (before && before->fClientFirstLine < clientFirst + count - 1)
            before = before->fNext;
        // The pending requests are in order and do not overlap each other, so only these two
        // neighbours can collide with the new stretch.
        TCacheRequest* after = before ? before->fPrev : fLastRequest;
        if ((after && after->fClientFirstLine + after->fLineCount > clientFirst) ||
            (before && clientFirst + count > before->fClientFirstLine)) {
            ICC_Check(kICCLogOnly, "%s: request for %ld:%ld overlaps a pending one.", "TCacheManager::CreateLineRequest",
                      clientFirst, count);
            return;
        }
        // The record exists before anything is sent, so a failed allocation cannot leave a reply
        // on its way with no request to match it. Its ID stays 0 until the document returns one.
        request = new TCacheRequest{nullptr, nullptr, clientFirst, count, serverFirst, 0, 0};
        request->fNext = before;
        request->fPrev = after;
        if (after)
            after->fNext = request;
        else
            fFirstRequest = request;
        if (before)
            before->fPrev = request;
        else
            fLastRequest = request;
        ++fRequestCount;
        long id = fDocument ? fDocument->RequestLines(serverFirst, count, 0, nullptr) : 0;
        if (id <= 0) {
            // Nothing went to the host: keep no record, so that the lines are asked for again.
            UnlinkRequest(request);
            return;
        }
        request->fRequestID = id;
        request->fCreationTime = GetTickCount();
        // ResetCache needs the highest ID handed out to tell replies to forgotten requests from
        // later ones.
        fHighestRequestID = std::max(fHighestRequestID, id);
        CACHE_TRACE("%s: request #%ld for %ld:%ld (server %ld).\n", "TCacheManager::CreateLineRequest",
                    id, clientFirst, count, serverFirst);
    } catch (const std::bad_alloc&) {
        ResetCache();
        throw;
    }
    if (kVerifyEveryChange)
        FullVerifyCacheIntegrity("TCacheManager::CreateLineRequest");
}

// ---- Lines arriving

int TCacheManager::AddLinesToCache(long requestID, long first, long count, TTaggedPacketTagIterator* it)
{
    // Clamping at zero turns a negative count into a source that delivers nothing.
    TPacketIteratorLineSource source(it, std::max(count, 0L));
    return AddLinesToCache(requestID, first, count, &source);
}

int TCacheManager::AddLinesToCache(long requestID, long first, long count, short* array, long bytes)
{
    TLineArraySource source(array, std::max(count, 0L), bytes);
    return AddLinesToCache(requestID, first, count, &source);
}

int TCacheManager::AddLinesToCache(long requestID, long first, long count, TLineSource* source)
{
    const char* op = "TCacheManager::AddLinesToCache";
    ShortVerifyCacheIntegrity(op);
    if (requestID >= 0) {
        // A reply with no serial, or one for a request dropped by a reset or retired already.
        TCacheRequest* request = requestID < fEarliestValidRequestID ? nullptr : FindRequest(requestID);
        if (!request) {
            CACHE_TRACE("%s: ignoring stale reply #%ld for %ld:%ld; earliest valid = %ld.\n", op, requestID,
                        first, count, fEarliestValidRequestID);
            return kcrStale;
        }
        if (request->fServerFirstLine != first) {
            ICC_Check(2, "%s: request %ld was for lines %ld:%ld; server sent %ld:%ld.", op, requestID,
                      request->fServerFirstLine, request->fLineCount, first, count);
            UnlinkRequest(request);
            if (kVerifyEveryChange)
                FullVerifyCacheIntegrity(op);
            return kcrProtocolError;
        }
        first = request->fClientFirstLine;
    }
    if (first < 0) {
        // The lines were deleted here in the meantime.
        if (requestID >= 0) {
            RemoveLinesFromRequestList(requestID, first, count);
            RemoveObsoleteRequests(requestID, 0);
        }
        if (kVerifyEveryChange)
            FullVerifyCacheIntegrity(op);
        return kcrAdded;
    }
    if (count <= 0) {
        if (kVerifyEveryChange)
            FullVerifyCacheIntegrity(op);
        return kcrAdded;
    }
    // The request is retired by this count even if fewer lines are placed, and GetLinesIntoCache
    // asks again for what is still missing. The cap below leaves two blocks for the neighbours: a
    // limit of 10 allows 8 times 50, or 400 lines.
    long requestCount = count;   // what the reply answers
    // Never place more than the cache holds in one go, and never over lines already cached.
    count = std::min(count, std::max(0L, fBlockLimit - 2) * kCacheFillLevel);
    TCacheBlock* follower = FirstBlockEndingAtOrAfter(first);
    if (follower && follower->fFirstLine <= first) {
        ICC_Check(2, "%s: reply #%ld for lines %ld:%ld overlaps cached lines.", op, requestID, first, count);
        if (requestID >= 0)
            DropRequest(requestID);
        if (kVerifyEveryChange)
            FullVerifyCacheIntegrity(op);
        return kcrProtocolError;
    }
    if (follower && first + count > follower->fFirstLine)
        count = follower->fFirstLine - first;

    fLineTooLong = false;
    TCacheBlock* prev = follower ? follower->fPrev : fLastBlock;
    // Keep the neighbours from being taken for fresh blocks while the lines go in.
    int prevLocked = prev ? prev->fLocked : 0;
    int followerLocked = follower ? follower->fLocked : 0;
    if (prev) {
        MoveBlockToLRUHead(prev);
        prev->fLocked = 1;
    }
    if (follower) {
        MoveBlockToLRUHead(follower);
        follower->fLocked = 1;
    }
    try {
        // The block in front is topped up before new ones are opened. If it holds 100 to 129 and
        // the lines are 130:70, it takes 20 of them and the other 50 go into a fresh block at 150.
        long done = 0;
        if (prev && prev->fFirstLine + prev->fLineCount == first && prev->fLineCount < kCacheFillLevel)
            done = AddLinesToBlock(prev, first - 1, source, std::min(kCacheFillLevel - prev->fLineCount, count));
        long rest = count - done;
        if (rest > 0 && !fLineTooLong) {
            if (done == 0 && prev && follower && first + count == follower->fFirstLine &&
                follower->fLineCount + rest <= kCacheFillLevel) {
                if (kVerifyEveryChange)
                    FullVerifyCacheIntegrity(op);
                AddLinesToBlock(follower, follower->fFirstLine - 1, source, rest);
            } else {
                FillFreshBlocks(follower, first + done, source, rest);
            }
        }
    } catch (...) {
        if (prev)
            prev->fLocked = prevLocked;
        if (follower)
            follower->fLocked = followerLocked;
        throw;
    }
    // The former state is put back and not simply cleared, since these blocks may have been locked
    // before the call.
    if (prev)
        prev->fLocked = prevLocked;
    if (follower)
        follower->fLocked = followerLocked;

    int result = kcrAdded;
    // Requests with a lower ID are dropped along with the one answered. Once #12 has arrived, #11
    // no longer waits, and a late reply to it counts as stale.
    if (requestID >= 0) {
        RemoveLinesFromRequestList(requestID, first, requestCount);
        RemoveObsoleteRequests(requestID, 1);
    }
    if (fLineTooLong) {
        fLineTooLong = false;
        result = kcrProtocolError;
    }
    if (kVerifyEveryChange)
        FullVerifyCacheIntegrity(op);
    return result;
}

// Takes the arrived lines off the request that starts at clientFirst and removes it when none are
// left. After 30 lines for a request of 100:50, the record stands at 130:20 under the same ID; its
// host line has moved on as well, so the next part passes the check in AddLinesToCache. If more
// lines came than the request held, the rest comes off the next one, provided that starts exactly
// where this one ended.
long TCacheManager::RemoveLinesFromRequestList(long requestID, long clientFirst, long count)
{
    const char* op = "TCacheManager::RemoveLinesFromRequestList";
    ShortVerifyCacheIntegrity(op);
    while (count > 0) {
        TCacheRequest* request = fFirstRequest;
        while (request && request->fClientFirstLine < clientFirst)
            request = request->fNext;
        if (!request) {
            CACHE_TRACE("%s: Received unexpected line group.\n", op);
            break;
        }
        if (request->fRequestID != requestID)
            ICC_Check(2, "%s: Request list ID mismatch; request ID = %ld; response ID = %ld.\n", op,
                      request->fRequestID, requestID);
        if (request->fClientFirstLine != clientFirst) {
            // More lines than were asked for, or lines no request expects: nothing to retire.
            ICC_Check(2, "%s: No sync on first line.\n", op);
            break;
        }
        long covered = request->fLineCount;
        request->fClientFirstLine += count;
        request->fServerFirstLine += count;
        request->fLineCount -= count;
        if (request->fLineCount > 0)
            break;
        UnlinkRequest(request);
        clientFirst += covered;
        count -= covered;
    }
    if (kVerifyEveryChange)
        FullVerifyCacheIntegrity(op);
    return 0;
}

// A request whose ID equals earliestValidID stays, so one that was answered only in part keeps
// waiting for the rest. With warn at 0 the others go without a report.
void TCacheManager::RemoveObsoleteRequests(long earliestValidID, int warn)
{
    TCacheRequest* r = fFirstRequest;
    while (r) {
        TCacheRequest* next = r->fNext;
        if (r->fRequestID < earliestValidID) {
            if (warn)
                ICC_Check(2, "Removing obsolete request ID %ld (%ld for %ld); earliest valid = %ld.\n",
                          r->fRequestID, r->fClientFirstLine, r->fLineCount, earliestValidID);
            UnlinkRequest(r);
        }
        r = next;
    }
    if (kVerifyEveryChange)
        FullVerifyCacheIntegrity("TCacheManager::RemoveObsoleteRequests");
}

long TCacheManager::GetAdjustmentForRequest(long requestID)
{
    TCacheRequest* r = FindRequest(requestID);
    return r ? r->fClientFirstLine - r->fServerFirstLine : 0;
}

// ---- Edits

void TCacheManager::InsertLine(long after, TCoreRorudLine const* line, int lock)
{
    const char* op = "TCacheManager::InsertLine";
    ShortVerifyCacheIntegrity(op);
    // The cache owns the line from here on: it ends up in a block or is deleted when memory runs
    // out. It has to come from new, because this handler, and TLinePool::Release for a line in no
    // chunk, use delete.
    TCoreRorudLine* owned = const_cast<TCoreRorudLine*>(line);
    long number = after + 1;
    TCacheBlock* receiver = nullptr;
    try {
        for (TCacheBlock* b = fFirstBlock; b; b = b->fNext) {
            // A block takes the new line if it lands directly in front of the block, inside it or
            // directly behind it. For a block of 100 to 109, after may be 99 to 109. Of two blocks
            // that touch, the first one gets the line.
            if (b->fFirstLine - 1 <= after && after < b->fFirstLine + b->fLineCount) {
                receiver = b;
                break;
            }
            if (b->fFirstLine > number)
                break;
        }
        if (receiver) {
            if (receiver->fLineCount >= kCacheLinesPerBlock) {
                TCacheBlock* lower = nullptr;
                TCacheBlock* upper = nullptr;
                SplitBlock(receiver, &lower, &upper, kCacheSplitPoint);
                // The split has divided the lines, so the half is chosen anew; a number equal to
                // the first line of the upper half goes to its front.
                receiver = number < upper->fFirstLine ? lower : upper;
            }
            long index = number - receiver->fFirstLine;
            receiver->MakeRoom(after, 1);
            receiver->fLines[index] = owned;
            ++receiver->fLineCount;
            // Only the blocks behind need new numbers. Lines further back in the receiver get
            // theirs from their position.
            AdjustStartBy(receiver->fNext, 1);
        } else {
            // No block holds the place: a fresh block of its own, in line order.
            receiver = GetFreshCacheBlock();
            receiver->fFirstLine = number;
            receiver->EnsureCapacity(1);
            receiver->fLines[0] = owned;
            receiver->fLineCount = 1;
            // The search comes after the fresh block was obtained, because that may have evicted
            // any unlocked block, including the one found here.
            TCacheBlock* before = fFirstBlock;
            while (before && before->fFirstLine < number)
                before = before->fNext;
            LinkBlockBefore(receiver, before);
            LinkAtLRUHead(receiver);
            AdjustStartBy(before, 1);
        }
        // The block owns the line now, so a failure from here on must not delete it a second time.
        owned = nullptr;
        if (lock)
            receiver->fLocked = 1;
        AdjustRequestList(number, 1);
    } catch (const std::bad_alloc&) {
        delete owned;
        ResetCache();
        throw;
    }
    CACHE_TRACE("%s: line %ld.\n", op, number);
    if (kVerifyEveryChange)
        FullVerifyCacheIntegrity(op);
}

// Removes the lines and closes up the numbering, first in the blocks and then in the requests. For
// 90:20 and a block of 100 to 149, ExpungeLines leaves 40 lines starting at 110, and taking the
// smaller of 110 and 90 makes the block start at 90, which is 110 less the 20 deleted. Blocks
// wholly behind the range just move down by count.
void TCacheManager::DeleteLines(long first, long count)
{
    const char* op = "TCacheManager::DeleteLines";
    if (count <= 0)
        return;
    TCacheBlock* b = fFirstBlock;
    while (b && b->LastLine() < first)
        b = b->fNext;
    while (b) {
        TCacheBlock* next = b->fNext;
        if (b->fFirstLine > first + count - 1) {
            b->fFirstLine -= count;
        } else {
            b->ExpungeLines(first, count);
            if (b->fLineCount == 0) {
                RemoveBlock(b);
            } else {
                MoveBlockToLRUHead(b);
                b->fFirstLine = std::min(b->fFirstLine, first);
            }
        }
        b = next;
    }
    AdjustRequestList(first, -count);
    CACHE_TRACE("%s: lines %ld:%ld.\n", op, first, count);
    if (kVerifyEveryChange)
        FullVerifyCacheIntegrity(op);
}

// Drops the cached copies of the range, but unlike DeleteLines it leaves the other lines with
// their numbers and the pending requests as they are. Each pass removes one block's share of the
// range, so the search from the same first line finds the next block until none reaches into the
// range.
void TCacheManager::PrepareToReplaceRange(long first, long count)
{
    const char* op = "TCacheManager::PrepareToReplaceRange";
    long last = first + count - 1;
    while (count > 0) {
        TCacheBlock* b = FirstBlockEndingAtOrAfter(first);
        if (!b || b->fFirstLine > last)
            break;
        long from = std::max(first, b->fFirstLine);
        long to = std::min(last, b->LastLine());
        if (from == b->fFirstLine && to == b->LastLine()) {
            RemoveBlock(b);
        } else if (from == b->fFirstLine || to == b->LastLine()) {
            b->ExpungeLines(from, to - from + 1);
        } else {
            // A hole in the middle: split behind the range, then drop it from the first half.
            TCacheBlock* lower = nullptr;
            // For a block of 100 to 139 and the range 110:10 the index is 20, giving 100 to 119
            // and 120 to 139. Expunging then shortens the first half to 100 to 109, and the second
            // keeps its numbers.
            SplitBlock(b, &lower, nullptr, static_cast<int>(to + 1 - b->fFirstLine));
            lower->ExpungeLines(from, to - from + 1);
        }
    }
    CACHE_TRACE("%s: lines %ld:%ld.\n", op, first, count);
    if (kVerifyEveryChange)
        FullVerifyCacheIntegrity(op);
}

// Deletes the old lines and inserts the new ones, so the lines behind shift by the difference of
// the two counts. The lines pass to the cache one by one, while the list itself is left to the
// caller. The semaphore is held throughout and is not recursive: a caller already holding it
// through GetCacheSemaphore would wait for itself.
void TCacheManager::ReplaceRange(long first, long count, CPtrList* lines, int lock)
{
    const char* op = "TCacheManager::ReplaceRange";
    fCacheSemaphore.acquire();
    // Gives the semaphore back on each way out, also when InsertLine throws.
    struct Release {
        std::binary_semaphore& s;
        ~Release() { s.release(); }
    } release{fCacheSemaphore};
    ShortVerifyCacheIntegrity(op);
    if (count > 0)
        DeleteLines(first, count);
    long after = first - 1;
    if (lines) {
        for (POSITION pos = lines->GetHeadPosition(); pos;) {
            auto* line = static_cast<TCoreRorudLine*>(lines->GetNext(pos));
            InsertLine(after++, line, lock);
        }
    }
    if (kVerifyEveryChange)
        FullVerifyCacheIntegrity(op);
}

TCoreRorudLine* TCacheManager::GetLine(long line, int lock)
{
    return GetLineForModification(line, lock);
}

// Returns the cached line itself, or null when it is not there; nothing is requested. The pointer
// dies when the line is deleted or its block is evicted or flushed. lock guards against eviction
// only, covers the whole block and lasts until Unlock. Reading a line also makes its block the
// most recently used.
TCoreRorudLine* TCacheManager::GetLineForModification(long line, int lock)
{
    TCacheBlock* b = FindBlockContaining(line);
    if (!b)
        return nullptr;
    if (lock)
        b->fLocked = 1;
    MoveBlockToLRUHead(b);
    return b->fLines[line - b->fFirstLine];
}

void TCacheManager::LockLine(long line)
{
    TCacheBlock* b = FindBlockContaining(line);
    if (!b)
        return;
    b->fLocked = 1;
    MoveBlockToLRUHead(b);
}

// Locks are a flag and not a count, so one call undoes any number of earlier locks, whoever set
// them.
void TCacheManager::Unlock()
{
    for (TCacheBlock* b = fFirstBlock; b; b = b->fNext)
        b->fLocked = 0;
}

// ---- Questions

long TCacheManager::CountCharactersInRange(long first, long count)
{
    // One missing line makes the answer -1, so that a partial sum cannot pass for the total. Each
    // block visited moves to the LRU head through GetLine.
    long total = 0;
    for (long i = first; i < first + count; ++i) {
        TCoreRorudLine* line = GetLine(i, 0);
        if (!line)
            return -1;
        total += line->GetLength();
    }
    return total;
}

long TCacheManager::CountCharactersInSelection(const CSelectionDescriptor& selection)
{
    long total = 0;
    for (long i = selection.fStart.line; i <= selection.fEnd.line; ++i) {
        TCoreRorudLine* line = GetLine(i, 0);
        if (!line)
            return -1;
        // FilterLine works on the line it is given, so it gets a copy and the cached line stays
        // whole.
        TCoreRorudLine copy(*line);
        selection.FilterLine(&copy, i, fDocument, 0);
        total += copy.GetLength();
    }
    return total;
}

int TCacheManager::SelectionInCache(const CSelectionDescriptor& selection)
{
    for (long i = selection.fStart.line; i <= selection.fEnd.line;) {
        TCacheBlock* b = FindBlockContaining(i);
        if (!b)
            return 0;
        i = b->LastLine() + 1;
    }
    return 1;
}

int TCacheManager::Quiescent()
{
    return fRequestCount == 0;
}

long TCacheManager::GetMaxLines()
{
    // Counts the blocks as full. Arriving lines fill fresh blocks only to kCacheFillLevel, so
    // eviction can start with fewer lines cached.
    return fBlockLimit * kCacheLinesPerBlock;
}

std::binary_semaphore* TCacheManager::GetCacheSemaphore()
{
    return &fCacheSemaphore;
}

long TCacheManager::SetMaxCacheLines(long lines)
{
    long old = fBlockLimit * kCacheLinesPerBlock;
    // Rounds up to whole blocks, so one line more than six full blocks makes seven. The former
    // size is returned whether or not the new one was taken; GetMaxLines tells which is in force.
    long limit = (lines + kCacheLinesPerBlock - 1) / kCacheLinesPerBlock;
    // Fewer blocks than exist, or too few to work with, or more than the integrity bound: kept.
    if (limit >= fBlockCount && limit > 5 && limit <= kCacheAbsoluteMaxBlocks)
        fBlockLimit = limit;
    return old;
}

// Visits the cached lines in ascending order, passing over gaps, until fn returns false. The order
// of use is not changed. fn must not insert, delete or fetch lines, as the loop holds on to the
// current block.
void TCacheManager::Apply(bool (*fn)(long line, TCoreRorudLine* value, void* data), void* data)
{
    for (TCacheBlock* b = fFirstBlock; b; b = b->fNext)
        for (long i = 0; i < b->fLineCount; ++i)
            if (!fn(b->fFirstLine + i, b->fLines[i], data))
                return;
}

void TCacheManager::GetCacheStatistics(long& characters, long& overheadBytes, long& lines, long& fillPercent,
                                       long& blocks, long& lockedBlocks, long& requests, long& integrityCalls)
{
    // This check raises fIntegrityCalls itself, so the figure returned below includes it.
    FullVerifyCacheIntegrity("TCacheManager::GetCacheStatistics");
    characters = 0;
    lines = 0;
    lockedBlocks = 0;
    for (TCacheBlock* b = fFirstBlock; b; b = b->fNext) {
        lines += b->fLineCount;
        if (b->fLocked)
            ++lockedBlocks;
        for (long i = 0; i < b->fLineCount; ++i)
            characters += b->fLines[i]->GetLength();
    }
    blocks = fBlockCount;
    requests = fRequestCount;
    integrityCalls = fIntegrityCalls;
    // An estimate from fixed weights per block, line and request: 2 blocks, 60 lines and 1 request
    // give 536 + 1440 + 28 + 60 = 2064.
    overheadBytes = 268 * blocks + 24 * lines + 28 * requests + 60;
    fillPercent = blocks ? lines * 100 / (blocks * kCacheLinesPerBlock) : 0;
}

// ---- Emptying

void TCacheManager::FlushCache()
{
    // Locked blocks go too, so line pointers handed out earlier are dead afterwards. The requests
    // are kept, and their replies can still be placed in the empty cache.
    TCacheBlock* b = fFirstBlock;
    while (b) {
        TCacheBlock* next = b->fNext;
        delete b;
        b = next;
    }
    fFirstBlock = fLastBlock = fLRUHead = fLRUTail = nullptr;
    fBlockCount = 0;
    CACHE_TRACE("%s: cache flushed.\n", "TCacheManager::FlushCache");
}

void TCacheManager::ResetCache()
{
    // Empties the cache and forgets the pending requests, then raises fEarliestValidRequestID past
    // the highest ID seen. If that was 41, replies with an ID below 42 are ignored from now on.
    FlushCache();
    TCacheRequest* r = fFirstRequest;
    while (r) {
        TCacheRequest* next = r->fNext;
        delete r;
        r = next;
    }
    fFirstRequest = fLastRequest = nullptr;
    fRequestCount = 0;
    // Replies to the requests just dropped may still be on their way.
    fEarliestValidRequestID = std::max(fEarliestValidRequestID, fHighestRequestID + 1);
}

// ---- Integrity

// The length of the list from first through the link next, counted no further than max + 1 (a
// damaged list may loop).
template <class T>
static long CountLinks(T* first, T* T::*next, long max)
{
    long n = 0;
    for (T* p = first; p && n <= max; p = p->*next)
        ++n;
    return n;
}

// The cheap check: it compares the lengths of the three lists with their counters and follows
// forward links only. It does not depend on kVerifyEveryChange, so release builds run it too. It
// must not be called while a fresh block is counted but not yet linked.
void TCacheManager::ShortVerifyCacheIntegrity(const char* op)
{
    long n = CountLinks(fFirstBlock, &TCacheBlock::fNext, kCacheAbsoluteMaxBlocks);
    if (n > kCacheAbsoluteMaxBlocks)
        ICC_Check(1, "%s: block count (%ld) > absolute maximum.", op, n);
    if (n != fBlockCount)
        ICC_Check(1, "%s: Block count mismatch: expected %ld; found %ld.", op, fBlockCount, n);
    n = CountLinks(fLRUHead, &TCacheBlock::fLRUNext, kCacheAbsoluteMaxBlocks);
    if (n > kCacheAbsoluteMaxBlocks)
        ICC_Check(1, "%s: LRU list block count (%ld) > abs max.", op, n);
    if (n != fBlockCount)
        ICC_Check(1, "%s: LRU list count mismatch: expected %ld; found %ld.", op, fBlockCount, n);
    n = CountLinks(fFirstRequest, &TCacheRequest::fNext, kCacheAbsoluteMaxRequests);
    if (n > kCacheAbsoluteMaxRequests)
        ICC_Check(1, "%s: request list count of %ld exceeds absolute maximum.", op, n);
    if (n != fRequestCount)
        ICC_Check(1, "%s: summary request count (%ld) doesn't match actual count (%ld).", op, fRequestCount, n);
}

// Checks the order, the links in both directions and the counters of the blocks and requests. Call
// it only between changes, when each counted block is in both lists and its slots are filled.
void TCacheManager::FullVerifyCacheIntegrity(const char* op)
{
    ++fIntegrityCalls;
    if (fBlockCount > kCacheAbsoluteMaxBlocks)
        ICC_Check(1, "%s: block count (%ld) > absolute maximum.", op, fBlockCount);
    // Blocks in line order.
    TCacheBlock* seen[kCacheAbsoluteMaxBlocks + 1];
    long n = 0;
    for (TCacheBlock* b = fFirstBlock; b; b = b->fNext) {
        if (n > kCacheAbsoluteMaxBlocks)
            ICC_Check(1, "%s: block count (%ld) > absolute maximum.", op, n);
        if (b->fFirstLine < 0)
            ICC_Check(1, "%s: invalid first line (%ld) in block #%ld.", op, b->fFirstLine, n);
        if (b->fLineCount < 0 || b->fLineCount > kCacheLinesPerBlock)
            ICC_Check(1, "%s: illegal block address.", op);
        if (n == 0) {
            if (b->fPrev)
                ICC_Check(1, "%s: First block has non-null predecessor.", op);
        } else {
            if (!b->fPrev)
                ICC_Check(1, "%s: block %ld has null predecessor.", op, n);
            if (b->fPrev->fNext != b)
                ICC_Check(1, "%s: predecessor of block %ld doesn't point to it.", op, n);
            // Blocks may touch or leave a gap but not overlap: behind a block of 100 to 149 the
            // next may start at 150 or later.
            if (b->fFirstLine < b->fPrev->fFirstLine + b->fPrev->fLineCount)
                ICC_Check(1, "%s: block sequence error: block %ld start = %ld; pred start/count = %ld/%ld.", op, n,
                          b->fFirstLine, b->fPrev->fFirstLine, b->fPrev->fLineCount);
        }
        if (b->fNext) {
            if (b->fNext->fPrev != b)
                ICC_Check(1, "%s: block %ld's successor doesn't point to it.", op, n);
        } else if (b != fLastBlock) {
            ICC_Check(1, "%s: middle block %ld has null successor.", op, n);
        }
        // The filled slots must be exactly those below fLineCount, so a missing line and a
        // leftover pointer both fail. Between MakeRoom and the raising of the count this does not
        // hold.
        for (long i = 0; i < b->fCapacity; ++i)
            if ((i < b->fLineCount) != (b->fLines[i] != nullptr))
                ICC_Check(1, "Assertion failure in file %s on line %ld.", "cacheman", (long)__LINE__);
        seen[n++] = b;
    }
    // Duplicates and membership by sorted addresses; positions are looked up only for a report.
    TCacheBlock* sorted[kCacheAbsoluteMaxBlocks + 1];
    std::copy(seen, seen + n, sorted);
    // Sorting puts equal addresses side by side, so one pass finds a duplicate, while seen keeps
    // the line order for the positions reported.
    std::sort(sorted, sorted + n);
    for (long k = 1; k < n; ++k)
        if (sorted[k] == sorted[k - 1]) {
            long a = std::find(seen, seen + n, sorted[k]) - seen;
            long b = std::find(seen + a + 1, seen + n, sorted[k]) - seen;
            ICC_Check(1, "%s: Duplicate blocks at positions %ld and %ld.", op, a, b);
        }
    if (fLastBlock && fLastBlock->fNext)
        ICC_Check(1, "%s: Last block (%ld) has non-null successor.", op, n - 1);
    if (n != fBlockCount)
        ICC_Check(1, "%s: Block count mismatch: expected %ld; found %ld.", op, fBlockCount, n);
    // The same blocks in order of use.
    TCacheBlock* seenLRU[kCacheAbsoluteMaxBlocks + 1];
    long m = 0;
    for (TCacheBlock* b = fLRUHead; b; b = b->fLRUNext) {
        if (m > kCacheAbsoluteMaxBlocks)
            ICC_Check(1, "%s: LRU list block count (%ld) > abs max.", op, m);
        if (m == 0) {
            if (b->fLRUPrev)
                ICC_Check(1, "%s: First LRU element has non-null predecessor.", op);
        } else {
            if (!b->fLRUPrev)
                ICC_Check(1, "%s: LRU #%ld has null predecessor.", op, m);
            if (b->fLRUPrev->fLRUNext != b)
                ICC_Check(1, "%s: predecessor of LRU element %ld doesn't point to it.", op, m);
        }
        if (b->fLRUNext) {
            if (b->fLRUNext->fLRUPrev != b)
                ICC_Check(1, "%s: Successor of LRU element %ld doesn't point to it.", op, m);
        } else if (b != fLRUTail) {
            ICC_Check(1, "%s: Successor of LRU element %ld is null.", op, m);
        }
        // Membership here, the search for duplicates and the equal counts together show that both
        // lists hold the same blocks.
        if (!std::binary_search(sorted, sorted + n, b))
            ICC_Check(1, "%s: illegal block address.", op);
        seenLRU[m++] = b;
    }
    std::sort(seenLRU, seenLRU + m);
    for (long k = 1; k < m; ++k)
        if (seenLRU[k] == seenLRU[k - 1])
            ICC_Check(1, "%s: LRU block %ld duplicates block %ld.", op, k, k - 1);
    if (fLRUTail && fLRUTail->fLRUNext)
        ICC_Check(1, "%s: successor of last LRU element is non-null.", op);
    if (m != fBlockCount)
        ICC_Check(1, "%s: LRU list count mismatch: expected %ld; found %ld.", op, fBlockCount, m);
    // Requests in the document's line order, without overlaps.
    long r = 0;
    for (TCacheRequest* q = fFirstRequest; q; q = q->fNext) {
        if (r > kCacheAbsoluteMaxRequests)
            ICC_Check(1, "%s: request list count of %ld exceeds absolute maximum.", op, r);
        if (r == 0) {
            if (q->fPrev)
                ICC_Check(1, "%s: first request list element has non-null predecessor.", op);
        } else {
            if (!q->fPrev)
                ICC_Check(1, "%s: request %ld has null predecessor.", op, r);
            if (q->fPrev->fNext != q)
                ICC_Check(1, "%s: predecessor of request %ld doesn't point to it.", op, r);
            // Tested in client lines only. Host lines are not compared, because pending requests
            // may carry numbers from before and after an edit.
            if (q->fClientFirstLine < q->fPrev->fClientFirstLine + q->fPrev->fLineCount)
                ICC_Check(1, "%s: request %ld (start = %ld) has overlapping current predecessor (%ld:%ld).", op, r,
                          q->fClientFirstLine, q->fPrev->fClientFirstLine, q->fPrev->fLineCount);
            if (q->fNext == q->fPrev)
                ICC_Check(1, "%s: request loop: entry %ld points back to entry %ld.", op, r, r - 1);
        }
        if (q->fNext) {
            if (q->fNext->fPrev != q)
                ICC_Check(1, "%s: successor of request #%ld doesn't point to it.", op, r);
        } else if (q != fLastRequest) {
            ICC_Check(1, "%s: request #%ld has null successor.", op, r);
        }
        ++r;
    }
    if (fLastRequest && fLastRequest->fNext)
        ICC_Check(1, "%s: last request has non-null successor.", op);
    if (r != fRequestCount)
        ICC_Check(1, "%s: summary request count (%ld) doesn't match actual count (%ld).", op, fRequestCount, r);
}

// ---- TLocalCacheManager

TLocalCacheManager::TLocalCacheManager(long blockLimit, CTarnvaleDoc* document, int maximumLineLength)
    : TCacheManager(blockLimit, document, maximumLineLength)
{
}

TLocalCacheManager::~TLocalCacheManager() = default;

// Runs the base search for gaps but answers true whatever it found, so true does not prove that
// the lines are there.
bool TLocalCacheManager::GetLinesIntoCache(long first, long count)
{
    TCacheManager::GetLinesIntoCache(first, count);
    return true;
}

TCoreRorudLine* TLocalCacheManager::GetLineForModification(long line, int lock)
{
    // The block is looked up only after the fetch, and null still comes back if the document
    // delivered nothing.
    GetLinesIntoCache(line, 1);
    TCacheBlock* b = FindBlockContaining(line);
    if (!b)
        return nullptr;
    if (lock)
        b->fLocked = 1;
    return b->fLines[line - b->fFirstLine];
}

// Passes the client line on as it is, with no host offset, and keeps no record in the request
// list.
void TLocalCacheManager::RequestLines(long first, long count)
{
    if (fDocument)
        fDocument->RequestLines(first, count, 0, nullptr);
}

// With no requests recorded by this class there is nothing to retire when lines arrive.
long TLocalCacheManager::RemoveLinesFromRequestList(long, long, long)
{
    return 0;
}
