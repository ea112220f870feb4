// The find-all receiver a script's find-all uses: it builds from the files and lines reported the
// record the script gets (one item per file, each with its matching lines).
#pragma once

#include "documents/findall.h"
#include "platform/core/cstring.h"

#include <cstdint>

class CScriptRecord;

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
