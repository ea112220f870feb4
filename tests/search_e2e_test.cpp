// Searching host documents against the stand-in host server: finds in both directions with every
// kind of search text, replace one and replace all in a large file with their undo and redo, a
// search stopped while it runs, and find-all under its progress monitor. What the host finally
// holds is read back from its disk.
#include "documents/hostdocfixture.h"
#include "app/tarnvaleapp.h"

#include "documents/cmdedit.h"
#include "host/progbar.h"
#include "documents/cmdsearch.h"
#include "documents/tarnedoc.h"
#include "foundation/charset.h"
#include "host/procmon.h"
#include "documents/coldlg.h"
#include "documents/confirmdlg.h"
#include "platform/ui/dlgtesthelp.h"
#include "documents/finddlg.h"
#include "documents/gotodlg.h"
#include "app/mainfrm.h"
#include "documents/cmdqueue.h"
#include "documents/commands.h"
#include "resources/dialogs_edit.h"
#include "view/tarnevw.h"
#include "script/scriptrecord.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace conntest;

namespace {

// Screenshots go into an artifacts folder under the directory named by TARNVALE_BINARY_DIR, or
// under the parent of the test program's own directory when that is not set. The folder is made
// first because saving an image does not create directories; create_directories accepts one that
// already exists.
std::string ArtifactPath(const char* name)
{
    const char* dir = std::getenv("TARNVALE_BINARY_DIR");
    const std::string build = dir ? dir : QCoreApplication::applicationDirPath().toStdString() + "/..";
    std::filesystem::create_directories(build + "/artifacts");
    return build + "/artifacts/" + name;
}

// Items of a find-all result record: by position, or by name.
const CScriptRecord* RecordAt(const CScriptRecord* record, int index)
{
    // A null record gives null here and in the helpers below, so lookups can be nested, as in
    // RecordOf(RecordAt(result, 0), "Lines"), and a missing level shows up as null at the end and
    // not as a crash on the way.
    const CScriptRecordItem* item = record ? record->GetAt(index) : nullptr;
    // The item's type is tested before its value is read, since fValue is only meaningful through
    // the member that matches fType. The pointer returned still belongs to the outer record and
    // must not outlive it.
    return item && item->fType == kSymRecord ? item->fValue.fRecord : nullptr;
}
const CScriptRecordItem* Named(const CScriptRecord* record, const char* name)
{
    return record ? record->GetAt(name) : nullptr;
}
std::string TextOf(const CScriptRecord* record, const char* name)
{
    const CScriptRecordItem* item = Named(record, name);
    return item && item->fType == kSymString && item->fValue.fString ? item->fValue.fString->StringRef() : "<none>";
}
// -999 stands for "missing or not an integer". It works as a marker because the numbers the tests
// expect are zero or positive.
int32_t NumberOf(const CScriptRecord* record, const char* name)
{
    const CScriptRecordItem* item = Named(record, name);
    return item && item->fType == kSymInteger ? item->fValue.fInteger : -999;
}
const CScriptRecord* RecordOf(const CScriptRecord* record, const char* name)
{
    const CScriptRecordItem* item = Named(record, name);
    return item && item->fType == kSymRecord ? item->fValue.fRecord : nullptr;
}

// Each test starts its own server and opens its document through StartAndOpen, then builds
// commands and runs them directly, without the command queue unless it names it. Modal windows are
// routed through one responder that the hooks onMonitor and onDialog can steer. Commands are raw
// pointers: the tests delete their finds, while a replace is handed to the document's undo stack
// and must not be deleted.
class HostSearchLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fTemplate = fHostDocs.Install();
        // Message boxes are recorded; a progress monitor runs its own loop.
        fPrevious = SetModalResponder([this](const TModalRequest& request) {
            // The hook gets the monitor before its loop starts, so it can set timers that fire
            // inside the loop. request.run() then blocks until the monitor ends, as it must for a
            // find-all to receive its answer.
            if (request.kind == TModalRequest::Dialog && request.id == IDD_PROCESS_MONITOR) {
                if (onMonitor)
                    onMonitor(static_cast<CServerProcessMonitor*>(request.dialog));
                return request.run();
            }
            // A dialog for which no hook is set falls through to the lines below: its text is
            // recorded like a message box and it is answered with OK, so an unexpected dialog
            // makes the checks on boxes fail.
            if (request.kind == TModalRequest::Dialog && onDialog && request.dialog)
                return onDialog(*request.dialog);
            boxes.push_back(request.text.GetString());
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The responder captures this fixture, so it is taken out before anything else is torn
        // down.
        SetModalResponder(fPrevious);
        fHostDocs.Restore();
        ResetApplication();
        WSACleanup();
    }

    CTarnvaleDoc* StartAndOpen(const std::string& path, const std::string& content,
                               const std::vector<std::string>& options = {})
    {
        // The server is kept in the fixture and not in a local, because the document needs its
        // connection for the whole test. Null is returned when the server has no port, the login
        // fails or the document does not open.
        fServer = StartAnnServer("search-e2e-", false, {{path, content, ""}}, options);
        if (fServer->port <= 0 || !LogInAndWait(fServer->port, false))
            return nullptr;
        CTarnvaleDoc* document = fHostDocs.Open(path);
        if (!fHostDocs.WaitUntilOpen(document))
            return nullptr;
        // Opening is followed by more traffic, so the document is given up to five seconds to
        // become idle. The result of this wait is not checked.
        PumpMessagesUntil([document] { return !document->IsBusy(); }, 5000);
        return document;
    }
    static TEditorSearchCommand* Command(CTarnvaleDoc* document, const char* text, int32_t first, int32_t last,
                                        int32_t reverse, int32_t startColumn)
    {
        auto* command = new TEditorSearchCommand(document, nullptr);
        command->fSearchText = text;
        command->fFirstLine = first;
        command->fLastLine = last;
        command->fReverse = reverse;
        command->fStartColumn = startColumn;
        return command;
    }
    // Runs the command as the queue does and waits for the host's answer.
    bool Run(TEditorSearchCommand* command, int timeoutMs = 20000)
    {
        CTarnvaleDoc* document = command->GetTarget();
        // The busy flag is set by hand because no queue does it here. Preflight has to accept the
        // command before DoIt sends anything.
        document->fBusy = TRUE;
        if (!command->Preflight())
            return false;
        command->DoIt();
        // The command goes on the stack before messages are pumped, so it is already there when
        // the host's answer is handled. After that the document holds it, and only commands that
        // are not undoable stay with the caller.
        if (command->IsUndoable())
            document->PushOnUndoStack(command);
        return WaitForSearch(document, timeoutMs);
    }
    // Line replies on their way may free the document before the search reply comes.
    static bool WaitForSearch(CTarnvaleDoc* document, int timeoutMs = 20000)
    {
        // The search flag is watched and not the busy flag, for the reason above. False means the
        // time ran out with the search still open.
        return PumpMessagesUntil([document] { return !document->fSearchInProgress; }, timeoutMs);
    }
    // Asks for a line and waits until it is cached.
    static std::string Fetched(CTarnvaleDoc* document, long line)
    {
        // A line already in the cache satisfies the wait, so a change made by the host is seen
        // here only once the document has dropped its old copy. After a timeout LineOf is still
        // asked, and the caller's comparison decides.
        document->GetLinesForDisplay(line, 1);
        PumpMessagesUntil([&] { return document->GetLineReference(line) != nullptr; }, 10000);
        return LineOf(document, line);
    }
    // Until the host has answered the undo (a late line reply may clear the busy flag before).
    static bool WaitForUndo(CTarnvaleDoc* document)
    {
        // Both conditions are needed: the tracker list empties when the undo is answered, and the
        // busy flag covers what is still running. The tests use the same wait after a redo.
        return PumpMessagesUntil([document] { return document->fUndoTrackers.IsEmpty() && !document->IsBusy(); },
                                 20000);
    }
    // Saves and waits until the host's disk holds the text and the save's reply has come (the
    // host writes the file before it answers, so the document is still "Saving..." for a while).
    bool SavedAs(CTarnvaleDoc* document, const std::string& path, const std::string& expected)
    {
        document->FileSave();
        // The host's absolute paths lie below the server's root folder on this machine, so
        // "/home/ann/big.txt" is read from root + "/home/ann/big.txt".
        const std::string file = fServer->root + path;
        PumpMessagesUntil([&] { return ReadFile(file) == expected && !document->IsBusy(); }, 20000);
        // Both conditions are evaluated again, so a timeout gives false, and so does a file that
        // differs in a single byte.
        return ReadFile(file) == expected && !document->IsBusy();
    }

    // Texts of the message boxes, and of dialogs that had no hook, in the order they came. Tests
    // clear it before a step whose messages they count.
    std::vector<std::string> boxes;
    // May be null, in which case the monitor simply runs until the host has answered.
    std::function<void(CServerProcessMonitor*)> onMonitor;
    // Acts as the user in the dialogs the document shows; answers with the button pressed.
    std::function<int(CDialog&)> onDialog;
    std::unique_ptr<THostd> fServer;
    TRemoteTemplateSwap fHostDocs;
    CRemoteDocTemplate* fTemplate = nullptr;
    TModalResponder fPrevious;
};

// One document serves all the cases, each with a fresh command. The expected positions depend on
// the exact text and order of these lines, so a changed line means going through the whole table
// again.
TEST_F(HostSearchLive, FindsForwardAndBackwardWithEveryKindOfSearchText)
{
    const std::vector<std::string> lines = {
        "alpha beta gamma",       // 0
        "the betamax tape",       // 1
        "  Beta; BETA",           // 2
        "nothing here",           // 3
        "caf\xC5 au lait",        // 4 (Roman-8 e acute)
        "CAF\xC5 NOIR",           // 5
        "x = 42 + y",             // 6
        "beta",                   // 7
    };
    CTarnvaleDoc* document = StartAndOpen("/home/ann/words.txt", Joined(lines));
    ASSERT_NE(document, nullptr);
    // The old translator is freed before its pointer is overwritten, and the new one is left with
    // the document. Without it the search text's \xE9 would not reach the host as the \xC5 that
    // the file holds.
    delete document->fTranslator;
    document->fTranslator = new TRoman8Translator;
    struct TCase {
        const char* name;
        const char* text;
        // first is the line where the search starts and last the line where it ends, so first is
        // greater than last when reverse is 1.
        int32_t first, last, reverse, startColumn;
        int ignoreCase, smart, pattern, regex;
        int32_t line, column, length;   // line -1: not found
    };
    const std::vector<TCase> cases = {
        {"plain forward", "beta", 0, 7, 0, 0, 0, 0, 0, 0, 0, 6, 4},
        {"plain forward after the first", "beta", 0, 7, 0, 7, 0, 0, 0, 0, 1, 4, 4},
        {"plain backward", "beta", 7, 0, 1, 4, 0, 0, 0, 0, 7, 0, 4},
        {"plain backward before the start column", "beta", 7, 0, 1, 0, 0, 0, 0, 0, 1, 4, 4},
        {"plain backward from the end", "beta", 6, 0, 1, 10, 0, 0, 0, 0, 1, 4, 4},
        {"whole words skip betamax", "beta", 1, 7, 0, 0, 0, 1, 0, 0, 7, 0, 4},
        {"whole words ignoring case", "beta", 1, 7, 0, 0, 1, 1, 0, 0, 2, 2, 4},
        {"whole words backward ignoring case", "beta", 3, 0, 1, 0, 1, 1, 0, 0, 2, 8, 4},
        {"host pattern", "x = ##@", 0, 7, 0, 0, 0, 0, 1, 0, 6, 0, 10},
        {"regular expression", "[0-9]+", 0, 7, 0, 0, 0, 0, 0, 1, 6, 4, 2},
        {"regular expression backward", "b[a-z]+", 6, 0, 1, 10, 0, 0, 0, 1, 1, 4, 7},
        {"Roman-8 text in Windows characters", "caf\xE9", 0, 7, 0, 0, 0, 0, 0, 0, 4, 0, 4},
        {"Roman-8 ignoring case", "caf\xE9 n", 0, 7, 0, 0, 1, 0, 0, 0, 5, 0, 6},
        {"not found", "omega", 0, 7, 0, 0, 0, 0, 0, 0, -1, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        TEditorSearchCommand* command = Command(document, c.text, c.first, c.last, c.reverse, c.startColumn);
        command->fIgnoreCase = c.ignoreCase;
        command->fSmart = c.smart;
        command->fMatchPattern = c.pattern;
        command->fRegularExpression = c.regex;
        ASSERT_TRUE(Run(command));
        const CSelectionDescriptor selection = document->GetSelection();
        // A failed search is told by its message alone; the selection is not checked then.
        if (c.line < 0) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], "String not found.");
        } else {
            EXPECT_TRUE(boxes.empty()) << boxes.front();
            EXPECT_EQ(selection.fStart, (TRCAddress{c.line, c.column}));
            // The selection's end column is exclusive: "beta" at column 6 with length 4 gives 6 to
            // 10.
            EXPECT_EQ(selection.fEnd, (TRCAddress{c.line, c.column + c.length}));
        }
        delete command;
    }
    // A broken regular expression never reaches the host.
    for (const char* broken : {"a[", "beta\\"}) {
        boxes.clear();
        TEditorSearchCommand* command = Command(document, broken, 0, 7, 0, 0);
        command->fRegularExpression = 1;
        // Run still returns true: the refusal must leave no search in progress, otherwise the wait
        // would last until its timeout.
        ASSERT_TRUE(Run(command));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Invalid search string");
        delete command;
    }
}

// Two replaces are stacked, a small one and then one over every line, and only the newer is undone
// and redone. A copy of the text is changed alongside the document, so each step has an expected
// value for single lines and, at the end, for the whole file.
TEST_F(HostSearchLive, ReplaceOneAndReplaceAllInALongFileUndoAndRedoAsOneChange)
{
    const int kLines = 100000;
    const std::string original = Lines(kLines, "line %d of the file");
    CTarnvaleDoc* document = StartAndOpen("/home/ann/big.txt", original);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->GetLineCount(), kLines);

    // One occurrence: a replace limited to one line.
    TEditorSearchCommand* one = Command(document, "the", 41, 41, 0, 0);
    // The same command class finds or replaces; the replace mode with its new text is what makes
    // it undoable. The line holds "the" once, so one line changes.
    one->SetReplaceMode("THE");
    ASSERT_TRUE(Run(one));
    EXPECT_EQ(one->fUpdateFirst, 41);
    EXPECT_EQ(one->fUpdateCount, 1);
    // The expected text starts from the numbered lines and takes over the first replace, so the
    // later steps build on both changes.
    std::vector<std::string> model = Numbered(kLines, "line %d of the file");
    model[41] = "line 41 of THE file";
    EXPECT_EQ(Fetched(document, 41), model[41]);

    // Every occurrence, in one undo unit.
    TEditorSearchCommand* all = Command(document, "line", 0, kLines - 1, 0, 0);
    all->SetReplaceMode("row");
    // The limit is raised to two minutes because the host has 100000 lines to change before it
    // answers.
    ASSERT_TRUE(Run(all, 120000)) << document->fBusy << document->GetDocState();
    // Each line holds "line" exactly once, so the count of replacements equals the count of lines.
    EXPECT_EQ(document->fReplaceCount, kLines);
    EXPECT_EQ(all->fUpdateFirst, 0);
    EXPECT_EQ(all->fUpdateCount, kLines);
    std::vector<std::string> replaced = model;
    for (std::string& line : replaced)
        line.replace(0, 4, "row");
    EXPECT_EQ(Fetched(document, 10), replaced[10]);

    // A save ends the host's undo history, so the bytes are read back once, at the end.
    // Undo takes back the replace all at once, and every line shows it.
    ASSERT_EQ(document->NextUndoCommand(), all);
    // The test moves the command between the stacks itself: taken off one, carried out, then
    // pushed on the other before the answer is awaited. The redo below mirrors this.
    document->PopUndo();
    all->UndoIt();
    document->PushOnRedoStack(all);
    ASSERT_TRUE(WaitForUndo(document));
    EXPECT_EQ(Fetched(document, 10), model[10]);
    EXPECT_EQ(Fetched(document, 41), model[41]);

    // Redo puts it back.
    document->PopRedo();
    all->RedoIt();
    document->PushOnUndoStack(all);
    ASSERT_TRUE(WaitForUndo(document));
    EXPECT_EQ(Fetched(document, 10), replaced[10]);
    ASSERT_TRUE(SavedAs(document, "/home/ann/big.txt", Joined(replaced)));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// If the local undo stack and the host's list of units differed by one, the next undo would take
// back the wrong change. The test therefore puts an empty replace on top of a real one and walks
// down and up again.
TEST_F(HostSearchLive, ANothingReplacedStaysOnTheUndoStackWithTheHostsEmptyUnit)
{
    const std::string original = Lines(20);
    CTarnvaleDoc* document = StartAndOpen("/home/ann/small.txt", original);
    ASSERT_NE(document, nullptr);
    std::vector<std::string> model = Numbered(20, "line %d");
    TEditorSearchCommand* first = Command(document, "line 3", 0, 19, 0, 0);
    first->SetReplaceMode("LINE 3");
    ASSERT_TRUE(Run(first));
    ASSERT_EQ(document->NextUndoCommand(), first);
    // Nothing matches: the host answers without an error and keeps a unit for the replace, so the
    // command stays on the undo stack, above the first replace.
    TEditorSearchCommand* none = Command(document, "omega", 0, 19, 0, 0);
    none->SetReplaceMode("x");
    ASSERT_TRUE(Run(none));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "String not found.");
    ASSERT_EQ(document->NextUndoCommand(), none);

    // Its undo changes nothing, on the screen or on the host (the lines are fetched again).
    GetTarnvaleApp().CommandQueue().Undo(document);
    ASSERT_TRUE(WaitForUndo(document));
    EXPECT_EQ(Fetched(document, 3), "LINE 3");
    EXPECT_EQ(Fetched(document, 4), model[4]);
    ASSERT_EQ(document->NextUndoCommand(), first);
    // The next undo takes back the first replace, on both sides.
    GetTarnvaleApp().CommandQueue().Undo(document);
    ASSERT_TRUE(WaitForUndo(document));
    EXPECT_EQ(Fetched(document, 3), model[3]);
    EXPECT_EQ(document->NextUndoCommand(), nullptr);
    // Redo brings back the first replace; the empty one redoes to nothing.
    GetTarnvaleApp().CommandQueue().Redo(document);
    ASSERT_TRUE(WaitForUndo(document));
    GetTarnvaleApp().CommandQueue().Redo(document);
    ASSERT_TRUE(WaitForUndo(document));
    EXPECT_EQ(Fetched(document, 3), "LINE 3");
    // After two redos the empty replace is on top again, so both stacks are back in the order they
    // had before the undos.
    EXPECT_EQ(document->NextUndoCommand(), none);
    model[3] = "LINE 3";
    EXPECT_TRUE(SavedAs(document, "/home/ann/small.txt", Joined(model)));
    // Still the one "String not found." from the replace itself: the undos, the redos and the save
    // showed no message.
    EXPECT_EQ(boxes.size(), 1u);
}

// The server is slowed so that 300 ms after the start a search over 20000 lines is still under
// way. The test calls the commands itself and not through Run, because Run would wait for the end.
TEST_F(HostSearchLive, ALongSearchCanBeStoppedAndTheDocumentGoesOn)
{
    const std::string original = Lines(20000);
    CTarnvaleDoc* document = StartAndOpen("/home/ann/slow.txt", original, {"--slow-search", "2"});
    ASSERT_NE(document, nullptr);
    // A find stopped on its way is "not found".
    TEditorSearchCommand* find = Command(document, "omega", 0, 19999, 0, 0);
    document->fBusy = TRUE;
    ASSERT_TRUE(find->Preflight());
    find->DoIt();
    // A condition that is never true makes this a plain delay during which messages are still
    // handled.
    PumpMessagesUntil([] { return false; }, 300);
    EXPECT_TRUE(document->fSearchInProgress);
    EXPECT_TRUE(document->AbortableAsyncInProgress());
    // The abort only asks the host to stop. The search ends with the host's answer, which is why a
    // wait follows and the command may be deleted only after it.
    document->AbortSearch();
    ASSERT_TRUE(WaitForSearch(document, 5000));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "String not found.");
    delete find;
    // A replace all stopped on its way keeps what it replaced, as one undoable change.
    boxes.clear();
    TEditorSearchCommand* all = Command(document, "line", 0, 19999, 0, 0);
    all->SetReplaceMode("LINE");
    document->fBusy = TRUE;
    ASSERT_TRUE(all->Preflight());
    all->DoIt();
    document->PushOnUndoStack(all);
    PumpMessagesUntil([] { return false; }, 300);
    document->AbortSearch();
    ASSERT_TRUE(WaitForSearch(document, 5000));
    const long replaced = document->fReplaceCount;
    // A count strictly between 0 and 20000 proves that the abort came in the middle; at either end
    // the test would show nothing about a partial replace.
    EXPECT_GT(replaced, 0);
    EXPECT_LT(replaced, 20000);
    ASSERT_EQ(document->NextUndoCommand(), all);
    std::vector<std::string> model = Numbered(20000);
    for (long i = 0; i < replaced; ++i)
        model[static_cast<size_t>(i)].replace(0, 4, "LINE");
    ASSERT_TRUE(SavedAs(document, "/home/ann/slow.txt", Joined(model)));
    document->PopUndo();
    all->UndoIt();
    document->PushOnRedoStack(all);
    WaitForUndo(document);
    EXPECT_TRUE(SavedAs(document, "/home/ann/slow.txt", original));
}

// DoIt does not return until the monitor has closed, so everything to be seen of the monitor has
// to be observed from a timer that runs inside its loop. The result is then taken from the
// document and checked level by level: one record for each file, holding its name, error code and
// lines.
TEST_F(HostSearchLive, FindAllListsEveryMatchingLineUnderItsMonitor)
{
    std::vector<std::string> lines = Numbered(3000, "entry %d");
    lines[5] = "caf\xC5 entry";
    CTarnvaleDoc* document = StartAndOpen("/home/ann/list.txt", Joined(lines), {"--slow-search", "1"});
    ASSERT_NE(document, nullptr);
    delete document->fTranslator;
    document->fTranslator = new TRoman8Translator;
    std::string title;
    bool shown = false;
    bool barShown = false;
    QTimer grab;
    onMonitor = [&](CServerProcessMonitor* monitor) {
        title = monitor->GetProcessTitle().GetString();
        // Shown at once, and grabbed as soon as its loop runs, while the host is still scanning.
        monitor->SetShowDelay(0);
        QObject::connect(&grab, &QTimer::timeout, [&shown, &barShown, &grab, monitor] {
            QWidget* w = monitor->GetWidget();
            // The monitor is polled until it is visible and ready. shown becomes true only when
            // the picture was saved, so a failed attempt is repeated at the next tick, 20 ms
            // later.
            if (!shown && w && w->isVisible() && monitor->IsReady()) {
                // The bar stands in the placeholder's place, striped while the host scans.
                const CKWProgressBar* bar = monitor->GetProgressBar();
                barShown = bar && bar->GetWidget() && bar->GetWidget()->isVisible() && bar->IsIndeterminate();
                shown = w->grab().save(QString::fromStdString(ArtifactPath("findall_monitor.png")));
                grab.stop();
            }
        });
        grab.start(20);
    };
    TEditorFindAllCommand command(document);
    command.fSearchText = "entry 1";
    command.fFirstLine = 0;
    command.fLastLine = 2999;
    command.DoIt();
    grab.stop();
    // The timer's handler holds a pointer to the monitor, whose run is over now. Stopping the
    // timer also covers a monitor that was never shown, and disconnecting drops the handler for
    // good.
    QObject::disconnect(&grab, nullptr, nullptr, nullptr);
    EXPECT_EQ(title, std::string("Find All on ") + document->GetUIName().GetString());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(barShown);
    EXPECT_FALSE(document->IsBusy());
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // Taking the result hands it over, so the test frees it. The records looked up below point
    // into it and are valid only while it lives.
    std::unique_ptr<CScriptRecord> result(document->TakeFindAllResult());
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->GetCount(), 1);
    const CScriptRecord* file = RecordAt(result.get(), 0);
    EXPECT_EQ(TextOf(file, "Filename"), "/home/ann/list.txt");
    EXPECT_EQ(NumberOf(file, "ErrorCode"), 0);
    const CScriptRecord* found = RecordOf(file, "Lines");
    ASSERT_NE(found, nullptr);
    // entry 1, 10-19, 100-199, 1000-1999 (line i holds entry i).
    ASSERT_EQ(found->GetCount(), 1 + 10 + 100 + 1000);
    const CScriptRecord* firstLine = RecordAt(found, 0);
    EXPECT_EQ(TextOf(firstLine, "Text"), "entry 1");
    EXPECT_EQ(NumberOf(firstLine, "Line"), 2);
    EXPECT_EQ(NumberOf(firstLine, "LineNumber"), 2);
    const CScriptRecord* lastLine = RecordAt(found, found->GetCount() - 1);
    EXPECT_EQ(TextOf(lastLine, "Text"), "entry 1999");
    EXPECT_EQ(NumberOf(lastLine, "Line"), 2000);

    // The text goes in the host's character set.
    TEditorFindAllCommand accented(document);
    accented.fSearchText = "caf\xE9";
    accented.fFirstLine = 0;
    accented.fLastLine = 2999;
    // The handler above refers to the timer, which is finished with. The second monitor runs
    // without a hook.
    onMonitor = nullptr;
    accented.DoIt();
    result.reset(document->TakeFindAllResult());
    ASSERT_NE(result, nullptr);
    const CScriptRecord* accentedLines = RecordOf(RecordAt(result.get(), 0), "Lines");
    ASSERT_NE(accentedLines, nullptr);
    ASSERT_EQ(accentedLines->GetCount(), 1);
    EXPECT_EQ(NumberOf(RecordAt(accentedLines, 0), "Line"), 6);
}

// A first, short find-all leaves a result in the document; a second one is cancelled from its
// monitor. The first result must survive and the connection must still work.
TEST_F(HostSearchLive, AStoppedFindAllReportsTheCancelAndKeepsTheLastResult)
{
    CTarnvaleDoc* document = StartAndOpen("/home/ann/list.txt", Lines(20000), {"--slow-search", "2"});
    ASSERT_NE(document, nullptr);
    TEditorFindAllCommand quick(document);
    quick.fSearchText = "line 7";
    quick.fFirstLine = 0;
    quick.fLastLine = 99;
    onMonitor = [](CServerProcessMonitor*) {};
    quick.DoIt();
    // The result is looked at but not taken. Taking it would leave the document with nothing to
    // keep, and the later comparison of pointers would lose its sense.
    CScriptRecord* previous = document->fFindAllResult;
    ASSERT_NE(previous, nullptr);
    onMonitor = [](CServerProcessMonitor* monitor) {
        // The click is scheduled before the monitor's loop starts and lands inside it. The slowed
        // search has to last longer than these 300 ms, so that the monitor is still there to be
        // cancelled.
        QTimer::singleShot(300, [monitor] { monitor->ClickDlgItem(IDCANCEL); });
    };
    TEditorFindAllCommand slow(document);
    slow.fSearchText = "line";
    slow.fFirstLine = 0;
    slow.fLastLine = 19999;
    slow.DoIt();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Operation cancelled by user.");
    EXPECT_EQ(document->fFindAllResult, previous);
    EXPECT_FALSE(document->IsBusy());
    // The connection goes on: a find after the cancel is answered.
    boxes.clear();
    TEditorSearchCommand* find = Command(document, "line 50", 0, 99, 0, 0);
    ASSERT_TRUE(Run(find, 60000));
    EXPECT_EQ(document->GetSelection().fStart, (TRCAddress{50, 0}));
    delete find;
}

} // namespace

// The same with the main frame, so that documents open into windows with a view: the document's
// find commands work from the frontmost view's caret and selection, through the shared dialogs.
class HostSearchWindows : public HostSearchLive {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it resets the application, and the frame is then
        // made in that fresh state.
        HostSearchLive::SetUp();
        fFrame = new CMainFrame;
        ASSERT_TRUE(fFrame->LoadFrame(0, WS_OVERLAPPEDWINDOW));
        fSavedMain = GetTarnvaleApp().m_pMainWnd;
        GetTarnvaleApp().m_pMainWnd = fFrame;
        fFrame->GetWidget()->resize(900, 600);
        fFrame->ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        // The order matters: waiting commands point to documents, so they are dropped before the
        // documents close, and the documents close while their frame still exists. The base class
        // calls Restore once more, so a second call must do no harm.
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        fHostDocs.Restore();
        GetTarnvaleApp().m_pMainWnd = fSavedMain;
        GetTarnvaleApp().fExiting = TRUE;   // the frame closes without asking
        fFrame->DestroyWindow();
        HostSearchLive::TearDown();
    }
    // Performs the posted commands as the idle passes do, then waits for the host's answer and
    // shows the messages the answer posted.
    static bool RunPosted(CTarnvaleDoc* document)
    {
        // The loop stops when no command is left; the bound of 50 keeps a command that posts
        // another from running for ever.
        for (int i = 0; i < 50 && GetTarnvaleApp().DispatchCommand(); ++i) {
        }
        // The end of the search is awaited first and the busy flag second, since the document may
        // look free before the search's answer is in.
        const bool answered = WaitForSearch(document) && PumpMessagesUntil([document] { return !document->IsBusy(); }, 20000);
        for (int i = 0; i < 50 && GetTarnvaleApp().DispatchCommand(); ++i) {
        }
        return answered;
    }
    static TEditorCommand* Posted()
    {
        // Looks at the oldest waiting command without removing it, so it is valid only until the
        // queue is dispatched or flushed.
        const CObList& pending = GetTarnvaleApp().CommandQueue().GetPending();
        return pending.IsEmpty() ? nullptr : static_cast<TEditorCommand*>(pending.GetHead());
    }
    static std::vector<long> Selected(CTarnvaleDoc* document)
    {
        // Start row, start column, end row, end column, as a vector so that a failed comparison
        // prints all four.
        long sr = 0, sc = 0, er = 0, ec = 0;
        document->GetSelection(sr, sc, er, ec);
        return {sr, sc, er, ec};
    }

    CMainFrame* fFrame = nullptr;
    CWnd* fSavedMain = nullptr;
};

TEST_F(HostSearchWindows, FindAndReplaceThroughTheDialogOnAHostDocument)
{
    std::vector<std::string> model = Numbered(400, "line %d of the file");
    model[3] = "alpha and alpha";
    model[250] = "an alpha";
    model[2] = "with LOVE";
    model[5] = "Happiness and love";
    CTarnvaleDoc* document = StartAndOpen("/home/ann/dialog.txt", Joined(model));
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->GetFrontmostView(), nullptr);

    // Find: the text typed, forward from the caret; then find next and find previous.
    onDialog = [&](CDialog& d) {
        d.TypeDlgItemText(IDC_SEARCH_TEXT, "of the");
        GrabDialog(d, "search_find_host.png");
        return IDC_SEARCH_FORWARD;
    };
    document->OnFind();
    // The document is busy as soon as the command is posted, before anything has been dispatched.
    EXPECT_TRUE(document->IsBusy());
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(Selected(document), (std::vector<long>{0, 7, 0, 13}));
    // Then the searches from the caret: find next and previous with the dialog's text, and the
    // two fixed words, found in either case on from the selection's end and back from its start.
    const struct {
        const char* name;
        void (CTarnvaleDoc::*search)();
        std::vector<long> selected;
    } searches[] = {
        {"find next", &CTarnvaleDoc::OnFindDown, {1, 7, 1, 13}},
        {"find previous", &CTarnvaleDoc::OnEditFindup, {0, 7, 0, 13}},
        {"find happiness", &CTarnvaleDoc::OnFindHappiness, {5, 0, 5, 9}},
        {"find love backwards", &CTarnvaleDoc::OnFindupLove, {2, 5, 2, 9}},
        {"find love", &CTarnvaleDoc::OnFindLove, {5, 14, 5, 18}},
    };
    for (const auto& s : searches) {
        (document->*s.search)();
        ASSERT_TRUE(RunPosted(document)) << s.name;
        EXPECT_EQ(Selected(document), s.selected) << s.name;
    }
    // The searches for the fixed words must not push the typed text from the front of the recent
    // list, since find next works with the dialog's text.
    EXPECT_EQ(CTarnvaleDoc::fgSearchDialog->fRecentSearches.front().fText.str(), "of the");
    QWidget* view = document->GetFrontmostView()->GetWidget();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->grab().save(QString::fromStdString(DialogArtifactPath("search_found_love_host.png"))));

    // Replace every occurrence in the file, through the dialog in replace mode.
    document->SetSelectionTo(TRCAddress{0, 0});
    onDialog = [&](CDialog& d) {
        // In replace mode the forward button carries the label for replacing, so the same button
        // id is returned below, and the backward button is hidden.
        EXPECT_EQ(std::string(d.GetDlgItemText(IDC_SEARCH_FORWARD)), "&Replace");
        EXPECT_FALSE(d.IsDlgItemVisible(IDC_SEARCH_REVERSE));
        d.TypeDlgItemText(IDC_SEARCH_TEXT, "alpha");
        d.TypeDlgItemText(IDC_SEARCH_REPLACE_TEXT, "omega");
        d.ClickDlgItem(IDC_ENTIRE_FILE);
        GrabDialog(d, "search_replace_host.png");
        return IDC_SEARCH_FORWARD;
    };
    document->OnEditReplace();
    ASSERT_TRUE(RunPosted(document));
    EXPECT_EQ(document->fReplaceCount, 3);
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), "3 occurrences replaced."), boxes.end());
    model[3] = "omega and omega";
    model[250] = "an omega";
    EXPECT_EQ(Fetched(document, 3), model[3]);
    EXPECT_TRUE(SavedAs(document, "/home/ann/dialog.txt", Joined(model)));

    // Cancel posts nothing and leaves the document free.
    onDialog = [](CDialog&) { return IDCANCEL; };
    document->OnFind();
    // A cancelled dialog must also release the busy flag, or the document would refuse further
    // work.
    EXPECT_EQ(Posted(), nullptr);
    EXPECT_FALSE(document->IsBusy()) << document->GetActivityString().GetString();
}

// Only the way from dialog to command is tested: each case opens a dialog, acts in it and looks at
// the command left in the queue, which is never carried out. All cases can therefore share one
// unchanged document.
TEST_F(HostSearchWindows, TheEditingDialogsPostTheCommandsTheyDescribe)
{
    CTarnvaleDoc* document = StartAndOpen("/home/ann/columns.txt", Lines(30));
    ASSERT_NE(document, nullptr);
    const long last = document->GetLineCount() - 1;
    // show calls the document's handler, user runs as the dialog hook while the dialog is up, and
    // check examines the command posted afterwards.
    struct Case {
        const char* name;
        std::function<void(CTarnvaleDoc*)> show;
        std::function<int(CDialog&)> user;
        std::function<void(TEditorCommand*)> check;   // null: nothing is posted
    };
    const Case cases[] = {
        {"go to record 12", [](CTarnvaleDoc* d) { d->OnGotoLine(); },
         [](CDialog& d) {
             d.TypeDlgItemText(IDC_GOTO_NUMBER, "12");
             d.ClickDlgItem(IDOK);
             // OK is clicked so that the dialog's own validation runs, and its result is handed
             // back as the answer of the modal call.
             return d.GetResult();
         },
         [](TEditorCommand* c) {
             auto* go = dynamic_cast<TEditorGotoLineCommand*>(c);
             ASSERT_NE(go, nullptr);
             // The record number stays as typed, counted from 1, unlike the columns in the cases
             // below.
             EXPECT_EQ(go->fLine, 12);
             EXPECT_EQ(go->fTargetClass, kGotoDocumentLine);
         }},
        {"go to nothing", [](CTarnvaleDoc* d) { d->OnGotoLine(); },
         [](CDialog& d) {
             d.TypeDlgItemText(IDC_GOTO_NUMBER, "   ");
             d.ClickDlgItem(IDOK);
             return d.GetResult();
         },
         nullptr},
        {"insert at column 5 of every line", [](CTarnvaleDoc* d) { d->OnColumnInsert(); },
         [](CDialog& d) {
             d.TypeDlgItemText(IDC_COLUMN_TEXT, "XY");
             d.TypeDlgItemText(IDC_COLUMN_TO, "5");
             d.ClickDlgItem(IDOK);
             return d.GetResult();
         },
         [last](TEditorCommand* c) {
             auto* insert = dynamic_cast<TEditorInsertColumnCommand*>(c);
             ASSERT_NE(insert, nullptr);
             EXPECT_EQ(insert->GetFirstLine(), 0);
             EXPECT_EQ(insert->GetLastLine(), last);
             // Column 5 as typed becomes 4, counted from 0. No right margin was entered, which the
             // command holds as -1.
             EXPECT_EQ(insert->GetColumn(), 4);
             EXPECT_EQ(insert->GetRightMargin(), -1);
         }},
        {"insert without a column is refused", [](CTarnvaleDoc* d) { d->OnColumnInsert(); },
         [](CDialog& d) {
             d.TypeDlgItemText(IDC_COLUMN_TEXT, "XY");
             d.ClickDlgItem(IDOK);
             // A refused OK leaves the dialog open. The hook then answers Cancel, so the handler
             // returns and nothing may be posted.
             return d.IsEnded() ? d.GetResult() : IDCANCEL;
         },
         nullptr},
        {"delete columns 3 to 6 with spaces", [](CTarnvaleDoc* d) { d->OnColumnDelete(); },
         [](CDialog& d) {
             d.TypeDlgItemText(IDC_COLUMN_FROM, "3");
             d.TypeDlgItemText(IDC_COLUMN_TO, "6");
             d.ClickDlgItem(IDC_COLUMN_FILL);
             GrabDialog(d, "delete_columns_host.png");
             d.ClickDlgItem(IDOK);
             return d.GetResult();
         },
         [last](TEditorCommand* c) {
             auto* del = dynamic_cast<TEditorDeleteCommand*>(c);
             ASSERT_NE(del, nullptr);
             const CSelectionDescriptor& r = del->GetRange();
             EXPECT_EQ(r.fStart.line, 0);
             EXPECT_EQ(r.fEnd.line, last);
             // Columns 3 to 6, both included, become the range 2 to 6 with an exclusive right
             // bound, which is four columns.
             EXPECT_EQ(r.fLeftBound, 2);
             EXPECT_EQ(r.fRightBound, 6);
             EXPECT_EQ(del->GetFill(), kFillWithSpaces);
         }},
        {"delete without a first column is refused", [](CTarnvaleDoc* d) { d->OnColumnDelete(); },
         [](CDialog& d) {
             d.TypeDlgItemText(IDC_COLUMN_TO, "6");
             d.ClickDlgItem(IDOK);
             return d.IsEnded() ? d.GetResult() : IDCANCEL;
         },
         nullptr},
        {"shift left by 3", [](CTarnvaleDoc* d) { d->OnColumnShift(); },
         [](CDialog& d) {
             d.TypeDlgItemText(IDC_COLUMN_COUNT, "3");
             d.ClickDlgItem(IDC_COLUMN_LEFT);
             d.ClickDlgItem(IDOK);
             return d.GetResult();
         },
         [last](TEditorCommand* c) {
             auto* shift = dynamic_cast<TEditorShiftColumnCommand*>(c);
             ASSERT_NE(shift, nullptr);
             EXPECT_EQ(shift->GetFirstLine(), 0);
             EXPECT_EQ(shift->GetLastLine(), last);
             EXPECT_EQ(shift->GetAmount(), 3);
             EXPECT_EQ(shift->GetDirection(), kShiftLeft);
             // The direction is kept in a static member and so outlives the dialog; 0 is its value
             // after a shift to the left.
             EXPECT_EQ(CTarnvaleDoc::fgLastShiftDirection, 0);
         }},
        {"copy special to the local clipboard", [](CTarnvaleDoc* d) { d->OnCopySpecial(); },
         [](CDialog& d) {
             d.ClickDlgItem(IDC_COPY_LOCAL);
             d.ClickDlgItem(IDOK);
             return d.GetResult();
         },
         [](TEditorCommand* c) { EXPECT_NE(dynamic_cast<TEditorCopyLocalCommand*>(c), nullptr); }},
        {"revert", [](CTarnvaleDoc* d) { d->OnFileRevert(); },
         [](CDialog& d) {
             EXPECT_EQ(std::string(d.GetDlgItemText(IDC_REVERT_QUESTION)),
                       "Discard all changes to file /home/ann/columns.txt? This action cannot be undone.");
             GrabDialog(d, "revert_confirm_host.png");
             d.ClickDlgItem(IDOK);
             return d.GetResult();
         },
         [](TEditorCommand* c) { EXPECT_NE(dynamic_cast<TEditorRevertCommand*>(c), nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        onDialog = c.user;
        c.show(document);
        TEditorCommand* posted = Posted();
        if (!c.check) {
            EXPECT_EQ(posted, nullptr);
        } else {
            ASSERT_NE(posted, nullptr);
            // The target is checked for every posted command before the check that belongs to the
            // case.
            EXPECT_EQ(posted->GetTarget(), document);
            c.check(posted);
        }
        // The command is dropped and not performed, which keeps the document as it was and makes
        // sure that Posted sees the next case's command at the head.
        GetTarnvaleApp().FlushPendingCommands(nullptr);
    }
}
