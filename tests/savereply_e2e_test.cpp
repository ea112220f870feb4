// The host's answer to a save, when it comes late or says no: a save answered only after its wait
// was given up never marks as saved the changes made after it (Exit still asks about them), and a
// save the host refuses while the program exits tells the user the changes would be lost and
// keeps them unless told otherwise. The stand-in host server holds back or refuses the answers;
// the test clock is moved past the reply time-out instead of waiting for it.
#include "tests/hostwaitlive.h"

#include "app/tarnvaleapp.h"

#include "documents/cmdsearch.h"
#include "documents/commands.h"
#include "platform/core/tickcount.h"
#include "platform/ui/winmsg.h"

#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

using namespace conntest;

namespace savereplytest {

const std::vector<std::string> kLines = {"alpha", "beta", "gamma", "delta", "omega"};

// The answer of a message box of that type when the user presses Enter: its default button.
int DefaultAnswer(UINT type)
{
    std::vector<int> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {IDOK, IDCANCEL}; break;
    case MB_YESNO: buttons = {IDYES, IDNO}; break;
    case MB_YESNOCANCEL: buttons = {IDYES, IDNO, IDCANCEL}; break;
    default: buttons = {IDOK}; break;
    }
    const size_t index = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    return index < buttons.size() ? buttons[index] : buttons[0];
}

class SaveReplyLive : public THostWaitTest {
protected:
    void SetUp() override
    {
        THostWaitTest::SetUp();
        UseOwnDataFolder();
    }

    std::string HostFile(const char* path) const { return ReadFile(fServer->root + path); }
    bool Idle(CTarnvaleDoc* document)
    {
        return Until([&] {
            return !fHostDocs.Alive(document) || (document->GetDocState() == kdsOpenOnRemote && !document->IsBusy() &&
                                                  document->Quiescent() && !GetTarnvaleApp().CommandsPending());
        });
    }
    // A search or a replace on the host, as the Find and Replace commands post it.
    static void Search(CTarnvaleDoc* document, const char* text, const char* replacement = nullptr)
    {
        auto* command = new TEditorSearchCommand(document, nullptr);
        command->fSearchText = text;
        command->fFirstLine = 0;
        command->fLastLine = static_cast<int32_t>(document->GetLineCount() - 1);
        if (replacement) {
            command->fReplaceMode = 1;
            command->fReplaceText = replacement;
        }
        document->PostSearchCommand(command);
    }
    // Types a new line above the line with the view's keyboard.
    static void InsertLine(TShownDocument& shown, long line, const char* text)
    {
        shown.document->SetSelectionTo(TRCAddress{static_cast<int32_t>(line), 0});
        QTest::keyClicks(shown.view->GetWidget(), text);
        QTest::keyClick(shown.view->GetWidget(), Qt::Key_Return);
        shown.document->EndTyping();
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
        Until([&] { return AfxQuitRequested(nullptr) || (!app.IsExiting() && !app.CommandsPending()); });
        const bool ended = AfxQuitRequested(nullptr);
        app.m_pMainWnd = mainWindow;
        ResetQuitRequestForTesting();
        return ended;
    }
    int CountShown(const char* part) const
    {
        int count = 0;
        for (const std::string& text : fShown)
            if (text.find(part) != std::string::npos)
                ++count;
        return count;
    }
    // The one file in the data folder's Recovered folder, or "" when there is none.
    std::string RecoveredText() const
    {
        const std::string folder = fDataFolder + "/Recovered";
        std::string text;
        int files = 0;
        if (std::filesystem::is_directory(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                text = ReadFile(entry.path().string());
                ++files;
            }
        return files == 1 ? text : std::string();
    }
};

// Replace, Save (the host writes the file but its answer comes only after the reply time-out),
// Insert: the late answer must not take the inserted line for saved, whether it comes after the
// insert or before it. The document stays modified and Exit asks about it; saying Yes writes
// every line.
TEST_F(SaveReplyLive, ALateSaveAnswerNeverTakesLaterChangesForSaved)
{
    struct TCase {
        const char* name;
        const char* path;
        bool answerBeforeInsert;
    } cases[] = {
        {"insert, then the late answer", "/home/ann/late1.txt", false},
        {"the late answer, then insert", "/home/ann/late2.txt", true},
    };
    // The first and the second save of the session are answered only when the next request comes.
    ASSERT_TRUE(StartServer("savereply-", false, {{cases[0].path, Joined(kLines), ""}, {cases[1].path, Joined(kLines), ""}},
                            false, {"--hold", "22:1", "--hold", "22:2"}));
    std::vector<std::string> expected = kLines;
    expected[1] = "BETA";
    expected.insert(expected.begin() + 3, "inserted");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TShownDocument shown = OpenShown(c.path);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        Search(document, "beta", "BETA");
        ASSERT_TRUE(Idle(document));
        // The replaced line is read again from the host.
        ASSERT_TRUE(Until([&] {
            if (!document->GetLineReference(1))
                document->GetLinesIntoCache(1, 1, 0);
            return LineOf(document, 1) == "BETA" && document->Quiescent();
        }));
        fShown.clear();
        document->FileSave();
        ASSERT_TRUE(document->IsBusy());
        PassTheTimeout();
        ASSERT_TRUE(Until([&] { return !document->IsBusy() && CountShown("did not answer the save of") > 0; }))
            << AllShown();
        EXPECT_TRUE(document->IsModified());
        if (c.answerBeforeInsert) {
            // A search brings the held answer ahead of its own.
            Search(document, "omega");
            ASSERT_TRUE(Until([&] { return document->GetLastFoundLine() == 4 && !document->IsBusy(); }));
        }
        InsertLine(shown, 3, "inserted");
        ASSERT_TRUE(Idle(document));
        if (!c.answerBeforeInsert) {
            // The insert brought the held answer; a search answered after it shows that it came.
            Search(document, "omega");
            ASSERT_TRUE(Until([&] { return document->GetLastFoundLine() == 5 && !document->IsBusy(); }));
        }
        EXPECT_TRUE(document->IsModified());
        EXPECT_EQ(LineOf(document, 3), "inserted");
        // The host saved the replace only.
        std::vector<std::string> saved = kLines;
        saved[1] = "BETA";
        EXPECT_EQ(HostFile(c.path), Joined(saved));
    }
    // Exit asks about both documents; Yes saves each with every line.
    fShown.clear();
    fAnswer = [](const TModalRequest& r) { return (r.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK; };
    EXPECT_TRUE(Exit()) << AllShown();
    EXPECT_EQ(CountShown("Save changes to"), 2) << AllShown();
    for (const TCase& c : cases)
        EXPECT_EQ(HostFile(c.path), Joined(expected)) << c.name;
}

// Exit, "Save changes?" Yes, and the host refuses the save: the user is told the changes would
// be lost, and the default answer keeps them (in a local file holding every line); Cancel keeps
// the window open and modified and stops the exit; only No drops them. With and without a text
// from the host.
TEST_F(SaveReplyLive, ASaveRefusedAtExitKeepsTheChangesUnlessTheUserDropsThem)
{
    const char* const kFile = "/home/ann/refused.txt";
    // The first save is refused with "Bad count" (error 17) and no text, the second with a text.
    ASSERT_TRUE(StartServer("savereply-", false, {{kFile, Joined(kLines), ""}}, false,
                            {"--fail", "22:17:1", "--fail", "22:17:1:The disc is full."}));
    TShownDocument shown = OpenShown(kFile);
    ASSERT_NE(shown.document, nullptr);
    CTarnvaleDoc* document = shown.document;
    InsertLine(shown, 2, "typed");
    ASSERT_TRUE(Idle(document));
    std::vector<std::string> expected = kLines;
    expected.insert(expected.begin() + 2, "typed");
    ASSERT_TRUE(document->IsModified());

    struct TCase {
        const char* name;
        bool cancel;         // Cancel, or the default button (Enter)
        const char* reason;  // what the user is told the host said
    } cases[] = {
        {"Cancel, no text from the host", true, "Bad count (Server error 17)"},
        {"the default, a text from the host", false, "The disc is full."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        fShown.clear();
        TModalRequest refused;
        fAnswer = [&](const TModalRequest& r) {
            const std::string text = r.text.GetString();
            if (text.find("Save changes to") != std::string::npos)
                return IDYES;
            if (text.find(c.reason) != std::string::npos) {
                refused = r;
                return c.cancel ? IDCANCEL : DefaultAnswer(r.type);
            }
            return IDOK;
        };
        const bool ended = Exit();
        const std::string text = refused.text.GetString();
        ASSERT_NE(text, "") << AllShown();
        EXPECT_NE(text.find("the changes are lost"), std::string::npos) << text;
        EXPECT_EQ(text.find(".."), std::string::npos) << text;   // the host's stop stays the only one
        EXPECT_EQ(refused.type & MB_TYPEMASK, static_cast<UINT>(MB_YESNOCANCEL)) << text;
        if (c.cancel) {
            EXPECT_FALSE(ended);
            ASSERT_TRUE(fHostDocs.Alive(document));
            EXPECT_TRUE(document->IsModified());
            EXPECT_EQ(LineOf(document, 2), "typed");
            EXPECT_EQ(RecoveredText(), "");
        } else {
            EXPECT_TRUE(ended) << AllShown();
            EXPECT_FALSE(fHostDocs.Alive(document));
            EXPECT_EQ(RecoveredText(), Joined(expected));
            EXPECT_EQ(CountShown("was saved in the local file"), 1) << AllShown();
        }
        EXPECT_EQ(HostFile(kFile), Joined(kLines));
    }
}

} // namespace savereplytest
