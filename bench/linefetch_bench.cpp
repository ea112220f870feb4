// Every line of a 1,000,000-line host file through the line-fetch monitor, as a script compile or
// a print asks for them: the monitor keeps four requests of at most 12 KB replies in flight and
// hands each line to a callback. Each round, right after the fetch so that all see the same
// machine load, the same bytes also cross loopback TCP between this process and a child process
// four times: copied raw in 12 KB writes (the yardstick: the fetch's target is at least half its
// rate), copied so again with TCP_NODELAY set as on the editor's sockets, and as 12 KB replies to
// requests with nothing done per message: kept four in flight as the monitor keeps them (the bare
// pattern the fetch is held to), and two in flight. Prints the median rates, the medians of the
// rounds' ratios with their range (the fetch's to the bare pattern among them), and the CPU time
// (system part in brackets) the editor and the server spent on one fetch.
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
    // The bare pattern with as many requests in flight as the monitor keeps, and the fetch's ratio to it.
    std::vector<double> deepBareRates, fetchToDeepBare;
    std::vector<double> clientCpuMs, clientSystemMs, serverCpuMs, serverSystemMs;
    // Scheduler counts: time on a CPU and waiting for one, of the fetch (editor, server) and of
    // the bare pattern (this process, the child).
    std::vector<double> clientRunMs, serverRunMs, clientWaitMs, serverWaitMs, bareRunMs, bareChildRunMs, bareWaitMs,
        bareChildWaitMs;
    // Context switches per reply: the editor's and the server's in the fetch, this process's and
    // the child's in the bare pattern (voluntary, involuntary).
    std::vector<double> clientVol, clientInvol, serverVol, serverInvol, bareVol, bareInvol, bareChildVol, bareChildInvol;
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
        double clientWait = 0, serverWait = 0;
        const double clientRun = RunSecondsOf(0, &clientWait);
        const double serverRun = RunSecondsOf(session.server->pid, &serverWait);
        long long cv0, ci0, sv0, si0, cv1, ci1, sv1, si1;
        SwitchesOf(0, cv0, ci0);
        SwitchesOf(session.server->pid, sv0, si0);
        auto start = std::chrono::steady_clock::now();
        const bool all = monitor.RunProcess();
        SwitchesOf(0, cv1, ci1);
        SwitchesOf(session.server->pid, sv1, si1);
        const double replies = static_cast<double>(std::max(1L, monitor.GetRequestsSent()));
        gResults.clientVol.push_back(static_cast<double>(cv1 - cv0) / replies);
        gResults.clientInvol.push_back(static_cast<double>(ci1 - ci0) / replies);
        gResults.serverVol.push_back(static_cast<double>(sv1 - sv0) / replies);
        gResults.serverInvol.push_back(static_cast<double>(si1 - si0) / replies);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double clientWaitAfter = 0, serverWaitAfter = 0;
        gResults.clientRunMs.push_back((RunSecondsOf(0, &clientWaitAfter) - clientRun) * 1000);
        gResults.serverRunMs.push_back((RunSecondsOf(session.server->pid, &serverWaitAfter) - serverRun) * 1000);
        gResults.clientWaitMs.push_back((clientWaitAfter - clientWait) * 1000);
        gResults.serverWaitMs.push_back((serverWaitAfter - serverWait) * 1000);
        gResults.clientCpuMs.push_back((CpuSecondsOf(0, &clientSystemAfter) - clientCpu) * 1000);
        gResults.serverCpuMs.push_back((CpuSecondsOf(session.server->pid, &serverSystemAfter) - serverCpu) * 1000);
        gResults.clientSystemMs.push_back((clientSystemAfter - clientSystem) * 1000);
        gResults.serverSystemMs.push_back((serverSystemAfter - serverSystem) * 1000);
        if (!all || seen.lines != kFetchLines) {
            state.SkipWithError("not every line arrived");
            return;
        }
        if (std::getenv("LINEFETCH_BENCH_FETCH_ONLY")) {
            // For profiling the fetch alone: no yardsticks.
            state.SetIterationTime(seconds);
            gResults.fetchRates.push_back(static_cast<double>(seen.bytes) / seconds / 1e6);
            continue;
        }
        const double rawSeconds = raw.Copy(seen.bytes);
        const double rawNoDelaySeconds = raw.Copy(seen.bytes, true);
        double bareWait = 0, bareChildWait = 0, bareWaitAfter = 0, bareChildWaitAfter = 0;
        const double bareRun = RunSecondsOf(0, &bareWait);
        const double bareChildRun = RunSecondsOf(raw.Child(), &bareChildWait);
        long long bv0, bi0, bcv0, bci0, bv1, bi1, bcv1, bci1;
        SwitchesOf(0, bv0, bi0);
        SwitchesOf(raw.Child(), bcv0, bci0);
        const double bareSeconds = raw.RequestReply(seen.bytes);
        SwitchesOf(0, bv1, bi1);
        SwitchesOf(raw.Child(), bcv1, bci1);
        const double bareReplies = static_cast<double>((seen.bytes + TRawLoopback::kWriteBytes - 1) / TRawLoopback::kWriteBytes);
        gResults.bareVol.push_back(static_cast<double>(bv1 - bv0) / bareReplies);
        gResults.bareInvol.push_back(static_cast<double>(bi1 - bi0) / bareReplies);
        gResults.bareChildVol.push_back(static_cast<double>(bcv1 - bcv0) / bareReplies);
        gResults.bareChildInvol.push_back(static_cast<double>(bci1 - bci0) / bareReplies);
        gResults.bareRunMs.push_back((RunSecondsOf(0, &bareWaitAfter) - bareRun) * 1000);
        gResults.bareChildRunMs.push_back((RunSecondsOf(raw.Child(), &bareChildWaitAfter) - bareChildRun) * 1000);
        gResults.bareWaitMs.push_back((bareWaitAfter - bareWait) * 1000);
        gResults.bareChildWaitMs.push_back((bareChildWaitAfter - bareChildWait) * 1000);
        const double deepBareSeconds = raw.RequestReply(seen.bytes, kLineFetchRequestsInFlight);
        if (rawSeconds <= 0 || rawNoDelaySeconds <= 0 || bareSeconds <= 0 || deepBareSeconds <= 0) {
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
        gResults.deepBareRates.push_back(static_cast<double>(seen.bytes) / deepBareSeconds / 1e6);
        gResults.fetchToDeepBare.push_back(deepBareSeconds / seconds);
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
    auto spread = [](const std::vector<double>& v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", Median(v), *std::min_element(v.begin(), v.end()),
                      *std::max_element(v.begin(), v.end()));
        return std::string(text);
    };
    if (!gResults.ratios.empty())
        std::printf("\nline fetch through the monitor: %.1f MB/s (%ld requests); raw loopback copy: %.1f MB/s; "
                    "ratio %s (median of %zu rounds [range]; target at least 0.5)\n"
                    "raw loopback copy with TCP_NODELAY on both ends: %.1f MB/s\n"
                    "bare requests and 12 KB replies, %d in flight as the monitor keeps them: %.1f MB/s\n"
                    "line fetch to the bare pattern with %d in flight: %s (rounds' ratios [range]; target at least 0.8)\n"
                    "bare requests and 12 KB replies, two in flight: %.1f MB/s; ratio to the raw copy %.2f; "
                    "line fetch to it: %s\n"
                    "CPU time of one fetch: editor %.0f ms (system %.0f), server %.0f ms (system %.0f)\n",
                    Median(gResults.fetchRates), gResults.requests, Median(gResults.rawRates), spread(gResults.ratios).c_str(),
                    gResults.ratios.size(), Median(gResults.rawNoDelayRates), kLineFetchRequestsInFlight,
                    Median(gResults.deepBareRates), kLineFetchRequestsInFlight, spread(gResults.fetchToDeepBare).c_str(),
                    Median(gResults.bareRates), Median(gResults.bareRatios), spread(gResults.fetchToBare).c_str(),
                    Median(gResults.clientCpuMs), Median(gResults.clientSystemMs), Median(gResults.serverCpuMs),
                    Median(gResults.serverSystemMs));
    if (!gResults.fetchRates.empty() && !gResults.deepBareRates.empty()) {
        const double fetchBest = *std::max_element(gResults.fetchRates.begin(), gResults.fetchRates.end());
        const double bareBest = *std::max_element(gResults.deepBareRates.begin(), gResults.deepBareRates.end());
        std::printf("fastest round: line fetch %.1f MB/s, bare pattern (four in flight) %.1f MB/s (best to best %.2f)\n", fetchBest, bareBest,
                    fetchBest / bareBest);
    }
    if (!gResults.clientRunMs.empty())
        std::printf("on a CPU (waiting for one) in the fetch: editor %.1f ms (%.1f), server %.1f ms (%.1f); "
                    "in the bare pattern: this process %.1f ms (%.1f), its peer %.1f ms (%.1f)\n",
                    Median(gResults.clientRunMs), Median(gResults.clientWaitMs), Median(gResults.serverRunMs),
                    Median(gResults.serverWaitMs), Median(gResults.bareRunMs), Median(gResults.bareWaitMs),
                    Median(gResults.bareChildRunMs), Median(gResults.bareChildWaitMs));
    if (!gResults.clientVol.empty())
        std::printf("context switches per reply, waiting/taken: editor %.2f/%.2f, server %.2f/%.2f; "
                    "bare pattern: this process %.2f/%.2f, its peer %.2f/%.2f\n",
                    Median(gResults.clientVol), Median(gResults.clientInvol), Median(gResults.serverVol),
                    Median(gResults.serverInvol), Median(gResults.bareVol), Median(gResults.bareInvol),
                    Median(gResults.bareChildVol), Median(gResults.bareChildInvol));
    gSession.reset();
    benchmark::Shutdown();
    return 0;
}
