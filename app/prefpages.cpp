// The preference sheet's General, Searching and Defaults pages and the debug dialog.
#include "app/prefpages.h"

#include "app/colorcust.h"
#include "app/tarnvaleapp.h"
#include "platform/ui/commdlg.h"
#include "resources/dialogs_prefs.h"
#include "resources/strings.h"
#include "documents/decorator.h"

namespace {

// Ids in the string table, from which LoadResourceText fetches the texts at run time; the first
// three are the page captions.
const UINT kStrGeneral = 338;
const UINT kStrSearching = 339;
const UINT kStrDefaults = 340;
const UINT kStrScriptFolderTitle = 404;     // "Select a user script directory"
const UINT kStrLanguageFolderTitle = 455;   // "Select a directory for language descriptions"
const UINT kStrDatabaseFolderTitle = 469;   // "Select a directory path for the document database"

} // namespace

// --- General ------------------------------------------------------------------------------------

CGeneralPrefsPage::CGeneralPrefsPage() : CPropertyPage(FindPrefsDialogResource(IDD_GENERAL_PREFS))
{
    SetCaption(LoadResourceText(kStrGeneral));
}

BOOL CGeneralPrefsPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    // Each dependent control opens greyed when its option is off: the interval without autosave,
    // the memory limit without local loading, the alert without parenthesis matching.
    EnableDlgItem(IDC_GEN_AUTOSAVE_INTERVAL, fAutoSave != 0);
    EnableDlgItem(IDC_GEN_MEMORY_LIMIT, fLoadLocalFiles != 0);
    EnableDlgItem(IDC_GEN_ALERT, fMatchParens != 0);
    return TRUE;
}

// One list serves both directions: it fills the controls from the members or, when saving, reads
// them back and checks the ranges. Each DDV line directly follows the DDX line of its field,
// because MFC ties a failed check to the control exchanged last.
void CGeneralPrefsPage::DoDataExchange(CDataExchange* dx)
{
    DDX_Check(dx, IDC_GEN_AUTOPOST, fAutoPostWorkfiles);
    DDX_Check(dx, IDC_GEN_UNDEFINED_CARET, fUndefinedCaretOK);
    DDX_Check(dx, IDC_GEN_TIMESTAMPS, fCheckServerTimestamps);
    DDX_Check(dx, IDC_GEN_LIVE_SCROLLING, fLiveScrolling);
    DDX_Check(dx, IDC_GEN_LOAD_LOCAL, fLoadLocalFiles);
    DDX_Check(dx, IDC_GEN_RELEASE_ON_CLOSE, fReleaseOnClose);
    DDX_Check(dx, IDC_GEN_AUTOSAVE, fAutoSave);
    DDX_Check(dx, IDC_GEN_CARET_POS, fCaretPos);
    DDX_Check(dx, IDC_GEN_BALANCE, fMatchParens);
    // This is the box as shown. After matching is switched off it saves 0, while
    // fStoredAudibleWarning still holds the user's choice.
    DDX_Check(dx, IDC_GEN_ALERT, fAudibleWarning);
    DDX_Check(dx, IDC_GEN_WORD_SPACES, fWordSelectionSpaces);
    DDX_Text(dx, IDC_GEN_SCRIPT_DIR, fUserScriptDirectory);
    DDX_Text(dx, IDC_GEN_LANGUAGE_DIR, fUserLanguageDirectory);
    DDX_Text(dx, IDC_GEN_AUTOSAVE_INTERVAL, fAutoSaveInterval);
    DDV_MinMaxLong(dx, fAutoSaveInterval, 0, 1440);
    DDX_Text(dx, IDC_GEN_MEMORY_LIMIT, fLocalFileMemoryLimit);
    // The check is not tied to fLoadLocalFiles, so the value must lie within 32 to 4096 even while
    // its field is greyed.
    DDV_MinMaxLong(dx, fLocalFileMemoryLimit, 32, 4096);
    DDX_Text(dx, IDC_GEN_LIST_LENGTH, fMaxItemsInLists);
    DDV_MinMaxLong(dx, fMaxItemsInLists, 5, 50);
    if (dx->m_bSaveAndValidate) {
        fWheelScrollQuantum = SliderGetPos(IDC_GEN_WHEEL);
    } else {
        // The range is set before the position, since a slider limits a position to the range it
        // has at that moment.
        SliderSetRange(IDC_GEN_WHEEL, 1, 6);
        SliderSetPos(IDC_GEN_WHEEL, static_cast<int>(fWheelScrollQuantum));
    }
}

BOOL CGeneralPrefsPage::OnControlNotify(UINT id, UINT code)
{
    if (code != BN_CLICKED)
        return CPropertyPage::OnControlNotify(id, code);
    switch (id) {
    case IDC_GEN_AUTOSAVE:
        // The box is read directly rather than through UpdateData(TRUE), which would run the range
        // checks of the whole page on a mere click.
        fAutoSave = IsDlgButtonChecked(IDC_GEN_AUTOSAVE) ? 1 : 0;
        EnableDlgItem(IDC_GEN_AUTOSAVE_INTERVAL, fAutoSave != 0);
        // The focus moves only when the option was just switched on; a disabled field could not
        // take it.
        if (fAutoSave)
            GotoDlgCtrl(IDC_GEN_AUTOSAVE_INTERVAL);
        return TRUE;
    case IDC_GEN_LOAD_LOCAL:
        fLoadLocalFiles = IsDlgButtonChecked(IDC_GEN_LOAD_LOCAL) ? 1 : 0;
        EnableDlgItem(IDC_GEN_MEMORY_LIMIT, fLoadLocalFiles != 0);
        return TRUE;
    case IDC_GEN_BALANCE:
        // Switching matching off clears and greys the alert; switching it on brings the remembered
        // choice back. With fStoredAudibleWarning at 1, off and on again goes from checked to
        // unchecked and back to checked.
        if (IsDlgButtonChecked(IDC_GEN_BALANCE)) {
            EnableDlgItem(IDC_GEN_ALERT, TRUE);
            CheckDlgButton(IDC_GEN_ALERT, fStoredAudibleWarning ? BST_CHECKED : BST_UNCHECKED);
        } else {
            CheckDlgButton(IDC_GEN_ALERT, BST_UNCHECKED);
            EnableDlgItem(IDC_GEN_ALERT, FALSE);
        }
        return TRUE;
    case IDC_GEN_ALERT:
        // The choice is kept apart from the box, because switching matching off clears the box.
        fStoredAudibleWarning = IsDlgButtonChecked(IDC_GEN_ALERT) ? 1 : 0;
        return TRUE;
    case IDC_GEN_SCRIPT_DIR_CHANGE:
        ChangeFolder(kStrScriptFolderTitle, fUserScriptDirectory, IDC_GEN_SCRIPT_DIR);
        return TRUE;
    case IDC_GEN_LANGUAGE_DIR_CHANGE:
        ChangeFolder(kStrLanguageFolderTitle, fUserLanguageDirectory, IDC_GEN_LANGUAGE_DIR);
        return TRUE;
    case IDC_GEN_DIRECTORY_FONT: {
        // CF_INITTOLOGFONTSTRUCT makes the font dialog open on the font passed in. It is given
        // only when fHasDirectoryFont says there is one, as the structure starts out zeroed.
        CFontDialog dialog(&fDirectoryFont,
                           CF_SCREENFONTS | CF_NOSIMULATIONS | (fHasDirectoryFont ? CF_INITTOLOGFONTSTRUCT : 0), this);
        if (dialog.DoModal() == IDOK) {
            fDirectoryFont = dialog.m_lf;
            fDirectoryFontChanged = TRUE;
        }
        return TRUE;
    }
    case IDC_GEN_COLOR_SCHEMES:
        ChooseColorScheme();
        return TRUE;
    default: return CPropertyPage::OnControlNotify(id, code);
    }
}

// The caller passes the member to change and the control that shows it. Browsing works on a copy,
// so a cancel or an empty answer leaves both as they were.
void CGeneralPrefsPage::ChangeFolder(UINT titleId, CString& folder, int label)
{
    CString chosen = folder;
    if (BrowseForFolder(LoadResourceText(titleId), chosen, this) != IDOK || chosen.IsEmpty())
        return;
    folder = chosen;
    // The control has to follow the member: on saving, DDX_Text reads this control back into the
    // same member, and an old text there would undo the choice.
    SetDlgItemText(label, folder);
}

// Opens the customizer on the default scheme and makes the scheme it ends with the new default, by
// name. The name goes straight to the application, which writes it to the INI file, so cancelling
// the sheet afterwards does not take it back.
void CGeneralPrefsPage::ChooseColorScheme()
{
    CTarnvaleApp& app = GetTarnvaleApp();
    CDecorator scheme;
    scheme.SetFromString(app.GetColorSchemeFromName(app.GetDefaultColorSchemeName()));
    CColorCustomizer customizer(this);
    customizer.SetDecorator(scheme);
    if (customizer.DoModal() == IDOK && customizer.GetDecorator())
        app.SetDefaultColorSchemeName(customizer.GetDecorator()->GetName());
}

void CGeneralPrefsPage::OnHelp() { GetTarnvaleApp().GetContextHelp("thegeneraltab"); }

// --- Searching ----------------------------------------------------------------------------------

CSearchPrefsPage::CSearchPrefsPage() : CPropertyPage(FindPrefsDialogResource(IDD_SEARCH_PREFS))
{
    SetCaption(LoadResourceText(kStrSearching));
}

void CSearchPrefsPage::DoDataExchange(CDataExchange* dx)
{
    // DDX_Check also carries the third state of a check box, the value 2. Start-up defaults for
    // the first three members are 2, and 0 for fAutoPushOnFind.
    DDX_Check(dx, IDC_SRCH_IGNORE_CASE, fIgnoreCase);
    DDX_Check(dx, IDC_SRCH_ENTIRE_FILE, fSearchEntireFile);
    DDX_Check(dx, IDC_SRCH_SMART, fSmartSearch);
    DDX_Check(dx, IDC_SRCH_SAVE_POSITION, fAutoPushOnFind);
}

void CSearchPrefsPage::OnHelp() { GetTarnvaleApp().GetContextHelp("thesearchingtab"); }

// --- Defaults -----------------------------------------------------------------------------------

CDefaultPrefsPage::CDefaultPrefsPage() : CPropertyPage(FindPrefsDialogResource(IDD_DEFAULT_PREFS))
{
    SetCaption(LoadResourceText(kStrDefaults));
}

// Only the check boxes are exchanged. The font and the database folder change in OnControlNotify,
// when their own dialogs end with OK.
void CDefaultPrefsPage::DoDataExchange(CDataExchange* dx)
{
    DDX_Check(dx, IDC_DEF_RULER, fRulerBar);
    DDX_Check(dx, IDC_DEF_INVISIBLES, fShowInvisibles);
    DDX_Check(dx, IDC_DEF_AUTOINDENT, fAutoindent);
}

BOOL CDefaultPrefsPage::OnControlNotify(UINT id, UINT code)
{
    if (code == BN_CLICKED && id == IDC_DEF_FONT) {
        // Unlike the directory font, this one is limited to fixed-pitch faces. The dialog opens on
        // fFont only when fFontSet is on.
        CFontDialog dialog(&fFont,
                           CF_SCREENFONTS | CF_FIXEDPITCHONLY | CF_NOSIMULATIONS | (fFontSet ? CF_INITTOLOGFONTSTRUCT : 0),
                           this);
        if (dialog.DoModal() == IDOK) {
            fFont = dialog.m_lf;
            fFontChanged = TRUE;
        }
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDC_DEF_DATABASE_DIR_CHANGE) {
        // Browsing works on a copy, so a cancel leaves the member and its label unchanged.
        CString chosen = fDatabaseDirectory;
        if (BrowseForFolder(LoadResourceText(kStrDatabaseFolderTitle), chosen, this) == IDOK) {
            fDatabaseDirectory = chosen;
            SetDlgItemText(IDC_DEF_DATABASE_DIR, chosen);
        }
        return TRUE;
    }
    return CPropertyPage::OnControlNotify(id, code);
}

void CDefaultPrefsPage::OnHelp() { GetTarnvaleApp().GetContextHelp("thedefaultstab"); }

// --- Debug dialog -------------------------------------------------------------------------------

CDebugDialog::CDebugDialog() : CDialog(FindPrefsDialogResource(IDD_DEBUG)) {}

BOOL CDebugDialog::OnInitDialog()
{
    // Nothing on this system listens to an IDE window: the switch stays off.
    fTraceToIDE = 0;
    // The base class fills the controls from the members, so the reset above has to come first for
    // the box to show it.
    CDialog::OnInitDialog();
    EnableDlgItem(IDC_DBG_TO_IDE, FALSE);
    EnableDlgItem(IDC_DBG_SERVER_CONSOLE, fTraceServer != 0);
    return TRUE;
}

void CDebugDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Check(dx, IDC_DBG_CACHE, fTraceCacheManagement);
    DDX_Check(dx, IDC_DBG_EDITOR_VIEW, fTraceEditorView);
    DDX_Check(dx, IDC_DBG_OUT_BUFFERS, fTraceOutgoingBuffers);
    DDX_Check(dx, IDC_DBG_IN_BUFFERS, fTraceIncomingBuffers);
    DDX_Check(dx, IDC_DBG_RORUD, fTraceRorudManagement);
    DDX_Check(dx, IDC_DBG_IN_MESSAGES, fTraceIncomingMessages);
    DDX_Check(dx, IDC_DBG_OUT_MESSAGES, fTraceOutgoingMessages);
    DDX_Check(dx, IDC_DBG_WINDOW_CONTROL, fTraceWindowControl);
    DDX_Check(dx, IDC_DBG_FORCE_FLUSH, fForceFlush);
    DDX_Text(dx, IDC_DBG_FILE, fTraceFile);
    DDX_Check(dx, IDC_DBG_TO_IDE, fTraceToIDE);
    DDX_Check(dx, IDC_DBG_SERVER, fTraceServer);
    DDX_Check(dx, IDC_DBG_SERVER_CONSOLE, fTraceServerLogConsole);
    DDX_Text(dx, IDC_DBG_QUALITY, fCommQualityPercent);
    // A value outside 0 to 100 makes UpdateData(TRUE) fail, and Save then keeps the dialog open.
    DDV_MinMaxLong(dx, fCommQualityPercent, 0, 100);
}

BOOL CDebugDialog::OnControlNotify(UINT id, UINT code)
{
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_DBG_SERVER:
            // The console box depends on server tracing. Unlike the alert on the General page its
            // state is not remembered: switching tracing off and on again leaves it unchecked.
            if (IsDlgButtonChecked(IDC_DBG_SERVER)) {
                EnableDlgItem(IDC_DBG_SERVER_CONSOLE, TRUE);
            } else {
                CheckDlgButton(IDC_DBG_SERVER_CONSOLE, BST_UNCHECKED);
                EnableDlgItem(IDC_DBG_SERVER_CONSOLE, FALSE);
            }
            return TRUE;
        case IDC_DBG_SAVE:
            // EndDialog does not read the controls, so UpdateData must bring the values into the
            // members first. The dialog ends with the button's own id, which lets the caller tell
            // Save from Apply.
            if (UpdateData(TRUE))
                EndDialog(IDC_DBG_SAVE);
            return TRUE;
        case IDC_DBG_HELP: GetTarnvaleApp().GetContextHelp("gettingatrace"); return TRUE;
        // Other buttons, OK and Cancel among them, leave the switch and go to the base class.
        default: break;
        }
    }
    return CDialog::OnControlNotify(id, code);
}
