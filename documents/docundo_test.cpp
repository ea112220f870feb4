// Host undo units, undo, redo and revert of a host document, with the server played over a
// socket pair: the requests the document sends and how it takes the replies.
#include "documents/hostdocfixture.h"

#include "documents/cacheman.h"
#include "documents/commands.h"
#include "documents/docundo.h"
#include "documents/tarnedoc.h"
#include "protocol/taggedpacket.h"
#include "documents/updatehint.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace conntest;

namespace {

// A host document attached to the paired connection, with a handle and a line count of its own.
class TUndoDoc : public CTarnvaleDoc {
public:
    // A null connection leaves the document detached, which is how the send-failure test gets
    // requests that cannot go out. The rest is set by hand because no open exchange runs here: a
    // handle to recognise in requests, 10 lines unless told otherwise, and the open, idle state.
    explicit TUndoDoc(CKServerConnection* connection, long lines = 10)
    {
        if (connection)
            AttachToConnection(connection);
        const unsigned char handle[4] = {0xA1, 0xB2, 0xC3, 0xD4};
        std::memcpy(fFileHandle, handle, 4);
        fDocumentLineCount = lines;
        fDocumentWidth = 80;
        fDocState = kdsOpenOnRemote;
        fBusy = FALSE;
    }
    // Records the hint instead of passing it to views, so a test can see which update a reply
    // caused, or that it caused none.
    void UpdateAllViews(CView*, LPARAM hint, CObject*) override { fHints.push_back(static_cast<long>(hint)); }
    std::vector<long> fHints;
};

// A command that only counts its deletion (to see the stacks emptied).
class TCounted : public TEditorCommand {
public:
    explicit TCounted(int* deleted) : fDeleted(deleted) {}
    ~TCounted() override { ++*fDeleted; }
    int* fDeleted;
};

// The document is built on the connection of fPair, so fPair must be declared before fDoc.
// TearDown deletes the document while the connection still exists, and only then resets the
// application.
class HostUndo : public ::testing::Test {
protected:
    void TearDown() override
    {
        fDoc.reset();
        ResetApplication();
    }

    // One request as the server receives it.
    std::string NextRequest()
    {
        // A request arrives as a four-byte big-endian length followed by that many bytes: the
        // prefix 00 00 00 1C means a body of 28 bytes. A short prefix gives an empty string, so
        // the caller's checks fail rather than read a length from missing bytes.
        std::string prefix = fPair.Read(4);
        if (prefix.size() != 4)
            return std::string();
        return fPair.Read(ReadBE32(prefix.data()));
    }
    static TTaggedYarloPacket Packet(const std::string& body)
    {
        return TTaggedYarloPacket(body.data(), static_cast<int32_t>(body.size()));
    }
    // Gives -1 when the tag is absent, so the tests that expect -1 check that the document left
    // the tag out.
    static int32_t IntOf(const std::string& body, int32_t tag)
    {
        int32_t value = -1;
        if (!Packet(body).RetrieveValue(tag, &value))
            return -1;
        return value;
    }
    // Answers a request with the tags given and waits until the document has the reply.
    void Reply(const std::string& request, const std::vector<TTag>& tags)
    {
        // The count is taken before the write, since a count taken afterwards could already
        // include the reply and the wait would then run its full five seconds. The reply repeats
        // the request's code and tracking ID, which is what leads it to the tracker of that
        // request.
        const long before = Received();
        fPair.Write(Framed(Tagged(CodeOf(request), TrackingOf(request), tags)));
        EXPECT_TRUE(PumpMessagesUntil([&] { return Received() > before; }, 5000));
    }
    long Received()
    {
        // The call fills seven figures at once; only the number of messages received is used.
        long sent, received, bytesSent, bytesReceived, queued, highWater, size;
        fPair.connection->GetActivityStats(&sent, &received, &bytesSent, &bytesReceived, &queued, &highWater, &size);
        return received;
    }

    TBoxRecorder fBoxes;
    TPairedConnection fPair{"pair"};
    std::unique_ptr<TUndoDoc> fDoc = std::make_unique<TUndoDoc>(fPair.connection);
};

TEST_F(HostUndo, UndoUnitsAreBracketedByBeginAndEndRequestsCarryingTheHandle)
{
    // 1 means the request was sent; a detached document gets 0.
    ASSERT_EQ(fDoc->BeginTransaction(), 1);
    ASSERT_EQ(fDoc->EndTransaction(0), 1);
    for (int32_t code : {txBeginUndo, txEndUndo}) {
        std::string request = NextRequest();
        // The whole packet goes out: header, count and the handle entry (28 bytes).
        ASSERT_EQ(request.size(), 28u);
        EXPECT_EQ(CodeOf(request), code);
        unsigned char handle[4] = {};
        int32_t length = 0;
        EXPECT_TRUE(Packet(request).RetrieveValue(tagFileHandle, handle, 4, &length));
        EXPECT_EQ(length, 4);
        EXPECT_EQ(std::memcmp(handle, fDoc->fFileHandle, 4), 0);
        // Both brackets travel under the document's default tracker, unlike undo and redo, which
        // register one of their own.
        EXPECT_EQ(TrackingOf(request), fDoc->GetDefaultTracker()->GetTrackingID());
    }
}

// A mode of 0 or more means one line changes and the count must stay 10, -1 means the cache is
// flushed and the count is unknown (-1), and -2 means the change was already made locally, so 10
// is expected again.
TEST_F(HostUndo, TheModeDecidesHowTheDocumentPreparesForTheReply)
{
    struct {
        bool redo;
        long line, mode;
        long expectedAfterUndo;
        int displayLock;
        const char* busyText;
    } cases[] = {
        {false, 3, 0, 10, 0, "Undoing..."},    // one line changes
        {false, 0, -1, -1, 1, "Undoing..."},   // flush: the display is locked
        {true, 0, -2, 10, 0, "Redoing..."},    // done locally
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A value no case expects, so the check below passes only if the call itself set the
        // field.
        fDoc->fLineCountAfterUndo = 99;
        const long serialBefore = fDoc->GetEarliestValidSerial();
        // Puts the next serial five ahead of the earliest valid one. Mode 0 must move the earliest
        // valid serial up to it, while modes -1 and -2 must leave it where it was.
        fDoc->fNextRequestSerial = serialBefore + 5;
        if (c.redo)
            fDoc->ServerRedo(c.line, c.mode, 0);
        else
            fDoc->ServerUndo(c.line, c.mode, 0);
        std::string request = NextRequest();
        EXPECT_EQ(CodeOf(request), txUndo);
        EXPECT_EQ(IntOf(request, tagRedo), c.redo ? 1 : -1);
        EXPECT_EQ(IntOf(request, tagRevert), -1);
        EXPECT_TRUE(fDoc->IsBusy());
        EXPECT_FALSE(fDoc->CommandsAllowed());
        EXPECT_EQ(fDoc->GetActivityString(), c.busyText);
        EXPECT_EQ(fDoc->fLineCountAfterUndo, c.expectedAfterUndo);
        EXPECT_EQ(fDoc->fDisplayLock, c.displayLock);
        // A single-line undo makes the line replies already on their way stale.
        EXPECT_EQ(fDoc->GetEarliestValidSerial() == serialBefore + 5, c.mode >= 0);
        // Each request has a tracker of its own.
        EXPECT_NE(TrackingOf(request), fDoc->GetDefaultTracker()->GetTrackingID());

        // Ten lines agrees with what each case allows, so no resynchronisation gets in the way of
        // the checks that follow.
        Reply(request, {IntTag(tagTotalLines, 10)});
        EXPECT_FALSE(fDoc->IsBusy());
        EXPECT_EQ(fDoc->fDisplayLock, 0);
        EXPECT_TRUE(fDoc->IsModified());
        EXPECT_EQ(fDoc->GetLineCount(), 10);
        // A change applied locally keeps the cache; otherwise the views are laid out again.
        EXPECT_EQ(!fDoc->fHints.empty() && fDoc->fHints.back() == kHintLayout, c.mode != -2);
        // Hints and modified flag are cleared so that the next case has to produce its own.
        fDoc->fHints.clear();
        fDoc->SetModifiedFlag(FALSE);
    }
    // The trackers went with their replies.
    EXPECT_EQ(fPair.connection->TrackerFromTrackID(fDoc->GetDefaultTracker()->GetTrackingID() + 2), nullptr);
}

// With mode -1 no particular count is expected, so 4 replaces 10 without a resynchronisation and
// the document stays in the open state.
TEST_F(HostUndo, AFlushModeUndoTakesTheHostsLineCount)
{
    fDoc->ServerUndo(0, -1, 0);
    Reply(NextRequest(), {IntTag(tagTotalLines, 4)});
    EXPECT_EQ(fDoc->GetLineCount(), 4);
    EXPECT_EQ(fDoc->GetDocState(), kdsOpenOnRemote);
}

// Without the total the reply still has to release the busy state and the display lock, but the
// count stays 10 and the views hear nothing.
TEST_F(HostUndo, AReplyWithoutALineCountOnlyEndsTheRequest)
{
    fDoc->ServerUndo(0, -1, 0);
    Reply(NextRequest(), {});
    EXPECT_EQ(fDoc->GetLineCount(), 10);
    EXPECT_FALSE(fDoc->IsBusy());
    EXPECT_EQ(fDoc->fDisplayLock, 0);
    EXPECT_TRUE(fDoc->fHints.empty());
}

TEST_F(HostUndo, RevertEmptiesTheStacksAndItsReplyClearsTheModifiedFlag)
{
    int deleted = 0;
    fDoc->PushOnUndoStack(new TCounted(&deleted));
    fDoc->PushOnRedoStack(new TCounted(&deleted));
    fDoc->SetModifiedFlag(TRUE);
    fDoc->DoRevert();
    std::string request = NextRequest();
    EXPECT_EQ(IntOf(request, tagRevert), 1);
    EXPECT_EQ(IntOf(request, tagRedo), -1);
    // Both commands are gone before any reply is written: the stacks are emptied when the revert
    // is requested, not when the host confirms it.
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(fDoc->GetActivityString(), "Reverting to original...");
    EXPECT_TRUE(fDoc->fRevertInProgress);
    EXPECT_EQ(fDoc->fLineCountAfterUndo, -2);

    // The revert's reply clears the modified flag, where the reply to an undo or redo sets it. The
    // host's count of 7 is taken as it comes.
    Reply(request, {IntTag(tagTotalLines, 7)});
    EXPECT_FALSE(fDoc->IsModified());
    EXPECT_FALSE(fDoc->fRevertInProgress);
    EXPECT_EQ(fDoc->GetLineCount(), 7);
    EXPECT_FALSE(fDoc->IsBusy());
}

TEST_F(HostUndo, AnErrorReplyShowsTheServerErrorResynchronisesAndEmptiesTheStacks)
{
    for (int32_t code : {txUndo, txBeginUndo, txEndUndo}) {
        SCOPED_TRACE(code);
        int deleted = 0;
        fDoc->PushOnUndoStack(new TCounted(&deleted));
        fDoc->PushOnRedoStack(new TCounted(&deleted));
        // The round before left the document resynchronising, so each round starts again from the
        // open state.
        fDoc->fDocState = kdsOpenOnRemote;
        if (code == txUndo)
            fDoc->ServerUndo(0, -1, 0);
        else if (code == txBeginUndo)
            fDoc->BeginTransaction();
        else
            fDoc->EndTransaction(0);
        std::string request = NextRequest();
        ASSERT_EQ(CodeOf(request), code);
        Reply(request, {IntTag(tagErrorCode, 18)});
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(CodeOf(NextRequest()), txResync);
        EXPECT_EQ(fDoc->GetDocState(), kdsResyncing);
        std::vector<std::string> posted = PostedMessages();
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.back(), "Undo error. (Server error 18)");
        // Drops the message command this round queued, so the next round starts with an empty
        // queue.
        GetEditorApp().FlushPendingCommands(nullptr);
        // Only the undo request is checked for leaving the busy state; for the two brackets the
        // condition is false whatever the document does.
        EXPECT_FALSE(fDoc->IsBusy() && code == txUndo);
    }
}

// Mode 0 allows only the count 10. The reply's 12 is still taken over, and a resync request
// follows to bring the cached lines back in step with the host.
TEST_F(HostUndo, ALineCountTheClientDidNotExpectResynchronisesInsteadOfEndingTheProgram)
{
    fDoc->ServerRedo(2, 0, 0);   // one line changes: the count must stay 10
    Reply(NextRequest(), {IntTag(tagTotalLines, 12)});
    EXPECT_EQ(fDoc->GetLineCount(), 12);
    EXPECT_EQ(CodeOf(NextRequest()), txResync);
    EXPECT_FALSE(fDoc->IsBusy());
    EXPECT_EQ(fDoc->fDisplayLock, 0);
}

// Even in flush mode, where no count is expected, -3 must not be stored: the old 10 stays and a
// resync is requested.
TEST_F(HostUndo, ANegativeLineCountIsRefusedAndResynchronises)
{
    fDoc->ServerUndo(0, -1, 0);
    Reply(NextRequest(), {IntTag(tagTotalLines, -3)});
    EXPECT_EQ(fDoc->GetLineCount(), 10);
    EXPECT_EQ(CodeOf(NextRequest()), txResync);
    EXPECT_FALSE(fDoc->IsBusy());
    EXPECT_EQ(fDoc->fDisplayLock, 0);
}

TEST_F(HostUndo, ARequestThatCannotBeSentLeavesTheDocumentIdleInTheFailedState)
{
    TUndoDoc detached(nullptr);
    detached.ServerUndo(0, -1, 0);
    EXPECT_EQ(detached.GetDocState(), kdsSendFailed);
    EXPECT_FALSE(detached.IsBusy());
    EXPECT_EQ(detached.fDisplayLock, 0);
    // The failed undo left the send-failed state behind; resetting it makes the second check prove
    // that the revert sets it too.
    detached.fDocState = kdsOpenOnRemote;
    detached.DoRevert();
    EXPECT_EQ(detached.GetDocState(), kdsSendFailed);
    EXPECT_FALSE(detached.fRevertInProgress);
    EXPECT_EQ(detached.BeginTransaction(), 0);
}

TEST_F(HostUndo, AReplyForADocumentThatIsGoneIsDropped)
{
    fDoc->ServerUndo(0, -1, 0);
    std::string request = NextRequest();
    fDoc.reset();
    // The document is already deleted here. The connection must still count the incoming reply,
    // and its tracking ID must no longer find a tracker.
    const long before = Received();
    fPair.Write(Framed(Tagged(txUndo, TrackingOf(request), {IntTag(tagTotalLines, 3)})));
    EXPECT_TRUE(PumpMessagesUntil([&] { return Received() > before; }, 5000));
    EXPECT_EQ(fPair.connection->TrackerFromTrackID(TrackingOf(request)), nullptr);
}

TEST_F(HostUndo, QuiescentWhileNoLineRequestOrPasteIsOutstanding)
{
    EXPECT_EQ(fDoc->Quiescent(), 1);
    // Only a non-null pointer is wanted, so the address of an int serves as the paste manager. It
    // is cleared again before TearDown deletes the document.
    int paste = 0;
    fDoc->fActivePasteManager = reinterpret_cast<CPasteManager*>(&paste);
    EXPECT_EQ(fDoc->Quiescent(), 0);
    fDoc->fActivePasteManager = nullptr;
}

} // namespace
