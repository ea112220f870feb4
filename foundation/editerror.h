// CEditError: the error value of the whole program. Commands, documents and monitors build it,
// return it, keep it in members and throw it; the application object reports it
// (CTarnvaleApp::ReportEditError).
#pragma once

#include "platform/core/cstring.h"

// What failed. 0 means no error; 2, 3, 5 to 11, 14 and 25 are not used.
enum etYarloError : int32_t {
    yeNoError = 0,
    yeOpenFailed = 1,              // opening a file failed
    yeLineTooLong = 4,             // a line would become too long
    yeOpenReplyIncomplete = 12,    // the host's open reply lacked a field
    yeOutOfMemory = 13,
    yeArchiveException = 15,       // archive exception while reading or writing a file
    yeFileException = 16,
    yeClipboardOwner = 17,         // the clipboard owner cannot supply text
    yeNewDocumentFailed = 18,
    yeFontFailed = 19,
    yeSearchFailed = 20,
    yeLocalFileFailed = 21,        // a local file operation failed (other causes than 30 to 32)
    yeClipboardTooLarge = 22,      // selection too large for the clipboard
    yeWouldPrompt = 23,            // a connection would prompt for passwords
    yeNoSuchConnection = 24,
    yeServerError = 26,            // the host server reported an error
    yeInvalidSearch = 27,          // a search command is not valid
    yeTooManyLocalLines = 28,      // too many lines for a local clipboard copy
    yeColumnOperation = 29,
    yeLocalFileNotFound = 30,
    yeLocalAccessDenied = 31,
    yeLocalFileExists = 32,
    yeShellCommandFailed = 33,
    yeDirectoryListing = 34,
    yeCommandFailed = 35,          // a script or local command failed
    yeCancelled = 36,              // the user cancelled
    yeReplyFormat = 37,            // a server reply had a format error
    yeLanguageFile = 38,           // a language definition file failed to load
};

// What reporting an error does to a running script.
enum tScriptControlOption : int32_t {
    scoNothing = 0,
    scoComplete = 1,   // tell the script that the client operation it waits for has completed
    scoAbort = 2,      // abort the script
};

// How ReportEditError shows an error when no script runs.
enum etMessageDisplayOption : int32_t {
    mdoShowNow = 1,     // at once, in a message box
    mdoShowLater = 2,   // later, through the command queue
};

// String numbers of the messages the error value itself uses.
constexpr long IDS_NO_MESSAGE_AVAILABLE = 334;   // "Error %5; no message available."

class CEditError {
public:
    // Type 0, message 0, script option abort, empty texts, numbers 0.
    CEditError() = default;
    // The texts may be null (empty).
    CEditError(etYarloError type, long message, tScriptControlOption scriptOption = scoAbort,
               const CString* readyText = nullptr, const CString* argument1 = nullptr,
               const CString* argument2 = nullptr, long number3 = 0, long number4 = 0);
    CEditError(const CEditError&) = default;
    CEditError& operator=(const CEditError&) = default;

    // The text to show: the ready text when there is one; otherwise the message formatted with
    // argument 1, argument 2, number 3, number 4 and (for message 0, which becomes 334) the
    // type as "%1" to "%5". The result is kept as the ready text.
    const CString& GetErrorMessage();

    etYarloError fType = yeNoError;
    long fMessage = 0;                         // string resource number; 0 = none
    tScriptControlOption fScriptOption = scoAbort;
    CString fReadyText;                        // finished text, shown unchanged when not empty
    CString fArgument1;                        // "%1"
    CString fArgument2;                        // "%2"
    long fNumber3 = 0;                         // "%3", as decimal text
    long fNumber4 = 0;                         // "%4", as decimal text
};

// Reports a caught file exception (CFileException cause) or archive exception (CArchiveException
// cause) at once: the context message (a clause that takes the reason as "%1") is shown with the
// reason for the cause.
void FileExceptionMessage(long contextMessage, int cause);
void ArchiveExceptionMessage(long contextMessage, int cause);
// The text those report, for a message that is said rather than shown.
CString FileExceptionText(long contextMessage, int cause);
CString ArchiveExceptionText(long contextMessage, int cause);

// The string number of the reason for a file-exception cause.
long MessageNumberFromFileException(int cause);

// Turns a failure code of the column engine into the given error: type 29 and message 374
// (code 1), 375 (code 2) or 376 (code 3); another code leaves the message number as it was.
void GetColumnMungerError(int failureCode, CEditError& error);
