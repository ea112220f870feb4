// The application object's error reporting: the last error, the reaction to refused keystrokes
// and host server error messages.
#include "app/tarnvaleapp.h"

#include "documents/cmdqueue.h"
#include "documents/commands.h"
#include "documents/tarnedoc.h"
#include "foundation/errtexts.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/sound.h"
#include "script/scriptmgr.h"

void CTarnvaleApp::ReportEditError(const CEditError& error, etMessageDisplayOption displayOption)
{
    fLastError = error;
    if (fLastError.fType == yeNoError)
        return;

    if (fLastError.fScriptOption == scoAbort)
        AbortScript();

    if (IsInteractive()) {
        if (displayOption == mdoShowNow) {
            AfxMessageBox(fLastError.GetErrorMessage(), MB_OK);
        } else if (displayOption == mdoShowLater) {
            FlushPendingCommands(nullptr);
            PostCommand(new TEditorInteractCommand(fLastError.GetErrorMessage()));
        }
    } else if (fLastError.fScriptOption == scoComplete && gScriptManager) {
        gScriptManager->ReportClientCompletion();
    }
}

CEditError CTarnvaleApp::GetLastError(BOOL clear)
{
    CEditError copy = fLastError;
    if (clear)
        ClearLastError();
    return copy;
}

void CTarnvaleApp::ClearLastError()
{
    fLastError.fType = yeNoError;
}

void CTarnvaleApp::ExpressMinorRegretsToUser(long messageNumber)
{
    if (messageNumber == 0) {
        MessageBeep(2);
        fLastRegretMessage = 0;
        fRegretCount = 0;
    } else if (messageNumber != fLastRegretMessage) {
        MessageBeep(2);
        fLastRegretMessage = messageNumber;
        fRegretCount = 1;
    } else if (fRegretCount++ >= 3) {
        CString text;
        text.LoadString(static_cast<UINT>(messageNumber));
        AfxMessageBox(text, MB_OK);
    } else {
        MessageBeep(2);
    }
}

void CTarnvaleApp::PostServerErrorDialog(long code, const char* text)
{
    CString message = text ? CString(text) : ServerErrorText(code);
    PostCommand(new TEditorInteractCommand(message));
}

BOOL CTarnvaleApp::IsInteractive()
{
    return !(gScriptManager && gScriptManager->Running());
}

void CTarnvaleApp::PostCommand(TEditorCommand* command)
{
    CommandQueue().Post(command);
}

void CTarnvaleApp::FlushPendingCommands(CCmdTarget* target)
{
    if (!target) {
        CommandQueue().FlushPending(nullptr);
    } else if (auto* document = dynamic_cast<CTarnvaleDoc*>(target)) {
        CommandQueue().FlushPending(document);
    }
}
