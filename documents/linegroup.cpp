// Line groups.
#include "documents/linegroup.h"

#include "foundation/icc.h"
#include "foundation/rorudline.h"

#include <cstring>
#include <new>

// Groups of text lines read by index, from two kinds of storage. The undo group owns one word
// array per line, with the line number in word 0, the byte count in word 1 and the text from word
// 2 on; it can grow at either end by a line or a character. The list group is a read-only view of
// an existing list of line objects and remembers its place, so that reading forward does not
// search the list again. GetLine wraps what GetLineReference reports in a new object on each call,
// with length 0 when no bytes come back.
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

TUndoLineGroup::~TUndoLineGroup()
{
    for (int i = 0; i < fLines.GetSize(); ++i)
        delete[] static_cast<int32_t*>(fLines[i]);
}

// The words are cleared, so a record starts as line number 0 with length 0, which PrependLine
// relies on. Running out of memory gives null rather than an exception.
int32_t* TUndoLineGroup::NewRecord(long words)
{
    int32_t* record = new (std::nothrow) int32_t[static_cast<size_t>(words)];
    if (record)
        std::memset(record, 0, static_cast<size_t>(words) * sizeof(int32_t));
    return record;
}

int32_t* TUndoLineGroup::Record(long index) const
{
    if (index < 0 || index >= fLines.GetSize())
        return nullptr;
    return static_cast<int32_t*>(fLines[static_cast<int>(index)]);
}

long TUndoLineGroup::AddLine(long lineNumber, long length, const unsigned char* bytes)
{
    // The limit keeps the length within the 32-bit length word, with a margin of 16.
    if (length < 0 || length > INT32_MAX - 16)
        return -1;
    int32_t* record = NewRecord(RecordWords(length));
    if (!record)
        return -1;
    record[0] = static_cast<int32_t>(lineNumber);
    record[1] = static_cast<int32_t>(length);
    // With null bytes and a positive length the line consists of zero bytes, as NewRecord left
    // them.
    if (bytes && length > 0)
        std::memcpy(record + 2, bytes, static_cast<size_t>(length));
    try {
        fLines.Add(record);
    } catch (const std::bad_alloc&) {
        // The array did not take the record, so nothing else would free it.
        delete[] record;
        return -1;
    }
    fLastIndex = fLastIndex + 1;
    fLineCount = fLines.GetSize();
    return fLastIndex;
}

// The pointer leads into the record itself, so it is good only until PrependChar or AppendChar
// replaces that record. For a bad index the outputs are left untouched.
const unsigned char* TUndoLineGroup::GetLineReference(long index, long* length, long* lineNumber)
{
    int32_t* record = index < fLineCount ? Record(index) : nullptr;
    if (!record)
        return nullptr;
    if (length)
        *length = record[1];
    if (lineNumber)
        *lineNumber = record[0];
    return reinterpret_cast<const unsigned char*>(record + 2);
}

int TUndoLineGroup::PrependLine()
{
    int32_t* record = NewRecord(RecordWords(0));
    if (!record)
        return 0;
    try {
        fLines.InsertAt(0, record);
    } catch (const std::bad_alloc&) {
        delete[] record;
        return 0;
    }
    // Every existing line moved up by one, so the last index does too.
    ++fLastIndex;
    fLineCount = fLines.GetSize();
    return 1;
}

int TUndoLineGroup::PrependChar(short character)
{
    if (fLineCount == 0 && !PrependLine())
        return 0;
    int32_t* record = Record(0);
    long n = record[1];
    unsigned char* bytes = reinterpret_cast<unsigned char*>(record + 2);
    // Text fills whole words, so a length that is no multiple of 4 leaves a spare byte: 5 bytes
    // occupy 8, and the sixth fits in place. At 0, 4 or 8 a larger record is needed.
    if (n % 4 != 0) {
        // A spare byte in the last word: move the bytes up in place.
        std::memmove(bytes + 1, bytes, static_cast<size_t>(n));
    } else {
        int32_t* larger = NewRecord(RecordWords(n + 1));
        if (!larger)
            return 0;
        larger[0] = record[0];
        std::memcpy(reinterpret_cast<unsigned char*>(larger + 2) + 1, bytes, static_cast<size_t>(n));
        // The old record goes only once its text is copied, so a failed allocation leaves the line
        // as it was.
        delete[] record;
        fLines[0] = larger;
        record = larger;
        bytes = reinterpret_cast<unsigned char*>(record + 2);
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
    if (n % 4 == 0) {
        int32_t* larger = NewRecord(RecordWords(n + 1));
        if (!larger)
            return 0;
        // Copies the two header words along with the n text bytes, so only the length needs
        // updating afterwards.
        std::memcpy(larger, record, static_cast<size_t>(2 * sizeof(int32_t) + n));
        delete[] record;
        fLines[static_cast<int>(last)] = larger;
        record = larger;
    }
    reinterpret_cast<unsigned char*>(record + 2)[n] = static_cast<unsigned char>(character);
    record[1] = static_cast<int32_t>(n + 1);
    return 1;
}

// ---- TRorudLineGroup

TRorudLineGroup::TRorudLineGroup(CPtrList* lines) : fList(lines)
{
    // The count is taken once; lines added to the list later are not seen through this group.
    fLineCount = lines ? lines->GetCount() : 0;
}

long TRorudLineGroup::AddLine(long, long, const unsigned char*)
{
    ICC_Check(1, "Attempt to add line to a TRorudLineGroup.");
    return -1;
}

const unsigned char* TRorudLineGroup::GetLineReference(long index, long* length, long* lineNumber)
{
    if (lineNumber)
        *lineNumber = 0;
    if (length)
        *length = 0;
    if (!fList || fList->IsEmpty())
        return nullptr;
    if (index < 0 || index >= fLineCount) {
        // No index inside the group can follow an out-of-range one by the sequential branch, so
        // the old fNextPosition is not used with it.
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
        // Set past the end, so that the next read starts from the head, the tail or a search.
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
