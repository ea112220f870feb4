// CMainFrame: the main window of the program, a multiple-document frame.
#pragma once

#include "platform/ui/cwnd.h"

class CTarnvaleDoc;

// provisional: a top-level window holding an MDI area, with the close handling of the Exit
// sequence; menus, toolbar, status bar, dynamic popups, window placement, dropped files and the
// routing of commands to the active document are missing.
class CMainFrame : public CWnd {
public:
    CMainFrame() = default;
    ~CMainFrame() override = default;

    // Makes the window with its caption; false when it cannot be made.
    BOOL LoadFrame(UINT resourceId, DWORD style);
    // provisional: the saved placement of [Window Position] is not read yet; nothing restored.
    BOOL RestoreWindowState() { return FALSE; }
    // provisional: the active document of the active child window; child windows are missing.
    CTarnvaleDoc* GetActiveDocument() { return nullptr; }
    // provisional: dropped files are not accepted yet.
    void DragAcceptFiles(BOOL accept = TRUE) { fAcceptFiles = accept; }

    // Routes a command or its update: the frame, then the application. provisional: the active
    // view, its document and the document's template are not offered it yet (no child windows).
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

    BOOL fAcceptFiles = FALSE;

protected:
    QWidget* CreateWidget(QWidget* parentWidget, DWORD style) override;
    // Closing the window while the application is not exiting runs the Exit command, so that
    // each document may ask to be saved; while exiting the window really closes.
    void OnClose() override;
    // The frame deletes itself once its window is gone.
    void PostNcDestroy() override;
};
