// A long batch job: the real program, `tarnvale -n -r loop.ksl -q` offscreen, runs one script that
// opens a host file of LINES lines on yarlo-hostd, replaces its first line with the turn's number,
// inserts a line, finds a line, deletes the inserted line, saves and closes it, TURNS times. The
// saved first line says how far the run is: the time of each turn over an early range and over
// the last third of the turns, and the growth of the program's anonymous resident memory
// (RssAnon) from early turns to the last, divided by the turns between, is what a turn costs and
// keeps:
//
//   long-job 3000 turns of a 200-line host file
//     turns 500-1000: 28.1 ms a turn
//     turns 2000-3000: 28.3 ms a turn (1.01 times turns 500-1000)
//     RssAnon least over turns 50-1499: 5800 KB, over turns 1500-3000: 5850 KB: +0.03 KB a turn
//
//   longjob_bench [--turns N] [--lines N]      (defaults: 3000 turns, 200 lines)
//
// The ranges scale with the turns (a sixth to a third, the last third; memory from a sixtieth to
// a half against the second half). Pin it to quiet cores (taskset -c 2,3).
// A run that does not end with exit code 0 is reported with its standard error and status 1.
#include "host/hostdfixture.h"
#include "tests/programrun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef TARNVALE_BINARY_DIR
#define TARNVALE_BINARY_DIR ""
#endif

namespace {

// A generous limit: a run that takes longer is reported as a failure, never measured.
constexpr int kRunLimitSeconds = 3600;

using Clock = std::chrono::steady_clock;

// A moment of the run: the turn the host file showed, when it was first seen, and the memory then.
struct TMark {
    int wanted = 0;
    int turn = 0;
    Clock::time_point when;
    long rssAnonKb = -1;
};

long RssAnonKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long kb = -1;
    while (status >> key) {
        if (key == "RssAnon:")
            status >> kb;
        std::string rest;
        std::getline(status, rest);
    }
    return kb;
}

// The turn the saved host file names in its first line ("turn N"), 0 when none yet.
int SavedTurn(const std::string& path)
{
    std::ifstream file(path);
    std::string first;
    std::getline(file, first);
    return first.rfind("turn ", 0) == 0 ? std::atoi(first.c_str() + 5) : 0;
}

double MsPerTurn(const TMark& from, const TMark& to)
{
    return std::chrono::duration<double, std::milli>(to.when - from.when).count() / (to.turn - from.turn);
}

} // namespace

int main(int argc, char** argv)
{
    int turns = 3000;
    int lines = 200;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--turns") == 0 && i + 1 < argc) {
            turns = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--lines") == 0 && i + 1 < argc) {
            lines = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--turns N] [--lines N]\n", argv[0]);
            return 2;
        }
    }
    if (turns < 60 || lines < 3) {
        std::fprintf(stderr, "%s: at least 60 turns and 3 lines\n", argv[0]);
        return 2;
    }
    // A fixed threshold for the allocator's own mappings: a large picture freed goes back to the
    // system at once instead of staying in the heap for a while, which would show as a megabyte
    // or two more or less in RssAnon, depending on the moment.
    setenv("MALLOC_MMAP_THRESHOLD_", "131072", 1);
    if (std::getenv("TARNVALE_BINARY_DIR") == nullptr)
        setenv("TARNVALE_BINARY_DIR", TARNVALE_BINARY_DIR, 1);
    if (programrun::ProgramPath().empty()) {
        std::fprintf(stderr, "%s: the tarnvale program was not built\n", argv[0]);
        return 1;
    }

    conntest::THostd server("longjob-bench-");
    server.ServeAnn(false);
    const std::string hostFile = server.root + "/home/ann/file.txt";
    server.AddFile("/home/ann/file.txt", conntest::Joined(conntest::Numbered(lines)));
    if (!server.Launch({"--hpux"})) {
        std::fprintf(stderr, "%s: yarlo-hostd did not start\n", argv[0]);
        return 1;
    }

    TTempFolder files("longjob-bench-");
    const std::string script = files.Path() + "/loop.ksl";
    std::ofstream(script)
        << "t = YARLO.newconnectiontemplate(Name: \"hostd\", Host: \"127.0.0.1\", LogonInformation: "
           "{ConnectionType: \"Unix\", UserName: \"ann\", Password: \"secret\", InitialDirectory: \"\"});\n"
           "WITH TIMEOUT 60\n"
           "  REPEAT FOR i FROM 1 TO "
        << turns
        << "\n"
           "    f = YARLO.open(\"/home/ann/file.txt\", \"hostd\");\n"
           "    x = f.Replace(Line: 1, Text: \"turn \" + STRING(i));\n"
           "    x = f.Insert({\"an inserted line\", \"\"}, {Line: 2, Column: 1});\n"
           "    x = f.Find(String: \"line "
        << lines / 2
        << "\", StartAtTop: 1);\n"
           "    x = f.Delete(StartLine: 2, EndLine: 2);\n"
           "    x = f.Save();\n"
           "    x = f.Close();\n"
           "  ENDREPEAT\n"
           "ENDWITH\n";

    programrun::TRunOptions options;
    options.reportState = false;
    options.errorsToFile = true;
    programrun::TProgramRun run({"-n", "-r", script, "-q"},
                                "[Tip]\nStartUp=1\n[TarnvaleDefaults]\nServerPort=" + std::to_string(server.port) + "\n",
                                options);

    std::vector<TMark> marks(5);
    const int wanted[] = {turns / 60, turns / 6, turns / 3, turns - turns / 3, turns};
    for (size_t i = 0; i < marks.size(); ++i)
        marks[i].wanted = wanted[i];
    size_t next = 0;
    TMark last;   // the last turn seen while the program still ran, with its memory
    std::vector<std::pair<int, long>> samples;   // (turn, RssAnon KB) at each turn seen
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(kRunLimitSeconds);
    while (!run.Ended() && Clock::now() < limit) {
        const int turn = SavedTurn(hostFile);
        const long rssAnonKb = turn > last.turn ? RssAnonKb(run.Pid()) : -1;
        if (rssAnonKb >= 0) {
            last.turn = turn;
            last.rssAnonKb = rssAnonKb;
            samples.push_back({turn, rssAnonKb});
        }
        while (next < marks.size() && turn >= marks[next].wanted) {
            marks[next].turn = turn;
            marks[next].when = Clock::now();
            marks[next].rssAnonKb = rssAnonKb;
            ++next;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!run.Ended()) {
        std::fprintf(stderr, "%s: the run did not end within %d s\n", argv[0], kRunLimitSeconds);
        return 1;
    }
    if (run.Outcome() != "exit 0" || next < marks.size() || marks[0].rssAnonKb < 0 || last.turn <= marks[3].turn) {
        std::fprintf(stderr, "%s: the run ended with %s at turn %d of %d\n%s", argv[0], run.Outcome().c_str(),
                     SavedTurn(hostFile), turns, run.Errors().c_str());
        return 1;
    }

    const double earlyMs = MsPerTurn(marks[1], marks[2]);
    const double lateMs = MsPerTurn(marks[3], marks[4]);
    std::printf("long-job %d turns of a %d-line host file\n", turns, lines);
    std::printf("  turns %d-%d: %.1f ms a turn\n", marks[1].turn, marks[2].turn, earlyMs);
    std::printf("  turns %d-%d: %.1f ms a turn (%.2f times turns %d-%d)\n", marks[3].turn, marks[4].turn, lateMs,
                lateMs / earlyMs, marks[1].turn, marks[2].turn);
    // The program frees some memory a while after its start (caches dropped when unused for a
    // time), sooner or later in turns as the machine is busy, and a window's pictures come and
    // go within each turn: the least seen over each half of the turns is compared. Memory that
    // grows with the turns is least at the start of each half.
    const auto least = [&](int from, int to) {
        long kb = -1;
        for (const auto& [turn, sample] : samples)
            if (turn >= from && turn < to && (kb < 0 || sample < kb))
                kb = sample;
        return kb;
    };
    const int firstFrom = marks[0].turn, secondFrom = turns / 2, lastTo = last.turn + 1;
    const long early = least(firstFrom, secondFrom);
    const long late = least(secondFrom, lastTo);
    if (early < 0 || late < 0) {
        std::fprintf(stderr, "%s: too few turns seen to measure the memory\n", argv[0]);
        return 1;
    }
    std::printf("  RssAnon least over turns %d-%d: %ld KB, over turns %d-%d: %ld KB: %+.2f KB a turn\n", firstFrom,
                secondFrom - 1, early, secondFrom, lastTo - 1, late,
                static_cast<double>(late - early) / (secondFrom - firstFrom));
    return 0;
}
