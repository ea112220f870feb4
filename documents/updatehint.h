// CUpdateHint: what a document tells its views about a change, passed by address beside a hint
// code to the update of all views. Documents build it as a local value; it lives only for that
// call.
#pragma once

#include "platform/core/cobject.h"

#include <cstdint>

// Hint codes: the second argument of the update of all views.
enum etUpdateHintCode {
    kHintEverything = 0,             // anything may have changed; with a hint: the given lines
    kHintLayout = 1,                 // rebuild the layout and the whole display
    kHintLinesChanged = 2,           // lines changed or arrived in the cache (first line, count)
    kHintLinesDeleted = 3,           // first line, count
    kHintLinesInserted = 4,          // first line, count
    kHintLinesChangedFromColumn = 5, // first line, count, column
    kHintLinesUnavailable = 6,       // lines a view asked for cannot be provided now
    kHintFontChanged = 11            // the document's font changed
};

class CUpdateHint : public CObject {
public:
    CUpdateHint() = default;
    CUpdateHint(int32_t firstLine, int32_t count, int32_t column = 0, int16_t character = 0)
        : fFirstLine(firstLine), fCount(count), fColumn(column), fCharacter(character)
    {
    }
    ~CUpdateHint() override = default;

    int32_t fFirstLine = 0;   // first line concerned
    int32_t fCount = 0;       // number of lines concerned
    int32_t fColumn = 0;      // first column concerned (lines changed from a column); 0 otherwise
    int16_t fCharacter = 0;   // the character of a one-character insertion; 0 otherwise
};
