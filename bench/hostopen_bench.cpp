// Opening a host file through yarlo-hostd on loopback, as the editor does it: the time from the
// open request until the first screen of lines (40) is in the document's line cache, for a file
// of 1,000 lines and one of 10,000,000 lines opened by turns. The big file is made in a temporary
// folder when the run starts. Prints the first (cold) open of each file, the ratio of the two
// timed opens, and both processes' memory.
//
// The cold open of a big file is also taken in rounds (HOSTOPEN_COLD_ROUNDS, default 11): each
// round the big file is copied to a new name (not timed), so that the server has never read it,
// and its cold open to the first screen is timed beside `wc -l` of the same copy as a process,
// less `wc -l` of an empty file run just before it, the two in turns whose order swaps every
// round. Prints each side's median and the median of the rounds' ratios with their range.
//
// A second pair of benchmarks reads a whole 1,000,000-line file through the protocol, as the
// line-fetch path asks for it (12 KB replies), with one and with two requests in flight, next
// to a raw loopback copy of the same bytes; their rates are over wall time (the fetch waits for
// the server, which the benchmark's own CPU time would not show).
#include "bench/hostbench.h"

#include "documents/docservices.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <cstdio>
#include <memory>
#include <string>

using namespace hostbench;

namespace {

constexpr long kScreen = 40;
constexpr int kSmallLines = 1000;
constexpr int kBigLines = 10000000;
constexpr int kFetchLines = 1000000;

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The server with both files, the live connection and the document template, made once.
struct TWorld {
    THostBenchSession session{"hostopen-bench-",
                              {{"warmup.txt", kSmallLines},
                               {"small.txt", kSmallLines},
                               {"big.txt", kBigLines},
                               {"fetch.txt", kFetchLines}},
                              {"--max-lines", "20000000"}};
    std::unique_ptr<THostd>& server = session.server;
    TRemoteTemplateSwap& docs = session.docs;
    long serverBaseKb = 0;
    double coldMs[2] = {0, 0};
    long serverAfterBigKb = 0;

    TWorld()
    {
        long peak = 0;
        MemoryOf(server->pid, serverBaseKb, peak);
        // The editor's first document pays for its one-time set-up; it is not counted.
        OpenOnce("/home/ann/warmup.txt", nullptr);
        coldMs[0] = OpenOnce("/home/ann/small.txt", nullptr);
        coldMs[1] = OpenOnce("/home/ann/big.txt", &serverAfterBigKb);
    }

    // Opens the file, waits for the first screen, closes it on the host; the time to the first
    // screen, -1 when the file did not open or did not close. serverKb gets the server's memory
    // while the file is open.
    double OpenOnce(const std::string& path, long* serverKb)
    {
        auto start = TClock::now();
        CTarnvaleDoc* document = docs.Open(path);
        if (!docs.WaitUntilOpen(document))
            return -1;
        const long wanted = std::min<long>(document->GetLineCount(), kScreen);
        PumpMessagesUntil([&] { return document->GetLineReference(wanted - 1) != nullptr; }, 60000);
        double ms = Ms(TClock::now() - start);
        if (serverKb) {
            long peak = 0;
            MemoryOf(server->pid, *serverKb, peak);
        }
        if (!CloseOnHost(docs, document, 60000))
            return -1;
        return ms;
    }
};

// Made in main and gone before the application is.
std::unique_ptr<TWorld> gWorld;

// Wall ms of one run of a program to its end (its output to /dev/null); -1 when it failed.
double ProcessMs(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = TClock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return Ms(TClock::now() - start);
}

double MedianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The cold open of a never-read copy of the big file beside `wc -l` of the same copy, in rounds.
void ColdOpenBesideWc(TWorld& w)
{
    const char* asked = std::getenv("HOSTOPEN_COLD_ROUNDS");
    const int rounds = asked ? std::max(1, std::atoi(asked)) : 11;
    const std::string folder = w.server->root + "/home/ann/";
    const std::string empty = folder + "empty.txt";
    std::fclose(std::fopen(empty.c_str(), "wb"));
    std::vector<double> opens, counts, ratios;
    for (int round = 0; round < rounds; ++round) {
        const std::string name = "cold-" + std::to_string(round) + ".txt";
        if (ProcessMs({"cp", folder + "big.txt", folder + name}) < 0) {
            std::printf("cold open rounds: the copy of the big file failed\n");
            return;
        }
        double open = 0, count = 0;
        for (int k = 0; k < 2; ++k) {
            if ((k + round) % 2 == 0) {
                open = w.OpenOnce("/home/ann/" + name, nullptr);
            } else {
                const double base = ProcessMs({"wc", "-l", empty});
                const double full = ProcessMs({"wc", "-l", folder + name});
                count = base < 0 || full < 0 ? -1 : std::max(full - base, 0.01);
            }
        }
        std::remove((folder + name).c_str());
        if (open < 0 || count < 0) {
            std::printf("cold open rounds: the open or wc -l failed\n");
            return;
        }
        opens.push_back(open);
        counts.push_back(count);
        ratios.push_back(open / count);
    }
    std::printf("cold open of a never-read %d-line file to the first screen: %.1f ms; wc -l of the same file %.1f ms; "
                "ratio %.2f [%.2f-%.2f] (median of %d rounds [range]; goal <= 1.2)\n",
                kBigLines, MedianOf(opens), MedianOf(counts), MedianOf(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), rounds);
}

TWorld& World()
{
    return *gWorld;
}

double gTimed[2] = {0, 0};

// The small and the big file opened by turns (which of the two goes first alternates), so that
// both medians see the same machine load; an iteration's time is the pair's.
void BM_OpenToFirstScreen(benchmark::State& state)
{
    TWorld& w = World();
    const std::string paths[2] = {"/home/ann/small.txt", "/home/ann/big.txt"};
    std::vector<double> times[2];
    int turn = 0;
    for (auto _ : state) {
        double pair = 0;
        for (int k = 0; k < 2; ++k) {
            const int which = (turn + k) % 2;
            double ms = w.OpenOnce(paths[which], nullptr);
            if (ms < 0) {
                state.SkipWithError("the file did not open or did not close");
                return;
            }
            times[which].push_back(ms);
            pair += ms;
        }
        ++turn;
        state.SetIterationTime(pair / 1000.0);
    }
    for (int which = 0; which < 2; ++which) {
        std::sort(times[which].begin(), times[which].end());
        gTimed[which] = times[which].empty() ? 0 : times[which][times[which].size() / 2];
    }
    state.counters["small_median_ms"] = gTimed[0];
    state.counters["big_median_ms"] = gTimed[1];
    state.counters["ratio"] = gTimed[0] > 0 ? gTimed[1] / gTimed[0] : 0;
}
BENCHMARK(BM_OpenToFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// --- Whole-file fetch through the protocol -----------------------------------------------------

// A logged-in raw protocol socket with fetch.txt open; handle in handle.
int OpenFetchFile(std::string& handle, int& total)
{
    int fd = LogOnSocket(World().server->port, AnnLogonTags(false));
    if (fd < 0)
        return -1;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string body;
    ReadOneMessage(fd, body);   // server information
    std::string open = Framed(Tagged(txOpenFile, 7, {IntTag(tagOpenFlags, 1), TextTag(tagPathName, "fetch.txt")}));
    ::send(fd, open.data(), open.size(), MSG_NOSIGNAL);
    if (!ReadOneMessage(fd, body))
        return -1;
    TTaggedYarloPacket reply(body.data(), static_cast<int32_t>(body.size()));
    CString h;
    reply.RetrieveValue(tagFileHandle, &h);
    handle = h.str();
    int32_t count = 0;
    reply.RetrieveValue(tagTotalLines, &count);
    total = count;
    return fd;
}

// Reads every line with requests of at most 12 KB replies, keeping up to inFlight requests
// outstanding. A request after the first asks from the line where the one before it will end,
// which is known only when its reply arrives; with two in flight the second request of a pair
// asks for a fixed count of lines instead, as the line count of 12 KB is not known beforehand.
long long FetchAll(int fd, const std::string& handle, int total, int inFlight, int perRequest)
{
    long long bytes = 0;
    int next = 0, serial = 0, outstanding = 0;
    int asked = 0;   // first line not yet asked for
    auto ask = [&](int first, int count, bool limit) {
        std::vector<TTag> tags = {TextTag(tagFileHandle, handle), IntTag(tagFirstLine, first), IntTag(tagLineCount, count),
                                  IntTag(tagRequestSerial, ++serial)};
        if (limit)
            tags.push_back(IntTag(tagReplyWordLimit, 3072));
        std::string request = Framed(Tagged(txGetLines, 9, tags));
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        ++outstanding;
    };
    if (inFlight == 1) {
        while (next < total) {
            ask(next, total - next, true);
            std::string body;
            if (!ReadOneMessage(fd, body))
                return -1;
            --outstanding;
            TTaggedYarloPacket reply(body.data(), static_cast<int32_t>(body.size()));
            int32_t n = 0;
            reply.RetrieveValue(tagLineCount, &n);
            next += n;
            bytes += static_cast<long long>(body.size());
        }
        return bytes;
    }
    // Fixed ranges of perRequest lines, two outstanding.
    while (next < total) {
        while (outstanding < inFlight && asked < total) {
            int count = std::min(perRequest, total - asked);
            ask(asked, count, false);
            asked += count;
        }
        std::string body;
        if (!ReadOneMessage(fd, body))
            return -1;
        --outstanding;
        TTaggedYarloPacket reply(body.data(), static_cast<int32_t>(body.size()));
        int32_t n = 0;
        reply.RetrieveValue(tagLineCount, &n);
        next += n;
        bytes += static_cast<long long>(body.size());
    }
    return bytes;
}

void BM_FetchWholeFile(benchmark::State& state)
{
    std::string handle;
    int total = 0;
    int fd = OpenFetchFile(handle, total);
    if (fd < 0) {
        state.SkipWithError("no connection");
        return;
    }
    // About 12 KB of lines per reply, as the 12 KB limit gives.
    const int perRequest = 12288 / 48;
    long long bytes = 0;
    for (auto _ : state)
        bytes = FetchAll(fd, handle, total, static_cast<int>(state.range(0)), perRequest);
    ::close(fd);
    state.SetBytesProcessed(bytes * static_cast<long long>(state.iterations()));
    state.counters["in_flight"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FetchWholeFile)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same bytes copied raw over a loopback TCP connection in 12 KB writes.
void BM_RawLoopbackCopy(benchmark::State& state)
{
    TRawLoopback raw;
    // About what the fetch replies carry: each 40-byte line in an 8-byte entry header.
    const long long total = static_cast<long long>(kFetchLines) * 48;
    for (auto _ : state)
        raw.Copy(total);
    state.SetBytesProcessed(total * static_cast<long long>(state.iterations()));
}
BENCHMARK(BM_RawLoopbackCopy)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    SetModalResponder([](const TModalRequest&) { return IDOK; });
    gWorld = std::make_unique<TWorld>();
    TWorld& w = World();
    benchmark::RunSpecifiedBenchmarks();
    ColdOpenBesideWc(w);
    long clientKb = 0, clientPeakKb = 0, serverKb = 0, serverPeakKb = 0;
    MemoryOf(0, clientKb, clientPeakKb);
    MemoryOf(w.server->pid, serverKb, serverPeakKb);
    std::printf("\nfirst (cold: the server reads the file) open to the first screen: %d lines %.2f ms, %d lines %.2f ms\n", kSmallLines,
                w.coldMs[0], kBigLines, w.coldMs[1]);
    if (gTimed[0] > 0)
        std::printf("median open to the first screen: %d lines %.3f ms, %d lines %.3f ms, ratio %.2f\n", kSmallLines,
                    gTimed[0], kBigLines, gTimed[1], gTimed[1] / gTimed[0]);
    std::printf("server memory: %ld KB before the big file, %ld KB with it open (%.1f bytes a line), peak %ld KB\n",
                w.serverBaseKb, w.serverAfterBigKb,
                (w.serverAfterBigKb - w.serverBaseKb) * 1024.0 / kBigLines, serverPeakKb);
    std::printf("client memory: %ld KB, peak %ld KB\n", clientKb, clientPeakKb);
    gWorld.reset();
    benchmark::Shutdown();
    return 0;
}
