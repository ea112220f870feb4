// RemoteOpenDialog: the Open Host File dialog. The user picks a connection template and names a
// host file, or asks for the directory browser of that connection. The 15 host file names opened
// last are kept in the INI file (section "Remote Open", keys File1 to File15, File1 the newest).
#pragma once

#include "platform/core/collections.h"
#include "platform/core/cstring.h"
#include "platform/ui/cdialog.h"

class CConnectionTemplate;

// The dialog's result when it ended with its Directory button.
constexpr int kDirectoryButton = 1054;

// Control identifiers of the dialog.
enum : int {
    IDC_RO_CONNECTION = 1045,
    IDC_RO_CREATE = 1066,
    IDC_RO_HOST = 1048,
    IDC_RO_DIRECTORY_TEXT = 1113,
    IDC_RO_FILENAME = 1166,
    IDC_RO_WILDCARD = 1014,
    IDC_RO_READONLY = 1001,
    IDC_RO_OPENCOPY = 1004,
    IDC_RO_UNNUMBERED = 1172,
    IDC_RO_LENGTH_LABEL = 1286,
    IDC_RO_LENGTH = 1285,
    IDC_RO_DIRECTORY = 1054,
    IDC_RO_HELP = 1173,
};

class RemoteOpenDialog : public CDialog {
public:
    explicit RemoteOpenDialog(CWnd* parent = nullptr);
    // Frees the template copy the dialog owns after Open or Directory.
    ~RemoteOpenDialog() override;
    RemoteOpenDialog(const RemoteOpenDialog&) = delete;
    RemoteOpenDialog& operator=(const RemoteOpenDialog&) = delete;

    virtual void SetRecoveryMode(BOOL recovery) { fRecovery = recovery ? true : false; }
    // Fills the connection list; with the flag set selects the last template of the list (one
    // just made in the connection list dialog), else the current (in recovery: the last) one.
    virtual void LoadConnectionList(BOOL selectLast);
    virtual void UpdateRecentFilesList();
    virtual void SaveRecentFilesList();
    virtual void LoadRecentFilesList();

    // The last file name and connection name opened (kept for the whole run).
    static CString fgLastFileName;
    static CString fgLastConnectionName;

    int fReadOnly = 0;
    int fOpenCopy = 0;
    int fForceUnnumbered = 0;
    CString fConnectionName;
    CString fWildcard;
    CString fFileName;
    // While the dialog runs: an entry of the application's list (not owned); after Open or
    // Directory: an owned copy; after Cancel: null.
    CConnectionTemplate* fTemplate = nullptr;
    long fRecordLength = 0;
    bool fRecovery = false;
    CStringList fRecentFiles;   // most recent first
    int fMaxRecent = 15;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;

    void OnSelectConnection();
    void OnDirectoryButton();
    void OnConnection();
    void OnChangeWildcard();
    void OnSelchangeHostFilename();
    void OnHelpButton();

private:
    bool fOwnsTemplate = false;
};
