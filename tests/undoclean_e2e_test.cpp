// Undo back to the file: a host or local document whose every change was undone (back to where
// it was opened or last saved) counts as unmodified, so Close and Exit ask nothing; redo makes it
// modified again. Typed text that is not yet on the undo history (a sequence still open, a typing
// command still queued, an undo the host has not answered) always counts as a change, whatever
// the order of keys, saves and late host replies. Driven by key events on the document's view.
#include "tests/viewtesthelp.h"

#include "app/tarnvaleapp.h"

#include "documents/cmdqueue.h"
#include "documents/doctmpl.h"
#include "text/localfed.h"
#include "documents/tarnldoc.h"
#include "platform/ui/winmsg.h"

#include <QTest>

#include <fstream>
#include <functional>

using namespace conntest;

namespace {

const char* const kHostFile = "/home/ann/undo.txt";
const std::vector<std::string> kLines = {"alpha", "beta", "gamma", "delta", "omega"};
const UINT kCmdFileClose = 57602;

class UndoClean : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            fShown.push_back(r.text.GetString());
            // The save question: No, so that the window goes without touching the file.
            return (r.type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDNO : IDOK;
        });
        char folder[] = "/tmp/undoclean-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        fFolder = folder;
    }
    void TearDown() override
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        app.FlushPendingCommands(nullptr);
        if (fLocalDocs) {
            app.fDocTemplates[1] = fSavedLocal;
            fLocalDocs.reset();
        }
        SetModalResponder(fPrevious);
        TDocWindowTest::TearDown();
        (void)!std::system(("rm -rf '" + fFolder + "'").c_str());
    }

    // A host file from the stand-in server (its replies held delayMs), or a local file, in a window.
    TShownDocument Show(bool host, int delayMs = 0)
    {
        if (host) {
            // One server for the test; each document starts from the file as it was.
            if (!fServer) {
                std::vector<std::string> options;
                if (delayMs > 0)
                    options = {"--delay-ms", std::to_string(delayMs)};
                if (!StartServer("undoclean-", false, {{kHostFile, Joined(kLines), ""}}, false, options))
                    return {};
            } else {
                std::ofstream(fServer->root + kHostFile, std::ios::binary | std::ios::trunc) << Joined(kLines);
            }
            TShownDocument shown = OpenShown(kHostFile);
            // The frame's idle pass: the document menu and its keys.
            fFrame->OnIdleUpdateCmdUI();
            return shown;
        }
        CTarnvaleApp& app = GetTarnvaleApp();
        if (!fLocalDocs) {
            fSavedLocal = app.fDocTemplates[1];
            fLocalDocs = std::make_unique<CLocalDocTemplate>();
            app.fDocTemplates[1] = fLocalDocs.get();
        }
        fLocalPath = fFolder + "/undo.txt";
        std::ofstream(fLocalPath, std::ios::binary) << Joined(kLines);
        TShownDocument shown;
        shown.document = fLocalDocs->OpenDocumentFile(fLocalPath.c_str(), 0, 0, FALSE, FALSE, FALSE);
        if (!shown.document)
            return {};
        POSITION pos = shown.document->GetFirstViewPosition();
        shown.view = dynamic_cast<CTarnvaleView*>(shown.document->GetNextView(pos));
        shown.window = shown.view ? dynamic_cast<CTarnvaleDocWindow*>(shown.view->GetParentFrame()) : nullptr;
        if (!shown.window || !WaitForScreen(shown))
            return {};
        fFrame->GetWidget()->activateWindow();
        QApplication::setActiveWindow(fFrame->GetWidget());
        shown.view->GetWidget()->setFocus();
        QApplication::processEvents();
        fFrame->OnIdleUpdateCmdUI();
        return shown;
    }
    std::string FileNow(bool host) const { return ReadFile(host ? fServer->root + kHostFile : fLocalPath); }

    // Keys on the view as a person presses them: ^z undo, ^y redo, ^s save, \n Enter, | down a
    // line, anything else typed. No idle pass runs between them.
    void Press(TShownDocument& shown, const std::string& keys)
    {
        QWidget* view = shown.view->GetWidget();
        for (size_t i = 0; i < keys.size(); ++i) {
            const char c = keys[i];
            if (c == '^' && i + 1 < keys.size()) {
                const char what = keys[++i];
                const Qt::Key key = what == 's' ? Qt::Key_S : what == 'z' ? Qt::Key_Z : Qt::Key_Y;
                QTest::keyClick(view, key, Qt::ControlModifier);
            } else if (c == '\n') {
                QTest::keyClick(view, Qt::Key_Return);
            } else if (c == '|') {
                QTest::keyClick(view, Qt::Key_Down);
            } else {
                QTest::keyClicks(view, QString(QChar(c)));
            }
        }
    }
    // The idle passes run until the host has answered everything and the queue is empty.
    bool Settle(TShownDocument& shown)
    {
        CTarnvaleDoc* document = shown.document;
        return PumpMessagesUntil(
            [&] {
                GetTarnvaleApp().DispatchCommand();
                fFrame->OnIdleUpdateCmdUI();
                if (document->GetDocState() != kdsOpenOnRemote && document->IsServerDocument())
                    return false;
                for (long i = 0; i < document->GetLineCount(); ++i)
                    if (!document->GetLineReference(i)) {
                        document->GetLinesIntoCache(i, document->GetLineCount() - i, 0);
                        return false;
                    }
                return !document->IsBusy() && document->Quiescent() && !GetTarnvaleApp().CommandsPending() &&
                       document->fUndoTrackers.IsEmpty();
            },
            5000);
    }
    static std::string Text(CTarnvaleDoc* document)
    {
        std::vector<std::string> lines;
        for (long i = 0; i < document->GetLineCount(); ++i)
            lines.push_back(LineOf(document, i));
        return Joined(lines);
    }
    // File > Close as the menu sends it: whether the save question came.
    bool CloseAsks(TShownDocument& shown)
    {
        fShown.clear();
        fFrame->SendMessage(WM_COMMAND, kCmdFileClose, 0);
        PumpMessagesUntil(
            [&] {
                GetTarnvaleApp().DispatchCommand();
                return !fHostDocs.Alive(shown.document) && !GetTarnvaleApp().CommandsPending();
            },
            3000);
        for (const std::string& s : fShown)
            if (s.find("Save changes to") != std::string::npos)
                return true;
        return false;
    }

    void RunOrders(bool host, int delayMs);

    TModalResponder fPrevious;
    std::vector<std::string> fShown;
    std::string fFolder;
    std::string fLocalPath;
    std::unique_ptr<CLocalDocTemplate> fLocalDocs;
    CTarnvaleDocTemplate* fSavedLocal = nullptr;
};

// Typed, undone step by step, redone: modified exactly while the text differs from the file.
TEST_F(UndoClean, UndoingEveryChangeLeavesTheDocumentUnmodifiedAndRedoModifiesIt)
{
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "local");
        TShownDocument shown = Show(host);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        const std::string original = Text(document);
        document->SetSelectionTo(TRCAddress{1, 0});
        struct TStep {
            const char* keys;
            bool modified;
        } steps[] = {
            {"QQ\nR", true}, {"|SS", true}, {"^z", true}, {"^z", false}, {"^y", true}, {"^y", true},
            {"^z", true},    {"^z", false}, {"^y", true}, {"^z", false},
        };
        for (const TStep& step : steps) {
            SCOPED_TRACE(step.keys);
            Press(shown, step.keys);
            ASSERT_TRUE(Settle(shown));
            EXPECT_EQ(document->IsModified() != FALSE, step.modified);
            if (!step.modified) {
                EXPECT_EQ(Text(document), original);
            }
        }
        EXPECT_FALSE(CloseAsks(shown));
        EXPECT_EQ(FileNow(host), Joined(kLines));
    }
}

// Keys, saves, undo and redo in the orders where typed text may not be on the history yet: a
// document counts as unmodified only when its text is the file's, and Close asks whenever it is
// not.
void UndoClean::RunOrders(bool host, int delayMs)
{
    struct TCase {
        const char* name;
        std::vector<std::string> steps;   // each step's keys, then the idle passes
        bool clean;                       // back at the file's text, unmodified at the end
    };
    const std::vector<TCase> cases = {
        // Typed again before the idle passes ran: the new keys are changes (a host document
        // still waiting for its undo refuses them).
        {"type, undo all, type again without pause", {"AB", "^zCD"}, false},
        {"type, undo and type again before any idle pass", {"AB^zCD"}, false},
        {"type, undo all, type again, undo that", {"AB", "^z", "CD", "^z"}, true},
        // Saved, then undone past the save and redone back to it.
        {"type, save, undo, redo", {"AB", "^s", "^z", "^y"}, true},
        {"type, save, undo", {"AB", "^s", "^z"}, false},
        {"type, save at once, undo, redo", {"AB^s", "^z", "^y"}, false},
        // Undo pressed while the save's reply is on its way (refused while the host works on
        // the save), then typing.
        {"undo while the save is answered", {"AB", "^s^z", "^y"}, false},
        {"undo and type while the save is answered", {"AB", "^s^zX"}, false},
        // Undone, saved there, then redone: the saved file has no typing.
        {"type, undo, save, redo", {"AB", "^z", "^s", "^y"}, false},
        {"type, undo, save, redo, undo", {"AB", "^z", "^s", "^y", "^z"}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TShownDocument shown = Show(host, delayMs);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        document->SetSelectionTo(TRCAddress{2, 0});
        for (const std::string& keys : c.steps) {
            Press(shown, keys);
            ASSERT_TRUE(Settle(shown));
            // Never unmodified with text the file does not hold.
            if (!document->IsModified()) {
                EXPECT_EQ(Text(document), FileNow(host)) << keys;
            }
        }
        const std::string text = Text(document), file = FileNow(host);
        if (c.clean) {
            EXPECT_EQ(text, file);
            EXPECT_FALSE(document->IsModified());
        }
        // Close asks whenever the text is not the file's.
        const bool asks = CloseAsks(shown);
        if (text != file) {
            EXPECT_TRUE(asks) << text << "--- file:\n" << file;
        }
        EXPECT_EQ(FileNow(host), file);
    }
}

TEST_F(UndoClean, TypedTextNotYetOnTheHistoryAlwaysCountsAsAChangeOnTheHost)
{
    RunOrders(true, 0);
}

TEST_F(UndoClean, TypedTextNotYetOnTheHistoryAlwaysCountsAsAChangeWhenTheHostAnswersLate)
{
    RunOrders(true, 60);
}

TEST_F(UndoClean, TypedTextNotYetOnTheHistoryAlwaysCountsAsAChangeInALocalFile)
{
    RunOrders(false, 0);
}

// An open typing sequence is a change even before anything else knows of it: after every change
// was undone, keys typed with no idle pass make Close ask.
TEST_F(UndoClean, AnOpenTypingSequenceAfterUndoingEverythingIsAChange)
{
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "local");
        TShownDocument shown = Show(host);
        ASSERT_NE(shown.document, nullptr);
        CTarnvaleDoc* document = shown.document;
        document->SetSelectionTo(TRCAddress{0, 0});
        Press(shown, "AB");
        ASSERT_TRUE(Settle(shown));
        Press(shown, "^z");
        ASSERT_TRUE(Settle(shown));
        ASSERT_FALSE(document->IsModified());
        Press(shown, "C");
        ASSERT_NE(document->GetCurrentTypingCommand(), nullptr);
        EXPECT_TRUE(document->IsModified());
        EXPECT_TRUE(CloseAsks(shown));
        EXPECT_EQ(FileNow(host), Joined(kLines));
    }
}

} // namespace
