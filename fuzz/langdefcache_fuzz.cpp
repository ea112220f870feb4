// Reads arbitrary bytes as the body of the language-definition cache in the user's folder, behind
// a header whose length and checksum fit (a damaged file that passes the checksum): the entries,
// their reports, quotes, continuations, comments and keywords, however their counts lie. Decoding
// ends with the cache or without it; it never takes room for more items than the bytes could
// hold, and a cache that decodes encodes again.
#include "syntax/langdefcache.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kBuild[] = "fuzz";

void Put64(std::string& out, uint64_t value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::string body;
    const uint32_t buildLength = sizeof kBuild - 1;
    body.append(reinterpret_cast<const char*>(&buildLength), sizeof buildLength);
    body.append(kBuild, buildLength);
    body.append(reinterpret_cast<const char*>(data), size);
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : body) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    std::string file("TVLDCAC1", 8);
    Put64(file, body.size());
    Put64(file, hash);
    file += body;

    TLanguageDefinitionCache cache("", kBuild);
    if (cache.Decode(file)) {
        TLanguageDefinitionCache again("", kBuild);
        if (!again.Decode(cache.Encode()))
            abort();
    }
    return 0;
}
