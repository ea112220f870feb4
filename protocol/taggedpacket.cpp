/*
 * Builds and reads tagged bodies over one pair of pointers: fBytes is what the readers use, and
 * fOwned is set when the packet holds its own buffer, so a packet can be read while it is being
 * built. Adding entries moves fUsedBytes and fTagCount forward, and GetPacket stores the count in
 * the header last. Lookups, the well-formed check and the iterator all step through entries with
 * EntryAt, which does the bounds checks for them. Overflow is sticky, so a builder may make a
 * series of adds and test the outcome once at the end.
 */
#include "protocol/taggedpacket.h"

#include "platform/core/byteorder.h"
#include "protocol/framing.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const int64_t kMaxBodyBytes = kMaxMessageBodyLength;

// Adds 3 and clears the two low bits: 0 stays 0, 4 stays 4, 5 becomes 8. The 64-bit type keeps
// lengths near the int32_t limit from overflowing.
int64_t RoundUp4(int64_t n) { return (n + 3) & ~int64_t(3); }

} // namespace

// ---------------------------------------------------------------------------------------------
// TTaggedYarloPacket

TTaggedYarloPacket::TTaggedYarloPacket(int32_t txCode, int32_t word1, DWORD trackingWord, int32_t capacityWords)
    : fBuilding(true)
{
    int64_t bytes = (int64_t(capacityWords) + 4) * 4;
    // The sign needs its own test: a capacity of -1 gives (-1 + 4) * 4 = 12 bytes, which passes
    // the size limit but cannot hold the header.
    if (capacityWords < 0 || bytes > kMaxBodyBytes) {
        fOverflow = true;
        return;
    }
    // The buffer starts zeroed, so header word 3 reads 0 until GetPacket fills it in.
    fOwned = new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]();
    if (!fOwned) {
        fOverflow = true;
        return;
    }
    fBytes = fOwned;
    fCapacityBytes = static_cast<int32_t>(bytes);
    WriteBE32(fOwned, static_cast<uint32_t>(txCode));
    WriteBE32(fOwned + 4, static_cast<uint32_t>(word1));
    std::memcpy(fOwned + 8, &trackingWord, 4);
    fUsedBytes = kTaggedHeaderLength;
}

// The caller must keep the body alive as long as this packet. On a null body or negative length
// the fields keep their defaults, so the readers report zeros and absent tags.
TTaggedYarloPacket::TTaggedYarloPacket(const void* body, int32_t byteLength)
{
    if (!body || byteLength < 0)
        return;
    fBytes = static_cast<const unsigned char*>(body);
    fUsedBytes = byteLength;
    // The count is taken as received, without a check; the entry loops stop at the first entry
    // that does not fit, whatever it claims.
    if (fUsedBytes >= kTaggedHeaderLength)
        fTagCount = static_cast<int32_t>(ReadBE32(fBytes + 12));
}

// The count comes from the member, not from header word 3, which is still 0 in a body whose
// GetPacket has not been called. The new buffer is the used length rounded up to whole words,
// which leaves no room for another entry.
TTaggedYarloPacket::TTaggedYarloPacket(const TTaggedYarloPacket& other)
    : fTagCount(other.fTagCount), fOverflow(other.fOverflow), fBuilding(other.fBuilding)
{
    if (!other.fBytes || other.fUsedBytes <= 0)
        return;
    int64_t bytes = RoundUp4(other.fUsedBytes);
    fOwned = new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]();
    if (!fOwned) {
        fOverflow = true;
        fTagCount = 0;
        return;
    }
    std::memcpy(fOwned, other.fBytes, static_cast<size_t>(other.fUsedBytes));
    fBytes = fOwned;
    fUsedBytes = other.fUsedBytes;
    fCapacityBytes = static_cast<int32_t>(bytes);
}

TTaggedYarloPacket::~TTaggedYarloPacket()
{
    delete[] fOwned;
}

int32_t TTaggedYarloPacket::GetTXCode() const
{
    // Without a buffer fUsedBytes is 0, so this length test also guards the null pointer.
    return fUsedBytes >= 4 ? static_cast<int32_t>(ReadBE32(fBytes)) : 0;
}

int32_t TTaggedYarloPacket::GetHeaderWord1() const
{
    return fUsedBytes >= 8 ? static_cast<int32_t>(ReadBE32(fBytes + 4)) : 0;
}

DWORD TTaggedYarloPacket::GetTrackingWord() const
{
    DWORD word = 0;
    // A byte copy works at any alignment, which a wrapped body does not promise.
    if (fUsedBytes >= kTXHeaderLength)
        std::memcpy(&word, fBytes + 8, 4);
    return word;
}

int32_t TTaggedYarloPacket::GetTagCount() const
{
    return fTagCount;
}

BOOL TTaggedYarloPacket::AddTaggedValue(int32_t tag, int32_t value)
{
    unsigned char bytes[4];
    WriteBE32(bytes, static_cast<uint32_t>(value));
    return AddTaggedValue(tag, bytes, 4);
}

BOOL TTaggedYarloPacket::AddTaggedValue(int32_t tag, const void* bytes, int32_t byteCount)
{
    // A packet that wraps a received body is refused here without being marked as overflowed.
    if (!fBuilding || fOverflow || !fOwned)
        return FALSE;
    // Bad arguments count as overflow, so a caller who ignores this result still gets null from
    // GetPacket. A null pointer with zero bytes is a valid empty value.
    if (byteCount < 0 || (byteCount > 0 && !bytes)) {
        fOverflow = true;
        return FALSE;
    }
    int64_t needed = 8 + RoundUp4(byteCount);
    if (fUsedBytes + needed > fCapacityBytes) {
        fOverflow = true;
        return FALSE;
    }
    unsigned char* entry = fOwned + fUsedBytes;
    WriteBE32(entry, static_cast<uint32_t>(tag));
    WriteBE32(entry + 4, static_cast<uint32_t>(byteCount));
    if (byteCount > 0)
        std::memcpy(entry + 8, bytes, static_cast<size_t>(byteCount));
    // Clears the fill bytes: a 5-byte value needs 8 + 8 = 16 bytes, so 16 - 8 - 5 = 3 zeros follow
    // it.
    std::memset(entry + 8 + byteCount, 0, static_cast<size_t>(needed - 8 - byteCount));
    fUsedBytes += static_cast<int32_t>(needed);
    ++fTagCount;
    return TRUE;
}

BOOL TTaggedYarloPacket::AddTaggedValue(int32_t tag, const CString& text)
{
    return AddTaggedValue(tag, text.GetString(), text.GetLength());
}

// The next offset is clamped to the body's end, as the last entry may lack its fill: a 1-byte
// value in an entry at 16 of a 25-byte body gives 25, not 28.
bool TTaggedYarloPacket::EntryAt(int32_t pos, int32_t* tag, int32_t* length, int32_t* next) const
{
    if (!fBytes || pos < kTaggedHeaderLength || int64_t(pos) + 8 > fUsedBytes)
        return false;
    int32_t n = static_cast<int32_t>(ReadBE32(fBytes + pos + 4));
    // Compares with the bytes left instead of adding n to the offset, so a length of 0x7FFFFFFF
    // cannot wrap round.
    if (n < 0 || int64_t(n) > int64_t(fUsedBytes) - pos - 8)
        return false;
    *tag = static_cast<int32_t>(ReadBE32(fBytes + pos));
    *length = n;
    *next = static_cast<int32_t>(std::min<int64_t>(pos + 8 + RoundUp4(n), fUsedBytes));
    return true;
}

// Entries start after the header, so offset 0 is free to mean "not found".
int32_t TTaggedYarloPacket::FindTag(int32_t tag) const
{
    int32_t pos = kTaggedHeaderLength;
    for (int32_t seen = 0; seen < fTagCount; ++seen) {
        int32_t entryTag, length, next;
        if (!EntryAt(pos, &entryTag, &length, &next))
            return 0;
        if (entryTag == tag)
            return pos;
        pos = next;
    }
    return 0;
}

BOOL TTaggedYarloPacket::RetrieveValue(int32_t tag, int32_t* value) const
{
    int32_t pos = FindTag(tag);
    if (!pos)
        return FALSE;
    // FindTag has already checked this length against the body, so the value can be read without
    // another test.
    int32_t length = static_cast<int32_t>(ReadBE32(fBytes + pos + 4));
    uint32_t v = 0;
    if (length > 0) {
        // The first four bytes from the value on: value bytes, then fill bytes, never past the body.
        for (int32_t i = 0; i < 4; ++i) {
            int32_t at = pos + 8 + i;
            v = (v << 8) | (at < fUsedBytes ? fBytes[at] : 0u);
        }
    }
    if (value)
        *value = static_cast<int32_t>(v);
    return TRUE;
}

BOOL TTaggedYarloPacket::RetrieveValue(int32_t tag, void* buffer, int32_t bufferSize, int32_t* length) const
{
    int32_t pos = FindTag(tag);
    if (!pos)
        return FALSE;
    int32_t n = static_cast<int32_t>(ReadBE32(fBytes + pos + 4));
    // Stored before the size test, so a caller can learn the needed size from a refused call or
    // from one with a null buffer.
    if (length)
        *length = n;
    if (buffer) {
        if (n > bufferSize)
            return FALSE;
        if (n > 0)
            std::memcpy(buffer, fBytes + pos + 8, static_cast<size_t>(n));
    }
    return TRUE;
}

BOOL TTaggedYarloPacket::RetrieveValue(int32_t tag, CString* text) const
{
    int32_t pos = FindTag(tag);
    if (!pos)
        return FALSE;
    int32_t n = static_cast<int32_t>(ReadBE32(fBytes + pos + 4));
    if (text)
        *text = CString(reinterpret_cast<const char*>(fBytes + pos + 8), n);
    return TRUE;
}

// The pointer stays owned by the packet. After further adds, call this again, since the count in
// the header is brought up to date here and nowhere else.
DWORD* TTaggedYarloPacket::GetPacket()
{
    if (!fBuilding || fOverflow || !fOwned)
        return nullptr;
    WriteBE32(fOwned + 12, static_cast<uint32_t>(fTagCount));
    return reinterpret_cast<DWORD*>(fOwned);
}

BOOL TTaggedYarloPacket::IsWellFormed() const
{
    if (!fBytes || fUsedBytes < kTaggedHeaderLength || fTagCount < 0)
        return FALSE;
    int32_t pos = kTaggedHeaderLength;
    for (int32_t seen = 0; seen < fTagCount; ++seen) {
        int32_t tag, length, next;
        if (!EntryAt(pos, &tag, &length, &next))
            return FALSE;
        pos = next;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// TTaggedPacketTagIterator

TTaggedPacketTagIterator::TTaggedPacketTagIterator(const TTaggedYarloPacket* packet, int32_t tag)
    : fPacket(packet), fTag(tag)
{
}

TTaggedPacketTagIterator::~TTaggedPacketTagIterator()
{
    if (fOwnsPacket)
        delete fPacket;
}

// Runs on first use, not in the constructor, so entries added to the packet in between are still
// seen.
void TTaggedPacketTagIterator::Start()
{
    if (fPosition != 0 || !fPacket)
        return;
    // Position 0 means "not started", so the end must not be 0 even for an empty body.
    int32_t end = std::max(fPacket->fUsedBytes, kTaggedHeaderLength);
    if (fTag != 0) {
        // FindTag stops at the stated tag count, while Seek goes on to the end of the bytes.
        int32_t pos = fPacket->FindTag(fTag);
        fPosition = pos ? pos : end;
    } else {
        fPosition = kTaggedHeaderLength;
    }
}

bool TTaggedPacketTagIterator::Seek(int32_t* tag, int32_t* length, int32_t* next)
{
    Start();
    if (!fPacket)
        return false;
    int32_t end = std::max(fPacket->fUsedBytes, kTaggedHeaderLength);
    while (fPosition < end) {
        if (!fPacket->EntryAt(fPosition, tag, length, next)) {
            fPosition = end;   // a broken entry ends the walk
            return false;
        }
        // Leaves fPosition on the match, because NextValue still needs it to locate the value
        // before stepping on.
        if (fTag == 0 || *tag == fTag)
            return true;
        fPosition = *next;
    }
    return false;
}

BOOL TTaggedPacketTagIterator::NextValue(const char** value, int32_t* length)
{
    int32_t tag, n, next;
    if (!Seek(&tag, &n, &next))
        return FALSE;
    if (value)
        *value = reinterpret_cast<const char*>(fPacket->fBytes + fPosition + 8);
    if (length)
        *length = n;
    fPosition = next;
    return TRUE;
}

BOOL TTaggedPacketTagIterator::NextValue(CString* text)
{
    const char* value;
    int32_t n;
    if (!NextValue(&value, &n))
        return FALSE;
    if (text)
        *text = CString(value, n);
    return TRUE;
}

BOOL TTaggedPacketTagIterator::NextValue(int32_t* value)
{
    const char* bytes;
    int32_t n;
    int32_t result = 0;
    BOOL ok = FALSE;
    if (NextValue(&bytes, &n)) {
        if (n == 4) {
            result = static_cast<int32_t>(ReadBE32(bytes));
            ok = TRUE;
        } else if (n == 2) {
            result = ReadBE16(bytes);
            ok = TRUE;
        }
    }
    if (value)
        *value = result;
    return ok;
}

// The tag filter is not applied here: after a filtered NextValue, this reports whatever entry
// comes next.
int32_t TTaggedPacketTagIterator::NextTag()
{
    Start();
    int32_t tag, length, next;
    if (!fPacket || !fPacket->EntryAt(fPosition, &tag, &length, &next))
        return 0;
    return tag;
}

TTaggedPacketTagIterator* TTaggedPacketTagIterator::Clone() const
{
    // The copy holds the same bytes at the same offsets, so the saved position stays valid in it.
    // The caller must delete the clone, which then deletes the copy.
    TTaggedYarloPacket* copy = fPacket ? new TTaggedYarloPacket(*fPacket) : nullptr;
    TTaggedPacketTagIterator* clone = new TTaggedPacketTagIterator(copy, fTag);
    clone->fOwnsPacket = copy != nullptr;
    clone->fPosition = fPosition;
    return clone;
}
