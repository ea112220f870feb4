// CTipDialog: the tip of the day (dialog 326): one tip line of the tips file at a time, the place
// to go on from kept in [Tip] FilePos, and whether to show tips at start-up.
#pragma once

#include "platform/ui/cdialog.h"

#include <cstdio>

constexpr UINT IDD_TIP = 326;
constexpr int IDC_TIP_PICTURE = 333;
constexpr int IDC_TIP_STARTUP = 334;
constexpr int IDC_TIP_NEXT = 335;
constexpr int IDC_TIP_TEXT = 336;

class CTipDialog : public CDialog {
public:
    CTipDialog();
    ~CTipDialog() override;
    BOOL OnInitDialog() override;
    // Reads the next tip line into the tip text (from the start again after the last one).
    void GetNextTipString(CString& text);

    BOOL fStartup = TRUE;   // show tips at start-up
    CString fTip;

protected:
    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    std::FILE* fFile = nullptr;
};
