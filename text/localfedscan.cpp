// The local file editor's loading: the file is read in large pieces, its terminators found many
// bytes at a time, its lines packed into the index (by a few threads at once for a large file),
// and the digest of its contents taken from the same pieces.
#include "text/localfed.h"

#include "text/bulkmem.h"
#include "text/localfedparts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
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
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Whether the file behind handle lies on a file system that makes its files' contents as they are
// read, with a size that does not tell what they hold (a file of /proc says 0 bytes, one of /sys
// 4096, and holds a line or two).
bool SizeIsNotContents(int handle)
{
    struct statfs fs;
    if (fstatfs(handle, &fs) != 0)
        return false;
    switch (static_cast<uint64_t>(fs.f_type)) {
    case 0x9fa0:       // proc
    case 0x62656572:   // sysfs
    case 0x64626720:   // debugfs
    case 0x74726163:   // tracefs
    case 0x73636673:   // securityfs
    case 0x62656570:   // configfs
    case 0x27e0eb:     // cgroup
    case 0x63677270:   // cgroup2
        return true;
    default:
        return false;
    }
}

// Indexing reads the file in pieces of this size (independent of the window).
const int64_t kScanBytes = 256 * 1024;
// Files of at least this size are indexed in ranges by two threads at once, larger ones by up to
// kMaxIndexThreads, a thread for each one and a half times this size. Below it the threads would
// cost more than they save: a fresh process pays for each new thread's first touches of memory,
// and for its page table changes on the other threads' processors (a millisecond or two a
// thread), and two threads that read the file from the system's cache at once wait for each
// other's memory: a file of 800 MB indexed by two threads takes some 10 per cent more processor
// time than by one, while one thread alone opens it to its first screen in less time than
// `wc -l` takes to count its lines. Beyond two, each thread saves less time than the one before
// and costs more: for a file of several hundred megabytes, four threads instead of two cost some
// five per cent more processor time.
const int64_t kParallelIndexBytes = int64_t(1) << 30;
const int64_t kMaxIndexThreads = 4;
// A file the system gives no size is read whole up to this size; a longer one is refused.
const int64_t kUnsizedFileLimit = int64_t(64) << 20;

} // namespace

uint64_t localfed::DigestBytes(const char* bytes, size_t count, uint64_t seed)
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

namespace {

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
    return localfed::DigestBytes(reinterpret_cast<const char*>(parts), sizeof parts, seed);
}
#endif

#if defined(__x86_64__)
// The keys of DigestContentsMid: stripe j of a group takes the eight words from word j on, and the
// lanes are scrambled with the last eight after each group.
alignas(64) const uint64_t kDigestKeys[24] = {
    0xBE4BA423396CFEB8ull, 0x1CAD21F72C81017Cull, 0xDB979083E96DD4DEull, 0x1F67B3B7A4A44072ull,
    0x78E5C0CC4EE679CBull, 0x2172FFCC7DD05A82ull, 0x8E2443F7744608B8ull, 0x4C263A81E69035E0ull,
    0xCB00C391BB52283Cull, 0xA32E531B8B65D088ull, 0x4EF90DA297486471ull, 0xD8ACDEA946EF1938ull,
    0x3F349CE33F76FAA8ull, 0x1D4F0BC7C7BBDCF9ull, 0x3159B4CD4BE0518Aull, 0x647378D9C97E9FC8ull,
    0xC3EBD33483ACC5EAull, 0xEB6313FAFFA081C5ull, 0x49DAF0B751DD0D17ull, 0x9E68D429265516D3ull,
    0xFCA1477D58BE162Bull, 0xCE31D07AD1B8F88Full, 0x280416958F3ACB45ull, 0x7E404BBBCAFBD7AFull};

// The digest of a piece of file contents with the processor's 256-bit operations, in eight lanes
// of 64-bit words held as two halves (the low four words and the high four): each stripe of 64
// bytes is mixed with a key by its place in a group of sixteen and summed (MidDigestStripe), and
// the lanes take in the sum after each group, so that every byte and its place count (several
// times the speed of DigestContentsByCRC). Like that one, only compared within one run of the
// program. The index takes the same digest while it looks for line ends (GatherLineFeedsMid).
struct TMidLanes {
    __m256i low, high;
};

__attribute__((target("avx2"))) inline __m256i MidKeys(int at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kDigestKeys + at));
}

__attribute__((target("avx2"))) inline TMidLanes MidDigestStart(uint64_t seed)
{
    const __m256i s = _mm256_set1_epi64x(static_cast<long long>(seed));
    return {_mm256_xor_si256(MidKeys(8), s), _mm256_xor_si256(MidKeys(12), s)};
}

__attribute__((target("avx2"))) inline __m256i MidScrambleHalf(__m256i lanes, int keys)
{
    const __m256i prime = _mm256_set1_epi64x(0x9E3779B1);
    lanes = _mm256_xor_si256(lanes, _mm256_srli_epi64(lanes, 47));
    lanes = _mm256_xor_si256(lanes, MidKeys(keys));
    return _mm256_add_epi64(_mm256_mul_epu32(lanes, prime), _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(lanes, 32), prime), 32));
}

// One half of a stripe: the sum turned by a bit, plus the data mixed with its keys.
__attribute__((target("avx2"))) inline __m256i MidStripeHalf(__m256i sum, __m256i data, int keys)
{
    const __m256i turned = _mm256_or_si256(_mm256_slli_epi64(sum, 1), _mm256_srli_epi64(sum, 63));
    return _mm256_add_epi64(turned, _mm256_xor_si256(data, MidKeys(keys)));
}

// The lanes after a group of sixteen stripes (or the stripes after a piece's last group) with
// the group's sum, on both halves.
__attribute__((target("avx2"))) inline TMidLanes MidDigestGroup(TMidLanes lanes, TMidLanes sum)
{
    return {MidScrambleHalf(_mm256_xor_si256(lanes.low, sum.low), 16), MidScrambleHalf(_mm256_xor_si256(lanes.high, sum.high), 20)};
}

// The digest from the eight words of the lanes after the piece's last whole stripe, the bytes
// after that stripe (fewer than 64) and the piece's size.
uint64_t MidDigestFinish(const uint64_t* lanes, const char* tail, size_t tailCount, size_t count, uint64_t seed)
{
    uint64_t parts[9];
    memcpy(parts, lanes, 8 * sizeof(uint64_t));
    parts[8] = localfed::DigestBytes(tail, tailCount, count);
    return localfed::DigestBytes(reinterpret_cast<const char*>(parts), sizeof parts, seed);
}

__attribute__((target("avx2"))) inline void MidStoreLanes(uint64_t* out, TMidLanes lanes)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lanes.low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4), lanes.high);
}

__attribute__((target("avx2"))) inline TMidLanes MidLoadLanes(const uint64_t* in)
{
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4))};
}

// Adds the 64 bytes at `at`, the stripe at place j of its group, to the sum.
__attribute__((target("avx2"))) inline void MidDigestStripe(TMidLanes& sum, const char* at, int j)
{
    sum.low = MidStripeHalf(sum.low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), j);
    sum.high = MidStripeHalf(sum.high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)), j + 4);
}

__attribute__((target("avx2"))) uint64_t DigestContentsMid(const char* bytes, size_t count, uint64_t seed)
{
    TMidLanes lanes = MidDigestStart(seed);
    size_t i = 0;
    for (; i + 1024 <= count; i += 1024) {
        TMidLanes sum = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        for (int j = 0; j < 16; ++j)
            MidDigestStripe(sum, bytes + i + 64 * j, j);
        lanes = MidDigestGroup(lanes, sum);
    }
    if (i + 64 <= count) {
        TMidLanes sum = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        for (int j = 0; i + 64 <= count; i += 64, ++j)
            MidDigestStripe(sum, bytes + i, j);
        lanes = MidDigestGroup(lanes, sum);
    }
    uint64_t parts[8];
    MidStoreLanes(parts, lanes);
    return MidDigestFinish(parts, bytes + i, count - i, count, seed);
}

bool HasMidCompares()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
    return has;
}
#endif

// The digest of a piece of file contents.
uint64_t DigestContents(const char* bytes, size_t count, uint64_t seed)
{
#if defined(__x86_64__)
    if (HasMidCompares())
        return DigestContentsMid(bytes, count, seed);
    static const bool hasCRC = __builtin_cpu_supports("sse4.2");
    if (hasCRC)
        return DigestContentsByCRC(bytes, count, seed);
#endif
    return localfed::DigestBytes(bytes, count, seed);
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
    return localfed::DigestBytes(reinterpret_cast<const char*>(&sum), sizeof sum, static_cast<uint64_t>(length));
}

} // namespace

bool localfed::DigestFile(int handle, int64_t length, uint64_t& digest)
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

namespace {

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
// Where the processor has 256-bit operations (HasMidCompares), the index takes a piece in spans
// of this many bytes (whole digest groups): it gathers the LFs of a span in one tight pass that
// also takes the digest, and then makes the lines of the span from their offsets in another. A
// span with a CR in it is taken the way of ForEachTerminator instead. (A way with 512-bit
// operations was taken out: it was never measured faster than this one.)
const size_t kGatherSpan = 4096;
static_assert(kGatherSpan % 1024 == 0, "spans of whole digest groups");

// The LFs go by GatherBits, which stores each offset on its own: gathered into vectors first they
// would cost more than the stores, on the processor's ports the compares and the digest need.
#if defined(__clang__)
#define TARNVALE_SCALAR_STORES
#else
#define TARNVALE_SCALAR_STORES __attribute__((optimize("no-tree-slp-vectorize")))
#endif

// Puts the offsets of the LFs among the 64 bytes at offset at (the bits of mask) at ends: the
// first `unrolled` of them (two or four) without a branch; the place after the last. crowded
// becomes non-zero when there are two or more. With four unrolled, any more are put in a loop; with
// fewer, they are left out and overflow becomes non-zero instead (GatherLineFeedsMid then takes
// the span's LFs again, all of them): the common case has no branch at all, which keeps the loop
// it is unrolled in fast to decode. The fewer the LFs to 64 bytes, the fewer unrolled goes best
// with.
template <int unrolled>
__attribute__((target("bmi,popcnt"))) TARNVALE_SCALAR_STORES inline uint32_t* GatherBits(uint32_t* ends, uint32_t at, uint64_t mask,
                                                                                                    uint64_t& crowded, uint64_t& overflow)
{
    const int n = __builtin_popcountll(mask);
    ends[0] = at + static_cast<uint32_t>(_tzcnt_u64(mask));
    mask &= mask - 1;
    crowded |= mask;
    if (unrolled >= 2) {
        ends[1] = at + static_cast<uint32_t>(_tzcnt_u64(mask));
        mask &= mask - 1;
    }
    if (unrolled == 4) {
        ends[2] = at + static_cast<uint32_t>(_tzcnt_u64(mask));
        mask &= mask - 1;
        ends[3] = at + static_cast<uint32_t>(_tzcnt_u64(mask));
        mask &= mask - 1;
        for (uint32_t* next = ends + 4; mask; mask &= mask - 1)
            *next++ = at + static_cast<uint32_t>(_tzcnt_u64(mask));
    } else {
        overflow |= mask;
    }
    return ends + n;
}

// One stripe of GatherLineFeedsMid: the 64 bytes at data + i, the stripe at place j of its group.
template <int unrolled>
__attribute__((target("avx2,bmi,popcnt"))) TARNVALE_SCALAR_STORES inline uint32_t*
MidGatherStripe(const char* data, size_t i, int j, TMidLanes& sum, __m256i& anyCR, uint32_t* next, uint64_t& twoOrMore, uint64_t& overflow)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
    sum.low = MidStripeHalf(sum.low, low, j);
    sum.high = MidStripeHalf(sum.high, high, j + 4);
    anyCR = _mm256_or_si256(anyCR, _mm256_or_si256(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr)));
    // Taken here, stripe by stripe: left to itself the compiler gathers these ORs (and those of
    // GatherBits) at the end of a group, and keeps all sixteen stripes on the stack until then.
    asm("" : "+x"(anyCR));
    const uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf))) |
                          static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)))) << 32;
    next = GatherBits<unrolled>(next, static_cast<uint32_t>(i), mask, twoOrMore, overflow);
    asm("" : "+r"(twoOrMore), "+r"(overflow));
    return next;
}

// Puts the offsets of the LFs among data[from, to) at ends (room for to - from + 4 of them) and
// adds the bytes to the lanes of DigestContentsMid held at lanes: whole groups of sixteen stripes,
// each group scrambled, when groups is set, otherwise the stripes after a piece's last group,
// numbered from 0. from and to are offsets of stripes in the piece (from: of a group with groups
// set). The count of LFs; sawCR tells whether a CR is among the bytes, crowded whether any 64 of
// them hold two LFs or more. Where the processor has 256-bit operations (HasMidCompares).
template <int unrolled>
__attribute__((target("avx2,bmi,popcnt"))) TARNVALE_SCALAR_STORES size_t
GatherLineFeedsMid(const char* data, size_t from, size_t to, bool groups, uint64_t* lanes, uint32_t* ends, bool& sawCR, bool& crowded)
{
    TMidLanes digest = MidLoadLanes(lanes);
    const __m256i lf = _mm256_set1_epi8('\n');
    __m256i anyCR = _mm256_setzero_si256();
    uint32_t* next = ends;
    uint64_t twoOrMore = 0, overflow = 0;
    if (groups) {
        for (size_t i = from; i < to; i += 1024) {
            TMidLanes sum = {_mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 16
            for (int j = 0; j < 16; ++j)
                next = MidGatherStripe<unrolled>(data, i + 64 * static_cast<size_t>(j), j, sum, anyCR, next, twoOrMore, overflow);
            digest = MidDigestGroup(digest, sum);
        }
    } else {
        TMidLanes sum = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        int j = 0;
        for (size_t i = from; i < to; i += 64, ++j)
            next = MidGatherStripe<unrolled>(data, i, j, sum, anyCR, next, twoOrMore, overflow);
        digest = MidDigestGroup(digest, sum);
    }
    MidStoreLanes(lanes, digest);
    sawCR = !_mm256_testz_si256(anyCR, anyCR);
    crowded = twoOrMore != 0;
    if (overflow) {
        next = ends;
        for (size_t i = from; i < to; i += 64) {
            const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
            const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
            uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf))) |
                            static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)))) << 32;
            for (; mask; mask &= mask - 1)
                *next++ = static_cast<uint32_t>(i + _tzcnt_u64(mask));
        }
    }
    return static_cast<size_t>(next - ends);
}

// Makes the marks of a packed block (AppendPacked) for lines that each end at an LF and start
// right after the one before, eight at a time: the LFs at ends[0, count) are offsets that delta
// turns into offsets from the block's first line, and the line before them ended at lastEnd (from
// the block's first line as well). Marks go to marks[0, count) while the lines end within reach
// of the block's first line and are at most longest bytes long; the count of lines taken.
__attribute__((target("avx2,bmi"))) size_t PackLineFeedsMid(const uint32_t* ends, size_t count, int32_t delta,
                                                             int32_t lastEnd, uint32_t longest, uint16_t* marks)
{
    const __m256i shift = _mm256_set1_epi32(delta);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i reach = _mm256_set1_epi32(static_cast<int32_t>(TLocalEditBlock::kMarkOffsetMask));
    const __m256i most = _mm256_set1_epi32(static_cast<int32_t>(longest));
    const __m256i gap = _mm256_set1_epi32(1 << TLocalEditBlock::kMarkGapShift);
    const __m256i turn = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    __m256i previous = _mm256_set1_epi32(lastEnd);
    for (size_t k = 0; k < count; k += 8) {
        const size_t n = std::min<size_t>(8, count - k);
        const unsigned lanes = (1u << n) - 1;
        __m256i end;
        if (n == 8) {
            end = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ends + k));
        } else {
            alignas(32) uint32_t rest[8] = {};
            memcpy(rest, ends + k, n * sizeof(uint32_t));
            end = _mm256_load_si256(reinterpret_cast<const __m256i*>(rest));
        }
        end = _mm256_add_epi32(end, shift);
        // The end of the line before each: the last of the eight before, then these moved up one.
        const __m256i before = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(end, turn), _mm256_permutevar8x32_epi32(previous, turn), 1);
        const __m256i length = _mm256_sub_epi32(_mm256_sub_epi32(end, before), one);
        const __m256i fitsEnd = _mm256_cmpeq_epi32(_mm256_min_epu32(end, reach), end);
        const __m256i fitsLength = _mm256_cmpeq_epi32(_mm256_min_epu32(length, most), length);
        const unsigned fits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(fitsEnd, fitsLength)))) & lanes;
        const __m256i words = _mm256_or_si256(end, gap);
        // Sixteen-bit marks in order (the fitting ones are below 2^15, so none is clipped).
        const __m128i packed = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(words, words), 0x08));
        if (fits == 0xFF) {
            // All eight: stored at once (a copy of a length the compiler does not know costs
            // more than the rest of the loop).
            _mm_storeu_si128(reinterpret_cast<__m128i*>(marks + k), packed);
            previous = end;
            continue;
        }
        alignas(16) uint16_t out[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(out), packed);
        if (fits != lanes) {
            const unsigned taken = _tzcnt_u32(~fits);
            memcpy(marks + k, out, taken * sizeof(uint16_t));
            return k + taken;
        }
        memcpy(marks + k, out, n * sizeof(uint16_t));
        previous = end;
    }
    return count;
}

// Puts the offsets of the LFs among data[from, to) (offsets of stripes in the piece) at ends, 64
// bytes at a time with the 128-bit compares every processor of the kind has; their count. sawCR
// tells whether a CR is among the bytes. The way of processors without 256-bit operations, and
// of the index when they are not allowed (sWideComparesAllowed); the digest is taken apart.
size_t GatherLineFeedsNarrow(const char* data, size_t from, size_t to, uint32_t* ends, bool& sawCR)
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    __m128i anyCR = _mm_setzero_si128();
    uint32_t* next = ends;
    auto bits = [](__m128i v) -> uint64_t { return static_cast<uint32_t>(_mm_movemask_epi8(v)); };
    for (size_t i = from; i < to; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 48));
        anyCR = _mm_or_si128(anyCR, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(b, cr)),
                                                 _mm_or_si128(_mm_cmpeq_epi8(c, cr), _mm_cmpeq_epi8(d, cr))));
        for (uint64_t mask = bits(_mm_cmpeq_epi8(a, lf)) | bits(_mm_cmpeq_epi8(b, lf)) << 16 | bits(_mm_cmpeq_epi8(c, lf)) << 32 |
                             bits(_mm_cmpeq_epi8(d, lf)) << 48;
             mask; mask &= mask - 1)
            *next++ = static_cast<uint32_t>(i + static_cast<size_t>(__builtin_ctzll(mask)));
    }
    sawCR = _mm_movemask_epi8(anyCR) != 0;
    return static_cast<size_t>(next - ends);
}

// PackLineFeedsMid a line at a time, for processors without 256-bit operations.
size_t PackLineFeedsNarrow(const uint32_t* ends, size_t count, int32_t delta, int32_t lastEnd, uint32_t longest, uint16_t* marks)
{
    uint32_t previous = static_cast<uint32_t>(lastEnd);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t end = ends[k] + static_cast<uint32_t>(delta);
        const uint32_t length = end - previous - 1;   // a line that starts after its LF is taken as too long
        if (end > TLocalEditBlock::kMarkOffsetMask || length > longest)
            return k;
        marks[k] = static_cast<uint16_t>(end | (1u << TLocalEditBlock::kMarkGapShift));
        previous = end;
    }
    return count;
}
#endif

// Kinds of the first terminator a range scan meets.
enum { kFirstLF = 0, kFirstLoneCR = 1, kFirstPair = 2, kFirstCRAtEnd = 3 };

} // namespace

bool TLocalFileEditor::sWideComparesAllowed = true;
bool TLocalFileEditor::sMappingAllowed = false;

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
    const char* mapped = nullptr;   // the bytes of [begin, end) when the file is mapped
    const char* held = nullptr;     // or when they were read before the scan (not mapped)
    // The ranges of one index: this one's place among them, and the first that failed (the
    // ranges after it stop, since the open fails there anyway).
    int index = 0;
    std::atomic<int>* firstFailed = nullptr;

    // Ends the scan with a failure, and stops the ranges after this one.
    void Fail(int code, int detail = 0)
    {
        failure = code;
        failureDetail = detail;
        if (firstFailed) {
            int seen = firstFailed->load();
            while (index < seen && !firstFailed->compare_exchange_weak(seen, index)) {
            }
        }
    }
    // Whether a range before this one failed.
    bool Overtaken() const { return firstFailed && firstFailed->load(std::memory_order_relaxed) < index; }

    TLocalBlockSource* source = nullptr; // where this scan's blocks are carved from
    TLocalBlockRun run;
    TLocalFileEditor* editor = nullptr;  // makes the owned copies of a whole-file load

    ~TRangeScan()
    {
        Unmap();
        FreeChain();
        if (source)
            source->GiveBack(run);
    }
    void Unmap()
    {
        if (mapped)
            editor->UnmapFileBytes(mapped, end - begin);
        mapped = nullptr;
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
        // A whole-file load reads the file whole into one buffer: the line's end follows it there.
        copy[length] = localfed::LineEndAt(bytes + length, editor->fFileLength - (offset + length));
        last->fLines[last->fCount].SetOwned(copy, length);
        ++last->fCount;
        ++lines;
        return true;
    }
};

void TLocalFileEditor::ScanRange(TRangeScan& scan, char* buffer, int64_t pieceSize)
{
    scan.started = scan.knownStart;
    scan.lineStart = scan.begin;
#if defined(__x86_64__)
    uint32_t ends[kGatherSpan + 8];   // the LFs of a span (GatherLineFeedsMid, GatherLineFeedsNarrow)
    int unrolled = 2;                 // for GatherBits, by the LFs of the span before
    const bool mid = HasMidCompares() && sWideComparesAllowed;
#endif
    for (int64_t position = scan.begin; position < scan.end;) {
        if (scan.Overtaken())
            return;
        const int64_t want = std::min(pieceSize, scan.end - position);
        // The piece is read into the buffer, or lies in the range's mapping (or in memory).
        const char* const inMemory = scan.mapped ? scan.mapped : scan.held;
        const char* const piece = inMemory ? inMemory + (position - scan.begin) : buffer;
        const int64_t got = inMemory ? want : ReadFileBytes(buffer, want, position);
        if (got < 0) {
            scan.Fail(kleReadFailed, errno);
            return;
        }
        if (got == 0) {
            // The file became shorter than it was when it was opened: another program changed it.
            scan.Fail(kleReadFailed, ESTALE);
            return;
        }
        const int64_t base = position;
        const size_t count = static_cast<size_t>(got);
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
                    scan.failureLine = scan.lines;
                    scan.Fail(kleLineTooLong);
                    return false;
                }
                if (!scan.Append(scan.lineStart, copies ? piece + scan.lineStart : nullptr, static_cast<int32_t>(length))) {
                    scan.Fail(kleNoMemory);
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
        // The lines that end at the LFs at ends[0, found) (offsets in the piece, after the ones
        // taken so far): the common case of lineFeedAt, each line after one that ended with an LF
        // in the same block, is taken eight lines at a time (PackLineFeedsMid); lineFeedAt
        // takes the others.
        auto appendLineFeeds = [&](size_t found) {
            for (size_t k = 0; k < found;) {
                TLocalEditBlock* block = scan.last;
                size_t wanted = 0, taken = 0;
                if (scan.started && block && block->IsPacked() && block->fCount > 0 && block->fCount < kLocalLinesPerLoadedBlock) {
                    uint16_t* marks = block->PackedMarks();
                    const int32_t used = block->fCount;
                    const int64_t blockBase = block->PackedBase();
                    const int64_t lastEnd = marks[used - 1] & TLocalEditBlock::kMarkOffsetMask;
                    if (scan.lineStart == blockBase + lastEnd + 1 && base - blockBase <= TLocalEditBlock::kMarkOffsetMask) {
                        wanted = std::min(found - k, static_cast<size_t>(kLocalLinesPerLoadedBlock - used));
                        taken = (mid ? PackLineFeedsMid : PackLineFeedsNarrow)(ends + k, wanted, static_cast<int32_t>(base - blockBase),
                                                                                static_cast<int32_t>(lastEnd),
                                                                                static_cast<uint32_t>(fMaximumLineLength), marks + used);
                    }
                    if (taken > 0) {
                        block->fCount = used + static_cast<int32_t>(taken);
                        scan.lines += static_cast<int64_t>(taken);
                        k += taken;
                        scan.lineStart = base + ends[k - 1] + 1;
                        scan.sawLoneLF = true;
                        scan.pendingCR = false;
                    }
                }
                if (taken < wanted || taken == 0) {
                    if (k < found && !lineFeedAt(ends[k++]))
                        return false;
                }
            }
            return true;
        };
        if (!copies && mid && base % kDigestPiece == 0 && got <= kDigestPiece) {
            // Spans of LFs alone go to the tight loop (GatherLineFeedsMid), the rest byte by byte.
            alignas(64) uint64_t lanes[8];
            MidStoreLanes(lanes, MidDigestStart(static_cast<uint64_t>(base / kDigestPiece)));
            const size_t groupsEnd = count / 1024 * 1024;
            const size_t stripesEnd = count / 64 * 64;
            for (size_t start = 0; start < count;) {
                size_t stop = count, found = 0;
                bool sawCR = false;
                if (start < stripesEnd) {
                    const bool groups = start < groupsEnd;
                    stop = groups ? std::min(start + kGatherSpan, groupsEnd) : stripesEnd;
                    bool crowded = false;
                    found = unrolled == 4 ? GatherLineFeedsMid<4>(piece, start, stop, groups, lanes, ends, sawCR, crowded)
                                          : GatherLineFeedsMid<2>(piece, start, stop, groups, lanes, ends, sawCR, crowded);
                    unrolled = crowded && found > (stop - start) / 64 ? 4 : 2;
                } else {
                    for (size_t i = start; i < count; ++i) {
                        if (piece[i] == '\n')
                            ends[found++] = static_cast<uint32_t>(i);
                        sawCR |= piece[i] == '\r';
                    }
                }
                const bool complete = !sawCR ? appendLineFeeds(found)
                                             : ForEachTerminator(piece, std::max(start, from), stop, terminatorAt, lineFeedAt);
                if (!complete)
                    return;
                start = stop;
            }
            scan.digestSum += MidDigestFinish(lanes, piece + stripesEnd, count - stripesEnd, count, static_cast<uint64_t>(base / kDigestPiece));
            position += got;
            if (LineOverlong(scan, position))
                return;
            continue;
        }
        scan.digestSum += DigestPieces(piece, base, got);
        if (!copies) {
            // Spans of LFs alone go to the gather and the packing of many lines at once
            // (GatherLineFeedsNarrow), the rest byte by byte.
            const size_t stripesEnd = count / 64 * 64;
            for (size_t start = 0; start < count;) {
                size_t stop = count, found = 0;
                bool sawCR = false;
                if (start < stripesEnd) {
                    stop = std::min(start + kGatherSpan, stripesEnd);
                    found = GatherLineFeedsNarrow(piece, start, stop, ends, sawCR);
                } else {
                    for (size_t i = start; i < count; ++i) {
                        if (piece[i] == '\n')
                            ends[found++] = static_cast<uint32_t>(i);
                        sawCR |= piece[i] == '\r';
                    }
                }
                const bool complete = !sawCR ? appendLineFeeds(found)
                                             : ForEachTerminator(piece, std::max(start, from), stop, terminatorAt, lineFeedAt);
                if (!complete)
                    return;
                start = stop;
            }
            position += got;
            continue;
        }
        const bool complete = ForEachTerminator(piece, from, count, terminatorAt, lineFeedAt);
#else
        scan.digestSum += DigestPieces(piece, base, got);
        const bool complete = ForEachTerminator(piece, from, count, terminatorAt, lineFeedAt);
#endif
        if (!complete)
            return;
        position += got;
        if (LineOverlong(scan, position))
            return;
    }
}

bool TLocalFileEditor::LineOverlong(TRangeScan& scan, int64_t readTo)
{
    // The line that goes on past the bytes read is refused as soon as it is too long, not at its
    // end: a file of one line of gigabytes is refused after its first piece. In a range whose
    // first line began in a range before, that line is the one refused.
    const int64_t open = readTo - (scan.started ? scan.lineStart : scan.begin);
    if (open <= fMaximumLineLength)
        return false;
    scan.failureLine = scan.lines;
    scan.Fail(kleLineTooLong);
    return true;
}

TLocalEditError TLocalFileEditor::ReadUnsizedFile(bool& held)
{
    TLocalEditError error;
    held = false;
    char* bytes = nullptr;
    int64_t capacity = 0, count = 0, sinceLineEnd = 0;
    for (;;) {
        if (count == capacity) {
            if (capacity >= kUnsizedFileLimit) {
                free(bytes);
                error.Set(kleReadFailed, EFBIG);
                return error;
            }
            capacity = capacity ? std::min(2 * capacity, kUnsizedFileLimit) : 64 * 1024;
            char* grown = static_cast<char*>(realloc(bytes, static_cast<size_t>(capacity) + 1));
            if (!grown) {
                free(bytes);
                error.Set(kleNoMemory, 0);
                return error;
            }
            bytes = grown;
        }
        const int64_t got = ReadFileBytes(bytes + count, capacity - count, count);
        if (got < 0) {
            error.Set(kleReadFailed, errno);
            free(bytes);
            return error;
        }
        if (got == 0)
            break;
        int64_t i = count + got;
        while (i > count && bytes[i - 1] != '\n' && bytes[i - 1] != '\r')
            --i;
        sinceLineEnd = i > count ? count + got - i : sinceLineEnd + got;
        count += got;
        // A line too long is refused by the index from what was read up to it.
        if (sinceLineEnd > fMaximumLineLength)
            break;
    }
    if (count == 0) {
        free(bytes);   // empty indeed
        return error;
    }
    // Held whole: the index makes its lines from these bytes (whole-file mode), never from the
    // file again.
    free(fWindow);
    fWindow = bytes;
    fWindowSize = count + 1;
    fReadUnit = count;
    fFileLength = count;
    fWholeFileMode = 1;
    held = true;
    return error;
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
    fChangeTime = st.st_ctim;
    fCheckedSize = st.st_size;
    fDigestKnown = false;
    ForgetSearchSpan();
    // A file the system gives no size may still have contents (the files of /proc, made as they
    // are read), and a file of /sys holds less than its size says: such a file is read to its end
    // once and held whole, as a small file loaded whole is.
    bool held = false;
    if (fFileLength == 0 || SizeIsNotContents(fFileHandle)) {
        error = ReadUnsizedFile(held);
        if (error.IsError()) {
            CloseFileHandle();
            return error;
        }
        if (!held)
            fFileLength = 0;   // empty indeed, whatever its size said
    }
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
                                                                        std::max<int64_t>(2, fFileLength / (parallelBytes / 2 * 3))}));
        ranges = std::max(ranges, 1);
    }
    TLocalBlockSource source;   // before the scans, which give their runs back to it
    source.SetFileBytes(fFileLength);
    std::vector<TRangeScan> scans(static_cast<size_t>(ranges));
    const int64_t share = (fFileLength / ranges + kScanBytes - 1) / kScanBytes * kScanBytes;
    std::atomic<int> firstFailed{ranges};
    for (int k = 0; k < ranges; ++k) {
        scans[static_cast<size_t>(k)].index = k;
        scans[static_cast<size_t>(k)].firstFailed = &firstFailed;
        scans[static_cast<size_t>(k)].begin = std::min(fFileLength, share * k);
        scans[static_cast<size_t>(k)].end = k == ranges - 1 ? fFileLength : std::min(fFileLength, share * (k + 1));
        scans[static_cast<size_t>(k)].knownStart = k == 0;
        scans[static_cast<size_t>(k)].editor = this;
        scans[static_cast<size_t>(k)].source = &source;
    }
    // A range is read through a mapping of the file where the editor asks for one and it can be
    // (no copy of its bytes out of the system's cache); the others read into pieces that share
    // the first chunk of the index, or else one mapping, which the system may back with huge
    // pages: a fresh process then takes a fault or two for them all instead of one per 4 KB. A
    // file shorter than a piece is read whole in one.
    bool allMapped = true;
    for (TRangeScan& scan : scans) {
        if (!fWholeFileMode && scan.end > scan.begin && fMapWhereItCan)
            scan.mapped = MapFileBytes(scan.begin, scan.end - scan.begin);
        allMapped &= fWholeFileMode || scan.end == scan.begin || scan.mapped;
    }
    const int64_t pieceBytes = std::min(kScanBytes, (fFileLength + 4095) / 4096 * 4096);
    const size_t wanted = static_cast<size_t>(pieceBytes) * static_cast<size_t>(ranges);
    char* pieces = nullptr;
    size_t mappedPieces = 0;
    if (!fWholeFileMode && !allMapped && pieceBytes > 0) {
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
            scan.held = held ? fWindow : nullptr;
            ScanRange(scan, fWindow, fWindowSize);
            return;
        }
        if (scan.mapped) {
            if (!bulkmem::ReadMapped(scan.mapped, static_cast<size_t>(scan.end - scan.begin),
                                     [&] { ScanRange(scan, nullptr, kScanBytes); })) {
                // A page of the range could not be read: the file became shorter while it was read
                // (another program changed it), or else the system could not read it.
                struct stat now;
                scan.Fail(kleReadFailed, fstat(fFileHandle, &now) != 0 || now.st_size < scan.end ? ESTALE : EIO);
            }
            scan.Unmap();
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
    // Every byte was read once: the digest of the index is the digest of the bytes read.
    uint64_t digestSum = 0;
    for (const TRangeScan& scan : scans)
        digestSum += scan.digestSum;
    if (failure == kleNoError && !held) {
        // The bytes indexed must still be the file's: another program may only have added to it
        // meanwhile (the index then shows the file as it was when the open began).
        fDigest = FinishDigest(digestSum, fFileLength);
        fDigestKnown = true;
        int32_t reason = 0;
        if (!FileUnchangedOnDisk(reason))
            fail(kleReadFailed, reason);
    } else if (failure == kleLineTooLong && !held) {
        // A change also explains a line that seemed too long (bytes another program wrote while
        // they were read): the change is reported.
        struct stat now;
        if (fstat(fFileHandle, &now) == 0 && (now.st_size != fFileLength || !localfed::SameTime(now.st_mtim, fModificationTime)))
            fail(kleReadFailed, ESTALE);
    }
    if (failure != kleNoError) {
        fDigestKnown = false;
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
    fDigest = FinishDigest(digestSum, fFileLength);
    fDigestKnown = !held;
    merged.first = merged.last = nullptr;
    merged.lines = 0;

    fFoundLineEnds = merged.sawPair || merged.sawLoneLF || merged.sawLoneCR;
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
