// Transaction trackers: the objects that receive the replies to the requests they sent. Every
// request that expects a reply carries its tracker's ID in the tracking word (header word 2); the
// server copies the word into its reply and the connection hands the reply to the tracker with
// that ID. A tracker belongs to whoever made it (document, dialog, monitor, command), never to the
// connection; destroying it deregisters it, after which its replies are dropped.
#pragma once

#include "platform/core/cobject.h"
#include "platform/core/types.h"

class CKServerConnection;

// Tracking word values with a meaning of their own; any other value names a tracker.
constexpr DWORD kTrackNone = 0;        // no tracker: the reply is refused ("Received invalid message ID.")
constexpr DWORD kTrackDiscard = 1;     // the reply is dropped silently
constexpr DWORD kTrackLogin = 2;       // the login reply, kept for the login dialog
constexpr DWORD kFirstTrackingID = 0xFFFF0000u;   // the first ID of every connection

class TTXTracker : public CObject {
    DECLARE_DYNAMIC(TTXTracker)
public:
    TTXTracker() = default;
    // Deregisters from its connection, if any.
    ~TTXTracker() override;
    TTXTracker(const TTXTracker&) = delete;
    TTXTracker& operator=(const TTXTracker&) = delete;

    void Serialize(CArchive& ar) override;
    // A reply for this tracker: the whole body (header included) and its byte length. The body
    // is freed as soon as this returns; keep copies of what is needed. The base does nothing.
    virtual void OnReceivedMessage(DWORD* message, long length);
    // A reply arrived too short to say whom it was for: it may have been this tracker's. The base
    // does nothing.
    virtual void OnUnreadableReply() {}

    DWORD GetTrackingID() const { return fTrackingID; }
    CKServerConnection* GetConnection() const { return fConnection; }

protected:
    friend class CKServerConnection;
    DWORD fTrackingID = 0;                       // 0 until registered
    CKServerConnection* fConnection = nullptr;   // the connection it is registered on
};

// A reply that completed while another was being dispatched, kept until that dispatch ends.
class CSyncDispatchRequest {
public:
    // Takes ownership of the body.
    CSyncDispatchRequest(CKServerConnection* connection, DWORD* message, long length)
        : fConnection(connection), fMessage(message), fLength(length) {}
    ~CSyncDispatchRequest();
    CSyncDispatchRequest(const CSyncDispatchRequest&) = delete;
    CSyncDispatchRequest& operator=(const CSyncDispatchRequest&) = delete;

    // Hands the body (and its ownership) to the connection's DispatchReceivedMessage.
    void Dispatch();
    // Gives up ownership of the body.
    DWORD* TakeMessage();

    CKServerConnection* fConnection;
    DWORD* fMessage;
    long fLength;
};

// A received body: a buffer of whole words holding at least length bytes.
DWORD* AllocateMessageBuffer(long length);
void FreeMessageBuffer(DWORD* message);
