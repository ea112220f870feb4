#include "script/scripterror.h"

#include "foundation/msgformat.h"
#include "platform/ui/msgbox.h"
#include "resources/strings.h"
#include "script/scriptrecord.h"

CString CScriptError::GetMessageText()
{
    if (fMessageText.IsEmpty()) {
        CString line;
        line.Format("%ld", fLine + 1);
        CString position;
        WKFormatMessage(position, 398, line, fScriptName);
        const UINT id = static_cast<UINT>(3000 + fNumber);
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
    const CScriptRecordItem* message = record.GetAt("MessageText");
    if (message && message->fType == kSymString)
        fMessageText = TextOf(message);
}

CString GetScriptCompileErrorMessage(const CScriptError& error)
{
    const UINT id = 3000 + static_cast<UINT>(error.fNumber);
    CString line;
    line.Format("%d", static_cast<int>(error.fLine + 1));
    CString number;
    number.Format("%ld", error.fNumericParameter);
    CString text;
    if (!error.fStringParameter.IsEmpty())
        WKFormatMessage(text, id, line, error.fStringParameter, number, nullptr, nullptr);
    else
        WKFormatMessage(text, id, line, number, nullptr, nullptr, nullptr);
    return text;
}

void DisplayScriptCompileError(const CScriptError& error)
{
    CString text = GetScriptCompileErrorMessage(error);
    AfxMessageBox(text, MB_OK);
}
