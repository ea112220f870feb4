/*
 * Serves editor sessions and remote start requests from one thread with one poll loop. Prepare
 * loads the users and opens the store, Start adds the wake pipe and the listeners, and Run then
 * loops until Stop raises a flag and writes to that pipe. A start request is parsed, checked
 * against the users and answered; when it is accepted, the server connects back to the requester
 * and that socket becomes a session already logged in. Sessions share the store, the line indexes
 * and the table of writers without locks, so apart from Stop everything belongs on the loop's
 * thread.
 */
#include "hostserver/hostserver.h"

#include "hostserver/hostsession.h"
#include "platform/core/byteorder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Times a session that has just been answered is read again before the next poll.
const int kReadTurns = 8;
// How long a session that has just been answered goes on being read while nothing has come. A
// client that keeps requests in flight often sends the next one within microseconds of taking a
// reply: read then, it is answered while the client handles the reply, where a pass through poll
// would cost this process a sleep and the client the wake-up of this one in its write. A longer
// window caught few more requests and spent its whole length on each one that came later.
// Between reads the processor is offered to whatever else waits for it: on a busy machine the
// window never keeps the client (or anyone) from running, and on an idle one the offer comes
// straight back.
constexpr std::chrono::microseconds kAnsweredReadWindow{25};

// The accept, recv and send loops run until a call would block, so one blocking descriptor could
// stall every session. Close-on-exec is set here because plain accept does not set it, and keeps
// the sockets out of programs started later.
void SetNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

std::string PeerName(const sockaddr_in& a)
{
    char buf[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(ntohs(a.sin_port));
}

// Gives -1 for anything but a hex digit, which the parser turns into a protocol error.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Fills the request as it goes, so after a non-zero result the fields may be half set and must not
// be used.
int ParseRpsRequest(const std::string& bytes, TRpsRequest& request)
{
    const int kProtocolError = 13;
    size_t n = bytes.size();
    // The fixed part takes 28 bytes; 512 is the same upper limit that ServeRps puts on the
    // announced length.
    if (n < 28 || n > 512)
        return kProtocolError;
    const char* b = bytes.data();
    if (ReadBE16(b) != n || ReadBE16(b + 2) != 0x0C01)
        return kProtocolError;
    // Offsets count from the start of the message and each part ends where the next begins: 28,
    // 60, 70, 90, 95 give a 32-byte option block, a 10-byte program, a 20-byte logon and 5 bytes
    // of passwords.
    size_t options = ReadBE16(b + 16), program = ReadBE16(b + 18), logon = ReadBE16(b + 20),
           passwords = ReadBE16(b + 22), end = ReadBE16(b + 24);
    // The ascending order keeps the unsigned subtractions below from wrapping, and the bound by n
    // keeps each substr inside the message.
    if (!(28 <= options && options <= program && program <= logon && logon <= passwords && passwords <= end &&
          end <= n))
        return kProtocolError;
    request.program = bytes.substr(program, logon - program);
    request.logon = bytes.substr(logon, passwords - logon);
    request.passwords = bytes.substr(passwords, end - passwords);
    // Option block: length, entry count, entries of code, offset, length, reserved.
    std::string block = bytes.substr(options, program - options);
    if (block.size() < 4)
        return kProtocolError;
    size_t count = ReadBE16(block.data() + 2);
    for (size_t i = 0; i < count; ++i) {
        // Entries of 8 bytes follow the 4-byte head, so a count of 2 needs a block of at least 20
        // bytes.
        size_t at = 4 + i * 8;
        if (at + 8 > block.size())
            return kProtocolError;
        unsigned code = ReadBE16(block.data() + at);
        size_t offset = ReadBE16(block.data() + at + 2), length = ReadBE16(block.data() + at + 4);
        // Offsets here count from the start of the block, not of the message. Entries with other
        // codes are passed over but still have to lie inside it; if the code occurs twice, the
        // last one stands.
        if (offset + length > block.size())
            return kProtocolError;
        if (code == 22011)
            request.info = block.substr(offset, length);
    }
    // The marker's 4 characters must be followed by 12 hex digits, hence the 16.
    size_t dx = request.info.find("-dxP");
    if (dx == std::string::npos || dx + 16 > request.info.size())
        return kProtocolError;
    unsigned long address = 0;
    int port = 0;
    for (size_t i = 0; i < 12; ++i) {
        int v = HexValue(request.info[dx + 4 + i]);
        if (v < 0)
            return kProtocolError;
        // Eight digits of address, then four of port: "-dxP000000011F90" gives address 1 and port
        // 8080.
        if (i < 8)
            address = address * 16 + static_cast<unsigned long>(v);
        else
            port = port * 16 + v;
    }
    request.callbackAddress = address;
    request.callbackPort = port;
    return 0;
}

std::string MakeRpsReply(int result)
{
    // The bytes not written below stay zero. The result sits at offset 12, so a reply cut to 12
    // bytes carries none.
    std::string reply(22, '\0');
    WriteBE16(&reply[0], 22);
    WriteBE16(&reply[2], 0x0C02);
    WriteBE16(&reply[12], static_cast<uint16_t>(result));
    return reply;
}

THostServer::THostServer(THostOptions options) : fOptions(std::move(options)) {}

THostServer::~THostServer()
{
    // Sessions go first, while the rest of the server still stands: closing one writes its work
    // files and calls ReleaseWriter here.
    fSessions.clear();
    for (TRpsConnection& c : fRps)
        if (c.fd >= 0)
            ::close(c.fd);
    for (int fd : {fListenFd, fRpsFd, fWake[0], fWake[1]})
        if (fd >= 0)
            ::close(fd);
}

// Returns a non-blocking listening socket that the caller owns, or -1 with the error text set and
// nothing left open.
int THostServer::Listen(int port, int& boundPort, std::string& error)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Takes numeric IPv4 addresses only; a host name ends in the error.
    if (::inet_pton(AF_INET, fOptions.listenAddress.c_str(), &a.sin_addr) != 1) {
        error = "bad listen address " + fOptions.listenAddress;
        ::close(fd);
        return -1;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        // The text is built before the close, which could change errno.
        error = "cannot listen on " + fOptions.listenAddress + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Read back from the socket because port 0 lets the system choose one.
    boundPort = ntohs(a.sin_port);
    SetNonBlocking(fd);
    return fd;
}

bool THostServer::Prepare(std::string& error)
{
    if (!fUsers.Load(fOptions.usersFile, error))
        return false;
    return fStore.Open(fOptions.root, fOptions.mpe, error);
}

bool THostServer::Start(std::string& error)
{
    // A negative port means no remote service; 0 still asks for one on a port the system picks.
    if (fOptions.rpsPort >= 0 && !fOptions.mpe) {
        error = "--rps-port needs --mpe (the remote process service starts MPE sessions)";
        return false;
    }
    if (!Prepare(error))
        return false;
    // Both ends are non-blocking: Run drains the pipe until it would block, and Stop must not hang
    // on a full one.
    if (::pipe2(fWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    fListenFd = Listen(fOptions.port, fPort, error);
    // What was opened before a failure stays in the members and is closed by the destructor.
    if (fListenFd < 0)
        return false;
    if (fOptions.rpsPort >= 0) {
        fRpsFd = Listen(fOptions.rpsPort, fRpsPort, error);
        if (fRpsFd < 0)
            return false;
    }
    return true;
}

const THostSession* THostServer::WriterOf(const std::string& hostPath, const THostSession* other) const
{
    auto it = fWriters.find(hostPath);
    // A session that passes itself learns only of others: its own claim counts as no writer.
    return it != fWriters.end() && it->second != other ? it->second : nullptr;
}

// The first claim stands. If A and then B claim a path, B's claim is ignored, and B giving it up
// leaves A's entry alone.
void THostServer::SetWriter(const std::string& hostPath, const THostSession* session, bool writing)
{
    auto it = fWriters.find(hostPath);
    if (writing) {
        if (it == fWriters.end())
            fWriters[hostPath] = session;
    } else if (it != fWriters.end() && it->second == session) {
        fWriters.erase(it);
    }
}

void THostServer::ReleaseWriter(const THostSession* session)
{
    for (auto it = fWriters.begin(); it != fWriters.end();)
        it = it->second == session ? fWriters.erase(it) : std::next(it);
}

void THostServer::Stop()
{
    // The flag is set before the byte is written, so the loop that wakes finds it. Without the
    // byte, poll could sleep on for up to a second.
    fStop = true;
    if (fWake[1] >= 0) {
        char c = 1;
        ssize_t ignored = ::write(fWake[1], &c, 1);
        (void)ignored;
    }
}

void THostServer::AcceptSession()
{
    // Takes every waiting connection; the usual way out is accept reporting that it would block.
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept(fListenFd, reinterpret_cast<sockaddr*>(&peer), &len);
        if (fd < 0)
            return;
        SetNonBlocking(fd);
        // Small replies go out at once instead of waiting for earlier data to be acknowledged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fSessions.push_back(std::make_unique<THostSession>(*this, fd, PeerName(peer)));
        if (fOptions.verbose)
            std::fprintf(stderr, "yarlo-hostd: session from %s\n", PeerName(peer).c_str());
    }
}

void THostServer::AcceptRps()
{
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept(fRpsFd, reinterpret_cast<sockaddr*>(&peer), &len);
        if (fd < 0)
            return;
        SetNonBlocking(fd);
        TRpsConnection c;
        c.fd = fd;
        c.peer = PeerName(peer);
        // Kept in host byte order, to compare with the number parsed from the request.
        c.peerAddress = ntohl(peer.sin_addr.s_addr);
        fRps.push_back(std::move(c));
    }
}

// Called whenever the connection is readable, it gathers bytes over several calls until the
// request is complete, answers once and closes. An fd of -1 marks the entry for Run to erase;
// erasing it here would upset the loop that is going through fRps.
void THostServer::ServeRps(TRpsConnection& c)
{
    char buf[1024];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            ::close(c.fd);
            c.fd = -1;
        }
        return;
    }
    c.in.append(buf, static_cast<size_t>(n));
    if (c.in.size() < 2)
        return;
    // The length counts its own two bytes: with 120 announced and 80 received, the connection
    // waits for the next call.
    size_t want = ReadBE16(c.in.data());
    // ParseRpsRequest is sure to refuse these bytes: either their number differs from the length
    // field or it is over 512.
    if (want > 512 || want < 2) {
        want = c.in.size();   // answered as a protocol error below
    } else if (c.in.size() < want) {
        return;
    }
    TRpsRequest request;
    int result = ParseRpsRequest(c.in.substr(0, want), request);
    TMpeLogon logon;
    if (result == 0) {
        std::string program = HostUpper(request.program);
        if (program != "CI.PUB.SYS")
            result = 7;
    }
    if (result == 0) {
        std::vector<std::string> pw;
        size_t start = 0;
        // Empty parts keep their place, as position tells user, account and group password apart:
        // "a,,c" leaves the account password empty.
        for (;;) {
            size_t comma = request.passwords.find(',', start);
            pw.push_back(request.passwords.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        // Makes the three indexes below valid however many parts came.
        pw.resize(3);
        std::string group;
        if (!ParseMpeLogon(request.logon, logon))
            result = 6;
        else {
            group = logon.group;
            // A password from the list goes before the one written in the logon text. The group is
            // copied back afterwards, so the session starts with it as CheckMpe left it.
            if (!fUsers.CheckMpe(logon.user, logon.account, group, pw[0].empty() ? logon.userPassword : pw[0],
                                 pw[1].empty() ? logon.accountPassword : pw[1],
                                 pw[2].empty() ? logon.groupPassword : pw[2]))
                result = 6;
            logon.group = group;
        }
        // Nothing below reads these buffers again; the call-back needs only the parsed numbers and
        // the logon.
        for (std::string& s : pw)
            std::fill(s.begin(), s.end(), '\0');
        std::fill(request.passwords.begin(), request.passwords.end(), '\0');
        std::fill(c.in.begin(), c.in.end(), '\0');
    }
    // Replaces a success only, so a real refusal keeps its own code.
    if (result == 0 && fOptions.rpsResult != 0)
        result = fOptions.rpsResult;
    std::string reply = MakeRpsReply(result);
    if (fOptions.rpsShortReply)
        reply.resize(12);
    ssize_t ignored = ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    (void)ignored;
    if (fOptions.verbose)
        std::fprintf(stderr, "yarlo-hostd: remote start from %s: result %d\n", c.peer.c_str(), result);
    ::close(c.fd);
    c.fd = -1;
    if (result == 0 && !fOptions.rpsNoCallback && !fOptions.rpsShortReply) {
        if (request.callbackAddress != c.peerAddress && fOptions.verbose)
            std::fprintf(stderr, "yarlo-hostd: call-back address differs from the requester; calling the requester\n");
        // The address in the request serves only for the log line; the call goes where the request
        // came from, at the port it named.
        CallBack(c.peerAddress, request.callbackPort, logon);
    }
}

void THostServer::CallBack(unsigned long address, int port, const TMpeLogon& logon)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // The connect is made while the socket still blocks, and on Linux the send timeout bounds it
    // too, so the loop is held for about five seconds at most.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(static_cast<uint32_t>(address));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fOptions.verbose)
            std::fprintf(stderr, "yarlo-hostd: call-back to %s failed: %s\n", PeerName(a).c_str(), std::strerror(errno));
        ::close(fd);
        return;
    }
    SetNonBlocking(fd);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto session = std::make_unique<THostSession>(*this, fd, PeerName(a));
    session->StartCalledBack(logon.user, logon.account, logon.group);
    // Run calls this after its pass over the sessions; the new one joins the poll set on the next
    // pass.
    fSessions.push_back(std::move(session));
}

void THostServer::Run()
{
    using TClock = THostSession::TClock;
    while (!fStop) {
        std::vector<pollfd>& fds = fPollFds;
        // The order is fixed: wake pipe, two listeners, start requests, sessions, command pipes.
        // With 2 requests and 3 sessions the bases are 3, 5 and 8, and results are matched back by
        // these positions alone.
        fds.clear();
        fds.push_back({fWake[0], POLLIN, 0});
        fds.push_back({fListenFd, POLLIN, 0});
        // poll skips a negative descriptor, so the slot stays and the positions after it hold.
        fds.push_back({fRpsFd, static_cast<short>(fRpsFd >= 0 ? POLLIN : 0), 0});
        size_t rpsBase = fds.size();
        for (const TRpsConnection& c : fRps)
            fds.push_back({c.fd, POLLIN, 0});
        size_t sessionBase = fds.size();
        TClock::time_point now = TClock::now();
        TClock::time_point next = TClock::time_point::max();
        for (auto& s : fSessions) {
            // Done before WantsWrite is asked, since output that falls due now needs POLLOUT in
            // this pass.
            next = std::min(next, s->ReleaseDue(now));
            next = std::min(next, s->DoWork(now));
            short events = POLLIN;
            // Asked for only when output waits: a socket with room is writable all the time and
            // would keep poll from sleeping.
            if (s->WantsWrite())
                events |= POLLOUT;
            fds.push_back({s->Fd(), events, 0});
        }
        // Pipes of running host commands, after the sessions' sockets.
        size_t watchedBase = fds.size();
        std::vector<size_t>& watchedOwner = fWatchedOwner;
        watchedOwner.clear();
        for (size_t i = 0; i < fSessions.size(); ++i)
            for (int fd : fSessions[i]->WatchedFds()) {
                fds.push_back({fd, POLLIN, 0});
                watchedOwner.push_back(i);
            }
        int timeout = 1000;
        if (next != TClock::time_point::max()) {
            // The added millisecond rounds up: 2.4 ms becomes 3, where 2 would wake the loop too
            // early and make it spin.
            auto ms = next <= now ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
            timeout = static_cast<int>(std::clamp<long long>(ms, 0, 1000));
        }
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (fStop)
            break;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(fWake[0], drain, sizeof drain) > 0) {
            }
        }
        // Sessions first (their indexes are fixed for this pass), then the listeners add new ones.
        now = TClock::now();
        for (size_t k = 0; k < watchedOwner.size(); ++k)
            if (fds[watchedBase + k].revents & (POLLIN | POLLHUP | POLLERR))
                fSessions[watchedOwner[k]]->OnWatchedFd(fds[watchedBase + k].fd);
        for (size_t i = 0; i < fSessions.size() && sessionBase + i < watchedBase; ++i) {
            THostSession& s = *fSessions[i];
            bool readable = fds[sessionBase + i].revents & (POLLIN | POLLHUP | POLLERR);
            // The first turn runs for sessions with nothing to read as well, so that their work,
            // due replies and linger time move on. Further turns need bytes taken in the one
            // before.
            for (int turn = 0;; ++turn) {
                bool took = readable && s.OnReadable();
                if (!took && turn > 0) {
                    const TClock::time_point until = TClock::now() + kAnsweredReadWindow;
                    while (!took && !s.IsFinished() && TClock::now() < until) {
                        ::sched_yield();
                        took = s.OnReadable();
                    }
                }
                if (!s.IsFinished())
                    s.DoWork(now);
                s.ReleaseDue(now);
                if (!s.IsFinished())
                    s.OnWritable();
                s.CheckLinger(now);
                // A client that keeps requests in flight has often sent the next one by the time
                // the reply to the last one is written, or sends it shortly after: it is read
                // without a pass through poll (a few times, so that other sessions are not kept
                // waiting).
                if (!took || turn == kReadTurns || s.IsFinished() || s.WantsWrite())
                    break;
                readable = true;
                now = TClock::now();
            }
        }
        for (size_t i = 0; i < fRps.size() && rpsBase + i < sessionBase; ++i)
            if (fds[rpsBase + i].revents & (POLLIN | POLLHUP | POLLERR))
                ServeRps(fRps[i]);
        // Closed entries are removed only now, when the positions from the poll set are no longer
        // needed.
        fRps.erase(std::remove_if(fRps.begin(), fRps.end(), [](const TRpsConnection& c) { return c.fd < 0; }), fRps.end());
        fSessions.erase(std::remove_if(fSessions.begin(), fSessions.end(), [](const auto& s) { return s->IsFinished(); }),
                        fSessions.end());
        if (fds[1].revents & POLLIN)
            AcceptSession();
        if (fRpsFd >= 0 && (fds[2].revents & POLLIN))
            AcceptRps();
        FlushAttributes();
    }
    // Covers a pass left by break, which skips the flush at its end.
    FlushAttributes();
}

void THostServer::FlushAttributes()
{
    std::string error;
    if (!fStore.SaveChangedAttributes(error))
        std::fprintf(stderr, "yarlo-hostd: cannot keep the attributes: %s\n", error.c_str());
}
