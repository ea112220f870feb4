// Byte-order helpers: the host protocol and the stored files are big-endian.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t SwapBytes32(uint32_t v)
{
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

inline uint16_t SwapBytes16(uint16_t v) { return static_cast<uint16_t>((v << 8) | (v >> 8)); }

// Reads and writes big-endian numbers at any (possibly unaligned) address.
inline uint32_t ReadBE32(const void* p)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

inline uint16_t ReadBE16(const void* p)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

inline void WriteBE32(void* p, uint32_t v)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    b[0] = static_cast<unsigned char>(v >> 24);
    b[1] = static_cast<unsigned char>(v >> 16);
    b[2] = static_cast<unsigned char>(v >> 8);
    b[3] = static_cast<unsigned char>(v);
}

inline void WriteBE16(void* p, uint16_t v)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    b[0] = static_cast<unsigned char>(v >> 8);
    b[1] = static_cast<unsigned char>(v);
}

// Host to network order and back (this machine is little-endian).
inline uint32_t HostToNet32(uint32_t v) { return SwapBytes32(v); }
inline uint16_t HostToNet16(uint16_t v) { return SwapBytes16(v); }
inline uint32_t NetToHost32(uint32_t v) { return SwapBytes32(v); }
inline uint16_t NetToHost16(uint16_t v) { return SwapBytes16(v); }
