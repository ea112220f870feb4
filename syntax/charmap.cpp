/*
 * Answers two questions for a scanner: whether a byte belongs to a token, and whether a finished
 * token is in a set of words. Range calls on a map loop over the virtual single-code methods, so a
 * derived map supplies just those. The word set picks a bucket with Hash and settles matches by
 * comparison; both must treat case alike, or a stored word would be sought in the wrong bucket.
 */
#include "syntax/charmap.h"

#include <cstring>

namespace {

inline unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

} // namespace

int CaseBlindMemCompare(const char* a, const char* b, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        unsigned char ca = FoldAscii(static_cast<unsigned char>(a[i]));
        unsigned char cb = FoldAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

int CaseBlindStrCompare(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char ca = FoldAscii(static_cast<unsigned char>(*a));
        unsigned char cb = FoldAscii(static_cast<unsigned char>(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

void TCharMap::AddCharToMap(uint32_t first, uint32_t last)
{
    // The 64-bit counter lets the loop end when last is 0xFFFFFFFF, where a 32-bit one would wrap
    // to 0. A last below first adds nothing.
    for (uint64_t c = first; c <= last; ++c)
        AddCharToMap(static_cast<uint32_t>(c));
}

void TCharMap::RemoveCharFromMap(uint32_t first, uint32_t last)
{
    for (uint64_t c = first; c <= last; ++c)
        RemoveCharFromMap(static_cast<uint32_t>(c));
}

T8BitCharMap::T8BitCharMap() { std::memset(fBits, 0, sizeof fBits); }

void T8BitCharMap::AddCharToMap(uint32_t code)
{
    // Code 65 sets mask 0x40 in byte 8, since 65 >> 3 is 8 and 65 & 7 is 1.
    if (code <= 255)
        fBits[code >> 3] = static_cast<unsigned char>(fBits[code >> 3] | (0x80u >> (code & 7)));
}

void T8BitCharMap::RemoveCharFromMap(uint32_t code)
{
    if (code <= 255)
        fBits[code >> 3] = static_cast<unsigned char>(fBits[code >> 3] & ~(0x80u >> (code & 7)));
}

TCharMap* T8BitCharMap::Clone() const
{
    T8BitCharMap* copy = new T8BitCharMap;
    std::memcpy(copy->fBits, fBits, sizeof fBits);
    return copy;
}

TCaseControlledHashMap::TCaseControlledHashMap(bool caseSignificant) : fCaseSignificant(caseSignificant)
{
    for (Node*& head : fBuckets)
        head = nullptr;
}

TCaseControlledHashMap::~TCaseControlledHashMap()
{
    for (Node* node : fBuckets) {
        while (node) {
            Node* next = node->next;
            for (int i = 0; i < node->count; ++i)
                delete[] node->entries[i];
            delete node;
            node = next;
        }
    }
}

int TCaseControlledHashMap::Hash(const char* text, size_t length) const
{
    int sum = 0;
    for (size_t i = 0; i < length; ++i) {
        int value = static_cast<signed char>(text[i]);
        // Clearing 0x20 turns 'a' (0x61) into 'A' (0x41). It also merges pairs such as '`' and
        // '@', which costs a shared bucket but no false match.
        if (!fCaseSignificant)
            value &= ~0x20;
        sum += value;
    }
    // The mask keeps the index within 0 to 511 even for a negative sum: -1 gives 511.
    return sum & (kBucketCount - 1);
}

void TCaseControlledHashMap::AddEntry(const char* text)
{
    const size_t length = std::strlen(text);
    Node*& head = fBuckets[Hash(text, length)];
    Node* node = head;
    while (node && node->count >= kEntriesPerNode)
        node = node->next;
    // A node is added just when the whole chain is full, so only the head can have room.
    // Duplicates are stored again.
    if (!node) {
        node = new Node;
        node->next = head;
        node->count = 0;
        head = node;
    }
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    node->entries[node->count] = copy;
    node->lengths[node->count] = length;
    ++node->count;
}

bool TCaseControlledHashMap::HasEntry(const char* text) const { return HasEntry(text, std::strlen(text)); }

bool TCaseControlledHashMap::HasEntry(const char* text, size_t length) const
{
    for (const Node* node = fBuckets[Hash(text, length)]; node; node = node->next) {
        for (int i = 0; i < node->count; ++i) {
            // Equal lengths are required first, so the comparison stays inside the stored copy.
            if (node->lengths[i] != length)
                continue;
            const int diff = fCaseSignificant ? std::memcmp(node->entries[i], text, length)
                                              : CaseBlindMemCompare(node->entries[i], text, length);
            if (diff == 0)
                return true;
        }
    }
    return false;
}
