// The document database: one record per file the user has opened (where the user was in it and
// the settings changed for it), most recently used first. It is the source of the recent-files
// and favourites menus and lives in "DADEDUV.DAT" in the data folder, with "DADEDUV.BKP" beside it.
//
// Using it from a document (host or local):
//   - when a file is opened or saved under a name: fDocArchive = list->Add(connection, file,
//     fDocArchive, shuffle) with connection empty for a local file and shuffle 1 unless the
//     document is kept out of the recent-files order; the record belongs to the list, never
//     delete it;
//   - read and write the record's settings through its Get/Set members; a setter that changes a
//     value marks the record for the next save;
//   - the application saves the database when it loses activation and at exit (Save()), and on
//     the idle pass after a document asked for it (SaveWhenIdle).
//
// The file is written through a temporary file renamed over it, under an advisory lock, and
// merged with what another running copy of the program wrote meanwhile: records this copy does
// not hold are kept, and records it did not change since it read them take the other copy's
// values. A file written by a newer version is never overwritten. A damaged file is set aside as
// "DADEDUV.DAT.bad" with a message; the backup (refreshed after every good load) takes its place
// when it reads well, else the list starts empty.
#pragma once

#include "foundation/tabbitmap.h"
#include "platform/core/cobject.h"
#include "platform/core/cstring.h"
#include "platform/core/logfont.h"
#include "platform/core/types.h"
#include "documents/seldesc.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum tShowInvisiblesType : int32_t { kShowInvisiblesPreference = 1, kShowInvisiblesShow = 2, kShowInvisiblesHide = 3 };
enum etShuffleOption : int32_t { kShuffleKeep = 0, kShuffleToHead = 1 };

// The most records the file's 16-bit count holds; the oldest beyond it are dropped.
constexpr size_t kMaxDocArchiveRecords = 65535;

class CDocArchive : public CObject {
public:
    CDocArchive();
    CDocArchive(const CDocArchive& other);
    CDocArchive& operator=(const CDocArchive& other);
    ~CDocArchive() override = default;

    // The file the record is for.
    const CString& GetConnectionName() const { return fConnectionName; }
    const CString& GetFileName() const { return fFileName; }
    void SetNames(const CString& connection, const CString& file);

    virtual BOOL GetNeedToSave() const { return fNeedToSave; }
    virtual void Saved() { fNeedToSave = FALSE; }
    virtual void SetReadOnly(BOOL value);
    virtual BOOL GetReadOnly() const { return fReadOnly; }
    virtual void SetForceUnnumbered(BOOL value);
    virtual BOOL GetForceUnnumbered() const { return fForceUnnumbered; }
    virtual void SetCurrentLine(long line);
    virtual long GetCurrentLine() const { return fCurrentLine; }
    virtual void SetViewConfiguration(const CString& text);
    virtual CString GetViewConfiguration() const { return fViewConfiguration; }
    virtual void SetSelection(const CSelectionDescriptor& selection);
    virtual void GetSelection(CSelectionDescriptor& selection) const;
    // The font setters never mark the record.
    virtual void SetFontChanged(BOOL value) { fFontChanged = value; }
    virtual BOOL GetFontChanged() const { return fFontChanged; }
    virtual void SetFontInfo(const LOGFONT& font) { fFont = font; }
    virtual const LOGFONT& GetFontInfo() const { return fFont; }
    virtual void SetConvertTabsToSpacesChanged(BOOL value) { SetFlag(fConvertTabsChanged, value); }
    virtual BOOL GetConvertTabsToSpacesChanged() const { return fConvertTabsChanged; }
    virtual void SetConvertTabsToSpaces(BOOL value) { SetFlag(fConvertTabs, value); }
    virtual BOOL GetConvertTabsToSpaces() const { return fConvertTabs; }
    virtual void SetAutoindentChanged(BOOL value) { SetFlag(fAutoindentChanged, value); }
    virtual BOOL GetAutoindentChanged() const { return fAutoindentChanged; }
    virtual void SetAutoindent(BOOL value) { SetFlag(fAutoindent, value); }
    virtual BOOL GetAutoindent() const { return fAutoindent; }
    virtual void SetDisplayDetabbedColumnChanged(BOOL value) { SetFlag(fDetabbedChanged, value); }
    virtual BOOL GetDisplayDetabbedColumnChanged() const { return fDetabbedChanged; }
    virtual void SetDisplayDetabbedColumn(BOOL value) { SetFlag(fDetabbed, value); }
    virtual BOOL GetDisplayDetabbedColumn() const { return fDetabbed; }
    virtual void SetTrailingBlanksSignificantChanged(BOOL value) { SetFlag(fTrailingChanged, value); }
    virtual BOOL GetTrailingBlanksSignificantChanged() const { return fTrailingChanged; }
    virtual void SetTrailingBlanksSignificant(BOOL value) { SetFlag(fTrailing, value); }
    virtual BOOL GetTrailingBlanksSignificant() const { return fTrailing; }
    virtual void SetTabsChanged(BOOL value) { SetFlag(fTabsChanged, value); }
    virtual BOOL GetTabsChanged() const { return fTabsChanged; }
    // Bitmaps of size bytes (documents pass kTabBitmapBytes), kept compressed when that works.
    virtual void SetTabs(const unsigned char* bitmap, int size);
    virtual void GetTabs(unsigned char* bitmap, int size) const;
    virtual void SetGuidesChanged(BOOL value) { SetFlag(fGuidesChanged, value); }
    virtual BOOL GetGuidesChanged() const { return fGuidesChanged; }
    virtual void SetGuides(const unsigned char* bitmap, int size);
    virtual void GetGuides(unsigned char* bitmap, int size) const;
    // True stores 2 (show), false 3 (hide); always marks the record.
    virtual void SetShowInvisibles(BOOL show);
    virtual tShowInvisiblesType GetShowInvisibles() const { return fShowInvisibles; }
    virtual void SetCOBXDisplayTagsChanged(BOOL value) { SetFlag(fCOBXDisplayTagsChanged, value); }
    virtual BOOL GetCOBXDisplayTagsChanged() const { return fCOBXDisplayTagsChanged; }
    virtual void SetCOBXDisplayTags(BOOL value) { SetFlag(fCOBXDisplayTags, value); }
    virtual BOOL GetCOBXDisplayTags() const { return fCOBXDisplayTags; }
    virtual void SetCOBXTagsChanged(BOOL value) { SetFlag(fCOBXTagsChanged, value); }
    virtual BOOL GetCOBXTagsChanged() const { return fCOBXTagsChanged; }
    virtual void SetCOBXTagDateFormat(long value);
    virtual long GetCOBXTagDateFormat() const { return fCOBXDateFormat; }
    virtual void SetCOBXTagPrefix(const CString& text) { SetText(fCOBXPrefix, text); }
    virtual CString GetCOBXTagPrefix() const { return fCOBXPrefix; }
    virtual void SetCOBXTagSuffix(const CString& text) { SetText(fCOBXSuffix, text); }
    virtual CString GetCOBXTagSuffix() const { return fCOBXSuffix; }
    // "COLORS": compared exactly. "FAVE" and "LANGNAME": compared ignoring case.
    virtual void SetColorScheme(const CString& text);
    virtual CString GetColorScheme() const { return GetOptionString("COLORS"); }
    virtual void SetFavoriteLocation(const CString& text) { SetOptionIgnoringCase("FAVE", text); }
    virtual CString GetFavoriteLocation() const { return GetOptionString("FAVE"); }
    virtual void SetLanguageName(const CString& text) { SetOptionIgnoringCase("LANGNAME", text); }
    virtual CString GetLanguageName() const { return GetOptionString("LANGNAME"); }

    // The record body in the file's form (after the object tag), and reading it back. Reading
    // throws CArchiveException (endOfFile) when the bytes end early.
    void WriteBody(std::string& out);
    void ReadBody(class TDocDbReader& in);
    // Whether the record was changed since the list last read or wrote the file.
    BOOL GetTouched() const { return fTouched; }
    void SetTouched(BOOL value) { fTouched = value; }

protected:
    virtual void SetNeedToSave(BOOL value);
    BOOL GetOptionBOOL(const char* key) const { return fOptions.count(key) != 0; }
    CString GetOptionString(const char* key) const;
    long GetOptionInt32(const char* key) const;
    void SetOption(const char* key, long value);
    void SetOption(const char* key, const CString& value);
    void SetOptionFlag(const char* key, BOOL value);
    tShowInvisiblesType GetFlagShowInvisibles() const;
    void SetOptionShowInvisibles(tShowInvisiblesType value) { SetOption("SI", static_cast<long>(value)); }

private:
    void SetFlag(BOOL& field, BOOL value);
    void SetText(CString& field, const CString& value);
    void SetOptionIgnoringCase(const char* key, const CString& value);
    void CopyFrom(const CDocArchive& other);

    CString fConnectionName;
    CString fFileName;
    BOOL fNeedToSave = FALSE;
    BOOL fTouched = FALSE;
    std::map<std::string, std::string> fOptions;
    BOOL fReadOnly = FALSE;
    BOOL fForceUnnumbered = FALSE;
    long fCurrentLine = 0;
    CSelectionDescriptor fSelection;
    BOOL fFontChanged = FALSE;
    LOGFONT fFont{};
    BOOL fConvertTabsChanged = FALSE, fConvertTabs = FALSE;
    BOOL fAutoindentChanged = FALSE, fAutoindent = FALSE;
    BOOL fDetabbedChanged = FALSE, fDetabbed = FALSE;
    BOOL fTrailingChanged = FALSE, fTrailing = FALSE;
    tShowInvisiblesType fShowInvisibles = kShowInvisiblesPreference;
    BOOL fCOBXDisplayTagsChanged = FALSE, fCOBXDisplayTags = FALSE;
    BOOL fCOBXTagsChanged = FALSE;
    long fCOBXDateFormat = 0;
    CString fCOBXPrefix, fCOBXSuffix;
    BOOL fTabsChanged = FALSE;
    std::string fTabBytes;
    BOOL fTabsCompressed = FALSE;
    BOOL fGuidesChanged = FALSE;
    std::string fGuideBytes;
    BOOL fGuidesCompressed = FALSE;
    CString fViewConfiguration;
};

// Reads the file's bytes; every read past the end throws CArchiveException (endOfFile).
class TDocDbReader {
public:
    TDocDbReader(const char* data, size_t size) : fData(data), fSize(size) {}
    uint16_t Word();
    int32_t Long();
    uint32_t Count();
    std::string CountedString();
    void Bytes(void* destination, size_t count);
    size_t Remaining() const { return fSize - fPos; }

private:
    const char* fData;
    size_t fSize;
    size_t fPos = 0;
};

class CDocArchiveList {
public:
    // The paths come from the application (the data folder's DADEDUV.DAT and DADEDUV.BKP).
    CDocArchiveList();
    CDocArchiveList(const CString& path, const CString& backupPath);
    CDocArchiveList(const CDocArchiveList&) = delete;
    CDocArchiveList& operator=(const CDocArchiveList&) = delete;
    virtual ~CDocArchiveList();

    // The record for the file: the existing one (replaced by a copy of source when a different
    // source is given; moved to the head with kShuffleToHead) or a new one at the head (a copy of
    // source, or empty). Local names (empty connection) compare exactly, as paths do here.
    virtual CDocArchive* Add(const CString& connection, const CString& file, CDocArchive* source,
                             etShuffleOption shuffle);
    virtual bool CompareNames(const CDocArchive* record, const CString& connection, const CString& file) const;
    // The record at a position (0 = most recent), null outside the list.
    virtual CDocArchive* FindByIndex(long position) const;
    // The file name of the record at a position; false outside the list.
    virtual BOOL FindByIndex(int position, CString& fileName) const;
    // The Recent Files popup (commands from base, most recent first) and the Favorites popup
    // (the records with a favourite folder, through the Favorites list); new menus the caller
    // owns, null when there is nothing to show.
    virtual class CMenu* CreateRecentFilesMenu(UINT base) const;
    virtual class CMenu* CreateFavoritesMenu(UINT base) const;
    long GetCount() const { return static_cast<long>(fRecords.size()); }
    // The item text of the recent-files menu for a record: "connection: file" or the file.
    static CString DisplayName(const CDocArchive* record);

    // The whole load and save. Load reads the file (start-up); Save first lets every open
    // document write its place into its record, then writes when something changed.
    virtual void Load();
    virtual void Save();
    // Asks for a Save on the application's next idle pass, once the windows are drawn: a file
    // just opened is recorded without its first paint waiting for the disk. Save clears it.
    void SaveWhenIdle() { fSaveWanted = true; }
    bool SaveWanted() const { return fSaveWanted; }
    // One attempt each; true when done (false: the file was locked, try again).
    virtual bool DoFileLoad();
    virtual bool DoFileSave();

    // The file's bytes for the records (most recent first), and reading them. Parse returns false
    // with the reason in *error when the bytes are damaged, and sets *version to the version word
    // it found (records are read only for version 1).
    std::string Serialize();
    static bool Parse(const std::string& bytes, std::vector<std::unique_ptr<CDocArchive>>& records, int32_t* version,
                      CString* error);

    BOOL fNeedToSave = FALSE;

protected:
    virtual void DeleteArchiveFile();
    virtual bool RecoverDocDb(const CString& reason);
    void DeleteAll();
    // Takes the records of the other copy's file into this list (see the header comment).
    void MergeFrom(std::vector<std::unique_ptr<CDocArchive>>& theirs);
    // Moves a file of another version out of the way under a name of its own (empty when it
    // could not be moved); the user hears of it once.
    CString SetForeignFileAside(int32_t version);

    int32_t fVersion = 1;
    CString fPath;
    CString fBackupPath;
    std::list<CDocArchive*> fRecords;   // owned; head = most recently used
    // The file on disk was written by a newer version: it is left alone.
    bool fForeignVersion = false;
    bool fToldSetAside = false;
    bool fSaveWanted = false;   // SaveWhenIdle
};
