/*
 * Maps each byte through one of two 256-entry tables, upper or lower, which are filled once on the
 * first call and shared by both conversions.
 */
#include "platform/core/charcase.h"

namespace {

struct TCaseTables {
    unsigned char upper[256];
    unsigned char lower[256];

    TCaseTables()
    {
        // Every byte first maps to itself, so those without a partner stay unchanged.
        for (int c = 0; c < 256; ++c)
            upper[c] = lower[c] = static_cast<unsigned char>(c);
        auto pair = [this](int big, int small) {
            upper[small] = static_cast<unsigned char>(big);
            lower[big] = static_cast<unsigned char>(small);
        };
        for (int c = 'A'; c <= 'Z'; ++c)
            pair(c, c + 32);
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7)
                pair(c, c + 32);
        pair(0x8A, 0x9A);
        pair(0x8C, 0x9C);
        pair(0x8E, 0x9E);
        pair(0x9F, 0xFF);
    }
};

const TCaseTables& Tables()
{
    static const TCaseTables tables;
    return tables;
}

DWORD MapBuffer(char* buffer, DWORD length, const unsigned char* table)
{
    if (!buffer)
        return 0;
    // char may be signed: without the cast to unsigned char, 0xE4 would index the table at -28.
    for (DWORD i = 0; i < length; ++i)
        buffer[i] = static_cast<char>(table[static_cast<unsigned char>(buffer[i])]);
    return length;
}

} // namespace

DWORD CharUpperBuffA(char* buffer, DWORD length) { return MapBuffer(buffer, length, Tables().upper); }

DWORD CharLowerBuffA(char* buffer, DWORD length) { return MapBuffer(buffer, length, Tables().lower); }
