// CMenu: a popup menu of command items, separators and check marks, built item by item and shown
// with TrackPopupMenu (a QMenu). Positions count every item, separators included.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/winmsg.h"

#include <vector>

class CWnd;

// Item kinds and lookups.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MFT_RADIOCHECK = 0x0200;
// TrackPopupMenu: return the chosen command instead of sending it.
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RETURNCMD = 0x0100;

class CMenu {
public:
    CMenu() = default;
    // Destroys the popups its items still hold.
    virtual ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // Starts an empty popup menu (always succeeds).
    BOOL CreatePopupMenu();
    // Appends a command item (MF_STRING) or a separator (MF_SEPARATOR).
    BOOL AppendMenu(UINT flags, UINT id = 0, const char* text = nullptr);
    // Inserts before the item at position (MF_BYPOSITION); a position past the end appends.
    BOOL InsertMenu(UINT position, UINT flags, UINT id = 0, const char* text = nullptr);
    // Appends or inserts (by position) an item that opens a popup; the item owns the popup until
    // it is removed (RemoveMenu) or the menu is destroyed.
    BOOL AppendPopup(CMenu* popup, const char* text);
    BOOL InsertPopup(UINT position, CMenu* popup, const char* text);
    // Turns the item at position into a popup item (keeping its text when text is null), or back
    // into a command item with that identifier; a popup it held before is destroyed.
    BOOL ModifyToPopup(UINT position, CMenu* popup, const char* text = nullptr);
    BOOL ModifyToCommand(UINT position, UINT id, const char* text = nullptr);
    // Deletes the item (by position or command), destroying its popup.
    BOOL DeleteMenu(UINT item, UINT flags);
    // Removes the item without destroying its popup, which the caller takes back.
    BOOL RemoveMenu(UINT item, UINT flags);
    // The popup of the item at position, or null.
    CMenu* GetSubMenu(int position) const;
    // MF_GRAYED or MF_ENABLED (by position or command); returns the previous state, -1 when none.
    UINT EnableMenuItem(UINT item, UINT flags);
    BOOL IsItemGrayed(int position) const;
    BOOL IsSeparator(int position) const;
    int GetMenuItemCount() const { return static_cast<int>(fItems.size()); }
    // The item's command identifier (position); 0 for a separator, -1 past the end or for a popup.
    UINT GetMenuItemID(int position) const;
    // The item's text, by position (MF_BYPOSITION) or by command; its length, 0 when none.
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    // Checks item (by command) with a radio mark and clears the marks of the other commands
    // from first to last.
    BOOL CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags);
    // MF_CHECKED (with MFT_RADIOCHECK for a radio mark) or MF_UNCHECKED; -1 when there is no
    // such item.
    UINT GetMenuState(UINT item, UINT flags) const;
    // A value kept with a command item (0 when none).
    void SetMenuItemData(UINT id, DWORD_PTR data);
    DWORD_PTR GetMenuItemData(UINT id) const;
    // Shows the menu at a screen position; with TPM_RETURNCMD returns the chosen command (0 when
    // none), otherwise sends it to the window as WM_COMMAND and returns whether one was chosen.
    UINT TrackPopupMenu(UINT flags, int x, int y, CWnd* window) const;

    // Makes a Qt menu of the items (popups as submenus, grayed items disabled, marks checked);
    // each command action carries its identifier as data.
    void FillQMenu(class QMenu* menu) const;

private:
    struct Item {
        CString text;
        UINT id = 0;
        BOOL separator = FALSE;
        BOOL checked = FALSE;
        BOOL grayed = FALSE;
        DWORD_PTR data = 0;
        CMenu* popup = nullptr;   // owned
    };
    int IndexOf(UINT item, UINT flags) const;
    std::vector<Item> fItems;
};

// Test support: while set, TrackPopupMenu asks the responder for the chosen command (0: none)
// instead of showing the menu; returns the previous responder.
#include <functional>
using TPopupMenuResponder = std::function<UINT(const CMenu& menu, int x, int y)>;
TPopupMenuResponder SetPopupMenuResponderForTesting(TPopupMenuResponder responder);
