// TCoreRorudLine: one line of text with its change tag, a holder's word and its colouring runs.
// TRCAddress: a line/column position in a document.
#pragma once

#include "platform/core/cstring.h"

class CStyleRunList;

class TCoreRorudLine {
public:
    TCoreRorudLine();
    TCoreRorudLine(int count, const char* bytes);
    explicit TCoreRorudLine(const char* text);
    TCoreRorudLine(const TCoreRorudLine& other);
    explicit TCoreRorudLine(const TCoreRorudLine* other);
    TCoreRorudLine& operator=(const TCoreRorudLine& other);
    TCoreRorudLine& operator=(const CString& text);
    virtual ~TCoreRorudLine();

    // The text
    const CString& GetText() const { return fText; }
    CString& GetText() { return fText; }
    int GetLength() const { return fText.GetLength(); }
    const char* GetBytes() const { return fText; }

    // Edits of the text; none of them touches tag, extra word or runs.
    void Truncate(int length);
    void LeftTruncate(int count);
    void Extend(int length);
    void InsertChar(char ch, int position);
    void DeleteCharBefore(int position);
    void Append(const char* text);
    void ReplaceSubstring(const char* bytes, int start, int count, int newLength);

    // The 8-byte change tag: present when its first byte is not zero.
    int GetTag(char* buffer) const;
    int GetTag(CString& tag) const;
    void SetTag(const char* tag);
    bool HasTag() const { return fTag[0] != 0; }

    // The holder's word.
    long GetExtra() const { return fExtra; }
    void SetExtra(int32_t extra) { fExtra = extra; }

    // Colouring runs, owned by the line.
    const CStyleRunList* GetRunInformation() const { return fRuns; }
    CStyleRunList* ModifyRunInformation() { return fRuns; }
    // Takes the list over, freeing the one held before (unless it is the same list).
    void SetRunInformation(CStyleRunList* runs)
    {
        if (runs != fRuns && fRuns)
            FreeRuns();
        fRuns = runs;
    }
    // Frees a line's style runs; the colouring code, which makes them, registers it at start-up.
    using RunsDeleter = void (*)(CStyleRunList* runs);
    static void SetRunsDeleter(RunsDeleter deleter);

    static const int kTagLength = 8;

private:
    void ClearTagAndExtra();

    CString fText;
    char fTag[kTagLength];
    int32_t fExtra;
    CStyleRunList* fRuns;

    void FreeRuns();
    static RunsDeleter fgRunsDeleter;
};

struct TRCAddress {
    int32_t line;
    int32_t column;
};

inline int operator==(TRCAddress a, TRCAddress b) { return a.line == b.line && a.column == b.column; }
inline int operator!=(TRCAddress a, TRCAddress b) { return !(a == b); }
inline int operator<(TRCAddress a, TRCAddress b)
{
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}
inline int operator>(TRCAddress a, TRCAddress b) { return b < a; }
inline int operator<=(TRCAddress a, TRCAddress b) { return !(b < a); }
inline int operator>=(TRCAddress a, TRCAddress b) { return !(a < b); }
