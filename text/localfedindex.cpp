// The local file editor's index: its blocks in either form, the chunks loading carves packed
// blocks from, and the chunks owned line copies are made in.
#include "text/localfed.h"

#include "text/bulkmem.h"
#include "text/localfedparts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

// Owned line copies are carved out of chunks of kTextChunkBytes aligned to their size, so that a
// copy's chunk is found from its address. A chunk counts its live copies: it is given back when
// its editor has moved on to another chunk and its last copy goes, and it is used again from its
// start when its last copy goes while it is still the editor's chunk. A replace across a large
// file thus makes its million copies without a million allocations, and dropping the index gives
// the memory back by the chunk.
struct TLocalTextChunk {
    size_t used;        // bytes handed out, the header included
    int64_t live;       // copies not yet freed
    bool closed;        // the editor takes no more copies from it
};

namespace {

const size_t kTextChunkBytes = bulkmem::kHugePage;
const size_t kTextChunkHeader = 64;
static_assert(sizeof(TLocalTextChunk) <= kTextChunkHeader, "the chunk header fits its place");
static_assert(kTextChunkBytes - kTextChunkHeader >= bulkmem::Room(static_cast<size_t>(localfed::kLargestLineLength) + 1), "every line fits a chunk");

TLocalTextChunk* ChunkOf(const char* copy)
{
    return reinterpret_cast<TLocalTextChunk*>(reinterpret_cast<uintptr_t>(copy) & ~static_cast<uintptr_t>(kTextChunkBytes - 1));
}

void UnmapTextChunk(TLocalTextChunk* chunk)
{
    chunk->~TLocalTextChunk();
    bulkmem::Unmap(chunk, kTextChunkBytes);
}

} // namespace

// Frees an owned copy made by TLocalFileEditor::NewLineCopy, which holds length bytes and its line
// end (at most as many as it was made for).
void localfed::FreeLineCopy(char* copy, int32_t length)
{
    bulkmem::Poison(copy, static_cast<size_t>(std::max(length, 0)) + 1);
    TLocalTextChunk* chunk = ChunkOf(copy);
    if (--chunk->live > 0)
        return;
    if (chunk->closed)
        UnmapTextChunk(chunk);
    else
        chunk->used = kTextChunkHeader;
}

// ---------------------------------------------------------------------------------------------
// TLocalEditBlock

TLocalEditBlock::TLocalEditBlock()
    : fLines(new TLocalLineDescriptor[kLocalLinesPerBlock]())
{
}

TLocalEditBlock::~TLocalEditBlock()
{
    if (!fLines)
        return;   // a packed block has file lines only
    for (int32_t i = 0; i < fCount; ++i)
        if (fLines[i].Kind() == TLocalLineDescriptor::kKindOwned)
            localfed::FreeLineCopy(fLines[i].Text(), fLines[i].Length());
    delete[] fLines;
}

bool TLocalEditBlock::Unpack()
{
    if (fLines)
        return true;
    TLocalLineDescriptor* lines = new (std::nothrow) TLocalLineDescriptor[kLocalLinesPerBlock]();
    if (!lines)
        return false;
    for (int32_t i = 0; i < fCount; ++i)
        lines[i] = Line(i);
    fLines = lines;
    return true;
}

const size_t TLocalEditBlock::kPackedBytes =
    (sizeof(TLocalEditBlock) + sizeof(uint16_t) * kLocalLinesPerLoadedBlock + 7) / 8 * 8;

// A run of block slots handed out in order by one loader. It is unmapped when it is closed (the
// loader takes no more slots from it) and its last block has been deleted.
struct TLocalBlockChunk {
    int64_t used = 0;        // slots handed out
    int64_t live = 0;        // blocks not yet deleted
    bool closed = false;
    int64_t capacity = 0;    // slots for blocks; a loader's read pieces may take the rest
    TLocalEditBlock* Slot(int64_t i)
    {
        return reinterpret_cast<TLocalEditBlock*>(reinterpret_cast<char*>(this) + kHeader +
                                                  static_cast<size_t>(i) * TLocalEditBlock::kPackedBytes);
    }
    static const size_t kHeader = (sizeof(int64_t) * 4 + alignof(TLocalEditBlock) - 1) / alignof(TLocalEditBlock) *
                                  alignof(TLocalEditBlock);
};

namespace {

// Chunks are mapped in 4 MB pieces aligned to 2 MB, which the system may back with huge pages: a
// large file's index then costs a few page faults instead of one per 4 KB.
const size_t kChunkBytes = 4u << 20;
const size_t kChunkAlignment = 2u << 20;
const int64_t kBlocksPerChunk = static_cast<int64_t>((kChunkBytes - TLocalBlockChunk::kHeader) / TLocalEditBlock::kPackedBytes);

void* MapChunk(bool huge)
{
    return bulkmem::Map(kChunkBytes, kChunkAlignment, huge);
}

void UnmapChunk(TLocalBlockChunk* chunk)
{
    chunk->~TLocalBlockChunk();
    bulkmem::Unmap(chunk, kChunkBytes);
}

} // namespace

void TLocalEditBlock::CloseChunk(TLocalBlockChunk*& chunk)
{
    if (!chunk)
        return;
    chunk->closed = true;
    if (chunk->live == 0)
        UnmapChunk(chunk);
    chunk = nullptr;
}

namespace {

TLocalBlockChunk* NewChunk(bool huge = true)
{
    void* memory = MapChunk(huge);
    if (!memory)
        return nullptr;
    TLocalBlockChunk* chunk = new (memory) TLocalBlockChunk;
    chunk->capacity = kBlocksPerChunk;
    bulkmem::Poison(chunk->Slot(0), static_cast<size_t>(kBlocksPerChunk) * TLocalEditBlock::kPackedBytes);
    return chunk;
}

} // namespace

TLocalEditBlock* TLocalEditBlock::NewInChunk(TLocalBlockChunk*& chunk)
{
    if (chunk && chunk->used >= chunk->capacity)
        CloseChunk(chunk);
    if (!chunk && !(chunk = NewChunk()))
        return nullptr;
    void* slot = chunk->Slot(chunk->used++);
    bulkmem::Unpoison(slot, TLocalEditBlock::kPackedBytes);
    TLocalEditBlock* block = new (slot) TLocalEditBlock(TZeroedMemory());
    block->fChunk = chunk;
    ++chunk->live;
    return block;
}
void TLocalBlockSource::GiveBack(TLocalBlockRun& run)
{
    if (run.chunk) {
        std::lock_guard<std::mutex> hold(fLock);
        run.chunk->live -= run.end - run.next;
        if (run.chunk->live == 0 && run.chunk->closed)
            UnmapChunk(run.chunk);
    }
    run = TLocalBlockRun();
}

bool TLocalBlockSource::Refill(TLocalBlockRun& run)
{
    GiveBack(run);
    std::lock_guard<std::mutex> hold(fLock);
    if (fChunk && fChunk->used >= fChunk->capacity)
        TLocalEditBlock::CloseChunk(fChunk);
    if (!fChunk && !(fChunk = NewChunk(HugeNext())))
        return false;
    const int64_t n = std::min(kSlotsPerRun, fChunk->capacity - fChunk->used);
    run.chunk = fChunk;
    run.next = fChunk->used;
    run.end = run.next + n;
    fChunk->used += n;
    fChunk->live += n;
    return true;
}

bool TLocalBlockSource::HugeNext()
{
    return fChunksMade++ > 0 || fFileBytes >= kSmallPagedFileBytes;
}

char* TLocalBlockSource::PieceRoom(size_t bytes)
{
    std::lock_guard<std::mutex> hold(fLock);
    const int64_t slots = static_cast<int64_t>((bytes + TLocalEditBlock::kPackedBytes - 1) / TLocalEditBlock::kPackedBytes);
    if (fChunk || bytes > kChunkBytes / 4 || !(fChunk = NewChunk(HugeNext())))
        return nullptr;
    fChunk->capacity = kBlocksPerChunk - slots;
    char* room = reinterpret_cast<char*>(fChunk->Slot(fChunk->capacity));
    bulkmem::Unpoison(room, bytes);
    return room;
}

TLocalEditBlock* TLocalEditBlock::NewInRun(TLocalBlockSource& source, TLocalBlockRun& run)
{
    if (run.next >= run.end && !source.Refill(run))
        return nullptr;
    void* slot = run.chunk->Slot(run.next++);
    bulkmem::Unpoison(slot, TLocalEditBlock::kPackedBytes);
    TLocalEditBlock* block = new (slot) TLocalEditBlock(TZeroedMemory());
    block->fChunk = run.chunk;
    return block;
}

void TLocalEditBlock::operator delete(TLocalEditBlock* block, std::destroying_delete_t)
{
    TLocalBlockChunk* chunk = block->fChunk;
    block->~TLocalEditBlock();
    if (!chunk) {
        ::operator delete(block);
        return;
    }
    bulkmem::Poison(block, TLocalEditBlock::kPackedBytes);
    if (--chunk->live == 0 && chunk->closed)
        UnmapChunk(chunk);
}
// ---------------------------------------------------------------------------------------------
// Owned line copies

char* TLocalFileEditor::NewLineCopy(int32_t length)
{
    const size_t size = static_cast<size_t>(std::max(length, 0)) + 1;   // the text and its line end
    const size_t room = bulkmem::Room(size);
    if (fTextChunk && fTextChunk->used + room > kTextChunkBytes)
        CloseTextChunk();
    if (!fTextChunk) {
        // An editor's first chunk is left in small pages, of which only those used are ever
        // touched; an editor that fills one goes on in huge pages.
        void* memory = bulkmem::Map(kTextChunkBytes, kTextChunkBytes, fTextChunksMade > 0);
        if (!memory)
            return nullptr;
        fTextChunk = new (memory) TLocalTextChunk{kTextChunkHeader, 0, false};
        bulkmem::Poison(static_cast<char*>(memory) + kTextChunkHeader, kTextChunkBytes - kTextChunkHeader);
        ++fTextChunksMade;
    }
    char* copy = reinterpret_cast<char*>(fTextChunk) + fTextChunk->used;
    if (!TLocalLineDescriptor::FitsText(copy))
        return nullptr;
    fTextChunk->used += room;
    ++fTextChunk->live;
    bulkmem::Unpoison(copy, size);
    copy[size - 1] = localfed::kLineEndOfType;
    return copy;
}

void TLocalFileEditor::CloseTextChunk()
{
    if (!fTextChunk)
        return;
    fTextChunk->closed = true;
    if (fTextChunk->live == 0)
        UnmapTextChunk(fTextChunk);
    fTextChunk = nullptr;
}
