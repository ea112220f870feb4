/*
 * Passes edit errors to the one registered reporter, or shows them in a message box when there is
 * none.
 */
#include "foundation/foundservices.h"

#include "platform/ui/msgbox.h"

namespace {

// Not owned: a reporter must be unregistered with null before it is destroyed.
CErrorReporter* gErrorReporter = nullptr;

} // namespace

void SetErrorReporter(CErrorReporter* reporter) { gErrorReporter = reporter; }

CErrorReporter* GetErrorReporter() { return gErrorReporter; }

void ReportEditErrorToApplication(const CEditError& error, etMessageDisplayOption displayOption)
{
    if (gErrorReporter) {
        gErrorReporter->ReportEditError(error, displayOption);
        return;
    }
    if (error.fType != yeNoError)
        AfxMessageBox(CEditError(error).GetErrorMessage(), MB_OK);
}
