/*
 * Gathers the connection, record length and language for a new host file and leaves them in public
 * fields for the caller. OnInitDialog fills both lists. A selection made by LoadConnectionList or
 * by the user goes through OnChangeConnection, which puts the chosen entry in fTemplate, loads the
 * defaults for its host type and enables OK. The combo items carry pointers into the application's
 * template list, so fTemplate is borrowed until OnOK replaces it with a copy of its own.
 */
#include "host/newremote.h"

#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "host/hostservices.h"
#include "resources/dialogs.h"

CNewRemoteDialog::CNewRemoteDialog(CWnd* parent) : CDialog(FindDialogResource(IDD_NEW_REMOTE), parent) {}

CNewRemoteDialog::~CNewRemoteDialog()
{
    // Only the copy made by OnOK is deleted. Otherwise the pointer belongs to the application's
    // list, and deleting it would leave a dangling entry there.
    if (fOwnsTemplate)
        delete fTemplate;
}

void CNewRemoteDialog::FillLanguages(int code)
{
    GetHostServices().FillLanguageList(*this, IDC_NR_LANGUAGE, code, true);
}

BOOL CNewRemoteDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    const int data = GetHostServices().GetDataLanguageCode();
    FillLanguages(data);
    fLanguageCode = data;
    SetDlgItemText(IDC_NR_RECORD_LENGTH, "256");
    // OK is disabled before the list is loaded, because selecting the current connection there may
    // enable it again.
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
    // The entry is found again by its text, since a sorting combo box can place it at another
    // position than the template list does.
    int index = CB_ERR;
    if (selectLast) {
        if (list.GetCount() > 0)
            index = ComboFindStringExact(IDC_NR_CONNECTION, list.GetAt(list.GetCount() - 1)->fName);
    } else if (preselected) {
        index = ComboFindStringExact(IDC_NR_CONNECTION, preselected->fName);
    }
    if (index != CB_ERR) {
        ComboSetCurSel(IDC_NR_CONNECTION, index);
        // Called directly so that the template, the defaults and the OK button follow a selection
        // made by code.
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
    bool unixHost = false;
    switch (fTemplate->fType) {
    case kTemplateTypeHPUX: unixHost = true; break;
    case kTemplateTypeMPERemote:
    case kTemplateTypeMPEDirect: unixHost = false; break;
    default:
        ICC_Check(kICCLogOnly, "%s called with unknown system type %d.", "CNewRemoteDialog::OnChangeConnection",
                  static_cast<int>(fTemplate->fType));
        return;
    }
    // The width goes only into the edit control here; fRecordLength keeps its old value until
    // UpdateData reads the control back in OnOK. The termination value has no use in this dialog.
    long width = fRecordLength, language = fLanguageCode, termination = 0;
    GetHostServices().GetDefaultNewOptions(unixHost, width, language, termination);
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
    GetHostServices().LanguageChosen(*this, IDC_NR_LANGUAGE, IDC_NR_RECORD_LENGTH);
}

void CNewRemoteDialog::OnCreateButton()
{
    // The list dialog may delete the selected template: forget it before reloading.
    fTemplate = nullptr;
    // The result decides what is selected afterwards: nonzero takes the last template of the list,
    // zero goes back to the current connection.
    const BOOL temporary = DoConnections(1);
    LoadConnectionList(temporary);
}

void CNewRemoteDialog::OnHelpButton()
{
    GetHostServices().GetContextHelp("creatinganewhostfile");
}

void CNewRemoteDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_NR_CONNECTION, fConnectionName);
    DDX_Text(dx, IDC_NR_RECORD_LENGTH, fRecordLength);
    // Lengths of 1 and 8172 pass, 0 and 8173 do not; a refusal makes UpdateData fail, and OnOK
    // then leaves the dialog open.
    DDV_MinMaxLong(dx, fRecordLength, 1, 8172);
}

void CNewRemoteDialog::OnOK()
{
    if (!fTemplate || !UpdateData(TRUE))
        return;
    const int language = ComboGetCurSel(IDC_NR_LANGUAGE);
    // With no language selected, the code set by OnChangeConnection stands.
    if (language != CB_ERR)
        fLanguageCode = static_cast<long>(ComboGetItemData(IDC_NR_LANGUAGE, language));
    // Copied so that the caller can still read the template after the list entry is changed or
    // deleted. The copy dies with the dialog object.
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
