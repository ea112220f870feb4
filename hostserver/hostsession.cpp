/*
 * Takes one client connection from raw bytes to replies. FeedBytes cuts the stream into messages,
 * Intake sets aside those that must wait for a running search, and Dispatch applies the fault
 * options, checks form and login and hands each request to its method. Replies come together in
 * Queue, which puts the length in front and places them in the held, late, delayed or direct
 * output; OnWritable sends the direct one. Nothing here runs by itself: the owner calls in, and
 * once Close has set fFinished the session only waits to be removed.
 */
#include "hostserver/hostsession.h"

#include "hostserver/hosterrors.h"
#include "hostserver/hostserver.h"
#include "platform/core/byteorder.h"
#include "protocol/scrambler.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const char kServerVersion[] = "yarlo-hostd 1.0";

void Wipe(std::string& s)
{
    // Overwritten first, because clear alone only resets the length and leaves the characters in
    // the buffer.
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

// Change tag text: prefix, today's date in the format, suffix; 8 characters.
std::string FormatChangeTag(int format, const std::string& prefix, const std::string& suffix)
{
    // Fixed English names, so the tag does not depend on the locale.
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = ::time(nullptr);
    struct tm t {};
    ::localtime_r(&now, &t);
    char date[64] = "";
    // tm_year counts from 1900 and tm_mon from 0: the year 2024 arrives as 124 and gives 24.
    int yy = t.tm_year % 100, mm = t.tm_mon + 1, dd = t.tm_mday;
    // For 5 March 2024 the formats 1 to 6 give 05Mar24, 240305, 030524, 050324, 20240305 and
    // 05MAR24. Any other number leaves the date out and keeps only prefix and suffix.
    switch (format) {
    case 1: std::snprintf(date, sizeof date, "%02d%s%02d", dd, months[t.tm_mon], yy); break;
    case 2: std::snprintf(date, sizeof date, "%02d%02d%02d", yy, mm, dd); break;
    case 3: std::snprintf(date, sizeof date, "%02d%02d%02d", mm, dd, yy); break;
    case 4: std::snprintf(date, sizeof date, "%02d%02d%02d", dd, mm, yy); break;
    case 5: std::snprintf(date, sizeof date, "%04d%02d%02d", t.tm_year + 1900, mm, dd); break;
    case 6: std::snprintf(date, sizeof date, "%02d%s%02d", dd, HostUpper(months[t.tm_mon]).c_str(), yy); break;
    default: break;
    }
    std::string tag = prefix + date + suffix;
    // Pads with blanks or cuts at the end: prefix "AB" with format 5 gives "AB202403", losing the
    // day.
    tag.resize(8, ' ');
    return tag;
}

} // namespace

std::string HostChangeTag(int format, const std::string& prefix, const std::string& suffix)
{
    return FormatChangeTag(format, prefix, suffix);
}

bool HostIsDirectory(const std::string& localPath)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a directory counts; a path that cannot be examined
    // counts as no directory.
    return ::stat(localPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------------------------------------
// Request values

int32_t THostSession::GetInt(const TTaggedYarloPacket& p, int32_t tag, int32_t fallback)
{
    // A missing tag and one that cannot be read as a number both give the fallback.
    int32_t v = 0;
    return p.RetrieveValue(tag, &v) ? v : fallback;
}

// A missing tag and an empty text look the same here; code that must tell them apart calls
// RetrieveValue itself.
std::string THostSession::GetText(const TTaggedYarloPacket& p, int32_t tag)
{
    CString s;
    if (!p.RetrieveValue(tag, &s))
        return std::string();
    return s.str();
}

// Numbers travel with the high byte first: 8 becomes 00 00 00 08.
std::string THostSession::Be32(uint32_t v)
{
    unsigned char b[4];
    WriteBE32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

// ---------------------------------------------------------------------------------------------
// Replies

void THostSession::TReply::Int(int32_t tag, int32_t value)
{
    // Entries are kept as finished bytes and sent in the order they were added.
    entries.emplace_back(tag, Be32(static_cast<uint32_t>(value)));
}

void THostSession::TReply::Text(int32_t tag, std::string text)
{
    entries.emplace_back(tag, std::move(text));
}

void THostSession::TReply::Error(int32_t errorCode, const std::string& text)
{
    Int(tagErrorCode, errorCode);
    // Without a text the reply carries the code alone, not an empty text entry.
    if (!text.empty())
        Text(tagErrorText, text);
}

void THostSession::SendError(TReply& reply, int32_t errorCode, const std::string& text)
{
    reply.Error(errorCode, text);
    Send(reply);
}

THostSession::THostSession(THostServer& server, int fd, const std::string& peer)
    : fServer(server), fFd(fd), fPeer(peer)
{
}

// Close must have run before the members go, as it writes work files and takes this session out of
// the server's table of writers.
THostSession::~THostSession()
{
    if (!fFinished)
        Close();
}

void THostSession::Log(const std::string& text) const
{
    if (fServer.Options().verbose)
        std::fprintf(stderr, "yarlo-hostd: %s: %s\n", fPeer.c_str(), text.c_str());
}

// Looks up the option that leaves given tags out of replies with a given code.
bool THostSession::Omits(int32_t code, int32_t tag) const
{
    const THostOptions& o = fServer.Options();
    auto omit = o.omitTags.find(code);
    return omit != o.omitTags.end() && std::find(omit->second.begin(), omit->second.end(), tag) != omit->second.end();
}

// Builds the tagged packet from the reply's own entries, less the omitted ones, followed by the
// values in more. Those are read from the caller's memory and are not filtered by Omits.
void THostSession::Send(TReply& reply, const std::vector<TPacketValue>& more)
{
    int32_t capacity = 0;
    std::vector<TPacketValue> kept;
    kept.reserve(reply.entries.size());
    for (const auto& e : reply.entries) {
        if (Omits(reply.code, e.first))
            continue;
        // Only pointers into the reply are kept, so its entries must not change until the packet
        // is built.
        kept.push_back({e.first, e.second.data(), e.second.size()});
        // Counted in 32-bit words: two for each entry and the value rounded up, so 5 bytes take 2
        // + 2 = 4 words.
        capacity += 2 + static_cast<int32_t>((e.second.size() + 3) / 4);
    }
    for (const TPacketValue& v : more)
        capacity += 2 + static_cast<int32_t>((v.length + 3) / 4);
    TTaggedYarloPacket packet(reply.code, kTXHeaderWord1, reply.tracking, capacity);
    for (const std::vector<TPacketValue>* values : {&std::as_const(kept), &more})
        for (const TPacketValue& v : *values)
            packet.AddTaggedValue(v.tag, v.bytes, static_cast<int32_t>(v.length));
    DWORD* words = packet.GetPacket();
    if (!words) {
        Log("reply did not fit its packet");
        return;
    }
    const char* bytes = reinterpret_cast<const char*>(words);
    const size_t length = static_cast<size_t>(packet.GetByteLength());
    // Only a reply about to be damaged needs a string of its own to be changed in.
    if (fMalformNext) {
        SendRaw(std::string(bytes, length));
        return;
    }
    // The body goes straight behind its length into the output (a line reply is 12 KB).
    Queue(bytes, length);
}

// Takes the body by value because the fault option may alter it. The flag is cleared on use, so
// one reply at most is damaged.
void THostSession::SendRaw(std::string body)
{
    if (fMalformNext) {
        fMalformNext = false;
        if (fServer.Options().malformedKind == "tags" && body.size() >= 16) {
            if (body.size() >= 24)
                WriteBE32(&body[20], 0x7FFFFFF0u);   // the first entry runs far past the end
            else
                WriteBE32(&body[12], 1000);          // more entries than the body holds
        } else {
            // Eight bytes end before the tracking word, so the client cannot tell which request
            // this answers.
            body.resize(std::min<size_t>(body.size(), 8));
        }
    }
    Queue(body.data(), body.size());
}

// The one way out for replies. A reply that is not muted is first spoiled if asked, then takes the
// first path that applies: held, late, delayed or straight to the output.
void THostSession::Queue(const char* body, size_t length)
{
    // A host that stopped answering: what it would send never leaves.
    if (fMuted)
        return;
    // The kinds below write to the tracking word at offset 8, so a body shorter than a header is
    // left as it is.
    if (!fSpoilNext.empty() && length >= kTXHeaderLength) {
        // A reply that reaches the client spoiled: garbage keeps only its length and tracking
        // word; tracking goes to a tracker that does not exist, track0 to none; the short kinds
        // are cut (a body shorter than a header, or one whose fields are missing); an injected
        // message goes out unasked before the reply.
        std::string spoiled(body, length);
        // Copied and cleared before anything is sent: Queue calls itself below and would otherwise
        // spoil its own output again.
        const std::string kind = fSpoilNext;
        fSpoilNext.clear();
        if (kind.rfind("inject-", 0) == 0) {
            // An unasked message first, then the reply as it is.
            std::string extra = kind == "inject-tiny" ? std::string(4, '\x5A') : std::string(24, '\xA5');
            // Clears the tracking word, so the injected message cannot match a request by chance.
            // The tiny one is too short to have that word.
            if (extra.size() >= kTXHeaderLength)
                std::memset(&extra[8], 0, 4);
            Queue(extra.data(), extra.size());
            Queue(body, length);
            return;
        }
        if (kind == "garbage") {
            for (size_t i = 0; i < spoiled.size(); ++i)
                if (i < 8 || i >= 12)
                    spoiled[i] = static_cast<char>(0xA5);
        } else if (kind == "earlier") {
            // The reply names the tracker of an earlier request (the last one under another
            // tracking word), which that request's reply has already answered.
            std::memcpy(&spoiled[8], &fEarlierTracking, 4);
        } else if (kind == "track0") {
            std::memset(&spoiled[8], 0, 4);
        } else if (kind == "short8" || kind == "short16" || kind == "half") {
            // Here "half" makes 50 bytes of 100, while short16 keeps the header and the one word
            // after it.
            spoiled.resize(kind == "short8" ? 8 : kind == "short16" ? 16 : length / 2);
        } else if (kind == "stripall") {
            // Keeps the header and sets the entry count after it to zero: a well-addressed reply
            // with nothing in it.
            spoiled.resize(16);
            std::memset(&spoiled[12], 0, 4);
        } else {
            DWORD tracking;
            std::memcpy(&tracking, spoiled.data() + 8, 4);
            // Exclusive-or with a value other than zero changes the word in every case, so it
            // cannot come out as the original.
            tracking ^= 0x00005A5Au;
            std::memcpy(&spoiled[8], &tracking, 4);
        }
        Queue(spoiled.data(), spoiled.size());
        return;
    }
    unsigned char prefix[kFramePrefixLength];
    WriteFramePrefix(prefix, static_cast<uint32_t>(length));
    if (fHoldNext) {
        // Held with its length prefix, so that ReleaseHeld can pass the bytes on unchanged.
        fHeld.append(reinterpret_cast<const char*>(prefix), sizeof prefix);
        fHeld.append(body, length);
        return;
    }
    if (fLateMs > 0) {
        // Each late reply has its own time, as the rules may give different delays; the list is
        // therefore not in order of time and ReleaseDue looks through all of it.
        std::string& out =
            fLate.emplace_back(TClock::now() + std::chrono::milliseconds(fLateMs), std::string()).second;
        out.append(reinterpret_cast<const char*>(prefix), sizeof prefix);
        out.append(body, length);
        return;
    }
    if (fServer.Options().delayMs > 0) {
        // The delay is the same for every reply, so the earliest one stands at the front.
        std::string& out =
            fDelayed.emplace_back(TClock::now() + std::chrono::milliseconds(fServer.Options().delayMs), std::string()).second;
        out.reserve(sizeof prefix + length);
        out.append(reinterpret_cast<const char*>(prefix), sizeof prefix);
        out.append(body, length);
        return;
    }
    // Prefix and body are written straight into the output buffer, without a string in between.
    // Nothing counts as output until Commit.
    char* at = fOut.Reserve(sizeof prefix + length);
    std::memcpy(at, prefix, sizeof prefix);
    // An empty body may come with a null pointer, which memcpy must not be given even for no
    // bytes.
    if (length > 0)
        std::memcpy(at + sizeof prefix, body, length);
    fOut.Commit(sizeof prefix + length);
}

// Answers an edit with seven 32-bit words and no tags. The numbers are written high byte first,
// while tracking and handle are copied as they are. It goes through SendRaw, so the fault options
// reach it too.
void THostSession::SendUntaggedEdit(int32_t code, DWORD tracking, const unsigned char handle[4], int32_t first,
                                    int32_t count, int32_t error)
{
    std::string body(28, '\0');
    WriteBE32(&body[0], static_cast<uint32_t>(code));
    WriteBE32(&body[4], kTXHeaderWord1);
    std::memcpy(&body[8], &tracking, 4);
    std::memcpy(&body[12], handle, 4);
    WriteBE32(&body[16], static_cast<uint32_t>(first));
    WriteBE32(&body[20], static_cast<uint32_t>(count));
    WriteBE32(&body[24], static_cast<uint32_t>(error));
    SendRaw(body);
}

void THostSession::ReleaseHeld()
{
    if (fHeld.empty())
        return;
    Log("held reply released (fault option)");
    // A released reply still waits out the general delay, behind those already waiting there.
    if (fServer.Options().delayMs > 0)
        fDelayed.emplace_back(TClock::now() + std::chrono::milliseconds(fServer.Options().delayMs), std::move(fHeld));
    else
        fOut.Append(fHeld);
    // Needed after the move as well, which leaves the string in an unspecified state.
    fHeld.clear();
}

// Moves what is due into the output and returns when the next reply falls due, or the maximum when
// none waits. Run takes its poll timeout from this.
THostSession::TClock::time_point THostSession::ReleaseDue(TClock::time_point now)
{
    // Stops at the first reply not yet due; those behind it were queued later.
    while (!fDelayed.empty() && fDelayed.front().first <= now) {
        fOut.Append(fDelayed.front().second);
        fDelayed.pop_front();
    }
    TClock::time_point next = fDelayed.empty() ? TClock::time_point::max() : fDelayed.front().first;
    // Late replies go out when their time comes, whatever was sent meanwhile.
    for (size_t i = 0; i < fLate.size();) {
        if (fLate[i].first <= now) {
            Log("late reply sent (fault option)");
            fOut.Append(fLate[i].second);
            // The next entry moves into this place, so the index stays where it is.
            fLate.erase(fLate.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            next = std::min(next, fLate[i].first);
            ++i;
        }
    }
    return next;
}

// Only marks the session. From now on FeedBytes drops what arrives, and OnWritable ends the
// sending side once the last reply is out.
void THostSession::FinishAfterFlush()
{
    fFinishing = true;
}

// Ends the session once; further calls do nothing. It can run in the middle of reading, sending or
// dispatching, so code that goes on after those calls has to look at fFinished or fFd first.
void THostSession::Close()
{
    if (fFinished)
        return;
    // Work files keep what was typed; other files lose unsaved changes, as the client never says goodbye.
    for (auto& [id, h] : fHandles) {
        if (h.kind == THandleKind::kFile && h.file && h.file->attrs.workFile) {
            // Closes the open unit of edits before the file is written. This has to come before
            // the handles are cleared, as they lead to the files.
            h.file->EndUnit();
            WriteThrough(*h.file);
        }
    }
    fHandles.clear();
    // Frees all the paths this session was writing, so that other sessions can claim them.
    fServer.ReleaseWriter(this);
    fSearch.reset();
    fQueued.clear();
    EndCommands();
    if (fFd >= 0)
        ::close(fFd);
    fFd = -1;
    // The object itself stays: Run still reaches sessions by position and removes finished ones at
    // the end of the pass.
    fFinished = true;
    Log("session closed");
}

// Sends until the output is empty or the socket takes no more. Run calls it right after the work
// is done, without waiting for poll to report room.
void THostSession::OnWritable()
{
    while (!fOut.empty() && fFd >= 0) {
        ssize_t n = ::send(fFd, fOut.data(), fOut.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The rest stays in fOut for a later call.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            Close();
            return;
        }
        // send may take only part of the data; just that part is dropped.
        fOut.Consume(static_cast<size_t>(n));
    }
    // Waits for the delayed replies too, so the client gets the last answer before the end. Only
    // the sending side is shut down: closing the socket with unread input could reset the
    // connection and lose that answer.
    if (fOut.empty() && fDelayed.empty() && fFinishing && !fShutdownSent && fFd >= 0) {
        ::shutdown(fFd, SHUT_WR);
        fShutdownSent = true;
        fLingerUntil = TClock::now() + std::chrono::seconds(3);
    }
}

// Normally the client closes first and OnReadable sees it. This ends the wait for one that does
// not, three seconds after the shutdown or up to about a second later, since the loop wakes at
// least that often.
void THostSession::CheckLinger(TClock::time_point now)
{
    if (fShutdownSent && !fFinished && now >= fLingerUntil)
        Close();
}

// Returns true when bytes were taken and the session still lives; Run uses this to decide whether
// to read the same session again at once.
bool THostSession::OnReadable()
{
    char buf[65536];
    bool took = false;
    for (;;) {
        // Checked on every round, because FeedBytes may have closed the session.
        if (fFd < 0)
            return false;
        ssize_t n = ::recv(fFd, buf, sizeof buf, 0);
        if (n == 0) {
            Close();
            return false;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Close();
            // After a full buffer the next read often finds nothing; the bytes taken before still
            // count.
            return took && !fFinished;
        }
        took = true;
        FeedBytes(buf, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof buf)
            return !fFinished;   // all there was; poll tells of more
    }
}

void THostSession::FeedBytes(const void* bytes, size_t count)
{
    if (fFinishing || fFinished)
        return;   // the session is being ended: what the client sends now is not answered
    // After a bad length there is no telling where the next message starts, so the connection
    // cannot go on.
    if (!fAssembler.Feed(bytes, count)) {
        Log("message length " + std::to_string(fAssembler.GetRejectedLength()) + " out of range; closing");
        Close();
        return;
    }
    CString body;
    // Both flags are looked at again for each message, as handling one can end the session; what
    // follows it in the buffer is then left unanswered.
    while (!fFinishing && !fFinished && fAssembler.NextMessage(&body))
        Intake(body);
}

std::string THostSession::TakeOutput()
{
    return fOut.Take();
}

void THostSession::Intake(const CString& body)
{
    // While a search runs, keep-alives, interrupts and host command requests are answered at
    // once; every other request waits for the search's reply, so that replies keep their order.
    if ((fSearch || !fQueued.empty()) && body.GetLength() >= kTXHeaderLength) {
        int32_t code = static_cast<int32_t>(ReadBE32(body.GetString()));
        if (code != txKeepAlive && code != txInterrupt && code != txXeqSysCmd) {
            // Requests still in the queue hold back new ones even when no search is running, or a
            // later request would overtake them.
            fQueued.push_back(body);
            return;
        }
    }
    Dispatch(body);
}

// ---------------------------------------------------------------------------------------------
// Dispatch

void THostSession::Dispatch(const CString& body)
{
    // The order of the stages matters: counting and fault rules, keep-alive and interrupt, header
    // word, forced refusals, untagged requests, then form and login for the tagged ones. A request
    // stopped at one stage does not reach the next.
    const THostOptions& o = fServer.Options();
    ++fMessages;
    int32_t length = body.GetLength();
    if (length < kTXHeaderLength) {
        Log("message shorter than its header ignored");
        return;
    }
    const char* bytes = body.GetString();
    int32_t code = static_cast<int32_t>(ReadBE32(bytes));
    int32_t word1 = static_cast<int32_t>(ReadBE32(bytes + 4));
    // Copied byte for byte and never converted: the client gets back exactly the word it sent.
    DWORD tracking;
    std::memcpy(&tracking, bytes + 8, 4);
    if (o.verbose)
        Log("request code " + std::to_string(code) + ", " + std::to_string(length) + " bytes");
    // Counts all messages of the session, including keep-alives and those too short to have a
    // code.
    fMalformNext = o.malformedAt == fMessages;
    // Counted per code: the third txGetLines is number 3 whatever came in between. It is taken
    // once, before the rules, so that they all judge by the same number.
    const int nth = ++fCodeCounts[code];
    for (const THostNthRule& rule : o.silenceRules)
        if (rule.txCode == code && rule.nth == nth && code != txKeepAlive) {
            Log("request code " + std::to_string(code) + " left unanswered (fault option)");
            fMalformNext = false;
            return;
        }
    // Remembers the last two different words for the "earlier" spoil kind: requests with 7, 7 and
    // 9 leave 9 as the last and 7 as the earlier one.
    if (code != txKeepAlive && code != txInterrupt && tracking != fLastTracking) {
        fEarlierTracking = fLastTracking;
        fLastTracking = tracking;
    }
    for (const THostNthRule& rule : o.spoilRules)
        if (rule.txCode == code && rule.nth == nth)
            fSpoilNext = rule.kind;
    for (const THostNthRule& rule : o.lateRules)
        if (rule.txCode == code && rule.nth == nth) {
            Log("reply to request code " + std::to_string(code) + " sent " + std::to_string(rule.lateMs) +
                " ms late (fault option)");
            fLateMs = rule.lateMs;
        }
    for (const THostNthRule& rule : o.muteRules)
        if (rule.txCode == code && rule.nth == nth && !fMuted) {
            Log("no more replies in this session from request code " + std::to_string(code) + " on (fault option)");
            fMuted = true;
        }
    // A reply held back goes out when the client asks for something after it, before that is
    // answered (keep-alives and interrupts do not count: they come whenever the client likes).
    if (code != txKeepAlive && code != txInterrupt) {
        // Comes before the hold rules are looked at, so a reply held from an earlier request is
        // out before this one's may be held.
        ReleaseHeld();
        for (const THostNthRule& rule : o.holdRules)
            if (rule.txCode == code && rule.nth == nth) {
                Log("reply to request code " + std::to_string(code) + " held back (fault option)");
                fHoldNext = true;
            }
    }

    // Clears the settings that apply to a single request; left standing, they would hit the reply
    // to the next one. Every return below goes through here. Muting and a reply already held last
    // beyond it on purpose.
    auto finish = [&]() {
        fHoldNext = false;
        fLateMs = 0;
        fSpoilNext.clear();
        fMalformNext = false;
        if (o.dropAfter > 0 && fMessages >= o.dropAfter) {
            Log("dropping the connection (fault option)");
            // Gives this request's reply a chance to leave before the connection is dropped.
            OnWritable();
            Close();
        }
    };

    if (code == txKeepAlive) {
        // The answer is the request's own header, code and tracking included. It needs no login
        // and no valid second header word.
        if (!o.ignoreKeepAlive)
            SendRaw(std::string(bytes, kTXHeaderLength));
        return finish();
    }
    if (code == txInterrupt) {
        // Bare (the connection cancels a find-all) or tagged (a document stops its search); never answered.
        if (fSearch && length == kTXHeaderLength)
            fFindAllSilenced = true;
        DoInterrupt();
        return finish();
    }

    // These bodies have a fixed layout, so they must be handled before the tagged parser sees
    // them.
    bool untagged = code == txReplaceLines || code == txInsertLines || code == txOpen;
    // Shapes a refusal the way the normal reply to the same code is shaped: fixed words for edits,
    // a 56-byte head with the text behind it for txOpen, and a tagged packet for the rest.
    auto errorReply = [&](int32_t error, const std::string& text) {
        if (code == txReplaceLines || code == txInsertLines) {
            unsigned char handle[4] = {0, 0, 0, 0};
            // A request too short to carry a handle is answered with four zero bytes in its place.
            if (length >= 16)
                std::memcpy(handle, bytes + 12, 4);
            SendUntaggedEdit(code, tracking, handle, 0, 0, error);
        } else if (code == txOpen) {
            std::string reply(56, '\0');
            WriteBE32(&reply[0], txOpen);
            WriteBE32(&reply[4], kTXHeaderWord1);
            std::memcpy(&reply[8], &tracking, 4);
            WriteBE32(&reply[16], static_cast<uint32_t>(error));
            SendRaw(reply + text);
        } else {
            TReply r(code, tracking);
            if (code == txGetLines) {
                // The client matches line replies by their serial, refusals included.
                TTaggedYarloPacket request(bytes, length);
                int32_t serial = 0;
                // Looked at here as well, because refusals can come before the general form check,
                // or from it.
                if (request.IsWellFormed() && request.RetrieveValue(tagRequestSerial, &serial))
                    r.Int(tagRequestSerial, serial);
            } else if (code == txXeqSysCmd) {
                r.Int(tagExitCode, kRefusedExitCode);   // the command ends with this reply
            }
            SendError(r, error, text);
        }
    };

    if (word1 != kTXHeaderWord1) {
        errorReply(53, "unexpected header word 1 (" + std::to_string(word1) + ")");
        return finish();
    }
    // The counters live in the server's options, so all sessions use them up together. A count of
    // 2 refuses two requests and then lets them pass; a negative one refuses without end.
    for (THostFailRule& rule : fServer.MutableOptions().failRules) {
        if (rule.txCode == code && rule.remaining != 0) {
            if (rule.remaining > 0)
                --rule.remaining;
            errorReply(rule.errorCode, rule.text);
            // A refused login ends the connection, just as DoLogon does.
            if (code == txLogon && !fLoggedIn)
                FinishAfterFlush();
            return finish();
        }
    }
    // Unlike the fail rules, these go by this session's own count and refuse one request each.
    for (const THostNthRule& rule : o.refuseRules)
        if (rule.txCode == code && rule.nth == nth) {
            errorReply(rule.errorCode, "");
            return finish();
        }
    if (untagged) {
        // Checked here because these requests leave before the login check for tagged ones.
        if (!fLoggedIn)
            errorReply(31, "not logged in");
        else if (code == txOpen)
            DoOpenClipboard(tracking);
        else
            DoEdit(body, code, tracking);
        return finish();
    }

    TTaggedYarloPacket p(bytes, length);
    // Form comes before login, so a damaged packet gets error 23 even from a client not yet logged
    // in.
    if (!p.IsWellFormed()) {
        errorReply(23, "the request is not a well-formed tagged packet");
        return finish();
    }
    if (!fLoggedIn && code != txLogon) {
        errorReply(31, "not logged in");
        return finish();
    }
    switch (code) {
    case txLogon: DoLogon(p, tracking); break;
    case txOpenFile:
        // Files and directories are opened with the same code; this bit tells them apart, and
        // without the flags tag the request is for a file.
        if (GetInt(p, tagOpenFlags, 0) & 0x80)
            DoOpenDirectory(p, tracking);
        else
            DoOpen(p, tracking);
        break;
    case txChangeDirectory: DoChangeDirectory(p, tracking); break;
    case txRefresh: DoRefresh(p, tracking); break;
    case txGetLines: DoGetLines(p, tracking); break;
    case txBeginUndo:
    case txEndUndo: DoUndoBracket(p, code, tracking); break;
    case txUndo: DoUndo(p, tracking); break;
    case txResync: DoResync(p, tracking); break;
    case txUpdateAttribute: DoUpdateAttribute(p, tracking); break;
    case txLineTranslate: DoLineTranslate(p, tracking); break;
    case txCloseFile: DoCloseFile(p, tracking); break;
    case txDeleteColumn:
    case txInsertColumn:
    case txShiftColumn:
    case txTabLine: DoColumns(p, code, tracking); break;
    case txSearchReplace: DoSearch(p, tracking); break;
    case txCopy: DoCopy(p, tracking); break;
    case txPaste: DoPaste(p, tracking); break;
    case txPrint: DoPrint(p, tracking); break;
    case txSysCommand: DoSysCommand(p, tracking); break;
    case txXeqSysCmd: DoXeqCommand(p, tracking); break;
    // An unknown code still gets a reply, so that the client does not wait for one in vain.
    default: DoNotImplemented(code, tracking); break;
    }
    finish();
}

void THostSession::DoNotImplemented(int32_t code, DWORD tracking)
{
    TReply r(code, tracking);
    SendError(r, 10);
}

// ---------------------------------------------------------------------------------------------
// Login and server information

void THostSession::StartCalledBack(const std::string& user, const std::string& account, const std::string& group)
{
    // CallBack uses this once the server has checked the logon, so no login request follows. User
    // MGR, account ACCT and group PUB give "MGR.ACCT" and the directory "/ACCT/PUB/".
    StartLoggedIn(user + "." + account, "/" + account + "/" + group + "/");
    Log("called back for " + fUser);
}

// Checks nothing itself: user and directory must already have been accepted. The server
// information is the first thing the client receives.
void THostSession::StartLoggedIn(const std::string& user, const std::string& cwd)
{
    fLoggedIn = true;
    fUser = user;
    fCwd = cwd;
    SendServerInfo();
}

std::string THostSession::GroupAccount() const
{
    return fServer.Store().GroupAccountOf(fCwd);
}

// On success the client gets the reply with its directory and then the server information. A
// refusal is sent and the session is ended after it, except for a second login, which leaves the
// running session as it was.
void THostSession::DoLogon(const TTaggedYarloPacket& p, DWORD tracking)
{
    const THostOptions& o = fServer.Options();
    TReply r(txLogon, tracking);
    if (fLoggedIn)
        return SendError(r, 30, "this session is already logged in");
    auto refuse = [&](int32_t error, const std::string& text) {
        SendError(r, error, text);
        FinishAfterFlush();
        Log("login refused: " + text);
    };
    if (o.refuseLogins) {
        SendError(r, 31, o.refuseText);
        FinishAfterFlush();
        return;
    }
    THostStore& store = fServer.Store();
    CCrypt crypt(1);
    if (!store.IsMpe()) {
        CString user, password;
        if (!p.RetrieveValue(tagUserName, &user) || !p.RetrieveValue(tagPassword, &password))
            return refuse(31, "This host takes HP-UX logons (user name and password).");
        crypt.Decode(&password);
        std::string pw = password.str();
        // The decoded copy in the packet value is overwritten as soon as pw has it; pw itself is
        // wiped right after the check, whatever the result.
        std::fill(password.str().begin(), password.str().end(), '\0');
        std::string home;
        bool ok = fServer.Users().CheckHpux(user.str(), pw, home);
        Wipe(pw);
        if (!ok)
            return refuse(31, "Invalid user name or password.");
        std::string initial = GetText(p, tagInitialDirectory);
        // The initial directory is resolved against the home directory, which gets its closing
        // slash here if it lacks one; with none given, the home directory is meant.
        THostName dir = store.ResolveDirectory(home.back() == '/' ? home : home + "/", initial);
        if (dir.error || !HostIsDirectory(dir.localPath))
            return refuse(33, "The directory " + (initial.empty() ? home : initial) + " does not exist.");
        fUser = user.str();
        fCwd = dir.hostPath;
    } else {
        CString logonText, passwords;
        if (!p.RetrieveValue(tagMPELogon, &logonText) || !p.RetrieveValue(tagMPEPasswords, &passwords))
            return refuse(31, "This host takes MPE logons.");
        crypt.Decode(&logonText);
        crypt.Decode(&passwords);
        TMpeLogon logon;
        if (!ParseMpeLogon(logonText.str(), logon)) {
            std::fill(passwords.str().begin(), passwords.str().end(), '\0');
            return refuse(31, "The logon is not of the form [SESSION,]USER.ACCOUNT[,GROUP].");
        }
        std::vector<std::string> pw = HostSplit(passwords.str(), ',');
        std::fill(passwords.str().begin(), passwords.str().end(), '\0');
        // Missing passwords become empty ones, so the three indexes below are valid.
        pw.resize(3);
        // A password sent in the list goes before the one written in the logon text, for each of
        // the three alike.
        std::string userPw = pw[0].empty() ? logon.userPassword : pw[0];
        std::string accountPw = pw[1].empty() ? logon.accountPassword : pw[1];
        std::string groupPw = pw[2].empty() ? logon.groupPassword : pw[2];
        std::string group = logon.group;
        bool ok = fServer.Users().CheckMpe(logon.user, logon.account, group, userPw, accountPw, groupPw);
        // All nine copies are wiped before the result is looked at, so a refusal leaves none
        // behind either.
        for (std::string* s : {&userPw, &accountPw, &groupPw, &pw[0], &pw[1], &pw[2], &logon.userPassword,
                               &logon.accountPassword, &logon.groupPassword})
            Wipe(*s);
        if (!ok)
            return refuse(31, "Invalid logon or password.");
        // Uses the group as it stands after CheckMpe, not the one parsed from the logon.
        std::string cwd = "/" + logon.account + "/" + group + "/";
        if (!HostIsDirectory(store.LocalPath(cwd)))
            return refuse(31, "The group " + group + "." + logon.account + " does not exist.");
        fUser = logon.user + "." + logon.account;
        fCwd = cwd;
    }
    r.Text(tagCurrentDirectory, fCwd);
    Send(r);
    fLoggedIn = true;
    Log("logged in as " + fUser);
    SendServerInfo();
    // These options let the login succeed first and refuse the session only afterwards, in a
    // message of its own.
    if (o.refuseSession == "info") {
        TReply refusal(txServerInfo, 0);
        SendError(refusal, 31, "The server refused the session (fault option).");
        FinishAfterFlush();
    } else if (o.refuseSession == "rejected") {
        TReply refusal(txRejected, 0);
        refusal.Int(tagErrorCode, 31);
        Send(refusal);
        FinishAfterFlush();
    }
}

void THostSession::SendServerInfo()
{
    const THostOptions& o = fServer.Options();
    bool mpe = fServer.Store().IsMpe();
    // Tracking 0, since this message answers no request. Both the normal login and the call-back
    // send it.
    TReply r(txServerInfo, 0);
    r.Text(tagServerVersion, kServerVersion);
    r.Text(tagHostType, mpe ? "MPE/iX (yarlo-hostd)" : "HP-UX (yarlo-hostd)");
    // One process serves all sessions, so they all report the same number.
    r.Text(tagHostProcessID, std::to_string(::getpid()));
    r.Text(tagCurrentDirectory, fCwd);
    if (mpe)
        r.Text(tagGroupAccount, GroupAccount());
    r.Int(tagMaxOpenFiles, o.maxOpenFiles);
    r.Int(tagServerFlags, 2);
    // Made with format 2, the number also sent as tagCOBXDateFormat below; the two have to change
    // together.
    r.Text(tagCOBXTag, FormatChangeTag(2, "", ""));
    r.Int(tagCOBXDisplayTags, 0);
    r.Int(tagCOBXDateFormat, 2);
    r.Text(tagCOBXTagPrefix, "");
    r.Text(tagCOBXTagSuffix, "");
    if (o.tabStops.empty()) {
        r.Int(tagTabInterval, 8);
    } else {
        // A tab list instead of the interval: the host's 0-based columns, one 32-bit word each.
        std::string stops;
        // Columns 4 and 8 become the eight bytes 00 00 00 04 00 00 00 08.
        for (int column : o.tabStops)
            stops += Be32(static_cast<uint32_t>(column));
        r.entries.emplace_back(tagTabStops, stops);
    }
    r.Int(tagAbortableSearch, 1);
    r.Int(tagPrintOptions, 7);
    r.Int(tagEditCapabilities, 2);
    r.Int(tagSearchCapabilities, 1);
    r.Int(tagColumnCapabilities, 63);
    r.Int(tagHostCommandsAllowed, o.allowCommands ? 1 : 0);
    r.Int(tagListIncludeAllowed, 1);
    r.Int(tagRecordLengthAllowed, 1);
    r.Int(tagNoNewlineAllowed, 1);
    r.Int(tagFixedLengthAllowed, 1);
    // Runs after all the defaults are in, so it can override them. "off" removes the tag entirely,
    // which differs from sending 0; any other value is sent as a number, and a tag not yet present
    // is added.
    for (const auto& capability : o.capabilities) {
        int32_t tag = capability.first;
        const std::string& value = capability.second;
        auto it = std::find_if(r.entries.begin(), r.entries.end(), [tag](const auto& e) { return e.first == tag; });
        if (value == "off") {
            if (it != r.entries.end())
                r.entries.erase(it);
            continue;
        }
        std::string v = Be32(static_cast<uint32_t>(std::atoi(value.c_str())));
        if (it != r.entries.end())
            it->second = v;
        else
            r.entries.emplace_back(tag, v);
    }
    Send(r);
}

// ---------------------------------------------------------------------------------------------
// Handles

THostSession::THandle* THostSession::FindHandle(const TTaggedYarloPacket& p, TReply& reply, uint32_t* idOut)
{
    // On failure the error is already in the reply and null is returned, so the caller only has to
    // send it. A request without the tag gets 39, a handle that is malformed or unknown gets 9.
    if (!p.HasTag(tagFileHandle)) {
        reply.Error(39, "The request carries no file handle.");
        return nullptr;
    }
    unsigned char bytes[4];
    int32_t length = 0;
    if (!p.RetrieveValue(tagFileHandle, bytes, 4, &length) || length != 4) {
        reply.Error(9);
        return nullptr;
    }
    uint32_t id = ReadBE32(bytes);
    auto it = fHandles.find(id);
    if (it == fHandles.end()) {
        reply.Error(9);
        return nullptr;
    }
    if (idOut)
        *idOut = id;
    // Points into fHandles, so it must not be used once the handle has been removed.
    return &it->second;
}

THostSession::THandle* THostSession::FindHandle(const TTaggedYarloPacket& p, TReply& reply, THandleKind kind)
{
    THandle* h = FindHandle(p, reply);
    // A handle that exists but is of another kind is refused like a bad one, so callers need not
    // check the kind again.
    if (h && h->kind != kind) {
        reply.Error(kHostErrorBadHandle);
        return nullptr;
    }
    return h;
}

uint32_t THostSession::NewHandle(THandle handle)
{
    uint32_t id = fNextHandle++;
    // After the highest number the count wraps to 0, which is skipped: four zero bytes stand for
    // no handle in edit refusals.
    if (fNextHandle == 0)
        fNextHandle = 1;
    fHandles[id] = std::move(handle);
    return id;
}

// The lasting reason comes first: a folded file cannot be changed even after the other session has
// let it go.
std::string THostSession::ReadOnlyText(const THandle& h)
{
    if (h.file && h.file->Folded())
        return "Lines longer than 8172 bytes were folded when the file was opened; it cannot be changed.";
    if (h.heldElsewhere)
        return "The file is open for writing in another session.";
    return "The file was opened read-only.";
}

void THostSession::UpdateWriter(const std::string& hostPath)
{
    if (hostPath.empty())
        return;
    // Worked out afresh from all handles instead of counted, since a session can have the same
    // file open twice: closing one writable handle keeps the claim while the other remains. Call
    // it after handles or their readOnly flag change.
    bool writing = false;
    for (const auto& [id, h] : fHandles)
        if (h.kind == THandleKind::kFile && h.file && !h.readOnly && h.file->hostPath == hostPath)
            writing = true;
    fServer.SetWriter(hostPath, this, writing);
}

int THostSession::OpenFileCount() const
{
    int n = 0;
    // Directory listings and other kinds of handle are left out of the count.
    for (const auto& [id, h] : fHandles)
        if (h.kind == THandleKind::kFile)
            ++n;
    return n;
}

void THostSession::StoreAttributes(THostFile& file)
{
    // A file without a path, or one still marked new, has no stored entry to update yet.
    if (file.hostPath.empty() || file.newFile)
        return;
    // Changed in a copy, so the open file keeps its own attributes. A file stored as numbered
    // stays marked so even when attrs says otherwise.
    THostFileAttributes attrs = file.attrs;
    attrs.numbered = attrs.numbered || file.storedNumbered;
    std::string error;
    if (!fServer.Store().SetAttributes(file.hostPath, attrs, error, true))
        Log("cannot keep the attributes of " + file.hostPath + ": " + error);
}

// A failed write is only logged and not reported to the caller, so Close can go on with the
// remaining files.
void THostSession::WriteThrough(THostFile& file)
{
    std::string error;
    if (!file.FlushIfLive(error))
        Log("cannot write " + file.hostPath + " through: " + error);
}
