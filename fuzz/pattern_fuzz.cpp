// Compiles arbitrary patterns, checks the compiled cells are well formed, matches them against a
// short line and builds a replacement from the groups. Input: one mode byte (bit 0: case-blind,
// bit 1: HP Roman-8 case table, bits 2-7: where the pattern ends), then pattern and line.
#include "foundation/charset.h"
#include "foundation/pattern.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

// Walks the cells as the matcher does; every element must lie inside the 2048 cells.
void CheckCells(const DWORD* cells, int groupCount)
{
    int i = 0;
    int groups = 0;
    while (cells[i] != kPatternEnd) {
        Require(i < kPatternCells - 1);
        DWORD c = cells[i];
        if (c == kPatternStar || c == kPatternPlus || c == kPatternOptional) {
            ++i;
            DWORD operand = cells[i];
            Require(operand != kPatternEnd && operand != kPatternStartAnchor &&
                    operand != kPatternEndAnchor && operand != kPatternGroupStart &&
                    operand != kPatternGroupEnd && operand != kPatternStar &&
                    operand != kPatternPlus && operand != kPatternOptional);
            continue;
        }
        if (c == kPatternSet) {
            i += 1 + kPatternSetCells;
            continue;
        }
        if (c == kPatternGroupStart)
            ++groups;
        Require(c == kPatternAnyByte || c == kPatternStartAnchor || c == kPatternEndAnchor ||
                c == kPatternGroupStart || c == kPatternGroupEnd || c <= 0xFF);
        ++i;
    }
    Require(i < kPatternCells);
    Require(groups + 1 == groupCount && groupCount <= kPatternMaxGroups + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned mode = data[0];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    int restLength = static_cast<int>(size - 1);
    int patternLength = restLength;
    // The pattern ends at the first 0xFF byte; what follows is the line.
    if (const void* split = memchr(rest, 0xFF, static_cast<size_t>(restLength)))
        patternLength = static_cast<int>(static_cast<const char*>(split) - rest);
    std::vector<char> pattern(rest, rest + patternLength);
    int lineOffset = patternLength < restLength ? patternLength + 1 : restLength;
    std::vector<char> line(rest + lineOffset, rest + restLength);

    CShift ansi(kShiftWindowsANSI);
    CShift roman8(kShiftHPRoman8);
    const CShift* shift = (mode & 1) ? ((mode & 2) ? &roman8 : &ansi) : nullptr;

    int groupCount = -1, anchoredStart = -1, anchoredEnd = -1, consumes = -1;
    DWORD* cells = MakePattern(pattern.data(), patternLength, nullptr, &groupCount, shift,
                               &anchoredStart, &anchoredEnd, &consumes);
    std::vector<DWORD> own(kPatternCells, 0xA5A5A5A5);
    DWORD* again = MakePattern(pattern.data(), patternLength, own.data(), &groupCount, shift,
                               &anchoredStart, &anchoredEnd, &consumes);
    Require((cells == nullptr) == (again == nullptr));
    if (!cells)
        return 0;
    Require(memcmp(cells, own.data(), kPatternCells * sizeof(DWORD)) == 0);
    CheckCells(cells, groupCount);

    // Exactly as many group slots as the pattern reports, so that a write beyond them is caught.
    int length = static_cast<int>(line.size());
    if (length > 64)
        length = 64;
    std::vector<const char*> starts(static_cast<size_t>(groupCount), nullptr);
    std::vector<const char*> ends(static_cast<size_t>(groupCount), nullptr);
    // A heap copy of exactly the line's bytes, so that a read past its end is caught.
    char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (length > 0)
        memcpy(text, line.data(), static_cast<size_t>(length));
    int from = length > 0 ? static_cast<int>(mode >> 2) % (length + 1) : 0;
    const char* matchEnd = nullptr;
    const char* found = GrepMatchString(text, length, from, length, cells, &matchEnd,
                                        starts.data(), ends.data());
    if (found) {
        Require(matchEnd != nullptr && matchEnd >= found - 1 && matchEnd <= text + (length ? length - 1 : 0));
        Require(starts[0] == found);
        char output[40];
        SubstituteSubpatterns(output, sizeof output, pattern.data(), patternLength, starts.data(),
                              ends.data(), groupCount, '\\');
    }
    free(text);
    free(cells);
    return 0;
}
