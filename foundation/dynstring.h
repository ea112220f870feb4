// TDynString: the growable byte string of the scripting machinery and of the commands scripts
// build. It carries an explicit length, so it may hold zero bytes, keeps a zero byte after its
// contents, and grows in steps of 128 bytes.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

class TCharsetTranslator;

class TDynString {
public:
    TDynString();
    TDynString(const char* text);                 // zero-terminated; null gives an empty string
    TDynString(const char* bytes, int count);     // zero bytes kept
    TDynString(const TDynString& other);
    virtual ~TDynString();

    virtual void Concatenate(const TDynString& other);
    virtual void Concatenate(const char* text);
    virtual TDynString& operator+=(const char* text);
    virtual TDynString& operator+=(const TDynString& other);
    // The buffer (null for a string that never held a value).
    virtual const char* StringRef() const;
    virtual operator const char*() const;
    // A copy of the bytes in one program-wide CString, overwritten by the next call.
    virtual CString& MakeMFCString() const;
    virtual TDynString& operator=(const TDynString& other);
    virtual TDynString& operator=(const char* text);
    // Remove leading, trailing or both blanks (0x20 only).
    virtual void Ltrim();
    virtual void Rtrim();
    virtual void Trim();
    // -1, 0 or 1 comparing unsigned bytes; on a common prefix the shorter string is smaller.
    virtual int Strcmp(const TDynString& other) const;
    virtual int Strcmp(const char* text) const;
    // 0 when equal regardless of letter case; otherwise -1 or 1 by the stored bytes.
    virtual int Ustrcmp(const TDynString& other) const;
    virtual int Ustrcmp(const char* text) const;
    virtual int GetLength() const;
    virtual int Length() const;
    virtual TDynString Left(int count) const;
    // Bytes start..end inclusive, cut at the end of the string.
    virtual TDynString Mid(int start, int end) const;
    virtual TDynString Right(int count) const;
    // Overwrites bytes start..end with source, cut or padded with blanks to that width.
    virtual TDynString& SetMid(int start, int end, const char* source);
    virtual void Truncate(int length);
    // Pads with blanks up to length, or cuts to it.
    virtual void Extend(int length);
    // Sets the length, zero-fills the buffer and returns it for the caller to fill.
    virtual char* GetBufferSetLength(int length);
    virtual void Empty();
    virtual bool operator==(const char* text) const;
    virtual bool operator==(const TDynString& other) const;
    virtual bool operator!=(const char* text) const;
    virtual bool operator!=(const TDynString& other) const;
    virtual void SetString(const char* bytes, int count);
    virtual bool IsEmpty() const;
    // Windows ANSI upper and lower case over the whole length.
    virtual void Upshift();
    virtual void Downshift();
    // From Windows into the translator's host character set, and back.
    virtual void TranslateInto(const TCharsetTranslator* translator);
    virtual void TranslateFrom(const TCharsetTranslator* translator);
    // Offset of the first occurrence of the bytes, or -1.
    virtual int Pos(const TDynString& pattern) const;
    virtual int Pos(const char* pattern, int patternLength) const;

    int GetCapacity() const { return fCapacity; }

protected:
    virtual void InitDynamicString(const char* bytes, int count);
    virtual void Resize(int needed);

private:
    void FreeBuffer();
    int CompareBytes(const char* bytes, int count) const;
    int CompareNoCase(const char* bytes, int count) const;
    void Append(const char* bytes, int count);

    int fLength;
    int fCapacity;
    char* fBuffer;
};
