/*
 * Prints a range of a document's lines on a printer device context, a small batch a step.
 * DoPrintSetup comes first: it begins the printer job, measures the page and makes the fonts;
 * StartPrinting then opens page one and runs the first step, and later steps come through
 * ContinuePrinting. The next line, the open page and the height reached on it stay in the manager
 * between steps. Lines of a host file arrive asynchronously: a fetch queues them in the manager
 * and asks the document for another step. A printer or host failure ends in Fail, which keeps the
 * first reason and abandons an open job.
 */
#include "view/printmgr.h"

#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "foundation/charset.h"
#include "foundation/datetime.h"
#include "foundation/rorudline.h"
#include "host/ksvrconn.h"
#include "documents/linefetch.h"
#include "syntax/analyzer.h"
#include "documents/language.h"
#include "syntax/stylerun.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Strings that open a report, one for each printer call. The texts for the error codes -1 to -5
// come right after them, at 285 to 289.
constexpr UINT kStrStartDocFailed = 281;
constexpr UINT kStrStartPageFailed = 282;
constexpr UINT kStrEndPageFailed = 283;
constexpr UINT kStrEndDocFailed = 284;
constexpr UINT kStrPrinterErrorOther = 151;
// A page range that starts after the last page.
constexpr const char* kNothingInRange = "Nothing was printed: the document has %ld page(s), and the range starts at page %d.";
// A print that stopped short of what was asked for.
constexpr const char* kPageFailed = "Not every page of %s was printed: the print stopped at page %ld. %s";
// The line is told counted from 1, so the caller passes fNext + 1.
constexpr const char* kLinesFailed = "Not every line of %s was printed: the print stopped at line %ld, which the host did not send.";
constexpr const char* kJobFailed = "The print of %s was not finished. %s";
constexpr const char* kJobCancelled = "The print of %s was cancelled.";
// In 1/7200 inch, the unit of the margins: 3 * 7200. A text area narrower or lower than this is
// widened.
constexpr long kThreeInches = 21600;
// Lines one fetch asks for, and how few may be left before the next fetch starts.
constexpr long kFetchChunk = 400;
// Low enough that a new chunk joins a short queue, so that about 500 lines are held at the most,
// yet early enough that the host can answer while the rest are printed.
constexpr long kFetchLowWater = 100;

// A string resource.
CString PrintText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

} // namespace

// --- Printer error reports -----------------------------------------------------------------------

void CDCErrorReport::ReportPrinterError(UINT prefix, int code)
{
    AfxMessageBox(PrinterErrorText(prefix, code), MB_OK | MB_ICONEXCLAMATION);
}

// The text is kept even when it is also shown, so LastReport holds the last failure in both modes.
void CDCErrorReport::Report(UINT prefix, int code)
{
    fLastReport = PrinterErrorText(prefix, code);
    if (!fQuiet)
        AfxMessageBox(fLastReport, MB_OK | MB_ICONEXCLAMATION);
}

CString CDCErrorReport::PrinterErrorText(UINT prefix, int code)
{
    CString text = PrintText(prefix);
    text += " ";
    // The codes count down while the string ids count up: -1 gives 284 + 1 = 285 and -5 gives 289.
    // Any other code is put as a number into string 151.
    if (code >= -5 && code <= -1) {
        text += PrintText(static_cast<UINT>(284 - code));
    } else {
        CString other;
        other.Format(PrintText(kStrPrinterErrorOther), code);
        text += other;
    }
    return text;
}

int CDCErrorReport::StartDocA(const char* name)
{
    // A missing device context counts as error -1, here and in the three calls below, so the
    // caller needs no check of its own.
    const int result = fDC ? fDC->StartDoc(name) : -1;
    if (result < 0)
        Report(kStrStartDocFailed, result);
    return result;
}

int CDCErrorReport::StartPage()
{
    const int result = fDC ? fDC->StartPage() : -1;
    if (result < 0)
        Report(kStrStartPageFailed, result);
    return result;
}

int CDCErrorReport::EndPage()
{
    const int result = fDC ? fDC->EndPage() : -1;
    if (result < 0)
        Report(kStrEndPageFailed, result);
    return result;
}

int CDCErrorReport::EndDoc()
{
    const int result = fDC ? fDC->EndDoc() : -1;
    // -3 still goes back to the caller, which words the cancelling itself; LastReport is not
    // renewed for it.
    if (result < 0 && result != -3)
        Report(kStrEndDocFailed, result);
    return result;
}

// --- Line fetch of a host file -------------------------------------------------------------------

// Lines of a host file for the printer, a chunk at a time, without a progress window: the replies
// hand them to the print manager, which asks its document for the next step.
class CPrintLineFetch : public CGetFileLinesProcessMonitor {
public:
    // Hands itself to the base as the callback's data, which is how the static Deliver finds its
    // way back to the manager.
    CPrintLineFetch(CTarnvaleDoc* document, long first, long last, CPrintManager* manager)
        : CGetFileLinesProcessMonitor(document, first, last, &CPrintLineFetch::Deliver, this), fManager(manager)
    {
    }
    // Sends the first requests; false when none could be sent.
    bool Start()
    {
        MakeTracker(fDocument->GetConnection());
        // No request sent although lines are left means that the fetch is over before it began. A
        // range with nothing left to ask for is no failure.
        if (!RequestMoreLines() && fNextLine <= fLastLine)
            fEnded = true;
        return !fEnded || fNextLine > fLastLine;
    }
    // Ended without Complete is how NextLine recognises a fetch that stopped short: lines are
    // still left, but this fetch will bring no more of them.
    bool Ended() const { return fEnded || fNextLine > fLastLine; }
    bool Complete() const { return fNextLine > fLastLine; }
    void ProcessReceivedPacket(DWORD* message, long length) override
    {
        // The base handles the packet first, so that its lines are queued before a step looks for
        // them. FetchProgressed must stay last: a step run from it may reset or replace fFetch,
        // which destroys this object, so no member may be used after it.
        CGetFileLinesProcessMonitor::ProcessReceivedPacket(message, length);
        fManager->FetchProgressed();
    }

private:
    static bool Deliver(long line, const char* text, long length, void* data)
    {
        auto* self = static_cast<CPrintLineFetch*>(data);
        return self->fManager->TakeFetchedLine(line, text, length);
    }
    CPrintManager* fManager;
};

// --- Colours of the printed lines ----------------------------------------------------------------

// The language rules of a print see the print's lines; they colour only those the print owns and
// leave the document's cached lines as they are.
class CPrintColorHelper : public CLanguageAnalyzerHelper {
public:
    CPrintColorHelper(CPrintManager* manager, CTarnvaleDoc* document) : fManager(manager), fDocument(document) {}
    const TCoreRorudLine* GetLineReference(int32_t line) override { return fManager->PrintLineAt(line); }
    int32_t GetLineCount() override { return static_cast<int32_t>(fDocument->GetLineCount()); }
    void SetDivisionMarker(int32_t, int32_t, const char*) override {}
    // Takes over the runs: an owned line keeps them, and otherwise they are deleted here, or they
    // would leak.
    void SetRunInformation(int32_t line, CStyleRunList* runs) override
    {
        if (TCoreRorudLine* own = fManager->OwnedLineAt(line))
            own->SetRunInformation(runs);
        else
            delete runs;
    }
    void SetRunInformationChanged(int32_t) override {}
    CStyleRunList* GetRunInformation(int32_t line) override
    {
        TCoreRorudLine* own = fManager->OwnedLineAt(line);
        return own ? own->ModifyRunInformation() : nullptr;
    }
    void InvalidateRunInformation(int32_t, int32_t) override {}
    int32_t EarliestValidLineBefore(int32_t line, int32_t maxBack) override
    {
        int32_t earliest = line;
        for (int32_t n = line; n >= std::max(line - maxBack, 0) && GetLineReference(n); --n)
            earliest = n;
        return earliest;
    }
    void Attached() override {}
    void Detached() override {}

private:
    CPrintManager* fManager;
    CTarnvaleDoc* fDocument;
};

// --- Print manager -------------------------------------------------------------------------------

CPrintManager::CPrintManager(CTarnvaleDoc* document, const CKPageSetupDialog* setup, long first, long last,
                             TCharsetTranslator* translator, std::unique_ptr<CPrinterDC> dc)
    : fDocument(document), fDC(std::move(dc)), fReport(fDC.get()), fTranslator(translator),
      fWatchdog(std::make_unique<QObject>())
{
    // Without a page setup the options are off and each margin is 3600, half an inch.
    fHeadings = setup && setup->fPrintHeadings;
    fWrap = setup && setup->fWrapLongLines;
    fLineNumbers = setup && setup->fPrintLineNumbers;
    fColors = setup && setup->fColorPrinting;
    fMargins[0] = setup ? std::max(0L, setup->fTopMargin) : 3600;
    fMargins[1] = setup ? std::max(0L, setup->fLeftMargin) : 3600;
    fMargins[2] = setup ? std::max(0L, setup->fRightMargin) : 3600;
    fMargins[3] = setup ? std::max(0L, setup->fBottomMargin) : 3600;
    // The layout divides by it.
    fLinesPerPage = setup && setup->fLinesPerPage > 0 ? setup->fLinesPerPage : kDefaultLinesPerPage;
    if (first > last)
        std::swap(first, last);
    // Without a document this is -1, as for one with no lines. fLast is then below fFirst, and the
    // loops find nothing to print.
    const long lastLine = document ? document->GetLineCount() - 1 : -1;
    fFirst = std::max(0L, first);
    fLast = std::min(last, lastLine);
    fNext = fFirst;
    // A first page of 0 or less leaves both ends at 0, which means no page range. An end before
    // the start is raised to it: 5 to 0 becomes page 5 alone.
    if (fDC && fDC->GetFromPage() > 0) {
        fFromPage = fDC->GetFromPage();
        fToPage = std::max(fFromPage, fDC->GetToPage());
    }
    CLanguage* language = document ? document->GetLanguage() : nullptr;
    if (fColors && language && language->GetAnalyzer()) {
        fColorHelper = std::make_unique<CPrintColorHelper>(this, document);
        // A clone with a helper of its own, because the document's analyzer works through another
        // helper, and setting this one there would turn the screen's colouring to the print's
        // lines.
        fPrintAnalyzer.reset(language->GetAnalyzer()->Clone());
        fPrintAnalyzer->SetHelper(fColorHelper.get());
    }
}

CPrintManager::~CPrintManager()
{
    // The fetch goes first because its replies call into this manager; then the analyzer, which
    // still points to fColorHelper.
    fFetch.reset();
    fPrintAnalyzer.reset();
    if (fDC) {
        // The fonts and the pen are declared after fDC and so are destroyed before it. They have
        // to be selected out while they still exist.
        fDC->SelectObject(static_cast<CFont*>(nullptr));
        fDC->SelectObject(static_cast<CPen*>(nullptr));
        if (fJobStarted)
            fDC->AbortDoc();
    }
}

BOOL CPrintManager::DoPrintSetup(void* /*deviceMode*/)
{
    if (!fDC || !fDocument)
        return FALSE;
    // The printer tells its resolution once the job has begun: the job starts here.
    fJobName = JobNameFor(fDocument->GetUIName());
    // A second call lays the page out again but must not begin a second job.
    if (!fJobStarted) {
        if (fReport.StartDocA(fJobName) <= 0)
            return FALSE;
        fJobStarted = TRUE;
        // The pages' and the job's end failures are told as the print's failure, in one message.
        fReport.SetQuiet(true);
    }
    const int dpiX = fDC->GetDeviceCaps(LOGPIXELSX);
    const int dpiY = fDC->GetDeviceCaps(LOGPIXELSY);
    POINT page{}, offset{};
    // The resolutions are divisors below, so zero must not pass. When this returns FALSE the job
    // is already open; the destructor abandons it if nothing else ends it.
    if (dpiX <= 0 || dpiY <= 0 || fDC->Escape(GETPHYSPAGESIZE, &page) <= 0 || fDC->Escape(GETPRINTINGOFFSET, &offset) <= 0)
        return FALSE;
    // 1/7200 inch a pixel, kept as fractions so that fine printers do not divide by zero.
    const double d = 7200.0 / dpiX;
    // At 600 dots an inch this is 7200 / 600 = 12 units a pixel.
    const double f = 7200.0 / dpiY;
    fPerPixelY = f;
    // Margins count from the paper's edge, but drawing starts at the printable origin, so the
    // origin is taken off both ends. At 12 units a pixel, with margins of 3600, an origin of 100
    // and a page of 5100 pixels, low is (3600 - 1200) / 12 = 200 and high is 5100 - 300 - 100 =
    // 4700. A margin inside the unprintable strip gives 0.
    auto span = [](long margin1, long margin2, long size, long origin, double perPixel, int* low, int* high) {
        double lo = margin1 < origin * perPixel ? 0 : (margin1 - origin * perPixel) / perPixel;
        double hi = size - margin2 / perPixel - origin;
        if ((hi - lo) * perPixel < kThreeInches) {
            // Too narrow: three inches around where it was, not before the printable origin.
            lo = std::max(lo - ((kThreeInches - (hi - lo) * perPixel) / 2) / perPixel, 0.0);
            // Three inches at 12 units a pixel are 1800 pixels: an area from 1000 to 2200 lacks
            // 600, moves its start back by 300 and becomes 700 to 2500.
            hi = lo + kThreeInches / perPixel;
        }
        *low = static_cast<int>(lo);
        *high = static_cast<int>(hi);
    };
    span(fMargins[1], fMargins[2], page.x, offset.x, d, &fLeft, &fRight);
    span(fMargins[0], fMargins[3], page.y, offset.y, f, &fTop, &fBottom);

    const long usable = std::max(1, fBottom - fTop);
    // A line is at least about 480 units high, 1/15 inch; if the wanted count needs less, the
    // count gives way. With 6000 usable pixels at 12 units, 60 lines get 1200 units each, so 100
    // pixels; 200 lines would get 360, so the height becomes 40 pixels and the page holds 150.
    if (f * usable / fLinesPerPage > 479) {
        fLineHeight = static_cast<int>(usable / fLinesPerPage);
    } else {
        fLineHeight = std::max(1, static_cast<int>(480 / f));
        fLinesPerPage = std::max(1L, usable / fLineHeight);
    }
    fLineHeight = std::max(1, fLineHeight);

    // A heading needs about 1000 units above the text; with less, headings are turned off for the
    // whole print. Its height is what remains after a gap of 200, or 1200 once that reaches 1400.
    // With fTop 200 at 12 units, 2400 - 200 = 2200 gives 1200, a font of 100 pixels.
    if (fHeadings && f * fTop > 999) {
        const double h = f * fTop - 200 < 1400 ? f * fTop - 200 : 1200;
        LOGFONT heading{};
        heading.lfHeight = std::max(1, static_cast<int>(h / f));
        heading.lfWeight = 700;
        heading.lfPitchAndFamily = 38;
        std::strncpy(heading.lfFaceName, "Arial", LF_FACESIZE - 1);
        fHeadingFont = std::make_unique<CFont>();
        if (!fHeadingFont->CreateFontIndirect(&heading))
            return FALSE;
        // Puts the heading's lower edge 200 units above the text, which leaves room for the rule
        // that PrintPageHeader draws at 50.
        fHeadingY = static_cast<int>(fTop - 200 / f - h / f);
    } else {
        fHeadings = FALSE;
    }
    LOGFONT body{};
    body.lfHeight = fLineHeight;
    body.lfWeight = 400;
    body.lfPitchAndFamily = 5;
    std::strncpy(body.lfFaceName, "Courier New", LF_FACESIZE - 1);
    fBodyFont = std::make_unique<CFont>();
    if (!fBodyFont->CreateFontIndirect(&body))
        return FALSE;
    fPen = std::make_unique<CPen>(PS_SOLID, std::max(1, static_cast<int>(50 / f)), RGB(0, 0, 0));

    CFont* previous = fDC->SelectObject(fBodyFont.get());
    // The width of one blank stands for every column, so the layout holds only for a font whose
    // characters are all equally wide.
    fCharWidth = std::max(1, static_cast<int>(fDC->GetTextExtent(" ", 1).cx));
    fDC->SelectObject(previous);
    fColumns = std::max(1L, static_cast<long>((fRight - fLeft) / fCharWidth));
    // Line numbers take a gutter of 8 columns: the number ends at column 6, two blanks follow, and
    // wrapped rows start under the text. Without numbers, wrapped rows are indented by 4. Of 90
    // columns, 82 are left for each row with numbers; without them the first row has 90 and the
    // others 86.
    if (fLineNumbers) {
        fTextX = fLeft + 8 * fCharWidth;
        fTextColumns = std::max(1L, fColumns - 8);
        fNumberX = fLeft + 6 * fCharWidth;
        fContinuationX = fTextX;
        fContinuationColumns = fTextColumns;
    } else {
        fTextX = fLeft;
        fTextColumns = fColumns;
        fContinuationX = fLeft + 4 * fCharWidth;
        fContinuationColumns = std::max(1L, fColumns - 4);
    }
    return TRUE;
}

CString CPrintManager::JobNameFor(const CString& title)
{
    // A title of up to 31 characters stays whole. A longer one becomes 14 + 3 + 14, again 31.
    if (title.GetLength() < 32)
        return title;
    return title.Left(14) + "..." + title.Right(14);
}

BOOL CPrintManager::StartPrinting()
{
    // The body font exists only after DoPrintSetup has got that far, so this also refuses a print
    // that was not set up.
    if (!fDC || !fDocument || !fBodyFont)
        return FALSE;
    const CString title = fDocument->GetUIName();
    CDateTime now;
    now.SetCurrent();
    const CString date = now.FmtShortDateTime();
    fHeading = date + "   " + title;
    if (fHeadings && fHeadingFont) {
        // A heading that does not fit loses characters from the middle of the title.
        CFont* previous = fDC->SelectObject(fHeadingFont.get());
        CString shortened = title;
        CString candidate = fHeading + " 000";
        // Each round takes one character from the middle and puts dots there: "abcdef" becomes
        // "abcef", shown as "ab...cef". The zeros hold room for the page number. The loop ends
        // when the heading fits or the title is used up.
        while (fDC->GetTextExtent(candidate, candidate.GetLength()).cx > fRight && !shortened.IsEmpty()) {
            const int middle = shortened.GetLength() / 2;
            shortened = shortened.Left(middle) + shortened.Mid(middle + 1);
            const int half = shortened.GetLength() / 2;
            fHeading = date + "   " + shortened.Left(half) + "..." + shortened.Mid(half);
            candidate = fHeading + "000000";
        }
        fDC->SelectObject(previous);
    }
    if (!fJobStarted) {
        if (fReport.StartDocA(fJobName) <= 0)
            return FALSE;
        fJobStarted = TRUE;
        fReport.SetQuiet(true);
    }
    if (!BeginPage())
        return FALSE;
    bool full = false;
    if (ContinuePrinting(&full))
        return TRUE;
    // A range that the first batch held has been printed and its job ended: the print started
    // (and is done). A failure leaves the job open, or abandoned with its reason; a range after
    // the last page prints nothing.
    return !fJobStarted && fFailure.IsEmpty() && !(fFromPage > 0 && fPagesPrinted == 0) ? TRUE : FALSE;
}

BOOL CPrintManager::BeginPage()
{
    // Pages outside the range are laid out like the others but drawn nowhere.
    const long page = fPageCount + 1;
    // Pages are counted from the start of the print, whether drawn or not. For the range 2 to 3,
    // page 1 is skipped, 2 and 3 are opened, and page 4 sets fRangeDone. That also returns TRUE
    // with no page open, so callers must look at fRangeDone before they draw.
    if (fToPage > 0 && page > fToPage) {
        fRangeDone = TRUE;
        return TRUE;
    }
    fSkipping = fFromPage > 0 && page < fFromPage;
    if (!fSkipping) {
        if (fReport.StartPage() <= 0) {
            CString reason;
            reason.Format(kPageFailed, fDocument->GetUIName().GetString(), page, fReport.LastReport().GetString());
            Fail(reason);
            return FALSE;
        }
        fPageOpen = TRUE;
        ++fPagesPrinted;
    }
    // Set before the heading is printed, which shows this number.
    fPageCount = page;
    if (fHeadings && !fSkipping)
        PrintPageHeader();
    fLinesOnPage = 0;
    fY = fTop;
    return TRUE;
}

BOOL CPrintManager::NextPage()
{
    return EndPage() && BeginPage();
}

CDC* CPrintManager::Target() const { return fSkipping ? nullptr : fDC.get(); }

BOOL CPrintManager::EndPage()
{
    if (!fPageOpen)
        return TRUE;   // a page left out of the range
    // Cleared before the call, so that a page whose end fails is not ended a second time.
    fPageOpen = FALSE;
    const int result = fReport.EndPage();
    if (result < 0) {
        fLastError = result;
        CString reason;
        reason.Format(kPageFailed, fDocument->GetUIName().GetString(), fPageCount, fReport.LastReport().GetString());
        Fail(reason);
        return FALSE;
    }
    return TRUE;
}

void CPrintManager::Fail(const CString& reason, bool cancelled)
{
    // A later failure, often only a result of the first, must not replace its reason.
    if (fFailure.IsEmpty()) {
        fFailure = reason;
        fCancelled = cancelled;
    }
    fFetch.reset();
    if (fJobStarted && fDC) {
        // The pages printed so far are no print of what was asked for: a PDF file goes.
        fDC->AbortDoc();
        // From here on ContinuePrinting returns at once, and neither EndPrinting nor the
        // destructor touches the job again.
        fJobStarted = FALSE;
    }
    fPageOpen = FALSE;
}

CString CPrintManager::GetFailure(bool* cancelled) const
{
    if (cancelled)
        *cancelled = fCancelled;
    return fFailure;
}

// May run in the middle of a step, when a page fills up. The font, the alignment and the colour
// are put back because ContinuePrinting sets font and alignment only once for the whole batch.
void CPrintManager::PrintPageHeader()
{
    if (!fHeadingFont || !fPen)
        return;
    const int ruleY = static_cast<int>(fTop - 50 / fPerPixelY);
    CPen* previousPen = fDC->SelectObject(fPen.get());
    fDC->MoveTo(fLeft, ruleY);
    fDC->LineTo(fRight, ruleY);
    fDC->SelectObject(previousPen);
    CFont* previous = fDC->SelectObject(fHeadingFont.get());
    const COLORREF color = fDC->SetTextColor(RGB(0, 0, 0));
    const UINT align = fDC->SetTextAlign(TA_LEFT | TA_TOP);
    fDC->SetBkMode(TRANSPARENT);
    fDC->TextOut(fLeft, fHeadingY, fHeading);
    CString number;
    number.Format("%ld", fPageCount);
    fDC->SetTextAlign(TA_RIGHT | TA_TOP);
    fDC->TextOut(fRight, fHeadingY, number);
    fDC->SetTextAlign(align);
    fDC->SetTextColor(color);
    fDC->SelectObject(previous);
}

// Called once a line, so wrapped rows carry no number. The number is set to end at fNumberX, and
// the left alignment is restored for the text that follows.
void CPrintManager::RenderLineNumber(long line)
{
    if (!fLineNumbers || fSkipping)
        return;
    CString number;
    number.Format("%ld", line + 1);
    const UINT align = fDC->SetTextAlign(TA_RIGHT | TA_TOP);
    const COLORREF color = fDC->SetTextColor(RGB(0, 0, 0));
    fDC->TextOut(fNumberX, fY, number);
    fDC->SetTextColor(color);
    fDC->SetTextAlign(align);
}

int CPrintManager::RowsFor(long expanded) const
{
    if (!fWrap || expanded <= fTextColumns)
        return 1;
    // The division rounds up. With 90 columns in the first row and 86 in the others, a width of
    // 200 gives 1 + (110 + 85) / 86 = 3 rows.
    return 1 + static_cast<int>((expanded - fTextColumns + fContinuationColumns - 1) / fContinuationColumns);
}

bool CPrintManager::TakeFetchedLine(long line, const char* text, long length)
{
    auto value = std::make_unique<TCoreRorudLine>(static_cast<int>(length), text);
    if (CLanguage* language = fDocument ? fDocument->GetLanguage() : nullptr)
        language->UnpackPhysicalLine(value.get());
    // Lines have to be added in ascending order: NextLine looks only at the front, and OwnedLineAt
    // reckons a line's place from the front's number.
    fFetched.emplace_back(line, std::move(value));
    return true;
}

void CPrintManager::FetchProgressed()
{
    if (fDocument)
        fDocument->ResumePrinting();
}

TCoreRorudLine* CPrintManager::OwnedLineAt(long line) const
{
    // fCurrent carries no number of its own; it belongs to fNext. Whoever changes fNext must have
    // moved fCurrent away first.
    if (line == fNext && fCurrent)
        return fCurrent.get();
    if (line == fPreviousLine && fPrevious)
        return fPrevious.get();
    if (!fFetched.empty()) {
        const long at = line - fFetched.front().first;
        if (at >= 0 && at < static_cast<long>(fFetched.size()) && fFetched[static_cast<size_t>(at)].first == line)
            return fFetched[static_cast<size_t>(at)].second.get();
    }
    return nullptr;
}

const TCoreRorudLine* CPrintManager::PrintLineAt(long line) const
{
    if (const TCoreRorudLine* own = OwnedLineAt(line))
        return own;
    if (!fDocument || line < 0 || line >= fDocument->GetLineCount())
        return nullptr;
    return fDocument->GetLineReference(line);
}

void CPrintManager::StartFetch(long from)
{
    if (from > fLast)
        return;
    const long to = std::min(fLast, from + kFetchChunk - 1);
    fFetch = std::make_unique<CPrintLineFetch>(fDocument, from, to, this);
    fFetchEnd = to;
    fFetch->Start();
}

const TCoreRorudLine* CPrintManager::NextLine(bool* failed)
{
    *failed = false;
    // Lines that were printed from the document's cache may have been fetched too; the stale ones
    // must go, or the front would never match fNext.
    while (!fFetched.empty() && fFetched.front().first < fNext)
        fFetched.pop_front();
    CKServerConnection* connection = fDocument->IsServerDocument() ? fDocument->GetConnection() : nullptr;
    const bool lost = connection && (connection->IsErrorTerminated() || !connection->IsActive());
    // A lost connection does not end the print at once: lines in the document's cache are still
    // printed, and the first one missing there fails it.
    if (!fDocument->IsServerDocument() || fDocument->IsDisconnected() || !connection || lost) {
        if (fDocument->IsServerDocument() && !fDocument->GetLineReference(fNext)) {
            // A host file whose connection is gone brings no more lines.
            *failed = true;
            return nullptr;
        }
        fDocument->GetLinesIntoCache(fNext, 15, 0);
        const TCoreRorudLine* line = fDocument->GetLineReference(fNext);
        *failed = line == nullptr;
        return line;
    }
    // A host file: the cached copy (with its colours) when there is one, else the fetch's. The
    // fetch keeps a few hundred lines ahead and no more.
    const TCoreRorudLine* line = fDocument->GetLineReference(fNext);
    if (!line && !fFetched.empty() && fFetched.front().first == fNext) {
        // The line moves from the queue to fCurrent, so the print owns it and may colour it; the
        // pointer returned holds until fCurrent is replaced.
        fCurrent = std::move(fFetched.front().second);
        fFetched.pop_front();
        line = fCurrent.get();
    }
    const bool idle = !fFetch || fFetch->Ended();
    const bool refused = fFetch && fFetch->Ended() && !fFetch->Complete();
    if (idle && !refused && fFetchEnd < fLast && static_cast<long>(fFetched.size()) < kFetchLowWater)
        StartFetch(std::max(fNext + (line ? 1 : 0), fFetchEnd + 1));
    if (!line && refused)
        *failed = true;   // the host refused the lines, or the connection failed
    return line;
}

// FALSE means that there is no further step, whether the print is finished or failed; after a
// failure GetFailure holds the reason. TRUE asks for another call.
BOOL CPrintManager::ContinuePrinting(bool* fullBatch)
{
    if (fullBatch)
        *fullBatch = false;
    if (!fDC || !fJobStarted)
        return FALSE;
    CLanguage* language = fDocument->GetLanguage();
    fDC->SelectObject(fBodyFont.get());
    const UINT align = fDC->SetTextAlign(TA_LEFT | TA_TOP);
    fDC->SetBkMode(TRANSPARENT);
    int printed = 0;
    bool ok = true;
    while (printed < fBatch && fNext <= fLast) {
        bool failed = false;
        const TCoreRorudLine* line = NextLine(&failed);
        if (!line) {
            // A null line that has not failed is only late: the step ends with what it has printed
            // and returns TRUE. The timer is tied to fWatchdog, so it does not fire once the
            // manager is destroyed.
            ok = !failed;
            if (failed) {
                CString reason;
                reason.Format(kLinesFailed, fDocument->GetUIName().GetString(), fNext + 1);
                Fail(reason);
            }
            // Waiting for host lines: look again in a while, so that a connection that failed
            // meanwhile ends the print instead of leaving it waiting.
            if (ok && fWatchdog)
                QTimer::singleShot(500, fWatchdog.get(), [this] { FetchProgressed(); });
            break;
        }
        if (fPrintAnalyzer && !line->GetRunInformation()) {
            // A line without colours (fetched for the print, or never shown): the print
            // colours its own copy by the language rules, as the screen would.
            if (line != fCurrent.get()) {
                // The helper gives colours only to lines the print owns, so a line from the
                // document's cache is copied first.
                fCurrent = std::make_unique<TCoreRorudLine>(*line);
                line = fCurrent.get();
            }
            // Runs after fCurrent is set, since the analyzer reaches line fNext through the helper
            // and would otherwise have its colours thrown away.
            fPrintAnalyzer->ScrollChange(static_cast<int32_t>(fNext), 1);
        }
        CString text = line->GetText();
        if (fTranslator)
            text = fTranslator->ToWindows(text.GetString(), text.GetLength());
        // A page is full by height or by count, whichever comes first. With a line height of 100
        // and fBottom 6200, a row at 6100 still fits, as its last pixel is 6199.
        if (fY + fLineHeight - 1 >= fBottom || fLinesOnPage >= fLinesPerPage) {
            if (!NextPage()) {
                ok = false;
                break;
            }
            if (fRangeDone)
                break;
        }
        std::unique_ptr<CStyleRunList> runs;
        if (fColors && line->GetRunInformation())
            runs = std::make_unique<CStyleRunList>();
        TPrintLineContext* context = nullptr;
        if (language)
            language->PrepareLineForPrinting(line, text.GetString(), text.GetLength(), &context, runs.get());
        // Without a context the width is 0, which makes one row; the text is then drawn plainly in
        // black.
        const long width = context ? CLanguage::PrintLineLength(context) : 0;
        const int rows = RowsFor(width);
        if (rows > 1) {
            const long room = fLinesPerPage - fLinesOnPage;
            // Keeps a wrapped line from leaving a lone row at the foot of the page: it needs room
            // for two rows, and a line of exactly four needs room for three. With 58 of 60 rows
            // used, a line of four rows moves to the next page and one of three stays.
            const bool roomy = room > 1 && (rows - 1 != 3 || room > 2);
            // A line at the top of a page is not moved, or a page of one row would be left empty.
            // NextPage may also end the range, which is no failure. Leaving here skips the end of
            // the loop, so the context is deleted on the spot.
            if ((!roomy && fLinesOnPage > 0 && !NextPage()) || fRangeDone) {
                ok = !fRangeDone ? false : ok;
                if (language)
                    language->DeleteLineContext(context);
                break;
            }
        }
        // Comes after both page checks, so that the number stands on the same page as the line's
        // first row.
        RenderLineNumber(fNext);
        long column = 0;
        int x = fTextX;
        long columns = fTextColumns;
        for (int row = 0; ok; ++row) {
            // The first row has its place from the checks above; only the rows after it can run
            // over the page.
            if (row > 0 && (fY + fLineHeight - 1 >= fBottom || fLinesOnPage >= fLinesPerPage)) {
                if (!NextPage()) {
                    ok = false;
                    break;
                }
                if (fRangeDone)
                    break;
            }
            long done = 0;
            // On a skipped page the renderer gets a null target but is still called, because the
            // columns it returns decide where the next row starts and so where pages break.
            if (language && context) {
                done = language->RenderLineForPrinting(Target(), x, fY, fRight, context, column,
                                                       fWrap ? columns : width, runs.get(), fCharWidth);
            } else if (row == 0 && !fSkipping) {
                fDC->SetTextColor(RGB(0, 0, 0));
                fDC->TextOut(x, fY, text);
            }
            fY += fLineHeight;
            ++fLinesOnPage;
            column += done;
            // A renderer that takes no columns would keep the loop going for ever, so zero ends
            // the line too.
            if (!fWrap || done <= 0 || column >= width)
                break;
            x = fContinuationX;
            columns = fContinuationColumns;
        }
        if (language)
            language->DeleteLineContext(context);
        // The line stays at hand while the next one is coloured.
        fPrevious = std::move(fCurrent);
        // -1 when the line belonged to the document's cache: fPrevious is then empty, and
        // PrintLineAt looks in that cache instead.
        fPreviousLine = fPrevious ? fNext : -1;
        if (!ok || fRangeDone)
            break;
        ++fNext;
        ++printed;
    }
    fDC->SetTextAlign(align);
    fDC->SelectObject(static_cast<CFont*>(nullptr));
    if (!ok)
        return FALSE;
    if (fNext > fLast || fRangeDone) {
        // After a page range no page is open here, since NextPage ended the last one before it
        // found the range done.
        if (fPageOpen && !EndPage())
            return FALSE;
        fFetch.reset();
        if (fFromPage > 0 && fPagesPrinted == 0) {
            // The range starts after the last page: no empty job goes to the printer.
            fDC->AbortDoc();
            fJobStarted = FALSE;
            CString message;
            message.Format(kNothingInRange, fPageCount, fFromPage);
            AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        const int ended = fReport.EndDoc();
        // Cleared before Fail can run, so that a job already ended is not abandoned as well.
        fJobStarted = FALSE;
        if (ended < 0) {
            CString reason;
            if (ended == -3)
                reason.Format(kJobCancelled, fDocument->GetUIName().GetString());
            else
                reason.Format(kJobFailed, fDocument->GetUIName().GetString(), fReport.LastReport().GetString());
            Fail(reason, ended == -3);
        }
        return FALSE;
    }
    // All other ways out have returned by now, so false means that the step stopped early to wait
    // for host lines.
    if (fullBatch)
        *fullBatch = printed == fBatch;
    return TRUE;
}

void CPrintManager::EndPrinting()
{
    fFetch.reset();
    // Nothing is left to end when ContinuePrinting has finished the job or Fail has abandoned it.
    if (!fJobStarted)
        return;
    if (fPageOpen)
        EndPage();
    fReport.EndDoc();
    fJobStarted = FALSE;
}

void CPrintManager::AbortPrinting()
{
    EndPrinting();
}

int CPrintManager::PercentComplete() const
{
    // A single line would make the divisor zero, so it tells 0, as an empty range does.
    if (fFirst >= fLast)
        return 0;
    return static_cast<int>((fNext - fFirst) * 100 / (fLast - fFirst));
}
