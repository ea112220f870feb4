/*
 * Checks the error value on its own and then the helpers that report exceptions. The first tests
 * build CEditError objects and compare fields and formatted texts, which come from the program's
 * string resources. The ExceptionReport fixture replaces the message box responder and the
 * registered error reporter, both shared by the whole process, runs each helper with and without a
 * reporter, and puts the previous ones back afterwards.
 */
#include "foundation/editerror.h"

#include "foundation/foundservices.h"
#include "platform/ui/msgbox.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

TEST(EditError, DefaultIsNoErrorThatAbortsScripts)
{
    CEditError e;
    EXPECT_EQ(e.fType, yeNoError);
    EXPECT_EQ(e.fMessage, 0);
    EXPECT_EQ(e.fScriptOption, scoAbort);
    EXPECT_TRUE(e.fReadyText.IsEmpty());
    EXPECT_TRUE(e.fArgument1.IsEmpty());
    EXPECT_TRUE(e.fArgument2.IsEmpty());
    EXPECT_EQ(e.fNumber3, 0);
    EXPECT_EQ(e.fNumber4, 0);
}

TEST(EditError, ConstructorTakesNullTextsAsEmpty)
{
    CString host("hpdev");
    // The only text goes in as argument 2, so a mix-up between the two argument pointers would
    // show.
    CEditError e(yeOpenFailed, 5, scoComplete, nullptr, nullptr, &host, 3, 4);
    EXPECT_EQ(e.fType, yeOpenFailed);
    EXPECT_EQ(e.fMessage, 5);
    EXPECT_EQ(e.fScriptOption, scoComplete);
    EXPECT_TRUE(e.fReadyText.IsEmpty());
    EXPECT_TRUE(e.fArgument1.IsEmpty());
    EXPECT_EQ(e.fArgument2, "hpdev");
    EXPECT_EQ(e.fNumber3, 3);
    EXPECT_EQ(e.fNumber4, 4);
}

TEST(EditError, CopyKeepsEveryField)
{
    CString ready("ready"), a1("one"), a2("two");
    CEditError e(yeServerError, 313, scoNothing, &ready, &a1, &a2, 7, 8);
    CEditError copy(e);
    CEditError assigned;
    assigned = e;
    // Copy construction and assignment are checked by the same loop; every field has a value that
    // differs from its default.
    for (const CEditError* c : {&copy, &assigned}) {
        EXPECT_EQ(c->fType, yeServerError);
        EXPECT_EQ(c->fMessage, 313);
        EXPECT_EQ(c->fScriptOption, scoNothing);
        EXPECT_EQ(c->fReadyText, "ready");
        EXPECT_EQ(c->fArgument1, "one");
        EXPECT_EQ(c->fArgument2, "two");
        EXPECT_EQ(c->fNumber3, 7);
        EXPECT_EQ(c->fNumber4, 8);
    }
}

TEST(EditError, ReadyTextIgnoresMessageAndArguments)
{
    CString ready("Open response is missing a required field."), a1("ignored");
    // Message 313 does take arguments, as a later test shows, so the result proves that the ready
    // text wins.
    CEditError e(yeOpenReplyIncomplete, 313, scoAbort, &ready, &a1, nullptr, 99);
    EXPECT_EQ(e.GetErrorMessage(), "Open response is missing a required field.");
    EXPECT_EQ(e.fMessage, 313);
}

TEST(EditError, MessageZeroBecomes334WithTheType)
{
    CEditError e(yeClipboardOwner, 0);
    // 17 is the numeric value of yeClipboardOwner, passed as the fifth argument.
    EXPECT_EQ(e.GetErrorMessage(), "Error 17; no message available.");
    // The call changes the error: the message number stays 334 and the text is kept.
    EXPECT_EQ(e.fMessage, 334);
    EXPECT_EQ(e.fReadyText, "Error 17; no message available.");
}

TEST(EditError, ArgumentsAndNumbersFillTheMessage)
{
    CString file("SRC.PUB.DEV"), host("hpdev");
    CEditError open(yeOpenFailed, 313, scoAbort, nullptr, &file, &host, 46);
    EXPECT_EQ(open.GetErrorMessage(), "Unable to open SRC.PUB.DEV on hpdev. (Server error 46)");

    // Number 3 is signed and is formatted with its minus sign.
    CEditError line(yeLineTooLong, 388, scoAbort, nullptr, nullptr, nullptr, -3);
    EXPECT_EQ(line.GetErrorMessage(), "Line -3 of the insertion exceeds Yarlo's maximum line length.");

    CString a1("5000"), a2("1000");
    CEditError lines(yeTooManyLocalLines, 364, scoAbort, nullptr, &a1, &a2);
    EXPECT_EQ(lines.GetErrorMessage(),
              "The selection has 5000 lines, but only 1000 lines are allowed for a local clipboard copy.");
}

TEST(EditError, FormattedTextIsKeptAsTheReadyText)
{
    CString name("PAYROLL");
    CEditError e(yeNoSuchConnection, 335, scoAbort, nullptr, &name);
    EXPECT_EQ(e.GetErrorMessage(), "There is no connection named \"PAYROLL\".");
    // The new argument comes too late, because the first call already stored its text as the ready
    // text.
    e.fArgument1 = "OTHER";
    EXPECT_EQ(e.GetErrorMessage(), "There is no connection named \"PAYROLL\".");
}

TEST(ColumnMungerError, FailureCodesGiveTheirMessages)
{
    struct {
        int code;
        // 12 is the number the error starts with, so seeing it again for codes 0, 4 and -1 shows
        // that the message was left alone.
        long message;
    } cases[] = {{1, 374}, {2, 375}, {3, 376}, {0, 12}, {4, 12}, {-1, 12}};
    for (const auto& c : cases) {
        CEditError e(yeNoError, 12, scoNothing);
        GetColumnMungerError(c.code, e);
        // The type changes even for codes without a message of their own.
        EXPECT_EQ(e.fType, yeColumnOperation) << c.code;
        EXPECT_EQ(e.fMessage, c.message) << c.code;
    }
    CEditError e;
    GetColumnMungerError(3, e);
    EXPECT_EQ(e.GetErrorMessage(), "The column operation affects the visual boundaries of the columns.");
}

TEST(FileExceptionReason, EveryCauseHasItsString)
{
    // Indexed by cause. The 43 at index 8 stands out of sequence, and causes 0 and 15, like -1
    // below, fall to the general 44.
    const long expected[] = {44, 30, 31, 32, 33, 34, 35, 36, 43, 37, 38, 39, 40, 41, 42, 44};
    for (int cause = 0; cause <= 15; ++cause)
        EXPECT_EQ(MessageNumberFromFileException(cause), expected[cause]) << cause;
    EXPECT_EQ(MessageNumberFromFileException(-1), 44);
}

// Stands in for the application: keeps what it was told to report.
struct RecordingReporter : CErrorReporter {
    void ReportEditError(const CEditError& error, etMessageDisplayOption displayOption) override
    {
        // Keeps a copy, because the helper's error is a local object that is gone when the report
        // call returns.
        fReported.push_back(error);
        fOptions.push_back(displayOption);
    }
    std::vector<CEditError> fReported;
    std::vector<etMessageDisplayOption> fOptions;
};

// Each exception helper is run twice: once handing the error to a registered application, once
// with none, when the error's text is shown at once.
class ExceptionReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Answers each modal request with IDOK and records it, so the tests run without a user.
        // The lambda holds this, so TearDown must replace it before the fixture is destroyed.
        fPrevious = SetModalResponder([this](const TModalRequest& r) {
            fShown.push_back(r);
            return IDOK;
        });
        // Reading the reporter here lets Reported and TearDown restore it.
        fPreviousReporter = GetErrorReporter();
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        SetErrorReporter(fPreviousReporter);
    }
    // Runs report() without a reporter (the text it shows is returned through fShown) and then
    // with one; gives the error the reporter received.
    CEditError Reported(const std::function<void()>& report)
    {
        // A test may call this several times, as the archive test does in a loop; clearing keeps
        // fShown[0] the text of the current run.
        fShown.clear();
        // With no reporter registered, the helper has to show the text itself, which the responder
        // catches in fShown.
        SetErrorReporter(nullptr);
        report();
        RecordingReporter recorder;
        SetErrorReporter(&recorder);
        report();
        // The recorder lives on this function's stack, so it must be unregistered before the
        // function returns.
        SetErrorReporter(fPreviousReporter);
        EXPECT_EQ(recorder.fReported.size(), 1u);
        EXPECT_EQ(recorder.fOptions, std::vector<etMessageDisplayOption>{mdoShowNow});
        // EXPECT_EQ does not stop the function, so an empty list has to be caught before its first
        // element is read.
        if (recorder.fReported.empty())
            return CEditError();
        // The application shows this text: the same the plain message box showed.
        if (!fShown.empty()) {
            // Both routes must give the user the same words.
            EXPECT_EQ(recorder.fReported[0].GetErrorMessage(), fShown[0].text);
        }
        return recorder.fReported[0];
    }

    TModalResponder fPrevious;
    CErrorReporter* fPreviousReporter = nullptr;
    std::vector<TModalRequest> fShown;
};

TEST_F(ExceptionReport, FileExceptionShowsTheContextWithTheReason)
{
    CEditError last = Reported([] { FileExceptionMessage(29, 2); });
    // Exactly one request over both runs means that the helper showed no box of its own while a
    // reporter was registered.
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fShown[0].text, "Could not save the connection list because the file was not found.");
    EXPECT_EQ(fShown[0].type & MB_TYPEMASK, MB_OK);
    EXPECT_EQ(last.fType, yeFileException);
    // Cause 2 is fileNotFound, whose reason is string 31; the context number 29 is not kept in the
    // error.
    EXPECT_EQ(last.fMessage, 31);
    EXPECT_EQ(last.fScriptOption, scoAbort);
    EXPECT_EQ(last.fArgument2, "the file was not found");
}

TEST_F(ExceptionReport, ArchiveExceptionUsesTheArchiveReasons)
{
    // Causes 0 and 8 lie on either side of the known range and share the general reason 52.
    struct {
        int cause;
        long message;
        const char* text;
    } cases[] = {
        {1, 45, "an unspecified error occurred"},
        {2, 46, "the archive is read-only (internal error)"},
        {3, 47, "the end-of-file was encountered before expected"},
        {4, 48, "the archive was write-only (internal error)"},
        {5, 49, "a bad index was encountered, probably because the file is too old or too new"},
        {6, 50, "a bad class ID was encountered, probably because the file or this software is too old"},
        {7, 51, "the file was written with an incompatible version of the program"},
        {0, 52, "an unknown archive error occurred"},
        {8, 52, "an unknown archive error occurred"},
    };
    for (const auto& c : cases) {
        CEditError last = Reported([&] { ArchiveExceptionMessage(365, c.cause); });
        // Must be an ASSERT, since the next line reads the first element.
        ASSERT_EQ(fShown.size(), 1u);
        EXPECT_EQ(fShown[0].text, CString("Unable to read the script source file because ") + c.text + ".");
        EXPECT_EQ(last.fType, yeArchiveException);
        EXPECT_EQ(last.fMessage, c.message);
        EXPECT_EQ(last.fArgument2, c.text);
    }
}

TEST_F(ExceptionReport, ContextWithoutPlaceForTheReasonShowsTheContextAlone)
{
    // The context string 296 has no "%1", so the reason does not appear in the text but still
    // reaches the reporter as argument 2.
    CEditError last = Reported([] { FileExceptionMessage(296, 5); });
    ASSERT_EQ(fShown.size(), 1u);
    EXPECT_EQ(fShown[0].text, "An error occurred while trying to load your connections.");
    EXPECT_EQ(last.fArgument2, "the file could not be accessed");
}
