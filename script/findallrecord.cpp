// The record a script's find-all builds from the files and lines it is given.
#include "script/findallrecord.h"

#include "foundation/icc.h"
#include "script/scriptrecord.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace {

// The names of a found line's fields, made once rather than for every line of a long list.
struct TLineFieldNames {
    const TDynString text{"Text"};
    const TDynString line{"Line"};
    const TDynString lineNumber{"LineNumber"};
    const TDynString none;
};

const TLineFieldNames& LineFieldNames()
{
    // Built on the first call and then shared for the rest of the run; callers get a reference and
    // copy nothing.
    static const TLineFieldNames names;
    return names;
}

} // namespace

// Frees a record nobody took. After GetFinalRecord the pointer is null and the delete does
// nothing.
CScriptedFindAllHandler::~CScriptedFindAllHandler() { delete fFinalRecord; }

bool CScriptedFindAllHandler::FileEncountered(CString name, long errorCode, CString errorText)
{
    try {
        if (!fFinalRecord)
            fFinalRecord = new CScriptRecord;
        auto file = std::make_unique<CScriptRecord>();
        auto lines = std::make_unique<CScriptRecord>();
        // Remembered before release() empties the smart pointer. From then on the list belongs to
        // the file's record, and this pointer only refers to it.
        CScriptRecord* linesKept = lines.get();
        if (!file->AddItem("Filename", name == "." ? fDefaultFileName : name) ||
            !file->AddItem("ErrorCode", static_cast<int32_t>(errorCode)) || !file->AddItem("ErrorString", errorText) ||
            !file->Concatenate(new CScriptRecordItem("Lines", lines.release())))
            return false;
        // The file's record is linked in only when it is complete, so a failure above leaves no
        // half-built file among the results.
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
    // A line reported before any file gets a file entry of its own, with an empty name and error
    // code 0.
    if (!fFinalRecord && !FileEncountered(CString(), 0, CString()))
        return false;
    // Possible when the final record was made but the first file's entry could not be completed.
    if (!fCurrentLines) {
        ICC_Check(kICCLogOnly, "Line list is NULL while adding line to xref");
        return false;
    }
    try {
        const TLineFieldNames& names = LineFieldNames();
        auto record = std::make_unique<CScriptRecord>();
        if (!record->AddItem(names.text, text, static_cast<int>(std::clamp<long>(length, 0, INT_MAX))) ||
            !record->AddItem(names.line, static_cast<int32_t>(line + 1)) ||
            !record->AddItem(names.lineNumber, static_cast<int32_t>(lineNumber)))
            return false;
        return fCurrentLines->Concatenate(new CScriptRecordItem(names.none, record.release()));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

CScriptRecord* CScriptedFindAllHandler::GetFinalRecord()
{
    // Ownership passes to the caller, or null if nothing was reported. The list pointer is cleared
    // too because it leads into the record given away; a later file starts a new record.
    CScriptRecord* record = fFinalRecord;
    fFinalRecord = nullptr;
    fCurrentLines = nullptr;
    return record;
}
