// Listing a large host directory through the stand-in host server, side by side with `ls -l` of
// the same folder: a folder of 100,000 files (generated once in the temporary folder, or the one
// named by DIRLIST_BENCH_DIR) is listed by the directory fetch (open or refresh, every line
// request answered in replies, all through the event loop) and sorted by name; `ls -l` is timed
// as a whole process on the same folder. Target: the fetch within 2 times `ls -l`.
#include "host/drectory.h"
#include "host/hostdfixture.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const int kFiles = 100000;

// The served root: ROOT/home/ann holds the files; made once.
std::string ServedRoot()
{
    const char* given = std::getenv("DIRLIST_BENCH_DIR");
    std::string root = given ? given : std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                           "/tarnvale-dirlist-bench";
    std::string folder = root + "/home/ann";
    std::string marker = root + "/.made";
    if (::access(marker.c_str(), F_OK) != 0) {
        std::system(("mkdir -p '" + folder + "'").c_str());
        for (int i = 0; i < kFiles; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/file-%06d-%s.txt", (i * 7919) % kFiles, i % 3 ? "data" : "src");
            int fd = ::open((folder + name).c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0) {
                if (i % 10 == 0)
                    (void)!::write(fd, "some text\n", 10);
                ::close(fd);
            }
        }
        conntest::WriteFile(marker, "");
    }
    return root;
}

// The server on that root, logged in once for the whole run.
struct TServed {
    TServed()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        std::string root = ServedRoot();
        std::string users = root + "/../tarnvale-dirlist-users";
        conntest::WriteFile(users, "hpux ann " + conntest::PasswordHash("secret") + " /home/ann\n");
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(YARLO_HOSTD_PATH, YARLO_HOSTD_PATH, "--root", root.c_str(), "--users", users.c_str(), "--port",
                    "0", "--hpux", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        if (line.rfind("listening on ", 0) == 0)
            connection = conntest::LogInAndWait(std::atoi(line.c_str() + 13));
        SetModalResponder([](const TModalRequest& r) { return r.run ? r.run() : IDOK; });
    }
    ~TServed()
    {
        delete connection;
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
    CKServerConnection* connection = nullptr;
};

TServed& Served()
{
    static TServed served;
    return served;
}

void BM_FetchAndSortListing(benchmark::State& state)
{
    CKServerConnection* c = Served().connection;
    if (!c) {
        state.SkipWithError("the server did not start");
        return;
    }
    long entries = 0;
    for (auto _ : state) {
        CGetRemoteDirectoryProcess fetch(c, "");
        fetch.RunProcess();
        std::unique_ptr<TRemoteDirectory> listing(fetch.GetDirectory());
        if (!listing) {
            state.SkipWithError("no listing");
            return;
        }
        listing->SortEntriesByName();
        entries = listing->GetFileCount();
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_FetchAndSortListing)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_LsLong(benchmark::State& state)
{
    std::string command = "ls -l '" + ServedRoot() + "/home/ann' > /dev/null";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_LsLong)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_SortListingByName(benchmark::State& state)
{
    CKServerConnection* c = Served().connection;
    if (!c) {
        state.SkipWithError("the server did not start");
        return;
    }
    CGetRemoteDirectoryProcess fetch(c, "");
    fetch.RunProcess();
    std::unique_ptr<TRemoteDirectory> listing(fetch.GetDirectory());
    for (auto _ : state) {
        listing->SetSortDirection(state.iterations() % 2 ? 1 : 2);
        listing->SortEntriesByName();
    }
}
BENCHMARK(BM_SortListingByName)->Unit(benchmark::kMillisecond);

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
