// The host command panel: the command box and its history, Stop, the status lines and the log.
#include "host/hostcmdpanel.h"

#include "foundation/errtexts.h"
#include "foundation/msgformat.h"
#include "host/ksvrconn.h"
#include "platform/core/tickcount.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/cwinapp.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>


namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kTab = kChild | WS_TABSTOP;
const char* const kPlacementSection = "HCCP Window Position";

// The panel's resource: the controls of the panel's own layout, in dialog units.
// provisional: the Stop, clear and copy buttons show texts instead of their bitmaps, the log pane
// (CLogger) is a list box and the disclosure triangle a check box; those controls are missing.
const TDialogResource kHostCommandPanel = {
    IDD_HOST_COMMAND_PANEL, "", 322, 220, "Arial", 10,
    {
        {"Button", IDC_HCP_STOP, "Stop", 5, 5, 30, 14, kTab},
        {"Button", IDC_HCP_CLEAR, "Clear", 38, 5, 30, 14, kTab},
        {"Button", IDC_HCP_COPY, "Copy", 71, 5, 30, 14, kTab},
        {"Static", IDC_HCP_COMMAND_LABEL, "", 5, 26, 50, 10, kChild | SS_RIGHT},
        {"ComboBox", IDC_HCP_COMMAND, "", 58, 24, 258, 12, kTab | CBS_DROPDOWN | ES_AUTOHSCROLL},
        {"Static", IDC_HCP_PROGRESS_LABEL, "", 5, 42, 50, 10, kChild | SS_RIGHT},
        {"Static", IDC_HCP_PROGRESS, "", 58, 42, 258, 10, kChild},
        {"Static", IDC_HCP_STEP_LABEL, "", 5, 56, 50, 10, kChild | SS_RIGHT},
        {"Static", IDC_HCP_STEP, "", 58, 56, 258, 10, kChild},
        {"Button", IDC_HCP_DISCLOSURE, "", 5, 72, 10, 10, kTab | BS_AUTOCHECKBOX},
        {"ListBox", IDC_HCP_LOG, "", 18, 72, 298, 142, kTab},
    },
};

CString Load(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

}   // namespace

void CInteractiveCommandOutputStream::PutOutputLine(const char* text, long length)
{
    fPanel->WriteLog(text, length);
}

void CInteractiveCommandOutputStream::ReceivedMessage()
{
    fPanel->UpdateStatus();
}

CHostCommandControlPanel::CHostCommandControlPanel(CKServerConnection* connection)
    : CDialog(&kHostCommandPanel, nullptr), fConnection(connection)
{
}

CHostCommandControlPanel::~CHostCommandControlPanel()
{
    if (fRunner) {
        // A runner whose connection has gone gets no more replies: it ends here. Otherwise it
        // deletes itself when its command ends.
        TSystemCommandTracker* tracker = fRunner->GetTracker();
        if (fRunner->InProgress() && tracker && tracker->GetConnection())
            fRunner->SetAutoDelete(true);
        else
            delete fRunner;
        fRunner = nullptr;
    }
    delete fOutputStream;
}

int CHostCommandControlPanel::Create(const RECT&)
{
    if (!CreateDialogWindow())
        return 0;
    OnInitDialog();
    ShowWindow(SW_HIDE);
    return 1;
}

void CHostCommandControlPanel::BringWindowToTop()
{
    if (QWidget* w = GetWidget())
        w->raise();
}

BOOL CHostCommandControlPanel::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_HCP_COMMAND_LABEL, Load(418));
    SetDlgItemText(IDC_HCP_PROGRESS_LABEL, Load(419));
    SetDlgItemText(IDC_HCP_STEP_LABEL, Load(420));
    EnableDlgItem(IDC_HCP_STOP, FALSE);
    CheckDlgButton(IDC_HCP_DISCLOSURE, fLogDisplayState == 2 ? BST_CHECKED : BST_UNCHECKED);
    SetIdleTitle();
    GotoDlgCtrl(IDC_HCP_COMMAND);
    return FALSE;
}

void CHostCommandControlPanel::SetIdleTitle()
{
    SetWindowText(fConnection ? fConnection->GetConnectionName() : CString());
}

BOOL CHostCommandControlPanel::OnControlNotify(UINT id, UINT code)
{
    if (code != BN_CLICKED)
        return CDialog::OnControlNotify(id, code);
    switch (id) {
    case IDC_HCP_STOP:
        OnStop();
        return TRUE;
    case IDC_HCP_CLEAR:
        ClearLog();
        return TRUE;
    case IDC_HCP_COPY: {
        // Every line of the log to the clipboard.
        CString all;
        for (const CString& line : fLogLines) {
            all += line;
            all += "\n";
        }
        sysclip::SetText(std::string(all.GetString(), static_cast<size_t>(all.GetLength())));
        return TRUE;
    }
    case IDC_HCP_DISCLOSURE:
        fLogDisplayState = fLogDisplayState == 2 ? 1 : 2;
        RethinkLayout(true);
        return TRUE;
    default:
        return CDialog::OnControlNotify(id, code);
    }
}

void CHostCommandControlPanel::OnOK()
{
    CString text = GetDlgItemText(IDC_HCP_COMMAND);
    text.Trim();
    if (text.IsEmpty())
        return;
    if (fRunner)
        return;   // one command at a time: the box is disabled while one runs
    EnableDlgItem(IDC_HCP_COMMAND, FALSE);
    if (!fOutputStream)
        fOutputStream = new CInteractiveCommandOutputStream(this);
    fCommandList.AddCommand(text);
    StartRunner(new CSystemCommandMonitor(&fCommandList, nullptr, fOutputStream, fConnection));

    const int found = ComboFindStringExact(IDC_HCP_COMMAND, text);
    if (found != CB_ERR)
        ComboDeleteString(IDC_HCP_COMMAND, found);
    else if (ComboGetCount(IDC_HCP_COMMAND) >= kMaxCommandHistory)
        ComboDeleteString(IDC_HCP_COMMAND, ComboGetCount(IDC_HCP_COMMAND) - 1);
    ComboInsertString(IDC_HCP_COMMAND, 0, text);
}

void CHostCommandControlPanel::ExecuteFromFile(DWORD fileHandle, long firstLine, long lineCount, long startColumn,
                                               long endColumn)
{
    if (fRunner)
        return;
    if (!fOutputStream)
        fOutputStream = new CInteractiveCommandOutputStream(this);
    EnableDlgItem(IDC_HCP_COMMAND, FALSE);
    StartRunner(new CSystemCommandMonitor(fileHandle, firstLine, lineCount, startColumn, endColumn, fOutputStream,
                                          fConnection));
}

void CHostCommandControlPanel::StartRunner(CSystemCommandMonitor* runner)
{
    fAborting = false;
    fRunner = runner;
    if (!runner->Start()) {
        // Nothing was sent, so no reply will come: back to idle with the reason in the log.
        fRunner = nullptr;
        ReportEnd(runner, false);
        delete runner;
        ResetForNewCommand();
        return;
    }
    EnableDlgItem(IDC_HCP_STOP, TRUE);
}

void CHostCommandControlPanel::ReportEnd(CSystemCommandMonitor* runner, bool sent)
{
    if (!sent) {
        WriteLog(Load(12021));
        return;
    }
    CEditError error = runner->GetLastError();
    if (error.fType != yeNoError) {
        WriteLog(!error.fArgument1.IsEmpty() ? error.fArgument1 : ServerErrorText(error.fNumber3));
    } else if (runner->HasExitCode() && runner->GetExitCode() != 0) {
        CString code, text;
        code.Format("%ld", runner->GetExitCode());
        WKFormatMessage(text, 12020, code);
        WriteLog(text);
    }
}

void CHostCommandControlPanel::OnStop()
{
    if (!fRunner)
        return;
    if (!fRunner->InProgress()) {
        UpdateStatus();
        return;
    }
    if (!fAborting) {
        fRunner->Abort(kAbortAndWait);
        fAborting = true;
        UpdateStatus();
        return;
    }
    CSystemCommandMonitor* runner = fRunner;
    fRunner = nullptr;
    fAborting = false;
    runner->Abort(kAbortNow);   // deletes itself
    ResetForNewCommand();
}

void CHostCommandControlPanel::UpdateStatus()
{
    if (!fRunner) {
        RefreshLog();
        return;
    }
    if (fRunner->InProgress()) {
        if (GetDlgItemText(IDC_HCP_STEP) != fRunner->GetStepString())
            SetDlgItemText(IDC_HCP_STEP, fRunner->GetStepString());
        const CString& process = fRunner->GetHostProcessID();
        if (process != fShownProcessID || fAborting != fTitleAborting) {
            CString status;
            WKFormatMessage(status, fAborting ? 434 : 422, process);
            SetWindowText((fConnection ? fConnection->GetConnectionName() : CString()) + ": " + status);
            fShownProcessID = process;
            fTitleAborting = fAborting;
        }
    } else {
        CSystemCommandMonitor* runner = fRunner;
        fRunner = nullptr;
        ReportEnd(runner, true);
        delete runner;
        ResetForNewCommand();
    }
    RefreshLog();
}

void CHostCommandControlPanel::RefreshLog()
{
    if (!fLogChanged || !m_hWnd)
        return;
    // Output that streams fast is shown a few times a second, and whole when the command ends.
    const DWORD now = GetTickCount();
    if (fRunner && now - fLastLogRefresh < kLogRefreshInterval)
        return;
    fLastLogRefresh = now;
    ListResetContent(IDC_HCP_LOG);
    for (const CString& line : fLogLines)
        ListAddString(IDC_HCP_LOG, line);
    ListSetCurSel(IDC_HCP_LOG, static_cast<int>(fLogLines.size()) - 1);
    fLogChanged = false;
}

void CHostCommandControlPanel::ResetForNewCommand()
{
    EnableDlgItem(IDC_HCP_STOP, FALSE);
    EnableDlgItem(IDC_HCP_COMMAND, TRUE);
    SetDlgItemText(IDC_HCP_COMMAND, "");
    GotoDlgCtrl(IDC_HCP_COMMAND);
    fShownProcessID.Empty();
    fTitleAborting = false;
    SetIdleTitle();
}

void CHostCommandControlPanel::WriteLog(const CString& text)
{
    WriteLog(text.GetString(), text.GetLength());
}

void CHostCommandControlPanel::WriteLog(const char* text, long length)
{
    fLogLines.emplace_back(text, static_cast<int>(length));
    while (fLogLines.size() > static_cast<size_t>(kMaxLogLines))
        fLogLines.pop_front();
    fLogChanged = true;
    // During a command the log is shown after each reply; other lines show at once.
    if (!fRunner)
        RefreshLog();
}

void CHostCommandControlPanel::ClearLog()
{
    fLogLines.clear();
    fLogChanged = false;
    if (m_hWnd)
        ListResetContent(IDC_HCP_LOG);
}

int CHostCommandControlPanel::GetLogLineCount() const
{
    return static_cast<int>(fLogLines.size());
}

CString CHostCommandControlPanel::GetLogLine(int index) const
{
    return index >= 0 && index < static_cast<int>(fLogLines.size()) ? fLogLines[static_cast<size_t>(index)] : CString();
}

int CHostCommandControlPanel::RethinkLayout(bool resize)
{
    // One line of log, or the full log.
    const int logHeight = fLogDisplayState == 2 ? 200 : 20;
    const RECT logRect = GetDlgItemRect(IDC_HCP_LOG);
    CWnd* logWnd = GetDlgItem(IDC_HCP_LOG);
    if (QWidget* log = logWnd ? logWnd->GetWidget() : nullptr)
        log->resize(log->width(), logHeight);
    const int needed = logRect.top + logHeight + 8;
    const SIZE size = GetDialogSize();
    if (size.cy != needed && resize)
        SetDialogSize(size.cx, needed);
    return needed;
}

void CHostCommandControlPanel::OnClose()
{
    SaveWindowPlacement();
    ShowWindow(SW_HIDE);
}

void CHostCommandControlPanel::OnCancel()
{
    // Escape does what closing does.
    OnClose();
}

void CHostCommandControlPanel::OnDestroy()
{
    SaveWindowPlacement();
    CDialog::OnDestroy();
}

void CHostCommandControlPanel::SaveWindowPlacement()
{
    QWidget* w = GetWidget();
    CWinApp* app = AfxGetApp();
    if (!w || !app)
        return;
    const QRect r = w->geometry();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(600, 400);
    app->WriteProfileInt(kPlacementSection, "left", r.left());
    app->WriteProfileInt(kPlacementSection, "top", r.top());
    app->WriteProfileInt(kPlacementSection, "right", r.left() + r.width());
    app->WriteProfileInt(kPlacementSection, "bottom", r.top() + r.height());
    app->WriteProfileInt(kPlacementSection, "lastx", screenSize.width());
    app->WriteProfileInt(kPlacementSection, "lasty", screenSize.height());
    app->WriteProfileInt(kPlacementSection, "show", w->isVisible() ? SW_SHOW : SW_HIDE);
    app->WriteProfileInt(kPlacementSection, "logger", fLogDisplayState);
}

void CHostCommandControlPanel::AdjustScreenSize(RECT& rect)
{
    CWinApp* app = AfxGetApp();
    const int lastx = app ? static_cast<int>(app->GetProfileInt(kPlacementSection, "lastx", 600)) : 600;
    const int lasty = app ? static_cast<int>(app->GetProfileInt(kPlacementSection, "lasty", 400)) : 400;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize(lastx, lasty);
    if (lastx <= 0 || lasty <= 0)
        return;
    const long h = size.width() * 10L / lastx;
    const long v = size.height() * 10L / lasty;
    rect.left = static_cast<LONG>(h * rect.left / 10);
    rect.right = static_cast<LONG>(h * rect.right / 10);
    rect.top = static_cast<LONG>(v * rect.top / 10);
    rect.bottom = static_cast<LONG>(v * rect.bottom / 10);
}

int CHostCommandControlPanel::RestoreWindowState()
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return 0;
    auto read = [app](const char* key, int fallback) {
        return static_cast<int>(app->GetProfileInt(kPlacementSection, key, fallback));
    };
    const int left = read("left", -1), top = read("top", -1), right = read("right", -1), bottom = read("bottom", -1);
    const int lastx = read("lastx", 600), lasty = read("lasty", 400), show = read("show", -1);
    fLogDisplayState = read("logger", 1) == 2 ? 2 : 1;
    CheckDlgButton(IDC_HCP_DISCLOSURE, fLogDisplayState != 1 ? BST_CHECKED : BST_UNCHECKED);
    if (left < 0 || top < 0 || right < 0 || bottom < 0 || show < 0)
        return 0;
    RECT rect{left, top, right, bottom};
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && lastx > 0 && lasty > 0 && (screen->size().width() != lastx || screen->size().height() != lasty))
        AdjustScreenSize(rect);
    if (QWidget* w = GetWidget())
        w->move(rect.left, rect.top);
    SetDialogSize(rect.right - rect.left, rect.bottom - rect.top);
    ShowWindow(show);
    RethinkLayout(true);
    SaveWindowPlacement();
    return 1;
}
