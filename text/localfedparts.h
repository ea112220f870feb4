// What the parts of the local file editor share (localfed.cpp, localfedindex.cpp, localfedscan.cpp,
// localfededit.cpp, localfedsave.cpp): limits, file helpers, and the sources the loaders of one
// file carve their packed blocks from. Not for use outside the editor.
#pragma once

#include "text/localfed.h"

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

namespace localfed {

const int32_t kLargestLineLength = 16382;
static_assert(kLargestLineLength <= TLocalLineDescriptor::kLengthLimit, "every line length fits a descriptor");
static_assert(kLargestLineLength <= TLocalEditBlock::kMarkOffsetMask, "every line fits a packed block of its own");

inline bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

inline bool Later(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// The folder part of an absolute path, with its final "/".
inline std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The name part of a path (after its last "/").
inline std::string NameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A 64-bit digest of bytes, in four independent lanes so that it runs at memory speed.
uint64_t DigestBytes(const char* bytes, size_t count, uint64_t seed);
// The digest of the first `length` bytes behind handle, as the index takes it from the bytes it
// reads; false with errno set when they cannot all be read. Large files are read in a few ranges
// at once.
bool DigestFile(int handle, int64_t length, uint64_t& digest);

// The line end a line keeps. An owned copy holds it in the byte after its text; a line still in
// the file has the bytes that follow it there. A save writes each line with its own end, so that
// lines nobody edited keep their bytes: only new lines take the editor's line end type, and every
// line does after the type was changed (SetLineTermType).
enum : char {
    kLineEndOfType = 0,   // the editor's type (a line inserted by an edit)
    kLineEndLF = 1,
    kLineEndCRLF = 2,
    kLineEndCR = 3,
    kLineEndNone = 4,     // the file's last line had none; it gets one only when lines follow it
};
// The line end of the bytes that follow a line: `available` bytes at `after` (0 at the end of the file).
inline char LineEndAt(const char* after, int64_t available)
{
    if (available <= 0)
        return kLineEndNone;
    if (after[0] == '\n')
        return kLineEndLF;
    return available > 1 && after[1] == '\n' ? kLineEndCRLF : kLineEndCR;
}

// Removes the temporary files that earlier saves of `name` in folder left behind (a save that was
// killed). Only files no running save holds are removed, and only files of this user.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name);
// Follows symbolic links from path to the file they finally name, which need not exist (a
// dangling link names the file a save creates). False with errno set (ELOOP) on a loop.
bool FollowLinks(const std::string& path, std::string& destination);

// Frees an owned copy made by TLocalFileEditor::NewLineCopy, which holds length bytes and its line
// end (at most as many as it was made for).
void FreeLineCopy(char* copy, int32_t length);

} // namespace localfed

// Slots of a chunk that one loader took from a source: [next, end) are still free. The slots are
// counted as live blocks from the time they are taken; the ones not used are given back.
struct TLocalBlockRun {
    TLocalBlockChunk* chunk = nullptr;
    int64_t next = 0;
    int64_t end = 0;
};

// The chunks that the loaders of one file's ranges carve their blocks from, in runs of slots, so
// that the index is one run of memory however many threads fill it: each thread filling chunks of
// its own would leave the end of its last chunk unused, memory the system clears all the same
// when it backs the chunk with huge pages.
class TLocalBlockSource {
public:
    TLocalBlockSource() = default;
    TLocalBlockSource(const TLocalBlockSource&) = delete;
    TLocalBlockSource& operator=(const TLocalBlockSource&) = delete;
    // The source takes no more blocks; its chunks are freed once their blocks are gone. Every
    // run must have been given back.
    ~TLocalBlockSource() { TLocalEditBlock::CloseChunk(fChunk); }

    // Gives back the slots the run did not use and empties it.
    void GiveBack(TLocalBlockRun& run);
    // Gives the run new slots (after giving back the rest of its old ones); false when memory
    // runs out.
    bool Refill(TLocalBlockRun& run);
    // Room for the loaders' read pieces, bytes of it, at the end of the first chunk, which the
    // system clears anyway when it backs the chunk with huge pages (the first blocks and the
    // pieces then take one fault); null when there is no memory, or when they would take more than
    // a quarter of the chunk. The room stays with the chunk until its blocks are gone. Only before
    // any run was taken.
    char* PieceRoom(size_t bytes);
    // The length of the file the blocks index. The first chunk for a file shorter than
    // kSmallPagedFileBytes is left in small pages, of which only those its blocks and pieces use
    // are touched: backing it with huge pages would clear 4 MB for a file of a few lines. Up to
    // about this size (of lines of common lengths) the small pages touched cost less than the
    // huge ones cleared; beyond it, more.
    void SetFileBytes(int64_t bytes) { fFileBytes = bytes; }
    static constexpr int64_t kSmallPagedFileBytes = 8 << 20;

private:
    bool HugeNext();
    // Small enough that the runs left unused at the end of a load waste little.
    static constexpr int64_t kSlotsPerRun = 32;
    std::mutex fLock;
    TLocalBlockChunk* fChunk = nullptr;
    int64_t fFileBytes = INT64_MAX;
    int fChunksMade = 0;
};
