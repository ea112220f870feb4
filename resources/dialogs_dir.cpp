// Dialog resources of the host directories: the directory browser and the progress monitor.
#include "resources/dialogs.h"

#include "platform/ui/dlgtemplates.h"

namespace {

using dialogstyle::kChild;
using dialogstyle::kTab;


// Layout tables for the host directory dialogs, with a lookup that finds one by its number. Each
// table gives number, caption, size, font and controls, and is followed by a template entry built
// from it. FindDirectoryDialogResource hands out pointers to these same tables, which last as long
// as the program. The order of controls in a table is also their tab order, so moving a row
// changes keyboard navigation. Control numbers need to be distinct only within one dialog, apart
// from labels numbered -1, which code cannot address.
const TDialogResource kProcessMonitor = {
    232, "", 186, 130, "MS Sans Serif", 8,
    {
        {"Static", 1244, "", 23, 14, 139, 30, kChild},
        {"Static", 1245, "", 23, 52, 140, 14, kChild},
        {"Button", IDCANCEL, "Cancel", 36, 94, 50, 14, kChild | WS_TABSTOP},
        {"Button", IDHELP, "&Help", 100, 94, 50, 14, kChild | WS_TABSTOP},
    },
};
// The entry stays below its table because objects at namespace scope in one file are constructed
// in order of definition, so the constructor receives a finished table.
const TDialogTemplateEntry kProcessMonitorEntry(kProcessMonitor);


// Close is 1101 rather than IDCANCEL, and Esc still arrives as IDCANCEL, so the two are separate
// commands. Static 1100 has plain WS_CHILD without WS_VISIBLE and stays hidden until code shows
// it. LBS_NOTIFY is what makes the list report selection changes and double-clicks.
const TDialogResource kDirectoryBrowser = {
    111, "", 330, 232, "MS Sans Serif", 8,
    {
        {"Static", -1, "File name:", 7, 8, 40, 8, kChild},
        {"Edit", 1099, "", 50, 6, 150, 12, kTab | ES_AUTOHSCROLL},
        {"Static", -1, "Wildcard:", 7, 24, 40, 8, kChild},
        {"Edit", 1014, "", 50, 22, 150, 12, kTab | ES_AUTOHSCROLL},
        {"Button", 1095, "&Open", 210, 6, 50, 14, kTab},
        {"Button", 1054, "&Directory", 270, 6, 50, 14, kTab},
        {"Button", 1001, "Read onl&y", 210, 24, 110, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", 1004, "Op&en a copy", 210, 36, 110, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", 1172, "Force &unnumbered", 210, 48, 110, 10, kTab | BS_AUTOCHECKBOX},
        {"Static", 1098, "", 7, 44, 195, 8, kChild},
        {"ListBox", 1053, "", 7, 74, 316, 130, kTab | LBS_NOTIFY},
        {"Button", 1097, "&Print", 7, 210, 50, 14, kTab},
        {"Button", 1096, "&Refresh", 65, 210, 50, 14, kTab},
        {"Button", 1173, "&Help", 215, 210, 50, 14, kTab},
        {"Button", 1101, "&Close", 273, 210, 50, 14, kTab},
        {"Static", 1100, "", 300, 44, 16, 16, WS_CHILD},
    },
};
const TDialogTemplateEntry kDirectoryBrowserEntry(kDirectoryBrowser);

// Tab goes from the file name through the four check boxes to Directory and only then to Save,
// because the rows are listed that way, although Save is drawn at the top.
const TDialogResource kHostSaveAs = {
    105, "Host Save As", 250, 130, "MS Sans Serif", 8,
    {
        {"Static", -1, "Connection:", 7, 8, 50, 8, kChild},
        {"Static", 1195, "", 60, 8, 120, 8, kChild},
        {"Static", -1, "Directory:", 7, 20, 50, 8, kChild},
        {"Static", 1113, "", 60, 20, 120, 8, kChild},
        {"Static", -1, "File name:", 7, 36, 50, 8, kChild},
        {"Edit", 1012, "", 60, 34, 120, 12, kTab | ES_AUTOHSCROLL},
        {"Button", 1013, "Overwrite if file already exists", 7, 54, 170, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", 1136, "Save as Yarlo workfile", 7, 68, 170, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", 1287, "Do not write Newline delimiters", 7, 82, 170, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", 1288, "Fixed-length records", 7, 96, 170, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", 1054, "&Directory", 190, 34, 50, 14, kTab},
        {"Button", IDOK, "&Save", 190, 6, 50, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", 1173, "&Help", 190, 94, 50, 14, kTab},
        {"Button", IDCANCEL, "Cancel", 190, 110, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kHostSaveAsEntry(kHostSaveAs);

// A combo box's height includes its dropped list, so 100 is not the closed height. CBS_SORT on
// 1049 reorders its entries, so an index there need not match insertion order; 1142 has no such
// style and keeps it.
const TDialogResource kNewRemote = {
    106, "New Host File", 236, 100, "MS Sans Serif", 8,
    {
        {"Static", -1, "Connection:", 7, 9, 45, 8, kChild},
        {"ComboBox", 1049, "", 55, 7, 110, 100, kTab | CBS_DROPDOWNLIST | CBS_SORT},
        {"Button", 1085, "&Create...", 172, 6, 56, 14, kTab},
        {"Static", 1050, "", 55, 23, 110, 8, kChild},
        {"Static", -1, "Record length:", 7, 40, 55, 8, kChild},
        {"Edit", 1143, "", 65, 38, 40, 12, kTab | ES_AUTOHSCROLL},
        {"Static", -1, "Language:", 7, 58, 45, 8, kChild},
        {"ComboBox", 1142, "", 65, 56, 100, 100, kTab | CBS_DROPDOWNLIST},
        {"Button", IDOK, "&New", 7, 80, 50, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", 1173, "&Help", 93, 80, 50, 14, kTab},
        {"Button", IDCANCEL, "Cancel", 178, 80, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kNewRemoteEntry(kNewRemote);

// WS_GROUP on All starts the radio group and WS_GROUP on 1104 ends it, so All and Selection clear
// each other. The group boxes are only frames placed by coordinates: Print Range spans 26 to 64
// and holds the radio buttons at 38 and 50.
const TDialogResource kHostPrint = {
    182, "Print on Host", 230, 120, "MS Sans Serif", 8,
    {
        {"Static", -1, "Host Device Name", 7, 9, 65, 8, kChild},
        {"Edit", 1171, "", 75, 7, 90, 12, kTab | ES_AUTOHSCROLL},
        {"Button", -1, "Print Range", 7, 26, 158, 38, kChild | BS_GROUPBOX},
        {"Button", 1036, "&All", 15, 38, 60, 10, kTab | BS_AUTORADIOBUTTON | WS_GROUP},
        {"Button", 1167, "&Selection", 15, 50, 60, 10, kChild | BS_AUTORADIOBUTTON},
        {"Button", -1, "Format", 7, 68, 158, 40, kChild | BS_GROUPBOX},
        {"Button", 1104, "Print host line numbers", 15, 80, 140, 10, kTab | BS_AUTOCHECKBOX | WS_GROUP},
        {"Button", 1170, "Shift listing four columns", 15, 92, 140, 10, kTab | BS_AUTOCHECKBOX},
        {"Button", IDOK, "OK", 173, 6, 50, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", 1173, "&Help", 173, 24, 50, 14, kTab},
        {"Button", IDCANCEL, "Cancel", 173, 42, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kHostPrintEntry(kHostPrint);

// With SS_ICON the text names an icon and is not shown as words. Static 1056 starts blank, so the
// message must be set at run time.
const TDialogResource kForceClose = {
    176, "Force Close", 230, 80, "MS Sans Serif", 8,
    {
        {"Static", -1, "IDI_WARNING", 10, 10, 20, 20, kChild | SS_ICON},
        {"Static", 1056, "", 40, 10, 180, 40, kChild},
        {"Button", IDOK, "OK", 33, 58, 50, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", 1173, "&Help", 90, 58, 50, 14, kTab},
        {"Button", IDCANCEL, "Cancel", 147, 58, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kForceCloseEntry(kForceClose);

// Neither edit has ES_NUMBER, so the port arrives as free text.
const TDialogResource kHostInfo = {
    103, "Host Information", 200, 70, "MS Sans Serif", 8,
    {
        {"Static", -1, "Host name:", 7, 9, 40, 8, kChild},
        {"Edit", 1002, "", 50, 7, 85, 12, kTab | ES_AUTOHSCROLL},
        {"Static", -1, "Port:", 7, 27, 40, 8, kChild},
        {"Edit", 1003, "", 50, 25, 40, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDOK, "OK", 143, 6, 50, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", 1173, "&Help", 143, 24, 50, 14, kTab},
        {"Button", IDCANCEL, "Cancel", 143, 42, 50, 14, kTab},
    },
};
const TDialogTemplateEntry kHostInfoEntry(kHostInfo);

} // namespace

// Scans the table in order and returns the first match; the caller gets a pointer to a shared
// constant and must not free it.
const TDialogResource* FindDirectoryDialogResource(UINT id)
{
    // A dialog missing from this list cannot be found here even if its table and entry exist
    // above.
    static const TDialogResource* const kAll[] = {&kProcessMonitor, &kDirectoryBrowser, &kHostSaveAs, &kNewRemote,
                                                 &kHostPrint,      &kForceClose,       &kHostInfo};
    for (const TDialogResource* r : kAll)
        if (r->id == id)
            return r;
    return nullptr;
}
