/*
 * Checks the date and time value with Google Test, from setters and validation through day
 * arithmetic, zone conversion, comparison and formatting. Most tests build a value with Date or
 * DateTimeGMT, then read it back through LocalDate or the getters, often over a table of cases.
 * Getters of hours and dates answer in local time, so tests that depend on the zone first fix it
 * with a ZoneGuard; the others use dates without a time, which are not shifted, or GMT readings.
 * The regional date order is static state shared by all values, so tests that change it read the
 * locale's pattern again before they end.
 */
#include "foundation/datetime.h"

#include "foundation/zoneguard.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {

// A failed set is reported but the value is still returned, so the calling test goes on with a
// value that carries the error status. With no time set, the date reads back unshifted in whatever
// zone is active.
CDateTime Date(int year, int month, int day)
{
    CDateTime d;
    EXPECT_EQ(d.SetDate(year, month, day), 1) << year << "-" << month << "-" << day;
    return d;
}

// The time is given in GMT, so the stored day stays the given date. The local date read back can
// still be a neighbouring day, depending on the zone.
CDateTime DateTimeGMT(int year, int month, int day, int hour, int minute, int second)
{
    CDateTime d = Date(year, month, day);
    EXPECT_EQ(d.SetTimeGMT(hour, minute, second), 1);
    return d;
}

struct TYMD {
    int year, month, day;
};

// The getters convert to local time when the value has a time, so this can differ from the day
// behind GetJulian.
TYMD LocalDate(const CDateTime& d)
{
    return {d.GetYear(), d.GetMonth(), d.GetDay()};
}

bool operator==(const TYMD& a, const TYMD& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Lets a failed comparison print the date as year-month-day, and lets tests stream a date into
// their own messages.
std::ostream& operator<<(std::ostream& os, const TYMD& d)
{
    return os << d.year << "-" << d.month << "-" << d.day;
}

} // namespace

// A missing date or time is reported as -1 by the getters and as empty text by the formatters,
// while the status stays free of error: unset is not a failure.
TEST(DateTime, NewValueHasNothingSet)
{
    CDateTime d;
    EXPECT_EQ(d.GetStatus(), dtsNoError);
    EXPECT_EQ(d.GetJulian(), -1);
    EXPECT_EQ(d.GetYear(), -1);
    EXPECT_EQ(d.GetMonth(), -1);
    EXPECT_EQ(d.GetDay(), -1);
    EXPECT_EQ(d.GetDayOfYear(), -1);
    EXPECT_EQ(d.GetDayOfWeek(), -1);
    EXPECT_EQ(d.GetHour(), -1);
    EXPECT_EQ(d.GetGMTHour(), -1);
    EXPECT_EQ(d.GetGMTSecond(), -1);
    EXPECT_TRUE(d.FmtShortDate().IsEmpty());
    EXPECT_TRUE(d.FmtDate("CCYYMMDD").IsEmpty());
    EXPECT_TRUE(d.FmtShortTime().IsEmpty());
}

// The cases sit on both sides of each limit: the first and last accepted years, 1583 and 2583,
// month and day bounds, and the century rule, by which 2000 has a 29 February and 1900 has none.
TEST(DateTime, CalendarDateValidation)
{
    struct {
        int year, month, day;
        stDateTimeStatus status;
    } cases[] = {
        {2000, 2, 29, dtsNoError},     {1900, 2, 29, dtsDayTooHigh},  {2004, 2, 29, dtsNoError},
        {2001, 4, 31, dtsDayTooHigh},  {2001, 12, 31, dtsNoError},    {1582, 12, 31, dtsYearTooEarly},
        {1583, 1, 1, dtsNoError},      {2583, 12, 31, dtsNoError},    {2584, 1, 1, dtsYearTooLate},
        {2000, 0, 1, dtsMonthTooLow},  {2000, 13, 1, dtsMonthTooHigh}, {2000, 1, 0, dtsDayTooLow},
        {2000, 1, 32, dtsDayTooHigh},
    };
    for (const auto& c : cases) {
        // Each case needs a new value, because an error left by one case would make the next
        // setter fail too.
        CDateTime d;
        EXPECT_EQ(d.SetDate(c.year, c.month, c.day), c.status == dtsNoError ? 1 : 0)
            << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(d.GetStatus(), c.status) << c.year << "-" << c.month << "-" << c.day;
        if (c.status == dtsNoError) {
            // The extra parentheses keep the preprocessor from splitting the braced list at its
            // commas into several macro arguments.
            EXPECT_EQ(LocalDate(d), (TYMD{c.year, c.month, c.day}));
        } else {
            EXPECT_EQ(d.GetJulian(), -1);
        }
    }
}

// After the first failure even valid dates and times are refused, and the status keeps the first
// reason: the year 1500 does not turn dtsDayTooHigh into dtsYearTooEarly.
TEST(DateTime, FirstErrorSticksUntilAssigned)
{
    CDateTime d;
    EXPECT_EQ(d.SetDate(1900, 2, 29), 0);
    EXPECT_EQ(d.SetDate(2000, 1, 1), 0);
    EXPECT_EQ(d.SetDate(1500, 1, 1), 0);
    EXPECT_EQ(d.SetDateJulian(2451545), 0);
    EXPECT_EQ(d.SetTimeGMT(12, 0, 0), 0);
    EXPECT_EQ(d.SetDate(20000101, "CCYYMMDD"), 0);
    EXPECT_EQ(d.GetStatus(), dtsDayTooHigh);
    EXPECT_EQ(d.GetJulian(), -1);
    EXPECT_EQ(d.GetGMTHour(), -1);

    // Assignment copies the status as well, so taking over a good value clears the error and
    // setters work again.
    d = Date(2000, 1, 1);
    EXPECT_EQ(d.GetStatus(), dtsNoError);
    EXPECT_EQ(d.SetDate(2000, 1, 2), 1);
}

// Fixed points tie the day count to known Julian Day Numbers. A constant offset in both conversion
// directions would pass a round trip, but not these. 2299239 is the first day accepted.
TEST(DateTime, DayNumbersAreJulianDays)
{
    EXPECT_EQ(Date(2000, 1, 1).GetJulian(), 2451545);
    EXPECT_EQ(Date(1858, 11, 17).GetJulian(), 2400001);
    EXPECT_EQ(Date(1583, 1, 1).GetJulian(), 2299239);

    CDateTime d;
    EXPECT_EQ(d.SetDateJulian(2454899), 1);   // 8 March 2009
    EXPECT_EQ(LocalDate(d), (TYMD{2009, 3, 8}));
}

TEST(DateTime, JulianDayOutsideTheCalendarRangeIsRefused)
{
    CDateTime d;
    EXPECT_EQ(d.SetDateJulian(2299238), 0);   // 31 December 1582
    EXPECT_EQ(d.GetStatus(), dtsYearTooEarly);
    EXPECT_EQ(d.GetJulian(), -1);

    // This number fits in 32 bits but lies far below the first accepted day, so the refusal here
    // comes from the calendar range and not from the width of the stored number.
    CDateTime far;
    EXPECT_EQ(far.SetDateJulian(-2000000000), 0);
    EXPECT_EQ(far.GetJulian(), -1);

    // Day numbers beyond 32 bits are refused, not cut to a day the value can hold.
    const long long kWrap = 1LL << 32;
    // The first three numbers, cut to 32 bits, would become 2451545 or 2454899, which are valid
    // days in 2000 and 2009. The last two lie just outside the signed 32-bit range, one on each
    // side.
    struct {
        long long dayNumber;
        stDateTimeStatus status;
    } beyond[] = {
        {kWrap + 2451545, dtsYearTooLate},
        {-kWrap + 2451545, dtsYearTooEarly},
        {2LL * kWrap + 2454899, dtsYearTooLate},
        {2147483648LL, dtsYearTooLate},
        {-2147483649LL, dtsYearTooEarly},
    };
    for (const auto& c : beyond) {
        CDateTime d;
        EXPECT_EQ(d.SetDateJulian(static_cast<long>(c.dayNumber)), 0) << c.dayNumber;
        EXPECT_EQ(d.GetStatus(), c.status) << c.dayNumber;
        EXPECT_EQ(d.GetJulian(), -1) << c.dayNumber;
    }
}

// The sums cross leap days where a year has one and skip them where it has not, as in 2100. For
// example, 3653 days back from 5 March 2009 are ten years of 365 days plus the leap days of 2000,
// 2004 and 2008.
TEST(DateTime, AddingDaysCrossesMonthAndYearEnds)
{
    struct {
        TYMD from;
        long days;
        TYMD to;
    } cases[] = {
        {{1999, 12, 31}, 1, {2000, 1, 1}},   {{2000, 1, 1}, -1, {1999, 12, 31}},
        {{2000, 2, 28}, 1, {2000, 2, 29}},   {{2000, 2, 29}, 1, {2000, 3, 1}},
        {{2001, 2, 28}, 1, {2001, 3, 1}},    {{2100, 2, 28}, 1, {2100, 3, 1}},
        {{2000, 3, 1}, -1, {2000, 2, 29}},   {{2000, 1, 31}, 30, {2000, 3, 1}},
        {{2000, 12, 31}, 366, {2002, 1, 1}}, {{2009, 3, 5}, -3653, {1999, 3, 5}},
    };
    for (const auto& c : cases) {
        CDateTime d = Date(c.from.year, c.from.month, c.from.day);
        d.AddDays(c.days);
        EXPECT_EQ(LocalDate(d), c.to) << c.from << " + " << c.days;
    }
}

TEST(DateTime, EveryDayFollowsTheDayBefore)
{
    // Walks day by day across four centuries and compares with a plain calendar count.
    CDateTime d = Date(1899, 12, 31);
    // The expected date is counted on its own, without day numbers, so an error in the Julian
    // conversion cannot cancel itself out.
    TYMD expected{1899, 12, 31};
    auto daysIn = [](int y, int m) {
        static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
        return m == 2 && leap ? 29 : kDays[m - 1];
    };
    // 1899 is no leap year, so its last day is day 365. The counters hold the state of the
    // starting day and are advanced before each check.
    int dayOfYear = 365;
    int dayOfWeek = 1;   // 31 December 1899 was a Sunday
    // 146097 days are 400 Gregorian years, one full leap-year cycle, so the walk ends on 31
    // December 2299, well inside the accepted years.
    for (int i = 0; i < 146097; ++i) {
        d.AddDays(1);
        // Steps 1 to 7 and back to 1: Saturday gives 7 % 7 + 1 = 1, Sunday.
        dayOfWeek = dayOfWeek % 7 + 1;
        if (++expected.day > daysIn(expected.year, expected.month)) {
            expected.day = 1;
            if (++expected.month > 12) {
                expected.month = 1;
                ++expected.year;
                // Zero rather than one, because the increment below runs for 1 January as well and
                // brings it to 1.
                dayOfYear = 0;
            }
        }
        ++dayOfYear;
        // ASSERT stops the walk at the first wrong day; otherwise one slip would be reported for
        // every day after it.
        ASSERT_EQ(LocalDate(d), expected);
        ASSERT_EQ(d.GetDayOfYear(), dayOfYear) << expected;
        ASSERT_EQ(d.GetDayOfWeek(), dayOfWeek) << expected;
        // Rebuilding a value from the day number proves that both conversion directions agree on
        // each day walked.
        CDateTime again;
        ASSERT_EQ(again.SetDateJulian(d.GetJulian()), 1);
        ASSERT_TRUE(again == d);
    }
}

// The result is the argument's day minus the object's own, so swapping them changes the sign.
// January and leap-year February give 31 + 29 = 60.
TEST(DateTime, DaysBetween)
{
    CDateTime jan = Date(2000, 1, 1), mar = Date(2000, 3, 1);
    EXPECT_EQ(jan.DaysBetween(mar), 60);
    EXPECT_EQ(mar.DaysBetween(jan), -60);
    EXPECT_EQ(Date(1999, 12, 31).DaysBetween(jan), 1);
    CDateTime none;
    EXPECT_EQ(jan.DaysBetween(none), 0);
    EXPECT_EQ(none.DaysBetween(jan), 0);
    // Adding days to a value without a date must leave it without one instead of creating day 5.
    none.AddDays(5);
    EXPECT_EQ(none.GetJulian(), -1);
}

// 1 March is day 31 + 28 + 1 = 60 in the common year 2001, and a leap year ends on day 366.
TEST(DateTime, DayOfWeekAndDayOfYear)
{
    EXPECT_EQ(Date(2000, 1, 1).GetDayOfWeek(), 7);   // Saturday
    EXPECT_EQ(Date(2009, 3, 8).GetDayOfWeek(), 1);   // Sunday
    EXPECT_EQ(Date(2026, 12, 14).GetDayOfWeek(), 2); // Monday
    EXPECT_EQ(Date(2000, 12, 31).GetDayOfYear(), 366);
    EXPECT_EQ(Date(2001, 3, 1).GetDayOfYear(), 60);
}

// Both format names read the number as year, month, day, and names are matched with regard to
// case. A well-formed number is still validated as a date, so 30 February fails with the day
// status.
TEST(DateTime, NumericDateFormats)
{
    CDateTime a, b, c;
    EXPECT_EQ(a.SetDate(20090305, "CCYYMMDD"), 1);
    EXPECT_EQ(LocalDate(a), (TYMD{2009, 3, 5}));
    EXPECT_EQ(b.SetDate(19991231, "YYYYMMDD"), 1);
    EXPECT_EQ(LocalDate(b), (TYMD{1999, 12, 31}));
    EXPECT_EQ(c.SetDate(20090305, "ccyymmdd"), 0);
    EXPECT_EQ(c.GetStatus(), dtsUnknownFormat);

    CDateTime bad;
    EXPECT_EQ(bad.SetDate(20090230, "CCYYMMDD"), 0);
    EXPECT_EQ(bad.GetStatus(), dtsDayTooHigh);
}

TEST(DateTime, MonthNameDates)
{
    // The accepted texts show what is tolerated: either case, a missing comma, extra blanks and an
    // apostrophe before the year. The refused ones show which status wins; "JAN 5 99" has only 8
    // characters and so reports the month name, not the year.
    struct {
        const char* text;
        stDateTimeStatus status;
        TYMD date;
    } cases[] = {
        {"JAN 05, 1999", dtsNoError, {1999, 1, 5}},
        {"dec 31 2000", dtsNoError, {2000, 12, 31}},
        {"Feb  9,1999", dtsNoError, {1999, 2, 9}},
        {"MAR 7, '2009", dtsNoError, {2009, 3, 7}},
        {"JAN 05, 99", dtsBadYear, {}},
        {"JAN 05, 19999", dtsBadYear, {}},
        {"JAN 05, 1999 ", dtsBadYear, {}},
        {"JAN 5 99", dtsBadMonthName, {}},
        {"JAN 123, 1999", dtsMonthTooHigh, {}},
        {"XYZ 05, 1999", dtsBadMonthName, {}},
        {"J4N 05, 1999", dtsBadMonthName, {}},
        {"JAN    , 1999", dtsBadDay, {}},
        {"JAN 05- 1999", dtsBadDay, {}},
        {"JAN      05", dtsBadDay, {}},
        {"FEB 30, 2000", dtsDayTooHigh, {}},
    };
    for (const auto& c : cases) {
        CDateTime d;
        EXPECT_EQ(d.SetDate(c.text, "MMMDDCCYY"), c.status == dtsNoError ? 1 : 0) << c.text;
        EXPECT_EQ(d.GetStatus(), c.status) << c.text;
        if (c.status == dtsNoError) {
            EXPECT_EQ(LocalDate(d), c.date) << c.text;
        }
    }
    CDateTime other;
    EXPECT_EQ(other.SetDate("JAN 05, 1999", "MMMDDYYYY"), 1);
    // "DDMMMYY" is a name FmtDate can write, but SetDate does not read it; the two sets of names
    // are separate.
    CDateTime unknown;
    EXPECT_EQ(unknown.SetDate("JAN 05, 1999", "DDMMMYY"), 0);
    EXPECT_EQ(unknown.GetStatus(), dtsUnknownFormat);
}

TEST(DateTime, NamedDateFormats)
{
    CDateTime d = Date(2009, 3, 5);
    // The names differ by case alone in the first two rows, which give "Mar" and "MAR". Unknown
    // names give empty text rather than an error.
    struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"DDMmmYY", "05 Mar09"}, {"DDMMMYY", "05 MAR09"}, {"MMDDYY", "030509"},
        {"DDMMYY", "050309"},    {"YYMMDD", "090305"},    {"CCYYMMDD", "20090305"},
        {"ccyymmdd", ""},        {"DDMMYYYY", ""},        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.FmtDate(c.name), c.text) << c.name;
    EXPECT_EQ(Date(2000, 12, 1).FmtDate("YYMMDD"), "001201");
    EXPECT_EQ(Date(1999, 10, 25).FmtDate("DDMmmYY"), "25 Oct99");
}

// A GMT time needs no date, so each case starts from an empty value. The limits are 0 to 23 for
// hours and 0 to 59 for minutes and seconds; a leap second of 60 is refused.
TEST(DateTime, TimeValidation)
{
    struct {
        int hour, minute, second;
        stDateTimeStatus status;
    } cases[] = {
        {0, 0, 0, dtsNoError},           {23, 59, 59, dtsNoError},       {-1, 0, 0, dtsHourTooLow},
        {24, 0, 0, dtsHourTooHigh},      {0, -1, 0, dtsMinuteTooLow},    {0, 60, 0, dtsMinuteTooHigh},
        {0, 0, -1, dtsSecondTooLow},     {0, 0, 60, dtsSecondTooHigh},
    };
    for (const auto& c : cases) {
        CDateTime d;
        EXPECT_EQ(d.SetTimeGMT(c.hour, c.minute, c.second), c.status == dtsNoError ? 1 : 0);
        EXPECT_EQ(d.GetStatus(), c.status) << c.hour << ":" << c.minute << ":" << c.second;
    }

    CDateTime n;
    // The digits are read in pairs: 213005 is 21 hours, 30 minutes, 5 seconds.
    EXPECT_EQ(n.SetTimeGMT(213005, "HHMMSS"), 1);
    EXPECT_EQ(n.GetGMTHour(), 21);
    EXPECT_EQ(n.GetGMTMinute(), 30);
    EXPECT_EQ(n.GetGMTSecond(), 5);
    CDateTime late;
    // Both the hour 24 and the minute 60 are out of range; the status names the hour, so hours are
    // checked first.
    EXPECT_EQ(late.SetTimeGMT(246000, "HHMMSS"), 0);
    EXPECT_EQ(late.GetStatus(), dtsHourTooHigh);
    CDateTime named;
    EXPECT_EQ(named.SetTimeGMT(2130, "HHMM"), 0);
    EXPECT_EQ(named.GetStatus(), dtsUnknownFormat);
}

// The zone offset depends on the date through summer time, so a local time cannot be converted
// without one. The second value shows that the range check comes before the check for a date: hour
// 25 reports the hour.
TEST(DateTime, LocalTimeNeedsADate)
{
    ZoneGuard zone("UTC0");
    CDateTime d;
    EXPECT_EQ(d.SetTime(10, 0, 0), 0);
    EXPECT_EQ(d.GetStatus(), dtsNoDate);
    CDateTime bad;
    EXPECT_EQ(bad.SetTime(25, 0, 0), 0);
    EXPECT_EQ(bad.GetStatus(), dtsHourTooHigh);
}

TEST(DateTime, ZoneWestOfGreenwich)
{
    ZoneGuard zone("EST5");   // five hours west, no summer time

    // 02:00 GMT less five hours is 21:00 on the day before. Date, hour and weekday follow the
    // local day, while GetJulian keeps the GMT day.
    CDateTime gmt = DateTimeGMT(2000, 1, 1, 2, 0, 0);
    EXPECT_EQ(LocalDate(gmt), (TYMD{1999, 12, 31}));
    EXPECT_EQ(gmt.GetHour(), 21);
    EXPECT_EQ(gmt.GetMinute(), 0);
    EXPECT_EQ(gmt.GetDayOfWeek(), 6);   // Friday, the local day
    EXPECT_EQ(gmt.GetJulian(), 2451545);

    CDateTime local = Date(1999, 12, 31);
    // 22:00 plus five hours is 27:00, so the stored time becomes 03:00 and the stored day moves on
    // by one; reading back undoes both steps.
    EXPECT_EQ(local.SetTime(22, 0, 0), 1);
    EXPECT_EQ(local.GetGMTHour(), 3);
    EXPECT_EQ(local.GetJulian(), 2451545);   // 1 January 2000 in GMT
    EXPECT_EQ(LocalDate(local), (TYMD{1999, 12, 31}));
    EXPECT_EQ(local.GetHour(), 22);

    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
    local.GetLocal(y, m, d, h, mi, s);
    // Packing the three fields into one number, as in 1999 * 10000 + 12 * 100 + 31, checks them in
    // a single comparison.
    EXPECT_EQ(y * 10000 + m * 100 + d, 19991231);
    EXPECT_EQ(h * 10000 + mi * 100 + s, 220000);
}

TEST(DateTime, ZoneEastOfGreenwich)
{
    // In this zone notation a positive offset lies west of Greenwich, so -2 means two hours ahead.
    // 01:30:15 local is 23:30:15 GMT on the day before, which is why the day number drops to
    // 2451544.
    ZoneGuard zone("XYZ-2");   // two hours east, no summer time
    CDateTime local = Date(2000, 1, 1);
    EXPECT_EQ(local.SetTime(1, 30, 15), 1);
    EXPECT_EQ(local.GetJulian(), 2451544);
    EXPECT_EQ(local.GetGMTHour(), 23);
    EXPECT_EQ(local.GetGMTMinute(), 30);
    EXPECT_EQ(local.GetGMTSecond(), 15);
    EXPECT_EQ(LocalDate(local), (TYMD{2000, 1, 1}));
    EXPECT_EQ(local.GetSecond(), 15);
}

// A bare date is a calendar day, not midnight GMT. If it were shifted, 1 January would read as 31
// December in this zone.
TEST(DateTime, DateWithoutTimeIsNotShifted)
{
    ZoneGuard zone("EST5");
    CDateTime d = Date(2000, 1, 1);
    int y = 0, m = 0, day = 0, h = 0, mi = 0, s = 0;
    d.GetLocal(y, m, day, h, mi, s);
    EXPECT_EQ(y * 10000 + m * 100 + day, 20000101);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(mi, -1);
    EXPECT_EQ(s, -1);

    CDateTime none;
    // The 7 is a marker that no call would produce as this value's year; finding it unchanged
    // shows that GetLocal left its arguments alone.
    y = 7;
    none.GetLocal(y, m, day, h, mi, s);
    EXPECT_EQ(y, 7);
}

TEST(DateTime, UnitedStatesSummerTimeByYear)
{
    ZoneGuard zone("EST5EDT");
    // Local hour of 12:00 GMT: 8 in summer time, 7 otherwise. Transition days count whole.
    struct {
        // The dates stand on both sides of each change under the rules of their year: 15 March is
        // standard time in 2006 but would be summer time under the 2009 rules.
        TYMD date;
        int hour;
    } cases[] = {
        {{2009, 3, 7}, 7},   {{2009, 3, 8}, 8},   {{2009, 7, 1}, 8},   {{2009, 10, 31}, 8},
        {{2009, 11, 1}, 7},  {{2009, 12, 15}, 7}, {{2009, 2, 1}, 7},
        {{1986, 4, 26}, 7},  {{1986, 4, 27}, 8},  {{1986, 4, 6}, 7},
        {{1987, 4, 4}, 7},   {{1987, 4, 5}, 8},   {{2006, 3, 15}, 7},  {{2006, 4, 1}, 7},
        {{2006, 4, 2}, 8},   {{2006, 10, 28}, 8}, {{2006, 10, 29}, 7}, {{2006, 11, 5}, 7},
    };
    for (const auto& c : cases) {
        CDateTime d = DateTimeGMT(c.date.year, c.date.month, c.date.day, 12, 0, 0);
        EXPECT_EQ(d.GetHour(), c.hour) << c.date;
    }

    // Summer time is decided on the local date: 01:00 GMT on the change day is still 20:00
    // standard time the day before, and 05:00 GMT is 01:00 summer time from the day's start.
    CDateTime early = DateTimeGMT(2009, 3, 8, 1, 0, 0);
    EXPECT_EQ(LocalDate(early), (TYMD{2009, 3, 7}));
    EXPECT_EQ(early.GetHour(), 20);
    CDateTime changeDay = DateTimeGMT(2009, 3, 8, 5, 0, 0);
    EXPECT_EQ(LocalDate(changeDay), (TYMD{2009, 3, 8}));
    EXPECT_EQ(changeDay.GetHour(), 1);

    CDateTime local = Date(2009, 7, 4);
    // In July the offset is four hours, so 20:00 local is 24:00, stored as 00:00 GMT on 5 July.
    EXPECT_EQ(local.SetTime(20, 0, 0), 1);
    EXPECT_EQ(local.GetGMTHour(), 0);
    EXPECT_EQ(local.GetJulian(), Date(2009, 7, 5).GetJulian());
}

TEST(DateTime, LocalTimeReadsBackNearSummerTimeChanges)
{
    ZoneGuard zone("EST5EDT");
    // The eve of the spring change: 23:30 local is 04:30 GMT on the change day.
    CDateTime eve = Date(2009, 3, 7);
    // The stored GMT day is already the change day. Choosing the offset from that day would give
    // four hours and read back 00:30 on 8 March instead of 23:30 on 7 March.
    ASSERT_EQ(eve.SetTime(23, 30, 0), 1);
    EXPECT_EQ(eve.GetJulian(), Date(2009, 3, 8).GetJulian());
    EXPECT_EQ(eve.GetGMTHour(), 4);
    EXPECT_EQ(LocalDate(eve), (TYMD{2009, 3, 7}));
    EXPECT_EQ(eve.GetHour(), 23);
    EXPECT_EQ(eve.GetMinute(), 30);
    EXPECT_EQ(eve.FmtDate("CCYYMMDD"), "20090307");

    // The last summer-time day of autumn: 23:30 local is 03:30 GMT the next day.
    CDateTime autumn = Date(2009, 10, 31);
    // The opposite trap: the stored GMT day, 1 November, is in standard time, and taking its five
    // hours would read back 22:30 instead of 23:30.
    ASSERT_EQ(autumn.SetTime(23, 30, 0), 1);
    EXPECT_EQ(autumn.GetGMTHour(), 3);
    EXPECT_EQ(LocalDate(autumn), (TYMD{2009, 10, 31}));
    EXPECT_EQ(autumn.GetHour(), 23);
}

TEST(DateTime, LocalTimeRoundTripsInEveryZone)
{
    // Every hour of the days around the changes, west and east of Greenwich, with and without
    // summer time. Summer time follows the United States dates everywhere and starts with the
    // change day's first second, so 00:00-00:59 of the spring change day is the same instant as
    // 23:00-23:59 of the day before and reads back as that.
    const char* const zones[] = {"EST5EDT", "AEST-10AEDT,M10.1.0,M4.1.0/3", "JST-9", "UTC0", "XYZ11"};
    const TYMD days[] = {{2009, 3, 7},   {2009, 3, 8},   {2009, 3, 9},   {2009, 10, 31},
                         {2009, 11, 1},  {2009, 11, 2},  {1986, 4, 26},  {1986, 4, 27},
                         {2006, 10, 28}, {2006, 10, 29}, {2000, 1, 1},   {1999, 12, 31}};
    const TYMD springChanges[] = {{2009, 3, 8}, {1986, 4, 27}};
    for (const char* name : zones) {
        ZoneGuard zone(name);
        // daylight is the C library's flag for a zone that has summer time. It must be read after
        // the guard is in place, or it would describe the previous zone.
        bool hasSummerTime = daylight != 0;
        for (const TYMD& day : days) {
            for (int hour = 0; hour < 24; ++hour) {
                SCOPED_TRACE(::testing::Message() << name << " " << day << " " << hour << ":30");
                CDateTime d = Date(day.year, day.month, day.day);
                ASSERT_EQ(d.SetTime(hour, 30, 15), 1);
                bool ambiguous = false;
                // Only hour 0 of a spring change day is shared by two local readings. In EST5EDT,
                // 00:30 on 8 March less the summer offset is 04:30 GMT, the same as 23:30 on 7
                // March in standard time.
                for (const TYMD& change : springChanges)
                    ambiguous = ambiguous || (hasSummerTime && hour == 0 && change == day);
                int y = 0, m = 0, dd = 0, h = 0, mi = 0, s = 0;
                d.GetLocal(y, m, dd, h, mi, s);
                if (ambiguous) {
                    // This value gets no time, so stepping one day back gives the expected local
                    // date with no zone shift.
                    CDateTime before = Date(day.year, day.month, day.day);
                    before.AddDays(-1);
                    EXPECT_EQ((TYMD{y, m, dd}), LocalDate(before));
                    EXPECT_EQ(h, 23);
                } else {
                    EXPECT_EQ((TYMD{y, m, dd}), day);
                    EXPECT_EQ(h, hour);
                }
                EXPECT_EQ(mi, 30);
                EXPECT_EQ(s, 15);
            }
        }
    }
}

TEST(DateTime, ConstructedFromCTime)
{
    CDateTime epoch(static_cast<time_t>(0));
    EXPECT_EQ(epoch.GetJulian(), Date(1970, 1, 1).GetJulian());
    EXPECT_EQ(epoch.GetGMTHour(), 0);

    // 1234567890 seconds are 14288 whole days after 1 January 1970 plus 84690 seconds, which is
    // 23:31:30 on 13 February 2009.
    CDateTime t(static_cast<time_t>(1234567890));
    EXPECT_EQ(t.GetJulian(), Date(2009, 2, 13).GetJulian());
    EXPECT_EQ(t.GetGMTHour(), 23);
    EXPECT_EQ(t.GetGMTMinute(), 31);
    EXPECT_EQ(t.GetGMTSecond(), 30);
}

TEST(DateTime, CurrentTimeSetsBothHalves)
{
    CDateTime now;
    EXPECT_EQ(now.SetCurrent(), 1);
    EXPECT_EQ(now.GetStatus(), dtsNoError);
    CDateTime fromClock(time(nullptr));
    // The clock is read twice and midnight GMT may pass in between, so a difference of one day is
    // accepted.
    EXPECT_LE(std::labs(now.DaysBetween(fromClock)), 1);
    EXPECT_GE(now.GetGMTHour(), 0);
}

TEST(DateTime, Comparisons)
{
    CDateTime morning = DateTimeGMT(2009, 3, 5, 9, 0, 0);
    CDateTime evening = DateTimeGMT(2009, 3, 5, 21, 0, 0);
    CDateTime day = Date(2009, 3, 5);
    CDateTime nextDay = Date(2009, 3, 6);
    CDateTime none;

    EXPECT_TRUE(morning < evening);
    EXPECT_TRUE(morning <= evening);
    EXPECT_TRUE(evening > morning);
    EXPECT_TRUE(evening >= morning);
    EXPECT_TRUE(morning != evening);
    EXPECT_FALSE(morning == evening);
    // Without a time on one side only the days count.
    EXPECT_TRUE(day == morning);
    // A bare date equals both the morning and the evening of its day although these differ from
    // each other, so equality does not carry over from one pair to the next.
    EXPECT_TRUE(evening == day);
    EXPECT_FALSE(day < evening);
    EXPECT_TRUE(evening < nextDay);
    EXPECT_TRUE(nextDay > morning);
    // A value without a date compares false in every way.
    EXPECT_FALSE(none == day);
    EXPECT_FALSE(none != day);
    EXPECT_FALSE(day != none);
    EXPECT_FALSE(none < day);
    EXPECT_FALSE(none >= day);
    // A value without a date is not even equal to itself, so comparison cannot be used to test for
    // an empty value.
    EXPECT_FALSE(none == none);
}

TEST(DateTime, ShortDateFollowsTheRegionalOrder)
{
    CDateTime d = Date(2009, 3, 5);
    // Only order and separator are taken from a pattern: %y still gives four year digits and %b a
    // month number. Where the separator is not a single plain character, or the pattern gives no
    // order, the result falls back to a slash or to month/day/year.
    struct {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"%m/%d/%y", "03/05/2009"}, {"%D", "03/05/2009"},   {"%d.%m.%Y", "05.03.2009"},
        {"%d/%m/%Y", "05/03/2009"}, {"%Y-%m-%d", "2009-03-05"}, {"%F", "2009-03-05"},
        {"%e-%b-%Y", "05-03-2009"}, {"%Y年%m月%d日", "2009/03/05"}, {"%x", "03/05/2009"},
    };
    for (const auto& c : cases) {
        // The setting is static, so the value made before the loop is formatted differently after
        // each call.
        CDateTime::ReadIntlSettings(c.pattern);
        EXPECT_EQ(d.FmtShortDate(), c.text) << c.pattern;
    }
    CDateTime::ReadIntlSettings();   // back to the locale's own pattern (C: month/day/year)
    EXPECT_EQ(d.FmtShortDate(), "03/05/2009");
}

TEST(DateTime, ShortTimeAndDateTime)
{
    ZoneGuard zone("EST5");
    CDateTime::ReadIntlSettings("%d/%m/%Y");
    // 02:30:05 GMT is 21:30:05 on 4 March in this zone. Day and month differ, so a mistake in
    // either the shift or the order would show.
    CDateTime d = DateTimeGMT(2009, 3, 5, 2, 30, 5);
    EXPECT_EQ(d.FmtShortTime(), "21:30:05");   // the C locale's time form
    EXPECT_EQ(d.FmtShortDate(), "04/03/2009");
    EXPECT_EQ(d.FmtShortDateTime(), "04/03/2009 21:30:05");
    EXPECT_TRUE(Date(2009, 3, 5).FmtShortTime().IsEmpty());
    CDateTime::ReadIntlSettings();
}

