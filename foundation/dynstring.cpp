/*
 * Keeps a byte string of explicit length in one growable heap block. The length, not a zero byte,
 * marks the end, so text may contain zero bytes; a closing zero is kept behind it for C callers.
 * Construction and assignment build the block through InitDynamicString, while appending, padding
 * and cutting go through Resize, which changes the capacity but not the length. A string that has
 * never held text has no block, so the buffer can be null while the length is 0.
 */
#include "foundation/dynstring.h"

#include "foundation/charset.h"
#include "platform/core/charcase.h"
#include "platform/core/cfile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Capacities are in bytes and include the closing zero. A gap of more than 512 unused bytes is
// needed before a block is reduced, which avoids reallocating on small changes.
const int kFirstCapacity = 256;
const int kGrowthStep = 128;
const int kShrinkStep = 512;

// Null counts as empty text, which lets the constructors, appends and comparisons accept it.
int TextLength(const char* text) { return text ? static_cast<int>(strlen(text)) : 0; }

} // namespace

TDynString::TDynString() : fLength(0), fCapacity(0), fBuffer(nullptr) {}

TDynString::TDynString(const char* text) : TDynString() { InitDynamicString(text, TextLength(text)); }

TDynString::TDynString(const char* bytes, int count) : TDynString() { InitDynamicString(bytes, count); }

TDynString::TDynString(const TDynString& other) : TDynString()
{
    InitDynamicString(other.fBuffer, other.fLength);
}

TDynString::~TDynString() { FreeBuffer(); }

void TDynString::FreeBuffer()
{
    free(fBuffer);
    fBuffer = nullptr;
    fLength = 0;
    fCapacity = 0;
}

// Overwrites the fields without freeing, so an existing block must go through FreeBuffer first. A
// count of 0 allocates nothing. A null source with a positive count gives that many zero bytes.
void TDynString::InitDynamicString(const char* bytes, int count)
{
    fBuffer = nullptr;
    fLength = 0;
    fCapacity = 0;
    if (count == 0)
        return;
    // The result leaves room for the closing zero, which calloc supplies: 255 bytes get 256, and
    // 256 bytes get (256 / 128 + 1) * 128 = 384.
    int capacity = count + 1 < kFirstCapacity ? kFirstCapacity : (count / kGrowthStep + 1) * kGrowthStep;
    fBuffer = static_cast<char*>(calloc(static_cast<size_t>(capacity), 1));
    if (!fBuffer)
        AfxThrowMemoryException();
    fCapacity = capacity;
    if (count > 0) {
        if (bytes)
            memcpy(fBuffer, bytes, static_cast<size_t>(count));
        fLength = count;
    }
}

// needed includes the closing zero. Growth rounds up to a multiple of 128, so 257 gives 384, and
// the new tail is zeroed. Any pointer into the old block may be invalid afterwards.
void TDynString::Resize(int needed)
{
    if (needed > fCapacity) {
        int capacity = (needed + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
        char* grown = static_cast<char*>(realloc(fBuffer, static_cast<size_t>(capacity)));
        if (!grown) {
            FreeBuffer();
            AfxThrowMemoryException();
        }
        memset(grown + fCapacity, 0, static_cast<size_t>(capacity - fCapacity));
        fBuffer = grown;
        fCapacity = capacity;
    } else if (fBuffer && fCapacity - needed > kShrinkStep) {
        // Only whole steps of 512 are given back, so the result stays at or above needed: capacity
        // 2048 with 100 needed drops by 1536 to 512.
        int capacity = fCapacity - (fCapacity - needed) / kShrinkStep * kShrinkStep;
        // A block that cannot be made smaller simply stays as it is.
        if (char* smaller = static_cast<char*>(realloc(fBuffer, static_cast<size_t>(capacity)))) {
            fBuffer = smaller;
            fCapacity = capacity;
        }
    }
}

void TDynString::Append(const char* bytes, int count)
{
    if (!bytes || count <= 0)
        return;
    // The bytes may lie inside this string's own buffer, which Resize may move.
    std::string copy;
    if (fBuffer && bytes >= fBuffer && bytes < fBuffer + fCapacity) {
        copy.assign(bytes, static_cast<size_t>(count));
        bytes = copy.data();
    }
    Resize(fLength + count + 1);
    memcpy(fBuffer + fLength, bytes, static_cast<size_t>(count));
    fLength += count;
    fBuffer[fLength] = 0;
}

void TDynString::Concatenate(const TDynString& other) { Append(other.fBuffer, other.fLength); }

void TDynString::Concatenate(const char* text) { Append(text, TextLength(text)); }

TDynString& TDynString::operator+=(const char* text)
{
    Concatenate(text);
    return *this;
}

TDynString& TDynString::operator+=(const TDynString& other)
{
    Concatenate(other);
    return *this;
}

// Returns null, not empty text, while no block exists. The pointer lasts only until the string is
// changed or destroyed.
const char* TDynString::StringRef() const { return fBuffer; }

TDynString::operator const char*() const { return fBuffer; }

// All strings share this one object, so the next call on any of them replaces the text; keep a
// copy if it is needed longer.
CString& TDynString::MakeMFCString() const
{
    static CString shared;
    shared = CString(fBuffer ? fBuffer : "", fLength);
    return shared;
}

TDynString& TDynString::operator=(const TDynString& other)
{
    // Without this test, self-assignment would free the very bytes it is about to copy.
    if (this != &other) {
        FreeBuffer();
        InitDynamicString(other.fBuffer, other.fLength);
    }
    return *this;
}

TDynString& TDynString::operator=(const char* text)
{
    // Copied first: the text may be this string's own buffer.
    std::string copy(text ? text : "");
    FreeBuffer();
    InitDynamicString(copy.data(), static_cast<int>(copy.size()));
    return *this;
}

// Removes spaces only, not tabs or line ends. memmove is needed because source and target overlap.
void TDynString::Ltrim()
{
    int blanks = 0;
    while (blanks < fLength && fBuffer[blanks] == ' ')
        ++blanks;
    if (blanks == 0)
        return;
    memmove(fBuffer, fBuffer + blanks, static_cast<size_t>(fLength - blanks));
    fLength -= blanks;
    fBuffer[fLength] = 0;
}

void TDynString::Rtrim()
{
    int length = fLength;
    while (length > 0 && fBuffer[length - 1] == ' ')
        --length;
    if (length == fLength)
        return;
    fLength = length;
    fBuffer[fLength] = 0;
}

void TDynString::Trim()
{
    Rtrim();
    Ltrim();
}

// Bytes compare as unsigned values and the result is reduced to -1, 0 or 1. If one string begins
// the other, the shorter is lower: "ab" against "abc" gives -1.
int TDynString::CompareBytes(const char* bytes, int count) const
{
    int common = std::min(fLength, count);
    int result = common > 0 ? memcmp(fBuffer, bytes, static_cast<size_t>(common)) : 0;
    if (result != 0)
        return result < 0 ? -1 : 1;
    if (fLength == count)
        return 0;
    return fLength < count ? -1 : 1;
}

int TDynString::Strcmp(const TDynString& other) const { return CompareBytes(other.fBuffer, other.fLength); }

int TDynString::Strcmp(const char* text) const { return CompareBytes(text, TextLength(text)); }

// Case is ignored only in finding the first difference. The order then comes from the original
// bytes as signed values, so "a" (97) ranks above "B" (66).
int TDynString::CompareNoCase(const char* bytes, int count) const
{
    if (fLength == 0 && count == 0)
        return 0;
    if (!fBuffer)
        return -1;
    int i = 0;
    while (i < fLength && i < count &&
           toupper(static_cast<unsigned char>(fBuffer[i])) == toupper(static_cast<unsigned char>(bytes[i])))
        ++i;
    if (i == fLength && i == count)
        return 0;
    signed char mine = static_cast<signed char>(i < fLength ? fBuffer[i] : 0);
    signed char theirs = static_cast<signed char>(i < count ? bytes[i] : 0);
    if (mine != theirs)
        return mine < theirs ? -1 : 1;
    // One ended where the other holds a zero byte.
    return i == fLength ? -1 : 1;
}

int TDynString::Ustrcmp(const TDynString& other) const { return CompareNoCase(other.fBuffer, other.fLength); }

int TDynString::Ustrcmp(const char* text) const { return CompareNoCase(text, TextLength(text)); }

int TDynString::GetLength() const { return fLength; }

int TDynString::Length() const { return fLength; }

TDynString TDynString::Left(int count) const
{
    if (count <= 0)
        return TDynString();
    return TDynString(fBuffer, std::min(count, fLength));
}

// Both positions count from 0 and end is included: Mid(1, 3) of "ABCDE" is "BCD". An end beyond
// the text is pulled back, which can put it before start, hence the second check.
TDynString TDynString::Mid(int start, int end) const
{
    if (start < 0)
        start = 0;
    if (start > fLength || end < start)
        return TDynString();
    if (end >= fLength)
        end = fLength - 1;
    if (end < start)
        return TDynString();
    return TDynString(fBuffer + start, end - start + 1);
}

TDynString TDynString::Right(int count) const
{
    if (count <= 0)
        return TDynString();
    count = std::min(count, fLength);
    return TDynString(fBuffer + fLength - count, count);
}

// Fills the field from start to end inclusive, cutting a longer source and padding a shorter one
// with blanks: "ABCDE" with SetMid(1, 3, "x") becomes "Ax  E". A start equal to the length
// appends.
TDynString& TDynString::SetMid(int start, int end, const char* source)
{
    if (start < 0 || start > fLength || end < start)
        return *this;
    // Copied first because the source may lie in this buffer, which Extend may move.
    std::string copy(source ? source : "");
    if (end >= fLength)
        Extend(end + 1);
    int room = end - start + 1;
    int count = std::min(room, static_cast<int>(copy.size()));
    memcpy(fBuffer + start, copy.data(), static_cast<size_t>(count));
    memset(fBuffer + start + count, ' ', static_cast<size_t>(room - count));
    return *this;
}

// Only shortens; a length at or above the current one changes nothing. Resize may reduce the block
// here but keeps room for the closing zero.
void TDynString::Truncate(int length)
{
    if (length < 0 || length >= fLength)
        return;
    fLength = length;
    Resize(length + 1);
    fBuffer[length] = 0;
}

void TDynString::Extend(int length)
{
    if (length > fLength) {
        Resize(length + 1);
        memset(fBuffer + fLength, ' ', static_cast<size_t>(length - fLength));
        fLength = length;
        fBuffer[length] = 0;
    } else if (length < fLength) {
        Truncate(length);
    }
}

// Discards the old text and returns zeroed bytes for the caller to fill. The length counts them
// all at once, however many are written.
char* TDynString::GetBufferSetLength(int length)
{
    if (length < 0)
        length = 0;
    Resize(length + 1);
    memset(fBuffer, 0, static_cast<size_t>(length) + 1);
    fLength = length;
    return fBuffer;
}

// Keeps the block for reuse, unlike FreeBuffer.
void TDynString::Empty()
{
    if (fBuffer)
        memset(fBuffer, 0, static_cast<size_t>(fLength));
    fLength = 0;
}

bool TDynString::operator==(const char* text) const { return Strcmp(text) == 0; }

bool TDynString::operator==(const TDynString& other) const { return Strcmp(other) == 0; }

bool TDynString::operator!=(const char* text) const { return Strcmp(text) != 0; }

bool TDynString::operator!=(const TDynString& other) const { return Strcmp(other) != 0; }

void TDynString::SetString(const char* bytes, int count)
{
    if (count < 0 || !bytes)
        count = 0;
    // Also taken when there is no block yet. The copy is made before the free because the bytes
    // may belong to this string; the other branch uses memmove for the same reason.
    if (count + 1 >= fCapacity) {
        std::string copy(bytes ? bytes : "", static_cast<size_t>(count));
        FreeBuffer();
        InitDynamicString(copy.data(), count);
    } else {
        memmove(fBuffer, bytes, static_cast<size_t>(count));
        fLength = count;
        fBuffer[count] = 0;
    }
}

bool TDynString::IsEmpty() const { return fLength == 0; }

void TDynString::Upshift()
{
    if (fBuffer)
        CharUpperBuffA(fBuffer, static_cast<DWORD>(fLength));
}

void TDynString::Downshift()
{
    if (fBuffer)
        CharLowerBuffA(fBuffer, static_cast<DWORD>(fLength));
}

void TDynString::TranslateInto(const TCharsetTranslator* translator)
{
    if (!translator || fLength == 0)
        return;
    // Allows three output bytes for each input byte. produced carries that room in and the output
    // count back, whose sign is dropped before the text is replaced.
    std::vector<char> scratch(static_cast<size_t>(fLength) * 3);
    int produced = static_cast<int>(scratch.size());
    translator->FromWindows(fBuffer, fLength, scratch.data(), produced);
    SetString(scratch.data(), produced < 0 ? -produced : produced);
}

void TDynString::TranslateFrom(const TCharsetTranslator* translator)
{
    if (!translator || fLength == 0)
        return;
    std::vector<char> scratch(static_cast<size_t>(fLength) * 3);
    int produced = static_cast<int>(scratch.size());
    translator->ToWindows(fBuffer, fLength, scratch.data(), produced);
    SetString(scratch.data(), produced < 0 ? -produced : produced);
}

int TDynString::Pos(const TDynString& pattern) const { return Pos(pattern.fBuffer, pattern.fLength); }

// Returns an offset from 0, or -1. The order of the checks matters: an empty string gives -1 even
// for an empty pattern, while other strings give 0 for it. Searching by length lets zero bytes
// match too.
int TDynString::Pos(const char* pattern, int patternLength) const
{
    if (fLength == 0 || fLength < patternLength)
        return -1;
    if (!pattern || patternLength <= 0)
        return 0;
    const char* begin = fBuffer;
    const char* end = fBuffer + fLength;
    const char* found = std::search(begin, end, pattern, pattern + patternLength);
    return found == end ? -1 : static_cast<int>(found - fBuffer);
}
