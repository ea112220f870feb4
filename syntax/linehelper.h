// TLineVectorHelper: an analyzer helper over lines held in memory, each either available or
// missing (as a line not in a document's cache), recording which lines were to be drawn again.
// Used where lines are coloured outside a document: tests and benchmarks.
#pragma once

#include "syntax/analyzer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// One digit per column: the style of that column ('-' for a line without runs).
inline std::string StyleDigits(const CStyleRunList* runs)
{
    if (!runs)
        return "-";
    std::string s;
    for (int c = 0; c < runs->GetLength(); ++c)
        s += static_cast<char>('0' + runs->StyleAt(c));
    return s;
}

class TLineVectorHelper : public CLanguageAnalyzerHelper {
public:
    TLineVectorHelper() = default;
    explicit TLineVectorHelper(const std::vector<std::string>& lines) { SetLines(lines); }

    void SetLines(const std::vector<std::string>& lines)
    {
        fLines.clear();
        fAvailable.assign(lines.size(), 1);
        for (const std::string& text : lines)
            fLines.push_back(std::make_unique<TCoreRorudLine>(static_cast<int>(text.size()), text.data()));
    }
    void AddLine(const std::string& text)
    {
        fLines.push_back(std::make_unique<TCoreRorudLine>(static_cast<int>(text.size()), text.data()));
        fAvailable.push_back(1);
    }
    // Replaces a line's text; its runs stay until the line is analysed again.
    void ReplaceText(int32_t line, const std::string& text)
    {
        fLines[static_cast<size_t>(line)]->GetText() = CString(text.data(), static_cast<int>(text.size()));
    }
    void SetAvailable(int32_t line, bool available) { fAvailable[static_cast<size_t>(line)] = available ? 1 : 0; }
    TCoreRorudLine* Line(int32_t line) { return fLines[static_cast<size_t>(line)].get(); }
    const CStyleRunList* Runs(int32_t line) const { return fLines[static_cast<size_t>(line)]->GetRunInformation(); }

    // Lines to be drawn again, in order: those passed to SetRunInformationChanged and those whose
    // runs SetRunInformation changed (as a document's helper tells its views).
    std::vector<int32_t> fChanged;
    int32_t fLastFetched = -1;       // the highest line the analyzer asked for

    const TCoreRorudLine* GetLineReference(int32_t line) override
    {
        fLastFetched = std::max(fLastFetched, line);
        return Has(line) ? fLines[static_cast<size_t>(line)].get() : nullptr;
    }
    void GetLinesToColour(int32_t first, int32_t count, TAnalyzerLine* lines) override
    {
        if (count <= 0)
            return;
        fLastFetched = std::max(fLastFetched, first + count - 1);
        const size_t size = fAvailable.size();
        const unsigned char* const available = fAvailable.data();
        const std::unique_ptr<TCoreRorudLine>* const all = fLines.data();
        for (int32_t i = 0; i < count; ++i) {
            const size_t n = static_cast<uint32_t>(first + i);
            TCoreRorudLine* at = n < size && available[n] ? all[n].get() : nullptr;
            lines[i].line = at;
            lines[i].runs = at ? at->ModifyRunInformation() : nullptr;
        }
    }
    int32_t GetLineCount() override { return static_cast<int32_t>(fLines.size()); }
    void SetDivisionMarker(int32_t, int32_t, const char*) override {}
    void SetRunInformation(int32_t line, CStyleRunList* runs) override
    {
        if (!Has(line)) [[unlikely]] {
            delete runs;
            return;
        }
        TCoreRorudLine& at = *fLines[static_cast<size_t>(line)];
        const CStyleRunList* old = at.GetRunInformation();
        if (old && runs) {
            ReplaceRuns(line, at, runs);
            return;
        }
        // A line coloured afresh (or its runs dropped).
        at.SetRunInformation(runs);
        if (old != runs)
            Changed(line);
    }
    void SetRunInformationChanged(int32_t line) override { fChanged.push_back(line); }
    CStyleRunList* GetRunInformation(int32_t line) override
    {
        return Has(line) ? fLines[static_cast<size_t>(line)]->ModifyRunInformation() : nullptr;
    }
    void InvalidateRunInformation(int32_t first, int32_t count) override
    {
        if (count <= 0)
            return;
        for (int32_t n = std::max(first, 0); n < GetLineCount(); ++n)
            if (Has(n))
                fLines[static_cast<size_t>(n)]->SetRunInformation(nullptr);
    }
    int32_t EarliestValidLineBefore(int32_t line, int32_t maxBack) override
    {
        int32_t lowest = line;
        for (int32_t n = line; n >= std::max(line - maxBack, 0) && Has(n); --n)
            lowest = n;
        return lowest;
    }
    void Attached() override {}
    void Detached() override {}

private:
    [[gnu::noinline]] void ReplaceRuns(int32_t line, TCoreRorudLine& at, CStyleRunList* runs)
    {
        if (!at.GetRunInformation()->SameAs(*runs))
            Changed(line);
        at.SetRunInformation(runs);
    }
    void Changed(int32_t line)
    {
        if (fChanged.size() == fChanged.capacity()) [[unlikely]] {
            ChangedGrowing(line);
            return;
        }
        fChanged.push_back(line);
    }
    [[gnu::noinline]] void ChangedGrowing(int32_t line) { fChanged.push_back(line); }
    bool Has(int32_t line) const
    {
        return static_cast<uint32_t>(line) < fAvailable.size() && fAvailable[static_cast<size_t>(line)] != 0;
    }

    std::vector<std::unique_ptr<TCoreRorudLine>> fLines;
    // One byte per line, 1 when available: read for every line asked for.
    std::vector<unsigned char> fAvailable;
};
