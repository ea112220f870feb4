// CDecorator: a named colour scheme of 16 palette colours and its text form
// "Name",16,(r,g,b),...,(r,g,b),a,b.
#pragma once

#include "platform/core/cstring.h"

// provisional: the text form (name and the 16 colours) only; the palette's use in drawing, the
// colour customizer and the remaining fields' meaning are missing.
class CDecorator {
public:
    // Reads a scheme text; false (and nothing changed) when it is not a scheme.
    BOOL SetFromString(const char* text);
    // The scheme's display name.
    const CString& GetName() const { return fName; }
    // The scheme's text form.
    CString GetString() const { return fText; }

private:
    CString fName;
    CString fText;
    DWORD fColors[16] = {};
};
