// The directory browser's display: the owner-drawn rows of its list, the column titles above it,
// choosing the sort order with the mouse, and printing the listing.
#include "host/drectory.h"

#include "foundation/datetime.h"
#include "foundation/filecode.h"
#include "foundation/utilprint.h"
#include "host/bitmappanel.h"
#include "host/hostservices.h"
#include "platform/core/ctimeval.h"
#include "platform/ui/cprint.h"
#include "platform/ui/surface.h"
#include "resources/strings.h"

#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <cstring>

namespace {

constexpr UINT IDS_TITLE_NAME = 213;
constexpr UINT IDS_TITLE_DATE = 214;
constexpr UINT IDS_TITLE_SIZE = 216;
constexpr UINT IDS_TITLE_TYPE = 320;
constexpr UINT IDS_ENTRY_NOT_RETRIEVED = 188;
constexpr UINT IDS_PRINT_FAILED = 12031;
constexpr UINT IDB_SORT_ASCENDING = 154;
constexpr UINT IDB_SORT_DESCENDING = 155;
constexpr int kTitleHeight = 21;     // from 20 above the list's top to 1 below it
constexpr int kIndicatorSize = 17;
constexpr int kRowHeight = 18;
constexpr int kShownNameLimit = 255;
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGrey192 = RGB(192, 192, 192);
constexpr COLORREF kGrey224 = RGB(224, 224, 224);
constexpr COLORREF kDarkEdge = RGB(64, 64, 64);
constexpr COLORREF kDirectoryBlue = RGB(0, 0, 192);
constexpr const char* kPrintDocumentName = "Yarlo File Directory";

// The table is built on the first call and shared from then on, so painting a row only looks a
// code up and never builds the table again.
const CFilecode& Filecodes()
{
    static const CFilecode table;
    return table;
}

// Null when the control is missing or is not a QListWidget, so callers test the result before
// using it. The const_cast lets const methods such as RowGrey reach the list.
QListWidget* ListWidget(const CDirectoryDialog* browser)
{
    CWnd* list = const_cast<CDirectoryDialog*>(browser)->GetDlgItem(IDC_DIR_LIST);
    return list ? qobject_cast<QListWidget*>(list->GetWidget()) : nullptr;
}

int ScrollBarExtent()
{
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void Line(CDC* dc, int x1, int y1, int x2, int y2, COLORREF color)
{
    CPen pen(PS_SOLID, 1, color);
    // The previous pen is put back before returning, because the new pen is a local that is
    // destroyed here and must not stay selected in the DC.
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(x1, y1);
    dc->LineTo(x2, y2);
    dc->SelectObject(old);
}

} // namespace

// A name from the host as the list and the print show it: control bytes become "?", and a name
// too long to read is cut with "...".
CString ShownDirectoryName(const char* name)
{
    CString text;
    int length = 0;
    // A null name gives an empty text. The bytes are read as unsigned because a signed char of
    // 0x80 or above would be negative, pass the "< 0x20" test and turn accented letters into "?".
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p; ++p, ++length) {
        // The test comes before the character is added: a name of exactly 255 bytes is shown
        // whole, while one of 256 or more gives its first 255 followed by the dots, 258 characters
        // in all.
        if (length == kShownNameLimit) {
            text += "...";
            break;
        }
        text += (*p < 0x20 || *p == 0x7F) ? '?' : static_cast<char>(*p);
    }
    return text;
}

// The short date and time of an entry (both empty when it has no date).
void DirectoryEntryWhen(const stRemoteDirectoryEntry* entry, CString* date, CString* time)
{
    // Both results are cleared first, so each early return leaves them empty. A date that SetDate
    // does not accept empties both columns; a time that is not accepted empties only the time.
    date->Empty();
    time->Empty();
    if (entry->date == 0)
        return;
    CDateTime moment;
    if (moment.SetDate(static_cast<long>(entry->date), "CCYYMMDD") != 1)
        return;
    // The date is formatted after this step, not before it, so date and time are both read from
    // the moment as SetTimeGMT leaves it.
    if (moment.SetTimeGMT(static_cast<long>(entry->time), "HHMMSS") == 1)
        *time = moment.FmtShortTime();
    *date = moment.FmtShortDate();
}

// Draws the rows of the list through the browser.
class CDirectoryRowDelegate : public QStyledItemDelegate {
public:
    // The parent given to Qt owns the delegate and deletes it with the list. The browser is only
    // pointed at, so it has to outlive the painting.
    CDirectoryRowDelegate(CDirectoryDialog* browser, QObject* parent) : QStyledItemDelegate(parent), fBrowser(browser) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The painter is shared by all rows of the view. Saving and restoring it keeps the font,
        // colours and clipping set for one row out of the next.
        painter->save();
        CDC dc(painter);
        const QRect r = option.rect;
        // QRect::right() and bottom() name the last pixel inside, while a RECT ends one past it: a
        // row 100 wide starting at 0 has right() 99 and becomes 0 to 100.
        fBrowser->DrawDirectoryListItem(&dc, RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, index.row(),
                                        (option.state & QStyle::State_Selected) != 0);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // The height is the same for each row, as setUniformItemSizes in MakeDisplay requires. The
        // width of 1 asks for no more room than the viewport has; painting takes its columns from
        // the browser instead.
        return QSize(1, kRowHeight);
    }

private:
    CDirectoryDialog* fBrowser;
};

// The bar of column titles above the list; clicks on it choose the sort order.
class CDirectoryTitleBar : public CWnd {
public:
    explicit CDirectoryTitleBar(CDirectoryDialog* browser) : fBrowser(browser)
    {
        // The surface calls back into the browser, which holds the columns and the sort order; the
        // bar itself keeps no copy of either.
        fSurface.fOnPaint = [this](CDC& dc, const RECT&) { fBrowser->PaintTitles(&dc); };
    }
    bool TranslateWidgetEvent(QEvent* event) override
    {
        // Qt delivers a double click as a press followed by a MouseButtonDblClick. The browser
        // therefore first gets a single click, which asks for direction 1, and then a second call
        // that changes it to 2.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                // The mouse position is relative to the bar, but HandleButtonDown works in dialog
                // coordinates. With the bar at left 10, a click 50 pixels into it is passed on as
                // x 60.
                const CRect bar = fBrowser->GetListboxTitleRect();
                const QPoint at = mouse->position().toPoint();
                fBrowser->HandleButtonDown(POINT{bar.left + at.x(), bar.top + at.y()},
                                           event->type() == QEvent::MouseButtonDblClick);
                return true;
            }
        }
        if (fSurface.HandleEvent(event))
            return true;
        return CWnd::TranslateWidgetEvent(event);
    }
    void Invalidate() { fSurface.InvalidateRect(nullptr); }

private:
    CDirectoryDialog* fBrowser;
    CWindowSurface fSurface{this};
};

// The sort-direction arrow; a click reverses the direction.
class CSortIndicator : public CBitmapPanel {
public:
    explicit CSortIndicator(CDirectoryDialog* browser) : fBrowser(browser) {}
    bool TranslateWidgetEvent(QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            // The arrow asks for the opposite of the current direction and leaves fSortDirection
            // alone. The command is posted, so it is handled after this mouse event has returned.
            fBrowser->PostMessage(WM_COMMAND, fBrowser->GetSortDirection() == 1 ? ID_DIR_SORT_DESCENDING
                                                                                : ID_DIR_SORT_ASCENDING);
            return true;
        }
        return CBitmapPanel::TranslateWidgetEvent(event);
    }

private:
    CDirectoryDialog* fBrowser;
};

// ---------------------------------------------------------------------------------------------
// Layout

void CDirectoryDialog::MakeDisplay()
{
    QListWidget* list = ListWidget(this);
    if (list) {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setItemDelegate(new CDirectoryRowDelegate(this, list));
        list->setUniformItemSizes(true);
    }
    // The list moves down to make room for its titles.
    RECT listRect = GetDlgItemRect(IDC_DIR_LIST);
    RECT pathRect = GetDlgItemRect(IDC_DIR_PATH);
    // The bar begins 20 above the list and has to stay 2 below the path. With the path ending at
    // 40 and the list starting at 45, down is 17: the list moves to 62 and the bar runs from 42 to
    // 63. The list loses the same 17 in height, so its bottom edge stays where it was.
    if (listRect.top - kTitleHeight < pathRect.bottom + 2) {
        const int down = pathRect.bottom + 2 + kTitleHeight - 1 - listRect.top;
        MoveDlgItem(IDC_DIR_LIST, listRect.left, listRect.top + down);
        if (CWnd* l = GetDlgItem(IDC_DIR_LIST); l && l->GetWidget())
            l->GetWidget()->resize(listRect.right - listRect.left, listRect.bottom - listRect.top - down);
    }
    fTitleBar = new CDirectoryTitleBar(this);
    const CRect title = GetListboxTitleRect();
    fTitleBar->Create(nullptr, "", WS_CHILD | WS_VISIBLE, title, this, 0);
    // The sort-direction arrow sits at the list's right edge, over the bar's right end.
    fSortIndicator = new CSortIndicator(this);
    // This has to run between the two creations: it fills fSortIndicatorRect, which the next
    // Create needs, and it passes over the arrow while that has no widget.
    CalculateDisplayLayout();
    // The order of the bitmaps fixes the states: 0 is ascending and 1 descending, as the SetState
    // calls here and in PaintTitles expect.
    const UINT arrows[2] = {IDB_SORT_ASCENDING, IDB_SORT_DESCENDING};
    fSortIndicatorMade = fSortIndicator->Create(fSortIndicatorRect, this, 0) && fSortIndicator->LoadBitmaps(arrows, 2);
    if (fSortIndicatorMade)
        fSortIndicator->SetState(fSortDirection == 1 ? 0 : 1);
}

void CDirectoryDialog::DropDisplay()
{
    // The pointers are cleared as well as deleted because layout, painting and InvalidateTitles
    // test them, and ListFont makes a new font when it finds none. A second call is harmless.
    delete fTitleBar;
    fTitleBar = nullptr;
    delete fSortIndicator;
    fSortIndicator = nullptr;
    delete fListFont;
    fListFont = nullptr;
}

CFont* CDirectoryDialog::ListFont()
{
    // The font is made on first use and kept until it is dropped, so a different choice in the
    // host services shows only after that. The built-in description serves when no font is chosen
    // or the chosen one cannot be created.
    if (!fListFont) {
        fListFont = new CFont;
        const LOGFONT* chosen = GetHostServices().GetDirectoryFont();
        LOGFONT system{};
        system.lfHeight = -13;
        system.lfWeight = 400;
        // The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the
        // face name stays terminated.
        std::strncpy(system.lfFaceName, "MS Sans Serif", LF_FACESIZE - 1);
        if (!chosen || !fListFont->CreateFontIndirect(chosen))
            fListFont->CreateFontIndirect(&system);
    }
    return fListFont;
}

void CDirectoryDialog::CalculateDisplayParameters()
{
    // A small off-screen image is enough, since it is only used to measure the font. The lower
    // limits keep the sizes positive even if the metrics come back as 0.
    CImageDC dc(8, 8);
    dc.SelectObject(ListFont());
    TEXTMETRIC metrics{};
    dc.GetTextMetrics(&metrics);
    fLineHeight = std::max(12, static_cast<int>(metrics.tmHeight) + 3);
    fAveCharWidth = std::max(1, static_cast<int>(metrics.tmAveCharWidth));
    fDigitWidth = std::max(1, static_cast<int>(dc.GetTextExtent("0", 1).cx));
}

void CDirectoryDialog::CalculateDisplayLayout()
{
    CalculateDisplayParameters();
    QListWidget* list = ListWidget(this);
    const int width = list ? list->viewport()->width() : 0;
    const int d = fDigitWidth;
    // Columns are laid out from the right, and the name gets what is left. With digits 7 wide, a
    // viewport of 600 and a scroll bar of 16, size starts at 528, time at 439, date at 350 and
    // type at 275. This must be run again when the font or the list's width changes, because
    // painting and clicks both use these stored values.
    fSizeColumn = width - 8 * d - ScrollBarExtent();
    fTimeColumn = fSizeColumn - 12 * d - 5;
    fDateColumn = fTimeColumn - 12 * d - 5;
    fTypeColumn = fDateColumn - 10 * d - 5;
    const RECT listRect = GetDlgItemRect(IDC_DIR_LIST);
    fSortIndicatorRect = CRect(listRect.right - kIndicatorSize, listRect.top - kIndicatorSize, listRect.right,
                               listRect.top - 1);
    if (fTitleBar && fTitleBar->GetWidget()) {
        const CRect title = GetListboxTitleRect();
        fTitleBar->GetWidget()->setGeometry(title.left, title.top, title.Width(), title.Height());
        fTitleBar->Invalidate();
    }
    // The arrow overlaps the right end of the bar, so it is raised to stay visible and to receive
    // its own clicks.
    if (fSortIndicator && fSortIndicator->GetWidget())
        fSortIndicator->GetWidget()->raise();
}

CRect CDirectoryDialog::GetListboxTitleRect() const
{
    // Placement, painting and hit testing all take the bar from here, which keeps them in step.
    // The rectangle is in dialog coordinates.
    const RECT listRect = GetDlgItemRect(IDC_DIR_LIST);
    return CRect(listRect.left, listRect.top - 20, listRect.right, listRect.top + 1);
}

BOOL CDirectoryDialog::HasVerticalScrollBar() const
{
    QListWidget* list = ListWidget(this);
    // Qt reports a scroll bar as not visible while its window is hidden, so the answer can change
    // when the dialog is shown.
    return list && list->verticalScrollBar()->isVisible();
}

COLORREF CDirectoryDialog::RowGrey() const
{
    QListWidget* list = ListWidget(this);
    // A nonzero fDepthForTesting replaces the real depth. Up to 8 bits per pixel the darker grey
    // is chosen, and without a list the depth counts as 32.
    const int bits = fDepthForTesting ? fDepthForTesting : (list ? list->viewport()->depth() : 32);
    return bits < 9 ? kGrey192 : kGrey224;
}

// ---------------------------------------------------------------------------------------------
// Rows and titles

void CDirectoryDialog::DrawDirectoryListItem(CDC* dc, const RECT& rect, int row, BOOL selected)
{
    // The view's row number indexes fRows directly, so the two must be kept in the same order. A
    // number outside fRows draws nothing.
    if (row < 0 || row >= static_cast<int>(fRows.size()))
        return;
    stRemoteDirectoryEntry* entry = fRows[static_cast<size_t>(row)];
    dc->SelectObject(ListFont());
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextAlign(TA_LEFT | TA_TOP);
    // A null entry stands for the ".." row, which has the colour of a directory and no other
    // columns.
    dc->SetTextColor(!entry || entry->type == kDirEntryDirectory ? kDirectoryBlue : kBlack);
    const COLORREF grey = RowGrey();
    // The last pixel line of the row is left unfilled and so separates it from the next one.
    const int bottom = rect.bottom - 1;
    QListWidget* list = ListWidget(this);
    const int right = list ? list->viewport()->width() : rect.right;
    if (!entry) {
        dc->FillSolidRect(RECT{rect.left, rect.top, rect.right, bottom}, grey);
        dc->TextOut(rect.left, rect.top, "..", 2);
    } else {
        // There are four cells for five columns: date and time share the one from fDateColumn to
        // fSizeColumn. The first three cells stop a pixel short, which leaves a thin line between
        // them.
        const int starts[5] = {static_cast<int>(rect.left), fTypeColumn, fDateColumn, fSizeColumn, right};
        for (int cell = 0; cell < 4; ++cell)
            dc->FillSolidRect(RECT{starts[cell] + (cell ? 0 : 0), rect.top, starts[cell + 1] - (cell < 3 ? 1 : 0), bottom},
                              grey);
        CString date, time;
        DirectoryEntryWhen(entry, &date, &time);
        const CString name = ShownDirectoryName(entry->name);
        const CString type = Filecodes().Find(entry->fileCode);
        CString size;
        size.Format("%ld", static_cast<long>(entry->size));
        // Clipping only ever narrows, so the painter is restored after each text. Without that,
        // the type would be clipped to the name's area as well and vanish.
        auto clipped = [&](int left, int clipRight, int x, UINT align, const CString& text) {
            QPainter* p = dc->GetPainter();
            p->save();
            dc->IntersectClipRect(left, rect.top, clipRight, rect.bottom - 2);
            dc->SetTextAlign(align | TA_TOP);
            dc->TextOut(x, rect.top, text);
            p->restore();
        };
        clipped(rect.left, fTypeColumn - 5, rect.left, TA_LEFT, name);
        clipped(fTypeColumn, fDateColumn - 5, fTypeColumn, TA_LEFT, type);
        // For right-aligned text x is the right edge, so it equals the clip's right side, 5 pixels
        // before the next column.
        clipped(fDateColumn, fTimeColumn - 5, fTimeColumn - 5, TA_RIGHT, date);
        clipped(fTimeColumn, fSizeColumn - 5, fSizeColumn - 5, TA_RIGHT, time);
        clipped(fSizeColumn, right - 1, right - 1, TA_RIGHT, size);
    }
    // Inverting comes last so that it covers background and text alike.
    if (selected)
        dc->InvertRect(rect);
}

void CDirectoryDialog::PaintTitles(CDC* dc)
{
    // Only the size of the rectangle is used: the drawing itself is in the bar's own coordinates,
    // starting at 0, 0.
    const CRect bar = GetListboxTitleRect();
    const int width = bar.Width();
    const int height = bar.Height();
    CBrush black(kBlack);
    dc->FillSolidRect(RECT{0, 0, width, height}, kWhite);
    dc->FrameRect(RECT{0, 0, width, height}, &black);
    CFont plain, underlined;
    LOGFONT arial{};
    arial.lfHeight = 14;
    arial.lfWeight = 500;
    std::strncpy(arial.lfFaceName, "Arial", LF_FACESIZE - 1);
    // Both fonts come from one description, so the plain one must be created before the underline
    // is switched on. If either fails, all the titles use the default font.
    const bool fonts = plain.CreateFontIndirect(&arial) && [&] {
        arial.lfUnderline = 1;
        return underlined.CreateFontIndirect(&arial);
    }();
    int reserved = 0;
    // The part above the scroll bar belongs to no column. With a bar 620 wide and a scroll bar of
    // 16, 18 pixels are set aside and the size title ends at 602.
    if (HasVerticalScrollBar()) {
        reserved = ScrollBarExtent() + 2;
        dc->FillSolidRect(RECT{width - reserved, 1, width - 1, height - 1}, kGrey192);
    }
    const int starts[5] = {0, fTypeColumn, fDateColumn, fSizeColumn, width - reserved};
    const UINT titles[4] = {IDS_TITLE_NAME, IDS_TITLE_TYPE, IDS_TITLE_DATE, IDS_TITLE_SIZE};
    // Sort kinds and cells are numbered differently: kind 2 (date) is cell 2 and 3 (size) is cell
    // 3, but 4 (file code) is cell 1. Other values mark the name.
    const int current = fSortKind == 4 ? 1 : fSortKind == 2 ? 2 : fSortKind == 3 ? 3 : 0;
    const COLORREF grey = RowGrey();
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kBlack);
    for (int cell = 0; cell < 4; ++cell) {
        const int left = starts[cell] + 1;
        const int right = starts[cell + 1] - 1;
        // In a narrow list a column can shrink to nothing or less; it is skipped.
        if (right <= left)
            continue;
        const int top = 1, bottom = height - 1;
        dc->FillSolidRect(RECT{left, top, right, bottom}, cell == current ? kGrey192 : grey);
        Line(dc, right, top, right, bottom, kBlack);
        // Dark left and top edges make the current column look pressed in, while the others get
        // light bottom and right edges.
        if (cell == current) {
            Line(dc, left, bottom - 1, left, top, kDarkEdge);
            Line(dc, left, top, right, top, kDarkEdge);
        } else {
            Line(dc, left, bottom - 1, right - 1, bottom - 1, kGrey224);
            Line(dc, right - 1, bottom - 1, right - 1, top, kGrey224);
        }
        dc->SelectObject(fonts ? (cell == current ? &underlined : &plain) : nullptr);
        dc->SetTextAlign(TA_CENTER | TA_TOP);
        QPainter* p = dc->GetPainter();
        p->save();
        dc->IntersectClipRect(left, top, right, bottom);
        dc->TextOut((left + right) / 2, top + 2, LoadResourceText(titles[cell]));
        p->restore();
    }
    // The fonts are locals, so they are deselected before they are destroyed.
    dc->SelectObject(static_cast<CFont*>(nullptr));
    // The arrow follows the direction whenever the titles are painted, so invalidating the titles
    // is enough to bring both up to date.
    if (fSortIndicatorMade && fSortIndicator)
        fSortIndicator->SetState(fSortDirection == 1 ? 0 : 1);
}

void CDirectoryDialog::HandleButtonDown(POINT point, BOOL doubleClick)
{
    const CRect bar = GetListboxTitleRect();
    if (point.y < bar.top + 1 || point.y > bar.bottom + 1)
        return;
    const int allowance = HasVerticalScrollBar() ? ScrollBarExtent() : 0;
    const int l = bar.left;
    UINT command = 0;
    // The ranges adjoin without overlapping. With the bar at left 10 and fTypeColumn 275, x from
    // 11 to 284 is the name and 285 starts the type. The date range includes the time column.
    if (point.x >= l + 1 && point.x <= l + fTypeColumn - 1)
        command = ID_DIR_SORT_NAME;
    else if (point.x >= l + fTypeColumn && point.x <= l + fDateColumn - 1)
        command = ID_DIR_SORT_FILECODE;
    else if (point.x >= l + fDateColumn && point.x <= l + fSizeColumn - 1)
        command = ID_DIR_SORT_DATE;
    else if (point.x >= l + fSizeColumn && point.x <= bar.right - allowance - 1)
        command = ID_DIR_SORT_SIZE;
    // A click outside the columns, for instance above the scroll bar, leaves the direction as it
    // was.
    if (!command)
        return;
    // The direction is stored before the command is posted, so the handler finds it already set
    // when it runs. A single click goes back to ascending even on the column that is already
    // current.
    fSortDirection = doubleClick ? 2 : 1;
    PostMessage(WM_COMMAND, command);
}

void CDirectoryDialog::InvalidateTitles()
{
    if (fTitleBar)
        fTitleBar->Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Printing

void CDirectoryDialog::PrintListing()
{
    CPrintDialog dialog(FALSE, PD_ALLPAGES | PD_NOSELECTION | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE | PD_RETURNDC, this);
    if (dialog.DoModal() != IDOK)
        return;
    CPrinterDC* dc = dialog.GetPrinterDC();
    if (!dc || dc->StartDoc(kPrintDocumentName) <= 0) {
        AfxMessageBox(LoadResourceText(IDS_PRINT_FAILED), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    int linesPerPage = 60, charsPerLine = 0, left = 0, top = 0, charWidth = 0, lineHeight = 0;
    CFont* font = SetForUtilityPrint(dc, 3600, 3600, 3600, 3600, &linesPerPage, &charsPerLine, &left, &top,
                                     &charWidth, &lineHeight);
    // The document has already been started, so leaving from here on has to abort or end it.
    if (!font) {
        dc->AbortDoc();
        return;
    }
    // The font is this method's to delete. It is selected only after the last early return, and it
    // is deselected before the end, where the pointer deletes it.
    std::unique_ptr<CFont> owned(font);
    if (dc->StartPage() <= 0) {
        dc->AbortDoc();
        AfxMessageBox(LoadResourceText(IDS_PRINT_FAILED), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    dc->SelectObject(font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kBlack);
    dc->SetTextAlign(TA_LEFT | TA_TOP);
    const CString now = CTime::GetCurrentTime().Format("%B %d, %Y %H:%M:%S");
    CString caption;
    GetWindowText(caption);
    const CString label = GetDlgItemText(IDC_DIR_PATH);
    dc->TextOut(left, top, now);
    dc->TextOut(left, top + 2 * lineHeight, caption);
    dc->TextOut(left, top + 4 * lineHeight, label);
    int y = top + 6 * lineHeight;
    const int lineEnd = charsPerLine * charWidth;
    const int pageEnd = top + linesPerPage * lineHeight;
    bool ok = true;
    const long count = fDirectory ? fDirectory->GetFileCount() : 0;
    for (long i = 0; i < count; ++i) {
        stRemoteDirectoryEntry* entry = fDirectory->GetDirectoryEntry(i);
        // The listing cannot go on without the entry, so the browser is emptied and closed. The
        // rows go before fDirectory does, so that painting finds no stale entries. Both messages
        // are posted and are handled after printing returns; ok stays true, so the pages so far
        // are ended normally.
        if (!entry) {
            ListResetContent(IDC_DIR_LIST);
            fRows.clear();
            delete fDirectory;
            fDirectory = nullptr;
            PostMessage(WM_CLOSE);
            PostMessageCommand(IDS_ENTRY_NOT_RETRIEVED);
            break;
        }
        if (y + lineHeight > pageEnd) {
            if (dc->EndPage() <= 0 || dc->StartPage() <= 0) {
                ok = false;
                break;
            }
            // The row printed last left the alignment at TA_RIGHT, so it must be set again before
            // the headings of the new page.
            dc->SelectObject(font);
            dc->SetTextAlign(TA_LEFT | TA_TOP);
            dc->TextOut(left, top, caption);
            dc->TextOut(left, top + 2 * lineHeight, label);
            y = top + 4 * lineHeight;
        }
        CString date, time, size;
        DirectoryEntryWhen(entry, &date, &time);
        size.Format("%ld", static_cast<long>(entry->size));
        dc->SetTextAlign(TA_LEFT | TA_TOP);
        // A long name stops short of the date column.
        CString name = ShownDirectoryName(entry->name);
        // The date ends 24 characters before the right edge and is allowed 12, hence 36. On a line
        // of 80 a name may take 44 characters, the date ends at 56, the time at 68 and the size at
        // 80. Very narrow paper still gets one character of the name.
        const int room = std::max(1, charsPerLine - 36);
        if (name.GetLength() > room)
            name = name.Left(room);
        dc->TextOut(left, y, name);
        dc->SetTextAlign(TA_RIGHT | TA_TOP);
        dc->TextOut(left + lineEnd - 24 * charWidth, y, date);
        dc->TextOut(left + lineEnd - 12 * charWidth, y, time);
        dc->TextOut(left + lineEnd, y, size);
        y += lineHeight;
    }
    dc->SelectObject(static_cast<CFont*>(nullptr));
    // After a failed page change there is no page to end.
    if (ok)
        dc->EndPage();
    // EndDoc stands first in the condition so that it runs even when ok is false; either failure
    // gives the one message.
    if (dc->EndDoc() <= 0 || !ok)
        AfxMessageBox(LoadResourceText(IDS_PRINT_FAILED), MB_OK | MB_ICONEXCLAMATION);
}
