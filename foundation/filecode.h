// CFilecode: the table of MPE file-code mnemonics. MPE/iX tells the kind of a file by a signed
// file code; directory listings, file properties and printouts show its six-character mnemonic
// instead of the number where one is known.
#pragma once

#include "platform/core/cstring.h"

class CFilecode {
public:
    // The table is constant: making one costs nothing.
    CFilecode();

    // The mnemonic of a code (six characters, blank-padded); the code as decimal text for a code
    // without one; an empty text for code 0.
    CString Find(long code) const;
};
