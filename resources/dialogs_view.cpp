// Dialog resources of the editor view: the colour customizer.
#include "resources/dialogs.h"

#include "platform/ui/dlgtemplates.h"

namespace {

using dialogstyle::kChild;
using dialogstyle::kTab;


// The colour buttons in two columns, each with its label to the right; the three for selected
// text, selected background and special 1 are hidden by the dialog. Duplicate is hidden and
// disabled.
const TDialogResource kColorCustomizer = {
    IDD_COLOR_CUSTOMIZER, "Color Customization", 334, 196, "MS Sans Serif", 8,
    {
        {"Static", IDC_STATIC, "Color schemes:", 7, 7, 110, 8, kChild},
        {"ListBox", IDC_COLOR_SCHEMES, "", 7, 18, 110, 112, kTab | LBS_SORT | LBS_NOTIFY},
        {"Static", IDC_STATIC, "Name:", 7, 135, 110, 8, kChild},
        {"Edit", IDC_COLOR_SCHEME_NAME, "", 7, 145, 110, 12, kTab | ES_AUTOHSCROLL},
        {"Button", IDC_COLOR_SAVE, "Save", 7, 162, 52, 14, kTab},
        {"Button", IDC_COLOR_DELETE, "Delete", 65, 162, 52, 14, kTab},
        {"Button", IDC_COLOR_DUPLICATE, "Duplicate", 7, 178, 52, 14, WS_CHILD | WS_TABSTOP | WS_DISABLED},

        {"Button", 1288, "", 130, 10, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Normal text", 158, 10, 62, 14, kChild},
        {"Button", 1290, "", 130, 30, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Background", 158, 30, 62, 14, kChild},
        {"Button", 1294, "", 130, 50, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Invisible\nmarker", 158, 48, 62, 18, kChild},
        {"Button", 1289, "", 130, 70, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Guides", 158, 70, 62, 14, kChild},
        {"Button", 1293, "", 130, 90, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Pane border", 158, 90, 62, 14, kChild},
        {"Button", 1292, "", 130, 110, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Split box", 158, 110, 62, 14, kChild},
        {"Button", 1291, "", 130, 130, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Tag\nbackground", 158, 128, 62, 18, kChild},

        {"Button", 1295, "", 224, 10, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Margin\nbackground", 252, 8, 76, 18, kChild},
        {"Button", 1266, "", 224, 30, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Caret", 252, 30, 76, 14, kChild},
        {"Button", 1276, "", 224, 50, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Attention Highlight", 252, 48, 76, 18, kChild},
        {"Button", 1279, "", 224, 70, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Comments", 252, 70, 76, 14, kChild},
        {"Button", 1278, "", 224, 90, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Quotes", 252, 90, 76, 14, kChild},
        {"Button", 1282, "", 224, 110, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_STATIC, "Keywords", 252, 110, 76, 14, kChild},
        {"Button", 1281, "", 224, 130, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_COLOR_LABEL_SELECTED_TEXT, "Selected Text", 252, 130, 76, 14, kChild},
        {"Button", 1275, "", 224, 150, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_COLOR_LABEL_SELECTED_BACKGROUND, "Selected Background", 252, 148, 76, 18, kChild},
        {"Button", 1280, "", 130, 150, 24, 14, kTab | BS_OWNERDRAW},
        {"Static", IDC_COLOR_LABEL_SPECIAL, "Special 1", 158, 150, 62, 14, kChild},

        {"Button", IDC_COLOR_SELECT, "Select", 216, 175, 52, 14, kTab | BS_DEFPUSHBUTTON},
        {"Button", IDCANCEL, "Cancel", 274, 175, 52, 14, kTab},
    },
};
// Stands below kColorCustomizer because namespace-level objects of one file are initialised in the
// order they are written, so the table is complete when the entry's constructor receives it. In
// the table, the order of the lines is also the Tab order: the scheme list, name and scheme
// buttons come first, then the left colour column from top to bottom, then the right one, and
// Select and Cancel last. The button of Special 1 stands in the left column (x 130) but is listed
// after the right one, so the Tab order would reach it there.
const TDialogTemplateEntry kColorCustomizerEntry(kColorCustomizer);

} // namespace

// Looks up the one dialog of this file. Any other number gives null, so a caller can go on to ask
// another table, and must test the result before using it. The pointer refers to a static object:
// the caller does not own it, and it stays valid until the program ends.
const TDialogResource* FindViewDialogResource(UINT id)
{
    // A second dialog in this file would need its own case here as well as its own entry object
    // above; with this single comparison it would otherwise stay unknown to the look-up.
    return id == IDD_COLOR_CUSTOMIZER ? &kColorCustomizer : nullptr;
}
