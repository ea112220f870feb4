// The host command panel of a live connection to the stand-in host server: commands typed and
// their streamed output, the history, Stop once and twice, a refusal, a connection that ends
// while a command runs, the remembered placement, and a picture of the panel.
#include "documents/hostdocfixture.h"
#include "app/tarnvaleapp.h"
#include "host/hostcmdpanel.h"

#include "platform/ui/clipboard.h"
#include "platform/ui/cwinapp.h"

#include <QCoreApplication>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QDir>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace conntest;

namespace {

std::string ArtifactPath(const char* name)
{
    const char* dir = std::getenv("TARNVALE_BINARY_DIR");
    const std::string build = dir ? dir : QCoreApplication::applicationDirPath().toStdString() + "/..";
    QDir().mkpath(QString::fromStdString(build + "/artifacts"));
    return build + "/artifacts/" + name;
}

std::string Title(CWnd* window)
{
    CString text;
    window->GetWindowText(text);
    return text.GetString();
}

class HostCommandPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
    }
    void TearDown() override
    {
        ResetApplication();
        WSACleanup();
    }
    CKServerConnection* Start(bool allow = true)
    {
        std::vector<std::string> options;
        if (allow)
            options.push_back("--allow-commands");
        server = StartAnnServer("hcp-hostd-", false, {}, options);
        return server->port > 0 ? LogInAndWait(server->port) : nullptr;
    }
    // The connection's panel, shown.
    CHostCommandControlPanel* Panel(CKServerConnection* c)
    {
        c->ShowHostCommandPanel();
        return c->GetHostCommandPanel();
    }
    // The panel of a live connection, shown with its full log; null when the server or the window
    // did not come.
    CHostCommandControlPanel* FullLogPanel()
    {
        CKServerConnection* c = Start();
        CHostCommandControlPanel* panel = c ? Panel(c) : nullptr;
        if (!panel || !panel->GetWidget())
            return nullptr;
        if (panel->GetLogDisplayState() != 2)
            panel->ClickDlgItem(IDC_HCP_DISCLOSURE);
        return panel;
    }
    // The command typed into the command box, as a person types it, and Enter pressed.
    static void Type(CHostCommandControlPanel* panel, const char* command)
    {
        CWnd* box = panel->GetDlgItem(IDC_HCP_COMMAND);
        auto* combo = box ? qobject_cast<QComboBox*>(box->GetWidget()) : nullptr;
        ASSERT_TRUE(combo && combo->lineEdit() && combo->isVisible() && combo->isEnabled());
        combo->activateWindow();
        combo->setFocus();
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), QString::fromLatin1(command));
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    }
    static bool WaitIdle(CHostCommandControlPanel* panel, int ms = 20000)
    {
        return PumpMessagesUntil([panel] { return !panel->IsCommandInProgress(); }, ms);
    }
    std::string LastLog(CHostCommandControlPanel* panel)
    {
        return panel->GetLogLine(panel->GetLogLineCount() - 1).GetString();
    }

    TBoxRecorder boxes;
    std::unique_ptr<THostd> server;
};

TEST_F(HostCommandPanel, ACommandStreamsItsOutputIntoTheLogAndTheLogKeepsItsLast500Lines)
{
    CKServerConnection* c = Start();
    ASSERT_NE(c, nullptr);
    CHostCommandControlPanel* panel = Panel(c);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(Title(panel), "hostd");
    EXPECT_FALSE(panel->IsDlgItemEnabled(IDC_HCP_STOP));

    Type(panel, "  seq 1 10000  ");
    EXPECT_TRUE(panel->IsCommandInProgress());
    EXPECT_FALSE(panel->IsDlgItemEnabled(IDC_HCP_COMMAND));
    EXPECT_TRUE(panel->IsDlgItemEnabled(IDC_HCP_STOP));
    ASSERT_TRUE(WaitIdle(panel));
    ASSERT_EQ(panel->GetLogLineCount(), kMaxLogLines);
    EXPECT_EQ(std::string(panel->GetLogLine(0)), "9501");
    EXPECT_EQ(LastLog(panel), "10000");
    // The one-line state shows the newest line.
    EXPECT_EQ(std::string(panel->GetLog().GetOneLineControl().GetText()), "10000");
    EXPECT_TRUE(panel->IsDlgItemEnabled(IDC_HCP_COMMAND));
    EXPECT_FALSE(panel->IsDlgItemEnabled(IDC_HCP_STOP));
    EXPECT_EQ(std::string(panel->GetDlgItemText(IDC_HCP_COMMAND)), "");
    EXPECT_EQ(std::string(panel->ComboGetLBText(IDC_HCP_COMMAND, 0)), "seq 1 10000");
    EXPECT_EQ(Title(panel), "hostd");
    EXPECT_FALSE(c->HostCommandInProgress());

    // A failing command says how it ended.
    Type(panel, "echo broken >&2; exit 4");
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_EQ(std::string(panel->GetLogLine(panel->GetLogLineCount() - 2)), "broken");
    EXPECT_EQ(LastLog(panel), "The command ended with exit code 4.");

    // Copy puts every line of the log on the clipboard.
    panel->ClickDlgItem(IDC_HCP_COPY);
    std::string copied;
    ASSERT_TRUE(sysclip::GetText(copied));
    EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), panel->GetLogLineCount());
    EXPECT_EQ(copied.rfind(std::string(panel->GetLogLine(0)) + "\n", 0), 0u);
    const std::string end = "broken\nThe command ended with exit code 4.\n";
    EXPECT_EQ(copied.substr(copied.size() - std::min(copied.size(), end.size())), end);

    panel->ClickDlgItem(IDC_HCP_CLEAR);
    EXPECT_EQ(panel->GetLogLineCount(), 0);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(HostCommandPanel, OutputOfAnyBytesAndLengthIsLoggedAndEndlessOutputEndsAtTheServersLimit)
{
    // The limit is just above the first command's output: the endless one then stops after
    // 40,000 lines, far more than the log keeps.
    std::vector<std::string> options = {"--allow-commands", "--command-output-limit", "80000"};
    server = StartAnnServer("hcp-hostd-", false, {}, options);
    CKServerConnection* c = server->port > 0 ? LogInAndWait(server->port) : nullptr;
    ASSERT_NE(c, nullptr);
    CHostCommandControlPanel* panel = Panel(c);
    ASSERT_NE(panel, nullptr);

    // Control characters, bytes above 127, a NUL and a line of 70,000 characters (more than
    // one read of the server and several of its replies).
    Type(panel, "printf 'a\\001\\033[31mb\\377\\000c\\n'; head -c 70000 /dev/zero | tr '\\0' x; echo; echo done");
    ASSERT_TRUE(WaitIdle(panel));
    ASSERT_GE(panel->GetLogLineCount(), 3);
    EXPECT_EQ(LastLog(panel), "done");
    const std::string longLine = panel->GetLogLine(panel->GetLogLineCount() - 2).GetString();
    EXPECT_LE(longLine.size(), static_cast<size_t>(kMaxLogLineLength));
    EXPECT_EQ(longLine.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(panel->GetLogLine(panel->GetLogLineCount() - 3).Left(2), CString("a\001"));

    // Output that never ends is stopped by the server's limit; the panel takes new commands.
    Type(panel, "yes");
    ASSERT_TRUE(WaitIdle(panel, 60000));
    EXPECT_EQ(panel->GetLogLineCount(), kMaxLogLines);
    EXPECT_EQ(LastLog(panel), "The command ended with exit code 137.");
    Type(panel, "echo still here");
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_EQ(LastLog(panel), "still here");
}

TEST_F(HostCommandPanel, HistoryKeepsSixteenCommandsNewestFirstWithoutRepeats)
{
    CKServerConnection* c = Start();
    ASSERT_NE(c, nullptr);
    CHostCommandControlPanel* panel = Panel(c);
    ASSERT_NE(panel, nullptr);

    Type(panel, "   ");
    EXPECT_FALSE(panel->IsCommandInProgress());
    EXPECT_TRUE(panel->IsDlgItemEnabled(IDC_HCP_COMMAND));
    EXPECT_EQ(panel->ComboGetCount(IDC_HCP_COMMAND), 0);

    for (int i = 1; i <= 17; ++i) {
        Type(panel, ("echo " + std::to_string(i)).c_str());
        ASSERT_TRUE(WaitIdle(panel));
    }
    EXPECT_EQ(panel->ComboGetCount(IDC_HCP_COMMAND), kMaxCommandHistory);
    EXPECT_EQ(std::string(panel->ComboGetLBText(IDC_HCP_COMMAND, 0)), "echo 17");
    EXPECT_EQ(std::string(panel->ComboGetLBText(IDC_HCP_COMMAND, 15)), "echo 2");

    Type(panel, "ECHO 5");   // the same command in other letters moves to the top
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_EQ(panel->ComboGetCount(IDC_HCP_COMMAND), kMaxCommandHistory);
    EXPECT_EQ(std::string(panel->ComboGetLBText(IDC_HCP_COMMAND, 0)), "ECHO 5");
    EXPECT_EQ(panel->ComboFindStringExact(IDC_HCP_COMMAND, "echo 5"), 0);
}

TEST_F(HostCommandPanel, StopOnceAsksTheHostAndStopTwiceEndsAtOnce)
{
    CKServerConnection* c = Start();
    ASSERT_NE(c, nullptr);
    CHostCommandControlPanel* panel = Panel(c);
    ASSERT_NE(panel, nullptr);

    Type(panel, "while :; do echo tick; sleep 0.05; done");
    ASSERT_TRUE(PumpMessagesUntil([&] { return panel->GetLogLineCount() >= 2; }, 10000));
    const std::string process = panel->GetRunner()->GetHostProcessID().GetString();
    EXPECT_FALSE(process.empty());
    EXPECT_EQ(Title(panel), "hostd: Process " + process);
    panel->ClickDlgItem(IDC_HCP_STOP);
    EXPECT_TRUE(panel->IsAborting());
    EXPECT_EQ(Title(panel), "hostd: Aborting process " + process);
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_EQ(std::string(panel->GetLogLine(panel->GetLogLineCount() - 2)), "Command aborted.");
    EXPECT_EQ(LastLog(panel), "The command ended with exit code 137.");
    EXPECT_EQ(Title(panel), "hostd");

    // Twice: the panel is idle at once, and the host's late replies are dropped.
    Type(panel, "while :; do echo tock; sleep 0.02; done");
    ASSERT_TRUE(PumpMessagesUntil([&] { return LastLog(panel) == "tock"; }, 10000));
    panel->ClickDlgItem(IDC_HCP_STOP);
    panel->ClickDlgItem(IDC_HCP_STOP);
    EXPECT_FALSE(panel->IsCommandInProgress());
    EXPECT_TRUE(panel->IsDlgItemEnabled(IDC_HCP_COMMAND));
    EXPECT_FALSE(panel->IsDlgItemEnabled(IDC_HCP_STOP));
    const int lines = panel->GetLogLineCount();
    PumpFor(300);
    EXPECT_EQ(panel->GetLogLineCount(), lines);

    // The session goes on.
    Type(panel, "echo after");
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_EQ(LastLog(panel), "after");
}

// The step line says "Running" while a command runs; however the command ends (by itself, Stop
// once, Stop twice) the line is empty again: the panel never shows a step for a command that has gone.
TEST_F(HostCommandPanel, TheStepLineIsEmptyOnceTheCommandHasEnded)
{
    CKServerConnection* c = Start();
    ASSERT_NE(c, nullptr);
    CHostCommandControlPanel* panel = Panel(c);
    ASSERT_NE(panel, nullptr);
    CWnd* stepField = panel->GetDlgItem(IDC_HCP_STEP);
    auto* step = stepField ? qobject_cast<QLabel*>(stepField->GetWidget()) : nullptr;
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->text().toStdString(), "");
    const struct {
        const char* name;
        const char* command;
        int stopPresses;
    } cases[] = {
        {"ends by itself", "echo begun; sleep 0.5; echo done", 0},
        {"Stop once", "echo begun; while :; do sleep 0.05; done", 1},
        {"Stop twice", "echo begun; while :; do sleep 0.05; done", 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Type(panel, k.command);
        ASSERT_TRUE(PumpMessagesUntil([&] { return panel->GetLogLineCount() > 0 && LastLog(panel) == "begun"; }, 10000));
        EXPECT_EQ(step->text().toStdString(), "Running");
        EXPECT_TRUE(step->isVisible());
        // Stop is the button at the panel's top left, where a person clicks it.
        QWidget* stop = panel->GetWidget()->childAt(8 + 12, 8 + 12);
        ASSERT_TRUE(stop && stop->isVisible());
        for (int i = 0; i < k.stopPresses; ++i) {
            ASSERT_TRUE(stop->isEnabled());
            QTest::mouseClick(stop, Qt::LeftButton);
        }
        ASSERT_TRUE(WaitIdle(panel));
        EXPECT_TRUE(panel->IsDlgItemEnabled(IDC_HCP_COMMAND));
        EXPECT_EQ(step->text().toStdString(), "") << "the step line still speaks of a command that has ended";
        EXPECT_EQ(Title(panel), "hostd");
    }
}

TEST_F(HostCommandPanel, WithoutPermissionTheServersTextIsShown)
{
    CKServerConnection* c = Start(false);
    ASSERT_NE(c, nullptr);
    c->ShowHostCommandPanel();   // not offered
    EXPECT_EQ(c->GetHostCommandPanel(), nullptr);

    CHostCommandControlPanel panel(c);
    ASSERT_TRUE(panel.Create(RECT{}));
    panel.ShowWindow(SW_SHOW);
    Type(&panel, "echo never");
    ASSERT_TRUE(WaitIdle(&panel));
    ASSERT_EQ(panel.GetLogLineCount(), 1);
    EXPECT_EQ(LastLog(&panel), "Host commands are not allowed on this server.");
    EXPECT_TRUE(panel.IsDlgItemEnabled(IDC_HCP_COMMAND));
    panel.DestroyWindow();
}

TEST_F(HostCommandPanel, TheConnectionEndsWhileOutputStreams)
{
    CKServerConnection* c = Start();
    ASSERT_NE(c, nullptr);
    CHostCommandControlPanel* panel = Panel(c);
    ASSERT_NE(panel, nullptr);
    Type(panel, "while :; do echo tick; sleep 0.01; done");
    ASSERT_TRUE(PumpMessagesUntil([&] { return panel->GetLogLineCount() >= 3; }, 10000));
    ::kill(server->pid, SIGKILL);
    ::waitpid(server->pid, nullptr, 0);
    server->pid = -1;
    // The connection goes at an idle pass and takes its panel and the runner with it.
    ASSERT_TRUE(PumpMessagesUntil([] { return GetTarnvaleApp().FindConnection("hostd") == nullptr; }, 10000));
    PumpFor(100);
}

TEST_F(HostCommandPanel, PlacementIsRememberedAndScaledToAnotherScreen)
{
    CKServerConnection* c = Start();
    ASSERT_NE(c, nullptr);
    CWinApp* app = AfxGetApp();
    ASSERT_NE(app, nullptr);
    const CString previousProfile = app->m_strProfileName;
    const std::string ini = server->root + "/../ZUBO.INI";
    app->m_strProfileName = ini.c_str();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    struct Case {
        const char* name;
        int lastx, lasty;
        RECT saved;
        RECT expected;
    };
    const std::vector<Case> cases = {
        {"same screen", screen.width(), screen.height(), {40, 50, 500, 400}, {40, 50, 500, 400}},
        {"a screen half as big", screen.width() / 2, screen.height() / 2, {20, 25, 250, 200}, {40, 50, 500, 400}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CHostCommandControlPanel panel(c);
        ASSERT_TRUE(panel.Create(RECT{}));
        const char* section = "HCCP Window Position";
        app->WriteProfileInt(section, "left", k.saved.left);
        app->WriteProfileInt(section, "top", k.saved.top);
        app->WriteProfileInt(section, "right", k.saved.right);
        app->WriteProfileInt(section, "bottom", k.saved.bottom);
        app->WriteProfileInt(section, "lastx", k.lastx);
        app->WriteProfileInt(section, "lasty", k.lasty);
        app->WriteProfileInt(section, "show", SW_HIDE);
        app->WriteProfileInt(section, "logger", 2);
        RECT r = k.saved;
        if (k.lastx != screen.width())
            panel.AdjustScreenSize(r);
        EXPECT_EQ(r.left, k.expected.left);
        EXPECT_EQ(r.right, k.expected.right);
        EXPECT_EQ(r.top, k.expected.top);
        EXPECT_EQ(r.bottom, k.expected.bottom);
        EXPECT_EQ(panel.RestoreWindowState(), 1);
        EXPECT_EQ(panel.GetLogDisplayState(), 2);
        EXPECT_EQ(panel.GetWidget()->x(), k.expected.left);
        panel.DestroyWindow();
    }
    // Without a saved place the window stays where it is, but the log state still applies.
    app->WriteProfileInt("HCCP Window Position", "left", -1);
    app->WriteProfileInt("HCCP Window Position", "logger", 1);
    CHostCommandControlPanel panel(c);
    ASSERT_TRUE(panel.Create(RECT{}));
    EXPECT_EQ(panel.RestoreWindowState(), 0);
    EXPECT_EQ(panel.GetLogDisplayState(), 1);
    panel.DestroyWindow();
    app->m_strProfileName = previousProfile;
}

TEST_F(HostCommandPanel, Picture)
{
    CKServerConnection* c = Start();
    ASSERT_NE(c, nullptr);
    CHostCommandControlPanel* panel = Panel(c);
    ASSERT_NE(panel, nullptr);
    panel->ClickDlgItem(IDC_HCP_DISCLOSURE);
    EXPECT_EQ(panel->GetLogDisplayState(), 2);
    // The window is as high as the controls above the log, the full log and a margin.
    RECT log{};
    panel->GetLog().GetWindowRect(&log);
    EXPECT_EQ(panel->GetDialogSize().cy, 118 + (log.bottom - log.top) + 8);
    Type(panel, "echo one; echo two; sleep 5");
    ASSERT_TRUE(PumpMessagesUntil([&] { return panel->GetLogLineCount() >= 2; }, 10000));
    const QImage picture = panel->GetWidget()->grab().toImage();
    EXPECT_TRUE(picture.save(QString::fromStdString(ArtifactPath("host_command_panel.png"))));
    // Stop shows its red square while the command runs.
    const QColor stop = picture.pixelColor(8 + 12, 8 + 12);
    EXPECT_GT(stop.red(), 120);
    EXPECT_LT(stop.green(), 60);

    // Closed again, the log shows one line and the window shrinks to it.
    panel->ClickDlgItem(IDC_HCP_DISCLOSURE);
    EXPECT_EQ(panel->GetLogDisplayState(), 1);
    panel->GetLog().GetWindowRect(&log);
    EXPECT_EQ(panel->GetDialogSize().cy, 118 + (log.bottom - log.top) + 8);
    panel->ClickDlgItem(IDC_HCP_STOP);
    panel->ClickDlgItem(IDC_HCP_STOP);
}

// The user can size the panel, but not below room for the log pane's own minimum under the
// controls; with the one-line log the height is what the controls need. Each control stays
// inside the window at the minimum size.
TEST_F(HostCommandPanel, ThePanelCannotBeMadeSmallerThanItsControls)
{
    CHostCommandControlPanel* panel = FullLogPanel();
    ASSERT_NE(panel, nullptr);
    QWidget* window = panel->GetWidget();
    ASSERT_EQ(panel->GetLogDisplayState(), 2);
    const SIZE logMinimum = panel->GetLog().CalculateMinSize();

    // Larger than before works: the window is resizable.
    window->resize(640, 420);
    QApplication::processEvents();
    EXPECT_EQ(window->width(), 640);
    EXPECT_EQ(window->height(), 420);

    window->resize(10, 10);
    QApplication::processEvents();
    EXPECT_EQ(window->width(), panel->GetMinimumSize().cx);
    EXPECT_GE(window->width(), logMinimum.cx + 58);
    EXPECT_EQ(window->height(), logMinimum.cy + 118 + 8);
    // The command box keeps room to type in, all of it inside the window.
    const RECT box = panel->GetDlgItemRect(IDC_HCP_COMMAND);
    EXPECT_GE(box.right - box.left, 100);
    EXPECT_LE(box.right, window->width());
    RECT log{};
    panel->GetLog().GetWindowRect(&log);
    EXPECT_GE(log.right - log.left, logMinimum.cx);
    EXPECT_GE(log.bottom - log.top, logMinimum.cy);
    EXPECT_LE(log.bottom, window->height());
    for (int id : {IDC_HCP_STOP, IDC_HCP_CLEAR, IDC_HCP_COPY, IDC_HCP_DISCLOSURE}) {
        const RECT r = panel->GetDlgItemRect(id);
        EXPECT_LE(r.right, window->width()) << id;
        EXPECT_LE(r.bottom, window->height()) << id;
    }
    EXPECT_TRUE(window->grab().save(QString::fromStdString(ArtifactPath("host_command_panel_minimum.png"))));

    // The one-line log: the height the controls and the line take, however small it is asked.
    panel->ClickDlgItem(IDC_HCP_DISCLOSURE);
    ASSERT_EQ(panel->GetLogDisplayState(), 1);
    window->resize(10, 10);
    QApplication::processEvents();
    panel->GetLog().GetWindowRect(&log);
    EXPECT_EQ(window->height(), 118 + (log.bottom - log.top) + 8);
    EXPECT_EQ(window->width(), panel->GetMinimumSize().cx);
    EXPECT_TRUE(window->grab().save(QString::fromStdString(ArtifactPath("host_command_panel_minimum_one_line.png"))));
}

// The command box and the progress and step fields run from beside their labels to 16 pixels from
// the right edge at every width the window is given, the smallest included; the buttons, the
// labels and the log's disclosure stay where they are.
TEST_F(HostCommandPanel, TheCommandBoxAndTheValueFieldsFollowTheWindowsWidth)
{
    CHostCommandControlPanel* panel = FullLogPanel();
    ASSERT_NE(panel, nullptr);
    QWidget* window = panel->GetWidget();
    panel->TypeDlgItemText(IDC_HCP_COMMAND, "ls -l /home/ann/projects/tarnvale/build");
    auto fixed = [panel] {
        std::vector<RECT> rects;
        for (int id : {IDC_HCP_STOP, IDC_HCP_CLEAR, IDC_HCP_COPY, IDC_HCP_DISCLOSURE, IDC_HCP_COMMAND_LABEL,
                       IDC_HCP_PROGRESS_LABEL, IDC_HCP_STEP_LABEL})
            rects.push_back(panel->GetDlgItemRect(id));
        return rects;
    };
    const std::vector<RECT> before = fixed();
    const struct {
        int width;   // asked for; 0: the smallest the window takes
        const char* picture;
    } sizes[] = {
        {900, "host_command_panel_wide.png"},
        {0, "host_command_panel_minimum_fields.png"},
        {480, nullptr},
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        window->resize(size.width, 300);
        QApplication::processEvents();
        const int width = window->width();
        EXPECT_EQ(width, size.width ? size.width : panel->GetMinimumSize().cx);
        for (int id : {IDC_HCP_COMMAND, IDC_HCP_PROGRESS, IDC_HCP_STEP}) {
            const RECT r = panel->GetDlgItemRect(id);
            EXPECT_EQ(r.left, 90) << id;
            EXPECT_EQ(r.right, width - 16) << id;
        }
        const std::vector<RECT> now = fixed();
        for (size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(now[i].left, before[i].left) << i;
            EXPECT_EQ(now[i].top, before[i].top) << i;
            EXPECT_LE(now[i].right, width) << i;
        }
        // The box's frame is drawn in full: its right border shows before the margin.
        const QImage picture = window->grab().toImage();
        const RECT box = panel->GetDlgItemRect(IDC_HCP_COMMAND);
        const int middle = (box.top + box.bottom) / 2;
        EXPECT_NE(picture.pixelColor(box.right - 1, middle), picture.pixelColor(width - 8, middle));
        if (size.picture) {
            EXPECT_TRUE(picture.save(QString::fromStdString(ArtifactPath(size.picture))));
        }
    }
}

}   // namespace
