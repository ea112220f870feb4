// CClipboardManager: the program's private clipboard.
#pragma once

#include "platform/core/types.h"

class CWnd;

// provisional: start-up's initialisation only; the clipboard contents, pasting and the system
// clipboard's messages are missing.
class CClipboardManager {
public:
    CClipboardManager() = default;
    virtual ~CClipboardManager() = default;
    // Joins the clipboard's watchers with the main window; true on success.
    virtual BOOL Initialize(CWnd* mainWindow) { (void)mainWindow; return TRUE; }
    // provisional: drops what the clipboard holds of a closed connection; the clipboard keeps
    // nothing of a connection yet.
    virtual void ConnectionClosed(class CKServerConnection* connection) { (void)connection; }
};

// The program's clipboard manager; null until start-up makes it.
extern CClipboardManager* gClipboardManager;
