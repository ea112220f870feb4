// CDocArchiveList: the document database that remembers per-file settings, recent files and
// favourites.
#pragma once

#include "platform/core/types.h"

// provisional: a file's record; the records are missing, so only what documents call is here.
class CDocArchive {
public:
    void SetReadOnly(BOOL) {}
};

// provisional: only loading and saving as start-up, loss of activation and shut-down call them;
// the records, the file format and the menus are missing, so nothing is read or written.
class CDocArchiveList {
public:
    CDocArchiveList() = default;
    virtual ~CDocArchiveList() = default;
    virtual void Load() {}
    virtual void Save() {}
    // provisional: the record of a file, made when missing; the records are missing, so null.
    virtual CDocArchive* Add(const char*, const char*, CDocArchive*, int) { return nullptr; }
};
