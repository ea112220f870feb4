/*
 * Packs a byte array by dropping its trailing zeros and storing a block of 1 to 8 bytes that
 * repeats at once as one copy and a count, and unpacks it again. A header of 1 to 127 starts a
 * literal of that many bytes. A header from 0x80 up starts a repeated block, with its length less
 * one in bits 4 to 6 and the repeats in the low four bits; a 0 header ends the data. The
 * compressor looks for runs with FindRepetitions and writes through a bounded writer, whose
 * refusal makes it fall back to a plain copy.
 */
#include "foundation/tabbitmap.h"

#include <cstring>

namespace {

// Appends to the compressed output while it fits into the destination's size.
class TCompressedWriter {
public:
    TCompressedWriter(unsigned char* destination, int size) : fDest(destination), fSize(size) {}

    bool Put(unsigned char byte)
    {
        if (fUsed >= fSize)
            return false;
        fDest[fUsed++] = byte;
        return true;
    }

    bool Put(const unsigned char* bytes, int count)
    {
        if (count > fSize - fUsed)
            return false;
        memcpy(fDest + fUsed, bytes, static_cast<size_t>(count));
        fUsed += count;
        return true;
    }

    // A literal item: a count of 1..127 and the bytes.
    bool Literal(const unsigned char* bytes, int count)
    {
        // An empty literal succeeds without writing, since a count of 0 would read as the end of
        // the data.
        return count <= 0 || (Put(static_cast<unsigned char>(count)) && Put(bytes, count));
    }

    int Used() const { return fUsed; }

private:
    unsigned char* fDest;
    int fSize;
    int fUsed = 0;
};

const int kLongestLiteral = 127;
const int kLongestBlock = 8;
const int kMostRepetitions = 255;

} // namespace

int FindRepetitions(const unsigned char* blockStart, const unsigned char* end, int blockLength,
                    int maximum)
{
    int count = 0;
    const unsigned char* next = blockStart + blockLength;
    while (count < maximum && end - next >= blockLength &&
           memcmp(next, blockStart, static_cast<size_t>(blockLength)) == 0) {
        ++count;
        next += blockLength;
    }
    return count;
}

int CompressTabs(unsigned char* destination, const unsigned char* source, int size)
{
    if (size < 0)
        size = 0;
    // Trailing zeros need no storage because UncompressTabs zero-fills its destination first.
    int end = size;
    while (end > 0 && source[end - 1] == 0)
        --end;

    TCompressedWriter out(destination, size);
    bool fits = true;
    int literalStart = 0;
    while (fits && literalStart < end) {
        // A tail shorter than the longest block goes out as a literal without a search, even if
        // its bytes are all alike.
        if (end - literalStart < kLongestBlock) {
            fits = out.Literal(source + literalStart, end - literalStart);
            break;
        }
        int p = literalStart;
        int blockLength = 0;
        int repeats = 0;
        bool finished = false;
        bool flushed = false;
        while (true) {
            for (int k = kLongestBlock; k >= 1; --k) {
                repeats = FindRepetitions(source + p, source + end, k, kMostRepetitions);
                if (repeats > 0) {
                    blockLength = k;
                    break;
                }
            }
            if (blockLength > 0)
                break;
            // literalStart stays behind while p moves on, so the bytes skipped here gather into
            // the pending literal.
            ++p;
            if (p >= end) {
                fits = out.Literal(source + literalStart, p - literalStart);
                finished = true;
                break;
            }
            // A count of 128 would set the top bit and read as a block header, so the literal is
            // written at 127 and the search starts afresh.
            if (p - literalStart >= kLongestLiteral) {
                fits = out.Literal(source + literalStart, p - literalStart);
                literalStart = p;
                flushed = true;
                break;
            }
        }
        if (finished)
            break;
        if (flushed)
            continue;

        fits = out.Literal(source + literalStart, p - literalStart);
        unsigned char header = static_cast<unsigned char>(0x80 + (blockLength - 1) * 16);
        // Zero in the low four bits means that the count is in the next byte: block length 8 with
        // 126 repeats becomes 0xF0, 0x7E.
        if (fits && repeats <= 15)
            fits = out.Put(static_cast<unsigned char>(header + repeats));
        else if (fits)
            fits = out.Put(header) && out.Put(static_cast<unsigned char>(repeats));
        fits = fits && out.Put(source + p, blockLength);
        // The first copy is not among the repeats, hence the + 1.
        literalStart = p + blockLength * (repeats + 1);
    }
    fits = fits && out.Put(0);
    // The plain copy overwrites whatever packed bytes were already written.
    if (!fits) {
        memcpy(destination, source, static_cast<size_t>(size));
        return 0;
    }
    return out.Used();
}

int UncompressTabs(unsigned char* destination, int destinationSize, const unsigned char* source,
                   int sourceLength)
{
    if (destinationSize < 0)
        destinationSize = 0;
    memset(destination, 0, static_cast<size_t>(destinationSize));
    int in = 0;
    int out = 0;
    while (in < sourceLength) {
        unsigned char header = source[in++];
        if (header == 0)
            return 1;
        if ((header & 0x80) == 0) {
            int count = header;
            if (count > sourceLength - in || count > destinationSize - out)
                return 0;
            memcpy(destination + out, source + in, static_cast<size_t>(count));
            in += count;
            out += count;
            continue;
        }
        // 0x92 gives block length 2 and 2 repeats, so the two bytes that follow are written three
        // times.
        int blockLength = ((header >> 4) & 7) + 1;
        int repeats = header & 15;
        if (repeats == 0) {
            if (in >= sourceLength)
                return 0;
            repeats = source[in++];
        }
        if (blockLength > sourceLength - in)
            return 0;
        // At most 256 * 8 = 2048, and checked before copying, so a run that does not fit writes
        // nothing.
        int expanded = (repeats + 1) * blockLength;
        if (expanded > destinationSize - out)
            return 0;
        for (int i = 0; i <= repeats; ++i) {
            memcpy(destination + out, source + in, static_cast<size_t>(blockLength));
            out += blockLength;
        }
        in += blockLength;
    }
    // The source ran out without an end byte; the items expanded so far stay in the destination.
    return 0;
}
