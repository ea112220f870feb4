// Message framing, both directions: a big-endian 32-bit body length, then the body. Offers the
// prefix and framed-message writers, the 12-byte bare header (keep-alive, interrupt), and
// TMessageAssembler, which takes received bytes in pieces of any size and yields whole bodies.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"
#include "protocol/txcodes.h"

#include <cstddef>
#include <cstdint>
#include <deque>

const int32_t kFramePrefixLength = 4;
// Largest body either end accepts. A longer length prefix means the stream cannot be trusted
// (the connection is to be closed with an error).
const uint32_t kMaxMessageBodyLength = 16u * 1024u * 1024u;

// Writes the 4-byte big-endian length prefix of a body of bodyLength bytes.
void WriteFramePrefix(unsigned char prefix[4], uint32_t bodyLength);
// Prefix and body as one byte string.
CString FrameMessage(const void* body, int32_t bodyLength);
// A bare 12-byte header body {code, word 1, tracking word}: code and word 1 big-endian, the
// tracking word in this machine's order (the keep-alive and the interrupt send tracking word 0).
CString MakeBareHeader(int32_t txCode, DWORD trackingWord = 0, int32_t word1 = kTXHeaderWord1);

class TMessageAssembler {
public:
    explicit TMessageAssembler(uint32_t maxBodyLength = kMaxMessageBodyLength);

    // Takes the next count received bytes. A length prefix of 0, or one that is negative as a
    // signed number, is skipped and the next 4 bytes are read as a new prefix. A length above the
    // bound breaks the stream: the bytes are not taken, and this and every later call return FALSE.
    BOOL Feed(const void* bytes, size_t count);
    // Bytes that would complete the length prefix or the body being read (never 0 unless broken),
    // so that a caller can read exactly up to the end of the current piece.
    size_t BytesWanted() const;

    // Complete bodies, oldest first.
    BOOL HasMessage() const { return !fComplete.empty(); }
    size_t GetMessageCount() const { return fComplete.size(); }
    BOOL NextMessage(CString* body);

    BOOL IsBroken() const { return fBroken; }
    uint32_t GetRejectedLength() const { return fRejectedLength; }   // the length that broke it
    BOOL IsIdle() const;   // between messages: no prefix or body partly read
    // Forgets partial and complete messages and the broken state.
    void Reset();

private:
    uint32_t fMaxBodyLength;
    unsigned char fPrefix[4] = {0, 0, 0, 0};
    int32_t fPrefixRead = 0;      // prefix bytes read so far (0-4)
    bool fReadingBody = false;
    uint32_t fBodyLength = 0;
    CString fBody;                // the body read so far
    std::deque<CString> fComplete;
    bool fBroken = false;
    uint32_t fRejectedLength = 0;
};
