// CMenu: a popup menu of command items, separators and check marks, built item by item and shown
// with TrackPopupMenu (a QMenu). Positions count every item, separators included.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/winmsg.h"

#include <vector>

class CWnd;

// Item kinds and lookups.
constexpr UINT MF_STRING = 0x0000;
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
    virtual ~CMenu() = default;

    // Starts an empty popup menu (always succeeds).
    BOOL CreatePopupMenu();
    // Appends a command item (MF_STRING) or a separator (MF_SEPARATOR).
    BOOL AppendMenu(UINT flags, UINT id = 0, const char* text = nullptr);
    // Inserts before the item at position (MF_BYPOSITION); a position past the end appends.
    BOOL InsertMenu(UINT position, UINT flags, UINT id = 0, const char* text = nullptr);
    int GetMenuItemCount() const { return static_cast<int>(fItems.size()); }
    // The item's command identifier (position); 0 for a separator, -1 past the end.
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

private:
    struct Item {
        CString text;
        UINT id = 0;
        BOOL separator = FALSE;
        BOOL checked = FALSE;
        DWORD_PTR data = 0;
    };
    int IndexOf(UINT item, UINT flags) const;
    std::vector<Item> fItems;
};
