// Helpers of the benchmarks that run the stand-in host server: files of numbered 40-byte lines,
// the server started on them with a live connection logged in and the host document template in
// place, the memory and CPU time of a process, and loopback copies to measure against.
#pragma once

#include "documents/commands.h"
#include "documents/hostdocfixture.h"
#include "app/tarnvaleapp.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <netinet/tcp.h>
#include <sstream>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace hostbench {

using namespace conntest;

// Bytes of one line written by WriteLines, its newline included.
constexpr long long kLineBytes = 40;

// Writes count lines "%09d the quick brown fox jumps over".
inline void WriteLines(const std::string& path, long count)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::vector<char> buffer(1 << 20);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    for (long i = 0; i < count; ++i)
        std::fprintf(f, "%09ld the quick brown fox jumps over\n", i);
    std::fclose(f);
}

// Resident and peak resident memory of a process in KB (0: this one), from /proc.
inline void MemoryOf(pid_t pid, long& rssKb, long& peakKb)
{
    rssKb = peakKb = -1;
    std::ifstream status(pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:")
            status >> rssKb;
        else if (key == "VmHWM:")
            status >> peakKb;
        std::string rest;
        std::getline(status, rest);
    }
}

// User and system CPU time a process (0: this one) has used, in seconds; the system part alone in
// *system when asked.
inline double CpuSecondsOf(pid_t pid, double* systemSeconds = nullptr)
{
    std::ifstream stat(pid > 0 ? "/proc/" + std::to_string(pid) + "/stat" : std::string("/proc/self/stat"));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');   // the command name may hold blanks
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {   // field 3 is the state
        if (i == 14)
            user = std::stoull(field);
        else if (i == 15) {
            system = std::stoull(field);
            break;
        }
    }
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    if (systemSeconds)
        *systemSeconds = static_cast<double>(system) / tick;
    return static_cast<double>(user + system) / tick;
}

// Time a process (0: this one; its main thread) has spent on a CPU and waiting for one, in
// seconds, from the scheduler's own counts (nanoseconds, where the CPU times above count ticks).
inline double RunSecondsOf(pid_t pid, double* waitSeconds = nullptr)
{
    std::ifstream stat(pid > 0 ? "/proc/" + std::to_string(pid) + "/schedstat" : std::string("/proc/self/schedstat"));
    unsigned long long run = 0, wait = 0;
    stat >> run >> wait;
    if (waitSeconds)
        *waitSeconds = static_cast<double>(wait) / 1e9;
    return static_cast<double>(run) / 1e9;
}

// Context switches of a process (0: this one; its main thread): those where it gave up the CPU
// to wait, and those where another task took it.
inline void SwitchesOf(pid_t pid, long long& voluntary, long long& involuntary)
{
    voluntary = involuntary = 0;
    std::ifstream status(pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string key;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:")
            status >> voluntary;
        else if (key == "nonvoluntary_ctxt_switches:")
            status >> involuntary;
        std::string rest;
        std::getline(status, rest);
    }
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// yarlo-hostd serving ann's home with the given files (path under /home/ann, line count), a live
// connection named "hostd" logged in as the login dialog makes it, and a host document template
// installed. Everything goes when this does.
struct THostBenchSession {
    std::unique_ptr<THostd> server;
    TRemoteTemplateSwap docs;
    CKServerConnection* connection = nullptr;

    THostBenchSession(const char* prefix, const std::vector<std::pair<std::string, long>>& files,
                      const std::vector<std::string>& options)
    {
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        server = std::make_unique<THostd>(prefix);
        server->ServeAnn(false);
        for (const auto& [name, lines] : files)
            WriteLines(server->root + "/home/ann/" + name, lines);
        std::vector<std::string> args = {"--hpux"};
        args.insert(args.end(), options.begin(), options.end());
        server->Launch(args);
        connection = LogInAndWait(server->port);
        if (connection) {
            // As the login dialog sets up the editor's own sockets.
            int on = 1;
            winsock::setsockopt(connection->GetSocket(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                                sizeof on);
        }
        docs.Install();
    }
    ~THostBenchSession()
    {
        docs.Restore();
        if (connection) {
            GetTarnvaleApp().DeleteConnection(connection);
            delete connection;
        }
    }
    THostBenchSession(const THostBenchSession&) = delete;
    THostBenchSession& operator=(const THostBenchSession&) = delete;

    // Opens /home/ann/NAME and waits until the host has opened it; null when it did not.
    CTarnvaleDoc* OpenAndWait(const std::string& name)
    {
        CTarnvaleDoc* document = docs.Open("/home/ann/" + name);
        return docs.WaitUntilOpen(document) ? document : nullptr;
    }
};

// Yardsticks for the line fetch over loopback TCP, between this process and a child process of
// its own (as the editor and the server are two processes):
// - Copy: the child streams the bytes in 12 KB writes and this process reads them, 64 KB a read
//   (as the editor's reader does), on sockets left as the system sets them up (a stream may have
//   its writes joined into larger segments: the yardstick is the best a plain copy does);
// - RequestReply: the fetch's message pattern with nothing done per message: 80-byte requests,
//   two (or inFlight) in flight, each answered by a 12 KB reply; a request goes out as soon as a reply is whole;
//   TCP_NODELAY on both ends, as the editor and the server set it.
// The child is made once, before any timing, and waits for each round's command.
class TRawLoopback {
public:
    static constexpr long kWriteBytes = 12288;
    static constexpr long kRequestBytes = 80;
    // Replies to requests that came in one read leave in one write, as the server sends them.
    static constexpr long kRepliesPerWrite = 8;

    TRawLoopback()
    {
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(listener, 1);
        socklen_t length = sizeof at;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
        fReader = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(fReader, reinterpret_cast<sockaddr*>(&at), sizeof at);
        const int writer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        int control[2] = {-1, -1};
        if (::pipe2(control, O_CLOEXEC) != 0)
            return;
        // Everything the child uses is made before the fork: it only reads, sends and exits.
        std::vector<char> chunk(kWriteBytes * kRepliesPerWrite, 'x');
        std::vector<char> requests(65536);
        fChild = ::fork();
        if (fChild == 0) {
            // The child keeps no other descriptor (the editor's connection among them).
            for (int fd = 3; fd < 4096; ++fd)
                if (fd != control[0] && fd != writer)
                    ::close(fd);
            Serve(control[0], writer, chunk.data(), requests.data(), static_cast<long>(requests.size()));
            ::_exit(0);
        }
        ::close(control[0]);
        ::close(writer);
        fControl = control[1];
    }
    ~TRawLoopback()
    {
        ::close(fControl);
        ::close(fReader);
        if (fChild > 0)
            ::waitpid(fChild, nullptr, 0);
    }
    TRawLoopback(const TRawLoopback&) = delete;
    pid_t Child() const { return fChild; }
    TRawLoopback& operator=(const TRawLoopback&) = delete;

    // Copies total bytes; the seconds it took. With noDelay, both ends have TCP_NODELAY set (each
    // 12 KB write then leaves as it is), as the editor's and the server's sockets do.
    double Copy(long long total, bool noDelay = false)
    {
        NoDelay(fReader, noDelay);
        auto start = std::chrono::steady_clock::now();
        if (!Command(noDelay ? 'n' : 'c', total))
            return 0;
        std::vector<char> buffer(65536);
        for (long long got = 0; got < total;) {
            ssize_t n = ::recv(fReader, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            got += n;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Brings total bytes as 12 KB replies to requests, two in flight; the seconds it took.
    double RequestReply(long long total, int inFlight = 2)
    {
        const long long replies = (total + kWriteBytes - 1) / kWriteBytes;
        NoDelay(fReader, true);
        auto start = std::chrono::steady_clock::now();
        if (!Command('r', replies))
            return 0;
        const std::vector<char> request(kRequestBytes, 'q');
        long long asked = 0;
        auto ask = [&] {
            if (asked < replies && ::send(fReader, request.data(), request.size(), MSG_NOSIGNAL) > 0)
                ++asked;
        };
        for (int i = 0; i < inFlight; ++i)
            ask();
        std::vector<char> buffer(65536);
        long long got = 0;
        for (long long whole = 0; whole < replies;) {
            ssize_t n = ::recv(fReader, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            got += n;
            for (; whole < got / kWriteBytes; ++whole)
                ask();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    static void NoDelay(int socket, bool on)
    {
        int value = on ? 1 : 0;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
    }

    bool Command(char what, long long count)
    {
        char command[1 + sizeof count];
        command[0] = what;
        std::memcpy(command + 1, &count, sizeof count);
        return fChild > 0 && ::write(fControl, command, sizeof command) == static_cast<ssize_t>(sizeof command);
    }

    // The child: "c N" streams N bytes ("n N" with TCP_NODELAY), "r N" answers N requests; the
    // end of the pipe ends it.
    static void Serve(int control, int socket, const char* chunk, char* requests, long requestSpace)
    {
        char command[1 + sizeof(long long)];
        while (::read(control, command, sizeof command) == static_cast<ssize_t>(sizeof command)) {
            long long count = 0;
            std::memcpy(&count, command + 1, sizeof count);
            NoDelay(socket, command[0] != 'c');
            if (command[0] == 'c' || command[0] == 'n') {
                for (long long sent = 0; sent < count;) {
                    ssize_t n = ::send(socket, chunk, static_cast<size_t>(std::min<long long>(count - sent, kWriteBytes)),
                                       MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    sent += n;
                }
                continue;
            }
            long long got = 0;
            for (long long answered = 0; answered < count;) {
                ssize_t n = ::recv(socket, requests, static_cast<size_t>(requestSpace), 0);
                if (n <= 0)
                    return;
                got += n;
                while (answered < got / kRequestBytes) {
                    const long replies = static_cast<long>(std::min<long long>(got / kRequestBytes - answered, kRepliesPerWrite));
                    for (long sent = 0; sent < replies * kWriteBytes;) {
                        ssize_t m = ::send(socket, chunk + sent, static_cast<size_t>(replies * kWriteBytes - sent), MSG_NOSIGNAL);
                        if (m <= 0)
                            return;
                        sent += m;
                    }
                    answered += replies;
                }
            }
        }
    }

    int fReader = -1;
    int fControl = -1;
    pid_t fChild = -1;
};

// Closes a host document as its Close command does, dropping any changes: the host is told and
// gives the file's handle back, and the document goes when the host has answered. (Closing the
// document object directly is what a lost connection does: the host is told nothing and keeps
// the file open, and it refuses opens past its limit of open files.) False when the document did
// not go within timeoutMs.
inline bool CloseOnHost(const TRemoteTemplateSwap& docs, CTarnvaleDoc* document, int timeoutMs = 10000)
{
    if (!document || !docs.Alive(document))
        return true;
    CTarnvaleApp& app = GetTarnvaleApp();
    app.PostCommand(new TEditorCloseCommand(0, 1, document));
    return PumpMessagesUntil(
        [&] {
            app.DispatchCommand();
            return !app.CommandsPending() && !docs.Alive(document);
        },
        timeoutMs);
}

} // namespace hostbench
