// yarlo-hostd's server: the listeners (editor sessions and the MPE remote process service),
// the sessions, and the poll loop that drives them.
#pragma once

#include "hostserver/hostoptions.h"
#include "hostserver/hostlines.h"
#include "hostserver/hoststore.h"
#include "hostserver/hostusers.h"

#include <atomic>
#include <poll.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

class THostSession;

// A remote process start request as read from the service port.
struct TRpsRequest
{
    std::string program, logon, passwords, info;
    int callbackPort = -1;          // from "-dxP" in the info string
    unsigned long callbackAddress = 0;
};

// Reads a start request; returns 0 when it is well formed, else the result code to answer
// (13 = protocol error).
int ParseRpsRequest(const std::string& bytes, TRpsRequest& request);
// The reply to a start request (22 bytes).
std::string MakeRpsReply(int result);

class THostServer
{
public:
    explicit THostServer(THostOptions options);
    ~THostServer();
    THostServer(const THostServer&) = delete;
    THostServer& operator=(const THostServer&) = delete;

    // Reads the users file, opens the served folder and binds the listeners.
    bool Start(std::string& error);
    // Reads the users file and opens the served folder only (sessions driven without sockets).
    bool Prepare(std::string& error);
    int Port() const { return fPort; }
    int RpsPort() const { return fRpsPort; }

    // Runs the poll loop until Stop is called (from any thread or a signal handler).
    void Run();
    void Stop();

    const THostOptions& Options() const { return fOptions; }
    THostOptions& MutableOptions() { return fOptions; }
    THostStore& Store() { return fStore; }
    const THostUsers& Users() const { return fUsers; }
    unsigned long MessageSerial() { return ++fSerial; }
    // Line indexes shared by the opens of every session.
    THostIndexCache& Indexes() { return fIndexes; }
    // The session (other than the given one) that has a file open for writing, or null.
    const THostSession* WriterOf(const std::string& hostPath, const THostSession* other) const;
    void SetWriter(const std::string& hostPath, const THostSession* session, bool writing);
    void ReleaseWriter(const THostSession* session);

private:
    struct TRpsConnection
    {
        int fd = -1;
        std::string peer;
        unsigned long peerAddress = 0;
        std::string in;
        bool replied = false;
    };

    // Writes the attribute changes of the pass, once its replies have gone out.
    void FlushAttributes();
    int Listen(int port, int& boundPort, std::string& error);
    void AcceptSession();
    void AcceptRps();
    void ServeRps(TRpsConnection& c);
    void CallBack(unsigned long address, int port, const TMpeLogon& logon);

    THostOptions fOptions;
    THostStore fStore;
    THostUsers fUsers;
    int fListenFd = -1, fRpsFd = -1;
    int fPort = 0, fRpsPort = -1;
    int fWake[2] = {-1, -1};
    // The poll set and the owners of the watched pipes, rebuilt each pass in storage kept
    // from pass to pass.
    std::vector<pollfd> fPollFds;
    std::vector<size_t> fWatchedOwner;
    std::atomic<bool> fStop{false};
    // Before the sessions: a session ending releases its files here.
    THostIndexCache fIndexes;
    std::map<std::string, const THostSession*> fWriters;   // host path -> the session writing it
    std::vector<std::unique_ptr<THostSession>> fSessions;
    std::vector<TRpsConnection> fRps;
    unsigned long fSerial = 0;
};
