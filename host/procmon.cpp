// Progress monitors (see procmon.h).
#include "host/procmon.h"

#include "app/tarnvaleapp.h"
#include "documents/cmdsearch.h"
#include "documents/findall.h"
#include "documents/tarnedoc.h"
#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "host/ksvrconn.h"
#include "host/progbar.h"
#include "platform/core/tickcount.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/screens.h"
#include "platform/ui/winmsg.h"
#include "platform/core/byteorder.h"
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
constexpr UINT kStrScanningFile = 437;                // "Scanning file %s"
constexpr long kStrFormatError = 436;                 // "The information returned by the server has a format error."
constexpr long kStrOutOfMemory = 144;
constexpr int32_t kHostErrorNotFound = 26;

} // namespace

// --- The base ----------------------------------------------------------------------------------------

CServerProcessMonitor::CServerProcessMonitor() : CDialog(FindDialogResource(IDD_PROCESS_MONITOR)) {}

CServerProcessMonitor::~CServerProcessMonitor() = default;

BOOL CServerProcessMonitor::OnInitDialog()
{
    CDialog::OnInitDialog();
    fBarRect = GetDlgItemRect(IDC_MONITOR_PROGRESS);
    DestroyDlgItem(IDC_MONITOR_PROGRESS);
    fBar = std::make_unique<CKWProgressBar>();
    if (fBar->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, fBarRect, this, IDC_MONITOR_PROGRESS))
        fBar->SetRange(fRangeLow, fRangeHigh);
    else
        fBar.reset();
    SetWindowText(fProcessTitle);
    SetDlgItemText(IDC_MONITOR_INFO, fInfoText);
    fBarValue = fPendingValue;
    if (fBar && fRangeLow != fRangeHigh)
        fBar->SetCurrentValue(fBarValue);
    fReady = true;
    const SIZE size = GetDialogSize();
    fWidth = size.cx;
    fHeight = size.cy;
    fStartTick = GetTickCount();
    fTimer = 0;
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
    if (fRangeLow == fRangeHigh) {
        ++fGooseSteps;
        if (fBar)
            fBar->Goose();
    } else {
        fBarValue = std::clamp(value, std::min(fRangeLow, fRangeHigh), std::max(fRangeLow, fRangeHigh));
        if (fBar)
            fBar->SetCurrentValue(fBarValue);
    }
    const DWORD now = GetTickCount();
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
    if (!fHidden)
        return;
    if (fWidth > 0 && fHeight > 0)
        SetDialogSize(fWidth, fHeight);
    // Centred across the screen, its top a third of the way down.
    if (QWidget* window = GetWidget()) {
        const SIZE screen = GetPrimaryScreenSize();
        const QRect frame = window->frameGeometry();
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

bool CServerProcessMonitor::OnTick() { return !fHidden; }

void CServerProcessMonitor::DoCancel() { ICC_Check(kICCLogOnly, "CServerProcessMonitor::DoCancel called.\n"); }

void CServerProcessMonitor::DoProcessFinished(WPARAM /*wParam*/, LPARAM /*lParam*/) { EndDialog(0); }

void CServerProcessMonitor::OnCancel()
{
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
    fReady = false;
    fBar.reset();
    // Work that ended before the dialog ever showed gives the pointer back too.
    EndWaiting();
    CDialog::OnDestroy();
}

// --- Find-all --------------------------------------------------------------------------------------

void TFindAllTracker::OnReceivedMessage(DWORD* message, long length)
{
    if (fMonitor)
        fMonitor->ProcessReceivedPacket(message, length);
}

CFindAllProcessMonitor::CFindAllProcessMonitor(CTarnvaleDoc* document, TEditorFindAllCommand* command,
                                               CFindAllEventHandler* handler)
    : fDocument(document), fHandler(handler)
{
    fMatchPattern = command ? command->fMatchPattern : 0;
    fRegularExpression = command ? command->fRegularExpression : 0;
    fIgnoreCase = command ? command->fIgnoreCase : 0;
    fSmart = command ? command->fSmart : 0;
    fColumnsLimited = command ? command->fColumnsLimited : 0;
    fFirstLine = command ? command->fFirstLine : 0;
    fLastLine = command ? command->fLastLine : -1;
    fSearchText = command ? command->fSearchText : CString();
    fFirstColumn = command ? command->fFirstColumn : -1;
    fLastColumn = command ? command->fLastColumn : -1;
    fOption1 = command ? command->fFindAllOption1 : 0;
    fOption2 = command ? command->fFindAllOption2 : 0;
    fOption3 = command ? command->fFindAllOption3 : 0;
}

CFindAllProcessMonitor::~CFindAllProcessMonitor()
{
    if (fTracker) {
        // Replies still on their way are dropped by the connection from now on.
        if (CKServerConnection* connection = fTracker->GetConnection())
            connection->DeregisterTracker(fTracker);
        delete fTracker;
    }
}

bool CFindAllProcessMonitor::RunProcess()
{
    fTracker = new TFindAllTracker(this);
    if (CKServerConnection* connection = fDocument ? fDocument->GetConnection() : nullptr)
        connection->RegisterTracker(fTracker);
    SetProgressRange(0, 0);
    GooseProgress(fFirstLine);
    if (!RequestMoreLines())
        return false;
    DoModal();
    return true;
}

bool CFindAllProcessMonitor::RequestMoreLines()
{
    if (!fDocument)
        return false;
    return fDocument->InitiateFindAll(fFirstLine, fLastLine, fTracker, 4096, fSearchText, fMatchPattern,
                                      fRegularExpression, fIgnoreCase, fSmart, fColumnsLimited, fFirstColumn,
                                      fLastColumn, fOption1 != 0, fOption2 != 0, fOption3 != 0);
}

void CFindAllProcessMonitor::ReportTransactionFormatError() { fError = CEditError(yeReplyFormat, kStrFormatError); }

void CFindAllProcessMonitor::ProcessReceivedPacket(DWORD* message, long length)
{
    if (IsEnded() && !fReady)
        return;
    TTaggedYarloPacket reply(message, static_cast<int32_t>(std::clamp<long>(length, 0, INT32_MAX)));
    bool ended = false;
    bool failed = false;
    int32_t error = 0;
    if (reply.GetTXCode() != txGetLines) {
        const CString text = CEditError(yeServerError, 2048).GetErrorMessage();
        fError = CEditError(yeServerError, 0, scoAbort, &text);
        failed = true;
    } else if (reply.RetrieveValue(tagErrorCode, &error) && error != 0) {
        CString text;
        if (!reply.RetrieveValue(tagErrorText, &text) || text.IsEmpty())
            text = ServerErrorText(error);
        const bool notFound = error == kHostErrorNotFound;
        fError = CEditError(notFound ? yeSearchFailed : yeServerError, 0, notFound ? scoComplete : scoAbort, &text);
        failed = true;
    } else if (!reply.IsWellFormed()) {
        ReportTransactionFormatError();
        failed = true;
    } else {
        GooseProgress(1);
        TTaggedPacketTagIterator walk(&reply, 0);
        for (int32_t tag = walk.NextTag(); tag != 0 && !ended && !failed; tag = walk.NextTag()) {
            const char* value = nullptr;
            int32_t size = 0;
            if (tag == tagNumberedLine) {
                walk.NextValue(&value, &size);
                if (size < 8) {
                    ReportTransactionFormatError();
                    failed = true;
                    break;
                }
                const auto* bytes = reinterpret_cast<const unsigned char*>(value);
                const auto line = static_cast<int32_t>(ReadBE32(bytes));
                const auto number = static_cast<int32_t>(ReadBE32(bytes + 4));
                if (!fHandler || !fHandler->LineEncountered(value + 8, size - 8, line, number)) {
                    fError = CEditError(yeOutOfMemory, kStrOutOfMemory);
                    failed = true;
                }
            } else if (tag == tagListFileName) {
                CString name;
                walk.NextValue(&name);
                int32_t fileError = 0;
                CString errorText;
                for (int32_t next = walk.NextTag(); next == tagListFileValue || next == tagErrorText; next = walk.NextTag()) {
                    if (next == tagListFileValue) {
                        if (!walk.NextValue(&fileError)) {
                            ReportTransactionFormatError();
                            failed = true;
                        }
                    } else {
                        walk.NextValue(&errorText);
                    }
                }
                if (!fHandler || !fHandler->FileEncountered(name, fileError, errorText)) {
                    fError = CEditError(yeOutOfMemory, kStrOutOfMemory);
                    failed = true;
                }
                CString info;
                info.LoadString(kStrScanningFile);
                if (const int at = info.Find("%s"); at >= 0)
                    info = info.Left(at) + name + info.Mid(at + 2);
                SetUserInfoString(info);
            } else if (tag == tagListEnd) {
                walk.NextValue(&value, &size);
                ended = true;
            } else {
                walk.NextValue(&value, &size);
            }
        }
    }
    GooseProgress(fFirstLine);
    if ((failed || ended) && fReady && !IsEnded())
        EndDialog(0);
}

void CFindAllProcessMonitor::DoCancel()
{
    if (CKServerConnection* connection = fDocument ? fDocument->GetConnection() : nullptr)
        connection->SendInterrupt();
    fCancelled = true;
}

void CFindAllProcessMonitor::DoHelp() { GetTarnvaleApp().GetContextHelp("listinglines"); }

bool CFindAllProcessMonitor::OnTick()
{
    GooseProgress(1);
    return true;
}
