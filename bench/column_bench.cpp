// The column engine on long lines: entab, detab and a detabbed cut.
#include "text/colmunge.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned char> EveryEight()
{
    // Column c is bit 0x80 >> (c & 7) of byte c >> 3, so column 8 sets the top bit of byte 1. The
    // 1022 bytes cover columns 0 to 8175; kColumnMungerColumns must not exceed 8176.
    std::vector<unsigned char> bits(1022, 0);
    for (long c = 8; c < kColumnMungerColumns; c += 8)
        bits[c >> 3] |= static_cast<unsigned char>(0x80 >> (c & 7));
    return bits;
}

// A line of `length` bytes: words separated by runs of spaces.
std::string SpacedLine(long length)
{
    std::string s;
    while (static_cast<long>(s.size()) < length) {
        s += "word";
        // The gap follows from the length so far, 1 to 11 spaces: 5 after the first word (size 4),
        // 3 after the second (size 13).
        s += std::string(static_cast<size_t>(1 + s.size() % 11), ' ');
    }
    // The last round can overshoot, so the cut may fall inside a word.
    s.resize(static_cast<size_t>(length));
    return s;
}

// The same kind of line with TABs between the words.
std::string TabbedLine(long length)
{
    std::string s;
    while (static_cast<long>(s.size()) < length) {
        s += "word";
        // Only the first gap is a bare TAB (size 4); later sizes are 9, 15, 21 and so on, all
        // multiples of 3.
        s += (s.size() % 3) ? "\t" : " \t";
    }
    s.resize(static_cast<size_t>(length));
    return s;
}

void Run(benchmark::State& state, int op, const std::string& line, long first = 0, long last = 0)
{
    static const std::vector<unsigned char> stops = EveryEight();
    std::vector<char> out(static_cast<size_t>(kColumnMungerColumns));
    for (auto _ : state) {
        // Passed by address, so each pass sets it back to the full buffer size.
        long length = static_cast<long>(out.size());
        int result = ColumnMunger(op, stops.data(), kColumnMungerColumns, 0, out.data(), &length, nullptr, nullptr,
                                  line.data(), static_cast<long>(line.size()), first, last, nullptr, 0, 0, 0);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts input bytes, not the widened output.
    state.SetBytesProcessed(state.iterations() * static_cast<long>(line.size()));
}

void BM_Entab(benchmark::State& state) { Run(state, kcmEntab, SpacedLine(state.range(0))); }
BENCHMARK(BM_Entab)->Arg(80)->Arg(1000)->Arg(8000);

// An argument of 8000 gives a 2666-byte line.
void BM_Detab(benchmark::State& state) { Run(state, kcmDetab, TabbedLine(state.range(0) / 3)); }
BENCHMARK(BM_Detab)->Arg(80)->Arg(1000)->Arg(8000);

void BM_ExtractDetabbed(benchmark::State& state)
{
    std::string line = TabbedLine(state.range(0) / 3);
    Run(state, kcmExtractDetabbed, line, 10, state.range(0) - 10);
}
BENCHMARK(BM_ExtractDetabbed)->Arg(1000)->Arg(8000);

}  // namespace
