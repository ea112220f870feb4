// Host Save As: the name and the options a host document is saved under on its host.
#pragma once

#include "platform/ui/cdialog.h"

constexpr UINT IDD_HOST_SAVE_AS = 105;
constexpr int IDC_HSA_CONNECTION = 1195;
constexpr int IDC_HSA_DIRECTORY_TEXT = 1113;
constexpr int IDC_HSA_FILENAME = 1012;
constexpr int IDC_HSA_OVERWRITE = 1013;
constexpr int IDC_HSA_WORKFILE = 1136;
constexpr int IDC_HSA_NO_NEWLINES = 1287;
constexpr int IDC_HSA_FIXED_LENGTH = 1288;
constexpr int IDC_HSA_DIRECTORY = 1054;
constexpr int IDC_HSA_HELP = 1173;

// Only gathers the values; its caller saves. Results: IDOK, IDC_HSA_DIRECTORY (the user asked
// for the directory browser), IDCANCEL.
class CHostSaveAsDialog : public CDialog {
public:
    explicit CHostSaveAsDialog(CWnd* parent = nullptr);

    // Set by the caller before the dialog runs and read back after OK.
    int fFixedLengthAllowed = 0;   // the document's language permits fixed-length records
    CString fFileName;
    int fOverwrite = 0;
    int fSaveAsWorkfile = 0;
    CString fDirectoryText;
    CString fConnectionName;
    int fNoNewlineDelimiters = 0;
    int fFixedLengthRecords = 0;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    virtual void OnDirectoryButton();
    virtual void OnHelpButton();
};
