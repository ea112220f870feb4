// CDateTime: the program's date and time value. A calendar day is held as its Julian Day Number
// and a time of day as seconds since midnight GMT; either half may be absent. Conversions to and
// from local time use the C library's time-zone settings and the United States daylight-saving
// rules of the year. Errors are not exceptions: a setter that fails records a status, and the
// value then ignores every later setter until it is assigned from another value.
#pragma once

#include "platform/core/cobject.h"
#include "platform/core/cstring.h"

#include <ctime>

class CDateTimeProxyObject;

enum stDateTimeStatus : int32_t {
    dtsNoError = 1,
    dtsYearTooEarly = 2,     // year before 1583
    dtsYearTooLate = 3,      // year after 2583
    dtsMonthTooLow = 4,
    dtsMonthTooHigh = 5,     // also a third digit in the day of a month-name date
    dtsDayTooLow = 6,
    dtsDayTooHigh = 7,       // beyond the month's length
    dtsUnknownFormat = 8,
    dtsHourTooLow = 9,
    dtsHourTooHigh = 10,
    dtsMinuteTooLow = 11,
    dtsMinuteTooHigh = 12,
    dtsSecondTooLow = 13,
    dtsSecondTooHigh = 14,
    dtsBadMonthName = 15,    // month name missing or unknown, or the text shorter than 9 characters
    dtsBadDay = 16,          // day missing or badly separated
    dtsBadYear = 17,         // year not exactly four digits at the end
    dtsNoDate = 18,          // local time set on a value without a date
};

class CDateTime : public CObject {
    DECLARE_DYNAMIC(CDateTime)

public:
    // No date, no time, status 1.
    CDateTime();
    // A C time value (seconds since 1970, GMT): its GMT date and, when that is valid, its time.
    explicit CDateTime(time_t time);
    // The copy has the same date, time and status, and no script object.
    CDateTime(const CDateTime& other);
    CDateTime& operator=(const CDateTime& other);
    ~CDateTime() override = default;

    // "MMMDDCCYY" or "MMMDDYYYY": a month-name date such as "JAN 05, 1999".
    virtual int SetDate(const char* text, const char* formatName);
    // "CCYYMMDD" or "YYYYMMDD": a date written as a number such as 20090305.
    virtual int SetDate(long number, const char* formatName);
    // Validates and sets a calendar date; returns 1 on success.
    virtual int SetDate(int year, int month, int day);
    // Sets the date of a Julian Day Number; 0 when it stands for no valid date.
    virtual int SetDateJulian(long dayNumber);
    // The current date and time.
    virtual int SetCurrent();
    // "HHMMSS": a GMT time written as a number such as 213005.
    virtual int SetTimeGMT(long number, const char* formatName);
    virtual int SetTimeGMT(int hour, int minute, int second);
    // A local time of day on the value's date, converted to GMT.
    virtual int SetTime(int hour, int minute, int second);

    virtual stDateTimeStatus GetStatus() const;
    // The local calendar date; -1 without a date.
    virtual int GetYear() const;
    virtual int GetMonth() const;
    virtual int GetDay() const;
    virtual int GetDayOfYear() const;
    virtual long GetJulian() const;
    // 1 = Sunday ... 7 = Saturday.
    virtual int GetDayOfWeek() const;
    // The local time of day; -1 without a time.
    virtual int GetHour() const;
    virtual int GetMinute() const;
    virtual int GetSecond() const;
    // The GMT time of day; -1 without a time.
    virtual int GetGMTHour() const;
    virtual int GetGMTMinute() const;
    virtual int GetGMTSecond() const;

    // False unless both values have a date; by day and time when both have a time, else by day.
    virtual bool operator==(const CDateTime& other) const;
    virtual bool operator!=(const CDateTime& other) const;
    virtual bool operator<=(const CDateTime& other) const;
    virtual bool operator>=(const CDateTime& other) const;
    virtual bool operator<(const CDateTime& other) const;
    virtual bool operator>(const CDateTime& other) const;

    // The local date in the user's order and separator; empty without a date.
    virtual CString FmtShortDate() const;
    // The local date in a named format: "DDMmmYY", "DDMMMYY", "MMDDYY", "DDMMYY", "YYMMDD",
    // "CCYYMMDD"; empty for another name or without a date.
    virtual CString FmtDate(const char* formatName) const;
    // The local time of day as the user's locale writes times; empty unless date and time are set.
    virtual CString FmtShortTime() const;
    virtual CString FmtShortDateTime() const;
    // The other value's day number minus this one's; 0 unless both have a date.
    virtual long DaysBetween(const CDateTime& other) const;
    virtual void AddDays(long days);
    // The value's script object, made on the first call by the maker the scripting side
    // registered (null while none is); the value never deletes it.
    virtual CDateTimeProxyObject* GetProxy();
    using ProxyMaker = CDateTimeProxyObject* (*)(CDateTime* value);
    static void SetProxyMaker(ProxyMaker maker);

    // The local date and time (-1 for the time without one); nothing is written without a date.
    void GetLocal(int& year, int& month, int& day, int& hour, int& minute, int& second) const;
    // The GMT time of day; -1 each without a time.
    void GetGMTTime(int& hour, int& minute, int& second) const;

    // Reads the user's date order (0 month/day/year, 1 day/month/year, 2 year/month/day) and
    // date separator from a date pattern in strftime form, or from the locale's date pattern
    // when none is given. Done once when the first value is made.
    static void ReadIntlSettings(const char* datePattern = nullptr);

private:
    virtual void LocalToGMT();

    int Validate(int year, int month, int day);
    void LocalDate(int& year, int& month, int& day) const;

    static bool YearIsLeap(int year);
    static long GregorianToJulian(int year, int month, int day);
    static void JulianToGregorian(long dayNumber, int& year, int& month, int& day);
    static bool InDST(long dayNumber);

    LONG fDayNumber = 0;
    LONG fGMTSeconds = 0;
    BOOL fDateValid = FALSE;
    BOOL fTimeValid = FALSE;
    stDateTimeStatus fStatus = dtsNoError;
    CDateTimeProxyObject* fProxy = nullptr;

    static int fgIntlDateOrder;
    static char fgIntlDateSeparator;
    static bool fgIntlRead;
    static ProxyMaker fgProxyMaker;
};
