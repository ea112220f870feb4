/*
 * Implements the byte string on top of one std::string, which holds both the bytes and the length.
 * Most members turn int arguments into valid std::string offsets first, by clamping or an early
 * return, and turn npos back into -1 or the full length. Null text pointers are mostly taken as
 * empty text. Direct writing goes through GetBuffer and then ReleaseBuffer, which sets the final
 * length. Members taking a plain char pointer stop at its first zero byte, while those with a
 * length keep zero bytes.
 */
#include "platform/core/cstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

CString::CString(const char* text) : fData(text ? text : "") {}

CString::CString(const char* bytes, int length)
{
    if (bytes && length > 0)
        fData.assign(bytes, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat)
{
    if (repeat > 0)
        fData.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(const char* text)
{
    fData = text ? text : "";
    return *this;
}

CString& CString::operator=(char ch)
{
    fData.assign(1, ch);
    return *this;
}

char* CString::GetBuffer(int minLength)
{
    if (minLength > GetLength()) {
        // Keep the current length; only make room (the caller sets the length with ReleaseBuffer).
        fData.reserve(static_cast<size_t>(minLength));
        size_t oldLen = fData.size();
        // From here GetLength() reports minLength until ReleaseBuffer cuts the string back. With
        // "abc" and a minLength of 10, the length is 10 and seven zero bytes follow the text.
        fData.resize(static_cast<size_t>(minLength));
        std::fill(fData.begin() + static_cast<long>(oldLen), fData.end(), '\0');
    }
    return fData.data();
}

char* CString::GetBufferSetLength(int length)
{
    fData.resize(static_cast<size_t>(std::max(length, 0)));
    return fData.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // The scan is bounded by the current size, so a buffer filled to the last byte without a zero
    // keeps its whole length.
    if (newLength < 0)
        newLength = static_cast<int>(strnlen(fData.c_str(), fData.size()));
    // This can shorten the string but not lengthen it: a newLength beyond the current length
    // leaves the length as it is.
    fData.resize(static_cast<size_t>(std::min<int>(newLength, GetLength())));
}

CString& CString::operator+=(const char* text)
{
    if (text)
        fData += text;
    return *this;
}

void CString::Append(const char* bytes, int length)
{
    if (bytes && length > 0)
        fData.append(bytes, static_cast<size_t>(length));
}

CString operator+(const CString& a, const CString& b) { return CString(a.fData + b.fData); }
CString operator+(const CString& a, const char* b) { CString r(a); r += b; return r; }
CString operator+(const char* a, const CString& b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, char b) { CString r(a); r += b; return r; }

int CString::Compare(const char* text) const
{
    const char* t = text ? text : "";
    // The explicit CString selects the other overload; passing t itself would call this one again
    // without end.
    return Compare(CString(t));
}

int CString::Compare(const CString& s) const
{
    int c = fData.compare(s.fData);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* text) const
{
    const char* t = text ? text : "";
    size_t n = strlen(t);
    size_t common = std::min(n, fData.size());
    for (size_t i = 0; i < common; ++i) {
        // tolower is defined for unsigned char values and EOF, so a negative char must be
        // converted before the call.
        int a = tolower(static_cast<unsigned char>(fData[i]));
        int b = tolower(static_cast<unsigned char>(t[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    // The common part is equal, so the shorter text sorts first: "abcd" against "ABC" gives 1.
    if (fData.size() == n)
        return 0;
    return fData.size() < n ? -1 : 1;
}

CString CString::Left(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CString(fData.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CString(fData.substr(fData.size() - static_cast<size_t>(count)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const
{
    first = std::clamp(first, 0, GetLength());
    // The limit for count depends on the clamped first, so the order matters. For "abcdef", Mid(4,
    // 6) gets a count of 2, and Mid(-3, 2) starts at 0 with its count unchanged, giving "ab".
    count = std::clamp(count, 0, GetLength() - first);
    return CString(fData.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::SpanIncluding(const char* set) const
{
    // No byte outside the set means the whole string qualifies. With a null or empty set the first
    // byte already fails, so the result is empty; SpanExcluding returns the whole string in that
    // case.
    size_t n = fData.find_first_not_of(set ? set : "");
    return Left(n == std::string::npos ? GetLength() : static_cast<int>(n));
}

CString CString::SpanExcluding(const char* set) const
{
    size_t n = fData.find_first_of(set ? set : "");
    return Left(n == std::string::npos ? GetLength() : static_cast<int>(n));
}

int CString::Find(char ch, int start) const
{
    if (start < 0 || start >= GetLength())
        return -1;
    size_t p = fData.find(ch, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* sub, int start) const
{
    // Unlike the char overload, a start equal to the length is allowed, so an empty sub is found
    // at the very end.
    if (!sub || start < 0 || start > GetLength())
        return -1;
    size_t p = fData.find(sub, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char ch) const
{
    size_t p = fData.rfind(ch);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char* set) const
{
    if (!set)
        return -1;
    size_t p = fData.find_first_of(set, 0, strlen(set));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

void CString::MakeUpper()
{
    for (char& c : fData)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
}

void CString::MakeLower()
{
    for (char& c : fData)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

void CString::MakeReverse() { std::reverse(fData.begin(), fData.end()); }

static bool IsBlankByte(char c)
{
    // A fixed list keeps trimming independent of the process locale, which isspace would follow.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

CString& CString::TrimLeft()
{
    size_t i = 0;
    while (i < fData.size() && IsBlankByte(fData[i]))
        ++i;
    fData.erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    size_t n = fData.size();
    while (n > 0 && IsBlankByte(fData[n - 1]))
        --n;
    fData.resize(n);
    return *this;
}

CString& CString::TrimLeft(char ch)
{
    size_t i = 0;
    while (i < fData.size() && fData[i] == ch)
        ++i;
    fData.erase(0, i);
    return *this;
}

CString& CString::TrimRight(char ch)
{
    size_t n = fData.size();
    while (n > 0 && fData[n - 1] == ch)
        --n;
    fData.resize(n);
    return *this;
}

CString& CString::TrimLeft(const char* set)
{
    // npos means that all bytes belong to the set, or that there are none, and the string ends up
    // empty. A null or empty set matches nothing and removes nothing.
    size_t p = fData.find_first_not_of(set ? set : "");
    fData.erase(0, p == std::string::npos ? fData.size() : p);
    return *this;
}

CString& CString::TrimRight(const char* set)
{
    size_t p = fData.find_last_not_of(set ? set : "");
    fData.resize(p == std::string::npos ? 0 : p + 1);
    return *this;
}

int CString::Replace(char from, char to)
{
    int count = 0;
    for (char& c : fData)
        if (c == from) {
            c = to;
            ++count;
        }
    return count;
}

int CString::Replace(const char* from, const char* to)
{
    // An empty pattern matches at any position, so with an empty replacement the loop below would
    // never advance.
    if (!from || !*from)
        return 0;
    // Copies let from and to point into this string's own buffer, which the loop changes.
    std::string f(from), t(to ? to : "");
    int count = 0;
    size_t pos = 0;
    while ((pos = fData.find(f, pos)) != std::string::npos) {
        fData.replace(pos, f.size(), t);
        // Skipping the inserted text keeps it from being searched again: replacing "a" by "aa" in
        // "aa" gives "aaaa" and a count of 2.
        pos += t.size();
        ++count;
    }
    return count;
}

int CString::Remove(char ch)
{
    size_t before = fData.size();
    fData.erase(std::remove(fData.begin(), fData.end(), ch), fData.end());
    return static_cast<int>(before - fData.size());
}

int CString::Insert(int index, char ch)
{
    index = std::clamp(index, 0, GetLength());
    fData.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* text)
{
    index = std::clamp(index, 0, GetLength());
    if (text)
        fData.insert(static_cast<size_t>(index), text);
    return GetLength();
}

int CString::Delete(int index, int count)
{
    // A negative index becomes 0 without shortening count, so Delete(-2, 3) removes the first
    // three bytes. A count past the end removes up to the end.
    if (index < 0)
        index = 0;
    if (index < GetLength() && count > 0)
        fData.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args)
{
    va_list copy;
    // The measuring pass uses up its argument list, so it runs on a copy and args stays fresh for
    // the second pass.
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        fData.clear();
        return;
    }
    // The extra byte takes the terminating zero, which assign leaves out. Since the string changes
    // after formatting is done, its own text may be among the arguments.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    vsnprintf(buf.data(), buf.size(), format, args);
    fData.assign(buf.data(), static_cast<size_t>(n));
}

