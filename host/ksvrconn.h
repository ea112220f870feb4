// CKServerConnection: one live TCP session with the host-side editor server. It owns the socket
// once the login has opened it, frames every message with a big-endian length prefix, queues
// outgoing bytes in a fixed ring buffer drained as the socket accepts them, reads incoming
// what the socket holds at each notification on its hidden window, routes each complete message (keep-alive replies, server information and refusals to itself, everything
// else to the tracker named by the tracking word), keeps the session alive, and tears it down
// with a message to the user when the network or the peer fails.
//
// A connection is never deleted while one of its own handlers runs: a failure marks it for
// termination (nothing more is sent) and asks the application for attention; the next idle pass
// calls DoAttention, which closes its documents, removes it from the live list and deletes it.
#pragma once

#include "host/srvglobals.h"
#include "platform/core/collections.h"
#include "platform/core/cobject.h"
#include "platform/core/cstring.h"
#include "platform/core/ctimeval.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/winsock.h"

#include <memory>
#include <vector>

class CConnectionTemplate;
class CConnProxyObject;
class CDirectoryDialog;
class CGetRemoteDirectoryProcess;
class CHostCommandControlPanel;
class CKServerConnWindow;
class CRingBuffer;
class CSyncDispatchRequest;
class CTarnvaleDoc;
class TRemoteDirectory;
class TTXTracker;

// Capacity of the send queue.
constexpr long kSendQueueSize = 131072;
// Replies that may wait while another is being dispatched; one more tears the session down.
constexpr int kMaxDeferredDispatches = 30;
// Unanswered keep-alives after which the session is given up.
constexpr long kMaxUnansweredKeepAlives = 6;

// Error numbers of the connection's own failures (beside the Windows Sockets numbers).
constexpr long kConnErrorNoWindow = 12000;        // the notification window could not be made
constexpr long kConnErrorQueueFull = 12001;       // the send queue cannot take a whole message
constexpr long kConnErrorHostClosed = 12002;      // the server closed the connection
constexpr long kConnErrorMessageTooLong = 12003;  // a length prefix above the largest accepted body
constexpr long kConnErrorReplyBacklog = 12004;    // too many replies waited for dispatch
constexpr long kConnErrorNoMemory = 12005;        // no memory for a received body

// Set at start-up when the sockets implementation wants no re-arming after each write.
extern BOOL gUsingWRQStack;

// Trace switches of the connections, from the application's debug options: read tracing
// (TraceIncomingBuffers) dumps every received body, write tracing (TraceOutgoingBuffers) every
// transmitted one and the socket writes, verbose tracing (TraceIncomingMessages or
// TraceOutgoingMessages) follows trackers and deferred replies. Lines go to the trace file.
struct TConnectionTrace {
    BOOL fRead = FALSE;
    BOOL fWrite = FALSE;
    BOOL fVerbose = FALSE;
};
TConnectionTrace ConnectionTrace();

class CKServerConnection : public CObject {
    DECLARE_DYNAMIC(CKServerConnection)
public:
    // Takes over a connected socket; notifications start with Commence.
    explicit CKServerConnection(SOCKET socket);
    ~CKServerConnection() override;
    CKServerConnection(const CKServerConnection&) = delete;
    CKServerConnection& operator=(const CKServerConnection&) = delete;

    void Serialize(CArchive& ar) override;

    // --- Session and transport ----------------------------------------------------------------
    // Drops one use; at none left with release set, closes the socket and marks the connection
    // for removal (unless the application is exiting).
    virtual void Close(int release);
    // Frames and queues one message (at least 12 bytes); with a tracker registered here, its ID
    // goes into the tracking word. The message is copied before the call returns. False when it
    // was not queued whole; the connection is then marked for termination.
    virtual BOOL SendRequest(DWORD* message, long byteLength, TTXTracker* tracker);
    // Resets the reader to expect a length prefix.
    virtual void StartMessageRead();
    // Reads what the socket holds (up to a budget, so that input is never starved) and routes
    // every whole message; 1 when a login message became available or the read would block,
    // else 0.
    virtual int ReadSocketData();
    // Sends what the queue holds until the socket would block; 0 or the socket error.
    virtual int WriteSocketData(int report);
    virtual void StartRead() {}
    // Hands a body to its tracker, or defers it while another dispatch runs. Takes ownership.
    virtual void DispatchReceivedMessage(DWORD* message, long length);
    // Routes the body just completed by the reader; 1 only when it went to the login poll buffer.
    virtual int DispatchReceivedMessage();
    virtual void FatalSocketError() {}
    // Sends a keep-alive; the sixth unanswered one gives the session up.
    virtual void SendKeepAlive();
    // The waiting login message (the caller owns it and frees it with FreeMessageBuffer), or
    // null. The reader has already started on the next message.
    virtual DWORD* ObtainMessage();
    // Applies one server information message; returns true.
    virtual BOOL ProcessInfoMessage(DWORD* message, long length);
    // Body length of the last message completed.
    virtual long GetPacketLength() const { return fLastPacketLength; }
    // Makes the session live: the notification window, notifications, the template copy, the
    // entry in the application's live list.
    virtual BOOL Commence(const char* name, const CConnectionTemplate* connectionTemplate);
    // Tells the user the session cannot go on (once it is live; before, the login reports) and
    // marks it for termination; a fatal report also closes the socket. The connection is deleted
    // at the next idle pass, never here.
    virtual void ReportConnectionError(long error, BOOL fatal);
    // A document starts using the connection.
    virtual void Attach(CTarnvaleDoc* document);
    virtual CString GetConnectionName() const { return fConnectionName; }
    virtual const CConnectionTemplate* GetOriginalTemplate() const { return fTemplate; }

    // --- Trackers -----------------------------------------------------------------------------
    virtual void RegisterTracker(TTXTracker* tracker);
    virtual void DeregisterTracker(TTXTracker* tracker);
    virtual TTXTracker* TrackerFromTrackID(DWORD trackingID) const;

    // --- Session services ---------------------------------------------------------------------
    virtual void SetClipboardHandle(DWORD handle) { fClipboardHandle = handle; }
    virtual DWORD GetClipboardHandle() const { return fClipboardHandle; }
    virtual void ForgetClipboardHandle() { fClipboardHandle = 0; }
    virtual CString GetCWD() const { return fCurrentDirectory; }
    virtual CString GetGroupAccount() const { return fGroupAccount; }
    virtual DWORD GetDirectoryHandle() const { return fDirectoryHandle; }
    // Returns the previous handle.
    virtual DWORD SetDirectoryHandle(DWORD handle);
    virtual void RecordCWD(const char* directory) { fCurrentDirectory = directory; }
    virtual void RecordGroupAccount(const char* groupAccount) { fGroupAccount = groupAccount; }
    virtual CTarnvaleDoc* GetBusyDocument() const { return fBusyDocument; }
    // Claims the connection for one document; false when another holds it.
    virtual BOOL SetBusyDocument(CTarnvaleDoc* document);
    virtual void ClearBusyDocument(CTarnvaleDoc* document);
    virtual long NextUntitledDocumentNumber() { return fNextUntitledNumber++; }
    // With error termination set: closes the documents, leaves the live list and deletes itself.
    virtual void DoAttention();
    virtual CServerGlobals* GetServerGlobals() { return &fServerGlobals; }
    virtual BOOL ServerGlobalsValid() const { return fServerGlobalsValid; }
    virtual CServerGlobals* GetSafeServerGlobals() { return fServerGlobalsValid ? &fServerGlobals : nullptr; }
    // Whether two host path names name the same file, the way the host compares them.
    virtual BOOL SameFullPathname(const char* a, const char* b) const;
    // Whether the path holds the part as whole path components.
    virtual BOOL FullPathnameContains(const char* path, const char* part) const;
    virtual BOOL KBufferCrisis() const { return KBufferFillPercent() > 10; }
    virtual long KBufferFillPercent() const;
    virtual long KBufferSpaceAvailable() const;
    virtual CConnProxyObject* GetProxy();
    virtual CGetRemoteDirectoryProcess* MakeDirectoryFetchProcess(const char* path);
    virtual BOOL ReadyForHostCommand() const { return fServerGlobals.fHostCommands; }
    // Sends the bare interrupt header.
    virtual void SendInterrupt();
    // Runs a range of a host file's lines as host commands in the host command panel.
    virtual BOOL RunFileRangeOnHost(DWORD fileHandle, long firstLine, long lineCount, long startColumn, long endColumn);
    virtual void GetActivityStats(long* requestsSent, long* messagesReceived, long* bytesSent, long* bytesReceived,
                                  long* bytesQueued, long* highWaterMark, long* queueSize) const;
    virtual void GetResponseStats(DWORD* lastResponse, DWORD* longestResponse, DWORD* lastAgain) const;
    virtual CTime GetStartTime() const { return fStartTime; }
    virtual void OpenDirectoryWindow(const char* path, const char* wildcard);
    virtual void SaveDirectoryWindow(CTarnvaleDoc* document);
    virtual void DirectoryWindowClosing() { fDirectoryBrowser = nullptr; }
    CDirectoryDialog* GetDirectoryBrowser() const { return fDirectoryBrowser; }
    virtual BOOL GetBrowserInitialized() const { return fBrowserInitialized; }
    virtual void SetBrowserInitialized(BOOL initialized);
    virtual TRemoteDirectory* GetRemoteDirectory() const;
    virtual void HideBrowser();
    virtual void ShowBrowser();
    virtual BOOL IsBrowserVisible() const;
    virtual void ShowHostCommandPanel();
    virtual BOOL HostCommandInProgress() const;
    // Queues bytes and starts sending; false (and termination marked) when they do not fit or
    // the socket fails.
    virtual BOOL SendData(const void* bytes, long count);
    // While held (the holds nest), messages sent are queued only; when the last hold ends, all
    // that was queued leaves in one write (a write failure then marks the connection for
    // termination). For several requests made in one go: one write costs the system as much as
    // one request, and the host reads them together. Never held across a modal loop.
    void HoldWrites() { ++fWritesHeld; }
    void ReleaseWrites();
    // Whether the message read right behind the one being handled has come in whole and is for
    // this tracker: it is handled as soon as the handler running now returns.
    bool WholeReplyWaitingFor(const TTXTracker* tracker) const;
    virtual void CreateHostCommandPanel();
    CHostCommandControlPanel* GetHostCommandPanel() const { return fHostCommandPanel; }

    // --- State --------------------------------------------------------------------------------
    BOOL IsActive() const { return fActive; }
    BOOL IsErrorTerminated() const { return fErrorTermination; }
    // Why the connection ended: a Windows Sockets number or one of the kConnError numbers; 0
    // while it has not ended through a failure.
    long GetTerminationError() const { return fTerminationError; }
    // The text of that reason ("the host closed the connection", a socket error's text).
    CString GetTerminationReason() const;
    // The server's text when it refused the session before the session went live; empty else.
    CString GetRefusalText() const { return fRefusalText; }
    BOOL IsMPEHost() const { return fHostType.Left(3) == "MPE"; }
    SOCKET GetSocket() const { return fSocket; }
    long GetUseCount() const { return fUseCount; }
    long GetUnansweredKeepAlives() const { return fUnansweredKeepAlives; }
    CString GetServerVersion() const { return fServerVersion; }
    CString GetHostType() const { return fHostType; }
    CString GetHostProcessID() const { return fHostProcessID; }
    long GetMaxOpenFiles() const { return fMaxOpenFiles; }
    long fOpenFileCount = 0;   // host files open on this connection (documents keep it)

    // The notification window's entry: one socket notification.
    void OnNetworkMessage(WPARAM wParam, LPARAM lParam);

protected:
    friend class CServerGlobals;
    void RouteCompletedMessage(DWORD* message, long length, int* result);
    // The same for a body that lies in the read-ahead buffer: it is handled there, and copied only
    // where it must outlive the call (a login message, a dispatch deferred behind another).
    // The trace switches, when given, are those read for this message.
    void RouteMessage(DWORD* message, long length, bool borrowed, int* result,
                      const TConnectionTrace* givenTrace = nullptr);
    // Routes a whole body found in the read-ahead buffer without copying it out; as
    // DispatchReceivedMessage().
    int DispatchInPlace(DWORD* message, long length, const TConnectionTrace& trace);
    // Hands a body to its tracker and then the dispatches deferred meanwhile; a borrowed body is
    // not freed. The trace switches, when given, are those read for this body.
    void DispatchLoop(DWORD* message, long length, bool borrowed, const TConnectionTrace* firstTrace = nullptr);
    // Feeds the bytes read ahead to the reader, routing each message they complete; stops early
    // (bytes left) when a login message came, with 1 in *result. False when the session ended.
    bool TakeReadAhead(int* result);
    // Takes a completed length prefix: starts the body, or skips an empty one. False when the
    // session ended.
    bool BeginBody();
    // Whether bytes read ahead wait to be taken.
    bool HasReadAhead() const { return fReadAheadStart < fReadAheadEnd; }
    // SendData and WriteSocketData with the write trace switch already read.
    BOOL QueueAndWrite(const void* bytes, long count, bool traceWrites);
    int WriteQueued(int report, bool traceWrites);
    void DrainDeferred();
    void FreeDeferred();
    void CloseSocket();
    void DestroyServiceWindows();
    void VacateProxy();

    CString fServerVersion;
    CString fHostType;
    CString fHostProcessID;
    long fMaxOpenFiles = 8;
    CString fGroupAccount;
    CString fCurrentDirectory;
    DWORD fDirectoryHandle = 0;
    BOOL fActive = FALSE;
    BOOL fErrorTermination = FALSE;
    long fTerminationError = 0;
    CString fRefusalText;
    CString fConnectionName;
    SOCKET fSocket = INVALID_SOCKET;
    // Reader: bytes still wanted, position (negative while reading the length), the body being
    // read and its length.
    long fWanted = 0;
    long fPosition = 0;
    BYTE fLengthField[4] = {0, 0, 0, 0};
    DWORD* fBody = nullptr;
    long fBodyLength = 0;
    // Bytes read ahead of the reader, taken before the socket is read again.
    std::unique_ptr<char[]> fReadAhead;
    // Messages being handled where they lie in a read-ahead buffer. While one lies in the current
    // buffer, a receive (from a handler's modal loop) goes into a new buffer, and the old ones are
    // kept here until the last such message is done.
    int fReadAheadLent = 0;
    int fReadAheadLentHere = 0;              // of them, those in the current buffer
    std::vector<std::unique_ptr<char[]>> fRetiredReadAhead;
    long fReadAheadStart = 0;
    long fReadAheadEnd = 0;
    bool fReadPosted = false;                // a read notification of our own is on its way
    int fWritesHeld = 0;                     // HoldWrites calls not yet released
    // Reads made right after a short one (the socket was empty then) that found nothing, in a
    // row: while the peer never answers that fast (on one processor it cannot run while this
    // one handles its replies), such reads are made only now and then.
    int fEmptyFollowUpReads = 0;
    int fFollowUpReadsSkipped = 0;
    long fUseCount = 0;
    CKServerConnWindow* fWindow = nullptr;
    long fUnansweredKeepAlives = 0;
    DWORD* fPollBuffer = nullptr;
    CConnectionTemplate* fTemplate = nullptr;
    CTime fStartTime;
    DWORD fFirstUnansweredTime = 0;
    DWORD fLastResponseTime = 0;
    DWORD fLongestResponseTime = 0;
    long fRequestsSent = 0;
    long fMessagesReceived = 0;
    long fBytesSent = 0;
    long fBytesReceived = 0;
    CDirectoryDialog* fDirectoryBrowser = nullptr;
    CHostCommandControlPanel* fHostCommandPanel = nullptr;
    CObList fTrackers;                       // registered trackers, newest first
    DWORD fNextTrackingID = 0xFFFF0000u;
    DWORD fClipboardHandle = 0;
    CTarnvaleDoc* fBusyDocument = nullptr;
    long fNextUntitledNumber = 1;
    CRingBuffer* fSendQueue = nullptr;
    CPtrList fDeferredDispatches;            // CSyncDispatchRequest, oldest first
    CServerGlobals fServerGlobals;
    BOOL fServerGlobalsValid = FALSE;
    long fDispatchDepth = 0;
    long fDispatchingCode = 0;
    CConnProxyObject* fProxy = nullptr;
    BOOL fBrowserInitialized = FALSE;

    long fLastPacketLength = 0;
    int fHandlerDepth = 0;                   // own handlers running (no deletion meanwhile)
    // The trace switches read once when a read notification starts; what its messages' handlers
    // send follows them too (null outside a read: each send reads them).
    const TConnectionTrace* fReadTrace = nullptr;
    TConnectionTrace CurrentTrace() const { return fReadTrace ? *fReadTrace : ConnectionTrace(); }
};

// The hidden window that receives a connection's socket notifications (WM_USER).
class CKServerConnWindow : public CWnd {
public:
    explicit CKServerConnWindow(CKServerConnection* connection) : fConnection(connection) {}
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT OnNetworkMessage(WPARAM wParam, LPARAM lParam);

    CKServerConnection* fConnection;
};
