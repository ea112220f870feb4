// Dialog resources of the preference pages, the document's properties pages and the debug dialog.
#include "resources/dialogs_prefs.h"

#include "platform/ui/dlgtemplates.h"

#include "resources/dialogs.h"

namespace {

using dialogstyle::kChild;
using dialogstyle::kTab;

// Layout tables for the preference pages, the document property pages and a few standalone
// dialogs, with a lookup by dialog number. The seven pages share one size, 262 by 236, and contain
// no OK or Cancel button, while the four dialogs at the end have their own sizes and closing
// buttons. Each table is followed by a template entry built from it, and FindPrefsDialogResource
// returns a pointer to the table. Several controls start hidden or disabled and depend on code to
// bring them up. The style here is for check boxes that toggle themselves when clicked.
constexpr DWORD kCheck = kTab | BS_AUTOCHECKBOX;

// The memory limit and autosave interval edits start with WS_DISABLED, so nothing can be typed
// until code enables them; each sits on the row of the check box it belongs to. The alert box is
// indented to 19 and narrowed to 236, so its right edge stays at 255 like the rows above (7 +
// 248). The trackbar's window class comes from the common controls library, which must be
// initialised before this page is created.
const TDialogResource kGeneral = {
    IDD_GENERAL_PREFS, "General", 262, 236, "MS Sans Serif", 8,
    {
        {"Button", IDC_GEN_AUTOPOST, "Automatically post Yarlo workfiles", 7, 7, 248, 10, kCheck},
        {"Button", IDC_GEN_UNDEFINED_CARET, "Caret allowed in &undefined areas", 7, 19, 248, 10, kCheck},
        {"Button", IDC_GEN_TIMESTAMPS, "Compare timestamps before overwriting on server", 7, 31, 248, 10, kCheck},
        {"Button", IDC_GEN_LIVE_SCROLLING, "Use &live scrolling for server files", 7, 43, 248, 10, kCheck},
        {"Button", IDC_GEN_RELEASE_ON_CLOSE, "&Close connections with no open files", 7, 55, 248, 10, kCheck},
        {"Button", IDC_GEN_CARET_POS, "Move caret when navigating", 7, 67, 248, 10, kCheck},
        {"Button", IDC_GEN_WORD_SPACES, "Word selection includes trailing spaces on double-click", 7, 79, 248, 10, kCheck},
        {"Button", IDC_GEN_BALANCE, "Balance punctuation (parentheses, brackets) while typing", 7, 91, 248, 10, kCheck},
        {"Button", IDC_GEN_ALERT, "Alert sound on unmatched punctuation", 19, 103, 236, 10, kCheck},
        {"Button", IDC_GEN_LOAD_LOCAL, "Load local files smaller than", 7, 119, 118, 10, kCheck},
        {"Edit", IDC_GEN_MEMORY_LIMIT, "", 128, 117, 34, 12, kTab | ES_AUTOHSCROLL | WS_DISABLED},
        {"Static", IDC_STATIC, "K into memory", 166, 119, 80, 8, kChild},
        {"Button", IDC_GEN_AUTOSAVE, "Save automatically", 7, 135, 84, 10, kCheck},
        {"Static", IDC_STATIC, "every", 94, 135, 24, 8, kChild},
        {"Edit", IDC_GEN_AUTOSAVE_INTERVAL, "", 120, 133, 34, 12, kTab | ES_AUTOHSCROLL | WS_DISABLED},
        {"Static", IDC_STATIC, "minutes", 158, 135, 40, 8, kChild},
        {"Static", IDC_STATIC, "Length of Recent Files or Favorites lists", 7, 151, 160, 8, kChild},
        {"Edit", IDC_GEN_LIST_LENGTH, "", 170, 149, 34, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "Mousewheel Acceleration", 7, 169, 96, 8, kChild},
        {"Static", IDC_STATIC, "Low", 106, 169, 18, 8, kChild},
        {"msctls_trackbar32", IDC_GEN_WHEEL, "", 126, 165, 90, 16, kTab},
        {"Static", IDC_STATIC, "High", 220, 169, 24, 8, kChild},
        {"Static", IDC_STATIC, "User script directory:", 7, 189, 86, 8, kChild},
        {"Static", IDC_GEN_SCRIPT_DIR, "", 94, 189, 120, 8, kChild},
        {"Button", IDC_GEN_SCRIPT_DIR_CHANGE, "Change...", 216, 187, 40, 12, kTab},
        {"Static", IDC_STATIC, "User language directory:", 7, 203, 86, 8, kChild},
        {"Static", IDC_GEN_LANGUAGE_DIR, "", 94, 203, 120, 8, kChild},
        {"Button", IDC_GEN_LANGUAGE_DIR_CHANGE, "Change...", 216, 201, 40, 12, kTab},
        {"Button", IDC_GEN_DIRECTORY_FONT, "Directory &Font...", 7, 218, 80, 14, kTab},
        {"Button", IDC_GEN_COLOR_SCHEMES, "Colo&r schemes...", 92, 218, 80, 14, kTab},
    },
};
// Defined after its table on purpose: within one file, namespace-scope objects are constructed in
// order of definition.
const TDialogTemplateEntry kGeneralEntry(kGeneral);

// The first three boxes are BS_AUTO3STATE and cycle through unchecked, checked and indeterminate.
// Code reading them must handle all three values, since testing for nonzero would take
// indeterminate as checked. The last one is an ordinary two-state box.
const TDialogResource kSearchPage = {
    IDD_SEARCH_PREFS, "Searching", 262, 236, "MS Sans Serif", 8,
    {
        {"Button", IDC_SRCH_IGNORE_CASE, "Ignore &case", 7, 7, 200, 10, kTab | BS_AUTO3STATE},
        {"Button", IDC_SRCH_ENTIRE_FILE, "Search &entire file", 7, 21, 200, 10, kTab | BS_AUTO3STATE},
        {"Button", IDC_SRCH_SMART, "&Smart search", 7, 35, 200, 10, kTab | BS_AUTO3STATE},
        {"Button", IDC_SRCH_SAVE_POSITION, "Automatically save &position on search", 7, 55, 200, 10, kCheck},
    },
};
const TDialogTemplateEntry kSearchPageEntry(kSearchPage);

// The database directory row is plain WS_CHILD, so all three of its controls start hidden. Its
// Change button is disabled as well, so it must be both shown and enabled before it can be used.
const TDialogResource kDefaults = {
    IDD_DEFAULT_PREFS, "Defaults", 262, 236, "MS Sans Serif", 8,
    {
        {"Button", IDC_DEF_RULER, "Open files with a &ruler bar", 7, 7, 200, 10, kCheck},
        {"Button", IDC_DEF_INVISIBLES, "Open files with &invisibles shown", 7, 21, 200, 10, kCheck},
        {"Button", IDC_DEF_AUTOINDENT, "Enable auto indentation", 7, 35, 200, 10, kCheck},
        {"Button", IDC_DEF_FONT, "&Display Font", 7, 53, 70, 14, kTab},
        {"Static", IDC_STATIC, "Document database directory:", 7, 77, 110, 8, WS_CHILD},
        {"Static", IDC_DEF_DATABASE_DIR, "", 120, 77, 100, 8, WS_CHILD},
        {"Button", IDC_DEF_DATABASE_DIR_CHANGE, "Change...", 222, 75, 34, 12, WS_CHILD | WS_DISABLED},
    },
};
const TDialogTemplateEntry kDefaultsEntry(kDefaults);

// Language and Line termination occupy the same place (labels at 7, 27 and lists at 70, 25), and
// only Language starts visible. Showing the second pair means hiding the first, label and list
// together. The default colors row is hidden too but has a place of its own at 43. The hidden
// lists already have WS_TABSTOP, so they join the tab order as soon as they are shown.
const TDialogResource kDocOptions = {
    IDD_DOC_OPTIONS, "Options", 262, 236, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "Record length:", 7, 9, 60, 8, kChild},
        {"Edit", IDC_OPT_RECORD_LENGTH, "", 70, 7, 40, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_OPT_LANGUAGE_LABEL, "Language:", 7, 27, 60, 8, kChild},
        {"ComboBox", IDC_OPT_LANGUAGE, "", 70, 25, 100, 120, kTab | CBS_DROPDOWNLIST},
        {"Static", IDC_OPT_LINE_TERM_LABEL, "Line termination:", 7, 27, 60, 8, WS_CHILD},
        {"ComboBox", IDC_OPT_LINE_TERM, "", 70, 25, 100, 60, WS_CHILD | WS_TABSTOP | CBS_DROPDOWNLIST},
        {"Static", IDC_OPT_COLORS_LABEL, "Default colors:", 7, 45, 60, 8, WS_CHILD},
        {"ComboBox", IDC_OPT_COLORS, "", 70, 43, 100, 120, WS_CHILD | WS_TABSTOP | CBS_DROPDOWNLIST},
        {"Button", IDC_OPT_SPACES_FOR_TABS, "&Use spaces for tabs", 7, 67, 160, 10, kCheck},
        {"Button", IDC_OPT_DETABBED, "Displa&y detabbed column", 7, 81, 160, 10, kCheck},
        {"Button", IDC_OPT_TRAILING, "Preser&ve trailing blanks", 7, 95, 160, 10, kCheck},
        {"Button", IDC_OPT_AUTOINDENT, "&Auto-indent", 7, 109, 160, 10, kCheck},
        {"Button", IDC_OPT_FONT, "Set &font...", 7, 129, 64, 14, kTab},
        {"Button", IDC_OPT_COLOR, "Set &color...", 76, 129, 64, 14, kTab},
    },
};
const TDialogTemplateEntry kDocOptionsEntry(kDocOptions);

// The list has no LBS_NOTIFY, so the page is not told about selection changes or double-clicks;
// code that needs the selection must ask the list for it.
const TDialogResource kDocInfo = {
    IDD_DOC_INFO, "Information", 262, 236, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "File information for:", 7, 7, 200, 8, kChild},
        {"Static", IDC_INFO_FILE, "", 7, 17, 248, 8, kChild},
        {"ListBox", IDC_INFO_LIST, "", 7, 29, 248, 180, kTab},
        {"Button", IDC_INFO_COPY, "&Copy", 7, 214, 50, 14, kTab},
        {"Button", IDC_INFO_PRINT, "&Print", 62, 214, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kDocInfoEntry(kDocInfo);

// The spin control starts at 76, exactly where the edit beside it ends (46 + 30), and brings the
// pair to the width of the upper edit, 40. No up-down style ties it to that edit, so the link must
// be made in code. ES_NUMBER blocks typed letters but does not limit the value, and an empty field
// is still possible. The two Set buttons differ only by number. The up-down class also needs the
// common controls library.
const TDialogResource kTabs = {
    IDD_TABS_PAGE, "Tabs", 262, 236, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "Every", 7, 9, 36, 8, kChild},
        {"Edit", IDC_TABS_EVERY, "", 46, 7, 40, 12, kTab | ES_NUMBER | ES_AUTOHSCROLL},
        {"Button", IDC_TABS_EVERY_SET, "&Set", 92, 6, 44, 14, kTab},
        {"Static", IDC_STATIC, "- or -", 46, 25, 40, 8, kChild},
        {"Static", IDC_STATIC, "At column", 7, 41, 36, 8, kChild},
        {"Edit", IDC_TABS_AT, "", 46, 39, 30, 12, kTab | ES_NUMBER | ES_AUTOHSCROLL},
        {"msctls_updown32", IDC_TABS_AT_SPIN, "", 76, 39, 10, 12, kChild},
        {"Button", IDC_TABS_AT_SET, "&Set", 92, 38, 44, 14, kTab},
        {"Button", IDC_TABS_REVERT, "&Revert", 7, 64, 60, 14, kTab},
        {"Button", IDC_TABS_CLEAR_ALL, "Clear &All", 72, 64, 60, 14, kTab},
    },
};
const TDialogTemplateEntry kTabsEntry(kTabs);

// The date list takes only listed entries, and without CBS_SORT an index follows the order in
// which entries were added. The tag static starts blank and gets its text at run time.
const TDialogResource kCOBX = {
    IDD_COBX_PAGE, "COBX", 262, 236, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "Date format:", 7, 9, 50, 8, kChild},
        {"ComboBox", IDC_COBX_DATE, "", 60, 7, 90, 120, kTab | CBS_DROPDOWNLIST},
        {"Static", IDC_STATIC, "Prefix:", 7, 29, 50, 8, kChild},
        {"Edit", IDC_COBX_PREFIX, "", 60, 27, 60, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "Suffix:", 7, 47, 50, 8, kChild},
        {"Edit", IDC_COBX_SUFFIX, "", 60, 45, 60, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDC_COBX_DISPLAY, "Display tags", 7, 65, 100, 10, kCheck},
        {"Static", IDC_STATIC, "Tag:", 7, 83, 50, 8, kChild},
        {"Static", IDC_COBX_TAG, "", 60, 83, 100, 8, kChild},
    },
};
const TDialogTemplateEntry kCOBXEntry(kCOBX);

// IDOK is labelled Apply here, and Save is a separate command with its own number. The check boxes
// on the left step by 12, from 7 to 115; one more at 127 would run into the trace file row, which
// starts at 131. The quality edit has no ES_NUMBER, so the percentage is read as free text and its
// range is not enforced by the control.
const TDialogResource kDebug = {
    IDD_DEBUG, "Debug Controls", 290, 200, "MS Sans Serif", 8,
    {
        {"Button", IDC_DBG_CACHE, "Cache management", 7, 7, 110, 10, kCheck},
        {"Button", IDC_DBG_EDITOR_VIEW, "Editor view", 7, 19, 110, 10, kCheck},
        {"Button", IDC_DBG_OUT_BUFFERS, "Raw buffers to host", 7, 31, 110, 10, kCheck},
        {"Button", IDC_DBG_IN_BUFFERS, "Raw buffers from host", 7, 43, 110, 10, kCheck},
        {"Button", IDC_DBG_RORUD, "Rorud management", 7, 55, 110, 10, kCheck},
        {"Button", IDC_DBG_IN_MESSAGES, "Messages from host", 7, 67, 110, 10, kCheck},
        {"Button", IDC_DBG_OUT_MESSAGES, "Messages to host", 7, 79, 110, 10, kCheck},
        {"Button", IDC_DBG_WINDOW_CONTROL, "Windows control messages", 7, 91, 110, 10, kCheck},
        {"Button", IDC_DBG_FORCE_FLUSH, "Force flush on every write.", 7, 103, 110, 10, kCheck},
        {"Button", IDC_DBG_TO_IDE, "Trace to IDE window", 7, 115, 110, 10, kCheck},
        {"Static", IDC_STATIC, "Trace file:", 7, 133, 40, 8, kChild},
        {"Edit", IDC_DBG_FILE, "", 50, 131, 130, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "Comm quality %:", 7, 151, 60, 8, kChild},
        {"Edit", IDC_DBG_QUALITY, "", 70, 149, 30, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDC_STATIC, "Server Trace Options:", 124, 7, 159, 42, kChild | BS_GROUPBOX},
        {"Button", IDC_DBG_SERVER, "Enable tracing", 130, 19, 148, 10, kCheck},
        {"Button", IDC_DBG_SERVER_CONSOLE, "Log trace messages to the console", 130, 31, 148, 10, kCheck},
        {"Button", IDOK, "&Apply", 7, 177, 50, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", IDC_DBG_SAVE, "&Save", 63, 177, 50, 14, kTab},
        {"Button", IDC_DBG_HELP, "&Help", 119, 177, 50, 14, kTab},
        {"Button", IDCANCEL, "Cancel", 175, 177, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kDebugEntry(kDebug);

// Cancel is the only button, so the user can only give up waiting; when the wait ends normally,
// code has to close the dialog itself.
const TDialogResource kPolledProcess = {
    IDD_POLLED_PROCESS, "Waiting for completion...", 220, 70, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "IDI_WARNING", 7, 7, 21, 20, kChild | SS_ICON},
        {"Static", IDC_POLL_TEXT, "", 36, 7, 177, 32, kChild},
        {"Button", IDCANCEL, "Cancel", 85, 49, 50, 14, kTab | BS_DEFPUSHBUTTON},
    },
};
const TDialogTemplateEntry kPolledProcessEntry(kPolledProcess);

// IDCANCEL is the Delete button here, and it is also the default. Esc arrives as IDCANCEL too, so
// a handler cannot tell it from a click on Delete by the number alone. IDOK means Restore. Keep
// this mapping in mind when reading the dialog's result.
const TDialogResource kDocdbRecovery = {
    IDD_DOCDB_RECOVERY, "Document Database Recovery", 250, 84, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "IDI_WARNING", 7, 7, 21, 20, kChild | SS_ICON},
        {"Static", IDC_RECOVERY_TEXT, "", 36, 7, 207, 48, kChild},
        {"Button", IDOK, "&Restore", 36, 63, 56, 14, kTab},
        {"Button", IDCANCEL, "&Delete", 98, 63, 56, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", IDC_RECOVERY_HELP, "&Help", 160, 63, 56, 14, kTab},
    },
};
const TDialogTemplateEntry kDocdbRecoveryEntry(kDocdbRecovery);

// PUB and Group are independent check boxes, not radio buttons, so both or neither can be ticked.
// The port edit takes any characters and has to be parsed. The group box is only a frame, spanning
// 7 to 61 around the MPE rows at 19 and 40.
const TDialogResource kOptionServer = {
    IDD_OPTION_SERVER, "Configure Server Settings", 230, 126, "MS Sans Serif", 8,
    {
        {"Button", IDC_STATIC, "MPE Server Settings", 7, 7, 216, 54, kChild | BS_GROUPBOX},
        {"Static", IDC_STATIC, "MPE Server Name:", 14, 21, 70, 8, kChild},
        {"Edit", IDC_SRV_MPE_NAME, "", 88, 19, 128, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDC_SRV_PUB, "PUB Yarlomgr", 14, 40, 90, 10, kCheck},
        {"Button", IDC_SRV_GROUP, "Group Yarlomgr", 110, 40, 100, 10, kCheck},
        {"Static", IDC_STATIC, "HP-UX Port Number:", 7, 71, 78, 8, kChild},
        {"Edit", IDC_SRV_PORT, "", 88, 69, 50, 12, kTab | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "Connection Template:", 7, 89, 78, 8, kChild},
        {"Edit", IDC_SRV_TEMPLATE, "", 88, 87, 135, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDOK, "OK", 49, 106, 50, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", IDC_SRV_HELP, "Help", 105, 106, 50, 14, kTab},
        {"Button", IDCANCEL, "Cancel", 161, 106, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kOptionServerEntry(kOptionServer);

} // namespace

// Walks the table from the front and returns the first resource whose number matches. The pointer
// refers to a constant in this file, so the caller neither frees nor changes it.
const TDialogResource* FindPrefsDialogResource(UINT id)
{
    // Pages and standalone dialogs share this one list, so their numbers must all differ. A table
    // left out of it compiles but is not found by this lookup.
    static const TDialogResource* const kAll[] = {&kGeneral, &kSearchPage, &kDefaults, &kDocOptions,
                                                  &kDocInfo, &kTabs,   &kCOBX,     &kDebug,
                                                  &kPolledProcess, &kDocdbRecovery, &kOptionServer};
    for (const TDialogResource* r : kAll)
        if (r->id == id)
            return r;
    // Reached when no entry matches; null tells the caller that the number does not belong to this
    // group.
    return nullptr;
}
