// The line matchers on arbitrary patterns and lines: plain, whole-word, host-editor patterns and
// regular expressions, forward from every position. Input: a flags byte (kind in the low two bits,
// 4 case-blind, 8 whole words), a pattern length byte, the pattern, then the line.
#include "documents/strsearch.h"
#include "foundation/charset.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const CShift shift(kShiftWindowsANSI);
    int flags = data[0];
    int kind = flags & 3;
    if (kind == 3)
        kind = kLFSPlainString;
    size_t patternLength = data[1];
    if (patternLength > size - 2)
        patternLength = size - 2;
    const char* pattern = reinterpret_cast<const char*>(data + 2);
    const char* text = pattern + patternLength;
    int length = static_cast<int>(size - 2 - patternLength);
    std::unique_ptr<TStringSearch> matcher(kind == kLFSRegularExpression ? new TRegularExpressionSearch
                                                                         : new TStringSearch);
    if (!matcher->PrepareMatch(pattern, static_cast<int>(patternLength), static_cast<tLFSPatternType>(kind),
                               (flags & 4) != 0, &shift, (flags & 8) != 0, nullptr, nullptr, -1, -1))
        return 0;
    for (int from = 0; from <= length; ++from) {
        int start = -1, end = -1;
        if (matcher->Match(text, length, from, length, start, end)) {
            if (start < from || start > length || end < start - 1 || end >= length)
                abort();
        }
    }
    return 0;
}
