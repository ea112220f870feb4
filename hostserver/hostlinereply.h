// A line reply written straight into a session's output: the length prefix, the tagged header,
// the fixed entries and one entry per line, with no body built apart and copied after.
#pragma once

#include "protocol/txcodes.h"

#include <cstddef>
#include <cstdint>

class THostFile;
class THostOutput;

struct TLineReplySpec {
    DWORD tracking = 0;
    int32_t first = 0;               // the first line asked for (lines exist there)
    int32_t count = 0;               // at most this many lines
    size_t budget = 0;               // bytes the whole body may take (at least one line goes)
    bool withFirst = true;           // tagFirstLine entry
    bool withCount = true;           // tagLineCount entry (the number of lines that fitted)
    bool withSerial = false;         // tagRequestSerial entry
    int32_t serial = 0;
    bool withValues = true;          // one tagLineValue entry per line
    int fixedEntries = 2;            // integer entries the budget counts, sent or not
};

// Appends the framed reply to out. False (out as it was) when the body would pass the largest
// message length.
bool AppendLineReply(THostOutput& out, const THostFile& file, const TLineReplySpec& spec);
