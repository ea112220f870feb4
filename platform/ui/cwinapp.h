// CWinApp: the application object's base. AfxWinMain runs InitInstance, then Run (Qt's event loop
// with idle passes) and ExitInstance. Idle passes: when the event queue has emptied, OnIdle(0),
// OnIdle(1)... run while OnIdle returns true; the count restarts at 0 after any real event (a
// posted message, a timer, a socket notification, input); no pass runs while a modal dialog,
// message box or popup menu is up (GetModalDepth() > 0).
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/winmsg.h"

#include <functional>
#include <initializer_list>
#include <utility>

class CWnd;
class CIdleDriver;

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    // Becomes the application AfxGetApp returns (until it is destroyed). Touches no Qt object,
    // so it may be a static object constructed before the QApplication.
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    CWnd* m_pMainWnd = nullptr;   // the main window; destroying it posts WM_QUIT
    int m_nCmdShow = 1;           // how the main window is first shown (SW_SHOWNORMAL)
    CString m_strAppName;         // the application's name
    CString m_strCmdLine;         // the command line behind the program name
    LPCTSTR m_lpCmdLine = "";     // points into m_strCmdLine
    CString m_strProfileName;     // the INI file the profile calls below use (empty: none)

    // Start-up; false ends the program (AfxWinMain then calls ExitInstance).
    virtual BOOL InitInstance();
    // Clean-up at the end; returns the program's exit code (here the code of WM_QUIT).
    virtual int ExitInstance();
    // The message loop with idle passes until WM_QUIT; returns ExitInstance().
    virtual int Run();
    // One idle pass; count is 0 for the first pass after activity. True asks for another pass.
    // The base does nothing and returns false.
    virtual BOOL OnIdle(LONG count);
    // Sees every posted message before its window does; true keeps it from the window.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Opens the application's help file (m_strHelpFilePath) with the desktop's program; nothing
    // when there is none.
    virtual void WinHelp(DWORD_PTR data, UINT command = 0);
    CString m_strHelpFilePath;    // the application's help file (empty: none)
    // The wait cursor over the program's windows until the matching EndWaitCursor (they nest).
    void BeginWaitCursor();
    void EndWaitCursor();

    // The application's profile (the INI file m_strProfileName): reads with a default, writes
    // that return false when the file cannot be written or there is no file.
    UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue);
    CString GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = nullptr);
    BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value);
    BOOL WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value);
    // Writes several numbers of one section at once: one read and at most one replacement of
    // the file instead of one of each per number.
    BOOL WriteProfileInts(LPCTSTR section, std::initializer_list<std::pair<LPCTSTR, int>> values);

    // Stores the program's arguments (after the program name) as the command line text;
    // arguments with blanks are put in double quotes.
    void SetCommandLine(int argc, char** argv);
    // Starts the idle passes (Run and PumpMessagesUntil call it; safe to call more than once).
    void EnableIdleProcessing();
    // The count the next idle pass will get.
    LONG GetIdleCount() const;

private:
    friend class CIdleDriver;
    CWinApp* fPrevious = nullptr;   // the application AfxGetApp returned before this one
    CIdleDriver* fIdle = nullptr;   // the idle machinery (made with the first loop)
};

// The application object, or null.
CWinApp* AfxGetApp();
// The application's main window, or null.
CWnd* AfxGetMainWnd();
// The application's name.
LPCTSTR AfxGetAppName();
// Offers a posted message to the application's PreTranslateMessage; true when it took it.
BOOL AfxPreTranslateMessage(MSG* msg);

// Runs the application object: InitInstance, then Run; when InitInstance fails, destroys the
// main window, calls ExitInstance and returns 1 (a failed start-up is a failed run). Needs the
// QApplication to exist; argc/argv become the command line.
int AfxWinMain(int argc, char** argv);

// Handles events (with idle passes) until done() is true or timeoutMs have passed; true when
// done() became true. For tests and for code that must wait for the queue.
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs);
