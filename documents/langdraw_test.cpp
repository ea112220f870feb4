// Line drawing and print rendering, looked at pixel by pixel: lines of a fixed-format COBOL
// source drawn into an off-screen image with the document's colour scheme, a stream and a
// rectangular selection inverted over them, and the same lines printed row by row.
#include "documents/language.h"

#include "documents/tarnedoc.h"
#include "foundation/tabbitmap.h"
#include "platform/ui/cdc.h"
#include "platform/ui/dlgtesthelp.h"
#include "resources/strings.h"
#include "documents/decorator.h"
#include "syntax/langmgr.h"
#include "syntax/stylerun.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A document over lines in memory, tab stops every 8 columns.
class DrawDoc : public CTarnvaleDoc {
public:
    long GetLineCount() override { return static_cast<long>(fLines.size()); }
    // The pointer belongs to fLines and is good until the next SetLines. Outside the document the
    // result is null.
    const TCoreRorudLine* GetLineReference(long line) override
    {
        return line >= 0 && line < GetLineCount() ? fLines[static_cast<size_t>(line)].get() : nullptr;
    }
    TCoreRorudLine* GetMutableLineReference(long line) override
    {
        return line >= 0 && line < GetLineCount() ? fLines[static_cast<size_t>(line)].get() : nullptr;
    }
    // Nothing displays this document, so a changed line needs no further work.
    void LineUpdated(long) override {}
    long GetDocumentWidth() override { return fWidth; }
    // A column already on a stop moves to the next one: 3 gives 8, and 8 gives 16.
    long NextTabColumn(long column) override { return (column / 8 + 1) * 8; }
    BOOL KShowInvisibles() override { return fInvisibles; }
    // On throughout, for the tests that expect a COBX language to show tags.
    BOOL GetDisplayCobXTags() override { return TRUE; }

    // Replaces the lines with new ones that have no tag and no style runs, so whatever SetUp
    // analyzed is gone after a test calls this.
    void SetLines(const std::vector<std::string>& lines)
    {
        fLines.clear();
        for (const std::string& text : lines)
            fLines.push_back(std::make_unique<TCoreRorudLine>(static_cast<int>(text.size()), text.data()));
    }

    std::vector<std::unique_ptr<TCoreRorudLine>> fLines;
    // Document width in columns, which decides where the margin colour starts in DrawFrame.
    long fWidth = 80;
    BOOL fInvisibles = FALSE;
};

std::string SourceDir()
{
    // Without the variable, the language definitions are looked for below the current directory.
    const char* dir = std::getenv("TARNVALE_SOURCE_DIR");
    return dir ? dir : ".";
}

std::string ArtifactPath(const char* name) { return DialogArtifactPath(name); }

void LoadDefinition(const char* file)
{
    const std::string path = SourceDir() + "/resources/System/Language/" + file;
    // A failed ASSERT leaves only this helper, not the test that called it; the caller notices
    // through its own checks on the language.
    ASSERT_EQ(gLanguageManager.LoadLanguageFile(path.c_str(), nullptr, nullptr).fType, yeNoError) << path;
}

// The geometry of a drawn frame: font metrics, like the view reads them.
struct TGrid {
    int charWidth = 0;
    int lineHeight = 0;
    // A strip left of the first text column; the tests look at pixel 1 to see what it is filled
    // with.
    int left = 5;
    int top = 0;
    // Takes a column of the view, not of the document: when scrolled by 10, document column 72 is
    // Cell(62).
    int Cell(long column) const { return left + static_cast<int>(column) * charWidth; }
    int Row(long line) const { return top + static_cast<int>(line) * lineHeight; }
};

// Selects the font only into the device context it is given. Each image drawn later needs its own
// SelectObject, or its glyphs will not fit this grid.
TGrid MeasureGrid(CDC& dc, CFont& font)
{
    TGrid grid;
    dc.SelectObject(&font);
    TEXTMETRIC tm;
    EXPECT_TRUE(dc.GetTextMetrics(&tm));
    grid.charWidth = tm.tmAveCharWidth;
    grid.lineHeight = tm.tmHeight + tm.tmExternalLeading;
    return grid;
}

LOGFONT FixedFont()
{
    LOGFONT lf{};
    // A negative height asks for the height of the characters rather than of the whole cell.
    lf.lfHeight = -13;
    std::strcpy(lf.lfFaceName, "Lucida Console");
    return lf;
}

// The colours found in one character cell.
std::set<COLORREF> CellColours(const CImageDC& dc, const TGrid& grid, long line, long column)
{
    std::set<COLORREF> colours;
    // Both loops stop short of the next row and column, so a neighbouring cell's pixels don't
    // count.
    for (int y = grid.Row(line); y < grid.Row(line) + grid.lineHeight; ++y)
        for (int x = grid.Cell(column); x < grid.Cell(column) + grid.charWidth; ++x)
            colours.insert(dc.GetPixel(x, y));
    return colours;
}

// How far a colour lies from paper towards ink, 0 to 1 (as text drawn with soft edges blends
// them); -1 when it is no such blend.
double BlendOf(COLORREF pixel, COLORREF ink, COLORREF paper)
{
    // One row per channel: the pixel's value, then the ink's, then the paper's.
    const int channels[3][3] = {{GetRValue(pixel), GetRValue(ink), GetRValue(paper)},
                                {GetGValue(pixel), GetGValue(ink), GetGValue(paper)},
                                {GetBValue(pixel), GetBValue(ink), GetBValue(paper)}};
    // Stays negative until a channel has given a measure. If ink and paper are close in each
    // channel, it is still -1 at the range check and the colour is refused.
    double amount = -1;
    for (const auto& c : channels) {
        const int span = c[1] - c[2];
        // Where ink and paper differ by less than 24 levels, rounding would spoil the quotient;
        // the second loop looks at these channels instead.
        if (std::abs(span) < 24)
            continue;
        // Share of the way from paper to ink: with ink 0, paper 255 and pixel 64 it is -191 /
        // -255, about 0.75. The first wide channel sets the amount and the others must agree
        // within 0.12.
        const double a = double(c[0] - c[2]) / span;
        if (amount < 0)
            amount = a;
        else if (std::abs(a - amount) > 0.12)
            return -1;
    }
    if (amount < -0.05 || amount > 1.05)
        return -1;
    // Needs the final amount, hence a second pass: a narrow channel must lie within 14 levels of
    // the value the blend predicts for it.
    for (const auto& c : channels) {
        const int span = c[1] - c[2];
        if (std::abs(span) < 24 && std::abs(c[0] - (c[2] + amount * span)) > 14)
            return -1;
    }
    return amount;
}

// The cell shows a character in `ink` over `paper`: the corner (above every glyph) is paper,
// every other pixel is paper, ink or a blend of the two, and some pixels are mostly ink.
::testing::AssertionResult Shows(const CImageDC& dc, const TGrid& grid, long line, long column, COLORREF ink,
                                 COLORREF paper)
{
    const COLORREF corner = dc.GetPixel(grid.Cell(column), grid.Row(line));
    // The stream is left in hexadecimal, so the colour a caller appends prints in the same form as
    // ink and paper.
    auto failure = [&]() {
        return ::testing::AssertionFailure() << "cell (" << line << ", " << column << ") wants ink " << std::hex
                                             << ink << " on " << paper << ": ";
    };
    if (corner != paper)
        return failure() << "corner " << corner;
    int inked = 0;
    // Goes over distinct colours, not pixels, so inked counts the shades that are at least half
    // ink.
    for (COLORREF c : CellColours(dc, grid, line, column)) {
        if (c == paper)
            continue;
        const double amount = BlendOf(c, ink, paper);
        if (amount < 0)
            return failure() << "foreign colour " << c;
        inked += amount >= 0.5;
    }
    // Without this an empty cell would pass, since plain paper has no foreign colour.
    if (!inked)
        return failure() << "no ink";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Blank(const CImageDC& dc, const TGrid& grid, long line, long column, COLORREF paper)
{
    // One single colour is not enough; it must also be the paper, or a cell filled with a wrong
    // colour would pass.
    const std::set<COLORREF> colours = CellColours(dc, grid, line, column);
    if (colours.size() == 1 && *colours.begin() == paper)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cell (" << line << ", " << column << ") is not plain " << std::hex
                                         << paper << " (" << colours.size() << " colours)";
}

// What inverting a region does to a pixel: red 0x0000FF becomes 0xFFFF00. The mask clears the top
// byte, which is not part of the colour.
constexpr COLORREF Inverse(COLORREF c) { return ~c & 0xFFFFFF; }

// A fixed-format COBOL source as a host document holds it: the sequence area is not part of the
// text, so each line starts at the indicator column; a comment line, a literal and keywords.
const std::vector<std::string> kCobol = {
    " IDENTIFICATION DIVISION.",
    "*THIS LINE IS A COMMENT",
    " PROCEDURE DIVISION.",
    "     DISPLAY \"HELLO WORLD\".",
    "     MOVE ZERO TO WS-COUNT.",
    "     STOP RUN.",
};

// Gives each test an analyzed COBOL document, its language and a font. Tests that need another
// language or other lines build them on the same fDoc.
class LineDrawing : public ::testing::Test {
protected:
    // The order matters: the definition is loaded before the language is made, so that it finds
    // its analyzer, and the lines are in place before AnalyzeRange gives them the style runs that
    // DrawLine reads.
    void SetUp() override
    {
        LoadDefinition("cobol.xml");
        fDoc.SetLines(kCobol);
        fLanguage = std::make_unique<CLanguage>(&fDoc, kLanguageCobol);
        ASSERT_TRUE(fLanguage->HasAnalyzer());
        fLanguage->AnalyzeRange(0, fDoc.GetLineCount());
        LOGFONT lf = FixedFont();
        ASSERT_TRUE(fFont.CreateFontIndirect(&lf));
    }

    // Draws every line the way the view paints a frame: background, then the lines.
    void DrawFrame(CImageDC& dc, const TGrid& grid, long firstColumn = 0, const unsigned char* guides = nullptr)
    {
        RECT client{0, 0, dc.Width(), dc.Height()};
        ASSERT_TRUE(fLanguage->EraseBackground(&dc, client, grid.left, grid.top, firstColumn, grid.charWidth,
                                               fDoc.GetDocumentWidth(), fDoc.GetTabBitmap(), guides));
        // Right edge rounded down to whole cells. At a charWidth of 8, a width of 360 gives 5 + 44
        // * 8 = 357.
        const int right = grid.left + ((dc.Width() - grid.left) / grid.charWidth) * grid.charWidth;
        // The two -1 arguments mean no attention band.
        for (long line = 0; line < fDoc.GetLineCount(); ++line)
            fLanguage->DrawLine(&dc, grid.Row(line), fDoc.GetLineReference(line), grid.charWidth, grid.lineHeight,
                                firstColumn, grid.left, right, grid.lineHeight, -1, -1);
    }

    // Declared before fLanguage, which keeps a pointer to it, so the language is destroyed first.
    DrawDoc fDoc;
    std::unique_ptr<CLanguage> fLanguage;
    // Selected into images that are local to the tests, and so outlives them.
    CFont fFont;
};

// Checks single cells of the frame against the scheme, then inverts two regions over it and checks
// the same kinds of cell again. The column numbers are counted in the kCobol lines above.
TEST_F(LineDrawing, COBOLLinesShowTheSchemesColoursAndSelectionsInvertThem)
{
    CDecorator& scheme = *fDoc.GetDecorator();
    ASSERT_TRUE(scheme.SetFromString(FindStringResource(957)));   // "Chinook": no two styles alike
    const COLORREF paper = scheme.GetPaletteColor(kColorBackground);
    const COLORREF text = scheme.GetPaletteColor(kColorNormalText);
    const COLORREF keyword = scheme.GetPaletteColor(kColorKeywords);
    const COLORREF comment = scheme.GetPaletteColor(kColorComments);
    const COLORREF quote = scheme.GetPaletteColor(kColorQuotes);

    // One pixel is enough here, as this image only serves to read the font's metrics.
    CImageDC probe(1, 1);
    const TGrid grid = MeasureGrid(probe, fFont);
    ASSERT_GT(grid.charWidth, 0);
    ASSERT_GT(grid.lineHeight, 0);
    // 44 columns hold the longest line, 27 characters, with room for checks beyond the text; the
    // seventh row stays empty.
    CImageDC dc(grid.left + 44 * grid.charWidth, grid.lineHeight * 7);
    dc.SelectObject(&fFont);
    DrawFrame(dc, grid);
    ASSERT_TRUE(dc.SavePng(ArtifactPath("cobol_lines.png").c_str()));

    // An empty indicator column is background.
    EXPECT_TRUE(Blank(dc, grid, 0, 0, paper));
    // Keywords: IDENTIFICATION, DIVISION, DISPLAY, MOVE, STOP.
    EXPECT_TRUE(Shows(dc, grid, 0, 1, keyword, paper));
    // The D of DIVISION: one blank, the 14 letters of IDENTIFICATION and another blank come before
    // it.
    EXPECT_TRUE(Shows(dc, grid, 0, 16, keyword, paper));
    EXPECT_TRUE(Shows(dc, grid, 3, 5, keyword, paper));
    EXPECT_TRUE(Shows(dc, grid, 4, 5, keyword, paper));
    EXPECT_TRUE(Shows(dc, grid, 5, 5, keyword, paper));
    // The comment line, from its indicator column on.
    EXPECT_TRUE(Shows(dc, grid, 1, 0, comment, paper));
    EXPECT_TRUE(Shows(dc, grid, 1, 1, comment, paper));
    EXPECT_TRUE(Shows(dc, grid, 1, 14, comment, paper));
    // The literal, quotes included.
    EXPECT_TRUE(Shows(dc, grid, 3, 13, quote, paper));
    // The opening quote is at column 13, so 15 is the E of HELLO; 25 in the next check is the
    // closing quote.
    EXPECT_TRUE(Shows(dc, grid, 3, 15, quote, paper));
    EXPECT_TRUE(Shows(dc, grid, 3, 25, quote, paper));
    // A user word and the space between words.
    EXPECT_TRUE(Shows(dc, grid, 4, 18, text, paper));   // WS-COUNT
    EXPECT_TRUE(Blank(dc, grid, 4, 9, paper));
    // The left margin and the right of a short line are background.
    EXPECT_EQ(dc.GetPixel(1, grid.Row(2) + 1), paper);
    // The line ends at column 13, so column 24 shows what follows a short line.
    EXPECT_TRUE(Blank(dc, grid, 5, 24, paper));

    // A stream selection from (3, 6) to (4, 10), outlined as the view outlines it, and a
    // rectangle over columns 0 to 5 of lines 0 to 2; the selection is the inverse of the frame.
    const int R = grid.Cell(44), Lx = grid.left;
    const POINT outline[] = {
        {grid.Cell(6), grid.Row(3)},  {R, grid.Row(3)},          {R, grid.Row(4)},
        {grid.Cell(10), grid.Row(4)}, {grid.Cell(10), grid.Row(5)}, {Lx, grid.Row(5)},
        {Lx, grid.Row(4)},            {grid.Cell(6), grid.Row(4)},
    };
    CRgn stream;
    ASSERT_TRUE(stream.CreatePolygonRgn(outline, 8, WINDING));
    CRgn rectangle;
    ASSERT_TRUE(rectangle.CreateRectRgn(grid.Cell(0), grid.Row(0), grid.Cell(6), grid.Row(3)));
    // The two regions share no line, so no pixel is inverted twice and their order makes no
    // difference.
    dc.InvertRgn(&stream);
    dc.InvertRgn(&rectangle);
    ASSERT_TRUE(dc.SavePng(ArtifactPath("cobol_selected.png").c_str()));

    EXPECT_TRUE(Shows(dc, grid, 3, 5, keyword, paper)) << "left of the selection's start";
    EXPECT_TRUE(Shows(dc, grid, 3, 6, Inverse(keyword), Inverse(paper)));
    EXPECT_TRUE(Shows(dc, grid, 3, 15, Inverse(quote), Inverse(paper)));
    EXPECT_TRUE(Blank(dc, grid, 3, 34, Inverse(paper))) << "a stream runs to the right edge";
    EXPECT_TRUE(Shows(dc, grid, 4, 5, Inverse(keyword), Inverse(paper)));
    EXPECT_TRUE(Shows(dc, grid, 4, 10, keyword, paper)) << "the end column (ZERO) is not selected";
    EXPECT_TRUE(Blank(dc, grid, 0, 0, Inverse(paper)));
    EXPECT_TRUE(Shows(dc, grid, 0, 1, Inverse(keyword), Inverse(paper)));
    EXPECT_TRUE(Shows(dc, grid, 2, 5, Inverse(keyword), Inverse(paper)));
    // Column 7 is in the middle of PROCEDURE, so the rectangle cuts through a word whose letters
    // keep their normal colours to the right of it.
    EXPECT_TRUE(Shows(dc, grid, 2, 7, keyword, paper)) << "right of the rectangle";
    EXPECT_TRUE(Blank(dc, grid, 3, 0, paper)) << "below the rectangle";
    // Inverting again gives the frame back pixel for pixel.
    CImageDC again(dc.Width(), dc.Height());
    // The second image needs the same size and font, as the images are compared whole.
    again.SelectObject(&fFont);
    DrawFrame(again, grid);
    // Inverting a colour twice gives it back, so undoing needs nothing but the same two regions.
    dc.InvertRgn(&stream);
    dc.InvertRgn(&rectangle);
    EXPECT_TRUE(*dc.GetImage() == *again.GetImage());
}

// Calls EraseBackground directly, without text, so each pixel looked at comes from the background,
// margin or guide drawing.
TEST_F(LineDrawing, MarginTagAreaAndGuidesScrollWithTheText)
{
    CImageDC probe(1, 1);
    const TGrid grid = MeasureGrid(probe, fFont);
    CImageDC dc(grid.left + 90 * grid.charWidth, grid.lineHeight * 3);
    dc.SelectObject(&fFont);
    unsigned char guides[kTabBitmapBytes] = {};
    // Sets one bit per guide in the layout that GuideAt reads: column 72 is the top bit of byte 9,
    // column 12 is 0x08 in byte 1.
    guides[72 / 8] |= 0x80 >> (72 % 8);
    guides[12 / 8] |= 0x80 >> (12 % 8);
    const CDecorator& scheme = *fDoc.GetDecorator();
    RECT client{0, 0, dc.Width(), dc.Height()};
    // Scrolled right by 10 columns with a width of 80: the margin starts at column 70 of the view.
    ASSERT_TRUE(fLanguage->EraseBackground(&dc, client, grid.left, 0, 10, grid.charWidth, 80, nullptr, guides));
    // A row inside the image; the guides run from top 0 to its bottom, so they cross it.
    const int y = grid.lineHeight;
    // The last pixel before the margin and, in the next check, its first: (80 - 10) cells from the
    // left edge.
    EXPECT_EQ(dc.GetPixel(grid.Cell(70) - 1, y), scheme.GetPaletteColor(kColorBackground));
    EXPECT_EQ(dc.GetPixel(grid.Cell(70), y), scheme.GetPaletteColor(kColorMarginBackground));
    // Document column 72 less the 10 scrolled columns is view column 62; column 12 becomes 2 in
    // the same way.
    EXPECT_EQ(dc.GetPixel(grid.Cell(62), y), scheme.GetPaletteColor(kColorGuides)) << "guide column 72";
    EXPECT_EQ(dc.GetPixel(grid.Cell(2), y), scheme.GetPaletteColor(kColorGuides)) << "guide column 12";
    // The guide is one pixel wide, so the pixel beside it is background again.
    EXPECT_EQ(dc.GetPixel(grid.Cell(2) + 1, y), scheme.GetPaletteColor(kColorBackground));
    // Scrolled past the document width: all margin.
    ASSERT_TRUE(fLanguage->EraseBackground(&dc, client, grid.left, 0, 85, grid.charWidth, 80, nullptr, nullptr));
    // Pixel 1 lies left of the text, and past the document's width even this strip takes the
    // margin's colour.
    EXPECT_EQ(dc.GetPixel(1, y), scheme.GetPaletteColor(kColorMarginBackground));
}

// Draws the same tagged line at both widths and expects the same picture around column 66, because
// the tag area doesn't depend on the document's width.
TEST_F(LineDrawing, ChangeTagsShowInTheTagAreaOfACOBXDocument)
{
    LoadDefinition("cobx.xml");
    std::string text = "000100 PROCEDURE DIVISION.";
    fDoc.SetLines({text});
    // Seven characters and a blank: C falls on column 66, 2 on column 72, and column 73 shows the
    // bare tag background.
    fDoc.fLines[0]->SetTag("CHG0042 ");
    // The width the host gives a COBX file is its text's (66) or, for fixed records, the whole
    // record's (74): the tag area stands after column 66 either way.
    for (const long width : {74L, 66L}) {
        SCOPED_TRACE(width);
        // The language reads lines and settings from fDoc, while EraseBackground gets the width as
        // an argument; both are kept the same.
        fDoc.fWidth = width;
        CLanguage cobx(&fDoc, kLanguageCOBX);
        ASSERT_TRUE(cobx.DisplayingTags());
        CImageDC probe(1, 1);
        const TGrid grid = MeasureGrid(probe, fFont);
        CImageDC dc(grid.left + 80 * grid.charWidth, grid.lineHeight * 2);
        dc.SelectObject(&fFont);
        RECT client{0, 0, dc.Width(), dc.Height()};
        // At a width of 66 the margin colour is filled from column 66 on and the tag area then
        // covers columns 66 to 73. At 74 the tag area covers normal background instead.
        cobx.EraseBackground(&dc, client, grid.left, 0, 0, grid.charWidth, width, nullptr, nullptr);
        cobx.DrawLine(&dc, 0, fDoc.fLines[0].get(), grid.charWidth, grid.lineHeight, 0, grid.left, dc.Width(),
                      grid.lineHeight, -1, -1);
        ASSERT_TRUE(dc.SavePng(ArtifactPath(("cobx_tag_" + std::to_string(width) + ".png").c_str()).c_str()));
        const CDecorator& scheme = *fDoc.GetDecorator();
        const COLORREF tagPaper = scheme.GetPaletteColor(kColorTagBackground);
        EXPECT_TRUE(Shows(dc, grid, 0, 66, scheme.GetPaletteColor(kColorNormalText), tagPaper)) << "C of the tag";
        EXPECT_TRUE(Shows(dc, grid, 0, 72, scheme.GetPaletteColor(kColorNormalText), tagPaper)) << "2 of the tag";
        EXPECT_TRUE(Blank(dc, grid, 0, 73, tagPaper));
        EXPECT_TRUE(Blank(dc, grid, 0, 60, scheme.GetPaletteColor(kColorBackground)));
        // Column 75 is behind the tag and beyond either width, so it is margin in both passes.
        EXPECT_TRUE(Blank(dc, grid, 0, 75, scheme.GetPaletteColor(kColorMarginBackground)));
    }
}

TEST_F(LineDrawing, InvisiblesAndTheAttentionBand)
{
    // With stops every 8 columns the tabs cover columns 0 to 7 and 8 to 15, the blank is at 16,
    // the x at 17 and the end of the line at 18.
    fDoc.SetLines({"\t\t x"});
    fDoc.fInvisibles = TRUE;
    // The cast chooses the constructor that takes an analyzer. Without one, and with new lines,
    // there are no style runs, so the x is drawn in the normal text colour.
    CLanguage plain(&fDoc, static_cast<const CLanguageAnalyzer*>(nullptr));
    CImageDC probe(1, 1);
    const TGrid grid = MeasureGrid(probe, fFont);
    CImageDC dc(grid.left + 30 * grid.charWidth, grid.lineHeight);
    dc.SelectObject(&fFont);
    const CDecorator& scheme = *fDoc.GetDecorator();
    const COLORREF paper = scheme.GetPaletteColor(kColorBackground);
    const COLORREF marker = scheme.GetPaletteColor(kColorInvisible);
    RECT client{0, 0, dc.Width(), dc.Height()};
    plain.EraseBackground(&dc, client, grid.left, 0, 0, grid.charWidth, 80, nullptr, nullptr);
    // Attention over the 'x' (text column 3, display column 17).
    plain.DrawLine(&dc, 0, fDoc.fLines[0].get(), grid.charWidth, grid.lineHeight, 0, grid.left, dc.Width(),
                   grid.lineHeight, 3, 4);
    ASSERT_TRUE(dc.SavePng(ArtifactPath("invisibles.png").c_str()));
    // Only asks whether the marker colour occurs in the cell, so the check doesn't depend on the
    // glyph's shape.
    EXPECT_TRUE(CellColours(dc, grid, 0, 0).count(marker)) << "first tab glyph";
    EXPECT_TRUE(CellColours(dc, grid, 0, 8).count(marker)) << "second tab glyph";
    EXPECT_TRUE(Blank(dc, grid, 0, 4, paper)) << "inside the tab's columns";
    // The same formulas that DrawLine uses for a visible blank, so the pixel tested is the top
    // left one of its square.
    const int side = (grid.charWidth + 8) / 9;
    const int cx = grid.Cell(16) + (grid.charWidth - side) / 2, cy = (grid.lineHeight - side) / 2;
    EXPECT_EQ(dc.GetPixel(cx, cy), marker) << "the space's square";
    EXPECT_EQ(dc.GetPixel(grid.Cell(16), 0), paper);
    // The paper under the x is the attention colour: the band was filled first and the text drawn
    // over it.
    EXPECT_TRUE(Shows(dc, grid, 0, 17, scheme.GetPaletteColor(kColorNormalText),
                      scheme.GetPaletteColor(kColorAttention)));
    EXPECT_TRUE(CellColours(dc, grid, 0, 18).count(marker)) << "the line-end glyph";
    // Position 4, the end of the band, is display column 18 and is not part of it.
    EXPECT_FALSE(CellColours(dc, grid, 0, 18).count(scheme.GetPaletteColor(kColorAttention)));
}

// Passes a right edge well inside the image, so anything drawn past it would show.
TEST_F(LineDrawing, ALineClippedAtTheRightEdgeDrawsNothingBeyondIt)
{
    CImageDC probe(1, 1);
    const TGrid grid = MeasureGrid(probe, fFont);
    CImageDC dc(grid.left + 40 * grid.charWidth, grid.lineHeight);
    dc.SelectObject(&fFont);
    const COLORREF paper = fDoc.GetDecorator()->GetPaletteColor(kColorBackground);
    // A plain fill in place of EraseBackground, so that one paper colour holds for the whole
    // width.
    dc.FillSolidRect(RECT{0, 0, dc.Width(), dc.Height()}, paper);
    // Scrolled 7 columns right, clipped after 10 columns.
    fLanguage->DrawLine(&dc, 0, fDoc.fLines[0].get(), grid.charWidth, grid.lineHeight, 7, grid.left,
                        grid.Cell(10), grid.lineHeight, -1, -1);
    // View column 0 shows document column 7, which is inside IDENTIFICATION (columns 1 to 14), so
    // the keyword colour must hold for a line that starts in mid-word.
    EXPECT_TRUE(Shows(dc, grid, 0, 0, fDoc.GetDecorator()->GetPaletteColor(kColorKeywords), paper)) << "I";
    // Unclipped, the end of DIVISION with its full stop, document columns 17 to 24, would fall on
    // view columns 10 to 17.
    for (long column = 10; column < 40; ++column)
        EXPECT_TRUE(Blank(dc, grid, 0, column, paper)) << column;
}

// --- Printing ---------------------------------------------------------------------------------

struct TPrinted {
    std::string text;
    std::unique_ptr<CGenericParserStyleRunList> runs;
    long length = 0;
    TPrintLineContext* context = nullptr;
};

// Takes each line through prepare, render and delete as printing does, then reads the colours from
// the page.
TEST_F(LineDrawing, PrintedLinesKeepTheirColoursAndWhitePrintsBlack)
{
    CDecorator& scheme = *fDoc.GetDecorator();
    scheme.SetPaletteColor(kColorNormalText, 0xFFFFFF);   // white text on screen
    CImageDC probe(1, 1);
    const TGrid grid = MeasureGrid(probe, fFont);
    CImageDC page(grid.left + 40 * grid.charWidth, grid.lineHeight * 7);
    page.SelectObject(&fFont);
    for (long line = 0; line < fDoc.GetLineCount(); ++line) {
        const TCoreRorudLine* source = fDoc.GetLineReference(line);
        TPrintLineContext* context = nullptr;
        // New for each line, since PrepareLineForPrinting adds runs and doesn't clear what is
        // already there.
        CStyleRunList runs;
        const long length = fLanguage->PrepareLineForPrinting(source, source->GetBytes(), source->GetLength(),
                                                              &context, &runs);
        ASSERT_NE(context, nullptr);
        // These lines have no tabs and show no tags, so the printed width equals the source
        // length.
        EXPECT_EQ(length, source->GetLength());
        // The longest line has 27 characters, less than the 40 columns allowed, so one row takes
        // the whole line.
        EXPECT_EQ(fLanguage->RenderLineForPrinting(&page, grid.left, grid.Row(line), page.Width(), context, 0, 40,
                                                   &runs, grid.charWidth),
                  length);
        fLanguage->DeleteLineContext(context);
    }
    ASSERT_TRUE(page.SavePng(ArtifactPath("cobol_printed.png").c_str()));
    const COLORREF white = 0xFFFFFF;
    // The W of WS-COUNT has the normal text colour, set to white above; the other colours below
    // must come through unchanged.
    EXPECT_TRUE(Shows(page, grid, 4, 18, 0x000000, white)) << "white text prints black";
    EXPECT_TRUE(Shows(page, grid, 0, 1, scheme.GetPaletteColor(kColorKeywords), white));
    EXPECT_TRUE(Shows(page, grid, 1, 4, scheme.GetPaletteColor(kColorComments), white));
    EXPECT_TRUE(Shows(page, grid, 3, 15, scheme.GetPaletteColor(kColorQuotes), white));
    // Without runs everything prints black.
    CImageDC plain(page.Width(), grid.lineHeight);
    plain.SelectObject(&fFont);
    TPrintLineContext* context = nullptr;
    // Neither call gets a run list, so rendering takes its plain path, where one black text call
    // covers the row.
    fLanguage->PrepareLineForPrinting(fDoc.GetLineReference(0), kCobol[0].data(), static_cast<long>(kCobol[0].size()),
                                      &context, nullptr);
    fLanguage->RenderLineForPrinting(&plain, grid.left, 0, plain.Width(), context, 0, 40, nullptr, grid.charWidth);
    fLanguage->DeleteLineContext(context);
    EXPECT_TRUE(Shows(plain, grid, 0, 1, 0x000000, white));
}

TEST_F(LineDrawing, PreparedLinesExpandTabsAndRemapRuns)
{
    fDoc.SetLines({"A\tBC"});
    CLanguage plain(&fDoc, static_cast<const CLanguageAnalyzer*>(nullptr));
    CStyleRunList own;
    // Style 4 on the A, 0 on the tab and 3 on BC, so each part can be told apart after the tab is
    // expanded.
    own.SetRun(0, 1, 4);
    own.SetRun(1, 1, 0);
    own.SetRun(2, 2, 3);
    fDoc.fLines[0]->SetRunInformation(new CStyleRunList(own));
    TPrintLineContext* context = nullptr;
    CStyleRunList runs;
    // One column for A, seven for the tab up to column 8 and two for BC make 10.
    EXPECT_EQ(plain.PrepareLineForPrinting(fDoc.fLines[0].get(), "A\tBC", 4, &context, &runs), 10);
    // The length is given because the context's text has no terminating zero.
    EXPECT_EQ(std::string(CLanguage::PrintLineText(context), 10), "A       BC");
    EXPECT_EQ(runs.StyleAt(0), 4);
    // BC moved from positions 2 and 3 to columns 8 and 9, and its style must have moved with it.
    EXPECT_EQ(runs.StyleAt(8), 3);
    EXPECT_EQ(runs.StyleAt(9), 3);
    plain.DeleteLineContext(context);
}

// Shows that the returned width and the context's length differ when tags are on.
TEST_F(LineDrawing, ACOBXLineShowingTagsPrintsAs74ColumnsWithItsTag)
{
    LoadDefinition("cobx.xml");
    fDoc.SetLines({"000100 MOVE A TO B."});
    fDoc.fLines[0]->SetTag("TAG00001");
    CLanguage cobx(&fDoc, kLanguageCOBX);
    ASSERT_TRUE(cobx.DisplayingTags());
    TPrintLineContext* context = nullptr;
    // The result is the text's own 19 columns; the tag and the padding count only in
    // PrintLineLength.
    EXPECT_EQ(cobx.PrepareLineForPrinting(fDoc.fLines[0].get(), "000100 MOVE A TO B.", 19, &context, nullptr), 19);
    ASSERT_EQ(CLanguage::PrintLineLength(context), 74);
    const std::string printed(CLanguage::PrintLineText(context), 74);
    EXPECT_EQ(printed.substr(66), "TAG00001");
    // The gap between text and tag: 19 + 47 = 66, where the tag starts.
    EXPECT_EQ(printed.substr(19, 47), std::string(47, ' '));
    cobx.DeleteLineContext(context);
}

TEST_F(LineDrawing, LongPrintedLinesWrapBeforeAWordInTheRowsLastQuarter)
{
    // 150 characters: words of 11 letters and a blank; the word at 72 runs past column 79.
    std::string text;
    while (text.size() < 150)
        text += "ABCDEFGHIJK ";
    // The loop stops at 156 characters, 13 words with their blanks; this cuts them to 150, so the
    // last word is incomplete.
    text.resize(150);
    struct TCase {
        int language;
        long expected;
    } cases[] = {
        {kLanguageCobol, 71},   // the row ends two columns before the word at 72
        {kLanguageData, 80},    // Data cuts at exactly 80
    };
    for (const TCase& c : cases) {
        CLanguage language(&fDoc, c.language);
        TPrintLineContext* context = nullptr;
        // No line object is given, so only the characters count: neither tag nor style runs are
        // added.
        language.PrepareLineForPrinting(nullptr, text.data(), static_cast<long>(text.size()), &context, nullptr);
        // A null device context makes the call measure only, so no font or image is needed.
        EXPECT_EQ(language.RenderLineForPrinting(nullptr, 0, 0, 0, context, 0, 80, nullptr, 7), c.expected)
            << c.language;
        // The rest of the line comes in the following rows.
        long from = 0, rows = 0;
        // The limit of 10 rows ends the loop even if a call should return 0 and from no longer
        // grow.
        while (from < 150 && rows < 10) {
            from += language.RenderLineForPrinting(nullptr, 0, 0, 0, context, from, 80, nullptr, 7);
            ++rows;
        }
        EXPECT_EQ(from, 150);
        // COBOL takes 71 columns and then the remaining 79, which fit in one row; Data takes 80
        // and then 70.
        EXPECT_EQ(rows, 2);
        language.DeleteLineContext(context);
    }
}

} // namespace
