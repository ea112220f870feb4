#include "hostserver/hostlinereply.h"

#include "hostserver/hostfile.h"
#include "hostserver/hostlines.h"
#include "platform/core/byteorder.h"
#include "protocol/framing.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

const size_t kRoomAhead = 64 << 10;

void PutEntryHeader(char* at, int32_t tag, size_t length)
{
    WriteBE32(at, static_cast<uint32_t>(tag));
    WriteBE32(at + 4, static_cast<uint32_t>(length));
}

} // namespace

bool AppendLineReply(std::string& out, const THostFile& file, const TLineReplySpec& spec)
{
    const size_t frameAt = out.size();
    const size_t bodyAt = frameAt + kFramePrefixLength;
    // Room for the usual budget at once; a larger body (a larger budget, or a first line longer
    // than the budget) grows as its lines are added, so an outsized limit costs nothing ahead.
    out.resize(bodyAt + std::max<size_t>(std::min<size_t>(spec.budget, kRoomAhead), kTaggedHeaderLength + 36));
    char* body = out.data() + bodyAt;
    WriteBE32(body, static_cast<uint32_t>(txGetLines));
    WriteBE32(body + 4, kTXHeaderWord1);
    std::memcpy(body + 8, &spec.tracking, 4);
    size_t at = bodyAt + kTaggedHeaderLength;
    uint32_t entries = 0;
    size_t countAt = 0;
    auto putInt = [&](int32_t tag, int32_t value) {
        PutEntryHeader(out.data() + at, tag, 4);
        WriteBE32(out.data() + at + 8, static_cast<uint32_t>(value));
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
    // Each line that fits goes in as one entry; the writer's state stays in locals across the
    // lines (hundreds a reply).
    const size_t budget = spec.budget;
    const bool values = spec.withValues;
    size_t used = kTaggedHeaderLength + 12 * static_cast<size_t>(spec.fixedEntries);
    int lines = 0;
    char* base = out.data();
    size_t room = out.size();
    file.Content().VisitLinesWith(spec.first, spec.count, [&](std::string_view text) {
        const size_t padded = (text.size() + 3) & ~size_t(3);
        const size_t entry = 8 + padded;
        if (lines > 0 && used + entry > budget)
            return false;
        used += entry;
        ++lines;
        if (!values)
            return true;
        if (at + entry > room) {
            out.resize(std::max(at + entry, room + room / 2));
            base = out.data();
            room = out.size();
        }
        char* d = base + at;
        PutEntryHeader(d, tagLineValue, text.size());
        // The fill bytes: the last word is cleared before the text goes over it (a call to
        // clear up to three bytes cost more than the line's copy).
        if (padded > 0)
            std::memset(d + 4 + padded, 0, 4);
        std::memcpy(d + 8, text.data(), text.size());
        at += entry;
        return true;
    });
    const size_t bodyLength = at - bodyAt;
    if (bodyLength > static_cast<size_t>(kMaxMessageBodyLength)) {
        out.resize(frameAt);
        return false;
    }
    out.resize(at);
    if (spec.withValues)
        entries += static_cast<uint32_t>(lines);
    char* b = out.data() + bodyAt;
    WriteBE32(b + 12, entries);
    if (spec.withCount)
        WriteBE32(out.data() + countAt, static_cast<uint32_t>(lines));
    unsigned char prefix[kFramePrefixLength];
    WriteFramePrefix(prefix, static_cast<uint32_t>(bodyLength));
    std::memcpy(out.data() + frameAt, prefix, sizeof prefix);
    return true;
}
