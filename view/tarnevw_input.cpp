// The editor view's mouse and keyboard: clicks, multiple clicks and drags select, keys move the
// caret and extend the selection, typed characters go to the document's typing command, and
// deletions and line shifts are handed to the document.
#include "view/tarnevw.h"

#include "documents/editorapp.h"
#include "documents/cmdedit.h"
#include "documents/cmdtyping.h"
#include "documents/commands.h"
#include "documents/editoptions.h"
#include "documents/tarnedoc.h"
#include "foundation/charset.h"
#include "foundation/icc.h"
#include "host/ksvrconn.h"
#include "host/srvglobals.h"
#include "platform/core/tickcount.h"
#include "platform/ui/input.h"
#include "platform/ui/sound.h"
#include "documents/language.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <algorithm>

namespace {

constexpr UINT kBeepRefused = 1;
constexpr UINT kBeepMiddle = 2;
// Shown when a typed or deleted character is refused because the caret stands in a kept tag, and
// when a selection within one line starts or ends at a protected position.
constexpr long kRegretTagArea = 309;
constexpr long kRegretRectangleShift = 397;
// F3 and F4 in OnKeyDown post these two ids to the main window as WM_COMMAND.
constexpr UINT kCmdFindPrevious = 32810;
constexpr UINT kCmdFindNext = 32817;

// A caret in the change-tag area of a line whose tags the document keeps itself (it stamps its own
// tag on every changed line): a typed or deleted character can be neither there nor anywhere else.
bool InKeptTagArea(const CLanguage* language, TRCAddress caret)
{
    // Two cases count as kept: the language write-protects the position, or it uses tags and
    // reports the position as an overwrite location. Without a language nothing is kept and the
    // answer is false.
    return language &&
           (language->KWriteProtected(caret) || (language->UsingTags() && language->OverwriteLocation(caret)));
}

// Milliseconds within which a second press counts as a multiple click.
DWORD DoubleClickTime()
{
    // The interval is read once, at the first call, and kept for the life of the process, so a
    // later change of the setting has no effect here. A zero or negative answer from Qt falls back
    // to 550.
    static const DWORD time = [] {
        const int qt = QApplication::doubleClickInterval();
        return static_cast<DWORD>(qt > 0 ? qt : 550);
    }();
    return time;
}

// Minimum milliseconds between two autoscroll steps: the keyboard repeat setting never exceeds
// 31, so the interval is always 100.
constexpr DWORD kMouseMoveInterval = 100;

long gTotalDelta = 0;   // accumulated wheel delta of all views

// Puts the two addresses in order, so callers can pass the fixed end and the moving end either way
// round.
CSelectionDescriptor Stream(TRCAddress a, TRCAddress b)
{
    return CSelectionDescriptor(std::min(a, b), std::max(a, b), CSelectionDescriptor::kStreamSelection);
}

} // namespace

// --- Helpers -------------------------------------------------------------------------------------------

TRCAddress CTarnvaleView::ClickAddress(CPoint point, bool control)
{
    // Turns a click into a caret address in three steps: map the point, send anything below the
    // text to column 0 of the line after the last, then pull a column beyond the line's text back.
    // With Ctrl the last step is left out and the mapped column stands.
    CTarnvaleDoc* document = GetTarnvaleDocument();
    TRCAddress address = ClientToRC(point.x, point.y);
    if (!document)
        return address;
    const long lineCount = document->GetLineCount();
    if (address.line >= lineCount)
        return TRCAddress{static_cast<int32_t>(lineCount), 0};
    const char* text = nullptr;
    int length = 0;
    if (!control && document->GetLineText(address.line, &text, &length) && address.column > length) {
        CLanguage* language = document->GetLanguage();
        // For a line of 12 characters and a click at column 30 the result is 12, or with
        // fUndefinedCaretOK the smaller of 30 and the document width. An overwrite location of the
        // language keeps its column although the text is shorter.
        if (!language || !language->OverwriteLocation(address)) {
            if (GetEditorApp().fUndefinedCaretOK)
                address.column = static_cast<int32_t>(std::min<long>(address.column, document->GetDocumentWidth()));
            else
                address.column = length;
        }
    }
    return address;
}

// Sets the document's selection with this view as the sender. It leaves fActiveEnd alone, so a
// caller that moves one end by key sets fActiveEnd itself afterwards.
void CTarnvaleView::ExtendStream(TRCAddress a, TRCAddress b)
{
    if (CTarnvaleDoc* document = GetTarnvaleDocument())
        document->SetSelectionTo(Stream(a, b), this);
}

// Replaces whatever is selected by a caret at the address. The document is told directly, which
// sets this apart from CaretMovedTo; fCaret is then set here so that the caret is placed at the
// new address.
void CTarnvaleView::CollapseTo(TRCAddress address)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document)
        return;
    AutoScroll(address);
    document->SetSelectionTo(address);
    fCaret = address;
    UpdateCaretPos();
}

// Moves a caret that is already a caret: the callers have checked that nothing is selected, or
// have just returned for that case. fCaret must be set before the last two calls, as neither of
// them is given the address.
void CTarnvaleView::CaretMovedTo(TRCAddress address)
{
    AutoScroll(address);
    fCaret = address;
    ScrollSelectionIntoView();
    UpdateCaretPos();
}

// The four values are filled in for a bare caret too; the return value tells whether they describe
// a real selection.
BOOL CTarnvaleView::GetSelection(long& startLine, long& startColumn, long& endLine, long& endColumn) const
{
    startLine = fSelection.fStart.line;
    startColumn = fSelection.fStart.column;
    endLine = fSelection.fEnd.line;
    endColumn = fSelection.fEnd.column;
    return !IsCaretSelection();
}

// --- Mouse -----------------------------------------------------------------------------------------------

void CTarnvaleView::OnLButtonDown(UINT flags, CPoint point)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document)
        return;
    RelaxAttention();
    document->EndTyping();
    const bool shift = flags & MK_SHIFT, control = flags & MK_CONTROL;
    const TRCAddress click = ClickAddress(point, control);
    const DWORD now = GetTickCount();
    // Taken before any branch changes the selection, so the tests below judge the selection as it
    // was when the button went down.
    const bool caret = IsCaretSelection();
    // A press with Shift extends: one end stays as the anchor, the other goes to the click, and
    // tracking starts so that a drag carries on from there.
    if (shift) {
        fMouseMode = kMouseCharacters;
        fTracking = TRUE;
        const TRCAddress visual = ClientToVisualRC(point.x, point.y);
        if (caret) {
            fAnchor = fCaret;
            if (control) {
                // The corners of a rectangle are display columns, while the caret's column counts
                // characters. After a leading tab the two differ, so the caret's column is
                // converted before it becomes a corner.
                const TRCAddress corner{fCaret.line, static_cast<int32_t>(document->DetabbedColumn(fCaret, 0))};
                document->SetSelectionTo(CSelectionDescriptor(visual, corner, CSelectionDescriptor::kRectangularSelection),
                                         this);
                fMouseMode = kMouseRectangle;
            } else {
                ExtendStream(click, fCaret);
            }
        } else if (fSelection.IsRectangular() && control) {
            // The corner that stays is the end for a click before it, otherwise the start, so the
            // rectangle grows or shrinks on the clicked side.
            const TRCAddress corner = click < fSelection.fEnd ? fSelection.fEnd : fSelection.fStart;
            fAnchor = corner;
            document->SetSelectionTo(CSelectionDescriptor(visual, corner, CSelectionDescriptor::kRectangularSelection),
                                     this);
            fMouseMode = kMouseRectangle;
        } else if (click < fSelection.fEnd) {
            // A click inside the selection also comes here and moves the start. With 3,0 to 8,5
            // selected, a click at 5,2 leaves 5,2 to 8,5, while a click at 10,0 takes the other
            // branch and gives 3,0 to 10,0.
            fAnchor = fSelection.fEnd;
            ExtendStream(click, fSelection.fEnd);
        } else {
            fAnchor = fSelection.fStart;
            ExtendStream(fSelection.fStart, click);
        }
    } else if (point.x >= fTextLeft && click == fCaret && !control && fClickRecorded &&
               static_cast<DWORD>(now - fLastClickTime) <= DoubleClickTime()) {
        // A multiple click steps through words, lines and back to a caret.
        if (fMouseMode == kMouseCharacters) {
            // Second quick press at the same address: the word under it is selected, and tracking
            // stays on so that a drag goes on by whole words. On an empty line or without a
            // language the mode changes but the selection does not.
            fMouseMode = kMouseWords;
            fTracking = TRUE;
            const char* text = nullptr;
            int length = 0;
            CLanguage* language = document->GetLanguage();
            if (language && document->GetLineText(click.line, &text, &length) && length > 0) {
                int first = 0, last = 0;
                // The column is held to length - 1, so a press at the line's end takes the last
                // character's word. The last column returned belongs to the word, hence the + 1: a
                // word in columns 4 to 8 is selected as 4 to 9.
                language->DelimitWord(text, length, std::min<int>(click.column, length - 1), &first, &last, 1);
                fAnchor = TRCAddress{click.line, first};
                document->SetSelectionTo(
                    CSelectionDescriptor(TRCAddress{click.line, first}, TRCAddress{click.line, last + 1},
                                         CSelectionDescriptor::kStreamSelection),
                    nullptr);
            }
        } else if (fMouseMode == kMouseWords) {
            // Third quick press: the line is selected from its column 0 to column 0 of the next,
            // which takes in the whole line whatever its length. The anchor moves to column 0
            // because a drag from here works by lines.
            fMouseMode = kMouseLines;
            fTracking = TRUE;
            fAnchor = TRCAddress{fCaret.line, 0};
            document->SetSelectionTo(CSelectionDescriptor(TRCAddress{fCaret.line, 0}, TRCAddress{fCaret.line + 1, 0},
                                                          CSelectionDescriptor::kStreamSelection),
                                     nullptr);
        } else {
            // A further press, or one that follows a line or rectangle gesture at this place, goes
            // back to a caret, and the next quick press starts again with a word. Tracking is not
            // switched on here.
            fMouseMode = kMouseCharacters;
            document->SetSelectionTo(click);
        }
    } else {
        // An ordinary press starts a new gesture. fCaret is set at once because the next press is
        // compared with it to recognise a multiple click.
        fCaret = click;
        UpdateCaretPos();
        if (control) {
            fMouseMode = kMouseRectangle;
            // With Ctrl the anchor is taken in display columns, as a rectangle may start where the
            // line has no text.
            fAnchor = ClientToVisualRC(point.x, point.y);
        } else {
            // A press left of the text area, in the margin, selects whole lines; elsewhere the
            // drag goes by characters.
            fMouseMode = point.x < fTextLeft ? kMouseLines : kMouseCharacters;
            fAnchor = fCaret;
        }
        fTracking = TRUE;
        // A previous selection is collapsed through the document, so that it is taken down before
        // the new gesture begins.
        if (!caret) {
            document->SetSelectionTo(CSelectionDescriptor(click, click, CSelectionDescriptor::kStreamSelection), this);
            if (!fViewerMode)
                ForceCaretOn();
        }
        if (fMouseMode == kMouseLines) {
            document->SetSelectionTo(CSelectionDescriptor(TRCAddress{click.line, 0}, TRCAddress{click.line + 1, 0},
                                                          CSelectionDescriptor::kStreamSelection),
                                     this);
        } else {
            // The view's own copy is collapsed directly here. When there was no selection before,
            // the document has not been told of the new caret yet; that happens in OnLButtonUp, if
            // the gesture ends as a caret.
            fSelection.fStart = fSelection.fEnd = fCaret;
        }
        // Starting from the anchor means that a mouse move which stays on the pressed address does
        // not count as a drag in OnMouseMove.
        fLastMouseAddress = fAnchor;
        // The caret stays hidden during the gesture; OnLButtonUp shows it again when nothing ended
        // up selected.
        ForceCaretOff();
    }
    // The time is renewed by each press that gets this far, so in a series the interval runs from
    // the previous press and not from the first.
    fLastClickTime = now;
    fClickRecorded = TRUE;
}

void CTarnvaleView::OnMouseMove(UINT /*flags*/, CPoint point)
{
    // Carries a drag along: the point becomes an address within the document, the view scrolls if
    // that address is not shown, and the selection is then extended in the unit of fMouseMode.
    // Without a drag just the tick is noted.
    const DWORD now = GetTickCount();
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!fTracking || !document) {
        fLastMoveTick = now;
        return;
    }
    const long lineCount = document->GetLineCount();
    // A rectangle follows display columns, the other modes follow character columns.
    TRCAddress address = fMouseMode == kMouseRectangle ? ClientToVisualRC(point.x, point.y) : ClientToRC(point.x, point.y);
    if (address.line >= lineCount) {
        address = TRCAddress{static_cast<int32_t>(lineCount), 0};
    } else {
        // A point above or left of the text can map to negative values, which are raised to 0
        // before they are used as a line or column.
        address.line = std::max<int32_t>(0, address.line);
        address.column = std::max<int32_t>(0, address.column);
        address.column = static_cast<int32_t>(
            std::min<long>(address.column, std::max(0L, document->GetDocumentWidth() - document->GetTagAreaWidth())));
        // The document is asked for the line first, and the text is read only if it is available.
        // While it is not, the column stands as the mouse gave it. A rectangle skips this, as its
        // corners may lie beyond the text.
        if (fMouseMode != kMouseRectangle && document->GetLinesForDisplay(address.line, 1)) {
            const char* text = nullptr;
            int length = 0;
            if (!document->GetLineText(address.line, &text, &length)) {
                // Reported available but missing: log it and keep the column as it is.
                ICC_Check(kICCLogOnly, "CTarnvaleView::OnMouseMove: line %ld reported available but missing.",
                          static_cast<long>(address.line));
            } else if (address.column > length) {
                address.column = GetEditorApp().fUndefinedCaretOK
                                     ? static_cast<int32_t>(std::min<long>(address.column, document->GetDocumentWidth()))
                                     : length;
            }
        }
    }
    // Outside the text the view scrolls, at most every interval and 10 lines or columns a step.
    const long top = fCurrentStartingLine, lastVisible = top + fScreenLineCount - 1;
    const long left = fCurrentStartingChar, pastRight = left + fScreenCharCount;
    // The visible range is measured in display columns, so a character column has to be converted
    // before the comparison; a rectangle's column already is one.
    const long shownColumn = fMouseMode == kMouseRectangle ? address.column : document->DetabbedColumn(address, 0);
    const bool inside = address.line >= top && address.line <= lastVisible && shownColumn >= left && shownColumn < pastRight;
    bool throttled = false;
    if (inside) {
        // The pointer is back over the text, so the timer has nothing left to do.
        if (fAutoScrollRunning) {
            KillTimer(kAutoScrollTimer);
            fAutoScrollRunning = FALSE;
        }
    } else {
        if (!fAutoScrollRunning) {
            // Mouse moves stop arriving when the pointer rests outside the window's text, and the
            // timer keeps the scrolling going then. The flag prevents a second start.
            SetTimer(kAutoScrollTimer, kMouseMoveInterval);
            fAutoScrollRunning = TRUE;
        }
        // The unsigned difference stays right when the tick counter wraps to zero. A throttled
        // call neither scrolls nor extends the selection.
        if (static_cast<DWORD>(now - fLastMoveTick) < kMouseMoveInterval) {
            throttled = true;
        } else {
            if (address.line < top)
                ScrollLinesBy(-std::min(10L, top - address.line));
            else if (address.line > lastVisible && lastVisible < lineCount - 1)
                ScrollLinesBy(std::min(10L, address.line - lastVisible));
            if (shownColumn < left)
                OnHScroll(kScrollBy, -std::min(10L, left - shownColumn), nullptr);
            else if (shownColumn >= pastRight)
                OnHScroll(kScrollBy, std::min(10L, shownColumn - pastRight + 1), nullptr);
        }
    }
    if (address != fLastMouseAddress && !throttled) {
        // Records which end of the selection later keys move: 1 for the start, 2 for the end, 0
        // when the pointer is back on the anchor and neither has been chosen.
        fActiveEnd = address < fAnchor ? 1 : (fAnchor < address ? 2 : 0);
        switch (fMouseMode) {
        case kMouseCharacters: ExtendStream(address, fAnchor); break;
        case kMouseWords: {
            CLanguage* language = document->GetLanguage();
            const char* text = nullptr;
            int length = 0;
            if (language && document->GetLineText(address.line, &text, &length) && length > 0) {
                int first = 0, last = 0;
                language->DelimitWord(text, length, std::min<int>(address.column, length - 1), &first, &last, 1);
                CSelectionDescriptor selection = fSelection;
                if (address < fAnchor) {
                    // Dragging back, the selection starts at the beginning of the word under the
                    // pointer and keeps the farther of anchor and present end, so the word first
                    // selected stays in. With columns 10 to 15 selected and anchor 10, reaching a
                    // word that begins at 4 gives 4 to 15.
                    selection = Stream(TRCAddress{address.line, first}, std::max(fAnchor, fSelection.fEnd));
                } else {
                    // Dragging forward is the mirror image: the end goes past the last character
                    // of the word under the pointer, and the earlier of anchor and present start
                    // is kept.
                    selection = Stream(std::min(fAnchor, fSelection.fStart), TRCAddress{address.line, last + 1});
                }
                // While the pointer moves within one word the result is the same, and the document
                // is spared the call.
                if (selection != fSelection)
                    document->SetSelectionTo(selection, this);
            }
            break;
        }
        case kMouseLines: {
            const long a = std::min(address.line, fAnchor.line), b = std::max(address.line, fAnchor.line);
            document->SetSelectionTo(
                CSelectionDescriptor(TRCAddress{static_cast<int32_t>(a), 0}, TRCAddress{static_cast<int32_t>(b + 1), 0},
                                     CSelectionDescriptor::kStreamSelection),
                this);
            break;
        }
        case kMouseRectangle:
            document->SetSelectionTo(CSelectionDescriptor(fAnchor, address, CSelectionDescriptor::kRectangularSelection),
                                     this);
            break;
        default: break;
        }
    }
    fLastMouseAddress = address;
    fLastMoveTick = now;
}

void CTarnvaleView::OnLButtonUp(UINT /*flags*/, CPoint point)
{
    // Ends the gesture. A real selection is left as the last mouse move made it; a caret still has
    // to be settled and shown.
    fTracking = FALSE;
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (document && IsCaretSelection()) {
        const long lineCount = document->GetLineCount();
        // An empty document has no line to take a length from, so the caret goes to 0,0.
        if (lineCount == 0) {
            UpdateCaretPos(TRCAddress{0, 0});
        } else if (ClientToRC(point.x, point.y).line >= lineCount && document->GetLinesForDisplay(lineCount - 1, 1)) {
            const char* text = nullptr;
            int length = 0;
            if (document->GetLineText(lineCount - 1, &text, &length))
                UpdateCaretPos(TRCAddress{static_cast<int32_t>(lineCount - 1), length});
        } else {
            // The gesture ended on a caret: the document learns where it is.
            UpdateCaretPos();
        }
        ForceCaretOn();
    }
    // This runs for selections too, since a drag released outside the text would otherwise leave
    // the timer scrolling.
    if (fAutoScrollRunning) {
        KillTimer(kAutoScrollTimer);
        fAutoScrollRunning = FALSE;
    }
}

void CTarnvaleView::OnRButtonDown(UINT /*flags*/, CPoint point)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document)
        return;
    RelaxAttention();
    document->EndTyping();
    // A right press on the selected area leaves the selection alone, so that the context menu's
    // commands can work on it. Elsewhere the selection is replaced by a caret at the point.
    if (!IsCaretSelection() && fSelectionRegion.PtInRegion(point.x, point.y))
        return;
    TRCAddress address = ClientToRC(point.x, point.y);
    const long lineCount = document->GetLineCount();
    if (address.line >= lineCount) {
        // As in ClickAddress, a point below the text means column 0 of the line after the last,
        // and a column beyond the text is pulled back to its end or, with fUndefinedCaretOK, to
        // the document width.
        address = TRCAddress{static_cast<int32_t>(lineCount), 0};
    } else {
        const char* text = nullptr;
        int length = 0;
        if (document->GetLineText(address.line, &text, &length) && address.column > length)
            address.column = GetEditorApp().fUndefinedCaretOK
                                 ? static_cast<int32_t>(std::min<long>(address.column, document->GetDocumentWidth()))
                                 : length;
    }
    document->SetSelectionTo(address);
}

BOOL CTarnvaleView::OnMouseWheel(UINT /*flags*/, short delta, CPoint /*point*/)
{
    // Deltas add up while the wheel turns one way, and a change of direction throws the rest away.
    // Three events of 50 give 50, 100 and 150: the third scrolls one step and leaves 30 for the
    // next event.
    if ((delta <= 0 && gTotalDelta < 0) || (delta > 0 && gTotalDelta >= 0))
        gTotalDelta += delta;
    else
        gTotalDelta = delta;
    // A setting of zero or less still scrolls by one line.
    const long quantum = std::max(1L, GetEditorApp().fWheelScrollQuantum);
    if (gTotalDelta >= WHEEL_DELTA) {
        // A positive delta means the wheel was turned away from the user, which shows earlier
        // lines; hence the minus sign.
        ScrollLinesBy(-quantum);
        gTotalDelta -= WHEEL_DELTA;
    } else if (gTotalDelta <= -WHEEL_DELTA) {
        ScrollLinesBy(quantum);
        gTotalDelta += WHEEL_DELTA;
    }
    return TRUE;
}

// --- Caret moves -------------------------------------------------------------------------------------------

BOOL CTarnvaleView::CalculateMoveRight(TRCAddress from, TRCAddress& to, bool byWord)
{
    // The result tells whether the target lies out of view, not whether the caret can move. When
    // the line's text cannot be read, the function returns before it writes `to`, so callers set
    // `to` to the starting address beforehand and compare afterwards.
    CTarnvaleDoc* document = GetTarnvaleDocument();
    const char* text = nullptr;
    int length = 0;
    if (!document || !document->GetLineText(from.line, &text, &length))
        return FALSE;
    to = from;
    // Within the text the step is one character or one word. At the end of the text or beyond it
    // the move goes to column 0 of the next line, and on the last line it stays put.
    if (from.column < length) {
        CLanguage* language = document->GetLanguage();
        to.column = byWord && language ? language->NextWord(text, length, from.column) : from.column + 1;
    } else if (from.line + 1 < document->GetLineCount()) {
        to = TRCAddress{from.line + 1, 0};
    }
    return !IsPointInView(to);
}

// Counterpart of CalculateMoveRight with the same contract: the result means out of view, and `to`
// is untouched when the line's text cannot be read.
BOOL CTarnvaleView::CalculateMoveLeft(TRCAddress from, TRCAddress& to, bool byWord)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    const char* text = nullptr;
    int length = 0;
    if (!document || !document->GetLineText(from.line, &text, &length))
        return FALSE;
    to = from;
    // From column 0 the move goes to the end of the previous line, or to its column 0 if that text
    // cannot be read. On the first line the address stays the same. The word step is not applied
    // across the line break.
    if (from.column == 0) {
        if (from.line > 0) {
            const char* previous = nullptr;
            int previousLength = 0;
            to = TRCAddress{from.line - 1, document->GetLineText(from.line - 1, &previous, &previousLength) ? previousLength : 0};
        }
        return !IsPointInView(to);
    }
    CLanguage* language = document->GetLanguage();
    // A caret beyond the text first drops to the text's end and then takes its step: with 12
    // characters and the caret at 20, one step gives 11. With fUndefinedCaretOK, or next to an
    // overwrite location, it goes from 20 to 19.
    if (to.column > length && !GetEditorApp().fUndefinedCaretOK &&
        !(language && language->OverwriteLocation(TRCAddress{from.line, from.column - 1})))
        to.column = length;
    // The word search works on the line's text, so its starting column may not exceed the length
    // even where the caret may.
    if (byWord && language)
        to.column = language->PriorWord(text, length, std::min<int>(to.column, length));
    else
        to.column = std::max(0, to.column - 1);
    return !IsPointInView(to);
}

namespace {

// The address on the line `step` lines away that shows at the same display column; false (with a
// beep) when that line is not available now.
bool MoveVertically(CTarnvaleDoc* document, TRCAddress from, long step, TRCAddress& to)
{
    const int32_t line = static_cast<int32_t>(from.line + step);
    // The line is requested first and then looked up; either failing means it cannot be entered
    // now. `to` is left as it was, so the caller sees no move.
    if (!document->GetLinesForDisplay(line, 1) || !document->GetLineReference(line)) {
        MessageBeep(kBeepRefused);
        return false;
    }
    // The column goes through display columns and back, because tabs can make the same character
    // column appear at different places on two lines. The caret thus keeps its place on the
    // screen.
    const long display = document->DetabbedColumn(from, 0);
    to = TRCAddress{line, static_cast<int32_t>(document->VisualToPhysicalColumn(TRCAddress{line, static_cast<int32_t>(display)}))};
    return true;
}

} // namespace

// On the first line nothing happens and no beep sounds; the beep is for a line that exists but is
// not available. `to` then equals `from`, which is how the caller recognises that there was no
// move.
BOOL CTarnvaleView::CalculateMoveUp(TRCAddress from, TRCAddress& to)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    to = from;
    if (!document || from.line <= 0 || !MoveVertically(document, from, -1, to))
        return FALSE;
    return !IsPointInView(to);
}

// Stops at the last line, so a key never takes the caret down to the line number after it, which a
// click can reach.
BOOL CTarnvaleView::CalculateMoveDown(TRCAddress from, TRCAddress& to)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    to = from;
    if (!document || from.line + 1 >= document->GetLineCount() || !MoveVertically(document, from, 1, to))
        return FALSE;
    return !IsPointInView(to);
}

void CTarnvaleView::AutoScroll(TRCAddress address)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    // Without computed metrics the visible ranges mean nothing, so there is nothing to scroll.
    if (!document || fLineHeight <= 0)
        return;
    const long d = document->DetabbedColumn(address, 0);
    const long top = fCurrentStartingLine, last = top + fScreenLineCount - 1;
    const long left = fCurrentStartingChar, right = left + fScreenCharCount;
    const bool lineVisible = address.line >= top && address.line <= last;
    if (lineVisible && d >= left && d < right)
        return;
    // One line outside the view scrolls by just that line, which keeps the text steady under
    // repeated arrow keys. A target farther away is left to ScrollPointIntoView.
    if (address.line == top - 1) {
        ScrollLinesBy(-1);
    } else if (address.line == last + 1) {
        ScrollLinesBy(1);
    } else if (!lineVisible) {
        ScrollPointIntoView(address);
        return;
    }
    // The line is in view by now; what remains is a column outside the shown range.
    if (d >= left && d < right)
        return;
    const long width = document->GetDocumentWidth();
    // Scrolls in tens so that some text around the caret shows. With left 40 and column 25 the
    // step is -(10 + 10 * 1) = -20, giving left 20. With left 0, 80 columns shown and column 95 it
    // is 10 * (1 + 1) = 20, showing columns 20 to 99. The first column and the document's right
    // edge go straight to that end.
    if (d == 0)
        ScrollColumnsTo(0);
    else if (d >= width - 1)
        OnHScroll(SB_RIGHT, 0, nullptr);
    else if (d < left)
        OnHScroll(kScrollBy, -(10 + 10 * ((left - d) / 10)), nullptr);
    else
        OnHScroll(kScrollBy, 10 * ((d - left - fScreenCharCount) / 10 + 1), nullptr);
}

// The scroll code takes a relative amount, so the wanted column is turned into its distance from
// the present one.
void CTarnvaleView::ScrollColumnsTo(long column) { OnHScroll(kScrollBy, column - fCurrentStartingChar, nullptr); }

// --- Keyboard ----------------------------------------------------------------------------------------------

void CTarnvaleView::PageKey(bool down, bool shift)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    // The line count of a page is not computed here: the view scrolls, and the difference between
    // the top lines before and after is what the selection moves by. Near either end of the
    // document this is less than a page.
    const long before = fCurrentStartingLine;
    const bool caret = IsCaretSelection();
    if (shift && caret)
        document->EndTyping();
    DoVScroll(down ? SB_PAGEDOWN : SB_PAGEUP, 0, nullptr);
    const long k = fCurrentStartingLine - before;
    // Without Shift a page key moves just the view, and the caret stays on its line. With Shift at
    // the document's edge k is 0 and the selection stays too.
    if (!shift || k == 0)
        return;
    const long lineCount = document->GetLineCount();
    auto moved = [&](TRCAddress a) {
        a.line = static_cast<int32_t>(std::clamp<long>(a.line + k, 0, std::max(0L, lineCount - 1)));
        return a;
    };
    // Visibility is judged by the window before the scroll, when the user saw the end that is to
    // move.
    const long visibleTop = before, visibleBottom = before + fScreenLineCount - 1;
    auto wasVisible = [&](long line) { return line >= visibleTop && line <= visibleBottom; };
    if (caret) {
        ExtendStream(fCaret, moved(fCaret));
        fActiveEnd = down ? 2 : 1;
        return;
    }
    CSelectionDescriptor selection = fSelection;
    // Paging up prefers to move the start and paging down the end, provided it was visible;
    // otherwise the other end moves if it was. If neither was visible, the selection keeps its
    // extent and only the view has scrolled.
    if (!down) {
        if (wasVisible(selection.fStart.line)) {
            selection.fStart = moved(selection.fStart);
            fActiveEnd = 1;
        } else if (wasVisible(selection.fEnd.line)) {
            selection.fEnd = moved(selection.fEnd);
            fActiveEnd = 2;
        }
    } else {
        if (wasVisible(selection.fEnd.line)) {
            selection.fEnd = moved(selection.fEnd);
            fActiveEnd = 2;
        } else if (wasVisible(selection.fStart.line)) {
            selection.fStart = moved(selection.fStart);
            fActiveEnd = 1;
        }
    }
    // The moved end may have passed the other one, so the selection is normalised before the
    // document gets it.
    selection.Normalize();
    document->SetSelectionTo(selection, this);
}

void CTarnvaleView::HomeEndKey(bool end, bool shift, bool control)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    document->EndTyping();
    const bool caret = IsCaretSelection();
    const long lineCount = document->GetLineCount();
    // A line whose text cannot be read counts as length 0, which sends End to column 0 there.
    auto lineLength = [&](long line) {
        const char* text = nullptr;
        int length = 0;
        return document->GetLineText(line, &text, &length) ? length : 0;
    };
    if (end) {
        if (control) {
            // The view goes to the bottom first, whatever happens to the caret or the selection
            // afterwards.
            DoVScroll(SB_BOTTOM, 0, nullptr);
            if (shift) {
                // A stream reaches to column 0 of the line after the last, which takes in all of
                // the last line. A rectangle ends on the last line itself and keeps its left and
                // right bounds.
                const TRCAddress last{static_cast<int32_t>(lineCount), 0};
                if (caret)
                    ExtendStream(fCaret, last);
                else if (fSelection.IsRectangular())
                    document->SetSelectionTo(CSelectionDescriptor(fSelection.fStart,
                                                                  TRCAddress{static_cast<int32_t>(std::max(0L, lineCount - 1)), fSelection.fEnd.column},
                                                                  fSelection.fLeftBound, fSelection.fRightBound),
                                             this);
                else
                    ExtendStream(fSelection.fStart, last);
            } else {
                // Plain Ctrl+End leaves the caret to a posted command instead of setting it here.
                GetEditorApp().PostCommand(new TEditorGotoEndCommand(document));
            }
            return;
        }
        if (shift) {
            // Shift+End keeps the selection's start and takes its end to the end of the line it is
            // on; from a caret it selects the rest of the line.
            const TRCAddress from = caret ? fCaret : fSelection.fStart;
            const long line = caret ? fCaret.line : fSelection.fEnd.line;
            const TRCAddress to{static_cast<int32_t>(line), static_cast<int32_t>(lineLength(line))};
            ExtendStream(from, to);
            AutoScroll(to);
            fActiveEnd = 2;
            return;
        }
        if (!caret) {
            // Without Shift a selection collapses to the end of the line holding its active end;
            // the end counts as active unless fActiveEnd is 1.
            const long line = fActiveEnd == 1 ? fSelection.fStart.line : fSelection.fEnd.line;
            CollapseTo(TRCAddress{static_cast<int32_t>(line), static_cast<int32_t>(lineLength(line))});
            return;
        }
        const TRCAddress to{fCaret.line, static_cast<int32_t>(lineLength(fCaret.line))};
        if (to != fCaret)
            CaretMovedTo(to);
        return;
    }
    if (control) {
        // Scrolling comes before the test for a caret at 0,0, because the view may have been
        // scrolled away from a caret that is already there.
        DoVScroll(SB_TOP, 0, nullptr);
        ScrollColumnsTo(0);
        if (caret && fCaret == TRCAddress{0, 0})
            return;
        if (shift) {
            if (caret)
                ExtendStream(TRCAddress{0, 0}, fCaret);
            else if (fSelection.IsRectangular())
                document->SetSelectionTo(CSelectionDescriptor(TRCAddress{0, fSelection.fStart.column}, fSelection.fEnd,
                                                              fSelection.fLeftBound, fSelection.fRightBound),
                                         this);
            else
                ExtendStream(TRCAddress{0, 0}, fSelection.fEnd);
        } else {
            document->SetSelectionTo(TRCAddress{0, 0});
            fCaret = TRCAddress{0, 0};
        }
        return;
    }
    if (shift) {
        // Shift+Home is the mirror of Shift+End: the start goes to column 0 of its own line, and
        // the caret or the selection's end stays.
        const TRCAddress start{caret ? fCaret.line : fSelection.fStart.line, 0};
        ExtendStream(start, caret ? fCaret : fSelection.fEnd);
        AutoScroll(start);
        fActiveEnd = 1;
        return;
    }
    if (!caret) {
        ScrollColumnsTo(0);
        const long line = fActiveEnd == 1 ? fSelection.fStart.line : fSelection.fEnd.line;
        CollapseTo(TRCAddress{static_cast<int32_t>(line), 0});
        return;
    }
    if (fCaret.column != 0) {
        ScrollColumnsTo(0);
        CaretMovedTo(TRCAddress{fCaret.line, 0});
    }
}

void CTarnvaleView::ArrowKey(UINT key, bool shift, bool control)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    document->EndTyping();
    const bool caret = IsCaretSelection();
    const bool horizontal = key == VK_LEFT || key == VK_RIGHT;
    const bool forward = key == VK_RIGHT || key == VK_DOWN;
    // The results of the four functions speak of visibility and are not used below. Whether a key
    // moved anything is found by comparing the addresses, which is why each target is preset to
    // its origin before the call.
    auto move = [&](TRCAddress from, TRCAddress& to) {
        switch (key) {
        case VK_LEFT: return CalculateMoveLeft(from, to, control);
        case VK_RIGHT: return CalculateMoveRight(from, to, control);
        case VK_UP: return CalculateMoveUp(from, to);
        default: return CalculateMoveDown(from, to);
        }
    };
    if (!horizontal && caret && control) {
        // Ctrl+Up/Down scroll by a line and leave the caret where it is.
        if (forward) {
            // Scrolling down ends when the last line is in view, scrolling up when the first line
            // is at the top.
            if (fCurrentStartingLine + fScreenLineCount < document->GetLineCount())
                ScrollLinesBy(1);
        } else if (fCurrentStartingLine > 0) {
            ScrollLinesBy(-1);
        }
        return;
    }
    if (!shift) {
        if (!caret) {
            // Left and Right collapse a selection to its start or end without a further step. Up
            // and Down go on one line from that end, or stay at it if there is no line to go to.
            TRCAddress to = forward ? fSelection.fEnd : fSelection.fStart;
            if (!horizontal) {
                TRCAddress moved = to;
                if (move(to, moved), moved != to)
                    to = moved;
            }
            CollapseTo(to);
            return;
        }
        TRCAddress to = fCaret;
        // With fUndefinedCaretOK the caret walks on past the text. On a line of 12 characters in a
        // document 80 wide, Right goes from 12 to 13 and on to 80, and from there to the next
        // line. CalculateMoveRight alone would leave the line at 12.
        if (key == VK_RIGHT && !control && GetEditorApp().fUndefinedCaretOK) {
            const char* text = nullptr;
            int length = 0;
            if (document->GetLineText(fCaret.line, &text, &length) &&
                (fCaret.column < document->GetDocumentWidth() || fCaret.column < length))
                to.column = fCaret.column + 1;
            else
                move(fCaret, to);
        } else {
            move(fCaret, to);
        }
        if (to != fCaret)
            CaretMovedTo(to);
        return;
    }
    if (caret) {
        TRCAddress to = fCaret;
        move(fCaret, to);
        if (to == fCaret)
            return;
        ExtendStream(fCaret, to);
        // The caret's old place becomes the fixed end, and the end that has just moved becomes the
        // active one for the next key.
        fActiveEnd = to < fCaret ? 1 : 2;
        AutoScroll(to);
        return;
    }
    CSelectionDescriptor selection = fSelection;
    // If no end is active yet, forward keys move the end and backward keys the start, so the
    // selection grows at first.
    const bool moveStart = forward ? fActiveEnd == 1 : fActiveEnd != 2;
    TRCAddress& end = moveStart ? selection.fStart : selection.fEnd;
    TRCAddress to = end;
    move(end, to);
    if (to == end)
        return;
    end = to;
    // The moving end has passed the fixed one: the two change places and the active end changes
    // with them. With 4 to 6 selected and the start active, a word step to 9 gives 6 to 9 with the
    // end active, so the next key goes on from 9.
    if (selection.fEnd < selection.fStart) {
        std::swap(selection.fStart, selection.fEnd);
        fActiveEnd = moveStart ? 2 : 1;
    } else {
        fActiveEnd = moveStart ? 1 : 2;
    }
    document->SetSelectionTo(selection.IsRectangular() ? selection : Stream(selection.fStart, selection.fEnd), this);
    AutoScroll(to);
}

// True tells the caller to drop the key. A real selection passes here, and ForwardDelete tests its
// ends itself.
bool CTarnvaleView::RefusedAtKeptTag()
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document || !IsCaretSelection() || !InKeptTagArea(document->GetLanguage(), fCaret))
        return false;
    GetEditorApp().ExpressMinorRegretsToUser(kRegretTagArea);
    return true;
}

void CTarnvaleView::ForwardDelete()
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (document->IsReadOnly() || !document->CommandsAllowed()) {
        MessageBeep(kBeepRefused);
        return;
    }
    CLanguage* language = document->GetLanguage();
    if (RefusedAtKeptTag())
        return;
    if (document->GetLineCount() == 0)
        return;
    if (IsCaretSelection()) {
        // At a caret the deletion joins the running typing command, or starts one. A null answer
        // means that typing could not begin, and the user is told so.
        if (TEditorTypingCommand* typing = CurrentTypingCommand())
            typing->FwdDelete(1);
        else
            GetEditorApp().ExpressMinorRegretsToUser(0);
        return;
    }
    // A selection within one line is refused when either of its ends is write-protected. Other
    // selections are handed on to the delete command.
    if (fSelection.fStart.line == fSelection.fEnd.line && language &&
        (language->KWriteProtected(fSelection.fStart) || language->KWriteProtected(fSelection.fEnd))) {
        GetEditorApp().ExpressMinorRegretsToUser(kRegretTagArea);
        return;
    }
    DeleteSelection();
}

void CTarnvaleView::OnKeyDown(UINT key, bool shift, bool control)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document)
        return;
    if (!document->CommandsAllowed()) {
        // While the document refuses commands (a script runs, a print reads its lines, the host
        // is busy with it) the keys that only move the view still scroll it, as the wheel and the
        // scroll bar do, and the lines it comes to show are fetched. Nothing else happens: the
        // selection, the typing and the command queue stay as they are.
        if (shift)
            return;
        switch (key) {
        case VK_PRIOR:
        case VK_F5: DoVScroll(SB_PAGEUP, 0, nullptr); break;
        case VK_NEXT:
        case VK_F6: DoVScroll(SB_PAGEDOWN, 0, nullptr); break;
        case VK_END:
            if (control)
                DoVScroll(SB_BOTTOM, 0, nullptr);
            break;
        case VK_HOME:
            if (control) {
                DoVScroll(SB_TOP, 0, nullptr);
                ScrollColumnsTo(0);
            }
            break;
        case VK_F2:
            // Scrolls by half a window if there is a line that far down: with 40 rows and top 100,
            // the document must have more than 120 lines.
            if (fCurrentStartingLine + fScreenLineCount / 2 < document->GetLineCount())
                ScrollLinesBy(fScreenLineCount / 2);
            break;
        default: break;
        }
        return;
    }
    switch (key) {
    case VK_ESCAPE:
        // Escape collapses the selection to the end that was last moved, or to its start when no
        // end is active.
        if (!IsCaretSelection())
            CollapseTo(fActiveEnd == 2 ? fSelection.fEnd : fSelection.fStart);
        break;
    case VK_PRIOR:
    case VK_F5: PageKey(false, shift); break;
    case VK_NEXT:
    case VK_F6: PageKey(true, shift); break;
    case VK_END: HomeEndKey(true, shift, control); break;
    case VK_HOME: HomeEndKey(false, shift, control); break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: ArrowKey(key, shift, control); break;
    case VK_INSERT:
        // Typing ends before the mode changes, so one typing command does not mix inserted and
        // overwritten characters from both sides of the switch.
        document->EndTyping();
        GetEditorApp().ToggleOverwrite();
        SetUpCaret();
        break;
    case VK_DELETE: ForwardDelete(); break;
    case VK_SEPARATOR: document->EndTyping(); break;
    case VK_F2:
        if (fCurrentStartingLine + fScreenLineCount / 2 < document->GetLineCount())
            ScrollLinesBy(fScreenLineCount / 2);
        break;
    case VK_F3:
        // The command is posted, so the search starts after this key has been handled. Without a
        // main window the key does nothing.
        if (CWnd* main = GetEditorApp().m_pMainWnd)
            main->PostMessage(WM_COMMAND, kCmdFindPrevious, 0);
        break;
    case VK_F4:
        if (CWnd* main = GetEditorApp().m_pMainWnd)
            main->PostMessage(WM_COMMAND, kCmdFindNext, 0);
        break;
    default: break;
    }
}

// --- Characters ---------------------------------------------------------------------------------------------

TEditorTypingCommand* CTarnvaleView::CurrentTypingCommand()
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document)
        return nullptr;
    // A running command is reused, so characters typed in a row go into the same one. Otherwise
    // one is begun from the present selection: the code below settles what it replaces and where
    // the caret starts.
    TEditorTypingCommand* typing = document->GetCurrentTypingCommand();
    if (!typing) {
        // The extent is copied before the selection is collapsed below, since that changes
        // fSelection and the command still needs to know what it replaces.
        CSelectionDescriptor replaced = fSelection;
        if (IsCaretSelection()) {
            const char* text = nullptr;
            int length = 0;
            // Without fUndefinedCaretOK a caret beyond the text is brought back to the text's end
            // before typing: at column 20 of a 12-character line it goes to 12.
            if (!GetEditorApp().fUndefinedCaretOK && document->GetLineText(fCaret.line, &text, &length) &&
                fCaret.column > length)
                UpdateCaretPos(TRCAddress{fCaret.line, length});
            // For a caret the replaced range is empty and lies at the caret, which may have just
            // been moved.
            replaced = CSelectionDescriptor(fCaret, fCaret, CSelectionDescriptor::kStreamSelection);
        } else if (fSelection.IsRectangular()) {
            // Typing over a rectangle starts at its top-left corner; the rectangle stays.
            const TRCAddress corner{fSelection.fStart.line,
                                    static_cast<int32_t>(document->VisualToPhysicalColumn(
                                        TRCAddress{fSelection.fStart.line, fSelection.fLeftBound}))};
            document->SetSelectionTo(corner);
            fCaret = corner;
            replaced = CSelectionDescriptor(corner, corner, CSelectionDescriptor::kStreamSelection);
        } else {
            // The document's selection becomes a caret at the start, while `replaced` still holds
            // the whole stream for the command to replace.
            document->SetSelectionTo(fSelection.fStart);
            fCaret = replaced.fStart;
        }
        typing = document->BeginTyping(replaced, fCaret, this);
    }
    // A command in another state than kcsDone cannot take characters. Callers get null for it, as
    // for one that could not be begun, and must test for that.
    return typing && typing->GetState() == kcsDone ? typing : nullptr;
}

// Takes the character as the document stores it; TypeCharacter has translated printable ones by
// then. Tab and Enter arrive as 9 and 13.
void CTarnvaleView::InsertOneCharacter(short character)
{
    if (TEditorTypingCommand* typing = CurrentTypingCommand())
        typing->AddCharacter(character, 1);
    else
        GetEditorApp().ExpressMinorRegretsToUser(0);
}

void CTarnvaleView::DeleteSelection()
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document)
        return;
    if (document->IsReadOnly()) {
        MessageBeep(kBeepRefused);
        return;
    }
    // Typing is closed before the delete command is queued, so the two stay separate commands in
    // that order.
    document->EndTyping();
    GetEditorApp().PostCommand(new TEditorDeleteCommand(document, fSelection, this, kCloseGap));
}

void CTarnvaleView::ShiftLines(bool shift)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    const bool overwrite = KOverwriteMode();
    // With a caret, Tab and Shift+Tab concern the caret alone. Shift goes back to the previous tab
    // stop, overwrite mode goes forward to the next without changing text, and insert mode types a
    // tab character.
    if (IsCaretSelection()) {
        if (shift) {
            if (fCaret.column > 0) {
                document->EndTyping();
                CaretMovedTo(TRCAddress{fCaret.line, static_cast<int32_t>(document->PriorTabColumn(fCaret.column))});
            }
        } else if (overwrite) {
            document->EndTyping();
            CaretMovedTo(TRCAddress{fCaret.line, static_cast<int32_t>(document->NextTabColumn(fCaret.column))});
        } else {
            InsertOneCharacter(9);
        }
        return;
    }
    document->EndTyping();
    // Shifting works on whole lines from first to last, so a rectangle is refused with a message.
    if (fSelection.IsRectangular()) {
        GetEditorApp().ExpressMinorRegretsToUser(kRegretRectangleShift);
        return;
    }
    CKServerConnection* connection = document->IsServerDocument() ? document->GetConnection() : nullptr;
    CServerGlobals* server = connection ? connection->GetSafeServerGlobals() : nullptr;
    // A local document can shift its lines. A server document needs a connection whose globals are
    // at hand and report the ability; if either is missing, the fallback at the end is used.
    const bool canShift = !document->IsServerDocument() || (server && server->fShiftColumn);
    if (canShift) {
        // A selection ending at column 0 leaves that line alone.
        long last = fSelection.fEnd.line;
        if (fSelection.fEnd.column == 0 && last > fSelection.fStart.line)
            --last;
        GetEditorApp().PostCommand(new TEditorShiftColumnCommand(document, fSelection.fStart.line, last, -1,
                                                                   shift ? kShiftLeft : kShiftRight));
        return;
    }
    // A server without line shifts: the caret moves, or a tab is typed.
    if (shift) {
        if (fSelection.fStart.column > 0)
            CollapseTo(TRCAddress{fSelection.fStart.line, static_cast<int32_t>(document->PriorTabColumn(fSelection.fStart.column))});
    } else if (overwrite) {
        CollapseTo(TRCAddress{fSelection.fStart.line, static_cast<int32_t>(document->NextTabColumn(fSelection.fStart.column))});
    } else {
        // Typing the tab replaces the selection, as any character would, because
        // CurrentTypingCommand starts from fSelection.
        InsertOneCharacter(9);
    }
}

void CTarnvaleView::TypeCharacter(UINT character, bool shift)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    CLanguage* language = document->GetLanguage();
    // Backspace depends on the state: a selection is deleted, a caret in insert mode deletes
    // through the typing command, and a caret in overwrite mode just steps left.
    if (character == 8) {
        if (IsCaretSelection()) {
            if (fCaret == TRCAddress{0, 0})
                return;
            if (!KOverwriteMode()) {
                if (TEditorTypingCommand* typing = CurrentTypingCommand())
                    typing->Backspace(1);
                else
                    GetEditorApp().ExpressMinorRegretsToUser(0);
            } else if (fCaret.column > 0) {
                // The text is left alone in overwrite mode, and at column 0 the caret stays, so
                // lines are not joined.
                document->EndTyping();
                CaretMovedTo(TRCAddress{fCaret.line, fCaret.column - 1});
            }
        } else {
            DeleteSelection();
        }
        return;
    }
    if (character == 9) {
        ShiftLines(shift);
        return;
    }
    // Of the control characters just Enter goes on; Backspace and Tab were dealt with above.
    // Values over 255 are dropped before the narrowing to short and the translation, which handle
    // single-byte characters.
    if (character != 13 && (character < 32 || character > 255))
        return;
    // Enter keeps its value 13 because it is an instruction to the typing command and not text;
    // printable characters are translated to the document's character set.
    short typed = static_cast<short>(character);
    if (character >= 32)
        if (TCharsetTranslator* translator = document->GetTranslator())
            typed = static_cast<short>(translator->OneCharFromWindows(static_cast<int>(character)));
    // Insert and overwrite mode alike: a character never lands left of a caret standing in a kept tag.
    if (character >= 32 && RefusedAtKeptTag())
        return;
    if (KOverwriteMode() && IsCaretSelection()) {
        const char* text = nullptr;
        int length = 0;
        if (!document->GetLineText(fCaret.line, &text, &length))
            return;
        // In overwrite mode Enter goes to the start of the next line without splitting this one.
        // On the last line there is none to go to, so it is typed as in insert mode.
        if (character == 13) {
            if (fCaret.line + 1 < document->GetLineCount()) {
                document->EndTyping();
                CaretMovedTo(TRCAddress{fCaret.line + 1, 0});
            } else {
                InsertOneCharacter(13);
            }
            return;
        }
        // Inside the text the character under the caret is removed and the new one added in its
        // place. At an overwrite location of the language the removal is left out.
        if (fCaret.column < length) {
            TEditorTypingCommand* typing = CurrentTypingCommand();
            if (!typing)
                return;
            if (!(language && language->OverwriteLocation(fCaret)))
                typing->FwdDelete(0);
            typing->AddCharacter(typed, 1);
            return;
        }
    }
    // Reached in insert mode, with a selection, and in overwrite mode at or beyond the text's end,
    // where there is no character to replace.
    InsertOneCharacter(typed);
}

void CTarnvaleView::OnChar(UINT character, bool shift, bool /*control*/)
{
    CTarnvaleDoc* document = GetTarnvaleDocument();
    if (!document)
        return;
    RelaxAttention();
    // A viewer takes no text. Escape asks the parent window to close, by a posted message so that
    // this handler returns first; other characters are ignored without a beep.
    if (fViewerMode) {
        if (character == 27)
            if (CWnd* parent = GetParent())
                parent->PostMessage(WM_CLOSE);
        return;
    }
    // Checked before anything is typed, so TypeCharacter and the functions it calls can rely on a
    // document that accepts changes.
    if (document->IsReadOnly() || !document->CommandsAllowed()) {
        MessageBeep(kBeepRefused);
        return;
    }
    document->KeyClick();
    TypeCharacter(character, shift);
}
