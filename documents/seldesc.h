// CSelectionDescriptor: a selection in a document, either a stream that runs from one text
// position to another through line ends, or a rectangle that covers a band of rows and a range of
// display columns. A caret is a stream whose two corners are equal. It is a plain value, copied
// member by member.
//
// Stream corners hold character indexes within their lines; a stream covers the characters from
// fStart up to, not including, fEnd. A rectangle covers the rows fStart.line .. fEnd.line and the
// display columns (tabs expanded at the document's tab stops) from fLeftBound up to, not
// including, fRightBound.
//
// A descriptor is a rectangle exactly when its right bound is 0 or more; a negative right bound
// marks a stream. Every operation uses this one test, so a rectangle of width 0 (two corners in
// column 0, bounds (0, 0)) stays an empty rectangle everywhere and never turns into whole lines.
#pragma once

#include "foundation/rorudline.h"

#include <cstdint>

class CTarnvaleDoc;

class CSelectionDescriptor {
public:
    enum etSelectionType { kStreamSelection = 0, kRectangularSelection = 1 };

    // The caret at (0, 0).
    CSelectionDescriptor() { Empty(); }
    // Corners in the order given, exchanged when the start lies after the end; a right bound below
    // 0 gives a stream (bounds (0, -1)), otherwise the bounds are the smaller and the larger value.
    CSelectionDescriptor(long startRow, long startColumn, long endRow, long endColumn, long leftBound,
                         long rightBound);
    // Corners in ascending order; bounds as above.
    CSelectionDescriptor(TRCAddress first, TRCAddress second, long leftBound, long rightBound);
    // For kRectangularSelection the rectangle spanned by the two positions (corner columns equal
    // to the bounds); for any other type the stream between them.
    CSelectionDescriptor(TRCAddress first, TRCAddress second, int type);

    // Becomes the caret at (0, 0).
    void Empty();
    // A rectangle on the two corner columns (the smaller column moved into fStart): 1; when the
    // corner columns are equal nothing changes: 0.
    int SetRectangular();
    // Puts the corners (and a rectangle's bounds) in ascending order; nonzero when the selection
    // is not a caret.
    int Normalize();
    // The columns covered on one row: false with (-1, -1) outside the rows; a stream row that
    // runs on to the line end gives 2147483647 as its end.
    bool RowIntersection(long row, long& from, long& to) const;
    bool Equals(const CSelectionDescriptor& other) const;
    bool operator==(const CSelectionDescriptor& other) const { return Equals(other); }
    bool operator!=(const CSelectionDescriptor& other) const { return !Equals(other); }
    // The union of two selections: two streams give the stream from the earlier start to the
    // later end; two rectangles the rectangle over all their rows and columns; a stream and a
    // rectangle the stream over all their rows with the stream operand's columns.
    CSelectionDescriptor Union(const CSelectionDescriptor& other) const;
    // Cuts a copy of the document line of one row down to the part the selection covers on that
    // row. Rectangle rows take the text of the display columns through the document's column
    // engine, tabs expanded to spaces when expandTabs is 1 and left as they are otherwise; rows
    // outside the selection are left unchanged.
    void FilterLine(TCoreRorudLine* line, long row, CTarnvaleDoc* document, int expandTabs) const;

    bool IsRectangular() const { return fRightBound >= 0; }

    TRCAddress fStart;
    TRCAddress fEnd;
    int32_t fLeftBound;
    int32_t fRightBound;

private:
    void SetBounds(long leftBound, long rightBound);
};
