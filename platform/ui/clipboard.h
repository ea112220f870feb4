// The system clipboard's text, in the program's bytes (code page 1252 at the edge).
#pragma once

#include "platform/core/cstring.h"

// Puts the text on the clipboard; lines are separated by "\n".
void SetClipboardText(const CString& text);
// The clipboard's text (empty when it holds none).
CString GetClipboardText();
