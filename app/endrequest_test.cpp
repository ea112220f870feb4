// End requests from the system, each in a process of its own (a death test): taken up through the
// event loop when the interface thread runs it; ended within the bound when it never returns to
// it; ended at once by a second request.
#include "app/endrequest.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

// The interface thread waits in a call that no event interrupts: a read of a pipe nobody writes.
[[noreturn]] void WaitInACallNoEventEnds()
{
    int never[2];
    if (::pipe(never) != 0)
        std::_Exit(90);
    char byte;
    for (;;)
        (void)::read(never[0], &byte, 1);
}

// A child that is still there after this long failed: it ends with its own code.
void EndIfStillHere()
{
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::_Exit(93);
    }).detach();
}

class EndRequestDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EndRequestDeathTest, TheEventLoopTakesTheRequestUp)
{
    EXPECT_EXIT(
        {
            InstallSystemSignalHandling();
            ::raise(SIGTERM);
            EndIfStillHere();
            // Without the application object's start-up the end asks the loop to quit.
            QCoreApplication::exec();
            std::_Exit(0);
        },
        ExitedWithCode(0), HasSubstr("ending at the system's request (signal 15)"));
}

// The texts could not be written: the end says so, and its code is the request's.
TEST_F(EndRequestDeathTest, AnInterfaceThreadThatNeverTakesTheRequestUpIsEndedWithinItsBoundAndSaysSo)
{
    EXPECT_EXIT(
        {
            InstallSystemSignalHandling();
            EndIfStillHere();
            ::raise(SIGHUP);
            WaitInACallNoEventEnds();
        },
        ExitedWithCode(128 + SIGHUP),
        HasSubstr("tarnvale: ended at the system's request (signal 1) without keeping unsaved texts"));
}

// An alarm that no end request set (sent by somebody else) does not end the program.
TEST_F(EndRequestDeathTest, AStrayAlarmChangesNothing)
{
    EXPECT_EXIT(
        {
            InstallSystemSignalHandling();
            ::raise(SIGALRM);
            std::_Exit(7);
        },
        ExitedWithCode(7), Not(HasSubstr("tarnvale:")));
}

TEST_F(EndRequestDeathTest, ASecondRequestEndsTheProcessAtOnce)
{
    EXPECT_EXIT(
        {
            InstallSystemSignalHandling();
            ::raise(SIGTERM);
            ::raise(SIGINT);
            std::_Exit(92);
        },
        ExitedWithCode(128 + SIGINT), "");
}

} // namespace
