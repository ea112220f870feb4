#include "platform/core/startheap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCannotReady = 3;

// The exit code of body run in a child process of its own (its heap a copy of this one's).
int InChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

long MinorFaults()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Allocates in 1 KB blocks, and writes, what the heap has free and `beyond` more (so at least
// that much is memory the process never touched), after readying the heap when asked; exits 0
// when the faults taken meet `check`.
int AllocateBeyondFree(size_t beyond, bool ready, const std::function<bool(long)>& check)
{
    const size_t total = mallinfo2().fordblks + beyond;
    std::vector<char*> blocks(total / 1024 + 1);
    if (ready && !ReadyStartUpHeap(total + 256 * 1024))
        return kCannotReady;
    const long before = MinorFaults();
    for (char*& block : blocks) {
        block = static_cast<char*>(std::malloc(1024));
        std::memset(block, 1, 1024);
    }
    const long faults = MinorFaults() - before;
    std::fprintf(stderr, "%zu KB in 1 KB blocks, %s: %ld page faults\n", total / 1024,
                 ready ? "heap readied" : "as it comes", faults);
    for (char* block : blocks)
        std::free(block);
    return check(faults) ? 0 : 1;
}

} // namespace

TEST(StartUpHeap, AllocationsInTheReadiedHeapTakeNoPageFaults)
{
    constexpr size_t kBeyond = 768 * 1024;   // 192 pages never touched before
    const int readied = InChild([] { return AllocateBeyondFree(kBeyond, true, [](long faults) { return faults < 24; }); });
    if (readied == kCannotReady)
        GTEST_SKIP() << "this build's allocator or this system cannot ready the heap";
    EXPECT_EQ(readied, 0) << "allocations in the readied heap took page faults";
    // The same allocations without it fault page by page: the measure sees them.
    EXPECT_EQ(InChild([] { return AllocateBeyondFree(kBeyond, false, [](long faults) { return faults >= 150; }); }), 0);
}

TEST(StartUpHeap, ReadiesOnceAndTheHeapServesEverySizeAfterwards)
{
    const int result = InChild([] {
        if (!ReadyStartUpHeap(512 * 1024))
            return kCannotReady;
        if (ReadyStartUpHeap(512 * 1024))
            return 1;   // a second time changes nothing
        std::vector<std::vector<unsigned char>> kept;
        for (size_t size : {1u, 24u, 1000u, 5000u, 70000u, 200000u, 3u << 20}) {
            for (int i = 0; i < 8; ++i) {
                kept.emplace_back(size, static_cast<unsigned char>(i));
                if (kept.back().back() != static_cast<unsigned char>(i))
                    return 2;
            }
        }
        kept.erase(kept.begin(), kept.begin() + 20);
        kept.shrink_to_fit();
        for (int i = 0; i < 100; ++i)
            kept.emplace_back(300u * static_cast<unsigned>(i + 1), 7);
        return 0;
    });
    if (result == kCannotReady)
        GTEST_SKIP() << "this build's allocator or this system cannot ready the heap";
    EXPECT_EQ(result, 0);
    // Sizes that cannot be readied are refused.
    EXPECT_FALSE(ReadyStartUpHeap(0));
    EXPECT_FALSE(ReadyStartUpHeap(100u << 20));
}
