// Tagged packets: the body of most host messages. Four header words (code, word 1, tracking word,
// tag count) and then entries, each: tag (BE32), byte length n (BE32), n value bytes, zero bytes up
// to the next multiple of 4.
//
// TTaggedYarloPacket builds an outgoing body in a buffer it owns, or reads a received body in place
// (the wrap form). TTaggedPacketTagIterator walks the entries of one tag, or of every tag, in order.
//
// Reading is safe on any bytes: every read stays inside the body, an entry whose length is negative
// or runs past the end of the body ends the walk (it and everything after it read as absent), and a
// body shorter than the 16-byte tagged header has no entries.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"
#include "protocol/txcodes.h"

#include <cstdint>

class TTaggedYarloPacket {
public:
    // Build form: room for capacityWords words of entries after the 4 header words. Code and
    // word 1 are written big-endian, the tracking word unchanged. A negative or oversized capacity,
    // or a failed allocation, leaves the packet in the overflow state.
    TTaggedYarloPacket(int32_t txCode, int32_t word1, DWORD trackingWord, int32_t capacityWords);
    // Wrap form: reads a received body of byteLength bytes in place; neither copies nor owns it.
    TTaggedYarloPacket(const void* body, int32_t byteLength);
    // Deep copy that owns its buffer: the used part of the other packet, its length and tag count.
    TTaggedYarloPacket(const TTaggedYarloPacket& other);
    TTaggedYarloPacket& operator=(const TTaggedYarloPacket&) = delete;
    virtual ~TTaggedYarloPacket();

    // Header words; 0 when the body is too short to hold them (or there is no buffer).
    int32_t GetTXCode() const;
    int32_t GetHeaderWord1() const;
    DWORD GetTrackingWord() const;   // in this machine's order, as written
    int32_t GetTagCount() const;     // entries added (building) or header word 3 (reading)

    // Appending entries. Each returns FALSE only for the add that does not fit (nothing is written
    // and the packet overflows); once overflowed every later add does nothing and returns FALSE.
    BOOL AddTaggedValue(int32_t tag, int32_t value);                          // n = 4, big-endian
    BOOL AddTaggedValue(int32_t tag, const void* bytes, int32_t byteCount);   // raw bytes
    BOOL AddTaggedValue(int32_t tag, const CString& text);                    // characters, no terminator

    // Reading the first entry with the tag; each returns whether the tag was found.
    // Integer: the first four value bytes as a big-endian number (bytes the body lacks count as 0;
    // an entry of length 0 reads as 0).
    BOOL RetrieveValue(int32_t tag, int32_t* value) const;
    // Bytes: stores the value's length in *length (when given) and copies the value into buffer
    // (when given). A value longer than bufferSize is refused: nothing is copied, *length holds
    // the real length, and the result is FALSE.
    BOOL RetrieveValue(int32_t tag, void* buffer, int32_t bufferSize, int32_t* length) const;
    // Text: exactly the value's n bytes.
    BOOL RetrieveValue(int32_t tag, CString* text) const;
    BOOL HasTag(int32_t tag) const { return FindTag(tag) != 0; }

    // The finished body, ready to send with GetByteLength() bytes: writes the tag count into header
    // word 3. Null in the overflow state and for a packet that reads a received body.
    DWORD* GetPacket();
    // Bytes of the body: used words x 4 when building; the body's length when reading.
    int32_t GetByteLength() const { return fUsedBytes; }
    BOOL IsOverflowed() const { return fOverflow; }
    // TRUE when the body holds the tagged header and exactly the stated number of entries, each
    // inside the body (trailing bytes after them are allowed).
    BOOL IsWellFormed() const;

    // Start of the body, for readers (null when there is none).
    const unsigned char* GetBytes() const { return fBytes; }

protected:
    friend class TTaggedPacketTagIterator;

    // Byte offset of the first entry with the tag among the first tag-count entries, or 0.
    int32_t FindTag(int32_t tag) const;
    // Whether a whole entry header and value lie inside the body at byte offset pos; gives the
    // entry's tag, its length and the offset of the entry after it.
    bool EntryAt(int32_t pos, int32_t* tag, int32_t* length, int32_t* next) const;

    const unsigned char* fBytes = nullptr;   // the body (owned or wrapped)
    unsigned char* fOwned = nullptr;         // the buffer when the packet owns one
    int32_t fUsedBytes = 0;                  // building: used words x 4; reading: body length
    int32_t fCapacityBytes = 0;              // building: bytes the buffer holds
    int32_t fTagCount = 0;
    bool fOverflow = false;
    bool fBuilding = false;                  // built here (GetPacket allowed)
};

class TTaggedPacketTagIterator {
public:
    // Walks the entries with the tag, or every entry when tag is 0; does not own the packet.
    TTaggedPacketTagIterator(const TTaggedYarloPacket* packet, int32_t tag);
    TTaggedPacketTagIterator(const TTaggedPacketTagIterator&) = delete;
    TTaggedPacketTagIterator& operator=(const TTaggedPacketTagIterator&) = delete;
    virtual ~TTaggedPacketTagIterator();

    // Moves to the next entry of the tag: a pointer to its value bytes inside the packet and its
    // length (either may be null). FALSE when there are no more.
    BOOL NextValue(const char** value, int32_t* length);
    // The same, copied into a text of exactly n bytes.
    BOOL NextValue(CString* text);
    // The same, read as an integer: n 4 big-endian signed, n 2 big-endian unsigned; any other
    // length stores 0 and returns FALSE (the iterator has still moved past the entry).
    BOOL NextValue(int32_t* value);
    // The tag of the entry at the current position without moving; 0 at the end.
    int32_t NextTag();
    // A new iterator that owns a deep copy of the packet, at the same tag and position.
    TTaggedPacketTagIterator* Clone() const;

private:
    void Start();
    // Moves the position to the next entry of the walked tag (skipping others); false at the end.
    bool Seek(int32_t* tag, int32_t* length, int32_t* next);

    const TTaggedYarloPacket* fPacket;
    int32_t fPosition = 0;     // byte offset of the next entry to look at; 0 = not started
    int32_t fTag;
    bool fOwnsPacket = false;
};
