// The local file editor: index, line access, edits and the safe save.
#include "documents/localfed.h"

#include "documents/editorapp.h"
#include "documents/bulkmem.h"
#include "foundation/icc.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#include <nmmintrin.h>
#endif
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int32_t kLargestLineLength = 16382;
static_assert(kLargestLineLength <= TLocalLineDescriptor::kLengthLimit, "every line length fits a descriptor");
static_assert(kLargestLineLength <= TLocalEditBlock::kMarkOffsetMask, "every line fits a packed block of its own");
const int64_t kWindowBytes = 20480;
const int64_t kWindowReadUnit = 4096;
// Indexing reads the file in pieces of this size (independent of the window).
const int64_t kScanBytes = 256 * 1024;
// Files of at least this size are indexed in ranges by up to kMaxIndexThreads threads at once, a
// thread for each half of that size. Below it the threads would cost more than they save: a fresh
// process pays for each new thread's first touches of memory, and for its page table changes
// on the other threads' processors.
const int64_t kParallelIndexBytes = 64 * 1024 * 1024;
const int64_t kMaxIndexThreads = 4;
// Saving collects the bytes in a staging buffer of this size before each write.
const int32_t kStagingBytes = 64 * 1024;

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Later(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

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

// The folder part of an absolute path, with its final "/".
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The name part of a path (after its last "/").
std::string NameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A 64-bit digest of bytes, in four independent lanes so that it runs at memory speed.
uint64_t DigestBytes(const char* bytes, size_t count, uint64_t seed)
{
    const uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t lane[4] = {seed ^ 0x243F6A8885A308D3ull, seed ^ 0x13198A2E03707344ull, seed ^ 0xA4093822299F31D0ull,
                        seed ^ 0x082EFA98EC4E6C89ull};
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            memcpy(&w, bytes + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * kMul;
            lane[k] ^= lane[k] >> 29;
        }
    }
    uint64_t h = (lane[0] ^ (lane[1] << 1) ^ (lane[2] << 2) ^ (lane[3] << 3)) + count;
    for (; i < count; ++i)
        h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ull;
    h ^= h >> 31;
    h *= kMul;
    h ^= h >> 32;
    return h;
}

#if defined(__x86_64__)
// The digest of a piece of file contents with the processor's CRC-32C instruction, in three
// streams over the piece's thirds so that they overlap in the processor (four times the speed of
// DigestBytes). Only compared within one run of the program, so it may differ between processors.
__attribute__((target("sse4.2"))) uint64_t DigestContentsByCRC(const char* bytes, size_t count, uint64_t seed)
{
    const size_t third = count / 24 * 8;
    uint64_t a = seed & 0xFFFFFFFF, b = (seed >> 32) ^ 0x5A5A5A5A, c = ~seed & 0xFFFFFFFF;
    const char* p = bytes;
    const char* q = bytes + third;
    const char* r = bytes + 2 * third;
    for (size_t i = 0; i < third; i += 8) {
        uint64_t x, y, z;
        memcpy(&x, p + i, 8);
        memcpy(&y, q + i, 8);
        memcpy(&z, r + i, 8);
        a = _mm_crc32_u64(a, x);
        b = _mm_crc32_u64(b, y);
        c = _mm_crc32_u64(c, z);
    }
    for (size_t i = 3 * third; i < count; ++i)
        c = _mm_crc32_u8(static_cast<uint32_t>(c), static_cast<unsigned char>(bytes[i]));
    const uint64_t parts[2] = {a | b << 32, c | static_cast<uint64_t>(count) << 32};
    return DigestBytes(reinterpret_cast<const char*>(parts), sizeof parts, seed);
}
#endif

// The digest of a piece of file contents.
uint64_t DigestContents(const char* bytes, size_t count, uint64_t seed)
{
#if defined(__x86_64__)
    static const bool hasCRC = __builtin_cpu_supports("sse4.2");
    if (hasCRC)
        return DigestContentsByCRC(bytes, count, seed);
#endif
    return DigestBytes(bytes, count, seed);
}

// Files are digested in pieces of this size at fixed offsets, each with its own seed, and the
// pieces' digests added up: any split of the file into ranges that start at piece boundaries gives
// the same digest, so the index takes it from the pieces it reads anyway.
const int64_t kDigestPiece = 256 * 1024;
static_assert(kScanBytes % kDigestPiece == 0, "index ranges and pieces start at digest piece boundaries");

// The digest sum of count bytes that start at offset (a multiple of kDigestPiece).
uint64_t DigestPieces(const char* bytes, int64_t offset, int64_t count)
{
    uint64_t sum = 0;
    for (int64_t at = 0; at < count; at += kDigestPiece)
        sum += DigestContents(bytes + at, static_cast<size_t>(std::min(kDigestPiece, count - at)),
                              static_cast<uint64_t>((offset + at) / kDigestPiece));
    return sum;
}

uint64_t FinishDigest(uint64_t sum, int64_t length)
{
    return DigestBytes(reinterpret_cast<const char*>(&sum), sizeof sum, static_cast<uint64_t>(length));
}

// The digest of the first `length` bytes behind handle; false with errno set when they cannot
// all be read. Large files are read in a few ranges at once.
bool DigestFile(int handle, int64_t length, uint64_t& digest)
{
    const int64_t kPiece = 4 * kDigestPiece;
    int ranges = 1;
    if (length >= 16 * 1024 * 1024) {
        unsigned cores = std::thread::hardware_concurrency();
        ranges = static_cast<int>(std::min<int64_t>(4, cores ? cores : 1));
    }
    const int64_t share = (length / ranges + kPiece - 1) / kPiece * kPiece;
    std::vector<uint64_t> parts(static_cast<size_t>(ranges), 0);
    std::vector<int> failures(static_cast<size_t>(ranges), 0);
    auto run = [&](int k) {
        const int64_t begin = std::min(length, share * k);
        const int64_t end = k == ranges - 1 ? length : std::min(length, share * (k + 1));
        std::unique_ptr<char[]> piece(new (std::nothrow) char[static_cast<size_t>(kPiece)]);
        if (!piece) {
            failures[static_cast<size_t>(k)] = ENOMEM;
            return;
        }
        uint64_t sum = 0;
        for (int64_t at = begin; at < end; at += kPiece) {
            const int64_t want = std::min(kPiece, end - at);
            int64_t total = 0;
            while (total < want) {
                ssize_t got = pread(handle, piece.get() + total, static_cast<size_t>(want - total), at + total);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    failures[static_cast<size_t>(k)] = got < 0 ? errno : ESTALE;
                    return;
                }
                total += got;
            }
            sum += DigestPieces(piece.get(), at, want);
        }
        parts[static_cast<size_t>(k)] = sum;
    };
    std::vector<std::thread> workers;
    try {
        for (int k = 1; k < ranges; ++k)
            workers.emplace_back(run, k);
    } catch (const std::system_error&) {
    }
    run(0);
    for (int k = static_cast<int>(workers.size()) + 1; k < ranges; ++k)
        run(k);
    for (std::thread& worker : workers)
        worker.join();
    for (int failure : failures) {
        if (failure) {
            errno = failure;
            return false;
        }
    }
    uint64_t sum = 0;
    for (uint64_t part : parts)
        sum += part;
    digest = FinishDigest(sum, length);
    return true;
}

// Temporary files of a save are named "KSxxxxxx.<tag>.TMP": six unpredictable letters and a tag
// made from the name of the file they will replace, so that the leftovers of a save that was
// killed can be told from other files and from the temporary files of other names.
std::string TemporaryTag(const std::string& name)
{
    static const char kHex[] = "0123456789abcdef";
    uint64_t h = DigestBytes(name.data(), name.size(), 0x4B53);
    std::string tag;
    for (int i = 0; i < 16; ++i)
        tag += kHex[(h >> (60 - 4 * i)) & 0xF];
    return tag;
}

// Removes the temporary files that earlier saves of `name` in folder left behind (a save that was
// killed). A save holds an exclusive lock on its temporary file while it writes, so only files no
// running save holds are removed, and only files of this user.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name)
{
    std::string suffix = ".";
    suffix += TemporaryTag(name);
    suffix += ".TMP";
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
        if (entryName.size() == 8 + suffix.size() && entryName.compare(0, 2, "KS") == 0 &&
            entryName.compare(8, std::string::npos, suffix) == 0)
            found.push_back(entryName);
    }
    for (const std::string& candidate : found) {
        int handle = openat(dirfd(listing), candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (handle < 0)
            continue;
        struct stat st, now;
        if (fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(handle, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirfd(listing), candidate.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            unlinkat(dirfd(listing), candidate.c_str(), 0);
        close(handle);
    }
    closedir(listing);
}

// Creates a new file with an unpredictable name "KSxxxxxx.<tag>.TMP" in folder, exclusively
// (never following a link left there), and locks it for the time of the save. The handle, or -1
// with errno set (EEXIST after many tries).
int CreateTemporaryFile(const std::string& folder, const std::string& targetName, std::string& name)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix = ".";
    suffix += TemporaryTag(targetName);
    suffix += ".TMP";
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "KS";
        for (int i = 0; i < 6; ++i)
            candidate += kLetters[device() % (sizeof kLetters - 1)];
        candidate += suffix;
        int handle = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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

// Follows symbolic links from path to the file they finally name, which need not exist (a
// dangling link names the file a save creates). False with errno set (ELOOP) on a loop.
bool FollowLinks(const std::string& path, std::string& destination)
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
        std::string next = target[0] == '/' ? std::string(target) : FolderOf(destination) + target;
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

// Whether this user may replace the file: write permission, and for a privileged user, who may
// write anything, at least one write bit (a file made read-only stays so).
bool MayReplace(const std::string& path, const struct stat& st)
{
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    return geteuid() != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Hands the terminators among the 64 bytes at i (the bits of lfMask and crMask) in order to
// found, or, when there is no CR among them, the LFs to lineFeed, which takes the common case the
// shorter way; false as soon as one of them returns false.
template <class F, class G>
inline bool VisitTerminators(size_t i, uint64_t lfMask, uint64_t crMask, F& found, G& lineFeed)
{
    if (crMask == 0) {
        while (lfMask) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(lfMask));
            lfMask &= lfMask - 1;
            if (!lineFeed(at))
                return false;
        }
        return true;
    }
    uint64_t mask = lfMask | crMask;
    while (mask) {
        const size_t at = i + static_cast<size_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        if (!found(at))
            return false;
    }
    return true;
}

// Hands the terminators at data[i, count) to found one by one.
template <class F>
inline bool VisitRemainingTerminators(const char* data, size_t i, size_t count, F& found)
{
    for (; i < count; ++i)
        if ((data[i] == '\n' || data[i] == '\r') && !found(i))
            return false;
    return true;
}

// Calls found(i) for every CR and LF at data[from, count), in order, until it returns false; false
// then. Sixty-four bytes are classified at a time where the processor allows (VisitTerminators).
template <class F, class G>
bool ForEachTerminator(const char* data, size_t from, size_t count, F&& found, G&& lineFeed)
{
    size_t i = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    auto bits = [](__m128i v) -> uint64_t { return static_cast<uint32_t>(_mm_movemask_epi8(v)); };
    auto mask = [&](const char* p, __m128i c) {
        return bits(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), c)) |
               bits(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), c)) << 16 |
               bits(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), c)) << 32 |
               bits(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), c)) << 48;
    };
    for (; i + 64 <= count; i += 64)
        if (!VisitTerminators(i, mask(data + i, lf), mask(data + i, cr), found, lineFeed))
            return false;
#endif
    return VisitRemainingTerminators(data, i, count, found);
}

#if defined(__x86_64__)
// ForEachTerminator with 64 bytes classified by two compares where the processor has 512-bit
// byte compares.
template <class F, class G>
__attribute__((target("avx512f,avx512bw,bmi"))) bool ForEachTerminatorWide(const char* data, size_t from,
                                                                             size_t count, F&& found, G&& lineFeed)
{
    size_t i = from;
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i cr = _mm512_set1_epi8('\r');
    for (; i + 64 <= count; i += 64) {
        const __m512i v = _mm512_loadu_si512(data + i);
        if (!VisitTerminators(i, _mm512_cmpeq_epi8_mask(v, lf), _mm512_cmpeq_epi8_mask(v, cr), found, lineFeed))
            return false;
    }
    return VisitRemainingTerminators(data, i, count, found);
}

bool HasWideCompares()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}
#endif

// Makes a file's data and its name in folder durable.
void SyncFolder(const std::string& folder)
{
    int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return;
    fsync(handle);   // some file systems cannot sync a folder; the rename is done either way
    close(handle);
}

} // namespace

// Owned line copies are carved out of chunks of kTextChunkBytes aligned to their size, so that a
// copy's chunk is found from its address. A chunk counts its live copies: it is given back when
// its editor has moved on to another chunk and its last copy goes, and it is used again from its
// start when its last copy goes while it is still the editor's chunk. A replace across a large
// file thus makes its million copies without a million allocations, and dropping the index gives
// the memory back by the chunk.
struct TLocalTextChunk {
    size_t used;        // bytes handed out, the header included
    int64_t live;       // copies not yet freed
    bool closed;        // the editor takes no more copies from it
};

namespace {

const size_t kTextChunkBytes = bulkmem::kHugePage;
const size_t kTextChunkHeader = 64;
static_assert(sizeof(TLocalTextChunk) <= kTextChunkHeader, "the chunk header fits its place");
static_assert(kTextChunkBytes - kTextChunkHeader >= bulkmem::Room(static_cast<size_t>(kLargestLineLength)), "every line fits a chunk");

TLocalTextChunk* ChunkOf(const char* copy)
{
    return reinterpret_cast<TLocalTextChunk*>(reinterpret_cast<uintptr_t>(copy) & ~static_cast<uintptr_t>(kTextChunkBytes - 1));
}

void UnmapTextChunk(TLocalTextChunk* chunk)
{
    chunk->~TLocalTextChunk();
    bulkmem::Unmap(chunk, kTextChunkBytes);
}

// Frees an owned copy made by TLocalFileEditor::NewLineCopy, which holds length bytes (at most as
// many as it was made for).
void FreeLineCopy(char* copy, int32_t length)
{
    bulkmem::Poison(copy, static_cast<size_t>(std::max(length, 1)));
    TLocalTextChunk* chunk = ChunkOf(copy);
    if (--chunk->live > 0)
        return;
    if (chunk->closed)
        UnmapTextChunk(chunk);
    else
        chunk->used = kTextChunkHeader;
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
// TLocalEditBlock

TLocalEditBlock::TLocalEditBlock()
    : fLines(new TLocalLineDescriptor[kLocalLinesPerBlock]())
{
}

TLocalEditBlock::~TLocalEditBlock()
{
    if (!fLines)
        return;   // a packed block has file lines only
    for (int32_t i = 0; i < fCount; ++i)
        if (fLines[i].Kind() == TLocalLineDescriptor::kKindOwned)
            FreeLineCopy(fLines[i].Text(), fLines[i].Length());
    delete[] fLines;
}

bool TLocalEditBlock::Unpack()
{
    if (fLines)
        return true;
    TLocalLineDescriptor* lines = new (std::nothrow) TLocalLineDescriptor[kLocalLinesPerBlock]();
    if (!lines)
        return false;
    for (int32_t i = 0; i < fCount; ++i)
        lines[i] = Line(i);
    fLines = lines;
    return true;
}

const size_t TLocalEditBlock::kPackedBytes =
    (sizeof(TLocalEditBlock) + sizeof(uint16_t) * kLocalLinesPerLoadedBlock + 7) / 8 * 8;

// A run of block slots handed out in order by one loader. It is unmapped when it is closed (the
// loader takes no more slots from it) and its last block has been deleted.
struct TLocalBlockChunk {
    int64_t used = 0;        // slots handed out
    int64_t live = 0;        // blocks not yet deleted
    bool closed = false;
    int64_t capacity = 0;    // slots for blocks; a loader's read pieces may take the rest
    TLocalEditBlock* Slot(int64_t i)
    {
        return reinterpret_cast<TLocalEditBlock*>(reinterpret_cast<char*>(this) + kHeader +
                                                  static_cast<size_t>(i) * TLocalEditBlock::kPackedBytes);
    }
    static const size_t kHeader = (sizeof(int64_t) * 4 + alignof(TLocalEditBlock) - 1) / alignof(TLocalEditBlock) *
                                  alignof(TLocalEditBlock);
};

namespace {

// Chunks are mapped in 4 MB pieces aligned to 2 MB, which the system may back with huge pages: a
// large file's index then costs a few page faults instead of one per 4 KB.
const size_t kChunkBytes = 4u << 20;
const size_t kChunkAlignment = 2u << 20;
const int64_t kBlocksPerChunk = static_cast<int64_t>((kChunkBytes - TLocalBlockChunk::kHeader) / TLocalEditBlock::kPackedBytes);

void* MapChunk()
{
    return bulkmem::Map(kChunkBytes, kChunkAlignment, true);
}

void UnmapChunk(TLocalBlockChunk* chunk)
{
    chunk->~TLocalBlockChunk();
    bulkmem::Unmap(chunk, kChunkBytes);
}

} // namespace

void TLocalEditBlock::CloseChunk(TLocalBlockChunk*& chunk)
{
    if (!chunk)
        return;
    chunk->closed = true;
    if (chunk->live == 0)
        UnmapChunk(chunk);
    chunk = nullptr;
}

namespace {

TLocalBlockChunk* NewChunk()
{
    void* memory = MapChunk();
    if (!memory)
        return nullptr;
    TLocalBlockChunk* chunk = new (memory) TLocalBlockChunk;
    chunk->capacity = kBlocksPerChunk;
    bulkmem::Poison(chunk->Slot(0), static_cast<size_t>(kBlocksPerChunk) * TLocalEditBlock::kPackedBytes);
    return chunk;
}

} // namespace

TLocalEditBlock* TLocalEditBlock::NewInChunk(TLocalBlockChunk*& chunk)
{
    if (chunk && chunk->used >= chunk->capacity)
        CloseChunk(chunk);
    if (!chunk && !(chunk = NewChunk()))
        return nullptr;
    void* slot = chunk->Slot(chunk->used++);
    bulkmem::Unpoison(slot, TLocalEditBlock::kPackedBytes);
    TLocalEditBlock* block = new (slot) TLocalEditBlock(TZeroedMemory());
    block->fChunk = chunk;
    ++chunk->live;
    return block;
}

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
    void GiveBack(TLocalBlockRun& run)
    {
        if (run.chunk) {
            std::lock_guard<std::mutex> hold(fLock);
            run.chunk->live -= run.end - run.next;
            if (run.chunk->live == 0 && run.chunk->closed)
                UnmapChunk(run.chunk);
        }
        run = TLocalBlockRun();
    }
    // Gives the run new slots (after giving back the rest of its old ones); false when memory
    // runs out.
    bool Refill(TLocalBlockRun& run)
    {
        GiveBack(run);
        std::lock_guard<std::mutex> hold(fLock);
        if (fChunk && fChunk->used >= fChunk->capacity)
            TLocalEditBlock::CloseChunk(fChunk);
        if (!fChunk && !(fChunk = NewChunk()))
            return false;
        const int64_t n = std::min(kSlotsPerRun, fChunk->capacity - fChunk->used);
        run.chunk = fChunk;
        run.next = fChunk->used;
        run.end = run.next + n;
        fChunk->used += n;
        fChunk->live += n;
        return true;
    }

    // Room for the loaders' read pieces, bytes of it, at the end of the first chunk, which the
    // system clears anyway when it backs the chunk with huge pages (the first blocks and the
    // pieces then take one fault); null when there is no memory, or when they would take more than
    // a quarter of the chunk. The room stays with the chunk until its blocks are gone. Only before
    // any run was taken.
    char* PieceRoom(size_t bytes)
    {
        std::lock_guard<std::mutex> hold(fLock);
        const int64_t slots = static_cast<int64_t>((bytes + TLocalEditBlock::kPackedBytes - 1) / TLocalEditBlock::kPackedBytes);
        if (fChunk || slots > kBlocksPerChunk / 4 || !(fChunk = NewChunk()))
            return nullptr;
        fChunk->capacity = kBlocksPerChunk - slots;
        char* room = reinterpret_cast<char*>(fChunk->Slot(fChunk->capacity));
        bulkmem::Unpoison(room, bytes);
        return room;
    }

private:
    // Small enough that the runs left unused at the end of a load waste little.
    static constexpr int64_t kSlotsPerRun = 32;
    std::mutex fLock;
    TLocalBlockChunk* fChunk = nullptr;
};

TLocalEditBlock* TLocalEditBlock::NewInRun(TLocalBlockSource& source, TLocalBlockRun& run)
{
    if (run.next >= run.end && !source.Refill(run))
        return nullptr;
    void* slot = run.chunk->Slot(run.next++);
    bulkmem::Unpoison(slot, TLocalEditBlock::kPackedBytes);
    TLocalEditBlock* block = new (slot) TLocalEditBlock(TZeroedMemory());
    block->fChunk = run.chunk;
    return block;
}

void TLocalEditBlock::operator delete(TLocalEditBlock* block, std::destroying_delete_t)
{
    TLocalBlockChunk* chunk = block->fChunk;
    block->~TLocalEditBlock();
    if (!chunk) {
        ::operator delete(block);
        return;
    }
    bulkmem::Poison(block, TLocalEditBlock::kPackedBytes);
    if (--chunk->live == 0 && chunk->closed)
        UnmapChunk(chunk);
}

// ---------------------------------------------------------------------------------------------
// Construction and paths

bool TLocalFileEditor::sWideComparesAllowed = true;

TLocalFileEditor::TLocalFileEditor(int32_t maximumLineLength)
    : fMaximumLineLength(std::min(maximumLineLength, kLargestLineLength))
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
}

char* TLocalFileEditor::NewLineCopy(int32_t length)
{
    const size_t size = static_cast<size_t>(std::max(length, 1));
    const size_t room = bulkmem::Room(size);
    if (fTextChunk && fTextChunk->used + room > kTextChunkBytes)
        CloseTextChunk();
    if (!fTextChunk) {
        // An editor's first chunk is left in small pages, of which only those used are ever
        // touched; an editor that fills one goes on in huge pages.
        void* memory = bulkmem::Map(kTextChunkBytes, kTextChunkBytes, fTextChunksMade > 0);
        if (!memory)
            return nullptr;
        fTextChunk = new (memory) TLocalTextChunk{kTextChunkHeader, 0, false};
        bulkmem::Poison(static_cast<char*>(memory) + kTextChunkHeader, kTextChunkBytes - kTextChunkHeader);
        ++fTextChunksMade;
    }
    char* copy = reinterpret_cast<char*>(fTextChunk) + fTextChunk->used;
    if (!TLocalLineDescriptor::FitsText(copy))
        return nullptr;
    fTextChunk->used += room;
    ++fTextChunk->live;
    bulkmem::Unpoison(copy, size);
    return copy;
}

void TLocalFileEditor::CloseTextChunk()
{
    if (!fTextChunk)
        return;
    fTextChunk->closed = true;
    if (fTextChunk->live == 0)
        UnmapTextChunk(fTextChunk);
    fTextChunk = nullptr;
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
void TLocalFileEditor::SetLineTermType(etLocalLineTermType type) { fLineTermType = type; }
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
    // Leftovers of an earlier save of this file that was killed are removed.
    std::string destination;
    if (FollowLinks(fullPath, destination))
        RemoveStaleTemporaries(FolderOf(destination), NameOf(destination));
    struct stat st;
    if (fstat(handle, &st) == 0)
        fModificationTime = st.st_mtim;
    return IndexOpenFile();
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
    return error;
}

TLocalEditError TLocalFileEditor::PrepareForNewFile()
{
    fIdentityKnown = false;
    fDigestKnown = false;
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
    const long loadWhole = GetEditorApp().GetLoadLocalFiles();
    const int64_t limit = static_cast<int64_t>(GetEditorApp().GetLocalFileMemoryLimit()) * 1024;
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

namespace {

// Kinds of the first terminator a range scan meets.
enum { kFirstLF = 0, kFirstLoneCR = 1, kFirstPair = 2, kFirstCRAtEnd = 3 };

} // namespace

// The lines of one byte range of the file, as a chain of blocks, and what the stitching of
// neighbouring ranges needs. A range other than the first does not know where its first line
// began: the line that ends at its first terminator is added when the ranges are joined.
struct TLocalFileEditor::TRangeScan {
    int64_t begin = 0, end = 0;
    bool knownStart = false;        // the first range: lines start at its beginning
    bool started = false;           // lineStart is known
    int64_t lineStart = 0;
    int64_t firstTerminator = -1;
    int firstKind = kFirstLF;
    bool pendingCR = false;         // the range ended with a CR that ended a line
    bool sawLoneLF = false, sawLoneCR = false, sawPair = false;
    TLocalEditBlock* first = nullptr;
    TLocalEditBlock* last = nullptr;
    int64_t lines = 0;
    int failure = kleNoError;
    int failureDetail = 0;
    int64_t failureLine = 0;        // for code 11: lines of this chain before the overlong one
    uint64_t digestSum = 0;         // of the bytes read (DigestPieces)

    TLocalBlockSource* source = nullptr; // where this scan's blocks are carved from
    TLocalBlockRun run;
    TLocalFileEditor* editor = nullptr;  // makes the owned copies of a whole-file load

    ~TRangeScan()
    {
        FreeChain();
        if (source)
            source->GiveBack(run);
    }
    void FreeChain()
    {
        while (first) {
            TLocalEditBlock* next = first->fNext;
            delete first;
            first = next;
        }
        last = nullptr;
        lines = 0;
    }
    // Appends a loaded line (an owned copy in a full block when bytes is given, otherwise a file
    // line in a packed block); false when memory runs out.
    bool Append(int64_t offset, const char* bytes, int32_t length)
    {
        if (!bytes && last && last->AppendPacked(offset, length)) {
            ++lines;
            return true;
        }
        // Otherwise a new block: packed for a file line that the last block cannot take, full for
        // an owned copy unless the last block is full and has room.
        if (!bytes || !last || last->IsPacked() || last->fCount >= kLocalLinesPerLoadedBlock) {
            TLocalEditBlock* added = nullptr;
            if (bytes) {
                try {
                    added = new TLocalEditBlock;
                } catch (const std::bad_alloc&) {
                    return false;
                }
            } else {
                added = TLocalEditBlock::NewInRun(*source, run);
            }
            if (!added)
                return false;
            added->fPrevious = last;
            if (last)
                last->fNext = added;
            else
                first = added;
            last = added;
        }
        if (!bytes) {
            if (!last->AppendPacked(offset, length))
                return false;   // cannot happen: a new packed block takes any line
            ++lines;
            return true;
        }
        char* copy = editor->NewLineCopy(length);
        if (!copy)
            return false;
        if (length > 0)
            memcpy(copy, bytes, static_cast<size_t>(length));
        last->fLines[last->fCount].SetOwned(copy, length);
        ++last->fCount;
        ++lines;
        return true;
    }
};

void TLocalFileEditor::ScanRange(TRangeScan& scan, char* piece, int64_t pieceSize)
{
    scan.started = scan.knownStart;
    scan.lineStart = scan.begin;
    for (int64_t position = scan.begin; position < scan.end;) {
        const int64_t want = std::min(pieceSize, scan.end - position);
        const int64_t got = ReadFileBytes(piece, want, position);
        if (got < 0) {
            scan.failure = kleReadFailed;
            scan.failureDetail = errno;
            return;
        }
        if (got == 0)
            return;   // the file became shorter; the check after the build reports it
        const int64_t base = position;
        const size_t count = static_cast<size_t>(got);
        scan.digestSum += DigestPieces(piece, base, got);
        if (scan.pendingCR) {
            scan.pendingCR = false;
            if (piece[0] == '\n') {
                scan.sawPair = true;
                scan.lineStart = base + 1;
            }
        }
        const size_t from = scan.started && scan.lineStart > base ? static_cast<size_t>(scan.lineStart - base) : 0;
        // In whole-file mode the piece is the whole file from offset 0.
        const bool copies = fWholeFileMode != 0;
        auto terminatorAt = [&](size_t at) {
            const int64_t terminator = base + static_cast<int64_t>(at);
            if (scan.started && terminator < scan.lineStart)
                return true;   // the LF of a CR LF pair
            int kind;
            if (piece[at] == '\n')
                kind = kFirstLF;
            else if (at + 1 < count)
                kind = piece[at + 1] == '\n' ? kFirstPair : kFirstLoneCR;
            else
                kind = kFirstCRAtEnd;
            if (!scan.started) {
                scan.started = true;
                scan.firstTerminator = terminator;
                scan.firstKind = kind;
            } else {
                const int64_t length = terminator - scan.lineStart;
                if (length > fMaximumLineLength) {
                    scan.failure = kleLineTooLong;
                    scan.failureLine = scan.lines;
                    return false;
                }
                if (!scan.Append(scan.lineStart, copies ? piece + scan.lineStart : nullptr, static_cast<int32_t>(length))) {
                    scan.failure = kleNoMemory;
                    return false;
                }
                if (kind == kFirstLF)
                    scan.sawLoneLF = true;
                else if (kind == kFirstPair)
                    scan.sawPair = true;
                else
                    scan.sawLoneCR = true;   // a CR at the end of a piece may still meet its LF
            }
            scan.lineStart = terminator + (kind == kFirstPair ? 2 : 1);
            scan.pendingCR = kind == kFirstCRAtEnd;
            return true;
        };
        // The common case of terminatorAt: an LF that ends a line of a file indexed by offsets, and
        // room for it in the last block.
        auto lineFeedAt = [&](size_t at) {
            const int64_t terminator = base + static_cast<int64_t>(at);
            const int64_t length = terminator - scan.lineStart;
            TLocalEditBlock* block = scan.last;
            if (copies || !scan.started || length < 0 || length > fMaximumLineLength || !block ||
                !block->AppendPacked(scan.lineStart, static_cast<int32_t>(length)))
                return terminatorAt(at);
            ++scan.lines;
            scan.lineStart = terminator + 1;
            scan.sawLoneLF = true;
            scan.pendingCR = false;
            return true;
        };
#if defined(__x86_64__)
        const bool complete = HasWideCompares() && sWideComparesAllowed ? ForEachTerminatorWide(piece, from, count, terminatorAt, lineFeedAt)
                                                : ForEachTerminator(piece, from, count, terminatorAt, lineFeedAt);
#else
        const bool complete = ForEachTerminator(piece, from, count, terminatorAt, lineFeedAt);
#endif
        if (!complete)
            return;
        position += got;
    }
}

TLocalEditError TLocalFileEditor::InitializeForFile()
{
    TLocalEditError error;
    struct stat st;
    if (fFileHandle < 0 || fstat(fFileHandle, &st) != 0) {
        int e = fFileHandle < 0 ? EBADF : errno;
        CloseFileHandle();
        error.Set(kleOpenFailed, e);
        return error;
    }
    fFileLength = st.st_size;
    fModificationTime = st.st_mtim;
    fDigestKnown = false;
    ForgetSearchSpan();
    if (fFileLength >= TLocalLineDescriptor::kOffsetLimit) {
        // Beyond what a line descriptor can point to.
        CloseFileHandle();
        error.Set(kleOpenFailed, EFBIG);
        return error;
    }
    error = SetUpBuffer();
    if (error.IsError())
        return error;
    ClearIndex();

    // Large files are indexed in several ranges at once; the ranges are joined in order.
    int ranges = 1;
    const int64_t parallelBytes = fParallelIndexBytes > 0 ? fParallelIndexBytes : kParallelIndexBytes;
    if (!fWholeFileMode && fFileLength >= parallelBytes) {
        unsigned cores = std::thread::hardware_concurrency();
        ranges = fIndexRanges > 0 ? fIndexRanges
                                  : static_cast<int>(std::min<int64_t>({kMaxIndexThreads, cores ? cores : 1,
                                                                        fFileLength / (parallelBytes / 2)}));
        ranges = std::max(ranges, 1);
    }
    TLocalBlockSource source;   // before the scans, which give their runs back to it
    std::vector<TRangeScan> scans(static_cast<size_t>(ranges));
    const int64_t share = (fFileLength / ranges + kScanBytes - 1) / kScanBytes * kScanBytes;
    for (int k = 0; k < ranges; ++k) {
        scans[static_cast<size_t>(k)].begin = std::min(fFileLength, share * k);
        scans[static_cast<size_t>(k)].end = k == ranges - 1 ? fFileLength : std::min(fFileLength, share * (k + 1));
        scans[static_cast<size_t>(k)].knownStart = k == 0;
        scans[static_cast<size_t>(k)].editor = this;
        scans[static_cast<size_t>(k)].source = &source;
    }
    // The scans read into pieces that share the first chunk of the index, or else one mapping,
    // which the system may back with huge pages: a fresh process then takes a fault or two for
    // them all instead of one per 4 KB. A file shorter than a piece is read whole in one.
    const int64_t pieceBytes = std::min(kScanBytes, (fFileLength + 4095) / 4096 * 4096);
    const size_t wanted = static_cast<size_t>(pieceBytes) * static_cast<size_t>(ranges);
    char* pieces = nullptr;
    size_t mappedPieces = 0;
    if (!fWholeFileMode && pieceBytes > 0) {
        pieces = source.PieceRoom(wanted);
        if (!pieces) {
            mappedPieces = (wanted + bulkmem::kHugePage - 1) / bulkmem::kHugePage * bulkmem::kHugePage;
            pieces = static_cast<char*>(bulkmem::Map(mappedPieces, bulkmem::kHugePage, true));
        }
        if (!pieces) {
            error.Set(kleNoMemory, 0);
            return error;
        }
    }
    struct TUnmapPieces {
        char* pieces;
        size_t mapped;
        ~TUnmapPieces() { bulkmem::Unmap(mapped ? pieces : nullptr, mapped); }
    } unmapPieces{pieces, mappedPieces};
    auto run = [&](TRangeScan& scan) {
        if (fWholeFileMode) {
            ScanRange(scan, fWindow, fWindowSize);
            return;
        }
        ScanRange(scan, pieces ? pieces + (&scan - scans.data()) * pieceBytes : nullptr, pieceBytes);
    };
    if (ranges == 1) {
        run(scans[0]);
    } else {
        std::vector<std::thread> workers;
        try {
            for (int k = 1; k < ranges; ++k)
                workers.emplace_back(run, std::ref(scans[static_cast<size_t>(k)]));
        } catch (const std::system_error&) {
            // Fewer threads: the ranges without one are scanned here.
        }
        run(scans[0]);
        for (size_t k = workers.size() + 1; k < scans.size(); ++k)
            run(scans[k]);
        for (std::thread& worker : workers)
            worker.join();
    }
    if (pieces && !mappedPieces)
        bulkmem::Poison(pieces, wanted);   // room in a chunk, no longer used

    // Join the ranges: the line that crosses into a range ends at that range's first terminator.
    TRangeScan merged;
    merged.editor = this;
    merged.source = &source;
    merged.knownStart = true;
    merged.started = true;
    int failure = kleNoError, failureDetail = 0;
    auto fail = [&](int code, int detail) {
        failure = code;
        failureDetail = detail;
    };
    auto take = [&](TRangeScan& scan) {
        if (!scan.first)
            return;
        if (merged.last) {
            merged.last->fNext = scan.first;
            scan.first->fPrevious = merged.last;
        } else {
            merged.first = scan.first;
        }
        merged.last = scan.last;
        merged.lines += scan.lines;
        scan.first = scan.last = nullptr;
        scan.lines = 0;
    };
    for (size_t k = 0; k < scans.size() && failure == kleNoError; ++k) {
        TRangeScan& scan = scans[k];
        if (k > 0 && scan.started) {
            if (merged.pendingCR && scan.firstTerminator == scan.begin && scan.firstKind == kFirstLF) {
                merged.sawPair = true;   // the LF completes the CR that ended the previous range
            } else {
                const int64_t length = scan.firstTerminator - merged.lineStart;
                if (length > fMaximumLineLength) {
                    fail(kleLineTooLong, static_cast<int>(std::min<int64_t>(merged.lines + 1, INT32_MAX)));
                    break;
                }
                if (!merged.Append(merged.lineStart, nullptr, static_cast<int32_t>(length))) {
                    fail(kleNoMemory, 0);
                    break;
                }
                if (scan.firstKind == kFirstLF)
                    merged.sawLoneLF = true;
                else if (scan.firstKind == kFirstPair)
                    merged.sawPair = true;
                else
                    merged.sawLoneCR = true;
            }
        }
        if (scan.failure == kleLineTooLong) {
            fail(kleLineTooLong, static_cast<int>(std::min<int64_t>(merged.lines + scan.failureLine + 1, INT32_MAX)));
            break;
        }
        if (scan.failure != kleNoError) {
            fail(scan.failure, scan.failureDetail);
            break;
        }
        take(scan);
        merged.sawLoneLF |= scan.sawLoneLF;
        merged.sawLoneCR |= scan.sawLoneCR;
        merged.sawPair |= scan.sawPair;
        if (k == 0 || scan.started) {
            merged.lineStart = scan.lineStart;
            merged.pendingCR = scan.pendingCR;
        } else if (scan.end > scan.begin) {
            merged.pendingCR = false;
        }
    }
    // Bytes after the last terminator form a last line without one.
    const int64_t scannedEnd = fFileLength;
    if (failure == kleNoError && merged.lineStart < scannedEnd) {
        const int64_t length = scannedEnd - merged.lineStart;
        if (length > fMaximumLineLength)
            fail(kleLineTooLong, static_cast<int>(std::min<int64_t>(merged.lines + 1, INT32_MAX)));
        else if (!merged.Append(merged.lineStart, fWholeFileMode ? fWindow + merged.lineStart : nullptr,
                                static_cast<int32_t>(length)))
            fail(kleNoMemory, 0);
    }
    if (failure == kleNoError && merged.lines > INT32_MAX - 1)
        fail(kleNoMemory, 0);
    if (failure == kleNoError) {
        // The file must not have changed while it was read.
        struct stat now;
        if (fstat(fFileHandle, &now) == 0 && (now.st_size != fFileLength || !SameTime(now.st_mtim, fModificationTime)))
            fail(kleReadFailed, ESTALE);
    }
    if (failure != kleNoError) {
        merged.FreeChain();
        if (failure != kleNoMemory)
            fFirstBlock = fLastBlock = new (std::nothrow) TLocalEditBlock;   // an empty, usable index
        error.Set(failure, failureDetail);
        return error;
    }
    if (!merged.first)
        merged.first = merged.last = new (std::nothrow) TLocalEditBlock;   // an empty file: one empty block
    if (!merged.first) {
        error.Set(kleNoMemory, 0);
        return error;
    }
    fFirstBlock = merged.first;
    fLastBlock = merged.last;
    fLineCount = static_cast<int32_t>(merged.lines);
    // Every byte was read once, and the file did not change meanwhile: the digest is the file's.
    uint64_t digestSum = 0;
    for (const TRangeScan& scan : scans)
        digestSum += scan.digestSum;
    fDigest = FinishDigest(digestSum, fFileLength);
    fDigestKnown = true;
    merged.first = merged.last = nullptr;
    merged.lines = 0;

    if (fLineTermType == kLocalTermCRLF && fLineCount > 0 && !merged.sawPair) {
        if (merged.sawLoneLF)
            fLineTermType = kLocalTermLF;
        else if (merged.sawLoneCR)
            fLineTermType = kLocalTermCR;
    }

    if (fWholeFileMode && fFileHandle >= 0) {
        int result = close(fFileHandle);
        fFileHandle = -1;
        if (result != 0 && errno != EINTR) {
            error.Set(kleCloseFailed, errno);
            return error;
        }
    }
    ForgetFoundBlock();
    return error;
}

// ---------------------------------------------------------------------------------------------
// Reading lines

bool TLocalFileEditor::FileUnchangedOnDisk(int32_t& reason)
{
    struct stat st;
    if (fFileHandle < 0) {
        reason = EBADF;
        return false;
    }
    if (fstat(fFileHandle, &st) != 0) {
        reason = errno;
        return false;
    }
    if (st.st_size != fFileLength) {
        reason = ESTALE;
        return false;
    }
    if (!SameTime(st.st_mtim, fModificationTime)) {
        uint64_t digest = 0;
        if (!fDigestKnown || !DigestFile(fFileHandle, fFileLength, digest) || digest != fDigest) {
            reason = ESTALE;
            return false;
        }
        // Only the time changed. The time is read again: a write during the digest shows there.
        struct stat after;
        if (fstat(fFileHandle, &after) != 0 || after.st_size != fFileLength || !SameTime(after.st_mtim, st.st_mtim)) {
            reason = ESTALE;
            return false;
        }
        fModificationTime = st.st_mtim;
    }
    return true;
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
                DigestFile(handle, size, digest) && digest == fDigest;
    close(handle);
    return same;
}

int64_t TLocalFileEditor::ReadFileBytes(char* buffer, int64_t count, int64_t offset)
{
    return ReadAt(fFileHandle, buffer, count, offset);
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
    int64_t got = ReadFileBytes(fWindow, fWindowSize, offset);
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
// Edits

void TLocalFileEditor::DeallocateLines(TLocalEditBlock* block, int32_t index, int32_t count)
{
    if (block->IsPacked())
        return;   // file lines only
    for (int32_t i = index; i < index + count && i < block->fCount; ++i) {
        TLocalLineDescriptor& d = block->fLines[i];
        if (d.Kind() == TLocalLineDescriptor::kKindOwned)
            FreeLineCopy(d.Text(), d.Length());
        d.Clear();
    }
}

void TLocalFileEditor::MoveLinesDown(TLocalEditBlock* block, int32_t index, int32_t by)
{
    if (by <= 0 || index >= block->fCount || !block->Unpack())
        return;
    memmove(static_cast<void*>(&block->fLines[index + by]), &block->fLines[index],
            static_cast<size_t>(block->fCount - index) * sizeof(TLocalLineDescriptor));
}

TLocalEditError TLocalFileEditor::DeleteLines(int32_t first, int32_t count)
{
    TLocalEditError error;
    if (count <= 0 || first < 0 || first >= fLineCount)
        return error;
    count = std::min(count, fLineCount - first);
    int32_t blockFirst = 0;
    TLocalEditBlock* block = FindBlockContaining(first, blockFirst);
    int32_t index = first - blockFirst;
    // A block that keeps some of its lines closes the gap in full descriptors. Those blocks (the
    // first and the last at most) are unpacked before anything is deleted, so that a lack of
    // memory leaves every line in place.
    int32_t left = count;
    for (TLocalEditBlock* b = block; b && left > 0; b = b->fNext) {
        const int32_t n = std::min(b->fCount - (b == block ? index : 0), left);
        if (n < b->fCount && !b->Unpack()) {
            error.Set(kleNoMemory, 0);
            return error;
        }
        left -= n;
    }
    ForgetFoundBlock();
    while (block && count > 0) {
        TLocalEditBlock* next = block->fNext;
        int32_t n = std::min(block->fCount - index, count);
        DeallocateLines(block, index, n);
        int32_t after = block->fCount - index - n;
        if (after > 0) {
            memmove(static_cast<void*>(&block->fLines[index]), &block->fLines[index + n],
                    static_cast<size_t>(after) * sizeof(TLocalLineDescriptor));
            memset(static_cast<void*>(&block->fLines[block->fCount - n]), 0,
                   static_cast<size_t>(n) * sizeof(TLocalLineDescriptor));
        }
        block->fCount -= n;
        count -= n;
        fLineCount -= n;
        if (block->fCount == 0) {
            if (block->fPrevious)
                block->fPrevious->fNext = block->fNext;
            else
                fFirstBlock = block->fNext;
            if (block->fNext)
                block->fNext->fPrevious = block->fPrevious;
            else
                fLastBlock = block->fPrevious;
            delete block;
        }
        block = next;
        index = 0;
        if (block && count > 0)
            VerifyBlock(block);
    }
    return error;
}

void TLocalFileEditor::SplitBlock(TLocalEditBlock* block)
{
    if (!block->Unpack())
        throw std::bad_alloc();
    TLocalEditBlock* added = new TLocalEditBlock;
    added->fPrevious = block;
    added->fNext = block->fNext;
    if (block->fNext)
        block->fNext->fPrevious = added;
    else
        fLastBlock = added;
    block->fNext = added;
    int32_t keep = (block->fCount + 1) / 2;
    int32_t moved = block->fCount - keep;
    memcpy(static_cast<void*>(added->fLines), &block->fLines[keep], static_cast<size_t>(moved) * sizeof(TLocalLineDescriptor));
    memset(static_cast<void*>(&block->fLines[keep]), 0, static_cast<size_t>(moved) * sizeof(TLocalLineDescriptor));
    added->fCount = moved;
    block->fCount = keep;
    ForgetFoundBlock();
    VerifyBlock(block);
    VerifyBlock(added);
}

TLocalEditError TLocalFileEditor::InsertLine(int32_t after, const char* text, int32_t length)
{
    TLocalEditError error;
    if (length < 0)
        length = 0;
    if (length > fMaximumLineLength) {
        error.Set(kleLineTooLong, std::max(after, -1) + 2);
        return error;
    }
    if (fLineCount == INT32_MAX) {
        error.Set(kleNoMemory, 0);
        return error;
    }
    char* copy = NewLineCopy(length);
    if (!copy) {
        error.Set(kleNoMemory, 0);
        return error;
    }
    if (length > 0)
        memcpy(copy, text, static_cast<size_t>(length));
    TLocalEditBlock* block;
    int32_t index;
    try {
        if (after < 0) {
            if (!fFirstBlock)
                fFirstBlock = fLastBlock = new TLocalEditBlock;
            block = fFirstBlock;
            index = 0;
            if (!block->Unpack())
                throw std::bad_alloc();
            if (block->fCount >= kLocalLinesPerBlock) {
                SplitBlock(block);
                block = fFirstBlock;
            }
        } else {
            int32_t first = 0;
            block = FindBlockContaining(after, first);
            if (!block) {
                FreeLineCopy(copy, length);
                ICC_Check(kICCShowAndExit, "TLocalFileEditor::InsertLine: Get line %ld found null block.",
                          static_cast<long>(after));
                return error;
            }
            if (!block->Unpack())
                throw std::bad_alloc();
            if (block->fCount >= kLocalLinesPerBlock) {
                SplitBlock(block);
                block = FindBlockContaining(after, first);
            }
            index = after - first + 1;
        }
    } catch (const std::bad_alloc&) {
        FreeLineCopy(copy, length);
        error.Set(kleNoMemory, 0);
        return error;
    }
    MoveLinesDown(block, index, 1);
    TLocalLineDescriptor& d = block->fLines[index];
    d.SetOwned(copy, length);
    ++block->fCount;
    ++fLineCount;
    ForgetFoundBlock();
    return error;
}

TLocalEditError TLocalFileEditor::ReplaceLine(int32_t line, const char* text, int32_t length, char* oldText,
                                              int32_t* oldLength)
{
    TLocalEditError error;
    if (length < 0)
        length = 0;
    int32_t first = 0;
    TLocalEditBlock* block = FindBlockContaining(line, first);
    if (!block) {
        ICC_Check(kICCShowAndExit, "TLocalFileEditor::ReplaceLine: Get line %ld found null block.", static_cast<long>(line));
        return error;
    }
    if (!block->Unpack()) {
        error.Set(kleNoMemory, 0);
        return error;
    }
    TLocalLineDescriptor& d = block->fLines[line - first];
    if (oldText && oldLength) {
        int32_t n = std::min(d.Length(), std::max(*oldLength, 0));
        if (d.Kind() == TLocalLineDescriptor::kKindOwned) {
            if (n > 0)
                memcpy(oldText, d.Text(), static_cast<size_t>(n));
        } else {
            const char* p = MakePresent(d.Offset(), d.Length(), error);
            if (p && n > 0)
                memcpy(oldText, p, static_cast<size_t>(n));
        }
        *oldLength = n;
    }
    if (length > fMaximumLineLength) {
        error.Set(kleLineTooLong, line + 1);
        return error;
    }
    char* copy = nullptr;
    if (d.Kind() == TLocalLineDescriptor::kKindFile) {
        copy = NewLineCopy(length);
        if (!copy) {
            error.Set(kleNoMemory, 0);
            return error;
        }
    } else if (d.Kind() == TLocalLineDescriptor::kKindOwned) {
        copy = d.Text();
        if (d.Length() < length) {
            copy = NewLineCopy(length);
            if (!copy) {
                error.Set(kleNoMemory, 0);
                return error;
            }
            FreeLineCopy(d.Text(), d.Length());
        }
    } else {
        ICC_Check(kICCShowAndExit, "TLocalFileEditor::ReplaceLine: Invalid line descriptor (%ld).",
                  static_cast<long>(d.Kind()));
        return error;
    }
    if (length > 0)
        memmove(copy, text, static_cast<size_t>(length));
    d.SetOwned(copy, length);
    return error;
}

void TLocalFileEditor::VerifyBlock(TLocalEditBlock* block)
{
    if (!fFirstBlock && fLastBlock)
        ICC_Check(kICCShowAndExit, "Last local line block is non-NULL");
    if (fFirstBlock && !fLastBlock)
        ICC_Check(kICCShowAndExit, "First local line block is non-NULL");
    if (!fFirstBlock)
        ICC_Check(kICCShowAndExit, "First local line block is NULL");
    if (!fLastBlock)
        ICC_Check(kICCShowAndExit, "Last local line block is NULL");
    if (!block)
        return;
    if (block->fPrevious && block->fPrevious->fNext != block)
        ICC_Check(kICCShowAndExit, "Previous local line block does not point to current block");
    if (!block->fPrevious && fFirstBlock != block)
        ICC_Check(kICCShowAndExit, "First local line block points to the wrong block");
    if (block->fNext && block->fNext->fPrevious != block)
        ICC_Check(kICCShowAndExit, "Next local line block does not point to current block");
    if (!block->fNext && fLastBlock != block)
        ICC_Check(kICCShowAndExit, "Last local line block points to the wrong block");
    int64_t lastOffset = -1;
    TLocalEditBlock* three[3] = {block->fPrevious, block, block->fNext};
    static const char* const kOrder[3] = {"Previous file offset out of order", "Current file offset out of order",
                                          "Next file offset out of order"};
    static const char* const kLength[3] = {"Previous line greater than the maximum length",
                                           "Current line greater than the maximum length",
                                           "Next line greater than the maximum length"};
    for (int b = 0; b < 3; ++b) {
        if (!three[b])
            continue;
        for (int32_t i = 0; i < three[b]->fCount; ++i) {
            const TLocalLineDescriptor d = three[b]->Line(i);
            if (d.Length() > fMaximumLineLength)
                ICC_Check(kICCShowAndExit, "%s", kLength[b]);
            if (d.Kind() == TLocalLineDescriptor::kKindFile && d.Offset() != 0) {
                if (d.Offset() <= lastOffset)
                    ICC_Check(kICCShowAndExit, "%s", kOrder[b]);
                lastOffset = d.Offset();
            }
        }
    }
}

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
    int32_t fill = 0;
    int64_t written = 0;
    for (TLocalEditBlock* block = fFirstBlock; block; block = block->fNext) {
        for (int32_t i = 0; i < block->fCount; ++i) {
            const TLocalLineDescriptor d = block->Line(i);
            const char* text;
            if (d.Kind() == TLocalLineDescriptor::kKindOwned) {
                text = d.Text();
            } else {
                text = MakePresent(d.Offset(), d.Length(), error);
                if (!text)
                    return error;
            }
            if (!CopyTextToFile(handle, staging.get(), fill, text, d.Length(), error) ||
                !CopyTextToFile(handle, staging.get(), fill, terminator, terminatorLength, error))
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
    if (!Later(st.st_mtim, fModificationTime))
        return true;
    // A later time with the contents that were loaded: the file was only touched.
    return SameContentsAt(name.c_str(), st.st_size);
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
    if (!saveAs && fWholeFileMode && !allowOverwrite && !IsMostCurrentInMemory(nullptr)) {
        error.Set(kleNewerOnDisk, 0);
        return error;
    }
    // A link is saved through: the file it names is replaced (or made, when the link dangles),
    // the link stays.
    std::string destination;
    if (!FollowLinks(target, destination)) {
        error.Set(kleOpenFailed, errno);
        return error;
    }
    struct stat existing;
    const bool exists = stat(destination.c_str(), &existing) == 0;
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
    const std::string folder = FolderOf(destination);
    RemoveStaleTemporaries(folder, NameOf(destination));
    std::string temporary;
    int handle = CreateTemporaryFile(folder, NameOf(destination), temporary);
    if (handle < 0) {
        if (errno == EEXIST)
            error.Set(kleTempFileFailed, 0);
        else
            error.Set(kleOpenFailed, errno);
        return error;
    }
    // The new file keeps the mode and, where allowed, the owner of the file it replaces.
    struct stat old;
    if (stat(destination.c_str(), &old) == 0) {
        fchmod(handle, old.st_mode & 07777);
        if (fchown(handle, old.st_uid, old.st_gid) != 0) {
            // Only the owner's group may be kept by an ordinary user; the mode is kept anyway.
        }
    }
    auto discard = [&](TLocalEditError e) {
        if (handle >= 0)
            close(handle);
        unlink(temporary.c_str());
        return e;
    };
    error = CopyBufferToFile(handle);
    if (error.IsError())
        return discard(error);
    if (fsync(handle) != 0) {
        error.Set(kleWriteFailed, errno);
        return discard(error);
    }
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

    // The saved file is in place. Open it before letting go of the old one, so that the editor
    // stays usable on the old copy when the reopen fails.
    int reopened = OpenLocked(destination.c_str());
    if (reopened < 0) {
        error.Set(kleReopenFailed, errno);
        return error;
    }
    struct stat st;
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
    if (!willClose)
        error = IndexOpenFile();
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
