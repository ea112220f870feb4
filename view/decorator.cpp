/*
 * Parses the scheme text from left to right with one pointer, which the helpers move past whatever
 * they accept. Results gather in locals and reach the fields only after the last colour has
 * passed, so a refusal midway leaves the object untouched. Reading stops at that colour's closing
 * bracket; what follows is kept only as part of the stored text.
 */
#include "view/decorator.h"

#include <cstdlib>

namespace {

// Reads an integer at p; false when there is none.
bool ReadNumber(const char*& p, long& value)
{
    char* end = nullptr;
    value = std::strtol(p, &end, 10);
    if (end == p)
        return false;
    p = end;
    return true;
}

bool Expect(const char*& p, char c)
{
    while (*p == ' ')
        ++p;
    if (*p != c)
        return false;
    ++p;
    return true;
}

} // namespace

BOOL CDecorator::SetFromString(const char* text)
{
    if (!text)
        return FALSE;
    const char* p = text;
    if (!Expect(p, '"'))
        return FALSE;
    const char* nameStart = p;
    while (*p && *p != '"')
        ++p;
    if (*p != '"' || p == nameStart)
        return FALSE;
    CString name(nameStart, static_cast<int>(p - nameStart));
    ++p;
    long count = 0;
    if (!Expect(p, ',') || !ReadNumber(p, count) || count != 16)
        return FALSE;
    DWORD colors[16];
    for (DWORD& color : colors) {
        long rgb[3];
        if (!Expect(p, ',') || !Expect(p, '('))
            return FALSE;
        for (int i = 0; i < 3; ++i) {
            if ((i > 0 && !Expect(p, ',')) || !ReadNumber(p, rgb[i]) || rgb[i] < 0 || rgb[i] > 255)
                return FALSE;
        }
        if (!Expect(p, ')'))
            return FALSE;
        // Red takes the low byte: (1,2,3) gives 1 + 512 + 196608 = 197121.
        color = static_cast<DWORD>(rgb[0] | (rgb[1] << 8) | (rgb[2] << 16));
    }
    fName = name;
    fText = text;
    for (int i = 0; i < 16; ++i)
        fColors[i] = colors[i];
    return TRUE;
}
