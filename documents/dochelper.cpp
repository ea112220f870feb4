/*
 * Answers a language analyzer's requests out of the document it was built with, keeping no lines
 * or runs of its own. Line numbers are checked against the document's current line count, and a
 * line outside it comes back as null. New runs are compared with those on the line, so the
 * document is told of real changes alone.
 */
#include "documents/dochelper.h"

#include "documents/tarnedoc.h"
#include "foundation/rorudline.h"

#include <algorithm>

const TCoreRorudLine* CDocBasedAnalyzerHelper::GetLineReference(int32_t line)
{
    if (line < 0 || line >= fDocument->GetLineCount())
        return nullptr;
    return fDocument->GetLineReference(line);
}

void CDocBasedAnalyzerHelper::GetLinesToColour(int32_t first, int32_t count, TAnalyzerLine* lines)
{
    const int64_t lineCount = fDocument->GetLineCount();
    for (int32_t i = 0; i < count; ++i) {
        // Added in 64 bits so that first + i cannot overflow. With first -1, count 5 and three
        // lines, entries 0 and 4 become null.
        const int64_t line = static_cast<int64_t>(first) + i;
        // The cache owns its lines; the analyzer changes only their runs.
        TCoreRorudLine* cached =
            line >= 0 && line < lineCount ? const_cast<TCoreRorudLine*>(fDocument->GetLineReference(static_cast<long>(line))) : nullptr;
        lines[i].line = cached;
        lines[i].runs = cached ? cached->ModifyRunInformation() : nullptr;
    }
}

int32_t CDocBasedAnalyzerHelper::GetLineCount() { return static_cast<int32_t>(fDocument->GetLineCount()); }

void CDocBasedAnalyzerHelper::SetRunInformation(int32_t line, CStyleRunList* runs)
{
    // The cache owns its lines; the analyzer only ever holds them read only.
    TCoreRorudLine* cached = const_cast<TCoreRorudLine*>(GetLineReference(line));
    // The caller has given the runs away, so with no line to hold them they are freed here.
    if (!cached) {
        delete runs;
        return;
    }
    const CStyleRunList* old = cached->GetRunInformation();
    // The views redraw the line when its colouring changes.
    const bool changed = (old == nullptr) != (runs == nullptr) || (old && runs && !old->SameAs(*runs));
    // Decided before the new runs replace the old. Equal runs are stored too, without a notice.
    if (changed)
        fDocument->LineUpdated(line);
    cached->SetRunInformation(runs);
}

void CDocBasedAnalyzerHelper::SetRunInformationChanged(int32_t line) { fDocument->InvalidateLineDisplay(line, 1); }

CStyleRunList* CDocBasedAnalyzerHelper::GetRunInformation(int32_t line)
{
    TCoreRorudLine* cached = const_cast<TCoreRorudLine*>(GetLineReference(line));
    return cached ? cached->ModifyRunInformation() : nullptr;
}

// A positive count clears from first to the document's end, whatever its size: of four lines, (2,
// 1) clears 2 and 3.
void CDocBasedAnalyzerHelper::InvalidateRunInformation(int32_t first, int32_t count)
{
    if (count <= 0)
        return;
    const int32_t last = GetLineCount() - 1;
    for (int32_t line = std::max(first, 0); line <= last; ++line)
        if (TCoreRorudLine* cached = const_cast<TCoreRorudLine*>(GetLineReference(line)))
            cached->SetRunInformation(nullptr);
}

int32_t CDocBasedAnalyzerHelper::EarliestValidLineBefore(int32_t line, int32_t maxBack)
{
    const int32_t lowest = std::max(line - maxBack, 0);
    int32_t earliest = line;
    for (int32_t n = line; n >= lowest && GetLineReference(n); --n)
        earliest = n;
    return earliest;
}
