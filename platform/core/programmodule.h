// Modules a program opens on first use: shared objects built with it that hold what only a few
// commands need, so that a start does not load them and the libraries they pull in. A module is
// looked for in the folder of the program file only, never along a search path or anywhere an
// environment variable names.
#pragma once

#include "platform/core/cstring.h"

// The full path of the module file: in the folder of the running program file when it is there,
// else in ../lib/tarnvale/ from that folder when that folder exists (an installed program), else
// beside the program. Empty when the program's folder is not known.
CString ModuleBesideProgram(const char* fileName);

// Opens the module at the full path and calls its entry point (a function without arguments that
// returns a pointer): that pointer, or null with the reason in error ("what" names the module
// there). A module opened stays loaded for the rest of the process.
const void* OpenProgramModule(const CString& path, const char* entryPoint, const char* what, CString& error);

// OpenProgramModule for a module whose entry point returns its interface: the interface, or null
// with the reason in error also when fits (the interface) is false, the module being of another
// build of the program than the one that opens it.
template <typename TInterface, typename TFits>
const TInterface* OpenModuleOfThisBuild(const CString& path, const char* entryPoint, const char* what, CString& error,
                                        TFits fits)
{
    auto api = static_cast<const TInterface*>(OpenProgramModule(path, entryPoint, what, error));
    if (api && !fits(*api)) {
        error.Format("%s %s belongs to another build of the program.", what, path.GetString());
        return nullptr;
    }
    return api;
}
