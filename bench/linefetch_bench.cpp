// Every line of a 1,000,000-line host file through the line-fetch monitor, as a script compile or
// a print asks for them: the monitor keeps two requests of at most 12 KB replies in flight and
// hands each line to a callback. Each round, right after the fetch so that all see the same
// machine load, the same bytes also cross loopback TCP between this process and a child process
// three times: copied raw in 12 KB writes (the yardstick: the fetch's target is at least half its
// rate), copied so again with TCP_NODELAY set as on the editor's sockets, and as 12 KB replies to
// requests kept two in flight with nothing done per message (the most the fetch's message pattern
// allows on this machine). Prints the median rates, the medians of the
// rounds' ratios (the fetch's to the bare pattern among them), and the CPU time (system part in brackets) the editor and the server spent on
// one fetch.
#include "bench/hostbench.h"

#include "documents/linefetch.h"

#include <benchmark/benchmark.h>

#include <QApplication>

using namespace hostbench;

namespace {

constexpr long kFetchLines = 1000000;

// Made in main and gone before the application is.
std::unique_ptr<THostBenchSession> gSession;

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

struct TResults {
    std::vector<double> fetchRates, rawRates, rawNoDelayRates, bareRates, ratios, bareRatios, fetchToBare;
    std::vector<double> clientCpuMs, clientSystemMs, serverCpuMs, serverSystemMs;
    long requests = 0;
} gResults;

void BM_MonitorFetchAllAndRawCopy(benchmark::State& state)
{
    THostBenchSession& session = *gSession;
    CTarnvaleDoc* document = session.OpenAndWait("fetch.txt");
    if (!document || document->GetLineCount() != kFetchLines) {
        state.SkipWithError("the file did not open");
        return;
    }
    TRawLoopback raw;
    for (auto _ : state) {
        TCount seen;
        CGetFileLinesProcessMonitor monitor(document, 0, kFetchLines - 1, Count, &seen);
        double clientSystem = 0, serverSystem = 0, clientSystemAfter = 0, serverSystemAfter = 0;
        const double clientCpu = CpuSecondsOf(0, &clientSystem);
        const double serverCpu = CpuSecondsOf(session.server->pid, &serverSystem);
        auto start = std::chrono::steady_clock::now();
        const bool all = monitor.RunProcess();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        gResults.clientCpuMs.push_back((CpuSecondsOf(0, &clientSystemAfter) - clientCpu) * 1000);
        gResults.serverCpuMs.push_back((CpuSecondsOf(session.server->pid, &serverSystemAfter) - serverCpu) * 1000);
        gResults.clientSystemMs.push_back((clientSystemAfter - clientSystem) * 1000);
        gResults.serverSystemMs.push_back((serverSystemAfter - serverSystem) * 1000);
        if (!all || seen.lines != kFetchLines) {
            state.SkipWithError("not every line arrived");
            return;
        }
        const double rawSeconds = raw.Copy(seen.bytes);
        const double rawNoDelaySeconds = raw.Copy(seen.bytes, true);
        const double bareSeconds = raw.RequestReply(seen.bytes);
        if (rawSeconds <= 0 || rawNoDelaySeconds <= 0 || bareSeconds <= 0) {
            state.SkipWithError("the loopback copies failed");
            return;
        }
        state.SetIterationTime(seconds);
        gResults.fetchRates.push_back(static_cast<double>(seen.bytes) / seconds / 1e6);
        gResults.rawRates.push_back(static_cast<double>(seen.bytes) / rawSeconds / 1e6);
        gResults.rawNoDelayRates.push_back(static_cast<double>(seen.bytes) / rawNoDelaySeconds / 1e6);
        gResults.bareRates.push_back(static_cast<double>(seen.bytes) / bareSeconds / 1e6);
        gResults.ratios.push_back(rawSeconds / seconds);
        gResults.bareRatios.push_back(rawSeconds / bareSeconds);
        gResults.fetchToBare.push_back(bareSeconds / seconds);
        gResults.requests = monitor.GetRequestsSent();
    }
    state.SetBytesProcessed(kFetchLines * kLineBytes * static_cast<long long>(state.iterations()));
    state.counters["fetch_MB_per_s"] = Median(gResults.fetchRates);
    state.counters["raw_MB_per_s"] = Median(gResults.rawRates);
    state.counters["bare_MB_per_s"] = Median(gResults.bareRates);
}
BENCHMARK(BM_MonitorFetchAllAndRawCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The monitor's window runs its own loop; message boxes are answered OK.
    SetModalResponder([](const TModalRequest& r) { return r.run ? r.run() : IDOK; });
    benchmark::Initialize(&argc, argv);
    gSession = std::make_unique<THostBenchSession>("linefetch-bench-",
                                                   std::vector<std::pair<std::string, long>>{{"fetch.txt", kFetchLines}},
                                                   std::vector<std::string>{});
    benchmark::RunSpecifiedBenchmarks();
    if (!gResults.ratios.empty())
        std::printf("\nline fetch through the monitor: %.1f MB/s (%ld requests); raw loopback copy: %.1f MB/s; "
                    "ratio %.2f (median of %zu rounds; target at least 0.5)\n"
                    "raw loopback copy with TCP_NODELAY on both ends: %.1f MB/s\n"
                    "bare requests and 12 KB replies, two in flight: %.1f MB/s; ratio to the raw copy %.2f\n"
                    "line fetch to the bare pattern: %.2f (median of the rounds' ratios; target at least 0.8)\n"
                    "CPU time of one fetch: editor %.0f ms (system %.0f), server %.0f ms (system %.0f)\n",
                    Median(gResults.fetchRates), gResults.requests, Median(gResults.rawRates), Median(gResults.ratios),
                    gResults.ratios.size(), Median(gResults.rawNoDelayRates), Median(gResults.bareRates), Median(gResults.bareRatios),
                    Median(gResults.fetchToBare), Median(gResults.clientCpuMs), Median(gResults.clientSystemMs), Median(gResults.serverCpuMs),
                    Median(gResults.serverSystemMs));
    gSession.reset();
    benchmark::Shutdown();
    return 0;
}
