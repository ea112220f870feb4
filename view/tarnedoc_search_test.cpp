// Searching a host document against a connection whose other end the test plays: the search
// request as the host receives it, the handling of find and replace replies (also late, refused
// or spoiled ones), the undo history of replaces, and interrupting.
#include "documents/cacheman.h"
#include "documents/finddlg.h"
#include "documents/cmdsearch.h"
#include "view/hostdoctesthelp.h"
#include "documents/tarnedoc.h"
#include "documents/hostdocfixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace conntest;

namespace {

// Each test plays the host. It opens a document with OpenWith, builds a command with Find, starts
// it with Run, takes the request the document sent with Next, and answers under that request's
// tracking number with ReplyAndWait. The number ties a reply to its request, so a reply made up
// without a request borrows the document's own number from Tracking.
class HostSearch : public THostDocTest {
protected:
    void TearDown() override
    {
        // Queued commands refer to a document, so they are dropped before the base fixture is
        // taken down.
        GetEditorApp().FlushPendingCommands(nullptr);
        THostDocTest::TearDown();
    }

    // Opens a file of the given lines (all cached); every request on the way is answered.
    CTarnvaleDoc* OpenWith(const std::vector<std::string>& lines)
    {
        // Any failure on the way gives null instead of a half-opened document, which is why each
        // test asserts on the result before using it.
        CTarnvaleDoc* document = Open("/home/ann/work.txt");
        if (!document)
            return nullptr;
        // The open request has to be taken first, because the reply must carry its tracking
        // number.
        TRequest open = Next();
        std::vector<TTag> tags = {TextTag(tagFileHandle, kHandle), IntTag(tagDocumentWidth, 80),
                                  TextTag(tagPathName, "/home/ann/work.txt"),
                                  IntTag(tagTotalLines, static_cast<int32_t>(lines.size()))};
        if (!ReplyAndWait(Tagged(txOpenFile, open.tracking(), tags),
                          [document] { return document->GetDocState() == kdsOpenOnRemote; }))
            return nullptr;
        // The lines are sent only once the document is open on the host. Tests that look at the
        // cache rely on their being there.
        AnswerLineRequests(lines);
        PumpMessagesUntil([document] { return !document->IsBusy(); }, 2000);
        return document;
    }
    // A command as the find commands build it; busy as posting makes the document.
    static TEditorSearchCommand* Find(CTarnvaleDoc* document, const char* text, int32_t first, int32_t last,
                                      int32_t reverse = 0)
    {
        // Without a dialog, the command's fields are filled in by hand. A find stays the caller's
        // to delete, while Run hands a replace to the undo history, after which the tests no
        // longer delete it.
        auto* command = new TEditorSearchCommand(document, nullptr);
        command->fSearchText = text;
        // Lines count from 0 and the last one is included: 0 to 49 covers a file of 50 lines.
        command->fFirstLine = first;
        command->fLastLine = last;
        command->fReverse = reverse;
        // The command does not go through the queue here, so the busy mark is set by hand. The
        // tests then wait for it to go away as the sign that the reply was handled.
        command->MarkPosted();
        return command;
    }
    // Runs the command as the queue does: preflight, DoIt, and the undo history for a replace.
    static void Run(TEditorSearchCommand* command)
    {
        // A failed ASSERT returns from Run only, before anything is sent, and the calling test
        // goes on. It also requires that Run return void.
        ASSERT_TRUE(command->Preflight());
        command->DoIt();
        // Only replaces are undoable. The command enters the history before the test answers, so a
        // reply that changed nothing has to take it off again.
        if (command->IsUndoable())
            command->GetTarget()->PushOnUndoStack(command);
    }
    // The interrupt request carries this number too, as the interrupt test checks.
    DWORD Tracking(CTarnvaleDoc* document) { return document->GetDefaultTracker()->GetTrackingID(); }
    static bool OnUndoStack(CTarnvaleDoc* document, TEditorCommand* command)
    {
        return document->fUndoStack.Find(command) != nullptr;
    }
};

// Runs one find per case on the same document and compares the tags of the request. Each case is
// answered with a match, so that the document is free again for the next one.
TEST_F(HostSearch, TheRequestCarriesTheTagsOfTheCommand)
{
    CTarnvaleDoc* document = OpenWith(Numbered(50));
    ASSERT_NE(document, nullptr);
    struct TCase {
        const char* name;
        std::function<void(TEditorSearchCommand*)> set;
        std::vector<std::pair<int32_t, int32_t>> has;   // tag, value
        std::vector<int32_t> hasNot;
    };
    // The line count includes both ends in either direction: 40 back to 10 gives 40 - 10 + 1 = 31,
    // and 0 to 49 gives 50. The direction is sent even when it is 0, but an option that is off has
    // no tag at all, and a last column of -1 leaves out its tag.
    const std::vector<TCase> cases = {
        {"backward from 40 to 10", [](TEditorSearchCommand* c) { c->fFirstLine = 40, c->fLastLine = 10, c->fReverse = 1; },
         {{tagFirstLine, 40}, {tagLineCount, 31}, {tagSearchReverse, 1}}, {tagStartColumn, tagEndColumn, tagReplaceString}},
        {"forward with columns", [](TEditorSearchCommand* c) { c->fStartColumn = 4, c->fEndColumn = 9; },
         {{tagLineCount, 50}, {tagSearchReverse, 0}, {tagStartColumn, 4}, {tagEndColumn, 9}}, {}},
        {"column range without a last column",
         [](TEditorSearchCommand* c) { c->fColumnsLimited = 1, c->fFirstColumn = 3, c->fLastColumn = -1; },
         {{tagFirstSearchColumn, 3}}, {tagLastSearchColumn}},
        {"column range", [](TEditorSearchCommand* c) { c->fColumnsLimited = 1, c->fFirstColumn = 3, c->fLastColumn = 12; },
         {{tagFirstSearchColumn, 3}, {tagLastSearchColumn, 12}}, {}},
        {"options",
         [](TEditorSearchCommand* c) { c->fIgnoreCase = 1, c->fSmart = 1, c->fMatchPattern = 1, c->fRegularExpression = 1; },
         {{tagIgnoreCase, 1}, {tagSmartSearch, 1}, {tagMatchPattern, 1}, {tagRegularExpression, 1}}, {}},
        {"no options", [](TEditorSearchCommand*) {}, {}, {tagIgnoreCase, tagSmartSearch, tagMatchPattern, tagRegularExpression,
                                                         tagFirstSearchColumn, tagLastSearchColumn}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TEditorSearchCommand* command = Find(document, "line", 0, 49);
        c.set(command);
        Run(command);
        TRequest request = Next();
        // An ASSERT, since the tag checks below mean nothing for another kind of request.
        ASSERT_EQ(request.code(), txSearchReplace);
        EXPECT_EQ(request.Text(tagFileHandle), kHandle);
        EXPECT_EQ(request.Text(tagSearchString), "line");
        for (auto [tag, value] : c.has)
            EXPECT_EQ(request.Int(tag), value) << "tag " << tag;
        // Int gives -999 for a tag that the request does not hold, which tells a missing tag from
        // one sent as 0.
        for (int32_t tag : c.hasNot)
            EXPECT_EQ(request.Int(tag), -999) << "tag " << tag;
        // Both hold only while the reply is outstanding, so they are checked before the test
        // answers.
        EXPECT_TRUE(document->fSearchInProgress);
        EXPECT_EQ(document->GetActivityString(), "Searching...");
        ASSERT_TRUE(ReplyAndWait(Tagged(txSearchReplace, request.tracking(),
                                        {IntTag(tagFoundLine, 7), IntTag(tagFoundColumn, 2), IntTag(tagFoundLength, 4)}),
                                 [document] { return !document->IsBusy(); }));
        delete command;
    }
}

TEST_F(HostSearch, AFindReplySelectsTheMatchOrTellsWhyNot)
{
    CTarnvaleDoc* document = OpenWith(Numbered(20));
    ASSERT_NE(document, nullptr);
    // The failing cases must leave the selection exactly as it was here.
    const CSelectionDescriptor before = document->GetSelection();
    struct TCase {
        const char* name;
        std::vector<TTag> reply;
        bool selected;
        const char* box;      // message box shown, or null
        const char* posted;   // message posted, or null
    };
    // The case that finds something comes last because it moves the selection, and the others
    // compare theirs with the one taken before the loop.
    const std::vector<TCase> cases = {
        {"not found", {IntTag(tagErrorCode, 26)}, false, "String not found.", nullptr},
        {"host error", {IntTag(tagErrorCode, 27), TextTag(tagErrorText, "bad pattern")}, false, "bad pattern", nullptr},
        {"no length", {IntTag(tagFoundLine, 3), IntTag(tagFoundColumn, 1)}, false, nullptr,
         "Find return is missing a required field."},
        {"found", {IntTag(tagFoundLine, 12), IntTag(tagFoundColumn, 5), IntTag(tagFoundLength, 2)}, true, nullptr, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes and queued commands left by the previous case would spoil the counts of exactly
        // one below.
        fBoxes.texts.clear();
        GetEditorApp().FlushPendingCommands(nullptr);
        TEditorSearchCommand* command = Find(document, "ne 1", 0, 19);
        Run(command);
        TRequest request = Next();
        // The document must become free after every kind of reply, including an error and a reply
        // with a missing field.
        ASSERT_TRUE(ReplyAndWait(Tagged(txSearchReplace, request.tracking(), c.reply),
                                 [document] { return !document->IsBusy(); }));
        EXPECT_FALSE(document->fSearchInProgress);
        const CSelectionDescriptor now = document->GetSelection();
        if (c.selected) {
            // The end is the column after the match: column 5 with length 2 gives 12,5 to 12,7.
            EXPECT_EQ(now.fStart, (TRCAddress{12, 5}));
            EXPECT_EQ(now.fEnd, (TRCAddress{12, 7}));
            EXPECT_EQ(document->GetLastSearchString(), "ne 1");
        } else {
            EXPECT_EQ(now.fStart, before.fStart);
            EXPECT_EQ(now.fEnd, before.fEnd);
        }
        if (c.box) {
            ASSERT_EQ(fBoxes.texts.size(), 1u);
            EXPECT_EQ(fBoxes.texts[0], c.box);
        } else {
            EXPECT_TRUE(fBoxes.texts.empty());
        }
        if (c.posted) {
            ASSERT_EQ(PostedMessages().size(), 1u);
            EXPECT_EQ(PostedMessages()[0], c.posted);
        }
        delete command;
    }
}

// A replace is on the undo stack while it waits for its answer. The reply decides whether it
// stays: a refusal, or an error before the first replacement, takes it off, while an error after
// some replacements keeps it.
TEST_F(HostSearch, ReplaceRepliesKeepOnlyReplacesThatChangedSomethingOnTheUndoStack)
{
    CTarnvaleDoc* document = OpenWith(Numbered(20));
    ASSERT_NE(document, nullptr);
    struct TCase {
        const char* name;
        std::vector<TTag> reply;
        bool kept;
        const char* posted;   // or null
        const char* box;      // or null
        // Both are -1 where no range is to be checked.
        int32_t first, count; // update range of a kept command
    };
    const std::vector<TCase> cases = {
        {"replaced three lines",
         {IntTag(tagReplaceCount, 4), IntTag(tagChangedFirstLine, 2), IntTag(tagChangedLastLine, 4),
          IntTag(tagFoundLine, 4), IntTag(tagFoundColumn, 0), IntTag(tagFoundLength, 3)},
         true, "4 occurrences replaced.", nullptr, 2, 3},
        {"replaced one", {IntTag(tagReplaceCount, 1), IntTag(tagChangedFirstLine, 6), IntTag(tagChangedLastLine, 6)},
         true, "Replace return is missing replacement location info.", nullptr, 6, 1},
        // The host answered without an error and keeps an (empty) unit: the command stays.
        {"nothing to replace", {IntTag(tagReplaceCount, 0)}, true, nullptr, "String not found.", -1, -1},
        {"long line after two", {IntTag(tagErrorCode, 4), IntTag(tagStopLine, 9), IntTag(tagReplaceCount, 2),
                                 IntTag(tagChangedFirstLine, 1), IntTag(tagChangedLastLine, 8)},
         true, "Line 10 would be too long. 2 occurrences replaced.", nullptr, 1, 8},
        {"long line first", {IntTag(tagErrorCode, 4), IntTag(tagStopLine, 3), IntTag(tagReplaceCount, 0)}, false,
         "Line 4 would be too long. No occurrences replaced.", nullptr, -1, -1},
        {"refused by the host", {IntTag(tagErrorCode, 47)}, false, "Can't do reverse replace. (Server error 47)", nullptr,
         -1, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        fBoxes.texts.clear();
        GetEditorApp().FlushPendingCommands(nullptr);
        TEditorSearchCommand* command = Find(document, "line", 0, 19);
        command->SetReplaceMode("LINE");
        Run(command);
        // Checked before the answer, so that a missing command afterwards is known to be the
        // reply's doing.
        ASSERT_TRUE(OnUndoStack(document, command));
        TRequest request = Next();
        EXPECT_EQ(request.Text(tagReplaceString), "LINE");
        EXPECT_EQ(document->GetActivityString(), "Replacing...");
        ASSERT_TRUE(ReplyAndWait(Tagged(txSearchReplace, request.tracking(), c.reply),
                                 [document] { return !document->IsBusy(); }));
        // The document lets go of the waiting command whatever the reply says, even when the
        // command stays in the history.
        EXPECT_EQ(document->fReplaceCommand, nullptr);
        EXPECT_EQ(OnUndoStack(document, command), c.kept);
        if (c.posted) {
            ASSERT_FALSE(PostedMessages().empty());
            EXPECT_EQ(PostedMessages().back(), c.posted);
        }
        if (c.box) {
            ASSERT_EQ(fBoxes.texts.size(), 1u);
            EXPECT_EQ(fBoxes.texts[0], c.box);
        }
        if (c.kept && c.first >= 0) {
            EXPECT_EQ(command->fUpdateFirst, c.first);
            EXPECT_EQ(command->fUpdateCount, c.count);
            EXPECT_TRUE(document->IsModified());
            // The changed lines left the cache; the views ask for them again.
            EXPECT_EQ(document->GetLineReference(c.first), nullptr);
            // These requests have to be used up here, or the next case would take one of them for
            // its search request.
            AnswerLineRequests(Numbered(20));
        }
    }
}

// Calls UndoIt and RedoIt directly on commands that never ran. SetUpdateRange stands in for the
// range that a host reply would have left, and the cache is looked at before the undo is answered.
TEST_F(HostSearch, UndoOfAReplaceFetchesEveryChangedLineAgain)
{
    CTarnvaleDoc* document = OpenWith(Numbered(20));
    ASSERT_NE(document, nullptr);
    struct TCase {
        const char* name;
        int32_t first, count;
        bool flush;   // the whole cache is dropped (several lines or lines unknown)
    };
    const std::vector<TCase> cases = {
        {"one line", 5, 1, false},
        {"three lines", 2, 3, true},
        {"range unknown", -1, -1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool redo : {false, true}) {
            auto* command = new TEditorSearchCommand(document, nullptr);
            command->SetReplaceMode("x");
            command->SetUpdateRange(c.first, c.count);
            if (redo)
                command->RedoIt();
            else
                command->UndoIt();
            TRequest undo = Next();
            ASSERT_EQ(undo.code(), txUndo);
            // The redo tag is sent for a redo only; an undo leaves it out instead of sending 0.
            EXPECT_EQ(undo.Int(tagRedo), redo ? 1 : -999);
            // Lines are not asked for until the undo is answered, since the host's text may still
            // change.
            EXPECT_TRUE(Quiet()) << "a single request";
            if (c.flush) {
                EXPECT_EQ(document->GetLineReference(0), nullptr);
                EXPECT_EQ(document->GetLineReference(3), nullptr);
            } else {
                EXPECT_EQ(document->GetLineReference(c.first), nullptr);
                EXPECT_NE(document->GetLineReference(c.first + 1), nullptr);
            }
            DWORD tracking = undo.tracking();
            ASSERT_TRUE(ReplyAndWait(Tagged(txUndo, tracking, {IntTag(tagTotalLines, 20)}),
                                     [document] { return !document->IsBusy(); }));
            // Refills the cache, so that the next round's checks see lines dropped by that round
            // and not by this one.
            AnswerLineRequests(Numbered(20));
            PumpMessagesUntil([document] { return document->GetLineReference(0) != nullptr; }, 2000);
            delete command;
        }
    }
}

// Run expects Preflight to succeed, so the refusal has to come from DoIt.
TEST_F(HostSearch, ABrokenRegularExpressionIsReportedAndNothingIsSent)
{
    CTarnvaleDoc* document = OpenWith(Numbered(5));
    ASSERT_NE(document, nullptr);
    // An unclosed set, a backslash with nothing after it, an unclosed negated set and an unclosed
    // group.
    for (const char* pattern : {"a[", "line\\", "[^", "(a"}) {
        SCOPED_TRACE(pattern);
        fBoxes.texts.clear();
        TEditorSearchCommand* command = Find(document, pattern, 0, 4);
        command->fRegularExpression = 1;
        Run(command);
        ASSERT_EQ(fBoxes.texts.size(), 1u);
        EXPECT_EQ(fBoxes.texts[0], "Invalid search string");
        // Find had already marked the document busy. With no request there will be no reply to
        // free it, so the refusal itself must do so.
        EXPECT_FALSE(document->IsBusy());
        EXPECT_FALSE(document->fSearchInProgress);
        EXPECT_TRUE(Quiet());
        delete command;
    }
    // The same text as a host-editor pattern is the host's to judge.
    TEditorSearchCommand* command = Find(document, "a[", 0, 4);
    command->fRegularExpression = 1;
    // With this flag set, the local check of the expression is passed over and the text goes out
    // as it stands.
    command->fMatchPattern = 1;
    Run(command);
    EXPECT_EQ(Next().code(), txSearchReplace);
    delete command;
}

TEST_F(HostSearch, ASearchCommandFlushedBeforeItRanLeavesTheDocumentFree)
{
    CTarnvaleDoc* document = OpenWith(Numbered(5));
    ASSERT_NE(document, nullptr);
    TEditorSearchCommand* command = Find(document, "line", 0, 4);
    // The queue has the command from here on, so the test does not delete it.
    GetEditorApp().PostCommand(command);
    EXPECT_TRUE(document->IsBusy());
    // Dropping the command has to undo the busy mark of posting, or the document would refuse
    // commands from then on.
    GetEditorApp().FlushPendingCommands(document);
    EXPECT_FALSE(document->IsBusy());
    EXPECT_TRUE(document->CommandsAllowed());
    EXPECT_TRUE(Quiet());
}

TEST_F(HostSearch, AnInterruptIsSentAsAnEmptyTaggedRequestAndTheSearchIsStillAnswered)
{
    CTarnvaleDoc* document = OpenWith(Numbered(5));
    ASSERT_NE(document, nullptr);
    // The server says its searches may be interrupted.
    const std::string info = Tagged(txServerInfo, 0, {IntTag(tagAbortableSearch, 1)});
    // Rounds up to whole words: 18 bytes need (18 + 3) / 4 = 5 words. The call below still passes
    // the true size in bytes.
    std::vector<DWORD> words((info.size() + 3) / 4);
    std::memcpy(words.data(), info.data(), info.size());
    fPair->connection->ProcessInfoMessage(words.data(), static_cast<long>(info.size()));
    TEditorSearchCommand* command = Find(document, "nowhere", 0, 4);
    Run(command);
    TRequest search = Next();
    // The Stop button: the running search is interrupted.
    document->AbortAsyncOperation();
    TRequest interrupt = Next();
    ASSERT_EQ(interrupt.code(), txInterrupt);
    // With no tags, the body is just its fixed 16 bytes.
    EXPECT_EQ(interrupt.body.size(), 16u);
    EXPECT_EQ(interrupt.tracking(), Tracking(document));
    EXPECT_EQ(interrupt.packet().GetTagCount(), 0);
    // The interrupt only asks the host to stop. The document stays busy until the search's own
    // reply arrives.
    EXPECT_TRUE(document->IsBusy());
    // An acknowledgement of the interrupt is expected, not an unknown reply.
    Reply(Tagged(txInterrupt, interrupt.tracking(), {}));
    // An interrupted search ends with an ordinary search reply, here the one for a string not
    // found, sent under the search's tracking number.
    ASSERT_TRUE(ReplyAndWait(Tagged(txSearchReplace, search.tracking(), {IntTag(tagErrorCode, 26)}),
                             [document] { return !document->IsBusy(); }));
    EXPECT_TRUE(PostedMessages().empty());
    delete command;
}

TEST_F(HostSearch, RepliesThatComeLateOrSpoiledDoNoHarm)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    // A search reply nobody waits for changes nothing.
    const CSelectionDescriptor before = document->GetSelection();
    Reply(Tagged(txSearchReplace, Tracking(document),
                 {IntTag(tagFoundLine, 2), IntTag(tagFoundColumn, 0), IntTag(tagFoundLength, 1)}));
    // The condition is never true, so messages are pumped for the full 200 ms, giving the stray
    // reply time to be handled.
    PumpMessagesUntil([] { return false; }, 200);
    EXPECT_EQ(document->GetSelection().fStart, before.fStart);
    // A match outside the file is a protocol error, not a selection.
    TEditorSearchCommand* command = Find(document, "line", 0, 9);
    Run(command);
    TRequest search = Next();
    ASSERT_TRUE(ReplyAndWait(Tagged(txSearchReplace, search.tracking(),
                                    {IntTag(tagFoundLine, 99), IntTag(tagFoundColumn, 0), IntTag(tagFoundLength, 1)}),
                             [document] { return document->GetDocState() == kdsResyncing; }));
    EXPECT_EQ(document->GetSelection().fStart, before.fStart);
    delete command;
    // A replace whose command went (its document closed the undo history) is still answered.
    ASSERT_TRUE(ReplyAndWait(Tagged(txResync, Tracking(document), {IntTag(tagLineCount, 10)}),
                             [document] { return document->GetDocState() == kdsOpenOnRemote; }));
    // Takes whatever the document asks for after the resync, until 200 ms pass without a request.
    // Otherwise the next search would not be the first request read.
    while (!Next(200).body.empty()) {
    }
    command = Find(document, "line", 0, 9);
    command->SetReplaceMode("LINE");
    Run(command);
    search = Next();
    // Emptying the history must also clear the document's pointer to the waiting command, because
    // the reply below arrives after the command has gone.
    document->FlushUndoStack();
    EXPECT_EQ(document->fReplaceCommand, nullptr);
    // The document becomes free through the reply alone, without the command that asked for it.
    ASSERT_TRUE(ReplyAndWait(Tagged(txSearchReplace, search.tracking(),
                                    {IntTag(tagReplaceCount, 0)}),
                             [document] { return !document->IsBusy(); }));
}

TEST_F(HostSearch, ClosingWhileASearchIsOutstandingDropsItsReply)
{
    CTarnvaleDoc* document = OpenWith(Numbered(5));
    ASSERT_NE(document, nullptr);
    TEditorSearchCommand* command = Find(document, "line", 0, 4);
    command->SetReplaceMode("LINE");
    Run(command);
    TRequest search = Next();
    // Kept so that the reply can be addressed to the closed document's number.
    const DWORD tracking = search.tracking();
    CloseAndDrain(document);
    Reply(Tagged(txSearchReplace, tracking, {IntTag(tagReplaceCount, 2), IntTag(tagChangedFirstLine, 0),
                                             IntTag(tagChangedLastLine, 1)}));
    PumpMessagesUntil([] { return false; }, 200);
    // The document may no longer exist, so the test asks about the pointer and calls none of its
    // members.
    EXPECT_FALSE(Alive(document));
}

} // namespace

// Builds commands from a filled-in dialog, once to find and once to replace, and reads their
// fields without running them.
TEST_F(HostSearch, TheCommandTakesTheDialogsSettingsWithTheColumnsCountedAsTheHostCountsThem)
{
    CTarnvaleDoc* document = OpenWith(Numbered(5));
    ASSERT_NE(document, nullptr);
    CSearchDialog dialog;
    dialog.fSearchText = "MOVE";
    dialog.fReplaceText = "COPY";
    dialog.fIgnoreCase = 1;
    dialog.fSmart = 1;
    dialog.fSearchBetween = 1;
    dialog.fLeftColumn = 8;
    dialog.fRightColumn = 20;
    dialog.fReverse = 1;
    struct Case {
        etSearchReplaceOption mode;
        int rightColumn;
        int32_t firstColumn, lastColumn;
    } cases[] = {{srFind, 20, 7, 20}, {srReplace, -1, 7, -1}};
    // The dialog counts columns from 1 with both ends included; the command counts from 0 and its
    // last column is the one after the range. So 8 to 20 becomes 7 to 20, which is 13 columns
    // either way. A right column of -1, meaning no limit, is passed on unchanged.
    for (const Case& c : cases) {
        dialog.SetMode(c.mode);
        dialog.fRightColumn = c.rightColumn;
        TEditorSearchCommand command(document, &dialog);
        EXPECT_EQ(command.fSearchText.str(), "MOVE");
        EXPECT_EQ(command.fIgnoreCase, 1);
        EXPECT_EQ(command.fSmart, 1);
        EXPECT_EQ(command.fReverse, 1);
        EXPECT_EQ(command.fColumnsLimited, 1);
        EXPECT_EQ(command.fFirstColumn, c.firstColumn);
        EXPECT_EQ(command.fLastColumn, c.lastColumn);
        // The file has five lines, counted from 0.
        EXPECT_EQ(command.fLastLine, 4);
        EXPECT_EQ(command.fReplaceMode, c.mode == srReplace ? 1 : 0);
        EXPECT_EQ(command.IsUndoable(), c.mode == srReplace ? 1 : 0);
        if (c.mode == srReplace) {
            EXPECT_EQ(command.fReplaceText.str(), "COPY");
        }
    }
    // A command that was never posted leaves the busy flag of other work alone.
    document->fBusy = TRUE;
    // The flag set above stands for other work. Only a command that was marked as posted may clear
    // it when destroyed, or it would free the document while that work still runs.
    delete new TEditorSearchCommand(document, &dialog);
    EXPECT_TRUE(document->IsBusy());
    document->fBusy = FALSE;
}
