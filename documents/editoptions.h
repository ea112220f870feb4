// Options of the host document's edit primitives (deleting, typing), and the update-hint record
// those primitives hand to the views.
#pragma once

#include "view/updatehint.h"

#include <cstdint>

// Whether a change goes to the host at once (only with the value 1).
enum etDocSendToServerOption : int32_t { kDontSendToServer = 0, kSendToServer = 1 };

// Whether the views are told about a change (only with the value 0).
enum etDocUpdateDisplayOption : int32_t { kUpdateDisplay = 0, kDontUpdateDisplay = 1 };

// What a rectangle delete leaves behind: blanks in the removed columns (0) or nothing, the text
// on the right moving left (1).
enum etDocFillWithSpacesOption : int32_t { kFillWithSpaces = 0, kCloseGap = 1 };

// Whether the bracket shown by HighlightMatchFor is scrolled into view (not used).
enum etHighlightScrollOption : int32_t { kHighlightNoScroll = 0, kHighlightScroll = 1 };

// How Goto reads its line: a document line, or a host line number the host translates.
enum etGotoTargetClass : int32_t { kGotoDocumentLine = 0, kGotoHostLineNumber = 1 };
