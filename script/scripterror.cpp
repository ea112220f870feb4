#include "script/scripterror.h"

#include "foundation/msgformat.h"
#include "resources/strings.h"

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
