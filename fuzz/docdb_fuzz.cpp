// Reads arbitrary bytes as a document database file: every read must end in records or in a
// reported damage, never in a crash or a leak, and what was read must write back and read again
// to the same bytes.
#include "documents/docarch.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class TFuzzList : public CDocArchiveList {
public:
    TFuzzList() : CDocArchiveList("/nonexistent/DADEDUV.DAT", "/nonexistent/DADEDUV.BKP") {}
    void Take(std::vector<std::unique_ptr<CDocArchive>>& records)
    {
        for (auto& record : records)
            fRecords.push_back(record.release());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::unique_ptr<CDocArchive>> records;
    int32_t version = 0;
    CString error;
    if (!CDocArchiveList::Parse(bytes, records, &version, &error)) {
        if (error.IsEmpty() || !records.empty())
            std::abort();
        return 0;
    }
    if (version != 1)
        return 0;
    const size_t count = records.size();
    TFuzzList list;
    list.Take(records);
    const std::string written = list.Serialize();
    std::vector<std::unique_ptr<CDocArchive>> again;
    if (!CDocArchiveList::Parse(written, again, &version, &error) || version != 1 || again.size() != count)
        std::abort();
    TFuzzList second;
    second.Take(again);
    if (second.Serialize() != written)
        std::abort();
    return 0;
}
