// A person at the desk (no script running) whose host answers an open with something the editor
// cannot read, or with a warning, is told in a message box, as before; nothing of it goes to a
// script's error.
#include "documents/hostdocfixture.h"
#include "app/tarnvaleapp.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace conntest;

namespace {

// One host fault: the stand-in host's option, the start of the message the person is shown, and
// whether the window opens all the same.
struct TDeskFault {
    const char* fault;
    const char* text;
    bool opens;
};

class HostFaultDesk : public ::testing::TestWithParam<TDeskFault> {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fHostDocs.Install();
    }
    void TearDown() override
    {
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        fHostDocs.Restore();
        ResetApplication();
        WSACleanup();
    }

    TBoxRecorder fBoxes;
    std::unique_ptr<THostd> fServer;
    TRemoteTemplateSwap fHostDocs;
};

TEST_P(HostFaultDesk, TheOpensSpoiledAnswerOrWarningIsShownInABox)
{
    const TDeskFault& c = GetParam();
    fServer = StartAnnServer("hostfault-desk-", false, {{"/home/ann/notes.txt", Joined(Numbered(5)), ""}}, {c.fault});
    ASSERT_GT(fServer->port, 0);
    ASSERT_NE(LogInAndWait(fServer->port, false), nullptr);
    CTarnvaleDoc* document = fHostDocs.Open("/home/ann/notes.txt");
    ASSERT_NE(document, nullptr);
    // Shown at once, or posted to be shown after the next idle pass.
    std::vector<std::string> shown;
    const auto told = [&] {
        shown = fBoxes.texts;
        for (const std::string& posted : PostedMessages())
            shown.push_back(posted);
        return std::any_of(shown.begin(), shown.end(), [&](const std::string& text) { return text.rfind(c.text, 0) == 0; });
    };
    EXPECT_TRUE(PumpMessagesUntil(told, 10000)) << (shown.empty() ? "" : shown[0]);
    EXPECT_EQ(fHostDocs.WaitUntilOpen(document), c.opens);
}

INSTANTIATE_TEST_SUITE_P(Faults, HostFaultDesk,
                         ::testing::Values(TDeskFault{"--spoil=29:1:short8", "Received invalid message from host.", false},
                                           TDeskFault{"--spoil=29:1:track0", "Received invalid message ID.", false},
                                           TDeskFault{"--inject=29:1:tiny", "Received invalid message from host.", false},
                                           TDeskFault{"--open-warning=5",
                                                      "Unknown server warning (5) on /home/ann/notes.txt", true}));

} // namespace
