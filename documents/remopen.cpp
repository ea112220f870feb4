// The Open Host File dialog.
#include "documents/remopen.h"

#include "platform/ui/dlgtemplates.h"

#include "documents/editorapp.h"
#include "foundation/msgformat.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"
#include "platform/ui/msgbox.h"

#include <cstdlib>

namespace {

using dialogstyle::kChild;

constexpr UINT IDD_REMOTE_OPEN = 102;
constexpr const char* kSection = "Remote Open";
// OnOK accepts record lengths from 1 to this value. The error message there spells the limit out
// as the text "8172", so the two have to be changed together.
constexpr long kMaxRecordLength = 8172;
constexpr UINT IDS_DIRECTORY = 212;       // "Directory: %1"
constexpr UINT IDS_CURRENT_GROUP = 218;   // "Current group: %1"
constexpr UINT IDS_BAD_LENGTH = 159;      // "Specified length is negative or is greater than %1."
constexpr int kShownDirectory = 34;       // longest directory shown whole
// Characters kept from each end of a long directory. The shortened form is 17 + 3 + 17 = 37
// characters, so a 50-character path loses 16 from its middle and gains the three dots.
constexpr int kDirectoryHalf = 17;

// The order of the entries matters: the mnemonic of a Static label moves the focus to the next
// control that can take it, so each label stands just before its field. The connection box is
// sorted, while the file name box is not, which keeps the recent files in the order they are
// added.
const TDialogResource kRemoteOpenResource = {
    IDD_REMOTE_OPEN,
    "Open Host File",
    260,
    150,
    "MS Sans Serif",
    8,
    {
        {"Static", -1, "&Connection:", 7, 9, 50, 8, kChild | SS_LEFT},
        {"ComboBox", IDC_RO_CONNECTION, "", 60, 7, 110, 100, kChild | CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP},
        {"Button", IDC_RO_CREATE, "C&reate...", 176, 6, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
        {"Static", IDC_RO_HOST, "", 60, 23, 180, 8, kChild | SS_LEFT},
        {"Static", IDC_RO_DIRECTORY_TEXT, "", 60, 34, 180, 8, kChild | SS_LEFT},
        {"Static", -1, "&File name:", 7, 49, 50, 8, kChild | SS_LEFT},
        {"ComboBox", IDC_RO_FILENAME, "", 60, 47, 180, 100, kChild | CBS_DROPDOWN | WS_TABSTOP},
        {"Static", -1, "&Wildcard:", 7, 66, 50, 8, kChild | SS_LEFT},
        {"Edit", IDC_RO_WILDCARD, "", 60, 64, 110, 12, kChild | ES_AUTOHSCROLL | WS_TABSTOP},
        {"Button", IDC_RO_READONLY, "Read onl&y", 7, 84, 70, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
        {"Button", IDC_RO_OPENCOPY, "Op&en a copy", 80, 84, 70, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
        {"Button", IDC_RO_UNNUMBERED, "Force &unnumbered", 153, 84, 90, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
        {"Static", IDC_RO_LENGTH_LABEL, "Length:", 7, 101, 50, 8, kChild | SS_LEFT},
        {"Edit", IDC_RO_LENGTH, "", 60, 99, 40, 12, kChild | ES_AUTOHSCROLL | WS_TABSTOP},
        {"Button", IDOK, "Open", 7, 128, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
        {"Button", IDC_RO_DIRECTORY, "&Directory", 63, 128, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
        {"Button", IDC_RO_HELP, "&Help", 119, 128, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
        {"Button", IDCANCEL, "Cancel", 175, 128, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    },
};
// Objects at namespace scope in one source file are initialized in order of definition, so the
// resource must stay above this entry, which is constructed from it.
const TDialogTemplateEntry kRemoteOpenResourceEntry(kRemoteOpenResource);

CString TrimmedText(const CString& text)
{
    CString trimmed = text;
    trimmed.TrimLeft();
    trimmed.TrimRight();
    return trimmed;
}

} // namespace

// Both names are shared by all instances and so outlive a dialog. OnOK stores them, and a later
// dialog with fRecovery set uses them to offer the same file and connection again. Cancel and the
// Directory button leave them as they were.
CString RemoteOpenDialog::fgLastFileName;
CString RemoteOpenDialog::fgLastConnectionName;

RemoteOpenDialog::RemoteOpenDialog(CWnd* parent) : CDialog(&kRemoteOpenResource, parent) {}

// Until OnOK or OnDirectoryButton runs, fTemplate points at an entry of the connection list, which
// must not be deleted here. Those two replace it with a private copy and set fOwnsTemplate. A
// caller that needs the template after the dialog is gone must copy it first.
RemoteOpenDialog::~RemoteOpenDialog()
{
    if (fOwnsTemplate)
        delete fTemplate;
    fTemplate = nullptr;
}

// The record length is not exchanged here. OnOK reads and checks that field itself.
void RemoteOpenDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Check(dx, IDC_RO_READONLY, fReadOnly);
    DDX_Check(dx, IDC_RO_OPENCOPY, fOpenCopy);
    DDX_Check(dx, IDC_RO_UNNUMBERED, fForceUnnumbered);
    DDX_Text(dx, IDC_RO_CONNECTION, fConnectionName);
    DDX_Text(dx, IDC_RO_WILDCARD, fWildcard);
    DDX_Text(dx, IDC_RO_FILENAME, fFileName);
}

BOOL RemoteOpenDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    EnableDlgItem(IDOK, FALSE);
    EnableDlgItem(IDC_RO_DIRECTORY, FALSE);
    LoadConnectionList(FALSE);
    LoadRecentFilesList();
    // The name is set after LoadRecentFilesList, which resets the file name box. OK is then
    // enabled directly, even if the last connection was not found; OnOK still refuses to close
    // without a template.
    if (fRecovery) {
        SetDlgItemText(IDC_RO_FILENAME, fgLastFileName);
        EnableDlgItem(IDOK, TRUE);
    }
    return TRUE;
}

void RemoteOpenDialog::LoadConnectionList(BOOL selectLast)
{
    // The current name is read before the box is emptied, since the reset also drops the
    // selection.
    CString current = GetCurrentConnectionName();
    ComboResetContent(IDC_RO_CONNECTION);
    CConnTemplateList& list = GetConnTemplateList();
    CConnectionTemplate* preselected = nullptr;
    for (int i = 0; i < list.GetCount(); ++i) {
        CConnectionTemplate* entry = list.GetAt(i);
        int index = ComboAddString(IDC_RO_CONNECTION, entry->fName);
        // The box sorts its entries, so a box index says nothing about the position in the list.
        // Each item therefore carries a pointer to its template, which is valid only as long as
        // the list keeps that entry.
        ComboSetItemData(IDC_RO_CONNECTION, index, reinterpret_cast<DWORD_PTR>(entry));
        if (fRecovery ? entry->fName.CompareNoCase(fgLastConnectionName) == 0 : ustrcmp(entry->fName, current) == 0)
            preselected = entry;
    }
    int index = CB_ERR;
    if (selectLast) {
        if (list.GetCount() > 0)
            index = ComboFindStringExact(IDC_RO_CONNECTION, list.GetAt(list.GetCount() - 1)->fName);
    } else if (preselected) {
        // The index is looked up again by name after the loop, because entries added later can
        // sort in front and shift it. If "beta" is added at index 0 and "alpha" follows, "beta"
        // ends up at 1.
        index = ComboFindStringExact(IDC_RO_CONNECTION, preselected->fName);
    }
    if (index != CB_ERR) {
        ComboSetCurSel(IDC_RO_CONNECTION, index);
        // Called directly because setting the selection from code sends no CBN_SELCHANGE.
        OnSelectConnection();
    } else {
        // Nothing is selected: the dialog must not keep a template that may be gone (the
        // connection list dialog can delete templates).
        fTemplate = nullptr;
        ComboSetCurSel(IDC_RO_CONNECTION, -1);
        EnableDlgItem(IDC_RO_DIRECTORY, FALSE);
        EnableDlgItem(IDOK, FALSE);
    }
}

void RemoteOpenDialog::OnSelectConnection()
{
    int selection = ComboGetCurSel(IDC_RO_CONNECTION);
    fTemplate = selection == CB_ERR
                    ? nullptr
                    : reinterpret_cast<CConnectionTemplate*>(ComboGetItemData(IDC_RO_CONNECTION, selection));
    if (fTemplate) {
        SetDlgItemText(IDC_RO_HOST, "(" + fTemplate->fHostName + ")");
        EnableDlgItem(IDC_RO_DIRECTORY, TRUE);

        CString directory, group;
        BOOL showLength;
        // A live connection knows its present directory, its group and whether record lengths are
        // allowed. Without one, the template supplies the initial directory, the group stays
        // empty, and the length field is shown only for the HPUX type.
        if (CKServerConnection* connection = GetEditorApp().FindConnection(fTemplate->fName)) {
            directory = connection->GetCWD();
            if (!directory.IsEmpty() && directory.Right(1) != "/")
                directory += "/";
            group = connection->GetGroupAccount();
            showLength = connection->GetServerGlobals()->fRecordLengthAllowed;
        } else {
            directory = fTemplate->GetInitialDirectory();
            showLength = fTemplate->fType == kTemplateTypeHPUX;
        }
        ShowDlgItem(IDC_RO_LENGTH, showLength);
        ShowDlgItem(IDC_RO_LENGTH_LABEL, showLength);

        if (!directory.IsEmpty()) {
            if (directory.Right(1) != "/")
                directory += "/";
            if (directory.GetLength() > kShownDirectory)
                directory = directory.Left(kDirectoryHalf) + "..." + directory.Right(kDirectoryHalf);
            CString label;
            // A group takes the place of the directory in the label, but only when the directory
            // is known; with an empty directory the label is cleared.
            if (!group.IsEmpty())
                WKFormatMessage(label, IDS_CURRENT_GROUP, group);
            else
                WKFormatMessage(label, IDS_DIRECTORY, directory);
            SetDlgItemText(IDC_RO_DIRECTORY_TEXT, label);
        } else {
            SetDlgItemText(IDC_RO_DIRECTORY_TEXT, "");
        }
    }
    EnableDlgItem(IDOK, !GetDlgItemText(IDC_RO_FILENAME).IsEmpty() && fTemplate != nullptr);
}

// Handles edits to the wildcard and to the file name alike. OK needs a name, a connection and an
// empty wildcard. Once a wildcard is typed, the Directory button becomes the default, so Enter
// lists files instead of opening one.
void RemoteOpenDialog::OnChangeWildcard()
{
    const bool hasName = !GetDlgItemText(IDC_RO_FILENAME).IsEmpty();
    const bool hasWildcard = !GetDlgItemText(IDC_RO_WILDCARD).IsEmpty();
    if (hasName && fTemplate && !hasWildcard) {
        EnableDlgItem(IDOK, TRUE);
        SetDefID(IDOK);
    } else {
        EnableDlgItem(IDOK, FALSE);
        if (hasWildcard)
            SetDefID(IDC_RO_DIRECTORY);
    }
}

void RemoteOpenDialog::OnSelchangeHostFilename()
{
    int selection = ComboGetCurSel(IDC_RO_FILENAME);
    // CBN_SELCHANGE arrives before the edit part shows the chosen item, so the text is copied in
    // by hand; otherwise OnChangeWildcard would still judge the old name.
    if (selection != CB_ERR)
        SetDlgItemText(IDC_RO_FILENAME, ComboGetLBText(IDC_RO_FILENAME, selection));
    OnChangeWildcard();
}

void RemoteOpenDialog::OnOK()
{
    // This fills fFileName, which is used below for the last name and the recent files.
    if (!UpdateData(TRUE))
        return;
    CString length = TrimmedText(GetDlgItemText(IDC_RO_LENGTH));
    fRecordLength = 0;
    if (!length.IsEmpty()) {
        // Text that does not start with a number gives 0 and is rejected with the rest: "abc", "0"
        // and "8173" all fail, "8172" passes. An empty or blank field skips the check and leaves
        // the length at 0.
        long value = std::atol(length);
        if (value < 1 || value > kMaxRecordLength) {
            CString message;
            WKFormatMessage(message, IDS_BAD_LENGTH, "8172");
            AfxMessageBox(message, MB_OK | MB_ICONWARNING);
            SetDlgItemText(IDC_RO_LENGTH, "");
            return;
        }
        fRecordLength = value;
    }
    if (!fTemplate)
        return;
    // The caller gets a copy, so later changes to the connection list cannot pull the template
    // away from it.
    fTemplate = new CConnectionTemplate(*fTemplate);
    fOwnsTemplate = true;
    fgLastFileName = fFileName;
    fgLastConnectionName = fTemplate->fName;
    EndDialog(IDOK);
    UpdateRecentFilesList();
}

// Closes with its own result code so that the caller can tell it from OK. The record length is not
// checked, and no file name is needed.
void RemoteOpenDialog::OnDirectoryButton()
{
    if (!UpdateData(TRUE) || !fTemplate)
        return;
    fTemplate = new CConnectionTemplate(*fTemplate);
    fOwnsTemplate = true;
    EndDialog(kDirectoryButton);
    UpdateRecentFilesList();
}

void RemoteOpenDialog::OnCancel()
{
    // Still a list entry at this point, so it is dropped without being deleted, and the caller
    // finds no template.
    fTemplate = nullptr;
    CDialog::OnCancel();
}

void RemoteOpenDialog::OnConnection()
{
    // The list dialog may delete the selected template: forget it before reloading.
    fTemplate = nullptr;
    // The result decides what is selected after the reload: when true, the last entry of the list;
    // otherwise the connection looked up by name.
    BOOL temporary = DoConnections(1);
    LoadConnectionList(temporary);
}

void RemoteOpenDialog::OnHelpButton()
{
    GetEditorApp().GetContextHelp("openingahostfile");
}

BOOL RemoteOpenDialog::OnControlNotify(UINT id, UINT code)
{
    switch (id) {
    case IDC_RO_CONNECTION:
        if (code == CBN_SELCHANGE) {
            OnSelectConnection();
            return TRUE;
        }
        break;
    case IDC_RO_DIRECTORY:
        if (code == BN_CLICKED) {
            OnDirectoryButton();
            return TRUE;
        }
        break;
    case IDC_RO_CREATE:
        if (code == BN_CLICKED) {
            OnConnection();
            return TRUE;
        }
        break;
    case IDC_RO_WILDCARD:
        if (code == EN_CHANGE) {
            OnChangeWildcard();
            return TRUE;
        }
        break;
    case IDC_RO_FILENAME:
        if (code == CBN_EDITCHANGE) {
            OnChangeWildcard();
            return TRUE;
        }
        if (code == CBN_SELCHANGE) {
            OnSelchangeHostFilename();
            return TRUE;
        }
        break;
    case IDC_RO_HELP:
        if (code == BN_CLICKED) {
            OnHelpButton();
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CDialog::OnControlNotify(id, code);
}

// Reads File1 up to File<fMaxRecent>, most recent first. Empty values are skipped, so gaps close
// up in the list and in the box.
void RemoteOpenDialog::LoadRecentFilesList()
{
    ComboResetContent(IDC_RO_FILENAME);
    fRecentFiles.RemoveAll();
    CEditorApp& app = GetEditorApp();
    for (int n = 1; n <= fMaxRecent; ++n) {
        CString key;
        key.Format("File%d", n);
        CString value = app.GetProfileString(kSection, key, "");
        if (value.IsEmpty())
            continue;
        fRecentFiles.AddTail(value);
        ComboAddString(IDC_RO_FILENAME, value);
    }
}

void RemoteOpenDialog::UpdateRecentFilesList()
{
    // An empty name (the Directory button with no file name) would only push a real name out.
    if (fFileName.IsEmpty())
        return;
    // A known name moves to the front; a new one goes in front and pushes out the oldest when the
    // list is full. With room for three and A, B, C stored, choosing C gives C, A, B, while
    // choosing D gives D, A, B.
    POSITION found = fRecentFiles.Find(fFileName);
    if (found) {
        fRecentFiles.RemoveAt(found);
        fRecentFiles.AddHead(fFileName);
    } else {
        if (fRecentFiles.GetCount() >= fMaxRecent)
            fRecentFiles.RemoveTail();
        fRecentFiles.AddHead(fFileName);
    }
    SaveRecentFilesList();
}

void RemoteOpenDialog::SaveRecentFilesList()
{
    CEditorApp& app = GetEditorApp();
    int n = 1;
    for (POSITION pos = fRecentFiles.GetHeadPosition(); pos && n <= fMaxRecent; ++n) {
        CString key;
        key.Format("File%d", n);
        app.WriteProfileString(kSection, key, fRecentFiles.GetNext(pos));
    }
    // The keys left over are blanked so that names from an earlier, longer list do not come back.
    // With two names and room for four, File3 and File4 are written empty, and loading skips them.
    for (; n <= fMaxRecent; ++n) {
        CString key;
        key.Format("File%d", n);
        app.WriteProfileString(kSection, key, "");
    }
}
