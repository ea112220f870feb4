// Reads arbitrary bytes as a received message body: as a tagged packet (header, every retrieve
// form, tag and all-tags iterators, clones, copies), and as an untagged line request with its raw
// line block. Any read outside the body is caught by AddressSanitizer; a well-formed packet must
// survive a rebuild from its entries unchanged.
#include "protocol/rawlines.h"
#include "protocol/taggedpacket.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Entry {
    int32_t tag;
    CString value;
};

void Check(bool condition)
{
    if (!condition)
        abort();
}

void ReadAsTaggedPacket(const uint8_t* data, int32_t size)
{
    TTaggedYarloPacket packet(data, size);
    (void)packet.GetTXCode();
    (void)packet.GetHeaderWord1();
    (void)packet.GetTrackingWord();
    Check(packet.GetPacket() == nullptr);   // a received body is never handed out for sending

    // Walk every entry, reading each through one of the three value forms.
    std::vector<Entry> entries;
    TTaggedPacketTagIterator all(&packet, 0);
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t tag = all.NextTag();
        if (tag == 0)
            break;
        const char* value = nullptr;
        int32_t length = -1;
        if (!all.NextValue(&value, &length))
            break;
        Check(length >= 0 && value >= reinterpret_cast<const char*>(data) &&
              value + length <= reinterpret_cast<const char*>(data) + size);
        entries.push_back({tag, CString(value, length)});
    }

    // First-occurrence reads of the tags seen (and of a tag that is surely absent).
    for (size_t i = 0; i < entries.size() && i < 16; ++i) {
        int32_t tag = entries[i].tag;
        int32_t number = 0;
        CString text;
        char small[8];
        int32_t length = -1;
        (void)packet.RetrieveValue(tag, &number);
        (void)packet.RetrieveValue(tag, &text);
        if (packet.RetrieveValue(tag, small, sizeof small, &length))
            Check(length >= 0 && length <= static_cast<int32_t>(sizeof small));
        TTaggedPacketTagIterator one(&packet, tag);
        int32_t value;
        int steps = 0;
        while (one.NextTag() != 0 && steps++ < 64)
            (void)one.NextValue(&value);
    }
    int32_t absent;
    (void)packet.RetrieveValue(0x7FFFFFF0, &absent);

    // A clone taken halfway keeps working on its own copy.
    TTaggedPacketTagIterator half(&packet, 0);
    for (size_t i = 0; i < entries.size() / 2; ++i)
        (void)half.NextValue(static_cast<CString*>(nullptr));
    std::unique_ptr<TTaggedPacketTagIterator> clone(half.Clone());
    CString a, b;
    while (true) {
        BOOL moreA = half.NextValue(&a);
        BOOL moreB = clone->NextValue(&b);
        Check(moreA == moreB);
        if (!moreA)
            break;
        Check(a == b);
    }

    // A well-formed packet rebuilt from its first tag-count entries reads back the same entries.
    if (packet.IsWellFormed() && packet.GetTagCount() <= static_cast<int32_t>(entries.size())) {
        int32_t count = packet.GetTagCount();
        TTaggedYarloPacket rebuilt(packet.GetTXCode(), packet.GetHeaderWord1(), packet.GetTrackingWord(),
                                   size / 4 + 2 * count + 4);
        for (int32_t i = 0; i < count; ++i)
            Check(rebuilt.AddTaggedValue(entries[i].tag, entries[i].value));
        DWORD* words = rebuilt.GetPacket();
        Check(words != nullptr);
        TTaggedYarloPacket reread(words, rebuilt.GetByteLength());
        Check(reread.IsWellFormed() && reread.GetTagCount() == count);
        TTaggedPacketTagIterator again(&reread, 0);
        for (int32_t i = 0; i < count; ++i) {
            CString value;
            Check(again.NextTag() == entries[i].tag);
            Check(again.NextValue(&value));
            Check(value == entries[i].value);
        }
        Check(again.NextTag() == 0);
    }
}

void ReadAsLineRequest(const uint8_t* data, int32_t size)
{
    TRawLineRequest request;
    if (ReadRawLineRequest(data, size, &request))
        Check(static_cast<int32_t>(request.fLines.size()) == request.fRecordCount);
    TRawLineBlockReader reader(data, size);
    const char* bytes;
    int32_t length;
    while (reader.NextLine(&bytes, &length))
        Check(bytes + length <= reinterpret_cast<const char*>(data) + size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    // An exact-size copy, so that a read past the end is an overflow even in the replay build.
    std::unique_ptr<uint8_t[]> body(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(body.get(), data, size);
    ReadAsTaggedPacket(body.get(), static_cast<int32_t>(size));
    ReadAsLineRequest(body.get(), static_cast<int32_t>(size));
    return 0;
}
