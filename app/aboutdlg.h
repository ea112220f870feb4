// CAboutDlg: the about box (dialog 100): the program's name and version and a list of facts
// about the system, which Copy puts on the clipboard.
#pragma once

#include "platform/ui/cdialog.h"

constexpr UINT IDD_ABOUTBOX = 100;
constexpr int IDC_ABOUT_NAME = 1064;
constexpr int IDC_ABOUT_VERSION = 1017;
constexpr int IDC_ABOUT_FACTS = 1071;
constexpr int IDC_ABOUT_HELP = 1173;
constexpr int IDC_ABOUT_PRINT = 57607;
constexpr int IDC_ABOUT_COPY = 1122;

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    BOOL OnInitDialog() override;
    // The lines of the list ("label\tvalue").
    std::vector<CString> GetFacts() const;
    // The text Copy puts on the clipboard: the name and version, then each fact, one a line.
    CString CopyText() const;
    // Print: the list on a printer, under the date and the program's name and version.
    void PrintFacts();

    CString fVersion;
    CString fName;

protected:
    BOOL OnControlNotify(UINT id, UINT code) override;
};
