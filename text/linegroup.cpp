// Line groups.
#include "text/linegroup.h"

#include "foundation/icc.h"
#include "foundation/rorudline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// Returns a new object that the caller has to delete, or null for an index out of range. A valid
// index for which GetLineReference has no bytes gives an empty line, not null.
TCoreRorudLine* TLineGroup::GetLine(long index)
{
    if (index < 0 || index >= GetLineCount())
        return nullptr;
    long length = 0;
    const unsigned char* bytes = GetLineReference(index, &length, nullptr);
    if (!bytes)
        length = 0;
    return new TCoreRorudLine(static_cast<int>(length), reinterpret_cast<const char*>(bytes));
}

// ---- TUndoLineGroup

struct TUndoLineGroup::TChunk {
    // Chunks are linked newest first, and only the newest one hands out room.
    TChunk* older;
    size_t bytes;      // of the whole chunk, header included
    bool mapped;       // mapped in huge pages rather than taken from the heap
    size_t words;      // room for records
    int32_t* Words() { return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(this) + kHeader); }
    // The members above must fit into these 32 bytes, since Words() starts right behind them; a
    // further field could overlap the first record.
    static const size_t kHeader = 32;
};

namespace {

// Chunks start at 64 words and double up to a huge page.
const size_t kFirstChunkWords = 64;

} // namespace

TUndoLineGroup::~TUndoLineGroup()
{
    // Records with their own allocation go first, because InChunk needs the chunk list to tell
    // them apart. With none of them the walk over all lines is skipped.
    if (fOwnRecords > 0)
        for (int32_t* record : fLines)
            if (!InChunk(record))
                delete[] record;
    while (fChunk) {
        TChunk* older = fChunk->older;
        if (fChunk->mapped) {
            bulkmem::Unmap(fChunk, fChunk->bytes);
        } else {
            // NewRecord poisons a chunk and opens just the words in use, so the whole block is
            // opened before the heap takes it back.
            bulkmem::Unpoison(fChunk, fChunk->bytes);
            free(fChunk);
        }
        fChunk = older;
    }
}

bool TUndoLineGroup::InChunk(const int32_t* record) const
{
    for (TChunk* chunk = fChunk; chunk; chunk = chunk->older) {
        const int32_t* words = chunk->Words();
        if (record >= words && record < words + chunk->words)
            return true;
    }
    return false;
}

// Hands out room from the newest chunk by moving fChunkUsed on; single records are never given
// back to a chunk. `need` is what the record uses, `room` the step to the next one, and words
// between the two stay poisoned. The text is not cleared apart from the last word, so the caller
// must fill it. Returns null when memory runs out.
int32_t* TUndoLineGroup::NewRecord(long words)
{
    const size_t need = static_cast<size_t>(words);
    const size_t room = bulkmem::Room(need * sizeof(int32_t)) / sizeof(int32_t);
    if (!fChunk || fChunk->words - fChunkUsed < room) {
        if (fNextChunkWords == 0)
            fNextChunkWords = kFirstChunkWords;
        // A record larger than the planned chunk gets a chunk of its own size; the first ordinary
        // one takes 32 + 64 * 4 = 288 bytes.
        size_t bytes = TChunk::kHeader + std::max(room, fNextChunkWords) * sizeof(int32_t);
        const bool mapped = bytes >= bulkmem::kHugePage;
        void* memory;
        if (mapped) {
            bytes = (bytes + bulkmem::kHugePage - 1) / bulkmem::kHugePage * bulkmem::kHugePage;
            memory = bulkmem::Map(bytes, bulkmem::kHugePage, true);
        } else {
            memory = malloc(bytes);
        }
        if (!memory)
            return nullptr;
        TChunk* chunk = static_cast<TChunk*>(memory);
        chunk->older = fChunk;
        chunk->bytes = bytes;
        chunk->mapped = mapped;
        // Computed from the rounded size, so the space gained by rounding up to whole huge pages
        // is usable.
        chunk->words = (bytes - TChunk::kHeader) / sizeof(int32_t);
        bulkmem::Poison(chunk->Words(), chunk->words * sizeof(int32_t));
        fChunk = chunk;
        fChunkUsed = 0;
        // The header is subtracted so that the largest planned chunk fills exactly one huge page
        // and does not spill into a second.
        fNextChunkWords = std::min(fNextChunkWords * 2, (bulkmem::kHugePage - TChunk::kHeader) / sizeof(int32_t));
    }
    int32_t* record = fChunk->Words() + fChunkUsed;
    fChunkUsed += room;
    bulkmem::Unpoison(record, need * sizeof(int32_t));
    record[0] = 0;
    record[1] = 0;
    record[2] = 0;
    record[words - 1] = 0;   // the padding of the last word
    return record;
}

int32_t* TUndoLineGroup::NewOwnRecord(long words)
{
    int32_t* record = new (std::nothrow) int32_t[static_cast<size_t>(words)];
    if (record)
        std::memset(record, 0, static_cast<size_t>(words) * sizeof(int32_t));
    return record;
}

// Takes ownership of `larger`. The old record may be freed here, so its content must have been
// copied before. An old record inside a chunk just stays there unused, and fOwnRecords rises only
// on this first move out of a chunk.
void TUndoLineGroup::ReplaceRecord(long index, int32_t* larger)
{
    int32_t*& place = fLines[static_cast<size_t>(index)];
    if (InChunk(place))
        ++fOwnRecords;
    else
        delete[] place;
    place = larger;
}

int32_t* TUndoLineGroup::Record(long index) const
{
    if (index < 0 || index >= static_cast<long>(fLines.size()))
        return nullptr;
    return fLines[static_cast<size_t>(index)];
}

long TUndoLineGroup::AddLine(long lineNumber, long length, const unsigned char* bytes)
{
    // The length is kept in an int32_t, so larger values are refused before anything is allocated.
    if (length < 0 || length > INT32_MAX - 16)
        return -1;
    const size_t usedBefore = fChunkUsed;
    TChunk* chunkBefore = fChunk;
    int32_t* record = NewRecord(RecordWords(length));
    if (!record)
        return -1;
    record[0] = static_cast<int32_t>(lineNumber);
    record[1] = static_cast<int32_t>(length);
    if (bytes && length > 0)
        std::memcpy(record + kHeaderWords, bytes, static_cast<size_t>(length));
    else if (length > 0)
        std::memset(record + kHeaderWords, 0, static_cast<size_t>(length));
    try {
        fLines.push_back(record);
    } catch (const std::bad_alloc&) {
        // Only valid while the same chunk is current; if NewRecord started a new one, the old
        // offset would belong to a different chunk.
        if (fChunk == chunkBefore)
            fChunkUsed = usedBefore;   // the room is handed out again
        return -1;
    }
    fLastIndex = fLastIndex + 1;
    fLineCount = static_cast<long>(fLines.size());
    return fLastIndex;
}

// The pointer leads into the record itself. Adding lines does not move it, but PrependChar and
// AppendChar may shift the bytes or free the record. When there is no such line, length and
// lineNumber are left untouched.
const unsigned char* TUndoLineGroup::GetLineReference(long index, long* length, long* lineNumber)
{
    int32_t* record = index < fLineCount ? Record(index) : nullptr;
    if (!record)
        return nullptr;
    if (length)
        *length = record[1];
    if (lineNumber)
        *lineNumber = record[0];
    return reinterpret_cast<const unsigned char*>(record + kHeaderWords);
}

char TUndoLineGroup::GetLineEnd(long index)
{
    int32_t* record = index < fLineCount ? Record(index) : nullptr;
    return record ? static_cast<char>(record[2]) : 0;
}

void TUndoLineGroup::SetLineEnd(long index, char end)
{
    if (int32_t* record = index < fLineCount ? Record(index) : nullptr)
        record[2] = end;
}

// Puts an empty line with number 0 in front, which raises the index of each existing line by one.
int TUndoLineGroup::PrependLine()
{
    int32_t* record = NewRecord(RecordWords(0));
    if (!record)
        return 0;
    try {
        fLines.insert(fLines.begin(), record);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    ++fLastIndex;
    fLineCount = static_cast<long>(fLines.size());
    return 1;
}

int TUndoLineGroup::PrependChar(short character)
{
    if (fLineCount == 0 && !PrependLine())
        return 0;
    int32_t* record = Record(0);
    long n = record[1];
    unsigned char* bytes = reinterpret_cast<unsigned char*>(record + kHeaderWords);
    if (n % 4 != 0) {
        // A spare byte in the last word: move the bytes up in place.
        std::memmove(bytes + 1, bytes, static_cast<size_t>(n));
    } else {
        // With n a multiple of 4 the last word is full: going from 4 to 5 bytes takes another
        // word. The text is copied one byte further on, leaving byte 0 free, and the length is set
        // at the end.
        int32_t* larger = NewOwnRecord(RecordWords(n + 1));
        if (!larger)
            return 0;
        larger[0] = record[0];
        larger[2] = record[2];
        std::memcpy(reinterpret_cast<unsigned char*>(larger + kHeaderWords) + 1, bytes, static_cast<size_t>(n));
        ReplaceRecord(0, larger);
        record = larger;
        bytes = reinterpret_cast<unsigned char*>(record + kHeaderWords);
    }
    bytes[0] = static_cast<unsigned char>(character);
    record[1] = static_cast<int32_t>(n + 1);
    return 1;
}

int TUndoLineGroup::AppendChar(short character)
{
    if (fLineCount == 0 && AddLine(0, 0, nullptr) < 0)
        return 0;
    long last = fLineCount - 1;
    int32_t* record = Record(last);
    long n = record[1];
    // Text is stored in whole words, so a new record is needed at lengths 0, 4, 8 and so on, and
    // the three characters after that go in place. The copy takes header and text together, which
    // keeps line number and line end.
    if (n % 4 == 0) {
        int32_t* larger = NewOwnRecord(RecordWords(n + 1));
        if (!larger)
            return 0;
        std::memcpy(larger, record, static_cast<size_t>(kHeaderWords * sizeof(int32_t) + n));
        ReplaceRecord(last, larger);
        record = larger;
    }
    reinterpret_cast<unsigned char*>(record + kHeaderWords)[n] = static_cast<unsigned char>(character);
    record[1] = static_cast<int32_t>(n + 1);
    return 1;
}

// ---- TRorudLineGroup

TRorudLineGroup::TRorudLineGroup(CPtrList* lines) : fList(lines)
{
    // The count is taken once, so lines added to the list later are out of range here.
    fLineCount = lines ? lines->GetCount() : 0;
}

long TRorudLineGroup::AddLine(long, long, const unsigned char*)
{
    ICC_Check(1, "Attempt to add line to a TRorudLineGroup.");
    return -1;
}

// Keeps a cursor so that reading lines in ascending order takes one list step per line:
// fNextPosition is the position behind line fLastIndex. Any other inner index is searched with
// FindIndex. The line number is always reported as 0.
const unsigned char* TRorudLineGroup::GetLineReference(long index, long* length, long* lineNumber)
{
    if (lineNumber)
        *lineNumber = 0;
    if (length)
        *length = 0;
    if (!fList || fList->IsEmpty())
        return nullptr;
    if (index < 0 || index >= fLineCount) {
        // A kept fNextPosition does no harm: after a negative index the next valid one is 0, which
        // starts from the head, and after an index past the end no valid index can follow on.
        fLastIndex = index;
        return nullptr;
    }
    const TCoreRorudLine* line;
    if (index == 0) {
        POSITION pos = fList->GetHeadPosition();
        line = static_cast<const TCoreRorudLine*>(fList->GetNext(pos));
        fNextPosition = pos;
        fLastIndex = 0;
    } else if (index == fLineCount - 1) {
        line = static_cast<const TCoreRorudLine*>(fList->GetTail());
        fNextPosition = nullptr;
        // Together with the null position this stops a later call from continuing behind the tail.
        fLastIndex = fLineCount;
    } else if (index == fLastIndex + 1 && fNextPosition) {
        line = static_cast<const TCoreRorudLine*>(fList->GetNext(fNextPosition));
        fLastIndex = index;
    } else {
        POSITION pos = fList->FindIndex(static_cast<int>(index));
        if (!pos) {
            ICC_Check(1, "TRorudLineGroup::GetLineReference: List doesn't contain an expected line.");
            return nullptr;
        }
        line = static_cast<const TCoreRorudLine*>(fList->GetNext(pos));
        fNextPosition = pos;
        fLastIndex = index;
    }
    if (!line)
        return nullptr;
    if (length)
        *length = line->GetLength();
    return reinterpret_cast<const unsigned char*>(line->GetBytes());
}
