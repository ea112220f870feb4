// The program's dialog resources (caption, size in dialog units, font, controls).
#pragma once

#include "platform/ui/cdialog.h"

// Resource numbers.
constexpr UINT IDD_CONNECTION_LIST = 109;
constexpr UINT IDD_LOGIN = 110;
constexpr UINT IDD_PASSWORD_PROMPT = 181;
constexpr UINT IDD_CONNECTION_DETAILS = 183;
constexpr UINT IDD_COLOR_CUSTOMIZER = 242;

// Labels nobody reaches, and the Help buttons.
constexpr int IDC_STATIC = -1;
constexpr int IDHELP = 9;

// Login progress dialog.
constexpr int IDC_LOGIN_TEXT = 1057;
constexpr int IDC_LOGIN_ICON = 1058;

// Colour customizer: the scheme list, its name and buttons (the colour buttons are numbered by
// the palette entry they show, see app/colorcust.h).
constexpr int IDC_COLOR_SCHEMES = 1256;
constexpr int IDC_COLOR_DELETE = 1257;
constexpr int IDC_COLOR_DUPLICATE = 1258;
constexpr int IDC_COLOR_SCHEME_NAME = 1261;
constexpr int IDC_COLOR_SAVE = 1264;
constexpr int IDC_COLOR_SELECT = 1265;
constexpr int IDC_COLOR_LABEL_SELECTED_TEXT = 2281;
constexpr int IDC_COLOR_LABEL_SELECTED_BACKGROUND = 2275;
constexpr int IDC_COLOR_LABEL_SPECIAL = 2280;

// The dialog resource of that number, or null.
const TDialogResource* FindDialogResource(UINT id);
// The editor view's dialog resources (resources/dialogs_view.cpp).
const TDialogResource* FindViewDialogResource(UINT id);
// The host directories' dialog resources (resources/dialogs_dir.cpp), or null.
const TDialogResource* FindDirectoryDialogResource(UINT id);
