// The COBOL change-tag page.
#include "app/cobxpage.h"

#include "app/tarnvaleapp.h"
#include "documents/tarnedoc.h"
#include "foundation/msgformat.h"
#include "platform/ui/msgbox.h"
#include "resources/dialogs_prefs.h"

namespace {

// The seven strings have consecutive numbers, 850 to 856, in the order of the date list, so a list
// index plus 850 gives its string.
const UINT kStrFirstDateFormat = 850;   // "None" ... 856 "DD MMMYY"
constexpr int kDateFormatCount = 7;
constexpr int kFullDateFormat = 5;      // "CCYYMMDD" fills the whole tag
const UINT kStrTagTooLong = 156;        // "Tag longer than eight characters."
constexpr int kTagLength = 8;

} // namespace

CCOBXPropertyPage::CCOBXPropertyPage() : CCOBXPageBase(FindPrefsDialogResource(IDD_COBX_PAGE)) {}

// Before OnInitDialog has run only the flag is kept; OnInitDialog then applies it to the controls
// itself.
void CCOBXPropertyPage::Enable(BOOL enable)
{
    fEnabled = enable;
    if (fInitialized)
        OnEnabled();
}

// Built from the page's fields, not from the controls. The preview box and the length check in
// OnApply both use it, so the tag that is checked is the tag shown.
CString CCOBXPropertyPage::GetTagPreview() const
{
    return FormatCOBXTag(static_cast<int>(fDateFormat), fPrefix, fSuffix);
}

BOOL CCOBXPropertyPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    ComboResetContent(IDC_COBX_DATE);
    for (int i = 0; i < kDateFormatCount; ++i) {
        CString text;
        text.LoadString(kStrFirstDateFormat + static_cast<UINT>(i));
        ComboAddString(IDC_COBX_DATE, text);
    }
    ComboSetCurSel(IDC_COBX_DATE, static_cast<int>(fDateFormat));
    SetDlgItemText(IDC_COBX_PREFIX, fPrefix);
    SetDlgItemText(IDC_COBX_SUFFIX, fSuffix);
    CheckDlgButton(IDC_COBX_DISPLAY, fDisplayTags ? BST_CHECKED : BST_UNCHECKED);
    OnEnabled();
    fInitialized = TRUE;
    return TRUE;
}

// Enables or disables all controls first, then closes the empty boxes when the full date is
// chosen. A box that still has text stays open so that it can be cleared: with prefix "AB" and no
// suffix, only the suffix is closed.
void CCOBXPropertyPage::OnEnabled()
{
    for (int id : {IDC_COBX_DATE, IDC_COBX_PREFIX, IDC_COBX_SUFFIX, IDC_COBX_DISPLAY})
        EnableDlgItem(id, fEnabled);
    UpdateCOBXTag();
    if (fEnabled && fDateFormat == kFullDateFormat) {
        if (fPrefix.IsEmpty())
            EnableDlgItem(IDC_COBX_PREFIX, FALSE);
        if (fSuffix.IsEmpty())
            EnableDlgItem(IDC_COBX_SUFFIX, FALSE);
    }
}

void CCOBXPropertyPage::UpdateCOBXTag() { SetDlgItemText(IDC_COBX_TAG, GetTagPreview()); }

// Counts change events, not differing fields: one up for a new value, one down for a return to the
// initial one. Typing "X" and then the initial "AB" gives 1, 0; "Y", "Z", "AB" gives 1, 2, 1.
void CCOBXPropertyPage::Count(bool backToInitial)
{
    fChangeCount += backToInitial ? -1 : 1;
    SetModified(fChangeCount > 0);
}

BOOL CCOBXPropertyPage::OnControlNotify(UINT id, UINT code)
{
    if (id == IDC_COBX_DATE && code == CBN_SELCHANGE) {
        const int selected = ComboGetCurSel(IDC_COBX_DATE);
        if (selected == CB_ERR)
            return TRUE;
        fDateFormat = selected;
        Count(fDateFormat == fInitialDateFormat);
        OnEnabled();
        return TRUE;
    }
    if ((id == IDC_COBX_PREFIX || id == IDC_COBX_SUFFIX) && code == EN_CHANGE) {
        CString text = GetDlgItemText(static_cast<int>(id));
        if (text.GetLength() > kTagLength) {
            // The boxes hold at most eight characters.
            text = text.Left(kTagLength);
            SetDlgItemText(static_cast<int>(id), text);
        }
        // References to the page's own fields, so one block serves both boxes and the assignment
        // below changes the page.
        CString& value = id == IDC_COBX_PREFIX ? fPrefix : fSuffix;
        const CString& initial = id == IDC_COBX_PREFIX ? fInitialPrefix : fInitialSuffix;
        value = text;
        Count(value == initial);
        OnEnabled();
        return TRUE;
    }
    if (id == IDC_COBX_DISPLAY && code == BN_CLICKED) {
        // Stored as 0 or 1 to compare with the initial value. The tag's text does not depend on
        // it, so the preview is not refreshed.
        fDisplayTags = IsDlgButtonChecked(IDC_COBX_DISPLAY) ? 1 : 0;
        Count(fDisplayTags == fInitialDisplayTags);
        return TRUE;
    }
    return CPropertyPage::OnControlNotify(id, code);
}

// Refuses a tag over eight characters before anything reaches the document: the full date with
// "AB" makes 10. FALSE leaves the change count as it is, so Apply stays on.
BOOL CCOBXPropertyPage::OnApply()
{
    if (GetTagPreview().GetLength() > kTagLength) {
        CString text;
        text.LoadString(kStrTagTooLong);
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // With no document, or with the page disabled, nothing is written, yet the page still counts
    // as applied and its count returns to 0.
    if (fDocument && fEnabled)
        fDocument->ApplyCOBXOptions(this);
    fChangeCount = 0;
    SetModified(FALSE);
    return TRUE;
}

void CCOBXPropertyPage::OnHelp() { GetTarnvaleApp().GetContextHelp("coboltags"); }
