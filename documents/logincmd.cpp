// The login command of the application's queue: runs the login dialog for its template and then
// posts the request it carries.
#include "documents/editorapp.h"
#include "documents/commands.h"
#include "host/conntmpl.h"
#include "host/hostservices.h"
#include "host/logindia.h"
#include "platform/ui/msgbox.h"

TEditorLoginCommand::TEditorLoginCommand(CConnectionTemplate* templateCopy, TEditorCommand* followUp)
    : fTemplate(templateCopy), fFollowUp(followUp)
{
}

TEditorLoginCommand::~TEditorLoginCommand()
{
    delete fTemplate;
    delete fFollowUp;
}

int TEditorLoginCommand::DoIt()
{
    // Another login for the same template may have gone live since this one was queued: one
    // live connection per name, so the follow-up uses that one.
    int result = IDOK;
    CString failure;
    if (!fTemplate || !GetEditorApp().FindConnection(fTemplate->fName)) {
        // The user reads a failure in the dialog and tries again; a script waiting for the login
        // cannot: the dialog ends with the failure and the user is told why afterwards.
        const bool forScript = !GetEditorApp().IsInteractive();
        CLoginDialog dialog(nullptr);
        dialog.Initialize(fTemplate, TRUE, forScript ? TRUE : FALSE);
        result = dialog.DoModal();
        if (result == IDOK)
            dialog.GetConnection();
        else if (result == 0 && forScript)
            failure = dialog.GetErrorString();
    }
    if (result == IDOK) {
        if (fFollowUp) {
            GetEditorApp().PostCommand(fFollowUp);
            fFollowUp = nullptr;
        } else {
            GetEditorApp().ReportCommandCompletion(this);
        }
        return result;
    }
    // A cancelled login has no connection for the follow-up to work on either.
    const bool scriptOpen = dynamic_cast<TEditorOpenCommand*>(fFollowUp) != nullptr && !GetEditorApp().IsInteractive();
    delete fFollowUp;
    fFollowUp = nullptr;
    if (result == 0) {
        CString text;
        if (!failure.IsEmpty())
            text.Format("Could not connect to %s: %s", fTemplate->fName.GetString(), failure.GetString());
        if (scriptOpen) {
            // The open a script waits for fails with the login's reason, an error the script
            // may recover from; a box now would hold the script, and an unattended run with it.
            // The reason goes to the Script Control log and standard error.
            if (!text.IsEmpty())
                GetHostServices().PostInteraction(text);
            GetEditorApp().FinishDocOpen(CEditError(yeOpenFailed, 0, scoAbort, text.IsEmpty() ? nullptr : &text),
                                         nullptr, FALSE, FALSE);
            return result;
        }
        if (!GetEditorApp().IsInteractive()) {
            // Whatever else the script waits for on this connection fails the same way, with an
            // error it can trap; the reason goes to the Script Control log and standard error.
            if (text.IsEmpty())
                text.Format("Could not connect to %s.", fTemplate ? fTemplate->fName.GetString() : "");
            GetHostServices().PostInteraction(text);
            GetEditorApp().ReportEditError(CEditError(yeServerError, 0, scoComplete, &text), mdoShowLater);
            return result;
        }
        GetEditorApp().AbortScript();
        if (!failure.IsEmpty())
            GetEditorApp().ReportEditError(CEditError(yeServerError, 0, scoAbort, &text), mdoShowLater);
    } else
        GetEditorApp().ReportCommandCompletion(this);   // a script waiting for it goes on
    return result;
}
