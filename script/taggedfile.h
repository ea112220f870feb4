// Tagged files: a sequence of tagged values {tag, kind, length, payload}, all integers 32-bit
// big-endian, no padding. CTaggedFile reads and writes them in a disk file, CTaggedMemoryFile in
// memory (which is how one value holds a nested sequence). Compiled scripts are saved this way.
#pragma once

#include "foundation/dynstring.h"
#include "foundation/memfile.h"
#include "platform/core/cstring.h"

#include <cstdint>
#include <cstdio>

class CTaggedMemoryFile;

class CTaggedFile {
public:
    enum etTagDataType { kTagInteger = 1, kTagText = 2, kTagBytes = 3, kTagNested = 4 };

    // Access 1 opens for writing (created or truncated), any other value for reading.
    CTaggedFile(const char* path, int access);
    // Writes to a file opened for writing, which it takes over (closed with it).
    explicit CTaggedFile(FILE* file);
    CTaggedFile(const CTaggedFile&) = delete;
    CTaggedFile& operator=(const CTaggedFile&) = delete;
    virtual ~CTaggedFile();

    // The next record's header, reported again until the record is consumed. A length that
    // runs past the end of the file is refused (the file is then in error).
    virtual bool PeekNextTag(int32_t* tag, int32_t* kind, int32_t* length);
    // Consumes the pending record without reading its payload.
    virtual bool SkipTag();
    // Kind 4: a new read-form memory file over a copy of the payload, owned by the caller; with
    // no output the payload is skipped.
    virtual bool GetNextTag(int32_t* tag, CTaggedMemoryFile** nested);
    // Kind 1.
    virtual bool GetNextTag(int32_t* tag, int32_t* value);
    // Any kind: at most *length bytes (the buffer's capacity) are read, the rest skipped; the
    // count read is returned in *length.
    virtual bool GetNextTag(int32_t* tag, int32_t* kind, int32_t* length, void* buffer);
    // Kind 2.
    virtual bool GetNextTag(int32_t* tag, TDynString& text);
    virtual bool GetNextTag(int32_t* tag, CString& text);

    virtual bool WriteTaggedValue(int32_t tag, int32_t length, const void* bytes); // kind 3
    virtual bool WriteTaggedValue(int32_t tag, CTaggedMemoryFile& nested);         // kind 4
    virtual bool WriteTaggedValue(int32_t tag, const TDynString& text);            // kind 2
    virtual bool WriteTaggedValue(int32_t tag, const CString& text);               // kind 2
    virtual bool WriteTaggedValue(int32_t tag, int32_t value);                     // kind 1

    // Ends the writing of an owned disk file: what is buffered is written, the file is synced to
    // the disk and closed. False (with the C library error number as Error) when any write,
    // the flush, the sync or the close failed; a file closed already answers as it ended.
    bool Close();

    // The C library error number of the open or of the latest failed write; 0 when none.
    virtual int Error() const { return fFileError; }
    // True once any read, write or skip failed.
    bool Failed() const { return fSticky; }
    bool IsOpen() const { return fFile != nullptr; }
    // True when the disk file reported an input or output failure (not a short or malformed
    // file).
    bool DeviceFailed() const { return fFile && ferror(fFile); }
    // Bytes not yet read.
    virtual int64_t Remaining() const;

protected:
    CTaggedFile();

    // Primitive transfers; the memory form replaces them.
    virtual bool ReadIntValue(int32_t* value);
    virtual bool WriteIntValue(int32_t value);
    // Reads min(count, payload) bytes and skips the rest of a payload of payload bytes.
    virtual bool ReadByteStreamValue(int32_t count, void* buffer, int32_t payload);
    virtual bool WriteByteStreamValue(int32_t count, const void* bytes);

    bool WriteHeader(int32_t tag, int32_t kind, int32_t length);
    bool TakePending(int32_t kind, int32_t* tag, int32_t* length);

    FILE* fFile = nullptr;
    bool fOwnsHandle = false;
    bool fSticky = false;
    bool fReadOnly = true;
    bool fPending = false;
    int32_t fPendingTag = 0;
    int32_t fPendingKind = 0;
    int32_t fPendingLength = 0;
    int fFileError = 0;
    int64_t fFileSize = 0;
};

class CTaggedMemoryFile : public CTaggedFile {
public:
    // Write form: an empty, writable sequence.
    CTaggedMemoryFile();
    // Read form over length bytes; with owns set the buffer (malloc) is freed with the object.
    CTaggedMemoryFile(const char* buffer, int32_t length, bool owns);
    ~CTaggedMemoryFile() override;

    // The written bytes (null for the read form) and their count.
    virtual const char* GetBufferReference() const;
    virtual int32_t GetLength() const;
    // Empties the written bytes for reuse.
    virtual void Reset();

protected:
    bool ReadIntValue(int32_t* value) override;
    bool WriteIntValue(int32_t value) override;
    bool ReadByteStreamValue(int32_t count, void* buffer, int32_t payload) override;
    bool WriteByteStreamValue(int32_t count, const void* bytes) override;

public:
    int64_t Remaining() const override;

private:
    TMemoryFile* fMemory = nullptr;
    const char* fBuffer = nullptr;
    int32_t fBufferLength = 0;
    int32_t fPosition = 0;
    bool fOwnsBuffer = false;
};
