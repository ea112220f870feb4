// The first open of a local file in a fresh process, as the program does it when a person opens
// the file: the local editor reads the file and builds its line index. Prints the wall and the
// process CPU time of the open alone, in milliseconds, and the line count:
//
//   startup_firstopen FILE      ->  "<wall ms> <cpu ms> <lines>"
//
// bench/compare_startup.sh runs it once per sample, beside `wc -l` on the same file, and once on
// an empty file to take the process's own start and exit off.
// FIRSTOPEN_SCAN=128 makes the open find the line ends with the 128-bit operations every
// processor of the kind has, instead of the widest the processor offers; FIRSTOPEN_READ=mapped
// reads the file through a mapping instead of copied out piece by piece.
// With FIRSTOPEN_DETAIL set in the environment it also prints the user and system time and the
// page faults of the open to standard error.
#include "text/localfed.h"

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

// Reaches the editor's choice of scan width.
struct TScanChoice : TLocalFileEditor {
    static void Narrow() { sWideComparesAllowed = false; }
    static void Mapped() { sMappingAllowed = true; }
};

double Milliseconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    if (const char* scan = std::getenv("FIRSTOPEN_SCAN"); scan && std::strcmp(scan, "128") == 0)
        TScanChoice::Narrow();
    if (const char* reading = std::getenv("FIRSTOPEN_READ"); reading && std::strcmp(reading, "mapped") == 0)
        TScanChoice::Mapped();
    auto* editor = new TLocalFileEditor(8172);
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const double wall = Milliseconds(CLOCK_MONOTONIC);
    const double cpu = Milliseconds(CLOCK_PROCESS_CPUTIME_ID);
    const TLocalEditError error = editor->OpenFile(argv[1], kLocalReadWrite);
    const double cpuUsed = Milliseconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    const double wallUsed = Milliseconds(CLOCK_MONOTONIC) - wall;
    if (std::getenv("FIRSTOPEN_DETAIL")) {
        rusage after {};
        getrusage(RUSAGE_SELF, &after);
        auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
        std::fprintf(stderr, "user %.1f sys %.1f minflt %ld\n", ms(after.ru_utime) - ms(before.ru_utime),
                     ms(after.ru_stime) - ms(before.ru_stime), after.ru_minflt - before.ru_minflt);
    }
    if (error.IsError()) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("%.3f %.3f %ld\n", wallUsed, cpuUsed, static_cast<long>(editor->GetCurrentLineCount()));
    editor->CloseFile();
    delete editor;
    return 0;
}
