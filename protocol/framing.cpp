/*
 * Turns message bodies into length-prefixed byte strings and a received byte stream back into
 * bodies. The assembler alternates between filling fPrefix and filling fBody, carries a partly
 * read piece over from one Feed call to the next, and moves each finished body to the fComplete
 * queue, where NextMessage takes it out. An oversized length stops Feed until Reset, but bodies
 * queued before it can still be fetched.
 */
#include "protocol/framing.h"

#include "platform/core/byteorder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A body buffer grows as its bytes arrive, so a length prefix alone reserves at most this much.
const size_t kInitialBodyReserve = 64 * 1024;

} // namespace

void WriteFramePrefix(unsigned char prefix[4], uint32_t bodyLength)
{
    WriteBE32(prefix, bodyLength);
}

CString FrameMessage(const void* body, int32_t bodyLength)
{
    // Such input is framed as an empty body, 00 00 00 00, which the assembler skips without
    // yielding a message.
    if (bodyLength < 0 || (bodyLength > 0 && !body))
        bodyLength = 0;
    unsigned char prefix[4];
    WriteFramePrefix(prefix, static_cast<uint32_t>(bodyLength));
    CString framed(reinterpret_cast<const char*>(prefix), 4);
    framed.Append(static_cast<const char*>(body), bodyLength);
    return framed;
}

CString MakeBareHeader(int32_t txCode, DWORD trackingWord, int32_t word1)
{
    unsigned char header[kTXHeaderLength];
    WriteBE32(header, static_cast<uint32_t>(txCode));
    WriteBE32(header + 4, static_cast<uint32_t>(word1));
    // Copied as it lies in memory, so a little-endian machine sends 0xFFFF0001 as 01 00 FF FF.
    std::memcpy(header + 8, &trackingWord, 4);
    return CString(reinterpret_cast<const char*>(header), kTXHeaderLength);
}

TMessageAssembler::TMessageAssembler(uint32_t maxBodyLength)
    : fMaxBodyLength(std::min<uint32_t>(maxBodyLength, 0x7FFFFFFFu))
{
}

BOOL TMessageAssembler::Feed(const void* bytes, size_t count)
{
    if (fBroken)
        return FALSE;
    const char* p = static_cast<const char*>(bytes);
    if (!p)
        count = 0;
    while (count > 0) {
        if (!fReadingBody) {
            size_t take = std::min<size_t>(4 - fPrefixRead, count);
            std::memcpy(fPrefix + fPrefixRead, p, take);
            fPrefixRead += static_cast<int32_t>(take);
            p += take;
            count -= take;
            if (fPrefixRead < 4)
                break;
            // Cleared before the length is judged, so a skipped length leaves the assembler ready
            // for a new prefix.
            fPrefixRead = 0;
            uint32_t length = ReadBE32(fPrefix);
            // Must come before the bound check: 0xFFFFFFFB is skipped as -5, though as an unsigned
            // number it is above any bound.
            if (static_cast<int32_t>(length) <= 0)
                continue;   // an empty or negative length: read the next prefix
            if (length > fMaxBodyLength) {
                fBroken = true;
                fRejectedLength = length;
                return FALSE;
            }
            fReadingBody = true;
            fBodyLength = length;
            fBody.Empty();
            fBody.str().reserve(std::min<size_t>(length, kInitialBodyReserve));
        } else {
            size_t have = static_cast<size_t>(fBody.GetLength());
            size_t take = std::min<size_t>(fBodyLength - have, count);
            fBody.Append(p, static_cast<int>(take));
            p += take;
            count -= take;
            if (static_cast<uint32_t>(fBody.GetLength()) == fBodyLength) {
                fComplete.push_back(std::move(fBody));
                fBody = CString();
                fReadingBody = false;
            }
        }
    }
    return TRUE;
}

size_t TMessageAssembler::BytesWanted() const
{
    if (fBroken)
        return 0;
    if (fReadingBody)
        return fBodyLength - static_cast<size_t>(fBody.GetLength());
    return static_cast<size_t>(4 - fPrefixRead);
}

BOOL TMessageAssembler::NextMessage(CString* body)
{
    if (fComplete.empty())
        return FALSE;
    // A null body drops the oldest message.
    if (body)
        *body = std::move(fComplete.front());
    fComplete.pop_front();
    return TRUE;
}

BOOL TMessageAssembler::IsIdle() const
{
    return !fReadingBody && fPrefixRead == 0;
}

// fMaxBodyLength is kept, so the new stream is held to the same bound.
void TMessageAssembler::Reset()
{
    fPrefixRead = 0;
    fReadingBody = false;
    fBodyLength = 0;
    fBody = CString();
    fComplete.clear();
    fBroken = false;
    fRejectedLength = 0;
}
