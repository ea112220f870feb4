// The literal finder: a filter compares two positions of the string (its rarest bytes) with the
// text many bytes at a time, and each place where both agree is checked in full. Where the
// processor has 32-byte registers, the rarer position alone is compared while its bytes are rare
// in the text, 128 bytes a step. (The processor's 64-byte registers are not used: on some of them
// they lower the clock of the whole core, the kernel's copy of the file's bytes included, and the
// loop is bound by the second-level cache anyway.)
#include "text/litfind.h"

#include "foundation/charset.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace literalfind {

// About how often a byte turns up in the text files an editor opens (prose and program sources),
// per 10,000 bytes: the rarest positions of a string make the fewest false hits. A position that
// stands for several bytes (case-blind) costs the sum of theirs.
int Frequency(unsigned char c)
{
    static const int kLetters[26] = {550, 90, 250, 250, 800, 150, 120, 300, 500, 10, 40, 300, 180,   // a-m
                                     500, 500, 150, 8, 450, 450, 600, 200, 70, 100, 20, 100, 6};     // n-z
    if (c >= 'a' && c <= 'z')
        return kLetters[c - 'a'];
    if (c >= 'A' && c <= 'Z')
        return kLetters[c - 'A'] / 4 + 1;
    if (c >= '0' && c <= '9')
        return c <= '2' ? 80 : 40;
    switch (c) {
    case ' ':
        return 1500;
    case '\t':
        return 200;
    case '.':
    case ',':
        return 100;
    case '(':
    case ')':
    case '=':
    case '-':
    case '_':
        return 60;
    case ';':
    case ':':
    case '"':
    case '\'':
    case '/':
        return 40;
    case '*':
    case '+':
    case '>':
        return 25;
    default:
        return c > ' ' && c < 127 ? 10 : 2;
    }
}

using TProbe = TLiteralFinder::TProbe;

// The first position at or after i whose probe bytes both agree, checked in full; the plain byte
// loop, for the positions the vector loops leave.
size_t FindByBytes(const TLiteralFinder& finder, const unsigned char* fold, const unsigned char* literal,
                   const unsigned char* t, size_t n, size_t i)
{
    const size_t m = finder.Length();
    const size_t p0 = finder.Probe(0).offset, p1 = finder.Probe(1).offset;
    const unsigned char b0 = literal[p0], b1 = literal[p1];
    for (; i + m <= n; ++i)
        if (fold[t[i + p0]] == b0 && fold[t[i + p1]] == b1 && finder.Verify(t + i))
            return i;
    return TLiteralFinder::npos;
}

#if defined(__SSE2__)
// 16 bytes at a time, the loop every x86-64 processor runs, both probes in every step.
template <int Kind>
__m128i ProbeHits16(const unsigned char* at, const __m128i* k)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    if constexpr (Kind == TLiteralFinder::kOneByte)
        return _mm_cmpeq_epi8(v, k[0]);
    else if constexpr (Kind == TLiteralFinder::kCube)
        return _mm_cmpeq_epi8(_mm_or_si128(v, k[1]), k[0]);
    else
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, k[0]), _mm_cmpeq_epi8(v, k[1])),
                            _mm_or_si128(_mm_cmpeq_epi8(v, k[2]), _mm_cmpeq_epi8(v, k[3])));
}

// The first position from i on where the string starts, for the positions where both probes can
// be loaded in full; npos with i where it stopped.
template <int Kind>
size_t Find16(const TLiteralFinder& finder, const unsigned char* t, size_t n, size_t& i)
{
    __m128i k[2][4];
    for (int p = 0; p < 2; ++p) {
        const TProbe& probe = finder.Probe(p);
        if (Kind == TLiteralFinder::kCube) {
            k[p][0] = _mm_set1_epi8(static_cast<char>(probe.value));
            k[p][1] = _mm_set1_epi8(static_cast<char>(probe.mask));
        } else {
            for (int j = 0; j < 4; ++j)
                k[p][j] = _mm_set1_epi8(static_cast<char>(probe.bytes[j]));
        }
    }
    const unsigned char* p0 = t + finder.Probe(0).offset;
    const unsigned char* p1 = t + finder.Probe(1).offset;
    const size_t last = finder.Probe(1).offset;
    for (; i + last + 32 <= n; i += 32) {
        const __m128i a = _mm_and_si128(ProbeHits16<Kind>(p0 + i, k[0]), ProbeHits16<Kind>(p1 + i, k[1]));
        const __m128i b = _mm_and_si128(ProbeHits16<Kind>(p0 + i + 16, k[0]), ProbeHits16<Kind>(p1 + i + 16, k[1]));
        const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(a)) |
                              (static_cast<unsigned>(_mm_movemask_epi8(b)) << 16);
        if (hits) {
            const size_t at = finder.FirstVerified(t, n, i, hits);
            if (at != TLiteralFinder::npos)
                return at;
        }
    }
    for (; i + last + 16 <= n; i += 16) {
        const __m128i a = _mm_and_si128(ProbeHits16<Kind>(p0 + i, k[0]), ProbeHits16<Kind>(p1 + i, k[1]));
        const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(a));
        if (hits) {
            const size_t at = finder.FirstVerified(t, n, i, hits);
            if (at != TLiteralFinder::npos)
                return at;
        }
    }
    return TLiteralFinder::npos;
}
#endif

#if defined(__x86_64__)
// The wide loop goes 128 bytes a step. While the rarer probe's bytes turn up in few steps, only
// they are compared, and the other probe in the steps where they turn up; once they turn up in
// more than one step in kLeadStepsPerHit (after a few steps' grace), both probes are compared in
// every step.
const size_t kLeadStepsPerHit = 16;
const size_t kLeadGrace = 8;

// Whether the lead probe turned up in too many of the steps from `from` to j (hits of them so far).
inline bool LeadTooCommon(size_t hits, size_t from, size_t j)
{
    return hits > kLeadGrace + (j - from) / (128 * kLeadStepsPerHit);
}

// 32 bytes at a time: where the bytes at `at` are in the probe's set (k: see ProbeVectors32).
template <int Kind>
__attribute__((target("avx2"))) inline __m256i ProbeHits32(const unsigned char* at, const __m256i* k)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    if constexpr (Kind == TLiteralFinder::kOneByte)
        return _mm256_cmpeq_epi8(v, k[0]);
    else if constexpr (Kind == TLiteralFinder::kCube)
        return _mm256_cmpeq_epi8(_mm256_or_si256(v, k[1]), k[0]);
    else
        return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, k[0]), _mm256_cmpeq_epi8(v, k[1])),
                               _mm256_or_si256(_mm256_cmpeq_epi8(v, k[2]), _mm256_cmpeq_epi8(v, k[3])));
}

// The 64 positions from p0 - offset of probe 0 on where both probes agree.
template <int Kind>
__attribute__((target("avx2"))) inline unsigned long long BothHits32(const unsigned char* p0, const unsigned char* p1,
                                                                   const __m256i (*k)[4])
{
    const __m256i a = _mm256_and_si256(ProbeHits32<Kind>(p0, k[0]), ProbeHits32<Kind>(p1, k[1]));
    const __m256i b = _mm256_and_si256(ProbeHits32<Kind>(p0 + 32, k[0]), ProbeHits32<Kind>(p1 + 32, k[1]));
    return static_cast<uint32_t>(_mm256_movemask_epi8(a)) |
           (static_cast<unsigned long long>(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32);
}

// The vectors a probe's bytes are compared with (see ProbeHits32).
template <int Kind>
__attribute__((target("avx2"))) inline void ProbeVectors32(const TProbe& probe, __m256i* k)
{
    if (Kind == TLiteralFinder::kCube) {
        k[0] = _mm256_set1_epi8(static_cast<char>(probe.value));
        k[1] = _mm256_set1_epi8(static_cast<char>(probe.mask));
        k[2] = k[3] = k[0];
    } else {
        for (int j = 0; j < 4; ++j)
            k[j] = _mm256_set1_epi8(static_cast<char>(probe.bytes[j]));
    }
}

// The same with 32-byte registers.
template <int Kind>
__attribute__((target("avx2"))) size_t Find32(const TLiteralFinder& finder, const unsigned char* t, size_t n,
                                              size_t& i)
{
    __m256i k[2][4], leadBytes[4];
    for (int p = 0; p < 2; ++p)
        ProbeVectors32<Kind>(finder.Probe(p), k[p]);
    ProbeVectors32<Kind>(finder.Probe(finder.Lead()), leadBytes);
    const unsigned char* p0 = t + finder.Probe(0).offset;
    const unsigned char* p1 = t + finder.Probe(1).offset;
    const unsigned char* lead = t + finder.Probe(finder.Lead()).offset;
    const size_t last = finder.Probe(1).offset;
    size_t j = i;
    if (n >= last + 128) {
        const size_t stop = n - last - 128;
        size_t leadHits = 0;
        bool both = false;
        while (j <= stop && !both) {
            // The steps without the lead probe's bytes (no calls here: the vectors stay in registers).
            for (; j <= stop; j += 128) {
                const __m256i any = _mm256_or_si256(_mm256_or_si256(ProbeHits32<Kind>(lead + j, leadBytes),
                                                                    ProbeHits32<Kind>(lead + j + 32, leadBytes)),
                                                    _mm256_or_si256(ProbeHits32<Kind>(lead + j + 64, leadBytes),
                                                                    ProbeHits32<Kind>(lead + j + 96, leadBytes)));
                if (!_mm256_testz_si256(any, any))
                    break;
            }
            if (j > stop)
                break;
            size_t at = finder.FirstVerified(t, n, j, BothHits32<Kind>(p0 + j, p1 + j, k));
            if (at == TLiteralFinder::npos)
                at = finder.FirstVerified(t, n, j + 64, BothHits32<Kind>(p0 + j + 64, p1 + j + 64, k));
            if (at != TLiteralFinder::npos)
                return at;
            both = LeadTooCommon(++leadHits, i, j);
            j += 128;
        }
        while (j <= stop) {
            __m256i a = _mm256_setzero_si256(), b = a;
            for (; j <= stop; j += 64) {
                a = _mm256_and_si256(ProbeHits32<Kind>(p0 + j, k[0]), ProbeHits32<Kind>(p1 + j, k[1]));
                b = _mm256_and_si256(ProbeHits32<Kind>(p0 + j + 32, k[0]), ProbeHits32<Kind>(p1 + j + 32, k[1]));
                const __m256i any = _mm256_or_si256(a, b);
                if (!_mm256_testz_si256(any, any))
                    break;
            }
            if (j > stop)
                break;
            const unsigned long long hits =
                static_cast<uint32_t>(_mm256_movemask_epi8(a)) |
                (static_cast<unsigned long long>(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32);
            const size_t at = finder.FirstVerified(t, n, j, hits);
            if (at != TLiteralFinder::npos)
                return at;
            j += 64;
        }
    }
    i = j;
    return TLiteralFinder::npos;
}
#endif

// Runs the widest loop allowed for the probes' kind; npos with i where it stopped.
template <int Kind>
size_t FindVector(const TLiteralFinder& finder, int level, const unsigned char* t, size_t n, size_t& i)
{
#if defined(__x86_64__)
    if (level >= TLiteralFinder::kAVX2) {
        const size_t at = Find32<Kind>(finder, t, n, i);
        if (at != TLiteralFinder::npos)
            return at;
    }
#endif
#if defined(__SSE2__)
    if (level >= TLiteralFinder::kSSE2)
        return Find16<Kind>(finder, t, n, i);
#endif
    (void)finder, (void)level, (void)t, (void)n, (void)i;
    return TLiteralFinder::npos;
}

} // namespace literalfind

TLiteralFinder::tVectorLevel TLiteralFinder::sLevelLimit = TLiteralFinder::kAVX2;

TLiteralFinder::tVectorLevel TLiteralFinder::ProcessorLevel()
{
#if defined(__x86_64__)
    static const tVectorLevel level = __builtin_cpu_supports("avx2") ? kAVX2 : kSSE2;
    return level;
#elif defined(__SSE2__)
    return kSSE2;
#else
    return kBytes;
#endif
}

TLiteralFinder::TLiteralFinder(const std::string& literal, const CShift* fold)
    : fLiteral(literal), fFolded(fold != nullptr)
{
    for (int b = 0; b < 256; ++b)
        fFold[b] = fold ? fold->UpshiftOne(static_cast<unsigned char>(b)) : static_cast<unsigned char>(b);
    ChooseProbes();
}

void TLiteralFinder::ChooseProbes()
{
    const size_t m = fLiteral.size();
    if (m == 0)
        return;
    // Each position's bytes (those that fold to the string's byte there) and how common they are.
    struct TPlace {
        unsigned char bytes[4] = {0, 0, 0, 0};
        int count = 0;
        int cost = 0;
    };
    std::vector<TPlace> place(m);
    for (size_t i = 0; i < m; ++i) {
        const unsigned char wanted = static_cast<unsigned char>(fLiteral[i]);
        for (int b = 0; b < 256; ++b) {
            if (fFold[b] != wanted)
                continue;
            if (place[i].count < 4)
                place[i].bytes[place[i].count] = static_cast<unsigned char>(b);
            ++place[i].count;
            place[i].cost += literalfind::Frequency(static_cast<unsigned char>(b));
        }
        if (place[i].count == 0 || place[i].count > 4)
            place[i].cost = INT_MAX;   // never found, or too many bytes to compare at once
    }
    size_t best = 0;
    for (size_t i = 1; i < m; ++i)
        if (place[i].cost < place[best].cost)
            best = i;
    // The second: the rarest other position that can be compared, one with another byte before
    // one with the same.
    auto rank = [&](size_t i) {
        return std::make_tuple(place[i].cost == INT_MAX, fLiteral[i] == fLiteral[best], place[i].cost);
    };
    size_t second = best;
    for (size_t i = 0; i < m; ++i)
        if (i != best && (second == best || rank(i) < rank(second)))
            second = i;
    if (place[best].cost == INT_MAX || place[second].cost == INT_MAX)
        return;   // the byte loop, comparing whole strings
    const size_t chosen[2] = {best < second ? best : second, best < second ? second : best};
    fLead = best < second ? 0 : 1;
    bool oneByte = true, cube = true;
    for (int k = 0; k < 2; ++k) {
        const TPlace& p = place[chosen[k]];
        TProbe& probe = fProbe[k];
        probe.offset = chosen[k];
        const int members = p.count < 4 ? p.count : 4;   // one to four here
        for (int j = 0; j < 4; ++j)
            probe.bytes[j] = p.bytes[j < members ? j : 0];
        oneByte = oneByte && p.count == 1;
        // One byte, or two one bit apart: the bytes b with (b | mask) == value.
        if (p.count == 1) {
            probe.mask = 0;
            probe.value = p.bytes[0];
        } else if (p.count == 2 && __builtin_popcount(p.bytes[0] ^ p.bytes[1]) == 1) {
            probe.mask = static_cast<unsigned char>(p.bytes[0] ^ p.bytes[1]);
            probe.value = static_cast<unsigned char>(p.bytes[0] | probe.mask);
        } else {
            cube = false;
        }
    }
    fKind = oneByte ? kOneByte : cube ? kCube : kAnyOf;
}

bool TLiteralFinder::Verify(const unsigned char* at) const
{
    const size_t m = fLiteral.size();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(fLiteral.data());
    if (!fFolded)
        return memcmp(at, p, m) == 0;
    for (size_t i = 0; i < m; ++i)
        if (fFold[at[i]] != p[i])
            return false;
    return true;
}

size_t TLiteralFinder::FirstVerified(const unsigned char* text, size_t n, size_t base, unsigned long long hits) const
{
    const size_t m = fLiteral.size();
    for (; hits; hits &= hits - 1) {
        const size_t at = base + static_cast<size_t>(__builtin_ctzll(hits));
        if (at + m <= n && Verify(text + at))
            return at;
    }
    return npos;
}

size_t TLiteralFinder::Find(const char* data, size_t n, size_t from) const
{
    const size_t m = fLiteral.size();
    if (m == 0 || n < m || from > n - m)
        return npos;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* literal = reinterpret_cast<const unsigned char*>(fLiteral.data());
    size_t i = from;
    if (fKind < 0) {
        for (; i + m <= n; ++i)
            if (fFold[t[i]] == literal[0] && Verify(t + i))
                return i;
        return npos;
    }
    const int level = sLevelLimit < ProcessorLevel() ? sLevelLimit : ProcessorLevel();
    size_t at = npos;
    switch (fKind) {
    case kOneByte:
        at = literalfind::FindVector<kOneByte>(*this, level, t, n, i);
        break;
    case kCube:
        at = literalfind::FindVector<kCube>(*this, level, t, n, i);
        break;
    default:
        at = literalfind::FindVector<kAnyOf>(*this, level, t, n, i);
        break;
    }
    if (at != npos)
        return at;
    return literalfind::FindByBytes(*this, fFold, literal, t, n, i);
}
