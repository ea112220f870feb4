// Line groups: ordered sets of text lines handed between commands and documents.
// TUndoLineGroup owns copies of the lines' bytes and grows at both ends one character at a time;
// TRorudLineGroup reads a list of TCoreRorudLine objects that someone else owns.
#pragma once

#include "text/bulkmem.h"
#include "platform/core/collections.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TCoreRorudLine;

class TLineGroup {
public:
    TLineGroup() = default;
    TLineGroup(const TLineGroup&) = delete;
    TLineGroup& operator=(const TLineGroup&) = delete;
    // Virtual so that a group deleted through this interface frees what it owns.
    virtual ~TLineGroup() = default;

    virtual long GetLineCount() const { return fLineCount; }
    // Appends a line; the index of the new line, or -1 when it could not be added.
    virtual long AddLine(long lineNumber, long length, const unsigned char* bytes) = 0;
    // The bytes of line `index`; its length and source line number are stored where the pointers
    // are not null. Null for a missing line.
    virtual const unsigned char* GetLineReference(long index, long* length, long* lineNumber) = 0;
    // A new line object holding line `index` (owned by the caller), or null when index >= count.
    virtual TCoreRorudLine* GetLine(long index);
    // The line end kept with line `index` by the document that copied it (a code of that
    // document's own); 0 when none was kept.
    virtual char GetLineEnd(long /*index*/) { return 0; }

protected:
    long fLineCount = 0;
};

class TUndoLineGroup : public TLineGroup {
public:
    TUndoLineGroup() = default;
    ~TUndoLineGroup() override;

    long AddLine(long lineNumber, long length, const unsigned char* bytes) override;
    const unsigned char* GetLineReference(long index, long* length, long* lineNumber) override;
    char GetLineEnd(long index) override;
    // Keeps the line end a document read with line `index` (0: none; lines start without one).
    void SetLineEnd(long index, char end);
    // Put a character in front of the first line / behind the last line (making an empty line when
    // the group is empty); 1, or 0 when memory ran out (the group is then unchanged).
    virtual int PrependChar(short character);
    // Inserts an empty line (line number 0) before the first line; 1, or 0 when memory ran out.
    virtual int PrependLine();
    virtual int AppendChar(short character);

private:
    // A record is ceil(n / 4) + 3 words: source line number, byte length n, the line end, then the
    // bytes padded to a multiple of 4. Records are carved one after the other out of chunks the
    // group owns (the first ones small, later ones of a huge page each), so that the copies of a
    // replace across a large file cost no allocation of their own; a record that grows character
    // by character is replaced by one allocated on its own, as its old place cannot grow.
    struct TChunk;
    int32_t* NewRecord(long words);
    static int32_t* NewOwnRecord(long words);
    static const long kHeaderWords = 3;
    static long RecordWords(long length) { return (length + 3) / 4 + kHeaderWords; }
    int32_t* Record(long index) const;
    // Puts larger in the place of record index; the old record is freed when it was its own.
    void ReplaceRecord(long index, int32_t* larger);
    bool InChunk(const int32_t* record) const;

    long fLastIndex = -1;   // index of the last line added, -1 when empty
    std::vector<int32_t*, bulkmem::TAllocator<int32_t*>> fLines;   // the records
    TChunk* fChunk = nullptr;      // the newest chunk, linked to the older ones
    size_t fChunkUsed = 0;         // words of it handed out
    size_t fNextChunkWords = 0;    // room of the next chunk
    long fOwnRecords = 0;          // records allocated on their own
};

class TRorudLineGroup : public TLineGroup {
public:
    // A group over the list's TCoreRorudLine pointers; the count is the list's count now.
    explicit TRorudLineGroup(CPtrList* lines);
    ~TRorudLineGroup() override = default;   // the list and its lines stay with their owner

    // Adding to a read-only group is an internal error.
    long AddLine(long lineNumber, long length, const unsigned char* bytes) override;
    // The line's text bytes (null element: length 0 and null); lineNumber is always 0. Reading
    // index after index walks the list once; any other jump walks from the head.
    const unsigned char* GetLineReference(long index, long* length, long* lineNumber) override;

private:
    long fLastIndex = -1;          // index returned last
    CPtrList* fList;               // not owned
    POSITION fNextPosition = nullptr;   // just behind the line returned last
};
