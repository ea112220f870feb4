// Every line of a 1,000,000-line host file through the line-fetch monitor, as a script compile or
// a print asks for them: the monitor keeps two requests of at most 12 KB replies in flight and
// hands each line to a callback. Side by side, the same bytes copied raw over a loopback TCP
// connection in 12 KB writes. Prints both rates and their ratio (target: at least 0.5).
#include "host/hostdfixture.h"

#include "host/linefetch.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <netinet/tcp.h>
#include <thread>

using namespace conntest;

namespace {

constexpr int kFetchLines = 1000000;
constexpr long long kLineBytes = 40;   // "%09d the quick brown fox jumps over" and its newline

struct TWorld {
    std::unique_ptr<THostd> server;
    TRemoteTemplateSwap docs;
    CKServerConnection* connection = nullptr;
    CTarnvaleDoc* document = nullptr;

    TWorld()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        // The monitor's window runs its own loop; message boxes are answered OK.
        SetModalResponder([](const TModalRequest& r) { return r.run ? r.run() : IDOK; });
        server = std::make_unique<THostd>("linefetch-bench-");
        server->ServeAnn(false);
        FILE* f = std::fopen((server->root + "/home/ann/fetch.txt").c_str(), "wb");
        if (f) {
            for (int i = 0; i < kFetchLines; ++i)
                std::fprintf(f, "%09d the quick brown fox jumps over\n", i);
            std::fclose(f);
        }
        server->Launch({"--hpux"});
        connection = LogInAndWait(server->port);
        if (connection) {
            int on = 1;
            winsock::setsockopt(connection->GetSocket(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                                sizeof on);
        }
        docs.Install();
        document = docs.Open("/home/ann/fetch.txt");
        if (!docs.WaitUntilOpen(document))
            document = nullptr;
    }
};

TWorld& World()
{
    static TWorld world;
    return world;
}

struct TCount {
    long long lines = 0;
    long long bytes = 0;
};

bool Count(long, const char*, long length, void* data)
{
    auto* c = static_cast<TCount*>(data);
    ++c->lines;
    c->bytes += length + 1;
    return true;
}

double gMonitorRate = 0;
double gRawRate = 0;
long gRequests = 0;

void BM_MonitorFetchAll(benchmark::State& state)
{
    TWorld& w = World();
    if (!w.document || w.document->GetLineCount() != kFetchLines) {
        state.SkipWithError("the file did not open");
        return;
    }
    std::vector<double> rates;
    for (auto _ : state) {
        TCount seen;
        CGetFileLinesProcessMonitor monitor(w.document, 0, kFetchLines - 1, Count, &seen);
        auto start = std::chrono::steady_clock::now();
        const bool all = monitor.RunProcess();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!all || seen.lines != kFetchLines) {
            state.SkipWithError("not every line arrived");
            return;
        }
        state.SetIterationTime(seconds);
        rates.push_back(static_cast<double>(seen.bytes) / seconds / 1e6);
        gRequests = monitor.GetRequestsSent();
    }
    std::sort(rates.begin(), rates.end());
    gMonitorRate = rates[rates.size() / 2];
    state.SetBytesProcessed(kFetchLines * kLineBytes * static_cast<long long>(state.iterations()));
    state.counters["MB_per_s"] = gMonitorRate;
}
BENCHMARK(BM_MonitorFetchAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RawLoopbackCopy(benchmark::State& state)
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener, 1);
    socklen_t length = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
    int reader = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(reader, reinterpret_cast<sockaddr*>(&at), sizeof at);
    int writer = ::accept(listener, nullptr, nullptr);
    const long long total = kFetchLines * kLineBytes;
    std::vector<char> buffer(65536);
    std::vector<double> rates;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::thread source([&] {
            std::string chunk(12288, 'x');
            for (long long sent = 0; sent < total;) {
                ssize_t n = ::send(writer, chunk.data(), static_cast<size_t>(std::min<long long>(total - sent, 12288)),
                                   MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
        });
        long long got = 0;
        while (got < total) {
            ssize_t n = ::recv(reader, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            got += n;
        }
        source.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        rates.push_back(static_cast<double>(total) / seconds / 1e6);
    }
    ::close(writer);
    ::close(reader);
    ::close(listener);
    std::sort(rates.begin(), rates.end());
    gRawRate = rates[rates.size() / 2];
    state.SetBytesProcessed(total * static_cast<long long>(state.iterations()));
    state.counters["MB_per_s"] = gRawRate;
}
BENCHMARK(BM_RawLoopbackCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TWorld& w = World();
    benchmark::RunSpecifiedBenchmarks();
    if (gRawRate > 0)
        std::printf("\nline fetch through the monitor: %.1f MB/s (%ld requests); raw loopback copy: %.1f MB/s; ratio %.2f "
                    "(target at least 0.5)\n",
                    gMonitorRate, gRequests, gRawRate, gMonitorRate / gRawRate);
    w.docs.Restore();
    if (w.connection) {
        GetTarnvaleApp().DeleteConnection(w.connection);
        delete w.connection;
    }
    benchmark::Shutdown();
    return 0;
}
