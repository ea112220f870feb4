#include "host/srvmonitor.h"

#include "foundation/icc.h"
#include "resources/dialogs.h"

CServerProcessMonitor::CServerProcessMonitor() : CDialog(FindDialogResource(IDD_PROCESS_MONITOR)) {}

void CServerProcessMonitor::SetProgressRange(long low, long high)
{
    fRangeLow = low;
    fRangeHigh = high;
    ShowProgress();
}

void CServerProcessMonitor::GooseProgress(long value)
{
    fValue = value;
    ShowProgress();
}

void CServerProcessMonitor::DoCancel()
{
    ICC_Check(kICCLogOnly, "CServerProcessMonitor::DoCancel called.\n");
}

void CServerProcessMonitor::SetUserInfoString(const CString& text)
{
    fInfoText = text;
    if (fReady)
        SetDlgItemText(IDC_MONITOR_INFO, text);
}

void CServerProcessMonitor::SetProcessTitle(const CString& title)
{
    fTitle = title;
    if (fReady)
        SetWindowText(title);
}

BOOL CServerProcessMonitor::OnInitDialog()
{
    CDialog::OnInitDialog();
    fReady = true;
    SetWindowText(fTitle);
    SetDlgItemText(IDC_MONITOR_INFO, fInfoText);
    ShowProgress();
    return TRUE;
}

void CServerProcessMonitor::OnCancel()
{
    DoCancel();
    CDialog::OnCancel();
}

void CServerProcessMonitor::ShowProgress()
{
    if (!fReady)
        return;
    CString text;
    if (fRangeHigh > fRangeLow)
        text.Format("%ld / %ld", fValue - fRangeLow, fRangeHigh - fRangeLow);
    SetDlgItemText(IDC_MONITOR_PROGRESS, text);
}
