// Line-fetch monitors: every line of a range of a host file handed, in line order, to a callback
// under a progress window the user can stop. Lines the document holds come from its cache; the
// rest are asked for in byte-limited chunks, four requests kept in flight so that the host is never
// idle while a reply travels and, on one processor, each turn of the host answers several of them.
#pragma once

#include "host/procmon.h"
#include "host/tracker.h"
#include "platform/core/byteorder.h"
#include "platform/core/cstring.h"
#include "protocol/taggedpacket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
constexpr int kLineFetchRequestsInFlight = 4;

// What a line reply holds, read in one walk over its entries and answering as the packet's own
// readers do: the error code and first line as RetrieveValue finds them (the first such entry
// among the counted ones), and the line values as a tag iterator hands them out (from the first
// counted line value on, up to an entry that does not fit the body).
struct TLinesReplyView {
    bool hasError = false;
    int32_t error = 0;
    bool hasFirst = false;
    int32_t first = 0;
};

// The first four bytes of an entry's value (fill bytes included) as a number, never past the body.
inline int32_t LineReplyEntryNumber(const unsigned char* bytes, int32_t used, int32_t pos, int32_t length)
{
    if (length <= 0)
        return 0;
    uint32_t v = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t at = pos + 8 + i;
        v = (v << 8) | (at < used ? bytes[at] : 0u);
    }
    return static_cast<int32_t>(v);
}

// One line value of a reply: its bytes where they lie in the reply, and their count. Made without
// clearing, so that room for a reply's lines costs nothing before they are written.
struct TReplyLine {
    TReplyLine() {}
    TReplyLine(const char* t, int32_t n) : text(t), length(n) {}
    const char* text;
    int32_t length;
};

// Reads the reply into view, and its line values, in order, into lines (appended as (bytes, length)
// pairs that point into the reply). The walk is one chain of dependent reads (each entry's place
// comes from the one before), except along values of one length, whose places are known ahead;
// the values are collected in it rather than walked again; a run of values is written into room
// made for as many entries as the rest of the body could hold, and the list is cut back to what
// was written.
template <typename TLines>
void ReadLinesReply(const TTaggedYarloPacket& reply, TLinesReplyView& view, TLines& lines)
{
    const unsigned char* bytes = reply.GetBytes();
    const int32_t used = reply.GetByteLength();
    if (!bytes || used < kTaggedHeaderLength)
        return;
    const int32_t counted = reply.GetTagCount();
    bool valuesStarted = false;
    int32_t pos = kTaggedHeaderLength;
    for (int32_t index = 0; int64_t(pos) + 8 <= used; ++index) {
        int32_t length = static_cast<int32_t>(ReadBE32(bytes + pos + 4));
        if (length < 0 || int64_t(length) > int64_t(used) - pos - 8)
            return;
        const int32_t tag = static_cast<int32_t>(ReadBE32(bytes + pos));
        const bool isCounted = index < counted;
        if (tag == tagLineValue) {
            if (!valuesStarted && isCounted)
                valuesStarted = true;
            if (valuesStarted) {
                // The values that follow on (nearly every entry of a reply): only their places
                // matter. An entry checked to fit ends inside the body, so its fill at most
                // reaches 3 bytes past the end, where the walk stops anyway. Offsets are kept
                // as 64-bit numbers, so that one past the end is never a pointer.
                const size_t before = lines.size();
                lines.resize(before + static_cast<size_t>(used - pos) / 8);
                auto* const run = lines.data() + before;
                auto* out = run;
                const int64_t end = used;
                int64_t at = pos;
                bool fits = true;
                // Whether the entry at the place reached is a value that fits, its length then
                // in next (the walk ends at any other entry, and fails at a value that does not fit).
                uint32_t next = 0;
                auto valueAt = [&]() {
                    const int64_t room = end - at - 8;   // bytes a value here may take
                    if (room < 0 || ReadBE32(bytes + at) != static_cast<uint32_t>(tagLineValue))
                        return false;
                    // A negative length reads as more than any room.
                    next = ReadBE32(bytes + at + 4);
                    if (next > static_cast<uint64_t>(room)) {
                        fits = false;
                        return false;
                    }
                    return true;
                };
                for (;;) {
                    *out++ = {reinterpret_cast<const char*>(bytes + at + 8), length};
                    at += 8 + ((int64_t(length) + 3) & ~int64_t(3));
                    if (!valueAt())
                        break;
                    if (next == static_cast<uint32_t>(length)) {
                        // A value as long as the one before: often the start of a run of them
                        // (the lines of a file of fixed records, or of equal lengths). They lie
                        // one stride apart, so their places do not wait for their lengths to be
                        // read, and each is checked with one compare of its whole header.
                        uint64_t same;   // the header of the value just checked
                        std::memcpy(&same, bytes + at, 8);
                        const int64_t stride = 8 + ((int64_t(length) + 3) & ~int64_t(3));
                        // The last place where a header of this length fits with its value.
                        const int64_t lastFit = end - 8 - length;
                        for (;;) {
                            *out++ = {reinterpret_cast<const char*>(bytes + at + 8), length};
                            at += stride;
                            if (at > lastFit)
                                break;
                            uint64_t header;
                            std::memcpy(&header, bytes + at, 8);
                            if (header != same)
                                break;
                        }
                        if (!valueAt())
                            break;
                    }
                    length = static_cast<int32_t>(next);
                }
                const int32_t taken = static_cast<int32_t>(out - run);
                lines.resize(before + static_cast<size_t>(taken));
                if (!fits)
                    return;
                pos = static_cast<int32_t>(at);
                index += taken - 1;   // the last one is counted by the outer loop
                continue;
            }
        } else if (isCounted && tag == tagErrorCode && !view.hasError) {
            view.hasError = true;
            view.error = LineReplyEntryNumber(bytes, used, pos, length);
        } else if (isCounted && tag == tagFirstLine && !view.hasFirst) {
            view.hasFirst = true;
            view.first = LineReplyEntryNumber(bytes, used, pos, length);
        }
        pos = static_cast<int32_t>(std::min<int64_t>(int64_t(pos) + 8 + ((int64_t(length) + 3) & ~int64_t(3)), used));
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
    // Sends requests, from nextLine on, until the requests in flight are all there are room for,
    // in one write; false when one could not be sent. While the reply handled next is the other
    // one in flight, the requests are made but leave with that reply's.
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
    // Sends the requests made and not sent yet, in one write; false when one could not be sent.
    BOOL SendUnsentRequests();
    void HandleLinesReply(DWORD* message, long length, TInFlight asked);

    std::deque<TInFlight> fInFlight;   // requests made and not yet answered, oldest first
    long fUnsent = 0;                  // of them, the last ones, not sent yet
    bool fRequestsDeferred = false;    // the reply handled next sends this one's requests
    bool fOneProcessor = false;        // the editor runs on one processor only
    long fLinesPerReply = 0;           // lines the last full reply held (0: not known yet)
    long fRequestsSent = 0;
    long fDuplicatesDropped = 0;
    std::vector<TReplyLine> fReplyLines;   // storage the replies' line lists reuse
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
