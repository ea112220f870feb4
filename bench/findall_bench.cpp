// Find All of a literal on a 1,000,000-line host file through yarlo-hostd, as a person asks for it
// on an open host document (the find-all monitor sends the request and takes the replies until
// the host says the list is complete), beside `grep -c` of the same file as a process, less the
// median of `grep -c` of an empty file, run just before it in each round: 1,004 lines hold the
// literal. Each round runs the find-all and grep in turns whose order swaps every round,
// case-sensitive and case-blind (`grep -ci`). Prints each side's median, the median of the rounds' ratios with their range
// (goal <= 2), and the processor time the editor and the server spent on one find-all (the
// editor's part: goal under a quarter of the round trip).
//
//   findall_bench [ROUNDS]   (default 7)
#include "bench/hostbench.h"

#include "documents/cmdsearch.h"
#include "script/scriptrecord.h"

#include <QApplication>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hostbench;

namespace {

constexpr long kLines = 1000000;
constexpr char kLiteral[] = "ZEBRAFISH";

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Lines of 40 bytes as the other host benchmarks write them; one in 996 holds the literal.
void WriteFindFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    for (long i = 0; i < kLines; ++i)
        std::fprintf(f, i % 996 == 20 ? "%09ld the quick ZEBRAFISH jumps ove\n" : "%09ld the quick brown fox jumps over\n", i);
    std::fclose(f);
}

// Wall ms of one run of a program to its end, its output read through a pipe (grep stops at the
// first match when its output is /dev/null); -1 when it failed.
double ProcessMs(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const auto start = TClock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    char buffer[256];
    while (spawned == 0 && read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    close(pipeFds[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    return Ms(TClock::now() - start);
}

// This process's processor time, in seconds.
double OwnCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The lines of the first file of a find-all result.
int FoundLines(const CScriptRecord* result)
{
    const CScriptRecordItem* file = result && result->GetCount() > 0 ? result->GetAt(0) : nullptr;
    const CScriptRecord* record = file && file->fType == kSymRecord ? file->fValue.fRecord : nullptr;
    const CScriptRecordItem* lines = record ? record->GetAt("Lines") : nullptr;
    return lines && lines->fType == kSymRecord && lines->fValue.fRecord ? lines->fValue.fRecord->GetCount() : -1;
}

struct TSide {
    std::vector<double> findAll, grep, grepEmpty, ratios, editorCpu, serverCpu;
};

void Print(const char* label, const char* peer, TSide& s)
{
    std::printf("%-22s %8.1f ms   %-10s %8.1f ms   ratio %.2f [%.2f-%.2f] (goal <= 2)   editor cpu %.1f ms (%.2f of the round trip; "
                "goal < 0.25), server cpu %.1f ms\n",
                label, Median(s.findAll), peer, Median(s.grep), Median(s.ratios), *std::min_element(s.ratios.begin(), s.ratios.end()),
                *std::max_element(s.ratios.begin(), s.ratios.end()), Median(s.editorCpu), Median(s.editorCpu) / Median(s.findAll),
                Median(s.serverCpu));
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // The monitor's window runs its own loop; any message box is a failure of the run.
    bool boxed = false;
    SetModalResponder([&](const TModalRequest& r) {
        if (r.kind == TModalRequest::Dialog && r.run)
            return r.run();
        std::fprintf(stderr, "findall_bench: message box: %s\n", r.text.GetString());
        boxed = true;
        return IDOK;
    });
    THostBenchSession session("findall-bench-", {}, {"--max-lines", "2000000"});
    const std::string folder = session.server->root + "/home/ann/";
    WriteFindFile(folder + "find.txt");
    std::fclose(std::fopen((folder + "empty.txt").c_str(), "wb"));
    CTarnvaleDoc* document = session.OpenAndWait("find.txt");
    if (!document || document->GetLineCount() != kLines) {
        std::fprintf(stderr, "findall_bench: the host file did not open\n");
        return 1;
    }
    TSide sides[2];
    for (int round = 0; round < rounds && !boxed; ++round) {
        for (int blind = 0; blind < 2; ++blind) {
            TSide& s = sides[blind];
            double findAll = 0, grep = 0, editorCpu = 0, serverCpu = 0;
            for (int k = 0; k < 2; ++k) {
                if ((k + round) % 2 == 0) {
                    TEditorFindAllCommand command(document);
                    command.fSearchText = kLiteral;
                    command.fIgnoreCase = blind;
                    command.fFirstLine = 0;
                    command.fLastLine = document->GetLineCount() - 1;
                    const double editorBefore = OwnCpuSeconds(), serverBefore = CpuSecondsOf(session.server->pid);
                    const auto start = TClock::now();
                    command.DoIt();
                    std::unique_ptr<CScriptRecord> result(document->TakeFindAllResult());
                    findAll = Ms(TClock::now() - start);
                    editorCpu = (OwnCpuSeconds() - editorBefore) * 1000;
                    serverCpu = (CpuSecondsOf(session.server->pid) - serverBefore) * 1000;
                    if (FoundLines(result.get()) != 1004) {
                        std::fprintf(stderr, "findall_bench: the find-all found %d lines, not 1004\n", FoundLines(result.get()));
                        return 1;
                    }
                } else {
                    const std::string option = blind ? "-ci" : "-c";
                    const double base = ProcessMs({"grep", option, kLiteral, folder + "empty.txt"});
                    const double full = ProcessMs({"grep", option, kLiteral, folder + "find.txt"});
                    if (base < 0 || full < 0) {
                        std::fprintf(stderr, "findall_bench: grep failed\n");
                        return 1;
                    }
                    s.grepEmpty.push_back(base);
                    grep = full;
                }
            }
            s.findAll.push_back(findAll);
            s.grep.push_back(grep);   // the whole process until the rounds are over
            s.editorCpu.push_back(editorCpu);
            s.serverCpu.push_back(serverCpu);
        }
    }
    if (boxed)
        return 1;
    // Each round's grep less the median start of grep on the empty file (less it in the same round
    // would let one slow start of the empty grep make a round's ratio nonsense on a busy machine).
    for (TSide& s : sides) {
        const double start = Median(s.grepEmpty);
        for (size_t r = 0; r < s.grep.size(); ++r) {
            s.grep[r] = std::max(s.grep[r] - start, 0.01);
            s.ratios.push_back(s.findAll[r] / s.grep[r]);
        }
    }
    std::printf("find all of a literal, %ld lines, 1004 found, medians of %d rounds:\n", kLines, rounds);
    Print("find all", "grep -c", sides[0]);
    Print("find all, case-blind", "grep -ci", sides[1]);
    return 0;
}
