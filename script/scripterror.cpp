/*
 * Builds the readable text of an error and converts errors to and from the record a script's
 * RECOVER sees. Run-time text is made on demand and kept in the error, whereas the compile-error
 * functions format theirs afresh on each call and leave the error unchanged. Both routes insert a
 * position into string 3000 plus the error number. A displayed compile error is written to the log
 * before its box opens.
 */
#include "script/scripterror.h"

#include "foundation/msgformat.h"
#include "platform/ui/msgbox.h"
#include "resources/strings.h"
#include "script/scriptmgr.h"
#include "script/scriptrecord.h"

// The kept text does not follow later changes: altering the number, line or parameters after the
// first call still returns the old message until fMessageText is emptied, as Clear does.
CString CScriptError::GetMessageText()
{
    if (fMessageText.IsEmpty()) {
        CString line;
        line.Format("%ld", fLine + 1);
        CString position;
        WKFormatMessage(position, 398, line, fScriptName);
        const UINT id = static_cast<UINT>(3000 + fNumber);
        // A negative number is turned away before the lookup, because 3000 plus it would hit a
        // string outside the script range. The fallback text carries no position.
        if (fNumber >= 0 && FindStringResource(id)) {
            CString number;
            number.Format("%ld", fNumericParameter);
            WKFormatMessage(fMessageText, id, position, fStringParameter, number);
        } else {
            fMessageText.Format("Unknown script error (%ld).", fNumber);
        }
    }
    return fMessageText;
}

CScriptRecord* CScriptError::MakeErrorRecord()
{
    auto* record = new CScriptRecord;
    record->AddItem("ErrorNumber", static_cast<int32_t>(fNumber));
    record->AddItem("LineNumber", static_cast<int32_t>(fLine));
    record->AddItem("StringParameter", fStringParameter);
    record->AddItem("NumericParameter", static_cast<int32_t>(fNumericParameter));
    record->AddItem("MessageText", GetMessageText());
    record->AddItem("Script", fScriptName);
    return record;
}

namespace {

bool NumberOf(const CScriptRecordItem* item, long& number)
{
    if (!item)
        return false;
    if (item->fType == kSymInteger) {
        number = item->fValue.fInteger;
        return true;
    }
    if (item->fType == kSymFloat) {
        // The range tests must precede the cast, since converting an out-of-range double is
        // undefined. 2.9 gives 2, -2.9 gives -2, and NaN fails all three tests and gives 0.
        const double value = item->fValue.fFloat;
        // Truncated toward zero; values beyond 32 bits are held at its ends.
        number = value >= 2147483647.0 ? 2147483647L : value <= -2147483648.0 ? -2147483647L - 1 : value == value ? static_cast<long>(value) : 0;
        return true;
    }
    return false;
}

CString TextOf(const CScriptRecordItem* item)
{
    const TDynString* text = item->fValue.fString;
    return text && text->StringRef() ? CString(text->StringRef(), text->GetLength()) : CString();
}

} // namespace

// Parameters that are absent or of the wrong type keep their former values. The line and script
// name are not read from the record.
void CScriptError::SetFromRecord(const CScriptRecord& record)
{
    long number;
    if (!NumberOf(record.GetAt("ErrorNumber"), number)) {
        fNumber = 219;
        return;
    }
    fNumber = number;
    const CScriptRecordItem* text = record.GetAt("StringParameter");
    if (text && text->fType == kSymString)
        fStringParameter = TextOf(text);
    long numeric;
    if (NumberOf(record.GetAt("NumericParameter"), numeric))
        fNumericParameter = numeric;
    // A non-empty text from the script fills the cache, so GetMessageText returns it instead of
    // formatting the number.
    const CScriptRecordItem* message = record.GetAt("MessageText");
    if (message && message->fType == kSymString)
        fMessageText = TextOf(message);
}

namespace {

// String 3000 + the error's code with `position` as "%1"; with an item text the item is "%2" and
// the error's number "%3", without one the number is "%2".
CString CompileErrorText(const CScriptError& error, const CString& position)
{
    // The sum is unsigned and wraps, so a negative code reaches a string below 3000: -2995 selects
    // string 5.
    const UINT id = 3000 + static_cast<UINT>(error.fNumber);
    CString number;
    number.Format("%ld", error.fNumericParameter);
    CString text;
    if (!error.fStringParameter.IsEmpty())
        WKFormatMessage(text, id, position, error.fStringParameter, number, nullptr, nullptr);
    else
        WKFormatMessage(text, id, position, number, nullptr, nullptr, nullptr);
    return text;
}

} // namespace

CString GetScriptCompileErrorMessage(const CScriptError& error)
{
    CString line;
    line.Format("%d", static_cast<int>(error.fLine + 1));
    return CompileErrorText(error, line);
}

CString GetNamedScriptCompileErrorMessage(const CScriptError& error)
{
    CString line;
    line.Format("%d", static_cast<int>(error.fLine + 1));
    CString position = line;
    if (!error.fScriptName.IsEmpty())
        WKFormatMessage(position, 398, line, error.fScriptName);
    CString text = CompileErrorText(error, position);
    // 3219 is 3000 plus error 219, and it receives only the position.
    if (text.IsEmpty())
        WKFormatMessage(text, 3219, position);
    return text;
}

void LogScriptCompileError(const CScriptError& error)
{
    // The Script Control log keeps the error for whoever opens the panel after the box is gone.
    if (!gScriptManager)
        return;
    const CString text = GetNamedScriptCompileErrorMessage(error);
    gScriptManager->WriteLog(text.GetString(), text.GetLength());
}

void DisplayScriptCompileError(const CScriptError& error)
{
    LogScriptCompileError(error);
    AfxMessageBox(GetNamedScriptCompileErrorMessage(error), MB_OK);
}
