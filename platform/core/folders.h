// Folders of the program's own files.
#pragma once

#include "platform/core/cstring.h"

// The user folder: "$XDG_CONFIG_HOME/yarlo", or "~/.config/yarlo" when XDG_CONFIG_HOME is unset
// or empty (the home folder from $HOME, else from the password database). The folder is created
// (owner-only) when missing; the path is returned without a trailing "/" even when it cannot be
// created.
CString GetUserFolder();

// The path of a file in the user folder; a name that already is an absolute path is returned as
// it is.
CString UserFolderPath(const char* name);
