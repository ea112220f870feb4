#include "view/stylerun.h"

#include <algorithm>

// normal text, special 1, comments, quotes, keywords
const int kStyleToColorType[kStyleCount] = {2, 13, 14, 3, 4};

CStyleRunList::CStyleRunList(int32_t length, int32_t style)
{
    if (length > 0)
        Append(CStyleRun(0, length, style));
}

void CStyleRunList::Reset(int32_t length, int32_t style)
{
    fRuns.clear();
    if (length > 0)
        Append(CStyleRun(0, length, style));
}

CStyleRunList& CStyleRunList::operator=(const CStyleRunList& other)
{
    if (this != &other)
        fRuns = other.fRuns;
    return *this;
}

// The run storage grows geometrically (the vector's own growth), so a line of many runs is
// built in linear time.
void CStyleRunList::Append(const CStyleRun& run) { fRuns.push_back(run); }

void CStyleRunList::Insert(size_t index, const CStyleRun& run)
{
    fRuns.insert(fRuns.begin() + static_cast<std::ptrdiff_t>(index), run);
}

void CStyleRunList::RemoveEmptyRuns()
{
    fRuns.erase(std::remove_if(fRuns.begin(), fRuns.end(), [](const CStyleRun& r) { return r.fLength <= 0; }),
                fRuns.end());
}

int32_t CStyleRunList::GetLength() const
{
    if (fRuns.empty())
        return 0;
    return fRuns.back().fStart + fRuns.back().fLength;
}

int32_t CStyleRunList::FindIndexOfRunContaining(int32_t column) const
{
    if (fRuns.empty() || column < 0 || column >= GetLength())
        return -1;
    // Runs are sorted and contiguous: the first run whose last column reaches the column holds it.
    auto it = std::lower_bound(fRuns.begin(), fRuns.end(), column, [](const CStyleRun& r, int32_t c) {
        return r.fStart + r.fLength - 1 < c;
    });
    return static_cast<int32_t>(it - fRuns.begin());
}

int32_t CStyleRunList::StyleAt(int32_t column) const
{
    int32_t index = FindIndexOfRunContaining(column);
    return index < 0 ? 0 : fRuns[static_cast<size_t>(index)].fStyle;
}

int32_t CStyleRunList::StyleRunAt(int32_t column, int32_t& runStart, int32_t& runLength) const
{
    int32_t index = FindIndexOfRunContaining(column);
    if (index < 0) {
        runStart = -1;
        runLength = 0;
        return 0;
    }
    const CStyleRun& r = fRuns[static_cast<size_t>(index)];
    runStart = r.fStart;
    runLength = r.fLength;
    return r.fStyle;
}

bool CStyleRunList::SameAs(const CStyleRunList& other) const
{
    if (GetLength() != other.GetLength() || fRuns.size() != other.fRuns.size())
        return false;
    for (size_t i = 0; i < fRuns.size(); ++i)
        if (!(fRuns[i] == other.fRuns[i]))
            return false;
    return true;
}

void CStyleRunList::SetRun(int32_t start, int32_t length, int32_t style)
{
    if (length <= 0)
        return;
    if (start < 0) {
        length += start;
        start = 0;
        if (length <= 0)
            return;
    }
    const int32_t end = start + length;

    // An empty list starts at column 0: columns before the run stay plain.
    if (fRuns.empty()) {
        if (start > 0)
            Append(CStyleRun(0, start, kStylePlain));
        Append(CStyleRun(start, length, style));
        return;
    }

    const int32_t listEnd = GetLength();

    // The run begins after the last column: the last run fills any gap.
    if (start >= listEnd) {
        CStyleRun& last = fRuns.back();
        if (last.fStyle == style) {
            last.fLength = end - last.fStart;
        } else {
            last.fLength = start - last.fStart;
            Append(CStyleRun(start, length, style));
        }
        return;
    }

    // The run lies inside the last run without reaching its end: the common case of a line
    // coloured from left to right, settled without a search.
    if (end < listEnd && start >= fRuns.back().fStart) {
        CStyleRun& last = fRuns.back();
        if (last.fStyle == style)
            return;
        const int32_t oldStyle = last.fStyle;
        if (last.fStart == start) {
            last.fStart = end;
            last.fLength = listEnd - end;
            Insert(fRuns.size() - 1, CStyleRun(start, length, style));
        } else {
            last.fLength = start - last.fStart;
            Append(CStyleRun(start, length, style));
            Append(CStyleRun(end, listEnd - end, oldStyle));
        }
        return;
    }

    // The run reaches or passes the end of the list.
    if (end >= listEnd) {
        const size_t r = static_cast<size_t>(FindIndexOfRunContaining(start));
        fRuns.erase(fRuns.begin() + static_cast<std::ptrdiff_t>(r) + 1, fRuns.end());
        CStyleRun& run = fRuns[r];
        if (run.fStyle == style) {
            run.fLength = end - run.fStart;
        } else if (run.fStart == start) {
            run.fLength = length;
            run.fStyle = style;
        } else {
            run.fLength = start - run.fStart;
            Append(CStyleRun(start, length, style));
        }
        return;
    }

    // The run ends inside the list.
    const size_t a = static_cast<size_t>(FindIndexOfRunContaining(start));
    size_t b = static_cast<size_t>(FindIndexOfRunContaining(end - 1));
    if (a == b) {
        CStyleRun& run = fRuns[a];
        const int32_t runEnd = run.fStart + run.fLength;
        if (run.fStyle == style)
            return;
        if (run.fStart == start && run.fLength == length) {
            run.fStyle = style;
        } else if (run.fStart == start) {
            run.fStart = end;
            run.fLength = runEnd - end;
            Insert(a, CStyleRun(start, length, style));
        } else if (runEnd == end) {
            run.fLength = start - run.fStart;
            Insert(a + 1, CStyleRun(start, length, style));
        } else {
            const int32_t oldStyle = run.fStyle;
            run.fLength = start - run.fStart;
            Insert(a + 1, CStyleRun(end, runEnd - end, oldStyle));
            Insert(a + 1, CStyleRun(start, length, style));
        }
        return;
    }

    // Runs strictly between a and b lie wholly inside the new run: b takes them over (it is
    // stretched back to begin where a ends), so that b directly follows a and keeps its own style
    // for its columns from the new run's end on.
    if (b > a + 1) {
        fRuns[b].fLength += fRuns[b].fStart - fRuns[a].fStart - fRuns[a].fLength;
        fRuns[b].fStart = fRuns[a].fStart + fRuns[a].fLength;
        fRuns.erase(fRuns.begin() + static_cast<std::ptrdiff_t>(a) + 1, fRuns.begin() + static_cast<std::ptrdiff_t>(b));
        b = a + 1;
    }
    CStyleRun& ra = fRuns[a];
    CStyleRun& rb = fRuns[b];
    const int32_t bEnd = rb.fStart + rb.fLength;
    if (ra.fStyle == style) {
        ra.fLength = end - ra.fStart;
        rb.fStart = end;
        rb.fLength = bEnd - end;
    } else if (rb.fStyle == style) {
        ra.fLength = start - ra.fStart;
        rb.fStart = start;
        rb.fLength = bEnd - start;
    } else if (ra.fStart == start) {
        ra.fLength = length;
        ra.fStyle = style;
        rb.fStart = end;
        rb.fLength = bEnd - end;
    } else if (bEnd == end) {
        ra.fLength = start - ra.fStart;
        rb = CStyleRun(start, length, style);
    } else {
        ra.fLength = start - ra.fStart;
        rb.fStart = end;
        rb.fLength = bEnd - end;
        Insert(b, CStyleRun(start, length, style));
    }
    RemoveEmptyRuns();
}

CStyleRunList& CGenericParserStyleRunList::operator=(const CStyleRunList& other)
{
    if (this == &other)
        return *this;
    CStyleRunList::operator=(other);
    if (const auto* generic = dynamic_cast<const CGenericParserStyleRunList*>(&other)) {
        fState = generic->fState;
        fExpectedEntry = generic->fExpectedEntry;
    } else {
        fState = kEndsInNormalText;
        fExpectedEntry = 0;
    }
    return *this;
}
