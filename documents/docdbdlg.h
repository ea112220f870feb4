// The document database's two dialogs: the waiting dialog that retries a locked file once a
// tick until the operation is done or the user cancels, and the recovery question for a damaged
// database file (Restore the backup, or Delete and start empty).
#pragma once

#include "platform/ui/cdialog.h"

class CPolledProcessDialog : public CDialog {
public:
    explicit CPolledProcessDialog(CWnd* parent = nullptr);

    // Calls the callback once; when it is not done, runs the dialog, which calls it again every
    // interval (ms) and shows itself after showAfter failed ticks. True when the callback
    // finished, false when the user cancelled.
    BOOL Poll(const char* text, bool (*callback)(void*), void* argument, int interval, int showAfter);
    // Whether the window was made visible (the wait lasted showAfter ticks).
    BOOL WasShown() const { return fShown; }
    int GetTickCount() const { return fTickCount; }

protected:
    BOOL OnInitDialog() override;
    // Only the callback or Cancel end the wait.
    void OnOK() override {}
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;

private:
    CString fText;
    bool (*fCallback)(void*) = nullptr;
    void* fArgument = nullptr;
    int fShowAfter = 0;
    int fTickCount = 0;
    UINT_PTR fTimer = 0;
    int fInterval = 1000;
    BOOL fShown = FALSE;
};

// IDOK: restore the backup (only offered when there is one); IDCANCEL: delete the database.
class CDocdbRecovery : public CDialog {
public:
    explicit CDocdbRecovery(BOOL backupExists, CWnd* parent = nullptr);

    BOOL fBackupExists;
    CString fMessage;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
};
