// Runs one fuzz target once over every file of a seed folder (and of any folders or files given):
//   fuzz_replay TARGET SEEDS...
#include "fuzz/replay_targets.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using TRun = int (*)(const uint8_t* data, size_t size);

// Reads the whole file in binary mode, so line-end bytes reach the target unchanged. A file that
// cannot be opened yields no bytes and still runs and counts as an empty input.
void RunFile(TRun run, const std::filesystem::path& p, int& count)
{
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++count;
}

} // namespace

int main(int argc, char** argv)
{
    // Stays null when no target is named or the name is not in the table, which leads to the usage
    // text and exit code 2.
    TRun run = nullptr;
    if (argc >= 2)
        for (const TFuzzTarget* t = kFuzzTargets; t->name; ++t)
            if (std::strcmp(t->name, argv[1]) == 0)
                run = t->run;
    if (!run) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET SEEDS...\ntargets:");
        for (const TFuzzTarget* t = kFuzzTargets; t->name; ++t)
            std::fprintf(stderr, " %s", t->name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    int count = 0;
    // The empty input runs first, with a null pointer and outside the count, so a target must not
    // read data before checking size.
    run(nullptr, 0);
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file())
                    RunFile(run, e.path(), count);
        } else if (std::filesystem::exists(p)) {
            RunFile(run, p, count);
        } else {
            // A missing path ends the run at once: earlier seeds have been replayed, later ones
            // are not, and no total is printed.
            std::fprintf(stderr, "no such seed file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
