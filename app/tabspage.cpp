// The tab and guide stops page.
#include "app/tabspage.h"

#include "app/tarnvaleapp.h"
#include "documents/tarnedoc.h"
#include "resources/dialogs_prefs.h"
#include "documents/language.h"
#include "view/ruler.h"
#include "view/tarnevw.h"

#include <cstdlib>
#include <cstring>

namespace {

const UINT kStrSet = 350;     // "&Set"
const UINT kStrClear = 351;   // "&Clear"
// This and the next one are compared with fTitleId in OnHelp, to choose the help topic for the
// page.
const UINT kStrTabs = 352;
const UINT kStrGuides = 353;

long NumberIn(const CString& text)
{
    // Text without leading digits also gives 0, and "12abc" gives 12. Negative numbers come
    // through, so callers check the range.
    return text.IsEmpty() ? 0 : std::strtol(text, nullptr, 10);
}

} // namespace

CTabsPropertyPage::CTabsPropertyPage() : CTabsPageBase(FindPrefsDialogResource(IDD_TABS_PAGE)) {}

CTabsPropertyPage::~CTabsPropertyPage()
{
    ReleaseRuler();
    // Only the saved copy belongs to the page; fStopMap is not freed here.
    delete[] fSavedMap;
}

// Columns count from 1 and the map holds eight to a byte, highest bit first: column 1 is 0x80 of
// byte 0, column 10 is 0x40 of byte 1. A column out of range, or no map, counts as not set.
bool CTabsPropertyPage::IsStopSet(long column) const
{
    if (!fStopMap || column < 1 || column > fColumnCount)
        return false;
    return (fStopMap[(column - 1) / 8] & (0x80 >> ((column - 1) % 8))) != 0;
}

void CTabsPropertyPage::SetStop(long column, bool on)
{
    if (!fStopMap || column < 1 || column > fColumnCount)
        return;
    // The same bit order as in IsStopSet; the two must change together.
    const unsigned char bit = static_cast<unsigned char>(0x80 >> ((column - 1) % 8));
    if (on)
        fStopMap[(column - 1) / 8] |= bit;
    else
        fStopMap[(column - 1) / 8] &= static_cast<unsigned char>(~bit);
}

// The difference between the column number shown to the user and the position in the map, which
// starts at 1. With an offset of -1, position 1 is shown as 0.
long CTabsPropertyPage::ColumnOffset() const
{
    return fDocument && fDocument->fLanguage ? fDocument->fLanguage->GetColumnOffset() : 0;
}

BOOL CTabsPropertyPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    // The dialog can be initialised again for the same page object, so an earlier copy is freed
    // first.
    delete[] fSavedMap;
    // The parentheses fill the copy with zeros, so it is defined even when there is no stop map.
    fSavedMap = new unsigned char[static_cast<size_t>(MapBytes())]();
    if (fStopMap)
        std::memcpy(fSavedMap, fStopMap, static_cast<size_t>(MapBytes()));
    if (!fTitle.IsEmpty())
        SetWindowText(fTitle);
    fSetLabel.LoadString(kStrSet);
    fClearLabel.LoadString(kStrClear);
    UpDownSetRange(IDC_TABS_AT_SPIN, 0, static_cast<int>(fColumnCount));
    UpDownSetPos(IDC_TABS_AT_SPIN, 0);
    // Comes after the labels are loaded and the copy is made, because it uses both.
    UpdateControls();
    return TRUE;
}

bool CTabsPropertyPage::AnyIntervalStopSet() const
{
    if (fInterval < 1)
        return false;
    // Stops lie one column after each multiple: an interval of 8 with 20 columns gives 9 and 17.
    // Stopping below fColumnCount keeps c + 1 within the map.
    for (long c = fInterval; c < fColumnCount; c += fInterval)
        if (IsStopSet(c + 1))
            return true;
    return false;
}

bool CTabsPropertyPage::MapDiffers() const
{
    return fStopMap && fSavedMap && std::memcmp(fStopMap, fSavedMap, static_cast<size_t>(MapBytes())) != 0;
}

void CTabsPropertyPage::UpdateControls()
{
    if (fInterval >= 1) {
        // One stop at any of the interval's columns is enough for the button to offer Clear; the
        // click handler decides by the same test.
        SetDlgItemText(IDC_TABS_EVERY_SET, AnyIntervalStopSet() ? fClearLabel : fSetLabel);
        EnableDlgItem(IDC_TABS_EVERY_SET, TRUE);
    } else {
        SetDlgItemText(IDC_TABS_EVERY_SET, fSetLabel);
        EnableDlgItem(IDC_TABS_EVERY_SET, FALSE);
    }
    if (fPosition >= 1) {
        SetDlgItemText(IDC_TABS_AT_SET, IsStopSet(fPosition) ? fClearLabel : fSetLabel);
        EnableDlgItem(IDC_TABS_AT_SET, TRUE);
    } else {
        SetDlgItemText(IDC_TABS_AT_SET, fSetLabel);
        EnableDlgItem(IDC_TABS_AT_SET, FALSE);
    }
    bool any = false;
    for (long i = 0; fStopMap && i < MapBytes() && !any; ++i)
        any = fStopMap[i] != 0;
    EnableDlgItem(IDC_TABS_CLEAR_ALL, any);
    EnableDlgItem(IDC_TABS_REVERT, MapDiffers());
}

void CTabsPropertyPage::StopsChanged()
{
    if (fSettingRuler) {
        fSettingRuler->GetSurface().InvalidateRect(nullptr);
        fSettingRuler->UpdateWindow();
    }
    UpdateControls();
    SetModified(TRUE);
}

void CTabsPropertyPage::AtColumnEdited()
{
    // Spin writes the field itself, which reports a change just as typing does. Without this check
    // its position would be worked out a second time from the text.
    if (fSettingPosition)
        return;
    // The user types the shown column, so the offset is taken off: with an offset of -1, typing 0
    // gives position 1.
    long position = NumberIn(GetDlgItemText(IDC_TABS_AT)) - ColumnOffset();
    if (position > fColumnCount)
        position = fColumnCount;
    // Zero stands for no column and disables the Set button. The typed text itself is not
    // corrected.
    if (position <= 0)
        position = 0;
    fPosition = position;
    UpDownSetPos(IDC_TABS_AT_SPIN, static_cast<int>(position));
    UpdateControls();
}

void CTabsPropertyPage::Spin(int delta)
{
    long position = fPosition + delta;
    if (position > fColumnCount)
        position = fColumnCount;
    // The arrows never go below column 1, unlike typing, which may leave 0: one step down from 0
    // gives 1.
    if (position <= 0)
        position = 1;
    if (position != UpDownGetPos(IDC_TABS_AT_SPIN) || position != fPosition) {
        fPosition = position;
        CString text;
        text.Format("%ld", position + ColumnOffset());
        fSettingPosition = true;
        SetDlgItemText(IDC_TABS_AT, text);
        fSettingPosition = false;
        UpDownSetPos(IDC_TABS_AT_SPIN, static_cast<int>(position));
    }
    UpdateControls();
}

BOOL CTabsPropertyPage::OnControlNotify(UINT id, UINT code)
{
    switch (id) {
    case IDC_TABS_AT:
        if (code == EN_CHANGE) {
            AtColumnEdited();
            return TRUE;
        }
        break;
    case IDC_TABS_AT_SPIN:
        if (code == UDN_DELTAPOS) {
            Spin(GetUpDownDelta());
            return TRUE;
        }
        break;
    case IDC_TABS_EVERY:
        if (code == EN_CHANGE) {
            fInterval = NumberIn(GetDlgItemText(IDC_TABS_EVERY));
            UpdateControls();
            return TRUE;
        }
        break;
    case IDC_TABS_AT_SET:
        if (code == BN_CLICKED) {
            if (fPosition >= 1 && fPosition <= fColumnCount) {
                SetStop(fPosition, !IsStopSet(fPosition));
                StopsChanged();
            }
            return TRUE;
        }
        break;
    case IDC_TABS_EVERY_SET:
        if (code == BN_CLICKED) {
            if (fInterval >= 1) {
                // Decided once before the loop, since the first stop set would change the answer.
                // If only some of the interval's stops are set, the click clears them all.
                const bool clear = AnyIntervalStopSet();
                for (long c = fInterval; c < fColumnCount; c += fInterval)
                    SetStop(c + 1, !clear);
                StopsChanged();
            }
            return TRUE;
        }
        break;
    case IDC_TABS_CLEAR_ALL:
        if (code == BN_CLICKED) {
            bool any = false;
            for (long i = 0; fStopMap && i < MapBytes() && !any; ++i)
                any = fStopMap[i] != 0;
            // With nothing set there is nothing to clear, and the page is not marked as modified.
            if (any) {
                std::memset(fStopMap, 0, static_cast<size_t>(MapBytes()));
                StopsChanged();
            }
            return TRUE;
        }
        break;
    case IDC_TABS_REVERT:
        if (code == BN_CLICKED) {
            // MapDiffers is also false when either map is missing, so the copy below has both.
            if (MapDiffers()) {
                std::memcpy(fStopMap, fSavedMap, static_cast<size_t>(MapBytes()));
                StopsChanged();
            }
            return TRUE;
        }
        break;
    default: break;
    }
    return CPropertyPage::OnControlNotify(id, code);
}

BOOL CTabsPropertyPage::OnSetActive()
{
    if (fDocument && !fSettingRuler)
        if (auto* view = dynamic_cast<CTarnvaleView*>(fDocument->GetFrontmostView()))
            fSettingRuler = view->GetSettingRuler();
    return CPropertyPage::OnSetActive();
}

void CTabsPropertyPage::ReleaseRuler()
{
    if (!fSettingRuler)
        return;
    // Cleared first, so that further calls return at once: OnKillActive, OnDestroy and the
    // destructor all come here, often one after another.
    fSettingRuler = nullptr;
    // A document that went while the page was up has cleared fDocument.
    if (fDocument)
        if (auto* view = dynamic_cast<CTarnvaleView*>(fDocument->GetFrontmostView()))
            view->DestroySettingRuler();
}

BOOL CTabsPropertyPage::OnKillActive()
{
    ReleaseRuler();
    return CPropertyPage::OnKillActive();
}

void CTabsPropertyPage::OnDestroy()
{
    ReleaseRuler();
    CPropertyPage::OnDestroy();
}

void CTabsPropertyPage::OnHelp()
{
    if (fTitleId == kStrTabs)
        GetTarnvaleApp().GetContextHelp("tabstops");
    else if (fTitleId == kStrGuides)
        GetTarnvaleApp().GetContextHelp("guidelines");
    else if (fTitleId != 0)
        GetTarnvaleApp().GetContextHelp("definingfileoptions");
}
