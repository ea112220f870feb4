/*
 * Feeds a script's loop one value per call. CallMethod packs its arguments into a call structure
 * for DispatchMethod, which asks the concrete iterator's GetNextValue. The two directory iterators
 * go through NextRecord, which lets a file iterator fill a new record, while the template iterator
 * hands out counted references to objects. Each iterator keeps its own position, which only moves
 * forward, and does its setup on the first request. The end of the data is a plain false from
 * GetNextValue, not an error.
 */
#include "script/iterproxy.h"

#include "foundation/datetime.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "host/remotedir.h"
#include "script/conntmplproxy.h"
#include "script/datetimeproxy.h"
#include "script/scriptrecord.h"

#include <algorithm>
#include <dirent.h>
#include <fnmatch.h>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

// ---- the iterator object ----

bool CIteratorProxyObject::SupportsMethod(long id)
{
    return id == kIteratorGetStart || id == kIteratorGetNext || id == kIteratorGetPrevious || id == kIteratorGetCount;
}

bool CIteratorProxyObject::CallMethod(etSymbolType& type, utSymbolValue& value, bool& pending, long id, int count,
                                      tScriptStackElement* args, CScriptError& error)
{
    (void)count, (void)args;
    pending = false;
    tProxyMethodCall call{0, nullptr, type, value, pending, error};
    return DispatchMethod(id, call);
}

bool CIteratorProxyObject::DispatchMethod(long id, tProxyMethodCall& call)
{
    // Only the next value is provided; the loop ends when there is none (the result stays
    // unset).
    if (id != kIteratorGetNext)
        return false;
    // Collected in local variables, so that the caller's result is written only when there really
    // is a value.
    etSymbolType type = kSymNotSupplied;
    utSymbolValue value{};
    if (GetNextValue(type, value, call.pending, call.error)) {
        call.kind = type;
        call.value = value;
    }
    // True means that no error occurred, and so it is also the answer at the end of the data; the
    // unset result is what tells the loop to stop.
    return call.error.fNumber == 0;
}

// ---- local folders ----

namespace {

CString Canonical(const std::string& openName, bool directory)
{
    // Tested before the extension, so a folder called "old.txt" is a "directory" and not a "text".
    if (directory)
        return "directory";
    if (openName.size() < 4)
        return "";
    // The last four characters are compared without regard to case: "run.Ksl" gives ".Ksl" and so
    // "script". Names shorter than four characters were turned away above, which keeps the pointer
    // inside the string.
    const char* tail = openName.c_str() + openName.size() - 4;
    if (strcasecmp(tail, ".EXE") == 0)
        return "program";
    if (strcasecmp(tail, ".KSL") == 0)
        return "script";
    if (strcasecmp(tail, ".TXT") == 0)
        return "text";
    return "";
}

void AddDate(CScriptRecord* record, const char* name, time_t when)
{
    // The date's one reference passes to the record.
    record->AddItem(TDynString(name), (new CDateTime(when))->GetProxy());
}

std::string FolderWithSlash(const std::string& folder)
{
    // An empty folder stays empty; adding a slash would turn the current folder into the root.
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

} // namespace

bool CIteratorProxyObject::NextRecord(CFileIterator& files, etSymbolType& type, utSymbolValue& value)
{
    // Held by the smart pointer until an entry has filled it, so the unused record is freed at the
    // end of the directory. After release() the receiver of the value owns it.
    auto record = std::make_unique<CScriptRecord>();
    if (!files.NextFile(record.get()))
        return false;
    type = kSymRecord;
    value.fRecord = record.release();
    return true;
}

CLocalFileIterator::CLocalFileIterator(const char* directory, const char* wildcard)
    : fDirectory(directory ? directory : ""), fWildcard(wildcard ? wildcard : "")
{
}

bool CLocalFileIterator::NextEntry(std::string& name)
{
    if (!fStarted) {
        // Set before the length check, so a refused path is not tried again: later calls find
        // fNames empty and answer false. A folder of 250 characters with a wildcard of 8 gives 250
        // + 8 + 2 = 260 and is refused; with a wildcard of 7 it is read.
        fStarted = true;
        // Paths this long are refused as a whole, not cut.
        if (fDirectory.size() + fWildcard.size() + 2 >= 260)
            return false;
        fDirectory = FolderWithSlash(fDirectory);
        // For an empty folder "." is opened, but fDirectory stays empty, so the names given out
        // remain relative. All names are read in one go; entries created later in the loop are not
        // seen.
        if (DIR* folder = ::opendir(fDirectory.empty() ? "." : fDirectory.c_str())) {
            while (const dirent* entry = ::readdir(folder))
                if (::fnmatch(fWildcard.c_str(), entry->d_name, 0) == 0)
                    fNames.emplace_back(entry->d_name);
            ::closedir(folder);
        }
        // readdir promises no order. The comparison is by byte value, so "B.ksl" comes before
        // "a.ksl".
        std::sort(fNames.begin(), fNames.end());
    }
    if (fNext >= fNames.size())
        return false;
    name = fNames[fNext++];
    return true;
}

bool CLocalFileIterator::NextFile(CString& name)
{
    std::string entry;
    if (!NextEntry(entry))
        return false;
    name = (fDirectory + entry).c_str();
    return true;
}

bool CLocalFileIterator::NextFile(CScriptRecord* record)
{
    std::string entry;
    if (!NextEntry(entry))
        return false;
    // Must come after NextEntry, whose first call puts the closing slash on fDirectory; joined
    // earlier, the folder and the name would run together.
    const std::string openName = fDirectory + entry;
    struct stat info {};
    // An entry that stat cannot reach, such as a link to a missing file, is still delivered, with
    // size 0, all times 0 and a type judged by its name alone.
    const bool known = ::stat((fDirectory.empty() ? entry : openName).c_str(), &info) == 0;
    record->AddItem(TDynString("Name"), entry.c_str());
    record->AddItem(TDynString("Path"), fDirectory.c_str());
    record->AddItem(TDynString("OpenName"), openName.c_str());
    // Stored as a floating-point number, which can hold sizes beyond the 32-bit integer range.
    record->AddItem(TDynString("Size"), known ? static_cast<double>(info.st_size) : 0.0);
    AddDate(record, "ModificationTimestamp", known ? info.st_mtime : 0);
    // The file system keeps no creation time: the time of the last status change stands in.
    AddDate(record, "CreationTimestamp", known ? info.st_ctime : 0);
    AddDate(record, "AccessTimestamp", known ? info.st_atime : 0);
    record->AddItem(TDynString("CanonicalType"), Canonical(openName, known && S_ISDIR(info.st_mode)));
    return true;
}

CLocalDirectoryIteratorProxyObject::CLocalDirectoryIteratorProxyObject(const CString& directory, const CString& wildcard)
    : fDirectory(directory), fWildcard(wildcard)
{
}

bool CLocalDirectoryIteratorProxyObject::GetNextValue(etSymbolType& type, utSymbolValue& value, bool& pending,
                                                      CScriptError&)
{
    pending = false;
    // Made on the first request, so the folder is read when the loop begins and not when the
    // object is created.
    if (!fIterator)
        fIterator = std::make_unique<CLocalFileIterator>(fDirectory, fWildcard);
    return NextRecord(*fIterator, type, value);
}

// ---- host listings ----

CRemoteFileIterator::CRemoteFileIterator(TRemoteDirectory* directory) : fDirectory(directory) {}

CRemoteFileIterator::~CRemoteFileIterator() { delete fDirectory; }

bool CRemoteFileIterator::NextFile(CString& name)
{
    const stRemoteDirectoryEntry* entry = fDirectory ? fDirectory->GetDirectoryEntry(fNext) : nullptr;
    if (!entry)
        return false;
    // Both NextFile variants advance the same position, so mixing them never delivers an entry
    // twice.
    ++fNext;
    name = entry->name;
    return true;
}

bool CRemoteFileIterator::NextFile(CScriptRecord* record)
{
    const stRemoteDirectoryEntry* entry = fDirectory ? fDirectory->GetDirectoryEntry(fNext) : nullptr;
    if (!entry)
        return false;
    ++fNext;
    static const char* const types[] = {"", "text", "Yarlo", "cobol", "script", "program", "directory"};
    const CString path = fDirectory->GetPathName();
    const CString connection = fDirectory->GetConnectionName();
    // The path and the name are joined with a "/" when the path does not end with one.
    CString openName = connection + ":" + path;
    // A path ending with "." gets no slash either: "a.b." and "c" give "a.b.c", while "/a/b" and
    // "c" give "/a/b/c". An empty path leaves the name directly after the colon.
    if (!path.IsEmpty() && path[path.GetLength() - 1] != '/' && path[path.GetLength() - 1] != '.')
        openName += "/";
    openName += entry->name;
    record->AddItem(TDynString("Name"), entry->name);
    record->AddItem(TDynString("Path"), path);
    record->AddItem(TDynString("ConnectionName"), connection);
    record->AddItem(TDynString("OpenName"), openName);
    record->AddItem(TDynString("Size"), static_cast<int32_t>(entry->size));
    record->AddItem(TDynString("RecordLength"), static_cast<int32_t>(entry->recordLength));
    record->AddItem(TDynString("FileCode"), static_cast<int32_t>(entry->fileCode));
    auto* when = new CDateTime;
    // Date and time arrive as plain numbers whose digits follow the given patterns; in HHMMSS,
    // 93005 stands for 09:30:05. The time is set as GMT, not as local time.
    when->SetDate(static_cast<long>(entry->date), "CCYYMMDD");
    when->SetTimeGMT(static_cast<long>(entry->time), "HHMMSS");
    record->AddItem(TDynString("ModificationTimestamp"), when->GetProxy());
    // The range check keeps a type number from the host from reading beyond the table: 4 gives
    // "script", while 0 and 7 give an empty type.
    record->AddItem(TDynString("CanonicalType"), entry->type >= 1 && entry->type <= 6 ? types[entry->type] : "");
    return true;
}

bool CRemoteDirectoryIteratorProxyObject::GetNextValue(etSymbolType& type, utSymbolValue& value, bool& pending,
                                                       CScriptError&)
{
    pending = false;
    if (!fIterator)
        return false;
    return NextRecord(*fIterator, type, value);
}

// ---- connection templates ----

CConnectionTemplateIteratorProxyObject::~CConnectionTemplateIteratorProxyObject()
{
    // Gives back the references taken for the snapshot, including those of templates the loop did
    // not reach. References handed to the script are separate and not touched.
    for (CScriptProxyObject* object : fTemplates)
        object->Release();
}

bool CConnectionTemplateIteratorProxyObject::GetNextValue(etSymbolType& type, utSymbolValue& value, bool& pending,
                                                          CScriptError&)
{
    pending = false;
    if (!fStarted) {
        fStarted = true;
        CConnTemplateList& list = GetConnTemplateList();
        for (int i = 0; i < list.GetCount(); ++i) {
            CScriptProxyObject* object = list.GetAt(i)->GetProxy();
            // Keeps the object alive for the whole loop, so that it can still be asked whether it
            // is valid after its template was deleted.
            object->AddReference();
            fTemplates.push_back(object);
        }
    }
    while (fNext < fTemplates.size()) {
        CScriptProxyObject* object = fTemplates[fNext++];
        // Skipped within the same call, because answering false here would end the loop before the
        // remaining templates.
        if (!object->IsObjectValid())
            continue;
        // The script's value needs a reference of its own: a symbol releases its object when its
        // value is deleted, and the destructor releases the snapshot's reference as well.
        object->AddReference();
        type = kSymObject;
        value.fObject = object;
        return true;
    }
    return false;
}
