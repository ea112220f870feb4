/*
 * Checks local and GMT parts, span arithmetic and formatting against known values. The fixture
 * sets TZ before each of its tests and puts it back afterwards, because local results depend on
 * the process-wide zone. Tests of plain spans and of the current time need no zone and run without
 * the fixture.
 */
#include "platform/core/ctimeval.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <ctime>

namespace {

// Runs the tests of this file with a fixed zone that has summer time, and restores the old one.
class CTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = getenv("TZ");
        fHadTz = old != nullptr;
        // Copied because the text getenv points to may change once setenv is called.
        if (old) fOldTz = old;
        // Five hours behind UTC, with summer time from the second Sunday of March to the first
        // Sunday of November, which is the 3rd in 1996. tzset makes the C library take up the new
        // value.
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
    }
    void TearDown() override
    {
        // A variable that was not set is removed again, since an empty TZ is not the same as none.
        if (fHadTz) setenv("TZ", fOldTz.c_str(), 1); else unsetenv("TZ");
        tzset();
    }
    bool fHadTz = false;
    std::string fOldTz;
};

}  // namespace

TEST_F(CTimeTest, LocalPartsRoundTripAndFormat)
{
    CTime t(1996, 7, 4, 13, 5, 9);  // summer time: UTC-4
    EXPECT_EQ(t.GetTime(), 836499909);
    EXPECT_EQ(t.GetYear(), 1996);
    EXPECT_EQ(t.GetMonth(), 7);
    EXPECT_EQ(t.GetDay(), 4);
    EXPECT_EQ(t.GetHour(), 13);
    EXPECT_EQ(t.GetMinute(), 5);
    EXPECT_EQ(t.GetSecond(), 9);
    EXPECT_EQ(t.GetDayOfWeek(), 5);  // Thursday
    EXPECT_EQ(t.Format("%B %d, %Y %H:%M:%S"), "July 04, 1996 13:05:09");
    EXPECT_EQ(t.FormatGmt("%Y-%m-%d %H:%M:%S"), "1996-07-04 17:05:09");
    EXPECT_EQ(t.GetGmtTm()->tm_hour, 17);
    EXPECT_EQ(t.Format(""), "");
    // Names stay English whatever the process locale is.
    const char* old = setlocale(LC_TIME, nullptr);
    // A later setlocale call may overwrite the returned text, so it is copied first.
    std::string saved = old ? old : "C";
    // Returns null where this locale is not installed, and the check is then skipped.
    if (setlocale(LC_TIME, "de_DE.UTF-8")) {
        EXPECT_EQ(t.Format("%B %A"), "July Thursday");
        setlocale(LC_TIME, saved.c_str());
    }
}

TEST_F(CTimeTest, ArithmeticWithSpansAcrossTheSummerTimeChange)
{
    CTime before(1996, 11, 2, 12, 0, 0);
    CTime after(1996, 11, 4, 12, 0, 0);  // the clocks went back on the 3rd
    CTimeSpan span = after - before;
    // Two days on the clock plus the repeated hour make 49 hours, or 176400 seconds.
    EXPECT_EQ(span.GetTotalSeconds(), 2 * 86400 + 3600);
    EXPECT_EQ(span.GetDays(), 2);
    EXPECT_EQ(span.GetHours(), 1);
    EXPECT_EQ(span.GetTotalHours(), 49);
    EXPECT_EQ(before + span, after);
    EXPECT_LT(before, after);
    CTime moved = after;
    moved -= CTimeSpan(0, 1, 0, 0);
    EXPECT_EQ(moved.GetHour(), 11);
    EXPECT_NE(moved, after);
}

TEST(CTimeSpan, PartsAndFormatForPositiveAndNegativeSpans)
{
    struct Case {
        CTimeSpan span;
        long days;
        int hours, minutes, seconds;
        const char* text;
    } cases[] = {
        {CTimeSpan(3, 4, 5, 6), 3, 4, 5, 6, "3 04:05:06"},
        {CTimeSpan(0, 25, 61, 61), 1, 2, 2, 1, "1 02:02:01"},
        {CTimeSpan(-90061), -1, -1, -1, -1, "-1 -1:-1:-1"},
        {CTimeSpan(0), 0, 0, 0, 0, "0 00:00:00"},
    };
    // Division truncates toward zero, so -90061, which is -(86400 + 3600 + 60 + 1), gives -1 in
    // each part. In the second case 25 hours, 61 minutes and 61 seconds are 93721 seconds, which
    // carry over to 1 day 02:02:01.
    for (const Case& c : cases) {
        EXPECT_EQ(c.span.GetDays(), c.days) << c.text;
        EXPECT_EQ(c.span.GetHours(), c.hours) << c.text;
        EXPECT_EQ(c.span.GetMinutes(), c.minutes) << c.text;
        EXPECT_EQ(c.span.GetSeconds(), c.seconds) << c.text;
        EXPECT_EQ(c.span.Format("%D %H:%M:%S"), c.text);
    }
    EXPECT_EQ(CTimeSpan(1, 0, 0, 0).Format("100%% %X"), "100% %X");
}

TEST(CTime, CurrentTimeIsNow)
{
    time_t before = time(nullptr);
    CTime now = CTime::GetCurrentTime();
    EXPECT_GE(now.GetTime(), before);
    EXPECT_LE(now.GetTime(), time(nullptr));
}
