#include "app/listprint.h"

#include "foundation/utilprint.h"
#include "platform/core/ctimeval.h"
#include "platform/ui/cprint.h"
#include "view/printmgr.h"

#include <algorithm>
#include <memory>

namespace {

constexpr long kHalfInch = 3600;   // hundredths of a point
constexpr int kValueColumn = 24;    // characters from the left margin

} // namespace

CString ListingPrintDate() { return CTime::GetCurrentTime().Format("%B %d, %Y %H:%M:%S"); }

void PrintListing(CWnd* parent, const char* jobName, const std::vector<CString>& lines)
{
    CPrintDialog dialog(FALSE, PD_ALLPAGES | PD_NOPAGENUMS | PD_NOSELECTION | PD_HIDEPRINTTOFILE, parent);
    if (dialog.DoModal() != IDOK)
        return;
    CPrinterDC* dc = dialog.GetPrinterDC();
    CDCErrorReport report(dc);
    if (!dc || report.StartDocA(jobName) <= 0)
        return;
    int linesPerPage = 60, charsPerLine = 0, left = 0, top = 0, charWidth = 0, lineHeight = 0;
    std::unique_ptr<CFont> font(SetForUtilityPrint(dc, kHalfInch, kHalfInch, kHalfInch, kHalfInch, &linesPerPage,
                                                   &charsPerLine, &left, &top, &charWidth, &lineHeight));
    if (!font || report.StartPage() <= 0) {
        dc->AbortDoc();
        return;
    }
    CFont* previous = dc->SelectObject(font.get());
    auto prepare = [&] {
        dc->SelectObject(font.get());
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(RGB(0, 0, 0));
        dc->SetTextAlign(TA_LEFT | TA_TOP);
    };
    prepare();
    int onPage = 0;
    for (const CString& line : lines) {
        if (onPage >= std::max(1, linesPerPage)) {
            if (report.EndPage() <= 0 || report.StartPage() <= 0) {
                dc->SelectObject(previous);
                dc->AbortDoc();
                return;
            }
            prepare();
            onPage = 0;
        }
        const int y = top + onPage * lineHeight;
        const int tab = line.Find('\t');
        dc->TextOut(left, y, tab < 0 ? line : line.Left(tab));
        if (tab >= 0)
            dc->TextOut(left + kValueColumn * charWidth, y, line.Mid(tab + 1));
        ++onPage;
    }
    dc->SelectObject(previous);
    if (report.EndPage() > 0)
        report.EndDoc();
    else
        dc->AbortDoc();
}
