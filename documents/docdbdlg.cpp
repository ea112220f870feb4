// The document database's waiting and recovery dialogs.
#include "documents/docdbdlg.h"

#include "resources/dialogs_prefs.h"

#include <QWidget>

namespace {

constexpr UINT_PTR kPollTimer = 1;
const UINT kStrRecovery = 457;   // "Unable to use the document database (DADEDUV.DAT). ..."

} // namespace

CPolledProcessDialog::CPolledProcessDialog(CWnd* parent) : CDialog(FindPrefsDialogResource(IDD_POLLED_PROCESS), parent) {}

BOOL CPolledProcessDialog::Poll(const char* text, bool (*callback)(void*), void* argument, int interval, int showAfter)
{
    // All state is reset first, so one dialog object can serve several waits in turn.
    fText = text ? text : "";
    fCallback = callback;
    fArgument = argument;
    fInterval = interval;
    fShowAfter = showAfter;
    fTickCount = 0;
    fTimer = 0;
    fShown = FALSE;
    // A null callback counts as finished, so the dialog never runs without one and OnTimer can
    // call it unchecked.
    if (!fCallback || fCallback(fArgument))
        return TRUE;
    return DoModal() == IDOK;
}

BOOL CPolledProcessDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_POLL_TEXT, fText);
    // The window stays invisible until the wait has lasted its ticks.
    if (QWidget* w = GetWidget())
        w->setWindowOpacity(0.0);
    fTickCount = 1;
    fTimer = SetTimer(kPollTimer, static_cast<UINT>(fInterval));
    return TRUE;
}

void CPolledProcessDialog::OnTimer(UINT_PTR id)
{
    // A tick that arrives after the dialog has ended must not run the callback again.
    if (id != kPollTimer || IsEnded())
        return;
    if (fCallback(fArgument)) {
        KillTimer(kPollTimer);
        fTimer = 0;
        EndDialog(IDOK);
        return;
    }
    // Counting starts at 1 in OnInitDialog. With showAfter 3, the first two failed ticks raise it
    // to 2 and 3, and the third shows the window; with 0 or 1 the first failed tick does.
    if (fTickCount < fShowAfter) {
        ++fTickCount;
        return;
    }
    if (!fShown) {
        fShown = TRUE;
        if (QWidget* w = GetWidget())
            w->setWindowOpacity(1.0);
    }
}

void CPolledProcessDialog::OnCancel()
{
    if (fTimer)
        KillTimer(kPollTimer);
    fTimer = 0;
    EndDialog(IDCANCEL);
}

CDocdbRecovery::CDocdbRecovery(BOOL backupExists, CWnd* parent)
    : CDialog(FindPrefsDialogResource(IDD_DOCDB_RECOVERY), parent), fBackupExists(backupExists)
{
}

BOOL CDocdbRecovery::OnInitDialog()
{
    CDialog::OnInitDialog();
    fMessage.LoadString(kStrRecovery);
    // OnOK makes the same check, so without a backup it cannot end the dialog with IDOK even if
    // reached another way.
    EnableDlgItem(IDOK, fBackupExists);
    SetDlgItemText(IDC_RECOVERY_TEXT, fMessage);
    return TRUE;
}

void CDocdbRecovery::OnOK()
{
    // Restore is offered only with a backup.
    if (fBackupExists)
        EndDialog(IDOK);
}
