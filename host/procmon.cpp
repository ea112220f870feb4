// Progress monitors (see procmon.h).
#include "host/procmon.h"

#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "host/hostservices.h"
#include "host/ksvrconn.h"
#include "host/progbar.h"
#include "platform/core/byteorder.h"
#include "platform/core/tickcount.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/screens.h"
#include "platform/ui/winmsg.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"
#include "resources/dialogs.h"

#include <QWidget>

#include <algorithm>
#include <cstring>

namespace {

constexpr UINT_PTR kMonitorTimer = 0x4d4f;            // the monitor's own timer
constexpr UINT WM_MONITOR_HIDE = WM_USER + 2;         // hides the dialog once its loop runs
constexpr UINT kStrScanning = 435;                    // "Scanning..."

} // namespace

// --- The base ----------------------------------------------------------------------------------------

CServerProcessMonitor::CServerProcessMonitor() : CDialog(FindDialogResource(IDD_PROCESS_MONITOR)) {}

CServerProcessMonitor::~CServerProcessMonitor() = default;

BOOL CServerProcessMonitor::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The placeholder only supplies the position: its rectangle is read before it is destroyed,
    // and the real bar takes over its place and its id. If the bar can't be made, fBar stays null
    // and the monitor runs without one.
    fBarRect = GetDlgItemRect(IDC_MONITOR_PROGRESS);
    DestroyDlgItem(IDC_MONITOR_PROGRESS);
    fBar = std::make_unique<CKWProgressBar>();
    if (fBar->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, fBarRect, this, IDC_MONITOR_PROGRESS))
        fBar->SetRange(fRangeLow, fRangeHigh);
    else
        fBar.reset();
    SetWindowText(fProcessTitle);
    SetDlgItemText(IDC_MONITOR_INFO, fInfoText);
    // Takes up the last value reported before the dialog existed. With equal range limits the bar
    // has no position, so nothing is set on it.
    fBarValue = fPendingValue;
    if (fBar && fRangeLow != fRangeHigh)
        fBar->SetCurrentValue(fBarValue);
    // From here on the setters write to the controls directly; until now they only stored their
    // values for this function.
    fReady = true;
    const SIZE size = GetDialogSize();
    fWidth = size.cx;
    fHeight = size.cy;
    fStartTick = GetTickCount();
    fTimer = 0;
    // A delay of 0 makes no timer, so the dialog is visible from the start and OnTick is not
    // called. A timer that could not be made is treated the same way.
    if (fShowDelay != 0)
        fTimer = SetTimer(kMonitorTimer, fTickInterval);
    if (fTimer) {
        // Out of sight until the work has taken a while; meanwhile the pointer says the
        // program is busy.
        PostMessage(WM_MONITOR_HIDE);
        fHidden = true;
        BeginWaiting();
    } else {
        fHidden = false;
    }
    return TRUE;
}

void CServerProcessMonitor::SetProgressRange(long low, long high)
{
    fRangeLow = low;
    fRangeHigh = high;
    if (fBar)
        fBar->SetRange(low, high);
}

void CServerProcessMonitor::GooseProgress(long value)
{
    if (!fReady) {
        fPendingValue = value;
        return;
    }
    // Equal limits mean that the amount of work is unknown: the value is ignored and the bar just
    // moves one step.
    if (fRangeLow == fRangeHigh) {
        ++fGooseSteps;
        if (fBar)
            fBar->Goose();
    } else {
        // The limits are ordered first because std::clamp needs low <= high. In a range of 0 to
        // 12, or 12 to 0, a value of 15 becomes 12.
        fBarValue = std::clamp(value, std::min(fRangeLow, fRangeHigh), std::max(fRangeLow, fRangeHigh));
        if (fBar)
            fBar->SetCurrentValue(fBarValue);
    }
    const DWORD now = GetTickCount();
    // Zero means that no progress was seen yet, so a real tick count of 0 is stored as 1. The
    // delay here runs from the first progress call: at the default of 2000 ms, a call 2001 ms
    // later shows the dialog without waiting for the timer.
    if (fFirstProgressTick == 0)
        fFirstProgressTick = now ? now : 1;
    else if (fHidden && fShowDelay != 0 && TicksSince(fFirstProgressTick, now) > fShowDelay)
        Debut();
}

void CServerProcessMonitor::SetUserInfoString(const CString& text)
{
    fInfoText = text;
    if (fReady)
        SetDlgItemText(IDC_MONITOR_INFO, text);
}

void CServerProcessMonitor::SetProcessTitle(const CString& text)
{
    fProcessTitle = text;
    if (fReady)
        SetWindowText(text);
}

void CServerProcessMonitor::Debut()
{
    // Both the timer and GooseProgress can get here; only the first call does anything.
    if (!fHidden)
        return;
    if (fWidth > 0 && fHeight > 0)
        SetDialogSize(fWidth, fHeight);
    // Centred across the screen, its top a third of the way down.
    if (QWidget* window = GetWidget()) {
        const SIZE screen = GetPrimaryScreenSize();
        const QRect frame = window->frameGeometry();
        // On a 1920 by 1080 screen, a frame 400 wide goes to x = 760, y = 360.
        window->move(static_cast<int>((screen.cx - frame.width()) / 2), static_cast<int>(screen.cy / 3));
    }
    ShowWindow(SW_SHOW);
    if (QWidget* window = GetWidget())
        window->raise();
    fHidden = false;
    EndWaiting();
}

void CServerProcessMonitor::BeginWaiting()
{
    // The flag pairs each BeginWaitCursor with one EndWaitCursor, so Debut and OnDestroy can both
    // call EndWaiting without taking back a cursor twice.
    if (fWaitCursor)
        return;
    if (CWinApp* app = AfxGetApp()) {
        app->BeginWaitCursor();
        fWaitCursor = true;
    }
}

void CServerProcessMonitor::EndWaiting()
{
    if (!fWaitCursor)
        return;
    fWaitCursor = false;
    if (CWinApp* app = AfxGetApp())
        app->EndWaitCursor();
}

// An override that returns true keeps the ticks coming after the dialog is shown.
bool CServerProcessMonitor::OnTick() { return !fHidden; }

void CServerProcessMonitor::DoCancel() { ICC_Check(kICCLogOnly, "CServerProcessMonitor::DoCancel called.\n"); }

void CServerProcessMonitor::DoProcessFinished(WPARAM /*wParam*/, LPARAM /*lParam*/) { EndDialog(0); }

void CServerProcessMonitor::OnCancel()
{
    // Runs before the dialog closes, so an override can stop its work while the window still
    // exists.
    DoCancel();
    CDialog::OnCancel();
}

BOOL CServerProcessMonitor::OnControlNotify(UINT id, UINT code)
{
    if (id == IDC_MONITOR_HELP && code == BN_CLICKED) {
        DoHelp();
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

BOOL CServerProcessMonitor::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_MONITOR_PROCESS_FINISHED) {
        DoProcessFinished(wParam, lParam);
        *result = 1;
        return TRUE;
    }
    if (message == WM_MONITOR_HIDE) {
        // The message was posted, so the dialog may have been shown or ended by the time it
        // arrives; hiding it then would be wrong.
        if (fHidden && !IsEnded())
            ShowWindow(SW_HIDE);
        *result = 0;
        return TRUE;
    }
    return CDialog::OnMessage(message, wParam, lParam, result);
}

void CServerProcessMonitor::OnTimer(UINT_PTR id)
{
    if (id != kMonitorTimer) {
        CDialog::OnTimer(id);
        return;
    }
    // Comes before OnTick: once Debut has cleared fHidden, the base OnTick returns false and the
    // timer stops in this same tick. While the dialog is hidden the timer runs on whatever OnTick
    // returns.
    if (fHidden && TicksSince(fStartTick, GetTickCount()) >= fShowDelay)
        Debut();
    if (!OnTick() && !fHidden && fTimer) {
        KillTimer(fTimer);
        fTimer = 0;
    }
}

void CServerProcessMonitor::OnDestroy()
{
    if (fTimer) {
        KillTimer(fTimer);
        fTimer = 0;
    }
    // Later calls to the setters and GooseProgress then only store their values instead of
    // reaching for controls that are going away.
    fReady = false;
    fBar.reset();
    // Work that ended before the dialog ever showed gives the pointer back too.
    EndWaiting();
    CDialog::OnDestroy();
}

