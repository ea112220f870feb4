/*
 * Tests the command queue, the undo histories and the helpers that commands share. Probe commands
 * write each preflight, do, undo, redo and deletion to fLog, so comparing the whole log checks
 * both order and ownership. Most queue tests post or perform probes through the application and
 * then read its lists, or the stacks of a test document. The helper tests call a probe directly,
 * against a document whose line count, width and cached lines are set by hand. Messages to the
 * user are collected in fShown, and fAnswer supplies the reply.
 */
#include "documents/cmdqueue.h"

#include "documents/cmdqueuetesthelp.h"
#include "documents/commands.h"
#include "documents/doctestapp.h"
#include "text/linegroup.h"
#include "documents/tarnedoc.h"
#include "platform/ui/cmdui.h"
#include "platform/ui/msgbox.h"
#include "resources/dialogs_edit.h"
#include "documents/updatehint.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace cmdqueuetest;

using CommandQueue = TCommandQueueTest<TDocTestApp>;

// Each pass takes one command through preflight, do and deletion before the next begins.
TEST_F(CommandQueue, CommandsPostedTogetherRunNewestFirstOnePerPass)
{
    fApp.PostCommand(Probe("A"));
    fApp.PostCommand(Probe("B"));
    fApp.PostCommand(Probe("C"));
    // More are pending after each of the first two passes.
    EXPECT_TRUE(fApp.DispatchCommand());
    EXPECT_EQ(fLog, (TLog{"preflight C", "do C", "delete C"}));
    EXPECT_TRUE(fApp.DispatchCommand());
    // This pass runs A but returns false because nothing is left; the next finds an empty queue
    // and adds nothing to the log.
    EXPECT_FALSE(fApp.DispatchCommand());
    EXPECT_FALSE(fApp.DispatchCommand());
    EXPECT_EQ(fLog, (TLog{"preflight C", "do C", "delete C", "preflight B", "do B", "delete B", "preflight A",
                          "do A", "delete A"}));
}

TEST_F(CommandQueue, AWaitingPreflightBlocksLaterCommandsUntilItIsReady)
{
    TProbe* waiting = Probe("wait", &fDoc);
    // Two waits mean three preflight entries: the first pass and the second are told to wait, and
    // the third finds the command ready.
    waiting->fWaits = 2;
    fApp.PostCommand(waiting);
    EXPECT_TRUE(fApp.DispatchCommand());
    EXPECT_EQ(waiting->GetState(), kcsWaiting);
    fApp.PostCommand(Probe("later"));
    EXPECT_TRUE(fApp.DispatchCommand());   // asked again; still waiting, "later" not started
    EXPECT_EQ(fLog, (TLog{"preflight wait", "preflight wait"}));
    // Still true, because "later" is pending after the waiting command has been performed.
    EXPECT_TRUE(fApp.DispatchCommand());   // ready now: performed; "later" still pending
    EXPECT_FALSE(fApp.DispatchCommand());
    EXPECT_EQ(fLog, (TLog{"preflight wait", "preflight wait", "preflight wait", "do wait", "delete wait",
                          "preflight later", "do later", "delete later"}));
}

TEST_F(CommandQueue, AbortingTouchesOnlyTheCurrentCommandOfThatDocument)
{
    TProbe* waiting = Probe("wait", &fDoc);
    waiting->fWaits = 5;
    fApp.PostCommand(waiting);
    fApp.DispatchCommand();
    // The current command belongs to fDoc, so an abort for another document must leave it in
    // place.
    fApp.AbortCurrentCommand(&fOther);
    EXPECT_EQ(fApp.fCurrentCommand, waiting);
    // The test begins the set-up itself, in place of a preflight that would have done so; the
    // abort has to end it.
    fDoc.BeginCacheSetup();
    fApp.AbortCurrentCommand(&fDoc);
    EXPECT_EQ(fApp.fCurrentCommand, nullptr);
    EXPECT_EQ(fLog.back(), "delete wait");
    // The cache set-up its preflight began does not outlive the command.
    EXPECT_EQ(fDoc.fCacheSetupState, kcsNone);
    EXPECT_FALSE(fApp.DispatchCommand());
}

// A refusal makes sense only while lines are awaited. A ready command and one whose preflight
// never began keep their state.
TEST_F(CommandQueue, AbortPreflightRefusesOnlyAWaitingCommand)
{
    struct {
        etCommandState before, after;
    } cases[] = {{kcsWaiting, kcsRefused}, {kcsReady, kcsReady}, {kcsConstructed, kcsConstructed}};
    for (const auto& c : cases) {
        TProbe probe(&fLog, "p");
        probe.fWaits = c.before == kcsWaiting ? 1 : 0;
        // The constructed case skips Preflight; the other two reach waiting or ready according to
        // fWaits.
        if (c.before != kcsConstructed)
            probe.Preflight();
        EXPECT_EQ(probe.GetState(), c.before);
        probe.AbortPreflight();
        EXPECT_EQ(probe.GetState(), c.after);
    }
}

TEST_F(CommandQueue, FlushingPendingCommandsMatchesTheirDocument)
{
    fApp.PostCommand(Probe("doc1", &fDoc));
    fApp.PostCommand(Probe("other", &fOther));
    fApp.PostCommand(Probe("doc2", &fDoc));
    fApp.FlushPendingCommands(&fDoc);
    // The pending list is walked from its head, so the newest matching command is deleted first.
    EXPECT_EQ(fLog, (TLog{"delete doc2", "delete doc1"}));
    EXPECT_EQ(fApp.fPendingCommands.GetCount(), 1);
    fApp.FlushPendingCommands(nullptr);
    EXPECT_TRUE(fApp.fPendingCommands.IsEmpty());
}

TEST_F(CommandQueue, ADocumentThatGoesTakesItsQueuedCommandsWithIt)
{
    {
        // The inner scope destroys the document before the checks, with one of its commands
        // current and another pending.
        TTestDoc doc;
        TProbe* waiting = Probe("waiting", &doc);
        waiting->fWaits = 5;
        fApp.PostCommand(waiting);
        fApp.DispatchCommand();
        fApp.PostCommand(Probe("pending", &doc));
        fApp.PostCommand(Probe("unrelated", &fOther));
    }
    // The current command goes before the pending one. The command for fOther is neither run nor
    // deleted, and is the one still counted below.
    EXPECT_EQ(fLog, (TLog{"preflight waiting", "delete waiting", "delete pending"}));
    EXPECT_EQ(fApp.fCurrentCommand, nullptr);
    EXPECT_EQ(fApp.fPendingCommands.GetCount(), 1);
}

TEST_F(CommandQueue, PostingAnUndoableCommandEmptiesTheRedoHistoriesItCouldConflictWith)
{
    // One redo entry in each of three places shows which histories a post reaches.
    fDoc.PushOnRedoStack(Probe("docRedo", &fDoc, 1));
    fOther.PushOnRedoStack(Probe("otherRedo", &fOther, 1));
    fApp.PlaceOnRedoQueue(Probe("appRedo", nullptr, 1));

    // Not undoable (copy, go to line): redo stays possible.
    fApp.PostCommand(Probe("copy", &fDoc, 0));
    EXPECT_NE(fDoc.NextRedoCommand(), nullptr);
    EXPECT_FALSE(fApp.fRedoQueue.IsEmpty());

    // Undoable: the application's redo queue and the target's stack are emptied before it runs.
    fApp.PostCommand(Probe("delete", &fDoc, 1));
    EXPECT_EQ(fDoc.NextRedoCommand(), nullptr);
    EXPECT_TRUE(fApp.fRedoQueue.IsEmpty());
    // The other document's redo stack survives, since a change to fDoc cannot conflict with it.
    EXPECT_NE(fOther.NextRedoCommand(), nullptr);
    // Both deletions happen at posting: no command has been dispatched, so the log has no
    // preflight entry.
    EXPECT_EQ(fLog, (TLog{"delete appRedo", "delete docRedo"}));
}

// Each row names where the probe must end up, which depends on its document and on its undoable
// flag once DoIt is over.
TEST_F(CommandQueue, PerformedCommandsGoToTheirUndoHistoryOrAreDeleted)
{
    struct {
        const char* name;
        bool withDoc;
        int undoable;
        bool clearOnDo;
        const char* where;   // "doc", "app" or "deleted"
    } cases[] = {
        {"docCmd", true, 1, false, "doc"},
        {"appCmd", false, 1, false, "app"},
        {"plain", true, 0, false, "deleted"},
        {"cleared", true, 1, true, "deleted"},   // DoIt gave up undo: the flag is read after DoIt
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fLog.clear();
        TProbe* probe = Probe(c.name, c.withDoc ? &fDoc : nullptr, c.undoable);
        probe->fClearOnDo = c.clearOnDo;
        fApp.PerformCommand(probe);
        std::string where = "deleted";
        // Probes from earlier rows remain in the histories, so the head is compared with this
        // probe; a check for a non-empty history would pass wrongly.
        if (fDoc.NextUndoCommand() == probe)
            where = "doc";
        else if (!fApp.fUndoQueue.IsEmpty() && fApp.fUndoQueue.GetHead() == probe)
            where = "app";
        EXPECT_EQ(where, c.where);
        // The two sides must agree: a deleted probe logs its deletion last, and a kept one must
        // not have logged it.
        EXPECT_EQ(fLog.back() == std::string("delete ") + c.name, std::string(c.where) == "deleted");
    }
}

TEST_F(CommandQueue, AnErrorFromDoItIsShownAndDiscardsEveryPendingCommand)
{
    fApp.PostCommand(Probe("pendingOther", &fOther));
    // The failing command is undoable, so the empty undo stack below shows that the error kept it
    // out, not its flag.
    TProbe* failing = Probe("fail", &fDoc, 1);
    failing->fDoThrows = [] { throw CEditError(yeCommandFailed, 0, scoNothing, nullptr); };
    fApp.PostCommand(failing);
    EXPECT_FALSE(fApp.DispatchCommand());
    EXPECT_TRUE(fApp.fPendingCommands.IsEmpty());
    EXPECT_EQ(fDoc.NextUndoCommand(), nullptr);
    ASSERT_EQ(fShown.size(), 1u);
    // Perform drops the failed command before the pending ones; a failure in preflight does it the
    // other way round.
    EXPECT_EQ(fLog, (TLog{"preflight fail", "do fail", "delete fail", "delete pendingOther"}));
    EXPECT_EQ(fApp.GetLastError(FALSE).fType, yeCommandFailed);
}

// An edit error and a lack of memory take different handlers in Dispatch but must leave the same
// state behind.
TEST_F(CommandQueue, FailuresDuringPreflightDropTheCommandAndThePendingOnes)
{
    std::function<void()> throwers[] = {
        [] { throw CEditError(yeCommandFailed, 0, scoNothing, nullptr); },
        [] { throw std::bad_alloc(); },
    };
    for (auto& thrower : throwers) {
        fLog.clear();
        fShown.clear();
        // Posted first, so that the failing command is at the head and this one is still pending
        // when it throws.
        fApp.PostCommand(Probe("pending"));
        TProbe* failing = Probe("fail", &fDoc);
        failing->fPreflightThrows = thrower;
        fApp.PostCommand(failing);
        EXPECT_FALSE(fApp.DispatchCommand());
        EXPECT_EQ(fApp.fCurrentCommand, nullptr);
        EXPECT_TRUE(fApp.fPendingCommands.IsEmpty());
        // There is no "do" entry, because a command whose preflight throws is never performed.
        EXPECT_EQ(fLog, (TLog{"preflight fail", "delete pending", "delete fail"}));
        EXPECT_EQ(fShown.size(), 1u);   // the error, or the memory warning
    }
}

// The error reported beforehand must be gone after a command that succeeds, or it would be taken
// for that command's own.
TEST_F(CommandQueue, PerformClearsTheLastErrorFirst)
{
    fApp.ReportEditError(CEditError(yeCommandFailed, 0, scoNothing, nullptr), mdoShowNow);
    fApp.PerformCommand(Probe("ok"));
    EXPECT_EQ(fApp.GetLastError(FALSE).fType, yeNoError);
}

TEST_F(CommandQueue, UndoTakesTheDocumentStackFirstThenTheApplicationQueue)
{
    // The application's command is placed first and the document's second, but order of placing
    // does not decide: the document's stack is asked first.
    fApp.PlaceOnUndoQueue(Probe("app", nullptr, 1));
    fApp.PlaceOnUndoQueue(Probe("doc", &fDoc, 1));

    Queue().Undo(&fDoc);
    EXPECT_EQ(fDoc.NextUndoCommand(), nullptr);
    ASSERT_NE(fDoc.NextRedoCommand(), nullptr);
    // The document's stack is empty now: the application's queue is next, and leaves it.
    Queue().Undo(&fDoc);
    EXPECT_TRUE(fApp.fUndoQueue.IsEmpty());
    EXPECT_EQ(fApp.fRedoQueue.GetCount(), 1);
    EXPECT_EQ(fLog, (TLog{"undo doc", "undo app"}));

    // Redo puts them back where they came from.
    Queue().Redo(&fDoc);
    // The first redo emptied the document's redo stack, so this one falls through to the
    // application's queue.
    Queue().Redo(&fDoc);
    EXPECT_NE(fDoc.NextUndoCommand(), nullptr);
    EXPECT_EQ(fApp.fUndoQueue.GetCount(), 1);
    EXPECT_EQ(fLog, (TLog{"undo doc", "undo app", "redo doc", "redo app"}));
}

// Both fQuiet and fAllowed must hold for a host document, and neither matters when fServer is 0. A
// refused undo leaves the probe on its stack.
TEST_F(CommandQueue, UndoWaitsForAHostDocumentThatIsNotReady)
{
    struct {
        int quiet;
        BOOL allowed;
        int server;
        bool undone;
    } cases[] = {
        {0, TRUE, 1, false},   // line requests outstanding
        {1, FALSE, 1, false},  // busy, resyncing or a script runs
        {0, FALSE, 0, true},   // a local document answers at once
        {1, TRUE, 1, true},
    };
    for (const auto& c : cases) {
        fLog.clear();
        TTestDoc doc;
        doc.fQuiet = c.quiet;
        doc.fAllowed = c.allowed;
        doc.fServer = c.server;
        TProbe* probe = Probe("edit", &doc, 1);
        doc.PushOnUndoStack(probe);
        EXPECT_EQ(probe->UndoReady(), c.undone ? TRUE : FALSE);
        Queue().Undo(&doc);
        EXPECT_EQ(doc.NextUndoCommand() == nullptr, c.undone);
        // An empty log shows that UndoIt was not even called, beyond the command having stayed on
        // the stack.
        EXPECT_EQ(fLog.empty(), !c.undone);
        // The probe sits on the undo or the redo stack depending on the row, so both are flushed
        // to delete it.
        doc.FlushUndoStack();
        doc.FlushRedoStack();
    }
}

// The flag is cleared inside UndoIt, so the command must be deleted and not moved to the redo
// stack.
TEST_F(CommandQueue, AnUndoThatGivesUpUndoDeletesTheCommand)
{
    TProbe* probe = Probe("once", &fDoc, 1);
    probe->fClearOnUndo = true;
    fDoc.PushOnUndoStack(probe);
    Queue().Undo(&fDoc);
    EXPECT_EQ(fDoc.NextRedoCommand(), nullptr);
    EXPECT_EQ(fLog, (TLog{"undo once", "delete once"}));
}

TEST_F(CommandQueue, TheHistoriesHaveNoDepthLimit)
{
    const int count = 300;
    // The names run from c0 to c299. Undo starts with the newest, so the last entry must be c0,
    // which proves that the oldest was not dropped.
    for (int i = 0; i < count; ++i)
        fApp.PerformCommand(Probe(std::string(1, 'c').append(std::to_string(i)), &fDoc, 1));
    EXPECT_EQ(fDoc.fUndoStack.GetCount(), count);
    for (int i = 0; i < count; ++i)
        Queue().Undo(&fDoc);
    EXPECT_EQ(fDoc.fRedoStack.GetCount(), count);
    EXPECT_EQ(fLog.back(), "undo c0");
}

TEST_F(CommandQueue, RemovingFromTheUndoQueuesAndDisablingUndo)
{
    TProbe* replace = Probe("replace", nullptr, 1);
    fApp.PlaceOnUndoQueue(replace);
    EXPECT_TRUE(fApp.RemoveFromUndoQueues(replace));
    // The second call finds nothing, since the first unlinked the command without deleting it.
    // That is why the test deletes it itself.
    EXPECT_FALSE(fApp.RemoveFromUndoQueues(replace));
    delete replace;

    fApp.PlaceOnUndoQueue(Probe("u", nullptr, 1));
    fApp.PlaceOnRedoQueue(Probe("r", nullptr, 1));
    fApp.GlobalDisableUndo();
    EXPECT_TRUE(fApp.fUndoQueue.IsEmpty());
    EXPECT_TRUE(fApp.fRedoQueue.IsEmpty());
}

// --- The shared helpers of the commands --------------------------------------------------------------

TEST_F(CommandQueue, PreflightRangeAsksForBothEndLinesAsPriorityRequests)
{
    TProbe probe(&fLog, "range", &fDoc);
    // An empty document needs no lines.
    EXPECT_TRUE(probe.PreflightRange({0, 0}, {5, 0}));
    EXPECT_TRUE(fDoc.fRequests.empty());
    // The cache set-up begins even when there are no lines to ask for.
    EXPECT_EQ(fDoc.fCacheSetupState, kcsSetup);

    // Ten lines are rows 0 to 9, so end row 40 becomes 9.
    fDoc.fLines = 10;
    fDoc.fCached[2] = TCoreRorudLine("two");
    // The last row lies beyond the document: the last line is asked for instead; both requests
    // are made even though the first line is cached.
    EXPECT_FALSE(probe.PreflightRange({2, 0}, {40, 3}));
    EXPECT_EQ(fDoc.fRequests, (std::vector<TTestDoc::TRequest>{{2, 1, 1}, {9, 1, 1}}));
    fDoc.fCached[9] = TCoreRorudLine("nine");
    // With rows 2 and 9 both cached the same call now succeeds.
    EXPECT_TRUE(probe.PreflightRange({2, 0}, {40, 3}));
}

// Deleting across rows joins the start of the first line to the rest of the last. The new length
// is start column + end line's length - end column, with the end column capped at that length, and
// must not exceed the width.
TEST_F(CommandQueue, DeletionOKKeepsTheJoinedLineWithinTheTextWidth)
{
    TProbe probe(&fLog, "delete", &fDoc);
    fDoc.fLines = 10;
    fDoc.fWidth = 10;
    fDoc.fCached[4] = TCoreRorudLine("abcdefgh");   // 8 characters
    struct {
        CSelectionDescriptor range;
        int ok;
    } cases[] = {
        {CSelectionDescriptor(1, 0, 4, 2, 0, -1), TRUE},    // from column 0
        {CSelectionDescriptor(1, 3, 1, 7, 0, -1), TRUE},    // one row
        {CSelectionDescriptor(1, 3, 9, 0, 0, -1), TRUE},    // to the last line
        {CSelectionDescriptor(1, 3, 4, 1, 2, 6), TRUE},     // a rectangle
        {CSelectionDescriptor(1, 4, 4, 2, 0, -1), TRUE},    // 4 + 8 - 2 = 10
        {CSelectionDescriptor(1, 5, 4, 2, 0, -1), FALSE},   // 11
        {CSelectionDescriptor(1, 5, 4, 20, 0, -1), TRUE},   // end beyond the line: 5 + 8 - 8
        {CSelectionDescriptor(1, 5, 3, 2, 0, -1), FALSE},   // end line not cached
    };
    for (const auto& c : cases)
        EXPECT_EQ(probe.DeletionOK(c.range), c.ok) << c.range.fStart.column << " " << c.range.fEnd.line;
}

TEST_F(CommandQueue, PrepareDisplayUpdateTellsTheViewsWhatChanged)
{
    TProbe probe(&fLog, "edit", &fDoc);
    using H = TTestDoc::THint;
    struct {
        long first, oldCount, newCount;
        std::vector<H> hints;
    } cases[] = {
        {5, 3, 3, {{kHintLinesChanged, 5, 3}}},
        {5, 4, 1, {{kHintLinesChanged, 5, 1}, {kHintLinesDeleted, 6, 3}}},
        {5, 1, 4, {{kHintLinesChanged, 5, 1}, {kHintLinesInserted, 6, 3}}},
    };
    for (const auto& c : cases) {
        fDoc.fHints.clear();
        probe.PrepareDisplayUpdate(c.first, c.oldCount, c.newCount);
        EXPECT_EQ(fDoc.fHints, c.hints);
    }
}

// With three lines the valid rows are 0 to 2. A stream may end at row 3, column 0, the position
// after the last line, but a rectangle must end on a real row and keeps its end column.
TEST_F(CommandQueue, PinSelectionToValidRangeClipsToTheDocument)
{
    TProbe probe(&fLog, "pin", &fDoc);
    fDoc.fLines = 3;
    fDoc.fCached[1] = TCoreRorudLine("abc");
    struct {
        CSelectionDescriptor in;
        TRCAddress start, end;
    } cases[] = {
        // A stream past the end ends just after the last line.
        {CSelectionDescriptor(1, 1, 7, 2, 0, -1), {1, 1}, {3, 0}},
        // A stream end column past the line's end is pulled back (no language: to the line end).
        {CSelectionDescriptor(1, 1, 1, 9, 0, -1), {1, 1}, {1, 3}},
        // A rectangle past the end stops at the last line.
        {CSelectionDescriptor(1, 1, 7, 2, 1, 2), {1, 1}, {2, 2}},
    };
    for (const auto& c : cases) {
        // The method changes its argument in place, so each row works on a copy.
        CSelectionDescriptor range = c.in;
        probe.PinSelectionToValidRange(range);
        EXPECT_EQ(range.fStart, c.start);
        EXPECT_EQ(range.fEnd, c.end);
    }
}

TEST_F(CommandQueue, WithoutMemoryForTheUndoCopyTheUserChoosesToGoOnWithoutUndo)
{
    class TLocalDoc : public TTestDoc {
    public:
        // A refused copy stands for running out of memory, without having to use any up.
        BOOL CopyRangeToLineGroup(TUndoLineGroup*, TRCAddress, TRCAddress) override { return FALSE; }
    };
    // OK continues and gives up the histories; Cancel stops the operation and leaves them as they
    // were.
    struct {
        int answer;
        int result;
        bool historyKept;
    } cases[] = {{IDOK, TRUE, false}, {IDCANCEL, FALSE, true}};
    for (const auto& c : cases) {
        TLocalDoc doc;
        // Makes the document local, since only then is a copy of the text needed for undo.
        doc.fServer = 0;
        // An unrelated entry in the application's queue shows whether the histories were emptied.
        fApp.PlaceOnUndoQueue(Probe("earlier", nullptr, 1));
        fAnswer = c.answer;
        fShown.clear();
        TProbe probe(&fLog, "paste", &doc, 1);
        TUndoLineGroup* group = nullptr;
        EXPECT_EQ(probe.SafeUndoSetup(IDS_UNDO_WARNING_NO_MEMORY, IDS_UNDO_BUTTON_PASTE,
                                      CSelectionDescriptor(0, 1, 2, 0, 0, -1), &group),
                  c.result);
        EXPECT_EQ(group, nullptr);
        // The probe loses its undoable flag on either answer, as no copy exists to restore from.
        EXPECT_FALSE(probe.IsUndoable());
        EXPECT_EQ(fShown, std::vector<std::string>{
                              "There will not be enough memory to undo this operation. Continue without UNDO?"});
        // Going on without undo empties every undo history.
        EXPECT_EQ(!fApp.fUndoQueue.IsEmpty(), c.historyKept);
        // Clears what the cancelled row left, which would otherwise outlast the loop.
        fApp.FlushUndoQueue();
    }
}

// For a host document the set-up succeeds with no group and no question, so a null group alone
// does not mean failure; the return value decides.
TEST_F(CommandQueue, SafeUndoSetupNeedsNoCopyOfAHostDocument)
{
    TProbe probe(&fLog, "delete", &fDoc, 1);
    TUndoLineGroup* group = nullptr;
    EXPECT_TRUE(probe.SafeUndoSetup(IDS_UNDO_WARNING_NO_MEMORY, IDS_UNDO_BUTTON_DELETE,
                                    CSelectionDescriptor(0, 0, 2, 0, 0, -1), &group));
    EXPECT_EQ(group, nullptr);
    EXPECT_TRUE(fShown.empty());
}

} // namespace
