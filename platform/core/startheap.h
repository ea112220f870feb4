// The heap a program's start-up needs, made ready in one step.
#pragma once

#include <cstddef>

// Grows the process's heap by about `bytes` at once and has the system put memory under all of it
// with one call, instead of taking one page fault for each page as the start-up's allocations
// first write to them (a fault costs several times what a page made ready in such a batch costs,
// the more so in a virtual machine). The room is handed back to the allocator at once, so the
// allocations that follow are made in it; a small block is kept above it, so that the allocator
// keeps the room instead of giving it back to the system.
//
// Call it once, first thing in main. True when the memory was made ready; false, having changed
// nothing that matters, where the C library's allocator is not the one in use (sanitizer builds),
// its heap is not one contiguous stretch, or the system cannot populate memory (Linux before
// 5.14).
bool ReadyStartUpHeap(size_t bytes);
