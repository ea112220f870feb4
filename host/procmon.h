// Progress monitors: work that makes the user wait runs inside a modal progress dialog. The
// dialog stays hidden for its first two seconds (short work never flashes a window), then shows a
// title, an information line, a progress bar, Cancel and Help. A monitor starts its work in
// RunProcess and runs the dialog; the work ends the dialog, and the caller reads the outcome from
// the monitor afterwards.
#pragma once

#include "foundation/editerror.h"
#include "host/tracker.h"
#include "platform/core/collections.h"
#include "platform/core/cstring.h"
#include "platform/ui/cdialog.h"

#include <cstdint>
#include <memory>

// Controls of the monitor dialog.
constexpr int IDC_MONITOR_INFO = 1244;
constexpr int IDC_MONITOR_PROGRESS = 1245;
constexpr int IDC_MONITOR_HELP = 9;
constexpr UINT IDD_PROCESS_MONITOR = 232;
// The process-finished message a worker posts to the monitor's window.
constexpr UINT WM_MONITOR_PROCESS_FINISHED = WM_USER + 1;

class CKWProgressBar;

class CServerProcessMonitor : public CDialog {
public:
    CServerProcessMonitor();
    ~CServerProcessMonitor() override;

    virtual void SetProgressRange(long low, long high);
    virtual void GooseProgress(long value);
    virtual void DoCancel();
    virtual void DoHelp() {}
    virtual void DoProcessFinished(WPARAM wParam, LPARAM lParam);
    virtual void SetUserInfoString(const CString& text);
    virtual void SetProcessTitle(const CString& text);
    // Shows the hidden dialog: on top, centred, a third down the screen, at its own size.
    virtual void Debut();
    // Asked at every tick; the base keeps the timer until the dialog shows.
    virtual bool OnTick();

    bool IsHidden() const { return fHidden; }
    bool IsReady() const { return fReady; }
    CString GetUserInfoString() const { return fInfoText; }
    CString GetProcessTitle() const { return fProcessTitle; }
    // The bar: its range and value, and the steps of an indeterminate bar.
    long GetProgressValue() const { return fBarValue; }
    long GetGooseSteps() const { return fGooseSteps; }
    CKWProgressBar* GetProgressBar() const { return fBar.get(); }
    // For tests: 0 shows the dialog at once.
    void SetShowDelay(DWORD milliseconds) { fShowDelay = milliseconds; }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

    // The bar, made in the placeholder's place; the monitor also keeps its range and value.
    std::unique_ptr<CKWProgressBar> fBar;
    RECT fBarRect{};
    long fBarValue = 0;
    long fGooseSteps = 0;
    bool fReady = false;
    CString fInfoText;
    CString fProcessTitle;
    DWORD fShowDelay = 2000;
    bool fHidden = true;
    DWORD fFirstProgressTick = 0;
    DWORD fStartTick = 0;
    DWORD fTickInterval = 250;
    UINT_PTR fTimer = 0;
    long fRangeLow = 0;
    long fRangeHigh = 0;
    long fPendingValue = 0;
    int fWidth = 0;
    int fHeight = 0;

private:
    // The wait cursor shown while the dialog is hidden, taken back once.
    void BeginWaiting();
    void EndWaiting();
    bool fWaitCursor = false;
};

class QProcess;

// A program of this machine that the caller waits for: its arguments go to it as a list (no
// command interpreter sees them), and the dialog lets the user stop it, the programs it started
// included.
class CDOSCommandMonitor : public CServerProcessMonitor {
public:
    CDOSCommandMonitor(const CString& program, const CStringList& arguments);
    ~CDOSCommandMonitor() override;

    // False when the program could not be started (no dialog was shown; see GetErrorCode).
    virtual bool RunProcess();
    // The program's exit code once its end was seen; 0 until then.
    virtual long GetExitCode() const { return fExitCode; }
    // True when the program was stopped before it ended by itself.
    virtual bool UserCancelled() const { return fUserCancelled; }
    // The system's error number of a failed start.
    virtual long GetErrorCode() const { return fErrorCode; }

    void DoCancel() override;
    bool OnTick() override;

    // The process id of the running program; 0 when none runs.
    long GetProcessID() const;

private:
    // Ends the program and every process of its group, at once; true once it has ended.
    bool Terminate();
    // Records the end of the program and ends the dialog; false while it still runs.
    bool SeeEnd();

    CString fCommandText;
    CString fProgram;
    CStringList fArguments;
    long fExitCode = 0;
    long fErrorCode = 0;
    bool fUserCancelled = false;
    bool fSeenEnd = false;
    std::unique_ptr<QProcess> fProcess;
};
