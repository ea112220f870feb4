/*
 * Checks the selection value and, at the end, the update hint codes and fields. Most tests run a
 * table of cases whose label is printed on failure. ExpectCorners compares the four corner numbers
 * and two bounds of a selection, while Filtered sends one line of text through FilterLine and
 * returns what is left. TabbedDoc stands in for a document where width and tab stops matter.
 */
#include "documents/seldesc.h"
#include "documents/updatehint.h"

#include "documents/tarnedoc.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// A document with tab stops every 8 columns.
class TabbedDoc : public CTarnvaleDoc {
public:
    TabbedDoc() : fTabs(kTabBitmapBytes, 0x80) {}
    // Read from a public field, so a test can make the document narrower than its lines.
    long GetDocumentWidth() override { return fWidth; }
    const unsigned char* GetTabBitmap() override { return fTabs.data(); }
    // Tabs are not converted on the document's account, so only the expandTabs argument decides
    // whether they come out as spaces.
    BOOL KConvertTabsToSpaces(TRCAddress) override { return FALSE; }

    long fWidth = 80;
    std::vector<unsigned char> fTabs;
};

// The order matches the six number constructor, so a wanted value reads like the call that makes
// it.
struct Corners {
    int startLine, startColumn, endLine, endColumn, left, right;
};

Corners Of(const CSelectionDescriptor& s)
{
    return {s.fStart.line, s.fStart.column, s.fEnd.line, s.fEnd.column, s.fLeftBound, s.fRightBound};
}

void ExpectCorners(const CSelectionDescriptor& s, const Corners& want, const std::string& label)
{
    // EXPECT and not ASSERT, so one run shows all the numbers that differ in a case.
    Corners got = Of(s);
    EXPECT_EQ(got.startLine, want.startLine) << label;
    EXPECT_EQ(got.startColumn, want.startColumn) << label;
    EXPECT_EQ(got.endLine, want.endLine) << label;
    EXPECT_EQ(got.endColumn, want.endColumn) << label;
    EXPECT_EQ(got.left, want.left) << label;
    EXPECT_EQ(got.right, want.right) << label;
}

std::string Filtered(const CSelectionDescriptor& s, const char* text, long row, CTarnvaleDoc* document = nullptr,
                     int expandTabs = 0)
{
    // FilterLine changes the line in place, so each call gets a new one and cases cannot affect
    // each other.
    TCoreRorudLine line(text);
    s.FilterLine(&line, row, document, expandTabs);
    return std::string(line.GetBytes(), static_cast<size_t>(line.GetLength()));
}

} // namespace

TEST(SelectionDescriptor, ConstructorsOrderCornersAndBounds)
{
    struct Case {
        const char* label;
        CSelectionDescriptor made;
        Corners want;
    };
    // Wanted values are start row and column, end row and column, left and right bound. In the
    // crossed case (2, 9) and (5, 1) the columns are sorted apart from the rows, giving (2, 1) to
    // (5, 9). The column 0 case ends with a right bound of 0, not -1, which keeps it a rectangle.
    const Case cases[] = {
        {"six longs, corners exchanged, negative right bound is a stream", CSelectionDescriptor(5, 3, 2, 7, 4, -2),
         {2, 7, 5, 3, 0, -1}},
        {"six longs, bounds ordered", CSelectionDescriptor(1, 2, 3, 4, 9, 5), {1, 2, 3, 4, 5, 9}},
        {"six longs, same row, columns exchanged", CSelectionDescriptor(4, 9, 4, 2, 0, -1), {4, 2, 4, 9, 0, -1}},
        {"addresses and bounds, ascending", CSelectionDescriptor(TRCAddress{6, 1}, TRCAddress{2, 8}, 0, -1),
         {2, 8, 6, 1, 0, -1}},
        {"addresses and bounds, rectangle", CSelectionDescriptor(TRCAddress{1, 4}, TRCAddress{3, 4}, 12, 4),
         {1, 4, 3, 4, 4, 12}},
        {"corner positions as a rectangle",
         CSelectionDescriptor(TRCAddress{7, 10}, TRCAddress{3, 2}, CSelectionDescriptor::kRectangularSelection),
         {3, 2, 7, 10, 2, 10}},
        {"rectangle from crossed corners",
         CSelectionDescriptor(TRCAddress{2, 9}, TRCAddress{5, 1}, CSelectionDescriptor::kRectangularSelection),
         {2, 1, 5, 9, 1, 9}},
        {"corner positions as a stream",
         CSelectionDescriptor(TRCAddress{7, 10}, TRCAddress{3, 2}, CSelectionDescriptor::kStreamSelection),
         {3, 2, 7, 10, 0, -1}},
        {"any type other than 1 is a stream", CSelectionDescriptor(TRCAddress{7, 10}, TRCAddress{3, 2}, 7),
         {3, 2, 7, 10, 0, -1}},
        {"column 0 rectangle has bounds (0, 0)",
         CSelectionDescriptor(TRCAddress{4, 0}, TRCAddress{1, 0}, CSelectionDescriptor::kRectangularSelection),
         {1, 0, 4, 0, 0, 0}},
        {"default is the caret at the top", CSelectionDescriptor(), {0, 0, 0, 0, 0, -1}},
    };
    for (const Case& c : cases)
        ExpectCorners(c.made, c.want, c.label);

    // Starts from a rectangle, so Empty has to reset the bounds as well as the corners.
    CSelectionDescriptor s(3, 4, 5, 6, 1, 9);
    s.Empty();
    ExpectCorners(s, {0, 0, 0, 0, 0, -1}, "Empty");
}

TEST(SelectionDescriptor, SetRectangularAndNormalize)
{
    // Rows 1 and 4 are in order but columns 8 and 3 are not. Only the columns are exchanged, and
    // they also become the bounds 3 and 8.
    CSelectionDescriptor crossed(1, 8, 4, 3, 0, -1);
    EXPECT_EQ(crossed.SetRectangular(), 1);
    ExpectCorners(crossed, {1, 3, 4, 8, 3, 8}, "crossed columns exchanged");
    EXPECT_TRUE(crossed.IsRectangular());

    CSelectionDescriptor straight(1, 2, 3, 5, 0, -1);
    EXPECT_EQ(straight.SetRectangular(), 1);
    ExpectCorners(straight, {1, 2, 3, 5, 2, 5}, "ascending columns");

    // Equal columns would give a rectangle of no width. The call returns 0 and the selection must
    // still be the same stream.
    CSelectionDescriptor same(1, 4, 6, 4, 0, -1);
    EXPECT_EQ(same.SetRectangular(), 0);
    ExpectCorners(same, {1, 4, 6, 4, 0, -1}, "equal columns refused");
    EXPECT_FALSE(same.IsRectangular());

    CSelectionDescriptor caret(4, 4, 4, 4, 0, -1);
    EXPECT_FALSE(caret.Normalize());
    ExpectCorners(caret, {4, 4, 4, 4, 0, -1}, "caret");

    CSelectionDescriptor reversed(0, 0, 0, 0, 0, -1);
    // The corners are set directly because every constructor would have put them in order already.
    reversed.fStart = {6, 0};
    reversed.fEnd = {2, 9};
    EXPECT_TRUE(reversed.Normalize());
    ExpectCorners(reversed, {2, 9, 6, 0, 0, -1}, "corners exchanged");

    // The end column is smaller than the start column, but the row decides first, so nothing may
    // be exchanged. The result is still nonzero, as this is no caret.
    CSelectionDescriptor ordered(2, 1, 3, 0, 0, -1);
    EXPECT_TRUE(ordered.Normalize());
    ExpectCorners(ordered, {2, 1, 3, 0, 0, -1}, "already ordered");

    CSelectionDescriptor bounds(1, 2, 3, 4, 2, 4);
    // Raises the left bound above the right bound of 4, a state the constructors do not produce.
    // Normalize has to turn 9 and 4 into 4 and 9.
    bounds.fLeftBound = 9;
    EXPECT_TRUE(bounds.Normalize());
    ExpectCorners(bounds, {1, 2, 3, 4, 4, 9}, "rectangle bounds exchanged");

    CSelectionDescriptor stream(1, 2, 3, 4, 0, -1);
    // The left bound of 5 is above the right bound of -1 here too, but exchanging them would make
    // the stream a rectangle.
    stream.fLeftBound = 5;
    stream.Normalize();
    EXPECT_EQ(stream.fLeftBound, 5) << "a stream's bounds are not touched";
    EXPECT_EQ(stream.fRightBound, -1);
}

TEST(SelectionDescriptor, RowIntersection)
{
    const CSelectionDescriptor stream(2, 5, 4, 3, 0, -1);
    const CSelectionDescriptor caret(2, 5, 2, 5, 0, -1);
    const CSelectionDescriptor rectangle(2, 3, 5, 9, 3, 9);
    const CSelectionDescriptor columnZero(TRCAddress{1, 0}, TRCAddress{3, 0}, CSelectionDescriptor::kRectangularSelection);
    struct Case {
        const char* label;
        // A reference is enough, since the selections above live as long as the table.
        const CSelectionDescriptor& selection;
        long row;
        bool inside;
        long from, to;
    };
    // The stream runs from (2, 5) to (4, 3): its first row is open to the right, its middle row is
    // covered whole, and its last row stops before column 3. The rectangle gives 3 and 9 on each
    // of its rows. The column 0 rectangle is inside with an empty range, unlike a row outside,
    // which gives -1.
    const Case cases[] = {
        {"stream, row before", stream, 1, false, -1, -1},
        {"stream, start row", stream, 2, true, 5, INT32_MAX},
        {"stream, middle row", stream, 3, true, 0, INT32_MAX},
        {"stream, end row", stream, 4, true, 0, 3},
        {"stream, row after", stream, 5, false, -1, -1},
        {"caret", caret, 2, true, 5, 5},
        {"rectangle, first row", rectangle, 2, true, 3, 9},
        {"rectangle, last row", rectangle, 5, true, 3, 9},
        {"rectangle, row after", rectangle, 6, false, -1, -1},
        {"column 0 rectangle", columnZero, 2, true, 0, 0},
    };
    for (const Case& c : cases) {
        // Start values that no case expects, so a result that was never written is noticed.
        long from = 99, to = 99;
        EXPECT_EQ(c.selection.RowIntersection(c.row, from, to), c.inside) << c.label;
        EXPECT_EQ(from, c.from) << c.label;
        EXPECT_EQ(to, c.to) << c.label;
    }
}

TEST(SelectionDescriptor, EqualityComparesEveryField)
{
    const CSelectionDescriptor base(1, 2, 3, 4, 5, 6);
    // Each entry differs from the base in exactly one of the six numbers, so leaving any field out
    // of the comparison makes one entry fail.
    const CSelectionDescriptor others[] = {
        CSelectionDescriptor(0, 2, 3, 4, 5, 6), CSelectionDescriptor(1, 1, 3, 4, 5, 6),
        CSelectionDescriptor(1, 2, 2, 4, 5, 6), CSelectionDescriptor(1, 2, 3, 3, 5, 6),
        CSelectionDescriptor(1, 2, 3, 4, 4, 6), CSelectionDescriptor(1, 2, 3, 4, 5, 7),
    };
    EXPECT_TRUE(base.Equals(CSelectionDescriptor(1, 2, 3, 4, 5, 6)));
    EXPECT_FALSE(base != CSelectionDescriptor(1, 2, 3, 4, 5, 6));
    for (const CSelectionDescriptor& other : others) {
        EXPECT_FALSE(base.Equals(other));
        EXPECT_TRUE(base != other);
    }
}

TEST(SelectionDescriptor, Union)
{
    const CSelectionDescriptor streamA(3, 4, 5, 2, 0, -1);
    const CSelectionDescriptor streamB(1, 7, 4, 0, 0, -1);
    const CSelectionDescriptor laterStream(10, 4, 12, 1, 0, -1);
    const CSelectionDescriptor rectangleA(2, 3, 5, 9, 3, 9);
    const CSelectionDescriptor rectangleB(4, 1, 8, 6, 1, 6);
    const CSelectionDescriptor columnZero(TRCAddress{6, 0}, TRCAddress{9, 0}, CSelectionDescriptor::kRectangularSelection);
    struct Case {
        const char* label;
        CSelectionDescriptor result;
        Corners want;
    };
    // The two rectangles cover rows 2 to 5 and 4 to 8 and columns 3 to 9 and 1 to 6, which join to
    // rows 2 to 8 and bounds 1 and 9. Where a stream meets a rectangle, both operand orders are
    // tried, as the method has to find out which of the two is the stream.
    const Case cases[] = {
        {"two streams", streamA.Union(streamB), {1, 7, 5, 2, 0, -1}},
        {"two streams, other order", streamB.Union(streamA), {1, 7, 5, 2, 0, -1}},
        {"two rectangles", rectangleA.Union(rectangleB), {2, 0, 8, 0, 1, 9}},
        {"stream and rectangle take the stream's columns", laterStream.Union(rectangleA), {2, 4, 12, 1, 0, -1}},
        {"rectangle and stream", rectangleA.Union(laterStream), {2, 4, 12, 1, 0, -1}},
        {"a column 0 rectangle stays a rectangle", rectangleA.Union(columnZero), {2, 0, 9, 0, 0, 9}},
        {"column 0 rectangle and a stream", columnZero.Union(streamA), {3, 4, 9, 2, 0, -1}},
    };
    for (const Case& c : cases)
        ExpectCorners(c.result, c.want, c.label);
    // The result starts as a copy of the left operand; these checks show that the operands
    // themselves keep their values.
    ExpectCorners(rectangleA, {2, 3, 5, 9, 3, 9}, "operand unchanged");
    ExpectCorners(laterStream, {10, 4, 12, 1, 0, -1}, "operand unchanged");
}

TEST(SelectionDescriptor, FilterLineOfStreams)
{
    struct Case {
        const char* label;
        CSelectionDescriptor selection;
        const char* text;
        long row;
        const char* want;
    };
    // The stream from (3, 2) to (5, 4) is tried on each kind of row: the first loses its front,
    // the middle stays whole, the last loses its tail, and rows outside are untouched. Other cases
    // put a corner beyond the 8 characters: a start there leaves nothing, while an end there keeps
    // everything up to the line's end.
    const Case cases[] = {
        {"one row", CSelectionDescriptor(3, 2, 3, 6, 0, -1), "abcdefgh", 3, "cdef"},
        {"one row past the end", CSelectionDescriptor(3, 5, 3, 20, 0, -1), "abcdefgh", 3, "fgh"},
        {"one row, start past the end", CSelectionDescriptor(3, 12, 3, 20, 0, -1), "abcdefgh", 3, ""},
        {"caret", CSelectionDescriptor(3, 4, 3, 4, 0, -1), "abcdefgh", 3, ""},
        {"first row, start past the end", CSelectionDescriptor(3, 12, 5, 0, 0, -1), "abcdefgh", 3, ""},
        {"first row, start at the end", CSelectionDescriptor(3, 8, 5, 0, 0, -1), "abcdefgh", 3, ""},
        {"first row", CSelectionDescriptor(3, 2, 5, 4, 0, -1), "abcdefgh", 3, "cdefgh"},
        {"middle row whole", CSelectionDescriptor(3, 2, 5, 4, 0, -1), "abcdefgh", 4, "abcdefgh"},
        {"end row", CSelectionDescriptor(3, 2, 5, 4, 0, -1), "abcdefgh", 5, "abcd"},
        {"end row at column 0", CSelectionDescriptor(3, 12, 5, 0, 0, -1), "abcdefgh", 5, ""},
        {"end row past the end", CSelectionDescriptor(3, 2, 5, 30, 0, -1), "abcdefgh", 5, "abcdefgh"},
        {"row before", CSelectionDescriptor(3, 2, 5, 4, 0, -1), "abcdefgh", 2, "abcdefgh"},
        {"row after", CSelectionDescriptor(3, 2, 5, 4, 0, -1), "abcdefgh", 6, "abcdefgh"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Filtered(c.selection, c.text, c.row), c.want) << c.label;
}

TEST(SelectionDescriptor, FilterLineOfRectanglesUsesDisplayColumns)
{
    TabbedDoc doc;
    // The tab at index 2 covers display columns 2 to 7; 'c' is at column 8.
    const char* tabbed = "ab\tcdefg";
    struct Case {
        const char* label;
        CSelectionDescriptor selection;
        const char* text;
        int expand;
        const char* want;
    };
    // Columns 1 to 9 take in "b", the whole tab and "cd": 4 characters with the tab kept, 9 when
    // it becomes six spaces. Columns 4 to 8 begin inside the tab, so its last four columns come
    // out as spaces before the "c".
    const Case cases[] = {
        {"tabs kept", CSelectionDescriptor(0, 1, 2, 10, 1, 10), tabbed, 0, "b\tcd"},
        {"tabs expanded", CSelectionDescriptor(0, 1, 2, 10, 1, 10), tabbed, 1, "b      cd"},
        {"columns inside a tab, expanded", CSelectionDescriptor(0, 4, 2, 9, 4, 9), tabbed, 1, "    c"},
        {"left bound 0", CSelectionDescriptor(0, 0, 2, 3, 0, 3), "abcdef", 0, "abc"},
        {"past the end of the line", CSelectionDescriptor(0, 4, 2, 20, 4, 20), "abcdef", 0, "ef"},
        {"beyond the line", CSelectionDescriptor(0, 10, 2, 20, 10, 20), "abcdef", 0, ""},
        {"zero width in column 0 copies nothing",
         CSelectionDescriptor(TRCAddress{0, 0}, TRCAddress{2, 0}, CSelectionDescriptor::kRectangularSelection),
         "abcdef", 0, ""},
        {"zero width in column 0, expanded",
         CSelectionDescriptor(TRCAddress{0, 0}, TRCAddress{2, 0}, CSelectionDescriptor::kRectangularSelection),
         "abcdef", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Filtered(c.selection, c.text, 1, &doc, c.expand), c.want) << c.label;

    // A line wider than the document is still cut whole.
    doc.fWidth = 4;
    // The document is 4 wide but the cut is 10 wide, so a buffer sized by the document alone would
    // lose "efghij". The two calls cover both ways of sizing it, with tabs kept and expanded.
    EXPECT_EQ(Filtered(CSelectionDescriptor(0, 0, 2, 10, 0, 10), "abcdefghijkl", 1, &doc, 0), "abcdefghij");
    EXPECT_EQ(Filtered(CSelectionDescriptor(0, 0, 2, 10, 0, 10), "abcdefghijkl", 1, &doc, 1), "abcdefghij");
    // Without a document tab stops fall every 8 columns.
    EXPECT_EQ(Filtered(CSelectionDescriptor(0, 1, 2, 10, 1, 10), tabbed, 1, nullptr, 1), "b      cd");
    // Rows outside the rectangle are left alone.
    EXPECT_EQ(Filtered(CSelectionDescriptor(2, 1, 4, 3, 1, 3), "abcdef", 1, &doc, 0), "abcdef");
}

TEST(SelectionDescriptor, FilterLineKeepsTheTag)
{
    TabbedDoc doc;
    TCoreRorudLine line("abcdef");
    line.SetTag("CHG00001");
    // A rectangle is used because that path empties the line and puts in new text, where a tag
    // could get lost.
    CSelectionDescriptor(0, 1, 0, 3, 1, 3).FilterLine(&line, 0, &doc, 0);
    char tag[8];
    ASSERT_TRUE(line.GetTag(tag));
    // The tag fills all 8 bytes and leaves no room for a closing zero, so the length has to be
    // given.
    EXPECT_EQ(std::string(tag, 8), "CHG00001");
    EXPECT_EQ(std::string(line.GetBytes(), static_cast<size_t>(line.GetLength())), "bc");
}

TEST(UpdateHint, CodesAndFields)
{
    // The codes are checked as plain numbers, so renumbering the list is noticed even when
    // everything still compiles. They do not run on without a gap: 11 follows 6 here.
    EXPECT_EQ(kHintEverything, 0);
    EXPECT_EQ(kHintLayout, 1);
    EXPECT_EQ(kHintLinesChanged, 2);
    EXPECT_EQ(kHintLinesDeleted, 3);
    EXPECT_EQ(kHintLinesInserted, 4);
    EXPECT_EQ(kHintLinesChangedFromColumn, 5);
    EXPECT_EQ(kHintLinesUnavailable, 6);
    EXPECT_EQ(kHintFontChanged, 11);

    // A hint made without arguments has to start with every field at 0.
    const CUpdateHint empty;
    EXPECT_EQ(empty.fFirstLine, 0);
    EXPECT_EQ(empty.fCount, 0);
    EXPECT_EQ(empty.fColumn, 0);
    EXPECT_EQ(empty.fCharacter, 0);
    // The arguments are first line, count, column and character, each with a different value so
    // that mixed up fields show.
    const CUpdateHint typed(12, 1, 7, static_cast<int16_t>('x'));
    EXPECT_EQ(typed.fFirstLine, 12);
    EXPECT_EQ(typed.fCount, 1);
    EXPECT_EQ(typed.fColumn, 7);
    EXPECT_EQ(typed.fCharacter, 'x');
    // The hint is reached through a CObject pointer, which works only while its class derives from
    // CObject.
    const CObject* object = &typed;
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CObject)));
}
