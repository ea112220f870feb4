/*
 * Carries print options between the members of the page setup dialog and its controls, and
 * converts the margins between their stored 1/7200 inch and the unit shown. DoDataExchange runs
 * both directions and leaves the margin boxes to ShowMargins and ReadMargins. A click on the other
 * unit button uses the same pair: the boxes are read in the old unit, fUnits changes, and the
 * boxes are shown in the new one, so that order must hold.
 */
#include "documents/pagesetup.h"

#include "documents/editorapp.h"
#include "documents/winplace.h"
#include "platform/ui/dlgtemplates.h"
#include "resources/dialogs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT kStrParseReal = 61713;

using dialogstyle::kChild;
using dialogstyle::kTab;

// By the Windows dialog convention WS_GROUP starts a group: the one on Inches opens the radio pair
// and the one on the Top box closes it, so controls added between them would join the pair.
const TDialogResource kPageSetup = {
    IDD_PAGE_SETUP, "Page Setup", 232, 178, "MS Sans Serif", 8,
    {
        {"Button", IDC_PAGE_LINE_NUMBERS, "Print line numbers", 7, 7, 110, 10, kTab | BS_AUTOCHECKBOX | WS_GROUP},
        {"Button", IDC_PAGE_HEADINGS, "Print page headings", 7, 20, 110, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", IDC_PAGE_HOST_NUMBERS, "Use host line numbers", 7, 33, 110, 10,
         WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_AUTOCHECKBOX},
        {"Button", IDC_PAGE_WRAP, "&Wrap long lines", 7, 46, 110, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", IDC_PAGE_COLORS, "Print with syntax colors", 7, 59, 110, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", IDC_STATIC, "Units", 124, 4, 100, 40, kChild | BS_GROUPBOX},
        {"Button", IDC_PAGE_INCHES, "Inches", 132, 16, 80, 10, kTab | BS_AUTORADIOBUTTON | WS_GROUP},
        {"Button", IDC_PAGE_CENTIMETERS, "Centimeters", 132, 29, 80, 10, kTab | BS_AUTORADIOBUTTON},
        {"Button", IDC_STATIC, "Margins", 7, 76, 217, 52, kChild | BS_GROUPBOX},
        {"Static", IDC_STATIC, "Top:", 15, 91, 34, 8, kChild},
        {"Edit", IDC_PAGE_TOP, "", 52, 89, 50, 12, kTab | ES_AUTOHSCROLL | WS_GROUP},
        {"Static", IDC_STATIC, "Bottom:", 118, 91, 40, 8, kChild},
        {"Edit", IDC_PAGE_BOTTOM, "", 162, 89, 50, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "Left:", 15, 109, 34, 8, kChild},
        {"Edit", IDC_PAGE_LEFT, "", 52, 107, 50, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "Right:", 118, 109, 40, 8, kChild},
        {"Edit", IDC_PAGE_RIGHT, "", 162, 107, 50, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "Lines per page:", 7, 138, 60, 8, kChild},
        {"Edit", IDC_PAGE_LINES, "", 70, 136, 32, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDOK, "OK", 7, 157, 60, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", IDCANCEL, "Cancel", 86, 157, 60, 14, kTab},
        {"Button", IDC_PAGE_HELP, "&Help", 164, 157, 60, 14, kTab},
    }};
// Has to stay below kPageSetup: objects of one source file are initialised in the order they are
// defined, and this one is built from it.
const TDialogTemplateEntry kPageSetupEntry(kPageSetup);

// A margin as the dialog shows it: up to three decimals, no trailing zeros.
CString FormatMeasure(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    std::string text = buffer;
    // The point stops the trimming of zeros, so whole numbers keep theirs: 1.500 becomes 1.5,
    // while 10.000 becomes "10." here and 10 once the point is dropped below.
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text.c_str();
}

// The number typed into a margin box; false when it is none (or negative).
bool ParseMeasure(const CString& text, double* value)
{
    CString trimmed = text;
    trimmed.Trim();
    if (trimmed.IsEmpty())
        return false;
    char* end = nullptr;
    const double parsed = std::strtod(trimmed.GetString(), &end);
    // The whole text must be a number: "1.5in" is refused, not read as 1.5. isfinite turns away
    // "inf" and "nan", which strtod accepts. Zero passes, and the limit of 1000 applies to the
    // number as typed, whichever unit is chosen.
    if (!end || *end != '\0' || !std::isfinite(parsed) || parsed < 0 || parsed > 1000)
        return false;
    *value = parsed;
    return true;
}

// Top, left, right, bottom: the pointer arrays in ShowMargins and ReadMargins follow this order,
// and a change to one alone would pair boxes with the wrong members.
const int kMarginIds[4] = {IDC_PAGE_TOP, IDC_PAGE_LEFT, IDC_PAGE_RIGHT, IDC_PAGE_BOTTOM};

// A string resource.
CString PageSetupText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

} // namespace

CKPageSetupDialog::CKPageSetupDialog(CWnd* parent) : CDialog(&kPageSetup, parent) {}

BOOL CKPageSetupDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    return TRUE;
}

void CKPageSetupDialog::ShowMargins()
{
    // A unit that is not set (-1) counts as inches.
    const int units = fUnits == 1 ? 1 : 0;
    const long* margins[4] = {&fTopMargin, &fLeftMargin, &fRightMargin, &fBottomMargin};
    for (int i = 0; i < 4; ++i)
        SetDlgItemText(kMarginIds[i], FormatMeasure(CPtoUM(*margins[i], units)));
}

bool CKPageSetupDialog::ReadMargins(CDataExchange* dx)
{
    const int units = fUnits == 1 ? 1 : 0;
    long* margins[4] = {&fTopMargin, &fLeftMargin, &fRightMargin, &fBottomMargin};
    // The values wait here until the four boxes have parsed, so a bad last box leaves the margins
    // as they were.
    long read[4];
    for (int i = 0; i < 4; ++i) {
        double value = 0;
        if (!ParseMeasure(GetDlgItemText(kMarginIds[i]), &value)) {
            AfxMessageBox(PageSetupText(kStrParseReal), MB_OK | MB_ICONEXCLAMATION);
            // A click on a unit button reads with no exchange to fail; the message and the false
            // result are then the whole report.
            if (dx) {
                dx->PrepareCtrl(kMarginIds[i]);
                dx->Fail();
            }
            return false;
        }
        read[i] = UMtoCP(value, units);
    }
    for (int i = 0; i < 4; ++i)
        *margins[i] = read[i];
    return true;
}

void CKPageSetupDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Check(dx, IDC_PAGE_LINE_NUMBERS, fPrintLineNumbers);
    DDX_Check(dx, IDC_PAGE_HEADINGS, fPrintHeadings);
    DDX_Check(dx, IDC_PAGE_HOST_NUMBERS, fUseHostLineNumbers);
    DDX_Check(dx, IDC_PAGE_WRAP, fWrapLongLines);
    DDX_Check(dx, IDC_PAGE_COLORS, fColorPrinting);
    // The units follow the radio buttons as they are clicked.
    if (!dx->m_bSaveAndValidate) {
        CheckDlgButton(IDC_PAGE_INCHES, fUnits == 1 ? BST_UNCHECKED : BST_CHECKED);
        CheckDlgButton(IDC_PAGE_CENTIMETERS, fUnits == 1 ? BST_CHECKED : BST_UNCHECKED);
    } else if (fUnits != 1) {
        // Saving turns "not set" into inches, so the caller reads a definite unit after OK.
        fUnits = 0;
    }
    DDX_Text(dx, IDC_PAGE_LINES, fLinesPerPage);
    if (dx->m_bSaveAndValidate) {
        DDV_MinMaxLong(dx, fLinesPerPage, kMinLinesPerPage, kMaxLinesPerPage);
        ReadMargins(dx);
    } else {
        ShowMargins();
    }
}

BOOL CKPageSetupDialog::OnControlNotify(UINT id, UINT code)
{
    if (code == BN_CLICKED && (id == static_cast<UINT>(IDC_PAGE_INCHES) || id == static_cast<UINT>(IDC_PAGE_CENTIMETERS))) {
        // The values typed so far count in the old units; then they show in the new ones.
        const int chosen = id == static_cast<UINT>(IDC_PAGE_CENTIMETERS) ? 1 : 0;
        // A click on the unit already in use changes nothing. Otherwise a box showing 1 inch is
        // stored as 7200 and comes back as 2.54 centimetres.
        if (chosen != (fUnits == 1 ? 1 : 0) && ReadMargins(nullptr)) {
            fUnits = chosen;
            ShowMargins();
            CheckDlgButton(IDC_PAGE_INCHES, chosen == 1 ? BST_UNCHECKED : BST_CHECKED);
            CheckDlgButton(IDC_PAGE_CENTIMETERS, chosen == 1 ? BST_CHECKED : BST_UNCHECKED);
        } else if (chosen != (fUnits == 1 ? 1 : 0)) {
            // A margin that is no number keeps the old units.
            CheckDlgButton(IDC_PAGE_INCHES, fUnits == 1 ? BST_UNCHECKED : BST_CHECKED);
            CheckDlgButton(IDC_PAGE_CENTIMETERS, fUnits == 1 ? BST_CHECKED : BST_UNCHECKED);
        }
        return TRUE;
    }
    if (code == BN_CLICKED && id == static_cast<UINT>(IDC_PAGE_HELP)) {
        GetEditorApp().GetContextHelp("printoptionsonalocalprinter");
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}
