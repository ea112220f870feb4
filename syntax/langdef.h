// Pieces of the language definition reader that callers and tests see besides the analyzer.
#pragma once

#include "platform/core/cstring.h"
#include "syntax/analyzer.h"

namespace langdefparse {
struct Interface;
struct Result;
}

// Adds the token characters a definition's character-set text names: "a-z" is a range, any
// other character stands for itself; only characters 0x00 to 0x7F count.
void SetTokenCharacters(TCharMap& map, const CString& text);

// Where the language definition parser module is looked for: beside the program file itself
// (never along a search path).
CString LanguageParserModulePath();

// Opens the parser module at the path (a full path): its interface, or null with the reason in
// error (missing, not loadable, or from another build). A module opened stays loaded.
const langdefparse::Interface* OpenLanguageParserModule(const CString& path, CString& error);

// Reads a definition in memory through the parser module (sourceName names it in the parser's
// messages); false, with the reason in error, when the module cannot be opened.
bool ParseLanguageDefinition(const char* bytes, size_t length, const char* sourceName, langdefparse::Result& result,
                             CString& error);

// Puts what the parser read into the analyzer and hands its reports to the callback in the order
// they were found; true when the whole definition was read.
bool ApplyLanguageDefinition(const langdefparse::Result& result, CGenericLanguageAnalyzer& target,
                             LanguageErrorCallback callback, void* context);
