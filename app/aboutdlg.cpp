/*
 * Shows the About box: a modal dialog made from a static template, with the program's name, its
 * version and a list of tab-separated facts about the system. GetFacts gathers the facts when the
 * box opens and OnInitDialog puts them in the list box. CopyText and PrintFacts read the lines
 * back from that list box instead of gathering them again, so they give what the user sees and
 * need the filled dialog. OnControlNotify leads the Copy, Print and Help buttons to this work.
 */
#include "app/aboutdlg.h"

#include "platform/ui/dlgtemplates.h"
#include "app/listprint.h"

#include "app/tarnvaleapp.h"
#include "resources/version.h"
#include "platform/ui/screens.h"
#include "platform/ui/winsock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSysInfo>

#include <cstdio>
#include <fstream>
#include <string>

// --- CAboutDlg ------------------------------------------------------------------------------------

namespace {

const TDialogResource kAbout = {
    IDD_ABOUTBOX, "About Yarlo", 260, 170, "MS Sans Serif", 8,
    {
        {"Static", IDC_ABOUT_NAME, "", 40, 8, 210, 10, WS_CHILD | WS_VISIBLE},
        {"Static", IDC_ABOUT_VERSION, "", 40, 20, 210, 10, WS_CHILD | WS_VISIBLE},
        {"ListBox", IDC_ABOUT_FACTS, "", 7, 36, 246, 104, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
        {"Button", IDOK, "Done", 7, 148, 56, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {"Button", IDC_ABOUT_HELP, "&Help", 69, 148, 56, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
        {"Button", IDC_ABOUT_PRINT, "&Print...", 131, 148, 56, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
        {"Button", IDC_ABOUT_COPY, "&Copy", 193, 148, 56, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    }};
// Stands after kAbout because objects of one file are initialised in the order of their
// definition.
const TDialogTemplateEntry kAboutEntry(kAbout);

// A value of /proc/meminfo in KB, -1 when unknown.
long MemInfo(const char* key)
{
    std::ifstream in("/proc/meminfo");
    std::string name;
    long value = -1;
    std::string unit;
    // Each pass reads a name, a number and a unit, so "MemTotal: 16000 kB" gives the name
    // "MemTotal:"; hence the colon added to the key. The loop ends at the end of the file, or at
    // once when the file cannot be opened, and the result is then -1.
    while (in >> name >> value >> unit)
        if (name == std::string(key) + ":")
            return value;
    return -1;
}

} // namespace

CAboutDlg::CAboutDlg() : CDialog(&kAbout)
{
    // Both texts are made here, so OnInitDialog only has to copy them into the controls.
    CVersion version;
    version.FmtVersion(fVersion);
    version.FmtName(fName);
}

std::vector<CString> CAboutDlg::GetFacts() const
{
    std::vector<CString> facts;
    // Used again for each formatted line; snprintf cuts a text that is too long. In the Winsock
    // version the low byte comes before the dot: 0x0102 reads "2.1".
    char buffer[512];
    facts.push_back(CString("System\t") + QSysInfo::prettyProductName().toLocal8Bit().constData());
    facts.push_back(CString("System Version\t") + QSysInfo::kernelVersion().toLocal8Bit().constData());
    // The sockets here are the system's POSIX sockets under the program's Windows Sockets layer:
    // its version once start-up has begun using it.
    if (wsadata.wVersion != 0)
        std::snprintf(buffer, sizeof buffer, "Winsock Version\t%d.%d", wsadata.wVersion & 0xFF,
                      (wsadata.wVersion >> 8) & 0xFF);
    else
        std::snprintf(buffer, sizeof buffer, "Winsock Version\tnot started");
    // The list keeps a CString made from the buffer, so the next snprintf does not change this
    // line.
    facts.push_back(buffer);
    // An empty description, as before the sockets are started, is replaced by the default one.
    facts.push_back(CString("Winsock Description\t") +
                    (wsadata.szDescription[0] ? wsadata.szDescription : WSADefaultDescription()));
    // The status line is left out when empty, so the list has eight or nine lines; do not rely on
    // a fact's index.
    if (wsadata.szSystemStatus[0])
        facts.push_back(CString("Winsock Status\t") + wsadata.szSystemStatus);
    facts.push_back(CString("Program Directory\t") + GetTarnvaleApp().GetRunPath());
    std::snprintf(buffer, sizeof buffer, "Memory Available\t%ld KB", MemInfo("MemAvailable"));
    facts.push_back(buffer);
    std::snprintf(buffer, sizeof buffer, "Memory Total\t%ld KB", MemInfo("MemTotal"));
    facts.push_back(buffer);
    const SIZE screen = GetPrimaryScreenSize();
    std::snprintf(buffer, sizeof buffer, "Display Resolution\t%d x %d", static_cast<int>(screen.cx),
                  static_cast<int>(screen.cy));
    facts.push_back(buffer);
    return facts;
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_ABOUT_NAME, fName);
    SetDlgItemText(IDC_ABOUT_VERSION, fVersion);
    // Labels at the left edge, values from the middle of the list.
    const RECT list = GetDlgItemRect(IDC_ABOUT_FACTS);
    // The rectangle is in pixels but the stops are in dialog units: for a list 400 pixels wide,
    // 200 is converted.
    const int stops[2] = {0, DialogUnitsFromPixels((list.right - list.left) / 2)};
    ListSetTabStops(IDC_ABOUT_FACTS, 2, stops);
    for (const CString& fact : GetFacts())
        ListAddString(IDC_ABOUT_FACTS, fact);
    return TRUE;
}

void CAboutDlg::PrintFacts()
{
    CString nameVersion;
    CVersion().FmtNameVersion(nameVersion);
    // Four heading lines come before the facts: date, blank, name and version, blank.
    std::vector<CString> lines{ListingPrintDate(), CString(), nameVersion, CString()};
    for (int i = 0; i < ListGetCount(IDC_ABOUT_FACTS); ++i)
        lines.push_back(ListGetText(IDC_ABOUT_FACTS, i));
    PrintListing(this, "ZUBO About", lines);
}

CString CAboutDlg::CopyText() const
{
    CString text;
    CVersion().FmtNameVersion(text);
    // The line break goes before each fact and once more at the end, so every line is ended, even
    // when the list is empty.
    for (int i = 0; i < ListGetCount(IDC_ABOUT_FACTS); ++i)
        text += "\r\n" + ListGetText(IDC_ABOUT_FACTS, i);
    return text + "\r\n";
}

BOOL CAboutDlg::OnControlNotify(UINT id, UINT code)
{
    if (code == BN_CLICKED && id == static_cast<UINT>(IDC_ABOUT_COPY)) {
        const CString text = CopyText();
        QGuiApplication::clipboard()->setText(QString::fromLatin1(text.GetString(), text.GetLength()));
        return TRUE;
    }
    if (code == BN_CLICKED && id == static_cast<UINT>(IDC_ABOUT_PRINT)) {
        PrintFacts();
        return TRUE;
    }
    if (code == BN_CLICKED && id == static_cast<UINT>(IDC_ABOUT_HELP)) {
        GetTarnvaleApp().GetContextHelp("whattodoincaseofproblems.");
        return TRUE;
    }
    // Whatever is not one of the three buttons above, the Done button included, is left to the
    // base class.
    return CDialog::OnControlNotify(id, code);
}

void CTarnvaleApp::OnAppAbout()
{
    CAboutDlg dialog;
    dialog.DoModal();
}
