#include "hostserver/hostlines.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

const size_t kReadChunk = 256 << 10;  // bytes read at a time while indexing
const size_t kLineBlock = 64 << 10;   // bytes read at a time for lines
const size_t kWriteChunk = 1 << 20;   // bytes buffered while saving
const size_t kKeptIndexes = 4;        // indexes kept alive after their files are closed
const off_t kBackgroundCloseSize = 16 << 20;   // a removed file this large is closed by a thread

void TrimRight(std::string& s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
}

// Blanks at the end of the bytes [begin, begin + length) of a file.
uint64_t TrailingBlanks(int fd, uint64_t begin, uint64_t length)
{
    char buffer[4096];
    uint64_t blanks = 0;
    while (blanks < length) {
        uint64_t left = length - blanks;
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, sizeof buffer));
        ssize_t got = ::pread(fd, buffer, n, static_cast<off_t>(begin + left - n));
        if (got != static_cast<ssize_t>(n))
            return blanks;
        for (size_t i = n; i > 0; --i) {
            if (buffer[i - 1] != ' ')
                return blanks;
            ++blanks;
        }
    }
    return blanks;
}

// A large index is filled once from start to end: in huge pages that costs a fraction of the
// page faults of small ones.
template <class T>
void AskForHugePages(std::vector<T>& v)
{
    const uintptr_t huge = uintptr_t(2) << 20;
    uintptr_t begin = reinterpret_cast<uintptr_t>(v.data());
    uintptr_t end = begin + v.capacity() * sizeof(T);
    begin = (begin + huge - 1) & ~(huge - 1);
    end &= ~(huge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

THostStamp StampOf(const struct stat& st)
{
    THostStamp s;
    s.seconds = st.st_mtim.tv_sec;
    s.nanos = st.st_mtim.tv_nsec;
    s.size = st.st_size;
    return s;
}

constexpr std::align_val_t kReadBufferAlignment{64};

// Line lengths staged while a file is indexed before they join the index.
constexpr size_t kStageLines = 4096;

// The longest of count lengths (a loop the compiler turns into vector code).
uint16_t LongestOf(const uint16_t* lengths, size_t count)
{
    uint16_t longest = 0;
    for (size_t i = 0; i < count; ++i)
        longest = std::max(longest, lengths[i]);
    return longest;
}

// Where the indexing of a file's lines stands: the lengths of ordinary lines staged for the
// index, how many ordinary lines may follow before one that needs more care (see Build), and
// where the line being read starts.
struct TLineCursor
{
    uint16_t* stage = nullptr;
    size_t staged = 0;
    size_t untilRare = 0;
    uint64_t lineStart = 0;
    uint64_t plain = 0;   // longest ordinary line
};

// The cursor as locals of the scan of a block, where they stay in registers: the next length
// goes to out, and the line whose length would go to rareAt needs more care.
struct TLocalCursor
{
    explicit TLocalCursor(const TLineCursor& c)
        : stage(c.stage), out(c.stage + c.staged), rareAt(out + c.untilRare), lineStart(c.lineStart), plain(c.plain)
    {
    }
    void Into(TLineCursor& c) const
    {
        c.staged = static_cast<size_t>(out - stage);
        c.untilRare = static_cast<size_t>(rareAt - out);
        c.lineStart = lineStart;
    }

    uint16_t* const stage;
    uint16_t* out;
    uint16_t* rareAt;
    uint64_t lineStart;
    const uint64_t plain;
};

// Takes the newlines of mask (a bit for each, the bit's number added to base its offset in the
// file), lowest first: an ordinary line costs a subtraction, two compares and a store; any other
// goes to rare, which returns the cursor after it.
template <class TRare>
[[gnu::always_inline]] inline void TakeNewlines(uint64_t mask, uint64_t base, TLocalCursor& c, TRare& rare)
{
    while (mask) {
        const uint64_t end = base + static_cast<uint64_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        const uint64_t length = end - c.lineStart;
        if (length > c.plain || c.out == c.rareAt) [[unlikely]] {
            TLineCursor whole;
            whole.stage = c.stage;
            whole.plain = c.plain;
            c.Into(whole);
            whole = rare(whole, end);
            c.out = c.stage + whole.staged;
            c.rareAt = c.out + whole.untilRare;
        } else {
            *c.out++ = static_cast<uint16_t>(length);
        }
        c.lineStart = end + 1;
    }
}

// Takes the newlines of block[i, length) (at is block's offset in the file), 64 bytes at a time.
template <class TRare>
void TakeNewlinesFrom(const char* block, size_t i, size_t length, uint64_t at, TLineCursor& cursor, TRare& rare)
{
    TLocalCursor c(cursor);
    for (; i < length; i += 64) {
        uint64_t mask = 0;
        const size_t piece = std::min<size_t>(64, length - i);
        for (size_t k = 0; k < piece; ++k)
            mask |= static_cast<uint64_t>(block[i + k] == '\n') << k;
        TakeNewlines(mask, at + i, c, rare);
    }
    c.Into(cursor);
}

// The same for the whole 64-byte pieces of block with vector code; returns where they end.
#if defined(__x86_64__)
template <class TRare>
size_t TakeNewlinesSse2(const char* block, size_t length, uint64_t at, TLineCursor& cursor, TRare& rare)
{
    TLocalCursor c(cursor);
    const __m128i newline = _mm_set1_epi8('\n');
    size_t i = 0;
    for (; i + 64 <= length; i += 64) {
        const char* p = block + i;
        auto bits = [&](int k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline))));
        };
        TakeNewlines(bits(0) | (bits(16) << 16) | (bits(32) << 32) | (bits(48) << 48), at + i, c, rare);
    }
    c.Into(cursor);
    return i;
}

// The lines ending at the newlines at offsets ends[0, count) of a block (at is the block's offset
// in the file): their lengths are the differences of the offsets, taken a run of ordinary lines
// at a time in vector code; a run holding a long line, and the lines that need more care, go
// through TakeNewlines.
template <class TRare>
__attribute__((target("avx2,bmi"))) void TakeNewlineOffsets(const uint32_t* ends, size_t count, uint64_t at,
                                                            TLocalCursor& c, TRare& rare)
{
    size_t k = 0;
    while (k < count) {
        const size_t run = std::min(count - k, static_cast<size_t>(c.rareAt - c.out));
        const uint64_t first = at + ends[k] - c.lineStart;
        if (run == 0 || first > c.plain) {
            TakeNewlines(1, at + ends[k], c, rare);
            ++k;
            continue;
        }
        const uint32_t* const e = ends + k;
        uint16_t* const out = c.out;
        out[0] = static_cast<uint16_t>(first);
        uint32_t longest = 0;
        for (size_t j = 1; j < run; ++j) {
            const uint32_t length = e[j] - e[j - 1] - 1;
            out[j] = static_cast<uint16_t>(length);
            longest = std::max(longest, length);
        }
        if (longest > c.plain) {
            for (size_t j = 0; j < run; ++j)
                TakeNewlines(1, at + e[j], c, rare);
        } else {
            c.out += run;
            c.lineStart = at + e[run - 1] + 1;
        }
        k += run;
    }
}

template <class TRare>
__attribute__((target("avx2,bmi"))) size_t TakeNewlinesAvx2(const char* block, size_t length, uint64_t at,
                                                             TLineCursor& cursor, TRare& rare)
{
    TLocalCursor c(cursor);
    const __m256i newline = _mm256_set1_epi8('\n');
    // The newlines of a window of the block are noted by their offsets first (a count and a
    // store each), then made into lengths.
    constexpr size_t kWindow = 4096;
    uint32_t ends[kWindow];
    size_t i = 0;
    while (i + 64 <= length) {
        const size_t stop = std::min(length - length % 64, i + kWindow);
        uint32_t* e = ends;
        for (; i < stop; i += 64) {
            const char* p = block + i;
            const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
            uint64_t mask =
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, newline))) |
                (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, newline)))) << 32);
            while (mask) {
                *e++ = static_cast<uint32_t>(i + _tzcnt_u64(mask));
                mask = _blsr_u64(mask);
            }
        }
        TakeNewlineOffsets(ends, static_cast<size_t>(e - ends), at, c, rare);
    }
    c.Into(cursor);
    return i;
}
#endif

// Hands every newline of block to the cursor, with the widest vector code the processor has.
template <class TRare>
void ScanNewlines(const char* block, size_t length, uint64_t at, TLineCursor& cursor, TRare& rare)
{
    size_t i = 0;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
    i = avx2 ? TakeNewlinesAvx2(block, length, at, cursor, rare) : TakeNewlinesSse2(block, length, at, cursor, rare);
#endif
    TakeNewlinesFrom(block, i, length, at, cursor, rare);
}

} // namespace

int THostLines::PassLinesBefore(const uint16_t* words, int count, size_t& at, size_t before)
{
    int passed = 0;
#if defined(__x86_64__)
    const __m128i lengthMask = _mm_set1_epi16(static_cast<short>(kRunLongLength));
    const __m128i ones = _mm_set1_epi16(1);
    while (count - passed >= 8) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + passed));
        const __m128i length = _mm_and_si128(word, lengthMask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(length, lengthMask)) != 0)
            break;
        // Each line's bytes and its separator, which a joined line has not: at most kRunLongLength,
        // so that pairs of them add up as signed words.
        const __m128i step = _mm_sub_epi16(_mm_add_epi16(length, ones), _mm_srli_epi16(word, 15));
        __m128i sum = _mm_madd_epi16(step, ones);
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        // The eighth line ends at most where the next one would begin.
        const size_t next = at + static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
        if (next >= before)
            break;
        at = next;
        passed += 8;
    }
#else
    (void)words;
    (void)count;
    (void)at;
    (void)before;
#endif
    return passed;
}

void THostReadBufferDelete::operator()(char* bytes) const
{
    ::operator delete[](bytes, kReadBufferAlignment);
}

THostReadBuffer MakeHostReadBuffer(size_t size)
{
    return THostReadBuffer(new (kReadBufferAlignment) char[size]());
}

// ---------------------------------------------------------------------------------------------
// The index

THostLineIndex::~THostLineIndex()
{
    if (fFd < 0)
        return;
    // The last close of a file whose name is gone frees its cached pages, which for a large file
    // takes a while (waiting for pages still being written out): a thread of its own does that,
    // so that no request waits for it.
    struct stat st {};
    if (::fstat(fFd, &st) == 0 && st.st_nlink == 0 && st.st_size >= kBackgroundCloseSize) {
        try {
            std::thread([fd = fFd] { ::close(fd); }).detach();
            return;
        } catch (const std::system_error&) {
        }
    }
    ::close(fFd);
}

std::shared_ptr<const THostLineIndex> THostLineIndex::Build(const std::string& localPath,
                                                            const THostFileAttributes& attrs, int maxLine,
                                                            std::string& error)
{
    std::shared_ptr<THostLineIndex> index(new THostLineIndex());
    int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    index->fFd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "the file is a directory" : "not a regular file";
        return nullptr;
    }
    index->fStamp = StampOf(st);
    index->fDevice = st.st_dev;
    index->fInode = st.st_ino;
    bool packed = attrs.format == 'b' && attrs.recordLength > 0;
    index->fFormat = packed ? 'b' : (attrs.format == 'f' ? 'f' : 'n');
    index->fRecordLength = attrs.recordLength;
    const uint64_t max = static_cast<uint64_t>(std::max(maxLine, 1));

    // A line [begin, end); joined: nothing separates it from the next one.
    const bool trimmed = index->fFormat != 'n';
    auto add = [&](uint64_t begin, uint64_t end, bool joined) {
        uint64_t length = end - begin;
        uint64_t shown = length;
        if (trimmed && length > max)
            shown -= TrailingBlanks(fd, begin, length);   // records are folded without their blanks
        while (shown > max) {
            if (index->fFirstFolded < 0)
                index->fFirstFolded = index->Count();
            index->Append(max, true);
            length -= max;
            shown -= max;
        }
        index->Append(length, joined);
        index->fLongest = std::max(index->fLongest, static_cast<int>(std::min<uint64_t>(shown, max)));
    };

    if (packed) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        uint64_t length = static_cast<uint64_t>(attrs.recordLength);
        index->Reserve((size + length - 1) / length);
        for (uint64_t pos = 0; pos < size; pos += length)
            add(pos, std::min(pos + length, size), true);
    } else {
        // No bigger than the file: every fresh page of the buffer costs a fault. Small enough to
        // stay in the processor's cache between the read that fills it and the scan of it.
        const size_t bufferSize = static_cast<size_t>(std::clamp<off_t>(st.st_size + 1, 4096, kReadChunk));
        THostReadBuffer buffer = MakeHostReadBuffer(bufferSize);
        uint64_t at = 0;
        // Lines of an ordinary length are taken in one pass over each block: their lengths go
        // into a small stage that joins the index a few thousand at a time. Every
        // kSampleEvery-th line also notes where it starts and makes room in the stage for the
        // lines up to the next such line. Anything else (a line to fold, a length too long for
        // a length word) goes through add, with the index brought up to date first.
        static_assert(kStageLines % kSampleEvery == 0);
        uint16_t stage[kStageLines];
        TLineCursor cursor;
        cursor.stage = stage;
        cursor.plain = std::min<uint64_t>(max, kLongLength - 1);
        std::vector<uint64_t>& samples = index->fSamples;
        auto flush = [&](TLineCursor& c) {
            index->fLongest = std::max(index->fLongest, static_cast<int>(LongestOf(c.stage, c.staged)));
            index->fLengths.insert(index->fLengths.end(), c.stage, c.stage + c.staged);
            c.staged = 0;
        };
        // Out of line, so that the cursor of the scan stays in registers.
        auto rare = [&](TLineCursor c, uint64_t end) __attribute__((noinline)) {
            const uint64_t length = end - c.lineStart;
            if (length > c.plain) {
                flush(c);
                index->fNext = c.lineStart;
                add(c.lineStart, end, false);
                const size_t indexed = index->fLengths.size() % kSampleEvery;
                c.untilRare = indexed == 0 ? 0 : kSampleEvery - indexed;
                return c;
            }
            if (c.staged + kSampleEvery > kStageLines)
                flush(c);
            samples.push_back(c.lineStart);
            c.stage[c.staged++] = static_cast<uint16_t>(length);
            c.untilRare = kSampleEvery - 1;
            return c;
        };
        for (;;) {
            ssize_t n = ::read(fd, buffer.get(), bufferSize);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = std::strerror(errno);
                return nullptr;
            }
            if (n == 0)
                break;
            if (at == 0) {
                // Room for as many lines as the first chunk promises (growing a large index
                // step by step copies it again and again).
                size_t inFirst = static_cast<size_t>(std::count(buffer.get(), buffer.get() + n, '\n')) + 1;
                uint64_t size = static_cast<uint64_t>(st.st_size);
                index->Reserve(inFirst * (size / static_cast<uint64_t>(n) + 1) + inFirst / 8 + 16);
            }
            ScanNewlines(buffer.get(), static_cast<size_t>(n), at, cursor, rare);
            at += static_cast<uint64_t>(n);
            if (index->fLengths.size() + cursor.staged > static_cast<size_t>(INT_MAX) - 1) {
                error = "the file has too many lines";
                return nullptr;
            }
        }
        flush(cursor);
        index->fNext = cursor.lineStart;
        // A file that grew or shrank while it was read is indexed as far as it was read.
        if (cursor.lineStart < at)
            add(cursor.lineStart, at, false);   // a last line without a newline
    }
    std::vector<uint16_t>& lengths = index->fLengths;
    if (lengths.capacity() > lengths.size() + lengths.size() / 4 + 4096) {
        lengths.shrink_to_fit();
        index->fSamples.shrink_to_fit();
    }
    if (lengths.size() > static_cast<size_t>(INT_MAX)) {
        error = "the file has too many lines";
        return nullptr;
    }
    return index;
}

bool THostLineIndex::ChangedOnDisk() const
{
    struct stat st {};
    return ::fstat(fFd, &st) != 0 || !(StampOf(st) == fStamp);
}

void THostLineIndex::Append(uint64_t length, bool joined)
{
    size_t line = fLengths.size();
    if (line % kSampleEvery == 0)
        fSamples.push_back(fNext);
    uint16_t entry = length < kLongLength ? static_cast<uint16_t>(length) : kLongLength;
    if (entry == kLongLength)
        fLongLengths[line] = length;
    fLengths.push_back(joined ? static_cast<uint16_t>(entry | kJoined) : entry);
    fNext += length + (joined ? 0 : 1);
}

uint64_t THostLineIndex::Length(size_t line) const
{
    uint16_t entry = fLengths[line] & static_cast<uint16_t>(~kJoined);
    return entry == kLongLength ? fLongLengths.at(line) : entry;
}

void THostLineIndex::Reserve(uint64_t lines)
{
    lines = std::min<uint64_t>(lines, static_cast<uint64_t>(INT_MAX));
    fLengths.reserve(static_cast<size_t>(lines));
    fSamples.reserve(static_cast<size_t>(lines / kSampleEvery + 1));
    AskForHugePages(fLengths);
}

void THostLineIndex::Range(int line, uint64_t& begin, uint64_t& end) const
{
    size_t at = static_cast<size_t>(line);
    size_t first = at - at % kSampleEvery;
    begin = fSamples[first / kSampleEvery];
    for (size_t k = first; k < at; ++k)
        begin += Length(k) + ((fLengths[k] & kJoined) ? 0 : 1);
    end = begin + Length(at);
}

bool THostLineIndex::EndsRecord(int line, uint64_t end) const
{
    // Packed records run on without a separator: a record ends at a multiple of the record
    // length, or where the file does.
    if (fFormat == 'b')
        return fRecordLength <= 0 || end % static_cast<uint64_t>(fRecordLength) == 0 || line + 1 >= Count();
    return !(fLengths[static_cast<size_t>(line)] & kJoined);
}

void THostLineIndex::RangeAfter(int line, uint64_t previousEnd, uint64_t& begin, uint64_t& end) const
{
    size_t at = static_cast<size_t>(line);
    begin = previousEnd + ((fLengths[at - 1] & kJoined) ? 0 : 1);
    end = begin + Length(at);
}

// ---------------------------------------------------------------------------------------------
// The content

void THostLines::Assign(std::vector<std::string> lines)
{
    fIndex.reset();
    fAssigned = std::move(lines);
    fBlockSize = 0;
    fLastIndexed = -1;
    Revert();
    fChanged = false;
}

void THostLines::Assign(std::shared_ptr<const THostLineIndex> index)
{
    fIndex = std::move(index);
    fAssigned.clear();
    fBlockSize = 0;
    fLastIndexed = -1;
    Revert();
    fChanged = false;
}

void THostLines::Revert()
{
    fPieces.clear();
    TPiece whole;
    if (fIndex) {
        whole.base = 0;
        whole.count = fIndex->Count();
    } else {
        whole.lines = fAssigned;
        whole.count = static_cast<int>(whole.lines.size());
    }
    if (whole.count > 0)
        fPieces.push_back(std::move(whole));
    fChanged = false;
    Rebuild();
}

void THostLines::Rebuild()
{
    fEnds.resize(fPieces.size());
    int total = 0;
    for (size_t i = 0; i < fPieces.size(); ++i) {
        total += fPieces[i].count;
        fEnds[i] = total;
    }
}

std::string_view THostLines::IndexedView(int line) const
{
    uint64_t begin = 0, end = 0;
    if (fLastIndexed >= 0 && line == fLastIndexed + 1)
        fIndex->RangeAfter(line, fLastIndexedEnd, begin, end);
    else
        fIndex->Range(line, begin, end);
    fLastIndexed = line;
    fLastIndexedEnd = end;
    size_t length = static_cast<size_t>(end - begin);
    if (!fBlock || begin < fBlockAt || end > fBlockAt + fBlockSize) {
        uint64_t fileEnd = static_cast<uint64_t>(std::max<off_t>(fIndex->Stamp().size, 0));
        size_t block = fileEnd > begin ? static_cast<size_t>(std::min<uint64_t>(kLineBlock, fileEnd - begin)) : 0;
        const size_t want = std::max(block, length);
        if (want + kRunSlack > fBlockCapacity) {
            // The slack is cleared once: bytes read past a block's end are never sent, but they
            // are always defined.
            fBlockCapacity = want + kRunSlack;
            fBlock = MakeHostReadBuffer(fBlockCapacity);
        }
        size_t got = 0;
        while (got < want) {
            ssize_t n = ::pread(fIndex->Fd(), fBlock.get() + got, want - got, static_cast<off_t>(begin + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        fBlockSize = got;
        fBlockAt = begin;
        if (got < length)
            length = got;   // the file was cut short behind the index
    }
    std::string_view text(fBlock.get() + (begin - fBlockAt), length);
    if (fIndex->Format() != 'n' && fIndex->EndsRecord(line, end))
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
    return text;
}

void THostLines::ReadIndexed(int line, std::string& out) const
{
    out.assign(IndexedView(line));
}

std::string THostLines::Line(int line) const
{
    std::string text;
    LineInto(line, text);
    return text;
}

void THostLines::LineInto(int line, std::string& out) const
{
    auto it = std::upper_bound(fEnds.begin(), fEnds.end(), line);
    if (line < 0 || it == fEnds.end()) {
        out.clear();
        return;
    }
    size_t p = static_cast<size_t>(it - fEnds.begin());
    const TPiece& piece = fPieces[p];
    int within = line - (fEnds[p] - piece.count);
    if (piece.base >= 0)
        ReadIndexed(piece.base + within, out);
    else
        out.assign(piece.lines[static_cast<size_t>(within)]);
}

int THostLines::VisitLines(int first, int count, bool (*visit)(std::string_view text, void* data), void* data) const
{
    return VisitLinesWith(first, count, [&](std::string_view text) { return visit(text, data); });
}

bool THostLines::IndexedRunAfter(int line, const char*& text, const uint16_t*& words, size_t& room) const
{
    static_assert(kRunJoined == THostLineIndex::kJoined && kRunLongLength == THostLineIndex::kLongLength);
    if (fIndex->Format() != 'n' || line != fLastIndexed || line + 1 >= fIndex->Count())
        return false;
    const std::vector<uint16_t>& lengths = fIndex->fLengths;
    const size_t from = static_cast<size_t>(line) + 1;
    const uint64_t begin = fLastIndexedEnd + ((lengths[from - 1] & THostLineIndex::kJoined) ? 0 : 1);
    if (begin < fBlockAt || begin > fBlockAt + fBlockSize)
        return false;
    text = fBlock.get() + (begin - fBlockAt);
    words = lengths.data() + from;
    room = fBlockSize - static_cast<size_t>(begin - fBlockAt);
    return true;
}

void THostLines::IndexedRunEnd(int line, const char* end) const
{
    fLastIndexed = line;
    fLastIndexedEnd = fBlockAt + static_cast<uint64_t>(end - fBlock.get());
}

std::vector<std::string> THostLines::Range(int first, int count) const
{
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = first; i < first + count; ++i)
        out.push_back(Line(i));
    return out;
}

void THostLines::Splice(int first, int count, std::vector<std::string> lines)
{
    // Split the pieces at first and at first + count, then put the new lines between.
    auto splitAt = [&](int line) -> size_t {
        size_t p = static_cast<size_t>(std::upper_bound(fEnds.begin(), fEnds.end(), line) - fEnds.begin());
        if (p == fPieces.size())
            return p;
        int start = fEnds[p] - fPieces[p].count;
        if (start == line)
            return p;
        TPiece& piece = fPieces[p];
        TPiece tail;
        int head = line - start;
        tail.count = piece.count - head;
        if (piece.base >= 0) {
            tail.base = piece.base + head;
        } else {
            tail.lines.assign(std::make_move_iterator(piece.lines.begin() + head), std::make_move_iterator(piece.lines.end()));
            piece.lines.resize(static_cast<size_t>(head));
        }
        piece.count = head;
        fPieces.insert(fPieces.begin() + static_cast<long>(p) + 1, std::move(tail));
        Rebuild();
        return p + 1;
    };
    size_t from = splitAt(first);
    size_t to = splitAt(first + count);
    fPieces.erase(fPieces.begin() + static_cast<long>(from), fPieces.begin() + static_cast<long>(to));
    if (!lines.empty()) {
        // Lines next to lines of an earlier edit join them, so that typing line by line does
        // not grow the piece table.
        if (from > 0 && fPieces[from - 1].base < 0) {
            TPiece& before = fPieces[from - 1];
            before.count += static_cast<int>(lines.size());
            before.lines.insert(before.lines.end(), std::make_move_iterator(lines.begin()),
                                std::make_move_iterator(lines.end()));
        } else {
            TPiece added;
            added.count = static_cast<int>(lines.size());
            added.lines = std::move(lines);
            fPieces.insert(fPieces.begin() + static_cast<long>(from), std::move(added));
        }
    }
    fChanged = true;
    Rebuild();
}

bool THostLines::UsesIndex() const
{
    for (const TPiece& p : fPieces)
        if (p.base >= 0)
            return true;
    return false;
}

int THostLines::Longest() const
{
    if (!fChanged && fIndex)
        return fIndex->Longest();
    int longest = 0;
    for (int i = 0; i < Count(); ++i)
        longest = std::max(longest, static_cast<int>(Line(i).size()));
    return longest;
}

size_t THostLines::MemoryBytes() const
{
    size_t bytes = fPieces.capacity() * sizeof(TPiece) + fEnds.capacity() * sizeof(int) + fBlockCapacity;
    for (const TPiece& p : fPieces)
        for (const std::string& l : p.lines)
            bytes += sizeof(std::string) + l.capacity();
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Saving

bool WriteHostFile(const std::string& localPath, const THostFileAttributes& attrs, int count,
                   const std::function<std::string(int)>& line, std::string& error,
                   std::shared_ptr<const THostLineIndex>* indexOut)
{
    size_t slash = localPath.rfind('/');
    std::string dir = slash == std::string::npos ? "." : localPath.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
    static int counter = 0;
    std::string temp = dir + "/." + base + ".yarlo-tmp." + std::to_string(getpid()) + "." + std::to_string(++counter);

    mode_t mode = 0644;
    struct stat st {};
    if (::stat(localPath.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }

    bool packed = attrs.format == 'b' && attrs.recordLength > 0;
    bool fixed = (attrs.format == 'f' || attrs.format == 'b') && attrs.recordLength > 0;
    size_t recordLength = static_cast<size_t>(std::max(attrs.recordLength, 0));
    std::shared_ptr<THostLineIndex> index;
    if (indexOut) {
        index.reset(new THostLineIndex());
        index->fFormat = packed ? 'b' : (fixed ? 'f' : 'n');
        index->fRecordLength = attrs.recordLength;
        index->Reserve(static_cast<uint64_t>(std::max(count, 0)));
    }

    std::string buffer;
    buffer.reserve(kWriteChunk + 8192);
    uint64_t written = 0;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        if (i == count / 2 && gHostSaveFault) {
            ok = WriteAll(fd, buffer.data(), buffer.size());
            written += buffer.size();
            buffer.clear();
            if (ok && !gHostSaveFault()) {
                ok = false;
                errno = EIO;
                break;
            }
        }
        std::string text = line(i);
        if (fixed) {
            text.resize(recordLength, ' ');
            buffer += text;
            if (!packed)
                buffer += '\n';
            if (index) {
                index->Append(recordLength, packed);
                TrimRight(text);
                index->fLongest = std::max(index->fLongest, static_cast<int>(text.size()));
            }
        } else {
            buffer += text;
            buffer += '\n';
            if (index) {
                index->Append(text.size(), false);
                index->fLongest = std::max(index->fLongest, static_cast<int>(text.size()));
            }
        }
        if (buffer.size() >= kWriteChunk) {
            ok = WriteAll(fd, buffer.data(), buffer.size());
            written += buffer.size();
            buffer.clear();
        }
    }
    if (ok) {
        ok = WriteAll(fd, buffer.data(), buffer.size());
        written += buffer.size();
    }
    ok = ok && ::fchmod(fd, mode) == 0;
    ok = ok && ::fsync(fd) == 0;
    int saved = errno;
    if (!ok) {
        ::close(fd);
        ::unlink(temp.c_str());
        error = std::string("write failure: ") + std::strerror(saved);
        return false;
    }
    if (::rename(temp.c_str(), localPath.c_str()) != 0) {
        saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        error = std::string("cannot replace the file: ") + std::strerror(saved);
        return false;
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    if (!index) {
        ::close(fd);
        return true;
    }
    index->fFd = fd;
    if (::fstat(fd, &st) == 0) {
        index->fStamp = StampOf(st);
        index->fDevice = st.st_dev;
        index->fInode = st.st_ino;
    }
    *indexOut = std::move(index);
    return true;
}

bool IsHostTempName(const std::string& name, long& pid)
{
    static const std::string marker = ".yarlo-tmp.";
    pid = -1;
    if (name.size() < 2 || name[0] != '.')
        return false;
    size_t at = name.rfind(marker);
    if (at == std::string::npos || at < 1)
        return false;
    std::string rest = name.substr(at + marker.size());
    size_t dot = rest.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size())
        return false;
    std::string p = rest.substr(0, dot), n = rest.substr(dot + 1);
    if (p.size() > 9 || !std::all_of(p.begin(), p.end(), ::isdigit) || !std::all_of(n.begin(), n.end(), ::isdigit))
        return false;
    pid = std::stol(p);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Shared indexes

std::shared_ptr<const THostLineIndex> THostIndexCache::Open(const std::string& localPath,
                                                            const THostFileAttributes& attrs, int maxLine,
                                                            std::string& error)
{
    struct stat st {};
    if (::stat(localPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        auto it = fIndexes.find({static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)});
        if (it != fIndexes.end()) {
            std::shared_ptr<const THostLineIndex> index = it->second.lock();
            bool packed = attrs.format == 'b' && attrs.recordLength > 0;
            char format = packed ? 'b' : (attrs.format == 'f' ? 'f' : 'n');
            if (index && index->Stamp() == StampOf(st) && index->Format() == format &&
                (!packed || index->RecordLength() == attrs.recordLength)) {
                Keep(index);
                return index;
            }
            fIndexes.erase(it);
        }
    }
    std::shared_ptr<const THostLineIndex> index = THostLineIndex::Build(localPath, attrs, maxLine, error);
    if (index)
        Add(index);
    return index;
}

void THostIndexCache::Add(std::shared_ptr<const THostLineIndex> index)
{
    if (!index)
        return;
    for (auto it = fIndexes.begin(); it != fIndexes.end();)
        it = it->second.expired() ? fIndexes.erase(it) : std::next(it);
    fIndexes[{index->Device(), index->Inode()}] = index;
    Keep(index);
}

void THostIndexCache::Keep(const std::shared_ptr<const THostLineIndex>& index)
{
    fRecent.erase(std::remove(fRecent.begin(), fRecent.end(), index), fRecent.end());
    fRecent.push_back(index);
    if (fRecent.size() > kKeptIndexes)
        fRecent.erase(fRecent.begin());
}
