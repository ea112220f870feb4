// CString: the byte string every part of the program passes around. Any byte may occur, the
// length delimits the text (a zero byte is an ordinary byte), and the buffer always carries a
// terminating zero after the last byte so that the text can be handed to C functions.
#pragma once

#include "platform/core/types.h"

#include <cstdarg>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char* text);                 // up to the first zero byte; null gives an empty string
    CString(const char* bytes, int length);    // exactly length bytes
    CString(char ch, int repeat = 1);
    CString(const std::string& s) : fData(s) {}
    CString(std::string&& s) : fData(std::move(s)) {}
    CString(std::string_view s) : fData(s) {}
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text);
    CString& operator=(char ch);

    // Length and access
    int GetLength() const { return static_cast<int>(fData.size()); }
    bool IsEmpty() const { return fData.empty(); }
    void Empty() { fData.clear(); }
    char GetAt(int index) const { return fData.at(static_cast<size_t>(index)); }
    void SetAt(int index, char ch) { fData.at(static_cast<size_t>(index)) = ch; }
    char operator[](int index) const { return GetAt(index); }
    operator const char*() const { return fData.c_str(); }   // zero-terminated view of the bytes
    const char* GetString() const { return fData.c_str(); }
    const std::string& str() const { return fData; }
    std::string& str() { return fData; }

    // Raw buffer access: GetBuffer gives room for at least minLength bytes; ReleaseBuffer sets
    // the length (a negative length means up to the first zero byte).
    char* GetBuffer(int minLength = 0);
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    // Concatenation
    CString& operator+=(const CString& s) { fData += s.fData; return *this; }
    CString& operator+=(const char* text);
    CString& operator+=(char ch) { fData.push_back(ch); return *this; }
    void Append(const char* bytes, int length);
    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, const char* b);
    friend CString operator+(const char* a, const CString& b);
    friend CString operator+(const CString& a, char b);

    // Comparison: byte-wise (Compare) or without case for ASCII letters (CompareNoCase).
    int Compare(const char* text) const;
    int Compare(const CString& s) const;
    int CompareNoCase(const char* text) const;
    friend bool operator==(const CString& a, const CString& b) { return a.fData == b.fData; }
    friend bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
    friend bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.fData < b.fData; }

    // Extraction
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString SpanIncluding(const char* set) const;
    CString SpanExcluding(const char* set) const;

    // Searching: positions are 0-based; -1 when not found.
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* set) const;

    // Changing
    void MakeUpper();
    void MakeLower();
    void MakeReverse();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim() { TrimRight(); return TrimLeft(); }
    CString& TrimLeft(char ch);
    CString& TrimRight(char ch);
    CString& TrimLeft(const char* set);
    CString& TrimRight(const char* set);
    int Replace(char from, char to);
    int Replace(const char* from, const char* to);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);

    // printf-style formatting; arguments must be plain values (pass a CString as (const char*)).
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

    // Loads string resource id; returns false (and leaves the string empty) when there is none.
    // Defined with the string table (resources/strings.cpp).
    bool LoadString(UINT id);

private:
    std::string fData;
};

typedef CString CStringA;
