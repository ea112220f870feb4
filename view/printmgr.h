// Printing a document on a printer (or into a PDF file): the printer error reports and the print
// manager that lays out the pages and prints the lines in steps (the page setup is the
// document's, documents/pagesetup.h).
#pragma once

#include "documents/docprint.h"
#include "documents/pagesetup.h"
#include "platform/ui/cprint.h"

#include <deque>
#include <memory>

class CTarnvaleDoc;
class TCharsetTranslator;
class TCoreRorudLine;
class CPrintLineFetch;
class CPrintColorHelper;
class CLanguageAnalyzer;
class CDC;
class QObject;

// Printer calls that report their failures in a message box (strings 281 to 284 with the text of
// the error code); the user's cancelling of the job (-3 from EndDoc) is not reported.
class CDCErrorReport {
public:
    explicit CDCErrorReport(CPrinterDC* dc) : fDC(dc) {}
    int StartDocA(const char* name);
    int StartPage();
    int EndPage();
    int EndDoc();
    static void ReportPrinterError(UINT prefix, int code);
    // The report's text: the prefix string, a blank and the text of the error code.
    static CString PrinterErrorText(UINT prefix, int code);
    // A quiet report keeps its text (LastReport) for its caller to tell instead of showing it.
    void SetQuiet(bool quiet) { fQuiet = quiet; }
    const CString& LastReport() const { return fLastReport; }

private:
    void Report(UINT prefix, int code);

    CPrinterDC* fDC;
    bool fQuiet = false;
    CString fLastReport;
};

// Prints lines first..last of a document, at most a batch of lines a step. Owns the printer's
// device context. Lines of a host file come through a line fetch of a few hundred lines at a
// time, so that a long file is never held whole.
class CPrintManager : public CDocumentPrint {
public:
    CPrintManager(CTarnvaleDoc* document, const CKPageSetupDialog* setup, long first, long last,
                  TCharsetTranslator* translator, std::unique_ptr<CPrinterDC> dc);
    ~CPrintManager() override;
    CPrintManager(const CPrintManager&) = delete;
    CPrintManager& operator=(const CPrintManager&) = delete;

    // Lays out the page and makes the fonts and the pen; false when the printer gives no layout.
    BOOL DoPrintSetup(void* deviceMode) override;
    // Starts the job and prints the first batch; false on failure.
    BOOL StartPrinting() override;
    // One step; true while printing goes on (more lines, or waiting for lines). *fullBatch is set
    // when the step printed a whole batch.
    BOOL ContinuePrinting(bool* fullBatch) override;
    void EndPrinting() override;
    void AbortPrinting() override;
    virtual int PercentComplete() const;
    virtual int GetPrinterError() const { return fLastError; }
    virtual void PrintPageHeader();
    virtual BOOL BeginPage();
    virtual BOOL EndPage();
    virtual void RenderLineNumber(long line);

    // Layout, in device pixels (for tests and the document).
    long GetFirstLine() const { return fFirst; }
    long GetLastLine() const { return fLast; }
    long GetNextLine() const { return fNext; }
    long GetPageCount() const { return fPageCount; }
    long GetLinesPerPage() const { return fLinesPerPage; }
    int GetLineHeight() const { return fLineHeight; }
    RECT GetTextArea() const { return RECT{fLeft, fTop, fRight, fBottom}; }
    BOOL IsJobStarted() const override { return fJobStarted; }
    CString GetFailure(bool* cancelled) const override;
    BOOL HeadingsOn() const { return fHeadings; }
    const CString& GetHeading() const { return fHeading; }
    const CString& GetJobName() const { return fJobName; }
    // Lines a fetch holds now (host files).
    size_t GetHeldLines() const { return fFetched.size(); }
    // Pages sent to the printer (a page range leaves the others out).
    long GetPagesPrinted() const { return fPagesPrinted; }
    // A line of the print as the colouring sees it: the one being printed, the one before it, a
    // fetched one or the document's cached one; null when none is at hand.
    const TCoreRorudLine* PrintLineAt(long line) const;
    // The same, only when the print owns the line (its colours may then be set).
    TCoreRorudLine* OwnedLineAt(long line) const;
    static CString JobNameFor(const CString& title);

    // A fetch handed over lines (or ended): the document is asked for the next step.
    void FetchProgressed();
    // Takes a line the fetch brought.
    bool TakeFetchedLine(long line, const char* text, long length);

private:
    // The line to print next: from the document's cache, or from the fetch; null while waiting.
    // *failed when the line can never come.
    const TCoreRorudLine* NextLine(bool* failed);
    void StartFetch(long from);
    int RowsFor(long expanded) const;
    // Where the current page draws: nowhere for a page outside the page range.
    CDC* Target() const;
    // Ends the page and begins the next; false on a printer failure.
    BOOL NextPage();
    // The print cannot go on: the reason is kept (the first one), and a job still open is
    // abandoned, so that nothing passes for the whole print.
    void Fail(const CString& reason, bool cancelled = false);

    CTarnvaleDoc* fDocument;
    std::unique_ptr<CPrinterDC> fDC;
    CDCErrorReport fReport;
    TCharsetTranslator* fTranslator;
    long fFirst, fLast, fNext;
    long fPageCount = 0;
    long fLinesOnPage = 0;
    int fBatch = 10;
    BOOL fJobStarted = FALSE;
    BOOL fPageOpen = FALSE;
    BOOL fHeadings, fWrap, fLineNumbers, fColors;
    long fMargins[4];   // top, left, right, bottom in 1/7200 inch
    long fLinesPerPage;
    int fLastError = 0;
    CString fFailure;          // why the print stopped short; empty while it has not
    bool fCancelled = false;   // the user cancelled the job at the printer
    CString fHeading;
    CString fJobName;
    // Layout.
    int fLeft = 0, fTop = 0, fRight = 0, fBottom = 0;
    int fLineHeight = 1;
    int fHeadingY = 0;
    int fY = 0;
    int fCharWidth = 1;
    long fColumns = 1;
    int fTextX = 0;
    long fTextColumns = 1;
    int fContinuationX = 0;
    long fContinuationColumns = 1;
    int fNumberX = 0;
    double fPerPixelY = 1;
    std::unique_ptr<CFont> fBodyFont;
    std::unique_ptr<CFont> fHeadingFont;
    std::unique_ptr<CPen> fPen;
    // Host files: the running fetch and the lines it brought, in order.
    std::unique_ptr<CPrintLineFetch> fFetch;
    std::deque<std::pair<long, std::unique_ptr<TCoreRorudLine>>> fFetched;
    std::unique_ptr<TCoreRorudLine> fCurrent;
    long fFetchEnd = -1;   // the last line the fetches asked for
    // The page range (0, 0: every page) and how far it got.
    int fFromPage = 0;
    int fToPage = 0;
    long fPagesPrinted = 0;
    BOOL fSkipping = FALSE;    // the current page is left out
    BOOL fRangeDone = FALSE;   // the last page of the range is done
    // Colours for lines that come without them (host lines fetched for the print): the
    // document's language rules over the print's own lines.
    std::unique_ptr<CPrintColorHelper> fColorHelper;
    std::unique_ptr<CLanguageAnalyzer> fPrintAnalyzer;
    std::unique_ptr<TCoreRorudLine> fPrevious;   // the line printed last, when the print owns it
    long fPreviousLine = -1;
    std::unique_ptr<QObject> fWatchdog;   // owns the timers of a step waiting for lines
};
