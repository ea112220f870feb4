#include "script/docsource.h"

#include "documents/tarnedoc.h"
#include "foundation/charset.h"

int CRemoteDocScriptLineSource::GetLine(long line, const char** text, int* length)
{
    if (line < 0 || line >= GetStoredCount())
        return 0;
    const TDynString& stored = fLines[static_cast<size_t>(line)];
    *text = stored.StringRef() ? stored.StringRef() : "";
    *length = stored.GetLength();
    return 1;
}

CScriptError CRemoteDocScriptLineSource::Prepare()
{
    fExpected = fDocument ? fDocument->GetLineCount() : 0;
    if (fExpected < 0)
        fExpected = 0;
    fLines.clear();
    fLines.reserve(static_cast<size_t>(fExpected));
    if (fExpected == 0)
        return CScriptError();
    return FetchLines(0, fExpected - 1);
}

CScriptError CRemoteDocScriptLineSource::FetchLines(long, long)
{
    return CScriptError(kCEReadError, 0);
}

int CRemoteDocScriptLineSource::ProcessRetrievedLine(long, const char* text, int length)
{
    if (GetStoredCount() >= fExpected)
        return 1;
    if (length < 0 || (length > 0 && !text))
        length = 0;
    const TCharsetTranslator* translator = fDocument ? fDocument->GetTranslator() : nullptr;
    if (translator) {
        const CString windows = translator->ToWindows(text, length);
        fLines.emplace_back(windows.GetString(), windows.GetLength());
    } else {
        fLines.emplace_back(text ? text : "", length);
    }
    return 1;
}

int CRemoteDocScriptLineSource::ServerDocRetrievedLineProc(long line, const char* text, int length, void* data)
{
    return static_cast<CRemoteDocScriptLineSource*>(data)->ProcessRetrievedLine(line, text, length);
}

int CWKLocalDocScriptLineSource::GetLine(long line, const char** text, int* length)
{
    const TCoreRorudLine* value = fDocument ? fDocument->GetLineReference(line) : nullptr;
    if (!value)
        return 0;
    *text = value->GetBytes();
    *length = value->GetLength();
    return 1;
}
