// CHostCommandControlPanel: the floating window in which the user runs commands on the host of
// one connection.
#pragma once

#include "platform/ui/cwnd.h"

class CKServerConnection;

// provisional: only the members a connection calls; the dialog, the command runner and the log
// pane are missing, so Create fails and no command ever runs.
class CHostCommandControlPanel : public CWnd {
public:
    explicit CHostCommandControlPanel(CKServerConnection* connection) : fConnection(connection) {}
    // provisional: the panel's window is missing; fails.
    virtual int Create(const RECT& rect) { (void)rect; return 0; }
    // provisional: restores the saved window position; does nothing yet.
    virtual int RestoreWindowState() { return 0; }
    // provisional: runs a range of a host file's lines as commands; does nothing yet.
    virtual void ExecuteFromFile(DWORD fileHandle, long firstLine, long lineCount, long startColumn, long endColumn)
    {
        (void)fileHandle, (void)firstLine, (void)lineCount, (void)startColumn, (void)endColumn;
    }
    // provisional: whether a command runs; never yet.
    virtual BOOL IsCommandInProgress() const { return FALSE; }
    // provisional: raises the window above its siblings; does nothing yet.
    virtual void BringWindowToTop() {}

    CKServerConnection* fConnection;
};
