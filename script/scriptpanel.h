// The script control panel: the modeless "Script Control" window with Start, Pause, Stop and
// Step, the message log of WRITELOG (CLogger) under a disclosure triangle, and the source view
// that lists the paused script's lines with a marker at its current line.
#pragma once

#include "host/logpane.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/disclosure.h"

#include <memory>

class CScript;
class CScriptManager;
class CTarnvaleView;
class CWKLocalDoc;

// A bounded log pane: its lines live in a temporary local document shown by a viewer-mode editor
// view; a one-line control beside it can show just the latest line.
class CLogger : public CLogPane {
public:
    CLogger() = default;
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;
    ~CLogger() override;

    BOOL CreateLogWindow(CWnd* parent, const RECT* rect) override;
    BOOL Initialize(etLoggerDisplayState state, int maximumLines) override;
    void SetDisplayState(etLoggerDisplayState state) override;
    etLoggerDisplayState GetDisplayState() const override { return fState; }
    void Clear() override;
    // Copies every line to the clipboard.
    void Copy() override;
    void WriteLine(const CString* text) override;
    void Resize(SIZE size) override;
    SIZE CalculateMinSize() const override { return SIZE{48, 40}; }
    void GetWindowRect(RECT* rect) const override;
    void GetClientRect(RECT* rect) const override;

    CWKLocalDoc* GetDocument() const { return fDocument; }
    CTarnvaleView* GetView() const { return fView; }
    CWnd* GetViewWindow() const override;
    CStatic& GetOneLineControl() override { return fOneLine; }
    // The lines kept, oldest first.
    long GetLineCount() const override;
    CString GetLine(long line) const override;

private:
    // The view scrolls so that the last line shows.
    void FollowLastLine();

    CWKLocalDoc* fDocument = nullptr;
    CTarnvaleView* fView = nullptr;
    CStatic fOneLine;
    etLoggerDisplayState fState = kLoggerHidden;
    int fMaximumLines = 500;
};

class CScriptControlPanel;

// The source view: the lines of the script being stepped, with a marker at its current line.
class CSourceWindow : public CWnd {
public:
    explicit CSourceWindow(CScriptControlPanel* panel) : fPanel(panel) {}
    BOOL Create(CScriptControlPanel* panel, const RECT& rect);
    void SetScriptAndLine(CScript* script, long line);
    // Draws item `item` into the rectangle (owner drawing of a list box).
    void DrawItem(CDC* dc, int item, const RECT& rect);
    void MeasureItem(int& width, int& height) const;
    void OnDoubleClick() {}

    // The script shown, or null when there is none or it has been deleted since.
    CScript* GetScript() const { return fScriptLife.expired() ? nullptr : fScript; }
    long GetCurrentLine() const { return fCurrentLine; }
    long GetTopIndex() const { return fTopIndex; }
    long GetListedCount() const { return GetScript() ? fListedCount : 0; }
    int GetItemHeight() const { return fItemHeight; }
    // Redraws at once.
    void Redraw();
    void ScrollBy(int rows);

protected:
    QWidget* CreateWidget(QWidget* parentWidget, DWORD style) override;

private:
    CScriptControlPanel* fPanel;
    CScript* fScript = nullptr;        // read only while fScriptLife lives
    std::weak_ptr<const int> fScriptLife;
    long fCurrentLine = -1;
    int fItemHeight = 16;
    long fTopIndex = 0;
    long fVisible = 10;
    long fListedCount = 0;
};

constexpr UINT IDD_SCRIPT_CONTROL = 219;
constexpr int IDC_SCP_START = 1;
constexpr int IDC_SCP_PAUSE = 2;
constexpr int IDC_SCP_STOP = 3;
constexpr int IDC_SCP_STEP = 4;
constexpr int IDC_SCP_LOG_TRIANGLE = 7;
constexpr int IDC_SCP_SOURCE_TRIANGLE = 8;
constexpr int IDC_SCP_SOURCE = 10;
constexpr int IDC_SCP_LABEL = 0xFFFF;

class CScriptControlPanel : public CDialog {
public:
    explicit CScriptControlPanel(CScriptManager* manager);
    ~CScriptControlPanel() override;

    virtual void SaveWindowPlacement();
    virtual void AdjustScreenSize(RECT& rect);
    // Start and Step: resumes a paused script, or compiles and runs the active document.
    virtual void KickTheChock();
    virtual BOOL RestoreWindowState();
    virtual void WriteLog(const CString& text);
    virtual void WriteLog(const char* text, int length);
    virtual void ClearLog();
    virtual void UpdateUI();
    virtual void SetScriptAndLine(CScript* script, long line);
    // Stacks the label and the source view under the log; the content height.
    virtual int RethinkLayout(bool resize);
    virtual void DisplayFullSource();
    virtual void RemoveFullSource();
    // Makes the (hidden) window; the rectangle is not used.
    virtual BOOL Create(const RECT& rect);

    CLogger& GetLogger() { return fLog; }
    CSourceWindow& GetSourceWindow() { return fSource; }
    CStatic& GetLabel() { return fLabel; }
    BOOL IsSourceShown() const { return fSourceShown ? TRUE : FALSE; }
    // The smallest client size the user can give the window: from the log's own minimum.
    SIZE MinimumSize() const;
    // The user's clicks on the panel's buttons and triangles (tests act through them).
    void ClickControl(int id);
    CWnd* GetControl(int id);

protected:
    BOOL OnControlNotify(UINT id, UINT code) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnShowWindow(BOOL show, UINT status) override;
    void OnCancel() override;
    void OnOK() override {}
    void OnClose() override;
    void OnDestroy() override;
    void PostNcDestroy() override {}

private:
    void CreateControls();

    CScriptManager* fManager;
    bool fShownOnce = false;
    CBitmapButton fStart, fPause, fStop, fStep;
    CDisclosureTriangle fLogTriangle, fSourceTriangle;
    CLogger fLog;
    etLoggerDisplayState fLogDisplayState = kLoggerOneLine;
    CStatic fLabel;
    CSourceWindow fSource{this};
    bool fSourceShown = false;
    int fLogHeight = 160;
    int fPriorRunState = 0;
    CString fOldScriptName;
};
