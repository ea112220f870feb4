// Find-all results: the receiver of the files and lines a find-all reports, and the receiver that
// builds from them the record a script gets (one item per file, each with its matching lines).
#pragma once

#include "platform/core/cstring.h"

class CScriptRecord;

class CFindAllEventHandler {
public:
    // A new file record; false when it could not be kept.
    virtual bool FileEncountered(CString name, long errorCode, CString errorText) = 0;
    // A matching line of the current file (line counted from 0, the host's line number).
    virtual bool LineEncountered(const char* text, long length, long line, long lineNumber) = 0;
    virtual ~CFindAllEventHandler() = default;
    // The result, which the caller takes over.
    virtual CScriptRecord* GetFinalRecord() = 0;
};

class CScriptedFindAllHandler : public CFindAllEventHandler {
public:
    // A file record named "." is filed under the default file name.
    explicit CScriptedFindAllHandler(const CString& defaultFileName) : fDefaultFileName(defaultFileName) {}
    ~CScriptedFindAllHandler() override;
    CScriptedFindAllHandler(const CScriptedFindAllHandler&) = delete;
    CScriptedFindAllHandler& operator=(const CScriptedFindAllHandler&) = delete;

    bool FileEncountered(CString name, long errorCode, CString errorText) override;
    bool LineEncountered(const char* text, long length, long line, long lineNumber) override;
    CScriptRecord* GetFinalRecord() override;

private:
    CString fDefaultFileName;
    int32_t fFileSeen = 0;
    CScriptRecord* fFinalRecord = nullptr;          // owned until taken
    CScriptRecord* fCurrentLines = nullptr;         // inside the final record
};
