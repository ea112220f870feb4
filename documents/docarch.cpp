// The document database: its records, the file format, loading, saving and merging.
#include "documents/docarch.h"

#include "documents/docdbdlg.h"

#include "documents/dociter.h"
#include "documents/favorites.h"
#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "platform/core/carchive.h"
#include "platform/core/replacefile.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/msgbox.h"
#include "resources/strings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const UINT kStrBadVersion = 319;     // "The version number in the document database file is invalid. ..."
const UINT kStrCannotOpen = 432;     // "Unable to open the document data base for saving."
const UINT kStrCannotRead = 326;     // "The Document Archive could not be read: %1"
const UINT kStrBackupBad = 458;      // "Unable to restore the document database from the backup copy. ..."
const UINT kStrWaiting = 461;        // "Waiting for access to the Yarlo file data base ..."
const UINT kStrSetAside = 12140;     // "The document database was written by another version ..."
const UINT kStrCannotLoad = 433;     // "Unable to open the document data base for reading."

const char kClassName[] = "CDocArchive";
// Marks a record whose class name follows, which is the first in the file. Later records carry
// kClassReference instead: the 0x8000 class bit with index 1, the class named first.
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassReference = 0x8001;

// Waiting for the other copy of the program: one try every 50 ms for at most 10 seconds.
constexpr int kLockTries = 1;   // one try: the waiting dialog tries again every second
// Slept after a failed try, the last one included, so with kLockTries at 1 a busy lock costs one
// pause of 50 ms before the caller hears of it.
constexpr auto kLockPause = std::chrono::milliseconds(50);

// Low byte first whatever the machine's own order is: 0x8001 is written as 01 80.
// TDocDbReader::Word reverses it.
void PutWord(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void PutLong(std::string& out, int32_t value)
{
    // Shifting the unsigned value keeps the bit pattern of negative numbers: -1 becomes FF FF FF
    // FF, and Long turns it back into -1.
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The length prefix grows with the text: one byte up to 254, then FF and a word, then FF, FFFF and
// a long. A text of 300 bytes starts with FF 2C 01. Length 0xFFFE already takes the longest form,
// because MFC archives use that word after FF to mark a Unicode string.
void PutCounted(std::string& out, const std::string& text)
{
    const size_t n = text.size();
    if (n < 255) {
        out.push_back(static_cast<char>(n));
    } else if (n < 0xFFFE) {
        out.push_back(static_cast<char>(0xFF));
        PutWord(out, static_cast<uint16_t>(n));
    } else {
        out.push_back(static_cast<char>(0xFF));
        PutWord(out, 0xFFFF);
        PutLong(out, static_cast<int32_t>(n));
    }
    out += text;
}

// The word 0xFFFF is the escape for a long count, so 65535 itself needs the long form: FF FF, then
// FF FF 00 00. Count reads both forms.
void PutCount(std::string& out, size_t n)
{
    if (n < 0xFFFF) {
        PutWord(out, static_cast<uint16_t>(n));
    } else {
        PutWord(out, 0xFFFF);
        PutLong(out, static_cast<int32_t>(n));
    }
}

std::string Str(const CString& s) { return std::string(s.GetString(), static_cast<size_t>(s.GetLength())); }

// Reports the cause through error, because callers treat a missing file (ENOENT) differently from
// one that cannot be read. When the open fails, bytes is left as it was; after a read error it
// holds the part read so far.
bool ReadWholeFile(const CString& path, std::string& bytes, int* error)
{
    FILE* f = std::fopen(path.GetString(), "rb");
    if (!f) {
        *error = errno;
        return false;
    }
    bytes.clear();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    // Has to be asked before fclose, after which the stream may no longer be used.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    *error = ok ? 0 : EIO;
    return ok;
}

// Writes the bytes to a new file beside path and renames it over path, so that a crash leaves
// either the old file or the new one; a failed write leaves the old one and no temporary file.
bool WriteReplacing(const CString& path, const std::string& bytes)
{
    std::string temp;
    const int fd = OpenReplacement(path.GetString(), &temp);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);   // the owner's alone, as the file it replaces
    const bool written = WriteAllBytes(fd, bytes.data(), bytes.size());
    return FinishReplacement(fd, temp, path.GetString(), written);
}

bool TraceOn() { return GetEditorApp().fTraceWindowControl != 0; }

// An advisory lock shared by every running copy of the program, held while the file is read or
// written.
class TDocDbLock {
public:
    // Locks a file of its own beside the database, not the database itself: WriteReplacing renames
    // a new file over path, and a lock held on the old file would not keep out a copy that opens
    // the new one.
    explicit TDocDbLock(const CString& path)
    {
        const std::string name = Str(path) + ".lock";
        fFd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fFd < 0)
            return;
        for (int i = 0; i < kLockTries; ++i) {
            // LOCK_NB makes a busy lock fail at once with EWOULDBLOCK instead of blocking the
            // program. That and an interrupted call count as a failed try; another error ends the
            // tries.
            if (::flock(fFd, LOCK_EX | LOCK_NB) == 0) {
                fLocked = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            std::this_thread::sleep_for(kLockPause);
        }
    }
    ~TDocDbLock()
    {
        // Closing the descriptor releases the lock. The lock file stays on disk: removing it could
        // leave two copies holding locks on different files of the same name.
        if (fFd >= 0)
            ::close(fFd);
    }
    TDocDbLock(const TDocDbLock&) = delete;
    TDocDbLock& operator=(const TDocDbLock&) = delete;
    // Callers test this together with Unavailable: when neither is true the lock could not be
    // taken now, and they return false so that the waiting dialog tries again.
    bool Locked() const { return fLocked; }
    // No lock file can be made (a read-only folder): go on without one.
    bool Unavailable() const { return fFd < 0; }

private:
    int fFd = -1;
    bool fLocked = false;
};

} // namespace

// --- Reading ---------------------------------------------------------------------------------------

void TDocDbReader::Bytes(void* destination, size_t count)
{
    // Compares with what is left instead of adding count to fPos, so a huge count cannot wrap
    // around. It relies on fPos never passing fSize, which this check and the one in CountedString
    // ensure.
    if (count > fSize - fPos)
        throw CArchiveException(CArchiveException::endOfFile);
    std::memcpy(destination, fData + fPos, count);
    fPos += count;
}

uint16_t TDocDbReader::Word()
{
    unsigned char b[2];
    Bytes(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

int32_t TDocDbReader::Long()
{
    unsigned char b[4];
    Bytes(b, 4);
    // Each byte is widened to unsigned first, since a top byte of 0x80 or more shifted by 24 would
    // not fit in a signed int.
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

uint32_t TDocDbReader::Count()
{
    const uint16_t n = Word();
    return n < 0xFFFF ? n : static_cast<uint32_t>(Long());
}

// Reads the three length forms of PutCounted. The text may contain zero bytes, which matters for
// the tab and guide bitmaps kept this way.
std::string TDocDbReader::CountedString()
{
    unsigned char first;
    Bytes(&first, 1);
    size_t n = first;
    if (first == 0xFF) {
        n = Word();
        if (n == 0xFFFF)
            n = static_cast<uint32_t>(Long());
    }
    // Checked before the string is built, so a damaged length ends as an end-of-file error and not
    // as a huge allocation.
    if (n > Remaining())
        throw CArchiveException(CArchiveException::endOfFile);
    std::string text(fData + fPos, n);
    fPos += n;
    return text;
}

// --- The record --------------------------------------------------------------------------------------

CDocArchive::CDocArchive() { fSelection.Empty(); }

CDocArchive::CDocArchive(const CDocArchive& other) : CObject() { CopyFrom(other); }

CDocArchive& CDocArchive::operator=(const CDocArchive& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

// Copies field by field, including the marks for saving and merging. A field added to the record
// must be added here too, or Add and MergeFrom would lose its value.
void CDocArchive::CopyFrom(const CDocArchive& o)
{
    fConnectionName = o.fConnectionName;
    fFileName = o.fFileName;
    fNeedToSave = o.fNeedToSave;
    fTouched = o.fTouched;
    fOptions = o.fOptions;
    fReadOnly = o.fReadOnly;
    fForceUnnumbered = o.fForceUnnumbered;
    fCurrentLine = o.fCurrentLine;
    fSelection = o.fSelection;
    fFontChanged = o.fFontChanged;
    fFont = o.fFont;
    fConvertTabsChanged = o.fConvertTabsChanged;
    fConvertTabs = o.fConvertTabs;
    fAutoindentChanged = o.fAutoindentChanged;
    fAutoindent = o.fAutoindent;
    fDetabbedChanged = o.fDetabbedChanged;
    fDetabbed = o.fDetabbed;
    fTrailingChanged = o.fTrailingChanged;
    fTrailing = o.fTrailing;
    fShowInvisibles = o.fShowInvisibles;
    fCOBXDisplayTagsChanged = o.fCOBXDisplayTagsChanged;
    fCOBXDisplayTags = o.fCOBXDisplayTags;
    fCOBXTagsChanged = o.fCOBXTagsChanged;
    fCOBXDateFormat = o.fCOBXDateFormat;
    fCOBXPrefix = o.fCOBXPrefix;
    fCOBXSuffix = o.fCOBXSuffix;
    fTabsChanged = o.fTabsChanged;
    fTabBytes = o.fTabBytes;
    fTabsCompressed = o.fTabsCompressed;
    fGuidesChanged = o.fGuidesChanged;
    fGuideBytes = o.fGuideBytes;
    fGuidesCompressed = o.fGuidesCompressed;
    fViewConfiguration = o.fViewConfiguration;
}

// Does not mark the record for saving; Add, which calls it, sets the list's own fNeedToSave
// instead.
void CDocArchive::SetNames(const CString& connection, const CString& file)
{
    fConnectionName = connection;
    fFileName = file;
}

// Clearing the save mark leaves fTouched alone. MergeFrom looks at fTouched to decide whether this
// copy's values or those in the file win, so a changed record must keep it until it has been
// written.
void CDocArchive::SetNeedToSave(BOOL value)
{
    fNeedToSave = value;
    if (value)
        fTouched = TRUE;
}

void CDocArchive::SetFlag(BOOL& field, BOOL value)
{
    // Brings the value to TRUE or FALSE first; otherwise a 2 would differ from a stored TRUE and
    // mark an unchanged record for saving.
    value = value ? TRUE : FALSE;
    if (field != value) {
        field = value;
        SetNeedToSave(TRUE);
    }
}

void CDocArchive::SetText(CString& field, const CString& value)
{
    if (field != value) {
        field = value;
        SetNeedToSave(TRUE);
    }
}

void CDocArchive::SetReadOnly(BOOL value) { SetFlag(fReadOnly, value); }
void CDocArchive::SetForceUnnumbered(BOOL value) { SetFlag(fForceUnnumbered, value); }

void CDocArchive::SetCurrentLine(long line)
{
    if (fCurrentLine != line) {
        fCurrentLine = line;
        SetNeedToSave(TRUE);
    }
}

void CDocArchive::SetViewConfiguration(const CString& text) { SetText(fViewConfiguration, text); }

void CDocArchive::SetSelection(const CSelectionDescriptor& s)
{
    const CSelectionDescriptor& o = fSelection;
    if (o.fStart != s.fStart || o.fEnd != s.fEnd || o.fLeftBound != s.fLeftBound || o.fRightBound != s.fRightBound) {
        fSelection = s;
        SetNeedToSave(TRUE);
    }
}

void CDocArchive::GetSelection(CSelectionDescriptor& selection) const { selection = fSelection; }

// Stores show or hide, never the preference value, so after one call the record no longer follows
// the preference. The record is marked even when the value is the same.
void CDocArchive::SetShowInvisibles(BOOL show)
{
    fShowInvisibles = show ? kShowInvisiblesShow : kShowInvisiblesHide;
    SetNeedToSave(TRUE);
}

void CDocArchive::SetCOBXTagDateFormat(long value)
{
    if (fCOBXDateFormat != value) {
        fCOBXDateFormat = value;
        SetNeedToSave(TRUE);
    }
}

// The scheme text has no field of its own; it lives in the options map under COLORS and is written
// with the map. SetOption leaves the save mark alone, so it is set here.
void CDocArchive::SetColorScheme(const CString& text)
{
    if (GetOptionString("COLORS") != text) {
        SetOption("COLORS", text);
        SetNeedToSave(TRUE);
    }
}

// A value that differs in nothing but case counts as equal, so the spelling stored first stays and
// no save is caused.
void CDocArchive::SetOptionIgnoringCase(const char* key, const CString& value)
{
    if (GetOptionString(key).CompareNoCase(value) != 0) {
        SetOption(key, value);
        SetNeedToSave(TRUE);
    }
}

namespace {

// Keeps the bitmap compressed when CompressTabs gives a positive length, and as it is otherwise;
// the flag records which, since the bytes alone do not tell. A null or empty bitmap clears the
// stored bytes.
void StoreBitmap(std::string& bytes, BOOL& compressed, const unsigned char* bitmap, int size)
{
    if (!bitmap || size <= 0) {
        bytes.clear();
        compressed = FALSE;
        return;
    }
    std::vector<unsigned char> packed(static_cast<size_t>(size));
    const int n = CompressTabs(packed.data(), bitmap, size);
    if (n > 0) {
        bytes.assign(reinterpret_cast<const char*>(packed.data()), static_cast<size_t>(n));
        compressed = TRUE;
    } else {
        bytes.assign(reinterpret_cast<const char*>(bitmap), static_cast<size_t>(size));
        compressed = FALSE;
    }
}

// Leaves the caller's bitmap untouched when nothing is stored or the stored bytes do not fit, so
// the caller can fill in its defaults beforehand.
void LoadBitmap(const std::string& bytes, BOOL compressed, unsigned char* bitmap, int size)
{
    if (bytes.empty() || !bitmap || size <= 0)
        return;
    if (compressed) {
        // Expands into a scratch buffer first, so that data that fails to expand does not leave
        // the caller's bitmap half overwritten.
        std::vector<unsigned char> scratch(static_cast<size_t>(size));
        if (UncompressTabs(scratch.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()),
                           static_cast<int>(bytes.size())))
            std::memcpy(bitmap, scratch.data(), static_cast<size_t>(size));
        return;
    }
    if (static_cast<size_t>(size) < bytes.size())
        return;
    // A shorter stored bitmap is padded with zeros: 32 stored bytes read into 64 fill the first 32
    // and clear the rest.
    std::memset(bitmap, 0, static_cast<size_t>(size));
    std::memcpy(bitmap, bytes.data(), bytes.size());
}

} // namespace

void CDocArchive::SetTabs(const unsigned char* bitmap, int size)
{
    // StoreBitmap overwrites the bytes, so the old ones are kept for the comparison. Setting the
    // same tabs again then causes no save.
    const std::string before = fTabBytes;
    StoreBitmap(fTabBytes, fTabsCompressed, bitmap, size);
    if (before != fTabBytes)
        SetNeedToSave(TRUE);
}

void CDocArchive::GetTabs(unsigned char* bitmap, int size) const { LoadBitmap(fTabBytes, fTabsCompressed, bitmap, size); }

void CDocArchive::SetGuides(const unsigned char* bitmap, int size)
{
    const std::string before = fGuideBytes;
    StoreBitmap(fGuideBytes, fGuidesCompressed, bitmap, size);
    if (before != fGuideBytes)
        SetNeedToSave(TRUE);
}

void CDocArchive::GetGuides(unsigned char* bitmap, int size) const
{
    LoadBitmap(fGuideBytes, fGuidesCompressed, bitmap, size);
}

CString CDocArchive::GetOptionString(const char* key) const
{
    const auto it = fOptions.find(key);
    return it == fOptions.end() ? CString() : CString(it->second.c_str());
}

// A missing key and a text without digits both give 0. Where that matters, as for SI and SELRM,
// the reader asks fOptions.count first.
long CDocArchive::GetOptionInt32(const char* key) const
{
    const auto it = fOptions.find(key);
    if (it == fOptions.end())
        return 0;
    return std::strtol(it->second.c_str(), nullptr, 10);
}

// Changes the map without marking the record. WriteBody depends on this, as it fills the map
// during a save and must not make the record look changed again.
void CDocArchive::SetOption(const char* key, long value) { fOptions[key] = std::to_string(value); }

void CDocArchive::SetOption(const char* key, const CString& value) { fOptions[key] = Str(value); }

// TRUE is stored as T and FALSE as no entry at all, so flags that are off take no room in the
// file.
void CDocArchive::SetOptionFlag(const char* key, BOOL value)
{
    if (value)
        fOptions[key].assign(1, 'T');
    else
        fOptions.erase(key);
}

// In the SI option 2 means show and 3 means hide. A missing entry or another number falls back to
// the preference.
tShowInvisiblesType CDocArchive::GetFlagShowInvisibles() const
{
    if (!fOptions.count("SI"))
        return kShowInvisiblesPreference;
    const long v = GetOptionInt32("SI");
    return v == 2 ? kShowInvisiblesShow : v == 3 ? kShowInvisiblesHide : kShowInvisiblesPreference;
}

// Part of the record is kept in fields and part in the options map, so the fields are first copied
// into the map; this has to come before its size and entries are written. The file has no field
// names for the rest, so ReadBody must read the same values in the same order, and a change here
// needs the same change there.
void CDocArchive::WriteBody(std::string& out)
{
    SetOptionFlag("FU", fForceUnnumbered);
    SetOptionShowInvisibles(fShowInvisibles);
    SetOptionFlag("COBXDTC", fCOBXDisplayTagsChanged);
    SetOptionFlag("COBXDT", fCOBXDisplayTags);
    SetOptionFlag("COBXTC", fCOBXTagsChanged);
    SetOption("COBXDF", fCOBXDateFormat);
    SetOption("COBXPF", fCOBXPrefix);
    SetOption("COBXSF", fCOBXSuffix);
    SetOption("SELLM", static_cast<long>(fSelection.fLeftBound));
    SetOption("SELRM", static_cast<long>(fSelection.fRightBound));

    PutCounted(out, Str(fConnectionName));
    PutCounted(out, Str(fFileName));
    PutCount(out, fOptions.size());
    for (const auto& [key, value] : fOptions) {
        PutCounted(out, key);
        PutCounted(out, value);
    }
    PutLong(out, fReadOnly);
    PutLong(out, static_cast<int32_t>(fCurrentLine));
    PutLong(out, fSelection.fStart.line);
    PutLong(out, fSelection.fStart.column);
    PutLong(out, fSelection.fEnd.line);
    PutLong(out, fSelection.fEnd.column);
    PutCounted(out, Str(fViewConfiguration));
    PutLong(out, fFontChanged);
    // The font text stays empty when the font was not changed, but it is written all the same,
    // because ReadBody expects a string at this place.
    CString font;
    if (fFontChanged)
        LogfontToString(font, fFont);
    PutCounted(out, Str(font));
    // The order must match the flags array in ReadBody, which is filled by position.
    for (BOOL v : {fConvertTabsChanged, fConvertTabs, fAutoindentChanged, fAutoindent, fDetabbedChanged, fDetabbed,
                   fTrailingChanged, fTrailing})
        PutLong(out, v);
    PutLong(out, fTabsChanged);
    PutLong(out, fTabsCompressed);
    PutCounted(out, fTabBytes);
    PutLong(out, fGuidesChanged);
    PutLong(out, fGuidesCompressed);
    PutCounted(out, fGuideBytes);
}

void CDocArchive::ReadBody(TDocDbReader& in)
{
    fConnectionName = in.CountedString().c_str();
    fFileName = in.CountedString().c_str();
    // Reading adds to the map, so entries from before would otherwise survive in the record.
    fOptions.clear();
    const uint32_t entries = in.Count();
    for (uint32_t i = 0; i < entries; ++i) {
        // The key is read in a statement of its own. In a single assignment C++17 evaluates the
        // right side first, so the value's string would be taken from the file as the key.
        std::string key = in.CountedString();
        fOptions[key] = in.CountedString();
    }
    fReadOnly = in.Long() != 0;
    fCurrentLine = in.Long();
    fSelection.fStart.line = in.Long();
    fSelection.fStart.column = in.Long();
    fSelection.fEnd.line = in.Long();
    fSelection.fEnd.column = in.Long();
    fViewConfiguration = in.CountedString().c_str();
    fFontChanged = in.Long() != 0;
    // Read even when the font is not changed, to move past it; skipping it would shift the fields
    // that follow.
    const std::string font = in.CountedString();
    if (fFontChanged && !font.empty())
        StringToLogfont(fFont, font.c_str());
    BOOL* flags[] = {&fConvertTabsChanged, &fConvertTabs, &fAutoindentChanged, &fAutoindent,
                     &fDetabbedChanged,    &fDetabbed,    &fTrailingChanged,   &fTrailing};
    for (BOOL* f : flags)
        *f = in.Long() != 0;
    fTabsChanged = in.Long() != 0;
    fTabsCompressed = in.Long() != 0;
    fTabBytes = in.CountedString();
    fGuidesChanged = in.Long() != 0;
    fGuidesCompressed = in.Long() != 0;
    fGuideBytes = in.CountedString();
    // The values kept in the options map.
    fForceUnnumbered = GetOptionBOOL("FU");
    fShowInvisibles = GetFlagShowInvisibles();
    fCOBXDisplayTagsChanged = GetOptionBOOL("COBXDTC");
    fCOBXDisplayTags = GetOptionBOOL("COBXDT");
    fCOBXTagsChanged = GetOptionBOOL("COBXTC");
    fCOBXDateFormat = GetOptionInt32("COBXDF");
    fCOBXPrefix = GetOptionString("COBXPF");
    fCOBXSuffix = GetOptionString("COBXSF");
    fSelection.fLeftBound = static_cast<int32_t>(GetOptionInt32("SELLM"));
    // A missing right bound has to become -1, while GetOptionInt32 would give 0. The left bound
    // takes that 0.
    fSelection.fRightBound = fOptions.count("SELRM") ? static_cast<int32_t>(GetOptionInt32("SELRM")) : -1;
    // A record just read equals the file, so it counts as unchanged, and a later merge may replace
    // its values with newer ones.
    fNeedToSave = FALSE;
    fTouched = FALSE;
}

// --- The list -------------------------------------------------------------------------------------

CDocArchiveList::CDocArchiveList()
    : CDocArchiveList(GetEditorApp().fDocArchivePath, GetEditorApp().fDocArchiveBackupPath)
{
}

CDocArchiveList::CDocArchiveList(const CString& path, const CString& backupPath) : fPath(path), fBackupPath(backupPath)
{
}

CDocArchiveList::~CDocArchiveList() { DeleteAll(); }

// The list owns its records. Pointers that documents hold in fDocArchive are not reset here, so
// they must not be used afterwards.
void CDocArchiveList::DeleteAll()
{
    for (CDocArchive* record : fRecords)
        delete record;
    fRecords.clear();
}

// Both names must be equal, and case counts. The same file name under another connection is
// another record.
bool CDocArchiveList::CompareNames(const CDocArchive* record, const CString& connection, const CString& file) const
{
    return record && record->GetConnectionName() == connection && record->GetFileName() == file;
}

// Finds or creates the record for the two names. A given source replaces the values of a record
// already there; without one the record keeps them. That replacement deletes the old object, so
// callers must go on with the returned pointer and not with one they held before.
CDocArchive* CDocArchiveList::Add(const CString& connection, const CString& file, CDocArchive* source,
                                  etShuffleOption shuffle)
{
    fNeedToSave = TRUE;
    auto match = std::find_if(fRecords.begin(), fRecords.end(),
                              [&](const CDocArchive* r) { return CompareNames(r, connection, file); });
    if (match != fRecords.end()) {
        CDocArchive* record = *match;
        // Passing the listed record itself as source is allowed and must not reach the delete
        // below.
        if (source && source != record) {
            auto* copy = new CDocArchive(*source);
            delete record;
            *match = record = copy;
        }
        if (source)
            record->SetNames(connection, file);
        record->SetTouched(TRUE);
        if (shuffle == kShuffleToHead) {
            // Erasing makes match unusable, but record was taken from it earlier. A new record
            // goes to the head whatever shuffle says.
            fRecords.erase(match);
            fRecords.push_front(record);
        }
        return record;
    }
    auto* record = source ? new CDocArchive(*source) : new CDocArchive;
    record->SetNames(connection, file);
    record->SetTouched(TRUE);
    fRecords.push_front(record);
    // The file's count holds at most 65535 records: the oldest go. Documents still holding one of
    // them keep a record of their own through their next Add.
    while (fRecords.size() > kMaxDocArchiveRecords) {
        CDocArchive* oldest = fRecords.back();
        bool inUse = false;
        CDocumentIterator documents;
        while (CTarnvaleDoc* document = documents.GetNextDocument())
            if (document->fDocArchive == oldest)
                inUse = true;
        // A record that a document still points at must not be deleted, so trimming stops there
        // and the list may stay above the limit for a while. Serialize then writes the first
        // kMaxDocArchiveRecords records and leaves out the rest.
        if (inUse)
            break;
        fRecords.pop_back();
        delete oldest;
    }
    return record;
}

// Position 0 is the head, where Add puts new records. The list is walked from there, and a
// position outside it gives null.
CDocArchive* CDocArchiveList::FindByIndex(long position) const
{
    if (position < 0 || position >= static_cast<long>(fRecords.size()))
        return nullptr;
    auto it = fRecords.begin();
    std::advance(it, position);
    return *it;
}

BOOL CDocArchiveList::FindByIndex(int position, CString& fileName) const
{
    const CDocArchive* record = FindByIndex(static_cast<long>(position));
    if (!record)
        return FALSE;
    fileName = record->GetFileName();
    return TRUE;
}

// Command ids follow list positions, so the id minus base is a position that FindByIndex accepts.
// The caller owns the menu, and an empty list gives null.
CMenu* CDocArchiveList::CreateRecentFilesMenu(UINT base) const
{
    if (fRecords.empty())
        return nullptr;
    auto* menu = new CMenu;
    if (!menu->CreatePopupMenu()) {
        delete menu;
        return nullptr;
    }
    const long most = GetEditorApp().fMaxItemsInLists;
    long i = 0;
    for (const CDocArchive* record : fRecords) {
        if (i >= most)
            break;
        // The access key depends on the position: 0 to 8 get &1 to &9, 9 to 34 get &A to &Z, and
        // later items get none.
        char prefix[24] = "";
        if (i <= 8)
            std::snprintf(prefix, sizeof prefix, "&%ld ", i + 1);
        else if (i <= 34)
            std::snprintf(prefix, sizeof prefix, "&%c ", static_cast<char>('A' + (i - 9)));
        menu->AppendMenu(MF_STRING, base + static_cast<UINT>(i), CString(prefix) + DisplayName(record));
        ++i;
    }
    return menu;
}

CMenu* CDocArchiveList::CreateFavoritesMenu(UINT base) const
{
    if (fRecords.empty() || !gFavoritesListManager)
        return nullptr;
    gFavoritesListManager->BeginHierarchicalMenu();
    const long most = GetEditorApp().fMaxItemsInLists;
    int added = 0;
    int position = 0;
    for (const CDocArchive* record : fRecords) {
        // Two numbers run side by side: at counts the records, added the favourites among them. If
        // records 0 and 3 are favourites, their ids are base and base + 1 while their positions
        // are 0 and 3.
        const int at = position++;
        const CString folder = record->GetFavoriteLocation();
        if (folder.IsEmpty())
            continue;
        CString text = ShortenFilenameForDisplay(record->GetFileName(), 25);
        if (!record->GetConnectionName().IsEmpty())
            text = record->GetConnectionName() + ": " + text;
        gFavoritesListManager->AddItemToHierarchicalMenu(folder, text, base + static_cast<UINT>(added), at, 1);
        if (++added >= most)
            break;
    }
    // Called even when nothing was added, to close what BeginHierarchicalMenu started; the empty
    // menu is then deleted.
    CMenu* menu = gFavoritesListManager->FinishHierarchicalMenu();
    if (added == 0) {
        delete menu;
        return nullptr;
    }
    return menu;
}

CString CDocArchiveList::DisplayName(const CDocArchive* record)
{
    if (!record)
        return CString();
    if (record->GetConnectionName().IsEmpty())
        return record->GetFileName();
    return record->GetConnectionName() + ": " + record->GetFileName();
}

// Builds the file in memory: the version as a long, the number of records as a word, then the
// tagged records. An empty list gives 6 bytes. It cannot be const, because WriteBody updates each
// record's options map.
std::string CDocArchiveList::Serialize()
{
    std::string out;
    PutLong(out, fVersion);
    const size_t count = std::min(fRecords.size(), kMaxDocArchiveRecords);
    PutWord(out, static_cast<uint16_t>(count));
    size_t i = 0;
    for (CDocArchive* record : fRecords) {
        if (i == count)
            break;
        // The first record introduces the class with schema 1, the length of its name and the
        // name; Parse checks these in the same order.
        if (i++ == 0) {
            PutWord(out, kNewClassTag);
            PutWord(out, 1);
            PutWord(out, static_cast<uint16_t>(std::strlen(kClassName)));
            out += kClassName;
        } else {
            PutWord(out, kClassReference);
        }
        record->WriteBody(out);
    }
    return out;
}

// True means that the bytes were understood as far as the version allows: for a version other than
// 1 it returns true with no records, so callers must check version as well. A failure clears the
// records read before it. The error text is optional.
bool CDocArchiveList::Parse(const std::string& bytes, std::vector<std::unique_ptr<CDocArchive>>& records,
                            int32_t* version, CString* error)
{
    records.clear();
    TDocDbReader in(bytes.data(), bytes.size());
    auto fail = [&](int cause) {
        records.clear();
        if (error) {
            char text[256];
            CArchiveException(cause, "DADEDUV.DAT").GetErrorMessage(text, sizeof text);
            *error = text;
        }
        return false;
    };
    try {
        *version = in.Long();
        if (*version != 1)
            return true;
        const uint16_t count = in.Word();
        for (uint16_t i = 0; i < count; ++i) {
            const uint16_t tag = in.Word();
            if (i == 0) {
                if (tag != kNewClassTag)
                    return fail(CArchiveException::badClass);
                const uint16_t schema = in.Word();
                const uint16_t length = in.Word();
                // The length must be exactly that of kClassName, so the name also fits the buffer
                // below, which has room for one byte more.
                if (length != std::strlen(kClassName) || length > in.Remaining())
                    return fail(CArchiveException::badClass);
                char name[sizeof kClassName] = {};
                in.Bytes(name, length);
                if (std::memcmp(name, kClassName, length) != 0)
                    return fail(CArchiveException::badClass);
                if (schema != 1)
                    return fail(CArchiveException::badSchema);
            } else if (tag != kClassReference) {
                // With the high bit set the tag refers to a class index the file has not
                // introduced, as in 0x8002; without it the tag is no class reference at all.
                return fail(tag & 0x8000 ? CArchiveException::badIndex : CArchiveException::badClass);
            }
            // Held by a unique_ptr, so that a record is freed when ReadBody throws halfway through
            // it.
            auto record = std::make_unique<CDocArchive>();
            record->ReadBody(in);
            records.push_back(std::move(record));
        }
    } catch (const CArchiveException& e) {
        return fail(e.m_cause);
    }
    return true;
}

// Brings the file's records into this list before a save. One unknown here is added at the end,
// behind this copy's own; one known here takes the file's values unless it was touched in this
// copy, in which case this copy's values stay.
void CDocArchiveList::MergeFrom(std::vector<std::unique_ptr<CDocArchive>>& theirs)
{
    for (auto& other : theirs) {
        auto mine = std::find_if(fRecords.begin(), fRecords.end(), [&](const CDocArchive* r) {
            return CompareNames(r, other->GetConnectionName(), other->GetFileName());
        });
        if (mine == fRecords.end()) {
            fRecords.push_back(other.release());   // the other copy's file: keep it
        } else if (!(*mine)->GetTouched()) {
            // Unchanged here since this copy read it: the other copy's values are newer. The record
            // object stays, since documents point at it.
            **mine = *other;
        }
    }
}

namespace {

// The result tells the waiting dialog whether to stop: false means the lock was busy and to try
// again, true means the work is over, even if it ended in an error message.
bool doLoadPoll(void* list) { return static_cast<CDocArchiveList*>(list)->DoFileLoad(); }
bool doSavePoll(void* list) { return static_cast<CDocArchiveList*>(list)->DoFileSave(); }

// A wait in progress: a save asked for meanwhile (activation changes) does not start another.
bool gPolling = false;

// A call during a running wait returns false without trying anything. For a save, fNeedToSave then
// stays set and a later Save can do the writing.
bool PollWithDialog(bool (*callback)(void*), CDocArchiveList* list, int showAfter)
{
    if (gPolling)
        return false;
    gPolling = true;
    CPolledProcessDialog dialog;
    const bool done = dialog.Poll(LoadResourceText(kStrWaiting), callback, list, 1000, showAfter) != FALSE;
    gPolling = false;
    return done;
}

} // namespace

void CDocArchiveList::Load()
{
    // Another running copy holds the lock for one read or write: the waiting dialog retries
    // every second and shows itself at the fourth failed try; Cancel leaves the list empty.
    PollWithDialog(doLoadPoll, this, 4);
}

bool CDocArchiveList::DoFileLoad()
{
    TDocDbLock lock(fPath);
    if (!lock.Locked() && !lock.Unavailable()) {
        if (TraceOn())
            DebugMessage("%s: Open failed with sharing or lock exception.\n", "CDocArchiveList::DoFileLoad");
        return false;
    }
    // Done after the lock is held, so a try that finds it busy leaves the list as it was.
    DeleteAll();
    fForeignVersion = false;
    std::string bytes;
    int error = 0;
    if (!ReadWholeFile(fPath, bytes, &error)) {
        // A missing file is normal on a first start: the list stays empty and nobody is told.
        if (error != ENOENT)
            AfxMessageBox(LoadResourceText(kStrCannotLoad));
        return true;
    }
    std::vector<std::unique_ptr<CDocArchive>> records;
    int32_t version = 0;
    CString reason;
    if (!Parse(bytes, records, &version, &reason)) {
        RecoverDocDb(reason);
        return true;
    }
    if (version != 1) {
        CString text;
        WKFormatMessage(text, kStrBadVersion, "1", CString(std::to_string(version).c_str()));
        AfxMessageBox(text);
        // The list stays empty and the file is left where it is. This return also comes before the
        // backup is written, so the backup keeps the last contents that could be read.
        fForeignVersion = true;
        return true;
    }
    for (auto& record : records)
        fRecords.push_back(record.release());
    // A good file: it becomes the backup, unless the backup holds the same bytes already (then a
    // start reads the small backup instead of writing it again and waiting for the disk).
    std::string backup;
    int backupError = 0;
    if ((!ReadWholeFile(fBackupPath, backup, &backupError) || backup != bytes) && !WriteReplacing(fBackupPath, bytes))
        DebugMessage("%s: Document database backup failed\n", "CDocArchiveList::DoFileLoad");
    return true;
}

// Runs inside DoFileLoad with the lock still held. The damaged file is renamed before the first
// message appears, so it is already kept if the program ends while a question is open. It then
// fills the list from the backup or starts with an empty database.
bool CDocArchiveList::RecoverDocDb(const CString& reason)
{
    CString text;
    WKFormatMessage(text, kStrCannotRead, reason);
    if (TraceOn())
        DebugMessage("%s: %s\n", "CDocArchiveList::DoFileLoad", text.GetString());
    // The damaged file is set aside, never lost.
    const CString bad = fPath + ".bad";
    if (::rename(fPath.GetString(), bad.GetString()) != 0)
        DebugMessage("%s: Unable to copy the bad document database as .bad. Continue processing.\n",
                     "CDocArchiveList::RecoverDocDb");
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    std::string bytes;
    int error = 0;
    const bool backupExists = ReadWholeFile(fBackupPath, bytes, &error);
    // The user chooses: the last good copy, or a new empty database.
    CDocdbRecovery question(backupExists);
    // Without a backup the answer makes no difference, and the database starts empty.
    if (question.DoModal() != IDOK || !backupExists) {
        DeleteArchiveFile();
        return false;
    }
    std::vector<std::unique_ptr<CDocArchive>> records;
    int32_t version = 0;
    // Parse also returns true for another version, but without records, so the version is checked
    // too before the backup is accepted.
    if (!Parse(bytes, records, &version, nullptr) || version != 1) {
        AfxMessageBox(LoadResourceText(kStrBackupBad), MB_OK | MB_ICONWARNING);
        DeleteArchiveFile();
        return false;
    }
    for (auto& record : records)
        fRecords.push_back(record.release());
    // The records are already in the list, so a failed write is logged and the session goes on
    // with them.
    if (!WriteReplacing(fPath, bytes))
        DebugMessage("%s: Unable to restore the document database from the backup copy. %s\n",
                     "CDocArchiveList::RecoverDocDb", std::strerror(errno));
    return true;
}

void CDocArchiveList::DeleteArchiveFile()
{
    DeleteAll();
    // ENOENT is not reported: after a recovery the file has normally been renamed away already.
    if (::unlink(fPath.GetString()) != 0 && errno != ENOENT)
        DebugMessage("%s: Unable to delete the document database. %s\n", "CDocArchiveList::DeleteArchiveFile",
                     std::strerror(errno));
}

// The documents first put their present state into their records, and then the records are asked
// for changes; in the other order, changes made by UpdateDocArchive would be missed. The list's
// own fNeedToSave, set by Add, counts as well.
void CDocArchiveList::Save()
{
    fSaveWanted = false;
    if (TraceOn())
        DebugMessage("%s: fNeedToSave = %ld.\n", "CDocArchiveList::Save", static_cast<long>(fNeedToSave));
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument())
        document->UpdateDocArchive();
    for (CDocArchive* record : fRecords)
        if (record->GetNeedToSave())
            fNeedToSave = TRUE;
    if (TraceOn())
        DebugMessage("%s: After member check, fNeedToSave = %ld.\n", "CDocArchiveList::Save",
                     static_cast<long>(fNeedToSave));
    if (fNeedToSave)
        PollWithDialog(doSavePoll, this, 1);
    if (TraceOn())
        DebugMessage("%s: exit.\n", "CDocArchiveList::Save");
}

// Reads, merges and writes under one lock, so another copy cannot write between the read and the
// replacement. The order matters: merging has to come before Serialize, which builds the new file
// from the merged list.
bool CDocArchiveList::DoFileSave()
{
    TDocDbLock lock(fPath);
    if (!lock.Locked() && !lock.Unavailable()) {
        if (TraceOn())
            DebugMessage("%s: Open failed with sharing or lock exception.\n", "CDocArchiveList::DoFileSave");
        return false;
    }
    // What another copy wrote since this one read the file is merged in, not overwritten.
    std::string bytes;
    int error = 0;
    if (ReadWholeFile(fPath, bytes, &error)) {
        std::vector<std::unique_ptr<CDocArchive>> theirs;
        int32_t version = 1;
        // A file that is missing or does not parse gives nothing to merge, and this list is
        // written in its place.
        if (Parse(bytes, theirs, &version, nullptr)) {
            if (version != 1) {
                // Another version's records cannot be read here and are never overwritten:
                // the file is kept aside whole and this list starts a new one, so the settings
                // of this session are not lost either.
                if (SetForeignFileAside(version).IsEmpty()) {
                    DebugMessage("%s: the file has version %ld; not written.\n", "CDocArchiveList::DoFileSave",
                                 static_cast<long>(version));
                    // Ends the wait without writing. The marks are not cleared, so the next Save
                    // tries to move the file aside again.
                    return true;
                }
            } else {
                MergeFrom(theirs);
            }
        }
    }
    if (TraceOn())
        DebugMessage("%s: Saving.\n", "CDocArchiveList::DoFileSave");
    const std::string out = Serialize();
    if (!WriteReplacing(fPath, out)) {
        // The file stays as it was, and the records stay to be saved.
        CString message = LoadResourceText(kStrCannotOpen);
        message += " ";
        message += std::strerror(errno);
        if (GetEditorApp().NobodyToAnswer())
            GetEditorApp().SayUnattended(message);
        else
            AfxMessageBox(message);
        // True although nothing was written: the user has been told, and false would make the
        // dialog try again and repeat the message.
        return true;
    }
    // The marks are cleared here, after the replacement has succeeded, so a failed save loses none
    // of them. From now on the records equal the file, and the next merge may again take another
    // copy's values for them.
    for (CDocArchive* record : fRecords) {
        record->Saved();
        record->SetTouched(FALSE);
    }
    fForeignVersion = false;
    fNeedToSave = FALSE;
    return true;
}

// Renames the file to the first free name: for version 3 the database's path with .v3 added, then
// .v3-2 and so on up to .v3-999. An empty result means the file is still in place and must not be
// written over.
CString CDocArchiveList::SetForeignFileAside(int32_t version)
{
    const CString base = fPath + ".v" + CString(std::to_string(version).c_str());
    CString aside = base;
    // rename would replace an existing file without asking, so names taken by files kept earlier
    // are skipped.
    for (int n = 2; ::access(aside.GetString(), F_OK) == 0; ++n) {
        if (n > 999)
            return CString();
        aside = base + "-" + CString(std::to_string(n).c_str());
    }
    if (::rename(fPath.GetString(), aside.GetString()) != 0) {
        DebugMessage("%s: Unable to keep the document database of version %ld aside. %s\n",
                     "CDocArchiveList::SetForeignFileAside", static_cast<long>(version), std::strerror(errno));
        return CString();
    }
    // The message appears once for this list, while later files are still moved aside.
    if (!fToldSetAside) {
        fToldSetAside = true;
        CString text;
        WKFormatMessage(text, kStrSetAside, CString(std::to_string(version).c_str()), aside);
        AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
    }
    return aside;
}
