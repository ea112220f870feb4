/*
 * Shows a document's lines in a scrolling window, with an optional number margin, an inverted
 * selection and a caret. Widget events arrive in one translator, which turns them into handler
 * calls. Painting measures the font, asks the document for the visible lines, has the document's
 * language draw each row, then inverts the selection region over the result. Two mappings between
 * client pixels and line/column addresses carry clicks, caret and highlight, and they rest on the
 * top line, left column, cell width and line height the view keeps. Until the font has been
 * measured these sizes are zero, and the geometry code backs out. Document changes come in as
 * hints that move the top line, repaint rows and rebuild the highlight.
 */
#include "view/tarnevw.h"

#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/sound.h"
#include "documents/decorator.h"
#include "documents/language.h"
#include "view/ruler.h"
#include "documents/updatehint.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

namespace {

// The line-number margin: numbers end at 7 columns, the text starts at 5 + 8 columns.
constexpr long kLineNumberColumns = 8;
// Both margin widths are in character columns, while the text margin below is in pixels. With
// 8-pixel columns, record numbers put the text at 5 + 11 * 8 = 93.
constexpr long kRecordNumberColumns = 11;
constexpr long kTextMargin = 5;

// The view writes its trace lines while the editor-view trace switch is on.
bool TracingView() { return GetEditorApp().fTraceEditorView != 0; }

} // namespace

CTarnvaleView::~CTarnvaleView()
{
    // The window goes here, while the members its teardown uses (surface, rulers, off-screen
    // image) still exist.
    if (m_hWnd)
        DestroyWindow();
}

// Null when the view has no document or one of another class, so callers test the result before
// using it.
CTarnvaleDoc* CTarnvaleView::GetTarnvaleDocument() const { return dynamic_cast<CTarnvaleDoc*>(GetDocument()); }

QWidget* CTarnvaleView::CreateWidget(QWidget* parentWidget, DWORD style)
{
    QWidget* w = CWnd::CreateWidget(parentWidget, style);
    // Qt does not clear the widget before a paint with this attribute, so painting has to supply
    // the background itself.
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    w->setFocusPolicy(Qt::StrongFocus);
    w->setCursor(Qt::IBeamCursor);
    w->setMouseTracking(true);   // the cursor changes over the line-number margin
    return w;
}

// Returns true when the event is used up. Cases that break instead of returning go on to the
// surface and then to the base class, so focus changes are seen by all three.
bool CTarnvaleView::TranslateWidgetEvent(QEvent* event)
{
    // The paint callback is installed with the first event that arrives. It captures this object
    // and ignores the dirty rectangle: each paint draws the whole view.
    if (!fSurface.fOnPaint)
        fSurface.fOnPaint = [this](CDC& dc, const RECT&) { OnDraw(&dc); };
    // For other than mouse events the cast gives null and the point stays (0, 0); the code below
    // reads the mouse pointer just in the mouse cases.
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    const CPoint point = mouse ? CPoint(mouse->position().toPoint().x(), mouse->position().toPoint().y()) : CPoint(0, 0);
    switch (event->type()) {
    case QEvent::FocusIn: OnSetFocus(); break;
    case QEvent::FocusOut: OnKillFocus(); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A double click is a second press: the view counts multiple clicks itself.
        if (mouse->button() == Qt::LeftButton) {
            if (QWidget* w = GetWidget(); w && !w->hasFocus()) {
                // Set before setFocus, because the focus event can arrive inside that call.
                // OnSetFocus then leaves the caret alone, and the press handled next decides where
                // it goes.
                fMouseActivated = 1;
                w->setFocus(Qt::MouseFocusReason);
            }
            OnLButtonDown(MouseFlagsOf(mouse), point);
        } else if (mouse->button() == Qt::RightButton) {
            OnRButtonDown(MouseFlagsOf(mouse), point);
        } else if (mouse->button() == Qt::MiddleButton) {
            MessageBeep(2);
        }
        return true;
    case QEvent::MouseMove:
        OnMouseMove(MouseFlagsOf(mouse), point);
        // The margin runs from x = 0 up to, but not including, the text's left edge. It is tested
        // on each move because that edge shifts when numbers are shown or hidden.
        if (QWidget* w = GetWidget())
            w->setCursor(point.x >= 0 && point.x < fTextLeft ? Qt::ArrowCursor : Qt::IBeamCursor);
        return true;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton)
            OnLButtonUp(MouseFlagsOf(mouse), point);
        else if (mouse->button() == Qt::RightButton)
            OnRButtonUp(MouseFlagsOf(mouse), point);
        return true;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint at = wheel->position().toPoint();
        OnMouseWheel(0, static_cast<short>(wheel->angleDelta().y()), CPoint(at.x(), at.y()));
        return true;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        const bool control = key->modifiers() & Qt::ControlModifier;
        // One key press can yield both calls: first the key, then its character if it has one. A
        // negative character means there is none.
        OnKeyDown(VirtualKeyOf(key), shift, control);
        const int character = CharacterOf(key);
        if (character >= 0)
            OnChar(static_cast<UINT>(character), shift, control);
        return true;
    }
    case QEvent::ShortcutOverride: {
        // A key that reaches the view has its window's keyboard: that window is the active one for
        // the frame's shortcuts even when the window system has not said so yet (just after a
        // dialog closed).
        if (QWidget* w = GetWidget(); w && !w->window()->isActiveWindow())
            QApplication::setActiveWindow(w->window());
        // Keys the view handles itself are not taken by menu shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as an ordinary press instead of matching
        // it to a shortcut. Alt combinations and Ctrl with a letter are left out, so Ctrl+C, for
        // example, still reaches the menus.
        if (VirtualKeyOf(key) != 0 && !(key->modifiers() & Qt::AltModifier) &&
            !(key->modifiers() & Qt::ControlModifier && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)) {
            event->accept();
            return true;
        }
        break;
    }
    default: break;
    }
    if (fSurface.HandleEvent(event))
        return true;
    return CView::TranslateWidgetEvent(event);
}

int CTarnvaleView::OnCreate(LPCREATESTRUCT createStruct)
{
    if (CView::OnCreate(createStruct) == -1)
        return -1;
    fCurrentStartingLine = 0;
    fScreenLineCount = 0;
    fScreenCharCount = 0;
    if (GetDocument())
        ComputeDisplayMetrics(nullptr);
    InitializeSelectionRegion();
    // New views show the ruler when the preference says so; a view still too small for it gets
    // it at its first size that has room.
    if (!fViewerMode && GetEditorApp().fAlwaysUseRulerBar) {
        ShowRulerBar();
        // The wish stays set if no ruler came into being; OnSize then tries again once there is
        // room.
        fRulerWanted = !fRulerBar;
    }
    return 0;
}

// The timers stop first, so no tick finds a half-dismantled view, and the base class runs last,
// after the view's own resources are gone.
void CTarnvaleView::OnDestroy()
{
    KillTimer(kAttentionTimer);
    KillTimer(kAutoScrollTimer);
    fRulerBar.reset();
    fSettingRuler.reset();
    fSurface.DestroyCaret();
    fOffscreen.reset();
    CView::OnDestroy();
}

// --- Geometry -------------------------------------------------------------------------------------

CFont* CTarnvaleView::ViewFont() const
{
    // A document without a valid font falls back to the stock fixed font, so callers get a font to
    // select in either case.
    CTarnvaleDoc* document = GetTarnvaleDocument();
    CFont* font = document ? document->GetDocumentFont() : nullptr;
    return font && font->IsValid() ? font : CFont::GetStockFixedFont();
}

COLORREF CTarnvaleView::Palette(int entry) const
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    const CDecorator* scheme = document ? document->GetDecorator() : nullptr;
    // Without a document or scheme, a default-constructed decorator supplies the colour.
    return scheme ? scheme->GetPaletteColor(entry) : CDecorator().GetPaletteColor(entry);
}

// Measures the view font and derives the text's left edge and the number of whole rows and columns
// that fit. Without a device context it measures on a temporary 1 x 1 image, so it can run outside
// a paint.
void CTarnvaleView::ComputeDisplayMetrics(CDC* dc)
{
    // Kept to tell, at the end, whether the ruler's ticks have to move.
    const long previousLeft = fTextLeft, previousWidth = fHMI, previousCount = fScreenCharCount;
    std::unique_ptr<CImageDC> temporary;
    if (!dc) {
        temporary = std::make_unique<CImageDC>(1, 1);
        dc = temporary.get();
    }
    CFont* previous = dc->SelectObject(ViewFont());
    TEXTMETRIC tm;
    if (dc->GetTextMetrics(&tm)) {
        fLineHeight = tm.tmHeight + tm.tmExternalLeading;
        fHMI = tm.tmAveCharWidth;
    }
    // The old font goes back before the temporary context is destroyed, and before the early
    // return below.
    dc->SelectObject(previous);
    if (fLineHeight <= 0 || fHMI <= 0) {
        // No usable metrics: nothing can be placed; the next draw tries again.
        ICC_Check(kICCLogOnly, "CTarnvaleView::ComputeDisplayMetrics: no font metrics.");
        // Zero in both sizes is the sign for no metrics that the other methods test before
        // dividing by them.
        fLineHeight = fHMI = 0;
        return;
    }
    // With 8-pixel columns the text starts at 5 without numbers and at 5 + 64 = 69 with line
    // numbers. Line numbers win if both flags are set.
    fTextLeft = kTextMargin;
    if (fShowLineNumbers)
        fTextLeft = kTextMargin + kLineNumberColumns * fHMI;
    else if (fShowRecordNumbers)
        fTextLeft = kTextMargin + kRecordNumberColumns * fHMI;
    RECT client;
    fSurface.GetClientRect(&client);
    // Partly visible rows do not count: 205 pixels of height with 20-pixel lines make 10 rows. The
    // lower limit of 0 covers a window smaller than the ruler or the margin.
    fScreenLineCount = std::max(0L, (client.bottom - fTextTop) / fLineHeight);
    fScreenCharCount = std::max(0L, (client.right - fTextLeft) / fHMI);
    // The ruler's ticks stand over the text's columns: when the margin or the columns move, so do they.
    if (fRulerBar && (fTextLeft != previousLeft || fHMI != previousWidth || fScreenCharCount != previousCount))
        fRulerBar->GetSurface().InvalidateRect(nullptr);
}

// Turns a character position into the pixel at the top left of its cell. With pin, a point outside
// the view is moved to the nearest edge of the text area; without it, a line out of view is
// reported as y = -1, which UpdateCaretPos relies on.
CPoint CTarnvaleView::RCToClient(long line, long column, bool pin)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    long display = column;
    const char* text = nullptr;
    int length = 0;
    if (document && document->GetLineText(line, &text, &length)) {
        long d = 0;
        // The column counts characters, but a tab takes several cells, so the text is walked up to
        // the column. If the tab stop after cell 1 is 8, column 2 of "a<tab>b" is shown in cell 8.
        // Past the end of the text each column is one cell.
        const long walk = std::min<long>(length, column);
        for (long i = 0; i < walk; ++i)
            d = text[i] == '\t' ? document->NextTabColumn(d) : d + 1;
        display = column > length ? d + (column - length) : d;
    }
    CPoint p(static_cast<LONG>(fTextLeft + (display - fCurrentStartingChar) * fHMI), 0);
    // An empty document still has a place for the caret: the corner of the text area, whatever the
    // column.
    if (document && document->GetLineCount() == 0 && line == 0) {
        p = CPoint(fTextLeft, fTextTop);
    } else if (line < fCurrentStartingLine) {
        p.y = pin ? fTextTop : -1;
    } else if (line >= fCurrentStartingLine + fScreenLineCount) {
        p.y = pin ? static_cast<LONG>(fTextTop + fScreenLineCount * fLineHeight) : -1;
    } else {
        p.y = static_cast<LONG>(fTextTop + (line - fCurrentStartingLine) * fLineHeight);
    }
    if (pin)
        PinToTextArea(&p);
    return p;
}

// The inverse of RCToClient for clicks: walks the line's characters until the pointer is reached,
// so that tabs count with their full width. Without metrics it answers with the top left address
// of the view.
TRCAddress CTarnvaleView::ClientToRC(int x, int y)
{
    if (fLineHeight <= 0 || fHMI <= 0)
        return TRCAddress{static_cast<int32_t>(fCurrentStartingLine), static_cast<int32_t>(fCurrentStartingChar)};
    TRCAddress address;
    address.line = std::max(0L, (y - fTextTop) / fLineHeight + fCurrentStartingLine);
    const long target = fCurrentStartingChar * fHMI + (x - fTextLeft);
    CTarnvaleDoc* document = GetTarnvaleDocument();
    const char* text = nullptr;
    int length = 0;
    // Without the line's text, each column is taken as one cell and x is rounded to the nearest
    // cell edge.
    if (!document || !document->GetLineText(address.line, &text, &length)) {
        address.column = std::max(0L, (x - fTextLeft + fHMI / 2) / fHMI + fCurrentStartingChar);
        return address;
    }
    const bool overwrite = KOverwriteMode();
    // In insert mode the limit is the middle of a cell, so a click goes to the nearer gap; in
    // overwrite mode it is the cell's end, so the cell under the pointer is chosen. With 8-pixel
    // cells and a click 13 pixels into plain text, the limits 4, 12, 20 give column 2 and the
    // limits 8, 16 give column 1.
    long threshold = overwrite ? fHMI : fHMI / 2;
    long display = 0;
    long column = 0;
    while (column < length && threshold < target) {
        const long next = text[column] == '\t' ? document->NextTabColumn(display) : display + 1;
        threshold += (next - display) * fHMI;
        display = next;
        ++column;
    }
    // How many columns past the text the pointer is. With two characters, 8-pixel cells, insert
    // mode and a target of 45, the limit ends at 20, d is 29 / 8 = 3 and the candidate is column
    // 5.
    const long d = (fHMI / 2 + target - threshold) / fHMI;
    TRCAddress candidate{address.line, static_cast<int32_t>(column + std::max(0L, d))};
    CLanguage* language = document->GetLanguage();
    // A place beyond the text is accepted just when the preference allows it or the language takes
    // typing there; otherwise the address stays at the line's end.
    if (column == length && threshold < target && d > 0) {
        if (GetEditorApp().fUndefinedCaretOK || (language && language->OverwriteLocation(candidate)))
            column = candidate.column;
    }
    address.column = column;
    return address;
}

// Gives display cells rather than character positions: it never looks at the text, so tabs and
// line ends do not matter. A point 40 pixels into the text with 8-pixel cells is column 5 on each
// line.
TRCAddress CTarnvaleView::ClientToVisualRC(int x, int y) const
{
    if (fLineHeight <= 0 || fHMI <= 0)
        return TRCAddress{static_cast<int32_t>(fCurrentStartingLine), static_cast<int32_t>(fCurrentStartingChar)};
    return TRCAddress{static_cast<int32_t>(std::max(0L, (y - fTextTop) / fLineHeight + fCurrentStartingLine)),
                      static_cast<int32_t>(std::max(0L, (x + fHMI / 2 - fTextLeft) / fHMI + fCurrentStartingChar))};
}

void CTarnvaleView::PinToTextArea(CPoint* point) const
{
    // The right and bottom limits are included, since they serve as the outer edges of rectangles
    // and regions. The counts are never negative, so the lower limit does not pass the upper one.
    point->x = std::clamp<LONG>(point->x, fTextLeft, fTextLeft + fScreenCharCount * fHMI);
    point->y = std::clamp<LONG>(point->y, fTextTop, fTextTop + fScreenLineCount * fLineHeight);
}

// Each corner is pinned by itself, so a rectangle wholly outside the text area shrinks to one
// without width or height.
void CTarnvaleView::PinToTextArea(RECT* rect) const
{
    CPoint a(rect->left, rect->top), b(rect->right, rect->bottom);
    PinToTextArea(&a);
    PinToTextArea(&b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

CPoint CTarnvaleView::CalcMinSize() const
{
    if (fLineHeight <= 0 || fHMI <= 0)
        return CPoint(0, 0);
    // Room for ten columns and three rows. A left edge of 5, 8 x 16 cells and no ruler give 86 x
    // 49.
    return CPoint(fTextLeft + 10 * fHMI + 1, 3 * fLineHeight + fTextTop + 1);
}

void CTarnvaleView::MakeThisOneLikeMe(CTarnvaleView* other)
{
    if (!other)
        return;
    // Just the top line is handed over; the other view keeps its own selection and left column.
    other->fCurrentStartingLine = fCurrentStartingLine;
    other->RepositionVerticalScrollBar(fCurrentStartingLine);
    other->InvalidateRect(nullptr);
}

// --- Drawing ----------------------------------------------------------------------------------------

int CTarnvaleView::AskForVisibleLines()
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    // A view without a window has no measured height, so it asks for a fixed number of rows. The
    // stored result is 0 without a document, and OnDraw then draws no text.
    const long rows = m_hWnd ? fScreenLineCount : kRowsWithoutWindow;
    fLastLinesResult = document ? document->GetLinesForDisplay(fCurrentStartingLine, rows) : 0;
    return fLastLinesResult;
}

void CTarnvaleView::ResetOffscreenBuffer() { fOffscreen.reset(); }

// The language gets the first chance to paint the background; white fills the area when there is
// no language or it returns false. Returns TRUE in both cases.
BOOL CTarnvaleView::DoEraseBkgnd(CDC* dc)
{
    RECT client;
    fSurface.GetClientRect(&client);
    CTarnvaleDoc* document = GetTarnvaleDocument();
    CLanguage* language = document ? document->GetLanguage() : nullptr;
    if (!language || !language->EraseBackground(dc, client, static_cast<int>(fTextLeft), static_cast<int>(fTextTop),
                                                fCurrentStartingChar, static_cast<int>(fHMI),
                                                document->GetDocumentWidth(), document->GetTabBitmap(),
                                                document->GetGuideBitmap()))
        dc->FillSolidRect(client, RGB(255, 255, 255));
    return TRUE;
}

// Outside viewer mode the picture is built in an off-screen image and copied in one step, which
// avoids flicker; viewer mode draws straight to the given context.
void CTarnvaleView::OnDraw(CDC* paintDC)
{
    const char* const operation = "CTarnvaleView::OnDraw";
    if (TracingView())
        DebugMessage("%s.\n", operation);
    CTarnvaleDoc* document = GetTarnvaleDocument();
    // Noted before the metrics are computed, because that call fills in the line height.
    const bool metricsMissing = fLineHeight == 0;
    RECT client;
    fSurface.GetClientRect(&client);
    CDC* dc = paintDC;
    if (!fViewerMode) {
        // The image is reused between paints and rebuilt when the client size changes.
        if (!fOffscreen || fOffscreen->Width() != client.right + 1 || fOffscreen->Height() != client.bottom + 1)
            fOffscreen = std::make_unique<CImageDC>(client.right + 1, client.bottom + 1);
        dc = fOffscreen.get();
        DoEraseBkgnd(dc);
    }
    ComputeDisplayMetrics(dc);
    if (TracingView()) {
        RECT clip{};
        paintDC->GetClipBox(&clip);
        DebugMessage("%s: start = %ld; count = %ld; clip bbox = ((%ld, %ld), (%ld, %ld)).\n", operation,
                     fCurrentStartingLine, fScreenLineCount, static_cast<long>(clip.left), static_cast<long>(clip.top),
                     static_cast<long>(clip.right), static_cast<long>(clip.bottom));
    }
    if (fLineHeight <= 0 || fHMI <= 0) {
        // Nothing can be placed without metrics, but the erased background is still copied, so the
        // window does not keep stale contents.
        if (dc != paintDC)
            paintDC->BitBlt(0, 0, client.right + 1, client.bottom + 1, dc, 0, 0);
        return;
    }
    // SetUpCaret does nothing while the metrics are missing, so the caret is made up for at the
    // first paint that has them.
    if (metricsMissing)
        SetUpCaret();
    CFont* previousFont = dc->SelectObject(ViewFont());
    // The lines are requested before the loop fetches them one by one with GetLineReference.
    if (document && AskForVisibleLines()) {
        const UINT previousAlign = dc->SetTextAlign(TA_LEFT | TA_TOP);
        // The right edge is rounded down to a whole column: text from 5 to 207 with 8-pixel cells
        // ends at 5 + 25 * 8 = 205.
        const int right = static_cast<int>(fTextLeft + ((client.right - fTextLeft) / fHMI) * fHMI);
        CLanguage* language = document->GetLanguage();
        const long lineCount = document->GetLineCount();
        for (long row = 0; row < fScreenLineCount; ++row) {
            const long line = fCurrentStartingLine + row;
            const int y = static_cast<int>(fTextTop + row * fLineHeight);
            if (fShowLineNumbers && line < lineCount)
                RenderLineNumber(dc, y, line);
            // A line that is not at hand leaves its row as background, though its number is
            // already drawn if it lies within the document.
            const TCoreRorudLine* value = document->GetLineReference(line);
            if (!value || !language)
                continue;
            // The pair -1, -1 tells the language that no attention highlight crosses this row.
            long from = -1, to = -1;
            if (fAttentionOn && !fAttention.RowIntersection(line, from, to))
                from = to = -1;
            language->DrawLine(dc, y, value, static_cast<int>(fHMI), static_cast<int>(fLineHeight), fCurrentStartingChar,
                               static_cast<int>(fTextLeft), right, static_cast<int>(fLineHeight), from, to);
        }
        dc->SetTextAlign(previousAlign);
    }
    // The highlight is an inversion of the finished text, so it has to come after all rows. The
    // region must match what InvertOnClient later toggles on screen.
    if (!IsCaretSelection() && !fSelectionRegion.IsEmpty())
        dc->InvertRgn(&fSelectionRegion);
    dc->SelectObject(previousFont);
    if (dc != paintDC)
        paintDC->BitBlt(0, 0, client.right + 1, client.bottom + 1, dc, 0, 0);
}

void CTarnvaleView::RenderLineNumber(CDC* dc, int y, long line)
{
    CString text;
    // Lines count from 0 inside and from 1 on screen. The context's colour, alignment and mode are
    // put back afterwards, because the text of the same row is drawn next with the caller's
    // settings.
    text.Format("%ld", line + 1);
    const COLORREF previousColor = dc->SetTextColor(RGB(128, 128, 128));
    const UINT previousAlign = dc->SetTextAlign(TA_RIGHT | TA_TOP);
    const int previousMode = dc->SetBkMode(TRANSPARENT);
    dc->TextOut(static_cast<int>(7 * fHMI), y, text);
    dc->SetBkMode(previousMode);
    dc->SetTextAlign(previousAlign);
    dc->SetTextColor(previousColor);
}

// --- Selection --------------------------------------------------------------------------------------

bool CTarnvaleView::IsCaretSelection() const
{
    // Equal ends are not enough: a rectangular selection can also start and end at one address,
    // and its column bounds tell it from a caret.
    return fSelection.fStart == fSelection.fEnd && fSelection.fLeftBound == 0 && fSelection.fRightBound < 0;
}

void CTarnvaleView::InitializeSelectionRegion() { fSelectionRegion.CreateRectRgn(0, 0, 0, 0); }

// Inverting the same area twice restores it. The same call therefore shows and removes a
// highlight, provided the stored region is exactly what is inverted on screen.
void CTarnvaleView::InvertOnClient(const CRgn& region)
{
    if (!m_hWnd || region.IsEmpty())
        return;
    CClientDC dc(fSurface);
    dc.InvertRgn(&region);
}

// Builds the area a selection covers in the view. Returns 0 for a caret, a selection out of view,
// missing metrics or a failed region, and 1 otherwise, even if the region is empty because lines
// are missing. A negative start line stands for the current top line.
int CTarnvaleView::CalculateSelectionRegion(const CSelectionDescriptor& selection, long displayStartLine, CRgn& region)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    const long L = displayStartLine < 0 ? fCurrentStartingLine : displayStartLine;
    const long V = fScreenLineCount;
    if (TracingView())
        DebugMessage("CTarnvaleView::CalculateSelectionRegion((%ld, %ld), (%ld, %ld))\n"
                     "    displayStartLine = %ld; actualStartLine = %ld; fCurrentStartingLine = %ld.\n",
                     static_cast<long>(selection.fStart.line), static_cast<long>(selection.fStart.column),
                     static_cast<long>(selection.fEnd.line), static_cast<long>(selection.fEnd.column), displayStartLine,
                     L, fCurrentStartingLine);
    const bool caret = selection.fStart == selection.fEnd && selection.fLeftBound == 0 && selection.fRightBound < 0;
    // Emptied first, so that each early return below leaves a valid, empty region.
    region.CreateRectRgn(0, 0, 0, 0);
    if (caret || !document || document->GetLineCount() == 0 || selection.fEnd.line < L ||
        selection.fStart.line >= L + V || fLineHeight <= 0 || fHMI <= 0)
        return 0;
    const bool rectangle = selection.IsRectangular();
    const long textRight = fTextLeft + fScreenCharCount * fHMI;
    const long textBottom = fTextTop + V * fLineHeight;
    // The bounds of a rectangular selection are display cells, so no tabs are expanded here.
    auto boundX = [&](long column) { return fTextLeft + (column - fCurrentStartingChar) * fHMI; };

    // The selection begins above the view and ends below it, so neither end's text is needed: the
    // whole text area is covered, or for a rectangle the part between its bounds. Bounds wholly to
    // one side give zero width.
    if (selection.fStart.line < L && selection.fEnd.line >= L + V) {
        RECT r{static_cast<LONG>(fTextLeft), static_cast<LONG>(fTextTop), static_cast<LONG>(textRight),
               static_cast<LONG>(textBottom)};
        if (rectangle) {
            const long lastVisible = fCurrentStartingChar + fScreenCharCount;
            if (selection.fRightBound <= fCurrentStartingChar || selection.fLeftBound >= lastVisible) {
                r.right = r.left;
            } else {
                r.left = static_cast<LONG>(selection.fLeftBound <= fCurrentStartingChar ? fTextLeft : boundX(selection.fLeftBound));
                r.right = static_cast<LONG>(selection.fRightBound >= lastVisible ? textRight : boundX(selection.fRightBound));
            }
        }
        PinToTextArea(&r);
        region.CreateRectRgnIndirect(r);
        return 1;
    }

    TRCAddress start = selection.fStart, end = selection.fEnd;
    fHighlightIncomplete = FALSE;
    // The ends need their lines' text to place the columns. A visible end whose line is not at
    // hand is dropped from the highlight, and fHighlightIncomplete makes OnUpdate work it out
    // again when lines arrive.
    const bool startMissing = start.line >= L && !document->GetLineReference(start.line);
    const bool endMissing = end.line < L + V && !document->GetLineReference(end.line);
    bool nothing = false;
    if (startMissing) {
        fHighlightIncomplete = TRUE;
        const bool laterLine = end.line >= start.line + 2 || (end.line == start.line + 1 && !endMissing);
        if (laterLine) {
            start = TRCAddress{start.line + 1, rectangle ? selection.fLeftBound : 0};
            if (endMissing)
                end.column = rectangle ? selection.fRightBound : 0;
        } else {
            nothing = true;
        }
    }
    if (!nothing && endMissing) {
        fHighlightIncomplete = TRUE;
        // Column 0 of the missing line ends a stream highlight with the line above it.
        end.column = rectangle ? selection.fRightBound : 0;
        if (!(end.line >= start.line + 2 || !startMissing))
            nothing = true;
    }
    if (nothing)
        return 1;

    // Pinned, so that ends scrolled out of view land on the edges of the text area and the shapes
    // below stay inside it.
    CPoint S = RCToClient(start, true), E = RCToClient(end, true);
    if (rectangle) {
        RECT r{static_cast<LONG>(boundX(selection.fLeftBound)), S.y, static_cast<LONG>(boundX(selection.fRightBound)),
               static_cast<LONG>(E.y + fLineHeight)};
        PinToTextArea(&r);
        if (!region.CreateRectRgnIndirect(r)) {
            DebugMessage("CTarnvaleView::CalculateSelectionRegion: CreateRectRegion failed!\n");
            return 0;
        }
        return 1;
    }
    const LONG R = static_cast<LONG>(textRight), Lx = static_cast<LONG>(fTextLeft);
    const LONG bottom = static_cast<LONG>(textBottom), h = static_cast<LONG>(fLineHeight);
    if (start.line < L)
        S.x = Lx;
    // An end below the view is replaced by the bottom right corner. Limiting E.y + h to the bottom
    // below then gives its last step no height.
    if (end.line >= L + V)
        E = CPoint(R, bottom);
    std::vector<POINT> points;
    if (start.line == end.line) {
        RECT r{S.x, S.y, E.x, S.y + h};
        region.CreateRectRgnIndirect(r);
        return 1;
    }
    if (end.line == start.line + 1) {
        if (end.column == 0) {
            region.CreateRectRgnIndirect(RECT{S.x, S.y, R, S.y + h});
            return 1;
        }
        points = {{S.x, S.y}, {R, S.y}, {R, E.y}, {E.x, E.y}, {E.x, std::min(E.y + h, bottom)}, {Lx, std::min(E.y + h, bottom)}};
        if (start.column != 0) {
            points.push_back({Lx, E.y});
            points.push_back({S.x, E.y});
        }
    } else {
        // With more than two lines the right side runs down to the top of the last row; the rows
        // between are covered in full width.
        points = {{S.x, S.y}, {R, S.y}, {R, E.y}};
        // An end at column 0 takes in nothing of its own line, so the shape closes at that line's
        // top.
        if (end.column == 0) {
            points.push_back({Lx, E.y});
        } else {
            points.push_back({E.x, E.y});
            points.push_back({E.x, std::min(E.y + h, bottom)});
            points.push_back({Lx, std::min(E.y + h, bottom)});
        }
        if (start.column != 0) {
            points.push_back({Lx, S.y + h});
            points.push_back({S.x, S.y + h});
        }
    }
    if (!region.CreatePolygonRgn(points.data(), static_cast<int>(points.size()), WINDING)) {
        DebugMessage("CTarnvaleView::CalculateSelectionRegion: CreatePolygonRgn failed!\n");
        // The caller gets an empty region together with the 0, not a half-made one.
        region.CreateRectRgn(0, 0, 0, 0);
        return 0;
    }
    return 1;
}

// Takes over a new selection and updates the screen without a full repaint. The stored region is
// the record of what is inverted at the moment, so it is replaced after the screen has been
// changed.
void CTarnvaleView::SetSelectionTo(const CSelectionDescriptor& selection)
{
    const bool tracing = TracingView();
    if (tracing)
        DebugMessage("CTarnvaleView::SetSelectionTo((%ld, %ld), (%ld, %ld))\n", static_cast<long>(selection.fStart.line),
                     static_cast<long>(selection.fStart.column), static_cast<long>(selection.fEnd.line),
                     static_cast<long>(selection.fEnd.column));
    const auto traceRegion = [this, tracing] {
        RECT box{};
        if (tracing)
            DebugMessage("CTarnvaleView::SetSelectionTo: final selection region type = %d.\n",
                         fSelectionRegion.GetRgnBox(&box));
    };
    const bool newCaret = selection.fStart == selection.fEnd && selection.fLeftBound == 0 && selection.fRightBound < 0;
    if (newCaret) {
        // This asks about the old selection and so has to come before fSelection is overwritten.
        if (!IsCaretSelection()) {
            InvertOnClient(fSelectionRegion);
            fActiveEnd = 0;
        }
        fSelection = selection;
        // During a drag the caret position is left as it is. Otherwise fCaret is set before the
        // caret is shown, because UpdateCaretPos asks the document for a new selection when the
        // two disagree.
        if (!fTracking) {
            fCaret = selection.fStart;
            ForceCaretOn();
            UpdateCaretPos();
        }
        InitializeSelectionRegion();
        traceRegion();
        return;
    }
    fSelection = selection;
    CRgn region;
    if (CalculateSelectionRegion(selection, -1, region)) {
        CRgn difference;
        if (difference.CombineRgn(&fSelectionRegion, &region, RGN_XOR) == RGN_ERROR) {
            // The old highlight cannot be told from the new: repaint everything instead.
            ICC_Check(kICCLogOnly, "Couldn't create diff region.");
            InvalidateRect(nullptr);
        } else {
            ForceCaretOff();
            InvertOnClient(difference);
        }
        fSelectionRegion.CombineRgn(&region, nullptr, RGN_COPY);
    } else {
        // No highlight can be shown, for instance because the range is out of view. The old one is
        // removed, but fSelection keeps the range, so RethinkHighlight can rebuild it later.
        InvertOnClient(fSelectionRegion);
        InitializeSelectionRegion();
        ForceCaretOff();
    }
    traceRegion();
}

// Recomputes the highlight after the geometry or the lines at hand have changed. With redraw the
// old highlight is first inverted away; the new region is just stored and appears with the next
// repaint.
void CTarnvaleView::RethinkHighlight(bool redraw)
{
    if (IsCaretSelection()) {
        UpdateCaretPos();
        return;
    }
    if (redraw)
        InvertOnClient(fSelectionRegion);
    CRgn region;
    CalculateSelectionRegion(fSelection, -1, region);
    fSelectionRegion.CombineRgn(&region, nullptr, RGN_COPY);
}

void CTarnvaleView::AttentionHighlight(const CSelectionDescriptor& range)
{
    // An empty stream range has nothing to show and starts no timer.
    if (range.fStart == range.fEnd && range.fRightBound < 0)
        return;
    fAttentionOn = 1;
    fAttention = range;
    InvalidateAttention();
    // After half a second the timer calls RelaxAttention, which ends the highlight.
    SetTimer(kAttentionTimer, 500);
}

void CTarnvaleView::RelaxAttention()
{
    if (!fAttentionOn)
        return;
    // Has to come before the range is emptied, since the area to repaint is computed from it.
    InvalidateAttention();
    fAttentionOn = 0;
    fAttention.Empty();
    // Nothing is left to flash: the timer stops with the highlight.
    KillTimer(kAttentionTimer);
}

void CTarnvaleView::InvalidateAttention()
{
    CRgn region;
    CalculateSelectionRegion(fAttention, -1, region);
    RECT box;
    // Repaints the bounding box of the range, which is simpler than its exact shape. A range out
    // of view gives an empty region and no repaint.
    if (region.GetRgnBox(&box) != NULLREGION && region.GetRgnBox(&box) != RGN_ERROR)
        InvalidateRect(&box);
}

void CTarnvaleView::OnTimer(UINT_PTR id)
{
    if (id == kAttentionTimer) {
        RelaxAttention();
    } else if (id == kAutoScrollTimer) {
        // The drag goes on while the pointer rests outside the text.
        if (QWidget* w = GetWidget()) {
            const QPoint at = w->mapFromGlobal(QCursor::pos());
            OnMouseMove(MK_LBUTTON, CPoint(at.x(), at.y()));
        }
    } else
        CView::OnTimer(id);
}

// --- Caret -------------------------------------------------------------------------------------------

bool CTarnvaleView::HazeltineCursor() const { return GetEditorApp().fCaretPos == 1; }

// True if the preference is on or the language demands overwriting at the caret. It asks about the
// current caret even when ClientToRC calls it for a click elsewhere.
bool CTarnvaleView::KOverwriteMode()
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    CLanguage* language = document ? document->GetLanguage() : nullptr;
    const bool preference = GetEditorApp().fOverwrite != 0;
    if (!language)
        return preference;
    return language->OverwriteLocation(fCaret) || preference;
}

bool CTarnvaleView::HasWindowFocus() const
{
    QWidget* w = GetWidget();
    return w && w->hasFocus();
}

void CTarnvaleView::CreateViewCaret(int width, int height)
{
    // XOR of this value with the background gives the caret colour back. A black caret on white
    // yields 0xFFFFFF, for example.
    const COLORREF color = (Palette(kColorCaret) ^ Palette(kColorBackground)) & 0xFFFFFF;
    fSurface.CreateCaret(width, height, color);
    // A newly created caret still has to be placed and shown, which UpdateCaretPos does.
    UpdateCaretPos();
}

// Makes the caret anew when the selection is a caret; unlike ForceCaretOn it does not test the
// focus first.
void CTarnvaleView::SetUpCaret()
{
    if (fLineHeight <= 0 || fHMI <= 0 || !IsCaretSelection())
        return;
    // A full cell in overwrite mode, otherwise a thin bar that grows with the font: 8 / 16 + 2 = 2
    // pixels for 8-pixel cells, 4 for 32-pixel ones.
    const int width = KOverwriteMode() ? static_cast<int>(fHMI) : static_cast<int>(fHMI / 16 + 2);
    CreateViewCaret(width, static_cast<int>(fLineHeight));
}

void CTarnvaleView::ForceCaretOn()
{
    if (fLineHeight <= 0 || fHMI <= 0 || !HasWindowFocus())
        return;
    const int width = KOverwriteMode() ? static_cast<int>(fHMI) : static_cast<int>(fHMI / 16 + 2);
    CreateViewCaret(width, static_cast<int>(fLineHeight));
}

void CTarnvaleView::ForceCaretOff() { fSurface.HideCaret(); }

void CTarnvaleView::SetCaretOn()
{
    if (!fViewerMode)
        fSurface.ShowCaret();
}

void CTarnvaleView::SetCaretOff() { fSurface.HideCaret(); }

// Places the caret at fCaret, or hides it if that spot cannot be seen. Viewer mode shows no caret,
// and without the focus nothing is changed.
void CTarnvaleView::UpdateCaretPos()
{
    if (fViewerMode) {
        fSurface.HideCaret();
        return;
    }
    if (!HasWindowFocus())
        return;
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document)
        return;
    // The selection and fCaret must agree first. The document is asked to set an empty selection
    // at the caret; if this view still differs afterwards, the caret is not moved.
    if (!IsCaretSelection() || fSelection.fStart != fCaret) {
        document->SetSelectionTo(CSelectionDescriptor(fCaret, fCaret, CSelectionDescriptor::kStreamSelection), this);
        if (!IsCaretSelection() || fSelection.fStart != fCaret)
            return;
    }
    SetCaretOn();
    const long lineCount = document->GetLineCount();
    if (lineCount == 0) {
        fCaret = TRCAddress{0, 0};
        fSurface.SetCaretPos(static_cast<int>(fTextLeft), static_cast<int>(fTextTop));
        return;
    }
    // A copy is adjusted for display, so fCaret keeps its own line and column even when they lie
    // beyond the text.
    TRCAddress shown = fCaret;
    shown.line = static_cast<int32_t>(std::min<long>(shown.line, lineCount - 1));
    if (shown.line < fCurrentStartingLine || shown.line >= fCurrentStartingLine + fScreenLineCount) {
        // Scrolled out of view: no caret is shown, whether its line is cached or not.
        fSurface.HideCaret();
        return;
    }
    const TCoreRorudLine* line = document->GetLineReference(shown.line);
    if (!line) {
        // The column cannot be placed without the text. The flag makes OnUpdate try again when
        // lines arrive.
        fHighlightIncomplete = TRUE;
        return;
    }
    // A caret left beyond the end of a shorter line is shown at the line's end; one standing in the
    // change-tag area (a click put it there) is shown where it stands, as typing goes there or nowhere.
    CLanguage* language = document->GetLanguage();
    if (!GetEditorApp().fUndefinedCaretOK && !(language && language->OverwriteLocation(shown)))
        shown.column = std::min<long>(shown.column, line->GetLength());
    const CPoint p = RCToClient(shown, false);
    if (p.x >= 0 && p.y >= 0) {
        fHighlightIncomplete = FALSE;
        fSurface.SetCaretPos(p.x, p.y);
    } else {
        fSurface.HideCaret();
    }
}

void CTarnvaleView::UpdateCaretPos(TRCAddress address)
{
    // Without the focus the address is dropped altogether, not stored for later.
    if (!HasWindowFocus())
        return;
    address.line = std::max<int32_t>(0, address.line);
    fCaret = address;
    UpdateCaretPos();
}

void CTarnvaleView::OnSetFocus()
{
    // After a mouse press the click itself sets the caret, so it is not first made at the old
    // position.
    if (!fMouseActivated)
        SetUpCaret();
    fMouseActivated = 0;
}

void CTarnvaleView::OnKillFocus()
{
    if (CTarnvaleDoc* document = GetTarnvaleDocument()) {
        // Typing is closed before the document posts its changes, and the caret is destroyed
        // between the two.
        document->EndTyping();
        fSurface.DestroyCaret();
        document->AutoPost();
    } else {
        fSurface.DestroyCaret();
    }
    // Cleared here too, so that a leftover press does not keep the caret away when the focus next
    // returns by keyboard.
    fMouseActivated = 0;
}

void CTarnvaleView::OnSize(UINT type, int cx, int cy)
{
    CView::OnSize(type, cx, cy);
    // The font has not changed, so the counts are worked out from the new size without measuring
    // again.
    if (fLineHeight > 0 && fHMI > 0) {
        fScreenLineCount = std::max(0L, (cy - fTextTop) / fLineHeight);
        fScreenCharCount = std::max(0L, (cx - fTextLeft) / fHMI);
    }
    RethinkHighlight(false);
    ResetOffscreenBuffer();
    SetScrollRanges();
    if (GetDocument())
        ManageScrollBarEnabling();
    if (fRulerBar && fRulerBar->GetWidget())
        fRulerBar->GetWidget()->setGeometry(0, 0, cx, kRulerHeight);
    // With 16-pixel lines the ruler needs a height above 3 * 16 + 43 = 91. The wish is cleared
    // before the call, so a resize during it does not start a second attempt.
    if (fRulerWanted && fLineHeight > 0 && cy > 3 * fLineHeight + 43) {
        fRulerWanted = false;
        ShowRulerBar();
    }
    InvalidateRect(nullptr);
}

// --- Updates -------------------------------------------------------------------------------------------

void CTarnvaleView::OnInitialUpdate()
{
    // The metrics come first, because the number of lines to ask for follows from them.
    if (m_hWnd && fLineHeight == 0)
        ComputeDisplayMetrics(nullptr);
    AskForVisibleLines();
    InvalidateRect(nullptr);
}

// Answers a document change with as little work as the hint allows: a full rebuild for layout and
// font, a moved top line for insertions and deletions, and otherwise a repaint of just the visible
// rows concerned.
void CTarnvaleView::OnUpdate(CView* /*sender*/, LPARAM hint, CObject* hintObject)
{
    const auto* update = dynamic_cast<const CUpdateHint*>(hintObject);
    // Each hint is recorded, even without a window; -1 and 0 stand for a hint that names no lines.
    fHints.push_back({static_cast<long>(hint), update ? static_cast<long>(update->fFirstLine) : -1,
                      update ? static_cast<long>(update->fCount) : 0});
    if (!m_hWnd) {
        // Without a window nothing is drawn; a new layout asks for the lines again.
        if (hint == kHintLayout)
            AskForVisibleLines();
        return;
    }
    if (fLineHeight == 0)
        ComputeDisplayMetrics(nullptr);
    if (hint == kHintLayout || hint == kHintFontChanged) {
        ComputeDisplayMetrics(nullptr);
        RethinkHighlight(false);
        ResetOffscreenBuffer();
        ManageScrollBarEnabling();
        if (fRulerBar)
            fRulerBar->GetSurface().InvalidateRect(nullptr);
        InvalidateRect(nullptr);
        return;
    }
    // Without a line range, or without metrics to turn it into rows, everything is repainted.
    if (!update || fLineHeight == 0) {
        InvalidateRect(nullptr);
        return;
    }
    const long first = update->fFirstLine, count = update->fCount;
    const long last = first + count - 1;
    const long top = fCurrentStartingLine, bottom = top + fScreenLineCount - 1;
    if (hint == kHintLinesDeleted || hint == kHintLinesInserted) {
        // The rows are repainted rather than moved; the top line follows the text shown.
        if (hint == kHintLinesDeleted && last < top) {
            // All deleted lines were above the view, so the top moves up by their number and the
            // same text stays: top 100 less 20 lines is 80.
            fCurrentStartingLine = std::max(0L, top - count);
        } else if (hint == kHintLinesDeleted && first < top) {
            // Whether the deletion ends inside or below the view, the first line after it shows
            // at the top, never unrelated text far above.
            fCurrentStartingLine = first;
        } else if (hint == kHintLinesInserted && first < top) {
            // Lines added above the view push the top down by the same number, which keeps the
            // same text on screen.
            fCurrentStartingLine = top + count;
        } else if (hint == kHintLinesInserted && first <= bottom && fScreenLineCount > 0) {
            // Inserted within the last rows: the text above scrolls up, so the insertion point
            // keeps its row and the new lines appear just above it.
            const long hotZone = std::max(0L, GetEditorApp().fHotZone);
            if (first >= bottom - hotZone)
                fCurrentStartingLine = top + std::min(count, fScreenLineCount);
        }
        RepositionVerticalScrollBar(fCurrentStartingLine);
        fCurrentlyUnsatisfied = false;
        RethinkHighlight(false);
        InvalidateRect(nullptr);
        ManageScrollBarEnabling();
        return;
    }
    // Changes out of view affect just the scroll bars. With no rows at all, bottom lies before top
    // and each range would seem to be outside, hence the second test.
    if ((last < top || first > bottom) && fScreenLineCount != 0) {
        ManageScrollBarEnabling();
        return;
    }
    const long from = std::max(first, top);
    const long rows = std::min(last, bottom) - from + 1;
    RECT r{0, static_cast<LONG>(fTextTop + (from - top) * fLineHeight), 0,
           static_cast<LONG>(fTextTop + (from - top + rows) * fLineHeight)};
    RECT client;
    fSurface.GetClientRect(&client);
    r.right = client.right + 1;
    // Painting asks for the lines again, so a repeated notice that they are unavailable could set
    // off one repaint after another. Just the first such notice repaints.
    if (!(hint == kHintLinesUnavailable && fCurrentlyUnsatisfied))
        InvalidateRect(&r);
    fCurrentlyUnsatisfied = hint == kHintLinesUnavailable;
    if (hint == kHintLinesChangedFromColumn || hint == kHintLinesUnavailable) {
        ManageScrollBarEnabling();
        return;
    }
    // Lines that were missing may be here now, so a partial highlight or an unplaced caret is
    // worked out again.
    if (fHighlightIncomplete)
        RethinkHighlight(false);
    else
        SetUpCaret();
    ManageScrollBarEnabling();
}

// --- Queries -----------------------------------------------------------------------------------------

long CTarnvaleView::GetCurrentLine() const { return IsCaretSelection() ? fCaret.line : fSelection.fStart.line; }

// Describes the caret or selection for display, counting lines and columns from 1. The end of a
// selection is exclusive, so its column is already the 1-based number of the last selected one and
// gets no + 1.
void CTarnvaleView::GetLineNumberString(CString& text)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    CLanguage* language = document ? document->GetLanguage() : nullptr;
    const long offset = language ? language->GetColumnOffset() : 0;
    auto shown = [&](TRCAddress address) -> long {
        if (document && document->KDisplayDetabbedColumn())
            return document->DetabbedColumn(address, 0);
        return address.column;
    };
    // The resource strings replace the built-in ones, so each must hold the same number of %ld
    // fields in the same order as the arguments passed with it.
    auto load = [](UINT id, const char* fallback) {
        CString format;
        if (!format.LoadString(id))
            format = fallback;
        return format;
    };
    if (IsCaretSelection()) {
        text.Format(load(193, "Line %ld Col %ld"), static_cast<long>(fCaret.line) + 1, shown(fCaret) + offset + 1);
        return;
    }
    const TRCAddress s = fSelection.fStart, e = fSelection.fEnd;
    const long sc = shown(s), ec = shown(e);
    const long sl = s.line, el = e.line;
    if (s.line == e.line) {
        // Columns 3 to 7 without an offset are shown as C 4 - 7, len 4. A single column uses the
        // shorter form below.
        if (ec > sc + 1)
            text.Format(load(198, "L %ld,  C %ld - %ld, len %ld"), sl + 1, sc + offset + 1, ec + offset, ec - sc);
        else
            text.Format(load(199, "Line %ld, col %ld selected"), sl + 1, sc + offset + 1);
    } else if (e.column != 0) {
        text.Format(load(194, "(L%ld, C%ld) - (L%ld, C%ld)"), sl + 1, sc + offset + 1, el + 1, ec + offset);
    } else if (e.line == s.line + 1) {
        text.Format(load(245, "Line %ld"), el);
    } else {
        text.Format(load(246, "Lines %ld - %ld"), sl + 1, el);
    }
}

void CTarnvaleView::ShowLineNumbers()
{
    if (fShowLineNumbers)
        return;
    fShowLineNumbers = TRUE;
    // The two kinds of numbers share the margin, so one switches the other off. The metrics follow
    // at once, because the caret update needs the new left edge.
    fShowRecordNumbers = FALSE;
    ComputeDisplayMetrics(nullptr);
    InvalidateRect(nullptr);
    UpdateCaretPos();
}

// Acts just when line numbers are showing; the text then moves back to the left, and the caret is
// placed after the new edge is known.
void CTarnvaleView::HideNumbers()
{
    if (!fShowLineNumbers)
        return;
    fShowLineNumbers = FALSE;
    ComputeDisplayMetrics(nullptr);
    InvalidateRect(nullptr);
    UpdateCaretPos();
}
