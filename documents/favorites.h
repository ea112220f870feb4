// CHierarchicalList: the Favorites folders ("Work", "Work:Scripts"...) and the nested popup menus
// made of them: the File > Favorites popup of filed documents and the "Add to favorites" popup
// that files the current document. CNameFavoritesFolder asks for a new folder's name.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/cmenu.h"

#include <list>
#include <map>

// Numbering of root items in AddItemToHierarchicalMenu.
constexpr int kPrependNumbers = 1;
// What a command of the insert menu asks for.
enum etInsertCommandType { kInsertNone = 0, kInsertFileHere = 1, kInsertNewFolder = 2 };

class CHierarchicalList {
public:
    CHierarchicalList() = default;
    virtual ~CHierarchicalList();
    CHierarchicalList(const CHierarchicalList&) = delete;
    CHierarchicalList& operator=(const CHierarchicalList&) = delete;

    virtual int GetCount() const { return static_cast<int>(fCategories.size()); }
    // Adds the folder path with an empty record (replacing one of the same path); always true.
    virtual BOOL AddCategory(const char* path);
    // Removes the folder path; false when it was not there.
    virtual BOOL RemoveCategory(const char* path);
    // Hands out the root of the menu begun last (the caller owns it); the list forgets it.
    virtual CMenu* FinishHierarchicalMenu();
    // The insert menu: "here" (base) and "new folder" (base + 1) at the root and in every folder
    // popup; the caller owns it.
    virtual CMenu* CreateInsertMenu(UINT base, UINT hereText, UINT newText);
    // Starts a Favorites menu: a root popup with one nested popup per folder.
    virtual void BeginHierarchicalMenu();
    // Adds an item filed under path (empty or ":" for the root); false when the folder is unknown.
    virtual BOOL AddItemToHierarchicalMenu(const char* path, const char* text, UINT command, int index, int prepend);
    // Destroys a menu still held, empties the command table and clears every record.
    virtual void ResetHierarchicalMenu();
    // The index stored with the command in the last menu, -1 when none.
    virtual int LookupCommandNumber(UINT command) const;
    // Decodes a command of the last insert menu: its folder path and type.
    virtual etInsertCommandType LookupInsertCommandNumber(UINT command, CString& path) const;
    // Rebuilds the sorted list of paths when the map changed.
    virtual void SortCategories();

    // The folders in the map's own order (for storing them) and in sorted order.
    std::list<CString> GetCategories() const;
    const std::list<CString>& GetSortedCategories() { SortCategories(); return fSorted; }

    static constexpr int kMaxIndexElements = 256;
    struct TIndexElement {
        UINT command;
        int index;
    };
    static TIndexElement fgIndexElements[kMaxIndexElements];
    static int fgItemIndexCount;
    static int fgRootItemCount;
    static UINT fgLastBaseCommandNumber;

private:
    struct TRecord {
        CMenu* popup = nullptr;   // not owned: it belongs to the menu being built
        int count = 0;
    };
    // Case-blind order of folder paths.
    struct TLess {
        bool operator()(const CString& a, const CString& b) const;
    };
    // Makes the popup of one folder inside the menu being built; the popup or null.
    CMenu* MakeFolderPopup(const CString& path, CMenu* root);
    void StoreIndex(UINT command, int index);

    std::map<CString, TRecord, TLess> fCategories;
    std::list<CString> fSorted;
    CMenu* fMenu = nullptr;   // owned until handed out
    BOOL fSortedValid = TRUE;
};

extern CHierarchicalList* gFavoritesListManager;

// The New Favorites Folder dialog: a prompt and a name; OK only for a name that, without
// leading and trailing blanks, is not empty and holds no ":".
class CNameFavoritesFolder : public CDialog {
public:
    explicit CNameFavoritesFolder(const CString& prompt);
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnControlNotify(UINT id, UINT code) override;
    // Whether the name may be confirmed.
    static BOOL IsAcceptableName(const CString& name);

    CString fPrompt;
    CString fName;

private:
    void UpdateOkButton();
};
