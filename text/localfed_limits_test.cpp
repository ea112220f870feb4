// What the local file editor reads of a file it refuses or cannot size: a line longer than it
// takes is refused as soon as that much of the line was read (a file of one line of gigabytes is
// not read to its end first), in whichever range of the index the line lies; and a file the system
// gives no size (the files of /proc), or a size that is not its contents (those of /sys), opens with
// what it holds.
#include "text/localfed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Counts the bytes of its file it reads. Read piece by piece, every byte read is counted; mapped,
// the range is a copy in memory whose pages are counted as they are first read (a page not read
// has no page table entry, which mincore tells), so that the system's read-ahead does not count.
class TReadCounter : public TLocalFileEditor {
public:
    TReadCounter(int ranges, bool mapped) : TLocalFileEditor(8172), fMapped(mapped)
    {
        SetRangeIndexing(1024 * 1024, ranges);
        fMapWhereItCan = true;
    }
    ~TReadCounter() override
    {
        if (IsOpen())
            CloseFile();
    }
    int64_t Read() const { return fRead.load(); }
    int fMappedRanges = 0;

protected:
    int64_t ReadFileBytes(char* buffer, int64_t count, int64_t offset) override
    {
        const int64_t got = TLocalFileEditor::ReadFileBytes(buffer, count, offset);
        if (got > 0)
            fRead += got;
        return got;
    }
    const char* MapFileBytes(int64_t offset, int64_t count) override
    {
        if (!fMapped)
            return nullptr;
        void* copy = mmap(nullptr, static_cast<size_t>(count), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (copy == MAP_FAILED)
            return nullptr;
        madvise(copy, static_cast<size_t>(count), MADV_NOHUGEPAGE);   // pages are counted one by one
        // Only the bytes that are not zero (the written part; the rest is a hole) are copied in.
        std::vector<char> piece(1 << 20);
        for (int64_t at = 0; at < count; at += static_cast<int64_t>(piece.size())) {
            const int64_t want = std::min<int64_t>({static_cast<int64_t>(piece.size()), count - at, fWrittenEnd - offset - at});
            if (at + offset >= fWrittenEnd)
                break;
            const int64_t got = TLocalFileEditor::ReadFileBytes(piece.data(), want, offset + at);
            if (got > 0)
                memcpy(static_cast<char*>(copy) + at, piece.data(), static_cast<size_t>(got));
        }
        ++fMappedRanges;
        return static_cast<const char*>(copy);
    }
    void UnmapFileBytes(const char* bytes, int64_t count) override
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> resident((static_cast<size_t>(count) + page - 1) / page);
        if (mincore(const_cast<char*>(bytes), static_cast<size_t>(count), resident.data()) == 0)
            for (unsigned char r : resident)
                if (r & 1)
                    fRead += static_cast<int64_t>(page);
        munmap(const_cast<char*>(bytes), static_cast<size_t>(count));
    }

public:
    int64_t fWrittenEnd = 0;   // the bytes after this are the file's hole

private:
    bool fMapped;
    std::atomic<int64_t> fRead{0};
};

class LocalFileEditorLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/localfedlimits-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + fFolder + "'";
        (void)!system(command.c_str());
    }
    std::string fFolder;
};

std::vector<std::string> HeldLines(TLocalFileEditor& editor)
{
    std::vector<std::string> lines;
    for (int32_t i = 0; i < editor.GetCurrentLineCount(); ++i) {
        const char* text = nullptr;
        int32_t length = 0;
        const TLocalEditError e = editor.GetLineReference(i, text, length);
        EXPECT_FALSE(e.IsError()) << "line " << i;
        lines.emplace_back(text ? std::string(text, static_cast<size_t>(length)) : std::string("<null>"));
    }
    return lines;
}

} // namespace

// Files that end in a hole of gigabytes (made by truncate: one line of NUL bytes, too long for the
// editor), after some lines or none. Every range stops within a piece or two of the point where the
// line became too long; only lines before it are read whole.
TEST_F(LocalFileEditorLimits, ALineTooLongIsRefusedOnceThatMuchOfItWasRead)
{
    const int64_t kGigabyte = int64_t(1) << 30;
    struct Case {
        const char* name;
        int64_t size;
        int64_t lines;   // 16-byte lines written at the start
    } cases[] = {
        {"one line of 3 GB", 3 * kGigabyte + 4097, 0},
        {"a thousand lines, then 3 GB", 3 * kGigabyte + 4097, 1000},
        // With four ranges of 16 MB, the line too long starts in the second range.
        {"20 MB of lines, then 44 MB", 64 << 20, (20 << 20) / 16},
    };
    for (const Case& c : cases) {
        const std::string path = fFolder + "/long.txt";
        unlink(path.c_str());
        std::string written;
        for (int64_t i = 0; i < c.lines; ++i) {
            char line[32];
            snprintf(line, sizeof line, "line %010lld\n", static_cast<long long>(i % 10000000000LL));
            written += line;
        }
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << written;
        }
        ASSERT_EQ(truncate(path.c_str(), c.size), 0);
        for (int ranges : {1, 4}) {
            for (bool mapped : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(ranges) + " ranges" + (mapped ? ", mapped" : ", read"));
                TReadCounter editor(ranges, mapped);
                editor.fWrittenEnd = static_cast<int64_t>(written.size());
                const TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadOnly);
                EXPECT_EQ(e.code, kleLineTooLong);
                EXPECT_EQ(e.detail, c.lines + 1);
                EXPECT_EQ(editor.fMappedRanges, mapped ? ranges : 0);
                // The lines before, and at most two pieces of 256 KB in each range.
                EXPECT_LE(editor.Read(), static_cast<int64_t>(written.size()) + ranges * (512 << 10) + 65536)
                    << "bytes read";
                EXPECT_FALSE(editor.IsOpen());
            }
        }
    }
}

// The files of /proc say they have no size: they are read to their end, and the editor holds what
// they held at the open (their contents are made anew at each read).
TEST_F(LocalFileEditorLimits, AFileWithoutASizeShowsWhatItHolds)
{
    for (const char* path : {"/proc/version", "/proc/cpuinfo", "/proc/self/mounts"}) {
        SCOPED_TRACE(path);
        std::ifstream in(path, std::ios::binary);
        std::stringstream read;
        read << in.rdbuf();
        ASSERT_FALSE(read.str().empty());
        TLocalFileEditor editor(8172);
        const TLocalEditError e = editor.OpenFile(path, kLocalReadOnly);
        ASSERT_FALSE(e.IsError()) << e.code << " " << e.detail;
        EXPECT_TRUE(editor.IsWholeFileMode());
        EXPECT_GT(editor.GetFileLength(), 0);
        const std::vector<std::string> lines = HeldLines(editor);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(editor.GetLineTermType(), kLocalTermLF);
        if (std::string(path) == "/proc/version") {
            std::string text = read.str();
            ASSERT_EQ(text.back(), '\n');
            text.pop_back();
            EXPECT_EQ(lines, std::vector<std::string>{text});
        } else {
            // Made anew at each read: the first line names the same thing.
            EXPECT_EQ(lines.front().substr(0, lines.front().find_first_of(":\t ")),
                      read.str().substr(0, read.str().find_first_of(":\t ")));
        }
        // A revert reads it again.
        ASSERT_FALSE(editor.RevertFile().IsError());
        EXPECT_FALSE(HeldLines(editor).empty());
        EXPECT_FALSE(editor.CloseFile().IsError());
    }
}

// The files of /sys say they have 4096 bytes and hold a line or so: they open with what they hold.
TEST_F(LocalFileEditorLimits, AFileOfSysOpensWithWhatItHolds)
{
    int opened = 0;
    for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online",
                             "/sys/kernel/osrelease", "/sys/power/state"}) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream read;
        read << in.rdbuf();
        struct stat st {};
        if (!in || read.str().empty() || stat(path, &st) != 0 || st.st_size == static_cast<off_t>(read.str().size()))
            continue;   // not here, or its size is its contents
        SCOPED_TRACE(path);
        ++opened;
        TLocalFileEditor editor(8172);
        const TLocalEditError e = editor.OpenFile(path, kLocalReadOnly);
        ASSERT_FALSE(e.IsError()) << e.code << " " << e.detail;
        std::string held;
        for (const std::string& line : HeldLines(editor))
            held += line + "\n";
        EXPECT_EQ(held, read.str());
        EXPECT_EQ(editor.GetFileLength(), static_cast<int64_t>(read.str().size()));
        ASSERT_FALSE(editor.RevertFile().IsError());
        EXPECT_EQ(HeldLines(editor).size(), static_cast<size_t>(std::count(held.begin(), held.end(), '\n')));
        EXPECT_FALSE(editor.CloseFile().IsError());
    }
    if (opened == 0)
        GTEST_SKIP() << "no readable file of /sys whose size differs from its contents";
}
