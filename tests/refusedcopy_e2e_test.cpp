// A save the host refuses while the program exits, and the user keeps the text in a local file:
// the file holds every line of the document, also the many the window never showed, fetched from
// the host while its session lasts; a session that ends during the fetch leaves the lines the
// window holds, and the user is told which are missing. The stand-in host server refuses every
// save.
#include "tests/hostwaitlive.h"

#include "app/tarnvaleapp.h"

#include "platform/ui/winmsg.h"

#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace conntest;

namespace refusedcopytest {

const char* const kFile = "/home/ann/payroll.txt";
// Far more lines than the window shows or one reply of the host carries.
const long kLineCount = 3000;

class RefusedCopyLive : public THostWaitTest {
protected:
    void SetUp() override
    {
        THostWaitTest::SetUp();
        UseOwnDataFolder();
    }
    bool Idle(CTarnvaleDoc* document)
    {
        return Until([&] {
            return !fHostDocs.Alive(document) || (document->GetDocState() == kdsOpenOnRemote && !document->IsBusy() &&
                                                  document->Quiescent() && !GetTarnvaleApp().CommandsPending());
        });
    }
    // File > Exit until the program would end: true when it did.
    bool Exit()
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        // Without a main window the last step of Exit asks the message loop to end.
        CWnd* mainWindow = app.m_pMainWnd;
        app.m_pMainWnd = nullptr;
        ResetQuitRequestForTesting();
        app.OnAppExit();
        Until([&] { return AfxQuitRequested(nullptr) || (!app.IsExiting() && !app.CommandsPending()); }, 60000);
        const bool ended = AfxQuitRequested(nullptr);
        app.m_pMainWnd = mainWindow;
        ResetQuitRequestForTesting();
        return ended;
    }
    // The copies there before: payroll.txt, payroll.txt.1, ... (count of them), each its own text.
    std::vector<std::pair<std::string, std::string>> MakeCopies(int count) const
    {
        const std::string folder = fDataFolder + "/Recovered";
        std::filesystem::create_directories(folder);
        std::vector<std::pair<std::string, std::string>> copies;
        for (int n = 0; n < count; ++n) {
            const std::string path = folder + "/payroll.txt" + (n > 0 ? "." + std::to_string(n) : "");
            const std::string text = "an earlier copy, number " + std::to_string(n) + "\n";
            std::ofstream(path) << text;
            copies.emplace_back(path, text);
        }
        return copies;
    }
    // The lines of the one file in the data folder's Recovered folder besides the copies there
    // before (none when there is not exactly one).
    std::vector<std::string> RecoveredLines(size_t before) const
    {
        const std::string folder = fDataFolder + "/Recovered";
        std::vector<std::string> files;
        if (std::filesystem::is_directory(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                files.push_back(entry.path().string());
        std::vector<std::string> lines;
        const std::string copy = folder + "/payroll.txt" + (before > 0 ? "." + std::to_string(before) : "");
        if (files.size() != before + 1 || std::find(files.begin(), files.end(), copy) == files.end())
            return lines;
        const std::string text = ReadFile(copy);
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        return lines;
    }

    // Line 3 changed at the top of the file, Ctrl+S refused, Exit, "Save changes?" Yes, refused
    // again, the local copy (the default answer). With sessionEnds the server goes as the fetch's
    // progress window comes up. The lines of the local copy, and the document's lines expected.
    // copiesBefore: that many copies of the file are in Recovered/ already, and stay as they were.
    void RefuseAndExit(bool sessionEnds, std::vector<std::string>& copy, std::vector<std::string>& expected,
                       int copiesBefore = 0)
    {
        std::vector<std::string> lines;
        for (long i = 0; i < kLineCount; ++i)
            lines.push_back("record " + std::to_string(i + 1) + " of the payroll file, with its pay and its tax");
        expected = lines;
        expected[2] = "changed " + expected[2];
        ASSERT_TRUE(StartServer("refusedcopy-", false, {{kFile, Joined(lines), ""}}, false, {"--fail", "22:17"}));
        TShownDocument shown = OpenShown(kFile);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        ASSERT_EQ(document->GetLineCount(), kLineCount);
        ASSERT_EQ(document->GetLineReference(kLineCount - 1), nullptr);   // never shown
        document->SetSelectionTo(TRCAddress{2, 0});
        QTest::keyClicks(shown.view->GetWidget(), "changed ");
        fShown.clear();
        // Ctrl+S: the host refuses the save.
        fFrame->OnIdleUpdateCmdUI();
        QTest::keyClick(shown.view->GetWidget(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(Until([&] { return AnyShown("Bad count"); })) << AllShown();
        ASSERT_TRUE(Idle(document));
        ASSERT_TRUE(document->IsModified());

        fShown.clear();
        bool fetchShown = false;
        fAnswer = [&](const TModalRequest& r) {
            const std::string text = r.text.GetString();
            if (r.kind == TModalRequest::Dialog && r.id == IDD_PROCESS_MONITOR && r.run) {
                fetchShown = true;
                if (sessionEnds)
                    fServer.reset();
                return r.run();
            }
            if (text.find("Save changes to") != std::string::npos)
                return IDYES;
            if (text.find("the changes are lost") != std::string::npos)
                return IDYES;   // the default: keep the text in a local file
            return IDOK;
        };
        const auto earlier = MakeCopies(copiesBefore);
        EXPECT_TRUE(Exit()) << AllShown();
        fAnswer = nullptr;
        EXPECT_FALSE(fHostDocs.Alive(document));
        EXPECT_TRUE(fetchShown) << AllShown();
        copy = RecoveredLines(earlier.size());
        for (const auto& [path, text] : earlier)
            EXPECT_EQ(ReadFile(path), text) << path;
    }
};

TEST_F(RefusedCopyLive, WhileTheSessionLastsTheLocalCopyHoldsEveryLine)
{
    std::vector<std::string> copy, expected;
    RefuseAndExit(false, copy, expected);
    EXPECT_EQ(copy.size(), expected.size()) << AllShown();
    EXPECT_TRUE(copy == expected) << AllShown();
    EXPECT_TRUE(AnyShown("was saved in the local file")) << AllShown();
    EXPECT_FALSE(AnyShown("missing from the local file")) << AllShown();
}

TEST_F(RefusedCopyLive, ASessionThatEndsDuringTheFetchLeavesTheHeldLinesAndNamesTheOthers)
{
    std::vector<std::string> copy, expected;
    RefuseAndExit(true, copy, expected);
    // What the window held, in order, with the changed line; the rest is named.
    ASSERT_GT(copy.size(), 3u) << AllShown();
    EXPECT_LT(copy.size(), expected.size());
    EXPECT_EQ(copy[2], expected[2]);
    EXPECT_TRUE(AnyShown("missing from the local file")) << AllShown();
    EXPECT_TRUE(AnyShown(std::to_string(kLineCount))) << AllShown();
}

// However many copies of the file Recovered/ holds, the text gets a name of its own beside them.
TEST_F(RefusedCopyLive, AThousandCopiesOfTheFileAlreadyThereStillLeaveRoomForTheText)
{
    std::vector<std::string> copy, expected;
    RefuseAndExit(false, copy, expected, 1001);
    EXPECT_EQ(copy.size(), expected.size()) << AllShown();
    EXPECT_TRUE(copy == expected) << AllShown();
    EXPECT_TRUE(AnyShown("was saved in the local file " + fDataFolder + "/Recovered/payroll.txt.1001")) << AllShown();
}

} // namespace refusedcopytest
