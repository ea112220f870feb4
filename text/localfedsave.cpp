// The local file editor's save: the lines are written to a new file beside the target, which is
// renamed over it, so that a failed save leaves the old file whole.
#include "text/localfed.h"

#include "text/localfedparts.h"
#include "foundation/icc.h"
#include "platform/core/replacefile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <vector>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Saving collects the bytes in a staging buffer of this size before each write.
const int32_t kStagingBytes = 64 * 1024;

// Writes all bytes; false with errno set on failure (a short write is ENOSPC).
bool WriteAll(int handle, const char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t written = write(handle, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Temporary files of a save are named "KSxxxxxx.<tag>.TMP": six unpredictable letters and a tag
// made from the name of the file they will replace, so that the leftovers of a save that was
// killed can be told from other files and from the temporary files of other names.
std::string TemporaryTag(const std::string& name)
{
    static const char kHex[] = "0123456789abcdef";
    uint64_t h = localfed::DigestBytes(name.data(), name.size(), 0x4B53);
    std::string tag;
    for (int i = 0; i < 16; ++i)
        tag += kHex[(h >> (60 - 4 * i)) & 0xF];
    return tag;
}

// The name suffix of the temporary files of saves of the file `name`.
std::string TemporarySuffix(const std::string& name)
{
    std::string suffix = ".";
    suffix += TemporaryTag(name);
    suffix += ".TMP";
    return suffix;
}

// Whether entryName is the name of a temporary file that CreateTemporaryFile makes with suffix.
bool IsTemporaryName(const std::string& entryName, const std::string& suffix)
{
    return entryName.size() == 8 + suffix.size() && entryName.compare(0, 2, "KS") == 0 &&
           entryName.compare(8, std::string::npos, suffix) == 0;
}

// The name a temporary file takes once it holds the whole new text and the save begins to write
// that text over the file's own bytes (a file with other names): "KSxxxxxx.<tag>.NEW". No
// clean-up of temporary files removes it while the file may hold part of the text; the save
// removes it when the file holds the whole text.
std::string FinishedName(const std::string& temporary)
{
    return temporary.substr(0, temporary.size() - 4) + ".NEW";
}

// Whether the files at a and b hold the same bytes (false when either cannot be read).
bool SameBytes(const std::string& a, const std::string& b)
{
    int first = open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int second = open(b.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    bool same = false;
    struct stat sa, sb;
    if (first >= 0 && second >= 0 && fstat(first, &sa) == 0 && fstat(second, &sb) == 0 && S_ISREG(sa.st_mode) &&
        S_ISREG(sb.st_mode) && sa.st_size == sb.st_size) {
        std::vector<char> x(kStagingBytes), y(kStagingBytes);
        same = true;
        for (off_t at = 0; same && at < sa.st_size;) {
            const size_t want = static_cast<size_t>(std::min<off_t>(kStagingBytes, sa.st_size - at));
            same = pread(first, x.data(), want, at) == static_cast<ssize_t>(want) &&
                   pread(second, y.data(), want, at) == static_cast<ssize_t>(want) && memcmp(x.data(), y.data(), want) == 0;
            at += static_cast<off_t>(want);
        }
    }
    if (first >= 0)
        close(first);
    if (second >= 0)
        close(second);
    return same;
}

// The notes of running saves (TLocalFileEditor::SetSaveNotesFolder).
std::mutex gNotesLock;
std::string gNotesFolder;       // under gNotesLock
uint64_t gNotesMade = 0;        // under gNotesLock

// A save's note: a file "<pid>-<count>" in the notes folder that names the temporary file the
// save writes and the file it replaces, each ended by a zero byte. It is written before the
// temporary file is made, so that a save killed at any time after leaves a note behind, and
// removed when the save ends.
class TSaveNote {
public:
    TSaveNote()
    {
        std::lock_guard<std::mutex> hold(gNotesLock);
        if (gNotesFolder.empty())
            return;
        if (mkdir(gNotesFolder.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        fPath = gNotesFolder + "/" + std::to_string(getpid()) + "-" + std::to_string(++gNotesMade);
    }
    TSaveNote(const TSaveNote&) = delete;
    TSaveNote& operator=(const TSaveNote&) = delete;
    ~TSaveNote()
    {
        if (fWritten && !fKept)
            unlink(fPath.c_str());
    }
    // Leaves the note for the next start (the save leaves a text it is to name).
    void Keep() { fKept = true; }
    // Names the temporary file about to be made (a note that cannot be written is no reason not
    // to save).
    void Name(const std::string& temporary, const std::string& destination)
    {
        if (fPath.empty())
            return;
        int handle = open(fPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (handle < 0)
            return;
        fWritten = true;
        std::string text = temporary;
        text += '\0';
        text += destination;
        text += '\0';
        WriteAll(handle, text.data(), text.size());
        close(handle);
    }

private:
    std::string fPath;
    bool fWritten = false;
    bool fKept = false;
};

// The pid a note's name gives ("<pid>-<count>"), or 0 when the name is not a note's.
pid_t NotePid(const char* name)
{
    const char* dash = strchr(name, '-');
    if (!dash || dash == name || dash - name > 9 || !dash[1])
        return 0;
    for (const char* p = name; *p; ++p)
        if (p != dash && (*p < '0' || *p > '9'))
            return 0;
    return static_cast<pid_t>(atol(name));
}

} // namespace

// A save holds an exclusive lock on its temporary file while it writes: the clean-up takes the
// same lock to tell the files of a save that was killed.
void localfed::RemoveStaleTemporaries(const std::string& folder, const std::string& name)
{
    const std::string suffix = TemporarySuffix(name);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    DIR* listing = fdopendir(dir);
    if (!listing) {
        close(dir);
        return;
    }
    std::vector<std::string> found;
    while (dirent* entry = readdir(listing)) {
        const std::string entryName = entry->d_name;
        if (IsTemporaryName(entryName, suffix))
            found.push_back(entryName);
    }
    for (const std::string& candidate : found)
        RemoveUnheldTemporary(dirfd(listing), candidate.c_str());
    closedir(listing);
}

void TLocalFileEditor::SetSaveNotesFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(gNotesLock);
    gNotesFolder = folder;
}

// A note is taken as a killed save's only when its process is gone; its temporary file is removed
// only when it is what that save made: in the folder of the file it was to replace, named as a
// temporary file of that file's name, and held by no running save. The whole text such a save
// was writing over its file goes only when the file holds it.
std::vector<TLocalFileEditor::TKeptText> TLocalFileEditor::RemoveTemporariesOfKilledSaves()
{
    std::vector<TKeptText> kept;
    std::string folder;
    {
        std::lock_guard<std::mutex> hold(gNotesLock);
        folder = gNotesFolder;
    }
    if (folder.empty())
        return kept;
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        return kept;
    std::vector<std::string> notes;
    while (dirent* entry = readdir(listing)) {
        const pid_t pid = NotePid(entry->d_name);
        if (pid <= 0 || pid == getpid())
            continue;
        if (kill(pid, 0) == 0 || errno != ESRCH)
            continue;   // the process still runs (or is not ours to ask): its save may too
        notes.push_back(entry->d_name);
    }
    for (const std::string& note : notes) {
        int handle = openat(dirfd(listing), note.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (handle < 0)
            continue;
        struct stat st;
        std::string text;
        if (fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size <= 2 * PATH_MAX + 2) {
            text.resize(static_cast<size_t>(st.st_size));
            if (pread(handle, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
                text.clear();
        }
        close(handle);
        bool keep = false;
        const size_t first = text.find('\0');
        if (first != std::string::npos && first + 1 < text.size() && text.back() == '\0' &&
            text.find('\0', first + 1) == text.size() - 1) {
            const std::string temporary = text.substr(0, first);
            const std::string destination = text.substr(first + 1, text.size() - first - 2);
            const std::string place = localfed::FolderOf(destination);
            const std::string name = localfed::NameOf(temporary);
            if (!destination.empty() && destination[0] == '/' && localfed::FolderOf(temporary) == place &&
                IsTemporaryName(name, TemporarySuffix(localfed::NameOf(destination)))) {
                int dir = open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dir >= 0) {
                    keep = RemoveUnheldTemporary(dir, name.c_str()) == TLeftover::kKept;
                    const std::string finished = FinishedName(name);
                    struct stat st;
                    if (fstatat(dir, finished.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                        st.st_uid == geteuid()) {
                        if (!SameBytes(place + finished, destination)) {
                            kept.push_back({destination, place + finished});
                        } else {
                            // The file holds the whole text: on the disk before the copy goes.
                            int held = open(destination.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                            const bool synced = held >= 0 && fsync(held) == 0;
                            if (held >= 0)
                                close(held);
                            if (!synced || RemoveUnheldTemporary(dir, finished.c_str()) == TLeftover::kKept)
                                keep = true;
                        }
                    }
                    close(dir);
                } else {
                    keep = errno != ENOENT;
                }
            }
        }
        if (!keep)
            unlinkat(dirfd(listing), note.c_str(), 0);
    }
    closedir(listing);
    return kept;
}

namespace {

// Creates a new file with an unpredictable name "KSxxxxxx.<tag>.TMP" in folder, exclusively
// (never following a link left there), and locks it for the time of the save. The handle, or -1
// with errno set (EEXIST after many tries).
int CreateTemporaryFile(const std::string& folder, const std::string& targetName, std::string& name, TSaveNote& note)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string suffix = TemporarySuffix(targetName);
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "KS";
        for (int i = 0; i < 6; ++i)
            candidate += kLetters[device() % (sizeof kLetters - 1)];
        candidate += suffix;
        note.Name(candidate, folder + targetName);
        // Read and write: the text is read back from it when it is written over a linked file.
        int handle = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (handle < 0) {
            if (errno != EEXIST)
                return -1;
            continue;
        }
        // Locked, and still the file of that name: another program's clean-up may have taken it
        // between the create and the lock.
        struct stat mine, named;
        if (flock(handle, LOCK_EX | LOCK_NB) == 0 && fstat(handle, &mine) == 0 &&
            lstat(candidate.c_str(), &named) == 0 && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
            name = candidate;
            return handle;
        }
        close(handle);
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool localfed::FollowLinks(const std::string& path, std::string& destination)
{
    destination = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(destination.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char target[PATH_MAX];
        ssize_t n = readlink(destination.c_str(), target, sizeof target - 1);
        if (n < 0)
            return false;
        target[n] = 0;
        std::string next = target[0] == '/' ? std::string(target) : localfed::FolderOf(destination) + target;
        const char* full = TLocalFileEditor::FindFullPathname(next.c_str());
        if (!full) {
            errno = ENAMETOOLONG;
            return false;
        }
        destination = full;
    }
    errno = ELOOP;
    return false;
}

namespace {

// Whether this user may replace the file: write permission, and for a privileged user, who may
// write anything, at least one write bit (a file made read-only stays so).
bool MayReplace(const std::string& path, const struct stat& st)
{
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    return geteuid() != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Gives the file behind handle the extended attributes of the file at path (the user's own
// ones, and access lists and others where this user may set them; the rest is left out).
void CopyExtendedAttributes(const std::string& path, int handle)
{
    ssize_t size = listxattr(path.c_str(), nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(size));
    size = listxattr(path.c_str(), names.data(), names.size());
    if (size <= 0)
        return;
    std::vector<char> value;
    for (size_t at = 0; at < static_cast<size_t>(size);) {
        const char* name = names.data() + at;
        at += strlen(name) + 1;
        const ssize_t length = getxattr(path.c_str(), name, nullptr, 0);
        if (length < 0)
            continue;
        value.resize(static_cast<size_t>(length) + 1);
        const ssize_t got = getxattr(path.c_str(), name, value.data(), static_cast<size_t>(length));
        if (got < 0)
            continue;
        if (fsetxattr(handle, name, value.data(), static_cast<size_t>(got), 0) != 0) {
            // Attributes this user may not set (of the system's security modules) are left out.
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Saving

bool TLocalFileEditor::CopyTextToFile(int handle, char* staging, int32_t& fill, const char* text, int32_t length,
                                      TLocalEditError& error)
{
    while (length > 0) {
        int32_t n = std::min(length, kStagingBytes - fill);
        memcpy(staging + fill, text, static_cast<size_t>(n));
        fill += n;
        text += n;
        length -= n;
        if (fill == kStagingBytes) {
            if (!WriteAll(handle, staging, static_cast<size_t>(fill))) {
                error.Set(kleWriteFailed, errno);
                return false;
            }
            fill = 0;
        }
    }
    return true;
}

TLocalEditError TLocalFileEditor::CopyBufferToFile(int handle)
{
    TLocalEditError error;
    const char* terminator;
    int32_t terminatorLength;
    switch (fLineTermType) {
    case kLocalTermLF:
        terminator = "\n";
        terminatorLength = 1;
        break;
    case kLocalTermCRLF:
        terminator = "\r\n";
        terminatorLength = 2;
        break;
    case kLocalTermCR:
        terminator = "\r";
        terminatorLength = 1;
        break;
    default:
        ICC_Check(kICCShowAndExit, "%s: invalid line termination.", "TLocalFileEditor::CopyBufferToFile");
        error.Set(kleWriteFailed, EINVAL);
        return error;
    }
    if (lseek(handle, 0, SEEK_SET) < 0) {
        error.Set(klePositionFailed, errno);
        return error;
    }
    std::unique_ptr<char[]> staging(new (std::nothrow) char[kStagingBytes]);
    if (!staging) {
        error.Set(kleNoMemory, 0);
        return error;
    }
    // Each line is written with its own line end, so that lines nobody edited keep their bytes (a
    // lone CR in a file of LFs stays a CR); new lines, and every line once the type was changed,
    // get the type's. A last line without one stays so unless lines follow it now.
    static const char* const kEnds[] = {nullptr, "\n", "\r\n", "\r"};
    int32_t fill = 0;
    int64_t written = 0;
    for (TLocalEditBlock* block = fFirstBlock; block; block = block->fNext) {
        for (int32_t i = 0; i < block->fCount; ++i) {
            const TLocalLineDescriptor d = block->Line(i);
            const char* text;
            char end;
            if (d.Kind() == TLocalLineDescriptor::kKindOwned) {
                text = d.Text();
                end = text[d.Length()];
            } else {
                const int64_t available = std::min<int64_t>(2, fFileLength - (d.Offset() + d.Length()));
                text = MakePresent(d.Offset(), d.Length() + static_cast<int32_t>(std::max<int64_t>(available, 0)), error);
                if (!text)
                    return error;
                end = localfed::LineEndAt(text + d.Length(), available);
            }
            const bool last = written + 1 >= fLineCount;
            const char* ending = terminator;
            int32_t endingLength = terminatorLength;
            if (end == localfed::kLineEndNone && last) {
                endingLength = 0;
            } else if (!fConvertLineEnds && end >= localfed::kLineEndLF && end <= localfed::kLineEndCR) {
                ending = kEnds[static_cast<int>(end)];
                endingLength = end == localfed::kLineEndCRLF ? 2 : 1;
            }
            if (!CopyTextToFile(handle, staging.get(), fill, text, d.Length(), error) ||
                !CopyTextToFile(handle, staging.get(), fill, ending, endingLength, error))
                return error;
            ++written;
        }
    }
    if (written > fLineCount)
        ICC_Check(kICCShowAndExit, "%s: expected %ld lines but wrote %ld.", "TLocalFileEditor::CopyBufferToFile",
                  static_cast<long>(fLineCount), static_cast<long>(written));
    if (fill > 0 && !WriteAll(handle, staging.get(), static_cast<size_t>(fill)))
        error.Set(kleWriteFailed, errno);
    return error;
}

bool TLocalFileEditor::IsMostCurrentInMemory(const char* path)
{
    std::string name = path ? std::string(path) : fDirectory + fFileName;
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return true;
    // Every write moves the change time, whatever time the writer gives the file (a copy that
    // keeps times sets an older one), unless it comes within a tick of the file system's clock
    // after the status was read: then only the contents tell.
    if (st.st_size == fCheckedSize && localfed::SameTime(st.st_mtim, fModificationTime) &&
        localfed::SameTime(st.st_ctim, fChangeTime) && (!fIdentityKnown || (st.st_dev == fDevice && st.st_ino == fInode)) &&
        (!fDigestKnown || !TimesMayHideAWrite(fModificationTime, fChangeTime, fStatusClock)))
        return true;
    // The contents that were loaded under another status: the file was only touched.
    return SameContentsAt(name.c_str(), st.st_size);
}

TLocalEditError TLocalFileEditor::CheckDiskCopyBeforeSave(const std::string& destination)
{
    TLocalEditError error;
    if (fFileHandle < 0) {
        // Loaded whole: every line is the editor's own, and any change on disk would be lost.
        if (!IsMostCurrentInMemory(destination.c_str()))
            error.Set(kleNewerOnDisk, 0);
        return error;
    }
    int32_t reason = 0;
    if (FileUnchangedOnDisk(reason)) {
        // The indexed bytes are all there; bytes added after them (a log written since) would be
        // lost by the save.
        if (fCheckedSize > fFileLength)
            error.Set(kleNewerOnDisk, 0);
        return error;
    }
    // Bytes the index points to were changed: a save that still needs them cannot be made, one
    // that holds every line itself would overwrite the other program's text.
    if (ReadsLinesFromFile())
        error.Set(kleReadFailed, reason);
    else
        error.Set(kleNewerOnDisk, 0);
    return error;
}

bool TLocalFileEditor::WriteOverFile(int handle, const char* bytes, size_t count)
{
    return WriteAll(handle, bytes, count);
}

bool TLocalFileEditor::WriteInPlace(int temporary, int64_t length, const std::string& destination,
                                    const struct stat& existing)
{
    int target = open(destination.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (target < 0)
        return false;
    struct stat st;
    auto fail = [&] {
        const int e = errno;
        close(target);
        errno = e;
        return false;
    };
    if (fstat(target, &st) != 0)
        return fail();
    if (st.st_dev != existing.st_dev || st.st_ino != existing.st_ino) {
        errno = ESTALE;
        return fail();
    }
    // The room the longer text needs is taken before a byte of the old text is overwritten, so
    // that a full disk stops the save while the file is still whole (and its length stays the
    // old text's until the new one is written).
    if (length > st.st_size && fallocate(target, FALLOC_FL_KEEP_SIZE, 0, length) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return fail();
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kStagingBytes]);
    if (!buffer) {
        errno = ENOMEM;
        return fail();
    }
    for (int64_t at = 0; at < length;) {
        const ssize_t got = pread(temporary, buffer.get(), static_cast<size_t>(std::min<int64_t>(kStagingBytes, length - at)), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return fail();
        }
        if (lseek(target, at, SEEK_SET) < 0 || !WriteOverFile(target, buffer.get(), static_cast<size_t>(got)))
            return fail();
        at += got;
    }
    if (ftruncate(target, length) != 0 || fsync(target) != 0)
        return fail();
    return close(target) == 0 || errno == EINTR;
}

TLocalEditError TLocalFileEditor::SaveFile(const char* path, tLocalWillClose willClose,
                                           tLocalAllowOverwrite allowOverwrite)
{
    TLocalEditError error;
    const std::string current = fDirectory + fFileName;
    bool saveAs = path && current != path;
    std::string target = current;
    if (saveAs) {
        const char* full = FindFullPathname(path);
        if (!full) {
            error.Set(kleOpenFailed, ENAMETOOLONG);
            return error;
        }
        target = full;
        saveAs = target != current;
    }
    if (target.empty() || target.back() == '/') {
        error.Set(kleOpenFailed, ENOENT);
        return error;
    }
    // A link is saved through: the file it names is replaced (or made, when the link dangles),
    // the link stays.
    std::string destination;
    if (!localfed::FollowLinks(target, destination)) {
        error.Set(kleOpenFailed, errno);
        return error;
    }
    struct stat existing;
    const bool exists = stat(destination.c_str(), &existing) == 0;
    // Saving in place over what another program wrote to the file since the editor read it (added
    // lines of a log, or another text) would lose it without a word: the caller asks first.
    if (!saveAs && !allowOverwrite && exists) {
        error = CheckDiskCopyBeforeSave(destination);
        if (error.IsError())
            return error;
    }
    // Saving in place over a file another program put in its place (a save by renaming) would
    // lose that program's file: it is treated like a newer copy on disk, unless it holds what
    // was loaded.
    if (!saveAs && !allowOverwrite && exists && fIdentityKnown &&
        (existing.st_dev != fDevice || existing.st_ino != fInode) &&
        !SameContentsAt(destination.c_str(), existing.st_size)) {
        error.Set(kleNewerOnDisk, 0);
        return error;
    }
    // A file the user may not write is not replaced.
    if (exists && !MayReplace(destination, existing)) {
        error.Set(kleOpenFailed, EACCES);
        return error;
    }
    const std::string folder = localfed::FolderOf(destination);
    localfed::RemoveStaleTemporaries(folder, localfed::NameOf(destination));
    std::string temporary;
    TSaveNote note;
    int handle = CreateTemporaryFile(folder, localfed::NameOf(destination), temporary, note);
    if (handle < 0) {
        if (errno == EEXIST)
            error.Set(kleTempFileFailed, 0);
        else
            error.Set(kleOpenFailed, errno);
        return error;
    }
    // Once the file's bytes may have been written over, the whole text stays (the next start
    // names it unless the file holds it).
    bool mayBeTorn = false;
    auto discard = [&](TLocalEditError e) {
        if (handle >= 0)
            close(handle);
        if (mayBeTorn)
            note.Keep();
        else
            unlink(temporary.c_str());
        return e;
    };
    error = CopyBufferToFile(handle);
    if (error.IsError())
        return discard(error);
    // The new file keeps the owner (where allowed), the extended attributes and the mode of the
    // file it replaces. They are set after the text was written, since a write by an ordinary
    // user clears the set-user and set-group bits, and the mode last, since a change of owner
    // clears them too.
    struct stat old;
    const bool replacing = stat(destination.c_str(), &old) == 0;
    if (replacing) {
        if (fchown(handle, old.st_uid, old.st_gid) != 0) {
            // Only the owner's group may be kept by an ordinary user; the rest is kept anyway.
        }
        CopyExtendedAttributes(destination, handle);
        fchmod(handle, old.st_mode & 07777);
    }
    if (fsync(handle) != 0) {
        error.Set(kleWriteFailed, errno);
        return discard(error);
    }
    // A file with other names (hard links) keeps them: once the new text is safe in the
    // temporary file, it is written over the file's own bytes. When that cannot even start (the
    // file cannot be opened for writing, or the room for a longer text cannot be had) nothing
    // of the old text was touched, and the file is replaced by the rename as any other file:
    // its other names keep the old text then, as they would after a copy. Should the writing
    // fail midway, the rename still puts the whole text under the file's name.
    // While the file's bytes are written over, the temporary file may be the only whole copy of
    // the text: first it takes the finished name (linked, so that no text of that name is
    // replaced), which no clean-up removes while the file may hold part of it, and a save killed
    // from then on leaves it for the next start to name. It goes once the file's bytes are synced.
    if (replacing && old.st_nlink > 1 && S_ISREG(old.st_mode)) {
        const std::string finished = FinishedName(temporary);
        if (link(temporary.c_str(), finished.c_str()) == 0) {
            unlink(temporary.c_str());
            temporary = finished;
            SyncFolder(folder);
            const off_t length = lseek(handle, 0, SEEK_END);
            mayBeTorn = length >= 0;
            if (mayBeTorn && WriteInPlace(handle, length, destination, old)) {
                close(handle);
                handle = -1;
                unlink(temporary.c_str());
                SyncFolder(folder);
                temporary.clear();
            }
        }
    }
    if (!temporary.empty()) {
        int closed = close(handle);
        handle = -1;
        if (closed != 0 && errno != EINTR) {
            error.Set(kleCloseNewFailed, errno);
            return discard(error);
        }
        if (rename(temporary.c_str(), destination.c_str()) != 0) {
            error.Set(kleRenameFailed, errno);
            return discard(error);
        }
        SyncFolder(folder);
    }

    // The saved file is in place. Open it before letting go of the old one, so that the editor
    // stays usable on the old copy when the reopen fails.
    int reopened = OpenLocked(destination.c_str());
    if (reopened < 0) {
        error.Set(kleReopenFailed, errno);
        return error;
    }
    struct stat st;
    const struct timespec statusClock = ClockNow();
    if (fstat(reopened, &st) != 0) {
        error.Set(kleReopenFailed, errno);
        close(reopened);
        return error;
    }
    AdoptFileHandle(reopened);
    fOpen = 1;
    if (saveAs)
        PathToComponents(target.c_str());
    fModificationTime = st.st_mtim;
    fChangeTime = st.st_ctim;
    fCheckedSize = st.st_size;
    fStatusClock = statusClock;
    if (!willClose)
        error = IndexOpenFile();
    return error;
}
