/*
 * Lets the user edit a private working copy of a colour scheme and store it in the application's
 * scheme list under a typed name. Clicks on colour buttons are mapped to palette entries through
 * one id table; the other controls drive the list, the name box and the buttons beside them.
 * Schemes are looked up by the trimmed, upper-cased name, while the scheme itself keeps the typed
 * spelling. Without a working copy, colour clicks only beep and saving does nothing until a scheme
 * is picked from the list.
 */
#include "app/colorcust.h"

#include "app/coloriter.h"
#include "app/tarnvaleapp.h"
#include "platform/ui/cdc.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/sound.h"
#include "resources/dialogs.h"

#include <cctype>

namespace {

// The colour button of each palette entry, in palette order.
const int kColorButtons[kPaletteSize] = {
    1276,   // attention highlight
    1290,   // background
    1288,   // normal text
    1278,   // quotes
    1282,   // keywords
    1294,   // invisible marker
    1289,   // guides
    1293,   // pane border
    1292,   // split box
    1295,   // margin background
    1291,   // tag background
    1281,   // selected text (hidden)
    1275,   // selected background (hidden)
    1280,   // special 1 (hidden)
    1279,   // comments
    1266,   // caret
};

constexpr UINT kStrUpdate = 27;   // "&Update"
constexpr UINT kStrAdd = 28;      // "&Add"

// Copies first because MakeUpper changes its string in place; "Slate" becomes "SLATE", the form of
// the store's keys.
CString Upper(const CString& text)
{
    CString upper(text);
    upper.MakeUpper();
    return upper;
}

} // namespace

CColorCustomizer::CColorCustomizer(CWnd* parent) : CDialog(FindDialogResource(IDD_COLOR_CUSTOMIZER), parent) {}

CColorCustomizer::~CColorCustomizer() = default;

void CColorCustomizer::SetDecorator(const CDecorator& scheme)
{
    // Assigning into the existing object keeps pointers handed out by GetDecorator valid.
    if (!fDecorator)
        fDecorator = std::make_unique<CDecorator>(scheme);
    else
        *fDecorator = scheme;
}

int CColorCustomizer::ButtonForEntry(int entry)
{
    // The range check keeps a bad entry from reading outside the table; entry 4 gives button 1282.
    return entry >= 0 && entry < kPaletteSize ? kColorButtons[entry] : -1;
}

int CColorCustomizer::EntryForButton(int id)
{
    for (int entry = 0; entry < kPaletteSize; ++entry)
        if (kColorButtons[entry] == id)
            return entry;
    return -1;
}

BOOL CColorCustomizer::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The three hidden colour buttons stay in kColorButtons, since its index must remain the
    // palette entry.
    for (int id : {1281, 1275, 1280, IDC_COLOR_LABEL_SELECTED_TEXT, IDC_COLOR_LABEL_SELECTED_BACKGROUND,
                   IDC_COLOR_LABEL_SPECIAL, IDC_COLOR_DUPLICATE})
        ShowDlgItem(id, FALSE);
    EnableDlgItem(IDC_COLOR_DUPLICATE, FALSE);
    FillList();
    SetDlgItemText(IDC_COLOR_SCHEME_NAME, fDecorator ? fDecorator->GetName() : CString());
    return TRUE;
}

void CColorCustomizer::FillList()
{
    // Save and Delete refill the list too, so without the reset the names would pile up.
    ListResetContent(IDC_COLOR_SCHEMES);
    CColorIterator schemes(GetTarnvaleApp());
    CString key, name, text;
    while (schemes.GetNextColor(key, name, text))
        ListAddString(IDC_COLOR_SCHEMES, name);
}

CString CColorCustomizer::TrimmedName() const
{
    CString name = GetDlgItemText(IDC_COLOR_SCHEME_NAME);
    name.Trim();
    return name;
}

// Accepts only listed characters, so a quote or semicolon is refused: "Semi;colon" fails at index
// 4.
bool CColorCustomizer::ValidName(const CString& name)
{
    if (name.IsEmpty())
        return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        // std::isalnum is undefined for negative values, which a plain char above 127 may give.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != ' ' && c != '!' && c != '#' && c != '*' && c != ',' && c != '.' && c != '/' &&
            c != '_')
            return false;
    }
    return true;
}

BOOL CColorCustomizer::OnControlNotify(UINT id, UINT code)
{
    const int entry = EntryForButton(static_cast<int>(id));
    if (entry >= 0 && code == BN_CLICKED) {
        ChooseColor(entry);
        return TRUE;
    }
    switch (id) {
    case IDC_COLOR_SCHEME_NAME:
        if (code == EN_CHANGE)
            NameEdited();
        // Other codes from this control also count as handled and do not reach the base class.
        return TRUE;
    case IDC_COLOR_SCHEMES:
        if (code == LBN_SELCHANGE)
            SchemeChosen(false);
        else if (code == LBN_DBLCLK)
            SchemeChosen(true);
        return TRUE;
    case IDC_COLOR_SAVE:
        if (code == BN_CLICKED)
            Save();
        return TRUE;
    case IDC_COLOR_DELETE:
        if (code == BN_CLICKED)
            Delete();
        return TRUE;
    case IDC_COLOR_SELECT:
        if (code == BN_CLICKED)
            EndDialog(IDOK);
        return TRUE;
    default:
        return CDialog::OnControlNotify(id, code);
    }
}

// Paints from the outside in: black on the edge pixel, white on the next, and the entry's colour
// from the third pixel on.
void CColorCustomizer::OnDrawItem(int id, CDC* dc, const RECT& rect)
{
    const int entry = EntryForButton(id);
    if (entry < 0)
        return;
    CBrush black(RGB(0, 0, 0));
    dc->FrameRect(rect, &black);
    CRect inner(rect);
    inner.DeflateRect(1, 1);
    dc->FillSolidRect(inner, RGB(255, 255, 255));
    inner.DeflateRect(1, 1);
    dc->FillSolidRect(inner, fDecorator ? fDecorator->GetPaletteColor(entry) : RGB(128, 128, 128));
}

void CColorCustomizer::RedrawColorButtons()
{
    for (int id : kColorButtons)
        InvalidateDlgItem(id);
}

void CColorCustomizer::ChooseColor(int entry)
{
    if (!fDecorator) {
        MessageBeep(0xFFFFFFFF);
        return;
    }
    const COLORREF current = fDecorator->GetPaletteColor(entry);
    CColorDialog dialog(current, CC_FULLOPEN | CC_RGBINIT | CC_SOLIDCOLOR, this);
    // The custom colours live in the application, so they carry over from one colour dialog to the
    // next.
    dialog.m_cc.lpCustColors = reinterpret_cast<COLORREF*>(GetTarnvaleApp().fCustomColors);
    // Picking the same colour again counts as a cancel and leaves the scheme untouched.
    if (dialog.DoModal() != IDOK || dialog.GetColor() == current)
        return;
    fDecorator->SetPaletteColor(entry, dialog.GetColor());
    InvalidateDlgItem(ButtonForEntry(entry));
    UpdateSaveButton();
}

// Only decides for names already stored; for a new name the button stays as NameEdited left it.
// Undoing a colour change by hand disables the button again.
void CColorCustomizer::UpdateSaveButton()
{
    const CString stored = GetTarnvaleApp().GetColorSchemeFromName(Upper(TrimmedName()));
    if (stored.IsEmpty() || !fDecorator)
        return;
    EnableDlgItem(IDC_COLOR_SAVE, !fDecorator->SameColorsAs(stored));
}

void CColorCustomizer::NameEdited()
{
    const CString name = TrimmedName();
    // An empty text means that no scheme has this name.
    const bool stored = !GetTarnvaleApp().GetColorSchemeFromName(Upper(name)).IsEmpty();
    CString label;
    label.LoadString(stored ? kStrUpdate : kStrAdd);
    SetDlgItemText(IDC_COLOR_SAVE, label);
    // A stored name starts with the button off, and UpdateSaveButton turns it on once a colour
    // differs.
    EnableDlgItem(IDC_COLOR_SAVE, stored ? FALSE : ValidName(name));
    EnableDlgItem(IDC_COLOR_DUPLICATE, stored);
    EnableDlgItem(IDC_COLOR_DELETE, stored);
}

// Overwrites the working copy, so colour changes not yet saved are dropped.
void CColorCustomizer::SchemeChosen(bool andClose)
{
    const int index = ListGetCurSel(IDC_COLOR_SCHEMES);
    if (index < 0)
        return;
    const CString name = ListGetText(IDC_COLOR_SCHEMES, index);
    const CString text = GetTarnvaleApp().GetColorSchemeFromName(Upper(name));
    if (!fDecorator)
        fDecorator = std::make_unique<CDecorator>();
    fDecorator->SetFromString(text);
    SetDlgItemText(IDC_COLOR_SCHEME_NAME, name);
    // Must follow SetFromString, because OnDrawItem reads the colours from the working copy.
    RedrawColorButtons();
    if (andClose)
        EndDialog(IDOK);
}

void CColorCustomizer::Save()
{
    const CString name = TrimmedName();
    if (!ValidName(name) || !fDecorator)
        return;
    // The name travels inside the scheme, so it has to be set before the scheme is added.
    fDecorator->SetName(name);
    GetTarnvaleApp().AddColorToList(*fDecorator);
    FillList();
}

// Removes the stored scheme only; the working copy keeps its colours and takes the typed name.
void CColorCustomizer::Delete()
{
    const CString name = TrimmedName();
    if (name.IsEmpty())
        return;
    if (fDecorator)
        fDecorator->SetName(name);
    GetTarnvaleApp().DeleteColorFromList(Upper(name));
    FillList();
}
