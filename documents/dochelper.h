// CDocBasedAnalyzerHelper: gives a document's language analyzer the document's cached lines and
// stores the colouring runs on them.
#pragma once

#include "syntax/analyzer.h"

class CTarnvaleDoc;

class CDocBasedAnalyzerHelper : public CLanguageAnalyzerHelper {
public:
    explicit CDocBasedAnalyzerHelper(CTarnvaleDoc* document) : fDocument(document) {}

    const TCoreRorudLine* GetLineReference(int32_t line) override;
    // Each line looked up in the document's cache once, its runs read from it.
    void GetLinesToColour(int32_t first, int32_t count, TAnalyzerLine* lines) override;
    int32_t GetLineCount() override;
    void SetDivisionMarker(int32_t, int32_t, const char*) override {}
    void SetRunInformation(int32_t line, CStyleRunList* runs) override;
    void SetRunInformationChanged(int32_t line) override;
    CStyleRunList* GetRunInformation(int32_t line) override;
    void InvalidateRunInformation(int32_t first, int32_t count) override;
    int32_t EarliestValidLineBefore(int32_t line, int32_t maxBack) override;
    void Attached() override {}
    void Detached() override {}

private:
    CTarnvaleDoc* fDocument;
};
