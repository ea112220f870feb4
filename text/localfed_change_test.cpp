// A file that another program changes while the local file editor is indexing it: the open fails
// with code 2 (ESTALE) instead of keeping an index of bytes the file no longer has, and opening it
// again reads it as it is now. A page that cannot be read fails the open with a read error.
#include "text/localfed.h"

#include "text/bulkmem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A line of this length, longer than the editor takes, is written over the file by one change.
const size_t kOverlong = 9000;

// Changes its own file on disk (through a handle of its own, as another program would) while the
// index reads it: to another size, or, at the same size, with an overlong line written at
// overwriteAt. Read piece by piece, the change comes right after the first piece has been read;
// mapped, right after the first range has been mapped, before it is read.
class TFileChangedWhileIndexed : public TLocalFileEditor {
public:
    TFileChangedWhileIndexed(std::string path, int ranges, int64_t newSize, int64_t overwriteAt, bool mapped)
        : TLocalFileEditor(8172), fPath(std::move(path)), fNewSize(newSize), fOverwriteAt(overwriteAt), fMapped(mapped)
    {
        SetRangeIndexing(256 * 1024, ranges);
    }
    ~TFileChangedWhileIndexed() override
    {
        if (IsOpen())
            CloseFile();
    }
    bool fChanged = false;

protected:
    int64_t ReadFileBytes(char* buffer, int64_t count, int64_t offset) override
    {
        const int64_t got = TLocalFileEditor::ReadFileBytes(buffer, count, offset);
        if (fArmed.exchange(false))
            fChanged = Change();
        return got;
    }
    const char* MapFileBytes(int64_t offset, int64_t count) override
    {
        if (!fMapped)
            return nullptr;
        const char* bytes = TLocalFileEditor::MapFileBytes(offset, count);
        if (bytes && fArmed.exchange(false))
            fChanged = Change();
        return bytes;
    }

private:
    // Cuts the file to the new size, makes it longer by lines of its own, or writes the overlong
    // line into it.
    bool Change() const
    {
        const int handle = open(fPath.c_str(), O_WRONLY);
        if (handle < 0)
            return false;
        struct stat st;
        bool done = fstat(handle, &st) == 0;
        if (done && fOverwriteAt >= 0) {
            const std::string line(kOverlong, 'x');
            done = pwrite(handle, line.data(), line.size(), fOverwriteAt) == static_cast<ssize_t>(line.size());
        } else if (done && fNewSize < st.st_size) {
            done = ftruncate(handle, fNewSize) == 0;
        } else if (done) {
            const std::string more(static_cast<size_t>(fNewSize - st.st_size), '\n');
            done = pwrite(handle, more.data(), more.size(), st.st_size) == static_cast<ssize_t>(more.size());
        }
        close(handle);
        return done;
    }

    std::string fPath;
    int64_t fNewSize;
    int64_t fOverwriteAt;
    bool fMapped;
    std::atomic<bool> fArmed{true};
};

class LocalFileEditorChangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/localfedchange-XXXXXX";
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

std::vector<std::string> AllLines(TLocalFileEditor& editor)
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

TEST_F(LocalFileEditorChangeTest, AFileChangedWhileItIsIndexedFailsTheOpenAndIsReadAsItIsNow)
{
    // 1.2 MB of 61-byte lines: pieces of the index (256 KB) and ranges cut lines in two, and the
    // file's size is no multiple of a piece.
    std::string content;
    for (int i = 0; content.size() < 1200 * 1024; ++i) {
        char line[64];
        snprintf(line, sizeof line, "%08d %051d\n", i, i);
        content += line;
    }
    const int64_t size = static_cast<int64_t>(content.size());
    struct Case {
        const char* name;
        int64_t newSize;
        int64_t overwriteAt;   // -1: none
    } cases[] = {
        {"cut within the first piece", 100 * 1024 + 7, -1},
        {"cut within the last piece", size - 61 * 3 - 5, -1},
        {"cut to nothing", 0, -1},
        {"made longer", size + 4096 + 3, -1},
        // Read after the change, the line seems too long; the change is what is reported.
        {"an overlong line written in, same size", size, 1000 * 1024},
    };
    for (int ranges : {1, 2, 3}) {
        for (const Case& c : cases) {
            for (bool mapped : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(ranges) + " ranges" + (mapped ? ", mapped" : ", read"));
                const std::string path = fFolder + "/changing.txt";
                {
                    std::ofstream out(path, std::ios::binary | std::ios::trunc);
                    out << content;
                }
                // Made an hour ago, so that a change now gives the file another time even where the
                // system's clock moves in coarse steps.
                const struct timespec past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
                ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
                TFileChangedWhileIndexed editor(path, ranges, c.newSize, c.overwriteAt, mapped);
                const TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadWrite);
                ASSERT_TRUE(editor.fChanged);
                EXPECT_EQ(e.code, kleReadFailed);
                EXPECT_EQ(e.detail, ESTALE);
                EXPECT_FALSE(editor.IsOpen());

                // Opened again, the file reads as it is now.
                TLocalFileEditor again(8172);
                if (c.overwriteAt >= 0) {
                    const TLocalEditError overlong = again.OpenFile(path.c_str(), kLocalReadWrite);
                    EXPECT_EQ(overlong.code, kleLineTooLong);
                    EXPECT_EQ(overlong.detail, c.overwriteAt / 61 + 1);
                    continue;
                }
                std::string now = content.substr(0, static_cast<size_t>(std::min(c.newSize, size)));
                if (c.newSize > size)
                    now += std::string(static_cast<size_t>(c.newSize - size), '\n');
                std::vector<std::string> expected;
                for (size_t start = 0; start < now.size();) {
                    const size_t end = now.find('\n', start);
                    expected.push_back(now.substr(start, (end == std::string::npos ? now.size() : end) - start));
                    start = end == std::string::npos ? now.size() : end + 1;
                }
                ASSERT_FALSE(again.OpenFile(path.c_str(), kLocalReadWrite).IsError());
                EXPECT_TRUE(AllLines(again) == expected);
                again.CloseFile();
            }
        }
    }
}

namespace {

// Maps, in place of its own file's bytes, those of a stand-in of the same size that is then cut
// to nothing: its pages fail to read as a disk's bad pages would, while the file keeps its size.
class TUnreadablePages : public TLocalFileEditor {
public:
    explicit TUnreadablePages(std::string standIn) : TLocalFileEditor(8172), fStandIn(std::move(standIn)) {}
    ~TUnreadablePages() override
    {
        if (IsOpen())
            CloseFile();
    }
    int fMapped = 0;

protected:
    const char* MapFileBytes(int64_t offset, int64_t count) override
    {
        const int handle = open(fStandIn.c_str(), O_RDWR);
        if (handle < 0)
            return nullptr;
        const char* bytes = bulkmem::MapFile(handle, offset, static_cast<size_t>(count));
        if (bytes && ftruncate(handle, 0) == 0)
            ++fMapped;
        close(handle);
        return bytes;
    }

private:
    std::string fStandIn;
};

} // namespace

TEST_F(LocalFileEditorChangeTest, APageThatCannotBeReadFailsTheOpenAsAReadError)
{
    const std::string content(300 * 1024, '\n');
    const std::string path = fFolder + "/file.txt", standIn = fFolder + "/stand-in.txt";
    for (const std::string& name : {path, standIn}) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << content;
    }
    TUnreadablePages editor(standIn);
    const TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadWrite);
    ASSERT_EQ(editor.fMapped, 1);
    EXPECT_EQ(e.code, kleReadFailed);
    EXPECT_EQ(e.detail, EIO);
    EXPECT_FALSE(editor.IsOpen());
}
