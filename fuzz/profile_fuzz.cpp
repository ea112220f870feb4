// Reads an arbitrary settings file through the INI profile functions, then writes one key and
// checks that the key reads back as written while every other key keeps its value.
#include "fuzz/fuzzfile.h"
#include "platform/core/profile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) abort();
}

std::vector<std::string> SplitList(const char* buffer, DWORD length)
{
    std::vector<std::string> names;
    for (DWORD i = 0; i < length;) {
        std::string name(buffer + i);
        names.push_back(name);
        i += static_cast<DWORD>(name.size()) + 1;
    }
    return names;
}

std::string Lookup(const char* path, const std::string& section, const std::string& key)
{
    static char buffer[1 << 16];
    GetPrivateProfileString(section.c_str(), key.c_str(), "\x01missing", buffer, sizeof buffer, path);
    return buffer;
}

struct Entry {
    std::string section, key, value;
};

std::vector<Entry> ReadAll(const char* path)
{
    static char buffer[1 << 16];
    std::vector<Entry> entries;
    DWORD n = GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, path);
    for (const std::string& section : SplitList(buffer, n)) {
        static char keys[1 << 16];
        DWORD k = GetPrivateProfileString(section.c_str(), nullptr, "", keys, sizeof keys, path);
        for (const std::string& key : SplitList(keys, k)) {
            // Names holding a zero byte come back cut at it and may not be found: the same
            // look-up before and after the write must still agree.
            entries.push_back({section, key, Lookup(path, section, key)});
            GetPrivateProfileInt(section.c_str(), key.c_str(), 0, path);
        }
    }
    return entries;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzInput("profile_fuzz", data, size);
    if (path.empty()) return 0;

    std::vector<Entry> before = ReadAll(path.c_str());
    // Write one key: the first entry's section with a new key, or a fresh section.
    std::string section = before.empty() ? "Fuzz" : before.front().section;
    const std::string key = "FuzzKey";
    const std::string value = "a\\b,\"c\"";
    bool keyExisted = false;
    for (const Entry& e : before)
        if (strcasecmp(e.section.c_str(), section.c_str()) == 0 && strcasecmp(e.key.c_str(), key.c_str()) == 0)
            keyExisted = true;
    if (WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), path.c_str())) {
        Check(Lookup(path.c_str(), section, key) == value);
        for (const Entry& e : before) {
            if (strcasecmp(e.section.c_str(), section.c_str()) == 0 && strcasecmp(e.key.c_str(), key.c_str()) == 0)
                continue;
            Check(Lookup(path.c_str(), e.section, e.key) == e.value);
        }
        // Deleting it again removes it and leaves every other key as it was.
        Check(WritePrivateProfileString(section.c_str(), key.c_str(), nullptr, path.c_str()));
        if (!keyExisted) Check(Lookup(path.c_str(), section, key) == "\x01missing");
        for (const Entry& e : before) {
            if (strcasecmp(e.section.c_str(), section.c_str()) == 0 && strcasecmp(e.key.c_str(), key.c_str()) == 0)
                continue;
            Check(Lookup(path.c_str(), e.section, e.key) == e.value);
        }
    }
    return 0;
}
