// Collections in the class library's shape: doubly linked lists walked by POSITION, string and
// pointer maps walked by POSITION, and pointer arrays. The lists keep their own nodes so that a
// POSITION stays valid while other elements are added or removed; the maps sit on std::map and
// the arrays on std::vector.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

#include <cstddef>
#include <map>
#include <stdexcept>
#include <vector>

class CObject;
class CArchive;

// An opaque place in a list or map; null means "none" (before the head, behind the tail, or the
// end of a map walk).
struct TListPositionTag {};
typedef TListPositionTag* POSITION;

// A doubly linked list of values of type T. The block-size argument of the class library's
// constructors is accepted and ignored.
template <typename T>
class CTypedLinkedList {
    struct Node {
        Node* next;
        Node* prev;
        T value;
    };

public:
    explicit CTypedLinkedList(int /*blockSize*/ = 10) {}
    CTypedLinkedList(const CTypedLinkedList&) = delete;
    CTypedLinkedList& operator=(const CTypedLinkedList&) = delete;
    virtual ~CTypedLinkedList() { RemoveAll(); }

    int GetCount() const { return fCount; }
    int GetSize() const { return fCount; }
    bool IsEmpty() const { return fCount == 0; }

    // Head and tail; calling these on an empty list is a programming error and throws.
    T& GetHead() { return NonEmpty(fHead)->value; }
    const T& GetHead() const { return NonEmpty(fHead)->value; }
    T& GetTail() { return NonEmpty(fTail)->value; }
    const T& GetTail() const { return NonEmpty(fTail)->value; }

    // Removes the first (last) element and returns its value.
    T RemoveHead() {
        Node* n = NonEmpty(fHead);
        T v = n->value;
        Unlink(n);
        return v;
    }
    T RemoveTail() {
        Node* n = NonEmpty(fTail);
        T v = n->value;
        Unlink(n);
        return v;
    }

    // Adds an element before the head (behind the tail) and returns its position.
    POSITION AddHead(const T& v) { return InsertBefore(GetHeadPosition(), v); }
    POSITION AddTail(const T& v) { return InsertAfter(GetTailPosition(), v); }
    // Appends (prepends) copies of every element of another list.
    // (A list may be added to itself: only the elements it had before are copied.)
    void AddTail(const CTypedLinkedList* other) {
        Node* n = other->fHead;
        for (int left = other->fCount; left > 0; --left, n = n->next) AddTail(n->value);
    }
    void AddHead(const CTypedLinkedList* other) {
        Node* n = other->fTail;
        for (int left = other->fCount; left > 0; --left, n = n->prev) AddHead(n->value);
    }

    void RemoveAll() {
        Node* n = fHead;
        while (n) {
            Node* next = n->next;
            delete n;
            n = next;
        }
        fHead = fTail = nullptr;
        fCount = 0;
    }

    POSITION GetHeadPosition() const { return ToPos(fHead); }
    POSITION GetTailPosition() const { return ToPos(fTail); }

    // Return the element at pos and move pos to the next (previous) element, null at the end.
    T& GetNext(POSITION& pos) {
        Node* n = FromPos(pos);
        pos = ToPos(n->next);
        return n->value;
    }
    const T& GetNext(POSITION& pos) const {
        Node* n = FromPos(pos);
        pos = ToPos(n->next);
        return n->value;
    }
    T& GetPrev(POSITION& pos) {
        Node* n = FromPos(pos);
        pos = ToPos(n->prev);
        return n->value;
    }
    const T& GetPrev(POSITION& pos) const {
        Node* n = FromPos(pos);
        pos = ToPos(n->prev);
        return n->value;
    }

    T& GetAt(POSITION pos) { return FromPos(pos)->value; }
    const T& GetAt(POSITION pos) const { return FromPos(pos)->value; }
    void SetAt(POSITION pos, const T& v) { FromPos(pos)->value = v; }
    void RemoveAt(POSITION pos) { Unlink(FromPos(pos)); }

    // Inserts before (after) pos; a null pos inserts at the head (tail).
    POSITION InsertBefore(POSITION pos, const T& v) {
        Node* at = pos ? FromPos(pos) : fHead;
        Node* n = new Node{at, at ? at->prev : nullptr, v};
        if (!at) {  // empty list
            fHead = fTail = n;
        } else {
            if (at->prev) at->prev->next = n; else fHead = n;
            at->prev = n;
        }
        ++fCount;
        return ToPos(n);
    }
    POSITION InsertAfter(POSITION pos, const T& v) {
        Node* at = pos ? FromPos(pos) : fTail;
        Node* n = new Node{at ? at->next : nullptr, at, v};
        if (!at) {
            fHead = fTail = n;
        } else {
            if (at->next) at->next->prev = n; else fTail = n;
            at->next = n;
        }
        ++fCount;
        return ToPos(n);
    }

    // The position of the first element equal to v at or behind startAfter's successor (from the
    // head when startAfter is null); null when there is none.
    POSITION Find(const T& v, POSITION startAfter = nullptr) const {
        Node* n = startAfter ? FromPos(startAfter)->next : fHead;
        for (; n; n = n->next)
            if (n->value == v) return ToPos(n);
        return nullptr;
    }
    // The position of the element with 0-based index; null when out of range.
    POSITION FindIndex(int index) const {
        if (index < 0 || index >= fCount) return nullptr;
        Node* n = fHead;
        while (index-- > 0) n = n->next;
        return ToPos(n);
    }

private:
    static POSITION ToPos(Node* n) { return reinterpret_cast<POSITION>(n); }
    static Node* FromPos(POSITION pos) {
        if (!pos) throw std::out_of_range("null list position");
        return reinterpret_cast<Node*>(pos);
    }
    static Node* NonEmpty(Node* n) {
        if (!n) throw std::out_of_range("empty list");
        return n;
    }
    void Unlink(Node* n) {
        if (n->prev) n->prev->next = n->next; else fHead = n->next;
        if (n->next) n->next->prev = n->prev; else fTail = n->prev;
        delete n;
        --fCount;
    }

    Node* fHead = nullptr;
    Node* fTail = nullptr;
    int fCount = 0;
};

// A list of CObject pointers; the list never deletes the objects.
class CObList : public CTypedLinkedList<CObject*> {
public:
    explicit CObList(int blockSize = 10) : CTypedLinkedList(blockSize) {}
};

// A list of untyped pointers; the list never deletes what they point to.
class CPtrList : public CTypedLinkedList<void*> {
public:
    explicit CPtrList(int blockSize = 10) : CTypedLinkedList(blockSize) {}
};

// A list of strings (copies).
class CStringList : public CTypedLinkedList<CString> {
public:
    explicit CStringList(int blockSize = 10) : CTypedLinkedList(blockSize) {}
    // Stores the count (CArchive::WriteCount) and each string from the head; loading appends.
    void Serialize(CArchive& ar);
};

// A map from keys to values, walked with GetStartPosition / GetNextAssoc in key order. Removing
// the entry just returned by GetNextAssoc during a walk is allowed. The hash-size and block-size
// arguments of the class library are accepted and ignored.
template <typename K, typename V>
class CTypedMap {
    using Map = std::map<K, V>;

public:
    explicit CTypedMap(int /*blockSize*/ = 10) {}
    CTypedMap(const CTypedMap&) = delete;
    CTypedMap& operator=(const CTypedMap&) = delete;
    virtual ~CTypedMap() = default;

    int GetCount() const { return static_cast<int>(fMap.size()); }
    int GetSize() const { return GetCount(); }
    bool IsEmpty() const { return fMap.empty(); }
    void InitHashTable(UINT /*size*/, BOOL /*allocNow*/ = TRUE) {}

    // Copies the value of key into value; false (value untouched) when the key is absent.
    bool Lookup(const K& key, V& value) const {
        auto it = fMap.find(key);
        if (it == fMap.end()) return false;
        value = it->second;
        return true;
    }
    void SetAt(const K& key, const V& value) { fMap[key] = value; }
    // The value of key, added with a default value when absent.
    V& operator[](const K& key) { return fMap[key]; }
    // Removes key; false when it was absent.
    bool RemoveKey(const K& key) { return fMap.erase(key) != 0; }
    void RemoveAll() { fMap.clear(); }

    POSITION GetStartPosition() const { return fMap.empty() ? nullptr : ToPos(&*fMap.begin()); }
    void GetNextAssoc(POSITION& pos, K& key, V& value) const {
        if (!pos) throw std::out_of_range("null map position");
        auto* entry = reinterpret_cast<const typename Map::value_type*>(pos);
        key = entry->first;
        value = entry->second;
        auto it = fMap.find(entry->first);
        ++it;
        pos = it == fMap.end() ? nullptr : ToPos(&*it);
    }

private:
    static POSITION ToPos(const typename Map::value_type* e) {
        return reinterpret_cast<POSITION>(const_cast<typename Map::value_type*>(e));
    }
    Map fMap;
};

// Case-sensitive string keys, as with the class library.
class CMapStringToString : public CTypedMap<CString, CString> {
public:
    explicit CMapStringToString(int blockSize = 10) : CTypedMap(blockSize) {}
    // Stores the count (CArchive::WriteCount) and each key and value as counted strings; loading
    // adds the entries read to the map.
    void Serialize(CArchive& ar);
};

class CMapStringToPtr : public CTypedMap<CString, void*> {
public:
    explicit CMapStringToPtr(int blockSize = 10) : CTypedMap(blockSize) {}
};

class CMapPtrToPtr : public CTypedMap<void*, void*> {
public:
    explicit CMapPtrToPtr(int blockSize = 10) : CTypedMap(blockSize) {}
};

class CMapWordToPtr : public CTypedMap<WORD, void*> {
public:
    explicit CMapWordToPtr(int blockSize = 10) : CTypedMap(blockSize) {}
};

// A growable array of values of type T addressed by 0-based index.
template <typename T>
class CTypedArray {
public:
    CTypedArray() = default;
    CTypedArray(const CTypedArray&) = delete;
    CTypedArray& operator=(const CTypedArray&) = delete;
    virtual ~CTypedArray() = default;

    int GetSize() const { return static_cast<int>(fItems.size()); }
    int GetCount() const { return GetSize(); }
    int GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return fItems.empty(); }
    // New elements are value-initialised (null pointers); the grow-by argument is ignored.
    void SetSize(int newSize, int /*growBy*/ = -1) { fItems.resize(static_cast<size_t>(newSize < 0 ? 0 : newSize)); }

    T& GetAt(int i) { return fItems.at(Index(i)); }
    const T& GetAt(int i) const { return fItems.at(Index(i)); }
    T& ElementAt(int i) { return fItems.at(Index(i)); }
    T& operator[](int i) { return fItems.at(Index(i)); }
    const T& operator[](int i) const { return fItems.at(Index(i)); }
    void SetAt(int i, const T& v) { fItems.at(Index(i)) = v; }
    // Sets element i, growing the array first when i lies beyond the end.
    void SetAtGrow(int i, const T& v) {
        if (i >= GetSize()) SetSize(i + 1);
        SetAt(i, v);
    }
    int Add(const T& v) {
        fItems.push_back(v);
        return GetSize() - 1;
    }
    void InsertAt(int i, const T& v, int count = 1) {
        if (i > GetSize()) SetSize(i);
        fItems.insert(fItems.begin() + Index(i), static_cast<size_t>(count), v);
    }
    void RemoveAt(int i, int count = 1) {
        if (i < 0 || count < 0 || i + count > GetSize()) throw std::out_of_range("array index");
        fItems.erase(fItems.begin() + i, fItems.begin() + i + count);
    }
    void RemoveAll() { fItems.clear(); }
    void FreeExtra() { fItems.shrink_to_fit(); }
    T* GetData() { return fItems.data(); }

private:
    static size_t Index(int i) {
        if (i < 0) throw std::out_of_range("array index");
        return static_cast<size_t>(i);
    }
    std::vector<T> fItems;
};

class CPtrArray : public CTypedArray<void*> {};
class CObArray : public CTypedArray<CObject*> {};
class CStringArray : public CTypedArray<CString> {};
class CDWordArray : public CTypedArray<DWORD> {};
class CWordArray : public CTypedArray<WORD> {};
class CByteArray : public CTypedArray<BYTE> {};
class CUIntArray : public CTypedArray<UINT> {};
