// CMainFrame: the main window of the program, a multiple-document frame with the menu bar (menu 2
// while no document is open, menu 3 while one is), the accelerators, the toolbar (CKToolBar, with
// press-and-hold popups) and the status bar. Commands from all of them reach their handlers
// through OnCmdMsg: the active document window (its view, its document, itself), the frame, then
// the application; the same chain answers the update of each item when a menu opens and, at
// idle, of each toolbar button and status indicator.
#pragma once

#include "platform/ui/cmenu.h"
#include "platform/ui/cwnd.h"

#include <QPoint>

#include <memory>
#include <vector>

class CCmdUI;
class CFrameWnd;
class CTarnvaleDoc;
class QAction;
class QKeySequence;
class QLabel;
class QMainWindow;
class QMdiArea;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;

// The key of an accelerator resource entry ("Ctrl+Shift+F10"), as QKeySequence::fromString reads
// it, without its parser for the names the resources use.
QKeySequence AcceleratorKey(const char* text);

// Command numbers of the frame.
constexpr UINT ID_VIEW_TOOLBAR = 59392;
constexpr UINT ID_FILE_PRINT = 32804;
constexpr UINT ID_FILE_PAGE_SETUP = 32803;
constexpr UINT ID_VIEW_STATUS_BAR = 59393;
constexpr UINT ID_TIP_OF_THE_DAY = 32846;
constexpr UINT ID_HELP_INDEX = 57666;
constexpr UINT ID_HELP_USING = 57668;
constexpr UINT ID_HELP_SCRIPTING = 32874;
constexpr UINT ID_WEB_SITE = 32854;
constexpr UINT ID_WEB_NEWS = 32855;
constexpr UINT ID_WEB_SCRIPTING = 32873;
constexpr UINT ID_WEB_SUPPORT_MAIL = 32856;
constexpr UINT ID_DISCONNECT = 32816;
constexpr UINT ID_RECENT_FILES = 32839;
constexpr UINT ID_FAVORITES = 32880;
constexpr UINT ID_HOST_COMMAND = 32877;
constexpr UINT ID_WINDOW_ARRANGE = 57649;
constexpr UINT ID_WINDOW_CASCADE = 57650;
constexpr UINT ID_WINDOW_TILE = 57651;
constexpr UINT ID_FIRST_MDICHILD = 0xFF00;
constexpr UINT ID_INDICATOR_CAPS = 59137;
constexpr UINT ID_INDICATOR_NUM = 59138;
constexpr UINT ID_INDICATOR_SCRL = 59139;
constexpr UINT ID_INDICATOR_OVR = 59140;
constexpr UINT kToolbarHoldTimer = 20557;

// The toolbar: one action per button; holding the mouse on New host file, Connections, Open
// host file or Print for half a second opens that button's popup.
class CKToolBar {
public:
    explicit CKToolBar(class CMainFrame* frame) : fFrame(frame) {}
    ~CKToolBar();
    // Makes the bar of toolbar resource 2 in the window.
    BOOL Create(QMainWindow* window);
    QToolBar* GetBar() const { return fBar; }
    QAction* ActionFor(UINT id) const;
    // The bar style kept in [Window Position] styletoolbar.
    DWORD GetBarStyle() const { return fStyle; }
    void SetBarStyle(DWORD style) { fStyle = style; }

    // Left button down on a button: the hold timer starts; up (or cancel) stops it.
    void OnLButtonDown();
    void OnLButtonUp();
    // The hold timer ran out with the cursor at that point of the bar: the popup of the first
    // button (New host, Connections, Open host, Print) under it that has one.
    void OnHoldTimer(QPoint cursor);
    UINT_PTR GetHoldTimer() const { return fHoldTimer; }
    // The window is going: the bar's widgets with it.
    void Forget()
    {
        fBar = nullptr;
        fTimer = nullptr;
        fActions.clear();
    }

private:
    class CMainFrame* fFrame;
    QToolBar* fBar = nullptr;
    std::vector<std::pair<UINT, QAction*>> fActions;
    UINT_PTR fHoldTimer = 0;
    class QTimer* fTimer = nullptr;
    DWORD fStyle = 0x34;
};

class CMainFrame : public CWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Makes the window: document area, menu bar, toolbar and status bar; false when a part fails.
    BOOL LoadFrame(UINT resourceId, DWORD style);

    // Placement in [Window Position].
    virtual void SaveWindowPlacement();
    virtual void AdjustScreenSize(RECT& rect);
    virtual BOOL RestoreWindowState();
    virtual void NotMinimized();
    virtual void OpenMaximized();
    // Dynamic menus.
    virtual void InitDisconnectMenu();
    virtual void InitHostCommandMenu();
    virtual void SelectDisconnectMenu();
    virtual void InitRecentFilesMenu();
    virtual void SelectRecentFilesMenu();
    virtual void InitScriptMenu(CMenu* menuBar);
    virtual void SelectScriptMenu(CMenu* menuBar);
    virtual void TearDownScriptMenu(CMenu* menuBar);
    virtual void InitFavoritesMenu();
    virtual void SelectFavoritesMenu();
    virtual int GetAppendedScriptItemPositionForMenu(CMenu* menuBar) const;
    virtual void SetAppendedScriptItemPositionForMenu(CMenu* menuBar, int position);
    virtual void EndMenuSelection();

    // The menu bar is opened: the dynamic popups are put in place.
    void OnInitMenu(CMenu* menuBar);
    // A popup opens: its items get their state from the command chain, unless its first item
    // is a dynamic command (0xA000 to 0xAFFF).
    void OnInitMenuPopup(CMenu* popup);
    // An item is highlighted: the status bar shows its prompt.
    void OnMenuSelect(UINT id);
    // The state of one command from the command chain: enabled, checked, text. A command that no
    // handler answers is disabled.
    void UpdateCommand(UINT id, CCmdUI& cmdUI);
    // The idle update of the toolbar buttons and the status indicators; the menu bar follows
    // whether documents are open.
    void OnIdleUpdateCmdUI();

    // Routing: the active document window first, then the frame, then the application.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

    // The document window that is active (else the one activated last), or null.
    CFrameWnd* GetActiveDocWindow() const;
    CTarnvaleDoc* GetActiveDocument() const;
    // Every document window, in stacking order of the document area.
    std::vector<CFrameWnd*> GetDocWindows() const;
    // Brings a document window of this frame to the front; false when it is not one of them.
    BOOL ActivateDocWindow(CFrameWnd* window);

    // Dropped files are opened as local files (names of 260 characters or more are skipped).
    void DragAcceptFiles(BOOL accept = TRUE);
    void OnDropFiles(const std::vector<CString>& names);
    // The desktop session ends: the placement is saved and the Exit sequence runs.
    void OnEndSession();

    // The menu bar now in place (2 or 3), its model, and the Qt parts.
    UINT GetMenuBarId() const { return fMenuBarId; }
    CMenu* GetMenuBar() const { return fMenuBar.get(); }
    QMenuBar* GetQMenuBar() const;
    QMdiArea* GetDocumentArea() const { return fArea; }
    CKToolBar& GetToolBar() { return fToolBar; }
    QStatusBar* GetStatusBar() const { return fStatusBar; }
    QLabel* GetIndicator(int index) const { return index >= 0 && index < 4 ? fIndicators[index] : nullptr; }
    QLabel* GetMessagePane() const { return fMessage; }
    // Puts menu 2 or 3 in place (with its accelerators).
    void LoadMenuBar(UINT id);
    // The File popup kept while dynamic popups are in place, and the positions.
    CMenu* GetKeptFilePopup() const { return fFilePopup; }
    int GetRecentFilesPosition() const { return fRecentFilesPosition; }
    int GetDisconnectPosition() const { return fDisconnectPosition; }
    int GetFavoritesPosition() const { return fFavoritesPosition; }

    // Help and web commands.
    void OnTipOfTheDay();
    void OnHelpIndex();
    void OnHelpScripting();

    BOOL fAcceptFiles = FALSE;

protected:
    QWidget* CreateWidget(QWidget* parentWidget, DWORD style) override;
    int OnCreate(LPCREATESTRUCT createStruct) override;
    // Saves the placement; while the application exits the window closes (after the command of
    // this frame still running, if any), otherwise the Exit sequence starts, so that each
    // document may ask to be saved.
    void OnClose() override;
    void OnDestroy() override;
    void PostNcDestroy() override;
    // Menu and accelerator commands end the menu selection first; dynamic popups are routed by
    // number range; every other command goes through OnCmdMsg.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    friend class CKToolBar;
    // Builds the Qt menus of the menu bar model.
    void RebuildQMenuBar();
    void FillQMenu(QMenu* menu, CMenu* popup);
    void AttachToQMenu(QMenu* menu, CMenu* popup, bool topLevel, int index);
    // The Window popup's list of document windows.
    void InitWindowList(CMenu* menuBar);
    // Window > More Windows...: every document window in a list to pick from.
    void ChooseFromAllWindows();
    // A dynamic popup's command, with the popup it came from (null when gone).
    BOOL RouteDynamicCommand(UINT id, const CMenu* popup);
    const CMenu* FindPopupHolding(UINT id) const;
    // Takes a dynamic popup out of the File popup, putting the placeholder back.
    void RestorePlaceholder(int& position, UINT command);
    void ToggleBar(QWidget* bar, const char* key);
    BOOL HandleOwnCommand(UINT id);
    BOOL UpdateOwnCommand(UINT id, CCmdUI& cmdUI);

    QMainWindow* fWindow = nullptr;
    QMdiArea* fArea = nullptr;
    QStatusBar* fStatusBar = nullptr;
    QLabel* fMessage = nullptr;
    QLabel* fIndicators[4] = {};
    CKToolBar fToolBar;
    int fDisconnectPosition = -1;
    int fRecentFilesPosition = -1;
    int fFavoritesPosition = -1;
    CMenu* fFilePopup = nullptr;
    CMenu* fScriptPopup = nullptr;
    struct TScriptSlot {
        CMenu* menuBar = nullptr;
        int position = -1;
    };
    TScriptSlot fAppendedScripts[5];
    UINT fMenuBarId = 0;
    std::unique_ptr<CMenu> fMenuBar;
    std::vector<CMenu*> fGroupPopups;                      // group popups of script items
    std::vector<std::unique_ptr<CMenu>> fRetiredPopups;   // dynamic popups of the last selection
    std::vector<QAction*> fAccelerators;
    std::vector<CFrameWnd*> fWindowList;                   // the Window popup's items
    int fCommandDepth = 0;                                 // commands of this frame running
    BOOL fCloseAfterCommand = FALSE;                       // the Exit sequence ended within one
};
