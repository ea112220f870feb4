// Options of the host document's edit primitives (deleting, typing), and the update-hint record
// those primitives hand to the views.
#pragma once

#include "documents/updatehint.h"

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

// Whether a copy to the application clipboard comes from a cut (1) or a copy (2).
enum etCutCopyOption : int32_t { kCutOption = 1, kCopyOption = 2 };

// Whether the TABs of a rectangle copied are expanded to spaces (1) or kept (0).
enum etDocExpandTabsOption : int32_t { kKeepTabs = 0, kExpandTabs = 1 };

// The direction of a column shift.
enum etDocShiftLineOption : int32_t { kShiftLeft = 0, kShiftRight = 1 };
