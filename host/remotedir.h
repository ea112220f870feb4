// The listing of a host directory. The host-side server lists a directory as a pseudo-file whose
// lines are its entries: each line value holds N big-endian 32-bit fields (N comes with the
// open or refresh reply) followed by the entry's name. TRemoteDirectory holds the entries of
// one listing and sorts them; the directory browser and the directory fetch fill it.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

#include <cstdint>
#include <vector>

class TTaggedYarloPacket;

// Entry types the server reports; any other value means no known type.
enum {
    kDirEntryText = 1,
    kDirEntryWorkfile = 2,
    kDirEntryCobol = 3,
    kDirEntryScript = 4,
    kDirEntryProgram = 5,
    kDirEntryDirectory = 6,
};

// One entry: a block allocated with room for the name (see ReadDirectoryLine), owned by the
// listing that holds it and freed with it (FreeDirectoryEntry).
struct stRemoteDirectoryEntry {
    int32_t date;           // CCYYMMDD; 0 = no date
    int32_t time;           // HHMMSS
    int32_t type;           // kDirEntry...
    int32_t size;
    int32_t recordLength;
    int32_t fourth;         // kept, not used
    int32_t fileCode;       // MPE file code; 0 = none
    char name[];            // NUL-terminated, in the rest of the block
};

// A block for an entry whose line value is valueLength bytes long: the value's length plus 32
// bytes, zero-filled. Null when it cannot be allocated.
stRemoteDirectoryEntry* AllocateDirectoryEntry(long valueLength);
void FreeDirectoryEntry(stRemoteDirectoryEntry* entry);

// What one line value of a listing turned out to be.
enum class TDirLine {
    kEntry,      // an entry was made
    kSkipped,    // not an entry (empty, a "PATH=" line, or fields that do not fit the value)
    kNoMemory,   // the entry block could not be allocated
};

// Reads one line value with fieldCount fields before the name. An entry is returned in *entry
// (the caller owns it). Values of length 0, values whose name part begins with "PATH=", and
// values too short for their fields (or a negative field count) are skipped.
TDirLine ReadDirectoryLine(const char* value, int32_t length, long fieldCount, stRemoteDirectoryEntry** entry);

// The text of message 183 for an error reply: the reply's error text, or the server's text for
// its error code when it sent none.
CString DirectoryErrorText(const TTaggedYarloPacket& reply);

using tSortDirection = int;   // 1 ascending, anything else descending
using TDirCompare = int (*)(tSortDirection, const stRemoteDirectoryEntry*, const stRemoteDirectoryEntry*);

// The orders of a listing, for ascending sorting; the sort reverses them for descending. Only
// the first rule uses the direction: directories come first in both orders.
int CompareSortByName(tSortDirection direction, const stRemoteDirectoryEntry* a, const stRemoteDirectoryEntry* b);
int CompareSortBySize(tSortDirection direction, const stRemoteDirectoryEntry* a, const stRemoteDirectoryEntry* b);
int CompareSortByDate(tSortDirection direction, const stRemoteDirectoryEntry* a, const stRemoteDirectoryEntry* b);
int CompareSortByFilecode(tSortDirection direction, const stRemoteDirectoryEntry* a, const stRemoteDirectoryEntry* b);

class TRemoteDirectory {
public:
    // capacity: the number of entries the server announced; the listing never holds more.
    explicit TRemoteDirectory(long capacity);
    virtual ~TRemoteDirectory();
    TRemoteDirectory(const TRemoteDirectory&) = delete;
    TRemoteDirectory& operator=(const TRemoteDirectory&) = delete;

    virtual void SetConnectionName(const char* name) { fConnectionName = name; }
    virtual void SetPathName(const char* path) { fPathName = path; }
    virtual CString GetConnectionName() const { return fConnectionName; }
    virtual CString GetPathName() const { return fPathName; }
    // Takes the entry; false (and the caller keeps it) when the listing is full or the room for
    // it cannot be allocated.
    virtual BOOL AddDirectoryEntry(stRemoteDirectoryEntry* entry);
    // Null outside 0..count-1.
    virtual stRemoteDirectoryEntry* GetDirectoryEntry(long index) const;
    virtual long GetFileCount() const { return static_cast<long>(fEntries.size()); }
    virtual void SetSortDirection(tSortDirection direction) { fSortDirection = direction; }
    virtual tSortDirection GetSortDirection() const { return fSortDirection; }
    virtual void SortEntriesByName() { SortEntries(CompareSortByName); }
    virtual void SortEntriesBySize() { SortEntries(CompareSortBySize); }
    // The type has no order of its own: does nothing.
    virtual void SortEntriesByType() {}
    virtual void SortEntriesByDate() { SortEntries(CompareSortByDate); }
    virtual void SortEntriesByFilecode() { SortEntries(CompareSortByFilecode); }
    // Shell sort in place (not stable): ascending for direction 1, descending otherwise.
    virtual void SortEntries(TDirCompare compare);

    long GetCapacity() const { return fCapacity; }

private:
    long fCapacity;
    tSortDirection fSortDirection = 1;
    // Grows as entries arrive, so an announced count costs nothing until the lines come.
    std::vector<stRemoteDirectoryEntry*> fEntries;
    CString fConnectionName;
    CString fPathName;
};
