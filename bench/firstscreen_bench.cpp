// Opening a host file served by yarlo-hostd until its first screen of lines is in the cache and
// drawn in a document window, for a small and a very large file. Reports the client's resident
// memory after the open (the server is a process of its own), and the first (cold) open apart
// from the mean of the later (warm) ones: the first pays for the server's and the client's first
// touches of the file and of their own tables, which the benchmark's mean over all would blur.
#include "bench/hostbench.h"

#include "app/mainfrm.h"
#include "view/docwindow.h"
#include "view/tarnevw.h"

#include <QApplication>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

using namespace conntest;
using hostbench::CloseOnHost;

namespace {

// Resident memory of this process, kB.
long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        std::getline(status, key);
    }
    return 0;
}

// A served file of `lines` COBOL lines, written straight into the server's folder.
std::unique_ptr<THostd> ServeLines(long lines)
{
    auto server = std::make_unique<THostd>("firstscreen-bench-");
    server->ServeAnn(false);
    {
        std::FILE* out = std::fopen((server->root + "/home/ann/big.cbl").c_str(), "w");
        for (long i = 1; out && i <= lines; ++i)
            std::fprintf(out, "%06ld     MOVE %ld TO COUNTER.\n", i % 1000000, i);
        if (out)
            std::fclose(out);
    }
    server->Launch({"--hpux"});
    return server;
}

void BM_OpenToFirstScreen(benchmark::State& state)
{
    const long lines = state.range(0);
    ResetApplication();
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    TBoxRecorder boxes;
    auto server = ServeLines(lines);
    if (server->port <= 0 || !LogInAndWait(server->port, false)) {
        state.SkipWithError("the server did not come up");
        return;
    }
    auto* frame = new CMainFrame;
    frame->LoadFrame(0, WS_OVERLAPPEDWINDOW);
    CWnd* savedMain = GetTarnvaleApp().m_pMainWnd;
    GetTarnvaleApp().m_pMainWnd = frame;
    frame->GetWidget()->resize(900, 600);
    TRemoteTemplateSwap hostDocs;
    hostDocs.Install();
    const long before = ResidentKb();
    long after = before;
    double coldMs = 0, warmMs = 0;
    long opens = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        CTarnvaleDoc* document = hostDocs.Open("/home/ann/big.cbl");
        // A large file takes the server a while to open: wait up to ten minutes.
        bool shown = document && PumpMessagesUntil(
                                     [&] { return !hostDocs.Alive(document) || document->GetDocState() == kdsOpenOnRemote; },
                                     600000) &&
                     hostDocs.Alive(document);
        CTarnvaleView* view = nullptr;
        if (shown) {
            POSITION pos = document->GetFirstViewPosition();
            view = dynamic_cast<CTarnvaleView*>(document->GetNextView(pos));
            QWidget* window = view && view->GetParentFrame() ? view->GetParentFrame()->GetWidget() : nullptr;
            shown = window && PumpMessagesUntil(
                                  [&] {
                                      window->grab();   // a paint asks for the rows shown
                                      for (long line = 0; line < std::max(1L, view->fScreenLineCount); ++line)
                                          if (!document->GetLineReference(line))
                                              return false;
                                      return true;
                                  },
                                  600000);
        }
        if (!shown) {
            state.SkipWithError("the first screen did not arrive");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (opens++ == 0)
            coldMs = ms;
        else
            warmMs += ms;
        after = ResidentKb();
        state.PauseTiming();
        // Closed on the host, which gives the file's handle back.
        if (!CloseOnHost(hostDocs, document, 60000)) {
            state.SkipWithError("the document did not close");
            break;
        }
        PumpMessagesUntil([] { return false; }, 50);
        state.ResumeTiming();
    }
    state.counters["cold_open_ms"] = coldMs;
    if (opens > 1)
        state.counters["warm_open_mean_ms"] = warmMs / static_cast<double>(opens - 1);
    state.counters["client_rss_kb"] = static_cast<double>(after);
    state.counters["client_rss_growth_kb"] = static_cast<double>(after - before);
    hostDocs.Restore();
    GetTarnvaleApp().m_pMainWnd = savedMain;
    GetTarnvaleApp().fExiting = TRUE;
    frame->DestroyWindow();
    GetTarnvaleApp().fExiting = FALSE;
    ResetApplication();
    WSACleanup();
}

BENCHMARK(BM_OpenToFirstScreen)->Arg(1000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
