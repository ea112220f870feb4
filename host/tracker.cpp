/*
 * Ends the tie between a tracker and its connection, and settles who frees a received body. A
 * tracker's destructor deregisters it, so the connection keeps no pointer to it. A queued request
 * owns its body until Dispatch or TakeMessage gives it up; a body never given up is freed with the
 * request.
 */
#include "host/tracker.h"

#include "foundation/icc.h"
#include "host/ksvrconn.h"

#include <new>

IMPLEMENT_DYNAMIC(TTXTracker, CObject)

TTXTracker::~TTXTracker()
{
    if (ConnectionTrace().fVerbose)
        DebugMessage("TTXTracker::~TTXTracker: Deleting tracker 0x%.8lx (ID %ld).\n",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)), static_cast<long>(fTrackingID));
    if (fConnection) {
        fConnection->DeregisterTracker(this);
        fConnection = nullptr;
    }
}

void TTXTracker::Serialize(CArchive&) {}

void TTXTracker::OnReceivedMessage(DWORD*, long) {}

CSyncDispatchRequest::~CSyncDispatchRequest()
{
    FreeMessageBuffer(fMessage);
}

void CSyncDispatchRequest::Dispatch()
{
    DWORD* message = TakeMessage();
    if (fConnection)
        fConnection->DispatchReceivedMessage(message, fLength);
    else
        FreeMessageBuffer(message);
}

DWORD* CSyncDispatchRequest::TakeMessage()
{
    DWORD* message = fMessage;
    // Cleared so that the destructor can't free a body someone else now owns.
    fMessage = nullptr;
    return message;
}

DWORD* AllocateMessageBuffer(long length)
{
    if (length < 0)
        return nullptr;
    size_t words = (static_cast<size_t>(length) + 3) / 4;
    // Length 5 gives 2 zeroed words, length 0 gives 1; null means no memory.
    return new (std::nothrow) DWORD[words ? words : 1]();
}

void FreeMessageBuffer(DWORD* message)
{
    delete[] message;
}
