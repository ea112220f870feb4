// The installer's about box, opened from the about item of its dialog's system menu.
#pragma once

#include "platform/ui/cdialog.h"

class CSrvpushAboutDlg : public CDialog {
public:
    explicit CSrvpushAboutDlg(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
};
