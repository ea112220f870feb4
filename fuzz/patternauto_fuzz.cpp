// Runs arbitrary patterns through the pattern automaton and checks it against the backtracking
// matcher: the same first match, end and groups on every line, and, over the lines as one buffer,
// the first line that holds a match. Input: one mode byte (bit 0: case-blind, bit 1: HP Roman-8
// case table, bits 2-7: where matching starts on each line), then the pattern up to the first
// 0xFF byte, then the text: lines ended by CR or LF.
#include "foundation/charset.h"
#include "foundation/pattern.h"
#include "foundation/patternauto.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const unsigned mode = data[0];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const size_t restLength = size - 1;
    size_t patternLength = restLength;
    if (const void* split = memchr(rest, 0xFF, restLength))
        patternLength = static_cast<size_t>(static_cast<const char*>(split) - rest);
    const size_t textOffset = patternLength < restLength ? patternLength + 1 : restLength;
    // A heap copy of exactly the text's bytes, so that a read past its end is caught.
    const size_t textLength = restLength - textOffset;
    char* text = static_cast<char*>(malloc(textLength + 1));
    memcpy(text, rest + textOffset, textLength);

    CShift ansi(kShiftWindowsANSI);
    CShift roman8(kShiftHPRoman8);
    const CShift* shift = (mode & 1) ? ((mode & 2) ? &roman8 : &ansi) : nullptr;
    int groupCount = 0, anchoredStart = 0, anchoredEnd = 0, consumes = 0;
    DWORD* cells = MakePattern(rest, static_cast<int>(patternLength), nullptr, &groupCount, shift, &anchoredStart,
                               &anchoredEnd, &consumes);
    if (!cells) {
        free(text);
        return 0;
    }
    TPatternAutomaton automaton(cells);
    Require(automaton.Usable());

    size_t firstMatching = TPatternAutomaton::npos;
    for (size_t start = 0; start <= textLength;) {
        size_t end = start;
        while (end < textLength && text[end] != '\n' && text[end] != '\r')
            ++end;
        const int length = static_cast<int>(end - start);
        const char* line = text + start;
        for (int from : {0, length > 0 ? static_cast<int>(mode >> 2) % (length + 1) : 0}) {
            const char* starts[kPatternGroupSlots] = {};
            const char* ends[kPatternGroupSlots] = {};
            const char* expectedStarts[kPatternGroupSlots] = {};
            const char* expectedEnds[kPatternGroupSlots] = {};
            const char* matchEnd = nullptr;
            const char* expectedEnd = nullptr;
            const char* found = automaton.Match(line, length, from, length, &matchEnd, starts, ends);
            const char* expected =
                GrepMatchString(line, length, from, length, cells, &expectedEnd, expectedStarts, expectedEnds);
            Require(found == expected);
            if (found) {
                Require(matchEnd == expectedEnd);
                for (int g = 0; g < groupCount && g < kPatternGroupSlots; ++g)
                    Require(starts[g] == expectedStarts[g] && ends[g] == expectedEnds[g]);
                if (from == 0 && length > 0 && firstMatching == TPatternAutomaton::npos)
                    firstMatching = start;
            }
        }
        if (end >= textLength)
            break;
        start = end + 1;
    }
    if (automaton.FindsLines()) {
        const size_t found = automaton.FindLine(text, textLength, 0);
        Require(found == firstMatching);
        if (found != TPatternAutomaton::npos) {
            // The line found, matched right after the scan that found it (from what the scan kept).
            size_t end = found;
            while (end < textLength && text[end] != '\n' && text[end] != '\r')
                ++end;
            const int length = static_cast<int>(end - found);
            const char* starts[kPatternGroupSlots] = {};
            const char* ends[kPatternGroupSlots] = {};
            const char* matchEnd = nullptr;
            const char* expectedEnd = nullptr;
            const char* matched = automaton.Match(text + found, length, 0, length, &matchEnd, starts, ends, true);
            Require(matched == GrepMatchString(text + found, length, 0, length, cells, &expectedEnd, nullptr, nullptr));
            Require(!matched || matchEnd == expectedEnd);
        }
    }
    free(cells);
    free(text);
    return 0;
}
