// The host command runner against the stand-in host server and against replies made by hand.
#include "host/hostdfixture.h"
#include "host/syscmdmon.h"

#include "protocol/taggedpacket.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace conntest;

namespace {

// Builds each line from pointer and length, so a zero byte inside the text doesn't cut it short.
// Replies are counted apart from lines, since one reply can bring several lines or none.
class TRecordingOutput : public CSystemCommandOutputStream {
public:
    void PutOutputLine(const char* text, long length) override { lines.emplace_back(text, static_cast<size_t>(length)); }
    void ReceivedMessage() override { ++replies; }
    std::vector<std::string> lines;
    int replies = 0;
};

// Hands a reply made by hand to the runner.
void Deliver(CSystemCommandMonitor& runner, const std::vector<TTag>& tags, int32_t code = txXeqSysCmd)
{
    // The tracking word can be 0 here because the body goes straight to the runner, and no
    // connection has to look up a tracker by ID.
    std::string body = Tagged(code, 0, tags);
    // Rounds up to whole words, so a body of 13 bytes takes 4 words. The runner still gets the
    // true byte length, which keeps the padding from counting as data.
    std::vector<DWORD> words((body.size() + 3) / 4);
    std::memcpy(words.data(), body.data(), body.size());
    runner.OnReceivedMessage(words.data(), static_cast<long>(body.size()));
}

TEST(SystemCommandReplies, ChunksBecomeLinesAndValuesAreKept)
{
    struct Case {
        const char* name;
        std::vector<std::vector<TTag>> replies;
        std::vector<std::string> lines;
        bool inProgress;
    };
    // Each inner list is one reply, and one runner gets a case's replies in order. In the second
    // case "ab" and "cd" are held under 1, "e" under 0 completes "abcde", and "f" then stands
    // alone. In the third, the second reply carries no carriage control, yet "cd" completes
    // "abcd": the value 1 doesn't last beyond its reply, but the held text does.
    const std::vector<Case> cases = {
        {"one output and one error line", {{TextTag(tagCommandOutput, "out"), TextTag(tagCommandError, "err")}}, {"out", "err"}, true},
        {"carriage control 1 holds chunks until one comes under another value",
         {{IntTag(tagCarriageControl, 1), TextTag(tagCommandOutput, "ab"), TextTag(tagCommandOutput, "cd"),
           IntTag(tagCarriageControl, 0), TextTag(tagCommandOutput, "e"), TextTag(tagCommandOutput, "f")}},
         {"abcde", "f"}, true},
        {"carriage control 1 holds the chunk into the next reply",
         {{IntTag(tagCarriageControl, 1), TextTag(tagCommandOutput, "ab")}, {TextTag(tagCommandOutput, "cd")}},
         {"abcd"}, true},
        {"progress alone writes nothing", {{TextTag(tagStepText, "step 1"), IntTag(tagCPUTime, 7)}}, {}, true},
        {"the exit code ends it and writes a held chunk",
         {{IntTag(tagCarriageControl, 1), TextTag(tagCommandOutput, "tail"), IntTag(tagExitCode, 3)}}, {"tail"}, false},
        {"an error ends it without an exit code", {{IntTag(tagErrorCode, 37), TextTag(tagErrorText, "no")}}, {}, false},
        {"bytes of any value pass unchanged",
         {{TextTag(tagCommandOutput, std::string("a\0\xff\r", 4))}}, {std::string("a\0\xff\r", 4)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRecordingOutput out;
        CSimpleListCommandInputStream commands;
        // A new runner for each case, so no held chunk or ended state leaks into the next. It is
        // never started and has no connection; the replies alone drive it.
        CSystemCommandMonitor runner(&commands, nullptr, &out, nullptr);
        for (const auto& reply : c.replies)
            Deliver(runner, reply);
        EXPECT_EQ(out.lines, c.lines);
        // The stream is told of each reply, including those that write no line.
        EXPECT_EQ(out.replies, static_cast<int>(c.replies.size()));
        EXPECT_EQ(runner.InProgress(), c.inProgress);
    }
}

TEST(SystemCommandReplies, ResultsStepsAndErrors)
{
    TRecordingOutput out;
    CSystemCommandMonitor runner(nullptr, nullptr, &out, nullptr);
    CString s;
    long n = 0;
    // Until a reply brings a result, both getters report that there is none.
    EXPECT_FALSE(runner.GetKString(s));
    EXPECT_FALSE(runner.GetKInteger(n));
    Deliver(runner, {IntTag(tagCommandHandle, 9), TextTag(tagCommandProcessID, "1234"), TextTag(tagStepText, "running")});
    EXPECT_EQ(runner.GetCommandHandle(), 9);
    EXPECT_EQ(std::string(runner.GetHostProcessID()), "1234");
    EXPECT_EQ(std::string(runner.GetStepString()), "running");
    // The results come in the same reply as the exit code, so they must be stored even though that
    // reply also ends the command.
    Deliver(runner, {IntTag(tagIntegerResult, -5), TextTag(tagStringResult, "done"), IntTag(tagJCW, 17),
                     IntTag(tagExitCode, 2)});
    EXPECT_TRUE(runner.GetKString(s));
    EXPECT_EQ(std::string(s), "done");
    EXPECT_TRUE(runner.GetKInteger(n));
    EXPECT_EQ(n, -5);
    EXPECT_EQ(runner.GetJCW(), 17);
    EXPECT_EQ(runner.GetExitCode(), 2);
    EXPECT_TRUE(runner.HasExitCode());
    EXPECT_FALSE(runner.InProgress());

    // A refusal leaves the server's text in fArgument1 and its code in fNumber3 of the last error.
    CSystemCommandMonitor refused(nullptr, nullptr, &out, nullptr);
    Deliver(refused, {IntTag(tagErrorCode, 37), TextTag(tagErrorText, "Host commands are not allowed on this server.")});
    EXPECT_FALSE(refused.InProgress());
    EXPECT_EQ(refused.GetLastError().fType, yeServerError);
    EXPECT_EQ(std::string(refused.GetLastError().fArgument1), "Host commands are not allowed on this server.");
    EXPECT_EQ(refused.GetLastError().fNumber3, 37);

    // Output under a transaction code other than txXeqSysCmd isn't taken as progress: the runner
    // stops waiting.
    CSystemCommandMonitor wrong(nullptr, nullptr, &out, nullptr);
    Deliver(wrong, {TextTag(tagCommandOutput, "x")}, txGetLines);
    EXPECT_FALSE(wrong.InProgress());
}

TEST(SystemCommandReplies, OutputWithoutAStreamIsNotKept)
{
    CSystemCommandMonitor runner(nullptr, nullptr, nullptr, nullptr);
    // Carriage control 1 would normally hold this text, and the exit code in the next reply would
    // write it out. With no stream, neither step may touch the null pointer.
    Deliver(runner, {IntTag(tagCarriageControl, 1), TextTag(tagCommandOutput, std::string(100000, 'x'))});
    Deliver(runner, {IntTag(tagExitCode, 0)});
    EXPECT_FALSE(runner.InProgress());
}

TEST(SystemCommandReplies, ALineThatNeverEndsIsWrittenInPieces)
{
    TRecordingOutput out;
    CSystemCommandMonitor runner(nullptr, nullptr, &out, nullptr);
    const std::string piece(8192, 'p');
    // One piece more than the whole number that fits, so the total passes the limit even when the
    // limit is an exact multiple of 8192. A limit of 65536, for example, would take 9 pieces, or
    // 73728 bytes.
    const int pieces = static_cast<int>(kMaxPendingOutput / 8192) + 1;
    for (int i = 0; i < pieces; ++i)
        Deliver(runner, {IntTag(tagCarriageControl, 1), TextTag(tagCommandOutput, piece)});
    // Only the full part has been written. What lies past the limit is still held, because no
    // chunk has ended the line.
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(static_cast<long>(out.lines[0].size()), kMaxPendingOutput);
}

class HostCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
    }
    void TearDown() override
    {
        // The host is reset while Winsock is still started. The server object is destroyed later,
        // with the fixture, so it is still there during the reset.
        host.Reset();
        WSACleanup();
    }
    // Gives null when the server doesn't launch, so tests check the pointer before they use it.
    // Without allow the server runs all the same, but refuses host commands.
    CKServerConnection* Start(bool allow)
    {
        server = std::make_unique<THostd>("cmd-hostd-");
        server->ServeAnn(false);
        std::vector<std::string> options = {"--hpux"};
        if (allow)
            options.push_back("--allow-commands");
        if (!server->Launch(options))
            return nullptr;
        return LogInAndWait(server->port);
    }
    // Runs one command line and waits for its end.
    bool Run(CSystemCommandMonitor& runner, int ms = 20000)
    {
        // A failed Start returns at once without waiting. True means only that the command ended,
        // which a refusal does too, so callers still check the exit code or the last error.
        return runner.Start() && PumpMessagesUntil([&] { return !runner.InProgress(); }, ms);
    }

    TBoxRecorder boxes;
    TConnTestHost host;
    std::unique_ptr<THostd> server;
};

TEST_F(HostCommands, TenThousandLinesStreamInOrder)
{
    CKServerConnection* c = Start(true);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->ReadyForHostCommand());
    TRecordingOutput out;
    CSimpleListCommandInputStream commands;
    commands.AddCommand("seq 1 10000; echo oops >&2; exit 3");
    CSystemCommandMonitor runner(&commands, nullptr, &out, c);
    ASSERT_TRUE(Run(runner));
    // 10000 lines from seq and one from standard error.
    ASSERT_EQ(out.lines.size(), 10001u);
    // ASSERT stops at the first line out of place; EXPECT could report thousands of failures for
    // one lost line.
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(out.lines[static_cast<size_t>(i)], std::to_string(i + 1));
    EXPECT_EQ(out.lines.back(), "oops");
    EXPECT_TRUE(runner.HasExitCode());
    EXPECT_EQ(runner.GetExitCode(), 3);
    EXPECT_EQ(runner.GetLastError().fType, yeNoError);
    EXPECT_FALSE(runner.GetHostProcessID().IsEmpty());
    EXPECT_EQ(runner.GetTracker(), nullptr);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(HostCommands, LongLinesAreJoinedAndSeveralLinesRunAsOneScript)
{
    CKServerConnection* c = Start(true);
    ASSERT_NE(c, nullptr);
    TRecordingOutput out;
    CSimpleListCommandInputStream commands;
    // The list gives its newest line first.
    commands.AddCommand("head -c 20000 /dev/zero | tr '\\0' x; echo");
    // Added last, so it runs first and gives out.lines[0].
    commands.AddCommand("echo first");
    CSystemCommandMonitor runner(&commands, nullptr, &out, c);
    ASSERT_TRUE(Run(runner));
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[0], "first");
    EXPECT_EQ(out.lines[1].size(), 20000u);
    // Compared inside EXPECT_TRUE so that a failure doesn't print 20000 characters twice; the size
    // check above already gives a readable number.
    EXPECT_TRUE(out.lines[1] == std::string(20000, 'x'));
    EXPECT_EQ(runner.GetExitCode(), 0);
}

TEST_F(HostCommands, AStopAsksTheHostAndWaitsForTheEnd)
{
    CKServerConnection* c = Start(true);
    ASSERT_NE(c, nullptr);
    TRecordingOutput out;
    CSimpleListCommandInputStream commands;
    commands.AddCommand("while :; do echo tick; sleep 0.05; done");
    CSystemCommandMonitor runner(&commands, nullptr, &out, c);
    ASSERT_TRUE(runner.Start());
    // Three lines prove that the endless loop is running before it is stopped.
    ASSERT_TRUE(PumpMessagesUntil([&] { return out.lines.size() >= 3; }, 10000));
    runner.Abort(kAbortAndWait);
    // The stop is only a request. The runner stays in progress until the host reports the end, so
    // it must not be destroyed yet.
    EXPECT_TRUE(runner.AbortSent());
    EXPECT_TRUE(runner.InProgress());
    runner.Abort(kAbortAndWait);   // sends nothing more
    ASSERT_TRUE(PumpMessagesUntil([&] { return !runner.InProgress(); }, 10000));
    // 137 is 128 + 9, the usual status of a process ended by SIGKILL.
    EXPECT_EQ(runner.GetExitCode(), 137);
    EXPECT_EQ(out.lines.back(), "Command aborted.");
}

TEST_F(HostCommands, AnImmediateStopLeavesNoRunnerAndLaterRepliesAreDropped)
{
    CKServerConnection* c = Start(true);
    ASSERT_NE(c, nullptr);
    TRecordingOutput out;
    CSimpleListCommandInputStream commands;
    commands.AddCommand("while :; do echo tick; sleep 0.02; done");
    // Made with new because Abort(kAbortNow) deletes the runner; an object on the stack would not
    // survive that.
    auto* runner = new CSystemCommandMonitor(&commands, nullptr, &out, c);
    ASSERT_TRUE(runner->Start());
    ASSERT_TRUE(PumpMessagesUntil([&] { return !out.lines.empty(); }, 10000));
    runner->Abort(kAbortAndWait);
    runner->Abort(kAbortNow);   // deletes itself (ASan would report a leak or a later use)
    // The loop prints about every 20 ms, so the 300 ms of pumping leave time for some 15 more
    // ticks. None of them may reach the stream.
    const size_t seen = out.lines.size();
    PumpFor(300);
    EXPECT_EQ(out.lines.size(), seen);

    // The session goes on: another command runs.
    CSimpleListCommandInputStream next;
    next.AddCommand("echo again");
    TRecordingOutput out2;
    CSystemCommandMonitor second(&next, nullptr, &out2, c);
    ASSERT_TRUE(Run(second));
    EXPECT_EQ(out2.lines, std::vector<std::string>{"again"});
}

TEST_F(HostCommands, RefusedWithoutPermissionWithTheServersText)
{
    CKServerConnection* c = Start(false);
    ASSERT_NE(c, nullptr);
    // The client knows that commands are not allowed, yet Start below still sends the request, so
    // the refusal tested is the server's own.
    EXPECT_FALSE(c->ReadyForHostCommand());
    TRecordingOutput out;
    CSimpleListCommandInputStream commands;
    commands.AddCommand("echo never");
    CSystemCommandMonitor runner(&commands, nullptr, &out, c);
    ASSERT_TRUE(Run(runner));
    EXPECT_TRUE(out.lines.empty());
    // The missing exit code tells a refusal from a command that ran and failed.
    EXPECT_FALSE(runner.HasExitCode());
    EXPECT_EQ(runner.GetLastError().fType, yeServerError);
    EXPECT_EQ(std::string(runner.GetLastError().fArgument1), "Host commands are not allowed on this server.");
}

TEST_F(HostCommands, TheConnectionDropsWhileOutputStreams)
{
    CKServerConnection* c = Start(true);
    ASSERT_NE(c, nullptr);
    TRecordingOutput out;
    CSimpleListCommandInputStream commands;
    // The shell prints its own process ID first, which lets the test look for that process after
    // the server is killed.
    commands.AddCommand("echo $$; while :; do echo tick; sleep 0.02; done");
    CSystemCommandMonitor runner(&commands, nullptr, &out, c);
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(PumpMessagesUntil([&] { return !out.lines.empty(); }, 10000));
    const pid_t command = static_cast<pid_t>(std::stol(out.lines.front()));
    ::kill(server->pid, SIGKILL);
    ::waitpid(server->pid, nullptr, 0);
    // The process has been reaped and its number may be given to another, so it must not be
    // signalled or waited for again.
    server->pid = -1;
    // The idle pass tears the connection down; the runner outlives it and is deleted afterwards.
    ASSERT_TRUE(PumpMessagesUntil([&] { return GetHostServices().FindConnection("hostd") == nullptr; }, 10000));
    // Losing the connection doesn't end the command for the runner: code that waits on InProgress
    // alone would wait on.
    EXPECT_TRUE(runner.InProgress());
    // The command went with its server (gone, or dead and not yet reaped by whoever adopted it).
    auto ended = [command] {
        std::ifstream stat("/proc/" + std::to_string(command) + "/stat");
        std::string pid, name, state;
        // The stat line starts with the ID, the name in parentheses and the state, so three reads
        // split at blanks reach the state as long as the name has no blank. A failed read means
        // the process is gone; Z means it is dead but not reaped.
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    EXPECT_TRUE(PumpMessagesUntil(ended, 10000));
}

}   // namespace
