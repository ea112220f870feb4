// CRingBuffer: the send queue of a server connection. Bytes are queued at the write position and
// taken from the read position, wrapping at the end of a fixed storage; a write position of -1
// means the writer reached the end of the storage and goes on at 0. The write position never
// catches up with the read position from behind.
#pragma once

#include "platform/core/types.h"

class CRingBuffer {
public:
    // Storage of capacity bytes; when the allocation fails the capacity reads 0.
    explicit CRingBuffer(long capacity);
    ~CRingBuffer();
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // Queues as many of the count bytes as fit; returns the number queued.
    long Add(const void* bytes, long count);
    // Drops up to count bytes from the read position.
    void Consume(long count);
    // The contiguous run at the read position: its start in *data and its length (0 when empty).
    long ReadFromBuffer(const BYTE** data) const;
    // Bytes queued.
    long GetCount() const;
    // Bytes that Add would take now.
    long GetFreeSpace() const;
    // Capacity in bytes.
    long GetSize() const { return fCapacity; }
    // The most bytes ever queued at once.
    long GetHighWaterMark() const { return fHighWaterMark; }

private:
    long fCapacity = 0;
    long fReadPosition = 0;
    long fWritePosition = 0;   // -1: at the end of the storage, continuing at 0
    long fHighWaterMark = 0;
    BYTE* fStorage = nullptr;
};
