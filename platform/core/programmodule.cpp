/*
 * Finds a shared object that belongs to the running program and returns the pointer its entry
 * point hands out.
 */
#include "platform/core/programmodule.h"

#include "platform/core/moduleentry.h"
#include "platform/core/process.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

CString ModuleBesideProgram(const char* fileName)
{
    const CString folder = GetProgramFolder();
    if (folder.IsEmpty())
        return CString();
    const CString beside = folder + fileName;
    if (access(beside, F_OK) == 0)
        return beside;
    // An installed program keeps its modules in PREFIX/lib/tarnvale/ beside PREFIX/bin/.
    const CString installedFolder = folder + "../lib/tarnvale/";
    // The folder decides, not the file: if only the module is missing, the installed path is still
    // returned, and the load error then names it.
    return access(installedFolder, F_OK) == 0 ? installedFolder + fileName : beside;
}

const void* OpenProgramModule(const CString& path, const char* entryPoint, const char* what, CString& error)
{
    error.Empty();
    // Only a full path: a bare name would be looked for along the loader's search path.
    if (path.IsEmpty() || path[0] != '/') {
        error.Format("%s %s was not found: the program's folder is not known.", what, path.GetString());
        return nullptr;
    }
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the module's symbols out of later lookups.
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        error.Format("%s %s could not be loaded: %s", what, path.GetString(), why ? why : "unknown error");
        return nullptr;
    }
    auto entry = reinterpret_cast<TProgramModuleEntry*>(dlsym(module, entryPoint));
    const void* result = entry ? entry() : nullptr;
    if (!result) {
        error.Format("%s %s is not a module of this program.", what, path.GetString());
        // Closed on failure only: after success the result may point into the module.
        dlclose(module);
    }
    return result;
}
