// Message formatting and small text helpers shared by every part of the program: the formatter
// of string resources with "%1" to "%5", case-blind comparisons, the text form of a font, time
// spans in words, the COBOL change tag, reading numbers and column fields typed by the user, the
// split of a stored password text, colour blending and the shortening of long file names.
#pragma once

#include "platform/core/ctimeval.h"
#include "platform/core/cstring.h"
#include "platform/core/logfont.h"
#include "platform/core/types.h"

// Loads string resource id and replaces "%1" to "%5" by the five texts (a null text inserts
// nothing); "%%" gives "%", a "%" before any other character stays. A text that ends in a full
// stop where the message puts one after it ("%1.", not "%1...") gives the message one stop, not
// two. The output holds at most 512 characters. When the resource does not exist the output is
// left as it was.
void WKFormatMessage(CString& output, UINT id, const char* text1, const char* text2 = nullptr,
                     const char* text3 = nullptr, const char* text4 = nullptr, const char* text5 = nullptr);
// The same substitution on a given text instead of a string resource (a null format gives an
// empty output).
void WKFormatMessageText(CString& output, const char* format, const char* text1, const char* text2 = nullptr,
                         const char* text3 = nullptr, const char* text4 = nullptr, const char* text5 = nullptr);

// A text to be put before a full stop of its own by a message formatted otherwise (a "%s."
// format): the text without its final full stop, when it has one.
CString TextBeforeStop(const char* text);

// Case-blind comparisons; negative, 0 or positive as strcmp. Letters compare by their lower-case
// forms (ASCII); ustrncmp compares at most n characters.
int ustrcmp(const char* a, const char* b);
int ustrncmp(const char* a, const char* b, size_t n);
// Compares n bytes case-blind and returns exactly -1, 0 or 1: each byte is upper-cased (ASCII)
// and the pair compared as signed characters, so bytes 0x80 and above order below ASCII.
int umemcmp(const void* a, const void* b, size_t n);

// The font text form: the 13 numeric fields of the font in declaration order, then the face name,
// separated by commas (at most 255 characters).
void LogfontToString(CString& output, const LOGFONT& font);
// Clears the font, then reads the text form; with fewer than 13 numbers the font stays all zero.
// The face name is cut to 31 characters.
void StringToLogfont(LOGFONT& font, const char* text);

// Appends the span in words ("1 day, 2 hours, 3 minutes") to output.
void VerboseFormatTimeSpan(CString& output, const CTimeSpan& span);
// Appends a millisecond count (whole seconds) in words.
void VerboseFormatTickCountInterval(CString& output, DWORD milliseconds);
// Milliseconds since the given tick count, right across a wrap of the counter.
DWORD TicksSince(DWORD tickCount);

// The COBOL change tag: prefix, today's local date in the numbered format (1 "DDMmmYY",
// 2 "YYMMDD", 3 "MMDDYY", 4 "DDMMYY", 5 "CCYYMMDD", 6 "DDMMMYY"; no date for another number),
// suffix.
CString FormatCOBXTag(int dateFormat, const CString& prefix, const CString& suffix);

// Reads a decimal number with at most `decimals` decimals, blanks around it allowed, and stores
// it scaled by ten to the power of decimals. Returns 1 on success, 0 when the text is not such a
// number or the scaled value does not fit 32 bits. A text without digits reads as 0.
int ScanScaledNumeric(const char* text, long* output, int decimals);
// Reads a column number typed in a column dialog: blanks only give -1 (no column) and true; a
// number from minimum to maximum is stored and gives true; otherwise a warning box is shown
// (string 341 with the minimum, or 343) and the result is false.
bool ConvertColumn(const char* text, int* output, int minimum, int maximum);
// The value as decimal text, in a buffer that the next call overwrites.
const char* FormatLong(long value);

// Splits a stored password text at ";" into up to four fields: the whole text is field 1 when it
// has no ";"; field 4 takes everything after the third ";".
void SplitPasswords(const char* text, CString& field1, CString& field2, CString& field3, CString& field4);

// Colours (red in the low byte).
int AddColorPin(int channel, int delta);
COLORREF TransformColor(COLORREF from, COLORREF to, int step, int steps);
COLORREF LightenColor(COLORREF color, int step, int steps);

// A text longer than n characters becomes its first n/2 characters, "..." and its last n/2.
CString ShortenFilenameForDisplay(const char* text, int n);
