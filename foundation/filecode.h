// CFilecode: the table of MPE file-code mnemonics. MPE/iX tells the kind of a file by a signed
// file code; directory listings, file properties and printouts show its six-character mnemonic
// instead of the number where one is known.
#pragma once

#include "platform/core/collections.h"
#include "platform/core/cstring.h"

class CFilecode {
public:
    // Builds the table.
    CFilecode();

    // The mnemonic of a code (six characters, blank-padded); the code as decimal text for a code
    // without one; an empty text for code 0.
    CString Find(long code) const;

private:
    // Stores the mnemonic under the code's decimal text; a repeated code replaces the mnemonic.
    void Add(long code, const char* mnemonic);

    CMapStringToString fMnemonics;
};
