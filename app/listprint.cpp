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

// The text cut into pieces of at most width characters, each broken after its last blank where
// there is one; the blanks at a break are dropped. An empty text is one empty piece.
std::vector<CString> Wrapped(const CString& text, int width)
{
    std::vector<CString> pieces;
    width = std::max(1, width);
    int start = 0;
    const int length = text.GetLength();
    while (length - start > width) {
        int end = start + width;
        int cut = end;
        for (int i = end; i > start; --i)
            if (text[i] == ' ') {
                cut = i;
                break;
            }
        int next = cut;
        while (cut > start && text[cut - 1] == ' ')
            --cut;
        if (cut == start)
            cut = next = end;   // nothing but blanks before the break: cut the word
        while (next < length && text[next] == ' ')
            ++next;
        pieces.push_back(text.Mid(start, cut - start));
        start = next;
    }
    if (start < length || pieces.empty())
        pieces.push_back(text.Mid(start));
    return pieces;
}

} // namespace

CString ListingPrintDate() { return CTime::GetCurrentTime().Format("%B %d, %Y %H:%M:%S"); }

void PrintListing(CWnd* parent, const char* jobName, const std::vector<CString>& lines)
{
    CPrintDialog dialog(FALSE, PD_ALLPAGES | PD_NOPAGENUMS | PD_NOSELECTION | PD_HIDEPRINTTOFILE, parent);
    dialog.SetDocumentName(jobName);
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
    // The rows to draw: a text wider than the space it has goes on in the same column on the rows
    // below, so that nothing runs past the right margin.
    struct TRow {
        CString label, value;
        bool hasValue;
    };
    std::vector<TRow> rows;
    const int width = std::max(1, charsPerLine);
    const int valueWidth = std::max(1, width - kValueColumn);
    for (const CString& line : lines) {
        const int tab = line.Find('\t');
        const std::vector<CString> labels = Wrapped(tab < 0 ? line : line.Left(tab), width);
        for (size_t i = 0; i + 1 < labels.size(); ++i)
            rows.push_back({labels[i], CString(), false});
        if (tab < 0) {
            rows.push_back({labels.back(), CString(), false});
            continue;
        }
        const std::vector<CString> values = Wrapped(line.Mid(tab + 1), valueWidth);
        for (size_t i = 0; i < values.size(); ++i)
            rows.push_back({i == 0 ? labels.back() : CString(), values[i], true});
    }
    int onPage = 0;
    for (const TRow& row : rows) {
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
        if (!row.label.IsEmpty())
            dc->TextOut(left, y, row.label);
        if (row.hasValue)
            dc->TextOut(left + kValueColumn * charWidth, y, row.value);
        ++onPage;
    }
    dc->SelectObject(previous);
    if (report.EndPage() > 0)
        report.EndDoc();
    else
        dc->AbortDoc();
}
