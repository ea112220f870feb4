// Windows Sockets 1.1 over POSIX sockets. A SOCKET is the descriptor. Calls set the calling
// thread's last error (WSAGetLastError) to the Windows Sockets numbers (10004-11004) mapped from
// errno. WSAAsyncSelect makes the socket non-blocking and posts the chosen events to a window as
// a message: wParam = the socket, lParam = WSAMAKESELECTREPLY(event, error), one message per
// event (FD_READ is sent to the window from the pass of the event loop that saw the data, one
// pass sooner than a posted message would arrive). The events follow the Windows rules: FD_READ again after each recv while data remains,
// FD_WRITE after a connection is made, after WSAAsyncSelect on a connected socket and after a
// send that would block once room is back, FD_CONNECT when a non-blocking connect ends (with its
// error), FD_ACCEPT while connections wait for accept, FD_CLOSE once when the peer has closed
// (after the data before it has been read) or the connection has failed.
//
// The calls that share their names with the POSIX ones live in namespace winsock (call them as
// winsock::connect...), so that both sets can be used in one program.
#pragma once

#include "platform/core/types.h"
#include "platform/ui/winmsg.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

typedef uintptr_t SOCKET;
constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
constexpr int SOCKET_ERROR = -1;

typedef unsigned long u_long;
typedef unsigned short u_short;
typedef struct sockaddr SOCKADDR;
typedef struct sockaddr* LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;
typedef struct sockaddr_in* LPSOCKADDR_IN;
typedef struct in_addr IN_ADDR;
typedef struct hostent HOSTENT;
typedef struct hostent* LPHOSTENT;

// SO_LINGER's value as Windows Sockets lays it out.
struct LINGER {
    u_short l_onoff = 0;    // linger on close
    u_short l_linger = 0;   // seconds to linger (0 with l_onoff: an abortive close)
};

// shutdown directions
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// WSAAsyncSelect events
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

// The notification's lParam: event in the low word, error in the high word.
constexpr LPARAM WSAMAKESELECTREPLY(long event, int error)
{
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(event), static_cast<WORD>(error)));
}
constexpr WORD WSAGETSELECTEVENT(LPARAM lParam) { return LOWORD(static_cast<uintptr_t>(lParam)); }
constexpr WORD WSAGETSELECTERROR(LPARAM lParam) { return HIWORD(static_cast<uintptr_t>(lParam)); }

// Error numbers
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAENOTEMPTY = 10066;
constexpr int WSAEPROCLIM = 10067;
constexpr int WSAEUSERS = 10068;
constexpr int WSAEDQUOT = 10069;
constexpr int WSAESTALE = 10070;
constexpr int WSAEREMOTE = 10071;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAEDISCON = 10101;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// Start-up data.
constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;
struct WSADATA {
    WORD wVersion = 0;                             // version the program will use
    WORD wHighVersion = 0;                         // highest version offered
    char szDescription[WSADESCRIPTION_LEN + 1] = {};   // what implements the sockets
    char szSystemStatus[WSASYS_STATUS_LEN + 1] = {};   // its state
    unsigned short iMaxSockets = 0;                // sockets one process may open
    unsigned short iMaxUdpDg = 0;                  // largest datagram
    char* lpVendorInfo = nullptr;                  // none
};
typedef WSADATA* LPWSADATA;

constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }

// Starts the sockets for this program (counted; every success wants one WSACleanup). Offers
// version 1.1; asking for less than 1.0 gives WSAVERNOTSUPPORTED. Returns 0 or the error.
int WSAStartup(WORD versionRequested, LPWSADATA data);
// Ends one WSAStartup; SOCKET_ERROR (WSANOTINITIALISED) without one.
int WSACleanup();
// The calling thread's last socket error; WSASetLastError sets it.
int WSAGetLastError();
void WSASetLastError(int error);
// Sends the socket's events to window hwnd as message; no window or no events stops the
// notifications. Makes the socket non-blocking. 0 or SOCKET_ERROR.
int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT message, long events);
// Whether a blocking call is in progress: never here (blocking calls do not pump messages).
BOOL WSAIsBlocking();
// Cancels the blocking call in progress: there is none, so SOCKET_ERROR with WSAEINVAL.
int WSACancelBlockingCall();
// Closes the socket and forgets its notifications; 0 or SOCKET_ERROR.
int closesocket(SOCKET s);

// Tests: the next WSAStartup fails with error (0: succeeds), or succeeds with this description
// (null: the layer's own).
void SetWSAStartupBehaviourForTesting(int error, const char* description);
// The description WSAStartup gives.
const char* WSADefaultDescription();

namespace winsock {

SOCKET socket(int af, int type, int protocol);                       // INVALID_SOCKET on failure
int connect(SOCKET s, const sockaddr* name, int nameLength);         // WSAEWOULDBLOCK when pending
int bind(SOCKET s, const sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* address, int* addressLength);     // inherits the notifications
int getsockname(SOCKET s, sockaddr* name, int* nameLength);
int getpeername(SOCKET s, sockaddr* name, int* nameLength);
int send(SOCKET s, const char* buffer, int length, int flags);      // bytes sent or SOCKET_ERROR
int recv(SOCKET s, char* buffer, int length, int flags);            // bytes read, 0 at end
int shutdown(SOCKET s, int how);
// SO_LINGER takes a LINGER; other options pass through as they are.
int setsockopt(SOCKET s, int level, int option, const char* value, int valueLength);
int getsockopt(SOCKET s, int level, int option, char* value, int* valueLength);
// Looks an IPv4 host up (getaddrinfo); the result stays valid until the thread's next call.
// Null on failure with WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY or WSANO_DATA.
hostent* gethostbyname(const char* name);
// Byte-order conversions: call them unqualified (the C library may define them as macros when
// optimising, which a qualified call cannot name).
using ::htonl;
using ::htons;
using ::inet_addr;   // dotted IPv4 text to an address in network order; INADDR_NONE when invalid
using ::inet_ntoa;
using ::ntohl;
using ::ntohs;

} // namespace winsock
