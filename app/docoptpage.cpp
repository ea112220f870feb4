// The document options page: record length, language or line termination, the four editing
// switches, font and colour scheme, with the count of changed settings that drives Apply.
#include "app/docoptpage.h"

#include "app/cobxpage.h"
#include "app/coloriter.h"
#include "app/colorcust.h"
#include "app/tarnvaleapp.h"
#include "documents/tarnedoc.h"
#include "platform/ui/cdc.h"
#include "platform/ui/commdlg.h"
#include "resources/dialogs_prefs.h"
#include "resources/strings.h"
#include "documents/decorator.h"
#include "documents/language.h"

namespace {

// Edits a document's options, or the defaults in preference mode, in fields that stay on the page
// until OnApply hands it to the apply target. OnInitDialog picks the controls for the mode: a
// scheme list or the font and colour buttons, and a language list or a line termination list.
// OnControlNotify sends each change to a handler that updates the field, compares it with its
// initial copy where it has one, and calls Count, which switches Apply on or off. OnApply makes
// the current values the new initial ones and clears the count.
const UINT kStrDos = 439;         // "DOS (cr/lf)"
const UINT kStrMac = 440;         // "Macintosh (cr)"
const UINT kStrUnix = 441;        // "Unix (lf)"
// Upper limit for both the dialog's range check and a width taken over in LanguageChosen.
constexpr long kMaxRecordLength = 8172;
constexpr long kDataListLength = 256;

// The language list and the record length box as CLanguage's helpers reach them.
struct TComboOf {
    // Holds only a reference and a control id, so it must not outlive the dialog. Each call goes
    // straight to the control, and two adapters for one id see the same box.
    CDialog& dialog;
    int id;
    void ResetContent() { dialog.ComboResetContent(id); }
    int AddString(const char* text) { return dialog.ComboAddString(id, text); }
    void SetItemData(int index, uintptr_t data) { dialog.ComboSetItemData(id, index, data); }
    int GetCount() const { return dialog.ComboGetCount(id); }
    uintptr_t GetItemData(int index) const { return dialog.ComboGetItemData(id, index); }
    void SetCurSel(int index) { dialog.ComboSetCurSel(id, index); }
    int GetCurSel() const { return dialog.ComboGetCurSel(id); }
};

struct TEditOf {
    CDialog& dialog;
    int id;
    void SetWindowText(const char* text) { dialog.SetDlgItemText(id, text); }
    void EnableWindow(BOOL enable) { dialog.EnableDlgItem(id, enable); }
};

} // namespace

CDocOptionsPropertyPage::CDocOptionsPropertyPage() : CDocOptionsPageBase(FindPrefsDialogResource(IDD_DOC_OPTIONS)) {}

CDocOptionsPropertyPage::~CDocOptionsPropertyPage() = default;

BOOL CDocOptionsPropertyPage::OnInitDialog()
{
    // The scheme list is filled before the base class runs its own initialization, and takes the
    // place of the font and colour buttons.
    if (fPreferenceMode) {
        ShowDlgItem(IDC_OPT_FONT, FALSE);
        ShowDlgItem(IDC_OPT_AUTOINDENT, FALSE);
        ShowDlgItem(IDC_OPT_COLOR, FALSE);
        ShowDlgItem(IDC_OPT_COLORS_LABEL, TRUE);
        ShowDlgItem(IDC_OPT_COLORS, TRUE);
        ComboResetContent(IDC_OPT_COLORS);
        fSchemeKeys.clear();
        CColorIterator schemes(GetTarnvaleApp());
        CString key, name, text;
        while (schemes.GetNextColor(key, name, text)) {
            const int index = ComboAddString(IDC_OPT_COLORS, name);
            // An entry that could not be added gets no key either, or every later key would be off
            // by one.
            if (index < 0)
                continue;
            // The key goes in at the place the box reports, which keeps fSchemeKeys parallel to
            // the list even if the box sorts. If "Green" lands at index 1 between "Blue" and
            // "Red", its key is inserted at index 1 too.
            fSchemeKeys.insert(fSchemeKeys.begin() + index, key);
        }
        // No entry is shown chosen when the defaults name no scheme the list has.
        ComboSetCurSel(IDC_OPT_COLORS, -1);
        for (size_t i = 0; i < fSchemeKeys.size(); ++i)
            if (fSchemeKeys[i].CompareNoCase(fSchemeName) == 0)
                ComboSetCurSel(IDC_OPT_COLORS, static_cast<int>(i));
    }
    // The boxes get their values first, so that the language can lock the record length.
    CPropertyPage::OnInitDialog();
    if (fLanguageMode) {
        FillLanguageList();
        LockRecordLength();
        ShowDlgItem(IDC_OPT_LINE_TERM_LABEL, FALSE);
        ShowDlgItem(IDC_OPT_LINE_TERM, FALSE);
    } else {
        ShowDlgItem(IDC_OPT_LANGUAGE, FALSE);
        ShowDlgItem(IDC_OPT_LANGUAGE_LABEL, FALSE);
        ShowDlgItem(IDC_OPT_LINE_TERM_LABEL, TRUE);
        ShowDlgItem(IDC_OPT_LINE_TERM, TRUE);
        ComboResetContent(IDC_OPT_LINE_TERM);
        // The stored codes differ from the list positions, so each entry carries its code as item
        // data.
        const std::pair<UINT, long> entries[] = {{kStrDos, 1}, {kStrMac, 2}, {kStrUnix, 0}};
        for (const auto& [text, value] : entries)
            ComboSetItemData(IDC_OPT_LINE_TERM, ComboAddString(IDC_OPT_LINE_TERM, LoadResourceText(text)), static_cast<DWORD_PTR>(value));
        // Turns the code into a position in the order above: 0 is the third entry, 2 the second,
        // and 1 or any other value the first. Reordering the entries means changing this line too.
        ComboSetCurSel(IDC_OPT_LINE_TERM, fLineTermination == 0 ? 2 : fLineTermination == 2 ? 1 : 0);
    }
    // The choice handlers measure against these copies, so they are taken before the user can
    // change anything.
    fInitialSchemeName = fSchemeName;
    fInitialLineTermination = fLineTermination;
    fInitialLanguage = fLanguage;
    return TRUE;
}

void CDocOptionsPropertyPage::FillLanguageList()
{
    TComboOf combo{*this, IDC_OPT_LANGUAGE};
    // The last argument is true only above the limit: 256 gives false, 257 gives true.
    CLanguage::PopulateLanguageComboBox(combo, static_cast<int>(fLanguage), fMaximumRecordLength > kDataListLength);
    if (ComboGetCurSel(IDC_OPT_LANGUAGE) == CB_ERR) {
        // A code the list does not know is shown as it is, so that OK keeps it.
        CString shown = CLanguage::LanguageName(static_cast<int>(fLanguage));
        // A code without a name is shown in digits, so 42 appears as "42".
        if (shown.IsEmpty())
            shown.Format("%ld", fLanguage);
        const int index = ComboAddString(IDC_OPT_LANGUAGE, shown);
        // The code travels as item data, and DoDataExchange reads the same number back if the
        // entry stays chosen.
        ComboSetItemData(IDC_OPT_LANGUAGE, index, static_cast<DWORD_PTR>(fLanguage));
        ComboSetCurSel(IDC_OPT_LANGUAGE, index);
    }
}

// Lets CLanguage set the text of the record length box and enable or disable it to suit the chosen
// language. It runs once at the start and again after each language choice.
void CDocOptionsPropertyPage::LockRecordLength()
{
    TComboOf combo{*this, IDC_OPT_LANGUAGE};
    TEditOf edit{*this, IDC_OPT_RECORD_LENGTH};
    CLanguage::HandleLangAndRecordModifications(edit, combo);
}

void CDocOptionsPropertyPage::DoDataExchange(CDataExchange* dx)
{
    DDX_Check(dx, IDC_OPT_SPACES_FOR_TABS, fUseSpacesForTabs);
    DDX_Check(dx, IDC_OPT_DETABBED, fDisplayDetabbedColumn);
    DDX_Check(dx, IDC_OPT_TRAILING, fPreserveTrailingBlanks);
    DDX_Check(dx, IDC_OPT_AUTOINDENT, fAutoindent);
    DDX_Text(dx, IDC_OPT_RECORD_LENGTH, fRecordLength);
    // The range check belongs directly after the exchange of its own field, since by MFC
    // convention it applies to the control exchanged last.
    DDV_MinMaxLong(dx, fRecordLength, 1, kMaxRecordLength);
    // When loading, the lists are left alone, because OnInitDialog fills them and sets their
    // selection. When saving, only the list of the current mode is read, and no selection leaves
    // the field as it was.
    if (!dx->m_bSaveAndValidate)
        return;
    if (fLanguageMode) {
        const int selected = ComboGetCurSel(IDC_OPT_LANGUAGE);
        // Going through the signed pointer-sized type brings a negative code back unchanged.
        if (selected != CB_ERR)
            fLanguage = static_cast<long>(static_cast<intptr_t>(ComboGetItemData(IDC_OPT_LANGUAGE, selected)));
    } else {
        const int selected = ComboGetCurSel(IDC_OPT_LINE_TERM);
        if (selected != CB_ERR)
            fLineTermination = static_cast<long>(ComboGetItemData(IDC_OPT_LINE_TERM, selected));
    }
}

// True means a setting went back to its initial value and takes one off; false adds one. Ticking a
// box that began clear gives 1 and enables Apply, and clearing it again gives 0 and disables it.
void CDocOptionsPropertyPage::Count(bool backToInitial)
{
    fChangeCount += backToInitial ? -1 : 1;
    SetModified(fChangeCount > 0);
}

// The field leads and the box follows: the field is flipped, then the box is drawn from it. With
// only two states, each click either leaves the initial value or returns to it.
void CDocOptionsPropertyPage::CheckBoxClicked(int id, int& value, int initial)
{
    value = value ? 0 : 1;
    CheckDlgButton(id, value ? BST_CHECKED : BST_UNCHECKED);
    Count(value == initial);
}

void CDocOptionsPropertyPage::LanguageChosen()
{
    // Must come first, because the record length is read from the box further down, after the
    // language may have rewritten it.
    LockRecordLength();
    const int selected = ComboGetCurSel(IDC_OPT_LANGUAGE);
    if (selected == CB_ERR)
        return;
    const long chosen = static_cast<long>(static_cast<intptr_t>(ComboGetItemData(IDC_OPT_LANGUAGE, selected)));
    // Choosing the initial language while it is already current leaves the count alone. From an
    // initial 3, choosing 5 adds one and going back to 3 takes it off.
    if (fLanguage != fInitialLanguage || chosen != fInitialLanguage)
        Count(chosen == fInitialLanguage);
    fLanguage = chosen;
    // A width the language imposes is the page's record length from now on.
    CString shown = GetDlgItemText(IDC_OPT_RECORD_LENGTH);
    char* end = nullptr;
    const long length = std::strtol(shown, &end, 10);
    // The whole text must be a number in range. "80x" stops at the x, and an empty box gives 0, so
    // both leave the record length as it was.
    if (end && *end == '\0' && length >= 1 && length <= kMaxRecordLength)
        fRecordLength = length;
    // The other page is optional, and is enabled only for this one language.
    if (fCOBXPage)
        fCOBXPage->Enable(chosen == kLanguageCOBX);
}

void CDocOptionsPropertyPage::SchemeChosen()
{
    const int selected = ComboGetCurSel(IDC_OPT_COLORS);
    // The position indexes fSchemeKeys, so it is checked against that list as well.
    if (selected == CB_ERR || static_cast<size_t>(selected) >= fSchemeKeys.size())
        return;
    const CString chosen = fSchemeKeys[static_cast<size_t>(selected)];
    // Both names are keys, compared without regard to case. Returning to the initial scheme takes
    // one off, a scheme that is neither initial nor current adds one, and choosing the current one
    // again changes nothing.
    if (fSchemeName.CompareNoCase(fInitialSchemeName) != 0 && chosen.CompareNoCase(fInitialSchemeName) == 0)
        Count(true);
    else if (chosen.CompareNoCase(fInitialSchemeName) != 0 && chosen.CompareNoCase(fSchemeName) != 0)
        Count(false);
    fSchemeName = chosen;
}

void CDocOptionsPropertyPage::LineTerminationChosen()
{
    const int selected = ComboGetCurSel(IDC_OPT_LINE_TERM);
    if (selected == CB_ERR)
        return;
    // The item data is the stored code, not the position in the list.
    const long chosen = static_cast<long>(ComboGetItemData(IDC_OPT_LINE_TERM, selected));
    if (fLineTermination != fInitialLineTermination || chosen != fInitialLineTermination)
        Count(chosen == fInitialLineTermination);
    fLineTermination = chosen;
}

void CDocOptionsPropertyPage::ChooseFont()
{
    // The dialog starts from fFontDescription only if a font is already set; otherwise the flag is
    // left out and the description is not used as the starting choice.
    CFontDialog dialog(&fFontDescription,
                       CF_SCREENFONTS | CF_FIXEDPITCHONLY | CF_NOSIMULATIONS | (fFont ? CF_INITTOLOGFONTSTRUCT : 0), this);
    if (dialog.DoModal() != IDOK)
        return;
    fFontDescription = dialog.m_lf;
    fFontChanged = TRUE;
    // An accepted font is not compared with the earlier one, so it adds to the count even if the
    // same font was picked.
    Count(false);
}

void CDocOptionsPropertyPage::ChooseColors()
{
    CColorCustomizer customizer(this);
    // With no scheme set, the customizer starts from a default decorator.
    customizer.SetDecorator(fColorScheme ? *fColorScheme : CDecorator());
    // An OK that yields no decorator is treated like Cancel: scheme and count stay as they were.
    if (customizer.DoModal() != IDOK || !customizer.GetDecorator())
        return;
    SetColorScheme(*customizer.GetDecorator());
    Count(false);
}

BOOL CDocOptionsPropertyPage::OnControlNotify(UINT id, UINT code)
{
    // A known control with a different notification code breaks out of the switch and reaches the
    // base class like an unknown one.
    switch (id) {
    case IDC_OPT_SPACES_FOR_TABS:
        if (code != BN_CLICKED)
            break;
        CheckBoxClicked(IDC_OPT_SPACES_FOR_TABS, fUseSpacesForTabs, fInitialUseSpacesForTabs);
        return TRUE;
    case IDC_OPT_DETABBED:
        if (code != BN_CLICKED)
            break;
        CheckBoxClicked(IDC_OPT_DETABBED, fDisplayDetabbedColumn, fInitialDisplayDetabbedColumn);
        return TRUE;
    case IDC_OPT_TRAILING:
        if (code != BN_CLICKED)
            break;
        CheckBoxClicked(IDC_OPT_TRAILING, fPreserveTrailingBlanks, fInitialPreserveTrailingBlanks);
        return TRUE;
    case IDC_OPT_AUTOINDENT:
        if (code != BN_CLICKED)
            break;
        CheckBoxClicked(IDC_OPT_AUTOINDENT, fAutoindent, fInitialAutoindent);
        return TRUE;
    case IDC_OPT_RECORD_LENGTH:
        if (code != EN_CHANGE)
            break;
        // UpdateData runs the full exchange, so the other fields are refreshed too. Text that
        // fails it, such as a length outside 1 to 8172, does not reach the count.
        if (UpdateData(TRUE))
            Count(fRecordLength == fInitialRecordLength);
        return TRUE;
    case IDC_OPT_LANGUAGE:
        if (code != CBN_SELCHANGE)
            break;
        LanguageChosen();
        return TRUE;
    case IDC_OPT_COLORS:
        if (code != CBN_SELCHANGE)
            break;
        SchemeChosen();
        return TRUE;
    case IDC_OPT_LINE_TERM:
        if (code != CBN_SELCHANGE)
            break;
        LineTerminationChosen();
        return TRUE;
    case IDC_OPT_FONT:
        if (code != BN_CLICKED)
            break;
        ChooseFont();
        return TRUE;
    case IDC_OPT_COLOR:
        if (code != BN_CLICKED)
            break;
        ChooseColors();
        return TRUE;
    default: break;
    }
    return CPropertyPage::OnControlNotify(id, code);
}

BOOL CDocOptionsPropertyPage::OnApply()
{
    // The target is called while the initial fields still hold the earlier values. Without a
    // target the page still takes its current values as the new starting point.
    if (fApplyTarget)
        fApplyTarget->ApplyNewOptions(this);
    fInitialRecordLength = fRecordLength;
    fInitialSchemeName = fSchemeName;
    fInitialLineTermination = fLineTermination;
    // What was applied is the page's new starting point: setting a box back counts as a change.
    fInitialAutoindent = fAutoindent;
    fInitialUseSpacesForTabs = fUseSpacesForTabs;
    fInitialDisplayDetabbedColumn = fDisplayDetabbedColumn;
    fInitialPreserveTrailingBlanks = fPreserveTrailingBlanks;
    fInitialLanguage = fLanguage;
    // Cleared together with the initial values, since the count is only meaningful relative to
    // them.
    fChangeCount = 0;
    SetModified(FALSE);
    return TRUE;
}

void CDocOptionsPropertyPage::OnHelp()
{
    switch (fHelpSelector) {
    case 360: GetTarnvaleApp().GetContextHelp("theunixtab"); break;
    case 361: GetTarnvaleApp().GetContextHelp("thempetab"); break;
    case 362: GetTarnvaleApp().GetContextHelp("thelocaltab"); break;
    // Any selector outside 360 to 362 opens the general topic.
    default: GetTarnvaleApp().GetContextHelp("definingfileoptions"); break;
    }
}
