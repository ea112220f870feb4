// CKPageSetupDialog: the page setup of a document's prints (margins, lines per page, headings,
// line numbers, wrapping and colours). The document makes it on first use from the application's
// defaults and hands it to each print.
#pragma once

#include "platform/ui/cdialog.h"

constexpr UINT IDD_PAGE_SETUP = 126;
constexpr int IDC_PAGE_LINE_NUMBERS = 1104;
constexpr int IDC_PAGE_HEADINGS = 1129;
constexpr int IDC_PAGE_HOST_NUMBERS = 1105;
constexpr int IDC_PAGE_WRAP = 1103;
constexpr int IDC_PAGE_INCHES = 1036;
constexpr int IDC_PAGE_CENTIMETERS = 1130;
constexpr int IDC_PAGE_TOP = 1131;
constexpr int IDC_PAGE_LEFT = 1002;
constexpr int IDC_PAGE_RIGHT = 1001;
constexpr int IDC_PAGE_BOTTOM = 1003;
constexpr int IDC_PAGE_LINES = 1132;
constexpr int IDC_PAGE_COLORS = 1288;
constexpr int IDC_PAGE_HELP = 1173;

// Lines per page the page setup accepts.
constexpr long kMinLinesPerPage = 40;
constexpr long kMaxLinesPerPage = 120;
constexpr long kDefaultLinesPerPage = 60;

// The page setup of a document: the caller fills the members, shows the dialog, and reads them
// after IDOK. Margins are in 1/7200 inch; the dialog shows them in the units chosen.
class CKPageSetupDialog : public CDialog {
public:
    explicit CKPageSetupDialog(CWnd* parent = nullptr);

    int fPrintLineNumbers = 0;
    int fPrintHeadings = 0;
    int fUseHostLineNumbers = 0;
    int fWrapLongLines = 0;
    int fUnits = -1;   // 0 inches, 1 centimetres, -1 not set
    long fTopMargin = 0;
    long fLeftMargin = 0;
    long fRightMargin = 0;
    long fBottomMargin = 0;
    long fLinesPerPage = 0;
    int fColorPrinting = 0;
    CString fHeaderText;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnControlNotify(UINT id, UINT code) override;

private:
    // Shows the four margins in the current units.
    void ShowMargins();
    // Reads the four margins in the current units; false (with a message) when one is no number.
    bool ReadMargins(CDataExchange* dx);
};
