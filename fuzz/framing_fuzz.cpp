// Feeds an arbitrary received byte stream to the message assembler in three ways: all at once, in
// pieces whose sizes come from the input, and exactly as much as the assembler asks for each time.
// All three must yield the same messages and the same broken state. The first input byte picks the
// piece sizes and the body-length bound; each message is then read as a tagged packet.
#include "protocol/framing.h"
#include "protocol/taggedpacket.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

struct Result {
    std::vector<CString> messages;
    bool broken = false;
    uint32_t rejected = 0;
};

void Drain(TMessageAssembler& assembler, Result& result)
{
    CString body;
    while (assembler.NextMessage(&body))
        result.messages.push_back(body);
    result.broken = assembler.IsBroken();
    result.rejected = assembler.GetRejectedLength();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;
    // Small bounds make the length check reachable; mode 0 keeps the real bound.
    const uint32_t bound = (mode & 0x80) ? (mode & 0x7F) * 16u : kMaxMessageBodyLength;

    Result whole;
    {
        TMessageAssembler assembler(bound);
        assembler.Feed(stream, length);
        Drain(assembler, whole);
    }

    Result pieces;
    {
        TMessageAssembler assembler(bound);
        size_t pos = 0;
        size_t step = 0;
        while (pos < length) {
            // Piece sizes 1..8 cycling through a pattern chosen by the mode byte.
            size_t n = std::min<size_t>(1 + ((mode + step * 3) % 8), length - pos);
            ++step;
            BOOL ok = assembler.Feed(stream + pos, n);
            pos += n;
            if (!ok)
                break;
        }
        Drain(assembler, pieces);
    }

    Result asked;
    {
        TMessageAssembler assembler(bound);
        size_t pos = 0;
        while (pos < length && !assembler.IsBroken()) {
            size_t wanted = assembler.BytesWanted();
            Check(wanted > 0);
            size_t n = std::min(wanted, length - pos);
            assembler.Feed(stream + pos, n);
            pos += n;
            if (n == wanted && !assembler.IsBroken())
                Check(assembler.IsIdle() || assembler.BytesWanted() > 0);
        }
        Drain(assembler, asked);
    }

    Check(whole.broken == pieces.broken && whole.broken == asked.broken);
    Check(whole.rejected == pieces.rejected && whole.rejected == asked.rejected);
    Check(whole.messages.size() == pieces.messages.size() && whole.messages.size() == asked.messages.size());
    size_t total = 0;
    for (size_t i = 0; i < whole.messages.size(); ++i) {
        Check(whole.messages[i] == pieces.messages[i] && whole.messages[i] == asked.messages[i]);
        Check(whole.messages[i].GetLength() > 0 && static_cast<uint32_t>(whole.messages[i].GetLength()) <= bound);
        total += 4 + static_cast<size_t>(whole.messages[i].GetLength());
    }
    Check(total <= length);

    for (const CString& body : whole.messages) {
        TTaggedYarloPacket packet(body.GetString(), body.GetLength());
        TTaggedPacketTagIterator it(&packet, 0);
        CString value;
        int guard = 0;
        while (it.NextValue(&value) && guard++ < 1000) {
        }
    }
    return 0;
}
