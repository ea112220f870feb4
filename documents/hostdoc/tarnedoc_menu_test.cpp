// The cursor stack of a document: pushing past ten entries, and the saved ranges following lines
// that are deleted and inserted; the file extension of a host path.
#include "documents/tarnedoc.h"

#include "documents/updatehint.h"

#include <gtest/gtest.h>

namespace {

// Makes a selection from column 0 of the first row to column 3 of the last. The 3 lets a test see
// that columns survive when lines move.
CSelectionDescriptor Rows(long first, long last)
{
    return CSelectionDescriptor(first, 0, last, 3, 0, -1);
}

TEST(CursorStack, AnEleventhPushDropsTheOldestEntry)
{
    CTarnvaleDoc document;
    // Rows 0 to 10 are pushed into ten places. Row 0 falls out, so entry 0 holds row 1 and the
    // top, entry 9, holds row 10.
    for (long row = 0; row < 11; ++row) {
        document.fSelection = Rows(row, row);
        document.PushCursor();
    }
    EXPECT_EQ(document.fCursorStackTop, 9);
    EXPECT_EQ(document.fCursorStack[0].fStart.line, 1);
    CSelectionDescriptor top;
    ASSERT_TRUE(document.GetTopOfSelectionStack(&top));
    EXPECT_EQ(top.fStart.line, 10);
}

TEST(CursorStack, SavedRangesFollowDeletedAndInsertedLines)
{
    struct TCase {
        int code;
        int first, count;
        long fromRow, toRow;
        long expectFrom, expectTo;   // -1: dropped
    } cases[] = {
        {kHintLinesDeleted, 5, 3, 10, 12, 7, 9},
        {kHintLinesDeleted, 5, 3, 2, 6, -1, -1},
        {kHintLinesDeleted, 5, 3, 1, 4, 1, 4},
        {kHintLinesInserted, 5, 2, 8, 9, 10, 11},
        {kHintLinesInserted, 5, 2, 5, 5, -1, -1},
        {kHintLinesInserted, 5, 2, 3, 6, -1, -1},
        {kHintLinesInserted, 5, 2, 0, 4, 0, 4},
        {kHintLinesChanged, 5, 2, 5, 6, -1, -1},   // touching changed lines drops it whatever the change
    };
    // Each case has a new document with one entry, so a dropped range shows as an empty stack.
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.fromRow << "-" << c.toRow);
        CTarnvaleDoc document;
        document.fSelection = Rows(c.fromRow, c.toRow);
        document.PushCursor();
        document.UpdateCursorStack(c.code, CUpdateHint(c.first, c.count));
        if (c.expectFrom < 0) {
            EXPECT_FALSE(document.IsCursorOnStack());
            continue;
        }
        ASSERT_TRUE(document.IsCursorOnStack());
        EXPECT_EQ(document.fCursorStack[0].fStart.line, c.expectFrom);
        EXPECT_EQ(document.fCursorStack[0].fEnd.line, c.expectTo);
        EXPECT_EQ(document.fCursorStack[0].fEnd.column, 3);
    }
}

TEST(CursorStack, ADroppedEntryInTheMiddleKeepsTheOthersInOrder)
{
    CTarnvaleDoc document;
    for (long row : {1L, 6L, 20L}) {
        document.fSelection = Rows(row, row);
        document.PushCursor();
    }
    document.UpdateCursorStack(kHintLinesDeleted, CUpdateHint(5, 3));
    ASSERT_EQ(document.fCursorStackTop, 1);
    EXPECT_EQ(document.fCursorStack[0].fStart.line, 1);
    EXPECT_EQ(document.fCursorStack[1].fStart.line, 17);
}

TEST(CursorStack, TheFileExtensionOfAHostPath)
{
    EXPECT_EQ(CTarnvaleDoc::FileExtensionFromRemotePath("src/main.c"), CString("c"));
    // These have a dot right after the slash, a dot at the very end, and no slash at all.
    for (const char* none : {"src/.profile", "src/name.", "main.c"})
        EXPECT_EQ(CTarnvaleDoc::FileExtensionFromRemotePath(none), CString()) << none;
}

} // namespace
