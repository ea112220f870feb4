// CDocArchiveList: the document database that remembers per-file settings, recent files and
// favourites.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

class CMenu;

// provisional: only loading and saving as start-up, loss of activation and shut-down call them;
// the records, the file format and the menus are missing, so nothing is read or written.
class CDocArchiveList {
public:
    CDocArchiveList() = default;
    virtual ~CDocArchiveList() = default;
    virtual void Load() {}
    virtual void Save() {}
    // provisional: the Recent Files popup with commands from base; no records yet, so none.
    virtual CMenu* CreateRecentFilesMenu(UINT base) { (void)base; return nullptr; }
    // provisional: the Favorites popup with commands from base; no records yet, so none.
    virtual CMenu* CreateFavoritesMenu(UINT base) { (void)base; return nullptr; }
    // provisional: the file name of the entry at index; no records yet, so false.
    virtual BOOL FindByIndex(int index, CString& fileName) { (void)index, (void)fileName; return FALSE; }
};
