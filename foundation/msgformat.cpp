/*
 * Turns values into display text and parses user text back into values, with case-insensitive
 * comparison and colour blending alongside. Message formatting looks up a string resource and
 * fills its numbered placeholders; the column check uses it, together with the number scanner, to
 * tell the user why an entry was refused. Most helpers keep no state, but FormatLong returns a
 * static buffer that its next call overwrites. The time span functions append to their output,
 * whereas the message and font functions replace it.
 */
#include "foundation/msgformat.h"

#include "foundation/datetime.h"
#include "platform/core/tickcount.h"
#include "platform/ui/msgbox.h"
#include "resources/strings.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxFormattedMessage = 512;
constexpr int kMaxFontText = 255;
constexpr UINT kColumnTooSmall = 341;
constexpr UINT kColumnTooLarge = 343;
constexpr UINT kDaySingular = 1640;     // then plural, and the same for hour, minute, second

// Only A to Z are folded, whatever the locale, so accented letters in an 8-bit code page compare
// as different.
int LowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Whether a text (of that length) ends in a full stop.
bool EndsInStop(const char* text, size_t length)
{
    return text && length > 0 && text[length - 1] == '.';
}

int UpperAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

// Appends the text of string id (singular) or id + 1 (plural) with the number.
void AppendUnit(CString& output, UINT singular, long number)
{
    CString format;
    // Only exactly 1 takes the singular; 0 uses the plural text.
    format.LoadString(number == 1 ? singular : singular + 1);
    // The unit texts hold one "%d" and nothing else to format.
    int at = format.Find("%d");
    if (at >= 0) {
        char digits[24];
        snprintf(digits, sizeof digits, "%ld", number);
        // The number is spliced in by position instead of passing the resource text to a printf
        // function, so its other characters are never read as format codes.
        format = format.Left(at) + digits + format.Mid(at + 2);
    }
    output += format;
}

}  // namespace

void WKFormatMessage(CString& output, UINT id, const char* text1, const char* text2, const char* text3,
                     const char* text4, const char* text5)
{
    const char* format = FindStringResource(id);
    // An unknown id leaves the output as it was.
    if (!format) return;
    WKFormatMessageText(output, format, text1, text2, text3, text4, text5);
}

// Drops one final stop at most, so "Done." becomes "Done" and "Wait..." keeps two. Null gives an
// empty text.
CString TextBeforeStop(const char* text)
{
    const size_t length = text ? strlen(text) : 0;
    return EndsInStop(text, length) ? CString(std::string(text, length - 1)) : CString(text ? text : "");
}

void WKFormatMessageText(CString& output, const char* format, const char* text1, const char* text2,
                         const char* text3, const char* text4, const char* text5)
{
    if (!format) format = "";
    const char* inserts[5] = {text1, text2, text3, text4, text5};
    // The result is built apart and assigned at the end, so the format or an insert may point into
    // the output string itself.
    std::string result;
    for (const char* p = format; *p && static_cast<int>(result.size()) < kMaxFormattedMessage; ++p) {
        if (*p != '%') {
            result.push_back(*p);
            continue;
        }
        // At the end of the format this is the terminator, which falls through to the lone "%"
        // case.
        const char next = p[1];
        if (next == '%') {
            result.push_back('%');
            ++p;
        } else if (next >= '1' && next <= '5') {
            // A null insert drops its placeholder. With the insert "a.txt.", the format "Open %1."
            // gives "Open a.txt." because the stop after the placeholder is skipped; a run of
            // stops there is kept whole.
            if (const char* insert = inserts[next - '1']) {
                // The loop condition guarantees at least one character of room, so this
                // subtraction cannot wrap; a longer insert is cut to fit.
                size_t room = kMaxFormattedMessage - result.size();
                const size_t length = strlen(insert);
                result.append(insert, std::min(length, room));
                // A text that ends a sentence with its own stop gets no second one.
                if (EndsInStop(insert, length) && p[2] == '.' && p[3] != '.')
                    ++p;
            }
            ++p;
        } else {
            // A lone "%" is written as is; the following character is ordinary text.
            result.push_back('%');
        }
    }
    output = CString(std::move(result));
}

// Null compares as an empty text. The result is the difference of the first unequal bytes, so
// callers can rely on its sign only, not on -1 or 1.
int ustrcmp(const char* a, const char* b)
{
    const auto* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++p, ++q) {
        int d = LowerAscii(*p) - LowerAscii(*q);
        if (d != 0 || *p == 0) return d;
    }
}

int ustrncmp(const char* a, const char* b, size_t n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (size_t i = 0; i < n; ++i, ++p, ++q) {
        int d = LowerAscii(*p) - LowerAscii(*q);
        if (d != 0 || *p == 0) return d;
    }
    return 0;
}

// Orders differently from ustrcmp: letters are folded to upper case and bytes compare as signed.
// Thus "_" (0x5F) sorts after "A" here but before it there, and bytes from 0x80 up sort before all
// ASCII. Data sorted by one function must not be searched with the other. Zero bytes do not end
// the comparison.
int umemcmp(const void* a, const void* b, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(a);
    const auto* q = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<signed char>(UpperAscii(p[i]));
        auto y = static_cast<signed char>(UpperAscii(q[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

void LogfontToString(CString& output, const LOGFONT& font)
{
    char face[LF_FACESIZE + 1];
    // A face name may fill its array without a terminator, so it is copied into a buffer one byte
    // longer.
    memcpy(face, font.lfFaceName, LF_FACESIZE);
    face[LF_FACESIZE] = '\0';
    char text[kMaxFontText + 1];
    snprintf(text, sizeof text, "%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%s",
             static_cast<long>(font.lfHeight), static_cast<long>(font.lfWidth), static_cast<long>(font.lfEscapement),
             static_cast<long>(font.lfOrientation), static_cast<long>(font.lfWeight), static_cast<long>(font.lfItalic),
             static_cast<long>(font.lfUnderline), static_cast<long>(font.lfStrikeOut),
             static_cast<long>(font.lfCharSet), static_cast<long>(font.lfOutPrecision),
             static_cast<long>(font.lfClipPrecision), static_cast<long>(font.lfQuality),
             static_cast<long>(font.lfPitchAndFamily), face);
    output = text;
}

void StringToLogfont(LOGFONT& font, const char* text)
{
    // Text that does not hold all 13 numbers leaves the whole structure zero, never partly filled.
    memset(&font, 0, sizeof font);
    if (!text) return;
    int v[13];
    int consumed = 0;
    // The "%n" stores where the face name starts and is not counted in the result, so 13 is the
    // full score. It is reached only if a comma follows the last number; otherwise consumed stays
    // 0 and the face name stays empty. Copying from that offset keeps spaces and commas in the
    // name.
    int read = sscanf(text, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                      &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &consumed);
    if (read < 13) return;
    font.lfHeight = v[0];
    font.lfWidth = v[1];
    font.lfEscapement = v[2];
    font.lfOrientation = v[3];
    font.lfWeight = v[4];
    font.lfItalic = static_cast<BYTE>(v[5]);
    font.lfUnderline = static_cast<BYTE>(v[6]);
    font.lfStrikeOut = static_cast<BYTE>(v[7]);
    font.lfCharSet = static_cast<BYTE>(v[8]);
    font.lfOutPrecision = static_cast<BYTE>(v[9]);
    font.lfClipPrecision = static_cast<BYTE>(v[10]);
    font.lfQuality = static_cast<BYTE>(v[11]);
    font.lfPitchAndFamily = static_cast<BYTE>(v[12]);
    if (consumed > 0) strncpy(font.lfFaceName, text + consumed, LF_FACESIZE - 1);
    font.lfFaceName[LF_FACESIZE - 1] = '\0';
}

// Shows at most three units, starting at the largest one that is not zero. For 90061 seconds the
// parts are 1 day, 1 hour, 1 minute and 1 second, and the seconds are left out. Zero units after
// the first stay: 3600 seconds gives 1 hour, 0 minutes, 0 seconds.
void VerboseFormatTimeSpan(CString& output, const CTimeSpan& span)
{
    const long long s = span.GetTotalSeconds();
    const long d = static_cast<long>(s / 86400);
    const long h = static_cast<long>(s / 3600 - static_cast<long long>(d) * 24);
    const long m = static_cast<long>(s / 60 - (s / 3600) * 60);
    const long sec = static_cast<long>(s % 60);
    const UINT day = kDaySingular, hour = kDaySingular + 2, minute = kDaySingular + 4, second = kDaySingular + 6;
    struct Part {
        UINT id;
        long n;
    };
    Part parts[3];
    int count = 0;
    if (d > 0) {
        parts[count++] = {day, d};
        parts[count++] = {hour, h};
        parts[count++] = {minute, m};
    } else if (h > 0) {
        parts[count++] = {hour, h};
        parts[count++] = {minute, m};
        parts[count++] = {second, sec};
    } else if (m > 0) {
        parts[count++] = {minute, m};
        parts[count++] = {second, sec};
    } else {
        parts[count++] = {second, sec};
    }
    for (int i = 0; i < count; ++i) {
        if (i > 0) output += ", ";
        AppendUnit(output, parts[i].id, parts[i].n);
    }
}

void VerboseFormatTickCountInterval(CString& output, DWORD milliseconds)
{
    VerboseFormatTimeSpan(output, CTimeSpan(static_cast<time_t>(milliseconds / 1000)));
}

DWORD TicksSince(DWORD tickCount)
{
    // Unsigned subtraction stays right across one wrap of the counter: from 0xFFFFFFF0 to 0x10 it
    // gives 32.
    return GetTickCount() - tickCount;
}

CString FormatCOBXTag(int dateFormat, const CString& prefix, const CString& suffix)
{
    static const char* const kFormats[] = {"DDMmmYY", "YYMMDD", "MMDDYY", "DDMMYY", "CCYYMMDD", "DDMMMYY"};
    CString date;
    // The format number counts from 1, so 5 selects "CCYYMMDD". Any other number leaves the date
    // out and joins just the prefix and suffix.
    if (dateFormat >= 1 && dateFormat <= 6) {
        CDateTime today;
        today.SetCurrent();
        date = today.FmtDate(kFormats[dateFormat - 1]);
    }
    return prefix + date + suffix;
}

// Reads a decimal text as an integer scaled by 10 to the power of decimals. With 2 decimals,
// "12.5" gathers 125 with one fraction digit, and one more multiplication makes it 1250. On
// failure it returns 0 and leaves the output untouched.
int ScanScaledNumeric(const char* text, long* output, int decimals)
{
    if (!text || decimals < 0) return 0;
    const char* p = text;
    while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    bool point = false;
    int fraction = 0;
    constexpr long long kLimit = 0x80000000LL;  // the largest magnitude (of a negative value)
    for (;; ++p) {
        if (*p == '.') {
            if (point || decimals == 0) return 0;
            point = true;
        } else if (*p >= '0' && *p <= '9') {
            // Surplus fraction digits are refused, not rounded.
            if (point && ++fraction > decimals) return 0;
            value = value * 10 + (*p - '0');
            // Testing after each digit keeps the 64-bit value from overflowing on long input. The
            // limit is one above INT32_MAX so that -2147483648 gets through; the range test after
            // the sign is applied rejects the positive case.
            if (value > kLimit) return 0;
        } else {
            break;
        }
    }
    while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p) return 0;
    for (int i = fraction; i < decimals; ++i) {
        value *= 10;
        if (value > kLimit) return 0;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return 0;
    if (output) *output = static_cast<long>(value);
    return 1;
}

bool ConvertColumn(const char* text, int* output, int minimum, int maximum)
{
    CString trimmed(text ? text : "");
    trimmed.Trim();
    // Blank input means no column and counts as valid, stored as -1. It has to be handled before
    // the scan, which would read an empty text as 0.
    if (trimmed.IsEmpty()) {
        if (output) *output = -1;
        return true;
    }
    long value = 0;
    if (!ScanScaledNumeric(trimmed, &value, 0) || value < minimum) {
        CString message;
        WKFormatMessage(message, kColumnTooSmall, FormatLong(minimum));
        AfxMessageBox(message, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (value > maximum) {
        CString message;
        message.LoadString(kColumnTooLarge);
        AfxMessageBox(message, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (output) *output = static_cast<int>(value);
    return true;
}

const char* FormatLong(long value)
{
    // Shared by all calls, so two results in one argument list would show the same number. Use or
    // copy the text before calling again.
    static char buffer[24];
    snprintf(buffer, sizeof buffer, "%ld", value);
    return buffer;
}

void SplitPasswords(const char* text, CString& field1, CString& field2, CString& field3, CString& field4)
{
    // The first field needs no clearing because the loop assigns it on its first pass.
    field2.Empty();
    field3.Empty();
    field4.Empty();
    CString rest(text ? text : "");
    CString* fields[3] = {&field1, &field2, &field3};
    for (CString* field : fields) {
        int semi = rest.Find(';');
        if (semi < 0) {
            *field = rest;
            return;
        }
        *field = rest.Left(semi);
        rest = rest.Mid(semi + 1);
    }
    // Whatever follows the third semicolon stays together: "a;b;c;d;e" puts "d;e" in the fourth
    // field.
    field4 = rest;
}

int AddColorPin(int channel, int delta)
{
    int v = channel + delta;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Moves each of the three colour bytes by step / steps of its distance. From 0 to 255 at step 1 of
// 4 a channel becomes 63, as the division truncates. Multiplying before dividing matters: step /
// steps alone would be 0 for each step below the last.
COLORREF TransformColor(COLORREF from, COLORREF to, int step, int steps)
{
    if (steps <= 0 || step > steps) return from;
    // Returns the target exactly, including its top byte, which blended results always have as
    // zero.
    if (step == steps) return to;
    COLORREF result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = static_cast<int>((from >> shift) & 0xFF);
        int b = static_cast<int>((to >> shift) & 0xFF);
        int channel = AddColorPin(a, (b - a) * step / steps);
        result |= static_cast<COLORREF>(channel) << shift;
    }
    return result;
}

COLORREF LightenColor(COLORREF color, int step, int steps)
{
    return TransformColor(color, 0x00FFFFFF, step, steps);
}

CString ShortenFilenameForDisplay(const char* text, int n)
{
    CString s(text ? text : "");
    if (n < 0 || s.GetLength() <= n) return s;
    // The n counts only the characters kept, so n = 10 yields 5 + 3 + 5 = 13 characters; an odd n
    // keeps one fewer.
    return s.Left(n / 2) + "..." + s.Right(n / 2);
}
