// The installer's own resources: its dialog template and control ids.
#pragma once

#include "platform/ui/cdialog.h"

constexpr UINT IDD_SRVPUSH_DIALOG = 102;
constexpr UINT IDD_SRVPUSH_ABOUT = 100;

// The about item of the dialog's system menu (its low four bits are the system's own).
constexpr UINT IDM_SRVPUSH_ABOUTBOX = 0x0010;
// The system menu's own item that closes the window.
constexpr UINT SC_CLOSE = 0xF060;

// The installer's strings.
constexpr UINT IDS_SRVPUSH_OLE_INIT_FAILED = 100;
constexpr UINT IDS_SRVPUSH_ABOUTBOX = 101;
constexpr int IDC_SRVPUSH_ABOUT_ICON = 1100;

// Controls of the installer's dialog.
constexpr int IDC_INSTALL_SERVER = 1000;
constexpr int IDC_EXIT = 1001;
constexpr int IDC_HPUX_HOST = 1002;
constexpr int IDC_HPUX_USER = 1003;
constexpr int IDC_HPUX_PASSWORD = 1004;
constexpr int IDC_FTP_CONTROL = 1005;
constexpr int IDC_INSTALL_HPUX = 1006;
constexpr int IDC_MPE_HOST = 1007;
constexpr int IDC_MPE_SESSION = 1008;
constexpr int IDC_MPE_SESSION_PASSWORD = 1009;
constexpr int IDC_MPE_USER = 1010;
constexpr int IDC_MPE_USER_PASSWORD = 1011;
constexpr int IDC_MPE_ACCOUNT = 1012;
constexpr int IDC_MPE_ACCOUNT_PASSWORD = 1013;
constexpr int IDC_MPE_GROUP = 1014;
constexpr int IDC_MPE_GROUP_PASSWORD = 1015;
constexpr int IDC_INSTALL_MPE = 1016;
constexpr int IDC_STEP_LIST = 1017;

// The installer's dialog template.
const TDialogResource& SrvpushDialogResource();
// The about box's template.
const TDialogResource& SrvpushAboutResource();
// The installer's string of that id; empty when there is none.
const char* SrvpushString(UINT id);
