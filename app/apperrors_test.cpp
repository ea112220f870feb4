/*
 * Checks how the application object reports errors, counts refused keystrokes and queues server
 * error messages. The fixture puts its own script manager, modal responder and beep recorder in
 * place of the global ones, so boxes and beeps end up in vectors and no box waits for a user.
 * Setting fRunning on the script manager moves ReportEditError from its interactive path to its
 * script path. Tests then compare the recorded boxes and beeps, the pending commands and the last
 * error with what is expected.
 */
#include "app/tarnvaleapp.h"

#include "documents/commands.h"
#include "foundation/editerror.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/sound.h"
#include "script/scriptmgr.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A script manager whose script runs until it is aborted.
class TScriptManagerStandIn : public CScriptManager {
public:
    BOOL Running() override { return fRunning; }
    void ReportClientCompletion() override { ++fCompletions; }
    void AbortScript() override
    {
        ++fAborts;
        // Makes IsInteractive() true from here on, which is what lets an error that aborts the
        // script still reach the user.
        fRunning = FALSE;
    }

    BOOL fRunning = FALSE;
    int fCompletions = 0;
    int fAborts = 0;
};

// A command that tells when it is deleted.
class TWatchedCommand : public TEditorCommand {
public:
    explicit TWatchedCommand(bool* deleted) : fDeleted(deleted) {}
    ~TWatchedCommand() override { *fDeleted = true; }

private:
    bool* fDeleted;
};

// The application with a view of its pending commands.
class TAppUnderTest : public CTarnvaleApp {
public:
    // Drops what a test leaves in the queue, such as a message posted for later display.
    ~TAppUnderTest() override { FlushPendingCommands(nullptr); }

    // Walks the queue without removing anything, so a test may look more than once. A command of
    // another kind appears as "(other)", which keeps the count and the order visible.
    std::vector<CString> PendingMessages()
    {
        std::vector<CString> texts;
        // GetNext returns the command at pos and moves pos on; pos is null after the last one, and
        // from the start when the queue is empty.
        for (POSITION pos = fPendingCommands.GetHeadPosition(); pos;) {
            CObject* command = fPendingCommands.GetNext(pos);
            auto* interact = dynamic_cast<TEditorInteractCommand*>(command);
            texts.push_back(interact ? interact->GetMessageText() : CString("(other)"));
        }
        return texts;
    }
};

class ErrorReporting : public ::testing::Test {
protected:
    void SetUp() override
    {
        fPreviousManager = gScriptManager;
        gScriptManager = &fScripts;
        // Each box is recorded and answered with OK at once.
        fPreviousResponder = SetModalResponder([this](const TModalRequest& r) {
            fShown.push_back(r);
            return IDOK;
        });
        fPreviousBeeps = SetBeepRecorder([this](UINT type) { fBeeps.push_back(type); });
    }
    // The global pointer and both callbacks refer to this fixture, so they must be put back before
    // its members are destroyed.
    void TearDown() override
    {
        SetBeepRecorder(fPreviousBeeps);
        SetModalResponder(fPreviousResponder);
        gScriptManager = fPreviousManager;
    }

    static CEditError Error(etYarloError type, long message, tScriptControlOption option)
    {
        return CEditError(type, message, option);
    }

    TAppUnderTest fApp;
    TScriptManagerStandIn fScripts;
    CScriptManager* fPreviousManager = nullptr;
    TModalResponder fPreviousResponder;
    TBeepRecorder fPreviousBeeps;
    std::vector<TModalRequest> fShown;
    std::vector<UINT> fBeeps;
};

} // namespace

// The exception helpers of the value types report through the application object that was made
// last, and again through the program's own once a test's object is gone.
TEST_F(ErrorReporting, TheHelpersBelowReportThroughTheApplication)
{
    FileExceptionMessage(29, 2);
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fShown[0].text, "Could not save the connection list because the file was not found.");
    EXPECT_EQ(fApp.GetLastError(FALSE).fType, yeFileException);
    EXPECT_EQ(fApp.GetLastError(FALSE).fArgument2, "the file was not found");

    // Starts the program's own object without an error, so that the last check proves no report
    // went to it.
    theApp.ClearLastError();
    {
        // While this object lives it takes the reports; the checks after the block show that fApp
        // kept its earlier error and then receives reports again.
        TAppUnderTest inner;
        ArchiveExceptionMessage(365, 3);
        EXPECT_EQ(inner.GetLastError(FALSE).fType, yeArchiveException);
    }
    EXPECT_EQ(fApp.GetLastError(FALSE).fType, yeFileException);
    ArchiveExceptionMessage(365, 3);
    EXPECT_EQ(fApp.GetLastError(FALSE).fType, yeArchiveException);
    EXPECT_EQ(theApp.GetLastError(FALSE).fType, yeNoError);
}

TEST_F(ErrorReporting, NoErrorIsRecordedAndNothingElseHappens)
{
    // Leaves a real error behind first, so the check for yeNoError below proves that it was
    // overwritten. The box this shows is cleared before the part under test.
    fApp.ReportEditError(Error(yeSearchFailed, 205, scoNothing), mdoShowNow);
    fShown.clear();
    fScripts.fRunning = TRUE;

    // Asks for an abort while a script runs: ReportEditError returns before it looks at that
    // option.
    fApp.ReportEditError(Error(yeNoError, 205, scoAbort), mdoShowNow);
    EXPECT_EQ(fApp.GetLastError(FALSE).fType, yeNoError);
    EXPECT_EQ(fScripts.fAborts, 0);
    EXPECT_EQ(fScripts.fCompletions, 0);
    EXPECT_TRUE(fShown.empty());
}

TEST_F(ErrorReporting, InteractiveErrorIsShownAtOnce)
{
    fApp.ReportEditError(Error(yeClipboardOwner, 0, scoNothing), mdoShowNow);
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fShown[0].text, "Error 17; no message available.");
    EXPECT_EQ(fShown[0].type & MB_TYPEMASK, MB_OK);
    EXPECT_EQ(fShown[0].id, 0u);
    // The last error holds the formatted text and the message number it was made from.
    CEditError last = fApp.GetLastError(FALSE);
    // The error was made with message 0, but the kept one, on which GetErrorMessage was called,
    // holds 334.
    EXPECT_EQ(last.fMessage, 334);
    EXPECT_EQ(last.fType, yeClipboardOwner);
}

TEST_F(ErrorReporting, WhileAScriptRunsTheErrorIsOnlyKept)
{
    struct {
        tScriptControlOption option;
        int completions;
        int aborts;
        size_t shown;
    } cases[] = {
        {scoComplete, 1, 0, 0},   // the waiting script hears that its operation completed
        {scoNothing, 0, 0, 0},    // the script is not told
        {scoAbort, 0, 1, 1},      // the script is aborted first, so the user sees the error
    };
    for (const auto& c : cases) {
        fScripts.fCompletions = 0;
        fScripts.fAborts = 0;
        // Needed in each round, because the abort case sets it to FALSE.
        fScripts.fRunning = TRUE;
        fShown.clear();
        // For scoAbort the script manager's AbortScript clears fRunning before IsInteractive() is
        // asked, so one box is shown and the completion branch is not reached.
        fApp.ReportEditError(Error(yeSearchFailed, 205, c.option), mdoShowNow);
        SCOPED_TRACE(static_cast<int>(c.option));
        EXPECT_EQ(fScripts.fCompletions, c.completions);
        EXPECT_EQ(fScripts.fAborts, c.aborts);
        EXPECT_EQ(fShown.size(), c.shown);
        EXPECT_EQ(fApp.GetLastError(FALSE).fType, yeSearchFailed);
    }
}

TEST_F(ErrorReporting, CompletionIsNotReportedWithoutAScript)
{
    // No script runs here, so the interactive path is taken and scoComplete has no effect.
    fApp.ReportEditError(Error(yeSearchFailed, 205, scoComplete), mdoShowNow);
    EXPECT_EQ(fScripts.fCompletions, 0);
    EXPECT_EQ(fShown.size(), 1u);
}

TEST_F(ErrorReporting, DeferredDisplayDiscardsPendingCommandsAndQueuesTheMessage)
{
    bool firstDeleted = false, secondDeleted = false;
    fApp.PostCommand(new TWatchedCommand(&firstDeleted));
    fApp.PostCommand(new TWatchedCommand(&secondDeleted));

    CString name("hpdev");
    // The queue is flushed before the message is posted; the other way round, the message would be
    // deleted with the two commands.
    fApp.ReportEditError(CEditError(yeWouldPrompt, 336, scoNothing, nullptr, &name), mdoShowLater);

    EXPECT_TRUE(firstDeleted);
    EXPECT_TRUE(secondDeleted);
    EXPECT_TRUE(fShown.empty());
    std::vector<CString> pending = fApp.PendingMessages();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0], "Connection hpdev would prompt for passwords.");
}

TEST_F(ErrorReporting, DeferredDisplayWhileAScriptRunsQueuesNothing)
{
    bool deleted = false;
    fApp.PostCommand(new TWatchedCommand(&deleted));
    fScripts.fRunning = TRUE;
    fApp.ReportEditError(Error(yeCancelled, 426, scoComplete), mdoShowLater);
    // The flush belongs to the interactive path, so with a script running the queued command stays
    // and no message joins it.
    EXPECT_FALSE(deleted);
    EXPECT_EQ(fApp.PendingMessages(), std::vector<CString>{CString("(other)")});
    EXPECT_EQ(fScripts.fCompletions, 1);
}

TEST_F(ErrorReporting, GetLastErrorCopiesBeforeClearing)
{
    CString arg("x");
    fApp.ReportEditError(CEditError(yeCancelled, 426, scoNothing, nullptr, &arg), mdoShowNow);
    // TRUE clears the error after the copy is taken; in the other order the copy's type would be
    // yeNoError.
    CEditError copy = fApp.GetLastError(TRUE);
    EXPECT_EQ(copy.fType, yeCancelled);
    EXPECT_EQ(copy.fArgument1, "x");
    CEditError after = fApp.GetLastError(FALSE);
    EXPECT_EQ(after.fType, yeNoError);
    // Clearing resets the type only.
    EXPECT_EQ(after.fMessage, 426);
    EXPECT_EQ(after.fArgument1, "x");
}

TEST_F(ErrorReporting, RefusalsBeepThreeTimesThenShowTheMessage)
{
    // The count is 1, 2 and 3 after the first three calls, which beep. The fourth finds 3 and
    // shows the box, and so does the fifth, which finds 4: three beeps and two boxes.
    for (int i = 0; i < 5; ++i)
        fApp.ExpressMinorRegretsToUser(205);
    EXPECT_EQ(fBeeps, (std::vector<UINT>{2, 2, 2}));
    ASSERT_EQ(fShown.size(), 2u);
    EXPECT_EQ(fShown[0].text, "String not found.");
    EXPECT_EQ(fShown[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(fShown[0].id, 0u);
}

TEST_F(ErrorReporting, ADifferentRefusalRestartsTheCount)
{
    fApp.ExpressMinorRegretsToUser(205);
    fApp.ExpressMinorRegretsToUser(205);
    fApp.ExpressMinorRegretsToUser(205);
    fApp.ExpressMinorRegretsToUser(19);   // another message: counting starts again
    // Differs from 19, so the count is 1 again; the next two calls bring it to 3. That makes 3 + 1
    // + 3 = 7 beeps, and the call after them shows the box.
    fApp.ExpressMinorRegretsToUser(205);
    fApp.ExpressMinorRegretsToUser(205);
    fApp.ExpressMinorRegretsToUser(205);
    EXPECT_TRUE(fShown.empty());
    EXPECT_EQ(fBeeps.size(), 7u);
    fApp.ExpressMinorRegretsToUser(205);
    ASSERT_EQ(fShown.size(), 1u);
}

TEST_F(ErrorReporting, RefusalZeroBeepsAndResets)
{
    fApp.ExpressMinorRegretsToUser(205);
    fApp.ExpressMinorRegretsToUser(205);
    fApp.ExpressMinorRegretsToUser(205);
    // Zero beeps and forgets the last message, so the 205 that follows counts as a first refusal;
    // without the reset it would be the fourth and show a box. Zero itself never leads to a box,
    // however often it comes.
    fApp.ExpressMinorRegretsToUser(0);
    fApp.ExpressMinorRegretsToUser(0);
    fApp.ExpressMinorRegretsToUser(205);
    EXPECT_TRUE(fShown.empty());
    EXPECT_EQ(fBeeps.size(), 6u);
}

TEST_F(ErrorReporting, ServerErrorDialogQueuesTheText)
{
    // A text from the host is used as it is. Without one the code selects a text, and a code that
    // has none gives the general sentence with its number.
    struct {
        long code;
        const char* text;
        const char* expected;
    } cases[] = {
        {46, "Host says no", "Host says no"},
        {26, nullptr, "String not found."},
        {91, nullptr, "The start column must be a number greater than zero."},
        {0, nullptr, "An unknown server error occurred (0)."},
        {93, nullptr, "An unknown server error occurred (93)."},
        {-1, nullptr, "An unknown server error occurred (-1)."},
        {92, nullptr, "An unknown server error occurred (92)."},
        {1, nullptr, "An unknown server error occurred (1)."},
    };
    for (const auto& c : cases) {
        // Empties the queue of the previous row's message, so that exactly one is expected each
        // time.
        fApp.FlushPendingCommands(nullptr);
        fApp.PostServerErrorDialog(c.code, c.text);
        EXPECT_EQ(fApp.PendingMessages(), std::vector<CString>{CString(c.expected)}) << c.code;
    }
    // The texts are only queued, even though no script is running.
    EXPECT_TRUE(fShown.empty());
}
