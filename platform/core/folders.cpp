/*
 * Finds the per-user settings folder, creates it when needed and builds paths inside it.
 */
#include "platform/core/folders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CString HomeFolder()
{
    const char* home = getenv("HOME");
    if (home && *home) return CString(home);
    if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return CString(pw->pw_dir);
    return CString("/tmp");
}

void MakeFolders(const CString& path)
{
    // Each missing level from the top down.
    for (int slash = path.Find('/', 1); ; slash = path.Find('/', slash + 1)) {
        CString part = slash < 0 ? path : path.Left(slash);
        // An existing level is fine; other errors end the walk silently, and the caller still gets
        // the path.
        if (mkdir(part, 0700) != 0 && errno != EEXIST) return;
        if (slash < 0) return;
    }
}

}  // namespace

CString GetUserFolder()
{
    CString base;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    // A relative value is ignored in favour of the home folder.
    if (xdg && *xdg == '/')
        base = xdg;
    else
        base = HomeFolder() + "/.config";
    base.TrimRight('/');
    CString folder = base + "/yarlo";
    MakeFolders(folder);
    return folder;
}

CString UserFolderPath(const char* name)
{
    if (name && name[0] == '/') return CString(name);
    return GetUserFolder() + "/" + (name ? name : "");
}
