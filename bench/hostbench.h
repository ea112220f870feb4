// Helpers of the benchmarks that run the stand-in host server: files of numbered 40-byte lines,
// the server started on them with a live connection logged in and the host document template in
// place, the memory and CPU time of a process, and a raw loopback copy to measure against.
#pragma once

#include "host/hostdfixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <netinet/tcp.h>
#include <sstream>
#include <string>
#include <thread>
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

// User and system CPU time a process (0: this one) has used, in seconds.
inline double CpuSecondsOf(pid_t pid)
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
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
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

// A loopback TCP connection that copies bytes from a thread of its own to this one in 12 KB
// writes, the way a reply of the line fetch is sized.
class TRawLoopback {
public:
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
        fWriter = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~TRawLoopback()
    {
        ::close(fWriter);
        ::close(fReader);
    }
    TRawLoopback(const TRawLoopback&) = delete;
    TRawLoopback& operator=(const TRawLoopback&) = delete;

    // Copies total bytes; the seconds it took.
    double Copy(long long total)
    {
        auto start = std::chrono::steady_clock::now();
        std::thread source([&] {
            std::string chunk(12288, 'x');
            for (long long sent = 0; sent < total;) {
                ssize_t n = ::send(fWriter, chunk.data(), static_cast<size_t>(std::min<long long>(total - sent, 12288)),
                                   MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
        });
        std::vector<char> buffer(65536);
        for (long long got = 0; got < total;) {
            ssize_t n = ::recv(fReader, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            got += n;
        }
        source.join();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    int fReader = -1;
    int fWriter = -1;
};

} // namespace hostbench
