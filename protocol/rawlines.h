// Raw line records and blocks: the form in which lines travel in the untagged txReplaceLines and
// txInsertLines requests and in paste blocks. A record is a big-endian 16-bit byte length n, the n
// bytes of the line's physical host form, and one zero byte when n is odd, so every record has an
// even size. A block is a sequence of records.
//
// Offers the block writer and reader, and the request bodies that carry a block:
//   txInsertLines  (8): code, word 1, tracking, handle, after-line (-1 = before the first), records,
//                       then the block at byte 24;
//   txReplaceLines (7): code, word 1, tracking, handle, first line, lines replaced, records, then
//                       the block at byte 28.
// The words are big-endian except the tracking word (this machine's order) and the 4 handle bytes
// (as the open reply gave them). A reader takes exactly the stated number of records and ignores
// bytes after them.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

#include <cstdint>
#include <vector>

const int32_t kMaxRawLineLength = 0xFFFF;
const int32_t kInsertLinesHeaderLength = 24;
const int32_t kReplaceLinesHeaderLength = 28;
const int32_t kMaxReplaceRequestLength = 12288;   // largest body the client builds for one request

// Bytes a record of a line of n bytes takes: 2 + n, plus 1 when n is odd.
inline int32_t RawLineRecordSize(int32_t n) { return 2 + n + (n & 1); }

class TRawLineBlockWriter {
public:
    // capacityBytes < 0: no limit other than memory.
    explicit TRawLineBlockWriter(int32_t capacityBytes = -1);

    // Appends one record. FALSE (and nothing written) when the line is longer than 65535 bytes,
    // the length is negative, or the record would pass the capacity.
    BOOL AddLine(const void* bytes, int32_t length);
    BOOL AddLine(const CString& line) { return AddLine(line.GetString(), line.GetLength()); }
    BOOL Fits(int32_t length) const;   // whether AddLine of a line this long would succeed

    int32_t GetRecordCount() const { return fRecordCount; }
    int32_t GetLength() const { return fBlock.GetLength(); }
    const CString& GetBlock() const { return fBlock; }
    void Empty() { fBlock.Empty(); fRecordCount = 0; }

private:
    CString fBlock;
    int32_t fCapacity;
    int32_t fRecordCount = 0;
};

class TRawLineBlockReader {
public:
    // Reads the records of a block of length bytes (a negative length reads as empty).
    TRawLineBlockReader(const void* block, int32_t length);

    // The next record: a pointer to its bytes inside the block and its length (either may be
    // null). FALSE at the end of the block, and when a record's bytes run past it (the reader is
    // then broken and stays at the end). The pad byte of the block's last record may be missing.
    BOOL NextLine(const char** bytes, int32_t* length);
    BOOL NextLine(CString* line);
    BOOL AtEnd() const { return fPosition >= fLength; }
    BOOL IsBroken() const { return fBroken; }
    int32_t GetPosition() const { return fPosition; }   // bytes read so far

    // Reads exactly count records into lines (appended). FALSE when the block holds fewer whole
    // records, or count is negative.
    static BOOL ReadRecords(const void* block, int32_t length, int32_t count, std::vector<CString>* lines);

private:
    const unsigned char* fBlock;
    int32_t fLength;
    int32_t fPosition = 0;
    bool fBroken = false;
};

// A txInsertLines or txReplaceLines request body, as read.
struct TRawLineRequest {
    int32_t fCode = 0;              // txInsertLines or txReplaceLines
    int32_t fWord1 = 0;
    DWORD fTrackingWord = 0;        // this machine's order, as sent
    unsigned char fHandle[4] = {0, 0, 0, 0};
    int32_t fLine = 0;              // insert: the line after which (-1 = before the first); replace: first line replaced
    int32_t fReplacedCount = 0;     // replace: lines replaced (0 for an insert)
    int32_t fRecordCount = 0;
    std::vector<CString> fLines;    // the records' bytes
};

// Reads a txInsertLines or txReplaceLines body. FALSE when the code is neither, the body is shorter
// than its header, a count is negative, or the block holds fewer records than stated.
BOOL ReadRawLineRequest(const void* body, int32_t length, TRawLineRequest* request);

// Builds the bodies; the block is a writer's GetBlock() and records its record count.
CString MakeInsertLinesRequest(DWORD trackingWord, const unsigned char handle[4], int32_t afterLine,
                               const TRawLineBlockWriter& block);
CString MakeReplaceLinesRequest(DWORD trackingWord, const unsigned char handle[4], int32_t firstLine,
                                int32_t replacedCount, const TRawLineBlockWriter& block);
