// CFile: a binary file over a POSIX descriptor, and the exception classes of file and archive
// work. The class library's share modes are honoured between opens (in this and in other
// processes) with flock advisory locks taken at open time:
//   shareExclusive            exclusive lock: fails while anyone else has the file open with a lock
//   shareDenyWrite/DenyRead   shared lock: fails while someone has it exclusively
//   shareDenyNone/shareCompat writers take a shared lock (so an exclusive open keeps them out),
//                             readers take none
// A file opened with modeCreate is truncated only after the lock was granted, so a refused open
// never damages the file another copy is reading.
#pragma once

#include "platform/core/cobject.h"
#include "platform/core/cstring.h"
#include "platform/core/types.h"

#include <cstdint>

typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;

// The base of the exceptions the platform layer throws (by value; catch by reference).
class CException : public CObject {
public:
    // Copies a one-line description into buffer (at most maxLength bytes with the terminator);
    // returns false when there is none.
    virtual bool GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext = nullptr) const;
};

// The memory exception a failed allocation throws; the command queue and the idle loop catch it
// and report the command or script as out of memory.
class CMemoryException : public CException {};
[[noreturn]] inline void AfxThrowMemoryException() { throw CMemoryException(); }

class CFileException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    CFileException(int cause = none, LONG osError = -1, const char* fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

    // The cause for a POSIX errno value.
    static int OsErrorToException(LONG osError);
    [[noreturn]] static void ThrowOsError(LONG osError, const char* fileName = nullptr);
    bool GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext = nullptr) const override;

    int m_cause;
    LONG m_lOsError;        // errno of the failed call, -1 when none
    CString m_strFileName;
};

class CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };
    static constexpr int hFileNull = -1;

    CFile() = default;
    // Opens at once; throws CFileException when the file cannot be opened.
    CFile(const char* fileName, UINT openFlags);
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() override;

    // Opens the file; on failure returns false and fills *error when given.
    virtual bool Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);
    // Reads up to count bytes; returns how many were read (0 at the end). Throws on an I/O error.
    virtual UINT Read(void* buffer, UINT count);
    // Writes all count bytes or throws CFileException (diskFull, accessDenied, ...).
    virtual void Write(const void* buffer, UINT count);
    // Moves the file position; returns the new position. Throws badSeek before the start.
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    ULONGLONG GetPosition() const;
    ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG newLength);
    // Forces written bytes to the disc.
    virtual void Flush();
    // Closes the file (throws when the final close reports an error); Abort closes quietly.
    virtual void Close();
    virtual void Abort();

    bool IsOpen() const { return m_hFile != hFileNull; }
    CString GetFilePath() const { return fPath; }
    // The last part of the path, and that without its extension.
    CString GetFileName() const;
    CString GetFileTitle() const;

    // Delete or rename a file by name; throw CFileException on failure.
    static void Remove(const char* fileName);
    static void Rename(const char* oldName, const char* newName);

    int m_hFile = hFileNull;

private:
    void CheckOpen() const;
    CString fPath;
};
