/*
 * Gives a document its language rules: which characters form words, how a new line is indented,
 * how wide a line may grow and how COBX lines carry a change tag beside their text. A constructor
 * settles the language code, clones an analyzer when there is a document, and then fills the
 * character table that the word and indentation methods read. For COBX, the tag text, server flags
 * and display choice read at that point steer the later editing methods. UnpackPhysicalLine splits
 * an arriving host record into text and tag, editing treats the two apart, and ComposePhysicalLine
 * joins them again.
 */
#include "documents/language.h"

#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "host/ksvrconn.h"
#include "host/srvglobals.h"
#include "syntax/analyzer.h"
#include "documents/dochelper.h"
#include "syntax/langmgr.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// The widest line a document takes when there is no document to ask.
const int kUnlimitedWidth = 8172;

// The last column of a COBX record at which a tag character can be typed.
const int kLastTagColumn = kCOBXRecordLength - 1;

} // namespace

// --- Construction -------------------------------------------------------------------------------

CLanguage::CLanguage(CTarnvaleDoc* document, int languageCode)
    : fDocument(document), fLanguageCode(languageCode)
{
    // A code with no definition still gets its character classes below; it just has no analyzer.
    if (const CLanguageAnalyzer* definition = gLanguageManager.LanguageForYarloLanguageCode(languageCode))
        BindDefinition(definition);
    InitializeForYarloLanguage();
}

CLanguage::CLanguage(CTarnvaleDoc* document, const char* definitionName) : fDocument(document)
{
    const CLanguageAnalyzer* definition = gLanguageManager.LanguageByName(definitionName ? definitionName : "");
    if (definition) {
        BindDefinition(definition);
        fLanguageCode = definition->GetLanguageCode();
    }
    // A definition may exist without a language code. It then keeps its analyzer but gets only the
    // general character classes.
    if (fLanguageCode != kLanguageNone)
        InitializeForYarloLanguage();
    else
        InitializeSpecialChars();
}

CLanguage::CLanguage(CTarnvaleDoc* document, const CLanguageAnalyzer* definition) : fDocument(document)
{
    if (definition) {
        fLanguageCode = definition->GetLanguageCode();
        BindDefinition(definition);
        InitializeForYarloLanguage();
    } else {
        InitializeSpecialChars();
    }
}

CLanguage::~CLanguage()
{
    // The analyzer goes first because it was handed a pointer to the helper in BindDefinition.
    delete fAnalyzer;
    delete fHelper;
}

void CLanguage::BindDefinition(const CLanguageAnalyzer* definition)
{
    // An analyzer colours a document's lines; rules made without a document have nothing to colour.
    if (!fDocument)
        return;
    // The clone and its helper belong to this object and are deleted in the destructor, while the
    // manager's definition stays untouched.
    fAnalyzer = definition->Clone();
    fHelper = new CDocBasedAnalyzerHelper(fDocument);
    fAnalyzer->SetHelper(fHelper);
}

// --- Character classes --------------------------------------------------------------------------

void CLanguage::InitializeSpecialChars()
{
    // The classes are bits that get OR-ed in, so the table must start from zero each time it is
    // filled.
    std::memset(fCharClass, 0, sizeof fCharClass);
    // Only ASCII goes through the C library tests, since their answers for higher codes depend on
    // the locale.
    for (int c = 0; c < 128; ++c) {
        if (std::isalnum(c))
            fCharClass[c] |= kCharIdentifier;
        if (std::ispunct(c))
            fCharClass[c] |= kCharPunctuation;
        if ((c >= 9 && c <= 13) || c == ' ')
            fCharClass[c] |= kCharSpace;
    }
    // Windows Latin-1 letters.
    for (int c : {138, 140, 154, 156, 159})
        fCharClass[c] |= kCharIdentifier;
    for (int c = 192; c < 256; ++c)
        fCharClass[c] |= kCharIdentifier;
    // Windows Latin-1 quotes, dashes and inverted marks.
    for (int c : {145, 146, 147, 148, 150, 151, 161, 191})
        fCharClass[c] |= kCharPunctuation;
}

void CLanguage::InitializeForYarloLanguage()
{
    // The general classes come first, and each case below then adjusts single characters in them.
    InitializeSpecialChars();
    const unsigned char apostrophe = '\'';
    switch (fLanguageCode) {
    case kLanguageSPL:
        // An apostrophe joins names here, so by the table A'B is one word instead of two words
        // with a mark between them.
        fCharClass[apostrophe] = static_cast<unsigned char>((fCharClass[apostrophe] | kCharIdentifier) & ~kCharPunctuation);
        break;
    case kLanguageCobol:
    case kLanguageCOBX: {
        // The hyphen keeps its punctuation bit as well, so in the table it is both an identifier
        // and a punctuation character.
        fCharClass[static_cast<unsigned char>('-')] |= kCharIdentifier;
        // The apostrophe loses its only class and ends up in none: it is neither identifier,
        // punctuation nor space. PriorWord's isOther test still catches it.
        fCharClass[apostrophe] &= static_cast<unsigned char>(~kCharPunctuation);
        CKServerConnection* connection = fDocument ? fDocument->GetConnection() : nullptr;
        if (connection) {
            fTagText = fDocument->GetCobXString();
            const CServerGlobals* globals = connection->GetServerGlobals();
            fServerCOBXFlags = globals ? globals->fServerFlags : 0;
            // A server keeps change tags when its flags hold value 1, or value 2 without value 4
            // (the reading that offers the COBX options page): either way the document's own
            // "Display tags" decides.
            const bool serverKeepsTags = (fServerCOBXFlags & 1) != 0 || (globals && globals->fCOBXTagsSupported);
            fDisplayTags = serverKeepsTags && fDocument->GetDisplayCobXTags();
        } else {
            // With no connection to ask, tags count as kept and shown. The empty tag text makes
            // UsingTags false, so the tag columns can be typed into by hand.
            fServerCOBXFlags = 1;
            fDisplayTags = true;
            fTagText.Empty();
        }
        break;
    }
    case kLanguageJob:
    case kLanguagePascal:
    case kLanguageC:
    case kLanguageCPlusPlus:
    case kLanguageJava:
    case kLanguageKSL:
        fCharClass[static_cast<unsigned char>('_')] |= kCharIdentifier;
        fCharClass[apostrophe] &= static_cast<unsigned char>(~kCharPunctuation);
        break;
    case kLanguageCobfree:
        fCharClass[static_cast<unsigned char>('-')] |= kCharIdentifier;
        fCharClass[apostrophe] &= static_cast<unsigned char>(~kCharPunctuation);
        break;
    default:
        break;
    }
}

bool CLanguage::IsIDChar(unsigned char c) const
{
    // An analyzer's own rule replaces the table, and codes from 128 up are then refused. Code 233,
    // for instance, is an identifier character by the table but not once an analyzer is bound.
    if (fAnalyzer)
        return c < 128 && fAnalyzer->IsIDChar(static_cast<char>(c));
    return (fCharClass[c] & kCharIdentifier) != 0;
}

bool CLanguage::IsPunct(unsigned char c) const { return (fCharClass[c] & kCharPunctuation) != 0; }

bool CLanguage::IsSpace(unsigned char c) const { return (fCharClass[c] & kCharSpace) != 0; }

// --- Words --------------------------------------------------------------------------------------

void CLanguage::DelimitWord(const char* text, int length, int position, int* first, int* last,
                            int extendOverBlanks) const
{
    // Empty text gives 0 and 0, the same answer as a one-character word at column 0, so a caller
    // that must tell them apart has to check the length.
    if (!text || length <= 0) {
        *first = 0;
        *last = 0;
        return;
    }
    // A position past the end selects the word at the last character. Both results are inclusive
    // columns.
    position = std::clamp(position, 0, length - 1);
    auto at = [text](int i) { return static_cast<unsigned char>(text[i]); };
    int a = position, b = position;
    if (IsSpace(at(position))) {
        while (a > 0 && IsSpace(at(a - 1)))
            --a;
        while (b + 1 < length && IsSpace(at(b + 1)))
            ++b;
    } else if (IsIDChar(at(position))) {
        while (a > 0 && IsIDChar(at(a - 1)))
            --a;
        while (b + 1 < length && IsIDChar(at(b + 1)))
            ++b;
        // Blanks after the word are taken only when both the caller and the user's setting ask for
        // it. In "ab  cd" from column 0 the result then grows from 0-1 to 0-3.
        if (extendOverBlanks && GetEditorApp().fWordSelectionIncludeSpaces)
            while (b + 1 < length && IsSpace(at(b + 1)))
                ++b;
    } else {
        // This run is everything that is not an identifier character, blanks included: in "a + b"
        // from column 2 it covers columns 1 to 3.
        while (a > 0 && !IsIDChar(at(a - 1)))
            --a;
        while (b + 1 < length && !IsIDChar(at(b + 1)))
            ++b;
    }
    *first = a;
    *last = b;
}

int CLanguage::NextWord(const char* text, int length, int position) const
{
    // At or past the end the answer is the text length, one past the last character.
    if (!text || position >= length)
        return std::max(length, 0);
    position = std::max(position, 0);
    auto at = [text](int i) { return static_cast<unsigned char>(text[i]); };
    int i = position;
    if (IsSpace(at(i))) {
        while (i < length && IsSpace(at(i)))
            ++i;
    } else if (!IsIDChar(at(i))) {
        // Blanks fail the identifier test too, so "+ cd" moves from column 0 straight to column 2.
        while (i < length && !IsIDChar(at(i)))
            ++i;
    } else {
        // A word takes its following blanks with it: "ab  +" moves from column 0 to the plus sign
        // at column 4.
        while (i < length && IsIDChar(at(i)))
            ++i;
        while (i < length && IsSpace(at(i)))
            ++i;
    }
    return i;
}

int CLanguage::PriorWord(const char* text, int length, int position) const
{
    if (!text || length <= 0 || position <= 0)
        return 0;
    auto at = [text](int i) { return static_cast<unsigned char>(text[i]); };
    auto isID = [this, &at](int i) { return IsIDChar(at(i)); };
    auto isPunct = [this, &at](int i) { return IsPunct(at(i)); };
    auto isOther = [this, &at](int i) { return !IsSpace(at(i)) && !IsIDChar(at(i)); };
    // The first column of the run that ends at column i, by one test.
    auto runStart = [](int i, auto inRun) {
        while (i > 0 && inRun(i - 1))
            --i;
        return i;
    };
    // Passes back over spaces from column i, then to the start of the word found there.
    auto backOverSpaces = [&](int i) {
        while (i >= 0 && IsSpace(at(i)))
            --i;
        if (i < 0)
            return 0;
        return isID(i) ? runStart(i, isID) : runStart(i, isOther);
    };

    // At or past the end there is no character at position to read, so the search starts from the
    // last nonblank character instead.
    if (position >= length) {
        int i = length - 1;
        while (i >= 0 && IsSpace(at(i)))
            --i;
        if (i < 0)
            return 0;
        return isID(i) ? runStart(i, isID) : runStart(i, isPunct);
    }
    // The tests look at the characters on both sides of position, and their order matters. When
    // none applies, the position moves one left and is tried again: in "ab +" from column 3, the
    // step to column 2 finds "ab" and returns 0.
    for (; position > 0; --position) {
        // Inside a word, or just after it, the answer is the start of that word.
        if (isID(position - 1))
            return runStart(position - 1, isID);
        // Position is already at the start of a word, so the search goes to the one before: in "ab
        // cd" column 3 leads to column 0.
        if (isID(position))
            return backOverSpaces(position - 1);
        if (IsSpace(at(position)))
            return backOverSpaces(position);
        if (isPunct(position - 1))
            return runStart(position - 1, isPunct);
    }
    return 0;
}

bool CLanguage::TextRangeIsBlank(const char* text, int first, int last) const
{
    // An empty range is blank even when there is no text, so this test must stay ahead of the null
    // test.
    if (first > last)
        return true;
    if (!text)
        return false;
    // The last column is inclusive and is not checked against a length, so the caller must keep it
    // inside the text.
    for (int i = std::max(first, 0); i <= last; ++i)
        if (!IsSpace(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

long CLanguage::FirstNonblankLogicalColumn(const char* text, int length) const
{
    int i = 0;
    while (text && i < length && IsSpace(static_cast<unsigned char>(text[i])))
        ++i;
    // The document turns the character index into a column with tabs expanded. Without a document,
    // a tab counts as one column. On an all-blank line the index is the one just past its end.
    return fDocument ? fDocument->DetabbedColumn(text, length, i, 0) : i;
}

// --- New lines and indentation ------------------------------------------------------------------

const TCoreRorudLine* CLanguage::Line(long line) const
{
    if (!fDocument || line < 0)
        return nullptr;
    return fDocument->GetLineReference(line);
}

long CLanguage::MaxEmptyLineLength(long line)
{
    if (line <= 0 || !fDocument || !fDocument->KAutoindent())
        return 0;
    const TCoreRorudLine* previous = Line(line - 1);
    if (!previous || previous->GetLength() == 0)
        return 0;
    // This is a count of columns, and it also bounds the bytes InitializeEmptyLine writes, because
    // a tab fills at least one column.
    return std::max(FirstNonblankLogicalColumn(previous->GetBytes(), previous->GetLength()), 0L);
}

int CLanguage::InitializeEmptyLine(char* buffer, long line, long maxLength)
{
    if (!buffer || line <= 0 || !fDocument || !fDocument->KAutoindent())
        return 0;
    const TCoreRorudLine* previous = Line(line - 1);
    if (!previous || previous->GetLength() == 0 || !IsSpace(static_cast<unsigned char>(previous->GetBytes()[0])))
        return 0;
    const long indent = FirstNonblankLogicalColumn(previous->GetBytes(), previous->GetLength());
    // The buffer holds MaxEmptyLineLength bytes, which is the indentation column.
    const long room = indent;
    const TRCAddress address{static_cast<int32_t>(line), 0};
    // The document's setting goes through the language's own rule, which makes COBX lines use
    // spaces whatever the setting says.
    if (KConvertTabsToSpaces(address, fDocument->KConvertTabsToSpaces(address))) {
        // A negative maxLength sets no limit here.
        long count = maxLength < 0 ? indent : std::min(indent, maxLength);
        count = std::clamp(count, 0L, room);
        std::memset(buffer, ' ', static_cast<size_t>(count));
        return static_cast<int>(count);
    }
    if (maxLength <= 0)
        return 0;
    long column = 0, tabs = 0, before = 0;
    // Tabs are counted until the indentation is reached or passed, and before remembers the
    // previous stop. With stops every 8 columns and an indentation of 10, the walk reaches 16,
    // steps back to one tab at column 8 and leaves two columns for spaces.
    while (column < indent && tabs < maxLength) {
        const long next = fDocument->NextTabColumn(column);
        // A tab stop that does not advance would repeat without getting closer to the indentation.
        if (next <= column)
            break;
        before = column;
        column = next;
        ++tabs;
    }
    if (column > indent) {
        --tabs;
        column = before;
    }
    long written = 0;
    const long limit = std::min(room, maxLength);
    for (long i = 0; i < tabs && written < limit; ++i)
        buffer[written++] = '\t';
    for (long c = column; c < indent && written < limit; ++c)
        buffer[written++] = ' ';
    return static_cast<int>(written);
}

TCoreRorudLine* CLanguage::CreateNewLine(long line, long maxLength)
{
    const long size = MaxEmptyLineLength(line);
    // The extra byte keeps the buffer non-empty, so data() can be passed on even when there is no
    // indentation.
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    const int written = InitializeEmptyLine(buffer.data(), line, maxLength);
    // The line is allocated here and handed to the caller.
    TCoreRorudLine* result = new TCoreRorudLine(written, buffer.data());
    SetTagForLine(result);
    return result;
}

int CLanguage::DocumentWidth() const
{
    // The change tag is held apart from the text, so the COBX width covers the text columns alone.
    if (IsCOBX())
        return kCOBXTextColumns;
    return fDocument ? static_cast<int>(fDocument->GetDocumentWidth()) : kUnlimitedWidth;
}

int CLanguage::TrailingSpaces(const TCoreRorudLine* line) const
{
    // Significant blanks must not be given up to make room, so they are reported as none.
    // Otherwise only spaces count, not tabs.
    if (fDocument && fDocument->KTrailingBlanksSignificant())
        return 0;
    const char* text = line->GetBytes();
    int n = line->GetLength();
    int count = 0;
    while (n > 0 && text[n - 1] == ' ') {
        --n;
        ++count;
    }
    return count;
}

int CLanguage::InsertCharsIntoLine(TCoreRorudLine* line, const char* chars, int column, int count)
{
    if (!line || !chars || count <= 0)
        return 0;
    const int width = DocumentWidth();
    // The document stamps its own tag on the lines it changes: a character meant for the tag area
    // has no place there and must not slide into the text either.
    if (UsingTags() && column >= width)
        return 0;
    if (!IsCOBX() || UsingTags() || column < width) {
        // Trailing blanks give way to new characters when the line would overflow. With width 66,
        // a full line ending in 2 blanks and 3 characters to insert, the excess is 3, 2 blanks go,
        // and 2 characters are inserted and reported.
        const int excess = line->GetLength() + count - width;
        if (excess > 0) {
            const int remove = std::min({TrailingSpaces(line), count, excess});
            if (remove > 0)
                line->Truncate(line->GetLength() - remove);
        }
        int inserted = 0;
        while (inserted < count && line->GetLength() < width) {
            line->InsertChar(chars[inserted], column + inserted);
            ++inserted;
        }
        return inserted;
    }
    // Typing into the change tag of a COBX line.
    char tag[kCOBXTagLength];
    // Starting from the present tag keeps the columns that are not typed over.
    TagOrSpaces(line, tag);
    int written = 0;
    // Tag characters overwrite instead of shifting, and those past the record's end are dropped:
    // 10 characters typed at column 70 fill columns 70 to 73 and return 4.
    while (written < count && column + written < kCOBXRecordLength) {
        tag[column + written - kCOBXTextColumns] = chars[written];
        ++written;
    }
    line->SetTag(tag);
    return written;
}

bool CLanguage::ProposedInsertionOK(const TCoreRorudLine* line, int column, int count)
{
    if (!line)
        return false;
    const int length = line->GetLength();
    const int trailing = TrailingSpaces(line);
    if (!IsCOBX()) {
        const int width = DocumentWidth();
        // Trailing blanks are subtracted because InsertCharsIntoLine can drop them to make room.
        return column < width && length + count - trailing <= width;
    }
    // The tag holds columns 66 to 73: a character typed at column 74 would have nowhere to go.
    const bool intoTag = !UsingTags() && column >= kCOBXTextColumns && column + count - 1 <= kLastTagColumn;
    // The bound is the same as at most 66 columns: a full line ending in 2 blanks takes 2 more
    // characters but not 3.
    const bool intoText = column < kCOBXTextColumns && length + count - trailing < kCOBXTextColumns + 1;
    return intoTag || intoText;
}

// --- Host records and the COBX change tag -------------------------------------------------------

bool CLanguage::DisplayingTags() const { return IsCOBX() && fDisplayTags; }

// This asks whether the document has tag text of its own to stamp, which is separate from whether
// tags are shown.
bool CLanguage::UsingTags() const { return IsCOBX() && !fTagText.IsEmpty(); }

void CLanguage::TagOrSpaces(const TCoreRorudLine* line, char* tag) const
{
    if (!line->GetTag(tag))
        std::memset(tag, ' ', kCOBXTagLength);
}

bool CLanguage::TagIsBlank(const TCoreRorudLine* line)
{
    char tag[kCOBXTagLength];
    // A line without a tag and a line whose tag is all spaces count as the same.
    if (!line->GetTag(tag))
        return true;
    return std::all_of(tag, tag + kCOBXTagLength, [](char c) { return c == ' '; });
}

void CLanguage::SetTagForLine(TCoreRorudLine* line) const
{
    if (!line || !IsCOBX())
        return;
    char tag[kCOBXTagLength];
    std::memset(tag, ' ', kCOBXTagLength);
    // Shorter tag text is padded with the spaces set above, and longer text is cut to the tag's
    // length.
    std::memcpy(tag, static_cast<const char*>(fTagText),
                static_cast<size_t>(std::min(fTagText.GetLength(), kCOBXTagLength)));
    line->SetTag(tag);
}

void CLanguage::AddTag(TCoreRorudLine* line) const
{
    // The test matters because SetTagForLine with empty text would overwrite the line's existing
    // tag with spaces.
    if (!fTagText.IsEmpty())
        SetTagForLine(line);
}

// Every COBX record is composed with its tag (below), shown or not, so requests reserve whole
// records for COBX lines.
int CLanguage::FixedLength() const { return IsCOBX() ? kCOBXRecordLength : 0; }

int CLanguage::GetColumnOffset() const
{
    return fLanguageCode == kLanguageCobol || fLanguageCode == kLanguageCOBX ? 6 : 0;
}

// A COBX line's tag goes back into its record whether or not tags are shown: it was taken out of
// the record when the line arrived, and the host must get every byte of the record back.
int CLanguage::GetPhysicalLineLength(const TCoreRorudLine* line) const
{
    // A tag sits at a fixed place in the record, so short text counts as if padded: 10 characters
    // with a tag make 74 bytes, while with a blank tag they make 10.
    if (IsCOBX() && !TagIsBlank(line))
        return std::max(line->GetLength(), kCOBXTextColumns) + kCOBXTagLength;
    return line->GetLength();
}

int CLanguage::GetTxAllocationSize(const TCoreRorudLine* line) const
{
    // Text wider than the text columns can push a tagged line past the record length, so the
    // larger size wins.
    if (IsCOBX())
        return std::max(kCOBXRecordLength, GetPhysicalLineLength(line));
    return line->GetLength();
}

// The caller must supply at least GetPhysicalLineLength bytes, which is also the count returned;
// no terminator is written.
int CLanguage::ComposePhysicalLine(const TCoreRorudLine* line, char* out) const
{
    const int length = line->GetLength();
    std::memcpy(out, line->GetBytes(), static_cast<size_t>(length));
    if (!IsCOBX() || TagIsBlank(line))
        return length;
    int n = length;
    // Padding brings the tag to its fixed column, where UnpackPhysicalLine looks for it.
    while (n < kCOBXTextColumns)
        out[n++] = ' ';
    line->GetTag(out + n);
    return n + kCOBXTagLength;
}

void CLanguage::UnpackPhysicalLine(TCoreRorudLine* line) const
{
    if (!line || !IsCOBX())
        return;
    const int length = line->GetLength();
    // A line that ends within the text columns has no tag to take out, and one longer than a
    // record is left whole.
    if (length <= kCOBXTextColumns || length > kCOBXRecordLength)
        return;
    char tag[kCOBXTagLength];
    std::memset(tag, ' ', kCOBXTagLength);
    // The tag may be cut short: a 70-byte record yields 4 tag characters followed by 4 spaces. The
    // copy must come before Truncate, which removes these bytes from the line.
    std::memcpy(tag, line->GetBytes() + kCOBXTextColumns, static_cast<size_t>(length - kCOBXTextColumns));
    line->SetTag(tag);
    int n = kCOBXTextColumns;
    // Blanks before the tag are dropped from the text; ComposePhysicalLine puts them back as
    // padding when the tag is not blank.
    while (n > 0 && line->GetBytes()[n - 1] == ' ')
        --n;
    line->Truncate(n);
}

bool CLanguage::OverwriteLocation(TRCAddress address) const
{
    return DisplayingTags() && address.column > kCOBXTextColumns - 1;
}

bool CLanguage::KWriteProtected(TRCAddress address) const
{
    // Column 66, just past a full line of text, does not count as protected.
    return UsingTags() && address.column > kCOBXTextColumns;
}

bool CLanguage::KConvertTabsToSpaces(TRCAddress address, int setting) const
{
    (void)address;
    return IsCOBX() || setting != 0;
}

bool CLanguage::PinToValidColumn(TRCAddress& address)
{
    const TCoreRorudLine* line = Line(address.line);
    // With no such line, the address is accepted unchanged.
    if (!line)
        return true;
    const int length = line->GetLength();
    if (IsCOBX() && !UsingTags()) {
        // Valid places are the text itself and the tag area, not the gap between them. With 10
        // characters of text, column 70 stays, column 30 moves to 10 and column 90 moves to 74.
        if (address.column < length || (address.column >= kCOBXTextColumns && address.column <= kCOBXRecordLength))
            return true;
        address.column = address.column > kCOBXRecordLength ? kCOBXRecordLength : length;
        return false;
    }
    // The end of the line itself also returns false, although the column does not change there.
    if (address.column >= length) {
        address.column = length;
        return false;
    }
    return true;
}

bool CLanguage::DeleteRangeFromLine(TCoreRorudLine* line, int start, int end)
{
    if (!line)
        return false;
    start = std::max(start, 0);
    // The end is exclusive, so an end of 66 still touches only text. When the document stamps its
    // own tag, the tag is left alone and the range is clipped to the text.
    if (!IsCOBX() || UsingTags() || end < kCOBXTextColumns + 1) {
        const int length = line->GetLength();
        if (start >= length)
            return false;
        const int stop = std::min(end, length);
        if (stop <= start)
            return false;
        line->ReplaceSubstring("", start, stop - start, 0);
        return true;
    }
    // The range reaches into the change tag.
    end = std::min(end, kCOBXRecordLength);
    if (start >= kCOBXRecordLength + 1)
        return false;
    char tag[kCOBXTagLength];
    TagOrSpaces(line, tag);
    char before[kCOBXTagLength];
    // This is kept so that a line gaining its first tag counts as changed even when that tag is
    // all spaces.
    const bool hadTag = line->GetTag(before) != 0;
    const int oldLength = line->GetLength();
    if (start < kCOBXTextColumns) {
        // Tag characters are blanked in place and do not slide left. Deleting columns 60 up to 70
        // cuts the text at 60, blanks tag columns 66 to 69 and keeps 70 to 73.
        std::memset(tag, ' ', static_cast<size_t>(end - kCOBXTextColumns));
        line->Truncate(start);
    } else {
        for (int c = start; c < end; ++c)
            tag[c - kCOBXTextColumns] = ' ';
    }
    line->SetTag(tag);
    return line->GetLength() != oldLength || !hadTag || std::memcmp(before, tag, kCOBXTagLength) != 0;
}

bool CLanguage::FindMatchFor(char open, char close, TRCAddress address, TRCAddress& match, long maxLines)
{
    // A negative line is answered with the address itself, as if the match were found.
    if (address.line < 0) {
        match = address;
        return true;
    }
    long count = 0;
    long linesSeen = 0;
    for (int32_t row = address.line; row >= 0; --row) {
        // The starting line counts towards the limit, so a maxLines of 0 finds nothing.
        if (linesSeen >= maxLines)
            return false;
        const TCoreRorudLine* line = Line(row);
        if (!line)
            return false;
        ++linesSeen;
        const char* text = line->GetBytes();
        int column = line->GetLength() - 1;
        if (row == address.line)
            column = std::min(column, address.column);
        for (; column >= 0; --column) {
            if (text[column] == open)
                ++count;
            else if (text[column] == close)
                --count;
            // The search runs backwards and must start on the close character: any character other
            // than the two leaves the count at 0 and matches itself at once. From column 5 of
            // "(a(b))" the count runs -1, -2, -1, 0 and the match is column 0.
            if (count == 0) {
                match = {row, column};
                return true;
            }
        }
    }
    return false;
}

// --- Colouring ----------------------------------------------------------------------------------

void CLanguage::LinesUpdated(long first, long count)
{
    // The last argument is the index of the document's last line, not the number of lines.
    if (fAnalyzer && fDocument)
        fAnalyzer->LineChanged(static_cast<int32_t>(first), static_cast<int32_t>(count),
                               static_cast<int32_t>(fDocument->GetLineCount() - 1));
}

void CLanguage::AnalyzeRange(long first, long count)
{
    if (fAnalyzer)
        fAnalyzer->ScrollChange(static_cast<int32_t>(first), static_cast<int32_t>(count));
}

CString CLanguage::GetLanguageName() const { return fAnalyzer ? fAnalyzer->GetName() : CString(); }

bool CLanguage::HasAnalyzer() const { return fAnalyzer != nullptr; }

// --- Dialog helpers -----------------------------------------------------------------------------

CString CLanguage::LanguageName(int code)
{
    CString name;
    // A code outside the range leaves the name empty. The name resources are numbered in the order
    // of the codes.
    if (code >= 0 && code <= kLanguageLast)
        name.LoadString(kLanguageNameBase + static_cast<UINT>(code));
    return name;
}

int CLanguage::RecordLengthForLanguage(int code)
{
    switch (code) {
    case kLanguageSPL:
    case kLanguageFortran:
    case kLanguagePascal:
        return 72;
    case kLanguageCobol:
    case kLanguageCOBX:
        // This is the text part alone, whereas FixedLength gives the whole COBX record with its
        // tag.
        return 66;
    case kLanguageJob:
    case kLanguageRPG:
        return 80;
    case kLanguageOldRPG:
        return -1;
    default:
        // Known languages without a length of their own give 0, and codes out of range give -1.
        return code >= 0 && code <= kLanguageLast ? 0 : -1;
    }
}

int CLanguage::LanguageListCodes(int* codes, bool includeData)
{
    // This is the order of the list, not numeric order. The caller's array needs room for 18
    // codes.
    static const int kOrder[] = {0, 1, 2, 6, 5, 7, 8, 4, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    int count = 0;
    for (int code : kOrder)
        if (code != kLanguageData || includeData)
            codes[count++] = code;
    return count;
}
