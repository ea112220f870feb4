// A file that another program changes while the local file editor is indexing it: the open fails
// with code 2 (ESTALE) instead of keeping an index of bytes the file no longer has, and opening it
// again reads it as it is now. A file that another program only appends to opens with what it held
// when the open began. A page that cannot be read fails the open with a read error.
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

class TLoadWhole final : public ILocalFileLoadSettings {
public:
    long GetLoadLocalFiles() const override { return 1; }
    long GetLocalFileMemoryLimit() const override { return 64 * 1024; }
};
const TLoadWhole kLoadWhole;

// Changes its own file on disk (through a handle of its own, as another program would) while the
// index reads it: to another size, or, at the same size, with an overlong line written at
// overwriteAt, or by appending bytes (Append). Read piece by piece, the change comes right after
// the first piece has been read; mapped, right after the first range has been mapped, before it is
// read. With settings that load it whole, the change comes after the whole file was read.
class TFileChangedWhileIndexed : public TLocalFileEditor {
public:
    TFileChangedWhileIndexed(std::string path, int ranges, int64_t newSize, int64_t overwriteAt, bool mapped,
                             const ILocalFileLoadSettings* settings = nullptr)
        : TLocalFileEditor(8172, settings), fPath(std::move(path)), fNewSize(newSize), fOverwriteAt(overwriteAt), fMapped(mapped)
    {
        SetRangeIndexing(256 * 1024, ranges);
        fMapWhereItCan = true;
    }
    // The change appends these bytes instead.
    void Append(std::string bytes) { fAppend = std::move(bytes); }
    // Changes the file now, as another program would.
    bool ChangeNow() const { return Change(); }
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
        if (done && !fAppend.empty()) {
            done = pwrite(handle, fAppend.data(), fAppend.size(), st.st_size) == static_cast<ssize_t>(fAppend.size());
        } else if (done && fOverwriteAt >= 0) {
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
    std::string fAppend;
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

// 1.2 MB of 61-byte lines: pieces of the index (256 KB) and ranges cut lines in two, and the file's
// size is no multiple of a piece.
std::string NumberedLines()
{
    std::string content;
    for (int i = 0; content.size() < 1200 * 1024; ++i) {
        char line[64];
        snprintf(line, sizeof line, "%08d %051d\n", i, i);
        content += line;
    }
    return content;
}

// The lines of a text as the editor shows them (a last line without a line end is a line).
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// Gives a file a time an hour ago, so that a change now gives the file another time even where
// the system's clock moves in coarse steps.
void MakeOld(const std::string& path)
{
    const struct timespec past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
}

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
    const std::string content = NumberedLines();
    const int64_t size = static_cast<int64_t>(content.size());
    struct Case {
        const char* name;
        int64_t newSize;
        int64_t overwriteAt;   // -1: none
    } cases[] = {
        {"cut within the first piece", 100 * 1024 + 7, -1},
        {"cut within the last piece", size - 61 * 3 - 5, -1},
        {"cut to nothing", 0, -1},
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
                MakeOld(path);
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
                const std::vector<std::string> expected = LinesOf(content.substr(0, static_cast<size_t>(c.newSize)));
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
    explicit TUnreadablePages(std::string standIn) : TLocalFileEditor(8172), fStandIn(std::move(standIn))
    {
        fMapWhereItCan = true;
    }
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

// A file another program appends to (a log being written) while the index reads it opens with
// the lines it held when the open began, whatever the added bytes are: a last line without a line
// end, or a CR whose LF comes with the added bytes, stays as it was. Its lines read while it goes
// on growing; a revert brings what was added; a change of the bytes that were indexed is still
// caught.
TEST_F(LocalFileEditorChangeTest, AFileAppendedToWhileItIsIndexedOpensWithWhatItHeldWhenTheOpenBegan)
{
    const std::string numbered = NumberedLines();
    const std::string overlong(kOverlong, 'x');
    struct Case {
        const char* name;
        std::string content, added;
    } cases[] = {
        {"lines added", numbered, "one more\ntwo more\n"},
        {"the last line goes on", numbered + "the last line", " goes on\nand on"},
        {"a CR whose LF is added", numbered + "ends with a CR\r", "\nnext\r\n"},
        {"an overlong line added", numbered, overlong},
    };
    struct Way {
        const char* name;
        int ranges;
        bool mapped;
        const ILocalFileLoadSettings* settings;
    } ways[] = {
        {"read", 1, false, nullptr}, {"mapped", 1, true, nullptr}, {"3 ranges read", 3, false, nullptr},
        {"3 ranges mapped", 3, true, nullptr}, {"loaded whole", 1, false, &kLoadWhole},
    };
    for (const Case& c : cases) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const std::string path = fFolder + "/growing.log";
            {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out << c.content;
            }
            MakeOld(path);
            TFileChangedWhileIndexed editor(path, way.ranges, 0, -1, way.mapped, way.settings);
            editor.Append(c.added);
            const TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadWrite);
            ASSERT_TRUE(editor.fChanged);
            ASSERT_FALSE(e.IsError()) << e.code << " " << e.detail;
            EXPECT_EQ(editor.IsWholeFileMode(), way.settings != nullptr);
            EXPECT_EQ(editor.GetFileLength(), static_cast<int64_t>(c.content.size()));
            const std::vector<std::string> before = LinesOf(c.content);
            EXPECT_TRUE(AllLines(editor) == before);

            // It goes on growing while it is read.
            ASSERT_TRUE(editor.ChangeNow());
            EXPECT_TRUE(AllLines(editor) == before);

            // A revert reads it as it is now.
            const std::string now = c.content + c.added + c.added;
            const TLocalEditError reverted = editor.RevertFile();
            if (c.added == overlong) {
                EXPECT_EQ(reverted.code, kleLineTooLong);
                continue;
            }
            ASSERT_FALSE(reverted.IsError()) << reverted.code << " " << reverted.detail;
            EXPECT_TRUE(AllLines(editor) == LinesOf(now));
            if (way.settings)
                continue;   // its lines are held: a change of the file no longer matters to them

            // Bytes that were indexed are written over, and the file grows: the next read says so.
            MakeOld(path);
            {
                const int handle = open(path.c_str(), O_WRONLY);
                ASSERT_GE(handle, 0);
                ASSERT_EQ(pwrite(handle, "X", 1, 10), 1);
                ASSERT_EQ(pwrite(handle, "more\n", 5, static_cast<off_t>(now.size())), 5);
                close(handle);
            }
            const char* text = nullptr;
            int32_t length = 0;
            const TLocalEditError stale = editor.GetLineReference(0, text, length);
            EXPECT_EQ(stale.code, kleReadFailed);
            EXPECT_EQ(stale.detail, ESTALE);
            editor.CloseFile();
        }
    }
}
