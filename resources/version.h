// CVersion: the program's name and version formatted in one place (about box, trace file,
// scripts). The version number n encodes major * 1000 + minor * 100 + patch.
#pragma once

#include "platform/core/cstring.h"

constexpr int kVersionNumber = 5600;

class CVersion {
public:
    explicit CVersion(int number = kVersionNumber) : fNumber(number) {}
    virtual ~CVersion() = default;
    // "5.6", "5.6.12", "5.6.01".
    virtual void FmtVersionNumber(CString& text) const;
    // The number, two blanks, the build date, two blanks, the build time.
    virtual void FmtVersion(CString& text) const;
    // "Yarlo 32-bit Edition With Scripting".
    virtual void FmtName(CString& text) const;
    // The name, " Version ", the version.
    virtual void FmtNameVersion(CString& text) const;

private:
    int fNumber;
};
