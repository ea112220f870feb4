// The host and PC command lines: system and execute commands on the stand-in host server (with
// commands allowed, refused, a connection that does not exist or ends while the command runs),
// the result they leave for the command line's result files, and programs of this machine whose
// arguments hold shell characters that must reach the program unchanged.
#include "host/hostdfixture.h"

#include "app/apptesting.h"

#include "documents/commands.h"
#include "host/syscmdres.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    }
    void TearDown() override
    {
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
    } cases[] = {
        {"echo one; echo two", 0, 0, "one\ntwo", ""},
        {"echo partial; echo bad >&2; exit 5", yeCommandFailed, 5, "partial", "bad"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.command);
        GetTarnvaleApp().fSystemCommandResult->SetResult(-1, -1, "unset", "unset");
        RunCommand(new TEditorXeqCommand("hostd", c.command));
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

} // namespace
