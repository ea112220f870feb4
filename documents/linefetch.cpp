#include "documents/linefetch.h"

#include "documents/tarnedoc.h"
#include "foundation/errtexts.h"
#include "foundation/msgformat.h"
#include "foundation/rorudline.h"
#include "host/ksvrconn.h"
#include "platform/core/byteorder.h"
#include "protocol/taggedpacket.h"

#include <algorithm>
#include <sched.h>
#include <utility>
#include <vector>

namespace {

constexpr UINT kStrUnableToOpenOn = 313;   // "Unable to open %1 on %2. (Server error %3)"
constexpr int32_t kServerErrorOpen = 1;

// Whether this thread may run on one processor only.
bool RunsOnOneProcessor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1;
}

} // namespace

// The host's own reason goes into the text whenever it gave one; the text of its error 1 has
// room for the file's name and that reason.
CString CGetRemoteLinesProcessMonitor::OpenRefusalText(const TTaggedYarloPacket& reply, int32_t code) const
{
    CString hostText;
    reply.RetrieveValue(tagErrorText, &hostText);
    if (!hostText.IsEmpty())
        return ServerErrorText(code, fHostPath, hostText);
    if (code != kServerErrorOpen)
        return ServerErrorText(code);
    CString number;
    number.Format("%d", static_cast<int>(code));
    CString text;
    WKFormatMessage(text, kStrUnableToOpenOn, fHostPath, fConnection ? fConnection->GetConnectionName() : CString(),
                    number);
    return text;
}

void TGenericLineRetrieveTracker::OnReceivedMessage(DWORD* message, long length)
{
    fMonitor->ProcessReceivedPacket(message, length);
}

void TGenericLineRetrieveTracker::OnUnreadableReply()
{
    fMonitor->ReplyLost();
}

// ---------------------------------------------------------------------------------------------
// An open document

CGetFileLinesProcessMonitor::CGetFileLinesProcessMonitor(CTarnvaleDoc* document, long firstLine, long lastLine,
                                                         TLineCallback callback, void* data)
    : fDocument(document), fFirstLine(firstLine), fLastLine(lastLine), fNextLine(firstLine), fCallback(callback),
      fCallbackData(data)
{
    fRequestedEnd = firstLine;
}

CGetFileLinesProcessMonitor::~CGetFileLinesProcessMonitor()
{
    DropTracker();
}

void CGetFileLinesProcessMonitor::MakeTracker(CKServerConnection* connection)
{
    fOneProcessor = RunsOnOneProcessor();
    fTracker = new TGenericLineRetrieveTracker(this);
    fTrackerConnection = connection;
    if (connection)
        connection->RegisterTracker(fTracker);
}

void CGetFileLinesProcessMonitor::DropTracker()
{
    if (!fTracker)
        return;
    // The tracker leaves the connection it was registered on (when that still exists).
    if (fTracker->GetConnection())
        fTracker->GetConnection()->DeregisterTracker(fTracker);
    delete fTracker;
    fTracker = nullptr;
    fTrackerConnection = nullptr;
}

BOOL CGetFileLinesProcessMonitor::RunProcess()
{
    if (!fDocument)
        return FALSE;
    MakeTracker(fDocument->GetConnection());
    SetProgressRange(fFirstLine, fLastLine);
    GooseProgress(fFirstLine);
    if (RequestMoreLines() && !fEnded) {
        fRunning = true;
        DoModal();
        fRunning = false;
    }
    fEnded = true;
    return fNextLine > fLastLine;
}

void CGetFileLinesProcessMonitor::DoCancel()
{
    fCancelled = true;
    End();
}

void CGetFileLinesProcessMonitor::ReplyLost()
{
    if (fRunning)
        End();
}

bool CGetFileLinesProcessMonitor::OnTick()
{
    CServerProcessMonitor::OnTick();
    CKServerConnection* connection = fTracker ? fTracker->GetConnection() : nullptr;
    if (fRunning && !fEnded && (!connection || connection->IsErrorTerminated()))
        End();
    return true;
}

void CGetFileLinesProcessMonitor::End()
{
    fEnded = true;
    if (GetSafeHwnd() && !IsEnded())
        EndDialog(0);
}

BOOL CGetFileLinesProcessMonitor::RequestMoreLines()
{
    while (fNextLine <= fLastLine) {
        const TCoreRorudLine* cached = fDocument->GetLineReference(fNextLine);
        if (!cached)
            break;
        if (!fCallback(fNextLine, cached->GetText().GetString(), cached->GetLength(), fCallbackData)) {
            GooseProgress(fNextLine);
            return FALSE;
        }
        ++fNextLine;
    }
    GooseProgress(fNextLine);
    if (!SendLineRequests(fNextLine))
        return !fInFlight.empty() && fNextLine <= fLastLine;
    return fNextLine <= fLastLine;
}

BOOL CGetFileLinesProcessMonitor::SendLineRequests(long nextLine)
{
    // Keep the requests in flight. The first one asks for the rest of the range; the size of its
    // reply says how many lines the next requests each ask for, so that they follow on without
    // overlapping.
    while (nextLine <= fLastLine && static_cast<int>(fInFlight.size()) < kLineFetchRequestsInFlight) {
        if (!fInFlight.empty() && fLinesPerReply == 0)
            break;
        const long start = std::max(fRequestedEnd, nextLine);
        if (start > fLastLine)
            break;
        const long remaining = fLastLine - start + 1;
        const long count = fLinesPerReply > 0 ? std::min(fLinesPerReply, remaining) : remaining;
        fInFlight.push_back({start, count});
        fRequestedEnd = start + count;
        ++fUnsent;
    }
    // While the reply to another request waits whole behind the one being handled, the requests
    // made meanwhile wait for the requests of that reply: they leave together.
    return fRequestsDeferred ? TRUE : SendUnsentRequests();
}

BOOL CGetFileLinesProcessMonitor::SendUnsentRequests()
{
    if (fUnsent == 0)
        return TRUE;
    // The requests leave in one write.
    CKServerConnection* connection = fTracker ? fTracker->GetConnection() : nullptr;
    if (connection)
        connection->HoldWrites();
    BOOL sent = TRUE;
    for (size_t i = fInFlight.size() - static_cast<size_t>(fUnsent); i < fInFlight.size(); ++i) {
        if (fDocument->RequestLines(fInFlight[i].first, fInFlight[i].count, kLineFetchByteLimit, fTracker) == 0) {
            // This one and those after it are not in flight.
            fRequestedEnd = fInFlight[i].first;
            fInFlight.resize(i);
            sent = FALSE;
            break;
        }
        ++fRequestsSent;
    }
    fUnsent = 0;
    if (connection)
        connection->ReleaseWrites();
    return sent;
}

void CGetFileLinesProcessMonitor::ProcessReceivedPacket(DWORD* message, long length)
{
    ProcessLinesReply(message, length);
}

void CGetFileLinesProcessMonitor::ProcessLinesReply(DWORD* message, long length)
{
    TInFlight asked{fNextLine, 0};
    if (!fInFlight.empty()) {
        asked = fInFlight.front();
        fInFlight.pop_front();
    }
    // Replies that come after the fetch ended (to the other requests in flight) are dropped.
    if (fEnded)
        return;
    // On one processor, when the reply to another request in flight has come in whole behind
    // this one, this one's requests wait for it: they then leave in one write. The host is not
    // kept waiting: the other reply is handled right after this one, and a host on the same
    // processor cannot run before the editor waits anyway. (With more processors the requests
    // leave at once, so that the host prepares the next replies while these are handled.)
    CKServerConnection* connection = fTracker ? fTracker->GetConnection() : nullptr;
    fRequestsDeferred = fOneProcessor && static_cast<long>(fInFlight.size()) > fUnsent && connection &&
                        connection->WholeReplyWaitingFor(fTracker);
    HandleLinesReply(message, length, asked);
    fRequestsDeferred = false;
}

void CGetFileLinesProcessMonitor::HandleLinesReply(DWORD* message, long length, TInFlight asked)
{
    TTaggedYarloPacket reply(message, static_cast<int32_t>(length));
    if (reply.GetTXCode() != txGetLines) {
        End();
        return;
    }
    // The reply's lines, in order (they stay in the message, which outlives this call). The list's
    // storage serves every reply of the fetch.
    std::vector<TReplyLine> lines;
    lines.swap(fReplyLines);
    lines.clear();
    TLinesReplyView view;
    ReadLinesReply(reply, view, lines);
    if (view.hasError && view.error != 0) {
        lines.swap(fReplyLines);
        End();
        return;
    }
    const int32_t first = view.hasFirst ? view.first : static_cast<int32_t>(asked.first);
    const long received = static_cast<long>(lines.size());

    // Where the lines will leave the fetch once handed over: past this reply's lines when they
    // follow on from those handed over already, where it is now when they leave a gap (an earlier
    // reply stopped short of what it was asked for; these lines are asked for again in order).
    const long coveredEnd = first + received;
    const long nextAfter = first <= fNextLine ? std::max(fNextLine, coveredEnd) : fNextLine;
    // A reply that held fewer lines than asked for leaves the rest of its range uncovered: the
    // next request starts where the lines stop, and later ones ask for as many as fitted.
    if (asked.count > 0 && coveredEnd < asked.first + asked.count) {
        fRequestedEnd = std::min(fRequestedEnd, std::max(nextAfter, coveredEnd));
        if (received > 0)
            fLinesPerReply = received;
    }
    if (fRequestedEnd < nextAfter)
        fRequestedEnd = nextAfter;
    // The next request leaves before these lines are handed over, so that the host prepares its
    // reply while the callback works. Lines the cache holds are handed over from it afterwards
    // rather than asked for; a request that cannot be sent now is tried again below.
    if (nextAfter <= fLastLine && !fDocument->GetLineReference(nextAfter))
        SendLineRequests(nextAfter);

    // Lines brought already (from the cache or an earlier reply) are dropped; lines past a gap
    // above the next line are not handed over.
    long from = received;
    if (first <= fNextLine) {
        from = std::min(received, fNextLine - first);
        fDuplicatesDropped += from;
    }
    bool refused = false;
    const TLineCallback callback = fCallback;
    void* const data = fCallbackData;
    for (const TReplyLine* value = lines.data() + from, *const stop = lines.data() + received; value != stop; ++value) {
        if (!callback(fNextLine, value->text, value->length, data)) {
            refused = true;
            break;
        }
        ++fNextLine;
    }
    lines.swap(fReplyLines);
    if (refused || fEnded) {
        GooseProgress(fNextLine);
        End();
        return;
    }
    // The bar moves in RequestMoreLines (once per reply).
    const bool end = !RequestMoreLines();
    if (end || fNextLine > fLastLine)
        End();
}

// ---------------------------------------------------------------------------------------------
// A host file by name

CGetRemoteLinesProcessMonitor::CGetRemoteLinesProcessMonitor(const CString& hostPath, CKServerConnection* connection,
                                                             TLineCallback callback, void* data)
    : CGetFileLinesProcessMonitor(nullptr, 0, 0, callback, data), fHostPath(hostPath), fConnection(connection)
{
}

CGetRemoteLinesProcessMonitor::~CGetRemoteLinesProcessMonitor()
{
    DropTracker();
    if (fDocument) {
        fDocument->CloseTemporaryDocument(0);
        fDocument = nullptr;
    }
    delete fPendingDocument;
    fPendingDocument = nullptr;
}

BOOL CGetRemoteLinesProcessMonitor::RunProcess()
{
    if (!fConnection)
        return FALSE;
    MakeTracker(fConnection);
    fPendingDocument = new CTarnvaleDoc;
    // The bar animates until the file has opened and its length is known.
    SetProgressRange(0, 0);
    if (!fPendingDocument->OpenAsTemporary(fConnection, fTracker, fHostPath, 1)) {
        delete fPendingDocument;
        fPendingDocument = nullptr;
        DropTracker();
        return FALSE;
    }
    if (!fEnded) {
        fRunning = true;
        DoModal();
        fRunning = false;
    }
    fEnded = true;
    return fDocument && fNextLine > fLastLine;
}

void CGetRemoteLinesProcessMonitor::ProcessReceivedPacket(DWORD* message, long length)
{
    TTaggedYarloPacket reply(message, static_cast<int32_t>(length));
    if (reply.GetTXCode() != txOpenFile) {
        ProcessLinesReply(message, length);
        return;
    }
    if (!fPendingDocument || fEnded)
        return;
    int32_t code = 0;
    if (reply.RetrieveValue(tagErrorCode, &code) && code != 0) {
        fErrorText = OpenRefusalText(reply, code);
        End();
        return;
    }
    fDocument = fPendingDocument;
    fPendingDocument = nullptr;
    fDocument->GetDefaultTracker()->OnReceivedMessage(message, length);
    fLastLine = fDocument->GetLineCount() - 1;
    fRequestedEnd = fNextLine;
    SetProgressRange(0, fLastLine);
    if (!RequestMoreLines())
        End();
}
