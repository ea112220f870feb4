// TLiteralFinder: finds a byte string in a buffer many bytes at a time, optionally with every text
// byte folded through a case table first. Used by the searches that read a file in pieces.
#pragma once

#include <cstddef>
#include <string>

class CShift;

class TLiteralFinder {
public:
    static const size_t npos = static_cast<size_t>(-1);

    // The vector loops Find can run, narrowest first.
    enum tVectorLevel : int { kBytes = 0, kSSE2 = 1, kAVX2 = 2 };

    TLiteralFinder(const std::string& literal, const CShift* fold);

    // The first position at or after from where the string starts in data[0, n), or npos.
    size_t Find(const char* data, size_t n, size_t from) const;
    size_t Length() const { return fLiteral.size(); }

    // The widest loop the processor runs.
    static tVectorLevel ProcessorLevel();
    // Find runs the widest loop up to this level that the processor has (tests run each one).
    static tVectorLevel sLevelLimit;

    // Two positions of the string are looked for at once, each as the set of bytes that fold to the
    // string's byte there (at most four). How a vector of text bytes is compared with such a set:
    enum tProbeKind : int {
        kOneByte = 0,   // both sets hold one byte: compared for equality
        kCube = 1,      // the bytes b with (b | mask) == value, for both sets (one bit apart, as a letter's cases)
        kAnyOf = 2,     // compared with each of four bytes (a set's bytes repeated)
    };
    struct TProbe {
        size_t offset = 0;
        unsigned char bytes[4] = {0, 0, 0, 0};
        unsigned char mask = 0;
        unsigned char value = 0;
    };

    // Whether the string starts at `at` (the bytes at and after it are there).
    bool Verify(const unsigned char* at) const;
    // The first position of a set bit of hits (bit k: position base + k) where the string starts
    // and ends within n, or npos.
    size_t FirstVerified(const unsigned char* text, size_t n, size_t base, unsigned long long hits) const;
    const TProbe& Probe(int k) const { return fProbe[k]; }
    // Which probe has the rarer bytes (0 or 1).
    int Lead() const { return fLead; }

private:
    // Chooses the two positions looked for (the rarest bytes), or none (fKind < 0) when the string
    // has no position whose bytes can be compared at once.
    void ChooseProbes();

    std::string fLiteral;
    bool fFolded = false;
    unsigned char fFold[256];
    TProbe fProbe[2];   // in the string's order
    int fLead = 0;
    int fKind = -1;   // a tProbeKind, or -1: the loop over single bytes
};
