/*
 * Supplies the script compiler with lines from an open host document, an unopened host file or a
 * document held in memory, and appends a host command's output to a local document. Host lines are
 * fetched before the compile: Prepare runs a monitor whose callback stores each line in fLines,
 * and GetLine answers from there, so Prepare has to come first. For an unopened file the first
 * line to arrive also brings the temporary document and the expected line count. Lines held in
 * memory are read from the document at each request and not copied.
 */
#include "script/docsource.h"

#include "documents/tarnedoc.h"
#include "documents/tarnldoc.h"
#include "foundation/charset.h"
#include "foundation/msgformat.h"
#include "host/ksvrconn.h"
#include "documents/linefetch.h"
#include "resources/strings.h"
#include "view/tarnevw.h"

#include <QWidget>

#include <algorithm>
#include <climits>

namespace {

// "Retrieving 2 lines from HOST." or, without a connection name, "... for script compilation."
CString RetrievalText(long count, const char* connectionName)
{
    CString number, unit, text;
    number.Format("%ld", count);
    unit.LoadString(count == 1 ? 389 : 390);
    // Only a null pointer selects the text without a host. TakeDocument passes null; Prepare
    // always passes a pointer, even without a connection.
    if (connectionName)
        WKFormatMessage(text, 392, number, unit, connectionName);
    else
        WKFormatMessage(text, 399, number, unit);
    return text;
}

// The monitors' per-line callback over the script sources' own.
bool StoreLine(long line, const char* text, long length, void* data)
{
    // The monitors count in long and the sources in int: a negative length becomes 0 and one above
    // INT_MAX is cut to it, where a plain cast could change the value.
    const int clipped = static_cast<int>(std::clamp<long>(length, 0, INT_MAX));
    return CRemoteDocScriptLineSource::ServerDocRetrievedLineProc(line, text, clipped, data) != 0;
}

// A cancelled retrieval ends the compile without a message.
constexpr long kCompileCancelled = -3;

} // namespace

int CRemoteDocScriptLineSource::GetLine(long line, const char** text, int* length)
{
    if (line < 0 || line >= GetStoredCount())
        return 0;
    // The caller gets a pointer into the stored string, valid only until fLines is cleared or
    // grows.
    const TDynString& stored = fLines[static_cast<size_t>(line)];
    *text = stored.StringRef() ? stored.StringRef() : "";
    *length = stored.GetLength();
    return 1;
}

CScriptError CRemoteDocScriptLineSource::Prepare()
{
    // A missing document or a negative count is taken as 0, which also keeps the cast for reserve
    // from turning into a huge size.
    fExpected = fDocument ? fDocument->GetLineCount() : 0;
    if (fExpected < 0)
        fExpected = 0;
    fLines.clear();
    fLines.reserve(static_cast<size_t>(fExpected));
    CKServerConnection* connection = fDocument ? fDocument->GetConnection() : nullptr;
    fRetrievalText = RetrievalText(fExpected, connection ? connection->GetConnectionName().GetString() : "");
    if (fExpected == 0)
        return CScriptError();
    // The range is 0-based and inclusive: 2 lines are fetched as 0 to 1. An empty document has
    // returned above, as its range would be 0 to -1.
    return FetchLines(0, fExpected - 1);
}

CScriptError CRemoteDocScriptLineSource::FetchLines(long first, long last)
{
    CGetFileLinesProcessMonitor monitor(fDocument, first, last, StoreLine, this);
    monitor.SetProcessTitle(LoadResourceText(391));
    monitor.SetUserInfoString(fRetrievalText);
    const BOOL complete = monitor.RunProcess();
    return MonitorOutcome(monitor, complete, fExpected);
}

CScriptError CRemoteDocScriptLineSource::MonitorOutcome(CGetFileLinesProcessMonitor& monitor, BOOL complete,
                                                        long expected)
{
    // Tested before completion, so a cancel gives the silent error whatever RunProcess returned.
    if (monitor.Cancelled())
        return CScriptError(kCompileCancelled, 0);
    if (complete)
        return CScriptError();
    // The error points at the line the fetch had reached, kept within the document: with 2 lines
    // expected, a next line of 2 is reported as 1. The inner max keeps the upper bound at 0 when
    // nothing was expected, since clamp needs bounds in order.
    CScriptError error(kCEReadError, std::clamp<long>(monitor.GetNextLine(), 0, std::max<long>(0, expected - 1)));
    error.fStringParameter = monitor.GetErrorString();
    return error;
}

CScriptError CTempRemoteDocScriptLineSource::Prepare()
{
    // Everything from an earlier run is dropped. The null document matters most: it is how
    // ProcessRetrievedLine recognises the first line.
    fLines.clear();
    fExpected = 0;
    fDocument = nullptr;
    return FetchRemoteLines();
}

CScriptError CTempRemoteDocScriptLineSource::FetchRemoteLines()
{
    CGetRemoteLinesProcessMonitor monitor(fHostPath, fConnection, StoreLine, this);
    const CString opening = LoadResourceText(393);
    monitor.SetProcessTitle(opening);
    monitor.SetUserInfoString(opening);
    // Lets ProcessRetrievedLine reach the monitor while it runs. The monitor is a local object, so
    // the pointer is cleared as soon as RunProcess returns.
    fMonitor = &monitor;
    const BOOL complete = monitor.RunProcess();
    fMonitor = nullptr;
    // The temporary document closes with the monitor: the lines are all stored by now.
    const long expected = fExpected;
    fDocument = nullptr;
    // A run that ended normally but stored too few lines, say 3 of 4, still counts as a read
    // error. If no line arrived, both counts are 0 and a complete run succeeds.
    return MonitorOutcome(monitor, complete && GetStoredCount() == expected, expected);
}

void CTempRemoteDocScriptLineSource::TakeDocument(CTarnvaleDoc* document)
{
    fDocument = document;
    fExpected = document ? std::max<long>(0, document->GetLineCount()) : 0;
    fLines.clear();
    fLines.reserve(static_cast<size_t>(fExpected));
    fRetrievalText = RetrievalText(fExpected, nullptr);
}

int CTempRemoteDocScriptLineSource::ProcessRetrievedLine(long line, const char* text, int length)
{
    // This must precede the base method: until TakeDocument sets fExpected it is 0, and the base
    // would drop the first line as surplus.
    if (!fDocument && fMonitor && fMonitor->GetDocument()) {
        TakeDocument(fMonitor->GetDocument());
        fMonitor->SetUserInfoString(fRetrievalText);
        fMonitor->SetProgressRange(0, fExpected);
    }
    // Stored as an open host document's lines are, in the Windows character set.
    return CRemoteDocScriptLineSource::ProcessRetrievedLine(line, text, length);
}

void CLocalDocCommandOutputStream::PutOutputLine(const char* text, long length)
{
    if (!fDocument)
        return;
    // The count before the insertion is also the new line's 0-based index, which the scrolling
    // below relies on.
    const long count = fDocument->GetLineCount();
    fDocument->InsertLineAfter(count - 1, text ? text : "", text ? std::max<long>(0, length) : 0);
    if (auto* view = dynamic_cast<CTarnvaleView*>(fDocument->GetFrontmostView())) {
        const long rows = std::max<long>(1, view->fScreenLineCount);
        if (count >= view->fCurrentStartingLine + rows)
            view->fCurrentStartingLine = count - rows + 1;
        if (QWidget* widget = view->GetWidget())
            widget->update();
    }
}

int CRemoteDocScriptLineSource::ProcessRetrievedLine(long, const char* text, int length)
{
    // Surplus lines are dropped but answered with 1, because 0 would stop the retrieval.
    if (GetStoredCount() >= fExpected)
        return 1;
    // An unusable line is stored as an empty one, not skipped, so the lines after it keep their
    // numbers.
    if (length < 0 || (length > 0 && !text))
        length = 0;
    const TCharsetTranslator* translator = fDocument ? fDocument->GetTranslator() : nullptr;
    if (translator) {
        const CString windows = translator->ToWindows(text, length);
        // The length is taken from the translated text, not from the bytes received.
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
    // The text is not copied: the pointer leads into the document's own line and holds only while
    // that line is unchanged.
    const TCoreRorudLine* value = fDocument ? fDocument->GetLineReference(line) : nullptr;
    if (!value)
        return 0;
    *text = value->GetBytes();
    *length = value->GetLength();
    return 1;
}
