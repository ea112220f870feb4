/*
 * Runs the check log, the trace file and the dump formatter against real files in a temporary
 * folder. A fixture redirects the user folder, records message boxes instead of showing them, and
 * puts the program-wide settings back afterwards. Checks that end the program run in a child
 * process, where only its standard error and the files it leaves can be examined.
 */
#include "foundation/icc.h"
#include "foundation/traceide.h"

#include "foundation/answerboxes.h"
#include "platform/core/tickcount.h"
#include "platform/ui/msgbox.h"
#include "protocol/scrambler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened reads as an empty text, so a missing file and an empty one look the
// same to the tests.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A final newline adds no empty line, and a last line without one is still returned, as happens
// when a trace message is cut.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// Every test runs with the user folder in a fresh temporary folder, a check log there, a
// recording message-box responder and a trace file opened by the test.
class ICCTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/icc_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fDir = pattern;
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // flag tells an unset variable from one set to an empty text.
        const char* old = getenv("XDG_CONFIG_HOME");
        fHadXdg = old != nullptr;
        if (old) fOldXdg = old;
        setenv("XDG_CONFIG_HOME", fDir.c_str(), 1);
        fLog = fDir + "/yarlo/YRLERR.LOG";
        // Opening a file for writing does not create its folder, so the folder has to exist before
        // the first check or trace.
        std::filesystem::create_directories(fDir + "/yarlo");
        ICC_InitLogFilename(fLog.c_str());
        // Answers each box at once, so no test waits for a user, and keeps the request for
        // inspection.
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            fShown.push_back(r);
            return IDOK;
        });
        // Without flushing, lines could still sit in the stream's buffer when a test reads the
        // trace file while it is open.
        SetTraceFlush(TRUE);
        SetTraceTimeBaseForTesting(0);
    }
    void TearDown() override
    {
        CloseTraceFile();
        SetTraceFlush(FALSE);
        SetTraceToIDE(FALSE);
        SetTickCountOffsetForTesting(0);
        // The responder captures this fixture, so it must be replaced before the fixture is
        // destroyed.
        SetModalResponder(fPrevious);
        ICC_InitLogFilename("");
        if (fHadXdg) setenv("XDG_CONFIG_HOME", fOldXdg.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(fDir);
    }
    std::string Trace() const { return ReadText(fDir + "/yarlo/trace.log"); }
    // The trace lines without their time prefix.
    std::vector<std::string> TraceMessages() const
    {
        std::vector<std::string> out;
        for (const std::string& line : Lines(Trace())) {
            // The colons inside the time are followed by digits, so the first ": " ends the
            // prefix. In "0:00:00.000: Line count discrepancy: 12" the second ": " stays in the
            // message.
            size_t at = line.find(": ");
            out.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return out;
    }

    std::string fDir, fLog, fOldXdg;
    bool fHadXdg = false;
    std::vector<TModalRequest> fShown;
    TModalResponder fPrevious;
};

}  // namespace

TEST_F(ICCTest, LogKeepsOnlyTheLastCheckAndLogOnlyChecksShowNothing)
{
    OpenTraceFile("trace.log");  // relative: in the user folder
    ICC_Check(kICCLogOnly, "first %d", 1);
    ICC_Check(kICCLogOnly, "CTarnvaleDoc::RequestLines: second %s", "check");
    // Each check reopens the log and truncates it, so the first message is gone, while the trace
    // file below still has both.
    EXPECT_EQ(ReadText(fLog), "CTarnvaleDoc::RequestLines: second check\n");
    EXPECT_TRUE(fShown.empty());
    EXPECT_TRUE(IsTraceFileOpen());
    DebugMessage("after %d\n", 2);
    // The two checks had no newline in their formats; ICC_Check adds one, so each still gets a
    // line of its own.
    EXPECT_EQ(TraceMessages(),
              (std::vector<std::string>{"first 1", "CTarnvaleDoc::RequestLines: second check", "after 2"}));
}

TEST_F(ICCTest, ShownCheckClosesTheTraceFile)
{
    OpenTraceFile("trace.log");
    ICC_Check(kICCShowAndContinue, "Line count discrepancy: %ld", 12L);
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fShown[0].text, "Line count discrepancy: 12");
    EXPECT_EQ(fShown[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(fShown[0].type & MB_TYPEMASK, MB_OK);
    // The file is closed after the check's own line is written and before the box appears, so the
    // check is the last line and "lost" goes nowhere.
    EXPECT_FALSE(IsTraceFileOpen());
    DebugMessage("lost\n");
    EXPECT_EQ(TraceMessages(), (std::vector<std::string>{"Line count discrepancy: 12"}));
    EXPECT_EQ(ReadText(fLog), "Line count discrepancy: 12\n");
}

TEST_F(ICCTest, MessagesAreCutAndWrittenLiterally)
{
    OpenTraceFile("trace.log");
    // The finished message is passed on as an argument, not as a format, so its "%s" must come out
    // unchanged.
    ICC_Check(kICCLogOnly, "%s", "100%s done");
    std::string longCheck(400, 'c');
    ICC_Check(kICCLogOnly, "%s", longCheck.c_str());
    // 400 characters are cut to 255; the log's newline is written separately and so is not lost to
    // the cut.
    EXPECT_EQ(ReadText(fLog), std::string(255, 'c') + "\n");
    std::string longTrace(2000, 't');
    DebugMessage("%s", longTrace.c_str());
    std::vector<std::string> messages = TraceMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "100%s done");
    EXPECT_EQ(messages[1], std::string(255, 'c'));
    EXPECT_EQ(messages[2], std::string(1023, 't'));
}

TEST_F(ICCTest, TraceLinesCarryTheTimeSinceTheFirstLine)
{
    OpenTraceFile("trace.log");
    SetTickCountOffsetForTesting(0);
    DWORD start = GetTickCount();
    // The base is set before the clock is moved. Left at zero, it would be taken from the shifted
    // clock and the line would show no elapsed time.
    SetTraceTimeBaseForTesting(start);
    // 3723004 ms is 3600000 + 2 * 60000 + 3 * 1000 + 4, which prints as 1:02:03.004.
    SetTickCountOffsetForTesting(3723004);  // one hour, two minutes and 3.004 seconds later
    DebugMessage("later\n");
    SetTickCountOffsetForTesting(0);
    std::string trace = Trace();
    // The clock may move a few milliseconds while the test runs.
    EXPECT_EQ(trace.substr(0, 9), "1:02:03.0") << trace;
    // The time takes 11 characters, and the two last digits of the milliseconds, at positions 9
    // and 10, are left unchecked.
    EXPECT_EQ(trace.substr(11), ": later\n") << trace;
}

TEST_F(ICCTest, TracingToTheDebuggerWritesEachLineToStandardErrorToo)
{
    testing::internal::CaptureStderr();
    DebugMessage("before, no file\n");
    SetTraceToIDE(TRUE);
    EXPECT_TRUE(GetTraceToIDE());
    DebugMessage("to the debugger %d\n", 1);
    OpenTraceFile("trace.log");
    DebugMessage("to both %d\n", 2);
    SetTraceToIDE(FALSE);
    DebugMessage("file only\n");
    const std::string shown = testing::internal::GetCapturedStderr();
    // Standard error gets the bare message without the time, and gets it even while no trace file
    // is open.
    EXPECT_EQ(shown, "to the debugger 1\nto both 2\n");
    EXPECT_EQ(TraceMessages(), (std::vector<std::string>{"to both 2", "file only"}));
}

TEST_F(ICCTest, TraceFileThatCannotBeOpenedIsReported)
{
    OpenTraceFile("/no/such/folder/trace.log");
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fShown[0].text, "Unable to open local trace file /no/such/folder/trace.log. ");
    EXPECT_FALSE(IsTraceFileOpen());
    // An absolute path is used as it stands, not placed under the user folder. The failed attempt
    // before it does not hinder a new one.
    OpenTraceFile((fDir + "/absolute.log").c_str());
    EXPECT_TRUE(IsTraceFileOpen());
    DebugMessage("x\n");
    CloseTraceFile();
    EXPECT_NE(ReadText(fDir + "/absolute.log").find(": x\n"), std::string::npos);
}

TEST_F(ICCTest, OverlongLogNameKeepsThePreviousOne)
{
    // Over 5000 characters do not fit the log name buffer of PATH_MAX bytes, so the call returns
    // before it copies anything.
    std::string tooLong = fDir + "/" + std::string(5000, 'x');
    ICC_InitLogFilename(tooLong.c_str());
    EXPECT_EQ(std::string(ICC_GetLogFilename()), fLog);
}

TEST_F(ICCTest, FatalCheckEndsTheProgramAfterTheLogIsWritten)
{
    AnswerMessageBoxes();
    // The statement runs in a child process, so a box recorded in fShown there would not be seen
    // here. The pattern is matched against the child's standard error instead.
    EXPECT_DEATH(ICC_Check(kICCShowAndExit, "fatal %d", 7), "shown: fatal 7");
    // The log is closed before the box is shown and the process aborts, so the file is complete
    // when the parent reads it.
    EXPECT_EQ(ReadText(fLog), "fatal 7\n");
}

TEST(FormatBytesIntoLine, LaysOutOffsetHexAndText)
{
    // The values sit on the edges of the printable range: 0x1F and 0x80 become ".", while 0x7F
    // still counts as text and is written as itself.
    const unsigned char bytes[16] = {'A', 'b', 0x00, 0x1F, 0x7F, 0x80, 0xFF, ' ', '0', '1', '2', '3', '4', '5', '6', '~'};
    char line[80];
    memset(line, ' ', sizeof line);
    FormatBytesIntoLine(line, 16, 0x10, bytes, 16);
    line[79] = '\0';
    // With width 16 the text starts at column 16 / 2 * 5 + 9 = 49, between bars at columns 48 and
    // 65.
    std::string expected = "0010: 4162 001f 7f80 ff20 3031 3233 3435 367e   |Ab..\x7F.. 0123456~|";
    expected.resize(79, ' ');
    EXPECT_EQ(std::string(line), expected);
    // The formatter writes only its own columns, so blanks must be laid down again or the longer
    // first line would show through.
    memset(line, ' ', sizeof line);
    FormatBytesIntoLine(line, 16, 0x12345, bytes, 3);
    line[79] = '\0';
    expected = std::string(79, ' ');
    // The hex always starts at column 6, so a five-digit offset uses up the blank after the colon.
    // The third byte fills half a group.
    expected.replace(0, 13, "12345:4162 00");
    expected.replace(48, 18, "|Ab.             |");
    EXPECT_EQ(std::string(line), expected);
}

TEST_F(ICCTest, DumpWritesTitleFullLinesAndTheRest)
{
    OpenTraceFile("trace.log");
    unsigned char bytes[20];
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>('a' + i);
    // A length of zero writes nothing at all, not even the title.
    DumpBuffer("outgoing", bytes, 0);
    EXPECT_EQ(Trace(), "");
    DumpBuffer("outgoing", bytes, 20);
    std::vector<std::string> messages = TraceMessages();
    // 20 bytes make a title, one full line of 16 and a rest of 4.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "Dump of outgoing:");
    EXPECT_EQ(messages[1].substr(0, 66), "0000: 6162 6364 6566 6768 696a 6b6c 6d6e 6f70   |abcdefghijklmnop|");
    std::string rest(79, ' ');
    // The second line's offset is 0x10 = 16, and byte 16 is 'a' + 16 = 'q', 0x71. Short lines keep
    // their bars in the same columns.
    rest.replace(0, 15, "0010: 7172 7374");
    rest.replace(48, 18, "|qrst            |");
    EXPECT_EQ(messages[2], rest);
}

TEST(ICCDeathTest, UnknownScramblerVersionReachesTheCheckLog)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The dying process may be a fresh run of this test: it takes the log's name from the
    // environment its parent set.
    const char* kLogVariable = "TARNVALE_TEST_SCRAMBLER_LOG";
    std::string dir, log;
    // With the "threadsafe" style the child runs this test from the start. It finds the variable,
    // writes to the parent's log and makes no folder, so dir stays empty and the clean-up is left
    // to the parent.
    if (const char* inherited = getenv(kLogVariable)) {
        log = inherited;
    } else {
        char pattern[] = "/tmp/icc_scrambler_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        log = dir + "/YRLERR.LOG";
        setenv(kLogVariable, log.c_str(), 1);
    }
    // The constructor rejects version 3 and calls the handler that icc.cpp registers during static
    // initialization. That leads to a check of kind 1: log, message box, then abort.
    EXPECT_DEATH(
        {
            ICC_InitLogFilename(log.c_str());
            AnswerMessageBoxes();
            CCrypt crypt(3);
        },
        "shown: CCrypt called with an unknown version# 3\\.");
    // Removed so that a repeat of this test in the same process makes a new folder instead of
    // taking the old log for an inherited one.
    unsetenv(kLogVariable);
    EXPECT_EQ(ReadText(log), "CCrypt called with an unknown version# 3.\n");
    if (!dir.empty())
        std::filesystem::remove_all(dir);
}
