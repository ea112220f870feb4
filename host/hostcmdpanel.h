// CHostCommandControlPanel: the floating window in which the user runs commands on the host of
// one connection: a command box with the recent commands, Stop, the progress and step lines and
// a log of the commands' output. Closing the window only hides it; the connection deletes the
// panel when it ends.
#pragma once

#include "host/logpane.h"
#include "host/syscmdmon.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/disclosure.h"

#include <memory>

class CKServerConnection;
class CHostCommandControlPanel;

constexpr UINT IDD_HOST_COMMAND_PANEL = 219;
constexpr int IDC_HCP_STOP = 3;
constexpr int IDC_HCP_DISCLOSURE = 7;
constexpr int IDC_HCP_COMMAND = 10;
constexpr int IDC_HCP_PROGRESS = 11;
constexpr int IDC_HCP_STEP = 12;
constexpr int IDC_HCP_CLEAR = 13;
constexpr int IDC_HCP_COPY = 17;
constexpr int IDC_HCP_COMMAND_LABEL = 1418;
constexpr int IDC_HCP_PROGRESS_LABEL = 1419;
constexpr int IDC_HCP_STEP_LABEL = 1420;

// Commands the history keeps, and lines the log keeps.
constexpr int kMaxCommandHistory = 16;
constexpr int kMaxLogLines = 500;
// Bytes of one output line the log keeps.
constexpr long kMaxLogLineLength = 4096;

// The panel's output stream: lines go to its log, and every reply updates its status.
class CInteractiveCommandOutputStream : public CSystemCommandOutputStream {
public:
    explicit CInteractiveCommandOutputStream(CHostCommandControlPanel* panel) : fPanel(panel) {}
    void PutOutputLine(const char* text, long length) override;
    void ReceivedMessage() override;

private:
    CHostCommandControlPanel* fPanel;
};

class CHostCommandControlPanel : public CDialog {
public:
    explicit CHostCommandControlPanel(CKServerConnection* connection);
    ~CHostCommandControlPanel() override;

    virtual void SaveWindowPlacement();
    virtual void AdjustScreenSize(RECT& rect);
    virtual void ResetForNewCommand();
    // 1 when a saved placement was applied, else 0.
    virtual int RestoreWindowState();
    virtual void WriteLog(const CString& text);
    virtual void WriteLog(const char* text, long length);
    virtual void ClearLog();
    virtual void UpdateUI() {}
    virtual void UpdateStatus();
    virtual int RethinkLayout(bool resize);
    // Runs lines of an open host file as commands.
    virtual void ExecuteFromFile(DWORD fileHandle, long firstLine, long lineCount, long startColumn, long endColumn);
    virtual BOOL IsCommandInProgress() const { return fRunner != nullptr; }
    // Makes the (hidden) window; the rectangle is not used.
    virtual int Create(const RECT& rect);
    virtual void BringWindowToTop();
    // The smallest client size the user can give the window: room for the controls above the log
    // and for the log pane's own minimum; with the one-line log, the height the layout needs.
    SIZE GetMinimumSize() const;

    // Enter in the command box: runs the typed command.
    void OnOK() override;
    void OnCancel() override;

    // For tests and the log's owner.
    int GetLogLineCount() const;
    CString GetLogLine(int index) const;
    int GetLogDisplayState() const { return fLogDisplayState; }
    CLogPane& GetLog() { return fLog; }
    CSystemCommandMonitor* GetRunner() const { return fRunner; }
    bool IsAborting() const { return fAborting; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    void OnClose() override;
    void OnDestroy() override;
    void PostNcDestroy() override {}
    void OnSize(UINT type, int cx, int cy) override;

private:
    void OnStop();
    void CreateControls();
    // Places the command box and the progress and step fields for a client width.
    void PlaceValueFields(int width);
    // Makes the window resizable down to its minimum size.
    void ApplySizeLimits();
    void ResizeClient(int cx, int cy);
    void SetIdleTitle();
    void StartRunner(CSystemCommandMonitor* runner);
    void ReportEnd(CSystemCommandMonitor* runner, bool sent);

    CBitmapButton fStop;
    CBitmapButton fClear;
    CBitmapButton fCopy;
    CDisclosureTriangle fDisclosure;
    std::unique_ptr<CLogPane> fLogPane;   // made by the application
    CLogPane& fLog;
    int fLogDisplayState = 1;
    CSystemCommandMonitor* fRunner = nullptr;   // owned
    bool fAborting = false;
    bool fTitleAborting = false;
    CString fShownProcessID;
    CKServerConnection* fConnection;
    CInteractiveCommandOutputStream* fOutputStream = nullptr;   // owned
    CSimpleListCommandInputStream fCommandList;
};
