// CLanguage: the language rules of one document, decided by its host language code: which
// characters make up words (double-click selection, word-wise caret moves), how new lines are
// indented, how the COBOL change-tag area of COBX documents is laid out, protected and composed
// into host records, and which syntax analyzer colours the document. Also the language list and
// record-length rules of the document dialogs.
//
// Host language codes: 0 SPL, 1 Fortran, 2 Cobol, 3 Old RPG, 4 COBX (COBOL with an 8-character
// change tag in columns 67 to 74), 5 Job, 6 RPG, 7 Text, 8 Pascal, 9 Data, 10 C, 11 C++,
// 12 Powerhouse, 13 Pascal/iX, 14 Cobfree, 15 HTML, 16 XML, 17 Java, 18 KSL; -1 none. Their names
// are string resources 900 + code.
//
// Columns are 0-based byte offsets into a line's text unless a display column is named.
#pragma once

#include "foundation/rorudline.h"
#include "platform/core/cstring.h"
#include "platform/core/types.h"
#include "platform/ui/winmsg.h"

#include <cstdint>

class CTarnvaleDoc;
class CLanguageAnalyzer;
class CDocBasedAnalyzerHelper;
class CDC;
class CStyleRunList;

// A line prepared for printing: its length, then that many characters (tabs expanded).
struct TPrintLineContext;

// Language codes.
enum etYarloLanguageCode {
    kLanguageNone = -1,
    kLanguageSPL = 0,
    kLanguageFortran = 1,
    kLanguageCobol = 2,
    kLanguageOldRPG = 3,
    kLanguageCOBX = 4,
    kLanguageJob = 5,
    kLanguageRPG = 6,
    kLanguageText = 7,
    kLanguagePascal = 8,
    kLanguageData = 9,
    kLanguageC = 10,
    kLanguageCPlusPlus = 11,
    kLanguagePowerhouse = 12,
    kLanguagePascalIX = 13,
    kLanguageCobfree = 14,
    kLanguageHTML = 15,
    kLanguageXML = 16,
    kLanguageJava = 17,
    kLanguageKSL = 18,
    kLanguageLast = 18
};

// String resource of a language code's name.
const UINT kLanguageNameBase = 900;

// COBX record layout: the text area, the change tag after it, the whole host record.
const int kCOBXTextColumns = 66;
const int kCOBXTagLength = 8;
const int kCOBXRecordLength = kCOBXTextColumns + kCOBXTagLength;

// Character class bits.
enum {
    kCharIdentifier = 0x01,
    kCharPunctuation = 0x02,
    kCharSpace = 0x04
};

class CLanguage {
public:
    // The rules of a host language code, coloured by the loaded definition that serves the code.
    CLanguage(CTarnvaleDoc* document, int languageCode);
    // The rules of the loaded definition of that name; plain rules (code -1) when none has it.
    CLanguage(CTarnvaleDoc* document, const char* definitionName);
    // The rules of a definition the caller found (by file name); plain rules without one.
    CLanguage(CTarnvaleDoc* document, const CLanguageAnalyzer* definition);
    virtual ~CLanguage();
    CLanguage(const CLanguage&) = delete;
    CLanguage& operator=(const CLanguage&) = delete;

    // --- Words ---------------------------------------------------------------------------------
    // The word around a position, both ends inclusive: a run of spaces, a run of identifier
    // characters (with the spaces after it when extendOverBlanks is set and the user's preference
    // asks for them), or a run of other characters, spaces included.
    virtual void DelimitWord(const char* text, int length, int position, int* first, int* last,
                             int extendOverBlanks) const;
    virtual bool IsIDChar(unsigned char c) const;
    virtual bool IsPunct(unsigned char c) const;
    // The column a word-wise caret move to the left reaches (0 at most).
    virtual int PriorWord(const char* text, int length, int position) const;
    // The column a word-wise caret move to the right reaches (length at most).
    virtual int NextWord(const char* text, int length, int position) const;

    // --- New lines and indentation -------------------------------------------------------------
    // The indentation a new line after line - 1 takes (bytes to reserve for InitializeEmptyLine).
    virtual long MaxEmptyLineLength(long line);
    // Writes the indentation of line - 1 into buffer (at least MaxEmptyLineLength bytes): spaces
    // when the document converts tabs (maxLength < 0: no limit), otherwise tabs filled up with
    // spaces (maxLength <= 0: nothing). Returns the bytes written.
    virtual int InitializeEmptyLine(char* buffer, long line, long maxLength);
    // Inserts count characters at column; returns how many went in.
    virtual int InsertCharsIntoLine(TCoreRorudLine* line, const char* chars, int column, int count);
    virtual bool ProposedInsertionOK(const TCoreRorudLine* line, int column, int count);
    // A new line (the caller owns it) indented for position line, tagged for COBX.
    virtual TCoreRorudLine* CreateNewLine(long line, long maxLength);

    // --- Host records and the COBX change tag --------------------------------------------------
    // Columns the user sees before column 0 (the COBOL sequence area).
    virtual int GetColumnOffset() const;
    // Bytes of the line's host record.
    virtual int GetPhysicalLineLength(const TCoreRorudLine* line) const;
    // Bytes to reserve for the line's host record in a request.
    virtual int GetTxAllocationSize(const TCoreRorudLine* line) const;
    // Writes the line's host record into out (GetPhysicalLineLength bytes); returns its length.
    virtual int ComposePhysicalLine(const TCoreRorudLine* line, char* out) const;
    // Turns a record received from the host into the displayed line, in place.
    virtual void UnpackPhysicalLine(TCoreRorudLine* line) const;
    // The fixed record length of the host records: a whole COBX record, else 0 (variable).
    virtual int FixedLength() const;
    // True where typing overwrites (the displayed tag area).
    virtual bool OverwriteLocation(TRCAddress address) const;
    // True where typing is refused (the tag area while tags are set by the document).
    virtual bool KWriteProtected(TRCAddress address) const;
    // Gives the line the document's tag, when the document has one.
    virtual void AddTag(TCoreRorudLine* line) const;
    // Whether tabs typed at address become spaces, given the document's setting.
    virtual bool KConvertTabsToSpaces(TRCAddress address, int setting) const;
    // Moves a column that cannot hold the caret to one that can; true when it was valid.
    virtual bool PinToValidColumn(TRCAddress& address);
    // Deletes columns start up to, not including, end; true when the line changed.
    virtual bool DeleteRangeFromLine(TCoreRorudLine* line, int start, int end);
    // Scans back from address for the character that balances it (open adds 1, close takes 1),
    // through at most maxLines lines; true with match set when found.
    virtual bool FindMatchFor(char open, char close, TRCAddress address, TRCAddress& match, long maxLines);
    // Every character of columns first .. last (inclusive) is a space; an empty range is blank.
    virtual bool TextRangeIsBlank(const char* text, int first, int last) const;

    // --- Colouring -----------------------------------------------------------------------------
    virtual void LinesUpdated(long first, long count);
    virtual void AnalyzeRange(long first, long count);
    virtual CString GetLanguageName() const;
    virtual bool HasAnalyzer() const;

    virtual bool IsSpace(unsigned char c) const;
    // The display column of the first character that is not a space.
    virtual long FirstNonblankLogicalColumn(const char* text, int length) const;
    virtual void InitializeSpecialChars();
    virtual void InitializeForYarloLanguage();
    // Gives the line the first 8 characters of the document's tag padded with spaces.
    virtual void SetTagForLine(TCoreRorudLine* line) const;
    virtual bool DisplayingTags() const;
    virtual bool UsingTags() const;

    int GetLanguageCode() const { return fLanguageCode; }
    CTarnvaleDoc* GetDocument() const { return fDocument; }
    CLanguageAnalyzer* GetAnalyzer() const { return fAnalyzer; }
    const CString& GetTagText() const { return fTagText; }
    DWORD GetServerCOBXFlags() const { return fServerCOBXFlags; }

    // --- Drawing and printing (documents/langdraw.cpp) ---------------------------------------------
    // Paints the view's client rectangle: the text background up to the document width, the
    // margin behind it, the tag area of a COBX document showing tags, and the guide columns.
    // tabStops is not used; guides is the guide-column bit set. Returns true.
    virtual BOOL EraseBackground(CDC* dc, const RECT& rect, int textLeft, int top, long firstColumn, int charWidth,
                                 long documentWidth, const unsigned char* tabStops, const unsigned char* guides);
    // Draws one line whose top is at y, its display column firstColumn at x = left, clipped at
    // right, in the colours of the document's scheme. attentionFrom < 0: no attention band;
    // otherwise text columns attentionFrom up to attentionTo are highlighted.
    virtual void DrawLine(CDC* dc, int y, const TCoreRorudLine* line, int charWidth, int lineHeight,
                          long firstColumn, int left, int right, int cellHeight, long attentionFrom,
                          long attentionTo);
    // Expands a line's text (already translated for Windows) for printing into a new context;
    // runs, when given, is an empty list that receives the line's runs in expanded columns.
    // Returns the expanded text length (without the padding of the tag area).
    virtual long PrepareLineForPrinting(const TCoreRorudLine* line, const char* text, long length,
                                        TPrintLineContext** context, CStyleRunList* runs);
    // Prints one row of a prepared line from fromColumn, at most maxColumns columns, wrapping at
    // a word boundary; returns the number of columns printed.
    virtual long RenderLineForPrinting(CDC* dc, int x, int y, int right, const TPrintLineContext* context,
                                       long fromColumn, long maxColumns, const CStyleRunList* runs, int charWidth);
    virtual void DeleteLineContext(TPrintLineContext* context);
    // The expanded text of a prepared line and its length.
    static const char* PrintLineText(const TPrintLineContext* context);
    static long PrintLineLength(const TPrintLineContext* context);

    // --- Dialog helpers ------------------------------------------------------------------------
    // The name of a language code (string resource 900 + code); empty for an unknown code.
    static CString LanguageName(int code);
    // The record length choosing a code imposes: 72, 66 or 80; 0 when the length is free; -1
    // when it is left as it is.
    static int RecordLengthForLanguage(int code);
    // The codes of the language list in order (code 9 only when includeData).
    static int LanguageListCodes(int* codes, bool includeData);

    // Fills a language combo box (ResetContent, AddString, SetItemData, GetCount, GetItemData,
    // SetCurSel) with the names of the codes in list order, each with its code as item data, and
    // selects the given code. A document's own code is always offered, so that showing the list
    // never changes a document's language: a known code missing from the list (Old RPG, or Data
    // when the list leaves it out) is added at the end; an unknown code (none) selects nothing.
    template <class ComboBox>
    static void PopulateLanguageComboBox(ComboBox& combo, int code, bool includeData)
    {
        combo.ResetContent();
        int codes[kLanguageLast + 1];
        const int count = LanguageListCodes(codes, includeData);
        bool listed = false;
        for (int i = 0; i < count; ++i) {
            AddLanguageItem(combo, codes[i]);
            listed = listed || codes[i] == code;
        }
        if (!listed && code >= 0 && code <= kLanguageLast)
            AddLanguageItem(combo, code);
        combo.SetCurSel(-1);
        for (int i = 0; i < combo.GetCount(); ++i)
            if (static_cast<int>(combo.GetItemData(i)) == code) {
                combo.SetCurSel(i);
                break;
            }
    }

    // Sets the record-length edit box for the selected language: the imposed length, disabled;
    // enabled for the free codes; left alone otherwise (and with no selection).
    template <class EditBox, class ComboBox>
    static void HandleLangAndRecordModifications(EditBox& recordLengthEdit, ComboBox& combo)
    {
        const int selected = combo.GetCurSel();
        if (selected < 0)
            return;
        const int length = RecordLengthForLanguage(static_cast<int>(combo.GetItemData(selected)));
        if (length > 0) {
            CString text;
            text.Format("%d", length);
            recordLengthEdit.SetWindowText(text);
            recordLengthEdit.EnableWindow(FALSE);
        } else if (length == 0) {
            recordLengthEdit.EnableWindow(TRUE);
        }
    }

private:
    template <class ComboBox>
    static void AddLanguageItem(ComboBox& combo, int code)
    {
        const int index = combo.AddString(LanguageName(code));
        if (index >= 0)
            combo.SetItemData(index, static_cast<uintptr_t>(code));
    }

    void BindDefinition(const CLanguageAnalyzer* definition);
    const TCoreRorudLine* Line(long line) const;
    bool IsCOBX() const { return fLanguageCode == kLanguageCOBX; }
    int DocumentWidth() const;
    int TrailingSpaces(const TCoreRorudLine* line) const;
    // The line's tag, or 8 spaces when it has none.
    void TagOrSpaces(const TCoreRorudLine* line, char* tag) const;
    static bool TagIsBlank(const TCoreRorudLine* line);

    CTarnvaleDoc* fDocument;                 // the owner, not owned
    int32_t fLanguageCode = kLanguageNone;
    unsigned char fCharClass[256] = {};
    DWORD fServerCOBXFlags = 1;              // the connection's server flags; 1 without one
    CString fTagText;                        // the document's COBX tag; empty when not set
    bool fDisplayTags = false;
    CLanguageAnalyzer* fAnalyzer = nullptr;  // the document's clone of a definition, owned
    CDocBasedAnalyzerHelper* fHelper = nullptr;
};
