// Reads arbitrary bytes as the flat form of a record (as a record constant or a saved property
// value lies in a script's data area), then copies and prints it.
#include "script/scriptrecord.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact heap copy, so that a read past the end is caught.
    std::vector<char> bytes(data, data + size);
    bytes.shrink_to_fit();
    CScriptRecord record(reinterpret_cast<const tScriptRecord*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    CScriptRecord* copy = record.Clone();
    TDynString a, b;
    record.ConvertToString(a);
    copy->ConvertToString(b);
    if (!(a == b))
        abort();
    delete copy;
    return 0;
}
