/*
 * Pins down the behaviour of the text helpers with fixed inputs and exact expected results, mostly
 * as tables of cases walked by a loop. The formatter tests read entries of the string table, so a
 * changed wording there breaks them. ConvertColumn reports bad input in a message box, so its test
 * puts ScopedBoxRecorder in the way and reads the recorded requests afterwards. The tests that
 * depend on the clock or the time zone fix what they can, the tick offset or the zone, and allow
 * for time passing between two readings.
 */
#include "foundation/msgformat.h"
#include "foundation/zoneguard.h"

#include "platform/core/tickcount.h"
#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Records the message boxes shown while it lives.
class ScopedBoxRecorder {
public:
    // The responder captures this, so it must not stay installed after the recorder is gone; the
    // destructor therefore puts the previous one back. Answering IDOK lets the code under test go
    // on without a user.
    ScopedBoxRecorder()
    {
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            shown.push_back(r);
            return IDOK;
        });
    }
    ~ScopedBoxRecorder() { SetModalResponder(fPrevious); }
    std::vector<TModalRequest> shown;

private:
    TModalResponder fPrevious;
};

}  // namespace

TEST(WKFormatMessage, InsertsTextsFromTheStringTable)
{
    CString out("untouched");
    // No string has this id, so the output must keep its old text instead of becoming empty.
    WKFormatMessage(out, 0xFFFFFF01u, "a");
    EXPECT_EQ(out, "untouched");
    WKFormatMessage(out, 200, "trace.log");
    EXPECT_EQ(out, "Unable to open local trace file trace.log. ");
    WKFormatMessage(out, 200, nullptr);
    EXPECT_EQ(out, "Unable to open local trace file . ");
}

TEST(WKFormatMessage, SubstitutionRules)
{
    // Only texts 1 and 5 are given in the loop below. The null texts 2 to 4 insert nothing, which
    // is why "%5%4%3" gives just "five", and "%6" is no placeholder, so it stays as typed.
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"%1 and %2", "one and "},          // text 2 is null
        {"100%% sure", "100% sure"},
        {"%d%s%", "%d%s%"},                 // "%" before another character stays with it
        {"%5%4%3", "five"},
        {"%6%1", "%6one"},
        {"", ""},
    };
    for (const Case& c : cases) {
        CString out;
        WKFormatMessageText(out, c.format, "one", nullptr, nullptr, nullptr, "five");
        EXPECT_EQ(out, c.expected) << c.format;
    }
    CString out;
    // The limit applies to the finished message: "ab" and 510 of the 600 "x" make 512 characters,
    // so the tail "cd" is lost and the last character is still an "x".
    std::string big(600, 'x');
    WKFormatMessageText(out, "ab%1cd", big.c_str());
    EXPECT_EQ(out.GetLength(), 512);
    EXPECT_EQ(out.Left(3), "abx");
    EXPECT_EQ(out.Right(1), "x");
    // The limit also holds when the format alone is too long and nothing is inserted.
    std::string longFormat(700, 'f');
    WKFormatMessageText(out, longFormat.c_str(), nullptr);
    EXPECT_EQ(out.GetLength(), 512);
}

// A text that ends a sentence keeps its one stop where the message puts its own after it.
TEST(WKFormatMessage, AStopAfterATextThatEndsInOneIsNotDoubled)
{
    // The stop is dropped from the inserted text, not from the message. With "." as text 1 the
    // text becomes empty and "Stop: %1." still ends in its own stop; with "%1" alone no stop
    // follows, so "end." keeps the one it has.
    struct Case {
        const char* format;
        const char* text1;
        const char* text2;
        const char* expected;
    } cases[] = {
        {"Unable to complete login: %1.", "The disc is full.", nullptr, "Unable to complete login: The disc is full."},
        {"Unable to complete login: %1.", "The disc is full", nullptr, "Unable to complete login: The disc is full."},
        {"Cannot go on because %2.  Host %1.", "7.", "it ended.", "Cannot go on because it ended.  Host 7."},
        {"Opening %1...", "x.", nullptr, "Opening x...."},   // an ellipsis is not the message's stop
        {"%1. And more", "done.", nullptr, "done. And more"},
        {"%1 %2.", nullptr, "two", " two."},
        {"Stop: %1.", ".", nullptr, "Stop: ."},
        {"%1", "end.", nullptr, "end."},
    };
    for (const Case& c : cases) {
        CString out;
        WKFormatMessageText(out, c.format, c.text1, c.text2);
        EXPECT_EQ(out, c.expected) << c.format;
    }
    // The message of a failed directory listing from the string table, and a "%s." format.
    CString out;
    WKFormatMessage(out, 183, "No such directory.");
    EXPECT_EQ(out, "Unable to get the directory listing. No such directory.");
    EXPECT_EQ(TextBeforeStop("The disc is full."), "The disc is full");
    EXPECT_EQ(TextBeforeStop("The disc is full"), "The disc is full");
    EXPECT_EQ(TextBeforeStop(""), "");
    EXPECT_EQ(TextBeforeStop(nullptr), "");
}

TEST(TextCompare, CaseBlindComparisons)
{
    EXPECT_EQ(ustrcmp("PubFile.Group", "pubfile.GROUP"), 0);
    EXPECT_LT(ustrcmp("abc", "ABD"), 0);
    EXPECT_GT(ustrcmp("abcd", "ABC"), 0);
    // "_" is 0x5F, between the upper-case and the lower-case letters. It orders below "a" (0x61)
    // but would order above "A" (0x41), so this line fails if the folding goes to upper case.
    EXPECT_LT(ustrcmp("_", "a"), 0);  // letters fold to lower case
    // The first six characters, "hello ", agree; the seventh compares "w" with "t".
    EXPECT_EQ(ustrncmp("HELLO world", "hello there", 6), 0);
    EXPECT_NE(ustrncmp("HELLO world", "hello there", 7), 0);
    EXPECT_EQ(ustrncmp("x", "y", 0), 0);

    // As signed characters 0x80 is -128, below "A" at 65, and 0xE9 is -23, above 0xC9 at -55. The
    // explicit length lets the comparison go past a zero byte.
    struct Case {
        const char* a;
        const char* b;
        size_t n;
        int expected;
    } cases[] = {
        {"abc", "ABC", 3, 0},
        {"abc", "ABD", 3, -1},
        {"abd", "ABC", 3, 1},
        {"a\0b", "A\0c", 3, -1},        // zero bytes are compared, not ends
        {"\x80", "A", 1, -1},           // high bytes order below ASCII
        {"A", "\xE9", 1, 1},
        {"\xE9", "\xC9", 1, 1},         // no folding beyond ASCII
        {"zz", "yy", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(umemcmp(c.a, c.b, c.n), c.expected) << c.a << " " << c.b;
}

TEST(FontText, RoundTripsAndRefusesShortTexts)
{
    // Zeroed first because the whole structure is compared with memcmp below, including the bytes
    // of the face name behind its terminator.
    LOGFONT font = {};
    font.lfHeight = -13;
    font.lfWeight = 700;
    font.lfItalic = 1;
    font.lfCharSet = 255;
    font.lfPitchAndFamily = 49;
    strcpy(font.lfFaceName, "Lucida Console");
    CString text;
    LogfontToString(text, font);
    EXPECT_EQ(text, "-13,0,0,0,700,1,0,0,255,0,0,0,49,Lucida Console");
    LOGFONT back;
    // The filler makes a byte that StringToLogfont fails to clear or set show up in the
    // comparison.
    memset(&back, 0x5A, sizeof back);
    StringToLogfont(back, text);
    EXPECT_EQ(memcmp(&back, &font, sizeof font), 0);

    // "Arial" stands where the 13th number should be, so the 12 numbers already read must not
    // remain in the font either.
    StringToLogfont(back, "1,2,3,4,5,6,7,8,9,10,11,12,Arial");  // only 12 numbers
    LOGFONT zero = {};
    EXPECT_EQ(memcmp(&back, &zero, sizeof zero), 0);

    // The 13th number goes into a one-byte field, so 300 keeps only its low byte, 44. The face
    // name stops at 31 characters to leave room for the terminator.
    std::string longFace = "1,2,3,4,5,6,7,8,9,10,11,12,300," + std::string(40, 'F');
    StringToLogfont(back, longFace.c_str());
    EXPECT_EQ(std::string(back.lfFaceName), std::string(31, 'F'));
    EXPECT_EQ(back.lfPitchAndFamily, 300 & 0xFF);
}

TEST(TimeSpanWords, UnitsAndPlurals)
{
    // The largest unit that is not zero comes first and the smaller ones follow even when they are
    // 0. Seconds are left out once there are days: 90061 seconds lose their last second, while
    // 10861 seconds keep it.
    struct Case {
        time_t seconds;
        const char* expected;
    } cases[] = {
        {86400 + 3600 + 60 + 1, "1 day, 1 hour, 1 minute"},
        {2 * 86400 + 5, "2 days, 0 hours, 0 minutes"},
        {3600 * 3 + 61, "3 hours, 1 minute, 1 second"},
        {61, "1 minute, 1 second"},
        {59, "59 seconds"},
        {1, "1 second"},
        {0, "0 seconds"},
    };
    for (const Case& c : cases) {
        // The starting text proves that the words are appended and do not replace the output.
        CString out("took ");
        VerboseFormatTimeSpan(out, CTimeSpan(c.seconds));
        EXPECT_EQ(out, CString("took ") + c.expected);
    }
    CString out;
    // 61999 milliseconds count as 61 whole seconds; the rest is cut off, not rounded up.
    VerboseFormatTickCountInterval(out, 61999);
    EXPECT_EQ(out, "1 minute, 1 second");
}

TEST(TicksSince, CountsAcrossTheWrap)
{
    SetTickCountOffsetForTesting(0);
    DWORD now = GetTickCount();
    // Unsigned subtraction works modulo 2 to the power of 32, so the difference is still 5000 when
    // the counter stands below 5000 and start wraps. The upper bound below only leaves time for a
    // slow machine.
    DWORD start = now - 5000;  // may wrap below zero
    DWORD elapsed = TicksSince(start);
    EXPECT_GE(elapsed, 5000u);
    EXPECT_LT(elapsed, 60000u);
}

TEST(COBXTag, PrefixDateAndSuffix)
{
    // Nine hours east of Greenwich, no summer time: the local date is the GMT date of now + 9 h.
    ZoneGuard zone("JST-9");
    time_t now = time(nullptr);
    // The suffix holds a zero byte, so it is built with an explicit length; the tag must carry it
    // through instead of ending there.
    CString tag = FormatCOBXTag(2, CString("<", 1), CString("\0>", 2));
    time_t later = time(nullptr);
    // Computes the date without the local zone functions, so that the expected value does not come
    // from the same conversion as the tag.
    auto localDate = [](time_t t) {
        t += 9 * 3600;
        struct tm parts;
        gmtime_r(&t, &parts);
        char text[16];
        strftime(text, sizeof text, "%y%m%d", &parts);
        return CString(text);
    };
    // The date may turn over between the readings: either side of the call is right.
    CString expected = CString("<") + localDate(now) + CString("\0>", 2);
    if (tag != expected)
        expected = CString("<") + localDate(later) + CString("\0>", 2);
    EXPECT_EQ(tag, expected);
    EXPECT_EQ(FormatCOBXTag(5, "", "").GetLength(), 8);
    // 7 and 0 name no date format, so prefix and suffix meet with nothing between them.
    EXPECT_EQ(FormatCOBXTag(7, "pre", "post"), "prepost");
    EXPECT_EQ(FormatCOBXTag(0, "pre", ""), "pre");
}

TEST(ScanScaledNumeric, ReadsAndRefuses)
{
    // The limit applies to the scaled value: "21474836.47" with 2 decimals is exactly 2147483647
    // and fits, while "30000000" becomes 3000000000 and is refused. The point itself needs at
    // least one allowed decimal, so "." passes with 1 and fails with 0.
    struct Case {
        const char* text;
        int decimals;
        int ok;
        long value;
    } cases[] = {
        {"  -12.5  ", 2, 1, -1250},
        {"+7", 1, 1, 70},
        {"1.234", 2, 0, 0},
        {"1.2.3", 2, 0, 0},
        {".", 1, 1, 0},
        {".", 0, 0, 0},
        {"", 0, 1, 0},
        {"-", 0, 1, 0},
        {"12x", 0, 0, 0},
        {"1 2", 0, 0, 0},
        {"2147483647", 0, 1, 2147483647L},
        {"-2147483648", 0, 1, -2147483647L - 1},
        {"2147483648", 0, 0, 0},
        {"21474836.47", 2, 1, 2147483647L},
        {"99999999999999999999", 0, 0, 0},
        {"30000000", 2, 0, 0},
    };
    for (const Case& c : cases) {
        // A value no successful case expects; it must survive a refusal, so the output is written
        // only on success.
        long value = -99;
        EXPECT_EQ(ScanScaledNumeric(c.text, &value, c.decimals), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(value, -99) << c.text;
        }
    }
}

TEST(ConvertColumn, AcceptsEmptyAndInRangeWarnsOtherwise)
{
    ScopedBoxRecorder boxes;
    int column = 5;
    EXPECT_TRUE(ConvertColumn("   ", &column, 1, 80));
    EXPECT_EQ(column, -1);
    EXPECT_TRUE(ConvertColumn(" 72 ", &column, 7, 86));
    EXPECT_EQ(column, 72);
    EXPECT_TRUE(boxes.shown.empty());

    column = 5;
    // "0" is below the minimum, "abc" is no number and "81" is above the maximum. The first two
    // bring the message with the minimum, the third the other one, and column keeps its 5 through
    // all three.
    EXPECT_FALSE(ConvertColumn("0", &column, 1, 80));
    EXPECT_FALSE(ConvertColumn("abc", &column, 7, 80));
    EXPECT_FALSE(ConvertColumn("81", &column, 1, 80));
    EXPECT_EQ(column, 5);
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[0].text, "Column numbers must be 1 or greater.");
    EXPECT_EQ(boxes.shown[0].type & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(boxes.shown[1].text, "Column numbers must be 7 or greater.");
    CString tooLarge;
    tooLarge.LoadString(343);
    EXPECT_EQ(boxes.shown[2].text, tooLarge);
    EXPECT_EQ(boxes.shown[2].type & MB_ICONMASK, MB_ICONWARNING);
}

TEST(FormatLong, UsesOneSharedBuffer)
{
    // The second call overwrites what the first returned, so a caller that needs two values at
    // once must copy the first.
    const char* a = FormatLong(-42);
    EXPECT_STREQ(a, "-42");
    const char* b = FormatLong(7);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "7");
}

TEST(SplitPasswords, FieldsBySemicolon)
{
    struct Case {
        const char* text;
        const char *f1, *f2, *f3, *f4;
    } cases[] = {
        {"secret", "secret", "", "", ""},
        {"user;;acct", "user", "", "acct", ""},
        {"u;g;a;s", "u", "g", "a", "s"},
        {"u;g;a;s;extra", "u", "g", "a", "s;extra"},
        {"", "", "", "", ""},
        {"u;", "u", "", "", ""},
    };
    for (const Case& c : cases) {
        // The old contents show that fields absent from the text are emptied, not left alone.
        CString f1("old"), f2("old"), f3("old"), f4("old");
        SplitPasswords(c.text, f1, f2, f3, f4);
        EXPECT_EQ(f1, c.f1) << c.text;
        EXPECT_EQ(f2, c.f2) << c.text;
        EXPECT_EQ(f3, c.f3) << c.text;
        EXPECT_EQ(f4, c.f4) << c.text;
    }
}

TEST(Colors, PinTransformAndLighten)
{
    EXPECT_EQ(AddColorPin(250, 10), 255);
    EXPECT_EQ(AddColorPin(5, -10), 0);
    EXPECT_EQ(AddColorPin(5, 10), 15);
    // Half of the way from 0 to 255 is 127.5, cut to 127 or 0x7F in each channel.
    EXPECT_EQ(LightenColor(0x000000, 1, 2), 0x7F7F7Fu);
    // With 0 steps the colour comes back unchanged, without a division by zero; a step beyond the
    // last one likewise gives the starting colour two lines below.
    EXPECT_EQ(LightenColor(0x123456, 3, 0), 0x123456u);
    EXPECT_EQ(TransformColor(0x0000FF, 0xFF0000, 2, 2), 0xFF0000u);
    EXPECT_EQ(TransformColor(0x0000FF, 0xFF0000, 3, 2), 0x0000FFu);
    // Red falls from 255 to 0, blue rises: truncation toward zero in both directions.
    EXPECT_EQ(TransformColor(0x0000FF, 0xFF0000, 1, 3), 0x5500AAu);
}

TEST(ShortenFilename, KeepsBothEnds)
{
    std::string name = "ABCDEFGHIJ0123456789abcdefghij";  // 30 characters
    // The dots come on top of n: 10 + 3 + 10 makes 23 characters for n = 20.
    EXPECT_EQ(ShortenFilenameForDisplay(name.c_str(), 20), "ABCDEFGHIJ...abcdefghij");
    EXPECT_EQ(ShortenFilenameForDisplay(name.c_str(), 30), CString(name.c_str()));
    // An odd n is halved downwards, so 5 keeps two characters at each end.
    EXPECT_EQ(ShortenFilenameForDisplay("abcdefg", 5), "ab...fg");
}
