// The host and PC command lines: system and execute commands on the stand-in host server (with
// commands allowed, refused, a connection that does not exist or ends while the command runs),
// the result they leave for the command line's result files, and programs of this machine whose
// arguments hold shell characters that must reach the program unchanged.
#include "documents/hostdocfixture.h"

#include "app/apptesting.h"
#include "platform/ui/dlgtesthelp.h"

#include "documents/commands.h"
#include "host/procmon.h"
#include "host/syscmdres.h"
#include "platform/ui/msgbox.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace conntest;

namespace {

struct TResult {
    long error = -1, hostError = -1;
    CString errorText, output;
};

TResult LastResult()
{
    TResult r;
    GetTarnvaleApp().GetLastSystemCommandResult()->GetResult(r.error, r.hostError, r.errorText, r.output);
    return r;
}

class HostCommandLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        CTarnvaleApp& app = GetTarnvaleApp();
        if (!app.fSystemCommandResult)
            app.fSystemCommandResult = new CSystemCommandResult;
        app.fSystemCommandResult->SetResult(-1, -1, "unset", "unset");
        // A waited program's monitor runs its own loop (after the test's look at it); every
        // other request goes to the box recorder.
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            auto* monitor = dynamic_cast<CDOSCommandMonitor*>(r.dialog);
            if (r.kind != TModalRequest::Dialog || !r.run || !monitor)
                return fPrevious(r);
            ++monitors;
            if (onMonitor)
                onMonitor(*monitor);
            return r.run();
        });
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        ResetApplication();
        WSACleanup();
    }
    CKServerConnection* Start(bool allow)
    {
        std::vector<std::string> options;
        if (allow)
            options.push_back("--allow-commands");
        server = StartAnnServer("cmdlines-", false, {}, options);
        return server->port > 0 ? LogInAndWait(server->port) : nullptr;
    }

    TBoxRecorder boxes;
    TModalResponder fPrevious;
    int monitors = 0;
    std::function<void(CDOSCommandMonitor&)> onMonitor;
    std::unique_ptr<THostd> server;
};

TEST_F(HostCommandLines, ASystemCommandRecordsTheHostsWholeAnswer)
{
    ASSERT_NE(Start(true), nullptr);
    RunCommand(new TEditorSystemCommand("hostd", "echo first; echo second; echo broken >&2; exit 3"));
    ASSERT_FALSE(GetTarnvaleApp().CommandsPending());
    const TResult r = LastResult();
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.hostError, 3);   // the exit code
    EXPECT_STREQ(r.errorText, "broken");
    EXPECT_STREQ(r.output, "first\nsecond");
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(HostCommandLines, AnExecuteCommandRecordsItsOutputAndNeverCallsAFailureASuccess)
{
    ASSERT_NE(Start(true), nullptr);
    struct TCase {
        const char* command;
        long error;
        long exitCode;
        const char* output;
        const char* errorText;
        const char* lastShown;   // the end of the host's last answer as the box shows it
    } cases[] = {
        {"echo one; echo two", 0, 0, "one\ntwo", "", "CmdResult = 0, "},
        {"echo partial; echo bad >&2; exit 5", yeCommandFailed, 5, "partial", "bad", "CmdResult = 5, "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.command);
        GetTarnvaleApp().fSystemCommandResult->SetResult(-1, -1, "unset", "unset");
        boxes.texts.clear();
        RunCommand(new TEditorXeqCommand("hostd", c.command));
        // Every answer of the host is shown as it comes; together they hold the whole output.
        ASSERT_FALSE(boxes.texts.empty());
        std::string outputs, errors;
        for (const std::string& box : boxes.texts) {
            EXPECT_EQ(box.rfind("ErrorCode = 0, Handle = ", 0), 0u) << box;
            const size_t out = box.find("CmdOut = '"), err = box.find("CmdErr = '");
            ASSERT_NE(out, std::string::npos) << box;
            ASSERT_NE(err, std::string::npos) << box;
            outputs += box.substr(out + 10, box.find("', CmdProgress", out) - out - 10);
            errors += box.substr(err + 10, out - 3 - err - 10);
        }
        EXPECT_NE(boxes.texts.back().find(c.lastShown), std::string::npos) << boxes.texts.back();
        for (const char* word : {"one", "two", "partial"}) {
            if (std::string(c.output).find(word) != std::string::npos) {
                EXPECT_NE(outputs.find(word), std::string::npos) << outputs;
            }
        }
        EXPECT_NE(errors.find(c.errorText), std::string::npos) << errors;
        ASSERT_FALSE(GetTarnvaleApp().CommandsPending());
        const TResult r = LastResult();
        EXPECT_EQ(r.error, c.error);
        EXPECT_STREQ(r.output, c.output);
        EXPECT_STREQ(r.errorText, c.errorText);
        EXPECT_EQ(r.hostError, c.exitCode);
    }
}

TEST_F(HostCommandLines, RefusedCommandsAndAMissingConnectionFailAtOnce)
{
    ASSERT_NE(Start(false), nullptr);
    RunCommand(new TEditorXeqCommand("hostd", "echo never"));
    EXPECT_NE(LastResult().error, 0);
    RunCommand(new TEditorSystemCommand("hostd", "echo never"));
    EXPECT_NE(LastResult().error, 0);
    EXPECT_STREQ(LastResult().output, "");

    // No connection of that name: the command fails at once instead of waiting for ever.
    RunCommand(new TEditorXeqCommand("elsewhere", "echo never"));
    EXPECT_FALSE(GetTarnvaleApp().CommandsPending());
    EXPECT_EQ(LastResult().error, yeNoSuchConnection);
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_EQ(boxes.texts.back(), "There is no connection named \"elsewhere\".");
}

TEST_F(HostCommandLines, AConnectionThatEndsWhileTheCommandRunsEndsTheCommandAsAFailure)
{
    ASSERT_NE(Start(true), nullptr);
    CTarnvaleApp& app = GetTarnvaleApp();
    app.PostCommand(new TEditorXeqCommand("hostd", "echo started; sleep 30"));
    // The command is sent and waits for its exit code; then the host goes away.
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            app.DispatchCommand();
            return app.fCurrentCommand && static_cast<TEditorSystemCommand*>(app.fCurrentCommand)->fSent;
        },
        5000));
    server.reset();
    EXPECT_TRUE(PumpMessagesUntil(
        [&] {
            app.DispatchCommand();
            return !app.CommandsPending();
        },
        10000));
    EXPECT_NE(LastResult().error, 0);
}

// --- Programs of this machine -----------------------------------------------------------------------

TEST_F(HostCommandLines, AProgramGetsItsArgumentsUnchangedAndItsExitCodeIsKept)
{
    TTempFolder folder;
    const std::string name = folder.Path() + "/a;b $(touch pwned) `touch pwned2` | c* & > d";
    CStringList arguments;
    arguments.AddTail(CString(name.c_str()));
    GetTarnvaleApp().ReportExitCode(99);
    RunCommand(new TEditorXeqDOSCommand("/usr/bin/touch", arguments, 1));
    EXPECT_TRUE(std::filesystem::exists(name));
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);   // nothing else ran
    EXPECT_EQ(GetTarnvaleApp().GetLastExitCode(), 0);

    // The arguments as one text: split at blanks, quotes kept together, nothing interpreted.
    RunCommand(new TEditorXeqDOSCommand("/usr/bin/touch", ("\"" + folder.Path() + "/x;$(y)\"").c_str(), 1));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/x;$(y)"));

    RunCommand(new TEditorXeqDOSCommand("/bin/false", CStringList(), 1));
    EXPECT_EQ(GetTarnvaleApp().GetLastExitCode(), 1);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(HostCommandLines, AProgramThatCannotStartIsReported)
{
    TTempFolder folder;
    const std::string missing = folder.Path() + "/no-such-program";
    RunCommand(new TEditorXeqDOSCommand(missing.c_str(), CStringList(), 1));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("The command terminated with exit code"), std::string::npos);
    RunCommand(new TEditorXeqDOSCommand(missing.c_str(), CStringList(), 0));
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_NE(boxes.texts[1].find("Attempt to execute the DOS command failed"), std::string::npos);
}

// A program that is still running when the monitor shows: the interface goes on (timers fire
// inside the dialog's loop), and Stop ends the program and the program it started; the result
// says it was stopped, not that it succeeded.
TEST_F(HostCommandLines, StopEndsAWaitedProgramAndTheProgramsItStarted)
{
    TTempFolder folder;
    const std::string pidFile = folder.Path() + "/child";
    // The program starts a child that would run for half a minute, tells its number and waits.
    WriteFile(folder.Path() + "/run.sh", "sleep 30 & echo $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; wait\n");
    CStringList arguments;
    arguments.AddTail(CString((folder.Path() + "/run.sh").c_str()));
    arguments.AddTail(CString(pidFile.c_str()));
    long child = 0;
    int ticks = 0;
    bool wasRunning = false;
    CDOSCommandMonitor* shown = nullptr;
    QTimer ticker;
    // The user presses Stop after a few ticks of a timer inside the dialog's loop.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks == 3 && shown)
            shown->ClickDlgItem(IDCANCEL);
    });
    onMonitor = [&](CDOSCommandMonitor& monitor) {
        // The program has started its own child before the user looks.
        ASSERT_TRUE(PumpMessagesUntil([&] { return std::filesystem::exists(pidFile); }, 10000));
        std::ifstream(pidFile) >> child;
        wasRunning = monitor.GetProcessID() != 0;
        monitor.Debut();
        QApplication::processEvents();
        EXPECT_TRUE(monitor.IsWindowVisible());
        EXPECT_STREQ(monitor.GetProcessTitle(), "DOS Command Process");
        EXPECT_EQ(monitor.GetUserInfoString(), CString(("/bin/sh " + folder.Path() + "/run.sh " + pidFile).c_str()));
        const QImage shot = monitor.GetWidget()->grab().toImage();
        EXPECT_TRUE(shot.save(QString::fromStdString(DialogArtifactPath("pc_command_stop.png"))));
        shown = &monitor;
        ticker.start(10);
    };
    RunCommand(new TEditorXeqDOSCommand("/bin/sh", arguments, 1));
    ticker.stop();
    EXPECT_EQ(monitors, 1);
    EXPECT_TRUE(wasRunning);
    EXPECT_GE(ticks, 3) << "the interface went on while the program ran";
    ASSERT_GT(child, 0);
    // The child ends too (it may take a moment to be reaped by its new parent).
    EXPECT_TRUE(PumpMessagesUntil([&] { return ::kill(static_cast<pid_t>(child), 0) != 0; }, 5000));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Operation cancelled by user.");
    EXPECT_EQ(GetTarnvaleApp().GetLastExitCode(), 0);
    EXPECT_FALSE(GetTarnvaleApp().CommandsPending());
}

// A program that ends by itself while the dialog is shown ends the dialog with its exit code; a
// Stop that comes after its end changes nothing.
TEST_F(HostCommandLines, AProgramThatEndsWhileTheDialogShowsKeepsItsExitCode)
{
    TTempFolder folder;
    const std::string go = folder.Path() + "/go";
    CStringList arguments;
    arguments.AddTail("-c");
    arguments.AddTail(CString(("while [ ! -e '" + go + "' ]; do sleep 0.02; done; exit 7").c_str()));
    struct TCase {
        const char* what;
        bool stopAfterEnd;
    } cases[] = {{"left alone", false}, {"stopped after its end", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(go);
        boxes.texts.clear();
        GetTarnvaleApp().ReportExitCode(99);
        onMonitor = [&](CDOSCommandMonitor& monitor) {
            monitor.Debut();
            EXPECT_FALSE(monitor.IsHidden());
            std::ofstream(go).put('x');
            if (c.stopAfterEnd) {
                // The end is seen first; the late Stop leaves the result alone.
                ASSERT_TRUE(PumpMessagesUntil([&] { return monitor.IsEnded(); }, 10000));
                monitor.DoCancel();
            }
        };
        RunCommand(new TEditorXeqDOSCommand("/bin/sh", arguments, 1));
        EXPECT_EQ(GetTarnvaleApp().GetLastExitCode(), 7);
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    }
}

} // namespace
