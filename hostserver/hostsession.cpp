#include "hostserver/hostsession.h"

#include "hostserver/hosterrors.h"
#include "hostserver/hostlinereply.h"
#include "hostserver/hostserver.h"
#include "platform/core/byteorder.h"
#include "protocol/rawlines.h"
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
const int kDirectoryFields = 7;

// Writes a tagged body into a string kept from reply to reply: the header, then one entry at a
// time, each padded to four bytes with zeros.
class TBodyWriter {
public:
    TBodyWriter(std::string& body, int32_t code, DWORD tracking) : fBody(body)
    {
        fBody.assign(static_cast<size_t>(kTaggedHeaderLength), '\0');
        WriteBE32(&fBody[0], static_cast<uint32_t>(code));
        WriteBE32(&fBody[4], kTXHeaderWord1);
        std::memcpy(&fBody[8], &tracking, 4);
    }
    // Adds an entry; where its value starts.
    size_t Add(int32_t tag, const char* bytes, size_t length)
    {
        const size_t at = fBody.size();
        fBody.resize(at + 8 + ((length + 3) & ~size_t(3)));
        WriteBE32(&fBody[at], static_cast<uint32_t>(tag));
        WriteBE32(&fBody[at + 4], static_cast<uint32_t>(length));
        if (length > 0)
            std::memcpy(&fBody[at + 8], bytes, length);
        WriteBE32(&fBody[12], ++fCount);
        return at + 8;
    }
    size_t AddInt(int32_t tag, int32_t value)
    {
        char bytes[4];
        WriteBE32(bytes, static_cast<uint32_t>(value));
        return Add(tag, bytes, 4);
    }

private:
    std::string& fBody;
    uint32_t fCount = 0;
};

void Wipe(std::string& s)
{
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

bool IsDirectory(const std::string& local)
{
    struct stat st {};
    return ::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Change tag text: prefix, today's date in the format, suffix; 8 characters.
std::string FormatChangeTag(int format, const std::string& prefix, const std::string& suffix)
{
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = ::time(nullptr);
    struct tm t {};
    ::localtime_r(&now, &t);
    char date[64] = "";
    int yy = t.tm_year % 100, mm = t.tm_mon + 1, dd = t.tm_mday;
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
    tag.resize(8, ' ');
    return tag;
}

int DateLength(int format)
{
    switch (format) {
    case 1: case 6: return 7;
    case 2: case 3: case 4: return 6;
    case 5: return 8;
    default: return 0;
    }
}

} // namespace

std::string HostChangeTag(int format, const std::string& prefix, const std::string& suffix)
{
    return FormatChangeTag(format, prefix, suffix);
}

// ---------------------------------------------------------------------------------------------
// Request values

int32_t THostSession::GetInt(const TTaggedYarloPacket& p, int32_t tag, int32_t fallback)
{
    int32_t v = 0;
    return p.RetrieveValue(tag, &v) ? v : fallback;
}

std::string THostSession::GetText(const TTaggedYarloPacket& p, int32_t tag)
{
    CString s;
    if (!p.RetrieveValue(tag, &s))
        return std::string();
    return s.str();
}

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
    entries.emplace_back(tag, Be32(static_cast<uint32_t>(value)));
}

void THostSession::TReply::Text(int32_t tag, std::string text)
{
    entries.emplace_back(tag, std::move(text));
}

void THostSession::TReply::Error(int32_t errorCode, const std::string& text)
{
    Int(tagErrorCode, errorCode);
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

bool THostSession::Omits(int32_t code, int32_t tag) const
{
    const THostOptions& o = fServer.Options();
    auto omit = o.omitTags.find(code);
    return omit != o.omitTags.end() && std::find(omit->second.begin(), omit->second.end(), tag) != omit->second.end();
}

void THostSession::Send(TReply& reply, const std::vector<TPacketValue>& more)
{
    int32_t capacity = 0;
    std::vector<TPacketValue> kept;
    kept.reserve(reply.entries.size());
    for (const auto& e : reply.entries) {
        if (Omits(reply.code, e.first))
            continue;
        kept.push_back({e.first, e.second.data(), e.second.size()});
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
    if (fMalformNext) {
        SendRaw(std::string(bytes, length));
        return;
    }
    // The body goes straight behind its length into the output (a line reply is 12 KB).
    Queue(bytes, length);
}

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
            body.resize(std::min<size_t>(body.size(), 8));
        }
    }
    Queue(body.data(), body.size());
}

void THostSession::Queue(const char* body, size_t length)
{
    if (!fSpoilNext.empty() && length >= kTXHeaderLength) {
        // A reply that reaches the client spoiled: garbage keeps only its length and tracking
        // word; the other kind goes to a tracker that does not exist.
        std::string spoiled(body, length);
        if (fSpoilNext == "garbage") {
            for (size_t i = 0; i < spoiled.size(); ++i)
                if (i < 8 || i >= 12)
                    spoiled[i] = static_cast<char>(0xA5);
        } else {
            DWORD tracking;
            std::memcpy(&tracking, spoiled.data() + 8, 4);
            tracking ^= 0x00005A5Au;
            std::memcpy(&spoiled[8], &tracking, 4);
        }
        fSpoilNext.clear();
        Queue(spoiled.data(), spoiled.size());
        return;
    }
    unsigned char prefix[kFramePrefixLength];
    WriteFramePrefix(prefix, static_cast<uint32_t>(length));
    int delay = fServer.Options().delayMs;
    std::string& out = delay > 0 ? fDelayed.emplace_back(TClock::now() + std::chrono::milliseconds(delay), std::string()).second
                                 : fOut;
    out.reserve(out.size() + sizeof prefix + length);
    out.append(reinterpret_cast<const char*>(prefix), sizeof prefix);
    out.append(body, length);
}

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

THostSession::TClock::time_point THostSession::ReleaseDue(TClock::time_point now)
{
    while (!fDelayed.empty() && fDelayed.front().first <= now) {
        fOut += fDelayed.front().second;
        fDelayed.pop_front();
    }
    return fDelayed.empty() ? TClock::time_point::max() : fDelayed.front().first;
}

void THostSession::FinishAfterFlush()
{
    fFinishing = true;
}

void THostSession::Close()
{
    if (fFinished)
        return;
    // Work files keep what was typed; other files lose unsaved changes, as the client never says goodbye.
    for (auto& [id, h] : fHandles) {
        if (h.kind == THandleKind::kFile && h.file && h.file->attrs.workFile) {
            h.file->EndUnit();
            WriteThrough(*h.file);
        }
    }
    fHandles.clear();
    fServer.ReleaseWriter(this);
    fSearch.reset();
    fQueued.clear();
    EndCommands();
    if (fFd >= 0)
        ::close(fFd);
    fFd = -1;
    fFinished = true;
    Log("session closed");
}

void THostSession::OnWritable()
{
    while (!fOut.empty() && fFd >= 0) {
        ssize_t n = ::send(fFd, fOut.data(), fOut.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            Close();
            return;
        }
        fOut.erase(0, static_cast<size_t>(n));
    }
    if (fOut.empty() && fDelayed.empty() && fFinishing && !fShutdownSent && fFd >= 0) {
        ::shutdown(fFd, SHUT_WR);
        fShutdownSent = true;
        fLingerUntil = TClock::now() + std::chrono::seconds(3);
    }
}

void THostSession::CheckLinger(TClock::time_point now)
{
    if (fShutdownSent && !fFinished && now >= fLingerUntil)
        Close();
}

void THostSession::OnReadable()
{
    char buf[65536];
    for (;;) {
        if (fFd < 0)
            return;
        ssize_t n = ::recv(fFd, buf, sizeof buf, 0);
        if (n == 0) {
            Close();
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Close();
            return;
        }
        FeedBytes(buf, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof buf)
            return;   // all there was; poll tells of more
    }
}

void THostSession::FeedBytes(const void* bytes, size_t count)
{
    if (fFinishing || fFinished)
        return;   // the session is being ended: what the client sends now is not answered
    if (!fAssembler.Feed(bytes, count)) {
        Log("message length " + std::to_string(fAssembler.GetRejectedLength()) + " out of range; closing");
        Close();
        return;
    }
    CString body;
    while (!fFinishing && !fFinished && fAssembler.NextMessage(&body))
        Intake(body);
}

std::string THostSession::TakeOutput()
{
    std::string out;
    out.swap(fOut);
    return out;
}

void THostSession::Intake(const CString& body)
{
    // While a search runs, keep-alives, interrupts and host command requests are answered at
    // once; every other request waits for the search's reply, so that replies keep their order.
    if ((fSearch || !fQueued.empty()) && body.GetLength() >= kTXHeaderLength) {
        int32_t code = static_cast<int32_t>(ReadBE32(body.GetString()));
        if (code != txKeepAlive && code != txInterrupt && code != txXeqSysCmd) {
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
    DWORD tracking;
    std::memcpy(&tracking, bytes + 8, 4);
    if (o.verbose)
        Log("request code " + std::to_string(code) + ", " + std::to_string(length) + " bytes");
    fMalformNext = o.malformedAt == fMessages;
    const int nth = ++fCodeCounts[code];
    for (const THostNthRule& rule : o.silenceRules)
        if (rule.txCode == code && rule.nth == nth && code != txKeepAlive) {
            Log("request code " + std::to_string(code) + " left unanswered (fault option)");
            fMalformNext = false;
            return;
        }
    for (const THostNthRule& rule : o.spoilRules)
        if (rule.txCode == code && rule.nth == nth)
            fSpoilNext = rule.kind;

    auto finish = [&]() {
        fSpoilNext.clear();
        fMalformNext = false;
        if (o.dropAfter > 0 && fMessages >= o.dropAfter) {
            Log("dropping the connection (fault option)");
            OnWritable();
            Close();
        }
    };

    if (code == txKeepAlive) {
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

    bool untagged = code == txReplaceLines || code == txInsertLines || code == txOpen;
    auto errorReply = [&](int32_t error, const std::string& text) {
        if (code == txReplaceLines || code == txInsertLines) {
            unsigned char handle[4] = {0, 0, 0, 0};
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
    for (THostFailRule& rule : fServer.MutableOptions().failRules) {
        if (rule.txCode == code && rule.remaining != 0) {
            if (rule.remaining > 0)
                --rule.remaining;
            errorReply(rule.errorCode, rule.text);
            if (code == txLogon && !fLoggedIn)
                FinishAfterFlush();
            return finish();
        }
    }
    if (untagged) {
        if (!fLoggedIn)
            errorReply(31, "not logged in");
        else if (code == txOpen)
            DoOpenClipboard(tracking);
        else
            DoEdit(body, code, tracking);
        return finish();
    }

    TTaggedYarloPacket p(bytes, length);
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
    StartLoggedIn(user + "." + account, "/" + account + "/" + group + "/");
    Log("called back for " + fUser);
}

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
        std::fill(password.str().begin(), password.str().end(), '\0');
        std::string home;
        bool ok = fServer.Users().CheckHpux(user.str(), pw, home);
        Wipe(pw);
        if (!ok)
            return refuse(31, "Invalid user name or password.");
        std::string initial = GetText(p, tagInitialDirectory);
        THostName dir = store.ResolveDirectory(home.back() == '/' ? home : home + "/", initial);
        if (dir.error || !IsDirectory(dir.localPath))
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
        pw.resize(3);
        std::string userPw = pw[0].empty() ? logon.userPassword : pw[0];
        std::string accountPw = pw[1].empty() ? logon.accountPassword : pw[1];
        std::string groupPw = pw[2].empty() ? logon.groupPassword : pw[2];
        std::string group = logon.group;
        bool ok = fServer.Users().CheckMpe(logon.user, logon.account, group, userPw, accountPw, groupPw);
        for (std::string* s : {&userPw, &accountPw, &groupPw, &pw[0], &pw[1], &pw[2], &logon.userPassword,
                               &logon.accountPassword, &logon.groupPassword})
            Wipe(*s);
        if (!ok)
            return refuse(31, "Invalid logon or password.");
        std::string cwd = "/" + logon.account + "/" + group + "/";
        if (!IsDirectory(store.LocalPath(cwd)))
            return refuse(31, "The group " + group + "." + logon.account + " does not exist.");
        fUser = logon.user + "." + logon.account;
        fCwd = cwd;
    }
    r.Text(tagCurrentDirectory, fCwd);
    Send(r);
    fLoggedIn = true;
    Log("logged in as " + fUser);
    SendServerInfo();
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
    TReply r(txServerInfo, 0);
    r.Text(tagServerVersion, kServerVersion);
    r.Text(tagHostType, mpe ? "MPE/iX (yarlo-hostd)" : "HP-UX (yarlo-hostd)");
    r.Text(tagHostProcessID, std::to_string(::getpid()));
    r.Text(tagCurrentDirectory, fCwd);
    if (mpe)
        r.Text(tagGroupAccount, GroupAccount());
    r.Int(tagMaxOpenFiles, o.maxOpenFiles);
    r.Int(tagServerFlags, 2);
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
    return &it->second;
}

THostSession::THandle* THostSession::FindHandle(const TTaggedYarloPacket& p, TReply& reply, THandleKind kind)
{
    THandle* h = FindHandle(p, reply);
    if (h && h->kind != kind) {
        reply.Error(kHostErrorBadHandle);
        return nullptr;
    }
    return h;
}

uint32_t THostSession::NewHandle(THandle handle)
{
    uint32_t id = fNextHandle++;
    if (fNextHandle == 0)
        fNextHandle = 1;
    fHandles[id] = std::move(handle);
    return id;
}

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
    bool writing = false;
    for (const auto& [id, h] : fHandles)
        if (h.kind == THandleKind::kFile && h.file && !h.readOnly && h.file->hostPath == hostPath)
            writing = true;
    fServer.SetWriter(hostPath, this, writing);
}

int THostSession::OpenFileCount() const
{
    int n = 0;
    for (const auto& [id, h] : fHandles)
        if (h.kind == THandleKind::kFile)
            ++n;
    return n;
}

void THostSession::StoreAttributes(THostFile& file)
{
    if (file.hostPath.empty() || file.newFile)
        return;
    THostFileAttributes attrs = file.attrs;
    attrs.numbered = attrs.numbered || file.storedNumbered;
    std::string error;
    if (!fServer.Store().SetAttributes(file.hostPath, attrs, error, true))
        Log("cannot keep the attributes of " + file.hostPath + ": " + error);
}

void THostSession::WriteThrough(THostFile& file)
{
    std::string error;
    if (!file.FlushIfLive(error))
        Log("cannot write " + file.hostPath + " through: " + error);
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

// Width, largest width and record limit of a file from its language and record format.
void SetWidths(THostFile& f, int requestedWidth)
{
    int lang = f.language;
    bool fixed = (f.attrs.format == 'f' || f.attrs.format == 'b') && f.attrs.recordLength > 0;
    if (fixed) {
        f.width = f.maxWidth = std::min(f.attrs.recordLength, 8172);
        f.recordLimit = f.width + (lang == 4 ? 8 : 0);
        return;
    }
    int longest = f.Longest();
    int def;
    if (lang == 0 || lang == 1 || lang == 8)
        def = 72;
    else if (lang == 2 || lang == 4)
        def = 66;
    else if (lang == 5 || lang == 6)
        def = 80;
    else
        def = std::max(80, longest);
    int w = requestedWidth > 0 ? requestedWidth : (f.attrs.width > 0 ? f.attrs.width : def);
    f.width = std::clamp(w, 1, 8172);
    f.maxWidth = 8172;
    f.recordLimit = 8172;
}

} // namespace

void THostSession::DoOpen(const TTaggedYarloPacket& p, DWORD tracking)
{
    const THostOptions& o = fServer.Options();
    THostStore& store = fServer.Store();
    TReply r(txOpenFile, tracking);
    int32_t flags = GetInt(p, tagOpenFlags, 0);
    std::string path = GetText(p, tagPathName);
    // The advertised maximum is what the client counts; handles it dropped without a close stay
    // here until the session ends, so a larger number is enforced.
    if (OpenFileCount() >= std::max(o.maxOpenFiles * 2, o.maxOpenFiles + 8))
        return SendError(r, 32, "Too many files are open in this session.");

    auto file = std::make_shared<THostFile>();
    file->maxLines = o.maxLines;
    int warning = 0;
    std::string warningText;
    bool opened = false;
    if ((flags & kOpenCreate) && path.empty()) {
        file->newFile = true;
        int lang = GetInt(p, tagLanguageType, 7);
        if (lang < 0 || lang > 18)
            return SendError(r, 52, "The language code " + std::to_string(lang) + " is not known.");
        file->language = lang;
        file->attrs.language = lang;
        file->Load(std::vector<std::string>());
        int w = GetInt(p, tagDocumentWidth, 0);
        if (w < 0 || w > 8172)
            return SendError(r, 71, "The width " + std::to_string(w) + " is not valid.");
        SetWidths(*file, w);
        opened = true;
    } else {
        if (path.empty())
            return SendError(r, 8, "No file name was given.");
        THostName name = store.ResolveFile(fCwd, path);
        if (name.error)
            return SendError(r, name.error == 8 ? 8 : (name.error == 50 ? 50 : 1), name.errorText);
        if (IsDirectory(name.localPath))
            return SendError(r, 50, path + " is a directory");
        // A file already open in this session is shared by its handles.
        bool writing = false;
        for (auto& [id, h] : fHandles)
            if (h.kind == THandleKind::kFile && h.file && h.file->hostPath == name.hostPath) {
                file = h.file;
                opened = true;
                writing = writing || !h.readOnly;
            }
        if (opened && !writing && !(flags & kOpenReadOnly) && !file->modified && !file->Folded() &&
            !fServer.WriterOf(name.hostPath, this) && HostFileStamp(name.localPath) != file->stamp) {
            // Open read-only so far while another session wrote the file: whoever writes it
            // from here on starts from the file as it is now.
            std::string error;
            std::shared_ptr<const THostLineIndex> index =
                fServer.Indexes().Open(name.localPath, file->attrs, THostFile::kMaxLineLength, error);
            if (!index)
                return SendError(r, 1, error);
            file->Load(index);
            file->stamp = index->Stamp();
        }
        if (!opened) {
            file->hostPath = name.hostPath;
            file->localPath = name.localPath;
            file->attrs = store.GetAttributes(name.hostPath);
            file->language = file->attrs.language >= 0 ? file->attrs.language : THostStore::LanguageFromName(name.hostPath);
            file->readOnly = (flags & kOpenReadOnly) != 0;
            if ((flags & kOpenForceUnnumbered) && file->attrs.numbered) {
                file->attrs.numbered = false;
                file->storedNumbered = true;
            }
            struct stat st {};
            if (::stat(name.localPath.c_str(), &st) != 0 && errno == ENOENT) {
                if (!o.createMissing)
                    return SendError(r, 1, "No such file");
                file->newFile = true;
                file->Load(std::vector<std::string>());
            } else {
                // Only the line index is read now; lines are read when asked for.
                std::string error;
                std::shared_ptr<const THostLineIndex> index =
                    fServer.Indexes().Open(name.localPath, file->attrs, THostFile::kMaxLineLength, error);
                if (!index)
                    return SendError(r, 1, error);
                file->Load(index);
                file->stamp = index->Stamp();
            }
            THostIndexCache* indexes = &fServer.Indexes();
            file->onWritten = [indexes](std::shared_ptr<const THostLineIndex> index) { indexes->Add(std::move(index)); };
            int recordLength = GetInt(p, tagRecordLength, 0);
            if (recordLength != 0) {
                if (file->language != 7 && file->language != 9)
                    return SendError(r, 51, "The record length can only be given for text and data files.");
                if (recordLength < 1 || recordLength > 8172)
                    return SendError(r, 71, "The record length " + std::to_string(recordLength) + " is not valid.");
            }
            SetWidths(*file, recordLength);
            opened = true;
        }
    }

    if (file->Folded()) {
        // Over-long lines are shown folded; the file is never written back with them split.
        warning = 1;
        warningText = std::to_string(file->Content().Index()->FirstFolded() + 1);
    }
    THandle h;
    h.kind = THandleKind::kFile;
    h.file = file;
    // A file open for writing in another session opens read-only here, so that no save replaces
    // the other session's work.
    h.heldElsewhere = !file->hostPath.empty() && fServer.WriterOf(file->hostPath, this);
    h.readOnly = (flags & kOpenReadOnly) != 0 || file->Folded() || h.heldElsewhere;
    uint32_t id = NewHandle(h);
    UpdateWriter(file->hostPath);
    int32_t replyFlags = h.readOnly ? kOpenReadOnly : 0;
    if (file->attrs.workFile)
        replyFlags |= kOpenLive;
    if (file->newFile)
        replyFlags |= kOpenNewFile;
    if (file->attrs.numbered)
        replyFlags |= kOpenNumbered;
    if (file->attrs.format == 'b')
        replyFlags |= kOpenNoNewlines;
    r.Int(tagOpenFlags, replyFlags);
    r.Int(tagMaxDocumentWidth, file->maxWidth);
    r.Text(tagFileHandle, Be32(id));
    r.Int(tagDocumentWidth, file->width);
    if (!file->hostPath.empty())
        r.Text(tagPathName, file->hostPath);
    r.Int(tagTotalLines, file->LineCount());
    r.Int(tagLanguageType, file->language);
    if (file->attrs.currentLine > 0 && file->attrs.currentLine < file->LineCount())
        r.Int(tagCurrentLine, file->attrs.currentLine);
    if (file->attrs.workFile)
        r.Text(tagWorkfileName, file->hostPath);
    if (file->language == 4) {
        r.Int(tagCOBXDisplayTags, file->attrs.showTags);
        r.Text(tagCOBXTag, FormatChangeTag(file->attrs.dateFormat, file->attrs.tagPrefix, file->attrs.tagSuffix));
        r.Int(tagCOBXDateFormat, file->attrs.dateFormat);
        r.Text(tagCOBXTagPrefix, file->attrs.tagPrefix);
        r.Text(tagCOBXTagSuffix, file->attrs.tagSuffix);
    }
    if (file->modified)
        r.Int(tagOpenModified, 1);
    if (o.openWarning) {
        warning = o.openWarning;
        warningText = o.openWarningText;
    }
    if (warning) {
        r.Int(tagWarningCode, warning);
        if (!warningText.empty())
            r.Text(tagWarningText, warningText);
    }
    Send(r);
    Log("opened " + (file->hostPath.empty() ? std::string("a new file") : file->hostPath));
}

void THostSession::DoGetLines(const TTaggedYarloPacket& p, DWORD tracking)
{
    const THostOptions& o = fServer.Options();
    TReply r(txGetLines, tracking);
    // Every reply to a line request carries its serial, errors too: the client matches replies
    // to its requests by it.
    bool hasSerial = p.HasTag(tagRequestSerial);
    THandle* h = FindHandle(p, r);
    if (!h) {
        if (hasSerial)
            r.Int(tagRequestSerial, GetInt(p, tagRequestSerial, 0));
        return Send(r);
    }
    if (h->kind == THandleKind::kFile && !hasSerial && p.HasTag(tagIgnoreCase) && p.HasTag(tagSmartSearch)) {
        DoFindAll(p, tracking);
        return;
    }
    int32_t serial = GetInt(p, tagRequestSerial, 0);
    const THostFile* file = h->kind == THandleKind::kFile ? h->file.get() : nullptr;
    const std::vector<std::string>& entries = h->entries;
    auto line = [&](int i) { return file ? file->Line(i) : entries[static_cast<size_t>(i)]; };
    auto lineInto = [&](int i, std::string& out) {
        if (file)
            file->LineInto(i, out);
        else
            out.assign(entries[static_cast<size_t>(i)]);
    };
    int total = file ? file->LineCount() : static_cast<int>(entries.size());
    if (!p.HasTag(tagFirstLine) || !p.HasTag(tagLineCount)) {
        r.Error(23, "The line request needs a first line and a count.");
        if (hasSerial)
            r.Int(tagRequestSerial, serial);
        Send(r);
        return;
    }
    int32_t first = GetInt(p, tagFirstLine, 0);
    int32_t count = GetInt(p, tagLineCount, 0);
    int error = first < 0 ? 2 : first > total ? 3 : count < 0 ? 17 : 0;
    if (error) {
        r.Error(error);
        if (hasSerial)
            r.Int(tagRequestSerial, serial);
        Send(r);
        return;
    }
    count = std::min(count, total - first);
    int32_t limitWords = GetInt(p, tagReplyWordLimit, 0);

    auto start = [&](int from, int n) {
        TReply part(txGetLines, tracking);
        part.Int(tagFirstLine, from);
        part.Int(tagLineCount, n);
        if (hasSerial)
            part.Int(tagRequestSerial, serial);
        return part;
    };
    auto reply = [&](int from, int n) {
        TReply part = start(from, n);
        for (int i = from; i < from + n; ++i)
            part.Text(tagLineValue, line(i));
        Send(part);
    };
    if (limitWords > 0) {
        // One reply whose whole body fits the limit, with at least one line when any is asked for.
        // Its hundreds of lines are written into the body as they are read; the count, known at
        // the end, goes into its entry then.
        size_t budget = static_cast<size_t>(limitWords) * 4;
        if (file && !fMalformNext && fSpoilNext.empty() && o.delayMs <= 0) {
            // The usual case: straight into the output.
            TLineReplySpec spec;
            spec.tracking = tracking;
            spec.first = first;
            spec.count = count;
            spec.budget = budget;
            spec.withFirst = !Omits(txGetLines, tagFirstLine);
            spec.withCount = !Omits(txGetLines, tagLineCount);
            spec.withSerial = hasSerial && !Omits(txGetLines, tagRequestSerial);
            spec.serial = serial;
            spec.withValues = !Omits(txGetLines, tagLineValue);
            spec.fixedEntries = hasSerial ? 3 : 2;
            if (!AppendLineReply(fOut, *file, spec))
                Log("reply did not fit its packet");
            return;
        }
        size_t used = kTaggedHeaderLength + 12 * (hasSerial ? 3 : 2);
        TBodyWriter body(fLineReply, txGetLines, tracking);
        if (!Omits(txGetLines, tagFirstLine))
            body.AddInt(tagFirstLine, first);
        const bool counted = !Omits(txGetLines, tagLineCount);
        const size_t countAt = counted ? body.AddInt(tagLineCount, 0) : 0;
        if (hasSerial && !Omits(txGetLines, tagRequestSerial))
            body.AddInt(tagRequestSerial, serial);
        const bool values = !Omits(txGetLines, tagLineValue);
        std::string& text = fLineText;
        int lines = 0;
        while (lines < count) {
            lineInto(first + lines, text);
            size_t entry = 8 + ((text.size() + 3) & ~size_t(3));
            if (lines > 0 && used + entry > budget)
                break;
            used += entry;
            if (values)
                body.Add(tagLineValue, text.data(), text.size());
            ++lines;
        }
        if (counted)
            WriteBE32(&fLineReply[countAt], static_cast<uint32_t>(lines));
        if (fLineReply.size() > static_cast<size_t>(kMaxMessageBodyLength)) {
            Log("reply did not fit its packet");
            return;
        }
        if (fMalformNext)
            SendRaw(fLineReply);
        else
            Queue(fLineReply.data(), fLineReply.size());
        return;
    }
    int step = o.splitLines > 0 ? o.splitLines : std::max(count, 1);
    int from = first;
    do {
        int n = std::min(step, first + count - from);
        reply(from, n);
        from += n;
    } while (from < first + count);
}

void THostSession::DoEdit(const CString& body, int32_t code, DWORD tracking)
{
    TRawLineRequest req;
    unsigned char handle[4] = {0, 0, 0, 0};
    if (body.GetLength() >= 16)
        std::memcpy(handle, body.GetString() + 12, 4);
    if (!ReadRawLineRequest(body.GetString(), body.GetLength(), &req)) {
        SendUntaggedEdit(code, tracking, handle, 0, 0, 23);
        return;
    }
    auto it = fHandles.find(ReadBE32(req.fHandle));
    if (it == fHandles.end() || it->second.kind != THandleKind::kFile) {
        SendUntaggedEdit(code, tracking, handle, req.fLine, req.fRecordCount, 9);
        return;
    }
    if (it->second.readOnly) {   // untagged replies carry no text
        SendUntaggedEdit(code, tracking, handle, req.fLine, req.fRecordCount, kHostErrorWrite);
        return;
    }
    THostFile& file = *it->second.file;
    std::vector<std::string> records;
    records.reserve(req.fLines.size());
    for (const CString& line : req.fLines)
        records.push_back(line.str());
    THostFile::TResult result = code == txReplaceLines ? file.Replace(req.fLine, req.fReplacedCount, records)
                                                       : file.Insert(req.fLine, records);
    if (!result.error)
        WriteThrough(file);
    SendUntaggedEdit(code, tracking, handle, req.fLine, req.fRecordCount, result.error);
}

void THostSession::DoUndoBracket(const TTaggedYarloPacket& p, int32_t code, DWORD tracking)
{
    TReply r(code, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (h) {
        if (code == txBeginUndo) {
            h->file->BeginUnit();
        } else {
            h->file->EndUnit();
            WriteThrough(*h->file);
        }
    }
    Send(r);
}

void THostSession::DoUndo(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txUndo, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (h) {
        THostFile& file = *h->file;
        int error = 0;
        if (GetInt(p, tagRevert, 0) == 1) {
            file.Revert();
        } else if (GetInt(p, tagRedo, 0) == 1) {
            error = file.Redo();
        } else {
            error = file.Undo();
        }
        if (error)
            r.Error(error);
        WriteThrough(file);
        r.Int(tagTotalLines, file.LineCount());
    }
    Send(r);
}

void THostSession::DoResync(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txResync, tracking);
    THandle* h = FindHandle(p, r);
    if (h) {
        int n = h->kind == THandleKind::kFile ? h->file->LineCount() : static_cast<int>(h->entries.size());
        r.Int(tagLineCount, n);
        r.Int(tagTotalLines, n);
    }
    Send(r);
}

void THostSession::DoLineTranslate(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txLineTranslate, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (h) {
        THostFile& file = *h->file;
        if (!p.HasTag(tagHostLineNumber)) {
            r.Error(23, "No host line number was given.");
        } else {
            int32_t number = GetInt(p, tagHostLineNumber, 0);
            int line = -1;
            if (file.attrs.numbered) {
                for (int i = 0; i < file.LineCount(); ++i)
                    if (file.LineNumber(i) >= number) {
                        line = i;
                        break;
                    }
            } else {
                line = std::max(number, 1) - 1;
                if (line >= file.LineCount())
                    line = -1;
            }
            if (line < 0)
                r.Error(3);
            else
                r.Int(tagFirstLine, line);
        }
    }
    Send(r);
}

void THostSession::DoUpdateAttribute(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txUpdateAttribute, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (!h)
        return Send(r);
    THostFile& file = *h->file;
    // Everything is checked before anything changes.
    int32_t width = GetInt(p, tagDocumentWidth, file.width);
    int32_t language = GetInt(p, tagLanguageType, file.language);
    bool cobx = p.HasTag(tagCOBXDisplayTags) || p.HasTag(tagCOBXDateFormat) || p.HasTag(tagCOBXTagPrefix) ||
                p.HasTag(tagCOBXTagSuffix);
    int32_t dateFormat = GetInt(p, tagCOBXDateFormat, file.attrs.dateFormat);
    std::string prefix = p.HasTag(tagCOBXTagPrefix) ? GetText(p, tagCOBXTagPrefix) : file.attrs.tagPrefix;
    std::string suffix = p.HasTag(tagCOBXTagSuffix) ? GetText(p, tagCOBXTagSuffix) : file.attrs.tagSuffix;
    int32_t tabsLength = 0;
    p.RetrieveValue(tagCompressedTabs, nullptr, 0, &tabsLength);
    std::string error;
    int code = 0;
    if (width < 1 || width > file.maxWidth) {
        code = 71;
        error = "The width " + std::to_string(width) + " is not valid (1 to " + std::to_string(file.maxWidth) + ").";
    } else if (language < 0 || language > 18) {
        code = 52;
        error = "The language code " + std::to_string(language) + " is not known.";
    } else if (cobx && language != 4) {
        code = 73;
    } else if (cobx && (dateFormat < 0 || dateFormat > 6)) {
        code = 69;
    } else if (cobx && prefix.size() + static_cast<size_t>(DateLength(dateFormat)) + suffix.size() > 8) {
        code = 68;
    } else if (tabsLength > kMaxCompressedTabsBytes) {
        code = 74;
    }
    if (code)
        return SendError(r, code, error);
    if (width != file.width) {
        file.width = width;
        file.attrs.width = width;
        r.Int(tagDocumentWidth, width);
    }
    if (language != file.language) {
        file.language = language;
        file.attrs.language = language;
        r.Int(tagLanguageType, language);
    }
    if (p.HasTag(tagCOBXDisplayTags)) {
        int32_t show = GetInt(p, tagCOBXDisplayTags, 0);
        if (show != file.attrs.showTags) {
            file.attrs.showTags = show;
            r.Int(tagCOBXDisplayTags, show);
        }
    }
    if (dateFormat != file.attrs.dateFormat || prefix != file.attrs.tagPrefix || suffix != file.attrs.tagSuffix) {
        file.attrs.dateFormat = dateFormat;
        file.attrs.tagPrefix = prefix;
        file.attrs.tagSuffix = suffix;
        r.Text(tagCOBXTag, FormatChangeTag(dateFormat, prefix, suffix));
        r.Int(tagCOBXDateFormat, dateFormat);
        r.Text(tagCOBXTagPrefix, prefix);
        r.Text(tagCOBXTagSuffix, suffix);
    }
    if (p.HasTag(tagCompressedTabs)) {
        std::string tabs(static_cast<size_t>(tabsLength), '\0');
        p.RetrieveValue(tagCompressedTabs, tabs.data(), tabsLength, &tabsLength);
        file.attrs.tabs = tabs;
    }
    if (p.HasTag(tagConvertTabsToSpaces))
        file.attrs.convertTabs = GetInt(p, tagConvertTabsToSpaces, 0) != 0;
    StoreAttributes(file);
    Send(r);
}

void THostSession::DoColumns(const TTaggedYarloPacket& p, int32_t code, DWORD tracking)
{
    TReply r(code, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kFile);
    if (!h)
        return Send(r);
    if (h->readOnly)
        return SendError(r, kHostErrorWrite, ReadOnlyText(*h));
    THostFile& file = *h->file;
    if (!p.HasTag(tagFirstLine) || !p.HasTag(tagLineCount))
        return SendError(r, 23, "The request needs a first line and a count.");
    int32_t first = GetInt(p, tagFirstLine, 0);
    int32_t count = GetInt(p, tagLineCount, 0);
    THostFile::TResult result;
    switch (code) {
    case txDeleteColumn:
        result = file.DeleteColumns(first, count, GetInt(p, tagStartColumn, -1), GetInt(p, tagColumnWidth, -1),
                                    GetInt(p, tagFillWithSpaces, 0) == 0);
        break;
    case txInsertColumn:
        result = file.InsertColumn(first, count, GetInt(p, tagInsertColumnPosition, -1), GetInt(p, tagRightMargin, -1),
                                   GetText(p, tagColumnText));
        break;
    case txShiftColumn:
        result = file.ShiftColumns(first, count, GetInt(p, tagShiftAmount, -1), GetInt(p, tagShiftDirection, 0) == 1);
        break;
    default:
        result = file.TabLines(first, count, GetInt(p, tagEntab, 0) == 1);
        break;
    }
    if (result.error == kServerErrorLineTooLong) {
        r.Error(result.error);
        r.Int(tagStopLine, result.stopLine);
        r.Int(tagLineCount, result.changed);
        if (result.changed == 0)
            file.DropOpenUnit();   // the client takes the command off its undo stack
    } else if (result.error) {
        r.Error(result.error);
    } else if (code == txDeleteColumn) {
        r.Int(tagFirstLine, first);
        r.Int(tagLineCount, count);
    } else {
        r.Int(tagChangedFirstLine, first);
        r.Int(tagChangedLastLine, first + count - 1);
    }
    if (!result.error || result.changed > 0)
        WriteThrough(file);
    Send(r);
}

void THostSession::DoCloseFile(const TTaggedYarloPacket& p, DWORD tracking)
{
    THostStore& store = fServer.Store();
    TReply r(txCloseFile, tracking);
    uint32_t id = 0;
    THandle* h = FindHandle(p, r, &id);
    if (h && h->kind != THandleKind::kFile) {
        // A directory listing handle is simply released.
        fHandles.erase(id);
        Send(r);
        return;
    }
    if (!h)
        return Send(r);
    std::shared_ptr<THostFile> file = h->file;
    int32_t flags = GetInt(p, tagCloseFlags, 0);
    if (p.HasTag(tagCurrentLine))
        file->attrs.currentLine = std::max(0, GetInt(p, tagCurrentLine, 0));

    auto changedOnDisk = [&](const THostFile& f) {
        return !f.newFile && HostFileStamp(f.localPath) != f.stamp;
    };

    if (flags & kCloseSaveAs) {
        std::string target = GetText(p, tagPathName);
        if (target.empty())
            return SendError(r, 36, "No file name was given for the save.");
        THostName name = store.ResolveFile(fCwd, target);
        if (name.error)
            return SendError(r, name.error == 50 ? 50 : 44, name.errorText);
        if (IsDirectory(name.localPath))
            return SendError(r, 50, target + " is a directory");
        struct stat st {};
        bool exists = ::stat(name.localPath.c_str(), &st) == 0;
        if (exists && !(flags & kCloseSaveFirst) && name.hostPath != file->hostPath)
            return SendError(r, 6);
        if ((flags & kCloseCheckTimestamps) && name.hostPath == file->hostPath && changedOnDisk(*file))
            return SendError(r, 46);
        if (fServer.WriterOf(name.hostPath, this))
            return SendError(r, kHostErrorWrite, name.hostPath + " is open for writing in another session.");
        THostFileAttributes attrs = file->attrs;
        if (flags & (kCloseNoNewlines | kCloseFixedLength)) {
            attrs.format = (flags & kCloseNoNewlines) ? 'b' : 'f';
            attrs.recordLength = file->width;
        } else {
            attrs.format = 'n';
        }
        attrs.workFile = (flags & kCloseSaveAsWorkfile) != 0;
        if (attrs.workFile)
            attrs.fileCode = 111;
        attrs.language = file->language;
        std::string error;
        bool stay = (flags & kCloseStayOpen) != 0;
        if (!file->SaveAs(name.localPath, attrs, stay, error))
            return SendError(r, 24, error);
        if (!store.SetAttributes(name.hostPath, attrs, error))
            Log("cannot keep the attributes of " + name.hostPath + ": " + error);
        r.Text(tagPathName, name.hostPath);
        std::string oldPath = file->hostPath;
        if (stay) {
            file->hostPath = name.hostPath;
            file->readOnly = false;
            h->readOnly = false;
            h->heldElsewhere = false;
        } else {
            fHandles.erase(id);
        }
        UpdateWriter(oldPath);
        UpdateWriter(name.hostPath);
        Send(r);
        return;
    }

    bool discard = (flags & kCloseDiscard) != 0;
    bool save = !discard && (flags & (kCloseSaveFirst | kCloseStayOpen)) != 0;
    // A handle that may not write the file (another session writes it, or its lines were
    // folded) saves nothing; changes made through a writable handle are saved through that.
    bool mayWrite = !h->heldElsewhere && !file->Folded();
    if (save && mayWrite && (file->modified || file->newFile || file->attrs.workFile)) {
        if (file->hostPath.empty())
            return SendError(r, 36, "The new file has no name yet.");
        if ((flags & kCloseCheckTimestamps) && changedOnDisk(*file))
            return SendError(r, 46);
        std::string error;
        if (!file->Save(error))
            return SendError(r, 24, error);
        r.Text(tagPathName, file->hostPath);
    }
    StoreAttributes(*file);
    if (!(flags & kCloseStayOpen)) {
        if (file->attrs.workFile && !discard) {
            file->EndUnit();
            WriteThrough(*file);
        }
        fHandles.erase(id);
        UpdateWriter(file->hostPath);
    }
    Send(r);
}

// ---------------------------------------------------------------------------------------------
// Directories

bool THostSession::Snapshot(THandle& h, int& error, std::string& text)
{
    std::vector<THostDirEntry> entries;
    if (!fServer.Store().List(h.dirPath, h.wildcard, entries, error, text))
        return false;
    h.entries.clear();
    for (const THostDirEntry& e : entries) {
        // The client drops one leading blank of a name and skips names starting "PATH=": such
        // names get a blank in front so that they arrive as they are.
        std::string shown = e.name[0] == ' ' || e.name.rfind("PATH=", 0) == 0 ? " " + e.name : e.name;
        std::string line = Be32(static_cast<uint32_t>(e.type)) + Be32(static_cast<uint32_t>(e.size)) +
                           Be32(static_cast<uint32_t>(e.recordLength)) + Be32(0) +
                           Be32(static_cast<uint32_t>(e.date)) + Be32(static_cast<uint32_t>(e.time)) +
                           Be32(static_cast<uint32_t>(e.fileCode)) + shown;
        h.entries.push_back(line);
    }
    return true;
}

void THostSession::DoOpenDirectory(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txOpenFile, tracking);
    std::string path = GetText(p, tagPathName);
    THostName name = fServer.Store().ResolveDirectory(fCwd, path);
    if (name.error)
        return SendError(r, name.error == 8 ? 33 : name.error, name.errorText);
    THandle h;
    h.kind = THandleKind::kDirectory;
    h.dirPath = name.hostPath;
    h.wildcard = GetText(p, tagWildcard);
    int error = 0;
    std::string text;
    if (!Snapshot(h, error, text))
        return SendError(r, error, text);
    fCwd = h.dirPath;
    std::string groupAccount = fServer.Store().GroupAccountOf(h.dirPath);
    int count = static_cast<int>(h.entries.size());
    uint32_t id = NewHandle(std::move(h));
    r.Int(tagOpenFlags, groupAccount.empty() ? 0 : kOpenGroupDirectory);
    r.Int(tagTotalLines, count);
    r.Int(tagEntryFieldCount, kDirectoryFields);
    r.Text(tagFileHandle, Be32(id));
    r.Text(tagPathName, fCwd);
    if (!groupAccount.empty())
        r.Text(tagDirectoryGroupAccount, groupAccount);
    Send(r);
}

void THostSession::DoChangeDirectory(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txChangeDirectory, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kDirectory);
    if (!h)
        return Send(r);
    if (!p.HasTag(tagDirectoryPath))
        return SendError(r, 23, "No directory was given.");
    std::string path = GetText(p, tagDirectoryPath);
    while (!path.empty() && path.back() == '\0')
        path.pop_back();
    THostName name = fServer.Store().ResolveDirectory(fCwd, path);
    if (name.error)
        return SendError(r, 33, name.errorText);
    THandle next = *h;
    next.dirPath = name.hostPath;
    int error = 0;
    std::string text;
    if (!Snapshot(next, error, text))
        return SendError(r, error, text);
    *h = std::move(next);
    fCwd = h->dirPath;
    r.Text(tagDirectoryPath, fCwd);
    r.Text(tagDirectoryGroupAccount, fServer.Store().GroupAccountOf(fCwd));
    Send(r);
}

void THostSession::DoRefresh(const TTaggedYarloPacket& p, DWORD tracking)
{
    TReply r(txRefresh, tracking);
    THandle* h = FindHandle(p, r, THandleKind::kDirectory);
    if (!h)
        return Send(r);
    h->wildcard = GetText(p, tagWildcard);
    int error = 0;
    std::string text;
    if (!Snapshot(*h, error, text))
        return SendError(r, error, text);
    r.Int(tagLineCount, static_cast<int>(h->entries.size()));
    r.Int(tagEntryFieldCount, kDirectoryFields);
    r.Text(tagDirectoryPath, h->dirPath);
    r.Text(tagDirectoryGroupAccount, fServer.Store().GroupAccountOf(h->dirPath));
    Send(r);
}
