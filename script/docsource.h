// Line sources over documents: the lines of an open host document, fetched from the host before
// a compile and kept in arrival order, and the lines of an open local document, read in place.
#pragma once

#include "foundation/dynstring.h"
#include "script/linesource.h"

#include <vector>

class CTarnvaleDoc;

class CRemoteDocScriptLineSource : public CScriptLineSource {
public:
    explicit CRemoteDocScriptLineSource(CTarnvaleDoc* document) : fDocument(document) {}

    int GetLine(long line, const char** text, int* length) override;
    // Takes the document's line count and fetches every line from the host.
    CScriptError Prepare() override;
    // Stores the next line, in the Windows character set when the document has a translator;
    // at most the expected count is kept. False stops the retrieval.
    virtual int ProcessRetrievedLine(long line, const char* text, int length);
    // The per-line callback of the line fetch; data is the source.
    static int ServerDocRetrievedLineProc(long line, const char* text, int length, void* data);

    long GetStoredCount() const { return static_cast<long>(fLines.size()); }

protected:
    // provisional: the line-fetch monitor of open host documents (lines first..last with a
    // progress window, cancel and failure text) is missing; nothing is fetched and the result is
    // error 35, so that a host document does not compile as an empty script.
    virtual CScriptError FetchLines(long first, long last);

    CTarnvaleDoc* fDocument;
    std::vector<TDynString> fLines;
    long fExpected = 0;
};

// The lines of an open local document, read from the document as the compiler asks for them.
class CWKLocalDocScriptLineSource : public CScriptLineSource {
public:
    // provisional: the local document class is missing; any document whose lines are all held
    // in memory serves.
    explicit CWKLocalDocScriptLineSource(CTarnvaleDoc* document) : fDocument(document) {}
    int GetLine(long line, const char** text, int* length) override;

private:
    CTarnvaleDoc* fDocument;
};
