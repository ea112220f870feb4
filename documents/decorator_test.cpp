/*
 * Checks CDecorator from the outside: the text form is written and read back, damaged texts are
 * refused, and indexes or strategies out of range are handled. Texts come from the two helpers
 * below, from the string resources or from literals, go through SetFromString, and the result is
 * read back with the getters or MakeString. Tests that need to see a value replaced or kept first
 * give the scheme something other than the defaults. A freshly built CDecorator serves as the
 * reference for entries that must not have changed.
 */
#include "documents/decorator.h"

#include "resources/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Red goes in the low byte, so Rgb(1, 2, 3) is 0x030201. Arguments must be 0 to 255, as a larger
// one would spill into the next component.
constexpr COLORREF Rgb(int r, int g, int b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }

// Starts with the comma after the name, so a quoted name put in front gives a complete text. The
// last two numbers are the changed flag and the strategy.
const char* const kDefaultTail = ",16,(255,255,0),(255,255,255),(0,0,0),(0,160,0),(128,0,128),(128,128,128),"
                                 "(0,224,224),(255,0,0),(255,255,0),(192,192,192),(224,224,255),(255,255,255),"
                                 "(0,0,0),(127,127,127),(0,0,255),(0,0,0),0,0";

// Writes as many colours as the count claims, so a refused count is not confused with missing
// colours. The tail can be cut short to test the last two fields.
std::string Scheme(const std::string& name, int count, const std::string& colour, const std::string& tail = ",0,0")
{
    std::string text = "\"" + name + "\"," + std::to_string(count);
    for (int i = 0; i < count; ++i)
        text += "," + colour;
    return text + tail;
}

TEST(Decorator, TheDefaultSchemeNamedMineWritesTheExactTextFormAndReadsBack)
{
    CDecorator scheme;
    scheme.SetName("Mine");
    EXPECT_EQ(std::string(scheme.MakeString()), std::string("\"Mine\"") + kDefaultTail);
    CDecorator copy;
    // Makes the copy differ from the defaults and sets its changed flag, so the checks below show
    // that the read replaced the colour and cleared the flag.
    copy.SetPaletteColor(3, Rgb(1, 1, 1));
    ASSERT_TRUE(copy.SetFromString(scheme.MakeString()));
    EXPECT_EQ(std::string(copy.GetName()), "Mine");
    for (int i = 0; i < kPaletteSize; ++i)
        EXPECT_EQ(copy.GetPaletteColor(i), scheme.GetPaletteColor(i)) << i;
    EXPECT_FALSE(copy.IsChanged());
    EXPECT_EQ(std::string(copy.MakeString()), std::string(scheme.MakeString()));
}

TEST(Decorator, TheDefaultColoursAreTheBuiltInDefaultScheme)
{
    CDecorator builtIn;
    ASSERT_TRUE(builtIn.SetFromString(FindStringResource(959)));
    EXPECT_EQ(std::string(builtIn.GetName()), "Yarlo Default");
    CDecorator defaults;
    for (int i = 0; i < kPaletteSize; ++i)
        EXPECT_EQ(defaults.GetPaletteColor(i), builtIn.GetPaletteColor(i)) << i;
    EXPECT_EQ(defaults.GetPaletteColor(kColorKeywords), Rgb(128, 0, 128));
    EXPECT_EQ(defaults.GetPaletteColor(kColorTagBackground), Rgb(224, 224, 255));
}

TEST(Decorator, EveryBuiltInSchemeReadsAndTheSentinelDoesNot)
{
    // Ids 950 to 961 hold schemes; 962, right after them, must fail to parse.
    for (UINT id = 950; id <= 961; ++id) {
        CDecorator scheme;
        EXPECT_TRUE(scheme.SetFromString(FindStringResource(id))) << id;
        EXPECT_FALSE(scheme.GetName().IsEmpty()) << id;
    }
    CDecorator scheme;
    EXPECT_FALSE(scheme.SetFromString(FindStringResource(962)));
    CDecorator giverny;
    ASSERT_TRUE(giverny.SetFromString(FindStringResource(950)));
    EXPECT_EQ(giverny.GetPaletteColor(0), Rgb(254, 249, 46));
    EXPECT_EQ(giverny.GetPaletteColor(15), Rgb(0, 0, 0));
}

struct TParseCase {
    const char* what;
    std::string text;
    bool parses;
};

TEST(Decorator, ParsingAcceptsBlanksAndRefusesBrokenTexts)
{
    // The text starts with one blank. The first case cuts it off with substr(1), so the first two
    // cases differ in nothing but the blank before the quote.
    const std::string spaced = " \"Airy\" ,\t16 " + [] {
        std::string s;
        for (int i = 0; i < 16; ++i)
            s += ", ( 1 ,\t2 , 3 ) ";
        return s;
    }() + ", 1 , 2 ";
    // The comma after the changed flag is required but the strategy behind it is not: a tail of
    // ",0" fails while ",0," parses.
    const TParseCase cases[] = {
        {"blanks around every number and separator", spaced.substr(1), true},
        {"a blank before the opening quote", spaced, false},
        {"count of 0", Scheme("Zero", 0, "(1,2,3)"), false},
        {"count above the palette", Scheme("Wide", 17, "(1,2,3)"), false},
        {"huge count", "\"Huge\",99999999999999999999,(1,2,3),0,0", false},
        {"missing closing parenthesis", "\"P\",1,(1,2,3,0,0", false},
        {"missing comma after the changed flag", Scheme("C", 16, "(1,2,3)", ",0"), false},
        {"no changed flag", Scheme("C", 16, "(1,2,3)", ""), false},
        {"no strategy", Scheme("S", 16, "(1,2,3)", ",0,"), true},
        {"no closing quote", "\"Open,16", false},
        {"no quote at all", "Plain,16", false},
        {"text ends inside a colour", "\"T\",16,(1,2", false},
        {"a letter for a number", "\"L\",1,(1,x,3),0,0", false},
        {"empty text", "", false},
    };
    for (const TParseCase& c : cases) {
        CDecorator scheme;
        EXPECT_EQ(scheme.SetFromString(c.text.c_str()) != 0, c.parses) << c.what;
    }
    CDecorator scheme;
    EXPECT_FALSE(scheme.SetFromString(nullptr));
}

TEST(Decorator, AFailedReadKeepsNameFlagsAndStrategyButNotTheColoursAlreadyRead)
{
    CDecorator scheme;
    scheme.SetName("Kept");
    scheme.SetSelectStrategy(1);
    // Two colours read, then the text breaks.
    EXPECT_FALSE(scheme.SetFromString("\"Other\",16,(1,1,1),(2,2,2),(3,3"));
    EXPECT_EQ(std::string(scheme.GetName()), "Kept");
    EXPECT_EQ(scheme.GetSelectStrategy(), 1);
    // Entries 0 and 1 were complete when the text broke inside the third colour, so entry 2 still
    // has its default.
    EXPECT_EQ(scheme.GetPaletteColor(0), Rgb(1, 1, 1));
    EXPECT_EQ(scheme.GetPaletteColor(1), Rgb(2, 2, 2));
    EXPECT_EQ(scheme.GetPaletteColor(2), CDecorator().GetPaletteColor(2));
}

TEST(Decorator, AWideSchemeWritesNothingOutsideThePalette)
{
    // A scheme text claiming 1000 colours must not write past 16 entries: refused before any.
    CDecorator scheme;
    EXPECT_FALSE(scheme.SetFromString(Scheme("Wide", 1000, "(9,9,9)").c_str()));
    for (int i = 0; i < kPaletteSize; ++i)
        EXPECT_EQ(scheme.GetPaletteColor(i), CDecorator().GetPaletteColor(i)) << i;
}

TEST(Decorator, AShortSchemeReplacesOnlyItsColours)
{
    CDecorator scheme;
    ASSERT_TRUE(scheme.SetFromString("\"Three\",3,(1,2,3),(4,5,6),(7,8,9),1,2"));
    EXPECT_EQ(scheme.GetPaletteColor(0), Rgb(1, 2, 3));
    EXPECT_EQ(scheme.GetPaletteColor(2), Rgb(7, 8, 9));
    // Entry 3 is the first one past the count of 3 and must keep its default.
    EXPECT_EQ(scheme.GetPaletteColor(3), CDecorator().GetPaletteColor(3));
    EXPECT_TRUE(scheme.IsChanged());
    EXPECT_EQ(scheme.GetSelectStrategy(), 2);
}

TEST(Decorator, ComponentsAreTakenModulo256AndStrategiesOutsideTheRangeReadAsZero)
{
    CDecorator scheme;
    ASSERT_TRUE(scheme.SetFromString(Scheme("M", 16, "(256,511,1000)", ",0,7").c_str()));
    // 256 becomes 0, 511 becomes 255 and 1000 becomes 232.
    EXPECT_EQ(scheme.GetPaletteColor(5), Rgb(0, 255, 1000 % 256));
    // Strategy 7 in a text reads as 0, whereas the setter below ignores 7 and keeps the 2 stored
    // before.
    EXPECT_EQ(scheme.GetSelectStrategy(), 0);
    scheme.SetSelectStrategy(2);
    scheme.SetSelectStrategy(7);   // ignored
    EXPECT_EQ(scheme.GetSelectStrategy(), 2);
}

TEST(Decorator, PaletteAccessOutsideTheRangeIsHarmless)
{
    CDecorator scheme;
    // Gives entry 0 a colour of its own, so that the reads at -1 and 16 can be seen to fall back
    // to it.
    scheme.SetPaletteColor(0, Rgb(9, 8, 7));
    EXPECT_EQ(scheme.GetPaletteColor(-1), Rgb(9, 8, 7));
    EXPECT_EQ(scheme.GetPaletteColor(16), Rgb(9, 8, 7));
    CDecorator fresh;
    fresh.SetPaletteColor(16, Rgb(1, 1, 1));
    fresh.SetPaletteColor(-3, Rgb(1, 1, 1));
    EXPECT_FALSE(fresh.IsChanged());
    fresh.SetPaletteColor(4, Rgb(1, 1, 1));
    EXPECT_TRUE(fresh.IsChanged());
}

TEST(Decorator, SameColorsAsComparesColoursAndStrategyOnly)
{
    CDecorator scheme;
    scheme.SetName("A");
    CDecorator other(scheme);
    other.SetName("B");
    other.SetPaletteColor(1, scheme.GetPaletteColor(1));   // changed flag set, colours equal
    EXPECT_TRUE(scheme.SameColorsAs(other.MakeString()));
    other.SetPaletteColor(14, Rgb(1, 2, 3));
    EXPECT_FALSE(scheme.SameColorsAs(other.MakeString()));
    // Takes back the change to entry 14, so the strategy is the one difference left.
    other = scheme;
    other.SetSelectStrategy(1);
    EXPECT_FALSE(scheme.SameColorsAs(other.MakeString()));
    EXPECT_FALSE(scheme.SameColorsAs("garbage"));
}

TEST(Decorator, OneCharacterAndEmptyNamesSurviveTheTextForm)
{
    for (const char* name : {"X", ""}) {
        CDecorator scheme;
        scheme.SetName(name);
        CDecorator back;
        // An earlier name must be replaced even when the name read is empty.
        back.SetName("before");
        ASSERT_TRUE(back.SetFromString(scheme.MakeString())) << name;
        EXPECT_EQ(std::string(back.GetName()), name);
    }
}

TEST(Decorator, StylesMapToTheirPaletteEntries)
{
    EXPECT_EQ(PaletteEntryForStyle(0), kColorNormalText);
    EXPECT_EQ(PaletteEntryForStyle(1), kColorSpecial1);
    EXPECT_EQ(PaletteEntryForStyle(2), kColorComments);
    EXPECT_EQ(PaletteEntryForStyle(3), kColorQuotes);
    EXPECT_EQ(PaletteEntryForStyle(4), kColorKeywords);
    EXPECT_EQ(PaletteEntryForStyle(9), kColorNormalText);
}

} // namespace
