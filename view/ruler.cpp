/*
 * Draws the column ruler, turns mouse drags on it into tab and guide edits, and lets the view show
 * or remove it. CRulerBar does the drawing and hit testing but leaves the edits empty;
 * CRulerBarWindow fills them in by posting commands for the document. The geometry is taken from
 * the view again before a paint or hit test, so both follow scrolling. The view's functions also
 * move the top of the text and recount the lines that fit below it.
 */
#include "view/ruler.h"

#include "documents/editorapp.h"
#include "documents/cmdedit.h"
#include "documents/tarnedoc.h"
#include "foundation/tabbitmap.h"
#include "resources/bitmaps.h"
#include "documents/language.h"
#include "view/tarnevw.h"
#include "documents/updatehint.h"

#include <QCursor>
#include <QMouseEvent>
#include <QWidget>

#include <cstring>
#include <vector>

namespace {

constexpr COLORREF kRulerGrey = RGB(128, 128, 128);
constexpr int kTabBand = 12;     // the lowest rows pick tab stops
constexpr int kGuideBand = 16;   // the lowest rows pick guide columns

} // namespace

// --- CRulerBar ---------------------------------------------------------------------------------------------

CRulerBar::CRulerBar(CWnd* owner) : fOwner(owner) {}

CRulerBar::~CRulerBar()
{
    if (m_hWnd)
        DestroyWindow();
}

QWidget* CRulerBar::CreateWidget(QWidget* parentWidget, DWORD style)
{
    QWidget* w = CWnd::CreateWidget(parentWidget, style);
    // Paint fills the whole client area itself, so Qt need not erase the background first.
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    w->setCursor(Qt::ArrowCursor);
    return w;
}

BOOL CRulerBar::Create(const RECT& rect, UINT id)
{
    if (!CreateEx(0, "RulerBar", nullptr, WS_CHILD | WS_VISIBLE, rect, fOwner, id))
        return FALSE;
    // DoPaint is virtual: the base version draws nothing, while CRulerBarWindow gathers its
    // document's stops and calls Paint.
    fSurface.fOnPaint = [this](CDC& dc, const RECT&) { DoPaint(dc); };
    fGuideTool = CRect(24, 4, 37, 17);
    fTabTool = CRect(6, 4, 19, 17);
    fGuideToolBitmap.LoadBitmap(IDB_RULER_GUIDE_TOOL);
    fTabToolBitmap.LoadBitmap(IDB_RULER_TAB_TOOL);
    fTabMarkBitmap.LoadBitmap(IDB_RULER_TAB_MARK);
    fGuideMarkBitmap.LoadBitmap(IDB_RULER_GUIDE_MARK);
    LOGFONT lf{};
    lf.lfHeight = 12;
    lf.lfPitchAndFamily = 38;
    std::strcpy(lf.lfFaceName, "Arial");
    fFont.CreateFontIndirect(&lf);
    if (QWidget* w = GetWidget()) {
        // Raised so that sibling widgets in the owner do not cover the ruler.
        w->raise();
        fSurface.InvalidateRect(nullptr);
    }
    return TRUE;
}

bool CRulerBar::TranslateWidgetEvent(QEvent* event)
{
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    // Events without a mouse position get (0, 0); the cases that use the point are mouse events,
    // for which the cast succeeds.
    const CPoint point = mouse ? CPoint(mouse->position().toPoint().x(), mouse->position().toPoint().y()) : CPoint(0, 0);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
            OnLButtonDown(point);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton) {
            OnLButtonUp(point);
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (mouse->button() == Qt::LeftButton) {
            OnLButtonDblClk(point);
            return true;
        }
        break;
    // Losing the mouse grab drops a drag in progress without an edit, and the event still goes on
    // to the handlers below.
    case QEvent::UngrabMouse: OnCancelMode(); break;
    default: break;
    }
    if (fSurface.HandleEvent(event))
        return true;
    return CWnd::TranslateWidgetEvent(event);
}

void CRulerBar::Paint(CDC& dc, const unsigned char* tabs, const unsigned char* guides, long offset)
{
    RECT client;
    fSurface.GetClientRect(&client);
    const int B = client.bottom;
    CPen pen(PS_SOLID, 1, kRulerGrey);
    CPen* previousPen = dc.SelectObject(&pen);
    CFont* previousFont = dc.SelectObject(fFont.IsValid() ? &fFont : nullptr);
    const UINT previousAlign = dc.SetTextAlign(TA_LEFT | TA_TOP);
    dc.FillSolidRect(client, RGB(255, 255, 255));
    dc.MoveTo(client.left, B - 1);
    dc.LineTo(client.right, B - 1);
    if (fGuideToolBitmap.IsValid())
        dc.DrawBitmap(fGuideToolBitmap, fGuideTool.left, fGuideTool.top);
    if (fTabToolBitmap.IsValid())
        dc.DrawBitmap(fTabToolBitmap, fTabTool.left, fTabTool.top);
    for (long i = 0; i < fColumnCount; ++i) {
        const long c = fFirstColumn + i;
        const int x = static_cast<int>(fFirstX + i * fColumnWidth);
        // The number shown counts from 1 and includes the language's offset, while c stays the
        // zero-based column. With offset 6, column 0 is numbered 7.
        const long n = c + offset + 1;
        dc.MoveTo(x, B - 1);
        // Tens get the longest tick and a number, fives a middle one, the rest a short one. The
        // first visible column is numbered as well, so a scrolled view shows where it starts: with
        // first column 7 and offset 0, the numbers are 8, 10, 20 and so on.
        if (n % 10 == 0 || i == 0) {
            dc.LineTo(x, B - 12);
            CString number;
            number.Format("%ld", n);
            dc.TextOut(x - 2, B - 23, number);
        } else if (n % 5 == 0) {
            dc.LineTo(x, B - 9);
        } else {
            dc.LineTo(x, B - 6);
        }
        // Stops are looked up by c, not by the displayed number, because the bit sets know nothing
        // of the offset.
        if (StopSet(tabs, c) && fTabMarkBitmap.IsValid())
            dc.DrawBitmap(fTabMarkBitmap, x - 3, B - 11);
        if (StopSet(guides, c) && fGuideMarkBitmap.IsValid())
            dc.DrawBitmap(fGuideMarkBitmap, x - 3, B - 15);
    }
    // The old objects go back before pen leaves scope, so the device context is not left holding a
    // destroyed pen.
    dc.SetTextAlign(previousAlign);
    dc.SelectObject(previousFont);
    dc.SelectObject(previousPen);
}

long CRulerBar::ColumnAt(CPoint point, int band)
{
    // The geometry is refreshed first, since the view may have scrolled since the last paint. The
    // base class leaves the column width at 0, which makes the test below answer -1 before the
    // division.
    PrepareGeometry();
    RECT client;
    fSurface.GetClientRect(&client);
    const long B = client.bottom;
    if (fColumnWidth <= 0 || point.y < B - band || point.y > B - 1 || point.x < fFirstX || point.x > client.right)
        return -1;
    // The 3 added pixels let a press slightly left of a column's line count for that column,
    // matching marks drawn from x - 3. With fFirstX 10 and width 8, column 3 has its line at 34
    // and is hit from x 31 to 38, when the first column is 0.
    return fFirstColumn + (point.x - fFirstX + 3) / fColumnWidth;
}

long CRulerBar::WhichTabControl(CPoint point) { return ColumnAt(point, kTabBand); }

long CRulerBar::WhichGuideControl(CPoint point) { return ColumnAt(point, kGuideBand); }

// Starts a drag: fMode is 1 for tabs and 2 for guides, and fPressIndex is the column picked up, or
// -1 for a new stop from a tool icon. The tab band is tested before the guide band because it lies
// inside it; the lowest 12 rows therefore go to tabs, and guides are reached in the 4 rows above.
void CRulerBar::OnLButtonDown(CPoint point)
{
    const auto inside = [&](const CRect& r) {
        return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
    };
    long column = -1;
    if (inside(fTabTool)) {
        fMode = 1;
        fPressIndex = -1;
    } else if ((column = WhichTabControl(point)) >= 0) {
        fMode = 1;
        fPressIndex = column;
    } else if (inside(fGuideTool)) {
        fMode = 2;
        fPressIndex = -1;
    } else if ((column = WhichGuideControl(point)) > 0) {
        fMode = 2;
        fPressIndex = column;
    } else {
        return;
    }
    if (QWidget* w = GetWidget()) {
        w->setCursor(fMode == 1 ? Qt::SizeHorCursor : Qt::SplitHCursor);
    }
}

void CRulerBar::OnLButtonUp(CPoint point)
{
    if (fMode == 0)
        return;
    // The mode is cleared before any edit is made, so the drag is already over when the edit
    // functions run.
    const int mode = fMode;
    fMode = 0;
    if (QWidget* w = GetWidget()) {
        w->setCursor(Qt::ArrowCursor);
    }
    // The release is judged by the band of the kind being dragged. A tab pressed at column 8 and
    // released at 12 becomes MoveTab(8, 12); released above the band it becomes ClearTab(8). A
    // plain click gives MoveTab(8, 8), which CRulerBarWindow ignores.
    const long c = mode == 1 ? WhichTabControl(point) : WhichGuideControl(point);
    if (c < 1) {
        // Off the band or onto column 0: a dragged stop goes; a tool dropped there adds nothing.
        if (fPressIndex >= 0)
            mode == 1 ? ClearTab(fPressIndex) : ClearGuide(fPressIndex);
    } else if (fPressIndex < 0) {
        mode == 1 ? SetTab(c) : SetGuide(c);
    } else {
        // A stop dragged from any column, column 0 included, moves.
        mode == 1 ? MoveTab(fPressIndex, c) : MoveGuide(fPressIndex, c);
    }
}

// Qt sends the double click in place of a second press, so fMode stays 0 and the release that
// follows makes no further edit.
void CRulerBar::OnLButtonDblClk(CPoint point)
{
    const long c = WhichTabControl(point);
    if (c >= 0)
        ToggleTab(c);
}

void CRulerBar::OnCancelMode()
{
    if (fMode == 0)
        return;
    fMode = 0;
    if (QWidget* w = GetWidget()) {
        w->setCursor(Qt::ArrowCursor);
    }
}

// --- CRulerBarWindow ------------------------------------------------------------------------------------------

CRulerBarWindow::CRulerBarWindow(CTarnvaleView* view)
    : CRulerBar(view), fView(view), fDocument(view ? view->GetTarnvaleDocument() : nullptr)
{
}

void CRulerBarWindow::PrepareGeometry()
{
    fFirstColumn = fView->fCurrentStartingChar;
    fFirstX = fView->fTextLeft;
    fColumnWidth = fView->fHMI;
    fColumnCount = fView->fScreenCharCount;
}

void CRulerBarWindow::DoPaint(CDC& dc)
{
    PrepareGeometry();
    CLanguage* language = fDocument ? fDocument->GetLanguage() : nullptr;
    // Without a document both bit sets are null, which StopSet reads as no stops, and the
    // numbering starts without an offset.
    Paint(dc, fDocument ? fDocument->GetTabBitmap() : nullptr, fDocument ? fDocument->GetGuideBitmap() : nullptr,
          language ? language->GetColumnOffset() : 0);
}

void CRulerBarWindow::EditStops(bool guides, etTabCommand kind, long column, long to)
{
    // Both columns must lie within the bitmap. Edits without a destination pass their column twice
    // to meet this test, and the command then gets 0 in place of it.
    if (!fDocument || column < 0 || column >= kTabBitmapColumns || to < 0 || to >= kTabBitmapColumns)
        return;
    // The edit is an undoable command; the stops change when the queue performs it.
    if (guides)
        GetEditorApp().PostCommand(new TEditorManageGuidesCommand(fDocument, column, kind == kTabMove ? to : 0, kind));
    else
        GetEditorApp().PostCommand(new TEditorManageTabCommand(fDocument, column, kind == kTabMove ? to : 0, kind));
}

void CRulerBarWindow::SetTab(long column)
{
    // A column that already has a stop is left alone, so no command is posted that would change
    // nothing.
    if (fDocument && !StopSet(fDocument->GetTabBitmap(), column))
        EditStops(false, kTabSet, column, column);
}

void CRulerBarWindow::ClearTab(long column) { EditStops(false, kTabClear, column, column); }

void CRulerBarWindow::ToggleTab(long column)
{
    if (fDocument)
        EditStops(false, StopSet(fDocument->GetTabBitmap(), column) ? kTabClear : kTabSet, column, column);
}

void CRulerBarWindow::MoveTab(long from, long to)
{
    // A move needs a stop at its source and a free column at its target, so two stops are not
    // merged into one and a drop on the starting column does nothing.
    if (fDocument && StopSet(fDocument->GetTabBitmap(), from) && !StopSet(fDocument->GetTabBitmap(), to))
        EditStops(false, kTabMove, from, to);
}

void CRulerBarWindow::SetGuide(long column)
{
    // Guides use the same command kinds as tabs; the flag passed to EditStops picks the guide
    // command.
    if (fDocument && !StopSet(fDocument->GetGuideBitmap(), column))
        EditStops(true, kTabSet, column, column);
}

void CRulerBarWindow::ClearGuide(long column) { EditStops(true, kTabClear, column, column); }

void CRulerBarWindow::MoveGuide(long from, long to)
{
    if (fDocument && StopSet(fDocument->GetGuideBitmap(), from) && !StopSet(fDocument->GetGuideBitmap(), to))
        EditStops(true, kTabMove, from, to);
}

// --- The view's rulers ---------------------------------------------------------------------------------------

void CTarnvaleView::ShowRulerBar()
{
    RECT client;
    fSurface.GetClientRect(&client);
    // The ruler is made when at least three lines still fit under it: with a line height of 16 the
    // client must be over 91 pixels, and 92 less the 42 of the ruler leaves 50.
    if (!fRulerBar && client.bottom > 3 * fLineHeight + 43) {
        auto ruler = std::make_unique<CRulerBarWindow>(this);
        // The text moves down after the window has been created; on failure the ruler is dropped
        // and the text keeps its place.
        if (ruler->Create(RECT{client.left, client.top, client.right, kRulerHeight}, 0)) {
            fRulerBar = std::move(ruler);
            fTextTop = kRulerHeight;
        }
    }
    // Recounted even if the ruler was already there. A client 500 high with text from 42 and lines
    // of 16 shows 28 whole lines. A line height of 0 is skipped to avoid dividing by it.
    if (fLineHeight > 0)
        fScreenLineCount = std::max(0L, (client.bottom - fTextTop) / fLineHeight);
    UpdateCaretPos();
    RethinkHighlight(false);
    InvalidateRect(nullptr);
}

void CTarnvaleView::HideRulerBar()
{
    // The wish is cleared even when no ruler is showing.
    fRulerWanted = false;
    if (!fRulerBar)
        return;
    fRulerBar.reset();
    // The text top must be reset before the line count and caret position are worked out again.
    fTextTop = 0;
    RECT client;
    fSurface.GetClientRect(&client);
    if (fLineHeight > 0)
        fScreenLineCount = std::max(0L, (client.bottom - fTextTop) / fLineHeight);
    UpdateCaretPos();
    RethinkHighlight(false);
    InvalidateRect(nullptr);
}

// Makes the ruler at first use and hands out a pointer the view still owns, valid until
// DestroySettingRuler. It is a plain CRulerBar, so its edits do nothing and a caller draws on it
// through Paint. If creation fails the result is null and the next call tries again.
CRulerBar* CTarnvaleView::GetSettingRuler()
{
    if (!fSettingRuler) {
        RECT client;
        fSurface.GetClientRect(&client);
        auto ruler = std::make_unique<CRulerBar>(this);
        if (ruler->Create(RECT{client.left, client.top, client.right, kRulerHeight}, 0))
            fSettingRuler = std::move(ruler);
    }
    return fSettingRuler.get();
}

void CTarnvaleView::DestroySettingRuler()
{
    if (!fSettingRuler)
        return;
    fSettingRuler.reset();
    InvalidateRect(nullptr);
    // Asks for the repaint at once instead of leaving the old ruler on screen until the next paint
    // event.
    fSurface.UpdateWindow();
}
