// Character maps (which byte values form a token) and keyword sets (is this token a keyword,
// with or without regard to letter case).
#pragma once

#include <cstddef>
#include <cstdint>

// Case-blind comparisons of byte texts. Only the ASCII letters are folded, so that texts equal
// under the comparison always reach the same keyword-set bucket.
int CaseBlindMemCompare(const char* a, const char* b, size_t count);
int CaseBlindStrCompare(const char* a, const char* b);

class TCharMap {
public:
    virtual ~TCharMap() = default;
    virtual bool CharIsInMap(uint32_t code) const = 0;
    virtual void AddCharToMap(uint32_t first, uint32_t last);
    virtual void AddCharToMap(uint32_t code) = 0;
    virtual void RemoveCharFromMap(uint32_t first, uint32_t last);
    virtual void RemoveCharFromMap(uint32_t code) = 0;
    virtual TCharMap* Clone() const = 0;
};

// 256 membership bits; codes above 255 are never members.
class T8BitCharMap : public TCharMap {
public:
    T8BitCharMap();
    using TCharMap::AddCharToMap;
    using TCharMap::RemoveCharFromMap;
    bool CharIsInMap(uint32_t code) const override
    {
        return code <= 255 && (fBits[code >> 3] & (0x80u >> (code & 7))) != 0;
    }
    void AddCharToMap(uint32_t code) override;
    void RemoveCharFromMap(uint32_t code) override;
    TCharMap* Clone() const override;

private:
    unsigned char fBits[32];
};

// A fixed 512-bucket hash set of texts; each bucket a chain of nodes of up to 10 entries.
class TCaseControlledHashMap {
public:
    explicit TCaseControlledHashMap(bool caseSignificant);
    ~TCaseControlledHashMap();
    TCaseControlledHashMap(const TCaseControlledHashMap&) = delete;
    TCaseControlledHashMap& operator=(const TCaseControlledHashMap&) = delete;

    void AddEntry(const char* text);
    bool HasEntry(const char* text) const;
    // As HasEntry, for a text given with its length (no terminating zero needed).
    bool HasEntry(const char* text, size_t length) const;

    static const int kBucketCount = 512;
    static const int kEntriesPerNode = 10;

protected:
    int Hash(const char* text, size_t length) const;

private:
    struct Node {
        Node* next;
        int count;
        char* entries[kEntriesPerNode];
        size_t lengths[kEntriesPerNode];
    };
    Node* fBuckets[kBucketCount];
    bool fCaseSignificant;
};
