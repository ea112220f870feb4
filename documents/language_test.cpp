/*
 * Exercises CLanguage against a document held in memory, so that word limits, indentation, record
 * composing and colouring can be checked without a window or a host. Most tests walk a table of
 * cases: each row gives a label, the input and the wanted result, and the loop builds a fresh line
 * or language where an earlier row could leave traces. CLanguage takes its connection, tag text
 * and display settings from the document when it is constructed, so a test has to set the
 * document's fields first and construct the language afterwards. Autoindent, tab conversion, width
 * and trailing-blank settings are changed between calls on one language instead. Small fakes
 * replace the dialog controls that the header's templates are instantiated with.
 */
#include "documents/language.h"

#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "host/ksvrconn.h"
#include "host/srvglobals.h"
#include "syntax/langmgr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A document over lines held in memory (an empty slot is a line not in the cache), with tab stops
// every 8 columns.
class LinesDoc : public CTarnvaleDoc {
public:
    long GetLineCount() override { return static_cast<long>(fLines.size()); }
    // Null comes back both for a line number outside the document and for an empty slot, so the
    // rules under test meet both through one check of the pointer.
    const TCoreRorudLine* GetLineReference(long line) override
    {
        if (line < 0 || line >= GetLineCount())
            return nullptr;
        return fLines[static_cast<size_t>(line)].get();
    }
    // Only records the notification; the colouring test compares the list to see which lines were
    // reported.
    void LineUpdated(long line) override { fUpdated.push_back(line); }
    long GetDocumentWidth() override { return fWidth; }
    BOOL KConvertTabsToSpaces(TRCAddress) override { return fConvertTabs; }
    BOOL KAutoindent() override { return fAutoindent; }
    BOOL KTrailingBlanksSignificant() override { return fTrailingBlanks; }
    // Walks the text from display column 0: a tab jumps to the next stop, and any other character,
    // or a position past the end of the text, counts one. For "\t    text" and column 5 the tab
    // gives 8 and the four spaces give 12.
    long DetabbedColumn(const char* text, long length, long column, int) override
    {
        long display = 0;
        for (long i = 0; i < column; ++i)
            display = i < length && text[i] == '\t' ? NextTabColumn(display) : display + 1;
        return display;
    }
    // A column that already is a stop moves on to the following one, as a typed tab does: 7 gives
    // 8, but 8 gives 16.
    long NextTabColumn(long column) override { return (column / 8 + 1) * 8; }
    CKServerConnection* GetConnection() override { return fConnection; }
    CString GetCobXString() override { return fCobX; }
    BOOL GetDisplayCobXTags() override { return fDisplayTags; }

    // Replaces the whole content, which frees the old lines, so pointers from GetLineReference do
    // not outlive a call. Empty slots cannot be made here; a test pushes a null pointer or resets
    // a slot itself.
    void SetLines(const std::vector<std::string>& lines)
    {
        fLines.clear();
        for (const std::string& text : lines)
            fLines.push_back(std::make_unique<TCoreRorudLine>(static_cast<int>(text.size()), text.data()));
    }

    std::vector<std::unique_ptr<TCoreRorudLine>> fLines;
    std::vector<long> fUpdated;
    // The public fields below are the settings the overrides report. Tests change them between
    // calls to switch one rule at a time.
    long fWidth = 80;
    BOOL fConvertTabs = FALSE;
    BOOL fAutoindent = TRUE;
    BOOL fTrailingBlanks = FALSE;
    // Borrowed, not owned. Null means a document without a connection, for which the language
    // falls back to showing tags and having no tag text.
    CKServerConnection* fConnection = nullptr;
    CString fCobX;
    BOOL fDisplayTags = TRUE;
};

std::string Text(const TCoreRorudLine& line) { return std::string(line.GetBytes(), static_cast<size_t>(line.GetLength())); }

std::string Tag(const TCoreRorudLine& line)
{
    char tag[8];
    return line.GetTag(tag) ? std::string(tag, 8) : std::string("<none>");
}

std::string Word(const CLanguage& language, const std::string& text, int position, int extend = 0)
{
    // Both ends are inclusive, so the length is last - first + 1. The start value -1 makes substr
    // throw if DelimitWord leaves first unset.
    int first = -1, last = -1;
    language.DelimitWord(text.data(), static_cast<int>(text.size()), position, &first, &last, extend);
    return text.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
}

// A COBX record: text padded to 66 columns, then the tag.
std::string Record(const std::string& text, const std::string& tag)
{
    std::string r = text;
    // Pads a shorter text with spaces and would cut a longer one, so the tag starts at column 66
    // and an 8-character tag gives a record of 74.
    r.resize(66, ' ');
    return r + tag;
}

} // namespace

// The three classes are independent bits, not alternatives: a hyphen in COBOL is both identifier
// and punctuation, while byte 130 under plain rules has no class at all.
TEST(Language, CharacterClassesFollowTheLanguageCode)
{
    LinesDoc doc;
    struct Case {
        int code;
        unsigned char c;
        bool id, punct, space;
    };
    // The rows pair one character with several codes to pin what a code changes. The apostrophe,
    // for example, is punctuation for code -1 and 7, an identifier character for SPL (0), and in
    // no class for COBOL (2) and C (10).
    const Case cases[] = {
        {-1, 'a', true, false, false},   {-1, '7', true, false, false},  {-1, '_', false, true, false},
        {-1, '\'', false, true, false},  {-1, '-', false, true, false},  {-1, ' ', false, false, true},
        {-1, '\t', false, false, true},  {-1, '\r', false, false, true}, {-1, 200, true, false, false},
        {-1, 138, true, false, false},   {-1, 145, false, true, false},  {-1, 191, false, true, false},
        {-1, 130, false, false, false},  {-1, 160, false, false, false}, {0, '\'', true, false, false},
        {0, '_', false, true, false},    {2, '-', true, true, false},    {2, '\'', false, false, false},
        {4, '-', true, true, false},     {14, '-', true, true, false},   {14, '\'', false, false, false},
        {10, '_', true, true, false},    {10, '\'', false, false, false}, {18, '_', true, true, false},
        {5, '_', true, true, false},     {7, '_', false, true, false},   {7, '\'', false, true, false},
        {9, '-', false, true, false},
    };
    for (const Case& c : cases) {
        CLanguage language(&doc, c.code);
        // The character goes into the message as a number, because bytes such as 130 or a carriage
        // return would not print readably.
        EXPECT_EQ(language.IsIDChar(c.c), c.id) << "code " << c.code << " char " << int(c.c);
        EXPECT_EQ(language.IsPunct(c.c), c.punct) << "code " << c.code << " char " << int(c.c);
        EXPECT_EQ(language.IsSpace(c.c), c.space) << "code " << c.code << " char " << int(c.c);
    }
}

TEST(Language, DelimitWord)
{
    // The preference belongs to the application object and is shared by the whole test program, so
    // it is saved here and put back after the loop for the tests that follow.
    const long savedPreference = GetEditorApp().fWordSelectionIncludeSpaces;
    LinesDoc doc;
    CLanguage cobol(&doc, kLanguageCobol);
    CLanguage c(&doc, kLanguageC);
    // Word rules need no document: a null one is accepted and the character classes still work.
    CLanguage plain(nullptr, kLanguageNone);
    struct Case {
        const char* label;
        const CLanguage& language;
        std::string text;
        int position;
        int extend;
        long preference;
        std::string want;
    };
    // Position 14 is the T of STORAGE. COBOL counts the hyphen at column 12 as part of the name
    // and selects columns 5 to 19; plain rules stop at it and select 13 to 19. Position 40 in "abc
    // def" is pulled back to the last character, which selects "def". Trailing spaces join the
    // word only when the request and the preference are both set.
    const Case cases[] = {
        {"COBOL hyphenated name", cobol, "MOVE WORKING-STORAGE TO X", 14, 0, 0, "WORKING-STORAGE"},
        {"plain rules split at the hyphen", plain, "MOVE WORKING-STORAGE TO X", 14, 0, 0, "STORAGE"},
        {"C underscore name inside quotes", c, "x = 'my_var';", 7, 0, 0, "my_var"},
        {"run of spaces", c, "a    b", 2, 0, 0, "    "},
        {"other characters with the spaces among them", c, "a += -b", 3, 0, 0, " += -"},
        {"position past the end is pinned", c, "abc def", 40, 0, 0, "def"},
        {"spaces after the word with the preference", c, "abc   def", 1, 1, 1, "abc   "},
        {"no spaces without the preference", c, "abc   def", 1, 1, 0, "abc"},
        {"no spaces without the request", c, "abc   def", 1, 0, 1, "abc"},
    };
    for (const Case& k : cases) {
        GetEditorApp().fWordSelectionIncludeSpaces = k.preference;
        EXPECT_EQ(Word(k.language, k.text, k.position, k.extend), k.want) << k.label;
    }
    GetEditorApp().fWordSelectionIncludeSpaces = savedPreference;

    // An empty line has no character to select, yet both ends come back as 0, which by the
    // inclusive rule would mean one character. Callers must test the length before reading there.
    // The start value 5 shows that both results are written.
    int first = 5, last = 5;
    c.DelimitWord("", 0, 3, &first, &last, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

TEST(Language, WordMotion)
{
    LinesDoc doc;
    CLanguage c(&doc, kLanguageC);
    struct Case {
        const char* label;
        std::string text;
        int position;
        int want;
    };
    // Moving left first skips spaces, then goes to the start of the run before them: from column 4
    // of "a +=  b" the space at 4 is passed and the operator's start at 2 is reached. Bytes of no
    // class count as a run of their own when the caret stands at the word after them (4 goes to
    // 2), but starting between two of them goes back to 0.
    const Case prior[] = {
        {"from the end over two spaces to the word", "value  ", 7, 0},
        {"from the end of a word", "int count", 9, 4},
        {"from the end after punctuation", "a = b+=", 7, 5},
        {"second character of an operator", "a += b", 3, 2},
        {"inside a word", "int count", 6, 4},
        {"at a word after spaces", "int   count", 6, 0},
        {"at a word after punctuation", "x=(count", 3, 1},
        {"at a space after a word", "abc  def", 4, 0},
        {"at a space after an operator", "a +=  b", 4, 2},
        {"start of the line", "abc", 0, 0},
        {"spaces only", "    ", 4, 0},
        {"at a word after characters of no class", "ab\x82\x82x", 4, 2},
        {"between characters of no class", "ab\x82\x82+", 3, 0},
    };
    for (const Case& k : prior)
        EXPECT_EQ(c.PriorWord(k.text.data(), static_cast<int>(k.text.size()), k.position), k.want) << "prior: " << k.label;

    // Moving right from a word also takes the spaces after it, so "int   count" goes from 0 to 6.
    // From punctuation the scan runs on to the next identifier character, and to the end of the
    // text when there is none. A position past the end gives the length: 9 in "abc" gives 3.
    const Case next[] = {
        {"word and the spaces after it", "int   count", 0, 6},
        {"from inside a word", "int count", 1, 4},
        {"spaces to the next non-space", "a    += b", 1, 5},
        {"punctuation to the next identifier", "+= b", 0, 3},
        {"punctuation with no identifier after it", "+= ", 0, 3},
        {"at the end", "abc", 3, 3},
        {"past the end", "abc", 9, 3},
    };
    for (const Case& k : next)
        EXPECT_EQ(c.NextWord(k.text.data(), static_cast<int>(k.text.size()), k.position), k.want) << "next: " << k.label;

    // Both ends are inclusive and a tab counts as blank: columns 2 to 4 hold two spaces and a tab,
    // and column 5 is the c. A range whose last column lies before its first is empty and
    // therefore blank.
    EXPECT_TRUE(c.TextRangeIsBlank("ab  \tc", 2, 4));
    EXPECT_FALSE(c.TextRangeIsBlank("ab  \tc", 2, 5));
    EXPECT_TRUE(c.TextRangeIsBlank("abc", 2, 1));
}

// A new line copies the indentation of the line above it, so a case with line n is decided by slot
// n - 1 of the document.
TEST(Language, AutoindentOfNewLines)
{
    LinesDoc doc;
    doc.SetLines({"\t    text", "plain", "", "\t\tdeep", "        eight"});
    doc.fLines.push_back(nullptr);   // line 5 is not in the cache
    doc.fLines.push_back(std::make_unique<TCoreRorudLine>("    after"));
    CLanguage c(&doc, kLanguageC);

    struct Case {
        const char* label;
        long line;
        BOOL autoindent;
        BOOL convertTabs;
        long maxLength;
        long reserve;
        std::string want;
    };
    const Case cases[] = {
        {"tab and four spaces, tabs allowed", 1, TRUE, FALSE, 100, 12, "\t    "},
        {"tab and four spaces, tabs converted", 1, TRUE, TRUE, 100, 12, std::string(12, ' ')},
        {"converted, limited", 1, TRUE, TRUE, 5, 12, std::string(5, ' ')},
        {"converted, no limit", 1, TRUE, TRUE, -1, 12, std::string(12, ' ')},
        {"tabs, no room", 1, TRUE, FALSE, 0, 12, ""},
        {"tabs reaching the column exactly", 4, TRUE, FALSE, 100, 16, "\t\t"},
        {"spaces become a tab", 5, TRUE, FALSE, 100, 8, "\t"},
        {"tabs, limited", 1, TRUE, FALSE, 3, 12, "\t  "},
        {"previous line not indented", 2, TRUE, FALSE, 100, 0, ""},
        {"previous line empty", 3, TRUE, FALSE, 100, 0, ""},
        {"first line", 0, TRUE, FALSE, 100, 0, ""},
        {"autoindent off", 1, FALSE, FALSE, 100, 0, ""},
        {"previous line missing", 6, TRUE, FALSE, 100, 0, ""},
    };
    for (const Case& k : cases) {
        doc.fAutoindent = k.autoindent;
        doc.fConvertTabs = k.convertTabs;
        EXPECT_EQ(c.MaxEmptyLineLength(k.line), k.reserve) << k.label;
        // One byte more than the reserve is allocated and filled with a marker, so that a write
        // past the promised size shows up below as a changed byte.
        std::vector<char> buffer(static_cast<size_t>(k.reserve) + 1, '#');
        const int written = c.InitializeEmptyLine(buffer.data(), k.line, k.maxLength);
        EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(written)), k.want) << k.label;
        EXPECT_EQ(buffer[static_cast<size_t>(k.reserve)], '#') << k.label << ": wrote past the reserved bytes";
        // CreateNewLine hands over ownership. Its text must equal what InitializeEmptyLine wrote,
        // which keeps the two ways of indenting in step.
        std::unique_ptr<TCoreRorudLine> made(c.CreateNewLine(k.line, k.maxLength));
        EXPECT_EQ(Text(*made), k.want) << k.label;
        EXPECT_FALSE(made->HasTag()) << k.label;
    }

    doc.fAutoindent = TRUE;
    doc.fConvertTabs = FALSE;
    // The document still allows tabs here, but COBX converts them regardless, since its columns
    // are fixed positions in the host record. Without a tag text the new line still gets a tag of
    // eight spaces, unlike a line of another language.
    CLanguage cobx(&doc, kLanguageCOBX);
    std::unique_ptr<TCoreRorudLine> tagged(cobx.CreateNewLine(1, 100));
    EXPECT_EQ(Text(*tagged), std::string(12, ' ')) << "COBX converts tabs to spaces";
    EXPECT_EQ(Tag(*tagged), "        ");
}

// Shows how the server's flags and the document's settings combine. Displaying tags and using them
// are separate answers: a server that keeps tags while the document hides them gives false for the
// first and true for the second.
TEST(Language, COBXSettings)
{
    LinesDoc doc;
    CKServerConnection connection(INVALID_SOCKET);
    struct Case {
        const char* label;
        int code;
        bool connected;
        DWORD serverFlags;
        BOOL documentDisplays;
        const char* cobx;
        bool displaying, using_;
        const char* tagText;
        DWORD flags;
    };
    // Without a connection the document's own values are ignored: tags are shown, the tag text is
    // empty and the flags are 1, although the row asks for "CHG" and no display. Using tags needs
    // COBX and a tag text; plain COBOL reads the same text but answers false to both questions.
    const Case cases[] = {
        {"no connection", kLanguageCOBX, false, 0, FALSE, "CHG", true, false, "", 1},
        {"server shows tags, document too", kLanguageCOBX, true, 1, TRUE, "CHG0101", true, true, "CHG0101", 1},
        {"server flags without bit 0", kLanguageCOBX, true, 6, TRUE, "CHG0101", false, true, "CHG0101", 6},
        {"server keeps tags (value 2 without 4)", kLanguageCOBX, true, 2, TRUE, "CHG0101", true, true, "CHG0101", 2},
        {"server keeps tags, document does not show them", kLanguageCOBX, true, 2, FALSE, "CHG", false, true, "CHG", 2},
        {"document does not show tags", kLanguageCOBX, true, 3, FALSE, "", false, false, "", 3},
        {"plain COBOL takes the settings but has no tags", kLanguageCobol, true, 1, TRUE, "CHG", false, false, "CHG", 1},
        {"other languages", kLanguageC, true, 1, TRUE, "CHG", false, false, "", 1},
    };
    for (const Case& k : cases) {
        doc.fConnection = k.connected ? &connection : nullptr;
        connection.GetServerGlobals()->fServerFlags = k.serverFlags;
        // The globals hold this decision separately from the raw flags, so the test derives it in
        // the same way: flags 2 and 3 give true, 6 gives false because bit value 4 is set, and 1
        // gives false because 2 is missing.
        connection.GetServerGlobals()->fCOBXTagsSupported = (k.serverFlags & 2) && !(k.serverFlags & 4);
        doc.fDisplayTags = k.documentDisplays;
        doc.fCobX = k.cobx;
        // Constructed inside the loop because the settings are read once, in the constructor. A
        // language made earlier would keep the values of the previous row.
        CLanguage language(&doc, k.code);
        EXPECT_EQ(language.DisplayingTags(), k.displaying) << k.label;
        EXPECT_EQ(language.UsingTags(), k.using_) << k.label;
        EXPECT_EQ(std::string(language.GetTagText()), k.tagText) << k.label;
        EXPECT_EQ(language.GetServerCOBXFlags(), k.flags) << k.label;
        EXPECT_EQ(language.FixedLength(), k.code == kLanguageCOBX ? 74 : 0) << k.label;
        // The offset covers the COBOL sequence area, which plain COBOL has as well, so it is 6 for
        // both COBOL codes here. The fixed length above applies to COBX alone.
        EXPECT_EQ(language.GetColumnOffset(), k.code == kLanguageC ? 0 : 6) << k.label;
    }
    // The connection is declared after the document and destroyed before it, so the document must
    // let go of the pointer first.
    doc.fConnection = nullptr;
}

// Unpacking a received record and composing it again must give back the same bytes, or saving an
// unedited document would alter it on the host. A COBX record with a blank tag is left out of the
// list on purpose of that rule: it composes to its bare text, as the next test shows.
TEST(Language, HostRecordsRoundTripForEveryLanguage)
{
    LinesDoc doc;
    CKServerConnection connection(INVALID_SOCKET);
    // The first four records have 74 characters and are split into text and tag by COBX. The
    // lengths 80, 16 and 0 lie outside the range that is split and pass through. The second record
    // has spaces before the tag and inside it; the first kind must be padded back, the second
    // kept.
    const std::string records[] = {
        Record("      MOVE A TO B.", "CHG00123"),
        Record("      DISPLAY 'X'.       ", "AB    CD"),
        Record(std::string(66, 'X'), "ZZZZZZZZ"),
        Record("", "12345678"),
        std::string(80, 'Q'),
        "      SHORT LINE",
        "",
    };
    // With tags shown (no connection) and with a server that does not show them.
    for (int shown = 0; shown < 2; ++shown) {
        doc.fConnection = shown ? nullptr : &connection;
        // Flags of 0 have bit 0 clear, so the first pass runs with tags hidden; the second has no
        // connection and shows them. Hiding tags must not lose them.
        connection.GetServerGlobals()->fServerFlags = 0;
        for (int code = -1; code <= kLanguageLast; ++code) {
            CLanguage language(&doc, code);
            for (const std::string& record : records) {
                TCoreRorudLine line(static_cast<int>(record.size()), record.data());
                language.UnpackPhysicalLine(&line);
                const int length = language.GetPhysicalLineLength(&line);
                // Fatal checks, because the composed bytes go into a buffer of the allocated size:
                // a length above it would make the following lines read or write out of bounds.
                ASSERT_LE(length, language.GetTxAllocationSize(&line));
                std::vector<char> out(static_cast<size_t>(language.GetTxAllocationSize(&line)) + 1, '#');
                ASSERT_EQ(language.ComposePhysicalLine(&line, out.data()), length);
                EXPECT_EQ(std::string(out.data(), static_cast<size_t>(length)), record)
                    << "code " << code << (shown ? " shown " : " hidden ") << record;
                // The byte just after the composed record still holds the marker, so composing
                // wrote no more than the length it returned. The extra byte in the buffer keeps
                // this index valid even when length and allocation are equal.
                EXPECT_EQ(out[static_cast<size_t>(length)], '#');
            }
        }
    }
    doc.fConnection = nullptr;
}

// A received record of 67 to 74 characters is split at column 66; the text loses its trailing
// spaces and a short tag is filled up to eight.
TEST(Language, COBXUnpackAndCompose)
{
    LinesDoc doc;
    CLanguage cobx(&doc, kLanguageCOBX);
    struct Case {
        const char* label;
        std::string received;
        std::string text, tag;
        std::string composed;
    };
    // With 70 characters, columns 66 to 69 hold "WXYZ" and the tag becomes "WXYZ    ", so the
    // composed record grows to 74. With 67, the text before the T is all spaces and ends up empty,
    // but composing pads it to 66 again. At 66 there is no tag part, and 75 is longer than a
    // record, so both stay whole and untagged.
    const Case cases[] = {
        {"whole record", Record("      MOVE A TO B.   ", "CHG00123"), "      MOVE A TO B.", "CHG00123",
         Record("      MOVE A TO B.", "CHG00123")},
        {"70 characters", std::string(66, 'A') + "WXYZ", std::string(66, 'A'), "WXYZ    ",
         std::string(66, 'A') + "WXYZ    "},
        {"67 characters", std::string(66, ' ') + "T", "", "T       ", std::string(66, ' ') + "T       "},
        {"blank tag composes to the bare text", Record("  X", "        "), "  X", "        ", "  X"},
        {"66 characters left alone", std::string(66, 'B'), std::string(66, 'B'), "<none>", std::string(66, 'B')},
        {"75 characters left alone", std::string(75, 'C'), std::string(75, 'C'), "<none>", std::string(75, 'C')},
    };
    for (const Case& k : cases) {
        TCoreRorudLine line(static_cast<int>(k.received.size()), k.received.data());
        cobx.UnpackPhysicalLine(&line);
        EXPECT_EQ(Text(line), k.text) << k.label;
        EXPECT_EQ(Tag(line), k.tag) << k.label;
        std::vector<char> out(static_cast<size_t>(cobx.GetTxAllocationSize(&line)));
        const int length = cobx.ComposePhysicalLine(&line, out.data());
        EXPECT_EQ(std::string(out.data(), static_cast<size_t>(length)), k.composed) << k.label;
    }
    TCoreRorudLine untagged("short");
    // The reservation is a whole record even for an untagged line of 5 characters, while the real
    // length stays 5. The first is an upper bound for the buffer and the second is what gets
    // written. In other languages both are the length of the text.
    EXPECT_EQ(cobx.GetTxAllocationSize(&untagged), 74);
    EXPECT_EQ(cobx.GetPhysicalLineLength(&untagged), 5);
    CLanguage c(&doc, kLanguageC);
    EXPECT_EQ(c.GetTxAllocationSize(&untagged), 5);

    doc.fCobX = "";
    TCoreRorudLine line("x");
    // The two calls differ when there is no tag text: AddTag then does nothing, whereas
    // SetTagForLine writes a tag of eight spaces.
    cobx.AddTag(&line);
    EXPECT_FALSE(line.HasTag()) << "no tag text: AddTag leaves the line alone";
    cobx.SetTagForLine(&line);
    EXPECT_EQ(Tag(line), "        ");
}

TEST(Language, COBXTagsWithATagText)
{
    LinesDoc doc;
    CKServerConnection connection(INVALID_SOCKET);
    connection.GetServerGlobals()->fServerFlags = 1;
    doc.fConnection = &connection;
    // Twelve characters, more than a tag holds: the first eight are used and the rest is dropped.
    doc.fCobX = "JS2612140001";
    CLanguage cobx(&doc, kLanguageCOBX);
    TCoreRorudLine line("x");
    cobx.AddTag(&line);
    EXPECT_EQ(Tag(line), "JS261214");
    doc.fCobX = "AB";
    // A second language is needed to pick up "AB", since the first one keeps the text it read when
    // constructed. Setting the tag replaces the old one completely, padding with six spaces, so
    // nothing of "JS261214" remains.
    CLanguage shortTag(&doc, kLanguageCOBX);
    shortTag.SetTagForLine(&line);
    EXPECT_EQ(Tag(line), "AB      ");
    CLanguage c(&doc, kLanguageC);
    TCoreRorudLine plain("y");
    c.AddTag(&plain);
    c.SetTagForLine(&plain);
    EXPECT_FALSE(plain.HasTag()) << "only COBX lines carry tags";
    doc.fConnection = nullptr;
}

// Two COBX languages over one document show the two modes. Without a tag text the user edits the
// tag area by overwriting it; with one, the document sets the tags and the area refuses typing.
TEST(Language, COBXEditingRules)
{
    LinesDoc doc;
    CKServerConnection connection(INVALID_SOCKET);
    connection.GetServerGlobals()->fServerFlags = 1;
    doc.SetLines({"      MOVE A TO B.", std::string(66, 'X')});
    CLanguage free(&doc, kLanguageCOBX);   // no connection: tags shown, no tag text
    doc.fConnection = &connection;
    doc.fCobX = "CHG";
    CLanguage tagged(&doc, kLanguageCOBX);
    // The tagged language keeps the tag text and flags it has read, so detaching the connection
    // here does not change it, as the assertions below confirm.
    doc.fConnection = nullptr;
    ASSERT_FALSE(free.UsingTags());
    ASSERT_TRUE(tagged.UsingTags());

    struct Pin {
        const char* label;
        const CLanguage* language;
        TRCAddress in;
        bool valid;
        int column;
    };
    const Pin pins[] = {
        {"inside the text", &free, {0, 4}, true, 4},
        {"tag area", &free, {0, 70}, true, 70},
        {"end of the record", &free, {0, 74}, true, 74},
        {"past the record", &free, {0, 90}, false, 74},
        {"between text and tag", &free, {0, 40}, false, 18},
        {"tags in use: at the end", &tagged, {0, 18}, false, 18},
        {"tags in use: past the end", &tagged, {0, 70}, false, 18},
        {"line not cached", &free, {9, 300}, true, 300},
    };
    for (const Pin& p : pins) {
        TRCAddress a = p.in;
        // The table holds const pointers, but PinToValidColumn is not a const method. The cast is
        // allowed because the languages themselves are not const.
        EXPECT_EQ(const_cast<CLanguage*>(p.language)->PinToValidColumn(a), p.valid) << p.label;
        EXPECT_EQ(a.column, p.column) << p.label;
    }

    // Overwriting starts at 66, the first tag column, but write protection starts one column
    // later. Column 66 is also where the caret stands after a full text of 66 characters; an
    // insertion there is still refused, as the last proposal below shows.
    EXPECT_TRUE(free.OverwriteLocation({0, 66}));
    EXPECT_FALSE(free.OverwriteLocation({0, 65}));
    EXPECT_FALSE(free.KWriteProtected({0, 70}));
    EXPECT_TRUE(tagged.KWriteProtected({0, 67}));
    EXPECT_FALSE(tagged.KWriteProtected({0, 66}));
    EXPECT_TRUE(tagged.KConvertTabsToSpaces({0, 0}, 0));
    CLanguage c(&doc, kLanguageC);
    EXPECT_FALSE(c.KConvertTabsToSpaces({0, 0}, 0));
    EXPECT_TRUE(c.KConvertTabsToSpaces({0, 0}, 1));

    struct Proposal {
        const char* label;
        CLanguage* language;
        std::string text;
        int column, count;
        bool ok;
    };
    // The text may grow to 66 characters, not counting trailing spaces: 64 + 2 fits, 65 + 2 does
    // not, and 64 with two spaces behind it takes 2 more. In the tag, column plus count may reach
    // 74: 66 + 8 and 73 + 1 fit, 70 + 5 does not, and 74 is already past the last position.
    const Proposal proposals[] = {
        {"text with room", &free, "ABC", 1, 2, true},
        {"text filling 66", &free, std::string(64, 'A'), 10, 2, true},
        {"text past 66", &free, std::string(65, 'A'), 10, 2, false},
        {"trailing spaces make room", &free, std::string(64, 'A') + "  ", 10, 2, true},
        {"into the tag", &free, "ABC", 66, 8, true},
        {"last tag column", &free, "ABC", 73, 1, true},
        {"column 74 holds nothing", &free, "ABC", 74, 1, false},
        {"tag overflow", &free, "ABC", 70, 5, false},
        {"tag protected when in use", &tagged, "ABC", 66, 1, false},
    };
    for (const Proposal& p : proposals) {
        TCoreRorudLine line(static_cast<int>(p.text.size()), p.text.data());
        EXPECT_EQ(p.language->ProposedInsertionOK(&line, p.column, p.count), p.ok) << p.label;
    }

    struct Insertion {
        const char* label;
        CLanguage* language;
        std::string text;
        int column;
        std::string chars;
        int inserted;
        std::string wantText, wantTag;
    };
    // Unlike the proposal, an insertion takes as many characters as fit and returns that number:
    // 65 characters leave room for one of "XYZ". In the tag the index is column - 66, so "12" at
    // 68 lands at positions 2 and 3 of a tag that starts out as spaces, and "123" at 72 loses its
    // last character at the record's end.
    const Insertion insertions[] = {
        {"into the text", &free, "ABEF", 2, "CD", 2, "ABCDEF", "<none>"},
        {"stops at 66", &free, std::string(65, 'A'), 65, "XYZ", 1, std::string(65, 'A') + "X", "<none>"},
        {"trailing spaces give way", &free, std::string(64, 'A') + "  ", 1, "XY", 2,
         "A" + std::string("XY") + std::string(63, 'A'), "<none>"},
        {"overwrites the tag", &free, "ABC", 68, "12", 2, "ABC", "  12    "},
        {"tag ends at 74", &free, "ABC", 72, "123", 2, "ABC", "      12"},
        {"tags in use keep 66", &tagged, std::string(66, 'A'), 66, "Z", 0, std::string(66, 'A'), "<none>"},
        // A short line: what is meant for the tag area does not slide left to the end of the text.
        {"tags in use: nothing at the first tag column", &tagged, "ABC", 66, "Z", 0, "ABC", "<none>"},
        {"tags in use: nothing further in the tag", &tagged, "ABC", 70, "YZ", 0, "ABC", "<none>"},
    };
    for (const Insertion& k : insertions) {
        TCoreRorudLine line(static_cast<int>(k.text.size()), k.text.data());
        EXPECT_EQ(k.language->InsertCharsIntoLine(&line, k.chars.data(), k.column, static_cast<int>(k.chars.size())),
                  k.inserted)
            << k.label;
        EXPECT_EQ(Text(line), k.wantText) << k.label;
        EXPECT_EQ(Tag(line), k.wantTag) << k.label;
    }

    struct Deletion {
        const char* label;
        CLanguage* language;
        int start, end;
        bool changed;
        std::string wantText, wantTag;
    };
    // The end column is exclusive. Text after the range closes up, but tag characters are blanked
    // in place, because each has a fixed column: deleting 3 to 69 leaves "ABC" and blanks columns
    // 66, 67 and 68, giving "   NGE01". A negative start counts as 0, an end past the record is
    // cut, and a range touching neither text nor tag reports no change. With tags in use the tag
    // part of the range is ignored.
    const Deletion deletions[] = {
        {"inside the text", &free, 2, 4, true, "ABEF", "CHANGE01"},
        {"start past the text", &free, 10, 20, false, "ABCDEF", "CHANGE01"},
        {"negative start", &free, -3, 2, true, "CDEF", "CHANGE01"},
        {"text and part of the tag", &free, 3, 69, true, "ABC", "   NGE01"},
        {"text and the whole tag", &free, 1, 90, true, "A", "        "},
        {"inside the tag", &free, 68, 70, true, "ABCDEF", "CH  GE01"},
        {"past the record", &free, 75, 80, false, "ABCDEF", "CHANGE01"},
        {"tags in use: text only", &tagged, 3, 69, true, "ABC", "CHANGE01"},
    };
    for (const Deletion& k : deletions) {
        // Each row starts from the same text and tag, since a deletion changes the line.
        TCoreRorudLine line("ABCDEF");
        line.SetTag("CHANGE01");
        EXPECT_EQ(k.language->DeleteRangeFromLine(&line, k.start, k.end), k.changed) << k.label;
        EXPECT_EQ(Text(line), k.wantText) << k.label;
        EXPECT_EQ(Tag(line), k.wantTag) << k.label;
    }
}

TEST(Language, InsertionInOtherLanguages)
{
    LinesDoc doc;
    // A width this small lets short texts reach the limit; outside COBX the document width bounds
    // a line instead of the 66 text columns.
    doc.fWidth = 8;
    CLanguage c(&doc, kLanguageC);
    struct Case {
        const char* label;
        std::string text;
        BOOL trailingSignificant;
        int column;
        std::string chars;
        bool ok;
        int inserted;
        std::string want;
    };
    // Proposal and insertion answer differently: "abcdefg" plus two is 9, over the width of 8, so
    // the proposal is refused, yet the insertion puts in the one character that fits. Trailing
    // spaces give way only when the document does not treat them as significant. A column beyond
    // the text is moved to its end, so "x" at 8 gives "abcx", where COBX with tags in use inserts
    // nothing.
    const Case cases[] = {
        {"room", "abcd", FALSE, 2, "xy", true, 2, "abxycd"},
        {"full", "abcdefg", FALSE, 1, "xy", false, 1, "axbcdefg"},
        {"trailing spaces give way", "abcdef  ", FALSE, 0, "xy", true, 2, "xyabcdef"},
        {"significant trailing spaces", "abcdef  ", TRUE, 0, "xy", false, 0, "abcdef  "},
        {"column at the width", "abc", FALSE, 8, "x", false, 1, "abcx"},
    };
    for (const Case& k : cases) {
        doc.fTrailingBlanks = k.trailingSignificant;
        TCoreRorudLine line(static_cast<int>(k.text.size()), k.text.data());
        // The proposal must be asked first, because the insertion changes the line it judges.
        EXPECT_EQ(c.ProposedInsertionOK(&line, k.column, static_cast<int>(k.chars.size())), k.ok) << k.label;
        EXPECT_EQ(c.InsertCharsIntoLine(&line, k.chars.data(), k.column, static_cast<int>(k.chars.size())), k.inserted)
            << k.label;
        EXPECT_EQ(Text(line), k.want) << k.label;
    }
    doc.fTrailingBlanks = FALSE;
    TCoreRorudLine line("abcdef");
    EXPECT_TRUE(c.DeleteRangeFromLine(&line, 4, 100));
    EXPECT_EQ(Text(line), "abcd");

    doc.SetLines({"abc"});
    struct Pin {
        TRCAddress in;
        bool valid;
        int column;
    };
    const Pin pins[] = {{{0, 1}, true, 1}, {{0, 3}, false, 3}, {{0, 9}, false, 3}, {{4, 9}, true, 9}};
    for (const Pin& p : pins) {
        TRCAddress a = p.in;
        EXPECT_EQ(c.PinToValidColumn(a), p.valid) << p.in.line << "," << p.in.column;
        EXPECT_EQ(a.column, p.column) << p.in.line << "," << p.in.column;
    }
}

TEST(Language, FindMatchFor)
{
    LinesDoc doc;
    doc.SetLines({"f(a,", "  (b)", "  c)", "x))"});
    CLanguage c(&doc, kLanguageC);
    struct Case {
        const char* label;
        TRCAddress from;
        long maxLines;
        bool found;
        TRCAddress match;
    };
    // The character at the start is counted too. If it is neither of the pair, the balance is 0 at
    // once and the address matches itself.
    const Case cases[] = {
        {"opening parenthesis two lines up", {2, 3}, 10, true, {0, 1}},
        {"same line", {1, 4}, 1, true, {1, 2}},
        {"too few lines", {2, 3}, 1, false, {-9, -9}},
        {"just enough lines", {2, 3}, 3, true, {0, 1}},
        {"one line short", {2, 3}, 2, false, {-9, -9}},
        {"a character that is neither matches itself", {3, 0}, 1, true, {3, 0}},
        {"no balance before the top", {3, 2}, 10, false, {-9, -9}},
    };
    for (const Case& k : cases) {
        // These values lie outside the document, so a failed search that wrote to match would be
        // seen.
        TRCAddress match{-9, -9};
        EXPECT_EQ(c.FindMatchFor('(', ')', k.from, match, k.maxLines), k.found) << k.label;
        EXPECT_EQ(match.line, k.match.line) << k.label;
        EXPECT_EQ(match.column, k.match.column) << k.label;
    }
    TRCAddress match{-9, -9};
    // The gap lies between the two parentheses. The search gives up there instead of skipping the
    // line, since what it holds could change the balance.
    doc.fLines[1].reset();
    EXPECT_FALSE(c.FindMatchFor('(', ')', {2, 3}, match, 10)) << "a line not in the cache";
    // An address before the first line is handed back as its own match, with the column unchanged,
    // and no line is fetched for it.
    EXPECT_TRUE(c.FindMatchFor('(', ')', {-1, 4}, match, 10));
    EXPECT_EQ(match.line, -1);
    EXPECT_EQ(match.column, 4);
}

namespace {

// A scratch definition file, removed at the end of the test.
class DefinitionFile {
public:
    explicit DefinitionFile(const std::string& text)
    {
        // mkdtemp replaces the X characters in place, so the name has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/language_testXXXXXX";
        fFolder = mkdtemp(name);
        fPath = fFolder + "/binding.xml";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a loader opens it.
        std::ofstream(fPath, std::ios::binary) << text;
    }
    ~DefinitionFile() { std::filesystem::remove_all(fFolder); }
    const std::string& Path() const { return fPath; }

private:
    std::string fFolder;
    std::string fPath;
};

// Offers just the calls the combo box templates make, which is all they need to compile and run
// without a window. Items stay in the order they were added, so an index equals the position in
// the language list.
struct FakeCombo {
    void ResetContent() { items.clear(), selected = -1; }
    int AddString(const char* text)
    {
        items.push_back({text, 0});
        return static_cast<int>(items.size()) - 1;
    }
    void SetItemData(int index, uintptr_t data) { items[static_cast<size_t>(index)].second = data; }
    uintptr_t GetItemData(int index) const { return items[static_cast<size_t>(index)].second; }
    int GetCount() const { return static_cast<int>(items.size()); }
    int SetCurSel(int index) { return selected = index; }
    int GetCurSel() const { return selected; }

    std::vector<std::pair<std::string, uintptr_t>> items;
    int selected = -1;
};

struct FakeEdit {
    void SetWindowText(const char* value) { text = value; }
    // Returns whether the control was disabled before, as the Windows call does, and not the new
    // state.
    BOOL EnableWindow(BOOL enable)
    {
        const BOOL wasDisabled = !enabled;
        enabled = enable;
        return wasDisabled;
    }
    // The text and the state below are values the code under test does not set itself, so finding
    // them afterwards proves that the control was left alone.
    std::string text = "123";
    BOOL enabled = 2;   // neither TRUE nor FALSE until set
};

// Puts names, codes and order into one string, so that a single comparison covers the whole list
// and a failure shows it in full.
std::string Names(const FakeCombo& combo)
{
    std::string names;
    for (const auto& item : combo.items)
        names += (names.empty() ? "" : ",") + item.first + "=" + std::to_string(item.second);
    return names;
}

} // namespace

TEST(Language, BindsItsAnalyzerFromTheLanguageManager)
{
    // The code 17 in the definition ties it to Java, which is how a language built from a code
    // alone finds it. The token set includes the dollar sign and omits the underscore, so it can
    // be told apart from the class table.
    DefinitionFile file("<?xml version=\"1.0\"?>\n<language name=\"BindingTest\" yarlolanguagecode=\"17\">\n"
                        "<extension>bindtest</extension>\n<continuation/>\n<comments/>\n"
                        "<tokencharset>[A-Za-z0-9$]</tokencharset>\n<keyword>int</keyword>\n</language>\n");
    // Fatal, because without the definition the pointer checks and constructions below have
    // nothing to work on.
    ASSERT_EQ(gLanguageManager.LoadLanguageFile(file.Path().c_str(), nullptr, nullptr).fType, yeNoError);
    const CLanguageAnalyzer* definition = gLanguageManager.LanguageByName("BindingTest");
    ASSERT_NE(definition, nullptr);

    LinesDoc doc;
    doc.SetLines({"int x$ = 1;", "x = 2;"});
    CLanguage byCode(&doc, kLanguageJava);
    ASSERT_TRUE(byCode.HasAnalyzer());
    EXPECT_NE(byCode.GetAnalyzer(), definition) << "the document colours with its own clone";
    EXPECT_EQ(std::string(byCode.GetLanguageName()), "BindingTest");
    // With an analyzer, identifier characters come from the definition, while punctuation still
    // comes from the class table. The dollar sign is therefore both at once.
    EXPECT_TRUE(byCode.IsIDChar('$')) << "the definition's token characters";
    EXPECT_FALSE(byCode.IsIDChar('_')) << "not the class table's";
    EXPECT_FALSE(byCode.IsIDChar(200)) << "bytes above 127 never are";
    EXPECT_TRUE(byCode.IsPunct('$'));

    // The name is matched without regard to case, and the language code is then taken from the
    // definition found.
    CLanguage byName(&doc, "bindingtest");
    EXPECT_EQ(byName.GetLanguageCode(), kLanguageJava);
    EXPECT_TRUE(byName.HasAnalyzer());
    EXPECT_FALSE(byName.IsPunct('\'')) << "the code's rules apply";

    CLanguage byDefinition(&doc, gLanguageManager.LanguageForFilename("a.bindtest"));
    EXPECT_EQ(byDefinition.GetLanguageCode(), kLanguageJava);
    EXPECT_TRUE(byDefinition.HasAnalyzer());

    struct Plain {
        const char* label;
        std::unique_ptr<CLanguage> language;
    };
    Plain plain[3];
    plain[0] = {"unknown name", std::make_unique<CLanguage>(&doc, "NoSuchDefinition")};
    // The cast selects the constructor: a bare nullptr would fit both the name and the definition
    // overload and would not compile.
    plain[1] = {"no definition", std::make_unique<CLanguage>(&doc, static_cast<const CLanguageAnalyzer*>(nullptr))};
    // An analyzer works on a document's lines, so without a document none is bound even though a
    // definition for Java is loaded.
    plain[2] = {"no document", std::make_unique<CLanguage>(nullptr, kLanguageJava)};
    for (const Plain& p : plain) {
        EXPECT_FALSE(p.language->HasAnalyzer()) << p.label;
        EXPECT_TRUE(p.language->GetLanguageName().IsEmpty()) << p.label;
    }
    EXPECT_EQ(plain[0].language->GetLanguageCode(), kLanguageNone);
    EXPECT_TRUE(plain[0].language->IsPunct('\''));
    EXPECT_EQ(plain[1].language->GetLanguageCode(), kLanguageNone);

    // Colouring reaches the document's lines through the analyzer's helper.
    byCode.LinesUpdated(0, 1);
    // Fatal, as the next line dereferences the result. The run information is attached to the line
    // itself, and the text starts with "int", the definition's one keyword.
    ASSERT_NE(doc.fLines[0]->GetRunInformation(), nullptr);
    EXPECT_EQ(doc.fLines[0]->GetRunInformation()->StyleAt(0), 4) << "keyword";
    // Checked before the second line is analyzed, so the list holds only what LinesUpdated(0, 1)
    // reported.
    EXPECT_EQ(doc.fUpdated, std::vector<long>{0});
    byCode.AnalyzeRange(1, 1);
    EXPECT_NE(doc.fLines[1]->GetRunInformation(), nullptr);
}

TEST(Language, LanguageListKeepsTheDocumentsLanguage)
{
    FakeCombo combo;
    CLanguage::PopulateLanguageComboBox(combo, kLanguageCOBX, true);
    // The list has its own order, not that of the codes: COBX, code 4, stands at index 7. Old RPG,
    // code 3, is absent, which leaves 18 of the 19 codes.
    EXPECT_EQ(Names(combo), "SPL=0,Fortran=1,Cobol=2,RPG=6,Job=5,Text=7,Pascal=8,COBX=4,Data=9,C=10,C++=11,"
                            "Powerhouse=12,Pascal/iX=13,Cobfree=14,HTML=15,XML=16,Java=17,KSL=18");
    EXPECT_EQ(combo.GetCurSel(), 7);

    struct Case {
        const char* label;
        int code;
        bool includeData;
        int count;
        int selectedCode;   // -1: nothing selected
    };
    // The list has 17 entries without Data and 18 with it. A known code that is missing is added,
    // so a Data document still gets 18 and finds itself selected. Code 25 is beyond the last one
    // and is neither added nor selected.
    const Case cases[] = {
        {"C++", kLanguageCPlusPlus, false, 17, kLanguageCPlusPlus},
        {"Data offered when asked", kLanguageData, true, 18, kLanguageData},
        {"a Data document keeps Data", kLanguageData, false, 18, kLanguageData},
        {"Old RPG is added for its document", kLanguageOldRPG, false, 18, kLanguageOldRPG},
        {"no language selects nothing", kLanguageNone, false, 17, -1},
        {"unknown code selects nothing", 25, true, 18, -1},
    };
    for (const Case& k : cases) {
        // A leftover entry from before must vanish; if the list were not emptied first, the count
        // would be one too high.
        combo.items.push_back({"stale", 99});
        CLanguage::PopulateLanguageComboBox(combo, k.code, k.includeData);
        EXPECT_EQ(combo.GetCount(), k.count) << k.label;
        if (k.selectedCode < 0) {
            EXPECT_EQ(combo.GetCurSel(), -1) << k.label;
        } else {
            // Fatal, because the index is used to reach into the items below and -1 would be out
            // of range.
            ASSERT_GE(combo.GetCurSel(), 0) << k.label;
            EXPECT_EQ(static_cast<int>(combo.GetItemData(combo.GetCurSel())), k.selectedCode) << k.label;
            EXPECT_EQ(combo.items[static_cast<size_t>(combo.GetCurSel())].first,
                      std::string(CLanguage::LanguageName(k.selectedCode)))
                << k.label;
        }
    }
}

// Three outcomes are covered: an imposed length is written and the box disabled, a free length
// keeps its text and enables the box, and Old RPG changes neither. Both COBOL codes with an
// imposed length get 66, so for COBX the tag is not counted.
TEST(Language, RecordLengthFollowsTheSelectedLanguage)
{
    struct Case {
        int code;
        const char* text;
        BOOL enabled;
    };
    const Case cases[] = {
        {0, "72", FALSE},  {1, "72", FALSE},  {8, "72", FALSE},  {2, "66", FALSE},  {4, "66", FALSE},
        {5, "80", FALSE},  {6, "80", FALSE},  {7, "123", TRUE},  {9, "123", TRUE},  {10, "123", TRUE},
        {14, "123", TRUE}, {18, "123", TRUE}, {3, "123", 2},
    };
    for (const Case& k : cases) {
        FakeCombo combo;
        // Selecting through the real list also covers Old RPG, which is present only because the
        // document's own code is added.
        CLanguage::PopulateLanguageComboBox(combo, k.code, true);
        FakeEdit edit;
        CLanguage::HandleLangAndRecordModifications(edit, combo);
        EXPECT_EQ(edit.text, k.text) << "code " << k.code;
        EXPECT_EQ(edit.enabled, k.enabled) << "code " << k.code;
    }
    // With no language nothing is selected, and the handler returns before it asks for a code,
    // since there is no item to read one from.
    FakeCombo none;
    CLanguage::PopulateLanguageComboBox(none, kLanguageNone, true);
    FakeEdit edit;
    CLanguage::HandleLangAndRecordModifications(edit, none);
    EXPECT_EQ(edit.text, "123") << "no selection leaves the length alone";
    EXPECT_EQ(edit.enabled, 2);
}
