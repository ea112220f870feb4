/*
 * Builds, copies, searches and prints ordered lists of named or unnamed typed values. Items are
 * added one at a time, copied or moved from another record, or read from a flat byte image, where
 * the record and item constructors call each other for nested records. A record owns its items,
 * and an item owns its string or nested record and holds one counted reference to its object.
 * Growth goes through MakeRoom, which has to succeed before a slot at or past fCount is written.
 */
#include "script/scriptrecord.h"

#include "script/scriptproxy.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Rounds up to a multiple of four, so 5 gives 8 and 8 stays 8. Working in 64 bits keeps a length
// near the 32-bit maximum from overflowing.
int64_t Round4(int64_t n) { return (n + 3) & ~int64_t{3}; }

} // namespace

// ---- items ---------------------------------------------------------------------------------

CScriptRecordItem::CScriptRecordItem() = default;

// Reads one entry: a 16-byte head, the name padded to four bytes, then the value. Each early
// return leaves fType as it was before the body ran, so the destructor has no value to free.
CScriptRecordItem::CScriptRecordItem(const tScriptRecordEntry* entry, int32_t available, int depth)
{
    if (!entry || available < static_cast<int32_t>(sizeof(tScriptRecordEntry)))
        return;
    tScriptRecordEntry e;
    memcpy(&e, entry, sizeof e);
    const char* bytes = reinterpret_cast<const char*>(entry);
    // The entry's own length and the bytes at hand both bound the reads, so the smaller one
    // counts.
    const int64_t limit = e.length < available ? e.length : available;
    if (e.nameLength < 0 || e.valueLength < 0)
        return;
    const int64_t valueAt = 16 + Round4(e.nameLength);
    // The name is taken before the value is checked, so an entry too short for its value still
    // keeps its name.
    if (16 + int64_t{e.nameLength} <= limit && e.nameLength > 0)
        fName.SetString(bytes + 16, e.nameLength);
    if (valueAt + e.valueLength > limit)
        return; // the entry does not hold its name and value
    const char* value = bytes + valueAt;
    switch (e.type) {
    case kSymInteger:
        if (e.valueLength < 4) return;
        // Copying bytes works at any alignment; values start on four-byte steps, which is not
        // enough for a double.
        memcpy(&fValue.fInteger, value, 4);
        break;
    case kSymFloat:
        if (e.valueLength < 8) return;
        memcpy(&fValue.fFloat, value, 8);
        break;
    case kSymString:
        fValue.fString = new TDynString(value, e.valueLength);
        break;
    case kSymRecord:
        // Bounds the recursion: a record nested below kMaxDepth is not built, and its item stays
        // without a value.
        if (depth >= CScriptRecord::kMaxDepth || e.valueLength < static_cast<int32_t>(sizeof(tScriptRecord)))
            return;
        fValue.fRecord = new CScriptRecord(reinterpret_cast<const tScriptRecord*>(value), e.valueLength, depth + 1);
        break;
    default:
        // An unknown kind keeps its type number with a zeroed value. An object entry also lands
        // here and becomes a null object, which the destructor skips.
        fValue.fBits = 0;
        break;
    }
    // Set last, once the value is complete, because the destructor decides by fType what to
    // delete.
    fType = static_cast<etSymbolType>(e.type);
}

CScriptRecordItem::CScriptRecordItem(const TDynString& name, double value) : fName(name), fType(kSymFloat)
{
    fValue.fFloat = value;
}

CScriptRecordItem::CScriptRecordItem(const TDynString& name, int32_t value) : fName(name), fType(kSymInteger)
{
    fValue.fInteger = value;
}

CScriptRecordItem::CScriptRecordItem(const TDynString& name, const char* text) : fName(name), fType(kSymString)
{
    // A null text becomes an empty string, so the item has a string in either case.
    fValue.fString = new TDynString(text ? text : "");
}

CScriptRecordItem::CScriptRecordItem(const TDynString& name, const TDynString& text) : fName(name), fType(kSymString)
{
    fValue.fString = new TDynString(text);
}

// Takes the string over and deletes it with the item, unlike the overload above, which copies.
CScriptRecordItem::CScriptRecordItem(const TDynString& name, TDynString* text) : fName(name), fType(kSymString)
{
    fValue.fString = text;
}

// Takes the record over; the caller must not delete it afterwards.
CScriptRecordItem::CScriptRecordItem(const TDynString& name, CScriptRecord* record) : fName(name), fType(kSymRecord)
{
    fValue.fRecord = record;
}

// Adds a reference of its own, so the caller still has to release the one it holds.
CScriptRecordItem::CScriptRecordItem(const TDynString& name, CScriptProxyObject* object) : fName(name), fType(kSymObject)
{
    fValue.fObject = object;
    if (object)
        object->AddReference();
}

// With take set, the item adopts the pointer or object reference as it is, without copying or
// counting; otherwise the caller keeps its value and the item gets a copy.
CScriptRecordItem::CScriptRecordItem(const TDynString& name, etSymbolType type, utSymbolValue value, bool take)
    : fName(name)
{
    if (take) {
        fType = type;
        fValue = value;
    } else {
        CopyValue(type, value);
    }
}

CScriptRecordItem::CScriptRecordItem(const CScriptRecordItem& other) : fName(other.fName)
{
    CopyValue(other.fType, other.fValue);
}

// Duplicates strings and nested records but shares objects by adding a reference. It overwrites
// fValue without freeing it, so it is meant for an item that holds nothing yet.
void CScriptRecordItem::CopyValue(etSymbolType type, utSymbolValue value)
{
    fType = type;
    fValue = value;
    switch (type) {
    case kSymString:
        fValue.fString = value.fString ? new TDynString(*value.fString) : nullptr;
        break;
    case kSymRecord:
        fValue.fRecord = value.fRecord ? value.fRecord->Clone() : nullptr;
        break;
    case kSymObject:
        if (value.fObject)
            value.fObject->AddReference();
        break;
    default:
        break;
    }
}

CScriptRecordItem::~CScriptRecordItem()
{
    switch (fType) {
    case kSymString: delete fValue.fString; break;
    case kSymRecord: delete fValue.fRecord; break;
    case kSymObject:
        if (fValue.fObject) fValue.fObject->Release();
        break;
    default: break;
    }
}

// Forgets the value without freeing it, for a caller that has taken the pointer or reference over.
// The name stays.
void CScriptRecordItem::Eviscerate()
{
    fType = kSymUninitialised;
    fValue.fBits = 0;
}

// ---- records -------------------------------------------------------------------------------

CScriptRecord::CScriptRecord(const tScriptRecord* flat, int32_t available, int depth)
{
    if (!flat || available < static_cast<int32_t>(sizeof(tScriptRecord)))
        return;
    tScriptRecord header;
    memcpy(&header, flat, sizeof header);
    // A negative length makes the total negative, and the loop below then reads nothing.
    const int64_t total = header.length < available ? header.length : available;
    const char* bytes = reinterpret_cast<const char*>(flat);
    int64_t position = sizeof(tScriptRecord);
    // The count alone is not relied on: a full 16-byte head must also remain. Since each step
    // moves on by at least 16 bytes, a huge count still ends at the total.
    for (int32_t read = 0; read < header.count && position + 16 <= total; ++read) {
        int32_t entryLength;
        memcpy(&entryLength, bytes + position, 4);
        if (entryLength < 16)
            break; // no way to find the next entry
        Concatenate(new CScriptRecordItem(reinterpret_cast<const tScriptRecordEntry*>(bytes + position),
                                          static_cast<int32_t>(total - position), depth));
        position += Round4(entryLength);
    }
}

CScriptRecord::~CScriptRecord()
{
    for (int i = 0; i < fCount; ++i)
        delete fItems[i];
    delete[] fItems;
}

// Makes space for n more items without changing fCount. On failure the old array and its items are
// untouched. Asking for none succeeds even when no array exists yet.
bool CScriptRecord::MakeRoom(int n)
{
    if (n < 0)
        return false;
    if (static_cast<int64_t>(fCount) + n <= fCapacity)
        return true;
    // Whole steps of 64, and at least double, so that a long list is not copied at every step.
    int64_t capacity = (static_cast<int64_t>(fCapacity) + n + 63) / 64 * 64;
    // From 64 slots, one more item gives 128 either way; from 128, the step alone would give 192
    // and doubling makes it 256.
    if (capacity < static_cast<int64_t>(fCapacity) * 2)
        capacity = static_cast<int64_t>(fCapacity) * 2;
    if (capacity > (1 << 28))
        return false;
    auto* items = new (std::nothrow) CScriptRecordItem*[static_cast<size_t>(capacity)];
    if (!items)
        return false;
    // A record without items may have a null array, which must not be passed to memcpy.
    if (fCount > 0)
        memcpy(items, fItems, sizeof(CScriptRecordItem*) * static_cast<size_t>(fCount));
    delete[] fItems;
    fItems = items;
    fCapacity = static_cast<int>(capacity);
    return true;
}

// Owns the item from the call on, even on failure, when it deletes it. Callers can therefore pass
// a new item straight in and must not delete it if false comes back.
bool CScriptRecord::Concatenate(CScriptRecordItem* item)
{
    if (!item)
        return false;
    if (!MakeRoom(1)) {
        delete item;
        return false;
    }
    fItems[fCount++] = item;
    return true;
}

bool CScriptRecord::Concatenate(const CScriptRecord& other)
{
    return CopyItems(other, 0, other.fCount - 1);
}

// Has the same ownership rule as Concatenate, but shifts the whole pointer array by one slot, so
// its cost grows with the record.
bool CScriptRecord::ConcatenateHead(CScriptRecordItem* item)
{
    if (!item)
        return false;
    if (!MakeRoom(1)) {
        delete item;
        return false;
    }
    memmove(fItems + 1, fItems, sizeof(CScriptRecordItem*) * static_cast<size_t>(fCount));
    fItems[0] = item;
    ++fCount;
    return true;
}

bool CScriptRecord::AddItem(const TDynString& name, const char* text, int length)
{
    return Concatenate(new CScriptRecordItem(name, new TDynString(text, length < 0 ? 0 : length)));
}

bool CScriptRecord::AddItem(const TDynString& name, int32_t value)
{
    return Concatenate(new CScriptRecordItem(name, value));
}

bool CScriptRecord::AddItem(const TDynString& name, const CString& text)
{
    return AddItem(name, text.GetString(), text.GetLength());
}

bool CScriptRecord::AddItem(const TDynString& name, const char* text)
{
    return Concatenate(new CScriptRecordItem(name, text));
}

bool CScriptRecord::AddItem(const TDynString& name, double value)
{
    return Concatenate(new CScriptRecordItem(name, value));
}

// Hands the caller's reference to the record. The item adds its own before the caller's is
// released, so the count cannot reach zero in between; if adding fails, both are released.
bool CScriptRecord::AddItem(const TDynString& name, CScriptProxyObject* object)
{
    const bool added = Concatenate(new CScriptRecordItem(name, object));
    if (object)
        object->Release();
    return added;
}

// Moves the item pointers without copying the items. Moving a record into itself is refused, since
// it would list each pointer twice and delete it twice.
bool CScriptRecord::MoveItems(CScriptRecord& other)
{
    if (&other == this || !MakeRoom(other.fCount))
        return false;
    if (other.fCount == 0)
        return true;   // an empty record may have no item array at all
    memcpy(fItems + fCount, other.fItems, sizeof(CScriptRecordItem*) * static_cast<size_t>(other.fCount));
    fCount += other.fCount;
    // The other record keeps its array but no longer counts the items, so its destructor leaves
    // them alone.
    other.fCount = 0;
    return true;
}

// Appends deep copies of the items first to last, both included. The range is clamped: with three
// items, -5 to 100 becomes 0 to 2. A range left empty counts as success.
bool CScriptRecord::CopyItems(const CScriptRecord& other, int first, int last)
{
    if (first < 0)
        first = 0;
    if (last >= other.fCount)
        last = other.fCount - 1;
    if (last < first)
        return true;
    if (!MakeRoom(last - first + 1))
        return false;
    // Copies are made before any is appended, so that a record may copy its own items.
    const int count = last - first + 1;
    // The source array is read through other after MakeRoom, so it is the current one even when
    // the record copies from itself and has just been reallocated.
    for (int i = 0; i < count; ++i)
        fItems[fCount + i] = new CScriptRecordItem(*other.fItems[first + i]);
    fCount += count;
    return true;
}

// The caller owns the returned record.
CScriptRecord* CScriptRecord::Clone() const
{
    auto* copy = new CScriptRecord;
    copy->CopyItems(*this, 0, fCount - 1);
    return copy;
}

CScriptRecordItem* CScriptRecord::GetAt(const char* name) const
{
    const int index = FindItem(name);
    return index >= 0 ? fItems[index] : nullptr;
}

CScriptRecordItem* CScriptRecord::GetAt(int index) const
{
    return (index >= 0 && index < fCount) ? fItems[index] : nullptr;
}

// Returns the first match in list order, so later items of the same name stay hidden. A null name
// searches for the empty one.
int CScriptRecord::FindItem(const char* name) const
{
    for (int i = 0; i < fCount; ++i)
        if (fItems[i]->fName.Ustrcmp(name ? name : "") == 0)
            return i;
    return -1;
}

bool CScriptRecord::SetAt(const char* name, etSymbolType type, utSymbolValue value)
{
    // The new item copies the value before the old one is deleted, so the value may point into the
    // item being replaced.
    auto* item = new CScriptRecordItem(TDynString(name), type, value, false);
    const int index = FindItem(name);
    if (index < 0)
        return Concatenate(item);
    delete fItems[index];
    fItems[index] = item;
    return true;
}

// An index equal to the count appends, and anything beyond it is refused. The new item has no
// name, so replacing a named item by index drops its name.
bool CScriptRecord::SetAt(int index, etSymbolType type, utSymbolValue value)
{
    if (index < 0 || index > fCount)
        return false;
    auto* item = new CScriptRecordItem(TDynString(), type, value, false);
    if (index == fCount)
        return Concatenate(item);
    delete fItems[index];
    fItems[index] = item;
    return true;
}

// Replaces whatever text held. Strings are quoted but quotes inside them are not escaped, so the
// result is for reading and cannot always be parsed back.
void CScriptRecord::ConvertToString(TDynString& text) const
{
    text = "{";
    for (int i = 0; i < fCount; ++i) {
        const CScriptRecordItem* item = fItems[i];
        if (i > 0)
            text += ", ";
        if (!item->fName.IsEmpty()) {
            text += item->fName;
            text += ": ";
        }
        char number[64];
        switch (item->fType) {
        case kSymInteger:
            snprintf(number, sizeof number, "%ld", static_cast<long>(item->fValue.fInteger));
            text += number;
            break;
        case kSymFloat:
            snprintf(number, sizeof number, "%lg", item->fValue.fFloat);
            text += number;
            break;
        case kSymString:
            text += "\"";
            if (item->fValue.fString)
                text += *item->fValue.fString;
            text += "\"";
            break;
        case kSymRecord:
        case kSymList:
            if (item->fValue.fRecord) {
                // The nested call starts its argument afresh, so it needs a string of its own;
                // passing text would wipe what is already written.
                TDynString nested;
                item->fValue.fRecord->ConvertToString(nested);
                text += nested;
            } else {
                text += "{}";
            }
            break;
        case kSymObject:
            text += "<Object: ";
            if (item->fValue.fObject)
                text += item->fValue.fObject->GetIDString();
            text += ">";
            break;
        default:
            text += "<unknown type>";
            break;
        }
    }
    text += "}";
}

// Finds the first item with an equal value, whatever its name. Integers and floats are compared as
// doubles, so integer 2 finds 2.0, while a string never matches a number.
int CScriptRecord::Pos(etSymbolType type, utSymbolValue value) const
{
    const bool numeric = type == kSymInteger || type == kSymFloat;
    if (!numeric && type != kSymString)
        return -1;
    // Meaningful only for a numeric search; the loop does not use it when looking for a string.
    const double wanted = type == kSymInteger ? value.fInteger : value.fFloat;
    for (int i = 0; i < fCount; ++i) {
        const CScriptRecordItem* item = fItems[i];
        if (numeric && (item->fType == kSymInteger || item->fType == kSymFloat)) {
            const double have = item->fType == kSymInteger ? item->fValue.fInteger : item->fValue.fFloat;
            if (have == wanted)
                return i;
        } else if (type == kSymString && item->fType == kSymString && item->fValue.fString && value.fString &&
                   item->fValue.fString->Ustrcmp(*value.fString) == 0) {
            return i;
        }
    }
    return -1;
}
