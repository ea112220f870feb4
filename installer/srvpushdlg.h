// CSrvpushDlg: the installer's one dialog. The user types the hosts and logons, ticks which hosts
// to install and presses Install Server; the dialog then drives its FTP control: on HP-UX it
// creates the server's directories under /opt/falbrin, uploads the server files and sets their
// permissions; on MPE it uploads the server files and a job stream built from the typed logon
// and submits that job. Every step adds a line to the list; the first failure stops the remaining
// steps and shows a message box.
#pragma once

#include "platform/ui/cdialog.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/ftpxctl.h"

#include <functional>

// The host kinds the step operations are given.
constexpr int kHostKindMpe = 1;
constexpr int kHostKindHpux = 2;

// What went wrong in an installation.
enum etInstallError { kInstallOK = 0, kConnectFailed = 1, kPutFailed = 2, kQuoteFailed = 3 };

class CSrvpushDlg : public CDialog {
public:
    explicit CSrvpushDlg(CWnd* parent = nullptr);

    // The step operations; the host kind is not used.
    virtual BOOL ConnectToHost(int kind);
    virtual int MakeRemoteDirectory(int kind);
    virtual BOOL PutRemoteFile(int kind);
    virtual BOOL SendQuoteCommand(int kind);

    // Install Server: installs on the ticked hosts.
    void OnInstallServer();

    // A step's line: status lines only while no step has failed, error lines always.
    void AddStatusLine(const char* text);
    void AddErrorLine(const char* text);
    // The message box of the error state.
    void ShowInstallError();
    // The MPE logon (session, user, account, group with their passwords) as the FTP user name.
    void SetMpeLogonUser();
    CString GetMpeLogon() const;
    // The first line of the MPE installation job.
    CString GetMpeJobLine() const;
    // Writes the job file (work folder + "mpejob", owner-only): the job line, then the whole job
    // template (source folder + "server/mpe/kwminst"). False, and no job file, when the template
    // cannot be read or the file cannot be written.
    BOOL WriteMpeJobFile(const char* sourceFolder, const char* workFolder);

    // The command line (source folder, then work folder).
    CString fCommandLine;
    // Sees every line added to the list (the window-less form prints them); may be empty.
    std::function<void(const CString&)> fLineObserver;

    // The dialog's fields.
    CString fHpuxHost;
    CString fHpuxUser;
    CString fHpuxPassword;
    CFtpXCtl fFtp;
    int fInstallHpux = 0;
    int fInstallMpe = 0;
    CString fMpeAccount;
    CString fMpeAccountPassword;
    CString fMpeGroup;
    CString fMpeGroupPassword;
    CString fMpeHost;
    CString fMpeSessionName;
    CString fMpeSessionPassword;
    CString fMpeUser;
    CString fMpeUserPassword;
    CString fListSelection;
    CString fStatusLine;
    CString fErrorLine;
    int fErrorState = kInstallOK;

    // Fills the fields with the fixed logon names and shows them, and adds the about item to the
    // system menu.
    BOOL OnInitDialog() override;

    // The window's system menu: Close, then the about item. A right-click on the dialog or
    // Alt+Space opens it; the chosen item arrives as WM_SYSCOMMAND.
    CMenu& GetSystemMenu() { return fSystemMenu; }
    void ShowSystemMenu(int x, int y);
    // The about item opens the about box; Close closes the window.
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    bool TranslateWidgetEvent(QEvent* event) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CMenu fSystemMenu;
    void InstallHpux(const CString& sourceFolder);
    void InstallMpe(const CString& sourceFolder, const CString& workFolder);
    BOOL CheckMpeLogon(CString& reason) const;
    BOOL RemoteFileExists(const char* path);
    void EndSession();
};

// Splits the installer's command line at blanks, commas, tabs and line feeds; missing tokens are
// empty. A folder that does not end with "/" gets one, so that names can follow it.
void SplitSrvpushCommandLine(const char* commandLine, CString& sourceFolder, CString& workFolder);
