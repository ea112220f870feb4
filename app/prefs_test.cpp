/*
 * Checks how the application's preferences move between the INI file, its members and its colour
 * scheme list, one test per group of rules. A test normally hands INI text to Start, which puts it
 * on disk before InitInstance reads it, then compares the members and getters with expected
 * values. Tests of saving change a preference through the application and read the file again
 * through Stored, so the member and the file are checked separately. The plain integer preferences
 * share one table, which drives both the test of defaults and the test of reading back. Messages
 * shown to the user are checked through fShown.
 */
#include "app/apptesting.h"
#include "app/coloriter.h"
#include "app/hostprefs.h"
#include "foundation/icc.h"
#include "platform/core/profile.h"
#include "platform/ui/cmdui.h"
#include "documents/decorator.h"

#include <algorithm>
#include <cstring>

namespace {

// A started application whose INI file the test wrote first.
class Prefs : public AppFixture {
protected:
    // The file has to be written before InitInstance, since the preferences are read during
    // start-up. An empty text writes no file, which is how a test gets the pure defaults. The
    // fatal assertion leaves only this helper: the calling test carries on after a failed start.
    void Start(const std::string& ini = "")
    {
        if (!ini.empty())
            WriteIni(ini);
        ASSERT_TRUE(fApp.InitInstance());
    }
    void TearDown() override
    {
        // The application exits first, while the fixture it runs in is still set up; the base
        // class then takes that down.
        fApp.ExitInstance();
        AppFixture::TearDown();
    }

    // The value of one key as the file holds it now (empty when absent).
    std::string Stored(const char* section, const char* key)
    {
        // Holds up to 1023 characters and the terminating null; a longer value would come back cut
        // short. An absent key and a key with no text both give an empty string, so a test can't
        // tell them apart here.
        char buffer[1024];
        GetPrivateProfileString(section, key, "", buffer, sizeof buffer, IniPath().c_str());
        return buffer;
    }

    // The test framework builds a new fixture for each test, so no preference carries over from
    // one test to the next.
    CTarnvaleApp fApp;
};

// Ties an INI key to the member it loads into. The pointer to member lets a loop read the field
// from fApp without naming it.
struct TIntPref {
    const char* key;
    long CTarnvaleApp::*member;
    long defaultValue;
};

// A new integer preference gets both the default check and the read-back check by being added
// here. The read-back test gives each row a value by its position, so a key that accepts only a
// small range also needs an exception in both loops there.
const TIntPref kIntPrefs[] = {
    {"CaretPos", &CTarnvaleApp::fCaretPos, 1},
    {"MatchParensWhileTyping", &CTarnvaleApp::fMatchParensWhileTyping, 1},
    {"UseAudibleWarningsForParens", &CTarnvaleApp::fUseAudibleWarningsForParens, 1},
    {"LoadLocalFiles", &CTarnvaleApp::fLoadLocalFiles, 0},
    {"UndefinedCaretOK", &CTarnvaleApp::fUndefinedCaretOK, 0},
    {"WordSelectionIncludeSpaces", &CTarnvaleApp::fWordSelectionIncludeSpaces, 0},
    {"AlwaysUseRulerBar", &CTarnvaleApp::fAlwaysUseRulerBar, 0},
    {"AlwaysShowInvisibles", &CTarnvaleApp::fAlwaysShowInvisibles, 0},
    {"Autoindent", &CTarnvaleApp::fAutoindent, 1},
    {"AutoPushOnFind", &CTarnvaleApp::fAutoPushOnFind, 0},
    {"IgnoreCasePref", &CTarnvaleApp::fIgnoreCasePref, 2},
    {"SearchEntireFilePref", &CTarnvaleApp::fSearchEntireFilePref, 2},
    {"SmartSearchPref", &CTarnvaleApp::fSmartSearchPref, 2},
    {"ReleaseOnClose", &CTarnvaleApp::fReleaseOnClose, 0},
    {"AutoPostYarloWorkfiles", &CTarnvaleApp::fAutoPostYarloWorkfiles, 1},
    {"CheckServerTimestamps", &CTarnvaleApp::fCheckServerTimestamps, 1},
    {"HotZone", &CTarnvaleApp::fHotZone, 3},
    {"Overwrite", &CTarnvaleApp::fOverwrite, 0},
    {"MPEYarlomgrPub", &CTarnvaleApp::fMPEYarlomgrPub, 0},
    {"MPEYarlomgrGroup", &CTarnvaleApp::fMPEYarlomgrGroup, 0},
    {"MaximizeChildren", &CTarnvaleApp::fMaximizeChildren, 0},
    {"PrintHeader", &CTarnvaleApp::fPrintHeader, 1},
    {"PrintLineNumbers", &CTarnvaleApp::fPrintLineNumbers, 0},
    {"PrintAbsoluteLines", &CTarnvaleApp::fPrintAbsoluteLines, 0},
    {"WrapLongLines", &CTarnvaleApp::fWrapLongLines, 1},
    {"PrinterTopMargin", &CTarnvaleApp::fPrinterTopMargin, 3600},
    {"PrinterLeftMargin", &CTarnvaleApp::fPrinterLeftMargin, 3600},
    {"PrinterRightMargin", &CTarnvaleApp::fPrinterRightMargin, 3600},
    {"PrinterBottomMargin", &CTarnvaleApp::fPrinterBottomMargin, 3600},
    {"UM", &CTarnvaleApp::fUM, 0},
    {"PrinterLinesPerPage", &CTarnvaleApp::fPrinterLinesPerPage, 60},
    {"PrinterColorPrinting", &CTarnvaleApp::fPrinterColorPrinting, 0},
    {"TabRepeatCount", &CTarnvaleApp::fTabRepeatCount, 0},
    {"LiveScrollingOnRemote", &CTarnvaleApp::fLiveScrollingOnRemote, 0},
    {"AutoSave", &CTarnvaleApp::fAutoSave, 0},
    {"AutoSaveInterval", &CTarnvaleApp::fAutoSaveInterval, 10},
    {"AutoSaveUnits", &CTarnvaleApp::fAutoSaveUnits, 1},
    {"BreakpointColor", &CTarnvaleApp::fBreakpointColor, 192},
    {"CurrentLineMarkerColor", &CTarnvaleApp::fCurrentLineMarkerColor, 65535},
    {"WheelScrollQuantum", &CTarnvaleApp::fWheelScrollQuantum, 3},
    {"LocalFileMemoryLimit", &CTarnvaleApp::fLocalFileMemoryLimit, 32},
    {"MaxItemsInLists", &CTarnvaleApp::fMaxItemsInLists, 20},
};

} // namespace

TEST_F(Prefs, EveryPreferenceHasItsDefaultAndNothingIsWrittenAtStartUp)
{
    Start();
    for (const TIntPref& p : kIntPrefs) {
        // Adds the key to any failure message inside the loop; without it a mismatch would show
        // only two numbers.
        SCOPED_TRACE(p.key);
        EXPECT_EQ(fApp.*p.member, p.defaultValue);
    }
    EXPECT_EQ(fApp.GetServerPort(), 7395);
    EXPECT_EQ(fApp.GetMPEServerName(), "YARLO.PUB.FALBRIN");
    EXPECT_EQ(fApp.fPrinterHeader, "&f  &d  &t");
    EXPECT_TRUE(fApp.fUserScriptDirectory.IsEmpty());
    EXPECT_TRUE(fApp.fUserLanguageDirectory.IsEmpty());
    EXPECT_TRUE(fApp.fHostName.IsEmpty());
    EXPECT_TRUE(fApp.fRootDir.IsEmpty());
    EXPECT_TRUE(fApp.GetDefaultColorSchemeName().IsEmpty());
    // 16777215 is 0xFFFFFF, white: red, green and blue each at 255.
    for (DWORD color : fApp.fCustomColors)
        EXPECT_EQ(color, 16777215u);
    EXPECT_EQ(fApp.fDumpScriptPCode, 0);
    EXPECT_EQ(fApp.fCommQualityPercent, 100);
    // The built-in display font and no directory font.
    const LOGFONT* font = fApp.GetDefaultFont();
    ASSERT_NE(font, nullptr);
    // In a LOGFONT a negative height asks for a character height instead of a cell height. The
    // pitch and family value 0x31 below is the 49 written in the Font texts of the read-back test.
    EXPECT_EQ(font->lfHeight, -12);
    EXPECT_EQ(font->lfWeight, 400);
    EXPECT_EQ(font->lfPitchAndFamily, 0x31);
    EXPECT_EQ(font->lfOutPrecision, 3);
    EXPECT_EQ(font->lfClipPrecision, 2);
    EXPECT_EQ(font->lfQuality, 1);
    EXPECT_STREQ(font->lfFaceName, "Lucida Console");
    EXPECT_EQ(fApp.GetDirectoryFont(), nullptr);
    // The twelve built-in colour schemes, kept out of the file.
    EXPECT_EQ(fApp.fColorSchemes.size(), 12u);
    EXPECT_FALSE(fApp.fSchemesFromIni);
    // The lookup ignores case while the stored text keeps its own capitals. The 15 characters
    // compared are the 13 of the name and its two quotes.
    EXPECT_EQ(fApp.GetColorSchemeFromName("yarlo default").Left(15), "\"Yarlo Default\"");
    // Only the tip of the day, closed by the user at start-up, leaves its box's state: the
    // installed tips file's time and the place of the next tip.
    const std::string ini = ReadIni();
    // Searching backwards from position 0 can match only at the very start, so this means the file
    // begins with the tip section. Together with the four line ends counted below (the section
    // line and three keys), it shows that no preference was written.
    EXPECT_EQ(ini.rfind("[Tip]\nTimeStamp=", 0), 0u) << ini;
    EXPECT_NE(ini.find("\nStartUp=0\nFilePos="), std::string::npos) << ini;
    EXPECT_EQ(std::count(ini.begin(), ini.end(), '\n'), 4) << ini;
}

TEST_F(Prefs, AHandEditedIniFileIsReadBack)
{
    std::string ini = "[TarnvaleDefaults]\n";
    // The counter moves on for each row, even where a fixed value replaces it, so each plain key
    // gets its own number: CaretPos 101, LoadLocalFiles 104, HotZone 117. Two keys loaded into
    // each other's members would therefore be noticed.
    long value = 100;
    for (const TIntPref& p : kIntPrefs) {
        // Values each key accepts as it stands.
        long v = ++value;
        if (std::strcmp(p.key, "UM") == 0 || std::strcmp(p.key, "MaximizeChildren") == 0)
            v = 2;
        else if (std::strcmp(p.key, "AutoSaveUnits") == 0)
            v = 2;
        else if (std::strcmp(p.key, "WheelScrollQuantum") == 0)
            v = 5;
        else if (std::strstr(p.key, "Parens") || std::strcmp(p.key, "MatchParensWhileTyping") == 0)
            v = 1;
        ini += std::string(p.key) + "=" + std::to_string(v) + "\n";
    }
    // The font texts list the LOGFONT fields in order: height, width, two angles, weight, three
    // style flags, character set, three precision and quality values, pitch and family, then the
    // face name. DebugOptionsValid=1 is needed for TraceWindowControl to be taken over.
    ini += "ServerPort=7400\nMPEServer=SRV.PUB.SYS\nHostName=hp3k\nUserScriptDirectory=/home/u/scripts\n"
           "PrinterHeader=&f\nCustomColor3=255\nDefaultColorSchemeName=Slate\n"
           "Font=-16,0,0,0,700,0,0,0,0,3,2,1,49,Courier New\n"
           "DirectoryFont=-10,0,0,0,400,0,0,0,0,3,2,1,49,Arial\n"
           "[DebugOptions]\nDebugOptionsValid=1\nTraceWindowControl=1\nCommQualityPercent=50\nDumpScriptPCode=1\n";
    Start(ini);
    // Starts again from 100 and must step exactly as the writing loop did, exceptions included, or
    // each later key would be compared with its neighbour's value.
    value = 100;
    for (const TIntPref& p : kIntPrefs) {
        SCOPED_TRACE(p.key);
        long expected = ++value;
        if (std::strcmp(p.key, "UM") == 0 || std::strcmp(p.key, "MaximizeChildren") == 0 ||
            std::strcmp(p.key, "AutoSaveUnits") == 0)
            expected = 2;
        else if (std::strcmp(p.key, "WheelScrollQuantum") == 0)
            expected = 5;
        else if (std::strstr(p.key, "Parens"))
            expected = 1;
        EXPECT_EQ(fApp.*p.member, expected);
    }
    EXPECT_EQ(fApp.GetServerPort(), 7400);
    EXPECT_EQ(fApp.GetMPEServerName(), "SRV.PUB.SYS");
    EXPECT_EQ(fApp.fHostName, "hp3k");
    EXPECT_EQ(fApp.fUserScriptDirectory, "/home/u/scripts");
    EXPECT_EQ(fApp.fPrinterHeader, "&f");
    EXPECT_EQ(fApp.fCustomColors[3], 255u);
    EXPECT_EQ(fApp.GetDefaultColorSchemeName(), "Slate");
    ASSERT_NE(fApp.GetDefaultFont(), nullptr);
    EXPECT_EQ(fApp.GetDefaultFont()->lfHeight, -16);
    EXPECT_STREQ(fApp.GetDefaultFont()->lfFaceName, "Courier New");
    ASSERT_NE(fApp.GetDirectoryFont(), nullptr);
    EXPECT_STREQ(fApp.GetDirectoryFont()->lfFaceName, "Arial");
    EXPECT_EQ(fApp.fTraceWindowControl, 1);
    EXPECT_EQ(fApp.fCommQualityPercent, 50);
    EXPECT_EQ(fApp.fDumpScriptPCode, 1);
}

TEST_F(Prefs, BooleansAreStoredAsOneAndDebugKeysWaitForTheValidFlag)
{
    Start("[TarnvaleDefaults]\nMatchParensWhileTyping=7\nUseAudibleWarningsForParens=0\n"
          "[DebugOptions]\nTraceWindowControl=1\nDumpScriptPCode=1\n");
    // Any nonzero number in the file would be a yes, but the member holds plain 1: the 7 is not
    // kept.
    EXPECT_EQ(fApp.fMatchParensWhileTyping, 1);
    EXPECT_EQ(fApp.fUseAudibleWarningsForParens, 0);
    EXPECT_EQ(fApp.fTraceWindowControl, 0);   // DebugOptionsValid is 0
    EXPECT_EQ(fApp.fDumpScriptPCode, 1);      // read at every start
}

TEST_F(Prefs, ValuesOutOfRangeAreRepairedOrBroughtIntoRange)
{
    Start("[TarnvaleDefaults]\nAutoSaveUnits=7\nAutoSaveInterval=30\nUM=9\nPrinterLinesPerPage=0\n"
          "WheelScrollQuantum=40\nServerPort=70000\nMaximizeChildren=5\nFont=1,2\n");
    // The repaired values are stored again at once.
    EXPECT_EQ(fApp.fAutoSaveUnits, 1);
    // The interval falls to 5 because the unit was invalid, not because 30 is too large: the
    // read-back test keeps an interval of 136 with unit 2. The result also differs from the
    // ordinary default of 10.
    EXPECT_EQ(fApp.fAutoSaveInterval, 5);
    EXPECT_EQ(Stored("TarnvaleDefaults", "AutoSaveUnits"), "1");
    EXPECT_EQ(Stored("TarnvaleDefaults", "AutoSaveInterval"), "5");
    EXPECT_EQ(fApp.fUM, 0);
    EXPECT_EQ(Stored("TarnvaleDefaults", "UM"), "0");
    // Values the program could not work with are read into their range.
    EXPECT_EQ(fApp.fPrinterLinesPerPage, 1);
    // Here the nearest limit is taken, 40 becoming 6 and 0 lines per page becoming 1. The port and
    // the window size are treated differently: 70000 and 5 fall back to their defaults, 7395 and
    // 0.
    EXPECT_EQ(fApp.fWheelScrollQuantum, 6);
    EXPECT_EQ(fApp.GetServerPort(), 7395);
    EXPECT_EQ(fApp.fMaximizeChildren, 0);
    // A font text without a height leaves no default font.
    EXPECT_EQ(fApp.GetDefaultFont(), nullptr);
}

TEST_F(Prefs, AServerPortOutsideOneTo65535GivesTheDefaultPort)
{
    Start();
    // Covers both limits from each side: 0 and 65536 are refused, 1 and 65535 accepted. Empty and
    // nonnumeric texts count as no port.
    struct {
        const char* value;
        int port;
    } cases[] = {{"0", 7395}, {"", 7395}, {"abc", 7395}, {"-1", 7395}, {"65536", 7395},
                 {"1", 1}, {"65535", 65535}, {"7400", 7400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        WriteIni(std::string("[TarnvaleDefaults]\nServerPort=") + c.value + "\n");
        // Reads the preferences again in the running application, so one start serves all the
        // cases. Each case must also replace the port left by the one before.
        fApp.LoadStartupPrefs();
        EXPECT_EQ(fApp.GetServerPort(), c.port);
    }
    // A port of 0 set by other means is never handed to a login (which would listen on it).
    fApp.fServerPort = 0;
    EXPECT_EQ(fApp.GetServerPort(), 7395);
}

TEST_F(Prefs, ChangedValuesAreWrittenAtOnce)
{
    Start();
    // The return value is the opposite of the stored flag: turning overwrite on stores 1 and
    // returns false, turning it off stores 0 and returns true.
    EXPECT_FALSE(fApp.ToggleOverwrite());
    EXPECT_EQ(Stored("TarnvaleDefaults", "Overwrite"), "1");
    CCmdUI ui;
    fApp.OnUpdateOverwriteIndicator(&ui);
    EXPECT_TRUE(ui.fEnabled);
    EXPECT_TRUE(fApp.ToggleOverwrite());
    EXPECT_EQ(Stored("TarnvaleDefaults", "Overwrite"), "0");

    fApp.SetMDISizePref(2);
    EXPECT_EQ(Stored("TarnvaleDefaults", "MaximizeChildren"), "2");
    fApp.SetMDISizePref(7);   // out of range: 0
    EXPECT_EQ(fApp.fMaximizeChildren, 0);
    EXPECT_EQ(Stored("TarnvaleDefaults", "MaximizeChildren"), "0");

    fApp.SetDefaultColorSchemeName("Amber");
    EXPECT_EQ(Stored("TarnvaleDefaults", "DefaultColorSchemeName"), "Amber");

    // Setting the member directly doesn't touch the file; StoreMiscellaneousPrefs does the
    // writing. It also writes values nobody changed, as the custom colour below shows, and a
    // negative margin keeps its sign.
    fApp.fPrinterTopMargin = -7200;
    fApp.StoreMiscellaneousPrefs();
    EXPECT_EQ(Stored("TarnvaleDefaults", "PrinterTopMargin"), "-7200");
    EXPECT_EQ(Stored("TarnvaleDefaults", "CustomColor15"), "16777215");
}

TEST_F(Prefs, AFailedWindowSizeWriteIsShownAndTheValueKept)
{
    Start();
    // The folder doesn't exist, so the profile write fails. The path is changed after the start so
    // that start-up itself still works with the normal file.
    fApp.m_strProfileName = (fTemp.Path() + "/missing-folder/ZUBO.INI").c_str();
    fApp.SetMDISizePref(1);
    EXPECT_EQ(fApp.fMaximizeChildren, 1);
    EXPECT_EQ(fShown, std::vector<std::string>{"Unable to save the window size preference."});
}

TEST_F(Prefs, ProfileLongReadsTheLeadingNumberOrTheDefault)
{
    // Covers a number too large for 16 bits, a number followed by words, an empty value and a text
    // with no number. Only the last two, and a missing key, give the caller's default of 7.
    Start("[S]\nA=123456789\nB=-5 apples\nC=\nD=apples\n");
    EXPECT_EQ(fApp.GetProfileLong("S", "A", 7), 123456789);
    EXPECT_EQ(fApp.GetProfileLong("S", "B", 7), -5);
    EXPECT_EQ(fApp.GetProfileLong("S", "C", 7), 7);
    EXPECT_EQ(fApp.GetProfileLong("S", "D", 7), 7);
    EXPECT_EQ(fApp.GetProfileLong("S", "missing", 7), 7);
    // Written as a subtraction because 2147483648 doesn't fit a 32-bit long, so the smallest value
    // can't be formed by negating a literal.
    EXPECT_TRUE(fApp.WriteProfileLong("S", "E", -2147483647L - 1));
    EXPECT_EQ(Stored("S", "E"), "-2147483648");
}

TEST_F(Prefs, ColourSchemesFromTheFileReplaceTheBuiltInOnes)
{
    // A scheme text is the quoted name, the number of colours, that many colour triples and two
    // closing numbers.
    std::string scheme = "\"Mine\",16";
    for (int i = 0; i < 16; ++i)
        scheme += ",(1,2,3)";
    scheme += ",0,0";
    std::string other = scheme;
    // Position 0 is the opening quote, so the four letters of the name start at 1.
    other.replace(1, 4, "MINE");   // the same name in other letters: one entry, the later wins
    Start("[ColorSchemes]\nSchemeCount=4\nScheme1=" + scheme + "\nScheme2=\nScheme3=not a scheme\nScheme4=" + other + "\n");
    EXPECT_TRUE(fApp.fSchemesFromIni);
    ASSERT_EQ(fApp.fColorSchemes.size(), 1u);
    // Equality with the second text proves that the later entry replaced the earlier one. Slate is
    // then not found because the file's list takes the place of the built-in schemes instead of
    // adding to them.
    EXPECT_EQ(fApp.GetColorSchemeFromName("mine"), other.c_str());
    EXPECT_TRUE(fApp.GetColorSchemeFromName("Slate").IsEmpty());
    // The damaged text is named to the user once; the empty one is simply absent.
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_NE(fShown[0].find("Scheme3"), std::string::npos);
    EXPECT_EQ(fShown[0].find("Scheme2"), std::string::npos);
}

TEST_F(Prefs, ASchemeClaimingMoreThanSixteenColoursIsLeftOutWithAMessage)
{
    // The text really carries the 40 triples it announces, so it is the number of colours that
    // gets it refused, not a mismatch in length. The list then stays empty: the built-in schemes
    // don't come back when the file's only scheme is rejected.
    std::string scheme = "\"Wide\",40";
    for (int i = 0; i < 40; ++i)
        scheme += ",(7,7,7)";
    scheme += ",0,0";
    Start("[ColorSchemes]\nSchemeCount=1\nScheme1=" + scheme + "\n");
    EXPECT_TRUE(fApp.fColorSchemes.empty());
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_NE(fShown[0].find("Scheme1"), std::string::npos);
}

TEST_F(Prefs, AddingOrDeletingASchemeWritesTheWholeList)
{
    Start();
    std::string text = "\"Dusk\",16";
    for (int i = 0; i < 16; ++i)
        text += ",(9,9,9)";
    text += ",0,0";
    CDecorator scheme;
    ASSERT_TRUE(scheme.SetFromString(text.c_str()));
    fApp.AddColorToList(scheme);
    // The built-in schemes go to the file with the new one.
    EXPECT_EQ(Stored("ColorSchemes", "SchemeCount"), "13");
    fApp.DeleteColorFromList("dusk");
    fApp.DeleteColorFromList("giverny");
    EXPECT_EQ(Stored("ColorSchemes", "SchemeCount"), "11");
    // A remembered scheme text takes the list's current text of that name; one no longer in the
    // list, or one that does not parse, stays as it is.
    EXPECT_EQ(fApp.SelectRestoredColorScheme(text.c_str()), text.c_str());
    std::string amber = "\"amber\",16";
    for (int i = 0; i < 16; ++i)
        amber += ",(0,0,0)";
    amber += ",0,0";
    // The remembered text has a lower-case name and all-black colours; the capital A in the result
    // shows that the list's own text was returned in its place.
    EXPECT_EQ(fApp.SelectRestoredColorScheme(amber.c_str()).Left(7), "\"Amber\"");
    EXPECT_EQ(fApp.SelectRestoredColorScheme("garbage"), "garbage");
}

TEST_F(Prefs, HostTypesHaveTheirOwnDefaultsAndSections)
{
    Start("[MPEHostDefaults]\nDocumentWidth=80\nLineTerminationType=9\nColorScheme=Amber\n"
          "[LocalHostDefaults]\nDocumentWidth=0\n[UnixHostDefaults]\nDocumentWidth=100000\n");
    // Each row mixes values from the file with defaults for keys the file leaves out. The Unix
    // section gives only a width, so its language 9 and line end 1 are that type's defaults.
    struct {
        long type;
        long width, language, convertTabs, lineTermination;
        const char* scheme;
    } cases[] = {
        {kPrefSystemUnix, 8172, 9, 0, 1, ""},       // a width above 8172 is brought to 8172
        {kPrefSystemMPE, 80, 7, 1, 1, "Amber"},     // a line end outside 0..2 reads as 1
        {kPrefSystemLocal, 1, 7, 0, 0, ""},         // a width of 0 is brought to 1; lines end in LF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CHostPreferences* prefs = fApp.GetHostPreferencesForSystemType(c.type);
        ASSERT_NE(prefs, nullptr);
        EXPECT_EQ(prefs->fDocumentWidth, c.width);
        EXPECT_EQ(prefs->fYarloLanguageCode, c.language);
        EXPECT_EQ(prefs->fConvertTabsToSpaces, c.convertTabs);
        EXPECT_EQ(prefs->fDisplayDetabbedColumn, 0);
        EXPECT_EQ(prefs->fTrailingBlanksSignificant, 0);
        EXPECT_EQ(prefs->fLineTerminationType, c.lineTermination);
        EXPECT_EQ(prefs->fColorScheme, c.scheme);
    }
    EXPECT_EQ(fApp.GetHostPreferencesForSystemType(0), nullptr);
    EXPECT_EQ(fApp.GetHostPreferencesForSystemType(4), nullptr);

    // Saving writes the seven keys of the section.
    CHostPreferences* mpe = fApp.GetHostPreferencesForSystemType(kPrefSystemMPE);
    // The file still said 9 for the line end; saving writes the corrected 1, and the defaults of
    // keys the section didn't have.
    mpe->SavePreferences();
    EXPECT_EQ(Stored("MPEHostDefaults", "LineTerminationType"), "1");
    EXPECT_EQ(Stored("MPEHostDefaults", "YarloLanguageCode"), "7");
    EXPECT_EQ(Stored("MPEHostDefaults", "ConvertTabsToSpaces"), "1");

    // Document defaults: the host type's values, the application's autoindent, the wrap option
    // of the file, and the default scheme where the type names none.
    fApp.SetDefaultColorSchemeName("Slate");
    // Values of -1 stand for not yet filled in, so a default left unset would show. The wrap value
    // starts at 4 instead because it belongs to the file and has to come back unchanged.
    long wrap = 4, convertTabs = -1, autoindent = -1, detab = -1, width = -1, trailing = -1, lineTerm = -1;
    CString scheme;
    fApp.GetDefaultDocOptions(kPrefSystemUnix, wrap, convertTabs, autoindent, detab, width, trailing, scheme, lineTerm);
    EXPECT_EQ(wrap, 4);
    EXPECT_EQ(autoindent, 1);
    EXPECT_EQ(width, 8172);
    EXPECT_EQ(scheme, "Slate");
    EXPECT_EQ(fApp.GetColorSchemePref(kPrefSystemMPE), "Amber");
    EXPECT_EQ(fApp.GetColorSchemePref(kPrefSystemUnix), "Slate");
    long language = -1;
    // The width still holds 8172 from the Unix call, so 80 shows that it was overwritten.
    fApp.GetDefaultNewOptions(kPrefSystemMPE, width, language, lineTerm);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(language, 7);
}

TEST_F(Prefs, AnUnknownHostTypeIsLoggedAndTheLocalDefaultsServe)
{
    Start();
    long width = -1, language = -1, lineTerm = -1;
    fApp.GetDefaultNewOptions(9, width, language, lineTerm);
    // With no file these are the local type's built-in values; the language 7 rules out the Unix
    // defaults, which would give 9.
    EXPECT_EQ(width, 8172);
    EXPECT_EQ(language, 7);
    EXPECT_TRUE(fShown.empty());   // logged only: the program goes on
    std::ifstream log(UserFolder() + "/YRLERR.LOG");
    // The extra parentheses round the first iterator are needed: without them the line would
    // declare a function instead of reading the log into a string.
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("CTarnvaleApp::GetDefaultNewOptions called with unknown system type 9."), std::string::npos);
}

TEST_F(Prefs, TheColourIteratorWalksTheListByKey)
{
    std::string scheme = "\"zeta\",16";
    for (int i = 0; i < 16; ++i)
        scheme += ",(1,2,3)";
    scheme += ",0,0";
    // The first six characters are the quoted name zeta, so the rest, from the comma on, serves
    // Alpha too. Zeta comes first in the file on purpose: getting Alpha first shows that the order
    // follows the key, not the scheme number.
    Start("[ColorSchemes]\nSchemeCount=2\nScheme1=" + scheme + "\nScheme2=" + std::string("\"Alpha\"") +
          scheme.substr(6) + "\n");
    CColorIterator colors(fApp);
    CString key, name, text;
    ASSERT_TRUE(colors.GetNextColor(key, name, text));
    // The key is the name in capitals, while the name and the text keep the letters used in the
    // file.
    EXPECT_EQ(key, "ALPHA");
    EXPECT_EQ(name, "Alpha");
    ASSERT_TRUE(colors.GetNextColor(key, name, text));
    EXPECT_EQ(key, "ZETA");
    EXPECT_EQ(name, "zeta");
    EXPECT_EQ(text, scheme.c_str());
    EXPECT_FALSE(colors.GetNextColor(key, name, text));
}
