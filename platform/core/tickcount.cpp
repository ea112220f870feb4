/*
 * Counts from the monotonic clock, which a change of the system's date does not move.
 */
#include "platform/core/tickcount.h"

#include <atomic>
#include <time.h>

static std::atomic<DWORD> gTickOffset{0};

DWORD GetTickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // The cast and the sum both wrap modulo 2^32.
    return static_cast<DWORD>(ms) + gTickOffset.load();
}

void SetTickCountOffsetForTesting(DWORD offset) { gTickOffset = offset; }
