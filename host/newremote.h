// The New Host File dialog: the connection, the record length and the language of a new host
// file. It only gathers the values; the application asks the host for the file.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cdialog.h"

class CConnectionTemplate;

constexpr UINT IDD_NEW_REMOTE = 106;
enum : int {
    IDC_NR_CONNECTION = 1049,
    IDC_NR_CREATE = 1085,
    IDC_NR_HOST = 1050,
    IDC_NR_RECORD_LENGTH = 1143,
    IDC_NR_LANGUAGE = 1142,
    IDC_NR_HELP = 1173,
};

class CNewRemoteDialog : public CDialog {
public:
    explicit CNewRemoteDialog(CWnd* parent = nullptr);
    // Frees the template copy kept after OK.
    ~CNewRemoteDialog() override;
    CNewRemoteDialog(const CNewRemoteDialog&) = delete;
    CNewRemoteDialog& operator=(const CNewRemoteDialog&) = delete;

    // Fills the connection list and selects the current connection (with the flag: the last
    // template of the list, one just made).
    virtual void LoadConnectionList(BOOL selectLast);

    CString fConnectionName;
    long fRecordLength = 256;
    long fLanguageCode = 0;
    // While the dialog runs: an entry of the application's list (not owned); after OK an owned
    // copy; after Cancel null.
    CConnectionTemplate* fTemplate = nullptr;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;

    void OnChangeConnection();
    void OnCreateButton();
    void OnSelchangeLanguagePopup();
    void OnHelpButton();

private:
    void FillLanguages(int code);
    bool fOwnsTemplate = false;
};
