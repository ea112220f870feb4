/*
 * Keeps a set of folder paths whose levels are separated by ":" and turns it into nested popup
 * menus, then maps a chosen command back to an item index or a folder. A filed-items menu is built
 * by begin, add items, finish; the insert menu is built in one call. Both fill the same static
 * command table and both empty it first, so a lookup answers only for the menu built last. The
 * dialog supplies names for new folders, and the application functions load the paths from the
 * profile and write them back.
 */
#include "documents/favorites.h"

#include "platform/ui/dlgtemplates.h"

#include "documents/editorapp.h"
#include "foundation/msgformat.h"

#include <cstdio>
#include <cstring>

CHierarchicalList* gFavoritesListManager = nullptr;

CHierarchicalList::TIndexElement CHierarchicalList::fgIndexElements[CHierarchicalList::kMaxIndexElements] = {};
int CHierarchicalList::fgItemIndexCount = 0;
int CHierarchicalList::fgRootItemCount = 0;
UINT CHierarchicalList::fgLastBaseCommandNumber = 0;

namespace {

constexpr int kNumberedItems = 35;   // "1" to "9", then "A" to "Z"

// "&1 text" ... "&9 text", "&A text" ... "&Z text".
CString NumberedLabel(int count, const char* text)
{
    // Counts 0 to 8 give "1" to "9" and 9 to 34 give "A" to "Z": count 9 is 'A' + 0, count 34 is
    // 'A' + 25. Callers must keep count below kNumberedItems.
    const char mnemonic = count < 9 ? static_cast<char>('1' + count) : static_cast<char>('A' + count - 9);
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "&%c ", mnemonic);
    return CString(prefix) + text;
}

} // namespace

bool CHierarchicalList::TLess::operator()(const CString& a, const CString& b) const
{
    // Paths that compare equal here are told apart by strcmp, so "work" and "Work" stay two
    // separate folders in the map.
    const int order = ustrcmp(a, b);
    return order != 0 ? order < 0 : std::strcmp(a, b) < 0;
}

CHierarchicalList::~CHierarchicalList()
{
    delete fMenu;
}

BOOL CHierarchicalList::AddCategory(const char* path)
{
    fCategories[CString(path)] = TRecord{};
    // Only marks the sorted list as stale; the old list stays in place until SortCategories runs,
    // so positions handed out by the last insert menu still resolve.
    fSortedValid = FALSE;
    return TRUE;
}

BOOL CHierarchicalList::RemoveCategory(const char* path)
{
    if (fCategories.erase(CString(path)) == 0)
        return FALSE;
    fSortedValid = FALSE;
    return TRUE;
}

std::list<CString> CHierarchicalList::GetCategories() const
{
    std::list<CString> paths;
    for (const auto& entry : fCategories)
        paths.push_back(entry.first);
    return paths;
}

void CHierarchicalList::SortCategories()
{
    if (fSortedValid)
        return;
    fSorted.clear();
    for (const auto& entry : fCategories) {
        // Insertion sort: each path goes after the entries that are less than or equal to it. A
        // parent such as "Work" therefore precedes "Work:Scripts", which MakeFolderPopup depends
        // on.
        auto at = fSorted.begin();
        while (at != fSorted.end() && ustrcmp(*at, entry.first) <= 0)
            ++at;
        fSorted.insert(at, entry.first);
    }
    fSortedValid = TRUE;
}

void CHierarchicalList::ResetHierarchicalMenu()
{
    delete fMenu;
    fMenu = nullptr;
    fgItemIndexCount = 0;
    fgRootItemCount = 0;
    // The records point into the menu just deleted, and their counts would carry the old numbering
    // into the next menu, so both are cleared.
    for (auto& entry : fCategories)
        entry.second = TRecord{};
}

CMenu* CHierarchicalList::MakeFolderPopup(const CString& path, CMenu* root)
{
    TRecord& record = fCategories[path];
    // The last colon splits parent from leaf: "A:B:C" hangs a popup labelled "C" in the popup of
    // "A:B". Without a colon the folder goes straight into root.
    const int colon = path.ReverseFind(':');
    CMenu* parent = root;
    CString leaf = path;
    if (colon >= 0) {
        // The parent's popup must already exist. If the parent is not in the map, null is returned
        // and this record's popup stays null, so folders beneath it are left out too.
        auto parentRecord = fCategories.find(path.Left(colon));
        if (parentRecord == fCategories.end() || !parentRecord->second.popup)
            return nullptr;
        parent = parentRecord->second.popup;
        leaf = path.Mid(colon + 1);
    }
    auto* popup = new CMenu;
    popup->CreatePopupMenu();
    parent->AppendPopup(popup, leaf);
    record.popup = popup;
    return popup;
}

void CHierarchicalList::BeginHierarchicalMenu()
{
    ResetHierarchicalMenu();
    fMenu = new CMenu;
    fMenu->CreatePopupMenu();
    fgItemIndexCount = 0;
    fgRootItemCount = 0;
    SortCategories();
    for (const CString& path : fSorted)
        MakeFolderPopup(path, fMenu);
}

void CHierarchicalList::StoreIndex(UINT command, int index)
{
    // Once the table is full the command is not recorded, and a later lookup of it finds nothing.
    if (fgItemIndexCount < kMaxIndexElements)
        fgIndexElements[fgItemIndexCount++] = TIndexElement{command, index};
}

BOOL CHierarchicalList::AddItemToHierarchicalMenu(const char* path, const char* text, UINT command, int index,
                                                  int prepend)
{
    if (!fMenu)
        return FALSE;
    const CString folder(path ? path : "");
    // The root goes by two spellings, empty and ":"; anything else must be a folder that got a
    // popup in this menu.
    if (!folder.IsEmpty() && folder != ":") {
        auto record = fCategories.find(folder);
        if (record == fCategories.end() || !record->second.popup)
            return FALSE;
        CString label = text;
        // Each folder numbers its own items from 1, whatever prepend says; after 35 items the text
        // is used unnumbered.
        if (record->second.count < kNumberedItems)
            label = NumberedLabel(record->second.count++, text);
        record->second.popup->AppendMenu(MF_STRING, command, label);
    } else {
        CString label = text;
        // Root items are numbered only on request, and unnumbered ones do not use up a number.
        if (prepend == kPrependNumbers && fgRootItemCount < kNumberedItems)
            label = NumberedLabel(fgRootItemCount++, text);
        fMenu->AppendMenu(MF_STRING, command, label);
    }
    StoreIndex(command, index);
    return TRUE;
}

CMenu* CHierarchicalList::FinishHierarchicalMenu()
{
    CMenu* menu = fMenu;
    fMenu = nullptr;
    // The popups now belong to the caller's menu and may go away with it, so the pointers are
    // dropped. The command table is kept, as lookups come after the menu is handed out.
    for (auto& entry : fCategories)
        entry.second.popup = nullptr;
    return menu;
}

int CHierarchicalList::LookupCommandNumber(UINT command) const
{
    for (int i = 0; i < fgItemIndexCount; ++i)
        if (fgIndexElements[i].command == command)
            return fgIndexElements[i].index;
    return -1;
}

CMenu* CHierarchicalList::CreateInsertMenu(UINT base, UINT hereText, UINT newText)
{
    CString here, fresh;
    here.LoadString(hereText);
    fresh.LoadString(newText);
    ResetHierarchicalMenu();
    // Rounds up to an even number, 1001 to 1002 while 1000 stays. Even commands then mean "here"
    // and the following odd one "new folder", so the low bit alone tells the type.
    base = (base + 1) & ~1u;
    fgLastBaseCommandNumber = base;
    auto* root = new CMenu;
    root->CreatePopupMenu();
    SortCategories();
    root->AppendMenu(MF_STRING, base, here);
    root->AppendMenu(MF_STRING, base + 1, fresh);
    UINT next = base + 2;
    int count = 0;
    for (const CString& path : fSorted) {
        // The index is the position in fSorted, so it advances even for a folder that is skipped
        // below.
        const int index = count++;
        CMenu* popup = MakeFolderPopup(path, root);
        if (!popup)
            continue;
        popup->AppendMenu(MF_STRING, next, here);
        // Only the even command of each pair is stored. With base 1000, the first folder gets 1002
        // and 1003 with index 0, the second 1004 and 1005 with index 1.
        StoreIndex(next, index);
        popup->AppendMenu(MF_STRING, next + 1, fresh);
        next += 2;
    }
    for (auto& entry : fCategories)
        entry.second.popup = nullptr;
    return root;
}

etInsertCommandType CHierarchicalList::LookupInsertCommandNumber(UINT command, CString& path) const
{
    // The root pair is not in the table, so it is tested first.
    if (command == fgLastBaseCommandNumber) {
        path = ":";
        return kInsertFileHere;
    }
    if (command == fgLastBaseCommandNumber + 1) {
        path.Empty();
        return kInsertNewFolder;
    }
    // Clearing the low bit finds the pair's entry: 1005 becomes 1004, whose index 1 selects the
    // second sorted path, and the odd bit makes it kInsertNewFolder. When nothing matches, path is
    // left untouched.
    const UINT even = command & ~1u;
    for (int i = 0; i < fgItemIndexCount; ++i) {
        if (fgIndexElements[i].command != even)
            continue;
        int index = fgIndexElements[i].index;
        for (const CString& entry : fSorted)
            if (index-- == 0) {
                path = entry;
                return (command & 1) ? kInsertNewFolder : kInsertFileHere;
            }
        return kInsertNone;
    }
    return kInsertNone;
}

// --- The naming dialog -------------------------------------------------------------------------

namespace {

constexpr UINT IDD_NEW_FAVORITES_FOLDER = 253;
constexpr int IDC_FAVORITES_PROMPT = 1274;
constexpr int IDC_FAVORITES_NAME = 1275;

const TDialogResource kNewFavoritesFolder = {
    IDD_NEW_FAVORITES_FOLDER, "New Favorites Folder", 220, 70, "MS Sans Serif", 8,
    {
        {"Static", IDC_FAVORITES_PROMPT, "", 7, 7, 206, 18, WS_CHILD | WS_VISIBLE},
        {"Edit", IDC_FAVORITES_NAME, "", 7, 28, 206, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
        {"Button", IDOK, "OK", 109, 50, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {"Button", IDCANCEL, "Cancel", 163, 50, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    }};
const TDialogTemplateEntry kNewFavoritesFolderEntry(kNewFavoritesFolder);

} // namespace

CNameFavoritesFolder::CNameFavoritesFolder(const CString& prompt) : CDialog(&kNewFavoritesFolder), fPrompt(prompt) {}

BOOL CNameFavoritesFolder::IsAcceptableName(const CString& name)
{
    CString trimmed = name;
    trimmed.Trim();
    // A ":" inside a name would be read as a folder level, so it is refused.
    return !trimmed.IsEmpty() && trimmed.Find(':') < 0;
}

BOOL CNameFavoritesFolder::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_FAVORITES_PROMPT, fPrompt);
    // Sets the button's first state from the edit's initial content; later changes arrive through
    // OnControlNotify.
    UpdateOkButton();
    return TRUE;
}

void CNameFavoritesFolder::UpdateOkButton()
{
    EnableDlgItem(IDOK, IsAcceptableName(GetDlgItemText(IDC_FAVORITES_NAME)));
}

BOOL CNameFavoritesFolder::OnControlNotify(UINT id, UINT code)
{
    if (id == static_cast<UINT>(IDC_FAVORITES_NAME) && code == EN_CHANGE) {
        UpdateOkButton();
        return TRUE;
    }
    return CDialog::OnControlNotify(id, code);
}

void CNameFavoritesFolder::OnOK()
{
    const CString name = GetDlgItemText(IDC_FAVORITES_NAME);
    // Checked again so that the dialog closes with IDOK only for an acceptable name, whatever the
    // button's state.
    if (!IsAcceptableName(name))
        return;
    fName = name;
    EndDialog(IDOK);
}

// --- The application's Favorites services -------------------------------------------------------

void CEditorApp::LoadFavoritesList()
{
    if (!gFavoritesListManager)
        gFavoritesListManager = new CHierarchicalList;
    // GetCategories returns a copy, so removing folders from the map does not disturb this loop.
    for (const CString& path : gFavoritesListManager->GetCategories())
        gFavoritesListManager->RemoveCategory(path);
    const int count = static_cast<int>(GetProfileInt("FavoritesList", "Count", 0));
    for (int i = 1; i <= count; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "C%d", i);
        const CString path = GetProfileString("FavoritesList", key, "");
        // A missing or empty entry is skipped and the rest are still read.
        if (!path.IsEmpty())
            gFavoritesListManager->AddCategory(path);
    }
}

void CEditorApp::StoreFavoritesList()
{
    if (!gFavoritesListManager)
        return;
    int i = 0;
    for (const CString& path : gFavoritesListManager->GetCategories()) {
        char key[16];
        std::snprintf(key, sizeof key, "C%d", ++i);
        WriteProfileString("FavoritesList", key, path);
    }
    // The count bounds what is loaded, so keys left over from a longer list are not read back.
    WriteProfileInt("FavoritesList", "Count", i);
}

BOOL CEditorApp::GetNameAndAddNewFavorite(CString& path)
{
    // Both root spellings from LookupInsertCommandNumber are accepted here.
    const BOOL atRoot = path.IsEmpty() || path == ":";
    CString prompt;
    if (atRoot)
        prompt.LoadString(449);
    else
        WKFormatMessage(prompt, 450, path);
    CNameFavoritesFolder dialog(prompt);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    // path is input and output: "Work" with the name "Scripts" becomes "Work:Scripts", while at
    // the root it becomes just "Scripts". On cancel it keeps its old value.
    path = atRoot ? CString() : path + ":";
    path += dialog.fName;
    if (!gFavoritesListManager)
        gFavoritesListManager = new CHierarchicalList;
    gFavoritesListManager->AddCategory(path);
    StoreFavoritesList();
    return TRUE;
}
