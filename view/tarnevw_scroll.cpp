// The editor view's scrolling: scroll-bar ranges and positions, the vertical and horizontal scroll
// handlers, bringing a position into view; and the view's commands and context menu.
#include "view/tarnevw.h"

#include "documents/favorites.h"
#include "documents/editorapp.h"
#include "documents/clipmgr.h"
#include "documents/cmdedit.h"
#include "documents/tarnedoc.h"
#include "foundation/editerror.h"
#include "host/ksvrconn.h"
#include "platform/ui/cmdui.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/sound.h"
#include "view/indicator.h"
#include "documents/language.h"
#include "view/ruler.h"
#include "view/viewmgr.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

constexpr UINT kCmdClear = 32790;
constexpr UINT kCmdRulerBar = 32819;
constexpr UINT kCmdLineNumbers = 32823;
constexpr UINT kCmdSplitHorizontal = 32849;
constexpr UINT kCmdSplitVertical = 32850;
constexpr UINT kCmdFindPreviousWord = 32825;
constexpr UINT kCmdFindNextWord = 32782;
constexpr UINT kCmdOpenWord = 32814;
constexpr UINT kCmdSavePosition = 32786;
constexpr UINT kCmdPreviousPosition = 32787;
constexpr UINT kCmdSelectToSaved = 32883;
constexpr UINT kCmdProperties = 32795;
constexpr UINT kCmdCopyPathname = 32871;
constexpr UINT kCmdRemoveFavorite = 32882;
constexpr UINT kCmdFirstInsertFavorite = 0xA800;
constexpr UINT kCmdRunAsHostCommand = 32879;
constexpr UINT kCmdCut = 57635;
constexpr UINT kCmdCopy = 57634;
constexpr UINT kCmdPaste = 57637;
constexpr UINT kCmdCopyLocal = 32858;
constexpr long kStrClipboardOwner = 223;   // "The current clipboard owner can't provide the text to paste."

// A missing clipboard manager counts as nothing to paste. OnEditPaste relies on this: it
// dereferences gClipboardManager only after this test has passed.
bool ClipboardCanPaste() { return gClipboardManager && gClipboardManager->CanPaste(); }

// The one thumb label of every view.
std::unique_ptr<CIndicatorWindow> gIndicatorWindow;

// The style's scroll bar extent is used as the length of one arrow button, both for the scroll
// ranges and for placing the thumb label.
int ArrowSize() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

// The fallback text is used when the string resource cannot be loaded, so a menu item still gets a
// caption.
CString LoadText(UINT id, const char* fallback)
{
    CString text;
    if (!text.LoadString(id))
        text = fallback;
    return text;
}

// The find and open items name the text in quotes, shortened to 29 characters and "...".
CString ItemFor(UINT id, const char* fallback, CString word)
{
    // A word of 29 characters stays whole; one of 30 is cut to 29 and gets three dots, 32
    // characters in all.
    if (word.GetLength() >= 30)
        word = word.Left(29) + "...";
    CString format = LoadText(id, fallback);
    format.Replace("%1", word);
    return format;
}

} // namespace

// --- Bars ----------------------------------------------------------------------------------------------

CScrollBar* CTarnvaleView::GetScrollBarCtrl(int bar) const
{
    // The bars are held by the parent view manager, not by the view. A view with another kind of
    // parent gets null, so callers must test the result.
    auto* manager = dynamic_cast<CKViewManager*>(GetParent());
    if (!manager)
        return nullptr;
    auto* self = const_cast<CTarnvaleView*>(this);
    return bar == 1 ? manager->GetViewVScroll(self) : manager->GetViewHScroll(self);
}

// The ranges are measured in pixels of track, not in lines or columns: the client size less two
// arrow buttons. With a client height of 600 and arrows of 16 the vertical range is 0 to 568. The
// Calculate methods convert between these positions and document lines or columns, so they depend
// on the range set here.
void CTarnvaleView::SetScrollRanges()
{
    RECT client;
    fSurface.GetClientRect(&client);
    if (CScrollBar* h = GetScrollBarCtrl(0))
        h->SetScrollRange(0, std::max<int>(0, client.right - 2 * ArrowSize()), FALSE);
    if (CScrollBar* v = GetScrollBarCtrl(1))
        v->SetScrollRange(0, std::max<int>(0, client.bottom - 2 * ArrowSize()), FALSE);
}

// A bar is enabled when the document exceeds the screen, but also while its position is not 0: a
// view that is scrolled away from the start must be able to get back even if the document now
// fits.
void CTarnvaleView::ManageScrollBarEnabling()
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document)
        return;
    // A bar whose thumb the mouse holds stays enabled: disabling it would drop the thumb.
    if (CScrollBar* v = GetScrollBarCtrl(1))
        v->EnableWindow(v->IsThumbHeld() || v->GetScrollPos() != 0 || document->GetLineCount() > fScreenLineCount);
    if (CScrollBar* h = GetScrollBarCtrl(0))
        h->EnableWindow(h->IsThumbHeld() || h->GetScrollPos() != 0 || fScreenCharCount < document->GetDocumentWidth());
}

long CTarnvaleView::CalculateVPosFromLine(long line)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    CScrollBar* bar = GetScrollBarCtrl(1);
    int minimum = 0, maximum = 0;
    if (bar)
        bar->GetScrollRange(&minimum, &maximum);
    const long N = document ? document->GetLineCount() : 0;
    if (line <= 0 || N <= 0)
        return 0;
    if (line < N - 1)
        return static_cast<long>(static_cast<int64_t>(line) * maximum / N);   // 64 bits: large files
    return maximum;
}

long CTarnvaleView::CalculateLineFromVpos(long position, long rangeMaximum)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    const long N = document ? document->GetLineCount() : 0;
    if (position <= 0 || N <= 0 || rangeMaximum <= 0)
        return 0;
    if (position >= rangeMaximum)
        return std::max(0L, N - 1);
    return std::min<long>(static_cast<long>(static_cast<int64_t>(position) * N / rangeMaximum), std::max(0L, N - 1));
}

// Scales the column by maxLeft, the largest starting column. With maxLeft 200 and a range maximum
// of 400, column 50 gives position 100. A column at or past the maximum document width gives the
// end of the range.
long CTarnvaleView::CalculateHPosFromChar(long column, long maxLeft)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    CScrollBar* bar = GetScrollBarCtrl(0);
    int minimum = 0, maximum = 0;
    if (bar)
        bar->GetScrollRange(&minimum, &maximum);
    // No room to scroll: position 0 (a zero maxLeft would divide by zero).
    if (maxLeft <= 0 || column <= 0)
        return 0;
    const long M = document ? document->GetMaximumDocumentWidth() : 0;
    if (column < M)
        return static_cast<long>(static_cast<double>(column) / static_cast<double>(maxLeft) * maximum);
    return maximum;
}

// The position is scaled against the full document width and only then limited to maxLeft. With a
// width of 280, a range of 400 and maxLeft 200, position 100 gives column 70, while position 300
// gives 210 and is held at 200.
long CTarnvaleView::CalculateCharFromHPos(long position, long rangeMaximum, long maxLeft)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (position <= 0 || rangeMaximum <= 0)
        return 0;
    if (position >= rangeMaximum)
        return std::max(0L, maxLeft);
    const long M = document ? document->GetMaximumDocumentWidth() : 0;
    return std::clamp<long>(static_cast<long>(static_cast<int64_t>(position) * M / rangeMaximum), 0, std::max(0L, maxLeft));
}

void CTarnvaleView::RepositionVerticalScrollBar(long line)
{
    long position = CalculateVPosFromLine(line);
    CScrollBar* bar = GetScrollBarCtrl(1);
    if (bar && bar->IsThumbHeld()) {
        // The thumb stays under the mouse that holds it (line and position do not map back onto
        // each other exactly, and a thumb moved under the mouse loses it); the view follows the
        // thumb, and lines that arrive later are only painted.
        position = bar->GetThumbPos();
    } else if (bar) {
        bar->SetScrollPos(static_cast<int>(position), TRUE);
    }
    // DoVScroll compares incoming thumb positions with this value; an equal one means the thumb
    // has not moved, and the starting line is kept instead of being recalculated with rounding.
    fLastVScrollPos = position;
    ManageScrollBarEnabling();
}

// Sets the bar from a starting column, unless the mouse holds the thumb. The visible width in
// pixels is divided by fHMI to get columns, hence the early return when it is not positive.
void CTarnvaleView::RepositionHorizontalScrollBar(long column)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document || fHMI <= 0)
        return;
    RECT client;
    fSurface.GetClientRect(&client);
    const long maxLeft = document->GetMaximumDocumentWidth() - (client.right - fTextLeft) / fHMI;
    if (CScrollBar* bar = GetScrollBarCtrl(0); bar && !bar->IsThumbHeld())
        bar->SetScrollPos(static_cast<int>(CalculateHPosFromChar(column, maxLeft)), TRUE);
    ManageScrollBarEnabling();
}

// --- Vertical scrolling ------------------------------------------------------------------------------------

void CTarnvaleView::SetScreenRelativeCaret(CPoint point)
{
    if (fLineHeight <= 0)
        return;
    const TRCAddress address = ClientToRC(point.x, std::max<LONG>(point.y, static_cast<LONG>(fTextTop)));
    if (CTarnvaleDoc* document = GetTarnvaleDocument())
        document->SetSelectionTo(TRCAddress{static_cast<int32_t>(std::min<long>(address.line, std::max(0L, document->GetLineCount() - 1))),
                                            address.column});
}

// Wraps DoVScroll so that, with HazeltineCursor on, the caret keeps its place on the screen
// instead of scrolling out with its line. It is moved only if its line is no longer among the
// visible ones.
void CTarnvaleView::OnVScroll(int code, long position, CScrollBar* bar)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document)
        return;
    // The point must be read before scrolling, because afterwards the same caret address lies
    // elsewhere on the screen.
    const CPoint caretPoint = GetScreenRelativeCaret();
    if (HazeltineCursor())
        document->EndTyping();
    DoVScroll(code, position, bar);
    if (IsCaretSelection() && HazeltineCursor() &&
        (fCaret.line < fCurrentStartingLine || fCaret.line >= fCurrentStartingLine + fScreenLineCount))
        SetScreenRelativeCaret(caretPoint);
}

// Works out a new top line from the scroll code, then fetches lines, moves the bar and repaints in
// one common tail. It leaves the selection alone, which is why ScrollPointIntoView calls it
// directly and not through OnVScroll.
void CTarnvaleView::DoVScroll(int code, long position, CScrollBar* bar)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    // Without metrics nothing can be placed.
    if (!document || fLineHeight <= 0)
        return;
    if (!bar)
        bar = GetScrollBarCtrl(1);
    int minimum = 0, maximum = 0;
    if (bar)
        bar->GetScrollRange(&minimum, &maximum);
    // Created before the switch because SB_ENDSCROLL uses the label without testing it, even when
    // no thumb was dragged.
    if (!gIndicatorWindow)
        gIndicatorWindow = std::make_unique<CIndicatorWindow>(36, 16, TRUE);
    RECT client;
    fSurface.GetClientRect(&client);
    // Counts whole lines only, from the current client height. It may differ from
    // fScreenLineCount, which still holds the count of the last scroll.
    const long screen = std::max(0L, (client.bottom - fTextTop) / fLineHeight);
    const long N = document->GetLineCount();
    const long T = fCurrentStartingLine;
    // False only for a server document while live scrolling on remote files is off. Then dragging
    // just updates the label and the view moves on SB_THUMBPOSITION; otherwise the view moves
    // during SB_THUMBTRACK and the drop has nothing left to do.
    const bool followsThumb = !(document->IsServerDocument() && !GetEditorApp().fLiveScrollingOnRemote);
    long top = T;
    switch (code) {
    case SB_LINEUP:
        if (T > 0)
            top = T - 1;
        break;
    case SB_LINEDOWN:
        if (T < N - 1)
            top = T + 1;
        break;
    case SB_PAGEUP: top = std::max(0L, T - (fScreenLineCount - 1)); break;
    case SB_PAGEDOWN:
        top = T + fScreenLineCount - 1;
        // Near the end the top stops at the last line but one, so two lines stay visible. With
        // 1000 lines, 40 on screen and 970 on top, 1009 is past the end and the top becomes 998.
        if (top >= N - 1)
            top = std::max(0L, N - 2);
        break;
    case SB_THUMBPOSITION:
        if (!followsThumb)
            top = position == fLastVScrollPos ? T : CalculateLineFromVpos(position, maximum);
        break;
    case SB_THUMBTRACK: {
        const long line = position == fLastVScrollPos ? T : CalculateLineFromVpos(position, maximum);
        if (followsThumb) {
            top = line;
        } else if (bar && bar->GetWidget()) {
            // The label beside the thumb tells the line it stands for; the view waits for the drop.
            const QWidget* w = bar->GetWidget();
            const QPoint barTop = w->mapToGlobal(QPoint(0, 0));
            const int arrow = ArrowSize();
            const int thumb = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarSliderMin);
            const double span = maximum > minimum ? static_cast<double>(position - minimum) / (maximum - minimum) : 0.0;
            // The label follows the thumb's travel, which is the bar's height less both arrows and
            // the thumb. For a height of 600, arrows of 16 and a thumb of 20 the travel is 548, so
            // halfway the label is 16 + 1 + 274 = 291 pixels below the bar's top.
            const int y = barTop.y() + arrow + 1 + static_cast<int>(span * (w->height() - 2 * arrow - thumb));
            CString text;
            // Lines count from 0 internally and from 1 for the user.
            text.Format("%ld", line + 1);
            gIndicatorWindow->Update(barTop.x() - 8, y, text);
        }
        break;
    }
    case SB_TOP: top = 0; break;
    case SB_BOTTOM:
        // Does nothing when the last line is already on screen: with 1000 lines and 40 on screen,
        // a top of 960 stays.
        if (T + fScreenLineCount < N)
            top = std::max(0L, N - 2);
        break;
    case SB_ENDSCROLL: gIndicatorWindow->Hide(); break;
    // For kScrollBy the position is a signed number of lines to move, not a bar position.
    case kScrollBy: top = std::clamp(T + position, 0L, std::max(0L, N - 1)); break;
    default: break;
    }
    // The line count is compared as well as the top: after a resize the same top line may need
    // more lines fetched and painted.
    if (top == T && screen == fScreenLineCount)
        return;
    RelaxAttention();
    // Stored before the bar is repositioned, because ManageScrollBarEnabling compares the
    // document's length with this count.
    fScreenLineCount = screen;
    document->GetLinesForDisplay(top, screen);
    // The text area is repainted rather than moved by pixels.
    RepositionVerticalScrollBar(top);
    fCurrentStartingLine = top;
    RethinkHighlight(false);
    InvalidateRect(nullptr);
    document->ScrollChange(fCurrentStartingLine, screen);
    if (IsCaretSelection())
        UpdateCaretPos();
}

// --- Horizontal scrolling ------------------------------------------------------------------------------------

void CTarnvaleView::OnHScroll(int code, long position, CScrollBar* bar)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document || fHMI <= 0)
        return;
    if (!bar)
        bar = GetScrollBarCtrl(0);
    int minimum = 0, maximum = 0;
    if (bar)
        bar->GetScrollRange(&minimum, &maximum);
    RECT client;
    fSurface.GetClientRect(&client);
    const long W = document->GetDocumentWidth();
    const long chars = std::max(0L, (client.right - fTextLeft) / fHMI);
    // The largest starting column that still fills the screen. With 800 pixels, text starting at
    // 40 and fHMI 8, 95 columns fit; a document 200 wide can then start at column 105 at most. If
    // everything fits it is 0.
    const long maxLeft = std::max(0L, W - chars);
    const long L = fCurrentStartingChar;
    RelaxAttention();
    long left = L;
    switch (code) {
    case SB_LINELEFT:
        // The arrows move ten columns at a time, cut short at either edge: from column 4 a step
        // left ends at 0.
        if (L > 0)
            left = std::max(0L, L - 10);
        break;
    case SB_LINERIGHT:
        if (L < maxLeft)
            left = std::min(maxLeft, L + 10);
        break;
    // As in vertical paging, one column of the old screen stays visible.
    case SB_PAGELEFT: left = std::max(0L, L - (chars - 1)); break;
    case SB_PAGERIGHT: left = std::min(maxLeft, L + chars - 1); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: left = CalculateCharFromHPos(position, maximum, maxLeft); break;
    case SB_LEFT: left = 0; break;
    case SB_RIGHT: left = maxLeft; break;
    case kScrollBy: left = std::clamp(L + position, 0L, maxLeft); break;
    default: break;
    }
    // A changed column count alone still has to fetch and repaint, so an unchanged left edge is
    // not enough to leave.
    if (left == L && chars == fScreenCharCount)
        return;
    fScreenCharCount = chars;
    document->GetLinesForDisplay(fCurrentStartingLine, fScreenLineCount);
    // The bar, highlight, ruler and caret depend on the starting column, so they are left alone
    // when only the number of visible columns changed.
    if (left != L) {
        fCurrentStartingChar = left;
        RepositionHorizontalScrollBar(left);
        RethinkHighlight(false);
        if (fRulerBar)
            fRulerBar->GetSurface().InvalidateRect(nullptr);
        if (IsCaretSelection())
            UpdateCaretPos();
    }
    InvalidateRect(nullptr);
}

// --- Bringing positions into view ------------------------------------------------------------------------------

void CTarnvaleView::ScrollPointIntoView(TRCAddress address)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document)
        return;
    // The comparison needs the column as displayed, with tabs expanded, because
    // fCurrentStartingChar counts displayed columns. It is capped at the document width, so a
    // caret far beyond the text does not scroll past it.
    const long d = std::min(document->DetabbedColumn(address, GetEditorApp().fUndefinedCaretOK ? 0 : 1),
                            document->GetDocumentWidth());
    const long line = std::min<long>(address.line, document->GetLineCount());
    if (line < fCurrentStartingLine || line >= fCurrentStartingLine + fScreenLineCount)
        DoVScroll(kScrollBy, std::max(0L, line - fScreenLineCount / 2) - fCurrentStartingLine, nullptr);
    if (d < fCurrentStartingChar || d >= fCurrentStartingChar + fScreenCharCount)
        OnHScroll(kScrollBy, std::max(0L, d - fScreenCharCount / 2) - fCurrentStartingChar, nullptr);
}

// Also false when the document has no line reference for the address, even if its number lies
// within the visible range.
BOOL CTarnvaleView::IsPointInView(TRCAddress address)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document || address.line < fCurrentStartingLine || address.line >= fCurrentStartingLine + fScreenLineCount ||
        !document->GetLineReference(address.line))
        return FALSE;
    const long d = document->DetabbedColumn(address, 0);
    return d >= fCurrentStartingChar && d < fCurrentStartingChar + fScreenCharCount;
}

void CTarnvaleView::ScrollSelectionIntoView()
{
    if (IsCaretSelection()) {
        // A caret is always brought into view. A selection is left where it is as long as one of
        // its ends is visible; otherwise the view goes to the active end, fEnd when fActiveEnd is
        // 2 and fStart for other values.
        ScrollPointIntoView(fCaret);
    } else if (!IsPointInView(fSelection.fStart) && !IsPointInView(fSelection.fEnd)) {
        ScrollPointIntoView(fActiveEnd == 2 ? fSelection.fEnd : fSelection.fStart);
    }
    if (!fSelectionRegion.IsEmpty())
        ForceCaretOff();
}

// --- Commands ---------------------------------------------------------------------------------------------

BOOL CTarnvaleView::IsCommandEnabled(UINT id)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    RECT client;
    fSurface.GetClientRect(&client);
    auto* manager = dynamic_cast<CKViewManager*>(GetParent());
    switch (id) {
    case kCmdClear: return !IsCaretSelection();
    // A ruler that is showing can always be turned off; showing one needs height. At a line height
    // of 16 the client must be taller than 91 pixels. Line numbers follow the same pattern with
    // width: more than 294 pixels at that height.
    case kCmdRulerBar: return IsDisplayingRuler() || client.bottom > 3 * fLineHeight + 43;
    case kCmdLineNumbers: return fShowLineNumbers || client.right > 18 * fLineHeight + 6;
    case kCmdSplitHorizontal: return manager && manager->SplitHorizontalPossible(this);
    case kCmdSplitVertical: return manager && manager->SplitVerticalPossible(this);
    case kCmdCopy:
    case kCmdCopyLocal: return document && !IsCaretSelection() && document->CommandsAllowed();
    case kCmdCut: return document && !IsCaretSelection() && !document->IsReadOnly() && document->CommandsAllowed();
    case kCmdPaste: return document && !document->IsReadOnly() && ClipboardCanPaste() && document->CommandsAllowed();
    default: return FALSE;
    }
}

// Must name the same ids as the cases of IsCommandEnabled. An id missing here gets its menu state
// from CView; one listed only here would always be disabled.
bool CTarnvaleView::IsViewCommand(UINT id)
{
    switch (id) {
    case kCmdClear:
    case kCmdRulerBar:
    case kCmdLineNumbers:
    case kCmdSplitHorizontal:
    case kCmdSplitVertical:
    case kCmdCopy:
    case kCmdCopyLocal:
    case kCmdCut:
    case kCmdPaste: return true;
    default: return false;
    }
}

// Repeats the checks of IsCommandEnabled, then settles the target before posting the paste
// command.
void CTarnvaleView::OnEditPaste()
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document || !document->CommandsAllowed() || !ClipboardCanPaste() || document->IsReadOnly())
        return;
    document->EndTyping();
    // Nothing is pasted at a caret in a kept tag: the text would not land where the caret stands.
    if (RefusedAtKeptTag())
        return;
    // CanPaste may have said yes while the owner of the clipboard delivers no lines; the user is
    // told instead of an empty paste being posted.
    if (gClipboardManager->GetPasteDataLines() == 0) {
        CEditError error(yeClipboardOwner, kStrClipboardOwner, scoAbort);
        GetEditorApp().ReportEditError(error, mdoShowLater);
        return;
    }
    CSelectionDescriptor target = fSelection;
    if (IsCaretSelection() && !GetEditorApp().fUndefinedCaretOK) {
        // A caret beyond its line's end pastes at the end.
        const char* text = nullptr;
        int length = 0;
        if (document->GetLineText(fCaret.line, &text, &length) && fCaret.column > length) {
            // With a caret at column 20 on a line of 12 characters, the caret moves to column 12.
            // The target is rebuilt afterwards because the copy taken above still holds the old
            // position.
            UpdateCaretPos(TRCAddress{fCaret.line, length});
            target = CSelectionDescriptor(fCaret, fCaret, CSelectionDescriptor::kStreamSelection);
        }
    }
    GetEditorApp().PostCommand(new TEditorPasteCommand(document, target, this));
}

// Answers menu updates and commands for this view and passes the rest to CView. TRUE means
// handled, and it is also returned for a command that is refused, so that the command goes no
// further.
BOOL CTarnvaleView::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    auto* manager = dynamic_cast<CKViewManager*>(GetParent());
    if (code == CN_UPDATE_COMMAND_UI && extra && document && IsViewCommand(id)) {
        auto* ui = static_cast<CCmdUI*>(extra);
        ui->Enable(IsCommandEnabled(id));
        if (id == kCmdRulerBar)
            ui->SetCheck(IsDisplayingRuler() ? 1 : 0);
        else if (id == kCmdLineNumbers)
            ui->SetCheck(fShowLineNumbers ? 1 : 0);
        return TRUE;
    }
    if (code != CN_COMMAND || !document)
        return CView::OnCmdMsg(id, code, extra, handlerInfo);
    switch (id) {
    case kCmdClear:
        if (!IsCommandEnabled(id))
            return TRUE;
        document->EndTyping();
        // Read-only is tested here because IsCommandEnabled looks only at the selection for
        // kCmdClear; the item stays enabled and the attempt just beeps.
        if (document->IsReadOnly()) {
            MessageBeep(1);
        } else if (document->GetSelection().IsRectangular()) {
            // A cleared rectangle is filled with spaces.
            GetEditorApp().PostCommand(new TEditorDeleteCommand(document, fSelection, this, kFillWithSpaces));
        } else {
            DeleteSelection();
        }
        return TRUE;
    case kCmdRulerBar:
        if (IsDisplayingRuler())
            HideRulerBar();
        else if (IsCommandEnabled(id))
            ShowRulerBar();
        return TRUE;
    case kCmdLineNumbers:
        if (!IsCommandEnabled(id))
            return TRUE;
        if (fShowLineNumbers)
            HideNumbers();
        else
            ShowLineNumbers();
        return TRUE;
    case kCmdSplitHorizontal:
        if (manager && manager->SplitHorizontalPossible(this))
            manager->SplitViewHorizontally(this);
        return TRUE;
    case kCmdSplitVertical:
        if (manager && manager->SplitVerticalPossible(this))
            manager->SplitViewVertically(this);
        return TRUE;
    case kCmdCopy:
    case kCmdCopyLocal:
        if (IsCaretSelection() || !document->CommandsAllowed())
            return TRUE;
        // Typing is ended before the command is built, as in the other edit commands here, so the
        // command does not start in the middle of a typing run.
        document->EndTyping();
        if (id == kCmdCopy)
            GetEditorApp().PostCommand(new TEditorCopyCommand(document, fSelection, this, kKeepTabs));
        else
            GetEditorApp().PostCommand(new TEditorCopyLocalCommand(document, fSelection, this, kKeepTabs));
        return TRUE;
    case kCmdCut:
        if (!IsCommandEnabled(id))
            return TRUE;
        document->EndTyping();
        GetEditorApp().PostCommand(new TEditorCutCommand(document, fSelection, this, kCloseGap, kKeepTabs));
        return TRUE;
    case kCmdPaste: OnEditPaste(); return TRUE;
    default: return CView::OnCmdMsg(id, code, extra, handlerInfo);
    }
}

// The point arrives in view coordinates while the popup menu wants screen coordinates. The view
// passes itself as the owner, so the chosen command comes back to it.
void CTarnvaleView::OnRButtonUp(UINT /*flags*/, CPoint point)
{
    CMenu menu;
    BuildContextMenu(menu, point);
    if (QWidget* w = GetWidget()) {
        const QPoint screen = w->mapToGlobal(QPoint(point.x, point.y));
        menu.TrackPopupMenu(0, screen.x(), screen.y(), this);
    }
}

// Builds one of two menus: for a click on the selection, the edit commands and items for the
// selected text; otherwise paste and items for the word at the caret. Saved positions, file,
// favorites and host items follow in both. Without a document the popup stays empty.
void CTarnvaleView::BuildContextMenu(CMenu& menu, CPoint point)
{
    menu.CreatePopupMenu();
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document)
        return;
    const bool editable = !document->IsReadOnly() && document->CommandsAllowed();
    CLanguage* language = document->GetLanguage();
    auto addWordItems = [&](const CString& word) {
        menu.AppendMenu(MF_STRING, kCmdFindPreviousWord, ItemFor(302, "Find pre&vious \"%1\"", word));
        menu.AppendMenu(MF_STRING, kCmdFindNextWord, ItemFor(301, "Find ne&xt \"%1\"", word));
        menu.AppendMenu(MF_STRING, kCmdOpenWord, ItemFor(303, "&Open \"%1\"", word));
    };
    // The click must hit the highlight and the selection must hold text. A selection within one
    // line that starts past the line's end, say columns 15 to 20 on a line of 12 characters, gets
    // the caret menu instead.
    const bool selectionMenu =
        !IsCaretSelection() && fSelectionRegion.PtInRegion(point.x, point.y) &&
        (fSelection.fEnd.line > fSelection.fStart.line || [&] {
            const char* text = nullptr;
            int length = 0;
            return document->GetLineText(fSelection.fStart.line, &text, &length) && fSelection.fStart.column < length;
        }());
    const bool canPaste = editable && ClipboardCanPaste();
    if (!selectionMenu) {
        if (canPaste)
            menu.AppendMenu(MF_STRING, kCmdPaste, LoadText(308, "&Paste"));
        const char* text = nullptr;
        int length = 0;
        if (language && document->GetLineText(fCaret.line, &text, &length) && length > 0) {
            int first = 0, last = 0;
            // The caret may stand past the end of the line, so its column is limited to the last
            // character; the length > 0 test above keeps that index from becoming -1.
            language->DelimitWord(text, length, std::min<int>(fCaret.column, length - 1), &first, &last, 0);
            if (first != last && !language->TextRangeIsBlank(text, first, last)) {
                if (canPaste)
                    menu.AppendMenu(MF_SEPARATOR);
                // Both bounds are inclusive, hence the + 1: first 4 and last 8 make 5 characters.
                // Equal bounds were already excluded, so a single character gets no word items.
                fVirtualSelection = CString(std::string(text + first, static_cast<size_t>(last - first + 1)));
                addWordItems(fVirtualSelection);
            }
        }
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, kCmdSavePosition, LoadText(406, "Save position of insertion point"));
    } else {
        if (editable)
            menu.AppendMenu(MF_STRING, kCmdCut, LoadText(304, "Cu&t"));
        menu.AppendMenu(MF_STRING, kCmdCopy, LoadText(305, "&Copy"));
        if (canPaste)
            menu.AppendMenu(MF_STRING, kCmdPaste, LoadText(307, "&Paste"));
        if (editable)
            menu.AppendMenu(MF_STRING, kCmdClear, LoadText(306, "&Delete"));
        // A selection that ends at column 0 of the next line holds only text of its first line, so
        // it counts as one line.
        const bool oneLine = fSelection.fStart.line == fSelection.fEnd.line ||
                             (fSelection.fEnd.line == fSelection.fStart.line + 1 && fSelection.fEnd.column == 0);
        const char* text = nullptr;
        int length = 0;
        if (oneLine && document->GetLineText(fSelection.fStart.line, &text, &length)) {
            const int from = std::min<int>(fSelection.fStart.column, length);
            const int to = fSelection.fStart.line == fSelection.fEnd.line ? std::min<int>(fSelection.fEnd.column, length) : length;
            menu.AppendMenu(MF_SEPARATOR);
            // The max keeps a negative difference from turning into a huge size in the unsigned
            // cast.
            addWordItems(CString(std::string(text + from, static_cast<size_t>(std::max(0, to - from)))));
        }
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, kCmdSavePosition, LoadText(405, "Save position of selected text"));
    }
    CSelectionDescriptor saved;
    if (document->GetTopOfSelectionStack(&saved)) {
        menu.AppendMenu(MF_STRING, kCmdPreviousPosition, LoadText(407, "Go to previous saved position"));
        // Selecting up to the saved place is offered only if that place is not rectangular and
        // differs from the current selection.
        if (!saved.IsRectangular() && saved != fSelection)
            menu.AppendMenu(MF_STRING, kCmdSelectToSaved, LoadText(453, "Select to saved location"));
    }
    menu.AppendMenu(MF_STRING, kCmdProperties, LoadText(321, "Propert&ies"));
    if (!document->IsNewFile())
        menu.AppendMenu(MF_STRING, kCmdCopyPathname, LoadText(403, "Copy pat&hname to clipboard"));
    // A document with a favorite location is offered removal, any other the insert submenu, so the
    // two never appear together. The submenu's commands are numbered from kCmdFirstInsertFavorite,
    // and a null submenu adds no item.
    if (!document->GetFavoriteLocation().IsEmpty())
        menu.AppendMenu(MF_STRING, kCmdRemoveFavorite, LoadText(444, "Remove from fa&vorites"));
    else if (gFavoritesListManager)
        // Files the document at the root or in a folder, or makes a new folder for it.
        if (CMenu* insert = gFavoritesListManager->CreateInsertMenu(kCmdFirstInsertFavorite, 448, 447))
            menu.AppendPopup(insert, LoadText(443, "Add to fa&vorites"));
    // Only a server document is asked for its connection; for others it stays null and the host
    // items are left out.
    CKServerConnection* connection = document->IsServerDocument() ? document->GetConnection() : nullptr;
    if (connection && connection->ReadyForHostCommand()) {
        if (!selectionMenu) {
            menu.AppendMenu(MF_SEPARATOR);
            menu.AppendMenu(MF_STRING, kCmdRunAsHostCommand, LoadText(424, "Run file as &host command"));
        } else if (!fSelection.IsRectangular()) {
            menu.AppendMenu(MF_SEPARATOR);
            menu.AppendMenu(MF_STRING, kCmdRunAsHostCommand, LoadText(431, "Run selection as &host command"));
        }
    }
}
