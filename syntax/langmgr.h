// CLanguageManager: the registry of loaded language definitions. Start-up hands it every
// definition file of the language folders; documents ask it for the definition that fits a file
// name, a host language code or a name, and colour with a clone of it.
#pragma once

#include "foundation/editerror.h"
#include "platform/core/cstring.h"
#include "syntax/analyzer.h"

#include <vector>

class TLanguageDefinitionCache;

class CLanguageManager {
public:
    CLanguageManager() = default;
    virtual ~CLanguageManager();
    CLanguageManager(const CLanguageManager&) = delete;
    CLanguageManager& operator=(const CLanguageManager&) = delete;

    // Reads one definition file and registers it; problems found go to the callback first.
    virtual CEditError LoadLanguageFile(const char* path, LanguageErrorCallback callback, void* context);
    // The most recently loaded definition that claims the file name's extension; null when none.
    virtual const CLanguageAnalyzer* LanguageForFilename(const char* fileName) const;
    // The most recently loaded definition that serves the host language code; null when none.
    virtual const CLanguageAnalyzer* LanguageForYarloLanguageCode(int32_t code) const;
    // The most recently loaded definition of that name (case-blind); null when none.
    virtual const CLanguageAnalyzer* LanguageByName(const char* name) const;

    // Loads every ".XML" file of a folder (case-blind extension, in name order); true when each
    // loaded. A missing folder has no files and answers true.
    bool LoadLanguagesFromDirectory(const CString& folder, LanguageErrorCallback callback, void* context);
    // The definitions that ship with the program: "System/Language/" and then "User/Language/"
    // below the program folder; a folder with a file that failed stops the later one.
    bool LoadStandardLanguages(const CString& programFolder, LanguageErrorCallback callback, void* context);
    // The same below the folder of the running program's executable.
    bool LoadStandardLanguages(LanguageErrorCallback callback, void* context);

    // While a cache is set (null: none), LoadLanguageFile takes a definition from it when the file's
    // size and time are those it holds, and keeps there what it reads from any other file; the
    // callback hears the same problems either way.
    void SetDefinitionCache(TLanguageDefinitionCache* cache) { fCache = cache; }

    int GetLanguageCount() const { return static_cast<int>(fLanguages.size()); }
    const CLanguageAnalyzer* GetLanguage(int index) const { return fLanguages[static_cast<size_t>(index)]; }

private:
    bool LoadThroughCache(const char* path, CGenericLanguageAnalyzer& language, LanguageErrorCallback callback,
                          void* context);

    std::vector<CLanguageAnalyzer*> fLanguages;
    TLanguageDefinitionCache* fCache = nullptr;
};

// The one registry of the process.
extern CLanguageManager gLanguageManager;
