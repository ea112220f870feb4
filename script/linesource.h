// Script line sources: where the compiler reads a script's text, one line at a time.
#pragma once

#include "platform/core/cstring.h"
#include "script/scripterror.h"

#include <cstdio>
#include <string>
#include <vector>

class CScriptLineSource {
public:
    virtual ~CScriptLineSource() = default;
    // Line n (0-based): its text, not zero-terminated, valid until the next call or the source's
    // end; false when there is no such line or it could not be read.
    virtual int GetLine(long line, const char** text, int* length) = 0;
    // Called once before the first GetLine.
    virtual CScriptError Prepare() { return CScriptError(); }
    // Why the last GetLine answered false when that was a read failure and not the end of the
    // text; no error otherwise. A compile that meets it stops with error 35.
    virtual CScriptError ReadFailure() const { return CScriptError(); }
};

// The lines of a text held in memory (a script typed into a test, a menu or a dialog); the text is
// split at line feeds, and a carriage return before a line feed is dropped.
class CMemoryScriptLineSource : public CScriptLineSource {
public:
    explicit CMemoryScriptLineSource(const char* text, int length = -1);
    int GetLine(long line, const char** text, int* length) override;

private:
    std::vector<std::string> fLines;
};

// The lines of a local text file.
class CLocalFileScriptLineSource : public CScriptLineSource {
public:
    CLocalFileScriptLineSource() = default;
    ~CLocalFileScriptLineSource() override;
    CLocalFileScriptLineSource(const CLocalFileScriptLineSource&) = delete;
    CLocalFileScriptLineSource& operator=(const CLocalFileScriptLineSource&) = delete;

    // Opens the file; on failure error 138 with the path, the reason as secondary code.
    virtual BOOL InitializeWithPath(const char* path, CScriptError& error);
    int GetLine(long line, const char** text, int* length) override;
    CScriptError ReadFailure() const override { return fReadFailure; }

private:
    bool ReadNextLine();

    FILE* fFile = nullptr;
    long fLastRead = -1;
    std::string fText;
    CScriptError fReadFailure;
};
