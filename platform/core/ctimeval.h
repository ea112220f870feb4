// CTime and CTimeSpan: a moment as seconds since 1970-01-01 00:00:00 UTC and a signed span of
// seconds, with the class library's accessors. Broken-down values are local time unless a
// member says GMT.
#pragma once

#include "platform/core/cstring.h"

#include <ctime>

class CTimeSpan {
public:
    CTimeSpan() = default;
    CTimeSpan(time_t seconds) : fSpan(seconds) {}
    CTimeSpan(long days, int hours, int minutes, int seconds)
        : fSpan(((static_cast<time_t>(days) * 24 + hours) * 60 + minutes) * 60 + seconds) {}

    // Whole days, then the hours, minutes and seconds left over (0-23, 0-59, 0-59; negative
    // for a negative span); the Total members give the whole span in that unit.
    long GetDays() const { return static_cast<long>(fSpan / 86400); }
    long GetTotalHours() const { return static_cast<long>(fSpan / 3600); }
    int GetHours() const { return static_cast<int>(GetTotalHours() - GetDays() * 24); }
    long GetTotalMinutes() const { return static_cast<long>(fSpan / 60); }
    int GetMinutes() const { return static_cast<int>(GetTotalMinutes() - GetTotalHours() * 60); }
    time_t GetTotalSeconds() const { return fSpan; }
    int GetSeconds() const { return static_cast<int>(fSpan - static_cast<time_t>(GetTotalMinutes()) * 60); }

    // %D days, %H hours, %M minutes, %S seconds (two digits except %D), %% a percent sign.
    CString Format(const char* format) const;

    CTimeSpan operator+(CTimeSpan o) const { return CTimeSpan(fSpan + o.fSpan); }
    CTimeSpan operator-(CTimeSpan o) const { return CTimeSpan(fSpan - o.fSpan); }
    CTimeSpan& operator+=(CTimeSpan o) { fSpan += o.fSpan; return *this; }
    CTimeSpan& operator-=(CTimeSpan o) { fSpan -= o.fSpan; return *this; }
    auto operator<=>(const CTimeSpan&) const = default;

private:
    time_t fSpan = 0;
};

class CTime {
public:
    CTime() = default;
    CTime(time_t t) : fTime(t) {}
    // A local date and time; daylight saving is worked out from the date unless dst is given
    // (0 standard time, positive summer time).
    CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);

    static CTime GetCurrentTime();
    time_t GetTime() const { return fTime; }

    // Broken-down local time (GetDayOfWeek: 1 = Sunday ... 7 = Saturday).
    int GetYear() const { return Local().tm_year + 1900; }
    int GetMonth() const { return Local().tm_mon + 1; }
    int GetDay() const { return Local().tm_mday; }
    int GetHour() const { return Local().tm_hour; }
    int GetMinute() const { return Local().tm_min; }
    int GetSecond() const { return Local().tm_sec; }
    int GetDayOfWeek() const { return Local().tm_wday + 1; }
    // Fills *out (when given) and returns it; null out returns a pointer to per-thread storage.
    struct tm* GetLocalTm(struct tm* out = nullptr) const;
    struct tm* GetGmtTm(struct tm* out = nullptr) const;

    // strftime codes over local time (Format) or UTC (FormatGmt); names in English (C locale).
    CString Format(const char* format) const;
    CString FormatGmt(const char* format) const;

    CTime operator+(CTimeSpan s) const { return CTime(fTime + s.GetTotalSeconds()); }
    CTime operator-(CTimeSpan s) const { return CTime(fTime - s.GetTotalSeconds()); }
    CTimeSpan operator-(CTime o) const { return CTimeSpan(fTime - o.fTime); }
    CTime& operator+=(CTimeSpan s) { fTime += s.GetTotalSeconds(); return *this; }
    CTime& operator-=(CTimeSpan s) { fTime -= s.GetTotalSeconds(); return *this; }
    auto operator<=>(const CTime&) const = default;

private:
    struct tm Local() const;
    time_t fTime = 0;
};
