#include "text/localfed.h"

#include "text/bulkmem.h"
#include "text/localfedparts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <linux/fs.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The preferences the editors of these tests load files by (a document passes the program's).
class TTestLoadSettings final : public ILocalFileLoadSettings {
public:
    long GetLoadLocalFiles() const override { return fLoadLocalFiles; }
    long GetLocalFileMemoryLimit() const override { return fLocalFileMemoryLimit; }

    long fLoadLocalFiles = 0;
    long fLocalFileMemoryLimit = 32;
};
TTestLoadSettings gLoadSettings;

// Exposes the block list for the tests of splitting and merging.
class TTestEditor : public TLocalFileEditor {
public:
    explicit TTestEditor(int32_t maximum = 8172) : TLocalFileEditor(maximum, &gLoadSettings) {}
    using TLocalFileEditor::SetRangeIndexing;
    ~TTestEditor() override
    {
        if (IsOpen())
            CloseFile();
    }
    std::vector<int> BlockCounts() const
    {
        std::vector<int> counts;
        for (TLocalEditBlock* b = fFirstBlock; b; b = b->fNext)
            counts.push_back(b->fCount);
        return counts;
    }
    static void SetWideCompares(bool allowed) { sWideComparesAllowed = allowed; }
    // The digest of the contents the index was made from.
    uint64_t IndexDigest() const { return fDigest; }
    bool LineIsOwned(int32_t line)
    {
        int32_t first = 0;
        TLocalEditBlock* b = FindBlockContaining(line, first);
        return b && b->Line(line - first).Kind() == TLocalLineDescriptor::kKindOwned;
    }
    // The owned copy of a line's text; null for a line still in the file.
    char* OwnedText(int32_t line)
    {
        int32_t first = 0;
        TLocalEditBlock* b = FindBlockContaining(line, first);
        if (!b || b->Line(line - first).Kind() != TLocalLineDescriptor::kKindOwned)
            return nullptr;
        return b->Line(line - first).Text();
    }
};

class LocalFileEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/localfed-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        std::string command = "chattr -i '" + fFolder + "' 2>/dev/null; chmod -R u+w '" + fFolder + "'; rm -rf '" + fFolder + "'";
        (void)!system(command.c_str());
        gLoadSettings.fLoadLocalFiles = 0;
        gLoadSettings.fLocalFileMemoryLimit = 32;
        TTestEditor::SetWideCompares(true);
    }
    // The file at path reads, by the wide compares and by the narrow ones, as its bytes read one
    // by one do.
    void ExpectReadBothWaysAsBytes(const std::string& path, const std::string& bytes, const std::string& name);
    std::string Path(const std::string& name) const { return fFolder + "/" + name; }
    std::string Write(const std::string& name, const std::string& content) const
    {
        std::string path = Path(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        return path;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<std::string> Lines(TLocalFileEditor& editor)
    {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < editor.GetCurrentLineCount(); ++i) {
            const char* text = nullptr;
            int32_t length = 0;
            TLocalEditError e = editor.GetLineReference(i, text, length);
            EXPECT_FALSE(e.IsError()) << "line " << i << " code " << e.code << " detail " << e.detail;
            lines.emplace_back(text ? std::string(text, static_cast<size_t>(length)) : std::string("<null>"));
        }
        return lines;
    }
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        DIR* d = opendir(fFolder.c_str());
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
        return names;
    }

    std::string fFolder;
};

} // namespace

TEST_F(LocalFileEditorTest, LineEndsOfEveryKind)
{
    struct Case {
        std::string content;
        std::vector<std::string> lines;
        etLocalLineTermType type;
    } cases[] = {
        {"a\nb\n", {"a", "b"}, kLocalTermLF},
        {"a\r\nb\r\n", {"a", "b"}, kLocalTermCRLF},
        {"a\rb\r", {"a", "b"}, kLocalTermCR},
        {"a\nb\r\nc", {"a", "b", "c"}, kLocalTermCRLF},     // mixed: any pair keeps CR LF
        {"a\n\nb", {"a", "", "b"}, kLocalTermLF},
        {"a\r\rb", {"a", "", "b"}, kLocalTermCR},
        {"a\n\rb", {"a", "", "b"}, kLocalTermLF},           // LF CR ends two lines
        {"abc", {"abc"}, kLocalTermCRLF},                   // no terminator at all
        {"\n", {""}, kLocalTermLF},
        {"", {}, kLocalTermCRLF},
        {std::string("x\0y\n", 4), {std::string("x\0y", 3)}, kLocalTermLF},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = Write(std::string(1, 'f').append(std::to_string(n++)), c.content);
        TTestEditor editor;
        TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadWrite);
        ASSERT_FALSE(e.IsError()) << e.code;
        EXPECT_EQ(Lines(editor), c.lines) << "content #" << n;
        EXPECT_EQ(editor.GetLineTermType(), c.type) << "content #" << n;
        if (c.content.empty()) {
            EXPECT_EQ(editor.BlockCounts(), std::vector<int>{0});
        }
        EXPECT_FALSE(editor.CloseFile().IsError());
    }
}

TEST_F(LocalFileEditorTest, SaveKeepsTheLineEndOfEveryLineNobodyEdited)
{
    // An edit: replace line `line` with text, insert text after line `line` (-1: before the
    // first), delete line `line`, or change the line end type to `type`.
    struct Edit {
        enum { kReplace, kInsert, kDelete, kType } what;
        int32_t line;
        std::string text;
        etLocalLineTermType type = kLocalTermCRLF;
    };
    struct Case {
        const char* name;
        std::string content;
        std::vector<Edit> edits;
        std::string saved;
    } cases[] = {
        {"mixed, unedited", "one\r\ntwo\nthree\rfour\r\n", {}, "one\r\ntwo\nthree\rfour\r\n"},
        {"mixed, edited lines keep their ends", "one\r\ntwo\nthree\rfour\r\n",
         {{Edit::kReplace, 1, "TWO"}, {Edit::kReplace, 2, "3"}, {Edit::kReplace, 2, "three again"}},
         "one\r\nTWO\nthree again\rfour\r\n"},
        {"new lines take the type (CR LF: the file has a pair)", "one\r\ntwo\nthree\r",
         {{Edit::kInsert, 0, "new"}, {Edit::kInsert, 2, "newer"}, {Edit::kDelete, 4, ""}},
         "one\r\nnew\r\ntwo\nnewer\r\n"},
        {"a lone CR in a file of LFs stays", std::string("ab\x01\rcd\x00\nef\n", 11),
         {{Edit::kReplace, 2, "EF"}}, std::string("ab\x01\rcd\x00\nEF\n", 11)},
        {"CR CR LF", "a\r\r\nb\n", {{Edit::kReplace, 0, "A"}}, "A\r\r\nb\n"},
        {"a last line without an end keeps none", "a\nb", {{Edit::kReplace, 1, "B"}}, "a\nB"},
        {"a line after it gives it one", "a\nb", {{Edit::kInsert, 1, "c"}}, "a\nb\nc\n"},
        {"deleting it leaves the one before with its end", "a\r\nb", {{Edit::kDelete, 1, ""}}, "a\r\n"},
        {"one line without an end", "abc", {}, "abc"},
        {"a changed type rewrites every line", "a\r\nb\rc\nd", {{Edit::kType, 0, "", kLocalTermLF}},
         "a\nb\nc\nd"},
        {"empty", "", {}, ""},
    };
    for (int whole = 0; whole < 2; ++whole) {
        gLoadSettings.fLoadLocalFiles = whole;
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (whole ? " (whole file)" : ""));
            std::string path = Write(std::string(1, 's').append(std::to_string(n++)), c.content);
            TTestEditor editor;
            ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
            ASSERT_EQ(editor.IsWholeFileMode(), whole != 0);
            for (const Edit& e : c.edits) {
                TLocalEditError error;
                if (e.what == Edit::kReplace)
                    error = editor.ReplaceLine(e.line, e.text.data(), static_cast<int32_t>(e.text.size()), nullptr, nullptr);
                else if (e.what == Edit::kInsert)
                    error = editor.InsertLine(e.line, e.text.data(), static_cast<int32_t>(e.text.size()));
                else if (e.what == Edit::kDelete)
                    error = editor.DeleteLines(e.line, 1);
                else
                    editor.SetLineTermType(e.type);
                ASSERT_FALSE(error.IsError());
            }
            TLocalEditError e = editor.SaveFile(nullptr, 0, 0);
            ASSERT_FALSE(e.IsError()) << e.code << " " << e.detail;
            EXPECT_EQ(Read(path), c.saved);
            // Saved again after the reload, the file stays as it is.
            ASSERT_FALSE(editor.SaveFile(nullptr, 0, 0).IsError());
            EXPECT_EQ(Read(path), c.saved);
            editor.CloseFile();
        }
        EXPECT_EQ(FolderEntries().size(), static_cast<size_t>(n));   // no temporary file left
    }
}

TEST_F(LocalFileEditorTest, CrLfSplitAcrossReadsIsOneTerminator)
{
    for (size_t boundary : {size_t(20480), size_t(4096), size_t(256 * 1024)}) {
        std::string content;
        while (content.size() + 82 < boundary - 1)
            content += std::string(80, 'x') + "\r\n";
        content += std::string(boundary - 1 - content.size(), 'y');   // the CR lands at boundary - 1
        content += "\r\nlast\r\n";
        ASSERT_EQ(content[boundary - 1], '\r');
        std::string path = Write("split", content);
        TTestEditor editor;
        ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
        std::vector<std::string> lines = Lines(editor);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "last") << boundary;
        EXPECT_NE(lines[lines.size() - 2], "") << boundary;
        EXPECT_EQ(editor.GetLineTermType(), kLocalTermCRLF);
        editor.CloseFile();
    }
}

TEST_F(LocalFileEditorTest, OverlongLineFailsTheLoadWithItsLineNumber)
{
    std::string path = Write("long", "ok\n" + std::string(10, 'a') + "\n" + std::string(11, 'b') + "\n");
    TTestEditor editor(10);
    TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadWrite);
    EXPECT_EQ(e.code, kleLineTooLong);
    EXPECT_EQ(e.detail, 3);
    EXPECT_FALSE(editor.IsOpen());
    EXPECT_EQ(editor.GetFileHandle(), -1);
}

TEST_F(LocalFileEditorTest, OpenFailuresAreReported)
{
    TTestEditor editor;
    TLocalEditError e = editor.OpenFile(Path("missing").c_str(), kLocalReadWrite);
    EXPECT_EQ(e.code, kleOpenFailed);
    EXPECT_EQ(e.detail, ENOENT);
    e = editor.OpenFile(fFolder.c_str(), kLocalReadWrite);   // a folder is not a text file
    EXPECT_EQ(e.code, kleOpenFailed);
    EXPECT_EQ(e.detail, EISDIR);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);      // nor is a FIFO, and it must not hang
    e = editor.OpenFile(Path("fifo").c_str(), kLocalReadWrite);
    EXPECT_EQ(e.code, kleOpenFailed);
    std::string tooLong = "/" + std::string(5000, 'n');
    e = editor.OpenFile(tooLong.c_str(), kLocalReadWrite);
    EXPECT_EQ(e.code, kleOpenFailed);
    EXPECT_FALSE(editor.IsOpen());
}

TEST_F(LocalFileEditorTest, PathsLongerThan260CharactersWork)
{
    std::string folder = fFolder;
    for (int i = 0; i < 3; ++i) {
        folder += "/" + std::string(100, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    std::string path = folder + "/file.txt";
    ASSERT_GT(path.size(), 300u);
    { std::ofstream(path) << "one\ntwo\n"; }
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    EXPECT_EQ(editor.GetFullPathname(), CString(path));
    EXPECT_EQ(editor.GetFileName(), CString("file.txt"));
    EXPECT_EQ(editor.GetFileExtension(), CString("txt"));
    EXPECT_FALSE(editor.SaveFile(nullptr, 0, 0).IsError());
    EXPECT_EQ(Read(path), "one\ntwo\n");
}

TEST_F(LocalFileEditorTest, WholeFileModeAtTheMemoryLimit)
{
    gLoadSettings.fLoadLocalFiles = 1;
    gLoadSettings.fLocalFileMemoryLimit = 1;
    std::string exact(1024, 'a');
    for (size_t i = 63; i < exact.size(); i += 64)
        exact[i] = '\n';
    std::string path = Write("exact", exact);
    TTestEditor whole;
    ASSERT_FALSE(whole.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    EXPECT_TRUE(whole.IsWholeFileMode());
    EXPECT_EQ(whole.GetFileHandle(), -1);
    EXPECT_TRUE(whole.IsOpen());
    EXPECT_EQ(whole.GetCurrentLineCount(), 16);
    EXPECT_TRUE(whole.LineIsOwned(5));
    EXPECT_EQ(Lines(whole)[15], std::string(63, 'a'));

    std::string larger = Write("larger", exact + "b");
    TTestEditor indexed;
    ASSERT_FALSE(indexed.OpenFile(larger.c_str(), kLocalReadWrite).IsError());
    EXPECT_FALSE(indexed.IsWholeFileMode());
    EXPECT_GE(indexed.GetFileHandle(), 0);
    EXPECT_FALSE(indexed.LineIsOwned(5));
    EXPECT_EQ(Lines(indexed).back(), "b");
}

TEST_F(LocalFileEditorTest, WholeFileModeRefusesToOverwriteANewerCopy)
{
    gLoadSettings.fLoadLocalFiles = 1;
    std::string path = Write("w", "one\ntwo\n");
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    ASSERT_TRUE(editor.IsWholeFileMode());
    // Another program writes the file (the editor holds no handle in this mode).
    Write("w", "changed elsewhere\n");
    struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    ASSERT_FALSE(editor.ReplaceLine(0, "ONE", 3, nullptr, nullptr).IsError());
    EXPECT_EQ(editor.SaveFile(nullptr, 0, 0).code, kleNewerOnDisk);
    EXPECT_EQ(Read(path), "changed elsewhere\n");
    EXPECT_FALSE(editor.SaveFile(nullptr, 0, 1).IsError());
    EXPECT_EQ(Read(path), "ONE\ntwo\n");
}

TEST_F(LocalFileEditorTest, InsertingSplitsOnlyFullBlocks)
{
    std::string content;
    for (int i = 0; i < 180; ++i)
        content += "line" + std::to_string(i) + "\n";
    std::string path = Write("blocks", content);
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    EXPECT_EQ(editor.BlockCounts(), (std::vector<int>{90, 90}));
    // After the last line of a loaded block of 90: room enough, no split.
    ASSERT_FALSE(editor.InsertLine(89, "new89", 5).IsError());
    EXPECT_EQ(editor.BlockCounts(), (std::vector<int>{91, 90}));
    for (int i = 0; i < 9; ++i)
        ASSERT_FALSE(editor.InsertLine(0, "x", 1).IsError());
    EXPECT_EQ(editor.BlockCounts(), (std::vector<int>{100, 90}));
    // A block of 100 splits 50/50 before the line goes in.
    ASSERT_FALSE(editor.InsertLine(-1, "top", 3).IsError());
    EXPECT_EQ(editor.BlockCounts(), (std::vector<int>{51, 50, 90}));
    std::vector<std::string> lines = Lines(editor);
    ASSERT_EQ(lines.size(), 191u);
    EXPECT_EQ(lines[0], "top");
    EXPECT_EQ(lines[1], "line0");
    EXPECT_EQ(lines[10], "x");
    EXPECT_EQ(lines[99], "line89");
    EXPECT_EQ(lines[100], "new89");
    EXPECT_EQ(lines[101], "line90");
    EXPECT_EQ(lines[190], "line179");
}

TEST_F(LocalFileEditorTest, DeletingClosesGapsAndDropsEmptyBlocks)
{
    std::string content;
    for (int i = 0; i < 270; ++i)
        content += std::to_string(i) + "\n";
    std::string path = Write("del", content);
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    ASSERT_EQ(editor.BlockCounts(), (std::vector<int>{90, 90, 90}));
    // From line 80 of the first block to line 9 of the third: the middle block goes.
    ASSERT_FALSE(editor.DeleteLines(80, 110).IsError());
    EXPECT_EQ(editor.BlockCounts(), (std::vector<int>{80, 80}));
    std::vector<std::string> lines = Lines(editor);
    ASSERT_EQ(lines.size(), 160u);
    EXPECT_EQ(lines[79], "79");
    EXPECT_EQ(lines[80], "190");
    EXPECT_EQ(lines[159], "269");
    // Every line of a block.
    ASSERT_FALSE(editor.DeleteLines(0, 80).IsError());
    EXPECT_EQ(editor.BlockCounts(), (std::vector<int>{80}));
    EXPECT_EQ(Lines(editor)[0], "190");
    ASSERT_FALSE(editor.DeleteLines(0, 80).IsError());
    EXPECT_EQ(editor.GetCurrentLineCount(), 0);
    // Inserting into an emptied index makes a first block again.
    ASSERT_FALSE(editor.InsertLine(-1, "again", 5).IsError());
    EXPECT_EQ(Lines(editor), std::vector<std::string>{"again"});
}

TEST_F(LocalFileEditorTest, GetLineReportsTruncation)
{
    std::string path = Write("g", "abcdefgh\n");
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    char buffer[8] = {};
    int32_t length = 3;
    ASSERT_FALSE(editor.GetLine(0, buffer, &length).IsError());
    EXPECT_EQ(length, -8);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(buffer[3], 0);
    length = 0;
    ASSERT_FALSE(editor.GetLine(0, nullptr, &length).IsError());
    EXPECT_EQ(length, 8);
}

TEST_F(LocalFileEditorTest, EditsAreSavedAndTheIndexRebuilt)
{
    std::string path = Write("e", "one\ntwo\nthree\n");
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    char old[16];
    int32_t oldLength = sizeof old;
    ASSERT_FALSE(editor.ReplaceLine(1, "TWO!", 4, old, &oldLength).IsError());
    EXPECT_EQ(std::string(old, static_cast<size_t>(oldLength)), "two");
    ASSERT_FALSE(editor.ReplaceLine(1, "2", 1, nullptr, nullptr).IsError());   // shorter: reuses the copy
    ASSERT_FALSE(editor.InsertLine(1, "2.5", 3).IsError());
    ASSERT_FALSE(editor.DeleteLines(0, 1).IsError());
    EXPECT_TRUE(editor.LineIsOwned(0));
    EXPECT_EQ(Read(path), "one\ntwo\nthree\n");   // nothing written before the save
    ASSERT_FALSE(editor.SaveFile(nullptr, 0, 0).IsError());
    EXPECT_EQ(Read(path), "2\n2.5\nthree\n");
    EXPECT_FALSE(editor.LineIsOwned(0));
    EXPECT_EQ(Lines(editor), (std::vector<std::string>{"2", "2.5", "three"}));
}

TEST_F(LocalFileEditorTest, OverlongEditsAreRefused)
{
    std::string path = Write("o", "a\n");
    TTestEditor editor(5);
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    EXPECT_EQ(editor.InsertLine(0, "123456", 6).code, kleLineTooLong);
    EXPECT_EQ(editor.ReplaceLine(0, "123456", 6, nullptr, nullptr).code, kleLineTooLong);
    EXPECT_EQ(Lines(editor), std::vector<std::string>{"a"});
}

TEST_F(LocalFileEditorTest, SaveAsOwnPathIsASaveInPlace)
{
    std::string path = Write("same", "x\n");
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    ASSERT_FALSE(editor.ReplaceLine(0, "y", 1, nullptr, nullptr).IsError());
    ASSERT_FALSE(editor.SaveFile(path.c_str(), 0, 0).IsError());
    EXPECT_EQ(Read(path), "y\n");
    EXPECT_EQ(FolderEntries().size(), 1u);
}

TEST_F(LocalFileEditorTest, SaveAsWritesTheNewPathAndLeavesTheOldFile)
{
    std::string path = Write("old.txt", "x\r\n");
    std::string other = Write("other.dat", "existing\n");
    chmod(other.c_str(), 0640);
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    ASSERT_FALSE(editor.ReplaceLine(0, "y", 1, nullptr, nullptr).IsError());
    ASSERT_FALSE(editor.SaveFile(other.c_str(), 0, 0).IsError());
    EXPECT_EQ(Read(path), "x\r\n");
    EXPECT_EQ(Read(other), "y\r\n");
    EXPECT_EQ(editor.GetFullPathname(), CString(other));
    EXPECT_EQ(editor.GetFileExtension(), CString("dat"));
    struct stat st;
    ASSERT_EQ(stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);   // the replaced file's mode is kept
}

TEST_F(LocalFileEditorTest, NewDocumentIsSavedAsAPath)
{
    TTestEditor editor;
    ASSERT_FALSE(editor.PrepareForNewFile().IsError());
    ASSERT_FALSE(editor.InsertLine(-1, "first", 5).IsError());
    EXPECT_EQ(editor.SaveFile(nullptr, 0, 0).code, kleOpenFailed);   // no path yet
    std::string path = Path("new.txt");
    ASSERT_FALSE(editor.SaveFile(path.c_str(), 0, 0).IsError());
    EXPECT_EQ(Read(path), "first\r\n");
    EXPECT_TRUE(editor.IsOpen());
    EXPECT_FALSE(editor.LineIsOwned(0));
}

TEST_F(LocalFileEditorTest, SaveIntoAReadOnlyFolderKeepsTheOriginal)
{
    std::string path = Write("keep.txt", "original\n");
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    ASSERT_FALSE(editor.ReplaceLine(0, "changed", 7, nullptr, nullptr).IsError());
    ASSERT_EQ(chmod(fFolder.c_str(), 0555), 0);
    if (access(fFolder.c_str(), W_OK) == 0) {
        // Running with privileges: make the folder immutable instead.
        int handle = open(fFolder.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        bool immutable = handle >= 0 && ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0);
        if (handle >= 0)
            close(handle);
        if (!immutable)
            GTEST_SKIP() << "cannot make a folder read-only here";
    }
    TLocalEditError e = editor.SaveFile(nullptr, 0, 0);
    EXPECT_EQ(e.code, kleOpenFailed);
    EXPECT_NE(e.detail, 0);
    EXPECT_EQ(Read(path), "original\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"keep.txt"});
    // The editor still holds the edit and the file.
    EXPECT_TRUE(editor.IsOpen());
    EXPECT_EQ(Lines(editor), std::vector<std::string>{"changed"});
}

TEST_F(LocalFileEditorTest, SaveOntoAFullDiskKeepsTheOriginal)
{
    // A file-size limit makes writes fail as a full disk would.
    std::string big;
    for (int i = 0; i < 2000; ++i)
        big += "line " + std::to_string(i) + "\n";
    std::string path = Write("full.txt", big);
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    ASSERT_FALSE(editor.ReplaceLine(0, "edited", 6, nullptr, nullptr).IsError());
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    TLocalEditError e = editor.SaveFile(nullptr, 0, 0);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(e.code, kleWriteFailed);
    EXPECT_EQ(e.detail, EFBIG);
    EXPECT_EQ(Read(path), big);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"full.txt"});
    EXPECT_EQ(Lines(editor)[0], "edited");
    // Once there is room again the same editor saves.
    ASSERT_FALSE(editor.SaveFile(nullptr, 0, 0).IsError());
    EXPECT_EQ(Read(path).substr(0, 7), "edited\n");
}

TEST_F(LocalFileEditorTest, FileChangedByAnotherProgramIsNotMisread)
{
    std::string content;
    for (int i = 0; i < 400; ++i)
        content += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
    std::string path = Write("shared", content);
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    EXPECT_EQ(Lines(editor)[399], std::string(99, 'a' + 399 % 26));   // the window now holds the end
    // Another program rewrites the file in place, without locking.
    Write("shared", std::string("short\n"));
    const char* text = nullptr;
    int32_t length = 0;
    TLocalEditError e = editor.GetLineReference(0, text, length);
    EXPECT_EQ(e.code, kleReadFailed);
    EXPECT_EQ(e.detail, ESTALE);
    EXPECT_EQ(text, nullptr);
    // Revert reads the file as it is now.
    ASSERT_FALSE(editor.RevertFile().IsError());
    EXPECT_EQ(Lines(editor), std::vector<std::string>{"short"});
}

TEST_F(LocalFileEditorTest, FileReplacedByRenameKeepsTheEditorsCopy)
{
    std::string content;
    for (int i = 0; i < 400; ++i)
        content += std::to_string(i) + std::string(90, '.') + "\n";
    std::string path = Write("renamed", content);
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    std::string replacement = Write("replacement", "other\n");
    ASSERT_EQ(rename(replacement.c_str(), path.c_str()), 0);
    EXPECT_EQ(Lines(editor)[399], "399" + std::string(90, '.'));
}

TEST_F(LocalFileEditorTest, LockingWritersAreKeptOut)
{
    std::string path = Write("locked", "a\n");
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    int writer = open(path.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    editor.CloseFile();
    EXPECT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
    // While a writer holds its lock the file is not opened.
    TTestEditor second;
    TLocalEditError e = second.OpenFile(path.c_str(), kLocalReadWrite);
    EXPECT_EQ(e.code, kleOpenFailed);
    EXPECT_EQ(e.detail, EWOULDBLOCK);
    close(writer);
}

TEST_F(LocalFileEditorTest, LineIteratorVisitsUpToTheLimit)
{
    std::string content;
    for (int i = 0; i < 200; ++i)
        content += std::to_string(i) + "\n";
    std::string path = Write("it", content);
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    auto visit = [&](TLocalLineIterator::tDirection direction, int start, int limit) {
        std::vector<std::string> seen;
        TLocalLineIterator it(&editor, direction, start, limit);
        do {
            int32_t length = 0;
            TLocalEditError e;
            const char* text = it.CurrentLine(length, e);
            if (!text)
                break;
            seen.emplace_back(text, static_cast<size_t>(length));
        } while (!it.Next());
        return seen;
    };
    EXPECT_EQ(visit(TLocalLineIterator::kForward, 88, 92), (std::vector<std::string>{"88", "89", "90", "91", "92"}));
    EXPECT_EQ(visit(TLocalLineIterator::kBackward, 91, 89), (std::vector<std::string>{"91", "90", "89"}));
    EXPECT_EQ(visit(TLocalLineIterator::kForward, 198, -1), (std::vector<std::string>{"198", "199"}));
    EXPECT_EQ(visit(TLocalLineIterator::kBackward, 1, -1), (std::vector<std::string>{"1", "0"}));
    TLocalLineIterator outside(&editor, TLocalLineIterator::kForward, 0, -1);
    EXPECT_TRUE(outside.SetCurrentLine(200));
}

namespace {

// A file of more than 4 GB whose bytes are made up on demand: lines of 16000 bytes, each starting
// with its number. The file on disk is sparse (only its size is real).
// A reading of the clock long after any file's times.
const struct timespec kLongAfter = {INT32_MAX, 0};

class TSyntheticEditor : public TTestEditor {
public:
    static const int64_t kLine = 16000;
    TSyntheticEditor() : TTestEditor(16382) {}
    static void Fill(char* buffer, int64_t count, int64_t offset)
    {
        for (int64_t i = 0; i < count;) {
            int64_t at = offset + i;
            int64_t inLine = at % kLine;
            int64_t n = std::min(count - i, kLine - inLine);
            memset(buffer + i, 'z', static_cast<size_t>(n));
            if (inLine + n == kLine)
                buffer[i + n - 1] = '\n';
            if (inLine == 0) {
                std::string number = std::to_string(at / kLine);
                memcpy(buffer + i, number.data(), std::min<size_t>(number.size(), static_cast<size_t>(n)));
            }
            i += n;
        }
    }

protected:
    int64_t ReadFileBytes(char* buffer, int64_t count, int64_t offset) override
    {
        int64_t left = GetFileLength() - offset;
        if (left <= 0)
            return 0;
        count = std::min(count, left);
        Fill(buffer, count, offset);
        return count;
    }
    // The bytes are made, not mapped.
    const char* MapFileBytes(int64_t, int64_t) override { return nullptr; }
    // Nobody writes the file: its status, however new, is taken as it is (a digest of the
    // file's own bytes would not match the bytes made).
    struct timespec ClockNow() const override { return kLongAfter; }
};

} // namespace

TEST_F(LocalFileEditorTest, FilesOver4GBIndexAndRead)
{
    const int64_t lines = 300000;   // 4.8 GB
    std::string path = Path("huge");
    int handle = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ftruncate(handle, lines * TSyntheticEditor::kLine), 0);
    close(handle);
    TSyntheticEditor editor;
    TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadWrite);
    ASSERT_FALSE(e.IsError()) << e.code << " " << e.detail;
    EXPECT_EQ(editor.GetFileLength(), lines * TSyntheticEditor::kLine);
    ASSERT_EQ(editor.GetCurrentLineCount(), lines);
    for (int32_t line : {0, 268435, 268436, 299999}) {   // around 4 GiB and the last line
        const char* text = nullptr;
        int32_t length = 0;
        ASSERT_FALSE(editor.GetLineReference(line, text, length).IsError());
        ASSERT_EQ(length, TSyntheticEditor::kLine - 1);
        std::string expected(static_cast<size_t>(length), 'z');
        std::string number = std::to_string(line);
        expected.replace(0, number.size(), number);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), expected) << line;
    }
}

TEST(LocalEditError, MessageNumbers)
{
    struct Case {
        int32_t code;
        long message;
    } cases[] = {{0, 160}, {1, 161}, {7, 167}, {9, 169}, {10, 164}, {11, 262}, {12, 144}, {13, 354}};
    for (const Case& c : cases) {
        TLocalEditError e;
        e.code = c.code;
        EXPECT_EQ(e.GetMessageID(), c.message) << c.code;
    }
}

namespace {

// An editor whose file bytes come from a string (the file on disk is sparse and only gives the
// size), so that files with chosen bytes at chosen places cost no disk. Given a range count, it
// indexes every file of more than one read piece in that many ranges, whatever the cores. Given
// mapEvery, it maps every range (1) or every second one (2), in order: the index takes those
// ranges' bytes where a mapping of the file would have them instead of reading them.
class TMemoryBackedEditor : public TTestEditor {
public:
    TMemoryBackedEditor(const std::string& bytes, int32_t maximum, int ranges = 0, int mapEvery = 0)
        : TTestEditor(maximum), fBytes(bytes), fMapEvery(mapEvery)
    {
        fMapWhereItCan = true;
        if (ranges > 0)
            SetRangeIndexing(kRangeUnit, ranges);
    }
    static const int64_t kRangeUnit = 256 * 1024;   // ranges start at multiples of this

protected:
    int64_t ReadFileBytes(char* buffer, int64_t count, int64_t offset) override
    {
        int64_t left = static_cast<int64_t>(fBytes.size()) - offset;
        if (left <= 0)
            return 0;
        count = std::min(count, left);
        memcpy(buffer, fBytes.data() + offset, static_cast<size_t>(count));
        return count;
    }
    const char* MapFileBytes(int64_t offset, int64_t count) override
    {
        if (fMapEvery == 0 || ++fAsked % fMapEvery != 0 || offset + count > static_cast<int64_t>(fBytes.size()))
            return nullptr;
        ++fMappings;
        return fBytes.data() + offset;
    }
    void UnmapFileBytes(const char*, int64_t) override { ++fUnmappings; }
    // Nobody writes the file: its status, however new, is taken as it is (a digest of the
    // file's own bytes would not match the bytes given).
    struct timespec ClockNow() const override { return kLongAfter; }

public:
    int fMappings = 0;
    int fUnmappings = 0;

private:
    const std::string& fBytes;
    int fMapEvery;
    int fAsked = 0;
};

// The lines and the terminator type a file's bytes give, byte by byte.
std::vector<std::string> ReferenceLines(const std::string& bytes, etLocalLineTermType& type)
{
    std::vector<std::string> lines;
    bool loneLF = false, loneCR = false, pair = false;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        lines.push_back(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            pair = true;
            ++i;
        } else {
            (bytes[i] == '\n' ? loneLF : loneCR) = true;
        }
        start = i + 1;
    }
    if (start < bytes.size())
        lines.push_back(bytes.substr(start));
    type = kLocalTermCRLF;
    if (!lines.empty() && !pair)
        type = loneLF ? kLocalTermLF : loneCR ? kLocalTermCR : kLocalTermCRLF;
    return lines;
}

void LocalFileEditorTest::ExpectReadBothWaysAsBytes(const std::string& path, const std::string& bytes, const std::string& name)
{
    etLocalLineTermType type;
    const std::vector<std::string> expected = ReferenceLines(bytes, type);
    for (bool wide : {true, false}) {
        SCOPED_TRACE(name + (wide ? ", wide" : ", narrow"));
        TTestEditor::SetWideCompares(wide);
        TTestEditor editor;
        ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
        ASSERT_EQ(editor.GetCurrentLineCount(), static_cast<int32_t>(expected.size()));
        EXPECT_TRUE(Lines(editor) == expected);
    }
}

// The places where a file is cut when it is indexed in `ranges` ranges.
std::vector<size_t> RangeCuts(size_t size, size_t ranges)
{
    std::vector<size_t> cuts;
    const size_t unit = TMemoryBackedEditor::kRangeUnit;
    size_t share = (size / ranges + unit - 1) / unit * unit;
    for (size_t k = 1; k < ranges; ++k)
        if (share * k < size)
            cuts.push_back(share * k);
    return cuts;
}

// Every place where a file may be cut into ranges for indexing (two to four ranges).
std::vector<size_t> RangeBoundaries(size_t size)
{
    std::vector<size_t> cuts;
    for (size_t ranges = 2; ranges <= 4; ++ranges)
        for (size_t cut : RangeCuts(size, ranges))
            cuts.push_back(cut);
    return cuts;
}

// Small enough to index quickly, large enough that two, three and four ranges cut it at six
// different places (1280 KB; 1024 and 2048 KB; 768, 1536 and 2304 KB), none of them empty. The
// big sizes are in bench/.
const size_t kRangedFileSize = 2560 * 1024;

} // namespace

TEST_F(LocalFileEditorTest, LargeFilesIndexAlikeInRanges)
{
    const size_t size = kRangedFileSize;
    ASSERT_EQ(RangeBoundaries(size).size(), 6u);
    std::string path = Path("ranges");
    int handle = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ftruncate(handle, static_cast<off_t>(size)), 0);
    close(handle);

    struct Variant {
        const char* name;
        const char* terminators;   // chosen from at random between lines
        const char* atCuts;        // written at each cut, starting `before` bytes ahead of it
        size_t before;
    } variants[] = {
        {"mixed", "\n\r", "\r\n", 1},        // lone CR and LF; a CR LF pair split by every cut
        {"pairs", "\n", "x\r", 2},           // LF lines; a CR ends the range before every cut
        {"lone CR", "\r", "\r\n", 1},        // only the pairs across the cuts keep CR LF
        {"no terminator", "\n", "yyyy", 2},  // lines that run across the cuts
    };
    for (const Variant& v : variants) {
        std::mt19937 random(11);
        std::string bytes;
        bytes.reserve(size);
        while (bytes.size() < size) {
            bytes.append(static_cast<size_t>(random() % 1200), 'a' + static_cast<char>(random() % 26));
            bytes += v.terminators[random() % strlen(v.terminators)];
        }
        bytes.resize(size - 5);
        bytes += "tail!";   // the last line has no terminator
        for (size_t cut : RangeBoundaries(size))
            bytes.replace(cut - v.before, strlen(v.atCuts), v.atCuts);
        etLocalLineTermType type;
        std::vector<std::string> expected = ReferenceLines(bytes, type);

        for (int ranges = 2; ranges <= 4; ++ranges) {
            for (int mapEvery : {0, 1, 2}) {
                SCOPED_TRACE(std::string(v.name) + ", " + std::to_string(ranges) + " ranges, mapping every " +
                             std::to_string(mapEvery));
                TMemoryBackedEditor editor(bytes, 16382, ranges, mapEvery);
                TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadWrite);
                ASSERT_FALSE(e.IsError()) << e.code << " " << e.detail;
                ASSERT_FALSE(editor.IsWholeFileMode());   // a whole file is read as one range
                EXPECT_EQ(editor.fMappings, mapEvery ? ranges / mapEvery : 0);
                EXPECT_EQ(editor.fUnmappings, editor.fMappings);
                EXPECT_EQ(editor.GetLineTermType(), type);
                ASSERT_EQ(editor.GetCurrentLineCount(), static_cast<int32_t>(expected.size()));
                EXPECT_TRUE(Lines(editor) == expected);
                editor.CloseFile();
            }
        }
    }
}

// The index finds line ends 64 bytes at a time, with wide compares where the processor has them
// and narrow ones otherwise: both ways give the lines a byte-by-byte reading gives, for short lines
// with every kind of terminator at every place of the 64 bytes (a CR LF pair split between two of
// them included).
TEST_F(LocalFileEditorTest, BothWaysOfFindingLineEndsIndexAlike)
{
    struct Variant {
        const char* name;
        const char* terminators;   // chosen from at random between lines
    } variants[] = {{"mixed", "\n\r\n\r"}, {"LF only", "\n"}, {"CR LF only", "\r\n"}, {"CR only", "\r"}};
    for (const Variant& v : variants) {
        std::mt19937 random(5);
        std::string bytes;
        while (bytes.size() < 600000) {
            bytes.append(static_cast<size_t>(random() % 90), static_cast<char>('a' + random() % 26));
            const size_t pick = random() % strlen(v.terminators);
            // "\r\n" at the last pick stands for the pair.
            bytes += v.terminators[pick] == '\r' && v.terminators[pick + 1] == '\n' ? std::string("\r\n")
                                                                                 : std::string(1, v.terminators[pick]);
        }
        std::string path = Write("ends.txt", bytes);
        etLocalLineTermType type;
        const std::vector<std::string> expected = ReferenceLines(bytes, type);
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::string(v.name) + (wide ? ", wide" : ", narrow"));
            TTestEditor::SetWideCompares(wide);
            TTestEditor editor;
            ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
            EXPECT_EQ(editor.GetLineTermType(), type);
            EXPECT_TRUE(Lines(editor) == expected);
        }
    }
}

namespace {

// The one-based number of the first line longer than maximum among lines, or 0.
int32_t FirstOverlongLine(const std::vector<std::string>& lines, size_t maximum)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() > maximum)
            return static_cast<int32_t>(i + 1);
    return 0;
}

// Places in a file of kBoundaryFileSize bytes where the index changes its way of reading: the
// stripes of 64 bytes, the groups of 1 KB and the spans of 4 KB of a piece, the pieces of 256 KB
// (and the range cuts of three ranges), the stripes after a piece's last whole group, and the
// bytes after its last whole stripe.
const size_t kBoundaryFileSize = 3 * 256 * 1024 + 4096 + 1024 + 3 * 64 + 37;
const size_t kBoundaries[] = {64, 1024, 4096, 8192, 256 * 1024 - 64, 256 * 1024, 256 * 1024 + 4096, 512 * 1024,
                              768 * 1024, 768 * 1024 + 4096, 768 * 1024 + 5120, kBoundaryFileSize - 37,
                              kBoundaryFileSize - 1};

// Lines of 0 to 250 bytes, each ending with an LF, in stretches of a few KB: short and long ones
// mixed, lines of 64 bytes or more (never two LFs among 64 bytes), and lines of 30 to 100 bytes
// (now and then two LFs among 64 bytes).
std::string LineFeedLines(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(size + 300);
    while (bytes.size() < size) {
        const size_t stretch = bytes.size() / 7000 % 3;
        const size_t length = stretch == 0   ? random() % (random() % 2 ? 20 : 251)
                              : stretch == 1 ? 64 + random() % 187
                                             : 30 + random() % 71;
        bytes.append(length, static_cast<char>('a' + random() % 26));
        bytes += '\n';
    }
    bytes.resize(size);
    return bytes;
}

} // namespace

// Lines that end with an LF are taken a quick way, from the offsets of the LFs of 4 KB at a time;
// 4 KB with a CR in them, and the lines the quick way cannot put in a block, are taken one by
// one. Every layout of terminators around every place where the reading changes gives the lines,
// the terminator type and the failure a reading byte by byte gives: both ways of finding line
// ends, in one range and in three, the bytes read or mapped.
TEST_F(LocalFileEditorTest, TerminatorsAroundEveryBoundaryIndexAlike)
{
    std::string path = Path("boundaries");
    int handle = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ftruncate(handle, static_cast<off_t>(kBoundaryFileSize)), 0);
    close(handle);
    struct Layout {
        const char* name;
        std::string bytes;
        size_t before;   // bytes written ahead of the boundary
    };
    const Layout layouts[] = {
        {"no terminator near", "", 0},
        {"LF last before", "\n", 1},
        {"LF first after", "x\n", 1},
        {"empty line across", "\n\n", 1},
        {"LF pair split", "\r\n", 1},
        {"lone CR last before", "\rx", 1},
        {"lone CR first after", "x\r", 1},
        {"every kind", "\r\r\n\n\r", 2},
        {"line of the longest length across", "\n" + std::string(250, 'L') + "\n", 126},
        {"line one byte too long across", "\n" + std::string(251, 'L') + "\n", 126},
    };
    for (const Layout& layout : layouts) {
        std::string bytes = LineFeedLines(kBoundaryFileSize, 3);
        for (size_t boundary : kBoundaries) {
            const size_t start = std::min(boundary - layout.before, kBoundaryFileSize - layout.bytes.size());
            bytes.replace(start, layout.bytes.size(), layout.bytes);
        }
        etLocalLineTermType type;
        const std::vector<std::string> expected = ReferenceLines(bytes, type);
        for (int32_t maximum : {16382, 250}) {
            const int32_t overlong = FirstOverlongLine(expected, static_cast<size_t>(maximum));
            for (int ranges : {0, 3}) {
                for (int way = 0; way < 4; ++way) {
                    const bool wide = way % 2 == 0, mapped = way >= 2;
                    SCOPED_TRACE(std::string(layout.name) + ", maximum " + std::to_string(maximum) + ", " +
                                 std::to_string(ranges) + " ranges" + (wide ? ", wide" : ", narrow") + (mapped ? ", mapped" : ""));
                    TTestEditor::SetWideCompares(wide);
                    TMemoryBackedEditor editor(bytes, maximum, ranges, mapped ? 1 : 0);
                    TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadWrite);
                    if (overlong) {
                        EXPECT_EQ(e.code, kleLineTooLong);
                        EXPECT_EQ(e.detail, overlong);
                        continue;
                    }
                    ASSERT_FALSE(e.IsError()) << e.code << " " << e.detail;
                    EXPECT_EQ(editor.GetLineTermType(), type);
                    ASSERT_EQ(editor.GetCurrentLineCount(), static_cast<int32_t>(expected.size()));
                    EXPECT_TRUE(Lines(editor) == expected);
                    editor.CloseFile();
                }
            }
        }
    }
}

// The quick way gathers the LFs of 4 KB guessing from the 4 KB before how many there are to 64
// bytes (one, two, or four and more): a stretch that holds more than the guess, once somewhere
// or in every 64 bytes, at the start or the end of the 4 KB, is gathered again whole. Every such
// stretch gives the lines a reading byte by byte gives.
TEST_F(LocalFileEditorTest, MoreLineFeedsThanTheQuickWayGuessedAreAllTaken)
{
    // 4 KB of lines of the given lengths, in turn; a burst of count one-byte lines at offset at.
    auto stretch = [](std::vector<size_t> lengths, size_t at = 0, size_t count = 0) {
        std::string bytes;
        for (size_t i = 0; bytes.size() < 4096; ++i) {
            if (count && bytes.size() >= at) {
                for (size_t k = 0; k < count; ++k)
                    bytes += "b\n";
                count = 0;
            }
            bytes.append(lengths[i % lengths.size()], static_cast<char>('a' + i % 26));
            bytes += '\n';
        }
        bytes.resize(4096);
        bytes.back() = '\n';
        return bytes;
    };
    const std::string longLines = stretch({99});          // one LF to 64 bytes at most: the guess is one
    const std::string mixedLines = stretch({40, 100});    // two now and then: the guess is two
    const std::string shortLines = stretch({5, 9});       // many: the guess is four
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"two where one was guessed", longLines + stretch({99}, 2000, 2)},
        {"two in the first 64 bytes", longLines + stretch({99}, 0, 2)},
        {"two in the last 64 bytes", longLines + stretch({99}, 4060, 2)},
        {"three where two were guessed", mixedLines + stretch({40, 100}, 1500, 3)},
        {"many everywhere where one was guessed", longLines + shortLines + longLines},
        {"many everywhere where two were guessed", mixedLines + shortLines + mixedLines},
        {"a burst where four were guessed", shortLines + stretch({5, 9}, 3000, 40) + longLines},
    };
    for (const auto& c : cases) {
        const std::string bytes = c.bytes + c.bytes.substr(0, 100);   // and a short piece after them
        ExpectReadBothWaysAsBytes(Write("guesses.txt", bytes), bytes, c.name);
    }
}

// Where no 64 bytes of the 4 KB before held two LFs, the quick way takes the LF bits of each 64
// bytes and finds the LFs of eight such stripes at a time; eight with two LFs in one of them are
// taken bit by bit. LFs at every place of their stripes, at both ends of one and across two, with
// none for whole groups of eight, and two in each stripe of a group in turn, give the lines a
// reading byte by byte gives.
TEST_F(LocalFileEditorTest, LineFeedsAtEveryPlaceOfTheirStripesAreAllTaken)
{
    // 4 KB of letters with LFs at the given offsets.
    auto span = [](const std::vector<size_t>& feeds) {
        std::string bytes;
        for (size_t i = 0; i < 4096; ++i)
            bytes += static_cast<char>('a' + i % 26);
        for (size_t at : feeds)
            bytes[at] = '\n';
        return bytes;
    };
    // LFs every `step` bytes from `first` on, and the extra ones.
    auto every = [](size_t first, size_t step, std::vector<size_t> extra = {}) {
        for (size_t at = first; at < 4096; at += step)
            extra.push_back(at);
        return extra;
    };
    const std::string longLines = span(every(99, 100));   // one LF to 64 bytes at most
    std::vector<size_t> turning, acrossStripes, ends;
    for (size_t stripe = 0; stripe < 64; ++stripe) {
        turning.push_back(64 * stripe + stripe * 7 % 64);   // every place of a stripe, 0 and 63 among them
        ends.push_back(64 * stripe + (stripe % 2 ? 63 : 0));
        if (stripe % 2)
            acrossStripes.insert(acrossStripes.end(), {64 * stripe - 1, 64 * stripe});
    }
    struct Case {
        std::string name;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"an LF at every place of its stripe", span(turning)},
        {"LFs at the first and the last byte of stripes", span(ends)},
        {"LFs on both sides of a stripe's end", span(acrossStripes)},
        {"no LF for whole groups of eight stripes", span({700, 1300, 3000, 4095})},
        {"no LF in 4 KB", span({})},
        {"an empty line first", span(every(0, 90, {1}))},
    };
    for (size_t stripe = 0; stripe < 8; ++stripe)
        cases.push_back({"two LFs in stripe " + std::to_string(stripe) + " of eight",
                         span(every(512 + 64 * stripe + 20, 1000, every(99, 100, {512 + 64 * stripe + 10})))});
    for (const Case& c : cases) {
        const std::string bytes = longLines + c.bytes + longLines + c.bytes.substr(0, 700);   // and a short piece after them
        ExpectReadBothWaysAsBytes(Write("stripes.txt", bytes), bytes, c.name);
    }
}

// An overlong line is reported with its number wherever it lies: across each place where the
// reading changes, or just before or after it.
TEST_F(LocalFileEditorTest, AnOverlongLineAtEveryBoundaryGivesItsLineNumber)
{
    std::string path = Path("overlong-boundaries");
    int handle = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ftruncate(handle, static_cast<off_t>(kBoundaryFileSize)), 0);
    close(handle);
    const std::string lines = LineFeedLines(kBoundaryFileSize, 8);
    for (size_t boundary : kBoundaries) {
        for (size_t before : {size_t(1), size_t(126), size_t(252)}) {
            std::string bytes = lines;
            const size_t start = std::min(boundary - std::min(boundary, before), kBoundaryFileSize - 253);
            bytes.replace(start, 253, "\n" + std::string(251, 'L') + "\n");
            etLocalLineTermType type;
            const int32_t overlong = FirstOverlongLine(ReferenceLines(bytes, type), 250);
            ASSERT_GT(overlong, 0);
            for (bool wide : {true, false}) {
                TTestEditor::SetWideCompares(wide);
                TMemoryBackedEditor editor(bytes, 250);
                TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadWrite);
                EXPECT_EQ(e.code, kleLineTooLong) << boundary << " " << before << (wide ? " wide" : " narrow");
                EXPECT_EQ(e.detail, overlong) << boundary << " " << before << (wide ? " wide" : " narrow");
            }
        }
    }
}

// The index takes the digest of the contents from the pieces it reads, partly in the same pass
// that finds the line ends: it is the digest of the file as it is taken on its own, for every way
// a file's end can cut the digest's stripes, groups and pieces, both ways of finding line ends,
// with and without CRs, in one range and in three.
TEST_F(LocalFileEditorTest, TheIndexTakesTheDigestOfTheFile)
{
    const size_t sizes[] = {0, 1, 63, 64, 65, 1023, 1024, 1025, 4096 + 3 * 64 + 5, 256 * 1024, 256 * 1024 + 1,
                            3 * 256 * 1024 + 1024 + 777};
    for (size_t size : sizes) {
        for (const char* terminators : {"\n", "\n\r"}) {
            std::mt19937 random(static_cast<unsigned>(size));
            std::string content;
            while (content.size() < size) {
                content.append(random() % 100, static_cast<char>('a' + random() % 26));
                content += terminators[random() % strlen(terminators)];
            }
            content.resize(size);
            std::string path = Write("digest", content);
            int handle = open(path.c_str(), O_RDONLY);
            ASSERT_GE(handle, 0);
            uint64_t digest = 0;
            const bool digested = localfed::DigestFile(handle, static_cast<int64_t>(size), digest);
            close(handle);
            ASSERT_TRUE(digested);
            for (int ranges : {0, 3}) {
                for (bool wide : {true, false}) {
                    SCOPED_TRACE(std::to_string(size) + " bytes, " + (terminators[1] ? "CR and LF, " : "LF, ") +
                                 std::to_string(ranges) + " ranges" + (wide ? ", wide" : ", narrow"));
                    TTestEditor::SetWideCompares(wide);
                    TTestEditor editor;
                    if (ranges)
                        editor.SetRangeIndexing(256 * 1024, ranges);
                    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
                    EXPECT_EQ(editor.IndexDigest(), digest);
                }
            }
        }
    }
}

TEST_F(LocalFileEditorTest, OverlongLineAcrossARangeCutGivesItsLineNumber)
{
    const size_t size = kRangedFileSize;
    std::string path = Path("overlong");
    int handle = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ftruncate(handle, static_cast<off_t>(size)), 0);
    close(handle);
    std::string lines;
    lines.reserve(size);
    while (lines.size() < size)
        lines += std::string(99, 'm') + "\n";
    lines.resize(size);
    // Each line is tried with each range count: across a cut of that count, or inside a range.
    for (size_t ranges = 2; ranges <= 4; ++ranges) {
        for (size_t cut : RangeBoundaries(size)) {
            std::string bytes = lines;
            // A line of 300 bytes that crosses the cut; the maximum is 200.
            size_t start = cut - 150;
            start -= start % 100;   // the start of a line
            bytes.replace(start, 300, std::string(300, 'L'));
            bytes[start + 300] = '\n';
            TMemoryBackedEditor editor(bytes, 200, static_cast<int>(ranges));
            TLocalEditError e = editor.OpenFile(path.c_str(), kLocalReadWrite);
            EXPECT_EQ(e.code, kleLineTooLong) << ranges << " ranges, cut " << cut;
            EXPECT_EQ(e.detail, static_cast<int32_t>(start / 100 + 1)) << ranges << " ranges, cut " << cut;
        }
    }
}

// The index of a large file spans several chunks of blocks. Deleting every block of one chunk gives
// it back while the blocks around it stay in use; splitting, reverting and closing then work on
// what is left.
TEST_F(LocalFileEditorTest, BlocksOfDeletedChunksAreGivenBackAndTheRestStaysUsable)
{
    const int lines = 700000;   // more than two chunks of loaded blocks
    std::string content;
    content.reserve(static_cast<size_t>(lines) * 8);
    for (int i = 0; i < lines; ++i)
        content += std::to_string(i) + "\n";
    std::string path = Write("chunks", content);
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    ASSERT_EQ(editor.GetCurrentLineCount(), lines);
    ASSERT_FALSE(editor.DeleteLines(1000, 400000).IsError());
    ASSERT_EQ(editor.GetCurrentLineCount(), lines - 400000);
    for (int i = 0; i < 20; ++i)
        ASSERT_FALSE(editor.InsertLine(999, "inserted", 8).IsError());   // splits a loaded block
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_FALSE(editor.GetLineReference(999, text, length).IsError());
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "999");
    ASSERT_FALSE(editor.GetLineReference(1020, text, length).IsError());
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "401000");
    ASSERT_FALSE(editor.GetLineReference(lines - 400000 + 19, text, length).IsError());
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), std::to_string(lines - 1));
    ASSERT_FALSE(editor.RevertFile().IsError());
    ASSERT_EQ(editor.GetCurrentLineCount(), lines);
    ASSERT_FALSE(editor.GetLineReference(500000, text, length).IsError());
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "500000");
}

namespace {

void SetTimeAhead(const std::string& path, int seconds)
{
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[0].tv_sec += seconds;
    times[1].tv_sec += seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string ManyLines(int count)
{
    std::string content;
    for (int i = 0; i < count; ++i)
        content += "line " + std::to_string(i) + std::string(60, '.') + "\n";
    return content;
}

} // namespace

// In a build with AddressSanitizer, the chunks that line copies are carved from are checked as the
// heap is: reading past a copy's end or a copy given back is caught, not silently allowed.
struct TCopyFault {
    const char* name;
    std::function<void(TTestEditor&)> touch;
};

void PrintTo(const TCopyFault& c, std::ostream* os) { *os << c.name; }

class LocalFileEditorCopyFault : public LocalFileEditorTest, public ::testing::WithParamInterface<TCopyFault> {};

TEST_P(LocalFileEditorCopyFault, IsCaught)
{
#if !defined(TARNVALE_BULKMEM_CHECKED)
    GTEST_SKIP() << "needs AddressSanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = Write("faults.txt", "one\ntwo\nthree\n");
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    for (int32_t line = 0; line < 3; ++line) {
        const std::string text = "line " + std::to_string(line);
        ASSERT_FALSE(editor.ReplaceLine(line, text.data(), static_cast<int32_t>(text.size()), nullptr, nullptr).IsError());
    }
    // Within the copies all is well.
    for (int32_t line = 0; line < 3; ++line) {
        char* text = editor.OwnedText(line);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, 6), "line " + std::to_string(line));
    }
    EXPECT_DEATH(GetParam().touch(editor), "AddressSanitizer");
}

volatile char gTouched;

INSTANTIATE_TEST_SUITE_P(
    Faults, LocalFileEditorCopyFault,
    // A copy of six bytes holds its line end in a seventh.
    ::testing::Values(TCopyFault{"ReadPastTheEnd", [](TTestEditor& e) { gTouched = e.OwnedText(0)[7]; }},
                      TCopyFault{"WritePastTheLastCopy", [](TTestEditor& e) { e.OwnedText(2)[7] = 'x'; }},
                      TCopyFault{"ReadAfterTheLineGrew",
                                 [](TTestEditor& e) {
                                     char* old = e.OwnedText(1);
                                     const std::string longer(40, 'L');
                                     (void)e.ReplaceLine(1, longer.data(), 40, nullptr, nullptr);
                                     gTouched = old[0];
                                 }},
                      TCopyFault{"ReadAfterTheLineWasDeleted",
                                 [](TTestEditor& e) {
                                     char* old = e.OwnedText(0);
                                     (void)e.DeleteLines(0, 1);
                                     gTouched = old[2];
                                 }}),
    [](const ::testing::TestParamInfo<TCopyFault>& info) { return std::string(info.param.name); });

// Owned copies are carved out of shared chunks: a replace of every line of a file fills several of
// them. Lines replaced, grown, shrunk, deleted and inserted across chunk borders keep their text, a
// chunk whose copies are all gone is given back, and a revert and the end of the editor give back
// the rest.
TEST_F(LocalFileEditorTest, OwnedCopiesAcrossManyChunksKeepTheirTextAndGiveTheirMemoryBack)
{
    const int count = 60000;
    std::string path = Write("copies.txt", ManyLines(count));
    const size_t before = bulkmem::MappedBytes();
    {
        TTestEditor editor;
        ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
        const size_t opened = bulkmem::MappedBytes();
        std::vector<std::string> model = Lines(editor);
        ASSERT_EQ(model.size(), static_cast<size_t>(count));
        auto replace = [&](int line, const std::string& text) {
            char old[128];
            int32_t oldLength = sizeof old;
            ASSERT_FALSE(editor.ReplaceLine(line, text.data(), static_cast<int32_t>(text.size()), old, &oldLength).IsError());
            ASSERT_EQ(std::string(old, static_cast<size_t>(oldLength)), model[static_cast<size_t>(line)].substr(0, sizeof old));
            model[static_cast<size_t>(line)] = text;
        };
        for (int i = 0; i < count; ++i)
            replace(i, "<" + model[static_cast<size_t>(i)] + ">");
        EXPECT_GE(bulkmem::MappedBytes(), opened + 2 * bulkmem::kHugePage);
        for (int i = 0; i < count; i += 7)
            replace(i, i % 2 ? "short" : model[static_cast<size_t>(i)] + std::string(40, '+'));
        // The copies of the first lines lie in the first chunks, which go once they are deleted.
        const size_t full = bulkmem::MappedBytes();
        ASSERT_FALSE(editor.DeleteLines(0, count / 2).IsError());
        model.erase(model.begin(), model.begin() + count / 2);
        EXPECT_LT(bulkmem::MappedBytes(), full);
        for (int i = 0; i < 300; ++i) {
            const std::string inserted = "inserted " + std::to_string(i);
            ASSERT_FALSE(editor.InsertLine(i * 50, inserted.data(), static_cast<int32_t>(inserted.size())).IsError());
            model.insert(model.begin() + i * 50 + 1, inserted);
        }
        ASSERT_TRUE(Lines(editor) == model);
        ASSERT_FALSE(editor.SaveFile(nullptr, 0, 0).IsError());
        EXPECT_TRUE(Lines(editor) == model);
        std::string saved;
        for (const std::string& line : model)
            saved += line + "\n";
        EXPECT_TRUE(Read(path) == saved);
        // Only file lines are left: the copies' memory is back.
        EXPECT_EQ(bulkmem::MappedBytes(), opened);
    }
    EXPECT_EQ(bulkmem::MappedBytes(), before);
}

TEST_F(LocalFileEditorTest, ATouchedFileIsStillReadAndSaved)
{
    // In both modes: the window read by offset, and the file loaded whole.
    for (int whole = 0; whole < 2; ++whole) {
        gLoadSettings.fLoadLocalFiles = whole;
        gLoadSettings.fLocalFileMemoryLimit = 1024;
        std::string path = Write("touched" + std::to_string(whole), ManyLines(500));
        TTestEditor editor;
        ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
        ASSERT_EQ(editor.IsWholeFileMode(), whole != 0);
        ASSERT_FALSE(editor.ReplaceLine(0, "edited", 6, nullptr, nullptr).IsError());
        SetTimeAhead(path, 5);
        EXPECT_EQ(Lines(editor)[499], "line 499" + std::string(60, '.'));
        TLocalEditError e = editor.SaveFile(nullptr, 0, 0);
        EXPECT_FALSE(e.IsError()) << "mode " << whole << " code " << e.code << " detail " << e.detail;
        EXPECT_EQ(Read(path).substr(0, 7), "edited\n");
        // Touched again after the save, then saved under another name.
        SetTimeAhead(path, 10);
        ASSERT_FALSE(editor.ReplaceLine(1, "again", 5, nullptr, nullptr).IsError());
        std::string other = Path("copy" + std::to_string(whole));
        e = editor.SaveFile(other.c_str(), 0, 0);
        EXPECT_FALSE(e.IsError()) << "mode " << whole << " code " << e.code << " detail " << e.detail;
        EXPECT_EQ(Read(other).substr(0, 13), "edited\nagain\n");
    }
}

TEST_F(LocalFileEditorTest, AChangeOfContentsWithTheSameSizeIsStillCaught)
{
    // The digest takes the file in stripes of 64 bytes and groups of 1 KB, each stripe in eight
    // words. Pairs of words that differ little are planted in the same word of stripes of a group
    // (a plain sum of the stripes would not see them trade places, nor would sums with small
    // weights or turned by a fixed amount).
    std::string content = ManyLines(500);
    const size_t caseOnly = 3 * 1024 + 8 * 3, topBitOnly = 5 * 1024 + 2 * 64 + 8 * 6, byOne = 7 * 1024 + 8 * 5;
    content.replace(caseOnly, 8, "abcdefgH");
    content.replace(caseOnly + 8 * 64, 8, "abcdefgh");
    content.replace(topBitOnly, 8, "abcdefg\xC3");
    content.replace(topBitOnly + 2 * 64, 8, "abcdefgC");
    content.replace(byOne, 8, "AAAAAAAA");
    content.replace(byOne + 8 * 64, 8, "BBBBBBBB");
    auto swap = [](std::string text, size_t a, size_t b, size_t n) {
        const std::string first = text.substr(a, n);
        text.replace(a, n, text.substr(b, n));
        text.replace(b, n, first);
        return text;
    };
    std::string oneByte = content;
    oneByte[content.size() - 5] = 'X';
    const std::vector<std::pair<const char*, std::string>> changes = {
        {"one byte near the end", oneByte},
        {"two stripes of one group swapped", swap(content, 64, 192, 64)},
        {"two stripes of different groups swapped", swap(content, 128, 128 + 5 * 1024, 64)},
        {"two groups swapped", swap(content, 1024, 3 * 1024, 1024)},
        {"words that differ in a letter's case swapped, eight stripes apart", swap(content, caseOnly, caseOnly + 8 * 64, 8)},
        {"words that differ in a byte's top bit swapped, two stripes apart", swap(content, topBitOnly, topBitOnly + 2 * 64, 8)},
        {"words that differ by one in every byte swapped, eight stripes apart", swap(content, byOne, byOne + 8 * 64, 8)},
    };
    for (const auto& [what, changed] : changes) {
        SCOPED_TRACE(what);
        ASSERT_NE(changed, content);
        std::string path = Write("same-size", content);
        TTestEditor editor;
        ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
        ASSERT_FALSE(editor.ReplaceLine(0, "edited", 6, nullptr, nullptr).IsError());
        Write("same-size", changed);
        SetTimeAhead(path, 5);
        TLocalEditError e = editor.SaveFile(nullptr, 0, 0);
        EXPECT_EQ(e.code, kleReadFailed);
        EXPECT_EQ(e.detail, ESTALE);
        EXPECT_EQ(Read(path), changed);
        editor.CloseFile();
    }
}

TEST_F(LocalFileEditorTest, AFileReplacedByRenameIsNotOverwrittenUnasked)
{
    for (int whole = 0; whole < 2; ++whole) {
        gLoadSettings.fLoadLocalFiles = whole;
        gLoadSettings.fLocalFileMemoryLimit = 1024;
        std::string name = "replaced" + std::to_string(whole);
        std::string path = Write(name, ManyLines(300));
        TTestEditor editor;
        ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
        ASSERT_FALSE(editor.ReplaceLine(0, "mine", 4, nullptr, nullptr).IsError());
        // Another program saves by writing a new file and renaming it over the old name; its
        // time may even be older than the loaded copy's.
        std::string theirs = Write("theirs.new", "their text\n");
        SetTimeAhead(theirs, -100);
        ASSERT_EQ(rename(theirs.c_str(), path.c_str()), 0);
        TLocalEditError e = editor.SaveFile(nullptr, 0, 0);
        EXPECT_EQ(e.code, kleNewerOnDisk) << "mode " << whole;
        EXPECT_EQ(Read(path), "their text\n");
        // Asked and answered: the save goes ahead.
        ASSERT_FALSE(editor.SaveFile(nullptr, 0, 1).IsError());
        EXPECT_EQ(Read(path).substr(0, 5), "mine\n");
    }
    // A file put back with the same contents is saved over without a question.
    std::string path = Write("same", ManyLines(50));
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    std::string copy = Write("same.new", ManyLines(50));
    ASSERT_EQ(rename(copy.c_str(), path.c_str()), 0);
    ASSERT_FALSE(editor.ReplaceLine(0, "mine", 4, nullptr, nullptr).IsError());
    EXPECT_FALSE(editor.SaveFile(nullptr, 0, 0).IsError());
    EXPECT_EQ(Read(path).substr(0, 5), "mine\n");
}

TEST_F(LocalFileEditorTest, AReadOnlyFileIsNotReplaced)
{
    std::string path = Write("readonly.txt", "original\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    ASSERT_FALSE(editor.ReplaceLine(0, "changed", 7, nullptr, nullptr).IsError());
    TLocalEditError e = editor.SaveFile(nullptr, 0, 1);
    EXPECT_EQ(e.code, kleOpenFailed);
    EXPECT_EQ(e.detail, EACCES);
    // Save As onto another read-only file is refused alike; onto a new name it works.
    std::string other = Write("other.txt", "other\n");
    ASSERT_EQ(chmod(other.c_str(), 0444), 0);
    e = editor.SaveFile(other.c_str(), 0, 1);
    EXPECT_EQ(e.code, kleOpenFailed);
    EXPECT_EQ(Read(path), "original\n");
    EXPECT_EQ(Read(other), "other\n");
    EXPECT_EQ(FolderEntries().size(), 2u);
    EXPECT_EQ(Lines(editor), std::vector<std::string>{"changed"});
    std::string fresh = Path("fresh.txt");
    ASSERT_FALSE(editor.SaveFile(fresh.c_str(), 0, 0).IsError());
    EXPECT_EQ(Read(fresh), "changed\n");
}

TEST_F(LocalFileEditorTest, TemporaryFilesOfAKilledSaveAreRemoved)
{
    std::string path = Write("victim.txt", ManyLines(20000));
    // A child saves and is killed while it writes: its temporary file stays behind.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        TTestEditor editor;
        if (editor.OpenFile(path.c_str(), kLocalReadWrite).IsError())
            _exit(1);
        (void)!write(ready[1], "x", 1);
        for (;;)
            editor.SaveFile(nullptr, 0, 0);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    // Wait for a temporary file to appear, then kill the saver.
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; ++i) {
        for (const std::string& n : FolderEntries())
            seen = seen || n.compare(0, 2, "KS") == 0;
        if (!seen)
            usleep(1000);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A file of another name and someone else's look-alike are left alone.
    Write("KSABCDEF.TMP", "unrelated\n");
    Write("other.txt", "x\n");
    bool leftover = false;
    for (const std::string& n : FolderEntries())
        leftover = leftover || (n.compare(0, 2, "KS") == 0 && n != "KSABCDEF.TMP");
    std::string leftoverName;
    for (const std::string& n : FolderEntries())
        if (n.compare(0, 2, "KS") == 0 && n != "KSABCDEF.TMP")
            leftoverName = n;
    if (leftoverName.empty())
        GTEST_SKIP() << "the saver was not caught while writing";
    // A temporary file of the same file that a running save holds locked stays.
    std::string busy = Write("KSZZZZZZ" + leftoverName.substr(8), "busy\n");
    int held = open(busy.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    // Opening and closing the file removes the leftovers (the open leaves them to the close).
    {
        TTestEditor first;
        ASSERT_FALSE(first.OpenFile(path.c_str(), kLocalReadWrite).IsError());
        EXPECT_EQ(first.GetCurrentLineCount(), 20000);
        EXPECT_FALSE(first.CloseFile().IsError());
    }
    std::vector<std::string> entries = FolderEntries();
    std::sort(entries.begin(), entries.end());
    const std::vector<std::string> tidied{"KSABCDEF.TMP", "KSZZZZZZ" + leftoverName.substr(8), "other.txt", "victim.txt"};
    EXPECT_EQ(entries, tidied);
    // An open that fails removes them at once.
    Write("KSYYYYYY" + leftoverName.substr(8), "stale\n");
    {
        TTestEditor failing(10);
        EXPECT_TRUE(failing.OpenFile(path.c_str(), kLocalReadWrite).IsError());
        entries = FolderEntries();
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, tidied);
    }
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    close(held);
    // Saving removes them too, once no save holds them.
    ASSERT_FALSE(editor.SaveFile(nullptr, 0, 0).IsError());
    entries = FolderEntries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"KSABCDEF.TMP", "other.txt", "victim.txt"}));
}

TEST_F(LocalFileEditorTest, SaveAsOntoADanglingLinkWritesThroughIt)
{
    std::string path = Write("source.txt", "text\n");
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub/target.txt", Path("link.txt").c_str()), 0);
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    std::string link = Path("link.txt");
    ASSERT_FALSE(editor.SaveFile(link.c_str(), 0, 0).IsError());
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read(Path("sub/target.txt")), "text\n");
    // A loop of links is refused.
    ASSERT_EQ(symlink("loop2", Path("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", Path("loop2").c_str()), 0);
    TLocalEditError e = editor.SaveFile(Path("loop1").c_str(), 0, 0);
    EXPECT_EQ(e.code, kleOpenFailed);
    EXPECT_EQ(e.detail, ELOOP);
}

TEST_F(LocalFileEditorTest, DotDotAfterALinkedFolderIsResolvedAsTheShellDoes)
{
    // folder/deep/inner/f.txt is the file; folder/f.txt a decoy; dirlink -> deep/inner.
    ASSERT_EQ(mkdir(Path("deep").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("deep/inner").c_str(), 0755), 0);
    Write("deep/f.txt", "meant\n");
    Write("f.txt", "decoy\n");
    ASSERT_EQ(symlink("deep/inner", Path("dirlink").c_str()), 0);
    TTestEditor editor;
    std::string path = Path("dirlink/../f.txt");
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    EXPECT_EQ(Lines(editor), std::vector<std::string>{"meant"});
    char real[PATH_MAX];
    ASSERT_NE(realpath(Path("deep/f.txt").c_str(), real), nullptr);
    EXPECT_EQ(std::string(editor.GetFullPathname()), std::string(real));
    // A name that does not exist yet keeps its resolved folder.
    EXPECT_EQ(std::string(TLocalFileEditor::FindFullPathname(Path("dirlink/../new.txt").c_str())),
              std::string(real).substr(0, strlen(real) - 5) + "new.txt");
}

// Loaded lines are held in packed blocks: each line's place comes back exactly, also far past
// 4 GiB, for both lengths of terminator and for the longest line the editor takes; a line that
// does not follow the one before closely enough, or ends too far from the block's first line, is
// refused (a new block takes it), and full descriptors made from the marks say the same.
TEST(LocalEditBlock, PackedLinesKeepTheirExactPlaces)
{
    struct Line {
        int64_t offset;
        int32_t length;
        bool taken;
    };
    const int64_t far = (int64_t(5) << 32) + (int64_t(1) << 30) + 3;   // past 4 GiB and 2^32 + 2^30
    const int32_t span = static_cast<int32_t>(TLocalEditBlock::kMarkOffsetMask);   // of a block's lines
    const std::vector<std::vector<Line>> blocks = {
        {
            {far, 0, true},                // an empty first line
            {far + 1, 100, true},          // after an LF
            {far + 103, 7, true},          // after a CR LF
            {far + 110 + 4, 1, false},     // four bytes after the line before: not a terminator
            {far + 109, 1, false},         // overlapping the line before
            {far + 111, 0, true},          // an empty line after a lone CR
            {far + 112, 3, true},
            {far + 116, span - 116 + 1, false},   // ends one byte too far from the first line
            {far + 116, span - 116, true},        // ends as far as a block reaches
            {far + span + 1, 0, false},           // an empty line there ends too far as well
        },
        {{far * 2, 16382, true}, {far * 2 + 16384, 0, false}},   // the longest line, then a CR LF: alone
        {{0, 5, true}, {6, 5, true}},                                 // the start of a file
    };
    for (size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        TLocalBlockChunk* chunk = nullptr;
        TLocalEditBlock* block = TLocalEditBlock::NewInChunk(chunk);
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(block->IsPacked());
        std::vector<Line> kept;
        for (const Line& line : blocks[b]) {
            EXPECT_EQ(block->AppendPacked(line.offset, line.length), line.taken) << line.offset - far;
            if (line.taken)
                kept.push_back(line);
        }
        auto check = [&](const char* form) {
            ASSERT_EQ(block->fCount, static_cast<int32_t>(kept.size())) << form;
            for (size_t i = 0; i < kept.size(); ++i) {
                const TLocalLineDescriptor d = block->Line(static_cast<int32_t>(i));
                EXPECT_TRUE(d.Kind() == TLocalLineDescriptor::kKindFile) << form << " " << i;
                EXPECT_EQ(d.Offset(), kept[i].offset) << form << " " << i;
                EXPECT_EQ(d.Length(), kept[i].length) << form << " " << i;
            }
        };
        check("packed");
        if (b == 2) {
            // A block holds the lines loading puts in one, no more.
            int64_t next = 12;
            while (block->fCount < kLocalLinesPerLoadedBlock) {
                ASSERT_TRUE(block->AppendPacked(next, 80));
                kept.push_back({next, 80, true});
                next += 82;
            }
            EXPECT_FALSE(block->AppendPacked(next, 80));
            check("full of lines");
        }
        ASSERT_TRUE(block->Unpack());
        EXPECT_FALSE(block->IsPacked());
        EXPECT_FALSE(block->AppendPacked(kept.back().offset + kept.back().length + 1, 0));
        check("unpacked");
        delete block;
        TLocalEditBlock::CloseChunk(chunk);
    }
}

// Every byte of a large file's index is fresh memory the system must clear before it is filled:
// the index of loaded short lines takes a little over 2 bytes a line (with its blocks' headers).
TEST_F(LocalFileEditorTest, TheIndexOfALoadedFileTakesUnderFourBytesALine)
{
    const int lines = 3000000;
    std::string content;
    content.reserve(static_cast<size_t>(lines) * 2);
    for (int i = 0; i < lines; ++i)
        content += "x\n";
    std::string path = Write("short-lines", content);
    TTestEditor editor;
    editor.SetRangeIndexing(int64_t(1) << 40, 1);   // one range: one chunk is filled at a time
    const size_t before = bulkmem::MappedBytes();
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    ASSERT_EQ(editor.GetCurrentLineCount(), lines);
    const size_t index = bulkmem::MappedBytes() - before;
    EXPECT_LT(static_cast<double>(index) / lines, 4.0) << index << " bytes for " << lines << " lines";
}

// Edits of loaded (packed) blocks: deleting inside a block, across blocks and whole blocks,
// inserting into a loaded block and replacing a line leave every other line as it was, with every
// kind of terminator, and the save writes the result.
TEST_F(LocalFileEditorTest, EditsOfLoadedBlocksKeepEveryOtherLine)
{
    std::mt19937 random(3);
    std::string bytes;
    const char* const terminators[] = {"\n", "\r\n", "\r", "\n\n"};
    for (int i = 0; i < 400; ++i)
        bytes += "line " + std::to_string(i) + std::string(random() % 40, 'a' + static_cast<char>(i % 26)) +
                 terminators[random() % 4];
    bytes += "no terminator";
    std::string path = Write("edits", bytes);
    etLocalLineTermType type;
    std::vector<std::string> expected = ReferenceLines(bytes, type);
    TTestEditor editor;
    ASSERT_FALSE(editor.OpenFile(path.c_str(), kLocalReadWrite).IsError());
    ASSERT_TRUE(Lines(editor) == expected);
    struct Edit {
        const char* name;
        std::function<TLocalEditError()> edit;
        std::function<void()> model;
    } edits[] = {
        {"delete inside a block", [&] { return editor.DeleteLines(10, 5); },
         [&] { expected.erase(expected.begin() + 10, expected.begin() + 15); }},
        {"delete across blocks", [&] { return editor.DeleteLines(150, 100); },
         [&] { expected.erase(expected.begin() + 150, expected.begin() + 250); }},
        {"delete the first lines", [&] { return editor.DeleteLines(0, 3); },
         [&] { expected.erase(expected.begin(), expected.begin() + 3); }},
        {"insert into a loaded block", [&] { return editor.InsertLine(300, "new", 3); },
         [&] { expected.insert(expected.begin() + 301, "new"); }},
        {"replace a loaded line", [&] { return editor.ReplaceLine(320, "replaced", 8, nullptr, nullptr); },
         [&] { expected[320] = "replaced"; }},
        {"delete up to the last line", [&] { return editor.DeleteLines(editor.GetCurrentLineCount() - 4, 3); },
         [&] { expected.erase(expected.end() - 4, expected.end() - 1); }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        ASSERT_FALSE(e.edit().IsError());
        e.model();
        ASSERT_EQ(editor.GetCurrentLineCount(), static_cast<int32_t>(expected.size()));
        EXPECT_TRUE(Lines(editor) == expected);
    }
    editor.SetLineTermType(kLocalTermLF);
    ASSERT_FALSE(editor.SaveFile(nullptr, 0, 0).IsError());
    std::string saved;
    for (const std::string& line : expected)
        saved += line + "\n";
    saved.pop_back();   // the last line had no line end and still has none
    EXPECT_EQ(Read(path), saved);
    EXPECT_TRUE(Lines(editor) == expected);
}
