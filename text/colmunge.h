// ColumnMunger: work on one line in terms of the columns the user sees. A TAB reaches the next
// stop of a tab-stop bitmap, so visual columns (what the view shows) and physical positions
// (indexes into the line's bytes) differ. The engine maps between the two, cuts, deletes,
// overwrites and inserts visual column ranges, converts runs of spaces to TABs and back and shifts
// indentation, keeping the text behind the affected columns where it was. It keeps no state and
// never allocates: every buffer belongs to the caller.
#pragma once

// Which end of a visual range a column is mapped for.
enum etBoundType {
    kLowerBound = 1,   // the first character that starts at or after the column
    kUpperBound = 2    // the character that covers the column
};

// Operations of ColumnMunger.
enum etColumnMungerOperation {
    kcmVisualToPhysical = 1,
    kcmPhysicalToVisual = 2,
    kcmExtract = 3,             // cut out the columns, TABs kept as they are
    kcmOverwrite = 4,           // overwrite the columns with the text
    kcmEntab = 5,
    kcmDetab = 6,
    kcmInsert = 7,              // insert the text at the first column; last column = right margin
    kcmDelete = 8,
    kcmExtractDetabbed = 9,     // cut out the columns, TABs expanded to spaces
    kcmShiftLeft = 10,
    kcmShiftRight = 11
};

// Result codes of ColumnMunger.
enum etColumnMungerResult {
    kcmDone = 0,
    kcmUnknownOperation = 1,    // message 374
    kcmLineTooSmall = 2,        // message 375: the output did not fit (or an insertion hit the margin)
    kcmBoundaryAffected = 3     // message 376: done, but non-blank characters were dropped at a margin
};

// Columns the engine handles when the caller has no narrower limit.
const long kColumnMungerColumns = 8172;

// True when column is a stop of the bitmap (bit 0x80 >> (c & 7) of byte c >> 3) below count.
bool IsColumnTabStop(long column, const unsigned char* bitmap, long count);

// Columns from column to the first stop s with column < s < count; count - column when there is
// none. (The document has a CharsToNextTabStop of its own bounded by its width; this is the
// engine's.)
long MungerCharsToNextTabStop(long column, const unsigned char* bitmap, long count);

// 1 when column >= count; otherwise the columns from column down to the nearest stop at or before
// it (0 when column is a stop); without a stop in 1 .. column, column itself.
long MungerCharsToPreviousTabStop(long column, const unsigned char* bitmap, long count);

// Visual column of a physical position: start plus the widths of the characters before it;
// positions past the end of a non-empty line count one column each.
long MapPhysicalToVisual(long physical, long start, const char* line, long length,
                         const unsigned char* bitmap, long count);

// Physical position of visual column `visual` for the given bound. `before` receives the columns
// of the boundary character that lie before the column, `after` those from the column on; either
// may be null.
long MapVisualToPhysical(long visual, long start, etBoundType bound, const char* line, long length,
                         long* before, long* after, const unsigned char* bitmap, long count);

// Used by the shift operations with a right margin; the system passes none, so it does nothing
// and returns 0.
int FillToRightMargin(char* out, long* outLength, const char* line, long length, long margin);

// Appends line[from .. length) (line[from .. margin) when 0 < margin < length) to the output as
// far as the capacity allows: 0 when all of it fitted, else 2.
int CopyToRightMargin(char* out, long* outLength, long capacity, const char* line, long from,
                      long length, long margin);

// Room for inserting `columns` columns into a line (see the shift operations).
long VerifyInsertionWithRightMargin(long columns, long capacity, const char* line, long length,
                                    long margin);

// The engine. `outLength` holds the output capacity on entry and the length produced on return.
// Columns are visual and the last column inclusive unless the operation says otherwise; for
// kcmInsert the last column is a right margin (negative: none); for the shifts the first column is
// the amount and the last column a margin (0: none). Returns an etColumnMungerResult.
int ColumnMunger(int operation, const unsigned char* bitmap, long count, int convertTabs,
                 char* out, long* outLength, long* result1, long* result2,
                 const char* line, long length, long firstColumn, long lastColumn,
                 const char* text, long textLength, long unused1, long unused2);
