// Record values: the scripting language's one compound value, an ordered list of items each with
// an optional name, a kind and a value. A record owns its items and an item owns its value.
// tScriptRecord is the flat form in which record constants lie in a script's data area.
#pragma once

#include "foundation/dynstring.h"
#include "script/script.h"

#include <cstdint>

// Flat form: a header, then the entries; every integer 32-bit in machine order.
struct tScriptRecord {
    int32_t length; // total length in bytes, this header included
    int32_t count;  // item count
};
struct tScriptRecordEntry {
    int32_t length;      // 16 + name length and value length, each rounded up to 4
    int32_t type;        // 1 Integer, 2 Float, 3 String, 6 Record
    int32_t valueLength;
    int32_t nameLength;  // 0 for an unnamed item
};

class CScriptRecord;

class CScriptRecordItem {
public:
    CScriptRecordItem();
    // Reads one flat entry of at most available bytes; nested records deeper than
    // CScriptRecord::kMaxDepth, and entries whose lengths do not fit, give an item of kind 0.
    CScriptRecordItem(const tScriptRecordEntry* entry, int32_t available, int depth = 0);
    CScriptRecordItem(const TDynString& name, double value);
    CScriptRecordItem(const TDynString& name, int32_t value);
    CScriptRecordItem(const TDynString& name, const char* text);
    CScriptRecordItem(const TDynString& name, const TDynString& text);
    CScriptRecordItem(const TDynString& name, TDynString* text);      // takes the string
    CScriptRecordItem(const TDynString& name, CScriptRecord* record); // takes the record
    CScriptRecordItem(const TDynString& name, CScriptProxyObject* object); // adds a reference
    // With take set the value passes to the item; otherwise a String is copied, a Record
    // cloned and an Object gets one more reference.
    CScriptRecordItem(const TDynString& name, etSymbolType type, utSymbolValue value, bool take);
    CScriptRecordItem(const CScriptRecordItem& other); // deep copy
    CScriptRecordItem& operator=(const CScriptRecordItem&) = delete;
    virtual ~CScriptRecordItem();
    // Forgets the value without freeing it (it was handed to someone else).
    virtual void Eviscerate();

    TDynString fName;
    etSymbolType fType = kSymUninitialised;
    utSymbolValue fValue{};

private:
    void CopyValue(etSymbolType type, utSymbolValue value);
};

class CScriptRecord {
public:
    // Nested records deeper than this are not read from the flat form.
    static constexpr int kMaxDepth = 64;

    CScriptRecord() = default;
    // Builds the record from its flat form, reading no more than available bytes.
    CScriptRecord(const tScriptRecord* flat, int32_t available, int depth = 0);
    CScriptRecord(const CScriptRecord&) = delete;
    CScriptRecord& operator=(const CScriptRecord&) = delete;
    virtual ~CScriptRecord();

    // Appends the item, which the record takes; when no room can be had the item is deleted and
    // the result is false.
    virtual bool Concatenate(CScriptRecordItem* item);
    // Appends deep copies of the other record's items.
    virtual bool Concatenate(const CScriptRecord& other);
    virtual bool ConcatenateHead(CScriptRecordItem* item);
    virtual bool AddItem(const TDynString& name, const char* text, int length);
    virtual bool AddItem(const TDynString& name, int32_t value);
    virtual bool AddItem(const TDynString& name, const CString& text);
    virtual bool AddItem(const TDynString& name, const char* text);
    virtual bool AddItem(const TDynString& name, double value);
    // The caller's reference to the object passes to the record.
    virtual bool AddItem(const TDynString& name, CScriptProxyObject* object);
    // Moves the other record's items to the end of this one; the other record is left empty.
    virtual bool MoveItems(CScriptRecord& other);
    // Appends copies of the other record's items first..last (clamped to the record).
    virtual bool CopyItems(const CScriptRecord& other, int first, int last);
    virtual CScriptRecord* Clone() const;
    virtual CScriptRecordItem* GetAt(const char* name) const;
    virtual CScriptRecordItem* GetAt(int index) const;
    virtual CScriptRecordItem* GetReferenceToItemAt(int index) { return GetAt(index); }
    virtual CScriptRecordItem* GetReferenceToItem(const char* name) { return GetAt(name); }
    // Replaces the first item of that name, or appends one; the value is copied.
    virtual bool SetAt(const char* name, etSymbolType type, utSymbolValue value);
    // Replaces the item at index by an unnamed one, or appends at index == count.
    virtual bool SetAt(int index, etSymbolType type, utSymbolValue value);
    virtual int GetCount() const { return fCount; }
    int GetCapacity() const { return fCapacity; }
    // The text form: {1, a: 2.5, "text", {nested}}.
    virtual void ConvertToString(TDynString& text) const;
    // The position of the first item equal to the value (numbers by value, strings ignoring
    // case), or -1.
    virtual int Pos(etSymbolType type, utSymbolValue value) const;
    virtual int FindItem(const char* name) const;
    // Ensures room for n more items.
    virtual bool MakeRoom(int n);

private:
    int fCount = 0;
    int fCapacity = 0;
    CScriptRecordItem** fItems = nullptr;
};
