/*
 * Describes the connection and login dialogs as static tables and finds a dialog's table by its
 * number. Each table gives the dialog's number, title, size and font, then one row per control
 * with its class, number, text, position, size and style. A search tries the tables defined here
 * first and then passes the number on to the lookups for the other groups of dialogs. Control
 * numbers identify a control only within its own dialog: 1147 is a check box in the connection
 * list but an edit field in the password prompt.
 */
#include "resources/dialogs.h"

#include "platform/ui/dlgtemplates.h"

#include "resources/dialogs_edit.h"

namespace {

using dialogstyle::kChild;
using dialogstyle::kTab;


// The user password row and the initial directory row occupy the same place (labels at 7,135 and
// fields at 80,133), so they would overlap if both were visible. Labels that need to be addressed
// singly have their own numbers, while those with IDC_STATIC share one. Rows are 18 units apart. A
// combo box's height includes its dropped list, which is why 120 does not collide with the row
// below.
const TDialogResource kConnectionList = {
    IDD_CONNECTION_LIST, "Connection List", 320, 236, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "Connection Name:", 7, 9, 70, 8, kChild},
        {"ComboBox", 1032, "", 80, 7, 150, 120, kTab | CBS_DROPDOWN | CBS_SORT},
        {"Button", 1121, "Temporary", 236, 8, 77, 10, kTab | BS_AUTOCHECKBOX},
        {"Static", IDC_STATIC, "Host name:", 7, 27, 70, 8, kChild},
        {"Edit", 1035, "", 80, 25, 150, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "Type:", 7, 45, 70, 8, kChild},
        {"ComboBox", 1279, "", 80, 43, 60, 60, kTab | CBS_DROPDOWNLIST},
        {"Button", 1224, "Use firewall protocol", 150, 44, 100, 10, kTab | BS_AUTOCHECKBOX},
        {"Static", IDC_STATIC, "Character Set:", 7, 63, 70, 8, kChild},
        {"ComboBox", 1155, "", 80, 61, 150, 100, kTab | CBS_DROPDOWNLIST | CBS_SORT},
        {"Static", IDC_STATIC, "Default colors:", 7, 81, 70, 8, kChild},
        {"ComboBox", 1271, "", 80, 79, 150, 100, kTab | CBS_DROPDOWNLIST},
        {"Static", 1065, "Login:", 7, 99, 70, 8, kChild},
        {"Edit", 1034, "", 80, 97, 150, 12, kTab | ES_AUTOHSCROLL},
        {"Button", 1051, "Login at startup", 236, 98, 77, 10, kTab | BS_AUTOCHECKBOX},
        {"Static", 101, "Password:", 7, 117, 70, 8, kChild},
        {"Edit", 1055, "", 80, 115, 100, 12, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"Button", 1146, "Prompt", 186, 116, 40, 10, kTab | BS_AUTOCHECKBOX},
        {"Static", 1038, "User password:", 7, 135, 70, 8, kChild},
        {"Edit", 1033, "", 80, 133, 100, 12, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"Button", 1148, "Prompt", 186, 134, 40, 10, kTab | BS_AUTOCHECKBOX},
        {"Static", 1040, "Account password:", 7, 153, 70, 8, kChild},
        {"Edit", 1039, "", 80, 151, 100, 12, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"Button", 1147, "Prompt", 186, 152, 40, 10, kTab | BS_AUTOCHECKBOX},
        {"Static", 1042, "Group password:", 7, 171, 70, 8, kChild},
        {"Edit", 1041, "", 80, 169, 100, 12, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"Button", 1149, "Prompt", 186, 170, 40, 10, kTab | BS_AUTOCHECKBOX},
        {"Static", 1066, "Initial Directory:", 7, 135, 70, 8, kChild},
        {"Edit", 1044, "", 80, 133, 150, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDOK, "&Add", 7, 214, 50, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", 1043, "&Remove", 63, 214, 50, 14, kTab | BS_PUSHBUTTON},
        {"Button", 1045, "Details", 119, 214, 50, 14, kTab | BS_PUSHBUTTON},
        {"Button", IDCANCEL, "Cancel", 175, 214, 50, 14, kTab | BS_PUSHBUTTON},
        {"Button", 1173, "&Help", 243, 214, 50, 14, kTab | BS_PUSHBUTTON},
    },
};
// Objects at namespace scope in one source file are initialised in order of definition, so the
// entry has to stay below the table passed to its constructor.
const TDialogTemplateEntry kConnectionListEntry(kConnectionList);

// The icon and the message are blank here and have to be supplied at run time. There is no OK
// button; Cancel carries the default style.
const TDialogResource kLogin = {
    IDD_LOGIN, "Login", 220, 62, "MS Sans Serif", 8,
    {
        {"Static", IDC_LOGIN_ICON, "", 7, 7, 20, 20, kChild | SS_ICON},
        {"Static", IDC_LOGIN_TEXT, "", 34, 10, 179, 20, kChild | SS_LEFT},
        {"Button", IDCANCEL, "Cancel", 106, 41, 50, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", IDHELP, "&Help", 163, 41, 50, 14, kTab | BS_PUSHBUTTON},
    },
};
const TDialogTemplateEntry kLoginEntry(kLogin);

// The first line is blank and needs its text at run time. The field numbers are the label numbers
// plus 4 for the first three rows (1148 and 1152, 1149 and 1153, 1150 and 1154), but the group
// password breaks the pattern: its label is 1151 and its field 1147. Code that pairs labels with
// fields cannot compute one from the other.
const TDialogResource kPasswordPrompt = {
    IDD_PASSWORD_PROMPT, "Enter Passwords", 200, 118, "MS Sans Serif", 8,
    {
        {"Static", 1056, "", 7, 7, 186, 10, kChild | SS_LEFT},
        {"Static", 1148, "Session password:", 7, 24, 80, 8, kChild},
        {"Edit", 1152, "", 90, 22, 103, 12, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"Static", 1149, "User password:", 7, 42, 80, 8, kChild},
        {"Edit", 1153, "", 90, 40, 103, 12, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"Static", 1150, "Account password:", 7, 60, 80, 8, kChild},
        {"Edit", 1154, "", 90, 58, 103, 12, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"Static", 1151, "Group password:", 7, 78, 80, 8, kChild},
        {"Edit", 1147, "", 90, 76, 103, 12, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
        {"Button", IDOK, "OK", 30, 97, 50, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", IDCANCEL, "Cancel", 86, 97, 50, 14, kTab | BS_PUSHBUTTON},
        {"Button", IDHELP, "&Help", 143, 97, 50, 14, kTab | BS_PUSHBUTTON},
    },
};
const TDialogTemplateEntry kPasswordPromptEntry(kPasswordPrompt);

// The title is empty, so a caption has to be set at run time. Fields and buttons end at 213,
// leaving the same 7 units on the right as on the left.
const TDialogResource kConnectionDetails = {
    IDD_CONNECTION_DETAILS, "", 220, 90, "MS Sans Serif", 8,
    {
        {"Button", 1193, "Enable web server editing features", 7, 7, 200, 10, kTab | BS_AUTOCHECKBOX},
        {"Static", IDC_STATIC, "Public root:", 7, 26, 60, 8, kChild},
        {"Edit", 1194, "", 70, 24, 143, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "User root:", 7, 44, 60, 8, kChild},
        {"Edit", 1014, "", 70, 42, 143, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDOK, "OK", 50, 69, 50, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", IDCANCEL, "Cancel", 106, 69, 50, 14, kTab | BS_PUSHBUTTON},
        {"Button", IDHELP, "&Help", 163, 69, 50, 14, kTab | BS_PUSHBUTTON},
    },
};
const TDialogTemplateEntry kConnectionDetailsEntry(kConnectionDetails);

} // namespace

const TDialogResource* FindDialogResource(UINT id)
{
    // A new table in this file must be added here too, or the search by number passes over it. The
    // array holds addresses, so the pointer returned refers to the table itself and stays valid
    // after the call.
    static const TDialogResource* const kAll[] = {&kConnectionList, &kLogin, &kPasswordPrompt, &kConnectionDetails};
    for (const TDialogResource* r : kAll)
        if (r->id == id)
            return r;
    if (const TDialogResource* r = FindEditDialogResource(id))
        return r;
    if (const TDialogResource* r = FindDirectoryDialogResource(id))
        return r;
    // Last in the chain, so its answer is returned unchanged, including for a number that none of
    // the earlier steps knew.
    return FindViewDialogResource(id);
}
