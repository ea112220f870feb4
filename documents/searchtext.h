// The text the find commands take from a document: host characters shown as the user sees them,
// and the search text a Find selection command starts from.
#pragma once

#include "foundation/charset.h"
#include "platform/core/cstring.h"

class CTarnvaleDoc;

// The text as the user sees it: host characters made Windows characters.
inline CString ForDisplay(TCharsetTranslator* translator, const CString& text)
{
    return translator ? translator->ToWindows(text.GetString(), text.GetLength()) : text;
}

// Puts the search text of a Find selection command into the search dialog: the text of a
// one-line selection, or, with no selection, the word the user pointed at in the frontmost view
// (used once). Anything else leaves the dialog's text as it was.
void TakeSearchTextFromSelection(CTarnvaleDoc* document);
