#include "hostserver/hostlinereply.h"

#include "hostserver/hostfile.h"
#include "hostserver/hostlines.h"
#include "hostserver/hostoutput.h"
#include "platform/core/byteorder.h"
#include "protocol/framing.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace {

const size_t kRoomAhead = 64 << 10;
// Bytes a line's entry may write past its end: the text of a line walked in a run goes in
// 16-byte pieces, at least three of them, and a zero word follows it.
const size_t kEntrySpill = 48;
static_assert(kEntrySpill <= THostLines::kRunSlack, "a piece of text may be read past the block's end");

void PutEntryHeader(char* at, int32_t tag, size_t length)
{
    WriteBE32(at, static_cast<uint32_t>(tag));
    WriteBE32(at + 4, static_cast<uint32_t>(length));
}

// The header of a line value entry, in one store where the byte order allows.
inline void PutLineEntryHeader(char* at, uint32_t length)
{
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t header = (uint64_t{__builtin_bswap32(length)} << 32) | __builtin_bswap32(static_cast<uint32_t>(tagLineValue));
        std::memcpy(at, &header, 8);
    } else {
        PutEntryHeader(at, tagLineValue, length);
    }
}

// Where the walk over a run of lines stands: the next line's length word, its first byte, and
// where its entry goes.
struct TRunCursor {
    const uint16_t* word;
    uintptr_t next;
    char* d;
};

// Writes the entries of the run's lines from c on while each lies whole in the block (before
// textEnd) and its entry ends by limit; c is left at the first line that does not (or at
// wordsEnd). The walk keeps everything it needs in registers: the checks that end it are the
// only ones a line costs. Each text is copied in 16-byte pieces (the block may be read a little
// past its end, the entry's room written a little past its end).
inline void WriteRunEntries(TRunCursor& c, const uint16_t* const wordsEnd, const uintptr_t textEnd, const char* const limit)
{
    const uint16_t* word = c.word;
    uintptr_t next = c.next;
    char* d = c.d;
    // One line's entry: its header, its text in 16-byte pieces (three cover most lines; longer
    // ones take more) and its fill bytes cleared after.
    auto write = [](char* at, const char* header, const char* from, size_t length) {
        std::memcpy(at, header, 8);
        std::memcpy(at + 8, from, 16);
        std::memcpy(at + 24, from + 16, 16);
        std::memcpy(at + 40, from + 32, 16);
        for (size_t k = 48; k < length; k += 16)
            std::memcpy(at + 8 + k, from + k, 16);
        const uint32_t zero = 0;
        std::memcpy(at + 8 + length, &zero, 4);
    };
    while (word != wordsEnd) {
        const uint32_t w = *word;
        const size_t length = w & THostLines::kRunLongLength;
        const size_t entry = (length + 11) & ~size_t(3);
        if (length == THostLines::kRunLongLength || next + length > textEnd || entry > static_cast<size_t>(limit - d))
            break;
        char header[8];
        PutLineEntryHeader(header, static_cast<uint32_t>(length));
        const size_t step = length + 1 - (w >> 15);
        write(d, header, reinterpret_cast<const char*>(next), length);
        d += entry;
        next += step;
        ++word;
        if (word == wordsEnd || *word != w)
            continue;
        // The lines after it with the same length word (as long, and as joined): the same
        // header, and entries and texts one step apart, so that a line costs only the checks
        // that it lies in the block and its entry ends by the limit.
        const uintptr_t lastNext = textEnd - length;
        const uintptr_t lastEntry = reinterpret_cast<uintptr_t>(limit) - entry;
        do {
            if (next > lastNext || reinterpret_cast<uintptr_t>(d) > lastEntry)
                break;
            write(d, header, reinterpret_cast<const char*>(next), length);
            d += entry;
            next += step;
            ++word;
        } while (word != wordsEnd && *word == w);
    }
    c = {word, next, d};
}

} // namespace

bool AppendLineReply(THostOutput& out, const THostFile& file, const TLineReplySpec& spec)
{
    // Offsets below are from the frame's first byte. Room for the usual budget at once; a larger
    // body (a larger budget, or a first line longer than the budget) grows as its lines are
    // added, so an outsized limit costs nothing ahead.
    size_t room = kFramePrefixLength + kEntrySpill +
                  std::max<size_t>(std::min<size_t>(spec.budget, kRoomAhead), kTaggedHeaderLength + 36);
    char* frame = out.Reserve(room);
    size_t at = kFramePrefixLength;
    // Room for the entry ending at need (and what it may spill past its end).
    auto grow = [&](size_t need) {
        room = std::max(need + kEntrySpill, room + room / 2);
        frame = out.Reserve(room, at);
    };
    char* body = frame + at;
    WriteBE32(body, static_cast<uint32_t>(txGetLines));
    WriteBE32(body + 4, kTXHeaderWord1);
    std::memcpy(body + 8, &spec.tracking, 4);
    at += kTaggedHeaderLength;
    uint32_t entries = 0;
    size_t countAt = 0;
    auto putInt = [&](int32_t tag, int32_t value) {
        PutEntryHeader(frame + at, tag, 4);
        WriteBE32(frame + at + 8, static_cast<uint32_t>(value));
        at += 12;
        ++entries;
        return at - 4;
    };
    if (spec.withFirst)
        putInt(tagFirstLine, spec.first);
    if (spec.withCount)
        countAt = putInt(tagLineCount, 0);
    if (spec.withSerial)
        putInt(tagRequestSerial, spec.serial);
    // The budget counts the fixed entries a reply may carry whether or not they are sent.
    const size_t budget = spec.budget;
    const bool values = spec.withValues;
    size_t used = kTaggedHeaderLength + 12 * static_cast<size_t>(spec.fixedEntries);
    int lines = 0;
    // A line handed over alone (the first of a reply or of a block, an edited line).
    auto visit = [&](std::string_view text) {
        const size_t padded = (text.size() + 3) & ~size_t(3);
        const size_t entry = 8 + padded;
        if (lines > 0 && used + entry > budget)
            return false;
        used += entry;
        ++lines;
        if (!values)
            return true;
        if (at + entry + kEntrySpill > room)
            grow(at + entry);
        char* d = frame + at;
        PutEntryHeader(d, tagLineValue, text.size());
        // The fill bytes: the last word is cleared before the text goes over it.
        if (padded > 0)
            std::memset(d + 4 + padded, 0, 4);
        if (!text.empty())
            std::memcpy(d + 8, text.data(), text.size());
        at += entry;
        return true;
    };
    // The lines that follow one in the file's block, hundreds a reply: found by their lengths,
    // each text copied in 16-byte pieces (the block may be read a little past its end, the
    // entry's room written a little past its end) and its fill bytes cleared after. The state
    // stays in locals: stores into the reply could otherwise be taken to change it.
    auto run = [&](THostLines::TLineRun& r) {
        const uint16_t* const words = r.words;
        const uint16_t* word = words;
        const uint16_t* const wordsEnd = words + r.most;
        // The next line's first byte and the end of the block, as numbers: the first may lie
        // one past the second.
        uintptr_t next = reinterpret_cast<uintptr_t>(r.text);
        const uintptr_t textEnd = next + r.room;
        bool stop = false;
        if (!values) {
            for (; word != wordsEnd; ++word) {
                const size_t length = *word & THostLines::kRunLongLength;
                const size_t entry = (length + 11) & ~size_t(3);
                if (length == THostLines::kRunLongLength || next + length > textEnd)
                    break;
                if (used + entry > budget) {
                    stop = true;
                    break;
                }
                used += entry;
                next += length + 1 - (*word >> 15);
            }
        } else {
            // Lines sent add to the body what they add to the budget: the end of the budget, or
            // of the room when that comes first, is one place in the reply.
            // (A first line longer than the budget lets no more go.)
            auto limitFrom = [&](char* from) {
                return used > budget ? from : from + std::min(budget - used, room - kEntrySpill - at);
            };
            TRunCursor c{word, next, frame + at};
            char* limit = limitFrom(c.d);
            for (;;) {
                WriteRunEntries(c, wordsEnd, textEnd, limit);
                if (c.word == wordsEnd)
                    break;
                // The line that stopped the run: not in the block, or its entry passes the limit,
                // which is the end of the budget (no more lines) or of the room (more is made).
                const size_t length = *c.word & THostLines::kRunLongLength;
                if (length == THostLines::kRunLongLength || c.next + length > textEnd)
                    break;
                const size_t entry = (length + 11) & ~size_t(3);
                used += static_cast<size_t>(c.d - (frame + at));
                at = static_cast<size_t>(c.d - frame);
                if (used + entry > budget) {
                    stop = true;
                    break;
                }
                grow(at + entry);
                c.d = frame + at;
                limit = limitFrom(c.d);
            }
            word = c.word;
            next = c.next;
            used += static_cast<size_t>(c.d - (frame + at));
            at = static_cast<size_t>(c.d - frame);
        }
        const int taken = static_cast<int>(word - words);
        lines += taken;
        r.taken = taken;
        if (taken > 0)
            r.end = r.text + (next - reinterpret_cast<uintptr_t>(r.text)) - ((word[-1] & THostLines::kRunJoined) ? 0 : 1);
        r.stop = stop;
    };
    file.Content().VisitLinesWith(spec.first, spec.count, visit, run);
    const size_t bodyLength = at - kFramePrefixLength;
    if (bodyLength > static_cast<size_t>(kMaxMessageBodyLength))
        return false;
    if (values)
        entries += static_cast<uint32_t>(lines);
    WriteBE32(frame + kFramePrefixLength + 12, entries);
    if (spec.withCount)
        WriteBE32(frame + countAt, static_cast<uint32_t>(lines));
    unsigned char prefix[kFramePrefixLength];
    WriteFramePrefix(prefix, static_cast<uint32_t>(bodyLength));
    std::memcpy(frame, prefix, sizeof prefix);
    out.Commit(at);
    return true;
}
