// The entry point of a program module (programmodule.h): a C function without arguments that
// returns the module's interface as an untyped pointer, which the program converts back to the
// interface it knows. The program calls the entry through this one type, so each module declares
// its entry with it before defining it: a definition of another type then fails to compile,
// instead of being called through a pointer of the wrong type.
#pragma once

using TProgramModuleEntry = const void*();

#define TARNVALE_MODULE_ENTRY(name) extern "C" __attribute__((visibility("default"))) TProgramModuleEntry name
