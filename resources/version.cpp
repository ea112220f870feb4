/*
 * Formats the version number and program name as text; the longer forms are put together from the
 * shorter ones.
 */
#include "resources/version.h"

#include <cstdio>

void CVersion::FmtVersionNumber(CString& text) const
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d.%d", fNumber / 1000, (fNumber / 100) % 10);
    text = buffer;
    const int patch = fNumber % 100;
    if (patch != 0) {
        // The zero is written by hand: 5612 gives ".12", 5601 gives ".01", and 5600 never gets
        // here.
        std::snprintf(buffer, sizeof buffer, patch > 9 ? ".%d" : ".0%d", patch);
        text += buffer;
    }
}

void CVersion::FmtVersion(CString& text) const
{
    FmtVersionNumber(text);
    // Both macros are fixed when this file is compiled, not when the program is linked.
    text += CString("  ") + __DATE__ + "  " + __TIME__;
}

void CVersion::FmtName(CString& text) const
{
    text.LoadString(2);
    text += " 32-bit Edition";
    text += " With Scripting";
}

void CVersion::FmtNameVersion(CString& text) const
{
    CString version;
    FmtName(text);
    FmtVersion(version);
    text += " Version " + version;
}
