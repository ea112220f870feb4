/*
 * Implements CFile as an unbuffered layer over a POSIX descriptor, with share modes built on
 * flock. Open turns the flags into system calls and sets the handle only once all of them have
 * succeeded; reading, writing, seeking and sizing first check that handle and throw if it is not
 * open. Failures pass through one table from errno to a cause, and travel as a CFileException with
 * the path, or through the error argument of Open. Close reports errors, while Abort and the
 * destructor do not.
 */
#include "platform/core/cfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* CauseText(int cause)
{
    switch (cause) {
    case CFileException::none: return "no error";
    case CFileException::genericException: return "an unspecified error occurred";
    case CFileException::fileNotFound: return "the file was not found";
    case CFileException::badPath: return "the path name is invalid";
    case CFileException::tooManyOpenFiles: return "too many files are open";
    case CFileException::accessDenied: return "the file could not be accessed";
    case CFileException::invalidFile: return "the file handle is invalid";
    case CFileException::removeCurrentDir: return "the current working directory cannot be removed";
    case CFileException::directoryFull: return "the directory is full";
    case CFileException::badSeek: return "of a bad seek attempt";
    case CFileException::hardIO: return "a hardware error occurred";
    case CFileException::sharingViolation: return "a sharing violation occurred";
    case CFileException::lockViolation: return "the file was locked";
    case CFileException::diskFull: return "the disc is full";
    case CFileException::endOfFile: return "the end of file was encountered unexpectedly";
    default: return "an unknown file error occurred";
    }
}

}  // namespace

// The base class has no text to give: it returns false but still leaves an empty string, so the
// buffer can be printed.
bool CException::GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext) const
{
    if (helpContext) *helpContext = 0;
    if (buffer && maxLength > 0) buffer[0] = '\0';
    return false;
}

// Several system errors share a cause, so the original number is kept beside it in the exception.
// Numbers not listed become genericException.
int CFileException::OsErrorToException(LONG osError)
{
    switch (osError) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return accessDenied;
    case EBADF: return invalidFile;
    case EBUSY: return removeCurrentDir;
    case ESPIPE: return badSeek;
    case EIO: return hardIO;
    case EWOULDBLOCK: return sharingViolation;
    case ENOLCK: return lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    default: return genericException;
    }
}

void CFileException::ThrowOsError(LONG osError, const char* fileName)
{
    throw CFileException(OsErrorToException(osError), osError, fileName);
}

bool CFileException::GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext) const
{
    if (helpContext) *helpContext = 0;
    if (!buffer || maxLength == 0) return false;
    // snprintf cuts the text to maxLength and ends it with a zero, as in "f.dat: the file was not
    // found".
    snprintf(buffer, maxLength, "%s: %s", m_strFileName.IsEmpty() ? "file" : m_strFileName.GetString(),
             CauseText(m_cause));
    return true;
}

CFile::CFile(const char* fileName, UINT openFlags)
{
    CFileException error;
    if (!Open(fileName, openFlags, &error)) throw error;
}

CFile::~CFile()
{
    // Abort is used because Close can throw, which a destructor must not do.
    Abort();
}

bool CFile::Open(const char* fileName, UINT openFlags, CFileException* error)
{
    auto fail = [&](int cause, LONG osError) {
        if (error) *error = CFileException(cause, osError, fileName);
        return false;
    };
    // An earlier file is closed first and stays closed even if the new open fails.
    if (IsOpen()) Abort();
    if (!fileName || !*fileName) return fail(CFileException::badPath, EINVAL);

    int flags = O_CLOEXEC;
    // The low two bits hold the access mode; a value that is none of the three modes is refused.
    UINT access = openFlags & 3;
    switch (access) {
    case modeRead: flags |= O_RDONLY; break;
    case modeWrite: flags |= O_WRONLY; break;
    case modeReadWrite: flags |= O_RDWR; break;
    default: return fail(CFileException::genericException, EINVAL);
    }
    if (openFlags & modeCreate) flags |= O_CREAT;

    int fd = ::open(fileName, flags, 0666);
    if (fd < 0) {
        // errno is saved at once, since later calls may change it.
        int err = errno;
        int cause = CFileException::OsErrorToException(err);
        if (err == ENOENT && (openFlags & modeCreate)) cause = CFileException::badPath;  // folder missing
        return fail(cause, err);
    }
    struct stat st;
    // POSIX lets a folder be opened for reading, so it has to be refused here.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(CFileException::accessDenied, EISDIR);
    }

    int lockOp = 0;
    // An exclusive open needs the file free of other locks; both deny modes take a shared lock.
    // With no share mode named, a writer takes a shared lock and a reader none, so a plain reader
    // can open a file that is held exclusively. flock is advisory: it binds only those who also
    // ask for a lock.
    switch (openFlags & 0x70) {
    case shareExclusive: lockOp = LOCK_EX; break;
    case shareDenyWrite:
    case shareDenyRead: lockOp = LOCK_SH; break;
    default: lockOp = access == modeRead ? 0 : LOCK_SH; break;
    }
    if (lockOp != 0) {
        int rc;
        // LOCK_NB makes a held lock fail at once instead of waiting; only an interrupted call is
        // repeated.
        do rc = flock(fd, lockOp | LOCK_NB); while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            int err = errno;
            ::close(fd);
            return fail(err == EWOULDBLOCK ? CFileException::sharingViolation : CFileException::lockViolation, err);
        }
    }
    // Emptying waits until the lock is held, so a refused open leaves the contents alone; O_TRUNC
    // in the open call would have cleared them already. A read-only descriptor cannot be truncated
    // and is left out.
    if ((openFlags & modeCreate) && !(openFlags & modeNoTruncate) && access != modeRead) {
        if (ftruncate(fd, 0) != 0) {
            int err = errno;
            ::close(fd);
            return fail(CFileException::OsErrorToException(err), err);
        }
    }
    m_hFile = fd;
    fPath = fileName;
    return true;
}

void CFile::CheckOpen() const
{
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, EBADF, fPath);
}

// Repeats until count bytes have arrived, since one read may return fewer. A short result
// therefore means the end of the file, not an error.
UINT CFile::Read(void* buffer, UINT count)
{
    CheckOpen();
    UINT done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::read(m_hFile, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            CFileException::ThrowOsError(errno, fPath);
        }
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

// Returns only when all bytes are written. If it throws, an earlier part may already be in the
// file.
void CFile::Write(const void* buffer, UINT count)
{
    CheckOpen();
    UINT done = 0;
    auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = ::write(m_hFile, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            CFileException::ThrowOsError(errno, fPath);
        }
        // No progress without an error would repeat for ever, so it is reported as a full disc.
        if (n == 0) throw CFileException(CFileException::diskFull, ENOSPC, fPath);
        done += static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    CheckOpen();
    // Any value of from other than current or end counts from the start.
    int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(m_hFile, static_cast<off_t>(offset), whence);
    if (pos < 0) {
        int err = errno;
        // lseek gives EINVAL for a position before the start, which the general table would call a
        // bad path.
        throw CFileException(err == EINVAL ? CFileException::badSeek : CFileException::OsErrorToException(err), err,
                             fPath);
    }
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const
{
    CheckOpen();
    off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (pos < 0) CFileException::ThrowOsError(errno, fPath);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const
{
    CheckOpen();
    struct stat st;
    if (fstat(m_hFile, &st) != 0) CFileException::ThrowOsError(errno, fPath);
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG newLength)
{
    CheckOpen();
    // Growing fills with zero bytes. The position does not move, so after shrinking it may lie
    // beyond the new end.
    if (ftruncate(m_hFile, static_cast<off_t>(newLength)) != 0) CFileException::ThrowOsError(errno, fPath);
}

void CFile::Flush()
{
    CheckOpen();
    // EINVAL and EROFS mean that the descriptor does not support syncing, and are not treated as
    // failures.
    if (fsync(m_hFile) != 0 && errno != EINVAL && errno != EROFS) CFileException::ThrowOsError(errno, fPath);
}

void CFile::Close()
{
    if (!IsOpen()) return;
    int fd = m_hFile;
    // The handle is cleared before closing, so that if this throws, the destructor does not close
    // the same number again, which may by then belong to another file.
    m_hFile = hFileNull;
    if (::close(fd) != 0 && errno != EINTR) CFileException::ThrowOsError(errno, fPath);
}

void CFile::Abort()
{
    if (!IsOpen()) return;
    ::close(m_hFile);
    m_hFile = hFileNull;
}

CString CFile::GetFileName() const
{
    int slash = fPath.ReverseFind('/');
    return slash < 0 ? fPath : fPath.Mid(slash + 1);
}

CString CFile::GetFileTitle() const
{
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    // A dot in first place does not start an extension: ".profile" stays whole, while "a.tar.gz"
    // gives "a.tar".
    return dot <= 0 ? name : name.Left(dot);
}

void CFile::Remove(const char* fileName)
{
    // A null name never reaches unlink, so errno would be stale; EINVAL is used instead and gives
    // badPath.
    if (!fileName || ::unlink(fileName) != 0) CFileException::ThrowOsError(fileName ? errno : EINVAL, fileName);
}

void CFile::Rename(const char* oldName, const char* newName)
{
    // The exception names the old path even when the new one caused the failure. An existing file
    // at the new path is replaced.
    if (!oldName || !newName || ::rename(oldName, newName) != 0)
        CFileException::ThrowOsError(oldName && newName ? errno : EINVAL, oldName);
}
