// Dialog resources of the preference sheet's pages, the document's properties pages and the debug
// dialog.
#pragma once

#include "platform/ui/cdialog.h"

// IDD_ numbers name whole dialogs and are UINT, while IDC_ numbers name the controls inside one
// and are int. The two sets are looked up separately. A control number has to be unique within its
// own dialog but may come back in another, as several below do, so a number alone does not tell
// which control is meant.
constexpr UINT IDD_DEBUG = 104;
constexpr UINT IDD_TABS_PAGE = 178;
constexpr UINT IDD_GENERAL_PREFS = 207;
constexpr UINT IDD_DEFAULT_PREFS = 208;
constexpr UINT IDD_SEARCH_PREFS = 209;
constexpr UINT IDD_DOC_OPTIONS = 210;
constexpr UINT IDD_DOC_INFO = 211;
constexpr UINT IDD_COBX_PAGE = 212;

// General page.
constexpr int IDC_GEN_AUTOPOST = 1119;
constexpr int IDC_GEN_UNDEFINED_CARET = 1109;
constexpr int IDC_GEN_TIMESTAMPS = 1128;
constexpr int IDC_GEN_LIVE_SCROLLING = 1197;
constexpr int IDC_GEN_LOAD_LOCAL = 1110;
constexpr int IDC_GEN_RELEASE_ON_CLOSE = 1116;
constexpr int IDC_GEN_AUTOSAVE = 1198;
constexpr int IDC_GEN_AUTOSAVE_INTERVAL = 1199;
// Number 1202 is also IDC_TABS_AT_SPIN on the tab stops page; the two sit in different dialogs and
// never meet.
constexpr int IDC_GEN_MEMORY_LIMIT = 1202;
constexpr int IDC_GEN_CARET_POS = 1225;
constexpr int IDC_GEN_SCRIPT_DIR = 1249;
constexpr int IDC_GEN_SCRIPT_DIR_CHANGE = 1250;
// Shares 1276 with the button beside the Caret label's neighbour, Attention Highlight, in the
// colour customizer, which writes its button numbers as plain literals; a search for this name
// will not find that use.
constexpr int IDC_GEN_BALANCE = 1276;
constexpr int IDC_GEN_ALERT = 1277;
constexpr int IDC_GEN_LANGUAGE_DIR = 1252;
constexpr int IDC_GEN_LANGUAGE_DIR_CHANGE = 1251;
constexpr int IDC_GEN_WORD_SPACES = 1290;
// Number 1203 comes back as IDC_TABS_REVERT.
constexpr int IDC_GEN_LIST_LENGTH = 1203;
constexpr int IDC_GEN_DIRECTORY_FONT = 1112;
constexpr int IDC_GEN_WHEEL = 1201;
constexpr int IDC_GEN_COLOR_SCHEMES = 1272;

// Searching page.
constexpr int IDC_SRCH_IGNORE_CASE = 1161;
constexpr int IDC_SRCH_ENTIRE_FILE = 1160;
constexpr int IDC_SRCH_SMART = 1162;
constexpr int IDC_SRCH_SAVE_POSITION = 1159;

// Defaults page.
constexpr int IDC_DEF_RULER = 1133;
constexpr int IDC_DEF_INVISIBLES = 1134;
constexpr int IDC_DEF_AUTOINDENT = 1102;
constexpr int IDC_DEF_FONT = 1113;
constexpr int IDC_DEF_DATABASE_DIR = 1292;
constexpr int IDC_DEF_DATABASE_DIR_CHANGE = 1293;

// Document options page.
constexpr int IDC_OPT_RECORD_LENGTH = 1078;
// Number 1141 is an edit position on the tab stops page too, as IDC_TABS_AT. Code shared between
// the two pages would have to check the dialog before the control.
constexpr int IDC_OPT_LANGUAGE = 1141;
constexpr int IDC_OPT_LANGUAGE_LABEL = 1144;
constexpr int IDC_OPT_LINE_TERM = 1266;
constexpr int IDC_OPT_LINE_TERM_LABEL = 1267;
constexpr int IDC_OPT_COLORS = 1268;
constexpr int IDC_OPT_COLORS_LABEL = 1269;
constexpr int IDC_OPT_SPACES_FOR_TABS = 1081;
constexpr int IDC_OPT_DETABBED = 1082;
constexpr int IDC_OPT_TRAILING = 1165;
// Equal to IDC_DEF_AUTOINDENT: the defaults page and the document options page both use 1102 for
// auto-indent.
constexpr int IDC_OPT_AUTOINDENT = 1102;
constexpr int IDC_OPT_FONT = 1086;
constexpr int IDC_OPT_COLOR = 1262;

// Document information page.
constexpr int IDC_INFO_FILE = 1067;
constexpr int IDC_INFO_LIST = 1070;
constexpr int IDC_INFO_COPY = 1122;
// Lies among the command numbers of the menus, where 57603 is Save and 57604 is Save As, and not
// in the range around 1000 to 1300 of the other page controls.
constexpr int IDC_INFO_PRINT = 57607;

// Tab and guide stops page.
constexpr int IDC_TABS_EVERY = 1140;
constexpr int IDC_TABS_EVERY_SET = 1137;
constexpr int IDC_TABS_AT = 1141;
constexpr int IDC_TABS_AT_SPIN = 1202;
constexpr int IDC_TABS_AT_SET = 1138;
constexpr int IDC_TABS_REVERT = 1203;
constexpr int IDC_TABS_CLEAR_ALL = 1139;

// COBOL change-tag page.
constexpr int IDC_COBX_DATE = 1206;
constexpr int IDC_COBX_PREFIX = 1205;
// Number 1014 is also IDC_SRV_PORT in the server settings.
constexpr int IDC_COBX_SUFFIX = 1014;
constexpr int IDC_COBX_DISPLAY = 1207;
constexpr int IDC_COBX_TAG = 1209;

// Debug dialog.
constexpr int IDC_DBG_CACHE = 1007;
constexpr int IDC_DBG_EDITOR_VIEW = 1011;
constexpr int IDC_DBG_OUT_BUFFERS = 1010;
constexpr int IDC_DBG_IN_BUFFERS = 1009;
constexpr int IDC_DBG_RORUD = 1008;
constexpr int IDC_DBG_IN_MESSAGES = 1006;
constexpr int IDC_DBG_OUT_MESSAGES = 1005;
constexpr int IDC_DBG_WINDOW_CONTROL = 1208;
constexpr int IDC_DBG_FORCE_FLUSH = 1019;
constexpr int IDC_DBG_FILE = 1018;
constexpr int IDC_DBG_TO_IDE = 1052;
constexpr int IDC_DBG_SERVER = 1061;
constexpr int IDC_DBG_SERVER_CONSOLE = 1062;
constexpr int IDC_DBG_QUALITY = 1124;
// Equals the Windows constant IDABORT, next to IDOK (1) and IDCANCEL (2), so a new button here
// must not take 3.
constexpr int IDC_DBG_SAVE = 3;
constexpr int IDC_DBG_HELP = 1173;

// The document database's waiting and recovery dialogs.
constexpr UINT IDD_POLLED_PROCESS = 270;
constexpr UINT IDD_DOCDB_RECOVERY = 327;
constexpr int IDC_POLL_TEXT = 1284;
constexpr int IDC_RECOVERY_TEXT = 1289;
// Help is 1173 here, in the debug dialog and in the server settings.
constexpr int IDC_RECOVERY_HELP = 1173;

// Server settings.
constexpr UINT IDD_OPTION_SERVER = 115;
constexpr int IDC_SRV_MPE_NAME = 1158;
constexpr int IDC_SRV_PUB = 1156;
constexpr int IDC_SRV_GROUP = 1157;
constexpr int IDC_SRV_PORT = 1014;
constexpr int IDC_SRV_TEMPLATE = 1063;
constexpr int IDC_SRV_HELP = 1173;

// The resource of that number among these, or null.
const TDialogResource* FindPrefsDialogResource(UINT id);
