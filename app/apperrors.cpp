// The application object's error reporting: the error delivered to the user or the running
// script, and the reaction to refused keystrokes (the last error, host server error messages and
// the command queue are the documents floor's own: documents/editorapp.cpp).
#include "app/tarnvaleapp.h"

#include "documents/commands.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/sound.h"
#include "script/scriptmgr.h"

void CTarnvaleApp::ReportEditError(const CEditError& error, etMessageDisplayOption displayOption)
{
    fLastError = error;
    if (fLastError.fType == yeNoError)
        return;

    if (fLastError.fScriptOption == scoAbort) {
        if (gScriptManager && gScriptManager->Running())
            fScriptStoppedAtError = TRUE;
        AbortScript();
    }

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

BOOL CTarnvaleApp::IsInteractive()
{
    return !(gScriptManager && gScriptManager->Running());
}
