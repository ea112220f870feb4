// Typing, deleting and the replies to edits of the host document, against a connection whose other
// end the test plays: what changes in the cached lines at once, and exactly what the host hears.
#include "documents/cacheman.h"
#include "documents/cmdtyping.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/docservices.h"
#include "view/hostdoctesthelp.h"
#include "text/linegroup.h"
#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "foundation/charset.h"
#include "documents/hostdocfixture.h"
#include "host/conntmpl.h"
#include "platform/ui/sound.h"
#include "documents/language.h"
#include "view/tarnevw.h"
#include "documents/updatehint.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

using namespace conntest;

namespace {

// A raw replace or insert request taken apart.
struct TRawEdit {
    // Requests with a code other than txReplaceLines are read with the insert layout, so an
    // unexpected request still arrives here with its own code, and it is the code that tells a
    // test how far the other fields can be relied on.
    int32_t code = 0;
    int32_t first = 0;      // first line replaced, or the line after which the lines go
    int32_t replaced = 0;   // replace only
    // The text of the lines without length words or padding, in the order sent. An empty string is
    // a real, empty line; an empty vector means that the replaced lines were removed with nothing
    // put in their place.
    std::vector<std::string> records;
    // The size of the whole body, including the header, the padding and whatever follows the last
    // record, so a test can check the exact length on the wire and not just the text.
    size_t bytes = 0;
};

// Takes a body apart by fixed offsets. The words are four bytes each and the file handle lies in
// bytes 12 to 15, so a replace has its first line, replaced count and record count in bytes 16 to
// 27 and its records from 28. An insert has no replaced count, so its records begin at 24.
TRawEdit ParseRaw(const TRequest& request)
{
    TRawEdit edit;
    edit.code = request.code();
    edit.bytes = request.body.size();
    size_t at = 0;
    int32_t count = 0;
    if (edit.code == txReplaceLines) {
        edit.first = request.Word(4);
        edit.replaced = request.Word(5);
        count = request.Word(6);
        at = 28;
    } else {
        edit.first = request.Word(4);
        count = request.Word(5);
        at = 24;
    }
    // The second condition ends the loop when a body is shorter than its record count claims. It
    // also keeps the start given to substr inside the string, which would throw otherwise. A
    // cut-off request therefore yields fewer or shorter records and fails the comparison in the
    // test.
    for (int32_t i = 0; i < count && at + 2 <= request.body.size(); ++i) {
        // The length is two bytes, high byte first. Without the casts a byte of 0x80 or more would
        // be negative where char is signed, and the length would come out wrong.
        const size_t n = (static_cast<unsigned char>(request.body[at]) << 8) | static_cast<unsigned char>(request.body[at + 1]);
        edit.records.push_back(request.body.substr(at + 2, n));
        // Records start at even offsets: an odd length is followed by one filler byte. The three
        // characters of "l 5" take 2 + 3 + 1 = 6 bytes, the two of "li" take 4.
        at += 2 + n + (n & 1);
    }
    return edit;
}

// Most tests here follow one pattern: open a file with OpenWith, start a sequence with Type, press
// keys on the command, then read with EndAndCollect what went to the host. Requests are taken
// strictly in the order sent, so one left unread turns up in the next call of Next and upsets the
// checks after it.
class HostEditing : public THostDocTest {
protected:
    void TearDown() override
    {
        // The command queue belongs to the application object and not to the fixture, so it is
        // emptied before the base class takes its own part down. Tests may therefore end with a
        // sequence still open.
        GetEditorApp().FlushPendingCommands(nullptr);
        THostDocTest::TearDown();
    }

    // A body of the code with plain words after the header, as untagged replies come.
    static std::string Untagged(int32_t code, DWORD tracking, const std::vector<int32_t>& words)
    {
        // Three header words, twelve bytes, come before the plain words, so words[0] is at byte
        // 12. The edit replies used below carry their error code as the fourth plain word: {0, 0,
        // 0, 15} puts 15 into bytes 24 to 27, and 0 there means success.
        std::string body(12 + 4 * words.size(), '\0');
        WriteBE32(&body[0], static_cast<uint32_t>(code));
        WriteBE32(&body[4], 1);
        // The tracking number is copied in this machine's byte order while the words around it are
        // big-endian. Written with WriteBE32 it would be a different number on a little-endian
        // machine, and the reply would no longer match its document.
        std::memcpy(&body[8], &tracking, 4);
        for (size_t i = 0; i < words.size(); ++i)
            WriteBE32(&body[12 + 4 * i], static_cast<uint32_t>(words[i]));
        return body;
    }

    // Opens a file of the given lines (all cached) with the given width; every request made on
    // the way is answered and consumed.
    CTarnvaleDoc* OpenWith(const std::vector<std::string>& lines, int32_t width = 80)
    {
        // The steps below follow the conversation in its fixed order: the open request, its reply,
        // one attribute request that the document sends by itself once it is open, then the
        // requests for lines. Each Next relies on the one before it having been taken.
        CTarnvaleDoc* document = Open("/home/ann/work.txt");
        if (!document)
            return nullptr;
        TRequest open = Next();
        // The total is what the document believes about the file's length, so it has to agree with
        // the lines handed to AnswerLineRequests further down.
        std::vector<TTag> tags = {TextTag(tagFileHandle, kHandle), IntTag(tagDocumentWidth, width),
                                  TextTag(tagPathName, "/home/ann/work.txt"),
                                  IntTag(tagTotalLines, static_cast<int32_t>(lines.size()))};
        if (!ReplyAndWait(Tagged(txOpenFile, open.tracking(), tags),
                          [document] { return document->GetDocState() == kdsOpenOnRemote; }))
            return nullptr;
        // This request is sent without any action of the test. It has to be taken and answered
        // here, or the first Next of a test would return it in place of the edit the test is
        // waiting for.
        TRequest tabs = Next();
        Reply(Tagged(txUpdateAttribute, tabs.tracking(), {}));
        AnswerLineRequests(lines);
        PumpMessagesUntil([document] { return !document->IsBusy(); }, 2000);
        return document;
    }
    // Locked blocks are those the cache may not give up, which protects text the host does not
    // have yet. The tests compare the number with 0 and with nothing else, because how many lines
    // share a block is the cache's own affair.
    static long LockedBlocks(CTarnvaleDoc* document) { return CacheStatsOf(document).locked; }
    // A caret is a stream selection whose start and end are the same address. Lines and columns
    // both count from 0.
    static CSelectionDescriptor Caret(int32_t line, int32_t column)
    {
        return CSelectionDescriptor(TRCAddress{line, column}, TRCAddress{line, column},
                                    CSelectionDescriptor::kStreamSelection);
    }
    // Starts typing at a caret (or replacing a selection) and expects the undo unit to open.
    TEditorTypingCommand* Type(CTarnvaleDoc* document, const CSelectionDescriptor& selection)
    {
        // Typing begins at the start of the selection, so a replaced selection and a plain caret
        // take the same path. Reading the begin-undo request here leaves the connection quiet,
        // which lets a test show afterwards that keystrokes send nothing.
        TEditorTypingCommand* command = document->BeginTyping(selection, selection.fStart, ViewOf(document));
        EXPECT_EQ(Next().code(), txBeginUndo);
        return command;
    }
    // Ends the sequence and returns the edit requests sent between the unit's brackets.
    std::vector<TRawEdit> EndAndCollect(CTarnvaleDoc* document)
    {
        document->EndTyping();
        return CollectUntilEnd();
    }
    // For sequences that something other than EndAndCollect has ended, such as an undo, a full
    // sequence or a resend after a resync.
    std::vector<TRawEdit> CollectUntilEnd()
    {
        std::vector<TRawEdit> edits;
        // The closing request is taken but not returned. An empty body means that nothing more
        // came, so a unit that is never closed ends the loop as well instead of hanging the test.
        for (TRequest r = Next(); !r.body.empty() && r.code() != txEndUndo; r = Next())
            edits.push_back(ParseRaw(r));
        return edits;
    }
};

// --- Stream and rectangle deletes ----------------------------------------------------------------

TEST_F(HostEditing, StreamDeletesChangeTheCacheAtOnceAndSendOneReplace)
{
    // The end column is exclusive, and the end row takes part just with the text from its end
    // column on. The fields first, replaced and records describe the single request expected, and
    // bytes its full length.
    struct TCase {
        const char* name;
        long startRow, startColumn, endRow, endColumn;
        std::vector<std::string> expectedLines;   // lines 4 .. 7 afterwards
        int32_t first, replaced;
        std::vector<std::string> records;
        size_t bytes;
    };
    const std::vector<TCase> cases = {
        {"one line", 5, 1, 5, 4, {"line 4", "l 5", "line 6", "line 7"}, 5, 1, {"l 5"}, 32 + 4},
        {"partial join", 5, 3, 7, 2, {"line 4", "linne 7", "line 8", "line 9"}, 5, 3, {"linne 7"}, 32 + 8},
        {"padded join", 5, 10, 6, 0, {"line 4", "line 5    line 6", "line 7", "line 8"}, 5, 2,
         {"line 5    line 6"}, 32 + 16},
        {"whole lines", 5, 0, 8, 0, {"line 4", "line 8", "line 9", "(missing)"}, 5, 3, {}, 30},
        {"to the end", 8, 2, 10, 0, {"line 4", "line 5", "line 6", "line 7"}, 8, 2, {"li"}, 32 + 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTarnvaleDoc* document = OpenWith(Numbered(10));
        ASSERT_NE(document, nullptr);
        // The result 1 means success. No reply is given in this test, so the lines checked next
        // show what the call did on its own.
        EXPECT_EQ(document->DeleteRange(c.startRow, c.startColumn, c.endRow, c.endColumn, kSendToServer,
                                        kUpdateDisplay),
                  1);
        for (long i = 0; i < 4; ++i)
            EXPECT_EQ(LineOf(document, 4 + i), c.expectedLines[static_cast<size_t>(i)]) << "line " << 4 + i;
        // A single request carries the deletion and the rest of the joined line together, so the
        // host has no moment in which the lines are gone and the remainder has not arrived.
        TRequest request = Next();
        ASSERT_EQ(request.code(), txReplaceLines);
        TRawEdit edit = ParseRaw(request);
        EXPECT_EQ(edit.first, c.first);
        EXPECT_EQ(edit.replaced, c.replaced);
        EXPECT_EQ(edit.records, c.records);
        EXPECT_EQ(edit.bytes, c.bytes);
        EXPECT_EQ(request.body.substr(12, 4), kHandle);
        EXPECT_EQ(document->GetLineCount(), 10 - (c.replaced - static_cast<long>(c.records.size())));
        EXPECT_TRUE(document->IsModified());
        // Each case works on a document of its own. Draining the connection here keeps late
        // requests of this one out of the next case's checks.
        CloseAndDrain(document);
    }
}

// An empty range counts as success and returns 1 like a real deletion, so a caller cannot tell
// from the result whether text was removed.
TEST_F(HostEditing, AnEmptyDeleteAndAnUnsentDeleteTellTheHostNothing)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    // Taken before both deletes, so the comparison at the end covers the two of them, just as the
    // single Quiet does for the connection.
    const size_t hints = ViewOf(document)->fHints.size();
    EXPECT_EQ(document->DeleteRange(5, 3, 5, 3, kSendToServer, kUpdateDisplay), 1);
    EXPECT_EQ(LineOf(document, 5), "line 5");
    // Checked between the two calls because it speaks of the empty delete; the second one really
    // changes the cache.
    EXPECT_FALSE(document->IsModified());
    // Not sent and not shown: the cache changes, the views hear nothing.
    EXPECT_EQ(document->DeleteRange(5, 0, 6, 0, kDontSendToServer, kDontUpdateDisplay), 1);
    EXPECT_EQ(LineOf(document, 5), "line 6");
    EXPECT_EQ(ViewOf(document)->fHints.size(), hints);
    EXPECT_TRUE(Quiet());
}

TEST_F(HostEditing, ADeleteWhoseLastLineIsNotCachedDeletesNothing)
{
    CTarnvaleDoc* document = OpenWith(Numbered(200));
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(LineOf(document, 150), "(missing)");
    EXPECT_EQ(document->DeleteRange(5, 3, 150, 2, kSendToServer, kUpdateDisplay), 0);
    EXPECT_EQ(LineOf(document, 5), "line 5");
    EXPECT_EQ(document->GetLineCount(), 200);
    for (TRequest r = Next(300); !r.body.empty(); r = Next(300))
        EXPECT_EQ(r.code(), txGetLines);   // only the missing line is asked for
}

TEST_F(HostEditing, ARectangleGoesToTheHostAndItsRowsAreFetchedAgain)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    CSelectionDescriptor rectangle(TRCAddress{2, 1}, TRCAddress{4, 3}, 3, 1);
    // The general call finds out for itself that the selection is a rectangle. Unlike a stream
    // delete it does not rewrite the cached lines but leaves the work to the host.
    EXPECT_EQ(document->DeleteSelection(rectangle, kSendToServer, kUpdateDisplay, kCloseGap), 1);
    TRequest request = Next();
    ASSERT_EQ(request.code(), txDeleteColumn);
    EXPECT_EQ(request.Int(tagFirstLine), 2);
    // Rows include both ends while the end column is exclusive: rows 2 to 4 make three lines, and
    // columns 1 to 3 make a width of two.
    EXPECT_EQ(request.Int(tagLineCount), 3);
    EXPECT_EQ(request.Int(tagStartColumn), 1);
    EXPECT_EQ(request.Int(tagColumnWidth), 2);
    EXPECT_EQ(request.Int(tagFillWithSpaces), kCloseGap);
    EXPECT_TRUE(document->IsBusy());
    EXPECT_EQ(document->GetActivityString(), "Deleting...");
    EXPECT_EQ(LineOf(document, 3), "(missing)");
    EXPECT_EQ(LineOf(document, 5), "line 5");
    EXPECT_EQ(ViewOf(document)->fHints.back().code, kHintLinesChanged);

    // A rectangle without columns deletes nothing.
    CSelectionDescriptor thin(TRCAddress{6, 0}, TRCAddress{8, 0}, 0, 0);
    // A width of zero is again a success without a request and without dropping rows 6 to 8 from
    // the cache.
    EXPECT_EQ(document->DeleteSelection(thin, kSendToServer, kUpdateDisplay, kCloseGap), 1);
    EXPECT_EQ(LineOf(document, 7), "line 7");
    EXPECT_TRUE(Quiet());
}

TEST_F(HostEditing, ARectangleThatCannotBeSentLeavesTheDocumentFailed)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    fPair->ClosePeer();
    // Gives the connection time to notice that its other end has gone, so that the delete meets a
    // broken connection and not one that merely looks alive.
    PumpFor(100);
    CSelectionDescriptor rectangle(TRCAddress{2, 1}, TRCAddress{4, 3}, 3, 1);
    EXPECT_EQ(document->DeleteRectangle(rectangle, kSendToServer, kUpdateDisplay, kFillWithSpaces), 0);
    EXPECT_EQ(document->GetDocState(), kdsSendFailed);
    // The rows are dropped after a successful send and not before, so a failed one leaves the old
    // text readable. The result 0 and the document state tell the caller.
    EXPECT_EQ(LineOf(document, 3), "line 3");
}

// --- Typing sequences ----------------------------------------------------------------------------

TEST_F(HostEditing, TypedCharactersChangeTheCacheAtOnceAndReachTheHostAsOneReplaceInOneUnit)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    TEditorTypingCommand* command = Type(document, Caret(3, 4));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(document->GetCurrentTypingCommand(), command);
    for (char c : std::string("XY"))
        command->AddCharacter(c, 1);
    EXPECT_EQ(LineOf(document, 3), "lineXY 3");
    EXPECT_EQ(command->GetInsertionPoint().column, 6);
    EXPECT_EQ(document->GetSelection().fStart.column, 6);
    EXPECT_TRUE(document->IsModified());
    EXPECT_TRUE(Quiet());   // nothing goes to the host while typing
    // Until the sequence ends the typed text exists in the cache alone, so its block has to be
    // locked against reuse.
    EXPECT_GT(LockedBlocks(document), 0);

    std::vector<TRawEdit> edits = EndAndCollect(document);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].code, txReplaceLines);
    EXPECT_EQ(edits[0].first, 3);
    EXPECT_EQ(edits[0].replaced, 1);
    EXPECT_EQ(edits[0].records, std::vector<std::string>{"lineXY 3"});
    EXPECT_EQ(document->GetCurrentTypingCommand(), nullptr);
    // The command is no longer the document's current one, but it keeps what was typed, which undo
    // and redo need later.
    EXPECT_EQ(command->GetTypedLine(0), "XY");

    // The replace reply lets the typed lines leave the cache again.
    ASSERT_TRUE(ReplyAndWait(Untagged(txReplaceLines, document->GetDefaultTracker()->GetTrackingID(), {0, 0, 0, 0}),
                             [document] { return LockedBlocks(document) == 0; }));
    EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
}

TEST_F(HostEditing, TypingOverASelectionReplacesItsHostLines)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    CSelectionDescriptor selection(TRCAddress{2, 2}, TRCAddress{4, 3}, CSelectionDescriptor::kStreamSelection);
    TEditorTypingCommand* command = Type(document, selection);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(LineOf(document, 2), "lie 4");   // the selection went at once
    command->AddCharacter('Z', 1);
    EXPECT_EQ(LineOf(document, 2), "liZe 4");
    EXPECT_EQ(LineOf(document, 3), "line 5");
    EXPECT_EQ(document->GetLineCount(), 8);
    // The deletion was not sent when it happened. It travels with the typed character as one
    // replace of the three lines the host still has, so the host can also undo both in one step.
    std::vector<TRawEdit> edits = EndAndCollect(document);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].first, 2);
    EXPECT_EQ(edits[0].replaced, 3);
    EXPECT_EQ(edits[0].records, std::vector<std::string>{"liZe 4"});
}

TEST_F(HostEditing, LineBreaksBackspacesAndForwardDeletesAtLineEdgesMoveTheReplacedRange)
{
    struct TCase {
        const char* name;
        TRCAddress caret;
        // The keys are pressed on the command directly. Character 13 is a carriage return, which
        // breaks the line at the insertion point.
        std::function<void(TEditorTypingCommand*)> keys;
        std::vector<std::string> lines;   // lines 2 .. 5 afterwards
        // Both values are in the host's numbering, so they describe lines as they were before the
        // sequence, however many lines the document has gained or lost meanwhile.
        int32_t first, replaced;
        std::vector<std::string> records;
    };
    const std::vector<TCase> cases = {
        {"line break inside a line", {3, 2}, [](TEditorTypingCommand* c) { c->AddCharacter(13, 1); },
         {"line 2", "li", "ne 3", "line 4"}, 3, 1, {"li", "ne 3"}},
        {"line break at the end", {3, 6}, [](TEditorTypingCommand* c) { c->AddCharacter(13, 1); c->AddCharacter('q', 1); },
         {"line 2", "line 3", "q", "line 4"}, 3, 1, {"line 3", "q"}},
        {"line break at column 0", {3, 0}, [](TEditorTypingCommand* c) { c->AddCharacter(13, 1); },
         {"line 2", "", "line 3", "line 4"}, 3, 1, {"", "line 3"}},
        {"backspace at column 0 joins the line above", {3, 0}, [](TEditorTypingCommand* c) { c->Backspace(1); },
         {"line 2line 3", "line 4", "line 5", "line 6"}, 2, 2, {"line 2line 3"}},
        {"forward delete at the end joins the line below", {3, 6}, [](TEditorTypingCommand* c) { c->FwdDelete(1); },
         {"line 2", "line 3line 4", "line 5", "line 6"}, 3, 2, {"line 3line 4"}},
        {"backspace after a line break joins again", {3, 2},
         [](TEditorTypingCommand* c) { c->AddCharacter(13, 1); c->Backspace(1); },
         {"line 2", "line 3", "line 4", "line 5"}, 3, 1, {"line 3"}},
        {"backspace before the typing start", {3, 4}, [](TEditorTypingCommand* c) { c->Backspace(1); c->Backspace(1); },
         {"line 2", "li 3", "line 4", "line 5"}, 3, 1, {"li 3"}},
        {"typing beyond the end pads with blanks", {3, 8}, [](TEditorTypingCommand* c) { c->AddCharacter('!', 1); },
         {"line 2", "line 3  !", "line 4", "line 5"}, 3, 1, {"line 3  !"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTarnvaleDoc* document = OpenWith(Numbered(10));
        ASSERT_NE(document, nullptr);
        TEditorTypingCommand* command = Type(document, Caret(c.caret.line, c.caret.column));
        ASSERT_NE(command, nullptr);
        c.keys(command);
        for (long i = 0; i < 4; ++i)
            EXPECT_EQ(LineOf(document, 2 + i), c.lines[static_cast<size_t>(i)]) << "line " << 2 + i;
        // The size check that follows matters as much as the content: several keys, even a break
        // and a join, must still end up as one edit.
        std::vector<TRawEdit> edits = EndAndCollect(document);
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_EQ(edits[0].code, txReplaceLines);
        EXPECT_EQ(edits[0].first, c.first);
        EXPECT_EQ(edits[0].replaced, c.replaced);
        EXPECT_EQ(edits[0].records, c.records);
        CloseAndDrain(document);
    }
}

TEST_F(HostEditing, PaddingAndBackspacedTextAreKeptForRedoAndUndo)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    TEditorTypingCommand* command = Type(document, Caret(3, 8));
    command->AddCharacter('!', 1);
    // The two blanks from column 6 to 8 count as typed text, and the typing start moves back to 6.
    // Redo can then insert "  !" at the real end of the line without having to work out the
    // padding again.
    EXPECT_EQ(command->GetTypedLine(0), "  !");
    EXPECT_EQ(command->GetTypingStart().column, 6);
    EXPECT_EQ(command->GetRedoInsertionPoint().column, 6);
    document->EndTyping();
    // Takes the rest of the first unit off the connection, so that the begin-undo expected by the
    // next Type is the first request waiting.
    CollectUntilEnd();

    TEditorTypingCommand* second = Type(document, Caret(5, 4));
    second->Backspace(1);
    second->Backspace(1);
    EXPECT_EQ(second->GetInitialRange().fStart.column, 2);
    ASSERT_NE(second->GetUndoLineGroup(), nullptr);
    long length = 0, number = 0;
    // The kept text reads "ne", in the order of the line and not in the order in which it was
    // removed. The length comes back separately, so the string is built from it and does not count
    // on a terminating zero.
    const unsigned char* kept = second->GetUndoLineGroup()->GetLineReference(0, &length, &number);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept), static_cast<size_t>(length)), "ne");
}

TEST_F(HostEditing, TabsBracketsAndFullLinesWhileTyping)
{
    std::vector<UINT> beeps;
    // The recorder holds a reference to the local vector, so the previous one is put back at the
    // end of the test, before the vector goes out of scope.
    TBeepRecorder previous = SetBeepRecorder([&beeps](UINT type) { beeps.push_back(type); });
    // The width of 10 makes the third line exactly full, while the first two leave room for the
    // checks before it.
    CTarnvaleDoc* document = OpenWith({"if (a", "ab", "0123456789"}, 10);
    ASSERT_NE(document, nullptr);
    int blanks = -1;

    // A tab where tabs become blanks: as many as reach the next stop (every 4 columns).
    document->fConvertTabsToSpaces = TRUE;
    // From column 1 the next stop is column 4, so the tab turns into three blanks and the result
    // is 3. The separate count is for padding before the character, which a place inside the line
    // does not need.
    EXPECT_EQ(document->InsertCharAt('\t', TRCAddress{1, 1}, &blanks, nullptr), 3);
    EXPECT_EQ(blanks, 0);
    EXPECT_EQ(LineOf(document, 1), "a   b");
    // Beyond the end: blanks first.
    EXPECT_EQ(document->InsertCharAt('x', TRCAddress{1, 7}, &blanks, nullptr), 1);
    // The line is five characters long and the character goes to column 7, so two blanks fill
    // columns 5 and 6. They are reported here and not in the result, which counts just the
    // character.
    EXPECT_EQ(blanks, 2);
    EXPECT_EQ(LineOf(document, 1), "a   b  x");

    // A closing bracket with its match is quiet; without one it beeps once; not when switched off.
    document->InsertCharAt(')', TRCAddress{0, 5}, &blanks, nullptr);
    EXPECT_TRUE(beeps.empty());
    document->InsertCharAt(']', TRCAddress{0, 6}, &blanks, nullptr);
    EXPECT_EQ(beeps, std::vector<UINT>{1});
    // This switch belongs to the application and not to the document, so it is set back right
    // after the one call that needs it off.
    GetEditorApp().fUseAudibleWarningsForParens = 0;
    document->InsertCharAt('}', TRCAddress{0, 7}, &blanks, nullptr);
    GetEditorApp().fUseAudibleWarningsForParens = 1;
    EXPECT_EQ(beeps.size(), 1u);

    // A full line without wrapping refuses the character with the regret beep.
    beeps.clear();
    // The line holds ten characters at a width of ten. Even an insertion in the middle would push
    // it over, so the character is refused and the command records no typed line that undo would
    // have to take back.
    TEditorTypingCommand* command = Type(document, Caret(2, 3));
    command->AddCharacter('z', 1);
    EXPECT_EQ(LineOf(document, 2), "0123456789");
    EXPECT_EQ(beeps.size(), 1u);
    EXPECT_EQ(command->GetTypedLineCount(), 0);

    // A wrap option the editor does not know is logged and refuses the character, quietly.
    beeps.clear();
    // The cast makes a value outside the named options. The same command is used again, which
    // shows that a refused key does not end the sequence.
    document->fWrapOption = static_cast<etWrapOption>(9);
    command->AddCharacter('z', 1);
    EXPECT_EQ(LineOf(document, 2), "0123456789");
    EXPECT_TRUE(beeps.empty());
    EXPECT_EQ(command->GetTypedLineCount(), 0);
    // Put back to a known option before the fixture works with the document again at the end.
    document->fWrapOption = kWrapNone;
    SetBeepRecorder(previous);
}

TEST(HostEditingTags, DeletingInTheShownChangeTagShiftsTheTagLeft)
{
    // No fixture and no connection are needed here: the document is built by hand with one line,
    // and characters are deleted in it directly.
    CTarnvaleDoc document;
    document.fLanguageCode = 4;
    document.fLanguage = new CLanguage(&document, 4);   // no connection: tags shown
    auto* line = new TCoreRorudLine("       MOVE A TO B.");
    line->SetTag("ABCDEFGH");
    // The line goes after line -1, that is, to the front. As it is put straight into the cache,
    // the document's line count has to be set by hand below.
    document.GetLineCache()->InsertLine(-1, line, 0);
    document.fDocumentLineCount = 1;
    // Reads the tag afresh on each call, so the checks see what the cached line holds at that
    // moment.
    auto tag = [&document] {
        CString value;
        document.GetLineReference(0)->GetTag(value);
        return std::string(value.GetString());
    };
    // The eight characters of the tag are addressed as columns 66 to 73 of the line. Column 68 is
    // the third of them, "C"; those behind it move left and a blank fills the last place, so the
    // tag keeps its length.
    document.DeleteCharAt(TRCAddress{0, 68}, nullptr);
    EXPECT_EQ(tag(), "ABDEFGH ");
    document.DeleteCharAt(TRCAddress{0, 66}, nullptr);
    EXPECT_EQ(tag(), "BDEFGH  ");
    // Column 74 is the first one behind the tag, so the call changes nothing there.
    document.DeleteCharAt(TRCAddress{0, 74}, nullptr);
    EXPECT_EQ(tag(), "BDEFGH  ");
    // The text is just 19 characters long and is stored apart from the tag, so deleting at these
    // columns does not shorten or shift it.
    EXPECT_EQ(document.GetLineReference(0)->GetText(), "       MOVE A TO B.");
}

TEST_F(HostEditing, ASelectionOfTwentyFiveRowsOrMoreKeepsNoLocalUndoCopy)
{
    // The limit is on the distance between first and last row: from row 0 to row 24 it is 24 and a
    // copy is kept, to row 25 it is 25 and none is made. Without a copy, undo depends on the host,
    // as a later test shows.
    for (auto [lastRow, copied] : std::vector<std::pair<int32_t, bool>>{{24, true}, {25, false}}) {
        SCOPED_TRACE(lastRow);
        CTarnvaleDoc* document = OpenWith(Numbered(40));
        ASSERT_NE(document, nullptr);
        CSelectionDescriptor selection(TRCAddress{0, 2}, TRCAddress{lastRow, 1}, CSelectionDescriptor::kStreamSelection);
        TEditorTypingCommand* command = Type(document, selection);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->GetUndoLineGroup() != nullptr, copied);
        EXPECT_EQ(LineOf(document, 0), "liine " + std::to_string(lastRow));   // "li" + "line N" from column 1
        // The sequence is still open at this point. Its queued command is flushed before the
        // document it works on is closed.
        GetEditorApp().FlushPendingCommands(nullptr);
        CloseAndDrain(document);
    }
}

TEST_F(HostEditing, ForwardDeleteAtTheEndOfTheLastLineDoesNothing)
{
    CTarnvaleDoc* document = OpenWith(Numbered(3));
    ASSERT_NE(document, nullptr);
    TEditorTypingCommand* command = Type(document, Caret(2, 6));
    command->FwdDelete(1);
    EXPECT_EQ(LineOf(document, 2), "line 2");
    EXPECT_EQ(document->GetLineCount(), 3);
}

TEST_F(HostEditing, ASequenceCarriesAtMostTwentyFiveNewLines)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    TEditorTypingCommand* command = Type(document, Caret(3, 6));
    for (int i = 0; i < 23; ++i)
        command->AddCharacter(13, 1);
    EXPECT_EQ(document->GetCurrentTypingCommand(), command);
    EXPECT_TRUE(Quiet());
    command->AddCharacter(13, 1);   // the 24th break: 25 new lines, sent at once
    EXPECT_EQ(document->GetCurrentTypingCommand(), nullptr);
    // EndTyping is not called: the command has closed the sequence itself, so the requests are
    // already on their way.
    std::vector<TRawEdit> edits = CollectUntilEnd();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].first, 3);
    EXPECT_EQ(edits[0].replaced, 1);
    ASSERT_EQ(edits[0].records.size(), 25u);
    EXPECT_EQ(edits[0].records[0], "line 3");
    // One line was replaced by 25, which gives 10 - 1 + 25 = 34.
    EXPECT_EQ(document->GetLineCount(), 34);

    // The next keystroke opens a new sequence and a new undo unit.
    TEditorTypingCommand* next = Type(document, Caret(27, 0));
    ASSERT_NE(next, nullptr);
    next->AddCharacter('a', 1);
    edits = EndAndCollect(document);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].first, 27);
    EXPECT_EQ(edits[0].records, std::vector<std::string>{"a"});
}

TEST_F(HostEditing, TypingIntoAnEmptyFileInsertsBeforeTheFirstLine)
{
    CTarnvaleDoc* document = OpenWith({});
    ASSERT_NE(document, nullptr);
    TEditorTypingCommand* command = Type(document, Caret(0, 0));
    ASSERT_NE(command, nullptr);
    // Typing needs a line to work on, so the document gets an empty one as soon as the sequence
    // opens. The host has no such line yet.
    EXPECT_EQ(document->GetLineCount(), 1);
    command->AddCharacter('h', 1);
    command->AddCharacter('i', 1);
    std::vector<TRawEdit> edits = EndAndCollect(document);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].code, txInsertLines);
    EXPECT_EQ(edits[0].first, -1);
    EXPECT_EQ(edits[0].records, std::vector<std::string>{"hi"});
    // The flag describes the state before the first line exists on the host. Were it still set,
    // the next sequence would be taken for another insert into an empty file.
    EXPECT_FALSE(document->fTypingIntoEmptyDocument);
}

TEST_F(HostEditing, LinesBehindAnOpenSequenceAreAskedForUnderTheirHostNumbers)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    TEditorTypingCommand* command = Type(document, Caret(3, 6));
    command->AddCharacter(13, 1);
    command->AddCharacter(13, 1);
    EXPECT_EQ(document->CurrentServerLineOffset(8, 2), -2);
    EXPECT_EQ(document->CurrentServerLineOffset(0, 2), 0);
    document->EndTyping();
    // Once the sequence has ended, the host has been sent the same lines, and the two numberings
    // agree again.
    EXPECT_EQ(document->CurrentServerLineOffset(8, 2), 0);
}

TEST_F(HostEditing, ATooLongJoinIsRefusedWithAMessageAndChangesNothing)
{
    CTarnvaleDoc* document = OpenWith({"0123456789", "abcdefghij", "x"}, 15);
    ASSERT_NE(document, nullptr);
    TEditorTypingCommand* command = Type(document, Caret(0, 10));
    // The join would make 10 + 10 = 20 characters where the file allows 15. It is checked before
    // anything moves, so both lines and the count of three stay as they were.
    command->FwdDelete(1);
    EXPECT_EQ(LineOf(document, 0), "0123456789");
    EXPECT_EQ(document->GetLineCount(), 3);
    // A fatal check, because calling back on an empty vector is undefined.
    ASSERT_FALSE(fBoxes.texts.empty());
    EXPECT_EQ(fBoxes.texts.back(), "The resulting line would be too long.");
}

TEST_F(HostEditing, AnAbortedSequenceClosesItsUndoUnit)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    // Called directly because Type passes a view; here there is none, and the sequence opens its
    // undo unit all the same.
    document->BeginTyping(Caret(3, 0), TRCAddress{3, 0}, nullptr);
    EXPECT_EQ(Next().code(), txBeginUndo);
    // Nothing was typed, so no edit lies between the two brackets. The closing one is still
    // needed, or later edits would fall into a unit that was left open.
    document->AbortTyping();
    EXPECT_EQ(document->GetCurrentTypingCommand(), nullptr);
    EXPECT_EQ(Next().code(), txEndUndo);
    EXPECT_TRUE(Quiet());
}

TEST_F(HostEditing, AnAttributeUpdateSendsTheTypedLinesBeforeItsReplyCanFlushThem)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    TEditorTypingCommand* command = Type(document, Caret(3, 4));
    ASSERT_NE(command, nullptr);
    command->AddCharacter('X', 1);
    // The document ends the open sequence before it sends the attribute, so the host receives the
    // replace, the end of the unit and then the update, in that order. An update sent first could
    // have its reply drop cached lines that hold the only copy of the typed text.
    document->SendUpdateAttribute(tagLanguageType, 2);
    EXPECT_EQ(document->GetCurrentTypingCommand(), nullptr);
    std::vector<TRawEdit> edits = CollectUntilEnd();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].code, txReplaceLines);
    EXPECT_EQ(edits[0].records, std::vector<std::string>{"lineX 3"});
    TRequest update = Next();
    EXPECT_EQ(update.code(), txUpdateAttribute);
    EXPECT_EQ(update.Int(tagLanguageType), 2);
}

TEST_F(HostEditing, ACaretOffTheSelectionsFirstRowIsRepairedNotFatal)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    CSelectionDescriptor selection(TRCAddress{2, 1}, TRCAddress{4, 0}, CSelectionDescriptor::kStreamSelection);
    TEditorTypingCommand* command = document->BeginTyping(selection, TRCAddress{4, 0}, nullptr);
    EXPECT_EQ(Next().code(), txBeginUndo);
    ASSERT_NE(command, nullptr);
    command->AddCharacter('k', 1);
    EXPECT_EQ(LineOf(document, 2), "lkline 4");
}

TEST_F(HostEditing, UndoOfTypingOverManyRowsAsksTheHostToUndoAndReload)
{
    // A replaced range of 25 rows or more keeps no local copy: the host undoes and the lines come
    // again from the host.
    CTarnvaleDoc* document = OpenWith(Numbered(40));
    ASSERT_NE(document, nullptr);
    TEditorTypingCommand* command =
        Type(document, CSelectionDescriptor(TRCAddress{3, 0}, TRCAddress{30, 0}, CSelectionDescriptor::kStreamSelection));
    ASSERT_NE(command, nullptr);
    command->AddCharacter('u', 1);
    // Undo arrives while the sequence is still open. Its lines have to reach the host first, since
    // otherwise the host would undo some earlier change; hence one replace and the end of the unit
    // before the undo request.
    command->UndoIt();
    std::vector<TRawEdit> edits = CollectUntilEnd();
    ASSERT_EQ(edits.size(), 1u);
    TRequest undo = Next();
    EXPECT_EQ(undo.code(), txUndo);
    EXPECT_EQ(command->GetState(), kcsUndone);
    // The selection goes back to where the replaced range began, at once and without waiting for
    // the host's reply.
    EXPECT_EQ(document->GetSelection().fStart.line, 3);
    EXPECT_EQ(document->GetSelection().fStart.column, 0);
    ASSERT_TRUE(ReplyAndWait(Tagged(txUndo, undo.tracking(), {IntTag(tagTotalLines, 40)}),
                             [document] { return !document->IsBusy(); }));
    EXPECT_EQ(document->GetLineCount(), 40);
    // Rows 3 to 29 had been deleted here and no copy was kept, so the line stays missing until the
    // host is asked for it. The count of 40 comes from the reply.
    EXPECT_EQ(LineOf(document, 3), "(missing)");
}

// Undo and redo of a typing run whose lines are cached change the cached lines here and let the
// host follow: nothing is flushed and nothing is fetched again.
TEST_F(HostEditing, UndoAndRedoOfTypingKeepTheCache)
{
    struct TCase {
        const char* name;
        CSelectionDescriptor selection;
        std::string keys;   // \r a line break, \x7f a forward delete, \b a backspace
        std::vector<std::string> typed;
    } cases[] = {
        {"characters", Caret(3, 2), "ab", {"line 0", "line 1", "line 2", "liabne 3", "line 4", "line 5"}},
        {"a selection over two rows replaced by a line break",
         CSelectionDescriptor(TRCAddress{1, 2}, TRCAddress{2, 3}, CSelectionDescriptor::kStreamSelection), "x\ry",
         {"line 0", "lix", "ye 2", "line 3", "line 4", "line 5"}},
        {"lines joined forwards and backwards", Caret(2, 6), "\x7f\x7f\b\b",
         {"line 0", "line 1", "lineine 3", "line 4", "line 5"}},
        {"a character padded past the end", Caret(4, 8), "z", {"line 0", "line 1", "line 2", "line 3", "line 4  z", "line 5"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> original = Numbered(6);
        CTarnvaleDoc* document = OpenWith(original);
        ASSERT_NE(document, nullptr);
        TEditorTypingCommand* command = Type(document, c.selection);
        ASSERT_NE(command, nullptr);
        for (char k : c.keys) {
            if (k == '\x7f')
                command->FwdDelete(1);
            else if (k == '\b')
                command->Backspace(1);
            else
                command->AddCharacter(k == '\r' ? 13 : k, 1);
        }
        ASSERT_EQ(LinesOf(document), c.typed);
        document->EndTyping();
        CollectUntilEnd();
        // Answers the replace before undo is tried, so the edit is no longer outstanding. The
        // condition in the next line is never true, which makes the pump run for its full 50
        // milliseconds.
        Reply(Untagged(txReplaceLines, document->GetDefaultTracker()->GetTrackingID(), {0, 0, 0, 0}));
        PumpMessagesUntil([] { return false; }, 50);

        command->UndoIt();
        // Compared before the undo request is even read, which shows that the lines came back from
        // what the command had kept and not from the host.
        EXPECT_EQ(LinesOf(document), original);
        TRequest undo = Next();
        ASSERT_EQ(undo.code(), txUndo);
        ASSERT_TRUE(ReplyAndWait(Tagged(txUndo, undo.tracking(), {IntTag(tagTotalLines, 6)}),
                                 [document] { return !document->IsBusy(); }));
        EXPECT_EQ(LinesOf(document), original);
        EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);

        command->RedoIt();
        EXPECT_EQ(LinesOf(document), c.typed);
        TRequest redo = Next();
        // Redo uses the same request code as undo; the tag is what tells the host the direction.
        ASSERT_EQ(redo.code(), txUndo);
        EXPECT_EQ(redo.Int(tagRedo), 1);
        // The total in the reply has to match what the document shows after the redo. For the
        // joined lines that is 5 and not 6.
        ASSERT_TRUE(ReplyAndWait(Tagged(txUndo, redo.tracking(), {IntTag(tagTotalLines, static_cast<int32_t>(c.typed.size()))}),
                                 [document] { return !document->IsBusy(); }));
        EXPECT_EQ(LinesOf(document), c.typed);
        EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
        // No line was asked for again.
        EXPECT_TRUE(Quiet());
        CloseAndDrain(document);
    }
}

TEST_F(HostEditing, ADocumentWithoutLinesTakesOnlyTheCaretAtItsStart)
{
    CTarnvaleDoc* document = OpenWith({});
    ASSERT_NE(document, nullptr);
    // Without lines there is no valid address apart from the start, so the request ends in a
    // default selection. The second attempt starts in the right place but covers four columns that
    // do not exist, and it ends the same way.
    document->SetSelectionTo(TRCAddress{3, 2});
    EXPECT_EQ(document->GetSelection(), CSelectionDescriptor());
    document->SetSelectionTo(CSelectionDescriptor(TRCAddress{0, 0}, TRCAddress{0, 4}, CSelectionDescriptor::kStreamSelection),
                             nullptr);
    EXPECT_EQ(document->GetSelection(), CSelectionDescriptor());
}

TEST_F(HostEditing, RedrawRequestsStayInsideTheDocument)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    // A reference to the view's own list, so clearing it below leaves exactly the hints of one
    // call to look at.
    std::vector<CTarnvaleView::THint>& hints = ViewOf(document)->fHints;
    // A start before the document moves to 0 and keeps its count: -4 with 3 becomes 0 with 3. A
    // range that runs over the end is cut: of five lines from 8 just 8 and 9 exist, so the count
    // becomes 2. A range wholly past the end sends no hint.
    for (auto [first, count, expectedFirst, expectedCount] :
         std::vector<std::array<long, 4>>{{2, 3, 2, 3}, {-4, 3, 0, 3}, {8, 5, 8, 2}}) {
        hints.clear();
        document->InvalidateLineDisplay(first, count);
        ASSERT_EQ(hints.size(), 1u);
        EXPECT_EQ(hints[0].code, kHintLinesChangedFromColumn);
        EXPECT_EQ(hints[0].firstLine, expectedFirst);
        EXPECT_EQ(hints[0].count, expectedCount);
    }
    hints.clear();
    document->InvalidateLineDisplay(12, 3);
    EXPECT_TRUE(hints.empty());
}

TEST_F(HostEditing, CommandsWaitWhileTheDocumentIsBusyOrResynchronising)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->CommandsAllowed());
    // The two conditions are set by hand, one after the other, to show that either of them alone
    // is enough to hold commands back.
    document->fBusy = TRUE;
    EXPECT_FALSE(document->CommandsAllowed());
    document->fBusy = FALSE;
    document->fDocState = kdsResyncing;
    EXPECT_FALSE(document->CommandsAllowed());
    document->fDocState = kdsOpenOnRemote;
}

// --- Replies to edits ----------------------------------------------------------------------------

TEST_F(HostEditing, AFailedReplaceKeepsTheTypedLineResynchronisesAndSendsItAgain)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    TEditorTypingCommand* command = Type(document, Caret(3, 0));
    command->AddCharacter('x', 1);
    const std::string typed = LineOf(document, 3);
    EndAndCollect(document);
    // Raw edits are answered under the document's default tracking number, so it is read once here
    // and used for the refused replace, the resync and the second replace alike.
    const DWORD tracking = document->GetDefaultTracker()->GetTrackingID();
    ASSERT_TRUE(ReplyAndWait(Untagged(txReplaceLines, tracking, {0, 0, 0, 15}),
                             [document] { return document->GetDocState() == kdsResyncing; }));
    // The typed line stays, held in the cache: it exists nowhere else.
    EXPECT_EQ(LineOf(document, 3), typed);
    // A reply would normally release the lock. After a refusal the block stays locked, because the
    // cache is still the one place that holds the typed text.
    EXPECT_GT(LockedBlocks(document), 0);
    EXPECT_TRUE(document->IsModified());
    ASSERT_EQ(PostedMessages().size(), 1u);
    EXPECT_FALSE(document->CommandsAllowed());
    TRequest resync = Next();
    EXPECT_EQ(resync.code(), txResync);
    // The reply brings the host's line count, which the document takes over before it opens again.
    // This is also what sets off sending the line again; the test does nothing further to cause
    // it.
    ASSERT_TRUE(ReplyAndWait(Tagged(txResync, tracking, {IntTag(tagLineCount, 10)}),
                             [document] { return document->GetDocState() == kdsOpenOnRemote; }));
    EXPECT_EQ(document->GetLineCount(), 10);
    EXPECT_TRUE(document->CommandsAllowed());
    // The line goes to the host again, as a change of its own.
    EXPECT_EQ(Next().code(), txBeginUndo);
    std::vector<TRawEdit> again = CollectUntilEnd();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].code, txReplaceLines);
    EXPECT_EQ(again[0].first, 3);
    EXPECT_EQ(again[0].replaced, 1);
    EXPECT_EQ(again[0].records, std::vector<std::string>{typed});
    // Answered: the line may leave the cache again.
    ASSERT_TRUE(ReplyAndWait(Untagged(txReplaceLines, tracking, {0, 0, 0, 0}),
                             [document] { return LockedBlocks(document) == 0; }));
    EXPECT_EQ(LineOf(document, 3), typed);
}

TEST_F(HostEditing, UntaggedRepliesActByCode)
{
    struct TCase {
        const char* name;
        int32_t code;
        int32_t error;
        bool resync;
        // Whether the reply should release the locked block. For errors the test checks the
        // release where it is expected and leaves the other case open.
        bool unlocked;
    };
    const std::vector<TCase> cases = {
        {"delete ok", txDeleteLines, 0, false, false},  {"delete error", txDeleteLines, 2, true, false},
        {"replace ok", txReplaceLines, 0, false, true}, {"replace error", txReplaceLines, 17, true, true},
        {"insert ok", txInsertLines, 0, false, true},   {"insert error", txInsertLines, 17, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTarnvaleDoc* document = OpenWith(Numbered(10));
        ASSERT_NE(document, nullptr);
        int blanks = 0;
        // Changes the cached line directly, without a typing sequence, so no request goes out. The
        // reply that follows therefore answers nothing in particular, and what happens depends on
        // its code and error word alone.
        document->InsertCharAt('x', TRCAddress{1, 0}, &blanks, nullptr);   // locks line 1
        ASSERT_GT(LockedBlocks(document), 0);
        Reply(Untagged(c.code, document->GetDefaultTracker()->GetTrackingID(), {0, 0, 0, c.error}));
        PumpFor(200);
        EXPECT_EQ(document->GetDocState(), c.resync ? kdsResyncing : kdsOpenOnRemote);
        // A request that did not come has the code -1. The wait is shorter where none is expected,
        // since it then has to run out in full.
        EXPECT_EQ(Next(c.resync ? 1000 : 200).code(), c.resync ? txResync : -1);
        if (!c.resync) {
            EXPECT_EQ(LockedBlocks(document) == 0, c.unlocked);
        } else if (c.unlocked) {
            EXPECT_EQ(LockedBlocks(document), 0);
        }
        EXPECT_EQ(PostedMessages().size(), c.resync ? 1u : 0u);
        // Flushed so that this case's message is not counted again in the next one. The resync is
        // not answered here, so the state is set back to open by hand before the document is
        // closed.
        GetEditorApp().FlushPendingCommands(nullptr);
        document->fDocState = kdsOpenOnRemote;
        CloseAndDrain(document);
    }
}

TEST_F(HostEditing, ShortAndUnknownRepliesNeverEndTheProgram)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    // A replace reply without its error word is a protocol error: resynchronise.
    ASSERT_TRUE(ReplyAndWait(Untagged(txReplaceLines, document->GetDefaultTracker()->GetTrackingID(), {0}),
                             [document] { return document->GetDocState() == kdsResyncing; }));
    EXPECT_EQ(Next().code(), txResync);
    GetEditorApp().FlushPendingCommands(nullptr);
    // Codes no reply has: a message once the dispatch is over, nothing else.
    for (int32_t code : {5, 15, 99}) {
        Reply(Untagged(code, document->GetDefaultTracker()->GetTrackingID(), {0, 0, 0, 0}));
        PumpFor(100);
    }
    EXPECT_EQ(PostedMessages(), std::vector<std::string>(3, "Received an unknown response message."));
}

TEST_F(HostEditing, TheUntaggedOpenReplyOpensOrRefusesTheDocument)
{
    struct TCase {
        const char* name;
        // A handle of 0 means that the host refused to open the file. The text behind the words is
        // then the reason, while for an opened file it is the path.
        int32_t handle;
        std::string text;
        std::string title;   // empty: the open failed
        std::string box;
    };
    const std::vector<TCase> cases = {
        {"no path", 7, "", "pair: (Untitled 1)", ""},
        {"path", 7, "/home/ann/work.txt", "pair: /home/ann/work.txt", ""},
        {"refused with a text", 0, "no such file", "", "Error opening /home/ann/work.txt on pair: no such file."},
        {"refused", 0, "", "", "Unable to open file /home/ann/work.txt on pair."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        fBoxes.texts.clear();
        CTarnvaleDoc* document = Open("/home/ann/work.txt");
        ASSERT_NE(document, nullptr);
        TRequest open = Next();
        // Words 3 to 10: handle, unused, flags, line count, unused, language, cursor line, width.
        std::string body = Untagged(txOpen, open.tracking(), {c.handle, 0, kOpenLive, 5, 0, 7, 2, 72, 0, 0, 0});
        // Three header words and eleven plain ones make 14 * 4 = 56 bytes. The text starts right
        // behind them without a length of its own, so one word more or less would shift it.
        ASSERT_EQ(body.size(), 56u);
        body += c.text;
        Reply(body);
        if (c.title.empty()) {
            // A refused document is removed from its template, so the pointer must not be used
            // after this point. That is also why the case goes on to the next one without closing
            // anything.
            ASSERT_TRUE(PumpMessagesUntil([this] { return fTemplate->GetDocumentCount() == 0; }, 3000));
            ASSERT_EQ(fBoxes.texts.size(), 1u);
            EXPECT_EQ(fBoxes.texts[0], c.box);
            continue;
        }
        ASSERT_TRUE(PumpMessagesUntil([document] { return document->GetDocState() == kdsOpenOnRemote; }, 3000));
        EXPECT_EQ(document->GetTitle(), c.title.c_str());
        EXPECT_EQ(document->GetLineCount(), 5);
        EXPECT_EQ(document->GetDocumentWidth(), 72);
        EXPECT_EQ(document->GetLanguageCode(), 7);
        EXPECT_TRUE(document->IsLive());
        EXPECT_EQ(document->GetSelection().fStart.line, 2);
        // The handle is four raw bytes and may contain zeros, so it is compared with an explicit
        // length. The word 7 was written big-endian, which is just the form in which the document
        // keeps it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(document->GetFileHandle()), 4), kHandle);
        EXPECT_TRUE(fBoxes.texts.empty());
        GetEditorApp().FlushPendingCommands(nullptr);
        CloseAndDrain(document);
    }
}

// The untagged open reply puts the file into the document database (the head of the recent
// files) and reads the host's characters with the translator of the connection's template; the
// language code comes as the host sent it.
TEST_F(HostEditing, TheUntaggedOpenReplyRecordsTheFileAndTakesTheConnectionsCharacterSet)
{
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/untagged-open-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    CEditorApp& app = GetEditorApp();
    // The list and the translators are reached through application-wide pointers. The test puts
    // its own in their place and restores the old ones at the end, so its entries go to the
    // temporary folder.
    CDocArchiveList* savedList = app.fDocArchiveList;
    app.fDocArchiveList = new CDocArchiveList((std::string(folder) + "/DADEDUV.DAT").c_str(),
                                              (std::string(folder) + "/DADEDUV.BKP").c_str());
    TTranslatorManager* savedManager = gTranslatorManager;
    gTranslatorManager = new TTranslatorManager;
    // Set before the document is opened, because the translator is chosen when the open reply
    // arrives.
    const_cast<CConnectionTemplate*>(fPair->connection->GetOriginalTemplate())->SetTranslator("ISO8859");

    CTarnvaleDoc* document = Open("/home/ann/report.rpg");
    ASSERT_NE(document, nullptr);
    TRequest open = Next();
    // Words 3 to 10: handle, unused, flags, line count, unused, language (3, old RPG), cursor line, width.
    std::string body = Untagged(txOpen, open.tracking(), {7, 0, 0, 5, 0, 3, 0, 80, 0, 0, 0});
    body += "/home/ann/report.rpg";
    Reply(body);
    ASSERT_TRUE(PumpMessagesUntil([document] { return document->GetDocState() == kdsOpenOnRemote; }, 3000));
    EXPECT_EQ(document->GetLanguageCode(), 3);
    EXPECT_NE(dynamic_cast<TISO8859Translator*>(document->GetTranslator()), nullptr);
    ASSERT_NE(document->fDocArchive, nullptr);
    // The document points to the very entry in the list and not to a copy, so the list has to
    // outlive it. For this reason the document is closed before the list is deleted below.
    EXPECT_EQ(app.fDocArchiveList->FindByIndex(0), document->fDocArchive);
    EXPECT_EQ(std::string(document->fDocArchive->GetFileName()), "/home/ann/report.rpg");
    EXPECT_EQ(std::string(document->fDocArchive->GetConnectionName()), "pair");
    GetEditorApp().FlushPendingCommands(nullptr);
    CloseAndDrain(document);

    delete app.fDocArchiveList;
    app.fDocArchiveList = savedList;
    delete gTranslatorManager;
    gTranslatorManager = savedManager;
    (void)!std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

TEST_F(HostEditing, ErrorRecoveryReopensOnlyADocumentWaitingForIt)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    const DWORD tracking = document->GetDefaultTracker()->GetTrackingID();
    // The state is set by hand, so no resync request is outstanding; the reply alone brings the
    // document back to open.
    document->fDocState = kdsResyncing;
    ASSERT_TRUE(ReplyAndWait(Untagged(txClearError, tracking, {0, 0, 0, 0}),
                             [document] { return document->GetDocState() == kdsOpenOnRemote; }));
    document->fDocState = kdsClosing;
    // The same reply during closing must not bring the document back to life. As no change is
    // expected, there is nothing to wait for, and the test pumps for a fixed time.
    Reply(Untagged(txClearError, tracking, {0, 0, 0, 0}));
    PumpFor(150);
    EXPECT_EQ(document->GetDocState(), kdsClosing);
    document->fDocState = kdsOpenOnRemote;
}

TEST_F(HostEditing, PasteRepliesAdjustTheLineCountAndDisagreementResynchronises)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    const DWORD tracking = document->GetDefaultTracker()->GetTrackingID();
    // Stands in for a paste that is under way, so that the end of the busy state can be seen when
    // the reply comes.
    document->fBusy = TRUE;
    // Four pasted lines on top of ten make the 14 that the host reports, and the document takes
    // that total over.
    ASSERT_TRUE(ReplyAndWait(Tagged(txPaste, tracking, {IntTag(tagLineCount, 4), IntTag(tagTotalLines, 14)}),
                             [document] { return !document->IsBusy(); }));
    EXPECT_EQ(document->GetLineCount(), 14);
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(ViewOf(document)->fHints.back().code, kHintLayout);

    // Applied locally, the counts must agree; they do not: resynchronise, never end the program.
    document->fPasteAppliedLocally = TRUE;
    document->fBusy = TRUE;
    ASSERT_TRUE(ReplyAndWait(Tagged(txPaste, tracking, {IntTag(tagLineCount, 2), IntTag(tagTotalLines, 20)}),
                             [document] { return document->GetDocState() == kdsResyncing; }));
    EXPECT_FALSE(document->fPasteAppliedLocally);
    EXPECT_FALSE(document->IsBusy());
    TRequest r = Next();
    while (r.code() == txGetLines)   // the views asked for the lines of the new count first
        r = Next();
    EXPECT_EQ(r.code(), txResync);
}

TEST_F(HostEditing, GoingToAHostLineNumberAsksTheHostAndItsReplyMovesTheCaret)
{
    struct TCase {
        const char* name;
        std::vector<TTag> reply;
        long caretLine;
        std::vector<std::string> messages;
    };
    const std::vector<TCase> cases = {
        {"found", {IntTag(tagFirstLine, 6)}, 6, {}},
        {"after the last line", {IntTag(tagErrorCode, 3)}, 9, {}},
        {"missing line", {}, 0, {"LineTranslate response is missing a required field."}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTarnvaleDoc* document = OpenWith(Numbered(10));
        ASSERT_NE(document, nullptr);
        // The document cannot turn a host line number into a row by itself, so it asks and stays
        // busy until the answer is in.
        document->Goto(1200, kGotoHostLineNumber);
        TRequest request = Next();
        ASSERT_EQ(request.code(), txLineTranslate);
        EXPECT_EQ(request.Int(tagHostLineNumber), 1200);
        EXPECT_TRUE(document->IsBusy());
        EXPECT_EQ(document->GetActivityString(), "Working...");
        ASSERT_TRUE(ReplyAndWait(Tagged(txLineTranslate, request.tracking(), c.reply),
                                 [document] { return !document->IsBusy(); }));
        // A found line is the row itself, counted from 0. The error code puts the caret on the
        // last row, 9 of ten lines, without a message. A reply with neither leaves the caret at 0
        // and reports the missing field, yet it still ends the busy state.
        EXPECT_EQ(document->GetSelection().fStart.line, c.caretLine);
        EXPECT_EQ(PostedMessages(), c.messages);
        EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
        GetEditorApp().FlushPendingCommands(nullptr);
        CloseAndDrain(document);
    }
}

TEST_F(HostEditing, GoingToADocumentLineCountsFromOneAndClamps)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    for (auto [line, expected] : std::vector<std::pair<long, long>>{{1, 0}, {5, 4}, {0, 0}, {99, 9}}) {
        document->Goto(line, kGotoDocumentLine);
        EXPECT_EQ(document->GetSelection().fStart.line, expected) << line;
    }
}

TEST_F(HostEditing, ListingOnTheHostSendsOnlyTheGivenFieldsAndOnlyWhenOpen)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    document->SendListCommand("LP", 2, 40, 1, 0, 0, 0);
    TRequest request = Next();
    ASSERT_EQ(request.code(), txPrint);
    EXPECT_EQ(request.Int(tagFirstLine), 2);
    EXPECT_EQ(request.Int(tagLineCount), 8);
    EXPECT_EQ(request.Int(tagPrintLineNumbers), 1);
    EXPECT_FALSE(request.packet().HasTag(tagShiftListing));
    CString device;
    request.packet().RetrieveValue(tagHostDevice, &device);
    EXPECT_EQ(device, "LP");
    EXPECT_EQ(document->GetActivityString(), "Printing...");
    // The first listing has to be answered before the next, as the document stays busy with it
    // until then.
    ASSERT_TRUE(ReplyAndWait(Tagged(txPrint, request.tracking(), {}), [document] { return !document->IsBusy(); }));

    document->SendListCommand("", -1, -1, 0, 1, 0, 0);   // all lines: no range
    request = Next();
    ASSERT_EQ(request.code(), txPrint);
    EXPECT_FALSE(request.packet().HasTag(tagFirstLine));
    EXPECT_FALSE(request.packet().HasTag(tagHostDevice));
    EXPECT_EQ(request.Int(tagShiftListing), 1);

    document->SendListCommand("", 5, 3, 0, 0, 0, 0);     // last before first
    document->fDocState = kdsResyncing;
    document->SendListCommand("", 0, 3, 0, 0, 0, 0);     // not open on the host
    // One check covers both calls above: a range that ends before it starts, and a document that
    // is not open on the host.
    EXPECT_TRUE(Quiet());
    document->fDocState = kdsOpenOnRemote;
}

TEST_F(HostEditing, ServerWarningsAreWordedByCode)
{
    CTarnvaleDoc* document = OpenWith(Numbered(2));
    ASSERT_NE(document, nullptr);
    auto warn = [document](const std::vector<TTag>& tags) {
        // The warning is handed to the document directly and not through the connection.
        // AlignedWords copies the body into longs because the method takes a pointer to them,
        // while the length passed is that of the body in bytes.
        std::string body = Tagged(txOpenFile, 0, tags);
        std::vector<long> words = AlignedWords(body);
        document->ReportServerWarning(words.data(), static_cast<long>(body.size()));
    };
    warn({});
    warn({IntTag(tagWarningCode, 1), TextTag(tagWarningText, "12")});
    warn({IntTag(tagWarningCode, 3)});
    warn({IntTag(tagWarningCode, 7), TextTag(tagWarningText, "odd")});
    // Four calls give three messages, since a reply without a warning code is no warning. Where
    // the text is absent the message says so, and an unknown code is shown as a number along with
    // the host's text.
    EXPECT_EQ(PostedMessages(),
              (std::vector<std::string>{
                  "Some lines exceeded the Language maximum line length. These lines have been folded. See line 12 "
                  "(Server warning 1)",
                  "Some lines exceeded the Language maximum line length. These lines have been truncated. See line No "
                  "details provided. (Server warning 3)",
                  "Unknown server warning (7) on /home/ann/work.txt:pair. (odd)"}));
}

TEST_F(HostEditing, CopyAndCutRepliesReportErrors)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    const DWORD tracking = document->GetDefaultTracker()->GetTrackingID();
    Reply(Tagged(txCopy, tracking, {}));
    PumpFor(100);
    EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
    ASSERT_TRUE(ReplyAndWait(Tagged(txCut, tracking, {IntTag(tagErrorCode, 2)}),
                             [document] { return document->GetDocState() == kdsResyncing; }));
    // One message for both replies together, so the successful copy has not posted anything.
    EXPECT_EQ(PostedMessages().size(), 1u);
}

} // namespace

// --- Replies in every order ----------------------------------------------------------------------
// The host answers late, refuses or spoils replies while the user types, deletes, saves and
// scrolls: every line stays in its place, typed text is not lost, and the program goes on.

namespace {

class HostReplyOrder : public HostEditing {
protected:
    // Asks for lines (as a command's preflight does) and answers every request that makes.
    void Load(CTarnvaleDoc* document, long first, long count, const std::vector<std::string>& host)
    {
        // Expects that no other request is waiting, because whatever comes next is answered as a
        // request for lines. The last Next runs into its 300 milliseconds, which is how the loop
        // finds that the document has asked for everything.
        document->GetLinesIntoCache(first, count, 1);
        for (TRequest r = Next(300); !r.body.empty(); r = Next(300))
            AnswerLines(r, host);
        // Waits for the last line of the range. The answers arrive through the message loop, so
        // the lines are not in the cache when the loop above ends.
        PumpMessagesUntil([&] { return LineOf(document, first + count - 1) != "(missing)"; }, 2000);
    }
    static std::string UndoReply(DWORD tracking, long total)
    {
        return Tagged(txUndo, tracking, {IntTag(tagTotalLines, static_cast<int32_t>(total))});
    }
};

} // namespace

TEST_F(HostReplyOrder, DeletingLinesWhileTheyAreOnTheirWayKeepsEveryLineInPlace)
{
    const std::vector<std::string> host = Numbered(2000);
    CTarnvaleDoc* document = OpenWith(host);
    ASSERT_NE(document, nullptr);
    // A 2000-line file: lines 1000-1009 and 1070 cached, 1010-1069 asked for.
    Load(document, 1000, 10, host);
    Load(document, 1070, 1, host);
    // Of the 71 lines from 1000 on, the first ten and the last one are already there, so the
    // request covers just the gap: 60 lines from 1010.
    document->GetLinesIntoCache(1000, 71, 1);
    TRequest pending = Next();
    ASSERT_EQ(pending.Int(tagFirstLine), 1010);
    ASSERT_EQ(pending.Int(tagLineCount), 60);

    document->DeleteRange(1000, 0, 1070, 0, kSendToServer, kUpdateDisplay);
    TRequest replace = Next();
    ASSERT_EQ(replace.code(), txReplaceLines);
    EXPECT_EQ(LineOf(document, 1000), "line 1070");
    // The reply still names the lines as they were.
    AnswerLines(pending, host);
    Reply(Untagged(txReplaceLines, replace.tracking(), {0, 0, 0, 0}));
    PumpMessagesUntil([] { return false; }, 200);
    for (long line = 930; line < 1001; ++line) {
        const std::string text = LineOf(document, line);
        EXPECT_TRUE(text == "(missing)" || text == host[static_cast<size_t>(line < 1000 ? line : line + 70)])
            << "line " << line << ": " << text;
    }
    EXPECT_EQ(LineOf(document, 1000), "line 1070");
    // The late lines are accounted for even though they had no place to go, so the document is not
    // left waiting for them.
    EXPECT_TRUE(document->Quiescent());
    EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
    CloseAndDrain(document);
}

TEST_F(HostReplyOrder, LinesBehindAJoinArriveWhileTheSequenceIsOpenAndAfterItEnds)
{
    // A forward delete joins lines 10 and 11: the document has 99 lines, the host still 100.
    for (bool endFirst : {false, true}) {
        SCOPED_TRACE(endFirst ? "reply after the sequence ended" : "reply while typing");
        const std::vector<std::string> host = Numbered(100);
        CTarnvaleDoc* document = OpenWith(host);
        ASSERT_NE(document, nullptr);
        Load(document, 0, 50, host);
        TEditorTypingCommand* command = Type(document, Caret(10, 7));
        ASSERT_NE(command, nullptr);
        command->FwdDelete(1);
        ASSERT_EQ(document->GetLineCount(), 99);
        ASSERT_EQ(LineOf(document, 10), "line 10line 11");

        // The view scrolls to the end: the document's lines behind the join are the host's next ones.
        long missing = 50;
        while (LineOf(document, missing) != "(missing)")
            ++missing;
        document->GetLinesIntoCache(50, 49, 1);
        TRequest request = Next();
        ASSERT_EQ(request.code(), txGetLines);
        // The join has taken one line out of the document but not yet out of the host's file, so
        // document row n is host line n + 1. With row 50 as the first one missing, the request
        // starts at 51 and takes 49 lines, which ends exactly at the host's 100.
        EXPECT_EQ(request.Int(tagFirstLine), missing + 1);
        EXPECT_EQ(request.Int(tagFirstLine) + request.Int(tagLineCount), 100);
        std::vector<TRawEdit> edits;
        // The harder order: the request was made in the host's old numbering, and the edit that
        // changes this numbering goes out before the lines arrive.
        if (endFirst)
            edits = EndAndCollect(document);
        AnswerLines(request, host);
        ASSERT_TRUE(PumpMessagesUntil([&] { return LineOf(document, 98) != "(missing)"; }, 2000));
        // Both orders must end with the same result. Without the correction the rows behind the
        // join would be off by one, with a line missing or shown twice where the old and new parts
        // meet.
        EXPECT_EQ(LineOf(document, missing), "line " + std::to_string(missing + 1));
        EXPECT_EQ(LineOf(document, 98), "line 99");
        EXPECT_EQ(LineOf(document, 10), "line 10line 11");
        EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
        if (!endFirst)
            edits = EndAndCollect(document);
        // The joined line reached the host.
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_EQ(edits[0].first, 10);
        EXPECT_EQ(edits[0].replaced, 2);
        EXPECT_EQ(edits[0].records, std::vector<std::string>{"line 10line 11"});
        CloseAndDrain(document);
    }
}

TEST_F(HostReplyOrder, ARefusedReplaceWhileTypingKeepsBothSequencesAndSendsThemAgain)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    TEditorTypingCommand* first = Type(document, Caret(1, 0));
    first->AddCharacter('a', 1);
    // The first sequence is sent but not answered, so when the second opens, the host's verdict on
    // the first is still to come.
    std::vector<TRawEdit> sent = EndAndCollect(document);
    ASSERT_EQ(sent.size(), 1u);
    // The replace is answered while the next sequence is open.
    TEditorTypingCommand* second = Type(document, Caret(5, 0));
    second->AddCharacter('b', 1);
    PumpMessagesUntil([] { return false; }, 50);   // the sequence's command reaches the undo stack
    // Rows 1 to 5 as shown now, with "aline 1" first and "bline 5" last. They are what must remain
    // in the window and what must be sent again.
    std::vector<std::string> kept;
    for (long line = 1; line <= 5; ++line)
        kept.push_back(LineOf(document, line));
    Reply(Untagged(txReplaceLines, document->GetDefaultTracker()->GetTrackingID(), {0, 0, 0, 15}));
    ASSERT_TRUE(PumpMessagesUntil([document] { return document->GetDocState() == kdsResyncing; }, 2000));
    EXPECT_EQ(document->GetCurrentTypingCommand(), nullptr);
    // The open sequence was closed without sending its lines, then the resync went out.
    EXPECT_EQ(Next().code(), txEndUndo);
    // The edit of the open sequence is held back, because the host's lines are in doubt until the
    // resync is answered. Its undo unit is closed even so.
    EXPECT_EQ(Next().code(), txResync);
    // There is no sequence left to end, and the call has to accept that without sending a second
    // closing request.
    document->EndTyping();
    EXPECT_TRUE(Quiet());
    // Both typed lines stay in the window.
    EXPECT_EQ(LineOf(document, 1), kept.front());
    EXPECT_EQ(LineOf(document, 5), kept.back());
    // The host's count, then the lines from the first typed to the last go again as one change.
    ASSERT_TRUE(ReplyAndWait(Tagged(txResync, document->GetDefaultTracker()->GetTrackingID(), {IntTag(tagLineCount, 10)}),
                             [document] { return document->GetDocState() == kdsOpenOnRemote; }));
    EXPECT_EQ(Next().code(), txBeginUndo);
    std::vector<TRawEdit> again = CollectUntilEnd();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].code, txReplaceLines);
    EXPECT_EQ(again[0].first, 1);
    // One range covers both changes: rows 1 to 5 are 5 - 1 + 1 = 5 lines, including the three
    // between them that were not touched. The count of ten lines stays.
    EXPECT_EQ(again[0].replaced, 5);
    EXPECT_EQ(again[0].records, kept);
    EXPECT_EQ(document->GetLineCount(), 10);
    CloseAndDrain(document);
}

TEST_F(HostReplyOrder, LinesAskedForDuringASaveArriveUnlessTheHandleChanges)
{
    for (bool newHandle : {false, true}) {
        SCOPED_TRACE(newHandle ? "save with a new handle" : "save");
        const std::vector<std::string> host = Numbered(200);
        CTarnvaleDoc* document = OpenWith(host);
        ASSERT_NE(document, nullptr);
        Load(document, 0, 20, host);
        TEditorTypingCommand* command = Type(document, Caret(1, 0));
        command->AddCharacter('s', 1);
        EndAndCollect(document);
        // The edit and the end of its unit are both answered, so nothing is outstanding from
        // typing when the save begins.
        Reply(Untagged(txReplaceLines, document->GetDefaultTracker()->GetTrackingID(), {0, 0, 0, 0}));
        Reply(Tagged(txEndUndo, document->GetDefaultTracker()->GetTrackingID(), {}));
        PumpMessagesUntil([] { return false; }, 100);

        document->FileSave();
        TRequest save = Next();
        // A save is sent with the close request's code; the document remains open and usable while
        // it waits.
        ASSERT_EQ(save.code(), txCloseFile);
        // The user scrolls while the save is outstanding.
        document->GetLinesIntoCache(100, 20, 1);
        TRequest lines = Next();
        ASSERT_EQ(lines.code(), txGetLines);
        std::vector<TTag> saved;
        // The length is given because the string starts with zero bytes and would otherwise be
        // taken as empty.
        if (newHandle)
            saved.push_back(TextTag(tagFileHandle, std::string("\0\0\0\x9", 4)));
        // The save is answered first. In the second round the document has a new handle by the
        // time the lines arrive, and those were asked for under the old one.
        Reply(Tagged(txCloseFile, save.tracking(), saved));
        AnswerLines(lines, host);
        PumpMessagesUntil([] { return false; }, 200);
        // Nothing stays pending for ever: Undo is possible again.
        EXPECT_TRUE(document->Quiescent());
        EXPECT_TRUE(command->UndoReady());
        if (!newHandle) {
            EXPECT_EQ(LineOf(document, 100), "line 100");
            EXPECT_EQ(LineOf(document, 119), "line 119");
        } else {
            // The reply under the old handle is dropped; the lines are asked for again.
            EXPECT_EQ(LineOf(document, 100), "(missing)");
            document->GetLinesIntoCache(100, 20, 1);
            TRequest again = Next();
            ASSERT_EQ(again.code(), txGetLines);
            EXPECT_EQ(again.Int(tagFirstLine), 100);
        }
        CloseAndDrain(document);
    }
}

TEST_F(HostReplyOrder, AWaitingTypingCommandThatIsFlushedLeavesCacheSetupAndClosesItsUnit)
{
    const std::vector<std::string> host = Numbered(200);
    CTarnvaleDoc* document = OpenWith(host);
    ASSERT_NE(document, nullptr);
    Load(document, 0, 20, host);
    // Typing at line 150, which is not cached: the command waits for it.
    TEditorTypingCommand* command = document->BeginTyping(Caret(150, 0), TRCAddress{150, 0}, nullptr);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(Next().code(), txBeginUndo);
    EXPECT_EQ(Next().code(), txGetLines);
    // While this state is set, the document is bringing in lines for a waiting command. If it were
    // left behind after the flush, the display request at the end would bring no request for
    // lines.
    EXPECT_NE(document->fCacheSetupState, kcsNone);
    GetEditorApp().FlushPendingCommands(document);
    EXPECT_EQ(document->GetCurrentTypingCommand(), nullptr);
    EXPECT_EQ(document->fCacheSetupState, kcsNone);
    // The flushed command has typed nothing, but its unit was opened when the sequence began and
    // has to be closed.
    EXPECT_EQ(Next().code(), txEndUndo);
    // The views get lines again.
    document->GetLinesForDisplay(120, 10);
    EXPECT_EQ(Next().code(), txGetLines);
    CloseAndDrain(document);
}

TEST_F(HostReplyOrder, TheReplyToAnEarlierReplaceKeepsTheOpenSequencesLinesLocked)
{
    // A long file, so that paging through it later puts the cache under pressure and unlocked
    // blocks may be given up.
    const std::vector<std::string> host = Numbered(6000);
    CTarnvaleDoc* document = OpenWith(host);
    ASSERT_NE(document, nullptr);
    Load(document, 0, 20, host);
    TEditorTypingCommand* first = Type(document, Caret(1, 0));
    first->AddCharacter('1', 1);
    EndAndCollect(document);
    TEditorTypingCommand* second = Type(document, Caret(5, 0));
    second->AddCharacter('2', 1);
    second->AddCharacter(13, 1);
    second->AddCharacter('3', 1);
    // The first replace is answered, then the user pages through the file.
    Reply(Untagged(txReplaceLines, document->GetDefaultTracker()->GetTrackingID(), {0, 0, 0, 0}));
    Reply(Tagged(txEndUndo, document->GetDefaultTracker()->GetTrackingID(), {}));
    PumpMessagesUntil([] { return false; }, 100);
    // If the reply to the first replace had unlocked everything, these loads could push rows 5 and
    // 6 out of the cache, and the typed text would be lost before it was sent.
    for (long at = 100; at < 5900; at += 500)
        Load(document, at, 500, host);
    EXPECT_EQ(LineOf(document, 5), "2");
    EXPECT_EQ(LineOf(document, 6), "3line 5");
    std::vector<TRawEdit> edits = EndAndCollect(document);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].first, 5);
    EXPECT_EQ(edits[0].records, (std::vector<std::string>{"2", "3line 5"}));
    CloseAndDrain(document);
}

TEST_F(HostReplyOrder, ASuccessfulColumnReplyEndsTheBusyState)
{
    CTarnvaleDoc* document = OpenWith(Numbered(10));
    ASSERT_NE(document, nullptr);
    CSelectionDescriptor rectangle(TRCAddress{2, 1}, TRCAddress{4, 3}, CSelectionDescriptor::kRectangularSelection);
    ASSERT_EQ(document->DeleteRectangle(rectangle, kSendToServer, kUpdateDisplay, kCloseGap), 1);
    TRequest request = Next();
    ASSERT_EQ(request.code(), txDeleteColumn);
    EXPECT_TRUE(document->IsBusy());
    // The reply names the rows the host has changed but does not bring their text. It ends the
    // busy state, and row 3 stays missing until it is asked for again.
    ASSERT_TRUE(ReplyAndWait(Tagged(txDeleteColumn, request.tracking(), {IntTag(tagFirstLine, 2), IntTag(tagLineCount, 3)}),
                             [document] { return !document->IsBusy(); }));
    // The changed lines come again from the host.
    EXPECT_EQ(LineOf(document, 3), "(missing)");
    EXPECT_EQ(LineOf(document, 1), "line 1");
    CloseAndDrain(document);
}

TEST_F(HostReplyOrder, KeystrokesWaitForTheirLinesAndAnEndBeforeThemSendsNothing)
{
    const std::vector<std::string> host = Numbered(200);
    CTarnvaleDoc* document = OpenWith(host);
    ASSERT_NE(document, nullptr);
    // Gives queued commands their turn by hand, ten at a time, so the test decides when a waiting
    // command may run.
    auto runQueue = [] {
        for (int i = 0; i < 10; ++i)
            GetEditorApp().DispatchCommand();
    };

    // Typing at line 150 before it is cached: the keys wait for the line and then go in.
    TEditorTypingCommand* command = document->BeginTyping(Caret(150, 2), TRCAddress{150, 2}, nullptr);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(Next().code(), txBeginUndo);
    TRequest lines = Next();
    ASSERT_EQ(lines.code(), txGetLines);
    // The command keeps the keys while its line is not there. They cannot be applied to the cache
    // yet, since both the text before column 2 and the text behind it are unknown.
    command->AddCharacter('x', 1);
    command->AddCharacter(13, 1);
    command->AddCharacter('y', 1);
    EXPECT_EQ(LineOf(document, 150), "(missing)");
    AnswerLines(lines, host);
    // The condition does work of its own: each check lets the queue run once, after arriving
    // messages may have filled the cache. The command is done when it has put in the keys it was
    // holding.
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            runQueue();
            return command->GetState() == kcsDone;
        },
        2000));
    // The kept keys go in at column 2 in their order: "li" and "x", the break, then "y" and "ne
    // 150".
    EXPECT_EQ(LineOf(document, 150), "lix");
    EXPECT_EQ(LineOf(document, 151), "yne 150");
    std::vector<TRawEdit> edits = EndAndCollect(document);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].first, 150);
    EXPECT_EQ(edits[0].replaced, 1);
    EXPECT_EQ(edits[0].records, (std::vector<std::string>{"lix", "yne 150"}));

    // The sequence ends before its line came: nothing was changed, nothing is sent but the end
    // of the unit, and the command's late turn leaves the next sequence alone.
    TEditorTypingCommand* early = document->BeginTyping(Caret(180, 0), TRCAddress{180, 0}, nullptr);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(Next().code(), txBeginUndo);
    TRequest late = Next();
    ASSERT_EQ(late.code(), txGetLines);
    early->AddCharacter('z', 1);
    document->EndTyping();
    EXPECT_EQ(Next().code(), txEndUndo);
    EXPECT_EQ(document->GetCurrentTypingCommand(), nullptr);
    TEditorTypingCommand* next = Type(document, Caret(3, 0));
    next->AddCharacter('w', 1);
    // The lines asked for by the ended sequence still arrive and are put into the cache as
    // ordinary lines.
    AnswerLines(late, host);
    PumpMessagesUntil([&] { return LineOf(document, 180) != "(missing)"; }, 2000);
    // Lets the ended command have its turn now that its line is there. It must neither type its
    // "z" nor close the sequence that is open meanwhile, which the next two checks show.
    runQueue();
    EXPECT_EQ(document->GetCurrentTypingCommand(), next);
    EXPECT_EQ(LineOf(document, 180), "line 180");
    edits = EndAndCollect(document);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].records, std::vector<std::string>{"wline 3"});
    CloseAndDrain(document);
}

TEST_F(HostReplyOrder, AnUnreadableReplyMakesTheDocumentAskAgainForTheLinesItWaitsFor)
{
    const std::vector<std::string> host = Numbered(200);
    CTarnvaleDoc* document = OpenWith(host);
    ASSERT_NE(document, nullptr);
    document->GetLinesIntoCache(150, 10, 1);
    TRequest first = Next();
    ASSERT_EQ(first.code(), txGetLines);
    // The request counts as outstanding, which is what the document would wait on if its reply
    // were lost.
    EXPECT_FALSE(document->Quiescent());
    // The connection got a reply it could not give to anyone.
    document->GetDefaultTracker()->OnUnreadableReply();
    EXPECT_TRUE(document->Quiescent());
    document->GetLinesIntoCache(150, 10, 1);
    TRequest again = Next();
    ASSERT_EQ(again.code(), txGetLines);
    EXPECT_EQ(again.Int(tagFirstLine), 150);
    // The first reply was not the lost one after all: it comes and is dropped; the second fills.
    AnswerLines(first, host);
    AnswerLines(again, host);
    // Waits for the last row of the range; once it is there, the checks on the first row and on
    // the idle state are meaningful.
    ASSERT_TRUE(PumpMessagesUntil([&] { return LineOf(document, 159) != "(missing)"; }, 2000));
    EXPECT_EQ(LineOf(document, 150), "line 150");
    EXPECT_TRUE(document->Quiescent());
    EXPECT_EQ(document->GetDocState(), kdsOpenOnRemote);
    CloseAndDrain(document);
}
