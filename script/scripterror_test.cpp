// The text of every error a script can meet, as the user and a RECOVER record read it: the
// position, the string parameter where the text has a place for it, and the number of an error
// without a text.
#include "script/scripterror.h"

#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs one fixed line, script name and string parameter through the table of codes, so a changed
// resource string or a changed insert order shows up as a mismatch. The comparison is exact: the
// double spaces after the colon in some texts are part of what is expected.
TEST(ScriptError, EveryErrorHasItsText)
{
    // Codes 152 to 157 expect no position. GetMessageText passes it for them too, but their
    // strings have no place for it. The holes at 106, 113, 115 and 116 belong to the next test.
    const struct {
        long number;
        const char* text;
    } cases[] = {
        {43, "Line 3 of script Sample: The value has no property or field arg."},
        {44, "Line 3 of script Sample: The value has no property or field arg."},
        {100, "Line 3 of script Sample: encountered an undefined opcode."},
        {101, "Line 3 of script Sample: stack overflow."},
        {102, "Line 3 of script Sample: Stack underflow."},
        {103, "Line 3 of script Sample: operation requires a string."},
        {104, "Line 3 of script Sample: Operation requires a number."},
        {105, "Line 3 of script Sample: Too many subroutine arguments."},
        {107, "Line 3 of script Sample: Internal error: illegal code address."},
        {108, "Line 3 of script Sample: type mismatch in comparison operation."},
        {109, "Line 3 of script Sample: Internal execution error."},
        {110, "Line 3 of script Sample: This object type can't be inserted into a list."},
        {111, "Line 3 of script Sample: operation requires string or record."},
        {112, "Line 3 of script Sample: operation requires string or number."},
        {114, "Line 3 of script Sample: Operation requires a record."},
        {117, "Line 3 of script Sample: a property request failed."},
        {118, "Line 3 of script Sample: a method call failed."},
        {119, "Line 3 of script Sample: Uninitialized value encountered."},
        {120, "Line 3 of script Sample: no properties defined for this type."},
        {121, "Line 3 of script Sample: this type has no properties."},
        {122, "Line 3 of script Sample: This operation requires an object."},
        {123, "Line 3 of script Sample: control stack underflow."},
        {124, "Line 3 of script Sample: control stack overflow (calls nested too deeply)."},
        {125, "Line 3 of script Sample: incompatible method parameter arg."},
        {126, "Line 3 of script Sample: Unknown method parameter: \"arg\"."},
        {127, "Line 3 of script Sample: Property arg is read-only."},
        {128, "Line 3 of script Sample: Improper range."},
        {129, "Line 3 of script Sample: Object <arg> no longer exists."},
        {130, "Line 3 of script Sample: Out of memory."},
        {131, "Line 3 of script Sample: Invalid column for parameter arg."},
        {132, "Line 3 of script Sample: Invalid subscript type."},
        {133, "Line 3 of script Sample: Attempt to modify read-only file."},
        {134, "Line 3 of script Sample: Fill with spaces requires a rectangular selection."},
        {135, "Line 3 of script Sample: Inserting column plus the text is greater than the document width."},
        {136, "Line 3 of script Sample: Insertion column plus the text greater than the right margin."},
        {137, "Line 3 of script Sample: Could not load script arg."},
        {138, "Line 3 of script Sample: Failed to open script file arg."},
        {139, "Line 3 of script Sample: Attempt to remove active script arg."},
        {140, "Line 3 of script Sample: Attempt to remove active script arg."},
        {141, "Line 3 of script Sample: Attempt to replace active script arg."},
        {142, "Line 3 of script Sample: Invalid method parameter arg."},
        {143, "Line 3 of script Sample: Connection name arg is not valid."},
        {144, "Line 3 of script Sample: Could not connect to server: arg."},
        {145, "Line 3 of script Sample: The called subroutine does not have an argument named arg."},
        {146, "Line 3 of script Sample: Unknown property for script arg."},
        {147, "Line 3 of script Sample: Internal error: invalid timeout value."},
        {148, "Line 3 of script Sample: REPEAT...FOR object must be an iterator."},
        {149, "Line 3 of script Sample:  The arg argument is required."},
        {150, "Line 3 of script Sample:  The server does not support rectangular , columnar, shift, entab, or detab operations."},
        {151, "Line 3 of script Sample: The server does not support host commands."},
        {152, "Write error while saving script (arg)."},
        {153, "Read error while loading script (arg)."},
        {154, "The saved script (arg) is invalid."},
        {155, "The saved script has an unknown version."},
        {156, "The server on which this file resides does not support Find All."},
        {157, "The SearchReferenced parameter must be an integer between 0 and 3."},
        {158, "Line 3 of script Sample: Connection type missing or invalid."},
        {159, "Line 3 of script Sample: User ID or HELLO string is missing or invalid."},
        {160, "Line 3 of script Sample: Passwords are missing or invalid."},
        {161, "Line 3 of script Sample: Initial directory is missing or invalid."},
        {162, "Line 3 of script Sample: MPE firewall protocol flag is missing or invalid."},
        {163, "Line 3 of script Sample: There is already a connection named \"arg\"."},
        {200, "Line 3 of script Sample: division by zero."},
        {201, "Line 3 of script Sample: repeat for with a by-value of zero."},
        {202, "Line 3 of script Sample: subscript out of bounds."},
        {203, "Line 3 of script Sample: unknown property: arg."},
        {204, "Line 3 of script Sample: unknown method: arg."},
        {205, "Line 3 of script Sample: Improper line/column specification."},
        {206, "Line 3 of script Sample: The AT parameter to a text insertion must be a single point."},
        {207, "Line 3 of script Sample: saving a new file requires a filename."},
        {208, "Line 3 of script Sample: File line number out of range for parameter arg."},
        {209, "Line 3 of script Sample: File column number out of range for parameter arg."},
        {210, "Line 3 of script Sample: operation requires a nonempty selection."},
        {211, "Line 3 of script Sample: Arithmetic function domain error."},
        {212, "Line 3 of script Sample: Modulo divisor is zero."},
        {213, "Line 3 of script Sample: An edit error occurred: arg."},
        {214, "Line 3 of script Sample: File arg does not exist."},
        {215, "Line 3 of script Sample: File arg is busy."},
        {216, "Line 3 of script Sample: Duplicate file name: arg."},
        {217, "Line 3 of script Sample: File open failed: arg."},
        {218, "Line 3 of script Sample: The script reported an error: arg."},
        {219, "Line 3 of script Sample: An unspecified script-generated error occurred."},
        {220, "Line 3 of script Sample: The operation timed out."},
        {221, "Line 3 of script Sample:  Invalid connection: arg."},
        {222, "Line 3 of script Sample:  You cannot print a local document on a host printer."},
        {223, "Line 3 of script Sample:  There is no default local printer."},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what tells which code
        // failed.
        SCOPED_TRACE(c.number);
        CScriptError error(c.number, 2);
        error.fScriptName = "Sample";
        // Set for each code, whether or not its text uses it: 137 ends in "script arg." while 101
        // says just "stack overflow."
        error.fStringParameter = "arg";
        EXPECT_EQ(std::string(error.GetMessageText().GetString()), c.text);
    }
}

// Covers the branch of GetMessageText taken when the string lookup finds nothing. The expected
// text holds the number alone, without line or script.
TEST(ScriptError, ANumberWithoutATextSaysSo)
{
    // These numbers lie between codes that do have texts, so a range check on the number could not
    // replace the lookup: 3106 has no string although 3105 and 3107 have one.
    for (const long number : {106L, 113L, 115L, 116L}) {
        CScriptError error(number, 0);
        EXPECT_EQ(std::string(error.GetMessageText().GetString()),
                  "Unknown script error (" + std::to_string(number) + ").");
    }
}

// The compile messages are string 3000 + code; these tests use codes whose string numbers land
// on host messages with the same inserts.
TEST(ScriptCompileErrorMessage, WithoutItemTheNumberIsSecond)
{
    // A negative code works here because CompileErrorText adds 3000 without a sign check. The same
    // error given to GetMessageText would end in the unknown-error text.
    CScriptError error;
    error.fNumber = 5 - 3000;   // string 5: "Unable to open file %1 on %2."
    // The line is raised by one for the reader, so 11 appears as 12.
    error.fLine = 11;
    // With fStringParameter left empty the number moves up to the second insert, which is why 42
    // stands where the text names a place.
    error.fNumericParameter = 42;
    EXPECT_EQ(GetScriptCompileErrorMessage(error), "Unable to open file 12 on 42.");
}

TEST(ScriptCompileErrorMessage, WithItemTheItemIsSecondAndTheNumberThird)
{
    CScriptError error;
    // 313 - 3000 is -2687, and adding 3000 in the formatter leads back to string 313. That string
    // has three inserts, enough to show the order of line, item and number.
    error.fNumber = 313 - 3000;   // string 313: "Unable to open %1 on %2. (Server error %3)"
    // The lowest line, 0, must come out as 1.
    error.fLine = 0;
    // A negative parameter checks that the number is formatted as signed.
    error.fNumericParameter = -7;
    // A non-empty item is what selects the three-insert form; without it -7 would land in the
    // second place.
    error.fStringParameter = "ITEM";
    EXPECT_EQ(GetScriptCompileErrorMessage(error), "Unable to open 1 on ITEM. (Server error -7)");
}

// A responder answers the message box in place of a user, so the test can look at the request that
// would have been shown.
TEST(ScriptCompileErrorMessage, DisplayShowsTheTextWithOK)
{
    std::vector<TModalRequest> seen;
    // The lambda holds a reference to the local vector, so it must not stay installed after this
    // test ends.
    TModalResponder previous = SetModalResponder([&](const TModalRequest& r) {
        seen.push_back(r);
        return IDOK;
    });
    // The script name stays empty, so the position is the bare line number and string 398 is not
    // used.
    CScriptError error;
    error.fNumber = 5 - 3000;
    error.fLine = 2;
    error.fNumericParameter = 9;
    // The log is written first; that step returns at once when there is no script manager.
    DisplayScriptCompileError(error);
    // Restored before the assertions, because a failing ASSERT_EQ leaves the function and would
    // skip the restore.
    SetModalResponder(previous);
    // Fatal on purpose: the checks below index the first element, which does not exist if no box
    // was requested. It also catches a second box.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Unable to open file 3 on 9.");
    // The mask keeps just the button bits, so an added icon flag would not fail the test.
    EXPECT_EQ(seen[0].type & MB_TYPEMASK, MB_OK);
}

} // namespace
