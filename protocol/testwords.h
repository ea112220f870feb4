// Byte strings for the protocol tests: expected layouts and hostile bodies written as words.
#pragma once

#include "platform/core/byteorder.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Big-endian words, for writing expected layouts and hostile bodies.
inline Bytes Words(std::initializer_list<int64_t> words)
{
    Bytes out;
    for (int64_t w : words) {
        unsigned char b[4];
        WriteBE32(b, static_cast<uint32_t>(w));
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
