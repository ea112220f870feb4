/*
 * Turns error values and MFC-style exception causes into text a user can read. A cause is first
 * mapped to the string number of its reason; the reason's text is then inserted into a context
 * message, and the result is either returned or wrapped in a CEditError and reported at once.
 * CEditError formats its own text only when first asked and keeps it, so its fields must be final
 * before GetErrorMessage is called.
 */
#include "foundation/editerror.h"

#include "foundation/foundservices.h"
#include "foundation/msgformat.h"
#include "platform/core/carchive.h"
#include "platform/core/cfile.h"

CEditError::CEditError(etYarloError type, long message, tScriptControlOption scriptOption,
                       const CString* readyText, const CString* argument1, const CString* argument2,
                       long number3, long number4)
    : fType(type),
      fMessage(message),
      fScriptOption(scriptOption),
      fNumber3(number3),
      fNumber4(number4)
{
    // The texts are copied, so the caller's strings may go away once the constructor returns.
    if (readyText)
        fReadyText = *readyText;
    if (argument1)
        fArgument1 = *argument1;
    if (argument2)
        fArgument2 = *argument2;
}

// Formatting happens once: later changes to the message number or the arguments have no effect
// while fReadyText is not empty. The call can also change fMessage, which is why it is not const.
const CString& CEditError::GetErrorMessage()
{
    if (!fReadyText.IsEmpty())
        return fReadyText;

    CString number3, number4, argument5;
    number3.Format("%ld", fNumber3);
    number4.Format("%ld", fNumber4);
    // The message number itself is replaced, so a caller that reads fMessage afterwards finds 334
    // and not 0. Only here does the fifth argument get a value; for other messages it stays empty.
    if (fMessage == 0) {
        fMessage = IDS_NO_MESSAGE_AVAILABLE;
        argument5.Format("%ld", static_cast<long>(fType));
    }
    CString text;
    WKFormatMessage(text, static_cast<UINT>(fMessage), fArgument1, fArgument2, number3, number4,
                    argument5);
    fReadyText = text;
    return fReadyText;
}

// The numbers do not simply follow the causes: directoryFull maps to 43, between 36 and 37. Keep
// the explicit cases rather than computing an offset.
long MessageNumberFromFileException(int cause)
{
    switch (cause) {
    case CFileException::genericException: return 30;
    case CFileException::fileNotFound: return 31;
    case CFileException::badPath: return 32;
    case CFileException::tooManyOpenFiles: return 33;
    case CFileException::accessDenied: return 34;
    case CFileException::invalidFile: return 35;
    case CFileException::removeCurrentDir: return 36;
    case CFileException::directoryFull: return 43;
    case CFileException::badSeek: return 37;
    case CFileException::hardIO: return 38;
    case CFileException::sharingViolation: return 39;
    case CFileException::lockViolation: return 40;
    case CFileException::diskFull: return 41;
    case CFileException::endOfFile: return 42;
    default: return 44;   // "an unknown file error occurred"
    }
}

namespace {

long MessageNumberFromArchiveException(int cause)
{
    switch (cause) {
    case CArchiveException::genericException: return 45;
    case CArchiveException::readOnly: return 46;
    case CArchiveException::endOfFile: return 47;
    case CArchiveException::writeOnly: return 48;
    case CArchiveException::badIndex: return 49;
    case CArchiveException::badClass: return 50;
    case CArchiveException::badSchema: return 51;
    default: return 52;   // "an unknown archive error occurred"
    }
}

// Loads the reason and puts it into the context message as "%1". A caller that also needs the bare
// reason passes a string to receive it.
CString ExceptionText(long contextMessage, long reasonMessage, CString* reason = nullptr)
{
    CString because;
    because.LoadString(static_cast<UINT>(reasonMessage));
    CString context;
    WKFormatMessage(context, static_cast<UINT>(contextMessage), because, nullptr, nullptr, nullptr,
                    nullptr);
    if (reason)
        *reason = because;
    return context;
}

void ReportException(etYarloError type, long contextMessage, long reasonMessage)
{
    CString reason;
    CString context = ExceptionText(contextMessage, reasonMessage, &reason);
    // The finished context goes in as the ready text, so GetErrorMessage returns it unchanged. The
    // message number and argument 2 carry the reason alone, for code that looks at the error's
    // fields.
    CEditError error(type, reasonMessage, scoAbort, &context, nullptr, &reason);
    ReportEditErrorToApplication(error, mdoShowNow);
}

} // namespace

CString FileExceptionText(long contextMessage, int cause)
{
    return ExceptionText(contextMessage, MessageNumberFromFileException(cause));
}

CString ArchiveExceptionText(long contextMessage, int cause)
{
    return ExceptionText(contextMessage, MessageNumberFromArchiveException(cause));
}

void FileExceptionMessage(long contextMessage, int cause)
{
    ReportException(yeFileException, contextMessage, MessageNumberFromFileException(cause));
}

void ArchiveExceptionMessage(long contextMessage, int cause)
{
    ReportException(yeArchiveException, contextMessage, MessageNumberFromArchiveException(cause));
}

void GetColumnMungerError(int failureCode, CEditError& error)
{
    // The type is set before the code is examined, so an unknown code also yields a column error,
    // with its old message number. The other fields are untouched: a ready text already in the
    // error would still be the one shown.
    error.fType = yeColumnOperation;
    switch (failureCode) {
    case 1: error.fMessage = 374; break;   // "Unknown operation for ColumnMunger."
    case 2: error.fMessage = 375; break;   // "Line too small for the column operation"
    case 3: error.fMessage = 376; break;   // "The column operation affects the visual boundaries..."
    default: break;
    }
}
