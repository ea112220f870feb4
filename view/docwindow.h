// CTarnvaleDocWindow: the frame window of a document: the view manager with the editor views
// above a status bar of 22 pixels.
//
// The window is made when the frame is first shown and the application has a main window (a
// document opened without a screen keeps a frame without a window).
#pragma once

#include "documents/docprint.h"
#include "platform/ui/cdocument.h"
#include "view/statusbar.h"
#include "view/viewmgr.h"

class CTarnvaleDocWindow : public CFrameWnd {
public:
    CTarnvaleDocWindow() = default;
    ~CTarnvaleDocWindow() override;

    void InitialUpdateFrame(CDocument* document, BOOL visible) override;
    // Makes the window as a child of the main window's document area (or a window of its own
    // when there is none), with the view manager and the status bar; false when a part fails.
    BOOL CreateDocumentWindow(CDocument* document);
    // The status bar's update of each idle pass.
    void UpdateStatusBar();

    // The window's smallest size: the view manager's, the status bar below it, and at least the
    // status bar's width.
    void OnGetMinMaxInfo(MINMAXINFO* info);
    // Gives the window its minimum size, so that no pane is made smaller than its view allows; on
    // every size change and each idle pass (splits, joins and font changes move it).
    void UpdateMinimumSize();

    CKViewManager& GetViewManager() { return fViewManager; }
    CKStatusBar& GetStatusBar() { return fStatusBar; }

protected:
    void OnSize(UINT type, int cx, int cy) override;
    void OnClose() override;
    void OnDestroy() override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    BOOL OnCreateClient(CDocument* document);

    CKViewManager fViewManager;
    CKStatusBar fStatusBar;
    bool fFirstSize = false;
};
