// The local file editor: opening and closing, paths, reading lines, and the line iterator. The
// index is built in localfedscan.cpp, edited in localfededit.cpp and saved in localfedsave.cpp.
#include "text/localfed.h"

#include "text/bulkmem.h"
#include "text/localfedparts.h"
#include "foundation/icc.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int64_t kWindowBytes = 20480;
const int64_t kWindowReadUnit = 4096;

// Reads up to count bytes at offset, retrying short reads; -1 with errno set on failure.
int64_t ReadAt(int handle, char* buffer, int64_t count, int64_t offset)
{
    int64_t total = 0;
    while (total < count) {
        ssize_t got = pread(handle, buffer + total, static_cast<size_t>(count - total), offset + total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TLocalEditError

long TLocalEditError::GetMessageID() const
{
    switch (code) {
    case kleNoError:
        return 160;
    case kleCloseNewFailed:
        return 164;   // "Error closing the local file."
    case kleLineTooLong:
        return 262;
    case kleNoMemory:
        return 144;   // the out-of-memory message
    case kleNewerOnDisk:
        return 354;
    default:
        return code >= kleOpenFailed && code <= kleReopenFailed ? 160 + code : 160;
    }
}
// ---------------------------------------------------------------------------------------------
// Construction and paths

TLocalFileEditor::TLocalFileEditor(int32_t maximumLineLength, const ILocalFileLoadSettings* settings)
    : fMaximumLineLength(std::min(maximumLineLength, localfed::kLargestLineLength)), fLoadSettings(settings)
{
}

TLocalFileEditor::~TLocalFileEditor()
{
    if (fOpen)
        ICC_Check(kICCShowAndExit, "TLocalFileEditor: Destroying editor for an open file.");
    if (fFileHandle >= 0)
        close(fFileHandle);
    free(fWindow);
    ClearIndex();
    CloseTextChunk();
    TidyTemporaries();
}
const char* TLocalFileEditor::FindFullPathname(const char* path)
{
    static thread_local char buffer[PATH_MAX];
    if (!path || !*path)
        return nullptr;
    std::string full;
    if (path[0] == '/') {
        full = path;
    } else {
        char folder[PATH_MAX];
        if (!getcwd(folder, sizeof folder))
            return nullptr;
        full = std::string(folder) + "/" + path;
    }
    // The folder part is resolved by the file system, as the shell resolves it: "link/.." is the
    // folder above the link's target, not the folder holding the link. The name itself is kept,
    // so that a link to a file stays that link. A folder that does not exist is only tidied
    // ("." parts and doubled "/" dropped; ".." kept, since it cannot be resolved).
    const bool folderOnly = full.back() == '/';
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    size_t slash = full.rfind('/');
    std::string folderPart = slash == 0 ? std::string("/") : full.substr(0, slash);
    std::string name = full.substr(slash + 1);
    std::string out;
    char resolved[PATH_MAX];
    if (folderOnly || name == "." || name == "..") {
        if (realpath(full.c_str(), resolved)) {
            out = resolved;
            if (out.back() != '/')
                out.push_back('/');
        }
    } else if (realpath(folderPart.c_str(), resolved)) {
        out = resolved;
        if (out.back() != '/')
            out.push_back('/');
        out += name;
    }
    if (out.empty()) {
        size_t i = 0;
        while (i < full.size()) {
            size_t next = full.find('/', i);
            if (next == std::string::npos)
                next = full.size();
            std::string part = full.substr(i, next - i);
            i = next + 1;
            if (part.empty() || part == ".")
                continue;
            out.push_back('/');
            out.append(part);
        }
        if (out.empty() || folderOnly)
            out.push_back('/');
    }
    if (out.size() >= sizeof buffer)
        return nullptr;
    memcpy(buffer, out.c_str(), out.size() + 1);
    return buffer;
}

bool TLocalFileEditor::PathToComponents(const char* path)
{
    const char* full = FindFullPathname(path);
    if (!full) {
        // Not an internal failure: the user named a path that cannot be used.
        ICC_Check(kICCLogOnly, "%s: unable to parse path name.", "TLocalFileEditor::PathToComponents");
        return false;
    }
    std::string s(full);
    size_t slash = s.rfind('/');
    fDirectory = s.substr(0, slash + 1);
    fFileName = s.substr(slash + 1);
    size_t dot = fFileName.rfind('.');
    fExtension = dot == std::string::npos || dot == 0 ? std::string() : fFileName.substr(dot);
    return true;
}

CString TLocalFileEditor::GetFullPathname() const { return CString(fDirectory + fFileName); }

CString TLocalFileEditor::GetFileExtension() const
{
    return fExtension.empty() ? CString() : CString(fExtension.substr(1));
}

CString TLocalFileEditor::GetFileName() const { return CString(fFileName); }
etLocalLineTermType TLocalFileEditor::GetLineTermType() const { return fLineTermType; }
void TLocalFileEditor::SetLineTermType(etLocalLineTermType type)
{
    if (type != fLineTermType)
        fConvertLineEnds = true;
    fLineTermType = type;
}
int32_t TLocalFileEditor::GetCurrentLineCount() const { return fLineCount; }
bool TLocalFileEditor::ModifiedSinceLoaded() const { return false; }

// ---------------------------------------------------------------------------------------------
// Opening, closing and the index

int TLocalFileEditor::OpenLocked(const char* path)
{
    // Non-blocking, so that a FIFO cannot hang the open; only regular files are taken.
    int handle = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return -1;
    struct stat st;
    if (fstat(handle, &st) != 0) {
        int e = errno;
        close(handle);
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(handle);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Writing denied to others: a shared lock keeps out programs that lock to write.
    if (flock(handle, LOCK_SH | LOCK_NB) != 0) {
        int e = errno;
        close(handle);
        errno = e;
        return -1;
    }
    int flags = fcntl(handle, F_GETFL);
    if (flags >= 0)
        fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
    return handle;
}

TLocalEditError TLocalFileEditor::OpenFile(const char* path, tLocalReadWrite)
{
    TLocalEditError error;
    const char* full = FindFullPathname(path);
    if (!full) {
        error.Set(kleOpenFailed, ENAMETOOLONG);
        return error;
    }
    std::string fullPath(full);
    int handle = OpenLocked(fullPath.c_str());
    if (handle < 0) {
        error.Set(kleOpenFailed, errno);
        return error;
    }
    AdoptFileHandle(handle);
    PathToComponents(fullPath.c_str());
    struct stat st;
    if (fstat(handle, &st) == 0)
        fModificationTime = st.st_mtim;
    // Leftovers of an earlier save of this file that was killed are removed when the file is
    // closed (or at once when it cannot be opened): they change nothing the open shows, and
    // finding them lists the whole folder.
    if (fTidyPath != fullPath)
        TidyTemporaries();
    fTidyPath = fullPath;
    error = IndexOpenFile();
    if (error.IsError())
        TidyTemporaries();
    return error;
}

void TLocalFileEditor::TidyTemporaries()
{
    if (fTidyPath.empty())
        return;
    std::string destination;
    if (localfed::FollowLinks(fTidyPath, destination))
        localfed::RemoveStaleTemporaries(localfed::FolderOf(destination), localfed::NameOf(destination));
    fTidyPath.clear();
}

void TLocalFileEditor::CloseFileHandle()
{
    if (fFileHandle >= 0)
        close(fFileHandle);
    fFileHandle = -1;
    ForgetSearchSpan();
}

void TLocalFileEditor::AdoptFileHandle(int handle)
{
    if (fFileHandle >= 0)
        close(fFileHandle);
    fFileHandle = handle;
    ForgetSearchSpan();
}

TLocalEditError TLocalFileEditor::IndexOpenFile()
{
    // The index keeps the digest of the bytes it was made from (InitializeForFile).
    fDigestKnown = false;
    fIdentityKnown = false;
    struct stat before;
    const bool identified = fFileHandle >= 0 && fstat(fFileHandle, &before) == 0;
    // The status the index takes is read after this (an earlier reading only makes a digest
    // more likely).
    fStatusClock = ClockNow();
    TLocalEditError error = InitializeForFile();
    if (error.IsError()) {
        fDigestKnown = false;
        CloseFileHandle();
        fOpen = 0;
        return error;
    }
    fDevice = before.st_dev;
    fInode = before.st_ino;
    fIdentityKnown = identified;
    fOpen = 1;
    // Every line is the file's again, with the line end it has there.
    fConvertLineEnds = false;
    return error;
}

TLocalEditError TLocalFileEditor::PrepareForNewFile()
{
    fIdentityKnown = false;
    fDigestKnown = false;
    fFoundLineEnds = false;
    if (!fWindow) {
        fWindow = static_cast<char*>(malloc(static_cast<size_t>(kWindowBytes)));
        fWindowSize = fWindow ? kWindowBytes : 0;
        fReadUnit = kWindowReadUnit;
    }
    fWindowOffset = -fWindowSize;
    fWindowCount = 0;
    return TLocalEditError();
}

TLocalEditError TLocalFileEditor::CloseFile()
{
    TLocalEditError error;
    if (!fOpen)
        return error;
    if (fFileHandle >= 0) {
        // The descriptor is released even when close reports an error, so the editor is
        // closed either way.
        if (close(fFileHandle) != 0 && errno != EINTR)
            error.Set(kleCloseFailed, errno);
        fFileHandle = -1;
    }
    ForgetSearchSpan();
    fOpen = 0;
    TidyTemporaries();
    return error;
}

void TLocalFileEditor::ClearIndex()
{
    TLocalEditBlock* block = fFirstBlock;
    while (block) {
        TLocalEditBlock* next = block->fNext;
        delete block;
        block = next;
    }
    fFirstBlock = fLastBlock = nullptr;
    fLineCount = 0;
    ForgetFoundBlock();
    // No owned copy is left: the text chunk goes too.
    CloseTextChunk();
}

TLocalEditError TLocalFileEditor::SetUpBuffer()
{
    TLocalEditError error;
    const long loadWhole = fLoadSettings ? fLoadSettings->GetLoadLocalFiles() : 0;
    const int64_t limit = fLoadSettings ? static_cast<int64_t>(fLoadSettings->GetLocalFileMemoryLimit()) * 1024 : 0;
    if (loadWhole && fFileLength <= limit)
        fWholeFileMode = 1;
    if (fWholeFileMode) {
        if (fWindow && fWindowSize < fFileLength + 1) {
            free(fWindow);
            fWindow = nullptr;
            fWindowSize = 0;
            fReadUnit = kWindowReadUnit;
        }
        if (!fWindow) {
            fWindow = static_cast<char*>(malloc(static_cast<size_t>(fFileLength + 1)));
            if (fWindow) {
                fReadUnit = std::max<int64_t>(fFileLength, 1);
                fWindowSize = fFileLength + 1;
            } else {
                fWholeFileMode = 0;
            }
        }
    }
    if (!fWholeFileMode && !fWindow) {
        fWindow = static_cast<char*>(malloc(static_cast<size_t>(kWindowBytes)));
        if (fWindow) {
            fWindowSize = kWindowBytes;
            fReadUnit = kWindowReadUnit;
        }
    }
    if (!fWindow) {
        CloseFileHandle();
        error.Set(kleNoMemory, 0);
        return error;
    }
    fWindowOffset = -fWindowSize;
    fWindowCount = 0;
    return error;
}
TLocalEditError TLocalFileEditor::RevertFile()
{
    TLocalEditError error;
    // The file is opened again by its name, so that a file another program replaced is read as
    // it is now; the old handle is kept when that fails.
    const std::string current = fDirectory + fFileName;
    int handle = OpenLocked(current.c_str());
    if (handle < 0) {
        if (fFileHandle < 0) {
            error.Set(kleOpenFailed, errno);
            return error;
        }
    } else {
        AdoptFileHandle(handle);
    }
    return IndexOpenFile();
}
// ---------------------------------------------------------------------------------------------
// Reading lines

const struct timespec TLocalFileEditor::kWholeSecondsClockTick = {2, 0};
const struct timespec TLocalFileEditor::kFineClockTick = {0, 100000000};

struct timespec TLocalFileEditor::ClockNow() const
{
    struct timespec now = {0, 0};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool TLocalFileEditor::TimesMayHideAWrite(const struct timespec& modified, const struct timespec& changed,
                                          const struct timespec& readAt)
{
    const struct timespec& tick = modified.tv_nsec != 0 && changed.tv_nsec != 0 ? kFineClockTick : kWholeSecondsClockTick;
    struct timespec oldest = readAt;
    oldest.tv_sec -= tick.tv_sec;
    oldest.tv_nsec -= tick.tv_nsec;
    if (oldest.tv_nsec < 0) {
        oldest.tv_nsec += 1000000000;
        --oldest.tv_sec;
    }
    return !localfed::Later(oldest, modified) || !localfed::Later(oldest, changed);
}

bool TLocalFileEditor::FileUnchangedOnDisk(int32_t& reason)
{
    struct stat st;
    if (fFileHandle < 0) {
        reason = EBADF;
        return false;
    }
    struct timespec clock = ClockNow();
    if (fstat(fFileHandle, &st) != 0) {
        reason = errno;
        return false;
    }
    // A file that only grew (a log another program appends to) still holds the bytes that were
    // indexed: the editor shows them, and what was added comes with a revert.
    if (st.st_size < fFileLength) {
        reason = ESTALE;
        return false;
    }
    auto sameStatus = [](const struct stat& a, int64_t size, const struct timespec& modified,
                         const struct timespec& changed) {
        return a.st_size == size && localfed::SameTime(a.st_mtim, modified) && localfed::SameTime(a.st_ctim, changed);
    };
    // The same status proves the bytes the same only when it was read more than a tick of the
    // file system's clock after the file's times: a rewrite of the same size within that tick
    // leaves every time as it was. (Without a digest, as for a file the system gives no size,
    // the status is all there is.)
    if (sameStatus(st, fCheckedSize, fModificationTime, fChangeTime) &&
        (!fDigestKnown || !TimesMayHideAWrite(fModificationTime, fChangeTime, fStatusClock)))
        return true;
    // Written or touched since: the indexed bytes must be what the file holds there. The size
    // counts too: a file rewritten larger within one tick of the file system's clock (or given
    // its old time back, as a copy that keeps times does) has the same modification time. A
    // write while the bytes are digested shows as another status; the digest is taken again
    // then, a few times at most (a file appended to all the time may always have moved), and the
    // status read before the last digest is taken as the file's, so that the next read looks again.
    for (int attempt = 0;; ++attempt) {
        uint64_t digest = 0;
        if (!fDigestKnown || !localfed::DigestFile(fFileHandle, fFileLength, digest) || digest != fDigest) {
            reason = ESTALE;
            return false;
        }
        struct stat after;
        const struct timespec afterClock = ClockNow();
        if (fstat(fFileHandle, &after) != 0 || after.st_size < fFileLength) {
            reason = ESTALE;
            return false;
        }
        if (sameStatus(after, st.st_size, st.st_mtim, st.st_ctim) || attempt == 2)
            break;
        st = after;
        clock = afterClock;
    }
    fModificationTime = st.st_mtim;
    fChangeTime = st.st_ctim;
    fCheckedSize = st.st_size;
    fStatusClock = clock;
    return true;
}

bool TLocalFileEditor::ReadsLinesFromFile() const
{
    for (const TLocalEditBlock* block = fFirstBlock; block; block = block->fNext) {
        if (block->IsPacked()) {
            if (block->fCount > 0)
                return true;
            continue;
        }
        for (int32_t i = 0; i < block->fCount; ++i)
            if (block->fLines[i].Kind() == TLocalLineDescriptor::kKindFile)
                return true;
    }
    return false;
}

bool TLocalFileEditor::SameContentsAt(const char* path, int64_t size)
{
    if (!fDigestKnown || size != fFileLength)
        return false;
    int handle = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return false;
    struct stat st;
    uint64_t digest = 0;
    bool same = fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size &&
                localfed::DigestFile(handle, size, digest) && digest == fDigest;
    close(handle);
    return same;
}

int64_t TLocalFileEditor::ReadFileBytes(char* buffer, int64_t count, int64_t offset)
{
    return ReadAt(fFileHandle, buffer, count, offset);
}

const char* TLocalFileEditor::MapFileBytes(int64_t offset, int64_t count)
{
    return count > 0 ? bulkmem::MapFile(fFileHandle, offset, static_cast<size_t>(count)) : nullptr;
}

void TLocalFileEditor::UnmapFileBytes(const char* bytes, int64_t count)
{
    bulkmem::UnmapFile(bytes, static_cast<size_t>(count));
}

int64_t TLocalFileEditor::ReadFileBlock(const char*& pointer, int64_t offset, TLocalEditError& error)
{
    if (offset >= fFileLength)
        return 0;
    if (offset < 0 || offset % fReadUnit != 0) {
        ICC_Check(kICCShowAndExit, "TLocalFileEditor::ReadFileBlock: illegal offset (%ld).", static_cast<long>(offset));
        return -1;
    }
    int32_t reason = 0;
    if (!FileUnchangedOnDisk(reason)) {
        error.Set(kleReadFailed, reason);
        return -1;
    }
    // Only the bytes that were indexed: a file that grew since keeps its added bytes out of view.
    int64_t got = ReadFileBytes(fWindow, std::min(fWindowSize, fFileLength - offset), offset);
    if (got < 0) {
        error.Set(kleReadFailed, errno);
        fWindowOffset = -fWindowSize;
        fWindowCount = 0;
        return -1;
    }
    fWindowOffset = offset;
    fWindowCount = got;
    pointer = fWindow;
    return got;
}

const char* TLocalFileEditor::MakePresent(int64_t offset, int32_t length, TLocalEditError& error)
{
    if (offset < 0 || offset + length > fFileLength) {
        ICC_Check(kICCShowAndExit, "%s: illegal offset (%ld).", "TLocalFileEditor::MakePresent", static_cast<long>(offset));
        return nullptr;
    }
    if (length + offset % fReadUnit > fWindowSize) {
        ICC_Check(kICCShowAndExit, "%s: illegal offset/length (%ld, %ld).", "TLocalFileEditor::MakePresent",
                  static_cast<long>(offset), static_cast<long>(length));
        return nullptr;
    }
    if (offset >= fWindowOffset && offset + length <= fWindowOffset + fWindowCount)
        return fWindow + (offset - fWindowOffset);
    const char* pointer = nullptr;
    int64_t got = ReadFileBlock(pointer, offset - offset % fReadUnit, error);
    if (got < 0)
        return nullptr;
    if (offset + length > fWindowOffset + fWindowCount) {
        // The file is shorter than when it was indexed.
        error.Set(kleReadFailed, ESTALE);
        return nullptr;
    }
    return fWindow + (offset - fWindowOffset);
}

char TLocalFileEditor::FileLineEnd(int64_t offset, int32_t length, TLocalEditError& error)
{
    const int64_t end = offset + length;
    const int64_t available = std::min<int64_t>(2, fFileLength - end);
    if (available <= 0)
        return localfed::kLineEndNone;
    // The window holds any line with the two bytes after it (the longest line is two bytes
    // shorter than the window less a read unit).
    const char* text = MakePresent(offset, static_cast<int32_t>(length + available), error);
    if (!text)
        return localfed::kLineEndOfType;
    return localfed::LineEndAt(text + length, available);
}

TLocalEditBlock* TLocalFileEditor::FindBlockContaining(int32_t line, int32_t& firstLineOfBlock)
{
    if (line < 0 || line >= fLineCount)
        return nullptr;
    TLocalEditBlock* block = fFirstBlock;
    int32_t first = 0;
    if (fFoundBlock && line >= fFoundBlockFirstLine) {
        block = fFoundBlock;
        first = fFoundBlockFirstLine;
    } else if (fFoundBlock && line >= fFoundBlockFirstLine / 2) {
        // Walking back from the remembered block is shorter than from the start.
        block = fFoundBlock;
        first = fFoundBlockFirstLine;
        while (block && line < first) {
            block = block->fPrevious;
            if (block)
                first -= block->fCount;
        }
    }
    while (block && line >= first + block->fCount) {
        first += block->fCount;
        block = block->fNext;
    }
    if (!block)
        return nullptr;
    fFoundBlock = block;
    fFoundBlockFirstLine = first;
    firstLineOfBlock = first;
    return block;
}

TLocalEditError TLocalFileEditor::GetLineReference(int32_t line, const char*& text, int32_t& length)
{
    TLocalEditError error;
    int32_t first = 0;
    TLocalEditBlock* block = FindBlockContaining(line, first);
    if (!block) {
        ICC_Check(kICCShowAndExit, "TLocalFileEditor::GetLineReference: Get line %ld found null block.",
                  static_cast<long>(line));
        text = nullptr;
        return error;
    }
    const TLocalLineDescriptor d = block->Line(line - first);
    if (d.Kind() == TLocalLineDescriptor::kKindOwned) {
        text = d.Text();
        length = d.Length();
        return error;
    }
    const char* p = MakePresent(d.Offset(), d.Length(), error);
    text = p;
    if (p)
        length = d.Length();
    return error;
}

TLocalEditError TLocalFileEditor::GetLine(int32_t line, char* buffer, int32_t* length)
{
    const char* text = nullptr;
    int32_t lineLength = 0;
    TLocalEditError error = GetLineReference(line, text, lineLength);
    if (error.IsError() || !length)
        return error;
    if (!buffer) {
        *length = lineLength;
        return error;
    }
    int32_t n = std::min(lineLength, std::max(*length, 0));
    if (n > 0 && text)
        memcpy(buffer, text, static_cast<size_t>(n));
    *length = lineLength > *length ? -lineLength : lineLength;
    return error;
}
// ---------------------------------------------------------------------------------------------
// TLocalLineIterator

TLocalLineIterator::TLocalLineIterator(TLocalFileEditor* editor, tDirection direction, int32_t startLine, int32_t limit)
    : fEditor(editor), fDirection(direction), fCurrentLine(startLine), fLimit(limit)
{
    if (fLimit < 0)
        fLimit = direction == kForward ? editor->GetCurrentLineCount() - 1 : 0;
    SetCurrentLine(startLine);
}

bool TLocalLineIterator::SetCurrentLine(int32_t line)
{
    fCurrentLine = line;
    int32_t first = 0;
    fCurrentBlock = fEditor->FindBlockContaining(line, first);
    fIndex = line - first;
    fAtEnd = fCurrentBlock == nullptr;
    return fAtEnd;
}

const char* TLocalLineIterator::CurrentLine(int32_t& length, TLocalEditError& error)
{
    if (fAtEnd || !fCurrentBlock)
        return nullptr;
    const TLocalLineDescriptor d = fCurrentBlock->Line(fIndex);
    if (d.Kind() == TLocalLineDescriptor::kKindOwned) {
        length = d.Length();
        return d.Text();
    }
    const char* text = fEditor->MakePresent(d.Offset(), d.Length(), error);
    if (text)
        length = d.Length();
    return text;
}

bool TLocalLineIterator::Next()
{
    if (fAtEnd)
        return true;
    if (fDirection == kForward) {
        if (fCurrentLine >= fLimit) {
            fAtEnd = true;
            return true;
        }
        ++fCurrentLine;
        if (++fIndex >= fCurrentBlock->fCount) {
            fCurrentBlock = fCurrentBlock->fNext;
            fIndex = 0;
        }
    } else {
        if (fCurrentLine <= fLimit) {
            fAtEnd = true;
            return true;
        }
        --fCurrentLine;
        if (--fIndex < 0) {
            fCurrentBlock = fCurrentBlock->fPrevious;
            fIndex = fCurrentBlock ? fCurrentBlock->fCount - 1 : 0;
        }
    }
    if (!fCurrentBlock)
        fAtEnd = true;
    return fAtEnd;
}
