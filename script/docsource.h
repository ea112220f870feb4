// Line sources over documents: the lines of an open host document, fetched from the host before
// a compile and kept in arrival order, and the lines of an open local document, read in place.
#pragma once

#include "foundation/dynstring.h"
#include "host/syscmdmon.h"
#include "script/linesource.h"

#include <vector>

class CKServerConnection;
class CTarnvaleDoc;
class CWKLocalDoc;
class CGetFileLinesProcessMonitor;
class CGetRemoteLinesProcessMonitor;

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
    // The retrieval text shown while the lines come ("Retrieving 2 lines from HOST.").
    const CString& GetRetrievalText() const { return fRetrievalText; }

    // Fetches lines first..last through a line-fetch monitor (progress window, cancel). A cancel
    // gives the silent error -3, any other failure error 35 with the monitor's error text.
    virtual CScriptError FetchLines(long first, long last);
    // The monitor's outcome as the compile's error.
    static CScriptError MonitorOutcome(CGetFileLinesProcessMonitor& monitor, BOOL complete, long expected);

    CTarnvaleDoc* fDocument;
    std::vector<TDynString> fLines;
    long fExpected = 0;
    CString fRetrievalText;
};

// The lines of a host file that is not open: the file is opened as a temporary document and all
// its lines are fetched before the compile. Lines are translated to the Windows character set as
// those of an open host document are, so that one file compiles the same either way.
class CTempRemoteDocScriptLineSource : public CRemoteDocScriptLineSource {
public:
    CTempRemoteDocScriptLineSource(const char* hostPath, CKServerConnection* connection)
        : CRemoteDocScriptLineSource(nullptr), fHostPath(hostPath ? hostPath : ""), fConnection(connection)
    {
    }
    CScriptError Prepare() override;
    int ProcessRetrievedLine(long line, const char* text, int length) override;

    const CString& GetHostPath() const { return fHostPath; }
    // Takes the document the retrieval opened, with its line count, at the first line.
    void TakeDocument(CTarnvaleDoc* document);

protected:
    // Opens the host file as a temporary document and fetches all its lines through a monitor.
    virtual CScriptError FetchRemoteLines();

private:
    CString fHostPath;
    CKServerConnection* fConnection;
    CGetRemoteLinesProcessMonitor* fMonitor = nullptr;   // while preparing
};

// Appends the output lines of a host command to a local document; its frontmost view follows.
class CLocalDocCommandOutputStream : public CSystemCommandOutputStream {
public:
    explicit CLocalDocCommandOutputStream(CWKLocalDoc* document) : fDocument(document) {}
    void PutOutputLine(const char* text, long length) override;
    using CSystemCommandOutputStream::PutOutputLine;

private:
    CWKLocalDoc* fDocument;
};

// The lines of an open local document, read from the document as the compiler asks for them.
class CWKLocalDocScriptLineSource : public CScriptLineSource {
public:
    // Any document whose lines are all held in memory serves.
    explicit CWKLocalDocScriptLineSource(CTarnvaleDoc* document) : fDocument(document) {}
    int GetLine(long line, const char** text, int* length) override;

private:
    CTarnvaleDoc* fDocument;
};
