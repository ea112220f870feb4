// CScriptError: the error value of the scripting language, passed by value. Compile, load, save
// and run operations all answer one.
#pragma once

#include "platform/core/cstring.h"

// Compile errors (1 to 52); their texts are string resources 3000 + number.
enum etCompileError {
    kCEMissingEquals = 1,
    kCEInvalidVariable = 2,
    kCEInvalidProperty = 3,
    kCEInvalidRepeat = 4,
    kCEExpectedSimpleVariable = 5,
    kCEExpectedFrom = 7,
    kCEExpectedRightParen = 8,
    kCEMissingOperator = 9,
    kCEMissingRightBracket = 10,
    kCEMissingRightParenArgs = 11,
    kCEInvalidFunctionName = 13,
    kCETooFewArguments = 14,
    kCETooManyArguments = 15,
    kCERepeatTooDeep = 16,
    kCEExpectedTo = 17,
    kCEBreakOutsideLoop = 18,
    kCEInitialization = 19,
    kCEInvalidRecordItem = 20,
    kCEInvalidSubName = 21,
    kCEInvalidSubParameter = 22,
    kCEDuplicateSubParameter = 23,
    kCEExpectedEndif = 24,
    kCEDuplicateHandler = 26,
    kCEInvalidHandler = 27,
    kCEDuplicateName = 28,
    kCEExpectedSemicolon = 29,
    kCEMissingParameterName = 30,
    kCEInvalidMethodCall = 31,
    kCEOnCommandString = 32,
    kCEPropertyNotUnique = 33,
    kCESubDefined = 34,
    kCEReadError = 35,
    kCEExpectedInvokeName = 36,
    kCEExpectedConstant = 37,
    kCEInvalidExceptionName = 38,
    kCEDuplicateGroup = 39,
    kCEDuplicateCommand = 40,
    kCEExpectedQuotedString = 41,
    kCESubscriptedSelf = 42,
    kCESingleSubscriptOnField = 45,
    kCEExpectedTimeout = 46,
    kCEExpectedOption = 47,
    kCEStringTooLong = 48,
    kCEWordTooLong = 49,
    kCEStringNotClosed = 50,
    kCEScriptTooLarge = 51,
    kCENestedTooDeeply = 52
};

class CScriptRecord;

class CScriptError {
public:
    CScriptError() = default;
    CScriptError(long number, long line) : fNumber(number), fLine(line) {}

    void Clear() { *this = CScriptError(); }
    bool Error() const { return fNumber != 0; }
    // The message: the text set earlier, or else string 3000 + number with the position
    // ("%1 of script %2"), the string and the numeric parameter; made once and kept.
    CString GetMessageText();
    // The error as a record for RECOVER: ErrorNumber, LineNumber, StringParameter,
    // NumericParameter, MessageText and Script. Owned by the caller.
    CScriptRecord* MakeErrorRecord();
    // Takes number, parameters and text from a record raised by a script; a record without a
    // numeric ErrorNumber gives error 219.
    void SetFromRecord(const CScriptRecord& record);

    long fNumber = 0;            // 0 = no error; its message is string 3000 + number
    long fLine = 0;              // 0-based source line
    long fNumericParameter = 0;  // 32-bit number inserted into the message
    CString fStringParameter;    // text inserted into the message; may be empty
    long fSecondaryCode = 0;     // message number of a file-system failure reason
    CString fMessageText;        // empty until made or set
    CString fScriptName;         // the script the error belongs to; may be empty
};

// The text of a script compile error: string 3000 + the error's code with the 1-based line as
// "%1"; with an item text the item is "%2" and the error's number "%3", without one the number
// is "%2".
CString GetScriptCompileErrorMessage(const CScriptError& error);

// The text of a script compile error as a person reads it: as above, with the line and, when the
// error names its script, the script as "%1" ("Line 3 of script sort.ksl: ..."), the way a
// run-time error names them; a code without a string of its own gives the unspecified error.
CString GetNamedScriptCompileErrorMessage(const CScriptError& error);

// Writes the named text of a compile error into the Script Control log.
void LogScriptCompileError(const CScriptError& error);

// Writes the named text of a script compile error into the Script Control log and shows it in a
// message box (OK).
void DisplayScriptCompileError(const CScriptError& error);
