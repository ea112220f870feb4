// The reports a language definition load passes to its report function, collected for checking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Report {
    int line;
    std::string text;
};

// A report function: context is a std::vector<Report>.
inline void Collect(void* context, int32_t line, const char* text, int32_t length)
{
    static_cast<std::vector<Report>*>(context)->push_back({line, std::string(text, static_cast<size_t>(length))});
}
