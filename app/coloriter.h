// CColorIterator: walks the application's colour-scheme list without copying it.
#pragma once

#include "platform/core/cstring.h"

#include <map>

class CTarnvaleApp;

class CColorIterator {
public:
    // Starts at the list's first scheme.
    explicit CColorIterator(const CTarnvaleApp& app);
    // The next scheme: its key (the upper-cased name), its text, and the display name read from
    // the text (left unchanged when the text does not read as a scheme). False at the end.
    bool GetNextColor(CString& key, CString& name, CString& text);

private:
    const std::map<CString, CString>& fSchemes;
    std::map<CString, CString>::const_iterator fNext;
};
