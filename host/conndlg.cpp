/*
 * Lets the user pick, edit, add and remove connection templates, or make a temporary one for a
 * single use. Controls are filled by UpdateControlsFromTemplate and read back by
 * UpdateTemplateFromControls, with OnControlNotify tracking edits in between. Two flags decide
 * what can be saved: fSelectionUnchanged says the main fields still match the chosen template, and
 * fOptionsChanged says a secondary setting differs. Stored passwords are not put in the edit
 * fields; a mask stands there, and fPasswordUnchanged tells it from typed text. The second dialog
 * edits the web server settings, which the first holds in members until saving.
 */
#include "host/conndlg.h"

#include "foundation/charset.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "host/hostservices.h"
#include "platform/ui/cwinapp.h"
#include "resources/dialogs.h"
#include "resources/strings.h"

#include <memory>

namespace {

// The four password arrays below share one index: 0 session, 1 user, 2 account, 3 group. The
// joined form in a template uses another order, so every conversion has to map between the two.
constexpr int kName = 1032, kTemporary = 1121, kHost = 1035, kType = 1279, kCharset = 1155, kFirewall = 1224,
              kColors = 1271, kLogon = 1034, kLogonLabel = 1065, kAutologon = 1051, kInitialDir = 1044,
              kInitialDirLabel = 1066, kRemove = 1043, kDetails = 1045, kHelp = 1173;
// Password rows: session (HP-UX: the password), user, account, group.
constexpr int kPasswordEdit[4] = {1055, 1033, 1039, 1041};
constexpr int kPasswordLabel[4] = {101, 1038, 1040, 1042};
constexpr int kPromptBox[4] = {1146, 1148, 1147, 1149};
const char* const kPromptKey[4] = {"PS", "PU", "PA", "PG"};
constexpr int kMaxLength[4] = {kMaxSessionPassword, kMaxOtherPassword, kMaxOtherPassword, kMaxOtherPassword};
constexpr UINT kTooLong[4] = {140, 23, 25, 24};
// Has the same length for every stored password, so the field does not show how long the real one
// is.
const char kMask[] = "!!!!!!!!";
constexpr UINT kCommaInPassword = 12010;
constexpr UINT kSemicolonInPassword = 12011;

// The dialog arrives through the untyped pointer, so whoever passes this callback must pass a
// CConnListDialog with it.
int AddName(const char* name, void* data)
{
    static_cast<CConnListDialog*>(data)->AddStringToList(name, kCharset);
    return 1;
}

} // namespace

// Shared by all instances of the dialog, so the numbers in temporary names keep rising each time
// it is opened.
long CConnListDialog::fgTemporaryCount = 0;

CConnListDialog::CConnListDialog(int temporaryOption, CWnd* parent)
    : CDialog(FindDialogResource(IDD_CONNECTION_LIST), parent), fTemporaryOption(temporaryOption == 1)
{
}

void CConnListDialog::AddStringToList(const char* text, int comboID) { ComboAddString(comboID, text); }

// The lists are filled before ShowEmptyTemplate, because showing a template looks up its character
// set, colour scheme and type in them.
BOOL CConnListDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    CConnTemplateList& list = GetConnTemplateList();
    for (int i = 0; i < list.GetCount(); ++i) {
        CConnectionTemplate* t = list.GetAt(i);
        if (t->fTemporary)
            continue;
        int index = ComboAddString(kName, t->fName);
        // The entry holds a plain pointer to the template in the list, so it has to leave the
        // combo box when the template is deleted, as OnRemove sees to.
        ComboSetItemData(kName, index, reinterpret_cast<DWORD_PTR>(t));
    }
    // This first entry stands for no colour scheme; index 0 is read back as an empty name.
    ComboAddString(kColors, LoadResourceText(442));
    for (const auto& [key, text] : GetHostServices().GetColorSchemes()) {
        (void)text;
        ComboAddString(kColors, key);
    }
    if (gTranslatorManager) {
        gTranslatorManager->EnumerateUserNames(AddName, this);
    } else {
        TTranslatorManager names;
        names.EnumerateUserNames(AddName, this);
    }
    int mpe = ComboAddString(kType, "MPE");
    // Item data is 1 for MPE and 0 for Unix, the values SelectedType returns. They are not the
    // template type constants.
    ComboSetItemData(kType, mpe, 1);
    int unix = ComboAddString(kType, "Unix");
    ComboSetItemData(kType, unix, 0);
    ShowDlgItem(kTemporary, fTemporaryOption);
    ShowDlgItem(kDetails, FALSE);
    ShowEmptyTemplate(GetHostServices().Application()->GetProfileInt("Settings", "LastTemplate", 0));
    UpdateSaveControls();
    return TRUE;
}

// Passes a default template through the normal filling code, so every control is reset by the same
// rules. The flags are set afterwards, which leaves no template selected and nothing marked as
// changed.
void CConnListDialog::ShowEmptyTemplate(long type)
{
    CConnectionTemplate empty;
    empty.fType = type;
    UpdateControlsFromTemplate(empty);
    SetDlgItemText(kName, "");
    fLastSelectedName.Empty();
    fSelectionUnchanged = FALSE;
    fOptionsChanged = FALSE;
}

// Leaves just password row 0 visible, under a different label, since a Unix template keeps a
// single password. Hidden rows keep their contents, so saving must not read them for this type.
void CConnListDialog::SetDisplayForUnix()
{
    for (int i = 1; i < 4; ++i) {
        ShowDlgItem(kPasswordEdit[i], FALSE);
        ShowDlgItem(kPasswordLabel[i], FALSE);
        ShowDlgItem(kPromptBox[i], FALSE);
    }
    ShowDlgItem(kFirewall, FALSE);
    ShowDlgItem(kInitialDir, TRUE);
    ShowDlgItem(kInitialDirLabel, TRUE);
    SetDlgItemText(kPasswordLabel[0], LoadResourceText(18));
    SetDlgItemText(kLogonLabel, LoadResourceText(2055));
    ComboSetCurSel(kType, ComboFindStringExact(kType, "Unix"));
}

void CConnListDialog::SetDisplayForMPE()
{
    for (int i = 1; i < 4; ++i) {
        ShowDlgItem(kPasswordEdit[i], TRUE);
        ShowDlgItem(kPasswordLabel[i], TRUE);
        ShowDlgItem(kPromptBox[i], TRUE);
    }
    ShowDlgItem(kFirewall, TRUE);
    ShowDlgItem(kInitialDir, FALSE);
    ShowDlgItem(kInitialDirLabel, FALSE);
    SetDlgItemText(kPasswordLabel[0], LoadResourceText(138));
    SetDlgItemText(kLogonLabel, LoadResourceText(2061));
    ComboSetCurSel(kType, ComboFindStringExact(kType, "MPE"));
}

void CConnListDialog::UpdateControlsFromTemplate(const CConnectionTemplate& t)
{
    SetDlgItemText(kHost, t.fHostName);
    SetDlgItemText(kLogon, t.fLogon);
    CheckDlgButton(kAutologon, t.Autologon() ? BST_CHECKED : BST_UNCHECKED);

    int charset = ComboFindStringExact(kCharset, t.GetOption("LA"));
    // An unknown character set falls back to HP Roman-8. If that is absent too, the fault is
    // reported and the list is left without a selection.
    if (charset == CB_ERR)
        charset = ComboFindStringExact(kCharset, "HP Roman-8");
    if (charset == CB_ERR)
        ICC_Check(kICCShowAndContinue, "Default translator does not exist.");
    ComboSetCurSel(kCharset, charset);

    // These values are held in members because the dialog has no fields for them; saving writes
    // them back to the template.
    fWebServer = t.IsWebServerConnection();
    fWebPublic = t.GetWebServerPublicDirectory();
    fWebUser = t.GetWebServerUserDirectory();
    fColorScheme = t.GetColorSchemeName();
    int scheme = fColorScheme.IsEmpty() ? CB_ERR : ComboFindStringExact(kColors, fColorScheme);
    // A scheme missing from the list shows as entry 0, but fColorScheme keeps its name, so saving
    // without touching the list preserves it.
    ComboSetCurSel(kColors, scheme == CB_ERR ? 0 : scheme);

    long type = t.fType;
    if (type != kTemplateTypeMPERemote && type != kTemplateTypeMPEDirect && type != kTemplateTypeHPUX &&
        type != kTemplateTypeHPUXOther) {
        AfxMessageBox("Unexpected system type detected in template.", MB_OK);
        // Only the local copy of the type is replaced; the template itself is not altered by being
        // shown.
        type = kTemplateTypeHPUX;
    }
    fShownType = type;
    CString session, user, group, account;
    bool hpux = type == kTemplateTypeHPUX || type == kTemplateTypeHPUXOther;
    // A Unix template holds its one password as it is, while an MPE template holds four in one
    // joined string.
    if (hpux) {
        session = t.fPasswords;
    } else {
        SplitPasswords(t.fPasswords, user, group, account, session);
    }
    // Puts the split passwords into row order, with account before group, unlike the order in
    // which SplitPasswords returns them.
    const CString* values[4] = {&session, &user, &account, &group};
    for (int i = 0; i < 4; ++i) {
        bool stored = !values[i]->IsEmpty() && (i == 0 || !hpux);
        fPasswordUnchanged[i] = stored;
        SetDlgItemText(kPasswordEdit[i], stored ? kMask : "");
        BOOL prompt = t.IsFlagSet(kPromptKey[i]);
        CheckDlgButton(kPromptBox[i], prompt ? BST_CHECKED : BST_UNCHECKED);
        // A password that will be asked for at logon is not typed here, so a ticked prompt box
        // locks its edit field.
        EnableDlgItem(kPasswordEdit[i], !prompt);
        EnableDlgItem(kPromptBox[i], TRUE);
    }
    // The plain passwords were needed just to see which rows are filled, so the local copies are
    // wiped as soon as that is known.
    WipeString(session);
    WipeString(user);
    WipeString(group);
    WipeString(account);
    if (hpux) {
        SetDisplayForUnix();
        SetDlgItemText(kInitialDir, t.GetInitialDirectory());
        CheckDlgButton(kFirewall, BST_UNCHECKED);
    } else {
        SetDisplayForMPE();
        CheckDlgButton(kFirewall, type == kTemplateTypeMPEDirect ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemText(kInitialDir, "");
    }
}

void CConnListDialog::SetFlagFromCheckboxState(CConnectionTemplate& t, const char* key, BOOL state)
{
    if (state) {
        if (!t.IsFlagSet(key))
            t.SetFlag(key, TRUE);
    } else {
        t.SetFlag(key, FALSE);
    }
}

long CConnListDialog::SelectedType() const
{
    // With nothing selected the type counts as Unix, the same 0 that its list entry carries.
    int index = ComboGetCurSel(kType);
    return index == CB_ERR ? 0 : static_cast<long>(ComboGetItemData(kType, index));
}

CString CConnListDialog::TypedName() const
{
    CString name = GetDlgItemText(kName);
    // Blanks at the end do not make a different name: "prod " finds the template "prod". Blanks at
    // the start do count.
    name.TrimRight();
    return name;
}

// Checks all passwords before it writes anything to the template, so a refusal leaves it as it
// was. OnSave relies on this when it passes a template that is already in the list. Returns FALSE
// after telling the user why.
BOOL CConnListDialog::UpdateTemplateFromControls(CConnectionTemplate& t)
{
    long type = SelectedType();
    CString stored[4];   // session, user, account, group as the template holds them now
    // The last two arguments are swapped on purpose: the call gives group before account, while
    // the rows have account at 2 and group at 3.
    t.GetPasswords(stored[0], stored[1], stored[3], stored[2]);
    CString values[4];
    int rows = type == 0 ? 1 : 4;
    for (int i = 0; i < rows; ++i) {
        // An untouched row shows the mask, so its value must come from the template; reading the
        // field would store the mask as the password.
        values[i] = fPasswordUnchanged[i] ? stored[i] : GetDlgItemText(kPasswordEdit[i]);
        if (values[i].GetLength() > kMaxLength[i]) {
            CString text = LoadResourceText(kTooLong[i]);
            // The copies are wiped before the message box opens, so they do not stay in memory
            // while it waits for the user.
            for (CString& v : values)
                WipeString(v);
            for (CString& v : stored)
                WipeString(v);
            AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
    }
    // The logon joins the user, account and group passwords with commas, and an MPE template
    // keeps its four passwords joined with semicolons: either inside a password would shift the
    // others.
    for (int i = 0; i < rows; ++i) {
        UINT refusal = 0;
        // Row 0 may hold a comma, as the session password is not part of the logon. For example,
        // "a,b" is refused as a user password but accepted as the session password, and "a;b" is
        // refused in any row of an MPE template yet accepted for Unix.
        if (i > 0 && values[i].Find(',') >= 0)
            refusal = kCommaInPassword;
        else if (type != 0 && values[i].Find(';') >= 0)
            refusal = kSemicolonInPassword;
        if (refusal) {
            for (CString& v : values)
                WipeString(v);
            for (CString& v : stored)
                WipeString(v);
            AfxMessageBox(LoadResourceText(refusal), MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
    }
    if (type == 0) {
        t.fType = kTemplateTypeHPUX;
        WipeString(t.fPasswords);
        t.fPasswords = values[0];
        SetFlagFromCheckboxState(t, "PS", IsDlgButtonChecked(kPromptBox[0]));
        // The prompt boxes of these rows are hidden for Unix, so their flags are cleared rather
        // than read from boxes the user cannot see.
        t.SetFlag("PU", FALSE);
        t.SetFlag("PA", FALSE);
        t.SetFlag("PG", FALSE);
        CString directory = GetDlgItemText(kInitialDir);
        directory.Trim();
        t.SetInitialDirectory(directory);
    } else {
        t.fType = IsDlgButtonChecked(kFirewall) ? kTemplateTypeMPEDirect : kTemplateTypeMPERemote;
        WipeString(t.fPasswords);
        // Joined as user, group, account, session: u, g, a and s give "u;g;a;s". Empty passwords
        // keep their separators, so each part stays in its place when split again.
        t.fPasswords = values[1] + ";" + values[3] + ";" + values[2] + ";" + values[0];
        for (int i = 0; i < 4; ++i)
            SetFlagFromCheckboxState(t, kPromptKey[i], IsDlgButtonChecked(kPromptBox[i]));
    }
    for (CString& v : values)
        WipeString(v);
    for (CString& v : stored)
        WipeString(v);
    t.fName = TypedName();
    t.fHostName = GetDlgItemText(kHost);
    t.fLogon = GetDlgItemText(kLogon);
    t.SetWebServerFlag(fWebServer);
    t.SetWebServerUserDirectory(fWebUser);
    t.SetWebServerPublicDirectory(fWebPublic);
    t.SetColorSchemeName(fColorScheme);
    SetFlagFromCheckboxState(t, "AL", IsDlgButtonChecked(kAutologon));
    int charset = ComboGetCurSel(kCharset);
    // With no character set selected, the template keeps the translator it had.
    if (charset != CB_ERR)
        t.SetTranslator(ComboGetLBText(kCharset, charset));
    return TRUE;
}

CConnectionTemplate* CConnListDialog::FindConnectionByName(const char* name)
{
    // The :: calls the global look-up; without it this method would call itself. Temporary
    // templates are treated as not found, so they can be neither overwritten nor removed by name.
    CConnectionTemplate* t = ::FindConnectionByName(name);
    return t && !t->fTemporary ? t : nullptr;
}

BOOL CConnListDialog::ConnectionNameUnique() { return FindConnectionByName(TypedName()) == nullptr; }

BOOL CConnListDialog::ConnectionNameOK()
{
    CString name = TypedName();
    if (name.GetLength() < 1 || name.GetLength() > 30)
        return FALSE;
    for (int i = 0; i < name.GetLength(); ++i) {
        // The unsigned type matters: a letter such as 0xE9 would be negative as a signed char and
        // be refused as a control character.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '(' || c == ':' || c < 0x20 || c == 0x7F)
            return FALSE;
    }
    return TRUE;
}

BOOL CConnListDialog::SaveOK()
{
    // An unedited selection has nothing to save. In temporary mode the name is not checked,
    // because OnSave builds one itself.
    if (fSelectionUnchanged)
        return FALSE;
    if (GetDlgItemText(kHost).IsEmpty() || GetDlgItemText(kLogon).IsEmpty())
        return FALSE;
    return fTemporaryMode || ConnectionNameOK();
}

void CConnListDialog::UpdateSaveControls()
{
    // A changed option enables the button by itself, since it leaves fSelectionUnchanged set and
    // SaveOK would then refuse.
    EnableDlgItem(IDOK, SaveOK() || fOptionsChanged);
    if (fTemporaryMode)
        SetDlgItemText(IDOK, LoadResourceText(221));
    else
        SetDlgItemText(IDOK, LoadResourceText(ConnectionNameUnique() ? 28 : 27));
    // Removal needs a chosen template whose main fields are unedited, so what is shown is what
    // gets deleted.
    EnableDlgItem(kRemove, fSelectionUnchanged && !fTemporaryMode);
}

void CConnListDialog::ChangeCancelToDone() { SetDlgItemText(IDCANCEL, LoadResourceText(26)); }

int CConnListDialog::PasswordIndexOfEdit(int id) const
{
    for (int i = 0; i < 4; ++i)
        if (kPasswordEdit[i] == id)
            return i;
    return -1;
}

int CConnListDialog::PasswordIndexOfPrompt(int id) const
{
    for (int i = 0; i < 4; ++i)
        if (kPromptBox[i] == id)
            return i;
    return -1;
}

void CConnListDialog::OnOK() { OnSave(); }

// Returns IDOK if a template was saved or removed earlier in this dialog, so closing it does not
// hide those changes from the caller.
void CConnListDialog::OnCancel() { EndDialog(fDialogResult); }

void CConnListDialog::OnSave()
{
    // The button's state is the save test that UpdateSaveControls worked out, so a call while it
    // is disabled does nothing.
    if (!IsDlgItemEnabled(IDOK))
        return;
    CConnTemplateList& list = GetConnTemplateList();
    if (fTemporaryMode) {
        CConnectionTemplate* named = FindConnectionByName(TypedName());
        // Starts from a copy of the named template, so settings without a control here and
        // passwords behind a mask carry over. The unique_ptr frees the copy if the input is
        // refused.
        auto made = std::make_unique<CConnectionTemplate>(named ? *named : CConnectionTemplate());
        if (!UpdateTemplateFromControls(*made))
            return;
        CString number;
        number.Format("%ld", ++fgTemporaryCount);
        // Comes after the update, which has just filled in the logon and host used here and set
        // fName from the name field; that name is replaced. The counter rises only for input that
        // was accepted.
        WKFormatMessage(made->fName, 220, number, made->fLogon, made->fHostName);
        made->fTemporary = TRUE;
        list.Append(made.release());
        fDialogResult = IDOK;
        EndDialog(IDOK);
        return;
    }
    CString name = TypedName();
    CConnectionTemplate* t = FindConnectionByName(name);
    if (t) {
        if (!UpdateTemplateFromControls(*t))
            return;
    } else {
        // A new name begins as a copy of the template last selected. Masked password rows depend
        // on it, because their values are read from the template being filled.
        CConnectionTemplate* last = FindConnectionByName(fLastSelectedName);
        auto made = std::make_unique<CConnectionTemplate>(last ? *last : CConnectionTemplate());
        if (!UpdateTemplateFromControls(*made))
            return;
        t = made.release();
        list.Append(t);
        int index = ComboAddString(kName, t->fName);
        ComboSetItemData(kName, index, reinterpret_cast<DWORD_PTR>(t));
        ComboSetCurSel(kName, index);
    }
    WriteCurrentConnectionName(t->fName);
    fDialogResult = IDOK;
    // The saved template is now the selection.
    UpdateControlsFromTemplate(*t);
    SetDlgItemText(kName, t->fName);
    // The flags and name follow the refill of the controls, and UpdateSaveControls comes last
    // because it reads them.
    fLastSelectedName = t->fName;
    fSelectionUnchanged = TRUE;
    fOptionsChanged = FALSE;
    ChangeCancelToDone();
    // Enter now closes the dialog instead of saving again.
    SetDefID(IDCANCEL);
    GotoDlgCtrl(IDCANCEL);
    UpdateSaveControls();
}

void CConnListDialog::OnRemove()
{
    // Goes by the last selected name, not by the text in the name field.
    CConnectionTemplate* t = FindConnectionByName(fLastSelectedName);
    if (!t)
        return;
    long type = t->fType;
    // The type and the list position are taken before the delete, since both come from the
    // template.
    int index = ComboFindStringExact(kName, t->fName);
    GetConnTemplateList().Remove(t);
    delete t;
    if (index != CB_ERR)
        ComboDeleteString(kName, index);
    ShowEmptyTemplate(type);
    fDialogResult = IDOK;
    ChangeCancelToDone();
    UpdateSaveControls();
}

// Every control handled here ends at UpdateSaveControls, so the buttons follow each edit. Anything
// else goes to the base class and leaves them alone.
BOOL CConnListDialog::OnControlNotify(UINT id, UINT code)
{
    const int control = static_cast<int>(id);
    if (control == kName && code == CBN_SELCHANGE) {
        int index = ComboGetCurSel(kName);
        auto* t = index == CB_ERR ? nullptr : reinterpret_cast<CConnectionTemplate*>(ComboGetItemData(kName, index));
        if (t) {
            UpdateControlsFromTemplate(*t);
            SetDlgItemText(kName, t->fName);
            fLastSelectedName = t->fName;
            fSelectionUnchanged = TRUE;
            fOptionsChanged = FALSE;
        }
    } else if (control == kName && code == CBN_EDITCHANGE) {
        // The flag is only cleared here: typing "prod2" over "prod" clears it, and going back to
        // "prod" does not restore it. Choosing from the list or saving does.
        if (TypedName() != fLastSelectedName)
            fSelectionUnchanged = FALSE;
    } else if ((control == kHost || control == kLogon || control == kInitialDir) && code == EN_CHANGE) {
        fSelectionUnchanged = FALSE;
    } else if (int i = PasswordIndexOfEdit(control); i >= 0 && code == EN_CHANGE) {
        fSelectionUnchanged = FALSE;
        // From the first edit on, the whole text of the field counts as the new password. The
        // prompt box is available just while the field is empty, so a password is not combined
        // with a request to ask for it.
        fPasswordUnchanged[i] = FALSE;
        EnableDlgItem(kPromptBox[i], GetDlgItemText(kPasswordEdit[i]).IsEmpty());
    } else if (int p = PasswordIndexOfPrompt(control); p >= 0 && code == BN_CLICKED) {
        EnableDlgItem(kPasswordEdit[p], !IsDlgButtonChecked(kPromptBox[p]));
        fOptionsChanged = TRUE;
    } else if (control == kTemporary && code == BN_CLICKED) {
        fTemporaryMode = IsDlgButtonChecked(kTemporary) != 0;
        EnableDlgItem(kName, !fTemporaryMode);
        EnableDlgItem(kAutologon, !fTemporaryMode);
    } else if (control == kAutologon && code == BN_CLICKED) {
        fOptionsChanged = TRUE;
    } else if (control == kColors && code == CBN_SELCHANGE) {
        int index = ComboGetCurSel(kColors);
        CString chosen = index <= 0 ? CString() : ComboGetLBText(kColors, index);
        if (chosen != fColorScheme) {
            fColorScheme = chosen;
            fOptionsChanged = TRUE;
        }
    } else if (control == kCharset && code == CBN_SELCHANGE) {
        fOptionsChanged = TRUE;
    } else if (control == kFirewall && code == BN_CLICKED) {
        fSelectionUnchanged = FALSE;
    } else if (control == kType && code == CBN_SELCHANGE) {
        long type = SelectedType();
        if (type == 0)
            SetDisplayForUnix();
        else
            SetDisplayForMPE();
        bool wasHPUX = fShownType == kTemplateTypeHPUX || fShownType == kTemplateTypeHPUXOther;
        // Compares with the type the template was shown with, so picking the same system again is
        // no change. Once set, the flag stays set even if the user switches back.
        if ((type == 0) != wasHPUX)
            fOptionsChanged = TRUE;
    } else if (control == kDetails && code == BN_CLICKED) {
        CConnectionDetailsDialog details(TypedName(), this);
        details.fWebServer = fWebServer;
        details.fPublicRoot = fWebPublic;
        details.fUserRoot = fWebUser;
        // The details dialog works on copies, which are taken over only after OK with a real edit;
        // cancelling leaves the members as they were.
        if (details.DoModal() == IDOK && details.fChanged) {
            fWebServer = details.fWebServer;
            fWebPublic = details.fPublicRoot;
            fWebUser = details.fUserRoot;
            fOptionsChanged = TRUE;
        }
    } else if (control == kRemove && code == BN_CLICKED) {
        OnRemove();
    } else if (control == kHelp && code == BN_CLICKED) {
        GetHostServices().GetContextHelp("creatingaconnection");
    } else {
        return CDialog::OnControlNotify(id, code);
    }
    UpdateSaveControls();
    return TRUE;
}

// --- CConnectionDetailsDialog -------------------------------------------------------------------

namespace {
constexpr int kWebFlag = 1193, kPublicRoot = 1194, kUserRoot = 1014;
} // namespace

CConnectionDetailsDialog::CConnectionDetailsDialog(const char* connectionName, CWnd* parent)
    : CDialog(FindDialogResource(IDD_CONNECTION_DETAILS), parent), fConnectionName(connectionName)
{
}

// The caller sets the web fields before DoModal, and they are shown here. fChanged is cleared
// last, so filling the controls cannot count as an edit.
BOOL CConnectionDetailsDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(fConnectionName);
    CheckDlgButton(kWebFlag, fWebServer ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(kPublicRoot, fPublicRoot);
    SetDlgItemText(kUserRoot, fUserRoot);
    EnableRoots();
    fChanged = FALSE;
    return TRUE;
}

void CConnectionDetailsDialog::EnableRoots()
{
    BOOL on = IsDlgButtonChecked(kWebFlag);
    EnableDlgItem(kPublicRoot, on);
    EnableDlgItem(kUserRoot, on);
}

void CConnectionDetailsDialog::OnOK()
{
    // The fields are read back only after an edit. Both directories are kept even when the web
    // server box is off, as EnableRoots merely locks their fields.
    if (fChanged) {
        fWebServer = IsDlgButtonChecked(kWebFlag) != 0;
        fPublicRoot = GetDlgItemText(kPublicRoot);
        fUserRoot = GetDlgItemText(kUserRoot);
    }
    EndDialog(IDOK);
}

BOOL CConnectionDetailsDialog::OnControlNotify(UINT id, UINT code)
{
    const int control = static_cast<int>(id);
    if (control == kWebFlag && code == BN_CLICKED) {
        EnableRoots();
        fChanged = TRUE;
        return TRUE;
    }
    if ((control == kPublicRoot || control == kUserRoot) && code == EN_CHANGE) {
        fChanged = TRUE;
        return TRUE;
    }
    if (control == IDHELP && code == BN_CLICKED) {
        GetHostServices().OpenHelpFile("zubo.chm");
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}
