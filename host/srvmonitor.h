// The modal progress window of work that waits for the host.
#pragma once

#include "platform/ui/cdialog.h"

constexpr UINT IDD_PROCESS_MONITOR = 232;
constexpr int IDC_MONITOR_INFO = 1244;
constexpr int IDC_MONITOR_PROGRESS = 1245;

// provisional: the progress monitor base: only the title, the information line, the range and
// the position kept and shown as text, Cancel, and the modal run; the delayed debut, the bar,
// the timer and help are missing.
class CServerProcessMonitor : public CDialog {
public:
    CServerProcessMonitor();
    ~CServerProcessMonitor() override = default;

    virtual void SetProgressRange(long low, long high);
    virtual void GooseProgress(long value);
    // Cancel pressed: each monitor stops its work here.
    virtual void DoCancel();
    virtual void DoHelp() {}
    virtual void SetUserInfoString(const CString& text);
    virtual void SetProcessTitle(const CString& title);

    const CString& GetUserInfoString() const { return fInfoText; }
    const CString& GetProcessTitle() const { return fTitle; }
    long GetProgressLow() const { return fRangeLow; }
    long GetProgressHigh() const { return fRangeHigh; }
    long GetProgressValue() const { return fValue; }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;

private:
    void ShowProgress();

    CString fInfoText;
    CString fTitle;
    long fRangeLow = 0;
    long fRangeHigh = 0;
    long fValue = 0;
    bool fReady = false;
};
