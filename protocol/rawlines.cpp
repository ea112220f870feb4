/*
 * Packs lines into blocks of even-sized records, reads such blocks back, and builds and parses the
 * two requests that carry them. On the way out, TRawLineBlockWriter collects the records and
 * MakeLineRequest puts a header with their count before them. On the way in, ReadRawLineRequest
 * picks the header layout by code and hands the rest to ReadRecords, which calls NextLine for one
 * record after another. The reader keeps only a pointer to the block, so the block must outlive
 * it.
 */
#include "protocol/rawlines.h"

#include "platform/core/byteorder.h"
#include "protocol/txcodes.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------
// Writer

TRawLineBlockWriter::TRawLineBlockWriter(int32_t capacityBytes) : fCapacity(capacityBytes)
{
}

BOOL TRawLineBlockWriter::Fits(int32_t length) const
{
    if (length < 0 || length > kMaxRawLineLength)
        return FALSE;
    if (fCapacity < 0)
        return TRUE;
    // Summed in 64 bits, so a nearly full block cannot wrap the sum. With 8 bytes used of 10, a
    // 1-byte line needs 4 and is refused, an empty one needs 2 and fits.
    return int64_t(fBlock.GetLength()) + RawLineRecordSize(length) <= fCapacity;
}

BOOL TRawLineBlockWriter::AddLine(const void* bytes, int32_t length)
{
    if (!Fits(length) || (length > 0 && !bytes))
        return FALSE;
    unsigned char prefix[2];
    WriteBE16(prefix, static_cast<uint16_t>(length));
    fBlock.Append(reinterpret_cast<const char*>(prefix), 2);
    fBlock.Append(static_cast<const char*>(bytes), length);
    // The pad must agree with RawLineRecordSize, by which the reader steps: 3 bytes of line make a
    // 6-byte record.
    if (length & 1)
        fBlock += '\0';
    ++fRecordCount;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Reader

TRawLineBlockReader::TRawLineBlockReader(const void* block, int32_t length)
    : fBlock(static_cast<const unsigned char*>(block)), fLength(block && length > 0 ? length : 0)
{
}

BOOL TRawLineBlockReader::NextLine(const char** bytes, int32_t* length)
{
    if (fBroken || fPosition >= fLength)
        return FALSE;
    if (fLength - fPosition < 2) {
        fBroken = true;
        // At the end as well as broken, so a loop that tests only AtEnd also stops.
        fPosition = fLength;
        return FALSE;
    }
    int32_t n = ReadBE16(fBlock + fPosition);
    // Compared with the bytes left after the length field: at position 4 of 8, a length of 5 meets
    // only 2 and breaks the reader.
    if (n > fLength - fPosition - 2) {
        fBroken = true;
        fPosition = fLength;
        return FALSE;
    }
    if (bytes)
        *bytes = reinterpret_cast<const char*>(fBlock + fPosition + 2);
    if (length)
        *length = n;
    fPosition += RawLineRecordSize(n);
    if (fPosition > fLength)
        fPosition = fLength;   // the last record's pad byte may be missing
    return TRUE;
}

BOOL TRawLineBlockReader::NextLine(CString* line)
{
    const char* bytes;
    int32_t n;
    if (!NextLine(&bytes, &n))
        return FALSE;
    if (line)
        *line = CString(bytes, n);
    return TRUE;
}

BOOL TRawLineBlockReader::ReadRecords(const void* block, int32_t length, int32_t count, std::vector<CString>* lines)
{
    if (count < 0)
        return FALSE;
    TRawLineBlockReader reader(block, length);
    // Every record takes at least 2 bytes: a count the block cannot hold is refused before any work.
    if (int64_t(count) * 2 > reader.fLength)
        return FALSE;
    // Records read before a failure stay in lines, so a caller must not take FALSE to mean that
    // nothing was added.
    for (int32_t i = 0; i < count; ++i) {
        CString line;
        if (!reader.NextLine(&line))
            return FALSE;
        if (lines)
            lines->push_back(std::move(line));
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Requests

BOOL ReadRawLineRequest(const void* body, int32_t length, TRawLineRequest* request)
{
    if (!body || !request || length < kInsertLinesHeaderLength)
        return FALSE;
    const unsigned char* b = static_cast<const unsigned char*>(body);
    // Filled apart from *request, so a body refused at a late record leaves the caller's request
    // as it was.
    TRawLineRequest r;
    r.fCode = static_cast<int32_t>(ReadBE32(b));
    int32_t header;
    if (r.fCode == txInsertLines) {
        header = kInsertLinesHeaderLength;
        r.fRecordCount = static_cast<int32_t>(ReadBE32(b + 20));
    } else if (r.fCode == txReplaceLines) {
        header = kReplaceLinesHeaderLength;
        if (length < header)
            return FALSE;
        r.fReplacedCount = static_cast<int32_t>(ReadBE32(b + 20));
        r.fRecordCount = static_cast<int32_t>(ReadBE32(b + 24));
        // A negative record count is refused by ReadRecords, but nothing later looks at this one.
        if (r.fReplacedCount < 0)
            return FALSE;
    } else {
        return FALSE;
    }
    r.fWord1 = static_cast<int32_t>(ReadBE32(b + 4));
    std::memcpy(&r.fTrackingWord, b + 8, 4);
    std::memcpy(r.fHandle, b + 12, 4);
    r.fLine = static_cast<int32_t>(ReadBE32(b + 16));
    if (!TRawLineBlockReader::ReadRecords(b + header, length - header, r.fRecordCount, &r.fLines))
        return FALSE;
    *request = std::move(r);
    return TRUE;
}

namespace {

CString MakeLineRequest(int32_t code, DWORD trackingWord, const unsigned char handle[4],
                        const int32_t* words, int wordCount, const TRawLineBlockWriter& block)
{
    // Sized for the longer header, so wordCount may be at most 3. A null handle leaves zeros.
    unsigned char header[kReplaceLinesHeaderLength] = {};
    WriteBE32(header, static_cast<uint32_t>(code));
    WriteBE32(header + 4, static_cast<uint32_t>(kTXHeaderWord1));
    std::memcpy(header + 8, &trackingWord, 4);
    if (handle)
        std::memcpy(header + 12, handle, 4);
    for (int i = 0; i < wordCount; ++i)
        WriteBE32(header + 16 + 4 * i, static_cast<uint32_t>(words[i]));
    // Two words give the 24 bytes of an insert, three the 28 of a replace; the unused word is not
    // sent.
    CString body(reinterpret_cast<const char*>(header), 16 + 4 * wordCount);
    body += block.GetBlock();
    return body;
}

} // namespace

CString MakeInsertLinesRequest(DWORD trackingWord, const unsigned char handle[4], int32_t afterLine,
                               const TRawLineBlockWriter& block)
{
    const int32_t words[] = {afterLine, block.GetRecordCount()};
    return MakeLineRequest(txInsertLines, trackingWord, handle, words, 2, block);
}

CString MakeReplaceLinesRequest(DWORD trackingWord, const unsigned char handle[4], int32_t firstLine,
                                int32_t replacedCount, const TRawLineBlockWriter& block)
{
    // A writer with no records is allowed: the count is 0 and the body ends after 28 bytes.
    const int32_t words[] = {firstLine, replacedCount, block.GetRecordCount()};
    return MakeLineRequest(txReplaceLines, trackingWord, handle, words, 3, block);
}
