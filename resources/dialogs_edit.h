// Dialog resources of the editing dialogs: find and replace, go to, the column dialogs, the undo
// and revert confirmations and copy special.
#pragma once

#include "platform/ui/cdialog.h"

constexpr UINT IDD_SEARCH = 108;
constexpr UINT IDD_UNDO_WARNING = 117;
constexpr UINT IDD_GOTO_LINE = 118;
constexpr UINT IDD_REVERT_CONFIRM = 127;
constexpr UINT IDD_DELETE_COLUMNS = 227;
constexpr UINT IDD_INSERT_COLUMN = 228;
constexpr UINT IDD_SHIFT_COLUMNS = 229;
constexpr UINT IDD_COPY_SPECIAL = 233;

// Controls several of them share.
constexpr int IDC_EDIT_HELP = 1173;            // "&Help"
constexpr int IDC_SELECTION_ONLY = 1036;       // "Selection only"
constexpr int IDC_ENTIRE_FILE = 1145;          // "Entire file"

// Find and replace.
constexpr int IDC_SEARCH_FORWARD = 3;          // "&Search Forward" / "&Replace", the default button
constexpr int IDC_SEARCH_IGNORE_CASE = 1021;
constexpr int IDC_SEARCH_SMART = 1022;
constexpr int IDC_SEARCH_MATCH_PATTERN = 1023;
constexpr int IDC_SEARCH_RESULTS_HERE = 1024;
constexpr int IDC_SEARCH_RESULTS_NEW = 1025;
constexpr int IDC_SEARCH_IN_COLUMNS = 1026;
constexpr int IDC_SEARCH_LEFT_COLUMN = 1027;
constexpr int IDC_SEARCH_DONT_SEARCH = 1028;
constexpr int IDC_SEARCH_RIGHT_COLUMN = 1029;
constexpr int IDC_SEARCH_RESULTS_GROUP = 1030;
constexpr int IDC_SEARCH_REPLACE_TEXT = 1032;
constexpr int IDC_SEARCH_REPLACE_LABEL = 1117;
constexpr int IDC_SEARCH_LABEL = 1118;
constexpr int IDC_SEARCH_TEXT = 1163;
constexpr int IDC_SEARCH_REGEX = 1226;
constexpr int IDC_SEARCH_REVERSE = 1278;

// Go to.
constexpr int IDC_GOTO_NUMBER = 1000;
constexpr int IDC_GOTO_LINE_NUMBER = 1036;
constexpr int IDC_GOTO_RECORD_NUMBER = 1107;
constexpr int IDC_GOTO_LABEL = 1108;

// Column dialogs.
constexpr int IDC_COLUMN_TO = 1014;            // insert: "At column:"; delete: "To:"
constexpr int IDC_COLUMN_FROM = 1229;
constexpr int IDC_COLUMN_FILL = 1231;
constexpr int IDC_COLUMN_TEXT = 1233;
constexpr int IDC_COLUMN_RIGHT_MARGIN = 1235;
constexpr int IDC_COLUMN_LEFT = 1236;
constexpr int IDC_COLUMN_RIGHT = 1237;
constexpr int IDC_COLUMN_COUNT = 1238;

// Confirmations and copy special.
constexpr int IDC_UNDO_WARNING_TEXT = 1056;
constexpr int IDC_REVERT_QUESTION = 1106;
constexpr int IDC_COPY_HELP = 1192;
constexpr int IDC_COPY_EXPAND_TABS = 1240;
constexpr int IDC_COPY_LOCAL = 1246;

// The editing dialog resource of that number, or null.
const TDialogResource* FindEditDialogResource(UINT id);
