// What a document asks of its print under way and of its print preview window. The print
// manager and the preview window of the view floor carry them out; the document gets them from
// its services (documents/docservices.h) and owns them.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

// The private message that asks a document window for its document's next printing step.
constexpr UINT WM_GOOSE_PRINTER = 0x1401;

// Prints a range of the document's lines in steps.
class CDocumentPrint {
public:
    virtual ~CDocumentPrint() = default;

    // Lays out the page; false when the printer gives no layout.
    virtual BOOL DoPrintSetup(void* deviceMode) = 0;
    // Starts the job and prints the first batch; false on failure.
    virtual BOOL StartPrinting() = 0;
    // One step; true while printing goes on. *fullBatch is set when the step printed a whole
    // batch.
    virtual BOOL ContinuePrinting(bool* fullBatch) = 0;
    virtual void EndPrinting() = 0;
    virtual void AbortPrinting() = 0;
    // Whether the job is open at the printer (it ends once the last page went).
    virtual BOOL IsJobStarted() const = 0;
    // Why the print stopped short of what was asked for (a page or the end of the job the printer
    // refused, lines that never came), in words for the user; empty while nothing failed.
    // *cancelled is set when it was the user who cancelled the job at the printer.
    virtual CString GetFailure(bool* cancelled) const = 0;
};

// Shows the pages of a preview print as they are drawn.
class CDocumentPreview {
public:
    virtual ~CDocumentPreview() = default;

    virtual void Show() = 0;
    // More pages came, or the last one.
    virtual void Refresh() = 0;
};
