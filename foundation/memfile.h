// TMemoryFile: a growable in-memory byte file (the code and data areas of compiled scripts), and
// byte-order reversal of 32-bit and 16-bit numbers.
#pragma once

#include "platform/core/byteorder.h"

#include <cstdint>

class TMemoryFile {
public:
    // What Write answers when it could not store the bytes.
    static constexpr int kWriteFailed = -1;

    // Starts with a zero-filled buffer of 512 bytes.
    TMemoryFile();
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;
    virtual ~TMemoryFile();

    // Writes count bytes at the position and returns the position before the write; when there
    // is no buffer or it cannot grow, nothing is written and the result is kWriteFailed.
    virtual int Write(const void* bytes, int count);
    // Copies min(count, size - position) bytes from the position; the position does not move.
    virtual int Read(void* destination, int count);
    // Sets the position, held within 0..size.
    virtual void Seek(int position);
    virtual int FileSize() const;
    virtual char* GetBuffer() const;
    // Takes over a heap buffer (malloc) of count bytes as the contents.
    virtual void SetBuffer(char* buffer, int count);
    // Frees the buffer; later writes fail.
    virtual void Close();
    virtual int Pos() const;
    // Position and size 0; the buffer stays.
    virtual void Reset();

    int GetCapacity() const { return fCapacity; }

private:
    int fSize;
    int fCapacity;
    char* fBuffer;
    int fGrowthStep;
    int fPosition;
};

// The value with its bytes in reverse order.
inline uint32_t BSWAPL(uint32_t value) { return SwapBytes32(value); }
inline uint16_t BSWAPS(uint16_t value) { return SwapBytes16(value); }
