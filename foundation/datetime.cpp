/*
 * Holds a point in time as a day number plus seconds of the GMT day, with separate validity flags
 * for date and time and a status that keeps the first error. The setters check their input and
 * fill these fields; once an error is stored they return 0 and change nothing. A local time is
 * converted to GMT when it is set, so the date has to be set before it. The calendar getters and
 * text forms go the other way through GetLocal, while the comparisons and day arithmetic use the
 * stored GMT values directly. Short date layout comes from static settings shared by all objects
 * and read when the first one is constructed.
 */
#include "foundation/datetime.h"

#include "platform/core/ctimeval.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <langinfo.h>
#include <string>

IMPLEMENT_DYNAMIC(CDateTime, CObject)

int CDateTime::fgIntlDateOrder = 0;
// Used until a locale pattern supplies another separator, and again whenever the pattern has no
// usable one.
char CDateTime::fgIntlDateSeparator = '/';
// Constructors read the locale only while this is false, so an earlier explicit ReadIntlSettings
// call with its own pattern is kept.
bool CDateTime::fgIntlRead = false;

namespace {

constexpr long kSecondsPerDay = 86400;

// Fixed English names whatever the locale. SetDate compares its upper-cased input with these, so
// they must stay in capitals and in calendar order: the index plus one is the month.
const char* const kMonthNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char* const kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The month must already be known to lie in 1..12, since it indexes the table directly.
int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)))
        return 29;
    return kDays[month - 1];
}

// The local time-zone offset (seconds west of GMT) and whether the zone has summer time, read
// after the C library has taken the time-zone setting from the environment.
void LocalZone(long& secondsWest, bool& hasSummerTime)
{
    tzset();
    // This is the offset of standard time only, for example 18000 for a zone five hours west.
    // Callers have to account for the summer hour themselves.
    secondsWest = timezone;
    hasSummerTime = daylight != 0;
}

// Brings seconds into one day (0..86399), moving the day number with them. Zone offsets stay
// below a day, so one step either way is enough.
void WrapDay(long& seconds, long& dayNumber)
{
    // For example, 08:00 local in a zone nine hours east gives 28800 - 32400 = -3600, which
    // becomes 82800 (23:00) on the day before.
    if (seconds < 0) {
        seconds += kSecondsPerDay;
        --dayNumber;
    } else if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++dayNumber;
    }
}

// Unlike std::isdigit, this takes a plain char that may be negative and does not depend on the
// locale.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

void CDateTime::ReadIntlSettings(const char* datePattern)
{
    // Without a pattern the date format of the C library's current locale is used, so setlocale
    // must have run before the first object is constructed for it to have an effect.
    fgIntlRead = true;
    std::string pattern = datePattern ? datePattern : nl_langinfo(D_FMT);
    // Spell out the composite conversions.
    for (size_t at; (at = pattern.find("%D")) != std::string::npos;)
        pattern.replace(at, 2, "%m/%d/%y");
    for (size_t at; (at = pattern.find("%F")) != std::string::npos;)
        pattern.replace(at, 2, "%Y-%m-%d");

    // These hold the rank of each field in the pattern, or -1 while it has not been seen.
    // "%d.%m.%Y" gives day 0, month 1 and year 2, hence order 1 with '.' as the separator.
    int dayAt = -1, monthAt = -1, yearAt = -1;
    int fieldsSeen = 0;
    char separator = 0;
    bool separatorUsable = true;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            char c = pattern[++i];
            // Modifiers and flags stand between the percent sign and the conversion letter, as in
            // "%-d" or "%Ey"; they are stepped over to reach the letter.
            while ((c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0' || c == '^')
                   && i + 1 < pattern.size())
                c = pattern[++i];
            // fieldsSeen doubles as the "no date field" target: the address test below recognises
            // it, so conversions such as a weekday name take no rank. A field that occurs twice
            // keeps its first rank.
            int& slot = (c == 'd' || c == 'e') ? dayAt
                        : (c == 'm' || c == 'b' || c == 'B' || c == 'h') ? monthAt
                        : (c == 'y' || c == 'Y' || c == 'C' || c == 'G') ? yearAt
                                                                          : fieldsSeen;
            if (&slot != &fieldsSeen && slot < 0)
                slot = fieldsSeen++;
        } else if (fieldsSeen == 1) {
            // The separator is the text between the first two fields; it must be one
            // character, and a plain one.
            if (separator == 0 && static_cast<unsigned char>(pattern[i]) < 0x80)
                separator = pattern[i];
            else
                separatorUsable = false;
        }
    }
    // Order 0 is month-day-year, 1 is day-month-year and 2 is year first. A pattern lacking one of
    // the three fields falls back to 0.
    if (dayAt < 0 || monthAt < 0 || yearAt < 0)
        fgIntlDateOrder = 0;
    else if (yearAt < dayAt && yearAt < monthAt)
        fgIntlDateOrder = 2;
    else if (dayAt < monthAt)
        fgIntlDateOrder = 1;
    else
        fgIntlDateOrder = 0;
    // "%d. %m. %Y" has two characters between its first fields, so it gets '/' rather than '.'. A
    // lone space is turned down as well.
    fgIntlDateSeparator = (separator && separatorUsable && separator != ' ') ? separator : '/';
}

CDateTime::CDateTime()
{
    if (!fgIntlRead)
        ReadIntlSettings();
}

// The time is set only if the date was accepted. When gmtime_r cannot represent the value, neither
// is set; when the year is outside the supported range, the status says so.
CDateTime::CDateTime(time_t time) : CDateTime()
{
    struct tm parts;
    if (!gmtime_r(&time, &parts))
        return;
    if (SetDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday))
        SetTimeGMT(parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// The proxy is not copied: it was made for the address of the other object, so the copy starts
// without one and gets its own from GetProxy.
CDateTime::CDateTime(const CDateTime& other)
    : CObject(),
      fDayNumber(other.fDayNumber),
      fGMTSeconds(other.fGMTSeconds),
      fDateValid(other.fDateValid),
      fTimeValid(other.fTimeValid),
      fStatus(other.fStatus),
      fProxy(nullptr)
{
}

// The status is copied too, so assigning from an object in error makes later setters refuse, and
// assigning from a good one clears an error. fProxy is left alone because it belongs to this
// object, not to its value.
CDateTime& CDateTime::operator=(const CDateTime& other)
{
    fDayNumber = other.fDayNumber;
    fGMTSeconds = other.fGMTSeconds;
    fDateValid = other.fDateValid;
    fTimeValid = other.fTimeValid;
    fStatus = other.fStatus;
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Calendar

bool CDateTime::YearIsLeap(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Counting from March puts the leap day at the end of the year, so the month lengths follow the
// regular (153 * m + 2) / 5 pattern. For 1 January 2000, a = 1, y = 6799 and m = 10, and the
// result is 2451545.
long CDateTime::GregorianToJulian(int year, int month, int day)
{
    // Years counted from March: January and February belong to the year before.
    long long a = (14 - month) / 12;
    long long y = year + 4800LL - a;
    long long m = month + 12 * a - 3;
    return static_cast<long>(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045);
}

// Inverse of GregorianToJulian. For 2451545, b = 67, c = 36465, d = 99, e = 306 and m = 10, which
// gives day 1, month 1 and year 6700 + 99 - 4800 + 1 = 2000.
void CDateTime::JulianToGregorian(long dayNumber, int& year, int& month, int& day)
{
    long long a = dayNumber + 32044LL;
    long long b = (4 * a + 3) / 146097;         // centuries of 146097 days
    long long c = a - 146097 * b / 4;
    long long d = (4 * c + 3) / 1461;           // four-year cycles of 1461 days
    long long e = c - 1461 * d / 4;
    long long m = (5 * e + 2) / 153;            // months of 153 days per five
    day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    // m counts from March, so 10 and 11 are January and February; m / 10 is 1 just for those and
    // moves them into the next calendar year.
    month = static_cast<int>(m + 3 - 12 * (m / 10));
    year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

// Applies the United States rules to a local date. The answer is for the whole day: the day summer
// time starts already counts as summer, the day it ends does not.
bool CDateTime::InDST(long dayNumber)
{
    int year, month, day;
    JulianToGregorian(dayNumber, year, month, day);
    // The day of the month of the n-th Sunday (n = 1, 2) or of the last Sunday of a month.
    auto sunday = [year](int inMonth, int n) {
        long first = GregorianToJulian(year, inMonth, 1);
        int firstWeekday = static_cast<int>((first + 1) % 7);   // 0 = Sunday
        // If the month starts on a Friday (5), the first Sunday is 1 + 2 = 3. The outer % 7 keeps
        // a month starting on Sunday at 1 instead of 8.
        int firstSunday = 1 + (7 - firstWeekday) % 7;
        if (n > 0)
            return firstSunday + 7 * (n - 1);
        int last = firstSunday;
        while (last + 7 <= DaysInMonth(year, inMonth))
            last += 7;
        return last;
    };
    constexpr int kLast = 0;

    // May to September are summer under both sets of rules below, so the Sundays need not be
    // worked out.
    if (month >= 5 && month <= 9)
        return true;
    // Before 2007 summer time ran from April to the last Sunday of October. It began on the last
    // Sunday of April up to 1986 and on the first from 1987.
    if (year < 2007) {
        if (month < 4 || month > 10)
            return false;
        if (month == 4)
            return day >= (year <= 1986 ? sunday(4, kLast) : sunday(4, 1));
        return day < sunday(10, kLast);   // October
    }
    // From 2007 it runs from the second Sunday of March to the first Sunday of November. In 2024,
    // 1 March is a Friday, so the start is 3 + 7 = 10 March.
    if (month == 3)
        return day >= sunday(3, 2);
    if (month >= 4 && month <= 10)
        return true;
    if (month == 11)
        return day < sunday(11, 1);
    return false;
}

// Accepts years 1583 to 2583 inclusive and records the first failure in fStatus. On success the
// status is not touched.
int CDateTime::Validate(int year, int month, int day)
{
    stDateTimeStatus status = dtsNoError;
    // The order of the tests matters: the month has to be in range before DaysInMonth may index
    // its table with it.
    if (year < 1583)
        status = dtsYearTooEarly;
    else if (year > 2583)
        status = dtsYearTooLate;
    else if (month < 1)
        status = dtsMonthTooLow;
    else if (month > 12)
        status = dtsMonthTooHigh;
    else if (day < 1)
        status = dtsDayTooLow;
    else if (day > DaysInMonth(year, month))
        status = dtsDayTooHigh;
    if (status != dtsNoError) {
        fStatus = status;
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Setters: each does nothing once the status holds an error.

int CDateTime::SetDate(const char* text, const char* formatName)
{
    if (fStatus != dtsNoError)
        return 0;
    if (!formatName || (std::strcmp(formatName, "MMMDDCCYY") != 0 && std::strcmp(formatName, "MMMDDYYYY") != 0)) {
        fStatus = dtsUnknownFormat;
        return 0;
    }
    const size_t length = text ? std::strlen(text) : 0;
    // The shortest accepted text has nine characters, such as "JAN1,2000". A null text counts as
    // empty and fails here too.
    if (length < 9) {
        fStatus = dtsBadMonthName;
        return 0;
    }
    char name[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // The cast is needed because isalpha and toupper are undefined for negative char values
        // other than EOF.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalpha(c)) {
            fStatus = dtsBadMonthName;
            return 0;
        }
        name[i] = static_cast<char>(std::toupper(c));
    }
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (std::strcmp(name, kMonthNames[m]) == 0)
            month = m + 1;
    if (month == 0) {
        fStatus = dtsBadMonthName;
        return 0;
    }

    size_t at = 3;
    while (at < length && text[at] == ' ')
        ++at;
    int day = 0, dayDigits = 0;
    // Takes one or two digits, so "JAN 1, 2000" and "JAN 01 2000" both work. What follows must be
    // a space or a comma.
    while (at < length && IsDigit(text[at]) && dayDigits < 2) {
        day = day * 10 + (text[at] - '0');
        ++dayDigits;
        ++at;
    }
    if (dayDigits == 0 || at >= length) {
        fStatus = dtsBadDay;
        return 0;
    }
    if (IsDigit(text[at])) {
        fStatus = dtsMonthTooHigh;   // a third digit in the day
        return 0;
    }
    if (text[at] != ' ' && text[at] != ',') {
        fStatus = dtsBadDay;
        return 0;
    }
    ++at;

    int year = 0, yearDigits = 0;
    // Characters that are not digits are passed over, which lets the space in ", 2000" through.
    // The loop stops after the fourth digit.
    while (at < length && yearDigits < 4) {
        if (IsDigit(text[at])) {
            year = year * 10 + (text[at] - '0');
            ++yearDigits;
        }
        ++at;
    }
    // There must be four year digits and nothing after them; even a trailing space is an error.
    if (yearDigits < 4 || at != length) {
        fStatus = dtsBadYear;
        return 0;
    }
    return SetDate(year, month, day);
}

int CDateTime::SetDate(long number, const char* formatName)
{
    if (fStatus != dtsNoError)
        return 0;
    if (!formatName || (std::strcmp(formatName, "CCYYMMDD") != 0 && std::strcmp(formatName, "YYYYMMDD") != 0)) {
        fStatus = dtsUnknownFormat;
        return 0;
    }
    // Splits the decimal digits: 20240229 gives 2024, 202402 % 100 = 2 and 29. The three-part
    // overload then checks the ranges.
    return SetDate(static_cast<int>(number / 10000), static_cast<int>(number / 100 % 100),
                   static_cast<int>(number % 100));
}

// The other SetDate overloads and SetDateJulian end here. The day is stored as given; whether it
// is a GMT or a local day depends on which time setter follows.
int CDateTime::SetDate(int year, int month, int day)
{
    if (fStatus != dtsNoError || !Validate(year, month, day))
        return 0;
    fDayNumber = static_cast<LONG>(GregorianToJulian(year, month, day));
    fDateValid = TRUE;
    return 1;
}

int CDateTime::SetDateJulian(long dayNumber)
{
    if (fStatus != dtsNoError)
        return 0;
    // A day number the value cannot hold would be cut to another day; the calendar check below
    // gives such numbers the status of a year out of range.
    if (dayNumber < INT32_MIN || dayNumber > INT32_MAX) {
        fStatus = dayNumber < 0 ? dtsYearTooEarly : dtsYearTooLate;
        return 0;
    }
    fDayNumber = static_cast<LONG>(dayNumber);
    fDateValid = TRUE;
    int year, month, day;
    JulianToGregorian(fDayNumber, year, month, day);
    if (!SetDate(year, month, day)) {
        // SetDate returned before reaching the flag, so the TRUE set above has to be taken back
        // here.
        fDateValid = FALSE;
        return 0;
    }
    return 1;
}

// Both parts come from one reading of the clock, already in GMT, so no zone conversion is applied.
// If the date is refused, the time call returns 0 as well because of the status.
int CDateTime::SetCurrent()
{
    struct tm parts;
    CTime::GetCurrentTime().GetGmtTm(&parts);
    int dateSet = SetDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    int timeSet = SetTimeGMT(parts.tm_hour, parts.tm_min, parts.tm_sec);
    return dateSet && timeSet;
}

int CDateTime::SetTimeGMT(long number, const char* formatName)
{
    if (fStatus != dtsNoError)
        return 0;
    if (!formatName || std::strcmp(formatName, "HHMMSS") != 0) {
        fStatus = dtsUnknownFormat;
        return 0;
    }
    // Leading zeros are lost in a number, which does no harm: 93005 is read as 9, 930 % 100 = 30
    // and 5, that is 09:30:05.
    return SetTimeGMT(static_cast<int>(number / 10000), static_cast<int>(number / 100 % 100),
                      static_cast<int>(number % 100));
}

namespace {

// Reports the first part out of range, from hour to second. A leap second given as 60 is refused.
stDateTimeStatus CheckTime(int hour, int minute, int second)
{
    if (hour < 0) return dtsHourTooLow;
    if (hour > 23) return dtsHourTooHigh;
    if (minute < 0) return dtsMinuteTooLow;
    if (minute > 59) return dtsMinuteTooHigh;
    if (second < 0) return dtsSecondTooLow;
    if (second > 59) return dtsSecondTooHigh;
    return dtsNoError;
}

} // namespace

// The time is stored as it is, without needing a date and without moving the day.
int CDateTime::SetTimeGMT(int hour, int minute, int second)
{
    if (fStatus != dtsNoError)
        return 0;
    stDateTimeStatus status = CheckTime(hour, minute, second);
    if (status != dtsNoError) {
        fStatus = status;
        return 0;
    }
    fGMTSeconds = hour * 3600 + minute * 60 + second;
    fTimeValid = TRUE;
    return 1;
}

// Reads the stored day as the local day, and may leave the following or preceding day in its place
// as the GMT day.
int CDateTime::SetTime(int hour, int minute, int second)
{
    if (fStatus != dtsNoError)
        return 0;
    stDateTimeStatus status = CheckTime(hour, minute, second);
    // A date is required because it decides whether summer time applies and because the conversion
    // may cross midnight. Range errors take precedence over the missing date.
    if (status == dtsNoError && !fDateValid)
        status = dtsNoDate;
    if (status != dtsNoError) {
        fStatus = status;
        return 0;
    }
    fGMTSeconds = hour * 3600 + minute * 60 + second;   // local seconds until converted
    fTimeValid = TRUE;
    LocalToGMT();
    return 1;
}

void CDateTime::LocalToGMT()
{
    if (!fDateValid || !fTimeValid)
        return;
    long secondsWest;
    bool hasSummerTime;
    LocalZone(secondsWest, hasSummerTime);
    // Five hours west, 23:30 on 15 January is 84600 + 18000 = 102600 seconds, which WrapDay turns
    // into 16200 (04:30) on 16 January.
    long seconds = fGMTSeconds + secondsWest;
    // This has to be asked before WrapDay moves the day, since InDST expects the local date.
    if (hasSummerTime && InDST(fDayNumber))
        seconds -= 3600;
    long dayNumber = fDayNumber;
    WrapDay(seconds, dayNumber);
    fDayNumber = static_cast<LONG>(dayNumber);
    fGMTSeconds = static_cast<LONG>(seconds);
}

// ---------------------------------------------------------------------------------------------
// Getters

stDateTimeStatus CDateTime::GetStatus() const
{
    return fStatus;
}

// Without a valid date the outputs are left untouched; LocalDate and the time getters rely on this
// by presetting -1.
void CDateTime::GetLocal(int& year, int& month, int& day, int& hour, int& minute, int& second) const
{
    if (!fDateValid)
        return;
    // A date without a time is returned as it was set. A zone shift would need a time of day and
    // could move it to a neighbouring day.
    if (!fTimeValid) {
        JulianToGregorian(fDayNumber, year, month, day);
        hour = minute = second = -1;
        return;
    }
    long secondsWest;
    bool hasSummerTime;
    LocalZone(secondsWest, hasSummerTime);
    // Summer time is decided on the local date, as LocalToGMT decides it on the date it is given:
    // first the local standard time and its date, then the summer hour when that date has it.
    // (The GMT date may already be the next day: 23:30 local on the eve of the change is 04:30
    // GMT on the change day five hours west.)
    long dayNumber = fDayNumber;
    long seconds = fGMTSeconds - secondsWest;
    WrapDay(seconds, dayNumber);
    if (hasSummerTime && InDST(dayNumber)) {
        seconds += 3600;
        // The added hour can cross midnight again: 23:30 standard time becomes 00:30 on the next
        // day.
        WrapDay(seconds, dayNumber);
    }
    JulianToGregorian(dayNumber, year, month, day);
    hour = static_cast<int>(seconds / 3600);
    minute = static_cast<int>(seconds / 60 % 60);
    second = static_cast<int>(seconds % 60);
}

void CDateTime::LocalDate(int& year, int& month, int& day) const
{
    int hour, minute, second;
    // These values remain when there is no valid date, so GetYear, GetMonth and GetDay return -1
    // then.
    year = month = day = -1;
    GetLocal(year, month, day, hour, minute, second);
}

void CDateTime::GetGMTTime(int& hour, int& minute, int& second) const
{
    // Depends on the time flag alone, so it also works for a time set without a date.
    if (!fTimeValid) {
        hour = minute = second = -1;
        return;
    }
    hour = fGMTSeconds / 3600;
    minute = fGMTSeconds / 60 % 60;
    second = fGMTSeconds % 60;
}

int CDateTime::GetYear() const
{
    int year, month, day;
    LocalDate(year, month, day);
    return year;
}

int CDateTime::GetMonth() const
{
    int year, month, day;
    LocalDate(year, month, day);
    return month;
}

int CDateTime::GetDay() const
{
    int year, month, day;
    LocalDate(year, month, day);
    return day;
}

int CDateTime::GetDayOfYear() const
{
    if (!fDateValid)
        return -1;
    int year, month, day;
    LocalDate(year, month, day);
    // The difference of two day numbers takes care of leap years: 1 March is day 61 in 2024 and
    // day 60 in 2023.
    return static_cast<int>(GregorianToJulian(year, month, day) - GregorianToJulian(year, 1, 1) + 1);
}

// This is the stored GMT day, which can differ from the local day that GetDay reports. At 23:30
// local, five hours west in winter, it is already the next day.
long CDateTime::GetJulian() const
{
    return fDateValid ? fDayNumber : -1;
}

int CDateTime::GetDayOfWeek() const
{
    if (!fDateValid)
        return -1;
    // Counts the days up to the local date in whole past years plus the day of the year. The
    // result is 1 for Sunday to 7 for Saturday: 1 January 2000 gives 730120 % 7 + 1 = 7.
    long y = GetYear() - 1;
    return static_cast<int>((y / 4 + GetDayOfYear() + y / 400 + y * 365 - y / 100) % 7) + 1;
}

int CDateTime::GetHour() const
{
    int year, month, day, hour = -1, minute, second;
    // With a time but no date GetLocal writes nothing, so the preset -1 is returned in that case
    // too.
    if (fTimeValid)
        GetLocal(year, month, day, hour, minute, second);
    return hour;
}

int CDateTime::GetMinute() const
{
    int year, month, day, hour, minute = -1, second;
    if (fTimeValid)
        GetLocal(year, month, day, hour, minute, second);
    return minute;
}

int CDateTime::GetSecond() const
{
    int year, month, day, hour, minute, second = -1;
    if (fTimeValid)
        GetLocal(year, month, day, hour, minute, second);
    return second;
}

int CDateTime::GetGMTHour() const
{
    int hour, minute, second;
    GetGMTTime(hour, minute, second);
    return hour;
}

int CDateTime::GetGMTMinute() const
{
    int hour, minute, second;
    GetGMTTime(hour, minute, second);
    return minute;
}

int CDateTime::GetGMTSecond() const
{
    int hour, minute, second;
    GetGMTTime(hour, minute, second);
    return second;
}

// ---------------------------------------------------------------------------------------------
// Comparisons

namespace {

// -1, 0 or 1 for two (day, seconds) pairs.
int Order(long dayA, long secondsA, long dayB, long secondsB)
{
    // The seconds matter only within the same day, so both pairs must already be in 0..86399 for
    // the order to be right.
    if (dayA != dayB)
        return dayA < dayB ? -1 : 1;
    if (secondsA != secondsB)
        return secondsA < secondsB ? -1 : 1;
    return 0;
}

} // namespace

// Each operator compares the result of Order with 0. If either date is invalid the answer is
// false, even for !=. Unless both sides have a time, both seconds become 0 and the GMT days alone
// decide, so a date without a time equals any time on that day.
#define DATETIME_COMPARISON(op)                                                                 \
    bool CDateTime::operator op(const CDateTime& other) const                                   \
    {                                                                                           \
        if (!fDateValid || !other.fDateValid)                                                   \
            return false;                                                                       \
        bool withTime = fTimeValid && other.fTimeValid;                                         \
        return Order(fDayNumber, withTime ? fGMTSeconds : 0, other.fDayNumber,                  \
                     withTime ? other.fGMTSeconds : 0) op 0;                                    \
    }

DATETIME_COMPARISON(==)
DATETIME_COMPARISON(!=)
DATETIME_COMPARISON(<=)
DATETIME_COMPARISON(>=)
DATETIME_COMPARISON(<)
DATETIME_COMPARISON(>)

#undef DATETIME_COMPARISON

// ---------------------------------------------------------------------------------------------
// Text forms

CString CDateTime::FmtShortDate() const
{
    CString text;
    if (!fDateValid)
        return text;
    int year, month, day;
    LocalDate(year, month, day);
    // The separator goes through %s, so it has to be a terminated string rather than a char.
    const char separator[2] = {fgIntlDateSeparator, 0};
    switch (fgIntlDateOrder) {
    case 1: text.Format("%02d%s%02d%s%d", day, separator, month, separator, year); break;
    case 2: text.Format("%d%s%02d%s%02d", year, separator, month, separator, day); break;
    default: text.Format("%02d%s%02d%s%d", month, separator, day, separator, year); break;
    }
    return text;
}

// Gives an empty string for an unknown format name as well as for an invalid date. The names are
// compared with case, which is what tells "DDMmmYY" ("05 Mar24") from "DDMMMYY" ("05 MAR24").
CString CDateTime::FmtDate(const char* formatName) const
{
    CString text;
    if (!fDateValid || !formatName)
        return text;
    int year, month, day;
    LocalDate(year, month, day);
    const int shortYear = year % 100;
    if (std::strcmp(formatName, "DDMmmYY") == 0) {
        text.Format("%02d %s%02d", day, kMonthAbbreviations[month - 1], shortYear);
    } else if (std::strcmp(formatName, "DDMMMYY") == 0) {
        text.Format("%02d %s%02d", day, kMonthNames[month - 1], shortYear);
    } else if (std::strcmp(formatName, "MMDDYY") == 0) {
        text.Format("%02d%02d%02d", month, day, shortYear);
    } else if (std::strcmp(formatName, "DDMMYY") == 0) {
        text.Format("%02d%02d%02d", day, month, shortYear);
    } else if (std::strcmp(formatName, "YYMMDD") == 0) {
        text.Format("%02d%02d%02d", shortYear, month, day);
    } else if (std::strcmp(formatName, "CCYYMMDD") == 0) {
        text.Format("%04d%02d%02d", year, month, day);
    }
    return text;
}

// The date is required even though it is not shown, because the local hour depends on the zone
// shift and summer time of that day.
CString CDateTime::FmtShortTime() const
{
    CString text;
    if (!fDateValid || !fTimeValid)
        return text;
    int year, month, day, hour, minute, second;
    GetLocal(year, month, day, hour, minute, second);
    // The time alone, on the zero date of the time formatter.
    struct tm parts = {};
    parts.tm_year = -1;   // 30 December 1899
    parts.tm_mon = 11;
    parts.tm_mday = 30;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    char buffer[64];
    // "%X" is the time representation of the current C locale. strftime returns 0 when the text
    // does not fit, which then gives an empty string.
    size_t length = std::strftime(buffer, sizeof buffer, "%X", &parts);
    return CString(buffer, static_cast<int>(length));
}

// The space is added even when a part is empty, so a date without a time ends in a space.
CString CDateTime::FmtShortDateTime() const
{
    return FmtShortDate() + " " + FmtShortTime();
}

// Positive when the other date is later. It counts GMT day numbers and ignores the times: 23:00 to
// 01:00 GMT the next day is 1. A result of 0 can also mean that one date is invalid.
long CDateTime::DaysBetween(const CDateTime& other) const
{
    if (!fDateValid || !other.fDateValid)
        return 0;
    return static_cast<long>(other.fDayNumber) - fDayNumber;
}

// Moves the GMT day and keeps the GMT seconds, so the local hour can shift by one when the move
// crosses a summer time change.
void CDateTime::AddDays(long days)
{
    if (fDateValid)
        fDayNumber = static_cast<LONG>(fDayNumber + days);
}

CDateTime::ProxyMaker CDateTime::fgProxyMaker = nullptr;

// The maker is shared by all objects. Changing it does not affect an object that already has its
// proxy.
void CDateTime::SetProxyMaker(ProxyMaker maker)
{
    fgProxyMaker = maker;
}

// The proxy is made on the first request and kept for later ones. The result is null while no
// maker is set; a later call tries again.
CDateTimeProxyObject* CDateTime::GetProxy()
{
    if (!fProxy && fgProxyMaker)
        fProxy = fgProxyMaker(this);
    return fProxy;
}
