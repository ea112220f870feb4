#include "host/newremote.h"

#include "app/tarnvaleapp.h"
#include "app/hostprefs.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "resources/dialogs.h"
#include "view/language.h"

namespace {

// The dialog's combo box and edit as the language helpers reach them.
struct TDialogCombo {
    CDialog& d;
    int id;
    void ResetContent() { d.ComboResetContent(id); }
    int AddString(const char* text) { return d.ComboAddString(id, text); }
    void SetItemData(int index, uintptr_t data) { d.ComboSetItemData(id, index, data); }
    int GetCount() const { return d.ComboGetCount(id); }
    uintptr_t GetItemData(int index) const { return d.ComboGetItemData(id, index); }
    void SetCurSel(int index) { d.ComboSetCurSel(id, index); }
    int GetCurSel() const { return d.ComboGetCurSel(id); }
};
struct TDialogEdit {
    CDialog& d;
    int id;
    void SetWindowText(const char* text) { d.SetDlgItemText(id, text); }
    void EnableWindow(BOOL enable) { d.EnableDlgItem(id, enable); }
};

} // namespace

CNewRemoteDialog::CNewRemoteDialog(CWnd* parent) : CDialog(FindDialogResource(IDD_NEW_REMOTE), parent) {}

CNewRemoteDialog::~CNewRemoteDialog()
{
    if (fOwnsTemplate)
        delete fTemplate;
}

void CNewRemoteDialog::FillLanguages(int code)
{
    TDialogCombo combo{*this, IDC_NR_LANGUAGE};
    CLanguage::PopulateLanguageComboBox(combo, code, true);
}

BOOL CNewRemoteDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    FillLanguages(kLanguageData);
    fLanguageCode = kLanguageData;
    SetDlgItemText(IDC_NR_RECORD_LENGTH, "256");
    EnableDlgItem(IDOK, FALSE);
    LoadConnectionList(FALSE);
    return TRUE;
}

void CNewRemoteDialog::LoadConnectionList(BOOL selectLast)
{
    const CString current = GetCurrentConnectionName();
    ComboResetContent(IDC_NR_CONNECTION);
    CConnTemplateList& list = GetConnTemplateList();
    CConnectionTemplate* preselected = nullptr;
    for (int i = 0; i < list.GetCount(); ++i) {
        CConnectionTemplate* entry = list.GetAt(i);
        const int index = ComboAddString(IDC_NR_CONNECTION, entry->fName);
        ComboSetItemData(IDC_NR_CONNECTION, index, reinterpret_cast<DWORD_PTR>(entry));
        if (entry->fName.CompareNoCase(current) == 0)
            preselected = entry;
    }
    int index = CB_ERR;
    if (selectLast) {
        if (list.GetCount() > 0)
            index = ComboFindStringExact(IDC_NR_CONNECTION, list.GetAt(list.GetCount() - 1)->fName);
    } else if (preselected) {
        index = ComboFindStringExact(IDC_NR_CONNECTION, preselected->fName);
    }
    if (index != CB_ERR) {
        ComboSetCurSel(IDC_NR_CONNECTION, index);
        OnChangeConnection();
    } else {
        fTemplate = nullptr;
        ComboSetCurSel(IDC_NR_CONNECTION, -1);
    }
}

void CNewRemoteDialog::OnChangeConnection()
{
    const int selection = ComboGetCurSel(IDC_NR_CONNECTION);
    fTemplate = selection == CB_ERR
                    ? nullptr
                    : reinterpret_cast<CConnectionTemplate*>(ComboGetItemData(IDC_NR_CONNECTION, selection));
    if (!fTemplate) {
        EnableDlgItem(IDOK, FALSE);
        return;
    }
    long system = 0;
    switch (fTemplate->fType) {
    case kTemplateTypeHPUX: system = kPrefSystemUnix; break;
    case kTemplateTypeMPERemote:
    case kTemplateTypeMPEDirect: system = kPrefSystemMPE; break;
    default:
        ICC_Check(kICCLogOnly, "%s called with unknown system type %d.", "CNewRemoteDialog::OnChangeConnection",
                  static_cast<int>(fTemplate->fType));
        return;
    }
    long width = fRecordLength, language = fLanguageCode, termination = 0;
    GetTarnvaleApp().GetDefaultNewOptions(system, width, language, termination);
    FillLanguages(static_cast<int>(language));
    fLanguageCode = language;
    CString length;
    length.Format("%ld", width);
    SetDlgItemText(IDC_NR_RECORD_LENGTH, length);
    SetDlgItemText(IDC_NR_HOST, "(" + fTemplate->fHostName + ")");
    EnableDlgItem(IDOK, TRUE);
}

void CNewRemoteDialog::OnSelchangeLanguagePopup()
{
    TDialogCombo combo{*this, IDC_NR_LANGUAGE};
    TDialogEdit edit{*this, IDC_NR_RECORD_LENGTH};
    CLanguage::HandleLangAndRecordModifications(edit, combo);
}

void CNewRemoteDialog::OnCreateButton()
{
    // The list dialog may delete the selected template: forget it before reloading.
    fTemplate = nullptr;
    const BOOL temporary = DoConnections(1);
    LoadConnectionList(temporary);
}

void CNewRemoteDialog::OnHelpButton()
{
    GetTarnvaleApp().GetContextHelp("creatinganewhostfile");
}

void CNewRemoteDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_NR_CONNECTION, fConnectionName);
    DDX_Text(dx, IDC_NR_RECORD_LENGTH, fRecordLength);
    DDV_MinMaxLong(dx, fRecordLength, 1, 8172);
}

void CNewRemoteDialog::OnOK()
{
    if (!fTemplate || !UpdateData(TRUE))
        return;
    const int language = ComboGetCurSel(IDC_NR_LANGUAGE);
    if (language != CB_ERR)
        fLanguageCode = static_cast<long>(ComboGetItemData(IDC_NR_LANGUAGE, language));
    fTemplate = new CConnectionTemplate(*fTemplate);
    fOwnsTemplate = true;
    EndDialog(IDOK);
}

void CNewRemoteDialog::OnCancel()
{
    fTemplate = nullptr;
    CDialog::OnCancel();
}

BOOL CNewRemoteDialog::OnControlNotify(UINT id, UINT code)
{
    switch (id) {
    case IDC_NR_CONNECTION:
        if (code == CBN_SELCHANGE)
            OnChangeConnection();
        return TRUE;
    case IDC_NR_LANGUAGE:
        if (code == CBN_SELCHANGE)
            OnSelchangeLanguagePopup();
        return TRUE;
    case IDC_NR_CREATE: OnCreateButton(); return TRUE;
    case IDC_NR_HELP: OnHelpButton(); return TRUE;
    default: return CDialog::OnControlNotify(id, code);
    }
}
