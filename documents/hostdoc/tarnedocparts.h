// What the host document's source files share (tarnedoc.cpp and tarnedoc_open.cpp): the string
// numbers of their messages, the limits of their requests and the readers of the replies.
#pragma once

#include "foundation/msgformat.h"
#include "platform/core/cstring.h"
#include "protocol/taggedpacket.h"
#include "documents/language.h"

#include <algorithm>
#include <cstdint>

namespace {

// String resources.
const UINT kStrErrorOpening = 4;            // "Error opening %1 on %3: %2."
const UINT kStrCloseAnyway = 9;             // "%1 has not finished %2 the file. ..."
const UINT kStrOpeningTitle = 123;          // "%1 (opening)"
const UINT kStrOutOfMemory = 144;
const UINT kStrOpening = 231;               // "Opening..."
const UINT kStrClosing = 232;               // "Closing..."
const UINT kStrSaving = 240;                // "Saving..."
const UINT kStrCreating = 243;              // "Creating..."
const UINT kStrSavingVerb = 247;            // "saving"
const UINT kStrClosingVerb = 248;           // "closing"
const UINT kStrSetting = 273;               // "Setting..."
const UINT kStrUnableToOpen = 313;          // "Unable to open %1 on %2. (Server error %3)"
const UINT kStrUnableToOpenFile = 5;        // "Unable to open file %1 on %2."
const UINT kStrColumnNoneModified = 462;
const UINT kStrColumnOneModified = 463;
const UINT kStrColumnSomeModified = 464;
const UINT kStrTooManyFiles = 2080;         // "Too many files open. (Server error 32)"
const UINT kStrOpenReplyInvalid = 1400;     // "Open response has an invalid value in a required field."
const UINT kStrReplyInvalid = 1401;         // "The host sent a reply the editor could not use (%1). ..."

const char* const kReadReturnMissingField = "Read return is missing a required field.";
const char* const kOpenResponseMissingField = "Open response is missing a required field.";

const long kPrefetchQuantum = 15;
const int32_t kStandardCapacity = 100;      // words of most tagged requests
const int32_t kTabUpdateCapacity = 1122;    // words of an attribute update with tab stops
const long kLastServerErrorString = 92;

inline CString Decimal(long value)
{
    CString text;
    text.Format("%ld", value);
    return text;
}

// Reads a tag's integer; the default when absent.
inline int32_t IntTag(const TTaggedYarloPacket& packet, int32_t tag, int32_t absent)
{
    int32_t value = absent;
    if (!packet.RetrieveValue(tag, &value))
        return absent;
    return value;
}

// The whole body of a reply as a packet reader.
inline TTaggedYarloPacket Reader(long* body, long bytes)
{
    return TTaggedYarloPacket(body, static_cast<int32_t>(std::max<long>(0, std::min<long>(bytes, INT32_MAX))));
}

// The change tag fills an eight-column area: a host that pads it with blanks names the same tag.
inline bool SameChangeTag(CString a, CString b) { return a.TrimRight(' ') == b.TrimRight(' '); }

// The language code of a tagged host reply: 3 is taken as 6.
inline long NormalLanguageCode(long code) { return code == kLanguageOldRPG ? static_cast<long>(kLanguageRPG) : code; }

// Whether the file name behind the last '/' of the path has an extension: a '.' that is neither
// the first character after the '/' nor the last character of the path.
inline bool HasNameWithExtension(const CString& path, CString* lastComponent)
{
    const int slash = path.ReverseFind('/');
    if (slash < 0)
        return false;
    const int dot = path.ReverseFind('.');
    if (dot <= slash + 1 || dot == path.GetLength() - 1)
        return false;
    if (lastComponent)
        *lastComponent = path.Mid(slash + 1);
    return true;
}

inline bool IsStale(long serial, long earliestValid) { return serial == 0 || serial < earliestValid; }

} // namespace
