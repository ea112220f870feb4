/*
 * Keeps the loaded language analyzers in one list and finds the one for a file name, a language
 * code or a name. Loading goes from the standard folders to each folder's definition files and on
 * to a single file, which is read through the cache when there is one. Each success is added at
 * the end of the list and the lookups search from the end, so a definition loaded later wins over
 * an earlier one that matches too.
 */
#include "syntax/langmgr.h"

#include "syntax/charmap.h"
#include "syntax/langdef.h"
#include "syntax/langdefcache.h"
#include "syntax/langdefparse.h"
#include "platform/core/process.h"

#include <algorithm>
#include <dirent.h>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder path ready for a name to be appended: with a '/' at its end (an empty path stays empty).
CString WithFolderSlash(const CString& folder)
{
    CString path = folder;
    if (!path.IsEmpty() && path[path.GetLength() - 1] != '/')
        path += '/';
    return path;
}

} // namespace

CLanguageManager gLanguageManager;

// The manager owns the analyzers; pointers handed out by the lookups end with it.
CLanguageManager::~CLanguageManager()
{
    for (CLanguageAnalyzer* language : fLanguages)
        delete language;
}

// The analyzer joins the list only when loading succeeded; a partly filled one is deleted. Details
// of a failure go to the callback, while the returned error names just the file. A null path
// bypasses the cache and is reported as an empty name.
CEditError CLanguageManager::LoadLanguageFile(const char* path, LanguageErrorCallback callback, void* context)
{
    CGenericLanguageAnalyzer* language = new CGenericLanguageAnalyzer(nullptr);
    const bool loaded = fCache && path ? LoadThroughCache(path, *language, callback, context)
                                       : language->SetLanguagePattern(path, callback, context);
    if (loaded) {
        fLanguages.push_back(language);
        return CEditError();
    }
    delete language;
    CString file(path ? path : "");
    return CEditError(yeLanguageFile, 454, scoAbort, nullptr, &file, nullptr, 0, 0);
}

bool CLanguageManager::LoadThroughCache(const char* path, CGenericLanguageAnalyzer& language,
                                        LanguageErrorCallback callback, void* context)
{
    // Taken before the bytes are read, so that a change during reading shows up in the second
    // stat. Size and modification time also serve as the cache's key along with the path.
    struct stat before;
    if (stat(path, &before) != 0 || !S_ISREG(before.st_mode))
        return language.SetLanguagePattern(path, callback, context);
    if (const langdefparse::Result* cached =
            fCache->Find(path, before.st_size, before.st_mtim.tv_sec, before.st_mtim.tv_nsec))
        return ApplyLanguageDefinition(*cached, language, callback, context);
    std::string bytes;
    if (!TLanguageDefinitionCache::ReadFile(path, bytes))   // read again the usual way, which says what went wrong
        return language.SetLanguagePattern(path, callback, context);
    langdefparse::Result result;
    if (const langdefparse::Result* shipped = fCache->FindShipped(path, bytes)) {
        // The compiled copy that ships beside the program's definitions holds these contents.
        result = *shipped;
    } else {
        CString error;
        if (!ParseLanguageDefinition(bytes.data(), bytes.size(), path, result, error)) {
            if (callback)
                callback(context, 0, error, error.GetLength());
            return false;
        }
    }
    // Kept only when the file did not change while it was read.
    struct stat after;
    // The inode catches a file replaced by another of equal size and time, and the byte count
    // catches a read that saw a different length. When a check fails, the result is still used
    // this once.
    if (stat(path, &after) == 0 && after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
        after.st_mtim.tv_nsec == before.st_mtim.tv_nsec && after.st_ino == before.st_ino &&
        static_cast<size_t>(before.st_size) == bytes.size())
        fCache->Store(path, before.st_size, before.st_mtim.tv_sec, before.st_mtim.tv_nsec, result);
    return ApplyLanguageDefinition(result, language, callback, context);
}

const CLanguageAnalyzer* CLanguageManager::LanguageForFilename(const char* fileName) const
{
    for (auto it = fLanguages.rbegin(); it != fLanguages.rend(); ++it)
        if ((*it)->CanHandleThisFile(fileName))
            return *it;
    return nullptr;
}

const CLanguageAnalyzer* CLanguageManager::LanguageForYarloLanguageCode(int32_t code) const
{
    for (auto it = fLanguages.rbegin(); it != fLanguages.rend(); ++it)
        if ((*it)->CanHandleThisLanguageCode(code))
            return *it;
    return nullptr;
}

// A null name is compared as an empty one.
const CLanguageAnalyzer* CLanguageManager::LanguageByName(const char* name) const
{
    for (auto it = fLanguages.rbegin(); it != fLanguages.rend(); ++it)
        if (CaseBlindStrCompare((*it)->GetName(), name ? name : "") == 0)
            return *it;
    return nullptr;
}

bool CLanguageManager::LoadLanguagesFromDirectory(const CString& folder, LanguageErrorCallback callback,
                                                  void* context)
{
    CString path = WithFolderSlash(folder);
    std::vector<CString> names;
    // A folder that cannot be opened gives no names and so counts as success.
    if (DIR* dir = opendir(path.IsEmpty() ? "." : (const char*)path)) {
        while (dirent* entry = readdir(dir)) {
            CString name(entry->d_name);
            // More than four characters are needed, so a file called just ".xml" is passed over.
            if (name.GetLength() > 4 && CaseBlindStrCompare(name.Right(4), ".xml") == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order, and since later definitions win, sorting makes the outcome the
    // same on every run.
    std::sort(names.begin(), names.end());
    bool allLoaded = true;
    for (const CString& name : names) {
        CString file = path + name;
        struct stat info;
        if (stat(file, &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // One bad file does not stop the rest; it only turns the final answer to false.
        if (LoadLanguageFile(file, callback, context).fType != yeNoError)
            allLoaded = false;
    }
    return allLoaded;
}

bool CLanguageManager::LoadStandardLanguages(const CString& programFolder, LanguageErrorCallback callback,
                                             void* context)
{
    CString base = WithFolderSlash(programFolder);
    // A failure here returns before the user folder is read, though analyzers already loaded stay.
    // The user folder comes second so that its definitions take precedence.
    if (!LoadLanguagesFromDirectory(base + "System/Language/", callback, context))
        return false;
    return LoadLanguagesFromDirectory(base + "User/Language/", callback, context);
}

bool CLanguageManager::LoadStandardLanguages(LanguageErrorCallback callback, void* context)
{
    return LoadStandardLanguages(GetProgramDataFolder(), callback, context);
}
