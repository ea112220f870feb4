// The column engine: visual/physical mapping and column edits of one line.
#include "text/colmunge.h"

#include <algorithm>
#include <cstring>

namespace {

const char kTab = '\t';
// The searches treat columns from 1022 * 8 = 8176 on as having no stop, however large count is, so
// the bitmap is never read past this many bytes.
const long kBitmapBytes = 1022;

inline bool IsBlank(char c) { return c == ' ' || c == kTab; }

// The first stop s with column < s < count, or -1 when there is none. Whole empty bytes of the
// bitmap are skipped.
long NextStop(long column, const unsigned char* bitmap, long count)
{
    // The bitmap must hold a bit for each column below this limit. With count zero or less it is
    // not read at all, and no stop is found.
    long limit = std::min(count, kBitmapBytes * 8);
    long c = column < 0 ? 0 : column + 1;
    while (c < limit) {
        // A whole byte may be skipped only from its first column: from the middle, c += 8 would
        // jump over the first columns of the next byte.
        if ((c & 7) == 0 && bitmap[c >> 3] == 0) {
            c += 8;
            continue;
        }
        // The highest bit of a byte is its lowest column: column 8 is bit 0x80 of byte 1, column
        // 15 bit 0x01 of the same byte.
        if (bitmap[c >> 3] & (0x80 >> (c & 7)))
            return c;
        ++c;
    }
    return -1;
}

// Width of the character ch when it starts at visual column v.
inline long CharWidth(char ch, long v, const unsigned char* bitmap, long count)
{
    if (ch != kTab)
        return 1;
    // The search starts after v, so a TAB that stands on a stop runs to the next one and is at
    // least one column wide. With stops every 8 columns, a TAB at column 3 is 5 wide and one at
    // column 8 is 8 wide. Beyond the last stop a TAB counts as one column.
    long s = NextStop(v, bitmap, count);
    return s < 0 ? 1 : s - v;
}

// Output buffer with a capacity; Put* return false when the bytes did not fit (nothing written).
struct Output {
    char* buffer;
    long capacity;
    long length;

    bool Room(long n) const { return n <= capacity - length; }
    bool Put(const char* bytes, long n)
    {
        if (n <= 0)
            return true;
        if (!Room(n))
            return false;
        // Without a buffer the bytes are only counted, still within the capacity.
        if (buffer)
            std::memcpy(buffer + length, bytes, static_cast<size_t>(n));
        length += n;
        return true;
    }
    bool Fill(char ch, long n)
    {
        if (n <= 0)
            return true;
        if (!Room(n))
            return false;
        if (buffer)
            std::memset(buffer + length, ch, static_cast<size_t>(n));
        length += n;
        return true;
    }
    // Copies as much as fits; true when everything did.
    bool PutPartial(const char* bytes, long n)
    {
        if (n <= 0)
            return true;
        long fit = std::min(n, capacity - length);
        if (fit > 0) {
            if (buffer)
                std::memcpy(buffer + length, bytes, static_cast<size_t>(fit));
            length += fit;
        }
        return fit == n;
    }
};

// The line copied unchanged: 0 when it fits, else 2 with as much as fits.
int CopyUnchanged(Output& o, const char* line, long length)
{
    o.length = 0;
    return o.PutPartial(line, length) ? kcmDone : kcmLineTooSmall;
}

// Cut to the capacity: the shift operations copy lines they leave alone this way.
int CopyUnchangedCut(Output& o, const char* line, long length)
{
    CopyUnchanged(o, line, length);
    return kcmDone;
}

// Copies the characters of columns first to last with their TABs as they are. In "a", TAB, "b"
// with a stop at 8, the TAB covers columns 1 to 7. The lower bound leaves out a TAB that began
// before first (first 3 starts at "b"), while the upper bound keeps one that last falls into (last
// 3 ends with the TAB).
int Extract(Output& o, const char* line, long length, long first, long last,
            const unsigned char* bitmap, long count)
{
    long s = MapVisualToPhysical(first, 0, kLowerBound, line, length, nullptr, nullptr, bitmap, count);
    long t = MapVisualToPhysical(last, 0, kUpperBound, line, length, nullptr, nullptr, bitmap, count);
    // The upper bound is length when last lies past the end of the line, and t is the index of the
    // last character to copy.
    t = std::min(t, length - 1);
    if (s >= length || t < s) {
        o.length = 0;
        return kcmDone;
    }
    long n = t - s + 1;
    if (o.buffer)
        std::memcpy(o.buffer, line + s, static_cast<size_t>(std::min(n, std::max(o.capacity, 0L))));
    o.length = n;   // above the capacity: the caller's buffer was too small
    return kcmDone;
}

// Like Extract, but each TAB becomes the spaces it covers within first to last, so the result
// keeps its columns. A TAB that first falls into counts too: with "a", TAB, "b" and a stop at 8,
// columns 3 to 9 give five spaces and "b".
int ExtractDetabbed(Output& o, const char* line, long length, long first, long last,
                    const unsigned char* bitmap, long count)
{
    o.length = 0;
    long after = 0;
    long s = MapVisualToPhysical(first, 0, kLowerBound, line, length, nullptr, &after, bitmap, count);
    // A TAB that covers the whole range must not give more spaces than the range has columns.
    after = std::min(after, last - first + 1);
    if (after < 0)
        after = 0;
    if (after > o.capacity)
        return kcmLineTooSmall;
    o.Fill(' ', after);
    long v = first + after;
    long i = s;
    while (i < length && v <= last) {
        char ch = line[i];
        if (ch == kTab) {
            // Past the last stop the distance to the next one can be zero or negative, so a TAB is
            // taken as one column at least. The second limit cuts a TAB that runs beyond last.
            long w = std::max(1L, MungerCharsToNextTabStop(v, bitmap, count));
            w = std::min(w, last - v + 1);
            if (!o.Fill(' ', w))
                break;
            v += w;
        } else {
            if (!o.Put(&ch, 1))
                break;
            ++v;
        }
        ++i;
    }
    // The loop also ends early when the output is full; only then are there both columns and
    // characters left.
    return (v > last || i >= length) ? kcmDone : kcmLineTooSmall;
}

// Visual end of the output written so far.
inline long OutputEnd(const Output& o, const unsigned char* bitmap, long count)
{
    return MapPhysicalToVisual(o.length, 0, o.buffer, o.length, bitmap, count);
}

// Builds the new line in order: the line before first, padding up to first, the text cut at last,
// filler for the rest of the field, then what follows the field. p and q are the physical ends of
// the field, and q is the character that covers column last. The filler depends on how the text
// and the old character at q meet column last, so that what follows can keep its column.
int Overwrite(Output& o, const char* line, long length, long first, long last, const char* text,
              long textLength, const unsigned char* bitmap, long count)
{
    long before = 0;
    long afterLast = 0;
    long p = MapVisualToPhysical(first, 0, kLowerBound, line, length, &before, nullptr, bitmap, count);
    long q = MapVisualToPhysical(last, 0, kUpperBound, line, length, nullptr, &afterLast, bitmap, count);
    long padding;
    if (p >= length) {
        // p past the end is a virtual position, one column per missing character. The padding is
        // therefore measured from the visual end of the line, and p goes back to the end of the
        // real characters.
        padding = std::max(0L, first - MapPhysicalToVisual(length, 0, line, length, bitmap, count));
        p = length;
    } else {
        padding = before;
    }
    // The TAB before the padding is replaced by spaces from its own start up to first. With a TAB
    // over columns 1 to 7 and first 3, p steps back to the TAB and the padding is 3 - 1 = 2 spaces
    // for columns 1 and 2.
    if (padding > 0 && p > 0 && line[p - 1] == kTab) {
        --p;
        padding = first - MapPhysicalToVisual(p, 0, line, length, bitmap, count);
    }
    // This refusal comes before anything is written, so o.length is still 0 and ColumnMunger
    // leaves the caller's length alone. It also covers the three writes below, whose results are
    // not tested.
    if (p + padding + textLength > o.capacity || !o.buffer)
        return kcmLineTooSmall;
    o.length = 0;
    o.Put(line, p);
    o.Fill(' ', padding);
    o.Put(text, textLength);

    int result = kcmDone;
    // Cut what starts beyond the last column.
    long v = MapPhysicalToVisual(p, 0, o.buffer, o.length, bitmap, count);
    long cut = o.length;
    for (long i = p; i < o.length; ++i) {
        // Only where a character starts counts: a TAB of the text that starts at or before last
        // stays, even when it reaches beyond.
        if (v > last) {
            cut = i;
            break;
        }
        v += CharWidth(o.buffer[i], v, bitmap, count);
    }
    // Losing blanks is harmless to the text; a lost character of another kind is reported as
    // kcmBoundaryAffected, and the edit still goes on.
    for (long i = cut; i < o.length; ++i)
        if (!IsBlank(o.buffer[i]))
            result = kcmBoundaryAffected;
    o.length = cut;

    long end = OutputEnd(o, bitmap, count);
    // The text ended short of the field and the line goes on behind it, so the gap has to be
    // filled. A TAB at q is answered with TABs, anything else with spaces up to column last.
    if (end <= last && q < length && o.length < o.capacity) {
        if (line[q] == kTab) {
            while (end <= last && o.Put(&kTab, 1))
                end = OutputEnd(o, bitmap, count);
        } else {
            long textStart = p + padding;
            // A TAB at the end of the text is exchanged for spaces from its own start c0, so the
            // gap becomes spaces throughout. If they do not fit, the TAB is put back; the place
            // just freed is enough for it.
            if (o.length > textStart && o.buffer[o.length - 1] == kTab) {
                long c0 = MapPhysicalToVisual(o.length - 1, 0, o.buffer, o.length, bitmap, count);
                --o.length;
                if (!o.Fill(' ', last + 1 - c0)) {
                    o.Put(&kTab, 1);
                    return kcmLineTooSmall;
                }
            } else if (!o.Fill(' ', last + 1 - end)) {
                return kcmLineTooSmall;
            }
        }
    } else if (afterLast > 0) {
        // The field ends inside a TAB, which is dropped with q. Its columns after last become
        // spaces: for a TAB over columns 1 to 7 and last 3, afterLast is 8 - 3 = 5, and 4 spaces
        // stand for columns 4 to 7. When the TAB ends the line there is nothing to hold in place.
        if (q != length - 1)
            if (!o.Fill(' ', afterLast - 1))
                return kcmLineTooSmall;
    } else if (q < length && line[q] == kTab) {
        long qStart = MapPhysicalToVisual(q, 0, line, length, bitmap, count);
        long stop = NextStop(qStart, bitmap, count);
        // A TAB that starts exactly at last gives afterLast 0. If it was wider than one column, a
        // new TAB from last + 1 reaches the same stop.
        if (qStart == last && stop > last + 1)
            if (!o.Put(&kTab, 1))
                return kcmLineTooSmall;
    }
    // The character at q belongs to the field, so the rest starts after it.
    if (q + 1 < length && !o.Put(line + q + 1, length - q - 1))
        return kcmLineTooSmall;
    return result;
}

// Turns runs of two or more spaces into TABs as far as they reach a stop and leaves the remainder
// as spaces. With stops every 8 columns, "ab" and 7 spaces become "ab", a TAB for columns 2 to 7
// and one space. A single space is copied as it is.
int Entab(Output& o, const char* line, long length, const unsigned char* bitmap, long count)
{
    o.length = 0;
    long v = 0;
    long i = 0;
    while (i < length) {
        char ch = line[i];
        if (ch == ' ' && i + 1 < length && line[i + 1] == ' ') {
            long run = 0;
            while (i + run < length && line[i + run] == ' ')
                ++run;
            bool stopped = false;
            for (;;) {
                long stop = NextStop(v, bitmap, count);
                // A TAB is used only where the run reaches the stop; otherwise it would push the
                // following text to the right.
                if (stop < 0 || run < stop - v)
                    break;
                if (!o.Put(&kTab, 1)) {
                    stopped = true;
                    break;
                }
                run -= stop - v;
                i += stop - v;
                v = stop;
            }
            if (stopped)
                break;
            if (!o.Fill(' ', run))
                break;
            i += run;
            v += run;
            continue;
        }
        if (!o.Put(&ch, 1))
            break;
        v += CharWidth(ch, v, bitmap, count);
        ++i;
    }
    return i < length ? kcmLineTooSmall : kcmDone;
}

int Detab(Output& o, const char* line, long length, const unsigned char* bitmap, long count)
{
    o.length = 0;
    long i = 0;
    for (; i < length; ++i) {
        if (line[i] == kTab) {
            // The output holds no TABs, so its length is also the visual column at which the next
            // character starts.
            long w = std::max(1L, MungerCharsToNextTabStop(o.length, bitmap, count));
            if (!o.Fill(' ', w))
                break;
        } else if (!o.Put(line + i, 1)) {
            break;
        }
    }
    return i < length ? kcmLineTooSmall : kcmDone;
}

// Inserts text at visual column first. margin is a physical position, and a negative one means no
// margin. With a margin, characters from it on are meant to stay in place and the part before it
// absorbs the insertion: "XY" at 2 in "abcdefghij" with margin 6 gives "abXYcdghij", and the loss
// of "ef" is reported as kcmBoundaryAffected.
int Insert(Output& o, const char* line, long length, long first, long margin, const char* text,
           long textLength, const unsigned char* bitmap, long count)
{
    if (textLength <= 0)
        return CopyUnchanged(o, line, length);
    long before = 0;
    long p = MapVisualToPhysical(first, 0, kLowerBound, line, length, &before, nullptr, bitmap, count);
    long padding;
    if (p >= length) {
        padding = std::max(0L, first - MapPhysicalToVisual(length, 0, line, length, bitmap, count));
        p = length;
    } else {
        padding = before;
        // A TAB covering the insertion column: its columns before the column become spaces and
        // the TAB follows the text, so the text lands at the column asked for.
        if (padding > 0 && p > 0 && line[p - 1] == kTab) {
            --p;
            padding = first - MapPhysicalToVisual(p, 0, line, length, bitmap, count);
        }
    }
    // This is the longest the result can be, so the writes below need no tests of their own. Both
    // refusals come before the first write.
    if (padding + length + textLength > o.capacity)
        return kcmLineTooSmall;
    if (margin >= 0 && p + textLength >= margin)
        return kcmLineTooSmall;
    o.length = 0;
    o.Put(line, p);
    o.Fill(' ', padding);
    o.Put(text, textLength);
    if (p >= length)
        return kcmDone;
    if (margin < 0 || textLength + length <= margin) {
        o.Put(line + p, length - p);
        return kcmDone;
    }
    int result = kcmDone;
    // keep is the room left before the margin, kept the part of the line from p on that goes into
    // it. What lies between that and the margin is dropped.
    long keep = std::max(0L, margin - o.length);
    long preMarginEnd = std::min(length, margin);
    long kept = std::min(keep, std::max(0L, preMarginEnd - p));
    o.Put(line + p, kept);
    for (long i = p + kept; i < preMarginEnd; ++i)
        if (!IsBlank(line[i]))
            result = kcmBoundaryAffected;
    if (length > margin)
        o.Put(line + margin, length - margin);
    return result;
}

// Removes columns first to last and closes the gap. TABs cut by either end are replaced by spaces
// for the columns that remain: deleting 3 and 4 from "a", TAB, "b" (stop at 8) leaves "a", 2
// spaces before the cut, 3 after it, and "b" at column 6 instead of 8.
int Delete(Output& o, const char* line, long length, long first, long last,
           const unsigned char* bitmap, long count)
{
    if (last < first)
        return CopyUnchanged(o, line, length);
    long before = 0;
    long after = 0;
    long s = MapVisualToPhysical(first, 0, kLowerBound, line, length, &before, nullptr, bitmap, count);
    long e = MapVisualToPhysical(last + 1, 0, kUpperBound, line, length, nullptr, &after, bitmap, count);
    // last + 1 lies inside a TAB: the TAB goes, and its remaining columns are written as spaces
    // below.
    if (after != 0)
        ++e;
    if (e < length && o.capacity < s + before + after + (length - e))
        return kcmLineTooSmall;
    o.length = 0;
    if (e >= length) {
        // Nothing follows the deleted columns, so no spaces are needed. s can lie past the end of
        // the line, hence the limit to length.
        if (s > 0 && !o.Put(line, std::min(s, length)))
            return kcmLineTooSmall;
        return kcmDone;
    }
    if (before != 0) {
        // With before set, the character at s - 1 is the TAB that first falls into; it is left out
        // and its columns before first become spaces.
        o.Put(line, s - 1);
        o.Fill(' ', before);
    } else {
        o.Put(line, s);
    }
    o.Fill(' ', after);
    o.Put(line + e, length - e);
    return kcmDone;
}

// Leading spaces and TABs: their count j and visual width w. Returns whether the line is blank
// throughout.
bool Indentation(const char* line, long length, const unsigned char* bitmap, long count, long& j, long& w)
{
    j = 0;
    w = 0;
    while (j < length && IsBlank(line[j])) {
        w += CharWidth(line[j], w, bitmap, count);
        ++j;
    }
    return j == length;
}

// Writes prefix + fill + rest; when it does not fit the line is left unchanged and the result is 2.
int Compose(Output& o, const char* line, long length, long prefix, char fillCh, long fill,
            long spaces, long restFrom)
{
    o.length = 0;
    // The pieces are tried in order and the first that does not fit stops the chain, so
    // CopyUnchanged has to start the output afresh.
    if (o.Put(line, prefix) && o.Fill(fillCh, fill) && o.Fill(' ', spaces) &&
        o.Put(line + restFrom, length - restFrom))
        return kcmDone;
    CopyUnchanged(o, line, length);
    return kcmLineTooSmall;
}

// The greatest stop s with 0 < s <= column (<, when strict), or 0.
long StopAtOrBefore(long column, bool strict, const unsigned char* bitmap, long count)
{
    for (long c = strict ? column - 1 : column; c > 0; --c)
        if (IsColumnTabStop(c, bitmap, count))
            return c;
    return 0;
}

// Reduces the indentation by amount columns, or by one tab stop when amount is negative. Blank
// lines and lines without indentation are only copied.
int ShiftLeft(Output& o, const char* line, long length, long amount, const unsigned char* bitmap,
              long count)
{
    long j, w;
    bool blank = Indentation(line, length, bitmap, count, j, w);
    if (length == 0 || j == 0 || blank || amount == 0)
        return CopyUnchangedCut(o, line, length);
    if (amount < 0) {
        long firstStop = NextStop(0, bitmap, count);
        if (firstStop < 0 || w < firstStop)
            return Compose(o, line, length, 0, ' ', 0, 0, j);
        // The indentation moves from the last stop t1 to the stop before it, t0, and keeps the k
        // columns beyond. With stops every 8 columns, two TABs and two spaces have w 18, t1 16, k
        // 2 and t0 8: one TAB and two spaces remain. No TAB crosses a stop, so keep falls between
        // two characters.
        long t1 = StopAtOrBefore(w, false, bitmap, count);
        long k = w - t1;
        long t0 = StopAtOrBefore(t1, true, bitmap, count);
        long keep = MapVisualToPhysical(t0, 0, kLowerBound, line, length, nullptr, nullptr, bitmap, count);
        return Compose(o, line, length, std::min(keep, j), ' ', 0, k, j);
    }
    if (amount >= w)
        return Compose(o, line, length, 0, ' ', 0, 0, j);
    long before = 0;
    long p = MapVisualToPhysical(w - amount, 0, kLowerBound, line, length, &before, nullptr, bitmap, count);
    if (before == 0)
        return Compose(o, line, length, p, ' ', 0, 0, j);
    // The new indentation ends inside a TAB, whose first columns become spaces: 8 columns made by
    // one TAB, less 3, give 5 spaces. The sum is the exact length of the result.
    if (o.capacity < p - j + before + length - 1)
        return kcmLineTooSmall;
    return Compose(o, line, length, p - 1, ' ', 0, before, j);
}

// Increases the indentation by amount columns, or by one tab stop when amount is negative.
// convertTabs makes the added columns spaces instead of TABs. A line that the checks here find too
// long to shift is copied as it is, cut to the capacity, and still counts as done.
int ShiftRight(Output& o, const char* line, long length, long amount, int convertTabs,
               const unsigned char* bitmap, long count)
{
    long j, w;
    bool blank = Indentation(line, length, bitmap, count, j, w);
    if (length == 0 || blank)
        return CopyUnchangedCut(o, line, length);
    // b is the number of columns past the last stop. The new TAB goes in before them and they
    // follow it again as spaces; put after them, it would only fill up to the next stop. With a
    // stop every 8 columns, a TAB and two spaces (10) become two TABs and two spaces (18).
    long b = MungerCharsToPreviousTabStop(w, bitmap, count);
    long keep = std::max(0L, j - b);
    if (amount < 0) {
        if (convertTabs) {
            long interval = MungerCharsToNextTabStop(w - b, bitmap, count);
            long n = std::min(interval, VerifyInsertionWithRightMargin(interval, o.capacity, line, length,
                                                                       o.capacity - 1));
            if (n < 1)
                return CopyUnchangedCut(o, line, length);
            return Compose(o, line, length, keep, ' ', 0, b + n, j);
        }
        if (length + 1 > o.capacity)
            return CopyUnchangedCut(o, line, length);
        return Compose(o, line, length, keep, kTab, 1, b, j);
    }
    if (convertTabs) {
        if (VerifyInsertionWithRightMargin(amount, o.capacity, line, length, o.capacity - 1) < 1)
            return CopyUnchangedCut(o, line, length);
        return Compose(o, line, length, j, ' ', 0, amount, j);
    }
    long tabs = 0;
    long covered = 0;
    long v = w;
    for (;;) {
        long interval = MungerCharsToNextTabStop(v, bitmap, count);
        // The comparison leaves the last stretch to spaces even when it ends on a stop: from
        // column 4 by 20 with stops every 8, two TABs cover 4 + 8 = 12 and 8 spaces follow. An
        // interval of zero or less means there are no columns below count left, and without this
        // test the loop would not end.
        if (interval <= 0 || covered + interval >= amount)
            break;
        covered += interval;
        v += interval;
        ++tabs;
    }
    long spaces = amount - covered;
    if (length + tabs + spaces > o.capacity)
        return CopyUnchangedCut(o, line, length);
    return Compose(o, line, length, j, kTab, tabs, spaces, j);
}

}  // namespace

bool IsColumnTabStop(long column, const unsigned char* bitmap, long count)
{
    if (column < 0 || column >= count || column >= kBitmapBytes * 8)
        return false;
    return (bitmap[column >> 3] & (0x80 >> (column & 7))) != 0;
}

long MungerCharsToNextTabStop(long column, const unsigned char* bitmap, long count)
{
    long s = NextStop(column, bitmap, count);
    // Without a further stop this is the distance to count, which is zero or negative from count
    // on. Callers have to limit or test it before using it as a width.
    return s < 0 ? count - column : s - column;
}

long MungerCharsToPreviousTabStop(long column, const unsigned char* bitmap, long count)
{
    // From count on the answer is one column; below it, with no stop on the way, it is the
    // distance to column 0. A column that is itself a stop gives 0.
    if (column >= count)
        return 1;
    for (long c = column; c >= 1; --c)
        if (IsColumnTabStop(c, bitmap, count))
            return column - c;
    return column;
}

// Adds up character widths from the left, since a TAB's width depends on the column it starts at.
// Positions past the end count one column each: "a", TAB, "b" with a stop at 8 ends at 9, so
// position 5 gives 11. An empty or null line gives start for any position.
long MapPhysicalToVisual(long physical, long start, const char* line, long length,
                         const unsigned char* bitmap, long count)
{
    if (length <= 0 || !line)
        return start;
    long v = start;
    long end = std::min(physical, length);
    for (long i = 0; i < end; ++i)
        v += CharWidth(line[i], v, bitmap, count);
    if (physical >= length)
        v += physical - length;
    return v;
}

// Finds the character that ends at or beyond column visual. Where a character starts exactly at
// visual, both bounds give it; inside a TAB the lower bound gives the character after the TAB, the
// upper bound the TAB itself. before and after are the TAB's columns on either side of visual: in
// "a", TAB, "b" with a stop at 8, column 3 gives 2 or 1, before 2, and after 5.
long MapVisualToPhysical(long visual, long start, etBoundType bound, const char* line, long length,
                         long* before, long* after, const unsigned char* bitmap, long count)
{
    if (visual <= 0) {
        if (before)
            *before = 0;
        if (after) {
            *after = 0;
            // The loop below never examines column 0 as a position inside a TAB, so a TAB there
            // reports its whole width here.
            if (bound == kUpperBound && length > 0 && line[0] == kTab)
                *after = CharWidth(kTab, 0, bitmap, count);
        }
        return 0;
    }
    long d = start;
    long e = start;
    long i = 0;
    for (; i < length; ++i) {
        d = e;
        e = d + CharWidth(line[i], d, bitmap, count);
        if (e >= visual)
            break;
    }
    long result;
    if (i >= length) {
        // Ran out of characters: positions past the end count one column each.
        result = bound == kLowerBound ? length + (visual - e) : length;
        if (before)
            *before = 0;
        if (after)
            *after = 0;
        return result;
    }
    if (bound == kLowerBound)
        result = i + 1;
    else
        result = e > visual ? i : i + 1;
    if (before)
        *before = e == visual ? 0 : visual - d;
    // A lower bound that lands at the end of the line reports 0, even when a TAB covers the
    // column.
    if (after)
        *after = result < length ? e - visual : 0;
    return result;
}

int FillToRightMargin(char*, long*, const char*, long, long)
{
    return 0;
}

// Appends the line from position from up to the margin, or to its end when the margin is not
// positive or lies beyond it. outLength holds the length already in out on entry and the new
// length on return.
int CopyToRightMargin(char* out, long* outLength, long capacity, const char* line, long from,
                      long length, long margin)
{
    long end = (margin > 0 && margin < length) ? margin : length;
    Output o{out, capacity, *outLength};
    bool all = o.PutPartial(line + from, end - from);
    *outLength = o.length;
    return all ? kcmDone : kcmLineTooSmall;
}

long VerifyInsertionWithRightMargin(long columns, long capacity, const char* line, long length,
                                    long margin)
{
    if (margin <= 0)
        return length + columns > capacity ? 0 : capacity - length;
    if (columns + length < margin)
        return columns;
    long blanks = 0;
    // The insertion would reach the margin, so only blanks can make room: those that end the line,
    // or run back from the margin, and the free positions up to and including the margin. With
    // length 10, margin 12 and two trailing blanks the answer is 2 + 3 = 5.
    for (long i = std::min(margin, length - 1); i >= 0 && IsBlank(line[i]); --i)
        ++blanks;
    if (length <= margin)
        blanks += margin - length + 1;
    return blanks;
}

// Chooses the operation. firstColumn and lastColumn change meaning with it: physical positions for
// kcmPhysicalToVisual, the amount in firstColumn for the shifts, and the margin in lastColumn for
// kcmInsert. out must not overlap line or text, which are still read after writing has begun.
int ColumnMunger(int operation, const unsigned char* bitmap, long count, int convertTabs,
                 char* out, long* outLength, long* result1, long* result2,
                 const char* line, long length, long firstColumn, long lastColumn,
                 const char* text, long textLength, long, long)
{
    if (operation < kcmVisualToPhysical || operation > kcmShiftRight)
        return kcmUnknownOperation;
    if (length < 0)
        length = 0;
    if (textLength < 0)
        textLength = 0;
    if (operation == kcmVisualToPhysical) {
        if (result1)
            *result1 = MapVisualToPhysical(firstColumn, 0, kLowerBound, line, length, nullptr, nullptr, bitmap, count);
        if (result2)
            *result2 = MapVisualToPhysical(lastColumn, 0, kUpperBound, line, length, nullptr, nullptr, bitmap, count);
        return kcmDone;
    }
    if (operation == kcmPhysicalToVisual) {
        if (result1)
            *result1 = MapPhysicalToVisual(firstColumn, 0, line, length, bitmap, count);
        if (result2)
            *result2 = MapPhysicalToVisual(lastColumn, 0, line, length, bitmap, count);
        return kcmDone;
    }
    // outLength is the capacity of out on entry and the length of the result on return; null gives
    // a capacity of 0. After kcmExtract the length can exceed the capacity, and then only the part
    // that fits is in out.
    Output o{out, outLength ? std::max(*outLength, 0L) : 0, 0};
    int result = kcmDone;
    switch (operation) {
    case kcmExtract:
        result = Extract(o, line, length, firstColumn, lastColumn, bitmap, count);
        break;
    case kcmOverwrite:
        result = Overwrite(o, line, length, firstColumn, lastColumn, text, textLength, bitmap, count);
        break;
    case kcmEntab:
        result = Entab(o, line, length, bitmap, count);
        break;
    case kcmDetab:
        result = Detab(o, line, length, bitmap, count);
        break;
    case kcmInsert:
        result = Insert(o, line, length, firstColumn, lastColumn, text, textLength, bitmap, count);
        break;
    case kcmDelete:
        result = Delete(o, line, length, firstColumn, lastColumn, bitmap, count);
        break;
    case kcmExtractDetabbed:
        result = ExtractDetabbed(o, line, length, firstColumn, lastColumn, bitmap, count);
        break;
    case kcmShiftLeft:
        result = ShiftLeft(o, line, length, firstColumn, bitmap, count);
        break;
    case kcmShiftRight:
        result = ShiftRight(o, line, length, firstColumn, convertTabs, bitmap, count);
        break;
    }
    // Operations that refuse before writing leave the output length as it was.
    bool untouched = result == kcmLineTooSmall &&
                     (operation == kcmOverwrite || operation == kcmInsert || operation == kcmDelete) &&
                     o.length == 0;
    if (outLength && !untouched)
        *outLength = o.length;
    return result;
}
