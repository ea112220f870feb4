// CArchive: a buffered little-endian binary stream over a CFile, loading or storing, with the
// class library's stored layouts: strings with a counted length (one byte below 255; 0xFF and two
// bytes below 0xFFFE; 0xFF, 0xFFFF and four bytes beyond), counts (two bytes below 0xFFFF, else
// 0xFFFF and four bytes) and object records:
//   0x0000                          a null object
//   0xFFFF, schema, name length,    a new class, then the object's fields; the class and the object
//   name bytes                      each take the next map index (the first index is 1)
//   0x8000 | class index            an object of a class seen before, then its fields
//   object index                    the same object again (no fields)
// Indexes from 0x7FFF up are written as 0x7FFF followed by four bytes (class tags with the top
// bit set). Errors throw CArchiveException or CFileException.
#pragma once

#include "platform/core/cfile.h"
#include "platform/core/cobject.h"
#include "platform/core/cstring.h"
#include "platform/core/types.h"

#include <map>
#include <vector>

class CArchiveException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };
    explicit CArchiveException(int cause = none, const char* fileName = nullptr)
        : m_cause(cause), m_strFileName(fileName) {}
    bool GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext = nullptr) const override;

    int m_cause;
    CString m_strFileName;
};

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2 };

    // The archive does not own the file; bufferSize is the size of its read/write buffer.
    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    // Flushes what is stored unless closed or aborted before (errors are swallowed here: call
    // Close to see them).
    ~CArchive();

    bool IsLoading() const { return fLoading; }
    bool IsStoring() const { return !fLoading; }
    CFile* GetFile() const { return fFile; }

    // Raw bytes. Read returns how many it got (fewer only at the end of the file).
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);
    // Writes buffered bytes to the file (storing).
    void Flush();
    // Flushes and detaches from the file; Abort detaches without writing.
    void Close();
    void Abort();

    CArchive& operator<<(BYTE v);
    CArchive& operator<<(WORD v);
    CArchive& operator<<(DWORD v);
    CArchive& operator<<(LONG v);
    CArchive& operator<<(char v) { return *this << static_cast<BYTE>(v); }
    CArchive& operator<<(short v) { return *this << static_cast<WORD>(v); }
    CArchive& operator<<(LONGLONG v);
    CArchive& operator<<(ULONGLONG v) { return *this << static_cast<LONGLONG>(v); }
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    CArchive& operator<<(const CString& s);
    CArchive& operator<<(const CObject* object) { WriteObject(object); return *this; }

    CArchive& operator>>(BYTE& v);
    CArchive& operator>>(WORD& v);
    CArchive& operator>>(DWORD& v);
    CArchive& operator>>(LONG& v);
    CArchive& operator>>(char& v);
    CArchive& operator>>(short& v);
    CArchive& operator>>(LONGLONG& v);
    CArchive& operator>>(ULONGLONG& v);
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(CString& s);
    CArchive& operator>>(CObject*& object) { object = ReadObject(nullptr); return *this; }

    // Element counts of collections.
    void WriteCount(DWORD count);
    DWORD ReadCount();

    // Stores an object record (see above); the object's Serialize writes the fields.
    void WriteObject(const CObject* object);
    // Loads an object record and returns the new (or earlier) object, null for a null record.
    // With a requested class, an object of another class is refused (badClass).
    CObject* ReadObject(const CRuntimeClass* requested);
    // The schema stored with the class of the object being loaded (kNoSchema when storing).
    UINT GetObjectSchema() const { return fObjectSchema; }

private:
    void NeedLoading() const;
    void NeedStoring() const;
    void FillExactly(void* buffer, UINT count);  // throws endOfFile when short
    void WriteClass(const CRuntimeClass* cls);
    const CRuntimeClass* ReadClass(const CRuntimeClass* requested, DWORD* objectTag);

    CFile* fFile;
    bool fLoading;
    bool fNoFlushOnDelete;
    std::vector<char> fBuffer;
    size_t fBufferPos = 0;   // loading: next byte to hand out; storing: bytes waiting
    size_t fBufferEnd = 0;   // loading: bytes in the buffer
    UINT fObjectSchema = kNoSchema;

    // Storing: index of each class and object written; loading: classes and objects by index.
    std::map<const void*, DWORD> fStoreMap;
    struct LoadEntry {
        const CRuntimeClass* cls;
        UINT schema;
        CObject* object;
    };
    std::vector<LoadEntry> fLoadArray;
    DWORD fMapCount = 1;
};
