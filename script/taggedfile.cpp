/*
 * Reads and writes sequences of tagged records, on disk through stdio or in memory. PeekNextTag
 * parses and checks a header once and keeps it pending; a GetNextTag overload or SkipTag then
 * consumes it together with its payload, which leaves the position at the next header. Writing
 * sends the header first and the payload straight after it. The memory form replaces the primitive
 * transfers and Remaining, so the record logic is shared. Failed transfers and malformed headers
 * set fSticky, which most GetNextTag overloads test before they start.
 */
#include "script/taggedfile.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

CTaggedFile::CTaggedFile() = default;

CTaggedFile::CTaggedFile(const char* path, int access)
{
    errno = 0;
    fFile = fopen(path, access == 1 ? "wb" : "rb");
    fFileError = fFile ? 0 : (errno ? errno : EIO);
    fOwnsHandle = true;
    fReadOnly = access != 1;
    struct stat info;
    // The size bounds the record lengths accepted later by PeekNextTag. If fstat fails it stays 0,
    // and no record is found.
    if (fFile && fstat(fileno(fFile), &info) == 0)
        fFileSize = info.st_size;
    if (!fFile)
        fSticky = true;
}

CTaggedFile::CTaggedFile(FILE* file) : fFile(file), fOwnsHandle(true), fSticky(!file), fReadOnly(false)
{
    fFileError = file ? 0 : EBADF;
}

// A failure of fclose goes unreported here, so a writer that needs the outcome calls Close first.
CTaggedFile::~CTaggedFile()
{
    if (fFile && fOwnsHandle)
        fclose(fFile);
}

bool CTaggedFile::Close()
{
    if (fFile && fOwnsHandle) {
        // The first error number is kept, since later failures are often only its consequences.
        // EIO stands in when the library left errno at 0.
        auto failed = [this] {
            fSticky = true;
            if (fFileError == 0)
                fFileError = errno ? errno : EIO;
        };
        errno = 0;
        // The order matters: fflush hands the stdio buffer to the system, and only then can fsync
        // put it on the disk. ferror catches a write that failed earlier.
        if (!fReadOnly && (fflush(fFile) != 0 || ferror(fFile) || fsync(fileno(fFile)) != 0))
            failed();
        errno = 0;
        if (fclose(fFile) != 0 && !fReadOnly)
            failed();
        // With the pointer null, the destructor does not close again, and a second Close just
        // repeats the result.
        fFile = nullptr;
    }
    return !fSticky && fFileError == 0;
}

int64_t CTaggedFile::Remaining() const
{
    if (!fFile)
        return 0;
    const long at = ftell(fFile);
    return at < 0 ? 0 : fFileSize - at;
}

bool CTaggedFile::ReadIntValue(int32_t* value)
{
    uint32_t raw;
    if (!fFile || fread(&raw, 1, 4, fFile) != 4) {
        fSticky = true;
        return false;
    }
    *value = static_cast<int32_t>(ntohl(raw));
    return true;
}

bool CTaggedFile::WriteIntValue(int32_t value)
{
    const uint32_t raw = htonl(static_cast<uint32_t>(value));
    if (!fFile || fwrite(&raw, 1, 4, fFile) != 4) {
        fSticky = true;
        fFileError = errno ? errno : EIO;
        return false;
    }
    return true;
}

bool CTaggedFile::ReadByteStreamValue(int32_t count, void* buffer, int32_t payload)
{
    // With count 10 and payload 25, 10 bytes are read and the seek below passes the other 15.
    const int32_t take = count < payload ? count : payload;
    if (!fFile || (take > 0 && fread(buffer, 1, static_cast<size_t>(take), fFile) != static_cast<size_t>(take))) {
        fSticky = true;
        return false;
    }
    if (payload > take && fseek(fFile, payload - take, SEEK_CUR) != 0) {
        fSticky = true;
        return false;
    }
    return true;
}

bool CTaggedFile::WriteByteStreamValue(int32_t count, const void* bytes)
{
    if (!fFile || (count > 0 && fwrite(bytes, 1, static_cast<size_t>(count), fFile) != static_cast<size_t>(count))) {
        fSticky = true;
        fFileError = errno ? errno : EIO;
        return false;
    }
    return true;
}

bool CTaggedFile::PeekNextTag(int32_t* tag, int32_t* kind, int32_t* length)
{
    if (!fPending) {
        // Fewer than 12 bytes cannot hold a header. This is the normal end of a sequence, so
        // fSticky stays as it was.
        if (Remaining() < 12)
            return false;
        int32_t t, k, n;
        if (!ReadIntValue(&t) || !ReadIntValue(&k) || !ReadIntValue(&n))
            return false;
        // Remaining is now measured after the header: with 8 bytes left, a length of 8 passes and
        // 9 puts the file in error. An integer must have length 4 because its reader takes exactly
        // four bytes whatever the header says.
        if (n < 0 || n > Remaining() || k < kTagInteger || k > kTagNested || (k == kTagInteger && n != 4)) {
            fSticky = true;
            return false;
        }
        fPending = true;
        fPendingTag = t, fPendingKind = k, fPendingLength = n;
    }
    if (tag) *tag = fPendingTag;
    if (kind) *kind = fPendingKind;
    if (length) *length = fPendingLength;
    return true;
}

bool CTaggedFile::SkipTag()
{
    if (!PeekNextTag(nullptr, nullptr, nullptr))
        return false;
    fPending = false;
    return ReadByteStreamValue(0, nullptr, fPendingLength);
}

// Kind 0 accepts any record. On another kind the record stays pending, so the caller can try a
// different overload. After success the position is at the payload, and the caller must read or
// skip all of it, or the next header is read from the wrong place.
bool CTaggedFile::TakePending(int32_t kind, int32_t* tag, int32_t* length)
{
    int32_t t, k, n;
    if (!PeekNextTag(&t, &k, &n) || (kind != 0 && k != kind))
        return false;
    fPending = false;
    if (tag) *tag = t;
    *length = n;
    return true;
}

bool CTaggedFile::GetNextTag(int32_t* tag, CTaggedMemoryFile** nested)
{
    int32_t length;
    if (!TakePending(kTagNested, tag, &length))
        return false;
    if (!nested)
        return ReadByteStreamValue(0, nullptr, length);
    // An empty payload still gets one byte, because malloc(0) may return null and would look like
    // a failure. The memory file frees the block with free, so it has to come from malloc.
    char* copy = static_cast<char*>(malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (!copy || !ReadByteStreamValue(length, copy, length)) {
        free(copy);
        fSticky = true;
        return false;
    }
    *nested = new CTaggedMemoryFile(copy, length, true);
    return true;
}

bool CTaggedFile::GetNextTag(int32_t* tag, int32_t* value)
{
    if (fSticky)
        return false;
    int32_t length;
    if (!TakePending(kTagInteger, tag, &length))
        return false;
    return ReadIntValue(value);
}

bool CTaggedFile::GetNextTag(int32_t* tag, int32_t* kind, int32_t* length, void* buffer)
{
    if (fSticky)
        return false;
    int32_t k, n;
    if (!PeekNextTag(nullptr, &k, nullptr) || !TakePending(0, tag, &n))
        return false;
    if (kind) *kind = k;
    // Without a buffer or a positive *length nothing is stored and the whole payload is skipped. A
    // capacity of 16 and a payload of 40 store 16 bytes and return 16; a payload of 10 returns 10.
    const int32_t capacity = (length && buffer && *length > 0) ? *length : 0;
    const bool ok = ReadByteStreamValue(capacity, buffer, n);
    if (length) *length = capacity < n ? capacity : n;
    return ok;
}

bool CTaggedFile::GetNextTag(int32_t* tag, TDynString& text)
{
    if (fSticky)
        return false;
    int32_t length;
    if (!TakePending(kTagText, tag, &length))
        return false;
    char* bytes = text.GetBufferSetLength(length);
    if (!ReadByteStreamValue(length, bytes, length)) {
        text.Empty();
        return false;
    }
    return true;
}

// Unlike the TDynString overload, this one empties the text on every failure, even when no record
// was taken.
bool CTaggedFile::GetNextTag(int32_t* tag, CString& text)
{
    if (fSticky) {
        text.Empty();
        return false;
    }
    int32_t length;
    if (!TakePending(kTagText, tag, &length)) {
        text.Empty();
        return false;
    }
    char* bytes = text.GetBufferSetLength(length);
    if (!ReadByteStreamValue(length, bytes, length)) {
        text.Empty();
        return false;
    }
    return true;
}

bool CTaggedFile::WriteHeader(int32_t tag, int32_t kind, int32_t length)
{
    if (fReadOnly)
        return false;
    return WriteIntValue(tag) && WriteIntValue(kind) && WriteIntValue(length);
}

bool CTaggedFile::WriteTaggedValue(int32_t tag, int32_t length, const void* bytes)
{
    return WriteHeader(tag, kTagBytes, length) && WriteByteStreamValue(length, bytes);
}

// The nested sequence is complete in memory before it is written, so its length is known when the
// header goes out.
bool CTaggedFile::WriteTaggedValue(int32_t tag, CTaggedMemoryFile& nested)
{
    return WriteHeader(tag, kTagNested, nested.GetLength()) &&
           WriteByteStreamValue(nested.GetLength(), nested.GetBufferReference());
}

bool CTaggedFile::WriteTaggedValue(int32_t tag, const TDynString& text)
{
    return WriteHeader(tag, kTagText, text.GetLength()) && WriteByteStreamValue(text.GetLength(), text.StringRef());
}

bool CTaggedFile::WriteTaggedValue(int32_t tag, const CString& text)
{
    return WriteHeader(tag, kTagText, text.GetLength()) && WriteByteStreamValue(text.GetLength(), text.GetString());
}

bool CTaggedFile::WriteTaggedValue(int32_t tag, int32_t value)
{
    return WriteHeader(tag, kTagInteger, 4) && WriteIntValue(value);
}

// ---- memory form ---------------------------------------------------------------------------

CTaggedMemoryFile::CTaggedMemoryFile() : fMemory(new TMemoryFile)
{
    // The base default is read-only, and WriteHeader would refuse every record.
    fReadOnly = false;
}

CTaggedMemoryFile::CTaggedMemoryFile(const char* buffer, int32_t length, bool owns)
    : fBuffer(buffer), fBufferLength(length < 0 ? 0 : length), fOwnsBuffer(owns)
{
    fReadOnly = true;
}

CTaggedMemoryFile::~CTaggedMemoryFile()
{
    delete fMemory;
    if (fOwnsBuffer)
        free(const_cast<char*>(fBuffer));
}

const char* CTaggedMemoryFile::GetBufferReference() const
{
    return fMemory ? fMemory->GetBuffer() : nullptr;
}

int32_t CTaggedMemoryFile::GetLength() const
{
    return fMemory ? fMemory->FileSize() : 0;
}

// Clearing fSticky lets a sequence that failed be written again from empty.
void CTaggedMemoryFile::Reset()
{
    if (fMemory)
        fMemory->Reset();
    fSticky = false;
    fPending = false;
}

// For the write form this is 0, so PeekNextTag finds no records there.
int64_t CTaggedMemoryFile::Remaining() const
{
    return fBufferLength - fPosition;
}

bool CTaggedMemoryFile::ReadIntValue(int32_t* value)
{
    if (!fBuffer || Remaining() < 4) {
        fSticky = true;
        return false;
    }
    uint32_t raw;
    // Payload lengths are arbitrary, so the integer may be unaligned; memcpy reads it at any
    // address.
    memcpy(&raw, fBuffer + fPosition, 4);
    fPosition += 4;
    *value = static_cast<int32_t>(ntohl(raw));
    return true;
}

bool CTaggedMemoryFile::WriteIntValue(int32_t value)
{
    const uint32_t raw = htonl(static_cast<uint32_t>(value));
    return WriteByteStreamValue(4, &raw);
}

bool CTaggedMemoryFile::ReadByteStreamValue(int32_t count, void* buffer, int32_t payload)
{
    // Checking the whole payload first keeps both the copy and the move of fPosition within the
    // buffer.
    if (payload < 0 || payload > Remaining()) {
        fSticky = true;
        return false;
    }
    const int32_t take = count < payload ? count : payload;
    if (take > 0)
        memcpy(buffer, fBuffer + fPosition, static_cast<size_t>(take));
    fPosition += payload;
    return true;
}

bool CTaggedMemoryFile::WriteByteStreamValue(int32_t count, const void* bytes)
{
    if (!fMemory) {
        fSticky = true;
        return false;
    }
    // Writes go to the end, so records follow one another in the order of the calls.
    fMemory->Seek(fMemory->FileSize());
    if (count > 0 && fMemory->Write(bytes, count) == TMemoryFile::kWriteFailed) {
        fSticky = true;
        return false;
    }
    return true;
}
