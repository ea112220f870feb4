/*
 * Holds the installer's fixed interface data: the layouts of its main dialog and its about box,
 * and its strings. The layouts are constant tables that the accessors return by reference, so
 * callers share one copy that lasts as long as the program. Strings are looked up by id. The
 * control ids in the tables are the ones the dialog's code and tests use to reach a control, so a
 * changed id has to change in the header.
 */
#include "installer/srvpushres.h"

#include "platform/ui/dlgtemplates.h"

namespace {

using dialogstyle::kChild;
using dialogstyle::kTab;
// Shared by the labels, which no code looks up by id.
constexpr int IDC_STATIC = -1;

// Each row gives class, id, text, x, y, width, height and style, so the MPE host field starts at
// 117,18 and is 164 wide. The fields for the fixed names carry WS_DISABLED: they are shown but
// cannot be typed into. The FTP control has WS_CHILD alone, without the visible style, and stays
// hidden.
const TDialogResource kSrvpushDialog = {
    IDD_SRVPUSH_DIALOG, "Deplara", 290, 254, "MS Sans Serif", 8,
    {
        {"Button", IDC_INSTALL_MPE, "Install MPE Server", 14, 8, 77, 9, kTab | BS_AUTOCHECKBOX},
        {"Static", IDC_STATIC, "MPE Host Name or IP Address:", 7, 21, 108, 9, kChild | SS_RIGHT},
        {"Edit", IDC_MPE_HOST, "", 117, 18, 164, 13, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "Session Name and Password:", 8, 33, 107, 9, kChild | SS_RIGHT},
        {"Edit", IDC_MPE_SESSION, "", 117, 32, 79, 13, kTab | ES_AUTOHSCROLL},
        {"Edit", IDC_MPE_SESSION_PASSWORD, "", 199, 32, 81, 13, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "User Name and Password:", 7, 49, 108, 9, kChild | SS_RIGHT},
        {"Edit", IDC_MPE_USER, "", 117, 48, 79, 13, kTab | ES_AUTOHSCROLL | WS_DISABLED},
        {"Edit", IDC_MPE_USER_PASSWORD, "", 199, 48, 81, 13, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "Account Name and Password:", 7, 64, 106, 9, kChild | SS_RIGHT},
        {"Edit", IDC_MPE_ACCOUNT, "", 117, 63, 79, 13, kTab | ES_AUTOHSCROLL | WS_DISABLED},
        {"Edit", IDC_MPE_ACCOUNT_PASSWORD, "", 199, 64, 81, 13, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "Group Name and Password:", 7, 80, 107, 9, kChild | SS_RIGHT},
        {"Edit", IDC_MPE_GROUP, "", 117, 78, 79, 13, kTab | ES_AUTOHSCROLL | WS_DISABLED},
        {"Edit", IDC_MPE_GROUP_PASSWORD, "", 199, 78, 81, 13, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"Button", IDC_INSTALL_HPUX, "Install HPUX Server:", 14, 94, 77, 9, kTab | BS_AUTOCHECKBOX},
        {"Static", IDC_STATIC, "Host Name or IP Address:", 14, 109, 100, 9, kChild | SS_RIGHT},
        {"Edit", IDC_HPUX_HOST, "", 117, 107, 162, 13, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "User Name and Password:", 14, 125, 100, 9, kChild | SS_RIGHT},
        {"Edit", IDC_HPUX_USER, "", 117, 123, 81, 13, kTab | ES_AUTOHSCROLL | WS_DISABLED},
        {"Edit", IDC_HPUX_PASSWORD, "", 200, 123, 79, 13, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"ListBox", IDC_STEP_LIST, "", 7, 149, 276, 73, kTab},
        {"Button", IDC_INSTALL_SERVER, "Install Server", 91, 226, 47, 20, kTab | BS_DEFPUSHBUTTON},
        {"Button", IDC_EXIT, "Exit", 152, 226, 47, 20, kTab | BS_PUSHBUTTON},
        {"FtpXCtl", IDC_FTP_CONTROL, "", 267, 0, 21, 20, WS_CHILD},
    },
};

// The button uses the standard IDOK.
const TDialogResource kSrvpushAbout = {
    IDD_SRVPUSH_ABOUT, "About srvpush", 235, 55, "MS Sans Serif", 8,
    {
        {"Static", IDC_SRVPUSH_ABOUT_ICON, "", 11, 17, 20, 20, kChild | SS_ICON},
        {"Static", IDC_STATIC, "Deplara Version 1.0", 40, 10, 119, 8, kChild | SS_LEFT},
        {"Static", IDC_STATIC, "Puts the host server onto HP-UX and MPE hosts", 40, 25, 180, 8, kChild | SS_LEFT},
        {"Button", IDOK, "OK", 178, 7, 50, 14, kTab | BS_DEFPUSHBUTTON},
    },
};

} // namespace

const TDialogResource& SrvpushDialogResource() { return kSrvpushDialog; }

const TDialogResource& SrvpushAboutResource() { return kSrvpushAbout; }

// An unknown id gives an empty string and not null. String ids are numbered apart from dialog ids:
// 100 is a string here and also the about box.
const char* SrvpushString(UINT id)
{
    switch (id) {
    case IDS_SRVPUSH_OLE_INIT_FAILED:
        return "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";
    case IDS_SRVPUSH_ABOUTBOX: return "&About Deplara...";
    default: return "";
    }
}
