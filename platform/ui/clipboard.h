// The system clipboard, text only. Text is bytes in Windows ANSI (code page 1252) on this side;
// the clipboard holds Unicode text, converted at this edge. The owner's text can be rendered
// late: it is built only when another program (or this one) asks for it.
#pragma once

#include <functional>
#include <string>

namespace sysclip {

// Puts a text on the clipboard whose bytes are made by render when someone asks for them (at
// most once per offer). Replaces what the clipboard held.
void OfferText(std::function<std::string()> render);
// Puts the text on the clipboard at once.
void SetText(const std::string& bytes);
// Empties the clipboard.
void Empty();
// Whether the clipboard offers text.
bool HasText();
// The clipboard's text as ANSI bytes (characters outside the code page become '?'); false when it
// offers none.
bool GetText(std::string& bytes);
// Whether the clipboard's content is this program's last offer.
bool OwnsContent();
// Called whenever the clipboard's content changes, also by this program's own calls; null
// removes the handler.
void SetChangeHandler(std::function<void()> handler);

// ANSI bytes to Unicode and back (bytes with no character map to themselves).
std::u16string AnsiToUtf16(const std::string& bytes);
std::string Utf16ToAnsi(const std::u16string& text);

} // namespace sysclip
