// The host command panel: the command box and its history, Stop, the status lines and the log.
#include "host/hostcmdpanel.h"

#include "platform/ui/dlgtemplates.h"

#include "foundation/errtexts.h"
#include "foundation/msgformat.h"
#include "host/hostservices.h"
#include "host/ksvrconn.h"
#include "platform/core/tickcount.h"
#include "platform/ui/cwinapp.h"
#include "resources/strings.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>


namespace {

using dialogstyle::kChild;
using dialogstyle::kTab;
// Saving, restoring and rescaling use this one section name, so changing it makes earlier saved
// placements unreadable.
const char* const kPlacementSection = "HCCP Window Position";

// The panel's resource: the command box and the status lines. The bitmap buttons, the disclosure
// triangle and the log pane are made in code, and every control is placed in pixels when the
// window is made.
const TDialogResource kHostCommandPanel = {
    IDD_HOST_COMMAND_PANEL, "", 322, 220, "Arial", 10,
    {
        {"Static", IDC_HCP_COMMAND_LABEL, "", 5, 26, 50, 10, kChild | SS_RIGHT},
        {"ComboBox", IDC_HCP_COMMAND, "", 58, 24, 258, 12, kTab | CBS_DROPDOWN | ES_AUTOHSCROLL},
        {"Static", IDC_HCP_PROGRESS_LABEL, "", 5, 42, 50, 10, kChild | SS_RIGHT},
        {"Static", IDC_HCP_PROGRESS, "", 58, 42, 258, 10, kChild},
        {"Static", IDC_HCP_STEP_LABEL, "", 5, 56, 50, 10, kChild | SS_RIGHT},
        {"Static", IDC_HCP_STEP, "", 58, 56, 258, 10, kChild},
    },
};
const TDialogTemplateEntry kHostCommandPanelEntry(kHostCommandPanel);

// Top of the log pane and the room the controls above and beside it take.
constexpr int kLogTop = 118;
// Leaves room for the disclosure triangle, which spans x 8 to 18. OnSize uses sums of these
// margins as plain numbers: 37 is 21 + 16 and 126 is 118 + 8, so a change here needs the same
// change there.
constexpr int kLogLeft = 21;
constexpr int kLogRightMargin = 16;
constexpr int kLogBottomMargin = 8;
// The window is at least the log pane's minimum width plus this, and never below the floor.
constexpr int kMinimumWidthExtra = 58;
constexpr int kMinimumWidthFloor = 48;
// The command box and the value fields: their left edge and right margin; the command box keeps
// room for a short command at the smallest width.
constexpr int kCommandLeft = 90;
constexpr int kCommandRightMargin = 16;
// With the left edge and the right margin this sets a minimum window width of 90 + 120 + 16 = 226.
constexpr int kMinimumCommandWidth = 120;

}   // namespace

void CInteractiveCommandOutputStream::PutOutputLine(const char* text, long length)
{
    fPanel->WriteLog(text, length);
}

// UpdateStatus deletes a runner that has finished, so a caller must not touch that runner after
// this returns.
void CInteractiveCommandOutputStream::ReceivedMessage()
{
    fPanel->UpdateStatus();
}

// fLog is a reference to the pane fLogPane owns, so fLogPane has to stay declared before fLog in
// the class. The log starts hidden here; CreateControls later gives it the state held in
// fLogDisplayState.
CHostCommandControlPanel::CHostCommandControlPanel(CKServerConnection* connection)
    : CDialog(&kHostCommandPanel, nullptr), fLogPane(GetHostServices().MakeLogPane()), fLog(*fLogPane),
      fConnection(connection)
{
    fLog.Initialize(kLoggerHidden, kMaxLogLines);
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

// The order matters: the controls are children of the dialog window, and the size limits are
// worked out from the log pane that CreateControls makes. Returns 0 when the window could not be
// made, and otherwise leaves it hidden until someone shows it.
int CHostCommandControlPanel::Create(const RECT&)
{
    if (!CreateDialogWindow())
        return 0;
    CreateControls();
    ApplySizeLimits();
    OnInitDialog();
    ShowWindow(SW_HIDE);
    return 1;
}

void CHostCommandControlPanel::BringWindowToTop()
{
    if (QWidget* w = GetWidget())
        w->raise();
}

void CHostCommandControlPanel::CreateControls()
{
    const SIZE client = GetDialogSize();
    const int w = client.cx;
    const int h = client.cy;
    struct TButton {
        CBitmapButton* button;
        int id;
        int left;
        UINT up, down, disabled;
    };
    // Each row gives the button, its id, its left edge and the bitmaps for up, down and disabled.
    // The buttons are 24 pixels wide and start 28 apart, which leaves gaps of 4.
    const TButton buttons[] = {
        {&fStop, IDC_HCP_STOP, 8, 198, 199, 220},
        {&fClear, IDC_HCP_CLEAR, 36, 247, 249, 250},
        {&fCopy, IDC_HCP_COPY, 64, 248, 251, 252},
    };
    for (const TButton& b : buttons) {
        b.button->Create(kTab | BS_OWNERDRAW, RECT{b.left, 8, b.left + 24, 32}, this, static_cast<UINT>(b.id));
        b.button->LoadBitmaps(b.up, b.down, b.disabled);
        // The buttons are not in the dialog resource, so they are registered under their ids here,
        // before EnableDlgItem looks up Stop by its id.
        AddDlgItem(b.id, b.button);
    }
    EnableDlgItem(IDC_HCP_STOP, FALSE);
    // Takes edges and turns them into a position and size: 8, 43, 87, 60 becomes 79 by 17 pixels
    // at (8, 43). An item without a widget is skipped.
    auto place = [this](int id, int left, int top, int right, int bottom) {
        if (CWnd* item = GetDlgItem(id); item && item->GetWidget())
            item->GetWidget()->setGeometry(left, top, right - left, bottom - top);
    };
    place(IDC_HCP_COMMAND_LABEL, 8, 43, 87, 60);
    place(IDC_HCP_PROGRESS_LABEL, 8, 67, 87, 84);
    place(IDC_HCP_STEP_LABEL, 8, 91, 87, 108);
    PlaceValueFields(w);
    const RECT logRect{kLogLeft, kLogTop, w - kLogRightMargin, h - kLogBottomMargin};
    fLog.CreateLogWindow(this, &logRect);
    fLog.SetDisplayState(static_cast<etLoggerDisplayState>(fLogDisplayState));
    fDisclosure.Create(RECT{8, 120, 18, 130}, WS_VISIBLE | WS_TABSTOP, this, IDC_HCP_DISCLOSURE);
    fDisclosure.SetDisclosure(fLogDisplayState == kLoggerFull);
    AddDlgItem(IDC_HCP_DISCLOSURE, &fDisclosure);
}

// Runs when the controls are made and again on every resize. At a client width of 400 the right
// edge is 384 and the fields are 294 wide; the lower bound on the right edge keeps the width at 1
// or more in a very narrow window.
void CHostCommandControlPanel::PlaceValueFields(int width)
{
    // The command box and the two value fields run from beside their labels to the margin at
    // the right edge, whatever the window's width.
    const int right = std::max(width - kCommandRightMargin, kCommandLeft + 1);
    auto place = [this](int id, int top, int right, int bottom) {
        if (CWnd* item = GetDlgItem(id); item && item->GetWidget())
            item->GetWidget()->setGeometry(kCommandLeft, top, right - kCommandLeft, bottom - top);
    };
    // The command box keeps its current height, but gets at least 20 pixels.
    const RECT box = GetDlgItemRect(IDC_HCP_COMMAND);
    place(IDC_HCP_COMMAND, 40, right, 40 + std::max<int>(box.bottom - box.top, 20));
    place(IDC_HCP_PROGRESS, 67, right, 84);
    place(IDC_HCP_STEP, 91, right, 108);
}

BOOL CHostCommandControlPanel::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_HCP_COMMAND_LABEL, LoadResourceText(418));
    SetDlgItemText(IDC_HCP_PROGRESS_LABEL, LoadResourceText(419));
    SetDlgItemText(IDC_HCP_STEP_LABEL, LoadResourceText(420));
    EnableDlgItem(IDC_HCP_STOP, FALSE);
    SetIdleTitle();
    GotoDlgCtrl(IDC_HCP_COMMAND);
    // FALSE tells the dialog code that the focus has already been set, here to the command box.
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
    case IDC_HCP_COPY:
        fLog.Copy();
        return TRUE;
    case IDC_HCP_DISCLOSURE:
        // Any state other than full opens the log. The new state must reach the log before
        // RethinkLayout, which measures the log's window to find the height the panel needs.
        fLogDisplayState = fLogDisplayState == kLoggerFull ? kLoggerOneLine : kLoggerFull;
        fLog.SetDisplayState(static_cast<etLoggerDisplayState>(fLogDisplayState));
        fDisclosure.SetDisclosure(fLogDisplayState == kLoggerFull);
        if (QWidget* triangle = fDisclosure.GetWidget())
            triangle->update();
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
    // The box is disabled before the start because a failed start enables it again through
    // ResetForNewCommand; disabled afterwards, it would stay locked with nothing running.
    EnableDlgItem(IDC_HCP_COMMAND, FALSE);
    if (!fOutputStream)
        fOutputStream = new CInteractiveCommandOutputStream(this);
    fCommandList.AddCommand(text);
    StartRunner(new CSystemCommandMonitor(&fCommandList, nullptr, fOutputStream, fConnection));

    // The history runs from newest to oldest without repeats. A command already in it is removed
    // and put back at the top; a new one arriving when 16 are held first pushes out the last, at
    // index 15. A command that failed to start is kept too, since its text was read before the box
    // was cleared.
    const int found = ComboFindStringExact(IDC_HCP_COMMAND, text);
    if (found != CB_ERR)
        ComboDeleteString(IDC_HCP_COMMAND, found);
    else if (ComboGetCount(IDC_HCP_COMMAND) >= kMaxCommandHistory)
        ComboDeleteString(IDC_HCP_COMMAND, ComboGetCount(IDC_HCP_COMMAND) - 1);
    ComboInsertString(IDC_HCP_COMMAND, 0, text);
}

// Does nothing while another command runs, so a caller that needs to know should ask
// IsCommandInProgress first. These lines go to the runner directly from the file and do not enter
// the command history.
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

// Takes ownership of the runner. After a failed start the runner is already deleted when this
// returns, so callers must not use their pointer again. Stop becomes available once the start has
// succeeded.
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

// Writes at most one line. A command that was not sent gets a fixed text; an error comes before an
// exit code, and the error's own argument text is preferred to the text looked up by number. An
// exit code of 2 is reported as a message containing "2", while 0 without an error writes nothing.
void CHostCommandControlPanel::ReportEnd(CSystemCommandMonitor* runner, bool sent)
{
    if (!sent) {
        WriteLog(LoadResourceText(12021));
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

// Stop works in two steps. The first press asks the runner to abort and wait, and keeps it, so its
// end still comes through UpdateStatus. A second press while it is still in progress gives it up
// at once and returns the panel to idle. If the command has already ended, the press just finishes
// the normal clean-up.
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
    // Let go of the runner before aborting it: UpdateStatus returns at once when fRunner is null,
    // so a status call during the abort cannot delete a runner that deletes itself.
    fRunner = nullptr;
    fAborting = false;
    runner->Abort(kAbortNow);   // deletes itself
    ResetForNewCommand();
}

// Serves both running and finished commands. While one runs it refreshes the step line and title;
// once it has ended, it reports the result, deletes the runner and returns the panel to idle.
void CHostCommandControlPanel::UpdateStatus()
{
    if (!fRunner)
        return;
    if (fRunner->InProgress()) {
        if (GetDlgItemText(IDC_HCP_STEP) != fRunner->GetStepString())
            SetDlgItemText(IDC_HCP_STEP, fRunner->GetStepString());
        const CString& process = fRunner->GetHostProcessID();
        // The title is rebuilt when the process ID or the aborting state differs from what it
        // shows. Until an ID is known, a new command therefore leaves the connection's name as the
        // title.
        if (process != fShownProcessID || fAborting != fTitleAborting) {
            CString status;
            WKFormatMessage(status, fAborting ? 434 : 422, process);
            SetWindowText((fConnection ? fConnection->GetConnectionName() : CString()) + ": " + status);
            fShownProcessID = process;
            fTitleAborting = fAborting;
        }
    } else {
        CSystemCommandMonitor* runner = fRunner;
        // Cleared first so that a nested UpdateStatus finds no runner and cannot delete it twice.
        // The runner itself must live until ReportEnd has read its error and exit code.
        fRunner = nullptr;
        ReportEnd(runner, true);
        delete runner;
        ResetForNewCommand();
    }
}

void CHostCommandControlPanel::ResetForNewCommand()
{
    EnableDlgItem(IDC_HCP_STOP, FALSE);
    EnableDlgItem(IDC_HCP_COMMAND, TRUE);
    SetDlgItemText(IDC_HCP_COMMAND, "");
    // The host's last step text ("Running") belonged to the command that has ended: left there,
    // it would say a command still runs.
    SetDlgItemText(IDC_HCP_STEP, "");
    // The focus is set after the box has been enabled, because a disabled control cannot take it.
    GotoDlgCtrl(IDC_HCP_COMMAND);
    // Forgetting the ID makes the next command update the title even if the host gives it the same
    // process ID.
    fShownProcessID.Empty();
    fTitleAborting = false;
    SetIdleTitle();
}

void CHostCommandControlPanel::WriteLog(const CString& text)
{
    WriteLog(text.GetString(), text.GetLength());
}

// A null text or a negative length gives an empty line, which is still written. A length of 5000
// is cut to 4096; otherwise the text must hold at least as many bytes as the length says.
void CHostCommandControlPanel::WriteLog(const char* text, long length)
{
    // Host output is taken as it comes: any bytes, cut to what a log line holds.
    const CString line(text ? text : "", text ? static_cast<int>(std::clamp<long>(length, 0, kMaxLogLineLength)) : 0);
    fLog.WriteLine(&line);
}

void CHostCommandControlPanel::ClearLog()
{
    fLog.Clear();
}

int CHostCommandControlPanel::GetLogLineCount() const
{
    return static_cast<int>(fLog.GetLineCount());
}

CString CHostCommandControlPanel::GetLogLine(int index) const
{
    return fLog.GetLine(index);
}

// The width is the largest of three needs: a log minimum of 100 gives 158, so the command box's
// 226 decides, while a log minimum of 300 gives 358. The height is the log's part plus 118 above
// and 8 below.
SIZE CHostCommandControlPanel::GetMinimumSize() const
{
    const SIZE log = fLog.CalculateMinSize();
    const LONG width = std::max({static_cast<LONG>(log.cx + kMinimumWidthExtra), static_cast<LONG>(kMinimumWidthFloor),
                                 static_cast<LONG>(kCommandLeft + kMinimumCommandWidth + kCommandRightMargin)});
    SIZE minimum{width, log.cy + kLogTop + kLogBottomMargin};
    // When the log is not full, its window's present height is used instead of the pane's minimum,
    // so the result depends on the display state having been applied already.
    if (fLog.GetDisplayState() != kLoggerFull) {
        RECT line{};
        fLog.GetWindowRect(&line);
        minimum.cy = kLogTop + static_cast<LONG>(line.bottom - line.top) + kLogBottomMargin;
    }
    return minimum;
}

void CHostCommandControlPanel::ApplySizeLimits()
{
    if (QWidget* w = GetWidget()) {
        const SIZE minimum = GetMinimumSize();
        w->setMinimumSize(static_cast<int>(minimum.cx), static_cast<int>(minimum.cy));
        // QWIDGETSIZE_MAX is Qt's value for no limit, so an earlier fixed or maximum size no
        // longer holds the window.
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void CHostCommandControlPanel::ResizeClient(int cx, int cy)
{
    // The window stays resizable; a size below the limits is raised to them.
    ApplySizeLimits();
    if (QWidget* w = GetWidget())
        w->resize(cx, cy);
}

// Compares the client height with what the log's present height needs: a log 20 pixels high needs
// 118 + 20 + 8 = 146. With resize the window is set to that height, and without it the window is
// just repainted. Returns the needed height either way.
int CHostCommandControlPanel::RethinkLayout(bool resize)
{
    ApplySizeLimits();
    RECT log{};
    fLog.GetWindowRect(&log);
    const int needed = kLogTop + static_cast<int>(log.bottom - log.top) + kLogBottomMargin;
    const SIZE size = GetDialogSize();
    if (size.cy == needed)
        return needed;
    if (resize)
        ResizeClient(size.cx, needed);
    else if (QWidget* w = GetWidget())
        w->update();
    return needed;
}

void CHostCommandControlPanel::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    // The full log takes the height only while it shows; the one-line state keeps its height
    // for when it opens again.
    int logHeight = cy - 126;
    QWidget* view = fLog.GetViewWindow() ? fLog.GetViewWindow()->GetWidget() : nullptr;
    if (fLog.GetDisplayState() != kLoggerFull && view)
        logHeight = view->height();
    // In a client area of 600 by 400, a full log becomes 563 by 274.
    fLog.Resize(SIZE{cx - 37, logHeight});
    PlaceValueFields(cx);
    // Called without resizing, so that handling one size change does not cause another.
    RethinkLayout(false);
}

void CHostCommandControlPanel::OnClose()
{
    // Saved before hiding, because the placement also records whether the window is visible.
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
    // Saved before the base class handles the destroy, since SaveWindowPlacement writes nothing
    // once the widget is gone.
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
    // Left plus width, not QRect::right(), which is one less. RestoreWindowState takes right minus
    // left as the width, so 100 and 400 are stored as 100 and 500 and come back as 400.
    app->WriteProfileInt(kPlacementSection, "right", r.left() + r.width());
    app->WriteProfileInt(kPlacementSection, "bottom", r.top() + r.height());
    app->WriteProfileInt(kPlacementSection, "lastx", screenSize.width());
    app->WriteProfileInt(kPlacementSection, "lasty", screenSize.height());
    app->WriteProfileInt(kPlacementSection, "show", w->isVisible() ? SW_SHOW : SW_HIDE);
    app->WriteProfileInt(kPlacementSection, "logger", fLog.GetDisplayState());
}

// Scales the rectangle from the screen size saved with it to the present one, in whole tenths.
// Going from a width of 1280 to 1920 gives 19200 / 1280 = 15, so a left edge of 200 becomes 300. A
// saved size of zero or less leaves the rectangle as it is, which also avoids dividing by zero.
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

// The log's display state is restored even when no placement is found and 0 is returned. A missing
// key reads as -1, and any negative edge or show value counts as no saved placement. A result of 1
// does not mean the window is visible, because the saved state may be hidden.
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
    // Any saved value other than full becomes the one-line state, so an unexpected number in the
    // preferences cannot reach the log.
    fLogDisplayState = read("logger", kLoggerOneLine) == kLoggerFull ? kLoggerFull : kLoggerOneLine;
    fLog.SetDisplayState(static_cast<etLoggerDisplayState>(fLogDisplayState));
    fDisclosure.SetDisclosure(fLogDisplayState != kLoggerOneLine);
    if (left < 0 || top < 0 || right < 0 || bottom < 0 || show < 0)
        return 0;
    RECT rect{left, top, right, bottom};
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && lastx > 0 && lasty > 0 && (screen->size().width() != lastx || screen->size().height() != lasty))
        AdjustScreenSize(rect);
    if (QWidget* w = GetWidget())
        w->move(rect.left, rect.top);
    ResizeClient(rect.right - rect.left, rect.bottom - rect.top);
    ShowWindow(show);
    // The saved height may not suit the restored log state, so the window is fitted to the log's
    // height after it has been sized.
    RethinkLayout(true);
    // Stores the adjusted rectangle together with the present screen size, so the next restore on
    // the same screen applies it without scaling.
    SaveWindowPlacement();
    return 1;
}
