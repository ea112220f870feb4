/*
 * Queues bytes in a fixed block: Add copies in what fits and returns that count, ReadFromBuffer
 * exposes the oldest unbroken run without removing it, and Consume then releases it. The write
 * position tells the states apart: equal to the read position means empty, and -1 means written up
 * to the end with nothing yet at the front.
 */
#include "host/ringbuf.h"

#include <algorithm>
#include <cstring>
#include <new>

CRingBuffer::CRingBuffer(long capacity)
{
    if (capacity > 0) {
        fStorage = new (std::nothrow) BYTE[static_cast<size_t>(capacity)];
        if (fStorage)
            fCapacity = capacity;
    }
}

CRingBuffer::~CRingBuffer()
{
    delete[] fStorage;
}

long CRingBuffer::Add(const void* bytes, long count)
{
    if (!fStorage || count <= 0)
        return 0;
    const BYTE* from = static_cast<const BYTE*>(bytes);
    long added = 0;
    if (fWritePosition >= fReadPosition) {
        long n = std::min(count, fCapacity - fWritePosition);
        std::memcpy(fStorage + fWritePosition, from, static_cast<size_t>(n));
        fWritePosition += n;
        added = n;
        if (fWritePosition == fCapacity)
            fWritePosition = -1;
    }
    long writeAt = fWritePosition < 0 ? 0 : fWritePosition;
    if (added < count && writeAt < fReadPosition) {
        // One byte stays free before the read position, because equal positions mean empty. With
        // capacity 10, read 4 and write 8, adding 7 stores 2 at the end and 3 at the front.
        long room = fReadPosition - writeAt - 1;
        long n = std::min(count - added, std::max(room, 0L));
        if (n > 0) {
            std::memcpy(fStorage + writeAt, from + added, static_cast<size_t>(n));
            fWritePosition = writeAt + n;
            added += n;
        }
    }
    fHighWaterMark = std::max(fHighWaterMark, GetCount());
    return added;
}

long CRingBuffer::GetCount() const
{
    if (fWritePosition >= fReadPosition)
        return fWritePosition - fReadPosition;
    if (fWritePosition < 0)
        return fCapacity - fReadPosition;
    return fCapacity - fReadPosition + fWritePosition;
}

long CRingBuffer::GetFreeSpace() const
{
    if (!fStorage)
        return 0;
    if (fWritePosition < 0)
        return fReadPosition > 0 ? fReadPosition - 1 : 0;
    if (fWritePosition >= fReadPosition)
        return (fCapacity - fWritePosition) + (fReadPosition > 0 ? fReadPosition - 1 : 0);
    return fReadPosition - fWritePosition - 1;
}

long CRingBuffer::ReadFromBuffer(const BYTE** data) const
{
    if (data)
        *data = fStorage ? fStorage + fReadPosition : nullptr;
    if (fWritePosition == fReadPosition)
        return 0;
    if (fWritePosition > fReadPosition)
        return fWritePosition - fReadPosition;
    // Wrapped data takes two rounds: this run up to the end, then, after Consume, the part at the
    // front.
    return fCapacity - fReadPosition;
}

void CRingBuffer::Consume(long count)
{
    count = std::min(count, GetCount());
    if (count <= 0)
        return;
    fReadPosition = (fReadPosition + count) % fCapacity;
    // When the read position wraps to 0, a write position left at -1 would make the emptied buffer
    // count as full.
    if (fWritePosition < 0)
        fWritePosition = 0;
}
