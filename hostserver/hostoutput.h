// The bytes a session has queued for its connection: appended at the end, written from the front.
// Room is added without clearing it (a line reply writes 12 KB into room it has just made), and
// bytes written from the front are dropped by moving the front, not the bytes behind it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

class THostOutput
{
public:
    bool empty() const { return fEnd == fBegin; }
    size_t size() const { return fEnd - fBegin; }
    const char* data() const { return fData.get() + fBegin; }

    // Room for count more bytes after the queued ones; returns where they go. Their values are
    // left as they are: the caller writes them and then Commits what it wrote. The first written
    // bytes of the room are bytes the caller wrote into the room an earlier Reserve gave; they
    // are kept. The room, and pointers into the queued bytes, last until the next Reserve,
    // Append or Consume.
    char* Reserve(size_t count, size_t written = 0)
    {
        if (fCapacity - fEnd < count) {
            const size_t queued = size();
            const size_t kept = queued + written;
            if (fBegin > 0 && fCapacity - queued >= count && kept <= fCapacity / 2) {
                // Mostly written already: the rest moves to the front instead of the storage growing.
                std::memmove(fData.get(), fData.get() + fBegin, kept);
            } else {
                const size_t capacity = std::max(queued + count, fCapacity + fCapacity / 2);
                std::unique_ptr<char[]> grown(new char[capacity]);
                if (kept > 0)
                    std::memcpy(grown.get(), fData.get() + fBegin, kept);
                fData = std::move(grown);
                fCapacity = capacity;
            }
            fBegin = 0;
            fEnd = queued;
        }
        return fData.get() + fEnd;
    }
    // Adds count bytes written into the room Reserve gave.
    void Commit(size_t count) { fEnd += count; }
    void Append(const char* bytes, size_t count)
    {
        if (count == 0)
            return;
        std::memcpy(Reserve(count), bytes, count);
        fEnd += count;
    }
    void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }
    // Drops count bytes from the front (they were written).
    void Consume(size_t count)
    {
        fBegin += std::min(count, size());
        if (fBegin == fEnd)
            fBegin = fEnd = 0;
    }
    // The queued bytes, leaving none.
    std::string Take()
    {
        std::string bytes(data(), size());
        fBegin = fEnd = 0;
        return bytes;
    }

private:
    std::unique_ptr<char[]> fData;
    size_t fCapacity = 0;
    size_t fBegin = 0;
    size_t fEnd = 0;
};
