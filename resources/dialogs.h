// The program's dialog resources (caption, size in dialog units, font, controls).
#pragma once

#include "platform/ui/cdialog.h"

// Resource numbers.
constexpr UINT IDD_CONNECTION_LIST = 109;
constexpr UINT IDD_LOGIN = 110;
constexpr UINT IDD_PASSWORD_PROMPT = 181;
constexpr UINT IDD_CONNECTION_DETAILS = 183;

// Labels nobody reaches, and the Help buttons.
constexpr int IDC_STATIC = -1;
constexpr int IDHELP = 9;

// Login progress dialog.
constexpr int IDC_LOGIN_TEXT = 1057;
constexpr int IDC_LOGIN_ICON = 1058;

// The dialog resource of that number, or null.
const TDialogResource* FindDialogResource(UINT id);
