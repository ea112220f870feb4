// The fuzz targets of the replay program: each target's entry point under its own name.
#pragma once
#include <cstddef>
#include <cstdint>

struct TFuzzTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

// Ends with an entry whose name is null.
extern const TFuzzTarget kFuzzTargets[];
