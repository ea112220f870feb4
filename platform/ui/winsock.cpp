#include "platform/ui/winsock.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

thread_local int tLastSocketError = 0;

std::atomic<int> gStartupCount{0};
std::atomic<int> gStartupFailure{0};
std::string gStartupDescription;
const char* const kDescription = "POSIX sockets with Windows Sockets 1.1 notifications";

// What the layer knows about one socket with notifications.
struct TSocketState {
    HWND hwnd = nullptr;                  // window that gets the notifications
    UINT message = 0;                     // message number
    long events = 0;                      // FD_ events asked for
    bool connecting = false;              // a non-blocking connect is under way
    bool closeReported = false;           // FD_CLOSE went out; no more read-side events
    bool connected = false;               // seen connected once (a reset one no longer says so)
    bool sendShut = false;                // shutdown for sending was called
    bool readPending = false;             // FD_READ went out and the program has not read since
    QSocketNotifier* reader = nullptr;    // readiness to read (or to accept)
    QSocketNotifier* writer = nullptr;    // readiness to write (or the end of a connect)
};

// Notifications belong to the user-interface thread; sockets used on other threads have none.
bool OnUserInterfaceThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

std::unordered_map<SOCKET, TSocketState>& Sockets()
{
    static std::unordered_map<SOCKET, TSocketState> sockets;
    return sockets;
}

TSocketState* Find(SOCKET s)
{
    if (!OnUserInterfaceThread())
        return nullptr;
    auto it = Sockets().find(s);
    return it == Sockets().end() ? nullptr : &it->second;
}

int Fd(SOCKET s)
{
    return s > static_cast<SOCKET>(INT_MAX) ? -1 : static_cast<int>(s);
}

int MapErrno(int e, const TSocketState* state = nullptr)
{
    switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN:
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return state && state->sendShut ? WSAESHUTDOWN : WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    default: return WSAEINVAL;
    }
}

// Records errno as the last error; returns SOCKET_ERROR.
int Fail(int e, const TSocketState* state = nullptr)
{
    tLastSocketError = MapErrno(e, state);
    return SOCKET_ERROR;
}

int FailWith(int wsaError)
{
    tLastSocketError = wsaError;
    return SOCKET_ERROR;
}

bool Started()
{
    if (gStartupCount > 0)
        return true;
    tLastSocketError = WSANOTINITIALISED;
    return false;
}

bool IsListening(int fd)
{
    int value = 0;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) == 0 && value;
}

bool IsConnected(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// A socket that was never connected has no local port yet (a reset one keeps its port).
bool NeverConnected(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET &&
           local.sin_port == 0;
}

void Notify(SOCKET s, const TSocketState& state, long event, int error)
{
    if (state.hwnd && (state.events & event))
        ::PostMessage(state.hwnd, state.message, static_cast<WPARAM>(s), WSAMAKESELECTREPLY(event, error));
}

void OnReadable(SOCKET s);
void OnWritable(SOCKET s);

void EnableReader(SOCKET s, TSocketState& state, bool on)
{
    if (on && !state.reader) {
        state.reader = new QSocketNotifier(static_cast<qintptr>(s), QSocketNotifier::Read);
        QObject::connect(state.reader, &QSocketNotifier::activated, state.reader, [s] { OnReadable(s); });
    }
    if (state.reader)
        state.reader->setEnabled(on);
}

void EnableWriter(SOCKET s, TSocketState& state, bool on)
{
    if (on && !state.writer) {
        state.writer = new QSocketNotifier(static_cast<qintptr>(s), QSocketNotifier::Write);
        QObject::connect(state.writer, &QSocketNotifier::activated, state.writer, [s] { OnWritable(s); });
    }
    if (state.writer)
        state.writer->setEnabled(on);
}

// Watches for what can be read: pending connections on a listening socket, data or the end of
// the connection on a connected one.
void ArmReader(SOCKET s, TSocketState& state)
{
    int fd = Fd(s);
    bool on = false;
    if (state.hwnd && !state.connecting) {
        if (state.events & FD_ACCEPT && IsListening(fd))
            on = true;
        else if (state.events & (FD_READ | FD_CLOSE) && !state.closeReported &&
                 (state.connected || (state.connected = IsConnected(fd))))
            on = true;   // a reset after the last read is still seen and reported
    }
    EnableReader(s, state, on);
}

// Watches for room to write (or for the end of a connect under way).
void ArmWriter(SOCKET s, TSocketState& state)
{
    bool on = state.hwnd &&
              ((state.connecting && state.events & (FD_CONNECT | FD_WRITE)) ||
               (!state.connecting && state.events & FD_WRITE && IsConnected(Fd(s))));
    EnableWriter(s, state, on);
}

// The end of the stream (orderly, or an error): no more read-side events, FD_CLOSE once.
void ReportEnd(SOCKET s, TSocketState& state, int error)
{
    EnableReader(s, state, false);
    if (state.closeReported)
        return;
    state.closeReported = true;
    Notify(s, state, FD_CLOSE, error);
}

// Looks, without taking anything, whether the stream holds data, nothing yet, or has ended (or
// failed); the end is reported.
enum class TReadable { kData, kNothing, kEnd };
TReadable LookAtStream(SOCKET s, TSocketState& state)
{
    char byte;
    ssize_t n = ::recv(Fd(s), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return TReadable::kData;
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return TReadable::kNothing;
    ReportEnd(s, state, n == 0 ? 0 : MapErrno(errno, &state));
    return TReadable::kEnd;
}

void OnReadable(SOCKET s)
{
    TSocketState* state = Find(s);
    if (!state)
        return;
    int fd = Fd(s);
    if (state->events & FD_ACCEPT && IsListening(fd)) {
        EnableReader(s, *state, false);   // until the program accepts
        Notify(s, *state, FD_ACCEPT, 0);
        return;
    }
    if (state->readPending) {
        // FD_READ went out and the program has not read since (a loop run by its handler):
        // nothing more until it reads.
        EnableReader(s, *state, false);
        return;
    }
    if (state->hwnd && (state->events & FD_READ)) {
        // Readable means data, the end of the stream or an error; the program's own read tells
        // which (its recv reports the end), so nothing is read here first. Sent from this pass of
        // the event loop rather than posted: a posted message would only be picked up by the next
        // pass, a round of the loop per read. The watch stays on while the handler reads
        // (switching it off and on costs the loop a wake-up each time).
        state->readPending = true;
        const HWND hwnd = state->hwnd;
        const UINT message = state->message;
        ::SendMessage(hwnd, message, static_cast<WPARAM>(s), WSAMAKESELECTREPLY(FD_READ, 0));
        state = Find(s);
        if (!state || !state->readPending)
            return;
        // The handler did not read: data waits for its read with the watch off; an end that came
        // without data is reported now.
        if (LookAtStream(s, *state) != TReadable::kEnd)
            EnableReader(s, *state, false);
        return;
    }
    // Nobody reads now: data waits with the watch off (selecting or reading again re-arms it); the
    // end is reported as FD_CLOSE.
    if (LookAtStream(s, *state) == TReadable::kData)
        EnableReader(s, *state, false);
}

void OnWritable(SOCKET s)
{
    TSocketState* state = Find(s);
    if (!state)
        return;
    EnableWriter(s, *state, false);   // until a send would block or the program selects again
    if (state->connecting) {
        state->connecting = false;
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &error, &length);
        Notify(s, *state, FD_CONNECT, MapErrno(error, state));
        if (error)
            return;
        Notify(s, *state, FD_WRITE, 0);
        ArmReader(s, *state);
        return;
    }
    Notify(s, *state, FD_WRITE, 0);
}

void DropNotifier(QSocketNotifier*& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->deleteLater();   // it may be the one whose signal is running
    notifier = nullptr;
}

void Forget(SOCKET s)
{
    if (!OnUserInterfaceThread())
        return;
    auto it = Sockets().find(s);
    if (it == Sockets().end())
        return;
    DropNotifier(it->second.reader);
    DropNotifier(it->second.writer);
    Sockets().erase(it);
}

// The local or the peer's address of a socket, through the system call that reads it.
int AddressOf(int (*call)(int, sockaddr*, socklen_t*), SOCKET s, sockaddr* name, int* nameLength)
{
    if (!Started())
        return SOCKET_ERROR;
    if (!name || !nameLength || *nameLength <= 0)
        return FailWith(WSAEFAULT);
    socklen_t length = static_cast<socklen_t>(*nameLength);
    if (call(Fd(s), name, &length) != 0)
        return Fail(errno);
    *nameLength = static_cast<int>(length);
    return 0;
}

void SetNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

} // namespace

int WSAGetLastError()
{
    return tLastSocketError;
}

void WSASetLastError(int error)
{
    tLastSocketError = error;
}

const char* WSADefaultDescription()
{
    return kDescription;
}

void SetWSAStartupBehaviourForTesting(int error, const char* description)
{
    gStartupFailure = error;
    gStartupDescription = description ? description : "";
}

int WSAStartup(WORD versionRequested, LPWSADATA data)
{
    if (gStartupFailure)
        return gStartupFailure;
    BYTE major = static_cast<BYTE>(versionRequested & 0xFF);
    BYTE minor = static_cast<BYTE>(versionRequested >> 8);
    if (major < 1)
        return WSAVERNOTSUPPORTED;
    if (!data)
        return WSAEFAULT;
    *data = WSADATA{};
    data->wVersion = (major == 1 && minor < 1) ? MAKEWORD(1, 0) : MAKEWORD(1, 1);
    data->wHighVersion = MAKEWORD(1, 1);
    const char* description = gStartupDescription.empty() ? kDescription : gStartupDescription.c_str();
    std::strncpy(data->szDescription, description, WSADESCRIPTION_LEN);
    std::strncpy(data->szSystemStatus, "Running", WSASYS_STATUS_LEN);
    rlimit limit{};
    data->iMaxSockets = 65535;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65535)
        data->iMaxSockets = static_cast<unsigned short>(limit.rlim_cur);
    data->iMaxUdpDg = 65467;
    ++gStartupCount;
    return 0;
}

int WSACleanup()
{
    int count = gStartupCount.load();
    while (count > 0 && !gStartupCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0)
        return FailWith(WSANOTINITIALISED);
    return 0;
}

int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT message, long events)
{
    if (!Started())
        return SOCKET_ERROR;
    int fd = Fd(s);
    int type = 0;
    socklen_t length = sizeof type;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return FailWith(WSAENOTSOCK);
    if (!OnUserInterfaceThread() || (hwnd && events && !IsWindow(hwnd)))
        return FailWith(WSAEINVAL);
    SetNonBlocking(fd);
    TSocketState& state = Sockets()[s];
    state.readPending = false;
    if (!hwnd || !events) {
        state.hwnd = nullptr;
        state.message = 0;
        state.events = 0;
    } else {
        state.hwnd = hwnd;
        state.message = message;
        state.events = events;
    }
    ArmReader(s, state);
    ArmWriter(s, state);
    return 0;
}

BOOL WSAIsBlocking()
{
    return FALSE;
}

int WSACancelBlockingCall()
{
    return FailWith(WSAEINVAL);
}

int closesocket(SOCKET s)
{
    if (!Started())
        return SOCKET_ERROR;
    int fd = Fd(s);
    if (fd < 0)
        return FailWith(WSAENOTSOCK);
    Forget(s);
    if (::close(fd) != 0)
        return Fail(errno);
    return 0;
}

namespace winsock {

SOCKET socket(int af, int type, int protocol)
{
    if (!Started())
        return INVALID_SOCKET;
    int fd = ::socket(af, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        Fail(errno);
        return INVALID_SOCKET;
    }
    Forget(static_cast<SOCKET>(fd));   // a stale record of an earlier socket with this number
    return static_cast<SOCKET>(fd);
}

int connect(SOCKET s, const sockaddr* name, int nameLength)
{
    if (!Started())
        return SOCKET_ERROR;
    if (!name || nameLength <= 0)
        return FailWith(WSAEFAULT);
    int result = ::connect(Fd(s), name, static_cast<socklen_t>(nameLength));
    TSocketState* state = Find(s);
    if (result == 0) {
        if (state) {
            ArmReader(s, *state);
            ArmWriter(s, *state);
        }
        return 0;
    }
    int e = errno;
    if (e == EINPROGRESS && state) {
        state->connecting = true;
        ArmWriter(s, *state);
    }
    return Fail(e, state);
}

int bind(SOCKET s, const sockaddr* name, int nameLength)
{
    if (!Started())
        return SOCKET_ERROR;
    if (!name || nameLength <= 0)
        return FailWith(WSAEFAULT);
    return ::bind(Fd(s), name, static_cast<socklen_t>(nameLength)) == 0 ? 0 : Fail(errno);
}

int listen(SOCKET s, int backlog)
{
    if (!Started())
        return SOCKET_ERROR;
    if (::listen(Fd(s), backlog) != 0)
        return Fail(errno);
    if (TSocketState* state = Find(s))
        ArmReader(s, *state);
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* address, int* addressLength)
{
    if (!Started())
        return INVALID_SOCKET;
    socklen_t length = addressLength ? static_cast<socklen_t>(*addressLength) : 0;
    int fd;
    do
        fd = ::accept4(Fd(s), address, addressLength ? &length : nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    int e = errno;
    TSocketState* listener = Find(s);
    if (listener)
        ArmReader(s, *listener);   // FD_ACCEPT again while connections wait
    if (fd < 0) {
        Fail(e);
        return INVALID_SOCKET;
    }
    if (addressLength)
        *addressLength = static_cast<int>(length);
    SOCKET accepted = static_cast<SOCKET>(fd);
    Forget(accepted);
    if (listener && listener->hwnd) {
        // The new socket takes over the listening socket's notifications.
        SetNonBlocking(fd);
        TSocketState copy;
        copy.hwnd = listener->hwnd;
        copy.message = listener->message;
        copy.events = listener->events;
        TSocketState& state = Sockets()[accepted] = copy;
        ArmReader(accepted, state);
        ArmWriter(accepted, state);
    }
    return accepted;
}

int getsockname(SOCKET s, sockaddr* name, int* nameLength)
{
    return AddressOf(::getsockname, s, name, nameLength);
}

int getpeername(SOCKET s, sockaddr* name, int* nameLength)
{
    return AddressOf(::getpeername, s, name, nameLength);
}

int send(SOCKET s, const char* buffer, int length, int flags)
{
    if (!Started())
        return SOCKET_ERROR;
    if (length < 0 || (!buffer && length > 0))
        return FailWith(WSAEFAULT);
    ssize_t n;
    do
        n = ::send(Fd(s), buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    TSocketState* state = Find(s);
    if (n >= 0)
        return static_cast<int>(n);
    int e = errno;
    if (e == EAGAIN && state && state->events & FD_WRITE && state->hwnd)
        EnableWriter(s, *state, true);   // FD_WRITE once there is room again
    if (e == EPIPE && !(state && state->sendShut) && NeverConnected(Fd(s)))
        return FailWith(WSAENOTCONN);
    return Fail(e, state);
}

int recv(SOCKET s, char* buffer, int length, int flags)
{
    if (!Started())
        return SOCKET_ERROR;
    if (length < 0 || (!buffer && length > 0))
        return FailWith(WSAEFAULT);
    ssize_t n;
    do
        n = ::recv(Fd(s), buffer, static_cast<size_t>(length), flags);
    while (n < 0 && errno == EINTR);
    int e = errno;
    if (TSocketState* state = Find(s)) {
        // FD_READ goes out on readiness without a look at what is there (see OnReadable), so the
        // first read after it may find the end instead of data. That read is told there is nothing
        // yet and the end goes out as FD_CLOSE, as it would have with no FD_READ before it; a
        // later read that finds the end is told so, and FD_CLOSE follows.
        const bool firstAfterNotice = state->readPending;
        state->readPending = false;
        if (length > 0 && (n == 0 || (n < 0 && e != EAGAIN && e != EINTR && state->connected))) {
            const bool reported = state->closeReported;
            ReportEnd(s, *state, n == 0 ? 0 : MapErrno(e, state));
            if (firstAfterNotice && !reported)
                return FailWith(WSAEWOULDBLOCK);
        } else {
            ArmReader(s, *state);   // FD_READ again while data remains
        }
    }
    if (n < 0)
        return Fail(e, Find(s));
    return static_cast<int>(n);
}

int shutdown(SOCKET s, int how)
{
    if (!Started())
        return SOCKET_ERROR;
    if (::shutdown(Fd(s), how) != 0)
        return Fail(errno);
    if (TSocketState* state = Find(s); state && how != SD_RECEIVE)
        state->sendShut = true;
    return 0;
}

int setsockopt(SOCKET s, int level, int option, const char* value, int valueLength)
{
    if (!Started())
        return SOCKET_ERROR;
    if (!value || valueLength <= 0)
        return FailWith(WSAEFAULT);
    if (level == SOL_SOCKET && option == SO_LINGER) {
        if (valueLength < static_cast<int>(sizeof(LINGER)))
            return FailWith(WSAEFAULT);
        LINGER given;
        std::memcpy(&given, value, sizeof given);
        ::linger posix{};
        posix.l_onoff = given.l_onoff ? 1 : 0;
        posix.l_linger = given.l_linger;
        return ::setsockopt(Fd(s), level, option, &posix, sizeof posix) == 0 ? 0 : Fail(errno);
    }
    return ::setsockopt(Fd(s), level, option, value, static_cast<socklen_t>(valueLength)) == 0 ? 0 : Fail(errno);
}

int getsockopt(SOCKET s, int level, int option, char* value, int* valueLength)
{
    if (!Started())
        return SOCKET_ERROR;
    if (!value || !valueLength || *valueLength <= 0)
        return FailWith(WSAEFAULT);
    socklen_t length = static_cast<socklen_t>(*valueLength);
    if (::getsockopt(Fd(s), level, option, value, &length) != 0)
        return Fail(errno);
    *valueLength = static_cast<int>(length);
    return 0;
}

hostent* gethostbyname(const char* name)
{
    struct THostBuffer {
        hostent entry{};
        std::string name;
        std::vector<in_addr> addresses;
        std::vector<char*> addressPointers;
        char* aliases[1] = {nullptr};
    };
    thread_local THostBuffer buffer;

    if (!Started())
        return nullptr;
    if (!name || !*name) {
        tLastSocketError = WSAHOST_NOT_FOUND;
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(name, nullptr, &hints, &found);
    if (rc != 0) {
        switch (rc) {
        case EAI_AGAIN: tLastSocketError = WSATRY_AGAIN; break;
        case EAI_FAIL: tLastSocketError = WSANO_RECOVERY; break;
#ifdef EAI_NODATA
        case EAI_NODATA: tLastSocketError = WSANO_DATA; break;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: tLastSocketError = WSANO_DATA; break;
#endif
        case EAI_MEMORY: tLastSocketError = WSAENOBUFS; break;
        default: tLastSocketError = WSAHOST_NOT_FOUND; break;
        }
        return nullptr;
    }
    buffer.name = found->ai_canonname ? found->ai_canonname : name;
    buffer.addresses.clear();
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr)
            continue;
        in_addr address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        bool seen = false;
        for (const in_addr& known : buffer.addresses)
            seen |= known.s_addr == address.s_addr;
        if (!seen)
            buffer.addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    if (buffer.addresses.empty()) {
        tLastSocketError = WSANO_DATA;
        return nullptr;
    }
    buffer.addressPointers.clear();
    for (in_addr& address : buffer.addresses)
        buffer.addressPointers.push_back(reinterpret_cast<char*>(&address));
    buffer.addressPointers.push_back(nullptr);
    buffer.entry.h_name = buffer.name.data();
    buffer.entry.h_aliases = buffer.aliases;
    buffer.entry.h_addrtype = AF_INET;
    buffer.entry.h_length = sizeof(in_addr);
    buffer.entry.h_addr_list = buffer.addressPointers.data();
    return &buffer.entry;
}

} // namespace winsock
