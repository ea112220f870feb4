// Tab stops and column guides as bitmaps with one bit per column, and the compact byte form in
// which the document database stores them and the host receives the tab stops.
#pragma once

// One bit per column, most significant bit first: column c is bit (0x80 >> (c % 8)) of byte c / 8.
const int kTabBitmapBytes = 1022;
const int kTabBitmapColumns = kTabBitmapBytes * 8;

// Compresses size bytes of source into destination (room for size bytes). Returns the compressed
// length including the final 0 byte; when the compressed form does not fit, destination receives
// a plain copy of the size source bytes and the result is 0.
int CompressTabs(unsigned char* destination, const unsigned char* source, int size);

// How many times the block of blockLength bytes at blockStart repeats right after itself, each
// repetition lying wholly before end; counts at most to maximum.
int FindRepetitions(const unsigned char* blockStart, const unsigned char* end, int blockLength,
                    int maximum);

// Expands compressed bytes into destination (zero-filled first). Returns 1 when the data ended
// properly on its 0 byte; 0 when it was cut short or would overrun the destination.
int UncompressTabs(unsigned char* destination, int destinationSize, const unsigned char* source,
                   int sourceLength);
