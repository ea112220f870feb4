// langdefcache: writes the compiled copy of the language definitions that ships beside them
// (syntax/langdefcache.h), read by a start that does not find a definition in the user's cache.
// Run from the folder of the parser module it reads them with.
//
//   tarnvale-langdefcache FOLDER OUTPUT
#include "syntax/langdefcache.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER OUTPUT\n", argv[0]);
        return 2;
    }
    CString error;
    if (!TLanguageDefinitionCache::WriteShipped(argv[1], argv[2], error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.GetString());
        return 1;
    }
    return 0;
}
