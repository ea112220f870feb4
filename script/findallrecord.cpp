// The record a script's find-all builds from the files and lines it is given.
#include "script/findallrecord.h"

#include "foundation/icc.h"
#include "script/scriptrecord.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

CScriptedFindAllHandler::~CScriptedFindAllHandler() { delete fFinalRecord; }

bool CScriptedFindAllHandler::FileEncountered(CString name, long errorCode, CString errorText)
{
    try {
        if (!fFinalRecord)
            fFinalRecord = new CScriptRecord;
        auto file = std::make_unique<CScriptRecord>();
        auto lines = std::make_unique<CScriptRecord>();
        CScriptRecord* linesKept = lines.get();
        if (!file->AddItem("Filename", name == "." ? fDefaultFileName : name) ||
            !file->AddItem("ErrorCode", static_cast<int32_t>(errorCode)) || !file->AddItem("ErrorString", errorText) ||
            !file->Concatenate(new CScriptRecordItem("Lines", lines.release())))
            return false;
        if (!fFinalRecord->Concatenate(new CScriptRecordItem("", file.release())))
            return false;
        fCurrentLines = linesKept;
        fFileSeen = 1;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CScriptedFindAllHandler::LineEncountered(const char* text, long length, long line, long lineNumber)
{
    if (!fFinalRecord && !FileEncountered(CString(), 0, CString()))
        return false;
    if (!fCurrentLines) {
        ICC_Check(kICCLogOnly, "Line list is NULL while adding line to xref");
        return false;
    }
    try {
        auto record = std::make_unique<CScriptRecord>();
        if (!record->AddItem("Text", text, static_cast<int>(std::clamp<long>(length, 0, INT_MAX))) ||
            !record->AddItem("Line", static_cast<int32_t>(line + 1)) ||
            !record->AddItem("LineNumber", static_cast<int32_t>(lineNumber)))
            return false;
        return fCurrentLines->Concatenate(new CScriptRecordItem("", record.release()));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

CScriptRecord* CScriptedFindAllHandler::GetFinalRecord()
{
    CScriptRecord* record = fFinalRecord;
    fFinalRecord = nullptr;
    fCurrentLines = nullptr;
    return record;
}
