#include "platform/core/programmodule.h"

#include "platform/core/moduleentry.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

CString ModuleBesideProgram(const char* fileName)
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return CString();
    CString folder(path, static_cast<int>(length));
    const int slash = folder.ReverseFind('/');
    if (slash < 0)
        return CString();
    return folder.Left(slash + 1) + fileName;
}

const void* OpenProgramModule(const CString& path, const char* entryPoint, const char* what, CString& error)
{
    error.Empty();
    // Only a full path: a bare name would be looked for along the loader's search path.
    if (path.IsEmpty() || path[0] != '/') {
        error.Format("%s %s was not found: the program's folder is not known.", what, path.GetString());
        return nullptr;
    }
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
        dlclose(module);
    }
    return result;
}
