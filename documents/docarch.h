// CDocArchiveList: the document database that remembers per-file settings, recent files and
// favourites.
#pragma once

#include "platform/core/types.h"

// provisional: only loading and saving as start-up, loss of activation and shut-down call them;
// the records, the file format and the menus are missing, so nothing is read or written.
class CDocArchiveList {
public:
    CDocArchiveList() = default;
    virtual ~CDocArchiveList() = default;
    virtual void Load() {}
    virtual void Save() {}
};
