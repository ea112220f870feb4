/*
 * Keeps a line's text as counted bytes, next to a fixed-size tag, a number and a pointer to runs
 * on the heap, and edits the text in place. Copying a line takes text, tag and number but leaves
 * the runs behind, because each line frees its own list. That freeing goes through one function
 * pointer shared by all lines, so the deleter has to be registered before a line holding runs is
 * destroyed or given other runs.
 */
#include "foundation/rorudline.h"


#include <algorithm>
#include <cstring>

TCoreRorudLine::TCoreRorudLine() : fRuns(nullptr) { ClearTagAndExtra(); }

TCoreRorudLine::TCoreRorudLine(int count, const char* bytes) : fText(bytes, count), fRuns(nullptr)
{
    ClearTagAndExtra();
}

TCoreRorudLine::TCoreRorudLine(const char* text) : fText(text), fRuns(nullptr) { ClearTagAndExtra(); }

TCoreRorudLine::TCoreRorudLine(const TCoreRorudLine& other)
    : fText(other.fText), fExtra(other.fExtra), fRuns(nullptr)
{
    memcpy(fTag, other.fTag, kTagLength);
}

TCoreRorudLine::TCoreRorudLine(const TCoreRorudLine* other) : TCoreRorudLine(*other) {}

TCoreRorudLine& TCoreRorudLine::operator=(const TCoreRorudLine& other)
{
    // Without this test, assigning a line to itself would drop its own runs below.
    if (this != &other) {
        fText = other.fText;
        memcpy(fTag, other.fTag, kTagLength);
        fExtra = other.fExtra;
        SetRunInformation(nullptr);
    }
    return *this;
}

TCoreRorudLine& TCoreRorudLine::operator=(const CString& text)
{
    fText = text;
    ClearTagAndExtra();
    SetRunInformation(nullptr);
    return *this;
}

TCoreRorudLine::RunsDeleter TCoreRorudLine::fgRunsDeleter = nullptr;

void TCoreRorudLine::SetRunsDeleter(RunsDeleter deleter) { fgRunsDeleter = deleter; }

void TCoreRorudLine::FreeRuns()
{
    if (fRuns && fgRunsDeleter)
        fgRunsDeleter(fRuns);
    fRuns = nullptr;
}

TCoreRorudLine::~TCoreRorudLine() { FreeRuns(); }

void TCoreRorudLine::ClearTagAndExtra()
{
    memset(fTag, 0, kTagLength);
    fExtra = 0;
}

void TCoreRorudLine::Truncate(int length)
{
    if (length <= 0)
        fText.Empty();
    else if (length < fText.GetLength())
        fText.GetBufferSetLength(length);
}

void TCoreRorudLine::LeftTruncate(int count)
{
    if (count >= fText.GetLength())
        fText.Empty();
    else if (count > 0)
        fText.Delete(0, count);
}

void TCoreRorudLine::Extend(int length)
{
    if (length > fText.GetLength())
        fText += CString(' ', length - fText.GetLength());
}

void TCoreRorudLine::InsertChar(char ch, int position)
{
    // Only the lower bound is clamped here; an insert past the end is left to CString, which
    // appends.
    fText.Insert(std::max(position, 0), ch);
}

void TCoreRorudLine::DeleteCharBefore(int position)
{
    // The position counts the characters before the caret: 3 on "abc" removes the 'c', while 0 and
    // 4 remove nothing.
    if (position >= 1 && position <= fText.GetLength())
        fText.Delete(position - 1, 1);
}

void TCoreRorudLine::Append(const char* text) { fText += text; }

void TCoreRorudLine::ReplaceSubstring(const char* bytes, int start, int count, int newLength)
{
    if (newLength < 0)
        newLength = bytes ? static_cast<int>(strlen(bytes)) : 0;
    if (!bytes)
        newLength = 0;
    int length = fText.GetLength();
    // An empty line ignores start and count and is not padded up to start.
    if (length == 0) {
        if (newLength > 0)
            fText = CString(bytes, newLength);
        return;
    }
    // The gap between the end and start is not filled; callers wanting blanks there call Extend
    // first.
    if (start > length) {
        fText.Append(bytes, newLength);
        return;
    }
    // The range is cut to the text: start -2 with count 3 on "abcde" gives from 0 and to 1, so
    // only the 'a' is replaced.
    int from = std::max(start, 0);
    int to = std::min(length, std::max(from, start + std::max(count, 0)));
    std::string& s = fText.str();
    s.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), bytes ? bytes : "",
              static_cast<size_t>(newLength));
}

int TCoreRorudLine::GetTag(char* buffer) const
{
    if (buffer) {
        if (HasTag())
            memcpy(buffer, fTag, kTagLength);
        else
            memset(buffer, 0, kTagLength);
    }
    return HasTag() ? 1 : 0;
}

int TCoreRorudLine::GetTag(CString& tag) const
{
    if (HasTag())
        tag = CString(fTag, kTagLength);
    else
        tag.Empty();
    return HasTag() ? 1 : 0;
}

void TCoreRorudLine::SetTag(const char* tag)
{
    // A tag whose first byte is not zero must have kTagLength readable bytes, as the copy does not
    // stop at a terminator.
    if (!tag || !*tag)
        memset(fTag, 0, kTagLength);
    else
        memcpy(fTag, tag, kTagLength);
}
