// Line-fetch monitors: every line of a range of a host file handed, in line order, to a callback
// under a progress window the user can stop. Lines the document holds come from its cache; the
// rest are asked for in byte-limited chunks, two requests kept in flight so that the host is never
// idle while a reply travels.
#pragma once

#include "host/procmon.h"
#include "host/tracker.h"
#include "platform/core/byteorder.h"
#include "platform/core/cstring.h"
#include "protocol/taggedpacket.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

class CKServerConnection;
class CTarnvaleDoc;
class CGetFileLinesProcessMonitor;

// Receives one line (document line number, its bytes, their count, the caller's data); false
// stops the fetch.
typedef bool (*TLineCallback)(long line, const char* text, long length, void* data);

// Byte limit of one line reply.
constexpr long kLineFetchByteLimit = 0x3000;
// Line requests a monitor keeps outstanding.
constexpr int kLineFetchRequestsInFlight = 2;

// What a line reply holds, read in one walk over its entries and answering as the packet's own
// readers do: the error code and first line as RetrieveValue finds them (the first such entry
// among the counted ones), and the line values as a tag iterator hands them out (from the first
// counted line value on, up to an entry that does not fit the body). The values are not
// collected: the walk notes how many there are, where they start and where it stopped, and
// VisitLineValues walks that stretch again.
struct TLinesReplyView {
    bool hasError = false;
    int32_t error = 0;
    bool hasFirst = false;
    int32_t first = 0;
    long values = 0;          // line values
    int32_t valuesAt = 0;     // the entry of the first one
    int32_t end = 0;          // where the walk stopped: every entry before it fits the body
};

TLinesReplyView ReadLinesReply(const TTaggedYarloPacket& reply);

// Where the entry after the one at pos (length bytes of value) starts, never past the body.
inline int32_t LineReplyNextEntry(int32_t pos, int32_t length, int32_t used)
{
    return static_cast<int32_t>(std::min<int64_t>(int64_t(pos) + 8 + ((int64_t(length) + 3) & ~int64_t(3)), used));
}

// Hands the reply's line values, in order, to visit(text, length) until it answers false.
template <class TVisit>
void VisitLineValues(const TTaggedYarloPacket& reply, const TLinesReplyView& view, TVisit&& visit)
{
    const unsigned char* bytes = reply.GetBytes();
    const int32_t used = reply.GetByteLength();
    for (int32_t pos = view.valuesAt; view.values > 0 && pos < view.end;) {
        const int32_t length = static_cast<int32_t>(ReadBE32(bytes + pos + 4));
        const int32_t tag = static_cast<int32_t>(ReadBE32(bytes + pos));
        const char* text = reinterpret_cast<const char*>(bytes + pos + 8);
        pos = LineReplyNextEntry(pos, length, used);
        if (tag == tagLineValue && !visit(text, length))
            return;
    }
}

// Hands every reply to its monitor.
class TGenericLineRetrieveTracker : public TTXTracker {
public:
    explicit TGenericLineRetrieveTracker(CGetFileLinesProcessMonitor* monitor) : fMonitor(monitor) {}
    void OnReceivedMessage(DWORD* message, long length) override;
    // A message on the connection could not be read: it may have been one of the monitor's
    // replies, which would never come now.
    void OnUnreadableReply() override;

private:
    CGetFileLinesProcessMonitor* fMonitor;
};

// The lines first..last (inclusive) of an open host document.
class CGetFileLinesProcessMonitor : public CServerProcessMonitor {
public:
    CGetFileLinesProcessMonitor(CTarnvaleDoc* document, long firstLine, long lastLine, TLineCallback callback,
                                void* data);
    ~CGetFileLinesProcessMonitor() override;

    virtual BOOL Cancelled() const { return fCancelled; }
    // True when every line of the range reached the callback.
    virtual BOOL RunProcess();
    virtual void ProcessReceivedPacket(DWORD* message, long length);
    virtual CTarnvaleDoc* GetDocument() const { return fDocument; }
    virtual CString GetErrorString() const { return fErrorText; }
    void DoCancel() override;
    // A reply may have been lost on the connection: the fetch ends (not cancelled).
    void ReplyLost();

    long GetNextLine() const { return fNextLine; }
    // Line requests sent, and line values dropped because another reply had brought them.
    long GetRequestsSent() const { return fRequestsSent; }
    long GetDuplicatesDropped() const { return fDuplicatesDropped; }

protected:
    // While the window is up: a connection that has ended ends the fetch, whose replies would
    // never come.
    bool OnTick() override;
    // Hands over cached lines and keeps the requests in flight; false when the fetch must end.
    virtual BOOL RequestMoreLines();
    // Sends requests, from nextLine on, until the requests in flight are all there are room for;
    // false when one could not be sent.
    BOOL SendLineRequests(long nextLine);
    // Ends the modal run (once).
    void End();
    // Makes and registers the tracker on the connection.
    void MakeTracker(CKServerConnection* connection);
    void DropTracker();
    void ProcessLinesReply(DWORD* message, long length);

    CString fErrorText;
    CTarnvaleDoc* fDocument;
    TGenericLineRetrieveTracker* fTracker = nullptr;
    CKServerConnection* fTrackerConnection = nullptr;
    long fFirstLine;
    long fLastLine;
    long fNextLine;
    TLineCallback fCallback;
    void* fCallbackData;
    bool fCancelled = false;
    bool fEnded = false;
    bool fRunning = false;
    long fRequestedEnd = 0;            // the first line no request covers

private:
    struct TInFlight {
        long first;
        long count;
    };
    std::deque<TInFlight> fInFlight;   // requests sent and not yet answered, oldest first
    long fLinesPerReply = 0;           // lines the last full reply held (0: not known yet)
    long fRequestsSent = 0;
    long fDuplicatesDropped = 0;
};

// Every line of a host file named by its path, opened for the fetch as a temporary document.
class CGetRemoteLinesProcessMonitor : public CGetFileLinesProcessMonitor {
public:
    CGetRemoteLinesProcessMonitor(const CString& hostPath, CKServerConnection* connection, TLineCallback callback,
                                  void* data);
    ~CGetRemoteLinesProcessMonitor() override;

    BOOL RunProcess() override;
    void ProcessReceivedPacket(DWORD* message, long length) override;

private:
    CString OpenRefusalText(const class TTaggedYarloPacket& reply, int32_t code) const;

    CString fHostPath;
    CTarnvaleDoc* fPendingDocument = nullptr;
    CKServerConnection* fConnection;
};
