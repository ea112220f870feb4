/*
 * Builds selections from two positions, combines them, and cuts document lines down to the part a
 * selection covers. The constructors leave corners and bounds in ascending order, and the row
 * tests in RowIntersection and FilterLine rely on that. As the fields are public, code that sets
 * them directly has to call Normalize before using those methods. FilterLine cuts stream rows by
 * character index itself, but hands rectangle rows to ColumnMunger, which works in display
 * columns.
 */
#include "documents/seldesc.h"

#include "text/colmunge.h"
#include "documents/tarnedoc.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// The widest line the column engine is asked to handle for a selection.
const long kFilterMaximumWidth = 8172;

// Tab stops every 8 columns, for a line cut without a document (or one without stops of its own).
const unsigned char* DefaultTabStops()
{
    // Built on the first call and kept for the whole run, so the returned pointer stays valid.
    static const std::vector<unsigned char> stops(kTabBitmapBytes, 0x80);
    return stops.data();
}

} // namespace

CSelectionDescriptor::CSelectionDescriptor(long startRow, long startColumn, long endRow, long endColumn,
                                           long leftBound, long rightBound)
{
    fStart = {static_cast<int32_t>(startRow), static_cast<int32_t>(startColumn)};
    fEnd = {static_cast<int32_t>(endRow), static_cast<int32_t>(endColumn)};
    if (fStart > fEnd)
        std::swap(fStart, fEnd);
    SetBounds(leftBound, rightBound);
}

// The bounds do not depend on the corner columns: corners (1, 4) and (3, 4) with bounds 12 and 4
// give a rectangle over columns 4 to 11.
CSelectionDescriptor::CSelectionDescriptor(TRCAddress first, TRCAddress second, long leftBound, long rightBound)
{
    if (first <= second) {
        fStart = first;
        fEnd = second;
    } else {
        fStart = second;
        fEnd = first;
    }
    SetBounds(leftBound, rightBound);
}

CSelectionDescriptor::CSelectionDescriptor(TRCAddress first, TRCAddress second, int type)
{
    if (type == kRectangularSelection) {
        // Rows and columns are sorted separately, because the two positions may be any opposite
        // corners. (2, 9) and (5, 1) become (2, 1) and (5, 9); ordering them as whole positions
        // would leave the columns crossed.
        const int32_t left = std::min(first.column, second.column);
        const int32_t right = std::max(first.column, second.column);
        fStart = {std::min(first.line, second.line), left};
        fEnd = {std::max(first.line, second.line), right};
        fLeftBound = left;
        fRightBound = right;
        return;
    }
    if (first <= second) {
        fStart = first;
        fEnd = second;
    } else {
        fStart = second;
        fEnd = first;
    }
    fLeftBound = 0;
    fRightBound = -1;
}

void CSelectionDescriptor::SetBounds(long leftBound, long rightBound)
{
    if (rightBound < 0) {
        // The left bound passed in is dropped, so that two streams with the same corners also
        // compare equal in Equals.
        fLeftBound = 0;
        fRightBound = -1;
        return;
    }
    fLeftBound = static_cast<int32_t>(std::min(leftBound, rightBound));
    // rightBound is at least 0 here, so the larger value is too and the result stays a rectangle.
    fRightBound = static_cast<int32_t>(std::max(leftBound, rightBound));
}

void CSelectionDescriptor::Empty()
{
    fStart = {0, 0};
    fEnd = {0, 0};
    fLeftBound = 0;
    fRightBound = -1;
}

int CSelectionDescriptor::SetRectangular()
{
    // Leaves before anything is written, so a stream with equal corner columns remains a stream.
    if (fStart.column == fEnd.column)
        return 0;
    if (fStart.column > fEnd.column)
        std::swap(fStart.column, fEnd.column);
    fLeftBound = fStart.column;
    fRightBound = fEnd.column;
    return 1;
}

int CSelectionDescriptor::Normalize()
{
    int result;
    if (fStart > fEnd) {
        std::swap(fStart, fEnd);
        result = 1;
    } else {
        result = fStart != fEnd;
    }
    // Streams must be left out: exchanging (0, -1) would give a right bound of 0 and turn the
    // stream into a rectangle.
    if (fRightBound >= 0 && fRightBound < fLeftBound)
        std::swap(fLeftBound, fRightBound);
    return result;
}

bool CSelectionDescriptor::RowIntersection(long row, long& from, long& to) const
{
    if (row < fStart.line || row > fEnd.line) {
        from = -1;
        to = -1;
        return false;
    }
    if (IsRectangular()) {
        from = fLeftBound;
        to = fRightBound;
        return true;
    }
    // Both lines apply when the stream lies on one row, so a caret in column 5 gives 5 and 5. The
    // open end is not cut to the line's length; that is left to the caller.
    from = row == fStart.line ? fStart.column : 0;
    to = row == fEnd.line ? fEnd.column : INT32_MAX;
    return true;
}

bool CSelectionDescriptor::Equals(const CSelectionDescriptor& other) const
{
    // Corner columns count for rectangles too, so two rectangles with the same rows and bounds can
    // still differ.
    return fStart == other.fStart && fEnd == other.fEnd && fLeftBound == other.fLeftBound &&
           fRightBound == other.fRightBound;
}

CSelectionDescriptor CSelectionDescriptor::Union(const CSelectionDescriptor& other) const
{
    CSelectionDescriptor result(*this);
    const bool thisRectangle = IsRectangular();
    const bool otherRectangle = other.IsRectangular();
    if (!thisRectangle && !otherRectangle) {
        result.fStart = std::min(fStart, other.fStart, [](TRCAddress a, TRCAddress b) { return a < b; });
        result.fEnd = std::max(fEnd, other.fEnd, [](TRCAddress a, TRCAddress b) { return a < b; });
        result.fLeftBound = 0;
        result.fRightBound = -1;
        return result;
    }
    const int32_t firstRow = std::min(fStart.line, other.fStart.line);
    const int32_t lastRow = std::max(fEnd.line, other.fEnd.line);
    if (thisRectangle && otherRectangle) {
        // The corner columns are set to 0; the bounds alone carry the columns of the joined
        // rectangle.
        result.fStart = {firstRow, 0};
        result.fEnd = {lastRow, 0};
        result.fLeftBound = std::min(fLeftBound, other.fLeftBound);
        result.fRightBound = std::max(fRightBound, other.fRightBound);
        return result;
    }
    // The rectangle adds only its rows: the stream (10, 4) to (12, 1) with a rectangle on rows 2
    // to 5 gives (2, 4) to (12, 1).
    const CSelectionDescriptor& stream = thisRectangle ? other : *this;
    result.fStart = {firstRow, stream.fStart.column};
    result.fEnd = {lastRow, stream.fEnd.column};
    result.fLeftBound = 0;
    result.fRightBound = -1;
    return result;
}

void CSelectionDescriptor::FilterLine(TCoreRorudLine* line, long row, CTarnvaleDoc* document, int expandTabs) const
{
    if (!line || row < fStart.line || row > fEnd.line)
        return;

    if (IsRectangular()) {
        // An empty rectangle is settled here because the call below takes the last column, not the
        // one after it; bounds (0, 0) would pass -1.
        if (fRightBound <= fLeftBound) {
            line->Truncate(0);
            return;
        }
        const unsigned char* tabs = document ? document->GetTabBitmap() : nullptr;
        if (!tabs)
            tabs = DefaultTabStops();
        const int convertTabs = document ? (document->KConvertTabsToSpaces(TRCAddress{0, 0}) ? 1 : 0) : 0;
        const int operation = expandTabs == 1 ? kcmExtractDetabbed : kcmExtract;
        // Room for the document's width, and never less than the cut can produce, so that a line
        // wider than the document is not cut short.
        long capacity = document ? document->GetDocumentWidth() : 0;
        // Expanded text needs at most one character per column of the rectangle, unexpanded text
        // at most the line's own length. With columns 0 to 9 of a 12 character line, that is 10 or
        // 12, even if the document is 4 wide.
        capacity = std::max(capacity, operation == kcmExtractDetabbed ? static_cast<long>(fRightBound - fLeftBound)
                                                                      : static_cast<long>(line->GetLength()));
        // At least one byte, so that the buffer exists even when the capacity is 0.
        std::vector<char> out(static_cast<size_t>(std::max(capacity, 1L)));
        long outLength = capacity;
        long result1 = 0, result2 = 0;
        ColumnMunger(operation, tabs, kFilterMaximumWidth, convertTabs, out.data(), &outLength, &result1, &result2,
                     line->GetBytes(), line->GetLength(), fLeftBound, fRightBound - 1L, nullptr, 0, 0, 0);
        outLength = std::clamp(outLength, 0L, capacity);
        line->Truncate(0);
        line->GetText() = CString(out.data(), static_cast<int>(outLength));
        return;
    }

    const int length = line->GetLength();
    if (row == fStart.line) {
        if (fEnd.line == fStart.line) {
            // The tail goes first, while the indexes still fit the line. For columns 2 to 6,
            // "abcdefgh" becomes "abcdef" and then "cdef".
            line->Truncate(std::max(fEnd.column, 0));
            line->LeftTruncate(std::max(fStart.column, 0));
        } else if (fStart.column > length) {
            line->Truncate(0);
        } else {
            line->LeftTruncate(std::max(fStart.column, 0));
        }
    } else if (row == fEnd.line) {
        line->Truncate(std::max(fEnd.column, 0));
    }
}
