// The commands that change no text: selections once their lines are cached, messages and close
// confirmations, revert, and the open command's name.
#include "documents/editorapp.h"
#include "documents/cmdqueue.h"
#include "documents/commands.h"
#include "documents/tarnedoc.h"
#include "host/conntmpl.h"
#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A document whose cached lines the test decides; it records what the commands ask of it.
class TNavDoc : public CTarnvaleDoc {
public:
    // Starts as an open, idle host document, so that a line missing from fCached is what keeps a
    // command waiting.
    TNavDoc()
    {
        fDocState = kdsOpenOnRemote;
        fBusy = FALSE;
    }
    long GetLineCount() override { return fLines; }
    // Logs only the first line of each request and answers from fCached, so a missing line stays
    // missing until the test adds it.
    int GetLinesIntoCache(long first, long count, int priority) override
    {
        fRequests.push_back(first);
        (void)count, (void)priority;
        return fCached.count(first) ? TRUE : FALSE;
    }
    // Points into the map. Adding further lines to a std::map does not move the ones already
    // there, so an earlier pointer stays good.
    const TCoreRorudLine* GetLineReference(long line) override
    {
        auto it = fCached.find(line);
        return it == fCached.end() ? nullptr : &it->second;
    }
    // Records the selection in fSelected and counts the call without passing it on to the base
    // class.
    void SetSelectionTo(const CSelectionDescriptor& selection, CDocView*) override
    {
        fSelected = selection;
        ++fSelections;
    }
    // Keeps the flags instead of closing, so a document on the stack outlives the command. The
    // initial 0 stands for "not closed" in the checks.
    void OnCloseDocument(long flags) override { fClosedWith = flags; }
    void DoRevert() override { ++fReverts; }
    void SaveScript(const char*) override { ++fSaves; }
    using CTarnvaleDoc::OnCloseDocument;

    long fLines = 0;
    std::map<long, TCoreRorudLine> fCached;
    std::vector<long> fRequests;
    CSelectionDescriptor fSelected;
    int fSelections = 0;
    long fClosedWith = 0;
    int fReverts = 0;
    int fSaves = 0;
};

// Routes modal messages to the test: each text is appended to fShown and fAnswer is returned as
// the button pressed. SetUp keeps the responder it replaces and TearDown puts it back, because the
// lambda holds a pointer to this fixture and must not outlive it.
class DocumentCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda captures this, so it reads fAnswer when a message comes up. A test can
        // therefore change the answer after SetUp.
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            fShown.push_back(r.text.GetString());
            return fAnswer;
        });
    }
    void TearDown() override { SetModalResponder(fPrevious); }

    TModalResponder fPrevious;
    std::vector<std::string> fShown;
    int fAnswer = IDOK;
};

// The end row 9 is cut to row 4, the last of 5 lines, and its column becomes 4, the length of
// "last". The start (1, 2) lies inside "first" and stays.
TEST_F(DocumentCommands, SetSelectionWaitsForItsLinesAndClipsToTheDocument)
{
    TNavDoc doc;
    doc.fLines = 5;
    doc.fCached[4] = TCoreRorudLine("last");
    // Rows beyond the end select up to the end of the last line.
    TEditorSetSelectionCommand command(&doc, CSelectionDescriptor(1, 2, 9, 0, 0, -1));
    EXPECT_FALSE(command.Preflight());   // line 1 is not cached yet
    // A command that cannot run yet is left in kcsWaiting and is then asked again through
    // PreflightDone.
    EXPECT_EQ(command.GetState(), kcsWaiting);
    doc.fCached[1] = TCoreRorudLine("first");
    ASSERT_TRUE(command.PreflightDone());
    command.DoIt();
    EXPECT_EQ(doc.fSelected.fStart, (TRCAddress{1, 2}));
    EXPECT_EQ(doc.fSelected.fEnd, (TRCAddress{4, 4}));
}

// Only a stream's columns are cut to its lines: a rectangle keeps its columns, the zero-width
// one in column 0 (right bound 0) included.
TEST_F(DocumentCommands, SetSelectionCutsOnlyStreamsToTheirLines)
{
    // Bounds 0 and -1 make a stream, a right bound of 0 or more a rectangle. Column 6 lies behind
    // both lines, so the stream ends up at 2 ("ab") and 3 ("cde"), while the rectangles keep 6.
    struct {
        const char* what;
        long left, right;
        int32_t startColumn, endColumn;
    } cases[] = {
        {"stream", 0, -1, 2, 3},
        {"rectangle", 2, 6, 6, 6},
        {"zero-width rectangle in column 0", 0, 0, 6, 6},
    };
    for (const auto& c : cases) {
        TNavDoc doc;
        doc.fLines = 2;
        doc.fCached[0] = TCoreRorudLine("ab");
        doc.fCached[1] = TCoreRorudLine("cde");
        TEditorSetSelectionCommand command(&doc, CSelectionDescriptor(0, 6, 1, 6, c.left, c.right));
        // Both lines are cached from the start, so the first Preflight has to succeed.
        ASSERT_TRUE(command.Preflight()) << c.what;
        command.DoIt();
        ASSERT_EQ(doc.fSelections, 1) << c.what;
        EXPECT_EQ(doc.fSelected.fStart, (TRCAddress{0, c.startColumn})) << c.what;
        EXPECT_EQ(doc.fSelected.fEnd, (TRCAddress{1, c.endColumn})) << c.what;
        EXPECT_EQ(doc.fSelected.IsRectangular(), c.right >= 0) << c.what;
    }
}

TEST_F(DocumentCommands, SetSelectionWaitsWhileTheDocumentIsStillOpening)
{
    // A host document has no lines until its open reply (0); a line count known early must not
    // change the answer either.
    for (long linesWhileOpening : {0L, 2L}) {
        SCOPED_TRACE(linesWhileOpening);
        TNavDoc doc;
        doc.fLines = linesWhileOpening;
        doc.fDocState = kdsOpening;
        TEditorSetSelectionCommand command(&doc, CSelectionDescriptor(1, 0, 1, 2, 0, -1));
        EXPECT_FALSE(command.Preflight());
        EXPECT_FALSE(command.PreflightDone());
        // Neither refusal may have touched the selection. The count reaches 1 only after the
        // reply.
        EXPECT_EQ(doc.fSelections, 0);
        // The open reply: two lines, both cached.
        doc.fDocState = kdsOpenOnRemote;
        doc.fLines = 2;
        doc.fCached[0] = TCoreRorudLine("x");
        doc.fCached[1] = TCoreRorudLine("abc");
        ASSERT_TRUE(command.PreflightDone());
        command.DoIt();
        EXPECT_EQ(doc.fSelections, 1);
        EXPECT_EQ(doc.fSelected.fStart, (TRCAddress{1, 0}));
        EXPECT_EQ(doc.fSelected.fEnd, (TRCAddress{1, 2}));
    }
}

TEST_F(DocumentCommands, SelectAllAndGoToEnd)
{
    // An empty document must pass Preflight and then select nothing. With 3 lines the selection
    // ends at (2, 4): last row 2, and four characters in "tail".
    struct {
        long lines;
        bool selects;
    } cases[] = {{0, false}, {3, true}};
    for (const auto& c : cases) {
        TNavDoc doc;
        doc.fLines = c.lines;
        // Only the last line is cached, since select-all needs no other line to find its end
        // column.
        if (c.lines)
            doc.fCached[c.lines - 1] = TCoreRorudLine("tail");
        TEditorSelectAllCommand all(&doc);
        ASSERT_TRUE(all.Preflight());
        all.DoIt();
        EXPECT_EQ(doc.fSelections, c.selects ? 1 : 0);
        if (c.selects) {
            EXPECT_EQ(doc.fSelected.fStart, (TRCAddress{0, 0}));
            EXPECT_EQ(doc.fSelected.fEnd, (TRCAddress{2, 4}));
            EXPECT_FALSE(doc.fSelected.IsRectangular());
        }
    }
    TNavDoc doc;
    doc.fLines = 3;
    TEditorGotoEndCommand end(&doc);
    EXPECT_FALSE(end.Preflight());
    // Exactly one request is expected, for row 2 (3 lines minus 1). Rows 0 and 1 must not be
    // fetched for a move to the end.
    EXPECT_EQ(doc.fRequests, std::vector<long>{2});
    doc.fCached[2] = TCoreRorudLine("tail");
    EXPECT_TRUE(end.PreflightDone());
    end.DoIt();
    // Checks the inherited fSelection, not the fSelected that the override above records.
    EXPECT_EQ(doc.fSelection.fStart, (TRCAddress{2, 4}));
}

TEST_F(DocumentCommands, ACloseConfirmationClosesOrStopsTheShutDown)
{
    CEditorApp& app = GetEditorApp();
    // OK closes the document with flags -1 and lets the exit go on. Cancel leaves it open, so
    // fClosedWith stays 0, and clears fExiting.
    struct {
        int answer;
        long closedWith;
    } cases[] = {{IDOK, -1}, {IDCANCEL, 0}};
    for (const auto& c : cases) {
        TNavDoc doc;
        app.fExiting = TRUE;
        fAnswer = c.answer;
        {
            TEditorCloseConfirmCommand command("Close anyway?", &doc);
            command.DoIt();
            // After closing, the command no longer refers to the document.
            EXPECT_EQ(command.GetTarget() == nullptr, c.answer == IDOK);
        }
        EXPECT_EQ(doc.fClosedWith, c.closedWith);
        EXPECT_EQ(app.fExiting, c.answer == IDOK);
        // The OK case leaves fExiting set on the application object, so it is reset before the
        // next case or test.
        app.fExiting = FALSE;
    }
    EXPECT_EQ(fShown, (std::vector<std::string>{"Close anyway?", "Close anyway?"}));
}

TEST_F(DocumentCommands, QueuedMessagesAndRevertRunAtTheirTurn)
{
    CEditorApp& app = GetEditorApp();
    TNavDoc doc;
    // The revert is posted first, yet the message runs first: the first dispatch shows "Saved."
    // with no revert so far, and the second one reverts.
    app.PostCommand(new TEditorRevertCommand(&doc));
    app.PostCommand(new TEditorInteractCommand("Saved."));
    // Posting alone must not run anything. Each DispatchCommand call here runs one command.
    EXPECT_TRUE(fShown.empty());
    app.DispatchCommand();
    EXPECT_EQ(fShown, std::vector<std::string>{"Saved."});
    EXPECT_EQ(doc.fReverts, 0);
    app.DispatchCommand();
    EXPECT_EQ(doc.fReverts, 1);
}

TEST_F(DocumentCommands, TheOpenCommandNamesTheTemplateAndThePath)
{
    auto* copy = new CConnectionTemplate;
    copy->fName = "PROD";
    TEditorOpenCommand open(copy, "FILE.GROUP.ACCT", 0, 1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(open.GetFullName(), "PROD:FILE.GROUP.ACCT");
    EXPECT_EQ(open.GetState(), kcsConstructed);
    EXPECT_FALSE(open.IsUndoable());
    // Without a host document template the open fails an internal check and opens nothing.
    CEditorApp& app = GetEditorApp();
    // The slot belongs to the application, not to this test, so its template is set aside and put
    // back after the failed open.
    CTarnvaleDocTemplate* saved = app.fDocTemplates[0];
    app.fDocTemplates[0] = nullptr;
    EXPECT_EQ(open.DoIt(), 0);
    app.fDocTemplates[0] = saved;
}

} // namespace
