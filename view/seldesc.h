// CSelectionDescriptor: a selection, either a stream between two text positions or a rectangle of
// rows and display columns.
#pragma once

#include "foundation/rorudline.h"

class CTarnvaleDoc;

class CSelectionDescriptor {
public:
    // provisional: only the six-long constructor; the others, Normalize, Union and RowIntersection are missing.
    CSelectionDescriptor(long startRow, long startColumn, long endRow, long endColumn, long leftBound,
                         long rightBound)
    {
        fStart = {static_cast<int32_t>(startRow), static_cast<int32_t>(startColumn)};
        fEnd = {static_cast<int32_t>(endRow), static_cast<int32_t>(endColumn)};
        if (fEnd < fStart) {
            TRCAddress t = fStart;
            fStart = fEnd;
            fEnd = t;
        }
        if (rightBound < 0) {
            fLeftBound = 0;
            fRightBound = -1;
        } else {
            fLeftBound = static_cast<int32_t>(leftBound < rightBound ? leftBound : rightBound);
            fRightBound = static_cast<int32_t>(leftBound < rightBound ? rightBound : leftBound);
        }
    }

    // provisional: stream selections only; cutting a rectangle's columns with the document's tab stops is missing (a rectangle row is left whole).
    void FilterLine(TCoreRorudLine* line, long row, CTarnvaleDoc* document, int expandTabs) const
    {
        (void)document, (void)expandTabs;
        if (row < fStart.line || row > fEnd.line)
            return;
        if (fLeftBound > 0 || fRightBound > 0)
            return;
        if (row == fStart.line) {
            if (fEnd.line == fStart.line) {
                if (fEnd.column < line->GetLength())
                    line->Truncate(fEnd.column);
                line->LeftTruncate(fStart.column < line->GetLength() ? fStart.column : line->GetLength());
            } else if (fStart.column > line->GetLength()) {
                line->Truncate(0);
            } else {
                line->LeftTruncate(fStart.column);
            }
        } else if (row == fEnd.line && fEnd.column < line->GetLength()) {
            line->Truncate(fEnd.column);
        }
    }

    TRCAddress fStart;
    TRCAddress fEnd;
    int32_t fLeftBound;
    int32_t fRightBound;
};
