// The fuzz input as a file, for targets that read through file functions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Writes the input into this target's own temporary file (made once per run, named after prefix)
// and returns its path; empty when the file cannot be written.
inline std::string WriteFuzzInput(const char* prefix, const uint8_t* data, size_t size)
{
    static std::string path = [prefix] {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd >= 0) close(fd);
        return pattern;
    }();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return std::string();
    if (size > 0) fwrite(data, 1, size, f);
    fclose(f);
    return path;
}
