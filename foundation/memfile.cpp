/*
 * Keeps a heap buffer with a size, a capacity and one position shared by reading and writing. The
 * order 0 <= position <= size <= capacity holds throughout: Seek clamps to the size, and Write
 * enlarges the buffer before it moves the position, so no gap of unwritten bytes can arise. A null
 * buffer, after Close or a failed allocation, makes Write fail and Read return 0.
 */
#include "foundation/memfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
const int kGrowthStep = 512;
}

TMemoryFile::TMemoryFile()
    : fSize(0), fCapacity(0), fBuffer(nullptr), fGrowthStep(kGrowthStep), fPosition(0)
{
    fBuffer = static_cast<char*>(calloc(static_cast<size_t>(fGrowthStep), 1));
    if (fBuffer)
        fCapacity = fGrowthStep;
}

TMemoryFile::~TMemoryFile() { Close(); }

int TMemoryFile::Write(const void* bytes, int count)
{
    if (!fBuffer || count < 0 || (count > 0 && !bytes))
        return kWriteFailed;
    if (fCapacity - fPosition < count) {
        // Room is added for the whole count, not just the shortfall. With 512 bytes and the
        // position at 0, writing 600 gives (600 + 511) / 512 = 2 steps and a capacity of 1536. A
        // pointer from GetBuffer may be stale after this.
        int steps = (count + fGrowthStep - 1) / fGrowthStep;
        int capacity = fCapacity + steps * fGrowthStep;
        // On failure the old buffer and its contents stay as they were.
        char* grown = static_cast<char*>(realloc(fBuffer, static_cast<size_t>(capacity)));
        if (!grown)
            return kWriteFailed;
        memset(grown + fCapacity, 0, static_cast<size_t>(capacity - fCapacity));
        fBuffer = grown;
        fCapacity = capacity;
    }
    int before = fPosition;
    if (count > 0)
        memcpy(fBuffer + fPosition, bytes, static_cast<size_t>(count));
    fPosition += count;
    // Overwriting in the middle leaves the size alone; only a write past the end raises it.
    fSize = std::max(fSize, fPosition);
    return before;
}

int TMemoryFile::Read(void* destination, int count)
{
    int available = std::min(count, fSize - fPosition);
    if (available <= 0 || !fBuffer)
        return 0;
    memcpy(destination, fBuffer + fPosition, static_cast<size_t>(available));
    return available;
}

void TMemoryFile::Seek(int position) { fPosition = std::clamp(position, 0, fSize); }

int TMemoryFile::FileSize() const { return fSize; }

char* TMemoryFile::GetBuffer() const { return fBuffer; }

void TMemoryFile::SetBuffer(char* buffer, int count)
{
    // Handing back the current buffer must not free it, as it becomes the contents again.
    if (buffer != fBuffer)
        free(fBuffer);
    fBuffer = buffer;
    fSize = fCapacity = buffer ? std::max(count, 0) : 0;
    fPosition = 0;
}

void TMemoryFile::Close()
{
    free(fBuffer);
    fBuffer = nullptr;
    fSize = fCapacity = fPosition = 0;
}

int TMemoryFile::Pos() const { return fPosition; }

void TMemoryFile::Reset() { fSize = fPosition = 0; }
