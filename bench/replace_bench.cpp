// Replace all in a local document: 1,000,000 lines of 80 bytes, one "A" in each, replaced by "B"
// and saved, the way `sed -i s/A/B/` rewrites the same file (bench/compare_replace.sh runs both
// side by side). Each repetition starts from a fresh copy; only the replace and the save are timed,
// and the CPU time is the whole process's (the save indexes the new file with a few threads). A file
// named by REPLACE_BENCH_FILE that exists with another size is never overwritten.
#include "app/tarnvaleapp.h"
#include "documents/cmdsearch.h"
#include "text/linegroup.h"
#include "documents/tarnldoc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kLines = 1000000;
const int kLineBytes = 80;

const std::string& SourcePath()
{
    static std::string path = [] {
        const char* given = getenv("REPLACE_BENCH_FILE");
        std::string p = given ? given : std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/tarnvale-replace.txt";
        struct stat st;
        const bool exists = stat(p.c_str(), &st) == 0;
        if (exists && given && st.st_size != static_cast<off_t>(kLines) * kLineBytes) {
            fprintf(stderr, "%s exists with %lld bytes, not %lld: not overwritten\n", p.c_str(),
                    static_cast<long long>(st.st_size), static_cast<long long>(kLines) * kLineBytes);
            exit(2);
        }
        if (!exists || st.st_size != static_cast<off_t>(kLines) * kLineBytes) {
            std::mt19937 random(11);
            std::string buffer;
            buffer.reserve(static_cast<size_t>(kLines) * kLineBytes);
            for (int i = 0; i < kLines; ++i) {
                std::string line(kLineBytes - 1, ' ');
                for (char& c : line)
                    c = static_cast<char>('a' + random() % 26);
                line[random() % line.size()] = 'A';
                buffer += line;
                buffer += '\n';
            }
            std::ofstream(p, std::ios::binary | std::ios::trunc) << buffer;
        }
        return p;
    }();
    return path;
}

void Copy(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// A new file beside the source for the working copies (never a file someone else made).
std::string NewWorkFile()
{
    std::string name = SourcePath() + ".work-XXXXXX";
    const int handle = mkstemp(name.data());
    if (handle < 0) {
        perror("replace_bench: no working file");
        exit(2);
    }
    close(handle);
    return name;
}

void BM_ReplaceAllAndSave(benchmark::State& state)
{
    const std::string copy = NewWorkFile();
    for (auto _ : state) {
        state.PauseTiming();
        Copy(SourcePath(), copy);
        auto* document = new CWKLocalDoc;
        CEditError error;
        if (!document->OnOpenDocument(copy.c_str(), 0, 0, &error)) {
            state.SkipWithError("open failed");
            delete document;
            break;
        }
        TEditorSearchCommand command;
        command.fSearchText = "A";
        command.fReplaceText = "B";
        command.fReplaceMode = TRUE;
        command.UndoLineGroup() = new TUndoLineGroup;
        state.ResumeTiming();

        document->StartSearch(&command);
        const BOOL saved = document->OnSaveDocument(nullptr);

        state.PauseTiming();
        if (document->fReplaceCount != kLines || !saved)
            state.SkipWithError("replace or save failed");
        document->OnCloseDocument();
        GetTarnvaleApp().FlushPendingCommands(nullptr);
        state.ResumeTiming();
    }
    unlink(copy.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLines) * kLineBytes);
}

} // namespace

BENCHMARK(BM_ReplaceAllAndSave)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
