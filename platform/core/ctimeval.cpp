/*
 * Turns times and spans into text and converts between calendar fields and seconds. Both CTime
 * formatters break the time down with a Get...Tm member and pass it to FormatTm, which runs
 * strftime in a fixed C locale. Spans have their own small formatter.
 */
#include "platform/core/ctimeval.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

// Month and day names are those of the C locale, whatever locale the process runs in, so that
// trace files and stored texts read the same everywhere.
locale_t CLocale()
{
    // Created once on first use and kept for the life of the process.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

CString FormatTm(const struct tm& tm, const char* format)
{
    if (!format || !*format) return CString();
    // strftime returns 0 both for "too small" and for an empty result, so grow a few times.
    std::string buf(256, '\0');
    for (int tries = 0; tries < 6; ++tries) {
        size_t n = strftime_l(buf.data(), buf.size(), format, &tm, CLocale());
        if (n > 0) return CString(buf.data(), static_cast<int>(n));
        // The six tries go from 256 to 262144 bytes; a result that is still empty then is returned
        // as an empty string.
        buf.resize(buf.size() * 4);
    }
    return CString();
}

}  // namespace

CString CTimeSpan::Format(const char* format) const
{
    CString out;
    if (!format) return out;
    for (const char* p = format; *p; ++p) {
        // A percent sign at the very end has no code after it and is copied as it is.
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        char piece[32];
        switch (*++p) {
        case 'D': snprintf(piece, sizeof piece, "%ld", GetDays()); break;
        case 'H': snprintf(piece, sizeof piece, "%02d", GetHours()); break;
        case 'M': snprintf(piece, sizeof piece, "%02d", GetMinutes()); break;
        case 'S': snprintf(piece, sizeof piece, "%02d", GetSeconds()); break;
        case '%': snprintf(piece, sizeof piece, "%%"); break;
        // An unknown code keeps its percent sign, so "%X" comes out unchanged.
        default: snprintf(piece, sizeof piece, "%%%c", *p); break;
        }
        out += piece;
    }
    return out;
}

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst)
{
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // With -1, mktime decides from the zone rules whether summer time applies.
    tm.tm_isdst = dst < 0 ? -1 : (dst > 0 ? 1 : 0);
    fTime = mktime(&tm);
}

CTime CTime::GetCurrentTime()
{
    return CTime(time(nullptr));
}

struct tm CTime::Local() const
{
    struct tm tm = {};
    localtime_r(&fTime, &tm);
    return tm;
}

struct tm* CTime::GetLocalTm(struct tm* out) const
{
    // The next call with a null out on the same thread overwrites this, so callers must copy what
    // they want to keep.
    static thread_local struct tm shared;
    struct tm* target = out ? out : &shared;
    localtime_r(&fTime, target);
    return target;
}

struct tm* CTime::GetGmtTm(struct tm* out) const
{
    static thread_local struct tm shared;
    struct tm* target = out ? out : &shared;
    gmtime_r(&fTime, target);
    return target;
}

CString CTime::Format(const char* format) const
{
    // A local struct leaves the shared per-thread one untouched.
    struct tm tm;
    return FormatTm(*GetLocalTm(&tm), format);
}

CString CTime::FormatGmt(const char* format) const
{
    struct tm tm;
    return FormatTm(*GetGmtTm(&tm), format);
}
