/*
 * Runs the status bar of a frame: a row of state icons, a stop button, a busy animation, an
 * activity text and a position text. Create builds and places these children, and OnSize later
 * moves the position text alone. OnUpdateCmdUI then reads the active document's state, compares it
 * with the values shown last, and touches most children when their value differs. In the other
 * direction, the stop button's command goes through the parent frame to the active document.
 */
#include "view/statusbar.h"

#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "host/ksvrconn.h"
#include "platform/ui/sound.h"
#include "resources/bitmaps.h"

#include <QEvent>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace {

// The position text's left edge: beside the activity text (109 to 205).
constexpr int kLineTextLeft = 209;

} // namespace

// --- CKStatusBar --------------------------------------------------------------------------------------

CKStatusBar::CKStatusBar() = default;

CKStatusBar::~CKStatusBar()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CKStatusBar::Create(const RECT& rect, CWnd* parent, UINT id)
{
    if (!CreateEx(0, "StatusBar", nullptr, WS_CHILD | WS_VISIBLE, rect, parent, id))
        return FALSE;
    GetWidget()->setAttribute(Qt::WA_OpaquePaintEvent);
    fSurface.fOnPaint = [this](CDC& dc, const RECT&) {
        RECT client;
        fSurface.GetClientRect(&client);
        dc.FillSolidRect(client, RGB(240, 240, 240));
        CPen highlight(PS_SOLID, 1, RGB(255, 255, 255));
        CPen* old = dc.SelectObject(&highlight);
        // The light line runs up the left side and along the top. LineTo continues from where the
        // last line ended, so after the change of pen the shadow goes on down the right side and
        // back along the bottom.
        dc.MoveTo(client.left, client.bottom - 1);
        dc.LineTo(client.left, client.top + 1);
        dc.LineTo(client.right - 2, client.top + 1);
        CPen shadow(PS_SOLID, 1, RGB(160, 160, 160));
        dc.SelectObject(&shadow);
        dc.LineTo(client.right - 2, client.bottom - 1);
        dc.LineTo(client.left + 1, client.bottom - 1);
        // Both pens are local, so the previous one is selected again before they are destroyed.
        dc.SelectObject(old);
    };
    const int height = rect.bottom - rect.top;
    // Centres the 16-pixel boxes vertically: a bar 22 high gives y 3. The boxes start 21 apart,
    // which leaves 5 pixels between neighbours and before the activity text at 109.
    const int y = (height - 16) / 2;
    auto box = [y](int x0) { return RECT{x0, y, x0 + 16, y + 16}; };
    // One count is passed for an image list and its mask list, so the two must stay equally long.
    // OnUpdateCmdUI chooses its states by their order here.
    static const UINT modifiedImages[] = {137, 138, 164};
    static const UINT modifiedMasks[] = {140, 141, 140};
    static const UINT readOnlyImages[] = {143, 144};
    static const UINT readOnlyMasks[] = {264, 265};
    static const UINT hostImages[] = {165, 166};
    static const UINT hostMasks[] = {263, 263};
    static const UINT busyImages[] = {131, 132, 151, 149};
    static const UINT busyMasks[] = {257, 258, 259, 260};
    // The first child that fails ends the creation with FALSE; the children made before it stay
    // until the bar itself goes.
    if (!fModifiedIcon.Create(box(4), this, 0) || !fModifiedIcon.LoadBitmaps(modifiedImages, modifiedMasks, 3))
        return FALSE;
    if (!fReadOnlyIcon.Create(box(25), this, 0) || !fReadOnlyIcon.LoadBitmaps(readOnlyImages, readOnlyMasks, 2))
        return FALSE;
    if (!fHostStateIcon.Create(box(46), this, 0) || !fHostStateIcon.LoadBitmaps(hostImages, hostMasks, 2))
        return FALSE;
    if (!fStopButton.Create(WS_VISIBLE | WS_DISABLED, box(67), this, ID_STOP_BUTTON) ||
        !fStopButton.LoadBitmaps(167, 168, 169))
        return FALSE;
    if (!fBusyAnimation.Create(box(88), this, 0) || !fBusyAnimation.LoadBitmaps(busyImages, busyMasks, 4))
        return FALSE;
    LOGFONT lf{};
    lf.lfHeight = 14;
    lf.lfWeight = 400;
    lf.lfPitchAndFamily = 38;
    std::strcpy(lf.lfFaceName, "Arial");
    // A missing font does not fail the bar; the texts then keep the font they were created with.
    const BOOL fontMade = fFont.CreateFontIndirect(&lf);
    if (!fActivityText.Create("", WS_VISIBLE, RECT{109, y + 1, 205, y + 15}, this, 0))
        return FALSE;
    const int width = rect.right - rect.left;
    // The text starts at 209 but moves left on a narrow bar so that it keeps 150 pixels: a width
    // of 340 gives 186 to 336.
    if (!fLineText.Create("", WS_VISIBLE | SS_RIGHT_ALIGN,
                          RECT{std::min(kLineTextLeft, width - 154), y + 1, width - 4, y + 15}, this, 0))
        return FALSE;
    if (fontMade) {
        fActivityText.SetFont(&fFont);
        fLineText.SetFont(&fFont);
    }
    return TRUE;
}

bool CKStatusBar::TranslateWidgetEvent(QEvent* event)
{
    if (fSurface.HandleEvent(event))
        return true;
    return CWnd::TranslateWidgetEvent(event);
}

void CKStatusBar::OnGetMinMaxInfo(MINMAXINFO* info)
{
    info->ptMinTrackSize.x = kMinimumWidth;
    info->ptMinTrackSize.y = kStatusBarHeight;
}

void CKStatusBar::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    // The position text runs from beside the activity text to the right edge (right-aligned), so
    // that a selection's two addresses are shown whole.
    if (fLineText.GetWidget() && type == SIZE_RESTORED) {
        // The same placing as in Create, worked out for the new size. The widget is tested first
        // because a size message can come before the text has been created.
        const int left = std::min(kLineTextLeft, cx - 154);
        fLineText.GetWidget()->setGeometry(left, (cy - 16) / 2 + 1, cx - 4 - left, 14);
    }
    fSurface.InvalidateRect(nullptr);
}

BOOL CKStatusBar::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == ID_STOP_BUTTON && lParam <= 0xFFFF) {
        OnStopButton();
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

void CKStatusBar::OnStopButton()
{
    // Without a frame as parent, or with an active document of another type, the click does
    // nothing.
    auto* frame = dynamic_cast<CFrameWnd*>(GetParent());
    auto* document = frame ? dynamic_cast<CTarnvaleDoc*>(frame->GetActiveDocument()) : nullptr;
    if (document)
        document->AbortAsyncOperation();
}

void CKStatusBar::OnUpdateCmdUI(CFrameWnd* target)
{
    auto* document = target ? dynamic_cast<CTarnvaleDoc*>(target->GetActiveDocument()) : nullptr;
    // Leaving here keeps fFirstUpdate set, so the first full update waits until there is both a
    // document and a window.
    if (!document || !m_hWnd)
        return;
    // The first pass sets the icons whatever the remembered values were, since these do not yet
    // describe a document.
    if (fFirstUpdate) {
        fReadOnly = document->IsReadOnly();
        fReadOnlyIcon.SetState(fReadOnly ? 1 : 0);
        fModified = FALSE;
        fLive = document->IsLive() ? TRUE : FALSE;
        fModifiedIcon.SetState(fLive ? 1 : 0);
    }
    // Both sides are reduced to TRUE or FALSE, so that differing nonzero values do not count as a
    // change.
    if ((document->IsReadOnly() ? TRUE : FALSE) != fReadOnly) {
        fReadOnly = document->IsReadOnly() ? TRUE : FALSE;
        fReadOnlyIcon.SetState(fReadOnly ? 1 : 0);
    }
    if ((document->IsLive() ? TRUE : FALSE) != fLive) {
        fLive = document->IsLive() ? TRUE : FALSE;
        fModifiedIcon.SetState(fLive ? 1 : 0);
        // The icon is shared by the live and modified states. Forgetting the modified state here
        // lets the next test set it again: a modified document that stops being live goes from
        // state 1 to 0 and then to 2.
        fModified = FALSE;
    }
    if (!fLive && (document->IsModified() ? TRUE : FALSE) != fModified) {
        fModified = document->IsModified() ? TRUE : FALSE;
        fModifiedIcon.SetState(fModified ? 2 : 0);
    }
    // The text is set when it differs from the last one, which spares a repaint on updates where
    // the position is unchanged.
    const CString line = document->GetLineDisplayString();
    if (line != fLineString) {
        fLineText.SetText(line);
        fLineString = line;
    }
    const BOOL allowed = document->CommandsAllowed() ? TRUE : FALSE;
    // The animation and activity text change when commands become allowed or disallowed, and the
    // activity string is fetched at the moment they are disallowed.
    if (allowed != fCommandsAllowed) {
        if (allowed) {
            fBusyAnimation.OffTheGoose();
            fActivityText.SetText("");
            fActivityString.Empty();
        } else {
            fBusyAnimation.AutoGoose(500);
            fActivityString = document->GetActivityString();
            fActivityText.SetText(fActivityString);
        }
        fCommandsAllowed = allowed;
    }
    CKServerConnection* connection = document->GetConnection();
    // A buffer crisis takes precedence and gives 2; otherwise a quiescent document gives 0 and a
    // busy one 1. These are not icon states: 1 maps to the first host image, 2 to the second, and
    // 0 to -1, which is no index into the list.
    const int hostState = connection && connection->KBufferCrisis() ? 2 : (document->Quiescent() ? 0 : 1);
    if (hostState != fHostState) {
        fHostStateIcon.SetState(hostState == 1 ? 0 : hostState == 2 ? 1 : -1);
        fHostState = hostState;
    }
    // The button follows the document on each full update, with no remembered value to compare.
    fStopButton.EnableWindow(document->AbortableAsyncInProgress() ? TRUE : FALSE);
    if (fFirstUpdate)
        fSurface.InvalidateRect(nullptr);
    fFirstUpdate = false;
}
