#include "host/ksvrconn.h"

#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/conntmpl.h"
#include "host/drectory.h"
#include "host/hostservices.h"
#include "host/ringbuf.h"
#include "host/tracker.h"
#include "platform/core/byteorder.h"
#include "platform/core/cfile.h"
#include "platform/core/tickcount.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/msgbox.h"
#include "protocol/framing.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <exception>

BOOL gUsingWRQStack = FALSE;

TConnectionTrace ConnectionTrace()
{
    const THostTraceOptions options = GetHostServices().GetTraceOptions();
    TConnectionTrace trace;
    trace.fRead = options.fIncomingBuffers;
    trace.fWrite = options.fOutgoingBuffers;
    trace.fVerbose = options.fIncomingMessages || options.fOutgoingMessages;
    return trace;
}

IMPLEMENT_DYNAMIC(CKServerConnection, CObject)

namespace {

constexpr long kNotificationEvents = FD_READ | FD_WRITE | FD_CLOSE;
// Bytes taken from the socket in one receive; a body at least this long is read straight into
// its own buffer.
constexpr long kReadAheadSize = 65536;
// Bytes one notification reads at most: a stream of replies never keeps input and painting
// waiting for long.
constexpr long kReadBudget = 4 * kReadAheadSize;
// Receives one notification makes at most, whatever they bring (a peer that trickles its bytes
// in keeps nothing waiting either).
constexpr int kReadsPerNotification = 32;
// Reads right after a short one that may find nothing in a row before such reads are made only
// now and then, and how often they are made then (once in so many chances).
constexpr int kEmptyFollowUpsBeforeSkipping = 4;
constexpr int kFollowUpReadInterval = 16;

// String resources of this file.
constexpr UINT IDS_CONNECTION_ERROR = 107;     // "Cannot continue editing on connection %1 because %2. ..."
constexpr UINT IDS_SERVER_REFUSED = 158;       // "The server refused the connection. ..."
constexpr UINT IDS_UNAVAILABLE = 445;          // "unavailable"

const char* const kInvalidMessageText = "Received invalid message from host.";
const char* const kInvalidMessageIDText = "Received invalid message ID.";
const char* const kTrackerExceptionText = "Exception occurred while processing a network message.";

DWORD TrackingWordOf(const DWORD* message)
{
    DWORD word;
    std::memcpy(&word, reinterpret_cast<const BYTE*>(message) + 8, 4);
    return word;
}

long CodeOf(const DWORD* message, long length)
{
    return length >= 4 ? static_cast<long>(static_cast<int32_t>(ReadBE32(message))) : 0;
}

// The reason clause of a connection error: the connection's own failures have texts of their
// own; everything else is a Windows Sockets error.
CString ErrorReason(long error)
{
    CString reason;
    if (error >= kConnErrorHostClosed && error <= kConnErrorNoMemory && reason.LoadString(static_cast<UINT>(error)))
        return reason;
    return CString(SocketErrorString(error));
}

// A copy of a body that must outlive the buffer it lies in; null when memory ran out.
DWORD* CopyBody(const DWORD* message, long length)
{
    const size_t words = (static_cast<size_t>(length) + 3) / 4;
    DWORD* copy = new (std::nothrow) DWORD[words];
    if (copy) {
        copy[words - 1] = 0;
        std::memcpy(copy, message, static_cast<size_t>(length));
    }
    return copy;
}

bool AnyTracing()
{
    TConnectionTrace trace = ConnectionTrace();
    return trace.fRead || trace.fWrite || trace.fVerbose;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life

CKServerConnection::CKServerConnection(SOCKET socket) : fSocket(socket)
{
    fHostProcessID.LoadString(IDS_UNAVAILABLE);
    fSendQueue = new CRingBuffer(kSendQueueSize);
    fReadAhead.reset(new char[kReadAheadSize]);
    StartMessageRead();
}

CKServerConnection::~CKServerConnection()
{
    // Whoever deletes a connection, the live list must not keep it.
    if (fActive)
        GetHostServices().DeleteConnection(this);
    if (fSocket != INVALID_SOCKET) {
        WSAAsyncSelect(fSocket, nullptr, 0, 0);
        if (!fWindow) {
            LINGER linger;
            linger.l_onoff = 1;
            linger.l_linger = 0;
            winsock::setsockopt(fSocket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&linger),
                                sizeof linger);
        }
        closesocket(fSocket);
        fSocket = INVALID_SOCKET;
    }
    // The directory browser lives as long as its connection.
    if (CDirectoryDialog* browser = fDirectoryBrowser) {
        fDirectoryBrowser = nullptr;
        browser->ForgetConnection();
        browser->DestroyWindow();
    }
    // Trackers outlive the connection with their owners: they forget it.
    for (POSITION pos = fTrackers.GetHeadPosition(); pos;)
        static_cast<TTXTracker*>(fTrackers.GetNext(pos))->fConnection = nullptr;
    fTrackers.RemoveAll();
    if (fWindow) {
        fWindow->fConnection = nullptr;
        fWindow->DestroyWindow();
        delete fWindow;
        fWindow = nullptr;
    }
    FreeMessageBuffer(fBody);
    FreeMessageBuffer(fPollBuffer);
    FreeDeferred();
    delete fTemplate;
    DestroyServiceWindows();
    delete fSendQueue;
    VacateProxy();
}

void CKServerConnection::Serialize(CArchive&) {}

BOOL CKServerConnection::Commence(const char* name, const CConnectionTemplate* connectionTemplate)
{
    if (!fWindow) {
        fWindow = new CKServerConnWindow(this);
        RECT rect;
        rect.left = 0;
        rect.top = 0;
        rect.right = 10;
        rect.bottom = 10;
        if (!fWindow->Create(nullptr, "", 0, rect, AfxGetMainWnd(), 0)) {
            delete fWindow;
            fWindow = nullptr;
            WSASetLastError(static_cast<int>(kConnErrorNoWindow));
            return FALSE;
        }
    }
    if (!fSendQueue || fSendQueue->GetSize() != kSendQueueSize)
        return FALSE;
    if (fSocket == INVALID_SOCKET ||
        WSAAsyncSelect(fSocket, fWindow->GetSafeHwnd(), WM_USER, kNotificationEvents) == SOCKET_ERROR)
        return FALSE;
    // What the server sent right behind the login reply was read with it.
    if (HasReadAhead() && !fReadPosted) {
        fReadPosted = true;
        fWindow->PostMessage(WM_USER, static_cast<WPARAM>(fSocket), WSAMAKESELECTREPLY(FD_READ, 0));
    }

    delete fTemplate;
    fTemplate = connectionTemplate ? new CConnectionTemplate(*connectionTemplate) : new CConnectionTemplate;
    fConnectionName = connectionTemplate && !connectionTemplate->fName.IsEmpty() ? connectionTemplate->fName
                                                                                 : CString(name);
    GetHostServices().AddConnection(this);
    fActive = TRUE;
    fStartTime = CTime::GetCurrentTime();
    return TRUE;
}

void CKServerConnection::Attach(CTarnvaleDoc*)
{
    ++fUseCount;
}

void CKServerConnection::Close(int release)
{
    if (AnyTracing())
        DebugMessage("%s: Close %s; fUseCount = %ld; release = %ld.\n", "CKServerConnection::Close",
                     fConnectionName.GetString(), fUseCount, static_cast<long>(release));
    --fUseCount;
    if (fUseCount <= 0 && release) {
        if (fSocket != INVALID_SOCKET) {
            WSAAsyncSelect(fSocket, nullptr, 0, 0);
            winsock::shutdown(fSocket, SD_BOTH);
            CloseSocket();
        }
        if (!fErrorTermination && !GetHostServices().IsExiting()) {
            GetHostServices().ConnectionWantsAttention();
            fErrorTermination = TRUE;
        }
    }
}

void CKServerConnection::CloseSocket()
{
    if (fSocket == INVALID_SOCKET)
        return;
    closesocket(fSocket);
    fSocket = INVALID_SOCKET;
}

void CKServerConnection::DoAttention()
{
    if (!fErrorTermination)
        return;
    // Never inside one of its own handlers: the handler asks again when it ends.
    if (fHandlerDepth > 0 || fDispatchDepth > 0)
        return;
    GetHostServices().CloseDocumentsForConnection(this);
    GetHostServices().DeleteConnection(this);
    delete this;
}

// ---------------------------------------------------------------------------------------------
// Failures

CString CKServerConnection::GetTerminationReason() const
{
    return ErrorReason(fTerminationError);
}

void CKServerConnection::ReportConnectionError(long error, BOOL fatal)
{
    if (!fErrorTermination) {
        fTerminationError = error;
        CString pid = fHostProcessID;
        CString text;
        WKFormatMessage(text, IDS_CONNECTION_ERROR, fConnectionName, ErrorReason(error), pid);
        ICC_Check(kICCLogOnly, "Connection error: %s.", text.GetString());
        DebugMessage("Connection error: %s\n", text.GetString());
        // Before the session is live the login reports its own failure.
        if (fActive)
            GetHostServices().PostInteraction(text);
        fErrorTermination = TRUE;
    }
    if (fatal) {
        if (fSocket != INVALID_SOCKET)
            WSAAsyncSelect(fSocket, nullptr, 0, 0);
        CloseSocket();
        FreeDeferred();
    }
    GetHostServices().ConnectionWantsAttention();
}

// ---------------------------------------------------------------------------------------------
// Sending

BOOL CKServerConnection::SendRequest(DWORD* message, long byteLength, TTXTracker* tracker)
{
    if (fErrorTermination || fSocket == INVALID_SOCKET)
        return FALSE;
    if (!message || byteLength < kTXHeaderLength) {
        ICC_Check(kICCShowAndContinue, "%s: bufferLength too small (%ld).", "CKServerConnection::SendRequest",
                  byteLength);
        return FALSE;
    }
    if (tracker && tracker->fConnection == this && fTrackers.Find(tracker)) {
        DWORD id = tracker->fTrackingID;
        std::memcpy(reinterpret_cast<BYTE*>(message) + 8, &id, 4);
    }
    const bool traceWrites = CurrentTrace().fWrite != 0;
    if (traceWrites) {
        CString title;
        title.Format("Transmitting %s to %s", TXNameFromCode(CodeOf(message, byteLength)),
                     fConnectionName.GetString());
        DumpBuffer(title, message, byteLength);
    }

    BOOL sent;
    // A message is queued whole or not at all: a length prefix without its body would break
    // the stream.
    if (!fSendQueue || fSendQueue->GetFreeSpace() < kFramePrefixLength + byteLength) {
        ReportConnectionError(kConnErrorQueueFull, FALSE);
        sent = FALSE;
    } else {
        // Length and body leave in one write: a body sent on its own would wait for the
        // acknowledgement of the length.
        unsigned char prefix[4];
        WriteFramePrefix(prefix, static_cast<uint32_t>(byteLength));
        fSendQueue->Add(prefix, kFramePrefixLength);
        // Written at once, also while a reply is handled with others behind it in the same read:
        // the server prepares its answer while the rest are handled.
        sent = QueueAndWrite(message, byteLength, traceWrites);
    }
    ++fRequestsSent;
    return sent;
}

BOOL CKServerConnection::SendData(const void* bytes, long count)
{
    return QueueAndWrite(bytes, count, CurrentTrace().fWrite != 0);
}

BOOL CKServerConnection::QueueAndWrite(const void* bytes, long count, bool traceWrites)
{
    if (!fSendQueue || fSendQueue->Add(bytes, count) < count) {
        ReportConnectionError(kConnErrorQueueFull, FALSE);
        GetHostServices().ConnectionWantsAttention();
        return FALSE;
    }
    if (fWritesHeld > 0)
        return TRUE;
    int error = WriteQueued(FALSE, traceWrites);
    if (error) {
        ReportConnectionError(error, FALSE);
        GetHostServices().ConnectionWantsAttention();
        return FALSE;
    }
    return TRUE;
}

void CKServerConnection::ReleaseWrites()
{
    if (fWritesHeld <= 0 || --fWritesHeld > 0)
        return;
    if (fSocket == INVALID_SOCKET || !fSendQueue || fSendQueue->GetCount() == 0)
        return;
    if (int error = WriteQueued(FALSE, CurrentTrace().fWrite != 0)) {
        ReportConnectionError(error, FALSE);
        GetHostServices().ConnectionWantsAttention();
    }
}

int CKServerConnection::WriteSocketData(int report)
{
    return WriteQueued(report, ConnectionTrace().fWrite != 0);
}

int CKServerConnection::WriteQueued(int report, bool traceWrites)
{
    if (fSocket == INVALID_SOCKET || !fSendQueue)
        return 0;
    int error = 0;
    long total = 0;
    SOCKET socket = fSocket;
    for (;;) {
        const BYTE* run = nullptr;
        long length = fSendQueue->ReadFromBuffer(&run);
        if (length <= 0)
            break;
        int sent = winsock::send(fSocket, reinterpret_cast<const char*>(run), static_cast<int>(length), 0);
        if (traceWrites)
            DebugMessage("Physical write on socket %ld: %ld of %ld bytes.\n", static_cast<long>(socket),
                         static_cast<long>(sent), length);
        if (sent == SOCKET_ERROR) {
            int e = WSAGetLastError();
            if (e == WSAEWOULDBLOCK)
                break;
            error = e;
            if (report)
                ReportConnectionError(e, TRUE);
            break;
        }
        fBytesSent += sent;
        total += sent;
        fSendQueue->Consume(sent);
        if (sent < length)
            break;
    }
    // Selecting again brings a new write notification that goes on draining; a queue sent whole
    // has nothing left to drain.
    if (total > 0 && fSendQueue->GetCount() > 0 && fWindow && fWindow->GetSafeHwnd() && !gUsingWRQStack &&
        fSocket != INVALID_SOCKET) {
        if (WSAAsyncSelect(fSocket, fWindow->GetSafeHwnd(), WM_USER, kNotificationEvents) == SOCKET_ERROR) {
            int e = WSAGetLastError();
            if (report)
                ReportConnectionError(e, TRUE);
            else
                error = e;
        }
    }
    if (traceWrites && total > 0)
        DebugMessage("Total write this round on socket %ld: %ld.\n", static_cast<long>(socket), total);
    return error;
}

void CKServerConnection::SendKeepAlive()
{
    if (fSocket == INVALID_SOCKET || fErrorTermination || WSAIsBlocking())
        return;
    CString header = MakeBareHeader(txKeepAlive, 0);
    DWORD words[3];
    std::memcpy(words, header.GetString(), sizeof words);
    SendRequest(words, sizeof words, nullptr);
    if (fUnansweredKeepAlives == 0)
        fFirstUnansweredTime = GetTickCount();
    if (++fUnansweredKeepAlives >= kMaxUnansweredKeepAlives)
        ReportConnectionError(WSAETIMEDOUT, TRUE);
}

void CKServerConnection::SendInterrupt()
{
    if (fSocket == INVALID_SOCKET || fErrorTermination || WSAIsBlocking())
        return;
    CString header = MakeBareHeader(txInterrupt, 0);
    DWORD words[3];
    std::memcpy(words, header.GetString(), sizeof words);
    SendRequest(words, sizeof words, nullptr);
}

long CKServerConnection::KBufferFillPercent() const
{
    return (fSendQueue ? fSendQueue->GetCount() : 0) * 100 / kSendQueueSize;
}

long CKServerConnection::KBufferSpaceAvailable() const
{
    return kSendQueueSize - (fSendQueue ? fSendQueue->GetCount() : 0);
}

void CKServerConnection::GetActivityStats(long* requestsSent, long* messagesReceived, long* bytesSent,
                                          long* bytesReceived, long* bytesQueued, long* highWaterMark,
                                          long* queueSize) const
{
    *requestsSent = fRequestsSent;
    *messagesReceived = fMessagesReceived;
    *bytesSent = fBytesSent;
    *bytesReceived = fBytesReceived;
    *bytesQueued = fSendQueue ? fSendQueue->GetCount() : 0;
    *highWaterMark = fSendQueue ? fSendQueue->GetHighWaterMark() : 0;
    *queueSize = fSendQueue ? fSendQueue->GetSize() : 0;
}

void CKServerConnection::GetResponseStats(DWORD* lastResponse, DWORD* longestResponse, DWORD* lastAgain) const
{
    *lastResponse = fLastResponseTime;
    *longestResponse = fLongestResponseTime;
    *lastAgain = fLastResponseTime;
}

// ---------------------------------------------------------------------------------------------
// Receiving

void CKServerConnection::StartMessageRead()
{
    fWanted = 4;
    fPosition = -4;
    fBody = nullptr;
    fBodyLength = 0;
}

int CKServerConnection::ReadSocketData()
{
    if (fSocket == INVALID_SOCKET || fErrorTermination)
        return 0;
    // The switches are read once for all the messages this notification brings (a handler's
    // modal loop that reads on sets its own and gives these back).
    const TConnectionTrace trace = ConnectionTrace();
    struct TTraceScope {
        const TConnectionTrace*& current;
        const TConnectionTrace* const outer;
        ~TTraceScope() { current = outer; }
    } scope{fReadTrace, fReadTrace};
    fReadTrace = &trace;
    // Bytes read before come first (a login message, or a box shown while routing, left them).
    int result = 0;
    if (!TakeReadAhead(&result) || result == 1)
        return result;
    long budget = kReadBudget;
    bool followUp = false;   // this read comes right after a short one
    for (int reads = 1;; ++reads) {
        // A long body is read straight into its buffer; everything else through the read-ahead,
        // which takes many messages in one receive.
        const bool direct = fPosition >= 0 && fWanted >= kReadAheadSize;
        if (!direct && fReadAheadLentHere > 0) {
            // A message being handled lies in the buffer: it must stay as it is.
            fRetiredReadAhead.push_back(std::move(fReadAhead));
            fReadAhead.reset(new char[kReadAheadSize]);
            fReadAheadLentHere = 0;
        }
        char* target = direct ? reinterpret_cast<char*>(fBody) + fPosition : fReadAhead.get();
        const long asked = direct ? fWanted : kReadAheadSize;
        int received = winsock::recv(fSocket, target, static_cast<int>(asked), 0);
        if (followUp)
            fEmptyFollowUpReads = received == SOCKET_ERROR ? std::min(fEmptyFollowUpReads + 1, kEmptyFollowUpsBeforeSkipping) : 0;
        if (received == SOCKET_ERROR) {
            int e = WSAGetLastError();
            if (e == WSAEWOULDBLOCK)
                return 1;
            ReportConnectionError(e, TRUE);
            return 0;
        }
        if (received == 0) {
            // The end of the stream: the server has gone.
            ReportConnectionError(kConnErrorHostClosed, TRUE);
            return 0;
        }
        budget -= received;
        if (direct) {
            fPosition += received;
            fWanted -= received;
            if (fPosition >= fBodyLength) {
                result = DispatchReceivedMessage();
                if (result == 1 || fSocket == INVALID_SOCKET || fErrorTermination)
                    return result;
            }
        } else {
            fReadAheadStart = 0;
            fReadAheadEnd = received;
            if (!TakeReadAhead(&result) || result == 1)
                return result;
        }
        // Reads go on until the socket is empty, up to the budget, and after it at the next
        // notification (every receive asks for one while data remains). A short read took all
        // there was, but a reply to a request just sent often comes in while the ones read are
        // handled: read now, it costs no round through the event loop.
        if (budget <= 0 || reads == kReadsPerNotification)
            return 0;
        // Such a read is left out while they keep finding nothing (the peer cannot answer while
        // this process runs, as on one processor): data that comes later brings a notification.
        followUp = received < asked;
        if (followUp && fEmptyFollowUpReads >= kEmptyFollowUpsBeforeSkipping) {
            if (++fFollowUpReadsSkipped < kFollowUpReadInterval)
                return 0;
            fFollowUpReadsSkipped = 0;
        }
    }
}

bool CKServerConnection::WholeReplyWaitingFor(const TTXTracker* tracker) const
{
    if (!tracker || tracker->fConnection != this || fPosition != -4 || !fReadAhead ||
        fReadAheadEnd - fReadAheadStart < kFramePrefixLength + kTXHeaderLength)
        return false;
    const char* at = fReadAhead.get() + fReadAheadStart;
    const int32_t length = static_cast<int32_t>(ReadBE32(at));
    if (length < kTXHeaderLength || length > fReadAheadEnd - fReadAheadStart - kFramePrefixLength)
        return false;
    return TrackingWordOf(reinterpret_cast<const DWORD*>(at + kFramePrefixLength)) == tracker->fTrackingID;
}

bool CKServerConnection::TakeReadAhead(int* result)
{
    *result = 0;
    while (HasReadAhead()) {
        if (fSocket == INVALID_SOCKET || fErrorTermination)
            return false;
        if (fPosition == -4 && fReadAheadEnd - fReadAheadStart >= kFramePrefixLength) {
            // A whole body that lies in the buffer on a word boundary and fills its last word is
            // handled where it lies (a line reply costs no copy and no allocation).
            const long bodyAt = fReadAheadStart + kFramePrefixLength;
            const int32_t length = static_cast<int32_t>(ReadBE32(fReadAhead.get() + fReadAheadStart));
            if (length >= kTXHeaderLength && length % 4 == 0 && bodyAt % 4 == 0 &&
                static_cast<uint32_t>(length) <= kMaxMessageBodyLength && fReadAheadEnd - bodyAt >= length) {
                // The switches read for this notification serve the routing of this message.
                const TConnectionTrace trace = CurrentTrace();
                if (trace.fRead)
                    DebugMessage("ReadSocketData: now expecting %ld-character record from %s.\n",
                                 static_cast<long>(length), fConnectionName.GetString());
                fReadAheadStart = bodyAt + length;
                *result = DispatchInPlace(reinterpret_cast<DWORD*>(fReadAhead.get() + bodyAt), length, trace);
                if (*result == 1)
                    return true;
                continue;
            }
        }
        const bool lengthField = fPosition < 0;
        char* target = lengthField ? reinterpret_cast<char*>(fLengthField) + 4 + fPosition
                                   : reinterpret_cast<char*>(fBody) + fPosition;
        const long n = std::min(fWanted, fReadAheadEnd - fReadAheadStart);
        std::memcpy(target, fReadAhead.get() + fReadAheadStart, static_cast<size_t>(n));
        fReadAheadStart += n;
        fPosition += n;
        fWanted -= n;
        if (lengthField) {
            if (fPosition == 0 && !BeginBody())
                return false;
            continue;
        }
        if (fPosition < fBodyLength)
            continue;
        // A handler that runs a modal loop leaves the messages behind its own here; the next
        // notification inside the loop (its receive asked for one) takes them first, and
        // otherwise this loop goes on with them when the handler returns.
        *result = DispatchReceivedMessage();
        if (*result == 1)
            return true;
    }
    return fSocket != INVALID_SOCKET && !fErrorTermination;
}

bool CKServerConnection::BeginBody()
{
    int32_t length = static_cast<int32_t>(ReadBE32(fLengthField));
    if (CurrentTrace().fRead)
        DebugMessage("ReadSocketData: now expecting %ld-character record from %s.\n", static_cast<long>(length),
                     fConnectionName.GetString());
    if (length <= 0) {
        StartMessageRead();
        return true;
    }
    if (static_cast<uint32_t>(length) > kMaxMessageBodyLength) {
        ReportConnectionError(kConnErrorMessageTooLong, TRUE);
        return false;
    }
    // Every byte of the body is read into it, so only the fill of its last word is cleared
    // (zeroing whole line replies first cost as much as reading them).
    const size_t words = (static_cast<size_t>(length) + 3) / 4;
    fBody = new (std::nothrow) DWORD[words];
    if (fBody)
        fBody[words - 1] = 0;
    if (!fBody) {
        ReportConnectionError(kConnErrorNoMemory, TRUE);
        return false;
    }
    fBodyLength = length;
    fPosition = 0;
    fWanted = length;
    return true;
}

int CKServerConnection::DispatchReceivedMessage()
{
    DWORD* message = fBody;
    long length = fBodyLength;
    fLastPacketLength = length;
    // The reader starts over before the message is handled: a box shown while routing lets
    // further notifications in, and they must find a clean reader.
    StartMessageRead();
    int result = 0;
    ++fHandlerDepth;
    RouteCompletedMessage(message, length, &result);
    --fHandlerDepth;
    return result;
}

int CKServerConnection::DispatchInPlace(DWORD* message, long length, const TConnectionTrace& trace)
{
    fLastPacketLength = length;
    int result = 0;
    // A receive while it is handled moves to a new buffer only while this one is the current one.
    const char* const buffer = fReadAhead.get();
    ++fReadAheadLent;
    ++fReadAheadLentHere;
    ++fHandlerDepth;
    RouteMessage(message, length, true, &result, &trace);
    --fHandlerDepth;
    if (fReadAhead.get() == buffer)
        --fReadAheadLentHere;
    if (--fReadAheadLent == 0)
        fRetiredReadAhead.clear();
    return result;
}

void CKServerConnection::RouteCompletedMessage(DWORD* message, long length, int* result)
{
    RouteMessage(message, length, false, result);
}

void CKServerConnection::RouteMessage(DWORD* message, long length, bool borrowed, int* result,
                                      const TConnectionTrace* givenTrace)
{
    auto release = [&] {
        if (!borrowed)
            FreeMessageBuffer(message);
    };
    const TConnectionTrace trace = givenTrace ? *givenTrace : CurrentTrace();
    if (trace.fRead) {
        CString title = "Received ";
        if (length >= 4)
            title += TXNameFromCode(CodeOf(message, length));
        title += " from ";
        title += fConnectionName;
        DumpBuffer(title, message, length);
    }
    ++fMessagesReceived;
    fBytesReceived += length + 4;

    // A message nobody can be given: whoever waited for it would wait for ever, so every tracker
    // hears of it. A tracker may deregister others while it is told.
    auto unreadable = [this](const char* text) {
        GetHostServices().ReportUnreadableMessage(text);
        CObList trackers;
        for (POSITION pos = fTrackers.GetHeadPosition(); pos;)
            trackers.AddTail(fTrackers.GetNext(pos));
        for (POSITION pos = trackers.GetHeadPosition(); pos;) {
            auto* tracker = static_cast<TTXTracker*>(trackers.GetNext(pos));
            if (fTrackers.Find(tracker))
                tracker->OnUnreadableReply();
        }
    };
    if (length < kTXHeaderLength) {
        release();
        unreadable(kInvalidMessageText);
        return;
    }

    long code = CodeOf(message, length);
    if (code == txKeepAlive) {
        DWORD now = GetTickCount();
        DWORD response = now >= fFirstUnansweredTime ? now - fFirstUnansweredTime : fFirstUnansweredTime - now;
        fLastResponseTime = response;
        if (response > fLongestResponseTime)
            fLongestResponseTime = response;
        fUnansweredKeepAlives = 0;
        release();
        return;
    }
    if (code == txServerInfo || code == txRejected) {
        TTaggedYarloPacket packet(message, static_cast<int32_t>(length));
        int32_t errorCode = -1;
        bool hasError = packet.RetrieveValue(tagErrorCode, &errorCode);
        if (code == txServerInfo && !hasError) {
            ProcessInfoMessage(message, length);
        } else {
            // The server refuses the session. Before the session is live the login shows the
            // refusal in its own dialog.
            CString text;
            if (code == txServerInfo) {
                if (!packet.RetrieveValue(tagErrorText, &text))
                    text.LoadString(IDS_SERVER_REFUSED);
            } else {
                text = ServerErrorText(hasError ? errorCode : -1);
            }
            if (!fActive)
                fRefusalText = text;
            else
                GetHostServices().PostServerErrorDialog(hasError ? errorCode : -1, text);
            fErrorTermination = TRUE;
            GetHostServices().ConnectionWantsAttention();
        }
        release();
        return;
    }

    DWORD tracking = TrackingWordOf(message);
    if (tracking == kTrackLogin) {
        if (fPollBuffer) {
            // Only one login reply is ever expected; a second one is dropped.
            ICC_Check(kICCLogOnly, "NULL PollReceiveBuffer in ksvrconn");
            release();
            return;
        }
        fPollBuffer = borrowed ? CopyBody(message, length) : message;
        if (!fPollBuffer) {
            ReportConnectionError(kConnErrorNoMemory, TRUE);
            return;
        }
        *result = 1;
        return;
    }
    if (tracking == kTrackDiscard) {
        release();
        return;
    }
    if (tracking == kTrackNone) {
        release();
        unreadable(kInvalidMessageIDText);
        return;
    }
    if (!borrowed) {
        DispatchReceivedMessage(message, length);
    } else if (fDispatchDepth > 0) {
        // Deferred behind the dispatch that runs: it outlives the buffer.
        if (DWORD* copy = CopyBody(message, length))
            DispatchReceivedMessage(copy, length);
        else
            ReportConnectionError(kConnErrorNoMemory, TRUE);
    } else {
        DispatchLoop(message, length, true, &trace);
    }
}

void CKServerConnection::DispatchReceivedMessage(DWORD* message, long length)
{
    if (fDispatchDepth > 0) {
        if (fErrorTermination && fSocket == INVALID_SOCKET) {
            FreeMessageBuffer(message);
            return;
        }
        if (CurrentTrace().fRead || CurrentTrace().fVerbose)
            DebugMessage("%s: queue %s for %s.\n", "CKServerConn::DispatchReceivedMessage(sync)",
                         TXNameFromCode(CodeOf(message, length)), fConnectionName.GetString());
        if (fDeferredDispatches.GetCount() >= kMaxDeferredDispatches) {
            // The replies pile up faster than they are handled: give the session up rather than
            // the program.
            FreeMessageBuffer(message);
            ReportConnectionError(kConnErrorReplyBacklog, TRUE);
            return;
        }
        fDeferredDispatches.AddTail(new CSyncDispatchRequest(this, message, length));
        return;
    }
    DispatchLoop(message, length, false);
}

void CKServerConnection::DispatchLoop(DWORD* message, long length, bool borrowed, const TConnectionTrace* firstTrace)
{
    fDispatchDepth = 1;
    ++fHandlerDepth;
    for (;;) {
        fDispatchingCode = CodeOf(message, length);
        try {
            TTXTracker* tracker = length >= kTXHeaderLength ? TrackerFromTrackID(TrackingWordOf(message)) : nullptr;
            if (tracker) {
                // The switches read for the message being routed serve its dispatch.
                const TConnectionTrace trace = firstTrace ? *firstTrace : CurrentTrace();
                if (trace.fRead || trace.fVerbose)
                    DebugMessage("%s: dispatch %s for %s.\n", "CKServerConn::DispatchReceivedMessage(sync)",
                                 TXNameFromCode(fDispatchingCode), fConnectionName.GetString());
                tracker->OnReceivedMessage(message, length);
            }
        } catch (const CException&) {
            AfxMessageBox(kTrackerExceptionText, MB_OK);
        } catch (const std::exception&) {
            AfxMessageBox(kTrackerExceptionText, MB_OK);
        }
        if (!borrowed)
            FreeMessageBuffer(message);
        borrowed = false;
        firstTrace = nullptr;
        if (fDeferredDispatches.IsEmpty())
            break;
        auto* request = static_cast<CSyncDispatchRequest*>(fDeferredDispatches.RemoveHead());
        message = request->TakeMessage();
        length = request->fLength;
        delete request;
    }
    fDispatchingCode = 0;
    fDispatchDepth = 0;
    --fHandlerDepth;
    if (fErrorTermination)
        GetHostServices().ConnectionWantsAttention();
}

void CKServerConnection::FreeDeferred()
{
    while (!fDeferredDispatches.IsEmpty())
        delete static_cast<CSyncDispatchRequest*>(fDeferredDispatches.RemoveHead());
}

DWORD* CKServerConnection::ObtainMessage()
{
    DWORD* message = fPollBuffer;
    fPollBuffer = nullptr;
    return message;
}

// ---------------------------------------------------------------------------------------------
// Trackers

void CKServerConnection::RegisterTracker(TTXTracker* tracker)
{
    if (!tracker)
        return;
    if (!fTrackers.IsEmpty()) {
        int examined = 1;
        while (TrackerFromTrackID(fNextTrackingID)) {
            if (examined++ >= 4) {
                ICC_Check(kICCShowAndContinue, "Ran out of tracking IDs.");
                return;
            }
            if (++fNextTrackingID <= kTrackLogin)
                fNextTrackingID = kTrackLogin + 1;
        }
    }
    if (tracker->fConnection && tracker->fConnection != this) {
        ICC_Check(kICCShowAndContinue, "%s (%s): Attempted to register another connection's tracker.\n",
                  "CKServerConnection::RegisterTracker", fConnectionName.GetString());
        return;
    }
    if (POSITION pos = fTrackers.Find(tracker))
        fTrackers.RemoveAt(pos);
    tracker->fTrackingID = fNextTrackingID;
    // 0, 1 and 2 are reserved tracking words.
    if (++fNextTrackingID <= kTrackLogin)
        fNextTrackingID = kTrackLogin + 1;
    tracker->fConnection = this;
    fTrackers.AddHead(tracker);
    if (ConnectionTrace().fVerbose)
        DebugMessage("%s (%s): Registered tracker #%ld (0x%8lx).\n", "CKServerConnection::RegisterTracker",
                     fConnectionName.GetString(), static_cast<long>(tracker->fTrackingID),
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(tracker)));
}

void CKServerConnection::DeregisterTracker(TTXTracker* tracker)
{
    if (!tracker)
        return;
    if (ConnectionTrace().fVerbose)
        DebugMessage("%s (%s): Deregestering tracker #%ld (0x%.8lx).\n", "CKServerConnection::DeregisterTracker",
                     fConnectionName.GetString(), static_cast<long>(tracker->fTrackingID),
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(tracker)));
    if (POSITION pos = fTrackers.Find(tracker)) {
        fTrackers.RemoveAt(pos);
        tracker->fConnection = nullptr;
    }
}

TTXTracker* CKServerConnection::TrackerFromTrackID(DWORD trackingID) const
{
    for (POSITION pos = fTrackers.GetHeadPosition(); pos;) {
        auto* tracker = static_cast<TTXTracker*>(fTrackers.GetNext(pos));
        if (tracker->fTrackingID == trackingID)
            return tracker;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Notifications

void CKServerConnection::OnNetworkMessage(WPARAM wParam, LPARAM lParam)
{
    if (fErrorTermination || fSocket == INVALID_SOCKET || static_cast<SOCKET>(wParam) != fSocket)
        return;
    ++fHandlerDepth;
    int error = WSAGETSELECTERROR(lParam);
    int event = WSAGETSELECTEVENT(lParam);
    if (event & FD_READ)
        fReadPosted = false;
    if (error || (event & FD_CLOSE)) {
        // The messages that arrived whole before the end are routed before it is reported.
        int result = 0;
        while (HasReadAhead() && TakeReadAhead(&result)) {
        }
        if (!fErrorTermination)
            ReportConnectionError(error ? error : kConnErrorHostClosed, TRUE);
    } else {
        if (event & FD_WRITE)
            WriteSocketData(TRUE);
        if ((event & FD_READ) && !fErrorTermination)
            ReadSocketData();
    }
    --fHandlerDepth;
    if (fErrorTermination)
        GetHostServices().ConnectionWantsAttention();
}

BOOL CKServerConnWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message != WM_USER)
        return CWnd::OnMessage(message, wParam, lParam, result);
    *result = OnNetworkMessage(wParam, lParam);
    return TRUE;
}

LRESULT CKServerConnWindow::OnNetworkMessage(WPARAM wParam, LPARAM lParam)
{
    if (fConnection)
        fConnection->OnNetworkMessage(wParam, lParam);
    return 0;
}
