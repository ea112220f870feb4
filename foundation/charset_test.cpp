/*
 * Checks the character-set translators, their registry and the upper-casing tables against
 * expectations written out by hand. One list of translator cases drives the round-trip, lossless
 * and registry tests, so a translator's name, signature and exceptional bytes are stated once. A
 * separate test rebuilds the conversion tables from listed mappings plus the changes of each set
 * and compares them byte by byte. The registry tests replace the message box responder, so that a
 * failed internal check is recorded instead of waiting for a user.
 */
#include "foundation/charset.h"

#include "foundation/answerboxes.h"
#include "foundation/rorudline.h"
#include "platform/core/charcase.h"
#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

typedef std::set<int> ByteSet;

// What one translator is expected to do. Cases() fills the members by position, so their order
// matters.
struct TranslatorCase {
    const char* name;
    // Returns a new object that the calling test must own; the tests put it into a unique_ptr at
    // once.
    std::function<TCharsetTranslator*()> make;
    DWORD signature;
    // Host bytes that do not come back from Windows unchanged, and Windows bytes likewise: two
    // host codes sharing one Windows character, near characters, and the 7-bit national letters.
    ByteSet hostNotRoundTrip;
    ByteSet windowsNotRoundTrip;
    // Bytes whose table entry marks a character without an equivalent.
    ByteSet hostRefused;
    ByteSet windowsRefused;
};

const ByteSet kRoman8Host = {0xA9, 0xAA, 0xAC, 0xBB, 0xBE, 0xEB, 0xEC, 0xEE, 0xF6, 0xFC, 0xFF};
const ByteSet kRoman8Windows = {0xA6, 0xA9, 0xAC, 0xAD, 0xAE, 0xB2, 0xB3, 0xB8, 0xB9, 0xD7, 0xF7};
// These bytes stand in kRoman8Windows as well: a refused byte becomes 0x7F, and 0x7F comes back as
// itself, not as the byte it replaced.
const ByteSet kRoman8WindowsRefused = {0xA9, 0xAC, 0xAE, 0xF7};

// Takes the set by value, so the shared constant it extends stays as it is.
ByteSet Plus(ByteSet set, std::initializer_list<int> more)
{
    set.insert(more);
    return set;
}

// The names must be the registry's display names, since the registry tests look translators up by
// them. A national letter adds bytes on both sides: in the Danish set host 0x5B and 0xD3 both give
// Windows 0xC6, which goes back to 0x5B, so 0xD3 is lost; Windows 0x5B stays 0x5B and then reads
// back as 0xC6. The ISO set lists no exceptions because its tables map each byte to itself.
std::vector<TranslatorCase> Cases()
{
    return {
        {"HP Roman-8", [] { return new TRoman8Translator; }, TranslatorSignature('R', '8'),
         kRoman8Host, kRoman8Windows, {0xFC}, kRoman8WindowsRefused},
        {"HP Roman-9", [] { return new TRoman9Translator; }, TranslatorSignature('R', '9'),
         Plus(kRoman8Host, {0x80}), Plus(kRoman8Windows, {0xA4}), {0xFC},
         Plus(kRoman8WindowsRefused, {0xA4})},
        {"ISO8859", [] { return new TISO8859Translator; }, TranslatorSignature('I', '9'), {}, {}, {}, {}},
        {"7-Bit Swedish", [] { return new TSwedish7BitTranslator; }, TranslatorSignature('S', 'W'),
         Plus(kRoman8Host, {0xC5, 0xCC, 0xCE, 0xCF, 0xD0, 0xD4, 0xD8, 0xDA, 0xDB, 0xDC}),
         Plus(kRoman8Windows, {0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E}),
         {0xFC}, Plus(kRoman8WindowsRefused, {0xA6})},
        {"7-Bit Danish", [] { return new TDanish7BitTranslator; }, TranslatorSignature('D', 'W'),
         Plus(kRoman8Host, {0xD0, 0xD2, 0xD3, 0xD4, 0xD6, 0xD7}),
         Plus(kRoman8Windows, {0x5B, 0x5C, 0x5D, 0x7B, 0x7C, 0x7D}), {0xFC},
         Plus(kRoman8WindowsRefused, {0xA6})},
        {"7-Bit Norwegian", [] { return new TNorwegian7BitTranslator; }, TranslatorSignature('D', 'W'),
         Plus(kRoman8Host, {0xD0, 0xD2, 0xD3, 0xD4, 0xD6, 0xD7}),
         Plus(kRoman8Windows, {0x5B, 0x5C, 0x5D, 0x7B, 0x7C, 0x7D}), {0xFC},
         Plus(kRoman8WindowsRefused, {0xA6})},
    };
}

// The text starts with a zero byte, so callers must pass the length 256; anything that measured it
// as a C string would find it empty.
CString AllBytes()
{
    CString all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    return all;
}

// Converts all 256 bytes in each direction and back again, and collects the bytes that changed on
// the way.
TEST(CharsetTranslator, EveryTranslatorRoundTripsTheBytesItMaps)
{
    for (const TranslatorCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TCharsetTranslator> t(c.make());
        EXPECT_EQ(t->GetSignature(), c.signature);
        CString all = AllBytes();
        CString windows = t->ToWindows(all, 256);
        CString host = t->FromWindows(all, 256);
        // Asserted, not just expected, because the loop below indexes all 256 positions.
        ASSERT_EQ(windows.GetLength(), 256);
        ASSERT_EQ(host.GetLength(), 256);
        CString hostBack = t->FromWindows(windows, 256);
        CString windowsBack = t->ToWindows(host, 256);
        ByteSet hostLost, windowsLost;
        for (int b = 0; b < 256; ++b) {
            // Without the cast a byte from 0x80 up would be negative where char is signed and
            // could not equal b.
            if (static_cast<unsigned char>(hostBack[b]) != b)
                hostLost.insert(b);
            if (static_cast<unsigned char>(windowsBack[b]) != b)
                windowsLost.insert(b);
            // The single-character form must agree with the text form for each code.
            EXPECT_EQ(t->OneCharToWindows(b), static_cast<unsigned char>(windows[b]));
            EXPECT_EQ(t->OneCharFromWindows(b), static_cast<unsigned char>(host[b]));
        }
        // Sets are compared whole, so the test also fails when a byte listed as lost starts to
        // survive.
        EXPECT_EQ(hostLost, c.hostNotRoundTrip);
        EXPECT_EQ(windowsLost, c.windowsNotRoundTrip);
    }
}

// Tries each byte alone first, which pins the refusal to that byte, and then inside longer texts.
TEST(CharsetTranslator, LosslessTestRefusesExactlyTheBytesWithoutEquivalent)
{
    for (const TranslatorCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TCharsetTranslator> t(c.make());
        for (int b = 0; b < 256; ++b) {
            // A single byte without a terminator; the length 1 passed below is what bounds the
            // read.
            char one = static_cast<char>(b);
            EXPECT_EQ(t->PerfectTranslationToWindows(&one, 1), c.hostRefused.count(b) ? 0 : 1) << b;
            EXPECT_EQ(t->PerfectTranslationFromWindows(&one, 1), c.windowsRefused.count(b) ? 0 : 1) << b;
        }
        // A refused byte anywhere in a longer text refuses the whole text; 0x7F itself passes.
        for (int b : c.hostRefused)
            EXPECT_EQ(t->PerfectTranslationToWindows(CString("abc\x7f") + static_cast<char>(b) + "xyz"), 0);
        // 0x7F is both an ordinary byte and the mark for "no equivalent", so the lossless test
        // cannot judge by the converted value alone.
        EXPECT_EQ(t->PerfectTranslationToWindows(CString("abc\x7fxyz")), 1);
        EXPECT_EQ(t->PerfectTranslationFromWindows(CString("abc\x7fxyz")), 1);
    }
}

// The published Roman-8 mapping of codes 0xA0-0xFF, as listed in the character-set reference,
// host to Windows and Windows to host; below 0xA0 every code maps to itself. The other sets are
// derived from it by their stated changes. Kept apart from the tables under test, so that an
// entry changed or two entries swapped there are caught.
const char kListedRoman8ToWindows[] =
    "A0 C0 C2 C8 CA CB CE CF B4 60 88 A8 98 D9 DB A3 AF DD FD B0 C7 E7 D1 F1 A1 BF A4 A3 A5 A7 83 A2 "
    "E2 EA F4 FB E1 E9 F3 FA E0 E8 F2 F9 E4 EB F6 FC C5 EE D8 C6 E5 ED F8 E6 C4 EC D6 DC C9 EF DF D4 "
    "C1 C3 E3 D0 F0 CD CC D3 D2 D5 F5 8A 9A DA 9F FF DE FE B7 B5 B6 BE AF BC BD AA BA AB 7F BB B1 A0";
// Laid out as the list above: two hex digits and a space per code, starting at 0xA0. An entry of
// 7F marks a character without an equivalent.
const char kListedWindowsToRoman8[] =
    "A0 B8 BF AF BA BC 7C BD AB 7F F9 FB 7F F6 7F B0 FA FE 32 33 A8 F3 F4 F2 2C 31 FA FD F7 F8 F5 B9 "
    "A1 E0 A2 E1 D8 D0 D3 B4 A3 DC A4 A5 E6 E5 A6 A7 E3 B6 E8 E7 DF E9 DA 78 D2 AD ED AE DB B1 F0 DE "
    "C8 C4 C0 E2 CC D4 D7 B5 C9 C5 C1 CD D9 D5 D1 DD CA B7 CA C6 C2 EA CE 7F D6 CB C7 C3 CF B2 F1 EF";

// Expands such a list into a full 256-entry table, with the codes below 0xA0 mapped to themselves.
std::vector<int> ListedTable(const char* upper)
{
    std::vector<int> table(256);
    for (int b = 0; b < 0xA0; ++b)
        table[b] = b;
    for (int b = 0xA0; b < 256; ++b) {
        unsigned value = 0;
        // Each entry takes three characters, so code 0xA2 is read at offset 6. This holds across
        // the source lines only because each one but the last ends in a space.
        EXPECT_EQ(std::sscanf(upper + (b - 0xA0) * 3, "%2x", &value), 1);
        table[b] = static_cast<int>(value);
    }
    return table;
}

// Host code and Windows code of a national letter.
struct LetterPair {
    int host;
    int windows;
};

// Builds each expected table from the Roman-8 lists in steps: correct two entries, copy, then
// apply the changes of the set.
TEST(CharsetTranslator, TablesMatchTheListedMapping)
{
    const std::vector<int> toWindows = ListedTable(kListedRoman8ToWindows);
    std::vector<int> fromWindows = ListedTable(kListedWindowsToRoman8);
    // Two listed entries go to host codes that read back as other characters; the degree sign
    // and eth go to the codes that read back as themselves.
    EXPECT_EQ(fromWindows[0xB0], 0xFA);
    EXPECT_EQ(fromWindows[0xF0], 0xCA);
    // Roman8Characters checks the same two pairs through the translator: 0xB0 goes to 0xB3 and
    // comes back, 0xF0 goes to 0xE4 and comes back.
    fromWindows[0xB0] = 0xB3;
    fromWindows[0xF0] = 0xE4;

    // The copies here and for the national sets must be taken after the two corrections, or they
    // would carry the listed values.
    std::vector<int> r9To = toWindows, r9From = fromWindows;
    r9To[0xBA] = 0x80;   // the euro sign
    // Host 0x80 still maps to Windows 0x80, which now goes back to 0xBA; that is why the Roman-9
    // case adds 0x80 to the host bytes that are lost.
    r9From[0x80] = 0xBA;
    r9From[0xA4] = 0x7F;  // the currency sign it replaced has no equivalent left

    const LetterPair swedish[] = {{0x40, 0xC9}, {0x5B, 0xC4}, {0x5C, 0xD6}, {0x5D, 0xC5}, {0x5E, 0xDC},
                                  {0x60, 0xE9}, {0x7B, 0xE4}, {0x7C, 0xF6}, {0x7D, 0xE5}, {0x7E, 0xFC}};
    const LetterPair danish[] = {{0x5B, 0xC6}, {0x5C, 0xD8}, {0x5D, 0xC5},
                                 {0x7B, 0xE6}, {0x7C, 0xF8}, {0x7D, 0xE5}};
    std::vector<int> swTo = toWindows, swFrom = fromWindows, daTo = toWindows, daFrom = fromWindows;
    // Each pair changes one entry per direction. The ASCII character keeps its own entry on the
    // Windows side, so swFrom[0x5B] remains 0x5B although host 0x5B now means 0xC4.
    for (const LetterPair& p : swedish) {
        swTo[p.host] = p.windows;
        swFrom[p.windows] = p.host;
    }
    for (const LetterPair& p : danish) {
        daTo[p.host] = p.windows;
        daFrom[p.windows] = p.host;
    }
    // The broken bar's stand-in "|" is a national letter in the 7-bit sets.
    swFrom[0xA6] = 0x7F;
    // Left at "|" (0x7C), a broken bar would read back as the national letter 0xF8 here, or as
    // 0xF6 in the Swedish set.
    daFrom[0xA6] = 0x7F;

    std::vector<int> identity(256);
    for (int b = 0; b < 256; ++b)
        identity[b] = b;

    struct Table {
        const char* name;
        const unsigned char* table;
        // A reference, so the expected vectors must outlive this array; they are locals of the
        // same test.
        const std::vector<int>& expected;
    } tables[] = {
        {"Roman-8 to Windows", xlateR8toWin, toWindows},      {"Windows to Roman-8", xlateWinToR8, fromWindows},
        {"Roman-9 to Windows", xlateR9toWin, r9To},           {"Windows to Roman-9", xlateWinToR9, r9From},
        {"ISO 8859 to Windows", xlateISO8859toWin, identity}, {"Windows to ISO 8859", xlateWinToISO8859, identity},
        {"Swedish to Windows", xlateR8SwedishtoWin, swTo},    {"Windows to Swedish", xlateWinToR8Swedish, swFrom},
        {"Danish to Windows", xlateR8DanishtoWin, daTo},      {"Windows to Danish", xlateWinToR8Danish, daFrom},
    };
    // Names the table and the code in hex on a mismatch, since one loop covers all ten tables.
    for (const Table& t : tables)
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ(t.table[b], t.expected[b]) << t.name << " at 0x" << std::hex << b;
}

// Spot checks through the translator object, including codes outside 0..255.
TEST(CharsetTranslator, Roman8Characters)
{
    TRoman8Translator r8;
    EXPECT_EQ(r8.PerfectTranslationToWindows(CString("box \xFC")), 0);
    EXPECT_EQ(r8.PerfectTranslationFromWindows(CString("\xA9 1999")), 0);
    EXPECT_EQ(r8.PerfectTranslationFromWindows(CString("caf\xE9")), 1);
    EXPECT_EQ(r8.FromWindows("caf\xE9", 4), CString("caf\xC5"));
    EXPECT_EQ(r8.OneCharToWindows(255), 0xA0);
    // 256 is one past the table and -1000 is no char value; both fall back to the entry of 0,
    // which is 0.
    EXPECT_EQ(r8.OneCharToWindows(256), 0);
    EXPECT_EQ(r8.OneCharToWindows(-1000), 0);
    // A character handed over as a signed char is its byte.
    EXPECT_EQ(r8.OneCharFromWindows(static_cast<char>(0xE9)), 0xC5);
    // Degree sign and eth come back as themselves.
    EXPECT_EQ(r8.OneCharFromWindows(0xB0), 0xB3);
    EXPECT_EQ(r8.OneCharToWindows(0xB3), 0xB0);
    EXPECT_EQ(r8.OneCharFromWindows(0xF0), 0xE4);
    EXPECT_EQ(r8.OneCharToWindows(0xE4), 0xF0);
}

TEST(CharsetTranslator, Roman9EuroSign)
{
    TRoman9Translator r9;
    EXPECT_EQ(r9.OneCharToWindows(0xBA), 0x80);
    EXPECT_EQ(r9.OneCharFromWindows(0x80), 0xBA);
    // The currency sign has no place in Roman-9 and must not turn into a euro sign.
    EXPECT_EQ(r9.PerfectTranslationFromWindows(CString("\xA4")), 0);
    // The same host code in Roman-8 is still the currency sign, so the change must stay confined
    // to the Roman-9 tables.
    EXPECT_EQ(TRoman8Translator().OneCharToWindows(0xBA), 0xA4);
}

TEST(CharsetTranslator, NationalSevenBitLetters)
{
    TSwedish7BitTranslator sw;
    // The two strings pair up by position: host 0x40 is Windows 0xC9, 0x5B is 0xC4, and so on to
    // 0x7E and 0xFC.
    const char host[] = "\x40\x5B\x5C\x5D\x5E\x60\x7B\x7C\x7D\x7E";
    const char windows[] = "\xC9\xC4\xD6\xC5\xDC\xE9\xE4\xF6\xE5\xFC";
    EXPECT_EQ(sw.ToWindows(host, 10), CString(windows));
    EXPECT_EQ(sw.FromWindows(windows, 10), CString(host));
    // A Windows "[" passes through as 0x5B, yet host 0x5B reads as a letter. So 0x5B is listed as
    // not coming back, but not as refused.
    EXPECT_EQ(sw.FromWindows("[", 1), CString("["));
    EXPECT_EQ(sw.ToWindows("[", 1), CString("\xC4"));

    // The broken bar would become the letter that stands at "|" in these sets.
    EXPECT_EQ(sw.PerfectTranslationFromWindows(CString("a\xA6" "b")), 0);
    EXPECT_EQ(sw.FromWindows("\xA6", 1), CString("\x7F"));

    TDanish7BitTranslator da;
    EXPECT_EQ(da.PerfectTranslationFromWindows(CString("\xA6")), 0);
    EXPECT_EQ(TNorwegian7BitTranslator().PerfectTranslationFromWindows(CString("\xA6")), 0);
    EXPECT_EQ(da.ToWindows("\x5B\x5C\x5D\x7B\x7C\x7D", 6), CString("\xC6\xD8\xC5\xE6\xF8\xE5"));
    EXPECT_EQ(da.FromWindows("\xC6\xD8\xC5\xE6\xF8\xE5", 6), CString("\x5B\x5C\x5D\x7B\x7C\x7D"));
    // The Danish set replaces six codes only; these four are letters in the Swedish set and stay
    // plain here.
    EXPECT_EQ(da.ToWindows("@^`~", 4), CString("@^`~"));
}

// The length argument works both ways: it carries the room in the destination in and the converted
// count out.
TEST(CharsetTranslator, BufferFormsReportShortDestination)
{
    TRoman8Translator r8;
    char out[4] = {};
    int length = 4;
    r8.ToWindows("ab\xC5", 3, out, length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(CString(out, 3), CString("ab\xE9"));
    // Must be set again, as the previous call overwrote it. With room for 2 of 3 bytes, two are
    // converted and the count comes back as -2.
    length = 2;
    r8.FromWindows("ab\xE9", 3, out, length);
    EXPECT_EQ(length, -2);
    EXPECT_EQ(CString(out, 2), CString("ab"));
    // Zero bytes are ordinary bytes.
    EXPECT_EQ(r8.ToWindows("a\0b", 3), CString("a\0b", 3));
}

// Equivalence goes by signature, not by class or address: Danish and Norwegian are different
// classes with the same signature and count as equal. A null translator equals only another null.
TEST(CharsetTranslator, Equivalence)
{
    TDanish7BitTranslator da;
    TNorwegian7BitTranslator no;
    TRoman8Translator r8a, r8b;
    TRoman9Translator r9;
    EXPECT_EQ(TCharsetTranslator::EquivalentTranslators(nullptr, nullptr), 1);
    EXPECT_EQ(TCharsetTranslator::EquivalentTranslators(&da, &no), 1);
    EXPECT_EQ(TCharsetTranslator::EquivalentTranslators(&r8a, &r8b), 1);
    EXPECT_EQ(TCharsetTranslator::EquivalentTranslators(&r8a, &r9), 0);
    EXPECT_EQ(TCharsetTranslator::EquivalentTranslators(&r8a, nullptr), 0);
    EXPECT_EQ(TCharsetTranslator::EquivalentTranslators(nullptr, &r8a), 0);
}

// A null translator on either side stands for Windows. Text between two different host sets goes
// by way of its Windows characters: Danish 0x5B is Windows 0xC6, which is 0xD3 in Roman-8. A
// character lost on the way, such as Roman-8 0xFC, arrives as 0x7F.
TEST(CharsetTranslator, TranslateBetweenTexts)
{
    TRoman8Translator r8;
    TISO8859Translator iso;
    TDanish7BitTranslator da;
    TNorwegian7BitTranslator no;
    struct Case {
        const char* name;
        const TCharsetTranslator* source;
        const TCharsetTranslator* target;
        CString input;
        CString output;
    } cases[] = {
        {"both Windows", nullptr, nullptr, "\xC5[", "\xC5["},
        {"same set", &da, &no, "\x5B\xC5", "\x5B\xC5"},
        {"Windows to Roman-8", nullptr, &r8, "\xE9", "\xC5"},
        {"Roman-8 to Windows", &r8, nullptr, "\xC5", "\xE9"},
        {"Roman-8 to ISO 8859", &r8, &iso, "\xC5\xFC", "\xE9\x7F"},
        {"Danish to Roman-8", &da, &r8, "\x5B", "\xD3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-empty so that an output left alone or merely appended to would show.
        CString out = "junk";
        TCharsetTranslator::TranslateBetween(c.source, c.target, c.input, out);
        EXPECT_EQ(out, c.output);
    }
}

// Converts the same tagged line between several pairs of sets and checks that tag and extra word
// survive only where the text needs no conversion.
TEST(CharsetTranslator, ConvertedLineLeavesItsTagBehind)
{
    // Two separate Roman-8 objects, so that the "same set" case cannot pass by comparing pointers.
    TRoman8Translator r8, r8b;
    TISO8859Translator iso;
    TDanish7BitTranslator da;
    TNorwegian7BitTranslator no;
    struct Case {
        const char* name;
        const TCharsetTranslator* source;
        const TCharsetTranslator* target;
        CString text;
        bool keepsTag;
    } cases[] = {
        {"Roman-8 to ISO 8859", &r8, &iso, "caf\xE9", false},
        {"Windows to Roman-8", nullptr, &r8, "caf\xD0", false},  // Windows Å
        {"Roman-8 to Windows", &r8, nullptr, "caf\xE9", false},
        {"Roman-8 to Danish", &r8, &da, "caf\xC5", false},
        {"two Roman-8 translators", &r8, &r8b, "caf\xC5", true},
        {"Danish and Norwegian", &da, &no, "caf\xC5", true},
        {"both Windows", nullptr, nullptr, "caf\xC5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCoreRorudLine line("caf\xC5");
        line.SetTag("CHG00042");
        line.SetExtra(7);
        // The target starts with a text, tag and extra word of its own, different from the
        // input's, so leftovers from either line can be told apart.
        TCoreRorudLine converted("old");
        converted.SetTag("OLDTAG01");
        converted.SetExtra(3);
        TCharsetTranslator::TranslateBetween(c.source, c.target, line, converted);
        EXPECT_EQ(converted.GetText(), c.text);
        CString tag;
        converted.GetTag(tag);
        EXPECT_EQ(tag, c.keepsTag ? CString("CHG00042") : CString());
        // Checked besides the tag text, because an empty tag and no tag would both read as an
        // empty string.
        EXPECT_EQ(converted.HasTag(), c.keepsTag);
        EXPECT_EQ(converted.GetExtra(), c.keepsTag ? 7 : 0);
    }
}

// The copy is of the class TANSIBasedTranslator, not the Swedish one, so its behaviour must come
// wholly from the copied tables and signature.
TEST(CharsetTranslator, CloneCopiesTablesAndSignature)
{
    TSwedish7BitTranslator sw;
    std::unique_ptr<TCharsetTranslator> copy(sw.Clone());
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->GetRuntimeClass()->m_lpszClassName, "TANSIBasedTranslator");
    EXPECT_EQ(copy->GetSignature(), sw.GetSignature());
    CString all = AllBytes();
    EXPECT_EQ(copy->ToWindows(all, 256), sw.ToWindows(all, 256));
    EXPECT_EQ(copy->FromWindows(all, 256), sw.FromWindows(all, 256));
    EXPECT_EQ(copy->PerfectTranslationToWindows(CString("\xFC")), 0);
}

// Records the text of each message box and answers it with OK, so a test can check whether an
// internal check spoke up.
class TranslatorManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The responder captures this, so it must not outlive the fixture; the previous one is
        // kept and put back in TearDown.
        fPrevious = SetModalResponder([this](const TModalRequest& request) {
            fShown.push_back(request.text);
            return IDOK;
        });
    }
    void TearDown() override { SetModalResponder(fPrevious); }

    TModalResponder fPrevious;
    std::vector<CString> fShown;
};

TEST_F(TranslatorManagerTest, CreatesEachRegisteredTranslator)
{
    TTranslatorManager manager;
    for (const TranslatorCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TCharsetTranslator> made(manager.CreateTranslatorFromUserName(c.name));
        std::unique_ptr<TCharsetTranslator> expected(c.make());
        ASSERT_TRUE(made);
        // The class is compared as well as the signature, since the signature alone cannot tell
        // Danish from Norwegian.
        EXPECT_EQ(made->GetRuntimeClass(), expected->GetRuntimeClass());
        EXPECT_EQ(made->GetSignature(), c.signature);
    }
    // A fallback to Roman-8 would have shown a message, so an empty list proves that each name was
    // found.
    EXPECT_TRUE(fShown.empty());
}

// The name differs from "HP Roman-9" only in case, which shows that the lookup is exact: the
// result is Roman-8, not Roman-9.
TEST_F(TranslatorManagerTest, UnknownNameGivesRoman8AfterCheck)
{
    TTranslatorManager manager;
    std::unique_ptr<TCharsetTranslator> made(manager.CreateTranslatorFromUserName("hp roman-9"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(TRoman8Translator)));
    // Asserted because the next check reads fShown[0].
    ASSERT_EQ(fShown.size(), 1u);
    // Searches for the text instead of comparing the whole message, so anything the check adds
    // around it does no harm.
    EXPECT_NE(fShown[0].Find("Missing translator association for hp roman-9; using HP Roman-8."), -1)
        << (const char*)fShown[0];
}

// The callback is a plain function pointer, so these lambdas capture nothing and reach their
// results through the user data pointer.
TEST_F(TranslatorManagerTest, EnumerationStopsWhenCallbackSaysSo)
{
    TTranslatorManager manager;
    std::vector<CString> names;
    manager.EnumerateUserNames(
        [](const char* name, void* data) {
            static_cast<std::vector<CString>*>(data)->push_back(name);
            return 1;
        },
        &names);
    // Six names in total, with each expected name found among them, leaves no room for a duplicate
    // or an extra one. A newly registered translator needs this count and Cases() changed
    // together.
    EXPECT_EQ(names.size(), 6u);
    std::set<CString> unique(names.begin(), names.end());
    for (const TranslatorCase& c : Cases())
        EXPECT_EQ(unique.count(c.name), 1u) << c.name;

    int calls = 0;
    // The first call raises the count to 1 and returns 1 to go on; the second raises it to 2 and
    // returns 0, so the remaining names are not visited.
    manager.EnumerateUserNames([](const char*, void* data) { return ++*static_cast<int*>(data) < 2 ? 1 : 0; },
                               &calls);
    EXPECT_EQ(calls, 2);
}

// Runs in the child process of the death test. The responder must be in place before Clone(), or
// the message box would wait for a user.
void ClonePlainTranslator()
{
    AnswerMessageBoxes();
    TEightBitTranslator plain(xlateR8toWin, xlateWinToR8, TranslatorSignature('R', '8'));
    delete plain.Clone();
}

// In the "threadsafe" style the child starts the test program afresh instead of continuing from a
// fork, so it does not inherit a half-copied set of threads.
TEST(CharsetTranslatorDeathTest, PlainEightBitTranslatorCannotBeCloned)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The pattern is matched against the child's stderr, where AnswerMessageBoxes writes "shown: "
    // and the message; the full stop is escaped because this is a regular expression.
    EXPECT_DEATH(ClonePlainTranslator(), "shown: Can't clone a plain TEightBitTranslator\\.");
}

// Compares the whole table, so a byte that should stay unchanged is checked as strictly as a
// letter.
TEST(CShift, Roman8UpperCase)
{
    CShift shift(kShiftHPRoman8);
    // Each pair is the lower-case code followed by its upper-case code. They follow no fixed
    // distance, unlike a to z, which lie 32 above their capitals.
    const int pairs[][2] = {
        {0xB2, 0xB1}, {0xB5, 0xB4}, {0xB7, 0xB6}, {0xC0, 0xA2}, {0xC1, 0xA4}, {0xC2, 0xDF},
        {0xC3, 0xAE}, {0xC4, 0xE0}, {0xC5, 0xDC}, {0xC6, 0xE7}, {0xC7, 0xED}, {0xC8, 0xA1},
        {0xC9, 0xA3}, {0xCA, 0xE8}, {0xCB, 0xAD}, {0xCC, 0xD8}, {0xCD, 0xA5}, {0xCE, 0xDA},
        {0xCF, 0xDB}, {0xD1, 0xA6}, {0xD4, 0xD0}, {0xD5, 0xE5}, {0xD6, 0xD2}, {0xD7, 0xD3},
        {0xD9, 0xE6}, {0xDD, 0xA7}, {0xE2, 0xE1}, {0xE4, 0xE3}, {0xEA, 0xE9}, {0xEC, 0xEB},
        {0xEF, 0xEE}, {0xF1, 0xF0},
    };
    std::vector<int> expected(256);
    for (int b = 0; b < 256; ++b)
        expected[b] = b >= 'a' && b <= 'z' ? b - 32 : b;
    for (const auto& p : pairs)
        expected[p[0]] = p[1];
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(shift.UpshiftOne(static_cast<unsigned char>(b)), expected[b]) << b;
}

// Checks that Upshift agrees with the Windows ANSI case pairs, then that CharLowerBuffA leads back
// from the capitals.
TEST(CShift, WindowsUpperCaseFollowsSystemConversion)
{
    CShift shift(kShiftWindowsANSI);
    char text[] = "abz\xE9\xFF\x9A\xDF\xF7\xB5{";
    // The length leaves out the terminating zero. 0xFF must become 0x9F, not 0xDF as subtracting
    // 32 would give, while 0xDF, 0xF7 and 0xB5 stay as they are.
    shift.Upshift(text, sizeof text - 1);
    EXPECT_EQ(CString(text), CString("ABZ\xC9\x9F\x8A\xDF\xF7\xB5{"));

    // 0xD7 is no letter and must stay, although it lies among the capitals and 32 below 0xF7.
    char lower[] = "ABZ\xC9\x9F\x8A\xD7";
    CharLowerBuffA(lower, sizeof lower - 1);
    EXPECT_EQ(CString(lower), CString("abz\xE9\xFF\x9A\xD7"));
}

} // namespace
